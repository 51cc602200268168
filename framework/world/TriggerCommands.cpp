// The trigger command language: HxTriggers::Event and the routines behind
// its words. A command is one text, run for the entity whose trigger text
// it came from (none when the user typed it after "HXTRIGGER "). Words are
// matched case-sensitively as prefixes, by first letter and then in the
// order of the table below; the rest of the text is the argument. Lengths
// are millimetres, angles degrees, positions x, z, y (height last).
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "core/kernel/XoDevice.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/kernel/ZephResources.h"
#include "core/render/XoAVTexture.h"
#include "core/render/XoAnimatedGeometry.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoKeyFrameController.h"
#include "core/scene/XoOnDemand.h"
#include "core/sound/XoSoundWave.h"
#include "framework/HxCore.h"
#include "framework/HxMessages.h"
#include "framework/ProjectFiles.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/scene/HxScene.h"
#include "framework/scene/TagReader.h"
#include "framework/solo/HxSoloViewer.h"
#include "framework/user/HxUser.h"
#include "framework/world/HxTriggers.h"
#include "framework/world/XoShowRequestCounter.h"

using zephTypes::Vector3;

namespace {

// A handler returns this to say that it did not take the command: Event then goes on to later
// table rows and, if nothing takes it, logs the text. 0 means taken but failed, 1 taken and done,
// so a failure is not logged as unhandled.
constexpr int32_t kUnhandled = -1;
constexpr float kMillimetre = 0.001f;

// Gives an empty string for a null entity or a missing name, so callers can append the result to a
// std::string without a test.
const char* NameOf(const XoEntity* entity)
{
    const char* name = entity ? entity->GetOwnName() : nullptr;
    return name ? name : "";
}

// Maps to 0 or 1 and so cannot collide with kUnhandled.
int32_t Result(bool ok) { return ok ? 1 : 0; }

// Null while there is no application object. Avatar() and CommandCamera() build on it, so a null
// from any of the three is a normal state that callers must test for.
HxUser* User()
{
    HxApplication* app = App.get();
    return app ? app->GetUser() : nullptr;
}

HxPuppet* Avatar()
{
    HxUser* user = User();
    return user ? user->GetPuppet() : nullptr;
}

// The avatar's camera, else the user's spectator camera.
XoCamera* CommandCamera()
{
    if (HxPuppet* avatar = Avatar())
        if (XoCamera* camera = avatar->GetCamera())
            return camera;
    HxUser* user = User();
    return user ? user->GetCamera() : nullptr;
}

// Three numbers in the order x, z, y (the height last); each one missing or
// no number keeps its own coordinate of the default. Scaled by `unit`.
Vector3 ReadVector(TagReader& reader, const Vector3& fallback, float unit)
{
    // NaN marks a missing number, because 0 is a valid coordinate. The three reads are separate
    // statements because the order of evaluation of constructor arguments is unspecified, and the
    // text order x, z, y differs from the constructor's x, y, z. With unit 0.001, "1000 2000 1700"
    // gives x 1, y 1.7, z 2. The fallback is not scaled, so it must already be in the target unit.
    constexpr float none = std::numeric_limits<float>::quiet_NaN();
    const float x = reader.Number(none);
    const float z = reader.Number(none);
    const float y = reader.Number(none);
    return Vector3(std::isnan(x) ? fallback.x : x * unit, std::isnan(y) ? fallback.y : y * unit,
                   std::isnan(z) ? fallback.z : z * unit);
}

// A colour channel of a number (0 to 1), rounded; outside the byte's range
// it is held at its end.
uint8_t Channel(float value)
{
    // 0.5 becomes 127.5 and rounds to 128; 1.2 becomes 306 and is held at 255. The clamp must come
    // before the cast, since converting an out-of-range float to uint8_t is undefined behaviour.
    const float scaled = std::round(value * 255.0f);
    return static_cast<uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}

// The first audio/video player of the entity's video textures: the first
// stage of a render state's texture property that holds a video texture; a
// multi-material geometry's states are tried in turn.
XoAVPlayer* PlayerOf(XoEntity* entity)
{
    // The search within one state ends at the first video texture, even if that texture has no
    // player yet. The null then sends PlayerOf on to the states of a multi-material geometry.
    auto from_state = [](XoRenderState* state) -> XoAVPlayer* {
        auto* textures =
            state ? zeph_cast<XoTextureProperty>(state->FindRenderProperty(&XoTextureProperty::_CD)) : nullptr;
        if (!textures)
            return nullptr;
        for (int32_t i = 0; i < textures->GetTextureStageCount(); ++i) {
            const TexStage_t* stage = textures->GetTextureStageNo(i);
            if (auto* video = stage ? zeph_cast<XoAVTexture>(stage->GetTexture()) : nullptr)
                return video->GetAVPlayer();
        }
        return nullptr;
    };
    if (XoAVPlayer* player = from_state(entity->GetRenderState()))
        return player;
    if (auto* multi = zeph_cast<XoMultiMtlGeometry>(entity)) {
        for (int32_t i = 0; i < multi->GetRenderStateCount(); ++i)
            if (XoAVPlayer* player = from_state(multi->GetRenderStateNo(i)))
                return player;
    }
    return nullptr;
}

// The controller's out-of-range modes: held at the ends, wrapping, ping-pong.
constexpr outofrange_t kHold = 0;
constexpr outofrange_t kWrap = 2;
constexpr outofrange_t kPingPong = 3;

// Sets direction and range mode whether or not the controller runs, then decides separately
// whether to enable it. A running controller therefore changes its behaviour in place without
// being restarted.
void ApplyToController(XoKeyFrameController* c, int32_t mode)
{
    const int32_t time = c->GetTime();
    switch (mode) {
    case HxTriggers::KF_START:
        c->SetReversed(false);
        c->SetOutOfRange(kHold);
        // Enables from time 0 only. A controller that was disabled at time 500 gets the forward
        // direction and the hold mode but stays disabled; the loop, ping-pong and toggle modes do
        // enable it there.
        if (!c->IsEnabled() && time == 0)
            c->Enable();
        break;
    case HxTriggers::KF_REVERSE:
    case HxTriggers::KF_REVERSELOOP:
        c->SetReversed(true);
        c->SetOutOfRange(mode == HxTriggers::KF_REVERSE ? kHold : kWrap);
        // At time 0 there is nothing to play backwards, so a disabled controller is left disabled.
        if (!c->IsEnabled() && time > 0)
            c->Enable();
        break;
    case HxTriggers::KF_PINGPONG:
        // The direction is left as it is, unlike in the loop mode, which turns it forward.
        c->SetOutOfRange(kPingPong);
        if (!c->IsEnabled())
            c->Enable();
        break;
    case HxTriggers::KF_LOOP:
        c->SetReversed(false);
        c->SetOutOfRange(kWrap);
        if (!c->IsEnabled())
            c->Enable();
        break;
    case HxTriggers::KF_STOP:
    case HxTriggers::KF_PAUSE:
        c->Disable();
        break;
    case HxTriggers::KF_RESET:
        // Disable comes after Reset, so the controller ends up disabled whatever state the reset
        // leaves it in.
        c->Reset();
        c->Disable();
        break;
    case HxTriggers::KF_TOGGLE:
        // At time 0 the run goes forward. At time 800 with speed 1 it turns back, and at time 800
        // with a negative speed it turns forward again. Repeated toggles thus open and close a
        // door, also when they arrive in the middle of the movement.
        c->SetReversed(time > 0 && c->GetSpeed() >= 0.0f);
        c->SetOutOfRange(kHold);
        c->Enable();
        break;
    default:
        break;
    }
}

// A player has no backward direction here: both reverse modes fall to the default and leave it
// untouched, and ping-pong plays as a plain loop.
void ApplyToPlayer(XoAVPlayer* p, int32_t mode)
{
    switch (mode) {
    case HxTriggers::KF_START:
        p->SetLoop(false);
        p->Play();
        break;
    case HxTriggers::KF_PINGPONG:
    case HxTriggers::KF_LOOP:
        p->SetLoop(true);
        p->Play();
        break;
    case HxTriggers::KF_STOP:
        p->Stop();
        break;
    case HxTriggers::KF_PAUSE:
        p->Pause();
        break;
    case HxTriggers::KF_RESET:
        // Paused before the position is set, so that the player rests at the start and does not
        // play on from there.
        p->Pause();
        p->SetPosition(0);
        break;
    case HxTriggers::KF_TOGGLE:
        // Toggle means pause and continue for a video, not a change of direction as for
        // controllers and geometries.
        if (p->IsPlaying())
            p->Pause();
        else
            p->Continue();
        break;
    default:
        break;
    }
}

// Follows the same rules as ApplyToController, with a loop flag in place of the out-of-range
// modes. Start needs time 0 and reverse needs a time above 0 before a stopped geometry is started.
// Keep the two in step, since startkf_single picks between them by what the entity carries and the
// author of a trigger text sees one command.
void ApplyToGeometry(XoAnimatedGeometry* g, int32_t mode)
{
    const int32_t time = g->GetTime();
    switch (mode) {
    case HxTriggers::KF_START:
        g->SetReversed(false);
        g->SetLoop(false);
        if (!g->IsRunning() && time == 0)
            g->Start();
        break;
    case HxTriggers::KF_REVERSE:
    case HxTriggers::KF_REVERSELOOP:
        g->SetReversed(true);
        g->SetLoop(mode == HxTriggers::KF_REVERSELOOP);
        if (!g->IsRunning() && time > 0)
            g->Start();
        break;
    case HxTriggers::KF_PINGPONG:
        g->SetLoop(true);
        if (!g->IsRunning())
            g->Start();
        break;
    case HxTriggers::KF_LOOP:
        g->SetReversed(false);
        g->SetLoop(true);
        if (!g->IsRunning())
            g->Start();
        break;
    case HxTriggers::KF_STOP:
    case HxTriggers::KF_PAUSE:
        g->Stop();
        break;
    case HxTriggers::KF_RESET:
        g->Stop();
        g->SetFrame(0.0f);
        break;
    case HxTriggers::KF_TOGGLE:
        // At time 0 the run must go forward; elsewhere the stored direction flips. A geometry that
        // ran to its end forwards thus runs back, and the next toggle during that run sends it
        // forward again.
        if (time == 0)
            g->SetReversed(false);
        else
            g->SetReversed(!g->GetReversed());
        g->SetLoop(false);
        g->Start();
        break;
    default:
        break;
    }
}

// Walks the whole sub-tree and tells whether it held an animated geometry at all. The recursive
// call stands before "|| any" on purpose: the other way round, short-circuiting would skip the
// remaining children after the first hit.
bool ApplyToGeometries(XoEntity* entity, int32_t mode)
{
    bool any = false;
    if (auto* geometry = zeph_cast<XoAnimatedGeometry>(entity)) {
        ApplyToGeometry(geometry, mode);
        any = true;
    }
    if (auto* group = zeph_cast<XoGroup>(entity))
        for (int32_t i = 0; i < group->GetChildCount(); ++i)
            any = ApplyToGeometries(group->GetChildNo(i), mode) || any;
    return any;
}

// The words of a text, one at a time, and whether the text ended with a
// blank (an empty last word).
template <class Handle>
bool WordByWord(const char* names, bool empty_last, Handle&& handle)
{
    // The words are views into the caller's text, so it must outlive the loop. They are not
    // null-terminated, which is why the handlers copy them into a std::string first.
    std::string_view text = names ? names : "";
    for (;;) {
        // The result comes from the end of the text alone. For "a b" both words are handled and
        // the result of b is returned; for "a b " both are handled, their results are dropped and
        // empty_last is returned. Runs of blanks give empty words, which are skipped.
        const size_t blank = text.find_first_of(" \t\r\n");
        if (blank == std::string_view::npos)
            return text.empty() ? empty_last : handle(text);
        const std::string_view word = text.substr(0, blank);
        if (!word.empty())
            handle(word);
        text.remove_prefix(blank + 1);
    }
}

} // namespace

