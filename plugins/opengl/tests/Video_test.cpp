// Video textures through the device's player: clips made by ffmpeg whose
// frames have known colours, decoded by FFmpeg on the player's thread, drawn
// through the OpenGL device and read back. The player's clock is a fake one
// that the tests move; they only wait for the decoding thread to catch up.
#include "GLTestSupport.h"

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "core/kernel/XoRenderServices.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/Zeph.h"
#include "core/render/XoAVTexture.h"
#include "core/render/XoAnimatedTexture.h"
#include "core/render/XoMaterialProperty.h"
#include "core/testing/WaitUntil.h"
#include "core/types/tests/BitmapTestSupport.h"
#include "plugins/opengl/XoDShowMediaPlayer.h"

using namespace gltest;
using zephTypes::Color32;
using zephTypes::DBitmap;
using zephTypes::DColorA;

namespace {

std::atomic<int64_t> g_now{0};
// When set, the next reading (the player's start) answers 1000 whatever the
// clock says, so that a clip can start with its first picture not yet due.
std::atomic<bool> g_start_at_1000{false};
int64_t FakeNow() { return g_start_at_1000.exchange(false) ? 1000 : g_now.load(); }

bitmap_test::TempDir& Clips()
{
    static bitmap_test::TempDir dir;
    return dir;
}

int Shell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Four frames at 10 per second, 32 x 32: red over green, yellow, magenta,
// white. No sound.
const std::string& Clip()
{
    static const std::string path = [] {
        const std::string file = Clips() / "colours.avi";
        // One source, each frame painted over by a box of its own.
        const auto box = [](int n, const char* colour, int y, int h) {
            return ",drawbox=x=0:y=" + std::to_string(y) + ":w=32:h=" + std::to_string(h) + ":color=" + colour +
                   ":t=fill:enable='eq(n," + std::to_string(n) + ")'";
        };
        const std::string command = "ffmpeg -v error -y -f lavfi -i \"color=c=red:s=32x32:r=10:d=0.4" +
                                    box(0, "lime", 16, 16) + box(1, "yellow", 0, 32) + box(2, "magenta", 0, 32) +
                                    box(3, "white", 0, 32) + "\" -c:v mpeg4 -q:v 1 -pix_fmt yuv420p '" + file + "'";
        EXPECT_EQ(Shell(command), 0) << command;
        return file;
    }();
    return path;
}

struct VideoTest : ::testing::Test {
    VideoTest() : renderer({{"Width", "200"}, {"Height", "200"}})
    {
        XoDShowMediaPlayer::SetClock(&FakeNow);
        g_now = 1000;
        ClearLogs();
    }
    ~VideoTest() override { XoDShowMediaPlayer::SetClock(nullptr); }

