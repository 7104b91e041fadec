/*
 * Holds the state a connection's handshake builds up (record keys, secrets, transcript, randoms,
 * certificates) and the smaller records from which a session is resumed. The cipher state is at
 * once the pad helper and the keyset, and its loggers point back at it to show its flags in their
 * prefix. It can be copied in two ways: CopyFrom makes an independent duplicate that also carries
 * sequence numbers and key shares, while assignment wipes the target first and brings over a
 * session whose record counters start at zero. Neither way copies hash or cipher objects, which
 * belong to one keyset alone. The version has to be set before InitCiphers, which chooses the
 * signature scheme by it, and the hash selectors later depend on version and suite.
 */
#include "common/tls/CSecureSocketMessages.h"

#include "common/base/CSocket.h"
#include "common/crypto/CCipher.h"
#include "common/crypto/CHashBase.h"
#include "common/crypto/CSecureSocketCredentials.h"
#include "common/crypto/HashFactory.h"
#include "common/crypto/IKeyPair.h"
#include "common/crypto/SecureMemory.h"
#include "common/crypto/X509Certificate.h"
#include "common/tls/MessageKit.h"

// ---- Logger ----

CSecureSocketLogger::CSecureSocketLogger(CSecureSocketMessages::CCipherSpec* cipherSpec)
    : CLogger(), cipherState(cipherSpec), logLevel(CSocket::GetLogLevel())
{
}

// The base logger is built fresh and the cipher state is only borrowed, so the copy must not log
// after that state is gone.
CSecureSocketLogger::CSecureSocketLogger(const CSecureSocketLogger& other)
    : CLogger(), cipherState(other.cipherState), logLevel(other.logLevel)
{
}

CSecureSocketLogger& CSecureSocketLogger::operator=(const CSecureSocketLogger& other)
{
    cipherState = other.cipherState;
    logLevel = other.logLevel;
    return *this;
}

CSecureSocketLogger::~CSecureSocketLogger()
{
    // The pointer is dropped and not deleted, because it can lead to the very object that contains
    // this logger as a member.
    cipherState = nullptr;
}

CString CSecureSocketLogger::GetPrefix()
{
    // Without a state the whole prefix is empty, the base logger's part included. With one, the
    // letters come in fixed order: secure renegotiation and a ready reader without a peer
    // certificate give "(RE) ", and no flag at all gives "(-) ".
    if (!cipherState)
        return CString();
    CString flags;
    if (cipherState->secureRenegotiation)
        flags += CString("R");
    if (cipherState->peerCertificate.count != 0)
        flags += CString("C");
    if (cipherState->readerReady)
        flags += CString("E");
    if (flags.IsEmpty())
        flags = CString("-");
    return CLogger::GetPrefix() + CString("(%) ").Arg(flags);
}

// ---- Hash helper ----

CSecureSocketMessages::CHashHelper::CHashHelper()
{
    // The pad length goes with the hash: 48 bytes for MD5 and 40 for SHA-1, as the SSL 3.0
    // constructions want them.
    md5Pad1.Fill(0x36, 48);
    md5Pad2.Fill(0x5C, 48);
    shaPad1.Fill(0x36, 40);
    shaPad2.Fill(0x5C, 40);
}

// Id 101, the one ComputeMD5 uses, selects the MD5 pad and any other algorithm the SHA pad. The
// result points into this object, so the caller must not delete it or keep it longer than the
// object; a null hash gives null.
CByteArray* CSecureSocketMessages::CHashHelper::GetPad1(const CHashBase* hash)
{
    if (!hash)
        return nullptr;
    return hash->GetAlgorithm() == 101 ? &md5Pad1 : &shaPad1;
}

CByteArray* CSecureSocketMessages::CHashHelper::GetPad2(const CHashBase* hash)
{
    if (!hash)
        return nullptr;
    return hash->GetAlgorithm() == 101 ? &md5Pad2 : &shaPad2;
}

// The hash object is created for one call and deleted here. An id the factory has no hash for
// gives an empty array, which a caller can tell from a digest by its count of 0.
static CByteArray DigestOf(unsigned id, const CByteArray& data)
{
    CByteArray out;
    if (CHashBase* hash = CreateHashFunction(id))
    {
        out = hash->Compute(data);
        delete hash;
    }
    return out;
}

