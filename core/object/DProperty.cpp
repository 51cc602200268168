/*
 * Converts one typed value, reached through an untyped pointer, to and from text and numbers. A
 * binding call records address, type, element size and flags; the conversions then switch on the
 * type and step through arrays by the element size. The public setters refuse read-only records,
 * then hand over to per-element workers that call Invalidate when a value changes. The record owns
 * its name text but not the value it is bound to. A custom record keeps its value inside that name
 * text, so replacing the name also means re-pointing the data.
 */
#include "core/object/DProperty.h"

#include "core/object/PropertyText.h"

#include <cfloat>
#include <cstddef>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using zephTypes::DynString;
using zephTypes::String;

namespace {

// What a custom record's data points at when it has no name.
char g_empty_text[1] = "";

// Longest block shown in full: 82 bytes give 82 * 3 - 1 = 245 characters of hex and blanks; longer
// blocks end in "...".
constexpr int kMaxHexBytes = 82;

// Zero is left out of the range so that the forward scan in TrimText stops at the terminator.
bool IsTrimmed(unsigned char c) { return c >= 1 && c <= 32; }

std::string TrimText(const char* text)
{
    if (!text)
        return {};
    const char* b = text;
    while (IsTrimmed(static_cast<unsigned char>(*b)))
        ++b;
    // For a text of blanks only, b already stands on the terminator, so e equals b and the result
    // is empty.
    const char* e = b + std::strlen(b);
    while (e > b && IsTrimmed(static_cast<unsigned char>(e[-1])))
        --e;
    return std::string(b, e);
}

// The copy comes from malloc and must go to free. Null, empty text and a failed allocation all
// give null, which the record treats as having no name.
char* CopyText(const char* text)
{
    if (!text || !*text)
        return nullptr;
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

// Copying the bytes avoids any demand on the alignment or declared type of the bound memory; T
// must be trivially copyable.
template <class T>
T Load(const void* element)
{
    T v;
    std::memcpy(&v, element, sizeof v);
    return v;
}

// The narrowing that the text form of a Double makes; out-of-range values
// become infinities (the conversion itself would be undefined).
float NarrowToFloat(double d)
{
    // Infinities and NaN skip this branch and convert as they are; a finite 1e39 becomes infinity
    // here.
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX)
        return d > 0 ? HUGE_VALF : -HUGE_VALF;
    return static_cast<float>(d);
}

// Truncation toward zero; values outside the 32-bit range and NaN give the
// processor's "integer indefinite" 0x80000000, as the x86 conversion does.
int32_t TruncateToInt(double d)
{
    // The bounds are exclusive because the fraction is dropped: -2147483648.9 still truncates to a
    // value that fits. The negated test also catches NaN, for which both comparisons are false.
    if (!(d > -2147483649.0 && d < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(d);
}

int ElementSize(ptype_t type, int given)
{
    switch (type) {
    case PT_NULL: return 0;
    case PT_BYTE: return 1;
    case PT_WORD: return 2;
    case PT_DWORD: return 4;
    case PT_POINTER: return sizeof(void*);
    case PT_INTEGER: return 4;
    case PT_BOOLEAN: return 1;
    case PT_FLOAT: return 4;
    case PT_DOUBLE: return 8;
    case PT_STRING: return sizeof(String);
    case PT_DYNSTRING: return sizeof(DynString);
    case PT_OBJECTPTR: return sizeof(void*);
    case PT_OBJECTREF: return sizeof(void*);
    default: return given; // Unknown Data, ASCIIZ, embedded object, Custom
    }
}

// The two range tests at the end also make type values outside the enumeration read-only.
bool AlwaysReadOnly(ptype_t type)
{
    return type == PT_NULL || type == PT_POINTER || type == PT_OBJECT || type == PT_OBJECTPTR ||
           type == PT_OBJECTREF || type < PT_NULL || type > PT_CUSTOM;
}

// Several types share one name, so the result cannot be mapped back to a ptype_t.
const char* TypeName(ptype_t type)
{
    switch (type) {
    case PT_NULL: return "Null";
    case PT_BYTE: return "Byte";
    case PT_WORD: return "Word";
    case PT_DWORD: return "DWord";
    case PT_POINTER: return "Pointer";
    case PT_INTEGER: return "Integer";
    case PT_BOOLEAN: return "Boolean";
    case PT_FLOAT: return "Float";
    case PT_DOUBLE: return "Double";
    case PT_STRING:
    case PT_DYNSTRING: return "String";
    case PT_UNKNOWN: return "Unknown Data";
    case PT_ASCIIZ: return "ASCIIZ";
    case PT_OBJECT:
    case PT_OBJECTPTR:
    case PT_OBJECTREF: return "XoBasic";
    case PT_CUSTOM: return "Custom";
    }
    return "Invalid";
}

// The 64-bit parameter takes both signed and unsigned element values unchanged; the longest text,
// 20 characters, fits the buffer.
std::string DecimalText(int64_t value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%" PRId64, value);
    return buf;
}

} // namespace

// --- construction and binding ---

DProperty::DProperty(const DProperty& other)
    : flags_(other.flags_), owner_(other.owner_), classid_(other.classid_), type_(other.type_),
      data_(other.data_), size_(other.size_), name_(CopyText(other.name_))
{
    // The copied pointer would still refer to the other record's name, which that record frees.
    // Custom data pointing anywhere else is kept as it is.
    if (type_ == PT_CUSTOM && (other.data_ == other.name_ || other.data_ == g_empty_text))
        PointCustomData();
}

DProperty& DProperty::operator=(const DProperty& other)
{
    // Needed for custom records: after the name is replaced below, data_ would still hold the
    // freed address and the closing test would no longer match it.
    if (this == &other)
        return *this;
    char* name = CopyText(other.name_);
    std::free(name_);
    name_ = name;
    flags_ = other.flags_;
    owner_ = other.owner_;
    classid_ = other.classid_;
    type_ = other.type_;
    data_ = other.data_;
    size_ = other.size_;
    // A custom record's data is its own name text, never the other's.
    if (type_ == PT_CUSTOM && (other.data_ == other.name_ || other.data_ == g_empty_text))
        PointCustomData();
    return *this;
}

DProperty::~DProperty() { std::free(name_); }

// Leaves data_ alone although the old text is freed, so a caller with a custom record must set
// data_ afterwards.
void DProperty::StoreName(const char* name)
{
    std::string trimmed = TrimText(name); // copied first: name may be our own text
    std::free(name_);
    name_ = CopyText(trimmed.c_str());
}

// Keeps a custom record's data non-null even without a name. The empty text is shared by all such
// records and must not be written through.
void DProperty::PointCustomData() { data_ = name_ ? name_ : g_empty_text; }

DProperty* DProperty::Set(void* data, ptype_t type, int size, const char* name, uint32_t flags,
                          uint32_t classid)
{
    // A null name keeps the present one, whereas an empty name removes it.
    if (name)
        StoreName(name);
    // Flags are only added here, so bits from an earlier binding, read-only and the count
    // included, stay set.
    flags_ |= flags;
    data_ = data;
    type_ = type;
    classid_ = classid;
    size_ = ElementSize(type, size);
    if (AlwaysReadOnly(type))
        flags_ |= PF_READONLY;
    return this;
}

DProperty* DProperty::SetConst(void* data, ptype_t type, int size, const char* name, uint32_t flags,
                               uint32_t classid)
{
    return Set(data, type, size, name, flags | PF_READONLY, classid);
}

DProperty* DProperty::Bind(const void* data, ptype_t type, int size, bool readonly)
{
    // Constness is dropped from the pointer and carried by PF_READONLY instead, which the public
    // setters check before writing. The name and a read-only bit set earlier survive a new
    // binding.
    data_ = const_cast<void*>(data);
    type_ = type;
    size_ = size;
    classid_ = 0;
    // A binding describes one element; a count left from before would make
    // the OR of the count bits meaningless, so it starts again at 1.
    flags_ = (flags_ & ~(PF_COUNT_MASK | PF_ARRAY)) | PF_FRESH;
    if (readonly)
        flags_ |= PF_READONLY;
    return this;
}

void DProperty::SetCount(int n)
{
    // The count has eight bits, so n must lie between 0 and 255. A count of 3 puts 0x03 in the top
    // byte and sets PF_ARRAY.
    flags_ = (flags_ & ~PF_COUNT_MASK) | (static_cast<uint32_t>(n) << 24);
    SetFlag(PF_ARRAY, n > 1);
}

// --- names ---

void DProperty::SetName(const char* name)
{
    // On a custom record this replaces the value as well, since both live in the one text.
    StoreName(name);
    if (type_ == PT_CUSTOM)
        PointCustomData();
}

String DProperty::GetName() const
{
    if (!name_)
        return String();
    // Only the part before the first '=' is the name: "size=12" gives "size".
    if (type_ == PT_CUSTOM) {
        const char* eq = std::strchr(name_, '=');
        if (eq)
            return String(std::string(name_, static_cast<size_t>(eq - name_)).c_str());
    }
    return String(name_);
}

DynString DProperty::GetNameValue() const
{
    // The stored text already has the name=value form.
    if (type_ == PT_CUSTOM)
        return DynString(name_);
    return DynString::NameValue(name_, ToString().c_str());
}

void DProperty::SetSimple(const char* name, const char* value)
{
    std::string text = TrimText(name);
    // An empty value adds no '=', and the trim covers the joined text only: name "a" with value "
    // 5 " becomes "a= 5".
    if (value && *value) {
        text += '=';
        text += value;
        text = TrimText(text.c_str());
    }
    // Freed only after the new text is complete, because name or value may point into the old one.
    std::free(name_);
    name_ = CopyText(text.c_str());
    type_ = PT_CUSTOM;
    size_ = 0;
    PointCustomData();
}

void DProperty::Invalidate()
{
    // Changed and dirty are separate bits because SetChanged and SetDirty clear them
    // independently.
    flags_ |= PF_CHANGED;
    if (flags_ & PF_PERSISTENT)
        flags_ |= PF_DIRTY;
}

// --- text of one element ---

DynString DProperty::_ToString(const void* element) const
{
    // Reads the element it is given, not data_; custom records are the exception and use name_. A
    // type without a case gives empty text.
    std::string out;
    switch (type_) {
    case PT_NULL:
        return DynString("[Null property]");
    case PT_BYTE:
        if (element)
            out = DecimalText(Load<uint8_t>(element));
        break;
    case PT_WORD:
        if (element)
            out = DecimalText(Load<uint16_t>(element));
        break;
    // DWord is shown signed as well: 0xFFFFFFFF gives "-1".
    case PT_DWORD:
    case PT_INTEGER:
        if (element)
            out = DecimalText(Load<int32_t>(element));
        break;
    case PT_POINTER:
        if (!element) {
            out = "NULL";
        } else {
            // The whole address, so that the text gives it back.
            char buf[32];
            // The element is the pointer variable, so this prints the address it holds, padded to
            // at least eight digits: 0x1F gives "0x0000001F".
            std::snprintf(buf, sizeof buf, "0x%08" PRIXPTR, Load<uintptr_t>(element));
            out = buf;
        }
        break;
    case PT_BOOLEAN:
        if (element)
            out = Load<uint8_t>(element) ? "True" : "False";
        break;
    case PT_FLOAT:
        if (element)
            out = zeph::FormatFloatText(Load<float>(element));
        break;
    // The value passes through float, so digits beyond float precision do not reach the text.
    case PT_DOUBLE:
        if (element)
            out = zeph::FormatFloatText(NarrowToFloat(Load<double>(element)));
        break;
    case PT_STRING:
        if (element)
            out = static_cast<const String*>(element)->c_str();
        break;
    case PT_DYNSTRING:
        if (element)
            out = static_cast<const DynString*>(element)->c_str();
        break;
    case PT_UNKNOWN:
        if (size_ < 1 || !element) {
            out = "NULL";
        } else {
            static const char hex[] = "0123456789ABCDEF";
            const auto* bytes = static_cast<const uint8_t*>(element);
            const int n = size_ < kMaxHexBytes ? size_ : kMaxHexBytes;
            // High digit first, one blank between bytes: 0x3A and 0x05 give "3A 05".
            for (int i = 0; i < n; ++i) {
                if (i)
                    out += ' ';
                out += hex[bytes[i] >> 4];
                out += hex[bytes[i] & 15];
            }
            if (size_ > kMaxHexBytes)
                out += "...";
        }
        break;
    case PT_ASCIIZ:
        // The length is bounded by size_, so a buffer filled to its end without a terminator is
        // read no further.
        if (!element)
            out = "NULL";
        else if (size_ > 0)
            out.assign(static_cast<const char*>(element), strnlen(static_cast<const char*>(element), size_));
        break;
    case PT_OBJECT:
        out = "...";
        break;
    case PT_OBJECTPTR:
    case PT_OBJECTREF:
        // The text tells only whether the pointer held in the element is set.
        out = (element && Load<void*>(element)) ? "..." : "NULL";
        break;
    case PT_CUSTOM:
        if (name_) {
            // Splitting at the first '=' lets the value contain more of them: "a=b=c" gives "b=c".
            const char* eq = std::strchr(name_, '=');
            if (eq)
                out = eq + 1;
        }
        break;
    }
    return DynString(out.c_str());
}

DynString DProperty::ToString() const
{
    const int count = GetCount();
    // Null data goes to the worker too, which picks "NULL" or empty text according to the type.
    if (count <= 1 || !data_)
        return _ToString(data_);
    std::string out;
    // Elements lie size_ bytes apart; three Integers 1, 2 and 3 give "1 2 3", the form FromString
    // splits again.
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ' ';
        out += _ToString(static_cast<const char*>(data_) + static_cast<std::ptrdiff_t>(i) * size_).c_str();
    }
    return DynString(out.c_str());
}

// --- setting values ---

template <class T>
void DProperty::Store(void* element, T value)
{
    // Comparing first keeps the changed and dirty bits untouched when the same value is set again.
    const T current = Load<T>(element);
    if (current == value) // a NaN never compares equal, so it is stored
        return;
    std::memcpy(element, &value, sizeof value);
    Invalidate();
}

// Narrow types keep the low bits only: 300 stored in a Byte becomes 44.
void DProperty::StoreElementInt(void* element, uint32_t value)
{
    switch (type_) {
    case PT_BYTE: Store<uint8_t>(element, static_cast<uint8_t>(value)); break;
    case PT_WORD: Store<uint16_t>(element, static_cast<uint16_t>(value)); break;
    case PT_DWORD:
    case PT_INTEGER: Store<uint32_t>(element, value); break;
    default: break;
    }
}

// Only a Float is narrowed; a Double keeps its full precision.
void DProperty::StoreElementFloat(void* element, double value)
{
    if (type_ == PT_FLOAT)
        Store<float>(element, NarrowToFloat(value));
    else if (type_ == PT_DOUBLE)
        Store<double>(element, value);
}

// Does not test the read-only flag; that is up to the caller, as FromString and FromInt do.
void DProperty::_FromString(void* element, const char* text)
{
    if (!text)
        text = "";
    // Comes before the null test because the value is not in element. SetSimple rebuilds the whole
    // text from the old name and the new value, and the record counts as changed even if the value
    // is the same.
    if (type_ == PT_CUSTOM) {
        SetSimple(GetName().c_str(), text);
        Invalidate();
        return;
    }
    if (!element)
        return;
    switch (type_) {
    case PT_BYTE:
    case PT_WORD:
    case PT_DWORD:
    case PT_INTEGER:
        StoreElementInt(element, zeph::ParseIntegerText(text));
        break;
    case PT_BOOLEAN: {
        // "true", "T" and "1" switch on; "False" and "0" switch off.
        const bool on = text[0] == 'T' || text[0] == 't' || zeph::ParseIntegerText(text) != 0;
        Store<uint8_t>(element, on ? 1 : 0);
        break;
    }
    case PT_FLOAT:
    case PT_DOUBLE:
        StoreElementFloat(element, zeph::ParseFloatText(text));
        break;
    case PT_STRING: {
        auto* s = static_cast<String*>(element);
        // Converted first so that the comparison is with the text as a String holds it.
        const String cut(text);
        if (std::strcmp(s->c_str(), cut.c_str()) != 0) {
            *s = cut;
            Invalidate();
        }
        break;
    }
    case PT_DYNSTRING: {
        auto* d = static_cast<DynString*>(element);
        if (std::strcmp(d->c_str(), text) != 0) {
            *d = text;
            Invalidate();
        }
        break;
    }
    case PT_ASCIIZ: {
        if (size_ < 1)
            break;
        // Compare with what would be stored: a text longer than the buffer
        // is cut, and setting the same text again is no change.
        char* buf = static_cast<char*>(element);
        // One byte is reserved for the terminator: with size_ 4, "abcdef" is stored as "abc". So
        // buf[n] is always inside the buffer.
        const size_t n = strnlen(text, static_cast<size_t>(size_) - 1);
        if (std::strncmp(buf, text, n) == 0 && buf[n] == 0)
            break;
        std::memcpy(buf, text, n);
        // Clearing the whole rest terminates the text and leaves nothing of a longer earlier one.
        std::memset(buf + n, 0, static_cast<size_t>(size_) - n);
        Invalidate();
        break;
    }
    default:
        break;
    }
}

void DProperty::FromString(const char* text)
{
    if (IsReadOnly())
        return;
    if (!text)
        text = "";
    const int count = GetCount();
    // A single element gets the whole text, blanks included; only arrays are split into numbers.
    if (count <= 1) {
        _FromString(data_, text);
        return;
    }
    if (!data_)
        return;
    const String cut(text);
    const char* p = cut.c_str();
    for (int i = 0; i < count; ++i) {
        void* element = static_cast<char*>(data_) + static_cast<std::ptrdiff_t>(i) * size_;
        const char* end = p;
        switch (type_) {
        case PT_BYTE:
        case PT_WORD:
        case PT_DWORD:
        case PT_INTEGER:
            StoreElementInt(element, zeph::ParseIntegerText(p, &end));
            break;
        case PT_FLOAT:
        case PT_DOUBLE:
            StoreElementFloat(element, zeph::ParseFloatText(p, &end));
            break;
        // Arrays of the remaining types cannot be set from text; the first element already ends
        // the loop with nothing stored.
        default:
            return;
        }
        // If the parser did not advance, p stays and the next element is parsed from the same
        // place. Only blanks, the separator ToString writes, are skipped.
        if (end != p) {
            p = end;
            while (*p == ' ')
                ++p;
        }
    }
}

void DProperty::FromInt(int32_t value)
{
    if (IsReadOnly() || (!data_ && type_ != PT_CUSTOM))
        return;
    const std::string text = DecimalText(value);
    switch (type_) {
    case PT_BYTE:
    case PT_WORD:
    case PT_DWORD:
    case PT_INTEGER:
        // Numbers are stored without a detour through text, and only in the first element of an
        // array.
        StoreElementInt(data_, static_cast<uint32_t>(value));
        break;
    case PT_BOOLEAN:
        Store<uint8_t>(data_, value != 0 ? 1 : 0);
        break;
    case PT_FLOAT:
    case PT_DOUBLE:
        StoreElementFloat(data_, value);
        break;
    // Goes straight to the worker, which sets the first element whatever the count. The types
    // below use FromString, which stores nothing for them when the count is above 1.
    case PT_STRING:
        _FromString(data_, text.c_str());
        break;
    case PT_DYNSTRING:
    case PT_ASCIIZ:
    case PT_CUSTOM:
        FromString(text.c_str());
        break;
    default:
        break;
    }
}

void DProperty::FromProperty(const DProperty& other)
{
    if (IsReadOnly() || type_ == PT_NULL || other.type_ == PT_NULL)
        return;
    // Raw blocks are copied as bytes, since their text may be shortened. The smaller size counts:
    // 16 bytes into 8 copies 8, and a larger target keeps its tail.
    if (type_ == PT_UNKNOWN && other.type_ == PT_UNKNOWN) {
        const int n = size_ < other.size_ ? size_ : other.size_;
        if (n > 0 && data_ && other.data_ && data_ != other.data_)
            std::memmove(data_, other.data_, static_cast<size_t>(n));
        Invalidate();
        return;
    }
    // Other pairs meet in the text form, so a Double copied to a Double keeps only float
    // precision.
    const DynString text = other.ToString();
    FromString(text.c_str());
}

// --- numbers ---

int32_t DProperty::ToInt() const
{
    // A custom record is let through because its value is read from the name text. Numeric arrays
    // give their first element.
    if (!data_ && type_ != PT_CUSTOM)
        return 0;
    switch (type_) {
    case PT_NULL:
    case PT_POINTER:
    case PT_UNKNOWN:
    case PT_OBJECT:
    case PT_OBJECTREF:
        return 0;
    case PT_BYTE:
    case PT_BOOLEAN:
        return Load<uint8_t>(data_);
    case PT_WORD:
        return Load<uint16_t>(data_);
    case PT_DWORD:
    case PT_INTEGER:
        return Load<int32_t>(data_);
    case PT_FLOAT:
        return TruncateToInt(Load<float>(data_));
    case PT_DOUBLE:
        return TruncateToInt(Load<double>(data_));
    case PT_STRING:
        return static_cast<int32_t>(zeph::ParseIntegerText(static_cast<const String*>(data_)->c_str()));
    case PT_ASCIIZ: {
        // The buffer may lack a terminator, so the scan is bounded by its size and by
        // String::kMax; the std::string then supplies the terminator for the parser.
        const size_t limit = size_ < 1 ? 0 : (size_ < String::kMax ? size_ : String::kMax);
        const std::string text(static_cast<const char*>(data_), strnlen(static_cast<const char*>(data_), limit));
        return static_cast<int32_t>(zeph::ParseIntegerText(text.c_str()));
    }
    // DynString and Custom are parsed from their text form.
    default:
        return static_cast<int32_t>(zeph::ParseIntegerText(ToString().c_str()));
    }
}

double DProperty::ToFloat() const
{
    // Integer types take the signed route of ToInt, so a DWord of 0xFFFFFFFF gives -1.0.
    switch (type_) {
    case PT_BYTE:
    case PT_WORD:
    case PT_DWORD:
    case PT_INTEGER:
    case PT_BOOLEAN:
        return ToInt();
    case PT_FLOAT:
        return data_ ? Load<float>(data_) : 0.0;
    case PT_DOUBLE:
        return data_ ? Load<double>(data_) : 0.0;
    // No null test is needed, as ToString copes with null data.
    case PT_STRING:
    case PT_DYNSTRING:
    case PT_ASCIIZ:
    case PT_CUSTOM:
        return zeph::ParseFloatText(ToString().c_str());
    default:
        return 0.0;
    }
}

String DProperty::GetTypeString() const
{
    String s(TypeName(type_));
    // Read-only hides the change mark: "Integer RO" or "Integer *", not both.
    if (IsReadOnly())
        s += " RO";
    else if (HasChanged())
        s += " *";
    return s;
}
