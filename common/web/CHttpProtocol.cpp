#include "common/web/CHttpProtocol.h"

#include "common/base/CLogger.h"
#include "common/base/CStringArray.h"
#include "common/web/CDeflate.h"

#include <mutex>
#include <utility>

std::atomic<int> CHttpProtocol::activeWebSockets(0);

namespace
{
std::mutex& LimitsLock()
{
    static std::mutex lock;
    return lock;
}

CHttpProtocol::SLimits& Limits()
{
    static CHttpProtocol::SLimits limits;
    return limits;
}

bool HasControl(const CString& line)
{
    for (int i = 0; i < line.Count(); ++i)
        if (line.GetAt(i).Value() < 0x20)
            return true;
    return false;
}

// Header names and values that cannot break a line on the wire: control code points other
// than the tab are dropped.
CString WireText(const CString& text)
{
    bool clean = true;
    for (int i = 0; i < text.Count() && clean; ++i)
        clean = text.GetAt(i).Value() >= 0x20 || text.GetAt(i).Value() == '\t';
    if (clean)
        return text;
    CString out;
    for (int i = 0; i < text.Count(); ++i)
        if (text.GetAt(i).Value() >= 0x20 || text.GetAt(i).Value() == '\t')
            out += text.GetAt(i);
    return out;
}

// Appends "name: value" and CR LF for each entry of the subtree in key order, each name's value
// as Find gives it, in the bytes WireText and writeLine would give; under the map's lock.
void AppendHeaderLines(CByteArray& out, const CHttpProtocol::CHeaderMap::Node* node,
                       CHttpProtocol::CHeaderMap::Node* root)
{
    static const unsigned char separator[2] = {':', ' '};
    static const unsigned char lineEnd[2] = {'\r', '\n'};
    for (; node; node = node->right)
    {
        AppendHeaderLines(out, node->left, root);
        node->key.AppendUtf8To(out, true, true);
        out.Append(separator, 2);
        if (const CString* value = CHttpProtocol::CHeaderMap::Find(root, node->key))
            value->AppendUtf8To(out, true, true);
        out.Append(lineEnd, 2);
    }
}

// A Content-Length: decimal digits only. False for anything else (a sign included).
bool ParseLength(const CString& text, unsigned long long& value, bool& overflow)
{
    value = 0;
    overflow = false;
    if (text.IsEmpty())
        return true;
    for (int i = 0; i < text.Count(); ++i)
    {
        const unsigned c = text.GetAt(i).Value();
        if (c < '0' || c > '9')
            return false;
        if (value > (~0ull - 9) / 10)
            overflow = true;
        else
            value = value * 10 + (c - '0');
    }
    return true;
}

// A chunk-size line: hexadecimal digits, then blanks and an extension after ";" that are
// ignored. False for anything else (a sign, no digit, another character).
bool ParseChunkSize(const CString& line, unsigned long long& size, bool& overflow)
{
    size = 0;
    overflow = false;
    const int n = line.Count();
    int i = 0;
    for (; i < n; ++i)
    {
        const unsigned c = line.GetAt(i).Value();
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        if (size >> 60)
            overflow = true;
        else
            size = size << 4 | digit;
    }
    if (i == 0)
        return false;
    while (i < n && (line.GetAt(i).Value() == ' ' || line.GetAt(i).Value() == '\t'))
        ++i;
    return i == n || line.GetAt(i).Value() == ';';
}

// The last transfer coding of a Transfer-Encoding list, lower-cased.
CString LastCoding(const CString& list)
{
    const CStringArray codings = list.toLower().Split(CString(","), false);
    for (unsigned i = codings.count; i-- > 0;)
    {
        const CString coding = codings.data[i].Trim();
        if (coding.IsNotEmpty())
            return coding;
    }
    return CString();
}

// Several Content-Length values (lines or a list) stand for one length only when they agree.
bool SameLengths(const CString& list, CString& length)
{
    if (list.IsEmpty())
    {
        length.Clear();
        return true;
    }
    const CStringArray values = list.Split(CString(","), false);
    length = values.count ? values.data[0].Trim() : CString();
    for (unsigned i = 1; i < values.count; ++i)
        if (values.data[i].Trim() != length)
            return false;
    return true;
}

// The path of a request target with its escapes read as bytes: refused when they are not
// UTF-8 (an overlong "." among them) or hold a null, which the lenient decoding of the URL
// would turn into something else than the client wrote.
bool IsDecodablePath(const CString& target)
{
    CString path = target;
    const int hash = path.Find(CChar('#'));
    if (hash >= 0 && path.Find(CString("#"), hash + 1) < 0)
        path = path.Left(hash);
    const int query = path.Find(CChar('?'));
    if (query >= 0 && path.Find(CString("?"), query + 1) < 0)
        path = path.Left(query);
    if (path.Find(CChar('%')) < 0)
        return true;
    bool valid = false;
    path.toByteArray(0).PercentDecode().toStringReplacing(&valid);
    return valid;
}

// Answers that never carry a body, whatever their headers say.
bool AnswerHasBody(const CString& statusCode)
{
    const unsigned status = statusCode.toUInt();
    return !(status / 100 == 1 || status == 204 || status == 304);
}

// The status code of a status line: its second blank-separated part.
unsigned StatusOf(const CString& firstLine)
{
    const int n = firstLine.Count();
    int first = -1;
    int second = n;
    for (int i = 0; i < n; ++i)
    {
        const unsigned c = firstLine.GetAt(i).Value();
        // Mid leaves out null code points, which the split keeps.
        if (c == 0)
        {
            const CStringArray parts = firstLine.Split(CString(" "), false);
            return parts.count > 1 ? parts[1].toUInt() : 0;
        }
        if (c == ' ' && first < 0)
            first = i;
        else if (c == ' ' && second == n)
            second = i;
    }
    return first < 0 ? 0 : firstLine.Mid(first + 1, second - first - 1).toUInt();
}

// Names compared on every message.
const CString kHost("host");
const CString kCookie("cookie");
const CString kSetCookie("set-cookie");
const CString kContentLength("content-length");
const CString kTransferEncoding("transfer-encoding");
const CString kContentEncoding("content-encoding");
const CString kComma(",");
const CString kBlank(" ");
} // namespace

