// libFuzzer target for the RAR readers, decryption included (the package
// password is the default one): every input is an archive opened as
// a package (listing, searching, every entry opened as a file and as a
// stream, read forward and back) and through the stream's first-entry form;
// the RAR 5 encryption probe reads it from every offset a header may start
// at. Built and run by scripts/fuzz-rar.sh with the tests' archives as
// seeds; the replay test in fuzz/tests runs it over them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "core/kernel/Zeph.h"
#include "core/object/StrongPtr.h"
#include "core/stream/DFile.h"
#include "core/testing/TempDir.h"
#include "plugins/unrar/RarCrypt.h"
#include "plugins/unrar/RarReader.h"
#include "plugins/unrar/UnrarStream.h"
#include "plugins/unrar/XoRarPackage.h"
#include "platform/DebugOutput.h"

namespace {

void ReadAll(XoFileStreamReader& stream)
{
    char buffer[4096];
    int32_t total = 0;
    for (int32_t n; (n = stream.ReadBlock(buffer, sizeof buffer)) > 0;) {
        total += n;
        if (total == 8192 && stream.SeekBy(-6000))
            total -= 6000;
    }
    stream.ReadByte();
}


} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    zeph::platform::SetDebugSink([](const char*) {});
    zeph_Init();
    // Encrypted seeds use few rounds; more would make each mutated salt a
    // long derivation.
    zephunrar::LimitRar5Rounds(4);
    // Unpacked entries go to a folder of the fuzzer's own.
    static const zeph::testing::TempDir folder("zeph-rar-fuzz"); // removed at the exit
    if (folder.path().empty())
        std::abort();
    ::setenv("TMPDIR", folder.path().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const int fd = ::memfd_create("archive", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    {
        StrongPtr<XoRarPackage> package = new XoRarPackage;
        package->SetVerboseLevel(-100);
        if (package->Open(path.c_str())) {
            DFindFile record;
            for (int32_t at = package->FindFirst("*", record, nullptr); at >= 0;
                 at = package->FindNext(at, "*", record, nullptr)) {
                const std::string name = record.name.c_str();
                if (std::unique_ptr<DFile> file = package->OpenFile(name.c_str(), nullptr)) {
                    char buffer[4096];
                    while (file->Read(buffer, sizeof buffer) > 0) {
                    }
                }
                if (std::unique_ptr<XoFileStreamReader> stream = package->OpenStream(name.c_str()))
                    ReadAll(*stream);
            }
            package->FindFirst("?*.t?e", record, nullptr);
        }
        UnrarStream first;
        if (first.OpenEntry(path.c_str(), ""))
            ReadAll(first);
    }
    for (size_t at = 0; at < size && at < 64; ++at)
        zephunrar::Rar5BlocksEncrypted(fd, static_cast<int64_t>(at));
    ::close(fd);
    return 0;
}
