// Received WebSocket frames of any bytes, on a connection with per-message deflate agreed and a
// small message limit: the reader must deliver messages within the limit, or close with one
// close frame, and never read past what it was given.

#include "tests/fuzz/FuzzTarget.h"

#include "tests/web/MemoryHttp.h"

#include <string>

LW_FUZZ_TARGET(WebSocketFrame, data, size)
{
    CHttpProtocol::SLimits limits = CHttpProtocol::GetLimits();
    const CHttpProtocol::SLimits saved = limits;
    limits.maxWebSocketMessage = 1 << 16;
    CHttpProtocol::SetLimits(limits);
    CMemoryHttp http(true, "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                           "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n");
    CByteArray body;
    if (!http.HttpReceive(body) || !http.IsServerSideWebSocketHandshake() || !http.IsDeflateActive())
        __builtin_trap();
    http.Feed(std::string(reinterpret_cast<const char*>(data), size));
    http.out.clear();
    for (int frames = 0; frames < 1000; ++frames)
    {
        CByteArray payload;
        const bool ok = http.ReadWebSocketBytes(payload);
        if (payload.count > limits.maxWebSocketMessage || http.at > http.in.size())
            __builtin_trap();
        if (ok && (http.opCode == 1 || http.opCode == 2))
            http.WriteWebSocketBytes(payload, false, unsigned(http.opCode));
        if (http.disconnectCount)
            break;
        if (!ok && http.at >= http.in.size())
            break;
    }
    CHttpProtocol::SetLimits(saved);
}
