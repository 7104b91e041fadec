// Records in and out of a secure socket, and the alert message.

#include "common/base/CLogger.h"
#include "common/base/CSocketClient.h"
#include "common/base/CString.h"
#include "common/tls/CSecureSocket.h"
#include "common/tls/HandshakeMessages.h"
#include "common/tls/RecordProtocol.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace
{
typedef CSecureSocketMessages M;

// Copies up to n bytes out of the ring, oldest first, and drops them from it.
unsigned TakeFromRing(CFifo<unsigned char>& ring, unsigned char* dst, unsigned n)
{
    unsigned taken = 0;
    const unsigned size = ring.storage.count;
    while (taken < n && !ring.IsEmpty())
    {
        const unsigned end = ring.writeIndex >= ring.readIndex ? ring.writeIndex : size;
        unsigned piece = end - ring.readIndex;
        if (piece > n - taken)
            piece = n - taken;
        std::memcpy(dst + taken, ring.storage.data + ring.readIndex, piece);
        taken += piece;
        ring.readIndex = (ring.readIndex + piece) % size;
    }
    return taken;
}

// The record version field of a protocol version code: 0x0303 also for TLS 1.3.
unsigned WireVersion(int code)
{
    return code <= 1 ? 0x0300 : code >= 4 ? 0x0303 : unsigned(0x0300 + code - 1);
}
} // namespace

// ---- CAlertMessage ----

CSecureSocketMessages::CAlertMessage::CAlertMessage(CSecureSocket* socket, int alertLevel,
                                                    int alertDescription)
    : CMessage(socket, KindAlert), level(alertLevel), description(alertDescription)
{
}

bool CSecureSocketMessages::CAlertMessage::Write(CStream& out)
{
    return out.WriteByte((unsigned char)level) && out.WriteByte((unsigned char)description);
}

bool CSecureSocketMessages::CAlertMessage::Read(CStream& in)
{
    if (in.Count() < 2)
        return false;
    level = in.ReadByte();
    description = in.ReadByte();
    return true;
}

// ---- CRecordProtocol ----

CSecureSocketMessages::CRecordProtocol::CRecordProtocol(CSecureSocket* owner)
    : length(0), socket(owner), cipherSpec(&owner->cipherSpec), logger(&owner->cipherSpec), version(5)
{
    logger.logLevel = owner->logger.logLevel;
}

CSecureSocketMessages::CRecordProtocol::~CRecordProtocol()
{
    logger.cipherState = nullptr;
}

bool CSecureSocketMessages::CRecordProtocol::Dumps() const
{
    return CSocketClient::GetHexDumps();
}

bool CSecureSocketMessages::CRecordProtocol::Refuse(int alert, const CString& text)
{
    logger.LogError(text);
    socket->m_readAlert = alert;
    return false;
}

bool CSecureSocketMessages::CRecordProtocol::Receive(CByteArray& out, unsigned n)
{
    out.count = 0;
    out.Grow(n);
    unsigned have = TakeFromRing(socket->m_raw, out.data, n);
    CByteArray more;
    while (have < n && socket->HandshakeTimeLeft())
    {
        const int r = socket->ReceiveRaw(more, int(n - have));
        if (r <= 0)
            break;
        std::memcpy(out.data + have, more.data, unsigned(r));
        have += unsigned(r);
    }
    out.count = have;
    if (have == n)
    {
        if (logger.At(3) && Dumps())
        {
            logger.Log(CString("Receive:"));
            logger.LogHex(out);
        }
        return true;
    }
    if (logger.At(3))
        logger.LogError(CString("Invalid number of bytes received: % != %").Arg(int(n)).Arg(int(have)));
    return false;
}

void CSecureSocketMessages::CRecordProtocol::PushBack(const CByteArray& bytes)
{
    if (bytes.count == 0)
        return;
    if (logger.At(1))
        logger.Log(CString("fifo: Push back % bytes").Arg(bytes.count));
    CFifo<unsigned char>& ring = socket->m_raw;
    CByteArray rest;
    rest.Grow(ring.Count());
    rest.count = TakeFromRing(ring, rest.data, ring.Count());
    ring.Clear();
    if (!socket->PushRaw(bytes) || !socket->PushRaw(rest))
    {
        // The ring grows up to its bound; beyond it the connection cannot go on without a loss.
        logger.LogError(CString("Receive ring full, closing connection"));
        socket->CloseSocket();
    }
}