    // The square textured with the video, as drawn now.
    std::unique_ptr<DBitmap> Draw(XoTexture* texture, const std::string& name = "")
    {
        StrongPtr<XoTextureProperty> textures = new XoTextureProperty;
        textures->SetMap(0, texture);
        auto state = State({textures.get()});
        auto square = Square(-1, -1, 1, 1, 1.25f, DColorA(1, 1, 1, 1), false);
        EXPECT_TRUE(RenderFrame(renderer.get(), View(200, 200), {{square.get(), state.get()}}));
        return Grab(renderer.get(), name);
    }
    // Draws until the square's top and bottom show these colours (the
    // decoding thread runs on its own), for at most a minute.
    bool DrawUntil(XoTexture* texture, Color32 top, Color32 bottom, const std::string& name)
    {
        const auto limit = std::chrono::steady_clock::now() + zeph::testing::kPatience;
        while (std::chrono::steady_clock::now() < limit) {
            auto picture = Draw(texture);
            if (picture && Near(At(*picture, 100, 50), top.R(), top.G(), top.B(), 12) &&
                Near(At(*picture, 100, 150), bottom.R(), bottom.G(), bottom.B(), 12)) {
                Draw(texture, name);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    Renderer renderer;
};

constexpr Color32 kRed{0xFFFF0000u}, kLime{0xFF00FF00u}, kYellow{0xFFFFFF00u}, kMagenta{0xFFFF00FFu},
    kWhite{0xFFFFFFFFu}, kBlue{0xFF0000FFu};

TEST_F(VideoTest, BlueUntilTheFirstPictureThenTheClipsFramesInTurn)
{
    // The clip starts at 1000 while the clock already reads 0: no picture
    // is due yet, however soon the decoder has its first one (setting the
    // clock back after the start would race with it).
    g_now = 0;
    g_start_at_1000 = true;
    StrongPtr<XoAVTexture> video = new XoAVTexture;
    ASSERT_TRUE(video->Load(Clip().c_str()));
    EXPECT_FALSE(g_start_at_1000.load()) << "the start read the clock";
    auto* player = zeph_cast<XoDShowMediaPlayer>(video->GetAVPlayer());
    ASSERT_NE(player, nullptr);
    int32_t w = 0, h = 0;
    EXPECT_TRUE(player->GetVideoSize(w, h));
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    EXPECT_EQ(player->GetDuration(), 400);
    EXPECT_TRUE(player->IsPlaying());
    EXPECT_EQ(player->GetTargetTexture(), video.get());
    EXPECT_EQ(video->GetMipMaps(), 1);

    ASSERT_TRUE(video->Lock());
    const DBitmap* placeholder = video->GetData();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->GetWidth(), 32);
    EXPECT_EQ(placeholder->GetHeight(), 32);
    EXPECT_EQ(placeholder->GetPixel(5, 5).argb, 0xFF0000FFu);
    video->Unlock();
    auto picture = Draw(video.get(), "video_placeholder");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(Near(At(*picture, 100, 50), 0, 0, 255));

    // Each frame when its time comes, the right way up.
    g_now = 1000;
    EXPECT_TRUE(DrawUntil(video.get(), kRed, kLime, "video_frame0"));
    g_now = 1100;
    EXPECT_TRUE(DrawUntil(video.get(), kYellow, kYellow, "video_frame1"));
    g_now = 1200;
    EXPECT_TRUE(DrawUntil(video.get(), kMagenta, kMagenta, "video_frame2"));
    g_now = 1300;
    EXPECT_TRUE(DrawUntil(video.get(), kWhite, kWhite, "video_frame3"));

    // At the end it starts again from 0 ...
    g_now = 1400;
    EXPECT_TRUE(DrawUntil(video.get(), kRed, kLime, "video_looped"));
    EXPECT_TRUE(player->IsPlaying());
    EXPECT_LT(player->GetPosition(), 100);
    g_now = 1500;
    EXPECT_TRUE(DrawUntil(video.get(), kYellow, kYellow, ""));

    // ... or, without looping, stops on its last picture.
    player->SetLoop(false);
    g_now = 1700;
    EXPECT_TRUE(DrawUntil(video.get(), kWhite, kWhite, ""));
    g_now = 1800;
    Draw(video.get());
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(player->GetNewFrame(), nullptr);
    EXPECT_EQ(player->GetPosition(), 0) << "stopped and rewound";
    picture = Draw(video.get());
    EXPECT_TRUE(Near(At(*picture, 100, 50), 255, 255, 255, 12)) << "the last picture stays";
    (void)kBlue;
}

TEST_F(VideoTest, AClipWithoutSoundHasNoAudioInterface)
{
    StrongPtr<XoAVTexture> video = new XoAVTexture;
    ASSERT_TRUE(video->Load(Clip().c_str()));
    XoAVPlayer* player = video->GetAVPlayer();
    ASSERT_NE(player, nullptr);
    ClearLogs();
    EXPECT_FALSE(player->SetVolume(-10.0f));
    EXPECT_TRUE(LogHas("No audio interface"));
    EXPECT_TRUE(player->Pause());
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_TRUE(player->Continue());
    EXPECT_TRUE(player->IsPlaying());
}

// A frame that the decoder handed over is given out by GetNewFrame whatever
// the play state: here the clip is paused each time before asking.
TEST_F(VideoTest, AReadyFrameIsHandedOutWhilePaused)
{
    StrongPtr<XoAVTexture> video = new XoAVTexture;
    ASSERT_TRUE(video->Load(Clip().c_str()));
    auto* player = zeph_cast<XoDShowMediaPlayer>(video->GetAVPlayer());
    ASSERT_NE(player, nullptr);
    const uint8_t* frame = nullptr;
    const auto limit = std::chrono::steady_clock::now() + zeph::testing::kPatience;
    while (!frame && std::chrono::steady_clock::now() < limit) {
        ASSERT_TRUE(player->Continue());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(player->Pause());
        frame = player->GetNewFrame();
    }
    ASSERT_NE(frame, nullptr) << "no frame while paused";
    EXPECT_FALSE(player->IsPlaying());
    // The first frame, bottom-up blue, green, red: lime below, red above.
    const auto near = [](const uint8_t* bgr, int b, int g, int r) {
        return std::abs(bgr[0] - b) <= 12 && std::abs(bgr[1] - g) <= 12 && std::abs(bgr[2] - r) <= 12;
    };
    EXPECT_TRUE(near(frame + (2 * 32 + 16) * 3, 0, 255, 0));
    EXPECT_TRUE(near(frame + (29 * 32 + 16) * 3, 0, 0, 255));
    player->ReleaseFrame();
    EXPECT_EQ(player->GetNewFrame(), nullptr) << "nothing new while paused";
    player->ReleaseFrame();
}

// Without the toolkit's COM service the player loads nothing.
TEST_F(VideoTest, WithoutTheCOMServiceNothingLoads)
{
    ClassDesc* com = zeph_FindClassDescByName("XoCOMService");
    ASSERT_NE(com, nullptr);
    zeph_UnregisterClass(com);
    StrongPtr<XoAVTexture> video = new XoAVTexture;
    EXPECT_FALSE(video->Load(Clip().c_str()));
    zeph_RegisterClass(com);
    EXPECT_TRUE(LogHas("ds_playback: failed to aquire COMService."));
    StrongPtr<XoAVTexture> again = new XoAVTexture;
    EXPECT_TRUE(again->Load(Clip().c_str())) << "loads once the service is there";
}

// A name that is not a file by itself is looked for in each folder of the
// texture path; it used to be joined with the whole list as one folder.
TEST_F(VideoTest, ClipsAreFoundInAnyFolderOfTheTexturePath)
{
    Clip();
    auto* textures = zeph_cast<XoTextureManager>(zeph_GetService(&XoTextureManager::_CD));
    ASSERT_NE(textures, nullptr);
    const zephTypes::DynString before = textures->GetPropertyByName("TexturePath")->ToString();
    const std::string path = (Clips() / "nothing here") + ";" + Clips().path().string();
    ASSERT_TRUE(textures->SetProperty("TexturePath", path.c_str()));
    StrongPtr<XoAVTexture> video = new XoAVTexture;
    EXPECT_TRUE(video->Load("colours.avi"));
    StrongPtr<XoAVTexture> missing = new XoAVTexture;
    EXPECT_FALSE(missing->Load("no such clip.avi"));
    EXPECT_TRUE(LogHas("could not render the video file 0x"));
    textures->SetProperty("TexturePath", before.c_str() ? before.c_str() : "");

    // A deleted target texture is forgotten by the player.
    auto* player = zeph_cast<XoDShowMediaPlayer>(video->GetAVPlayer());
    ASSERT_NE(player, nullptr);
    StrongPtr<XoTexture> other = new XoTexture;
    EXPECT_TRUE(player->SetTargetTexture(other.get()));
    other = nullptr;
    EXPECT_EQ(player->GetTargetTexture(), nullptr);
}

// An animated texture draws with its current frame's device texture, and
// keeps an id of its own beside its frames'.
TEST_F(VideoTest, AnAnimatedTextureDrawsItsCurrentFrame)
{
    StrongPtr<XoAnimatedTexture> animated = new XoAnimatedTexture;
    for (const uint32_t colour : {0xFFFF0000u, 0xFF00FF00u}) {
        auto bitmap = std::make_unique<DBitmap>();
        ASSERT_TRUE(bitmap->Create(4, 4, Color32(colour)));
        bitmap->SetColour(true);
        ASSERT_TRUE(animated->AddFrame(std::move(bitmap)));
    }
    auto picture = Draw(animated.get());
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(Near(At(*picture, 100, 100), 255, 0, 0));
    ASSERT_TRUE(animated->Step());
    picture = Draw(animated.get());
    EXPECT_TRUE(Near(At(*picture, 100, 100), 0, 255, 0));
    auto& cache = renderer->GetPipeline()->Textures();
    EXPECT_EQ(cache.FindOrMake(animated.get()), cache.FindOrMake(animated->GetFrameNo(1)));
    EXPECT_NE(animated->RequestID(), animated->GetFrameNo(1)->RequestID());
}

} // namespace
