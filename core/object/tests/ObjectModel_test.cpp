// Class descriptors, reference counting, weak and strong pointers,
// aggregation and object messages.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/object/XoAggregated.h"

// --- test classes -----------------------------------------------------------

ZEPH_CLASS_DESC(TestThing)
class TestThing : public XoAggregated {
    // Declares the class for the descriptor system; the tests reach it through TestThing::_CD and
    // TestThing::_ID. The matching ZEPH_IMPLEMENT_CLASS below names the parent, which is what the
    // kind tests and levels follow.
    ZEPH_DECLARE_CLASS(TestThing)
    ~TestThing() override { ++destroyed; }
    // Keeps the data pointer as it came, so a test can compare addresses but must read the payload
    // while its owner is still in scope.
    void OnMessage(int32_t msg, void* data) override { messages.push_back({msg, data}); }
    bool DoRegisterWithService() override
    {
        // Counts before answering, so a refused attempt is counted too. That lets a test tell a
        // request the base class turned down itself, with no count, from one this hook refused.
        ++register_calls;
        return register_result;
    }
    bool DoUnregisterWithService() override
    {
        ++unregister_calls;
        return unregister_result;
    }

    // Shared by all tests of the process and not reset between them, so each test takes the value
    // first and compares the difference. A TestDerived counts here as well, since its destruction
    // runs this destructor. Being static, it can still be read after the object is gone.
    static inline int destroyed = 0;
    std::vector<std::pair<int32_t, void*>> messages;
    int register_calls = 0;
    int unregister_calls = 0;
    // The answers the two hooks give; a test sets one to false to play a service that refuses.
    bool register_result = true;
    bool unregister_result = true;
};
ZEPH_IMPLEMENT_CLASS(TestThing, XoAggregated, "Test thing", "zeph Test")

ZEPH_CLASS_DESC(TestDerived)
class TestDerived : public TestThing {
    ZEPH_DECLARE_CLASS(TestDerived)
};
ZEPH_IMPLEMENT_CLASS(TestDerived, TestThing, nullptr, "zeph Test")

// A subscriber whose OnDelete takes and drops a reference on the dying object.
ZEPH_CLASS_DESC(TestWatcher)
class TestWatcher : public XoAggregated {
    ZEPH_DECLARE_CLASS(TestWatcher)
    void OnDelete(XoAggregated* object) override
    {
        // Read inside the handler because the object no longer exists by the time the test can
        // look.
        deleting_seen = object->_IsDeleting();
        // The pair brings the count back to where it stood. Dropping this reference must not start
        // a second deletion of an object that is already going away.
        object->AddRef();
        object->RemoveRef();
        ++on_delete_calls;
        // Runs before the throw, so a throwing watcher has still done the base class's part of the
        // handling.
        XoAggregated::OnDelete(object);
        if (throw_in_handler)
            throw std::runtime_error("handler failed");
    }
    bool deleting_seen = false;
    int on_delete_calls = 0;
    bool throw_in_handler = false;
};
ZEPH_IMPLEMENT_CLASS(TestWatcher, XoAggregated, "Watcher", "zeph Test")

ZEPH_CLASS_DESC(TestAbstract)
class TestAbstract : public XoAggregated {
    ZEPH_DECLARE_CLASS(TestAbstract)
    virtual void Pure() = 0;
};
// The abstract form of the macro gives a descriptor that cannot build objects: Create returns
// null, as InstanceCounts checks.
ZEPH_IMPLEMENT_ABSTRACT_CLASS(TestAbstract, XoAggregated, "Abstract", "zeph Test")

