// Texts of the host: every result is a new zero-terminated text in a
// TextOwner, freed with it. The host keeps one process-wide TextOwner,
// created by the start-up before the configuration is read and freed at
// exit; operations that take no owner use it.
//
// "ANSI" texts are UTF-8 here, so the conversions between ANSI and UTF-8
// are copies, and UTF-16 texts are char16_t.
#pragma once

#include "host/runtime/Owner.h"

#include <cstdint>

namespace waymark {

struct TextOwner {
    OwnerContext context;
    uint16_t state = 0;            // kStateOpen, kStateClosed
    OwnerContext* inUse = nullptr; // the embedded context while open
};

void TextOwnerOpen(TextOwner* owner);
// State closed, every text released, the context pointer cleared.
void TextOwnerClose(TextOwner* owner);
// Heap-allocated and opened / closed and freed.
TextOwner* TextOwnerNew();
void TextOwnerDelete(TextOwner* owner);

// The process-wide TextOwner: created and opened by ProcessTextOwnerCreate
// (the start-up), closed and freed by ProcessTextOwnerFree; null in between.
TextOwner* ProcessTextOwner();
TextOwner* ProcessTextOwnerCreate();
void ProcessTextOwnerFree();

// Gives one text (or other block) of the owner back.
bool TextRelease(TextOwner* owner, void* text);
// A zero-filled block of n bytes in the owner.
void* TextAlloc(TextOwner* owner, uint32_t n);

char* TextDup(TextOwner* owner, const char* text);
// At most n bytes of the text, zero-terminated.
char* TextDupN(TextOwner* owner, const char* text, uint32_t n);
char* TextConcat(TextOwner* owner, const char* a, const char* b);
// Every occurrence of the pattern, found left to right without overlap,
// replaced; exact 1 compares exactly, any other value compares ASCII
// letters without regard to case. A copy when the pattern is empty or
// longer than the text.
char* TextReplaceAll(TextOwner* owner, const char* text, const char* pattern, const char* replacement, int exact);
// Every occurrence removed; the search goes on at the point of each removal.
char* TextRemoveAll(TextOwner* owner, const char* text, const char* pattern, int exact);
// Without leading and trailing blank, tab, CR and LF.
char* TextTrim(TextOwner* owner, const char* text);
// Index of the first occurrence without regard to ASCII case; -1 when
// either is empty or missing or the pattern is longer.
int32_t TextFindNoCase(const char* text, const char* pattern);
// Index just past the last backslash; -1 when there is none or the path is empty.
int32_t PathFolderLength(const char* path);
// One entry of TextSplit's array (pool blocks are 4-byte aligned).
#pragma pack(push, 4)
struct TextPiece {
    char* text;
};
#pragma pack(pop)
// The pieces between ";" separators, each a text of the process-wide
// TextOwner, in an array of the same owner ended by an entry with a null
// text. A text ending in ";" gives no empty last piece.
bool TextSplit(const char* text, TextPiece** pieces, int32_t* count);

// Conversions. UTF-16 results are zero-terminated char16_t texts.
char* BstrToAnsi(const char16_t* text, TextOwner* owner); // null for an empty text
char16_t* OwnerUtf8ToWide(TextOwner* owner, const char* text);
char16_t* AnsiToWide(TextOwner* owner, const char* text);
char* WideToUtf8(TextOwner* owner, const char16_t* text);
char* WideToAnsi(const char16_t* text); // in the process-wide TextOwner
char* Utf8ToAnsi(const char* text, TextOwner* owner); // null for an empty result
char* AnsiToUtf8(const char* text, TextOwner* owner); // null for an empty result

} // namespace waymark
