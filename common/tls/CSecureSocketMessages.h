#pragma once
// The TLS engine's shared codes and tables (versions, suites, schemes, groups,
// key shares, hello extensions), the handshake state of one connection (the
// cipher state with its keyset), the records kept for resumption, and the key
// derivations of SSL 3.0 to TLS 1.2 and the TLS 1.3 key schedule.
// A cipher state belongs to one connection's thread; the tables are constant.
// Legacy protocol parts (SSL 3.0 to TLS 1.1, RSA key transport, CBC, RC4,
// 3DES, the small curves, SHA-1 signatures) are offered only while the
// process-wide legacy switch is on.

#include "common/base/CArray.h"
#include "common/base/CByteArray.h"
#include "common/base/CDateTime.h"
#include "common/base/CList.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/crypto/CKeyPair.h"
#include "common/tls/TlsHmac.h"

#include <cstdint>

class CCipher;
class CHashBase;
class CSecureSocketCredentials;

class CSecureSocketMessages
{
public:
    // Off by default; the program sets it at start from its setting.
    static void SetLegacy(bool on);
    static bool IsLegacy();

    class CProtocolVersion;
    class CCipherSuites;
    class CSignatureScheme;
    class CSignatureSchemes;
    class CKeyShareParameters;
    class CExtensions;
    class CHashHelper;
    class CKeyset;
    class CCipherSpec;
    class CPRF;
    class CHKDF;
    class CStoredSession;
    struct SSessionTicket;

    // The messages (CMessage.h) and their wire vectors.
    class CMessage;
    class CHandshakeProtocol;
    template <class T, unsigned Max> class Array;
    // DER distinguished names, each behind a 16-bit length (a CertificateRequest's authorities).
    typedef CArray<Array<unsigned char, 65535>> CDistinguishedNames;
    struct SHelloRandom;
    class CCompressionMethods;
    struct SPreSharedKey;
    class CHelloRequest;
    class CClientHello;
    class CServerHello;
    class CEncryptedExtensions;
    class CCertificate;
    class CCertificateRequest;
    class CServerKeyExchange;
    class CServerHelloDone;
    class CCertificateVerify;
    class CClientKeyExchange;
    class CSessionTicket;
    class CFinished;
    class CKeyUpdate;
    class CAlertMessage;
    class CChangeCipherSpec;
    class CApplicationData;
    class CRecordProtocol;

    // The text for log lines of an extension type.
    static const char* GetExtensionName(int type);
    // The name of an alert description; "UNKNOWN REASON?" for codes without one.
    static const char* GetAlertName(int description);
};

// The engine's logger: the usual prefix followed by the connection's flags
// ("R" secure renegotiation, "C" peer certificate, "E" reading protected
// records, "-" none) in parentheses. Holds the connection's TLS log level.
class CSecureSocketLogger : public CLogger
{
public:
    explicit CSecureSocketLogger(CSecureSocketMessages::CCipherSpec* cipherState);
    // Copies the level and the cipher state reference.
    CSecureSocketLogger(const CSecureSocketLogger& other);
    CSecureSocketLogger& operator=(const CSecureSocketLogger& other);
    ~CSecureSocketLogger() override;

    CString GetPrefix() override;
    // Whether lines of this level are written (levels 1..5; 0 writes none).
    bool At(unsigned level) const { return logLevel >= level; }

    CSecureSocketMessages::CCipherSpec* cipherState; // not owned, may be null
    unsigned logLevel;
};

class CSecureSocketMessages::CProtocolVersion
{
public:
    CProtocolVersion() : value(5) {}
    CProtocolVersion(int code) : value(code) {}
    CProtocolVersion& operator=(int code)
    {
        value = code;
        return *this;
    }
    void Set(int code) { value = code; }
    bool Set(const CProtocolVersion& other)
    {
        value = other.value;
        return true;
    }
    int Get() const { return value; }
    operator int() const { return value; }
    // A code of 1..5 that the legacy switch lets be used (4 and 5 with it off).
    bool IsValid() const { return IsEnabled(value); }
    static bool IsEnabled(int code);
    bool Read(CStream& in);
    bool Write(CStream& out) const;

