/*
 * Runs a text script against one application and its user and gathers what happened as a
 * transcript. The constructor registers the recording front end and obtains the application; Begin
 * then creates the user, initialises the application and starts the user. Run passes each line to
 * RunLine, which turns it into frames, input events, pictures or text commands. Echoes, failures
 * and heard events share the front end's one list, so their order shows what a command caused. End
 * takes the session down once, and the destructor relies on that.
 */
#include "framework/testing/Session.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "core/kernel/XoApplication.h"
#include "core/kernel/XoDevice.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/render/XoBasicSpectator.h"
#include "core/testing/Pictures.h"
#include "core/testing/TestTimer.h"
#include "core/types/Trim.h"
#include "framework/HxMessages.h"
#include "framework/menu/HxContextMenu.h"
#include "framework/scene/HxScene.h"
#include "framework/testing/Harness.h"
#include "framework/user/HxUser.h"
#include "platform/MessageBox.h"

namespace hxtest {
namespace {

std::string Trim(const std::string& text) { return std::string(zephTypes::TrimBlank(text)); }

std::vector<std::string> Words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Accepts only text that is a decimal number to its last character: "12" gives 12, while "12x"
// leaves end at the "x" and is refused. errno is cleared first because strtol sets it on overflow
// but does not reset it on success.
bool ToInt(const std::string& text, long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == 0 && errno == 0;
}

bool ToFloat(const std::string& text, float& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtof(text.c_str(), &end);
    return !text.empty() && *end == 0 && errno == 0;
}

// A file name of its own: no folder, no hidden file, nothing but letters,
// digits, "_", "-" and ".".
bool IsPictureName(const std::string& name)
{
    if (name.empty() || name.size() > 100 || name[0] == '.')
        return false;
    // isalnum is undefined for negative values other than EOF, so a char that may be signed has to
    // be cast first.
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
            return false;
    return true;
}

} // namespace

const zephTypes::DBitmap* ScriptResult::Picture(const std::string& name) const
{
    // The result keeps ownership: the pointer lasts only until the result is destroyed, assigned
    // anew or given another picture of that name.
    const auto found = pictures.find(name);
    return found == pictures.end() ? nullptr : found->second.get();
}

std::string ScriptResult::Text() const
{
    std::string text;
    for (const std::string& line : transcript)
        text += line + "\n";
    return text;
}

Session::Session(SessionOptions options) : options_(std::move(options))
{
    front_end_ = new RecordingFrontEnd;
    front_end_->RegisterWithService();
    if (options_.application.empty()) {
        auto* test = zeph_cast<HxTestApplication>(zeph_GetService(&HxTestApplication::_CD));
        if (test) {
            test->SetModelFile(options_.model);
            test->SetPuppetClass(options_.puppet);
            test->SetFrameTime(options_.frame_ms);
        }
        // When the service is not a HxTestApplication the cast gives null, and Begin will return
        // false. Unlike the named case below, this leaves no line in the transcript.
        app_ = test;
        return;
    }
    // As a host makes its application: the class by name, which must be an
    // application, acquired as the service.
    ClassDesc* cd = zeph_FindClassDescByName(options_.application.c_str());
    if (!cd || cd->IsAbstract() || !cd->IsKindOf(&HxApplication::_CD)) {
        front_end_->Write("! no application class " + options_.application);
        return;
    }
    app_ = zeph_cast<HxApplication>(zeph_GetService(cd));
    if (!app_) {
        front_end_->Write("! " + options_.application + " made no application");
        return;
    }
    // Set only for a named application; CreateUser and Frame test it to tell the two kinds of
    // session apart.
    frames_.emplace(options_.frame_ms);
}

Session::~Session()
{
    // The front end is still registered here, so it hears the shutdown; the lines End returns are
    // dropped.
    End();
    front_end_->UnregisterWithService();
}

std::vector<std::string> Session::End()
{
    // A second call skips the teardown and returns just the lines written since the last take.
    if (!ended_) {
        ended_ = true;
        // After CreateUser alone, or a failed Start, there is a user that must not be stopped.
        if (user_ && started_)
            user_->Stop();
        if (app_) {
            app_->Stop(false);
            // The core's own application takes the service's place, so that
            // the next session's request makes a new test application.
            zeph_GetService(&DefaultApplication::_CD);
        }
        if (user_)
            user_->SetFrontEnd(nullptr);
        user_ = nullptr;
        app_ = nullptr;
        frames_.reset();
    }
    return front_end_->TakeLines();
}

bool Session::Begin()
{
    // CreateUser returns false without an application, so Init is not reached with a null app_.
    if (!CreateUser() || !app_->Init())
        return false;
    // The software renderer warns in a message box when the window opens.
    zeph::platform::MessageBoxCapture boxes;
    started_ = user_->Start();
    return started_;
}

bool Session::CreateUser()
{
    if (!app_)
        return false;
    app_->SetProjectName(options_.project.c_str());
    // Values go in as strings, before the user is created; a number such as "1" is not converted
    // here.
    for (const auto& [name, value] : options_.variables)
        app_->GetVariables().SetVariable(name.c_str(), variant_t(value.c_str()));
    user_ = app_->CreateUser();
    if (!user_)
        return false;
    user_->SetFrontEnd(options_.front_end ? options_.front_end : front_end_.get());
    if (frames_)
        if (XoBasicSpectator* spectator = user_->GetSpectator())
            spectator->UseAudio(true);
    app_->ReadSettings();
    return true;
}

float Session::Frame()
{
    if (!app_)
        return 0.0f;
    // A named application runs the engine's frame itself: the test timer
    // moves with it (the test application steps its own fixed frames).
    if (frames_)
        TestTimer::Advance(frames_->GetFrameTime());
    // By now the clock has moved, so a named application's frame already sees the new time.
    return app_->DoFrame();
}

HxScene* Session::Scene() const { return app_ ? app_->GetScene() : nullptr; }

XoGroup* Session::World() const
{
    HxScene* scene = Scene();
    return scene ? scene->GetWorld() : nullptr;
}

ScriptResult Session::Run(const std::string& script)
{
    ScriptResult result;
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);)
        RunLine(line, result);
    // Takes everything since the last take, so lines from Begin open the first script's
    // transcript. A failed line does not stop the ones after it.
    result.transcript = front_end_->TakeLines();
    return result;
}