bool CSecureSocketMessages::CRecordProtocol::Transmit(const CByteArray& bytes, bool send)
{
    if (logger.At(3) && Dumps() && bytes.count)
    {
        logger.Log(CString(send ? "Transmit:" : "Set data to transmitStream:"));
        logger.LogHex(bytes);
    }
    CEnterScope lock(socket->m_sendLock, "SendBytes");
    if (bytes.count)
        socket->transmitStream.WriteBytes(bytes);
    if (!send)
        return true;
    CByteArray all;
    socket->transmitStream.ReadAndClear(all, 0);
    if (all.count == 0)
        return true;
    return socket->CSocket::SendBytes(reinterpret_cast<const char*>(all.data), int(all.count)) ==
           int(all.count);
}

bool CSecureSocketMessages::CRecordProtocol::WriteRecord(int contentType, bool transmit)
{
    CEnterScope lock(socket->m_sendLock, "SendBytes");
    const bool protect = cipherSpec->writerReady;
    const bool tls13 = protect && cipherSpec->version.value == 5;
    // Under TLS 1.3 a protected record is application_data on the wire and carries its real
    // type as the last plaintext byte.
    unsigned char inner = (unsigned char)contentType;
    unsigned dataLength = body.count;
    if (tls13)
    {
        if (contentType == CMessage::ContentApplicationData)
        {
            if (body.count == 0)
                return false;
            inner = body.data[body.count - 1];
            dataLength = body.count - 1;
        }
    }
    const unsigned char outerType =
        tls13 ? (unsigned char)CMessage::ContentApplicationData : (unsigned char)contentType;
    const unsigned wire = WireVersion(cipherSpec->version.value);
    CByteArray records, plain, sealed;
    unsigned offset = 0;
    do
    {
        const unsigned piece = dataLength - offset < kMaxPlaintext ? dataLength - offset : kMaxPlaintext;
        plain.count = 0;
        if (piece)
            plain.Append(body.data + offset, piece);
        offset += piece;
        if (tls13)
            plain.Append(inner, 1);
        const CByteArray* out = &plain;
        if (protect)
        {
            if (!socket->Protect(outerType, plain, sealed))
            {
                logger.LogError(CString("Record protection failed"));
                return false;
            }
            out = &sealed;
        }
        records.Append(outerType, 1);
        records.Append((unsigned char)(wire >> 8), 1);
        records.Append((unsigned char)wire, 1);
        records.Append((unsigned char)(out->count >> 8), 1);
        records.Append((unsigned char)out->count, 1);
        records.Append(*out, 0);
    } while (offset < dataLength);
    return Transmit(records, transmit);
}

bool CSecureSocketMessages::CRecordProtocol::SendMessage(CMessage* message, bool transmit)
{
    if (!message || !message->Serialize(body))
        return false;
    return WriteRecord(message->GetContentType(), transmit);
}

