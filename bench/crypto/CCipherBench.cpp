// Cipher speed on 16 KiB buffers (AES-128/256 CBC both ways, AES-GCM seal and
// open, triple DES, RC4) beside `openssl speed -evp` of the same ciphers run
// as a child process in the same binary; PBKDF2-HMAC-SHA256 iterations per
// second beside `openssl kdf` and Python's hashlib.pbkdf2_hmac, and the cost
// of one SHA-256 compression to set it against.

#include "bench/BenchKit.h"
#include "common/base/CByteArray.h"
#include "common/crypto/CAeadCipher.h"
#include "common/crypto/CCipherAES.h"
#include "common/crypto/CCipherDES.h"
#include "common/crypto/CCipherRC4.h"
#include "common/crypto/CHashSHA.h"
#include "common/crypto/CipherAccel.h"
#include "common/crypto/KeyDerivation.h"
#include "tests/base/TestBytes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

namespace
{
// Compares this library's ciphers and PBKDF2 with other implementations on the same machine. The
// library's side runs inside the timed loop on seeded random data, while the openssl and Python
// sides run as child processes whose speed is reported through a counter. For those, the counter
// is the result to read, since the iteration time also covers starting the process. The choice
// between portable and accelerated cipher code is a process-wide switch, which the cipher
// benchmark sets and then puts back.
const unsigned kBuffer = 16 * 1024;

// The seed fully determines the bytes, so runs are repeatable. Callers use a different seed for
// key, IV, associated data and input to keep those from being the same sequence.
CByteArray RandomBytes(unsigned n, unsigned seed)
{
    std::mt19937 rng(seed);
    CByteArray bytes;
    for (unsigned k = 0; k < n; ++k)
        bytes.Append(static_cast<unsigned char>(rng()), 1);
    return bytes;
}

// 0 AES-128-CBC, 1 AES-256-CBC, 2 AES-128-GCM, 3 AES-256-GCM, 4 DES-EDE3-CBC, 5 RC4.
std::unique_ptr<CCipher> MakeCipher(int kind)
{
    std::unique_ptr<CCipher> cipher;
    switch (kind)
    {
    case 0:
    case 1:
        cipher.reset(new CCipherAES);
        // The key length alone selects the AES variant: 16 bytes for AES-128, 32 for AES-256.
        cipher->SetKey(RandomBytes(kind == 0 ? 16 : 32, 1));
        break;
    case 2:
    case 3:
        cipher.reset(new CAeadCipher(new CCipherAES));
        cipher->SetKey(RandomBytes(kind == 2 ? 16 : 32, 1));
        cipher->SetAAD(RandomBytes(13, 3));
        break;
    case 4:
        cipher.reset(new CCipherDES3);
        // Triple DES takes three 8-byte keys, 24 bytes together.
        cipher->SetKey(RandomBytes(24, 1));
        break;
    default:
        cipher.reset(new CCipherRC4(true));
        cipher->SetKey(RandomBytes(16, 1));
        break;
    }
    // GCM gets a 12-byte IV and triple DES one of its 8-byte blocks; the other kinds, RC4
    // included, get 16 bytes.
    cipher->SetIV(RandomBytes(kind == 2 || kind == 3 ? 12 : (kind == 4 ? 8 : 16), 2));
    return cipher;
}

void BM_Ours(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const bool decrypt = state.range(1) != 0;
    // The switch outlives this function, so the old value is kept and restored at the end;
    // otherwise the last path tested would carry over into later benchmarks.
    const bool saved = CipherAccelEnabled();
    // Set before the cipher is created and keyed, so key setup and the loop run under the same
    // setting.
    SetCipherAccel(state.range(2) != 0);
    std::unique_ptr<CCipher> cipher = MakeCipher(kind);
    const CByteArray in = RandomBytes(kBuffer, 4);
    CByteArray out;
    // The extra 16 bytes leave room for one AES block or a GCM tag beyond the input length.
    out.Grow(kBuffer + 16);
    for (auto _ : state)
    {
        // Resetting the count lets each pass start with an empty output in the same array.
        out.count = 0;
        benchmark::DoNotOptimize(decrypt ? cipher->Decrypt(in, out) : cipher->Encrypt(in, out));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBuffer);
    SetCipherAccel(saved);
}

// openssl speed -evp for 16 KiB blocks, one second.
void BM_OpensslSpeed(benchmark::State& state, std::string cipher, bool decrypt)
{
    double rate = 0;
    for (auto _ : state)
    {
        // For AES-128-CBC decryption the arguments become "-seconds 1 -bytes 16384 -decrypt -evp
        // aes-128-cbc". OpenSSL 3 keeps RC4 in its legacy provider, and naming any provider stops
        // the default one from loading by itself, so both are named.
        rate = benchkit::OpensslSpeedRate(
            "-seconds 1 -bytes 16384 " + std::string(decrypt ? "-decrypt " : "") + "-evp " + cipher +
            (cipher == "rc4" || cipher == "des-ede3-cbc" ? " -provider legacy -provider default" : ""));
        if (rate == 0)
        {
            state.SkipWithError("openssl speed gave no figure");
            break;
        }
    }
    // The rate is scaled by a million, so 2000000000 shows as 2000.
    state.counters["MB/s"] = rate / 1e6;
}

void BM_Pbkdf2Ours(benchmark::State& state)
{
    const CByteArray password = RandomBytes(20, 5);
    const unsigned iterations = 20000;
    for (auto _ : state)
    {
        CByteArray salt = RandomBytes(16, 6);
        CByteArray out;
        benchmark::DoNotOptimize(DeriveKeyPbkdf2(102, password, salt, iterations, 32, out));
    }
    // kIsRate divides the total by the measured time: 50 passes of 20000 iterations in one second
    // give 1000000 per second.
    state.counters["iterations/s"] =
        benchmark::Counter(double(iterations) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// One SHA-256 compression: a 55-byte message is one padded block.
void BM_Sha256Compression(benchmark::State& state)
{
    CHashSHA256 hash;
    // 55 message bytes, one padding byte and the 8-byte length fill exactly 64; one more message
    // byte would cost a second compression.
    const CByteArray message = RandomBytes(55, 7);
    CByteArray digest;
    for (auto _ : state)
    {
        // Init starts a new message on each pass, so the one hash object can be reused after
        // Final.
        hash.Init();
        hash.Update(message);
        hash.Final();
        hash.GetHash(digest);
        benchmark::DoNotOptimize(digest.data);
    }
}

void BM_Pbkdf2Openssl(benchmark::State& state)
{
    // The clock also covers starting openssl, so the count is large to keep that share small.
    const unsigned iterations = 1000000;
    double seconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        CommandOutput("openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:benchpassword -kdfopt salt:benchsalt "
            "-kdfopt iter:" +
            std::to_string(iterations) + " PBKDF2");
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["iterations/s"] = iterations / seconds;
}

// hashlib times itself, so the interpreter's start-up is not counted.
void BM_Pbkdf2Hashlib(benchmark::State& state)
{
    double rate = 0;
    // atof gives 0 when the output does not begin with a number, so a failed command shows as a
    // rate of 0.
    for (auto _ : state)
        rate = std::atof(CommandOutput("/usr/bin/python3 -c \"import hashlib, time; n = 1000000; t = time.perf_counter(); "
                             "hashlib.pbkdf2_hmac('sha256', b'benchpassword', b'benchsalt', n, 32); "
                             "print(n / (time.perf_counter() - t))\"")
                             .c_str());
    state.counters["iterations/s"] = rate;
}
} // namespace

// Args: kind (0 AES-128-CBC, 1 AES-256-CBC, 2 AES-128-GCM, 3 AES-256-GCM,
// 4 DES-EDE3-CBC, 5 RC4), direction (0 encrypt or seal, 1 decrypt or open),
// path (0 portable, 1 AES-NI and carry-less multiply where available).
BENCHMARK(BM_Ours)->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {0, 1}});
// These two kinds run on the portable path alone, giving four runs against sixteen for the AES
// kinds.
BENCHMARK(BM_Ours)->ArgsProduct({{4, 5}, {0, 1}, {0}});
// The work happens in a child process, which this process's CPU time would miss, so real time is
// used. One iteration is enough because openssl does its own repetition.
BENCHMARK_CAPTURE(BM_OpensslSpeed, aes_128_cbc_encrypt, "aes-128-cbc", false)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpensslSpeed, aes_128_cbc_decrypt, "aes-128-cbc", true)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpensslSpeed, aes_256_cbc_encrypt, "aes-256-cbc", false)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpensslSpeed, aes_256_cbc_decrypt, "aes-256-cbc", true)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpensslSpeed, aes_128_gcm_seal, "aes-128-gcm", false)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpensslSpeed, aes_256_gcm_seal, "aes-256-gcm", false)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpensslSpeed, des_ede3_cbc, "des-ede3-cbc", false)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpensslSpeed, rc4, "rc4", false)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Pbkdf2Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256Compression);
BENCHMARK(BM_Pbkdf2Openssl)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pbkdf2Hashlib)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