CHttpProtocol::SLimits CHttpProtocol::GetLimits()
{
    std::lock_guard<std::mutex> hold(LimitsLock());
    return Limits();
}

void CHttpProtocol::SetLimits(const SLimits& limits)
{
    std::lock_guard<std::mutex> hold(LimitsLock());
    Limits() = limits;
}

CHttpProtocol::CHttpProtocol(bool serverSide)
    : wsReader(), wsWriter(), url(CString()), serverSide(serverSide), version("1.1"),
      formFields(CString("="), CString("&"), 2, false)
{
    // The histories belong to the connection's one thread.
    wsReader.SetThreadOwned(true);
    wsWriter.SetThreadOwned(true);
}

CHttpProtocol::~CHttpProtocol()
{
    delete deflateReader;
    delete deflateWriter;
    deflateReader = nullptr;
    deflateWriter = nullptr;
    if (serverSide && isWebSocket)
        --activeWebSockets;
}

void CHttpProtocol::Clear(bool withCookies)
{
    CLogger scope("Clear");
    if (withCookies)
    {
        sendCookies.RemoveAll();
        receivedCookies.RemoveAll();
    }
    sendHeaders.Clear();
    receivedHeaders.Clear();
    delete deflateReader;
    delete deflateWriter;
    deflateReader = nullptr;
    deflateWriter = nullptr;
    // A message half received belongs to the connection that is being closed.
    wsMessageOpCode = 0;
    wsMessage.count = 0;
    wsCloseSent = false;
}

bool CHttpProtocol::Refuse(CLogger& scope, unsigned status, const CString& text)
{
    refusalStatus = status;
    return scope.Return(false, text);
}

