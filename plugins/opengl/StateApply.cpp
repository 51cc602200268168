// Render-state application of the frame pipeline: turns an item's effective
// render properties into fixed-function OpenGL state (culling, depth,
// shading, polygon mode and offset, material and lights, blending or alpha
// test, texture units with coordinate generation, texture matrices and
// combiners, current colour), and binds vertex programs. The pipeline calls
// it when the next item's state key differs from the one applied last, and
// again for each further pass of an item with more texture stages than the
// device has units.
#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/kernel/ZephErrors.h"
#include "core/render/XoLight.h"
#include "core/render/XoLightingProperty.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoShaderProgram.h"
#include "core/render/XoShaderProperty.h"
#include "core/render/XoAVTexture.h"
#include "core/render/XoTexture.h"
#include "plugins/opengl/GLCaps.h"
#include "plugins/opengl/GLLog.h"
#include "plugins/opengl/RenderPipeline.h"
#include "plugins/opengl/XoDShowMediaPlayer.h"

using zephTypes::DColor;

namespace {

// Takes a bit number, not a mask: the RF_ flags used below are bit positions, so Bit(3) is 8. `n`
// has to lie in 0..31, since a longer shift is undefined.
constexpr uint32_t Bit(int32_t n) { return 1u << n; }

// The cast is unchecked; it relies on the kTexture slot holding either null or an
// XoTextureProperty.
XoTextureProperty* TextureOf(const rtGL_RenderClass::Properties& props)
{
    return static_cast<XoTextureProperty*>(props.p[rtGL_RenderClass::kTexture]);
}

// A stage that takes part: one with a texture.
TexStage_t* StageAt(const XoTextureProperty* texture, int32_t i)
{
    // A null property gives no stage, so callers may pass the slot as it is. Stages without a
    // texture count as absent everywhere, which is why stage numbers and texture unit numbers can
    // differ.
    TexStage_t* stage = texture ? texture->GetTextureStageNo(i) : nullptr;
    return stage && stage->GetTexture() ? stage : nullptr;
}

// The combine mode sits in bits 24 to 27 of an operation word: 0x02000201 gives 2.
int32_t CombineMode(uint32_t word) { return static_cast<int32_t>((word >> 24) & 0xF); }

// glGetError hands out one recorded error per call, hence the loop. The bound of 32 ends it even
// where GL never reports GL_NO_ERROR, as can happen with no current context.
void DrainErrors()
{
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

} // namespace

// ---- what the queue asks ---------------------------------------------------

bool rtGL_RenderClass::MaterialBlends(const Properties& props) const
{
    // Goes by the useAlpha switch alone, so a material with useAlpha set counts as blending even
    // at alpha 1. ApplyMaterial is stricter and asks for blending only below 1.
    const auto* material = static_cast<const XoMaterialProperty*>(props.p[kMaterial]);
    return material && material->useAlpha;
}

// Counts only the stages with a texture, so gaps do not add up to passes: textures at stages 0 and
// 2 give 2.
int32_t rtGL_RenderClass::TextureStageCount(const Properties& props) const
{
    const XoTextureProperty* texture = TextureOf(props);
    if (!texture)
        return 0;
    int32_t n = 0;
    for (int32_t i = 0; i < texture->GetTextureStageCount(); ++i)
        if (StageAt(texture, i))
            ++n;
    return n;
}

// Relies on last_stage_ as BindStages left it, so it is meaningful only after ApplyState for the
// same properties. With three textured stages and two units, the first application ends at
// last_stage_ 1 and this finds stage 2; after the next one last_stage_ is 2 and it returns false.
bool rtGL_RenderClass::MoreStages(const Properties& props) const
{
    const XoTextureProperty* texture = TextureOf(props);
    if (!texture)
        return false;
    for (int32_t i = last_stage_ + 1; i < texture->GetTextureStageCount(); ++i)
        if (StageAt(texture, i))
            return true;
    return false;
}

// ---- one application ---------------------------------------------------------

void rtGL_RenderClass::ApplyState(const State& state, bool extra_pass)
{
    // A copy, because a further pass replaces the material, lighting and texture slots below,
    // while the State itself may be shared by many items.
    Properties props = state.props; // pointers only: no references taken
    auto* alpha = static_cast<XoAlphaProperty*>(props.p[kAlpha]);
    // The base colour starts white with the alpha property's alpha. It has to be set before
    // ApplyMaterial, which multiplies colour_[3] into the diffuse alpha.
    colour_[0] = colour_[1] = colour_[2] = 1.0f;
    colour_[3] = alpha ? alpha->GetAlpha() : 1.0f;
    needs_blending_ = false;

    if (extra_pass) {
        // A further pass: no material or lights; the first stage left decides
        // how the pass blends over the ones before, and draws modulated.
        props.p[kMaterial] = nullptr;
        props.p[kLighting] = nullptr;
        XoTextureProperty* texture = TextureOf(props);
        int32_t next = -1;
        // Must run before BindStages moves last_stage_ on: it looks for the same first stage that
        // BindStages will then put on unit 0.
        for (int32_t i = last_stage_ + 1; texture && i < texture->GetTextureStageCount() && next < 0; ++i)
            if (StageAt(texture, i))
                next = i;
        if (next >= 0) {
            const int32_t mode = CombineMode(texture->GetTextureStageNo(next)->colorOp);
            pass_alpha_ = new XoAlphaProperty;
            // The stage's combine with the earlier stages is done by framebuffer blending instead:
            // replace (0) overwrites, the adding modes (2, 3 and 6) add, and the others, modulate
            // among them, multiply.
            if (mode == 0)
                pass_alpha_->Set_Opaque();
            else if (mode == 2 || mode == 3 || mode == 6)
                pass_alpha_->Set_Additive();
            else
                pass_alpha_->Set_Multiply();
            alpha = pass_alpha_.get();
            // The operation is changed on a clone because other items may draw with the same
            // property. The member keeps the clone alive until BindStages has read it, as `props`
            // holds plain pointers.
            pass_texture_ = static_cast<XoTextureProperty*>(texture->Clone());
            TexStage_t* stage = pass_texture_->GetTextureStageNo(next);
            // Only the mode bits change, to 1 (modulate); sources, inversions and scale stay.
            // 0x02000201, an add, becomes 0x01000201. Later stages bound in the same pass keep
            // their own modes.
            stage->colorOp = (stage->colorOp & ~0x0F000000u) | 0x01000000u;
            props.p[kTexture] = pass_texture_.get();
        }
    }

    // Width 1 is sent even without a wire property, so that the width of an earlier item does not
    // carry over.
    float width = 1.0f;
    if (auto* wire = static_cast<XoWireFrameProperty*>(props.p[kWire])) {
        width = wire->GetWidth();
        const zephTypes::DColorA c = wire->GetColor();
        colour_[0] *= c.r;
        colour_[1] *= c.g;
        colour_[2] *= c.b;
        colour_[3] *= c.a;
        if (c.a < 1.0f)
            needs_blending_ = true;
    }
    glLineWidth(width);
    glPointSize(width);

    // The order matters: ApplyFlags sets double_sided_, which picks the faces ApplyMaterial
    // writes, and ApplyMaterial sets both needs_blending_, tested below, and secondary_, which the
    // combiners of BindStages read.
    ApplyFlags(props.flags, extra_pass);
    ApplyMaterial(props);
    // Without a material lighting is off, so the lights stay untouched and light_id_ still
    // describes what GL holds.
    if (props.p[kMaterial])
        ApplyLights(props);

    // A translucent wire colour or material asks for blending without an alpha property of its
    // own. One default property is made on first need and serves all such items.
    if (needs_blending_ && !alpha) {
        if (!default_alpha_)
            default_alpha_ = new XoAlphaProperty;
        alpha = default_alpha_.get();
    }
    if (alpha) {
        glEnable(GL_BLEND);
        // The property's factors are passed straight on as GL enum values; there is no mapping
        // table in between.
        glBlendFunc(static_cast<GLenum>(alpha->GetSrcFactor()), static_cast<GLenum>(alpha->GetDestFactor()));
        // With blending on, faint fragments must reach the framebuffer, so the cut-out test of
        // opaque items is switched off.
        glDisable(GL_ALPHA_TEST);
        colour_[3] = alpha->GetAlpha();
    } else {
        // Opaque items cut out their texels of low alpha.
        glEnable(GL_ALPHA_TEST);
        // Only fragments with an alpha above 0.6 pass; one at 0.6 or below writes neither colour
        // nor depth, so whatever lies behind the hole can still be drawn later.
        glAlphaFunc(GL_GREATER, 0.6f);
        glDisable(GL_BLEND);
    }
    // Has to come before BindStages, which loads a matrix only for stages that need one and
    // otherwise counts on the unit's matrix being the identity.
    ResetTextureMatrices();
    BindStages(props, extra_pass);
    glColor4fv(colour_);
}

void rtGL_RenderClass::ApplyFlags(uint32_t flags, bool extra_pass)
{
    double_sided_ = (flags & Bit(RF_DOUBLE_SIDED)) != 0;
    if (double_sided_) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    }
    // Depth testing stays enabled even for items that ignore depth, because GL also stops writing
    // depth when the test is disabled. Such items use GL_ALWAYS instead, so testing and writing
    // can be switched independently.
    glEnable(GL_DEPTH_TEST);
    if (extra_pass) {
        // A further pass may touch only the pixels the first pass left visible, which are those
        // whose stored depth equals its own. This needs the same vertices, matrix, polygon mode
        // and offset as before, so those flags are still applied below.
        glDepthFunc(GL_EQUAL);
        glDepthMask(GL_FALSE);
    } else {
        // GL_LEQUAL lets a later item of exactly the same depth draw over an earlier one.
        glDepthFunc((flags & Bit(RF_NO_DEPTH_TEST)) ? GL_ALWAYS : GL_LEQUAL);
        glDepthMask((flags & Bit(RF_NO_DEPTH_WRITE)) ? GL_FALSE : GL_TRUE);
    }
    glShadeModel((flags & Bit(RF_FLAT)) ? GL_FLAT : GL_SMOOTH);
    glPolygonMode(GL_FRONT_AND_BACK, (flags & Bit(RF_WIREFRAME)) ? GL_LINE : GL_FILL);
    if (flags & Bit(RF_POLYGON_OFFSET)) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        // Negative values pull filled polygons towards the viewer, so that decals win over the
        // surface they lie on. The offset is enabled for fill mode only; polygons drawn as lines
        // are not shifted.
        glPolygonOffset(-1.0f, -1.0f);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
}

