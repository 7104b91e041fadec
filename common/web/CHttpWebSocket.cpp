// The WebSocket members of CHttpProtocol: the server's opening handshake, the frame writer
// and the frame reader (per-message deflate is in CHttpPerMessageDeflate.cpp).

#include "common/web/CHttpProtocol.h"

#include "common/base/CLogger.h"
#include "common/base/CStringArray.h"
#include "common/crypto/CHashSHA.h"

#include <cstring>
#include <mutex>

namespace
{
const char* const kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Frames up to this size are read in one piece; larger ones piece by piece, so that a peer
// that announces a large frame and sends little of it holds little memory.
const unsigned kReadPiece = 256 * 1024;

std::mutex& OriginsLock()
{
    static std::mutex lock;
    return lock;
}

CStringArray& Origins()
{
    static CStringArray origins;
    return origins;
}

// The comma-separated tokens of a header value, trimmed, empty ones left out.
CStringArray Tokens(const CString& value)
{
    CStringArray tokens;
    const CStringArray parts = value.Split(CString(","), true);
    for (unsigned i = 0; i < parts.count; ++i)
        if (parts.data[i].IsNotEmpty())
            tokens.Append(parts.data[i], 1);
    return tokens;
}

bool HasToken(const CString& value, const char* token)
{
    const CStringArray tokens = Tokens(value);
    const CString wanted = CString(token).toLower();
    for (unsigned i = 0; i < tokens.count; ++i)
        if (tokens.data[i].toLower() == wanted)
            return true;
    return false;
}

// A key of 16 bytes in Base64: 22 characters of the alphabet and "==".
bool IsHandshakeKey(const CString& key)
{
    if (key.Count() != 24 || key.GetAt(22).Value() != '=' || key.GetAt(23).Value() != '=')
        return false;
    for (int i = 0; i < 22; ++i)
    {
        const unsigned c = key.GetAt(i).Value();
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              c == '+' || c == '/';
        if (!alphabet)
            return false;
    }
    CByteArray bytes;
    bytes.SetBase64(key);
    return bytes.count == 16;
}

// Host and port of a "host[:port]" text ("[v6]:port" too), the host lower-cased; port 0 when
// none is given. False for a port that is not a number of 1 to 65535.
bool SplitHostPort(const CString& text, CString& host, unsigned& port)
{
    port = 0;
    CString rest;
    if (text.GetAt(0).Value() == '[')
    {
        const int close = text.Find(CChar(']'));
        if (close < 0)
            return false;
        host = text.Left(close + 1);
        rest = text.Mid(close + 1);
        if (rest.IsNotEmpty() && rest.GetAt(0).Value() != ':')
            return false;
    }
    else
    {
        const int colon = text.Find(CChar(':'));
        host = colon < 0 ? text : text.Left(colon);
        rest = colon < 0 ? CString() : text.Mid(colon);
    }
    host = host.toLower();
    if (host.IsEmpty())
        return false;
    if (rest.IsEmpty())
        return true;
    const CString digits = rest.Mid(1);
    if (digits.IsEmpty() || digits.Count() > 5)
        return false;
    for (int i = 0; i < digits.Count(); ++i)
        if (digits.GetAt(i).Value() < '0' || digits.GetAt(i).Value() > '9')
            return false;
    port = digits.toUInt();
    return port >= 1 && port <= 65535;
}

struct SOrigin
{
    CString scheme; // lower case
    CString host;   // lower case
    unsigned port = 0;
};

unsigned DefaultPort(const CString& scheme)
{
    return scheme == CString("https") || scheme == CString("wss") ? 443 : 80;
}

// "scheme://host[:port]" with the scheme's default port filled in.
bool ParseOrigin(const CString& text, SOrigin& origin)
{
    const int at = text.Find(CString("://"), 0);
    if (at <= 0)
        return false;
    origin.scheme = text.Left(at).toLower();
    CString authority = text.Mid(at + 3);
    // A path after the authority is not part of an origin, but a configured entry may carry
    // one.
    const int slash = authority.Find(CChar('/'));
    if (slash >= 0)
        authority = authority.Left(slash);
    if (!SplitHostPort(authority, origin.host, origin.port))
        return false;
    if (origin.port == 0)
        origin.port = DefaultPort(origin.scheme);
    return true;
}

// A page of the server's own host, or of an origin on the configured list.
bool OriginAllowed(const CString& originText, const CString& hostHeader)
{
    SOrigin origin;
    const bool parsed = ParseOrigin(originText, origin);
    if (parsed)
    {
        CString host;
        unsigned port = 0;
        if (SplitHostPort(hostHeader, host, port))
        {
            if (port == 0)
                port = DefaultPort(origin.scheme);
            if (host == origin.host && port == origin.port)
                return true;
        }
    }
    std::lock_guard<std::mutex> hold(OriginsLock());
    const CStringArray& list = Origins();
    for (unsigned i = 0; i < list.count; ++i)
    {
        SOrigin entry;
        if (parsed && ParseOrigin(list.data[i], entry))
        {
            if (entry.scheme == origin.scheme && entry.host == origin.host && entry.port == origin.port)
                return true;
        }
        else if (list.data[i].Trim().toLower() == originText.toLower())
            return true;
    }
    return false;
}

// The code a close frame carries, as its two bytes.
CByteArray CloseCode(unsigned code)
{
    const unsigned char bytes[2] = {(unsigned char)(code >> 8), (unsigned char)code};
    return CByteArray(bytes, 2);
}
} // namespace

