// Start-up and shut-down of the core: the registration list of its classes,
// the settings path and the out-of-memory handler with its memory maps.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "ServicesTestSupport.h"
#include "core/kernel/CoreClasses.h"
#include "core/kernel/OutOfMemory.h"
#include "core/kernel/ZephClasses.h"
#include "core/object/SmartRegistry.h"
#include "core/testing/CoreClassCatalog.h"
#include "core/testing/Sanitizers.h"
#include "core/types/LittleEndian.h"
#include "platform/DebugOutput.h"
#include "platform/MessageBox.h"

namespace {

// Every class the class manager registers when it starts, in this order.
const char* const kCoreClassOrder[] = {
    "XoServiceManager", "XoErrorManager", "XoClassManager", "XoCodecManager", "XoUpdateManager",
    "XoNetworkManager", "XoEngineManager", "XoDeviceManager", "XoSceneCacheManager", "XoFileManager",
    "XoMemoryManager", "XoTextureManager", "XoSoundManager", "XoPlugInManager", "XoPropertyPageManager",
    "XoFrontEndManager", "XoCollisionManager", "XoPhysicsManager", "XoEntityManager", "XoVersionManager",
    "DefPlugInManager", "XoCodec", "XoCrypto", "XoBitmapIO", "XoSceneIO", "XoTexture", "XoAnimatedTexture",
    "XoCubeTexture", "XoAVTexture", "XoSoundWave", "XoBasicPtr", "XoSoundDevice", "XoTimer", "XoHardwareIO",
    "XoRenderTarget", "XoNetworkDevice", "XoNetworkServer", "XoAVPlayer", "Xo3DText", "XoEntity", "XoGroup",
    "XoVisibilityChecker", "XoTreeProcessor", "XoBillBoardGroup", "XoLODGroup", "XoOnDemand", "XoOnDemandGroup",
    "XoOnDemandLoad", "XoCamera", "XoLight", "XoMicrophone", "XoSoundSource", "XoEnvironment",
    "XoStaticEnvironment", "XoSoundRoom", "XoSoundObstruct", "XoGeometry", "XoMultiMtlGeometry",
    "XoAnimatedGeometry", "XoSkinnedGeometry", "XoGrid2D", "XoBox", "XoCylinder", "XoSphere", "XoGeometryShape",
    "XoShapeDrawer", "XoMotionSensor", "XoMotionController", "XoLookAtController", "XoTimedEntityController",
    "XoPathController", "XoKeyFrameController", "XoAnimatedGeomController", "XoIntTrack", "XoFloatTrack",
    "XoVectorTrack", "XoVectorBezierTrack", "XoVectorTCBTrack", "XoQuatTrack", "XoQuatSmoothTrack",
    "XoQuatTCBTrack", "XoTextTrack", "XoVertexData", "XoSkinData", "XoRenderState", "XoRenderProperty",
    "XoMaterialProperty", "XoTextureProperty", "XoLightingProperty", "XoAlphaProperty", "XoRenderFlagsProperty",
    "XoWireFrameProperty", "XoBasicSoundProperty", "Xo3DSoundProperty", "XoSoundObstructionProperty",
    "XoFileStreamReader", "FileStream", "XoConsoleFrontEnd", "XMLStream", "XoTreeStreamImport",
    "DefaultApplication", "DefServiceManager", "DefErrorManager", "DefClassManager", "DefUpdateManager",
    "DefEngineManager", "DefDeviceManager", "DefSceneCacheManager", "DefFileManager", "DefTextureManager",
    "DefFrontEndManager", "DefVersionManager", "DefSoundManager", "DefRenderStateManager", "XoHighResTimer",
    "XoCOMService",
    // The other classes that object files carry, after the first 116.
    "XoDrawable", "XoInstance", "XoPointShape", "XoMaterial", "XoShaderProperty", "XoShaderProgram",
    "XoOnDemandCopy", "XoPCMSoundWave", "XoStreamedWavSoundWave", "XoRawExtraData", "XoSimpleDataBlock",
};
// The check ties the table to its two counts, 116 and 11, so adding or dropping a name without
// changing the count stops the build.
static_assert(std::size(kCoreClassOrder) == 116 + 11);

// Looks the name up by its characters, not by pointer, and answers its place in the table. An
// unknown name gives -1, which the order test below relies on to tell a foreign class from one
// that is merely out of place.
int IndexOf(const char* name)
{
    for (size_t i = 0; i < std::size(kCoreClassOrder); ++i)
        if (std::strcmp(kCoreClassOrder[i], name) == 0)
            return static_cast<int>(i);
    return -1;
}

// Starting from -1 lets the first class sit at index 0. Because each index must be greater than
// the one before, a class listed twice fails as well as a swapped pair. With the count check at
// the end, 127 rising indexes in the range 0 to 126 leave no room for a gap, so the list has to
// match the table exactly.
TEST(CoreClasses, ListFollowsTheOrderAndHoldsEveryBuiltClass)
{
    const zeph::CoreClassList list = zeph::GetCoreClasses();
    int previous = -1;
    for (int32_t i = 0; i < list.count; ++i) {
        const char* name = list.classes[i]->GetNameText();
        const int at = IndexOf(name);
        EXPECT_GE(at, 0) << name << " is no core class to register";
        EXPECT_GT(at, previous) << name << " is out of order";
        previous = at;
    }
    EXPECT_EQ(list.count, static_cast<int32_t>(std::size(kCoreClassOrder))) << "every core class is built";
    // A class that the core exports is in the list.
    for (const char* name : kCoreClassOrder) {
        using GetDesc = ClassDesc* (*)();
        // The getter is looked up at run time by its exported name, for example
        // GetClassDesc_XoTimer for XoTimer. A name without such a symbol gives null and is passed
        // over, so this half of the test can only judge classes that the running process exports.
        auto get = reinterpret_cast<GetDesc>(dlsym(RTLD_DEFAULT, (std::string("GetClassDesc_") + name).c_str()));
        if (!get)
            continue;
        // Descriptors are compared by address. Another descriptor with the same name would not
        // count as listed.
        bool listed = false;
        for (int32_t i = 0; i < list.count; ++i)
            listed = listed || list.classes[i] == get();
        EXPECT_TRUE(listed) << name << " is built but not registered";
    }
}

class StartupTest : public svc_test::CoreFixture {};

TEST_F(StartupTest, EveryClassThatFilesCarryIsRegisteredAndTheRunningOnesAreNot)
{
    const std::vector<ClassDesc*> streamable = zeph::testing::StreamableCoreClasses();
    // The lower bound keeps the loop below from passing without having checked anything, should
    // the catalog come back empty or nearly so.
    ASSERT_GE(streamable.size(), 60u) << "the core's exported classes were found";
    for (ClassDesc* cd : streamable)
        EXPECT_EQ(zeph_FindClassDesc(cd->GetID()), cd) << cd->GetNameText() << " is written but cannot be read";
    // Never streamed: they stay out.
    for (const char* name : {"XoPlugInLib", "XoBasicSpectator", "XoBrowseInfo", "DummyStream"})
        EXPECT_EQ(zeph_FindClassDescByName(name), nullptr) << name;
}

TEST_F(StartupTest, TheClassManagerRegistersTheCoreClassesWithTheirBases)
{
    const zeph::CoreClassList list = zeph::GetCoreClasses();
    // The comparison is strict: the class manager must know more classes than the list names. The
    // loop then follows each class up through its inherited descriptors until null, so a base that
    // was left out of registration is found even if it is not in the list itself.
    ASSERT_GT(zeph_GetClassDescCount(), list.count);
    for (int32_t i = 0; i < list.count; ++i)
        for (ClassDesc* cd = list.classes[i]; cd; cd = cd->GetInheritedCD())
            EXPECT_EQ(zeph_FindClassDesc(cd->GetID()), cd) << cd->GetNameText();
    EXPECT_EQ(zeph_GetClassDescNo(0), list.classes[0]);
}

TEST_F(StartupTest, SettingsPathIsCutAt255Characters)
{
    // The path is 300 characters long, a slash and 299 letters. The 255 that must remain are the
    // slash and 254 letters.
    const std::string path = "/" + std::string(299, 'p');
    zeph_Settings(path.c_str());
    EXPECT_EQ(std::string(DSmartRegistry::DefaultKey.c_str()), path.substr(0, 255));
    // A null path has to leave the key empty. Doing this last also keeps the long path from
    // staying behind in the static DefaultKey.
    zeph_Settings(nullptr);
    EXPECT_TRUE(DSmartRegistry::DefaultKey.IsEmpty());
}

TEST(OutOfMemory, TextNamesTheProbableCause)
{
    // The limit itself still counts as plain lack of memory: 100000000 bytes gives the first text,
    // and one byte more gives the streaming text.
    EXPECT_STREQ(zeph::OutOfMemoryText(1000).c_str(), "Failed to allocate 1000 bytes: out of memory.");
    EXPECT_STREQ(zeph::OutOfMemoryText(100000000).c_str(), "Failed to allocate 100000000 bytes: out of memory.");
    EXPECT_STREQ(zeph::OutOfMemoryText(100000001).c_str(),
                 "Failed to allocate 100000001 bytes: probable streaming error.");
}

// Neither reader checks the length of the buffer, so a test must assert the size before it reads
// at fixed offsets.
uint32_t Le32(const std::vector<unsigned char>& b, size_t at) { return zephTypes::GetU32LE(&b[at]); }
uint16_t Le16(const std::vector<unsigned char>& b, size_t at) { return zephTypes::GetU16LE(&b[at]); }

// Removes the map folder (two images of 525 KB) when a test is done.
struct RemoveDumpFolder {
    ~RemoveDumpFolder()
    {
        // The overload with an error code is used because a destructor must not throw, for
        // instance when the folder cannot be removed. The folder is asked for here and not stored
        // at construction, so a folder that was replaced during the test is the one removed.
        std::error_code ec;
        std::filesystem::remove_all(zeph::MemoryDumpFolder(), ec);
    }
};

TEST(OutOfMemory, HandlerWritesTheMapsAndShowsTheBox)
{
    // Declared first and therefore destroyed last, after both captures have ended. It also runs
    // when an ASSERT leaves the test early.
    RemoveDumpFolder cleanup;
    zeph::platform::MessageBoxCapture boxes;
    zeph::platform::DebugCapture debug;
    EXPECT_FALSE(zeph::HandleOutOfMemory(1000));
    const auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Memory Error");
    EXPECT_EQ(shown[0].text, "Failed to allocate 1000 bytes: out of memory.");
    EXPECT_EQ(shown[0].style, zeph::platform::kMbOk);

    // A private folder under the temporary folder.
    const std::string folder = zeph::MemoryDumpFolder();
    ASSERT_FALSE(folder.empty());
    struct stat st {};
    // lstat does not follow symbolic links, so a link that leads to a directory fails the
    // directory check below.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    for (const char* name : {"virtdump.bmp", "heapdump.bmp"}) {
        SCOPED_TRACE(name);
        std::ifstream in(folder + "/" + name, std::ios::binary);
        const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The size is the sum of a 14 byte file header, a 40 byte info header, 256 palette entries
        // of 4 bytes and 1024 x 512 pixels of one byte: 14 + 40 + 1024 + 524288 = 525366. It is
        // asserted, not just expected, because the reads below index the buffer unchecked and a
        // missing file would leave it empty.
        ASSERT_EQ(b.size(), 525366u);
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(Le32(b, 2), 525366u);
        EXPECT_EQ(Le32(b, 6), 0u);
        // The pixels begin behind both headers and the palette: 54 + 1024 = 1078.
        EXPECT_EQ(Le32(b, 10), 1078u);
        EXPECT_EQ(Le32(b, 14), 40u);
        EXPECT_EQ(Le32(b, 18), 1024u);
        EXPECT_EQ(Le32(b, 22), 512u);
        EXPECT_EQ(Le16(b, 26), 1);
        EXPECT_EQ(Le16(b, 28), 8);
        EXPECT_EQ(Le32(b, 30), 0u);
        EXPECT_EQ(Le32(b, 34), 524288u);
        // Palette entry r * 32 + g * 4 + b as blue, green, red, 0.
        const size_t e = 54 + 4 * (5 * 32 + 2 * 4 + 3);
        // For red 5, green 2 and blue 3 the entry number is 160 + 8 + 3 = 171, which puts it at
        // byte 54 + 684 = 738. The expected values fit steps of 36 for red and green, 5 * 36 = 180
        // and 2 * 36 = 72, while blue at its highest level, 3, gives 255.
        EXPECT_EQ(b[e], 255);
        EXPECT_EQ(b[e + 1], 72);
        EXPECT_EQ(b[e + 2], 180);
        EXPECT_EQ(b[e + 3], 0);
    }
    // The address map lists the regions of the lower 2 GB; the last one
    // ends there.
    const std::string text = debug.Text();
    // A reverse search limited to position 0 can match only at the very start, so this tests that
    // the text begins with 0x.
    EXPECT_EQ(text.rfind("0x", 0), 0u) << text;
    EXPECT_NE(text.find(" 0x00010000\n"), std::string::npos) << text; // free
}

