// The connection thread of the web server: its HTTP and WebSocket loops, its transport over the
// socket, the traffic counters, the process-wide settings and the background pages.
#include "common/web/CWebServer.h"

#include "common/base/CLogger.h"
#include "common/base/CSocket.h"
#include "common/script/CScriptHtml.h"
#include "common/web/CWebSession.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <typeinfo>

namespace
{
std::atomic<CWebServer::PageScriptFactory> g_factory{nullptr};
std::atomic<CWebServer::Clock> g_clock{nullptr};

// Traffic of all connections: the running counts and those of the last whole minute.
std::atomic<unsigned long long> g_httpBytes{0};
std::atomic<unsigned long long> g_wsReceived{0};
std::atomic<unsigned long long> g_wsSent{0};
std::atomic<unsigned long long> g_lastHttpBytes{0};
std::atomic<unsigned long long> g_lastWsReceived{0};
std::atomic<unsigned long long> g_lastWsSent{0};
std::atomic<unsigned long long> g_minuteStart{0};
std::atomic<bool> g_minuteStarted{false};

// Background pages, under their lock (labels "run" and "CleanOldSessions").
CCriticalSection g_backgroundLock;
// Places taken among the background pages that may run at once.
std::atomic<unsigned> g_backgroundRunning{0};

bool ReserveBackgroundPlace()
{
    unsigned running = g_backgroundRunning.load();
    while (running < CWebServer::kMaxBackgroundPages)
        if (g_backgroundRunning.compare_exchange_weak(running, running + 1))
            return true;
    return false;
}

CArray<CWebServerAsyncProcess*>& BackgroundPages()
{
    static CArray<CWebServerAsyncProcess*> pages;
    return pages;
}

// The stack of a page's evaluation (the interpreter's nesting limit needs it).
const unsigned kPageStackBytes = 8u * 1024u * 1024u;
const size_t kReadPiece = 16 * 1024;
const size_t kBodyPiece = 64 * 1024;
const unsigned kKeptAnswerBytes = 64 * 1024;

// Appends n bytes with one copy; the array's storage, kept from answer to answer, grows only when
// they do not fit (without filling the slots first, as CArray's growth would).
void AppendBytes(CByteArray& to, const unsigned char* from, unsigned n)
{
    if (n == 0)
        return;
    if (to.capacity - to.count < n)
        to.Grow(to.count + n);
    std::memcpy(to.data + to.count, from, n);
    to.count += n;
}

class CBackgroundScope
{
public:
    explicit CBackgroundScope(const char* label) { g_backgroundLock.Enter(label); }
    ~CBackgroundScope() { g_backgroundLock.Leave(); }
    CBackgroundScope(const CBackgroundScope&) = delete;
    CBackgroundScope& operator=(const CBackgroundScope&) = delete;
};

// The counter as the shortest big-endian byte string (1 gives 0x01).
CByteArray PingPayload(unsigned long long counter)
{
    unsigned char bytes[8];
    int n = 0;
    for (unsigned long long value = counter; value; value >>= 8)
        bytes[7 - n++] = static_cast<unsigned char>(value & 0xff);
    if (n == 0)
        bytes[7 - n++] = 0;
    return CByteArray(bytes + 8 - n, unsigned(n));
}
} // namespace

// ---- Construction ----

CWebServer::CWebServer()
    : CThread(CString("CWebServer")), CSocketServerHandler(nullptr, 0), CHttpProtocol(true),
      pageScript(nullptr), session(nullptr)
{
    lastActivity = 0;
}

CWebServer::CWebServer(CSocket* accepted, unsigned idleTimeOut)
    : CThread(CString("CWebServer")), CSocketServerHandler(accepted, idleTimeOut), CHttpProtocol(true),
      pageScript(CreatePageScript()), session(nullptr)
{
    // An answer leaves in pieces; the last must not wait for the peer's acknowledgement.
    socket->SetNoDelay(true);
    plainSocket = typeid(*socket) == typeid(CSocket);
    SetStackSize(kPageStackBytes);
    Start(true);
}

CWebServer::CWebServer(CSocket* accepted, CScriptHtml* script, bool start, unsigned idleTimeOut)
    : CThread(CString("CWebServer")), CSocketServerHandler(accepted, idleTimeOut), CHttpProtocol(true),
      pageScript(script), session(nullptr)
{
    if (socket)
    {
        socket->SetNoDelay(true);
        plainSocket = typeid(*socket) == typeid(CSocket);
    }
    SetStackSize(kPageStackBytes);
    if (start)
        Start(false);
}

