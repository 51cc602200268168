/*
 * Finds scene objects by name and moves, turns, scales or re-parents them, reports their world
 * position and scale, and starts and stops their texture lists. Location changes the object at
 * once or, for a duration of 0.001 or more, stores start, goal and duration and sets pending_.
 * AniTexture reads an object's frame list on its first start and uses the kept record afterwards.
 * Positions and scales are answered with the second and third component exchanged.
 */
#include "plugins/demo/ObjectCommands.h"

#include <cstdio>

#include "core/kernel/ZephResources.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoTexture.h"
#include "core/scene/DTreeNameCache.h"
#include "core/scene/XoGroup.h"
#include "core/stream/DFile.h"
#include "framework/user/HxUser.h"
#include "plugins/demo/ArgScan.h"
#include "plugins/demo/DemoFolders.h"
#include "plugins/demo/HxDemoCamera.h"

using zephTypes::Vector3;

namespace hxdemo {

namespace {

constexpr float kDegrees = 57.29578f;
constexpr float kRadians = 0.017453292f;

std::string Format(const char* format, const std::string& name, const Vector3& v)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, name.c_str(), v.x, v.y, v.z);
    return buffer;
}

} // namespace

XoEntity* FindObject(XoGroup* root, const std::string& name)
{
    if (!root || name.empty())
        return nullptr;
    zephTypes::ArrayPtr<XoEntity> found;
    DTreeNameCache::Recurse(name.c_str(), root, found);
    return found.Count() > 0 ? found.GetNo(0) : nullptr;
}

void ObjectCommands::Location(HxDemoCamera& camera, std::string argument)
{
    rotate_ = false;
    scale_ = false;
    duration_ = NextNumber(argument);
    // A name that is not found leaves target_ as it was, so the sub-commands then act on the
    // object of the earlier command.
    if (XoEntity* object = FindObject(camera.GetWorld(), NextWord(argument)))
        target_ = object;
    XoEntity* object = target_.get();
    if (!object)
        return;
    start_position_ = object->GetPosition();
    start_angles_ = Vector3(object->GetAz() * kDegrees, object->GetEl() * kDegrees, object->GetTw() * kDegrees);

    // Every sub-command that matches, in this order, is taken off and acted on.
    bool act = false;
    if (TakePrefix(argument, "RELATIVE ")) {
        // Separate declarators fix the reading order as x, y, z; calls placed in the constructor's
        // argument list could run in any order.
        const float x = NextNumber(argument), y = NextNumber(argument), z = NextNumber(argument);
        goal_ = Vector3(start_position_.x + x, start_position_.y + y, start_position_.z + z);
        act = true;
    }
    if (TakePrefix(argument, "ABSOLUTE ")) {
        const float x = NextNumber(argument), y = NextNumber(argument), z = NextNumber(argument);
        goal_ = Vector3(x, y, z);
        act = true;
    }
    // Carried out at once whatever the duration; act stays false, so alone it leaves nothing for
    // the steps below.
    if (TakePrefix(argument, "ABSOLUTEROT ")) {
        const float a = NextNumber(argument), e = NextNumber(argument), t = NextNumber(argument);
        object->SetEuler(a, e, t);
    }
    const struct {
        const char* word;
        Axis axis;
    } rotations[] = {{"ROTZ ", Axis::Azimuth}, {"ROTY ", Axis::Twist}, {"ROTX ", Axis::Elevation}};
    // A later match overwrites axis and angle, so one turn at most comes out of a command. The
    // angle waits in goal_.x, in degrees.
    for (const auto& rotation : rotations)
        if (TakePrefix(argument, rotation.word)) {
            rotate_ = true;
            axis_ = rotation.axis;
            goal_ = Vector3(NextNumber(argument), 0.0f, 0.0f);
            act = true;
        }
    if (TakePrefix(argument, "SCALE ")) {
        scale_ = true;
        const float x = NextNumber(argument), y = NextNumber(argument), z = NextNumber(argument);
        goal_ = Vector3(x, y, z);
        act = true;
    }
    if (!act)
        return;
    if (duration_ >= 0.001f) {
        pending_ = true;
        elapsed_ = 0.0f;
        return;
    }
    if (rotate_) {
        // One correction only: 800 stays above a turn.
        float angle = goal_.x;
        // -90 becomes 270 and 400 becomes 40, while 360 itself stays.
        if (angle > 360.0f)
            angle -= 360.0f;
        else if (angle < 0.0f)
            angle += 360.0f;
        angle *= kRadians;
        if (axis_ == Axis::Azimuth)
            object->SetAz(angle);
        else if (axis_ == Axis::Twist)
            object->SetTw(angle);
        else
            object->SetEl(angle);
        if (XoGroup* parent = object->GetParent())
            parent->UpdateBoundingVolume(object, 0.0f);
    } else if (scale_) {
        object->ScaleTo(goal_);
    } else {
        object->MoveTo(goal_);
    }
}

