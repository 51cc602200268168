// XoMessageHud: short text messages over the 3D view as a column of
// coloured lines. A new line enters at the bottom and fades in while the
// older lines scroll up by one line; each stays for a few seconds and fades
// out. Lines that arrive while the column is still moving wait in a
// first-in, first-out queue. A line may carry a title prefix, so that a
// newer message with the same prefix replaces a waiting one or retires a
// visible one early. Each line is a 3D text in viewport space. The owner
// calls Init once (which registers the per-frame animation) and adds the
// HUD to a viewport's drawables; the HUD takes its animation off the update
// service when it is destroyed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/render/Xo3DText.h"
#include "core/scene/XoProcess.h"
#include "core/types/Color.h"
#include "core/types/Vector3.h"
#include "plugins/utils/ZephUtils.h"

ZEPH_CLASS_DESC(XoMessageHud)

class ZEPHUTILS_EXPORT XoMessageHud : public XoProcess {
    ZEPH_DECLARE_CLASS(XoMessageHud)

    // Texts are kept to this many characters.
    static constexpr size_t kMaxLine = 255;

    XoMessageHud();
    XoMessageHud(const XoMessageHud&) = delete;
    XoMessageHud& operator=(const XoMessageHud&) = delete;
    ~XoMessageHud() override;

    // Once: registers the animation with the update service and starts
    // taking lines.
    void Init();
    // Ignored before Init and while the HUD is hidden.
    void AddLine(const char* text, const zephTypes::DColor& colour);
    void AddLine(const char* text);
    // A waiting line that begins with the title takes the text and colour;
    // else a visible one that does starts fading out and the line is added.
    void AddLine(const char* title, const char* text, const zephTypes::DColor& colour);
    void AddLine(const char* title, const char* text);

    // Draws the visible lines.
    void Process(ProcessInfo_t& pi) override;
    // One step of the column (the update callback).
    void Animate(int32_t ms);

    // Settings, read when lines are made and moved.
    std::string fontName{"lucidash"};
    bool fontFlag = true;
    float charWidth = 0.04f;
    float charHeight = 0.06f;
    float lineSpacing = 0.1f;
    zephTypes::DColor defaultColour{1.0f, 1.0f, 1.0f};
    float alpha = 1.0f;
    int32_t lifetime = 6000;
    int32_t fadeTime = 333;
    zephTypes::Vector3 startPosition{-0.95f, -0.95f, 0.0f};

    // The visible lines, oldest first, and the waiting ones.
    int32_t GetLineCount() const { return static_cast<int32_t>(lines_.size()); }
    Xo3DText* GetLineText(int32_t i) const { return lines_[static_cast<size_t>(i)].text.get(); }
    int32_t GetLineAge(int32_t i) const { return lines_[static_cast<size_t>(i)].age; }
    int32_t GetQueueCount() const { return static_cast<int32_t>(queue_.size()); }
    // Queued entry i, 0 = the newest.
    const char* GetQueuedText(int32_t i) const { return queue_[static_cast<size_t>(i)].text.c_str(); }
    bool IsRunning() const { return running_; }

private:
    struct Line {
        StrongPtr<Xo3DText> text;
        std::string line;
        int32_t age = 0;
    };
    struct Queued {
        std::string text;
        zephTypes::DColor colour;
    };

    // Whether a new line may enter now: none is visible, or the newest has
    // reached its resting height.
    bool ColumnSettled() const;
    void AddNow(const char* text, const zephTypes::DColor& colour);
    Xo3DText* TakeText();

    std::vector<StrongPtr<Xo3DText>> texts_;
    std::vector<Xo3DText*> spare_;
    std::vector<Line> lines_;
    // New entries at the front; the oldest is taken from the back.
    std::vector<Queued> queue_;
    bool running_ = false;
    bool registered_ = false;
};
