// The user's own words, tried in the order of the table below; the first
// that matches acts. A prefix word matches the beginning of the text over
// its whole length, without regard to case, and its argument is the rest of
// the text, unchanged; an exact word matches the whole text. Every word
// needs an origin (the table's column): a command of a less trusted origin
// writes one debug line naming the word and the origin and does nothing.
#include "framework/user/HxUserCommands.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/kernel/XoServiceInterfaces.h"
#include "core/kernel/XoServiceManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/kernel/ZephServiceFunctions.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoTreeProcessor.h"
#include "core/stream/XoBitmapIO.h"
#include "core/types/Trim.h"
#include "framework/HxMessages.h"
#include "framework/ProjectFiles.h"
#include "framework/app/HxApplication.h"
#include "framework/frontend/HxFrontEnd.h"
#include "framework/scene/HxScene.h"
#include "framework/world/HxTriggers.h"
#include "framework/user/HxCommandRules.h"
#include "framework/user/HxMemoryDump.h"
#include "framework/user/HxUser.h"
#include "platform/NewFile.h"
#include "platform/PathResolve.h"
#include "plugins/utils/tools/DSnapper.h"

using hxcommands::JoinPath;
using zephTypes::String;

namespace {

// Lines of a script are cut after this many bytes; the rest is the next
// line.
constexpr size_t kMaxScriptLine = 255;
constexpr int32_t kShift = 16;
constexpr int32_t kControl = 17;
// Both capture roads write Targa files, through the image plug-in's
// exporter, found among the registered classes.
const char kCaptureExporter[] = "XoTargaExport";
const char kSnapshotExporter[] = "XoJpegExport";

// The movie capture's frame grabber, shared by every user; none while no
// capture runs. Deleted by the users, never at exit: its end speaks to the
// engine.
DSnapper* g_capture = nullptr;
// Numbers the snapshots of the whole library.
int32_t g_snapshots = 0;

void Debug(const std::string& line) { zeph_Debug(String(line.c_str())); }

std::string Trim(const std::string& text) { return std::string(zephTypes::TrimBlank(text)); }

const char* Variable(const char* name)
{
    HxApplication* app = App.get();
    return app ? app->GetVariables().GetVariable(name) : nullptr;
}

// The folder of the movie capture and the snapshots: "CaptureDir", else
// "ProjectDir" and "Capture"; made when missing. Empty (with a line naming
// the word) when neither variable is set or the folder cannot be made.
std::string CaptureFolder(const char* word)
{
    const char* capture = Variable("CaptureDir");
    std::string folder = capture ? capture : "";
    if (folder.empty()) {
        const std::string project = hxcommands::ProjectFolder();
        if (!project.empty())
            folder = JoinPath(project, "Capture");
    }
    if (folder.empty()) {
        Debug(std::string(word) + ": no capture folder (neither CaptureDir nor ProjectDir is set)");
        return {};
    }
    std::error_code ec;
    const std::string path = zeph::platform::ResolvePath(folder);
    std::filesystem::create_directories(path, ec);
    if (ec || !std::filesystem::is_directory(path, ec)) {
        Debug(std::string(word) + ": cannot make the capture folder " + folder);
        return {};
    }
    return folder;
}

XoRenderTarget* RenderDevice(HxUser& user)
{
    XoBasicSpectator* spectator = user.GetSpectator();
    return spectator ? spectator->GetVideoDevice() : nullptr;
}

bool StartCapture(HxUser& user, const char* word, float fps)
{
    const std::string folder = CaptureFolder(word);
    if (folder.empty())
        return false;
    auto snapper = std::make_unique<DSnapper>(kCaptureExporter);
    snapper->SetNewFilesOnly(true);
    if (!snapper->GetExporter())
        Debug(std::string(word) + ": no Targa exporter is registered (zephIO); no frames are written");
    // The folder stands for itself: only the frame number is formatted.
    const std::string pattern = JoinPath(hxcommands::EscapePercent(folder), "Capt%04i.tga");
    if (!snapper->Init(pattern.c_str(), RenderDevice(user), fps))
        return false;
    g_capture = snapper.release();
    return true;
}

// A bitmap written by a bitmap exporter of the class named.
bool Export(std::unique_ptr<zephTypes::DBitmap> picture, const char* exporter_class, const std::string& file)
{
    StrongPtr<XoBitmapExport> exporter = zeph_cast<XoBitmapExport>(zeph_CreateClassByName(exporter_class));
    if (!exporter || !picture)
        return false;
    StrongPtr<XoTexture> texture = new XoTexture;
    return texture->SetData(std::move(picture)) && exporter->Export(file.c_str(), texture);
}

void Snapshot(HxUser& user, const char* word)
{
    XoRenderTarget* device = RenderDevice(user);
    if (!device)
        return;
    StrongPtr<XoBitmapExport> exporter = zeph_cast<XoBitmapExport>(zeph_CreateClassByName(kSnapshotExporter));
    if (!exporter)
        return;
    const std::string folder = CaptureFolder(word);
    if (folder.empty())
        return;
    std::unique_ptr<zephTypes::DBitmap> picture = device->GrabBitmapFull();
    StrongPtr<XoTexture> texture = new XoTexture;
    if (!picture || !texture->SetData(std::move(picture)))
        return;
    // A new file, never through a link; numbers an earlier run took are
    // skipped.
    const auto name_for = [](int32_t number) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%03d.jpg", static_cast<int>(number));
        return std::string(name);
    };
    std::string why;
    if (!zeph::platform::WriteNextNewFileIn(
            zeph::platform::ResolvePath(folder), name_for, g_snapshots,
            [&](const std::string& path) { return exporter->Export(path.c_str(), texture); }, why))
        Debug(std::string(word) + ": the snapshot was not written: " + why);
}

