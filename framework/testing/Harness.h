// The scripted sessions' harness: it starts the core once for a program,
// with a settings file of its own in a temporary folder (the core's
// high-resolution timer switched off, the OpenGL window 800 x 600), the test
// timer, the recording sound device and the test application registered,
// and the framework, the utilities and the image plug-in loaded by name
// from the build's own folder. Pictures come from the recording render
// target, or, with `gl`, from the OpenGL device loaded by name (run under
// plugins/opengl/tests/with-xvfb.sh or another X display).
//
// Test programs add it as a GoogleTest environment (FrameworkTestEnvironment.h);
// tools/hxscript starts it itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/testing/TempDir.h"

namespace hxtest {

struct HarnessOptions {
    // The OpenGL device in a window instead of the recording render target.
    bool gl = false;
    // Where screenshots are kept as PNG files.
    std::filesystem::path screenshots = "screenshots";
    // Keeps the machine user's configuration folder ($XDG_CONFIG_HOME and
    // its start scripts); otherwise the harness points it at a folder of
    // its own.
    bool user_config = false;
};

class Harness {
public:
    explicit Harness(HarnessOptions options);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // False, with the reason in `error`, when the core or a plug-in did not
    // start.
    bool Start(std::string& error);
    void Stop();

    const HarnessOptions& GetOptions() const { return options_; }
    // The error log's texts since the start, oldest first; tests clear it.
    std::vector<std::string>& Log() { return log_; }

    // The running harness of the program, or null.
    static Harness* Current();

private:
    HarnessOptions options_;
    std::optional<zeph::testing::TempDir> folder_;
    std::vector<std::string> log_;
    bool started_ = false;
};

} // namespace hxtest
