/*
 * Shows a room in which the user steps through models and their skins with pickable buttons, then
 * loads the selected file into the user's puppet. LoadPuppets reads the settings, loads the models
 * and either hands one over at once or takes named entities out of the room scene for the stand,
 * the camera, the buttons and the light. OnInput maps a picked name to a step, and SetPuppet and
 * SetSkin apply it to the current model. Selecting merely sets a flag: OnFrame dims the light,
 * hands the file over and calls End.
 */
#include "framework/selection/HxPuppetSelection2.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/kernel/ZephResources.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoLight.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoShape.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/scene/HxScene.h"
#include "framework/selection/SelectionSupport.h"
#include "framework/user/HxUser.h"

using zephTypes::DColor;
using zephTypes::Vector3;

namespace {

constexpr float kHalfPi = 1.5707963267948966f;
constexpr float kDegree = 0.017453292f;
// The order of the button materials.
constexpr const char* kButtons[] = {"NEXT_KEY", "PREV_KEY", "SELECT_KEY", "NEXT_SKIN", "PREV_SKIN"};

// Every geometry below the entity, depth first, the entity first.
void CollectGeometries(XoEntity* entity, std::vector<XoGeometry*>& out)
{
    // The entity is tested both as a geometry and as a group, so the search reaches geometries at
    // any depth.
    if (auto* geometry = zeph_cast<XoGeometry>(entity))
        out.push_back(geometry);
    if (auto* group = zeph_cast<XoGroup>(entity))
        for (int32_t i = 0; i < group->GetChildCount(); ++i)
            CollectGeometries(group->GetChildNo(i), out);
}

// Gathers first and leaves the detaching to the caller, since taking children away during a walk
// by index would disturb it.
void CollectLights(XoEntity* entity, std::vector<XoLight*>& out)
{
    if (auto* light = zeph_cast<XoLight>(entity))
        out.push_back(light);
    if (auto* group = zeph_cast<XoGroup>(entity))
        for (int32_t i = 0; i < group->GetChildCount(); ++i)
            CollectLights(group->GetChildNo(i), out);
}

// The first property whose name begins with the prefix, with case.
DProperty* PropertyBeginning(const XoEntity* entity, const char* prefix)
{
    // The comparison stops at the length of the prefix, so "HxPuppet" is also met by a property
    // called "HxPuppetSkins".
    const size_t n = std::strlen(prefix);
    for (int32_t i = 0; i < entity->GetPropertyCount(); ++i) {
        DProperty* property = entity->GetPropertyNo(i);
        const char* name = property ? property->_Name() : nullptr;
        if (name && std::strncmp(name, prefix, n) == 0)
            return property;
    }
    return nullptr;
}

// Gives null for a missing entity, a missing render state or a state without a material, so
// callers test one result. The cast rests on the lookup by the material's class descriptor.
XoMaterialProperty* MaterialOf(const XoEntity* entity)
{
    XoRenderState* state = entity ? entity->GetRenderState() : nullptr;
    return state ? static_cast<XoMaterialProperty*>(state->FindRenderProperty(&XoMaterialProperty::_CD)) : nullptr;
}

// A copy of the button beside it, with a render state and material of its
// own.
XoEntity* CopyButton(XoEntity* button, const char* name)
{
    XoEntity* copy = button->Copy();
    copy->SetName(name);
    if (XoRenderState* state = button->GetRenderState()) {
        StrongPtr<XoRenderState> own = state->Clone();
        // SetGlow writes into the material object itself. With a cloned state but a shared
        // material, the button and its copy would light up together.
        if (XoMaterialProperty* material = MaterialOf(button)) {
            StrongPtr<XoRenderProperty> material_copy = material->Clone();
            own->SetRenderProperty(material_copy);
        }
        copy->SetRenderState(own);
    }
    return copy;
}

// Steps an index around a ring and leaves it alone when the ring is empty. From 0 by -1 with 3
// entries, the first remainder is -1, adding 3 gives 2, and the result is 2.
bool Wrap(int32_t& index, int32_t step, int32_t count)
{
    if (count <= 0)
        return false;
    index = ((index + step) % count + count) % count;
    return true;
}

} // namespace

