#pragma once
// HTTP/1.1 messages, requests and responses alike, over a transport of eight operations that
// a derived class provides (the web server connection over its socket, the HTTP client over
// its client connection). Also carries the connection's WebSocket state. Owns everything it
// holds; used by the one thread that runs its connection (the header maps and cookie lists
// have their own locks, so other threads may read them).

#include "common/base/CArray.h"
#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/web/CHttpCookie.h"
#include "common/web/CMimeElement.h"
#include "common/web/CTypeValueList.h"
#include "common/web/CUrl.h"

#include <atomic>

class CDeflate;
class CLogger;
class CStringArray;

class CHttpProtocol
{
public:
    // What one received message may hold; process-wide. A message over a limit is refused
    // without reading the rest of it, and GetRefusalStatus names the answer it deserves.
    struct SLimits
    {
        unsigned maxStartLine = 16 * 1024;         // code points of the request or status line
        unsigned maxHeaderLine = 16 * 1024;        // code points of one header line
        unsigned maxHeaderCount = 256;             // header lines (and blank lines before the start line)
        unsigned maxHeaderBytes = 256 * 1024;      // all header lines together
        unsigned long long maxBody = 256ull << 20; // Content-Length, raw body, chunked total
        unsigned long long maxChunk = 64ull << 20; // one chunk
        // One WebSocket message: a frame, the fragments of a message joined, and what a
        // compressed message inflates to. A peer going beyond it is closed with 1009.
        unsigned long long maxWebSocketMessage = 16ull << 20;
    };
    static SLimits GetLimits();
    static void SetLimits(const SLimits& limits);

    typedef CAvlThreadSafeTree<CString, CString> CHeaderMap;

    explicit CHttpProtocol(bool serverSide);
    virtual ~CHttpProtocol();
    CHttpProtocol(const CHttpProtocol&) = delete;
    CHttpProtocol& operator=(const CHttpProtocol&) = delete;

    // Reads one request or response; body is passed empty.
    bool HttpReceive(CByteArray& body);
    // Writes one message: firstLine is the request or status line without line end.
    bool HttpTransmit(const CString& firstLine, bool request, const CByteArray& body);
    void Clear(bool withCookies);
    // After a failed HttpReceive: 400, 413 or 414 when the message broke the rules or a limit,
    // 0 when the connection failed (or the receive succeeded).
    unsigned GetRefusalStatus() const { return refusalStatus; }

    static CString GetStatusText(unsigned code);
    static CString GetMethodName(unsigned index);
    // Drops old entries of the response cache of coded bodies.
    static void PruneGzipCache();

    // ---- WebSocket (RFC 6455) ----

    // Answers an upgrade request held in receivedHeaders. False, with nothing changed, when
    // it carries no "sec-websocket-key". Otherwise true with the answer prepared in
    // statusCode, methodOrReason and sendHeaders: "101" when the connection switched
    // (isWebSocket set), "400" for a request that breaks the handshake rules, "403" for a
    // page of a foreign origin (the last two do not switch).
    bool IsServerSideWebSocketHandshake();
    // Writes one frame holding the whole message (compressed when per-message deflate is
    // agreed and the opcode is 1 or 2). The client side masks every frame, whatever mask says.
    bool WriteWebSocketBytes(const CByteArray& payload, bool mask, unsigned opcode);
    // Reads the next message or control frame into payload (passed empty): true with opCode
    // 1 or 2 and the whole message (fragments joined, inflated), or with 8, 9 or 10 and the
    // frame's payload; a close frame is answered with a close frame carrying its code. False
    // when nothing could be read, or while a fragmented message waits for its next frame
    // (both leave the connection as it is), and after a frame that breaks the rules or stops
    // half way, which closes the connection with a close frame (1002, or 1009 for a message
    // over the limit) before anything of that size is allocated.
    bool ReadWebSocketBytes(CByteArray& payload);
    // Server-side connections in WebSocket mode.
    static int GetActiveWebSockets();
    // SHA-1 over the key and the protocol's GUID.
    static void ComputeWebSocketAccept(const CString& key, CByteArray& digest);
    static bool VerifyWebSocketAccept(const CString& key, const CString& accept);
    // Base64 of 16 random bytes, as a client's handshake key.
    static CString CreateWebSocketKey();
    // XORs byte i with byte i mod 4 of maskingKey.
    void MaskBytes(CByteArray& data);
    bool ReadByte(unsigned char& value);
    bool ReadWord16(unsigned short& value);
    bool ReadWord64(unsigned long long& value);
    // Origins ("scheme://host[:port]") whose pages may open a WebSocket besides those of the
    // server's own host; process-wide, empty by default.
    static void SetWebSocketOrigins(const CStringArray& origins);
    static CStringArray GetWebSocketOrigins();

    // ---- Per-message deflate (RFC 7692) ----

    // Reads "sec-websocket-extensions" of receivedHeaders (on the server the client's offers,
    // on the client the server's answer) and agrees on compression when it can; the server
    // answers in sendHeaders. Always true.
    bool NegotiatePerMessageDeflate();
    void SetDeflateAllowed(bool allowed) { deflateAllowed = allowed; }
    bool IsDeflateActive() const { return deflateAllowed && deflateActive; }

