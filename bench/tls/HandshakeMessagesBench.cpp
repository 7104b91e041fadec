// The handshake messages beside the key operations they carry: a TLS 1.2 ServerKeyExchange built
// (a new x25519 share, its parameters signed) and checked (the signature verified, the share
// loaded) with a P-256 and an RSA-2048 certificate, and a TLS 1.3 CertificateVerify built and
// checked, each beside the same key operations made directly on the same bytes; a TLS 1.3
// ClientHello written and read; `openssl speed ecdsap256 rsa2048` run from this binary.

#include "bench/BenchKit.h"
#include "common/crypto/CHashBase.h"
#include "common/crypto/CSecureSocketCredentials.h"
#include "common/crypto/HashFactory.h"
#include "common/crypto/X509Certificate.h"
#include "common/tls/CSecureSocket.h"
#include "common/tls/HandshakeMessages.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Times handshake messages in pairs: one benchmark drives the message class through a socket's
// cipher spec, and its Raw partner repeats the key operation with the key at hand, so the gap
// between them shows what the message handling adds. The sockets get credentials and a role but no
// address; Prepare, PrepareTls13 and PrepareClient put them into the state a handshake would have
// reached. The Written helpers produce the bytes that the reading benchmarks consume. Both halves
// of a pair rely on the same Filled seeds, so a seed changed in Prepare must change in the Raw
// code too. Argument 0 selects P-256 and 1 RSA-2048.
typedef CSecureSocketMessages M;

// A key with a self-signed certificate, and credentials of them.
struct SIdentity
{
    explicit SIdentity(bool rsa)
    {
        // The certificate is only a workbench: its key pair and its encoded form are copied into
        // the members, and it goes away at the end of the constructor.
        X509::CCertificate certificate;
        if (rsa)
            certificate.keyPair.GenerateRSA(2048, 0);
        else
            certificate.keyPair.GenerateECC(1205);
        // The key pair must exist before this call, because a self-signed certificate carries the
        // public key and is signed with the private one.
        certificate.Create(nullptr, 3, CString("DE"), CString("Pit Lane"), CString("localhost"), CString(),
                           CString("localhost"), 102);
        certificate.Encode(der);
        key = certificate.keyPair;
        // Comes last, since it takes both members filled just above.
        credentials.reset(new CSecureSocketCredentials(key, der));
    }
    CKeyPair key;
    CByteArray der;
    // Owned here; the sockets get the bare pointer, so an SIdentity has to outlive the sockets
    // made from it.
    std::unique_ptr<CSecureSocketCredentials> credentials;
};

// Both identities are made at the first call, whichever is asked for, because key generation is
// slow and must not be repeated per benchmark. They are static, so the references and the
// credentials pointers taken from them stay valid while the benchmarks run.
const SIdentity& Identity(bool rsa)
{
    static const SIdentity p256(false), rsa2048(true);
    return rsa ? rsa2048 : p256;
}

// The fastest repetition beside the median: on a shared machine the least disturbed one.
double Fastest(const std::vector<double>& times)
{
    // An empty list gives 0, as min_element would return end(), which must not be dereferenced.
    return times.empty() ? 0 : *std::min_element(times.begin(), times.end());
}

// Repeatable bytes instead of random ones, so that two places can build equal input without
// sharing it. Each byte is 7 more than the last, modulo 256: Filled(3, 1) is 1, 8, 15, and
// Filled(32, 1) ends in 1 + 31 * 7 = 218.
CByteArray Filled(unsigned n, unsigned char seed)
{
    CByteArray out;
    for (unsigned k = 0; k < n; ++k)
        out.Append((unsigned char)(seed + k * 7), 1);
    return out;
}

// Sets what earlier messages would have negotiated. The randoms are part of the data signed in a
// ServerKeyExchange, so writer and reader must both come through here, or the signature made by
// one will not verify at the other. The client side of that exchange passes 0 as scheme, since the
// scheme comes with the message.
void Prepare(M::CCipherSpec& state, int version, int suite, int scheme)
{
    state.version = version;
    state.cipherSuite = suite;
    state.clientRandom = Filled(32, 1);
    state.serverRandom = Filled(32, 2);
    state.serverSignatureScheme = scheme;
    // Emptied before the append, so that x25519 (29) is the single group however often this runs
    // on the same spec.
    state.supportedGroups.count = 0;
    state.supportedGroups.Append(29, 1);
}

