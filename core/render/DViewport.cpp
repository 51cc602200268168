/*
 * Holds the state of one view (rectangles, transforms, drawables, camera and target) and renders
 * it through a context. The viewport rectangle (-1 to 1) and the device rectangle (pixels) are
 * derived from each other on demand, with flags_ telling which are valid; the camera rectangle can
 * follow their shape. Render brings the resolution, rectangles, view transform, frustum and
 * context up to date in that order, since each step reads the results of earlier ones. In stereo a
 * second DViewport hangs on stereo_, and many setters walk that chain to keep both eyes alike.
 */
#include "core/render/DViewport.h"

#include <bit>
#include <cmath>

#include "core/kernel/XoDevice.h"
#include "core/kernel/ZephEngine.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoTreeProcessor.h"

using zephTypes::DRect;
using zephTypes::DTransform;
using zephTypes::Vector3;

namespace {

constexpr double kDegToRad = 3.141592653589793 / 180.0;
constexpr double kRadToDeg = 180.0 / 3.141592653589793;

// Tests only the exponent bits, so the sign does not matter: true for magnitudes below 2^-16,
// about 0.000015. Infinity and NaN have the largest exponent and give false.
bool NearlyZero(double v)
{
    const auto f = static_cast<float>(v);
    return (std::bit_cast<uint32_t>(f) & 0x7F800000u) <= 0x37000000u;
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t RoundToInt(double v) { return static_cast<int32_t>(std::lround(v)); }

} // namespace

DViewport::DViewport() { context_.viewport = this; }

DViewport::DViewport(const DViewport& other) { CopyFrom(other); }

DViewport& DViewport::operator=(const DViewport& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

DViewport::~DViewport()
{
    // The second eye goes first, so that SetDevice below walks over this viewport alone and
    // releases only its target.
    stereo_.reset();
    SetDevice(nullptr);
    if (picture_)
        picture_->RemoveRef();
    picture_ = nullptr;
}

void DViewport::CopyFrom(const DViewport& other)
{
    drawables_.SetCount(0);
    for (int32_t i = 0; i < other.drawables_.Count(); ++i)
        drawables_.Add(other.drawables_[i]);
    width_ = other.width_;
    height_ = other.height_;
    eye_separation_ = other.eye_separation_;
    lod_factor_ = other.lod_factor_;
    quality_ = other.quality_;
    max_fade_ = other.max_fade_;
    world_to_camera_ = other.world_to_camera_;
    camera_to_view_ = other.camera_to_view_;
    view_to_device_ = other.view_to_device_;
    world_to_view_ = other.world_to_view_;
    background_ = other.background_;
    // The new reference is taken before the old one is dropped, so a picture shared by both sides
    // cannot reach a zero count in between. The target below is handled the same way.
    if (other.picture_)
        other.picture_->AddRef();
    if (picture_)
        picture_->RemoveRef();
    picture_ = other.picture_;
    // The second eye is copied in depth, as each viewport owns its own.
    stereo_ = other.stereo_ ? std::make_unique<DViewport>(*other.stereo_) : nullptr;
    flags_ = other.flags_;
    camera_rect_ = other.camera_rect_;
    viewport_rect_ = other.viewport_rect_;
    device_rect_ = other.device_rect_;
    if (other.target_)
        other.target_->AddRef();
    if (target_)
        target_->RemoveRef();
    target_ = other.target_;
    camera_ = other.camera_.get();
    context_ = other.context_;
    // The copied context still names the other viewport and must be pointed back here.
    context_.viewport = this;
    world_to_view_stamps_[0] = other.world_to_view_stamps_[0];
    world_to_view_stamps_[1] = other.world_to_view_stamps_[1];
    view_to_device_valid_ = other.view_to_device_valid_;
}

// ---- rectangles -------------------------------------------------------------------

void DViewport::SetViewportRect(float x0, float y0, float x1, float y1)
{
    viewport_rect_ = DRect<float>(x0, y0, x1, y1);
    // The rectangle set last is the master: its flag is set and the other's is cleared, to be
    // derived when next needed. A camera rectangle with an automatic side depends on the
    // viewport's shape, so it is dropped too.
    flags_ = (flags_ | VF_VIEWPORT_RECT_VALID) & ~VF_DEVICE_RECT_VALID;
    if (flags_ & (VF_AUTO_HORIZONTAL | VF_AUTO_VERTICAL))
        flags_ &= ~VF_CAMERA_RECT_VALID;
}

void DViewport::SetDeviceRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    device_rect_ = DRect<int32_t>(x0, y0, x1, y1);
    flags_ = (flags_ | VF_DEVICE_RECT_VALID) & ~VF_VIEWPORT_RECT_VALID;
    if (flags_ & (VF_AUTO_HORIZONTAL | VF_AUTO_VERTICAL))
        flags_ &= ~VF_CAMERA_RECT_VALID;
    view_to_device_valid_ = false;
}

bool DViewport::UpdateResolution()
{
    if (!target_ || !target_->IsOpen())
        return false;
    int32_t width = 0;
    int32_t height = 0;
    if (!target_->GetResolution(width, height))
        return false;
    if (width != width_ || height != height_) {
        width_ = width;
        height_ = height;
        // When both rectangles are valid, the normalised one wins on a resize and the pixels are
        // worked out anew. A rectangle given only in pixels keeps its pixels.
        if (flags_ & VF_VIEWPORT_RECT_VALID)
            flags_ &= ~VF_DEVICE_RECT_VALID;
        if (flags_ & (VF_AUTO_HORIZONTAL | VF_AUTO_VERTICAL))
            flags_ &= ~VF_CAMERA_RECT_VALID;
    }
    return true;
}

bool DViewport::UpdateDeviceRect()
{
    // A valid rectangle is returned without looking at the target's size. A resize is noticed only
    // by UpdateResolution, which clears the flag; that is why Render calls it first.
    if (flags_ & VF_DEVICE_RECT_VALID)
        return true;
    if (!UpdateResolution())
        return false;
    if (flags_ & VF_DEVICE_RECT_VALID)
        return true;
    // Maps -1 to 0 and 1 to the full size: on a target 800 wide, -0.5 to 0.5 becomes 200 to 600.
    const DRect<float>& v = viewport_rect_;
    device_rect_ = DRect<int32_t>(RoundToInt((v.minx + 1.0) * 0.5 * width_), RoundToInt((v.miny + 1.0) * 0.5 * height_),
                                  RoundToInt((v.maxx + 1.0) * 0.5 * width_), RoundToInt((v.maxy + 1.0) * 0.5 * height_));
    flags_ |= VF_DEVICE_RECT_VALID;
    view_to_device_valid_ = false;
    return true;
}

bool DViewport::UpdateViewportRect()
{
    if (flags_ & VF_VIEWPORT_RECT_VALID)
        return true;
    // The sizes are divisors below, so an empty target is refused.
    if (!UpdateResolution() || width_ <= 0 || height_ <= 0)
        return false;
    const DRect<int32_t>& d = device_rect_;
    // The inverse mapping: pixel 200 of 800 gives 200 * 2 / 800 - 1 = -0.5.
    viewport_rect_ =
        DRect<float>(static_cast<float>(d.minx * 2.0 / width_ - 1.0), static_cast<float>(d.miny * 2.0 / height_ - 1.0),
                     static_cast<float>(d.maxx * 2.0 / width_ - 1.0), static_cast<float>(d.maxy * 2.0 / height_ - 1.0));
    flags_ |= VF_VIEWPORT_RECT_VALID;
    return true;
}

bool DViewport::GetViewportRect(float& x0, float& y0, float& x1, float& y1)
{
    // On failure the last known rectangle is still written out, so callers must check the result
    // before relying on it.
    const bool ok = UpdateViewportRect();
    x0 = viewport_rect_.minx;
    y0 = viewport_rect_.miny;
    x1 = viewport_rect_.maxx;
    y1 = viewport_rect_.maxy;
    return ok;
}

bool DViewport::GetDeviceRect(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1)
{
    const bool ok = UpdateDeviceRect();
    x0 = device_rect_.minx;
    y0 = device_rect_.miny;
    x1 = device_rect_.maxx;
    y1 = device_rect_.maxy;
    return ok;
}

void DViewport::SetCameraRect(float x0, float y0, float x1, float y1)
{
    for (DViewport* v = this; v; v = v->stereo_.get()) {
        v->camera_rect_ = DRect<float>(x0, y0, x1, y1);
        // With both automatic flags cleared, later resizes leave this rectangle as it was set.
        v->flags_ = (v->flags_ & ~(VF_AUTO_HORIZONTAL | VF_AUTO_VERTICAL)) | VF_CAMERA_RECT_VALID;
    }
}

void DViewport::SetHorCameraRect(float x0, float x1)
{
    for (DViewport* v = this; v; v = v->stereo_.get()) {
        // The ends may come in either order. Only the width is fixed; UpdateCameraRect works out
        // the height from the aspect ratio.
        v->camera_rect_.minx = x0 < x1 ? x0 : x1;
        v->camera_rect_.maxx = x0 < x1 ? x1 : x0;
        v->flags_ = (v->flags_ | VF_AUTO_VERTICAL) & ~(VF_AUTO_HORIZONTAL | VF_CAMERA_RECT_VALID);
    }
}

void DViewport::SetVerCameraRect(float y0, float y1)
{
    for (DViewport* v = this; v; v = v->stereo_.get()) {
        v->camera_rect_.miny = y0 < y1 ? y0 : y1;
        v->camera_rect_.maxy = y0 < y1 ? y1 : y0;
        v->flags_ = (v->flags_ | VF_AUTO_HORIZONTAL) & ~(VF_AUTO_VERTICAL | VF_CAMERA_RECT_VALID);
    }
}

void DViewport::AutoCameraRect()
{
    for (DViewport* v = this; v; v = v->stereo_.get())
        v->flags_ = (v->flags_ | VF_AUTO_HORIZONTAL | VF_AUTO_VERTICAL) & ~VF_CAMERA_RECT_VALID;
}

bool DViewport::UpdateCameraRect()
{
    if (flags_ & VF_CAMERA_RECT_VALID)
        return true;
    if (!target_ || !target_->IsOpen())
        return false;
    const double device_aspect = target_->GetAspectRatio();
    if (NearlyZero(device_aspect))
        return false;
    // The viewport's own shape times the target's aspect ratio gives the aspect ratio of the
    // visible area. kEpsilon keeps a viewport of no height from dividing by zero.
    const DRect<float>& v = viewport_rect_;
    const double r = (v.maxx - v.minx + kEpsilon) / (v.maxy - v.miny + kEpsilon);
    const double a = r * device_aspect;
    DRect<float>& c = camera_rect_;
    const uint32_t mode = flags_ & (VF_AUTO_HORIZONTAL | VF_AUTO_VERTICAL);
    // With both sides automatic the longer one spans -1 to 1. An aspect of 1.6 gives a height of 2
    // / 1.6 = 1.25, so y runs from -0.625 to 0.625; an aspect of 0.5 gives x from -0.5 to 0.5.
    if (mode == (VF_AUTO_HORIZONTAL | VF_AUTO_VERTICAL)) {
        if (a > 1.0) {
            const auto h = static_cast<float>((2.0 + kEpsilon) / a);
            c = DRect<float>(-1.0f, -0.5f * h, 1.0f, 0.5f * h);
        } else {
            const auto w = static_cast<float>((2.0 + kEpsilon) * a);
            c = DRect<float>(-0.5f * w, -1.0f, 0.5f * w, 1.0f);
        }
    } else if (mode == VF_AUTO_VERTICAL) {
        const auto h = static_cast<float>((c.maxx - c.minx + kEpsilon) / a);
        c.miny = -0.5f * h;
        c.maxy = 0.5f * h;
    } else if (mode == VF_AUTO_HORIZONTAL) {
        const auto w = static_cast<float>((c.maxy - c.miny + kEpsilon) * a);
        c.minx = -0.5f * w;
        c.maxx = 0.5f * w;
    }
    flags_ |= VF_CAMERA_RECT_VALID;
    return true;
}

bool DViewport::GetCameraRect(float& x0, float& y0, float& x1, float& y1)
{
    const bool ok = UpdateCameraRect();
    x0 = camera_rect_.minx;
    y0 = camera_rect_.miny;
    x1 = camera_rect_.maxx;
    y1 = camera_rect_.maxy;
    return ok;
}

double DViewport::GetAspectRatio()
{
    UpdateCameraRect();
    return (camera_rect_.maxx - camera_rect_.minx + kEpsilon) / (camera_rect_.maxy - camera_rect_.miny + kEpsilon);
}

double DViewport::GetHorizontalFOV()
{
    UpdateCameraRect();
    XoCamera* camera = camera_.get();
    const double t = std::tan((camera ? camera->GetFOV() : 60.0) * kDegToRad * 0.5);
    // Each edge gets its own angle, so off-centre rectangles work as well. A rectangle from -1 to
    // 1 gives exactly the camera's field of view; at 90 degrees, -0.5 to 0.5 gives about 53.
    // Without a camera 60 degrees is assumed.
    return (std::atan(camera_rect_.maxx * t) - std::atan(camera_rect_.minx * t)) * kRadToDeg;
}

double DViewport::GetVerticalFOV()
{
    UpdateCameraRect();
    XoCamera* camera = camera_.get();
    const double t = std::tan((camera ? camera->GetFOV() : 60.0) * kDegToRad * 0.5);
    return (std::atan(camera_rect_.maxy * t) - std::atan(camera_rect_.miny * t)) * kRadToDeg;
}

// ---- device, camera and looks -----------------------------------------------------

void DViewport::SetDevice(XoRenderTarget* target)
{
    for (DViewport* v = this; v; v = v->stereo_.get()) {
        if (v->target_ == target)
            continue;
        // The normalised rectangle survives the change of surface.
        v->UpdateViewportRect();
        // The viewport rectangle had to be derived before this point, while the old target and its
        // size were in place; the pixel rectangle belongs to the old surface and is dropped.
        v->flags_ &= ~VF_DEVICE_RECT_VALID;
        if (target)
            target->AddRef();
        XoRenderTarget* old = v->target_;
        v->target_ = target;
        if (old)
            old->RemoveRef();
        // A target that is missing or still closed has no resolution to read, so the transform
        // then waits for a later update such as the one in Render.
        if (v->UpdateResolution())
            v->UpdateViewTransform();
        v->RefillContext();
    }
}

void DViewport::SetCamera(XoCamera* camera)
{
    for (DViewport* v = this; v; v = v->stereo_.get()) {
        v->camera_ = camera;
        // Only the context follows at once. The transforms and the frustum still belong to the old
        // camera until InvalidateCamera or Render updates them.
        v->RefillContext();
    }
}

void DViewport::SetBackgroundColor(zephTypes::Color32 color)
{
    for (DViewport* v = this; v; v = v->stereo_.get())
        v->background_ = color;
}

void DViewport::SetBackgroundPicture(XoTexture* picture)
{
    for (DViewport* v = this; v; v = v->stereo_.get()) {
        // Each viewport in the chain holds its own reference. Taking it before the release makes
        // setting the same picture again harmless, and null just clears it.
        if (picture)
            picture->AddRef();
        if (v->picture_)
            v->picture_->RemoveRef();
        v->picture_ = picture;
    }
}

void DViewport::SetQuality(float quality)
{
    for (DViewport* v = this; v; v = v->stereo_.get())
        v->quality_ = quality;
}

void DViewport::SetMaxFadeTime(int32_t ms)
{
    for (DViewport* v = this; v; v = v->stereo_.get())
        v->max_fade_ = ms;
}

void DViewport::SetStereo(bool on)
{
    if (!on) {
        stereo_.reset();
        return;
    }
    // Switching on twice keeps the existing second eye.
    if (stereo_)
        return;
    auto eye = std::make_unique<DViewport>();
    eye->camera_ = camera_.get();
    eye->background_ = background_;
    eye->SetBackgroundPicture(picture_);
    if (target_)
        target_->AddRef();
    // The target is assigned directly, with its own reference, because the sizes, flags and
    // rectangles it implies are copied below instead of being worked out by SetDevice.
    eye->target_ = target_;
    eye->flags_ = flags_;
    eye->camera_rect_ = camera_rect_;
    eye->viewport_rect_ = viewport_rect_;
    eye->device_rect_ = device_rect_;
    eye->width_ = width_;
    eye->height_ = height_;
    eye->max_fade_ = max_fade_;
    eye->quality_ = quality_;
    eye->lod_factor_ = lod_factor_;
    eye->RefillContext();
    for (int32_t i = 0; i < drawables_.Count(); ++i)
        eye->drawables_.Add(drawables_[i]);
    // From here on EyeWorldTransform treats this viewport as the left eye; its transforms change
    // at the next update.
    stereo_ = std::move(eye);
}

// ---- drawables ------------------------------------------------------------------

void DViewport::AddDrawable(XoProcess* process, uint32_t flags)
{
    if (!process)
        return;
    // The pass comes from the caller's flags, else from the process's own flags, else it is
    // PASS_AFTER. Other bits in the argument are ignored.
    uint32_t pass = flags & XoProcess::PF_PASS_BITS;
    if (!pass)
        pass = process->GetFlags() & XoProcess::PF_PASS_BITS;
    if (!pass)
        pass = XoProcess::PASS_AFTER;
    if (pass == XoProcess::PASS_LAST)
        if (auto* entity = zeph_cast<XoEntity>(process))
            entity->ClearHint(XoEntity::HINT_BOUNDING_VOLUME);
    // The old pass bits are cleared so that they do not mix with the new ones. The pass is stored
    // in the process itself, so adding it to another viewport with a different pass changes it for
    // both.
    process->ClearFlags(XoProcess::PF_PASS_BITS);
    process->SetFlags(pass);
    for (DViewport* v = this; v; v = v->stereo_.get())
        v->drawables_.Add(process);
}

void DViewport::RemoveDrawable(XoProcess* process)
{
    for (DViewport* v = this; v; v = v->stereo_.get())
        while (v->drawables_.Remove(process)) {
        }
}

// ---- transforms -------------------------------------------------------------------

DTransform DViewport::EyeWorldTransform() const
{
    // The camera is used unchecked: callers must make sure there is one. The second eye has no
    // stereo_ of its own and so takes the camera's transform unchanged.
    XoCamera* camera = camera_.get();
    if (!stereo_)
        return camera->GetWorldTransform();
    // The left eye, turned towards the focus point.
    DTransform eye;
    eye.MoveTo(Vector3(-eye_separation_, 0.0f, 0.0f));
    // Without a positive focus distance the eye looks parallel to the camera. With separation 1
    // and focus distance 1 the turn is atan2(1, 1), an eighth of a circle.
    if (camera->GetFocusDist() > 0.0f)
        eye.SetAz(static_cast<float>(std::atan2(eye_separation_, camera->GetFocusDist())));
    DTransform world;
    world.Combine(eye, camera->GetWorldTransform());
    return world;
}

void DViewport::UpdateViewTransform()
{
    XoCamera* camera = camera_.get();
    if (!camera)
        return;
    UpdateCameraRect();
    // The camera's world transform must be current before EyeWorldTransform reads it; inverting
    // the result turns eye-to-world into world-to-eye.
    camera->UpdateWorldSpace();

    world_to_camera_ = EyeWorldTransform();
    world_to_camera_.ResetDeformation();
    world_to_camera_.Invert();

    const double fov = camera->GetFOV();
    const double n = camera->GetNearDist();
    const double f = camera->GetFarDist();
    double sx, sy, sz, oz, w1;
    if (camera->IsPerspective()) {
        // After the division by z, depth runs from 0 at the near distance to 1 at the far one.
        // With n = 1 and f = 101, sz is 1.01 and oz is -1.01: z = 1 gives 0, and z = 101 gives 101
        // / 101 = 1.
        const double t = std::tan(fov * kDegToRad * 0.5);
        sx = sy = 1.0 / t;
        sz = f / (f - n);
        oz = -n * f / (f - n);
        w1 = 2.0 * t;
    } else {
        // For a parallel camera the field of view serves as a width in world units, not as an
        // angle.
        sx = sy = 2.0 / fov;
        sz = 1.0 / (f - n);
        oz = -(n + f) / (f - n);
        w1 = fov;
    }
    const DRect<float>& c = camera_rect_;
    // Stretches the camera rectangle to -1 to 1: for x from -0.5 to 1.5, cx is 1 and the offset is
    // -0.5, so the ends land on -1 and 1.
    const double cx = 2.0 / (c.maxx - c.minx + kEpsilon);
    const double cy = 2.0 / (c.maxy - c.miny + kEpsilon);
    camera_to_view_.Reset();
    camera_to_view_.SetScaleNU(Vector3(static_cast<float>(sx * cx), static_cast<float>(sy * cy), static_cast<float>(sz)));
    camera_to_view_.SetPosition(Vector3(static_cast<float>(-1.0 - cx * c.minx), static_cast<float>(-1.0 - cy * c.miny),
                                        static_cast<float>(oz)));

    const double pixels = (device_rect_.maxx - device_rect_.minx + 1) * static_cast<double>(quality_);
    // w1 is the width seen at distance 1. At 800 pixels, quality 1 and 90 degrees this is 400 /
    // 800 * 2 = 1; half the pixels give 2. It is squared because CalcSqrLODDistance multiplies
    // squared distances.
    const double lod = 400.0 / pixels * w1;
    lod_factor_ = static_cast<float>(lod * lod);
    view_to_device_valid_ = false;
}

const DTransform& DViewport::GetViewToDeviceTransform()
{
    if (!view_to_device_valid_) {
        // Reads the pixel rectangle as it stands, so UpdateDeviceRect should have run before. Both
        // edges count as inside: 0 to 799 is 800 wide, with a scale of 400 and, by integer
        // halving, a centre of 399.
        const DRect<int32_t>& d = device_rect_;
        const int32_t width = d.maxx - d.minx + 1;
        const int32_t height = d.maxy - d.miny + 1;
        view_to_device_.Reset();
        view_to_device_.SetScaleNU(Vector3(width * 0.5f, height * 0.5f, 1.0f));
        view_to_device_.SetPosition(
            Vector3(static_cast<float>((d.minx + d.maxx) / 2), static_cast<float>((d.miny + d.maxy) / 2), 0.0f));
        view_to_device_valid_ = true;
    }
    return view_to_device_;
}

const DTransform& DViewport::GetWorldToViewTransform()
{
    // The product is rebuilt only when either factor carries a new change stamp.
    if (world_to_view_stamps_[0] != world_to_camera_.LastChange() ||
        world_to_view_stamps_[1] != camera_to_view_.LastChange()) {
        world_to_view_.Combine(world_to_camera_, camera_to_view_);
        world_to_view_stamps_[0] = world_to_camera_.LastChange();
        world_to_view_stamps_[1] = camera_to_view_.LastChange();
    }
    return world_to_view_;
}

void DViewport::UpdateFrustum()
{
    XoCamera* camera = camera_.get();
    if (!camera || !UpdateCameraRect())
        return;
    // The frustum is built in the camera's space from the camera rectangle and then moved to the
    // world with the same eye transform as the view.
    camera->CalcFrustum(context_.frustum, camera_rect_);
    context_.frustum.Transform(EyeWorldTransform());
}

void DViewport::RefillContext()
{
    XoCamera* camera = camera_.get();
    context_.viewport = this;
    context_.camera = camera;
    context_.target = target_;
    // Cleared before the camera test, so a viewport without a camera keeps no root or environment
    // from an earlier one.
    context_.root = nullptr;
    context_.environment = nullptr;
    if (!camera)
        return;
    XoGroup* root = camera->GetRoot();
    if (root) {
        // The tree's processor, when it has one, stands in for the root.
        const XoAggregated* tree = root->GetRoot() ? static_cast<XoAggregated*>(root->GetRoot()) : root;
        XoTreeProcessor* processor = zeph_FindTreeProcessorOn(tree);
        context_.root = processor ? static_cast<XoProcess*>(processor) : root;
    }
    context_.environment = zeph_FindEnvironment(camera->GetWorldPosition(), root);
}

DRenderContext* DViewport::GetRenderContext()
{
    // Refreshes the pointers only; the frustum and the counters stay as the last update left them.
    RefillContext();
    return &context_;
}

void DViewport::InvalidateCamera(bool with_frustum)
{
    for (DViewport* v = this; v; v = v->stereo_.get()) {
        // The pixel rectangle comes first because UpdateViewTransform takes the level-of-detail
        // factor from its width.
        v->UpdateDeviceRect();
        v->UpdateViewTransform();
        if (with_frustum)
            v->UpdateFrustum();
        if (v->target_)
            v->target_->InvalidateCamera(&v->context_);
    }
}

float DViewport::CalcSqrLODDistance(const Vector3& point) const
{
    XoCamera* camera = camera_.get();
    if (!camera)
        return 0.0f;
    // Size on screen does not depend on distance in a parallel view, so the factor alone is the
    // answer. In perspective, a point 10 away with factor 4 gives 400, as if it were 20 away.
    if (!camera->IsPerspective())
        return lod_factor_;
    const Vector3 d = point - camera->GetWorldPosition();
    return d.SqrLength() * lod_factor_;
}

bool DViewport::Render()
{
    if (!target_)
        return false;
    // A closed target is opened on demand; rendering gives up only when that fails.
    if (!target_->IsOpen() && !target_->Open())
        return false;
    UpdateResolution();
    UpdateDeviceRect();
    UpdateViewTransform();
    UpdateFrustum();
    RefillContext();
    // The counters start from zero for each rendering.
    for (uint32_t& counter : context_.counters)
        counter = 0;
    zeph_DoRenderContext(&context_);
    // The second eye renders after this one with its own context; its result does not affect the
    // return value.
    if (stereo_)
        stereo_->Render();
    return true;
}