// The three groups start out separate: the room joins the root when its scene has loaded, the
// models once their place in the room is known.
HxPuppetSelection2::HxPuppetSelection2()
    : root_(new XoGroup("PuppetSel2")), room_(new XoGroup("PuppetSel2 Room")), models_(new XoGroup("PuppetSel2 Models"))
{
}

HxPuppetSelection2::~HxPuppetSelection2()
{
    // Needed when the screen is destroyed without End having run, so that the root does not stay
    // in the world.
    if (root_)
        root_->SetParent(nullptr);
}

XoCamera* HxPuppetSelection2::GetCamera() { return camera_; }

// Searches the room's scene, so it finds nothing before the room has loaded. A missing name gives
// null, which the callers have to check.
XoEntity* HxPuppetSelection2::Find(const char* name) const { return room_->FindChildByName(name); }

XoGroup* HxPuppetSelection2::CurrentModel() const
{
    // The children of models_ stand in the same order as files_, so current_ indexes both. Out of
    // range gives null.
    return current_ >= 0 && current_ < models_->GetChildCount() ? zeph_cast<XoGroup>(models_->GetChildNo(current_))
                                                                : nullptr;
}

int32_t HxPuppetSelection2::GetSkinIndex() const
{
    // Falls back to the first skin while the list of indices is still unfilled.
    return current_ >= 0 && static_cast<size_t>(current_) < skin_index_.size()
        ? skin_index_[static_cast<size_t>(current_)]
        : 0;
}

void HxPuppetSelection2::Generate()
{
    if (generated_)
        return;
    // Raised before the work, because LoadPuppets can end the screen and must not be entered a
    // second time.
    generated_ = true;
    LoadPuppets();
}

void HxPuppetSelection2::End()
{
    if (ended_)
        return;
    // Raised first, so a repeated End does nothing. The removal from the user comes last, after
    // the screen is inactive and out of the world.
    ended_ = true;
    Deactivate();
    root_->SetParent(nullptr);
    // The caller (the user's walk, or whoever added the screen) holds it.
    if (HxUser* user = GetUser())
        user->RemoveInputHandler(this);
}

// Ends a screen that is already active and in the scene when a required piece is absent. The
// constant false lets LoadPuppets log, clean up and return in one statement.
bool HxPuppetSelection2::Fail(const char* text)
{
    zeph_Debug(text);
    End();
    return false;
}

void HxPuppetSelection2::HandOver(const std::string& file)
{
    if (HxUser* user = GetUser())
        hxselection::LoadPuppet(user->GetPuppet(), file);
}

bool HxPuppetSelection2::LoadModel(const std::string& file)
{
    StrongPtr<XoGroup> group = new XoGroup(file.c_str());
    // A failed load adds neither a child nor a file name, which keeps the indices of models_ and
    // files_ in step.
    if (!zeph_LoadScene(group, file.c_str(), 1.0f, true))
        return false;
    // The room lights the bodies.
    std::vector<XoLight*> lights;
    CollectLights(group, lights);
    for (XoLight* light : lights)
        light->SetParent(nullptr);
    // One part shows: the first that carries the avatar's tag.
    XoEntity* shown = nullptr;
    for (int32_t i = 0; i < group->GetChildCount(); ++i) {
        XoEntity* child = group->GetChildNo(i);
        if (!shown && PropertyBeginning(child, "HxPuppet"))
            shown = child;
    }
    // Hiding needs a second pass because the part to show is known after the first. If no child
    // carries the tag, shown stays null and all children are hidden.
    for (int32_t i = 0; i < group->GetChildCount(); ++i)
        if (group->GetChildNo(i) != shown)
            group->GetChildNo(i)->Hide();
    if (shown)
        shown->UnlockTransform();
    // The transform is written to from here on: by the scaling and the move below, and in OnFrame
    // by the turning.
    group->UnlockTransform();
    group->ScaleBy(kModelScale);
    // Standing on the floor: its lowest point 3 cm under it.
    if (XoShape* volume = group->CreateBoundingVolume(0)) {
        // The support point in the downward direction is the lowest point of the volume. The shift
        // is multiplied by the scale like the body: with the lowest point at -0.9 the group rises
        // by 0.87 times kModelScale.
        const float lowest = volume->GetSupport(Vector3(0.0f, -1.0f, 0.0f)).y;
        group->MoveBy(0.0f, (-lowest - 0.03f) * kModelScale, 0.0f);
    }
    group->SetParent(models_);
    // Appended together with the child above, so that a file and its model share one index.
    files_.push_back(file);
    return true;
}

