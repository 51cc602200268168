// The toolkit's small tagged value (`variant_t`) and the table of named
// variables (`DVariantList`) in which application settings and project
// variables travel. Names are looked up by the CRC-32 of their upper-cased
// text including the terminating zero.
#pragma once

#include <cstdint>

#include "core/object/SafePtr.h"
#include "core/types/Array.h"
#include "core/types/HashMap.h"

enum vartype_t : int32_t {
    VT_EMPTY = 0,
    VT_BOOL = 2,
    VT_INT = 3,
    VT_STRING = 4,
    VT_FLOAT = 5,
    VT_OBJECT = 6,
    VT_POINTER = 7,
};

struct ZEPH_EXPORT variant_t {
    int32_t type = VT_EMPTY;
    union {
        bool b;
        int32_t i;
        float f;
        void* p;
    } value{};
    SafePtr<XoAggregated> object;
    zephTypes::ArrayVal<variant_t> list{16};
    char* text = nullptr; // null for an empty text

    variant_t() = default;
    variant_t(bool v) { *this = v; }
    variant_t(int32_t v) { *this = v; }
    variant_t(float v) { *this = v; }
    variant_t(const char* v) { *this = v; }
    variant_t(XoAggregated* v) { *this = v; }
    variant_t(void* v) { *this = v; }
    variant_t(const variant_t& other);
    ~variant_t();

    variant_t& operator=(bool v);
    variant_t& operator=(int32_t v);
    variant_t& operator=(float v);
    variant_t& operator=(const char* v);
    variant_t& operator=(XoAggregated* v);
    variant_t& operator=(void* v);
    variant_t& operator=(const variant_t& other);

    static bool IsCompatible(int32_t a, int32_t b);
};

class ZEPH_EXPORT DVariantList {
public:
    DVariantList() = default;
    DVariantList(const DVariantList& other) { *this = other; }
    DVariantList& operator=(const DVariantList& other);
    ~DVariantList() { RemoveAll(); }

    static uint32_t _GetHash(const char* name);

    void SetVariable(const char* name, const variant_t& value);
    bool GetVariable(const char* name, variant_t& out) const;
    // The text of a string variable; null when absent, not a text, or empty.
    const char* GetVariable(const char* name) const;
    bool HasVariable(const char* name) const;
    void RemoveVariable(const char* name);
    void RemoveAll();

    // The number of slots (enumerate by slot and skip the nulls).
    int32_t GetVariableCount() const { return map_.Capacity(); }
    const char* GetVariableNameNo(int32_t slot) const;
    const char* GetVariableValueNo(int32_t slot) const;

private:
    struct Entry {
        char name[256];
        variant_t value;
    };

    zephTypes::HashMap<Entry*> map_;
};