// The first name is a sibling to follow, not the parent: the objects named after it move under
// that object's parent. Unknown names among them are passed over and the answer is still OK.
void ObjectCommands::SetParent(HxDemoCamera& camera, std::string argument)
{
    XoGroup* world = camera.GetWorld();
    XoEntity* reference = FindObject(world, NextWord(argument));
    if (!reference)
        return;
    XoGroup* parent = reference->GetParent();
    while (!argument.empty()) {
        XoEntity* object = FindObject(world, NextWord(argument));
        // The last test keeps a listed group from becoming its own child.
        if (object && parent && object != parent)
            object->ChangeParent(parent);
    }
    camera.Reply("SETPARENT OK");
}

void ObjectCommands::GetPivot(HxDemoCamera& camera, std::string argument)
{
    const std::string name = NextWord(argument);
    if (XoEntity* object = FindObject(camera.GetWorld(), name)) {
        // World values are brought up to date before they are read. A position of (1, 2, 3) is
        // answered as 1 3 2.
        object->UpdateWorldSpace();
        const Vector3& p = object->GetWorldPosition();
        camera.Reply(Format("PIVOT %s %f %f %f", name, Vector3(p.x, p.z, p.y)));
    }
}

void ObjectCommands::GetScale(HxDemoCamera& camera, std::string argument)
{
    const std::string name = NextWord(argument);
    if (XoEntity* object = FindObject(camera.GetWorld(), name)) {
        object->UpdateWorldSpace();
        // The scale is read as the lengths of the matrix's vectors, so a mirrored object still
        // answers positive numbers.
        const zephTypes::Matrix33& m = object->GetWorldDeform();
        camera.Reply(Format("SCALE %s %f %f %f", name, Vector3(m[0].Length(), m[2].Length(), m[1].Length())));
    }
}

void ObjectCommands::ObjectInVolume(HxDemoCamera& camera, std::string argument)
{
    // The lower corner comes first, then the upper one, in the axis order of the replies; 1500 in
    // the command is 1.5 in the scene.
    float box[6];
    for (float& value : box)
        value = NextNumber(argument) * 0.001f;
    XoGroup* world = camera.GetWorld();
    // The reply holds 255 characters: it ends with the last whole name that
    // fits.
    std::string reply = "OBJINVOLUMN ";
    while (!argument.empty()) {
        const std::string name = NextWord(argument);
        XoEntity* object = FindObject(world, name);
        if (!object)
            continue;
        object->UpdateWorldSpace();
        const Vector3& p = object->GetWorldPosition();
        // The comparisons are strict: a position on a face of the box is outside.
        if (box[0] < p.x && p.x < box[3] && box[1] < p.z && p.z < box[4] && box[2] < p.y && p.y < box[5]) {
            if (reply.size() + name.size() + 1 > 255)
                break;
            reply += name + " ";
        }
    }
    camera.Reply(reply);
}