// ---- the dispatcher ------------------------------------------------------------

struct HxTriggers::Command {
    // Matched as a prefix. A trailing blank makes the word need an argument and keeps words with a
    // common stem apart, such as "setcampos " and "setcamposfixed ". Words without it, such as
    // "camlink" or "visible", can also stand alone and then act on the entity itself.
    const char* word;
    // Gets the text right after the word and returns 1, 0 or kUnhandled. Where the word has no
    // trailing blank, that text begins with the separating blank, so the handler must cope with
    // it.
    int32_t (HxTriggers::*run)(XoEntity*, const char*);
};

// Tried in this order within each first letter.
const HxTriggers::Command HxTriggers::kCommands[] = {
    {"asyncload ", &HxTriggers::DoAsyncLoad},
    {"anitexture ", &HxTriggers::DoAniTexture},
    {"background ", &HxTriggers::DoBackground},
    {"camlink", &HxTriggers::DoCamLink},
    {"changepuppet ", &HxTriggers::DoChangePuppet},
    {"changepuppettexture ", &HxTriggers::DoChangePuppetTexture},
    {"clipNear ", &HxTriggers::DoClipNear},
    {"clipFar ", &HxTriggers::DoClipFar},
    {"camFOV ", &HxTriggers::DoCamFOV},
    {"enable ", &HxTriggers::DoEnable},
    {"exhide", &HxTriggers::DoExHide},
    {"exshow", &HxTriggers::DoExShow},
    {"frontend ", &HxTriggers::DoFrontEnd},
    {"disable ", &HxTriggers::DoDisable},
    {"dumpscene ", &HxTriggers::DoDumpScene},
    {"invisible", &HxTriggers::DoInvisible},
    {"ivinvisible", &HxTriggers::DoIvInvisible},
    {"ivvisible", &HxTriggers::DoIvVisible},
    {"ivmsg ", &HxTriggers::DoIvMsg},
    {"visible", &HxTriggers::DoVisible},
    {"setcampos ", &HxTriggers::DoSetCamPos},
    {"setcamposfixed ", &HxTriggers::DoSetCamPosFixed},
    {"setcamrot ", &HxTriggers::DoSetCamRot},
    {"stopaudio ", &HxTriggers::DoStopAudio},
    {"speed ", &HxTriggers::DoSpeed},
    {"setcamoffset ", &HxTriggers::DoSetCamOffset},
    {"soloview", &HxTriggers::DoSoloView},
    {"load ", &HxTriggers::DoLoad},
    {"loadPlan ", &HxTriggers::DoLoadPlan},
    {"playaudio ", &HxTriggers::DoPlayAudio},
    {"toggleload ", &HxTriggers::DoToggleLoad},
    {"togglevisible", &HxTriggers::DoToggleVisible},
    {"unload ", &HxTriggers::DoUnload},
    {"updateText ", &HxTriggers::DoUpdateText},
    {nullptr, nullptr},
};

