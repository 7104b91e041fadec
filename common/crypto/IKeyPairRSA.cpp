// Built into lw_pki.
#include "common/crypto/IKeyPairRSA.h"

#include "common/base/CLogger.h"
#include "common/crypto/AlgorithmRegistry.h"
#include "common/crypto/CAsn1Object.h"
#include "common/crypto/CHashBase.h"
#include "common/crypto/CHashSHA.h"
#include "common/crypto/CKeyPairRSAX509.h"
#include "common/crypto/CPkcs1.h"
#include "common/crypto/CPkcs8.h"
#include "common/crypto/HashFactory.h"
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"

#include <memory>
#include <vector>

namespace
{
// The id Import requires in a PKCS #8 wrapper before it looks inside, and the one Export writes
// there. GetAlgorithmId returns the same number, so the two must change together.
const int kRsaEncryption = 1100;

// Sign and Verify both branch on this range, so an id is PSS in both or in neither; 511 and 518
// already take the v1.5 path.
bool IsPss(int id) { return id >= 512 && id <= 517; }

// The hash's DigestInfo naming the algorithm oid, with NULL or without parameters.
CByteArray DigestInfo(int oidId, bool nullParameters, const CByteArray& digest)
{
    CAsn1Signature info;
    // An id that SetAlgorithm refuses gives an empty array, which DigestInfoPrefixes drops through
    // its length test.
    if (!info.Aid().SetAlgorithm(oidId))
        return CByteArray();
    info.Aid().SetNullParameters(nullParameters);
    info.Digest().SetOctets(digest);
    return info.toDer();
}

// Maps a hash id to its v1.5 signature id, 0 when there is none. The two series do not run in step
// (100 gives 502, 101 gives 501), so no fixed offset can replace the switch.
int RsaSignatureOf(int hash)
{
    switch (hash)
    {
    case 100:
        return 502;
    case 101:
        return 501;
    case 102:
        return 504;
    case 103:
        return 505;
    case 104:
        return 506;
    case 105:
        return 503;
    default:
        return 0;
    }
}

// What a DigestInfo of the hash holds before the digest octets, in the forms a check accepts:
// named by the hash and by its v1.5 signature algorithm, with NULL and without parameters.
// Encoded once, by the template, for every hash with an OID.
struct SDigestInfoForms
{
    int hash;
    // At most four entries, two names times two parameter forms. Each one includes the DER length
    // bytes, so it fits just one digest length.
    std::vector<CByteArray> prefixes;
};

// Returns a pointer into a table that lives as long as the process, or null for a hash without an
// entry.
const std::vector<CByteArray>* DigestInfoPrefixes(int hash)
{
    // A function-local static is initialized once even when threads race for it, and afterwards
    // the table is only read, so no lock is needed.
    static const std::vector<SDigestInfoForms> table = [] {
        std::vector<SDigestInfoForms> forms;
        for (int h = 100; h <= 105; ++h)
        {
            std::unique_ptr<CHashBase> function(CreateHashFunction(static_cast<unsigned>(h)));
            if (!function || GetAlgorithmOid(h).IsEmpty())
                continue;
            // DigestInfo ends with the digest octets, so encoding a dummy of the right length and
            // cutting it off leaves the prefix with correct length bytes. For SHA-256 with NULL,
            // 51 bytes are encoded and 51 - 32 = 19 are kept.
            CByteArray zeros;
            zeros.Fill(0, function->Compute(CByteArray()).count);
            SDigestInfoForms entry{h, {}};
            for (int name : {h, RsaSignatureOf(h)})
                for (bool nullParameters : {true, false})
                {
                    const CByteArray info = DigestInfo(name, nullParameters, zeros);
                    if (info.count > zeros.count)
                        entry.prefixes.push_back(info.Left(info.count - zeros.count));
                }
            forms.push_back(entry);
        }
        return forms;
    }();
    for (const SDigestInfoForms& entry : table)
        if (entry.hash == hash)
            return &entry.prefixes;
    return nullptr;
}

// Whether the block is 00 01, FF padding, 00, then prefix and digest, filling it exactly.
bool IsBlockOf(const CByteArray& block, const CByteArray& prefix, const CByteArray& digest)
{
    // The 11 is two lead bytes, at least eight FF and the 00 separator. This test must come first:
    // it ensures that k - t - 1 cannot wrap and that the indexes exist. With k = 256 and t = 51
    // the separator is at index 204 and the FF bytes fill 2 to 203.
    const unsigned k = block.count, t = prefix.count + digest.count;
    if (t + 11 > k || block.data[0] != 0x00 || block.data[1] != 0x01 || block.data[k - t - 1] != 0x00)
        return false;
    for (unsigned i = 2; i < k - t - 1; ++i)
        if (block.data[i] != 0xFF)
            return false;
    const unsigned char* tail = block.data + k - t;
    for (unsigned i = 0; i < prefix.count; ++i)
        if (tail[i] != prefix.data[i])
            return false;
    for (unsigned i = 0; i < digest.count; ++i)
        if (tail[prefix.count + i] != digest.data[i])
            return false;
    return true;
}

bool IsText(const CElement& element)
{
    const CTokens::Token type = element.GetType();
    return type == CTokens::STRING || type == CTokens::ASTRING || type == CTokens::LABEL;
}

// The value node of the member named key among one object's members; null when absent.
const CElementNode* Member(const CElementNode* members, const char* key)
{
    // Members are siblings linked by next, each a colon operator whose content is the value. The
    // first match wins when a name occurs twice, and a null list gives null. The result points
    // into the parser's tree, so the parser must outlive its use.
    for (const CElementNode* node = members; node; node = node->next)
        if (node->op && node->op->GetType() == CTokens::COLON && IsText(node->element) && node->element == key)
            return node->op->content;
    return nullptr;
}
} // namespace

