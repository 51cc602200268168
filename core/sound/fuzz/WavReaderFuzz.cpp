// libFuzzer target for the ".wav" reader: every input is opened as a file by
// the streamed wave, then read whole through the cache and in pieces through
// cursors with seeks. Built and run by scripts/fuzz-wav.sh.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "core/kernel/Zeph.h"
#include "core/object/StrongPtr.h"
#include "core/sound/XoSoundWave.h"

namespace {

struct Core {
    Core() { zeph_Init(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Core core;
    const int fd = memfd_create("wav", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    {
        StrongPtr<XoStreamedWavSoundWave> wave = new XoStreamedWavSoundWave;
        if (wave->SetSource(path.c_str())) {
            (void)wave->GetTimeEstimate();
            if (wave->Lock()) {
                const auto* pcm = static_cast<const volatile uint8_t*>(wave->GetPCMData());
                const int32_t n = wave->GetPCMDataSize();
                if (pcm && n > 0)
                    (void)(pcm[0] + pcm[n - 1]);
                wave->Unlock();
            }
            wave->Flush();
            uint8_t piece[512];
            int32_t cursor = 0;
            while (wave->StreamedCopyBuffer(piece, sizeof piece, cursor) > 0) {
            }
            wave->StreamedSeekTo(size % 5000, cursor);
            wave->StreamedSeekBy(-static_cast<int32_t>(size % 700), cursor);
            (void)wave->StreamedGetPosition(cursor);
            wave->StreamedCopyBuffer(piece, sizeof piece, cursor);
        }
    }
    close(fd);
    return 0;
}