// ---- the words ----------------------------------------------------------------------

struct Outcome {
    // The dispatch ends here, with `result`.
    bool ends = false;
    bool result = false;
};
constexpr Outcome kGoesOn{};
constexpr Outcome Ends(bool result) { return {true, result}; }

Outcome RunScriptWord(HxUser& user, const char* name)
{
    const HxOrigin origin = user.GetOrigin();
    if (origin == HxOrigin::Local) {
        user.RunScript(name);
        return Ends(true);
    }
    // Others only from the project's folder or the user's script folder,
    // as the file is found (links followed).
    const std::string path = name;
    if (!hxcommands::IsInside(path, hxcommands::ProjectFolder()) &&
        !hxcommands::IsInside(path, hxcommands::UserScriptFolder())) {
        hxcommands::Permits(origin, "@", HxOrigin::Local);
        return Ends(true);
    }
    user.RunScript(hxcommands::Canonical(path).c_str());
    return Ends(true);
}

Outcome DebugLine(HxUser&, const char* text)
{
    // A text, never a format.
    zeph_Debug(String(text));
    return Ends(true);
}

Outcome MemoryDump(HxUser&, const char* prefix)
{
    const std::string base = prefix;
    const bool virt = Export(hxcommands::DrawAddressSpace(hxcommands::ReadAddressSpace()), "XoBMPExport",
                             base + "virt.bmp");
    const bool heap = Export(hxcommands::DrawHeaps(hxcommands::ReadHeapInfo()), "XoBMPExport", base + "heap.bmp");
    if (!virt || !heap)
        Debug("MEMDUMP: the memory maps could not be written to " + base + "virt.bmp and " + base + "heap.bmp");
    return Ends(true);
}

Outcome PropertyPage(XoBasic* object) { return Ends(zeph_ShowPropertyPage(object, true)); }

Outcome PagePP(HxUser&, const char*)
{
    return PropertyPage(zeph::FindServiceManager());
}

Outcome PageRoot(HxUser& user, const char*)
{
    return user.GetScene() ? PropertyPage(user.GetScene()->GetWorld()) : Ends(false);
}

Outcome PageTreeProcessor(HxUser& user, const char*)
{
    return user.GetScene() ? PropertyPage(zeph_GetTreeProcessor(user.GetScene()->GetWorld())) : Ends(false);
}

