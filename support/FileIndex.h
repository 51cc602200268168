// The model-file index: the model files along a search path, found by their
// base names. Scene files name their models without folder (and often with
// an extension that is not the one on disk); the scene importers and the
// scene converter look such a name up here and load the file it maps to.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zephTypes {

class FileIndex {
public:
    // The full path of the file entered under the base name (compared without
    // regard to case, cut at 255 characters), or null.
    const char* Find(std::string_view base_name) const;
    size_t Count() const { return entries_.size(); }
    void Clear() { entries_.clear(); }

private:
    friend void BuildFileIndex(FileIndex& index, const char* search_path, const char* extensions);
    std::unordered_map<std::string, std::string> entries_;
};

// Empties the index and fills it. For each extension of the blank-separated
// list in order, and within it for each folder of the search path in order
// (separated by ";" or ","), every file whose name ends in the extension is
// entered under its name without folder and without the extension, in lower
// case; the first file entered under a name keeps it. Folders and empty files
// are left out.
void BuildFileIndex(FileIndex& index, const char* search_path, const char* extensions);

// The name a model file is looked up under: the part after the last "/" or
// "\", without a final ".tre" or ".xml" (any case) unless nothing would be
// left.
std::string ModelBaseName(std::string_view file);

} // namespace zephTypes
