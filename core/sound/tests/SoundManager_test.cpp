// The sound service: cache keys, loading through "SoundPath", the choice of
// the wave class by extension, the counted cache, idle flushing and swapping
// out, and the periodic check on the update service's clock.
#include <gtest/gtest.h>

#include <strings.h>
#include <sys/stat.h>

#include <cstring>

#include <string>
#include <vector>

#include "SoundTestSupport.h"
#include "core/kernel/XoPlugInManager.h"
#include "core/kernel/XoUpdateManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephEngine.h"
#include "core/kernel/ZephResources.h"
#include "core/sound/DefSoundManager.h"
#include "core/sound/XoSoundWave.h"

using soundtest::TempDir;
using soundtest::Wav;

// A wave class of a plug-in that reads ".ogg" files (any name ending so).
ZEPH_CLASS_DESC(SoundTestOggWave)
class SoundTestOggWave : public XoPCMSoundWave {
    ZEPH_DECLARE_CLASS(SoundTestOggWave)

    bool SetSource(const char* name) override { return name && strcasestr(name, ".ogg"); }
};
// The description opens with the extension that this class reads.
ZEPH_IMPLEMENT_CLASS(SoundTestOggWave, XoPCMSoundWave, ".ogg Test wave", "zeph Test")

// A sound plug-in's wave class that reads ".wav" files (any name ending so).
class SoundTestLib : public XoPlugInLib {
public:
    // Only the library's existence matters. AddClasses stays empty because the test registers the
    // class itself, at a moment of its choosing.
    zephTypes::String GetName() const override { return "SoundTest"; }
    void AddClasses() override {}
};
// Null except during the one test that needs it. That test points it at a local object, so it must
// be cleared again before the object goes.
XoPlugInLib* g_sound_test_lib = nullptr;

ZEPH_CLASS_DESC(SoundTestPlugInWave)
class SoundTestPlugInWave : public XoPCMSoundWave {
    ZEPH_DECLARE_CLASS(SoundTestPlugInWave)

    bool SetSource(const char* name) override { return name && strcasestr(name, ".wav"); }
};
// Unlike the class for ".ogg", this one names a library as its owner, which makes it a plug-in's
// class when the readers are put in order.
ZEPH_IMPLEMENT_CLASS_EX(SoundTestPlugInWave, XoPCMSoundWave, ".wav .mp3 Test plug-in wave", "zeph Test", true,
                        &CR_Brix::instance, ZEPH_CORE_BUILD, g_sound_test_lib)

namespace {

// The service is one shared instance that outlives a single test, so each test starts with an
// empty cache, no sound path and an empty log, and empties the cache again when it ends.
class SoundService : public ::testing::Test {
protected:
    void SetUp() override
    {
        sounds_ = zeph_cast<DefSoundManager>(zeph_GetService(&XoSoundManager::_CD));
        ASSERT_NE(sounds_, nullptr);
        sounds_->RemoveAll();
        sounds_->SetSoundPath(nullptr);
        soundtest::Log().clear();
    }
    void TearDown() override
    {
        // gtest runs TearDown even when the ASSERT in SetUp has failed, and then the pointer may
        // be null.
        if (sounds_)
            sounds_->RemoveAll();
    }

    // A short ".wav" under the folder.
    std::string MakeWav(const std::string& name)
    {
        const std::string path = dir_.File(name);
        const size_t slash = path.find_last_of('/');
        // Makes one level of folder, enough for names such as "Sounds/Door.wav". For a plain name
        // this is the temporary folder itself, where mkdir merely fails because it exists.
        mkdir(path.substr(0, slash).c_str(), 0700);
        soundtest::WriteFile(path, Wav(1, 8000, 8).Data(soundtest::Ramp(800)).Bytes());
        return path;
    }

