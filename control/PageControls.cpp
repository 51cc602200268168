/*
 * Keeps one record per element id and makes a native window follow it. Apply stores each title or
 * place report in elements_; place reports and view visibility changes then go through Layout,
 * which makes, shows, hides, sizes and raises the window. The record owns its window, so erasing
 * the record, by Removed, by Cleared or in the destructor, destroys the window with it.
 */
#include "control/PageControls.h"

#include "platform/DebugOutput.h"

#include <algorithm>

namespace viewhost {

using Report = zeph::platform::web::PageElementReport;

PageControls::PageControls(WindowId mainWindow, int32_t x, int32_t y, int32_t width, int32_t height)
    : main_(mainWindow), x_(x), y_(y), width_(width), height_(height)
{
}

PageControls::~PageControls() { Clear(); }

void PageControls::Apply(const Report& report)
{
    switch (report.kind) {
    case Report::Kind::Cleared:
        Clear();
        return;
    case Report::Kind::Removed:
        elements_.erase(report.id);
        return;
    case Report::Kind::Title: {
        // The record is made on first mention, so a title may come before any place; it waits
        // there until Layout makes the window.
        Element& element = elements_[report.id];
        element.title = report.title;
        if (element.control)
            element.control->put_Title(element.title);
        return;
    }
    case Report::Kind::Place: {
        Element& element = elements_[report.id];
        element.x = report.x;
        element.y = report.y;
        element.width = report.width;
        element.height = report.height;
        element.shown = report.shown;
        Layout(element);
        return;
    }
    }
}

void PageControls::Clear() { elements_.clear(); }

void PageControls::SetViewShown(bool shown)
{
    // Stored even with no elements, so that ones placed later obey it too.
    viewShown_ = shown;
    for (auto& [id, element] : elements_)
        Layout(element);
}

void PageControls::Raise()
{
    for (auto& [id, element] : elements_)
        if (element.control)
            element.control->Raise();
}

const CHostWnd* PageControls::Control(int32_t id) const
{
    auto it = elements_.find(id);
    return it == elements_.end() ? nullptr : it->second.control.get();
}

void PageControls::Layout(Element& element)
{
    // The element's rectangle in the client area, cut to the view's (in 64
    // bits: the page's numbers may be anything).
    const int64_t left = std::max<int64_t>(int64_t{x_} + element.x, x_);
    const int64_t top = std::max<int64_t>(int64_t{y_} + element.y, y_);
    // With the view at x 40 and 560 wide, an element at 450 and 300 wide runs from 490 to min(790,
    // 600), so 110 remain.
    const int64_t right = std::min<int64_t>(int64_t{x_} + element.x + element.width, int64_t{x_} + width_);
    const int64_t bottom = std::min<int64_t>(int64_t{y_} + element.y + element.height, int64_t{y_} + height_);
    // An element scrolled fully out of the view, or of zero size, counts as hidden and gets no
    // window yet.
    const bool visible = viewShown_ && element.shown && right > left && bottom > top;
    if (!visible) {
        if (element.control)
            element.control->Show(false);
        return;
    }
    const auto x = static_cast<int32_t>(left), y = static_cast<int32_t>(top);
    const auto width = static_cast<int32_t>(right - left), height = static_cast<int32_t>(bottom - top);
    if (!element.control) {
        element.control = CHostWnd::Create(main_, x, y, width, height);
        if (!element.control) {
            // The record stays without a control, so the next Layout of this element tries again.
            zeph::platform::DebugOutput("Map host control: its window could not be made\n");
            return;
        }
        if (!element.title.empty())
            element.control->put_Title(element.title);
        element.control->Show(true);
    } else {
        // Shown before it is sized: a hidden host child keeps its old size.
        element.control->Show(true);
        element.control->Place(x, y, width, height);
    }
    element.control->Raise();
}

} // namespace viewhost
