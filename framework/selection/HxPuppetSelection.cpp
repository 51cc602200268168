/*
 * Lets the user pick one of several models from a gliding row and loads the chosen file into the
 * user's puppet. Generate builds the row, the text menu, the lights and the camera under one menu
 * group, which joins the scene once at least two models have loaded. Clicks then merely set
 * targets: OnInput calls SetPuppet, which plans the motion profiles, and OnFrame advances their
 * clocks and moves the groups. files_, models_, profiles_ and times_ share one index. Accepting
 * and giving up both leave through End, which takes effect once.
 */
#include "framework/selection/HxPuppetSelection.h"

#include <cmath>
#include <cstring>

#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/kernel/ZephResources.h"
#include "core/render/Xo3DText.h"
#include "core/render/XoLight.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoMotionController.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/scene/HxScene.h"
#include "framework/selection/SelectionSupport.h"
#include "framework/user/HxUser.h"

using zephTypes::DColor;
using zephTypes::Vector3;

namespace {

constexpr float kHalfPi = 1.5707963267948966f;
constexpr uint32_t kPassOn = 0x80;
constexpr float kModelAcceleration = 40.0f;
constexpr float kRowAcceleration = 20.0f;

// The lights are gathered into a list instead of being detached on the spot, because the walk goes
// by child index and a removal would change the children under the loop.
void CollectLights(XoEntity* entity, std::vector<XoLight*>& out)
{
    if (auto* light = zeph_cast<XoLight>(entity))
        out.push_back(light);
    if (auto* group = zeph_cast<XoGroup>(entity))
        for (int32_t i = 0; i < group->GetChildCount(); ++i)
            CollectLights(group->GetChildNo(i), out);
}

XoLight* MakeLight(const char* name, XoGroup* parent, lighttype_t type)
{
    auto* light = new XoLight(name, parent);
    light->SetType(type);
    light->SetHint(kPassOn);
    return light;
}

// A turning controller on the entity.
void Turn(XoEntity* entity, float speed)
{
    // The controller goes on turning the entity about the vertical axis until the entity is given
    // another controller or none, as StopTurning does.
    StrongPtr<XoMotionController> turn = new XoMotionController;
    entity->SetController(turn);
    turn->SetAngVel(Vector3(0.0f, speed, 0.0f));
    turn->Enable();
}

} // namespace

// The menu group exists from the start, so End can detach it even when LoadPuppets gives up before
// building anything.
HxPuppetSelection::HxPuppetSelection() : menu_(new XoGroup("PuppetsSelection")) {}

HxPuppetSelection::~HxPuppetSelection()
{
    // The screen may be destroyed without End having run; its group must not stay behind in the
    // world.
    if (menu_)
        menu_->SetParent(nullptr);
}

void HxPuppetSelection::Generate()
{
    if (generated_)
        return;
    // Set before the call, since LoadPuppets may end the screen and a second Generate must not
    // build it again.
    generated_ = true;
    LoadPuppets();
}

void HxPuppetSelection::End()
{
    if (ended_)
        return;
    // The flag goes up first, so a further call returns at once. Removing the handler comes last,
    // and no member is used here after it.
    ended_ = true;
    Deactivate();
    menu_->SetParent(nullptr);
    // The caller (the user's walk, or whoever added the screen) holds it.
    if (HxUser* user = GetUser())
        user->RemoveInputHandler(this);
}

