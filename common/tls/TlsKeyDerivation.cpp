/*
 * Derives the secrets, keys and handshake digests of SSL 3.0 to TLS 1.3, choosing the construction
 * by the version value 1 to 5. Up to version 4, ComputeKeys turns the pre-master secret into the
 * master secret and that into the key block, which ChangeCipherSpec then cuts into keys for each
 * direction. allHandshakeMessages hashes the transcript and from it makes the Finished values and
 * the digests for CertificateVerify. CTlsHmac carries P_hash and the TLS 1.3 Finished values. The
 * steps share the cipher spec's fields, so randoms and secrets must be set before they are used.
 */
#include "common/tls/CSecureSocketMessages.h"
#include "common/tls/TlsHmac.h"

#include "common/crypto/CHashBase.h"
#include "common/crypto/HashFactory.h"
#include "common/crypto/SecureMemory.h"

#include <memory>

// ---- HMAC ----

CTlsHmac::~CTlsHmac()
{
    // The saved states are as sensitive as the key: whoever holds them can compute HMACs without
    // it.
    SecureZero(m_innerState, sizeof m_innerState);
    SecureZero(m_outerState, sizeof m_outerState);
    SecureZero(m_inner);
    SecureZero(m_outer);
    SecureZero(m_digest);
}

bool CTlsHmac::SetKey(CHashBase* hash, const CByteArray& key)
{
    m_hash = hash;
    if (!hash)
        return false;
    const unsigned block = hash->GetBlockSize();
    CByteArray shortKey;
    // Points at the caller's key or at its digest, so the loop below never runs past the pad
    // block.
    const CByteArray* k = &key;
    if (key.count > block)
    {
        shortKey = hash->Compute(key);
        k = &shortKey;
    }
    // Filling a whole block amounts to padding the key with zeros: with a 48-byte key and a
    // 64-byte block, bytes 48 to 63 stay 0x36 and 0x5C.
    m_inner.Fill(0x36, block);
    m_outer.Fill(0x5C, block);
    for (unsigned i = 0; i < k->count; ++i)
    {
        m_inner.data[i] ^= k->data[i];
        m_outer.data[i] ^= k->data[i];
    }
    SecureZero(shortKey);
    m_cached = false;
    const unsigned id = hash->GetAlgorithm();
    // For other hashes m_cached stays false and Compute hashes the pad block again each time, with
    // the same result.
    if (id == 100 || id == 101 || id == 102 || id == 104)
    {
        std::uint64_t innerBits = 0, outerBits = 0;
        unsigned innerLength = sizeof m_innerState, outerLength = sizeof m_outerState;
        hash->Init();
        hash->Update(m_inner);
        const bool inner = hash->GetState(m_innerState, &innerLength, &innerBits);
        hash->Init();
        hash->Update(m_outer);
        const bool outer = hash->GetState(m_outerState, &outerLength, &outerBits);
        // The states are used only if both are of equal length and each covers exactly one block,
        // 512 bits for a 64-byte block. That is why one length and one bit count serve both.
        m_cached = inner && outer && innerLength == outerLength && innerBits == outerBits &&
                   innerBits == std::uint64_t(block) * 8;
        m_stateLength = innerLength;
        m_padBits = innerBits;
    }
    return true;
}

bool CTlsHmac::Compute(const CByteArray& a, const CByteArray* b, const CByteArray* c, CByteArray& out)
{
    if (!m_hash || m_inner.count == 0)
        return false;
    m_hash->Init();
    // Restoring the bit count matters as much as the state, because the hash's final padding
    // includes the total length.
    if (m_cached)
        m_hash->SetState(m_innerState, m_stateLength, m_padBits);
    else
        m_hash->Update(m_inner);
    m_hash->Update(a);
    if (b)
        m_hash->Update(*b);
    if (c)
        m_hash->Update(*c);
    m_hash->Final();
    // The inner digest goes to a member and not to out, which may be the same array as one of the
    // inputs.
    if (!m_hash->GetHash(m_digest))
        return false;
    m_hash->Init();
    if (m_cached)
        m_hash->SetState(m_outerState, m_stateLength, m_padBits);
    else
        m_hash->Update(m_outer);
    m_hash->Update(m_digest);
    m_hash->Final();
    // out is written only here, after the inputs are used up; P_hash relies on this when it passes
    // a as both input and output.
    return m_hash->GetHash(out);
}