void rtGL_RenderClass::ApplyMaterial(const Properties& props)
{
    // With culling on, back faces never show, so setting the front material is enough.
    const GLenum face = double_sided_ ? GL_FRONT_AND_BACK : GL_FRONT;
    static constexpr float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Everything goes to black first, so that a component whose use switch is off adds nothing
    // instead of keeping the value of the last material.
    glMaterialfv(face, GL_AMBIENT, kBlack);
    glMaterialfv(face, GL_EMISSION, kBlack);
    glMaterialfv(face, GL_DIFFUSE, kBlack);
    glMaterialfv(face, GL_SPECULAR, kBlack);
    glMaterialf(face, GL_SHININESS, 0.0f);
    const auto* material = static_cast<const XoMaterialProperty*>(props.p[kMaterial]);
    if (!material) {
        glDisable(GL_LIGHTING);
        // Combiner source 4 reads secondary_ whether or not there is a material, so it must not
        // keep the specular colour of an earlier item.
        std::memcpy(secondary_, kBlack, sizeof secondary_);
        return;
    }
    glEnable(GL_LIGHTING);
    const float m = material->useAlpha ? material->alpha : 1.0f;
    auto set = [face](GLenum what, const DColor& c, float a) {
        const float v[4] = {c.r, c.g, c.b, a};
        glMaterialfv(face, what, v);
    };
    if (material->useAmbient)
        set(GL_AMBIENT, material->ambient, 1.0f);
    if (material->useEmissive)
        set(GL_EMISSION, material->emissive, m);
    // With lighting on, GL takes a vertex's alpha from the diffuse material and not from glColor,
    // so the item's alpha has to be multiplied in here. A material alpha of 0.5 under an alpha
    // property of 0.8 gives 0.4.
    if (material->useDiffuse)
        set(GL_DIFFUSE, material->diffuse, m * colour_[3]);
    if (material->useSpecular) {
        set(GL_SPECULAR, material->specular, 1.0f);
        // GL accepts a shininess of 0 to 128 only; a value outside raises an error and leaves the
        // old one in place.
        glMaterialf(face, GL_SHININESS, std::clamp(material->power, 0.0f, 128.0f));
    }
    secondary_[0] = material->specular.r;
    secondary_[1] = material->specular.g;
    secondary_[2] = material->specular.b;
    secondary_[3] = 1.0f;
    if (m < 1.0f)
        needs_blending_ = true;
}

