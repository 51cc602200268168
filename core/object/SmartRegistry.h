// DSmartRegistry: the accessor through which objects read and write their
// persistent properties in the settings file. It picks the file (the path
// given to zeph_Settings, else $ZEPHINI, else zeph.ini in the working folder)
// and the section (the object's class name plus "_" and its configuration
// name, or "ZEPH Settings" without an object), and moves one property at a
// time; it keeps no copy of the file.
#pragma once

#include "core/object/Export.h"
#include "core/types/String.h"

#include <memory>

class DProperty;
class XoBasic;

class ZEPH_EXPORT DSmartRegistry {
public:
    // The settings file that zeph_Settings names; empty until it is called.
    static zephTypes::String DefaultKey;
    // zeph_Settings' work: a null path empties it, a longer one is cut at 255.
    static void SetDefaultKey(const char* path);

    DSmartRegistry() = default;
    // A copy gets its own block, so closing one never frees the other's.
    DSmartRegistry(const DSmartRegistry& other);
    DSmartRegistry& operator=(const DSmartRegistry& other);
    ~DSmartRegistry();

    // Chooses the file and the section of `object` (may be null); true once
    // the section is set.
    bool Open(const XoBasic* object, const char* config_name);
    bool Create(const XoBasic* object, const char* config_name) { return Open(object, config_name); }
    void Close();

    bool Valid() const;
    zephTypes::String Key() const { return key_; }

    // Both return true on success. Read refuses read-only properties; a
    // missing key, "$$DUMMY" and 0xCDCDCDCD read as absent and leave the
    // member unchanged. Writing an empty text removes the key; a text with a
    // control character is refused (it would add lines to the file).
    bool Write(DProperty* p);
    bool Read(DProperty* p);

protected:
    bool _Init();
    void MakeKey(const XoBasic* object, const char* config_name);

private:
    struct Block {
        uint8_t open = 0;
        char file[256] = {};
        char section[256] = {};
    };

    std::unique_ptr<Block> handle_;
    zephTypes::String key_;
};
