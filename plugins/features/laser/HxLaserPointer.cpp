/*
 * Keeps one record for each avatar whose laser is on and shows it as a beam hanging in the scene
 * and a glow added to the viewport's drawables. Commands, mouse holds and packets from other users
 * change these records, and the changes that leave a laser on go through UpdateVisuals, which
 * OnFrame also runs for every record so that beams follow their avatars. Generate must have built
 * the shared group and render states before anything can be drawn; until then UpdateVisuals
 * returns early. Only the own laser's state is broadcast, while records of other avatars are made
 * and dropped by OnDataPacket. Records hold plain avatar pointers, which stay valid because the
 * handler subscribes to each avatar and drops its record in OnDelete.
 */
#include "plugins/features/laser/HxLaserPointer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "core/kernel/Zeph.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/kernel/ZephResources.h"
#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoTexture.h"
#include "core/render/XoVertexData.h"
#include "core/scene/DTreePicker.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoProcess.h"
#include "core/types/Line3.h"
#include "framework/HxMessages.h"
#include "framework/app/HxApplication.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/multiuser/HxMultiUser.h"
#include "framework/onscreen/Hx2DInterFace.h"
#include "framework/scene/HxScene.h"
#include "framework/user/HxUser.h"
#include "plugins/utils/hud/Xo2DFace.h"

using zephTypes::DColorA;
using zephTypes::Vector3;

HXFEATURES_IMPLEMENT_CLASS(HxLaserPointer, HxUserInputHandler, "Skylume LaserPointer", "HxFeatures", CR_Kest)

namespace hxfeatures {

// Writes each float's bit pattern low byte first by shifting, so the packet is the same whatever
// the host's byte order. An x of 1.0 has the word 0x3F800000 and fills bytes 4 to 7 with 00 00 80
// 3F. Bytes 1 to 3 keep the zeros they were initialised with.
std::array<uint8_t, kLaserStateSize> EncodeLaserState(bool target_set, const Vector3& target)
{
    std::array<uint8_t, kLaserStateSize> bytes{};
    bytes[0] = target_set ? 1 : 0;
    const float values[3] = {target.x, target.y, target.z};
    for (int i = 0; i < 3; ++i) {
        // This pattern is a NaN when read as a float, so DecodeLaserState finds an unset point by
        // its coordinates as well as by the flag byte.
        uint32_t word = 0xFFFFFFFFu;
        if (target_set)
            std::memcpy(&word, &values[i], sizeof word);
        for (int b = 0; b < 4; ++b)
            bytes[static_cast<size_t>(4 + 4 * i + b)] = static_cast<uint8_t>(word >> (8 * b));
    }
    return bytes;
}

// The result tells only whether the data had the right form; whether there is a usable point is in
// state.target_set. The point is stored even when it is unset and may then hold NaNs, so callers
// must check target_set before using it. On a false return, state is left untouched.
bool DecodeLaserState(const void* data, int32_t size, LaserState& state)
{
    if (size != kLaserStateSize || !data)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    float values[3];
    for (int i = 0; i < 3; ++i) {
        uint32_t word = 0;
        for (int b = 0; b < 4; ++b)
            word |= static_cast<uint32_t>(bytes[4 + 4 * i + b]) << (8 * b);
        std::memcpy(&values[i], &word, sizeof word);
    }
    state.target = Vector3(values[0], values[1], values[2]);
    // A point that is not a number (the unset words among them) is no
    // target.
    state.target_set = bytes[0] == 1 && std::isfinite(values[0]) && std::isfinite(values[1]) &&
                       std::isfinite(values[2]);
    return true;
}

} // namespace hxfeatures

