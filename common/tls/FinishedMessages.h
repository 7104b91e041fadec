#pragma once
// NewSessionTicket (with the client's filing of TLS 1.3 tickets per server), Finished, and
// the messages without fields of their own: HelloRequest, ServerHelloDone, ChangeCipherSpec,
// and the ApplicationData carrier (which under TLS 1.3 also wraps handshake messages and
// alerts).

#include "common/tls/CMessage.h"

class CSecureSocketMessages::CSessionTicket : public CSecureSocketMessages::CMessage,
                                              public CSecureSocketMessages::CHandshakeProtocol
{
public:
    // Lifetime 900 s up to TLS 1.2 and 3600 s for TLS 1.3, where ticketAgeAdd is random.
    explicit CSessionTicket(CSecureSocket* socket);

    unsigned char GetContentType() const override { return ContentHandshake; }
    // The server's ticket (the server fills ticket and, for TLS 1.3, ticketNonce first).
    bool Write(CStream& out) override;
    // The client's reading; a TLS 1.3 ticket of a connection that sent server_name is filed
    // for that server.
    bool Read(CStream& in);
    // The client's view of the ticket, with a copy of the handshake state; true when the nonce
    // and the ticket were copied.
    bool ToSessionTicket(SSessionTicket& out) const;

    std::uint32_t ticketLifetime;
    std::uint32_t ticketAgeAdd;
    Array<unsigned char, 255> ticketNonce;
    Array<unsigned char, 65535> ticket;
    Array<unsigned char, 65535> extensions; // raw bytes (TLS 1.3)

private:
    bool ReadFields(CStream& in);
};

class CSecureSocketMessages::CFinished : public CSecureSocketMessages::CMessage,
                                         public CSecureSocketMessages::CHandshakeProtocol
{
public:
    // received: built to read the peer's Finished. verifyData is computed here from the
    // transcript as it stands (the value this side sends or expects).
    CFinished(CSecureSocket* socket, bool received);

    unsigned char GetContentType() const override { return ContentHandshake; }
    // This side's Finished (false on the receiving side).
    bool Write(CStream& out) override;
    // The peer's verify data: 36 bytes in SSL 3.0, 12 in TLS 1.0-1.2, the whole body in TLS 1.3.
    bool Read(CStream& in);
    // Whether the value read equals the expected one (compared in constant time).
    bool IsValid() const;
    bool ReadIfReceiving(CStream& in) { return received && Read(in); }

    bool received;
    CByteArray verifyData;
    CByteArray receivedVerifyData;
};

// A handshake message of an empty body: HelloRequest and ServerHelloDone. Their bodies are not
// read (a peer's body is ignored).
template <int MessageKind, unsigned HandshakeType>
class CEmptyHandshakeMessage : public CSecureSocketMessages::CMessage,
                               public CSecureSocketMessages::CHandshakeProtocol
{
public:
    explicit CEmptyHandshakeMessage(CSecureSocket* socket)
        : CMessage(socket, MessageKind), CHandshakeProtocol(socket, HandshakeType)
    {
    }

    unsigned char GetContentType() const override { return ContentHandshake; }
    bool Write(CStream& out) override
    {
        body.count = 0;
        return CHandshakeProtocol::Write(out);
    }
};

class CSecureSocketMessages::CHelloRequest
    : public CEmptyHandshakeMessage<CMessage::KindHelloRequest, CHandshakeProtocol::TypeHelloRequest>
{
public:
    explicit CHelloRequest(CSecureSocket* socket) : CEmptyHandshakeMessage(socket) {}
};

class CSecureSocketMessages::CServerHelloDone
    : public CEmptyHandshakeMessage<CMessage::KindServerHelloDone, CHandshakeProtocol::TypeServerHelloDone>
{
public:
    explicit CServerHelloDone(CSecureSocket* socket) : CEmptyHandshakeMessage(socket) {}
};

// change_cipher_spec: the single byte 1.
class CSecureSocketMessages::CChangeCipherSpec : public CSecureSocketMessages::CMessage
{
public:
    explicit CChangeCipherSpec(CSecureSocket* socket);

    unsigned char GetContentType() const override { return ContentChangeCipherSpec; }
    bool Write(CStream& out) override;
    // Exactly the byte 1.
    bool Read(CStream& in);
};

// Application data, or under TLS 1.3 the plaintext of a protected record of another inner
// content type (22 handshake messages, 21 an alert).
class CSecureSocketMessages::CApplicationData : public CSecureSocketMessages::CMessage
{
public:
    CApplicationData(CSecureSocket* socket, int innerType);
    CApplicationData(CSecureSocket* socket, const CByteArray& data, int innerType);

    unsigned char GetContentType() const override { return ContentApplicationData; }
    // The data, and under TLS 1.3 the inner content type after it.
    bool Write(CStream& out) override;

    CByteArray data;
    int innerType;
    int version; // the handshake state's version when the object was made
};
