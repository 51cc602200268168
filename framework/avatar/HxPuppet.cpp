/*
 * Keeps an avatar's identity, locations, floor and root transform, and passes changes on to the
 * application, the session, the HUD and the front ends. Input events lead to text commands,
 * joystick handling or a floor check; data packets lead to a texture swap on avatars without a
 * user. CheckCollision drives RunCollisionCheck, which finds the floor, asks IsRefusedFloor, fires
 * triggers and sets the height, and it repeats the run when a trigger moved the avatar meanwhile.
 * Whether GetUser() returns a user separates the local avatar, which reports to the session, from
 * a member's copy, which mostly just receives. Generate has to run once a user is set, since it
 * hands that user to the movement and puts the HUD into the user's viewport.
 */
#include "framework/avatar/HxPuppet.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/kernel/XoRenderServices.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/kernel/ZephResources.h"
#include "core/object/DProperty.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/stream/DFileSearch.h"
#include "framework/HxCore.h"
#include "framework/HxMessages.h"
#include "framework/app/HxApplication.h"
#include "framework/avatar/HxAreaRights.h"
#include "framework/multiuser/HxMultiUser.h"
#include "framework/scene/HxScene.h"
#include "framework/scene/TagReader.h"
#include "framework/session/SessionPackets.h"
#include "framework/user/HxUser.h"
#include "framework/world/HxColDet.h"
#include "framework/world/HxTriggers.h"
#include "plugins/utils/hud/XoMessageHud.h"

HXCORE_IMPLEMENT_CLASS_EX(HxPuppet, HxUserOutputHandler, "Skylume Puppet", "Skylume", false, world)

using zephTypes::DTransform;
using zephTypes::Vector3;

float HxPuppet::stereo_focus_dist_ = HxPuppet::kDefaultFocusDist;

namespace {

// 1000 m over 3600 s: 18 km/h becomes 5 m/s.
constexpr float kKmhToMs = 0.2777777777777778f;
// A surface this far above the floor, below the head, leaves no room.
constexpr float kHeadRoom = 0.5f;
// Added to the eye height for the head-room probe, so that it starts a little above the head: with
// an eye height of 1.7 it starts 2.0 above the floor.
constexpr float kProbeAbove = 0.3f;

// Gives an empty text instead of null, so that the result can go straight into a std::string or a
// %s.
const char* NameOf(const XoEntity* entity)
{
    const char* name = entity ? entity->GetOwnName() : nullptr;
    return name ? name : "";
}

// The value of the first property whose name-and-value text begins with
// the prefix (case-sensitively), trimmed of blanks; false when none does.
bool TagValue(const XoEntity* entity, const char* prefix, std::string& value)
{
    // The prefixes used here end in a blank, which belongs to the match: "HxTrigger collide
    // updateText Area " on "HxTrigger collide updateText Area Lobby" leaves "Lobby". When nothing
    // matches, value keeps what it held.
    const size_t n = std::strlen(prefix);
    for (int32_t i = 0; i < entity->GetPropertyCount(); ++i) {
        const zephTypes::DynString text = entity->GetPropertyNo(i)->GetNameValue();
        const char* raw = text.c_str();
        if (raw && std::strncmp(raw, prefix, n) == 0) {
            value = std::string(TrimBlanks(raw + n));
            return true;
        }
    }
    return false;
}

// The running application; none is made for an avatar that asks.
HxApplication* RunningApp() { return zeph_cast<HxApplication>(zeph_FindService(&HxApplication::_CD)); }

HxColDet* SceneCollision(HxScene* scene)
{
    return scene ? zeph_cast<HxColDet>(scene->FindObject(&HxColDet::_CD)) : nullptr;
}

// Whether the texture service would find the file: along its path, or as
// given.
bool TextureFileFound(const char* file)
{
    auto* textures = zeph_cast<XoTextureManager>(zeph_GetService(&XoTextureManager::_CD));
    DProperty* path = textures ? textures->GetPropertyByName("Path") : nullptr;
    // Without a manager or a "Path" property the folder list is empty and the file is looked for
    // only as given.
    const zephTypes::DynString folders = path ? path->ToString() : zephTypes::DynString();
    if (folders.c_str() && *folders.c_str()) {
        DFileSearch search;
        if (search.Start(file, folders.c_str()))
            return true;
    }
    // The error_code overload makes a path that cannot be examined count as not found instead of
    // throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec);
}

// A texture set's name from a member: one file-name part, so that it can
// only name a texture beside the one it replaces.
bool IsPlainSetName(const std::string& name)
{
    // "red" passes; "../red", "sets/red" and "C:red" do not, and neither does "a..b", because two
    // dots are refused anywhere in the name.
    return !name.empty() && name.find_first_of("/\\:") == std::string::npos && name.find("..") == std::string::npos;
}

// Walks the tree depth first, a parent before its children. The two tests are independent, so an
// entity that is both a geometry and a group is collected and also descended into.
void CollectGeometries(XoEntity* entity, std::vector<XoGeometry*>& found)
{
    if (auto* geometry = zeph_cast<XoGeometry>(entity))
        found.push_back(geometry);
    if (auto* group = zeph_cast<XoGroup>(entity))
        for (int32_t i = 0; i < group->GetChildCount(); ++i)
            CollectGeometries(group->GetChildNo(i), found);
}

} // namespace

