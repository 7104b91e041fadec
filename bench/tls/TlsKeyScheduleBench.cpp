// The TLS key derivations beside openssl's EVP_KDF (TLS13-KDF, TLS1-PRF) on the same inputs.

#include "common/crypto/CHashBase.h"
#include "common/crypto/HashFactory.h"
#include "common/tls/CSecureSocketMessages.h"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <cstring>
#include <string>

namespace
{
// Runs each schedule in a pair of benchmarks, one per implementation, where argument 0 picks
// SHA-256 sizes and 1 picks SHA-384 sizes. For TLS 1.3, OurSchedule and OpensslSchedule walk the
// same 20 steps, 3 extracts and 17 expands, each secret feeding the next. For TLS 1.2, one key
// computation stands beside two chained PRF calls. The results go to DoNotOptimize and are not
// compared between the sides, so a step added to or dropped from one side has to be mirrored in
// the other for the times to stay comparable.
typedef CSecureSocketMessages M;

// Makes n repeatable bytes that step by 7 from the seed and wrap at 256: with seed 1 they run 1,
// 8, 15, and index 37 gives 260, stored as 4.
CByteArray Filled(unsigned n, unsigned char seed)
{
    CByteArray out;
    for (unsigned k = 0; k < n; ++k)
        out.Append((unsigned char)(seed + k * 7), 1);
    return out;
}

// The HKDF steps of one full TLS 1.3 handshake (no key agreement): early, derived, handshake and
// master secrets, both traffic secrets of each stage with finished keys, keys and IVs, and the
// resumption secret.
void OurSchedule(unsigned hashId, unsigned digestLength, unsigned keyLength)
{
    M::CHKDF hkdf("tls13");
    hkdf.SetHash(CreateHashFunction(hashId));
    // With no pre-shared key, TLS 1.3 puts a digest-sized run of zeros in its place, and uses
    // zeros again as the input of the master secret. The 32 bytes of shared match the size of an
    // x25519 result.
    const CByteArray empty, zeros = CByteArray().Fill(0, digestLength), shared = Filled(32, 1);
    const CByteArray transcript = Filled(digestLength, 2);
    CByteArray early, derived, handshake, master, secret, out;
    hkdf.Extract(empty, zeros, early);
    // The flag is true just for the two "derived" steps, which bind to the empty transcript; the
    // traffic secrets pass a transcript and false.
    hkdf.ExpandLabel(early, empty, true, "derived", digestLength, derived);
    hkdf.Extract(derived, shared, handshake);
    // The secret is overwritten on each turn, so its finished key, key and IV have to be expanded
    // before the next label.
    for (const char* label : {"c hs traffic", "s hs traffic"})
    {
        hkdf.ExpandLabel(handshake, transcript, false, label, digestLength, secret);
        hkdf.ExpandLabel(secret, empty, false, "finished", digestLength, out);
        hkdf.ExpandLabel(secret, empty, false, "key", keyLength, out);
        hkdf.ExpandLabel(secret, empty, false, "iv", 12, out);
    }
    hkdf.ExpandLabel(handshake, empty, true, "derived", digestLength, derived);
    hkdf.Extract(derived, zeros, master);
    // No finished key here: TLS 1.3 takes the Finished keys of the main handshake from the
    // handshake traffic secrets.
    for (const char* label : {"c ap traffic", "s ap traffic"})
    {
        hkdf.ExpandLabel(master, transcript, false, label, digestLength, secret);
        hkdf.ExpandLabel(secret, empty, false, "key", keyLength, out);
        hkdf.ExpandLabel(secret, empty, false, "iv", 12, out);
    }
    hkdf.ExpandLabel(master, transcript, false, "res master", digestLength, out);
    benchmark::DoNotOptimize(out.data);
}

// Borrows both pointers: the benchmark that fills it fetches the kdf once, outside the timed loop,
// and frees it afterwards.
struct SOpenssl
{
    EVP_KDF* kdf;
    const char* digest;
};

// One derivation step with a context of its own, so a schedule pass pays for 20 contexts. A null
// salt, label or data leaves that parameter out of the list; the extract calls pass no label or
// data, the expand calls no salt.
void Tls13Kdf(SOpenssl& o, int mode, const unsigned char* key, size_t keyLength, const unsigned char* salt,
              size_t saltLength, const char* label, const unsigned char* data, size_t dataLength,
              unsigned char* out, size_t outLength)
{
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(o.kdf);
    // Exactly enough for the fullest call: mode, digest, key, prefix, salt, label, data and the
    // end marker. Another parameter needs a larger array.
    OSSL_PARAM params[8];
    int n = 0;
    // OSSL_PARAM keeps the address, not the value, so mode and the buffers below must stay alive
    // until the derive call returns.
    params[n++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
    // Length 0 makes openssl measure the string itself.
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(o.digest), 0);
    params[n++] =
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(key), keyLength);
    // An array rather than a literal because the constructor takes a non-const pointer. The
    // trailing space is part of the TLS 1.3 prefix, and the length 6 leaves out the terminator.
    static char prefix[] = "tls13 ";
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PREFIX, prefix, 6);
    if (salt)
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<unsigned char*>(salt),
                                                        saltLength);
    if (label)
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_LABEL, const_cast<char*>(label),
                                                        std::strlen(label));
    if (data)
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_DATA, const_cast<unsigned char*>(data),
                                                        dataLength);
    params[n] = OSSL_PARAM_construct_end();
    EVP_KDF_derive(ctx, out, outLength, params);
    EVP_KDF_CTX_free(ctx);
}