IKeyPairRSA::~IKeyPairRSA() {}

void IKeyPairRSA::Clear()
{
    key.p = CLint();
    key.q = CLint();
    key.d = CLint();
    key.pInverse = CLint();
    key.qInverse = CLint();
    key.dP = CLint();
    key.dQ = CLint();
}

// Looks at n and e alone, so a public key passes; a true result does not say that private values
// are present.
bool IKeyPairRSA::IsValid() { return !key.n.IsZero() && !key.n.IsNegative() && !key.e.IsZero() && !key.e.IsNegative(); }

int IKeyPairRSA::GetSignatureAlgorithm(int hashId) { return RsaSignatureOf(hashId); }

int IKeyPairRSA::GetKeySize() { return static_cast<int>(key.n.BitLength()); }

bool IKeyPairRSA::GenerateRSA(int bits, int exponent)
{
    Clear();
    // An exponent of 0 asks for the default 65537.
    key.e = CLint(exponent ? exponent : 65537);
    // A size below 1 is passed as 0, because the bare cast would turn -1 into 4294967295.
    key.Generate(bits > 0 ? static_cast<unsigned>(bits) : 0);
    // Generate leaves n = 0 for an exponent or size it refuses.
    return !key.n.IsZero();
}

// Everything is read into a local record and assigned to key at the end, so a refused text leaves
// no half-read key behind.
bool IKeyPairRSA::ImportJwk(const CByteArray& text)
{
    CParser parser;
    if (!parser.LoadJson(CString(text), false) || !parser.GetRoot())
        return false;
    const CElementNode* members = parser.GetRoot()->content;
    const CElementNode* kty = Member(members, "kty");
    if (!kty || !IsText(kty->element) || !(kty->element == "RSA"))
        return false;
    CRSAKey read;
    // Zeroed so that a text without "e" leaves it 0 and the IsValid call in Import refuses it,
    // whatever a new record starts with.
    read.e = CLint();
    const struct
    {
        const char* name;
        CLint* value;
    } fields[] = {{"n", &read.n},  {"e", &read.e},   {"d", &read.d},   {"p", &read.p},
                  {"q", &read.q},  {"dp", &read.dP}, {"dq", &read.dQ}, {"qi", &read.qInverse}};
    // A missing member is skipped and its field keeps what the new record holds; a missing n or e
    // is caught later by IsValid.
    for (const auto& field : fields)
    {
        const CElementNode* value = Member(members, field.name);
        if (!value)
            continue;
        // A member that is there must be a base64url number.
        if (!IsText(value->element))
            return false;
        // The decoded bytes are one unsigned big-endian number: "AQAB" gives 01 00 01, which is
        // 65537. Text that decodes to nothing is refused.
        CByteArray bytes;
        bytes.SetBase64Url(value->element.Bytes());
        if (bytes.count == 0)
            return false;
        *field.value = CLint(bytes, false);
    }
    // The format has no member for the inverse of p modulo q, so it is computed once both primes
    // are known. With p = 5 and q = 11 it would be 9, since 45 = 4 * 11 + 1.
    if (!read.p.IsZero() && !read.q.IsZero())
        read.pInverse = read.p.ModInverse(read.q);
    key = read;
    return true;
}

