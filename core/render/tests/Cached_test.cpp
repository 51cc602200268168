// Cached resources: the lock and flush states with a resource of our own,
// data coming back from the swap file, else the restore point, else the
// loader; swap files private to the object that wrote them, and none left
// behind when the library unloads.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "core/kernel/ZephClasses.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoCached.h"
#include "core/stream/FileStream.h"
#include "core/stream/XoStream.h"
#include "core/testing/TempDir.h"

// POSIX leaves the declaration of environ to the program; the last test walks it to hand its
// variables on to the child.
extern char** environ;

// A resource whose data is a short list of numbers. Its loader gives
// `source`; its chunk carries the numbers.
ZEPH_CLASS_DESC(CachedTestResource)
class CachedTestResource : public XoCached {
    ZEPH_DECLARE_CLASS(CachedTestResource)

    std::vector<int32_t> payload;
    // Differs from the numbers the tests put into payload by hand ({7, 8} and {666}), so the
    // content of payload after a Lock tells which source it came from.
    std::vector<int32_t> source{1, 2, 3};
    bool loader_works = true;
    int loads = 0;
    int flushes = 0;

    using XoCached::SetSwappable;

    // The numbers go out only when flags has a bit of 0x12 set. Each call stands before `&& ok`,
    // so a failure is remembered but the later steps still run and the chunk is still closed.
    bool WriteToStream(XoStream* stream, uint32_t flags) override
    {
        bool ok = XoCached::WriteToStream(stream, flags);
        if (flags & 0x12) {
            ok = SetRestorePoint(stream) && ok;
            ok = stream->StartChunk(_ID, "Test Payload") && ok;
            // The count goes first because ProcessChunk needs it to know where to stop: {7, 8} is
            // written as 2, 7, 8.
            ok = stream->WriteInt(static_cast<int32_t>(payload.size())) && ok;
            for (int32_t v : payload)
                ok = stream->WriteInt(v) && ok;
            ok = stream->EndChunk() && ok;
        }
        return ok;
    }
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override
    {
        if (chunk_id != _ID)
            return XoCached::ProcessChunk(stream, chunk_id);
        const int32_t n = stream->ReadInt();
        payload.clear();
        // The limit keeps a damaged count from filling memory, so a list must stay within 1000
        // numbers to come back whole. A zero or negative count gives an empty payload.
        for (int32_t i = 0; i < n && i < 1000; ++i)
            payload.push_back(stream->ReadInt());
        // Tells the base class that the data is present although DoCache did not supply it.
        SetCached(true);
        return true;
    }

protected:
    bool DoCache() override
    {
        // Counted before the outcome is known, so failed loads count too; a failure leaves payload
        // as it was.
        ++loads;
        if (loader_works)
            payload = source;
        return loader_works;
    }
    void DoFlush() override
    {
        ++flushes;
        payload.clear();
    }
};
ZEPH_IMPLEMENT_CLASS(CachedTestResource, XoCached, "Cached test resource", "zeph test")

