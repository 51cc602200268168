/*
 * Finds files with two nested searches. The inner one, DPathSearch, takes one folder at a time off
 * its remaining list and closes itself when the list runs out. The outer one, DFileSearch, reads
 * that closed state as the end of a phase and starts the inner search again with another pattern.
 * Start has to come before Next. A hit is copied into name, size and prefix, which keep their
 * values after Close.
 */
#include "core/stream/DFileSearch.h"

#include <cstring>

#include "core/stream/FilePath.h"

using zephTypes::String;

// ---- DPathSearch ---------------------------------------------------------------

bool DPathSearch::Start(const char* search, const char* list)
{
    Close();
    pattern = search ? search : "";
    folders = list ? list : "";
    open = true;
    // An absolute pattern is first tried as it stands, with prefix 0. When that finds nothing, or
    // runs dry later in Next, the folders are still searched, but for its file name alone.
    if (!zephTypes::IsRelativePath(pattern)) {
        state = 0;
        prefix = 0;
        path = pattern;
        if (find.FindFirst(path)) {
            state = 1;
            return true;
        }
    }
    state = 2;
    return NextFolder();
}

bool DPathSearch::NextFolder()
{
    while (open && !folders.empty()) {
        String entry;
        const char* rest = zephTypes::SplitFirstPathEntry(folders.c_str(), entry);
        folders = rest ? rest : "";
        // Trim blanks and control characters.
        const char* begin = entry.c_str();
        // The cast keeps bytes above 0x7F from turning negative where char is signed; they would
        // then count as blanks and be trimmed off.
        while (*begin && static_cast<unsigned char>(*begin) <= ' ')
            ++begin;
        std::string folder = begin;
        while (!folder.empty() && static_cast<unsigned char>(folder.back()) <= ' ')
            folder.pop_back();
        if (folder.empty())
            continue;
        path = zephTypes::NormalizeFolderPath(folder.c_str());
        // Taken before the file name is added, so prefix marks where the name starts in path. The
        // entry " tex " with pattern "wall.tga" gives folder "tex\", prefix 4 and path
        // "tex\wall.tga".
        prefix = path.Length();
        path += zephTypes::IsRelativePath(pattern) ? pattern.c_str() : zephTypes::GetFileNamePart(pattern);
        if (find.FindFirst(path)) {
            state = 3;
            return true;
        }
    }
    Close();
    return false;
}

bool DPathSearch::Next()
{
    if (!open)
        return false;
    if ((state == 1 || state == 3) && find.FindNext())
        return true;
    state = 2;
    return NextFolder();
}

void DPathSearch::Close()
{
    find.Close();
    open = false;
}

// ---- DFileSearch ---------------------------------------------------------------

struct DFileSearch::Frame {
    // Even states start a phase and odd ones continue it. For "wall.tga", 0 and 1 search
    // "wall.tga", 2 and 3 "wall.tga.*", 4 and 5 "wall.*"; 6 ends the search.
    int32_t state = 0;
    DPathSearch search;
    String file;
    std::string folders;
    String pattern;
    bool open = false;
    // Where the appended "*" stands in the file name of the pattern.
    int32_t star = -1;
};

// Constructor and destructor stand here because the unique_ptr needs the full Frame type to delete
// it, and the header only declares it.
DFileSearch::DFileSearch() = default;
DFileSearch::~DFileSearch() { Close(); }

bool DFileSearch::Start(const char* file, const char* folders)
{
    Close();
    if (!file || !*file)
        return false;
    frame_ = std::make_unique<Frame>();
    frame_->file = file;
    frame_->folders = folders ? folders : "";
    frame_->open = true;
    return Step();
}

bool DFileSearch::Next() { return frame_ && Step(); }

void DFileSearch::Close()
{
    if (frame_)
        frame_->search.Close();
    frame_.reset();
}

bool DFileSearch::Take()
{
    const DFindFile& found = frame_->search.find;
    if (frame_->star >= 0) {
        // "wall.*" takes wall.jpg but not wall.old.jpg.
        const char* found_name = zephTypes::GetFileNamePart(found.name);
        // For "wall.*" star is 5, so the dot is looked for from "jpg" or "old.jpg" on. The length
        // test keeps the offset inside a shorter name.
        if (static_cast<int32_t>(std::strlen(found_name)) > frame_->star &&
            std::strchr(found_name + frame_->star, '.'))
            return false;
    }
    name = found.name;
    size = found.size;
    prefix = frame_->search.prefix;
    return true;
}

bool DFileSearch::Step()
{
    Frame& f = *frame_;
    for (;;) {
        bool hit = false;
        switch (f.state) {
        case 0:
            f.star = -1;
            f.pattern = f.file;
            hit = f.search.Start(f.pattern, f.folders.c_str());
            f.state = 1;
            break;
        case 1:
        case 3:
        case 5:
            hit = f.search.Next();
            break;
        case 2:
        case 4: {
            const String previous = f.pattern;
            if (f.state == 2) {
                f.pattern = f.file;
            } else {
                // The name with its extension removed.
                int32_t name_at = 0, ext_at = 0;
                zephTypes::SplitPath(f.file, name_at, ext_at);
                f.pattern = f.file;
                if (ext_at > 0)
                    f.pattern.Cut(ext_at);
            }
            f.pattern += ".*";
            f.star = static_cast<int32_t>(std::strlen(zephTypes::GetFileNamePart(f.pattern))) - 1;
            const bool repeat = f.state == 4 && f.pattern == previous;
            ++f.state;
            // A name without extension gives the same pattern twice.
            hit = !repeat && f.search.Start(f.pattern, f.folders.c_str());
            break;
        }
        default:
            // This frees the frame that f refers to, so the function must return at once; Next
            // then gives false.
            Close();
            return false;
        }
        if (hit) {
            if (Take())
                return true;
            continue;
        }
        if (!f.search.open) {
            // This phase is exhausted: go on with the next one.
            if (f.state == 1 || f.state == 3 || f.state == 5)
                ++f.state;
        }
    }
}