CWebServer::~CWebServer()
{
    if (socket)
    {
        socket->CloseSession();
        socket->CloseSocket();
    }
    Stop();
    delete pageScript;
    pageScript = nullptr;
    if (heldForWebSocket && session)
        session->Release();
    session = nullptr;
}

void CWebServer::Refuse(CSocket* accepted)
{
    // A TLS answer would need a handshake on the accept thread first: closed unanswered.
    if (accepted->IsSecure())
    {
        accepted->CloseSocket();
        return;
    }
    static const char busy[] =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    accepted->SendBytes(CByteArray(busy, unsigned(sizeof busy - 1)));
}

void CWebServer::Log(const CString& text)
{
    if (IsGlobalLogOn())
        LogGlobalLine(CString("WEB: %").Arg(text));
}

// ---- Settings ----

void CWebServer::SetPageScriptFactory(PageScriptFactory factory)
{
    g_factory = factory;
}

CScriptHtml* CWebServer::CreatePageScript()
{
    if (PageScriptFactory factory = g_factory.load())
        if (CScriptHtml* script = factory())
            return script;
    return new CScriptHtml();
}

void CWebServer::SetClock(Clock clock)
{
    g_clock = clock;
}

unsigned long long CWebServer::Now()
{
    if (Clock clock = g_clock.load())
        return clock();
    return static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
}

// ---- Traffic ----

unsigned long long CWebServer::GetReceivedWebSocketKBytes()
{
    return g_lastWsReceived.load() / 1024;
}
unsigned long long CWebServer::GetTransmittedWebSocketKBytes()
{
    return g_lastWsSent.load() / 1024;
}
unsigned long long CWebServer::GetHttpKBytes()
{
    return g_lastHttpBytes.load() / 1024;
}

void CWebServer::StepTrafficMinute()
{
    const unsigned long long now = Now();
    if (!g_minuteStarted.exchange(true))
    {
        g_minuteStart = now;
        return;
    }
    if (now - g_minuteStart.load() < 60000)
        return;
    g_lastHttpBytes = g_httpBytes.exchange(0);
    g_lastWsReceived = g_wsReceived.exchange(0);
    g_lastWsSent = g_wsSent.exchange(0);
    g_minuteStart = now;
}

// ---- Background pages ----

void CWebServer::ReapBackgroundPages()
{
    CBackgroundScope hold("CleanOldSessions");
    CArray<CWebServerAsyncProcess*>& pages = BackgroundPages();
    for (unsigned i = 0; i < pages.count;)
    {
        CWebServerAsyncProcess* page = pages.data[i];
        if (page->IsRunning())
        {
            ++i;
            continue;
        }
        for (unsigned k = i; k + 1 < pages.count; ++k)
            pages.data[k] = pages.data[k + 1];
        --pages.count;
        delete page;
    }
}

unsigned CWebServer::GetRunningBackgroundPages()
{
    return g_backgroundRunning.load();
}

unsigned CWebServer::GetBackgroundPageCount()
{
    CBackgroundScope hold("GetBackgroundPageCount");
    return BackgroundPages().count;
}

void CWebServer::HandOffAsync()
{
    CBackgroundScope hold("run");
    CElementNode* part = pageScript->GetAsyncScript();
    pageScript->SetTree(part ? part->Clone(true) : nullptr);
    CWebServerAsyncProcess* page = new CWebServerAsyncProcess(pageScript, pageScript->GetSession());
    pageScript = nullptr;
    BackgroundPages().Append(page, 1);
}

CWebServerAsyncProcess::CWebServerAsyncProcess(CScriptHtml* script, CWebSession* pageSession)
    : CThread(CString("CWebServerAsyncProcess")), pageScript(script), session(pageSession)
{
    if (session)
        session->Hold();
    SetStackSize(kPageStackBytes);
    Start(true);
}

void CWebServerAsyncProcess::ReleasePlace()
{
    if (holdsPlace.exchange(false))
        --g_backgroundRunning;
}

CWebServerAsyncProcess::~CWebServerAsyncProcess()
{
    if (pageScript)
        pageScript->Stop();
    Stop();
    ReleasePlace();
    delete pageScript;
    pageScript = nullptr;
    if (session)
        session->Release();
}

