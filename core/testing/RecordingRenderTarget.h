// A render target for tests: it draws nothing and writes one line per call,
// with the call's arguments, into a log that tests compare with an expected
// table. It also watches the calling order of the render protocol (one render
// at a time, drawing only inside a render, presenting only a finished one) and
// lists every breach in ProtocolErrors().
//
// Log lines (numbers printed rounded to 4 decimals, "-0" as "0"):
//   Open                         Close
//   GrabBitmap 0,0 640x480       ShowBitmap 640x480 at 0,0
//   BeginRender c1               FlushRender c1          EndRender c1
//   DrawVertexData c1 type=4 v=24 i=24 at=<transform> state=<state>
//   Present                      InvalidateCamera c1
//   SetResolution 800x600        Reserved1 1,2,3,4   Reserved2 1,2   Reserved3 1
//   StartOcclusionTest (0,0,0)-(1,1,1) -> 1        EndOcclusionTest 1 -> 100
// A call that answers false ends in " -> false" (GrabBitmap in " -> null").
// Contexts are numbered c1, c2 ... in the order this target first sees them;
// a null context is written "null".
// <transform>: "identity", "none" for no transform, else the position
// "(x,y,z)", followed by " m=[a b c; d e f; g h i]" (the rotation and
// deformation matrix, row by row) when the transform has one.
// <state>: "none" for no state, else the effective property of each class
// on the stack, in the order the classes first appear from the bottom:
// "[XoAlphaProperty src=0x302 dest=0x303 alpha=0.5; XoRenderFlagsProperty
// flags=0x1 masks=0x0]" ("[]" for an empty state). Built in: alpha, render
// flags, wire frame; material ("ambient=(r,g,b) diffuse=(r,g,b)
// specular=(r,g,b) power=p emissive=(r,g,b) alpha=a", used channels only,
// "unused" for none); texture ("stages=[0 <texture> <stage word> <colour
// word> <alpha word>; 1 -] factor=(r,g,b,a)", "-" for a hole, the texture by
// its name, else its file); shader ("params=2 program=type3" or
// "program=none"); lighting ("include [sun, lamp]", "exclude [lamp]"). DescribeProperty adds the values of further classes;
// without one only the class name is written.
// Queries (IsOpen, GetResolution) are written only after LogQueries(true):
// "IsOpen -> true", "GetResolution -> 640x480".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/kernel/XoDevice.h"
#include "core/types/Matrix33.h"
#include "core/types/Vector3.h"

class XoRenderProperty;
namespace zephTypes {
class DTransform;
}

ZEPH_CLASS_DESC(RecordingRenderTarget)

class RecordingRenderTarget : public XoRenderTarget {
    ZEPH_DECLARE_CLASS(RecordingRenderTarget)

    // One DrawVertexData as it arrived.
    struct Draw {
        int32_t context = 0; // the context's number (0 = null)
        // Only for telling blocks apart: the target keeps no reference.
        const XoVertexData* data = nullptr;
        int32_t geomType = 0;
        int32_t vertices = 0;
        int32_t indices = 0;
        bool hasTransform = false;
        zephTypes::Vector3 position;
        zephTypes::Matrix33 matrix; // total matrix; identity without one
        std::string state;          // as in the log line
        int32_t keptSlot = -1;      // RenderInfo_t::keptSlot (not in the log line)
    };

    RecordingRenderTarget();
    ~RecordingRenderTarget() override;

    // Makes the class known to the class manager, so that the device service
    // can create the target for whoever asks for a render target.
    static void Register();
    // The most recently created target that is still alive, or null (for
    // targets that the device service made).
    static RecordingRenderTarget* Newest();