// Loads the lights of a lighting property, unless the same id was loaded last. GL transforms a
// light's position by the modelview matrix current at the call, and world positions are given
// here, so the world-to-camera transform must be loaded at that point.
void rtGL_RenderClass::ApplyLights(const Properties& props)
{
    auto* lighting = static_cast<XoLightingProperty*>(props.p[kLighting]);
    // -1 stands for an item without lighting, and light_id_ is -2 when nothing is known to be
    // loaded, so even a first item without lighting gets its lights switched off. Only ids are
    // compared: positions are sent again once ResetLights has run.
    const int32_t id = lighting ? lighting->RequestID() : -1;
    if (id == light_id_)
        return;
    light_id_ = id;
    const int32_t max_lights = std::max(0, caps_.maxLights);
    if (static_cast<int32_t>(light_enabled_.size()) < max_lights)
        light_enabled_.resize(static_cast<size_t>(max_lights), false);
    float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    int32_t used = 0;
    for (int32_t i = 0; lighting && i < lighting->GetLightCount(); ++i) {
        XoLight* light = lighting->GetLightNo(i);
        if (!light || (light->GetFlags() & Bit(26)))
            continue;
        const DColor& colour = light->GetColor();
        // Ambient lights take no GL light. They are summed into the light model's ambient colour:
        // reds of 0.2 and 0.3 give 0.5.
        if (light->GetType() == LIGHT_AMBIENT) {
            ambient[0] += colour.r;
            ambient[1] += colour.g;
            ambient[2] += colour.b;
            continue;
        }
        // Lights past the driver's count are left out.
        if (used >= max_lights)
            continue;
        const GLenum gl = GL_LIGHT0 + static_cast<GLenum>(used);
        if (!light_enabled_[static_cast<size_t>(used)]) {
            glEnable(gl);
            light_enabled_[static_cast<size_t>(used)] = true;
        }
        static constexpr float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        glLightfv(gl, GL_AMBIENT, kBlack);
        const float diffuse[4] = {colour.r, colour.g, colour.b, 1.0f};
        glLightfv(gl, GL_DIFFUSE, diffuse);
        const DColor& s = light->GetSpecularColor();
        const float specular[4] = {s.r, s.g, s.b, 1.0f};
        glLightfv(gl, GL_SPECULAR, specular);
        if (light->GetType() == LIGHT_DIRECTIONAL) {
            // Lit from where the light comes from.
            const zephTypes::Vector3& d = light->GetWorldDirection();
            // GL wants the vector towards the light, hence the signs, and w = 0 marks it as a
            // direction. A light shining straight down, (0, -1, 0), becomes (0, 1, 0, 0).
            const float position[4] = {-d.x, -d.y, -d.z, 0.0f};
            glLightfv(gl, GL_POSITION, position);
        } else {
            const zephTypes::Vector3& p = light->GetWorldPosition();
            const float position[4] = {p.x, p.y, p.z, 1.0f};
            glLightfv(gl, GL_POSITION, position);
        }
        // The constant 1 with no falloff is sent for the other types too, since the GL light may
        // still hold the attenuation of the light that used it before.
        float a0 = 1.0f, a1 = 0.0f, a2 = 0.0f;
        if (light->GetType() == LIGHT_POINT || light->GetType() == LIGHT_SPOT)
            light->GetAttenuation(a0, a1, a2);
        glLightf(gl, GL_CONSTANT_ATTENUATION, a0);
        glLightf(gl, GL_LINEAR_ATTENUATION, a1);
        glLightf(gl, GL_QUADRATIC_ATTENUATION, a2);
        ++used;
    }
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    // Switches off what a lighting with more lights left on: going from five lights to two
    // disables numbers 2, 3 and 4. light_enabled_ mirrors GL, so lights already off cost no call.
    for (int32_t i = used; i < static_cast<int32_t>(light_enabled_.size()); ++i) {
        if (light_enabled_[static_cast<size_t>(i)]) {
            glDisable(GL_LIGHT0 + static_cast<GLenum>(i));
            light_enabled_[static_cast<size_t>(i)] = false;
        }
    }
    lights_used_ = used;
}

