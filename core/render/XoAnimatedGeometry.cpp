/*
 * Plays key frames by blending two neighbouring ones into a working vertex data, which is then
 * drawn and picked. A registered update callback, or a setter, moves frame_ and raises
 * frame_changed_; the next visible Process sees the flag and interpolates. Prepare must have
 * matched the frames' vertices first, which is why Start calls it before the clock runs. Frame and
 * time are converted through fps_, so a zero or non-finite rate is kept out wherever a rate is
 * set, including by property and stream.
 */
#include "core/render/XoAnimatedGeometry.h"

#include <cmath>
#include <string>

#include "core/kernel/XoDevice.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephUpdates.h"
#include "core/scene/DTreePicker.h"
#include "core/stream/XoStream.h"
#include "core/types/Numeric.h"

using zephTypes::Vector3;

ZEPH_IMPLEMENT_CLASS(XoAnimatedGeometry, XoGeometry, "Animated Geometry entity", "zeph 3D")

namespace {

// Adding and removing the callback must name the same method, so both use this constant.
const UpdateCallback kUpdateFrame = static_cast<UpdateCallback>(&XoAnimatedGeometry::UpdateFrame);

bool UsableRate(float fps) { return std::isfinite(fps) && fps != 0.0f; }

// Nearest whole number of a finite value, ties to even.
int32_t Nearest(double v) { return zephTypes::round(v); }

} // namespace

XoAnimatedGeometry::XoAnimatedGeometry() : XoGeometry(nullptr, nullptr) {}

// running_ is not copied: it begins false here, so Start prepares the frames and registers a
// callback for the new object. The working data is duplicated because each geometry interpolates
// at its own position.
XoAnimatedGeometry::XoAnimatedGeometry(const XoAnimatedGeometry& src)
    : XoGeometry(src), loop_(src.loop_), fps_(src.fps_), frame_(src.frame_), accepted_fps_(src.accepted_fps_)
{
    if (src.working_)
        working_ = new XoVertexData(*src.working_);
    frame_changed_ = true;
    if (src.running_)
        Start();
}

XoAnimatedGeometry::~XoAnimatedGeometry() { working_ = nullptr; }

// --- clock ---

bool XoAnimatedGeometry::Start()
{
    if (!Prepare())
        return false;
    // Guards against a second registration, which would advance the frame twice per engine frame.
    if (!running_)
        zeph_AddUpdate(this, kUpdateFrame, 0, -1);
    running_ = true;
    return true;
}

void XoAnimatedGeometry::Stop()
{
    zeph_RemoveUpdate(this, kUpdateFrame);
    running_ = false;
}

void XoAnimatedGeometry::RefuseRate(const char* what)
{
    zeph_Error((std::string("Refused frame rate: ") + what).c_str(), this);
}

bool XoAnimatedGeometry::SetFPS(float fps)
{
    if (!UsableRate(fps)) {
        RefuseRate(std::to_string(fps).c_str());
        return false;
    }
    // Both fields change together, so accepted_fps_ holds a usable rate to fall back on.
    fps_ = accepted_fps_ = fps;
    return true;
}

// Flips the sign of the rate and leaves frame_ alone, so playback turns round where it stands.
// GetTime divides by the rate, so its sign flips as well.
void XoAnimatedGeometry::SetReversed(bool reversed)
{
    if (reversed != GetReversed())
        fps_ = accepted_fps_ = -fps_;
}

bool XoAnimatedGeometry::SetDuration(int32_t ms)
{
    if (ms == 0 || GetFrameCount() == 0) {
        RefuseRate(("duration " + std::to_string(ms) + " ms for " + std::to_string(GetFrameCount()) + " frames")
                       .c_str());
        return false;
    }
    // 48 frames in 2000 ms give 48 / 2.0 = 24 frames per second. A negative duration gives a
    // negative rate, which means reversed play.
    return SetFPS(static_cast<float>(GetFrameCount() / (ms * 0.001)));
}

int32_t XoAnimatedGeometry::GetDuration() const { return Nearest(GetFrameCount() / static_cast<double>(fps_) * 1000.0); }

void XoAnimatedGeometry::SetTime(int32_t ms)
{
    // 500 ms at 24 frames per second is frame 12. The result may lie outside the frame list;
    // UpdateVertexData wraps it.
    frame_ = static_cast<float>(ms * 0.001 * fps_);
    frame_changed_ = true;
}

int32_t XoAnimatedGeometry::GetTime() const
{
    // SetFrame takes any float, so a position that is infinite or not a number is reported as time
    // 0.
    if (!std::isfinite(frame_))
        return 0;
    return Nearest(frame_ / static_cast<double>(fps_) * 1000.0);
}

void XoAnimatedGeometry::SetFrame(float frame)
{
    frame_ = frame;
    frame_changed_ = true;
}