namespace {

// The key-frame family: each word with its named flag and mode.
struct KeyFrameWord {
    // Must end with a blank: Event takes the length less one to recognise the word standing alone.
    // With the blank no word here is a prefix of another, so the order of the rows does not
    // matter.
    const char* word;
    // True makes startkf look the name up in the name cache alone, without trying the entity's
    // children, its parents or the scene.
    bool named;
    // One of the kfmode_t values, handed through startkf to the ApplyTo functions.
    int32_t mode;
};

constexpr KeyFrameWord kKeyFrameWords[] = {
    {"startkf ", false, HxTriggers::KF_START},
    {"stopkf ", false, HxTriggers::KF_STOP},
    {"jumpkf ", false, HxTriggers::KF_JUMP},
    {"resetkf ", false, HxTriggers::KF_RESET},
    {"reversekf ", false, HxTriggers::KF_REVERSE},
    {"reverseloopkf ", false, HxTriggers::KF_REVERSELOOP},
    {"loopkf ", false, HxTriggers::KF_LOOP},
    {"pingpongkf ", false, HxTriggers::KF_PINGPONG},
    {"pausekf ", false, HxTriggers::KF_PAUSE},
    {"togglekf ", false, HxTriggers::KF_TOGGLE},
    {"startnamedkf ", true, HxTriggers::KF_START},
    {"stopnamedkf ", true, HxTriggers::KF_STOP},
    {"jumpnamedkf ", true, HxTriggers::KF_JUMP},
    {"resetnamedkf ", true, HxTriggers::KF_RESET},
    {"reversenamedkf ", true, HxTriggers::KF_REVERSE},
    {"reverseloopnamedkf ", true, HxTriggers::KF_REVERSELOOP},
    {"loopnamedkf ", true, HxTriggers::KF_LOOP},
    {"pingpongnamedkf ", true, HxTriggers::KF_PINGPONG},
    {"pausenamedkf ", true, HxTriggers::KF_PAUSE},
    {"togglenamedkf ", true, HxTriggers::KF_TOGGLE},
};

// A text shorter than the word differs at its terminator, where strncmp stops, so nothing is read
// beyond the end.
bool StartsWith(const char* text, const char* word) { return std::strncmp(text, word, std::strlen(word)) == 0; }

} // namespace