// ---- texture stages ------------------------------------------------------------

namespace {

// Maps a three-bit source number to GL. On the first unit "previous" is the primary colour, as GL
// defines it. Numbers 6 and 7 fall back to the constant.
GLenum Source(uint32_t source, bool combine4)
{
    switch (source) {
    case 0:
        return GL_PREVIOUS_EXT;
    case 1:
        return GL_PRIMARY_COLOR_EXT;
    case 2:
        return GL_TEXTURE;
    case 5:
        // Zero exists only as a source of the four-argument combiner.
        return combine4 ? GL_ZERO : GL_CONSTANT_EXT;
    default: // 3 constant, 4 the material's secondary colour given as the constant
        return GL_CONSTANT_EXT;
    }
}

// Mode 1 is the modulate of the default case, as are the numbers not listed. Mode 6 has no single
// GL equivalent and is dealt with in SetCombiner before this is asked.
GLenum Mode(int32_t mode)
{
    switch (mode) {
    case 0:
        return GL_REPLACE;
    case 2:
        return GL_ADD;
    case 3:
        return GL_ADD_SIGNED_EXT;
    case 4:
        return GL_SUBTRACT_ARB;
    case 5:
        return GL_DOT3_RGB_EXT;
    case 7:
        return GL_INTERPOLATE_EXT;
    default:
        return GL_MODULATE;
    }
}

} // namespace

