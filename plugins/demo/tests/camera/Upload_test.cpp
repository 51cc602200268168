// The picture upload and the file dialog in a scripted session, against a
// loopback web server that records what it receives: the replies, the
// posted bytes and query, the answer file in the user's private folder,
// the session text kept out of every line, and who may upload.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "framework/app/HxApplication.h"
#include "plugins/demo/PictureUpload.h"
#include "plugins/demo/tests/camera/DemoSession.h"
#include "plugins/download/tests/LoopbackServer.h"

namespace fs = std::filesystem;
using demotest::DemoSession;
using demotest::Lines;
using demotest::ReadAll;

namespace {

// Writes the application's variable directly, without the origin check that a SET command from a
// page meets in the origins test below. It needs a running App, so the tests here call it after
// they have built their session.
void SetVariable(const char* name, const std::string& value)
{
    App->GetVariables().SetVariable(name, variant_t(value.c_str()));
}

// An environment variable set while it lives.
class ScopedEnv {
public:
    // Keeps the pointer to the name, not a copy, so the name must outlive the object; the callers
    // pass string literals.
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        // The old value is copied into a string before setenv, which may invalidate the pointer
        // that getenv returned.
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // Puts the old value back, or removes the variable if it was not set before.
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    // Empty when the variable was not set, which differs from a variable set to an empty text.
    std::optional<std::string> old_;
};

// A demo session with one picture, p, at index 0, and a private runtime folder of its own. The
// base session starts before the members are made, so XDG_RUNTIME_DIR points to that folder only
// after the start; the upload tests rely on the variable being looked up later than that.
struct UploadSession : DemoSession {
    UploadSession()
    {
        picture = (files.Path() / "photo.jpg").string();
        // The path goes to the shell without quotes, so the temporary folder's name must hold no
        // spaces.
        std::system(("convert -size 32x16 xc:red " + picture).c_str());
        // The unnamed stream creates a file of zero bytes and closes it at the end of the
        // statement.
        std::ofstream(files.Path() / "empty.jpg");
        Replies("PAINTING p NEW");
        Replies("PAINTING p CHANGEPAINT " + picture);
    }
    // The whole transcript of the command.
    Lines Upload(const std::string& name, HxOrigin origin = HxOrigin::Local)
    {
        return Text("PAINTING p UPLOAD " + name, origin);
    }
    // Compares whole lines, so a reply with anything before or after the expected text does not
    // count; Mentions looks for a part of a line instead.
    static bool Has(const Lines& lines, const std::string& line)
    {
        for (const std::string& l : lines)
            if (l == line)
                return true;
        return false;
    }
    static bool Mentions(const Lines& lines, const std::string& text)
    {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }

    demotest::TempDir files;
    demotest::TempDir runtime;
    // Must stay below runtime, whose path it reads while it is built. On the way out the variable
    // is restored first and the folder goes afterwards.
    ScopedEnv runtime_env{"XDG_RUNTIME_DIR", runtime.Path().string()};
    std::string picture;
};

} // namespace

