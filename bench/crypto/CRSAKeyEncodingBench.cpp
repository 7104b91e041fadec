// RSA-2048 PSS and v1.5 signatures and OAEP decryption through the encodings, beside the raw
// private operation on the same key. `openssl speed rsa2048` is BM_OpensslSpeedRsa2048 of
// CRSAKeyBench.cpp, in the same binary: run both with one filter.
#include "common/base/CByteArray.h"
#include "common/crypto/CHashSHA.h"
#include "common/crypto/CRSAKey.h"

#include <benchmark/benchmark.h>


namespace
{
// Times RSA-2048 signing, checking and decryption with their paddings, next to the bare private
// and public operations. A single static key, made on the first call, serves all the cases, so the
// difference between a padded case and its raw counterpart is the cost of the encoding. Each case
// prepares its digest, ciphertext or signature before the loop, leaving one key operation per pass
// to be timed.
const CRSAKey& Key()
{
    static CRSAKey key = [] {
        CRSAKey k;
        k.Generate(2048);
        return k;
    }();
    return key;
}

// The digest of a fixed 16-character text, 32 bytes long, shared by the PSS signing and checking
// cases.
CByteArray Digest()
{
    CHashSHA256 sha256;
    return sha256.Compute(CByteArray("lap 12 of heat 3", 16));
}

void BM_RawPrivate2048(benchmark::State& state)
{
    const CRSAKey& key = Key();
    CLint c;
    // 2040 bits keep the value below the 2048-bit modulus whatever key was generated.
    c.Random(2040, false);
    for (auto _ : state)
    {
        CLint m = key.PrivateOperation(c);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_RawPrivate2048)->Unit(benchmark::kMicrosecond);

void BM_RawPublic2048(benchmark::State& state)
{
    const CRSAKey& key = Key();
    CLint m;
    m.Random(2040, false);
    for (auto _ : state)
    {
        CLint c = key.PublicOperation(m);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_RawPublic2048)->Unit(benchmark::kMicrosecond);

void BM_SignPss2048Sha256(benchmark::State& state)
{
    const CRSAKey& key = Key();
    const CByteArray digest = Digest();
    for (auto _ : state)
    {
        CLint s = key.SignPss(digest, -1);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_SignPss2048Sha256)->Unit(benchmark::kMicrosecond);

// A SHA-256 DigestInfo is 51 bytes; the key pair builds it, the block is all this Part pads.
void BM_SignV15_2048(benchmark::State& state)
{
    const CRSAKey& key = Key();
    CByteArray info;
    info.Random(51, false);
    // 0x30 is the DER tag of a SEQUENCE. It also keeps the first byte from being zero, which the
    // conversion to an integer would lose. In the 256-byte block, 51 bytes of data and 3 fixed
    // bytes leave 202 bytes of padding.
    info.data[0] = 0x30;
    const CLint t(info, false);
    for (auto _ : state)
    {
        CLint s = key.PrivateEncrypt(t);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_SignV15_2048)->Unit(benchmark::kMicrosecond);

void BM_DecryptOaep2048Sha256(benchmark::State& state)
{
    const CRSAKey& key = Key();
    CHashSHA256 sha256;
    CByteArray secret;
    // 48 bytes fit easily: OAEP with SHA-256 on a 256-byte modulus leaves room for 256 - 2 * 32 -
    // 2 = 190.
    secret.Random(48, false);
    const CByteArray c = key.EncryptOaep(sha256, CByteArray(), secret);
    for (auto _ : state)
    {
        // The hash and the label must be the ones given to EncryptOaep, because the padding check
        // depends on both.
        CByteArray m = key.DecryptOaep(sha256, CByteArray(), c);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_DecryptOaep2048Sha256)->Unit(benchmark::kMicrosecond);

void BM_DecryptV15_2048(benchmark::State& state)
{
    const CRSAKey& key = Key();
    CByteArray secret;
    secret.Random(48, false);
    // The secret travels as an integer, which has no leading zero bytes. Forcing the lowest bit of
    // the first byte turns 00 into 01, so the value always spans 48 bytes.
    secret.data[0] |= 1;
    const CLint c = key.PublicEncrypt(CLint(secret, false));
    for (auto _ : state)
    {
        CLint m = key.PrivateDecrypt(c);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_DecryptV15_2048)->Unit(benchmark::kMicrosecond);

void BM_VerifyPss2048Sha256(benchmark::State& state)
{
    const CRSAKey& key = Key();
    const CByteArray digest = Digest();
    // Signed once before the loop, so the figure is that of the check alone, with the public key.
    const CLint s = key.SignPss(digest, -1);
    for (auto _ : state)
    {
        bool ok = key.VerifyPss(digest, s);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_VerifyPss2048Sha256)->Unit(benchmark::kMicrosecond);

} // namespace
