// The console front end on a real terminal: a child program runs a session
// with the console on a pseudo-terminal, and the test types at it and reads
// what the terminal shows. And a console made by an object file, which runs
// nothing.
#include <gtest/gtest.h>

#include <termios.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/stream/FileStream.h"
#include "framework/HxMessages.h"
#include "framework/app/HxApplication.h"
#include "framework/frontend/HxConsoleFrontEnd.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/PseudoTerminal.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

// The console's child program on a pseudo-terminal, with its mode
// ("password") or none.
class Terminal : public hxtest::PseudoTerminal {
public:
    explicit Terminal(const char* mode)
        : PseudoTerminal(ZEPH_CONSOLE_CHILD, mode ? std::vector<std::string>{mode} : std::vector<std::string>{})
    {
    }
};

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(ConsoleTerminal, TheLineEditorAndWhatTheConsoleShows)
{
    Terminal terminal(nullptr);
    ASSERT_TRUE(terminal.Started());
    size_t at = 0;
    ASSERT_TRUE(terminal.WaitFor("zeph Console, Types #327 Core #559 HxCore #238 Revision 2600\r\n", at))
        << terminal.Output();
    ASSERT_TRUE(terminal.WaitFor("READY", at)) << terminal.Output();

    // 260 characters keep the first 250.
    terminal.Type(std::string(250, 'a') + std::string(10, 'b') + "\r");
    EXPECT_TRUE(terminal.WaitFor("W: 250 " + std::string(250, 'a') + " (local)", at)) << terminal.Output();

    // Tab swaps the line with the last line and back; on an empty line it
    // recalls the last line. An empty Enter runs nothing.
    terminal.Type("alpha\r");
    EXPECT_TRUE(terminal.WaitFor("W: 5 alpha (local)", at));
    terminal.Type("beta\t");
    EXPECT_TRUE(terminal.WaitFor(">alpha", at));
    terminal.Type("\t");
    EXPECT_TRUE(terminal.WaitFor(">beta", at));
    terminal.Type("\r\r\t\r");
    EXPECT_TRUE(terminal.WaitFor("W: 4 beta (local)", at));
    EXPECT_TRUE(terminal.WaitFor("W: 4 beta (local)", at)) << "recalled by Tab";

    // The arrows: Left takes a character away, Right adds the last line's
    // next one.
    terminal.Type("gammaX\x1b[D\r");
    EXPECT_TRUE(terminal.WaitFor("W: 5 gamma (local)", at));
    terminal.Type("ga\x1b[C\x1b[C\x1b[C\x1b[C\r");
    EXPECT_TRUE(terminal.WaitFor("W: 5 gamma (local)", at));

    terminal.Type("find HxUser\r");
    EXPECT_TRUE(terminal.WaitFor("\rHxUser\r\n", at));
    terminal.Type("find NoSuchClass\r");
    EXPECT_TRUE(terminal.WaitFor("\rClass not found", at));

    // Log records of kinds 0x2 and 0x9.
    terminal.Type("LOG\r");
    EXPECT_TRUE(terminal.WaitFor("\rWarning: two\r\n", at));
    EXPECT_TRUE(terminal.WaitFor("\rWARNING: nine\r\n", at));

    // Chat lines, and any other text.
    terminal.Type("FEMSG CHAT PUBLIC bob hello there\r");
    EXPECT_TRUE(terminal.WaitFor("\rbob: hello there\r\n", at));
    terminal.Type("FEMSG CHAT PRIVATE eve psst\r");
    EXPECT_TRUE(terminal.WaitFor("\rPrivate message from eve: psst\r\n", at));
    terminal.Type("FEMSG CHAT OTHER x\r");
    EXPECT_TRUE(terminal.WaitFor("\rHX: Custom Text Message: CHAT OTHER x\r\n", at));

    // Esc clears a line, and on an empty line stops the user. An Esc that
    // another Esc follows is a lone Esc however soon it comes, and the keys
    // are handled in order.
    terminal.Type("delta");
    terminal.Type("\x1b");
    terminal.Type("\x1b");
    EXPECT_TRUE(terminal.WaitFor("HX: User stops: ", at));
    EXPECT_EQ(terminal.Exit(), 0) << terminal.Output();
    EXPECT_EQ(Count(terminal.Output(), "\nW: "), 10u) << "an empty Enter and the cleared line ran nothing";
    EXPECT_EQ(Count(terminal.Output(), "delta"), 1u) << "typed, never run";
}

