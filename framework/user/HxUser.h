// HxUser: the local user of the application, the one door through which all
// input reaches the application's features. The host hands it every mouse
// button and key event and every text command, the session client every
// session packet, the application one call per frame. It owns:
//   - the chain of input handlers, at most one per class, through which
//     every event travels in the order the handlers were added; the avatar
//     (its puppet) comes last;
//   - the output stack, whose top decides which camera and microphone the
//     user's spectator renders and hears (the puppet is at the bottom);
//   - its spectator, its key and mouse state, and the links to its scene,
//     its puppet and its front ends.
//
// One event's road through OnInput: the debug handler sees it first (its
// answer is ignored); key and button events update the key set; the user's
// own text commands come next (a few of them end the road there), and the
// key mapper's actions for the user end there; then every handler in list
// order but the puppet, until one takes it (result true); else the puppet,
// and the result is false whatever it answers.
//
// Every text command has an origin (HxOrigin.h): the user holds the origin
// of the command being dispatched, and words that reach further than a page
// should check it (HxCommandRules.h). The user's own words, its scripts and
// its start scripts are in HxUserCommands.cpp.
//
// A handler may add or remove handlers (itself included) while the user
// walks the list: each walk holds the handlers it started with, so a handler
// removed meanwhile stays alive until the walk is past it, and one removed
// before its turn is skipped.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/kernel/XoFrontEnd.h"
#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/sound/DSoundBuffer.h"
#include "core/types/Array.h"
#include "core/types/String.h"
#include "framework/HxExport.h"
#include "framework/user/HxOrigin.h"
#include "framework/user/HxUserInput.h"
#include "framework/user/HxUserInputHandler.h"
#include "framework/user/HxUserPick.h"

class DViewport;
class Hx2DPickZone;
class HxFrontEnd;
class HxPuppet;
class HxScene;
class XoBasicSpectator;
class XoCamera;
class XoGroup;
struct hxpacket_t;
namespace zephTypes {
struct Line3;
}

ZEPH_CLASS_DESC(HxUser)

class HXCORE_EXPORT HxUser : public XoAggregated {
    ZEPH_DECLARE_CLASS(HxUser)

    // Empty lists, no scene, puppet or front ends, scripting enabled; a
    // spectator (video only) made and registered with the engine.
    HxUser();
    HxUser(const HxUser&) = delete;
    HxUser& operator=(const HxUser&) = delete;
    ~HxUser() override;

    void OnDelete(XoAggregated* object) override;

    // Needs a puppet: the spectator takes its camera and microphone and is
    // enabled; the project settings go to the front ends; then
    // HXMSG_USER_STARTED. False (nothing sent) without a puppet or when the
    // spectator stays disabled.
    virtual bool Start();
    // HXMSG_USER_STOPS, then the spectator is disabled; true.
    virtual bool Stop();
    // A non-finite time becomes 0.01 s (with a debug line); the top of the
    // output stack gets the view; every handler, the puppet at its place in
    // the list, gets the frame.
    virtual void OnFrame(float seconds);
    virtual bool OnInput(int32_t id, const void* data);
    // A text command with its origin: the text travels the chain as
    // HXMSG_TEXT while GetOrigin answers the origin (or the less trusted of
    // it and the origin of the command being dispatched, when one is).
    bool OnText(const char* text, HxOrigin origin);
    // The origin of the command being dispatched. Outside any dispatch,
    // program code acts on its own account: local. A text that reaches
    // OnInput without an origin counts as session.
    HxOrigin GetOrigin() const { return origin_depth_ > 0 ? origin_ : HxOrigin::Local; }
    // Whether the command being dispatched may use `word`, which needs at
    // least `needed`; a refusal writes one debug line naming word and
    // origin.
    bool Permits(const char* word, HxOrigin needed) const;
    // Every handler, the puppet at its place, until one handles it.
    virtual bool OnPacket(uint32_t sender, const hxpacket_t* packet);