bool CSecureSocketMessages::CRecordProtocol::ReadRecord()
{
    CByteArray header;
    if (!Receive(header, 5))
    {
        PushBack(header);
        return false;
    }
    const int type = header.data[0];
    // Anything but a TLS record header means the peer speaks another protocol (a plain
    // server's greeting): waiting for more would only stall.
    if (type < CMessage::ContentChangeCipherSpec || type > CMessage::ContentApplicationData ||
        header.data[1] != 3 || header.data[2] > 3)
    {
        logger.LogError(CString("CRecordProtocol::Read(): Failed to read version"));
        socket->m_raw.Clear();
        socket->m_readAlert = CSecureSocket::kReadClosed;
        return false;
    }
    version = header.data[2] + 1;
    length = int(unsigned(header.data[3]) << 8 | header.data[4]);
    const bool tls13 = cipherSpec->version.value == 5;
    const unsigned bound =
        kMaxPlaintext + (cipherSpec->readerReady ? (tls13 ? kMaxExpansion13 : kMaxExpansion) : 0);
    if (unsigned(length) > bound)
        return Refuse(CMessage::AlertRecordOverflow, CString("Record of % bytes refused").Arg(length));

    CByteArray received;
    if (!Receive(received, unsigned(length)))
    {
        logger.Log(CString("CRecordProtocol::Read(): Received only % msg bytes of %")
                       .Arg(int(received.count))
                       .Arg(length));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        bool retried = false;
        if (received.count == 0 && socket->CSocket::GetStatus())
        {
            retried = Receive(received, unsigned(length));
            if (retried)
                logger.Log(CString("Retry succeeded!"));
        }
        if (!retried)
        {
            logger.Log(CString("Push unused bytes back to fifo"));
            header.Append(received, 0);
            PushBack(header);
            return false;
        }
    }

    const bool joining = socket->messageStream.Count() != 0;
    if (tls13 && type == CMessage::ContentChangeCipherSpec)
    {
        // Middlebox compatibility: one byte 1 before the peer's Finished is dropped unread.
        if (!joining && length == 1 && received.data[0] == 1 && socket->m_tls13CcsAllowed)
        {
            socket->m_tls13CcsAllowed = false;
            socket->m_peerCcsDone = true;
            return true;
        }
        return Refuse(CMessage::AlertUnexpectedMessage, CString("Unexpected change_cipher_spec record"));
    }
    if (joining && type != CMessage::ContentHandshake && !(tls13 && cipherSpec->readerReady))
        return Refuse(CMessage::AlertUnexpectedMessage,
                      CString("Record of type % between handshake fragments").Arg(type));

    CByteArray plain;
    int innerType = type;
    if (cipherSpec->readerReady)
    {
        if (tls13 && type != CMessage::ContentApplicationData)
        {
            socket->m_unwrapped = type == CMessage::ContentHandshake;
            return Refuse(CMessage::AlertUnexpectedMessage,
                          CString("Unprotected record of type % refused").Arg(type));
        }
        if (!socket->Unprotect((unsigned char)type, received, plain))
        {
            if (logger.At(1))
                logger.Log(CString("Message decrypt failed, close connection"));
            return Refuse(CMessage::AlertBadRecordMac, CString("Record did not open"));
        }
        if (tls13)
        {
            // The inner plaintext: content, its type, then zero padding (RFC 8446 section 5.4).
            unsigned end = plain.count;
            while (end > 0 && plain.data[end - 1] == 0)
                --end;
            if (end == 0)
                return Refuse(CMessage::AlertUnexpectedMessage,
                              CString("Protected record without a content type"));
            innerType = plain.data[end - 1];
            plain.count = end - 1;
            if (innerType < CMessage::ContentAlert || innerType > CMessage::ContentApplicationData)
                return Refuse(CMessage::AlertUnexpectedMessage,
                              CString("Inner content type % refused").Arg(innerType));
            if (joining && innerType != CMessage::ContentHandshake)
                return Refuse(CMessage::AlertUnexpectedMessage,
                              CString("Record of type % between handshake fragments").Arg(innerType));
        }
    }
    else
        plain = received;
    // A handshake fragment is never empty (RFC 8446 section 5.1, RFC 5246 section 6.2.1);
    // waiting on after one would only hold the connection until its deadline.
    if (innerType == CMessage::ContentHandshake && plain.count == 0)
        return Refuse(tls13 ? CMessage::AlertUnexpectedMessage : CMessage::AlertDecodeError,
                      CString("Empty handshake record refused"));
    if (plain.count > kMaxPlaintext)
        return Refuse(CMessage::AlertRecordOverflow,
                      CString("Record plaintext of % bytes refused").Arg(plain.count));

    socket->contentType = innerType;
    if (joining)
    {
        if (socket->messageStream.Count() + plain.count > CHandshakeProtocol::kMaxBodyLength + 4)
            return Refuse(CMessage::AlertDecodeError, CString("Handshake message too long"));
        socket->messageStream.DropRead(0);
        socket->messageStream.WriteBytes(plain);
    }
    else
    {
        socket->messageStream.Clear();
        if (plain.count)
            socket->messageStream.WriteBytes(plain);
    }
    return true;
}

