#pragma once
// The messages that carry certificates, key exchange and signatures: Certificate (both
// sides, with the TLS 1.3 form), CertificateRequest (with the TLS 1.3 form), ServerKeyExchange
// (ECDHE on a named curve, signed over both randoms and the parameters), ClientKeyExchange
// (an RSA-encrypted premaster or an ECDH point) with the server's premaster recovery, and
// CertificateVerify. Every signature hashes its data once.

#include "common/tls/CMessage.h"

class CSecureSocketMessages::CCertificate : public CSecureSocketMessages::CMessage,
                                            public CSecureSocketMessages::CHandshakeProtocol
{
public:
    // The most certificates a peer's message may hold.
    static const unsigned kMaxCertificates = 16;

    explicit CCertificate(CSecureSocket* socket);

    unsigned char GetContentType() const override { return ContentHandshake; }
    // certificates, or when empty the credentials' certificate and chain.
    bool Write(CStream& out) override;
    // The peer's list; the end entity becomes the peer certificate. A client takes the
    // server's chain only when the socket trusts it.
    bool Read(CStream& in);

    CArray<Array<unsigned char, 16777215>> certificates; // DER, end entity first
};

class CSecureSocketMessages::CCertificateRequest : public CSecureSocketMessages::CMessage,
                                                   public CSecureSocketMessages::CHandshakeProtocol
{
public:
    explicit CCertificateRequest(CSecureSocket* socket);

    unsigned char GetContentType() const override { return ContentHandshake; }
    // Up to TLS 1.2 types, schemes (TLS 1.2) and authorities; under TLS 1.3 an empty context
    // and the extensions signature_algorithms and certificate_authorities.
    bool Write(CStream& out) override;
    // Reads the request of its version; a client with a key of its own chooses the scheme
    // it will sign with (handshake_failure when none of the list fits its key).
    bool Read(CStream& in);
    CArray<CByteArray> GetNames() const;

    Array<unsigned char, 255> certificateTypes; // rsa_sign (1), ecdsa_sign (64)
    CSignatureSchemes signatureSchemes;
    CDistinguishedNames certificateAuthorities;

private:
    bool ReadNames(const CByteArray& block);
    bool ChooseClientScheme();
};

class CSecureSocketMessages::CServerKeyExchange : public CSecureSocketMessages::CMessage,
                                                  public CSecureSocketMessages::CHandshakeProtocol
{
public:
    explicit CServerKeyExchange(CSecureSocket* socket);

    unsigned char GetContentType() const override { return ContentHandshake; }
    // A new key on a group the client offered, signed with the credentials' key.
    bool Write(CStream& out) override;
    // The server's parameters, checked against the offer and verified with the peer
    // certificate's key; they become the server key share.
    bool Read(CStream& in);
    // Whether the negotiated suite is an ECDHE suite (the only ones with this message).
    bool RequiresServerKeyExchange() const;
    static bool IsEcdheSuite(int suite);
    // The group a server signs ECDHE parameters on for the client's groups; 0 for none.
    static int ChooseGroup(const CArray<int>& clientGroups);

    CSignatureScheme signatureScheme;
    CByteArray signature;
    int curveType; // 3: named_curve
    int namedGroup;
    CByteArray publicPoint;

private:
    // curve type, group, point length and point.
    CByteArray Parameters() const;
};

class CSecureSocketMessages::CClientKeyExchange : public CSecureSocketMessages::CMessage,
                                                  public CSecureSocketMessages::CHandshakeProtocol
{
public:
    explicit CClientKeyExchange(CSecureSocket* socket);

    unsigned char GetContentType() const override { return ContentHandshake; }
    bool Write(CStream& out) override;
    bool Read(CStream& in);
    // The client's premaster and exchangeKeys; keyType: the key type used (1 RSA, 2 ECC).
    bool ComputeExchange(int& keyType);
    // The server's premaster from exchangeKeys. For RSA it never fails: a ciphertext that
    // does not decrypt to 48 bytes of the ClientHello's version gives 48 fresh random bytes
    // instead, chosen without a branch, so that the handshake fails at the Finished.
    bool RecoverPreMasterSecret();

    CByteArray exchangeKeys;
    CProtocolVersion version;
    CByteArray premasterRandom;

private:
    int KeyType() const;
};

class CSecureSocketMessages::CCertificateVerify : public CSecureSocketMessages::CMessage,
                                                  public CSecureSocketMessages::CHandshakeProtocol
{
public:
    explicit CCertificateVerify(CSecureSocket* socket);

    unsigned char GetContentType() const override { return ContentHandshake; }
    // Signs the transcript digest with the credentials' key.
    bool Write(CStream& out) override;
    // The signature and (TLS 1.2, 1.3) its scheme, which must be one this side offered; the
    // digest it covers is taken from the transcript before this message.
    bool Read(CStream& in);
    // Verifies the received signature with the peer certificate's key.
    bool VerifyMessage();

    CSignatureScheme signatureScheme;
    CByteArray content; // the digest the signature covers
    CByteArray signature;
};