    // Close codes this side sends.
    static const unsigned kCloseProtocolError = 1002;
    static const unsigned kCloseTooBig = 1009;

    bool isWebSocket = false;
    bool deflateAllowed = true;
    bool deflateActive = false;
    bool ownNoContextTakeover = false;
    bool peerNoContextTakeover = false;
    int ownMaxWindowBits = 15;
    int peerMaxWindowBits = 15;
    CDeflate* deflateReader = nullptr; // owned
    CDeflate* deflateWriter = nullptr; // owned
    CStream wsReader;
    CStream wsWriter;
    bool fin = true;
    bool rsv1 = false;
    bool rsv2 = false;
    bool rsv3 = false;
    bool masked = false;
    int opCode = 0;
    unsigned long long payloadLength = 0;
    CByteArray maskingKey;
    long long contentLength = 0;
    CUrl url;
    CString requestTarget; // server side: the target of the last request line, as it came
    bool serverSide;
    bool chunked = false;
    CString version;
    CString statusCode;
    CString methodOrReason;
    CHttpCookies sendCookies;
    CHttpCookies receivedCookies;
    CHeaderMap sendHeaders;
    CHeaderMap receivedHeaders; // names lower-cased
    CTypeValueList formFields;  // "=" and "&", form coding
    CArray<CMimeElement> mimeParts;

protected:
    // The transport. writeLine adds CR LF; readLine gives the next line without CR and LF,
    // skipping empty ones unless acceptEmpty, and gives at most MaxLineLength code points:
    // a longer line is not returned, the transport calls LineTooLong and fails.
    virtual bool writeLine(const CString& line) = 0;
    virtual bool writeBytes(const CByteArray& data) = 0;
    virtual bool readLine(CString& line, bool acceptEmpty) = 0;
    virtual bool readBytes(CByteArray& data, int count) = 0;
    virtual int bytesAvailable() = 0;
    virtual bool isAlive() = 0;
    virtual void disconnect() = 0;
    virtual void clearBuffers() = 0;
    // A response body that only the end of the connection ends: appends to data what arrives
    // until the peer closes. False when more than limit bytes came or the end did not come.
    // Without a transport of its own, what has already arrived is the body.
    virtual bool readToClose(CByteArray& data, unsigned long long limit);

    // True when writeLine does no more than write the line's UTF-8 bytes and CR LF: HttpTransmit
    // then hands the header lines and cookies to writeBytes as one run of bytes.
    virtual bool WritesHeaderBytes() const { return false; }

    // The longest line the transport should hand to HttpReceive now.
    unsigned MaxLineLength() const { return lineLimit; }
    void LineTooLong() { lineTooLong = true; }
    // While the start line is read: a transport that drops control bytes from its lines keeps
    // them (all but the CR before the LF), so that a line holding one is refused.
    bool KeepsControlBytes() const { return keepControls; }

    // Count of server-side connections in WebSocket mode.
    static std::atomic<int> activeWebSockets;

private:
    enum EReceiveState
    {
        stateStartLine,
        stateHeaders,
        stateChunkSize,
        stateChunkEnd,
        stateRaw,
        stateLastLine
    };

    // Content coding of bodies, one place each in HttpReceive and HttpTransmit.
    // Decodes body in place when "content-encoding" was received; false fails the receive.
    bool DecodeContent(CLogger& scope, CByteArray& body);
    // May code a response body: true with coded filled and "content-encoding" set; false sends
    // body as it is.
    bool EncodeContent(CLogger& scope, const CByteArray& body, CByteArray& coded);

    bool Refuse(CLogger& scope, unsigned status, const CString& text);

    // Sends a close frame with the code (once per connection), disconnects and fails.
    bool FailWebSocket(CLogger& scope, unsigned code, const CString& text);
    // length bytes of payload into out, in pieces, so that memory grows with what came.
    bool ReadPayload(CByteArray& out, unsigned long long length);
    bool WriteClose(const CByteArray& payload);
    bool CompressMessage(const CByteArray& payload, CByteArray& out);
    // Inflates payload in place; false closes the connection.
    bool InflateMessage(CLogger& scope, CByteArray& payload, unsigned long long limit);
    // Refusal of an upgrade request: status and reason, and the reason in the log.
    bool RefuseHandshake(CLogger& scope, unsigned status, const CString& why);
    bool ReadBody(CLogger& scope, CByteArray& body, const SLimits& limits);
    bool ReadToClose(CLogger& scope, CByteArray& body, const SLimits& limits);

    // The header lines of the message being written, kept from message to message unless large.
    static const unsigned kKeptHeaderBytes = 16 * 1024;
    CByteArray headerBytes;

    unsigned lineLimit = 0;
    bool lineTooLong = false;
    bool keepControls = false;
    unsigned refusalStatus = 0;
    // The last request received was a HEAD: its answer goes without body.
    bool headRequest = false;

    // A fragmented message being received: its opcode (0: none), whether its first frame had
    // RSV1, and its bytes so far.
    int wsMessageOpCode = 0;
    bool wsMessageCompressed = false;
    CByteArray wsMessage;
    bool wsCloseSent = false;
    // Off when the peer limits this side's window below what the compressor uses: messages
    // then go out uncompressed, which the extension allows.
    bool ownCompression = true;
};