HxPuppet::HxPuppet() : root_(new XoGroup("Puppet"))
{
    movement_.SetOwner(this);
    // Every avatar is steered with the keys: the on-screen keys show for it.
    SetNavigating(true);
    hud_ = zeph_create<XoMessageHud>(&XoMessageHud::_CD);
    if (hud_) {
        hud_->fontName = "ShadowFont128";
        hud_->charWidth = 0.05f;
        hud_->charHeight = 1.0f / 15.0f;
        // Equal to the character height, so that lines stack without a gap.
        hud_->lineSpacing = 1.0f / 15.0f;
        hud_->fadeTime = 125;
        hud_->startPosition = Vector3(-0.8f, -0.8f, 0.0f);
        hud_->Init();
    }
}

HxPuppet::~HxPuppet()
{
    if (root_)
        root_->RemoveFromWorld(0);
}

// ---- joining a user -------------------------------------------------------------

void HxPuppet::Generate()
{
    HxUser* user = GetUser();
    movement_.SetUser(user);
    if (HxApplication* app = RunningApp()) {
        const HxSettings& variables = app->GetVariables();
        if (const char* mode = variables.GetVariable("WalkMode"))
            SetWalkMode(mode);
        if (const char* text = variables.GetVariable("MaximumWalkSpeed")) {
            // km/h; a text that does not begin with a number counts as 0.
            char* end = nullptr;
            // strtod stops at the first character it cannot use, so "5 km/h" reads as 5, while
            // "fast" leaves end at the start of the text.
            const double kmh = std::strtod(text, &end);
            if (end == text) {
                movement_.SetMaxWalkSpeed(0.0f);
            } else if (!std::isfinite(kmh) || !std::isfinite(static_cast<float>(kmh * kKmhToMs))) {
                const std::string line = std::string("MaximumWalkSpeed \"") + text +
                                         "\" is no finite number: the maximum walking speed stays " +
                                         std::to_string(static_cast<int>(DNormalMovement::kDefaultMaxWalkSpeed * 3.6f +
                                                                         0.5f)) +
                                         " km/h";
                if (warned_speed_ != zephTypes::String(text)) {
                    zeph_Warning(line.c_str());
                    warned_speed_ = text;
                }
                movement_.SetMaxWalkSpeed(DNormalMovement::kDefaultMaxWalkSpeed);
            } else {
                movement_.SetMaxWalkSpeed(static_cast<float>(kmh) * kKmhToMs);
            }
        }
    }
    XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr;
    if (spectator && hud_) {
        // Generate can run more than once for the same user; removing the HUD first keeps it from
        // being in the viewport twice.
        spectator->GetViewport().RemoveDrawable(hud_.get());
        spectator->GetViewport().AddDrawable(hud_.get(), XoProcess::PASS_LAST);
    }
}

// ---- events ---------------------------------------------------------------------