int CHttpProtocol::GetActiveWebSockets()
{
    return activeWebSockets.load();
}

void CHttpProtocol::SetWebSocketOrigins(const CStringArray& origins)
{
    std::lock_guard<std::mutex> hold(OriginsLock());
    Origins() = origins;
}

CStringArray CHttpProtocol::GetWebSocketOrigins()
{
    std::lock_guard<std::mutex> hold(OriginsLock());
    return Origins();
}

void CHttpProtocol::ComputeWebSocketAccept(const CString& key, CByteArray& digest)
{
    CByteArray text = key.toByteArray(0);
    const CByteArray guid(kGuid, TextLength(kGuid));
    text.Append(guid, 0);
    CHashSHA1 sha1;
    digest = sha1.Compute(text);
}

bool CHttpProtocol::VerifyWebSocketAccept(const CString& key, const CString& accept)
{
    CByteArray digest;
    ComputeWebSocketAccept(key, digest);
    return CString(digest.toBase64()) == accept;
}

CString CHttpProtocol::CreateWebSocketKey()
{
    CByteArray bytes;
    bytes.Random(16, false);
    return CString(bytes.toBase64());
}

namespace
{
// XORs byte i of p with byte i mod 4 of the key, eight bytes at a time where it can.
void MaskRaw(unsigned char* p, unsigned n, const unsigned char* fourBytes)
{
    unsigned char key[8];
    for (unsigned i = 0; i < 8; ++i)
        key[i] = fourBytes[i % 4];
    unsigned long long word;
    std::memcpy(&word, key, 8);
    unsigned i = 0;
    for (; i + 8 <= n; i += 8)
    {
        unsigned long long chunk;
        std::memcpy(&chunk, p + i, 8);
        chunk ^= word;
        std::memcpy(p + i, &chunk, 8);
    }
    for (; i < n; ++i)
        p[i] ^= key[i % 4];
}
} // namespace

void CHttpProtocol::MaskBytes(CByteArray& data)
{
    if (maskingKey.count >= 4 && data.count)
        MaskRaw(data.data, data.count, maskingKey.data);
}

bool CHttpProtocol::ReadByte(unsigned char& value)
{
    CByteArray bytes;
    if (!readBytes(bytes, 1) || bytes.count != 1)
        return false;
    value = bytes.data[0];
    return true;
}

bool CHttpProtocol::ReadWord16(unsigned short& value)
{
    CByteArray bytes;
    if (!readBytes(bytes, 2) || bytes.count != 2)
        return false;
    value = (unsigned short)((bytes.data[0] << 8) | bytes.data[1]);
    return true;
}