    // The spectator's camera.
    XoCamera* GetCamera() const;
    XoBasicSpectator* GetSpectator() const { return spectator_.get(); }
    HxScene* GetScene() const { return scene_; }
    HxPuppet* GetPuppet() const { return puppet_.get(); }
    HxFrontEnd* _GetFrontEnd() const { return front_end_; }
    HxUserInput& GetInput() { return input_; }
    const HxUserInput& GetInput() const { return input_; }

    void SetPuppet(HxPuppet* puppet);
    void SetScene(HxScene* scene);
    void SetFrontEnd(HxFrontEnd* front_end);

    // The debug handler sees every input event first; the debug front end
    // gets every notification before the front end. Each holds a reference;
    // null removes it. The debug handler's user becomes this user.
    void SetDebugHandler(HxUserInputHandler* handler);
    HxUserInputHandler* GetDebugHandler() const { return debug_handler_.get(); }
    void SetDebugFrontEnd(XoFrontEnd* front_end) { debug_front_end_ = front_end; }
    XoFrontEnd* GetDebugFrontEnd() const { return debug_front_end_.get(); }

    // Appends the handler with a reference, unless the user has one of its
    // class already (then nothing happens); with a scene the handler is
    // linked with it and generated. Null only writes a debug line.
    void AddInputHandler(HxUserInputHandler* handler);
    // False when it is not listed; otherwise the last handler takes its
    // place, its reference is released, and the answer is whether it is
    // still alive. Its user link stays.
    bool RemoveInputHandler(HxUserInputHandler* handler);
    // The first handler whose class id is the descriptor's (a subclass does
    // not match); null for null.
    HxUserInputHandler* FindHandler(ClassDesc* cd) const;
    int32_t GetHandlerCount() const { return handlers_.Count(); }
    HxUserInputHandler* GetHandlerNo(int32_t index) const { return handlers_.GetNo(index); }

    // The whole input chain, then the debug front end and the front end.
    void Notify(int32_t id, const void* data);
    // Only the debug front end and the front end.
    void NotifyFrontEnd(int32_t id, const void* data, XoBasic* sender);

    // Links every handler with the scene and generates it (last to first),
    // then adds the handlers that the application variable "Modules" names.
    void Generate();
    // "*** " and the class description of every handler, each followed by
    // the handler's own lines.
    void GetExtendedInfo(zephTypes::ArrayVal<zephTypes::String>& lines);

    // Runs a script file: every line that is not empty or a comment ("#")
    // goes through the whole input chain as a text command, with the origin
    // of the command that runs the script (local for program code). A
    // script that is running already is not started again, so a script
    // cannot run itself. False when nothing ran.
    bool RunScript(const char* name);

    bool IsScriptingEnabled() const { return scripting_; }
    void EnableScripting() { scripting_ = true; }
    void DisableScripting() { scripting_ = false; }

    // Plays the wave through the spectator's audio device; a name equal to
    // the last one (without regard to case) plays the loaded wave again.
    void PlaySound(const char* name);

    // The output stack, for HxUserOutputHandler's Activate, Deactivate and
    // IsActive.
    bool _ActivateOutput(HxUserOutputHandler* handler);
    void _DeactivateOutput(HxUserOutputHandler* handler);
    bool _IsTopOutput(const HxUserOutputHandler* handler) const;
    int32_t GetOutputCount() const { return outputs_.Count(); }
    HxUserOutputHandler* GetOutputNo(int32_t index) const { return outputs_.GetNo(index); }

