#include "common/web/CSendMail.h"

#include "common/base/CCriticalSection.h"
#include "common/base/CDateTime.h"
#include "common/base/CLogger.h"
#include "common/base/CStringArray.h"

#include <atomic>
#include <mutex>

template class CAvlThreadSafeTree<CString, CSendMail::TransferProtocol>;

namespace
{
// One reply has at most this many lines; a server that goes on is not a server to talk to.
const int kMaxReplyLines = 100;
const int kMaxAttempts = 10;

struct SReplyRow
{
    int code;
    int kind; // 0 accepted, 1 refused, 2 accepted with a warning
    const char* description;
};

const SReplyRow kReplies[] = {
    {214, 0,
     "Help message (Information on how to use the receiver or the meaning of a particular non-standard "
     "command; this reply is useful only to the human user)"},
    {220, 0, "<domain> Service ready"},
    {221, 0, "<domain> Service closing transmission channel"},
    {250, 0, "Requested mail action okay, completed"},
    {252, 0, "Cannot VRFY user, but will accept message and attempt delivery (See Section 3.5.3)"},
    {354, 0, "Start mail input; end with <CRLF>.<CRLF>"},
    {211, 2, "System status, or system help reply"},
    {251, 2, "User not local; will forward to <forward-path> (See Section 3.4)"},
    {450, 2,
     "Requested mail action not taken: mailbox unavailable (e.g., mailbox busy or temporarily blocked for "
     "policy reasons)"},
    {452, 2, "Requested action not taken: insufficient system storage"},
    {550, 2,
     "Requested action not taken: mailbox unavailable (e.g., mailbox not found, no access, or command "
     "rejected for policy reasons)"},
    {551, 2, "User not local; please try <forward-path> (See Section 3.4)"},
    {553, 2, "Requested action not taken: mailbox name not allowed (e.g., mailbox syntax incorrect)"},
    {421, 1,
     "<domain> Service not available, closing transmission channel (This may be a reply to any command if "
     "the service knows it must shut down)"},
    {451, 1, "Requested action aborted: error in processing"},
    {454, 1, "Relay access denied"},
    {455, 1, "Server unable to accommodate parameters"},
    {500, 1, "Syntax error, command unrecognized (This may include errors such as command line too long)"},
    {501, 1, "Syntax error in parameters or arguments"},
    {502, 1, "Command not implemented (see Section 4.2.4)"},
    {503, 1, "Bad sequence of commands"},
    {504, 1, "Command parameter not implemented"},
    {552, 1, "Requested mail action aborted: exceeded storage allocation"},
    {554, 1,
     "Transaction failed (Or, in the case of a connection-opening response, \"No SMTP service here\")"},
    {555, 1, "MAIL FROM/RCPT TO parameters not recognized or not implemented"},
};

struct SRow
{
    CSendMail::TransferProtocol protocol;
    int port;
    bool tls;
    const char* success; // null: none
};

const SRow kChain[] = {
    {CSendMail::port25Ssl, 25, true, "Connected to port 25 with SSL"},
    {CSendMail::port25, 25, false, "Connected to port 25 without SSL"},
    {CSendMail::port465Ssl, 465, true, "Connected to port 465 with SSL"},
    {CSendMail::port10025, 10025, false, nullptr},
};

std::mutex& SeamLock()
{
    static std::mutex lock;
    return lock;
}

CSendMail::STimes& Times()
{
    static CSendMail::STimes times;
    return times;
}

std::atomic<int> g_rowPorts[5];

CAvlThreadSafeTree<CString, CSendMail::TransferProtocol>& ProtocolCache()
{
    static CAvlThreadSafeTree<CString, CSendMail::TransferProtocol> cache;
    return cache;
}

CCriticalSection& ConnectLock()
{
    static CCriticalSection lock;
    return lock;
}

// Texts that go into a command or header line cannot end it early.
CString OneLine(const CString& text)
{
    if (text.Find(CChar('\r')) < 0 && text.Find(CChar('\n')) < 0)
        return text;
    CString out;
    for (int i = 0; i < text.Count(); ++i)
        if (text.GetAt(i).Value() != '\r' && text.GetAt(i).Value() != '\n')
            out += text.GetAt(i);
    return out;
}

CString Base64Text(const CByteArray& bytes, bool lineBreaks)
{
    return CString(lineBreaks ? bytes.toBase64(true, true, 76) : bytes.toBase64());
}

// A display name that a reader could take apart (a comma splits the address list, a quote or
// bracket ends the name) or that is not plain ASCII.
bool NeedsEncodedWords(const CString& name)
{
    static const char specials[] = "()<>[]:;@\\,.\"";
    for (int i = 0; i < name.Count(); ++i)
    {
        const unsigned c = name.GetAt(i).Value();
        if (c < 0x20 || c >= 0x7F)
            return true;
        for (const char* s = specials; *s; ++s)
            if (c == static_cast<unsigned char>(*s))
                return true;
    }
    return false;
}

// UTF-8 "B" encoded words, each short enough for a header line, never cutting a character.
CString EncodedWords(const CString& name)
{
    const CByteArray bytes = name.toByteArray(0);
    const unsigned most = 45;
    CString words;
    unsigned at = 0;
    while (at < bytes.count)
    {
        unsigned end = at + most < bytes.count ? at + most : bytes.count;
        while (end > at + 1 && end < bytes.count && (bytes.data[end] & 0xC0) == 0x80)
            --end;
        words.AppendSeparator(CString(" "));
        words += CString("=?utf-8?B?") + Base64Text(CByteArray(bytes.data + at, end - at), false) + CString("?=");
        at = end;
    }
    return words;
}

CString HeaderForm(const CMailAddress& address)
{
    if (address.name.IsEmpty())
        return OneLine(address.address);
    const CString name = OneLine(address.name);
    return (NeedsEncodedWords(name) ? EncodedWords(name) : name) + CString(" <") + OneLine(address.address) +
           CString(">");
}
} // namespace

