// The harness of the scripted sessions as a GoogleTest environment: one
// start of the core for the test program. Declare it once per program:
//   [[maybe_unused]] static auto* const env = hxtest::AddEnvironment({});
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/testing/Harness.h"

namespace hxtest {

class FrameworkEnvironment : public ::testing::Environment {
public:
    explicit FrameworkEnvironment(HarnessOptions options) : harness_(std::move(options)) {}
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(harness_.Start(error)) << error;
    }
    void TearDown() override { harness_.Stop(); }

private:
    Harness harness_;
};

inline ::testing::Environment* AddEnvironment(HarnessOptions options)
{
    return ::testing::AddGlobalTestEnvironment(new FrameworkEnvironment(std::move(options)));
}

// The error log's texts of the running harness.
inline std::vector<std::string>& Log() { return Harness::Current()->Log(); }

} // namespace hxtest