bool CHttpProtocol::ReadWord64(unsigned long long& value)
{
    CByteArray bytes;
    if (!readBytes(bytes, 8) || bytes.count != 8)
        return false;
    value = 0;
    for (unsigned i = 0; i < 8; ++i)
        value = (value << 8) | bytes.data[i];
    return true;
}

bool CHttpProtocol::RefuseHandshake(CLogger& scope, unsigned status, const CString& why)
{
    scope.Log(CString("WebSocket upgrade refused: %").Arg(why));
    statusCode = CString::fromUInt(status);
    methodOrReason = GetStatusText(status);
    if (status == 400)
        sendHeaders[CString("Sec-WebSocket-Version")] = CString("13");
    return true;
}

bool CHttpProtocol::IsServerSideWebSocketHandshake()
{
    const CString* keyHeader = receivedHeaders.Find(CString("sec-websocket-key"));
    if (!keyHeader)
        return false;
    // A connection switches once; its answer is already prepared.
    if (isWebSocket)
        return true;
    const CString key = *keyHeader;
    CLogger scope("IsServerSideWebSocketHandshake");
    sendHeaders.Clear();

    const CString webSocketVersion = receivedHeaders[CString("sec-websocket-version")];
    const CString webSocketProtocol = receivedHeaders[CString("sec-websocket-protocol")];
    scope.Log(CString("WebSocket webSocketVersion  = %").Arg(webSocketVersion));
    scope.Log(CString("WebSocket webSocketProtocol = %").Arg(webSocketProtocol));

    // Only a well-formed upgrade switches; a page of another site may not drive the server
    // from a visitor's browser.
    if (methodOrReason != CString("GET"))
        return RefuseHandshake(scope, 400, CString("method %").Arg(methodOrReason));
    if (webSocketVersion != CString("13"))
        return RefuseHandshake(scope, 400, CString("version %").Arg(webSocketVersion));
    const CString* upgrade = receivedHeaders.Find(CString("upgrade"));
    if (!upgrade || !HasToken(*upgrade, "websocket"))
        return RefuseHandshake(scope, 400, CString("no Upgrade: websocket"));
    const CString* connection = receivedHeaders.Find(CString("connection"));
    if (!connection || !HasToken(*connection, "upgrade"))
        return RefuseHandshake(scope, 400, CString("no Connection: Upgrade"));
    if (!IsHandshakeKey(key))
        return RefuseHandshake(scope, 400, CString("key %").Arg(key));
    if (const CString* origin = receivedHeaders.Find(CString("origin")))
    {
        const CString* host = receivedHeaders.Find(CString("host"));
        if (!OriginAllowed(*origin, host ? *host : CString()))
            return RefuseHandshake(scope, 403, CString("origin %").Arg(*origin));
    }

    CByteArray digest;
    ComputeWebSocketAccept(key, digest);
    const CString accept(digest.toBase64());
    sendHeaders[CString("Connection")] = CString("Upgrade");
    sendHeaders[CString("Upgrade")] = CString("WebSocket");
    sendHeaders[CString("Sec-WebSocket-Accept")] = accept;

    // "chat" when offered, else the client's first choice: a client refuses an answer that
    // names a protocol it did not offer.
    const CStringArray offered = Tokens(webSocketProtocol);
    if (offered.count)
    {
        CString chosen = offered.data[0];
        for (unsigned i = 0; i < offered.count; ++i)
            if (offered.data[i] == CString("chat"))
                chosen = offered.data[i];
        sendHeaders[CString("Sec-WebSocket-Protocol")] = chosen;
    }

    scope.Log(CString("WebSocketKey    = %").Arg(key));
    scope.Log(CString("WebSocketAccept = %").Arg(accept));

    ++activeWebSockets;
    isWebSocket = true;
    statusCode = CString("101");
    methodOrReason = CString("Switching Protocol");
    wsMessageOpCode = 0;
    wsMessage.count = 0;
    wsCloseSent = false;
    return NegotiatePerMessageDeflate();
}

