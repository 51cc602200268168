// HxApplication: the framework's application service, the one object that
// holds the project's variables, the local user, the session client and the
// running flag, and runs the application's frame loop. It is abstract: a
// project application derives from it and supplies the six pure operations
// (the host creates that class by name). Every part of the framework
// reaches the running application through the exported service pointer App.
//
// The project application's contract with the host that drives it:
//   1. the host copies the project's variables and name into the application;
//   2. CreateUser makes the user (with its puppet and scene link, generated)
//      and keeps it as the application's user; the host links its front end
//      to the user (HxUser::SetFrontEnd);
//   3. Init creates the scene and loads the model (false stops the start),
//      then the host starts the user;
//   4. DoFrame runs one frame (the engine step and the user's OnFrame) and
//      answers its length in seconds;
//   5. ReadSettings reads the project settings into the variables; Deinit
//      undoes Init.
// Main runs 3 and 4 itself until Quit or HXMSG_APP_QUIT.
//
// Init and Deinit come in pairs: after a failed Init, Main runs no frame,
// calls Deinit and answers non-zero; the service's stop calls Deinit only
// when Main has not already done so.
#pragma once

#include <cstdint>

#include "core/kernel/XoApplication.h"
#include "core/kernel/ServicePtr.h"
#include "core/kernel/XoDevice.h"
#include "core/object/StrongPtr.h"
#include "core/types/String.h"
#include "framework/HxExport.h"
#include "framework/multiuser/HxMultiUser.h"
#include "framework/settings/HxSettings.h"

class HxScene;
class HxUser;
struct hxpacket_t;

ZEPH_CLASS_DESC(HxApplication)

class HXCORE_EXPORT HxApplication : public XoApplication {
    ZEPH_DECLARE_CLASS(HxApplication)

    // The version line every front end hears when an application is made.
    static constexpr int32_t kVersionMajor = 2;
    static constexpr int32_t kVersionMinor = 6;

    // Obtains its timer (any, shared) and announces "HXVERSION 2.6".
    HxApplication();
    HxApplication(const HxApplication&) = delete;
    HxApplication& operator=(const HxApplication&) = delete;
    ~HxApplication() override;

    void OnMessage(int32_t id, void* data) override;
    void OnDelete(XoAggregated* object) override;

    // Init, HXMSG_APP_INITED to every front end, then DoFrame until Quit;
    // Deinit; 0. After a failed Init: no frame, Deinit, 1.
    int32_t Main(int32_t argc, char** argv) override;
    // Ends Main's loop after the current frame.
    void Quit(int32_t code) override;

    // Session packets that the session client does not take itself: the
    // information request (type 0) is answered here, every other packet goes
    // to the user's handlers.
    virtual bool OnPacket(uint32_t sender, const hxpacket_t* packet);
    virtual bool ReadSettings() = 0;
    virtual bool Init() = 0;
    // One frame; its length in seconds.
    virtual float DoFrame() = 0;
    virtual bool Deinit() = 0;
    virtual StrongPtr<HxUser> CreateUser() = 0;
    virtual HxScene* GetScene() = 0;

    // The user's whole input chain, then every registered front end.
    void Notify(int32_t id, const void* data);
    HxUser* GetUser() const { return user_; }
    HxMultiUser* GetMultiUser() { return &multi_user_; }
    bool ShouldQuit() const { return !running_; }

    HxSettings& GetVariables() { return variables_; }
    const HxSettings& GetVariables() const { return variables_; }
    const zephTypes::String& GetProjectName() const { return project_name_; }
    void SetProjectName(const char* name) { project_name_ = name; }
    bool GetNoAvatar() const { return no_avatar_; }
    void SetNoAvatar(bool on) { no_avatar_ = on; }
    const zephTypes::String& GetProjectDir() const { return project_dir_; }
    const zephTypes::String& GetPlugInDir() const { return plugin_dir_; }
    XoTimer* GetTimer() const { return timer_.get(); }

protected:
    void DoAddProperties() override;
    bool DoStart() override;
    // Deinit unless Main de-initialised already; App lets go of this
    // service (the next use acquires again).
    bool DoStop(bool force) override;

    // The project application's user, held weakly: it forgets a user that
    // goes.
    void SetUser(HxUser* user);

private:
    zephTypes::String project_name_;
    HxSettings variables_;
    bool no_avatar_ = false;
    DevicePtr<XoTimer> timer_;
    // Weak: the application is one of the user's subscribers.
    HxUser* user_ = nullptr;
    zephTypes::String project_dir_;
    zephTypes::String plugin_dir_;
    HxMultiUser multi_user_{this};
    bool running_ = true;
    // Main has de-initialised since its last Init: the stop must not again.
    bool deinited_by_main_ = false;
};

// The running application, acquired (and started) on use; empty again once
// the application's service stopped.
HXCORE_EXPORT extern ServicePtr<HxApplication> App;
