// The wildcard rule of names in entity paths and of the patterns that
// privacy rights are given for: "*" matches any run of characters (also
// none), "?" any one character, every other character itself, byte for byte
// and with case.
#pragma once

#include <string_view>

#include "framework/HxCore.h"

// True when the text fits the pattern. A null text or pattern stands for the
// empty text; an empty pattern fits only the empty text.
HXCORE_EXPORT bool WildcardMatch(const char* text, const char* pattern);
HXCORE_EXPORT bool WildcardMatch(std::string_view text, std::string_view pattern);
