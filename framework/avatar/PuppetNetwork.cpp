// The avatars in a shared session: what the local avatar tells the other
// members (movement records when their prediction of it goes wrong, slow
// keep-alives, its user information and text lines when asked), and how a
// remote avatar follows its member (dead reckoning along the record's arc,
// blending onto a new record instead of jumping when it is near).
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/kernel/XoDevice.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/object/ClassDesc.h"
#include "core/scene/XoGroup.h"
#include "framework/HxMessages.h"
#include "framework/app/HxApplication.h"
#include "framework/avatar/HxModelPuppet.h"
#include "framework/multiuser/HxMultiUser.h"
#include "framework/multiuser/HxPacket.h"
#include "framework/user/HxUser.h"
#include "plugins/utils/hud/XoToolTip.h"

using zephTypes::Vector3;
namespace hs = hxsession;

namespace {

// Keeps avatars in step across a session by having sender and receiver compute the same arc from
// the last movement record. SendUpdate compares that arc with the local avatar's present course
// and sends a fresh record when the two part, or a keep-alive when they agree for long. On the
// receiving side OnPacket hands a record to OnMovementRecord, which stores it, restarts its age
// and chooses between jump and blend; later Extrapolate calls do the moving. Both directions share
// record_ and record_age_, and a negative age is treated as no record received yet.
constexpr float kTwoPi = 6.283185307179586f;
constexpr float kPi = 3.141592653589793f;

HxApplication* App() { return zeph_cast<HxApplication>(zeph_FindService(&HxApplication::_CD)); }

HxMultiUser* Session()
{
    HxApplication* app = App();
    return app ? app->GetMultiUser() : nullptr;
}

// The device of a logged-on session, else null.
XoNetworkDevice* LoggedOnDevice()
{
    HxMultiUser* session = Session();
    return session && session->IsLoggedOn() ? session->GetDevice() : nullptr;
}

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// An angle difference brought into -pi to pi.
float Wrapped(float angle)
{
    // fmod keeps the sign and leaves less than one full turn, so a single correction is enough:
    // 6.0 becomes 6.0 - 6.283 = -0.283.
    float a = std::fmod(angle, kTwoPi);
    if (a > kPi)
        a -= kTwoPi;
    else if (a < -kPi)
        a += kTwoPi;
    return a;
}

void Notify(int32_t id, const void* data)
{
    // Without an application the message is dropped, so callers need no check of their own.
    if (HxApplication* app = App())
        app->Notify(id, data);
}

std::string MemberHex(uint32_t member)
{
    // Two characters of prefix, eight digits and the terminator make 11 bytes. Member 26 gives
    // 0x0000001A.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(member));
    return hex;
}

// The rest after the prefix, or null.
const char* After(const std::string& text, const char* prefix)
{
    // The result points into the caller's string and is valid only while that string lives
    // unchanged. "NAME Bob" with the prefix "NAME " gives "Bob"; a text shorter than the prefix
    // gives null.
    const size_t n = std::strlen(prefix);
    return text.compare(0, n, prefix) == 0 ? text.c_str() + n : nullptr;
}

std::string Trimmed(const char* text) { return std::string(zephTypes::String(text).Trim().c_str()); }

bool SendPacket(XoNetworkDevice* device, const hs::PacketBytes& packet, uint32_t member, priority_t priority)
{
    // Member 0 stands for everybody in the session.
    const auto length = static_cast<int32_t>(packet.size());
    return member == 0 ? device->SendToAll(packet.data(), length, priority)
                       : device->SendTo(packet.data(), length, member, priority);
}

// The walking movement's last velocity; none before its first frame.
Vector3 Velocity(const DNormalMovement& movement)
{
    const Vector3& v = movement.GetLastVelocity();
    // A velocity that is not finite counts as standing still, which keeps it out of the speed and
    // direction sent to others.
    return IsFinite(v) ? v : Vector3(0.0f, 0.0f, 0.0f);
}

} // namespace

// ---- HxPuppet: text lines and client texts ------------------------------------