Outcome PageCamera(HxUser& user, const char*)
{
    XoCamera* camera = user.GetCamera();
    return PropertyPage(camera ? camera->GetRoot() : nullptr);
}

Outcome Snap(HxUser& user, const char*)
{
    Snapshot(user, "SNAP");
    return kGoesOn;
}

Outcome EnableScripting(HxUser& user, const char*)
{
    user.EnableScripting();
    return kGoesOn;
}

Outcome DisableScripting(HxUser& user, const char*)
{
    user.DisableScripting();
    return kGoesOn;
}

Outcome LoadPlugIns(HxUser&, const char*)
{
    zeph_LoadAllPlugIns(nullptr);
    return kGoesOn;
}

Outcome LoadPlugIn(HxUser&, const char* name)
{
    zeph_LoadPlugIn(name);
    return kGoesOn;
}

XoBasic* Make(ClassDesc* cd) { return static_cast<XoBasic*>(cd->Create()); }

Outcome CreateDebug(HxUser& user, const char* name)
{
    ClassDesc* cd = hxcommands::FindClass(name, user.GetOrigin());
    if (!cd || cd->IsAbstract()) {
        Debug(std::string("FAILED to create Debug class ") + name);
        return Ends(true);
    }
    if (cd->IsKindOf(&HxUserInputHandler::_CD)) {
        StrongPtr<HxUserInputHandler> handler = zeph_cast<HxUserInputHandler>(Make(cd));
        if (handler) {
            user.SetDebugHandler(handler);
            handler->Generate();
            Debug(std::string("Created Debughandler ") + cd->GetNameText());
        }
    } else if (cd->IsKindOf(&XoFrontEnd::_CD)) {
        StrongPtr<XoFrontEnd> front_end = zeph_cast<XoFrontEnd>(Make(cd));
        if (front_end) {
            user.SetDebugFrontEnd(front_end);
            Debug(std::string("Created Debugfrontend ") + cd->GetNameText());
        }
    } else {
        Debug(std::string("WRONG TYPE Debugclass ") + name);
    }
    return kGoesOn;
}

Outcome CreateHandler(HxUser& user, const char* name)
{
    ClassDesc* cd = hxcommands::FindClass(name, user.GetOrigin());
    if (!cd) {
        zeph_Info((std::string("Handler not found: ") + name).c_str());
        return kGoesOn;
    }
    if (user.FindHandler(cd)) {
        zeph_Info((std::string("Not adding duplicate handler ") + cd->GetNameText()).c_str());
        return kGoesOn;
    }
    // Only a handler class is constructed: anything else never runs its
    // constructor, and the user hears of it as of a null handler.
    if (!cd->IsKindOf(&HxUserInputHandler::_CD) || cd->IsAbstract()) {
        user.AddInputHandler(nullptr);
        return kGoesOn;
    }
    StrongPtr<HxUserInputHandler> handler = zeph_cast<HxUserInputHandler>(Make(cd));
    const int32_t before = user.GetHandlerCount();
    user.AddInputHandler(handler);
    if (user.GetHandlerCount() > before)
        zeph_Info((std::string("Created Handler ") + cd->GetNameText()).c_str(), &user);
    return kGoesOn;
}

Outcome RemoveHandler(HxUser& user, const char* name)
{
    user.RemoveInputHandler(user.FindHandler(hxcommands::FindClass(name, user.GetOrigin())));
    return kGoesOn;
}

Outcome MovieRecord(HxUser& user, const char* argument)
{
    HxUserCommands::EndCapture();
    const float fps = std::strtof(argument, nullptr);
    if (fps > 0.0f)
        StartCapture(user, "MOVIEREC", fps);
    return kGoesOn;
}

Outcome Info(HxUser& user, const char*)
{
    zephTypes::ArrayVal<String> lines;
    user.GetExtendedInfo(lines);
    zeph_Debug(String("Extended Info"));
    zeph_Debug(String("-------------"));
    for (int32_t i = 0; i < lines.Count(); ++i)
        zeph_Debug(lines[i]);
    zeph_Debug(String("-------------"));
    return kGoesOn;
}

