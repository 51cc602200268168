#include "plugins/features/hud/HxHUDFrontEnd.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/kernel/XoErrorManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephErrors.h"
#include "core/object/XoNamed.h"
#include "core/types/Vector3.h"
#include "platform/DebugOutput.h"

HXFEATURES_IMPLEMENT_CLASS(HxHUDFrontEnd, HxFrontEnd, "Skylume HUD FrontEnd", "HxFeatures", CR_Kest)

namespace {

// The kind's prefix, the text and where it came from: the sender's name,
// else the name of its class, else nothing.
std::string FormatRecord(const errorstruct_t& record)
{
    const char* kind = zeph::zeph_ErrorKindWord(record.code);
    std::string line = kind ? kind : "Message";
    line += ": ";
    line += record.text;
    // Its own name: an unnamed object would answer its class description.
    const XoNamed* named = zeph_cast<XoNamed>(record.source);
    const char* name = named ? named->GetOwnName() : nullptr;
    if (name && *name) {
        line += " (";
        line += name;
        line += ")";
    } else if (record.source_id != 0) {
        line += " [";
        line += zeph_GetClassName(record.source_id).c_str();
        line += "]";
    }
    return line;
}

// At most this many earlier ones are shown again when the HUD appears.
constexpr size_t kEarlierErrors = 8;

} // namespace

HxHUDFrontEnd::HxHUDFrontEnd()
{
    hud_ = zeph_create<XoMessageHud>(&XoMessageHud::_CD);
    if (hud_) {
        hud_->fontName = "ShadowFont128";
        hud_->fontFlag = false;
        hud_->charWidth = 1.0f / 30.0f;
        hud_->charHeight = 1.0f / 15.0f;
        hud_->lineSpacing = 1.0f / 15.0f;
        hud_->defaultColour = zephTypes::DColor(0.0f, 1.0f, 1.0f);
        hud_->lifetime = 20000;
        hud_->fadeTime = 50;
        hud_->startPosition = zephTypes::Vector3(-1.0f, -1.0f, 0.0f);
        hud_->Init();
    }
    if (!IsRegistered())
        RegisterWithService();
}

HxHUDFrontEnd::~HxHUDFrontEnd() { hud_ = nullptr; }

void HxHUDFrontEnd::ShowEarlierErrors()
{
    auto* log = zeph_cast<XoErrorManager>(zeph_FindService(&XoErrorManager::_CD));
    if (!hud_ || !log)
        return;
    // Warnings and errors: the WARNING, ERROR, FATAL and INTERNAL kinds.
    for (const errorstruct_t& record : log->CopyLatest(0x9, 0xC, kEarlierErrors))
        hud_->AddLine(FormatRecord(record).c_str());
}

void HxHUDFrontEnd::ErrorManagerMessage(const errorstruct_t* record)
{
    if (record && hud_)
        hud_->AddLine(FormatRecord(*record).c_str());
}

int32_t HxHUDFrontEnd::InitProgress(const char*)
{
    SetProgress(0);
    return 0;
}

void HxHUDFrontEnd::SetProgress(int32_t percent)
{
    if (!hud_)
        return;
    char line[32];
    std::snprintf(line, sizeof line, "Progress: %3d%%", static_cast<int>(percent));
    hud_->AddLine(kProgressTitle, line);
}

void HxHUDFrontEnd::EndProgress(int32_t) { SetProgress(100); }

// Debug lines would cover the view of a user who never asked for them: they
// show only while debug output is on (ZEPH_DEBUG_OUTPUT=1).
void HxHUDFrontEnd::DebugString(const char* text)
{
    if (!hud_ || !zeph::platform::DebugOutputOn())
        return;
    std::string line = "Debug: ";
    line += text ? text : "";
    hud_->AddLine(line.c_str());
}
