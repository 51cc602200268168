// Guide lines of the demo camera in a scripted session: loading points and
// lines from the project's file and from a loopback HTTP server, the
// segments drawn, the XML handed back, the mode and the Home key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <pugixml.hpp>

#include "core/render/XoGeometry.h"
#include "core/render/XoVertexData.h"
#include "framework/app/HxApplication.h"
#include "plugins/demo/tests/camera/DemoSession.h"
#include "plugins/download/tests/LoopbackServer.h"

namespace fs = std::filesystem;
using demotest::DemoSession;
using demotest::Lines;
using zephTypes::Vector3;

namespace {

// The data covers the special cases: C has no XYZ, the second line names a point Z that does not
// exist, and a comment stands between two points. There is no white space between the tags, so
// that a raw print of the parsed document can be compared with this text byte for byte.
const char* const kRoutes = "<guide><Points>"
                            "<P name=\"A\" XYZ=\"0,0,0\"/><!-- a note --><P name=\"B\" XYZ=\"10,0,5\"/>"
                            "<P name=\"C\"/></Points>"
                            "<Lines><L><Point1 name=\"A\"/><Point2 name=\"B\"/></L>"
                            "<L><Point1 name=\"A\"/><Point2 name=\"Z\"/></L>"
                            "<L><Point1 name=\"C\"/><Point2 name=\"B\"/></L></Lines></guide>";

// Made before the session, which names it.
struct ProjectFolder {
    demotest::TempDir project;
};

// The order of the bases matters. ProjectFolder is constructed first, so the folder exists when
// the options for DemoSession are built from it, and it is removed only after the session has
// ended.
struct GuideSession : ProjectFolder, DemoSession {
    explicit GuideSession(const std::string& source)
        : DemoSession([&] {
              hxtest::SessionOptions options = Options();
              options.variables = {{"ProjectDir", project.Path().string() + "/"}, {"GuideLineXml", source}};
              return options;
          }())
    {
        // Written after the session has begun, which is early enough because the source is read on
        // GUIDELINE LOADXML.
        std::ofstream(project.Path() / "routes.xml") << kRoutes;
    }
    // The segments drawn: start and end of each.
    std::vector<std::pair<Vector3, Vector3>> Segments()
    {
        // Stays empty when nothing was loaded or drawn, so callers can test for "no drawing"
        // without looking at the group.
        std::vector<std::pair<Vector3, Vector3>> segments;
        XoGroup* group = camera->GetGuideLines().GetGroup();
        if (!group || group->GetChildCount() == 0)
            return segments;
        auto* geometry = static_cast<XoGeometry*>(group->GetChildNo(0));
        XoVertexData* data = geometry->GetVertexDataNo(0);
        // The vertices form a line list, two for each segment; the bound i + 1 leaves out an
        // unpaired last vertex.
        for (int32_t i = 0; i + 1 < data->GetVertexCount(); i += 2)
            segments.emplace_back(data->GetVectors()[i], data->GetVectors()[i + 1]);
        return segments;
    }
};

} // namespace

TEST(GuideLines, LoadsPointsAndLinesFromTheProject)
{
    GuideSession s("routes.xml");
    ASSERT_TRUE(s.ok);
    // Sent while there is no group yet: the wish to hide must be remembered and applied when the
    // first load creates it.
    EXPECT_EQ(s.Replies("GUIDELINE HIDE"), Lines{"consumed"});
    EXPECT_EQ(s.Replies("GUIDELINE LOADXML"), Lines{"consumed"});
    const auto& guide = s.camera->GetGuideLines();
    ASSERT_EQ(guide.GetPoints().Count(), 3);
    EXPECT_EQ(guide.GetPoints()[2].position, Vector3(0.0f, 0.0f, 0.0f)) << "no XYZ: the origin";
    ASSERT_EQ(guide.GetLines().size(), 2u) << "the line to Z is skipped";
    // B belongs to both lines that were kept. They are numbered 0 and 1, so the skipped line
    // leaves no gap in the indices.
    EXPECT_EQ(guide.GetPoints()[1].lines, (std::vector<int32_t>{0, 1}));

    const auto segments = s.Segments();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].first, Vector3(0.0f, -0.2f, 0.0f));
    // B is "10,0,5" in the file. Its third number becomes the height and its second the depth, and
    // the line is drawn 0.2 lower: (10, 5 - 0.2, 0).
    EXPECT_EQ(segments[0].second, Vector3(10.0f, 4.8f, 0.0f));
    // The second segment starts at C, which without XYZ lies at the origin and is lowered by the
    // same 0.2.
    EXPECT_EQ(segments[1].first, Vector3(0.0f, -0.2f, 0.0f));
    XoGroup* group = guide.GetGroup();
    EXPECT_STREQ(group->GetName(), "_GuideLineObject");
    EXPECT_EQ(group->GetParent(), s.session.World());
    EXPECT_TRUE(group->IsHidden()) << "HIDE before the first load";
    s.Replies("GUIDELINE SHOW");
    EXPECT_FALSE(group->IsHidden());

    // Loading again replaces the drawing.
    s.Replies("GUIDELINE LOADXML");
    // The group stays the same object across loads and only its child is exchanged, so the pointer
    // taken earlier still serves, and a count of 2 would mean that the old drawing was kept.
    EXPECT_EQ(group->GetChildCount(), 1);
    EXPECT_EQ(s.Segments().size(), 2u);

    const Lines exported = s.Replies("GUIDELINE EXPORTXML");
    ASSERT_EQ(exported.size(), 2u);
    EXPECT_TRUE(
        exported[1].starts_with("TEXT GUIDELINE XML <guide><Points><P name=\"A\" XYZ=\"0,0,0\"/><!-- a note -->"))
        << exported[1];
    // The whole document, longer than a reply line: the page parses it.
    const std::string xml = exported[1].substr(std::string("TEXT GUIDELINE XML ").size());
    // 5 is the length of "TEXT " and 255 the longest ordinary reply after it.
    EXPECT_GT(exported[1].size(), 5u + 255u) << "longer than a reply line";
    pugi::xml_document parsed;
    // The default options drop comments, so parse_comments is needed for the note to survive the
    // round trip.
    ASSERT_TRUE(parsed.load_string(xml.c_str(), pugi::parse_default | pugi::parse_comments)) << xml;
    std::ostringstream again;
    // The raw format adds no indentation or line breaks, and print writes no XML declaration, as
    // saving the document would.
    parsed.print(again, "", pugi::format_raw);
    EXPECT_EQ(again.str(), kRoutes);
}