void OpensslSchedule(SOpenssl& o, size_t digestLength, size_t keyLength)
{
    // 64 bytes hold the larger digest, 48, with room to spare; the steps use just the first
    // digestLength bytes, or keyLength or 12 for keys and IVs.
    unsigned char zeros[64] = {0}, shared[32], transcript[64], emptyHash[64], early[64], derived[64],
                  handshake[64], master[64], secret[64], out[64];
    std::memset(shared, 1, sizeof shared);
    std::memset(transcript, 2, sizeof transcript);
    std::memset(emptyHash, 3, sizeof emptyHash); // the empty transcript's digest, precomputed by the caller
    const int extract = EVP_KDF_HKDF_MODE_EXTRACT_ONLY, expand = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
    Tls13Kdf(o, extract, zeros, digestLength, nullptr, 0, nullptr, nullptr, 0, early, digestLength);
    Tls13Kdf(o, expand, early, digestLength, nullptr, 0, "derived", emptyHash, digestLength, derived,
             digestLength);
    Tls13Kdf(o, extract, shared, 32, derived, digestLength, nullptr, nullptr, 0, handshake, digestLength);
    for (const char* label : {"c hs traffic", "s hs traffic"})
    {
        Tls13Kdf(o, expand, handshake, digestLength, nullptr, 0, label, transcript, digestLength, secret,
                 digestLength);
        Tls13Kdf(o, expand, secret, digestLength, nullptr, 0, "finished", nullptr, 0, out, digestLength);
        Tls13Kdf(o, expand, secret, digestLength, nullptr, 0, "key", nullptr, 0, out, keyLength);
        Tls13Kdf(o, expand, secret, digestLength, nullptr, 0, "iv", nullptr, 0, out, 12);
    }
    Tls13Kdf(o, expand, handshake, digestLength, nullptr, 0, "derived", emptyHash, digestLength, derived,
             digestLength);
    Tls13Kdf(o, extract, zeros, digestLength, derived, digestLength, nullptr, nullptr, 0, master,
             digestLength);
    for (const char* label : {"c ap traffic", "s ap traffic"})
    {
        Tls13Kdf(o, expand, master, digestLength, nullptr, 0, label, transcript, digestLength, secret,
                 digestLength);
        Tls13Kdf(o, expand, secret, digestLength, nullptr, 0, "key", nullptr, 0, out, keyLength);
        Tls13Kdf(o, expand, secret, digestLength, nullptr, 0, "iv", nullptr, 0, out, 12);
    }
    Tls13Kdf(o, expand, master, digestLength, nullptr, 0, "res master", transcript, digestLength, out,
             digestLength);
    benchmark::DoNotOptimize(out);
}

