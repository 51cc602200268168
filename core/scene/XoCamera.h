// XoCamera: an entity whose world transform is the viewpoint and whose
// settings describe the projection: field of view (the view's width in an
// orthographic projection), near and far clipping distances that can each be
// switched off, and a physical lens (film width, focus distance, aperture)
// from which focal length, f-number and blur follow. Viewports and
// spectators read it; it draws nothing.
#pragma once

#include <cstdint>

#include "core/scene/XoEntity.h"
#include "core/types/DFrustum.h"
#include "core/types/DRect.h"

ZEPH_CLASS_DESC(XoCamera)

class ZEPH_EXPORT XoCamera : public XoEntity {
    ZEPH_DECLARE_CLASS(XoCamera)

    // Flags.
    static constexpr uint32_t CF_PROJECTION_VALID = 0x1;
    static constexpr uint32_t CF_ORTHOGRAPHIC = 0x2;
    static constexpr uint32_t CF_NEAR_CLIP = 0x10;
    static constexpr uint32_t CF_FAR_CLIP = 0x20;

    // "Camera Info".
    static constexpr uint32_t kCameraInfoChunk = _ID;
    // The single-precision value one step below the float nearest 0.1.
    static constexpr float kDefaultNear = 0.099999994f;
    static constexpr float kMaxFar = 10000.0f;

    explicit XoCamera(const char* name = nullptr, XoGroup* parent = nullptr);
    XoCamera(const XoCamera& src);

    XoEntity* Copy() const override;
    void Process(ProcessInfo_t&) override {}
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    double GetFOV() const { return fov_; }
    double GetNearDist() const { return near_; }
    double GetFarDist() const { return far_; }
    bool HasNearClip() const { return (flags_cam_ & CF_NEAR_CLIP) != 0; }
    bool HasFarClip() const { return (flags_cam_ & CF_FAR_CLIP) != 0; }
    bool IsPerspective() const { return !(flags_cam_ & CF_ORTHOGRAPHIC); }
    uint32_t GetCameraFlags() const { return flags_cam_; }
    // Bit 0 is cleared by every change of a projection setting and set by
    // whoever has brought its projection up to date.
    bool IsProjectionValid() const { return (flags_cam_ & CF_PROJECTION_VALID) != 0; }
    void ValidateProjection() { flags_cam_ |= CF_PROJECTION_VALID; }
    float GetFocusDist() const { return focus_; }
    float GetFilmWidth() const { return film_; }
    float GetApertureDiameter() const { return aperture_; }
    // The film speed (exposure, 1 by default); an avatar lowers it after a
    // jump and lets it return, so that the view fades in.
    float GetFilmSpeed() const { return film_speed_; }
    void SetFilmSpeed(float speed) { film_speed_ = speed; }
    void SetFocusDist(float distance) { focus_ = distance; }

    void SetFOV(float deg);
    void ZoomBy(float k);
    // Field of view from a focal length; always perspective afterwards.
    void SetLens(float focal_length);
    float GetLensF() const;
    float CalcApertureFstops() const;
    void SetApertureFstops(float n);
    // Blur at distance d relative to the film width (0: sharp).
    float CalcSharpness(float d) const;
    void SetNearDist(float n);
    void SetFarDist(float f);
    void UseNearClip(bool on);
    void UseFarClip(bool on);
    void SetPerspective(bool perspective);
    // The view frustum of a rectangle of the view, in camera space.
    void CalcFrustum(zephTypes::DFrustum& frustum, const zephTypes::DRect<float>& rect) const;

    // The float change test: |a - b| >= 2^-16.
    static bool Differs(float a, float b);

protected:
    void DoAddProperties() override;

private:
    void SetFlag(uint32_t bit, bool on);

    float focus_ = 4.0f;
    float film_ = 0.035f;
    float aperture_ = 0.0f;
    float film_speed_ = 1.0f;
    float fov_ = 60.0f;
    uint32_t flags_cam_ = CF_NEAR_CLIP | CF_FAR_CLIP;
    float near_ = kDefaultNear;
    float far_ = 1000.0f;
};
