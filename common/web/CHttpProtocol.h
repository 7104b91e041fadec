#pragma once
// HTTP/1.1 messages, requests and responses alike, over a transport of eight operations that
// a derived class provides (the web server connection over its socket, the HTTP client over
// its client connection). Also carries the connection's WebSocket state. Owns everything it
// holds; used by the one thread that runs its connection (the header maps and cookie lists
// have their own locks, so other threads may read them).

#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CArray.h"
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

class CHttpProtocol
{
public:
    // What one received message may hold; process-wide. A message over a limit is refused
    // without reading the rest of it, and GetRefusalStatus names the answer it deserves.
    struct SLimits
    {
        unsigned maxStartLine = 16 * 1024;             // code points of the request or status line
        unsigned maxHeaderLine = 16 * 1024;            // code points of one header line
        unsigned maxHeaderCount = 256;                 // header lines (and blank lines before the start line)
        unsigned maxHeaderBytes = 256 * 1024;          // all header lines together
        unsigned long long maxBody = 256ull << 20;     // Content-Length, raw body, chunked total
        unsigned long long maxChunk = 64ull << 20;     // one chunk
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

    // The longest line the transport should hand to HttpReceive now.
    unsigned MaxLineLength() const { return lineLimit; }
    void LineTooLong() { lineTooLong = true; }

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
    bool ReadBody(CLogger& scope, CByteArray& body, const SLimits& limits);

    unsigned lineLimit = 0;
    bool lineTooLong = false;
    unsigned refusalStatus = 0;
};
