/*
 * Resolves file names to open files, trying search folders and loaded packages in array order.
 * Successful opens through Open and OpenInPackages pass through Opened, which builds the list that
 * WriteDumpFile saves; refusals in Open, Create and Append pass through Failed. DoStart loads the
 * default packages and puts the empty search path in place, and DoStop writes the list before
 * clearing it. Searches keep their place in the caller's record, so FindNext can move from one
 * package to the next and then to the disk.
 */
#include "core/stream/DefFileManager.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/stream/DFile.h"
#include "core/stream/FilePath.h"
#include "core/stream/FileStream.h"
#include "platform/PathResolve.h"

using zephTypes::String;

ZEPH_IMPLEMENT_CLASS(DefFileManager, XoFileManager, "File manager", "zeph DefMgr")

namespace {

bool HasSeparator(const char* name) { return std::strchr(name, '/') || std::strchr(name, '\\'); }

String LowerCase(const char* text)
{
    String out = text ? text : "";
    // tolower is undefined for negative values, hence the cast to unsigned char.
    for (char* p = out.Buffer(); *p; ++p)
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return out;
}

// Search paths are stored lower-case with "\" separators and a final "\".
String SearchPathForm(const char* folder)
{
    String path = folder ? folder : "";
    // The empty path stays empty because it stands for the current folder; NormalizeFolderPath
    // would turn it into "\". "Data/Tex" becomes "data\tex\".
    if (path.IsEmpty())
        return path;
    path = zephTypes::NormalizeFolderPath(path);
    return LowerCase(path);
}

// Gives an empty string in place of null, so that callers can compare and join names without a
// test.
const char* PackageName(const XoPackageFile* package)
{
    const char* name = package ? package->GetOwnName() : nullptr;
    return name ? name : "";
}

// Writes a whole file under a name through a fresh temporary file in the
// same folder and a rename, so that whatever sits under the name (a link
// planted in a shared folder, say) is replaced, never written through.
bool ReplaceFile(const std::string& path, const std::string& contents)
{
    const size_t slash = path.rfind('/');
    // The folder is kept because rename works only within one file system: "out/names.txt" gives
    // "out/.zeph-XXXXXX". mkstemp writes the real name over the X's, so temp must be a writable
    // string and is used again below.
    std::string temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".zeph-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    // The mask can only be read by setting it, so it is put back at once. mkstemp makes the file
    // private to its owner; with mask 022 the mode becomes 0644, as for an ordinary new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from done. An error or a zero
    // result ends it and leaves done short of the size.
    while (done < contents.size()) {
        const ssize_t put = ::write(fd, contents.data() + done, contents.size() - done);
        if (put <= 0)
            break;
        done += static_cast<size_t>(put);
    }
    const bool written = done == contents.size() && ::close(fd) == 0;
    // The rename comes only after the whole text is written and close has reported no error, so a
    // failure leaves the old file in place.
    if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

// A manager destroyed without DoStop still has its password wiped; the unique_ptr alone would free
// the bytes without clearing them.
DefFileManager::~DefFileManager() { ForgetPassword(); }

void DefFileManager::DoAddProperties()
{
    XoFileManager::DoAddProperties();
    AddPropertyReg("AllowNormalFiles")->_Set(allow_normal_files_);
    AddPropertyReg("DumpFileNames")->_Set(dump_file_names_);
    AddPropertyReg("DefaultPackages")->_Set(default_packages_);
}

bool DefFileManager::DoStart()
{
    if (!default_packages_.IsEmpty())
        LoadPackages(default_packages_);
    // Cleared after the packages are loaded, so the list starts empty here. Search paths set
    // before the start are dropped as well.
    opened_.RemoveAll();
    search_paths_.RemoveAll();
    // Names are first tried as given, relative to the current folder.
    search_paths_.Add(String());
    return NoError();
}

bool DefFileManager::DoStop(bool)
{
    packages_.RemoveAll();
    // Has to come before opened_ is cleared, since that array is what gets written.
    if (!dump_file_names_.IsEmpty())
        WriteDumpFile();
    opened_.RemoveAll();
    search_paths_.RemoveAll();
    ForgetPassword();
    crypto_ = nullptr;
    return NoError();
}

void DefFileManager::WriteDumpFile()
{
    std::string path;
    // "C:\log\names.txt" keeps only its file name and ends up as "names.txt" in the temporary
    // folder.
    if (zeph::platform::IsDrivePath(dump_file_names_.c_str())) {
        // A drive means nothing here: the file goes to the temporary folder.
        path = DFile_temp::TemporaryFolder() + "/" + zephTypes::GetFileNamePart(dump_file_names_);
    } else {
        path = zeph::platform::ResolvePath(dump_file_names_.c_str());
    }
    std::string contents;
    for (const String& name : opened_) {
        contents += name.c_str();
        contents += "\r\n";
    }
    ReplaceFile(path, contents);
}

void DefFileManager::Opened(const char* text)
{
    // The notice goes out on each call, while the list takes a text only the first time.
    // Lower-casing makes "Wall.tga" and "wall.TGA" one entry, and the order is that of first
    // opening.
    zeph_Notify(this, NOTIFY_FILE_OPENED, text);
    const String lower = LowerCase(text);
    for (const String& name : opened_)
        if (name == lower)
            return;
    opened_.Add(lower);
}

void DefFileManager::Failed(const char* what, const char* name)
{
    // The last error is set each time, but the error report goes out only from verbose level 2 up.
    // A null name leaves just the leading text.
    const std::string text = std::string(what) + (name ? name : "");
    SetLastError(ZEPH_FILE_ERROR_WORD, text.c_str());
    if (GetVerboseLevel() >= 2)
        zeph::zeph_ErrorCode(ZEPH_FILE_ERROR_WORD, this, text.c_str());
}

// ---- packages --------------------------------------------------------------------

bool DefFileManager::AddPackage(const char* name)
{
    // A package already held under this name goes first, so that loading it again replaces it
    // instead of adding a second one.
    RemovePackage(name);
    const int32_t count = zeph_GetClassDescCount();
    for (int32_t i = 0; i < count; ++i) {
        ClassDesc* cd = zeph_GetClassDescNo(i);
        // Each registered class derived from XoPackageFile gets a new object to try the file with,
        // and the first one whose Open succeeds is kept. The others are released when their
        // StrongPtr goes out of scope.
        if (!cd || !cd->IsKindOfID(XoPackageFile::_ID))
            continue;
        StrongPtr<XoPackageFile> package = zeph_create<XoPackageFile>(cd);
        if (!package)
            continue;
        if (package->Open(name)) {
            packages_.Add(package);
            return true;
        }
    }
    return false;
}

int32_t DefFileManager::LoadPackages(const char* pattern)
{
    int32_t added = 0;
    DFindFile find;
    // Matches with a negative size are passed over, and the result counts only packages that
    // opened.
    for (bool found = find.FindFirst(pattern); found; found = find.FindNext())
        if (find.size >= 0 && AddPackage(find.name))
            ++added;
    return added;
}

bool DefFileManager::RemovePackage(const char* name)
{
    const char* wanted = name ? name : "";
    for (int32_t i = 0; i < packages_.Count(); ++i) {
        if (::strcasecmp(PackageName(packages_[i]), wanted) != 0)
            continue;
        const int32_t last = packages_.Count() - 1;
        // The last package fills the gap, so removal changes the search order: a, b, c without a
        // becomes c, b. For the last package itself this is a copy onto its own place.
        packages_.Set(i, packages_[last]);
        packages_.SetCount(last);
        return true;
    }
    return false;
}

// ---- opening ---------------------------------------------------------------------

std::unique_ptr<FileStream> DefFileManager::OpenStream(const char* name)
{
    // A stream that can't open the name is destroyed on return and the caller gets null; this
    // method itself neither records the name nor sets an error.
    auto stream = std::make_unique<FileStream>();
    if (!stream->OpenFile(name))
        return nullptr;
    return stream;
}

std::unique_ptr<FileStream> DefFileManager::CreateStream(const char* name)
{
    auto stream = std::make_unique<FileStream>();
    if (!stream->CreateStream(name))
        return nullptr;
    return stream;
}

std::unique_ptr<DFile> DefFileManager::OpenInPackages(const char* name, int32_t* size)
{
    for (int32_t i = 0; i < packages_.Count(); ++i) {
        XoPackageFile* package = packages_[i];
        std::unique_ptr<DFile> file = package->OpenFile(name, size);
        if (file) {
            // Two entries are recorded: "wall.tga" out of "data.vdl" adds "wall.tga @data.vdl" and
            // then "data.vdl". A miss stays silent, because DSmartFile asks here first and goes on
            // to Open.
            const std::string text = std::string(name) + " @" + PackageName(package);
            Opened(text.c_str());
            Opened(PackageName(package));
            return file;
        }
    }
    return nullptr;
}

std::unique_ptr<DFile> DefFileManager::Open(const char* name, bool write)
{
    if (!name || !*name) {
        Failed("Unable to open: ", name);
        return nullptr;
    }
    // Writing looks at plain files even when allow_normal_files_ is off; reading then goes
    // straight to the packages.
    if (allow_normal_files_ || write) {
        auto file = std::make_unique<DFile>();
        // A name with a folder in it is tried as given first, which also works when the empty
        // search path has been removed.
        if (HasSeparator(name) && file->Open(name, write)) {
            Opened(name);
            return file;
        }
        for (const String& folder : search_paths_) {
            // Plain joining is enough because stored folders end in "\": "data\" and "wall.tga"
            // give "data\wall.tga". The empty entry leaves the name unchanged.
            const std::string path = std::string(folder.c_str()) + name;
            if (file->Open(path.c_str(), write)) {
                Opened(path.c_str());
                return file;
            }
        }
        if (write) {
            // Packages are never written.
            Failed("Unable to open: ", name);
            return nullptr;
        }
    }
    if (std::unique_ptr<DFile> file = OpenInPackages(name, nullptr))
        return file;
    Failed("Unable to open: ", name);
    return nullptr;
}

// The name is used as given, without the search paths, and a created file isn't added to the
// opened list.
std::unique_ptr<DFile> DefFileManager::Create(const char* name, bool write)
{
    auto file = std::make_unique<DFile>();
    if (file->Create(name, write))
        return file;
    Failed("Unable to create: ", name);
    return nullptr;
}

std::unique_ptr<DFile> DefFileManager::Append(const char* name)
{
    auto file = std::make_unique<DFile>();
    if (name && *name) {
        // The first folder in which appending succeeds wins, so the order of the search paths
        // decides which file grows.
        for (const String& folder : search_paths_) {
            const std::string path = std::string(folder.c_str()) + name;
            if (file->Append(path.c_str()))
                return file;
        }
    }
    Failed("Unable to append to: ", name);
    return nullptr;
}

// ---- searching -------------------------------------------------------------------

bool DefFileManager::FindFirst(const char* pattern, DFindFile& record, bool with_packages)
{
    // Copied before the record is reset, so a pattern that points into the record itself stays
    // valid.
    const String wanted = pattern ? pattern : "";
    record.Close();
    record.pattern = wanted;
    record.size = -1;
    record.handle = -1;
    // A package index of -1 marks a disk search; FindNext and FindClose choose their way by it.
    record.package = -1;
    if (with_packages) {
        for (int32_t i = 0; i < packages_.Count(); ++i) {
            int32_t size = -1;
            const int32_t handle = packages_[i]->FindFirst(wanted, record, &size);
            if (handle >= 0) {
                record.handle = handle;
                record.package = i;
                record.size = size;
                return true;
            }
        }
        // Reached when no package has a match. A search that leaves packages out goes to the disk
        // whatever this flag says.
        if (!allow_normal_files_)
            return false;
    }
    return record.FindFirst(wanted);
}

bool DefFileManager::FindNext(DFindFile& record)
{
    if (record.package >= 0 && record.package < packages_.Count()) {
        const String pattern = record.pattern;
        int32_t size = -1;
        int32_t handle = packages_[record.package]->FindNext(record.handle, pattern, record, &size);
        // An exhausted package hands over to the next one with a match. With three packages and
        // record.package 1, only package 2 is still tried, and after it the disk.
        for (int32_t i = record.package + 1; handle < 0 && i < packages_.Count(); ++i) {
            handle = packages_[i]->FindFirst(pattern, record, &size);
            if (handle >= 0)
                record.package = i;
        }
        if (handle >= 0) {
            record.handle = handle;
            record.size = size;
            return true;
        }
        // From here on the record describes a disk search, so later calls skip the packages.
        record.package = -1;
        record.handle = -1;
        if (!allow_normal_files_)
            return false;
        return record.FindFirst(pattern);
    }
    record.package = -1;
    return record.FindNext();
}

void DefFileManager::FindClose(DFindFile& record)
{
    // While a package index is set, handle is a number that the package gave out and takes back in
    // FindNext, so the record isn't closed as a disk search.
    if (record.package < 0)
        record.Close();
}

// ---- search paths ----------------------------------------------------------------

void DefFileManager::AddSearchPath(const char* folder)
{
    // Comparing the stored form makes "Data/Tex" and "data\tex\" the same path, which is then kept
    // once.
    const String path = SearchPathForm(folder);
    for (const String& known : search_paths_)
        if (known == path)
            return;
    search_paths_.Add(path);
}

bool DefFileManager::RemoveSearchPath(const char* folder)
{
    const String path = SearchPathForm(folder);
    for (int32_t i = 0; i < search_paths_.Count(); ++i) {
        if (search_paths_[i] == path) {
            // The last entry takes the removed one's place.
            const int32_t last = search_paths_.Count() - 1;
            // The order in which Open and Append try folders changes with this: "", a, b, c
            // without a becomes "", c, b.
            search_paths_[i] = search_paths_[last];
            search_paths_.SetCount(last);
            return true;
        }
    }
    return false;
}

// ---- package password ------------------------------------------------------------

void DefFileManager::ForgetPassword()
{
    if (password_)
        ::explicit_bzero(password_.get(), static_cast<size_t>(password_size_));
    password_.reset();
    password_size_ = 0;
}

bool DefFileManager::SetPackagePassword(const CryptoBlock_t& password, XoCrypto* crypto)
{
    // An empty password is refused before anything changes, so the earlier one stays in force.
    if (password.size <= 0 || !password.data)
        return false;
    crypto_ = crypto;
    ForgetPassword();
    password_.reset(new uint8_t[static_cast<size_t>(password.size)]);
    // The bytes are kept just as they come in. When crypto is given, GetPackagePassword passes
    // them through its Decrypt on each request.
    std::memcpy(password_.get(), password.data, static_cast<size_t>(password.size));
    password_size_ = password.size;
    return true;
}

bool DefFileManager::GetPackagePassword(CryptoBlock_t& out)
{
    if (!password_)
        return false;
    if (crypto_) {
        const CryptoBlock_t kept{password_size_, password_.get()};
        return crypto_->Decrypt(kept, out);
    }
    // Without a buffer the caller gets one from malloc and has to free it, since no pointer to it
    // is kept here. With a buffer, out.size is its capacity on entry: 16 bytes take an 8-byte
    // password and come back as size 8, while 4 bytes give false.
    if (!out.data) {
        out.data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(password_size_)));
        if (!out.data)
            return false;
    } else if (out.size < password_size_) {
        return false;
    }
    std::memcpy(out.data, password_.get(), static_cast<size_t>(password_size_));
    out.size = password_size_;
    return true;
}
