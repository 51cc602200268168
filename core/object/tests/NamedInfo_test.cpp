// The "Named Info" chunk of named objects: the name and whether the object
// registers itself with its service again when it is read.
#include <gtest/gtest.h>

#include "ByteStream.h"
#include "core/object/StrongPtr.h"
#include "core/object/XoNamed.h"

using namespace objtest;

// Checks how a named object writes and reads its Named Info chunk, whose payload is the name
// followed by one registration byte. For writing, the object fills a ByteStream and
// NamedInfoPayload cuts out the matching chunk; for reading, a payload built by NameAndFlag goes
// straight to ProcessChunk. The test classes stand in for a service: one counts the calls it gets,
// the other takes a reference on registering, so that reading an unregistration can end the
// object's life.
ZEPH_CLASS_DESC(TestRegistrant)
class TestRegistrant : public XoNamed {
    ZEPH_DECLARE_CLASS(TestRegistrant)

    bool DoRegisterWithService() override
    {
        // The count shows whether the service was really called, which IsRegistered alone cannot
        // tell when the object was registered already.
        ++register_calls;
        return true;
    }
    bool DoUnregisterWithService() override
    {
        ++unregister_calls;
        return true;
    }
    int register_calls = 0;
    int unregister_calls = 0;
};
ZEPH_IMPLEMENT_CLASS(TestRegistrant, XoNamed, "Registrant test object", "zeph Test")