bool HxPuppetSelection::LoadPuppets()
{
    zeph_Debug("PupSel");
    HxUser* user = GetUser();
    HxPuppet* avatar = user ? user->GetPuppet() : nullptr;
    const std::string models = hxselection::Variable("PuppetModels");
    if (!avatar || models.empty() || !avatar->IsActive()) {
        End();
        return false;
    }
    // The row hangs under the menu group, so the plain pointer stays good as long as the menu
    // keeps its child.
    row_group_ = new XoGroup("Puppets", menu_);
    MakeMenu();
    for (const std::string& file : hxselection::SplitModels(models.c_str())) {
        StrongPtr<XoGroup> group = new XoGroup;
        // A file that fails to load takes no index and no place in the row. Of three files with a
        // bad second one, the third gets number 2, index 1 and x 4.
        if (!zeph_LoadScene(group, file.c_str(), 1.0f, true))
            continue;
        files_.push_back(file);
        const int32_t number = static_cast<int32_t>(files_.size());
        group->SetName(std::to_string(number).c_str());
        std::vector<XoLight*> lights;
        // The models' own lights are removed, which leaves the lighting of the screen to the
        // lights made below.
        CollectLights(group, lights);
        for (XoLight* light : lights)
            light->SetParent(nullptr);
        // Of a model's direct children the first stays visible; the loop starts at 1 for that
        // reason.
        for (int32_t i = 1; i < group->GetChildCount(); ++i)
            group->GetChildNo(i)->Hide();
        // The models stand 2 apart at x 2, 4, 6 and so on, which is the spacing SetPuppet counts
        // on. OnFrame starts from the same height 2.5 and depth 5.
        group->MoveTo(2.0f * static_cast<float>(number), 2.5f, 5.0f);
        group->SetAz(kHalfPi);
        group->SetParent(row_group_);
        group->ClearHint(kPassOn);
        models_.push_back(group);
    }
    // With one model there is nothing to choose, so it goes straight to the avatar; with none the
    // avatar is left as it is.
    if (files_.size() < 2) {
        if (files_.size() == 1)
            hxselection::LoadPuppet(avatar, files_.front());
        End();
        return false;
    }

    menu_->MoveBy(0.0f, 0.5f, 3.5f);
    auto* lights = new XoGroup("PuppetsSelection Lights", menu_);
    Turn(lights, -1.0f);
    XoLight* fill = MakeLight("DefaultFillLight", lights, LIGHT_DIRECTIONAL);
    fill->SetDirection(Vector3(0.9f, -1.5f, 1.0f));
    XoLight* key = MakeLight("DefaultKeyLight", lights, LIGHT_DIRECTIONAL);
    key->SetDirection(Vector3(-0.9f, 1.5f, -1.0f));
    key->SetColor(DColor(0.94f, 0.94f, 0.94f));
    key->SetSpecularColor(DColor(0.0f, 0.0f, 0.0f));
    XoLight* ambient = MakeLight("DefaultAmbientLight", lights, LIGHT_AMBIENT);
    ambient->SetColor(DColor(0.2f, 0.2f, 0.2f));
    ambient->SetSpecularColor(DColor(0.0f, 0.0f, 0.0f));
    const struct {
        Vector3 at;
        DColor colour;
    } coloured[] = {
        {Vector3(1.0f, 2.0f, 4.0f), DColor(1.0f, 0.0f, 0.0f)}, {Vector3(-1.0f, 2.0f, 4.0f), DColor(0.0f, 0.0f, 1.0f)}};
    for (const auto& c : coloured) {
        XoLight* light = MakeLight("DefaultRedLight", lights, LIGHT_POINT);
        light->MoveTo(c.at);
        light->SetColor(c.colour);
        light->SetRangeInvSquare(3.0f);
    }
    for (int32_t i = 0; i < lights->GetChildCount(); ++i)
        if (auto* light = zeph_cast<XoLight>(lights->GetChildNo(i)))
            light->IncludeObject(menu_);

    if (HxScene* scene = GetScene())
        menu_->SetParent(scene->GetWorld());
    // The camera stays where the menu started.
    camera_ = new XoCamera("PuppetSel Cam", menu_);
    camera_->MoveTo(0.0f, 1.3f, -3.5f);
    // The order matters: the menu has its parent and place by now, its world space is updated
    // first, then that of the camera below it, and the lock comes last. The camera's z of -3.5
    // cancels the menu's move by 3.5.
    menu_->UpdateWorldSpace();
    camera_->UpdateWorldSpace();
    camera_->LockTransform();

    // Both lists must have their full size before SetPuppet, which walks the profiles and reads
    // the clock at the same index.
    profiles_.assign(files_.size(), MotionProfile(0.0f));
    times_.assign(files_.size(), 0.0f);
    // The middle model is chosen first, index 2 of 5. current_ is still -1, so SetPuppet does not
    // take it for a repeated choice.
    SetPuppet(GetModelCount() / 2);
    row_group_->MoveToX(row_.Position(0.0f));
    Activate();
    return true;
}