void CWebServerAsyncProcess::run()
{
    // The place is free again as soon as the part has ended, before the reaping.
    struct SRelease
    {
        CWebServerAsyncProcess& page;
        ~SRelease() { page.ReleasePlace(); }
    } release{*this};
    CLogger scope("run");
    if (!pageScript)
        return;
    CByteArray output;
    CStream out(&output, 0);
    out.SetThreadOwned(true);
    // The session stays held, not locked: the next pages of the session need not wait for a
    // part that may run for minutes.
    const bool ok = pageScript->Run(out);
    if (!ok)
        scope.LogError(CString("Async script execution failed!"));
    CStringArray errors;
    if (pageScript->GetErrors(errors))
    {
        scope.Log(CString("List of execution errors:"));
        for (unsigned i = 0; i < errors.count; ++i)
            scope.Log(errors.data[i]);
        scope.SetStatus(ResultCode::error);
    }
    else
        scope.LogHex(output);
}

// ---- The connection loop ----

void CWebServer::run()
{
    CLogger scope("run");
    if (!socket)
        return;
    while (KeepRunning() && isAlive())
    {
        if (isWebSocket)
        {
            RunWebSocket();
            break;
        }
        if (!RunHttp())
            break;
    }
}

bool CWebServer::WantsClose()
{
    static const CString name("connection");
    static const CString oldVersion("1.0");
    const CString* connection = receivedHeaders.Find(name);
    const CString value = connection ? connection->toLower() : CString();
    if (value.Find("close") >= 0)
        return true;
    return version == oldVersion && value.Find("keep-alive") < 0;
}

void CWebServer::Refusal(unsigned status)
{
    sendHeaders.Clear();
    sendCookies.RemoveAll();
    sendHeaders[CString("Connection")] = CString("close");
    HttpTransmit(CString("HTTP/1.1 % %").Arg(status).Arg(GetStatusText(status)), false, CByteArray());
    Flush();
    // Nothing more is sent: a TLS peer learns it now and may end its side while we read on.
    socket->CloseSession();
    // Closing with unread input would reset the connection and could take the answer with it:
    // read on for a while until the peer has finished sending.
    rx.clear();
    rxAt = 0;
    socket->SetTimeOut(100);
    const unsigned long long until = Now() + 2000;
    char scratch[4096];
    while (Now() < until && KeepRunning())
    {
        const int waiting = socket->BytesAvailable();
        if (waiting < 0)
            break;
        const int r = socket->ReceiveBytes(scratch, std::min<int>(std::max(waiting, 1), int(sizeof scratch)));
        if (r <= 0)
            break;
    }
    socket->CloseSocket();
}

bool CWebServer::RunHttp()
{
    sendHeaders.Clear();
    sendCookies.RemoveAll();
    receivedCookies.RemoveAll();
    formFields.Clear();
    mimeParts.count = 0;
    CByteArray body;
    if (!HttpReceive(body))
    {
        if (const unsigned status = GetRefusalStatus())
            Refusal(status);
        return true;
    }
    // The line goes only to the global logger (here and in the race server's Log).
    if (IsGlobalLogOn())
        Log(CString("% %").Arg(methodOrReason).Arg(url.GetRequestTarget()));
    keepAlive = !WantsClose();
    // The answer's storage is kept for the next one unless it grew large.
    CByteArray& response = answerBuffer;
    response.count = 0;
    if (response.capacity > kKeptAnswerBytes)
        response = CByteArray();
    HandleRequest(body, response);
    if (statusCode.IsEmpty())
    {
        statusCode = CString("500");
        methodOrReason = GetStatusText(500);
    }
    // A page's background part gets a place among those running, or the page is refused.
    bool async = !isWebSocket && pageScript && pageScript->IsAsync();
    bool asyncRefused = false;
    if (async && !ReserveBackgroundPlace())
    {
        LogGlobalError(CString("% background pages running; % refused")
                           .Arg(kMaxBackgroundPages)
                           .Arg(url.GetRequestTarget()));
        async = false;
        asyncRefused = true;
        keepAlive = false;
        response = CByteArray();
        sendHeaders.Remove(CString("content-type"));
        statusCode = CString("503");
        methodOrReason = GetStatusText(503);
    }
    if (!keepAlive && !isWebSocket)
        sendHeaders[CString("Connection")] = CString("close");
    // The server speaks HTTP/1.1 whatever version the request named. The line is put together
    // as the placeholders would fill it (a "%" in the code would take the reason).
    CString statusLine;
    if (statusCode.Find("%") < 0)
    {
        statusLine = CString("HTTP/1.1 ");
        statusLine += statusCode;
        statusLine += CChar(' ');
        statusLine += methodOrReason;
    }
    else
        statusLine = CString("HTTP/1.1 % %").Arg(statusCode).Arg(methodOrReason);
    HttpTransmit(statusLine, false, response);
    Flush();
    g_httpBytes += body.count + response.count;
    Touch();
    if (isWebSocket && statusCode == CString("101"))
    {
        socket->SwitchToNonBlocking();
        socket->SetTimeOut(kWebSocketSocketTimeOutMs);
        // The server's idle time-out now bounds the wait for the peer's answer to a ping; the
        // reaper's own check stays as a backstop for a thread held up in a page.
        pongTimeOutMs = idleTimeOut;
        idleTimeOut = kWebSocketIdleTimeOutMs;
        return true;
    }
    if (async)
    {
        HandOffAsync();
        return false;
    }
    // The page's script keeps asking for its part: the connection ends as it would have.
    if (asyncRefused)
    {
        disconnect();
        return false;
    }
    if (!keepAlive)
        disconnect();
    return true;
}

