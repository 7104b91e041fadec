// The DER codec's decode and encode (the parser's LoadDer and toDer) of a
// certificate and an RSA-2048 PKCS #8 key beside libcrypto's own codec on the
// same bytes, and two large inputs for the codec's growth.
#include "common/base/CByteArray.h"
#include "common/crypto/CDerCodec.h"
#include "common/script/CParser.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <random>
#include <string>

namespace
{
// Measures decoding DER into a parser and encoding it again, with libcrypto doing the same to a
// certificate and a private key. The inputs come from a PEM file, a freshly generated RSA key, or
// bytes assembled by hand for the large cases. A shared loop runs this library's side and requires
// the output to match the input byte for byte, so every input must already be in the exact form
// the encoder writes.
CByteArray Bytes(const unsigned char* data, long n) { return CByteArray(data, static_cast<unsigned>(n)); }

// A 1.5 KB certificate of the published vectors.
CByteArray Certificate()
{
    // The benchmark library may call a benchmark function several times while it settles on an
    // iteration count, so the bytes are kept after the first success. A failure leaves the array
    // empty, and the next call tries again.
    static CByteArray der;
    if (der.count)
        return der;
    FILE* file = fopen("/usr/lib/python3/dist-packages/cryptography_vectors/x509/cryptography.io.pem", "r");
    if (!file)
        return der;
    X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
    fclose(file);
    unsigned char* out = nullptr;
    // With out null, i2d allocates the buffer itself and returns its length. A certificate that
    // could not be read gives 0, and the array stays empty.
    const int n = cert ? i2d_X509(cert, &out) : 0;
    if (n > 0)
        der = Bytes(out, n);
    // The bytes were copied above, so the buffer can go. Both free functions accept null, which
    // covers the failure paths.
    OPENSSL_free(out);
    X509_free(cert);
    return der;
}

CByteArray RsaPkcs8()
{
    // Generating a key is slow and gives a different one each time; keeping the first means both
    // RSA benchmarks work on the same bytes.
    static CByteArray der;
    if (der.count)
        return der;
    EVP_PKEY* key = EVP_RSA_gen(2048);
    PKCS8_PRIV_KEY_INFO* info = key ? EVP_PKEY2PKCS8(key) : nullptr;
    unsigned char* out = nullptr;
    const int n = info ? i2d_PKCS8_PRIV_KEY_INFO(info, &out) : 0;
    if (n > 0)
        der = Bytes(out, n);
    OPENSSL_free(out);
    PKCS8_PRIV_KEY_INFO_free(info);
    EVP_PKEY_free(key);
    return der;
}

void RoundTrip(benchmark::State& state, const CByteArray& der)
{
    // Without input there is nothing to decode, so the benchmark is reported as skipped with the
    // likely sources named.
    if (!der.count)
    {
        state.SkipWithError("no input (python3-cryptography-vectors, libcrypto)");
        return;
    }
    for (auto _ : state)
    {
        CParser parser;
        if (!parser.LoadDer(der, true, true, false))
        {
            state.SkipWithError("decoding failed");
            return;
        }
        CByteArray out = parser.toDer();
        // The comparison is inside the timed loop, so its cost is part of the figure.
        if (out != der)
        {
            state.SkipWithError("not the same bytes");
            return;
        }
        benchmark::DoNotOptimize(out.data);
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) * der.count);
}

void BM_CertificateRoundTrip(benchmark::State& state) { RoundTrip(state, Certificate()); }

void BM_CertificateRoundTripLibcrypto(benchmark::State& state)
{
    const CByteArray der = Certificate();
    for (auto _ : state)
    {
        // d2i moves this pointer past what it has read, so it is set back to the start on every
        // pass.
        const unsigned char* in = der.data;
        X509* cert = d2i_X509(nullptr, &in, der.count);
        // libcrypto keeps the signed part's encoding from d2i and copies it
        // back; ours writes every element afresh.
        unsigned char* out = nullptr;
        const int n = i2d_X509(cert, &out);
        benchmark::DoNotOptimize(n);
        OPENSSL_free(out);
        X509_free(cert);
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) * der.count);
}

void BM_RsaPkcs8RoundTrip(benchmark::State& state) { RoundTrip(state, RsaPkcs8()); }

void BM_RsaPkcs8RoundTripLibcrypto(benchmark::State& state)
{
    const CByteArray der = RsaPkcs8();
    for (auto _ : state)
    {
        const unsigned char* in = der.data;
        PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &in, der.count);
        unsigned char* out = nullptr;
        // out must be null on each pass; otherwise i2d would write through the old pointer instead
        // of allocating.
        const int n = i2d_PKCS8_PRIV_KEY_INFO(info, &out);
        benchmark::DoNotOptimize(n);
        OPENSSL_free(out);
        PKCS8_PRIV_KEY_INFO_free(info);
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) * der.count);
}

// One OCTET STRING of 1 MB of random octets: exploration is tried and given up.
void BM_OctetString1MB(benchmark::State& state)
{
    std::mt19937 rng(1);
    CByteArray der;
    const unsigned n = 1u << 20;
    // Tag 04, then 83 for a length held in three bytes, then 10 00 00, which is 1048576. The
    // length is fixed here, so it has to change together with n.
    const unsigned char header[] = {0x04, 0x83, 0x10, 0x00, 0x00};
    der.Append(header, sizeof header);
    for (unsigned k = 0; k < n; ++k)
        der.Append(static_cast<unsigned char>(rng()), 1);
    RoundTrip(state, der);
}

// A SEQUENCE of many INTEGERs (100,000, and 10,000 to show the growth).
void BM_Integers(benchmark::State& state)
{
    CByteArray body;
    for (unsigned k = 0; k < static_cast<unsigned>(state.range(0)); ++k)
    {
        // The first value byte stays between 1 and 127, so it is neither a redundant zero nor a
        // sign bit, and each INTEGER is in its shortest form. For k = 300 the bytes are 02 02 02
        // 2C.
        const unsigned char integer[] = {0x02, 0x02, static_cast<unsigned char>(1 + (k >> 8) % 127),
                                         static_cast<unsigned char>(k)};
        body.Append(integer, sizeof integer);
    }
    CByteArray der;
    der.Append(static_cast<unsigned char>(0x30), 1);
    // The header needs the body's size, so the body is built first. At four bytes per INTEGER,
    // 100000 of them make 400000 bytes, and DER writes that length as 83 06 1A 80.
    AppendDerLength(der, body.count);
    der.Append(body, 0);
    RoundTrip(state, der);
}
} // namespace

BENCHMARK(BM_CertificateRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CertificateRoundTripLibcrypto)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RsaPkcs8RoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RsaPkcs8RoundTripLibcrypto)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OctetString1MB)->Unit(benchmark::kMillisecond);
// Ten times the elements should take about ten times as long if the cost is linear; a much larger
// ratio shows faster growth.
BENCHMARK(BM_Integers)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
