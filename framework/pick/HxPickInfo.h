// HxPickInfo: the pick information tool of a user. While it is started, a
// left click on an object selects it (drawn in the tool's highlight
// material), reports what it is to the front ends ("PICKINFO OBJECTINFO
// ...") and to the debug output, tells the application's front ends
// "entity:clicked:<handle>" (the object's handle of the core's registry,
// zeph_GetObjectByHandle gives it back) and prepares it to be dragged:
// holding the button half a second, or moving the mouse, drags the object
// across a horizontal plane through the point where it was grabbed, a
// vertical plane facing the camera while Shift is held, with a green grid
// showing the plane. Moves are provisional: LOCK, STOP and the tool's end
// put every moved object back.
//
// In measuring mode two clicks place two green crosses joined by a blue
// line and report both points, their distance and difference in
// millimetres.
//
// Text commands, "PICKINFO " (exact case) and a word (any case); every
// such text is consumed and clears a measurement:
//   START / ACTIVE   STOP / INACTIVE   LOCK   UNLOCK   MEASURE ON
//   SELECTPARENT  UNSELECT  DELETE  DELETEYES  TOGGLEHIDE  UNHIDEALL
//   INFO  PP  PPLEAF
// PP and PPLEAF are for local commands only; DELETEYES for commands down
// to a page's. Replies go to the user's front ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"
#include "core/types/DTransform.h"
#include "core/types/Vector3.h"
#include "framework/HxExport.h"
#include "framework/user/HxOrigin.h"
#include "framework/user/HxUserInputHandler.h"
#include "plugins/utils/hud/XoObjectBlinker.h"

class DViewport;

ZEPH_CLASS_DESC(HxPickInfo)

class HXCORE_EXPORT HxPickInfo : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(HxPickInfo)

    // The highlight material, the crosses' vertex data and the blinker;
    // neither started nor locked, nothing selected.
    HxPickInfo();
    HxPickInfo(const HxPickInfo&) = delete;
    HxPickInfo& operator=(const HxPickInfo&) = delete;
    // Undoes drag moves, takes grid and crosses off the view, shows every
    // hidden object again and deselects.
    ~HxPickInfo() override;

    // Drags the selected object while the left button is held.
    void OnFrame(float seconds) override;
    bool OnInput(int32_t id, const void* data) override;

    // True for every text beginning with "PICKINFO ".
    bool HandleText(const char* text);
    // Selects the object (the leaf is the entity actually hit); selecting
    // the selected object again, or none, deselects.
    void Select(XoEntity* object, XoEntity* leaf);
    // Puts every object moved by a drag back where it was.
    void ResetEntities();
    bool EntCacheContains(const XoEntity* object) const;

    // The entity drawn over the scene in the user's viewport, and back.
    void AddEntityToWorld(XoEntity* entity);
    void RemoveEntityFromDrawList(XoEntity* entity);
    // Takes the entity out of its parent at once.
    static void RemoveEntityFromWorld(XoEntity* entity);

    bool IsActive() const { return started_ && !locked_; }
    bool IsStarted() const { return started_; }
    bool IsLocked() const { return locked_; }
    bool IsMeasuring() const { return measuring_; }
    bool IsMoving() const { return moving_; }
    XoEntity* GetSelected() const { return selected_.get(); }
    XoEntity* GetSelectedLeaf() const { return leaf_.get(); }
    XoRenderState* GetHighlightState() const { return highlight_.get(); }
    int32_t GetHiddenCount() const { return static_cast<int32_t>(hidden_.size()); }
    int32_t GetMovedCount() const { return static_cast<int32_t>(moved_.size()); }
    XoGeometry* GetGrid() const { return grid_.get(); }
    XoGeometry* GetCross1() const { return cross1_.get(); }
    XoGroup* GetCross2() const { return cross2_.get(); }
    // The drag plane: points p with normal . p = distance.
    const zephTypes::Vector3& GetPlaneNormal() const { return normal_; }
    float GetPlaneDistance() const { return distance_; }

    // The report of an object picked through `leaf` at the world point:
    // the text for the front ends and the lines for the debug output.
    static std::string ObjectReport(XoEntity* object, XoEntity* leaf, const zephTypes::Vector3& world_hit,
                                    std::vector<std::string>* debug_lines);
    // The text of a finished measurement between two world points.
    static std::string MeasureReport(const zephTypes::Vector3& first, const zephTypes::Vector3& second);

private:
    struct MovedObject {
        SafePtr<XoEntity> object;
        zephTypes::DTransform saved;
    };

    void Click();
    void Measure(const zephTypes::Vector3& point);
    void ClearMeasure();
    void Command(const std::string& word);
    // Whether the command being dispatched may use the word.
    bool Permits(const char* word, HxOrigin needed) const;
    DViewport* Viewport() const;

    // Dragging.
    void PrepareDrag(const zephTypes::Vector3& hit);
    void ChoosePlane();
    void Drag(float seconds);
    void UpdateGrid();
    zephTypes::Vector3 MousePoint() const;

    StrongPtr<XoRenderState> highlight_;
    StrongPtr<XoObjectBlinker> blinker_;
    StrongPtr<XoVertexData> cross_data_;
    SafePtr<XoEntity> selected_;
    SafePtr<XoEntity> leaf_;
    StrongPtr<XoRenderState> saved_state_;
    StrongPtr<XoGeometry> cross1_;
    StrongPtr<XoGroup> cross2_;
    bool measuring_ = false;
    // The last click was taken (it reaches no later handler).
    bool clicked_ = false;
    bool started_ = false;
    bool locked_ = false;
    // Shown again by UNHIDEALL, last hidden first.
    std::vector<StrongPtr<XoEntity>> hidden_;

    // Drag state.
    float hold_ = 0.0f;
    // A click selected the object and its press has not ended yet.
    bool grabbed_ = false;
    bool moving_ = false;
    zephTypes::Vector3 anchor_;
    zephTypes::Vector3 press_;
    zephTypes::Vector3 offset_;
    zephTypes::Vector3 normal_{0.0f, 1.0f, 0.0f};
    float distance_ = 0.0f;
    StrongPtr<XoGeometry> grid_;
    bool grid_shown_ = false;
    // One record per object, the transform it had before its first move.
    std::vector<std::unique_ptr<MovedObject>> moved_;
    // A ray that missed the plane was reported; reported again only after
    // one that met it.
    bool missed_ = false;
};
