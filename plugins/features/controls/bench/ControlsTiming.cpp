// controls_timing [--model file.tre] [--frames N]: on-screen controls' costs
// in an 800 x 600 window of the OpenGL device (run it under with-xvfb.sh):
// the time of "hiresshot 4096 3072" of the model's view (the sample's house
// by default), and the median frame time of the view without controls and
// with the navigation ball and the key strip shown. Prints one line each.
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/kernel/ZephPlugIns.h"
#include "framework/HxMessages.h"
#include "framework/testing/Harness.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"
#include "platform/SaveDialog.h"
#include "platform/WindowInput.h"
#include "plugins/features/controls/HxOnScreenBall.h"
#include "plugins/features/controls/HxOnScreenKeys.h"
#include "plugins/features/controls/w9_HiResShotHandler.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sorting puts the middle value at size / 2, so a few slow frames barely move the result. With 200
// frames this is index 100, the upper of the two middle values. The count must be at least 1, or
// there is no element to return.
double MedianFrameMs(hxtest::Session& session, int frames)
{
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        const auto start = Clock::now();
        session.Frame();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A ball image: a disc keyed on magenta, written with ImageMagick.
bool MakeBallImages(const std::filesystem::path& folder)
{
    // The circle is centred at 120,120 and passes through 120,10, so its radius is 110 and the
    // corners stay magenta. The top-left pixel is what LoadKeyedImage takes as the key for an
    // image without alpha. The command needs ImageMagick's convert on the path.
    const std::string command = "convert -size 240x240 xc:magenta -fill blue -draw 'circle 120,120 120,10' "
                                "-type TrueColor '" +
                                (folder / "osk_image.tga").string() + "'";
    return std::system(command.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string model = ZEPH_SAMPLE_DIR "/models/house.tre";
    int frames = 200;
    // Stopping one short of the end guarantees a value after each option; an option given last
    // without one is ignored, as are unknown words.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--model")
            model = argv[++i];
        else if (std::string(argv[i]) == "--frames")
            frames = std::atoi(argv[++i]);
    }
    hxtest::Harness harness({.gl = true, .screenshots = "screenshots"});
    std::string error;
    if (!harness.Start(error)) {
        std::fprintf(stderr, "controls_timing: %s\n", error.c_str());
        return 1;
    }
    int code = 0;
    {
        zeph_LoadPlugIn("HxFeatures");
        hxtest::SessionOptions options;
        options.model = model;
        hxtest::Session session(options);
        if (!session.Begin()) {
            std::fprintf(stderr, "controls_timing: the session did not start\n");
            return 1;
        }
        HxUser* user = session.User();
        // Frames run before any timing, so the cost of the first ones stays out of the figures.
        session.Run("frames 5");

        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "controls_timing";
        std::filesystem::create_directories(folder);
        StrongPtr<w9_HiResShotHandler> shots = new w9_HiResShotHandler;
        user->AddInputHandler(shots.get());
        {
            // The scripted answer is shot.jpg while the check below looks for shot.png, so the
            // shot passes only if a PNG of that name appears.
            zeph::platform::SaveDialogScript dialog({(folder / "shot.jpg").string()});
            const auto start = Clock::now();
            session.Run("hiresshot 4096 3072");
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            const bool written = std::filesystem::exists(folder / "shot.png");
            std::printf("hiresshot 4096 3072: %.2f s (%s)\n", seconds, written ? "PNG written" : "NOT WRITTEN");
            // The exit code depends on the shot alone; the frame times are printed but never
            // judged.
            code = written ? 0 : 1;
        }

        std::printf("frame without controls: %.2f ms (median of %d)\n", MedianFrameMs(session, frames), frames);

        // The ball needs a window of this process to lay itself out in.
        Display* display = XOpenDisplay(nullptr);
        const Window window = display ? XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, 0, 0)
                                      : 0;
        // Xlib queues requests, so the sync makes sure the server has created the window before
        // its number is handed on.
        if (display)
            XSync(display, False);
        // The ball accepts only a window of this process, so the window is registered before
        // "OSBALL_WINDOW" names it.
        zeph::platform::RegisterInputWindow(static_cast<uint32_t>(window));
        MakeBallImages(folder);
        StrongPtr<HxOnScreenBall> ball = new HxOnScreenBall;
        StrongPtr<HxOnScreenKeys> keys = new HxOnScreenKeys;
        user->AddInputHandler(ball.get());
        user->AddInputHandler(keys.get());
        // Activation comes last because the ball makes its images the first time it is switched
        // on, and by then needs the folder, measures and window.
        session.Run("OSK_IMG_FOLDER " + folder.string() + "/\nSET_OSK_PROPS 100 60 30 220 261 96 145 160 202 337 21 "
                    "275 321 37 82\nOSBALL_WINDOW " + std::to_string(window) + "\nOSK_ACTIVE 1\nframes 5");
        // The keys hear "OSK_ACTIVE" only when no ball takes it first.
        keys->OnInput(HXMSG_TEXT, "OSK_ACTIVE 1");
        // OnFrame checks again whether the strip may show, so the line below reports the state
        // after these frames and not just the effect of the direct call.
        session.Run("frames 2");
        std::printf("frame with the ball and the keys shown (%s, %s): %.2f ms (median of %d)\n",
                    ball->IsGenerated() ? "ball" : "NO BALL", keys->IsShown() ? "keys" : "NO KEYS",
                    MedianFrameMs(session, frames), frames);
        // The controls are taken off and released while the session still runs, so the strip's
        // destructor can still reach the viewport to remove its face. The window outlives them and
        // is unregistered before its display closes.
        user->RemoveInputHandler(ball.get());
        user->RemoveInputHandler(keys.get());
        user->RemoveInputHandler(shots.get());
        ball = nullptr;
        keys = nullptr;
        shots = nullptr;
        session.End();
        zeph::platform::UnregisterInputWindow(static_cast<uint32_t>(window));
        if (display)
            XCloseDisplay(display);
        std::filesystem::remove_all(folder);
    }
    harness.Stop();
    return code;
}
