/*
 * Stores a surface description, edits it and moves it to and from streams. The colour and alpha
 * setters derive the use switches from the values given, and textures with enough alpha can turn
 * the alpha switch on as they are assigned. Texture stages are owned one by one through unique
 * pointers and hold counted references on their textures; a first texture and its UV selector are
 * kept beside them. Setters end in Invalidate once something has changed. Writing produces three
 * chunks, for data, blend colour and stages, and ProcessChunk has to read the fields of each in
 * the order they were written.
 */
#include "core/render/XoMaterial.h"

#include <cmath>
#include <string>

#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephResources.h"
#include "core/render/XoTexture.h"
#include "core/stream/StreamCounts.h"
#include "core/stream/XoStream.h"
#include "core/types/DTransform.h"

using zephTypes::DColor;
using zephTypes::Matrix33;
using zephTypes::Vector3;

ZEPH_IMPLEMENT_CLASS(XoMaterial, XoNamed, "Standard Material", "zeph 3D")

constinit zephTypes::IDBroker XoMaterial::material_ids;

namespace {

// One component is enough: (0, 0.02, 0) is used, (0.005, 0.005, 0.005) is not. Negative components
// never count.
bool ColorUsed(const DColor& c) { return c.r >= 0.01f || c.g >= 0.01f || c.b >= 0.01f; }

// 2^-17: smaller differences from the identity are none.
constexpr float kTiny = 1.0f / 131072.0f;

bool TranslationTiny(const Vector3& v)
{
    return std::fabs(v.x) < kTiny && std::fabs(v.y) < kTiny && std::fabs(v.z) < kTiny;
}

// The comparison is negated so that a NaN element fails it: such a matrix is not near the identity
// and therefore gets stored.
bool MatrixNearIdentity(const Matrix33& m)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (!(std::fabs(m[r][c] - (r == c ? 1.0f : 0.0f)) < kTiny))
                return false;
    return true;
}

Vector3 AsVector(const DColor& c) { return Vector3(c.r, c.g, c.b); }
DColor AsColor(const Vector3& v) { return DColor(v.x, v.y, v.z); }

// Switch bits of the data chunks.
enum : int32_t {
    // These values are part of the stored form, so a bit must keep its meaning. Bit 6 has no name
    // here: writing leaves it 0 and reading ignores it.
    kUseAlpha = 1 << 0,
    kUseEmissive = 1 << 1,
    kUseAmbient = 1 << 2,
    kUseDiffuse = 1 << 3,
    kUseSpecular = 1 << 4,
    kUseVertexColor = 1 << 5,
    kNoFog = 1 << 7,
    kAntiAliased = 1 << 8,
    kDoubleSided = 1 << 9,
    kNoDepthBuffer = 1 << 10,
};

// Transform bits of a stored stage.
constexpr int32_t kStoredTranslation = 0x1;
constexpr int32_t kStoredMatrix = 0x2;

// The smallest stored stage: flags, reference, UV selector, two empty texts
// and the transform bits.
constexpr int64_t kMinStageBytes = 24;

} // namespace

// --- texturestage_t ---

texturestage_t::texturestage_t() : matrix(Matrix33::I), translation(0.0f, 0.0f, 0.0f) {}

// The texture is left out of the initialisers and starts as null. SetTexture then takes this
// copy's own reference; copying the bare pointer would let two destructors release one reference.
texturestage_t::texturestage_t(const texturestage_t& other)
    : flags(other.flags), uv(other.uv), blend1(other.blend1), blend2(other.blend2), matrix(other.matrix),
      translation(other.translation)
{
    SetTexture(other.texture);
}

texturestage_t::~texturestage_t() { SetTexture(nullptr); }

// The new reference is taken before the old one is released. If t is the texture already held, its
// count goes up and down again instead of possibly reaching zero in between. Null just releases,
// which is how the destructor uses it.
void texturestage_t::SetTexture(XoTexture* t)
{
    if (t)
        t->AddRef();
    XoTexture* old = texture;
    texture = t;
    if (old)
        old->RemoveRef();
}

// --- XoMaterial ---

XoMaterial::XoMaterial(const char* name) : XoNamed(name) {}

