// Python's configparser as an outside reader of settings files, shared by
// the INI file tests and the settings accessor tests.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace zeph::testing {

// The string quoted for the shell.
inline std::string ShellQuote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The value that Python's configparser reads for the key, or "<exit N>"
// (3: no such section or key, 2: configparser cannot read the file).
inline std::string ConfigParserValue(const std::string& file, const char* section, const char* key)
{
    // The script lies beside this header, whichever test program includes it.
    const std::string script = (std::filesystem::path(__FILE__).parent_path() / "data" / "ini_value.py").string();
    const std::string cmd = "python3 " + ShellQuote(script) + " " + ShellQuote(file) + " " + ShellQuote(section) +
                            " " + ShellQuote(key);
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return "<popen failed>";
    std::string out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ">";
    return out;
}

} // namespace zeph::testing
