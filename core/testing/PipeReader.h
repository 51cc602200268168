// The bytes a reader takes from a named pipe, on a thread of its own, for
// tests of writers that must cope with a pipe: one that reads to the end,
// one that closes its end early. Header only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace zeph::testing {

// The read end is opened before the writer comes (so that the writer finds
// a reader); the reader stops at the end of the data or, when asked, after
// `stop_after` bytes, closing its end on the writer. It gives up after a
// minute without data.
class PipeReader {
public:
    explicit PipeReader(const std::string& path, size_t stop_after = SIZE_MAX) : stop_after_(stop_after)
    {
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0)
            thread_ = std::thread([this] { Run(); });
    }
    ~PipeReader() { Finish(); }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // Waits for the reader; the bytes it took.
    const std::vector<uint8_t>& Finish()
    {
        if (thread_.joinable())
            thread_.join();
        return bytes_;
    }
    bool TimedOut() const { return timed_out_; }

private:
    void Run()
    {
        uint8_t buffer[4096];
        while (bytes_.size() < stop_after_) {
            // No event until a writer came; the end once it went.
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, 60000);
            if (ready == 0) {
                timed_out_ = true;
                break;
            }
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            const size_t want = std::min(sizeof buffer, stop_after_ - bytes_.size());
            const ssize_t got = ::read(fd_, buffer, want);
            if (got > 0)
                bytes_.insert(bytes_.end(), buffer, buffer + got);
            else if (got == 0 || (errno != EINTR && errno != EAGAIN))
                break;
        }
        ::close(fd_);
    }

    size_t stop_after_;
    int fd_ = -1;
    std::thread thread_;
    std::vector<uint8_t> bytes_;
    bool timed_out_ = false;
};

} // namespace zeph::testing
