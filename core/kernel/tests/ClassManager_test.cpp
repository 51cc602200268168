// The class manager: registration counts, conflicts between descriptors of
// one id, lookups by id and name, creation, and "plugin.Class" names.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ServicesTestSupport.h"
#include "core/kernel/DefClassManager.h"
#include "core/kernel/DefServiceManager.h"
#include "core/kernel/DefVersionManager.h"
#include "core/kernel/XoCOMService.h"
#include "core/kernel/XoErrorManager.h"
#include "core/kernel/XoPlugInManager.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/object/StrongPtr.h"

// This class and CmTestDerived form a two-step chain above XoNamed that the core does not
// register, so both descriptors can come and go completely during a test.
ZEPH_CLASS_DESC(CmTestBase)
class CmTestBase : public XoNamed {
    ZEPH_DECLARE_CLASS(CmTestBase)
};
ZEPH_IMPLEMENT_CLASS(CmTestBase, XoNamed, "Class manager test base", "zeph Test")

ZEPH_CLASS_DESC(CmTestDerived)
class CmTestDerived : public CmTestBase {
    ZEPH_DECLARE_CLASS(CmTestDerived)
};
ZEPH_IMPLEMENT_CLASS(CmTestDerived, CmTestBase, "Class manager test derived", "zeph Test")

// Writes down the class manager's messages.
ZEPH_CLASS_DESC(CmTestListener)
class CmTestListener : public XoAggregated {
    ZEPH_DECLARE_CLASS(CmTestListener)

    void OnMessage(int32_t msg, void* data) override
    {
        // The message data arrives untyped; this cast holds only for messages that carry a class
        // descriptor, as the registration messages do.
        const auto* cd = static_cast<const ClassDesc*>(data);
        const char* kind = msg == XoClassManager::kMsgClassRegistered     ? "+"
                           : msg == XoClassManager::kMsgClassUnregistered ? "-"
                                                                          : "?";
        // The tag is sign, name, slash and build, for example "+CmTestDerived/2000". Tests compare
        // the whole list, so the order of messages is checked along with their content.
        messages.push_back(kind + std::string(cd->GetNameText()) + "/" + std::to_string(cd->GetBuild()));
    }
    std::vector<std::string> messages;
};
ZEPH_IMPLEMENT_CLASS(CmTestListener, XoAggregated, "Class manager listener", "zeph Test")

namespace {

// A class manager of the test's own (the core's classes registered), with a
// listener.
class ClassManagerTest : public svc_test::CoreFixture {
protected:
    // The base fixture is set up before the manager is made. The listener subscribes only after
    // Start, so the registrations of the core's classes do not show up in its messages. Verbose
    // level 2 makes failed lookups write to the error log, which the lookup tests read back.
    void SetUp() override
    {
        svc_test::CoreFixture::SetUp();
        cm_ = new DefClassManager;
        ASSERT_TRUE(cm_->Start());
        cm_->SetVerboseLevel(2);
        listener_ = new CmTestListener;
        cm_->AddSubscriber(listener_);
    }
    // Runs in the reverse order of SetUp: the listener is unsubscribed and both references are
    // dropped before the base fixture takes down what they were built on.
    void TearDown() override
    {
        cm_->RemoveSubscriber(listener_);
        cm_ = nullptr;
        listener_ = nullptr;
        svc_test::CoreFixture::TearDown();
    }

    // The newest record of the error log.
    static std::string LastLogged(int32_t* code = nullptr)
    {
        // Index 0 is the oldest record, so the newest is at count - 1. With an empty log the
        // record stays null, and the result is an empty text with code 0.
        const int32_t n = zeph::zeph_GetErrorsCount();
        const errorstruct_t* r = n > 0 ? zeph::zeph_GetErrorNo(n - 1) : nullptr;
        if (code)
            *code = r ? r->code : 0;
        return r ? r->text : "";
    }

