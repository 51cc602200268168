// DFile_temp: a file of its own in the system's temporary folder, made with
// mode 0600 (no other user can read what is extracted into it) and removed
// when the object is deleted.
#pragma once

#include <string>

#include "core/stream/DFile.h"

class DFile_temp : public DFile {
public:
    // The name is the folder, the prefix, six random characters and the
    // suffix (an extension keeps the file recognisable to importers that
    // choose by extension). Without a name (IsOpen false) nothing was made.
    explicit DFile_temp(const char* prefix = "ZEPH", const char* suffix = "");
    ~DFile_temp() override;

    // At most 255 characters; empty when no file could be made.
    const std::string& GetFileName() const { return name_; }
    // Closes the file and removes it now.
    void Remove();

private:
    std::string name_;
};
