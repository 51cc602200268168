// Sound entities and the engine's sound pass, heard by a recording sound
// device: what is reported, in which order, and what is left out; a source's
// play position; the entities' stored forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "SoundTestSupport.h"
#include "core/kernel/XoEngineManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephEngine.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoSphere.h"
#include "core/sound/XoMicrophone.h"
#include "core/sound/XoSoundProperties.h"
#include "core/sound/XoSoundSource.h"
#include "core/sound/XoSoundWave.h"
#include "core/stream/ZEPH_Stream.h"
#include "core/types/LittleEndian.h"
#include "core/types/Numeric.h"
#include "core/testing/RecordingSoundDevice.h"

namespace {

// A PCM wave of `ms` milliseconds (8-bit mono at 1000 samples a second).
StrongPtr<XoPCMSoundWave> WaveOf(int32_t ms)
{
    StrongPtr<XoPCMSoundWave> wave = new XoPCMSoundWave;
    // One channel of 8 bits at 1000 samples a second takes one byte per millisecond, so the byte
    // count passed to SetData equals the duration: WaveOf(1000) holds 1000 bytes.
    wave->SetFormat(1, 1000, 8);
    wave->SetData(std::calloc(static_cast<size_t>(ms), 1), ms);
    return wave;
}

// Fetches the engine manager from the service registry and runs one sound pass. A missing service
// also gives false, so the tests that expect true cover the lookup as well.
bool DoSoundContext(XoSoundDevice* device, XoMicrophone* listener)
{
    auto* engine = zeph_cast<XoEngineManager>(zeph_GetService(&XoEngineManager::_CD));
    return engine && engine->DoSoundContext(device, listener);
}

// Gives back a bare pointer with no counted reference of its own; callers pass it straight on to
// an entity's setter.
XoRenderState* StateWith(XoRenderProperty* property)
{
    auto* state = new XoRenderState;
    state->Push(property);
    return state;
}

// A scene around a listener of range 10 at the origin.
class SoundPass : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = new XoGroup("root");
        ears_ = new XoMicrophone("ears", root_);
        // The distances in these tests are chosen against this 10: an obstruct counts when its
        // centre is nearer than 10 plus its radius.
        ears_->SetRange(10);
        device_ = new RecordingSoundDevice;
    }

    // Puts a sphere of radius 1 on the x axis, with an obstruction of 0.5 in its render state. The
    // parent root_ holds the entity, so the result may be ignored.
    XoSoundObstruct* Obstruct(const char* name, float x)
    {
        auto* o = new XoSoundObstruct(name, root_);
        auto* p = new XoSoundObstructionProperty;
        p->SetObstruction(0.5f);
        o->SetSoundObstruction(new XoSphere(1.0f), StateWith(p));
        o->MoveTo(x, 0, 0);
        return o;
    }

    StrongPtr<XoGroup> root_;
    // Borrowed: the microphone is made under root_, so it must not be used once the tree is gone.
    XoMicrophone* ears_ = nullptr;
    StrongPtr<RecordingSoundDevice> device_;
};