bool HxPuppet::OnPacket(uint32_t sender, const hxpacket_t* packet)
{
    if (!packet)
        return false;
    switch (packet->type) {
    case hxpacket_t::kPuppetText: {
        const auto text = hs::ReadText(packet->Received());
        if (!text)
            return false;
        if (const char* rest = After(*text, "CLIENTINFO VOICECHAT ")) {
            SetVoiceChatInfo(rest);
            // The sender's number is put into the line, so listeners can tell whose voice data it
            // is: "CLIENTINFO VOICECHAT x" from member 26 is passed on as "CLIENTINFO 0x0000001A
            // VOICECHAT x".
            const std::string line = "CLIENTINFO " + MemberHex(sender) + " VOICECHAT " + rest;
            Notify(HXMSG_TEXT, line.c_str());
            return true;
        }
        if (const char* rest = After(*text, "LOCATION ")) {
            const std::string pair = rest;
            // Only the first blank separates: "room north wing" gives the category "room" and the
            // value "north wing". Without a blank the whole text is the category and the value is
            // empty.
            const size_t blank = pair.find(' ');
            const std::string category = pair.substr(0, blank);
            const std::string value = blank == std::string::npos ? std::string() : pair.substr(blank + 1);
            // A member naming ever new categories would grow the list
            // without end: past the bound new ones are dropped, said once.
            if (!locations_.GetLocationValue(category.c_str()) && locations_.GetLocationCount() >= kMaxLocations) {
                if (!warned_locations_) {
                    warned_locations_ = true;
                    zeph_Warning(("Member " + MemberHex(sender) + " named more than " + std::to_string(kMaxLocations) +
                                  " location categories: the others are dropped")
                                     .c_str());
                }
                return true;
            }
            // A category that already has a value can still change it when the list is full.
            locations_.SetLocation(category.c_str(), value.c_str());
            Notify(HXMSG_PUPPETLOCATION_CHANGED, this);
            return true;
        }
        if (const char* rest = After(*text, "NAME ")) {
            SetDisplayName(Trimmed(rest).c_str());
            return true;
        }
        return false;
    }
    case hxpacket_t::kClientText: {
        // Client texts speak for the session server only.
        HxMultiUser* session = Session();
        XoNetworkDevice* device = session ? session->GetDevice() : nullptr;
        // Returning true here marks the packet as dealt with although it had no effect; the same
        // holds for unreadable texts and GET requests below.
        if (!device || sender != device->GetPlayerID(-1))
            return true;
        const auto text = hs::ReadClientText(packet->Received());
        if (!text)
            return true;
        if (After(text->text, "GET "))
            return true;
        if (const char* rest = After(text->text, "SET ")) {
            // The line names the member the text is about, not the sender, since the sender is the
            // server itself.
            const std::string line = "CLIENTINFO " + MemberHex(text->about_id) + " " + rest;
            Notify(HXMSG_TEXT, line.c_str());
            return true;
        }
        return false;
    }
    case hs::hxExtendedInfo: {
        char line[96];
        std::snprintf(line, sizeof line, "An avatar does not take a packet of type %u (a string list) from member %08X",
                      static_cast<unsigned>(packet->type), static_cast<unsigned>(sender));
        zeph_Warning(line);
        return false;
    }
    default:
        return false;
    }
}

// ---- HxModelPuppet: the packets -------------------------------------------------

