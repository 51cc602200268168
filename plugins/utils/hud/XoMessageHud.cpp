/*
 * Runs a scrolling column of text lines from one update callback. AddLine puts a line into the
 * column or the queue; Animate ages, retires, admits and moves lines; Process draws the result.
 * Init has to come first, because running_ is false until then and new lines are dropped. The text
 * objects belong to texts_ and pass between lines_ and spare_, so that they are reused.
 */
#include "plugins/utils/hud/XoMessageHud.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/kernel/ZephUpdates.h"

ZEPHUTILS_IMPLEMENT_CLASS(XoMessageHud, XoProcess, "Message HUD", "zephUtils")

using zephTypes::DColor;
using zephTypes::Vector3;

namespace {

std::string Cut(const char* text)
{
    std::string s = text ? text : "";
    if (s.size() > XoMessageHud::kMaxLine)
        s.resize(XoMessageHud::kMaxLine);
    return s;
}

// Whether the line begins with the title (an empty title matches all).
bool HasTitle(const std::string& line, const char* title)
{
    const size_t n = std::strlen(title);
    return line.compare(0, n, title) == 0;
}

} // namespace

XoMessageHud::XoMessageHud() = default;

XoMessageHud::~XoMessageHud()
{
    // The update service would otherwise go on calling a destroyed HUD.
    if (registered_)
        zeph_RemoveUpdate(this, static_cast<UpdateCallback>(&XoMessageHud::Animate));
    queue_.clear();
    lines_.clear();
    spare_.clear();
    // Goes last, because spare_ holds plain pointers to objects owned here.
    texts_.clear();
}

void XoMessageHud::Init()
{
    if (registered_)
        return;
    zeph_AddUpdate(this, static_cast<UpdateCallback>(&XoMessageHud::Animate), 0, -1);
    registered_ = true;
    running_ = true;
}

void XoMessageHud::AddLine(const char* text) { AddLine(text, defaultColour); }

void XoMessageHud::AddLine(const char* title, const char* text) { AddLine(title, text, defaultColour); }

void XoMessageHud::AddLine(const char* text, const DColor& colour)
{
    if (IsHidden() || !running_)
        return;
    // The queue must be empty too, or a new line would overtake those already waiting.
    if (queue_.empty() && ColumnSettled())
        AddNow(text, colour);
    else
        queue_.insert(queue_.begin(), Queued{Cut(text), colour});
}

// The title is only searched for, not put in front of the text. The text must itself begin with it
// if a later call is to find this line.
void XoMessageHud::AddLine(const char* title, const char* text, const DColor& colour)
{
    if (IsHidden() || !running_)
        return;
    const char* prefix = title ? title : "";
    for (Queued& waiting : queue_) {
        if (HasTitle(waiting.text, prefix)) {
            waiting.text = Cut(text);
            waiting.colour = colour;
            return;
        }
    }
    for (auto line = lines_.rbegin(); line != lines_.rend(); ++line) {
        if (HasTitle(line->line, prefix)) {
            // With the default settings the age becomes at least 6000 - 333 = 5667, where fading
            // out starts. Taking the maximum keeps a line that is already fading from brightening
            // again.
            line->age = std::max(line->age, lifetime - fadeTime);
            break;
        }
    }
    AddLine(text, colour);
}

bool XoMessageHud::ColumnSettled() const
{
    return lines_.empty() || !(lines_.back().text->GetPosition().y < startPosition.y);
}

Xo3DText* XoMessageHud::TakeText()
{
    // A reused text keeps the font and size it was made with, so later changes to those settings
    // reach new texts only.
    if (!spare_.empty()) {
        Xo3DText* text = spare_.back();
        spare_.pop_back();
        return text;
    }
    StrongPtr<Xo3DText> text = new Xo3DText;
    if (texts_.empty())
        text->Load(fontName.c_str(), fontFlag);
    else
        text->LoadFrom(texts_.front().get());
    text->UseViewportSpace();
    text->HorAlignLeft();
    text->VerAlignBottom();
    text->SetFontSize(charWidth, charHeight);
    text->SetFixedVerSpacing(lineSpacing);
    texts_.push_back(text);
    return text.get();
}

void XoMessageHud::AddNow(const char* text, const DColor& colour)
{
    // While this is false, Process draws nothing and AddLine drops its line, so a half-made line
    // is not shown.
    running_ = false;
    Line line;
    line.text = TakeText();
    line.line = Cut(text);
    line.text->SetText(line.line.c_str());
    line.text->SetColor(colour);
    line.text->SetAlpha(fadeTime > 0 ? 0.0f : 1.0f);
    // A line enters one spacing below the newest; with the defaults the first starts at -0.95 -
    // 0.1 = -1.05 and scrolls up from there.
    Vector3 at = lines_.empty() ? startPosition : lines_.back().text->GetPosition();
    at.y -= lineSpacing;
    line.text->MoveTo(at);
    lines_.push_back(std::move(line));
    running_ = true;
}

void XoMessageHud::Animate(int32_t ms)
{
    for (size_t i = 0; i < lines_.size();) {
        Line& line = lines_[i];
        line.age += ms;
        // A column that starts at -0.95 also ends at 0.95, whatever the age of the line. Starts at
        // -0.1 or higher have no such limit.
        const bool mirrored = startPosition.y < -0.1f && !(line.text->GetPosition().y < -startPosition.y);
        if (line.age >= lifetime || mirrored) {
            spare_.push_back(line.text.get());
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }

    if (!queue_.empty() && ColumnSettled()) {
        const Queued oldest = queue_.back();
        queue_.pop_back();
        AddNow(oldest.text.c_str(), oldest.colour);
    }

    // Without a fade time a line moves to its place at once.
    const float step = fadeTime > 0 ? static_cast<float>(ms) * lineSpacing / static_cast<float>(fadeTime)
                                    : std::numeric_limits<float>::infinity();
    const size_t n = lines_.size();
    for (size_t i = 0; i < n; ++i) {
        Xo3DText* text = lines_[i].text.get();
        const float rest = static_cast<float>(n - i - 1) * lineSpacing + startPosition.y;
        Vector3 at = text->GetPosition();
        // A line climbs one spacing in fadeTime and stops at its resting height. If a newer line
        // is retired before it, that height falls and the line drops there at once.
        at.y = std::min(at.y + step, rest);
        text->MoveTo(at);
        const int32_t age = lines_[i].age;
        float share = 1.0f;
        // Fading out is tested first, so it wins when a short lifetime makes the two phases
        // overlap. With the defaults, ages 100 and 5900 both give 100 / 333, about 0.3.
        if (fadeTime > 0 && age > lifetime - fadeTime)
            share = static_cast<float>(lifetime - age) / static_cast<float>(fadeTime);
        else if (fadeTime > 0 && age < fadeTime)
            share = static_cast<float>(age) / static_cast<float>(fadeTime);
        text->SetAlpha(alpha * share);
    }
}

void XoMessageHud::Process(ProcessInfo_t& pi)
{
    if (!running_)
        return;
    for (const Line& line : lines_)
        line.text->Process(pi);
}
