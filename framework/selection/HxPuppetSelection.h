// HxPuppetSelection: the first-generation appearance screen, a row of the
// project's "PuppetModels" bodies under a 3D text menu ("Please choose your
// appearance to others", "Accept this?", "[ YES ]", "[ NO ]", "Next >",
// "< Prev"). The row glides to the chosen body, which steps forward and
// turns; "[ YES ]" or a double click on the turning body gives it to the
// avatar, and the screen removes itself. Clicks count only while the avatar
// has no body yet. Every glide keeps to MotionProfile's speed limit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/object/StrongPtr.h"
#include "framework/selection/MotionProfile.h"
#include "framework/user/HxUserInputHandler.h"

class XoCamera;
class XoEntity;
class XoGroup;

ZEPH_CLASS_DESC(HxPuppetSelection)

class HxPuppetSelection : public HxUserOutputHandler {
    ZEPH_DECLARE_CLASS(HxPuppetSelection)

    static constexpr const char* kFont = "ShadowFont128";

    HxPuppetSelection();
    HxPuppetSelection(const HxPuppetSelection&) = delete;
    HxPuppetSelection& operator=(const HxPuppetSelection&) = delete;
    // The menu leaves the world.
    ~HxPuppetSelection() override;

    // Once, when it joins a user with a scene: LoadPuppets.
    void Generate() override;
    void OnFrame(float seconds) override;
    // Consumes only the click that accepts.
    bool OnInput(int32_t id, const void* data) override;
    XoCamera* GetCamera() override { return camera_; }
    XoMicrophone* GetMicrophone() override { return nullptr; }

    // Loads the row and the menu and takes the view; false (the screen
    // removed) with fewer than two bodies.
    bool LoadPuppets();
    // Chooses body n (wrapping); the row glides there.
    void SetPuppet(int32_t n);

    int32_t GetCurrent() const { return current_; }
    int32_t GetModelCount() const { return static_cast<int32_t>(files_.size()); }
    const std::string& GetModelFile(int32_t index) const { return files_[static_cast<size_t>(index)]; }
    // The body that turns, or -1.
    int32_t GetTurning() const { return turning_; }
    const MotionProfile& GetRowProfile() const { return row_; }
    float GetRowTime() const { return row_time_; }
    XoGroup* GetMenu() const { return menu_.get(); }
    XoGroup* GetRow() const { return row_group_; }

private:
    void End();
    void Accept();
    void MakeMenu();
    // The body the entity belongs to, or -1.
    int32_t ModelOf(XoEntity* entity) const;
    void StopTurning();

    StrongPtr<XoGroup> menu_;
    XoGroup* row_group_ = nullptr;
    XoCamera* camera_ = nullptr;
    std::vector<std::string> files_;
    std::vector<XoGroup*> models_;
    std::vector<XoEntity*> texts_;
    bool texts_measured_ = false;
    MotionProfile row_;
    float row_time_ = 0.0f;
    std::vector<MotionProfile> profiles_;
    std::vector<float> times_;
    int32_t current_ = -1;
    int32_t turning_ = -1;
    bool generated_ = false;
    bool ended_ = false;
};