void CWebServer::SendPageFrame(const CByteArray& answer, unsigned opCode)
{
    g_wsSent += answer.count;
    // The pause runs from the moment the answer leaves.
    lastAnswerMs = Now();
    WriteWebSocketBytes(answer, false, opCode);
    Flush();
    Touch();
}

bool CWebServer::HandleFrame(unsigned& replyOpCode)
{
    CByteArray payload;
    if (!ReadWebSocketBytes(payload))
    {
        Flush();
        return false;
    }
    Touch();
    // Whatever the peer sends shows it is there: an outstanding ping counts as answered.
    pingOutstanding = false;
    CLogger scope("HandleFrame");
    switch (opCode)
    {
    case 0:
        scope.Log(CString("WebSocket: ContinuationFrame:"));
        if (payload.count >= 1024)
            scope.Log(CString("Length=% bytes").Arg(payload.count));
        else
            scope.LogHex(payload);
        break;
    case 1:
    case 2:
    {
        CByteArray answer;
        HandleRequest(payload, answer);
        g_wsReceived += payload.count;
        replyOpCode = unsigned(opCode);
        if (answer.count)
            SendPageFrame(answer, replyOpCode);
        break;
    }
    case 8:
        scope.Log(CString("WebSocket: Close web socket connection:"));
        scope.LogHex(payload);
        // The reader has answered the close frame; no frame is sent after it.
        Flush();
        EndConnection();
        break;
    case 9:
        scope.Log(CString("Ping received, transmit Pong"));
        WriteWebSocketBytes(payload, false, 10);
        Flush();
        pingStartMs = Now();
        break;
    case 10:
        scope.Log(CString("Pong received"));
        pingStartMs = Now();
        break;
    default:
        scope.Log(CString("WebSocket: Ignore WS frame: %d").Arg(opCode));
        scope.LogHex(payload);
        break;
    }
    return true;
}

unsigned long long CWebServer::PingIntervalMs() const
{
    // A peer must get a ping well before the time-out of its answer runs out.
    if (pongTimeOutMs == 0 || pongTimeOutMs >= 2 * kPingMs)
        return kPingMs;
    return std::max<unsigned long long>(pongTimeOutMs / 2, 1);
}

bool CWebServer::PingUnanswered(unsigned long long now)
{
    if (!pingOutstanding || pongTimeOutMs == 0 || now - pingSentMs <= pongTimeOutMs)
        return false;
    CLogger scope("RunWebSocket");
    scope.Log(CString("No frame of the peer within % ms of a ping: close web socket connection").Arg(pongTimeOutMs));
    const unsigned char code[2] = {static_cast<unsigned char>(kNoPongCloseCode >> 8),
                                   static_cast<unsigned char>(kNoPongCloseCode & 0xff)};
    WriteWebSocketBytes(CByteArray(code, 2), false, 8);
    Flush();
    socket->CloseSocket();
    return true;
}

