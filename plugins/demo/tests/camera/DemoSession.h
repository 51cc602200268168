// A scripted session with a demo camera added to its user, and a test
// puppet that writes its info lines into the transcript ("DEBUG: INFO
// <title><text>").
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/kernel/ZephFrontEnds.h"
#include "framework/HxMessages.h"
#include "framework/testing/Session.h"
#include "framework/testing/TestApplication.h"
#include "framework/user/HxUser.h"
#include "plugins/demo/HxDemoCamera.h"

ZEPH_CLASS_DESC(DemoTestPuppet)
class DemoTestPuppet : public HxTestPuppet {
    ZEPH_DECLARE_CLASS(DemoTestPuppet)

    void AddInfoLine(const char* title, const char* text) override { zeph_Debug("INFO %s%s", title, text); }
};

// Writes down every text command and its origin.
ZEPH_CLASS_DESC(TextRecorder)
class TextRecorder : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(TextRecorder)

    bool OnInput(int32_t id, const void* data) override
    {
        if (id == HXMSG_TEXT && data)
            heard.push_back(std::string(static_cast<const char*>(data)) + " as " +
                            HxOriginName(GetUser()->GetOrigin()));
        return false;
    }
    std::vector<std::string> Take() { return std::exchange(heard, {}); }

    std::vector<std::string> heard;
};
namespace demotest {

using Lines = std::vector<std::string>;

// A new folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "demoXXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct DemoSession {
    explicit DemoSession(hxtest::SessionOptions options = Options()) : session(std::move(options))
    {
        ok = session.Begin();
        if (!ok)
            return;
        user = session.User();
        camera = new HxDemoCamera;
        user->AddInputHandler(camera.get());
        session.TakeTranscript();
    }
    static hxtest::SessionOptions Options()
    {
        hxtest::SessionOptions options;
        options.puppet = &DemoTestPuppet::_CD;
        return options;
    }
    // The transcript of the script: echoes, replies, debug lines.
    Lines Run(const std::string& script)
    {
        const hxtest::ScriptResult result = session.Run(script);
        EXPECT_TRUE(result.ok) << result.Text();
        return result.transcript;
    }
    // One text command exactly as given (trailing blanks kept) with the
    // origin; its transcript, "consumed" first when a handler took it.
    Lines Text(const std::string& text, HxOrigin origin = HxOrigin::Local)
    {
        session.TakeTranscript();
        Lines lines;
        if (user->OnText(text.c_str(), origin))
            lines.push_back("consumed");
        for (std::string& line : session.TakeTranscript())
            lines.push_back(std::move(line));
        return lines;
    }
    // Only the replies ("TEXT ...") and info lines of the text.
    Lines Replies(const std::string& text, HxOrigin origin = HxOrigin::Local)
    {
        Lines replies;
        for (std::string& line : Text(text, origin))
            if (line.starts_with("TEXT ") || line.starts_with("DEBUG: INFO ") || line == "consumed")
                replies.push_back(std::move(line));
        return replies;
    }

    hxtest::Session session;
    bool ok = false;
    HxUser* user = nullptr;
    StrongPtr<HxDemoCamera> camera;
};

// HOME and XDG_CONFIG_HOME pointed at a temporary folder while it lives,
// with the desktop folder made (or named through user-dirs.dirs).
class TemporaryHome {
public:
    explicit TemporaryHome(const std::string& desktop_entry = "")
    {
        Save("HOME");
        Save("XDG_CONFIG_HOME");
        ::setenv("HOME", home.Path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home.Path() / "config").c_str(), 1);
        std::filesystem::create_directories(home.Path() / "config");
        if (!desktop_entry.empty()) {
            std::FILE* f = std::fopen((home.Path() / "config" / "user-dirs.dirs").c_str(), "w");
            std::fprintf(f, "XDG_DESKTOP_DIR=\"%s\"\n", desktop_entry.c_str());
            std::fclose(f);
        }
        std::filesystem::create_directories(Desktop());
    }
    ~TemporaryHome()
    {
        for (auto& [name, value] : saved_)
            value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::filesystem::path Desktop() const { return home.Path() / "Desktop"; }

    TempDir home;

private:
    void Save(const char* name)
    {
        const char* value = std::getenv(name);
        saved_.emplace_back(name, value ? value : "");
    }
    std::vector<std::pair<std::string, std::string>> saved_;
};

// The whole file as bytes; empty when it cannot be read.
inline std::string ReadAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace demotest
