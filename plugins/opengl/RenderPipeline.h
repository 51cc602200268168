// rtGL_RenderClass: the per-device object that turns the engine's stream of
// DrawVertexData calls into OpenGL draw calls. BeginRender sets camera,
// viewport and clear; every DrawVertexData only queues an item with its
// effective render properties; FlushRender draws the queues in a fixed
// order (opaque items bucketed by vertex data and sorted by state, blended
// items back to front, 2D items last); EndRender closes the pass. Render
// state is applied only when the next item's state key differs from the
// last one applied. Lists, buckets and instance records keep their storage
// from frame to frame; only references are dropped at each flush. An opaque
// item of a leaf that a group drew from its record (RenderInfo_t::keptSlot)
// keeps its matrix and vertex data from pass to pass while the record's
// serial stays the same, and shares one state with every such item of the
// same effective properties; a bucket keeps the vertex data's snapshot while
// no vertex data changed, and small index arrays are read from one block
// copied in draw order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoShaderProperty.h"
#include "core/types/Vector3.h"
#include "plugins/opengl/TextureCache.h"
#include "plugins/opengl/VertexBuffers.h"

class XoRenderProperty;
class XoShaderProgram;
class XoTextureProperty;
class XoRenderState;
class XoAVTexture;
class XoTexture;
class XoVertexData;
struct RenderInfo_t;
namespace zephTypes {
class DTransform;
}

namespace rtgl {

class GLLog;
struct GLCaps;

// What one render needs of its viewport and camera, in the device's terms.
struct FrameView {
    // Device rectangle in pixels, y counted from the bottom.
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t background = 0xFF000000u; // 0xAARRGGBB
    XoTexture* backgroundPicture = nullptr;
    bool perspective = true;
    float fov = 60.0f;                 // degrees
    float nearDist = 0.1f;
    float farDist = 1000.0f;
    // The viewport's normalised window: x0, x1, y0, y1.
    float window[4] = {-1.0f, 1.0f, -1.0f, 1.0f};
    // Column-major: the camera-to-view transform (orthographic cameras) and
    // the world-to-camera transform.
    float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    zephTypes::Vector3 cameraPosition{0.0f, 0.0f, 0.0f};
    zephTypes::Vector3 cameraDirection{0.0f, 0.0f, 1.0f};
};

// A transform as a column-major 4 x 4 matrix: the columns are the rows of
// its 3 x 3 matrix with 0 appended, and the position with 1 (p' = p T + P).
void TransformToGL(const zephTypes::DTransform* transform, float out[16]);

// Counters of one render pass.
struct PassStatistics {
    int32_t triangles = 0;
    int32_t opaque = 0;
    int32_t unique = 0;
    int32_t blended = 0;
    int32_t twoD = 0;
    int32_t stateChanges = 0;
    int32_t passes = 0;
    int32_t queued = 0;
};

} // namespace rtgl

ZEPH_CLASS_DESC(rtGL_RenderClass)

class rtGL_RenderClass : public XoAggregated {
    ZEPH_DECLARE_CLASS(rtGL_RenderClass)

    // Slots of the effective properties and of the state key.
    enum Slot : int32_t { kMaterial = 0, kAlpha, kTexture, kWire, kLighting, kFlags, kShader, kSlots };

    // The effective properties of an item; each pointer holds a reference.
    struct Properties {
        XoRenderProperty* p[kSlots] = {};
        uint32_t flags = 0;
        int32_t stages = 0; // texture stages with a texture
    };
    struct StateKey {
        int32_t id[kSlots];
    };
    // What an item is drawn with besides its vertex data and matrix.
    struct State {
        Properties props;
        StateKey key;
    };
    struct Instance {
        float matrix[16];
        State state;
        int32_t sortKey = 0;
        XoVertexData* data = nullptr; // blended and 2D lists: one reference
    };
    // The matrix of a kept item, a line of its own.
    struct alignas(64) Matrix {
        float m[16];
    };
    // The queued form of a kept leaf's opaque item, by the leaf's slot: the
    // vertex data and the matrix of its world transform (kept_matrices_);
    // its state is the memo's shared one of each pass.
    struct Kept {
        XoVertexData* data = nullptr; // one reference
        const zephTypes::DTransform* world = nullptr;
        uint32_t serial = 0; // the leaf record's; 0: empty
        uint32_t pass = 0;   // the pass it was last queued in
        int32_t bucket = -1; // the vertex data's id
    };
    // One opaque item of a bucket: `item` >= 0 names a record of this
    // pass's list, -1 - slot a kept one drawn with shared state `shared`;
    // `next` the bucket's next link.
    struct Link {
        int32_t item;
        int32_t next;
        int32_t shared;
    };
    // An item's matrix and state, wherever they are kept.
    struct View {
        const float* matrix;
        const State* state;
    };
    // The links of a bucket are chained through the pass's one list of
    // links, so that a bucket needs no storage of its own. The vertex data
    // and its snapshot stay from pass to pass (the pointer only compared).
    struct alignas(64) Bucket {
        XoVertexData* data = nullptr;
        DrawSnapshot seen;        // the vertex data when last looked at
        uint32_t seenEpoch = 0;   // XoVertexData::ChangeEpoch then
        uint32_t packing = 0;     // the index block its indices were copied to
        int32_t head = -1;
        int32_t tail = -1;
        int32_t count = 0;
        bool used = false;
        bool held = false;        // a reference taken for this pass's items
    };