// The two suites differ only in how the server authenticates, ECDHE-RSA or ECDHE-ECDSA, both with
// AES-128-GCM and SHA-256; the suite has to fit the type of the certificate's key.
int SuiteOf(bool rsa)
{
    return rsa ? 0xC02F : 0xC02B;
}

// RSA needs a scheme per version: TLS 1.3 (version 5) no longer allows PKCS #1 v1.5 signatures in
// handshake messages, so it takes PSS, 0x0804, where TLS 1.2 takes 0x0401. ECDSA with P-256 and
// SHA-256 is 0x0403 in both.
int SchemeOf(bool rsa, int version)
{
    return rsa ? (version == 5 ? 0x0804 : 0x0401) : 0x0403;
}

// ---- ServerKeyExchange ----

void BM_ServerKeyExchangeWrite(benchmark::State& state)
{
    const bool rsa = state.range(0) != 0;
    const SIdentity& identity = Identity(rsa);
    CSecureSocket server(identity.credentials.get(), false);
    Prepare(server.cipherSpec, 4, SuiteOf(rsa), SchemeOf(rsa, 4));
    CByteArray bytes;
    for (auto _ : state)
    {
        // Constructed inside the loop, so the message's whole life is timed, as the Raw partner
        // also generates its share on each pass.
        M::CServerKeyExchange message(&server);
        message.Serialize(bytes);
        // The spec lives across passes; emptying its handshake record keeps a pass from starting
        // with what the one before left there.
        server.cipherSpec.handshakeMessages.Clear();
        benchmark::DoNotOptimize(bytes.data);
    }
    state.SetLabel(rsa ? "RSA-2048" : "P-256");
}
// The "min" column appears only when the benchmark is repeated, for example with
// --benchmark_repetitions=5, since the library computes statistics over repetitions.
BENCHMARK(BM_ServerKeyExchangeWrite)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);

// The same key operations directly: a new x25519 share and the signature over the randoms and the
// parameters, with the key at hand.
void BM_ServerKeyExchangeRawSign(benchmark::State& state)
{
    const bool rsa = state.range(0) != 0;
    const SIdentity& identity = Identity(rsa);
    // The message classes speak in TLS scheme codes and CKeyPair in its own algorithm ids; this
    // conversion keeps both halves of the pair on the same signature algorithm. It is done once,
    // outside the timing.
    const int algorithm = M::CSignatureScheme(SchemeOf(rsa, 4)).ToAlgorithmId();
    CByteArray signature;
    for (auto _ : state)
    {
        CKeyPair share;
        share.GenerateECC(1215);
        CByteArray data = Filled(32, 1);
        // The two seeds are those Prepare uses for the client's and the server's random, in that
        // order.
        data.Append(Filled(32, 2), 0);
        data.Append(share.GetPublicKey(), 0);
        identity.key.Sign(data, algorithm, signature);
        benchmark::DoNotOptimize(signature.data);
    }
    state.SetLabel(rsa ? "RSA-2048" : "P-256");
}
BENCHMARK(BM_ServerKeyExchangeRawSign)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);

// Makes one signed message for the reading benchmarks, outside their timed loops. The share and
// signature are new at each call, so a caller must take both from the same returned bytes.
CByteArray WrittenKeyExchange(bool rsa)
{
    CSecureSocket server(Identity(rsa).credentials.get(), false);
    Prepare(server.cipherSpec, 4, SuiteOf(rsa), SchemeOf(rsa, 4));
    M::CServerKeyExchange message(&server);
    CByteArray bytes;
    message.Serialize(bytes);
    return bytes;
}

