// Input and output handlers: every feature that reacts to input is an
// HxUserInputHandler bound to one user. The user calls it once per frame
// and offers it every input event and text command that the handlers before
// it did not take, every session packet, and the data that the same handler
// class sends from other session members. An HxUserOutputHandler can also
// own the user's view: while it is on top of the user's output stack, the
// user's spectator renders through its camera and hears through its
// microphone (the avatar and the viewers are output handlers).
//
// A handler answers the text commands that begin with its own keyword
// (compared without regard to case) and ignores the others; its OnInput
// returns true only when it took the event for itself.
#pragma once

#include <cstdint>

#include "core/object/XoAggregated.h"
#include "core/types/Array.h"
#include "core/types/String.h"
#include "framework/HxExport.h"

class HxScene;
class HxUser;
class XoCamera;
class XoMicrophone;
struct hxpacket_t;

ZEPH_CLASS_DESC(HxUserInputHandler)

class HXCORE_EXPORT HxUserInputHandler : public XoAggregated {
    ZEPH_DECLARE_CLASS(HxUserInputHandler)

    HxUserInputHandler() = default;
    // The user link only: nothing is registered, and the user does not call
    // a handler that was never added to it.
    explicit HxUserInputHandler(HxUser* user) : user_(user) {}

    // Once per frame, in the order of the user's handler list.
    virtual void OnFrame(float seconds);
    // True when the handler took the event for itself.
    virtual bool OnInput(int32_t id, const void* data);
    // (Re)builds what the handler adds to the scene: when it joins a user
    // that has a scene, and on every HxUser::Generate.
    virtual void Generate();
    virtual bool OnPacket(uint32_t sender, const hxpacket_t* packet);
    // Data that this handler's class sent on another session member: `size`
    // bytes (data is null when there are none).
    virtual bool OnDataPacket(uint32_t sender, int32_t code, const void* data, int32_t size);
    // Status lines for the user's extended information; adds none.
    virtual bool GetExtendedInfo(zephTypes::ArrayVal<zephTypes::String>& lines);

    // Only the link; adding the handler to a user sets it.
    void SetUser(HxUser* user) { user_ = user; }
    HxUser* GetUser() const { return user_; }
    // The user's scene; without a user the scene whose object list holds
    // this handler.
    HxScene* GetScene() const;

protected:
    // The user's handler of that class, or null without a user.
    HxUserInputHandler* FindHandler(ClassDesc* cd) const;
    // A reply on the console: the text to the user's front ends with this
    // handler as sender; nothing without a user.
    void NotifyFrontEnd(const char* text);
    // Sends the bytes to the same handler class on every other session
    // member (nothing while the session is not logged on).
    void HxBroadcastData(int32_t code, const void* data, int32_t size);

private:
    HxUser* user_ = nullptr;
};

ZEPH_CLASS_DESC(HxUserOutputHandler)

class HXCORE_EXPORT HxUserOutputHandler : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(HxUserOutputHandler)

    HxUserOutputHandler() = default;

    // What the spectator renders with and hears with while this handler is
    // on top of its user's output stack.
    virtual XoCamera* GetCamera() = 0;
    virtual XoMicrophone* GetMicrophone() = 0;

    // On top of its user's output stack.
    bool IsActive() const;
    // Whether its camera is steered with the keys (the avatars and the solo
    // viewer say so); the on-screen keys are shown only then.
    bool IsNavigating() const { return navigating_; }

protected:
    void SetNavigating(bool on) { navigating_ = on; }

    // Pushes the handler on top of its user's output stack and hands it the
    // view; false without a user, and for the user's puppet, which stays at
    // the bottom.
    bool Activate();
    // Takes it off the stack; the new top gets the view.
    void Deactivate();

private:
    bool navigating_ = false;
};