    rtGL_RenderClass(const rtgl::GLCaps& caps, const rtgl::GLLog& log);
    ~rtGL_RenderClass() override;

    // Viewport, clear colour, projection and view; the pass reset.
    void Begin(const rtgl::FrameView& view);
    // Queues one item.
    void Queue(XoVertexData* data, const RenderInfo_t& info, XoRenderState* state);
    // Draws and empties the queues; adds to the pass statistics.
    void Flush();
    // Flushes, resets texture matrices and lights.
    void EndPass();
    // Drops every queued reference and every cached buffer and texture.
    void ReleaseAll();

    // The 2D pixel projection of the current viewport: x pixels to the
    // right and y pixels up from the viewport's bottom-left corner.
    void Set2DProjection();
    // The same over a width x height surface (the whole window).
    void Set2DProjection(int32_t width, int32_t height);
    // The device rectangle of the current render.
    void GetDeviceRect(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) const;
    void SetDeviceRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

    rtGL_TextureCacheClass& Textures() { return *textures_; }
    ngl_VertexBufferObjects& Buffers() { return *buffers_; }
    const rtgl::PassStatistics& GetStatistics() const { return stats_; }
    // The counters collected since the last Begin.
    rtgl::PassStatistics& Statistics() { return stats_; }

    // The light model of a frame start (local viewer, separate specular).
    void SetLightModel();

    // For tests: one line per drawn item (its vertex data's type and
    // counts, matrix, state key and flags) appended to `lines`; null stops.
    void SetJournal(std::vector<std::string>* lines) { journal_ = lines; }

private:
    // The item kinds, by the effective properties.
    enum Kind : int32_t { kOpaque, kBlended, kTwoD };

    // Brings the memo up to the state's stack.
    void UpdateMemo(XoRenderState* state);
    // The memo's properties (a reference each) and key.
    void CopyMemo(Properties& out, StateKey& key);
    // The shared state of the memo's properties, made when missing.
    int32_t ShareMemo();
    void DropShared();
    // Queues a kept leaf's item; false when it is to be queued as any other.
    bool QueueKept(XoVertexData* data, const RenderInfo_t& info);
    // Adds an opaque item to the bucket of the vertex data `id`; `transient`:
    // the bucket holds a reference for it until the flush.
    void LinkOpaque(int32_t id, XoVertexData* data, int32_t item, int32_t shared, bool transient);
    View OpaqueItem(const Link& link) const
    {
        if (link.item >= 0) {
            const Instance& item = opaque_[static_cast<size_t>(link.item)];
            return View{item.matrix, &item.state};
        }
        return View{kept_matrices_[static_cast<size_t>(-1 - link.item)].m,
                    &shared_[static_cast<size_t>(link.shared)]};
    }
    void ReleaseKept(Kept& kept);
    // Empties kept records not queued for a while, a few each pass.
    void SweepKept();
    // Copies the small index arrays of this pass's buckets, in draw order,
    // into one block that their draws read instead.
    void PackIndices();
    void ReleaseProperties(Properties& props);
    void ReleaseInstance(Instance& instance);
    // `first`: the records a list gets when it is first used.
    Instance& NewListItem(std::vector<Instance>& list, int32_t& count, size_t first = 16);
    // `seen`: the bucket's snapshot of the data; null takes one now.
    void DrawItem(XoVertexData* data, View item, int32_t id = -1, const DrawSnapshot* seen = nullptr);
    void DrawItem(const Instance& item) { DrawItem(item.data, View{item.matrix, &item.state}); }
    void Journal(const DrawSnapshot& seen, View item);
    // Render-state application (StateApply.cpp).
    bool MaterialBlends(const Properties& props) const;
    int32_t TextureStageCount(const Properties& props) const;
    // After an application: whether stages are left for a further pass.
    bool MoreStages(const Properties& props) const;
    void ApplyState(const State& state, bool extra_pass);
    void ApplyFlags(uint32_t flags, bool extra_pass);
    void ApplyMaterial(const Properties& props);
    void ApplyLights(const Properties& props);
    void BindStages(const Properties& props, bool extra_pass);
    void SetCombiner(uint32_t word, bool alpha, bool texture_has_alpha, const float* factor);
    // Shows only the video's corner of its texture, upside down (frames
    // arrive bottom-up); after the stage's own matrix when it has one.
    void VideoMatrix(XoAVTexture* video, int32_t unit, bool after_stage_matrix);
    bool BindProgram(const Properties& props);
    void ResetTextureMatrices();
    void ResetLights();

