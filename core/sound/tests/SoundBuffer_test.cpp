// The sound-buffer record: ids, stamps across the frame counter's wrap, copies.
#include <gtest/gtest.h>

#include <memory>

#include "SoundTestSupport.h"
#include "core/kernel/ZephEngine.h"
#include "core/scene/XoEntity.h"
#include "core/sound/DSoundBuffer.h"
#include "core/sound/XoSoundWave.h"

namespace {

// Exercises DSoundBuffer on its own, with no sound device. All the buffers share the static broker
// buffer_ids, so new ids are compared with one another or with the broker's next id, not with
// fixed numbers. Change and position stamps are set by hand or taken from the engine's frame
// counter, and a buffer is then asked whether it changed after a given frame.
TEST(SoundBuffer, IdsAreHandedOutAgain)
{
    // Looks at the next id without taking it: the first request below is expected to return this
    // very number.
    const int32_t base = DSoundBuffer::buffer_ids.GetNextID();
    auto first = std::make_unique<DSoundBuffer>();
    DSoundBuffer second;
    EXPECT_EQ(first->GetID(), -1);
    EXPECT_EQ(first->RequestID(), base);
    EXPECT_EQ(first->RequestID(), base);
    EXPECT_EQ(second.RequestID(), base + 1);
    // Destroying a buffer frees its id, and the freed base is handed out before base + 2.
    first.reset();
    DSoundBuffer third;
    EXPECT_EQ(third.RequestID(), base);
}

// A copy has an id of its own: when either goes, the broker cannot hand the
// other's id to a third buffer.
TEST(SoundBuffer, ACopyGetsItsOwnId)
{
    StrongPtr<XoPCMSoundWave> wave = new XoPCMSoundWave;
    auto original = std::make_unique<DSoundBuffer>();
    original->SetWave(wave);
    original->loop = true;
    original->restart = false;
    original->SetPosition(250);
    const int32_t id = original->RequestID();

    DSoundBuffer copy(*original);
    EXPECT_EQ(copy.GetWave(), wave.get());
    EXPECT_TRUE(copy.loop);
    EXPECT_FALSE(copy.restart);
    EXPECT_EQ(copy.GetPosition(), 250);
    EXPECT_EQ(copy.position_stamp, original->position_stamp);
    // The three references are the local pointer, the original and the copy.
    EXPECT_EQ(wave->GetRefCount(), 3);
    EXPECT_NE(copy.RequestID(), id);

    DSoundBuffer assigned;
    // Requested before the assignment, to show that assigning copies the contents but keeps the
    // target's own id.
    const int32_t own = assigned.RequestID();
    assigned = *original;
    EXPECT_EQ(assigned.GetID(), own);
    EXPECT_EQ(assigned.GetWave(), wave.get());

    original.reset();
    DSoundBuffer next;
    EXPECT_EQ(next.RequestID(), id);
    EXPECT_NE(next.GetID(), copy.GetID());
    EXPECT_NE(next.GetID(), assigned.GetID());
}

TEST(SoundBuffer, StampsSurviveTheWrap)
{
    DSoundBuffer b;
    EXPECT_FALSE(b.SetWave(nullptr));
    b.change_stamp = 100;
    EXPECT_FALSE(b.HasChangedSince(100));
    EXPECT_TRUE(b.HasChangedSince(99));
    EXPECT_FALSE(b.HasChangedSince(101));
    b.change_stamp = 0xFFFFFFF0u;
    EXPECT_TRUE(b.HasChangedSince(0xFFFFFFEFu));
    EXPECT_FALSE(b.HasChangedSince(0xFFFFFFF0u));
    // Counted modulo 2^32, frame 5 lies 21 frames after 0xFFFFFFF0, so the change is older
    // although its number is larger.
    EXPECT_FALSE(b.HasChangedSince(5)) << "frame 5 comes after the wrap";
    b.change_stamp = 3;
    EXPECT_TRUE(b.HasChangedSince(0xFFFFFFF0u));
    EXPECT_TRUE(b.HasChangedSince(2));
    EXPECT_FALSE(b.HasChangedSince(3));

    // Jumps stamp the position; playing on does not.
    b.position_stamp = 0;
    // A fresh frame makes the stamps exact: one set now is later than now - 1 but not later than
    // now itself.
    const uint32_t now = zeph_IncrementFrameID();
    b.IncreasePosition(40);
    EXPECT_FALSE(b.HasPositionChangedSince(now - 1));
    EXPECT_EQ(b.GetPosition(), 40);
    b.SetPosition(10);
    EXPECT_TRUE(b.HasPositionChangedSince(now - 1));
    EXPECT_FALSE(b.HasPositionChangedSince(now));
    b.change_stamp = 0;
    b.Invalidate();
    EXPECT_TRUE(b.HasChangedSince(now - 1));
}

TEST(SoundBuffer, TheEntityLinkIsWeak)
{
    DSoundBuffer b;
    {
        StrongPtr<XoEntity> somewhere = new XoEntity("somewhere");
        b.Set3DEntity(somewhere);
        DSoundBuffer copy(b);
        EXPECT_EQ(copy.Get3DEntity(), somewhere.get());
        // Two buffers point at the entity, yet only the local pointer counts.
        EXPECT_EQ(somewhere->GetRefCount(), 1);
    }
    EXPECT_EQ(b.Get3DEntity(), nullptr);
}

} // namespace
