// DSnapper: a frame grabber that writes numbered image files of a render
// target through a bitmap exporter (the user's movie capture drives it).
// From Init until it is destroyed the engine runs on a constant frame time
// of the capture's frame rate.
#pragma once

#include <cstdint>
#include <string>

#include "core/kernel/XoDevice.h"
#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoTexture.h"
#include "core/stream/XoBitmapIO.h"
#include "plugins/utils/ZephUtils.h"

class ZEPHUTILS_EXPORT DSnapper {
public:
    // The JPEG exporter of the image plug-in.
    DSnapper();
    // The exporter by class name (case ignored); a class that is no bitmap
    // exporter leaves the snapper without one, and it takes no frames.
    explicit DSnapper(const char* exporterClass);
    DSnapper(const DSnapper& other);
    DSnapper& operator=(const DSnapper& other);
    ~DSnapper();

    // Takes the file-name pattern (at most 255 characters) and the target,
    // and puts the engine on a constant frame time of 1000 / fps ms. The
    // pattern is a file name with exactly one integer field for the frame
    // counter ("%d" or "%i", with optional flags and width) and any number
    // of "%%": any other pattern is refused with an error, false, and
    // nothing changes.
    bool Init(const char* pattern, XoRenderTarget* target, float fps);
    // Writes the target's picture to the next numbered file.
    void Snap();

    // The frame time Init gives the engine for a frame rate, in ms.
    static double FrameTimeFor(float fps) { return 1000.0 / fps + 0.5; }
    // Whether the pattern is one the snapper accepts.
    static bool IsValidPattern(const char* pattern);

    // Frames written for someone else's command (a page's, a model's) are
    // created new in the pattern's folder, never through a link: a taken
    // number (an earlier capture's frame) is skipped, not replaced.
    void SetNewFilesOnly(bool on) { new_files_only_ = on; }

    const std::string& GetPattern() const { return pattern_; }
    int32_t GetCounter() const { return counter_; }
    XoBitmapExport* GetExporter() const { return exporter_.get(); }

private:
    std::string pattern_;
    int32_t counter_ = 0;
    StrongPtr<XoBitmapExport> exporter_;
    StrongPtr<XoTexture> texture_;
    SafePtr<XoRenderTarget> target_;
    bool new_files_only_ = false;
};
