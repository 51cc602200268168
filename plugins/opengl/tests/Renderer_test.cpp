// The renderer device: its settings in the settings file, opening and
// closing its surface (own window, a given window, a pbuffer), the close
// request of its window, grabbing and resolution.
#include "GLTestSupport.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/kernel/ZephClasses.h"
#include "core/object/DProperty.h"
#include "platform/MessageBox.h"

using namespace gltest;
using zephTypes::DColorA;

namespace {

// Binary mode hands the bytes over as they stand in the file. A file that cannot be opened gives
// an empty string instead of an error, so a settings file that was never written shows up in the
// text searches of the caller.
std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// The settings are compared by position, counted from Width, so their order and number are part of
// what is checked. Properties listed ahead of Width are skipped and may change freely; a setting
// added, removed or moved after it needs the same change in the table.
TEST(Renderer, TwentyOneSettingsWithTheirNamesAndDefaults)
{
    // Without a file left from before, what is found in it further down can only come from this
    // test's own WriteProperties.
    std::filesystem::remove(SettingsFile());
    // The false leaves the device unopened: the settings can be listed, written and read without a
    // window. Tests that pass it and need a surface call Open themselves.
    Renderer renderer({}, false);
    const struct {
        const char* name;
        const char* value;
        bool persistent;
        bool readOnly;
    } settings[] = {
        {"Width", "400", true, false},        {"Height", "300", true, false},
        {"Bpp", "24", true, false},           {"Alpha", "0", true, false},
        {"ZBuffer", "24", true, false},       {"Stencil", "0", true, false},
        {"Multisamples", "-1", true, false},  {"Stereo", "False", true, false},
        {"Offscreen", "False", true, false},  {"Fullscreen", "False", true, false},
        {"DrawBorders", "True", true, false}, {"Sizeable", "False", true, false},
        {"VSync", "False", true, false},      {"DrawFps", "False", true, false},
        {"DrawStats", "False", true, false},  {"CompressTexturesOver", "512", true, false},
        {"FlushTextures", "True", true, false}, {"CompatibilityMode", "False", true, false},
        {"DebugInfo", "False", true, false},  {"Allocated memory", "0", false, true},
        {"WindowHandle", "0", false, false},
    };
    renderer->CreateProperties();
    // Gives the index of Width, or -1 when there is no such property; the assertion below then
    // ends the test before -1 can serve as an index.
    const int32_t first = [&] {
        for (int32_t i = 0; i < renderer->GetPropertyCount(); ++i)
            if (renderer->GetPropertyNo(i)->GetName() == zephTypes::String("Width"))
                return i;
        return -1;
    }();
    ASSERT_GE(first, 0);
    // An assertion and not an expectation, because the loop reaches each property by first + i:
    // with fewer than 21 left it would ask for one past the end.
    ASSERT_EQ(renderer->GetPropertyCount() - first, static_cast<int32_t>(std::size(settings)));
    for (size_t i = 0; i < std::size(settings); ++i) {
        DProperty* p = renderer->GetPropertyNo(first + static_cast<int32_t>(i));
        SCOPED_TRACE(settings[i].name);
        EXPECT_STREQ(p->GetName().c_str(), settings[i].name);
        EXPECT_STREQ(p->ToString().c_str(), settings[i].value);
        EXPECT_EQ(p->IsPersistent(), settings[i].persistent);
        EXPECT_EQ(p->IsReadOnly(), settings[i].readOnly);
    }

    // Written to the device's section and read back by a new device.
    ASSERT_TRUE(renderer->SetProperty("Width", "640"));
    ASSERT_TRUE(renderer->SetProperty("DrawFps", "true"));
    ASSERT_TRUE(renderer->SetProperty("Multisamples", "4"));
    // A value other than the default 0 is needed here: it makes both the missing key in the file
    // and the 0 read by the second device prove that the handle was not stored.
    ASSERT_TRUE(renderer->SetProperty("WindowHandle", "77"));
    renderer->WriteProperties();
    const std::string text = FileText(SettingsFile());
    EXPECT_NE(text.find("[XoOpenGLRenderer]"), std::string::npos) << text;
    EXPECT_NE(text.find("Width=640"), std::string::npos) << text;
    // Only the key is looked for, so the spelling of a stored boolean stays open; the second
    // device's reading below shows that the value survives.
    EXPECT_NE(text.find("DrawFps="), std::string::npos) << text;
    EXPECT_EQ(text.find("WindowHandle"), std::string::npos) << "not persisted";

    // A fresh device starts from the defaults 400, False and -1, so 640, true and 4 can only have
    // come from the file.
    Renderer second({}, false);
    second->ReadProperties();
    EXPECT_EQ(second->GetPropertyByName("Width")->ToInt(), 640);
    EXPECT_TRUE(static_cast<bool>(*second->GetPropertyByName("DrawFps")));
    EXPECT_EQ(second->GetPropertyByName("Multisamples")->ToInt(), 4);
    EXPECT_EQ(second->GetPropertyByName("WindowHandle")->ToInt(), 0);
    // Removed again, so that devices of later tests do not find a width of 640 here.
    std::filesystem::remove(SettingsFile());
}

// Settings that cannot be read, or not used as a size, keep their defaults
// and say which key and value were refused.
TEST(Renderer, UnreadableSettingsKeepTheirDefaultsAndAreNamed)
{
    // The stream is a temporary that ends with this statement, which closes the file and puts its
    // text on disk before ReadProperties runs. Of the five keys, ZBuffer=16 is the valid one: it
    // shows that refused neighbours do not stop the reading.
    std::ofstream(SettingsFile(), std::ios::binary)
        << "[XoOpenGLRenderer]\nWidth=banana\nHeight=-600\nBpp=300\nStereo=maybe\nZBuffer=16\n";
    ClearLogs();
    Renderer renderer({}, false);
    renderer->ReadProperties();
    std::filesystem::remove(SettingsFile());
    EXPECT_EQ(renderer->GetPropertyByName("Width")->ToInt(), 400);
    EXPECT_EQ(renderer->GetPropertyByName("Height")->ToInt(), 300);
    EXPECT_EQ(renderer->GetPropertyByName("Bpp")->ToInt(), 24);
    EXPECT_FALSE(static_cast<bool>(*renderer->GetPropertyByName("Stereo")));
    EXPECT_EQ(renderer->GetPropertyByName("ZBuffer")->ToInt(), 16) << "a readable setting is read";
    // There are two kinds of refusal. Text such as banana or maybe, and 300 for Bpp, count as
    // unreadable and are reported with their section; -600 does read as a number but is no usable
    // size, so its message gives the default that replaces it.
    for (const char* text : {"Setting Width=banana in [XoOpenGLRenderer] cannot be read: the default is kept",
                             "Setting Height=-600 cannot be used: the default 300 is kept",
                             "Setting Bpp=300 in [XoOpenGLRenderer] cannot be read",
                             "Setting Stereo=maybe in [XoOpenGLRenderer] cannot be read"})
        EXPECT_TRUE(LogHas(text)) << text;
    EXPECT_FALSE(LogHas("ZBuffer"));

    // The same for a size set by name.
    ClearLogs();
    // SetProperty answers true even though the value is refused, so a caller learns of the refusal
    // from the log or by reading the property back.
    EXPECT_TRUE(renderer->SetProperty("Width", "-1"));
    EXPECT_EQ(renderer->GetPropertyByName("Width")->ToInt(), 400);
    EXPECT_TRUE(LogHas("Setting Width=-1 cannot be used: the default 400 is kept"));
}

// A pixel format that cannot be had names the setting that asks for it;
// a window then opens with the closest format, an offscreen buffer does
// not open.
TEST(Renderer, APixelFormatThatCannotBeHadNamesTheSetting)
{
    // The rows count on a driver that has no format with stereo, 16 alpha bits, 64 samples or 64
    // stencil bits; on one that has, they would fail. In the fourth row two settings are given and
    // the message must name Alpha, not Stencil. The last row's text stops after the value, since
    // an offscreen buffer has no closest format to turn to.
    const struct {
        std::initializer_list<std::pair<const char*, const char*>> settings;
        bool opens;
        const char* named;
    } cases[] = {
        {{{"Stereo", "true"}}, true, "GL: no pixel format offers Stereo=1: the closest one is used."},
        {{{"Alpha", "16"}}, true, "GL: no pixel format offers Alpha=16: the closest one is used."},
        {{{"Multisamples", "64"}}, true, "GL: no pixel format offers Multisamples=64: the closest one is used."},
        {{{"Alpha", "16"}, {"Stencil", "8"}}, true, "GL: no pixel format offers Alpha=16: the closest"},
        {{{"Offscreen", "true"}, {"Stencil", "64"}}, false, "GL: no pixel format offers Stencil=64."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        ClearLogs();
        // Each case gets a device of its own, so no setting carries over from the row before.
        Renderer renderer(c.settings, false);
        EXPECT_EQ(renderer->Open(), c.opens);
        EXPECT_TRUE(LogHas(c.named));
        if (c.opens) {
            // No row sets a size, so the surface has the default 400 x 300, and (200, 150) read
            // below is its middle.
            auto square = Square(-1, -1, 1, 1, 2.0f, DColorA(0, 1, 0, 1));
            ASSERT_TRUE(RenderFrame(renderer.get(), View(400, 300), {{square.get()}}));
            auto picture = Grab(renderer.get(), "");
            ASSERT_NE(picture, nullptr);
            EXPECT_TRUE(Near(At(*picture, 200, 150), 0, 255, 0)) << "draws with the closest format";
        }
    }
}

TEST(Renderer, OpensItsOwnWindowAndClosesAgain)
{
    // DebugInfo is switched on for the sake of the startup and shutdown lines looked for below,
    // which a device without it does not write.
    Renderer renderer({{"Width", "320"}, {"Height", "200"}, {"DebugInfo", "true"}});
    ASSERT_TRUE(renderer->IsOpen());
    int32_t w = 0, h = 0;
    EXPECT_TRUE(renderer->GetResolution(w, h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    EXPECT_DOUBLE_EQ(renderer->GetAspectRatio(), 1.6);
    EXPECT_TRUE(renderer->GetWindow()->IsOwn());
    EXPECT_TRUE(DebugHas("GL: *** startup done ***"));
    EXPECT_TRUE(renderer->Close());
    EXPECT_FALSE(renderer->IsOpen());
    // A closed device answers false and also overwrites its outputs: w held 320 from the call
    // above and must now be 0. The aspect ratio is likewise 0 and not the last one known.
    EXPECT_FALSE(renderer->GetResolution(w, h));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(renderer->GetAspectRatio(), 0.0);
    EXPECT_EQ(renderer->GrabBitmapFull(), nullptr);
    EXPECT_TRUE(DebugHas("GL: *** shutdown done ***"));
    // Reopens.
    EXPECT_TRUE(renderer->Open());
    EXPECT_TRUE(renderer->IsOpen());
}

TEST(Renderer, DebugLinesOnlyWithDebugInfo)
{
    ClearLogs();
    {
        // The device lives in a block of its own, so its closing is over before the check and
        // lines written while shutting down would be caught too.
        Renderer quiet;
    }
    EXPECT_FALSE(DebugHas("GL: "));
    {
        // The same device with the setting on is the counterpart: it shows that the silence above
        // comes from DebugInfo and not from a log that receives nothing.
        Renderer talkative({{"DebugInfo", "true"}});
    }
    EXPECT_TRUE(DebugHas("GL: testing 3D capabilities ..."));
    EXPECT_TRUE(DebugHas("GL: using ARB_vertex_buffer_object"));
    EXPECT_TRUE(DebugHas("GL: GL_MAX_TEXTURE_SIZE is "));
}

// The numbers are those of a 1280 x 1024 desktop, so the display on which the tests run must have
// that size.
TEST(Renderer, ZeroSizeTakesTheDesktop)
{
    Renderer renderer({{"Width", "0"}, {"Height", "0"}});
    int32_t w = 0, h = 0;
    ASSERT_TRUE(renderer->GetResolution(w, h));
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 1024);
    EXPECT_EQ(renderer->GetWindowRecord().x, 0);
}

// Only the size after Close and Open is checked; what GetResolution answers between SetResolution
// and Close is left open here.
TEST(Renderer, SetResolutionActsAtTheNextOpen)
{
    Renderer renderer({{"Width", "200"}, {"Height", "100"}});
    EXPECT_TRUE(renderer->SetResolution(300, 150));
    renderer->Close();
    ASSERT_TRUE(renderer->Open());
    int32_t w = 0, h = 0;
    renderer->GetResolution(w, h);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 150);
}

TEST(Renderer, OffscreenRendersIntoAPbuffer)
{
    Renderer renderer({{"Offscreen", "true"}, {"Width", "96"}, {"Height", "64"}});
    ASSERT_TRUE(renderer->IsOpen());
    EXPECT_TRUE(renderer->GetSurface()->IsOffscreen());
    auto square = Square(-1.0f, -1.0f, 1.0f, 1.0f, 2.0f, DColorA(0.0f, 1.0f, 0.0f, 1.0f));
    ASSERT_TRUE(RenderFrame(renderer.get(), View(96, 64), {{square.get()}}));
    auto picture = Grab(renderer.get(), "offscreen_pbuffer");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetWidth(), 96);
    EXPECT_TRUE(Near(At(*picture, 48, 32), 0, 255, 0));
    // The corner stays black, so the green in the middle comes from the square and not from a
    // buffer filled with one colour.
    EXPECT_TRUE(Near(At(*picture, 1, 1), 0, 0, 0));
}

// How wide a buffer may be depends on the driver, so the width is only bounded: more than 0 and
// less than the 100000 asked for. The height of 64 fits and must come through unchanged, which
// shows that each side is reduced by itself.
TEST(Renderer, OffscreenLargerThanTheDriverAllowsIsReduced)
{
    Renderer renderer({{"Offscreen", "true"}, {"Width", "100000"}, {"Height", "64"}});
    ASSERT_TRUE(renderer->IsOpen());
    int32_t w = 0, h = 0;
    renderer->GetResolution(w, h);
    EXPECT_GT(w, 0);
    EXPECT_LT(w, 100000);
    EXPECT_EQ(h, 64);
}

TEST(Renderer, RendersIntoAWindowGivenByItsId)
{
    // Another renderer's window stands in for the host's.
    Renderer host({{"Width", "160"}, {"Height", "120"}});
    const uint32_t id = host->GetWindow()->Handle();
    // The text made by to_string lives only until this declaration is complete, so the settings
    // must be taken over while the device is being constructed. The guest is declared after the
    // host and thus destroyed before it, while the window it draws into still exists.
    Renderer guest({{"WindowHandle", std::to_string(id).c_str()}});
    ASSERT_TRUE(guest->IsOpen());
    EXPECT_FALSE(guest->GetWindow()->IsOwn());
    int32_t w = 0, h = 0;
    guest->GetResolution(w, h);
    // No size was given to the guest, whose defaults are 400 x 300: 160 x 120 is the size of the
    // window it was handed.
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    auto square = Square(-1.0f, -1.0f, 1.0f, 1.0f, 2.0f, DColorA(0.0f, 0.0f, 1.0f, 1.0f));
    ASSERT_TRUE(RenderFrame(guest.get(), View(160, 120), {{square.get()}}));
    auto picture = Grab(guest.get(), "");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(Near(At(*picture, 80, 60), 0, 0, 255));
}

// Opening fails outright and does not fall back to a window of the device's own. The id only has
// to be one that no window on the display has.
TEST(Renderer, AnUnknownWindowIdFailsToOpen)
{
    ClearLogs();
    Renderer renderer({{"WindowHandle", "12345"}}, false);
    EXPECT_FALSE(renderer->Open());
    EXPECT_FALSE(renderer->IsOpen());
}

TEST(Renderer, GrabBitmapOfNoSizeIsNull)
{
    Renderer renderer({{"Width", "64"}, {"Height", "64"}});
    // One side of zero or less is enough for a null result, whatever the other side is.
    const struct {
        int32_t w, h;
    } sizes[] = {{0, 10}, {10, 0}, {-1, 10}, {10, -5}, {0, 0}};
    for (const auto& s : sizes)
        EXPECT_EQ(renderer->GrabBitmap(0, 0, s.w, s.h), nullptr) << s.w << "x" << s.h;
    // A grab of the full surface succeeds on the same device, so the nulls above come from the
    // sizes and not from a device that cannot grab.
    auto whole = renderer->GrabBitmap(0, 0, 64, 64);
    ASSERT_NE(whole, nullptr);
    EXPECT_FALSE(whole->HasAlpha());
}

TEST(Renderer, CloseRequestEndsTheFrameThenCloses)
{
    Renderer renderer({{"Width", "64"}, {"Height", "64"}});
    // The request is posted before the frame begins but looked for only after the pump inside it.
    // The device then has to remember it without giving up the surface, as FlushRender and
    // EndRender still need that surface.
    renderer->GetWindow()->PostClose();
    DRenderContext context;
    ASSERT_TRUE(renderer->BeginFrame(View(64, 64)));
    renderer->PumpMessages(0);
    EXPECT_TRUE(renderer->IsCloseRequested());
    EXPECT_TRUE(renderer->IsOpen()) << "the frame in progress completes";
    EXPECT_TRUE(renderer->FlushRender(&context));
    EXPECT_TRUE(renderer->EndRender(&context));
    EXPECT_FALSE(renderer->IsOpen());
    // The request is used up by the closing. Were it still set, the reopened surface would start
    // with a close already pending.
    EXPECT_FALSE(renderer->IsCloseRequested());
    // The next frame reopens it (the viewport's render does so).
    EXPECT_TRUE(renderer->Open());
}

TEST(Renderer, ProtocolAnswers)
{
    Renderer renderer({{"Width", "64"}, {"Height", "64"}});
    // A null context is refused with false by all three calls, although the device is open.
    EXPECT_FALSE(renderer->FlushRender(nullptr));
    EXPECT_FALSE(renderer->EndRender(nullptr));
    EXPECT_FALSE(renderer->BeginRender(nullptr));
    EXPECT_TRUE(renderer->Reserved1(1, 2, 3, 4));
    EXPECT_EQ(renderer->Reserved2(1, 2), 0);
    EXPECT_TRUE(renderer->Reserved3(1));
    // Both occlusion calls answer -1, also for an id that no start has given out.
    EXPECT_EQ(renderer->StartOcclusionTest(zephTypes::Vector3(0, 0, 0), zephTypes::Vector3(1, 1, 1)), -1);
    EXPECT_EQ(renderer->EndOcclusionTest(1), -1);
    EXPECT_TRUE(renderer->StopOnRelease());
    renderer->Close();
    // BeginFrame does not reopen a closed device by itself: the caller has to call Open first, as
    // the close request test does. ShowBitmap likewise reports failure when there is no surface.
    EXPECT_FALSE(renderer->BeginFrame(View(64, 64)));
    zephTypes::DBitmap bitmap(4, 4);
    EXPECT_FALSE(renderer->ShowBitmap(bitmap, 0, 0));
}

TEST(Renderer, SoftwareRendererWarnsAtEveryStart)
{
    // Has to exist before the first Start, so that the boxes of both starts are recorded.
    zeph::platform::MessageBoxCapture boxes;
    // Made by its class name instead of through the test helper, because here the test itself
    // decides when the device starts and stops.
    StrongPtr<XoOpenGLRenderer> renderer = zeph_cast<XoOpenGLRenderer>(zeph_CreateClassByName("XoOpenGLRenderer"));
    ASSERT_TRUE(renderer->Start());
    ASSERT_TRUE(renderer->Stop());
    ASSERT_TRUE(renderer->Start());
    renderer->Stop();
    const auto shown = boxes.Shown();
    // Two starts give two boxes, so the warning is not limited to the first. The test holds only
    // where OpenGL runs in software. The count is asserted because the lines below index the list.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "Video card information");
    EXPECT_NE(shown[0].text.find("no hardware implementation was found"), std::string::npos);
    EXPECT_EQ(shown[0].style, 0x30u);
}

TEST(Renderer, ShowBitmapDrawsAtTheTopLeft)
{
    Renderer renderer({{"Width", "64"}, {"Height", "48"}});
    ASSERT_TRUE(renderer->BeginFrame(View(64, 48)));
    zephTypes::DBitmap picture;
    // Colours are written as alpha, red, green, blue: 0xFFFF8000 is opaque 255, 128, 0. The green
    // patch in one corner makes a picture drawn upside down or mirrored show at (10, 5).
    ASSERT_TRUE(picture.Create(16, 8, zephTypes::Color32(0xFFFF8000u)));
    picture.FillRect(zephTypes::DRectI(0, 0, 3, 1), zephTypes::Color32(0xFF00FF00u));
    EXPECT_TRUE(renderer->ShowBitmap(picture, 10, 5));
    DRenderContext context;
    renderer->EndRender(&context);
    auto grab = Grab(renderer.get(), "show_bitmap");
    ASSERT_NE(grab, nullptr);
    // The 16 x 8 picture put at (10, 5) covers x 10 to 25 and y 5 to 12. (10, 5) is its first
    // pixel, inside the green patch, and (25, 12) its last; (26, 13) and (9, 5) lie just outside
    // and keep the background.
    EXPECT_TRUE(Near(At(*grab, 10, 5), 0, 255, 0));
    EXPECT_TRUE(Near(At(*grab, 20, 10), 255, 128, 0));
    EXPECT_TRUE(Near(At(*grab, 25, 12), 255, 128, 0));
    EXPECT_TRUE(Near(At(*grab, 26, 13), 0, 0, 0));
    EXPECT_TRUE(Near(At(*grab, 9, 5), 0, 0, 0));
}

TEST(Renderer, ResizingKeepsOrDropsTheCachesAsFlushTexturesSays)
{
    for (const char* flush : {"true", "false"}) {
        SCOPED_TRACE(std::string("FlushTextures ") + flush);
        Renderer renderer({{"Width", "64"}, {"Height", "64"}, {"FlushTextures", flush}});
        auto square = Square(-1, -1, 1, 1, 2.0f, DColorA(1, 1, 1, 1));
        ASSERT_TRUE(RenderFrame(renderer.get(), View(64, 64), {{square.get()}}));
        // Asserted first, so that a count of 0 at the end means an entry was dropped and not that
        // none was ever made.
        ASSERT_EQ(renderer->GetPipeline()->Buffers().GetEntryCount(), 1);
        renderer->GetWindow()->Resize(96, 80);
        // This frame draws nothing on purpose. Drawing the square would make its buffer anew, and
        // the count below could no longer tell a kept entry from a new one.
        ASSERT_TRUE(renderer->BeginFrame(View(96, 80)));
        DRenderContext context;
        renderer->EndRender(&context);
        int32_t w = 0, h = 0;
        renderer->GetResolution(w, h);
        EXPECT_EQ(w, 96);
        EXPECT_EQ(h, 80);
        // With FlushTextures at true the entry survives the resize, and with false it is gone,
        // which is easy to take the wrong way round from the name.
        EXPECT_EQ(renderer->GetPipeline()->Buffers().GetEntryCount(), std::string(flush) == "true" ? 1 : 0);
    }
}
