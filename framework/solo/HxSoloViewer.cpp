/*
 * Runs a stack of single-object views and steers the top one by mode. Text commands, menu choices
 * and keys reach OnInput, while OnFrame handles held keys and motion; both can change the mode
 * through GoFly, which carries the viewpoint between the rig and the free orbit. Init builds a
 * view and sets the shown one aside, and Start with handle 0 brings the last one back.
 * Announcements can run code that closes the view, so view_ must be tested again after GoFly,
 * Announce or input passed on to the movement. The menu offer and the bookmarks are shared by the
 * whole process.
 */
#include "framework/solo/HxSoloViewer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "core/object/PropertyText.h"
#include "framework/HxCore.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/safeptr/HxSafePointers.h"
#include "framework/scene/HxScene.h"
#include "framework/user/HxUser.h"

HXCORE_IMPLEMENT_CLASS_EX(HxSoloViewer, HxUserOutputHandler, "Skylume SoloViewer", "Skylume", true, framework)

using zephTypes::DTransform;
using zephTypes::Vector3;

namespace {

// The closing blank belongs to the prefix, so "SOLOVIEW" alone or "SOLOVIEWFLY" is not taken as a
// command.
constexpr char kPrefix[] = "SOLOVIEW ";

// Windows virtual-key codes read here.
constexpr int32_t kLeftButton = 1;
constexpr int32_t kShift = 16;
constexpr int32_t kCtrl = 17;
constexpr int32_t kPageUp = 33;
constexpr int32_t kPageDown = 34;
constexpr int32_t kLeft = 37;
constexpr int32_t kUp = 38;
constexpr int32_t kRight = 39;
constexpr int32_t kDown = 40;
constexpr int32_t kKey1 = 49;
constexpr int32_t kPadPlus = 107;
constexpr int32_t kPadMinus = 109;
constexpr int32_t kPlus = 187;
constexpr int32_t kMinus = 189;

// The plus and minus keys change the turning speeds by these.
constexpr float kSlower = 0.8333333f;
// The two factors are near inverses, 1.2 * 0.8333333 = 1, so one press of plus undoes one press of
// minus.
constexpr float kFaster = 1.2f;
// A zoom step of one second brings the rig's camera this much closer.
constexpr float kCloser = 0.75f;
constexpr float kDegree = 3.14159265358979f / 180.0f;

// Shared by every solo viewer of the process.
bool offer = true;
// Slot k belongs to number key k + 1: key 3 has code 51, and 51 - 49 gives slot 2. A slot stays
// empty until a viewpoint is stored, and its content outlives the viewer that stored it.
std::array<std::optional<DTransform>, HxSoloViewer::kBookmarkCount> bookmarks;

// True when `text` begins with `word`, whatever follows. A shorter text is fine, because strncmp
// stops at its terminator.
bool StartsWith(const char* text, const char* word) { return std::strncmp(text, word, std::strlen(word)) == 0; }

const char* SkipBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// The next decimal number, or the fallback when none can be read or it is
// not finite; `p` moves past what was read.
float NextFloat(const char*& p, float fallback)
{
    p = SkipBlanks(p);
    const char* end = p;
    const double value = zeph::ParseFloatText(p, &end);
    if (end == p)
        return fallback;
    // Moves on before the range check, so a number that was read but is rejected is still used up
    // and the next call reads the one after it. When nothing could be read, `p` stays in front of
    // the bad text and the calls that follow take their fallbacks too.
    p = end;
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max())
        return fallback;
    return static_cast<float>(value);
}