Outcome CallMe(HxUser&, const char* name)
{
    Debug(std::string("Asking ") + name + " to call me");
    HxApplication* app = App.get();
    if (app && app->GetMultiUser()->IsLoggedOn())
        app->GetMultiUser()->AskForNetMeetingCall(name);
    else
        zeph_Error("You are not logged on!");
    return kGoesOn;
}

uint8_t ColourByte(float value, bool fractions)
{
    const float scaled = fractions ? std::round(value * 255.0f) : std::trunc(value);
    return static_cast<uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}

Outcome BackgroundColour(HxUser& user, const char* numbers)
{
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    const char* at = numbers;
    for (float& value : rgb) {
        char* end = nullptr;
        const float read = std::strtof(at, &end);
        if (end == at)
            break;
        value = std::isfinite(read) ? read : 0.0f;
        at = end;
    }
    const bool fractions = std::max({rgb[0], rgb[1], rgb[2]}) <= 1.0f;
    const zephTypes::Color32 colour(0xFF, ColourByte(rgb[0], fractions), ColourByte(rgb[1], fractions),
                                    ColourByte(rgb[2], fractions));
    if (XoBasicSpectator* spectator = user.GetSpectator())
        spectator->GetViewport().SetBackgroundColor(colour);
    return kGoesOn;
}

Outcome FrontEndMessage(HxUser& user, const char* text)
{
    user.NotifyFrontEnd(HXMSG_TEXT, text, &user);
    return kGoesOn;
}

Outcome SetVariable(HxUser& user, const char* argument)
{
    const std::string text = argument;
    const size_t equals = text.find('=');
    std::string name = Trim(equals == std::string::npos ? text : text.substr(0, equals));
    if (name.size() > String::kMax)
        name.resize(String::kMax);
    HxApplication* app = App.get();
    if (equals != std::string::npos) {
        if (name.empty()) {
            Debug("SET: no variable name before \"=\"");
            return kGoesOn;
        }
        if (hxcommands::IsLocalOnlyVariable(name.c_str()) && !user.Permits(("SET " + name).c_str(), HxOrigin::Local))
            return kGoesOn;
        if (app)
            app->GetVariables().SetVariable(name.c_str(), variant_t(text.c_str() + equals + 1));
    }
    const char* value = app ? app->GetVariables().GetVariable(name.c_str()) : nullptr;
    Debug(name + "=" + (value ? value : "(value not set)"));
    return kGoesOn;
}

Outcome SaveTree(HxUser& user, const char* path)
{
    XoGroup* group = nullptr;
    if (!*path) {
        group = user.GetScene() ? user.GetScene()->GetWorld() : nullptr;
    } else if (auto* entities = zeph_cast<XoEntityManager>(zeph_GetService(&XoEntityManager::_CD))) {
        group = zeph_cast<XoGroup>(entities->FindEntity(path, false));
    }
    if (!group)
        return kGoesOn;
    // The group's name may come from a model: the project-file rule keeps
    // the file inside the project folder (and says why when it refuses).
    const std::string name = group->GetName() ? group->GetName() : "";
    HxWriteProjectTree((name + ".tre").c_str(), user.GetOrigin(),
                       [group](const char* file) { return group->SaveTree(file, 0x27); });
    return kGoesOn;
}

Outcome TriggerCommand(HxUser& user, const char* command)
{
    // A scene without a triggers object does nothing here.
    auto* triggers = user.GetScene() ? zeph_cast<HxTriggers>(user.GetScene()->FindObject(&HxTriggers::_CD)) : nullptr;
    if (!triggers)
        return kGoesOn;
    // The handlers see the text as well, whatever the trigger answered.
    StrongPtr<HxTriggers> hold(triggers);
    triggers->Event(nullptr, command);
    return kGoesOn;
}

enum class Match { FirstCharacter, Prefix, Exact };

