/*
 * Makes a uniquely named file under TMPDIR, or under /tmp when that is unset or empty, and removes
 * it with the object.
 */
#include "plugins/unrar/TempFile.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "plugins/unrar/RarNames.h"

DFile_temp::DFile_temp(const char* prefix, const char* suffix)
{
    const char* folder = std::getenv("TMPDIR");
    const std::string base = std::string(folder && *folder ? folder : "/tmp") + "/" + (prefix ? prefix : "");
    const std::string tail = suffix ? suffix : "";
    std::string name = base + "XXXXXX" + tail;
    if (name.size() > zephunrar::kMaxName)
        return;
    // mkstemps opens with O_EXCL and mode 0600.
    const int fd = ::mkostemps(name.data(), static_cast<int>(tail.size()), O_CLOEXEC);
    if (fd < 0)
        return;
    BorrowHandle(fd);
    name_ = name;
}

DFile_temp::~DFile_temp() { Remove(); }

void DFile_temp::Remove()
{
    Close();
    // Clearing the name afterwards keeps the destructor that follows an explicit Remove from
    // unlinking the path a second time.
    if (!name_.empty())
        ::unlink(name_.c_str());
    name_.clear();
}