bool HxPuppetSelection2::LoadPuppets()
{
    zeph_Debug("PupSel2");
    HxUser* user = GetUser();
    HxPuppet* avatar = user ? user->GetPuppet() : nullptr;
    const std::string models = hxselection::Variable("PuppetModels");
    if (!avatar || models.empty() || !avatar->IsActive()) {
        End();
        return false;
    }
    const std::string preset = hxselection::Variable("PuppetSelected");
    // A preset choice is handed over without showing the screen, so the room is loaded only when
    // there is no preset.
    if (preset.empty()) {
        if (!zeph_LoadScene(room_, "CloakRoom", 1.0f, false)) {
            End();
            return false;
        }
        room_->SetParent(root_);
    }
    for (const std::string& file : hxselection::SplitModels(models.c_str()))
        LoadModel(file);

    if (files_.empty()) {
        End();
        return false;
    }
    // Both a single model and a preset settle the matter here, before anything joins the scene or
    // takes the view.
    if (files_.size() == 1 || !preset.empty()) {
        size_t index = 0;
        if (!preset.empty()) {
            char* end = nullptr;
            const long chosen = std::strtol(preset.c_str(), &end, 10);
            // An end pointer still at the start means that no number was read. The index counts
            // from 0 among the files that loaded, so "2" with three of them takes the third;
            // outside that range the first is used with a warning.
            if (end != preset.c_str() && chosen >= 0 && static_cast<size_t>(chosen) < files_.size()) {
                index = static_cast<size_t>(chosen);
            } else {
                zeph_Warning(("PuppetSelected \"" + preset + "\" names none of the " +
                              std::to_string(files_.size()) + " avatar models: the first is taken")
                                 .c_str());
            }
        }
        HandOver(files_[index]);
        End();
        return false;
    }

    if (HxScene* scene = GetScene())
        root_->SetParent(scene->GetWorld());
    Activate();

    // Missing walls, shadow or light are merely logged and the screen goes on. The marker, the
    // camera and the three main buttons are required, and without them Fail ends it.
    if (XoEntity* walls = Find("Box01"))
        walls->SetHint(XoEntity::HINT_NO_PICK);
    else
        zeph_Debug("Walls are missing. Model changed.");
    XoEntity* marker = Find("puppet");
    if (!marker)
        return Fail("File's puppet is missing. Model changed.");
    marker->Hide();
    root_->UpdateWorldSpace();
    // The marker's transform is relative to its parent, so the models first go under that same
    // parent, where it means the same place. Their world space is updated there before they move
    // over to the root.
    models_->GetTransformRef() = marker->GetTransform();
    models_->IncreaseAz(kHalfPi);
    models_->SetParent(marker->GetParent());
    // The marker itself is hidden, but its material is passed on to the render state above the
    // models.
    if (XoMaterialProperty* material = MaterialOf(marker))
        models_->CreateRenderState()->Push(material);
    models_->UpdateWorldSpace();
    models_->ChangeParent(root_);
    if (XoEntity* shadow = Find("Plane01"))
        shadow->ScaleBy(kModelScale);
    else
        zeph_Debug("Puppet's shadow is missing. Model changed.");
    // May be null; ProgressBarSet then leaves the drawing out.
    progress_bar_ = Find("PROGRESS_BAR");

    XoEntity* camera01 = Find("Camera01");
    if (!camera01)
        return Fail("File's Camera01 is missing. Model changed.");
    camera01->UpdateWorldSpace();
    camera_ = new XoCamera("PuppetSel2 Camera", root_);
    // The world transform is copied, not the local one, because the new camera hangs directly
    // under the root and not under the parent of Camera01.
    camera_->GetTransformRef() = camera01->GetWorldTransform();
    camera_->LockTransform();

    XoEntity* next = Find("NEXT_KEY");
    XoEntity* prev = Find("PREV_KEY");
    XoEntity* select = Find("SELECT_KEY");
    if (!next || !prev || !select)
        return Fail("Buttons are missing (prev, next, select).");
    next_skin_ = CopyButton(next, "NEXT_SKIN");
    next_skin_->MoveLeft(1.0f);
    next_skin_->MoveForward(1.2f);
    next_skin_->ScaleBy(0.5f);
    prev_skin_ = CopyButton(prev, "PREV_SKIN");
    prev_skin_->MoveLeft(0.85f);
    prev_skin_->ScaleBy(0.5f);
    prev_skin_->MoveForward(1.5f);
    // This order must match kButtons, since SetGlow uses one index for the name and the material.
    // A button without a material leaves a null entry that is skipped later.
    XoEntity* buttons[] = {next, prev, select, next_skin_, prev_skin_};
    for (size_t i = 0; i < std::size(buttons); ++i) {
        materials_[i] = MaterialOf(buttons[i]);
        if (materials_[i])
            materials_[i]->SetEmissive(DColor(kRestGlow, kRestGlow, kRestGlow));
    }

    light_ = zeph_cast<XoLight>(Find("Omni02"));
    if (light_) {
        light_->IncludeObject(light_->GetParent());
        // The bodies stand in the room but hang under the root.
        light_->IncludeObject(models_);
    }
    else
        zeph_Debug("The light is missing. Model changed.");

    // One entry per model, so a model keeps its own skin choice while others are looked at. The
    // list and current_ must be set before SetPuppet uses them.
    skin_index_.assign(files_.size(), 0);
    current_ = 0;
    SetPuppet();
    return true;
}

