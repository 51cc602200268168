// A replaceable back end (the debugger sink, the message box handler):
// read and swapped under a lock, and called outside it so that a back end
// may itself replace the back end or write again.
#pragma once

#include <mutex>
#include <utility>

namespace zeph::platform {

template <class Function>
class Replaceable {
public:
    // A copy of the current back end.
    Function Get() const
    {
        std::lock_guard lock(mutex_);
        return function_;
    }

    // Installs `function` and returns the previous one.
    Function Set(Function function)
    {
        std::lock_guard lock(mutex_);
        Function previous = std::move(function_);
        function_ = std::move(function);
        return previous;
    }

private:
    mutable std::mutex mutex_;
    Function function_{};
};

} // namespace zeph::platform
