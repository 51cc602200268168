// Two threads reading two entries of one archive at once, each through a
// stream of its own (run under ThreadSanitizer in the sanitizer phase).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/stream/FileStream.h"
#include "core/testing/CoreTestEnvironment.h"
#include "core/types/tests/BitmapTestSupport.h"
#include "plugins/unrar/tests/RarWriter.h"

#if defined(__SANITIZE_THREAD__)
// libarchive turns RAR 4 times into local time (mktime), and glibc renews
// the time zone there under a lock of its own that ThreadSanitizer cannot
// see.
extern "C" const char* __tsan_default_suppressions() { return "race:tzset_internal\n"; }
#endif

namespace {

[[maybe_unused]] ::testing::Environment* const environment = zeph::testing::AddCoreEnvironment();

std::string Bytes(size_t size, uint32_t seed)
{
    std::string out(size, '\0');
    for (char& c : out) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

XoFileStreamReader* NewStream()
{
    return zeph_cast<XoFileStreamReader>(zeph_CreateClass(zeph::ClassId("UnrarStream")));
}

} // namespace

TEST(UnrarThreads, TwoEntriesOfOneArchiveAtOnce)
{
    ASSERT_NE(zeph_LoadPlugIn("zephUnrar"), nullptr);
    for (rartest::Format format : {rartest::Format::Rar4, rartest::Format::Rar5}) {
        bitmap_test::TempDir dir;
        const std::string one = Bytes(400000, 1), two = Bytes(500000, 2);
        const std::vector<uint8_t> archive = rartest::RarWriter::Write(format, {{"one.bin", one}, {"two.bin", two}});
        std::ofstream(dir / "both.rar", std::ios::binary)
            .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));

        // Objects are made and deleted on this thread; each thread reads its own.
        XoFileStreamReader* streams[2] = {NewStream(), NewStream()};
        ASSERT_NE(streams[0], nullptr);
        ASSERT_NE(streams[1], nullptr);
        std::string got[2];
        const std::string urls[2] = {dir / "both.rar/one.bin", dir / "both.rar/two.bin"};
        auto read = [&](int i) {
            if (!streams[i]->OpenFile(urls[i].c_str()))
                return;
            char buffer[3000];
            for (int32_t n; (n = streams[i]->ReadBlock(buffer, sizeof buffer)) > 0;) {
                got[i].append(buffer, static_cast<size_t>(n));
                if (got[i].size() == 150000)
                    streams[i]->SeekBy(-100000); // back before the block: read again
            }
            streams[i]->CloseFile();
        };
        std::thread a(read, 0), b(read, 1);
        a.join();
        b.join();
        EXPECT_EQ(got[0], one.substr(0, 150000) + one.substr(50000));
        EXPECT_EQ(got[1], two.substr(0, 150000) + two.substr(50000));
        for (XoFileStreamReader* stream : streams)
            stream->Delete();
    }
}
