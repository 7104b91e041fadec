// Decoding a 1.5 KB certificate into X509::CCertificate (its key imported) beside
// libcrypto's d2i_X509 with X509_get_pubkey, and making a P-256 server certificate
// (kind 3, signed by a P-256 authority) beside `openssl speed ecdsap256`, run in
// the same process.
#include "common/base/CByteArray.h"
#include "common/crypto/X509Certificate.h"

#include "bench/BenchKit.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// X509CertificateReference.cpp
std::vector<unsigned char> ReferenceCertificateDer(const char* pemPath);
// True when the n bytes parse as a certificate and its public key can be extracted. Both objects
// are freed before it returns, so the caller has nothing to release.
bool ReferenceDecode(const unsigned char* der, long n);

namespace
{
// Reads the PEM file on the first call and keeps its DER form for both decoding cases. If the file
// cannot be opened or parsed, the vector is empty, and the libcrypto case then reports "no key".
const CByteArray& Certificate()
{
    static const CByteArray der = []
    {
        const std::vector<unsigned char> bytes = ReferenceCertificateDer(
            "/usr/lib/python3/dist-packages/cryptography_vectors/x509/cryptography.io.pem");
        return CByteArray(bytes.data(), static_cast<unsigned>(bytes.size()));
    }();
    return der;
}

void BM_DecodeCertificate(benchmark::State& state)
{
    // Fetched before the loop, so reading the file and converting it are not timed.
    const CByteArray& der = Certificate();
    for (auto _ : state)
    {
        X509::CCertificate cert(der);
        // Checking the key inside the loop confirms that the import, a part of what is measured,
        // took place.
        if (!cert.keyPair.IsValid())
            state.SkipWithError("no key");
        benchmark::DoNotOptimize(cert.version);
    }
    state.counters["bytes"] = der.count;
}
BENCHMARK(BM_DecodeCertificate)->Unit(benchmark::kMicrosecond);

void BM_DecodeCertificateLibcrypto(benchmark::State& state)
{
    const CByteArray& der = Certificate();
    for (auto _ : state)
    {
        if (!ReferenceDecode(der.data, static_cast<long>(der.count)))
            state.SkipWithError("no key");
    }
}
BENCHMARK(BM_DecodeCertificateLibcrypto)->Unit(benchmark::kMicrosecond);

void BM_CreateServerP256(benchmark::State& state)
{
    // The library may call this function several times while it settles the iteration count. The
    // statics keep the keys and the authority across those calls, and the validity test makes the
    // setup run once.
    static CKeyPair authorityKey, serverKey;
    static X509::CCertificate authority;
    if (!authority.keyPair.IsValid())
    {
        authorityKey.GenerateECC(1205);
        serverKey.GenerateECC(1205);
        // The key pair has to be in place before Create. The authority is made with a null issuer,
        // while the server certificates below are given the authority as theirs.
        authority.keyPair = authorityKey;
        authority.Create(nullptr, 1, CString("DE"), CString("Pit Lane"), CString("Root"), CString(),
                         CString(), 102);
    }
    for (auto _ : state)
    {
        // The clock is stopped while the certificate is constructed and the key copied in, leaving
        // Create and the destruction at the end of the pass to be timed.
        state.PauseTiming();
        X509::CCertificate cert;
        cert.keyPair = serverKey;
        state.ResumeTiming();
        if (!cert.Create(&authority, 3, CString("DE"), CString("Pit Lane"), CString("timing.example"),
                         CString(), CString("timing.example"), 102))
            state.SkipWithError("not made");
    }
}
BENCHMARK(BM_CreateServerP256)->Unit(benchmark::kMicrosecond);

using benchkit::Output;

// The microseconds of one signature and one check from the table's operations per second.
void BM_OpensslSpeedEcdsaP256(benchmark::State& state)
{
    std::string text;
    for (auto _ : state)
        text = Output("openssl speed -seconds 2 ecdsap256 2>/dev/null");
    const size_t at = text.rfind("ecdsa (nistp256)");
    if (at == std::string::npos)
        return;
    // The label is 16 characters long. Two times and then two rates follow; the rates are used
    // because the times are printed with few decimals. 40000 signatures per second become 1e6 /
    // 40000 = 25 microseconds. Without the row, the function returns above and sets no counters.
    std::istringstream in(text.substr(at + 16));
    std::string t1, t2, r1, r2;
    in >> t1 >> t2 >> r1 >> r2;
    state.counters["sign_us"] = 1e6 / std::atof(r1.c_str());
    state.counters["verify_us"] = 1e6 / std::atof(r2.c_str());
}
BENCHMARK(BM_OpensslSpeedEcdsaP256)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
