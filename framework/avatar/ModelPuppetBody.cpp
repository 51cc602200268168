// The model avatar's body and its walk cycle. A body is a scene file loaded
// into the puppet group: either walk-cycle frames (children named after the
// file, "_L" and the frame number from 1, the first carrying "HxPuppet=<rest
// frame>"), merged into interpolating geometries when their vertex data
// match, or a skinned geometry driven by time. The cycle advances with the
// distance walked along the view (one cycle per stride), so that the legs
// keep pace, and returns to the rest frame the shorter way round while the
// avatar stands.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/kernel/ZephFrontEnds.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephResources.h"
#include "core/object/DProperty.h"
#include "core/render/XoAnimatedGeometry.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoLight.h"
#include "core/render/XoSkinnedGeometry.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoShape.h"
#include "framework/avatar/HxModelPuppet.h"
#include "framework/user/HxUser.h"
#include "plugins/utils/hud/XoToolTip.h"

using zephTypes::Vector3;

namespace {

constexpr float kHalfPi = 1.5707964f;
// One walk cycle per this many body widths along x.
constexpr float kStridePerWidth = 1.6f;
constexpr float kSkinnedStride = 1.4f;
constexpr int32_t kVisualKind = 0;

template <class T>
void Collect(XoEntity* entity, std::vector<T*>& found)
{
    if (auto* hit = zeph_cast<T>(entity))
        found.push_back(hit);
    if (auto* group = zeph_cast<XoGroup>(entity))
        for (int32_t i = 0; i < group->GetChildCount(); ++i)
            Collect(group->GetChildNo(i), found);
}

// The number after the first "_L" of the name (0 when none follows);
// false for a name without "_L".
bool FrameNumber(const XoEntity* entity, long& number)
{
    const char* name = entity->GetOwnName();
    const char* mark = name ? std::strstr(name, "_L") : nullptr;
    if (!mark)
        return false;
    number = std::strtol(mark + 2, nullptr, 10);
    return true;
}

// Frame k (from 1) of the cycle: the child named by the base and k.
XoEntity* FrameChild(XoGroup* group, const char* base, int32_t k)
{
    char name[300];
    std::snprintf(name, sizeof name, "%s%d", base, static_cast<int>(k));
    return group->FindChildByNameIC(name);
}

// The rest frame of a walk-cycle mark "HxPuppet=<n> ...": the first word of
// the value as an unsigned number in C notation; 0 without one.
int32_t RestFrameOf(const DProperty* mark)
{
    const zephTypes::DynString text = mark->GetNameValue();
    const char* value = text.c_str() ? std::strchr(text.c_str(), '=') : nullptr;
    if (!value)
        return 0;
    char* end = nullptr;
    const unsigned long n = std::strtoul(value + 1, &end, 0);
    if (end == value + 1 || n == 0 || n > 0x7FFFFFFFul)
        return 0;
    return static_cast<int32_t>(n - 1);
}

// The walk-cycle mark of an entity: a property whose name-and-value text
// begins with "HxPuppet".
const DProperty* WalkCycleMark(const XoEntity* entity)
{
    for (int32_t i = 0; i < entity->GetPropertyCount(); ++i) {
        const DProperty* property = entity->GetPropertyNo(i);
        const zephTypes::DynString text = property->GetNameValue();
        if (text.c_str() && std::strncmp(text.c_str(), "HxPuppet", 8) == 0)
            return property;
    }
    return nullptr;
}

} // namespace

void HxModelPuppet::DropBody()
{
    StrongPtr<XoGroup> group = puppet_group_;
    while (group->GetChildCount() > 0)
        group->GetChildNo(group->GetChildCount() - 1)->RemoveFromWorld(0);
    group->ResetTransform();
    if (group->GetParent() != GetRoot())
        group->SetParent(GetRoot());
    animated_.RemoveAll();
    skinned_ = nullptr;
    phase_ = 0.0f;
    current_frame_ = 0;
    frame_count_ = 0;
    rest_frame_ = 0;
    // A camera root that the old body's camera had taken in comes back to
    // the eye.
    if (camera_root_->GetParent() != GetRoot()) {
        camera_root_->UnlockTransform();
        camera_root_->ResetTransform();
        camera_root_->SetParent(GetRoot());
        camera_root_->MoveToY(GetEyeHeight());
    }
}