    DefSoundManager* sounds_ = nullptr;
    TempDir dir_;
};

TEST(SoundCacheKey, Forms)
{
    // Keys are in lower case and lose their last extension. A relative name keeps its folders and
    // its kind of slash; one that starts with a drive or a slash shrinks to its title. A dot
    // counts as the start of an extension only in the last part of the name, with something on
    // both sides: ".hidden", "name." and "a.b/c" stay whole.
    const struct {
        const char* name;
        const char* key;
    } cases[] = {
        {"Sounds\\Door.WAV", "sounds\\door"},
        {"sounds\\door.wav", "sounds\\door"},
        {"C:\\Data\\door.wav", "door"},
        {"/data/Sounds/Door.wav", "door"},
        {"\\net\\bell.ogg", "bell"},
        {"door", "door"},
        {"a.b/c", "a.b/c"},
        {".hidden", ".hidden"},
        {"name.", "name."},
        {"x.tar.WAV", "x.tar"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(DefSoundManager::CacheKey(c.name).c_str(), c.key) << c.name;
    const std::string longer(300, 'A');
    // Keys are cut at 255 characters, so longer names that differ only beyond that point share one
    // key.
    EXPECT_EQ(std::string(DefSoundManager::CacheKey((longer + ".wav").c_str()).c_str()), std::string(255, 'a'));
}

TEST_F(SoundService, PropertiesAndDefaults)
{
    EXPECT_STREQ(sounds_->GetPropertyByName("FlushTimeout")->ToString().c_str(), "-1");
    EXPECT_STREQ(sounds_->GetPropertyByName("MaxCacheSize")->ToString().c_str(), "16777216");
    EXPECT_STREQ(sounds_->GetPropertyByName("MaxIdleTime")->ToString().c_str(), "10");
    EXPECT_STREQ(sounds_->GetPropertyDescription(sounds_->GetPropertyByName("MaxCacheSize")),
                 "Maximum cache size in bytes");
    sounds_->SetSoundPath("a,b;c");
    // Commas are accepted as separators, but the path is kept and returned with semicolons,
    // whichever way it is set.
    EXPECT_STREQ(sounds_->GetSoundPath(), "a;b;c");
    sounds_->SetProperty("SoundPath", "d,e");
    EXPECT_STREQ(sounds_->GetSoundPath(), "d;e");
    sounds_->SetSoundPath("");
    EXPECT_EQ(sounds_->GetSoundPath(), nullptr);
}

TEST_F(SoundService, LoadsByKeyThroughTheSoundPath)
{
    MakeWav("Sounds/Door.wav");
    // The first folder does not exist; the search has to go on to the second.
    sounds_->SetSoundPath(("nowhere," + dir_.path().string()).c_str());

    // Found in the sound folder; both spellings give the one cached wave.
    XoSoundWave* door = zeph_LoadWave("Sounds\\Door.WAV");
    // The request uses a backslash and another case in the extension than the file on disk, so the
    // lookup must bridge both.
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->GetCD(), &XoStreamedWavSoundWave::_CD) << "the core reads .wav";
    EXPECT_STREQ(door->GetOwnName(), "sounds\\door");
    // Both spellings have the key "sounds\door", so the second call returns the cached object and
    // loads nothing.
    EXPECT_EQ(zeph_LoadWave("sounds\\door.wav"), door);
    EXPECT_EQ(sounds_->GetWaveCount(), 1);
    EXPECT_EQ(door->GetRefCount(), 1) << "the cache's reference";

    // Names are compared unchanged.
    EXPECT_EQ(zeph_FindWave("door.wav"), nullptr);
    // FindWave does not turn its argument into a key: "door.wav" keeps its extension and misses.
    // Upper and lower case make no difference.
    EXPECT_EQ(zeph_FindWave("SOUNDS\\DOOR"), door);

    // An absolute name is keyed by its title.
    const std::string absolute = MakeWav("bell.wav");
    XoSoundWave* bell = zeph_LoadWaveFile(absolute.c_str());
    ASSERT_NE(bell, nullptr);
    EXPECT_STREQ(bell->GetOwnName(), "bell");
    // Waves are numbered in the order they entered the cache, and a number past the end gives
    // null.
    EXPECT_EQ(sounds_->GetWaveNo(1), bell);
    EXPECT_EQ(sounds_->GetWaveNo(2), nullptr);
    EXPECT_TRUE(soundtest::Log().empty());
}

TEST_F(SoundService, FailuresAreReported)
{
    // The file exists, so the first failure below comes from the missing extension and not from a
    // missing file.
    MakeWav("door");
    sounds_->SetSoundPath(dir_.path().c_str());
    // No extension: no wave class can be chosen.
    EXPECT_EQ(sounds_->LoadWave("door"), nullptr);
    EXPECT_TRUE(soundtest::Logged("Failed to import: door"));
    // The code is returned as a signed number, hence the cast of the constant.
    EXPECT_EQ(sounds_->LastErrorCode(), static_cast<int32_t>(0xA0000001u));
    soundtest::Log().clear();
    EXPECT_EQ(sounds_->LoadWave("missing.wav"), nullptr);
    EXPECT_TRUE(soundtest::Logged("Failed to import: missing.wav"));
    soundtest::Log().clear();
    // Unlike LoadWave, this call leaves the reporting to its caller.
    EXPECT_EQ(sounds_->LoadWaveFile("missing.wav"), nullptr);
    EXPECT_TRUE(soundtest::Log().empty()) << "silently";
    EXPECT_EQ(sounds_->GetWaveCount(), 0);
}

TEST_F(SoundService, TheWaveClassByExtension)
{
    // A shortened extension in another case is enough to choose the ".wav" reader, and the new
    // wave enters the cache at once.
    XoSoundWave* made = sounds_->CreateWave(".W");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetCD(), &XoStreamedWavSoundWave::_CD);
    EXPECT_EQ(sounds_->GetWaveCount(), 1);
    EXPECT_EQ(sounds_->CreateWave(".ogg"), nullptr);

    // A class registered later is used from then on.
    zeph_RegisterClass(&SoundTestOggWave::_CD);
    // No such file is written: the test class accepts the name alone, so only the choice of the
    // class is tested.
    XoSoundWave* ogg = sounds_->LoadWaveFile("music/Theme.OGG");
    // Before the ASSERT, which would leave the test early and keep the class registered for later
    // tests.
    zeph_UnregisterClass(&SoundTestOggWave::_CD);
    ASSERT_NE(ogg, nullptr);
    EXPECT_EQ(ogg->GetCD(), &SoundTestOggWave::_CD);
    EXPECT_STREQ(ogg->GetOwnName(), "music/theme");
    for (ClassDesc* cd : sounds_->GetWaveClasses())
        EXPECT_NE(cd, &SoundTestOggWave::_CD) << "gone with its registration";
}

// The core registers its ".wav" reader when it starts, earlier than any
// plug-in: a plug-in's reader is tried first all the same, whether it came
// before the sound service or after.
TEST_F(SoundService, APlugInsWaveClassComesBeforeTheCoresOwnReader)
{
    ASSERT_FALSE(sounds_->GetWaveClasses().empty());
    EXPECT_EQ(sounds_->GetWaveClasses().front(), &XoStreamedWavSoundWave::_CD) << "no plug-in: the core's";

    // A local object: its class must be unregistered before it goes out of scope.
    SoundTestLib lib;
    g_sound_test_lib = &lib;
    zeph_RegisterClass(&SoundTestPlugInWave::_CD);
    zeph_RegisterClass(&SoundTestOggWave::_CD);
    // A second manager, made once the classes are registered, stands for a plug-in that came
    // before the service; the shared one saw them arrive later.
    StrongPtr<DefSoundManager> fresh = new DefSoundManager;
    // Copied, because the service's list changes when the classes are unregistered below.
    const std::vector<ClassDesc*> after{sounds_->GetWaveClasses()};
    const std::vector<ClassDesc*> before{fresh->GetWaveClasses()};
    XoSoundWave* wave = sounds_->LoadWaveFile("door.wav");
    // Only the descriptor is kept, and all clean-up is done before the first fatal check, so a
    // failure cannot leave the global pointing at a dead library.
    const ClassDesc* picked = wave ? wave->GetCD() : nullptr;
    zeph_UnregisterClass(&SoundTestOggWave::_CD);
    zeph_UnregisterClass(&SoundTestPlugInWave::_CD);
    g_sound_test_lib = nullptr;

    for (const auto& classes : {after, before}) {
        ASSERT_GE(classes.size(), 3u);
        EXPECT_EQ(classes[0], &SoundTestPlugInWave::_CD);
        EXPECT_EQ(classes[1], &XoStreamedWavSoundWave::_CD);
        // This class was registered after the plug-in's but belongs to no library, so it does not
        // move ahead of the core's reader.
        EXPECT_EQ(classes.back(), &SoundTestOggWave::_CD) << "the core's and the program's own in their order";
    }
    EXPECT_EQ(picked, &SoundTestPlugInWave::_CD);
    EXPECT_EQ(sounds_->GetWaveClasses().front(), &XoStreamedWavSoundWave::_CD) << "gone with the plug-in";
}

// PCM waves of `size` bytes, registered, and so cached.
StrongPtr<XoPCMSoundWave> CachedWave(const char* name, int32_t size)
{
    StrongPtr<XoPCMSoundWave> wave = new XoPCMSoundWave(name);
    wave->SetFormat(1, 8000, 8);
    wave->SetData(std::calloc(static_cast<size_t>(size), 1), size);
    // Registering adds the cache's own reference, so a wave held by a test has a count of 2.
    wave->RegisterWithService();
    return wave;
}

TEST_F(SoundService, CountedCache)
{
    StrongPtr<XoPCMSoundWave> a = CachedWave("a", 1000);
    StrongPtr<XoPCMSoundWave> b = CachedWave("b", 500);
    EXPECT_EQ(sounds_->GetWaveCount(), 2);
    EXPECT_EQ(sounds_->GetCacheSize(), 1500u);
    EXPECT_EQ(a->GetRefCount(), 2);
    // Adding a wave twice must not list it twice, or one removal would leave a stale entry behind.
    sounds_->AddToCache(a);
    EXPECT_EQ(sounds_->GetWaveCount(), 2);

    a->UnregisterWithService();
    EXPECT_EQ(sounds_->GetWaveCount(), 1);
    EXPECT_EQ(sounds_->GetWaveNo(0), b.get());
    EXPECT_EQ(sounds_->GetCacheSize(), 500u);
    EXPECT_EQ(a->GetRefCount(), 1);

    // A wave whose estimate grew while cached never takes the sum below 0.
    b->SetData(std::calloc(4000, 1), 4000);
    sounds_->RemoveFromCache(b);
    EXPECT_EQ(sounds_->GetCacheSize(), 0u);
    EXPECT_FALSE(b->IsRegistered());

    StrongPtr<XoPCMSoundWave> c = CachedWave("c", 10);
    sounds_->RemoveAll();
    EXPECT_EQ(sounds_->GetWaveCount(), 0);
    EXPECT_FALSE(c->IsRegistered());
    // The cache has dropped its reference, and the wave lives on through the test's pointer.
    EXPECT_EQ(c->GetRefCount(), 1);
}

TEST_F(SoundService, FlushIdleAndSwapOutAll)
{
    StrongPtr<XoPCMSoundWave> idle = CachedWave("idle", 100);
    StrongPtr<XoPCMSoundWave> locked = CachedWave("locked", 100);
    StrongPtr<XoPCMSoundWave> busy = CachedWave("busy", 100);
    // Locking and unlocking marks the wave as used in the current frame; from here on it ages.
    ASSERT_TRUE(idle->Lock());
    idle->Unlock();
    ASSERT_TRUE(locked->Lock());
    // Eleven frames, one more than the MaxIdleTime of 10.
    for (int i = 0; i < 11; ++i)
        zeph_IncrementFrameID();
    // Marks this wave as used in the newest frame, so it is not idle although it is as old as the
    // others.
    busy->_SetUsed();

    sounds_->FlushIdle();
    EXPECT_FALSE(idle->IsCached());
    EXPECT_TRUE(idle->IsSwapped()) << "written to its swap file first";
    EXPECT_TRUE(locked->IsCached());
    EXPECT_TRUE(busy->IsCached());

    // Takes out the wave in recent use too, but a lock still protects: whoever holds it may be
    // reading the samples.
    sounds_->SwapOutAll();
    EXPECT_TRUE(locked->IsCached());
    EXPECT_FALSE(busy->IsCached());
    locked->Unlock();

    // Used again: the samples come back from the swap file.
    ASSERT_TRUE(idle->Lock());
    EXPECT_NE(idle->GetPCMData(), nullptr);
    idle->Unlock();
}

// The check runs on the update service's clock, and only when armed at start.
TEST_F(SoundService, TheCacheCheckFollowsFlushTimeout)
{
    auto* updates = zeph_cast<XoUpdateManager>(zeph_GetService(&XoUpdateManager::_CD));
    ASSERT_NE(updates, nullptr);
    // Below the wave's 100 bytes, so the cache is over its limit and a check has a reason to
    // flush.
    sounds_->SetProperty("MaxCacheSize", 50);
    StrongPtr<XoPCMSoundWave> wave = CachedWave("w", 100);
    for (int i = 0; i < 11; ++i)
        zeph_IncrementFrameID();

    // -1: no check ever.
    updates->Update(100000);
    EXPECT_TRUE(wave->IsCached());

    // The timeout is read when the service starts, so changing it takes a stop and a start.
    ASSERT_TRUE(sounds_->Stop(false));
    sounds_->SetProperty("FlushTimeout", 100);
    ASSERT_TRUE(sounds_->Start());
    // Puts the wave into the restarted service's cache, where the check can reach it.
    wave->RegisterWithService();
    // 99 is one short of the timeout of 100; the next call completes it and the check runs.
    updates->Update(99);
    EXPECT_TRUE(wave->IsCached());
    updates->Update(1);
    EXPECT_FALSE(wave->IsCached());

    // Back to the defaults, disarmed.
    ASSERT_TRUE(sounds_->Stop(false));
    sounds_->SetProperty("FlushTimeout", -1);
    // 0x1000000 is 16777216, the default that PropertiesAndDefaults expects. The service is
    // shared, so a value left behind here would show up there.
    sounds_->SetProperty("MaxCacheSize", 0x1000000);
    ASSERT_TRUE(sounds_->Start());
}

} // namespace
