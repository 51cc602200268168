// The counting replacements of the global operator new.
//
// libzephCore.so replaces operator new itself (its out-of-memory handler
// needs the size of a failed request), and the sanitizer runtime replaces it
// in the ASan build. The definitions here come first in the symbol lookup,
// so they see every call, the core's own included; each counts the call and
// hands it on to the next definition (the core's, or the sanitizer's), so
// that the out-of-memory protocol and the matching operator delete stay as
// they are. Forms that the next definition implements through another form
// (new[] through new) are counted once, at the outermost call.
#include "bench/AllocationCount.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

std::atomic<uint64_t> g_allocations{0};
thread_local int t_depth = 0;

struct Counted {
    Counted()
    {
        if (t_depth++ == 0)
            g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    ~Counted() { --t_depth; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
};

// dlsym allocates with malloc only, never through operator new.
template <class Fn>
Fn Next(const char* symbol)
{
    void* next = dlsym(RTLD_NEXT, symbol);
    if (!next) {
        std::fprintf(stderr, "zeph_benchmarks: no %s after this program\n", symbol);
        std::abort();
    }
    return reinterpret_cast<Fn>(next);
}

using Plain = void* (*)(std::size_t);
using Aligned = void* (*)(std::size_t, std::align_val_t);
using PlainNoThrow = void* (*)(std::size_t, const std::nothrow_t&) noexcept;
using AlignedNoThrow = void* (*)(std::size_t, std::align_val_t, const std::nothrow_t&) noexcept;

constexpr const char* kNew = "_Znwm";

} // namespace

void* operator new(std::size_t size)
{
    static const Plain next = Next<Plain>(kNew);
    Counted counted;
    return next(size);
}

void* operator new[](std::size_t size)
{
    static const Plain next = Next<Plain>("_Znam");
    Counted counted;
    return next(size);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    static const Aligned next = Next<Aligned>("_ZnwmSt11align_val_t");
    Counted counted;
    return next(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    static const Aligned next = Next<Aligned>("_ZnamSt11align_val_t");
    Counted counted;
    return next(size, alignment);
}

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept
{
    static const PlainNoThrow next = Next<PlainNoThrow>("_ZnwmRKSt9nothrow_t");
    Counted counted;
    return next(size, tag);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    static const PlainNoThrow next = Next<PlainNoThrow>("_ZnamRKSt9nothrow_t");
    Counted counted;
    return next(size, tag);
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept
{
    static const AlignedNoThrow next = Next<AlignedNoThrow>("_ZnwmSt11align_val_tRKSt9nothrow_t");
    Counted counted;
    return next(size, alignment, tag);
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept
{
    static const AlignedNoThrow next = Next<AlignedNoThrow>("_ZnamSt11align_val_tRKSt9nothrow_t");
    Counted counted;
    return next(size, alignment, tag);
}

namespace zeph_bench {

uint64_t Allocations() { return g_allocations.load(std::memory_order_relaxed); }

std::string ForwardedTo()
{
    Dl_info info{};
    if (!dladdr(dlsym(RTLD_NEXT, kNew), &info) || !info.dli_fname)
        return "";
    return info.dli_fname;
}

} // namespace zeph_bench
