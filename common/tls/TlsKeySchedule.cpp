/*
 * Derives TLS 1.3 secrets, keys, IVs, Finished keys and the PSK binder with HKDF. A derivation
 * builds a local CHKDF, lets Prepare pick the suite's sizes and install its hash, then chains
 * Extract and ExpandLabel calls. Results live in CCipherSpec and feed the next stage: early_secret
 * leads to handshakeSecret, then to masterSecret13, so ComputeHandshakeKeys must run before
 * ComputeApplicationKeys, and that before ComputeResumptionMasterSecret or
 * UpdateApplicationTrafficSecret. Several stages hash handshakeMessages as it stands at the call,
 * so calling one a message too early or too late gives keys the peer does not share.
 */
#include "common/tls/CSecureSocketMessages.h"
#include "common/tls/TlsHmac.h"

#include "common/crypto/CHashBase.h"
#include "common/crypto/HashFactory.h"
#include "common/crypto/SecureMemory.h"

#include <cstring>
#include <memory>

// ---- HKDF ----

CSecureSocketMessages::CHKDF::CHKDF(const char* prefix) : m_hash(nullptr), m_prefix(prefix) {}

CSecureSocketMessages::CHKDF::~CHKDF()
{
    delete m_hash;
}

// Takes ownership of hash and frees the previous one. The same-pointer test keeps a repeated call
// from deleting the object that is about to be used again. Setting null is allowed, and Extract,
// Expand and ExpandLabel then return false.
void CSecureSocketMessages::CHKDF::SetHash(CHashBase* hash)
{
    if (hash == m_hash)
        return;
    delete m_hash;
    m_hash = hash;
}

bool CSecureSocketMessages::CHKDF::Extract(const CByteArray& salt, const CByteArray& input, CByteArray& out)
{
    CTlsHmac hmac;
    return m_hash && hmac.SetKey(m_hash, salt) && hmac.Compute(input, nullptr, nullptr, out);
}

// Chains HMAC blocks keyed with secret: each block covers the previous block, info and a one-byte
// counter starting at 1. For 48 bytes from a 32-byte digest, two rounds give 64 bytes and the last
// 16 are cut off.
bool CSecureSocketMessages::CHKDF::Expand(const CByteArray& secret, const CByteArray& info, unsigned length,
                                          CByteArray& out)
{
    out.count = 0;
    // The counter is a single byte, so at most 255 blocks exist; a 32-byte digest therefore allows
    // up to 8160 bytes.
    if (!m_hash || length == 0 || length > 255 * m_hash->GetDigestSize())
        return false;
    CTlsHmac hmac;
    if (!hmac.SetKey(m_hash, secret))
        return false;
    CByteArray t, counter;
    for (unsigned i = 1; out.count < length; ++i)
    {
        counter.Fill((unsigned char)i, 1);
        // t is both the previous block and the output. It is empty in the first round, so that
        // block covers just info and the counter.
        if (!hmac.Compute(t, &info, &counter, t))
        {
            SecureZero(out);
            out.count = 0;
            return false;
        }
        out.Append(t, 0);
    }
    out.count = length;
    SecureZero(t);
    return true;
}

// Serialises the TLS 1.3 label structure as the info input of Expand. With hashContext the context
// is replaced by its digest, so an empty context then adds a full digest instead of zero bytes;
// the two forms give different keys.
bool CSecureSocketMessages::CHKDF::ExpandLabel(const CByteArray& secret, const CByteArray& context,
                                               bool hashContext, const char* label, unsigned length,
                                               CByteArray& out)
{
    out.count = 0;
    if (!m_hash || !label || length == 0 || length > 0xFFFF)
        return false;
    CByteArray ctx = hashContext ? m_hash->Compute(context) : context;
    const CByteArray prefix = m_prefix.toByteArray(0);
    // The extra 1 is the space between prefix and label: "tls13" and "key" give 5 + 1 + 3 = 9.
    // Label and context each carry a one-byte length, hence the 255 limits.
    const unsigned labelLength = prefix.count + 1 + unsigned(std::strlen(label));
    if (labelLength > 255 || ctx.count > 255)
        return false;
    // m_label is a member that still holds the previous label, so it is emptied first. A 16-byte
    // "key" with empty context becomes 00 10, 09, "tls13 key", 00: 13 bytes.
    m_label.count = 0;
    m_label.Append((unsigned char)(length >> 8), 1);
    m_label.Append((unsigned char)(length & 0xFF), 1);
    m_label.Append((unsigned char)labelLength, 1);
    m_label.Append(prefix, 0);
    m_label.Append((unsigned char)' ', 1);
    m_label.Append(CByteArray(label, unsigned(std::strlen(label))), 0);
    m_label.Append((unsigned char)ctx.count, 1);
    m_label.Append(ctx, 0);
    return Expand(secret, m_label, length, out);
}

