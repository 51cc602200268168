/*
 * Gives the project plug-in's tests their session options, a class lookup by name and classes made
 * while a test runs. A RuntimeClass enters the class registry in its constructor and leaves it in
 * its destructor, so FindClass can meet it only in between.
 */
#include "plugins/project/tests/support/ProjectTestSupport.h"

#include <cstdio>

#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/scene/XoCamera.h"

namespace projecttest {

std::string SampleProject() { return ZEPH_SAMPLE_DIR; }

hxtest::SessionOptions ProjectOptions(const std::string& project,
                                      std::vector<std::pair<std::string, std::string>> variables)
{
    hxtest::SessionOptions options;
    options.application = kApplicationClass;
    options.project = project;
    options.variables = std::move(variables);
    return options;
}

ClassDesc* FindClass(const char* name)
{
    for (int32_t i = 0; i < zeph_GetClassDescCount(); ++i) {
        ClassDesc* cd = zeph_GetClassDescNo(i);
        // Descriptors without a name are passed over, since a std::string must not be made from
        // null.
        if (cd && cd->GetNameText() && std::string(cd->GetNameText()) == name)
            return cd;
    }
    return nullptr;
}

bool LoadProjectPlugIn()
{
    // The static keeps the first result for the whole process, so a failed load is not tried
    // again.
    static const bool loaded = zeph_LoadPlugIn("HxProject") != nullptr;
    return loaded;
}

bool UseAvatarStandIn()
{
    LoadProjectPlugIn();
    return false;
}

RuntimeClass::RuntimeClass(const char* name, ClassDesc* base, std::function<XoBasic*()> make)
    : ClassDesc(base, &CR_Brix::instance, sizeof(HxTestPuppet), zeph::ClassId(name), name, 2600, __TIMESTAMP__,
                "Stand-in for tests", "HxProject Test", false),
      make_(std::move(make))
{
    zeph_RegisterClass(this);
}

RuntimeClass::~RuntimeClass() { zeph_UnregisterClass(this); }

void* RuntimeClass::Create()
{
    AddInstance();
    return static_cast<void*>(make_());
}

// Only the count taken in Create is given back; the object itself is not touched here.
void RuntimeClass::Delete(XoBasic*) { RemoveInstance(); }

std::string Xyz(const zephTypes::Vector3& v)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.3f %.3f %.3f", v.x, v.y, v.z);
    return text;
}

} // namespace projecttest