// ---- PRFs ----

bool CSecureSocketMessages::CCipherSpec::P_hash(CHashBase* hash, const CByteArray& secret,
                                                const CByteArray& seed, CByteArray& out, unsigned length)
{
    out.count = 0;
    out.Grow(length);
    // Back to zero because the loop appends and takes count as its progress.
    out.count = 0;
    CTlsHmac hmac;
    if (!hmac.SetKey(hash, secret))
        return false;
    // The chain starts as A(0) = seed. Each round makes A(i) = HMAC(A(i-1)) and then the output
    // block HMAC(A(i) + seed).
    CByteArray a(seed);
    CByteArray block;
    while (out.count < length)
    {
        if (!hmac.Compute(a, nullptr, nullptr, a) || !hmac.Compute(a, &seed, nullptr, block))
        {
            SecureZero(out);
            out.count = 0;
            return false;
        }
        out.Append(block, 0);
    }
    // The last block may overshoot: 48 bytes with SHA-256 take two blocks, 64 bytes, and are cut
    // back here.
    out.count = length;
    SecureZero(a);
    SecureZero(block);
    return true;
}

bool CSecureSocketMessages::CPRF::PRF(unsigned version, const CByteArray& secret, const CByteArray& label,
                                      const CByteArray& seed, CByteArray& out, unsigned length)
{
    out.count = 0;
    switch (version)
    {
    case 1:
    {
        // RFC 6101 6.2.2: whole 16-byte blocks with the salts "A", "BB", "CCC"...
        if (length % 16 != 0 || length / 16 > 26)
            return false;
        std::unique_ptr<CHashBase> md5(CreateHashFunction(101u));
        std::unique_ptr<CHashBase> sha(CreateHashFunction(100u));
        if (!md5 || !sha)
            return false;
        CByteArray salt, inner, part;
        // Each round adds MD5(secret + SHA-1(salt + secret + seed)), 16 bytes, so a 48-byte master
        // secret takes three rounds. The label plays no part in this version.
        for (unsigned i = 1; out.count < length; ++i)
        {
            // In round 3 the byte is 0x43, the letter C, repeated three times.
            salt.Fill((unsigned char)(0x40 + i), i);
            sha->Init();
            sha->Update(salt);
            sha->Update(secret);
            sha->Update(seed);
            sha->Final();
            sha->GetHash(inner);
            md5->Init();
            md5->Update(secret);
            md5->Update(inner);
            md5->Final();
            md5->GetHash(part);
            out.Append(part, 0);
        }
        SecureZero(inner);
        SecureZero(part);
        return out.count == length;
    }
    case 2:
    case 3:
    {
        // The halves share the middle byte when the length is odd: 5 bytes give bytes 0 to 2 and 2
        // to 4. A 48-byte secret splits into 24 and 24.
        const unsigned half = (secret.count + 1) / 2;
        CByteArray s1(secret.data, half);
        CByteArray s2(secret.data + (secret.count - half), half);
        const CByteArray labelSeed = label + seed;
        std::unique_ptr<CHashBase> md5(CreateHashFunction(101u));
        std::unique_ptr<CHashBase> sha(CreateHashFunction(100u));
        CByteArray other;
        // Both expansions run to the full length before the XOR. For 48 bytes MD5 makes exactly 48
        // and SHA-1 makes 60, which P_hash cuts to 48.
        const bool ok = md5 && sha && cipherState->P_hash(md5.get(), s1, labelSeed, out, length) &&
                        cipherState->P_hash(sha.get(), s2, labelSeed, other, length);
        if (ok)
            out ^= other;
        else
            out.count = 0;
        SecureZero(s1);
        SecureZero(s2);
        SecureZero(other);
        return ok;
    }
    case 4:
    {
        // TLS 1.2 drops the split and runs one expansion over the whole secret with the suite's
        // hash.
        std::unique_ptr<CHashBase> hash(cipherState->CreatePrfHash());
        if (!hash)
            return false;
        return cipherState->P_hash(hash.get(), secret, label + seed, out, length);
    }
    default:
        return false;
    }
}

