// HxImageSaver: saves the user's current 3D view as a JPEG file on text
// commands, into a file the user names in the save dialog or into a private
// temporary file that another handler reads while the text "SNAPPEDTOFILE "
// and its path travel the user's input chain:
//   "SNAPDIALOGEX" [n]   snapshot to a file chosen in the save dialog
//   "SNAPDIALOG" [n]     the same, then the avatar's camera position goes to
//                        the clipboard as "hxmsg:GOTO XYZDE x y z az el"
//   "SNAPTOTEMP" [n]     snapshot to a temporary file, announced, removed
// With n the picture is scaled to fit n pixels high and 2n wide. The words
// write files and show dialogs, so commands of model or session origin are
// refused. The commands also reach the handlers after this one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/types/Color.h"
#include "core/types/Vector3.h"
#include "framework/HxExport.h"
#include "framework/user/HxUserInputHandler.h"

class XoEntity;

ZEPH_CLASS_DESC(HxImageSaver)

class HXCORE_EXPORT HxImageSaver : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(HxImageSaver)

    // The largest snapshot a side, in pixels.
    static constexpr int64_t kMaxSide = 16384;

    HxImageSaver() = default;

    // Acts on the three words and answers false, so that they travel on.
    bool OnInput(int32_t id, const void* data) override;

    // Not available: writes nothing, reports it and answers false.
    bool SaveObjectImage(XoEntity* entity, int32_t width, int32_t height, const char* file,
                         zephTypes::Color32 background, const zephTypes::Vector3& direction);

private:
    enum class Destination { Dialog, Temp };

    // Grabs the view, scales it for n and writes it; for Temp the path is
    // announced through the user's input chain before the file goes.
    void Snap(Destination destination, uint32_t n);
    void CopyCameraPosition();
};

// The save dialog of snapshots and other files the user names: one filter
// entry (the description and "*." with the default extension), the default
// extension added to a name typed without one, started in the initial
// folder, over the host's main window. The chosen name, or none when the
// dialog was cancelled.
HXCORE_EXPORT std::optional<std::string> SaveFileDialog(const char* filter, const char* default_extension,
                                                        const char* initial_folder);
