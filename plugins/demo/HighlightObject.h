// HighlightObject: the demo camera's click selection. A click on an object
// answers the database record the object stands for ("HxDBRecord" on it or
// an ancestor); with selection enabled the object is also marked: drawn in a
// flat colour ("CLICKOBJECT" = "RGB r g b") or swapped for an alternative
// object ("CLICKOBJECT" names it; the alternative carries
// "HIGHLIGHTCLICKOBJ"). At most one selection exists. The selected and
// hidden entities are weak pointers: after the scene is unloaded a click
// restores nothing and touches nothing of the old scene.
#pragma once

#include <string>

#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoEntity.h"
#include "framework/user/HxUserInputHandler.h"
#include "plugins/demo/HxDemo.h"

class XoGroup;

namespace hxdemo {

// The text of the entity's property, else of the nearest ancestor's that
// has it with a value; cut at 255 characters, empty for none.
HXDEMO_EXPORT std::string InheritedProperty(XoEntity* entity, const char* name);

class HXDEMO_EXPORT HighlightObject : public HxUserInputHandler {
public:
    HighlightObject() = default;
    HighlightObject(const HighlightObject&) = delete;
    HighlightObject& operator=(const HighlightObject&) = delete;
    ~HighlightObject() override = default;

    // The reply to a click on the entity (null for empty space).
    std::string Click(XoEntity* entity, XoGroup* world);
    // A context menu over a colour selection gives it its look back; it
    // stays selected.
    void RestoreLook();

    void Enable(bool on) { enabled_ = on; }
    bool IsEnabled() const { return enabled_; }
    XoEntity* GetSelected() const { return selected_.get(); }
    XoEntity* GetHidden() const { return hidden_.get(); }
    bool IsColourMode() const { return colour_mode_; }

private:
    void Undo();
    void Colour(XoEntity* entity, const std::string& rgb);

    bool enabled_ = false;
    StrongPtr<XoRenderState> saved_state_;
    SafePtr<XoEntity> selected_;
    SafePtr<XoEntity> hidden_;
    bool colour_mode_ = false;
};

} // namespace hxdemo
