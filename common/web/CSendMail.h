#pragma once
// HTML mail with attachments over SMTP: a mail address with its display name, and one outgoing
// message with the client connection that delivers it. A CSendMail is used by one thread at a
// time; the per-server choice of port and the connect lock are shared by all of them.

#include "common/base/CArray.h"
#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CByteArray.h"
#include "common/base/CSocketClient.h"
#include "common/base/CString.h"
#include "common/web/CMimeElement.h"

class CStringArray;

class CMailAddress
{
public:
    CMailAddress() = default;
    // The fill value of address arrays; the same as the default.
    explicit CMailAddress(int) {}
    CMailAddress(const CMailAddress& other) = default;
    CMailAddress& operator=(const CMailAddress& other) = default;
    // "name <address>" or a bare address.
    explicit CMailAddress(const CString& text);
    CMailAddress(const CString& address, const CString& name);

    bool IsEmpty() const { return address.IsEmpty(); }
    // "name <address>", or the address alone without a name.
    CString toString() const;
    // After the first "@"; empty without one.
    CString GetDomain() const;

    CString address;
    CString name;
};

class CSendMail
{
public:
    enum TransferProtocol
    {
        autoDetect = 0,
        port25 = 1,
        port25Ssl = 2,
        port465Ssl = 3,
        port10025 = 4
    };

    // Waits of the dialogue in milliseconds; a test seam, process-wide.
    struct STimes
    {
        int replyMs = 5000;       // one reply line
        int endOfDataMs = 60000;  // the reply to the end of the message
        int retryPauseMs = 1000;  // after QUIT to a 421 greeting
        int reopenPauseMs = 2000; // after the disconnect that follows
    };
    static void SetTimes(const STimes& times);
    static STimes GetTimes();
    // The port a row of the chain connects to (0: its own); a test seam, process-wide.
    static void SetRowPort(TransferProtocol row, int port);
    // The remembered row of a server text (autoDetect when none). A server remembered with a
    // TLS row is never tried without TLS again in this process.
    static TransferProtocol GetCachedProtocol(const CString& server);

    explicit CSendMail(TransferProtocol start);
    ~CSendMail();
    CSendMail(const CSendMail&) = delete;
    CSendMail& operator=(const CSendMail&) = delete;

    // subtype: the part after "application/" ("pdf").
    void AddAttachment(const CString& subtype, const CString& fileName, const CByteArray& data);
    // True once the server has accepted the message. recipientsInTo false keeps the recipients
    // out of the headers ("To: undisclosed-recipients:;").
    bool Send(bool recipientsInTo, bool base64Body);
    CString GetLastError() const { return m_error; }
    int GetLastReplyCode() const { return m_lastReplyCode; }
    TransferProtocol GetProtocol() const { return m_protocol; }
    // The recipients the server refused in the last Send.
    const CArray<CMailAddress>& GetRefused() const { return m_refused; }

    // Steps of the dialogue.
    bool ParseReply(const CString& line);
    bool ReadReply(CStringArray& lines, int timeOutMs = -1);
    bool SendLine(const CString& line, CStringArray& lines);
    bool SendBytes(const CByteArray& bytes, CStringArray& lines, int timeOutMs = -1);

    // The SMTP form of the multipart text: CR LF line ends, lines beginning with "." doubled.
    static CByteArray ToWireData(const CByteArray& text);

    CString server;
    CMailAddress from;
    CMailAddress replyTo;
    CArray<CMailAddress> recipients;
    CString subject;
    CString body;

private:
    // The connect phase; false leaves the error text as it is.
    bool Connect(CLogger& scope);
    // Ends a failed dialogue so that the next call starts on a new connection.
    bool Fail();
    bool WriteHeader(const CString& line);

    TransferProtocol m_protocol;
    int m_lastReplyCode;
    CString m_error;
    CSocketClient m_client;
    CArray<CMimeElement> m_parts;
    CArray<CMailAddress> m_refused;
};
