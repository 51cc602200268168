// Test support shared by the core's test programs: runs the core once for the
// whole program and collects the text of every error-log record in Log().
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/XoErrorManager.h"
#include "core/kernel/XoFrontEnd.h"
#include "core/kernel/XoFrontEndManager.h"
#include "core/kernel/Zeph.h"

namespace zeph::testing {

// The error-log texts of the program, oldest first; tests clear it.
inline std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

// Whether a collected text begins with the prefix.
inline bool Logged(const std::string& prefix)
{
    for (const std::string& line : Log())
        if (line.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

class LogCapture : public XoFrontEnd {
public:
    explicit LogCapture(std::vector<std::string>& log) : log_(log) {}

protected:
    void ErrorManagerMessage(const errorstruct_t* record) override { log_.emplace_back(record->text); }

private:
    std::vector<std::string>& log_;
};

class CoreEnvironment : public ::testing::Environment {
public:
    explicit CoreEnvironment(std::vector<std::string>& log) : log_(log) {}
    void SetUp() override
    {
        zeph_Init();
        zeph_GetService(&XoErrorManager::_CD);
        if (auto* front_ends = zeph_cast<XoFrontEndManager>(zeph_GetService(&XoFrontEndManager::_CD)))
            front_ends->AddFrontEnd(new LogCapture(log_));
    }
    void TearDown() override { zeph_Deinit(); }

private:
    std::vector<std::string>& log_;
};

// Registers the environment; call once per program from a static initialiser.
inline ::testing::Environment* AddCoreEnvironment(std::vector<std::string>& log = Log())
{
    return ::testing::AddGlobalTestEnvironment(new CoreEnvironment(log));
}

} // namespace zeph::testing