void HxPuppetSelection::MakeMenu()
{
    // The strings double as entity names, and OnInput compares the picked name with them; a
    // changed label needs the same change there.
    const struct {
        const char* text;
        float size;
        float left, up;
        bool background;
        DColor colour;
    } texts[] = {
        {"Please choose your appearance to others", 0.1f, 0.0f, 1.8f, false, {}},
        {"Accept this?", 0.08f, 0.0f, 0.27f, false, {}},
        {"[ YES ]", 0.09f, 0.35f, 0.14f, true, DColor(0.0f, 0.6f, 0.0f)},
        {"[ NO ]", 0.09f, -0.4f, 0.14f, true, DColor(0.6f, 0.0f, 0.0f)},
        {"Next >", 0.07f, -1.5f, 0.18f, true, DColor(0.0f, 0.0f, 0.6f)},
        {"< Prev", 0.07f, 1.5f, 0.18f, true, DColor(0.0f, 0.0f, 0.6f)},
    };
    const Vector3 base(0.0f, 0.7f, 0.0f);
    for (const auto& t : texts) {
        auto* text = new Xo3DText(t.text, menu_);
        text->Load(kFont, true);
        // Loading the font names the text after it; clicks go by the text.
        text->SetName(t.text);
        text->UseLocalSpace();
        text->SetDoubleSided(true);
        text->HorAlignCenter();
        text->VerAlignTop();
        text->SetFontSize(t.size);
        text->SetText(t.text);
        // The sideways offset is negated: "[ YES ]" with 0.35 and 0.14 lands at x -0.35 and y
        // 0.84.
        text->BasePointMoveTo(base + Vector3(-t.left, t.up, 0.0f));
        // Both sides on the text itself too, so that picks find it from
        // the camera's side.
        StrongPtr<XoRenderFlagsProperty> two_sided = new XoRenderFlagsProperty;
        two_sided->SetFlags(0x1);
        text->CreateRenderState()->Push(two_sided.get());
        if (t.background)
            text->SetBackgroundProperties(t.colour, 0.2f, 0.02f, true);
        else
            text->DisableBackground();
        texts_.push_back(text);
    }
}

// Puts the model back to the quarter turn it was loaded with, so that it does not stay at whatever
// angle it had reached.
void HxPuppetSelection::StopTurning()
{
    if (turning_ < 0)
        return;
    XoGroup* model = models_[static_cast<size_t>(turning_)];
    model->SetController(nullptr);
    model->SetAz(kHalfPi);
    turning_ = -1;
}

void HxPuppetSelection::SetPuppet(int32_t n)
{
    const int32_t count = GetModelCount();
    if (count <= 0)
        return;
    // The remainder of a negative number is negative in C++, so the count is added before the
    // second remainder. With 4 models, -1 becomes 3 and 4 becomes 0.
    n = (n % count + count) % count;
    // Choosing the current model again changes nothing, so a click on the turning body does not
    // interrupt it.
    if (n == current_)
        return;
    StopTurning();
    current_ = n;
    // The chosen model heads for an offset of -1 and the others return to 0. The row's target
    // brings the choice to x 0: index 2 stands at 6 and the row goes to -6.
    for (size_t i = 0; i < profiles_.size(); ++i)
        profiles_[i].Plan(times_[i], static_cast<int32_t>(i) == n ? -1.0f : 0.0f, kModelAcceleration);
    row_.Plan(row_time_, -2.0f * static_cast<float>(n + 1), kRowAcceleration);
}