bool CHttpProtocol::WriteWebSocketBytes(const CByteArray& payload, bool mask, unsigned opcode)
{
    // A client masks every frame, with a fresh key each: servers refuse unmasked ones.
    if (!serverSide)
        mask = true;
    fin = true;
    unsigned char first = 0x80;
    const CByteArray* body = &payload;
    CByteArray compressed;
    if ((opcode == 1 || opcode == 2) && IsDeflateActive() && ownCompression && CompressMessage(payload, compressed))
    {
        body = &compressed;
        first = 0xC0;
    }
    first |= (unsigned char)(opcode & 0x0F);
    const unsigned size = body->count;
    payloadLength = size;

    unsigned char header[14];
    unsigned h = 0;
    header[h++] = first;
    const unsigned char maskBit = mask ? 0x80 : 0x00;
    if (size >= 65536)
    {
        header[h++] = maskBit | 127;
        for (int shift = 56; shift >= 0; shift -= 8)
            header[h++] = (unsigned char)((unsigned long long)size >> shift);
    }
    else if (size >= 126)
    {
        header[h++] = maskBit | 126;
        header[h++] = (unsigned char)(size >> 8);
        header[h++] = (unsigned char)size;
    }
    else
        header[h++] = maskBit | (unsigned char)size;
    if (mask)
    {
        maskingKey.Random(4, false);
        std::memcpy(header + h, maskingKey.data, 4);
        h += 4;
    }

    CByteArray frame;
    frame.Grow(h + size);
    std::memcpy(frame.data, header, h);
    if (size)
        std::memcpy(frame.data + h, body->data, size);
    frame.count = h + size;
    if (mask && size)
        MaskRaw(frame.data + h, size, maskingKey.data);
    return writeBytes(frame);
}

bool CHttpProtocol::WriteClose(const CByteArray& payload)
{
    if (wsCloseSent)
        return true;
    wsCloseSent = true;
    // A client masks what it sends; the server never does.
    return WriteWebSocketBytes(payload, !serverSide, 8);
}

bool CHttpProtocol::FailWebSocket(CLogger& scope, unsigned code, const CString& text)
{
    WriteClose(CloseCode(code));
    disconnect();
    wsMessageOpCode = 0;
    wsMessage.count = 0;
    return scope.Return(false, text);
}

bool CHttpProtocol::ReadPayload(CByteArray& out, unsigned long long length)
{
    out.count = 0;
    if (length == 0)
        return true;
    if (length <= kReadPiece)
        return readBytes(out, int(length));
    CByteArray piece;
    while (out.count < length)
    {
        const unsigned long long rest = length - out.count;
        const int n = int(rest < kReadPiece ? rest : kReadPiece);
        if (!readBytes(piece, n) || piece.count != unsigned(n))
            return false;
        out.Append(piece, 0);
    }
    return true;
}