CByteArray CSecureSocketMessages::CHashHelper::ComputeSHA1(const CByteArray& data)
{
    return DigestOf(100, data);
}

CByteArray CSecureSocketMessages::CHashHelper::ComputeMD5(const CByteArray& data)
{
    return DigestOf(101, data);
}

// ---- Keyset ----

CSecureSocketMessages::CKeyset::CKeyset(CCipherSpec* ownerState)
    : owner(ownerState), readerReady(false), writerReady(false), readerHash(nullptr), writerHash(nullptr),
      readerCipher(nullptr), writerCipher(nullptr), cipherSuite(0), logger(ownerState), role(2),
      readerSequenceNumber(0), writerSequenceNumber(0)
{
}

CSecureSocketMessages::CKeyset::~CKeyset()
{
    DeleteObjects();
    Clear();
    // These secrets are not in the list that Clear walks, so the destructor zeroes them itself.
    SecureZero(early_secret);
    SecureZero(derivedSecret);
    SecureZero(sharedSecret);
    SecureZero(handshakeSecret);
    SecureZero(masterSecret13);
    SecureZero(resumption_master_secret);
}

void CSecureSocketMessages::CKeyset::DeleteObjects()
{
    delete readerHash;
    delete writerHash;
    delete readerCipher;
    delete writerCipher;
    // Nulling the pointers makes a second call harmless, and there is one: the destructor calls
    // this directly and then again through Clear.
    readerHash = writerHash = nullptr;
    readerCipher = writerCipher = nullptr;
    // Dropped without a delete, so that it cannot be left pointing at a hash that was just
    // destroyed.
    m_writerHmacHash = nullptr;
}

void CSecureSocketMessages::CKeyset::Clear()
{
    CByteArray* keys[] = {&clientMacKey, &serverMacKey, &clientCipherKey, &serverCipherKey,
                          &clientKeyIV,  &serverKeyIV,  &readerMacKey,    &writerMacKey,
                          &readerKey,    &writerKey,    &readerIV,        &writerIV};
    for (CByteArray* key : keys)
    {
        // Zero first and shorten afterwards: once count is 0 the array no longer says how many
        // bytes held key material.
        SecureZero(*key);
        key->count = 0;
    }
    cipherSuite = 0;
    // A sequence number counts the records under one set of keys, so both restart when the keys
    // go.
    readerSequenceNumber = writerSequenceNumber = 0;
    DeleteObjects();
    ClearWork();
    readerReady = writerReady = false;
}

// Copies byte arrays only. Suite, role, ready flags, counters and cipher objects are left to the
// callers, which treat them differently. A new key or secret has to be added here, or both ways of
// copying a cipher state lose it.
void CSecureSocketMessages::CKeyset::CopyBytes(const CKeyset& other)
{
    clientMacKey = other.clientMacKey;
    serverMacKey = other.serverMacKey;
    clientCipherKey = other.clientCipherKey;
    serverCipherKey = other.serverCipherKey;
    clientKeyIV = other.clientKeyIV;
    serverKeyIV = other.serverKeyIV;
    early_secret = other.early_secret;
    derivedSecret = other.derivedSecret;
    sharedSecret = other.sharedSecret;
    handshakeSecret = other.handshakeSecret;
    masterSecret13 = other.masterSecret13;
    clientHandshakeTrafficSecret = other.clientHandshakeTrafficSecret;
    serverHandshakeTrafficSecret = other.serverHandshakeTrafficSecret;
    clientFinishedKey = other.clientFinishedKey;
    serverFinishedKey = other.serverFinishedKey;
    clientHandshakeKey = other.clientHandshakeKey;
    serverHandshakeKey = other.serverHandshakeKey;
    clientHandshakeIV = other.clientHandshakeIV;
    serverHandshakeIV = other.serverHandshakeIV;
    clientApplicationTrafficSecret = other.clientApplicationTrafficSecret;
    serverApplicationTrafficSecret = other.serverApplicationTrafficSecret;
    resumption_master_secret = other.resumption_master_secret;
    clientApplicationKey = other.clientApplicationKey;
    serverApplicationKey = other.serverApplicationKey;
    clientApplicationIV = other.clientApplicationIV;
    serverApplicationIV = other.serverApplicationIV;
    readerMacKey = other.readerMacKey;
    writerMacKey = other.writerMacKey;
    readerKey = other.readerKey;
    writerKey = other.writerKey;
    readerIV = other.readerIV;
    writerIV = other.writerIV;
    readerAdditionalData = other.readerAdditionalData;
    writerAdditionalData = other.writerAdditionalData;
}