namespace {

// Unregistering takes and drops a reference, so the objects live on the heap.
StrongPtr<TestRegistrant> NewRegistrant() { return new TestRegistrant; }

// The payload of the object's Named Info chunk, written with `flags`.
Bytes NamedInfoPayload(XoNamed& object, uint32_t flags)
{
    ByteStream out;
    EXPECT_TRUE(object.WriteToStream(&out, flags));
    // Chunks follow each other: id, size, payload.
    for (size_t at = 0; at + 8 <= out.data.size();) {
        // Copies the bytes from this chunk onward, so the header is read from position 0 while the
        // payload still starts at offset at + 8 of the original.
        ByteStream header(Bytes(out.data.begin() + static_cast<std::ptrdiff_t>(at), out.data.end()));
        const uint32_t id = static_cast<uint32_t>(header.ReadInt());
        const int32_t size = header.ReadInt();
        if (id == XoNamed::_ID)
            return Bytes(out.data.begin() + static_cast<std::ptrdiff_t>(at + 8),
                         out.data.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
        // The size leaves out the 8 header bytes: a chunk at 0 with size 6 puts the next header at
        // 14.
        at += 8 + static_cast<size_t>(size);
    }
    ADD_FAILURE() << "no Named Info chunk";
    return {};
}

Bytes NameAndFlag(const char* name, unsigned char flag)
{
    // Uses the stream's own WriteString, so the expected bytes follow its string format without
    // spelling it out here.
    ByteStream s;
    s.WriteString(name);
    s.WriteByte(static_cast<char>(flag));
    return s.data;
}

TEST(XoNamed, NamedInfoCarriesTheNameAndTheRegistration)
{
    StrongPtr<TestRegistrant> p = NewRegistrant();
    TestRegistrant& obj = *p;
    obj.SetName("lamp");
    EXPECT_EQ(NamedInfoPayload(obj, ZEPH_WRITE_OWN_DATA), NameAndFlag("lamp", 0));
    ASSERT_TRUE(obj.RegisterWithService());
    EXPECT_EQ(NamedInfoPayload(obj, ZEPH_WRITE_OWN_DATA), NameAndFlag("lamp", 1));
    // The flag wins over the object's state: it is still registered, yet 0 is written.
    EXPECT_EQ(NamedInfoPayload(obj, ZEPH_WRITE_OWN_DATA | ZEPH_WRITE_NO_REGISTRATION), NameAndFlag("lamp", 0));

    ByteStream none;
    // Without ZEPH_WRITE_OWN_DATA the call still succeeds but writes no bytes at all.
    EXPECT_TRUE(obj.WriteToStream(&none, 0));
    EXPECT_TRUE(none.data.empty());
    EXPECT_TRUE(obj.UnregisterWithService());
}

TEST(XoNamed, ReadingTheChunkRegistersOrUnregisters)
{
    // Each row gives the state before, the byte and stream flags read, and the state and service
    // calls expected after. The service is called only when the state has to change, and with
    // ZEPH_WRITE_NO_REGISTRATION a byte of 1 counts as not registered.
    const struct {
        const char* name;
        bool registered_before;
        unsigned char flag;
        uint32_t stream_flags;
        bool registered_after;
        int register_calls, unregister_calls;
    } cases[] = {
        {"flag 1 registers", false, 1, 0, true, 1, 0},
        {"flag 1 on a registered object", true, 1, 0, true, 0, 0},
        {"flag 0 unregisters", true, 0, 0, false, 0, 1},
        {"flag 0 on an unregistered object", false, 0, 0, false, 0, 0},
        {"registration not carried: unregisters", true, 1, ZEPH_WRITE_NO_REGISTRATION, false, 0, 1},
        {"registration not carried: stays out", false, 1, ZEPH_WRITE_NO_REGISTRATION, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StrongPtr<TestRegistrant> p = NewRegistrant();
        TestRegistrant& obj = *p;
        if (c.registered_before)
            obj.RegisterWithService();
        // The setup above may have registered the object, and that call must not count towards the
        // row's expected number.
        obj.register_calls = 0;
        // Taken before the read, since the new name alone must count as a change even in rows
        // where the registration stays as it was.
        const uint32_t stamp = obj.LastChange();
        ByteStream in(NameAndFlag("read", c.flag));
        in.flags = c.stream_flags;
        EXPECT_TRUE(obj.ProcessChunk(&in, XoNamed::_ID));
        EXPECT_STREQ(obj.GetName(), "read");
        EXPECT_EQ(obj.IsRegistered(), c.registered_after);
        EXPECT_EQ(obj.register_calls, c.register_calls);
        EXPECT_EQ(obj.unregister_calls, c.unregister_calls);
        EXPECT_TRUE(obj.HasChanged(stamp));
        if (obj.IsRegistered())
            obj.UnregisterWithService();
    }
}

// A service that holds a reference to each object registered with it.
ZEPH_CLASS_DESC(TestHeldByService)
class TestHeldByService : public XoNamed {
    ZEPH_DECLARE_CLASS(TestHeldByService)

    ~TestHeldByService() override { *gone = true; }
    bool DoRegisterWithService() override
    {
        AddRef();
        return true;
    }
    bool DoUnregisterWithService() override
    {
        // This may destroy the object, so no member may be touched after it.
        RemoveRef();
        return true;
    }
    // Must be set before the object dies, because the destructor writes through it without a
    // check.
    bool* gone = nullptr;
};
ZEPH_IMPLEMENT_CLASS(TestHeldByService, XoNamed, "Held by its service", "zeph Test")

TEST(XoNamed, ReadingAnUnregistrationThatReleasesTheObjectLastTouchesNothing)
{
    bool gone = false;
    // A plain pointer, so the test holds no reference and the service's is the last one.
    auto* obj = new TestHeldByService;
    obj->gone = &gone;
    ASSERT_TRUE(obj->RegisterWithService());
    EXPECT_EQ(obj->GetRefCount(), 1); // the service's only
    ByteStream in(NameAndFlag("read", 0));
    // The object goes during the call; the address sanitizer reports any
    // use after that.
    EXPECT_TRUE(obj->ProcessChunk(&in, XoNamed::_ID));
    EXPECT_TRUE(gone);
}

TEST(XoNamed, AnEmptyNameReadLeavesTheObjectUnnamed)
{
    StrongPtr<TestRegistrant> p = NewRegistrant();
    TestRegistrant& obj = *p;
    // Starts with a name, so the test shows that reading an empty one clears it instead of being
    // ignored.
    obj.SetName("lamp");
    ByteStream in(NameAndFlag("", 0));
    EXPECT_TRUE(obj.ProcessChunk(&in, XoNamed::_ID));
    EXPECT_EQ(obj.GetOwnName(), nullptr);
    EXPECT_STREQ(obj.GetName(), "Registrant test object");
}

} // namespace
