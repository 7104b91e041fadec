#pragma once
// One accepted web connection with its own thread: reads HTTP/1.1 requests one after the other,
// finds the web session of each, serves files and script pages below the document root and,
// once a request upgrades it, runs its page for every WebSocket frame and about every 100 ms
// (an idle run is left out while the last one printed nothing and what it read is unchanged).
// A WebSocket whose peer sends nothing within the idle time-out after a ping is closed.
// CSocketServer<CWebServer> (or a subclass) creates one per accepted socket, deletes it from
// its own thread and reaps it once its thread has ended. Owns its socket and its page script
// until it hands the script to a background page. Also keeps the process-wide traffic counters
// and settings (document root, start page) of all connections.

#include "common/base/CByteArray.h"
#include "common/base/CList.h"
#include "common/base/CString.h"
#include "common/base/CThread.h"
#include "common/web/CHttpProtocol.h"
#include "common/web/CSocketServer.h"
#include "common/web/CWebSession.h"

#include <atomic>
#include <string>

class CScriptHtml;
class CWebSession;

class CWebServer : public CThread, public CSocketServerHandler, public CHttpProtocol
{
public:
    // Makes the page script of a new connection; the race server fills it with its own
    // subclass. Without one a connection runs a plain CScriptHtml.
    typedef CScriptHtml* (*PageScriptFactory)();
    // Milliseconds on a steady clock, for the pings, the page pacing and the minute step.
    typedef unsigned long long (*Clock)();

    // No socket, no page script, not started.
    CWebServer();
    // Makes its page script through the factory and starts its thread, waiting until it runs.
    CWebServer(CSocket* accepted, unsigned idleTimeOut);
    // Takes over the page script; starts the thread (without waiting) when start is set.
    CWebServer(CSocket* accepted, CScriptHtml* pageScript, bool start, unsigned idleTimeOut);
    ~CWebServer() override;

    // The answer of the socket server to a connection over its cap.
    static void Refuse(CSocket* accepted);

    virtual bool LoadFile(CByteArray& content, const CString& path);
    virtual bool ServePage(const CByteArray& request, CByteArray& response);
    virtual void HandleRequest(const CByteArray& request, CByteArray& response);
    virtual void Log(const CString& text);

    // The full path of the requested file; a request without file name gets the start page.
    CString GetPagePath();

    // ---- Process-wide settings ----

    static void SetDocumentRoot(const CString& path, bool includeRoot);
    static CString GetDocumentRoot();
    static void SetStartPage(const CString& name);
    static CString GetStartPage();
    static void SetPageScriptFactory(PageScriptFactory factory);
    static CScriptHtml* CreatePageScript();
    static void SetClock(Clock clock);
    static unsigned long long Now();

    // ---- Traffic counters ----

    static unsigned long long GetReceivedWebSocketKBytes();
    static unsigned long long GetTransmittedWebSocketKBytes();
    static unsigned long long GetHttpKBytes();
    // Copies the running counters into the last minute's once a minute has passed.
    static void StepTrafficMinute();

    // ---- Background pages ----

    // Deletes the background pages whose thread has ended.
    static void ReapBackgroundPages();
    static unsigned GetBackgroundPageCount();
    // Background pages whose part runs, or is about to: at most kMaxBackgroundPages. A page
    // asking for one more is answered 503 and its part does not run.
    static unsigned GetRunningBackgroundPages();
    static constexpr unsigned kMaxBackgroundPages = 64;

    // The page answer after a successful ServePage: 200, or 404 for a missing script page and
    // 500 for a page that failed to load or to run.
    unsigned GetPageStatus() const { return pageStatus; }

    // Idle page runs follow a sent page answer after this long at the earliest.
    static constexpr unsigned long long kPagePacingMs = 200;
    static constexpr unsigned long long kIdleRunMs = 100;
    static constexpr unsigned long long kPingMs = 10000;
    // The close code of a WebSocket whose peer let a ping go unanswered (1011, as clients that
    // give up on a missing pong use).
    static constexpr unsigned kNoPongCloseCode = 1011;
    static constexpr int kWebSocketSocketTimeOutMs = 3000;
    static constexpr unsigned kWebSocketIdleTimeOutMs = 600000;
    // What taking a POST body apart may cost beside the body: a multiple of its size and an
    // allowance, a form field counted at a fixed cost.
    static constexpr unsigned long long kPostCostPerByte = 3;
    static constexpr unsigned long long kPostCostAllowance = 4ull << 20;
    static constexpr unsigned long long kPostFieldCost = 512;

protected:
    void run() override;

