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

namespace svc_test {

class CoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(zeph::GetStartCount(), 0) << "an earlier test left the core started";
        std::string templ = (std::filesystem::temp_directory_path() / "zeph-services-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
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
        std::filesystem::remove_all(dir_);
    }

    // Replaces the settings file; read by each service when it registers.
    void WriteSettings(const std::string& text) const { std::ofstream(settings_) << text; }

    std::filesystem::path dir_;
    std::string settings_;
    zephTypes::String saved_key_;
};

} // namespace svc_test
