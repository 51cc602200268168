// ServicePtr: a cached, counted pointer to a service. The first access gets
// (or, in find mode, only finds) the service through the service manager and
// starts it; later accesses reuse the cached pointer and acquire again only
// when it is empty or its service was stopped meanwhile.
//
// Module-wide pointers of the global function interface are declared with
// zeph::kCoreCache: zeph_Deinit releases them before and after it stops the
// services, so no stopped service is kept alive by a cache.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/kernel/XoManager.h"

namespace zeph {

// How a ServicePtr fills itself: get creates and starts the default
// implementation when none runs; find only takes a service that exists.
enum class ServiceMode { Get, Find };

// The service of a descriptor for a ServicePtr: get mode makes sure the
// service manager runs and asks it to get (create) the service; find mode
// asks only a running service manager to find it. Null when none.
ZEPH_EXPORT XoManager* AcquireServiceFor(ClassDesc* cd, ServiceMode mode);
// Writes the failed-acquisition line to the debugger output.
ZEPH_EXPORT void ReportAcquireFailure();

// The part of a ServicePtr the cache registry can clear.
class ZEPH_EXPORT ServicePtrBase {
public:
    virtual void Release() = 0;

protected:
    ServicePtrBase() = default;
    ~ServicePtrBase() = default;
};

// Registry of the module-wide caches that zeph_Deinit clears.
ZEPH_EXPORT void RegisterServiceCache(ServicePtrBase* cache);
ZEPH_EXPORT void UnregisterServiceCache(ServicePtrBase* cache);
// Releases every registered cache.
ZEPH_EXPORT void ReleaseServiceCaches();

struct CoreCacheTag {};
inline constexpr CoreCacheTag kCoreCache{};

} // namespace zeph

template <class T, zeph::ServiceMode Mode = zeph::ServiceMode::Get>
class ServicePtr final : public zeph::ServicePtrBase {
public:
    // Reports a use that found no service; the core's writes the debugger
    // line, a module may show its assertion box instead.
    using FailureReport = void (*)();

    ServicePtr() = default;
    explicit constexpr ServicePtr(FailureReport report) : report_(report) {}
    // A module-wide cache that zeph_Deinit clears.
    explicit ServicePtr(zeph::CoreCacheTag) : registered_(true) { zeph::RegisterServiceCache(this); }
    ServicePtr(const ServicePtr&) = delete;
    ServicePtr& operator=(const ServicePtr&) = delete;
    ~ServicePtr()
    {
        if (registered_)
            zeph::UnregisterServiceCache(this);
        Release();
    }

    // Fills the cache when it is empty and starts the service when it is
    // stopped; true when a started service is held afterwards. Silent: the
    // guarded functions of the global interface use it as their test.
    bool Acquire()
    {
        T* held = ptr_.load(std::memory_order_acquire);
        if (!held) {
            XoManager* found = zeph::AcquireServiceFor(&T::_CD, Mode);
            T* service = zeph_cast<T>(found);
            if (service)
                service->AddRef();
            T* old = ptr_.exchange(service, std::memory_order_acq_rel);
            if (old)
                old->RemoveRef();
            if (!service)
                return false;
            held = service;
        }
        if (!held->IsStarted())
            return held->Start();
        return true;
    }

    // Access: the started service, or null after reporting the failed
    // acquisition.
    T* get()
    {
        T* held = ptr_.load(std::memory_order_acquire);
        if (held && held->IsStarted())
            return held;
        Acquire();
        held = ptr_.load(std::memory_order_acquire);
        if (!held)
            (report_ ? report_ : &zeph::ReportAcquireFailure)();
        return held;
    }
    T* operator->() { return get(); }
    operator T*() { return get(); }

    // The cached pointer as it is, without acquiring.
    T* Peek() const { return ptr_.load(std::memory_order_acquire); }

    // Drops the cached reference.
    void Release() override
    {
        T* old = ptr_.exchange(nullptr, std::memory_order_acq_rel);
        if (old)
            old->RemoveRef();
    }

private:
    std::atomic<T*> ptr_{nullptr};
    bool registered_ = false;
    FailureReport report_ = nullptr;
};

// Find-mode cache: never creates its service.
template <class T>
using FindServicePtr = ServicePtr<T, zeph::ServiceMode::Find>;
