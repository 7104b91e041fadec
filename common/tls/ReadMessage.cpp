// Turns one received handshake message into its message object.

#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/tls/CMessage.h"
#include "common/tls/CSecureSocket.h"
#include "common/tls/HandshakeMessages.h"

namespace
{
typedef CSecureSocketMessages M;

// Builds the message and lets it parse the body; null when it refuses, with its alert.
template <class Message> M::CMessage* Parse(Message* message, CStream& in, int& alert)
{
    if (message->Read(in))
        return message;
    alert = message->GetAlert() ? message->GetAlert() : M::CMessage::AlertDecodeError;
    delete message;
    return nullptr;
}
} // namespace

CSecureSocketMessages::CMessage* CSecureSocketMessages::CHandshakeProtocol::ReadMessage(CStream& in)
{
    alert = 0;
    type = TypeNone;
    body.count = 0;
    const unsigned start = in.GetPosition();
    unsigned char header[4];
    if (!in.ReadBytes(header, 4))
    {
        alert = CMessage::AlertDecodeError;
        return nullptr;
    }
    const unsigned length = unsigned(header[1]) << 16 | unsigned(header[2]) << 8 | header[3];
    if (length > kMaxBodyLength)
    {
        LogGlobalError(CString("Handshake message of % bytes refused").Arg(int(length)));
        alert = CMessage::AlertDecodeError;
        return nullptr;
    }
    if (length > in.Count() || (length != 0 && !in.ReadBytes(body, length)))
    {
        // Cut short: the stream stays where it was, for a reader that waits for more.
        body.count = 0;
        in.Seek(start);
        alert = CMessage::AlertDecodeError;
        return nullptr;
    }
    type = header[0];

    CStream bodyStream(&body, 0);
    bodyStream.SetThreadOwned(true);
    CMessage* message = nullptr;
    switch (type)
    {
    case TypeHelloRequest:
        message = new CHelloRequest(socket);
        break;
    case TypeServerHelloDone:
        message = new CServerHelloDone(socket);
        break;
    case TypeClientHello:
        // A ClientHello on an established connection asks for a new handshake, which is refused
        // or answered as it stands: it does not touch the connection's state.
        if (socket && !socket->ReadsClientHello())
            return new CClientHello(socket, this, false);
        message = Parse(new CClientHello(socket, this, true), bodyStream, alert);
        break;
    case TypeServerHello:
        message = Parse(new CServerHello(socket), bodyStream, alert);
        break;
    case TypeNewSessionTicket:
        message = Parse(new CSessionTicket(socket), bodyStream, alert);
        break;
    case TypeEncryptedExtensions:
        message = Parse(new CEncryptedExtensions(socket), bodyStream, alert);
        break;
    case TypeCertificate:
        message = Parse(new CCertificate(socket), bodyStream, alert);
        break;
    case TypeServerKeyExchange:
        message = Parse(new CServerKeyExchange(socket), bodyStream, alert);
        break;
    case TypeCertificateRequest:
        message = Parse(new CCertificateRequest(socket), bodyStream, alert);
        break;
    case TypeCertificateVerify:
        message = Parse(new CCertificateVerify(socket), bodyStream, alert);
        break;
    case TypeClientKeyExchange:
        message = Parse(new CClientKeyExchange(socket), bodyStream, alert);
        break;
    case TypeFinished:
        message = Parse(new CFinished(socket, true), bodyStream, alert);
        break;
    case TypeKeyUpdate:
        if (cipherSpec && cipherSpec->version.value == 5)
        {
            message = Parse(new CKeyUpdate(socket), bodyStream, alert);
            break;
        }
        // Before TLS 1.3 there is no such message.
        [[fallthrough]];
    default:
        LogGlobalError(CString("Unknown handshake message received: %").Arg(int(type)));
        alert = CMessage::AlertUnexpectedMessage;
        return nullptr;
    }
    if (!message)
        return nullptr;
    if (EntersTranscript(type))
        AddToTranscript(type, body);
    return message;
}
