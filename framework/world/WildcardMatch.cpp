/*
 * One pass with two indices decides the match; at a mismatch it returns to the latest star, never
 * to an earlier one, so no recursion is needed.
 */
#include "framework/world/WildcardMatch.h"

bool WildcardMatch(const char* text, const char* pattern)
{
    return WildcardMatch(std::string_view(text ? text : ""), std::string_view(pattern ? pattern : ""));
}

bool WildcardMatch(std::string_view text, std::string_view pattern)
{
    if (text == pattern)
        return true;
    // Greedy scan; on a mismatch the last "*" takes one more character.
    size_t t = 0;
    size_t p = 0;
    size_t star = std::string_view::npos;
    size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // "abcbc" against "a*bc": "bc" first fits at 1 but leaves text over, so the star grows
            // until "bc" fits at 3.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}