// The message is written once and read again on each pass by a client that holds the same randoms.
// ReadMessage is the only call made on it, while the CertificateVerify reader needs VerifyMessage
// as well.
void BM_ServerKeyExchangeRead(benchmark::State& state)
{
    const bool rsa = state.range(0) != 0;
    const CByteArray bytes = WrittenKeyExchange(rsa);
    CSecureSocket client(nullptr, true);
    Prepare(client.cipherSpec, 4, SuiteOf(rsa), 0);
    // Stands in for the Certificate message that would have come earlier: the client has no
    // credentials of its own, and needs the server's public key to check the signature.
    client.cipherSpec.peerCertificate = Identity(rsa).der;
    for (auto _ : state)
    {
        M::CHandshakeProtocol reader(&client, M::CHandshakeProtocol::TypeNone);
        CStream in(bytes, 0);
        // The caller owns the message that ReadMessage returns; the unique_ptr frees it within the
        // pass, so that cost is timed too.
        std::unique_ptr<M::CMessage> message(reader.ReadMessage(in));
        if (!message)
            state.SkipWithError("the key exchange did not read");
        client.cipherSpec.handshakeMessages.Clear();
    }
    state.SetLabel(rsa ? "RSA-2048" : "P-256");
}
BENCHMARK(BM_ServerKeyExchangeRead)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);

// The same checks directly: the share loaded and the signature verified with the key at hand.
void BM_ServerKeyExchangeRawVerify(benchmark::State& state)
{
    const bool rsa = state.range(0) != 0;
    const CByteArray bytes = WrittenKeyExchange(rsa);
    // Parameters: 4 bytes of header, then curve type, group, length and the 32-byte point.
    const CByteArray params(bytes.data + 4, 36);
    // The point starts after 4 bytes of message header and 4 of parameters (curve type 1, group 2,
    // length 1), hence offset 8.
    const CByteArray point(bytes.data + 8, 32);
    // Offset 42 is just past the header, the parameters and the 2-byte signature scheme. Two
    // length bytes follow, so the signature starts at 44; with RSA-2048 the message has 300 bytes
    // and 300 - 42 - 2 leaves the 256 of the signature.
    const unsigned at = 4 + 36 + 2;
    const CByteArray signature(bytes.data + at + 2, bytes.count - at - 2);
    CByteArray seed = Filled(32, 1);
    seed.Append(Filled(32, 2), 0);
    // The signed bytes are client random, server random and parameters, 32 + 32 + 36 = 100. Their
    // order and extent must match what the server signed, or Verify fails.
    seed.Append(params, 0);
    const int algorithm = M::CSignatureScheme(SchemeOf(rsa, 4)).ToAlgorithmId();
    const CKeyPair& key = Identity(rsa).key;
    for (auto _ : state)
    {
        CKeyPair share;
        share.Import(1215, point);
        const bool ok = key.Verify(seed, algorithm, signature);
        if (!ok)
            state.SkipWithError("the signature did not verify");
        benchmark::DoNotOptimize(ok);
    }
    state.SetLabel(rsa ? "RSA-2048" : "P-256");
}
BENCHMARK(BM_ServerKeyExchangeRawVerify)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);

// ---- CertificateVerify (TLS 1.3, the server's) ----

const CByteArray& Transcript()
{
    // Some 4 KiB stand for the messages exchanged so far. Built once and shared by the message
    // benchmarks and SignedContent, because both sides must hash identical bytes.
    static const CByteArray transcript = Filled(4096, 3);
    return transcript;
}

// Resets the transcript to exactly Transcript(). The signature covers its hash, so one byte more
// or less would make signing and checking disagree.
void PrepareTls13(M::CCipherSpec& cipherSpec, bool rsa)
{
    Prepare(cipherSpec, 5, 0x1301, SchemeOf(rsa, 5));
    cipherSpec.handshakeMessages.Clear();
    cipherSpec.handshakeMessages.WriteBytes(Transcript());
}

// Unlike the key exchange, this message depends on the transcript, so the spec is prepared anew
// for each pass. Pausing the timer keeps the 4 KiB copy out of the figure.
void BM_CertificateVerifyWrite(benchmark::State& state)
{
    const bool rsa = state.range(0) != 0;
    CSecureSocket server(Identity(rsa).credentials.get(), false);
    CByteArray bytes;
    for (auto _ : state)
    {
        state.PauseTiming();
        PrepareTls13(server.cipherSpec, rsa);
        state.ResumeTiming();
        M::CCertificateVerify message(&server);
        message.Serialize(bytes);
        benchmark::DoNotOptimize(bytes.data);
    }
    state.SetLabel(rsa ? "RSA-2048 rsa_pss_rsae_sha256" : "P-256");
}
BENCHMARK(BM_CertificateVerifyWrite)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);

