// NewSessionTicket, Finished, ChangeCipherSpec and the application data carrier.

#include "common/tls/FinishedMessages.h"

#include "common/crypto/SecureMemory.h"
#include "common/tls/CSecureSocket.h"
#include "common/tls/MessageKit.h"
#include "common/tls/SessionCaches.h"

using namespace TlsMessageKit;

// ---- NewSessionTicket ----

CSecureSocketMessages::CSessionTicket::CSessionTicket(CSecureSocket* socket)
    : CMessage(socket, KindSessionTicket), CHandshakeProtocol(socket, TypeNewSessionTicket),
      ticketLifetime(900), ticketAgeAdd(0)
{
    // TLS 1.3 tickets carry a random number that the client adds to the ticket's age, so that the
    // age sent later does not link connections. Bytes 01 02 03 04 give 0x01020304. For a ticket
    // being read, ReadFields replaces both defaults.
    if (cipherSpec && cipherSpec->version.value == 5)
    {
        ticketLifetime = 3600;
        CByteArray random;
        random.Random(4, false);
        ticketAgeAdd = std::uint32_t(random.data[0]) << 24 | std::uint32_t(random.data[1]) << 16 |
                       std::uint32_t(random.data[2]) << 8 | random.data[3];
    }
}

bool CSecureSocketMessages::CSessionTicket::Write(CStream& out)
{
    CLogger scope("Write");
    if (!cipherSpec)
        return scope.Return(false);
    // Emptied first, so that writing the same object again does not append to the earlier body.
    body.count = 0;
    CByteStream b(body);
    bool ok = b.WriteWord32(ticketLifetime);
    if (cipherSpec->version.value == 5)
        ok = ok && b.WriteWord32(ticketAgeAdd) && ticketNonce.Write(b) && ticket.Write(b) &&
             extensions.Write(b);
    else
        ok = ok && ticket.Write(b);
    return scope.Return(ok && CHandshakeProtocol::Write(out));
}

// Before TLS 1.3 the body is lifetime and ticket; in 1.3 the age, nonce and extensions are added.
// Bytes left over make the message invalid. It relies on Read having checked cipherSpec for null.
bool CSecureSocketMessages::CSessionTicket::ReadFields(CStream& in)
{
    unsigned lifetime = 0;
    if (!in.ReadWord32(lifetime))
        return false;
    ticketLifetime = lifetime;
    if (cipherSpec->version.value != 5)
        return ticket.Read(in) && in.AtEnd();
    unsigned ageAdd = 0;
    if (!in.ReadWord32(ageAdd) || !ticketNonce.Read(in) || !ticket.Read(in) || !extensions.Read(in) ||
        !in.AtEnd())
        return false;
    ticketAgeAdd = ageAdd;
    return true;
}

bool CSecureSocketMessages::CSessionTicket::Read(CStream& in)
{
    CLogger scope("Read");
    if (!cipherSpec)
        return scope.Return(Fail(CMessage::AlertInternalError));
    if (!ReadFields(in))
        return scope.Return(Fail(CMessage::AlertDecodeError));
    if (cipherSpec->version.value != 5)
        return scope.Return(true); // the handshake decides what a TLS 1.2 ticket is for
    if (logger.At(5))
    {
        CByteArray nonceBytes, ticketBytes, extensionBytes;
        ticketNonce.ToByteArray(nonceBytes);
        ticket.ToByteArray(ticketBytes);
        extensions.ToByteArray(extensionBytes);
        logger.Log(CString("ticket_lifetime: % sec").Arg(unsigned(ticketLifetime)));
        logger.Log(CString("ticket_age_add: %").Arg(unsigned(ticketAgeAdd)));
        // The nonce is an input of the ticket's PSK: only its length is shown.
        logger.Log(CString("ticket_nonce: % bytes").Arg(nonceBytes.count));
        logger.Log(CString("ticket: %").Arg(HexText(ticketBytes)));
        logger.Log(CString("extensions: %").Arg(HexText(extensionBytes)));
    }
    CByteArray serverName;
    // Extension 0 is the server name this client put in its own hello, which makes it the key for
    // the ticket. A connection to an IPv4 address sends no name.
    if (!cipherSpec->extensions.Get(0, serverName, true))
        return scope.Return(true); // read and dropped: there is no server to file it for
    SSessionTicket filed;
    if (!ToSessionTicket(filed))
        return scope.Return(Fail(CMessage::AlertInternalError));
    AddTicket(ClientTicketStore(), serverName, filed);
    return scope.Return(true);
}

// Copies the whole cipher state beside the ticket, since resuming needs the suite and secrets it
// was issued under. The counts are compared at the end so that an incomplete copy is reported as
// false.
bool CSecureSocketMessages::CSessionTicket::ToSessionTicket(SSessionTicket& out) const
{
    out.ticketAgeAdd = ticketAgeAdd;
    ticketNonce.ToByteArray(out.nonce);
    ticket.ToByteArray(out.ticket);
    if (cipherSpec)
        out.cipherState = *cipherSpec;
    return out.nonce.count == ticketNonce.count && out.ticket.count == ticket.count;
}