TEST_F(SoundPass, ReportsWhatTheListenerHearsInOrder)
{
    Obstruct("near", 10.9f); // within range 10 plus radius 1
    Obstruct("edge", -11.0f); // exactly at it: left out
    auto* inside = new XoSoundRoom("inside", root_);
    inside->SetSoundEnvironment(new XoBox(4.0f), StateWith(new XoSoundObstructionProperty));
    // The listener at the origin is 1 away from this box's centre and so still inside it. The
    // other room, 50 away, does not contain the listener and must not be reported.
    inside->MoveTo(0, 0, 1);
    auto* elsewhere = new XoSoundRoom("elsewhere", root_);
    elsewhere->SetSoundEnvironment(new XoBox(4.0f), StateWith(new XoSoundObstructionProperty));
    elsewhere->MoveTo(50, 0, 0);

    StrongPtr<XoPCMSoundWave> wave = WaveOf(1000);
    auto* playing = new XoSoundSource("playing", root_);
    playing->SetWave(wave);
    playing->Play(false);
    // Has a wave but is not started, so this pass must skip it.
    auto* stopped = new XoSoundSource("stopped", root_);
    stopped->SetWave(wave);
    // Audible only within 5 of itself, and 8 away.
    auto* distant = new XoSoundSource("distant", root_);
    distant->SetWave(wave);
    distant->SetMaxDist(5);
    distant->MoveTo(8, 0, 0);
    distant->Play(false);
    auto* muted = new XoSoundSource("muted", root_);
    muted->SetWave(wave);
    muted->Play(false);
    // Muted after Play, so it is the muting and not a missing start that keeps this source out.
    muted->Mute();

    ASSERT_TRUE(DoSoundContext(device_, ears_));
    const std::vector<std::string> calls = device_->TakeCalls();
    // Fatal on purpose: the checks below index into the vector, and a shorter one would be read
    // past its end.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0], "BeginSoundFrame ears");
    // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
    // test. What the device records after the call's name does not matter here.
    EXPECT_EQ(calls[1].rfind("AddObstruction", 0), 0u);
    EXPECT_EQ(calls[2].rfind("AddRoom", 0), 0u);
    EXPECT_EQ(calls[3].rfind("UpdateBuffer", 0), 0u);
    EXPECT_EQ(calls[4], "EndSoundFrame");
    std::vector<DSoundBuffer*> buffers = device_->TakeBuffers();
    ASSERT_EQ(buffers.size(), 1u);
    // Addresses are compared: the device is given the source's own buffer and not a copy.
    EXPECT_EQ(buffers[0], &playing->GetBuffer());

    // The source comes near enough; the stopped one starts; the first stops.
    distant->MoveTo(3, 0, 0);
    stopped->Play(false);
    playing->Stop();
    ASSERT_TRUE(DoSoundContext(device_, ears_));
    buffers = device_->TakeBuffers();
    ASSERT_EQ(buffers.size(), 2u);
    // The order is that in which the sources were made, not that in which they were started:
    // distant has been playing since the first pass, yet it comes second.
    EXPECT_EQ(buffers[0], &stopped->GetBuffer());
    EXPECT_EQ(buffers[1], &distant->GetBuffer());

    // A source without an audible volume is heard everywhere.
    ears_->MoveTo(1000, 0, 0);
    // Throws away the calls of the second pass, which were not taken above; otherwise they would
    // be added to the count at the end.
    device_->TakeCalls();
    ASSERT_TRUE(DoSoundContext(device_, ears_));
    buffers = device_->TakeBuffers();
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers[0], &stopped->GetBuffer());
    // Three calls are the begin, one buffer and the end. The distant source still plays but is 997
    // away, far beyond its 5.
    EXPECT_EQ(device_->TakeCalls().size(), 3u) << "no obstruction or room out there";
}

TEST_F(SoundPass, TheSourcesStateIsOnTheStack)
{
    // The state with the volume of -3 belongs to the parent group, while the source has a volume
    // of -2 of its own. Both are of the same property class.
    auto* group = new XoGroup("loud", root_);
    auto* louder = new XoBasicSoundProperty;
    louder->SetVolume(-3);
    group->CreateRenderState()->Push(louder);
    auto* source = new XoSoundSource("s", group);
    StrongPtr<XoPCMSoundWave> wave = WaveOf(1000);
    source->SetWave(wave);
    source->SetVolume(-2);
    source->Play(false);
    ASSERT_TRUE(DoSoundContext(device_, ears_));
    const std::vector<std::string> calls = device_->TakeCalls();
    ASSERT_EQ(calls.size(), 3u);
    // Entry 1 is the buffer update between the begin and the end of the frame. Its text is
    // searched for the class name, so this proves that the property is present, not what volume
    // results.
    EXPECT_NE(calls[1].find("XoBasicSoundProperty"), std::string::npos) << calls[1];
}

TEST_F(SoundPass, NothingWithoutDeviceListenerOrTree)
{
    EXPECT_FALSE(DoSoundContext(nullptr, ears_));
    EXPECT_FALSE(DoSoundContext(device_, nullptr));
    // Without a parent this listener belongs to no scene, so there is no tree to walk.
    StrongPtr<XoMicrophone> alone = new XoMicrophone("alone");
    EXPECT_FALSE(DoSoundContext(device_, alone));
    // The refusals come before BeginSoundFrame: the device must not see a frame that is opened and
    // then dropped.
    EXPECT_TRUE(device_->TakeCalls().empty());
}