    // --- what the target answers ---
    // Open fails while this is false (default true).
    void SetOpenAnswer(bool ok) { open_answer_ = ok; }
    // BeginRender refuses while this is false (default true).
    void SetBeginRenderAnswer(bool ok) { begin_answer_ = ok; }
    // EndRender closes the target after finishing the render, as a device
    // whose window asked to quit does (default false).
    void SetCloseAfterEndRender(bool on) { close_after_end_ = on; }
    // The surface size while open (default 640 x 480).
    void SetSurfaceSize(int32_t width, int32_t height);
    // Occlusion queries: without support (the default) both answer -1; with
    // it, tests are numbered from 1 and each ends with `visible` samples.
    void SetOcclusionSupport(bool on, int32_t visible = 1);
    // Also log IsOpen and GetResolution (default false).
    void LogQueries(bool on) { log_queries_ = on; }
    // Keeps no log at all (no lines, no draws, no journal), so that
    // benchmarks measure the caller alone; the protocol is still watched and
    // the calls counted.
    void SetNullLog(bool on) { null_log_ = on; }
    int64_t GetCallCount() const { return call_count_; }
    int64_t GetDrawCount() const { return draw_count_; }

    // --- what happened ---
    const std::vector<std::string>& Calls() const { return calls_; }
    // The calls so far; the log starts empty again.
    std::vector<std::string> TakeCalls();
    const std::vector<Draw>& Draws() const { return draws_; }
    const std::vector<std::string>& ProtocolErrors() const { return errors_; }
    // Empties calls, draws and protocol errors (not the render state).
    void ClearCalls();
    // Whether a render is between BeginRender and EndRender.
    bool IsRendering() const { return rendering_ != nullptr; }
    int32_t GetPresentCount() const { return presents_; }

    // Every target's lines in one list, each prefixed with the target's tag
    // ("T1", "T2" ... in creation order) and a blank: shows the order of calls
    // across targets. Tests clear it.
    static std::vector<std::string>& Journal();
    const std::string& GetTag() const { return tag_; }

    // The texts used in the log lines, for tests that build expectations.
    static std::string DescribeTransform(const zephTypes::DTransform* transform);
    static std::string DescribeState(const XoRenderState* state);
    static std::string Number(double value);
    // Values of a render-property class in state descriptions (after the
    // class name and a blank). Replaces an earlier describer of the class;
    // null removes it.
    static void DescribeProperty(const ClassDesc* cd, std::function<std::string(const XoRenderProperty&)> describe);

    // The render target contract.
    bool Open() override;
    bool Close() override;
    bool IsOpen() override;
    std::unique_ptr<zephTypes::DBitmap> GrabBitmap(int32_t x, int32_t y, int32_t width, int32_t height) override;
    bool ShowBitmap(const zephTypes::DBitmap& bitmap, int32_t x, int32_t y) override;
    bool BeginRender(DRenderContext* context) override;
    bool DrawVertexData(XoVertexData* data, const RenderInfo_t& info, XoRenderState* state) override;
    bool Reserved1(int32_t a, int32_t b, int32_t c, int32_t d) override;
    bool FlushRender(DRenderContext* context) override;
    bool EndRender(DRenderContext* context) override;
    bool Present() override;
    int32_t Reserved2(int32_t a, int32_t b) override;
    bool Reserved3(int32_t a) override;
    bool GetResolution(int32_t& width, int32_t& height) override;
    void InvalidateCamera(DRenderContext* context) override;
    int32_t StartOcclusionTest(const zephTypes::Vector3& min, const zephTypes::Vector3& max) override;
    int32_t EndOcclusionTest(int32_t test_id) override;
    bool SetResolution(int32_t width, int32_t height) override;

private:
    void Record(const std::string& line);
    void Breach(const std::string& what);
    // "c<n>", numbering contexts on first sight; "null" for none.
    std::string ContextName(const DRenderContext* context);
    int32_t ContextNo(const DRenderContext* context);

    std::string tag_;
    std::vector<std::string> calls_;
    std::vector<Draw> draws_;
    std::vector<std::string> errors_;
    std::map<const DRenderContext*, int32_t> contexts_;

    bool open_ = false;
    bool open_answer_ = true;
    bool begin_answer_ = true;
    bool close_after_end_ = false;
    bool log_queries_ = false;
    bool null_log_ = false;
    int64_t call_count_ = 0;
    int64_t draw_count_ = 0;
    bool occlusion_ = false;
    int32_t visible_samples_ = 1;
    int32_t next_test_ = 1;
    std::vector<int32_t> open_tests_;
    int32_t width_ = 640;
    int32_t height_ = 480;
    // The context being rendered; a finished render waits for Present.
    DRenderContext* rendering_ = nullptr;
    bool finished_ = false;
    int32_t presents_ = 0;
};