void ObjectCommands::AniTexture(HxDemoCamera& camera, std::string argument)
{
    const std::string name = NextWord(argument);
    const int32_t index = textures_.Find(name);
    AnimatedTexture* record = index >= 0 ? &textures_[index] : nullptr;
    XoEntity* object = nullptr;
    // An object is looked up only for a name without a record; a leading dot stands for the user's
    // picked object.
    if (!record) {
        HxUser* user = camera.GetUser();
        object = name.starts_with(".") ? (user ? user->GetPick() : nullptr) : FindObject(camera.GetWorld(), name);
        if (!object)
            return;
    }
    if (TakePrefix(argument, "START")) {
        if (record) {
            // A restart takes just a new interval and leaves the frame and the cycle limit as they
            // are.
            record->playing = true;
            record->interval = NextNumber(argument);
            return;
        }
        // Filled apart from textures_, so that a failed load adds no record.
        AnimatedTexture loaded;
        if (!LoadList(loaded, object))
            return;
        AnimatedTexture& added = textures_.Append();
        added.name = Cut255(name);
        added.entity = object;
        for (int32_t i = 0; i < loaded.frames.Count(); ++i)
            added.frames.Append(loaded.frames[i]);
        added.texture = loaded.texture;
        added.valid = loaded.valid;
        added.interval = NextNumber(argument);
        // A count of 0 keeps the record's initial limit.
        const uint32_t count = NextInteger(argument);
        if (count != 0)
            added.cycle_limit = static_cast<int32_t>(count);
        added.playing = true;
    } else if (TakePrefix(argument, "STOP")) {
        if (!record)
            return;
        record->frame = static_cast<int32_t>(NextInteger(argument));
        record->playing = false;
        ShowFrame(*record);
    }
}

// Reads one frame name per line from the first folder that has the file named by the object's
// property. False means no list name or no base texture to replace; with no file in any folder the
// answer is true and the record has no frames, which ShowFrame passes over.
bool ObjectCommands::LoadList(AnimatedTexture& record, XoEntity* object)
{
    DProperty* property = object->_GetPropertyByName("ANITEXTURE");
    const std::string list = property && property->IsValid() ? std::string(property->ToString().c_str()) : "";
    if (list.empty())
        return false;
    // Every folder of "TextureDir" in order, the piece after the last ";"
    // (possibly empty) too.
    const std::string folders = AppVariable("TextureDir");
    size_t start = 0;
    while (true) {
        const size_t end = folders.find(';', start);
        const std::string folder = Cut255(folders.substr(start, end == std::string::npos ? end : end - start));
        DFile file;
        // Folder and name are joined as they are, so each folder has to end with its own
        // separator.
        if (file.Open((folder + list).c_str(), false)) {
            zephTypes::String line;
            while (file.ReadLine(line)) {
                std::string_view text = line.c_str();
                // Everything up to the blank is trimmed, a carriage return included. The cast
                // keeps bytes from 0x80 up, which a signed char would make negative, from being
                // trimmed too.
                while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20)
                    text.remove_prefix(1);
                while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20)
                    text.remove_suffix(1);
                if (!text.empty())
                    record.frames.Append(text);
            }
            break;
        }
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
    XoRenderState* state = object->GetRenderState();
    auto* texture = state ? static_cast<XoTextureProperty*>(state->FindRenderProperty(&XoTextureProperty::_CD))
                          : nullptr;
    TexStage_t* base = texture ? texture->GetMap(static_cast<texmap_t>(0)) : nullptr;
    if (!base || !base->GetTexture()) {
        record.valid = false;
        return false;
    }
    record.texture = texture;
    return true;
}

void ObjectCommands::ShowFrame(AnimatedTexture& record)
{
    if (!record.entity || !record.valid || !record.texture)
        return;
    // A STOP command can name any number: with 3 frames, 3 is out of range and 4294967295 arrives
    // as -1, and both leave the texture alone.
    if (record.frame < 0 || record.frame >= record.frames.Count())
        return;
    if (XoTexture* texture = zeph_LoadTexture(record.frames[record.frame].c_str()))
        record.texture->SetMap(static_cast<texmap_t>(0), texture);
}

} // namespace hxdemo