TEST(SoundSource, PlayPosition)
{
    StrongPtr<XoPCMSoundWave> second = WaveOf(1000);
    StrongPtr<XoSoundSource> s = new XoSoundSource("s");
    // Play without a wave leaves the source stopped instead of remembering the request; after
    // SetWave it has to be called again.
    s->Play(false);
    EXPECT_FALSE(s->IsPlaying()) << "no wave";
    s->SetWave(second);
    s->Play(false);
    EXPECT_TRUE(s->IsPlaying());
    // The audible bit follows the playing state: it is set here and gone again once the source has
    // stopped at its end.
    EXPECT_EQ(s->GetKindBits(), XoProcess::KB_AUDIBLE);

    // Looping: 900 + 250 wraps to 150.
    s->EnableLooping(true);
    s->SetPosition(900);
    s->DoPlaying(250);
    EXPECT_EQ(s->GetPosition(), 150);
    s->DoPlaying(2850);
    // 150 + 2850 is 3000, exactly three lengths of the wave. Landing on the end leaves the
    // position at 1000 and does not wrap it to 0.
    EXPECT_EQ(s->GetPosition(), 1000);

    // Once: playing until 500 ms past the end, then stopped at 0.
    s->EnableLooping(false);
    s->SetPosition(1400);
    s->DoPlaying(100);
    EXPECT_TRUE(s->IsPlaying());
    // 1400 + 100 is 1500, the length of 1000 plus the 500 allowed, and that still counts as
    // playing. One millisecond more is past the limit.
    EXPECT_EQ(s->GetPosition(), 1500);
    s->DoPlaying(1);
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_EQ(s->GetPosition(), 0);
    EXPECT_EQ(s->GetKindBits(), 0u);

    // A new wave of 2000 ms on a source at 2500 ms.
    StrongPtr<XoPCMSoundWave> longer = WaveOf(2000);
    for (const bool loop : {true, false}) {
        // Goes back to the short wave in each round, so that setting the longer one is a real
        // change of wave both times.
        s->SetWave(second);
        s->EnableLooping(loop);
        s->SetPosition(2500);
        s->SetWave(longer);
        // When looping, 2500 is reduced by the new length of 2000 to 500. When playing once, a
        // position past the new end starts over at 0.
        EXPECT_EQ(s->GetPosition(), loop ? 500 : 0) << loop;
    }
    s->SetPosition(700);
    s->SetWave(second);
    EXPECT_EQ(s->GetPosition(), 700) << "below the new length: kept";

    s->Play(true);
    // Starting with true carries on from the current position and does not rewind.
    EXPECT_EQ(s->GetPosition(), 700);
    s->SetWave(nullptr);
    // Taking the wave away stops a playing source.
    EXPECT_FALSE(s->IsPlaying());
}