// ---- Finished ----

CSecureSocketMessages::CFinished::CFinished(CSecureSocket* socket, bool isReceived)
    : CMessage(socket, KindFinished), CHandshakeProtocol(socket, TypeFinished), received(isReceived)
{
    if (!cipherSpec)
        return;
    // Kind 1 is the server's Finished, 2 the client's.
    const bool client = socket && socket->IsClient();
    // A client reading (true, true) or a server writing (false, false) gives 1; a client writing
    // or a server reading gives 2.
    const int finishedKind = client == received ? 1 : 2;
    // The check value covers the handshake messages up to this moment, so an own Finished must be
    // constructed after the messages before it are written. A failure leaves it empty, which Write
    // and IsValid both refuse.
    if (!cipherSpec->allHandshakeMessages(finishedKind, nullptr, verifyData))
        verifyData.count = 0;
}

bool CSecureSocketMessages::CFinished::Write(CStream& out)
{
    if (received || !cipherSpec)
        return false;
    // When writing, this field holds the value to send; the computed one is used unless it was
    // already filled.
    if (receivedVerifyData.count == 0)
        receivedVerifyData = verifyData;
    if (receivedVerifyData.count == 0)
        return false;
    if (socket && socket->IsClient())
        cipherSpec->clientVerifyData = receivedVerifyData;
    else
        cipherSpec->serverVerifyData = receivedVerifyData;
    body = receivedVerifyData;
    return CHandshakeProtocol::Write(out);
}

bool CSecureSocketMessages::CFinished::Read(CStream& in)
{
    if (!cipherSpec)
        return Fail(CMessage::AlertInternalError);
    const int v = cipherSpec->version.value;
    // SSL 3.0 sends an MD5 and a SHA-1 hash, 16 + 20 = 36 bytes; TLS 1.0 to 1.2 send 12. In TLS
    // 1.3 the length follows the suite's hash, so the whole body is taken, but never an empty one.
    const unsigned length = v == 1 ? 36 : v == 5 ? in.Count() : 12;
    if (length == 0 || in.Count() != length || !in.ReadBytes(receivedVerifyData, length))
        return Fail(CMessage::AlertDecodeError);
    // The value is recorded for the peer's side, opposite to Write. Reading does not verify it:
    // the caller must ask IsValid, as the client handshake does before accepting a Finished.
    if (socket && socket->IsClient())
        cipherSpec->serverVerifyData = receivedVerifyData;
    else
        cipherSpec->clientVerifyData = receivedVerifyData;
    return true;
}

bool CSecureSocketMessages::CFinished::IsValid() const
{
    // The count test keeps two empty values from passing as a match when the expected one could
    // not be computed. The comparison takes constant time so that its duration does not reveal
    // where the bytes differ.
    return verifyData.count != 0 && ConstantTimeEquals(receivedVerifyData, verifyData);
}

// ---- ChangeCipherSpec ----

CSecureSocketMessages::CChangeCipherSpec::CChangeCipherSpec(CSecureSocket* socket)
    : CMessage(socket, KindChangeCipherSpec)
{
}

bool CSecureSocketMessages::CChangeCipherSpec::Write(CStream& out)
{
    // The whole message is the single byte 1. It is a record type of its own, so no handshake
    // header is written, and Read accepts nothing longer or different.
    return out.WriteByte(1);
}

bool CSecureSocketMessages::CChangeCipherSpec::Read(CStream& in)
{
    unsigned char value = 0;
    return in.Count() == 1 && in.ReadByte(value) && value == 1;
}

// ---- Application data ----

CSecureSocketMessages::CApplicationData::CApplicationData(CSecureSocket* socket, int inner)
    : CMessage(socket, KindApplicationData), innerType(inner),
      version(socket ? socket->cipherSpec.version.value : 5)
{
}

CSecureSocketMessages::CApplicationData::CApplicationData(CSecureSocket* socket, const CByteArray& bytes,
                                                          int inner)
    : CMessage(socket, KindApplicationData), data(bytes), innerType(inner),
      version(socket ? socket->cipherSpec.version.value : 5)
{
}

bool CSecureSocketMessages::CApplicationData::Write(CStream& out)
{
    if (logger.At(1))
        logger.Log(CString("Length=%").Arg(data.count));
    if (data.count != 0 && !out.WriteBytes(data, data.count))
        return false;
    // TLS 1.3 hides the real content type inside the encrypted record, as a byte after the data: 5
    // bytes of data become 6, and empty data still yields the type byte. Older versions carry the
    // type in the record header only.
    return version != 5 || out.WriteByte((unsigned char)innerType);
}
