/*
 * Lists the core's classes, as pointers to their _CD descriptors, in one fixed table for
 * registration. GetCoreClasses creates none of these classes and registers nothing itself: it
 * hands back the table with its length, and each call refers to the same array. The table has 127
 * entries in two runs, the 116 with settled places and then 11 more streamed classes. Position
 * carries meaning, so the entries must not be sorted or regrouped to match the includes. Those
 * includes are needed because naming a class's _CD takes the full class declaration, so a new
 * entry needs its header here as well.
 */
#include "core/kernel/CoreClasses.h"

#include "core/kernel/DefClassManager.h"
#include "core/kernel/DefDeviceManager.h"
#include "core/kernel/DefEngineManager.h"
#include "core/kernel/DefServiceManager.h"
#include "core/kernel/DefUpdateManager.h"
#include "core/kernel/DefVersionManager.h"
#include "core/kernel/XoApplication.h"
#include "core/kernel/XoCOMService.h"
#include "core/kernel/XoCrypto.h"
#include "core/kernel/XoDevice.h"
#include "core/kernel/XoDeviceManager.h"
#include "core/kernel/XoEngineManager.h"
#include "core/kernel/XoErrorManager.h"
#include "core/kernel/XoFrontEnd.h"
#include "core/kernel/XoFrontEndManager.h"
#include "core/kernel/XoHighResTimer.h"
#include "core/kernel/XoPlugInManager.h"
#include "core/kernel/XoRenderServices.h"
#include "core/kernel/XoServiceInterfaces.h"
#include "core/kernel/XoUpdateManager.h"
#include "core/object/XoBasic.h"
#include "core/object/XoDataBlock.h"
#include "core/render/DefRenderStateManager.h"
#include "core/render/DefSceneCacheManager.h"
#include "core/render/DefTextureManager.h"
#include "core/render/Xo3DText.h"
#include "core/render/XoAnimatedGeometry.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoLight.h"
#include "core/render/XoLightingProperty.h"
#include "core/render/XoMaterial.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoShaderProgram.h"
#include "core/render/XoShaderProperty.h"
#include "core/render/XoSkinnedGeometry.h"
#include "core/render/XoAVTexture.h"
#include "core/render/XoAnimatedTexture.h"
#include "core/render/XoTexture.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoCylinder.h"
#include "core/scene/XoEntity.h"
#include "core/scene/XoEnvironment.h"
#include "core/scene/XoGrid2D.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoInstance.h"
#include "core/scene/XoKeyFrameController.h"
#include "core/scene/XoLODGroup.h"
#include "core/scene/XoMotionController.h"
#include "core/scene/XoOnDemand.h"
#include "core/scene/XoMotionSensor.h"
#include "core/scene/XoPointShape.h"
#include "core/scene/XoSphere.h"
#include "core/scene/XoQuatTrack.h"
#include "core/scene/XoTrack.h"
#include "core/scene/XoTreeProcessor.h"
#include "core/scene/XoVectorTrack.h"
#include "core/scene/XoVisual.h"
#include "core/sound/DefSoundManager.h"
#include "core/sound/XoMicrophone.h"
#include "core/sound/XoSoundProperties.h"
#include "core/sound/XoSoundSource.h"
#include "core/sound/XoSoundWave.h"
#include "core/stream/DefFileManager.h"
#include "core/stream/FileStream.h"
#include "core/stream/XMLStream.h"
#include "core/stream/XoBitmapIO.h"
#include "core/stream/XoSceneIO.h"
#include "core/stream/XoTreeStreamImport.h"
#include "core/stream/XoFileManager.h"