// ---- Key schedule ----

bool CSecureSocketMessages::CCipherSpec::GetHKDFParams(int& hashId, unsigned char& keyLen,
                                                       unsigned char& ivLen, unsigned char& digestLen)
{
    // Zero means no suite is chosen yet. The first usable entry for the version is stored and
    // stays in force for later calls; if there is none, the value remains 0 and the default case
    // fails.
    if (cipherSuite == 0)
        cipherSuite = cipherSuites.Select(version.value);
    switch (cipherSuite)
    {
    case 0x1301:
        hashId = 102;
        keyLen = 16;
        ivLen = 12;
        digestLen = 32;
        break;
    case 0x1302:
        hashId = 103;
        keyLen = 32;
        ivLen = 12;
        digestLen = 48;
        break;
    default:
        logger.LogError(CString("HKDF: Unsupported cipherSuite: %").Arg(cipherSuite));
        return false;
    }
    if (logger.At(1))
        logger.Log(CString("GetHKDFParams: cipherSuite = % (keyLen=%,ivLen=%,digestLen=%)")
                       .Arg(GetCipherSuiteName())
                       .Arg(unsigned(keyLen))
                       .Arg(unsigned(ivLen))
                       .Arg(unsigned(digestLen)));
    return true;
}

// binderLength is the space the hello needs for its binder: 32 for 0x1301, 48 for 0x1302, and 0
// without resumption or a usable suite. The flag also makes ComputeHandshakeKeys keep the existing
// early_secret.
void CSecureSocketMessages::CCipherSpec::SetSessionResumption(bool resume, unsigned short& binderLength)
{
    if (logger.At(5))
        logger.Log(CString("SetSessionResumption: %").Arg(CString(resume ? "TRUE" : "FALSE")));
    sessionResumption = resume;
    binderLength = 0;
    int hashId = 0;
    unsigned char keyLen = 0, ivLen = 0, digestLen = 0;
    if (resume && GetHKDFParams(hashId, keyLen, ivLen, digestLen))
        binderLength = digestLen;
}

namespace
{
struct SSchedule
{
    int hashId = 0;
    unsigned char keyLen = 0, ivLen = 0, digestLen = 0;
};

// Must succeed before hkdf is used. The created hash belongs to hkdf and is freed with it.
bool Prepare(CSecureSocketMessages::CCipherSpec& cipherState, CSecureSocketMessages::CHKDF& hkdf, SSchedule& p)
{
    if (!cipherState.GetHKDFParams(p.hashId, p.keyLen, p.ivLen, p.digestLen))
        return false;
    hkdf.SetHash(CreateHashFunction(unsigned(p.hashId)));
    return hkdf.GetHash() != nullptr;
}

// A traffic secret and its key and IV; with finished, also its Finished key.
bool TrafficKeys(CSecureSocketMessages::CHKDF& hkdf, const SSchedule& p, const CByteArray& secret,
                 CByteArray* finished, CByteArray& key, CByteArray& iv)
{
    const CByteArray empty;
    // The chain stops at the first failure, leaving the later outputs as they were.
    return (!finished || hkdf.ExpandLabel(secret, empty, false, "finished", p.digestLen, *finished)) &&
           hkdf.ExpandLabel(secret, empty, false, "key", p.keyLen, key) &&
           hkdf.ExpandLabel(secret, empty, false, "iv", p.ivLen, iv);
}
} // namespace

