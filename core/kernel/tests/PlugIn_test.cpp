// The plug-in manager and plug-in libraries, with the test plug-ins built
// into the output folder (core/kernel/tests/plugins):
//   TestPlugIn.plug          a normal plug-in (class TestPlugInObject)
//   TestPlugInOld.plug       built for core version 558
//   TestPlugInNeeds558.plug  answers this core but requires "ZEPH_CORE_VER" 558
//   TestNoEntry.plug         a shared object without zeph_DllMain2
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/XoClassManager.h"
#include "core/kernel/XoErrorManager.h"
#include "core/kernel/XoFrontEnd.h"
#include "core/kernel/XoPlugInManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephEngine.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/kernel/ZephVersions.h"
#include "core/object/StrongPtr.h"
#include "core/testing/TempDir.h"
#include "platform/DynamicLibrary.h"

namespace fs = std::filesystem;

// Keeps the text of every error-log record it is told of.
ZEPH_CLASS_DESC(PlugInTestFrontEnd)
class PlugInTestFrontEnd : public XoFrontEnd {
    ZEPH_DECLARE_CLASS(PlugInTestFrontEnd)

    void ErrorManagerMessage(const errorstruct_t* record) override
    {
        // The text is copied into a std::string, so a later check does not depend on how long the
        // record or its buffer lives.
        texts.emplace_back(record->text);
        codes.push_back(record->code);
    }
    // Matches a whole record text, not a part of one, and ignores order and repeats. Records pile
    // up over a test until it clears texts, so a hit may come from any earlier step.
    bool Saw(const std::string& text) const
    {
        for (const std::string& t : texts)
            if (t == text)
                return true;
        return false;
    }

    std::vector<std::string> texts;
    std::vector<int32_t> codes;
};
ZEPH_IMPLEMENT_CLASS(PlugInTestFrontEnd, XoFrontEnd, "Plug-in test front end", "zeph Test")

// A library object living in the test program, for the list operations.
ZEPH_CLASS_DESC(PlugInTestThing)
class PlugInTestThing : public XoNamed {
    ZEPH_DECLARE_CLASS(PlugInTestThing)
};
ZEPH_IMPLEMENT_CLASS(PlugInTestThing, XoNamed, "Plug-in test thing", "zeph Test")

ZEPH_CLASS_DESC(PlugInTestLib)
class PlugInTestLib : public XoPlugInLib {
    ZEPH_DECLARE_CLASS_ID(PlugInTestLib, 0)

    zephTypes::String GetName() const override { return "PlugInTest"; }
    void AddClasses() override
    {
        ++add_calls;
        AddClass(&PlugInTestThing::_CD);
        // The repeated class and the null must both be dropped: after these three calls the tests
        // expect a class count of 1.
        AddClass(&PlugInTestThing::_CD);
        AddClass(nullptr);
    }
    using XoPlugInLib::AddVersion;
    const zephTypes::ArrayVal<VersionInfo_t>& Versions() const { return versions_; }

    // Shows how often the list was filled. It is an ordinary member, so a copy of the library
    // takes over the count reached so far.
    int add_calls = 0;
};
ZEPH_IMPLEMENT_CLASS_EX(PlugInTestLib, XoPlugInLib, "Plug-in test library", "zeph Test", false,
                        &CR_Brix::instance, ZEPH_CORE_BUILD, nullptr)