TEST(OutOfMemory, AFolderRemovedMeanwhileIsMadeAgain)
{
    RemoveDumpFolder cleanup;
    const std::string first = zeph::MemoryDumpFolder();
    ASSERT_FALSE(first.empty());
    std::filesystem::remove_all(first);
    ASSERT_TRUE(zeph::WriteMemoryMaps());
    // The folder is asked for again because the new one need not have the same path as the one
    // deleted above.
    const std::string again = zeph::MemoryDumpFolder();
    EXPECT_TRUE(std::filesystem::exists(again + "/virtdump.bmp"));
    EXPECT_TRUE(std::filesystem::exists(again + "/heapdump.bmp"));
}

TEST_F(StartupTest, AFailedAllocationShowsTheBoxAndFails)
{
    if (zeph::testing::kSanitizerAllocator)
        GTEST_SKIP() << "the sanitizer's allocator answers failed allocations itself";
    RemoveDumpFolder cleanup;
    zeph::platform::MessageBoxCapture boxes;
    zeph::platform::DebugCapture debug;
    // Being volatile, the size is not known to the compiler, which might otherwise reject or fold
    // the request; the volatile pointer below likewise keeps the new and delete pair from being
    // dropped. 2^46 is 70368744177664 bytes, far above 100000000, hence the streaming text in the
    // box.
    static volatile size_t huge = size_t(1) << 46;
    bool failed = false;
    try {
        char* volatile p = new char[huge];
        delete[] p;
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    EXPECT_TRUE(failed);
    const auto shown = boxes.Shown();
    // operator new calls the installed handler again after each failed try, until the handler
    // throws or is no longer installed. A single box shows that one failed request does not nag
    // the user repeatedly.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Failed to allocate " + std::to_string(huge) + " bytes: probable streaming error.");
    // After the last stop the handler that was there before is back.
    zeph_Deinit();
    // Null is the right answer only because no handler was installed in the test process before
    // the core started.
    EXPECT_EQ(std::get_new_handler(), nullptr);
}

} // namespace
