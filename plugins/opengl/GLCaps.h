// What the driver can do, as one renderer learned it: a flag per extension
// the device uses, the constants read from the driver, and the texture
// targets that stand in for missing ones. Each renderer owns its record, so
// probing for a second renderer (or one in compatibility mode) leaves the
// first one's untouched. The extension entry points are GLEW's, filled by
// glewInit once a context is current; they are never emptied.
#pragma once

#include <cstdint>
#include <string>

namespace rtgl {

class GLLog;

struct GLCaps {
    enum Flag : int32_t {
        kTextureCompression,
        kS3TC,
        kSwapControl,
        kMultitexture,
        kEnvCombine,
        kCombine4,
        kCombine3,
        kDot3,
        kEnvAdd,
        kAnisotropy,
        kMultisample,
        kRegisterCombiners,
        kVertexPrograms,
        kOcclusion,
        kEdgeClamp,
        kCubeMaps,
        kSeparateSpecular,
        kBufferObjects,
        kGenerateMipmap,
        kLodBias,
        kDepthTexture,
        kNVRectangle,
        kEXTRectangle,
        k3DTextures,
        kSecondaryColor,
        kPbuffers,
        kNonPowerOfTwo,
        kFlagCount
    };

    // Whether `name` is one whole word of the blank-separated list.
    static bool ExtensionListed(const char* list, const char* name);
    // The extension names behind a flag, in the order they are tried.
    static const char* FlagName(Flag flag);

    bool Has(Flag flag) const { return flags[flag]; }
    // Every flag off, the constants back to their values before a read.
    void Clear();
    // One extension of the current context (GL and GLX strings); always
    // false in compatibility mode. Writes the "using" or "not supported" line.
    bool TestExtension(const char* name, const GLLog& log) const;
    // Tests the whole table for the current context and loads the entry
    // points (glewInit).
    void Probe(const GLLog& log);
    // Before any context: pbuffers and multisampling as the window system
    // offers them.
    void ProbeWindowSystem(const GLLog& log);
    // The driver's limits, for the current context (after Probe).
    void ReadConstants(const GLLog& log);
    // Stand-ins for missing texture targets.
    void SetTargets();

    bool flags[kFlagCount] = {};
    // Use no extension at all.
    bool compatibility = false;
    // The extension strings of the probed context, joined.
    std::string extensions;

    int32_t textureUnits = 1;
    uint32_t clampMode = 0x2900;    // GL_CLAMP
    int32_t maxTextureSize = 1;
    int32_t maxLights = 8;
    float maxAnisotropy = 0.0f;
    uint32_t target1D = 0x0DE0;     // GL_TEXTURE_1D
    uint32_t target2D = 0x0DE1;     // GL_TEXTURE_2D
    uint32_t target3D = 0x806F;     // GL_TEXTURE_3D
    uint32_t targetRect = 0x84F5;   // GL_TEXTURE_RECTANGLE_NV
    uint32_t targetCube = 0x8513;   // GL_TEXTURE_CUBE_MAP
    // +X, -X, +Y, -Y, +Z, -Z.
    uint32_t cubeFaces[6] = {0x8515, 0x8516, 0x8517, 0x8518, 0x8519, 0x851A};
};

} // namespace rtgl