// Works on a local copy of at most 255 characters. A command can change or delete the very entity
// whose property holds the text, and the handlers' argument pointers must stay valid until they
// return.
bool HxTriggers::Event(XoEntity* entity, const char* command)
{
    char text[256];
    CopyText255(text, command);
    // A command such as unload can remove the tree that holds the entity. Both references last
    // until the return, so neither this object nor the entity is destroyed while a handler still
    // uses it.
    StrongPtr<HxTriggers> self(this);
    StrongPtr<XoEntity> hold(entity);
    int32_t result = kUnhandled;
    // The string lists the first letters of both tables. A command with a new first letter must be
    // added here too, or it is never tried. strchr also finds the terminator, hence the second
    // test, which keeps an empty text out.
    if (std::strchr("abcdefijlprstuv", text[0]) && text[0]) {
        // Stops at the first handler that takes the command. One that returns kUnhandled, as
        // changepuppet does without an avatar, lets the search continue through the remaining
        // rows.
        for (const Command* c = kCommands; c->word && result == kUnhandled; ++c)
            if (c->word[0] == text[0] && StartsWith(text, c->word))
                result = (this->*c->run)(entity, text + std::strlen(c->word));
        for (const KeyFrameWord& k : kKeyFrameWords) {
            // A trigger text loses its trailing blanks: the word alone at
            // its end ("select togglekf") names the entity itself, as the
            // word followed by nothing does.
            const size_t length = std::strlen(k.word);
            // For "togglekf " the length is 9: the first 8 characters must match and text[8] must
            // be the terminator. The comparison comes first and proves that the text has at least
            // 8 characters, so text[8] lies within it.
            const bool alone = std::strncmp(text, k.word, length - 1) == 0 && text[length - 1] == 0;
            if (result != kUnhandled || k.word[0] != text[0] || (!alone && !StartsWith(text, k.word)))
                continue;
            // Apart from startkf, the words keep the whole rest as one name, blanks included:
            // "stopkf Left Door" looks for "Left Door", while "startkf Left Door" looks for
            // "Left".
            std::string names = alone ? "" : text + length;
            // "startkf " takes only its first word.
            if (k.mode == KF_START && !k.named)
                names = std::string(TagReader(names.c_str()).Word());
            result = Result(startkf(entity, names.c_str(), k.named, k.mode));
        }
    }
    if (result == kUnhandled) {
        // The text goes in as an argument to "%s" and not as the format, since it is model content
        // and may contain percent signs.
        zeph_Debug("%s", (std::string("triggers: unhandled event: ") + text).c_str());
        return false;
    }
    return result != 0;
}

// ---- the commands ----------------------------------------------------------------

XoGroup* HxTriggers::FindWorldGroup(const char* name) const
{
    // If the entity found by this name is not a group, the cast gives null and the name counts as
    // absent.
    XoGroup* world = GetWorld();
    return world ? zeph_cast<XoGroup>(world->FindChildByName(name)) : nullptr;
}

// Splits at the words, so an entity with a blank in its name cannot be reached from here; camlink
// and soloview look up their whole name text instead. Unknown words are skipped without stopping
// the others. A word given twice is visited twice: "togglevisible a a" flips a and flips it back.
template <class Visit>
void HxTriggers::ForEachNamed(const char* names, Visit&& visit)
{
    XoGroup* world = GetWorld();
    if (!world)
        return;
    TagReader reader(names);
    for (std::string_view word = reader.Word(); !word.empty(); word = reader.Word()) {
        const std::string name(word);
        DTreeNameCache::entities_t* entry = names_.FindOrRecurse(name.c_str(), world);
        if (!entry)
            continue;
        // Held: a visit may delete an entity, which leaves the list.
        std::vector<StrongPtr<XoEntity>> found;
        // The list may hold null entries, so the pointer is tested before it is taken over.
        for (int32_t i = 0; i < entry->entities.Count(); ++i)
            if (XoEntity* e = entry->entities[i])
                found.emplace_back(e);
        for (const StrongPtr<XoEntity>& e : found)
            visit(e.get());
    }
}

bool HxTriggers::asyncload(const char* name, int32_t duration)
{
    // A group of that name already in the world counts as success, so a trigger that fires again
    // does not load a second copy.
    if (FindWorldGroup(name))
        return true;
    HxScene* scene = GetScene();
    return scene && scene->AsyncLoadScene(name, duration);
}

int32_t HxTriggers::DoAsyncLoad(XoEntity*, const char* args)
{
    TagReader reader(args, "asyncload");
    const std::string name(reader.Word());
    const uint32_t duration = reader.Count(4000);
    // Capped before the cast, so that a large number does not turn negative: 3000000000 becomes
    // 2147483647.
    return Result(asyncload(name.c_str(), static_cast<int32_t>(std::min<uint32_t>(duration, INT32_MAX))));
}

int32_t HxTriggers::DoAniTexture(XoEntity*, const char* args)
{
    // The command is turned into a text message to the user. It counts as done even without a
    // user, so the event does not pass on to a parent on that account.
    if (HxUser* user = User())
        user->Notify(HXMSG_TEXT, (std::string("ANITEXTURE ") + args).c_str());
    return 1;
}

int32_t HxTriggers::DoBackground(XoEntity*, const char* args)
{
    TagReader reader(args, "background");
    // ReadVector puts the third number into y. "background 1 0 0.5" gives x 1, y 0.5, z 0 and so
    // red 255, green 128, blue 0. Missing numbers count as 0.
    const Vector3 v = ReadVector(reader, Vector3(0.0f, 0.0f, 0.0f), 1.0f);
    HxUser* user = User();
    if (XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr)
        // Red, green, blue: the first, third and second number.
        spectator->GetViewport().SetBackgroundColor(zephTypes::Color32(255, Channel(v.x), Channel(v.y), Channel(v.z)));
    return 1;
}

int32_t HxTriggers::DoCamLink(XoEntity* entity, const char* args)
{
    // Without an avatar there is nothing to link and the command counts as done, unlike
    // changepuppet, which reports itself unhandled.
    HxPuppet* avatar = Avatar();
    if (!avatar)
        return 1;
    const std::string name(TrimBlanks(args));
    XoEntity* target = entity;
    // The whole trimmed rest is the name, so it may contain blanks. Of several entities with that
    // name the first is taken; an unknown name leaves the trigger's own entity as the target.
    if (XoGroup* world = name.empty() ? nullptr : GetWorld()) {
        DTreeNameCache::entities_t* entry = names_.FindOrRecurse(name.c_str(), world);
        if (entry && entry->entities.Count() > 0 && entry->entities[0])
            target = entry->entities[0];
    }
    if (!target)
        return 1;
    // The avatar takes the entity along.
    return Result(avatar->Attach(target));
}

