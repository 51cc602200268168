// The sample project's models, built through the toolkit and saved as
// object files (".tre", stream level 0x27: sub-objects, own data,
// referenced objects and texture file names, so that textures are found by
// name along the project's TextureDir):
//
// - house.tre, the main model: a house of two floors with textured walls
//   and floors, authoring tags on its floors and walls, stairs of 0.3 m
//   steps, a door that opens and closes on a click, and its first camera;
// - CloakRoom.tre, the room of the avatar selection screen;
// - man.tre, the walk-cycle body (frames man_L1 to man_L8 at the file's
//   top level, as the avatar expects them);
// - oddman.tre, a walk-cycle body of four frames whose third has a part
//   more than the others, so that they cannot be blended;
// - skinman.tre, the skinned body wearing a coat in two skins.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"

namespace mksample {

StrongPtr<XoGroup> MakeHouse();
StrongPtr<XoGroup> MakeCloakRoom();
// The eight frames of the walk cycle, each a root of its own.
std::vector<StrongPtr<XoEntity>> MakeWalkingBody();
// Four frames oddman_L1 to oddman_L4 (rest frame 1), each its own colour;
// the third has one box more.
std::vector<StrongPtr<XoEntity>> MakeOddBody();
StrongPtr<XoEntity> MakeSkinnedBody();

// Writes the five model files into the folder; false, with the reason, when
// one cannot be written.
bool WriteModels(const std::filesystem::path& folder, std::string& error);

} // namespace mksample
