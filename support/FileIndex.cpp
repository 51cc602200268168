/*
 * Fills a map from lower-case base names to full paths by running one wildcard search per
 * extension and folder, and looks names up in it. Building and finding share the same lowering and
 * the same length limit, so a key and a query for the same name agree. Callers first reduce a
 * model file name with ModelBaseName, which keeps the case; Find lowers it.
 */
#include "support/FileIndex.h"

#include <algorithm>

#include "support/FileSearch.h"

namespace zephTypes {
namespace {

constexpr size_t kMaxName = 255;

std::string Lowered(std::string_view text)
{
    std::string s(text);
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return s;
}

std::string_view Trimmed(std::string_view text)
{
    // The cast to unsigned keeps bytes from 0x80 up, such as UTF-8 letters, from counting as blank
    // where char is signed.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool EndsWithNoCase(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && Lowered(text.substr(text.size() - end.size())) == Lowered(end);
}

std::string_view FileNamePart(std::string_view path)
{
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

} // namespace

const char* FileIndex::Find(std::string_view base_name) const
{
    const auto it = entries_.find(Lowered(base_name.substr(0, kMaxName)));
    return it == entries_.end() ? nullptr : it->second.c_str();
}

void BuildFileIndex(FileIndex& index, const char* search_path, const char* extensions)
{
    index.entries_.clear();
    const std::string_view folders = search_path ? search_path : "";
    std::string_view list = extensions ? extensions : "";
    // Extensions form the outer loop, so a file with an earlier extension in a late folder wins
    // over one with a later extension in the first folder.
    while (!list.empty()) {
        const size_t start = list.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            break;
        list.remove_prefix(start);
        const std::string_view extension = list.substr(0, list.find_first_of(" \t"));
        list.remove_prefix(extension.size());

        size_t at = 0;
        // The bound includes the end so that an empty last piece is still visited and then
        // skipped; after the last piece, at is size + 1 and the loop stops.
        while (at <= folders.size()) {
            size_t end = folders.find_first_of(";,", at);
            if (end == std::string_view::npos)
                end = folders.size();
            std::string pattern(Trimmed(folders.substr(at, end - at)));
            at = end + 1;
            if (pattern.empty())
                continue;
            if (pattern.back() != '\\' && pattern.back() != '/')
                pattern += '\\';
            pattern += '*';
            pattern += extension;

            DFindRecord record;
            for (bool found = DFindFirst(pattern.c_str(), record); found; found = DFindNext(record)) {
                // A file named only by the extension has no base name.
                const std::string_view name = FileNamePart(record.path);
                if (record.size <= 0 || name.size() <= extension.size())
                    continue;
                // With the extension ".tre", "Chair.TRE" is entered as "chair".
                std::string key = Lowered(name.substr(0, std::min(name.size() - extension.size(), kMaxName)));
                index.entries_.try_emplace(std::move(key), record.path);
            }
            DFindClose(record);
        }
    }
}

std::string ModelBaseName(std::string_view file)
{
    std::string_view name = FileNamePart(file);
    // Both endings are four characters long. At most one is removed: "a.tre.xml" becomes "a.tre",
    // and a bare ".tre" stays as it is.
    if (name.size() > 4 && (EndsWithNoCase(name, ".tre") || EndsWithNoCase(name, ".xml")))
        name.remove_suffix(4);
    return std::string(name);
}

} // namespace zephTypes