namespace {

constexpr const char* kGlowTexture = "res://HxFeatures.plug/102";
constexpr const char* kSpotTexture = "res://HxFeatures.plug/103";
constexpr uint32_t kOverlayPass = XoProcess::PASS_LAST;
constexpr uint32_t kGroupHints = 0x80 | XoEntity::HINT_NO_PROPAGATE | XoEntity::HINT_NO_PICK;
constexpr intptr_t kLeftButton = 1;
constexpr float kHoldToPlace = 0.5f;
// One sixteenth of a second, matched to the sixteen sheet frames per second in OnFrame: at this
// moment the frame index comes out as exactly 0. A smaller value would give an index of -1.
constexpr float kSpotFrom = 0.0625f;
constexpr float kNoCameraFar = 100.0f;
// World-space distance allowed between the first thing seen from the eye and the beam's end before
// the glow counts as hidden.
constexpr float kCoveredBeyond = 0.1f;

const DColorA kRedTranslucent(1.0f, 0.0f, 0.0f, 0.25f);
const DColorA kRed(1.0f, 0.0f, 0.0f, 1.0f);
const DColorA kBlackTranslucent(0.0f, 0.0f, 0.0f, 0.25f);
const DColorA kBlack(0.0f, 0.0f, 0.0f, 1.0f);
const DColorA kBeamColour(1.0f, 0.2f, 0.2f, 0.5f);

// NaN makes an unplaced target recognisable, but target_set is what the code goes by: the point is
// not used for drawing or sending while that flag is false.
Vector3 Unset()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return Vector3(nan, nan, nan);
}

StrongPtr<XoGroup> MakeGroup(const char* name)
{
    StrongPtr<XoGroup> group = new XoGroup(name);
    group->SetHint(kGroupHints);
    group->ClearHint(XoEntity::HINT_BOUNDING_VOLUME);
    return group;
}

// The picture read at once: a texture stage takes the texture's alpha only
// when the texture has it when the stage is made.
bool ReadNow(XoTexture* texture)
{
    // The lock serves only to force the read, so it is given back at once. If it fails, the
    // callers leave the texture out and go on without a picture.
    if (!texture->Lock())
        return false;
    texture->Unlock();
    return true;
}

// One-and-one-minus-source-alpha blending (the pictures are premultiplied).
StrongPtr<XoAlphaProperty> Blending()
{
    StrongPtr<XoAlphaProperty> alpha = new XoAlphaProperty;
    alpha->SetFactors(AF_ONE, AF_ONE_MINUS_SRC_ALPHA);
    return alpha;
}

// The charging indicator: a blended face showing the spot sheet.
class SpotFace : public Xo2DFace {
public:
    SpotFace()
    {
        flags_property_->ClearFlag(RF_NOT_BLENDED);
        alpha_property_->SetFactors(AF_ONE, AF_ONE_MINUS_SRC_ALPHA);
        StrongPtr<XoTexture> sheet = zeph_LoadTexture(kSpotTexture);
        if (sheet && ReadNow(sheet.get())) {
            StrongPtr<XoTextureProperty> maps = new XoTextureProperty;
            maps->SetMap(static_cast<texmap_t>(0), sheet.get());
            GetRenderState()->SetRenderProperty(maps.get());
        }
        // Four by two gives eight cells; OnFrame uses indices 0 to 6.
        SetAtlas(4, 2);
        SetAutoSize(32, 32);
    }
};

} // namespace

HxLaserPointer::HxLaserPointer() = default;

HxLaserPointer::~HxLaserPointer() { ReleaseAll(); }

// Undoes Generate and can be called in any state, since each step checks that its object exists.
// The lasers go first, because releasing them takes their glows off the viewport and their groups
// out of lasers_group_. Nothing is broadcast here.
void HxLaserPointer::ReleaseAll()
{
    // Each pass removes one record, as Remove finds at least the one whose avatar it was given, so
    // the loop ends.
    while (!lasers_.empty())
        Remove(lasers_.back()->avatar);
    if (button_)
        button_->SetUser(nullptr);
    button_ = nullptr;
    if (spot_) {
        if (XoBasicSpectator* spectator = GetUser() ? GetUser()->GetSpectator() : nullptr)
            spectator->GetViewport().RemoveDrawable(spot_.get());
        spot_ = nullptr;
    }
    if (lasers_group_)
        lasers_group_->SetParent(nullptr);
    lasers_group_ = nullptr;
    glow_state_ = nullptr;
    beam_state_ = nullptr;
}

