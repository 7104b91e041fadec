// Per-message deflate (RFC 7692) of CHttpProtocol's WebSocket messages: the negotiation, the
// compression of sent messages and the inflation of received ones, each direction with its
// own codec and history kept for the life of the connection.

#include "common/web/CHttpProtocol.h"

#include "common/base/CLogger.h"
#include "common/base/CStringArray.h"
#include "common/web/CDeflate.h"

#include <cstring>

namespace
{
// Beyond this the sent history is dropped whole, and the received one cut to the window that
// a back-reference can reach.
const unsigned kHistoryLimit = 65536;
const unsigned kWindow = 32768;

// A window size of 8 to 15 without leading zeros.
bool ParseWindowBits(const CString& text, int& bits)
{
    if (text.Count() < 1 || text.Count() > 2 || text.GetAt(0).Value() == '0')
        return false;
    for (int i = 0; i < text.Count(); ++i)
        if (text.GetAt(i).Value() < '0' || text.GetAt(i).Value() > '9')
            return false;
    bits = text.toInt();
    return bits >= 8 && bits <= 15;
}

struct SOffer
{
    bool ownNoContextTakeover = false;
    bool peerNoContextTakeover = false;
    bool ownWindowGiven = false;
    int ownWindowBits = 15;
    int peerWindowBits = 15;
};

// The parameters of one offer (or answer) after "permessage-deflate"; false when one is
// unknown, repeated or has a bad value, which declines the offer.
bool ParseOffer(const CStringArray& items, const CString& own, const CString& peer, bool serverSide, SOffer& offer)
{
    const CString ownNoTakeover = own + CString("_no_context_takeover");
    const CString peerNoTakeover = peer + CString("_no_context_takeover");
    const CString ownWindow = own + CString("_max_window_bits");
    const CString peerWindow = peer + CString("_max_window_bits");
    bool seenPeerWindow = false;
    for (unsigned i = 1; i < items.count; ++i)
    {
        const int equals = items.data[i].Find(CChar('='));
        const CString name = (equals < 0 ? items.data[i] : items.data[i].Left(equals)).Trim();
        CString value = equals < 0 ? CString() : items.data[i].Mid(equals + 1).Trim();
        if (value.Count() >= 2 && value.GetAt(0).Value() == '"' && value.GetAt(value.Count() - 1).Value() == '"')
            value = value.Mid(1, value.Count() - 2);
        if (name == ownNoTakeover || name == peerNoTakeover)
        {
            bool& flag = name == ownNoTakeover ? offer.ownNoContextTakeover : offer.peerNoContextTakeover;
            if (flag || equals >= 0)
                return false;
            flag = true;
        }
        else if (name == ownWindow)
        {
            if (offer.ownWindowGiven || !ParseWindowBits(value, offer.ownWindowBits))
                return false;
            offer.ownWindowGiven = true;
        }
        else if (name == peerWindow)
        {
            // A client may offer it without a value: it can take a limit in the answer.
            if (seenPeerWindow || (equals >= 0 && !ParseWindowBits(value, offer.peerWindowBits)))
                return false;
            if (equals < 0 && !serverSide)
                return false;
            seenPeerWindow = true;
        }
        else
            return false;
    }
    return true;
}
} // namespace