Vector3 HxModelPuppet::Predict(const Vector3& p0, float v, float a, float w, float t)
{
    Vector3 p = p0;
    // Almost without turning, the radius v / w would grow without bound, so the path is taken as a
    // straight line. Angle 0 points along +z, and the height stays that of p0 in both branches.
    if (std::fabs(w) < 1.0f / 65536.0f) {
        p.x = p0.x + std::sin(a) * v * t;
        p.z = p0.z + std::cos(a) * v * t;
        return p;
    }
    // The velocity integrated over the turn, with r as the signed radius. For v = 2, a = 0, w =
    // pi/2 and t = 1, r is 1.273 and a1 is pi/2, so the avatar ends 1.273 further along both x and
    // z.
    const float r = v / w;
    const float a1 = a + w * t;
    p.x = p0.x + r * (std::cos(a) - std::cos(a1));
    p.z = p0.z + r * (std::sin(a1) - std::sin(a));
    if (!IsFinite(p)) {
        zeph_Debug("Infinite ep.... p0=%f,%f,%f v=%f Az=%f dAz=%f t=%f", p0.x, p0.y, p0.z, v, a, w, t);
        return p0;
    }
    return p;
}

void HxModelPuppet::CalcClientPos(float t)
{
    // Uses the angles as rounded to a byte, just as the receivers do, so that the rounding error
    // is part of what SendUpdate measures. The azimuth is not wrapped here; the comparison does
    // that.
    predicted_az_ = hs::ByteToAngle(record_.azimuth) + t * record_.turn_rate;
    const Vector3 p0(record_.position[0], record_.position[1], record_.position[2]);
    predicted_position_ = Predict(p0, record_.speed, hs::ByteToAngle(record_.direction), record_.turn_rate, t);
}

hs::MovementRecord HxModelPuppet::PresentRecord() const
{
    hs::MovementRecord r;
    const float az = GetAz();
    const Vector3 p = GetRoot()->GetPosition();
    const Vector3 velocity = Velocity(movement_);
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
    // At rest atan2(0, 0) would give 0 whatever way the avatar faces, so the view's azimuth stands
    // in as direction.
    const float direction = speed != 0.0f ? std::atan2(velocity.x, velocity.z) : az;
    // Kind 1 is the short record, and body and eye height are not filled in here. Identity and
    // clock are also left to the caller; SendUpdate turns the record into kind 3 before sending.
    r.kind = 1;
    r.azimuth = hs::AngleToByte(az);
    r.elevation = hs::AngleToByte(GetEl());
    r.direction = hs::AngleToByte(direction);
    r.position[0] = p.x;
    r.position[1] = p.y;
    r.position[2] = p.z;
    r.speed = speed;
    r.turn_rate = movement_.GetAzRate();
    r.elevation_rate = movement_.GetElRate();
    return r;
}