// The signed content of RFC 8446 section 4.4.3: 64 spaces, the context, a zero byte and the
// transcript hash.
CByteArray SignedContent()
{
    CByteArray content;
    content.Fill(0x20, 64);
    // The length is given, 33 characters, so the string's own terminator is left out; the
    // separating zero byte is appended on the next line.
    content.Append(CByteArray("TLS 1.3, server CertificateVerify", 33), 0);
    content.Append((unsigned char)0, 1);
    std::unique_ptr<CHashBase> hash(CreateHashFunction(102u));
    // With the 32 bytes of SHA-256 the content comes to 64 + 33 + 1 + 32 = 130 bytes.
    content.Append(hash->Compute(Transcript()), 0);
    return content;
}

// SignedContent is built inside the loop on purpose of comparison: hashing the transcript belongs
// to the work of the message as well as the signature.
void BM_CertificateVerifyRawSign(benchmark::State& state)
{
    const bool rsa = state.range(0) != 0;
    const int algorithm = M::CSignatureScheme(SchemeOf(rsa, 5)).ToAlgorithmId();
    CByteArray signature;
    for (auto _ : state)
    {
        Identity(rsa).key.Sign(SignedContent(), algorithm, signature);
        benchmark::DoNotOptimize(signature.data);
    }
    state.SetLabel(rsa ? "RSA-2048 rsa_pss_rsae_sha256" : "P-256");
}
BENCHMARK(BM_CertificateVerifyRawSign)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);

// Uses the same prepared transcript as the reader, so the returned signature verifies there
// although the two sockets never exchange anything.
CByteArray WrittenCertificateVerify(bool rsa)
{
    CSecureSocket server(Identity(rsa).credentials.get(), false);
    PrepareTls13(server.cipherSpec, rsa);
    M::CCertificateVerify message(&server);
    CByteArray bytes;
    message.Serialize(bytes);
    return bytes;
}

// Reading and verifying are two steps here: ReadMessage parses the bytes, and VerifyMessage checks
// the signature against the client's transcript and the peer certificate, both of which must be
// set before it.
void BM_CertificateVerifyRead(benchmark::State& state)
{
    const bool rsa = state.range(0) != 0;
    const CByteArray bytes = WrittenCertificateVerify(rsa);
    CSecureSocket client(nullptr, true);
    for (auto _ : state)
    {
        state.PauseTiming();
        PrepareTls13(client.cipherSpec, rsa);
        client.cipherSpec.peerCertificate = Identity(rsa).der;
        state.ResumeTiming();
        M::CHandshakeProtocol reader(&client, M::CHandshakeProtocol::TypeNone);
        CStream in(bytes, 0);
        std::unique_ptr<M::CMessage> message(reader.ReadMessage(in));
        // The null test comes first, so the cast and the call are reached only with a message in
        // hand.
        if (!message || !static_cast<M::CCertificateVerify*>(message.get())->VerifyMessage())
            state.SkipWithError("the signature did not verify");
    }
    state.SetLabel(rsa ? "RSA-2048 rsa_pss_rsae_sha256" : "P-256");
}
BENCHMARK(BM_CertificateVerifyRead)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);

void BM_CertificateVerifyRawVerify(benchmark::State& state)
{
    const bool rsa = state.range(0) != 0;
    const CByteArray bytes = WrittenCertificateVerify(rsa);
    // Skips 4 bytes of header, 2 of scheme and 2 of signature length; for RSA-2048 the 264 bytes
    // leave a signature of 256.
    const CByteArray signature(bytes.data + 8, bytes.count - 8);
    const int algorithm = M::CSignatureScheme(SchemeOf(rsa, 5)).ToAlgorithmId();
    for (auto _ : state)
    {
        const bool ok = Identity(rsa).key.Verify(SignedContent(), algorithm, signature);
        if (!ok)
            state.SkipWithError("the signature did not verify");
        benchmark::DoNotOptimize(ok);
    }
    state.SetLabel(rsa ? "RSA-2048 rsa_pss_rsae_sha256" : "P-256");
}
BENCHMARK(BM_CertificateVerifyRawVerify)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);

