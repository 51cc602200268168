// The Audex plug-in library: the sound device on OpenAL Soft and its wave.
#pragma once

#include <cstdint>

#include "core/kernel/XoPlugInManager.h"

namespace audex {

// The plug-in's classes carry build number 0.
inline constexpr int32_t kBuild = 0;
// The date the plug-in's class records carry.
inline constexpr const char* kBuildDate = "Tue May 24 14:38:19 2011";

class AudexCopyright final : public Copyright {
public:
    uint32_t GetID() const override { return 0xA0DE; }
    zephTypes::String GetOwner() const override { return "Audex"; }
    zephTypes::String GetEmail() const override { return ""; }
    zephTypes::String GetCompany() const override { return "Skylume"; }
    zephTypes::String GetURL() const override { return ""; }
};

extern const AudexCopyright copyright;
extern XoPlugInLib& library;

} // namespace audex
