// Record protection on 16 KiB records (TLS 1.3 AES-128-GCM, TLS 1.2 AES-256-GCM, AES-128-CBC
// with HMAC-SHA256 under the legacy switch), sealing and opening, beside our raw cipher (and for
// CBC our HMAC) over the same bytes and `openssl speed -evp aes-128-gcm` run from this binary.
// Each record benchmark also counts the allocations one record costs.

#include "bench/BenchKit.h"
#include "common/crypto/CAeadCipher.h"
#include "common/crypto/CCipherAES.h"
#include "common/crypto/CHashBase.h"
#include "common/crypto/HashFactory.h"
#include "common/tls/CSecureSocketMessages.h"
#include "common/tls/TlsHmac.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace
{
// Measures sealing and opening of 16 KiB records through a cipher spec and sets them beside the
// bare cipher with equal key lengths and data. Side builds a writer and a reader from the same
// client keys, so what one seals the other opens. This counter is raised by the replaced operator
// new below, and the record benchmarks take its difference across their loop. The replacements
// must stand at global scope, which is why the unnamed namespace closes before them and opens
// again after. Direct malloc calls and over-aligned new are not counted.
std::atomic<unsigned long long> g_allocations(0);
} // namespace

// Every allocation of this program is counted, so a benchmark can report its own per record.
static void* CountedAllocation(std::size_t size)
{
    // Relaxed order suffices, because only the total matters and no other data is published
    // through the counter.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, while operator new must return a distinct pointer even for size
    // 0, so at least one byte is requested.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    // Plain operator new may not return null: a new expression would go on to construct at that
    // address.
    throw std::bad_alloc();
}

void* operator new(std::size_t size)
{
    return CountedAllocation(size);
}

void* operator new[](std::size_t size)
{
    return CountedAllocation(size);
}

// Has to be replaced together with new, since memory from malloc must go back through free. The
// sized forms below ignore the size for the same reason: free finds it itself.
void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{
typedef CSecureSocketMessages M;

const unsigned kRecord = 16 * 1024;

// Repeatable bytes in steps of 13 modulo 256, so Filled(4, 3) is 3, 16, 29, 42. Writer, reader and
// raw cipher build equal keys from equal seeds.
CByteArray Filled(unsigned n, unsigned char seed)
{
    CByteArray out;
    for (unsigned k = 0; k < n; ++k)
        out.Append((unsigned char)(seed + k * 13), 1);
    return out;
}

// What Side and BM_RawCipher need to know of a suite. A macLength of 0 marks an AEAD suite and
// selects the GCM branch in BM_RawCipher. ivLength is the part of the nonce or IV taken from the
// key material: all 12 bytes in TLS 1.3 but only a 4-byte salt in TLS 1.2 GCM, where the other 8
// travel with the record.
struct SSuite
{
    unsigned code;
    int version;
    unsigned macLength, keyLength, ivLength;
};

// 0 TLS 1.3 AES-128-GCM, 1 TLS 1.2 AES-256-GCM, 2 TLS 1.2 AES-128-CBC-SHA256.
const SSuite kSuites[] = {{0x1301, 5, 0, 16, 12}, {0xC030, 4, 0, 32, 4}, {0x003C, 4, 32, 16, 16}};

std::unique_ptr<M::CCipherSpec> Side(const SSuite& s, bool writer)
{
    std::unique_ptr<M::CCipherSpec> cipherSpec(new M::CCipherSpec());
    cipherSpec->version = s.version;
    cipherSpec->cipherSuite = int(s.code);
    // Both sides use the client's keys: the writer plays the client that sends and the reader the
    // server that receives.
    cipherSpec->role = writer ? 1 : 0;
    cipherSpec->clientMacKey = Filled(s.macLength, 1);
    cipherSpec->clientCipherKey = Filled(s.keyLength, 2);
    cipherSpec->clientKeyIV = Filled(s.ivLength, 3);
    // The same values as the handshake keys above, so the outcome does not depend on which pair is
    // picked for a version.
    cipherSpec->clientApplicationKey = Filled(s.keyLength, 2);
    cipherSpec->clientApplicationIV = Filled(s.ivLength, 3);
    // The keys must be in place before the cipher is set from them, and each side sets just the
    // direction it uses.
    if (writer)
        cipherSpec->WriterCipherSet(false);
    else
        cipherSpec->ReaderCipherSet(false);
    return cipherSpec;
}

void BM_EncryptRecord(benchmark::State& state)
{
    const SSuite& s = kSuites[state.range(0)];
    // A static switch, not a property of one spec. It is turned on before the specs are made and
    // off again at the end, so the next benchmark does not inherit it.
    M::SetLegacy(true);
    std::unique_ptr<M::CCipherSpec> writer = Side(s, true);
    const CByteArray plain = Filled(kRecord, 4);
    CByteArray record;
    // One record before counting starts, so that the first growth of the buffers is not charged to
    // the loop.
    writer->EncryptRecord(23, plain, record);
    const unsigned long long before = g_allocations.load();
    for (auto _ : state)
    {
        if (!writer->EncryptRecord(23, plain, record))
        {
            state.SkipWithError("EncryptRecord failed");
            // Leaves by break rather than return, so that SetLegacy(false) below is still reached.
            break;
        }
        benchmark::DoNotOptimize(record.data);
    }
    // For example, 3000 allocations over 1000 iterations give 3 per record.
    state.counters["allocs/record"] = double(g_allocations.load() - before) / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecord);
    M::SetLegacy(false);
}

