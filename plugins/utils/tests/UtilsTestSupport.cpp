#include "plugins/utils/tests/UtilsTestSupport.h"

#include "core/kernel/XoFrontEndManager.h"
#include "core/testing/CoreTestEnvironment.h"

extern "C" bool RegisterPlugInClasses_zephUtils();

namespace utilstest {
namespace {

class DebugCapture : public XoFrontEnd {
protected:
    void DebugString(const char* text) override { DebugLines().emplace_back(text ? text : ""); }
};

class Environment : public zeph::testing::CoreEnvironment {
public:
    Environment() : zeph::testing::CoreEnvironment(Log()) {}
    void SetUp() override
    {
        zeph::testing::CoreEnvironment::SetUp();
        if (auto* front_ends = zeph_cast<XoFrontEndManager>(zeph_GetService(&XoFrontEndManager::_CD)))
            front_ends->AddFrontEnd(new DebugCapture);
        ASSERT_TRUE(RegisterPlugInClasses_zephUtils());
    }
};

} // namespace

std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

std::vector<std::string>& DebugLines()
{
    static std::vector<std::string> lines;
    return lines;
}

void ClearLogs()
{
    Log().clear();
    DebugLines().clear();
}

bool LogHas(const std::string& part)
{
    for (const std::string& line : Log())
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

bool AddEnvironment()
{
    ::testing::AddGlobalTestEnvironment(new Environment);
    return true;
}

} // namespace utilstest