    int value;
};

class CSecureSocketMessages::CCipherSuites
{
public:
    typedef unsigned short CipherSuite;

    CCipherSuites() : keyType(0) {}
    CCipherSuites(const CCipherSuites& other) : suites(other.suites), keyType(other.keyType) {}
    // Filters the other's codes through AddCipher; keeps this list's keyType.
    CCipherSuites& operator=(const CCipherSuites& other);

    void Init(int keyType);
    void Fill(int keyType);
    bool AddCipher(CipherSuite code);
    bool IsSupported(CipherSuite code) const;
    CipherSuite Select(int version) const;
    int IndexOf(CipherSuite code) const;
    unsigned Count() const { return suites.count; }
    void Clear() { suites.count = 0; }
    bool IsEmpty() const { return suites.count == 0; }
    bool Read(CStream& in);
    bool Write(CStream& out) const;
    // The wire form: the length in bytes as 16 bits, then each code as 16 bits.
    CByteArray toByteArray() const;

    static int GetSuiteHashId(unsigned code);
    static const char* GetCipherSuiteName(unsigned code);
    // Whether the suite exists only from TLS 1.2 on (AEAD, or CBC with a SHA-2 MAC).
    static bool NeedsTls12(unsigned code);

    CArray<unsigned short> suites;
    int keyType;
    // Where AddCipher logs; null logs nothing.
    CSecureSocketLogger* logger = nullptr;
};

class CSecureSocketMessages::CSignatureScheme
{
public:
    CSignatureScheme(int code = 0) : value(code) {}
    operator int() const { return value; }

    bool IsValid() const { return IsValid(value); }
    static bool IsValid(int code);
    int GetHashId() const;
    int GetCurve() const;
    int GetRsaKeyKind() const;
    int GetKeyType() const;
    bool IsCompatible(const CSignatureScheme& other) const;
    int ToAlgorithmId() const;
    static int FromAlgorithmId(int id);
    bool Read(CStream& in);
    bool Write(CStream& out) const;

    int value;
};

class CSecureSocketMessages::CSignatureSchemes
{
public:
    virtual ~CSignatureSchemes() {}
    // Appends the default list (without the SHA-1 schemes while legacy is off).
    void AddDefaults();
    // The list replaced by a 16-bit length and that many bytes of 16-bit codes; false when the
    // data end first or the length is odd.
    bool Read(CStream& in);
    // Each code as 16 bits, with withLength after their length in 16 bits; an empty list is
    // filled with the defaults first. False, nothing written, for more than the length states.
    bool Write(CStream& out, bool withLength);

    CArray<CSignatureScheme> schemes;
};

class CSecureSocketMessages::CKeyShareParameters
{
public:
    class NamedGroup
    {
    public:
        NamedGroup(int group = 0) : value(group) {}
        operator int() const { return value; }
        int GetCurve() const { return GroupToCurve(value); }
        static int GroupToCurve(int group);
        static int CurveToGroup(int curve);
        // The groups the client offers, in order (five while legacy is off).
        static CArray<int> Offered();

        int value;
    };

    CKeyShareParameters() : group(0) {}
    bool operator==(const CKeyShareParameters& other) const
    {
        return group.value == other.group.value && keyExchange == other.keyExchange;
    }
    bool IsSupported() const;
    bool Read(CStream& in);
    bool Write(CStream& out) const;

    NamedGroup group;
    CByteArray keyExchange;
};

class CSecureSocketMessages::CExtensions
{
public:
    struct Extension
    {
        Extension() : type(0xFFFF) {}
        bool Read(CStream& in);
        bool Write(CStream& out) const;
        // Type 0 and no data.
        void Clear()
        {
            type = 0;
            data.count = 0;
        }
        bool IsEmpty() const { return type == 0 && data.count == 0; }

