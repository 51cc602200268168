// HxSoloViewer: shows one object alone, in a small scene of its own built by
// the orbit rig (XoSoloViewer), and lets the user look at it in three modes:
//   auto orbit (1)  the rig's camera circles the object, turned by its
//                   spinner; Page Up/Down (and Shift+Up/Down) raise and
//                   lower it, Up/Down zoom, Left/Right start and stop the
//                   spin and, held, switch to free orbit;
//   free orbit (2)  the user steers a camera around a centre point
//                   (DSoloViewerFreeOrbit);
//   fly (0)         a free camera moved by the walking movement, as the
//                   avatar walks, starting at the auto-orbit viewpoint.
// While a view is shown the handler is the top of the user's output stack.
// Views stack: a view started through Init while another is shown keeps the
// other, and closing the current one brings it back. Every mode change is
// announced with "SOLOVIEWER IS_FLYING", "IS_AUTOORBIT" or "IS_ORBIT"
// through HxUser::Notify; closing the last view with "IS_STOP". Keys 1 to 5
// fly to the five bookmarks that Ctrl with the key stores in fly mode
// (shared by every solo viewer of the process).
//
// The context menu offers "Soloview" for an object of the scene (its
// safe-pointer number in the command) and, while a view is shown, the other
// modes and "Close Soloview". Text commands, from any origin:
//   "SOLOVIEW FLY" | "ORBIT" | "FREEORBIT"   the mode
//   "SOLOVIEW ALWAYS [n]"                    offer "Soloview" (n in C notation; 0: not)
//   "SOLOVIEW START <handle> [percent [elevation [spin]]]"
//                                            view the object (distance factor in
//                                            percent, degrees, degrees a second);
//                                            handle 0 closes the view
//   "SOLOVIEW SETCENTER x z y distance"      the orbit's centre and distance
//   "SOLOVIEW HIDEVIEWMODESMENU" | "SHOWVIEWMODESMENU"
//   "SOLOVIEW HIDEORBITCENTER <a>"           a beginning with "0" hides the centre mark
// Every text beginning with "SOLOVIEW " is consumed. 3D thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/scene/XoCamera.h"
#include "core/types/DTransform.h"
#include "core/types/Vector3.h"
#include "framework/HxExport.h"
#include "framework/avatar/DNormalMovement.h"
#include "framework/menu/HxContextMenu.h"
#include "framework/solo/DSoloViewerFreeOrbit.h"
#include "framework/user/HxUserInputHandler.h"
#include "plugins/utils/solo/XoSoloViewer.h"

class XoEntity;

using flymode_t = int32_t;

ZEPH_CLASS_DESC(HxSoloViewer)

class HXCORE_EXPORT HxSoloViewer : public HxUserOutputHandler {
    ZEPH_DECLARE_CLASS(HxSoloViewer)

    static constexpr flymode_t kFly = 0;
    static constexpr flymode_t kAutoOrbit = 1;
    static constexpr flymode_t kFreeOrbit = 2;
    static constexpr int32_t kBookmarkCount = 5;

    // One view: the rig, its fly camera moved by the walking movement, and
    // the free orbit. Deleting it takes the free orbit's screen items off
    // the viewport and lets go of the rig and the fly camera.
    struct View {
        View();
        ~View();
        View(const View&) = delete;
        View& operator=(const View&) = delete;

        StrongPtr<XoCamera> fly_camera;
        flymode_t mode = kAutoOrbit;
        StrongPtr<XoSoloViewer> rig;
        DNormalMovement movement;
        DSoloViewerFreeOrbit free_orbit;
    };

    // Steered with the keys: the on-screen keys show while it has the view.
    HxSoloViewer() { SetNavigating(true); }
    HxSoloViewer(const HxSoloViewer&) = delete;
    HxSoloViewer& operator=(const HxSoloViewer&) = delete;
    // Every view goes.
    ~HxSoloViewer() override;

    void OnFrame(float seconds) override;
    bool OnInput(int32_t id, const void* data) override;
    void Generate() override;
    // Null without a view; the fly camera, the free orbit's or the rig's by
    // the mode.
    XoCamera* GetCamera() override;
    XoMicrophone* GetMicrophone() override { return nullptr; }

    // Views the object (a copy of it when it sits in a scene) in auto
    // orbit: the camera distance follows the object's size times the
    // distance factor, raised by `elevation` radians, spinning at `spin`
    // radians a second. A shown view is put aside. A given user becomes the
    // handler's; nothing happens without a user, or without an object.
    void Init(XoEntity* object, float distance_factor, float elevation, float spin, HxUser* user);
    // Announces the mode (0, 1 or 2; another sends nothing) and switches the
    // current view to it, when there is one and it shows another mode.
    void GoFly(flymode_t mode);

    // 0 without a view, else the views put aside plus 1.
    int32_t GetSoloviewCount() const;
    View* GetView() const { return view_.get(); }
    XoEntity* GetViewedObject() const { return viewed_.get(); }
    bool IsModesMenuHidden() const { return modes_menu_hidden_; }
    bool IsOrbitCenterShown() const { return show_orbit_centre_; }
    bool GetInvertElevation() const { return invert_elevation_; }

    // Whether the context menu offers "Soloview" while no view is shown
    // (every solo viewer of the process).
    static bool GetOffer();
    static void SetOffer(bool offer);
    // A stored bookmark (k from 0 to 4), or none (also for another k).
    static std::optional<zephTypes::DTransform> GetBookmark(int32_t k);
    // Every bookmark forgotten.
    static void ClearBookmarks();

private:
    // A user, on top of its output stack, with a view.
    bool IsShowing() const;
    bool KeyDown(int32_t key) const;
    void Command(const char* rest);
    void Start(const char* args);
    void SetCenter(const char* args);
    void AddMenuItems(HxContextMenu::ContextMenu& menu);
    void OnKeyDown(int32_t key);
    void OnClick();
    void SetTargetParams(const zephTypes::Vector3& point, float distance);
    void AutoOrbitFrame(float seconds);
    // Elevation of the rotator by `a`, within 89 degrees either way.
    void RaiseRotator(float a);
    // Takes the view off the screen: its marks hidden.
    static void PutAside(View& view);
    // The object the view shows (the rig's copy), for positions in the
    // rig's coordinates.
    XoEntity* ShownObject() const;
    void Announce(const char* text);

    std::unique_ptr<View> view_;
    std::vector<std::unique_ptr<View>> previous_;
    SafePtr<XoEntity> viewed_;
    bool modes_menu_hidden_ = false;
    bool show_orbit_centre_ = true;
    bool invert_elevation_ = true;
};