// ---- ClientHello (TLS 1.3, no ticket) ----

void PrepareClient(CSecureSocket& client)
{
    // Reset comes first, so it cannot undo the settings that follow; the extensions are then
    // emptied so that the one set here is the only one the hello starts from.
    client.cipherSpec.Reset();
    client.cipherSpec.version = 5;
    client.cipherSpec.InitCiphers(1, nullptr);
    client.cipherSpec.extensions.Clear();
    client.cipherSpec.extensions.Set(0, "0000096c6f63616c686f7374", true);
}

// Its new x25519 share included.
void BM_ClientHelloWrite(benchmark::State& state)
{
    CSecureSocket client(nullptr, true);
    PrepareClient(client);
    CByteArray bytes;
    for (auto _ : state)
    {
        M::CClientHello hello(&client, nullptr, true);
        hello.Serialize(bytes);
        benchmark::DoNotOptimize(bytes.data);
    }
}
BENCHMARK(BM_ClientHelloWrite)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);

// The share of BM_ClientHelloWrite on its own. If the hello took 50 microseconds and this 40, the
// remaining 10 would be the message itself.
void BM_X25519KeyShare(benchmark::State& state)
{
    for (auto _ : state)
    {
        CKeyPair share;
        share.GenerateECC(1215);
        CByteArray point = share.GetPublicKey();
        benchmark::DoNotOptimize(point.data);
    }
}
BENCHMARK(BM_X25519KeyShare)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);

// The server's reading: version, scheme, groups and the client's share loaded.
void BM_ClientHelloRead(benchmark::State& state)
{
    CSecureSocket client(nullptr, true);
    PrepareClient(client);
    M::CClientHello hello(&client, nullptr, true);
    CByteArray bytes;
    hello.Serialize(bytes);
    CSecureSocket server(Identity(false).credentials.get(), false);
    // The server's counterpart of PrepareClient: role 0 instead of 1, and with credentials, since
    // the server must choose a scheme its key can sign with.
    server.cipherSpec.InitCiphers(0, Identity(false).credentials.get());
    for (auto _ : state)
    {
        M::CHandshakeProtocol reader(&server, M::CHandshakeProtocol::TypeNone);
        CStream in(bytes, 0);
        std::unique_ptr<M::CMessage> message(reader.ReadMessage(in));
        if (!message)
            state.SkipWithError("the hello did not read");
    }
}
BENCHMARK(BM_ClientHelloRead)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);

// The key part of BM_ClientHelloRead: the peer's 32-byte point is made once, and only its import
// into a fresh key pair is timed.
void BM_X25519KeyLoad(benchmark::State& state)
{
    CKeyPair peer;
    peer.GenerateECC(1215);
    const CByteArray point = peer.GetPublicKey();
    for (auto _ : state)
    {
        CKeyPair share;
        share.Import(1215, point);
        benchmark::DoNotOptimize(share.GetKey());
    }
}
BENCHMARK(BM_X25519KeyLoad)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);

// ---- openssl ----

void BM_OpensslSpeedSignatures(benchmark::State& state)
{
    std::string text;
    for (auto _ : state)
        text = benchkit::Output("openssl speed -seconds 2 ecdsap256 rsa2048 2>/dev/null");
    double sign = 0, verify = 0;
    benchkit::OpensslSpeedTimes(text, "rsa 2048 bits", true, sign, verify);
    // Stored before the next call, which reuses sign and verify for the ECDSA figures.
    state.counters["rsa_sign_us"] = sign;
    state.counters["rsa_verify_us"] = verify;
    benchkit::OpensslSpeedTimes(text, "ecdsa (nistp256)", true, sign, verify);
    state.counters["ecdsa_sign_us"] = sign;
    state.counters["ecdsa_verify_us"] = verify;
}
// One iteration is enough, as openssl does its own repeating for two seconds per measured
// operation; the time shown for this benchmark is that of the command, and the results are in the
// counters.
BENCHMARK(BM_OpensslSpeedSignatures)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
