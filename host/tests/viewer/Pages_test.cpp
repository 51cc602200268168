// A page of the user's in the UI folder calling the host's commands in the
// real viewer: what each command answers, what reaches the 3D side, and the
// guideline page told the playback's progress.
#include "ViewerRun.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace viewertest {
namespace {

namespace fs = std::filesystem;

void PutU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A guideline of `frames` frames standing at the origin, looking ahead.
std::string Guideline(uint32_t frames)
{
    std::string bytes;
    PutU32(bytes, frames);
    const float frame[14] = {0, 0, 1.7f, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0};
    for (uint32_t f = 0; f < frames; ++f)
        for (float value : frame) {
            uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            PutU32(bytes, bits);
        }
    return bytes;
}

// The page: reports (in its title) "RESULT <label> <type>:<value>" for each command at load,
// every SetVariables it receives, and plays the real guideline once it is
// shown.
constexpr const char* kPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><script>
var log = [];
function say(line) { log.push(line); document.title = log.join(' | '); }
function report(label, v) { say('RESULT ' + label + ' ' + typeof v + ':' + v); }
function SetVariables(name, value) {
  say('SETVAR ' + name + (value === undefined ? '' : '=' + value));
  if (name === 'SCRIPT_URL_FLAG') {
    var s = document.createElement('script');
    s.src = value;
    s.onload = function () { say('LIBRARY ' + typeof wm); };
    document.head.appendChild(s);
  }
}
var n = window.external.notify;
report('mode', n('QUERY_APP_MODE'));
report('lower', n('play_guideline', 'line.gl'));
report('none', n('PLAY_GUIDELINE'));
report('missing', n('PLAY_GUIDELINE', 'missing.gl'));
report('up', n('PLAY_GUIDELINE', '..\\..\\waymark.xml'));
report('link', n('PLAY_GUIDELINE', 'out.gl'));
report('prop', n('GET_PROP_DATA', 'module'));
var list = n('GET_GUIDELINE_LIST');
report('list', typeof list === 'string' && list.indexOf('<line_file><![CDATA[line.gl]]></line_file>') >= 0);
document.addEventListener('visibilitychange', function () {
  if (document.visibilityState === 'visible')
    report('play', n('PLAY_GUIDELINE', 'line.gl'));
});
</script></head><body>guideline</body></html>
)";

TEST(ViewerPages, CommandsFromAPageOfTheUiFolder)
{
    TerminalRun term("pages",
                     "title=\"Viewer test\" db_file=\"@hx_path@project.db\" ui_folder=\"@hx_path@ui\" "
                     "guideline_folder=\"@hx_path@guidelines\"",
                     "<Playing progress=\"1\"/>");
    ViewerRun& run = *term.run;
    const fs::path project = run.ProjectFolder();
    fs::create_directories(project / "ui");
    fs::create_directories(project / "guidelines");
    std::ofstream(project / "ui" / "guideline.html") << kPage;
    std::ofstream(project / "guidelines" / "line.gl", std::ios::binary) << Guideline(3);
    std::ofstream(project / "outside.gl", std::ios::binary) << Guideline(3);
    fs::create_symlink(project / "outside.gl", project / "guidelines" / "out.gl");
    const fs::path sql = project / "project.sql";
    std::ofstream(sql) << "CREATE TABLE guideline (rec_id INTEGER PRIMARY KEY, line_name varchar(50), line_file TEXT,"
                          " is_active INTEGER, remark TEXT, operator_time datetime, seqno INTEGER);\n"
                          "INSERT INTO guideline VALUES (1, 'Line', 'line.gl', 1, '', '2024-03-05 06:07:08', 1);\n";
    Shell("sqlite3 -bail '" + (project / "project.db").string() + "' '.read " + sql.string() + "'");

    ASSERT_TRUE(run.Start());
    ASSERT_NE(run.WaitForView(), 0u) << run.Output();
    auto seen = [&](const std::string& text) {
        return (run.Output() + run.TerminalText()).find(text) != std::string::npos;
    };
    ASSERT_TRUE(run.WaitFor([&] { return seen("RESULT list "); }, std::chrono::seconds(30)))
        << run.Output() << run.TerminalText();
    for (const char* line : {"RESULT mode number:0", "RESULT lower undefined:undefined", "RESULT none number:255",
                             "RESULT missing number:254", "RESULT up number:254", "RESULT link number:254",
                             "RESULT prop undefined:undefined", "RESULT list boolean:true", "LIBRARY object"})
        EXPECT_TRUE(run.WaitFor([&] { return seen(line); }, std::chrono::seconds(10))) << line << run.Output();

    // Shown, the page plays the guideline: input blocked, the page told the
    // progress and the end.
    ASSERT_TRUE(term.Type("ECHO SHOW GUIDELINE PANEL"));
    EXPECT_TRUE(run.WaitFor([&] { return seen("RESULT play number:1"); }, std::chrono::seconds(20)));
    EXPECT_TRUE(run.WaitFor([&] {
        const auto records = run.Records();
        return std::count(records.begin(), records.end(), "TEXT local OSK_ACTIVE 0") > 0;
    }));
    EXPECT_TRUE(run.WaitFor([&] { return seen("SETVAR STOP_GUIDELINE_PLAYING"); }, std::chrono::seconds(20)))
        << run.Output() << run.TerminalText();
    const std::string all = run.Output() + run.TerminalText();
    const size_t a = all.find("SETVAR GUIDELINE_PLAYING_GUAGE=33"), b = all.find("SETVAR GUIDELINE_PLAYING_GUAGE=66"),
                 c = all.find("SETVAR GUIDELINE_PLAYING_GUAGE=100"), d = all.find("SETVAR STOP_GUIDELINE_PLAYING");
    EXPECT_TRUE(a < b && b < c && c < d) << all;
    EXPECT_EQ(run.Terminate(), 0);
}

} // namespace
} // namespace viewertest