bool HxModelPuppet::LoadPuppet(const char* file)
{
    const char* name = file ? file : "";
    if (loaded_ && model_name_ == zephTypes::String(name))
        return true;
    if (!loaded_ && !*name)
        return false;
    zeph_Debug("Loading puppet model \"%s\" instead \"%s\"", name, model_name_.c_str());
    DropBody();

    XoGroup* group = puppet_group_.get();
    const bool read = *name && zeph_LoadScene(group, name, 1.0f, true);
    if (read) {
        // A body lights nothing of the world.
        std::vector<XoLight*> lights;
        Collect(group, lights);
        for (XoLight* light : lights)
            light->RemoveFromWorld(0);
        XoShape* volume = group->UpdateBoundingVolume(kVisualKind);
        if (!volume)
            return false;
        // The feet at the root.
        const float lowest = volume->GetSupport2(Vector3(0.0f, -1.0f, 0.0f)).y;
        for (int32_t i = 0; i < group->GetChildCount(); ++i)
            group->GetChildNo(i)->MoveByY(-lowest);

        const zephTypes::String file_name(name);
        // The frames are named after the file itself, not its folders.
        std::string base = file_name.c_str();
        if (const size_t slash = base.find_last_of("/\\"); slash != std::string::npos)
            base.erase(0, slash + 1);
        if (const size_t dot = base.find('.'); dot != std::string::npos && dot > 0)
            base.resize(dot);
        base += "_L";
        frame_base_ = base.c_str();
        XoEntity* first = FrameChild(group, frame_base_.c_str(), 1);
        const DProperty* mark = first ? WalkCycleMark(first) : nullptr;
        if (mark) {
            rest_frame_ = RestFrameOf(mark);
            frame_count_ = group->GetChildCount();
            const float right = volume->GetSupport2(Vector3(1.0f, 0.0f, 0.0f)).x;
            const float left = volume->GetSupport2(Vector3(-1.0f, 0.0f, 0.0f)).x;
            stride_ = kStridePerWidth * (right - left);
            SetEyeHeight(-lowest);
            group->SetAz(-kHalfPi);
            MergeFrames(file_name.c_str());
        } else {
            std::vector<XoSkinnedGeometry*> skins;
            Collect(group, skins);
            if (!skins.empty()) {
                group->SetAz(-kHalfPi);
                skinned_ = skins.front();
                skinned_->Stop();
                stride_ = kSkinnedStride;
                frame_count_ = 1;
            }
        }
    }

    model_name_ = name;
    loaded_ = true;
    group->UpdateBoundingVolume(kVisualKind);
    GetRoot()->UpdateBoundingVolume(group, 0.0f);

    // The eye follows a camera placed in the body.
    std::vector<XoCamera*> cameras;
    Collect(group, cameras);
    if (!cameras.empty()) {
        cameras.front()->MakeOtherTwin(camera_root_.get());
        model_camera_height_ = camera_root_->GetPosition().y;
        SetEyeHeight(model_camera_height_);
    } else {
        if (camera_root_->GetParent() != GetRoot())
            camera_root_->SetParent(GetRoot());
        camera_root_->MoveToY(GetEyeHeight());
        model_camera_height_ = GetEyeHeight();
        if (camera_->GetParent() != camera_root_.get())
            camera_->SetParent(camera_root_.get());
    }

    if (!GetUser()) {
        // A member's name floats over the body, which can be picked.
        if (!name_tag_) {
            name_tag_ = zeph_create<XoToolTip>(&XoToolTip::_CD);
            if (name_tag_) {
                name_tag_->LockTransform();
                name_tag_->SetParent(group);
                name_tag_->SetAuto3DPos(Vector3(0.0f, 2.0f, 0.0f), false, group, 30.0f);
            }
        }
        if (name_tag_)
            name_tag_->SetText(GetDisplayName());
        group->ClearHint(XoEntity::HINT_NO_PICK);
    } else {
        if (name_tag_) {
            name_tag_->RemoveFromWorld(0);
            name_tag_ = nullptr;
        }
        // The user's own body is not in the way of picks, and seen only
        // from over the shoulder.
        group->SetHint(XoEntity::HINT_NO_PICK);
        if (shoulder_on_)
            group->Show();
        else
            group->Hide();
        // Members asked for the user information once: a new body is told
        // to all of them (nothing while not logged on).
        _SendUserInfo(0);
    }
    SetEyeHeight(GetEyeHeight());
    return true;
}

