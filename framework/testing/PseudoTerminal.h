// A test's child program on the slave side of a pseudo-terminal: the test
// types at it and reads what its terminal shows (link with util for
// forkpty).
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/testing/WaitUntil.h"

namespace hxtest {

class PseudoTerminal {
public:
    // Runs the program with these arguments on a terminal of 200 x 50.
    PseudoTerminal(const char* program, const std::vector<std::string>& arguments)
    {
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        struct winsize size {};
        size.ws_col = 200;
        size.ws_row = 50;
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            // Only the exec after the fork.
            execv(program, argv.data());
            _exit(127);
        }
    }
    ~PseudoTerminal()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            close(master_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool Started() const { return pid_ > 0 && master_ >= 0; }

    void Type(const std::string& keys)
    {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Waits until the screen's output since `from` holds the text; true when
    // it came within a minute. `from` moves past it.
    bool WaitFor(const std::string& text, size_t& from)
    {
        const auto end = Clock::now() + zeph::testing::kPatience;
        for (;;) {
            const size_t at = output_.find(text, from);
            if (at != std::string::npos) {
                from = at + text.size();
                return true;
            }
            if (Clock::now() > end || !Read(100))
                return false;
        }
    }
    // The child's exit code, waiting for it (-1 when it did not end by
    // itself within a minute or ended by a signal).
    int Exit()
    {
        const auto end = Clock::now() + zeph::testing::kPatience;
        while (Clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                while (Read(50)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            Read(50);
        }
        return -1;
    }
    const std::string& Output() const { return output_; }
    int Master() const { return master_; }

private:
    using Clock = std::chrono::steady_clock;

    // False once the terminal closed.
    bool Read(int wait_ms)
    {
        pollfd fd{master_, POLLIN, 0};
        if (poll(&fd, 1, wait_ms) < 0)
            return false;
        if (!(fd.revents & (POLLIN | POLLHUP)))
            return true;
        char buffer[4096];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        output_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    int master_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    std::string output_;
};

} // namespace hxtest