namespace {

// Holds no trailing slash. PlugInFile and the expected PlugInPath values add it themselves.
const std::string kOutputDir = ZEPH_OUTPUT_DIR;

std::string PlugInFile(const char* name) { return kOutputDir + "/" + name + ".plug"; }

// Whether the file is loaded in this process (without loading it).
bool IsLoaded(const std::string& path)
{
    // RTLD_NOLOAD gives a handle only when the library is already resident, so asking never maps
    // the file.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h)
        return false;
    // A successful dlopen adds a reference even with RTLD_NOLOAD. Without this close, the check
    // itself would keep the library loaded and every later check would answer true.
    dlclose(h);
    return true;
}

bool VersionListed(const char* name)
{
    // The loop has no upper bound. It relies on zeph_GetVersionInfoNo answering a record with a
    // null name once the index passes the last entry.
    for (int32_t i = 0;; ++i) {
        const VersionInfo_t& info = zeph_GetVersionInfoNo(i);
        if (!info.name)
            return false;
        if (strcasecmp(info.name, name) == 0)
            return true;
    }
}

// A private folder under the temporary folder, removed at the end.
class TempDir : public zeph::testing::TempDir {
public:
    TempDir() : zeph::testing::TempDir("zephplug") {}
    // A copy of an output-folder plug-in under another file name.
    std::string Copy(const char* plugin, const std::string& as) const
    {
        const std::string to = File(as);
        // The copy is a file of its own, so the loader maps it as a separate library even while
        // the original is loaded. The reload test needs this to bring in the same classes a second
        // time.
        fs::copy_file(PlugInFile(plugin), to, fs::copy_options::overwrite_existing);
        return to;
    }
};

// Starts the core for each test and listens to its error log. The front end can only register once
// zeph_Init has run, and it leaves and is dropped before zeph_Deinit. Objects local to a test are
// gone before TearDown, so they no longer keep a plug-in in use when the core stops.
class PlugIns : public ::testing::Test {
protected:
    void SetUp() override
    {
        zeph_Init();
        pm = zeph_cast<DefPlugInManager>(zeph_GetService(&XoPlugInManager::_CD));
        ASSERT_NE(pm, nullptr);
        ASSERT_TRUE(pm->IsStarted());
        log = new PlugInTestFrontEnd;
        ASSERT_TRUE(log->RegisterWithService());
    }
    void TearDown() override
    {
        // The pointer is still null when an assertion in SetUp failed before the front end was
        // made. TearDown runs in that case too.
        if (log)
            log->UnregisterWithService();
        log = nullptr;
        zeph_Deinit();
    }

    // A plain pointer that holds no reference; use it only between SetUp and zeph_Deinit.
    DefPlugInManager* pm = nullptr;
    StrongPtr<PlugInTestFrontEnd> log;
};

} // namespace

TEST(PlugInNames, OnlyPlainNamesFromDataAreSafe)
{
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"TestPlugIn", true},   {"RT_GL", true},     {"zephUtils.plug", true},
        {nullptr, false},       {"", false},         {"../TestPlugIn", false},
        {"sub/TestPlugIn", false}, {"sub\\TestPlugIn", false}, {"/usr/lib/x", false},
        {"a..b", false},        {"..", false},
    };
    // The table pins down the rule: null, empty, either kind of slash and two dots in a row are
    // refused, even inside a name as in "a..b". A single dot passes, as in "zephUtils.plug".
    for (const auto& c : cases)
        EXPECT_EQ(zeph::IsSafePlugInName(c.name), c.safe) << (c.name ? c.name : "(null)");
}

TEST(PlugInLib, ListsClassesOnceAndVersionsWithNumbers)
{
    PlugInTestLib lib;
    // Of the four calls two are kept. Number 0 and a null name are dropped, while the negative
    // number -2 counts as a version. So B lands at index 0 and C at index 1, and B, given no
    // description, shows its name instead.
    lib.AddVersion("ZEPH_TEST_A", 0, "ignored");
    lib.AddVersion(nullptr, 5, "ignored");
    lib.AddVersion("ZEPH_TEST_B", 7, nullptr);
    lib.AddVersion("ZEPH_TEST_C", -2, "C");
    ASSERT_EQ(lib.Versions().Count(), 2);
    EXPECT_STREQ(lib.Versions()[0].name, "ZEPH_TEST_B");
    EXPECT_STREQ(lib.Versions()[0].description, "ZEPH_TEST_B");
    EXPECT_EQ(lib.Versions()[1].number, -2);

    EXPECT_EQ(lib.GetClassNo(0), nullptr); // not filled yet
    // GetClassCount fills the list on its first call, while GetClassNo only reads it. Hence the
    // null just before and the class a few lines later.
    EXPECT_EQ(lib.GetClassCount(), 1);
    EXPECT_EQ(lib.GetClassCount(), 1);
    EXPECT_EQ(lib.add_calls, 1);
    EXPECT_EQ(lib.GetClassNo(0), &PlugInTestThing::_CD);
    EXPECT_EQ(lib.GetClassNo(1), nullptr);
    EXPECT_EQ(lib.GetClassNo(-1), nullptr);

    PlugInTestLib copy(lib);
    EXPECT_EQ(copy.GetClassCount(), 1);
    // The counter was copied as 1, so a value of 1 means AddClasses did not run again for the
    // copy. A refill would have made it 2.
    EXPECT_EQ(copy.add_calls, 1); // the list came with the copy
    ASSERT_EQ(copy.Versions().Count(), 2);
    PlugInTestLib assigned;
    assigned = lib;
    EXPECT_EQ(assigned.Versions().Count(), 2);
    EXPECT_EQ(assigned.GetClassCount(), 1);
}

