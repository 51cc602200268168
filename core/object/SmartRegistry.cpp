#include "core/object/SmartRegistry.h"

#include "core/object/DProperty.h"
#include "core/object/XoBasic.h"
#include "platform/DebugOutput.h"
#include "platform/IniFile.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

using zeph::platform::IniStatus;
using zephTypes::DynString;
using zephTypes::String;

String DSmartRegistry::DefaultKey;

namespace {

constexpr uint32_t kAbsentInt = 0xCDCDCDCDu;
constexpr const char* kAbsentText = "$$DUMMY";

enum class Group { Integer, Text, Block, Never };

Group GroupOf(ptype_t type)
{
    switch (type) {
    case PT_BYTE:
    case PT_WORD:
    case PT_DWORD:
    case PT_INTEGER:
    case PT_BOOLEAN:
        return Group::Integer;
    case PT_FLOAT:
    case PT_DOUBLE:
    case PT_STRING:
    case PT_DYNSTRING:
    case PT_ASCIIZ:
    case PT_CUSTOM:
        return Group::Text;
    case PT_UNKNOWN:
        return Group::Block;
    default:
        return Group::Never;
    }
}

void CopyCut(char (&to)[256], const char* from)
{
    std::snprintf(to, sizeof to, "%s", from ? from : "");
}

} // namespace

void DSmartRegistry::SetDefaultKey(const char* path) { DefaultKey = path; }

DSmartRegistry::DSmartRegistry(const DSmartRegistry& other) : key_(other.key_)
{
    if (other.handle_)
        handle_.reset(new (std::nothrow) Block(*other.handle_));
}

DSmartRegistry& DSmartRegistry::operator=(const DSmartRegistry& other)
{
    if (this != &other) {
        key_ = other.key_;
        handle_.reset(other.handle_ ? new (std::nothrow) Block(*other.handle_) : nullptr);
    }
    return *this;
}

DSmartRegistry::~DSmartRegistry() = default;

void DSmartRegistry::Close() { handle_.reset(); }

bool DSmartRegistry::Valid() const { return handle_ && handle_->open; }

bool DSmartRegistry::_Init()
{
    handle_.reset(new (std::nothrow) Block);
    if (!handle_)
        return false;
    if (!DefaultKey.IsEmpty()) {
        CopyCut(handle_->file, DefaultKey.c_str());
    } else if (const char* env = std::getenv("ZEPHINI"); env && *env) {
        CopyCut(handle_->file, env);
    } else {
        CopyCut(handle_->file, ".\\zeph.ini");
    }
    return true;
}

void DSmartRegistry::MakeKey(const XoBasic* object, const char* config_name)
{
    key_ = "ZEPH Settings";
    if (object)
        key_ = object->GetCD()->GetName();
    if (config_name && *config_name) {
        key_ += "_";
        key_ += config_name;
    }
}

bool DSmartRegistry::Open(const XoBasic* object, const char* config_name)
{
    handle_.reset();
    if (!_Init())
        return false;
    MakeKey(object, config_name);
    CopyCut(handle_->section, key_.c_str());
    handle_->open = 1;
    return true;
}

bool DSmartRegistry::Write(DProperty* property)
{
    if (!property)
        return false;
    DProperty& p = *property;
    const Group group = GroupOf(p.GetType());
    if (!handle_ || group == Group::Never || !handle_->open)
        return false;
    const String key = p.GetName();
    IniStatus status = IniStatus::Failed;
    switch (group) {
    case Group::Integer: {
        char text[16];
        std::snprintf(text, sizeof text, "%" PRId32, p.ToInt());
        status = zeph::platform::IniWriteString(handle_->file, handle_->section, key.c_str(), text);
        break;
    }
    case Group::Text: {
        const DynString text = p.ToString(); // null when empty: removes the key
        status = zeph::platform::IniWriteString(handle_->file, handle_->section, key.c_str(), text.get());
        break;
    }
    case Group::Block:
        if (!p.GetPointer() || p.GetSize() < 0)
            return false;
        status = zeph::platform::IniWriteStruct(handle_->file, handle_->section, key.c_str(), p.GetPointer(),
                                                static_cast<size_t>(p.GetSize()));
        break;
    case Group::Never:
        break;
    }
    if (status == IniStatus::Refused) {
        std::string msg = "DSmartRegistry: not stored, [";
        msg += handle_->section;
        msg += "] ";
        msg += key.c_str();
        msg += " holds a control character or is no valid key\n";
        zeph::platform::DebugOutput(msg.c_str());
    }
    return status == IniStatus::Ok;
}

bool DSmartRegistry::Read(DProperty* property)
{
    if (!property)
        return false;
    DProperty& p = *property;
    const Group group = GroupOf(p.GetType());
    if (!handle_ || p.IsReadOnly() || group == Group::Never || !handle_->open)
        return false;
    const String key = p.GetName();
    switch (group) {
    case Group::Integer: {
        const uint32_t value = zeph::platform::IniReadInt(handle_->file, handle_->section, key.c_str(), kAbsentInt);
        if (value == kAbsentInt)
            return false;
        if (p.GetType() == PT_DWORD || p.GetType() == PT_INTEGER) {
            // Straight into the member: no comparison, no Invalidate.
            if (!p.GetPointer())
                return false;
            std::memcpy(p.GetPointer(), &value, sizeof value);
        } else {
            p.FromInt(static_cast<int32_t>(value));
        }
        break;
    }
    case Group::Text: {
        std::string text;
        if (!zeph::platform::IniReadString(handle_->file, handle_->section, key.c_str(), text))
            return false;
        const String cut(text.c_str()); // at most 255 characters
        if (std::strcmp(cut.c_str(), kAbsentText) == 0)
            return false;
        p.FromString(cut.c_str());
        break;
    }
    case Group::Block:
        if (!p.GetPointer() || p.GetSize() < 0 ||
            !zeph::platform::IniReadStruct(handle_->file, handle_->section, key.c_str(), p.GetPointer(),
                                           static_cast<size_t>(p.GetSize())))
            return false;
        break;
    case Group::Never:
        return false;
    }
    p.SetChanged(true);
    return true;
}
