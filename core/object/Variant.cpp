/*
 * Holds tagged values and a table of named ones. In a variant_t the type alone says which member
 * is current: assigning a number leaves an earlier text or object in place, so the type must be
 * tested before a member is read. The table owns its heap entries, keyed by name hash, and hands
 * out copies of values or pointers into an entry.
 */
#include "core/object/Variant.h"

#include <cstdlib>
#include <cstring>

#include "core/types/Crc32.h"

namespace {

char* CopyText(const char* text)
{
    return (text && *text) ? strdup(text) : nullptr;
}

} // namespace

variant_t::variant_t(const variant_t& other) { *this = other; }

variant_t::~variant_t() { std::free(text); }

variant_t& variant_t::operator=(bool v)
{
    // Clears the whole union first, so that nothing of an earlier, wider value stays behind the
    // narrower one.
    value.p = nullptr;
    value.b = v;
    type = VT_BOOL;
    return *this;
}

variant_t& variant_t::operator=(int32_t v)
{
    value.p = nullptr;
    value.i = v;
    type = VT_INT;
    return *this;
}

variant_t& variant_t::operator=(float v)
{
    value.p = nullptr;
    value.f = v;
    type = VT_FLOAT;
    return *this;
}

variant_t& variant_t::operator=(const char* v)
{
    // Copied before the old text is freed, because v may point into it.
    char* copy = CopyText(v);
    std::free(text);
    text = copy;
    type = VT_STRING;
    return *this;
}

variant_t& variant_t::operator=(XoAggregated* v)
{
    object = v;
    type = VT_OBJECT;
    return *this;
}

variant_t& variant_t::operator=(void* v)
{
    value.p = v;
    type = VT_POINTER;
    return *this;
}

variant_t& variant_t::operator=(const variant_t& other)
{
    if (this == &other)
        return *this;
    type = other.type;
    value = other.value;
    object = other.object.get();
    list = other.list;
    char* copy = CopyText(other.text);
    std::free(text);
    text = copy;
    return *this;
}

// Equal types match, and 0 or 8 on either side matches everything. Otherwise both must agree on
// the bit of value 8, and one must be 1 apart from it: 3 with 1 and 11 with 9 pass, 3 with 4 and
// 11 with 1 fail.
bool variant_t::IsCompatible(int32_t a, int32_t b)
{
    if (a == b || a == 0 || b == 0 || a == 8 || b == 8)
        return true;
    if (((a & 8) != 0) != ((b & 8) != 0))
        return false;
    return (a & ~8) == 1 || (b & ~8) == 1;
}

// Names are compared through their hash only. Upper-casing is ASCII; other
// bytes (UTF-8 sequences) hash as they are.
uint32_t DVariantList::_GetHash(const char* name)
{
    if (!name)
        name = "";
    char upper[256];
    size_t n = strnlen(name, 255);
    for (size_t i = 0; i < n; ++i) {
        char c = name[i];
        upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    upper[n] = 0;
    return zephTypes::Crc32(upper, n + 1);
}

void DVariantList::SetVariable(const char* name, const variant_t& value)
{
    const uint32_t hash = _GetHash(name);
    // Only the value changes: after "Width", setting "WIDTH" finds the same entry, and the listed
    // name stays "Width".
    if (Entry* e = map_.Find(hash)) {
        e->value = value;
        return;
    }
    auto* e = new Entry{};
    const char* src = name ? name : "";
    size_t n = strnlen(src, 255);
    std::memcpy(e->name, src, n);
    e->name[n] = 0;
    e->value = value;
    map_.Insert(hash, e);
}

bool DVariantList::GetVariable(const char* name, variant_t& out) const
{
    const Entry* e = map_.Find(_GetHash(name));
    // The type already in out is a filter: VT_EMPTY takes anything, but an out still holding
    // VT_INT from an earlier lookup refuses a VT_STRING variable and stays unchanged.
    if (!e || !variant_t::IsCompatible(e->value.type, out.type))
        return false;
    out = e->value;
    return true;
}

const char* DVariantList::GetVariable(const char* name) const
{
    const Entry* e = map_.Find(_GetHash(name));
    // The pointer belongs to the entry and is no longer valid once the variable is set again or
    // removed.
    return (e && e->value.type == VT_STRING) ? e->value.text : nullptr;
}

bool DVariantList::HasVariable(const char* name) const { return map_.Find(_GetHash(name)) != nullptr; }

void DVariantList::RemoveVariable(const char* name) { delete map_.Remove(_GetHash(name)); }

void DVariantList::RemoveAll()
{
    // The map holds bare pointers, so the entries must be deleted before it forgets them.
    for (int32_t i = 0; i < map_.Capacity(); ++i)
        delete map_.SlotValue(i);
    map_.RemoveAll();
}

DVariantList& DVariantList::operator=(const DVariantList& other)
{
    if (this == &other)
        return *this;
    for (int32_t i = 0; i < other.map_.Capacity(); ++i)
        if (const Entry* e = other.map_.SlotValue(i))
            SetVariable(e->name, e->value);
    return *this;
}

const char* DVariantList::GetVariableNameNo(int32_t slot) const
{
    const Entry* e = map_.SlotValue(slot);
    return e ? e->name : nullptr;
}

const char* DVariantList::GetVariableValueNo(int32_t slot) const
{
    const Entry* e = map_.SlotValue(slot);
    return (e && e->value.type == VT_STRING) ? e->value.text : nullptr;
}