bool HxPuppet::OnInput(int32_t id, const void* data)
{
    if (id == HXMSG_TEXT)
        return data && OnText(static_cast<const char*>(data));
    if (id == HXMSG_USER_STARTED)
        movement_.ObtainJoystick();
    else if (id == HXMSG_USER_STOPS)
        movement_.ReleaseJoystick();
    else if (id == MSG_SCENE_LOADED)
        CheckCollision();
    // The start, stop and scene events are acted on but reported as not taken, and the answer of
    // CheckCollision is not passed on. Only a text can be taken here.
    return false;
}

bool HxPuppet::OnDataPacket(uint32_t sender, int32_t kind, const void* data, int32_t size)
{
    // Only a member's copy of an avatar wears what the member chose.
    if (kind != kTextureSetData || GetUser())
        return false;
    const char* bytes = static_cast<const char*>(data);
    // The terminator must lie within the received size before the bytes are read as a string, or
    // the read could run past the packet. Four bytes "red" plus zero give "red"; the three letters
    // alone, an empty packet or null data are refused.
    const void* end = bytes && size > 0 ? std::memchr(bytes, 0, static_cast<size_t>(size)) : nullptr;
    const std::string name = end ? std::string(bytes) : std::string();
    if (!end || !IsPlainSetName(name)) {
        zeph_Debug("Puppet texture set from member %08X refused: no plain name within %d bytes",
                   static_cast<unsigned>(sender), static_cast<int>(size));
        return false;
    }
    // This avatar has no user, so LoadPuppetTexture does not broadcast the set again and members
    // do not echo it to each other.
    return LoadPuppetTexture(name.c_str());
}

// ---- the root -------------------------------------------------------------------

bool HxPuppet::Show(bool show)
{
    if (!root_)
        return false;
    if (show)
        root_->Show();
    else
        root_->Hide();
    return true;
}

bool HxPuppet::LoadPuppet(const char*) { return false; }

bool HxPuppet::Attach(XoEntity* entity)
{
    if (entity && root_)
        entity->SetParent(root_);
    return true;
}

void HxPuppet::SetWorldTransform(const DTransform& transform)
{
    if (root_)
        root_->GetTransformRef() = transform;
}

void HxPuppet::SetWorldPosition(const Vector3& position)
{
    if (root_)
        root_->MoveTo(position);
}

void HxPuppet::SetCameraTransform(const DTransform& transform)
{
    SetEyeHeight(0.0f);
    SetWorldTransform(transform);
    // Here the root has just taken the transform itself, so the difference is 0. It matters for an
    // override that keeps the root lower: a camera at 1.7 over a root at 0 gives an eye height of
    // 1.7.
    if (root_)
        SetEyeHeight(transform.GetPosition().y - root_->GetPosition().y);
    if (XoCamera* camera = GetCamera())
        camera->SetFocusDist(stereo_focus_dist_);
    if (HxUser* user = GetUser())
        if (XoCamera* camera = user->GetCamera())
            camera->SetFocusDist(stereo_focus_dist_);
}

void HxPuppet::MoveBy(const Vector3& step)
{
    if (root_)
        root_->MoveBy(step);
}

void HxPuppet::SetAz(float az)
{
    if (root_)
        root_->SetAz(az);
}

void HxPuppet::SetEl(float el)
{
    if (root_)
        root_->SetEl(el);
}

const DTransform& HxPuppet::GetWorldTransform() const
{
    // The result is a reference, so the case without a root needs an object that outlives the
    // call: the shared identity transform.
    return root_ ? root_->GetTransform() : DTransform::I;
}

float HxPuppet::GetAz() const { return GetWorldTransform().GetAz(); }

float HxPuppet::GetEl() const { return GetWorldTransform().GetEl(); }

void HxPuppet::AddInfoLine(const char* title, const char* text)
{
    if (hud_)
        hud_->AddLine(title, text);
}

const XoActivityContext* HxPuppet::GetActivityContext(XoEntity*) { return nullptr; }

void HxPuppet::SetWorld(XoGroup* world)
{
    if (root_)
        root_->ChangeParent(world);
}

void HxPuppet::SetWalkSpeed(float speed)
{
    // Set first and read back, so that the movement can replace a speed that is not finite before
    // the limit is applied; std::min on a NaN would hand the NaN through. With a maximum of 2, a
    // speed of 3 ends as 2.
    movement_.SetWalkSpeed(speed);
    movement_.SetWalkSpeed(std::min(movement_.GetWalkSpeed(), movement_.GetMaxWalkSpeed()));
}