bool IKeyPairRSA::Import(const CByteArray& bytes)
{
    // A SubjectPublicKeyInfo sets only n and e; without this call the previous key's private
    // values would stay beside the new modulus.
    Clear();
    // The DER forms tried below begin with a SEQUENCE tag, 0x30, so a leading brace cannot be one
    // of them.
    if (bytes.count && bytes.data[0] == '{')
    {
        if (!ImportJwk(bytes))
            return false;
        return IsValid();
    }
    // A miss in one decoder is no error: the next one gets the same bytes.
    CPkcs8 outer;
    CPkcs1RSA inner;
    CKeyPairRSAX509 spki;
    if (outer.DecodeQuiet(bytes))
    {
        // Once the wrapper decodes, the choice is final: another algorithm or a bad inner key ends
        // the import, and no other form is tried.
        if (outer.keyAlgorithm != kRsaEncryption || !inner.DecodeQuiet(outer.keyMaterial))
            return false;
        key = inner.key;
    }
    else if (inner.DecodeQuiet(bytes))
        key = inner.key;
    else if (spki.DecodeQuiet(bytes))
    {
        key.n = spki.N;
        key.e = spki.e;
    }
    return IsValid();
}

bool IKeyPairRSA::Export(CByteArray& out, int format, bool publicOnly)
{
    switch (format)
    {
    case KeyFormatX509:
    {
        // This form has room for n and e only, so publicOnly makes no difference here.
        CKeyPairRSAX509 spki;
        spki.N = key.n;
        spki.e = key.e;
        return spki.Encode(out);
    }
    case KeyFormatPkcs1:
    case KeyFormatPkcs8:
    {
        CPkcs1RSA inner;
        if (publicOnly)
        {
            // Copying just these two into a new record keeps the private values out of what gets
            // encoded.
            inner.key.n = key.n;
            inner.key.e = key.e;
            inner.key.d = CLint();
        }
        else
            inner.key = key;
        if (format == KeyFormatPkcs1)
            return inner.Encode(out);
        CPkcs8 outer;
        outer.keyAlgorithm = kRsaEncryption;
        if (!inner.Encode(outer.keyMaterial))
        {
            // Emptied so that the caller does not take earlier contents of out for an encoding.
            out = CByteArray();
            return false;
        }
        return outer.Encode(out);
    }
    case KeyFormatRaw:
        // One bare number, n or d, with nothing to tell which; Import has no branch that reads it
        // back.
        out = (publicOnly ? key.n : key.d).toByteArray(true, 0);
        return out.count != 0;
    default:
        return false;
    }
}

CByteArray IKeyPairRSA::SignatureBlock(const CByteArray& T) const
{
    // Must stay in step with the layout IsBlockOf checks. With k = 128 and a T of 35 bytes, the
    // separator goes to index 92, FF fills 2 to 91 and T starts at 93.
    const unsigned k = ByteLength();
    // Written as a sum because k - T.count would wrap for a T longer than the modulus.
    if (T.count + 11 > k)
        return CByteArray();
    CByteArray block;
    block.Fill(0xFF, k);
    block.data[0] = 0x00;
    block.data[1] = 0x01;
    block.data[k - T.count - 1] = 0x00;
    for (unsigned i = 0; i < T.count; ++i)
        block.data[k - T.count + i] = T.data[i];
    return block;
}

bool IKeyPairRSA::Sign(const CByteArray& digest, int algorithmId, CByteArray& signature)
{
    signature = CByteArray();
    // signature is already empty here, so every refusal below leaves the caller without one.
    if (!CheckDigestSize(digest, static_cast<unsigned>(algorithmId)))
        return false;
    CLint s;
    if (IsPss(algorithmId))
        s = key.SignPss(digest, static_cast<int>(digest.count));
    else
    {
        // The signature id is reduced to its hash, whose own OID goes into the DigestInfo with
        // NULL parameters, the first form in Verify's list.
        const int hash = static_cast<int>(GetHashAlgorithm(static_cast<unsigned>(algorithmId)));
        const CByteArray T = GetAlgorithmOid(hash).IsNotEmpty() ? DigestInfo(hash, true, digest) : digest;
        // The block is built as bytes, so a digest's leading zero bytes stay in it.
        const CByteArray block = SignatureBlock(T);
        // The modulus is too short for T. A 64-byte modulus cannot take a SHA-512 DigestInfo: 83 +
        // 11 = 94 bytes are needed.
        if (block.count == 0)
            return false;
        // The block's leading 00 keeps the number below n, whose top byte is not zero.
        s = key.PrivateOperation(CLint(block, false));
    }
    if (s.IsZero())
        return false;
    // Written at full width: a value that happens to start with a zero byte would otherwise come
    // out short, and Verify insists on k bytes.
    signature = s.toByteArray(true, ByteLength() * 8);
    return true;
}

