/*
 * Answers a click with the object's database text and, when enabled, marks the object by
 * recolouring it or by swapping it for another. The mark is undone from stored state: colour_mode_
 * tells Undo whether saved_state_ holds the old look or hidden_ the object to show again. A new
 * mark is set only after Undo has removed the previous one.
 */
#include "plugins/demo/HighlightObject.h"

#include "core/render/XoMaterialProperty.h"
#include "core/scene/XoGroup.h"
#include "plugins/demo/ArgScan.h"
#include "plugins/demo/ObjectCommands.h"

namespace hxdemo {

namespace {

std::string DatabaseText(XoEntity* entity)
{
    if (!entity)
        return "3DDBASE NULL";
    const std::string key = InheritedProperty(entity, "HxDBRecord");
    return key.empty() ? "3DDBASE NOID" : "3DDBASE REQUEST " + key;
}

// A new state drawing in the one flat colour.
StrongPtr<XoRenderState> HighlightState(float r, float g, float b)
{
    StrongPtr<XoRenderState> state = new XoRenderState;
    StrongPtr<XoMaterialProperty> material = new XoMaterialProperty;
    material->SetColor(zephTypes::DColor(r, g, b));
    material->SetEmissive(zephTypes::DColor(r, g, b));
    state->SetRenderProperty(material.get());
    return state;
}

} // namespace

std::string InheritedProperty(XoEntity* entity, const char* name)
{
    // Starts at the entity itself. A property that is present but empty does not stop the climb,
    // so an ancestor can still supply the value.
    for (XoEntity* e = entity; e; e = e->GetParent()) {
        DProperty* property = e->_GetPropertyByName(name);
        if (!property || !property->IsValid())
            continue;
        const std::string text = property->ToString().c_str();
        if (!text.empty())
            return Cut255(text);
    }
    return {};
}

std::string HighlightObject::Click(XoEntity* entity, XoGroup* world)
{
    const std::string text = DatabaseText(entity);
    if (!enabled_ || !entity)
        return text;
    const std::string click = InheritedProperty(entity, "CLICKOBJECT");
    if (click.empty()) {
        // A click on an alternative swaps back.
        XoEntity* marked = entity;
        // The mark may sit on an ancestor of the clicked part; marked ends as null when nobody
        // carries it.
        for (; marked; marked = marked->GetParent())
            if (DProperty* p = marked->_GetPropertyByName("HIGHLIGHTCLICKOBJ");
                p && p->IsValid() && !std::string(p->ToString().c_str()).empty())
                break;
        if (!marked)
            return text;
        entity->Hide();
        if (XoEntity* hidden = hidden_.get())
            hidden->Show();
        hidden_ = nullptr;
        selected_ = nullptr;
        return text + " UNSELECTED";
    }
    if (click.starts_with("RGB ")) {
        // A second click on the coloured object takes the colour off again.
        if (selected_ && selected_.get() == entity) {
            entity->SetRenderState(saved_state_.get());
            saved_state_ = nullptr;
            selected_ = nullptr;
            colour_mode_ = false;
            return text + " UNSELECTED";
        }
        // Must come before Colour, which overwrites saved_state_ and would lose the earlier
        // object's look.
        Undo();
        Colour(entity, click.substr(4));
        return text + " SELECTED";
    }
    // Looked up before Undo, so an unknown name leaves the present selection as it is; the reply
    // is then empty.
    XoEntity* alternative = FindObject(world, click);
    if (!alternative)
        return {};
    // Must come before Show: when two objects name the same alternative, a later Undo would hide
    // the one just shown.
    Undo();
    alternative->Show();
    entity->Hide();
    hidden_ = entity;
    selected_ = alternative;
    colour_mode_ = false;
    return text + " SELECTED";
}

void HighlightObject::Colour(XoEntity* entity, const std::string& rgb)
{
    std::string numbers = rgb;
    // The three calls run from left to right, each consuming its number; a missing one counts as
    // 0, so "1 0.5" gives no blue.
    const float r = NextNumber(numbers), g = NextNumber(numbers), b = NextNumber(numbers);
    saved_state_ = entity->GetRenderState();
    entity->SetRenderState(HighlightState(r, g, b).get());
    selected_ = entity;
    colour_mode_ = true;
}

void HighlightObject::Undo()
{
    XoEntity* selected = selected_.get();
    // The selected object is gone, so there is nothing to restore and only the link to the hidden
    // one is dropped.
    if (!selected) {
        hidden_ = nullptr;
        return;
    }
    if (colour_mode_) {
        selected->SetRenderState(saved_state_.get());
        saved_state_ = nullptr;
    } else {
        if (XoEntity* hidden = hidden_.get())
            hidden->Show();
        selected->Hide();
        colour_mode_ = false;
    }
    selected_ = nullptr;
    hidden_ = nullptr;
}

void HighlightObject::RestoreLook()
{
    // saved_state_ and selected_ are kept, so the next click on the object still counts as
    // unselecting it.
    if (colour_mode_ && selected_)
        selected_->SetRenderState(saved_state_.get());
}

} // namespace hxdemo