// Makes the model at current_ the visible one and brings the skin list and buttons in line with
// it. No skin is applied here; the model keeps the textures it last received.
void HxPuppetSelection2::SetPuppet()
{
    for (int32_t i = 0; i < models_->GetChildCount(); ++i) {
        if (i == current_)
            models_->GetChildNo(i)->Show();
        else
            models_->GetChildNo(i)->Hide();
    }
    // The list must be renewed before its size is tested, or the buttons would follow the previous
    // model. With fewer than two skins there is nothing to step through, so both are hidden.
    GetSkinsFromPuppet();
    for (XoEntity* button : {next_skin_, prev_skin_}) {
        if (!button)
            continue;
        if (skins_.size() >= 2)
            button->Show();
        else
            button->Hide();
    }
}

bool HxPuppetSelection2::GetSkinsFromPuppet()
{
    // Cleared before the early return, so the skins of the previous model cannot be applied to one
    // that has none.
    skins_.clear();
    XoGroup* model = CurrentModel();
    if (!model)
        return false;
    for (int32_t i = 0; i < model->GetChildCount(); ++i) {
        // The first child with such a property decides. Its text is split in the same way as the
        // list of models.
        if (DProperty* property = PropertyBeginning(model->GetChildNo(i), "HxPuppetSkins")) {
            skins_ = hxselection::SplitModels(property->ToString().c_str());
            break;
        }
    }
    return !skins_.empty();
}

void HxPuppetSelection2::NextPuppet()
{
    // With a single model the index wraps back to itself.
    if (Wrap(current_, 1, GetModelCount()))
        SetPuppet();
}

void HxPuppetSelection2::PrevPuppet()
{
    if (Wrap(current_, -1, GetModelCount()))
        SetPuppet();
}

void HxPuppetSelection2::NextSkin()
{
    if (skin_index_.empty() || skins_.empty())
        return;
    // A reference into the list, because SetSkin reads the index from there through GetSkinIndex.
    // The step is therefore made first and taken back on failure: from 2 of three skins it goes to
    // 0, and back to 2 if a texture is missing.
    int32_t& index = skin_index_[static_cast<size_t>(current_)];
    const int32_t before = index;
    Wrap(index, 1, static_cast<int32_t>(skins_.size()));
    if (!SetSkin())
        index = before;
}

void HxPuppetSelection2::PrevSkin()
{
    if (skin_index_.empty() || skins_.empty())
        return;
    int32_t& index = skin_index_[static_cast<size_t>(current_)];
    const int32_t before = index;
    // From the first skin this wraps to the last; a failed change restores the index as in
    // NextSkin.
    Wrap(index, -1, static_cast<int32_t>(skins_.size()));
    if (!SetSkin())
        index = before;
}

