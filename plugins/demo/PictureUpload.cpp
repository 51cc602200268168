/*
 * Sends a picture's image file to the project's web server by HTTP POST and keeps the server's
 * answer on disk. The request is gathered from application variables, then PostFile checks
 * address, HTTP object and file in turn, so its result tells which step stopped it. An answer of
 * whatever status is drained into a folder that belongs to the user. The open-file dialog at the
 * end is independent of the upload. Calls share two things: the atomic flag of the warning and the
 * folder name, which a mutex guards.
 */
#include "plugins/demo/PictureUpload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "core/kernel/XoServiceInterfaces.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephEngine.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/object/DProperty.h"
#include "core/object/StrongPtr.h"
#include "core/stream/DFile.h"
#include "plugins/demo/ArgScan.h"
#include "plugins/demo/DemoFolders.h"

namespace hxdemo {

namespace {

constexpr const char* kHttpClass = "zephDownload.XoHttpWin32";
constexpr const char* kAnswerFile = "PostPictureResult.html";

// The warning about a session text sent in the clear, once per run.
std::atomic<bool> g_plain_http_warned{false};

// Decides whether PostFile leaves out its plain http warning for a host. A bracketed IPv6 host is
// handled first, because cutting at the first colon would split the address itself: "[::1]:8080"
// has its bracket at index 4 and gives "::1".
bool IsLoopbackHost(std::string host)
{
    // Without the port.
    if (host.starts_with("[")) {
        const size_t end = host.find(']');
        host = end == std::string::npos ? host : host.substr(1, end - 1);
    } else if (const size_t colon = host.find(':'); colon != std::string::npos) {
        host.resize(colon);
    }
    return host == "localhost" || host.starts_with("127.") || host == "::1";
}

// The answer bytes, written at once to the answer file, which is made anew
// without following a link planted at its name.
void SaveAnswer(XoDownloadManager& http)
{
    const std::string folder = AnswerFolder();
    if (folder.empty())
        return;
    const std::string path = folder + kAnswerFile;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        zeph_Debug("upload answer not saved: cannot create %s", path.c_str());
        return;
    }
    std::vector<char> answer;
    // GetAvailable is asked again after each Read until it reports nothing more. The vector grows
    // by that count first, so Read has room for the bytes.
    for (int32_t count = http.GetAvailable(); count > 0; count = http.GetAvailable()) {
        const size_t at = answer.size();
        answer.resize(at + static_cast<size_t>(count));
        http.Read(answer.data() + at, count);
    }
    size_t written = 0;
    // write may take fewer bytes than asked, so the loop continues from the count already written.
    // An error or a zero ends it and leaves the file short.
    while (written < answer.size()) {
        const ssize_t n = ::write(fd, answer.data() + written, answer.size() - written);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    ::close(fd);
}

} // namespace

UploadRequest UploadRequest::FromApplication(std::string upload_name, std::string picture_file)
{
    UploadRequest request;
    request.upload_path = AppVariable("URL_PostUploadFile");
    request.root_path = AppVariable("URL_RootPath");
    request.session_text = AppVariable("SessionCooky");
    // Still unencoded here: PostFile encodes the name, and UrlEncode then applies its own limit to
    // the longer, escaped form.
    request.upload_name = Cut255(upload_name);
    request.picture_file = std::move(picture_file);
    return request;
}

std::string UrlEncode(std::string_view text)
{
    std::string out;
    for (const unsigned char c : text) {
        // Four bytes hold the longest piece, "%XX" and its zero. Working on bytes, a two-byte
        // character such as C3 A9 becomes "%C3%A9".
        char piece[4] = {static_cast<char>(c), 0, 0, 0};
        if (c == ' ')
            piece[0] = '+';
        else if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            std::snprintf(piece, sizeof piece, "%%%02X", c);
        const std::string_view add(piece);
        // The whole piece must fit: at 253 characters a letter still goes in, but an escape would
        // make 256 and ends the text there.
        if (out.size() + add.size() > 255)
            break;
        out += add;
    }
    return out;
}

std::string AnswerFolder()
{
    // The variable counts only when it is an absolute path to an existing directory owned by this
    // user; otherwise the temporary folder below is used.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        struct stat st {};
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
            std::string folder = runtime;
            return folder.ends_with('/') ? folder : folder + "/";
        }
    }
    // Made once per run, readable by the user alone; made again should it
    // have gone.
    static std::mutex mutex;
    static std::string made;
    std::lock_guard lock(mutex);
    struct stat st {};
    if (!made.empty() && (::lstat(made.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()))
        made.clear();
    if (made.empty()) {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "zeph-upload-XXXXXX").string();
        // mkdtemp replaces the X characters inside pattern itself, so pattern holds the real
        // folder name afterwards. On failure made stays empty, and the next call tries again.
        if (!ec && ::mkdtemp(pattern.data()))
            made = pattern + "/";
    }
    return made;
}