void HxPuppet::SetWalkMode(const char* mode)
{
    if (!mode)
        return;
    if (strcasecmp(mode, "TOGGLE") == 0)
        movement_.SetWalkMode(DNormalMovement::kWalkToggle);
    else if (strcasecmp(mode, "WHILERIGHT") == 0)
        movement_.SetWalkMode(DNormalMovement::kWalkWhileRight);
}

// ---- identity -------------------------------------------------------------------

void HxPuppet::SetID(uint32_t id)
{
    id_ = id;
    // Written in decimal, whereas the log prints member ids in hexadecimal: kNoID would read
    // "4294967295".
    if (root_)
        root_->SetProperty("ClientID", std::to_string(id).c_str());
}

void HxPuppet::SetName(const char* name)
{
    if (!name_.IsEmpty() || !name || !*name)
        return;
    // Stored before the notifications, so that a receiver asking this avatar for its name gets the
    // new one.
    name_ = name;
    root_->SetProperty("ClientName", name_.c_str());
    if (HxApplication* app = RunningApp()) {
        // The two messages carry different data, the name text first and then the avatar itself;
        // receivers must read each accordingly.
        app->Notify(HXMSG_USER_ADDED, name_.c_str());
        app->Notify(HXMSG_PUPPETNAME_CHANGED, this);
    }
}

void HxPuppet::SetDisplayName(const char* name)
{
    // A null name counts as an empty one, so it clears the shown name, unlike in SetName.
    const zephTypes::String text(name ? name : "");
    if (text == display_name_)
        return;
    display_name_ = text;
    if (root_)
        root_->SetName((zephTypes::String("[Root] ") + display_name_.c_str()).c_str());
    if (HxApplication* app = RunningApp())
        app->Notify(HXMSG_PUPPETNAME_CHANGED, this);
    // A member's copy has no user and stays silent, so a name that came from the session is not
    // sent back into it.
    if (GetUser())
        SendToGhost((zephTypes::String("NAME ") + display_name_.c_str()).c_str());
}

void HxPuppet::SendToGhost(const char* text)
{
    HxApplication* app = RunningApp();
    HxMultiUser* session = app ? app->GetMultiUser() : nullptr;
    // A missing application, session, log-on or device all end in a null device, and the text is
    // dropped without a message. Callers need not check the session first.
    XoNetworkDevice* device = session && session->IsLoggedOn() ? session->GetDevice() : nullptr;
    if (!device || !text)
        return;
    const hxsession::PacketBytes packet = hxsession::BuildPuppetText(text);
    device->SendToAll(packet.data(), static_cast<int32_t>(packet.size()), NET_PRIORITY_NORMAL);
}

void HxPuppet::Reply(const char* text)
{
    NotifyFrontEnd(text);
}

// ---- locations ------------------------------------------------------------------

void HxPuppet::UpdateLocation(const char* category, const char* value)
{
    // A null result counts as a change, so the first value of a category is announced even when it
    // is empty. A null value is compared as an empty text.
    const char* now = locations_.GetLocationValue(category);
    if (now && std::strcmp(now, value ? value : "") == 0)
        return;
    locations_.SetLocation(category, value);
    // Both parts as stored, cut to their lengths.
    const zephTypes::String kind(category ? category : "");
    const zephTypes::String text(value ? value : "");
    // For the category Area and the value Lobby the session gets "LOCATION Area Lobby", and the
    // front ends get the same line after "PUPPET ".
    const zephTypes::String line = zephTypes::String::Format("LOCATION %s %s", kind.c_str(), text.c_str());
    SendToGhost(line.c_str());
    if (strcasecmp(kind.c_str(), "Area") == 0)
        AddInfoLine("Entering ", text.c_str());
    Reply((zephTypes::String("PUPPET ") + line.c_str()).c_str());
    if (HxUser* user = GetUser()) {
        // The handlers that get this text may let go of the user; the reference keeps it alive
        // until OnInput returns.
        StrongPtr<HxUser> hold(user);
        user->OnInput(HXMSG_TEXT, "PUPPET ONLOCATIONCHANGED");
    }
}

