// The version manager: the core's records, checks of one record and of
// lists (all or nothing), and the texts of a conflict.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ServicesTestSupport.h"
#include "core/kernel/DefVersionManager.h"
#include "core/kernel/ZephVersions.h"
#include "core/object/StrongPtr.h"

namespace {

// Every test gets its own started manager on top of the base fixture, and gives it back before the
// base fixture is torn down.
class VersionTest : public svc_test::CoreFixture {
protected:
    void SetUp() override
    {
        svc_test::CoreFixture::SetUp();
        vm_ = new DefVersionManager;
        ASSERT_TRUE(vm_->Start());
    }
    void TearDown() override
    {
        // Released here because the member's own destructor would run only after the base
        // TearDown.
        vm_ = nullptr;
        svc_test::CoreFixture::TearDown();
    }

    // Walks the indices until a record has a null name, so it relies on the manager answering an
    // index past the end with an empty record.
    int32_t Count() const
    {
        int32_t n = 0;
        while (vm_->GetVersionInfoNo(n).name)
            ++n;
        return n;
    }

    StrongPtr<DefVersionManager> vm_;
};

TEST_F(VersionTest, TheCoreRegistersItsOwnNumbers)
{
    const struct {
        const char* name;
        int32_t number;
        const char* description;
    } core[] = {{"ZEPH_TYPES_VER", 327, "zeph Types"}, {"ZEPH_CORE_VER", 559, "zeph Core"},
                {"ZEPH_CORE_DEBUG", 2, "zeph Core Debug"}};
    ASSERT_EQ(Count(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        const VersionInfo_t& r = vm_->GetVersionInfoNo(i);
        EXPECT_STREQ(r.name, core[i].name);
        EXPECT_EQ(r.number, core[i].number);
        EXPECT_STREQ(r.description, core[i].description);
    }
    // 3 is the first index after the core's records and -1 lies below the range; both must give
    // the empty record that ends the loop in Count().
    for (int32_t index : {3, -1}) {
        const VersionInfo_t& none = vm_->GetVersionInfoNo(index);
        EXPECT_EQ(none.name, nullptr);
        EXPECT_EQ(none.number, 0);
        EXPECT_EQ(none.description, nullptr);
    }
}

TEST_F(VersionTest, SingleChecks)
{
    // Names match whatever their case, but numbers must be equal, sign included. The error text
    // joins the checked record's description and number, so the null description in the -327 row
    // leaves two spaces in a row.
    const struct {
        VersionInfo_t record;
        bool passes;
        const char* error; // the last error afterwards, null for none
    } cases[] = {
        {{"ZEPH_CORE_VER", 559, "zeph Core"}, true, nullptr},
        {{"zeph_core_ver", 559, nullptr}, true, nullptr},
        {{"ZEPH_CORE_VER", 558, "zeph Core"}, false, "Incompatible version: zeph Core 558"},
        {{"zeph_types_ver", -327, nullptr}, false, "Incompatible version:  -327"},
        {{"ZEPH_NEW_VER", 0, "new"}, true, nullptr}, // 0 reads as "not there": nothing added
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.record.name) + " " + std::to_string(c.record.number));
        // A new manager per row keeps the last error of one row out of the next.
        StrongPtr<DefVersionManager> vm = new DefVersionManager;
        ASSERT_TRUE(vm->Start());
        EXPECT_EQ(vm->CheckVersionInfo(c.record), c.passes);
        EXPECT_STREQ(vm->LastErrorMsg(), c.error);
        EXPECT_EQ(vm->LastErrorCode(), c.error ? 0x20000001 : 0);
        // No row may add a record or change one: index 3 stays empty, and the failed 558 leaves
        // 559 in place.
        EXPECT_EQ(vm->GetVersionInfoNo(3).name, nullptr);
        EXPECT_EQ(vm->GetVersionInfoNo(1).number, 559);
    }
}

