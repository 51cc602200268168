// A project delivered as an encrypted RAR 5 package whose password is not
// the plug-in's default: the project application started with the console
// front end on a pseudo-terminal asks for the password at the console's
// prompt, and what is typed there opens the package (its main model loads)
// or, when wrong, gives the package's error lines on the console.
#include <gtest/gtest.h>

#include <termios.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/testing/TempDir.h"
#include "framework/testing/PseudoTerminal.h"
#include "plugins/project/tests/support/ProjectTestSupport.h"
#include "plugins/unrar/tests/RarWriter.h"

namespace {

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(PackagePrompt, ThePasswordTypedAtTheConsoleOpensTheProjectsEncryptedPackage)
{
    const std::string plain = projecttest::SampleProject() + "/models/house.tre";
    const std::string tree = ReadWhole(plain);
    ASSERT_FALSE(tree.empty()) << plain;
    const std::string password = "Typed at the prompt 42";
    const struct {
        const char* what;
        bool encrypted_headers;
        std::string typed;
        bool loads;
    } cases[] = {
        {"entries encrypted", false, password, true},
        // Listing the package needs the password too: it opens on the retry.
        {"headers encrypted", true, password, true},
        {"a wrong password typed", false, "not it", false},
        {"a wrong password typed, headers encrypted", true, "not it", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zeph::testing::TempDir folder("packageprompt");
        rartest::Options options;
        options.password = password;
        options.encrypted_headers = c.encrypted_headers;
        // Not in the sample's model folder: it can only come from the package.
        const std::vector<uint8_t> package =
            rartest::RarWriter::Write(rartest::Format::Rar5, {{"sealed.tre", tree, false, true}}, options);
        std::ofstream(folder / "client.vdl", std::ios::binary)
            .write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));

        hxtest::PseudoTerminal terminal(ZEPH_PROJECT_CONSOLE_CHILD, {folder / "*.vdl", "sealed.tre", plain});
        ASSERT_TRUE(terminal.Started());
        size_t at = 0;
        // The default password opens nothing, so the start asks.
        ASSERT_TRUE(terminal.WaitFor("\rEnter password for client-data:", at)) << terminal.Output();
        struct termios mode {};
        ASSERT_EQ(tcgetattr(terminal.Master(), &mode), 0);
        EXPECT_EQ(mode.c_lflag & ECHO, 0u) << "echo off while the password is read";
        terminal.Type(c.typed + "\r");
        if (c.loads) {
            EXPECT_TRUE(terminal.WaitFor("T: TEXT SCENELOADED", at)) << terminal.Output();
            EXPECT_TRUE(terminal.WaitFor("MODEL same", at)) << terminal.Output();
        } else {
            // The console shows the package's line (a package whose headers
            // the password does not open lists nothing: the model is not
            // found), then the start's failure.
            const std::string line = c.encrypted_headers
                                         ? "ERROR: File not found: sealed.tre (XoTreeStreamImport)"
                                         : "ERROR: Error in file: sealed.tre (" + (folder / "client.vdl") + ")";
            EXPECT_TRUE(terminal.WaitFor("HX: App Failed", at)) << terminal.Output();
            EXPECT_NE(terminal.Output().find(line), std::string::npos) << terminal.Output();
            EXPECT_TRUE(terminal.WaitFor("MODEL differs", at)) << terminal.Output();
        }
        EXPECT_EQ(terminal.Exit(), 0) << terminal.Output();
        EXPECT_EQ(terminal.Output().find(c.typed), std::string::npos) << "the password is never shown";
    }
}