void HxPuppetSelection::OnFrame(float seconds)
{
    if (!IsActive())
        return;
    hxselection::ApplicationFrame frame;
    // The texts' quads are laid out in the first frame that draws them.
    if (!texts_measured_) {
        texts_measured_ = true;
        for (XoEntity* text : texts_)
            text->UpdateBoundingVolume(XoEntity::KIND_VISUAL);
    }
    row_time_ += seconds;
    row_group_->MoveToX(row_.Position(row_time_));
    for (size_t i = 0; i < models_.size(); ++i) {
        times_[i] += seconds;
        // The profile gives an offset from depth 5, and the height follows it slightly. At -4.5
        // the model stands at z 0.5 and y 2.005.
        const float p = profiles_[i].Position(times_[i]);
        models_[i]->MoveToZ(5.0f + p);
        models_[i]->MoveToY(2.5f + 0.11f * p);
    }
    // The groups' volumes follow what moved in them, so that picks reach
    // the bodies and the texts where they are now.
    row_group_->UpdateBoundingVolume(XoEntity::KIND_VISUAL);
    menu_->UpdateBoundingVolume(XoEntity::KIND_VISUAL);
    // Once the row is within 1.3 of its target, the chosen model comes the rest of the way and
    // starts to turn. Setting turning_ keeps this from being planned again in later frames, until
    // SetPuppet clears it.
    if (turning_ < 0 && current_ >= 0 && std::fabs(row_.Position(row_time_) - row_.GetTarget()) < 1.3f) {
        const size_t chosen = static_cast<size_t>(current_);
        profiles_[chosen].Plan(times_[chosen], -4.5f, kModelAcceleration);
        turning_ = current_;
        Turn(models_[chosen], 1.0f);
    }
}

// A pick may hit a part deep inside a model, so the search climbs the parents until it meets a
// model or runs out of them.
int32_t HxPuppetSelection::ModelOf(XoEntity* entity) const
{
    for (XoEntity* e = entity; e; e = e->GetParent())
        for (size_t i = 0; i < models_.size(); ++i)
            if (e == models_[i])
                return static_cast<int32_t>(i);
    return -1;
}

void HxPuppetSelection::Accept()
{
    HxUser* user = GetUser();
    // The menu leaves the world before the model is loaded into the avatar. End comes last because
    // it also removes this handler.
    menu_->SetParent(nullptr);
    if (user && current_ >= 0)
        hxselection::LoadPuppet(user->GetPuppet(), files_[static_cast<size_t>(current_)]);
    End();
}

bool HxPuppetSelection::OnInput(int32_t id, const void* data)
{
    if (!IsActive() || (id != HXEV_BUTTONDOWN && id != HXEV_DBLCLICK) || HxEventCode(data) != 1)
        return false;
    HxUser* user = GetUser();
    if (!user || hxselection::IsPuppetLoaded(user->GetPuppet()))
        return false;
    hxselection::ApplicationFrame frame;
    XoEntity* picked = user->GetPick();
    if (!picked) {
        zeph_Error("Select your appearance first");
        return false;
    }
    const int32_t model = ModelOf(picked);
    // A double click accepts just the body that already turns; on another body it falls through
    // and chooses that one like a single click.
    if (id == HXEV_DBLCLICK && model >= 0 && model == turning_) {
        Accept();
        return true;
    }
    // An entity without a name gives an empty string, so the comparisons below need no null check.
    const char* name = picked->GetName() ? picked->GetName() : "";
    if (std::strcmp(name, "[ YES ]") == 0) {
        Accept();
        return true;
    }
    // Refusing a body means moving on to the next one. Running past either end is left to
    // SetPuppet, which wraps.
    if (std::strcmp(name, "Next >") == 0 || std::strcmp(name, "[ NO ]") == 0)
        SetPuppet(current_ + 1);
    else if (std::strcmp(name, "< Prev") == 0)
        SetPuppet(current_ - 1);
    else if (model >= 0)
        SetPuppet(model);
    return false;
}