    // A shader program's compiled vertex program, under the program's id.
    struct ProgramRecord {
        XoShaderProgram* program = nullptr; // only compared: programs are not aggregated
        uint32_t stamp = 0;                 // the program's change stamp compiled
        uint32_t name = 0;                  // GL program; 0: none
        std::string source;                 // the text it was compiled from
        std::string text;                   // the text loaded (for error lines)
        std::string label;                  // "shader<id>"
        std::vector<param_t> params;
    };
    void CompileProgram(ProgramRecord& record, const char* text);
    void DropProgram(int32_t id);
    void DropAllPrograms();
    // `id`: the vertex data's id when the caller knows it, else -1.
    void BindArrays(XoVertexData* data, const State& state, int32_t id, const DrawSnapshot& seen);
    void DrawCall(const DrawSnapshot& seen, const NGLVERTEXBUFFER& entry);
    void SetArray(int32_t which, bool on);
    void DisableTextureUnits(int32_t from);
    void ResetArrays();
    void ResetKey();

    const rtgl::GLCaps& caps_;
    const rtgl::GLLog& log_;
    StrongPtr<ngl_VertexBufferObjects> buffers_;
    StrongPtr<rtGL_TextureCacheClass> textures_;

    // Camera record.
    zephTypes::Vector3 camera_position_{0.0f, 0.0f, 0.0f};
    zephTypes::Vector3 camera_direction_{0.0f, 0.0f, 1.0f};
    float camera_rotation_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    int32_t rect_[4] = {0, 0, 0, 0};
    bool rect_set_ = false;
    float near_ = 0.1f;
    float far_ = 1000.0f;

    // Queues.
    std::vector<Bucket> buckets_;
    int32_t bucket_min_ = 0;
    int32_t bucket_max_ = -1;
    std::vector<Instance> opaque_;
    int32_t opaque_count_ = 0;
    std::vector<Link> links_;
    std::vector<Kept> kept_;
    std::vector<Matrix> kept_matrices_;
    // The states kept items share: a memo's properties (a reference each)
    // and key, found again by the properties' addresses (the first slot in
    // use keys the index).
    std::vector<State> shared_;
    std::unordered_multimap<const void*, int32_t> shared_index_;
    uint32_t pass_ = 1;
    bool reuse_ = true; // snapshots of earlier passes may serve
    bool fresh_buckets_ = false; // a snapshot taken this pass: buffers to make
    // Small index arrays copied in draw order into one block (PackIndices),
    // and the number of that copy.
    std::vector<uint16_t> packed_;
    uint32_t packing_ = 1;
    size_t sweep_at_ = 0;
    std::vector<View> sorted_;
    std::vector<Instance> blended_;
    int32_t blended_count_ = 0;
    std::vector<Instance> special_;
    int32_t special_count_ = 0;
    std::vector<Instance> twoD_;
    int32_t twoD_count_ = 0;
    std::vector<Instance*> order_;

    // The last capture, reused while the state's stack is the same.
    // Held, so that a state made later at its address cannot pass for it.
    StrongPtr<XoRenderState> memo_state_;
    uint32_t memo_stamp_ = 0; // the state's change stamp when compared
    std::vector<XoRenderProperty*> memo_stack_;
    Properties memo_props_;
    StateKey memo_key_{};
    Kind memo_kind_ = kOpaque;
    // The memo's shared state for kept items; -1: they are not kept (not
    // opaque, or a combined copy among the properties, which lives for one
    // pass with its id).
    int32_t memo_shared_ = -1;
    bool memo_valid_ = false;

    // Current GL state as the pipeline left it.
    StateKey current_key_;
    int64_t current_buffer_ = -1;
    XoVertexData* current_data_ = nullptr;
    bool arrays_[3] = {true, false, false}; // vertex, normal, colour
    std::vector<bool> tex_arrays_;
    int32_t tex_arrays_on_ = 0;   // texture-coordinate arrays switched on
    bool sets_clear_ = true;      // no unit has a coordinate set bound
    std::vector<int32_t> unit_sets_;
    std::vector<int32_t> bound_unit_sets_;
    int32_t units_used_ = 0;
    int32_t client_unit_ = 0;
    bool double_sided_ = false;

    rtgl::PassStatistics stats_;
    int32_t step_state_changes_ = 0;
    std::vector<std::string>* journal_ = nullptr;

    // Current state record.
    float colour_[4] = {1, 1, 1, 1};
    float secondary_[4] = {0, 0, 0, 1};
    bool needs_blending_ = false;
    int32_t last_stage_ = -1;
    std::vector<bool> matrix_changed_;
    StrongPtr<XoAlphaProperty> default_alpha_;
    // The blending and the modulated stage of the current extra pass.
    StrongPtr<XoAlphaProperty> pass_alpha_;
    StrongPtr<XoTextureProperty> pass_texture_;
    std::vector<std::unique_ptr<ProgramRecord>> programs_;

    // Lighting cache.
    int32_t light_id_ = -2;
    int32_t lights_used_ = 0;
    std::vector<bool> light_enabled_;
};