    bool writeLine(const CString& line) override;
    bool writeBytes(const CByteArray& data) override;
    bool WritesHeaderBytes() const override;
    bool readBytes(CByteArray& data, int count) override;
    bool readLine(CString& line, bool acceptEmpty) override;
    int bytesAvailable() override;
    bool isAlive() override;
    void clearBuffers() override;
    void disconnect() override;

    CScriptHtml* pageScript; // owned until handed to a background page
    CString sessionId;
    CWebSession* session; // not owned: an entry of the session map, held while a WebSocket uses it

private:
    // One request answered; false when the connection ends after it.
    bool RunHttp();
    void RunWebSocket();
    unsigned long long PingIntervalMs() const;
    // Closes the connection, with a close frame, when a ping has waited longer than the
    // time-out for any frame of the peer; true then.
    bool PingUnanswered(unsigned long long now);
    // One frame read and acted on; false when none could be read.
    bool HandleFrame(unsigned& replyOpCode);
    void SendPageFrame(const CByteArray& answer, unsigned opCode);
    void Refusal(unsigned status);
    bool WantsClose();
    // Sends what the transport has collected; false when the socket failed.
    bool Flush();
    bool Fill();
    // Ends the connection from this side: a TLS socket sends its close_notify before the socket
    // closes (a plain socket just closes).
    void EndConnection();
    void HandOffAsync();
    // Finds or makes the session of the request; false when none could be had.
    bool FindSession();
    // HandleRequest's work while it holds the session; a pending session's request text and
    // first request are filled in for SettlePendingSession.
    void ServeInSession(const CByteArray& request, CByteArray& response, const CString& method,
                        CVariant& requestText, CWebSession::SFirstRequest& first);
    // After the request has left its pending session: defers it or puts it in the map.
    void SettlePendingSession(const CVariant& requestText, CWebSession::SFirstRequest& first);
    // The session of the request's first "CCSessionId" cookie that names one; false when none
    // does (the cookies naming none are removed).
    bool FindKnownSession();
    // A GET or HEAD of a file below the document root (no page, no upgrade).
    bool IsFileRequest();
    // Answers a file request: a client without a known session gets the cookie of a deferred
    // one, made only when the cookie comes back.
    void ServeFile(const CByteArray& request, CByteArray& response);
    // Adds the "CCSessionId" cookie of sessionId to the answer.
    void AddSessionCookie();
    // The status of a page's answer: the page's own, or 404 with its text when nothing came.
    void SetPageStatus(bool served, CByteArray& response);
    void SetRequestVariables();
    void SetWebSocketVariables(const CByteArray& payload);
    // False when the body would cost more to take apart than its limits allow.
    bool SetPostVariables(const CByteArray& body);

    std::string rx;
    size_t rxAt = 0;
    CByteArray tx;
    CByteArray lineBytes; // the line readLine is taking, kept from line to line
    CByteArray answerBuffer;
    // The page path IsFileRequest worked out, for ServePage of the same request.
    CString filePath;
    bool filePathKnown = false;
    // The session cookie's storage, kept from answer to answer.
    CHttpCookie sessionCookie;
    unsigned pageStatus = 200;
    bool keepAlive = true;
    bool plainSocket = false; // a CSocket itself, not a TLS socket

    bool heldForWebSocket = false;
    // A new client's page session that was deferred, reused for the next new client.
    CPendingSpare spareSession;
    unsigned long long lastAnswerMs = 0;
    unsigned long long pingStartMs = 0;
    // The idle time-out the connection had before its upgrade: how long a sent ping may wait
    // for any frame of the peer. 0: no limit.
    unsigned pongTimeOutMs = 0;
    // A frame of the peer has been read since this ping went out (none outstanding when false).
    bool pingOutstanding = false;
    unsigned long long pingSentMs = 0;
};

// Runs the asynchronous part of a page after its answer was sent. Owns its page script and
// keeps the page's session in use until it ends.
class CWebServerAsyncProcess : public CThread
{
public:
    // pageScript: taken over; session: not owned, held here until the destructor.
    CWebServerAsyncProcess(CScriptHtml* pageScript, CWebSession* session);
    ~CWebServerAsyncProcess() override;

protected:
    void run() override;

private:
    // Gives back the place among the running background pages that the hand-off reserved.
    void ReleasePlace();

    CScriptHtml* pageScript; // owned
    CWebSession* session;    // not owned
    std::atomic<bool> holdsPlace{true};
};