bool CSecureSocketMessages::CPRF::Derive(int kind, CByteArray& out)
{
    const unsigned v = unsigned(cipherState->version.value);
    switch (kind)
    {
    case 0:
        // The client's random comes first here and the server's first in the key expansion; the
        // peer derives other keys if either order changes. The result stays in masterSecret, which
        // the other kinds read.
        return PRF(v, cipherState->preMasterSecret, CByteArray("master secret", 13),
                   cipherState->clientRandom + cipherState->serverRandom, cipherState->masterSecret, 48) &&
               (out = cipherState->masterSecret, true);
    case 1:
        // The largest split in kSplits needs 2 * (48 + 32 + 16) = 192 bytes, so 256 cover every
        // suite there. It is also a multiple of 16, as version 1 demands.
        return PRF(v, cipherState->masterSecret, CByteArray("key expansion", 13),
                   cipherState->serverRandom + cipherState->clientRandom, cipherState->keyBlock, 256) &&
               (out = cipherState->keyBlock, true);
    case 2:
        // Reads handshakeHash, so allHandshakeMessages sets that field before asking for kind 2 or
        // 3.
        return PRF(v, cipherState->masterSecret, CByteArray("server finished", 15), cipherState->handshakeHash, out, 12);
    case 3:
        return PRF(v, cipherState->masterSecret, CByteArray("client finished", 15), cipherState->handshakeHash, out, 12);
    default:
        return false;
    }
}

bool CSecureSocketMessages::CCipherSpec::ComputeKeys(bool computeMasterSecret)
{
    if (logger.At(4))
        logger.Log(
            CString("ComputeKeys, computeMasterSecret: %").Arg(CString(computeMasterSecret ? "YES" : "NO")));
    if (logger.At(5))
    {
        CLogger scope("ComputeKeys");
        logger.Log(CString("clientRandom:"));
        logger.LogHex(clientRandom);
        logger.Log(CString("serverRandom:"));
        logger.LogHex(serverRandom);
    }
    CPRF prf(this);
    CByteArray unused;
    // This comes before the key expansion, which reads masterSecret. With false the secret already
    // held is kept, such as one from SetStoredSession, and fresh randoms still give new keys.
    if (computeMasterSecret && !prf.Derive(0, unused))
        return false;
    const bool ok = prf.Derive(1, unused);
    // unused holds a copy of the key block, and is wiped for that reason.
    SecureZero(unused);
    return ok;
}

bool CSecureSocketMessages::CCipherSpec::ChangeCipherSpec(int newRole)
{
    if (logger.At(4))
        logger.Log(CString("ChangeCipherSpec"));
    // Made only at log level 5; the pointer keeps the scope open until the method returns.
    std::unique_ptr<CLogger> scope(logger.At(5) ? new CLogger("ChangeCipherSpec") : nullptr);
    // The key block must have been filled by ComputeKeys.
    return SetKeyMaterial(keyBlock, unsigned(cipherSuite), newRole);
}