// body is the ClientHello without its 4-byte handshake header and must end with a single binder of
// digestLen bytes, which is overwritten in place. Also leaves early_secret ready for
// ComputeHandshakeKeys.
bool CSecureSocketMessages::CCipherSpec::ComputeClientHelloBinder(const SSessionTicket& ticket,
                                                                  CByteArray& body)
{
    if (logger.At(5))
        logger.Log(CString("ComputeClientHelloBinder:"));
    CHKDF hkdf("tls13");
    SSchedule p;
    if (!Prepare(*this, hkdf, p))
        return false;
    // The 3 bytes are the binder list's two-byte length and the binder's own one-byte length. The
    // upper bound is what the three-byte handshake length can express.
    if (body.count < unsigned(p.digestLen) + 3 || body.count > 0xFFFFFF)
        return false;
    const CByteArray empty;
    CByteArray psk;
    if (!hkdf.ExpandLabel(resumption_master_secret, ticket.nonce, false, "resumption", p.digestLen, psk))
        return false;
    CByteArray early;
    const bool extracted = hkdf.Extract(empty, psk, early);
    SecureZero(psk);
    if (!extracted)
        return false;
    early_secret = early;
    SecureZero(early);
    if (logger.At(5))
    {
        logger.Log(CString("Digest algorithm        : % (% bytes)").Arg(p.hashId).Arg(unsigned(p.digestLen)));
        // The nonce is an input of the PSK: only its length is shown.
        logger.Log(CString("sessionTicket.nonce     : % bytes").Arg(ticket.nonce.count));
    }
    CByteArray binderKey, finishedKey;
    if (!hkdf.ExpandLabel(early_secret, empty, true, "res binder", p.digestLen, binderKey) ||
        !hkdf.ExpandLabel(binderKey, empty, false, "finished", p.digestLen, finishedKey))
        return false;
    // After a HelloRetryRequest the transcript already holds the first hello's message_hash
    // and the retry request; the truncated hello follows them (RFC 8446 section 4.2.11.2).
    CByteArray truncated = handshakeMessages.toByteArray();
    // The header states the full body length although the binder list is left out of the hash. A
    // 300-byte body with a 32-byte digest gives 01 00 01 2C followed by the first 265 bytes.
    truncated.Append((unsigned char)0x01, 1);
    truncated.Append((unsigned char)(body.count >> 16), 1);
    truncated.Append((unsigned char)(body.count >> 8), 1);
    truncated.Append((unsigned char)body.count, 1);
    truncated.Append(CByteArray(body.data, body.count - (p.digestLen + 3u)), 0);
    const CByteArray transcriptHash = hkdf.GetHash()->Compute(truncated);
    CTlsHmac hmac;
    CByteArray binder;
    const bool ok = hmac.SetKey(hkdf.GetHash(), finishedKey) &&
                    hmac.Compute(transcriptHash, nullptr, nullptr, binder) && binder.count == p.digestLen;
    SecureZero(binderKey);
    SecureZero(finishedKey);
    if (!ok)
        return false;
    std::memcpy(body.data + body.count - p.digestLen, binder.data, p.digestLen);
    return true;
}

bool CSecureSocketMessages::CCipherSpec::ComputeHandshakeKeys(bool isClient)
{
    if (logger.At(5))
        logger.Log(CString("ComputeHandshakeKeys"));
    CHKDF hkdf("tls13");
    SSchedule p;
    if (!Prepare(*this, hkdf, p))
        return false;
    const CByteArray empty;
    // Without a PSK, the early secret comes from digestLen zero bytes. With resumption it must
    // already have been set by ComputeClientHelloBinder.
    if (!sessionResumption)
    {
        CByteArray zeros;
        zeros.Fill(0, p.digestLen);
        if (!hkdf.Extract(empty, zeros, early_secret))
            return false;
    }
    if (!hkdf.ExpandLabel(early_secret, empty, true, "derived", p.digestLen, derivedSecret))
        return false;
    // The roles are swapped per side, so client and server arrive at the same shared secret.
    const CKeyPair& own = isClient ? clientKeyShare : serverKeyShare;
    const CKeyPair& peer = isClient ? serverKeyShare : clientKeyShare;
    if (!own.IsValid() || !peer.IsValid() || !own.ComputeSharedSecret(peer.GetPublicKey(), sharedSecret) ||
        sharedSecret.count == 0)
        return false;
    if (!hkdf.Extract(derivedSecret, sharedSecret, handshakeSecret))
        return false;
    // The transcript has to end with the ServerHello here. One snapshot serves both directions.
    const CByteArray transcript = handshakeMessages.toByteArray();
    return hkdf.ExpandLabel(handshakeSecret, transcript, true, "c hs traffic", p.digestLen,
                            clientHandshakeTrafficSecret) &&
           TrafficKeys(hkdf, p, clientHandshakeTrafficSecret, &clientFinishedKey, clientHandshakeKey,
                       clientHandshakeIV) &&
           hkdf.ExpandLabel(handshakeSecret, transcript, true, "s hs traffic", p.digestLen,
                            serverHandshakeTrafficSecret) &&
           TrafficKeys(hkdf, p, serverHandshakeTrafficSecret, &serverFinishedKey, serverHandshakeKey,
                       serverHandshakeIV);
}