struct Word {
    const char* word;
    Match match;
    // The least trusted origin that may use the word.
    HxOrigin needed;
    // A refused command ends the dispatch as the word does, with this
    // answer; words that never end it go on.
    Outcome refused;
    Outcome (*act)(HxUser& user, const char* argument);
};

// "@" needs the local origin for any file; project, page and model
// commands may run scripts of the project's and the user's script folders.
// "SET" needs the local origin for the local-only variables.
const Word kWords[] = {
    {"@", Match::FirstCharacter, HxOrigin::Model, Ends(true), RunScriptWord},
    {"zeph_debug ", Match::Prefix, HxOrigin::Session, Ends(true), DebugLine},
    {"MEMDUMP ", Match::Prefix, HxOrigin::Local, Ends(true), MemoryDump},
    {"PP", Match::Exact, HxOrigin::Local, Ends(false), PagePP},
    {"PP ROOT", Match::Exact, HxOrigin::Local, Ends(false), PageRoot},
    {"PP TP", Match::Exact, HxOrigin::Local, Ends(false), PageTreeProcessor},
    {"PP CAM", Match::Exact, HxOrigin::Local, Ends(false), PageCamera},
    {"SNAP", Match::Exact, HxOrigin::Page, kGoesOn, Snap},
    {"SCRIPT ENABLE", Match::Exact, HxOrigin::Project, kGoesOn, EnableScripting},
    {"SCRIPT DISABLE", Match::Exact, HxOrigin::Session, kGoesOn, DisableScripting},
    {"LOADPLUGS", Match::Exact, HxOrigin::Local, kGoesOn, LoadPlugIns},
    {"LOADPLUG ", Match::Prefix, HxOrigin::Local, kGoesOn, LoadPlugIn},
    {"CREATEDEBUG ", Match::Prefix, HxOrigin::Local, kGoesOn, CreateDebug},
    {"CREATE ", Match::Prefix, HxOrigin::Model, kGoesOn, CreateHandler},
    {"REMOVE ", Match::Prefix, HxOrigin::Page, kGoesOn, RemoveHandler},
    {"MOVIEREC ", Match::Prefix, HxOrigin::Page, kGoesOn, MovieRecord},
    {"INFO", Match::Exact, HxOrigin::Session, kGoesOn, Info},
    {"MAKEACALLTO ", Match::Prefix, HxOrigin::Page, kGoesOn, CallMe},
    {"BGCOLOR", Match::Prefix, HxOrigin::Session, kGoesOn, BackgroundColour},
    {"FEMSG ", Match::Prefix, HxOrigin::Model, kGoesOn, FrontEndMessage},
    {"SET ", Match::Prefix, HxOrigin::Session, kGoesOn, SetVariable},
    {"SAVETRE", Match::Prefix, HxOrigin::Page, kGoesOn, SaveTree},
    {"HXTRIGGER ", Match::Prefix, HxOrigin::Model, kGoesOn, TriggerCommand},
};

bool Matches(const Word& word, const char* text)
{
    switch (word.match) {
    case Match::FirstCharacter:
        return text[0] == word.word[0];
    case Match::Prefix:
        return strncasecmp(text, word.word, std::strlen(word.word)) == 0;
    case Match::Exact:
        return strcasecmp(text, word.word) == 0;
    }
    return false;
}

// The word as the refusal line names it.
std::string Named(const Word& word)
{
    std::string name = word.word;
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

} // namespace

bool HxUserCommands::OnText(HxUser& user, const char* text, bool& result)
{
    for (const Word& word : kWords) {
        if (!Matches(word, text))
            continue;
        const Outcome outcome = hxcommands::Permits(user.GetOrigin(), Named(word).c_str(), word.needed)
                                    ? word.act(user, text + (word.match == Match::Exact ? std::strlen(text)
                                                                                        : std::strlen(word.word)))
                                    : word.refused;
        result = outcome.result;
        return outcome.ends;
    }
    return false;
}