bool CHttpProtocol::HttpReceive(CByteArray& body)
{
    CLogger scope("HttpReceive");
    const SLimits limits = GetLimits();
    // Chunks and close-delimited bodies are appended: nothing the array held before is kept.
    body.count = 0;
    receivedHeaders.Clear();
    version.Clear();
    statusCode.Clear();
    methodOrReason.Clear();
    requestTarget.Clear();
    chunked = false;
    contentLength = 0;
    refusalStatus = 0;
    lineTooLong = false;
    headRequest = false;
    CString lengths; // every Content-Length value, joined as a list
    CString codings; // every Transfer-Encoding value, joined as a list

    CArray<CString> setCookies; // every Set-Cookie line, in order
    EReceiveState state = stateStartLine;
    unsigned lines = 0;
    unsigned long long headerBytes = 0;
    bool result = false;
    bool done = false;
    while (!done)
    {
        lineLimit = state == stateStartLine ? limits.maxStartLine : limits.maxHeaderLine;
        keepControls = state == stateStartLine;
        CString line;
        if (!readLine(line, true))
        {
            if (lineTooLong)
                return state == stateStartLine ? Refuse(scope, 414, CString("Request line too long"))
                                               : Refuse(scope, 400, CString("Header line too long"));
            return scope.Return(false, CString("readLine failed"));
        }
        if (unsigned(line.Count()) > lineLimit)
            return state == stateStartLine ? Refuse(scope, 414, CString("Request line too long"))
                                           : Refuse(scope, 400, CString("Header line too long"));
        switch (state)
        {
        case stateStartLine:
        {
            // A server reads the request line with its control bytes (the CR before the LF
            // apart): a request line holding one is refused, not served without it.
            if (HasControl(line) || (serverSide && line.Find(CChar(0x7f)) >= 0))
            {
                LogGlobalLine(CString("Invalid line received?"));
                if (CLogger* global = GetGlobalLogger())
                    global->LogHex(line.toByteArray(0));
                refusalStatus = 400;
                return scope.Return(false);
            }
            const int http = line.Find("HTTP/");
            if (http >= 0)
            {
                // The first three blank-separated parts, when there are more than two.
                const int blank1 = line.Find(CChar(' '));
                const int blank2 = blank1 < 0 ? -1 : line.Find(kBlank, blank1 + 1);
                if (blank2 >= 0)
                {
                    const int blank3 = line.Find(kBlank, blank2 + 1);
                    const CString first = line.Left(blank1);
                    const CString second = line.Mid(blank1 + 1, blank2 - blank1 - 1);
                    const CString third =
                        blank3 < 0 ? line.Mid(blank2 + 1) : line.Mid(blank2 + 1, blank3 - blank2 - 1);
                    if (http == 0)
                    {
                        version = first.Mid(5);
                        statusCode = second;
                        // The reason phrase is all after the second blank, inner blanks kept.
                        methodOrReason = line.Mid(blank2 + 1);
                    }
                    else if (serverSide && third.Find("HTTP/") != 0)
                        return Refuse(scope, 400, CString("Request line without a version"));
                    else
                    {
                        methodOrReason = first;
                        requestTarget = second;
                        url.Parse(CString("localhost") + second);
                        version = third.Mid(5);
                        headRequest = serverSide && first.toUpper() == CString("HEAD");
                        if (serverSide && !IsDecodablePath(second))
                            return Refuse(scope, 400, CString("Path is no UTF-8 or holds a null"));
                    }
                }
                else if (serverSide && http != 0)
                    return Refuse(scope, 400, CString("Request line without a version"));
                state = stateHeaders;
            }
            else if (serverSide && line.IsNotEmpty())
                return Refuse(scope, 400, CString("Request line without a version"));
            else if (++lines > limits.maxHeaderCount)
                return Refuse(scope, 400, CString("Too many lines before the start line"));
            if (state == stateHeaders)
                lines = 0;
            break;
        }
        case stateHeaders:
        {
            const int colon = line.Find(CChar(':'));
            if (colon >= 1)
            {
                if (++lines > limits.maxHeaderCount)
                    return Refuse(scope, 400, CString("Too many header lines"));
                headerBytes += unsigned(line.Count());
                if (headerBytes > limits.maxHeaderBytes)
                    return Refuse(scope, 400, CString("Header lines too large"));
                const CString name = line.Left(colon).Trim();
                if (name.IsEmpty())
                    break;
                CString value = line.Mid(colon + 1).Trim();
                const CString key = name.toLower();
                if (key == kSetCookie)
                    setCookies.Append(value, 1);
                else if (key == kContentLength)
                    lengths += lengths.IsEmpty() ? value : kComma + value;
                else if (key == kTransferEncoding)
                    codings += codings.IsEmpty() ? value : kComma + value;
                receivedHeaders[key] = std::move(value);
            }
            else if (line.IsEmpty())
            {
                // The framing a peer and a proxy could read differently is refused: a request
                // with both framings, lengths that disagree, a request whose last coding is not
                // chunked.
                const bool hasLength = receivedHeaders.Find(kContentLength) != nullptr;
                const bool hasCodings = codings.Trim().IsNotEmpty();
                CString lengthText;
                if (!SameLengths(lengths, lengthText))
                {
                    Refuse(scope, 400, CString("Content-Length values differ"));
                    done = true;
                    result = false;
                    break;
                }
                if (serverSide && hasCodings && hasLength)
                {
                    Refuse(scope, 400, CString("Both Transfer-Encoding and Content-Length"));
                    done = true;
                    result = false;
                    break;
                }
                receivedHeaders[kTransferEncoding] = codings;
                if (hasCodings && LastCoding(codings) == CString("chunked"))
                {
                    chunked = true;
                    state = stateChunkSize;
                    lines = 0;
                    break;
                }
                if (serverSide && hasCodings)
                {
                    Refuse(scope, 400, CString("Transfer-Encoding without chunked last"));
                    done = true;
                    result = false;
                    break;
                }
                if (hasLength)
                    receivedHeaders[kContentLength] = lengthText;
                unsigned long long length = 0;
                bool overflow = false;
                if (!ParseLength(receivedHeaders[kContentLength], length, overflow))
                {
                    body.count = 0;
                    Refuse(scope, 400, CString("Invalid Content-Length"));
                    done = true;
                    result = false;
                    break;
                }
                if (overflow || length > limits.maxBody || length > 0x7fffffffull)
                {
                    body.count = 0;
                    Refuse(scope, 413, CString("Content-Length over the limit"));
                    done = true;
                    result = false;
                    break;
                }
                contentLength = (long long)length;
                if (contentLength != 0)
                {
                    result = readBytes(body, int(contentLength));
                    if (!result)
                        body.count = 0;
                }
                else if (serverSide || hasLength || !AnswerHasBody(statusCode))
                    result = true;
                else
                    result = ReadToClose(scope, body, limits);
                done = true;
            }
            else
            {
                result = ReadBody(scope, body, limits);
                done = true;
            }
            break;
        }
        case stateChunkSize:
        {
            unsigned long long size = 0;
            bool overflow = false;
            if (!ParseChunkSize(line, size, overflow))
            {
                body.count = 0;
                Refuse(scope, 400, CString("Invalid chunk size"));
                done = true;
                result = false;
                break;
            }
            if (overflow)
                size = ~0ull;
            if (size >= 1)
            {
                if (size > limits.maxChunk || size > 0x7fffffffull || body.count + size > limits.maxBody)
                {
                    body.count = 0;
                    Refuse(scope, 413, CString("Chunk over the limit"));
                    done = true;
                    result = false;
                    break;
                }
                CByteArray chunk;
                if (!readBytes(chunk, int(size)))
                {
                    body.count = 0;
                    result = false;
                    done = true;
                    break;
                }
                scope.Log(CString("Received % chunked bytes").Arg(chunk.count));
                body.Append(chunk, 0);
                state = stateChunkEnd;
            }
            else
                state = stateLastLine;
            break;
        }
        case stateChunkEnd:
            if (line.IsEmpty())
            {
                state = stateChunkSize;
                break;
            }
            state = stateRaw;
            // A non-empty line here is taken as in the raw state.
            // fall through
        case stateRaw:
            if (line.IsEmpty())
            {
                result = true;
                done = true;
                break;
            }
            {
                const CByteArray bytes = line.toByteArray(0);
                if (body.count + (unsigned long long)bytes.count > limits.maxBody)
                {
                    body.count = 0;
                    Refuse(scope, 413, CString("Body over the limit"));
                    result = false;
                    done = true;
                    break;
                }
                body.Append(bytes, 0);
            }
            break;
        case stateLastLine:
            result = true;
            done = true;
            break;
        }
    }

    for (unsigned i = 0; i < setCookies.count; ++i)
        receivedCookies.AddCookie(url, setCookies.data[i]);
    if (const CString* cookie = receivedHeaders.Find(kCookie))
    {
        const CStringArray pieces = cookie->Split(CString(";"), false);
        for (unsigned i = 0; i < pieces.count; ++i)
            receivedCookies.AddCookie(url, pieces.data[i]);
    }

    if (receivedHeaders.Find(kContentEncoding))
    {
        // A message already refused or cut short keeps its own refusal (or none).
        const unsigned refused = refusalStatus;
        if (!DecodeContent(scope, body))
        {
            if (!result)
                refusalStatus = refused;
            result = false;
        }
    }

    // After a 101 the connection speaks the new protocol: what came behind the answer, in the
    // same read or not, is the start of its stream and stays to be read.
    if (serverSide || statusCode.toUInt() != 101)
        clearBuffers();
    return scope.Return(result);
}