TEST(Upload, RepliesAndWhatTheServerReceives)
{
    UploadSession s;
    ASSERT_TRUE(s.ok);
    loopback::Server server;
    ASSERT_TRUE(server.Started());
    const std::string root = "http://" + server.Host();
    // With no session text the posted target ends right after the last ampersand, as the check on
    // the target expects.
    SetVariable("SessionCooky", "");

    // Each row before the last spoils one thing: an empty path, a root that is not http, a path
    // without its leading slash, a missing file, an empty file, a server that answers 500, a port
    // where the connection fails. The last two of these share the code -7.
    const struct {
        std::string root;
        std::string path;
        std::string file;
        std::string reply;
    } rows[] = {
        {root, "", s.picture, "PAINT UPLOAD ERROR -1"},
        {"ftp://" + server.Host(), "/up", s.picture, "PAINT UPLOAD ERROR -2"},
        {"http://" + server.Host(), "up", s.picture, "PAINT UPLOAD ERROR -3"},
        {root, "/up", (s.files.Path() / "missing.jpg").string(), "PAINT UPLOAD ERROR -5"},
        {root, "/up", (s.files.Path() / "empty.jpg").string(), "PAINT UPLOAD ERROR -6"},
        {root, "/status/500", s.picture, "PAINT UPLOAD ERROR -7"},
        {"http://127.0.0.1:1", "/up", s.picture, "PAINT UPLOAD ERROR -7"},
        {root, "/up", s.picture, "PAINT UPLOAD OK"},
    };
    for (const auto& row : rows) {
        SetVariable("URL_RootPath", row.root);
        SetVariable("URL_PostUploadFile", row.path);
        // Set on the picture itself rather than by a command, so that the row's missing or empty
        // file is what the upload finds.
        s.camera->GetPictures()[0].picture_file = row.file;
        const Lines lines = s.Upload("a b&c");
        EXPECT_TRUE(UploadSession::Has(lines, "TEXT PAINTING p " + row.reply)) << row.root << row.path;
    }
    const auto requests = server.Requests();
    // Of the eight rows, five are refused before a request is made and one goes to another port. A
    // higher count would mean that a refused upload was sent all the same.
    ASSERT_EQ(requests.size(), 2u) << "only the 500 and the good one reached the server";
    EXPECT_EQ(requests[1].method, "POST");
    // The space becomes a plus sign and the ampersand in the name becomes %26, so it cannot end
    // the filename value early.
    EXPECT_EQ(requests[1].target, "/up?filename=a+b%26c&");
    EXPECT_EQ(requests[1].body, ReadAll(s.picture));
    // The 500 row ran before the good one, so finding "ok" shows that a later answer replaces the
    // earlier one.
    EXPECT_EQ(ReadAll(s.runtime.Path() / "PostPictureResult.html"), "ok") << "the last answer, in the private folder";

    SetVariable("URL_RootPath", root);
    SetVariable("URL_PostUploadFile", "/status/500");
    s.Upload("x");
    // The answer is saved for a failed upload too, and replaces the "ok" from before.
    EXPECT_EQ(ReadAll(s.runtime.Path() / "PostPictureResult.html"), "answer 500");
    EXPECT_TRUE(UploadSession::Has(s.Upload(""), "consumed")) << "an empty name does nothing";
    // Two requests from the table and one for x; the upload with the empty name added none.
    EXPECT_EQ(server.Requests().size(), 3u);
}