        int type;
        CByteArray data;
    };

    explicit CExtensions(CCipherSpec* cipherState) : logger(cipherState) {}
    // Entries in order and the logger's settings; the logger refers to cipherState.
    CExtensions(const CExtensions& other, CCipherSpec* cipherState);
    CExtensions(const CExtensions&) = delete;
    CExtensions& operator=(const CExtensions&) = delete;

    void Remove(int type);
    void Clear() { entries.count = 0; }

    // Appends the entries of one wire extensions block (16-bit length, then type, 16-bit length
    // and value per entry). False when the block or an entry is cut short, or bytes are left
    // that make no entry; the entries read before stay.
    bool Read(CStream& in);
    // The list as one wire block; false, nothing written, when it is too long for the block.
    bool Write(CStream& out) const;
    // The value of the first entry of the type, with unwrap the bytes inside the length prefix
    // that the type's wire form puts around it. False, value untouched, when there is none or
    // the prefix announces more than the value holds.
    bool Get(int type, CByteArray& value, bool unwrap) const;
    // Replaces the entry of the type by a new last one; with wrap the data go inside the
    // type's length prefix. False, the list unchanged, when the value cannot be stated.
    bool Set(int type, const CByteArray& data, bool wrap);
    // The same with the bytes given as hexadecimal text.
    bool Set(int type, const char* hexText, bool wrap);
    // Keeps the types the peer's list also has, in the peer's order, with this list's values.
    void Intersect(const CExtensions& peer);
    // This list becomes the entries of source that this side understands before TLS 1.3
    // (server_name, supported_groups, ec_point_formats, signature_algorithms, session_ticket).
    void KeepSupported(const CExtensions& source);
    // Names (and at level 4 the wire form) of every entry to the log.
    void debugExtensions();
    // Whether each type comes once, as in every message of a peer (RFC 8446 section 4.2, RFC
    // 5246 section 7.4.1.4); otherwise the error "Extension % (%) sent twice" names the first
    // type repeated. Linear in the entries, however many a peer sends.
    bool OneOfEachType();
    // The alert for the entries of an extension block whose length prefix is already read (an
    // EncryptedExtensions or certificate entry block): 0 when they are whole and of a type
    // each, decode_error (50) for a cut entry, illegal_parameter (47) for a repeated type.
    static int CheckEntries(const CByteArray& entries, CSecureSocketLogger& logger);

    // The value forms: data inside the length prefix of the type's wire form (16 bits for
    // server_name, supported_groups and signature_algorithms; 8 bits for ec_point_formats,
    // supported_versions, psk_key_exchange_modes and renegotiation_info; none for the others),
    // false when the prefix cannot state the length; and back, server_name keeping its prefix,
    // false when the prefix announces more than the value holds.
    static bool WrapValue(int type, const CByteArray& data, CByteArray& out);
    static bool UnwrapValue(int type, const CByteArray& value, CByteArray& out);

    CArray<Extension> entries;
    CSecureSocketLogger logger;
};

class CSecureSocketMessages::CHashHelper
{
public:
    CHashHelper();
    virtual ~CHashHelper() {}

    CByteArray* GetPad1(const CHashBase* hash);
    CByteArray* GetPad2(const CHashBase* hash);
    static CByteArray ComputeSHA1(const CByteArray& data);
    static CByteArray ComputeMD5(const CByteArray& data);

    CByteArray md5Pad1;
    CByteArray md5Pad2;
    CByteArray shaPad1;
    CByteArray shaPad2;
};

class CSecureSocketMessages::CKeyset
{
public:
    explicit CKeyset(CCipherSpec* owner);
    virtual ~CKeyset();
    CKeyset(const CKeyset&) = delete;
    // Clear, then the suite, role and every byte array.
    CKeyset& operator=(const CKeyset& other);