int32_t HxTriggers::DoChangePuppet(XoEntity*, const char* args)
{
    HxPuppet* avatar = Avatar();
    if (!avatar)
        return kUnhandled;
    // Keeps the avatar alive through the load, in case the load drops the last other reference to
    // it.
    StrongPtr<HxPuppet> hold(avatar);
    return Result(avatar->LoadPuppet(args));
}

int32_t HxTriggers::DoChangePuppetTexture(XoEntity*, const char* args)
{
    HxPuppet* avatar = Avatar();
    if (!avatar)
        return kUnhandled;
    StrongPtr<HxPuppet> hold(avatar);
    return Result(avatar->LoadPuppetTexture(args));
}

int32_t HxTriggers::DoClipNear(XoEntity*, const char* args)
{
    TagReader reader(args, "clipNear");
    // "clipNear 50" gives 0.05; a missing number gives 0.
    const float length = reader.Number(0.0f) * kMillimetre;
    if (XoCamera* camera = CommandCamera())
        camera->SetNearDist(length);
    return 1;
}

int32_t HxTriggers::DoClipFar(XoEntity*, const char* args)
{
    TagReader reader(args, "clipFar");
    const float length = reader.Number(0.0f) * kMillimetre;
    if (XoCamera* camera = CommandCamera())
        camera->SetFarDist(length);
    return 1;
}

int32_t HxTriggers::DoCamFOV(XoEntity*, const char* args)
{
    TagReader reader(args, "camFOV");
    // Held inside 0 to 180 degrees, since a perspective projection degenerates at both ends.
    // "camFOV 200" gives 179, a missing number 80.
    const float angle = std::clamp(reader.Number(80.0f), 0.1f, 179.0f);
    if (XoCamera* camera = CommandCamera())
        camera->SetFOV(angle);
    return 1;
}

int32_t HxTriggers::DoEnable(XoEntity* entity, const char* args) { return Result(enabledisable(entity, args, true)); }
int32_t HxTriggers::DoDisable(XoEntity* entity, const char* args) { return Result(enabledisable(entity, args, false)); }
int32_t HxTriggers::DoExHide(XoEntity* entity, const char* args) { return Result(showhideEx(entity, args, false)); }
int32_t HxTriggers::DoExShow(XoEntity* entity, const char* args) { return Result(showhideEx(entity, args, true)); }

int32_t HxTriggers::DoFrontEnd(XoEntity* entity, const char* args)
{
    HxUser* user = User();
    if (!user)
        return kUnhandled;
    // The entity goes along with the text, so the front end can tell whose trigger sent it; it is
    // null for a typed command.
    user->NotifyFrontEnd(HXMSG_TEXT, args, entity);
    return 1;
}

int32_t HxTriggers::DoDumpScene(XoEntity*, const char* args)
{
    const std::string name(TrimBlanks(args));
    // Without this group the command fails with 0, so it is not logged as unhandled.
    XoGroup* group = FindWorldGroup("[Basebuild]");
    if (!group)
        return 0;
    // Where the model says, reduced to a new scene file of the project
    // folder (one the user typed may replace an old one).
    HxUser* user = User();
    // Without a user the command is treated as coming from the model, the origin that may not
    // replace an old file.
    const HxOrigin origin = user ? user->GetOrigin() : HxOrigin::Model;
    return Result(HxWriteProjectTree(name.c_str(), origin,
                                     [group](const char* path) { return group->SaveTree(path, 0x17); }));
}

int32_t HxTriggers::DoInvisible(XoEntity* entity, const char* args) { return Result(showhide(entity, args, 0)); }
int32_t HxTriggers::DoIvInvisible(XoEntity* entity, const char* args) { return Result(ivshowhide(entity, args, 0)); }
int32_t HxTriggers::DoIvVisible(XoEntity* entity, const char* args) { return Result(ivshowhide(entity, args, 1)); }
int32_t HxTriggers::DoVisible(XoEntity* entity, const char* args) { return Result(showhide(entity, args, 1)); }
int32_t HxTriggers::DoToggleVisible(XoEntity* entity, const char* args) { return Result(showhide(entity, args, -1)); }

// Passes the model's origin even when the user typed the command, unlike dumpscene, which asks the
// user for the current origin.
int32_t HxTriggers::DoIvMsg(XoEntity*, const char* args)
{
    HxUser* user = User();
    if (!user)
        return kUnhandled;
    // A model's message reaches the user's whole command channel: it runs
    // with the model's origin, and the words refuse what that may not do.
    return Result(user->OnText(args, HxOrigin::Model));
}

int32_t HxTriggers::DoSetCamPos(XoEntity*, const char* args)
{
    if (HxPuppet* avatar = Avatar()) {
        StrongPtr<HxPuppet> hold(avatar);
        TagReader reader(args, "setcampos");
        // The avatar's present position is the fallback and is already in metres. "setcampos 1000
        // 2000" therefore moves to x 1, z 2 and keeps the height.
        avatar->SetWorldPosition(ReadVector(reader, avatar->GetWorldPosition(), kMillimetre));
    }
    return 1;
}

// The eye height is set to 0 before the move and is not restored afterwards; it stays so until
// something such as setcamoffset sets another.
int32_t HxTriggers::DoSetCamPosFixed(XoEntity* entity, const char* args)
{
    if (HxPuppet* avatar = Avatar())
        avatar->SetEyeHeight(0.0f);
    return DoSetCamPos(entity, args);
}

int32_t HxTriggers::DoSetCamRot(XoEntity*, const char* args)
{
    HxPuppet* avatar = Avatar();
    if (!avatar)
        return 1;
    StrongPtr<HxPuppet> hold(avatar);
    TagReader reader(args, "setcamrot");
    // A missing angle counts as 0 and does not keep the present one, unlike the coordinates of
    // setcampos. "setcamrot 90 0 10" gives x 90 and y 10, so 1.571 and 0.175 radians below.
    const Vector3 v = ReadVector(reader, Vector3(0.0f, 0.0f, 0.0f), 1.0f);
    // Azimuth the first number, elevation the third; the second is read
    // and not used.
    constexpr float kRadians = 3.14159265358979f / 180.0f;
    // Starts from the avatar's present transform, so whatever SetEuler does not touch is written
    // back unchanged.
    zephTypes::DTransform pose = avatar->GetWorldTransform();
    pose.SetEuler(v.x * kRadians, v.y * kRadians, 0.0f);
    avatar->SetWorldTransform(pose);
    return 1;
}

