/*
 * Carries a shader program and its parameter list, and folds, compares and stores the two
 * together. SetParameter goes through GetParameterRef, which grows the list on demand.
 * XoRenderState calls _Combine on a private clone when it folds several shader properties, and
 * _Compare when it matches two states.
 */
#include "core/render/XoShaderProperty.h"

#include <string>

#include "core/kernel/ZephErrors.h"
#include "core/stream/StreamCounts.h"
#include "core/stream/XoStream.h"
#include "core/types/Numeric.h"

ZEPH_IMPLEMENT_CLASS(XoShaderProperty, XoRenderProperty, "Shader property", "")

XoShaderProperty::XoShaderProperty(const XoShaderProperty* other)
    : XoRenderProperty(other), params_(other->params_), program_(other->program_)
{
}

void XoShaderProperty::SetShaderProgram(XoShaderProgram* program)
{
    program_ = program;
    Invalidate();
}

param_t XoShaderProperty::GetParameterNo(int32_t i) const
{
    return i >= 0 && i < GetParameterCount() ? params_[static_cast<size_t>(i)] : param_t{};
}

param_t& XoShaderProperty::GetParameterRef(int32_t i)
{
    // The stamp moves before the caller writes through the reference. Writing later through a kept
    // reference does not move it again, and growing the list can leave such a reference dangling.
    Invalidate();
    if (i < 0) {
        spare_ = param_t{};
        return spare_;
    }
    // Asking for index 5 in a list of 2 makes it 6 long, entries 2 to 5 being zero.
    if (i >= GetParameterCount())
        params_.resize(static_cast<size_t>(i) + 1);
    return params_[static_cast<size_t>(i)];
}

param_t& XoShaderProperty::SetParameter(int32_t i, const param_t& value)
{
    param_t& entry = GetParameterRef(i);
    entry = value;
    return entry;
}

param_t& XoShaderProperty::AddParameter(const param_t& value)
{
    Invalidate();
    params_.push_back(value);
    return params_.back();
}

void XoShaderProperty::SetParameterCount(int32_t n) { params_.resize(static_cast<size_t>(n > 0 ? n : 0)); }

bool XoShaderProperty::_Combine(const XoRenderProperty* other)
{
    // The cast needs other to be a shader property; MakeRenderProperty combines entries of one
    // exact class.
    const auto* o = static_cast<const XoShaderProperty*>(other);
    // Starts at the own count: with 2 own and 4 other parameters, numbers 2 and 3 are added while
    // 0 and 1 keep their values.
    for (int32_t i = GetParameterCount(); i < o->GetParameterCount(); ++i)
        params_.push_back(o->params_[static_cast<size_t>(i)]);
    if (!program_)
        program_ = o->program_;
    Invalidate();
    return true;
}

bool XoShaderProperty::_Compare(const XoRenderProperty* other) const
{
    if (!other || !other->GetCD()->IsKindOf(&XoShaderProperty::_CD))
        return false;
    const auto* o = static_cast<const XoShaderProperty*>(other);
    if (GetParameterCount() != o->GetParameterCount())
        return false;
    const auto same = [](float a, float b) { return zephTypes::_feqz(a - b); };
    for (size_t i = 0; i < params_.size(); ++i) {
        const param_t& a = params_[i];
        const param_t& b = o->params_[i];
        if (!same(a.x, b.x) || !same(a.y, b.y) || !same(a.z, b.z) || !same(a.w, b.w))
            return false;
    }
    // With a program missing on either side, the two are equal only if both lack one.
    if (!program_ || !o->program_)
        return !program_ && !o->program_;
    // Programs are compared by text, so two separate program objects can be equal.
    return program_->_Compare(o->program_.get());
}

bool XoShaderProperty::WriteToStream(XoStream* stream, uint32_t flags)
{
    if (!XoRenderProperty::WriteToStream(stream, flags))
        return false;
    if (!(flags & 2))
        return true;
    bool ok = !program_ || stream->WriteObject(program_.get());
    ok = stream->StartChunk(kDataChunk, "ShaderProperty") && ok;
    ok = stream->WriteInt(GetParameterCount()) && ok;
    // Three parameters take 48 bytes between the count and the program reference, the layout
    // ProcessChunk checks the count against.
    for (const param_t& p : params_)
        for (float f : {p.x, p.y, p.z, p.w})
            ok = stream->WriteFloat(f) && ok;
    ok = stream->WriteReference(program_.get()) && ok;
    return stream->EndChunk() && ok;
}

bool XoShaderProperty::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kDataChunk)
        return XoRenderProperty::ProcessChunk(stream, chunk_id);
    const int32_t n = stream->ReadInt();
    // 16 bytes per parameter and the program reference after them.
    if (!zeph::CountFits(stream, n, 16, "shader parameter", this, 4))
        return true;
    // A property read twice must not hold its parameters twice.
    params_.clear();
    for (int32_t i = 0; i < n; ++i) {
        // An unsized chunk cannot bound the count: stop when the data ends.
        const int64_t at = stream->GetCurrentPosition();
        param_t p;
        p.x = stream->ReadFloat();
        p.y = stream->ReadFloat();
        p.z = stream->ReadFloat();
        p.w = stream->ReadFloat();
        if (stream->GetCurrentPosition() == at)
            break;
        params_.push_back(p);
    }
    // The reference follows the parameters in the chunk, so it must be read after them. An object
    // of another class leaves the property without a program.
    program_ = zeph_cast<XoShaderProgram>(stream->ReadReference());
    Invalidate();
    return true;
}