    void Clear();
    bool HasNoRecordKeys() const;
    int GetCipherSuite() const { return cipherSuite; }
    CByteArray GetResumptionMasterSecret() const { return resumption_master_secret; }
    void SetResumptionMasterSecret(const CByteArray& secret) { resumption_master_secret = secret; }
    // Splits a TLS 1.0-1.2 key block into the MAC keys, cipher keys and IVs.
    bool SetKeyMaterial(const CByteArray& keyBlock, unsigned suite, int role);

    // Record protection. New MAC hash and cipher objects of the suite, owned by the caller;
    // false, both null, for a suite without them.
    bool CreateCipherObjects(unsigned suite, CHashBase*& hash, CCipher*& cipher);
    // Installs the own side's keys for writing, or the peer's for reading: the record keys of
    // TLS 1.0-1.2 (version 1..4), or under TLS 1.3 the handshake or application keys. New cipher
    // objects, the sequence number back to 0; false leaves the direction unprotected.
    bool WriterCipherSet(unsigned version, bool handshakeKeys);
    bool ReaderCipherSet(unsigned version, bool handshakeKeys);
    // One record's data through the writer's cipher: CBC with TLS padding, RC4, or AES-GCM
    // (TLS 1.3: per-record nonce, ciphertext and tag; before: 8 random explicit nonce bytes
    // first) over writerAdditionalData.
    bool Encrypt(unsigned version, const CByteArray& in, CByteArray& out);
    // The reverse through the reader's cipher. CBC leaves the padding in place for the record
    // check; AES-GCM gives the plaintext only when the tag matches.
    bool Decrypt(unsigned version, CByteArray& in, CByteArray& out);
    // The next CBC chaining value of the direction; the sequence number advances by one.
    void SetWriterIV(const CByteArray& iv);
    void SetReaderIV(const CByteArray& iv);

    CCipherSpec* owner;
    CByteArray clientMacKey, serverMacKey, clientCipherKey, serverCipherKey, clientKeyIV, serverKeyIV;
    CByteArray early_secret, derivedSecret, sharedSecret, handshakeSecret, masterSecret13;
    CByteArray clientHandshakeTrafficSecret, serverHandshakeTrafficSecret, clientFinishedKey,
        serverFinishedKey;
    CByteArray clientHandshakeKey, serverHandshakeKey, clientHandshakeIV, serverHandshakeIV;
    CByteArray clientApplicationTrafficSecret, serverApplicationTrafficSecret;
    CByteArray resumption_master_secret;
    CByteArray clientApplicationKey, serverApplicationKey, clientApplicationIV, serverApplicationIV;
    bool readerReady, writerReady;
    CHashBase* readerHash;
    CHashBase* writerHash;
    CCipher* readerCipher;
    CCipher* writerCipher;
    int cipherSuite;
    CSecureSocketLogger logger;
    int role;
    CByteArray readerMacKey, writerMacKey, readerKey, writerKey, readerIV, writerIV;
    CByteArray readerAdditionalData, writerAdditionalData;
    std::uint64_t readerSequenceNumber, writerSequenceNumber;

protected:
    void CopyBytes(const CKeyset& other);
    void DeleteObjects();
    // Wipes the per-record work space.
    void ClearWork();

    // Per-record work space, kept so that a record costs no allocation once these have grown.
    CByteArray m_work, m_sealed, m_macInput, m_block, m_mac, m_received, m_nonce, m_header, m_pad, m_tag,
        m_innerMac;
    // The writer's HMAC with its pad states, keyed for m_writerHmacHash and m_writerHmacKey.
    CTlsHmac m_writerHmac;
    CHashBase* m_writerHmacHash = nullptr; // not owned: writerHash while it is keyed
    CByteArray m_writerHmacKey;
};