int32_t HxTriggers::DoStopAudio(XoEntity*, const char* args)
{
    const std::string name(TagReader(args).Word());
    return Result(stopaudio(name.c_str()));
}

int32_t HxTriggers::DoSpeed(XoEntity*, const char* args)
{
    TagReader reader(args, "speed");
    // Taken as it stands, without the millimetre scale of the length commands; a missing number
    // gives 0.
    const float speed = reader.Number(0.0f);
    if (HxPuppet* avatar = Avatar())
        avatar->SetWalkSpeed(speed);
    return 1;
}

int32_t HxTriggers::DoSetCamOffset(XoEntity*, const char* args)
{
    TagReader reader(args, "setcamoffset");
    // The default of 1700 gives an eye height of 1.7 metres.
    const float height = reader.Number(1700.0f) * kMillimetre;
    if (HxPuppet* avatar = Avatar())
        avatar->SetEyeHeight(height);
    return 1;
}

int32_t HxTriggers::DoSoloView(XoEntity* entity, const char* args)
{
    // Only a user with a solo viewer handler that is not showing a view
    // already views the target; otherwise the command does nothing.
    HxUser* user = User();
    auto* solo = user ? zeph_cast<HxSoloViewer>(user->FindHandler(&HxSoloViewer::_CD)) : nullptr;
    if (!solo || solo->IsActive())
        return 1;
    TagReader reader(args, "soloview");
    const float percent = reader.Number(100.0f);
    const float elevation = reader.Number(25.0f);
    const float spin = reader.Number(60.0f);
    // The three numbers must be read before Rest(), which leaves the name as one piece that may
    // contain blanks.
    const std::string name(TrimBlanks(reader.Rest()));
    XoEntity* target = entity;
    XoGroup* world = GetWorld();
    // A prefix test: rfind with start 0 can match at the beginning only. The target is then the
    // whole world.
    if (name.rfind("$$SCENE", 0) == 0) {
        target = world;
    } else if (world && !name.empty()) {
        DTreeNameCache::entities_t* entry = names_.FindOrRecurse(name.c_str(), world);
        if (entry && entry->entities.Count() > 0 && entry->entities[0])
            target = entry->entities[0];
    }
    constexpr float kRadians = 3.14159265358979f / 180.0f;
    StrongPtr<HxSoloViewer> hold(solo);
    // The defaults 100, 25 and 60 arrive as a factor of 1.0 and as 0.436 and 1.047 radians.
    solo->Init(target, percent * 0.01f, elevation * kRadians, spin * kRadians, nullptr);
    return 1;
}

int32_t HxTriggers::DoLoad(XoEntity*, const char* args) { return Result(load(args)); }
int32_t HxTriggers::DoUnload(XoEntity*, const char* args) { return Result(unload(args)); }
int32_t HxTriggers::DoToggleLoad(XoEntity*, const char* args) { return Result(toggleload(args)); }

int32_t HxTriggers::DoLoadPlan(XoEntity*, const char* args)
{
    if (HxUser* user = User())
        user->Notify(HXMSG_TEXT, (std::string("MAP LOAD ") + args).c_str());
    return 1;
}

int32_t HxTriggers::DoPlayAudio(XoEntity*, const char* args)
{
    TagReader reader(args, "playaudio");
    const std::string object(reader.Word());
    const std::string wave(reader.Word());
    // A plain "playaudio Door bell.wav" plays once. With "loop" as third word the count is the
    // number after it, or INT32_MAX when there is none.
    uint32_t count = 1;
    if (reader.Word() == "loop")
        count = reader.Count(INT32_MAX);
    return Result(playaudio(object.c_str(), wave.c_str(), count));
}

int32_t HxTriggers::DoUpdateText(XoEntity*, const char* args)
{
    // The front end gets the whole argument text, while the avatar below gets it split into kind
    // and value.
    if (HxUser* user = User())
        user->NotifyFrontEnd(HXMSG_TEXT, (std::string("PUPPET LOCATION ") + args).c_str(), nullptr);
    if (HxPuppet* avatar = Avatar()) {
        // The kind of location, then its value.
        StrongPtr<HxPuppet> hold(avatar);
        TagReader reader(args);
        const std::string kind(reader.Word());
        avatar->UpdateLocation(kind.c_str(), reader.Rest());
    }
    return 1;
}

// ---- loading and unloading by name ------------------------------------------------

bool HxTriggers::LoadOne(std::string_view word)
{
    const std::string name(word);
    // A name already in the world is reported as loaded, so a repeated load adds no duplicate.
    if (FindWorldGroup(name.c_str()))
        return true;
    HxScene* scene = GetScene();
    return scene && scene->LoadScene(name.c_str()) != nullptr;
}

bool HxTriggers::UnloadOne(std::string_view word)
{
    const std::string name(word);
    XoGroup* group = FindWorldGroup(name.c_str());
    // False means that no such group exists. toggleload relies on this to decide that the name has
    // to be loaded.
    if (!group)
        return false;
    // The world may own the last reference, so the group is held until RemoveFromWorld has
    // returned.
    StrongPtr<XoGroup> hold(group);
    group->RemoveFromWorld(0);
    return true;
}

bool HxTriggers::load(const char* names)
{
    return WordByWord(names, false, [this](std::string_view word) { return LoadOne(word); });
}

bool HxTriggers::unload(const char* names)
{
    return WordByWord(names, false, [this](std::string_view word) { return UnloadOne(word); });
}

bool HxTriggers::toggleload(const char* names)
{
    // Decides word by word: with a in the world and b absent, "toggleload a b" removes a and loads
    // b. The "||" matters, since a group just unloaded must not be loaded again at once. An empty
    // text counts as success here, unlike in load and unload.
    return WordByWord(names, true, [this](std::string_view word) { return UnloadOne(word) || LoadOne(word); });
}

