/*
 * Defines the plug-in's one library object, states the toolkit versions it goes with and registers
 * its renderer, mouse and media player classes.
 */
#include "plugins/opengl/RT_GL.h"

#include "plugins/opengl/XoDShowMediaPlayer.h"
#include "plugins/opengl/XoOpenGLMouse.h"
#include "plugins/opengl/XoOpenGLRenderer.h"
#include "support/Assert.h"

ZEPH_ASSERT_MODULE("RT_GL");

// The class descriptors take this object's address to name the library they belong to.
RT_GL RT_GL::library;

ZEPH_IMPLEMENT_CLASS_EX(RT_GL, XoPlugInLib, "RT_GL plug-in", "zeph3D", false, &CR_Brix::instance,
                        rtgl::kPlugInBuild, &RT_GL::library)

RT_GL::RT_GL()
{
    AddVersion("ZEPH_CORE_VER", zeph::ZEPH_CORE_VER, "zeph Core");
    AddVersion("ZEPH_TYPES_VER", zeph::ZEPH_TYPES_VER, "zeph Types");
}

void RT_GL::AddClasses()
{
    AddClass(&XoOpenGLRenderer::_CD);
    AddClass(&XoOpenGLMouse::_CD);
    AddClass(&XoDShowMediaPlayer::_CD);
}

ZEPH_PLUGIN_EXPORTS(RT_GL, RT_GL::library)
