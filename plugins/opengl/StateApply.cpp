// Render-state application of the frame pipeline: turns an item's effective
// render properties into fixed-function OpenGL state (culling, depth,
// shading, polygon mode and offset, material and lights, blending or alpha
// test, texture units, current colour). The pipeline calls it when the next
// item's state key differs from the one applied last.
#include <GL/glew.h>

#include <algorithm>
#include <cstring>

#include "core/render/XoRenderProperty.h"
#include "plugins/opengl/GLCaps.h"
#include "plugins/opengl/GLLog.h"
#include "plugins/opengl/RenderPipeline.h"

namespace {

constexpr uint32_t Bit(int32_t n) { return 1u << n; }

} // namespace

bool rtGL_RenderClass::MaterialBlends(const Properties&) const { return false; }

int32_t rtGL_RenderClass::TextureStageCount(const Properties&) const { return 0; }

bool rtGL_RenderClass::MoreStages(const Properties&) const { return false; }

bool rtGL_RenderClass::BindProgram(const Properties&) { return false; }

void rtGL_RenderClass::ApplyState(const Instance& item, bool extra_pass)
{
    const Properties& props = item.props;
    auto* alpha = static_cast<XoAlphaProperty*>(props.p[kAlpha]);
    colour_[0] = colour_[1] = colour_[2] = 1.0f;
    colour_[3] = alpha ? alpha->GetAlpha() : 1.0f;
    needs_blending_ = false;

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

    ApplyFlags(props.flags, extra_pass);
    ApplyMaterial(props);

    if (needs_blending_ && !alpha) {
        if (!default_alpha_)
            default_alpha_ = new XoAlphaProperty;
        alpha = default_alpha_.get();
    }
    if (alpha) {
        glEnable(GL_BLEND);
        glBlendFunc(static_cast<GLenum>(alpha->GetSrcFactor()), static_cast<GLenum>(alpha->GetDestFactor()));
        glDisable(GL_ALPHA_TEST);
        colour_[3] = alpha->GetAlpha();
    } else {
        // Opaque items cut out their texels of low alpha.
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0.6f);
        glDisable(GL_BLEND);
    }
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
    if (extra_pass) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_EQUAL);
        glDepthMask(GL_FALSE);
    } else {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc((flags & Bit(RF_NO_DEPTH_TEST)) ? GL_ALWAYS : GL_LEQUAL);
        glDepthMask((flags & Bit(RF_NO_DEPTH_WRITE)) ? GL_FALSE : GL_TRUE);
    }
    glShadeModel((flags & Bit(RF_FLAT)) ? GL_FLAT : GL_SMOOTH);
    glPolygonMode(GL_FRONT_AND_BACK, (flags & Bit(RF_WIREFRAME)) ? GL_LINE : GL_FILL);
    if (flags & Bit(RF_POLYGON_OFFSET)) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(-1.0f, -1.0f);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
}

void rtGL_RenderClass::ApplyMaterial(const Properties&)
{
    const GLenum face = double_sided_ ? GL_FRONT_AND_BACK : GL_FRONT;
    static constexpr float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glMaterialfv(face, GL_AMBIENT, kBlack);
    glMaterialfv(face, GL_EMISSION, kBlack);
    glMaterialfv(face, GL_DIFFUSE, kBlack);
    glMaterialfv(face, GL_SPECULAR, kBlack);
    glMaterialf(face, GL_SHININESS, 0.0f);
    glDisable(GL_LIGHTING);
    std::memcpy(secondary_, kBlack, sizeof secondary_);
}

void rtGL_RenderClass::ApplyLights(const Properties&) {}

void rtGL_RenderClass::BindStages(const Properties&, bool)
{
    // Without a texture property every target of every unit is off.
    const int32_t units = std::max(1, caps_.textureUnits);
    for (int32_t u = 0; u < units; ++u) {
        if (caps_.Has(rtgl::GLCaps::kMultitexture))
            glActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(u));
        for (uint32_t target : {caps_.targetCube, caps_.target3D, caps_.targetRect, caps_.target2D, caps_.target1D})
            glDisable(target);
    }
    if (caps_.Has(rtgl::GLCaps::kMultitexture))
        glActiveTextureARB(GL_TEXTURE0_ARB);
    units_used_ = 0;
    last_stage_ = -1;
}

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
    light_id_ = -2;
}