bool IKeyPairRSA::Verify(const CByteArray& digest, int algorithmId, const CByteArray& signature)
{
    if (!IsValid() || !CheckDigestSize(digest, static_cast<unsigned>(algorithmId)))
        return false;
    // A signature is exactly k bytes and below n.
    const unsigned k = ByteLength();
    // Without the upper bound, s + n would pass as a second signature for the same digest, since
    // both give the same block.
    const CLint s(signature, false);
    if (signature.count != k || s >= key.n)
        return false;
    if (IsPss(algorithmId))
        return key.VerifyPss(digest, s);

    // The expected block is compared byte for byte rather than parsed, so short padding or extra
    // data after the digest cannot match. Full width keeps the leading 00 that IsBlockOf looks for
    // at index 0.
    const CByteArray block = key.PublicOperation(s).toByteArray(true, k * 8);
    const int hash = static_cast<int>(GetHashAlgorithm(static_cast<unsigned>(algorithmId)));
    if (block.count == k)
    {
        if (GetAlgorithmOid(hash).IsEmpty())
        {
            if (IsBlockOf(block, CByteArray(), digest))
                return true;
        }
        else if (const std::vector<CByteArray>* prefixes = DigestInfoPrefixes(hash))
        {
            for (const CByteArray& prefix : *prefixes)
                if (IsBlockOf(block, prefix, digest))
                    return true;
        }
    }
    LogRefusal(digest, algorithmId, s);
    return false;
}

void IKeyPairRSA::LogRefusal(const CByteArray& digest, int algorithmId, const CLint& signature) const
{
    // Leaves before the second public-key operation, which serves the log alone.
    if (!IsGlobalLogOn())
        return;
    const CByteArray M = key.PublicDecrypt(signature).toByteArray(true, 0);
    const unsigned hash = GetHashAlgorithm(static_cast<unsigned>(algorithmId));
    // Without an OID, or when the content is as long as the digest, there is no DigestInfo to take
    // apart.
    if (GetAlgorithmOid(static_cast<int>(hash)).IsEmpty() || M.count == digest.count)
    {
        LogGlobalError(CString("Challenge mismatch"));
        return;
    }
    CAsn1Signature info;
    if (!info.DecodeQuiet(M))
    {
        LogGlobalError(CString("Digest decoding failed"));
        return;
    }
    const int named = info.Aid().GetAlgorithmId();
    if (GetHashAlgorithm(static_cast<unsigned>(named)) != hash)
    {
        LogGlobalError(CString("Algorithm doesn't match: % != %").Arg(named).Arg(algorithmId));
        return;
    }
    if (!CheckDigestSize(info.Digest().GetOctets(), hash))
    {
        LogGlobalError(CString("Wrong digest length"));
        return;
    }
    // The right digest in a block that is not the exact encoding.
    if (!(info.Digest().GetOctets() != digest))
        LogGlobalError(CString("Digest decoding failed"));
}

bool IKeyPairRSA::Encrypt(const CByteArray& in, CByteArray& out, int padding)
{
    switch (padding)
    {
    case 400:
    case 401:
    {
        const CLint m(in, false);
        const CLint c = padding == 400 ? key.PublicOperation(m) : key.PublicEncrypt(m);
        // The ciphertext is widened to the modulus length. A zero c gives an empty out and so
        // false; with padding 400 an input of zero bytes ends there too.
        out = c.IsZero() ? CByteArray() : c.toByteArray(true, ByteLength() * 8);
        break;
    }
    case 402:
    {
        // 402 and 403 differ in the hash alone, and the label is empty. Decrypt repeats both
        // choices, so a ciphertext opens only under the padding id that made it.
        CHashSHA1 hash;
        out = key.EncryptOaep(hash, CByteArray(), in);
        break;
    }
    case 403:
    {
        CHashSHA256 hash;
        out = key.EncryptOaep(hash, CByteArray(), in);
        break;
    }
    default:
        return false;
    }
    return out.count != 0;
}

bool IKeyPairRSA::Decrypt(const CByteArray& in, CByteArray& out, int padding)
{
    switch (padding)
    {
    case 400:
    case 401:
    {
        const CLint c(in, false);
        out = (padding == 400 ? key.PrivateOperation(c) : key.PrivateDecrypt(c)).toByteArray(true, 0);
        break;
    }
    case 402:
    {
        CHashSHA1 hash;
        out = key.DecryptOaep(hash, CByteArray(), in);
        break;
    }
    case 403:
    {
        CHashSHA256 hash;
        out = key.DecryptOaep(hash, CByteArray(), in);
        break;
    }
    default:
        return false;
    }
    // Success is judged by the output length, so a message that was itself empty also gives false.
    return out.count != 0;
}

// The modulus without e; whoever rebuilds the key with SetPublicKey has to supply e separately.
CByteArray IKeyPairRSA::GetPublicKey() { return key.n.toByteArray(true, 0); }

bool IKeyPairRSA::SetPublicKey(const CLint& e, const CByteArray& modulus)
{
    // Both values are stored before the check, so a false result leaves the refused ones in the
    // key.
    key.e = e;
    key.n = CLint(modulus, false);
    return IsValid();
}
