/*
 * Implements two properties that fold along a render-state stack: one for surface colours and
 * alpha, one for texture stages addressed by map index. Folding the first multiplies or adds
 * channels that both sides use and takes over those only the other uses; folding the second
 * replaces stages index by index. Stage slots may be null, so that a map keeps its index when a
 * lower one is missing, and code walking them has to test for that. A stage holds a counted
 * reference on its texture. Comparison treats near-equal colours and separately loaded copies of
 * one texture file as the same, and changes end in Invalidate.
 */
#include "core/render/XoMaterialProperty.h"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/kernel/ZephErrors.h"
#include "core/render/XoTexture.h"
#include "core/stream/StreamCounts.h"
#include "core/stream/XoStream.h"
#include "core/types/Numeric.h"

using zephTypes::DColor;
using zephTypes::Matrix33;
using zephTypes::Vector3;

ZEPH_IMPLEMENT_CLASS(XoMaterialProperty, XoRenderProperty, "Material property", "zeph 3D")
ZEPH_IMPLEMENT_CLASS(XoTextureProperty, XoRenderProperty, "Texture property", "zeph 3D")

namespace {

// One component of at least 0.01 makes a colour used; the setters derive their use flags from
// this.
bool ColorUsed(const DColor& c) { return c.r >= 0.01f || c.g >= 0.01f || c.b >= 0.01f; }

// Each component is judged alone: 0.500 and 0.508 are close, 0.50 and 0.52 are not. Closeness does
// not chain, as two colours close to a third may differ from each other.
bool ColorsClose(const DColor& a, const DColor& b)
{
    return std::fabs(a.r - b.r) < 0.01f && std::fabs(a.g - b.g) < 0.01f && std::fabs(a.b - b.b) < 0.01f;
}

Vector3 AsVector(const DColor& c) { return Vector3(c.r, c.g, c.b); }
DColor AsColor(const Vector3& v) { return DColor(v.x, v.y, v.z); }

// Use bits of the material chunk.
constexpr int32_t kUseAlpha = 0x1;
// These bits are stored in the material chunk, so their values must not change.
constexpr int32_t kUseEmissive = 0x2;
constexpr int32_t kUseAmbient = 0x4;
constexpr int32_t kUseDiffuse = 0x8;
constexpr int32_t kUseSpecular = 0x10;

// Content bits of a stored stage.
constexpr int32_t kHasTranslation = 0x1;
constexpr int32_t kHasMatrix = 0x2;

bool IsZero(const Vector3& v) { return zephTypes::_feqz(v.x) && zephTypes::_feqz(v.y) && zephTypes::_feqz(v.z); }

// Decides whether a stage's matrix is written at all; the reader puts the exact identity in place
// of one left out.
bool IsIdentity(const Matrix33& m)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (!zephTypes::_feqz(m[r][c] - (r == c ? 1.0f : 0.0f)))
                return false;
    return true;
}

// Every bit set, as a new stage's matrix and translation hold.
float AllBits() { return zephTypes::BitsFloat(0xFFFFFFFFu); }

// Two texture objects also match when GetCD agrees and their file names are equal apart from case.
// The name must not be empty, so unnamed textures match only as the same object.
bool SameTexture(const XoTexture* a, const XoTexture* b)
{
    if (a == b)
        return true;
    if (!a || !b || a->GetCD() != b->GetCD())
        return false;
    const char* fa = a->GetFilename();
    const char* fb = b->GetFilename();
    return *fa && strcasecmp(fa, fb) == 0;
}

} // namespace

// --- XoMaterialProperty ---

XoMaterialProperty::XoMaterialProperty(const XoMaterialProperty* other)
    : XoRenderProperty(other), emissive(other->emissive), ambient(other->ambient), diffuse(other->diffuse),
      specular(other->specular), alpha(other->alpha), power(other->power), useAmbient(other->useAmbient),
      useDiffuse(other->useDiffuse), useSpecular(other->useSpecular), useEmissive(other->useEmissive),
      useAlpha(other->useAlpha)
{
}