namespace zeph {

// The order is part of the behaviour: it decides which implementation the
// service manager finds first. Classes of parts not built yet join at their
// place when they are.
//
// After the first 116 (whose order and ids stay as they are) come the other
// classes that the core writes into object files, so that every file the
// core writes reads back without any registration of the program's own.
// Classes that are never streamed (XoPlugInLib, XoBasicSpectator,
// XoBrowseInfo, DummyStream) stay unregistered.
CoreClassList GetCoreClasses()
{
    // The array is static so that the pointer given to the returned list stays valid after the
    // call. It holds addresses only, so building it reads nothing from the descriptors. Counting
    // from 0, XoServiceManager is at 0, XoCOMService at 115 and XoDrawable, the first of the
    // second run, at 116. An entry put in after XoCrypto (22) would move XoBitmapIO from 23 to 24
    // and shift everything behind it, while one added at the end moves nothing. DefPlugInManager
    // stands at 20, apart from the other Def managers at 101 to 113; moving it to join them would
    // change the order too.
    static ClassDesc* const classes[] = {
        &XoServiceManager::_CD,
        &XoErrorManager::_CD,
        &XoClassManager::_CD,
        &XoCodecManager::_CD,
        &XoUpdateManager::_CD,
        &XoNetworkManager::_CD,
        &XoEngineManager::_CD,
        &XoDeviceManager::_CD,
        &XoSceneCacheManager::_CD,
        &XoFileManager::_CD,
        &XoMemoryManager::_CD,
        &XoTextureManager::_CD,
        &XoSoundManager::_CD,
        &XoPlugInManager::_CD,
        &XoPropertyPageManager::_CD,
        &XoFrontEndManager::_CD,
        &XoCollisionManager::_CD,
        &XoPhysicsManager::_CD,
        &XoEntityManager::_CD,
        &XoVersionManager::_CD,
        &DefPlugInManager::_CD,
        &XoCodec::_CD,
        &XoCrypto::_CD,
        &XoBitmapIO::_CD,
        &XoSceneIO::_CD,
        &XoTexture::_CD,
        &XoAnimatedTexture::_CD,
        &XoCubeTexture::_CD,
        &XoAVTexture::_CD,
        &XoSoundWave::_CD,
        &XoBasicPtr::_CD,
        &XoSoundDevice::_CD,
        &XoTimer::_CD,
        &XoHardwareIO::_CD,
        &XoRenderTarget::_CD,
        &XoNetworkDevice::_CD,
        &XoNetworkServer::_CD,
        &XoAVPlayer::_CD,
        &Xo3DText::_CD,
        &XoEntity::_CD,
        &XoGroup::_CD,
        &XoVisibilityChecker::_CD,
        &XoTreeProcessor::_CD,
        &XoBillBoardGroup::_CD,
        &XoLODGroup::_CD,
        &XoOnDemand::_CD,
        &XoOnDemandGroup::_CD,
        &XoOnDemandLoad::_CD,
        &XoCamera::_CD,
        &XoLight::_CD,
        &XoMicrophone::_CD,
        &XoSoundSource::_CD,
        &XoEnvironment::_CD,
        &XoStaticEnvironment::_CD,
        &XoSoundRoom::_CD,
        &XoSoundObstruct::_CD,
        &XoGeometry::_CD,
        &XoMultiMtlGeometry::_CD,
        &XoAnimatedGeometry::_CD,
        &XoSkinnedGeometry::_CD,
        &XoGrid2D::_CD,
        &XoBox::_CD,
        &XoCylinder::_CD,
        &XoSphere::_CD,
        &XoGeometryShape::_CD,
        &XoShapeDrawer::_CD,
        &XoMotionSensor::_CD,
        &XoMotionController::_CD,
        &XoLookAtController::_CD,
        &XoTimedEntityController::_CD,
        &XoPathController::_CD,
        &XoKeyFrameController::_CD,
        &XoAnimatedGeomController::_CD,
        &XoIntTrack::_CD,
        &XoFloatTrack::_CD,
        &XoVectorTrack::_CD,
        &XoVectorBezierTrack::_CD,
        &XoVectorTCBTrack::_CD,
        &XoQuatTrack::_CD,
        &XoQuatSmoothTrack::_CD,
        &XoQuatTCBTrack::_CD,
        &XoTextTrack::_CD,
        &XoVertexData::_CD,
        &XoSkinData::_CD,
        &XoRenderState::_CD,
        &XoRenderProperty::_CD,
        &XoMaterialProperty::_CD,
        &XoTextureProperty::_CD,
        &XoLightingProperty::_CD,
        &XoAlphaProperty::_CD,
        &XoRenderFlagsProperty::_CD,
        &XoWireFrameProperty::_CD,
        &XoBasicSoundProperty::_CD,
        &Xo3DSoundProperty::_CD,
        &XoSoundObstructionProperty::_CD,
        &XoFileStreamReader::_CD,
        &FileStream::_CD,
        &XoConsoleFrontEnd::_CD,
        &XMLStream::_CD,
        &XoTreeStreamImport::_CD,
        &DefaultApplication::_CD,
        &DefServiceManager::_CD,
        &DefErrorManager::_CD,
        &DefClassManager::_CD,
        &DefUpdateManager::_CD,
        &DefEngineManager::_CD,
        &DefDeviceManager::_CD,
        &DefSceneCacheManager::_CD,
        &DefFileManager::_CD,
        &DefTextureManager::_CD,
        &DefFrontEndManager::_CD,
        &DefVersionManager::_CD,
        &DefSoundManager::_CD,
        &DefRenderStateManager::_CD,
        &XoHighResTimer::_CD,
        &XoCOMService::_CD,
        // Streamed classes beyond the first 116, in this fixed order.
        &XoDrawable::_CD,
        &XoInstance::_CD,
        &XoPointShape::_CD,
        &XoMaterial::_CD,
        &XoShaderProperty::_CD,
        &XoShaderProgram::_CD,
        &XoOnDemandCopy::_CD,
        &XoPCMSoundWave::_CD,
        &XoStreamedWavSoundWave::_CD,
        &XoRawExtraData::_CD,
        &XoSimpleDataBlock::_CD,
    };
    // The length comes from the array itself, so adding an entry needs no count to be kept in
    // step: with 8-byte pointers, 127 entries take 1016 bytes, and 1016 / 8 gives 127. This works
    // only while classes is a true array in this scope; were it a plain pointer, the same
    // expression would give 8 / 8, so 1, and only the first class would be listed. The table has
    // no null entry at its end, so a caller must stop at this count. The division yields a size_t,
    // hence the cast to the signed 32-bit count.
    return {classes, static_cast<int32_t>(sizeof classes / sizeof classes[0])};
}

} // namespace zeph
