// HxDemoCamera: the demo plug-in's input handler. Pages, scripts and
// on-screen buttons drive it with text commands; it answers left clicks with
// the clicked object's database text, reports the direction of every left
// drag, starts and stops demo recordings and playbacks (commands and
// Shift+Ctrl+R / Shift+Ctrl+P), and owns the plug-in's other features:
// object commands, highlighting, on-screen buttons, guide lines, material
// commands and the picture board (framed pictures, their layout file and
// their upload). Its replies go to the user's front ends, at most 255
// characters each, except the XML texts handed to the pages.
//
// A demo is active while the demo avatar is set. No frame is recorded or
// replayed: a recording only creates its file, a playback only reads the
// demo's total length, so that stopping it can report the progress.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "core/object/SafePtr.h"
#include "framework/user/HxUserInputHandler.h"
#include "plugins/demo/DemoFolders.h"
#include "plugins/demo/GuideLines.h"
#include "plugins/demo/HighlightObject.h"
#include "plugins/demo/HxDemo.h"
#include "plugins/demo/LayoutLoad.h"
#include "plugins/demo/MaterialCommands.h"
#include "plugins/demo/ObjectCommands.h"
#include "plugins/demo/OnScreenButton.h"
#include "plugins/demo/PaintingObject.h"
#include "plugins/demo/RecordArray.h"

#include "framework/avatar/HxPuppet.h"
class XoGroup;

ZEPH_CLASS_DESC(HxDemoCamera)

class HXDEMO_EXPORT HxDemoCamera : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(HxDemoCamera)

    HxDemoCamera();
    HxDemoCamera(const HxDemoCamera&) = delete;
    HxDemoCamera& operator=(const HxDemoCamera&) = delete;
    ~HxDemoCamera() override;

    // Applies the layouts whose fetch has ended.
    void OnFrame(float) override;
    bool OnInput(int32_t id, const void* data) override;

    // The scene's world group, looked up once and kept.
    XoGroup* GetWorld();
    // A reply to the front ends, cut at 255 characters.
    void Reply(const std::string& text);
    // A reply sent whole: XML texts for the pages, which a cut would break.
    void ReplyWhole(const std::string& text);

    bool IsDemoActive() const { return demo_avatar_ != nullptr; }
    bool IsRecording() const { return IsDemoActive() && record_file_.IsOpen(); }
    bool IsPlaying() const { return IsDemoActive() && play_file_.IsOpen(); }
    float GetTotalLength() const { return total_length_; }
    hxdemo::HighlightObject& GetHighlighter() { return highlighter_; }
    hxdemo::RecordArray<hxdemo::OnScreenButton>& GetButtons() { return buttons_; }
    hxdemo::GuideLines& GetGuideLines() { return guide_lines_; }
    hxdemo::ObjectCommands& GetObjectCommands() { return objects_; }
    hxdemo::MaterialSettings& GetMaterialSettings() { return materials_; }
    hxdemo::RecordArray<hxdemo::PaintingObject>& GetPictures() { return pictures_; }
    // The pictures' group "_PaintingObjects"; null before the first picture
    // command.
    XoGroup* GetPicturesGroup() const { return pictures_group_.get(); }

private:
    // The text commands; true when the command is consumed.
    bool Dispatch(const char* text);
    bool DemoCommand(std::string argument);
    void StartRecording(const std::string& name);
    void StartPlaying(const std::string& name);
    void StopDemo();
    void ReplyCamera();
    void InfoLine(const char* text);
    void ButtonDown();
    void ButtonUp();
    bool KeyDown(intptr_t key);
    void OnScreenButtonCommand(std::string argument);
    void PaintingCommand(std::string argument);
    // Makes the pictures' group under the world group when there is none.
    void PreparePicturesGroup();
    // The pictures' layout file: saved to the desktop, loaded from a file,
    // a URL or the project's layout.
    void SaveLayout();
    void LoadLayout(std::string source);
    // The loads that are done, from the oldest, up to the first still
    // fetching; each ends with "XML_LAYOUT_LOADED".
    void ApplyLayoutLoads();
    void ReadLayout(hxdemo::XmlDom::Node root);

    hxdemo::DemoFile record_file_;
    DFile play_file_;
    SafePtr<HxPuppet> demo_avatar_;
    float total_length_ = 0.0f;
    float position_ = -1.0f;
    // In the user's normalised screen coordinates.
    struct Point {
        float x = 0.0f;
        float y = 0.0f;
    };
    Point down_;
    Point up_;
    hxdemo::ObjectCommands objects_;
    hxdemo::MaterialSettings materials_;
    hxdemo::HighlightObject highlighter_;
    SafePtr<XoGroup> world_;
    hxdemo::RecordArray<hxdemo::OnScreenButton> buttons_;
    hxdemo::GuideLines guide_lines_;
    hxdemo::RecordArray<hxdemo::PaintingObject> pictures_;
    StrongPtr<XoGroup> pictures_group_;
    std::deque<std::unique_ptr<hxdemo::LayoutLoad>> layout_loads_;
};