bool HxPuppetSelection2::SetSkin()
{
    // The table holds conversions for one skin and one pass, keyed by the old state. Results of an
    // earlier skin must not be found again.
    converted_.clear();
    XoGroup* model = CurrentModel();
    const int32_t index = GetSkinIndex();
    if (!model || index < 0 || static_cast<size_t>(index) >= skins_.size())
        return false;
    const char* skin = skins_[static_cast<size_t>(index)].c_str();
    std::vector<XoGeometry*> geometries;
    CollectGeometries(model, geometries);
    bool ok = true;
    for (XoGeometry* geometry : geometries) {
        // A geometry with several materials has a list of states, and it may have a state of its
        // own as well, so both are converted.
        if (auto* parts = zeph_cast<XoMultiMtlGeometry>(geometry)) {
            for (int32_t i = 0; i < parts->GetRenderStateCount(); ++i) {
                XoRenderState* state = parts->GetRenderStateNo(i);
                if (!state)
                    continue;
                // A state that needs no change comes back as itself, so null stands for failure
                // alone. The loop still goes on with the remaining states and reports false at the
                // end.
                if (XoRenderState* skinned = Convert_State(state, skin))
                    parts->SetRenderStateNo(i, skinned);
                else
                    ok = false;
            }
        }
        if (XoRenderState* state = geometry->GetRenderState()) {
            if (XoRenderState* skinned = Convert_State(state, skin))
                geometry->SetRenderState(skinned);
            else
                ok = false;
        }
    }
    converted_.clear();
    return ok;
}

// Builds the new texture name from the skin and the part of the old name from its first dash on:
// skin "red" and "blue-face.png" give "red-face.png". Since the dash is kept, the next skin can
// replace the prefix again. A texture without a dash does not take part in skins.
XoRenderState* HxPuppetSelection2::Convert_State(XoRenderState* state, const char* skin)
{
    if (!state)
        return nullptr;
    // A state shared by several geometries is converted once, and they share the result too.
    if (const auto done = converted_.find(state); done != converted_.end())
        return done->second.get();
    auto* textures = static_cast<XoTextureProperty*>(state->FindRenderProperty(&XoTextureProperty::_CD));
    TexStage_t* stage = textures ? textures->GetMap(0) : nullptr;
    XoTexture* texture = stage ? stage->GetTexture() : nullptr;
    const char* old_name = texture ? texture->GetFilename() : nullptr;
    const char* dash = old_name ? std::strchr(old_name, '-') : nullptr;
    if (!dash)
        return state;
    const std::string name = std::string(skin ? skin : "") + dash;
    // The file is looked for before loading; a missing one makes the conversion fail and the old
    // state stays in use.
    XoTexture* skinned = hxselection::TextureFileFound(name) ? zeph_LoadTexture(name.c_str()) : nullptr;
    if (!skinned)
        return nullptr;
    // Both the state and its texture property are cloned, so the texture is not replaced for
    // others that still use the old state.
    StrongPtr<XoRenderState> clone = state->Clone();
    StrongPtr<XoRenderProperty> own = textures->Clone();
    static_cast<XoTextureProperty*>(own.get())->GetMap(0)->SetTexture(skinned);
    clone->SetRenderProperty(own);
    // The table also holds the clone while the plain pointer is returned. SetSkin empties it after
    // the loop, when the geometries have received their states.
    converted_[state] = clone;
    return clone.get();
}

bool HxPuppetSelection2::ProgressBarSet(int32_t percent)
{
    // Whole tens count: 47 gives 4 and fills p1 to p4. A value within the same ten as the last
    // call returns true without redrawing.
    const int32_t n = percent / 10;
    if (n == last_progress_)
        return true;
    last_progress_ = n;
    auto* bar = zeph_cast<XoGroup>(progress_bar_);
    // Two sample entities lend their render states to the segments, one for filled and one for
    // empty; both must exist.
    XoEntity* filled = bar ? bar->FindChildByName("pb1") : nullptr;
    XoEntity* empty = bar ? bar->FindChildByName("pb10") : nullptr;
    if (filled && empty) {
        for (int32_t i = 1; i <= 10; ++i)
            if (XoEntity* segment = bar->FindChildByName(("p" + std::to_string(i)).c_str()))
                segment->SetRenderState(i <= n ? filled->GetRenderState() : empty->GetRenderState());
        // Inside a frame the next frame shows it.
        hxselection::RunApplicationFrame();
        hxselection::RunApplicationFrame();
    }
    return n == 10;
}