void BM_DecryptRecord(benchmark::State& state)
{
    const SSuite& s = kSuites[state.range(0)];
    M::SetLegacy(true);
    std::unique_ptr<M::CCipherSpec> writer = Side(s, true);
    std::unique_ptr<M::CCipherSpec> reader = Side(s, false);
    const CByteArray plain = Filled(kRecord, 4);
    CByteArray record, out;
    // One sealed record serves all passes. It is the writer's first, so it carries sequence number
    // 0, which goes into the nonce or the MAC; the reader's number therefore has to be back at 0
    // for each opening.
    writer->EncryptRecord(23, plain, record);
    reader->DecryptRecord(23, record, out);
    const unsigned long long before = g_allocations.load();
    for (auto _ : state)
    {
        // The same record again: its sequence number once more.
        reader->readerSequenceNumber = 0;
        if (!reader->DecryptRecord(23, record, out))
        {
            state.SkipWithError("DecryptRecord failed");
            break;
        }
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["allocs/record"] = double(g_allocations.load() - before) / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecord);
    M::SetLegacy(false);
}

// Our cipher alone over the record's bytes, and for CBC with our HMAC over the same bytes.
void BM_RawCipher(benchmark::State& state)
{
    const SSuite& s = kSuites[state.range(0)];
    const bool decrypt = state.range(1) != 0;
    const CByteArray plain = Filled(kRecord, 4);
    CByteArray sealed, out, mac;
    // Room for the data plus tag or padding, reserved before the loop.
    out.Grow(kRecord + 64);
    if (s.macLength == 0)
    {
        CAeadCipher gcm(new CCipherAES());
        gcm.SetKey(Filled(s.keyLength, 2));
        gcm.SetIV(Filled(12, 3));
        // The length of the additional data follows the version: 5 bytes of record header in TLS
        // 1.3, and 8 of sequence number plus 5 of type, version and length, 13 in all, in TLS 1.2.
        gcm.SetAAD(Filled(s.version == 5 ? 5 : 13, 5));
        gcm.Encrypt(plain, sealed);
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(decrypt ? gcm.Decrypt(sealed, out) : gcm.Encrypt(plain, out));
            benchmark::DoNotOptimize(out.data);
        }
    }
    else
    {
        CCipherAES aes;
        aes.SetKey(Filled(s.keyLength, 2));
        aes.SetIV(Filled(16, 3));
        // Declared before hmac, which gets the bare pointer, so the hash is destroyed after it.
        std::unique_ptr<CHashBase> hash(CreateHashFunction(102u));
        CTlsHmac hmac;
        hmac.SetKey(hash.get(), Filled(s.macLength, 1));
        aes.SetPadding(6);
        aes.Encrypt(plain, sealed);
        // Opening leaves the padding for the record check, as the record reader does.
        aes.SetPadding(decrypt ? 7 : 6);
        for (auto _ : state)
        {
            // Empties the buffer but keeps its memory, so each pass writes from the start.
            out.count = 0;
            benchmark::DoNotOptimize(decrypt ? aes.Decrypt(sealed, out) : aes.Encrypt(plain, out));
            // The MAC covers the plaintext in both directions, because these CBC suites
            // authenticate before they encrypt, and opening has to compute the MAC again.
            hmac.Compute(plain, nullptr, nullptr, mac);
            benchmark::DoNotOptimize(mac.data);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecord);
}

// openssl speed -evp for 16 KiB blocks, one second.
void BM_OpensslSpeed(benchmark::State& state, std::string cipher, bool decrypt)
{
    double rate = 0;
    for (auto _ : state)
    {
        rate = benchkit::OpensslSpeedRate("-seconds 1 -bytes 16384 " +
                                          std::string(decrypt ? "-decrypt " : "") + "-evp " + cipher);
        if (rate == 0)
        {
            state.SkipWithError("openssl speed gave no figure");
            break;
        }
    }
    // The rate is divided by a million, so 5e9 is shown as 5000.
    state.counters["MB/s"] = rate / 1e6;
}
} // namespace

// The argument is an index into kSuites; a suite added there is measured only once the upper bound
// here and the list in BM_RawCipher include it.
BENCHMARK(BM_EncryptRecord)->ArgName("suite")->DenseRange(0, 2);
BENCHMARK(BM_DecryptRecord)->ArgName("suite")->DenseRange(0, 2);
BENCHMARK(BM_RawCipher)->ArgNames({"suite", "decrypt"})->ArgsProduct({{0, 1, 2}, {0, 1}});
// One iteration, since openssl runs for its own second and the result is the counter, not the time
// of the command.
BENCHMARK_CAPTURE(BM_OpensslSpeed, aes_128_gcm_seal, std::string("aes-128-gcm"), false)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpensslSpeed, aes_128_gcm_open, std::string("aes-128-gcm"), true)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpensslSpeed, aes_256_gcm_seal, std::string("aes-256-gcm"), false)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
