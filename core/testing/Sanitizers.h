// Which sanitizer a test program was built with, for the few tests that
// cannot run under one.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEPH_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZEPH_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace zeph::testing {

// True when a sanitizer replaces the allocator: it answers a failed
// allocation itself and never reaches the program's new-handler.
inline constexpr bool kSanitizerAllocator =
#ifdef ZEPH_SANITIZER_ALLOCATOR
    true;
#else
    false;
#endif

} // namespace zeph::testing
