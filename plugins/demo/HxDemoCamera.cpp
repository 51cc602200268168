/*
 * Turns a user's input events and text commands into demo actions. OnInput sorts the events: mouse
 * buttons reach the click selection and the on-screen buttons, keys the hot keys, and texts go to
 * Dispatch, which strips a keyword and passes the remainder to the member that handles it. Answers
 * return to the front end through Reply or ReplyWhole. Recording and playing both begin with
 * StopDemo, so starting one ends the other, and demo_avatar_ is the avatar that shows their
 * information lines.
 */
#include "plugins/demo/HxDemoCamera.h"

#include <cmath>
#include <cstdio>

#include "core/kernel/ZephFrontEnds.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/scene/HxScene.h"
#include "framework/user/HxUser.h"
#include "plugins/demo/ArgScan.h"

using hxdemo::NextWord;
using hxdemo::TakePrefix;

ZEPH_IMPLEMENT_CLASS_EX(HxDemoCamera, HxUserInputHandler, "Skylume DemoCamera", "Skylume", true, &CR_Brix::instance,
                        2792, &HxDemoP::library)

namespace {

// Degrees in one radian, 180 divided by pi.
constexpr float kDegrees = 57.29578f;
constexpr intptr_t kLeft = 1;
constexpr intptr_t kRight = 2;
// Virtual-key numbers, as the key events carry them.
constexpr intptr_t kHome = 0x24;
constexpr intptr_t kShift = 0x10;
constexpr intptr_t kControl = 0x11;
// The record and play file of the hot keys.
constexpr const char* kHotKeyDemo = "HxDemo.hxrec";

// Longer text is cut at 255 characters, the same limit that Reply applies.
std::string Printf(const char* format, auto... values)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

} // namespace

HxDemoCamera::HxDemoCamera() = default;

HxDemoCamera::~HxDemoCamera()
{
    // Fetches still running end first: nothing is applied any more.
    layout_loads_.clear();
    // The buttons leave the user's view before the user link is gone.
    buttons_.Clear();
    pictures_.Clear();
}

void HxDemoCamera::OnFrame(float)
{
    if (!layout_loads_.empty())
        ApplyLayoutLoads();
}

XoGroup* HxDemoCamera::GetWorld()
{
    // Looked up again whenever the link is null; without a scene the result stays null, which
    // callers must expect.
    if (!world_)
        if (HxScene* scene = GetScene())
            world_ = scene->GetWorld();
    return world_.get();
}

// Short answers go this way; XML goes through ReplyWhole, since a cut document could not be
// parsed.
void HxDemoCamera::Reply(const std::string& text) { NotifyFrontEnd(hxdemo::Cut255(text).c_str()); }

void HxDemoCamera::ReplyWhole(const std::string& text) { NotifyFrontEnd(text.c_str()); }

void HxDemoCamera::InfoLine(const char* text)
{
    // Shows nothing without a demo avatar, so a caller must set demo_avatar_ before the line and
    // clear it after.
    if (HxPuppet* avatar = demo_avatar_.get())
        avatar->AddInfoLine("Demo ", text);
}

bool HxDemoCamera::OnInput(int32_t id, const void* data)
{
    // A command may end this handler (a button's function removing it).
    StrongPtr<HxDemoCamera> hold(this);
    const intptr_t code = HxEventCode(data);
    switch (id) {
    case HXEV_BUTTONDOWN:
        if (code == kLeft)
            ButtonDown();
        else if (code == kRight && IsPlaying())
            StopDemo();
        return false;
    case HXEV_BUTTONUP:
        if (code == kLeft)
            ButtonUp();
        return false;
    case HXEV_KEYDOWN:
        // The one event besides text whose handler may answer true, which keeps it from other
        // handlers.
        return KeyDown(code);
    case HXMSG_CONTEXTMENU:
        highlighter_.RestoreLook();
        return false;
    case HXMSG_USER_STOPS:
        demo_avatar_ = nullptr;
        return false;
    case HXMSG_TEXT:
        return Dispatch(static_cast<const char*>(data));
    default:
        return false;
    }
}

void HxDemoCamera::ButtonDown()
{
    HxUser* user = GetUser();
    if (!user)
        return;
    // Remembered for ButtonUp, which measures the direction of the drag from here.
    user->GetInput().GetMousePos(down_.x, down_.y);
    // May be null over empty space; Click then answers "3DDBASE NULL".
    XoEntity* picked = user->GetPick();
    Reply(highlighter_.Click(picked, GetWorld()));
}

