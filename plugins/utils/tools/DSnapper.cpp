/*
 * Captures a render target into numbered image files. Init checks the name pattern, stores it with
 * the target and sets the engine's frame-time properties; each Snap then grabs the picture, puts
 * it in a reused texture, passes that to the exporter and drops the pixels again. The destructor
 * turns the constant frame time off. The pattern is later used as a snprintf format, so Snap does
 * nothing until Init has accepted one.
 */
#include "plugins/utils/tools/DSnapper.h"

#include <cstdio>
#include <string>

#include "core/kernel/ServicePtr.h"
#include "core/kernel/XoEngineManager.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"
#include "platform/NewFile.h"
#include "platform/PathResolve.h"
#include "support/Assert.h"

namespace {

constexpr size_t kMaxPattern = 255;

// Runs `apply` on the engine service when one exists and is started or can
// be started; an engine that exists but cannot be started raises the
// module's assertion.
template <class Apply>
void WithEngine(Apply&& apply)
{
    FindServicePtr<XoEngineManager> engine;
    if (engine.Acquire()) {
        apply(engine.Peek());
        return;
    }
    // Acquire fails both when there is no engine and when one cannot start; Peek tells the two
    // apart, and a missing engine is passed over silently.
    if (engine.Peek()) {
        zeph::ReportAcquireFailure();
        zephTypes::DAssert("ServicePtr<>::Acquire()");
    }
}

} // namespace

DSnapper::DSnapper() : DSnapper("XoJpegExport") {}

DSnapper::DSnapper(const char* exporterClass)
{
    if (XoBasic* object = zeph_CreateClassByNameIC(exporterClass)) {
        if (auto* exporter = zeph_cast<XoBitmapExport>(object))
            exporter_ = exporter;
        else
            object->Delete();
    }
    texture_ = new XoTexture;
}

DSnapper::DSnapper(const DSnapper& other)
    : pattern_(other.pattern_), counter_(other.counter_), exporter_(other.exporter_), texture_(other.texture_),
      target_(other.target_)
{
}

DSnapper& DSnapper::operator=(const DSnapper& other)
{
    if (this == &other)
        return *this;
    pattern_ = other.pattern_;
    counter_ = other.counter_;
    exporter_ = other.exporter_;
    texture_ = other.texture_;
    target_ = other.target_;
    return *this;
}

DSnapper::~DSnapper()
{
    zeph_Debug("Exit Snapper");
    WithEngine([](XoEngineManager* engine) { engine->SetProperty("ConstantFrameTime", 0); });
}

// Walks the text as printf would: "%%" is plain text, and any other '%' may have flags and a width
// but must then reach d or i. A precision, a length modifier or a lone '%' at the end fails that
// test. "shot%04d.jpg" skips the 0 and the 4, meets d and counts one field; "%d_%d" counts two and
// is refused.
bool DSnapper::IsValidPattern(const char* pattern)
{
    if (!pattern)
        return false;
    int fields = 0;
    for (const char* p = pattern; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0')
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p != 'd' && *p != 'i')
            return false;
        ++fields;
    }
    return fields == 1;
}

bool DSnapper::Init(const char* pattern, XoRenderTarget* target, float fps)
{
    // Cut before the check, so the text checked is exactly the text stored. A null pattern becomes
    // empty, has no field and is refused.
    std::string cut = pattern ? std::string(pattern).substr(0, kMaxPattern) : std::string();
    if (!IsValidPattern(cut.c_str())) {
        zeph_Error(("Snapper: the file pattern must hold one frame number (%d or %i) and nothing else to "
                    "format: " +
                    cut)
                       .c_str());
        return false;
    }
    pattern_ = std::move(cut);
    target_ = target;
    char frame_time[32];
    // Seventeen significant digits carry a double through text unchanged. At 25 fps the value is
    // 1000 / 25 + 0.5 = 40.5.
    std::snprintf(frame_time, sizeof frame_time, "%.17g", FrameTimeFor(fps));
    WithEngine([&](XoEngineManager* engine) {
        engine->SetProperty("FrameTimeL", frame_time);
        engine->SetProperty("ConstantFrameTime", 1);
    });
    return true;
}

void DSnapper::Snap()
{
    XoRenderTarget* target = target_.get();
    if (!exporter_ || !target || pattern_.empty())
        return;
    std::unique_ptr<zephTypes::DBitmap> picture = target->GrabBitmapFull();
    if (!picture)
        return;
    if (!texture_)
        texture_ = new XoTexture;
    texture_->SetData(std::move(picture));
    const auto file_for = [this](int32_t number) {
        char file[256];
        // The pattern was checked: one integer field, nothing else to format.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::snprintf(file, sizeof file, pattern_.c_str(), number);
#pragma GCC diagnostic pop
        return std::string(file);
    };
    if (new_files_only_) {
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
        // the leaf. "/tmp/a7.jpg" splits into the folder "/tmp/" and the leaf "a7.jpg".
        const auto leaf = [](const std::string& path) { return path.substr(path.find_last_of('/') + 1); };
        const std::string first = zeph::platform::ResolvePath(file_for(counter_));
        const std::string folder = first.substr(0, first.size() - leaf(first).size());
        std::string why;
        if (!zeph::platform::WriteNextNewFileIn(
                folder, [&](int32_t n) { return leaf(zeph::platform::ResolvePath(file_for(n))); }, counter_,
                [&](const std::string& path) { return exporter_->Export(path.c_str(), texture_.get()); }, why))
            zeph_Debug("Snapper: frame not written: %s", why.c_str());
    } else {
        exporter_->Export(file_for(counter_++).c_str(), texture_.get());
    }
    texture_->RemoveData();
}
