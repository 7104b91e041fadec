#pragma once
// The most heap a stretch of code held at once beyond what it started with, through the
// allocation hooks of the sanitizer runtimes (the tests' builds). Unavailable without one:
// Available() is then false. One stretch at a time, measured on any thread.

#include <atomic>
#include <cstddef>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p) __attribute__((weak));

namespace heappeak
{
inline std::atomic<bool>& On()
{
    static std::atomic<bool> on{false};
    return on;
}
inline std::atomic<long long>& Current()
{
    static std::atomic<long long> current{0};
    return current;
}
inline std::atomic<long long>& Peak()
{
    static std::atomic<long long> peak{0};
    return peak;
}

inline void OnMalloc(const volatile void*, size_t size)
{
    if (!On().load(std::memory_order_relaxed))
        return;
    const long long now = Current() += static_cast<long long>(size);
    long long peak = Peak().load();
    while (now > peak && !Peak().compare_exchange_weak(peak, now))
    {
    }
}

inline void OnFree(const volatile void* p)
{
    if (!On().load(std::memory_order_relaxed) || !p)
        return;
    Current() -= static_cast<long long>(__sanitizer_get_allocated_size(p));
}

inline bool Available()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks && __sanitizer_get_allocated_size &&
                                  __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
    return installed;
}

// Runs the code and returns the peak of what it held beyond its start, in bytes.
template <class Code> long long Measure(Code code)
{
    Current() = 0;
    Peak() = 0;
    On() = true;
    code();
    On() = false;
    return Peak().load();
}
} // namespace heappeak
