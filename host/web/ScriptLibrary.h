// The script library the pages load from "res://<program path>/186":
// small DOM helpers of the sample pages.
#pragma once

#include <string>

namespace waymark {

inline constexpr int kScriptLibraryId = 186;

const std::string& ScriptLibrary();

} // namespace waymark
