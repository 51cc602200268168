/*
 * Builds each text result as a new block in a TextOwner, so callers release texts singly or by
 * closing the owner. The operations work on views or temporary strings and end in Store or
 * StoreWide, which size the block and copy the characters. Both go through ContextOf, so a missing
 * or closed owner yields null instead of a text. The process-wide owner sits in one slot guarded
 * by the text lock, and TextSplit and WideToAnsi need it to have been created first.
 */
#include "host/runtime/Text.h"

#include "support/Utf.h"

#include <cstring>
#include <mutex>
#include <string>

namespace waymark {
namespace {

// The text lock, taken by every text operation before the owner and pool locks.
std::recursive_mutex& TextLock()
{
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

TextOwner*& ProcessOwnerSlot()
{
    static TextOwner* owner = nullptr;
    return owner;
}

OwnerContext* ContextOf(TextOwner* owner)
{
    // A null context is passed on as it is: OwnerAlloc answers it with null and OwnerRelease with
    // false.
    return owner && owner->state == kStateOpen ? owner->inUse : nullptr;
}

char FoldAscii(char c)
{
    // Bytes outside A to Z stay unchanged, so the bytes of multi-byte UTF-8 characters must match
    // exactly.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Reads length bytes from both sides without looking for a terminator; the loop bound in Find
// guarantees that they exist.
bool MatchAt(const char* text, const char* pattern, size_t length, bool exact)
{
    if (exact)
        return std::memcmp(text, pattern, length) == 0;
    for (size_t i = 0; i < length; ++i) {
        if (FoldAscii(text[i]) != FoldAscii(pattern[i]))
            return false;
    }
    return true;
}

size_t Find(std::string_view text, std::string_view pattern, size_t from, bool exact)
{
    // An empty pattern counts as not found. If it matched, TextReplaceAll and TextRemoveAll would
    // find it at the same place for ever.
    if (pattern.empty() || pattern.size() > text.size())
        return std::string_view::npos;
    for (size_t i = from; i + pattern.size() <= text.size(); ++i) {
        if (MatchAt(text.data() + i, pattern.data(), pattern.size(), exact))
            return i;
    }
    return std::string_view::npos;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char* Store(TextOwner* owner, std::string_view text)
{
    OwnerContext* context = ContextOf(owner);
    // The size plus its terminator must fit in 32 bits; the largest accepted size, 0xFFFFFFFE,
    // asks for 0xFFFFFFFF bytes.
    if (!context || text.size() >= 0xFFFFFFFFu)
        return nullptr;
    // The extra byte is the terminator, already zero because owner blocks are zero-filled. It also
    // makes an empty text a one-byte block, where a request for 0 bytes would return null.
    auto* out = static_cast<char*>(OwnerAlloc(context, static_cast<uint32_t>(text.size() + 1)));
    if (out)
        std::memcpy(out, text.data(), text.size());
    return out;
}

char16_t* StoreWide(TextOwner* owner, const std::u16string& text)
{
    OwnerContext* context = ContextOf(owner);
    if (!context)
        return nullptr;
    // Counted in 64 bits so that the limit is tested before narrowing: two UTF-16 units need (2 +
    // 1) * 2 = 6 bytes.
    const uint64_t bytes = (uint64_t{text.size()} + 1) * sizeof(char16_t);
    if (bytes > 0xFFFFFFFFu)
        return nullptr;
    auto* out = static_cast<char16_t*>(OwnerAlloc(context, static_cast<uint32_t>(bytes)));
    if (out)
        std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
    return out;
}

} // namespace

void TextOwnerOpen(TextOwner* owner)
{
    if (!owner)
        return;
    std::lock_guard lock(TextLock());
    if (owner->state == kStateOpen)
        return;
    owner->context = {};
    OwnerOpen(&owner->context);
    // Points into the structure itself, so an open TextOwner must stay at its address.
    owner->inUse = &owner->context;
    owner->state = kStateOpen;
}

void TextOwnerClose(TextOwner* owner)
{
    if (!owner)
        return;
    std::lock_guard lock(TextLock());
    if (owner->state != kStateOpen)
        return;
    owner->state = kStateClosed;
    OwnerClose(&owner->context);
    owner->inUse = nullptr;
}

TextOwner* TextOwnerNew()
{
    auto* owner = new TextOwner;
    TextOwnerOpen(owner);
    return owner;
}

void TextOwnerDelete(TextOwner* owner)
{
    TextOwnerClose(owner);
    delete owner;
}

TextOwner* ProcessTextOwner()
{
    std::lock_guard lock(TextLock());
    return ProcessOwnerSlot();
}

TextOwner* ProcessTextOwnerCreate()
{
    std::lock_guard lock(TextLock());
    // The test and the assignment happen under one lock, so two threads cannot each create an
    // owner; later calls return the existing one.
    if (!ProcessOwnerSlot())
        ProcessOwnerSlot() = TextOwnerNew();
    return ProcessOwnerSlot();
}

void ProcessTextOwnerFree()
{
    std::lock_guard lock(TextLock());
    // Deleting an empty slot is harmless, as closing and delete both accept null. Clearing the
    // slot afterwards lets a later create start afresh.
    TextOwnerDelete(ProcessOwnerSlot());
    ProcessOwnerSlot() = nullptr;
}

bool TextRelease(TextOwner* owner, void* text)
{
    std::lock_guard lock(TextLock());
    return OwnerRelease(ContextOf(owner), text);
}

void* TextAlloc(TextOwner* owner, uint32_t n)
{
    std::lock_guard lock(TextLock());
    return OwnerAlloc(ContextOf(owner), n);
}

char* TextDup(TextOwner* owner, const char* text)
{
    if (!text)
        return nullptr;
    std::lock_guard lock(TextLock());
    return Store(owner, text);
}

char* TextDupN(TextOwner* owner, const char* text, uint32_t n)
{
    if (!text)
        return nullptr;
    std::lock_guard lock(TextLock());
    // strnlen stops at n, so the source needs no terminator within its first n bytes: "abc" with n
    // = 2 gives "ab".
    return Store(owner, std::string_view(text, strnlen(text, n)));
}

char* TextConcat(TextOwner* owner, const char* a, const char* b)
{
    if (!a || !b)
        return nullptr;
    std::lock_guard lock(TextLock());
    return Store(owner, std::string(a) + b);
}

char* TextReplaceAll(TextOwner* owner, const char* text, const char* pattern, const char* replacement, int exact)
{
    if (!text || !pattern || !replacement)
        return nullptr;
    std::lock_guard lock(TextLock());
    const std::string_view in(text);
    const std::string_view what(pattern);
    std::string out;
    size_t from = 0;
    // The search resumes behind each match in the input, so replacement text is never searched.
    // Replacing "aa" by "b" in "aaa" matches at 0, goes on at 2 and gives "ba".
    for (size_t at; (at = Find(in, what, from, exact == 1)) != std::string_view::npos; from = at + what.size()) {
        out.append(in.substr(from, at - from));
        out.append(replacement);
    }
    // Adds what follows the last match, or the entire text when nothing matched.
    out.append(in.substr(from));
    return Store(owner, out);
}

char* TextRemoveAll(TextOwner* owner, const char* text, const char* pattern, int exact)
{
    if (!text || !pattern)
        return nullptr;
    std::lock_guard lock(TextLock());
    std::string out(text);
    const std::string_view what(pattern);
    // The position stays where the removal was, so a match formed across the join but starting
    // earlier is kept: removing "ab" from "aabb" leaves "ab".
    for (size_t at = 0; (at = Find(out, what, at, exact == 1)) != std::string_view::npos;)
        out.erase(at, what.size());
    return Store(owner, out);
}

char* TextTrim(TextOwner* owner, const char* text)
{
    if (!text)
        return nullptr;
    std::lock_guard lock(TextLock());
    std::string_view t(text);
    while (!t.empty() && IsBlank(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && IsBlank(t.back()))
        t.remove_suffix(1);
    return Store(owner, t);
}

int32_t TextFindNoCase(const char* text, const char* pattern)
{
    if (!text || !pattern || !*text || !*pattern)
        return -1;
    const size_t at = Find(text, pattern, 0, false);
    return at == std::string_view::npos ? -1 : static_cast<int32_t>(at);
}

int32_t PathFolderLength(const char* path)
{
    if (!path || !*path)
        return -1;
    const char* last = std::strrchr(path, '\\');
    // For a\b.txt the backslash is at 1 and the result is 2, the length of the folder part with
    // its backslash.
    return last ? static_cast<int32_t>(last - path + 1) : -1;
}

bool TextSplit(const char* text, TextPiece** pieces, int32_t* count)
{
    if (!text || !pieces || !count)
        return false;
    std::lock_guard lock(TextLock());
    TextOwner* owner = ProcessOwnerSlot();
    if (!ContextOf(owner))
        return false;
    std::string_view rest(text);
    // Starts at 1 because a text without separators is one piece, even when empty. Only a
    // semicolon with something behind it adds another: "a;b;" gives 2, "a;;b" gives 3 with an
    // empty middle piece.
    int32_t n = 1;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == ';' && i + 1 < rest.size())
            ++n;
    }
    // The additional entry is never written; its zero fill is the null text that ends the array.
    auto* array = static_cast<TextPiece*>(TextAlloc(owner, static_cast<uint32_t>((n + 1) * sizeof(TextPiece))));
    if (!array)
        return false;
    int32_t made = 0;
    // Stopping at the counted number leaves out the empty rest after a final semicolon.
    while (made < n) {
        const size_t semicolon = rest.find(';');
        array[made++].text = Store(owner, rest.substr(0, semicolon));
        if (semicolon == std::string_view::npos)
            break;
        rest.remove_prefix(semicolon + 1);
    }
    *pieces = array;
    *count = made;
    return true;
}

char* BstrToAnsi(const char16_t* text, TextOwner* owner)
{
    if (!text || !*text)
        return nullptr;
    // Only the empty text differs from calling WideToUtf8 directly, which would return a new empty
    // text instead of null.
    return WideToUtf8(owner, text);
}

char16_t* OwnerUtf8ToWide(TextOwner* owner, const char* text)
{
    if (!text)
        return nullptr;
    std::lock_guard lock(TextLock());
    return StoreWide(owner, zephTypes::Utf8ToWide(text));
}

char16_t* AnsiToWide(TextOwner* owner, const char* text)
{
    return OwnerUtf8ToWide(owner, text);
}

char* WideToUtf8(TextOwner* owner, const char16_t* text)
{
    if (!text)
        return nullptr;
    std::lock_guard lock(TextLock());
    return Store(owner, zephTypes::WideToUtf8(text));
}

char* WideToAnsi(const char16_t* text)
{
    // Returns null while there is no process-wide owner.
    return WideToUtf8(ProcessTextOwner(), text);
}

char* Utf8ToAnsi(const char* text, TextOwner* owner)
{
    if (!text || !*text)
        return nullptr;
    // TextDup copies an empty text, so the check above is what turns it into null.
    return TextDup(owner, text);
}

char* AnsiToUtf8(const char* text, TextOwner* owner)
{
    return Utf8ToAnsi(text, owner);
}

} // namespace waymark