// Decides first whether the others' prediction is off, then applies the minimum interval, then
// stores and sends. The decision is made afresh on each call against an unchanged record_, so a
// deviation found too early for sending is found again later unless it has gone by then.
void HxModelPuppet::SendUpdate()
{
    send_now_ = false;
    XoGroup* root = GetRoot();
    const float az = GetAz();
    const Vector3 position = root->GetPosition();
    const Vector3 velocity = Velocity(movement_);
    const float turn_rate = movement_.GetAzRate();
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
    const float direction = speed != 0.0f ? std::atan2(velocity.x, velocity.z) : az;

    // A change of eye height is reason enough by itself, as no prediction covers it.
    if (std::fabs(GetEyeHeight() - record_.eye_height) > 0.25f) {
        send_now_ = true;
    } else {
        // What the others will show one horizon ahead, against where this
        // avatar will be.
        CalcClientPos(record_age_ + prediction_horizon_);
        const Vector3 own = Predict(position, speed, direction, turn_rate, prediction_horizon_);
        const float own_az = az + turn_rate * prediction_horizon_;
        // Wrapping matters near the half turn: 3.1 against -3.1 is a difference of 0.083, not 6.2.
        if (std::fabs(Wrapped(own_az - predicted_az_)) > az_threshold_) {
            send_now_ = true;
        } else {
            // The length test below is written negated so that a NaN offset also counts as too far
            // off. Height differences matter only when walking freely.
            Vector3 off = own - predicted_position_;
            if (!free_walking_)
                off.y = 0.0f;
            // Before the first record nothing is predicted: that differs too.
            send_now_ = !(off.Length() <= position_threshold_);
        }
    }
    // Any real change brings the keep-alives back to their shortest spacing, even if the minimum
    // interval still holds this record back.
    if (send_now_)
        keep_alive_interval_ = keep_alive_base_;
    if (ms_since_send_ <= min_send_interval_)
        return;
    bool keep_alive = false;
    // The spacing doubles with each keep-alive while below 31 times the base: 1, 2, 4, 8, 16, then
    // 32 times the base, where it stays. A spacing of zero or less turns keep-alives off.
    if (!send_now_ && keep_alive_interval_ > 0 && ms_since_send_ > keep_alive_interval_) {
        keep_alive = true;
        if (keep_alive_interval_ < 31 * keep_alive_base_)
            keep_alive_interval_ *= 2;
    }
    if (!send_now_ && !keep_alive)
        return;

    record_age_ = 0.0f;
    // PresentRecord returns a whole new record, so these three are saved across the assignment for
    // the case that no session is logged on to set them.
    const uint8_t kind = record_.kind;
    const uint32_t avatar_id = record_.avatar_id;
    const float clock = record_.clock;
    // Stored without a session too, so that the next calls measure the drift from this moment.
    record_ = PresentRecord();
    record_.kind = kind;
    record_.avatar_id = avatar_id;
    record_.clock = clock;
    record_.body_height = puppet_group_ ? puppet_group_->GetPosition().y : 0.0f;
    record_.eye_height = GetEyeHeight();
    HxMultiUser* session = Session();
    if (XoNetworkDevice* device = LoggedOnDevice()) {
        record_.clock = clock_;
        record_.avatar_id = session->GetOwnID();
        // Extrapolate applies the eye height only from records of kind 3.
        record_.kind = 3;
        if (record_.IsFinite()) {
            // A keep-alive repeats a course the others already predict within the thresholds, so
            // low priority is enough for it; a real change goes out guaranteed.
            const hs::PacketBytes packet = hs::BuildPuppetUpdate(record_);
            device->SendToAll(packet.data(), static_cast<int32_t>(packet.size()),
                              keep_alive ? NET_PRIORITY_LOW : NET_PRIORITY_GUARANTEED);
        } else {
            zeph_Debug("Corrupt update packet; update not sent to others");
        }
    }
    send_now_ = false;
    record_age_ = 0.0f;
    ms_since_send_ = 0;
}

void HxModelPuppet::Extrapolate(float dt)
{
    XoGroup* root = GetRoot();
    if (!std::isfinite(dt) || std::fabs(dt) < 1e-6f || !root || record_age_ < 0.0f)
        return;
    record_age_ += dt;
    // OnMovementRecord sets the offset to -0.2, so the avatar is shown that much behind the
    // record's age. At age 0.05, t is -0.15 and the target lies on the arc before the record's own
    // position.
    const float t = record_age_ + time_offset_;
    const Vector3 p0(record_.position[0], record_.position[1], record_.position[2]);
    const Vector3 target = Predict(p0, record_.speed, hs::ByteToAngle(record_.direction), record_.turn_rate, t);
    const float target_az = record_.turn_rate * t + hs::ByteToAngle(record_.azimuth);
    if (record_.kind == 3)
        SetEyeHeight(record_.eye_height);
    if (!correcting_) {
        SetAz(target_az);
        MoveTo(target);
    } else {
        // The comparison comes before the division because the duration is 0 when the record hits
        // the avatar's exact place. Once f is 1 the blend yields the plain target, so correcting_
        // may stay set until the next record.
        const float f = record_age_ >= correction_duration_ ? 1.0f : record_age_ / correction_duration_;
        // The start heading on the target's side of the turn, so that the
        // blend takes the shorter way round.
        const float start_az = target_az + Wrapped(correction_start_az_ - target_az);
        // With target 3.0 and start -3.0, the start becomes 3.283, and halfway the heading is 3.14
        // instead of 0.
        SetAz(f * target_az + (1.0f - f) * start_az);
        MoveBy(target * f + correction_start_ * (1.0f - f) - root->GetPosition());
    }
    if (puppet_group_) {
        puppet_group_->MoveToY(record_.body_height);
        root->UpdateBoundingVolume(puppet_group_.get(), 0.1f);
    }
}

