// The picture board's upload and file dialog: a picture's image file is
// POSTed to the project's web server through the HTTP class
// "zephDownload.XoHttpWin32" (created by name), and a page can let the user
// pick a new image in the platform's open-file dialog.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/SaveDialog.h"
#include "plugins/demo/HxDemo.h"

namespace hxdemo {

// What one upload sends: read from the application's variables
// "URL_PostUploadFile", "URL_RootPath" and "SessionCooky" (empty when
// absent), the name given to "UPLOAD " and the picture's file.
struct UploadRequest {
    std::string upload_path;
    std::string root_path;
    std::string session_text;
    std::string upload_name;
    std::string picture_file;

    static UploadRequest FromApplication(std::string upload_name, std::string picture_file);
};

// Results of PostFile.
enum UploadResult : int32_t {
    kUploadOk = 1,
    kUploadNoPath = -1,
    kUploadBadScheme = -2,
    kUploadNoSlash = -3,
    kUploadNoHttp = -4,
    kUploadCannotOpen = -5,
    kUploadEmptyFile = -6,
    kUploadFailed = -7,
};

// POSTs the picture file; the server's answer, whatever its status, goes to
// "PostPictureResult.html" in AnswerFolder().
HXDEMO_EXPORT int32_t PostFile(const UploadRequest& request);

// The user's private folder for the answer: $XDG_RUNTIME_DIR, else a folder
// of the user alone made once per run in the temporary folder; ends with
// "/", empty when none could be made.
HXDEMO_EXPORT std::string AnswerFolder();

// Letters and digits kept, a blank as "+", every other byte of the UTF-8
// text as "%XX"; at most 255 characters, never a cut escape.
HXDEMO_EXPORT std::string UrlEncode(std::string_view text);

// The image the user picks in the open-file dialog; none when cancelled
// or empty.
HXDEMO_EXPORT std::optional<std::string> SelectPictureFile();
// Installs the dialog's back end for this plug-in (its own copy of the
// platform layer): the host's UI relay, or a test's scripted answers. An
// empty function restores the default (cancelled). Returns the previous.
HXDEMO_EXPORT zeph::platform::SaveDialogHandler SetPictureDialogHandler(zeph::platform::SaveDialogHandler handler);

} // namespace hxdemo