// Starts by releasing everything, so a repeated call leaves no second button, spot or group
// behind. The records go too: the own laser is off afterwards, and another user's laser comes back
// when its next state packet arrives.
void HxLaserPointer::Generate()
{
    ReleaseAll();
    HxUser* user = GetUser();
    lasers_group_ = MakeGroup("$$HxLasers");
    if (HxScene* scene = GetScene())
        scene->AttachTree(lasers_group_.get());

    glow_state_ = new XoRenderState;
    if (StrongPtr<XoTexture> glow = zeph_LoadTexture(kGlowTexture); glow && ReadNow(glow.get())) {
        StrongPtr<XoTextureProperty> maps = new XoTextureProperty;
        maps->SetMap(static_cast<texmap_t>(0), glow.get());
        glow_state_->Push(maps.get());
    }
    StrongPtr<XoRenderFlagsProperty> glow_flags = new XoRenderFlagsProperty;
    glow_flags->SetFlag(RF_VIEWPORT_2D);
    // Without a depth test the glow would shine through walls, so UpdateVisuals picks from the eye
    // to decide whether the beam's end is covered.
    glow_flags->SetFlag(RF_NO_DEPTH_TEST);
    glow_state_->Push(glow_flags.get());
    glow_state_->Push(Blending().get());

    beam_state_ = new XoRenderState;
    beam_state_->Push(Blending().get());
    StrongPtr<XoRenderFlagsProperty> beam_flags = new XoRenderFlagsProperty;
    // The beam is translucent; writing depth would make it cut out things drawn behind it later.
    beam_flags->SetFlag(RF_NO_DEPTH_WRITE);
    beam_state_->Push(beam_flags.get());

    button_ = new Hx2DInterFace;
    button_->LoadTexture(kGlowTexture, 1, 1, -1, -1, -1);
    button_->SetAutoSize(32, 32);
    button_->SetAutoPos(16, 16, Xo2DFace::REL_RIGHT, Xo2DFace::REL_BOTTOM);
    SetButton(Find(user ? user->GetPuppet() : nullptr) != nullptr);
    button_->SetUser(user);
    button_->StartAutoStateCheck();

    spot_ = new SpotFace;
    spot_->Hide();
    if (XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr)
        spectator->GetViewport().AddDrawable(spot_.get(), kOverlayPass);
}

// The click message is the command for the next click, so it names the opposite of the present
// state. OnInput compares against the same two strings, so both places must change together. Does
// nothing before Generate has made the button.
void HxLaserPointer::SetButton(bool on)
{
    if (!button_)
        return;
    button_->SetClickMessage(on ? "LASER OFF" : "LASER ON");
    button_->toolTipText = on ? "Laser off" : "Laser on";
    if (on)
        button_->SetColors(kBlackTranslucent, kBlack, kBlack, kBlackTranslucent);
    else
        button_->SetColors(kRedTranslucent, kRed, kRed, kRedTranslucent);
}

// ---- records ----------------------------------------------------------------------

HxLaserPointer::Laser* HxLaserPointer::Find(const HxPuppet* avatar)
{
    // Callers pass the user's puppet straight in, and a user without one simply has no laser.
    if (!avatar)
        return nullptr;
    for (auto& laser : lasers_)
        if (laser->avatar == avatar)
            return laser.get();
    return nullptr;
}

const HxLaserPointer::Laser* HxLaserPointer::FindLaser(const HxPuppet* avatar) const
{
    // Find changes nothing; it lacks const only because it hands out a record that can be written
    // to.
    return const_cast<HxLaserPointer*>(this)->Find(avatar);
}

// The only place that adds records, which keeps them to one per avatar. The avatar must not be
// null. Records are allocated one by one, so the returned reference survives growth of the vector
// and ends only when the record is removed. The visuals are not made here but in UpdateVisuals.
HxLaserPointer::Laser& HxLaserPointer::Ensure(HxPuppet* avatar)
{
    if (Laser* found = Find(avatar))
        return *found;
    auto laser = std::make_unique<Laser>();
    laser->avatar = avatar;
    laser->target = Unset();
    avatar->AddSubscriber(this);
    lasers_.push_back(std::move(laser));
    return *lasers_.back();
}

