// DSmartFile: the open file that streams and importers hold. It asks the
// file service for the name, so it can be a window onto one entry of a
// package file (start offset and size inside the underlying file); without a
// file service it opens plain files directly. A read-only open prefers a
// package entry over a plain file of the same name.
#pragma once

#include <cstdint>
#include <memory>

#include "core/stream/DFile.h"

class ZEPH_EXPORT DSmartFile : public DFile {
public:
    DSmartFile() = default;
    ~DSmartFile() override;

    bool Open(const char* name, bool write);
    bool Create(const char* name, bool write);
    bool Append(const char* name);
    bool Close();

    // Position relative to the start offset.
    int64_t FilePos() const;
    int64_t FileSize() const { return size_; }
    int64_t GetStartOffset() const { return start_; }
    bool EndOfFile() const { return FilePos() >= size_; }
    bool SeekTo(int64_t position);
    // Distance back from the end.
    bool SeekEnd(int64_t distance);

protected:
    // Takes over the file's descriptor and keeps the object, which closes it
    // when this file is closed or replaced; start offset 0. False for none.
    bool AttachAndDelete(std::unique_ptr<DFile> file);

private:
    std::unique_ptr<DFile> owned_;
    int64_t start_ = 0;
    int64_t size_ = 0;
};
