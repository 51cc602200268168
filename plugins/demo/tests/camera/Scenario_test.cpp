// The picture board as a new user tries it from a page of their own: three
// pictures, one with a red frame, one with their own photo picked in the
// file dialog; the layout saved, the viewer started again and the layout
// loaded; an upload to a small local web server, and one more after the
// server has stopped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "framework/app/HxApplication.h"
#include "plugins/demo/PictureUpload.h"
#include "plugins/demo/tests/camera/DemoSession.h"
#include "plugins/download/tests/LoopbackServer.h"

namespace fs = std::filesystem;
using demotest::DemoSession;
using demotest::Lines;

TEST(PictureBoard, APageHangsSavesLoadsAndUploads)
{
    demotest::TemporaryHome home;
    demotest::TempDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    const std::string photo = (home.home.Path() / "holiday.jpg").string();
    ASSERT_EQ(std::system(("convert -size 120x80 xc:orange " + photo).c_str()), 0);
    auto previous = hxdemo::SetPictureDialogHandler(
        [&](const zeph::platform::SaveDialogRequest&) -> std::optional<std::string> { return photo; });
    const fs::path layout = home.Desktop() / "xmllayout.xml";
    const auto page = HxOrigin::Page;
    {
        DemoSession s;
        ASSERT_TRUE(s.ok);
        for (const char* name : {"one", "two", "three"}) {
            s.Replies(std::string("PAINTING ") + name + " NEW", page);
            s.Replies(std::string("PAINTING ") + name + " UPDATE", page);
        }
        s.Replies("PAINTING one CHANGEFRAMECOLOR 255 0 0", page);
        s.Replies("PAINTING two MOVETO 2 0 1.5", page);
        EXPECT_EQ(s.Replies("PAINTING three CHANGEPAINTDIALOG", page),
                  (Lines{"consumed", "TEXT PAINTING three PAINT 120 80 " + hxdemo::UrlEncode(photo)}));
        s.Replies("PAINTING three MOVETO -2 0 1.5", page);
        s.Replies("SAVEXMLLAYOUT", page);
        ASSERT_TRUE(fs::exists(layout));
    }
    hxdemo::SetPictureDialogHandler(std::move(previous));

    // The viewer again: the same pictures in the same places.
    DemoSession s;
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.Replies("LOADXMLLAYOUT " + layout.string(), page), Lines{"TEXT XML_LAYOUT_LOADED"});
    auto& pictures = s.camera->GetPictures();
    ASSERT_EQ(pictures.Count(), 3);
    EXPECT_EQ(pictures[0].frame_colour, zephTypes::DColor(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(pictures[1].GetEntity()->GetPosition(), zephTypes::Vector3(2.0f, 1.5f, 0.0f));
    EXPECT_EQ(pictures[2].picture_file, photo);
    EXPECT_EQ(pictures[2].GetEntity()->GetPosition(), zephTypes::Vector3(-2.0f, 1.5f, 0.0f));

    auto server = std::make_unique<loopback::Server>();
    ASSERT_TRUE(server->Started());
    const std::string root = "http://" + server->Host();
    App->GetVariables().SetVariable("URL_RootPath", variant_t(root.c_str()));
    App->GetVariables().SetVariable("URL_PostUploadFile", variant_t("/upload"));
    EXPECT_EQ(s.Replies("PAINTING three UPLOAD holiday", page),
              (Lines{"consumed", "TEXT PAINTING three PAINT UPLOAD OK"}));
    ASSERT_EQ(server->Requests().size(), 1u);
    EXPECT_EQ(server->Requests()[0].body.size(), fs::file_size(photo));
    server.reset();
    EXPECT_EQ(s.Replies("PAINTING three UPLOAD holiday", page),
              (Lines{"consumed", "TEXT PAINTING three PAINT UPLOAD ERROR -7"}));
    // The viewer goes on.
    EXPECT_EQ(s.Replies("PAINTING one INFORMATION", page).size(), 2u);
    App->GetVariables().SetVariable("URL_RootPath", variant_t(""));
    App->GetVariables().SetVariable("URL_PostUploadFile", variant_t(""));
    ::unsetenv("XDG_RUNTIME_DIR");
}
