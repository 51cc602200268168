// Shared set-up of the service tests: a private settings file and a counted
// start of the core that each test balances.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/kernel/Zeph.h"
#include "core/object/SmartRegistry.h"
#include "core/testing/TempDir.h"

namespace svc_test {

class CoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(zeph::GetStartCount(), 0) << "an earlier test left the core started";
        ASSERT_FALSE(dir_.empty()) << "no temporary folder";
        settings_ = (dir_ / "zeph.ini").string();
        saved_key_ = DSmartRegistry::DefaultKey;
        WriteSettings("");
        zeph_Settings(settings_.c_str());
        zeph_Init();
    }

    void TearDown() override
    {
        while (zeph::GetStartCount() > 0)
            zeph_Deinit();
        DSmartRegistry::DefaultKey = saved_key_;
    }

    // Replaces the settings file; read by each service when it registers.
    void WriteSettings(const std::string& text) const { std::ofstream(settings_) << text; }

    zeph::testing::TempDir folder_{"zeph-services"};
    const std::filesystem::path& dir_ = folder_.path();
    std::string settings_;
    zephTypes::String saved_key_;
};

} // namespace svc_test