TEST(SoundSource, PropertiesAndVolumes)
{
    StrongPtr<XoSoundSource> s = new XoSoundSource;
    EXPECT_EQ(s->GetBuffer().Get3DEntity(), s.get()) << "positional from the start";
    s->SetMaxDist(5);
    auto* sphere = zeph_cast<XoSphere>(s->GetBoundingVolume(XoProcess::KIND_AUDIBLE));
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->GetRadius(), 5.0f);
    s->SetMaxDist(7);
    // The second SetMaxDist resizes the sphere made by the first one. The pointer stays the same,
    // so code that holds the volume sees the new radius.
    EXPECT_EQ(s->GetBoundingVolume(XoProcess::KIND_AUDIBLE), sphere);
    EXPECT_EQ(sphere->GetRadius(), 7.0f);
    EXPECT_EQ(s->Get3DSoundProperty()->GetMaxDist(), 7.0f);
    s->SetMinDist(2);
    s->SetPitch(1.5f);
    EXPECT_EQ(s->Get3DSoundProperty()->GetMinDist(), 2.0f);
    EXPECT_EQ(s->GetBasicSoundProperty()->GetPitch(), 1.5f);
    // One 3D property and one basic property: the setters for both distances share the first, so a
    // repeated call changes a property and does not push another.
    EXPECT_EQ(s->GetRenderState()->GetCount(), 2);

    // Moves to a new frame, so that only a stamp set by Set3D below can be later than frame - 1.
    // Stamps from the creation of the source are older.
    const uint32_t frame = zeph_IncrementFrameID();
    s->Set3D(false);
    EXPECT_EQ(s->GetBuffer().Get3DEntity(), nullptr);
    EXPECT_TRUE(s->GetBuffer().HasChangedSince(frame - 1));

    // A copy is positional as itself, stopped, without file.
    StrongPtr<XoSoundSource> copy = static_cast<XoSoundSource*>(s->Copy());
    // The original was made non-positional just above, so its cleared link is not what the copy
    // gets; the copy refers to itself and not to the original.
    EXPECT_EQ(copy->GetBuffer().Get3DEntity(), copy.get());
    EXPECT_FALSE(copy->IsPlaying());

    // Rooms take a shape only with a render state.
    StrongPtr<XoSoundRoom> room = new XoSoundRoom;
    // Held by a counted pointer because the room will not take it, and nothing else would release
    // the box.
    StrongPtr<XoBox> refused = new XoBox(1.0f);
    room->SetSoundEnvironment(refused, nullptr);
    EXPECT_EQ(room->GetShape(), nullptr);
    EXPECT_EQ(room->GetKindBits() & XoProcess::KB_SOUND_ENVIRONMENT, 0u);
    StrongPtr<XoSoundObstruct> obstruct = new XoSoundObstruct;
    // Unlike a room, an obstruct accepts a shape without a render state.
    obstruct->SetSoundObstruction(new XoBox(1.0f), nullptr);
    EXPECT_NE(obstruct->GetShape(), nullptr);
    EXPECT_NE(obstruct->GetKindBits() & XoProcess::KB_SOUND_ENVIRONMENT, 0u);
    obstruct->SetSoundObstruction(nullptr, nullptr);
    // Removing the shape clears the kind bit too, so the entity no longer offers itself as a sound
    // environment.
    EXPECT_EQ(obstruct->GetKindBits() & XoProcess::KB_SOUND_ENVIRONMENT, 0u);
}

TEST(SoundSource, LoadThroughTheSoundService)
{
    soundtest::TempDir dir;
    const std::string path = dir.File("Bell.wav");
    // 800 samples at 8000 a second last 100 ms, the estimate checked below.
    soundtest::WriteFile(path, soundtest::Wav(1, 8000, 8).Data(soundtest::Ramp(800)).Bytes());
    StrongPtr<XoSoundSource> s = new XoSoundSource;
    ASSERT_TRUE(s->Load(path.c_str()));
    EXPECT_STREQ(s->GetOwnName(), ("3D Sound Source " + path).c_str());
    XoSoundWave* wave = s->GetWave();
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->GetTimeEstimate(), 100);
    soundtest::Log().clear();
    // A failed load must leave the source usable, so its earlier wave is compared by pointer
    // afterwards.
    EXPECT_FALSE(s->Load(dir.File("missing.wav").c_str()));
    EXPECT_EQ(s->GetWave(), wave) << "the old wave stays";
    EXPECT_TRUE(soundtest::Logged("Failed to import: "));
}