// ---- floors ---------------------------------------------------------------------

bool HxPuppet::IsRefusedFloor(XoEntity* floor)
{
    // No floor at all is refused like an obstruction, which stops the avatar at the edge of the
    // world's floors.
    if (!floor)
        return true;
    if (floor->FindPropertyPrefix("HxIsObstruction"))
        return true;
    // Without an authority, or without a building tag on the floor, the floor is open: rights
    // limit only floors that name their building.
    HxAreaAuthority* rights = hxavatar::FindAreaAuthority(GetUser());
    std::string building, level, area;
    if (!rights || !TagValue(floor, "HxTrigger collide updateText Building ", building))
        return false;
    // The tags count from the top down: an area is looked up only when a level was found. A floor
    // tagged with a building and an area but no level is judged by its building alone.
    const bool has_level = TagValue(floor, "HxTrigger collide updateText Level ", level);
    const bool has_area = has_level && TagValue(floor, "HxTrigger collide updateText Area ", area);
    return hxavatar::IsAreaDenied(rights, building.c_str(), has_level ? level.c_str() : nullptr,
                                  has_area ? area.c_str() : nullptr);
}

// The entry point for floor checks; it guards RunCollisionCheck against nesting. A false can also
// mean that no check took place, for want of a user, a root or a collision object, or that it was
// put off until the running one ends.
bool HxPuppet::CheckCollision()
{
    HxUser* user = GetUser();
    if (!user || !root_ || !SceneCollision(user->GetScene()))
        return false;
    if (collision_running_) {
        collision_pending_ = true;
        return false;
    }
    // Triggers run other code that may drop the last reference to this avatar, while the loop
    // below still uses its members.
    StrongPtr<HxPuppet> hold(this);
    moving_trigger_.clear();
    // The caller gets this first run's answer. Later runs judge places a trigger chose, not the
    // step the caller asked about, so their results are dropped.
    const bool refused = RunCollisionCheck();
    // A trigger moved the avatar meanwhile: the check runs again for the
    // new place, after this one and not inside it. Floors whose triggers
    // send the avatar to each other would do so for ever: the runs are
    // bounded, and the triggers of such a ring are named once.
    std::vector<std::string> ring;
    int32_t runs = 0;
    while (collision_pending_) {
        // Cleared before the run, so that a trigger in that run can ask again. It also leaves no
        // request behind when the limit ends the loop.
        collision_pending_ = false;
        // The name is empty when the move did not come from a floor's collide trigger or the floor
        // has no name; such moves count as runs but add nothing to the ring.
        if (!moving_trigger_.empty() && std::find(ring.begin(), ring.end(), moving_trigger_) == ring.end())
            ring.push_back(moving_trigger_);
        // With a limit of 16 there are at most 17 checks: the first and 16 repeats. The 17th
        // request ends the loop.
        if (++runs > kMaxCollisionReruns) {
            // One known name is enough to stay silent. After a warning for floors A and B,
            // entering the same ring from B logs nothing more.
            const bool known = std::any_of(ring.begin(), ring.end(), [this](const std::string& name) {
                return warned_triggers_.count(name) > 0;
            });
            if (!known && !ring.empty()) {
                warned_triggers_.insert(ring.begin(), ring.end());
                zeph_Warning(("The collide trigger of " + ring.front() +
                              " keeps moving the avatar: its floor check stopped after " +
                              std::to_string(kMaxCollisionReruns) + " runs")
                                 .c_str());
            }
            break;
        }
        RunCollisionCheck();
    }
    return refused;
}