// ---- CMailAddress --------------------------------------------------------------------------

CMailAddress::CMailAddress(const CString& text)
{
    const int open = text.Find(CChar('<'));
    if (open < 0)
    {
        address = text;
        return;
    }
    // A text that begins with "<" is an address in brackets without a name.
    name = open > 0 ? text.Left(open).Trim() : CString();
    const CString rest = text.Mid(open + 1);
    const int close = rest.Find(CChar('>'));
    if (close >= 0)
        address = rest.Left(close).Trim();
    else
        address = rest;
}

CMailAddress::CMailAddress(const CString& address, const CString& name) : address(address), name(name) {}

CString CMailAddress::toString() const
{
    if (name.IsEmpty())
        return address;
    return name + CString(" <") + address + CString(">");
}

CString CMailAddress::GetDomain() const
{
    const int at = address.Find(CChar('@'));
    return at < 0 ? CString() : address.Mid(at + 1);
}

// ---- CSendMail -----------------------------------------------------------------------------

void CSendMail::SetTimes(const STimes& times)
{
    std::lock_guard<std::mutex> hold(SeamLock());
    Times() = times;
}

CSendMail::STimes CSendMail::GetTimes()
{
    std::lock_guard<std::mutex> hold(SeamLock());
    return Times();
}

void CSendMail::SetRowPort(TransferProtocol row, int port)
{
    if (row >= port25 && row <= port10025)
        g_rowPorts[row] = port;
}

CSendMail::TransferProtocol CSendMail::GetCachedProtocol(const CString& server)
{
    const TransferProtocol* cached = ProtocolCache().Find(server);
    return cached ? *cached : autoDetect;
}

CSendMail::CSendMail(TransferProtocol start) : m_protocol(start), m_lastReplyCode(-1)
{
    m_client.transmitStream.SetLineEnd(true, true);
}

CSendMail::~CSendMail()
{
    m_client.Close();
}

void CSendMail::AddAttachment(const CString& subtype, const CString& fileName, const CByteArray& data)
{
    const CString file = OneLine(fileName);
    CMimeElement part;
    part.AddHeader(CString("Content-Type: application/") + OneLine(subtype) + CString("; name=\"") + file +
                   CString("\""));
    part.AddHeader(CString("Content-Disposition: attachment; filename=\"") + file + CString("\""));
    part.AddHeader(CString("Content-Transfer-Encoding: base64"));
    part.SetBody(data.toBase64(true, true, 76));
    m_parts.Append(part, 1);
}

bool CSendMail::ParseReply(const CString& line)
{
    m_lastReplyCode = -1;
    const CString separator = line.Count() > 3 && line.GetAt(3).Value() == '-' ? CString("-") : CString(" ");
    const CString trimmed = line.Trim();
    const int at = trimmed.Find(separator, 0);
    if (at < 0)
        return false;
    const CString before = trimmed.Left(at);
    const CString after = trimmed.Mid(at + separator.Count());
    const int code = before.toInt();
    if (code == 0)
        return false;
    for (const SReplyRow& row : kReplies)
    {
        if (row.code != code)
            continue;
        m_lastReplyCode = code;
        // Every 4xx and 5xx reply is a refusal, whatever the row's kind.
        if (row.kind == 1 || code >= 400)
        {
            m_error = after + CString(" ") + CString(row.description);
            return false;
        }
        if (row.kind == 2)
            LogGlobalLine(CString("WARNING: ") + after + CString(" ") + CString(row.description));
        return true;
    }
    if (code >= 400 && code < 600)
    {
        m_lastReplyCode = code;
        m_error = after;
        return false;
    }
    LogGlobalLine(CString("WARNING: Unknown response: ") + line);
    return true;
}