bool HxModelPuppet::OnPacket(uint32_t sender, const hxpacket_t* packet)
{
    if (!packet)
        return false;
    // The base class sees each packet first and its result is ignored. A NAME text needs both
    // passes: the base sets the display name, OnPuppetText the name tag.
    HxPuppet::OnPacket(sender, packet);
    switch (packet->type) {
    case hxpacket_t::kGetInfo:
        return OnGetInfo(sender);
    case hxpacket_t::kPuppetPose:
        return OnPose(packet);
    case hxpacket_t::kUserInfo:
        return OnUserInfo(sender, packet);
    case hxpacket_t::kPuppetText:
        return OnPuppetText(sender, packet);
    case hxpacket_t::kPuppetUpdate:
        return OnMovementRecord(packet);
    default:
        return false;
    }
}

bool HxModelPuppet::OnGetInfo(uint32_t sender)
{
    zeph_Debug("Get info from %08X, puppet=%s", static_cast<unsigned>(sender), GetName());
    // The replies go to the asking member: user information first, then locations, voice data and
    // the present movement.
    _SendUserInfo(sender);
    XoNetworkDevice* device = LoggedOnDevice();
    if (!device)
        return true;
    for (int32_t i = 0; i < GetLocationsCount(); ++i) {
        const char* category = GetLocationCategory(i);
        const char* value = category ? GetLocationValue(category) : nullptr;
        if (!value || !*value)
            continue;
        char line[512];
        std::snprintf(line, sizeof line, "LOCATION %s %s", category, value);
        SendPacket(device, hs::BuildPuppetText(line), sender, NET_PRIORITY_GUARANTEED);
    }
    const std::string voice = std::string("CLIENTINFO VOICECHAT ") + GetVoiceChatInfo();
    SendPacket(device, hs::BuildPuppetText(voice), sender, NET_PRIORITY_GUARANTEED);

    // Taken from the present state without touching record_, since the other members still predict
    // from the last record sent to them. It stays kind 1, so the receiver keeps the eye height it
    // has.
    hs::MovementRecord now = PresentRecord();
    now.avatar_id = Session()->GetOwnID();
    now.clock = clock_;
    if (now.IsFinite())
        SendPacket(device, hs::BuildPuppetUpdate(now), sender, NET_PRIORITY_GUARANTEED);
    else
        zeph_Debug("Corrupt update packet; update not sent to others");
    return true;
}

void HxModelPuppet::_SendUserInfo(uint32_t member)
{
    XoNetworkDevice* device = LoggedOnDevice();
    if (!device)
        return;
    // Name and model are cut to 127 bytes each; the display name travels whole in a text of its
    // own.
    const std::string name = std::string(GetName()).substr(0, 127);
    const std::string model = std::string(GetModelName()).substr(0, 127);
    SendPacket(device, hs::BuildUserInfo(Session()->GetOwnID(), GetCD()->GetID(), name, model), member,
               NET_PRIORITY_GUARANTEED);
    const std::string line = std::string("NAME ") + GetDisplayName();
    SendPacket(device, hs::BuildPuppetText(line), member, NET_PRIORITY_GUARANTEED);
}

void HxModelPuppet::LoadJustInTime()
{
    if (loaded_ || pending_model_.IsEmpty())
        return;
    zeph_Debug("Just in time, loading puppet, model=%s", pending_model_.c_str());
    // The name is copied and the pending one cleared before loading, so a load that fails is not
    // tried again with every packet that follows.
    const zephTypes::String model = pending_model_;
    pending_model_ = "";
    LoadPuppet(model.c_str());
}

