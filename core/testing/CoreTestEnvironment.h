// Test support shared by the core's test programs: runs the core once for the
// whole program and collects the text of every error-log record in Log(),
// and on request every debug text in DebugLines().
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

// The debug texts of the program (what the front ends' DebugString is
// given), oldest first, once CaptureDebugLines has run; tests clear it.
inline std::vector<std::string>& DebugLines()
{
    static std::vector<std::string> lines;
    return lines;
}

// Whether some text of `lines` contains `part`.
inline bool AnyHas(const std::vector<std::string>& lines, const std::string& part)
{
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

inline bool LogHas(const std::string& part) { return AnyHas(Log(), part); }
inline bool DebugHas(const std::string& part) { return AnyHas(DebugLines(), part); }

inline void ClearLogs()
{
    Log().clear();
    DebugLines().clear();
}

class LogCapture : public XoFrontEnd {
public:
    explicit LogCapture(std::vector<std::string>& log) : log_(log) {}

protected:
    void ErrorManagerMessage(const errorstruct_t* record) override { log_.emplace_back(record->text); }

private:
    std::vector<std::string>& log_;
};

class DebugCapture : public XoFrontEnd {
protected:
    void DebugString(const char* text) override { DebugLines().emplace_back(text ? text : ""); }
};

// Collects the debug texts in DebugLines() from now on (the core running).
inline void CaptureDebugLines()
{
    if (auto* front_ends = zeph_cast<XoFrontEndManager>(zeph_GetService(&XoFrontEndManager::_CD)))
        front_ends->AddFrontEnd(new DebugCapture);
}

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
