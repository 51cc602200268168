// Reading the text commands of the plug-in's handlers: keywords compared
// without regard to case, and numbers taken one after the other from the
// front of a command's rest. 3D thread only.
#pragma once

#include <string>
#include <string_view>

#include "plugins/features/HxFeatures.h"

namespace hxfeatures {

// The longest command text a handler reads; longer texts are cut.
inline constexpr size_t kMaxCommandText = 255;

// Whether the text begins with the prefix, compared without regard to case.
HXFEATURES_EXPORT bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// A decimal number from the front of the text (strtod): the number and the
// blanks after it leave the text. When none can be read, or it is not
// finite (a position or size that is not a number would lose the view for
// good), the text stays as it is and the default comes back.
HXFEATURES_EXPORT float ParseNumber(std::string& text, float fallback);

// The application variable, or null without a running application or such
// a variable (no application is made for the question).
HXFEATURES_EXPORT const char* AppVariable(const char* name);

} // namespace hxfeatures
