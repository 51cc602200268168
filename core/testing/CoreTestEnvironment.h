// Test support shared by the core's test programs: runs the core once for the
// whole program and collects the text of every error-log record.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/XoErrorManager.h"
#include "core/kernel/XoFrontEnd.h"
#include "core/kernel/XoFrontEndManager.h"
#include "core/kernel/Zeph.h"

namespace zeph::testing {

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
inline ::testing::Environment* AddCoreEnvironment(std::vector<std::string>& log)
{
    return ::testing::AddGlobalTestEnvironment(new CoreEnvironment(log));
}

} // namespace zeph::testing