// The unit must already be the active one; `unit` only marks its matrix for ResetTextureMatrices.
// Without a player or a known picture size the matrix stays as it is.
void rtGL_RenderClass::VideoMatrix(XoAVTexture* video, int32_t unit, bool after_stage_matrix)
{
    auto* player = zeph_cast<XoDShowMediaPlayer>(video->GetAVPlayer());
    int32_t w = 0, h = 0;
    if (!player || !player->GetVideoSize(w, h) || w <= 0 || h <= 0)
        return;
    // The texture's sides are taken as the next powers of two. A 640 x 480 video lies in 1024 x
    // 512, so fw is 0.625 and fh 0.9375.
    int32_t W = 1, H = 1;
    while (W < w)
        W <<= 1;
    while (H < h)
        H <<= 1;
    const float fw = static_cast<float>(w) / static_cast<float>(W);
    const float fh = static_cast<float>(h) / static_cast<float>(H);
    glMatrixMode(GL_TEXTURE);
    if (!after_stage_matrix)
        glLoadIdentity();
    // GL multiplies on the right, so coordinates are scaled first and then shifted: t becomes fh -
    // fh * t. With fh = 0.9375, t = 0 reads the row at 0.9375 and t = 1 the row at 0.
    glTranslatef(0.0f, fh, 0.0f);
    glScalef(fw, -fh, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    matrix_changed_[static_cast<size_t>(unit)] = true;
}

// Sets the colour or the alpha half of the active unit's combiner from an operation word. Three
// arguments start at bits 0, 8 and 16, each a three-bit source and an inversion bit; the mode is
// in bits 24 to 27 and the scale in 28 and 29. 0x01000201 reads: modulate, primary colour,
// texture, scale 1.
void rtGL_RenderClass::SetCombiner(uint32_t word, bool alpha, bool texture_has_alpha, const float* factor)
{
    const GLenum combine = alpha ? GL_COMBINE_ALPHA_EXT : GL_COMBINE_RGB_EXT;
    const GLenum sources[4] = {GL_SOURCE0_RGB_EXT, GL_SOURCE1_RGB_EXT, GL_SOURCE2_RGB_EXT, GL_SOURCE3_RGB_NV};
    const GLenum sources_a[4] = {GL_SOURCE0_ALPHA_EXT, GL_SOURCE1_ALPHA_EXT, GL_SOURCE2_ALPHA_EXT,
                                 GL_SOURCE3_ALPHA_NV};
    const GLenum operands[4] = {GL_OPERAND0_RGB_EXT, GL_OPERAND1_RGB_EXT, GL_OPERAND2_RGB_EXT, GL_OPERAND3_RGB_NV};
    const GLenum operands_a[4] = {GL_OPERAND0_ALPHA_EXT, GL_OPERAND1_ALPHA_EXT, GL_OPERAND2_ALPHA_EXT,
                                  GL_OPERAND3_ALPHA_NV};
    const GLenum normal = alpha ? GL_SRC_ALPHA : GL_SRC_COLOR;
    const GLenum inverted = alpha ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE_MINUS_SRC_COLOR;
    const bool combine4 = caps_.Has(rtgl::GLCaps::kCombine4);
    bool secondary = false;
    // Sets one argument and notes whether source 4 was used: GL has one constant per unit, so that
    // source decides which colour is loaded into it at the end.
    auto arg = [&](int i, uint32_t source, bool invert) {
        glTexEnvi(GL_TEXTURE_ENV, alpha ? sources_a[i] : sources[i], static_cast<GLint>(Source(source, combine4)));
        glTexEnvi(GL_TEXTURE_ENV, alpha ? operands_a[i] : operands[i], static_cast<GLint>(invert ? inverted : normal));
        secondary = secondary || source == 4;
    };

    // A texture without alpha has nothing to combine, so the alpha of the previous stage passes
    // through and the word's mode and sources are ignored.
    if (alpha && !texture_has_alpha) {
        glTexEnvi(GL_TEXTURE_ENV, combine, GL_REPLACE);
        arg(0, 0, false);
    } else if (CombineMode(word) == 6) {
        // Multiply-add: constant x texture + (1 - previous).
        if (combine4) {
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE4_NV);
            // In the four-argument mode GL_ADD computes a0 * a1 + a2 * a3. The last argument is
            // zero inverted, that is 1, which leaves constant * texture + (1 - previous).
            glTexEnvi(GL_TEXTURE_ENV, combine, GL_ADD);
            arg(0, 3, false);
            arg(1, 2, false);
            arg(2, 0, true);
            arg(3, 5, true);
        } else if (caps_.Has(rtgl::GLCaps::kCombine3)) {
            // This mode computes a0 * a2 + a1, so the texture goes into argument 2 and the
            // inverted previous colour into argument 1.
            glTexEnvi(GL_TEXTURE_ENV, combine, GL_MODULATE_ADD_ATI);
            arg(0, 3, false);
            arg(1, 0, true);
            arg(2, 2, false);
        } else {
            // Without either extension the sum does not fit one unit; only constant * texture is
            // kept.
            glTexEnvi(GL_TEXTURE_ENV, combine, GL_MODULATE);
            arg(0, 3, false);
            arg(1, 2, false);
        }
    } else {
        glTexEnvi(GL_TEXTURE_ENV, combine, static_cast<GLint>(Mode(CombineMode(word))));
        arg(0, word & 7u, (word & 0x8u) != 0);
        arg(1, (word >> 8) & 7u, (word & 0x800u) != 0);
        arg(2, (word >> 16) & 7u, (word & 0x80000u) != 0);
    }
    // GL allows scales of 1, 2 and 4 only. The two bits 0, 1, 2 and 3 give 1, 2, 4 and 4.
    const float scale = static_cast<float>(1u << std::min<uint32_t>((word >> 28) & 3u, 2u));
    glTexEnvf(GL_TEXTURE_ENV, alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE_EXT, scale);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, secondary ? secondary_ : factor);
}

