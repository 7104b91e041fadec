#pragma once
// One fuzz target. Built two ways: by scripts/fuzz with clang's libFuzzer, where
// each target file becomes a fuzzer of its own (LW_LIBFUZZER defined), and in the
// ordinary test build, where each target registers itself by name so that
// tests_fuzz replays every saved input under tests/fuzz/corpus/<name>/.

#include <cstddef>
#include <cstdint>

namespace lwfuzz
{
using TargetFn = void (*)(const uint8_t* data, size_t size);
bool Register(const char* name, TargetFn fn);
}

#ifdef LW_LIBFUZZER
#define LW_FUZZ_TARGET(name, data, size)                                   \
    static void LwFuzz_##name(const uint8_t* data, size_t size);           \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n)      \
    {                                                                      \
        LwFuzz_##name(d, n);                                               \
        return 0;                                                          \
    }                                                                      \
    static void LwFuzz_##name(const uint8_t* data, size_t size)
#else
#define LW_FUZZ_TARGET(name, data, size)                                   \
    static void LwFuzz_##name(const uint8_t* data, size_t size);           \
    static const bool LwFuzzRegistered_##name =                            \
        lwfuzz::Register(#name, LwFuzz_##name);                            \
    static void LwFuzz_##name(const uint8_t* data, size_t size)
#endif