// The copy gets its own stage objects, which share the textures by reference. id_ is not copied
// and stays -1: with a copied ID, both destructors would release the same number. material_flags_
// also starts afresh at 0.
XoMaterial::XoMaterial(const XoMaterial& other)
    : XoNamed(other), alpha_blend_(other.alpha_blend_), use_alpha_(other.use_alpha_),
      use_ambient_(other.use_ambient_), use_diffuse_(other.use_diffuse_), use_specular_(other.use_specular_),
      use_emissive_(other.use_emissive_), use_vertex_color_(other.use_vertex_color_), no_fog_(other.no_fog_),
      anti_aliased_(other.anti_aliased_), double_sided_(other.double_sided_),
      no_depth_buffer_(other.no_depth_buffer_), depth_bias_(other.depth_bias_), alpha_(other.alpha_),
      power_(other.power_), emissive_(other.emissive_), ambient_(other.ambient_), diffuse_(other.diffuse_),
      specular_(other.specular_), blend_(other.blend_), first_texture_(other.first_texture_),
      first_uv_(other.first_uv_)
{
    for (const auto& stage : other.stages_)
        stages_.push_back(std::make_unique<texturestage_t>(*stage));
}

XoMaterial::~XoMaterial()
{
    // Only a material that asked for an ID has one to give back; -1 means none was requested.
    if (id_ >= 0)
        material_ids.ReleaseID(id_);
}

// The ID is drawn on the first call and kept, so later calls answer the same number.
int32_t XoMaterial::RequestID()
{
    if (id_ < 0)
        id_ = material_ids.RequestID();
    return id_;
}

uint32_t XoMaterial::UpdateFlags()
{
    // Only bit 0 is rebuilt; the other bits pass through the mask unchanged.
    material_flags_ = (material_flags_ & ~1u) | (use_alpha_ ? 1u : 0u);
    return material_flags_;
}

// --- colours ---

void XoMaterial::SetColor(const DColor& color)
{
    ambient_ = diffuse_ = color;
    // One test decides both switches, so black turns ambient and diffuse off together while the
    // colour itself is still kept.
    use_ambient_ = use_diffuse_ = ColorUsed(color);
    Invalidate();
}

void XoMaterial::SetAmbient(const DColor& color)
{
    ambient_ = color;
    use_ambient_ = ColorUsed(color);
    Invalidate();
}

void XoMaterial::SetDiffuse(const DColor& color)
{
    diffuse_ = color;
    use_diffuse_ = ColorUsed(color);
    Invalidate();
}

void XoMaterial::SetSpecular(const DColor& color)
{
    specular_ = color;
    use_specular_ = ColorUsed(color);
    Invalidate();
}

void XoMaterial::SetEmissive(const DColor& color)
{
    emissive_ = color;
    use_emissive_ = ColorUsed(color);
    Invalidate();
}

void XoMaterial::SetAlpha(float alpha)
{
    alpha_ = alpha;
    // Three outcomes: 0.5 switches alpha on; 1.0 switches it off when the first texture is missing
    // or has an alpha quality of 0 or 1; 1.0 with a quality of 2 leaves the switch as it was, so
    // this branch never turns it on.
    if (alpha <= 0.99f)
        use_alpha_ = true;
    else if (!(first_texture_ && first_texture_->GetAlphaQuality() > 1))
        use_alpha_ = false;
    Invalidate();
}

void XoMaterial::SetPower(float power)
{
    power_ = power;
    Invalidate();
}

void XoMaterial::SetBlendColor(const zephTypes::DColorA& color)
{
    blend_ = color;
    Invalidate();
}

// --- stages ---

void XoMaterial::TakeAlphaOf(XoTexture* texture)
{
    // This only ever switches alpha on. A texture without data or with less alpha leaves the
    // switch alone, so replacing a texture does not clear what an earlier one set.
    if (texture && texture->GetData() && texture->GetAlphaQuality() >= 2)
        use_alpha_ = true;
}

// Appends a stage and answers its index, or -1 for a null texture. The stage takes its own
// reference, and null texts become empty ones.
int32_t XoMaterial::AddTexture(XoTexture* texture, const char* blend1, const char* blend2, tex_uv_t uv)
{
    if (!texture)
        return -1;
    auto stage = std::make_unique<texturestage_t>();
    stage->SetTexture(texture);
    stage->blend1 = blend1 ? blend1 : "";
    stage->blend2 = blend2 ? blend2 : "";
    stage->uv = uv;
    TakeAlphaOf(texture);
    stages_.push_back(std::move(stage));
    // Only a stage that is the sole one after the append defines the first texture and its UV
    // selector; later appends leave both alone.
    if (stages_.size() == 1) {
        first_texture_ = texture;
        first_uv_ = uv;
    }
    Invalidate();
    return GetTextureCount() - 1;
}

