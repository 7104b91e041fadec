// Opening and protecting the protected form of a 16-byte password: under an
// explicit key (the AEAD work, the Base64 and the UTF-8 alone) and through the
// key file's key once it is kept (adding the lock and the key copy), on both
// cipher paths. The reference is `openssl speed -evp aes-256-gcm` at 16-byte
// blocks, run by hand (bench/README.md).

#include "common/base/CByteArray.h"
#include "common/base/CString.h"
#include "common/crypto/CipherAccel.h"
#include "common/crypto/SecretText.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace
{
const char kName[] = "authenticationServerPassword";
const char kPassword[] = "Tr4ck-side#2026!";

// A key file of its own in a temporary config folder, removed at the end.
struct SKeyFolder
{
    std::string path;
    SKeyFolder()
    {
        char pattern[] = "/tmp/lw_secret_bench_XXXXXX";
        if (mkdtemp(pattern))
            path = pattern;
        setenv("XDG_CONFIG_HOME", path.c_str(), 1);
        ForgetSecretKey();
    }
    ~SKeyFolder()
    {
        ForgetSecretKey();
        if (!path.empty())
            std::system(("rm -rf '" + path + "'").c_str());
    }
};

SKeyFolder& KeyFolder()
{
    static SKeyFolder folder;
    return folder;
}

void BM_OpenSecretWithKey(benchmark::State& state)
{
    const bool saved = CipherAccelEnabled();
    SetCipherAccel(state.range(0) != 0);
    const CByteArray key = CByteArray().Random(32, false);
    CString value;
    ProtectSecretWithKey(key, kName, kPassword, value);
    CString out;
    for (auto _ : state)
    {
        OpenSecretWithKey(key, kName, value, out);
        benchmark::DoNotOptimize(out);
    }
    if (out != CString(kPassword))
        state.SkipWithError("value did not open");
    SetCipherAccel(saved);
}
BENCHMARK(BM_OpenSecretWithKey)->ArgName("accel")->Arg(1)->Arg(0);

void BM_OpenSecret(benchmark::State& state)
{
    KeyFolder();
    CString value;
    if (!ProtectSecret(kName, kPassword, value))
    {
        state.SkipWithError("no key file");
        return;
    }
    CString out;
    for (auto _ : state)
    {
        OpenSecret(kName, value, out);
        benchmark::DoNotOptimize(out);
    }
    if (out != CString(kPassword))
        state.SkipWithError("value did not open");
}
BENCHMARK(BM_OpenSecret);

void BM_ProtectSecret(benchmark::State& state)
{
    KeyFolder();
    CString value;
    for (auto _ : state)
    {
        ProtectSecret(kName, kPassword, value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_ProtectSecret);
} // namespace