// The chunk of the older form carries the two distances between the
// entity reference and the loop flag.
std::vector<uint8_t> ToLegacyInfo(std::vector<uint8_t> bytes, float min_dist, float max_dist)
{
    const long at = soundtest::FindWord(bytes, XoSoundSource::kInfoChunk);
    // Not an ASSERT, because gtest's fatal checks return without a value and so cannot be used in
    // a function that returns one.
    EXPECT_GE(at, 0);
    const uint32_t size = soundtest::Get(bytes, at + 4);
    EXPECT_EQ(size, 13u);
    std::vector<uint8_t> floats(8);
    zephTypes::PutU32LE(&floats[0], zephTypes::FloatBits(min_dist));
    zephTypes::PutU32LE(&floats[4], zephTypes::FloatBits(max_dist));
    // The chunk's data begins at + 8, after id and size. The distances go in 8 bytes further on,
    // which leaves the remaining 5 of the 13 bytes, loop flag first, behind them; the size becomes
    // 21.
    bytes.insert(bytes.begin() + at + 16, floats.begin(), floats.end());
    soundtest::Put(bytes, at, XoSoundSource::kLegacyInfoChunk);
    soundtest::Put(bytes, at + 4, size + 8);
    // The stream header and the object chunks around it grow with it.
    soundtest::Put(bytes, 4, soundtest::Get(bytes, 4) + 8);
    // An object chunk at o covers its 8 header bytes and its size. Only chunks that reach beyond
    // the changed chunk enclose it and grow by 8; those that end earlier keep their size. Stepping
    // by one byte also finds nested chunks. The insertion lies behind at, so offsets before it are
    // still valid.
    for (long o = soundtest::FindWord(bytes, CHUNK_OBJECT); o >= 0 && o < at;
         o = soundtest::FindWord(bytes, CHUNK_OBJECT, o + 1))
        if (o + 8 + static_cast<long>(soundtest::Get(bytes, o + 4)) > at)
            soundtest::Put(bytes, o + 4, soundtest::Get(bytes, o + 4) + 8);
    return bytes;
}

TEST(SoundSource, StoredForms)
{
    // Has to outlive the reading below, since a stored source brings back its wave by loading the
    // file again.
    soundtest::TempDir dir;
    const std::string path = dir.File("loop.wav");
    soundtest::WriteFile(path, soundtest::Wav(1, 8000, 8).Data(soundtest::Ramp(800)).Bytes());
    StrongPtr<XoSoundSource> s = new XoSoundSource("source");
    ASSERT_TRUE(s->Load(path.c_str()));
    s->EnableLooping(true);
    // Written while playing, so that the stored flag is set and the source read back must start by
    // itself.
    s->Play(false);
    const std::vector<uint8_t> bytes = soundtest::WriteToMemory(s);
    s->Stop();

    StrongPtr<XoStreamed> read = soundtest::ReadFromMemory(bytes);
    auto* back = zeph_cast<XoSoundSource>(read);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->GetFileName(), path.c_str());
    ASSERT_NE(back->GetWave(), nullptr) << "loaded from its file";
    EXPECT_TRUE(back->IsLooping());
    EXPECT_TRUE(back->IsPlaying());
    // The link must lead to the new object, not to the source that was written.
    EXPECT_EQ(back->GetBuffer().Get3DEntity(), back);
    back->Stop();

    // The same bytes in the older layout. The loop and play flags now lie 8 bytes further on, so
    // reading them correctly also proves that the distances were consumed.
    StrongPtr<XoStreamed> old = soundtest::ReadFromMemory(ToLegacyInfo(bytes, 3.0f, 40.0f));
    auto* legacy = zeph_cast<XoSoundSource>(old);
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(legacy->Get3DSoundProperty()->GetMinDist(), 3.0f);
    EXPECT_EQ(legacy->Get3DSoundProperty()->GetMaxDist(), 40.0f);
    EXPECT_TRUE(legacy->IsLooping());
    EXPECT_TRUE(legacy->IsPlaying());
    legacy->Stop();

    // Obstructs and rooms bring their shape with them.
    StrongPtr<XoSoundRoom> room = new XoSoundRoom("room");
    room->SetSoundEnvironment(new XoBox(2.0f), StateWith(new XoSoundObstructionProperty));
    StrongPtr<XoStreamed> room_read = soundtest::ReadFromMemory(soundtest::WriteToMemory(room));
    auto* room_back = zeph_cast<XoSoundRoom>(room_read);
    ASSERT_NE(room_back, nullptr);
    EXPECT_NE(zeph_cast<XoBox>(room_back->GetShape()), nullptr);
    // The bit shows that the shape was set up as a sound environment again and not merely
    // attached.
    EXPECT_NE(room_back->GetKindBits() & XoProcess::KB_SOUND_ENVIRONMENT, 0u);
    ASSERT_NE(room_back->GetRenderState(), nullptr);
    EXPECT_NE(room_back->GetRenderState()->FindRenderProperty(&XoSoundObstructionProperty::_CD), nullptr);
}

} // namespace
