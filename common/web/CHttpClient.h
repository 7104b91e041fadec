#pragma once
// The HTTP and WebSocket client: HTTP/1.1 messages and WebSocket frames over one kept-alive
// connection that a socket client thread keeps up. Owns its connection; one caller thread uses
// it, beside the connection thread that moves the bytes.

#include "common/base/CByteArray.h"
#include "common/base/CSocketClient.h"
#include "common/base/CString.h"
#include "common/web/CHttpProtocol.h"
#include "common/web/CUrl.h"

#include <atomic>

class CSecureSocketCredentials;

class CHttpClient : public CHttpProtocol, public CSocketClient
{
public:
    CHttpClient();
    ~CHttpClient() override;

    // Connects to the URL's host (443 for "https" and "wss" without a port, else 80; TLS for
    // those two). A "ws" or "wss" URL puts the client into WebSocket mode: it waits and ends
    // with the handshake. idleTimeOut in seconds, pollInterval in milliseconds; credentials
    // not owned, may be null.
    bool Open(const CUrl& target, CSecureSocketCredentials* credentials, int idleTimeOut, int logLevel,
              bool retryAfterClosed, int pollInterval, bool wait, int tlsVersion);
    // Clears headers and compression state (the cookies stay) and stops the connection thread.
    void Close();
    // A new connection; in WebSocket mode the handshake again.
    bool Reconnect();

    // True with the answer's body in response and its headers in receivedHeaders. An answer
    // with a status of 300 or more gives false with response empty and the status logged.
    bool HttpGet(CByteArray& response);
    bool HttpPost(const CByteArray& body, CByteArray& response);
    // Posts formFields URL-encoded, or else mimeParts as multipart form data; false without
    // either.
    bool PostForm(CByteArray& response);
    // One exchange on the open connection.
    bool httpTransmitAndReceive(const CString& requestLine, const CByteArray& body, CByteArray& response);
    // The client side of the WebSocket handshake on the open connection.
    bool openWebSocket();
    // Headers that every opening handshake sends, also the one Reconnect repeats: Clear and
    // Close leave them. An empty value removes the header.
    void SetHandshakeHeader(const CString& name, const CString& value);

    // Same scheme, host and port; the text is the path and query, inserted as it is.
    void SetPath(const CString& pathAndQuery);
    // The most one GET or POST may take from its request to the end of the answer, and the
    // longest wait of a WebSocket read.
    void SetTimeOut(int ms) { m_readTimeOut = ms; }
    // The thread that makes the requests (not owned): a stop asked of it ends a wait for the
    // answer within a tenth of a second, so a long time-out never holds up its Stop. Null: none.
    void SetStopSource(CThread* owner) { m_stopSource = owner; }
    int GetWsOpCode() const { return opCode; }
    // Up to 30 s for the connection to come up.
    bool WaitAlive();

    // The handshake key this client sends, and the answer it expects.
    static const char* const kWebSocketKey;
    static const char* const kWebSocketAccept;

protected:
    bool writeLine(const CString& line) override;
    bool writeBytes(const CByteArray& data) override;
    bool readLine(CString& line, bool acceptEmpty) override;
    bool readBytes(CByteArray& data, int count) override;
    int bytesAvailable() override;
    bool isAlive() override;
    void disconnect() override;
    void clearBuffers() override;
    bool readToClose(CByteArray& data, unsigned long long limit) override;

private:
    // The exchange; sent tells whether any of the request may have gone out.
    bool Exchange(const CString& requestLine, const CByteArray& body, CByteArray& response, bool resendable,
                  bool& sent);
    // A GET or POST with the retry on a new connection: any time for a GET, and for a POST only
    // when nothing of it was sent. retry off: one exchange only (the handshake's GET).
    bool Request(CLogger& scope, const CString& requestLine, const CByteArray& body, CByteArray& response,
                 bool isPost, bool retry);
    // The result of an exchange that read an answer: false for a status of 300 or more.
    bool Answered(CLogger& scope, CByteArray& response);
    // Waits for count unread bytes (at least one) within the read time-out, and never past
    // the deadline of the exchange under way.
    bool WaitBytes(unsigned count);
    // readBytes of more than the receive stream may hold: the bytes are moved out as they come.
    bool ReadLarge(CByteArray& data, unsigned want);
    // How long a wait may last now: the read time-out, or what is left of the deadline.
    int WaitBudget();
    // The exchange under way has passed its deadline (logged once).
    bool DeadlinePassed();

    int m_readTimeOut;
    // Of the exchange under way, on a steady clock in ms; 0 while none runs or without a
    // time-out. The read time-out counts from the request, not from the last byte.
    unsigned long long m_deadline = 0;
    bool m_deadlinePassed = false;
    // Set while a request is being written, so that it leaves in one piece.
    bool m_holdTransmit;
    CHeaderMap m_handshakeHeaders;
    std::atomic<CThread*> m_stopSource{nullptr};
};
