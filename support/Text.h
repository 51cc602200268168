// Small text helpers shared by the deliverables: the first word of a command
// line, and two helpers for the type library's texts.
#pragma once

#include "core/types/String.h"

#include <cstddef>

namespace zephTypes {

// Reads the first word of `line` (leading white space skipped, the word ends
// at white space) into `word` (cut to wordSize - 1 characters), then removes
// the consumed characters and the blanks after them from the front of
// `line`. Returns the number of characters consumed before those blanks, or
// 0 when the line holds no word.
int SplitFirstWord(char* line, char* word, size_t wordSize);
template <size_t N>
int SplitFirstWord(char* line, char (&word)[N])
{
    return SplitFirstWord(line, word, N);
}

// Removes the last character of the text (an empty text stays empty).
void DropLastChar(String& text);

// Writes a followed by b into out (room for outSize bytes, the result cut to
// fit); a null text counts as empty. Returns out.
char* JoinTexts(char* out, size_t outSize, const char* a, const char* b);

} // namespace zephTypes