void BM_Tls13Schedule(benchmark::State& state)
{
    const bool sha384 = state.range(0) != 0;
    // Hash, digest length and key length have to change together: 102 goes with 32-byte digests
    // and 16-byte keys, 103 with 48 and 32.
    for (auto _ : state)
        OurSchedule(sha384 ? 103 : 102, sha384 ? 48 : 32, sha384 ? 32 : 16);
}
BENCHMARK(BM_Tls13Schedule)->Arg(0)->Arg(1);

void BM_Tls13ScheduleOpenssl(benchmark::State& state)
{
    const bool sha384 = state.range(0) != 0;
    SOpenssl o{EVP_KDF_fetch(nullptr, "TLS13-KDF", nullptr), sha384 ? "SHA384" : "SHA256"};
    for (auto _ : state)
        OpensslSchedule(o, sha384 ? 48 : 32, sha384 ? 32 : 16);
    EVP_KDF_free(o.kdf);
}
BENCHMARK(BM_Tls13ScheduleOpenssl)->Arg(0)->Arg(1);

// Master secret (48 bytes) and key block (256 bytes) of TLS 1.2 with suite 0xC02F or 0xC030.
void BM_Tls12Keys(benchmark::State& state)
{
    M::CCipherSpec cipherState;
    cipherState.version = 4;
    cipherState.cipherSuite = state.range(0) ? 0xC030 : 0xC02F;
    // The secret and the two 32-byte randoms have the sizes of the openssl side's premaster and of
    // the 64 seed bytes after its label. They are set before the loop, so filling them is not
    // timed.
    cipherState.preMasterSecret = Filled(48, 1);
    cipherState.clientRandom = Filled(32, 2);
    cipherState.serverRandom = Filled(32, 3);
    for (auto _ : state)
        benchmark::DoNotOptimize(cipherState.ComputeKeys(true));
}
BENCHMARK(BM_Tls12Keys)->Arg(0)->Arg(1);

// This KDF has no separate label here: the TLS 1.2 PRF hashes label and seed as one string, so the
// caller puts the label at the front of seed.
void Tls1Prf(EVP_KDF* kdf, const char* digest, const unsigned char* secret, size_t secretLength,
             const unsigned char* seed, size_t seedLength, unsigned char* out, size_t outLength)
{
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(digest), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SECRET, const_cast<unsigned char*>(secret),
                                          secretLength),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SEED, const_cast<unsigned char*>(seed), seedLength),
        OSSL_PARAM_construct_end()};
    EVP_KDF_derive(ctx, out, outLength, params);
    EVP_KDF_CTX_free(ctx);
}

void BM_Tls12KeysOpenssl(benchmark::State& state)
{
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "TLS1-PRF", nullptr);
    const char* digest = state.range(0) ? "SHA384" : "SHA256";
    // 13 bytes of label, then 64 for the client and server randoms. Both labels are 13 characters
    // long, so one buffer serves both calls.
    unsigned char premaster[48], seed[13 + 64], master[48], block[256];
    std::memset(premaster, 1, sizeof premaster);
    std::memset(seed, 2, sizeof seed);
    for (auto _ : state)
    {
        // Written again on each pass because the second call leaves "key expansion" there; the
        // copy stops before the terminator, so the randoms follow the label directly.
        std::memcpy(seed, "master secret", 13);
        Tls1Prf(kdf, digest, premaster, 48, seed, sizeof seed, master, 48);
        std::memcpy(seed, "key expansion", 13);
        // The master secret just derived is the key of this call, so the order is fixed. TLS swaps
        // the two randoms for this step, which changes nothing here as all 64 bytes are equal.
        Tls1Prf(kdf, digest, master, 48, seed, sizeof seed, block, 256);
        benchmark::DoNotOptimize(block);
    }
    EVP_KDF_free(kdf);
}
BENCHMARK(BM_Tls12KeysOpenssl)->Arg(0)->Arg(1);
} // namespace
