// Damaged and hostile object files end in a clear message, never in a
// crash, a hang or a runaway allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <new>
#include <string>
#include <vector>

#include "StreamTestSupport.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/stream/FileStream.h"
#include "core/stream/XoFileManager.h"
#include "core/testing/WaitUntil.h"

using namespace streamtest;

// The largest single allocation while tracking is on: a damaged length or id
// must not make the reader ask for what the file does not hold.
namespace {
std::atomic<bool> tracking{false};
std::atomic<size_t> largest{0};

void* Allocate(size_t n)
{
    if (tracking.load(std::memory_order_relaxed)) {
        size_t seen = largest.load(std::memory_order_relaxed);
        while (n > seen && !largest.compare_exchange_weak(seen, n))
        {
        }
    }
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
} // namespace

// Every unaligned form is replaced, so that each allocation and its release
// meet in the same pair.
void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

XoFileManager* Files() { return zeph_cast<XoFileManager>(zeph_GetService(&XoFileManager::_CD)); }

int32_t Value(FileStream& in, int32_t i)
{
    auto* node = zeph_cast<StreamTestNode>(in.GetObjectNo(i));
    return node ? node->value : -1;
}

} // namespace

TEST(HostileStreams, FixturesEndInAClearMessage)
{
    const struct {
        const char* file;
        const char* message; // logged, exactly
        std::vector<int32_t> values; // of the objects read, by stream id
    } cases[] = {
        // Would step back to its own header for ever.
        {"chunk_size_minus8.tre", "Invalid size (-8) of chunk 0x6B6E756A", {1}},
        // The parent's end is trusted: the object after it is still read.
        {"nested_chunk_past_parent.tre", nullptr, {0, 2}},
        {"stream_id_huge.tre", "Invalid stream id 2147483647", {2}},
        {"stream_id_negative.tre", "Invalid stream id -5", {2}},
        // The objects that lose their id stay alive until their chunks end.
        {"stream_id_repeated.tre", "Internal error (4) in chunk 0x656A626F", {4}},
        {"string_length_huge.tre", nullptr, {1, 2}},
        {"plugin_name_traversal.tre", "Invalid plug-in name: ../evil", {-1, -1, 3}},
    };
    const int32_t plugins = zeph_GetPlugInCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Log().Clear();
        largest = 0;
        tracking = true;
        FileStream in;
        const bool read = in.Read(DataFile(c.file).c_str());
        tracking = false;
        EXPECT_TRUE(read);
        EXPECT_LT(largest.load(), 1u << 20);
        if (c.message) {
            EXPECT_TRUE(Log().Logged(c.message)) << (Log().log.empty() ? "" : Log().log.front());
        }
        ASSERT_EQ(in.GetObjectCount(), static_cast<int32_t>(c.values.size()));
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(Value(in, static_cast<int32_t>(i)), c.values[i]) << i;
    }
    EXPECT_EQ(zeph_GetPlugInCount(), plugins);
}

TEST(HostileStreams, FixtureDetails)
{
    Log().Clear();
    FileStream in;
    ASSERT_TRUE(in.Read(DataFile("nested_chunk_past_parent.tre").c_str()));
    EXPECT_EQ(Log().Starting("Chunk 0x").size(), 1u);
    EXPECT_TRUE(Log().Starting("Chunk 0x")[0].find("runs past the end of its parent") != std::string::npos);

    Log().Clear();
    ASSERT_TRUE(in.Read(DataFile("stream_id_negative.tre").c_str()));
    EXPECT_TRUE(Log().Logged("Invalid stream id -1")) << "the data chunk's";

    // The string takes what the file holds; the chunk check puts the
    // reading back at the chunk's end.
    Log().Clear();
    ASSERT_TRUE(in.Read(DataFile("string_length_huge.tre").c_str()));
    EXPECT_EQ(Log().Starting("Internal error (-").size(), 1u);
    EXPECT_STREQ(zeph_cast<StreamTestNode>(in.GetObjectNo(1))->text.c_str(), "after");

    Log().Clear();
    ASSERT_TRUE(in.Read(DataFile("plugin_name_traversal.tre").c_str()));
    EXPECT_TRUE(Log().Logged("Invalid plug-in name: sub\\evil"));
    EXPECT_EQ(Log().Starting("Unregistered class: 0xDEADBEEF").size(), 2u);
    EXPECT_TRUE(Log().Starting("Failed to load").empty()) << "no plug-in was looked for";
}

TEST(HostileStreams, IncludesThatLoopOrNestTooDeeply)
{
    XoFileManager* files = Files();
    ASSERT_TRUE(files);
    files->AddSearchPath(ZEPH_TEST_DATA_DIR);
    Log().Clear();
    FileStream in;
    EXPECT_TRUE(in.Read("include_self.tre"));
    EXPECT_TRUE(Log().Logged("File includes itself: include_self.tre"));
    EXPECT_EQ(in.GetObjectCount(), 1);
    files->RemoveSearchPath(ZEPH_TEST_DATA_DIR);

    // A chain of distinct files, each sending data to the reading's target.
    TempDir dir;
    const int kFiles = ZEPH_Stream::kMaxIncludeDepth + 4;
    for (int i = 0; i < kFiles; ++i) {
        Bytes body;
        body.Chunk(CHUNK_DATA, Bytes().I32(1).U32(StreamTestNode::_ID).Chunk(StreamTestNode::kValueChunk,
                                                                          Bytes().I32(100 + i).Str("")));
        body.Chunk(CHUNK_INCLUDE, Bytes().Str(dir.File("chain_" + std::to_string(i + 1) + ".tre")));
        WriteFile(dir.File("chain_" + std::to_string(i) + ".tre"), body.Stream());
    }
    StrongPtr<StreamTestNode> target = new StreamTestNode;
    Log().Clear();
    FileStream chain;
    EXPECT_TRUE(chain.ReadSendDataTo(dir.File("chain_0.tre").c_str(), target));
    const int last = ZEPH_Stream::kMaxIncludeDepth;
    EXPECT_EQ(target->value, 100 + last);
    EXPECT_TRUE(Log().Logged("Includes nested too deeply: " + dir.File("chain_" + std::to_string(last + 1) + ".tre")));
}

