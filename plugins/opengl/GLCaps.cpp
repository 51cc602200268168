/*
 * Finds out what the current GL context and its window system offer, and turns that into flags,
 * limits and texture targets. Probe joins the GL and GLX extension strings, tests each table row
 * against them and loads the entry points. ReadConstants and SetTargets work from the resulting
 * flags, so they belong after it. In compatibility mode each extension test fails, which leaves
 * one texture unit, GL_CLAMP, and the 2D target standing in for cube, 3D and rectangle textures.
 */
#include "plugins/opengl/GLCaps.h"

#include <GL/glew.h>

#include <cstring>

#include "plugins/opengl/GLLog.h"
#include "plugins/opengl/platform/GlxSurface.h"

namespace rtgl {

namespace {

// The extension names of the flags, in the order of the flags. The window
// system's names are GLX's: swap control has two, and pbuffers come with
// GLX 1.3 itself. Occlusion needs both of its names.
struct FlagEntry {
    const char* name;
    // Null when the flag has a single name; `both` is then not looked at.
    const char* second;
    bool both;
};

// Indexed by the Flag value, so a row added here needs its enumerator at the same position in
// GLCaps.h. The size is fixed by kFlagCount: a forgotten last row would still compile, with a null
// name that TestExtension hands to strncmp.
constexpr FlagEntry kFlagTable[GLCaps::kFlagCount] = {
    {"GL_ARB_texture_compression", nullptr, false},
    {"GL_EXT_texture_compression_s3tc", nullptr, false},
    {"GLX_EXT_swap_control", "GLX_MESA_swap_control", false},
    {"GL_ARB_multitexture", nullptr, false},
    {"GL_EXT_texture_env_combine", nullptr, false},
    {"GL_NV_texture_env_combine4", nullptr, false},
    {"GL_ATI_texture_env_combine3", nullptr, false},
    {"GL_EXT_texture_env_dot3", nullptr, false},
    {"GL_ARB_texture_env_add", nullptr, false},
    {"GL_EXT_texture_filter_anisotropic", nullptr, false},
    {"GL_ARB_multisample", nullptr, false},
    {"GL_NV_register_combiners", nullptr, false},
    {"GL_ARB_vertex_program", nullptr, false},
    {"GL_NV_occlusion_query", "GL_HP_occlusion_test", true},
    {"GL_EXT_texture_edge_clamp", nullptr, false},
    {"GL_EXT_texture_cube_map", nullptr, false},
    {"GL_EXT_separate_specular_color", nullptr, false},
    {"GL_ARB_vertex_buffer_object", nullptr, false},
    {"GL_SGIS_generate_mipmap", nullptr, false},
    {"GL_EXT_texture_lod_bias", nullptr, false},
    {"GL_ARB_depth_texture", nullptr, false},
    {"GL_NV_texture_rectangle", nullptr, false},
    {"GL_EXT_texture_rectangle", nullptr, false},
    {"GL_EXT_texture3D", nullptr, false},
    {"GL_EXT_secondary_color", nullptr, false},
    {"GLX_SGIX_pbuffer", nullptr, false},
    {"GL_ARB_texture_non_power_of_two", nullptr, false},
};

// The entry points the device calls, checked after loading.
struct EntryPoint {
    const char* name;
    // A function rather than a stored pointer, because GLEW's entry points are variables that
    // glewInit fills at run time. Values copied into the table at start-up would stay null.
    void* (*get)();
};

#define RTGL_ENTRY(fn) {#fn, [] { return reinterpret_cast<void*>(fn); }}
const EntryPoint kEntryPoints[] = {
    RTGL_ENTRY(glActiveTextureARB),    RTGL_ENTRY(glMultiTexCoord2fARB),   RTGL_ENTRY(glMultiTexCoord2fvARB),
    RTGL_ENTRY(glClientActiveTextureARB),
    RTGL_ENTRY(glBindBufferARB),       RTGL_ENTRY(glDeleteBuffersARB),     RTGL_ENTRY(glGenBuffersARB),
    RTGL_ENTRY(glIsBufferARB),         RTGL_ENTRY(glBufferSubDataARB),     RTGL_ENTRY(glGetBufferSubDataARB),
    RTGL_ENTRY(glMapBufferARB),        RTGL_ENTRY(glUnmapBufferARB),       RTGL_ENTRY(glGetBufferParameterivARB),
    RTGL_ENTRY(glGetBufferPointervARB), RTGL_ENTRY(glBufferDataARB),
    RTGL_ENTRY(glProgramStringARB),    RTGL_ENTRY(glBindProgramARB),       RTGL_ENTRY(glDeleteProgramsARB),
    RTGL_ENTRY(glGenProgramsARB),      RTGL_ENTRY(glProgramLocalParameter4fvARB),
    RTGL_ENTRY(glIsProgramARB),
    RTGL_ENTRY(glSecondaryColor3fEXT), RTGL_ENTRY(glSecondaryColor3fvEXT), RTGL_ENTRY(glSecondaryColorPointerEXT),
};
#undef RTGL_ENTRY

} // namespace

// Compares whole words by length and then by content, as a plain substring search would find
// "GL_EXT_texture" inside "GL_EXT_texture3D". Here the lengths 14 and 16 differ, so the word is
// passed over. Trailing blanks yield a word of length 0, which cannot match because an empty name
// is refused first.
bool GLCaps::ExtensionListed(const char* list, const char* name)
{
    if (!list || !name || !*name)
        return false;
    const size_t n = std::strlen(name);
    for (const char* p = list; *p;) {
        while (*p == ' ')
            ++p;
        const char* end = p;
        while (*end && *end != ' ')
            ++end;
        if (static_cast<size_t>(end - p) == n && std::strncmp(p, name, n) == 0)
            return true;
        p = end;
    }
    return false;
}

// Gives only the first name of a row, so kOcclusion yields "GL_NV_occlusion_query". A value
// outside the table gives an empty string.
const char* GLCaps::FlagName(Flag flag) { return flag >= 0 && flag < kFlagCount ? kFlagTable[flag].name : ""; }

void GLCaps::Clear()
{
    // The compatibility switch is a setting, not a probed result, so it has to survive the reset
    // to default values.
    const bool compat = compatibility;
    *this = GLCaps{};
    compatibility = compat;
}

bool GLCaps::TestExtension(const char* name, const GLLog& log) const
{
    // Returns before anything is logged, so a compatibility probe writes no line per extension.
    if (compatibility)
        return false;
    const bool found = ExtensionListed(extensions.c_str(), name);
    // The "using" line drops the prefix: "GL_ARB_multitexture" is shown as "ARB_multitexture". GLX
    // names do not begin with "GL_" and stay whole.
    const char* shown = std::strncmp(name, "GL_", 3) == 0 ? name + 3 : name;
    if (found)
        log.Debug("GL: using %s", shown);
    else
        log.Debug("GL: %s is not supported.", name);
    return found;
}

void GLCaps::Probe(const GLLog& log)
{
    extensions.clear();
    // glGetString answers null on failure, for instance without a current context; the list then
    // holds the GLX names alone.
    if (const auto* gl = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)))
        extensions = gl;
    // The blank keeps the last GL name and the first GLX name from running together into one word
    // that matches neither.
    extensions += ' ';
    extensions += glx::QueryExtensions();
    // Pbuffer support is written into the list as an extension name, so that the table loop finds
    // it like the others.
    if (glx::HasPbuffers())
        extensions += " GLX_SGIX_pbuffer";

    for (int32_t i = 0; i < kFlagCount; ++i) {
        const FlagEntry& e = kFlagTable[i];
        bool on = TestExtension(e.name, log);
        // The second name is tested even when the first has settled the result, so both get their
        // log line. With only GLX_MESA_swap_control listed, swap control is false || true, hence
        // on; with only GL_NV_occlusion_query, occlusion is true && false, hence off.
        if (e.second) {
            const bool other = TestExtension(e.second, log);
            on = e.both ? on && other : on || other;
        }
        flags[i] = on;
    }

    // GLEW needs the current context; its pointers stay valid for every
    // context of this driver.
    glewInit();
    // Takes off an error flag that glewInit may have raised, so that a later glGetError does not
    // blame another call for it.
    glGetError();
    // A missing function is only logged; the flags keep what the extension strings said.
    for (const EntryPoint& entry : kEntryPoints)
        if (!entry.get())
            log.Debug("GL: function \"%s\" not found.", entry.name);
}

