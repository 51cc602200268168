// Runs a test body that could deadlock on a thread of its own, so that a
// deadlock fails the test instead of hanging the run.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace zeph::testing {

// Generous: sanitizer builds run many times slower, and a body that
// finishes never waits for the limit.
inline constexpr std::chrono::seconds kDeadlockLimit{60};

// Runs `body` and waits up to `limit` for it. A body that does not finish
// fails the test and ends the program: its thread cannot be joined.
inline void RunWithWatchdog(const char* what, const std::function<void()>& body,
                            std::chrono::seconds limit = kDeadlockLimit)
{
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> done = finished->get_future();
    std::thread runner([body, finished] {
        body();
        finished->set_value();
    });
    if (done.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << what << ": did not finish within " << limit.count() << " s (deadlock)";
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(1);
    }
    runner.join();
}

} // namespace zeph::testing
