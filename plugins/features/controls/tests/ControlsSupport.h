// What the on-screen controls' tests share: a window of this process on the
// test's X server (registered as one of its own windows) whose pointer the
// test moves, images made with ImageMagick, and a handler that writes down
// every event and text it is offered, with the origin of each text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "framework/user/HxUserInputHandler.h"

namespace controlstest {

class TestWindow {
public:
    // A mapped window of the size at (0, 0) of the screen; Id() 0 without a
    // display.
    TestWindow(int32_t width, int32_t height);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    uint32_t Id() const { return id_; }
    // The pointer at (x, y) of the window (y down), seen by every client.
    void MovePointer(int32_t x, int32_t y);

private:
    void* display_ = nullptr;
    uint32_t id_ = 0;
};

// A folder of its own under the temporary folder, removed at the end.
struct TempFolder {
    TempFolder();
    ~TempFolder();
    std::filesystem::path path;
};

// Runs ImageMagick's convert with the arguments; the file it writes must
// exist afterwards.
bool Convert(const std::string& arguments, const std::filesystem::path& out);

} // namespace controlstest

// Every text ("TEXT <text> as <origin>") and event ("DOWN n", "UP n",
// "KEYDOWN n", "KEYUP n") it is offered; it takes none.
ZEPH_CLASS_DESC(EventRecorder)
class EventRecorder : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(EventRecorder)

    bool OnInput(int32_t id, const void* data) override;
    std::vector<std::string> Take() { return std::exchange(heard, {}); }

    std::vector<std::string> heard;
};