// Replaces the extension list with the GLX names alone and sets just two flags; the others keep
// their values. Multisampling is looked up under its GLX name here, whereas Probe uses the GL name
// from the table, and a later Probe overwrites both flags.
void GLCaps::ProbeWindowSystem(const GLLog& log)
{
    extensions = glx::QueryExtensions();
    if (glx::HasPbuffers())
        extensions += " GLX_SGIX_pbuffer";
    flags[kPbuffers] = TestExtension("GLX_SGIX_pbuffer", log);
    flags[kMultisample] = TestExtension("GLX_ARB_multisample", log);
}

void GLCaps::ReadConstants(const GLLog& log)
{
    log.Debug("GL: ********** needed constants **********");
    textureUnits = 1;
    if (Has(kMultitexture)) {
        // A GL query that fails leaves its output untouched, so each variable is first given a
        // usable value.
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        textureUnits = units > 0 ? units : 1;
        log.Debug("GL: GL_MAX_TEXTURES_UNITS_ARB is %d", textureUnits);
    }
    if (Has(kEdgeClamp)) {
        clampMode = GL_CLAMP_TO_EDGE;
        log.Debug("GL: GL_CLAMP_TO_EDGE is supported.");
    } else {
        clampMode = GL_CLAMP;
    }
    // Without the extension maxAnisotropy is not assigned and keeps its earlier value, 0 after
    // Clear.
    if (Has(kAnisotropy)) {
        GLfloat value = 0.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &value);
        maxAnisotropy = value;
        log.Debug("GL: GL_MAX_TEXTURE_MAX_ANISOTROPY is %.2f", static_cast<double>(maxAnisotropy));
    }
    GLint value = 1;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    maxTextureSize = value > 0 ? value : 1;
    log.Debug("GL: GL_MAX_TEXTURE_SIZE is %d", maxTextureSize);
    // The variable still holds the texture size; without this reset a failed query would report
    // that number as the light count.
    value = 8;
    glGetIntegerv(GL_MAX_LIGHTS, &value);
    maxLights = value > 0 ? value : 8;
    log.Debug("GL: GL_MAX_LIGHTS is %d", maxLights);
    log.Debug("GL: **************************************");
    // Rows of pixels passed to or from GL start on 4-byte boundaries: an RGB row 3 pixels wide has
    // 9 bytes and takes up 12.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// Reads only the flags and makes no GL call. Code that binds through these fields gets a valid
// target even when the extension is absent.
void GLCaps::SetTargets()
{
    target1D = GL_TEXTURE_1D;
    target2D = GL_TEXTURE_2D;
    if (Has(kCubeMaps)) {
        targetCube = GL_TEXTURE_CUBE_MAP;
        const uint32_t faces[6] = {GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X,
                                   GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
                                   GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z};
        std::memcpy(cubeFaces, faces, sizeof faces);
    } else {
        // All six faces collapse onto the 2D target, so uploads to different faces would replace
        // one another in the same texture.
        targetCube = GL_TEXTURE_2D;
        for (uint32_t& face : cubeFaces)
            face = GL_TEXTURE_2D;
    }
    target3D = Has(k3DTextures) ? GL_TEXTURE_3D : GL_TEXTURE_2D;
    // Either rectangle extension is enough, since both use the same target value.
    targetRect = Has(kNVRectangle) || Has(kEXTRectangle) ? 0x84F5 : GL_TEXTURE_2D;
}

} // namespace rtgl