TEST(ConsoleTerminal, ThePasswordIsReadWithoutEchoAndKeptNowhereElse)
{
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "an empty answer" : "a password");
        Terminal terminal("password");
        ASSERT_TRUE(terminal.Started());
        size_t at = 0;
        ASSERT_TRUE(terminal.WaitFor("\rEnter password for client-data:", at)) << terminal.Output();
        struct termios mode {};
        ASSERT_EQ(tcgetattr(terminal.Master(), &mode), 0);
        EXPECT_EQ(mode.c_lflag & ECHO, 0u) << "echo off while the password is read";
        terminal.Type(empty ? "\r" : "s3cret\r");
        EXPECT_TRUE(terminal.WaitFor(empty ? "retry=0 bytes=0 last=[]" : "retry=1 bytes=6 last=[]", at))
            << terminal.Output();
        EXPECT_EQ(terminal.Exit(), 0);
        EXPECT_EQ(terminal.Output().find("s3cret"), std::string::npos);
    }
}

namespace {

ZEPH_CLASS_DESC(TextCounter)
class TextCounter : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(TextCounter)

    std::vector<std::string> texts;
    bool OnInput(int32_t id, const void* data) override
    {
        if (id == HXMSG_TEXT)
            texts.emplace_back(static_cast<const char*>(data));
        return false;
    }
};
ZEPH_IMPLEMENT_CLASS(TextCounter, HxUserInputHandler, "Text counter", "HxCore Test")

} // namespace

TEST(ConsoleFrontEnd, OneMadeByAnObjectFileRunsNothing)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("console-" + std::to_string(getpid()) + ".tre");
    {
        // A console whose line travels with it in the file.
        StrongPtr<HxConsoleFrontEnd> written = new HxConsoleFrontEnd;
        written->SetProperty("Buffer", "SET Hijacked=yes");
        written->GetPropertyByName("Buffer")->SetStreamed(true);
        FileStream out;
        ASSERT_TRUE(out.CreateStream(file.c_str()));
        ASSERT_TRUE(out.WriteObject(written));
        ASSERT_TRUE(out.CloseStream());
    }
    hxtest::Session session;
    ASSERT_TRUE(session.Begin());
    StrongPtr<TextCounter> counter = new TextCounter;
    session.User()->AddInputHandler(counter);
    StrongPtr<HxConsoleFrontEnd> loaded;
    {
        FileStream in;
        ASSERT_TRUE(in.Read(file.c_str()));
        ASSERT_EQ(in.GetObjectCount(), 1);
        loaded = zeph_cast<HxConsoleFrontEnd>(in.GetObjectNo(0));
    }
    ASSERT_TRUE(loaded);
    session.User()->SetFrontEnd(loaded);
    session.Run("frames 2");
    EXPECT_TRUE(counter->texts.empty());
    EXPECT_EQ(session.App()->GetVariables().GetVariable("Hijacked"), nullptr);

    // The line set from outside runs, as the program's own (local) command.
    loaded->SetProperty("Buffer", "SET Ran=yes");
    EXPECT_EQ(counter->texts, std::vector<std::string>{"SET Ran=yes"});
    EXPECT_STREQ(session.App()->GetVariables().GetVariable("Ran"), "yes");
    session.User()->SetFrontEnd(session.FrontEnd());
    std::filesystem::remove(file);
}