TEST(Upload, NamesAreUrlEncodedAsUtf8)
{
    // Letters and digits stay, a space becomes a plus sign, and other bytes turn into a percent
    // sign and two hex digits, the hyphen and the dot included. Escapes are made byte by byte: the
    // a-umlaut is the two bytes C3 A4 in UTF-8 and gives %C3%A4.
    const struct {
        std::string text, encoded;
    } rows[] = {
        {"a b&c", "a+b%26c"},
        {"Bild-\xC3\xA4.jpg", "Bild%2D%C3%A4%2Ejpg"},
        {"\xE2\x82\xAC", "%E2%82%AC"},
        {"", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(hxdemo::UrlEncode(row.text), row.encoded) << row.text;
    // Fully encoded, 200 ampersands would take 600 characters. The result is held to 255, which is
    // 85 whole escapes of three characters, the last one starting at index 252.
    const std::string long_text(200, '&');
    const std::string encoded = hxdemo::UrlEncode(long_text);
    EXPECT_EQ(encoded.size(), 255u);
    EXPECT_EQ(encoded.substr(252), "%26") << "never a cut escape";
}

TEST(Upload, TheSessionTextIsSentButNeverLogged)
{
    UploadSession s;
    ASSERT_TRUE(s.ok);
    loopback::Server server;
    ASSERT_TRUE(server.Started());
    SetVariable("URL_RootPath", "http://" + server.Host());
    SetVariable("URL_PostUploadFile", "/up");
    SetVariable("SessionCooky", "sid=SECRET42");
    Lines lines = s.Upload("n");
    EXPECT_TRUE(UploadSession::Has(lines, "TEXT PAINTING p PAINT UPLOAD OK"));
    // The logged address ends with the ampersand where the session text would follow; the next
    // check makes sure that the text itself is in no line.
    EXPECT_TRUE(UploadSession::Mentions(lines, "Posting geometry to URL http://" + server.Host() + "/up?filename=n&"));
    EXPECT_FALSE(UploadSession::Mentions(lines, "SECRET42"));
    EXPECT_FALSE(UploadSession::Mentions(lines, "unencrypted")) << "loopback";
    ASSERT_EQ(server.Requests().size(), 1u);
    // The session text is appended as it stands, its equals sign not encoded, unlike the file name
    // before it.
    EXPECT_EQ(server.Requests()[0].target, "/up?filename=n&sid=SECRET42");

    // A plain-http host that is not loopback: one warning per run.
    SetVariable("URL_RootPath", "http://192.0.2.1:1");
    // Without a leading slash the upload is refused before anything is sent. Had this attempt used
    // up the single warning, the check after the next upload would fail.
    SetVariable("URL_PostUploadFile", "nohost");
    lines = s.Upload("n");
    // Names under .invalid are reserved and do not resolve, so the upload ends with -7 without
    // reaching a real host; the warning must appear all the same.
    SetVariable("URL_RootPath", "http://example.invalid");
    SetVariable("URL_PostUploadFile", "/up");
    lines = s.Upload("n");
    EXPECT_TRUE(UploadSession::Has(lines, "TEXT PAINTING p PAINT UPLOAD ERROR -7"));
    EXPECT_TRUE(UploadSession::Mentions(lines, "unencrypted"));
    EXPECT_FALSE(UploadSession::Mentions(lines, "SECRET42"));
    lines = s.Upload("n");
    EXPECT_FALSE(UploadSession::Mentions(lines, "unencrypted")) << "once per run";
    SetVariable("SessionCooky", "");
}

TEST(Upload, AnswerFolderWithoutRuntimeDirIsPrivate)
{
    demotest::TempDir tmp;
    // Stands in for the shared temporary folder and is set before the session, so the fallback
    // folder is looked for here.
    ScopedEnv tmpdir("TMPDIR", tmp.Path().string());
    ::unsetenv("XDG_RUNTIME_DIR");
    // The session sets XDG_RUNTIME_DIR itself, hence the second unset after it. The first unset
    // makes the session remember the variable as not set, so it stays unset when the session ends.
    UploadSession s;
    ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(s.ok);
    // A link planted at the name in the shared folder stays untouched.
    const fs::path target = tmp.Path() / "victim.txt";
    // Writing through the link would replace "keep", which makes this file the witness for both
    // halves of the test.
    std::ofstream(target) << "keep";
    fs::create_symlink(target, tmp.Path() / "PostPictureResult.html");
    loopback::Server server;
    ASSERT_TRUE(server.Started());
    SetVariable("URL_RootPath", "http://" + server.Host());
    SetVariable("URL_PostUploadFile", "/up");
    EXPECT_TRUE(UploadSession::Has(s.Upload("n"), "TEXT PAINTING p PAINT UPLOAD OK"));
    EXPECT_EQ(ReadAll(target), "keep");
    const std::string folder = hxdemo::AnswerFolder();
    // An empty folder would turn the paths below into names in the working directory, so the test
    // stops here in that case.
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(ReadAll(folder + "PostPictureResult.html"), "ok");
    // The mask leaves the read, write and execute bits of owner, group and others; what remains
    // must be 0700.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    // A link inside the private folder is not followed either.
    fs::remove(folder + "PostPictureResult.html");
    fs::create_symlink(target, folder + "PostPictureResult.html");
    s.Upload("n");
    EXPECT_EQ(ReadAll(target), "keep");
}

TEST(Upload, OriginsOfTheSettingsAndTheUpload)
{
    UploadSession s;
    ASSERT_TRUE(s.ok);
    loopback::Server server;
    ASSERT_TRUE(server.Started());
    SetVariable("URL_RootPath", "http://" + server.Host());
    SetVariable("URL_PostUploadFile", "/up");
    s.Text("SET URL_RootPath=http://evil.invalid", HxOrigin::Page);
    s.Text("SET QueryASP=http://evil.invalid/x.xml", HxOrigin::Page);
    // The value set before is still there, so a refused SET leaves the variable alone rather than
    // clearing it.
    EXPECT_EQ(hxdemo::AppVariable("URL_RootPath"), "http://" + server.Host()) << "refused from a page";
    EXPECT_EQ(hxdemo::AppVariable("QueryASP"), "");
    // The session text goes with every upload: only the user sets it.
    s.Text("SET SessionCooky=abc", HxOrigin::Page);
    EXPECT_EQ(hxdemo::AppVariable("SessionCooky"), "") << "refused from a page";
    s.Text("SET SessionCooky=abc", HxOrigin::Local);
    EXPECT_EQ(hxdemo::AppVariable("SessionCooky"), "abc");
    SetVariable("SessionCooky", "");

    // Model and Session may not upload at all; the empty request list below shows that they are
    // stopped before anything is sent.
    for (HxOrigin origin : {HxOrigin::Model, HxOrigin::Session})
        EXPECT_FALSE(UploadSession::Has(s.Upload("n", origin), "TEXT PAINTING p PAINT UPLOAD OK"))
            << HxOriginName(origin);
    EXPECT_TRUE(server.Requests().empty());
    // A page may upload, although it may not choose the address or the session text.
    EXPECT_TRUE(UploadSession::Has(s.Upload("n", HxOrigin::Page), "TEXT PAINTING p PAINT UPLOAD OK"));

    s.Text("SET URL_RootPath=http://other.invalid", HxOrigin::Local);
    EXPECT_EQ(hxdemo::AppVariable("URL_RootPath"), "http://other.invalid") << "the console may";
    SetVariable("URL_RootPath", "");
    SetVariable("URL_PostUploadFile", "");
}

TEST(Upload, FileDialogScriptedAndCancelled)
{
    UploadSession s;
    ASSERT_TRUE(s.ok);
    const std::string chosen = (s.files.Path() / "my photo.jpg").string();
    // The single quotes keep the space in "my photo.jpg" from splitting the path in the shell.
    std::system(("convert -size 20x10 xc:blue '" + chosen + "'").c_str());
    // One answer for each of the three dialogs below, in order: a file, a cancelled dialog, an
    // empty name. A fourth call would read from an empty list.
    std::vector<std::optional<std::string>> answers = {chosen, std::nullopt, std::string()};
    std::vector<zeph::platform::SaveDialogRequest> asked;
    // The handler refers to answers and asked on this test's stack, so the previous handler has to
    // be back in place before they go.
    auto previous = hxdemo::SetPictureDialogHandler([&](const zeph::platform::SaveDialogRequest& request) {
        asked.push_back(request);
        std::optional<std::string> answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    });
    EXPECT_EQ(s.Replies("PAINTING p CHANGEPAINTDIALOG"),
              (Lines{"consumed", "TEXT PAINTING p PAINT 20 10 " + hxdemo::UrlEncode(chosen)}));
    // The reply carries the encoded name, with a plus sign for the space, while the picture keeps
    // the plain path.
    EXPECT_EQ(s.camera->GetPictures()[0].picture_file, chosen);
    EXPECT_EQ(s.Replies("PAINTING p CHANGEPAINTDIALOG"), Lines{"consumed"}) << "cancelled";
    EXPECT_EQ(s.Replies("PAINTING p CHANGEPAINTDIALOG"), Lines{"consumed"}) << "empty";
    hxdemo::SetPictureDialogHandler(std::move(previous));
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].title, "Select image file");
    EXPECT_EQ(asked[0].filter_pattern, "*.jpg");
    // The same request type serves for saving; this flag marks the dialog as one for opening a
    // file.
    EXPECT_TRUE(asked[0].open);
}