bool CSendMail::ReadReply(CStringArray& lines, int timeOutMs)
{
    lines.count = 0;
    const int wait = timeOutMs >= 0 ? timeOutMs : GetTimes().replyMs;
    bool refused = false;
    for (int count = 0; count < kMaxReplyLines; ++count)
    {
        CString line;
        if (!m_client.ReadLine(line, wait))
        {
            if (lines.count == 0 && !refused)
            {
                m_error = CString("Error while reading lines");
                return false;
            }
            return !refused;
        }
        LogGlobalLine(CString("S:") + line);
        const bool last = !(line.Count() > 3 && line.GetAt(3).Value() == '-');
        if (!refused)
        {
            if (!ParseReply(line))
                refused = true;
            else
                lines.Append(line, 1);
        }
        // The rest of a refused reply is read too, so that the next reply starts clean.
        if (last)
            return !refused;
    }
    m_error = CString("Reply longer than % lines").Arg(kMaxReplyLines);
    return false;
}

bool CSendMail::SendLine(const CString& line, CStringArray& lines)
{
    lines.count = 0;
    if (!m_client.WriteLine(line))
    {
        m_error = CString("Error while writing: ") + line;
        LogGlobalLine(CString("C->ERROR:") + line);
        return false;
    }
    LogGlobalLine(CString("C:") + line);
    return ReadReply(lines);
}

bool CSendMail::SendBytes(const CByteArray& bytes, CStringArray& lines, int timeOutMs)
{
    lines.count = 0;
    if (!m_client.transmitStream.WriteBytes(bytes))
    {
        m_error = CString("Error while writing: ") + CString(bytes.toHex()).Elide(80, CString("..."));
        return false;
    }
    m_client.WakeTransmit();
    return ReadReply(lines, timeOutMs);
}

CByteArray CSendMail::ToWireData(const CByteArray& text)
{
    CByteArray out;
    out.Grow(text.count + text.count / 16 + 8);
    bool lineStart = true;
    for (unsigned i = 0; i < text.count; ++i)
    {
        const unsigned char c = text.data[i];
        if (c == '\r' || c == '\n')
        {
            // CR LF, LF and a lone CR all end a line with CR LF.
            if (c == '\r' && i + 1 < text.count && text.data[i + 1] == '\n')
                ++i;
            out.Append(CByteArray("\r\n", 2), 0);
            lineStart = true;
            continue;
        }
        if (lineStart && c == '.')
            out.Append(CByteArray(".", 1), 0);
        lineStart = false;
        out.Append(CByteArray(reinterpret_cast<const char*>(&c), 1), 0);
    }
    return out;
}

bool CSendMail::Connect(CLogger& scope)
{
    CEnterScope lock(ConnectLock(), "Send");
    if (!m_client.IsAlive())
    {
        if (m_protocol == autoDetect)
            m_protocol = GetCachedProtocol(server);
        bool connected = false;
        // The chain only goes forward from the row that worked last.
        unsigned first = 0;
        while (first < 4 && kChain[first].protocol != m_protocol)
            ++first;
        if (m_protocol == autoDetect)
            first = 0;
        // A server once reached over TLS in this process never gets a plain connection again:
        // whoever breaks the TLS connection must not be handed the mail in the clear.
        const CString host = OneLine(server);
        const TransferProtocol cached = GetCachedProtocol(server);
        const bool tlsOnly = cached == port25Ssl || cached == port465Ssl;
        if (tlsOnly)
            scope.Log(CString("% was reached with SSL before: no connection without SSL").Arg(host));
        for (unsigned i = first; i < 4 && !connected; ++i)
        {
            const SRow& row = kChain[i];
            if (tlsOnly && !row.tls)
                continue;
            const int seam = g_rowPorts[row.protocol];
            m_client.Open(host, seam > 0 ? seam : row.port, row.tls, nullptr, 30, 5, false, 100, true, 4);
            while (!m_client.IsAlive() && m_client.IsRunning())
                CThread::SleepMs(100);
            if (m_client.IsAlive())
            {
                if (row.success)
                    scope.Log(CString(row.success));
                m_protocol = row.protocol;
                connected = true;
            }
        }
        if (!connected)
        {
            scope.LogError(CString("Connection failed!"));
            m_protocol = autoDetect;
            return false;
        }
    }
    if (!m_client.IsAlive() || !m_client.IsRunning())
        return false;
    ProtocolCache()[server] = m_protocol;
    return true;
}

bool CSendMail::Fail()
{
    if (m_client.IsAlive())
    {
        m_client.WriteLine(CString("QUIT"));
        m_client.WaitForTransmit(1000);
    }
    m_client.Close();
    return false;
}