// An answer without length or chunks runs to the end of the connection.
bool CHttpProtocol::ReadToClose(CLogger& scope, CByteArray& body, const SLimits& limits)
{
    if (readToClose(body, limits.maxBody))
        return true;
    const bool over = body.count > limits.maxBody;
    body.count = 0;
    if (over)
        return Refuse(scope, 413, CString("Body over the limit"));
    return scope.Return(false, CString("The body did not end with the connection"));
}

bool CHttpProtocol::readToClose(CByteArray& data, unsigned long long limit)
{
    const int available = bytesAvailable();
    if (available <= 0)
        return true;
    if ((unsigned long long)available > limit)
        return false;
    CByteArray more;
    if (!readBytes(more, available))
        return false;
    data.Append(more, 0);
    return true;
}

// The bytes already received, as the body of a message without length.
bool CHttpProtocol::ReadBody(CLogger& scope, CByteArray& body, const SLimits& limits)
{
    const int available = bytesAvailable();
    if (available <= 0)
        return true;
    if ((unsigned long long)available > limits.maxBody)
    {
        body.count = 0;
        return Refuse(scope, 413, CString("Body over the limit"));
    }
    readBytes(body, available);
    return true;
}

bool CHttpProtocol::HttpTransmit(const CString& firstLine, bool request, const CByteArray& body)
{
    CLogger scope("HttpTransmit");
    // A request's query may carry a password: the log gets the line without it.
    const int query = request ? firstLine.Find(CChar('?')) : -1;
    if (query < 0)
        scope.Log(firstLine);
    else
        scope.Log(firstLine.Left(query) + CString("?..."));
    static const unsigned char lineEnd[2] = {'\r', '\n'};
    const bool asBytes = WritesHeaderBytes();
    if (asBytes)
    {
        headerBytes.count = 0;
        firstLine.AppendUtf8To(headerBytes, true, true);
        headerBytes.Append(lineEnd, 2);
        if (!writeBytes(headerBytes))
            return scope.Return(false);
    }
    else if (!writeLine(WireText(firstLine)))
        return scope.Return(false);

    static const CString host("Host");
    CString& sentHost = sendHeaders[host];
    if (sentHost.IsEmpty())
    {
        if (serverSide)
            sentHost = receivedHeaders[kHost];
        else if (url.GetHost().IsNotEmpty())
            sendHeaders[host] = url.GetHost();
    }

    CByteArray coded;
    const CByteArray* toSend = &body;
    if (request)
    {
        sendHeaders[CString("Accept-Encoding")] = CString("gzip");
        if (body.count)
            sendHeaders[CString("Content-Length")] = CString::fromUInt(body.count);
        else
            sendHeaders.Remove(CString("Content-Length"));
    }
    else
    {
        if (EncodeContent(scope, body, coded))
            toSend = &coded;
        else
            sendHeaders.Remove(kContentEncoding);
        // Every response says how long its body is, so that a kept-alive peer knows where the
        // next one begins; 101 and 204 carry none.
        const unsigned status = StatusOf(firstLine);
        if (status == 101 || status == 204)
            sendHeaders.Remove(kContentLength);
        else
            sendHeaders[kContentLength] = CString::fromUInt(toSend->count);
    }

    if (asBytes)
    {
        // The header lines and the cookies in one run of bytes, without a text for each line.
        CByteArray& lines = headerBytes;
        lines.count = 0;
        {
            CRWLock::ReadScope hold(sendHeaders.GetLock());
            AppendHeaderLines(lines, sendHeaders.GetRoot(), sendHeaders.GetRoot());
        }
        if (request)
            sendCookies.AppendRequestLine(lines);
        else
            sendCookies.AppendResponseLines(lines);
        lines.Append(lineEnd, 2);
        const bool written = writeBytes(lines);
        if (lines.capacity > kKeptHeaderBytes)
            lines = CByteArray();
        if (!written)
            return scope.Return(false);
    }
    else
    {
        CArray<CString> names;
        sendHeaders.GetKeys(names);
        for (unsigned i = 0; i < names.count; ++i)
        {
            const CString* value = sendHeaders.Find(names.data[i]);
            const CString line =
                CString("%: %").Arg(WireText(names.data[i])).Arg(value ? WireText(*value) : CString());
            if (!writeLine(line))
                return scope.Return(false);
        }

        const CString cookies = request ? sendCookies.toRequestString() : sendCookies.toResponseString();
        if (!writeBytes(cookies.toByteArray(0)))
            return scope.Return(false);
        writeLine(CString());
    }
    // The answer to HEAD has the headers of the GET, its length included, and no body.
    if (!request && headRequest)
        return scope.Return(true);
    return scope.Return(writeBytes(*toSend));
}