// One pass: find the floor below the eye, fire triggers if it changed, then set the height and
// test the volumes. User, scene and collision object are fetched anew, because a trigger of the
// previous pass may have changed them.
bool HxPuppet::RunCollisionCheck()
{
    HxUser* user = GetUser();
    HxScene* scene = user ? user->GetScene() : nullptr;
    HxColDet* coldet = SceneCollision(scene);
    if (!coldet || !root_)
        return false;
    StrongPtr<HxColDet> hold_coldet(coldet);
    // Set only after the early return, which would otherwise leave it on and put off all later
    // checks for good.
    collision_running_ = true;

    // The avatar may have been moved through its local transform; the world position read next
    // depends on this update.
    root_->UpdateWorldSpace();
    const Vector3 p = root_->GetWorldPosition();
    const Vector3 eye(p.x, p.y + GetEyeHeight(), p.z);
    Vector3 q = eye;
    // CheckDown takes the start point and leaves the point it hit in the same variable, so from
    // here on q.y is the floor's height. The start is kept in eye for the second attempt below.
    StrongPtr<XoEntity> found = coldet->CheckDown(q);
    XoEntity* current = floor_.get();
    // Leaving a floor with this property skips the head-room test and the return to the current
    // floor. An obstruction counts as no floor, so the step is refused unless the avatar walks
    // freely, and then it stands on nothing.
    if (current && current->_GetPropertyByName("SkyHigh")) {
        if (found && found->FindPropertyPrefix("HxIsObstruction"))
            found = nullptr;
    } else {
        if (found) {
            // Something between the floor and the head leaves no room.
            Vector3 above(q.x, q.y + GetEyeHeight() + kProbeAbove, q.z);
            XoEntity* over = coldet->CheckDown(above);
            // After the probe, above is the point that was hit. With the floor at 0, a surface at
            // 1.2 leaves no room and the floor is given up; one at 0.3 is low enough to ignore.
            if (over && over != found.get() && above.y - q.y > kHeadRoom)
                found = nullptr;
        }
        // With no usable floor, the avatar stays on the current one if that still lies below the
        // eye. Then found equals current, so no triggers fire and nothing is refused.
        if (!found && current) {
            Vector3 below = eye;
            if (coldet->CheckDown(below, current)) {
                found = current;
                q = below;
            }
        }
    }

    bool refused = false;
    if (found.get() != current) {
        const zephTypes::String point =
            zephTypes::String::Format("%f    %f    %f", static_cast<double>(q.x), static_cast<double>(q.y),
                                      static_cast<double>(q.z));
        zeph_Debug("---------");
        zeph_Debug("%s", point.c_str());
        zeph_Debug("From %s TO %s -> %s", current ? NameOf(current) : "<nothing>",
                   found ? NameOf(found.get()) : "<nothing>", point.c_str());
        zeph_Debug("---------");

        // Recorded even when free walking lets the avatar in, so IsBlocked may be true while it
        // stands on the floor. On a refusal floor_, the triggers and the height stay untouched.
        blocked_ = IsRefusedFloor(found.get());
        if (blocked_ && !free_walking_) {
            refused = true;
        } else {
            // The triggers below may delete the floor being left, and current is only a raw
            // pointer.
            StrongPtr<XoEntity> old(current);
            HxTriggers* triggers = zeph_cast<HxTriggers>(scene->FindObject(&HxTriggers::_CD));
            if (triggers && GetUser()) {
                StrongPtr<HxTriggers> hold_triggers(triggers);
                if (old)
                    triggers->Uncollide(old);
                if (found) {
                    // Uncollide may already have moved the avatar. Only a request that appears
                    // during Collide is put down to the new floor's trigger.
                    const bool pending = collision_pending_;
                    triggers->Collide(found);
                    if (collision_pending_ && !pending)
                        moving_trigger_ = NameOf(found.get());
                }
            }
            keep_height_ = found && found->FindPropertyPrefix("HxKeepHeight");
            // Set after the triggers, so during them GetCurrentFloor still gives the old floor. It
            // must be set before a repeated run, which would otherwise take this floor for new and
            // fire its triggers again.
            floor_ = found.get();
        }
    }

    // A trigger that moved the avatar has asked for a check at its new
    // place: that check puts it onto its floor, this one must not put it
    // back onto the old floor's height.
    if (!refused && !collision_pending_) {
        if (floor_snapping_ >= 0 && found && (!keep_height_ || floor_snapping_ > 0)) {
            // Measured before the root moves. When the floor rises from 0 to 0.5 in free walking,
            // an eye height of 1.7 becomes 1.2, and the eye stays at 1.7 in the world.
            const float d = q.y - root_->GetPosition().y;
            root_->MoveToY(q.y);
            if (free_walking_)
                SetEyeHeight(GetEyeHeight() - d);
        }
        movement_.SetOnFloor(found != nullptr);
        if (GetUser()) {
            if (XoCamera* camera = GetCamera()) {
                // The root may just have moved, so the camera's world position is brought up to
                // date before the volumes are tested. They are tested at the camera, not at the
                // feet.
                camera->UpdateWorldSpace();
                const Vector3 at = camera->GetWorldPosition();
                coldet->CheckBoxes(at);
                coldet->CheckProxes(at);
            }
        }
    }
    // Cleared last, so that a move made by one of the volumes above is also queued for a repeat
    // instead of starting a check inside this one.
    collision_running_ = false;
    return refused;
}