void XoMaterialProperty::SetColor(const DColor& color)
{
    // Both colours take the value and one test sets both flags; black therefore marks the two
    // channels as unused.
    ambient = diffuse = color;
    useAmbient = useDiffuse = ColorUsed(color);
    Invalidate();
}

void XoMaterialProperty::SetAmbient(const DColor& color)
{
    ambient = color;
    useAmbient = ColorUsed(color);
    Invalidate();
}

void XoMaterialProperty::SetDiffuse(const DColor& color)
{
    diffuse = color;
    useDiffuse = ColorUsed(color);
    Invalidate();
}

void XoMaterialProperty::SetSpecular(const DColor& color)
{
    specular = color;
    useSpecular = ColorUsed(color);
    Invalidate();
}

void XoMaterialProperty::SetEmissive(const DColor& color)
{
    emissive = color;
    useEmissive = ColorUsed(color);
    Invalidate();
}

void XoMaterialProperty::SetAlpha(float value)
{
    alpha = value;
    // Strictly below 0.99, so 0.99 itself counts as opaque here, whereas XoMaterial::SetAlpha
    // still uses alpha at that value.
    useAlpha = value < 0.99f;
    Invalidate();
}

// Channels the other side does not use leave this one untouched. When both use a channel, alpha,
// ambient, diffuse and specular multiply: alpha 0.5 on 0.5 gives 0.25. Each use flag is set only
// after the old one has chosen between folding and taking over.
bool XoMaterialProperty::_Combine(const XoRenderProperty* other)
{
    const auto* o = static_cast<const XoMaterialProperty*>(other);
    if (o->useAlpha) {
        alpha = useAlpha ? o->alpha * alpha : o->alpha;
        useAlpha = true;
    }
    if (o->useEmissive) {
        // Emitted light adds up and is not clamped: 0.6 and 0.6 give 1.2.
        if (useEmissive)
            emissive = DColor(emissive.r + o->emissive.r, emissive.g + o->emissive.g, emissive.b + o->emissive.b);
        else
            emissive = o->emissive;
        useEmissive = true;
    }
    if (o->useAmbient) {
        if (useAmbient)
            ambient = DColor(ambient.r * o->ambient.r, ambient.g * o->ambient.g, ambient.b * o->ambient.b);
        else
            ambient = o->ambient;
        useAmbient = true;
    }
    if (o->useDiffuse) {
        if (useDiffuse)
            diffuse = DColor(diffuse.r * o->diffuse.r, diffuse.g * o->diffuse.g, diffuse.b * o->diffuse.b);
        else
            diffuse = o->diffuse;
        useDiffuse = true;
    }
    if (o->useSpecular) {
        if (useSpecular) {
            specular = DColor(specular.r * o->specular.r, specular.g * o->specular.g, specular.b * o->specular.b);
        } else {
            specular = o->specular;
            // The power comes along only when specular is taken over whole; when two specular
            // colours multiply, this side's power stays.
            power = o->power;
        }
        useSpecular = true;
    }
    Invalidate();
    return true;
}

// The use flags must agree first. After that only used channels count, so leftover values in an
// unused channel do not make two properties differ.
bool XoMaterialProperty::_Compare(const XoRenderProperty* other) const
{
    const auto* o = static_cast<const XoMaterialProperty*>(other);
    if (useAlpha != o->useAlpha || useAmbient != o->useAmbient || useDiffuse != o->useDiffuse ||
        useSpecular != o->useSpecular || useEmissive != o->useEmissive)
        return false;
    if (useAlpha && std::fabs(alpha - o->alpha) > 0.01f)
        return false;
    if (useAmbient && !ColorsClose(ambient, o->ambient))
        return false;
    if (useDiffuse && !ColorsClose(diffuse, o->diffuse))
        return false;
    if (useSpecular && !ColorsClose(specular, o->specular))
        return false;
    return !useEmissive || ColorsClose(emissive, o->emissive);
}