    // ---- picking (HxUserPick.cpp); points in normalised screen coordinates.
    // The first viewport with a camera whose rectangle holds the point
    // (edges included): the further viewports, then the spectator's own.
    DViewport* GetViewport(float x, float y);
    // The world ray through the point, starting at the camera's near plane
    // (direction not normalised); false outside every viewport.
    bool GetPickline(float x, float y, zephTypes::Line3& line, XoGroup** root = nullptr,
                     XoCamera** camera = nullptr);
    // The entity under the point: a pick zone's first (its entity, normal
    // 0, 0, -1), else the scene's, picked under the engine's frame lock. The
    // hit point is in the entity's own coordinates, the normal in the world's.
    XoEntity* GetPick(float x, float y, zephTypes::Vector3* point = nullptr, XoRenderState** state = nullptr,
                      XoVertexData** data = nullptr, int32_t* triangle = nullptr,
                      zephTypes::Vector3* normal = nullptr);
    // The entity under the mouse, picked at most once a frame.
    XoEntity* GetPick(zephTypes::Vector3* point = nullptr);
    // The entity under the mouse or its first ancestor that does not pass
    // picks on to its group.
    XoEntity* GetPickedGroup();
    // Registered once, linked both ways; it leaves when it is deleted.
    void AddPickZone(Hx2DPickZone* zone);
    int32_t GetPickZoneCount() const { return pick_.zones.Count(); }
    // Tested before the spectator's viewport; not owned.
    zephTypes::ArrayPtr<DViewport>& GetFurtherViewports() { return pick_.viewports; }

    // Sets the origin of the commands dispatched while it lives (the less
    // trusted of it and the one in force), for code that runs a stored
    // command on behalf of whoever stored it (a button's click message, a
    // mapped action, a script line).
    class OriginScope {
    public:
        OriginScope(HxUser& user, HxOrigin origin);
        OriginScope(const OriginScope&) = delete;
        OriginScope& operator=(const OriginScope&) = delete;
        ~OriginScope();

    private:
        HxUser& user_;
        HxOrigin saved_;
    };

private:
    class Walk;
    friend class HxUserCommands;

    // The camera and microphone of the top of the output stack to the
    // spectator; nothing with an empty stack or a null top.
    void HandOverTop();
    // Every occurrence, the order of the others kept.
    void RemoveOutput(HxUserOutputHandler* handler);
    // The scene forgets the user and its puppet.
    void LeaveScene();
    // With a privacy handler, every member's avatar shown or hidden by the
    // "PUPPETVIZ" right it gave and the user's filter.
    void ShowMembersByPrivacy();
    // The snapshot storage of a walk at the current depth.
    std::vector<HxUserInputHandler*>& BeginWalk();
    void EndWalk() { --walk_depth_; }
    // The next cached pick picks again.
    void InvalidatePick();
    // A deleted zone leaves the list; false when it is none of ours.
    bool ForgetPickZone(XoAggregated* object);

    StrongPtr<XoBasicSpectator> spectator_;
    HxUserInput input_;
    SafeArray<HxUserOutputHandler> outputs_;
    StrongPtr<XoFrontEnd> debug_front_end_;
    StrongPtr<HxUserInputHandler> debug_handler_;
    // One reference each.
    zephTypes::ArrayPtr<HxUserInputHandler> handlers_{16};
    HxScene* scene_ = nullptr;
    StrongPtr<HxPuppet> puppet_;
    bool scripting_ = true;
    // The origin of the command being dispatched, while origin_depth_ > 0.
    HxOrigin origin_ = HxOrigin::Local;
    int32_t origin_depth_ = 0;
    HxFrontEnd* front_end_ = nullptr;
    // The names of the script files being run, innermost last.
    std::vector<std::string> running_scripts_;
    zephTypes::DynString last_sound_;
    DSoundBuffer sound_buffer_;
    HxUserPickState pick_;

    // One snapshot per nesting depth of walks, kept for reuse so that an
    // event costs no allocation once the lists have grown. A deque: a walk
    // nested deeper than any before adds a snapshot while the outer walks
    // hold theirs, which must not move.
    std::deque<std::vector<HxUserInputHandler*>> walks_;
    int32_t walk_depth_ = 0;

    friend class HxFrontEnd;
};
