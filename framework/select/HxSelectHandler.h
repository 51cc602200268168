// HxSelectHandler: a user's set of selected objects. A left click toggles
// the object under the mouse; dragging with the left button draws a dotted
// rectangle and toggles every object wholly inside it; Ctrl held at the
// press adds to the selection instead of replacing it. Each selected
// object wears a highlight of its own (an object blinker, green and steady
// by default), and every change goes to the user's input chain and front
// ends as a message whose data is the object: MSG_SELECTED (the class id)
// and MSG_DESELECTED (the class id + 1). Programs select and deselect
// directly, filter what may be selected and walk the selection. The
// handler never consumes an input event.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/render/XoGeometry.h"
#include "core/types/Array.h"
#include "framework/HxExport.h"
#include "framework/user/HxUserInputHandler.h"
#include "plugins/utils/hud/XoObjectBlinker.h"

class DViewport;
class XoEntity;

ZEPH_CLASS_DESC(HxSelectHandler)

class HXCORE_EXPORT HxSelectHandler : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(HxSelectHandler)

    static constexpr int32_t MSG_SELECTED = static_cast<int32_t>(_ID);
    static constexpr int32_t MSG_DESELECTED = static_cast<int32_t>(_ID + 1);

    // May refuse an object before it is selected.
    using FilterFunc = bool (*)(XoBasic* object, void* data);

    HxSelectHandler() = default;
    HxSelectHandler(const HxSelectHandler&) = delete;
    HxSelectHandler& operator=(const HxSelectHandler&) = delete;
    // Takes the rectangle off the view and lets go of the selection and
    // the highlights; no deselection message is sent.
    ~HxSelectHandler() override;

    // A selected object being deleted leaves the set silently.
    void OnDelete(XoAggregated* object) override;
    // Follows the mouse while a rectangle is under way.
    void OnFrame(float seconds) override;
    bool OnInput(int32_t id, const void* data) override;
    // Builds the selection rectangle in the user's viewport (hidden).
    void Generate() override;

    // The object that stands for an entity: with eventsToParent, the entity
    // or its nearest ancestor that does not pass events on; else the
    // entity.
    virtual XoBasic* EntityToBasic(XoEntity* entity);
    // The entity that shows an object: the object when it is an entity.
    virtual XoEntity* BasicToEntity(XoBasic* object);
    // The selectable objects one by one, for SelectAll and
    // InvertSelection; none here.
    virtual XoBasic* IterateAll(int32_t& cursor);

    void Activate(bool on) { active_ = on; }
    bool IsActive() const { return active_; }
    // Null removes the filter.
    void SetFilterFunc(FilterFunc filter, void* data);

    // False for null, an object selected already or one the filter refuses.
    bool Select(XoBasic* object);
    bool SelectEntity(XoEntity* entity);
    // False for null or an object that is not selected.
    bool Deselect(XoBasic* object);
    bool DeselectEntity(XoEntity* entity);
    void ClearSelection();
    // Both answer the new count.
    int32_t SelectAll();
    int32_t InvertSelection();

    // Appends the selected objects; answers the count.
    int32_t GetSelection(zephTypes::ArrayPtr<XoBasic>& objects) const;
    int32_t GetSelectionCount() const { return static_cast<int32_t>(selection_.size()); }
    // Null outside the set.
    XoBasic* GetSelectionNo(int32_t index) const;
    bool Contains(const XoBasic* object) const { return index_.count(const_cast<XoBasic*>(object)) > 0; }
    int32_t GetNamedSelectionCount() const { return 0; }
    // The object's highlight, or null.
    XoObjectBlinker* GetHighlight(const XoBasic* object) const;

    // Toggles the object that stands for the entity, or the one under the
    // mouse.
    void ProcessObject(XoEntity* entity);
    void SinglePick();

    XoGeometry* GetSelRect() const { return rect_.get(); }
    bool IsRectangleUnderWay() const { return under_way_; }

    // The highlight of each new selection: colour and alpha, blink interval
    // in ms (0 or less: steady), a random colour each.
    float highlightColor[3] = {0.0f, 1.0f, 0.0f};
    float highlightAlpha = 1.0f;
    int32_t blinkInterval = 0;
    bool randomColors = false;
    // The rectangle selects only objects wholly inside it.
    bool wholeObjectsOnly = true;
    bool eventsToParent = true;

protected:
    bool _Add(XoBasic* object);
    void _RemoveNo(int32_t index);

private:
    struct Entry {
        XoBasic* object = nullptr;
        StrongPtr<XoObjectBlinker> highlight;
    };

    void Toggle(XoBasic* object);
    // Takes entry i out of the set (the last takes its place) and unlinks
    // its object; the highlight goes with it.
    void Forget(size_t i);
    void AdjustSelRectSize();
    bool SelRectIsSmall(int32_t pixels);
    void DoSelection();
    void HideRect();
    DViewport* Viewport() const;

    FilterFunc filter_ = nullptr;
    void* filter_data_ = nullptr;
    bool active_ = true;
    bool under_way_ = false;
    // Unordered; index_ finds an object's place.
    std::vector<Entry> selection_;
    std::unordered_map<XoBasic*, size_t> index_;
    StrongPtr<XoGeometry> rect_;
    float start_[2] = {0.0f, 0.0f};
    float end_[2] = {0.0f, 0.0f};
};