void HxDemoCamera::ButtonUp()
{
    HxUser* user = GetUser();
    if (!user)
        return;
    user->GetInput().GetMousePos(up_.x, up_.y);
    // The angle runs from the press to the release: from (100, 100) to (100, 150) it is atan2(50,
    // 0), about 90 degrees. A release on the same spot gives 0.
    Reply(Printf("MOUSE DIRECTION %f", std::atan2(up_.y - down_.y, up_.x - down_.x) * kDegrees));
    // By index: a function may add buttons.
    for (int32_t i = 0; i < buttons_.Count(); ++i)
        buttons_[i].HitTest(up_.x, up_.y);
}

bool HxDemoCamera::KeyDown(intptr_t key)
{
    // Tested before the user is fetched and without modifiers, so guide-line mode takes Home in
    // any case.
    if (key == kHome && guide_lines_.IsOn())
        return true;
    HxUser* user = GetUser();
    // Letter keys have their upper-case character as their number, so the plain characters can be
    // compared.
    if (!user || (key != 'R' && key != 'P'))
        return false;
    const HxUserInput& input = user->GetInput();
    if (!input.GetKeyState(kShift) || !input.GetKeyState(kControl))
        return false;
    // Each key toggles its own activity and leaves the other alone: R while playing does nothing,
    // and neither does P while recording.
    if (key == 'R') {
        if (IsRecording())
            StopDemo();
        else if (!IsDemoActive())
            StartRecording(kHotKeyDemo);
    } else {
        if (IsPlaying())
            StopDemo();
        else if (!IsDemoActive())
            StartPlaying(kHotKeyDemo);
    }
    // The hot keys are not swallowed, so other handlers see them too.
    return false;
}

// True means the command is taken, false lets it go on to other handlers. Some commands are
// carried out here and still answer false.
bool HxDemoCamera::Dispatch(const char* text)
{
    // A null text becomes an empty one, which matches no keyword. Anything past 255 characters is
    // lost before the keywords are compared.
    std::string command = hxdemo::Cut255(text ? text : "");
    // Keywords in this order; the first that begins the text wins.
    // Both go on to other handlers.
    if (TakePrefix(command, "SAVEXMLLAYOUT")) {
        SaveLayout();
        return false;
    }
    if (TakePrefix(command, "LOADXMLLAYOUT")) {
        LoadLayout(command);
        return false;
    }
    // The blank belongs to the keyword: "DEMOCAMERA" alone does not match, whereas "GETCAMERA"
    // below matches with or without more text.
    if (TakePrefix(command, "DEMOCAMERA "))
        return DemoCommand(command);
    if (TakePrefix(command, "GETCAMERA")) {
        ReplyCamera();
        return false;
    }
    if (TakePrefix(command, "SETMATERIAL ")) {
        materials_.Command(command, GetWorld());
        return false;
    }
    if (TakePrefix(command, "OVEROBJECT "))
        return false;
    if (TakePrefix(command, "CLICKOBJECT ")) {
        // Only the first character decides: "CLICKOBJECT 0" turns selection off, "CLICKOBJECT 1"
        // turns it on.
        highlighter_.Enable(hxdemo::FlagOn(command));
        return false;
    }
    if (TakePrefix(command, "SENDPOSITION "))
        return false;
    // A match in this chain ends at the final return true. The three tooltip keywords are taken
    // without any action, and an unknown text leaves through the last branch with false.
    if (TakePrefix(command, "LOCATION "))
        objects_.Location(*this, command);
    else if (TakePrefix(command, "ANITEXTURE "))
        objects_.AniTexture(*this, command);
    else if (TakePrefix(command, "SETPARENT "))
        objects_.SetParent(*this, command);
    else if (TakePrefix(command, "GETPIVOT "))
        objects_.GetPivot(*this, command);
    else if (TakePrefix(command, "GETSCALE "))
        objects_.GetScale(*this, command);
    else if (TakePrefix(command, "GUIDELINE "))
        guide_lines_.Command(*this, command);
    else if (TakePrefix(command, "OBJECTINVOL "))
        objects_.ObjectInVolume(*this, command);
    else if (TakePrefix(command, "ONSCREENBUTTON "))
        OnScreenButtonCommand(command);
    else if (TakePrefix(command, "PAINTING "))
        PaintingCommand(command);
    else if (!TakePrefix(command, "TOOLTIPTEXT ") &&
             !TakePrefix(command, "TOOLTIPFONT ") && !TakePrefix(command, "TOOLTIPSIZE "))
        return false;
    return true;
}