bool XoMaterialProperty::WriteToStream(XoStream* stream, uint32_t flags)
{
    if (!XoRenderProperty::WriteToStream(stream, flags))
        return false;
    if (!(flags & 2))
        return true;
    if (!stream->StartChunk(_ID, "MaterialProperty Data"))
        return false;
    // The chunk has a fixed size of 60 bytes: three 4-byte values (bits, alpha, power) and four
    // vectors of 12. ProcessChunk checks for that number, so a new field has to change both.
    const int32_t bits = (useAlpha ? kUseAlpha : 0) | (useEmissive ? kUseEmissive : 0) |
                         (useAmbient ? kUseAmbient : 0) | (useDiffuse ? kUseDiffuse : 0) |
                         (useSpecular ? kUseSpecular : 0);
    bool ok = stream->WriteInt(bits);
    ok = stream->WriteFloat(alpha) && ok;
    ok = stream->WriteFloat(power) && ok;
    for (const DColor* c : {&emissive, &ambient, &diffuse, &specular})
        ok = stream->WriteVector(AsVector(*c)) && ok;
    return stream->EndChunk() && ok;
}

bool XoMaterialProperty::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != _ID)
        return XoRenderProperty::ProcessChunk(stream, chunk_id);
    // A chunk too short for the 60 bytes is answered as handled, and the property keeps its
    // values.
    if (!ChunkHolds(stream, 60, "MaterialProperty Data"))
        return true;
    const int32_t bits = stream->ReadInt();
    useAlpha = (bits & kUseAlpha) != 0;
    useEmissive = (bits & kUseEmissive) != 0;
    useAmbient = (bits & kUseAmbient) != 0;
    useDiffuse = (bits & kUseDiffuse) != 0;
    useSpecular = (bits & kUseSpecular) != 0;
    alpha = stream->ReadFloat();
    power = stream->ReadFloat();
    for (DColor* c : {&emissive, &ambient, &diffuse, &specular})
        *c = AsColor(stream->ReadVector());
    Invalidate();
    return true;
}

// --- TexStage_t ---

TexStage_t::TexStage_t()
    : matrix(AllBits(), AllBits(), AllBits(), AllBits(), AllBits(), AllBits(), AllBits(), AllBits(), AllBits()),
      translation(AllBits(), AllBits(), AllBits())
{
}

// The texture starts as null and goes through SetTexture, so that the copy holds a reference of
// its own.
TexStage_t::TexStage_t(const TexStage_t& other)
    : stage(other.stage), colorOp(other.colorOp), alphaOp(other.alphaOp), matrix(other.matrix),
      translation(other.translation)
{
    SetTexture(other.texture);
}

TexStage_t& TexStage_t::operator=(const TexStage_t& other)
{
    // SetTexture releases this stage's old texture as it takes the new one. Assigning a stage to
    // itself works too, because the reference is added before one is dropped.
    SetTexture(other.texture);
    stage = other.stage;
    colorOp = other.colorOp;
    alphaOp = other.alphaOp;
    matrix = other.matrix;
    translation = other.translation;
    return *this;
}

TexStage_t::~TexStage_t() { SetTexture(nullptr); }

// Adds before it releases: were t the texture already held on its last reference, the other order
// would destroy it and then store a dangling pointer.
void TexStage_t::SetTexture(XoTexture* t)
{
    if (t)
        t->AddRef();
    XoTexture* old = texture;
    texture = t;
    if (old)
        old->RemoveRef();
}

// --- XoTextureProperty ---

XoTextureProperty::XoTextureProperty(const XoTextureProperty* other) : XoRenderProperty(other), factor(other->factor)
{
    // Null slots are copied as null, since leaving them out would shift later maps to other
    // indices.
    stages_.reserve(other->stages_.size());
    for (const auto& stage : other->stages_)
        stages_.push_back(stage ? std::make_unique<TexStage_t>(*stage) : nullptr);
}

XoTextureProperty::~XoTextureProperty() = default;