// Puts the textured stages on consecutive units until stages or units run out. last_stage_ records
// the last stage bound, from which MoreStages and the next extra pass go on; units_used_ counts
// the units filled.
void rtGL_RenderClass::BindStages(const Properties& props, bool extra_pass)
{
    const bool multitexture = caps_.Has(rtgl::GLCaps::kMultitexture);
    const int32_t units = multitexture ? std::max(1, caps_.textureUnits) : 1;
    if (static_cast<int32_t>(matrix_changed_.size()) < units)
        matrix_changed_.resize(static_cast<size_t>(units), false);
    // Without multitexturing there is a single unit, and the ARB call must not be made.
    auto select = [multitexture](int32_t u) {
        if (multitexture)
            glActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(u));
    };
    auto disable_all = [this](int32_t) {
        for (uint32_t target : {caps_.targetCube, caps_.target3D, caps_.targetRect, caps_.target2D, caps_.target1D})
            glDisable(target);
    };

    const XoTextureProperty* texture = TextureOf(props);
    int32_t unit = 0;
    if (texture) {
        const float factor[4] = {texture->factor.r, texture->factor.g, texture->factor.b, texture->factor.a};
        const int32_t first = extra_pass ? last_stage_ + 1 : 0;
        for (int32_t i = first; i < texture->GetTextureStageCount() && unit < units; ++i) {
            TexStage_t* stage = StageAt(texture, i);
            if (!stage)
                continue;
            select(unit);
            XoTexture* t = stage->GetTexture();
            // A cube texture on a device without cube maps is looked up as a plain 2D texture and
            // takes the ordinary coordinate path below.
            const bool cube = zeph_cast<XoCubeTexture>(t) && caps_.Has(rtgl::GLCaps::kCubeMaps);
            GLDEVTEXTURE* entry = textures_->FindOrMake(t, cube ? caps_.targetCube : GL_TEXTURE_2D);
            // A texture that cannot be made still draws: the checker.
            if (!entry)
                entry = textures_->Placeholder();
            textures_->Bind(entry);

            // Coordinates: a set, or sphere-map generation.
            int32_t mode = static_cast<int32_t>(stage->stage & TS_COORDS_MASK);
            if (mode == 17 || mode == 18) {
                glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
                glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
                glEnable(GL_TEXTURE_GEN_S);
                glEnable(GL_TEXTURE_GEN_T);
                glDisable(GL_TEXTURE_GEN_R);
            } else {
                glDisable(GL_TEXTURE_GEN_S);
                glDisable(GL_TEXTURE_GEN_T);
                glDisable(GL_TEXTURE_GEN_R);
                // Only sets 0 to 7 exist; other numbers use set 0. For sphere mapping 17 or 18 is
                // stored as it is, which tells generated coordinates from a real set. unit_sets_
                // is not grown here, so it must already cover each unit.
                if (mode > 7)
                    mode = 0;
            }
            unit_sets_[static_cast<size_t>(unit)] = mode;

            // The target is checked as well because the entry may be the placeholder, and
            // reflection coordinates suit only a cube map.
            if (entry && entry->target == caps_.targetCube && cube) {
                // Reflections fixed in the world: the texture turns with the camera.
                glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_EXT);
                glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_EXT);
                glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_EXT);
                glEnable(GL_TEXTURE_GEN_S);
                glEnable(GL_TEXTURE_GEN_T);
                glEnable(GL_TEXTURE_GEN_R);
                // GL generates reflection vectors in eye space; the camera's rotation as texture
                // matrix turns them back into world directions.
                const float* r = camera_rotation_;
                const float m[16] = {r[0], r[1], r[2], 0, r[3], r[4], r[5], 0, r[6], r[7], r[8], 0, 0, 0, 0, 1};
                glMatrixMode(GL_TEXTURE);
                glLoadMatrixf(m);
                glMatrixMode(GL_MODELVIEW);
                matrix_changed_[static_cast<size_t>(unit)] = true;
            } else if (stage->stage & TS_MATRIX) {
                const zephTypes::Matrix33& mm = stage->matrix;
                const zephTypes::Vector3& t3 = stage->translation;
                // The rows of the stage's matrix become columns and the translation the last one,
                // so s' = s * m[0].x + t * m[1].x + r * m[2].x + translation.x.
                const float m[16] = {mm.m[0].x, mm.m[0].y, mm.m[0].z, 0, mm.m[1].x, mm.m[1].y, mm.m[1].z, 0,
                                     mm.m[2].x, mm.m[2].y, mm.m[2].z, 0, t3.x,      t3.y,      t3.z,      1};
                glMatrixMode(GL_TEXTURE);
                glLoadMatrixf(m);
                glMatrixMode(GL_MODELVIEW);
                matrix_changed_[static_cast<size_t>(unit)] = true;
            }
            if (auto* video = zeph_cast<XoAVTexture>(t); video && !cube)
                VideoMatrix(video, unit, (stage->stage & TS_MATRIX) != 0);

            // The mode is set anew for each stage, as SetCombiner may have left the unit in the
            // four-argument mode. Without combiners the operation words are ignored and each
            // texture multiplies the incoming colour.
            if (caps_.Has(rtgl::GLCaps::kEnvCombine)) {
                glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_EXT);
                SetCombiner(stage->colorOp, false, true, factor);
                SetCombiner(stage->alphaOp, true, t && t->HasAlpha(), factor);
            } else {
                glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            }
            last_stage_ = i;
            ++unit;
        }
    } else {
        last_stage_ = -1;
    }
    units_used_ = unit;
    // Units left over draw no texture.
    for (int32_t u = unit; u < units; ++u) {
        select(u);
        disable_all(u);
    }
    // Code that does not choose a unit itself works on unit 0, so it is made active again.
    select(0);
}