// An avatar without a record, or null, is ignored. The record leaves the list before the
// subscription and visuals are released, so Find no longer returns it while that happens.
void HxLaserPointer::Remove(const HxPuppet* avatar)
{
    const auto it = std::find_if(lasers_.begin(), lasers_.end(), [&](const auto& l) { return l->avatar == avatar; });
    if (it == lasers_.end())
        return;
    std::unique_ptr<Laser> laser = std::move(*it);
    lasers_.erase(it);
    if (laser->avatar)
        laser->avatar->RemoveSubscriber(this);
    ReleaseVisuals(*laser);
}

// The glow belongs to the viewport and not to the group, so detaching the group alone would leave
// it on screen. With group null again, UpdateVisuals would build the visuals anew if the record
// were still in use.
void HxLaserPointer::ReleaseVisuals(Laser& laser)
{
    if (laser.glow)
        if (XoBasicSpectator* spectator = GetUser() ? GetUser()->GetSpectator() : nullptr)
            spectator->GetViewport().RemoveDrawable(laser.glow.get());
    if (laser.group)
        laser.group->SetParent(nullptr);
    laser.group = nullptr;
    laser.glow = nullptr;
    laser.beam = nullptr;
}

void HxLaserPointer::OnDelete(XoAggregated* object)
{
    for (auto& laser : lasers_)
        if (static_cast<XoAggregated*>(laser->avatar) == object) {
            // The avatar goes: forget it before releasing the record.
            laser->avatar->RemoveSubscriber(this);
            laser->avatar = nullptr;
            // Moving the record out leaves a null entry in the vector, and the search for nullptr
            // on the next line finds just that slot. Erasing invalidates the loop's iterators, so
            // the break below is essential.
            std::unique_ptr<Laser> gone = std::move(laser);
            lasers_.erase(std::find(lasers_.begin(), lasers_.end(), nullptr));
            ReleaseVisuals(*gone);
            break;
        }
    HxUserInputHandler::OnDelete(object);
}

// ---- commands and events ----------------------------------------------------------

void HxLaserPointer::SwitchOn()
{
    HxUser* user = GetUser();
    HxPuppet* own = user ? user->GetPuppet() : nullptr;
    // With the laser already on, a second command sends nothing and keeps the target that was
    // placed.
    if (!own || Find(own))
        return;
    // The record must exist before BroadcastOwn, which sends nothing without one. A fresh record
    // has no target, so the first packet carries flag 0.
    UpdateVisuals(Ensure(own));
    BroadcastOwn();
    SetButton(true);
}

void HxLaserPointer::SwitchOff()
{
    HxUser* user = GetUser();
    Remove(user ? user->GetPuppet() : nullptr);
    // Sent even if no laser was on; receivers lose nothing, since Remove ignores an avatar without
    // a record. The empty payload matches the size that OnDataPacket expects for this kind.
    HxBroadcastData(hxfeatures::kLaserGoneKind, nullptr, 0);
    SetButton(false);
}

