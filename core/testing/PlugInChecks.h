// Checks of a plug-in as the plug-in manager loaded it, shared by the
// plug-ins' test programs: its library object found by name, its class list
// in order, and its file as this process has it mapped (the entry point the
// manager calls, the exports found by name).
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>

#include "core/kernel/XoPlugInManager.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/types/String.h"

namespace zeph::testing {

// The loaded plug-in library of that name, or null.
inline XoPlugInLib* LoadedPlugIn(const char* name)
{
    for (int32_t i = 0; i < zeph_GetPlugInCount(); ++i)
        if (XoPlugInLib* lib = zeph_GetPlugInLib(i); lib && lib->GetName() == zephTypes::String(name))
            return lib;
    return nullptr;
}

// The file "<name>.plug" of the build's output folder as this process has it
// mapped: opened without loading it (not mapped when the plug-in manager has
// not loaded it) and closed again with the object. ZEPH_OUTPUT_DIR is the
// test program's.
class MappedPlugIn {
public:
    explicit MappedPlugIn(const std::string& name, int mode = RTLD_LAZY)
        : handle_(dlopen((std::string(ZEPH_OUTPUT_DIR) + "/" + name + ".plug").c_str(), mode | RTLD_NOLOAD))
    {
    }
    ~MappedPlugIn()
    {
        if (handle_)
            dlclose(handle_);
    }
    MappedPlugIn(const MappedPlugIn&) = delete;
    MappedPlugIn& operator=(const MappedPlugIn&) = delete;

    bool IsMapped() const { return handle_ != nullptr; }
    void* Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }
    // The entry point the plug-in manager calls with the core's build number.
    zeph_DllMain2_t Entry() const { return reinterpret_cast<zeph_DllMain2_t>(Symbol("zeph_DllMain2")); }

private:
    void* handle_ = nullptr;
};

// Checks that the mapped file's entry point answers this core's build number
// (559) with `lib` and each of `others` with null. Stops at the first fatal
// failure: call it inside ASSERT_NO_FATAL_FAILURE.
inline void ExpectEntryAnswersOnly(const MappedPlugIn& file, XoPlugInLib* lib, std::initializer_list<int32_t> others)
{
    ASSERT_TRUE(file.IsMapped()) << "the plug-in manager loaded it";
    const zeph_DllMain2_t entry = file.Entry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(559), lib) << "its own entry, not that of a library it links";
    for (int32_t other : others)
        EXPECT_EQ(entry(other), nullptr) << other;
}

// One row of a plug-in's class list: its name, the class it derives from
// directly, its description and its product name.
struct ListedClass {
    const char* name;
    const char* base;
    const char* description;
    const char* category;
};

// Checks that `lib` lists the classes of `rows` (an array or vector of
// ListedClass, or of rows with the same members and more), no more, in their
// order: each with its name, the class it derives from directly (`base`), its
// `description`, its product name (`category`), the id of its name, its
// library and its registration. `more(cd, row)` adds checks of a class; each
// class is checked under a trace of its name. Stops at the first fatal
// failure: call it inside ASSERT_NO_FATAL_FAILURE.
template <class Rows, class More>
void ExpectClassList(XoPlugInLib* lib, const Rows& rows, More&& more)
{
    ASSERT_NE(lib, nullptr);
    ASSERT_EQ(lib->GetClassCount(), static_cast<int32_t>(std::size(rows)));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        ClassDesc* cd = lib->GetClassNo(static_cast<int32_t>(i));
        SCOPED_TRACE(row.name);
        ASSERT_NE(cd, nullptr);
        EXPECT_STREQ(cd->GetNameText(), row.name);
        EXPECT_STREQ(cd->GetInheritedCD()->GetNameText(), row.base);
        EXPECT_EQ(std::string(cd->GetDesc().c_str()), row.description);
        EXPECT_STREQ(cd->GetProductName(), row.category);
        EXPECT_EQ(cd->GetID(), zeph::ClassId(row.name));
        EXPECT_EQ(cd->GetPlugInLib(), lib);
        EXPECT_EQ(zeph_FindClassDesc(cd->GetID()), cd) << "registered";
        more(cd, row);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

template <class Rows>
void ExpectClassList(XoPlugInLib* lib, const Rows& rows)
{
    ExpectClassList(lib, rows, [](ClassDesc*, const auto&) {});
}

} // namespace zeph::testing