CSecureSocketMessages::CKeyset& CSecureSocketMessages::CKeyset::operator=(const CKeyset& other)
{
    // Clear below would wipe the source as well if both were the same object.
    if (this == &other)
        return *this;
    // Clear also leaves the ready flags false and the counters at 0, and they stay so: the target
    // gets the key bytes but is not ready to process records.
    Clear();
    cipherSuite = other.cipherSuite;
    role = other.role;
    CopyBytes(other);
    return *this;
}

// Looks at the reader and writer keys alone. Client and server keys that were derived but not yet
// assigned to a direction do not count.
bool CSecureSocketMessages::CKeyset::HasNoRecordKeys() const
{
    return readerMacKey.count == 0 && writerMacKey.count == 0 && readerKey.count == 0 &&
           writerKey.count == 0 && readerIV.count == 0 && writerIV.count == 0;
}

// ---- Cipher state ----

CSecureSocketMessages::CCipherSpec::CCipherSpec()
    : CHashHelper(), CKeyset(this), version(5), sessionResumption(false), postHandshakeAuth(false),
      secureRenegotiation(false), extensions(this)
{
    handshakeMessages.SetThreadOwned(true);
    cipherSuites.logger = &logger;
}

CSecureSocketMessages::CCipherSpec::CCipherSpec(const CCipherSpec& other)
    : CHashHelper(), CKeyset(this), version(5), sessionResumption(false), postHandshakeAuth(false),
      secureRenegotiation(false), extensions(this)
{
    handshakeMessages.SetThreadOwned(true);
    // Set to this object's own logger. CopyFrom takes the suites and the key type one by one and
    // so leaves this pointer alone.
    cipherSuites.logger = &logger;
    CopyFrom(other);
}

void CSecureSocketMessages::CCipherSpec::CopyFrom(const CCipherSpec& other)
{
    if (this == &other)
        return;
    // The target's hash and cipher objects go and are not replaced. The ready flags copied below
    // can therefore be true while these pointers are null, until the objects are made anew.
    DeleteObjects();
    md5Pad1 = other.md5Pad1;
    md5Pad2 = other.md5Pad2;
    shaPad1 = other.shaPad1;
    shaPad2 = other.shaPad2;
    CopyBytes(other);
    // Here the copy goes on where the source stands: a reader at sequence number 7 gives a copy at
    // 7, while assignment would give 0.
    readerReady = other.readerReady;
    writerReady = other.writerReady;
    cipherSuite = other.cipherSuite;
    role = other.role;
    readerSequenceNumber = other.readerSequenceNumber;
    writerSequenceNumber = other.writerSequenceNumber;
    logger.logLevel = other.logger.logLevel;
    version = other.version;
    // A new stream with its own bytes, read from the start.
    handshakeMessages.Clear();
    handshakeMessages.SetByteOrder(other.handshakeMessages.GetByteOrder());
    handshakeMessages.WriteBytes(other.handshakeMessages.toByteArray());
    cipherSuites.suites = other.cipherSuites.suites;
    cipherSuites.keyType = other.cipherSuites.keyType;
    sessionId = other.sessionId;
    clientRandom = other.clientRandom;
    serverRandom = other.serverRandom;
    handshakeHash = other.handshakeHash;
    peerCertificate = other.peerCertificate;
    preMasterSecret = other.preMasterSecret;
    masterSecret = other.masterSecret;
    keyBlock = other.keyBlock;
    clientVerifyData = other.clientVerifyData;
    serverVerifyData = other.serverVerifyData;
    sessionResumption = other.sessionResumption;
    postHandshakeAuth = other.postHandshakeAuth;
    secureRenegotiation = other.secureRenegotiation;
    {
        // The source's list is held under its own lock, so code that takes the same lock cannot
        // change it halfway through the copy.
        CEnterScope otherLock(other.keyShares.lock, "CopyFrom");
        keyShares = other.keyShares;
    }
    clientSignatureScheme = other.clientSignatureScheme;
    serverSignatureScheme = other.serverSignatureScheme;
    // Only entries and log level are taken, because the extensions object was built with a pointer
    // to this state and should stay tied to it.
    extensions.entries = other.extensions.entries;
    extensions.logger.logLevel = other.extensions.logger.logLevel;
    supportedGroups = other.supportedGroups;
    helloOffer = other.helloOffer;
    // Each key by export and import; a peer's share holds only its public half.
    const CKeyPair* pairs[] = {&other.serverKeyShare, &other.clientKeyShare};
    CKeyPair* copies[] = {&serverKeyShare, &clientKeyShare};
    for (int k = 0; k < 2; ++k)
    {
        // Cleared first, so that when neither export succeeds the copy ends up without a key and
        // does not keep its former one.
        copies[k]->Clear();
        CByteArray exported;
        if (pairs[k]->Export(exported, KeyFormatPkcs8, false))
            copies[k]->Import(exported);
        else if (pairs[k]->Export(exported, KeyFormatX509, true))
            copies[k]->Import(exported);
        // The PKCS#8 form contains the private key.
        SecureZero(exported);
    }
}

