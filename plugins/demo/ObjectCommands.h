// The demo camera's commands on named objects of the scene: "LOCATION "
// (move, turn or scale one object), "SETPARENT ", "GETPIVOT ", "GETSCALE ",
// "OBJECTINVOL " and "ANITEXTURE " (switch the frames of an object's
// texture). Objects are found by name under the scene's world group, the
// first of that name in tree order.
//
// A "LOCATION " with a duration of 1 ms or more is only recorded and an
// animated texture only remembers its interval and count: nothing moves or
// switches frames over time; immediate commands act at once.
#pragma once

#include <cstdint>
#include <string>

#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoMaterialProperty.h"
#include "core/scene/XoEntity.h"
#include "core/types/Vector3.h"
#include "plugins/demo/HxDemo.h"
#include "plugins/demo/RecordArray.h"

class HxDemoCamera;
class XoGroup;

namespace hxdemo {

// The first entity of that name under (and including) the root; null for
// none or an empty name.
HXDEMO_EXPORT XoEntity* FindObject(XoGroup* root, const std::string& name);

// One animated texture: the frames listed for an object and the texture
// property whose base map shows them.
struct AnimatedTexture {
    std::string name;
    float interval = 0.0f;
    SafePtr<XoEntity> entity;
    TextArray frames;
    bool playing = false;
    bool valid = true;
    int32_t frame = 0;
    int32_t cycles = 0;
    int32_t cycle_limit = 0;
    StrongPtr<XoTextureProperty> texture;
    float time = 0.0f;
};

class HXDEMO_EXPORT ObjectCommands {
public:
    void Location(HxDemoCamera& camera, std::string argument);
    void SetParent(HxDemoCamera& camera, std::string argument);
    void GetPivot(HxDemoCamera& camera, std::string argument);
    void GetScale(HxDemoCamera& camera, std::string argument);
    void ObjectInVolume(HxDemoCamera& camera, std::string argument);
    void AniTexture(HxDemoCamera& camera, std::string argument);

    const RecordArray<AnimatedTexture>& GetTextures() const { return textures_; }
    // A move of 1 ms or more, recorded and not carried out.
    bool IsMovePending() const { return pending_; }

private:
    enum class Axis { None, Azimuth, Twist, Elevation };

    // Reads the object's list file along "TextureDir" and finds its texture
    // property; false when the object has no list or no texture.
    static bool LoadList(AnimatedTexture& record, XoEntity* object);
    static void ShowFrame(AnimatedTexture& record);

    SafePtr<XoEntity> target_;
    zephTypes::Vector3 start_position_{0.0f, 0.0f, 0.0f};
    zephTypes::Vector3 start_angles_{0.0f, 0.0f, 0.0f};
    zephTypes::Vector3 goal_{0.0f, 0.0f, 0.0f};
    Axis axis_ = Axis::None;
    bool rotate_ = false;
    bool scale_ = false;
    float duration_ = 0.0f;
    bool pending_ = false;
    float elapsed_ = 0.0f;
    RecordArray<AnimatedTexture> textures_;
};

} // namespace hxdemo