class CSecureSocketMessages::CCipherSpec : public CSecureSocketMessages::CHashHelper,
                                           public CSecureSocketMessages::CKeyset
{
public:
    CCipherSpec();
    // Member by member (a ticket's copy): no hash or cipher objects; the
    // owner and loggers refer to the copy.
    CCipherSpec(const CCipherSpec& other);
    ~CCipherSpec() override;
    // What the copy constructor makes, into this cipherState (its objects deleted first).
    void CopyFrom(const CCipherSpec& other);
    CCipherSpec& operator=(const CCipherSpec& other);

    void Reset();
    bool InitCiphers(int role, CSecureSocketCredentials* credentials);
    int GetCipherSuite() const { return cipherSuite; }
    CString GetCipherSuiteName() const;
    bool SetCipherSuite(int code);
    int GetSuiteHashId() const { return CCipherSuites::GetSuiteHashId(unsigned(cipherSuite)); }
    CHashBase* CreatePrfHash() const;
    CHashBase* CreateHandshakeHash(int kind, const CSignatureScheme& scheme) const;
    bool SetPeerKeyShare(const CKeyShareParameters& entry);
    // Whether the extension list holds a session_ticket.
    bool IsSessionTicketSupported();
    void SetPostHandshakeAuth(bool on) { postHandshakeAuth = on; }
    bool GetPostHandshakeAuth() const { return postHandshakeAuth; }
    // The connection's TLS log level, for every logger of this cipherState.
    void SetLogLevel(unsigned level);
    unsigned GetLogLevel() const { return logger.logLevel; }

    // Up to TLS 1.2.
    bool P_hash(CHashBase* hash, const CByteArray& secret, const CByteArray& seed, CByteArray& out,
                unsigned length);
    bool ComputeKeys(bool computeMasterSecret);
    bool ChangeCipherSpec(int role);
    bool allHandshakeMessages(int kind, const CSignatureScheme* scheme, CByteArray& out);
    void ClearHandshakeHash();
    void SetStoredSession(const CStoredSession& session);

    // Record protection with the connection's version.
    using CKeyset::ReaderCipherSet;
    using CKeyset::WriterCipherSet;
    bool WriterCipherSet(bool handshakeKeys);
    bool ReaderCipherSet(bool handshakeKeys);
    // The record MAC of SSL 3.0 or TLS 1.0-1.2 over data under the direction's MAC key and
    // sequence number (which stays as it is); false without a hash object or another version.
    bool ComputeMac(bool reader, unsigned char contentType, const CByteArray& data, CByteArray& mac);
    // The AEAD additional data of a record: TLS 1.3 the record header for length + 16 bytes;
    // before, sequence number, type, version and length, the sequence number then advancing.
    void GetAdditionalData(bool reader, unsigned char contentType, int length, CByteArray& out);
    // The record layer's entry points, once the direction has keys. Under TLS 1.3 plain and
    // out carry the inner content type appended. A record that fails its check (MAC, padding,
    // tag, or too short for its suite) gives false and no plaintext, whichever check failed.
    bool EncryptRecord(unsigned char contentType, const CByteArray& plain, CByteArray& out);
    bool DecryptRecord(unsigned char contentType, CByteArray& record, CByteArray& out);

    // TLS 1.3.
    bool GetHKDFParams(int& hashId, unsigned char& keyLen, unsigned char& ivLen, unsigned char& digestLen);
    void SetSessionResumption(bool resume, unsigned short& binderLength);
    bool ComputeClientHelloBinder(const SSessionTicket& ticket, CByteArray& clientHelloBody);
    bool ComputeHandshakeKeys(bool isClient);
    bool ComputeApplicationKeys();
    bool ComputeResumptionMasterSecret();
    // The next application traffic secret of one direction, with its key and IV (KeyUpdate).
    bool UpdateApplicationTrafficSecret(bool client);

    CProtocolVersion version;
    CStream handshakeMessages;
    CCipherSuites cipherSuites;
    CByteArray sessionId, clientRandom, serverRandom, handshakeHash, peerCertificate;
    CByteArray preMasterSecret, masterSecret, keyBlock, clientVerifyData, serverVerifyData;
    bool sessionResumption;
    bool postHandshakeAuth;
    CList<CKeyShareParameters> keyShares;
    CKeyPair serverKeyShare;
    CKeyPair clientKeyShare;
    bool secureRenegotiation;
    CSignatureScheme clientSignatureScheme, serverSignatureScheme;
    CExtensions extensions;
    CArray<int> supportedGroups;

    // What the ClientHello of this handshake offered, for the checks of the answer: on the
    // client its own, on the server the peer's. Emptied by Reset; not taken by assignment.
    struct SHelloOffer
    {
        SHelloOffer() : version(0), retrySuite(0), ticketAgeAdd(0) {}
        void Clear();

        // The highest version offered (5 with supported_versions 0x0304); 0 before a
        // ClientHello. Its legacy form (at most TLS 1.2) is the version an RSA premaster carries.
        int version;
        // The suite a HelloRetryRequest chose; 0 without one.
        int retrySuite;
        // The ticket a client offered, offered again by its second ClientHello.
        std::uint32_t ticketAgeAdd;
        CByteArray ticket, ticketNonce;
    };
    SHelloOffer helloOffer;

private:
    bool Tls13Digest(int hashId, const CByteArray& data, CByteArray& out) const;
};