CSecureSocketMessages::CCipherSpec::~CCipherSpec()
{
    Reset();
    SecureZero(preMasterSecret);
}

// Key shares, extensions, offered suites, signature schemes and the resumption flag are left as
// they are. CClientHello::TakeTicket relies on this: it assigns a ticket's state, which passes
// through here, and then goes on with the key share made for the current connection.
void CSecureSocketMessages::CCipherSpec::Reset()
{
    version = 5;
    handshakeMessages.Clear();
    CByteArray* arrays[] = {&sessionId,        &clientRandom,    &serverRandom, &handshakeHash,
                            &peerCertificate,  &preMasterSecret, &masterSecret, &keyBlock,
                            &clientVerifyData, &serverVerifyData};
    for (CByteArray* a : arrays)
    {
        SecureZero(*a);
        a->count = 0;
    }
    secureRenegotiation = false;
    helloOffer.Clear();
    CKeyset::Clear();
}

// Version 0 stands for no hello sent or read yet, and retrySuite 0 tells CServerHello::CheckSuite
// that no retry request has fixed a suite.
void CSecureSocketMessages::CCipherSpec::SHelloOffer::Clear()
{
    version = 0;
    retrySuite = 0;
    ticketAgeAdd = 0;
    ticket.count = 0;
    ticketNonce.count = 0;
}

CSecureSocketMessages::CCipherSpec& CSecureSocketMessages::CCipherSpec::operator=(const CCipherSpec& other)
{
    if (this == &other)
        return *this;
    // This also empties helloOffer, which is not copied below; the client hello fills it again
    // after assigning a ticket's state.
    Reset();
    CKeyset::operator=(other);
    version = other.version;
    handshakeMessages = other.handshakeMessages;
    cipherSuites = other.cipherSuites;
    sessionId = other.sessionId;
    clientRandom = other.clientRandom;
    serverRandom = other.serverRandom;
    handshakeHash = other.handshakeHash;
    peerCertificate = other.peerCertificate;
    preMasterSecret = other.preMasterSecret;
    masterSecret = other.masterSecret;
    keyBlock = other.keyBlock;
    clientVerifyData = other.clientVerifyData;
    serverVerifyData = other.serverVerifyData;
    secureRenegotiation = other.secureRenegotiation;
    return *this;
}

void CSecureSocketMessages::CCipherSpec::SetLogLevel(unsigned level)
{
    // The extensions have a logger of their own, so the level has to be set twice.
    logger.logLevel = level;
    extensions.logger.logLevel = level;
}

namespace
{
// Tells whether the scheme that signed a certificate can also be used with the certificate's own
// key. An elliptic curve key certified by an RSA issuer fails on the key type, and InitCiphers
// then derives the scheme from the key. A scheme with curve 0 is not bound to a curve and fits
// each of them.
bool SchemeFitsKey(const CSecureSocketMessages::CSignatureScheme& scheme, const CKeyPair& key)
{
    if (scheme.value == 0 || scheme.GetKeyType() != key.GetKeyType())
        return false;
    if (key.GetKeyType() == 1)
        return scheme.GetRsaKeyKind() == 1;
    return scheme.GetCurve() == 0 || scheme.GetCurve() == key.GetAlgorithmId();
}
} // namespace