// Null removes the stage, and an index equal to the count appends one with empty texts and UV
// selector 0. With two stages, 0 and 1 replace, 2 appends, and 3 or -1 fails.
bool XoMaterial::SetTexture(XoTexture* texture, int32_t stage)
{
    if (!texture)
        return RemoveTexture(stage);
    if (stage == GetTextureCount())
        return AddTexture(texture, nullptr, nullptr, 0) >= 0;
    texturestage_t* entry = GetTextureStage(stage);
    if (!entry)
        return false;
    // Only the texture is exchanged; the stage keeps its UV selector, blend texts and transform.
    entry->SetTexture(texture);
    TakeAlphaOf(texture);
    if (stage == 0)
        first_texture_ = texture;
    Invalidate();
    return true;
}

// False when the file gives no texture or the stage index is refused. In the second case the local
// hold drops its reference on return.
bool XoMaterial::LoadTexture(const char* file, int32_t stage)
{
    XoTexture* texture = zeph_LoadTexture(file);
    if (!texture)
        return false;
    // Held while it is set: a new texture nobody holds yet must live.
    StrongPtr<XoTexture> hold = texture;
    return SetTexture(texture, stage);
}

bool XoMaterial::RemoveTexture(int32_t stage)
{
    if (stage < 0 || stage >= GetTextureCount())
        return false;
    // Later stages move down: after removing stage 0 of three, the former stage 1 answers to index
    // 0. The stage objects themselves do not move, so pointers to the remaining ones stay valid,
    // while a pointer to the removed one dangles.
    stages_.erase(stages_.begin() + stage);
    Invalidate();
    return true;
}

XoTexture* XoMaterial::GetTexture(int32_t stage) const
{
    const texturestage_t* entry = GetTextureStage(stage);
    return entry ? entry->texture : nullptr;
}

// The pointer is borrowed and lasts until the stage is removed. A caller who writes through it
// must see to Invalidate, which the setters here call themselves.
texturestage_t* XoMaterial::GetTextureStage(int32_t stage) const
{
    return stage >= 0 && stage < GetTextureCount() ? stages_[static_cast<size_t>(stage)].get() : nullptr;
}

bool XoMaterial::SetTextureUV(tex_uv_t uv, int32_t stage)
{
    texturestage_t* entry = GetTextureStage(stage);
    if (!entry)
        return false;
    entry->uv = uv;
    Invalidate();
    return true;
}

bool XoMaterial::SetTextureBlending(const char* blend1, const char* blend2, int32_t stage)
{
    texturestage_t* entry = GetTextureStage(stage);
    if (!entry)
        return false;
    entry->blend1 = blend1 ? blend1 : "";
    entry->blend2 = blend2 ? blend2 : "";
    Invalidate();
    return true;
}

bool XoMaterial::SetTextureUVTransform(const zephTypes::DTransform& transform, int32_t stage)
{
    texturestage_t* entry = GetTextureStage(stage);
    if (!entry)
        return false;
    entry->matrix = transform.GetMatrix();
    entry->translation = transform.GetPosition();
    // The flag sums up the values just stored. A shift of 0.000005 lies below the limit of about
    // 0.0000076 and counts as none, yet the exact numbers stay in the stage and
    // GetTextureUVTransform answers them.
    if (TranslationTiny(entry->translation) && MatrixNearIdentity(entry->matrix))
        entry->flags &= ~texturestage_t::kTransformed;
    else
        entry->flags |= texturestage_t::kTransformed;
    Invalidate();
    return true;
}

bool XoMaterial::GetTextureUVTransform(zephTypes::DTransform& transform, int32_t stage) const
{
    const texturestage_t* entry = GetTextureStage(stage);
    if (!entry)
        return false;
    transform.Reset();
    transform.SetMatrix(entry->matrix);
    transform.SetPosition(entry->translation);
    return true;
}

// --- properties ---