bool CSendMail::WriteHeader(const CString& line)
{
    return m_client.WriteLine(line);
}

bool CSendMail::Send(bool recipientsInTo, bool base64Body)
{
    CLogger scope("Send");
    m_error = CString("Failed to open connection to ") + server;
    m_refused.count = 0;
    CStringArray lines;
    const STimes times = GetTimes();
    for (int attempt = 0;;)
    {
        if (!Connect(scope))
            return scope.Return(Fail());
        if (ReadReply(lines))
            break;
        if (m_lastReplyCode == 421 && ++attempt < kMaxAttempts)
        {
            scope.Log(CString("TryCouner = %: Disconnect and try again...").Arg(attempt));
            m_client.WriteLine(CString("QUIT"));
            CThread::SleepMs(unsigned(times.retryPauseMs > 0 ? times.retryPauseMs : 0));
            // Closed and joined, so that the next round surely finds it down.
            m_client.Close();
            CThread::SleepMs(unsigned(times.reopenPauseMs > 0 ? times.reopenPauseMs : 0));
            continue;
        }
        return scope.Return(Fail());
    }

    const CString host = OneLine(server);
    if (!SendLine(CString("EHLO ") + host, lines))
        return scope.Return(Fail());
    if (!SendLine(CString("MAIL FROM:<") + OneLine(from.address) + CString(">"), lines))
        return scope.Return(Fail());

    if (recipients.count == 0)
        return scope.Return(Fail());
    CString recipientList;
    unsigned accepted = 0;
    for (unsigned i = 0; i < recipients.count; ++i)
    {
        const CMailAddress& recipient = recipients.data[i];
        if (SendLine(CString("RCPT TO:<") + OneLine(recipient.address) + CString(">"), lines))
        {
            recipientList.AppendSeparator(CString(", "));
            recipientList += HeaderForm(recipient);
            ++accepted;
        }
        else
            m_refused.Append(recipient, 1);
    }
    if (accepted == 0)
        return scope.Return(Fail());

    if (!SendLine(CString("DATA"), lines))
        return scope.Return(Fail());
    m_error = CString("Data transmit failed");

    bool written = true;
    if (replyTo.IsEmpty())
    {
        const CString sender = HeaderForm(from);
        written = WriteHeader(CString("From: ") + sender) && WriteHeader(CString("Reply-To: ") + sender) &&
                  WriteHeader(CString("Return-Path: ") + sender);
    }
    else
    {
        const CString answer = HeaderForm(replyTo);
        written = WriteHeader(CString("From: ") + HeaderForm(CMailAddress(from.address, replyTo.name))) &&
                  WriteHeader(CString("Reply-To: ") + answer) &&
                  WriteHeader(CString("Return-Path: ") + answer);
    }
    // Hidden recipients stay hidden: no header names them.
    written = written && WriteHeader(CString("To: ") +
                                     (recipientsInTo ? recipientList : CString("undisclosed-recipients:;")));
    written = written && WriteHeader(CString("Date: ") + CurrentDateTime().toRfc1123());
    CString digits;
    digits.Random(16, true);
    written = written && WriteHeader(CString("Message-ID: <") + digits + CString("@") +
                                     OneLine(from.GetDomain()) + CString(">"));
    written = written && WriteHeader(CString("Subject: =?utf-8?B?") +
                                     Base64Text(subject.toByteArray(0), false) + CString("?="));
    if (!written)
        return scope.Return(Fail());

    CMimeElement part;
    part.AddHeader(CString("Content-Type: text/html; charset=utf-8"));
    const CString html =
        body.Left(6) == CString("<html>") ? body : CString("<html>") + body + CString("</html>");
    if (base64Body)
    {
        part.AddHeader(CString("Content-Transfer-Encoding: base64"));
        part.SetBody(html.toByteArray(0).toBase64(true, true, 76));
    }
    else
    {
        part.AddHeader(CString("Content-Transfer-Encoding: 8BIT"));
        part.SetBody(html.toByteArray(0));
    }
    // The body part goes first; the attachments stay as they were for the next call.
    CArray<CMimeElement> parts;
    parts.Append(part, 1);
    for (unsigned i = 0; i < m_parts.count; ++i)
        parts.Append(m_parts.data[i], 1);
    CString boundary;
    const CString text = CMimeElement::BuildMultipart(parts, boundary, true);
    if (!m_client.transmitStream.WriteBytes(ToWireData(text.toByteArray(0))))
        return scope.Return(Fail());

    static const char kEnd[] = {'\r', '\n', '.', '\r', '\n'};
    if (!SendBytes(CByteArray(kEnd, 5), lines, times.endOfDataMs))
        return scope.Return(Fail());

    m_client.WriteLine(CString("QUIT"));
    ReadReply(lines);
    m_client.Close();
    return scope.Return(true);
}
