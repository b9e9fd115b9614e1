// Counts allocations through the sanitizer runtime's hook, which sees every
// one: C++ and C, the library's and OpenSSL's. Without AddressSanitizer
// install_hooks() is false and the tests that count skip.
#pragma once

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// The hook's declaration (the sanitizer headers ship with clang only).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void *));
#endif

namespace sona::test {

// Allocations are counted while `counting` is set.
inline std::atomic<bool> counting{false};
inline std::atomic<long> allocations{0};

#if defined(__SANITIZE_ADDRESS__)
inline void malloc_hook(const volatile void *, size_t) {
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}
inline void free_hook(const volatile void *) {}
// Installs the hooks once for the whole program (the runtime takes only a few).
inline bool install_hooks() {
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(malloc_hook, free_hook) != 0;
    return installed;
}
#else
inline bool install_hooks() { return false; }
#endif

}  // namespace sona::test