TEST(PlugInLib, CountsOnlyLiveInstancesOfItsClasses)
{
    PlugInTestLib lib;
    // Called only to fill the class list, since the instances are counted over the classes in it.
    lib.GetClassCount();
    EXPECT_EQ(lib.GetInstancesCount(), 0);
    auto create = [] { return zeph_cast<PlugInTestThing>(static_cast<XoBasic*>(PlugInTestThing::_CD.Create())); };
    StrongPtr<PlugInTestThing> a = create();
    PlugInTestThing* b = create();
    EXPECT_EQ(lib.GetInstancesCount(), 2);
    // One object is held by a StrongPtr and the other is deleted by hand, so the count falls from
    // 2 to 1 while the first still lives. That one goes before lib, which was declared earlier.
    b->Delete();
    EXPECT_EQ(lib.GetInstancesCount(), 1);
}

TEST_F(PlugIns, LibraryRegistersOnlyWhenItsVersionsPassAndUnregistersWhenItGoes)
{
    {
        PlugInTestLib lib;
        lib.AddVersion("ZEPH_CORE_VER", 558, "zeph Core");
        // This entry would cause no conflict by itself. It is there to show that one failing
        // version keeps the library's other versions out of the list as well.
        lib.AddVersion("ZEPH_PLUGINTEST_NEW", 4, nullptr);
        EXPECT_FALSE(lib.RegisterClasses());
        EXPECT_EQ(zeph_FindClassDesc(PlugInTestThing::_ID), nullptr);
        EXPECT_FALSE(VersionListed("ZEPH_PLUGINTEST_NEW")); // all or nothing
        // The message is built from the description and the number passed to AddVersion, not from
        // the version's name.
        EXPECT_TRUE(log->Saw("Incompatible version: zeph Core 558"));
    }
    {
        PlugInTestLib lib;
        lib.AddVersion("zeph_core_ver", zeph::ZEPH_CORE_VER, nullptr);
        lib.AddVersion("ZEPH_PLUGINTEST_NEW", 4, nullptr);
        ASSERT_TRUE(lib.RegisterClasses());
        EXPECT_EQ(zeph_FindClassDesc(PlugInTestThing::_ID), &PlugInTestThing::_CD);
        EXPECT_TRUE(VersionListed("ZEPH_PLUGINTEST_NEW"));
    }
    // The library object went: its classes went with it.
    EXPECT_EQ(zeph_FindClassDesc(PlugInTestThing::_ID), nullptr);
}

TEST_F(PlugIns, DefaultsAndTheFolderOfTheCore)
{
    // One side is a std::string, so this compares characters. Two plain char pointers would be
    // compared by address, which is why the other checks use EXPECT_STREQ.
    EXPECT_EQ(pm->GetPropertyByName("PlugInPath")->ToString().c_str(), kOutputDir + "/");
    EXPECT_STREQ(pm->GetPropertyByName("PlugInExtension")->ToString().c_str(), ".plug");
    EXPECT_STREQ(pm->GetPropertyByName("DefaultPlugIns")->ToString().c_str(), "*.plug");
    EXPECT_STREQ(pm->GetName(), "Plug-in Manager");
    EXPECT_EQ(pm->GetPlugInCount(), 0);
    // An index beyond the list gives null for the library and an empty string for the name, so a
    // caller may probe without checking the count first.
    EXPECT_EQ(pm->GetPlugInLib(0), nullptr);
    EXPECT_STREQ(pm->GetPlugInName(0).c_str(), "");
}

