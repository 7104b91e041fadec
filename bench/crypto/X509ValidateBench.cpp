// Validating a three-certificate server chain (anchor, intermediate, end
// entity; all RSA-2048 or all P-256, SHA-256) beside libcrypto's
// X509_verify_cert in the same run, and beside the two signature checks the
// validation makes, done with the key pairs alone.
#include "common/base/CByteArray.h"
#include "common/base/CDateTime.h"
#include "common/crypto/X509Certificate.h"
#include "common/crypto/X509Validate.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// X509ValidateReference.cpp
bool ReferenceValidate(const std::vector<std::vector<unsigned char>>& chain, const char* host);

namespace
{
// python3-cryptography makes both chains once; they print as hex lines, the
// end entity first and the anchor last.
const char* const maker = R"(/usr/bin/python3 - <<'PY'
import datetime
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.x509.oid import NameOID, ExtendedKeyUsageOID
now = datetime.datetime.utcnow()
def key(kind):
    return rsa.generate_private_key(65537, 2048) if kind == "rsa" else ec.generate_private_key(ec.SECP256R1())
def cert(cn, k, issuer, signer, ca):
    b = (x509.CertificateBuilder().subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)]))
         .issuer_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, issuer)])).public_key(k.public_key())
         .serial_number(x509.random_serial_number()).not_valid_before(now - datetime.timedelta(days=1))
         .not_valid_after(now + datetime.timedelta(days=30)))
    if ca:
        b = b.add_extension(x509.BasicConstraints(ca=True, path_length=None), True)
    else:
        b = b.add_extension(x509.SubjectAlternativeName([x509.DNSName("bench.test")]), False)
        b = b.add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), False)
    return b.sign(signer, hashes.SHA256()).public_bytes(serialization.Encoding.DER).hex()
for kind in ("rsa", "p256"):
    r, m, l = key(kind), key(kind), key(kind)
    print(kind, cert("bench.test", l, "Bench Mid", m, False), cert("Bench Mid", m, "Bench Root", r, True),
          cert("Bench Root", r, "Bench Root", r, True))
PY)";

// Turns two hex digits at a time into one byte: "3082" gives 30 and 82. The i + 1 bound drops an
// odd last digit instead of reading past the end, and an empty string gives an empty array.
CByteArray FromHex(const std::string& hex)
{
    CByteArray out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.Append(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)), 1);
    return out;
}

// The first call runs the script and stores the chains of both kinds; later calls are map lookups.
// The returned references stay valid for the rest of the run, and an unknown kind gets an empty
// list, which the callers must check for before indexing.
const std::vector<CByteArray>& Chain(const std::string& kind)
{
    static const std::map<std::string, std::vector<CByteArray>> chains = []
    {
        std::map<std::string, std::vector<CByteArray>> out;
        FILE* pipe = popen(maker, "r");
        // A line carries three certificates at two characters per byte, so 16383 characters hold
        // about 8 KB of DER. fgets would split a longer line, and its remainder would be taken for
        // a line of another kind.
        char line[16384];
        while (pipe && fgets(line, sizeof line, pipe))
        {
            std::vector<std::string> words;
            std::string word;
            for (const char* p = line; *p; ++p)
            {
                if (*p == ' ' || *p == '\n')
                {
                    // Words are closed by a space or newline; the test skips empty ones when
                    // separators follow each other. The newline that print writes closes the last
                    // certificate.
                    if (!word.empty())
                        words.push_back(word);
                    word.clear();
                }
                else
                    word += *p;
            }
            // Word 0 is the kind and the rest are certificates in printed order, so index 0 is the
            // end entity, 1 the intermediate and 2 the anchor. A blank line has no words, so the
            // loop does not run and words[0] is not touched.
            for (size_t i = 1; i < words.size(); ++i)
                out[words[0]].push_back(FromHex(words[i]));
        }
        // If popen failed, the reading loop was skipped and the map stays empty, which the callers
        // report as "no chain".
        if (pipe)
            pclose(pipe);
        return out;
    }();
    // Static because the function returns a reference; a local empty vector would be gone by then.
    static const std::vector<CByteArray> none;
    const auto found = chains.find(kind);
    return found == chains.end() ? none : found->second;
}