bool HxDemoCamera::DemoCommand(std::string argument)
{
    // The whole remainder is the file name, blanks included: "REC my demo.hxrec" records to "my
    // demo.hxrec".
    if (TakePrefix(argument, "REC "))
        StartRecording(argument);
    else if (TakePrefix(argument, "PLAY "))
        StartPlaying(argument);
    else if (TakePrefix(argument, "STOP"))
        StopDemo();
    else if (TakePrefix(argument, "BINARY "))
        demo_avatar_ = nullptr;
    // "EXPORTPROGRESS ", "PLAYAT ", "PLAYLOOP " and anything else: taken,
    // nothing done.
    return true;
}

void HxDemoCamera::ReplyCamera()
{
    HxUser* user = GetUser();
    HxPuppet* avatar = user ? user->GetPuppet() : nullptr;
    XoCamera* camera = avatar ? avatar->GetCamera() : nullptr;
    // The bare keyword is still sent, so the front end gets an answer even without a camera.
    if (!camera) {
        Reply("HXDEMO ");
        return;
    }
    // Brings the world transform up to date before the position and angles are read from it.
    camera->UpdateWorldSpace();
    const zephTypes::Vector3& p = camera->GetWorldPosition();
    // The casts cut toward zero: 89.9 degrees is sent as 89 and -0.5 as 0.
    Reply(Printf("HXDEMO GOTO XYZDE %.2f %.2f %.2f %d %d", p.x, p.y, p.z,
                 static_cast<int>(camera->GetWorldAz() * kDegrees), static_cast<int>(camera->GetWorldEl() * kDegrees)));
}

void HxDemoCamera::StartRecording(const std::string& name)
{
    StopDemo();
    HxUser* user = GetUser();
    HxPuppet* avatar = user ? user->GetPuppet() : nullptr;
    std::string path;
    bool created = false;
    // StopDemo returns early when no demo is active, so the file is closed here in either case.
    record_file_.Close();
    if (!user || user->GetOrigin() == HxOrigin::Local) {
        // The console and the hot key: the file is made anew, replacing one
        // that is there.
        path = hxdemo::IsRelativeName(name) ? hxdemo::DesktopFolder() + name : name;
        // A relative name goes under the desktop folder, any other name is used as it stands.
        created = record_file_.Create(path.c_str(), true);
    } else {
        // A page, a button, a model or the session: only a new file in the
        // user's own folders.
        std::string why;
        if (hxdemo::UntrustedRecordPath(name, path, why))
            created = record_file_.CreateNew(path.c_str());
        else
            zeph_Debug("demo record file %s refused: %s", name.c_str(), why.c_str());
        // A refusal leaves the path empty; the given name then serves in the failure message.
        if (path.empty())
            path = name;
    }
    if (created) {
        // Set before InfoLine, which writes to this avatar.
        demo_avatar_ = avatar;
        InfoLine("Demo recording...");
        zeph_Debug("Recording demo to::::: %s", path.c_str());
        // Without an avatar there is nothing to record, so the new file is closed at once.
        if (!avatar)
            record_file_.Close();
        return;
    }
    // The avatar of the failed start shows the line; no demo is active.
    if (avatar)
        avatar->AddInfoLine("Demo ", "Demo recording failed");
    zeph_Debug("Failed to start recording demo to %s", path.c_str());
}

void HxDemoCamera::StartPlaying(const std::string& name)
{
    StopDemo();
    std::string path = name;
    // A relative name is looked for in DocDir, or in the desktop folder when that variable is
    // empty.
    if (hxdemo::IsRelativeName(name)) {
        const std::string documents = hxdemo::AppVariable("DocDir");
        path = (documents.empty() ? hxdemo::DesktopFolder() : documents) + name;
    }
    play_file_.Close();
    // A file that cannot be opened ends the attempt silently, with the earlier demo already
    // stopped.
    if (!play_file_.Open(path.c_str(), false))
        return;
    HxUser* user = GetUser();
    demo_avatar_ = user ? user->GetPuppet() : nullptr;
    position_ = -1.0f;
    total_length_ = 0.0f;
    zephTypes::String line;
    // Finds the length before playing. A "TOTAL " line gives it directly and ends the search;
    // otherwise the first word of each line is read as a number and the last one stays, so lines
    // starting with 0.5 and 12.25 give 12.25. An empty line also ends the search.
    while (play_file_.ReadLine(line)) {
        std::string text = line.c_str();
        if (TakePrefix(text, "TOTAL ")) {
            std::string word = NextWord(text);
            total_length_ = hxdemo::NextNumber(word);
            break;
        }
        if (text.empty())
            break;
        std::string word = NextWord(text);
        total_length_ = hxdemo::NextNumber(word);
    }
    // The search has moved through the file, so playing must start again from the top.
    play_file_.SetPos(0);
    InfoLine("Demo playing");
    zeph_Debug("Playing demo");
}

