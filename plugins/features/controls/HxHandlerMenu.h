// HxHandlerMenu: an on-screen list of every input-handler class, each line
// "Create <class>" or "Remove <class>" after whether the user has one, and a
// last line "Close Menu"; a click on a line adds or removes that handler.
// It sits on top of the user's output stack while it is open and looks
// through the avatar's camera, so the view stays as it is. Opens at once;
// "HANDLERMENU ON" and "HANDLERMENU OFF" (any case) open and close it.
// 3D thread only.
#pragma once

#include <vector>

#include "core/object/StrongPtr.h"
#include "core/render/Xo3DText.h"
#include "core/scene/XoGroup.h"
#include "framework/user/HxUserInputHandler.h"
#include "plugins/features/HxFeatures.h"
#include "plugins/features/controls/OskImage.h"

ZEPH_CLASS_DESC(HxHandlerMenu)

class HXFEATURES_EXPORT HxHandlerMenu : public HxUserOutputHandler {
    ZEPH_DECLARE_CLASS(HxHandlerMenu)

    struct Entry {
        StrongPtr<Xo3DText> text;
        ClassDesc* cd = nullptr; // none: the closing entry
    };

    static constexpr float kColumnWidth = 1.0f;
    static constexpr float kRowStep = -0.075f;

    HxHandlerMenu() = default;
    HxHandlerMenu(const HxHandlerMenu&) = delete;
    HxHandlerMenu& operator=(const HxHandlerMenu&) = delete;
    ~HxHandlerMenu() override;

    void OnFrame(float seconds) override;
    bool OnInput(int32_t id, const void* data) override;
    void Generate() override;
    XoCamera* GetCamera() override;
    XoMicrophone* GetMicrophone() override { return nullptr; }

    const std::vector<Entry>& GetEntries() const { return entries_; }
    XoGroup* GetMenuGroup() const { return menu_.get(); }
    // Whether (mx, my), in viewport units, lies on the entry.
    static bool Hits(const Entry& entry, float mx, float my);

private:
    void AddEntry(ClassDesc* cd, float x, float y);
    void Label(Entry& entry);
    void RemoveMenu();

    std::vector<Entry> entries_;
    StrongPtr<XoGroup> menu_;
    hxfeatures::ViewOverlay overlay_;
};
