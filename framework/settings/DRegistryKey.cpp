/*
 * Keeps a place in the registry as a root, a path text and two flags, and hands root and path to
 * the platform functions on each access. Open and Create both go through Walk, the one place where
 * the path grows; Close resets it. Reading and listing need an open key, while writing and
 * deleting need one reached with Create.
 */
#include "framework/settings/DRegistryKey.h"

#include <vector>

using zeph::platform::RegistryCreateKey;
using zeph::platform::RegistryDeleteValue;
using zeph::platform::RegistryKeyExists;
using zeph::platform::RegistryReadValue;
using zeph::platform::RegistrySubkeyNames;
using zeph::platform::RegistryValueNames;
using zeph::platform::RegistryWriteValue;

namespace {

constexpr size_t kMaxValue = 255;

} // namespace

bool DRegistryKey::Walk(const char* subkey, bool create)
{
    if (!subkey)
        return false;
    // With "A" open, "B" leads to "A\B"; with no key open, to "B" below the root.
    const std::string path = open_ && !path_.empty() ? path_ + "\\" + subkey : std::string(subkey);
    const bool there = create ? RegistryCreateKey(root_, path) : RegistryKeyExists(root_, path);
    if (!there)
        return false;
    // Changed only after success, so a failed step leaves the old key usable.
    path_ = path;
    open_ = true;
    // Follows the last step: an Open below a created key makes the object read-only again.
    writable_ = create;
    return true;
}

bool DRegistryKey::Open(const char* subkey) { return Walk(subkey, false); }

bool DRegistryKey::Create(const char* subkey) { return Walk(subkey, true); }

void DRegistryKey::Close()
{
    open_ = false;
    writable_ = false;
    path_.clear();
}

bool DRegistryKey::Read(const char* name, std::string& value) const
{
    if (!open_)
        return false;
    if (!RegistryReadValue(root_, path_, name ? name : "", value))
        return false;
    // Still returns true: the value exists, but its text is too long to use.
    if (value.size() > kMaxValue)
        value.clear();
    return true;
}

bool DRegistryKey::Write(const char* name, const char* value)
{
    if (!IsWritable() || !value)
        return false;
    return RegistryWriteValue(root_, path_, name ? name : "", value);
}

bool DRegistryKey::Delete(const char* name)
{
    if (!IsWritable())
        return false;
    return RegistryDeleteValue(root_, path_, name ? name : "");
}

std::string DRegistryKey::EnumValue(int32_t index) const
{
    if (!open_ || index < 0)
        return {};
    // Fetched anew for each index, so deleting while counting up would skip names.
    const std::vector<std::string> names = RegistryValueNames(root_, path_);
    return static_cast<size_t>(index) < names.size() ? names[static_cast<size_t>(index)] : std::string();
}

std::string DRegistryKey::EnumKey(int32_t index) const
{
    if (!open_ || index < 0)
        return {};
    const std::vector<std::string> names = RegistrySubkeyNames(root_, path_);
    return static_cast<size_t>(index) < names.size() ? names[static_cast<size_t>(index)] : std::string();
}