// ---- key frames ------------------------------------------------------------------

bool HxTriggers::startkf(XoEntity* entity, const char* names, bool named, int32_t mode)
{
    // The leading blanks go; the rest is the name.
    std::string text(names ? names : "");
    // For a text of nothing but blanks the search returns npos; the minimum with the size then
    // erases everything, and the entity itself is meant.
    text.erase(0, std::min(text.size(), text.find_first_not_of(" \t\r\n")));
    if (text.empty() || text == ".")
        return startkf_single(entity, mode);
    XoGroup* world = GetWorld();
    // Only the first character counts, and whatever follows the star is ignored.
    if (text[0] == '*')
        return world && startkf_all(world, mode);

    const char* on = entity ? NameOf(entity) : "scene";
    DTreeNameCache::entities_t* entry = nullptr;
    // Named lookups rely on entries already in the cache, such as the aliases that Add registers,
    // so a missing entry is a failure at once and does not start a search.
    if (named) {
        entry = names_.Find(text.c_str());
        if (!entry || entry->entities.Count() == 0) {
            zeph_Debug("%s", (std::string("startnamedkf: no controllers named ") + text + " on " + on).c_str());
            return false;
        }
    } else if (entity) {
        // Near before far: first below the entity, then above it, and the whole scene last. With
        // several copies of a door that each contain "Hinge", a trigger thus moves the hinge of
        // its own copy. A near match runs that one entity, while a scene-wide match runs all
        // entities of the name.
        XoEntity* target = entity->FindChildByName(text.c_str());
        if (!target)
            target = entity->FindParentByName(text.c_str());
        // Returns even if the entity found has nothing to animate; the scene is not searched as a
        // second try.
        if (target)
            return startkf_single(target, mode);
        zeph_Debug("%s", (std::string("startkf: searching entire scene for ") + text + " on " + on).c_str());
        entry = world ? names_.FindOrRecurse(text.c_str(), world) : nullptr;
    } else {
        entry = world ? names_.FindOrRecurse(text.c_str(), world) : nullptr;
    }
    if (!entry || entry->entities.Count() == 0) {
        zeph_Debug("%s", (std::string("startkf: no entities named ") + text + " on " + on).c_str());
        return false;
    }
    // Copied and held before the first one runs, so the loop does not depend on the cache's list
    // staying unchanged.
    std::vector<StrongPtr<XoEntity>> targets;
    for (int32_t i = 0; i < entry->entities.Count(); ++i)
        if (XoEntity* e = entry->entities[i])
            targets.emplace_back(e);
    bool any = false;
    for (const StrongPtr<XoEntity>& target : targets)
        any = startkf_single(target, mode) || any;
    return any;
}

// Takes the first kind that fits: the entity's own controller, then a video player in its
// textures, then the animated geometries of its sub-tree. True means that a target was found, not
// that its state changed; a start on a controller paused midway returns true as well.
bool HxTriggers::startkf_single(XoEntity* entity, int32_t mode)
{
    if (!entity)
        return false;
    if (auto* controller = zeph_cast<XoKeyFrameController>(entity->GetController())) {
        // Must be read before ApplyToController, which may enable the controller. Comparing the
        // two states tells a fresh start from a command to one already running, whose text must
        // not fire twice.
        const bool was_enabled = controller->IsEnabled();
        ApplyToController(controller, mode);
        // A newly started animation fires its current text again.
        if (!was_enabled && controller->IsEnabled())
            ForgetLastText(controller);
        return true;
    }
    if (XoAVPlayer* player = PlayerOf(entity)) {
        ApplyToPlayer(player, mode);
        return true;
    }
    return ApplyToGeometries(entity, mode);
}

// Goes on into the children whatever startkf_single found at this level, so controllers and video
// players deeper in the tree are reached too.
bool HxTriggers::startkf_all(XoEntity* entity, int32_t mode)
{
    if (!entity)
        return false;
    bool any = startkf_single(entity, mode);
    if (auto* group = zeph_cast<XoGroup>(entity))
        for (int32_t i = 0; i < group->GetChildCount(); ++i)
            any = startkf_all(group->GetChildNo(i), mode) || any;
    return any;
}

// ---- showing and hiding ------------------------------------------------------------

namespace {

void ShowHide(XoEntity* entity, int32_t state)
{
    // A toggle looks at each entity's own state, so with one of two entities hidden the two swap.
    const bool show = state == 1 || (state == -1 && entity->IsHidden());
    if (show)
        entity->Show();
    else
        entity->Hide();
}

} // namespace

bool HxTriggers::showhide(XoEntity* entity, const char* names, int32_t state)
{
    // The trigger's own entity is used only when no name was given. Names that match nothing
    // change nothing and still count as success.
    if (!TagReader(names).AtEnd())
        ForEachNamed(names, [state](XoEntity* e) { ShowHide(e, state); });
    else if (entity)
        ShowHide(entity, state);
    return true;
}

bool HxTriggers::ivshowhide(XoEntity* entity, const char* names, int32_t state)
{
    if (TagReader(names).AtEnd()) {
        if (entity)
            ShowHide(entity, state);
        return true;
    }
    ForEachNamed(names, [state](XoEntity* e) {
        // For a named group its direct children with the pass-on hint are changed, and neither the
        // group itself nor its other children. A named entity that is not a group is changed
        // directly.
        auto* group = zeph_cast<XoGroup>(e);
        if (!group) {
            ShowHide(e, state);
            return;
        }
        for (int32_t i = 0; i < group->GetChildCount(); ++i)
            if (group->GetChildNo(i)->GetHints() & HINT_PASS_ON)
                ShowHide(group->GetChildNo(i), state);
    });
    return true;
}

