/*
 * Keeps a file object obtained from the file service and works on its borrowed descriptor, with
 * positions counted from start_. Opening, creating and appending first close what was held, then
 * go through the service or, without one, straight to DFile. AttachAndDelete is the single place
 * where ownership passes in, and Close is where it ends.
 */
#include "core/stream/DSmartFile.h"

#include "core/kernel/ServicePtr.h"
#include "core/stream/XoFileManager.h"

namespace {
ServicePtr<XoFileManager> file_service(zeph::kCoreCache);
} // namespace

DSmartFile::~DSmartFile() { Close(); }

bool DSmartFile::Close()
{
    if (owned_) {
        // The descriptor belongs to the kept object, which closes it.
        ForgetHandle();
        owned_.reset();
    }
    start_ = size_ = 0;
    return DFile::Close();
}

bool DSmartFile::AttachAndDelete(std::unique_ptr<DFile> file)
{
    Close();
    if (!file || !file->IsOpen())
        return false;
    BorrowHandle(file->GetHandle());
    owned_ = std::move(file);
    start_ = 0;
    return true;
}

bool DSmartFile::Open(const char* name, bool write)
{
    Close();
    XoFileManager* service = file_service.get();
    if (!service) {
        if (!DFile::Open(name, write))
            return false;
        size_ = GetSize();
        return true;
    }
    if (!write) {
        int32_t size = 0;
        // A miss in the packages gives null, which AttachAndDelete refuses, and the plain open
        // below follows. The offset and size are set only after attaching, because attaching
        // resets both to 0.
        if (AttachAndDelete(service->OpenInPackages(name, &size))) {
            // A window onto the entry inside the package file.
            start_ = GetPos();
            size_ = size;
            return true;
        }
    }
    if (!AttachAndDelete(service->Open(name, write)))
        return false;
    size_ = GetSize();
    return true;
}

bool DSmartFile::Create(const char* name, bool write)
{
    Close();
    XoFileManager* service = file_service.get();
    if (!service)
        return DFile::Create(name, write);
    return AttachAndDelete(service->Create(name, write));
}

bool DSmartFile::Append(const char* name)
{
    Close();
    XoFileManager* service = file_service.get();
    if (!service)
        return DFile::Append(name);
    return AttachAndDelete(service->Append(name));
}

int64_t DSmartFile::FilePos() const { return GetPos() - start_; }

// With an entry of 100 bytes at offset 4096, SeekTo(10) sets position 4106 and SeekEnd(20) sets
// 4176. A distance above the size turns negative and is refused.
bool DSmartFile::SeekTo(int64_t position) { return position >= 0 && SetPos(start_ + position); }

bool DSmartFile::SeekEnd(int64_t distance) { return SeekTo(size_ - distance); }