// Without looping the position is held between 0 and the last frame, and passing either end stops
// the clock; with 10 frames the upper end is 9. With looping it may run past the ends, since the
// wrap is done when the frames are blended.
void XoAnimatedGeometry::UpdateFrame(int32_t ms)
{
    frame_ += static_cast<float>(ms * 0.001 * fps_);
    if (!loop_) {
        const float last = static_cast<float>(GetFrameCount() - 1);
        if (frame_ < 0.0f) {
            frame_ = 0.0f;
            Stop();
        } else if (frame_ > last) {
            frame_ = last;
            Stop();
        }
    }
    frame_changed_ = true;
}

// --- frames ---

bool XoAnimatedGeometry::Prepare()
{
    const int32_t n = GetFrameCount();
    if (n == 0)
        return true;
    XoVertexData* first = GetVertexDataNo(0);
    if (!first)
        return false;
    int32_t index_count = -1;
    int32_t geom_type = 0;
    for (int32_t i = 0; i < n; ++i) {
        const XoVertexData* vd = GetVertexDataNo(i);
        if (!vd)
            return false;
        if (vd->GetIndexCount() > 0) {
            if (index_count >= 0 && vd->GetIndexCount() != index_count)
                return false;
            index_count = vd->GetIndexCount();
        }
        if (vd->GetGeomType() != 0) {
            if (geom_type != 0 && vd->GetGeomType() != geom_type)
                return false;
            geom_type = vd->GetGeomType();
        }
    }
    bool same = true;
    for (int32_t i = 1; i < n; ++i)
        same = same && GetVertexDataNo(i)->GetVertexCount() == first->GetVertexCount();
    if (same)
        return true;
    // Each frame must give one vertex per index of the common list.
    for (int32_t i = 0; i < n; ++i) {
        const XoVertexData* vd = GetVertexDataNo(i);
        if (vd->GetIndexCount() > 0) {
            // An index beyond the frame's vertices would make the copy below read outside its
            // source, so it is refused here.
            const uint16_t* indices = vd->GetIndices();
            for (int32_t k = 0; k < vd->GetIndexCount(); ++k)
                if (!indices || indices[k] >= vd->GetVertexCount())
                    return false;
        } else if (vd->GetVertexCount() != index_count) {
            return false;
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        XoVertexData* vd = GetVertexDataNo(i);
        if (vd->GetVertexCount() == index_count)
            continue;
        // The vertices are rewritten in place, so the copy reads from a clone; otherwise early
        // writes would overwrite vertices that later indices still need.
        StrongPtr<XoVertexData> old = vd->Clone();
        const uint16_t* indices = old->GetIndices();
        vd->SetVertexCount(index_count);
        for (int32_t k = 0; k < index_count; ++k)
            vd->CopyVertex(k, indices[k], old.get());
        vd->RemoveIndices();
        vd->InvalidateBounds();
        vd->MarkAsChanged();
    }
    return true;
}

bool XoAnimatedGeometry::UpdateVertexData()
{
    const int32_t n = GetFrameCount();
    if (n == 0 || !std::isfinite(frame_))
        return false;
    // fmod keeps the sign, so a reversed animation can arrive here negative. With 4 frames and
    // position -0.25 the floor is -1, i becomes 3 and j 0, and t below is -0.25 - (-1) = 0.75:
    // three quarters of the way from the last frame to the first, the same as position 3.75.
    frame_ = std::fmod(frame_, static_cast<float>(n));
    const float f = std::floor(frame_);
    int32_t i = static_cast<int32_t>(f) % n;
    if (i < 0)
        i += n;
    const int32_t j = i + 1 == n ? 0 : i + 1;
    const XoVertexData* a = GetVertexDataNo(i);
    const XoVertexData* b = GetVertexDataNo(j);
    if (!a || !b)
        return false;
    // Made on first use from frame 0. Later calls rewrite just its positions and normals, so its
    // other data stay as they were.
    if (!working_) {
        const XoVertexData* first = GetVertexDataNo(0);
        if (!first)
            return false;
        working_ = first->Clone();
    }
    const int32_t count = working_->GetVertexCount();
    // The loops below index all three arrays with one count, so a frame of another size must end
    // the update here.
    if (a->GetVertexCount() != count || b->GetVertexCount() != count)
        return false;
    const Vector3* pa = a->GetVectors();
    const Vector3* pb = b->GetVectors();
    Vector3* out = working_->GetVectors();
    if (!pa || !pb || !out)
        return false;
    const float t = frame_ - f;
    for (int32_t k = 0; k < count; ++k)
        out[k] = pa[k] + (pb[k] - pa[k]) * t;
    const Vector3* na = a->GetNormals();
    const Vector3* nb = b->GetNormals();
    if (Vector3* normals = working_->GetNormals(); normals && na && nb)
        for (int32_t k = 0; k < count; ++k)
            normals[k] = na[k] + (nb[k] - na[k]) * t;
    working_->MarkAsChanged(VD_VECTORS);
    working_->MarkAsChanged(VD_NORMALS);
    working_->InvalidateBounds();
    // Cleared on success alone; after a failure the flag stays up and the next Process tries
    // again.
    frame_changed_ = false;
    return true;
}

// --- scene ---

void XoAnimatedGeometry::Process(ProcessInfo_t& pi)
{
    // With one frame or none there is nothing to blend, so the base class draws.
    if (GetFrameCount() <= 1) {
        XoGeometry::Process(pi);
        return;
    }
    UpdateMyWorldSpace(pi.parentWorld);
    if (!CheckVisibility(pi.renderInfo))
        return;
    // Blending comes after the visibility test, so a hidden geometry costs no interpolation; its
    // flag stays raised until it is seen again.
    if (frame_changed_ && !UpdateVertexData())
        return;
    XoRenderState* accumulator = pi.renderState;
    // Chosen before the push: an accumulator that already holds states is drawn with, otherwise
    // the geometry's own state is used. The pop below takes off exactly what was pushed, so
    // whatever is processed next finds the accumulator as before.
    XoRenderState* state = accumulator && accumulator->GetCount() > 0 ? accumulator : render_state_.get();
    const int32_t pushed = accumulator ? accumulator->Push(render_state_.get()) : 0;
    XoRenderTarget* target = pi.renderInfo.context ? pi.renderInfo.context->target : nullptr;
    if (target && working_)
        target->DrawVertexData(working_.get(), pi.renderInfo, state);
    if (pushed > 0)
        accumulator->Pop(pushed);
}

// Tests the shape last interpolated, not the key frames. The pick details are filled in after
// SetPick has accepted the hit, so they belong to the entity recorded there. The result is the
// picker's stop setting, so a hit may still return false.
bool XoAnimatedGeometry::CheckWithRay(DTreePicker& picker, const zephTypes::Line3& line)
{
    if (!working_ || !XoEntity::CheckWithRay(picker, line))
        return false;
    float t = 0.0f;
    int32_t triangle[3] = {0, 0, 0};
    if (DTreePicker::CheckWithRay(working_.get(), line, t, &GetWorldTransform(), triangle) != 3)
        return false;
    if (!picker.SetPick(this, t))
        return false;
    picker.pickedVertexData = working_.get();
    picker.pickedRenderState = render_state_.get();
    for (int k = 0; k < 3; ++k)
        picker.pickedTriangle[k] = triangle[k];
    return picker.stopAtFirstHit;
}

// --- properties and stored form ---

void XoAnimatedGeometry::DoAddProperties()
{
    XoGeometry::DoAddProperties();
    AddProperty("Loop")->_Set(loop_);
    AddProperty("FPS")->_Set(fps_);
    AddPropertyRO("running")->_Set(static_cast<const bool&>(running_));
    AddProperty("frame")->_Set(frame_);
}

void XoAnimatedGeometry::OnPropertyChanged(DProperty* property)
{
    if (!property)
        return;
    if (property->GetPointer() == &frame_)
        frame_changed_ = true;
    // The property has already written its value into fps_, so a refused rate is undone from
    // accepted_fps_.
    if (property->GetPointer() == &fps_ && !SetFPS(fps_))
        fps_ = accepted_fps_;
    property->SetChanged(false);
}

bool XoAnimatedGeometry::WriteToStream(XoStream* stream, uint32_t flags)
{
    bool ok = XoGeometry::WriteToStream(stream, flags);
    // The working data is written as an object ahead of the chunk that refers to it. Each write
    // stands left of "&& ok", so an earlier failure does not skip it.
    if ((flags & 4) && working_)
        ok = stream->WriteObject(working_.get()) && ok;
    if (!(flags & 2))
        return ok;
    ok = stream->StartChunk(kDataChunk, "AnimatedGeometry Datas") && ok;
    ok = stream->WriteFloat(fps_) && ok;
    ok = stream->WriteFloat(frame_) && ok;
    ok = stream->WriteReference(working_.get()) && ok;
    // Bit 1 is running and bit 2 is looping, so a running loop is stored as 3. ProcessChunk reads
    // the fields in this same order.
    ok = stream->WriteByte(static_cast<char>((running_ ? 1 : 0) | (loop_ ? 2 : 0))) && ok;
    return stream->EndChunk() && ok;
}

bool XoAnimatedGeometry::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kDataChunk)
        return XoGeometry::ProcessChunk(stream, chunk_id);
    const float fps = stream->ReadFloat();
    const float frame = stream->ReadFloat();
    XoStreamed* working = stream->ReadReference();
    const int32_t bits = stream->ReadByte();
    // A stored rate of 0 keeps the one the geometry has.
    SetFPS(fps);
    frame_ = frame;
    working_ = zeph_cast<XoVertexData>(working);
    // The test for a positive value comes first because a negative byte would have high bits set
    // and could pass for both flags.
    loop_ = bits > 0 && (bits & 2);
    frame_changed_ = true;
    Invalidate();
    if (bits > 0 && (bits & 1))
        Start();
    else
        Stop();
    return true;
}
