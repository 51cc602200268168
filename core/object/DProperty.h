// DProperty: the typed, named handle on one value of a configurable object.
// An object binds its members to records in its property declaration; the
// record converts the value to and from text and numbers, remembers whether
// it changed, and carries the flags that decide whether the value may be set
// from outside, is kept in the settings file or travels in object streams.
// The text forms here are also the ones the settings file holds and the
// front ends and browse tools show.
#pragma once

#include "core/object/Export.h"
#include "core/types/String.h"

#include <cstdint>
#include <type_traits>

class XoBasic;
class XoInterface;

enum ptype_t : int32_t {
    PT_NULL = 0,
    PT_BYTE = 1,
    PT_WORD = 2,
    PT_DWORD = 3,
    PT_POINTER = 4,
    PT_INTEGER = 5,
    PT_BOOLEAN = 6,
    PT_FLOAT = 7,
    PT_DOUBLE = 8,
    PT_STRING = 9,
    PT_DYNSTRING = 10,
    PT_UNKNOWN = 11,
    PT_ASCIIZ = 12,
    PT_OBJECT = 13,     // an XoBasic-derived object held by value
    PT_OBJECTPTR = 14,  // a plain pointer to an XoBasic object
    PT_OBJECTREF = 15,  // a reference holder whose first word is the object pointer
    PT_CUSTOM = 16,     // no member: the record's own name text holds name=value
};

class ZEPH_EXPORT DProperty {
public:
    // Flag bits; the top byte of the flags word is the element count.
    static constexpr uint32_t PF_READONLY = 0x1;
    static constexpr uint32_t PF_CHANGED = 0x2;
    static constexpr uint32_t PF_PERSISTENT = 0x4;
    static constexpr uint32_t PF_BOUND = 0x8;
    static constexpr uint32_t PF_ARRAY = 0x10;
    static constexpr uint32_t PF_DIRTY = 0x100;
    static constexpr uint32_t PF_STREAMED = 0x200;
    static constexpr uint32_t PF_COUNT_MASK = 0xFF000000u;
    static constexpr uint32_t PF_FRESH = 0x1000008; // count 1, bound bit

    DProperty() = default;
    DProperty(const DProperty& other);
    DProperty& operator=(const DProperty& other);
    ~DProperty();

    // Binding and description. `Set` keeps the size argument only for
    // Unknown Data, ASCIIZ and Custom; the other types fix their own.
    DProperty* Set(void* data, ptype_t type, int size, const char* name, uint32_t flags, uint32_t classid);
    DProperty* SetConst(void* data, ptype_t type, int size, const char* name, uint32_t flags,
                        uint32_t classid);

    // The bindings used inside property declarations (class id 0, count 1).
    // The const forms bind read-only.
    DProperty* _Set(char& v) { return Bind(&v, PT_BYTE, 1, false); }
    DProperty* _Set(unsigned char& v) { return Bind(&v, PT_BYTE, 1, false); }
    DProperty* _Set(const char& v) { return Bind(&v, PT_BYTE, 1, true); }
    DProperty* _Set(const unsigned char& v) { return Bind(&v, PT_BYTE, 1, true); }
    DProperty* _Set(short& v) { return Bind(&v, PT_WORD, 2, false); }
    DProperty* _Set(unsigned short& v) { return Bind(&v, PT_WORD, 2, false); }
    DProperty* _Set(const short& v) { return Bind(&v, PT_WORD, 2, true); }
    DProperty* _Set(const unsigned short& v) { return Bind(&v, PT_WORD, 2, true); }
    DProperty* _Set(int& v) { return Bind(&v, PT_INTEGER, 4, false); }
    DProperty* _Set(unsigned int& v) { return Bind(&v, PT_INTEGER, 4, false); }
    DProperty* _Set(const int& v) { return Bind(&v, PT_INTEGER, 4, true); }
    DProperty* _Set(const unsigned int& v) { return Bind(&v, PT_INTEGER, 4, true); }
    // `long` is 64-bit here and never a bound member: members that hold a
    // 32-bit "long" value are int32_t/uint32_t and bind as DWord with these.
    DProperty* _SetDWord(int32_t& v) { return Bind(&v, PT_DWORD, 4, false); }
    DProperty* _SetDWord(uint32_t& v) { return Bind(&v, PT_DWORD, 4, false); }
    DProperty* _SetDWord(const int32_t& v) { return Bind(&v, PT_DWORD, 4, true); }
    DProperty* _SetDWord(const uint32_t& v) { return Bind(&v, PT_DWORD, 4, true); }
    DProperty* _Set(long&) = delete;
    DProperty* _Set(unsigned long&) = delete;
    DProperty* _Set(bool& v) { return Bind(&v, PT_BOOLEAN, 1, false); }
    DProperty* _Set(const bool& v) { return Bind(&v, PT_BOOLEAN, 1, true); }
    DProperty* _Set(float& v) { return Bind(&v, PT_FLOAT, 4, false); }
    DProperty* _Set(const float& v) { return Bind(&v, PT_FLOAT, 4, true); }
    DProperty* _Set(double& v) { return Bind(&v, PT_DOUBLE, 8, false); }
    DProperty* _Set(const double& v) { return Bind(&v, PT_DOUBLE, 8, true); }
    DProperty* _Set(zephTypes::String& v) { return Bind(&v, PT_STRING, sizeof v, false); }
    DProperty* _Set(const zephTypes::String& v) { return Bind(&v, PT_STRING, sizeof v, true); }
    DProperty* _Set(zephTypes::DynString& v) { return Bind(&v, PT_DYNSTRING, sizeof v, false); }
    DProperty* _Set(const zephTypes::DynString& v) { return Bind(&v, PT_DYNSTRING, sizeof v, true); }
    // A pointer variable: an object pointer when it points at an XoBasic
    // class, else an untyped pointer; read-only either way.
    template <class T>
    DProperty* _Set(T* const& v)
    {
        if constexpr (std::is_class_v<T> && std::is_base_of_v<XoBasic, std::remove_cv_t<T>>)
            return Bind(&v, PT_OBJECTPTR, sizeof v, true);
        else
            return Bind(&v, PT_POINTER, sizeof v, true);
    }
    // An object held by value.
    template <class T>
        requires std::is_base_of_v<XoBasic, T>
    DProperty* _Set(T& object)
    {
        return Bind(static_cast<XoBasic*>(&object), PT_OBJECT, 0, true);
    }
    // A block of bytes, a character buffer.
    DProperty* _Set(void* block, int size) { return Bind(block, PT_UNKNOWN, size, false); }
    DProperty* _Set(char* buffer, int size) { return Bind(buffer, PT_ASCIIZ, size, false); }
    // A temporary has no address worth binding.
    template <class T>
    DProperty* _Set(const T&&) = delete;