// Only the units marked in matrix_changed_ are touched, and matrix mode and active unit are put
// back only if one was; both are therefore expected to be modelview and unit 0 on entry.
void rtGL_RenderClass::ResetTextureMatrices()
{
    const int32_t units = std::min<int32_t>(16, static_cast<int32_t>(matrix_changed_.size()));
    bool any = false;
    for (int32_t u = 0; u < units; ++u) {
        if (!matrix_changed_[static_cast<size_t>(u)])
            continue;
        if (caps_.Has(rtgl::GLCaps::kMultitexture))
            glActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(u));
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        matrix_changed_[static_cast<size_t>(u)] = false;
        any = true;
    }
    if (any) {
        glMatrixMode(GL_MODELVIEW);
        if (caps_.Has(rtgl::GLCaps::kMultitexture))
            glActiveTextureARB(GL_TEXTURE0_ARB);
    }
}

void rtGL_RenderClass::ResetLights()
{
    for (size_t i = 0; i < light_enabled_.size(); ++i) {
        if (light_enabled_[i]) {
            glDisable(GL_LIGHT0 + static_cast<GLenum>(i));
            light_enabled_[i] = false;
        }
    }
    lights_used_ = 0;
    // -2 matches neither a property's id nor the -1 for no lighting, so the next ApplyLights loads
    // everything again.
    light_id_ = -2;
}

// ---- vertex programs -------------------------------------------------------------

void rtGL_RenderClass::DropProgram(int32_t id)
{
    if (id < 0 || id >= static_cast<int32_t>(programs_.size()) || !programs_[static_cast<size_t>(id)])
        return;
    // Taking the record out empties its slot but leaves the list's length alone, because the other
    // records are found by their index, the program id.
    std::unique_ptr<ProgramRecord> record = std::move(programs_[static_cast<size_t>(id)]);
    if (record->name && glIsProgramARB(record->name)) {
        GLuint name = record->name;
        glDeleteProgramsARB(1, &name);
    }
}

void rtGL_RenderClass::DropAllPrograms()
{
    for (size_t id = 0; id < programs_.size(); ++id)
        DropProgram(static_cast<int32_t>(id));
    programs_.clear();
}

