/*
 * Makes loads that are either finished on return or still running on their own thread; setting
 * done_ is what hands the document to the owner.
 */
#include "plugins/demo/LayoutLoad.h"

namespace hxdemo {

std::unique_ptr<LayoutLoad> LayoutLoad::FromFile(const std::string& path)
{
    std::unique_ptr<LayoutLoad> load(new LayoutLoad);
    load->dom_.LoadFile(path.c_str());
    load->done_.store(true, std::memory_order_release);
    return load;
}

std::unique_ptr<LayoutLoad> LayoutLoad::FromUrl(const std::string& url)
{
    std::unique_ptr<LayoutLoad> load(new LayoutLoad);
    LayoutLoad* self = load.get();
    self->fetch_ = std::thread([self, url] {
        self->dom_.HttpGet(url.c_str(), &self->cancel_);
        self->done_.store(true, std::memory_order_release);
    });
    return load;
}

LayoutLoad::~LayoutLoad()
{
    // Set before the join, as the fetch is handed this flag and the join waits for it to end.
    cancel_.store(true, std::memory_order_release);
    if (fetch_.joinable())
        fetch_.join();
}

} // namespace hxdemo
