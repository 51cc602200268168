// DRegistryKey: the small registry class of the project settings. It holds
// one open key and walks down the tree: opening a subkey while a key is open
// opens it below the current key and, on success, keeps the new key in its
// place. Opening is for reading; creating opens or makes the key for
// reading and writing. Values are texts of at most 255 bytes (a longer
// value reads as empty).
#pragma once

#include <cstdint>
#include <string>

#include "framework/HxExport.h"
#include "platform/Registry.h"

class HXCORE_EXPORT DRegistryKey {
public:
    explicit DRegistryKey(zeph::platform::RegistryRoot root = zeph::platform::RegistryRoot::LocalMachine)
        : root_(root)
    {
    }

    // Below the open key, or below the root when none is open; false (and
    // the current key kept) when the key does not exist.
    bool Open(const char* subkey);
    // As Open, making the key when it is missing.
    bool Create(const char* subkey);
    void Close();
    bool IsOpen() const { return open_; }
    bool IsWritable() const { return open_ && writable_; }
    // The open key's path below the root.
    const std::string& GetPath() const { return path_; }

    // The unnamed value.
    bool ReadDefault(std::string& value) const { return Read(nullptr, value); }
    // A named value (null or empty: the unnamed value).
    bool Read(const char* name, std::string& value) const;
    // Sets a text value; needs a key made with Create.
    bool Write(const char* name, const char* value);
    bool Delete(const char* name);
    // The name of the value at the index ("(Default)" for the unnamed
    // value); empty past the end.
    std::string EnumValue(int32_t index) const;
    // The name of the subkey at the index; empty past the end.
    std::string EnumKey(int32_t index) const;

private:
    bool Walk(const char* subkey, bool create);

    zeph::platform::RegistryRoot root_;
    std::string path_;
    bool open_ = false;
    bool writable_ = false;
};