// Leaves record.name at 0 on failure. The record still exists with its source, so BindProgram does
// not compile the same faulty text again for every item.
void rtGL_RenderClass::CompileProgram(ProgramRecord& record, const char* text)
{
    if (record.name && glIsProgramARB(record.name)) {
        GLuint name = record.name;
        glDeleteProgramsARB(1, &name);
    }
    record.name = 0;
    if (!text || !*text) {
        log_.Debug("GLvp[%s]: invalid program data.", record.label.c_str());
        return;
    }
    glEnable(GL_VERTEX_PROGRAM_ARB);
    GLuint name = 0;
    glGenProgramsARB(1, &name);
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, name);
    record.text = text;
    glProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(record.text.size()),
                       record.text.data());
    // -1 means the text was accepted; otherwise this is the offset of the error in the text. It
    // must be read before another program is loaded.
    GLint position = -1;
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
    if (position == -1) {
        log_.Debug("GLvp[%s]: the program is fine.", record.label.c_str());
        // Compiling needed the mode only for a moment; BindProgram enables it again when the
        // program is really used.
        glDisable(GL_VERTEX_PROGRAM_ARB);
        record.name = name;
        return;
    }
    log_.Debug("GLvp[%s]: program has errors.", record.label.c_str());
    const auto* error = reinterpret_cast<const char*>(glGetString(GL_PROGRAM_ERROR_STRING_ARB));
    zeph_Printf("%s", error ? error : "");
    // The line that holds the error position, and a caret under it.
    const size_t at = std::min(static_cast<size_t>(std::max(position, 0)), record.text.size());
    const size_t begin = record.text.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t line_start = begin == std::string::npos || at == 0 ? 0 : begin + 1;
    size_t line_end = record.text.find('\n', at);
    if (line_end == std::string::npos)
        line_end = record.text.size();
    const std::string line = record.text.substr(line_start, line_end - line_start);
    zeph_Printf("%s", line.c_str());
    zeph_Printf("%s^", std::string(at - line_start, ' ').c_str());
    glDeleteProgramsARB(1, &name);
    glDisable(GL_VERTEX_PROGRAM_ARB);
    // The rejected text also raised an ordinary GL error, which would otherwise be blamed on a
    // later call.
    DrainErrors();
}

// Returns true only if the item's program is enabled and bound with its parameters. The early
// returns do not touch GL_VERTEX_PROGRAM_ARB, so false does not mean that an earlier program has
// been switched off.
bool rtGL_RenderClass::BindProgram(const Properties& props)
{
    const auto* shader = static_cast<const XoShaderProperty*>(props.p[kShader]);
    XoShaderProgram* program = shader ? shader->GetShaderProgram() : nullptr;
    if (!program || !caps_.Has(rtgl::GLCaps::kVertexPrograms))
        return false;
    const int32_t id = program->RequestID();
    if (id < 0)
        return false;
    // Programs are indexed directly by id, so unused ids leave empty slots. The records are held
    // by pointer and do not move when the list grows.
    if (id >= static_cast<int32_t>(programs_.size()))
        programs_.resize(static_cast<size_t>(id) + 1);
    ProgramRecord* record = programs_[static_cast<size_t>(id)].get();
    // Ids go back to their broker when a program is deleted and come to the
    // next one made, which may even sit at the same address with the same
    // stamp: a record serves only a program with the text it was compiled
    // from.
    if (record) {
        const char* text = program->GetData();
        if (record->source == (text ? text : "")) {
            record->program = program;
            record->stamp = program->LastChange();
        } else {
            DropProgram(id);
            // DropProgram has deleted the record, so the pointer is cleared and a new one is made
            // below.
            record = nullptr;
        }
    }
    if (!record) {
        programs_[static_cast<size_t>(id)] = std::make_unique<ProgramRecord>();
        record = programs_[static_cast<size_t>(id)].get();
        record->program = program;
        record->stamp = program->LastChange();
        record->label = "shader" + std::to_string(id);
        record->source = program->GetData() ? program->GetData() : "";
        CompileProgram(*record, program->GetData());
    }
    // Covers a failure just now as well as one remembered from an earlier item.
    if (!record->name)
        return false;
    for (int32_t i = 0; i < shader->GetParameterCount(); ++i)
        record->params.push_back(shader->GetParameterNo(i));
    bool bound = false;
    if (glIsProgramARB(record->name)) {
        glEnable(GL_VERTEX_PROGRAM_ARB);
        glBindProgramARB(GL_VERTEX_PROGRAM_ARB, record->name);
        for (size_t i = 0; i < record->params.size(); ++i) {
            DrainErrors();
            // Parameter i goes to the program's local parameter i. Four floats are read from x on,
            // so param_t must hold its components next to each other.
            glProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, static_cast<GLuint>(i), &record->params[i].x);
        }
        bound = true;
    }
    // Parameters are collected afresh at each bind, since they belong to the shader property and
    // not to the program; clearing keeps the storage for the next time.
    record->params.clear();
    return bound;
}