    StrongPtr<DefClassManager> cm_;
    StrongPtr<CmTestListener> listener_;
};

// Each registration of a class also counts for its bases, and a descriptor disappears only when
// its last registration is taken back.
TEST_F(ClassManagerTest, RegistrationsAreCountedWithTheBases)
{
    cm_->RegisterClass(&CmTestDerived::_CD);
    cm_->RegisterClass(&CmTestDerived::_CD);
    EXPECT_EQ(cm_->FindClassDesc(CmTestDerived::_ID), &CmTestDerived::_CD);
    EXPECT_EQ(cm_->FindClassDesc(CmTestBase::_ID), &CmTestBase::_CD);
    EXPECT_EQ(cm_->FindClassDesc(XoNamed::_ID), &XoNamed::_CD);
    // Two registrations give one message per class, since the second only raises the counts.
    // XoNamed gets no message because the core's classes had already brought it in.
    EXPECT_EQ(listener_->messages, (std::vector<std::string>{"+CmTestDerived/2000", "+CmTestBase/2000"}));

    // Takes back one of the two registrations, so the class must still be found; the next call
    // brings the count to zero and removes the derived class and its base.
    cm_->UnregisterClass(&CmTestDerived::_CD);
    EXPECT_EQ(cm_->FindClassDesc(CmTestDerived::_ID), &CmTestDerived::_CD);
    cm_->UnregisterClass(&CmTestDerived::_CD);
    EXPECT_EQ(cm_->FindClassDesc(CmTestDerived::_ID), nullptr);
    EXPECT_EQ(cm_->FindClassDesc(CmTestBase::_ID), nullptr);
    // The core's classes share the bases further up: those stay.
    EXPECT_EQ(cm_->FindClassDesc(XoNamed::_ID), &XoNamed::_CD);
    // The derived class is reported before its base on the way out as well as on the way in.
    EXPECT_EQ(listener_->messages, (std::vector<std::string>{"+CmTestDerived/2000", "+CmTestBase/2000",
                                                             "-CmTestDerived/2000", "-CmTestBase/2000"}));
    // Unregistering what is not registered changes nothing.
    const int32_t count = cm_->GetClassDescCount();
    // One call more than there were registrations: it must not push a count below zero or take a
    // shared base away.
    cm_->UnregisterClass(&CmTestDerived::_CD);
    EXPECT_EQ(cm_->GetClassDescCount(), count);
}

// Registers a newcomer under an id that is already taken and checks the log, the last error, the
// active descriptor and the messages. Each row differs from the active descriptor (CmTestThing,
// build 2000, size 64) in at most one property, so the outcome can be put down to that property.
TEST_F(ClassManagerTest, ConflictsBetweenDescriptorsOfOneId)
{
    constexpr uint32_t kId = 0x5EED0001;
    struct Case {
        const char* what;
        const char* name;
        int32_t build;
        uint32_t size;
        const char* text; // logged text, "" for none
        // The top four bits give the kind of record: 0xA0000001 is an "ERROR" and 0x20000001 a
        // "Warning", while 0x10000001 has no kind word and is a plain message.
        int32_t word;
        bool last_error; // the text also became the last error
        // True when the newcomer becomes the active descriptor at once; otherwise it waits behind
        // the first one.
        bool replaces;
    };
    const Case cases[] = {
        {"other name", "CmOtherThing", 2000, 64, "Differing classes with equal IDs: CmOtherThing and CmTestThing",
         static_cast<int32_t>(0xA0000001u), true, false},
        {"older build", "CmTestThing", 1999, 64, "Older build detected of CmTestThing", 0x20000001, true, false},
        {"other size", "CmTestThing", 2000, 72, "Incompatible version detected of CmTestThing",
         static_cast<int32_t>(0xA0000001u), true, false},
        {"newer build", "CmTestThing", 2001, 64, "Newer build detected of CmTestThing", 0x10000001, false, true},
        {"same everything", "CmTestThing", 2000, 64, "", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both descriptors are declared before cm so that they outlive it: locals are destroyed in
        // reverse order, and one of the two is still registered when the loop body ends.
        ClassDesc active(nullptr, nullptr, 64, kId, "CmTestThing", 2000, "", "Thing", "zeph Test", false);
        ClassDesc newcomer(nullptr, nullptr, c.size, kId, c.name, c.build, "", "Thing", "zeph Test", false);
        // Start is not called on this manager, so it holds none of the core's classes and the
        // count of 1 at the end of the body is exact.
        StrongPtr<DefClassManager> cm = new DefClassManager;
        cm->AddSubscriber(listener_);
        // The listener is shared by all rows, so what the previous row left behind must go first.
        listener_->messages.clear();
        cm->RegisterClass(&active);
        // Taken after the first registration, so that a difference can only come from the
        // newcomer.
        const int32_t before = zeph::zeph_GetErrorsCount();
        const std::string last_before = LastLogged();
        cm->RegisterClass(&newcomer);

        int32_t word = 0;
        if (*c.text) {
            EXPECT_EQ(LastLogged(&word), c.text);
            EXPECT_EQ(word, c.word);
        } else {
            // An equal descriptor replaces the active one silently: neither the number of records
            // nor the newest text may change.
            EXPECT_EQ(zeph::zeph_GetErrorsCount(), before);
            EXPECT_EQ(LastLogged(), last_before);
        }
        // Being logged and becoming the last error are separate. The newer build is logged with
        // 0x10000001, yet the last error code stays 0 and its message null.
        EXPECT_EQ(cm->LastErrorCode(), c.last_error ? c.word : 0);
        EXPECT_STREQ(cm->LastErrorMsg(), c.last_error ? c.text : nullptr);

        const std::string newcomer_tag = std::string(c.name) + "/" + std::to_string(c.build);
        if (c.replaces) {
            EXPECT_EQ(cm->FindClassDesc(kId), &newcomer);
            // The older descriptor comes back when the newer one goes.
            cm->UnregisterClass(&newcomer);
            EXPECT_EQ(cm->FindClassDesc(kId), &active);
            // For build 2001 the list reads +2000, -2000, +2001, -2001, +2000: a change of the
            // active descriptor is reported as the old one going and the new one coming.
            EXPECT_EQ(listener_->messages, (std::vector<std::string>{"+CmTestThing/2000", "-CmTestThing/2000",
                                                                     "+" + newcomer_tag, "-" + newcomer_tag,
                                                                     "+CmTestThing/2000"}));
        } else {
            EXPECT_EQ(cm->FindClassDesc(kId), &active);
            // The inactive one stays registered and takes over later.
            cm->UnregisterClass(&active);
            EXPECT_EQ(cm->FindClassDesc(kId), &newcomer);
        }
        // Two descriptors were registered and one taken back. The remaining one must be counted
        // whether it was active or waiting.
        EXPECT_EQ(cm->GetClassDescCount(), 1);
        cm->RemoveSubscriber(listener_);
    }
}

// Several descriptors of one id wait behind the active one, and when that goes the successor is
// chosen by build, not by order of registration.
TEST_F(ClassManagerTest, TheHighestBuildTakesOverOnUnregistration)
{
    constexpr uint32_t kId = 0x5EED0002;
    ClassDesc a(nullptr, nullptr, 8, kId, "CmBuilds", 2000, "", "", "", false);
    ClassDesc b(nullptr, nullptr, 8, kId, "CmBuilds", 2003, "", "", "", false);
    ClassDesc c(nullptr, nullptr, 8, kId, "CmBuilds", 2001, "", "", "", false);
    ClassDesc d(nullptr, nullptr, 8, kId, "CmBuilds", 2003, "", "", "", false);
    cm_->RegisterClass(&a);
    cm_->RegisterClass(&b);
    cm_->RegisterClass(&c);
    cm_->RegisterClass(&d); // same build and size as b: replaces it
    EXPECT_EQ(cm_->FindClassDesc(kId), &d);
    cm_->UnregisterClass(&d);
    // b became inactive when d replaced it, but stayed registered. Its build 2003 beats 2000 and
    // 2001, so it returns.
    EXPECT_EQ(cm_->FindClassDesc(kId), &b);
    cm_->UnregisterClass(&b);
    // Left are a with 2000 and c with 2001: c wins although a was registered first.
    EXPECT_EQ(cm_->FindClassDesc(kId), &c);
}

// The plain name lookup needs the exact spelling; the IC form ignores case and also accepts a name
// without its prefix or the description.
TEST_F(ClassManagerTest, LookupsByIdAndName)
{
    EXPECT_EQ(cm_->FindClassDescByName("DefClassManager"), &DefClassManager::_CD);
    EXPECT_EQ(cm_->FindClassDescByName("defclassmanager"), nullptr);
    EXPECT_EQ(LastLogged(), "Not a registered class: \"defclassmanager\"");
    // Null and empty names are valid input and simply find nothing.
    EXPECT_EQ(cm_->FindClassDescByName(nullptr), nullptr);
    EXPECT_EQ(cm_->FindClassDescByName(""), nullptr);

    EXPECT_EQ(cm_->FindClassDescByNameIC("defclassmanager"), &DefClassManager::_CD);
    EXPECT_EQ(cm_->FindClassDescByNameIC("servicemanager"), &XoServiceManager::_CD); // "Xo" prefix
    EXPECT_EQ(cm_->FindClassDescByNameIC("COM SERVICE"), &XoCOMService::_CD);       // description
    EXPECT_EQ(cm_->FindClassDescByNameIC("no such thing"), nullptr);
    EXPECT_EQ(LastLogged(), "Not a registered class: \"no such thing\"");

    // An unknown id yields its own value as text, padded to eight hex digits: 0x12AB becomes
    // "0x000012AB". The failed lookup is logged too, as a plain message with top bits 0x1.
    EXPECT_EQ(cm_->GetClassName(0x12AB).c_str(), std::string("0x000012AB"));
    int32_t word = 0;
    EXPECT_EQ(LastLogged(&word), "Not a registered class ID: 0x000012AB");
    EXPECT_EQ(word, 0x12000001);
    EXPECT_EQ(cm_->GetClassName(DefVersionManager::_ID).c_str(), std::string("DefVersionManager"));
    EXPECT_EQ(cm_->GetClassID("DefVersionManager"), DefVersionManager::_ID);
    // 0 is the answer for an unknown name, so it cannot serve as the id of a real class.
    EXPECT_EQ(cm_->GetClassID("NoSuchClass"), 0u);

    // Valid indexes run from 0 to count - 1; the count itself and -1 lie just outside on either
    // side.
    EXPECT_EQ(cm_->GetClassDescNo(cm_->GetClassDescCount()), nullptr);
    EXPECT_EQ(cm_->GetClassDescNo(-1), nullptr);
    EXPECT_EQ(cm_->GetClassDescNo(0), &XoServiceManager::_CD);
}

TEST_F(ClassManagerTest, UnknownNamesAreQuietBelowVerboseLevelTwo)
{
    // The fixture set level 2, at which these same lookups write a record. At level 1 the result
    // is still null but the log must not grow.
    cm_->SetVerboseLevel(1);
    const int32_t before = zeph::zeph_GetErrorsCount();
    EXPECT_EQ(cm_->FindClassDescByName("NoSuchClass"), nullptr);
    EXPECT_EQ(cm_->FindClassDesc(0x12AB), nullptr);
    EXPECT_EQ(zeph::zeph_GetErrorsCount(), before);
}

TEST_F(ClassManagerTest, DerivedClassesAreAppended)
{
    zephTypes::ArrayPtr<ClassDesc> found(16);
    // An entry put in beforehand shows that GetDerivedClasses appends to the array and does not
    // clear it.
    found.Add(&CmTestBase::_CD);
    const int32_t n = cm_->GetDerivedClasses(XoManager::_ID, found);
    // The return value counts only the classes added, not the entry that was already there.
    ASSERT_EQ(found.Count(), n + 1);
    EXPECT_EQ(found[0], &CmTestBase::_CD);
    int32_t expected = 0;
    // Works out the expected result independently by walking the whole table, which also fixes the
    // order: derived classes must appear in table order.
    for (int32_t i = 0; i < cm_->GetClassDescCount(); ++i) {
        ClassDesc* cd = cm_->GetClassDescNo(i);
        if (cd != &XoManager::_CD && cd->IsKindOf(&XoManager::_CD)) {
            // The 1 skips the entry added beforehand, so the first match is compared with
            // found[1], the second with found[2].
            EXPECT_EQ(found[1 + expected++], cd) << cd->GetNameText();
        }
    }
    EXPECT_EQ(n, expected);
    // Guards against an empty result, with which the comparison above could pass without proving
    // anything.
    EXPECT_GT(n, 10);
    // The class asked about is not counted as derived from itself.
    EXPECT_EQ(found.Find(&XoManager::_CD), -1);
    EXPECT_NE(found.Find(&XoServiceManager::_CD), -1);
    EXPECT_NE(found.Find(&DefClassManager::_CD), -1);
    EXPECT_EQ(cm_->GetDerivedClasses(0x12AB, found), 0);
}

TEST_F(ClassManagerTest, CreationByIdAndName)
{
    // Creation returns a bare XoBasic pointer. Casting it and holding it in a StrongPtr at once
    // ties the new object's lifetime to the test.
    auto create = [](XoBasic* object) -> StrongPtr<XoReferenced> {
        return zeph_cast<XoReferenced>(object);
    };
    StrongPtr<XoReferenced> a = create(cm_->CreateClass(DefVersionManager::_ID));
    ASSERT_NE(a.get(), nullptr);
    EXPECT_EQ(a->GetCD(), &DefVersionManager::_CD);
    StrongPtr<XoReferenced> b = create(cm_->CreateClassByName("XoCOMService"));
    ASSERT_NE(b.get(), nullptr);
    EXPECT_EQ(b->GetCD(), &XoCOMService::_CD);
    StrongPtr<XoReferenced> c = create(cm_->CreateClassByNameIC("com service"));
    ASSERT_NE(c.get(), nullptr);
    // b and c are of the same class, yet each creation must deliver an object of its own.
    EXPECT_NE(c.get(), b.get());
    EXPECT_EQ(cm_->CreateClass(XoVersionManager::_ID), nullptr); // abstract
    EXPECT_EQ(cm_->CreateClassByName("XoClassManager"), nullptr);
    // An unknown id or name ends in null, just as a class that cannot be created does.
    EXPECT_EQ(cm_->CreateClass(0x12AB), nullptr);
    EXPECT_EQ(cm_->CreateClassByNameIC("nothing"), nullptr);
}

TEST_F(ClassManagerTest, StopForgetsEverythingAndStartRegistersTheCoreAgain)
{
    cm_->RegisterClass(&CmTestDerived::_CD);
    // The registration messages are dropped here so that the later check sees only what Stop
    // sends.
    listener_->messages.clear();
    // Despite its name this count includes CmTestDerived and CmTestBase, registered just above;
    // hence the core - 2 after the restart.
    const int32_t core = cm_->GetClassDescCount();
    ASSERT_TRUE(cm_->Stop(false));
    EXPECT_EQ(cm_->GetClassDescCount(), 0);
    EXPECT_EQ(cm_->FindClassDesc(XoManager::_ID), nullptr);
    // Stop empties the table without an unregistration message for each class, so a listener
    // cannot rely on messages to learn of it.
    EXPECT_TRUE(listener_->messages.empty());
    ASSERT_TRUE(cm_->Start());
    EXPECT_EQ(cm_->GetClassDescCount(), core - 2);
    EXPECT_EQ(cm_->FindClassDesc(CmTestDerived::_ID), nullptr);
}

// Names of the form plug-in, dot, class: the global class manager loads the
// test plug-in from the output folder.
class ClassManagerPlugInTest : public svc_test::CoreFixture {};

TEST_F(ClassManagerPlugInTest, APlainNameNeverLoadsAPlugIn)
{
    EXPECT_EQ(zeph_FindClassDescByName("TestPlugInObject"), nullptr);
    EXPECT_EQ(zeph_FindClassDescByNameIC("TestPlugInObject"), nullptr);
    // Finding no plug-in manager shows more than a failed load would: the plain lookups did not
    // even start the service.
    EXPECT_EQ(zeph_FindService(&XoPlugInManager::_CD), nullptr);
}

TEST_F(ClassManagerPlugInTest, DottedNamesLoadThePlugIn)
{
    // The part before the dot names the plug-in to load, the rest the class to look up in it.
    ClassDesc* cd = zeph_FindClassDescByName("TestPlugIn.TestPlugInObject");
    ASSERT_NE(cd, nullptr);
    EXPECT_STREQ(cd->GetNameText(), "TestPlugInObject");
    // A descriptor that came from a plug-in knows its library.
    EXPECT_NE(cd->GetPlugInLib(), nullptr);
    EXPECT_EQ(zeph_GetPlugInCount(), 1);
    // Loaded now: the plain name finds it, a second lookup loads nothing.
    EXPECT_EQ(zeph_FindClassDescByName("TestPlugInObject"), cd);
    EXPECT_EQ(zeph_FindClassDescByName("TestPlugIn.TestPlugInObject"), cd);
    // Still 1 after the dotted name was asked for twice, so a loaded plug-in is reused.
    EXPECT_EQ(zeph_GetPlugInCount(), 1);
    // A class the plug-in does not define.
    EXPECT_EQ(zeph_FindClassDescByName("TestPlugIn.NoSuchClass"), nullptr);
    StrongPtr<XoReferenced> object = zeph_cast<XoReferenced>(zeph_CreateClassByName("TestPlugIn.TestPlugInObject"));
    ASSERT_NE(object.get(), nullptr);
    EXPECT_EQ(object->GetCD(), cd);
}

TEST_F(ClassManagerPlugInTest, DottedNamesWithoutCaseAndAnEmptyClassPart)
{
    // The class part alone is looked up after the load, without case.
    ClassDesc* cd = zeph_FindClassDescByNameIC("TestPlugIn.testpluginobject");
    ASSERT_NE(cd, nullptr);
    EXPECT_STREQ(cd->GetNameText(), "TestPlugInObject");
    // Restarting the kernel unloads the plug-in, so the count of 1 below must come from the next
    // lookup. cd is not used past this point.
    zeph_Deinit();
    zeph_Init();
    // "Plugin." only loads the plug-in.
    EXPECT_EQ(zeph_FindClassDescByName("TestPlugIn."), nullptr);
    EXPECT_EQ(zeph_GetPlugInCount(), 1);
    // Only the part before the first dot names a plug-in, in both searches.
    for (const char* name : {"TestPlugIn.nosuch.thing", "TestPlugIn.NoSuch.Thing"}) {
        SCOPED_TRACE(name);
        // Each name starts with a fresh kernel, so neither the plug-in nor an error from the
        // previous round can affect the checks.
        zeph_Deinit();
        zeph_Init();
        // "TestPlugIn.nosuch.thing" splits into "TestPlugIn" and "nosuch.thing". The class does
        // not exist, so the result is null although the plug-in loads.
        EXPECT_EQ(zeph_FindClassDescByNameIC(name), nullptr);
        EXPECT_EQ(zeph_FindClassDescByName(name), nullptr);
        auto* plugins = zeph_cast<XoPlugInManager>(zeph_FindService(&XoPlugInManager::_CD));
        ASSERT_NE(plugins, nullptr);
        EXPECT_EQ(plugins->GetPlugInCount(), 1);
        // No last error means that no other load was tried and failed, such as one for
        // "TestPlugIn.nosuch" after a split at the last dot.
        EXPECT_EQ(plugins->LastErrorMsg(), nullptr) << plugins->LastErrorMsg();
    }
}

// Covers a parent folder, an absolute path and a subfolder with either kind of slash. Both
// searches must answer null, and the final count of 0 shows that the names loaded nothing, even
// where they end in a real class name.
TEST_F(ClassManagerPlugInTest, NamesFromDataCannotReachOutsideThePlugInFolder)
{
    for (const char* name : {"../bin/TestPlugIn.TestPlugInObject", "/tmp/x.TestPlugInObject",
                             "sub/TestPlugIn.TestPlugInObject", "sub\\TestPlugIn.TestPlugInObject"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(zeph_FindClassDescByName(name), nullptr);
        EXPECT_EQ(zeph_FindClassDescByNameIC(name), nullptr);
    }
    EXPECT_EQ(zeph_GetPlugInCount(), 0);
}

} // namespace