void CWebServer::RunWebSocket()
{
    CLogger scope("run");
    unsigned replyOpCode = 1;
    unsigned long long pingCounter = 0;
    pingStartMs = Now();
    pingOutstanding = false;
    unsigned long long nextIdleMs = pingStartMs;
    const unsigned long long pingEvery = PingIntervalMs();
    // The last idle run printed nothing and was steady: until a frame comes or something it
    // read changes, running the page again would print nothing again, so it is not run.
    bool idleSteady = false;
    if (pageScript)
        pageScript->SetWatchRuns(true);
    while (KeepRunning() && isAlive())
    {
        unsigned long long now = Now();
        if (PingUnanswered(now))
            break;
        if (now - pingStartMs > pingEvery)
        {
            scope.Log(CString("pingTimer triggered, transmit Ping"));
            pingStartMs = now;
            if (!pingOutstanding)
            {
                pingOutstanding = true;
                pingSentMs = now;
            }
            WriteWebSocketBytes(PingPayload(++pingCounter), false, 9);
            Flush();
        }
        // Without a frame read or a failed count the socket is as the loop's test found it.
        bool lookAgain = false;
        for (;;)
        {
            const int waiting = bytesAvailable();
            if (waiting < 0)
                lookAgain = true;
            // A peer gone without a close frame leaves its socket readable with nothing to
            // read: without this the wait below would return at once, over and over.
            if (waiting == 0 && socket->EndOfStream())
            {
                scope.Log(CString("WebSocket: the peer closed the connection"));
                EndConnection();
                lookAgain = true;
                break;
            }
            if (waiting <= 0 || !socket->GetStatus())
                break;
            lookAgain = true;
            if (HandleFrame(replyOpCode))
                idleSteady = false;
        }
        if (lookAgain && !isAlive())
            break;
        now = Now();
        if (now >= nextIdleMs && now - lastAnswerMs >= kPagePacingMs)
        {
            nextIdleMs = now + kIdleRunMs;
            if (idleSteady && pageScript && pageScript->ObservationsHold())
            {
                // The run keeps its session in use as the run would have.
                if (session)
                    session->Touch();
            }
            else
            {
                CByteArray answer;
                if (pageScript)
                    pageScript->ForgetLastRun();
                HandleRequest(CByteArray(), answer);
                idleSteady = answer.count == 0 && pageScript && pageScript->LastRunSteady();
                if (answer.count)
                    SendPageFrame(answer, replyOpCode);
            }
        }
        if (rxAt < rx.size())
            continue;
        now = Now();
        unsigned long long due = std::max(nextIdleMs, lastAnswerMs + kPagePacingMs);
        due = std::min(due, pingStartMs + pingEvery + 1);
        if (pingOutstanding && pongTimeOutMs)
            due = std::min(due, pingSentMs + pongTimeOutMs + 1);
        const long long wait = due > now ? static_cast<long long>(due - now) : 0;
        socket->WaitForInput(int(std::min<long long>(wait, static_cast<long long>(kIdleRunMs))),
                             GetStopEvent());
    }
}

// ---- The transport ----

bool CWebServer::Flush()
{
    if (tx.count == 0)
        return true;
    if (CSocket::GetLogLevel() > 2 && tx.count <= 4095)
        if (CLogger* global = GetGlobalLogger())
            global->LogHex(tx);
    const bool ok = socket && socket->SendBytes(tx);
    tx.count = 0;
    return ok;
}

bool CWebServer::writeLine(const CString& line)
{
    if (CSocket::GetLogLevel() > 2)
        LogGlobalLine(line);
    const CByteArray bytes = line.toByteArray(0);
    AppendBytes(tx, bytes.data, bytes.count);
    static const unsigned char lineEnd[2] = {'\r', '\n'};
    AppendBytes(tx, lineEnd, 2);
    return socket != nullptr;
}

bool CWebServer::WritesHeaderBytes() const
{
    // At the socket's log level 3 each line also goes to the log.
    return CSocket::GetLogLevel() <= 2;
}

bool CWebServer::writeBytes(const CByteArray& data)
{
    AppendBytes(tx, data.data, data.count);
    // Large bodies go out at once rather than doubling in memory.
    if (tx.count >= 64 * 1024)
        return Flush();
    return socket != nullptr;
}

bool CWebServer::Fill()
{
    if (!socket)
        return false;
    char buffer[kReadPiece];
    // A plain blocking socket is read in one receive that waits for the first byte and takes
    // what has come; a TLS socket decodes its records behind ReceiveBytes.
    int r = 0;
    if (plainSocket && socket->IsBlocking())
        r = socket->ReceiveAvailable(buffer, int(sizeof buffer));
    else
    {
        int want = socket->BytesAvailable();
        if (want < 0)
            return false;
        // A blocking socket reports 1 when nothing waits: wait for input first, so that one read
        // takes what came instead of a single byte.
        if (want == 1 && socket->IsBlocking())
        {
            socket->WaitForInput(100, GetStopEvent());
            want = socket->BytesAvailable();
        }
        if (want < 0)
            return false;
        want = std::min<int>(std::max(want, 1), int(sizeof buffer));
        r = socket->ReceiveBytes(buffer, want);
    }
    if (r <= 0)
        return false;
    if (rxAt == rx.size())
    {
        rx.clear();
        rxAt = 0;
    }
    rx.append(buffer, size_t(r));
    return true;
}