// Sends nothing while the own laser is off, so the session events in OnInput can call it without
// checking.
void HxLaserPointer::BroadcastOwn()
{
    HxUser* user = GetUser();
    const Laser* own = Find(user ? user->GetPuppet() : nullptr);
    if (!own)
        return;
    const auto bytes = hxfeatures::EncodeLaserState(own->target_set, own->target);
    HxBroadcastData(hxfeatures::kLaserStateKind, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Returns true only for the two text commands. Mouse and session events are watched but reported
// as not handled.
bool HxLaserPointer::OnInput(int32_t id, const void* data)
{
    HxUser* user = GetUser();
    if (!user)
        return false;
    if (id == HXMSG_TEXT && data) {
        const std::string_view text(static_cast<const char*>(data));
        if (text == "LASER ON") {
            SwitchOn();
            return true;
        }
        if (text == "LASER OFF") {
            SwitchOff();
            return true;
        }
        return false;
    }
    if (id == HXEV_BUTTONDOWN && HxEventCode(data) == kLeftButton) {
        const HxUserInput& input = user->GetInput();
        // The pick only decides whether the press landed on something. Zero starts the hold timer,
        // which OnFrame advances, while a negative value means no hold is running. The target
        // itself is picked again when the hold completes, so the mouse may move in between.
        if (user->GetPick(input.GetMouseX(), input.GetMouseY()))
            hold_time_ = 0.0f;
        return false;
    }
    if (id == HXEV_BUTTONUP && HxEventCode(data) == kLeftButton) {
        // The hold ends with the press, so that a later press on nothing
        // does not go on charging it.
        hold_time_ = -1.0f;
        if (spot_)
            spot_->Hide();
        return false;
    }
    // The state is otherwise sent only when it changes, so repeating it here reaches viewers who
    // did not get the earlier packet.
    if (id == HXMSG_LOGGED_ON || id == HXMSG_NEW_PUPPET) {
        BroadcastOwn();
        return false;
    }
    if (id == HXMSG_EXIT_PUPPET && data)
        Remove(static_cast<const HxPuppet*>(data));
    return false;
}

// Returning true means the packet was one of the two laser kinds, even if it was then ignored for
// its size or sender. False leaves other kinds, or packets arriving while there is no user, to
// others.
bool HxLaserPointer::OnDataPacket(uint32_t sender, int32_t code, const void* data, int32_t size)
{
    if (!GetUser() || (code != hxfeatures::kLaserStateKind && code != hxfeatures::kLaserGoneKind))
        return false;
    const int32_t expected = code == hxfeatures::kLaserStateKind ? hxfeatures::kLaserStateSize : 0;
    if (size != expected) {
        zeph_Debug("HxLaserPointer: laser data of %d bytes from %u ignored (%d expected)", size, sender, expected);
        return true;
    }
    auto* app = zeph_cast<HxApplication>(zeph_FindService(&HxApplication::_CD));
    HxPuppet* avatar = app ? app->GetMultiUser()->FindClientByID(sender) : nullptr;
    if (!avatar) {
        zeph_Debug("HxLaserPointer: laser data from %u, who has no avatar here, ignored", sender);
        return true;
    }
    if (code == hxfeatures::kLaserGoneKind) {
        Remove(avatar);
        return true;
    }
    hxfeatures::LaserState state;
    // The result can go unread: the size was checked above, and if decoding still refused, state
    // would keep its defaults, which mean no target.
    hxfeatures::DecodeLaserState(data, size, state);
    Laser& laser = Ensure(avatar);
    laser.target_set = state.target_set;
    if (state.target_set)
        laser.target = state.target;
    UpdateVisuals(laser);
    return true;
}

// ---- frames -----------------------------------------------------------------------

bool HxLaserPointer::ViewIsAvatars() const
{
    // Without a puppet this is false, which hides the button, stops the hold timer and keeps
    // lasers from being shown.
    HxUser* user = GetUser();
    HxPuppet* puppet = user ? user->GetPuppet() : nullptr;
    return puppet && puppet->IsActive();
}

// Runs the hold before the redraw loop, so a target placed in this frame is already in use when
// the lasers are updated. Every laser is updated each frame because avatars, obstacles and the
// camera can all move without any event here.
void HxLaserPointer::OnFrame(float seconds)
{
    HxUser* user = GetUser();
    if (!user)
        return;
    const bool avatar_view = ViewIsAvatars();
    if (button_) {
        if (avatar_view) {
            button_->Show();
            button_->Enable();
        } else {
            button_->Hide();
            button_->Disable();
        }
    }
    // A negative or non-finite step counts as no time. A NaN added to hold_time_ would stay there
    // and fail every comparison until the next press or release.
    const float dt = std::isfinite(seconds) ? std::max(seconds, 0.0f) : 0.0f;
    const HxUserInput& input = user->GetInput();
    // If the view leaves the avatar in mid-hold, the timer pauses without being reset and goes on
    // when the view returns, provided the button is still down.
    if (input.GetKeyState(static_cast<hxkey_t>(kLeftButton)) && hold_time_ >= 0.0f && avatar_view &&
        Find(user->GetPuppet())) {
        hold_time_ += dt;
        if (spot_ && hold_time_ >= kSpotFrom) {
            spot_->MoveTo(input.GetMouseX(), input.GetMouseY(), 0.0f);
            // The sheet advances sixteen frames a second: at 0.3 s, floor(4.8) - 1 gives frame 3,
            // and at 0.49 s, floor(7.84) - 1 gives 6. A long step to 0.9 s would give 13, which
            // the limit brings back to 6.
            spot_->SetFrame(std::min(6, static_cast<int32_t>(std::floor(16.0f * hold_time_)) - 1));
            spot_->Show();
        }
        if (hold_time_ >= kHoldToPlace) {
            // Ends the hold before placing, so one press sets at most one target however long the
            // button stays down.
            hold_time_ = -1.0f;
            if (spot_)
                spot_->Hide();
            PlaceTarget();
        }
    }
    for (auto& laser : lasers_)
        UpdateVisuals(*laser);
}

// Expects a user, which OnFrame has checked. If the pick finds nothing, the previous target stays
// and nothing is sent.
void HxLaserPointer::PlaceTarget()
{
    HxUser* user = GetUser();
    Laser* own = Find(user->GetPuppet());
    if (!own)
        return;
    Vector3 point;
    XoEntity* hit = user->GetPick(user->GetInput().GetMouseX(), user->GetInput().GetMouseY(), &point);
    if (!hit)
        return;
    // The picked point is in the hit entity's own space, so that entity's world transform must be
    // current before the conversion.
    hit->UpdateWorldSpace();
    own->target = hit->TransformToWorld(point);
    own->target_set = true;
    BroadcastOwn();
    UpdateVisuals(*own);
}

// Builds the visuals on first need, then places the beam, then decides whether beam and glow can
// be seen. The beam's geometry and laser.length are updated even when the laser ends up hidden.
void HxLaserPointer::UpdateVisuals(Laser& laser)
{
    HxUser* user = GetUser();
    if (!user || !laser.avatar || !lasers_group_)
        return;
    const bool avatar_view = ViewIsAvatars();
    if (!laser.group) {
        // Visuals are first made only in the avatar's view. Until then the record exists without
        // them, and a later frame tries again.
        if (!avatar_view)
            return;
        laser.group = MakeGroup(nullptr);
        laser.group->Hide();
        laser.beam = new XoGeometry(nullptr, laser.group.get());
        StrongPtr<XoVertexData> line = new XoVertexData;
        line->SetVertexCount(2);
        line->GetVectors()[0] = Vector3(0.0f, 0.0f, 0.0f);
        // The beam lies along the group's z axis, so aiming it means turning the group, and
        // changing its length means moving just this second vertex.
        line->GetVectors()[1] = Vector3(0.0f, 0.0f, 1.0f);
        line->CreateColors();
        line->SetColors(kBeamColour);
        line->SetGeomType(VD_GEOM_LINES);
        laser.beam->Add(line);
        laser.beam->SetRenderState(beam_state_.get());
        // The spot is drawn over the view, in its units.
        laser.glow = new XoGeometry;
        StrongPtr<XoVertexData> quad = new XoVertexData;
        quad->SetVertexCount(4);
        // The quad reaches from -1 to 1, so the scale set at the end is half the glow's width and
        // height.
        const Vector3 corners[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        std::copy(std::begin(corners), std::end(corners), quad->GetVectors());
        std::copy(std::begin(uv), std::end(uv), quad->CreateTextureSet(0, 2));
        static constexpr uint16_t kTriangles[6] = {0, 1, 2, 0, 2, 3};
        std::copy(std::begin(kTriangles), std::end(kTriangles), quad->CreateIndices(6));
        quad->SetGeomType(VD_GEOM_TRIANGLES);
        laser.glow->Add(quad);
        laser.glow->SetRenderState(glow_state_.get());
        laser.glow->Hide();
        user->GetSpectator()->GetViewport().AddDrawable(laser.glow.get(), kOverlayPass);
        laser.group->SetParent(lasers_group_.get());
    }

    HxPuppet* avatar = laser.avatar;
    const zephTypes::DTransform& pose = avatar->GetWorldTransform();
    // The offset is in the avatar's space and turns with it. An eye height of 1.75 puts the beam's
    // start 1.0 up, with 0.2 along each of the other two axes.
    const Vector3 origin = pose.TransformPoint(Vector3(0.2f, avatar->GetEyeHeight() - 0.75f, 0.2f));
    laser.group->MoveTo(origin);
    XoCamera* camera = user->GetCamera();
    HxScene* scene = GetScene();
    Vector3 direction;
    float length = 0.0f;
    if (laser.target_set) {
        direction = laser.target - origin;
        length = direction.Length();
        // With the target exactly at the beam's start there is no direction to normalise; the
        // avatar's own is used and the length stays 0.
        direction = length > 0.0f ? direction / length : pose.GetDirection();
    } else {
        direction = pose.GetDirection().Normalized();
        // The far distance is the upper limit, and a nearer hit shortens it. This search runs only
        // without a target: a placed target fixes the beam's end whatever stands in between.
        length = camera ? static_cast<float>(camera->GetFarDist()) : kNoCameraFar;
        if (XoGroup* world = scene ? scene->GetWorld() : nullptr) {
            DTreePicker picker;
            float distance = 0.0f;
            if (picker.Pick(zephTypes::Line3(origin, direction), world, &distance) && distance < length)
                length = distance;
        }
    }
    laser.length = length;
    laser.group->SetDirection(direction);
    XoVertexData* line = laser.beam->GetVertexDataNo(0);
    line->GetVectors()[1] = Vector3(0.0f, 0.0f, length);
    // The vertex was written through a raw pointer, so the change has to be announced.
    line->MarkAsChanged();
    laser.group->UpdateWorldSpace();

    // The beam is shown only if the camera hangs in the same tree as the lasers, besides the view
    // being the avatar's.
    if (!avatar_view || !camera || camera->GetRoot() != lasers_group_->GetRoot()) {
        laser.group->Hide();
        laser.glow->Hide();
        return;
    }
    laser.group->Show();
    const Vector3 end = origin + direction * length;
    camera->UpdateWorldSpace();
    const Vector3 eye = camera->GetWorldPosition();
    const Vector3 towards = end - eye;
    if (towards.Length() > 0.0f && scene && scene->GetWorld()) {
        DTreePicker picker;
        float distance = 0.0f;
        const Vector3 ray = towards.Normalized();
        // The ray from the eye normally meets the very surface the beam ends on, so the two points
        // are compared with a tolerance. If nothing is hit, the end counts as uncovered.
        if (picker.Pick(zephTypes::Line3(eye, ray), scene->GetWorld(), &distance) &&
            ((eye + ray * distance) - end).Length() > kCoveredBeyond) {
            laser.glow->Hide();
            return;
        }
    }
    const Vector3 view = user->GetSpectator()->GetViewport().GetWorldToViewTransform().TransformPoint(end);
    // A point at or behind the viewer must not be projected, as the division below would put it at
    // a false place on screen.
    if (view.z <= 0.0f) {
        laser.glow->Hide();
        return;
    }
    const float d = view.z + static_cast<float>(camera->GetNearDist());
    // The glow shrinks with distance down to a floor that keeps it visible. At d = 2 the scale is
    // 0.1; at d = 10 it would be 0.02 and is held at 0.03. The floor takes over from about d =
    // 6.7.
    const float s = std::max(0.2f / d, 0.03f);
    laser.glow->ResetTransform();
    laser.glow->MoveTo(view.x / d, view.y / d, 0.1f);
    laser.glow->ScaleTo(Vector3(s, s, 1.0f));
    laser.glow->Show();
}
