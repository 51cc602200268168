/*
 * Records what reaches a handler, and writes, lists and identifies files for the command tests. A
 * Witness turns each text or mapped action into one transcript line and lets the event go on, so
 * its presence does not change the dispatch under test. Listing a missing folder gives an empty
 * result instead of an error.
 */
#include "CommandTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "Probes.h"
#include "core/kernel/ZephClasses.h"
#include "framework/HxMessages.h"
#include "framework/user/HxUser.h"

namespace commands_test {

ZEPH_IMPLEMENT_CLASS(Witness, HxUserInputHandler, "Witness", "HxCore Test")
ZEPH_IMPLEMENT_CLASS(Bystander, HxUserInputHandler, "Bystander", "HxCore Test")
ZEPH_IMPLEMENT_CLASS(NotAHandler, XoReferenced, "Not a handler", "HxCore Test")

bool Witness::OnInput(int32_t id, const void* data)
{
    HxUser* user = GetUser();
    if (!user || (id != HXMSG_TEXT && id != HXMSG_MAPPEDKEY))
        return false;
    // A std::string must not be built from a null pointer, so a null payload is written as the
    // word null.
    const std::string what = data ? static_cast<const char*>(data) : "null";
    const std::string origin = std::string(" (") + HxOriginName(user->GetOrigin()) + ")";
    probes::Write(id == HXMSG_TEXT ? "W: " + what + origin : "W: mapped " + what + origin);
    return false;
}

void RegisterClasses()
{
    zeph_RegisterClass(&Witness::_CD);
    zeph_RegisterClass(&Bystander::_CD);
    zeph_RegisterClass(&NotAHandler::_CD);
}

std::string TempFolder::Write(const std::string& name, const std::string& bytes) const
{
    const std::filesystem::path file = path() / name;
    std::filesystem::create_directories(file.parent_path());
    // The unnamed stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
}

std::vector<std::string> FilesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code passed, a folder that cannot be opened yields no entries instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order; sorting keeps comparisons stable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string Identify(const std::string& file)
{
    // The quotes of the shell: the name in single quotes, its own single
    // quotes closed and escaped.
    std::string quoted = "'";
    // For example, it's becomes 'it'\''s'.
    for (char c : file)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    FILE* pipe = popen(("/usr/bin/identify -format '%m %wx%h' " + quoted + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return {};
    std::string out;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

} // namespace commands_test