void Validate(benchmark::State& state, const std::string& kind)
{
    const std::vector<CByteArray>& chain = Chain(kind);
    // Fewer than three certificates means the script did not produce this kind, and the indexing
    // below would go out of range.
    if (chain.size() != 3)
    {
        state.SkipWithError("no chain");
        return;
    }
    CArray<CByteArray> received, anchors;
    // The server's part, end entity first and then the intermediate, is kept apart from the
    // anchor, which is what the caller trusts and not something received.
    received.Append(chain[0], 1);
    received.Append(chain[1], 1);
    anchors.Append(chain[2], 1);
    // Taken once, so all passes validate at the same moment. The script makes certificates valid
    // from one day before their creation to thirty days after, so a fresh chain is within its
    // dates.
    const CDateTime now = CurrentDateTimeUtc();
    for (auto _ : state)
    {
        X509::SChainResult result;
        // The host has to match the DNS name the script puts in the end entity. Input is DER in
        // each pass, so decoding is part of the time.
        if (!X509::ValidateChain(received, anchors, now, 1, "bench.test", 0, false, result))
            state.SkipWithError(X509::ChainReasonText(result.reason));
    }
}

void Reference(benchmark::State& state, const std::string& kind)
{
    // The bytes are copied into standard vectors before the loop, because ReferenceValidate takes
    // no CByteArray. The order is kept, with the anchor last.
    std::vector<std::vector<unsigned char>> chain;
    for (const CByteArray& der : Chain(kind))
        chain.emplace_back(der.data, der.data + der.count);
    if (chain.size() != 3)
    {
        state.SkipWithError("no chain");
        return;
    }
    // The reference also starts from DER in each pass, so its figure includes decoding just as the
    // one of Validate does.
    for (auto _ : state)
        if (!ReferenceValidate(chain, "bench.test"))
            state.SkipWithError("libcrypto refused the chain");
}

// The two checks alone: keys and signed bytes prepared outside the loop.
void Signatures(benchmark::State& state, const std::string& kind)
{
    const std::vector<CByteArray>& chain = Chain(kind);
    if (chain.size() != 3)
    {
        state.SkipWithError("no chain");
        return;
    }
    X509::CCertificate leaf(chain[0]), mid(chain[1]), root(chain[2]);
    // The script uses one key type for a whole chain, so the same id fits both signatures: 504 for
    // RSA, 509 for P-256.
    const int id = kind == "rsa" ? 504 : 509;
    // A certificate's signature covers its to-be-signed part and not the whole encoding, so those
    // are the bytes to check.
    const CByteArray leafSigned = leaf.GetToBeSigned(), midSigned = mid.GetToBeSigned();
    const CByteArray leafSignature = leaf.signature.GetBits(), midSignature = mid.signature.GetBits();
    for (auto _ : state)
    {
        // Each certificate is checked with the key of the one above it: the intermediate's key for
        // the end entity, the anchor's for the intermediate. The anchor's own signature is not
        // checked. When the first check succeeds, the second one runs too, so a good pass costs
        // exactly two.
        if (!mid.keyPair.Verify(leafSigned, id, leafSignature) || !root.keyPair.Verify(midSigned, id, midSignature))
            state.SkipWithError("a signature does not verify");
    }
}

// One SubjectPublicKeyInfo into a key pair, as the validation does for each
// key it uses.
void ImportKey(benchmark::State& state, const std::string& kind)
{
    const std::vector<CByteArray>& chain = Chain(kind);
    if (chain.size() != 3)
    {
        state.SkipWithError("no chain");
        return;
    }
    // The intermediate's key is decoded and exported once before the loop, so a pass starts from
    // encoded bytes and times the import alone.
    const CByteArray spki = X509::CCertificate(chain[1]).keyPair.Export(0, true);
    for (auto _ : state)
    {
        // A new object in each pass keeps an earlier import from affecting the next; its
        // construction and destruction are included.
        CKeyPair key;
        if (!key.Import(spki))
            state.SkipWithError("no key");
    }
}

void BM_ImportKeyRsa2048(benchmark::State& state) { ImportKey(state, "rsa"); }
void BM_ImportKeyP256(benchmark::State& state) { ImportKey(state, "p256"); }
BENCHMARK(BM_ImportKeyRsa2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImportKeyP256)->Unit(benchmark::kMicrosecond);

// For each key type, the time of Validate less that of Signatures shows what decoding and the
// remaining checks cost, and Reference gives libcrypto's time for the same chain.
void BM_ValidateRsa2048(benchmark::State& state) { Validate(state, "rsa"); }
void BM_ValidateRsa2048Libcrypto(benchmark::State& state) { Reference(state, "rsa"); }
void BM_TwoSignatureChecksRsa2048(benchmark::State& state) { Signatures(state, "rsa"); }
void BM_ValidateP256(benchmark::State& state) { Validate(state, "p256"); }
void BM_ValidateP256Libcrypto(benchmark::State& state) { Reference(state, "p256"); }
void BM_TwoSignatureChecksP256(benchmark::State& state) { Signatures(state, "p256"); }
BENCHMARK(BM_ValidateRsa2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValidateRsa2048Libcrypto)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwoSignatureChecksRsa2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValidateP256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValidateP256Libcrypto)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwoSignatureChecksP256)->Unit(benchmark::kMicrosecond);
} // namespace