namespace
{
struct SSplit
{
    unsigned suite;
    unsigned mac;
    unsigned key;
    unsigned iv;
};

// Lengths in bytes for one direction. A mac of 0 marks the GCM suites, whose integrity comes from
// the cipher; their iv of 4 is just the fixed part of the record nonce. TLS 1.3 suites are absent,
// so SetKeyMaterial refuses them.
const SSplit kSplits[] = {
    {0x0004, 16, 16, 0},  {0x0005, 20, 16, 0},  {0x000A, 20, 24, 8},  {0x002F, 20, 16, 16},
    {0xC009, 20, 16, 16}, {0x0035, 20, 32, 16}, {0xC00A, 20, 32, 16}, {0x003C, 32, 16, 16},
    {0xC023, 32, 16, 16}, {0xC027, 32, 16, 16}, {0x003D, 32, 32, 16}, {0xC024, 48, 32, 16},
    {0xC028, 48, 32, 16}, {0x009C, 0, 16, 4},   {0xC02B, 0, 16, 4},   {0xC02F, 0, 16, 4},
    {0x009D, 0, 32, 4},   {0xC02C, 0, 32, 4},   {0xC030, 0, 32, 4},
};

bool Take(const CByteArray& block, unsigned& at, unsigned n, CByteArray& out)
{
    // Clearing out keeps a MAC key or IV of an earlier suite from staying behind when the new one
    // has none.
    if (n == 0)
    {
        out.count = 0;
        return true;
    }
    // A block that is too short changes neither out nor the position.
    if (at + n > block.count)
        return false;
    out = CByteArray(block.data + at, n);
    at += n;
    return true;
}
} // namespace

bool CSecureSocketMessages::CKeyset::SetKeyMaterial(const CByteArray& block, unsigned suite, int newRole)
{
    role = newRole;
    cipherSuite = int(suite);
    const SSplit* split = nullptr;
    for (const SSplit& s : kSplits)
        if (s.suite == suite)
            split = &s;
    if (!split)
    {
        logger.LogError(CString("SetKeyMaterial failed; Suitable cipherspec not found"));
        return false;
    }
    if (logger.At(4))
    {
        const bool aead = split->mac == 0;
        logger.Log(CString("digestSize %").Arg(split->mac));
        logger.Log(CString("keySize %").Arg(split->key));
        logger.Log(CString("blockSize %").Arg(aead ? 16u : split->iv));
    }
    // The order is fixed by the protocol: MAC keys, cipher keys, IVs, each with the client's
    // first. Suite 0x002F takes MAC keys at 0 and 20, keys at 40 and 56 and IVs at 72 and 88, 104
    // bytes in all. The && runs left to right, which advances the position in that order.
    unsigned at = 0;
    return Take(block, at, split->mac, clientMacKey) && Take(block, at, split->mac, serverMacKey) &&
           Take(block, at, split->key, clientCipherKey) && Take(block, at, split->key, serverCipherKey) &&
           Take(block, at, split->iv, clientKeyIV) && Take(block, at, split->iv, serverKeyIV);
}

// ---- Transcript digests ----