TEST(GuideLines, AMissingSourceDrawsNothing)
{
    GuideSession s("missing.xml");
    ASSERT_TRUE(s.ok);
    s.Replies("GUIDELINE LOADXML");
    EXPECT_EQ(s.camera->GetGuideLines().GetPoints().Count(), 0);
    EXPECT_TRUE(s.Segments().empty());
    // The answer still comes, with nothing after its prefix, so a page that waits for it is not
    // left hanging.
    EXPECT_EQ(s.Replies("GUIDELINE EXPORTXML"), (Lines{"consumed", "TEXT GUIDELINE XML "}));
}

TEST(GuideLines, LoadsFromALoopbackServer)
{
    // Declared before the server that hands out its files, so the folder is removed after the
    // server is gone.
    demotest::TempDir files;
    std::ofstream(files.Path() / "routes.xml") << kRoutes;
    loopback::Server server({files.Path().string(), "", ""});
    ASSERT_TRUE(server.Started());
    {
        GuideSession s(server.Url("/files/routes.xml"));
        ASSERT_TRUE(s.ok);
        s.Replies("GUIDELINE LOADXML");
        EXPECT_EQ(s.Segments().size(), 2u);
    }
    // A new session, so that a count of 0 cannot be confused with points left from the successful
    // load.
    GuideSession s(server.Url("/files/missing.xml"));
    ASSERT_TRUE(s.ok);
    s.Replies("GUIDELINE LOADXML");
    EXPECT_EQ(s.camera->GetGuideLines().GetPoints().Count(), 0) << "404 loads nothing";
}

TEST(GuideLines, ModeSwallowsHomeAndSwitchesTheCameraOnce)
{
    GuideSession s("routes.xml");
    ASSERT_TRUE(s.ok);
    // Before the mode is on, the key is only echoed; the "consumed" further down is what the mode
    // adds.
    EXPECT_EQ(s.Run("key down 36"), Lines{"> key down 36"});
    // Added after the camera, the recorder hears the text that the camera sends to the user's
    // handlers.
    StrongPtr<TextRecorder> recorder = new TextRecorder;
    s.user->AddInputHandler(recorder.get());
    s.Replies("GUIDELINE ON");
    EXPECT_EQ(recorder->Take(), Lines{"PUPPET CAMERASHOULDEROFF as local"});
    EXPECT_TRUE(s.camera->GetGuideLines().IsOn());
    EXPECT_EQ(s.Run("key down 36"), (Lines{"> key down 36", "consumed"}));
    s.Replies("GUIDELINE OFF");
    EXPECT_FALSE(s.camera->GetGuideLines().IsOn());
    EXPECT_EQ(s.Run("key down 36"), Lines{"> key down 36"});
    s.Replies("GUIDELINE ONWARD");
    // Take empties the list, so this covers everything since GUIDELINE ON: neither OFF nor ONWARD
    // sent the shoulder text. ONWARD still turns the mode on, because the keyword matches longer
    // words.
    EXPECT_EQ(recorder->Take(), Lines{}) << "only the exact word switches the camera";
    EXPECT_TRUE(s.camera->GetGuideLines().IsOn());

    s.Replies("GUIDELINE SPEED 7");
    EXPECT_EQ(s.camera->GetGuideLines().GetSpeed(), 7);
    s.Replies("GUIDELINE START");
    EXPECT_TRUE(s.camera->GetGuideLines().IsRunning());
    s.Replies("GUIDELINE STOP");
    EXPECT_FALSE(s.camera->GetGuideLines().IsRunning());
}

TEST(GuideLines, NothingWithoutAnAvatar)
{
    GuideSession s("routes.xml");
    ASSERT_TRUE(s.ok);
    // Keeps the puppet alive while the user has none, until it is given back at the end.
    StrongPtr<HxPuppet> kept(s.user->GetPuppet());
    s.user->SetPuppet(nullptr);
    // The command is consumed as usual, so only the mode shows that it had no effect.
    EXPECT_EQ(s.Replies("GUIDELINE ON"), Lines{"consumed"});
    EXPECT_FALSE(s.camera->GetGuideLines().IsOn());
    s.user->SetPuppet(kept.get());
}