TEST_F(PlugIns, NameWithoutExtensionIsFoundInTheOutputFolder)
{
    // Set before loading, because the message checked further down is written during the load.
    pm->SetVerboseLevel(2);
    XoPlugInLib* lib = zeph_LoadPlugIn("TestPlugIn");
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(pm->LastErrorCode(), 0);
    EXPECT_STREQ(lib->GetName().c_str(), "TestPlugIn");
    EXPECT_EQ(lib->GetCD()->GetID(), 0u);
    EXPECT_EQ(zeph_GetPlugInCount(), 1);
    EXPECT_EQ(zeph_GetPlugInLib(0), lib);
    EXPECT_EQ(zeph_GetPlugInLib(1), nullptr);
    // The listed name carries the added extension but no folder, unlike the logged name, which
    // stays as the caller wrote it.
    EXPECT_STREQ(pm->GetPlugInName(0).c_str(), "TestPlugIn.plug");
    EXPECT_TRUE(log->Saw("TestPlugIn")); // the name as given, at level 2
    EXPECT_TRUE(VersionListed("TestPlugIn_VER"));

    ClassDesc* cd = zeph_FindClassDescByName("TestPlugInObject");
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(cd->GetPlugInLib(), lib);
    EXPECT_EQ(cd->GetBuild(), 2600);
    EXPECT_EQ(zeph_FindClassDesc(0), nullptr); // the library class is never registered
    StrongPtr<XoNamed> object = zeph_cast<XoNamed>(zeph_CreateClassByName("TestPlugInObject"));
    ASSERT_NE(object.get(), nullptr);
    EXPECT_EQ(lib->GetInstancesCount(), 1);
}

