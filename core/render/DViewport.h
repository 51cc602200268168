// DViewport: one view of a camera into one render target. It says which
// part of the target's surface it covers (viewport rectangle, normalised
// -1..1; device rectangle, pixels with y from the bottom), which part of the
// camera's view it shows (camera rectangle, derived automatically from the
// surface's aspect unless fixed), the transforms from world to camera to
// view to device, the world-space frustum, the background and the
// level-of-detail scale, and the overlay processes (drawables) drawn with
// the scene. It owns the render context that Render hands to the engine.
// A chained second viewport renders the other eye of a stereo pair; most
// setters apply to the whole chain.
#pragma once

#include <cstdint>
#include <memory>

#include "core/object/SafePtr.h"
#include "core/render/DRenderContext.h"
#include "core/types/Color.h"
#include "core/types/DRect.h"
#include "core/types/DTransform.h"
#include "core/types/Vector3.h"

class XoCamera;
class XoProcess;
class XoRenderTarget;
class XoTexture;

class ZEPH_EXPORT DViewport {
public:
    // Flags.
    static constexpr uint32_t VF_AUTO_HORIZONTAL = 0x1; // x extent follows from y
    static constexpr uint32_t VF_AUTO_VERTICAL = 0x2;   // y extent follows from x
    static constexpr uint32_t VF_CAMERA_RECT_VALID = 0x4;
    static constexpr uint32_t VF_VIEWPORT_RECT_VALID = 0x8;
    static constexpr uint32_t VF_DEVICE_RECT_VALID = 0x10;
    // Added to extents before dividing by them.
    static constexpr float kEpsilon = 1.1920929e-7f;

    DViewport();
    // Every member copied; the device and the background picture get a
    // reference each, drawables and camera stay weak, and a chained stereo
    // viewport is copied too (each viewport owns its own).
    DViewport(const DViewport& other);
    DViewport& operator=(const DViewport& other);
    ~DViewport();

    // ---- rectangles (setters take x0, y0, x1, y1; reversed pairs swap) ----
    // This viewport only; the other rectangle is derived again later.
    void SetViewportRect(float x0, float y0, float x1, float y1);
    void SetDeviceRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    // Brought up to date from the other rectangle first; false when that
    // needs a surface size that cannot be read.
    bool GetViewportRect(float& x0, float& y0, float& x1, float& y1);
    bool GetDeviceRect(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1);
    const zephTypes::DRect<float>& GetViewportRect() const { return viewport_rect_; }
    const zephTypes::DRect<int32_t>& GetDeviceRect() const { return device_rect_; }
    // Camera rectangle modes, for the whole chain.
    void SetCameraRect(float x0, float y0, float x1, float y1);
    void SetHorCameraRect(float x0, float x1);
    void SetVerCameraRect(float y0, float y1);
    void AutoCameraRect();
    bool GetCameraRect(float& x0, float& y0, float& x1, float& y1);
    const zephTypes::DRect<float>& GetCameraRect() const { return camera_rect_; }
    double GetAspectRatio();
    double GetHorizontalFOV();
    double GetVerticalFOV();
    uint32_t GetFlags() const { return flags_; }
    void GetResolution(int32_t& width, int32_t& height) const
    {
        width = width_;
        height = height_;
    }