// An unsigned whole number in C notation: 0 when none can be read, and
// nullopt for a sign or a number too large for a key, which name no object.
std::optional<uint32_t> Handle(const char* p)
{
    p = SkipBlanks(p);
    // strtoull would accept a minus sign and wrap the value round to a large one, so signs are
    // turned away before it runs.
    if (*p == '-' || *p == '+')
        return std::nullopt;
    // The cast is needed because isdigit is undefined for negative char values. Text without a
    // number gives 0, which Start treats as a request to close the view.
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return 0u;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number. Base 0 reads "16", "0x10" and "020" all as 16.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(p, &end, 0);
    if (errno == ERANGE || value > static_cast<unsigned long long>(std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

} // namespace

HxSoloViewer::View::View() = default;
HxSoloViewer::View::~View() = default;

HxSoloViewer::~HxSoloViewer()
{
    view_.reset();
    previous_.clear();
}

// ---- shared values -------------------------------------------------------------------

bool HxSoloViewer::GetOffer() { return offer; }
void HxSoloViewer::SetOffer(bool on) { offer = on; }

std::optional<DTransform> HxSoloViewer::GetBookmark(int32_t k)
{
    // The bounds test comes before the cast to size_t, which would turn a negative k into a huge
    // index.
    if (k < 0 || k >= kBookmarkCount)
        return std::nullopt;
    return bookmarks[static_cast<size_t>(k)];
}

void HxSoloViewer::ClearBookmarks()
{
    for (auto& bookmark : bookmarks)
        bookmark.reset();
}

// ---- views ---------------------------------------------------------------------------

int32_t HxSoloViewer::GetSoloviewCount() const
{
    return view_ ? static_cast<int32_t>(previous_.size()) + 1 : 0;
}

XoEntity* HxSoloViewer::ShownObject() const
{
    return view_ && view_->rig ? view_->rig->GetObject() : nullptr;
}

void HxSoloViewer::Init(XoEntity* object, float distance_factor, float elevation, float spin, HxUser* user)
{
    // A null user keeps the one the handler already has, which is how Start calls this.
    if (user)
        SetUser(user);
    user = GetUser();
    if (!user || !object)
        return;

    // The rig first: an object that cannot be copied leaves the shown view
    // as it was.
    StrongPtr<XoSoloViewer> rig = new XoSoloViewer;
    rig->Init(object, distance_factor, elevation, spin);
    XoCamera* rig_camera = rig->GetCamera();
    if (!rig_camera)
        return;

    // From here on the call goes through: the refusals above return before viewed_, view_ or
    // previous_ is touched.
    viewed_ = object;
    if (view_) {
        PutAside(*view_);
        previous_.push_back(std::move(view_));
    }
    view_ = std::make_unique<View>();
    View& view = *view_;
    // The mode is set directly, not through GoFly, because the rig has just been built in the
    // auto-orbit pose and there is no earlier viewpoint to carry over.
    view.mode = kAutoOrbit;
    view.rig = rig;
    view.fly_camera = new XoCamera("Soloview FlyCam");
    view.movement.SetUser(user);
    view.movement.SetEntities(view.fly_camera.get(), view.fly_camera.get());

    // Fly mode starts at the auto-orbit viewpoint.
    view.fly_camera->SetParent(rig->GetRoot());
    // The world transform is brought up to date before it is copied on the next line; otherwise
    // the fly camera could start from an old position.
    rig_camera->UpdateWorldSpace();
    view.fly_camera->GetTransformRef() = rig_camera->GetWorldTransform();

    HxPuppet* avatar = user->GetPuppet();
    if (avatar) {
        view.movement.SetWalkSpeed(avatar->GetWalkSpeed());
        view.movement.SetTurnSpeed(avatar->GetTurnSpeed());
    }
    // The free orbit works in the rig's coordinates, where the copy shown
    // stands.
    view.free_orbit.Init(rig->GetRoot(), rig->GetObject(), distance_factor, elevation, spin, user);
    // Without an avatar the free orbit and the movement keep their own default speeds.
    if (avatar) {
        view.free_orbit.SetSpeed(avatar->GetWalkSpeed());
        view.free_orbit.SetTurnSpeed(avatar->GetTurnSpeed());
    }

    // The view is complete by now, so a GetCamera call made during activation already finds the
    // rig's camera. The announcement comes last because its receiver may close the view.
    Activate();
    Announce("SOLOVIEWER IS_AUTOORBIT");
}

void HxSoloViewer::PutAside(View& view)
{
    view.free_orbit.ShowTarget(false);
    view.free_orbit.HideCrossHair();
}

void HxSoloViewer::Announce(const char* text)
{
    if (HxUser* user = GetUser())
        user->Notify(HXMSG_TEXT, text);
}

// The announcement goes out first, even without a view or when the mode is already shown; the pose
// changes only on a real switch. Auto orbit takes its pose from the free orbit, and the free orbit
// from the rig. Fly mode takes nothing over, so the fly camera stays where it was last left.
void HxSoloViewer::GoFly(flymode_t mode)
{
    static constexpr const char* kTexts[] = {"SOLOVIEWER IS_FLYING", "SOLOVIEWER IS_AUTOORBIT",
                                             "SOLOVIEWER IS_ORBIT"};
    // The mode is also the index into kTexts, so this check keeps the lookup inside its three
    // entries.
    if (mode < kFly || mode > kFreeOrbit)
        return;
    Announce(kTexts[mode]);
    // The announcement may have closed the view.
    if (!view_ || view_->mode == mode)
        return;
    View& view = *view_;
    // The free orbit's cross-hair steers nothing in the other modes.
    if (view.mode == kFreeOrbit)
        view.free_orbit.HideCrossHair();
    view.mode = mode;
    XoSoloViewer* rig = view.rig.get();
    XoGroup* rotator = rig ? rig->GetRotator() : nullptr;
    XoCamera* rig_camera = rig ? rig->GetCamera() : nullptr;
    XoMotionController* spinner = rig ? rig->GetSpinner() : nullptr;
    XoCamera* orbit_camera = view.free_orbit.GetCamera();
    if (!rotator || !rig_camera || !spinner || !orbit_camera)
        return;

    if (mode == kAutoOrbit) {
        // Auto orbit goes on from where the free orbit stood.
        rotator->MoveTo(view.free_orbit.GetTargetPosition());
        rotator->SetDirection(orbit_camera->GetDirection());
        // The rig's camera sits on the rotator's negative z axis, so distance and z have opposite
        // signs: a target distance of 4 becomes z = -4. The switch to free orbit below negates z
        // to get the distance back.
        rig_camera->MoveToZ(-view.free_orbit.GetTargetDistance());
        spinner->Enable();
        return;
    }
    if (mode == kFreeOrbit) {
        orbit_camera->SetDirection(rotator->GetDirection());
        view.free_orbit.SetTarget(rotator->GetPosition(), -rig_camera->GetPosition().z);
        // Direction, target and distance must be set by now, as the camera is placed from them.
        view.free_orbit.LookAtTarget();
    }
    spinner->Disable();
    rig_camera->UpdateWorldSpace();
}

XoCamera* HxSoloViewer::GetCamera()
{
    if (!view_)
        return nullptr;
    switch (view_->mode) {
    case kFly:
        return view_->fly_camera.get();
    case kFreeOrbit:
        return view_->free_orbit.GetCamera();
    default:
        return XoSoloViewer::GetCamera(view_->rig.get(), nullptr);
    }
}

// Moves the orbit centre of the current mode only. Fly mode has no centre, so the call then
// changes nothing.
void HxSoloViewer::SetTargetParams(const Vector3& point, float distance)
{
    if (!view_)
        return;
    View& view = *view_;
    if (view.mode == kFreeOrbit) {
        view.free_orbit.ShowTarget(point);
        view.free_orbit.SetTarget(point, distance);
    } else if (view.mode == kAutoOrbit && view.rig && view.rig->GetRotator() && view.rig->GetCamera()) {
        view.rig->GetRotator()->MoveTo(point);
        view.rig->GetCamera()->MoveToZ(-distance);
    }
}

// Only the three per-viewer flags go back to their defaults. Open views, the shared offer and the
// bookmarks stay as they are.
void HxSoloViewer::Generate()
{
    HxUserOutputHandler::Generate();
    modes_menu_hidden_ = false;
    show_orbit_centre_ = true;
    invert_elevation_ = true;
}

// ---- the frame -----------------------------------------------------------------------

bool HxSoloViewer::IsShowing() const { return GetUser() && IsActive() && view_; }

bool HxSoloViewer::KeyDown(int32_t key) const
{
    HxUser* user = GetUser();
    return user && user->GetInput().GetKeyState(key);
}

void HxSoloViewer::OnFrame(float seconds)
{
    if (!IsShowing())
        return;
    View& view = *view_;
    // Worked out again on every frame, so HIDEORBITCENTER only has to set the flag and a mode
    // change needs no code of its own for the mark.
    view.free_orbit.ShowTarget(show_orbit_centre_ && view.mode != kFly);
    switch (view.mode) {
    case kFreeOrbit:
        view.free_orbit.SetInvert(invert_elevation_);
        view.free_orbit.OnFrame(seconds);
        break;
    case kAutoOrbit:
        AutoOrbitFrame(seconds);
        break;
    case kFly:
        view.movement.OnFrame(seconds);
        break;
    default:
        break;
    }
    // Picks between frames see the camera where it now stands.
    if (view_)
        if (XoCamera* camera = GetCamera())
            camera->UpdateWorldSpace();
}

void HxSoloViewer::RaiseRotator(float a)
{
    XoGroup* rotator = view_ && view_->rig ? view_->rig->GetRotator() : nullptr;
    // Angles are in radians. With the limit of 89 degrees, about 1.5533, a rotator at 1.54 raised
    // by 0.02 stops at 1.5533 and not at 1.56.
    if (rotator)
        rotator->SetEl(std::clamp(rotator->GetEl() + a, -DSoloViewerFreeOrbit::kMaxElevation,
                                  DSoloViewerFreeOrbit::kMaxElevation));
}

// Acts on keys that are held, at most one branch a frame: Page Up wins over Page Down, then Up,
// Down and last Left or Right. GoFly may close the view, so nothing after it may use the rig.
void HxSoloViewer::AutoOrbitFrame(float dt)
{
    XoCamera* rig_camera = view_->rig ? view_->rig->GetCamera() : nullptr;
    if (!rig_camera)
        return;
    // One radian a second. With invert on, a frame of 0.02 s gives s = -0.02, so Page Up lowers
    // the rotator by 0.02.
    const float s = invert_elevation_ ? -dt : dt;
    const bool ctrl = KeyDown(kCtrl);
    const bool shift = KeyDown(kShift);
    if (KeyDown(kPageUp)) {
        RaiseRotator(s);
    } else if (KeyDown(kPageDown)) {
        RaiseRotator(-s);
    } else if (KeyDown(kUp)) {
        if (ctrl)
            GoFly(kFreeOrbit);
        else if (shift)
            RaiseRotator(s);
        else
            rig_camera->MoveToZ(rig_camera->GetPosition().z * std::pow(kCloser, dt));
    } else if (KeyDown(kDown)) {
        if (ctrl)
            GoFly(kFreeOrbit);
        else if (shift)
            RaiseRotator(-s);
        else
            rig_camera->MoveToZ(rig_camera->GetPosition().z / std::pow(kCloser, dt));
    } else if (!ctrl && !shift && (KeyDown(kLeft) || KeyDown(kRight))) {
        GoFly(kFreeOrbit);
    }
}

// ---- input ---------------------------------------------------------------------------

bool HxSoloViewer::OnInput(int32_t id, const void* data)
{
    // Menu and text messages are handled before the IsShowing test because they must work without
    // a view: that is when "Soloview" is offered and START opens one.
    if (id == HXMSG_CONTEXTMENU) {
        if (data)
            AddMenuItems(*static_cast<HxContextMenu::ContextMenu*>(const_cast<void*>(data)));
        return false;
    }
    if (id == HXMSG_TEXT) {
        const char* text = static_cast<const char*>(data);
        if (!text || !StartsWith(text, kPrefix))
            return false;
        // sizeof counts the terminator, hence the minus 1: the 9 characters of the prefix are
        // skipped. The text counts as consumed even when Command does not know the word.
        Command(text + sizeof kPrefix - 1);
        return true;
    }
    if (!IsShowing())
        return false;

    const intptr_t code = HxEventCode(data);
    if (id == HXEV_KEYDOWN && view_->mode != kFly) {
        const bool slower = code == kPadMinus || code == kMinus;
        const bool faster = code == kPadPlus || code == kPlus;
        if (slower || faster) {
            const float f = slower ? kSlower : kFaster;
            View& view = *view_;
            // The speeds of both steered modes change along with the spinner's, so a new pace
            // carries over when the mode changes.
            view.movement.SetTurnSpeed(view.movement.GetTurnSpeed() * f);
            view.free_orbit.SetTurnSpeed(view.free_orbit.GetTurnSpeed() * f);
            if (XoMotionController* spinner = view.rig ? view.rig->GetSpinner() : nullptr)
                spinner->SetAngVel(spinner->GetMotionInfo().angVel * f);
        }
    }
    if (view_->mode == kFreeOrbit)
        view_->free_orbit.OnInput(id, data);
    else if (view_->mode == kFly)
        view_->movement.OnInput(id, data);
    // The view may have been closed by what the movement sent.
    if (!IsShowing())
        return false;
    if (id == HXEV_KEYDOWN)
        OnKeyDown(static_cast<int32_t>(code));
    if (id == HXEV_BUTTONDOWN && code == kLeftButton && IsShowing())
        OnClick();
    return false;
}

// The caller must have checked IsShowing, since view_ is used untested here.
void HxSoloViewer::OnKeyDown(int32_t key)
{
    View& view = *view_;
    if (view.mode == kAutoOrbit && (key == kLeft || key == kRight)) {
        XoMotionController* spinner = view.rig ? view.rig->GetSpinner() : nullptr;
        if (spinner) {
            if (spinner->IsEnabled()) {
                spinner->Disable();
            } else {
                Vector3 w = spinner->GetMotionInfo().angVel;
                // Left always restarts the spin with a negative y and Right with a positive one,
                // whatever the earlier direction; the speed is kept. A spin of -1.05 stopped and
                // restarted with Right runs at +1.05.
                w.y = key == kLeft ? -std::fabs(w.y) : std::fabs(w.y);
                spinner->SetAngVel(w);
                spinner->Enable();
            }
        }
    }
    if (key < kKey1 || key >= kKey1 + kBookmarkCount)
        return;
    auto& bookmark = bookmarks[static_cast<size_t>(key - kKey1)];
    if (view.mode == kFly && KeyDown(kCtrl)) {
        view.fly_camera->UpdateWorldSpace();
        bookmark = view.fly_camera->GetWorldTransform();
    } else if (bookmark) {
        // Copied out first, so the value does not depend on the shared slot while GoFly makes its
        // announcement. Afterwards view_ is tested instead of using `view`, which would dangle if
        // the view had been closed.
        const DTransform to = *bookmark;
        GoFly(kFly);
        if (view_)
            view_->fly_camera->GetTransformRef() = to;
    }
}

// Needs a user and a view, which OnInput checks before calling. Only a click with Ctrl in free
// orbit changes the centre: empty space returns it to the shown object, a hit moves it to the
// point that was hit.
void HxSoloViewer::OnClick()
{
    HxUser* user = GetUser();
    View& view = *view_;
    XoEntity* group = user->GetPickedGroup();
    const bool ctrl = KeyDown(kCtrl);
    Vector3 point;
    float distance = 0.0f;
    if (!group) {
        if (ctrl && view.mode == kFreeOrbit) {
            DSoloViewerFreeOrbit::GetObjectPosition(ShownObject(), point, distance);
            view.free_orbit.SetTarget(point, distance);
            view.free_orbit.ShowTarget(point);
        }
        return;
    }
    if (!ctrl)
        return;
    // The distance comes from the whole picked group. Its centre is only a stand-by, replaced
    // below when the pick gives an exact hit point, which is turned from the entity's own
    // coordinates into world ones.
    DSoloViewerFreeOrbit::GetObjectPosition(group, point, distance);
    Vector3 hit;
    if (XoEntity* entity = user->GetPick(&hit)) {
        entity->UpdateWorldSpace();
        point = entity->GetWorldTransform().TransformPoint(hit);
    }
    if (view.mode == kFreeOrbit) {
        view.free_orbit.ShowTarget(point);
        view.free_orbit.SetTarget(point, distance);
    }
}

void HxSoloViewer::AddMenuItems(HxContextMenu::ContextMenu& menu)
{
    if (view_) {
        if (modes_menu_hidden_)
            return;
        if (view_->mode != kFly)
            menu.AddItem("Free Mode,SOLOVIEW FLY");
        if (view_->mode != kAutoOrbit)
            menu.AddItem("Orbit Mode,SOLOVIEW ORBIT");
        if (view_->mode != kFreeOrbit)
            menu.AddItem("Free Orbit Mode,SOLOVIEW FREEORBIT");
        menu.AddItem("Close Soloview,SOLOVIEW START 0");
        return;
    }
    HxUser* user = GetUser();
    HxScene* scene = GetScene();
    // The root test keeps the offer to objects that stand in the scene's world.
    if (!offer || !user || !scene || !menu.group || menu.group->GetRoot() != scene->GetWorld())
        return;
    auto* pointers = zeph_cast<HxSafePointers>(scene->FindObject(&HxSafePointers::_CD));
    if (!pointers)
        return;
    // The number stored here is the handle that START later looks up. It is stored before the
    // hidden flag is tested, so a hidden menu still adds an entry.
    const int32_t n = pointers->StorePointer(user->GetPick());
    if (!modes_menu_hidden_)
        menu.AddItem("Soloview,SOLOVIEW START " + std::to_string(n));
}

// ---- text commands -------------------------------------------------------------------

void HxSoloViewer::Command(const char* rest)
{
    if (StartsWith(rest, "FLY")) {
        GoFly(kFly);
    } else if (StartsWith(rest, "ORBIT")) {
        GoFly(kAutoOrbit);
    } else if (StartsWith(rest, "FREEORBIT")) {
        GoFly(kFreeOrbit);
    } else if (StartsWith(rest, "ALWAYS")) {
        const char* p = SkipBlanks(rest + 6);
        char* end = nullptr;
        const long long n = std::strtoll(p, &end, 0);
        // No number turns the offer on, as does any number but zero: "ALWAYS" and "ALWAYS 0x10"
        // switch it on, "ALWAYS 00" off.
        offer = end == p || n != 0;
    } else if (StartsWith(rest, "START ")) {
        Start(rest + 6);
    } else if (StartsWith(rest, "SETCENTER ")) {
        SetCenter(rest + 10);
    } else if (StartsWith(rest, "HIDEVIEWMODESMENU")) {
        modes_menu_hidden_ = true;
    } else if (StartsWith(rest, "SHOWVIEWMODESMENU")) {
        modes_menu_hidden_ = false;
    } else if (StartsWith(rest, "HIDEORBITCENTER ")) {
        // Only the first character after the blanks counts: "0" hides the mark, while "1" or no
        // argument shows it.
        show_orbit_centre_ = *SkipBlanks(rest + 16) != '0';
    }
}

void HxSoloViewer::Start(const char* args)
{
    // The shown view goes before the handle is even read. An unknown handle therefore leaves no
    // view on screen, and a good one replaces the view instead of stacking it, because Init finds
    // view_ empty. Views put aside earlier stay in previous_.
    if (view_) {
        view_.reset();
        Deactivate();
    }
    const std::optional<uint32_t> handle = Handle(args);
    if (handle && *handle == 0) {
        if (previous_.empty()) {
            Announce("SOLOVIEWER IS_STOP");
            return;
        }
        view_ = std::move(previous_.back());
        previous_.pop_back();
        Activate();
        // The view kept its own mode, so GoFly only announces it and leaves the pose alone.
        GoFly(view_->mode);
        return;
    }

    // The numbers after the handle; a missing or unreadable one takes its
    // default.
    const char* p = SkipBlanks(args);
    while (*p && *p != ' ' && *p != '\t')
        ++p;
    const float percent = NextFloat(p, 100.0f);
    const float elevation = NextFloat(p, 25.0f);
    const float spin = NextFloat(p, 60.0f);

    HxScene* scene = GetScene();
    auto* pointers = scene ? zeph_cast<HxSafePointers>(scene->FindObject(&HxSafePointers::_CD)) : nullptr;
    if (!handle || !pointers)
        return;
    auto* object = zeph_cast<XoEntity>(pointers->GetPointer(static_cast<int32_t>(*handle)));
    // "START 16 200 -10 0" arrives as distance factor 2.0, elevation about -0.1745 radians and
    // spin 0. An object that is not an XoEntity, or no longer there, gives null and shows nothing.
    if (object)
        Init(object, percent * 0.01f, elevation * kDegree, spin * kDegree, nullptr);
}

void HxSoloViewer::SetCenter(const char* args)
{
    const char* p = args;
    // The order in the text is x, z, y: "1 2 3 4" gives the point (1, 3, 2) and the distance 4.
    const float x = NextFloat(p, 0.0f);
    const float z = NextFloat(p, 0.0f);
    const float y = NextFloat(p, 0.0f);
    const float distance = NextFloat(p, 0.0f);
    const Vector3 point(x, y, z);
    SetTargetParams(point, distance);
    if (view_ && view_->free_orbit.GetOrbitCenter()) {
        view_->free_orbit.ShowTarget(point);
        // Shows the mark at once in whichever mode is current; the next OnFrame hides it again in
        // fly mode or while the centre mark is switched off.
        view_->free_orbit.ShowTarget(true);
    }
}