// ---- textures -------------------------------------------------------------------

bool HxPuppet::LoadPuppetTexture(const char* name)
{
    if (!root_ || !name)
        return false;
    std::vector<XoGeometry*> geometries;
    CollectGeometries(root_.get(), geometries);
    // Each render state is replaced once; geometries that share it share
    // the replacement.
    std::map<XoRenderState*, StrongPtr<XoRenderState>> replaced;
    // The states met stay alive for the call, so that no new state takes
    // the place of one that was let go.
    std::vector<StrongPtr<XoRenderState>> met;
    bool any = false;
    for (XoGeometry* geometry : geometries) {
        // The geometry's own state (-1), then each part's of a geometry of
        // several materials (a skinned body).
        auto* parts = zeph_cast<XoMultiMtlGeometry>(geometry);
        // A geometry that is not of several materials has a count of 0, so the loop runs once, for
        // slot -1.
        const int32_t count = parts ? parts->GetRenderStateCount() : 0;
        for (int32_t slot = -1; slot < count; ++slot) {
            XoRenderState* state = slot < 0 ? geometry->GetRenderState() : parts->GetRenderStateNo(slot);
            if (!state)
                continue;
            const auto put = [&](XoRenderState* replacement) {
                if (slot < 0)
                    geometry->SetRenderState(replacement);
                else
                    parts->SetRenderStateNo(slot, replacement);
            };
            const auto seen = replaced.find(state);
            if (seen != replaced.end()) {
                // An empty entry means the state was examined before and is to stay as it is.
                if (seen->second)
                    put(seen->second.get());
                continue;
            }
            met.emplace_back(state);
            // Entered before the tests, so that each early continue below leaves the state marked
            // as examined and it is not tried again for the next geometry.
            replaced[state] = nullptr;
            auto* textures = zeph_cast<XoTextureProperty>(state->FindRenderProperty(&XoTextureProperty::_CD));
            TexStage_t* base = textures ? textures->GetMap(0) : nullptr;
            XoTexture* old = base ? base->GetTexture() : nullptr;
            const char* file = old ? old->GetFilename() : nullptr;
            // The set name ends at the first minus: with the name "red", "blue-shirt-2.png"
            // becomes "red-shirt-2.png". A file without a minus belongs to no set and keeps its
            // texture.
            const char* minus = file ? std::strchr(file, '-') : nullptr;
            if (!minus)
                continue;
            const std::string wanted = std::string(name) + minus;
            if (!TextureFileFound(wanted.c_str()))
                continue;
            XoTexture* texture = zeph_LoadTexture(wanted.c_str());
            if (!texture)
                continue;
            // The clone shares every property but a texture property of its own.
            StrongPtr<XoRenderState> clone = state->Clone();
            // The cloned state still shares the texture property with the old one. Setting the map
            // on the shared property would change whatever else uses it, so the property is cloned
            // as well.
            StrongPtr<XoTextureProperty> own = zeph_cast<XoTextureProperty>(textures->Clone());
            own->SetMap(0, texture);
            clone->SetRenderProperty(own.get());
            replaced[state] = clone;
            put(clone.get());
            any = true;
        }
    }
    // The size counts the terminating zero, which OnDataPacket needs to accept the name: "red" is
    // sent as 4 bytes. Nothing is sent when no texture was replaced.
    if (any && GetUser())
        HxBroadcastData(kTextureSetData, name, static_cast<int32_t>(std::strlen(name) + 1));
    return any;
}