bool CHttpProtocol::NegotiatePerMessageDeflate()
{
    const CString header = receivedHeaders[CString("sec-websocket-extensions")];
    // Each handshake decides afresh: a reconnected client must not go on compressing for a
    // server that did not agree this time.
    deflateActive = false;
    if (!deflateAllowed)
        return true;
    const CString own(serverSide ? "server" : "client");
    const CString peer(serverSide ? "client" : "server");
    const CStringArray offers = header.Split(CString(","), true);
    for (unsigned o = 0; o < offers.count; ++o)
    {
        const CStringArray items = offers.data[o].Split(CString(";"), true);
        if (items.count == 0 || items.data[0] != CString("permessage-deflate"))
            continue;
        SOffer offer;
        if (!ParseOffer(items, own, peer, serverSide, offer))
            continue;
        // The compressor always uses the whole window of 32 KiB: the server never promises
        // less, and a client held to less sends its messages uncompressed.
        if (serverSide && offer.ownWindowGiven && offer.ownWindowBits < 15)
            continue;

        deflateActive = true;
        wsReader.Clear();
        wsWriter.Clear();
        ownNoContextTakeover = offer.ownNoContextTakeover;
        peerNoContextTakeover = offer.peerNoContextTakeover;
        ownMaxWindowBits = offer.ownWindowBits;
        peerMaxWindowBits = offer.peerWindowBits;
        ownCompression = offer.ownWindowBits >= 15;
        if (serverSide)
        {
            CString answer("permessage-deflate");
            if (ownNoContextTakeover)
                answer += CString(";server_no_context_takeover");
            if (peerNoContextTakeover)
                answer += CString(";client_no_context_takeover");
            // A client that asks for a window size must see it confirmed.
            if (offer.ownWindowGiven)
                answer += CString(";server_max_window_bits=15");
            sendHeaders[CString("Sec-WebSocket-Extensions")] = answer;
        }
        break;
    }
    return true;
}

bool CHttpProtocol::CompressMessage(const CByteArray& payload, CByteArray& out)
{
    if (!deflateWriter)
    {
        LogGlobalLine(CString("Create new deflateWriter"));
        deflateWriter = new CDeflate(1);
    }
    deflateWriter->SetBlockType(CDeflate::Fixed);
    wsWriter.ResetBitState();
    wsWriter.WriteBytes(payload);
    out.count = 0;
    CStream coded(&out, 1);
    coded.SetThreadOwned(true);
    if (!deflateWriter->CompressBlock(wsWriter, coded, ownNoContextTakeover, false, true))
    {
        // Nothing of a failed message may reach a later one.
        wsWriter.Clear();
        out.count = 0;
        return false;
    }
    if (ownNoContextTakeover)
        wsWriter.Clear();
    else if (wsWriter.BufferCount() > kHistoryLimit)
    {
        LogGlobalLine(CString("Clean wsWriter..."));
        wsWriter.Clear();
    }
    return true;
}

bool CHttpProtocol::InflateMessage(CLogger& scope, CByteArray& payload, unsigned long long limit)
{
    if (payload.count == 0)
        return true;
    if (!deflateReader)
    {
        scope.Log(CString("Create new deflateReader"));
        deflateReader = new CDeflate(2);
    }
    CByteArray input;
    input.Grow(payload.count + 4);
    std::memcpy(input.data, payload.data, payload.count);
    static const unsigned char tail[4] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(input.data + payload.count, tail, 4);
    input.count = payload.count + 4;
    CStream in(&input, 1);
    in.SetThreadOwned(true);

    deflateReader->SetMaxOutput(limit ? limit : 1);
    bool final = false;
    if (!deflateReader->Uncompress(in, wsReader, final, false))
    {
        const bool tooBig = deflateReader->OutputLimitReached();
        wsReader.Clear();
        const unsigned code = tooBig ? kCloseTooBig : kCloseProtocolError;
        const unsigned char bytes[2] = {(unsigned char)(code >> 8), (unsigned char)code};
        WriteClose(CByteArray(bytes, 2));
        disconnect();
        return scope.Return(false, CString("Uncompress failed -> disconnect"));
    }
    wsReader.ReadBytes(payload, wsReader.Count());
    if (peerNoContextTakeover)
        wsReader.Clear();
    else if (wsReader.BufferCount() > kHistoryLimit)
    {
        scope.Log(CString("Clean wsReader..."));
        CByteArray& buffer = *wsReader.GetByteArray();
        std::memmove(buffer.data, buffer.data + buffer.count - kWindow, kWindow);
        buffer.count = kWindow;
        wsReader.Seek(kWindow);
    }
    return true;
}