void XoMaterial::DoAddProperties()
{
    XoNamed::DoAddProperties();
    AddProperty("AlphaBlend")->_Set(alpha_blend_);
    AddProperty("UseAlpha")->_Set(use_alpha_);
    AddProperty("UseAmbient")->_Set(use_ambient_);
    AddProperty("UseDiffuse")->_Set(use_diffuse_);
    AddProperty("UseSpecular")->_Set(use_specular_);
    AddProperty("UseEmissive")->_Set(use_emissive_);
    AddProperty("UseVertexColor")->_Set(use_vertex_color_);
    AddProperty("NoFog")->_Set(no_fog_);
    AddProperty("AntiAliased")->_Set(anti_aliased_);
    AddProperty("DoubleSided")->_Set(double_sided_);
    AddProperty("NoDepthBuffer")->_Set(no_depth_buffer_);
    AddProperty("DepthBias")->_Set(depth_bias_);
    AddProperty("Alpha")->_Set(alpha_);
    AddProperty("Power")->_Set(power_);
    // Each colour is registered by its first component with a count of 3, which relies on r, g and
    // b lying next to each other in memory.
    AddProperty("Emissive")->_Set(emissive_.r)->SetCount(3);
    AddProperty("Ambient")->_Set(ambient_.r)->SetCount(3);
    AddProperty("Diffuse")->_Set(diffuse_.r)->SetCount(3);
    AddProperty("Specular")->_Set(specular_.r)->SetCount(3);
    AddPropertyRO("Texture")->SetConst(&first_texture_, PT_OBJECTREF, 0, nullptr, 0, 0);
    AddPropertyRO("MatID")->_Set(static_cast<const int&>(id_));
}

// --- stored form ---

int32_t XoMaterial::Switches() const
{
    return (use_alpha_ ? kUseAlpha : 0) | (use_emissive_ ? kUseEmissive : 0) | (use_ambient_ ? kUseAmbient : 0) |
           (use_diffuse_ ? kUseDiffuse : 0) | (use_specular_ ? kUseSpecular : 0) |
           (use_vertex_color_ ? kUseVertexColor : 0) | (no_fog_ ? kNoFog : 0) | (anti_aliased_ ? kAntiAliased : 0) |
           (double_sided_ ? kDoubleSided : 0) | (no_depth_buffer_ ? kNoDepthBuffer : 0);
}

// Sets all ten switches, so a bit missing from the stored word turns its switch off. Loaded
// switches are taken as stored and not derived from the colours again.
void XoMaterial::SetSwitches(int32_t bits)
{
    use_alpha_ = (bits & kUseAlpha) != 0;
    use_emissive_ = (bits & kUseEmissive) != 0;
    use_ambient_ = (bits & kUseAmbient) != 0;
    use_diffuse_ = (bits & kUseDiffuse) != 0;
    use_specular_ = (bits & kUseSpecular) != 0;
    use_vertex_color_ = (bits & kUseVertexColor) != 0;
    no_fog_ = (bits & kNoFog) != 0;
    anti_aliased_ = (bits & kAntiAliased) != 0;
    double_sided_ = (bits & kDoubleSided) != 0;
    no_depth_buffer_ = (bits & kNoDepthBuffer) != 0;
}

bool XoMaterial::WriteToStream(XoStream* stream, uint32_t flags)
{
    // Every part is written whatever an earlier one answered.
    bool ok = XoNamed::WriteToStream(stream, flags);
    // The write runs while the argument is evaluated, before ok is looked at. Written as ok &&
    // write, a failure would skip every later write and leave the chunks incomplete.
    const auto step = [&ok](bool done) { ok = done && ok; };
    // Flag 4 writes the textures themselves; the chunks below hold only references to them.
    if (flags & 4) {
        if (first_texture_)
            step(stream->WriteObject(first_texture_.get()));
        for (const auto& stage : stages_)
            if (stage->texture)
                step(stream->WriteObject(stage->texture));
    }
    if (!(flags & 2))
        return ok;

    // The alpha-blend text goes first and the rest follows in the order ReadData takes it. A field
    // added or moved here must change there too.
    step(stream->StartChunk(kDataChunk, "Material Data"));
    step(stream->WriteString(alpha_blend_.c_str()));
    step(stream->WriteInt(Switches()));
    step(stream->WriteInt(depth_bias_));
    step(stream->WriteFloat(alpha_));
    step(stream->WriteFloat(power_));
    step(stream->WriteInt(first_uv_));
    for (const DColor* c : {&emissive_, &ambient_, &diffuse_, &specular_})
        step(stream->WriteVector(AsVector(*c)));
    step(stream->WriteReference(first_texture_.get()));
    step(stream->EndChunk());

    step(stream->StartChunk(kBlendingChunk, "Material Blending"));
    step(stream->WriteVector(Vector3(blend_.r, blend_.g, blend_.b)));
    step(stream->WriteFloat(blend_.a));
    step(stream->EndChunk());

    step(stream->StartChunk(kTexturesChunk, "Material Textures"));
    step(stream->WriteInt(GetTextureCount()));
    for (const auto& stage : stages_) {
        step(stream->WriteInt(static_cast<int32_t>(stage->flags)));
        step(stream->WriteReference(stage->texture));
        step(stream->WriteInt(stage->uv));
        step(stream->WriteString(stage->blend1.c_str()));
        step(stream->WriteString(stage->blend2.c_str()));
        // What is stored is decided from the values, not from kTransformed, as the stage's flags
        // may have been edited directly. The bits tell the reader what follows: 0 nothing, 1 a
        // vector, 2 a matrix, 3 the vector and then the matrix.
        const bool translated = !TranslationTiny(stage->translation);
        const bool transformed = !MatrixNearIdentity(stage->matrix);
        step(stream->WriteInt((translated ? kStoredTranslation : 0) | (transformed ? kStoredMatrix : 0)));
        if (translated)
            step(stream->WriteVector(stage->translation));
        if (transformed)
            step(stream->WriteMatrix(stage->matrix));
    }
    step(stream->EndChunk());
    return ok;
}