void Session::RunLine(const std::string& raw, ScriptResult& result)
{
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '#')
        return;
    front_end_->Write("> " + line);
    auto fail = [&](const std::string& why) {
        front_end_->Write("! " + why);
        result.ok = false;
    };
    // True as well after End, which clears both pointers: each further command line then fails
    // instead of reaching a null user.
    if (!app_ || !user_) {
        fail("no session");
        return;
    }
    auto input = [&](int32_t id, long code) {
        if (user_->OnInput(id, HxEventData(code)))
            front_end_->Write("consumed");
    };

    const std::vector<std::string> words = Words(line);
    const std::string& word = words[0];
    long n = 0;
    if (word == "frames") {
        // The word count is tested first, so words[1] is read only when it exists. The other
        // commands keep the same order.
        if (words.size() != 2 || !ToInt(words[1], n) || n < 0 || n > 1000000) {
            fail("frames takes a count from 0 to 1000000");
            return;
        }
        for (long i = 0; i < n; ++i)
            Frame();
    } else if (word == "key") {
        if (words.size() != 3 || (words[1] != "down" && words[1] != "up") || !ToInt(words[2], n)) {
            fail("key takes down or up and a key code");
            return;
        }
        input(words[1] == "down" ? HXEV_KEYDOWN : HXEV_KEYUP, n);
    } else if (word == "mouse") {
        float x = 0, y = 0;
        if (words.size() != 3 || !ToFloat(words[1], x) || !ToFloat(words[2], y)) {
            fail("mouse takes x and y");
            return;
        }
        // Only stores the position and sends no event, so a script places the mouse before it
        // clicks. With y up, 0.5 0.5 in an 800 x 600 window is pixel (600, 150): 1.5 / 2 * 800 and
        // 0.5 / 2 * 600.
        user_->GetInput().SetMousePos(x, y);
    } else if (word == "click") {
        n = 1;
        if (words.size() > 2 || (words.size() == 2 && !ToInt(words[1], n))) {
            fail("click takes a button code");
            return;
        }
        // No frame runs between down and up. To hold a button over frames, a script uses two
        // "button" lines with "frames" between them.
        input(HXEV_BUTTONDOWN, n);
        input(HXEV_BUTTONUP, n);
    } else if (word == "button") {
        n = 1;
        if (words.size() < 2 || words.size() > 3 || (words[1] != "down" && words[1] != "up") ||
            (words.size() == 3 && !ToInt(words[2], n))) {
            fail("button takes down or up and a button code");
            return;
        }
        input(words[1] == "down" ? HXEV_BUTTONDOWN : HXEV_BUTTONUP, n);
    } else if (word == "dblclick") {
        n = 1;
        if (words.size() > 2 || (words.size() == 2 && !ToInt(words[1], n))) {
            fail("dblclick takes a button code");
            return;
        }
        // As a window reports it: down, up, double click, up.
        input(HXEV_BUTTONDOWN, n);
        input(HXEV_BUTTONUP, n);
        input(HXEV_DBLCLICK, n);
        input(HXEV_BUTTONUP, n);
    } else if (word == "choose") {
        // The action the person chose from the last context menu, as the
        // front end sends it back.
        auto* menu = static_cast<HxContextMenu*>(user_->FindHandler(&HxContextMenu::_CD));
        // "choose" is six characters long, so the search starts just behind it. The rest of the
        // line goes on whole, spaces included: "choose SOLOVIEW START 5" runs "SOLOVIEW START 5".
        const size_t at = line.find_first_not_of(' ', 6);
        if (!menu || words.size() < 2 || at == std::string::npos) {
            fail("choose takes an action, and the user needs a context menu");
            return;
        }
        if (menu->RunChoice(line.c_str() + at))
            front_end_->Write("consumed");
    } else if (word == "screenshot") {
        if (words.size() != 2 || !IsPictureName(words[1])) {
            fail("screenshot takes a name of letters, digits, \"_\", \"-\" and \".\"");
            return;
        }
        XoBasicSpectator* spectator = user_->GetSpectator();
        // A missing spectator, a missing device and a failed grab all end as a null picture and
        // share one failure message.
        XoRenderTarget* target = spectator ? spectator->GetVideoDevice() : nullptr;
        std::unique_ptr<zephTypes::DBitmap> picture = target ? target->GrabBitmapFull() : nullptr;
        if (!picture) {
            fail("no picture: the user has no open render device");
            return;
        }
        Harness* harness = Harness::Current();
        // Without a running harness the folder is "screenshots" under the working directory.
        const std::filesystem::path folder = harness ? harness->GetOptions().screenshots : "screenshots";
        // A failed write marks the script as failed, yet the picture is still reported and handed
        // to the test.
        if (!zeph::testing::SavePng(*picture, folder, words[1]))
            fail("cannot write " + (folder / (words[1] + ".png")).string());
        front_end_->Write("picture " + words[1] + " " + std::to_string(picture->GetWidth()) + "x" +
                          std::to_string(picture->GetHeight()));
        // The move comes last because the line above still reads the size. A repeated name
        // replaces the earlier picture and frees it.
        result.pictures[words[1]] = std::move(picture);
    } else if (options_.origin ? user_->OnText(line.c_str(), *options_.origin)
                               : user_->OnInput(HXMSG_TEXT, line.c_str())) {
        // The condition above has already sent the text. A command nobody takes adds no line and
        // leaves ok true, so a mistyped script word goes to the user as text and does not fail the
        // script.
        front_end_->Write("consumed");
    }
}

} // namespace hxtest
