/*
 * Takes snapshots of what the user's video device shows and saves them as JPEG files, driven by
 * text messages. OnInput recognises the command word, checks the origin and hands the number after
 * the word to Snap, which grabs the picture, scales it if asked and exports it. A dialog snapshot
 * goes to a file the user picks, by way of ExportWhole; a temporary one exists only while its name
 * is announced through the user's OnText. One of the commands also puts the camera position on the
 * clipboard as a GOTO message. Nothing is kept between two messages.
 */
#include "framework/snap/HxImageSaver.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "core/kernel/XoCOMService.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/object/PropertyText.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoCamera.h"
#include "core/stream/DFile.h"
#include "core/stream/XoBitmapIO.h"
#include "framework/HxCore.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/user/HxUser.h"
#include "platform/AtomicFile.h"
#include "platform/Clipboard.h"
#include "platform/MessageBox.h"
#include "platform/SaveDialog.h"

HXCORE_IMPLEMENT_CLASS_EX(HxImageSaver, HxUserInputHandler, "Skylume ImageSaver", "HxCore", true, framework)

namespace {

// Texts of at most this many characters, as the system keeps names.
constexpr size_t kMaxText = 255;

// The user's profile folder, as the dialog starts in it.
std::string ProfileFolder()
{
    const char* home = std::getenv("HOME");
    // A path over 255 characters counts as no folder at all rather than being cut, since a cut
    // path would name another place.
    if (!home || std::strlen(home) > kMaxText)
        return "";
    return home;
}

// The host's main window, which owns the dialog; 0 for the root window.
uint64_t MainWindow()
{
    auto* com = zeph_cast<XoCOMService>(zeph_FindService(&XoCOMService::_CD));
    DProperty* window = com ? com->GetPropertyByName("MainHWND") : nullptr;
    if (!window)
        return 0;
    const zephTypes::DynString text = window->ToString();
    // Base 0 lets the text choose its notation: "0x1a" and "26" both give 26. Text without a
    // number gives 0, the root window.
    return std::strtoull(text.c_str(), nullptr, 0);
}

// Writes the file whole: the exporter writes a private temporary file,
// whose bytes then replace the named file in one step, so that a failing
// export or a full disk leaves no half-made picture and an old file as it
// was.
bool ExportWhole(XoBitmapExport* exporter, XoTexture* texture, const std::string& file)
{
    DFile_temp temp("ZEPH", ".jpg");
    if (!*temp.GetName()) {
        zeph_Error("ImageSaver: no temporary file can be made for the snapshot");
        return false;
    }
    // The exporter writes to the file by its name, so the handle is closed first; temp itself must
    // live until the bytes have been read back.
    temp.Close();
    if (!exporter->Export(temp.GetName(), texture))
        return false;
    std::ifstream in(temp.GetName(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened has its fail bit set and ends here, before an empty content
    // could replace the user's file.
    if (!in.good() && !in.eof()) {
        zeph_Error(("ImageSaver: cannot read the snapshot back from " + std::string(temp.GetName())).c_str());
        return false;
    }
    if (!zeph::platform::ReplaceFileContents(zeph::platform::WriteTargetOf(file), bytes)) {
        zeph_Error(("ImageSaver: cannot write the snapshot to " + file).c_str());
        return false;
    }
    return true;
}

} // namespace

std::optional<std::string> SaveFileDialog(const char* filter, const char* default_extension, const char* initial_folder)
{
    zeph::platform::SaveDialogRequest request;
    request.title = "Save Snapshot As....";
    request.filter_name = filter ? filter : "";
    request.default_extension = default_extension ? default_extension : "";
    // Built from the extension just stored, so that line has to come first: "jpg" gives "*.jpg".
    request.filter_pattern = "*." + request.default_extension;
    request.initial_folder = initial_folder ? initial_folder : "";
    request.owner = MainWindow();
    return zeph::platform::SaveFileDialog(request);
}

// Returns false on every path, also after a snapshot, so the answer does not tell whether anything
// was saved.
bool HxImageSaver::OnInput(int32_t id, const void* data)
{
    if (id != HXMSG_TEXT || !data)
        return false;
    const char* text = static_cast<const char*>(data);
    // Words are compared as prefixes, so the longer one must come first: otherwise "SNAPDIALOGEX
    // 200" would match SNAPDIALOG, leave "EX 200" as the number and copy the camera position too.
    static const struct {
        const char* word;
        Destination destination;
        bool clipboard;
    } words[] = {
        {"SNAPDIALOGEX", Destination::Dialog, false},
        {"SNAPDIALOG", Destination::Dialog, true},
        {"SNAPTOTEMP", Destination::Temp, false},
    };
    for (const auto& w : words) {
        const size_t length = std::strlen(w.word);
        if (std::strncmp(text, w.word, length) != 0)
            continue;
        HxUser* user = GetUser();
        if (!user)
            return false;
        const HxOrigin origin = user->GetOrigin();
        // The origin is checked before any picture is taken, dialog opened or clipboard changed.
        if (!HxAllows(origin, HxOrigin::Page)) {
            zeph_Debug("ImageSaver: %s refused: its origin is %s", w.word, HxOriginName(origin));
            return false;
        }
        // n in C notation, 0 when there is none.
        Snap(w.destination, zeph::ParseIntegerText(text + length));
        // Done whether or not Snap saved a file, since Snap reports nothing back; cancelling the
        // dialog does not prevent it.
        if (w.clipboard)
            CopyCameraPosition();
        return false;
    }
    return false;
}

void HxImageSaver::Snap(Destination destination, uint32_t n)
{
    HxUser* user = GetUser();
    XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr;
    XoRenderTarget* target = spectator ? spectator->GetVideoDevice() : nullptr;
    if (!target)
        return;
    StrongPtr<XoBitmapExport> exporter;
    if (XoBasic* made = zeph_CreateClassByName("XoJpegExport")) {
        exporter = zeph_cast<XoBitmapExport>(made);
        // An object of another class was never taken over by the StrongPtr, so it has to be
        // deleted by hand.
        if (!exporter)
            made->Delete();
    }
    if (!exporter)
        return;
    // Grabbed before the dialog opens, so the file shows the moment of the command and not that of
    // the user's answer.
    std::unique_ptr<zephTypes::DBitmap> picture = target->GrabBitmapFull();
    if (!picture)
        return;

    if (n != 0) {
        // The size that fitting into n high and 2n wide gives, checked
        // before anything of that size is made.
        const int64_t width = picture->GetWidth();
        const int64_t height = picture->GetHeight();
        const int64_t box_width = 2 * static_cast<int64_t>(n);
        const int64_t box_height = n;
        // Compares the proportions by cross-multiplying, which avoids rounding. With n = 200 the
        // box is 400 x 200: a 1920 x 1080 picture has 384000 < 432000 and becomes 355 x 200, a
        // 3000 x 1000 one is limited by width and becomes 400 x 133.
        const bool by_height = width * box_height < height * box_width;
        const int64_t fit_width = by_height ? width * box_height / height : box_width;
        const int64_t fit_height = by_height ? box_height : height * box_width / width;
        // Either the height is n or the width is 2n, so this also bounds n before the casts to 32
        // bits below. The lower bound catches extreme shapes: 3000 x 1 with n = 1 would get a
        // height of 2 / 3000 = 0.
        if (fit_width < 1 || fit_height < 1 || fit_width > kMaxSide || fit_height > kMaxSide) {
            zeph_Error(zephTypes::String::Format("ImageSaver: a snapshot of size %u would be %lld x %lld pixels; "
                                                 "a side must be 1 to %lld pixels; nothing saved",
                                                 n, static_cast<long long>(fit_width),
                                                 static_cast<long long>(fit_height),
                                                 static_cast<long long>(kMaxSide))
                           .c_str());
            return;
        }
        picture->ResizeToFit(static_cast<int32_t>(box_width), static_cast<int32_t>(box_height));
    }
    StrongPtr<XoTexture> texture = new XoTexture;
    // The texture takes over the bitmap; picture is empty from here on.
    texture->SetData(std::move(picture));

    if (destination == Destination::Temp) {
        DFile_temp temp("ZEPH", ".jpg");
        if (!*temp.GetName()) {
            zeph_Error("ImageSaver: no temporary file can be made for the snapshot");
            return;
        }
        temp.Close();
        // Only a picture that was written is announced; the file goes when
        // the announcement has travelled the chain.
        if (exporter->Export(temp.GetName(), texture)) {
            const std::string announcement = std::string("SNAPPEDTOFILE ") + temp.GetName();
            // The announcement carries the user's current origin. A receiver that needs the
            // picture for longer must copy it during this call.
            user->OnText(announcement.c_str(), user->GetOrigin());
        }
        return;
    }

    const std::string profile = ProfileFolder();
    const std::optional<std::string> file = SaveFileDialog("JPG (*.jpg)", "jpg", profile.c_str());
    // A cancelled dialog ends quietly, without an error message.
    if (!file || file->empty())
        return;
    if (file->size() > kMaxText) {
        zeph_Error("ImageSaver: the file name chosen is longer than 255 characters; nothing saved");
        return;
    }
    ExportWhole(exporter, texture, *file);
}

void HxImageSaver::CopyCameraPosition()
{
    HxUser* user = GetUser();
    HxPuppet* puppet = user ? user->GetPuppet() : nullptr;
    XoCamera* camera = puppet ? puppet->GetCamera() : nullptr;
    if (!camera)
        return;
    const zephTypes::Vector3& position = camera->GetWorldPosition();
    // Converts to whole degrees, cutting towards zero: 1.5 radians are 85.94 and give 85.
    // Converting a float that is not finite or does not fit an int is undefined, so such values
    // become 0; 2.0e9 lies just below the largest int.
    const auto degrees = [](float radians) {
        const float value = radians * 57.29578f;
        return std::isfinite(value) && std::fabs(value) < 2.0e9f ? static_cast<int>(value) : 0;
    };
    // Large enough even for the largest floats: "%.2f" needs at most 43 characters for each of the
    // three coordinates.
    char text[kMaxText + 1];
    std::snprintf(text, sizeof text, "hxmsg:GOTO XYZDE %.2f %.2f %.2f %d %d", static_cast<double>(position.x),
                  static_cast<double>(position.y), static_cast<double>(position.z), degrees(camera->GetWorldAz()),
                  degrees(camera->GetWorldEl()));
    // The user is told only when the clipboard really took the text.
    if (zeph::platform::SetClipboardText(text))
        zeph::platform::MessageBox("ImageSaver", "Puppet location was copied into the clipboard",
                                   zeph::platform::kMbOk | zeph::platform::kMbTaskModal);
}

bool HxImageSaver::SaveObjectImage(XoEntity*, int32_t, int32_t, const char*, zephTypes::Color32,
                                   const zephTypes::Vector3&)
{
    zeph_Error("ImageSaver: SaveObjectImage is not available; nothing saved");
    return false;
}
