// Test support of the project plug-in: scripted sessions that run the
// project application made by class name on the build's sample project (or
// a project of the test's own), and classes a test makes at run time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/object/ClassDesc.h"
#include "framework/testing/Session.h"
#include "framework/testing/TestApplication.h"

namespace projecttest {

inline constexpr const char* kApplicationClass = "HxProject.HxProjectApplication";

// The build's sample project (tools/mksample).
std::string SampleProject();

// A session of the project application on the project folder, with these
// variables set before the project's own (they win).
hxtest::SessionOptions ProjectOptions(const std::string& project = SampleProject(),
                                      std::vector<std::pair<std::string, std::string>> variables = {});

// Loads the plug-in (once); whether it is loaded.
bool LoadProjectPlugIn();
// The name tests used while the plug-in's avatar had a stand-in: loads the
// plug-in; no stand-in is ever in use now, so always false.
bool UseAvatarStandIn();

// The registered class of that name, or null; writes nothing to the log.
ClassDesc* FindClass(const char* name);

// A class made at run time: its name (a text that lives as long), its base
// (any class, known only when the test runs) and what makes its objects,
// whose GetCD must answer this descriptor. Registered while it lives.
class RuntimeClass final : public ClassDesc {
public:
    RuntimeClass(const char* name, ClassDesc* base, std::function<XoBasic*()> make);
    ~RuntimeClass();
    RuntimeClass(const RuntimeClass&) = delete;
    RuntimeClass& operator=(const RuntimeClass&) = delete;

    void* Create() override;
    void Delete(XoBasic* object) override;

private:
    std::function<XoBasic*()> make_;
};

// "x y z" of a vector, three decimals.
std::string Xyz(const zephTypes::Vector3& v);

} // namespace projecttest