// Null has two meanings here: the index is out of range, or the slot is an empty one between used
// stages.
TexStage_t* XoTextureProperty::GetTextureStageNo(int32_t i) const
{
    return i >= 0 && i < GetTextureStageCount() ? stages_[static_cast<size_t>(i)].get() : nullptr;
}

// Answers the stage at i and creates it if need be. With two slots, asking for 4 grows the list to
// five, leaves 2 and 3 null and fills 4. The index must not be negative, as the cast would turn it
// into a huge size. Invalidate is left to the caller.
TexStage_t* XoTextureProperty::StageAt(int32_t i)
{
    if (i >= GetTextureStageCount())
        stages_.resize(static_cast<size_t>(i) + 1);
    auto& entry = stages_[static_cast<size_t>(i)];
    if (!entry)
        entry = std::make_unique<TexStage_t>();
    return entry.get();
}

// The new stage's matrix and translation have every bit set, which is NaN and no usable transform,
// so the caller has to fill them in. The list owns the stage; the pointer is borrowed.
TexStage_t* XoTextureProperty::CreateTextureStage()
{
    stages_.push_back(std::make_unique<TexStage_t>());
    Invalidate();
    return stages_.back().get();
}

int32_t XoTextureProperty::AddTextureStage(TexStage_t* stage)
{
    Invalidate();
    // The list takes ownership of the pointer, so it must come from new and the caller must not
    // delete it.
    stages_.emplace_back(stage);
    return GetTextureStageCount() - 1;
}

// The slot is emptied, not erased, so that other maps keep their indices; then empty slots at the
// end are trimmed. Of stages 0, 1 and 2, removing 1 leaves three slots with a gap, and removing 2
// after that leaves one.
bool XoTextureProperty::RemoveTextureStage(int32_t i)
{
    if (i < 0 || i >= GetTextureStageCount())
        return false;
    stages_[static_cast<size_t>(i)].reset();
    while (!stages_.empty() && !stages_.back())
        stages_.pop_back();
    Invalidate();
    return true;
}

// The map kind is the stage index itself. Answers the stage in use, or null for a negative kind or
// a null texture, which removes the stage.
TexStage_t* XoTextureProperty::SetMap(texmap_t kind, XoTexture* texture)
{
    if (kind < 0)
        return nullptr;
    if (!texture) {
        RemoveTextureStage(kind);
        return nullptr;
    }
    // A stage already there only changes its texture. Its stage word, operations and transform
    // stay, so settings made on it survive.
    if (TexStage_t* stage = GetTextureStageNo(kind)) {
        stage->SetTexture(texture);
        Invalidate();
        return stage;
    }
    TexStage_t* stage = StageAt(kind);
    uint32_t word = 0; // coordinate set 0, no matrix
    // Each wrap mode is cut to four bits before the shift, so that a larger value cannot spill
    // into neighbouring fields of the word.
    word |= (static_cast<uint32_t>(texture->GetUMode()) & 0xFu) << TS_UWRAP_SHIFT;
    word |= (static_cast<uint32_t>(texture->GetVMode()) & 0xFu) << TS_VWRAP_SHIFT;
    // Only map 0 can be marked as mipmapped, and only if the texture's mipmap setting is not 1.
    if (kind == 0 && texture->GetMipMaps() != 1)
        word |= TS_MIPMAPPED;
    if (texture->IsFiltered())
        word |= TS_FILTERED;
    stage->stage = word;
    // These replace the NaN values a new stage starts with.
    stage->matrix = Matrix33::I;
    stage->translation = Vector3(0.0f, 0.0f, 0.0f);
    stage->alphaOp = 0;
    // The colour operation depends on the map alone, and every kind from 6 up shares the default.
    // The alpha operation stays 0 except for map 0 with a texture that has alpha.
    switch (kind) {
    case 0:
        stage->colorOp = 0x01000200;
        stage->alphaOp = texture->GetAlphaQuality() != 0 ? 0x01000200 : 0;
        break;
    case 1:
    case 3:
        stage->colorOp = 0x01000200;
        break;
    case 2:
        stage->colorOp = 0x11000200;
        break;
    case 4:
        stage->colorOp = 0x02000200;
        break;
    case 5:
        stage->colorOp = 0x05002220;
        break;
    default:
        stage->colorOp = 0x07120200;
        break;
    }
    stage->SetTexture(texture);
    Invalidate();
    return stage;
}

