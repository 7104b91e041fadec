// Scalar multiplications on P-256, P-384 and P-521 (fixed base G and a variable base), P-256
// ECDH, x25519 and x448, beside `openssl speed` run from this binary, so both share the
// machine's load. Every secret multiplication here is blinded as in use. The million-round
// x25519 iteration is checked against python3-cryptography at the end (a long run, one
// iteration).
#include "common/base/CByteArray.h"
#include "common/base/CString.h"
#include "common/crypto/CEccKey.h"
#include "common/crypto/CEccMontgomeryPoint.h"

#include "bench/BenchKit.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace
{
using benchkit::Output;

CLint Scalar(const CEccKey& key)
{
    CLint k;
    do
        k.Random(key.n.BitLength(), false);
    while (k.IsZero() || k >= key.n);
    return k;
}

CByteArray Encoded(const CEccKey& key, const CEccCurvePoint& point)
{
    if (key.kind == EccKindMontgomery)
        return CEccMontgomeryPoint(point).toBytes();
    const unsigned bits = 8 * ((key.fieldBits + 7) / 8);
    CByteArray out;
    out.Append(static_cast<unsigned char>(4), 1);
    out = out + point.X.toLint().toByteArray(true, bits) + point.Y.toLint().toByteArray(true, bits);
    return out;
}

void BM_EccFixedBase(benchmark::State& state)
{
    const CEccKey key(static_cast<int>(state.range(0)));
    const CLint k = Scalar(key);
    for (auto _ : state)
    {
        CEccCurvePoint q = key.generator.scalarMultiplySecret(k);
        benchmark::DoNotOptimize(q);
    }
    state.SetLabel(key.curveOID.c_str());
}
BENCHMARK(BM_EccFixedBase)->Arg(1205)->Arg(1206)->Arg(1207)->Unit(benchmark::kMicrosecond);

void BM_EccVariableBase(benchmark::State& state)
{
    const CEccKey key(static_cast<int>(state.range(0)));
    const CEccCurvePoint base = key.generator.scalarMultiply(Scalar(key));
    const CLint k = Scalar(key);
    for (auto _ : state)
    {
        CEccCurvePoint q = base.scalarMultiplySecret(k);
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(BM_EccVariableBase)->Arg(1205)->Arg(1206)->Arg(1207)->Unit(benchmark::kMicrosecond);

// A whole agreement as TLS runs it: the peer's point decoded and validated, the blinded
// product, the fixed-length secret.
void BM_EcdhSharedSecret(benchmark::State& state)
{
    CEccKey key(static_cast<int>(state.range(0)));
    const CByteArray peer = Encoded(key, key.generator.scalarMultiply(Scalar(key)));
    key.privateScalar = Scalar(key);
    for (auto _ : state)
    {
        CByteArray secret;
        benchmark::DoNotOptimize(key.computeSharedSecret(peer, secret));
    }
}
BENCHMARK(BM_EcdhSharedSecret)
    ->Arg(1205)
    ->Arg(1206)
    ->Arg(1207)
    ->Arg(1215)
    ->Arg(1216)
    ->Unit(benchmark::kMicrosecond);

// openssl's time per agreement, from its operations per second.
void BM_OpensslSpeedEcdh(benchmark::State& state)
{
    std::string text;
    for (auto _ : state)
        text = Output("openssl speed -seconds 3 ecdhp256 ecdhp384 ecdhp521 ecdhx25519 ecdhx448 2>/dev/null");
    const char* names[] = {"(nistp256)", "(nistp384)", "(nistp521)", "(X25519)", "(X448)"};
    const char* counters[] = {"p256_us", "p384_us", "p521_us", "x25519_us", "x448_us"};
    for (int i = 0; i < 5; ++i)
    {
        size_t at = text.rfind(names[i]);
        if (at == std::string::npos)
            continue;
        std::istringstream in(text.substr(at + std::string(names[i]).size()));
        std::string seconds;
        double perSecond = 0;
        in >> seconds >> perSecond;
        if (perSecond > 0)
            state.counters[counters[i]] = 1e6 / perSecond;
    }
}
BENCHMARK(BM_OpensslSpeedEcdh)->Iterations(1)->Unit(benchmark::kMillisecond);

// The RFC 7748 iteration, one million rounds: k and u start as 9, then k = X25519(k, u) and u
// takes the old k. The label says whether the result equals python3-cryptography's.
void BM_X25519MillionRounds(benchmark::State& state)
{
    CEccKey key(1215);
    CByteArray k, u;
    for (auto _ : state)
    {
        k.Fill(0, 32);
        k.data[0] = 9;
        u = k;
        for (int round = 0; round < 1000000; ++round)
        {
            CByteArray reversed(k);
            for (unsigned i = 0; i < 32; ++i)
                reversed.data[i] = k.data[31 - i];
            key.privateScalar = CLint(reversed, false);
            CByteArray next;
            key.computeSharedSecret(u, next);
            u = k;
            k = next;
        }
    }
    std::string reference =
        Output("/usr/bin/python3 -c 'from cryptography.hazmat.primitives.asymmetric.x25519 import *\n"
               "k = u = bytes([9]) + bytes(31)\n"
               "for _ in range(1000000):\n"
               "    k, u = "
               "X25519PrivateKey.from_private_bytes(k).exchange(X25519PublicKey.from_public_bytes(u)), k\n"
               "print(k.hex())'");
    while (!reference.empty() && reference.back() == '\n')
        reference.pop_back();
    const std::string ours = CString(k.toHex(false, false, false, false, 0)).c_str();
    state.SetLabel(ours == reference ? "equals python3-cryptography" : "MISMATCH " + ours + " " + reference);
}
BENCHMARK(BM_X25519MillionRounds)->Iterations(1)->Unit(benchmark::kSecond);
} // namespace
