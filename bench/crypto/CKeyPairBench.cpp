// Keys as the TLS engine uses them, through the holder: RSA-2048 and ECDSA P-256 signatures of a
// transcript digest and their checks, P-256 and x25519 key generation with one agreement, and
// the copy the credentials make on every handshake; beside `openssl speed rsa2048 ecdsap256
// ecdhp256 ecdhx25519`, run in the same process.
#include "common/base/CByteArray.h"
#include "common/crypto/CHashSHA.h"
#include "common/crypto/CKeyPair.h"

#include "bench/BenchKit.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace
{
// Times signing, checking, key agreement and copying through CKeyPair, and sets openssl's figures
// beside them. The two long-lived keys are static, built on first use and shared by the sign,
// verify and copy cases, so their generation stays outside the timed loops. Small helpers hold the
// loops, and each BM_ function picks a key or curve and the matching signature id. The openssl
// case runs one command and publishes its numbers as counters.
const CKeyPair& Rsa2048()
{
    static CKeyPair key = [] {
        CKeyPair k;
        k.GenerateRSA(2048, 0);
        return k;
    }();
    return key;
}

// Generated on the first call and kept for the whole run; the reference stays valid, so callers
// need no copy. 1205 is the same curve id that BM_P256GenerateAndAgree passes.
const CKeyPair& P256()
{
    static CKeyPair key = [] {
        CKeyPair k;
        k.GenerateECC(1205);
        return k;
    }();
    return key;
}

// Hashes a fixed 26-character text, so signing and checking work on the same 32-byte digest in
// every run.
CByteArray Transcript()
{
    CHashSHA256 hash;
    return hash.Compute(CByteArray("client hello, server hello", 26));
}

// The digest is made before the loop and the signature buffer is reused, so hashing is not part of
// the figure.
void Sign(benchmark::State& state, const CKeyPair& key, int id)
{
    const CByteArray digest = Transcript();
    CByteArray signature;
    for (auto _ : state)
    {
        key.SignDigest(digest, id, signature);
        benchmark::DoNotOptimize(signature.data);
    }
}

void Verify(benchmark::State& state, const CKeyPair& key, int id)
{
    const CByteArray digest = Transcript();
    CByteArray signature;
    // One signature is made up front and checked repeatedly; the id has to be the one the loop
    // passes to VerifyDigest.
    key.SignDigest(digest, id, signature);
    for (auto _ : state)
    {
        bool ok = key.VerifyDigest(digest, id, signature);
        benchmark::DoNotOptimize(ok);
    }
}

// The id goes with the key type: 504 with the RSA key here, 509 with the P-256 key below.
void BM_Rsa2048Sign(benchmark::State& state) { Sign(state, Rsa2048(), 504); }
BENCHMARK(BM_Rsa2048Sign)->Unit(benchmark::kMicrosecond);
void BM_Rsa2048Verify(benchmark::State& state) { Verify(state, Rsa2048(), 504); }
BENCHMARK(BM_Rsa2048Verify)->Unit(benchmark::kMicrosecond);
void BM_EcdsaP256Sign(benchmark::State& state) { Sign(state, P256(), 509); }
BENCHMARK(BM_EcdsaP256Sign)->Unit(benchmark::kMicrosecond);
void BM_EcdsaP256Verify(benchmark::State& state) { Verify(state, P256(), 509); }
BENCHMARK(BM_EcdsaP256Verify)->Unit(benchmark::kMicrosecond);

// A new key pair and the shared secret with a peer's share, as one side of an ECDHE.
void Agree(benchmark::State& state, int curve)
{
    // The peer is generated once, and its public share is all the loop uses. Each pass then pays
    // for one key generation and one agreement, plus building and destroying the CKeyPair.
    CKeyPair peer;
    peer.GenerateECC(curve);
    const CByteArray share = peer.GetPublicKey();
    CByteArray secret;
    for (auto _ : state)
    {
        CKeyPair key;
        key.GenerateECC(curve);
        key.ComputeSharedSecret(share, secret);
        benchmark::DoNotOptimize(secret.data);
    }
}

void BM_P256GenerateAndAgree(benchmark::State& state) { Agree(state, 1205); }
BENCHMARK(BM_P256GenerateAndAgree)->Unit(benchmark::kMicrosecond);
void BM_X25519GenerateAndAgree(benchmark::State& state) { Agree(state, 1215); }
BENCHMARK(BM_X25519GenerateAndAgree)->Unit(benchmark::kMicrosecond);

// The copy lives for one pass, so its destruction is timed together with the copy constructor.
void Copy(benchmark::State& state, const CKeyPair& key)
{
    for (auto _ : state)
    {
        CKeyPair copy(key);
        benchmark::DoNotOptimize(copy.GetKey());
    }
}

void BM_CopyRsa2048(benchmark::State& state) { Copy(state, Rsa2048()); }
BENCHMARK(BM_CopyRsa2048)->Unit(benchmark::kMicrosecond);
void BM_CopyP256(benchmark::State& state) { Copy(state, P256()); }
BENCHMARK(BM_CopyP256)->Unit(benchmark::kMicrosecond);

using benchkit::Output;

using benchkit::OpensslSpeedTimes;

void BM_OpensslSpeed(benchmark::State& state)
{
    std::string text;
    // The results are parsed from the text after the loop; the loop's own time is merely how long
    // the command took.
    for (auto _ : state)
        text = Output("openssl speed -seconds 2 rsa2048 ecdsap256 ecdhp256 ecdhx25519 2>/dev/null");
    double sign, verify, unused;
    OpensslSpeedTimes(text, "rsa 2048 bits", true, sign, verify);
    state.counters["rsa_sign_us"] = sign;
    state.counters["rsa_verify_us"] = verify;
    OpensslSpeedTimes(text, "ecdsa (nistp256)", true, sign, verify);
    state.counters["ecdsa_sign_us"] = sign;
    state.counters["ecdsa_verify_us"] = verify;
    // The ecdh rows are read with the flag false and one figure is kept, so sign serves here as a
    // plain holder for it. It must be stored before the next call overwrites it.
    OpensslSpeedTimes(text, "ecdh (nistp256)", false, sign, unused);
    state.counters["ecdh_p256_us"] = sign;
    OpensslSpeedTimes(text, "ecdh (X25519)", false, sign, unused);
    state.counters["ecdh_x25519_us"] = sign;
}
// The count is fixed at one because the library would otherwise choose it, and each pass runs
// openssl for many seconds.
BENCHMARK(BM_OpensslSpeed)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