// Bit i stands for a texture at stage i: textures at 0 and 2 give 5. The index is taken modulo 32
// to keep the shift defined, so stage 32 shares bit 0 with stage 0.
uint32_t XoTextureProperty::GetMapMask() const
{
    uint32_t mask = 0;
    for (int32_t i = 0; i < GetTextureStageCount(); ++i)
        if (stages_[static_cast<size_t>(i)] && stages_[static_cast<size_t>(i)]->texture)
            mask |= 1u << (static_cast<uint32_t>(i) & 31u);
    return mask;
}

// Counts stages that hold a texture; gaps and stages without one are left out, so this can be less
// than GetTextureStageCount.
int32_t XoTextureProperty::GetMapCount() const
{
    int32_t n = 0;
    for (const auto& stage : stages_)
        n += stage && stage->texture;
    return n;
}

// The other side's stages win slot by slot, and its gaps leave this side's stage in place: maps 0
// and 1 folded with a map 1 keep map 0 and take the new 1. The assignment copies the stage, so the
// two properties share textures but no stage objects.
bool XoTextureProperty::_Combine(const XoRenderProperty* other)
{
    const auto* o = static_cast<const XoTextureProperty*>(other);
    for (int32_t i = 0; i < o->GetTextureStageCount(); ++i)
        if (const TexStage_t* theirs = o->GetTextureStageNo(i))
            *StageAt(i) = *theirs;
    Invalidate();
    return true;
}

bool XoTextureProperty::_Compare(const XoRenderProperty* other) const
{
    const auto* o = static_cast<const XoTextureProperty*>(other);
    if (GetTextureStageCount() != o->GetTextureStageCount())
        return false;
    for (int32_t i = 0; i < GetTextureStageCount(); ++i) {
        const TexStage_t* a = GetTextureStageNo(i);
        const TexStage_t* b = o->GetTextureStageNo(i);
        // Two gaps at the same index are equal; a gap against a stage is a difference.
        if (a == b)
            continue;
        if (!a || !b)
            return false;
        if (a->stage != b->stage || a->colorOp != b->colorOp || a->alphaOp != b->alphaOp ||
            !SameTexture(a->texture, b->texture))
            return false;
    }
    return true;
}

bool XoTextureProperty::WriteToStream(XoStream* stream, uint32_t flags)
{
    if (!XoRenderProperty::WriteToStream(stream, flags))
        return false;
    bool ok = true;
    // Flag 4 writes the texture objects themselves, while the stages chunk refers to them by
    // reference.
    if (flags & 4)
        for (const auto& stage : stages_)
            if (stage && stage->texture)
                ok = stream->WriteObject(stage->texture) && ok;
    if (!(flags & 2))
        return ok;
    ok = stream->StartChunk(kFactorChunk, "TextureProperty Factor") && ok;
    ok = stream->WriteVector(Vector3(factor.r, factor.g, factor.b)) && ok;
    ok = stream->WriteFloat(factor.a) && ok;
    ok = stream->EndChunk() && ok;

    ok = stream->StartChunk(kStagesChunk, "TextureProperty Stages") && ok;
    ok = stream->WriteInt(GetTextureStageCount()) && ok;
    for (const auto& stage : stages_) {
        XoTexture* texture = stage ? stage->texture : nullptr;
        ok = stream->WriteReference(texture) && ok;
        // A gap and a stage without a texture are both stored as a null reference with nothing
        // after it. The reader relies on this to know that no stage data follows.
        if (!texture)
            continue;
        const bool translated = !IsZero(stage->translation);
        const bool transformed = !IsIdentity(stage->matrix);
        ok = stream->WriteInt(static_cast<int32_t>(stage->stage)) && ok;
        ok = stream->WriteInt(static_cast<int32_t>(stage->colorOp)) && ok;
        ok = stream->WriteInt(static_cast<int32_t>(stage->alphaOp)) && ok;
        // The content bits announce the optional parts: 3 means a vector and then a matrix, 0
        // neither. The reader fills in zero and identity for what is left out.
        ok = stream->WriteInt((translated ? kHasTranslation : 0) | (transformed ? kHasMatrix : 0)) && ok;
        if (translated)
            ok = stream->WriteVector(stage->translation) && ok;
        if (transformed)
            ok = stream->WriteMatrix(stage->matrix) && ok;
    }
    return stream->EndChunk() && ok;
}