bool CHttpProtocol::ReadWebSocketBytes(CByteArray& payload)
{
    for (;;)
    {
        unsigned char first = 0;
        if (!ReadByte(first))
            return false;
        fin = (first & 0x80) != 0;
        rsv1 = (first & 0x40) != 0;
        rsv2 = (first & 0x20) != 0;
        rsv3 = (first & 0x10) != 0;
        opCode = first & 0x0F;
        CLogger scope("ReadWebSocketBytes");
        const bool knownOpCode = opCode <= 2 || (opCode >= 8 && opCode <= 10);
        if (!knownOpCode || rsv2 || rsv3 || (rsv1 && !IsDeflateActive()))
        {
            LogGlobalLine(CString("WS out of sync"));
            clearBuffers();
            return FailWebSocket(scope, kCloseProtocolError, CString("Frame with opcode % and RSV bits %")
                                                                  .Arg(opCode)
                                                                  .Arg(unsigned(first >> 4) & 7));
        }

        // The rest of the header: once it has begun, a frame that stops half way leaves the
        // stream out of step, so the connection is closed.
        unsigned char second = 0;
        if (!ReadByte(second))
            return FailWebSocket(scope, kCloseProtocolError, CString("Failed to read 2nd byte"));
        masked = (second & 0x80) != 0;
        unsigned long long length = second & 0x7F;
        if (length == 126)
        {
            unsigned short word = 0;
            if (!ReadWord16(word))
                return FailWebSocket(scope, kCloseProtocolError, CString("Failed to read 16 bit payloadLength"));
            length = word;
        }
        else if (length == 127)
        {
            if (!ReadWord64(length))
                return FailWebSocket(scope, kCloseProtocolError, CString("Failed to read 64 bit payloadLength"));
        }
        payloadLength = length;

        // The rules are checked on the header, before anything of the announced size is read.
        const bool control = opCode >= 8;
        if (length >> 63)
            return FailWebSocket(scope, kCloseProtocolError, CString("Payload length with its top bit set"));
        if (control && (!fin || rsv1 || length > 125))
            return FailWebSocket(scope, kCloseProtocolError,
                                 CString("Control frame %, % bytes, fragmented or compressed").Arg(opCode).Arg(length));
        if (opCode == 0 && (wsMessageOpCode == 0 || rsv1))
            return FailWebSocket(scope, kCloseProtocolError, CString("Continuation frame out of place"));
        if ((opCode == 1 || opCode == 2) && wsMessageOpCode != 0)
            return FailWebSocket(scope, kCloseProtocolError, CString("New message inside a fragmented one"));

        unsigned long long cap = GetLimits().maxWebSocketMessage;
        if (cap > 0x7fffffffull)
            cap = 0x7fffffffull;
        if (!control && (length > cap || wsMessage.count + length > cap))
            return FailWebSocket(scope, kCloseTooBig,
                                 CString("Message of % bytes over the limit of %").Arg(wsMessage.count + length).Arg(cap));

        if (masked)
        {
            if (!readBytes(maskingKey, 4) || maskingKey.count != 4)
                return FailWebSocket(scope, kCloseProtocolError, CString("Failed to read maskingKey"));
        }

        // A fragment after the first is read beside the message and appended to it.
        CByteArray frame;
        CByteArray& target = opCode == 0 ? frame : payload;
        if (!ReadPayload(target, length))
            return FailWebSocket(scope, kCloseProtocolError, CString("Failed to read payload"));
        if (target.count != length)
        {
            WriteClose(CloseCode(kCloseProtocolError));
            disconnect();
            LogGlobalLine(CString("ReadWebSocketBytes(op=%) %/% bytes -> disconnect!")
                              .Arg(opCode)
                              .Arg(target.count)
                              .Arg(length));
            wsMessageOpCode = 0;
            wsMessage.count = 0;
            return scope.Return(false);
        }
        if (masked)
            MaskBytes(target);

        if (control)
        {
            if (opCode == 8)
            {
                // Answered with the code it carries (a payload of one byte holds none).
                if (payload.count == 1)
                    return FailWebSocket(scope, kCloseProtocolError, CString("Close frame of one byte"));
                WriteClose(payload.count >= 2 ? CByteArray(payload.data, 2) : CByteArray());
            }
            return scope.Return(true);
        }

        if (opCode != 0)
        {
            if (!fin)
            {
                // The first fragment: it becomes the start of the message.
                wsMessageOpCode = opCode;
                wsMessageCompressed = rsv1;
                wsMessage = payload;
                payload.count = 0;
            }
        }
        else
        {
            wsMessage.Append(frame, 0);
            if (fin)
            {
                opCode = wsMessageOpCode;
                rsv1 = wsMessageCompressed;
                payload = wsMessage;
                wsMessage.count = 0;
                wsMessageOpCode = 0;
            }
        }
        if (!fin)
        {
            // More fragments to come: go on while they are there, else wait for the next call.
            if (bytesAvailable() > 0)
                continue;
            return false;
        }

        if (rsv1 && IsDeflateActive() && !InflateMessage(scope, payload, cap))
            return false;
        return scope.Return(true);
    }
}
