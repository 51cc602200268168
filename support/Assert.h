// The module assertion box: `DMessageBox` shows a message box on a thread of
// its own and waits until it is answered; `DAssert` is the module's
// assertion handler built on it. Each deliverable names itself once with
// ZEPH_ASSERT_MODULE, which makes the caption "zeph Assertion in <name>".
#pragma once

#include "support/Thread.h"

#include <cstdint>
#include <string>

namespace zephTypes {

// Task-modal, error icon, OK and Cancel.
constexpr uint32_t kAssertBoxStyle = 0x2011;

class DMessageBox final : public DThread {
public:
    // The assertion box of this module: its caption and kAssertBoxStyle.
    explicit DMessageBox(const char* text);
    // A box with its own caption and style (capability warnings, notices).
    DMessageBox(const char* text, const char* caption, uint32_t style);

    // The button that closed the box; -1 when it was never shown.
    int32_t Result() const { return result_; }

protected:
    void ThreadProc(void* parameter) override;

private:
    void Show();

    std::atomic<int32_t> result_{-1};
    std::string caption_;
    std::string text_;
    uint32_t style_;
};

// Shows `text` in the assertion box; when the answer is Cancel and a debugger
// is attached, breaks into it. Otherwise returns.
void DAssert(const char* text);

// Names the module in the assertion caption. A "%s" in the name stands for
// the assertion's text (one module shows the text in its caption too).
void DSetAssertModule(const char* name);
// "zeph Assertion in " followed by the module's name.
std::string DAssertCaption(const char* text);

} // namespace zephTypes

// Names this deliverable's assertion box, at static initialisation.
#define ZEPH_ASSERT_MODULE(name) \
    static const bool zephAssertModuleNamed_ = (::zephTypes::DSetAssertModule(name), true)