// The PRFs of SSL 3.0, TLS 1.0/1.1 and TLS 1.2 and the four standard
// derivations, for one computation on one cipher state.
class CSecureSocketMessages::CPRF : public CSecureSocketMessages::CHashHelper
{
public:
    explicit CPRF(CCipherSpec* cipherState) : cipherState(cipherState) {}

    bool PRF(unsigned version, const CByteArray& secret, const CByteArray& label, const CByteArray& seed,
             CByteArray& out, unsigned length);
    // 0 master secret, 1 key block, 2 server Finished, 3 client Finished.
    bool Derive(int kind, CByteArray& out);

    CCipherSpec* cipherState;
};

// HKDF (RFC 5869) with the TLS 1.3 label form.
class CSecureSocketMessages::CHKDF
{
public:
    explicit CHKDF(const char* prefix);
    virtual ~CHKDF();
    CHKDF(const CHKDF&) = delete;
    CHKDF& operator=(const CHKDF&) = delete;

    // Takes ownership; replaces (and deletes) the previous hash.
    void SetHash(CHashBase* hash);
    CHashBase* GetHash() const { return m_hash; }
    bool Extract(const CByteArray& salt, const CByteArray& input, CByteArray& out);
    bool Expand(const CByteArray& secret, const CByteArray& info, unsigned length, CByteArray& out);
    bool ExpandLabel(const CByteArray& secret, const CByteArray& context, bool hashContext, const char* label,
                     unsigned length, CByteArray& out);
    const CByteArray& GetLabelBytes() const { return m_label; }

private:
    CHashBase* m_hash;
    CString m_prefix;
    CByteArray m_label;
};

class CSecureSocketMessages::CStoredSession
{
public:
    CStoredSession();
    explicit CStoredSession(const CCipherSpec& cipherState);
    explicit CStoredSession(const CStoredSession* other);
    CStoredSession(const CStoredSession& other);
    virtual ~CStoredSession() {}
    // Stamps storedAt with the current time.
    CStoredSession& operator=(const CStoredSession& other);

    void Clear();
    bool HasSessionId() const { return sessionId.count != 0; }
    bool IsEmpty() const { return sessionId.count == 0; }

    CDateTime storedAt;
    CByteArray sessionId;
    CByteArray masterSecret;
    CByteArray peerCertificate;
    int version;
    int cipherSuite;
};

struct CSecureSocketMessages::SSessionTicket
{
    SSessionTicket() : ticketAgeAdd(0) {}
    SSessionTicket(const SSessionTicket& other);
    // As the copy: the cipherState is copied whole, not filtered.
    SSessionTicket& operator=(const SSessionTicket& other);

    std::uint32_t ticketAgeAdd;
    CByteArray ticket;
    CByteArray nonce;
    CCipherSpec cipherState;
};