// Finds the button by the name of the picked entity; the two skin buttons carry the names given by
// CopyButton. The result is false on every path, even when a button was hit.
bool HxPuppetSelection2::OnInput(int32_t id, const void* data)
{
    if (!IsActive() || (id != HXEV_BUTTONDOWN && id != HXEV_DBLCLICK) || HxEventCode(data) != 1)
        return false;
    hxselection::ApplicationFrame frame;
    HxUser* user = GetUser();
    XoEntity* picked = user ? user->GetPick() : nullptr;
    const char* name = picked ? picked->GetName() : nullptr;
    if (!name)
        return false;
    if (std::strcmp(name, "NEXT_KEY") == 0) {
        NextPuppet();
    } else if (std::strcmp(name, "PREV_KEY") == 0) {
        PrevPuppet();
    } else if (std::strcmp(name, "NEXT_SKIN") == 0) {
        NextSkin();
    } else if (std::strcmp(name, "PREV_SKIN") == 0) {
        PrevSkin();
    } else if (std::strcmp(name, "SELECT_KEY") == 0) {
        // The hand-over waits for OnFrame, which first lets the light fade. The front end is told
        // at once.
        selected_ = true;
        NotifyFrontEnd("PUPPET SELECTED");
    }
    return false;
}

void HxPuppetSelection2::OnFrame(float seconds)
{
    if (!IsActive())
        return;
    hxselection::ApplicationFrame frame;
    if (selected_) {
        // Stays false without a light, so the hand-over then has no fade to wait for.
        bool lit = false;
        if (light_) {
            // Takes away three times the frame time as a share: a frame of 0.02 s keeps 0.94, so
            // full brightness drops below 0.01 after 75 frames. The lower bound of 0 keeps a frame
            // longer than a third of a second from giving negative colours.
            const float keep = std::max(0.0f, 1.0f - 3.0f * seconds);
            DColor colour = light_->GetColor();
            DColor specular = light_->GetSpecularColor();
            colour = DColor(colour.r * keep, colour.g * keep, colour.b * keep);
            specular = DColor(specular.r * keep, specular.g * keep, specular.b * keep);
            light_->SetColor(colour);
            light_->SetSpecularColor(specular);
            lit = colour.r >= 0.01f || colour.g >= 0.01f || colour.b >= 0.01f;
        }
        // Both conditions must hold: the log-on is over and the light is out. The return matters,
        // as End has deactivated the screen and the rest of the frame would still move it.
        if (!hxselection::WaitingForLogOn() && !lit) {
            HandOver(files_[static_cast<size_t>(current_)]);
            End();
            return;
        }
    }
    sway_time_ += seconds;
    if (camera_)
        camera_->IncreaseAz(std::sin(sway_time_) * 0.00001f);
    // 30 degrees a second, one full turn in 12 seconds whatever the frame rate.
    if (XoGroup* model = CurrentModel())
        model->IncreaseAz(seconds * 30.0f * kDegree);
    SetGlow(seconds);
}

void HxPuppetSelection2::SetGlow(float seconds)
{
    for (XoMaterialProperty* material : materials_) {
        if (!material)
            continue;
        // Moves the glow towards its rest value by a share of what is left, a fifth in a frame of
        // 0.02 s. Reading red is enough because the three channels are set equal.
        const float e = material->emissive.r + 10.0f * seconds * (kRestGlow - material->emissive.r);
        material->SetEmissive(DColor(e, e, e));
    }
    // Comes after the fading, so the button under the pointer is set back to the full hover value
    // in each frame and fades once the pointer has left it.
    HxUser* user = GetUser();
    XoEntity* under = user ? user->GetPick() : nullptr;
    const char* name = under ? under->GetName() : nullptr;
    if (!name)
        return;
    for (size_t i = 0; i < std::size(kButtons); ++i)
        if (materials_[i] && std::strcmp(name, kButtons[i]) == 0)
            materials_[i]->SetEmissive(DColor(kHoverGlow, kHoverGlow, kHoverGlow));
}
