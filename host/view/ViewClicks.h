// Work the 3D thread does for the UI thread on the toolkit's objects: a
// clicked entity named by its handle resolved to its object id, and the
// avatar moved along a guideline.
#pragma once

#include <cstdint>

class HxApplication;
class XoEntity;
class HxUser;

namespace waymark {

struct GuidelineFrame;

// The object id of the live entity the handle names, when it lies in the
// application's world and is not a level-of-detail group: the id of the
// layout design holding it, else its own. False otherwise (a stale or
// foreign number is ignored).
bool ResolveClickedEntity(HxApplication* application, uint32_t handle, uint32_t& objectId);
// The same for an entity the user picked: its object id, 0 when it has none
// or lies outside the world.
uint32_t PickedObjectId(HxApplication* application, XoEntity* entity);

// Places the user's avatar at the frame's position and rotation.
void MoveAvatarTo(HxUser* user, const GuidelineFrame& frame);
// The avatar camera's world position and rotation as a frame.
bool AvatarCameraFrame(HxUser* user, GuidelineFrame& frame);

} // namespace waymark