// Reads version, which must be set before. Both schemes receive the same value; on the server
// ChooseScheme later replaces the server's by the entry it picks from the client's list.
bool CSecureSocketMessages::CCipherSpec::InitCiphers(int newRole, CSecureSocketCredentials* credentials)
{
    role = newRole;
    if (logger.At(4))
        logger.Log(CString("InitCiphers"));
    int scheme = 0;
    const int v = version.value;
    if (credentials)
    {
        const int type = credentials->GetKeyType();
        cipherSuites.Init(type);
        // Versions 1 to 3 lie below TLS 1.2 and negotiate no signature scheme, so the key type
        // alone decides and the certificate is not read.
        if (v >= 1 && v <= 3)
        {
            scheme = type == 2 ? 0x0203 : 0x9901;
        }
        else if (v == 4 && type != 0)
        {
            // For TLS 1.2 the scheme of the certificate's issuer is preferred when the own key can
            // sign with it.
            const CKeyPair key = credentials->GetKeyPair();
            X509::CCertificate certificate(credentials->GetCertificate());
            CSignatureScheme issued(
                CSignatureScheme::FromAlgorithmId(certificate.signatureAlgorithm.GetAlgorithmId()));
            scheme = SchemeFitsKey(issued, key) ? issued.value : TlsMessageKit::SchemeOfKey(key);
        }
        else if (v == 5)
        {
            // TLS 1.3 binds an ECDSA scheme to one curve, so the key's algorithm settles it. An
            // algorithm without a branch here leaves the scheme at 0.
            const CKeyPair key = credentials->GetKeyPair();
            const int algorithm = key.GetAlgorithmId();
            if (algorithm == 1205)
                scheme = 0x0403;
            else if (algorithm == 1206)
                scheme = 0x0503;
            else if (algorithm == 1207)
                scheme = 0x0603;
            else if (algorithm == 1100)
            {
                X509::CCertificate certificate(credentials->GetCertificate());
                const int kind = CSignatureScheme(CSignatureScheme::FromAlgorithmId(
                                                      certificate.signatureAlgorithm.GetAlgorithmId()))
                                     .GetRsaKeyKind();
                // Size selects the code and the issuer's RSA kind selects the family: 2048 bits
                // with kind 1 give 0x0805, 4096 bits with another kind 0x080B, and a size not
                // named, such as 3072, falls to 0x0804 or 0x0809.
                const int bits = key.GetKeySize();
                if (bits == 2048)
                    scheme = kind == 1 ? 0x0805 : 0x080A;
                else if (bits == 4096 || bits == 8192)
                    scheme = kind == 1 ? 0x0806 : 0x080B;
                else
                    scheme = kind == 1 ? 0x0804 : 0x0809;
            }
        }
    }
    else
    {
        // From TLS 1.2 on, scheme 0 says that this side cannot sign; ChooseScheme then accepts no
        // entry of the client's list.
        cipherSuites.Init(0);
        scheme = v >= 1 && v <= 3 ? 0x9901 : 0;
    }
    clientSignatureScheme = scheme;
    serverSignatureScheme = scheme;
    return true;
}

CString CSecureSocketMessages::CCipherSpec::GetCipherSuiteName() const
{
    return CString(CCipherSuites::GetCipherSuiteName(unsigned(cipherSuite)));
}

// Fixing the suite empties the list of offered ones, so whatever compares against that list, such
// as CServerHello::CheckSuite, has to run earlier.
bool CSecureSocketMessages::CCipherSpec::SetCipherSuite(int code)
{
    cipherSuites.Clear();
    cipherSuite = code;
    return true;
}

CHashBase* CSecureSocketMessages::CCipherSpec::CreatePrfHash() const
{
    // The suites listed have SHA-384 in their standard names. 0x00FF is a signalling value and no
    // suite, so it has no hash. The caller owns the object and must expect null.
    switch (cipherSuite)
    {
    case 0x009D:
    case 0xC024:
    case 0xC028:
    case 0xC02C:
    case 0xC030:
        return CreateHashFunction(103u);
    case 0x00FF:
        return nullptr;
    default:
        return CreateHashFunction(102u);
    }
}

