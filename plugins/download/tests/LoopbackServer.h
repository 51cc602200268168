// Test support for HTTP code: loopback_server.py (Python's http.server) run
// as a child process on 127.0.0.1, and what it recorded of each request.
// The test program defines ZEPH_PYTHON and ZEPH_LOOPBACK_SERVER.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/testing/TempDir.h"

namespace loopback {

struct Received {
    std::string method;
    // The request target: path and query.
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the first header of that name (any case); empty when none.
    std::string Header(const std::string& name) const
    {
        // Sizes are compared first because this form of std::equal takes no end for the second
        // range and would read past a shorter name.
        for (const auto& [key, value] : headers)
            if (key.size() == name.size() &&
                std::equal(key.begin(), key.end(), name.begin(),
                           [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                return value;
        return {};
    }
    // Tells a missing header from one sent with an empty value; Header() returns an empty string
    // for both.
    bool HasHeader(const std::string& name) const
    {
        return std::any_of(headers.begin(), headers.end(), [&](const auto& h) {
            return h.first.size() == name.size() &&
                   std::equal(h.first.begin(), h.first.end(), name.begin(),
                              [](char a, char b) { return std::tolower(a) == std::tolower(b); });
        });
    }
};

// Owns one child process and the folder it records into, so it can't be copied. The constructor
// doesn't report failure: port_ stays 0 and Started() returns false, so check that before using
// Url().
class Server {
public:
    struct Options {
        // Served under /files/.
        std::string files;
        // HTTPS with this certificate and key.
        std::string cert;
        std::string key;
    };

    explicit Server(const Options& options = {})
    {
        // The tests talk to 127.0.0.1 directly, never through a proxy.
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(name);
        if (record_.empty())
            return;
        std::vector<std::string> args = {ZEPH_PYTHON, ZEPH_LOOPBACK_SERVER, "--record", record_};
        if (!options.files.empty())
            args.insert(args.end(), {"--files", options.files});
        if (!options.cert.empty())
            args.insert(args.end(), {"--tls", options.cert, options.key});
        int out[2];
        // With O_CLOEXEC the executed server keeps only the copy that dup2 puts on its standard
        // output. When the server exits, that write end closes and the reading loop below ends
        // instead of waiting.
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            // The pointers refer to the strings in args, which stay in place until execv replaces
            // the process image. execv needs the closing null.
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // "PORT <n>" once it listens.
        std::string line;
        char c;
        pollfd p{out[0], POLLIN, 0};
        // Reads single bytes up to the first newline. A failed fork, end of file, an error or ten
        // seconds without output also end the loop, and the line is then incomplete or empty.
        while (pid_ > 0 && line.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0 &&
               ::read(out[0], &c, 1) == 1)
            line += c;
        ::close(out[0]);
        // rfind with position 0 matches only at the start of the line. "PORT 40123" gives 40123,
        // as atoi starts after the five characters of the prefix and stops at the newline.
        if (line.rfind("PORT ", 0) == 0)
            port_ = std::atoi(line.c_str() + 5);
    }
    ~Server()
    {
        // The child is killed and reaped here, before the members are destroyed, so it has stopped
        // writing by the time folder_ goes.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool Started() const { return port_ > 0; }
    int Port() const { return port_; }
    // "127.0.0.1:<port>", the host text of a connection.
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string Url(const std::string& path, const char* scheme = "http") const
    {
        return std::string(scheme) + "://" + Host() + path;
    }

    // Every request recorded so far, oldest first.
    std::vector<Received> Requests() const
    {
        std::vector<std::string> heads;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(record_, ec))
            if (entry.path().extension() == ".head")
                heads.push_back(entry.path().string());
        // Directory iteration has no set order, so the order of requests rests on the file names
        // sorting as text.
        std::sort(heads.begin(), heads.end());
        std::vector<Received> out;
        for (const std::string& head : heads) {
            Received r;
            std::ifstream in(head, std::ios::binary);
            std::string line;
            std::getline(in, line);
            // "GET /a?b=1" splits into "GET" and "/a?b=1". Without a blank the whole line becomes
            // the method and the target is empty.
            const size_t blank = line.find(' ');
            r.method = line.substr(0, blank);
            r.target = blank == std::string::npos ? "" : line.substr(blank + 1);
            while (std::getline(in, line)) {
                const size_t colon = line.find(": ");
                if (colon != std::string::npos)
                    r.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
            }
            // Drops the five characters of ".head" to find the matching body file. If that can't
            // be opened, the body is empty.
            std::ifstream body(head.substr(0, head.size() - 5) + ".body", std::ios::binary);
            r.body.assign(std::istreambuf_iterator<char>(body), std::istreambuf_iterator<char>());
            out.push_back(std::move(r));
        }
        return out;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    // Where the server records the requests.
    zeph::testing::TempDir folder_{"zeph-loopback"};
    // Must stay declared after folder_, since members are initialised in declaration order and
    // this reads its path.
    std::string record_ = folder_.path().string();
};

// A port on 127.0.0.1 where nothing listens: taken and given back at once.
inline int ClosedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    // The port in address is still 0, so bind lets the system pick a free one and getsockname
    // writes it back. The socket never listens. If either call fails, the result is 0.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

} // namespace loopback
