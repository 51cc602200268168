// Waits for a condition in a test: polled until it holds or the limit
// passes. The limit is generous for a loaded two-core machine under the
// sanitizers; a test that passes never waits for it.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace zeph::testing {

inline constexpr std::chrono::seconds kPatience{60};

// Whether `done` held within `limit`.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kPatience)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace zeph::testing