// Kinds 1 and 2 go by the version: from TLS 1.2 on the suite's hash, below it one fixed hash.
// Kinds 3 and 4 go by the signature scheme. A scheme without a hash and an unknown kind give null;
// otherwise the caller deletes the result.
CHashBase* CSecureSocketMessages::CCipherSpec::CreateHandshakeHash(int kind,
                                                                   const CSignatureScheme& scheme) const
{
    switch (kind)
    {
    case 1:
    case 2:
        return version.value >= 4 ? CreatePrfHash() : CreateHashFunction(106u);
    case 3:
    case 4:
    {
        const int id = scheme.GetHashId();
        return id ? CreateHashFunction(unsigned(id)) : nullptr;
    }
    default:
        return nullptr;
    }
}

// Puts the client's public point into clientKeyShare on the server. A group without a known curve
// or an empty share is turned away before the held key is touched.
bool CSecureSocketMessages::CCipherSpec::SetPeerKeyShare(const CKeyShareParameters& entry)
{
    const int curve = entry.group.GetCurve();
    if (curve == 0 || entry.keyExchange.count == 0)
        return false;
    if (clientKeyShare.Import(curve, entry.keyExchange) && clientKeyShare.IsValid())
        return true;
    // The holder keeps a refused point's key object; a later entry must find it empty.
    clientKeyShare.Clear();
    return false;
}

// ---- Stored sessions and tickets ----

CSecureSocketMessages::CStoredSession::CStoredSession()
    : storedAt(CurrentDateTimeUtc()), version(0), cipherSuite(0)
{
}

CSecureSocketMessages::CStoredSession::CStoredSession(const CCipherSpec& cipherState)
    : storedAt(CurrentDateTimeUtc()), sessionId(cipherState.sessionId),
      masterSecret(cipherState.masterSecret), peerCertificate(cipherState.peerCertificate),
      version(cipherState.version.value), cipherSuite(cipherState.cipherSuite)
{
}

// Accepts null, which gives an empty session of version 0. The time of storing is taken over from
// the source and not renewed.
CSecureSocketMessages::CStoredSession::CStoredSession(const CStoredSession* other)
    : version(0), cipherSuite(0)
{
    if (!other)
        return;
    storedAt = other->storedAt;
    sessionId = other->sessionId;
    masterSecret = other->masterSecret;
    peerCertificate = other->peerCertificate;
    version = other->version;
    cipherSuite = other->cipherSuite;
}

CSecureSocketMessages::CStoredSession::CStoredSession(const CStoredSession& other)
    : storedAt(other.storedAt), sessionId(other.sessionId), masterSecret(other.masterSecret),
      peerCertificate(other.peerCertificate), version(other.version), cipherSuite(other.cipherSuite)
{
}

CSecureSocketMessages::CStoredSession&
CSecureSocketMessages::CStoredSession::operator=(const CStoredSession& other)
{
    // Assigning counts as storing anew, so the time restarts, even on self-assignment. The copy
    // constructors keep the source's time instead.
    storedAt = CurrentDateTimeUtc();
    if (this == &other)
        return *this;
    sessionId = other.sessionId;
    masterSecret = other.masterSecret;
    peerCertificate = other.peerCertificate;
    version = other.version;
    cipherSuite = other.cipherSuite;
    return *this;
}

void CSecureSocketMessages::CStoredSession::Clear()
{
    sessionId.count = 0;
    SecureZero(masterSecret);
    masterSecret.count = 0;
    version = 0;
    cipherSuite = 0;
}

CSecureSocketMessages::SSessionTicket::SSessionTicket(const SSessionTicket& other)
    : ticketAgeAdd(other.ticketAgeAdd), ticket(other.ticket), nonce(other.nonce),
      cipherState(other.cipherState)
{
}

CSecureSocketMessages::SSessionTicket&
CSecureSocketMessages::SSessionTicket::operator=(const SSessionTicket& other)
{
    ticketAgeAdd = other.ticketAgeAdd;
    ticket = other.ticket;
    nonce = other.nonce;
    // CopyFrom and not the assignment operator, which would leave out key shares, extensions and
    // counters; so an assigned ticket holds the same state as a copy-constructed one.
    cipherState.CopyFrom(other.cipherState);
    return *this;
}
