#include "host/config/HostStartup.h"

namespace waymark {

std::recursive_mutex& CommandLock()
{
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

uint32_t FlashPlayerMajorVersion()
{
    return 0;
}

void CheckFlashPlayer()
{
    // A version of 11 or more needs nothing; below it the original offered
    // the installer beside the program, which cannot run here.
    (void)FlashPlayerMajorVersion();
}

} // namespace waymark