bool XoTextureProperty::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id == kFactorChunk) {
        // The 16 bytes are a vector of 12 and a float of 4; a shorter chunk leaves the factor
        // unchanged.
        if (!ChunkHolds(stream, 16, "TextureProperty Factor"))
            return true;
        // Read before the constructor call, because argument order is not fixed and the float must
        // come second.
        const Vector3 rgb = stream->ReadVector();
        factor = zephTypes::DColorA(rgb.x, rgb.y, rgb.z, stream->ReadFloat());
        Invalidate();
        return true;
    }
    if (chunk_id != kStagesChunk)
        return XoRenderProperty::ProcessChunk(stream, chunk_id);

    const int32_t n = stream->ReadInt();
    // Every entry holds at least its 4-byte reference; a count below one
    // empties the stages.
    if (n > 0 && !zeph::CountFits(stream, n, 4, "texture stage", this))
        return true;
    // Slots past the stored count go, and their textures are released. A count of 0 or -1 empties
    // the list and ends the reading below.
    if (n < GetTextureStageCount())
        stages_.resize(static_cast<size_t>(n > 0 ? n : 0));
    if (n < 1) {
        Invalidate();
        return true;
    }
    for (int32_t i = 0; i < n; ++i) {
        // An unsized chunk cannot bound the count: stop when the data ends.
        const int64_t at = stream->GetCurrentPosition();
        int32_t written = 0;
        auto* texture = zeph_cast<XoTexture>(stream->ReadReferenceWithID(written));
        // No progress means no more data; slots from i on keep what they held.
        if (stream->GetCurrentPosition() == at)
            break;
        // Stage data follows every reference that was written as an object,
        // whether it resolves here or not.
        if (written == 0) {
            // Clears what slot i held before. Trimming may shorten the list, but StageAt grows it
            // again: a null reference followed by a texture on an empty list ends with slot 0 null
            // and slot 1 filled.
            RemoveTextureStage(i);
            continue;
        }
        // All stage data is read into locals before the texture is tested. Skipping it for a lost
        // texture would make the next reference start in the middle of this entry.
        const uint32_t stage = static_cast<uint32_t>(stream->ReadInt());
        const uint32_t color_op = static_cast<uint32_t>(stream->ReadInt());
        const uint32_t alpha_op = static_cast<uint32_t>(stream->ReadInt());
        const int32_t content = stream->ReadInt();
        const Vector3 translation = (content & kHasTranslation) ? stream->ReadVector() : Vector3(0.0f, 0.0f, 0.0f);
        const Matrix33 matrix = (content & kHasMatrix) ? stream->ReadMatrix() : Matrix33::I;
        if (!texture) {
            // Its texture is gone (a class no plug-in provides, damaged data).
            RemoveTextureStage(i);
            continue;
        }
        // Created only once a texture is certain, so a lost one leaves a gap and not a stage
        // without a texture.
        TexStage_t* entry = StageAt(i);
        entry->SetTexture(texture);
        entry->stage = stage;
        entry->colorOp = color_op;
        entry->alphaOp = alpha_op;
        entry->translation = translation;
        entry->matrix = matrix;
    }
    Invalidate();
    return true;
}