bool CWebServer::readLine(CString& line, bool acceptEmpty)
{
    line.Clear();
    if (!socket)
        return false;
    for (;;)
    {
        const size_t lf = rx.find('\n', rxAt);
        if (lf == std::string::npos)
        {
            if (rx.size() - rxAt > size_t(MaxLineLength()) + 1)
            {
                LineTooLong();
                return false;
            }
            if (!Fill())
            {
                if (socket->IsBlocking())
                {
                    EndConnection();
                    return false;
                }
                if (!socket->GetStatus())
                    return false;
                WaitForStop(100);
                continue;
            }
            continue;
        }
        // Bytes below 32 are dropped (CR among them); every other byte is one character. The
        // start line keeps them, all but its final CR.
        const bool endsInCr = lf > rxAt && rx[lf - 1] == '\r';
        const size_t keptEnd = KeepsControlBytes() ? (endsInCr ? lf - 1 : lf) : rxAt;
        bool plain = true;
        unsigned kept = 0;
        for (size_t i = rxAt; i < lf; ++i)
        {
            const unsigned char c = static_cast<unsigned char>(rx[i]);
            if (c >= 128 || (c < 32 && i < keptEnd))
                plain = false;
            if (c >= 32 || i < keptEnd)
                ++kept;
        }
        if (kept > MaxLineLength())
        {
            LineTooLong();
            return false;
        }
        // The usual line: ASCII text ending in CR, which is dropped.
        const bool whole = plain && kept == lf - rxAt;
        if (whole || (plain && endsInCr && kept == lf - rxAt - 1))
        {
            lineBytes.count = 0;
            lineBytes.Append(reinterpret_cast<const unsigned char*>(rx.data() + rxAt),
                             unsigned(whole ? lf - rxAt : lf - rxAt - 1));
            line = CString(lineBytes);
            if (lineBytes.capacity > kReadPiece)
                lineBytes = CByteArray();
        }
        else
        {
            CString text;
            for (size_t i = rxAt; i < lf; ++i)
            {
                const unsigned char c = static_cast<unsigned char>(rx[i]);
                if (c >= 32 || i < keptEnd)
                    text += CChar(c);
            }
            line = text;
        }
        rxAt = lf + 1;
        if (line.IsNotEmpty() || acceptEmpty)
            return true;
    }
}

bool CWebServer::readBytes(CByteArray& data, int count)
{
    data.count = 0;
    if (count <= 0)
        return true;
    // An announced length is the peer's word, not memory to set aside: the array grows with
    // what has arrived, a piece at a time.
    const size_t buffered = std::min(rx.size() - rxAt, size_t(count));
    if (buffered)
    {
        data.Append(reinterpret_cast<const unsigned char*>(rx.data() + rxAt), unsigned(buffered));
        rxAt += buffered;
    }
    while (data.count < unsigned(count) && socket)
    {
        const int want = std::min<int>(count - int(data.count), int(kBodyPiece));
        data.Grow(data.count + unsigned(want));
        const int r = socket->ReceiveBytes(reinterpret_cast<char*>(data.data + data.count), want);
        if (r > 0)
            data.count += unsigned(r);
        // Fewer than asked: the socket's time-out or an error ended the wait.
        if (r < want)
            break;
    }
    return data.count > 0;
}

int CWebServer::bytesAvailable()
{
    if (!socket)
        return -1;
    const int waiting = socket->BytesAvailable();
    const int buffered = int(rx.size() - rxAt);
    if (waiting < 0)
        return buffered ? buffered : -1;
    if (socket->IsBlocking())
        return buffered ? buffered : waiting;
    return buffered + waiting;
}

bool CWebServer::isAlive()
{
    return socket && socket->GetStatus();
}

void CWebServer::clearBuffers() {}

void CWebServer::disconnect()
{
    Flush();
    if (socket)
    {
        socket->CloseSession();
        socket->DiscardData();
        socket->CloseSocket();
    }
}

void CWebServer::EndConnection()
{
    socket->CloseSession();
    socket->CloseSocket();
}