void HxUserCommands::OnMappedKey(HxUser& user, const char* action)
{
    const char* name = action ? action : "";
    Debug(std::string("Mapped key received in USER: ") + name);
    if (strcasecmp(name, "MovieMode") == 0) {
        const HxUserInput& keys = user.GetInput();
        if (!keys.GetKeyState(kShift) || !keys.GetKeyState(kControl) || !user.Permits("MovieMode", HxOrigin::Page))
            return;
        if (g_capture)
            EndCapture();
        else
            StartCapture(user, "MovieMode", 25.0f);
    } else if (strcasecmp(name, "SnapShot") == 0) {
        if (user.Permits("SnapShot", HxOrigin::Page))
            Snapshot(user, "SnapShot");
    }
}

void HxUserCommands::RunStartScripts(HxUser& user)
{
    HxUser::OriginScope local(user, HxOrigin::Local);
    const std::string folder = hxcommands::UserScriptFolder();
    if (folder.empty()) {
        Debug("No configuration folder (XDG_CONFIG_HOME or HOME): the start scripts are skipped");
        return;
    }
    user.RunScript(JoinPath(folder, "autoexec.hxscript").c_str());
    HxApplication* app = App.get();
    const std::string project = app ? app->GetProjectName().c_str() : "";
    if (!hxcommands::IsPlainName(project)) {
        Debug("The project name \"" + project + "\" is no plain folder name: its start script is skipped");
        return;
    }
    user.RunScript(JoinPath(JoinPath(folder, project), "autoexec.hxscript").c_str());
}

void HxUserCommands::CaptureFrame()
{
    if (g_capture)
        g_capture->Snap();
}

void HxUserCommands::EndCapture()
{
    DSnapper* capture = g_capture;
    g_capture = nullptr;
    delete capture;
}

bool HxUserCommands::IsCapturing() { return g_capture != nullptr; }

// ---- scripts -----------------------------------------------------------------------

namespace {

// One line of a script: at most kMaxScriptLine bytes, ending at CR, LF (CR
// LF and LF CR are one line end) or a zero byte. False at the end of the
// file.
bool ReadScriptLine(std::FILE* file, std::string& line)
{
    line.clear();
    int c = std::fgetc(file);
    if (c == EOF)
        return false;
    for (; c != EOF; c = std::fgetc(file)) {
        if (c == '\r' || c == '\n') {
            const int next = std::fgetc(file);
            if (next != EOF && !((next == '\r' || next == '\n') && next != c))
                std::ungetc(next, file);
            break;
        }
        if (c == 0)
            break;
        line += static_cast<char>(c);
        if (line.size() == kMaxScriptLine)
            break;
    }
    return true;
}

} // namespace

bool HxUser::RunScript(const char* name)
{
    if (!name || !*name)
        return false;
    // The same file under another spelling ("./a", a link) is the same
    // script.
    const std::string canonical = hxcommands::Canonical(name);
    for (const std::string& running : running_scripts_)
        if (strcasecmp(running.c_str(), name) == 0 || hxcommands::Canonical(running) == canonical)
            return false;

    std::FILE* file = std::fopen(zeph::platform::ResolvePath(name).c_str(), "rb");
    struct stat info {};
    if (file && (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode))) {
        std::fclose(file);
        file = nullptr;
    }
    if (!file) {
        Debug(std::string("Script file not found: \"") + name + "\"");
        return false;
    }
    Debug(std::string("Running script file: \"") + name + "\"");
    // The caller may be the last holder of this user.
    const bool hold = GetRefCount() > 0;
    if (hold)
        AddRef();
    running_scripts_.push_back(name);
    {
        // The lines keep the origin of whoever runs the script; program code
        // runs it as local.
        OriginScope scope(*this, GetOrigin());
        std::string line;
        while (ReadScriptLine(file, line)) {
            const std::string command = Trim(line);
            if (command.empty() || command[0] == '#')
                continue;
            OnInput(HXMSG_TEXT, command.c_str());
        }
    }
    running_scripts_.pop_back();
    Debug(std::string("Finished script file: \"") + name + "\"");
    std::fclose(file);
    if (hold)
        RemoveRef();
    return true;
}
