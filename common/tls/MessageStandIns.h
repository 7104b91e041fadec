#pragma once
// The handshake messages whose fields are not read or written yet: each has its kind, its
// handshake type and the constructor its callers use, keeps its body as received and writes
// it back unchanged. The message classes with their fields replace these.

#include "common/tls/CMessage.h"

class CSecureSocket;

template <int MessageKind, unsigned HandshakeType>
class CHandshakeStandIn : public CSecureSocketMessages::CMessage,
                          public CSecureSocketMessages::CHandshakeProtocol
{
public:
    explicit CHandshakeStandIn(CSecureSocket* socket)
        : CMessage(socket, MessageKind), CHandshakeProtocol(socket, HandshakeType)
    {
    }

    unsigned char GetContentType() const override { return ContentHandshake; }
    bool Write(CStream& out) override { return CHandshakeProtocol::Write(out); }
    // Keeps what is left of the body; logs once per run that the fields are not read.
    bool Read(CStream& in);
};

void LogStandInRead(const char* kindName, bool& logged);

template <int MessageKind, unsigned HandshakeType>
bool CHandshakeStandIn<MessageKind, HandshakeType>::Read(CStream& in)
{
    static bool logged = false;
    LogStandInRead(GetKindName(), logged);
    in.ReadBytes(body, 0);
    return true;
}

class CSecureSocketMessages::CHelloRequest : public CHandshakeStandIn<CMessage::KindHelloRequest, 0>
{
public:
    explicit CHelloRequest(CSecureSocket* socket) : CHandshakeStandIn(socket) {}
};

class CSecureSocketMessages::CClientHello : public CHandshakeStandIn<CMessage::KindClientHello, 1>
{
public:
    // source: the reader whose body this message takes (may be null); newHandshake empties the
    // transcript first.
    CClientHello(CSecureSocket* socket, CHandshakeProtocol* source, bool newHandshake);
};

class CSecureSocketMessages::CServerHello : public CHandshakeStandIn<CMessage::KindServerHello, 2>
{
public:
    explicit CServerHello(CSecureSocket* socket) : CHandshakeStandIn(socket) {}
};

class CSecureSocketMessages::CEncryptedExtensions
    : public CHandshakeStandIn<CMessage::KindEncryptedExtensions, 8>
{
public:
    explicit CEncryptedExtensions(CSecureSocket* socket) : CHandshakeStandIn(socket) {}
};

class CSecureSocketMessages::CCertificate : public CHandshakeStandIn<CMessage::KindCertificate, 11>
{
public:
    explicit CCertificate(CSecureSocket* socket) : CHandshakeStandIn(socket) {}
};

class CSecureSocketMessages::CServerKeyExchange
    : public CHandshakeStandIn<CMessage::KindServerKeyExchange, 12>
{
public:
    explicit CServerKeyExchange(CSecureSocket* socket) : CHandshakeStandIn(socket) {}
};

class CSecureSocketMessages::CCertificateRequest
    : public CHandshakeStandIn<CMessage::KindCertificateRequest, 13>
{
public:
    explicit CCertificateRequest(CSecureSocket* socket) : CHandshakeStandIn(socket) {}
};

class CSecureSocketMessages::CServerHelloDone : public CHandshakeStandIn<CMessage::KindServerHelloDone, 14>
{
public:
    explicit CServerHelloDone(CSecureSocket* socket) : CHandshakeStandIn(socket) {}
};

class CSecureSocketMessages::CCertificateVerify
    : public CHandshakeStandIn<CMessage::KindCertificateVerify, 15>
{
public:
    explicit CCertificateVerify(CSecureSocket* socket) : CHandshakeStandIn(socket) {}
};

class CSecureSocketMessages::CClientKeyExchange
    : public CHandshakeStandIn<CMessage::KindClientKeyExchange, 16>
{
public:
    explicit CClientKeyExchange(CSecureSocket* socket) : CHandshakeStandIn(socket) {}
};

class CSecureSocketMessages::CSessionTicket : public CHandshakeStandIn<CMessage::KindSessionTicket, 4>
{
public:
    explicit CSessionTicket(CSecureSocket* socket) : CHandshakeStandIn(socket) {}
};

class CSecureSocketMessages::CFinished : public CHandshakeStandIn<CMessage::KindFinished, 20>
{
public:
    CFinished(CSecureSocket* socket, bool isReceived) : CHandshakeStandIn(socket), received(isReceived) {}

    bool received;
};
