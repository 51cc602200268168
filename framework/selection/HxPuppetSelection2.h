// HxPuppetSelection2: the cloak room, where the user chooses the body (one
// of the project's "PuppetModels") and its skin under which the others see
// him, before the project's main model is loaded. It takes over the view
// with the room's camera, shows the current body turning on the room's
// marker, and acts on clicks at the room's buttons: "NEXT_KEY" and
// "PREV_KEY" change the body, "NEXT_SKIN" and "PREV_SKIN" (copies made here)
// its skin, "SELECT_KEY" chooses ("PUPPET SELECTED" to the front ends). The
// room's light then fades; once it is dark, and not while the session is
// connected but not yet logged on, the avatar takes the chosen body, the
// view goes back to it and the screen removes itself. A preset
// "PuppetSelected", or a single model, is handed over at once without the
// room.
//
// Skins: a body's first part with a property "HxPuppetSkins" lists them
// (";" or ","); a texture named "<skin>-<rest>" becomes "<other
// skin>-<rest>".
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/object/StrongPtr.h"
#include "framework/user/HxUserInputHandler.h"

class XoCamera;
class XoEntity;
class XoGroup;
class XoLight;
class XoMaterialProperty;
class XoRenderState;

ZEPH_CLASS_DESC(HxPuppetSelection2)

class HxPuppetSelection2 : public HxUserOutputHandler {
    ZEPH_DECLARE_CLASS(HxPuppetSelection2)

    static constexpr float kModelScale = 1.4f;
    // The buttons' glow at rest and under the mouse.
    static constexpr float kRestGlow = 0.15f;
    static constexpr float kHoverGlow = 0.4f;

    HxPuppetSelection2();
    HxPuppetSelection2(const HxPuppetSelection2&) = delete;
    HxPuppetSelection2& operator=(const HxPuppetSelection2&) = delete;
    // The room leaves the world.
    ~HxPuppetSelection2() override;

    // Once, when it joins a user with a scene: LoadPuppets.
    void Generate() override;
    void OnFrame(float seconds) override;
    // Never consumes.
    bool OnInput(int32_t id, const void* data) override;
    XoCamera* GetCamera() override;
    XoMicrophone* GetMicrophone() override { return nullptr; }

    // Loads the candidates and the room and takes the view; false (the
    // screen removed) when there is nothing to show.
    bool LoadPuppets();
    void SetPuppet();
    void NextPuppet();
    void PrevPuppet();
    void NextSkin();
    void PrevSkin();
    // Gives the current body the current skin; false when a texture of it
    // did not load.
    bool SetSkin();
    // The current body's skins.
    bool GetSkinsFromPuppet();
    // The state with the skin's texture in stage 0, made once per change;
    // the state itself without a skin texture; null when the texture does
    // not load.
    XoRenderState* Convert_State(XoRenderState* state, const char* skin);
    // The bar's segments for the percentage; outside an application frame
    // two frames run so that it shows. True at 100 %.
    bool ProgressBarSet(int32_t percent);

    int32_t GetModelCount() const { return static_cast<int32_t>(files_.size()); }
    int32_t GetCurrent() const { return current_; }
    const std::string& GetModelFile(int32_t index) const { return files_[static_cast<size_t>(index)]; }
    const std::vector<std::string>& GetSkins() const { return skins_; }
    int32_t GetSkinIndex() const;
    bool IsSelected() const { return selected_; }
    XoGroup* GetRoot() const { return root_.get(); }
    XoGroup* GetModelGroup() const { return models_.get(); }
    XoLight* GetLight() const { return light_; }

private:
    // The debug text; the screen ends. False.
    bool Fail(const char* text);
    // Gives up the view, leaves the world, leaves the user.
    void End();
    // The current body's group.
    XoGroup* CurrentModel() const;
    // Loads one candidate into its own group; false when it does not load.
    bool LoadModel(const std::string& file);
    void HandOver(const std::string& file);
    // The room's entity of that name, or null.
    XoEntity* Find(const char* name) const;
    void SetGlow(float seconds);

    StrongPtr<XoGroup> root_;
    StrongPtr<XoGroup> room_;
    StrongPtr<XoGroup> models_;
    std::vector<std::string> files_;
    int32_t current_ = 0;
    std::vector<int32_t> skin_index_;
    std::vector<std::string> skins_;
    XoCamera* camera_ = nullptr;
    XoEntity* next_skin_ = nullptr;
    XoEntity* prev_skin_ = nullptr;
    // NEXT_KEY, PREV_KEY, SELECT_KEY, NEXT_SKIN, PREV_SKIN.
    XoMaterialProperty* materials_[5] = {};
    XoLight* light_ = nullptr;
    XoEntity* progress_bar_ = nullptr;
    bool selected_ = false;
    bool generated_ = false;
    bool ended_ = false;
    int32_t last_progress_ = -1;
    float sway_time_ = 0.0f;
    // Source states and their converted ones, for one skin change.
    std::unordered_map<const XoRenderState*, StrongPtr<XoRenderState>> converted_;
};
