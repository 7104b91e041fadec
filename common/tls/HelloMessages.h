#pragma once
// The hello messages. ClientHello: written by a client, which records its random, session id
// and offer in the handshake state and may offer a TLS 1.3 ticket with its binder; read by a
// server, which takes version, signature scheme, groups, key share, renegotiation state and a
// pre-shared key from it. ServerHello: written by a server; read by a client, which checks it
// against its offer, takes version, suite and key share from it and knows a HelloRetryRequest
// by its random. EncryptedExtensions (TLS 1.3). And the pre_shared_key value of one identity.

#include "common/tls/CMessage.h"

// The compression methods of a ClientHello: a one-byte-prefixed list, written as the single
// method 0 (null) while it is empty.
class CSecureSocketMessages::CCompressionMethods : public CSecureSocketMessages::Array<unsigned char, 255>
{
public:
    bool Write(CStream& out) const;
};

// pre_shared_key of a ClientHello with exactly one identity and one binder (RFC 8446 section
// 4.2.11).
struct CSecureSocketMessages::SPreSharedKey
{
    SPreSharedKey() : obfuscatedTicketAge(0) {}

    // identities length, identity length, identity, age, binders length, binder length, binder;
    // false, nothing written, when a length does not fit its prefix.
    bool Write(CStream& out) const;
    // The first identity and binder of the value; false when a field is cut short. The two
    // list lengths are read and not checked.
    bool Read(const CByteArray& value);

    std::uint32_t obfuscatedTicketAge;
    CByteArray identity; // the ticket
    CByteArray binder;
};

class CSecureSocketMessages::CClientHello : public CSecureSocketMessages::CMessage,
                                            public CSecureSocketMessages::CHandshakeProtocol
{
public:
    // source: the reader whose body this message takes (the reading path), may be null.
    // newHandshake: the first hello of a handshake (always on the reading path): the transcript,
    // the key shares and the offer of an earlier handshake are dropped first. The hello that
    // answers a HelloRetryRequest is built without it.
    CClientHello(CSecureSocket* socket, CHandshakeProtocol* source, bool newHandshake);

    unsigned char GetContentType() const override { return ContentHandshake; }
    // The client's hello from the handshake state (and a ticket of the server's, TLS 1.3).
    bool Write(CStream& out) override;
    // The server's reading; a failure names its alert (GetAlert).
    bool Read(CStream& in);

    CProtocolVersion version;
    SHelloRandom random;
    Array<unsigned char, 255> sessionId;
    Array<unsigned short, 65535> cipherSuites;
    CCompressionMethods compressionMethods;
    CExtensions extensions;

private:
    // Writing, TLS 1.3: takes the server's oldest ticket (or, after a HelloRetryRequest, the one
    // offered before) into the handshake state; false when there is none to offer.
    bool TakeTicket(SSessionTicket& ticket);
    // Reading: the signature scheme of the server's own key that the client's list names first.
    bool ChooseScheme(bool tls13);
    // Reading, TLS 1.3: the client's key shares; false (with the alert) for a malformed list.
    bool ReadKeyShares();
    // Reading, TLS 1.3: accepts the pre-shared key when its ticket opens and its binder
    // matches; any failure only withholds resumption.
    void CheckPreSharedKey();

    bool m_newHandshake;
    bool m_schemeTaken;
};

class CSecureSocketMessages::CServerHello : public CSecureSocketMessages::CMessage,
                                            public CSecureSocketMessages::CHandshakeProtocol
{
public:
    explicit CServerHello(CSecureSocket* socket);

    unsigned char GetContentType() const override { return ContentHandshake; }
    // The server's answer to the ClientHello it read.
    bool Write(CStream& out) override;
    // The client's reading; a HelloRetryRequest turns the kind into KindHelloRetryRequest.
    bool Read(CStream& in);

    // The random of a HelloRetryRequest (RFC 8446 section 4.1.3).
    static const unsigned char kRetryRandom[32];
    // The last 8 bytes of a TLS 1.3 server's random when it negotiates TLS 1.2 (01) or below
    // (00) (RFC 8446 section 4.1.3).
    static const unsigned char kDowngradeTls12[8];
    static const unsigned char kDowngradeTls11[8];

    CProtocolVersion version;
    SHelloRandom random;
    Array<unsigned char, 255> sessionId;
    unsigned short cipherSuite;
    unsigned char compressionMethod;
    CExtensions extensions;

private:
    bool ReadRetryRequest();
    bool ReadServerKeyShare();
    bool CheckPreSharedKey();
    bool CheckRenegotiation();
    bool CheckSuite();
};

class CSecureSocketMessages::CEncryptedExtensions : public CSecureSocketMessages::CMessage,
                                                    public CSecureSocketMessages::CHandshakeProtocol
{
public:
    explicit CEncryptedExtensions(CSecureSocket* socket);

    unsigned char GetContentType() const override { return ContentHandshake; }
    // A two-byte length and extensionBytes (the server sends none: 00 00).
    bool Write(CStream& out) override;
    // The block as raw bytes, not interpreted.
    bool Read(CStream& in);

    CByteArray extensionBytes;
};