CSecureSocketMessages::CMessage* CSecureSocketMessages::CRecordProtocol::Parse(bool& needMore)
{
    needMore = false;
    CStream& in = socket->messageStream;
    switch (socket->contentType)
    {
    case CMessage::ContentChangeCipherSpec:
    {
        CChangeCipherSpec* message = new CChangeCipherSpec(socket);
        if (message->Read(in))
            return message;
        delete message;
        in.Clear();
        Refuse(CMessage::AlertUnexpectedMessage, CString("Invalid change_cipher_spec"));
        return nullptr;
    }
    case CMessage::ContentAlert:
    {
        CAlertMessage* message = new CAlertMessage(socket);
        if (!message->Read(in))
        {
            delete message;
            in.Clear();
            Refuse(CMessage::AlertDecodeError, CString("Alert cut short"));
            return nullptr;
        }
        if (logger.At(1))
            logger.Log(CString("ALERT: Level=%, description=%, %")
                           .Arg(message->level)
                           .Arg(message->description)
                           .Arg(CString(GetAlertName(message->description))));
        return message;
    }
    case CMessage::ContentHandshake:
    {
        const unsigned left = in.Count();
        const unsigned char* at = in.GetByteArray()->data + in.GetPosition();
        if (left < 4 || left < 4 + (unsigned(at[1]) << 16 | unsigned(at[2]) << 8 | at[3]))
        {
            const unsigned announced = left < 4 ? 0 : (unsigned(at[1]) << 16 | unsigned(at[2]) << 8 | at[3]);
            if (announced > CHandshakeProtocol::kMaxBodyLength)
            {
                in.Clear();
                Refuse(CMessage::AlertDecodeError,
                       CString("Handshake message of % bytes refused").Arg(announced));
                return nullptr;
            }
            needMore = true;
            return nullptr;
        }
        CHandshakeProtocol reader(socket, CHandshakeProtocol::TypeNone);
        CMessage* message = reader.ReadMessage(in);
        if (!message)
        {
            in.Clear();
            socket->m_readAlert = reader.GetAlert() ? reader.GetAlert() : int(CMessage::AlertDecodeError);
            return nullptr;
        }
        // Under TLS 1.3 the keys change after these messages: they must end their record.
        const unsigned t = reader.type;
        if (cipherSpec->version.value == 5 && in.Count() != 0 &&
            (t == CHandshakeProtocol::TypeServerHello || t == CHandshakeProtocol::TypeFinished ||
             t == CHandshakeProtocol::TypeKeyUpdate || t == CHandshakeProtocol::TypeClientHello))
        {
            delete message;
            in.Clear();
            Refuse(CMessage::AlertUnexpectedMessage, CString("Key change off a record boundary"));
            return nullptr;
        }
        return message;
    }
    case CMessage::ContentApplicationData:
    {
        CApplicationData* message = new CApplicationData(socket, CMessage::ContentApplicationData);
        in.ReadAndClear(message->data, 0);
        if (logger.At(2) && Dumps())
        {
            logger.Log(CString("READ:"));
            logger.LogHex(message->data);
        }
        else if (logger.At(1))
            logger.Log(CString("Length=%").Arg(message->data.count));
        return message;
    }
    default:
        in.Clear();
        return nullptr;
    }
}

CSecureSocketMessages::CMessage* CSecureSocketMessages::CRecordProtocol::Read()
{
    socket->m_readAlert = 0;
    for (;;)
    {
        bool needMore = false;
        if (socket->messageStream.Count() != 0)
        {
            CMessage* message = Parse(needMore);
            if (message || !needMore)
                return message;
        }
        if (!ReadRecord())
            return nullptr;
        if (socket->messageStream.Count() == 0 && socket->contentType != CMessage::ContentApplicationData)
        {
            // A dropped change_cipher_spec, or an empty record: nothing to parse yet.
            if (!needMore && !socket->RecordReady())
                return nullptr;
            continue;
        }
        if (socket->messageStream.Count() == 0)
            return new CApplicationData(socket, CMessage::ContentApplicationData);
    }
}
