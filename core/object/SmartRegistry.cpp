/*
 * Moves single properties between objects and an ini file. Open builds a fresh block holding the
 * file path and section name and marks it open. Write and Read refuse to work without such a
 * block; otherwise they sort the property by type and pass it on as a number, a text or raw bytes.
 * The default path is shared by all registries but copied into the block, so a later change
 * reaches only those opened afterwards.
 */
#include "core/object/SmartRegistry.h"

#include "core/kernel/XoErrorManager.h"
#include "core/kernel/Zeph.h"
#include "core/object/DProperty.h"
#include "core/object/XoInterface.h"
#include "core/object/XoBasic.h"
#include "core/types/Numeric.h"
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

// The fallback handed to IniReadInt: getting it back is how Read tells a missing key from a stored
// 0.
constexpr uint32_t kAbsentInt = 0xCDCDCDCDu;
constexpr const char* kAbsentText = "$$DUMMY";

enum class Group { Integer, Text, Block, Never };

// Types not listed end in Never, so a new property type is neither stored nor loaded until it gets
// a case here.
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
    // snprintf cuts at 255 characters and still ends the text with a zero, so a long path or
    // section is shortened, not refused.
    std::snprintf(to, sizeof to, "%s", from ? from : "");
}

// Whether the stored text is a number the property can hold: decimal or
// "0x" hexadecimal with an optional sign, blanks around it, and within the
// range of the type (a 32-bit value may be written signed or unsigned).
bool ReadableInteger(const std::string& stored, ptype_t type)
{
    size_t at = stored.find_first_not_of(" \t");
    // The last character that is not blank, itself included; a blank inside the number therefore
    // reaches the digit test and fails it.
    const size_t end = stored.find_last_not_of(" \t");
    if (at == std::string::npos)
        return true; // empty: absent
    bool negative = false;
    if (stored[at] == '+' || stored[at] == '-')
        negative = stored[at++] == '-';
    const bool hex = at + 1 < stored.size() && stored[at] == '0' && (stored[at + 1] == 'x' || stored[at + 1] == 'X');
    if (hex)
        at += 2;
    // A bare sign or a bare "0x" has no digits left at this point.
    if (at > end)
        return false;
    uint64_t value = 0;
    for (; at <= end; ++at) {
        const char c = stored[at];
        const int digit = hex ? zephTypes::HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0)
            return false;
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        // Tested after each digit, so the next multiplication starts from at most 32 bits and
        // cannot wrap.
        if (value > 0xFFFFFFFFull)
            return false;
    }
    switch (type) {
    case PT_BYTE:
        return !negative && value <= 0xFF;
    case PT_WORD:
        return !negative && value <= 0xFFFF;
    default:
        // For the 32-bit types -2147483648 and 4294967295 both pass, while -2147483649 fails.
        // PT_BOOLEAN lands here too, so it is not limited to 0 and 1.
        return !negative || value <= 0x80000000ull;
    }
}

// Said as a warning when the error log runs (it may be the one reading its
// own settings), else on the debugger output.
void ReportUnreadable(const char* section, const char* key, const std::string& stored, DProperty& p)
{
    const std::string text = std::string("Setting ") + key + "=" + stored + " in [" + section +
                             "] cannot be read: the default is kept";
    if (auto* log = zeph_cast<XoErrorManager>(zeph_FindService(&XoErrorManager::_CD)))
        log->Warning(text.c_str(), p.GetOwner());
    else
        zeph::platform::DebugOutput((text + "\n").c_str());
}

} // namespace

void DSmartRegistry::SetDefaultKey(const char* path) { DefaultKey = path; }

DSmartRegistry::DSmartRegistry(const DSmartRegistry& other) : key_(other.key_)
{
    // If the allocation fails, the copy keeps the key but has no block: Valid is false, and Read
    // and Write return false.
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
    // The first source that is not empty wins; a ZEPHINI set to an empty text counts as unset.
    if (!DefaultKey.IsEmpty()) {
        CopyCut(handle_->file, DefaultKey.c_str());
    } else if (const char* env = std::getenv("ZEPHINI"); env && *env) {
        CopyCut(handle_->file, env);
    } else {
        CopyCut(handle_->file, ".\\zeph.ini");
    }
    return true;
}

// The class name keeps the settings of different classes apart, and the configuration name those
// of objects of one class: class "Abc" with "left" gives "Abc_left", and "left" without an object
// gives "ZEPH Settings_left".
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
    // Dropped first, so that a failed Open leaves the registry closed instead of still pointing at
    // the previous section.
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
        // Room for the longest case, "-2147483648" with its zero, which takes 12 characters.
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
        // A negative size would become a huge one in the cast to size_t below.
        if (!p.GetPointer() || p.GetSize() < 0)
            return false;
        status = zeph::platform::IniWriteStruct(handle_->file, handle_->section, key.c_str(), p.GetPointer(),
                                                static_cast<size_t>(p.GetSize()));
        break;
    case Group::Never:
        break;
    }
    // Only a refusal is announced; other failures reach the caller just as false.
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
        // Text that is no number, or one the type cannot hold, is not read
        // as 0 or cut short: the property keeps its default, and says so.
        if (std::string stored; zeph::platform::IniReadString(handle_->file, handle_->section, key.c_str(), stored) &&
                                !ReadableInteger(stored, p.GetType())) {
            ReportUnreadable(handle_->section, key.c_str(), stored, p);
            return false;
        }
        // A missing key gets here too, since the check above applies only when IniReadString finds
        // a text.
        const uint32_t value = zeph::platform::IniReadInt(handle_->file, handle_->section, key.c_str(), kAbsentInt);
        if (value == kAbsentInt)
            return false;
        if (p.GetType() == PT_DWORD || p.GetType() == PT_INTEGER) {
            // Straight into the member: no comparison, no Invalidate.
            if (!p.GetPointer())
                return false;
            std::memcpy(p.GetPointer(), &value, sizeof value);
        } else {
            // PT_BYTE, PT_WORD and PT_BOOLEAN go through the property's own setter;
            // ReadableInteger has already turned away text out of range for a byte or word.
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
    // Each failure above returns first, so a property that kept its default is not marked as
    // changed here.
    p.SetChanged(true);
    return true;
}