bool HxModelPuppet::OnPose(const hxpacket_t* packet)
{
    const auto pose = hs::ReadPose(packet->Received());
    if (!pose)
        return true;
    for (int i = 0; i < 3; ++i)
        pose_extra_[i] = pose->extra[i];
    LoadJustInTime();
    const Vector3 position(pose->position[0], pose->position[1], pose->position[2]);
    // One value that is not finite, even the unused one, rejects the whole movement.
    if (!IsFinite(position) || !std::isfinite(pose->azimuth) || !std::isfinite(pose->elevation) ||
        !std::isfinite(pose->unused))
        return true;
    XoGroup* root = GetRoot();
    // The old position has to be read before the move, as the animation is updated from it
    // afterwards.
    const Vector3 old = root->GetPosition();
    SetAz(pose->azimuth);
    SetEl(pose->elevation);
    root->MoveTo(position);
    _UpdateAnimation(old);
    return true;
}

bool HxModelPuppet::OnUserInfo(uint32_t sender, const hxpacket_t* packet)
{
    const auto info = hs::ReadUserInfo(packet->Received());
    if (!info)
        return true;
    zeph_Debug("User info from %08X, name=%s", static_cast<unsigned>(sender), info->name.c_str());
    SetName(info->name.c_str());
    if (info->model.empty())
        return true;
    // An avatar that has a body changes it at once; otherwise the model is only noted, and
    // LoadJustInTime loads it with the first pose or movement record.
    if (loaded_)
        LoadPuppet(info->model.c_str());
    else
        pending_model_ = info->model.c_str();
    return true;
}

bool HxModelPuppet::OnPuppetText(uint32_t sender, const hxpacket_t* packet)
{
    const auto text = hs::ReadText(packet->Received());
    if (!text)
        return false;
    for (const char* prefix : {"SELECT ON ", "SELECT OFF "}) {
        if (const char* rest = After(*text, prefix)) {
            // The member goes between prefix and rest: "SELECT ON door" from member 26 becomes
            // "SELECT ON 0x0000001A door".
            const std::string line = prefix + MemberHex(sender) + " " + rest;
            Notify(HXMSG_TEXT, line.c_str());
            return true;
        }
    }
    if (const char* rest = After(*text, "NAME ")) {
        if (name_tag_)
            name_tag_->SetText(Trimmed(rest).c_str());
        return true;
    }
    return false;
}

bool HxModelPuppet::OnMovementRecord(const hxpacket_t* packet)
{
    LoadJustInTime();
    auto received = hs::ReadMovementRecord(packet->Received());
    // A record older than the one in use is dropped, so packets arriving out of order cannot pull
    // the avatar back; an equal clock is accepted.
    if (!received || received->kind < 1 || received->kind > 3 || !received->IsFinite() ||
        received->clock < record_.clock)
        return true;
    hs::MovementRecord record = *received;
    const float lag = record.clock - clock_;
    // The two clocks need not agree, so the smallest difference seen serves as the zero point:
    // after differences of 5.0 and 5.3 the reported lag is 0.3. This must run before record_age_
    // is reset below, because a negative age marks the first record.
    smallest_clock_diff_ = record_age_ < 0.0f ? lag : std::min(smallest_clock_diff_, lag);
    if (record.kind == 1) {
        // The short record leaves the eye height as it was.
        record.body_height = 0.0f;
        record.eye_height = record_.eye_height;
    }
    record_ = record;
    XoGroup* root = GetRoot();
    const Vector3 at = root->GetPosition();
    const Vector3 to(record.position[0], record.position[1], record.position[2]);
    const float d = (to - at).Length();
    // Near records are blended from where the avatar is shown now, even in the middle of an
    // earlier blend. The duration grows with the distance: at half the correction distance it is
    // half of correction_factor_. From the full distance on, the next Extrapolate jumps.
    if (d < correction_distance_) {
        correction_start_ = at;
        correction_start_az_ = GetAz();
        correction_duration_ = d / correction_distance_ * correction_factor_;
        correcting_ = true;
    } else {
        correcting_ = false;
    }
    time_offset_ = -0.2f;
    zeph_Debug("Lag: %#g", static_cast<double>(lag - smallest_clock_diff_));
    record_age_ = 0.0f;
    return true;
}