CString CHttpProtocol::GetStatusText(unsigned code)
{
    switch (code)
    {
    case 100:
        return CString("Continue");
    case 101:
        return CString("Switching Protocols");
    case 200:
        return CString("OK");
    case 201:
        return CString("Created");
    case 202:
        return CString("Accepted");
    case 203:
        return CString("Non-Authoritative Information");
    case 204:
        return CString("No Content");
    case 205:
        return CString("Reset Content");
    case 206:
        return CString("Partial Content");
    case 300:
        return CString("Multiple Choices");
    case 301:
        return CString("Moved Permanently");
    case 302:
        return CString("Found");
    case 303:
        return CString("See Other");
    case 304:
        return CString("Not Modified");
    case 305:
        return CString("Use Proxy");
    case 307:
        return CString("Temporary Redirect");
    case 400:
        return CString("Bad Request");
    case 401:
        return CString("Unauthorized");
    case 402:
        return CString("Payment Required");
    case 403:
        return CString("Forbidden");
    case 404:
        return CString("Not Found");
    case 405:
        return CString("Method Not Allowed");
    case 406:
        return CString("Not Acceptable");
    case 407:
        return CString("Proxy Authentication Required");
    case 408:
        return CString("Request Time-out");
    case 409:
        return CString("Conflict");
    case 410:
        return CString("Gone");
    case 411:
        return CString("Length Required");
    case 412:
        return CString("Precondition Failed");
    case 413:
        return CString("Request Entity Too Large");
    case 414:
        return CString("Request-URI Too Large");
    case 415:
        return CString("Unsupported Media Type");
    case 416:
        return CString("Requested range not satisfiable");
    case 417:
        return CString("Expectation Failed");
    case 500:
        return CString("Internal Server Error");
    case 501:
        return CString("Not Implemented");
    case 502:
        return CString("Bad Gateway");
    case 503:
        return CString("Service Unavailable");
    case 504:
        return CString("Gateway Time-out");
    case 505:
        return CString("HTTP Version not supported");
    default:
        return CString("Unknown status?");
    }
}

CString CHttpProtocol::GetMethodName(unsigned index)
{
    static const char* const names[] = {"GET", "POST", "OPTIONS", "HEAD", "PUT", "DEL", "TRACE", "CONNECT"};
    return index < 8 ? CString(names[index]) : CString("Unknown method?");
}