namespace {

using Numbers = std::vector<int32_t>;

bool Exists(const std::string& path)
{
    // lstat does not follow symbolic links, so a link whose target is gone still counts as
    // existing.
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

using zeph::testing::TempFolder;

// A private folder, removed with what is in it.
class Folder : public zeph::testing::TempDir {
public:
    Folder() : zeph::testing::TempDir("zephcache") {}
    std::string Path() const { return path().string(); }
    std::vector<std::string> Files() const
    {
        std::vector<std::string> files;
        // A folder that cannot be opened gives an empty list, the same as an empty one. readdir
        // also returns the two dot entries, which are skipped.
        if (DIR* d = opendir(path().c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    files.push_back(e->d_name);
            closedir(d);
        }
        return files;
    }
};

TEST(Cached, LockAndLoad)
{
    StrongPtr<CachedTestResource> r = new CachedTestResource;
    EXPECT_FALSE(r->IsCached());
    // TryLock does not load: the total of two loads checked further down leaves no room for one
    // made here.
    EXPECT_FALSE(r->TryLock());

    r->loader_works = false;
    EXPECT_FALSE(r->Lock());
    EXPECT_EQ(r->GetLockCount(), 0);
    // The failed Lock took no pin, so this Unlock is one too many; the count must stay at 0 and
    // not go negative.
    r->Unlock();
    EXPECT_EQ(r->GetLockCount(), 0);

    r->loader_works = true;
    ASSERT_TRUE(r->Lock());
    EXPECT_EQ(r->payload, (Numbers{1, 2, 3}));
    EXPECT_TRUE(r->IsCached());
    EXPECT_EQ(r->GetLockCount(), 1);
    EXPECT_EQ(r->GetIdle(), 0u);
    EXPECT_TRUE(r->TryLock());
    EXPECT_EQ(r->GetLockCount(), 2);
    EXPECT_FALSE(r->Flush()) << "pinned";
    EXPECT_TRUE(r->IsCached());
    // One Unlock for the Lock and one for the TryLock.
    r->Unlock();
    r->Unlock();
    EXPECT_EQ(r->loads, 2) << "the failed load and the good one";

    // The properties show the state, read-only.
    for (const char* name : {"Swapped", "Locked", "Cached", "FrameID_Used"}) {
        DProperty* p = r->GetPropertyByName(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_TRUE(p->IsReadOnly()) << name;
    }
}

TEST(Cached, CreateAndRemoveDataPinTheObject)
{
    StrongPtr<CachedTestResource> r = new CachedTestResource;
    const uint32_t stamp = r->LastChange();
    ASSERT_TRUE(r->_CreateData());
    EXPECT_TRUE(r->IsCached());
    EXPECT_NE(r->LastChange(), stamp);
    // _CreateData leaves a pin behind, and while it lasts neither a second creation nor a removal
    // goes through.
    EXPECT_FALSE(r->_CreateData()) << "pinned until Unlock";
    EXPECT_FALSE(r->_RemoveData());
    r->Unlock();
    ASSERT_TRUE(r->_RemoveData());
    EXPECT_FALSE(r->IsCached());
    r->Unlock();
    EXPECT_EQ(r->GetLockCount(), 0);
}

TEST(Cached, FlushWritesAPrivateSwapFileAndReadsItBack)
{
    Folder dir;
    // The order of these locals matters: they are destroyed in reverse, so the resource goes first
    // and removes its file while the folder still exists.
    TempFolder tmp(dir.Path().c_str());
    StrongPtr<CachedTestResource> r = new CachedTestResource;
    EXPECT_TRUE(r->Flush()) << "nothing present";
    ASSERT_TRUE(r->Lock());
    r->Unlock();

    ASSERT_TRUE(r->Flush());
    EXPECT_FALSE(r->IsCached());
    EXPECT_TRUE(r->IsSwapped());
    EXPECT_TRUE(r->payload.empty());
    const std::string name = r->GetSwapFileName();
    // rfind with position 0 looks only at the start of the string, so this checks the prefix.
    EXPECT_EQ(name.rfind(dir.Path() + "/ZEPH", 0), 0u) << name;
    struct stat info;
    ASSERT_EQ(stat(name.c_str(), &info), 0);
    // The mask leaves the permission bits; 0600 lets only the owner read and write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(XoCached::GetSwapFiles(), std::vector<std::string>{name});

    // Back from the swap file; the loader is not asked.
    ASSERT_TRUE(r->Lock());
    r->Unlock();
    EXPECT_EQ(r->payload, (Numbers{1, 2, 3}));
    EXPECT_EQ(r->loads, 1) << "only the first time";
    EXPECT_TRUE(r->IsSwapped()) << "the copy is still valid";

    // Unchanged data is flushed without a new file.
    const ino_t inode = info.st_ino;
    ASSERT_TRUE(r->Flush());
    EXPECT_EQ(r->GetSwapFileName(), name);
    ASSERT_EQ(stat(name.c_str(), &info), 0);
    EXPECT_EQ(info.st_ino, inode);

    // A change removes the copy.
    ASSERT_TRUE(r->Lock());
    r->Unlock();
    r->Invalidate();
    EXPECT_FALSE(r->IsSwapped());
    EXPECT_FALSE(Exists(name));
    EXPECT_TRUE(XoCached::GetSwapFiles().empty());

    // The object's destruction removes its file.
    ASSERT_TRUE(r->Flush());
    const std::string second = r->GetSwapFileName();
    EXPECT_TRUE(Exists(second));
    // Drops the only reference, so the destructor runs here and not at the end of the test.
    r = nullptr;
    EXPECT_FALSE(Exists(second));
    EXPECT_TRUE(dir.Files().empty());
}

TEST(Cached, AFilePutInPlaceOfTheSwapFileIsNeverRead)
{
    Folder dir;
    TempFolder tmp(dir.Path().c_str());
    StrongPtr<CachedTestResource> r = new CachedTestResource;
    ASSERT_TRUE(r->Lock());
    r->Unlock();
    ASSERT_TRUE(r->Flush());
    const std::string name = r->GetSwapFileName();

    // Another object file under the same name.
    StrongPtr<CachedTestResource> impostor = new CachedTestResource;
    impostor->payload = {666};
    // The swap file loses its name first, so what Write puts there is a separate file that merely
    // has the same path.
    ASSERT_EQ(unlink(name.c_str()), 0);
    {
        XoStreamed* objects[] = {impostor.get()};
        FileStream out;
        ASSERT_TRUE(out.Write(name.c_str(), objects, 1));
    }
    ASSERT_TRUE(r->Lock());
    r->Unlock();
    // The check does not ask where 1, 2, 3 came from; 666 would show that the other file had been
    // read.
    EXPECT_EQ(r->payload, (Numbers{1, 2, 3}));
    // Removing the swap copy leaves the other file alone.
    r->Invalidate();
    EXPECT_TRUE(Exists(name));
}

TEST(Cached, WithoutASwapFileTheDataStaysAndTheObjectBecomesUnswappable)
{
    StrongPtr<CachedTestResource> r = new CachedTestResource;
    ASSERT_TRUE(r->Lock());
    r->Unlock();
    {
        // No file can be created in a folder that does not exist, so Flush has to refuse and keep
        // the data, which would otherwise be lost.
        TempFolder tmp("/nonexistent/zeph");
        EXPECT_FALSE(r->Flush());
    }
    EXPECT_TRUE(r->IsCached());
    EXPECT_EQ(r->payload, (Numbers{1, 2, 3}));
    EXPECT_FALSE(r->IsSwappable());
    // The next flush drops the data without a file; the loader brings it back.
    ASSERT_TRUE(r->Flush());
    EXPECT_FALSE(r->IsSwapped());
    EXPECT_TRUE(r->payload.empty());
    ASSERT_TRUE(r->Lock());
    // The first Lock and this one; with a swap file the count would have stayed at 1.
    EXPECT_EQ(r->loads, 2);
    r->Unlock();
}

TEST(Cached, TheRestorePointComesBeforeTheLoader)
{
    // Reading the file has to create an object of this class, so the class is registered first.
    zeph_RegisterClass(&CachedTestResource::_CD);
    Folder dir;
    const std::string file = dir.Path() + "/resource.tre";
    StrongPtr<CachedTestResource> original = new CachedTestResource;
    original->payload = {7, 8};
    {
        XoStreamed* objects[] = {original.get()};
        FileStream out;
        ASSERT_TRUE(out.Write(file.c_str(), objects, 1));
    }
    FileStream in;
    ASSERT_TRUE(in.Read(file.c_str()));
    ASSERT_EQ(in.GetObjectCount(), 1);
    StrongPtr<CachedTestResource> r(zeph_cast<CachedTestResource>(in.GetObjectNo(0)));
    ASSERT_TRUE(r);
    EXPECT_STREQ(r->GetRestoreURL(), file.c_str());
    // Rules out a swap file, so the Lock below can choose only between the restore point and the
    // loader: {7, 8} with no loads means the restore point, {1, 2, 3} the loader.
    r->SetSwappable(false);
    ASSERT_TRUE(r->Flush());
    EXPECT_TRUE(r->payload.empty());
    EXPECT_FALSE(r->IsSwapped());
    ASSERT_TRUE(r->Lock());
    r->Unlock();
    EXPECT_EQ(r->payload, (Numbers{7, 8}));
    EXPECT_EQ(r->loads, 0);
}

// Run as a child by the test below: leaves swap files behind in the folder
// it is given, one of them on an object that is never released.
TEST(SwapFilesChild, LeaveSwapFilesAtExit)
{
    const char* dir = std::getenv("ZEPH_SWAP_CHILD");
    // In an ordinary run of the whole test program the variable is not set and this test does
    // nothing.
    if (!dir)
        GTEST_SKIP() << "run by SwapFiles.NoneLeftAfterTheLibraryUnloads";
    // Has to come before the first Flush, so that the swap files land in the parent's folder.
    setenv("TMPDIR", dir, 1);
    // Being static, this reference is released only during the exit of the process, after the
    // tests are done.
    static StrongPtr<CachedTestResource> kept = new CachedTestResource;
    auto* leaked = new CachedTestResource;
    // Nothing gives this reference back, so the destructor does not run and cannot be what removes
    // the file.
    leaked->AddRef();
    for (CachedTestResource* r : {kept.get(), leaked}) {
        ASSERT_TRUE(r->Lock());
        r->Unlock();
        ASSERT_TRUE(r->Flush());
        ASSERT_TRUE(Exists(r->GetSwapFileName()));
    }
    // A failed ASSERT returns before this line, so the marker proves that both swap files existed.
    // It lies beside the folder, not in it, and so does not show up in Files().
    std::ofstream(std::string(dir) + ".done") << "2\n";
}

TEST(SwapFiles, NoneLeftAfterTheLibraryUnloads)
{
    if (std::getenv("ZEPH_SWAP_CHILD"))
        GTEST_SKIP();
    Folder dir;
    const std::string marker = dir.Path() + ".done";
    // The child leaks an object on purpose; with leak detection on, AddressSanitizer would make
    // its exit status a failure.
    std::vector<std::string> env_texts = {"ZEPH_SWAP_CHILD=" + dir.Path(), "ASAN_OPTIONS=detect_leaks=0"};
    std::vector<char*> env;
    // The pointers lead into the strings of env_texts, which must stay unchanged until the child
    // is started.
    for (std::string& e : env_texts)
        env.push_back(e.data());
    // An inherited ASAN_OPTIONS is left out so that the child sees just the one set above.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0)
            env.push_back(*e);
    env.push_back(nullptr);
    // On Linux this path leads to the running program, so the test binary starts itself again with
    // only the child test selected.
    std::string self = "/proc/self/exe", filter = "--gtest_filter=SwapFilesChild.*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &quiet, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&quiet);
    // posix_spawn returns the error number itself, with 0 for success.
    ASSERT_EQ(spawned, 0);
    int status = 0;
    // The files may go as late as the child's exit, so the folder is examined only once the child
    // has ended.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(Exists(marker)) << "the child made its swap files";
    EXPECT_TRUE(dir.Files().empty());
    unlink(marker.c_str());
}

} // namespace
