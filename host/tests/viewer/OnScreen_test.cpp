// What the main window sends the 3D side when its user has started (the
// on-screen set-up), as a recording handler of the 3D user receives it, and
// a clicked object whose id has a media link in the project database.
#include "ViewerRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include <unistd.h>

namespace viewertest {
namespace {

namespace fs = std::filesystem;

// The host's texts from the first set-up command to the view's activation.
std::vector<std::string> SetUpTexts(const std::vector<std::string>& records)
{
    // Drops the leading "TEXT " and keeps the sender, as in "local OSK_ACTIVE 1".
    std::vector<std::string> texts;
    for (const std::string& line : records) {
        if (line.rfind("TEXT ", 0) == 0)
            texts.push_back(line.substr(5));
        // Checked after the push, so the activation is the last text returned. Later texts are cut
        // off, which keeps the comparison independent of how long the viewer has run. Without an
        // activation, all texts come back.
        if (line == "TEXT local OSK_ACTIVE 1")
            break;
    }
    return texts;
}

// The project folder in the form the host sends it (backslashes).
std::string HostForm(const fs::path& path)
{
    // For example /tmp/a/osk becomes \tmp\a\osk.
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// Runs one viewer per case and compares the complete list of texts, so a missing, extra or
// reordered text fails. The folder, files and database are written before Start, so the viewer
// finds them when it sets up.
TEST(ViewerOnScreen, SetUpTextsAsTheHandlerHearsThem)
{
    // Long on purpose: the name must arrive uncut in SET PUPPET DISPLAY NAME.
    const std::string name127(127, 'n');
    const struct {
        const char* name;
        // Whether the project has an osk folder with its picture and settings. Without it the
        // activation is the only text expected.
        bool images;
        // Whether the guideline table gets a row. The table itself exists in all three cases.
        bool activeGuideline;
    } cases[] = {{"plain", true, false}, {"guideline", true, true}, {"no_images", false, false}};
    for (const auto& c : cases) {
        // Names the case in failure messages, since the checks below are shared by all of them.
        SCOPED_TRACE(c.name);
        ViewerOptions options;
        options.application = "title=\"Viewer test\" map_dis_name=\"" + name127 + "\" db_file=\"@hx_path@project.db\"";
        options.elements = "<Playing progress=\"1\"/>";
        ViewerRun run(std::string("osk_") + c.name, options);
        const fs::path images = run.ProjectFolder() / "osk";
        if (c.images) {
            fs::create_directories(images);
            // The contents are no picture at all; the set-up texts must come regardless.
            std::ofstream(images / "osk_image.tga") << "not read";
            // Without range_down_s: the values stop there.
            std::ofstream(images / "osk_image.xml")
                << "<?xml version=\"1.0\"?>\n<OSK><Setting radius01=\"10\" radius02=\"20\" radius03=\"30\""
                   " range_up_s=\"1\" range_up_e=\"2\" range_down_e=\"7\" range_left_s=\"8\"/></OSK>\n";
        }
        MakeDatabase(run.ProjectFolder() / "project.db",
                     std::string(kGuidelineTable) + (c.activeGuideline ? "INSERT INTO guideline VALUES "
                                                                         "(1, 'Tour', 'tour.gl', 1, '', '', 1);\n"
                                                                       : ""));
        ASSERT_TRUE(run.Start());
        ASSERT_NE(run.WaitForView(), 0u) << run.Output();
        // The activation closes the set-up, so once it is recorded the earlier texts are there
        // too.
        ASSERT_TRUE(run.WaitFor([&] {
            const auto records = run.Records();
            return std::count(records.begin(), records.end(), "TEXT local OSK_ACTIVE 1") > 0;
        }));
        const std::vector<std::string> texts = SetUpTexts(run.Records());
        std::vector<std::string> expected;
        if (c.images) {
            // The window value differs from run to run, so it is copied from the received text:
            // "local OSBALL_WINDOW " is 20 characters long, and only that prefix is really
            // compared. With fewer than two texts, at(1) throws and the test fails there. In
            // SET_OSK_PROPS the values 10 20 30 1 2 arrive, and from the absent range_down_s on
            // there are zeros, even though range_down_e and range_left_s are set.
            expected = {"local OSK_IMG_FOLDER " + HostForm(images) + "\\",
                        "local OSBALL_WINDOW " + texts.at(1).substr(20),
                        "local OSBALL_LBTNNAV_TRUE",
                        "local SET_OSK_PROPS 10 20 30 1 2 0 0 0 0 0 0 0 0 0 0",
                        "local SET_EXT_BTN_FLAG 0 OSK_SHOWHIDE_MAP",
                        "local SET_EXT_BTN_IMG 0 1 osk_show_map.tga",
                        "local SET_EXT_BTN_IMG 0 2 osk_hide_map.tga",
                        "local SET_EXT_BTN_CMD 0 1 SHOW 2D MAP",
                        "local SET_EXT_BTN_CMD 0 2 HIDE 2D MAP",
                        "local SET_EXT_BTN_STATUS 0 1"};
            // The guideline button takes index 1, after the map button's index 0, and its texts
            // come before MAP ACTIVE.
            if (c.activeGuideline) {
                for (const char* line :
                     {"local SET_EXT_BTN_FLAG 1 OSK_SHOWHIDE_GLINE", "local SET_EXT_BTN_IMG 1 1 osk_show_gline.tga",
                      "local SET_EXT_BTN_IMG 1 2 osk_hide_gline.tga", "local SET_EXT_BTN_CMD 1 1 SHOW GUIDELINE PANEL",
                      "local SET_EXT_BTN_CMD 1 2 HIDE GUIDELINE PANEL", "local SET_EXT_BTN_STATUS 1 1"})
                    expected.push_back(line);
            }
            expected.push_back("local MAP ACTIVE 0");
            expected.push_back("local SET PUPPET DISPLAY NAME " + name127);
            expected.push_back("local OSKPROPSLOADED..");
        }
        // Expected in each case, with or without images, and last because SetUpTexts stops there.
        expected.push_back("local OSK_ACTIVE 1");
        EXPECT_EQ(texts, expected);
        EXPECT_EQ(run.Terminate(), 0);
    }
}

// Needs two runs: the object's id is known only once a viewer has reported it, and the database
// must hold that id before the viewer using it starts. This relies on the picture getting the same
// id in both runs.
TEST(ViewerOnScreen, AClickedObjectFindsItsMediaLink)
{
    // Declared outside the block because it outlives the first run.
    std::string id;
    {
        TerminalRun first("click_id");
        ASSERT_TRUE(first.run->Start());
        ASSERT_NE(first.run->WaitForView(), 0u) << first.run->Output();
        // Texts that name no live entity of the world are ignored.
        ASSERT_TRUE(first.Type("ECHO entity:clicked:12abc"));
        // Too big for a signed 32-bit number, though it fits an unsigned one, so it reads as a
        // number but names no entity.
        ASSERT_TRUE(first.Type("ECHO entity:clicked:4000000000"));
        ASSERT_TRUE(first.Type("CLICK picture"));
        ASSERT_TRUE(first.run->WaitFor([&] { return first.run->Output().find("Clicked object ") != std::string::npos; }));
        const std::string out = first.run->Output();
        const size_t at = out.find("Clicked object ");
        // The prefix "Clicked object " has 15 characters, and the id runs from there to the end of
        // the line: "Clicked object 37" gives "37".
        id = out.substr(at + 15, out.find('\n', at) - at - 15);
        // A second hit would mean that one of the two echoed texts had been taken for a click.
        EXPECT_EQ(out.find("Clicked object ", at + 1), std::string::npos) << out;
        // This run was given no row for the object, so the click must not report a link.
        EXPECT_EQ(out.find("Media link of"), std::string::npos);
        EXPECT_EQ(first.run->Terminate(), 0);
    }
    // An empty id would leave a gap in the INSERT statement below and hide the real cause.
    ASSERT_FALSE(id.empty());
    TerminalRun second("click_link", "title=\"Viewer test\" db_file=\"@hx_path@project.db\" ui_folder=\"@hx_path@ui\"");
    // The page and the database go into the project folder before Start, where the @hx_path@
    // settings point.
    fs::create_directories(second.run->ProjectFolder() / "ui");
    std::ofstream(second.run->ProjectFolder() / "ui" / "door.html") << "<p>door</p>\n";
    // The rows form a chain: the clicked id has property 1 with the value door.html, property 1 is
    // p_lview_html, and that belongs to group 1, media.
    MakeDatabase(second.run->ProjectFolder() / "project.db",
                 "CREATE TABLE property_group (group_id INTEGER, group_name TEXT, group_alias TEXT, sequence_num INTEGER);\n"
                 "INSERT INTO property_group VALUES (1, 'media', 'Media', 1);\n"
                 "CREATE TABLE properties (prop_id INTEGER, group_id INTEGER, prop_name TEXT, prop_alias TEXT,"
                 " data_type_id INTEGER, data_len INTEGER, ui_style INTEGER, sequence_num INTEGER);\n"
                 "INSERT INTO properties VALUES (1, 1, 'p_lview_html', 'Page', 1, 255, 1, 1);\n"
                 "CREATE TABLE objects_properties (object_flag INTEGER, prop_id INTEGER, prop_value TEXT, status INTEGER);\n"
                 "INSERT INTO objects_properties VALUES (" + id + ", 1, 'door.html', 1);\n");
    ASSERT_TRUE(second.run->Start());
    ASSERT_NE(second.run->WaitForView(), 0u) << second.run->Output();
    ASSERT_TRUE(second.Type("CLICK picture"));
    // The id is part of the text searched for, so a link reported for another object does not
    // pass.
    EXPECT_TRUE(second.run->WaitFor([&] {
        return second.run->Output().find("Media link of " + id + ": 4 ") != std::string::npos;
    })) << second.run->Output();
    EXPECT_EQ(second.run->Terminate(), 0);
}

} // namespace
} // namespace viewertest