// Shared by both data chunks, which are alike from the switches on. The stream must stand at the
// switch word when this is called.
void XoMaterial::ReadData(XoStream* stream)
{
    SetSwitches(stream->ReadInt());
    depth_bias_ = stream->ReadInt();
    alpha_ = stream->ReadFloat();
    power_ = stream->ReadFloat();
    first_uv_ = stream->ReadInt();
    for (DColor* c : {&emissive_, &ambient_, &diffuse_, &specular_})
        *c = AsColor(stream->ReadVector());
    first_texture_ = zeph_cast<XoTexture>(stream->ReadReference());
    Invalidate();
}

bool XoMaterial::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    switch (chunk_id) {
    case kDataChunk: {
        // The text has to be consumed here, or ReadData would take its bytes for the switch word.
        const zephTypes::DynString blend = stream->ReadString();
        alpha_blend_ = blend.c_str();
        ReadData(stream);
        return true;
    }
    // This form carries no alpha-blend text, so alpha_blend_ keeps its value.
    case kOldDataChunk:
        ReadData(stream);
        return true;
    case kBlendingChunk: {
        // The vector is read in a statement of its own: the order in which arguments are evaluated
        // is not fixed, and the alpha value could otherwise be read first.
        const Vector3 rgb = stream->ReadVector();
        blend_ = zephTypes::DColorA(rgb.x, rgb.y, rgb.z, stream->ReadFloat());
        Invalidate();
        return true;
    }
    case kTexturesChunk: {
        const int32_t n = stream->ReadInt();
        // The count is checked before any memory is sized by it. A refused count leaves the
        // present stages as they are, and the chunk still counts as handled.
        if (!zeph::CountFits(stream, n, kMinStageBytes, "material stage", this))
            return true;
        if (static_cast<size_t>(n) < stages_.size())
            stages_.resize(static_cast<size_t>(n));
        // Growing is done by hand because resize would add null pointers, which the loop below
        // would dereference.
        while (stages_.size() < static_cast<size_t>(n))
            stages_.push_back(std::make_unique<texturestage_t>());
        for (auto& stage : stages_) {
            stage->flags = static_cast<uint32_t>(stream->ReadInt());
            // A reference that yields no texture clears the stage's texture, but the stage keeps
            // its index and its remaining fields are still read.
            stage->SetTexture(zeph_cast<XoTexture>(stream->ReadReference()));
            stage->uv = stream->ReadInt();
            stage->blend1 = stream->ReadString().c_str();
            stage->blend2 = stream->ReadString().c_str();
            const int32_t bits = stream->ReadInt();
            // Absent parts are set to zero and identity explicitly, since a reused stage may still
            // hold an earlier transform.
            stage->translation = (bits & kStoredTranslation) ? stream->ReadVector() : Vector3(0.0f, 0.0f, 0.0f);
            stage->matrix = (bits & kStoredMatrix) ? stream->ReadMatrix() : Matrix33::I;
        }
        Invalidate();
        return true;
    }
    default:
        return XoNamed::ProcessChunk(stream, chunk_id);
    }
}
