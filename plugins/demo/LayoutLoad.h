// One picture layout to load: a file, read at once, or a web address,
// fetched on a thread of its own so that the 3D thread never waits for a
// server. The demo camera applies the loads in the order they were asked
// for, each once it is done.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "plugins/demo/XmlDom.h"

namespace hxdemo {

class LayoutLoad {
public:
    static std::unique_ptr<LayoutLoad> FromFile(const std::string& path);
    static std::unique_ptr<LayoutLoad> FromUrl(const std::string& url);
    // Ends a fetch still running and waits for its thread.
    ~LayoutLoad();
    LayoutLoad(const LayoutLoad&) = delete;
    LayoutLoad& operator=(const LayoutLoad&) = delete;

    bool IsDone() const { return done_.load(std::memory_order_acquire); }
    // The document's root element; null when nothing could be read. Only
    // once done.
    XmlDom::Node GetRoot() const { return IsDone() ? dom_.GetRoot() : XmlDom::Node(); }

private:
    LayoutLoad() = default;

    // Touched by the fetching thread until done_ is set, then by the owner.
    XmlDom dom_;
    std::atomic<bool> done_{false};
    std::atomic<bool> cancel_{false};
    std::thread fetch_;
};

} // namespace hxdemo