int32_t PostFile(const UploadRequest& request)
{
    if (request.upload_path.empty())
        return kUploadNoPath;
    // The closing "&" lets the session text follow as a further part of the query.
    const std::string bare =
        request.root_path + request.upload_path + "?filename=" + UrlEncode(request.upload_name) + "&";
    // The session text is never shown: lines name the URL without it.
    zeph_Debug("Posting geometry to URL %s", bare.c_str());
    std::string rest;
    bool https = false;
    if (bare.starts_with("http://")) {
        rest = bare.substr(7);
    } else if (bare.starts_with("https://")) {
        rest = bare.substr(8);
        https = true;
    } else {
        zeph_Error("Unknown protocol in _PostFile");
        return kUploadBadScheme;
    }
    const size_t slash = rest.find('/');
    if (slash == std::string::npos)
        return kUploadNoSlash;
    std::string host = Cut255(rest.substr(0, slash));
    const std::string path = rest.substr(slash) + request.session_text;
    // The exchange stands last, so the flag is used up only by an upload that really warns, not by
    // one over https, without session text or to a loopback host.
    if (!https && !request.session_text.empty() && !IsLoopbackHost(host) && !g_plain_http_warned.exchange(true))
        zeph_Warning("The picture upload sends the session text unencrypted (plain http)");
    if (https)
        host = "https://" + host;

    XoBasic* object = zeph_CreateClassByName(kHttpClass);
    StrongPtr<XoDownloadManager> http = object ? zeph_cast<XoDownloadManager>(object) : nullptr;
    if (!http) {
        // An object of another class fails the cast and is held by no pointer, so it has to be
        // deleted here.
        if (object)
            object->Delete();
        return kUploadNoHttp;
    }

    DFile file;
    if (!file.Open(request.picture_file.c_str(), false))
        return kUploadCannotOpen;
    const int64_t size = file.GetSize();
    if (size <= 0)
        return size == 0 ? kUploadEmptyFile : kUploadCannotOpen;
    // Read takes and returns 32-bit counts, so a larger file is refused before its size is
    // narrowed.
    if (size > INT32_MAX)
        return kUploadCannotOpen;
    std::vector<char> body(static_cast<size_t>(size));
    const int32_t read = file.Read(body.data(), static_cast<int32_t>(size));
    file.Close();
    if (read <= 0)
        return kUploadCannotOpen;
    DProperty* data = http->GetPropertyByName("PostData");
    if (!data)
        return kUploadNoHttp;
    // The count really read is passed on, not the file's size. The body vector must outlive the
    // Connect and Request calls below, as the data is handed over by pointer.
    data->Set(body.data(), PT_UNKNOWN, read, nullptr, 0, 0);
    http->SetProperty("PostDataSize", read);

    bool ok = false;
    if (http->Connect(host.c_str()) && http->Request(path.c_str())) {
        // Only status 200 counts as success, but the answer is saved either way, so a server's
        // error page can be read afterwards.
        ok = http->GetStatusCode() == 200;
        SaveAnswer(*http.get());
    }
    return ok ? kUploadOk : kUploadFailed;
}

std::optional<std::string> SelectPictureFile()
{
    zeph_DoFrame();
    zeph_DoFrame();
    zeph::platform::SaveDialogRequest request;
    request.title = "Select image file";
    request.filter_name = "image file (*.jpg)";
    request.filter_pattern = "*.jpg";
    request.default_extension = "jpg";
    std::optional<std::string> chosen = zeph::platform::OpenFileDialog(request);
    zeph_DoFrame();
    zeph_DoFrame();
    if (chosen && chosen->empty())
        chosen.reset();
    return chosen;
}

zeph::platform::SaveDialogHandler SetPictureDialogHandler(zeph::platform::SaveDialogHandler handler)
{
    return zeph::platform::SetSaveDialogHandler(std::move(handler));
}

} // namespace hxdemo