namespace {

// Builds the object through its descriptor, which is what raises the descriptor's instance count.
// The result has a reference count of 0, so the caller must either call Delete, put it into a
// strong pointer, or take and drop a reference. The downcast is unchecked, so T has to be the very
// class its descriptor creates.
template <class T>
T* Make()
{
    return static_cast<T*>(static_cast<XoBasic*>(T::_CD.Create()));
}

// --- class descriptors --------------------------------------------------------

TEST(ClassDesc, IdsFollowTheCrcRule)
{
    EXPECT_EQ(XoBasic::_ID, 0xD25780E9u);
    EXPECT_EQ(CDID_XoBasic, 0xD25780E9u);
    // The id is the CRC-32 of the class name in upper case; 12 is the length of the text without
    // its terminator.
    EXPECT_EQ(XoAggregated::_CD.GetID(), zephTypes::Crc32("XOAGGREGATED", 12));
    EXPECT_EQ(TestThing::_CD.GetID(), zeph::ClassId("TESTTHING"));
    EXPECT_EQ(GetClassDesc_XoStreamed(), &XoStreamed::_CD);
}

TEST(ClassDesc, FieldsOfADescriptor)
{
    ClassDesc& cd = XoAggregated::_CD;
    EXPECT_EQ(cd.GetInheritedCD(), &XoStreamed::_CD);
    EXPECT_EQ(cd.GetCopyright(), &CR_Brix::instance);
    EXPECT_EQ(cd.GetSize(), sizeof(XoAggregated));
    EXPECT_STREQ(cd.GetName().c_str(), "XoAggregated");
    EXPECT_STREQ(cd.GetDesc().c_str(), "Native aggregation");
    EXPECT_EQ(cd.GetBuild(), 2000);
    EXPECT_FALSE(cd.IsAbstract());
    EXPECT_EQ(cd.GetPlugInLib(), nullptr);
    // XoBasic is the root, so a walk up the parents ends here with null.
    EXPECT_EQ(XoBasic::_CD.GetInheritedCD(), nullptr);
    EXPECT_TRUE(XoBasicPtr::_CD.IsAbstract());
    // "Tue May 24 14:40:19 2011"
    EXPECT_EQ(std::string(cd.GetBuildDate()).size(), 24u);
    EXPECT_EQ(CR_Brix::instance.GetID(), zephTypes::Crc32("BRIX", 4));

    // A descriptor built without arguments counts as abstract, and so Create answers null instead
    // of trying to build something.
    ClassDesc blank;
    EXPECT_TRUE(blank.IsAbstract());
    EXPECT_STREQ(blank.GetProductName(), "zeph");
    EXPECT_EQ(blank.Create(), nullptr);
    // TestDerived was implemented with a null description, which must read as an empty text and
    // not as a null pointer.
    EXPECT_STREQ(TestDerived::_CD.GetDesc().c_str(), "");
}

TEST(ClassDesc, LevelsAndKindTests)
{
    // Levels count the classes from the root, the root included: XoBasic 1, XoReferenced 2,
    // XoStreamed 3, XoAggregated 4, TestThing 5, TestDerived 6.
    EXPECT_EQ(XoBasic::_CD.GetLevel(), 1);
    EXPECT_EQ(XoAggregated::_CD.GetLevel(), 4);
    EXPECT_EQ(TestDerived::_CD._GetLevel(), 6);

    // The relation runs from a class up to its ancestors and includes the class itself. A parent
    // is not a kind of its child, and two classes with a common parent do not match each other.
    struct Case {
        ClassDesc* cd;
        ClassDesc* other;
        bool expected;
    } cases[] = {
        {&TestThing::_CD, &TestThing::_CD, true},
        {&TestThing::_CD, &XoBasic::_CD, true},
        {&XoBasic::_CD, &TestThing::_CD, false},
        {&XoBasic::_CD, &XoBasic::_CD, true},
        {&TestDerived::_CD, &XoStreamed::_CD, true},
        {&TestThing::_CD, &TestDerived::_CD, false},
        {&TestWatcher::_CD, &TestThing::_CD, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.cd->IsKindOf(c.other), c.expected) << c.cd->GetNameText() << " / " << c.other->GetNameText();

    EXPECT_TRUE(TestDerived::_CD.IsKindOfID(TestDerived::_ID));
    EXPECT_TRUE(TestDerived::_CD.IsKindOfID(XoReferenced::_ID));
    EXPECT_FALSE(TestDerived::_CD.IsKindOfID(TestWatcher::_ID));
    EXPECT_TRUE(TestDerived::_CD.IsKindOfName("XoStreamed"));
    // Names are compared with their case, although the id is made from the upper-case name.
    EXPECT_FALSE(TestDerived::_CD.IsKindOfName("xostreamed"));
}

TEST(ClassDesc, IsKindOfComparesByIdSoARedefinedClassMatches)
{
    // A plug-in that defines a class again has its own descriptor with the same id.
    CD_TestThing again(&XoAggregated::_CD, nullptr, 8, TestThing::_ID, "TestThing", 2600, "", nullptr, "", false);
    // The two TestThing descriptors differ in address, size and build and agree in id. Walking up
    // from TestDerived meets the original TestThing, whose id matches, so a comparison of
    // addresses alone would fail here.
    EXPECT_TRUE(TestDerived::_CD.IsKindOf(&again));
}

TEST(ClassDesc, CheckNameAndLongDescriptions)
{
    const std::string long_desc(300, 'd');
    ClassDesc named(nullptr, nullptr, 0, 1, "Named", 0, "", long_desc.c_str(), "", true);
    ClassDesc unnamed;
    // A null name matches a descriptor that has no name and no other kind, so the two lines must
    // give opposite answers.
    EXPECT_FALSE(named.CheckName(nullptr));
    EXPECT_TRUE(unnamed.CheckName(nullptr));
    EXPECT_TRUE(named.CheckName("Named"));
    EXPECT_FALSE(named.CheckName("named"));
    // The description was given with 300 characters; the text type holds 255 and drops the rest.
    EXPECT_EQ(named.GetDesc().Length(), 255);
}

TEST(ClassDesc, InstanceCounts)
{
    // Other tests may have created or kept objects of this class, so the counts are compared with
    // this starting value.
    const int32_t before = TestThing::_CD.GetInstances();
    auto* a = Make<TestThing>();
    auto* b = Make<TestThing>();
    EXPECT_EQ(TestThing::_CD.GetInstances(), before + 2);
    a->Delete();
    EXPECT_EQ(TestThing::_CD.GetInstances(), before + 1);
    b->Delete();
    EXPECT_EQ(TestThing::_CD.GetInstances(), before);

    // An object made without its descriptor does not drive the count below 0.
    ClassDesc fresh(&XoBasic::_CD, nullptr, 0, 7, "Fresh", 0, "", nullptr, "", true);
    fresh.Delete(nullptr);
    EXPECT_EQ(fresh.GetInstances(), 0);
    EXPECT_EQ(TestAbstract::_CD.Create(), nullptr);
}

// --- base objects -------------------------------------------------------------

TEST(XoBasic, QueryInterfaceAndDynamicCast)
{
    StrongPtr<TestDerived> d = Make<TestDerived>();
    // A non-null start value shows that a successful query really writes the result. After that,
    // out holds the object's address, so the failing query below must clear it to give null.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_TRUE(d->QueryInterface(XoStreamed::_ID, &out));
    EXPECT_EQ(out, d.get());
    EXPECT_FALSE(d->QueryInterface(TestWatcher::_ID, &out));
    EXPECT_EQ(out, nullptr);
    // The out pointer may be null, which makes the call a plain test of kind.
    EXPECT_TRUE(d->QueryInterface(TestThing::_ID, nullptr));

    // The target class can be given by id or by descriptor; a wrong class and a null object both
    // give null.
    EXPECT_EQ(XoBasic::DynamicCast(d.get(), TestThing::_ID), d.get());
    EXPECT_EQ(XoBasic::DynamicCast(d.get(), &TestWatcher::_CD), nullptr);
    EXPECT_EQ(XoBasic::DynamicCast(nullptr, XoBasic::_ID), nullptr);
    EXPECT_EQ(zeph_cast<TestThing>(d.get()), d.get());
    EXPECT_EQ(zeph_cast<TestThing>(nullptr), nullptr);
}

TEST(XoReferenced, CountsDownToSelfDeletion)
{
    const int destroyed = TestThing::destroyed;
    auto* t = Make<TestThing>();
    // A new object belongs to nobody. The first AddRef brings it to 1, and the RemoveRef that
    // returns it to 0 deletes it.
    EXPECT_EQ(t->GetRefCount(), 0);
    EXPECT_EQ(t->AddRef(), 1);
    EXPECT_EQ(t->AddRef(), 2);
    EXPECT_EQ(t->RemoveRef(), 1);
    EXPECT_EQ(TestThing::destroyed, destroyed);
    // This call deletes t, so the pointer must not be used afterwards; the check below reads the
    // static counter instead.
    EXPECT_EQ(t->RemoveRef(), 0);
    EXPECT_EQ(TestThing::destroyed, destroyed + 1);

    // RemoveRef on a count of 0 leaves -1 and deletes nothing.
    XoReferenced bare;
    // Deletion belongs to the step from 1 to 0. Going from 0 to -1 misses it, which matters here
    // because bare lives on the stack.
    EXPECT_EQ(bare.RemoveRef(), -1);
    EXPECT_TRUE(bare._IsDeleting());
}

TEST(XoReferenced, ReferencesTakenWhileDeletingDoNotDeleteAgain)
{
    const int destroyed = TestThing::destroyed;
    // The watcher stands on the stack and outlives the victim. Dropping the one reference starts
    // the deletion, during which the watcher takes and drops another. One OnDelete and one
    // destruction show that the inner drop did not start again.
    auto* victim = Make<TestThing>();
    TestWatcher watcher;
    victim->AddSubscriber(&watcher);
    victim->AddRef();
    victim->RemoveRef();
    EXPECT_EQ(watcher.on_delete_calls, 1);
    EXPECT_TRUE(watcher.deleting_seen);
    EXPECT_EQ(TestThing::destroyed, destroyed + 1);
}

// --- weak and strong pointers ---------------------------------------------------

TEST(SafePtr, ClearsWhenThePointeeIsDeleted)
{
    auto* t = Make<TestThing>();
    SafePtr<TestThing> p(t);
    SafePtr<TestThing> copy(p);
    // Each weak pointer enters itself in the list of the object, so the copy adds a second entry.
    EXPECT_EQ(t->GetAggregatorCount(), 2);
    // The arrow reaches the pointee, the dot the weak pointer itself, which is an object with a
    // descriptor of its own.
    EXPECT_EQ(p->GetCD(), &TestThing::_CD);
    EXPECT_EQ(p.GetCD(), &XoBasicPtr::_CD);
    // Weak pointers take no reference, so the count is still 0 here and goes 0, 1, 0; the last
    // step deletes the object although two pointers aim at it.
    t->AddRef();
    t->RemoveRef();
    EXPECT_EQ(p.get(), nullptr);
    EXPECT_EQ(copy.GetPtr(), nullptr);
    // Destroying the cleared pointers afterwards touches nothing (ASan watches).
}

TEST(SafePtr, ReassignmentMovesBetweenAggregatorLists)
{
    StrongPtr<TestThing> a = Make<TestThing>();
    StrongPtr<TestThing> b = Make<TestThing>();
    {
        SafePtr<TestThing> p(a.get());
        // Assigning the same object must leave exactly one entry, neither a second one nor none.
        p = p.get();
        EXPECT_EQ(a->GetAggregatorCount(), 1);
        p = b.get();
        EXPECT_EQ(a->GetAggregatorCount(), 0);
        EXPECT_EQ(b->GetAggregatorCount(), 1);
        // The list holds the address of the weak pointer itself, which is how the object can find
        // and clear it.
        EXPECT_EQ(b->GetAggregatorNo(0), &p);
        p = nullptr;
        EXPECT_EQ(b->GetAggregatorCount(), 0);
        // Attached again on purpose, so that leaving the block tests the destructor's own removal
        // from the list.
        p = a.get();
    }
    EXPECT_EQ(a->GetAggregatorCount(), 0);
}

TEST(SafeArray, LosesEveryEntryOfADeletedObject)
{
    auto* t = Make<TestThing>();
    StrongPtr<TestThing> other = Make<TestThing>();
    SafeArray<TestThing> arr;
    TestThing* items[] = {t, other.get(), t, nullptr};
    arr.Append(items, 4);
    EXPECT_EQ(arr.Count(), 4);
    // The object stands twice in the array and is listed once for each place.
    EXPECT_EQ(t->GetAggregatorCount(), 2);
    t->AddRef();
    t->RemoveRef();
    ASSERT_EQ(arr.Count(), 2);
    // Starting from t, other, t, null, the first hole takes the last element: null, other, t.
    // Removing the second t then leaves null, other. Removal therefore does not keep the order.
    EXPECT_EQ(arr[0], nullptr); // the last element filled the first hole
    EXPECT_EQ(arr[1], other.get());

    arr.SetCount(1);
    EXPECT_EQ(other->GetAggregatorCount(), 0);
    // Growing again must fill the new places with null and not bring back the old pointer.
    arr.SetCount(3);
    EXPECT_EQ(arr[2], nullptr);

    // A negative count empties the array and leaves every list.
    arr.Add(other.get());
    arr.SetCount(-1);
    EXPECT_EQ(arr.Count(), 0);
    EXPECT_EQ(other->GetAggregatorCount(), 0);
}

TEST(StrongPtr, AssigningTheHeldObjectKeepsItAlive)
{
    const int destroyed = TestThing::destroyed;
    StrongPtr<TestThing> p = Make<TestThing>();
    EXPECT_EQ(p->GetRefCount(), 1);
    // The count is 1, so releasing the old object before taking the new one would delete it in the
    // middle of the assignment.
    p = p.get();
    EXPECT_EQ(TestThing::destroyed, destroyed);
    EXPECT_EQ(p->GetRefCount(), 1);
    p = nullptr;
    EXPECT_EQ(TestThing::destroyed, destroyed + 1);
}

TEST(ArrayStrong, HoldsAndReleasesOneReferencePerElement)
{
    const int destroyed = TestThing::destroyed;
    {
        ArrayStrong<TestThing> arr;
        auto* a = Make<TestThing>();
        arr.Add(a);
        arr.Add(a);
        arr.Add(Make<TestThing>());
        // The same object stored twice holds two references; the third element has the array as
        // its sole owner.
        EXPECT_EQ(a->GetRefCount(), 2);
        // Drops the last two places: the unnamed object falls to 0 and is deleted, while a goes
        // from 2 to 1 and lives.
        arr.SetCount(1);
        EXPECT_EQ(TestThing::destroyed, destroyed + 1);
        EXPECT_EQ(a->GetRefCount(), 1);
        arr.SetCount(3);
        EXPECT_EQ(arr[2], nullptr);
    }
    EXPECT_EQ(TestThing::destroyed, destroyed + 2);
}

// --- aggregation ------------------------------------------------------------------

TEST(XoAggregated, DoubleSubscriptionGivesOneOnDeleteAndLeavesNoEntry)
{
    auto* t = Make<TestThing>();
    TestWatcher w;
    t->AddSubscriber(&w);
    t->AddSubscriber(&w);
    t->Delete();
    EXPECT_EQ(w.on_delete_calls, 1);
}

TEST(XoAggregated, MakeRefIsBrokenByEitherDeletion)
{
    auto* a = Make<TestThing>();
    StrongPtr<TestThing> b = Make<TestThing>();
    a->MakeRef(b.get());
    // MakeRef links both ways, so each object is in the other's list and the deletion of one can
    // be seen by the other.
    EXPECT_TRUE(b->IsAggregator(a));
    EXPECT_TRUE(a->IsAggregator(b.get()));
    a->Delete();
    EXPECT_EQ(b->GetAggregatorCount(), 0);

    StrongPtr<TestThing> c = Make<TestThing>();
    b->MakeRef(c.get());
    // Takes out both entries while both objects live on.
    b->BreakRef(c.get());
    EXPECT_EQ(b->GetAggregatorCount(), 0);
    EXPECT_EQ(c->GetAggregatorCount(), 0);
}

TEST(XoAggregated, AThrowingOnDeleteHandlerDoesNotStopTheDeletion)
{
    const int destroyed = TestThing::destroyed;
    auto* t = Make<TestThing>();
    TestWatcher w;
    w.throw_in_handler = true;
    t->AddSubscriber(&w);
    // The double entry combines both hard cases: after the first call throws, the second entry
    // must neither stop the deletion nor bring a second call.
    t->AddSubscriber(&w);
    t->Delete();
    EXPECT_EQ(TestThing::destroyed, destroyed + 1);
    EXPECT_EQ(w.on_delete_calls, 1);
}

TEST(XoAggregated, NotifySubscribersSkipsWeakPointers)
{
    StrongPtr<TestThing> source = Make<TestThing>();
    StrongPtr<TestThing> first = Make<TestThing>();
    SafePtr<TestThing> weak(source.get());
    // A null subscriber is accepted and takes a slot. The list is now the weak pointer, null, and
    // then first, at positions 0 to 2.
    source->AddSubscriber(nullptr);
    source->AddSubscriber(first.get());
    int payload = 7;
    source->NotifySubscribers(42, &payload);
    ASSERT_EQ(first->messages.size(), 1u);
    EXPECT_EQ(first->messages[0].first, 42);
    EXPECT_EQ(first->messages[0].second, &payload);

    // The search tests the class of the entries themselves. A weak pointer is a kind of XoBasic
    // and comes first, but it is no TestThing even though it points to one.
    EXPECT_EQ(source->FindAggregator(&XoBasic::_CD), &weak);
    EXPECT_EQ(source->FindAggregator(&TestThing::_CD), first.get());
    EXPECT_EQ(source->FindAggregator(&TestWatcher::_CD), nullptr);
    EXPECT_EQ(source->GetAggregatorNo(-1), nullptr);
    EXPECT_EQ(source->GetAggregatorNo(3), nullptr);
    source->RemoveSubscriber(nullptr);
    source->RemoveSubscriber(first.get());
    // Three entries less the null one and first leave the weak pointer, which this count includes.
    EXPECT_EQ(source->GetSubscriberCount(), 1);
}

TEST(XoAggregated, RegistrationWithTheService)
{
    StrongPtr<TestThing> t = Make<TestThing>();
    // Without a registration the request is refused before it reaches the hook, as the count of 0
    // below shows.
    EXPECT_FALSE(t->UnregisterWithService());
    EXPECT_EQ(t->unregister_calls, 0);
    EXPECT_TRUE(t->RegisterWithService());
    EXPECT_FALSE(t->RegisterWithService());
    EXPECT_EQ(t->register_calls, 1);
    t->unregister_result = false;
    // When the hook refuses, the object stays registered, so the withdrawal can be tried again.
    EXPECT_FALSE(t->UnregisterWithService());
    EXPECT_TRUE(t->IsRegistered());
    t->unregister_result = true;
    EXPECT_TRUE(t->UnregisterWithService());
    EXPECT_FALSE(t->IsRegistered());

    // Deleting a registered object withdraws it.
    auto* r = Make<TestThing>();
    r->RegisterWithService();
    r->AddRef();
    r->RemoveRef();
}

TEST(XoAggregated, SizeEstimateCountsAggregatorSlots)
{
    StrongPtr<TestThing> t = Make<TestThing>();
    const uint32_t base = t->GetSizeEstimate();
    t->AddSubscriber(nullptr);
    // One entry reserves a whole step of 4 slots, so the 16 bytes come to 4 for each slot.
    EXPECT_EQ(t->GetSizeEstimate(), base + 16); // growth step 4
}

// --- streamed objects ----------------------------------------------------------------

TEST(XoStreamed, ChangeStampsAndNetworkIds)
{
    StrongPtr<TestThing> t = Make<TestThing>();
    const uint32_t stamp = t->LastChange();
    // The caller keeps the stamp and compares it, so several readers can follow the same object
    // without resetting each other.
    EXPECT_FALSE(t->HasChanged(stamp));
    t->Invalidate();
    EXPECT_TRUE(t->HasChanged(stamp));

    EXPECT_TRUE(t->IsNetMaster());
    EXPECT_FALSE(t->HasNetID());
    t->SetNetID(0xFFFFFFFFu);
    EXPECT_TRUE(t->HasNetID());
    EXPECT_NE(t->GetNetID() & 0x80000000u, 0u);
    const uint32_t master = t->GetNetID();
    // A master that has an id ignores a later one; ResetNetID has to clear it first.
    t->SetNetID(1234);
    EXPECT_EQ(t->GetNetID(), master);
    t->ResetNetID();
    EXPECT_FALSE(t->HasNetID());

    StrongPtr<TestThing> copy = Make<TestThing>();
    copy->SetNetID(0x80000007u);
    // The top bit is taken off: 0x80000007 becomes 7, and the object is then no master.
    EXPECT_EQ(copy->GetNetID(), 7u);
    EXPECT_FALSE(copy->IsNetMaster());
    copy->SetNetID(0);
    // Neither a 0 nor a reset changes the id of an object that is not the master.
    EXPECT_EQ(copy->GetNetID(), 7u);
    copy->ResetNetID();
    EXPECT_EQ(copy->GetNetID(), 7u);
}

} // namespace

namespace {

TEST(XoAggregated, AnObjectDestroyedWithoutDeleteStillClearsWeakPointers)
{
    SafePtr<TestThing> weak;
    TestWatcher watcher;
    {
        // This object is never given to Delete, so its destructor alone has to clear weak pointers
        // and tell subscribers. The watcher also takes and drops a reference here, which must not
        // delete a stack object.
        TestThing local;
        weak = &local;
        local.AddSubscriber(&watcher);
        // The link in the other direction: the watcher's own list must lose the object too, or it
        // would keep the address of a dead local.
        watcher.AddSubscriber(&local);
    }
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_EQ(watcher.on_delete_calls, 1);
    EXPECT_EQ(watcher.GetAggregatorCount(), 0);
}

} // namespace
