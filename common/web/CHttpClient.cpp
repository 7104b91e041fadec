/*
 * Carries out HTTP exchanges over a socket whose receive and transmit streams are shared with a
 * connection thread. HttpGet and HttpPost go through Request, which calls Exchange and, where
 * repeating is allowed, reconnects and tries once more. Exchange holds the client lock and sets
 * one deadline for sending and receiving; the read functions below it get their waiting time from
 * that deadline. For web socket addresses, Open and Reconnect finish with openWebSocket, whose
 * handshake is itself a Request, but one without retry.
 */
#include "common/web/CHttpClient.h"

#include "common/base/CLogger.h"

#include <algorithm>
#include <chrono>

namespace
{
// A steady clock is not moved when the system time is set, so deadlines neither jump nor stretch.
unsigned long long SteadyMs()
{
    return static_cast<unsigned long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Sets the deadline of one exchange and clears it again on every way out.
class CDeadlineScope
{
public:
    CDeadlineScope(unsigned long long& deadline, bool& passed, int timeOut) : m_deadline(deadline)
    {
        // Only the constructor resets passed; the destructor leaves it, so Request can still ask
        // after the exchange whether the deadline was the cause. A time-out of 0 or less gives
        // deadline 0, which means none.
        passed = false;
        m_deadline = timeOut > 0 ? SteadyMs() + unsigned(timeOut) : 0;
    }
    ~CDeadlineScope() { m_deadline = 0; }
    CDeadlineScope(const CDeadlineScope&) = delete;
    CDeadlineScope& operator=(const CDeadlineScope&) = delete;

private:
    unsigned long long& m_deadline;
};

const int kDefaultReadTimeOut = 60000;
const int kOpenWaitMs = 50000;
const int kAliveWaitMs = 30000;
const int kTransmitPollMs = 50;
const unsigned kHandshakePauseMs = 2000;
// What a read of a large body waits for at a time.
const unsigned kLargePiece = 1u << 20;
// How long a wait may go without looking at its owner's stop.
const unsigned long long kStopSliceMs = 100;

bool IsSecureScheme(const CString& scheme)
{
    return scheme == CString("https") || scheme == CString("wss");
}
} // namespace

// The key of the handshake example of RFC 6455 and its accept value.
const char* const CHttpClient::kWebSocketKey = "dGhlIHNhbXBsZSBub25jZQ==";
const char* const CHttpClient::kWebSocketAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

CHttpClient::CHttpClient()
    : CHttpProtocol(false), CSocketClient(), m_readTimeOut(kDefaultReadTimeOut), m_holdTransmit(false)
{
}

CHttpClient::~CHttpClient()
{
    CSocketClient::Disconnect();
}

// ---- transport ---------------------------------------------------------------------------

bool CHttpClient::writeLine(const CString& line)
{
    CByteArray bytes = line.toByteArray(0);
    bytes.Append(CByteArray("\r\n", 2), 0);
    return writeBytes(bytes);
}

bool CHttpClient::writeBytes(const CByteArray& data)
{
    const bool ok = transmitStream.WriteBytes(data);
    // While Exchange holds transmission back, lines and body only gather in the stream, and the
    // sender is woken once for the whole request. Other writes wake it at once.
    if (!m_holdTransmit)
        WakeTransmit();
    return ok;
}

bool CHttpClient::DeadlinePassed()
{
    if (m_deadline == 0 || SteadyMs() < m_deadline)
        return false;
    // Reported once per exchange. The flag stays set, and readLine, Exchange and Request go by it
    // later.
    if (!m_deadlinePassed)
    {
        m_deadlinePassed = true;
        CLogger scope("readBytes");
        scope.LogError(CString("No complete answer within % ms").Arg(m_readTimeOut));
    }
    return true;
}

int CHttpClient::WaitBudget()
{
    // Without a deadline each wait gets the full read time-out. With one it gets the remainder:
    // 15000 ms when the deadline is 60000 and the clock shows 45000.
    if (m_deadline == 0)
        return m_readTimeOut;
    const unsigned long long now = SteadyMs();
    return now >= m_deadline ? 0 : int(m_deadline - now);
}

// True once count bytes are unread in the receive stream. A passed deadline gives false even if
// the bytes are there, so a late answer is cut off in the middle of reading as well.
bool CHttpClient::WaitBytes(unsigned count)
{
    // A peer that sends a byte now and then must not hold the exchange past its deadline.
    if (DeadlinePassed())
        return false;
    if (receiveStream.Count() >= count)
        return true;
    // A poll interval of 0 still ends at the read time-out: the wait is measured, not counted.
    if (CThread* owner = m_stopSource.load())
    {
        // In slices, each ending early on the owner's stop.
        const unsigned long long end = SteadyMs() + unsigned(std::max(WaitBudget(), 0));
        for (;;)
        {
            // Asked before every slice, so a stop is noticed after about one slice at the latest.
            // Bytes that have already arrived still count.
            if (!owner->KeepRunning())
                return receiveStream.Count() >= count;
            const unsigned long long now = SteadyMs();
            // With 250 ms left the slices are 100, 100 and 50 ms. At the end the slice is 0, which
            // looks at the stream one last time before the loop is left.
            const int slice = now >= end ? 0 : int(std::min<unsigned long long>(end - now, kStopSliceMs));
            if (WaitForReceive(count, slice))
                return true;
            if (DeadlinePassed())
                return false;
            if (!IsAlive() || SteadyMs() >= end)
                break;
        }
    }
    else if (WaitForReceive(count, WaitBudget()))
        return true;
    if (DeadlinePassed())
        return false;
    if (!IsAlive())
    {
        CLogger scope("readBytes");
        scope.LogError(CString("CSocketClient not running"));
    }
    // The wanted bytes may have come just before the connection ended or the time ran out, so the
    // stream itself has the last word.
    return receiveStream.Count() >= count;
}

bool CHttpClient::ReadLarge(CByteArray& data, unsigned want)
{
    data.count = 0;
    data.Grow(want);
    while (data.count < want)
    {
        const unsigned left = want - data.count;
        // Waits for one piece at most, then takes all that has arrived, up to what is still
        // wanted. A body of 2.5 MiB that comes no faster than asked for is read as 1, 1 and 0.5
        // MiB, and the receive stream never has to hold it whole.
        if (!WaitBytes(std::min(left, kLargePiece)))
            break;
        const unsigned n = std::min(left, unsigned(receiveStream.Count()));
        if (!receiveStream.ReadBytes(data.data + data.count, n))
            break;
        data.count += n;
        receiveStream.DropRead(kLargePiece);
    }
    receiveStream.ClearIfEmpty();
    if (data.count == want)
        return true;
    // A body cut short is handed back as empty, so that no caller takes the beginning for the
    // whole.
    data.count = 0;
    CLogger scope("readBytes");
    scope.LogError(CString("Error while reading % bytes").Arg(want));
    return false;
}

bool CHttpClient::readBytes(CByteArray& data, int count)
{
    // A negative count is treated as 0; cast directly, it would become a huge length.
    const unsigned want = count > 0 ? unsigned(count) : 0;
    // The receive stream holds at most kMaxReceive unread bytes: a larger body could never
    // wait there whole.
    if (want > kMaxReceive / 2)
        return ReadLarge(data, want);
    // The result is not needed: ReadBytes below decides by itself whether enough bytes are there.
    if (want > 0)
        WaitBytes(want);
    if (receiveStream.ReadBytes(data, want))
    {
        receiveStream.ClearIfEmpty();
        return true;
    }
    if (want > 1)
    {
        CLogger scope("readBytes");
        scope.LogError(CString("Error while reading % bytes").Arg(want));
    }
    return false;
}

bool CHttpClient::readLine(CString& line, bool acceptEmpty)
{
    line.Clear();
    const unsigned limit = MaxLineLength();
    for (;;)
    {
        unsigned char byte = 0;
        // Bytes already buffered are taken without a wait, and so without a look at the clock for
        // each character. Only an empty stream leads to WaitBytes.
        if (!receiveStream.ReadByte(byte))
        {
            // When nothing more comes, text without a line feed still counts as a line, as the
            // last line before a close may lack one. With no text at all the result is false.
            if (!WaitBytes(1) || !receiveStream.ReadByte(byte))
            {
                receiveStream.ClearIfEmpty();
                // A line cut by the deadline is no line.
                return line.Count() > 0 && !m_deadlinePassed;
            }
        }
        // Carriage returns are dropped wherever they stand, so lines ending in CR LF and in LF
        // alone read the same.
        if (byte == '\r')
            continue;
        if (byte == '\n')
        {
            // Without acceptEmpty, blank lines are skipped and reading goes on to the first line
            // that has text.
            if (line.IsEmpty() && !acceptEmpty)
                continue;
            receiveStream.ClearIfEmpty();
            return true;
        }
        // Tested before the character is added: a limit of 100 accepts 100 characters and refuses
        // the 101st. A limit of 0 means none.
        if (limit && unsigned(line.Count()) >= limit)
        {
            LineTooLong();
            return false;
        }
        // Header lines are read as Latin-1: every byte is one character.
        line += static_cast<unsigned int>(byte);
    }
}

int CHttpClient::bytesAvailable()
{
    return int(receiveStream.Count());
}

bool CHttpClient::isAlive()
{
    return IsAlive();
}

void CHttpClient::disconnect()
{
    CSocketClient::Disconnect();
}

void CHttpClient::clearBuffers()
{
    receiveStream.Clear();
    transmitStream.Clear();
}

bool CHttpClient::readToClose(CByteArray& data, unsigned long long limit)
{
    // Until the connection thread has seen the end, every wait may bring more.
    for (;;)
    {
        // Buffered bytes are collected before the connection is looked at. Testing IsAlive first
        // would drop what is still waiting after a close.
        if (receiveStream.Count() > 0)
        {
            CByteArray piece;
            receiveStream.ReadBytes(piece, 0);
            receiveStream.ClearIfEmpty();
            data.Append(piece, 0);
            // Counts everything in data, including bytes it held on entry. Exactly limit bytes are
            // accepted; one more closes the connection, because the rest of the body would
            // otherwise keep coming.
            if (data.count > limit)
            {
                CSocketClient::Disconnect();
                return false;
            }
            continue;
        }
        if (!IsAlive())
        {
            // Closed by this side because the answer outgrew the receive buffer: what came is
            // only the start of the body.
            if (ReceiveOverflowed())
            {
                LogGlobalError(CString("The answer reached the receive cap of % bytes").Arg(kMaxReceive));
                return false;
            }
            // Here the close itself marks the end of the body, so an ordinary close is success,
            // even with no bytes.
            return true;
        }
        if (DeadlinePassed())
            return false;
        // A wait that fails because the connection closed is no error yet: the loop goes round
        // again, collects what is left and then sees the close.
        if (!WaitForReceive(1, WaitBudget()) && IsAlive())
        {
            if (DeadlinePassed())
                return false;
            LogGlobalError(CString("No end of the answer within % ms").Arg(m_readTimeOut));
            return false;
        }
    }
}

// ---- connection ----------------------------------------------------------------------------

bool CHttpClient::Open(const CUrl& target, CSecureSocketCredentials* credentials, int idleTimeOut,
                       int logLevel, bool retryAfterClosed, int pollInterval, bool wait, int tlsVersion)
{
    url = target;
    if (url.host.IsEmpty())
        return false;
    // The default port is stored in url, where SetPath later needs it to build the full address.
    if (url.port == 0)
        url.port = IsSecureScheme(url.scheme) ? 443 : 80;
    bool reconnect = retryAfterClosed;
    if (url.scheme == CString("ws") || url.scheme == CString("wss"))
    {
        isWebSocket = true;
        if (retryAfterClosed)
            m_logger.Log(CString("retryAfterClosed not allowed with webSockets"));
        // The handshake further down needs a live connection, so a web socket waits for one
        // whatever the caller passed.
        deflateAllowed = true;
        reconnect = false;
        wait = true;
    }
    const bool tls = IsSecureScheme(url.scheme);
    // Negative settings become 0 before the cast; -1 would otherwise turn into the largest
    // unsigned value.
    if (!CSocketClient::Open(url.host, url.port, tls, credentials,
                             unsigned(idleTimeOut < 0 ? 0 : idleTimeOut),
                             unsigned(logLevel < 0 ? 0 : logLevel), reconnect,
                             unsigned(pollInterval < 0 ? 0 : pollInterval), wait, tlsVersion))
        return false;
    // Without wait, true says only that opening has begun. The first exchange then waits for the
    // connection in WaitAlive.
    if (!wait)
        return true;
    WaitForAlive(kOpenWaitMs);
    if (isWebSocket && IsAlive())
        return openWebSocket();
    return IsAlive();
}

void CHttpClient::Close()
{
    CLogger scope("Close");
    Clear(false);
    CSocketClient::Close();
}

bool CHttpClient::Reconnect()
{
    CLogger scope("Reconnect");
    if (!CSocketClient::Reconnect())
        return scope.Return(false);
    Clear(false);
    if (!isWebSocket)
        return scope.Return(true);
    CThread::SleepMs(kHandshakePauseMs);
    // Asked again because the connection may have been lost during the pause.
    if (!IsAlive())
        return scope.Return(false);
    return scope.Return(openWebSocket());
}

bool CHttpClient::WaitAlive()
{
    if (WaitForAlive(kAliveWaitMs))
        return true;
    const bool alive = IsAlive();
    if (!alive && GetLogLevel() > 1)
        LogGlobalLine(CString("Client is not alive"));
    return alive;
}

void CHttpClient::SetPath(const CString& pathAndQuery)
{
    // The pattern supplies the slash before the path, so pathAndQuery is given without one, as in
    // "list?page=2". Scheme, host and port stay as they are.
    url.Parse(CString("%://%:%/%").Arg(url.scheme).Arg(url.host).Arg(url.port).Arg(pathAndQuery));
}

// ---- requests ------------------------------------------------------------------------------

bool CHttpClient::Exchange(const CString& requestLine, const CByteArray& body, CByteArray& response,
                           bool resendable, bool& sent)
{
    CLogger scope("httpTransmitAndReceive");
    // Tells Request whether any part of the request may have gone out. It stays false on the
    // returns before writing, where even a POST may be repeated.
    sent = false;
    if (!WaitAlive())
        return scope.Return(false, CString("Not alive?"));
    // Taken only after the wait for the connection, so that wait does not block others. The socket
    // is then tested under the lock, since it may have gone in the meantime.
    CEnterScope lock(m_clientLock, "httpTransmitAndReceive");
    if (!m_socket)
        return scope.Return(false);
    // Bytes left over from an earlier exchange would be read as the start of this answer.
    clearBuffers();
    const CDeadlineScope deadline(m_deadline, m_deadlinePassed, m_readTimeOut);

    // Set before writing, because a write that fails may already have sent a part.
    sent = true;
    m_holdTransmit = true;
    bool written = HttpTransmit(requestLine, true, body);
    m_holdTransmit = false;
    WakeTransmit();
    if (!written)
    {
        if (!KeepRunning())
            return scope.Return(false, CString("Thread stopped"));
        if (GetLogLevel() > 0)
            scope.Log(CString("Retry..."));
        // A request that may already be on its way is not written a second time.
        if (!resendable)
            return scope.Return(false, CString("Transmit failed"));
        clearBuffers();
        m_holdTransmit = true;
        written = HttpTransmit(requestLine, true, body);
        m_holdTransmit = false;
        WakeTransmit();
        if (!written)
            return scope.Return(false, CString("Transmit failed"));
        // The answer to the first attempt cannot be told from the second's.
        return scope.Return(false);
    }

    // A lost connection also ends this loop, and without an error: the peer may have answered
    // before it closed, and HttpReceive can still read that.
    while (!WaitForTransmit(kTransmitPollMs) && IsAlive())
    {
        if (DeadlinePassed())
            return scope.Return(false, CString("Transmit failed"));
        if (GetLogLevel() > 3)
            scope.Log(CString("Waiting to transmit..."));
    }

    bool ok = HttpReceive(response);
    // Whatever was read until then, an answer that missed its deadline is not the answer.
    if (m_deadlinePassed)
    {
        ok = false;
        response.count = 0;
    }
    if (ok && GetLogLevel() > 3)
        if (CLogger* global = GetGlobalLogger())
            global->LogHex(response);
    return scope.Return(ok);
}

bool CHttpClient::httpTransmitAndReceive(const CString& requestLine, const CByteArray& body,
                                         CByteArray& response)
{
    bool sent = false;
    // One exchange without the reconnect and the status check of Request: the body of an error
    // page stays in response.
    return Exchange(requestLine, body, response, true, sent);
}

// Makes one attempt and at most one more over a new connection. The second needs a client that is
// still to run, a caller that allows it, a deadline not yet passed and, for a POST, a first
// attempt that ended before writing began.
bool CHttpClient::Request(CLogger& scope, const CString& requestLine, const CByteArray& body,
                          CByteArray& response, bool isPost, bool retry)
{
    bool sent = false;
    if (Exchange(requestLine, body, response, !isPost, sent))
        return Answered(scope, response);
    if (!KeepRunning())
        return scope.Return(false, CString("Thread stopped"));
    if (!retry)
        return scope.Return(false);
    // A live peer too slow for the deadline gets no second one.
    if (m_deadlinePassed)
        return scope.Return(false, CString("No answer within the time-out"));
    if (isPost && sent)
    {
        // The server may have taken it; sending it again could deliver it twice.
        return scope.Return(false, CString("POST not repeated after it was sent"));
    }
    scope.Log(CString("Retry..."));
    // The retried request is the same request: the caller's headers survive the new connection.
    const CHeaderMap headers = sendHeaders;
    if (!Reconnect())
        return scope.Return(false, CString("Reconnect failed"));
    // On a web socket, Reconnect has just run the handshake, which filled sendHeaders itself; the
    // saved headers would overwrite those.
    if (!isWebSocket)
        sendHeaders = headers;
    if (Exchange(requestLine, body, response, !isPost, sent))
    {
        if (!isPost)
            scope.Log(CString("Retry succeeded"));
        return Answered(scope, response);
    }
    return scope.Return(false, CString("httpTransmitAndReceive retry failed?"));
}

bool CHttpClient::Answered(CLogger& scope, CByteArray& response)
{
    // A redirection or an error page is not the answer asked for; its status stays in
    // statusCode and its headers in receivedHeaders.
    const unsigned status = statusCode.toUInt();
    // Codes below 300 pass, among them the 101 of a web socket handshake, which openWebSocket then
    // checks by its headers. A 304 fails here like a 404.
    if (status >= 300)
    {
        response.count = 0;
        return scope.Return(false, CString("Answered with status % %").Arg(statusCode).Arg(methodOrReason));
    }
    return scope.Return(true);
}

bool CHttpClient::HttpGet(CByteArray& response)
{
    CLogger scope("HttpGet", url.GetHost());
    return Request(scope, CString("GET % HTTP/1.1").Arg(url.GetRequestTarget()), CByteArray(), response,
                   false, true);
}

bool CHttpClient::HttpPost(const CByteArray& body, CByteArray& response)
{
    // Queries carry passwords: the log shows the address without them.
    CLogger scope("HttpPost", url.toString(false));
    return Request(scope, CString("POST % HTTP/1.1").Arg(url.GetRequestTarget()), body, response, true, true);
}

bool CHttpClient::PostForm(CByteArray& response)
{
    // Form fields take precedence: with both kinds present, the MIME parts are not sent. With
    // neither, the result is false and nothing is transmitted.
    if (formFields.Count() > 0)
    {
        sendHeaders[CString("content-type")] = CString("application/x-www-form-urlencoded");
        return HttpPost(formFields.toString(false, true, true).toByteArray(0), response);
    }
    if (mimeParts.count == 0)
        return false;
    CString boundary;
    // BuildMultipart fills boundary, so the header that names it can only be set afterwards.
    const CString text = CMimeElement::BuildMultipart(mimeParts, boundary, false);
    sendHeaders[CString("content-type")] = CString("multipart/form-data; boundary=") + boundary;
    return HttpPost(text.toByteArray(0), response);
}

void CHttpClient::SetHandshakeHeader(const CString& name, const CString& value)
{
    // An empty value takes the header out again. Changes show at the next handshake, be it from
    // Open or Reconnect, and do not touch a connection that is already open.
    if (value.IsEmpty())
        m_handshakeHeaders.Remove(name);
    else
        m_handshakeHeaders[name] = value;
}

bool CHttpClient::openWebSocket()
{
    CLogger scope("openWebSocket");
    sendCookies = receivedCookies;
    sendHeaders[CString("Upgrade")] = CString("websocket");
    sendHeaders[CString("Connection")] = CString("Upgrade");
    sendHeaders[CString("Sec-WebSocket-Key")] = CString(kWebSocketKey);
    sendHeaders[CString("Sec-WebSocket-Protocol")] = CString("chat, superchat");
    sendHeaders[CString("Sec-WebSocket-Version")] = CString("13");
    if (deflateAllowed)
        sendHeaders[CString("Sec-WebSocket-Extensions")] =
            CString("permessage-deflate;client_max_window_bits");
    CArray<CString> names, values;
    m_handshakeHeaders.GetKeysAndValues(names, values);
    // Copied last, so a caller's value replaces the standard one set above under the same name,
    // for example another Sec-WebSocket-Protocol.
    for (unsigned i = 0; i < names.count; ++i)
        sendHeaders[names.data[i]] = values.data[i];
    CByteArray ignored;
    // The handshake's GET never reconnects by itself: Reconnect comes back here.
    CLogger get("HttpGet", url.GetHost());
    if (!Request(get, CString("GET % HTTP/1.1").Arg(url.GetRequestTarget()), CByteArray(), ignored, false,
                 false))
        return scope.Return(false);
    const CString* accept = receivedHeaders.Find(CString("sec-websocket-accept"));
    const CString* upgrade = receivedHeaders.Find(CString("upgrade"));
    const CString* connection = receivedHeaders.Find(CString("connection"));
    // Find gives null for a missing header, so each pointer is tested before its value is read.
    // The accept value must match exactly, while the other two are compared without regard to
    // case.
    if (!accept || *accept != CString(kWebSocketAccept) || !upgrade ||
        upgrade->toLower() != CString("websocket") || !connection ||
        connection->toLower() != CString("upgrade"))
        return scope.Return(false);
    // Runs only once the upgrade is confirmed, and its result decides whether the web socket
    // counts as open.
    return scope.Return(NegotiatePerMessageDeflate());
}