bool HxTriggers::showhideEx(XoEntity* entity, const char* names, bool show)
{
    // Requests are kept per asking entity, so several triggers can want the same target shown. It
    // is null for a typed command.
    XoEntity* requester = entity;
    HxScene* scene = GetScene();
    auto apply = [requester, show, scene](XoEntity* target) {
        auto* counter = static_cast<XoShowRequestCounter*>(target->FindExtraData(XoShowRequestCounter::_ID));
        // With a counter the request is only withdrawn, as others may still want the target shown.
        // Without one nobody has asked through exshow, so it is hidden at once.
        if (!show) {
            if (counter)
                counter->Withdraw(requester);
            else
                target->Hide();
            return;
        }
        if (!counter) {
            counter = new XoShowRequestCounter(target);
            target->AddExtraData(counter);
        }
        // On false nothing more happens: the target is not shown from here and no file is loaded.
        if (!counter->AddRequest(requester))
            return;
        target->Show();
        auto* group = zeph_cast<XoGroup>(target);
        // The file named by "exfile" is loaded only into a group that is still empty. The loader
        // added below becomes its child, so a later exshow does not start another load.
        DProperty* file = group && group->GetChildCount() == 0 ? target->GetPropertyByName("exfile") : nullptr;
        const zephTypes::DynString name = file ? file->ToString() : zephTypes::DynString();
        if (name.IsEmpty())
            return;
        // The strong reference keeps the new loader alive until SetParent hands it to the group.
        StrongPtr<XoOnDemandLoad> loader = new XoOnDemandLoad;
        loader->SetFilename(name.c_str());
        loader->SetUseCache(false);
        loader->SetTTL(120000);
        // The scene converts what it loads.
        if (scene)
            loader->MakeRef(scene);
        loader->Load();
        loader->Show();
        // Bounds and kind are set before SetParent, so the loader does not enter the tree without
        // them.
        loader->PresetBoundingVolume(target->CreateBoundingVolume(XoProcess::KIND_VISUAL), XoProcess::KIND_VISUAL);
        loader->PresetKind(XoProcess::KB_VISUAL);
        loader->SetParent(group);
    };
    if (!TagReader(names).AtEnd())
        ForEachNamed(names, apply);
    else if (entity)
        apply(entity);
    return true;
}

bool HxTriggers::enabledisable(XoEntity* entity, const char* path, bool enable)
{
    XoEntity* target = entity;
    const std::string_view text = TrimBlanks(path ? path : "");
    if (!text.empty()) {
        // A path starts at the world and not at the trigger's entity, which then serves only for
        // the message below.
        target = GetWorld();
        std::string_view rest = text;
        while (target && !rest.empty()) {
            // Slash and blank both separate parts, so a name with a blank cannot be addressed.
            // "Hall/./Door" takes Hall below the world, skips the dot and takes Door below Hall;
            // doubled separators give empty parts, which are skipped too. A part below something
            // that is not a group ends the walk with null.
            const size_t cut = rest.find_first_of("/ ");
            const std::string part(rest.substr(0, cut));
            rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
            if (part.empty() || part == ".")
                continue;
            auto* group = zeph_cast<XoGroup>(target);
            target = group ? group->FindChildByName(part.c_str()) : nullptr;
        }
        if (!target && entity)
            zeph_Debug("%s", (std::string("enable/disable: object ") + std::string(text) + " not found on " +
                              NameOf(entity))
                                 .c_str());
    }
    if (!target)
        return false;
    // Down the chain of first children, where the converter put the
    // collision volume.
    for (XoEntity* at = target; at;) {
        // Disabling leaves a property that already begins with "HxDisable" as it is, so repeating
        // the command adds nothing.
        if (enable)
            at->RemoveProperty("HxDisable");
        else if (!at->FindPropertyPrefix("HxDisable"))
            at->SetProperty("HxDisable", nullptr);
        auto* group = zeph_cast<XoGroup>(at);
        // Follows the first child alone; siblings further along keep their state. The chain ends
        // at an empty group or at an entity that is not a group.
        at = group && group->GetChildCount() > 0 ? group->GetChildNo(0) : nullptr;
    }
    return true;
}

// ---- sound -----------------------------------------------------------------------------

XoSoundDevice* HxTriggers::AudioDevice() const
{
    HxUser* user = User();
    XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr;
    return spectator ? spectator->GetAudioDevice() : nullptr;
}

bool HxTriggers::playaudio(const char* object, const char* file, uint32_t count)
{
    XoSoundDevice* device = AudioDevice();
    if (!device)
        return false;
    // Loaded before the record is looked up or made, so a file that fails to load leaves the
    // records and a sound already playing untouched.
    XoSoundWave* wave = zeph_LoadWave(file);
    if (!wave)
        return false;
    AudioRecord* record = nullptr;
    // There is one record per object name, so a second playaudio for the same object reuses its
    // buffer. Names compare exactly, case included.
    for (const auto& r : audio_)
        if (std::strcmp(r->name, object) == 0)
            record = r.get();
    if (!record) {
        // The device is given the address of the buffer inside the record. Records are allocated
        // singly so that this address stays the same when the vector grows.
        audio_.push_back(std::make_unique<AudioRecord>());
        record = audio_.back().get();
        CopyText255(record->name, object);
        // "NULL" in any case asks for a sound without a place in the scene. The entity is looked
        // up only when the record is new; later plays under the name keep what was set then. An
        // unknown object is logged, and the sound plays without an entity.
        if (strcasecmp(object, "NULL") != 0) {
            XoGroup* world = GetWorld();
            XoEntity* source = world ? world->FindChildByName(object) : nullptr;
            if (source)
                record->buffer.Set3DEntity(source);
            else
                zeph_Debug("playaudio: object not found: %s", object);
        }
    }
    record->buffer.SetWave(wave);
    // The buffer gets just a flag: a count of 1 clears it, any other count sets it.
    record->buffer.loop = count != 1;
    device->PlaySound(&record->buffer);
    return true;
}

bool HxTriggers::stopaudio(const char* object)
{
    XoSoundDevice* device = AudioDevice();
    if (!device)
        return false;
    for (const auto& r : audio_) {
        if (std::strcmp(r->name, object) == 0) {
            // The record stays in the list, so the next playaudio for this object finds its buffer
            // and entity again.
            device->StopSound(&r->buffer);
            return true;
        }
    }
    zeph_Debug("stopaudio: no sound at object: %s", object);
    return false;
}
