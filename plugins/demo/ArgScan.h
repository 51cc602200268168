// Argument scanning of the demo camera's text commands: the argument is the
// text after the command's keyword, consumed from the front word by word and
// number by number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "plugins/demo/HxDemo.h"

namespace hxdemo {

// The first blank-separated word; the argument keeps the rest without its
// leading blanks.
HXDEMO_EXPORT std::string NextWord(std::string& argument);
// The longest decimal number at the front (leading blanks, a sign, digits
// with an optional point, an optional exponent), and the blanks after it;
// 0 and the argument unchanged when there is none.
HXDEMO_EXPORT float NextNumber(std::string& argument);
// An unsigned whole number at the front: "0x" hexadecimal, a leading 0
// octal, otherwise decimal; 0 and the argument unchanged when there is none.
HXDEMO_EXPORT uint32_t NextInteger(std::string& argument);

// Removes the word from the front when the text begins with it (case
// matters).
HXDEMO_EXPORT bool TakePrefix(std::string& text, std::string_view word);
// A flag argument: off when it begins with "0", on otherwise (also empty).
inline bool FlagOn(std::string_view argument) { return argument.empty() || argument.front() != '0'; }
// At most 255 characters, as the commands' text buffers hold.
HXDEMO_EXPORT std::string Cut255(std::string_view text);

} // namespace hxdemo
