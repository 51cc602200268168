/*
 * Shows message boxes on a separate thread and builds the assertion caption from a module name
 * kept under a mutex. A DMessageBox constructor fills the texts, then starts the thread and waits;
 * the thread stores the pressed button, which DAssert reads once the box is gone.
 */
#include "support/Assert.h"

#include "platform/MessageBox.h"

#include <cerrno>
#include <mutex>

namespace zephTypes {
namespace {

std::mutex& ModuleMutex()
{
    static std::mutex m;
    return m;
}

// Built on first use, so DSetAssertModule can run during the static initialisation of another
// source file.
std::string& ModuleName()
{
    static std::string name = program_invocation_short_name;
    return name;
}

} // namespace

void DSetAssertModule(const char* name)
{
    std::lock_guard lock(ModuleMutex());
    ModuleName() = name ? name : "";
}

std::string DAssertCaption(const char* text)
{
    std::string caption = "zeph Assertion in ";
    {
        std::lock_guard lock(ModuleMutex());
        caption += ModuleName();
    }
    // The first "%s" alone is replaced; a null text removes it.
    size_t at = caption.find("%s");
    if (at != std::string::npos)
        caption.replace(at, 2, text ? text : "");
    return caption;
}

DMessageBox::DMessageBox(const char* text)
    : caption_(DAssertCaption(text)), text_(text ? text : ""), style_(kAssertBoxStyle)
{
    Show();
}

DMessageBox::DMessageBox(const char* text, const char* caption, uint32_t style)
    : caption_(caption ? caption : ""), text_(text ? text : ""), style_(style)
{
    Show();
}

void DMessageBox::Show()
{
    // The box runs on its own thread, so a dialog back end can run its own
    // message loop without disturbing the caller's.
    if (Start(nullptr))
        Wait(kInfinite);
}

void DMessageBox::ThreadProc(void*)
{
    result_ = zeph::platform::MessageBox(caption_.c_str(), text_.c_str(), style_);
}

void DAssert(const char* text)
{
    DMessageBox box(text);
    // If the thread did not start, the result is still -1 and DAssert just returns.
    if (box.Result() == zeph::platform::kIdCancel && zeph::platform::IsDebuggerAttached())
        zeph::platform::BreakIntoDebugger();
}

} // namespace zephTypes
