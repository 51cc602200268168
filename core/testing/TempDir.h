// Temporary folders for tests, shared by every test program (header only: no
// library to link, so the platform's, the support library's and the host's
// tests use it too): a fresh private folder removed with what it holds, and
// the temporary folder (TMPDIR) pointed at another one for a while.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace zeph::testing {

// A fresh folder under the temporary folder ($TMPDIR, else /tmp), private to
// the user, removed with its files when the object goes. Its path is empty
// when it could not be made.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "zeph-test")
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A path inside the folder.
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    std::string operator/(const std::string& name) const { return File(name); }

private:
    std::filesystem::path path_;
};

// Points the temporary folder (TMPDIR) at `folder` for the object's life,
// then back to what it was (or unset).
class TempFolder {
public:
    explicit TempFolder(const std::string& folder)
    {
        if (const char* before = std::getenv("TMPDIR")) {
            before_ = before;
            had_ = true;
        }
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TempFolder()
    {
        if (had_)
            ::setenv("TMPDIR", before_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

private:
    std::string before_;
    bool had_ = false;
};

} // namespace zeph::testing