bool HxModelPuppet::MergeFrames(const char* file)
{
    XoGroup* group = puppet_group_.get();
    std::vector<XoGeometry*> frames;
    Collect(group, frames);
    // By frame number; names without "_L" keep their order among the others.
    std::stable_sort(frames.begin(), frames.end(), [](XoGeometry* a, XoGeometry* b) {
        long na = 0, nb = 0;
        if (!FrameNumber(a, na) || !FrameNumber(b, nb))
            return false;
        return na < nb;
    });
    for (XoGeometry* frame : frames) {
        auto* multi = zeph_cast<XoMultiMtlGeometry>(frame);
        for (int32_t j = 0; j < frame->GetVertexDataCount(); ++j) {
            if (animated_.Count() <= j) {
                StrongPtr<XoAnimatedGeometry> made = new XoAnimatedGeometry;
                made->GetTransformRef() = frame->GetTransform();
                made->SetParent(group);
                XoRenderState* state = multi ? multi->GetRenderStateNo(j) : frame->GetRenderState();
                if (state)
                    made->SetRenderState(state);
                std::string label = file;
                if (const char* state_name = state ? state->GetOwnName() : nullptr)
                    label = label + " " + state_name;
                made->SetName(label.c_str());
                animated_.Add(made.get());
            }
            animated_[j]->Add(frame->GetVertexDataNo(j));
        }
    }
    bool ok = true;
    for (int32_t i = 0; i < animated_.Count() && ok; ++i)
        ok = animated_[i]->Prepare();
    if (!ok || animated_.Count() == 0) {
        if (!ok)
            zeph_Warning((std::string("Puppet not suitable for smooth animation: ") + file).c_str());
        for (int32_t i = 0; i < animated_.Count(); ++i)
            animated_[i]->RemoveFromWorld(0);
        animated_.RemoveAll();
        for (int32_t i = 0; i < group->GetChildCount(); ++i)
            group->GetChildNo(i)->Hide();
        if (XoEntity* first = FrameChild(group, frame_base_.c_str(), 1))
            first->Show();
        return false;
    }
    for (int32_t i = 0; i < animated_.Count(); ++i) {
        animated_[i]->UpdateBoundingVolume(kVisualKind);
        group->UpdateBoundingVolume(animated_[i], 0.0f);
    }
    for (XoGeometry* frame : frames) {
        StrongPtr<XoGroup> parent = frame->GetParent();
        frame->RemoveFromWorld(0);
        while (parent && parent != group && parent->GetChildCount() == 0) {
            StrongPtr<XoGroup> up = parent->GetParent();
            parent->RemoveFromWorld(0);
            parent = up;
        }
    }
    return true;
}

// ---- the walk cycle -------------------------------------------------------------

void HxModelPuppet::_UpdateAnimation(const Vector3& old_position)
{
    if ((frame_count_ <= 1 && !skinned_) || !(stride_ > 0.0f))
        return;
    camera_->UpdateWorldSpace();
    Vector3 h = camera_->GetWorldDirection();
    h.y = 0.0f;
    if (h.IsZero())
        return;
    h.Normalize();
    GetRoot()->UpdateWorldSpace();
    const Vector3 d = GetRoot()->GetWorldPosition() - old_position;
    const float n = static_cast<float>(frame_count_);
    phase_ += (d ^ h) * n / stride_;
    if (!std::isfinite(phase_))
        phase_ = 0.0f;
    phase_ = std::fmod(phase_, n);
    if (phase_ < 0.0f)
        phase_ += n;
    _UpdateAnimationFrame();
}

void HxModelPuppet::_UpdateAnimationFrame()
{
    const int32_t n = frame_count_;
    if (n <= 0)
        return;
    int32_t frame = static_cast<int32_t>(std::nearbyint(phase_)) % n;
    if (frame < 0)
        frame += n;
    if (skinned_) {
        skinned_->SetTime(static_cast<int32_t>(phase_ * 1000.0f));
    } else if (animated_.Count() > 0) {
        for (int32_t i = 0; i < animated_.Count(); ++i)
            animated_[i]->SetFrame(phase_);
    } else {
        XoGroup* group = puppet_group_.get();
        if (XoEntity* shown = FrameChild(group, frame_base_.c_str(), current_frame_ + 1))
            shown->Hide();
        if (XoEntity* next = FrameChild(group, frame_base_.c_str(), frame + 1))
            next->Show();
    }
    current_frame_ = frame;
}

void HxModelPuppet::ReturnToRest(float dt)
{
    if (!loaded_ || moved_ || current_frame_ == rest_frame_ || frame_count_ <= 0)
        return;
    const int32_t n = frame_count_;
    const float cycle = static_cast<float>(n);
    const int32_t d = ((n - rest_frame_ + current_frame_) % n + n) % n;
    const float rest = static_cast<float>(rest_frame_);
    const float step = cycle * std::max(dt, 0.0f);
    // The step stops at the rest frame: a whole step could jump over it and
    // swing back and forth for ever.
    if (d > n / 2) {
        float left = rest - phase_;
        if (left < 0.0f)
            left += cycle;
        phase_ = step >= left ? rest : phase_ + step;
    } else if (d > 0) {
        float left = phase_ - rest;
        if (left < 0.0f)
            left += cycle;
        phase_ = step >= left ? rest : phase_ - step;
    }
    phase_ = std::fmod(phase_, cycle);
    if (phase_ < 0.0f)
        phase_ += cycle;
    _UpdateAnimationFrame();
}