void HxDemoCamera::StopDemo()
{
    // Makes the call harmless when nothing runs, which both start functions rely on.
    if (!IsDemoActive())
        return;
    // The messages come before the closing below: the open files decide which text is sent, and
    // InfoLine still needs demo_avatar_.
    if (record_file_.IsOpen()) {
        InfoLine("Demo recording stopped");
        zeph_Debug("Stopped recording demo");
    }
    if (play_file_.IsOpen()) {
        InfoLine("Demo stopped");
        zeph_Debug("Stopped playing demo");
        // Without a length the progress is 0, never "inf" or "nan".
        const float progress = total_length_ != 0.0f ? position_ / total_length_ * 100.0f : 0.0f;
        // Progress is a percentage: position 30 of length 120 is sent as "DEMOCAMERA STOP 25.00".
        Reply(Printf("DEMOCAMERA STOP %.2f", static_cast<double>(std::isfinite(progress) ? progress : 0.0f)));
    }
    record_file_.Close();
    play_file_.Close();
    demo_avatar_ = nullptr;
}

void HxDemoCamera::OnScreenButtonCommand(std::string argument)
{
    // The first word names the button and the rest is its sub-command.
    const std::string name = NextWord(argument);
    const int32_t index = buttons_.Find(name);
    // An unknown name is accepted only with "NEW", which adds the button; other sub-commands for
    // it are dropped without a reply. For a known name even "NEW" goes to the button itself.
    if (index < 0) {
        if (argument.starts_with("NEW"))
            buttons_.Append(GetUser()).name = hxdemo::Cut255(name);
        return;
    }
    buttons_[index].Command(argument);
}

void HxDemoCamera::PreparePicturesGroup()
{
    // Made once and kept, so repeated calls do not add a second group to the world.
    if (pictures_group_)
        return;
    pictures_group_ = new XoGroup("_PaintingObjects");
    pictures_group_->SetParent(GetWorld());
}

void HxDemoCamera::PaintingCommand(std::string argument)
{
    // Must come before the Append below, which hands the group to the new picture.
    if (pictures_.Empty())
        PreparePicturesGroup();
    const std::string name = NextWord(argument);
    const int32_t index = pictures_.Find(name);
    if (index < 0) {
        if (argument.starts_with("NEW"))
            pictures_.Append(pictures_group_.get()).name = hxdemo::Cut255(name);
        return;
    }
    hxdemo::PaintingObject& picture = pictures_[index];
    // An upload sends a file of the user's to the configured server: pages
    // and the console may, models and sessions may not.
    if (HxUser* user = GetUser();
        user && argument.starts_with("UPLOAD ") && !HxAllows(user->GetOrigin(), HxOrigin::Page)) {
        zeph_Debug("PAINTING UPLOAD refused: from %s", HxOriginName(user->GetOrigin()));
        return;
    }
    // Handled here rather than by Execute, because the answer is a document that must not pass
    // through the cut in Reply.
    if (argument.starts_with("INFORMATION")) {
        hxdemo::XmlDom dom;
        hxdemo::XmlDom::Node root = dom.CreateElement("skylume");
        hxdemo::XmlDom::SetAttribute(root, "Module", "Hx Project");
        // append_copy puts a deep copy of the picture's element under the root, which is then
        // written out as one document.
        root.append_copy(picture.WriteXml(dom));
        ReplyWhole("PAINTING INFORMATION " + hxdemo::XmlDom::GetXml(root));
        return;
    }
    // An empty result means that the command has nothing to report, and no line is sent.
    const std::string reply = picture.Execute(argument);
    if (!reply.empty())
        Reply("PAINTING " + name + " " + reply);
}