bool CSecureSocketMessages::CCipherSpec::allHandshakeMessages(int kind, const CSignatureScheme* scheme,
                                                              CByteArray& out)
{
    out.count = 0;
    const CByteArray transcript = handshakeMessages.toByteArray();
    if (logger.At(5))
    {
        logger.Log(CString("allHandshakeMessages:"));
        logger.LogHex(transcript);
    }
    const int v = version.value;
    if (v == 1)
    {
        if (kind < 1 || kind > 4)
            return false;
        // Stays empty for kinds 3 and 4, since only the Finished digests name their sender.
        CByteArray sender;
        if (kind == 1)
            sender = CByteArray("SRVR", 4);
        else if (kind == 2)
            sender = CByteArray("CLNT", 4);
        std::unique_ptr<CHashBase> md5(CreateHashFunction(101u));
        std::unique_ptr<CHashBase> sha(CreateHashFunction(100u));
        if (!md5 || !sha)
            return false;
        CHashBase* hashes[] = {md5.get(), sha.get()};
        // MD5 goes first, so out is its 16 bytes followed by SHA-1's 20, 36 in all. Each part is
        // an inner hash over transcript, sender, master secret and first pad, then an outer one
        // over master secret, second pad and inner hash.
        for (CHashBase* h : hashes)
        {
            h->Init();
            h->Update(transcript);
            h->Update(sender);
            h->Update(masterSecret);
            h->Update(*GetPad1(h));
            h->Final();
            CByteArray inner;
            h->GetHash(inner);
            h->Init();
            h->Update(masterSecret);
            h->Update(*GetPad2(h));
            h->Update(inner);
            h->Final();
            CByteArray part;
            h->GetHash(part);
            out.Append(part, 0);
        }
        handshakeHash = out;
        return out.count != 0;
    }
    if (v >= 2 && v <= 4)
    {
        if (kind < 1 || kind > 4)
            return false;
        std::unique_ptr<CHashBase> hash(CreateHandshakeHash(kind, scheme ? *scheme : CSignatureScheme()));
        if (!hash)
            return false;
        // Stored before the PRF object is used, because Derive takes the transcript hash from this
        // field.
        handshakeHash = hash->Compute(transcript);
        if (logger.At(5))
        {
            logger.Log(CString("handshakeHash:"));
            logger.LogHex(handshakeHash);
        }
        CPRF prf(this);
        if (kind == 1 && !prf.Derive(2, out))
            return false;
        if (kind == 2 && !prf.Derive(3, out))
            return false;
        // The CertificateVerify kinds sign the transcript hash itself, without the PRF.
        if (kind >= 3)
            out = handshakeHash;
        if (logger.At(5))
        {
            logger.Log(CString("PRF(handshakeHash)"));
            logger.LogHex(out);
        }
        return out.count != 0;
    }
    if (v == 5)
    {
        const int hashId = GetSuiteHashId();
        // The transcript hash always uses the suite's hash here; the scheme argument is not read
        // for this version.
        if (hashId == 0 || !Tls13Digest(hashId, transcript, handshakeHash) || handshakeHash.count == 0)
            return false;
        if (kind == 1 || kind == 2)
        {
            std::unique_ptr<CHashBase> hash(CreateHashFunction(unsigned(hashId)));
            CTlsHmac hmac;
            // TLS 1.3 makes Finished a plain HMAC of the transcript hash, so the finished key of
            // that side must already be derived.
            if (!hash || !hmac.SetKey(hash.get(), kind == 1 ? serverFinishedKey : clientFinishedKey) ||
                !hmac.Compute(handshakeHash, nullptr, nullptr, out))
            {
                out.count = 0;
                return false;
            }
            return out.count != 0;
        }
        if (kind == 3 || kind == 4)
        {
            CByteArray content;
            // The signed content is 64 spaces, the 33-byte context, a zero byte and the transcript
            // hash: 130 bytes with SHA-256. The context differs by side, so one side's signature
            // cannot pass as the other's.
            content.Fill(0x20, 64);
            const char* context =
                kind == 3 ? "TLS 1.3, client CertificateVerify" : "TLS 1.3, server CertificateVerify";
            content.Append(CByteArray(context, 33), 0);
            content.Append((unsigned char)0, 1);
            content.Append(handshakeHash, 0);
            // The signature scheme chooses this hash, which may differ from the suite's: a SHA-384
            // transcript hash can be digested with SHA-256 for signing.
            const int signHash = (kind == 3 ? clientSignatureScheme : serverSignatureScheme).GetHashId();
            if (signHash == 0 || !Tls13Digest(signHash, content, out))
                out.count = 0;
            return out.count != 0;
        }
        return false;
    }
    return false;
}

bool CSecureSocketMessages::CCipherSpec::Tls13Digest(int hashId, const CByteArray& data,
                                                     CByteArray& out) const
{
    std::unique_ptr<CHashBase> hash(CreateHashFunction(unsigned(hashId)));
    if (!hash)
        return false;
    out = hash->Compute(data);
    return true;
}

void CSecureSocketMessages::CCipherSpec::ClearHandshakeHash()
{
    if (logger.At(4))
        logger.Log(CString("Clear ClearHandshakeHash"));
    handshakeMessages.Clear();
}

void CSecureSocketMessages::CCipherSpec::SetStoredSession(const CStoredSession& session)
{
    version = session.version;
    // With the old master secret in place, ComputeKeys(false) can make the key block of the
    // resumed connection.
    masterSecret = session.masterSecret;
    sessionId = session.sessionId;
    peerCertificate = session.peerCertificate;
    cipherSuite = session.cipherSuite;
    // The list is cut down to the session's own suite, as a resumed session keeps the suite it was
    // made with.
    cipherSuites.Clear();
    cipherSuites.AddCipher((unsigned short)session.cipherSuite);
}