TEST_F(PlugIns, FailuresReleaseTheLibraryAndRegisterNothing)
{
    TempDir dir;
    // The file really exists in the searched folder, so the failure of "Dotted.x" shows that the
    // extension was not added, not that the file was absent.
    dir.Copy("TestPlugIn", "Dotted.x.plug");
    const struct {
        const char* name;
        const char* text; // null: no message
        const char* file; // released again afterwards
        uint32_t class_id;
    } cases[] = {
        {"nosuch", "Failed to load nosuch", nullptr, 0},
        // A name with a dot gets no extension: Dotted.x.plug is not tried.
        {"Dotted.x", "Failed to load Dotted.x", nullptr, 0},
        {"TestNoEntry", nullptr, "TestNoEntry", 0},
        {"TestPlugInOld", "Empty library: TestPlugInOld", "TestPlugInOld", zeph::ClassId("TestPlugInOldObject")},
        {"TestPlugInNeeds558", "Incompatible library: TestPlugInNeeds558", "TestPlugInNeeds558",
         zeph::ClassId("TestPlugInNeeds558Object")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The property keeps its value between rows, so each row sets it again. Only "Dotted.x"
        // looks in the temporary folder.
        pm->SetProperty("PlugInPath", (std::string(c.name) == "Dotted.x" ? dir.path().string() + "/" : kOutputDir + "/").c_str());
        // Cleared for each row so that old messages cannot satisfy a check. After the loop the log
        // therefore holds only the last row's records, and the version message looked for below
        // needs TestPlugInNeeds558 to stay last.
        log->texts.clear();
        EXPECT_EQ(pm->LoadPlugIn(c.name), nullptr);
        EXPECT_EQ(pm->GetPlugInCount(), 0);
        if (c.text) {
            EXPECT_STREQ(pm->LastErrorMsg(), c.text);
            EXPECT_EQ(pm->LastErrorCode(), 0x20000001);
            EXPECT_TRUE(log->Saw(c.text));
        } else {
            // A library without the entry point is given up silently: the caller gets null but the
            // log gets no record.
            EXPECT_TRUE(log->texts.empty());
        }
        if (c.file) {
            EXPECT_FALSE(IsLoaded(PlugInFile(c.file)));
        }
        if (c.class_id) {
            EXPECT_EQ(zeph_FindClassDesc(c.class_id), nullptr);
        }
    }
    // The version manager says why first.
    EXPECT_TRUE(log->Saw("Incompatible version: zeph Core 558"));
    EXPECT_FALSE(VersionListed("TestPlugInNeeds558_VER"));
}

TEST_F(PlugIns, ConsolePrintsTheFailureLines)
{
    StrongPtr<XoConsoleFrontEnd> console = new XoConsoleFrontEnd;
    // Empties the buffer first, so that earlier output does not end up in the captured text.
    fflush(stdout);
    testing::internal::CaptureStdout();
    pm->LoadPlugIn("nosuch");
    pm->LoadPlugIn("TestPlugInOld");
    pm->LoadPlugIn("TestPlugInNeeds558");
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    console->UnregisterWithService();
    EXPECT_NE(out.find("Warning: Failed to load nosuch (Plug-in Manager)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Warning: Empty library: TestPlugInOld (Plug-in Manager)\n"), std::string::npos) << out;
    // The two literals join into one string, so this also checks that the version manager's line
    // comes directly before the plug-in manager's.
    EXPECT_NE(out.find("Warning: Incompatible version: zeph Core 558 (Version manager)\n"
                       "Warning: Incompatible library: TestPlugInNeeds558 (Plug-in Manager)\n"),
              std::string::npos)
        << out;
}

TEST_F(PlugIns, LoadingAgainReplacesTheLibraryWhenNothingOfItLives)
{
    XoPlugInLib* first = pm->LoadPlugIn("TestPlugIn");
    ASSERT_NE(first, nullptr);
    // The name with its extension leads to the same file, so the entry is replaced and the count
    // stays at 1.
    XoPlugInLib* again = pm->LoadPlugIn("TestPlugIn.plug");
    ASSERT_EQ(again, first); // the same file gives the same object
    EXPECT_EQ(pm->GetPlugInCount(), 1);
    EXPECT_STREQ(pm->GetPlugInName(0).c_str(), "TestPlugIn.plug");
    ASSERT_NE(zeph_FindClassDescByName("TestPlugInObject"), nullptr);

    // Another file with the same library class, while an object lives.
    TempDir dir;
    const std::string copy = dir.Copy("TestPlugIn", "Copy.plug");
    // This object keeps the first library in use. The copy brings the same library class, so it is
    // refused and unloaded again, and the first library stays at index 0.
    StrongPtr<XoNamed> object = zeph_cast<XoNamed>(zeph_CreateClassByName("TestPlugInObject"));
    ASSERT_NE(object.get(), nullptr);
    EXPECT_EQ(pm->LoadPlugIn(copy.c_str()), nullptr);
    EXPECT_EQ(std::string(pm->LastErrorMsg()), "Unable to reload " + copy);
    EXPECT_FALSE(IsLoaded(copy));
    EXPECT_EQ(pm->GetPlugInLib(0), first);

    // Dropping the last object is what allows the replacement. The next load then takes over the
    // single entry, which is listed under the full path it was given, and the old file is
    // unloaded.
    object = nullptr;
    XoPlugInLib* replaced = pm->LoadPlugIn(copy.c_str());
    ASSERT_NE(replaced, nullptr);
    EXPECT_NE(replaced, first);
    EXPECT_EQ(pm->GetPlugInCount(), 1);
    EXPECT_EQ(std::string(pm->GetPlugInName(0).c_str()), copy);
    EXPECT_FALSE(IsLoaded(PlugInFile("TestPlugIn")));
    ClassDesc* cd = zeph_FindClassDescByName("TestPlugInObject");
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(cd->GetPlugInLib(), replaced);
}

TEST_F(PlugIns, StopKeepsLibrariesInUseUntilForced)
{
    TempDir dir;
    // A private copy: a forced stop keeps its code loaded for good.
    const std::string copy = dir.Copy("TestPlugIn", "Forced.plug");
    pm->SetVerboseLevel(2);
    ASSERT_NE(pm->LoadPlugIn(copy.c_str()), nullptr);
    const uint32_t id = zeph::ClassId("TestPlugInObject");
    // Held as a plain pointer across both stops and deleted by hand at the end, while its code is
    // still mapped.
    XoBasic* object = zeph_CreateClass(id);
    ASSERT_NE(object, nullptr);

    EXPECT_FALSE(pm->Stop(false));
    EXPECT_TRUE(log->Saw("Couldn't unload: " + copy));
    EXPECT_EQ(pm->GetPlugInCount(), 1);
    EXPECT_NE(zeph_FindClassDesc(id), nullptr);

    // Force empties the list and unregisters the classes even though an object lives. Only the
    // mapping of the code is kept, so the object can still answer its name and be deleted.
    EXPECT_TRUE(pm->Stop(true));
    EXPECT_EQ(pm->GetPlugInCount(), 0);
    EXPECT_EQ(zeph_FindClassDesc(id), nullptr);
    EXPECT_TRUE(IsLoaded(copy)); // the object still runs its code
    EXPECT_STREQ(zeph_cast<XoNamed>(object)->GetName(), "Test plug-in object");
    object->Delete();
}

TEST_F(PlugIns, UnforcedStopUnloadsWhatIsNotInUse)
{
    ASSERT_NE(pm->LoadPlugIn("TestPlugIn"), nullptr);
    // Makes the later check meaningful: the file is seen loaded before the stop and gone after it.
    ASSERT_TRUE(IsLoaded(PlugInFile("TestPlugIn")));
    EXPECT_TRUE(pm->Stop(false));
    EXPECT_EQ(pm->GetPlugInCount(), 0);
    EXPECT_FALSE(IsLoaded(PlugInFile("TestPlugIn")));
    EXPECT_EQ(zeph_FindClassDescByName("TestPlugInObject"), nullptr);
}

TEST_F(PlugIns, LoadAllSearchesTheFolderWithBackslashesAndThePattern)
{
    TempDir dir;
    dir.Copy("TestPlugIn", "a.plug");
    dir.Copy("TestPlugInOld", "b.plug");
    dir.Copy("TestNoEntry", "c.PLUG");
    dir.Copy("TestPlugIn", "notes.txt");
    fs::create_directory(dir.File("folder.plug"));
    pm->SetVerboseLevel(3);

    // The result counts the libraries that loaded, not the files tried: b.plug is tried and
    // reported as empty, yet the answer is 1.
    EXPECT_EQ(pm->LoadAllPlugIns(dir.path().c_str()), 1);
    std::string folder = dir.path();
    // The search builds its names with backslashes, so the expected text is converted to match. A
    // file /tmp/x/a.plug is listed as \tmp\x\a.plug.
    for (char& c : folder)
        if (c == '/')
            c = '\\';
    EXPECT_TRUE(log->Saw(folder + "\\a.plug"));
    EXPECT_TRUE(log->Saw("Empty library: " + folder + "\\b.plug"));
    EXPECT_FALSE(log->Saw(folder + "\\notes.txt"));
    EXPECT_FALSE(log->Saw(folder + "\\folder.plug"));
    ASSERT_EQ(pm->GetPlugInCount(), 1);
    EXPECT_EQ(std::string(pm->GetPlugInName(0).c_str()), folder + "\\a.plug");

    // Without a folder: the plug-in path.
    pm->SetProperty("PlugInPath", dir.path().c_str());
    // The second pass meets a.plug again. It counts as loaded, so the result is 1, but it replaces
    // the earlier entry and the list does not grow.
    EXPECT_EQ(zeph_LoadAllPlugIns(nullptr), 1);
    EXPECT_EQ(pm->GetPlugInCount(), 1);

    TempDir empty;
    EXPECT_EQ(pm->LoadAllPlugIns(empty.path().c_str()), 0);
}

TEST_F(PlugIns, NamesFromDataLoadOnlyFromThePlugInPath)
{
    // The class manager's "plugin.Class" rule loads the plug-in.
    ClassDesc* cd = zeph_FindClassDescByName("TestPlugIn.TestPlugInObject");
    ASSERT_NE(cd, nullptr);
    // Nothing was loaded explicitly: looking up the class by its dotted name did it.
    EXPECT_EQ(pm->GetPlugInCount(), 1);
    // Stopping unloads that library and starting makes the manager usable again, so the refusals
    // below begin from an empty list.
    ASSERT_TRUE(pm->Stop(false));
    ASSERT_TRUE(pm->Start());

    EXPECT_EQ(pm->LoadPlugInFromData("../bin/TestPlugIn"), nullptr);
    EXPECT_STREQ(pm->LastErrorMsg(), "Failed to load ../bin/TestPlugIn");
    // The file exists and is a good plug-in. It is refused for the slashes in its name alone.
    EXPECT_EQ(pm->LoadPlugInFromData(PlugInFile("TestPlugIn").c_str()), nullptr);

    // With the plug-in path elsewhere, the loader's own search (which finds
    // the output folder) serves a caller's name but never a name from data.
    TempDir elsewhere;
    pm->SetProperty("PlugInPath", (elsewhere.path().string() + "/").c_str());
    EXPECT_EQ(pm->LoadPlugInFromData("TestPlugIn"), nullptr);
    EXPECT_STREQ(pm->LastErrorMsg(), "Failed to load TestPlugIn");
    EXPECT_EQ(pm->GetPlugInCount(), 0);
    // (The loader finds it through the build's run path, which the
    // sanitizers' interception of dlopen hides.)
    zeph::platform::DynamicLibrary probe;
    if (probe.Open("TestPlugIn.plug")) {
        // The probe's handle is given back first, so the manager has to find the file by its own
        // search and not through a library that is already loaded.
        probe.Release();
        EXPECT_NE(pm->LoadPlugIn("TestPlugIn"), nullptr);
    }

    pm->SetProperty("PlugInPath", (kOutputDir + "/").c_str());
    // The caller's name above may have loaded the plug-in, depending on the probe. The restart
    // removes it, so the last load is judged by itself.
    ASSERT_TRUE(pm->Stop(false));
    ASSERT_TRUE(pm->Start());
    EXPECT_NE(pm->LoadPlugInFromData("TestPlugIn"), nullptr);
    EXPECT_STREQ(pm->GetPlugInName(0).c_str(), "TestPlugIn.plug");
}

TEST_F(PlugIns, WithoutAPlugInPathNamesFromDataLoadOnlyFromTheCoresFolder)
{
    TempDir here;
    here.Copy("TestPlugIn", "Stray.plug");
    struct InFolder {
        // The initialiser runs before the constructor body, so this records the old folder before
        // the change.
        fs::path previous = fs::current_path();
        explicit InFolder(const std::string& dir) { fs::current_path(dir); }
        // in_folder is destroyed before the temporary folder declared above it, so the process has
        // left the folder by the time it is removed.
        ~InFolder() { fs::current_path(previous); }
    } in_folder(here.path());

    pm->SetProperty("PlugInPath", "");
    // Stray.plug lies in the current folder at this point, so a search there would have found it.
    EXPECT_EQ(pm->LoadPlugInFromData("Stray"), nullptr) << "never from the current folder";
    EXPECT_STREQ(pm->LastErrorMsg(), "Failed to load Stray");
    ASSERT_NE(pm->LoadPlugInFromData("TestPlugIn"), nullptr) << "from the folder of the core";
    EXPECT_STREQ(pm->GetPlugInName(0).c_str(), "TestPlugIn.plug");
}

TEST_F(PlugIns, LinkedLibraryRegistersThroughItsSecondExport)
{
    zeph::platform::DynamicLibrary module;
    // Opened directly and not through the manager, which is why the plug-in count below stays 0
    // although the classes are registered.
    ASSERT_TRUE(module.Open(PlugInFile("TestPlugIn").c_str())) << module.Error();
    auto reg = reinterpret_cast<RegisterPlugInClasses_t>(module.Symbol("RegisterPlugInClasses_TestPlugIn"));
    ASSERT_NE(reg, nullptr);
    EXPECT_TRUE(reg());
    ClassDesc* cd = zeph_FindClassDescByName("TestPlugInObject");
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(pm->GetPlugInCount(), 0);
    // Unloading destroys the library object, which unregisters its classes.
    module.Release();
    EXPECT_FALSE(IsLoaded(PlugInFile("TestPlugIn")));
    EXPECT_EQ(zeph_FindClassDescByName("TestPlugInObject"), nullptr);
}

namespace {

// Kept reachable (not leaked) by the exit tests below.
XoBasic* g_kept_at_exit = nullptr;

} // namespace

// A host that ends without zeph_Deinit: the core's exit-time stop runs
// before the plug-in's static objects go, whatever still lives or runs.
TEST(PlugInExit, ExitWithoutDeinitIsClean)
{
    // In this style the child runs the test program afresh instead of carrying on from the fork,
    // which suits a child that starts threads of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    enum class Left { Nothing, AnObject, ALoop };
    for (const Left left : {Left::Nothing, Left::AnObject, Left::ALoop}) {
        SCOPED_TRACE(static_cast<int>(left));
        EXPECT_EXIT(
            {
                alarm(60); // a hang ends the child with a signal
                zeph_Init();
                if (!zeph_LoadPlugIn("TestPlugIn"))
                    std::_Exit(2);
                if (left == Left::AnObject) {
                    // The exit codes tell the failures apart: 2 for a plug-in that did not load, 3
                    // for an object that was not made. std::_Exit skips the exit-time handlers, so
                    // only the final std::exit goes through the stop under test.
                    g_kept_at_exit = zeph_CreateClassByName("TestPlugInObject");
                    if (!g_kept_at_exit)
                        std::_Exit(3);
                }
                if (left == Left::ALoop) {
                    zeph_DoFrame();
                    // Detached because the loop is meant to be still running at exit. Destroying a
                    // std::thread that is neither joined nor detached would end the program at
                    // once.
                    std::thread([] { zeph_Loop(); }).detach();
                    // Waits until the loop has really begun. Otherwise the exit could come first
                    // and this case would test the same as the first one.
                    while (!zeph_IsLooping())
                        std::this_thread::yield();
                }
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}