TEST(HostileStreams, IncludesOpenOnlyRegularFiles)
{
    TempDir dir;
    const std::string fifo = dir.File("pipe.tre");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string path = dir.File("includes.tre");
    for (const std::string& name : {fifo, std::string("/dev/null"), dir.path().string()}) {
        SCOPED_TRACE(name);
        Bytes body;
        body.Chunk(CHUNK_INCLUDE, Bytes().Str(name));
        body.Chunk(CHUNK_OBJECT, Bytes().ObjectHeader(1, StreamTestNode::_ID).Chunk(StreamTestNode::kValueChunk,
                                                                                  Bytes().I32(8).Str("")));
        WriteFile(path, body.Stream());

        // A reader that waits for a writer of the pipe is let go after a
        // while, so that the test fails instead of hanging.
        std::mutex lock;
        std::condition_variable finished;
        bool done = false;
        bool had_to_release = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> guard(lock);
            if (finished.wait_for(guard, zeph::testing::kPatience, [&] { return done; }))
                return;
            had_to_release = true;
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        });
        Log().Clear();
        FileStream in;
        const bool read = in.Read(path.c_str());
        {
            std::lock_guard<std::mutex> guard(lock);
            done = true;
        }
        finished.notify_all();
        watchdog.join();
        EXPECT_FALSE(had_to_release) << "the reading waited for the pipe";
        EXPECT_TRUE(read);
        ASSERT_EQ(in.GetObjectCount(), 1);
        EXPECT_EQ(Value(in, 0), 8);
        if (name != dir.path().string()) {
            EXPECT_TRUE(Log().Logged("Include is not a regular file: " + name));
        }
    }
}

TEST(HostileStreams, DeepNestingStopsBeforeTheStackDoes)
{
    const int kLevels = 20000;
    // Each object chunk holds its object header and then the next level's
    // chunk, so the chunk headers come one after the other, outermost first.
    constexpr int32_t kHeader = 16;         // stream id, class id, flag, empty plug-in name
    constexpr int32_t kLevelBytes = 8 + kHeader;
    Bytes nested;
    for (int level = 1; level <= kLevels; ++level)
        nested.U32(CHUNK_OBJECT)
            .I32(kHeader + kLevelBytes * (kLevels - level))
            .ObjectHeader(level, StreamTestNode::_ID);
    TempDir dir;
    const std::string path = dir.File("deep.tre");
    WriteFile(path, nested.Stream());
    Log().Clear();
    FileStream in;
    EXPECT_TRUE(in.Read(path.c_str()));
    EXPECT_TRUE(Log().Logged("Chunks nested too deeply"));
    EXPECT_EQ(in.GetObjectCount(), ZEPH_Stream::kMaxNesting);
}

TEST(HostileStreams, TruncationAtEveryOffsetIsReportedAndKeepsWhatWasRead)
{
    StrongPtr<StreamTestNode> root = new StreamTestNode;
    root->value = 1;
    root->text = "root";
    StreamTestNode* child = root->AddChild(2);
    child->text = "child";
    child->has_transform = true;
    child->transform.MoveTo(zephTypes::Vector3(1.0f, 2.0f, 3.0f));
    root->AddChild(3)->link = child;
    XoStreamed* list[] = {root.get()};
    TempDir dir;
    const std::string whole = dir.File("whole.tre");
    const std::string cut = dir.File("cut.tre");
    for (const bool sized : {true, false}) {
        SCOPED_TRACE(sized ? "sized" : "unsized");
        if (sized) {
            FileStream out;
            ASSERT_TRUE(out.Write(whole.c_str(), list, 1));
        } else {
            NoSeekFileStream out;
            ASSERT_TRUE(out.Write(whole.c_str(), list, 1));
        }
        const std::vector<uint8_t> bytes = ReadFile(whole);
        int32_t previous = 0;
        for (size_t k = 0; k < bytes.size(); ++k) {
            SCOPED_TRACE(k);
            WriteFile(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(k)));
            Log().Clear();
            FileStream in;
            const bool read = in.Read(cut.c_str());
            EXPECT_EQ(read, k >= 8);
            EXPECT_EQ(Log().Logged("Stream is truncated: " + cut), k >= 4);
            // What was read is kept: the object count only grows with k.
            EXPECT_GE(in.GetObjectCount(), previous);
            previous = in.GetObjectCount();
        }
        EXPECT_EQ(previous, 3);
        Log().Clear();
        FileStream in;
        EXPECT_TRUE(in.Read(whole.c_str()));
        EXPECT_TRUE(Log().log.empty());
    }
    root->children[1]->link = nullptr;
}