    void SetCount(int n);
    int GetCount() const { return static_cast<int>(flags_ >> 24); }

    void SetName(const char* name);
    const char* _Name() const { return name_; }
    zephTypes::String GetName() const;
    zephTypes::DynString GetNameValue() const;
    // Makes the record a custom name=value record.
    void SetSimple(const char* name, const char* value);

    ptype_t GetType() const { return type_; }
    int GetSize() const { return size_; }
    void* GetPointer() const { return data_; }
    void* ID() const { return data_; }
    uint32_t GetClassID() const { return classid_; }
    XoInterface* GetOwner() const { return owner_; }
    uint32_t Flags() const { return flags_; }
    bool IsValid() const { return type_ != PT_NULL; }
    bool IsReadOnly() const { return (flags_ & PF_READONLY) != 0; }
    bool HasChanged() const { return (flags_ & PF_CHANGED) != 0; }
    bool IsPersistent() const { return (flags_ & PF_PERSISTENT) != 0; }
    bool IsDirty() const { return (flags_ & PF_DIRTY) != 0; }
    void SetChanged(bool on) { SetFlag(PF_CHANGED, on); }
    void SetPersistent(bool on) { SetFlag(PF_PERSISTENT, on); }
    void SetDirty(bool on) { SetFlag(PF_DIRTY, on); }
    void SetStreamed(bool on) { SetFlag(PF_STREAMED, on); }

    // Changed; on a persistent record also dirty.
    void Invalidate();

    // Conversions. They never fail: unparsable text gives 0, unknown types
    // give empty text or 0, and read-only records ignore the From forms.
    zephTypes::DynString ToString() const;
    int32_t ToInt() const;
    double ToFloat() const;
    void FromString(const char* text);
    void FromInt(int32_t value);
    void FromProperty(const DProperty& other);
    zephTypes::String GetTypeString() const;

    operator zephTypes::DynString() const { return ToString(); }
    operator zephTypes::String() const { return zephTypes::String(ToString().c_str()); }
    operator float() const { return static_cast<float>(ToFloat()); }
    operator double() const { return ToFloat(); }
    operator bool() const { return ToInt() != 0; }
    operator char() const { return static_cast<char>(ToInt()); }
    operator short() const { return static_cast<short>(ToInt()); }
    operator int() const { return ToInt(); }
    operator long() const { return ToInt(); }

    // Per-element workers: the text of the element at `element`, and setting
    // it from a text.
    zephTypes::DynString _ToString(const void* element) const;
    void _FromString(void* element, const char* text);

private:
    friend class XoInterface;

    DProperty* Bind(const void* data, ptype_t type, int size, bool readonly);
    void SetFlag(uint32_t bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }
    void StoreName(const char* name);
    void PointCustomData();
    template <class T>
    void Store(void* element, T value);
    void StoreElementInt(void* element, uint32_t value);
    void StoreElementFloat(void* element, double value);

    uint32_t flags_ = PF_FRESH;
    XoInterface* owner_ = nullptr;
    uint32_t classid_ = 0;
    ptype_t type_ = PT_NULL;
    void* data_ = nullptr;
    int32_t size_ = 0;
    char* name_ = nullptr;
};