    // ---- device, camera and looks (whole chain unless said otherwise) ----
    void SetDevice(XoRenderTarget* target);
    XoRenderTarget* GetDevice() const { return target_; }
    void SetCamera(XoCamera* camera);
    XoCamera* GetCamera() const { return camera_.get(); }
    void SetBackgroundColor(zephTypes::Color32 color);
    zephTypes::Color32 GetBackgroundColor() const { return background_; }
    void SetBackgroundPicture(XoTexture* picture);
    XoTexture* GetBackgroundPicture() const { return picture_; }
    void SetQuality(float quality);
    float GetQuality() const { return quality_; }
    // Upper bound of level-of-detail cross-fades in ms, compared as unsigned
    // with a group's fade time: the default -1 sets no bound, 0 turns
    // fading off in this viewport.
    void SetMaxFadeTime(int32_t ms);
    int32_t GetMaxFadeTime() const { return max_fade_; }
    float GetLODFactor() const { return lod_factor_; }
    void SetStereo(bool on);
    bool IsStereo() const { return stereo_ != nullptr; }
    DViewport* GetStereoViewport() const { return stereo_.get(); }
    // This viewport only.
    void SetStereoEyeSeparation(float separation) { eye_separation_ = separation; }
    float GetStereoEyeSeparation() const { return eye_separation_; }

    // ---- drawables ----------------------------------------------------------
    // Files the process under a drawing pass (the flags' pass bits, else its
    // own, else 0x2000) in this viewport and every chained one.
    void AddDrawable(XoProcess* process, uint32_t flags);
    void RemoveDrawable(XoProcess* process);
    int32_t GetDrawableCount() const { return drawables_.Count(); }
    XoProcess* GetDrawableNo(int32_t i) const { return drawables_.GetNo(i); }

    // ---- transforms and the render ------------------------------------------
    const zephTypes::DTransform& GetWorldToCameraTransform() const { return world_to_camera_; }
    const zephTypes::DTransform& GetCameraToViewTransform() const { return camera_to_view_; }
    const zephTypes::DTransform& GetViewToDeviceTransform();
    const zephTypes::DTransform& GetWorldToViewTransform();
    // Refilled first.
    DRenderContext* GetRenderContext();
    // For this and every chained viewport: view transform (and frustum)
    // again, and the target told.
    void InvalidateCamera(bool with_frustum);
    // The squared camera distance to the point times the LOD factor (the
    // factor alone for an orthographic camera).
    float CalcSqrLODDistance(const zephTypes::Vector3& point) const;
    // One frame: opens the target when needed, brings the view up to date
    // and has the engine render the context. False without a target or when
    // it cannot be opened.
    bool Render();

private:
    void CopyFrom(const DViewport& other);
    bool UpdateResolution();
    bool UpdateDeviceRect();
    bool UpdateViewportRect();
    bool UpdateCameraRect();
    void UpdateViewTransform();
    void UpdateFrustum();
    void RefillContext();
    // The camera's world transform, or the eye beside it for a viewport with
    // a chained stereo viewport.
    zephTypes::DTransform EyeWorldTransform() const;

    SafeArray<XoProcess> drawables_;
    int32_t width_ = 640;
    int32_t height_ = 480;
    float eye_separation_ = 0.063f;
    float lod_factor_ = 1.0f;
    float quality_ = 1.0f;
    int32_t max_fade_ = -1;
    zephTypes::DTransform world_to_camera_;
    zephTypes::DTransform camera_to_view_;
    zephTypes::DTransform view_to_device_;
    zephTypes::DTransform world_to_view_;
    zephTypes::Color32 background_{0xFF000000u};
    XoTexture* picture_ = nullptr;
    std::unique_ptr<DViewport> stereo_;
    uint32_t flags_ = VF_AUTO_HORIZONTAL | VF_AUTO_VERTICAL | VF_VIEWPORT_RECT_VALID;
    zephTypes::DRect<float> camera_rect_{-1.0f, -1.0f, 1.0f, 1.0f};
    zephTypes::DRect<float> viewport_rect_{-1.0f, -1.0f, 1.0f, 1.0f};
    zephTypes::DRect<int32_t> device_rect_{-320, -240, 320, 240};
    XoRenderTarget* target_ = nullptr;
    SafePtr<XoCamera> camera_;
    DRenderContext context_;
    // Change stamps of the two factors when world-to-view was formed.
    uint32_t world_to_view_stamps_[2] = {0, 0};
    bool view_to_device_valid_ = false;
};