bool CSecureSocketMessages::CCipherSpec::ComputeApplicationKeys()
{
    if (logger.At(5))
        logger.Log(CString("ComputeApplicationKeys"));
    CHKDF hkdf("tls13");
    SSchedule p;
    if (!Prepare(*this, hkdf, p))
        return false;
    const CByteArray empty;
    CByteArray derived, zeros;
    zeros.Fill(0, p.digestLen);
    if (!hkdf.ExpandLabel(handshakeSecret, empty, true, "derived", p.digestLen, derived))
        return false;
    const bool extracted = hkdf.Extract(derived, zeros, masterSecret13);
    SecureZero(derived);
    if (!extracted)
        return false;
    // By now the transcript must run through the server's Finished, and not yet include the
    // client's.
    const CByteArray transcript = handshakeMessages.toByteArray();
    return hkdf.ExpandLabel(masterSecret13, transcript, true, "c ap traffic", p.digestLen,
                            clientApplicationTrafficSecret) &&
           hkdf.ExpandLabel(masterSecret13, transcript, true, "s ap traffic", p.digestLen,
                            serverApplicationTrafficSecret) &&
           TrafficKeys(hkdf, p, clientApplicationTrafficSecret, nullptr, clientApplicationKey,
                       clientApplicationIV) &&
           TrafficKeys(hkdf, p, serverApplicationTrafficSecret, nullptr, serverApplicationKey,
                       serverApplicationIV);
}

bool CSecureSocketMessages::CCipherSpec::ComputeResumptionMasterSecret()
{
    CHKDF hkdf("tls13");
    SSchedule p;
    if (!Prepare(*this, hkdf, p))
        return false;
    // Unlike the application secrets, this one also covers the client's Finished, so it is
    // computed after that message is recorded. ComputeClientHelloBinder later turns it into a PSK
    // with the ticket nonce.
    return hkdf.ExpandLabel(masterSecret13, handshakeMessages.toByteArray(), true, "res master", p.digestLen,
                            resumption_master_secret);
}

// Steps one direction to its next secret, then renews that direction's key and IV. Each secret
// derives from the one before, so both peers must make the same number of updates.
bool CSecureSocketMessages::CCipherSpec::UpdateApplicationTrafficSecret(bool client)
{
    CHKDF hkdf("tls13");
    SSchedule p;
    if (!Prepare(*this, hkdf, p))
        return false;
    CByteArray& secret = client ? clientApplicationTrafficSecret : serverApplicationTrafficSecret;
    // An empty secret means ComputeApplicationKeys has not filled it yet.
    if (secret.count == 0)
        return false;
    // The new secret is built separately, so a failed derivation leaves the current one in place.
    CByteArray next;
    if (!hkdf.ExpandLabel(secret, CByteArray(), false, "traffic upd", p.digestLen, next))
        return false;
    SecureZero(secret);
    secret = next;
    SecureZero(next);
    return TrafficKeys(hkdf, p, secret, nullptr, client ? clientApplicationKey : serverApplicationKey,
                       client ? clientApplicationIV : serverApplicationIV);
}