TEST_F(VersionTest, TheFirstLibraryDefinesANumber)
{
    // A writable array, so that the text can be overwritten after the call; the memset spares the
    // final zero.
    char name[] = "ZEPH_HXCORE_VER";
    EXPECT_TRUE(vm_->CheckVersionInfo({name, 238, nullptr}));
    // The table keeps its own copy of the texts.
    std::memset(name, 'x', sizeof name - 1);
    ASSERT_EQ(Count(), 4);
    EXPECT_STREQ(vm_->GetVersionInfoNo(3).name, "ZEPH_HXCORE_VER");
    // A record added without a description takes its name as one.
    EXPECT_STREQ(vm_->GetVersionInfoNo(3).description, "ZEPH_HXCORE_VER");
    // Once defined, the number is binding: 238 passes again without a second record, while 237
    // fails. The message shows the description passed in, not the stored one.
    EXPECT_TRUE(vm_->CheckVersionInfo({"ZEPH_HXCORE_VER", 238, "HxCore"}));
    EXPECT_FALSE(vm_->CheckVersionInfo({"ZEPH_HXCORE_VER", 237, "HxCore"}));
    EXPECT_STREQ(vm_->LastErrorMsg(), "Incompatible version: HxCore 237");
    EXPECT_EQ(Count(), 4);
}

TEST_F(VersionTest, ListsAreAllOrNothing)
{
    const VersionInfo_t conflicting[] = {
        {"ZEPH_A_VER", 1, "A"},
        {"ZEPH_CORE_VER", 559, "zeph Core"},
        {"ZEPH_TYPES_VER", 326, "zeph Types"},
        {"ZEPH_B_VER", 2, "B"},
    };
    // ZEPH_A_VER comes before the conflict and would be new, yet it must not stay in the table.
    EXPECT_FALSE(vm_->CheckVersionInfos(conflicting, 4));
    EXPECT_STREQ(vm_->LastErrorMsg(), "Incompatible version: zeph Types 326");
    EXPECT_EQ(Count(), 3);

    const VersionInfo_t fine[] = {{"ZEPH_A_VER", 1, "A"}, {"ZEPH_CORE_VER", 559, "zeph Core"}, {"ZEPH_B_VER", 2, "B"}};
    EXPECT_TRUE(vm_->CheckVersionInfos(fine, 3));
    // The successful list also clears the error left by the failed one.
    EXPECT_EQ(vm_->LastErrorCode(), 0);
    // Three core records plus A and B; ZEPH_CORE_VER is already there and adds nothing.
    ASSERT_EQ(Count(), 5);
    EXPECT_STREQ(vm_->GetVersionInfoNo(3).name, "ZEPH_A_VER");
    EXPECT_STREQ(vm_->GetVersionInfoNo(4).name, "ZEPH_B_VER");
    // A null list fails even with a count of 0, whereas a real list with a count of 0 passes.
    EXPECT_FALSE(vm_->CheckVersionInfos(nullptr, 0));
    EXPECT_TRUE(vm_->CheckVersionInfos(fine, 0));
}

TEST_F(VersionTest, ARestartForgetsWhatLibrariesAdded)
{
    EXPECT_TRUE(vm_->CheckVersionInfo({"ZEPH_UTILS_VER", 7, "zephUtils"}));
    ASSERT_TRUE(vm_->Stop(false));
    // Stop drops the core's records too; Start registers those three again, but not
    // ZEPH_UTILS_VER.
    EXPECT_EQ(Count(), 0);
    ASSERT_TRUE(vm_->Start());
    EXPECT_EQ(Count(), 3);
}

TEST_F(VersionTest, GlobalFunctionsUseTheVersionService)
{
    // The three functions share one table: the record added by the list check lands at index 3,
    // and its 5 then refuses a 6.
    EXPECT_TRUE(zeph_CheckVersionInfo({"ZEPH_CORE_VER", 559, nullptr}));
    const VersionInfo_t list[] = {{"ZEPH_GLOBAL_VER", 5, nullptr}};
    EXPECT_TRUE(zeph_CheckVersionInfos(list, 1));
    EXPECT_STREQ(zeph_GetVersionInfoNo(3).name, "ZEPH_GLOBAL_VER");
    EXPECT_EQ(zeph_GetVersionInfoNo(4).name, nullptr);
    EXPECT_FALSE(zeph_CheckVersionInfo({"ZEPH_GLOBAL_VER", 6, nullptr}));
}

} // namespace
