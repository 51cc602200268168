// Xo2DFace: a flat, screen-aligned rectangle drawn over the 3D view (a HUD
// element). It shows one cell of a texture atlas (columns x rows of equal
// cells, cell 0 at the top left), can step through the cells as an
// animation, size itself in pixels, place itself in pixels from a screen
// edge or the centre, or follow a point of the scene on the screen.
//
// Position and scale live in the local transform in normalised viewport
// units: x and y from -1 (left, bottom) to 1 (right, top); the quad spans
// -0.5..0.5, so a scale of (w, h) makes the face w wide and h high. Owners
// draw a face by adding it to a viewport's drawables. The tool tip and the
// framework's on-screen buttons derive from it and write its protected
// members directly.
#pragma once

#include <cstdint>
#include <limits>

#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoRenderProperty.h"
#include "core/types/Color.h"
#include "core/types/Vector3.h"
#include "plugins/utils/ZephUtils.h"

class XoCamera;

ZEPH_CLASS_DESC(Xo2DFace)

class ZEPHUTILS_EXPORT Xo2DFace : public XoGeometry {
    ZEPH_DECLARE_CLASS(Xo2DFace)

    // The edge a pixel offset is measured from. An x reference other than
    // left or right, and a y reference other than bottom or top, count as
    // the centre.
    enum rel_t : int32_t { REL_CENTER = 0, REL_LEFT = 1, REL_RIGHT = 2, REL_BOTTOM = 3, REL_TOP = 4 };

    Xo2DFace();
    // The settings of the source; the copy makes its own quad and has its
    // own render state (copies of the source's flag and alpha properties).
    Xo2DFace(const Xo2DFace& src);
    Xo2DFace& operator=(const Xo2DFace&) = delete;
    ~Xo2DFace() override;

    XoEntity* Copy() const override { return new Xo2DFace(*this); }
    // Places, sizes and draws the face in the pass's render context.
    void Process(ProcessInfo_t& pi) override;
    // A face has no bounding volume.
    XoShape* UpdateBoundingVolume(int32_t) override { return nullptr; }
    // Makes the quad on first use; rewrites its texture coordinates and
    // colours when a rebuild is pending.
    virtual void UpdateVD();

    // Size in pixels.
    void SetAutoSize(int32_t width, int32_t height);
    void StopAutoSize() { auto_size_ = false; }
    // Place in pixels from the reference edges; ends following a 3D point.
    void SetAutoPos(int32_t x, int32_t y, rel_t x_ref, rel_t y_ref);
    void StopAutoPos() { auto_pos_ = false; }
    // Follows the point (world coordinates, or the anchor's frame) on the
    // screen; a maximum distance of 0 or less means none. Locks the
    // transform, so that the world transform is the local one.
    void SetAuto3DPos(const zephTypes::Vector3& point, bool keep_on_screen, XoEntity* anchor, float max_distance);
    void StopAuto3DPos() { auto_3d_ = false; }

    // One animation step of `seconds`.
    void Animate(double seconds);
    // The same as an update callback (zeph_AddUpdate); the face does not
    // register it itself.
    void AutoUpdate(int32_t ms);

    // Look and layout; each asks for a rebuild of the quad.
    void SetColor(const zephTypes::DColorA& colour);
    const zephTypes::DColorA& GetColor() const { return colour_; }
    void SetAtlas(int32_t columns, int32_t rows);
    int32_t GetColumns() const { return columns_; }
    int32_t GetRows() const { return rows_; }
    void SetFrame(int32_t frame);
    int32_t GetFrame() const { return frame_; }
    // Time per step, loop count (-1 for ever, 0 stop on the last step) and
    // back-and-forth running.
    void SetAnimation(float frame_time, int32_t loops, bool ping_pong);

    void SetKeepOnScreen(bool on) { keep_on_screen_ = on; }
    bool GetKeepOnScreen() const { return keep_on_screen_; }
    // False: the position is the lower-left corner instead of the centre.
    void SetCentred(bool on) { centred_ = on; }
    // Drawn only in render contexts of this camera (null: any).
    void SetCamera(XoCamera* camera) { camera_ = camera; }
    bool IsAutoSize() const { return auto_size_; }
    int32_t GetPixelWidth() const { return pixel_width_; }
    int32_t GetPixelHeight() const { return pixel_height_; }
    XoVertexData* GetQuad() const { return quad_.get(); }

protected:
    StrongPtr<XoVertexData> quad_;
    zephTypes::DColorA colour_{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t columns_ = 1;
    int32_t rows_ = 1;
    float frame_time_ = 0.0f;
    int32_t loops_ = -1;
    bool ping_pong_ = false;
    int32_t frame_ = 0;
    bool rebuild_ = true;
    bool auto_3d_ = false;
    zephTypes::Vector3 point_{0.0f, 0.0f, 0.0f};
    SafePtr<XoEntity> anchor_;
    float max_distance_ = std::numeric_limits<float>::max();
    bool keep_on_screen_ = true;
    bool centred_ = true;
    // Compared only, never followed.
    XoCamera* camera_ = nullptr;
    bool auto_size_ = false;
    int32_t pixel_width_ = 8;
    int32_t pixel_height_ = 8;
    bool auto_pos_ = false;
    rel_t x_ref_ = REL_CENTER;
    rel_t y_ref_ = REL_CENTER;
    int32_t pixel_x_ = 0;
    int32_t pixel_y_ = 0;
    StrongPtr<XoRenderFlagsProperty> flags_property_;
    StrongPtr<XoAlphaProperty> alpha_property_;
    float time_left_ = 0.0f;

private:
    // Where the face is drawn this frame (its centre); false when it is not
    // drawn. Sets the scale of an automatic size.
    bool Place(const DRenderContext& context, zephTypes::Vector3& position);
};
