// Request handling and page serving of the web server: the session of a request, the variables
// the page reads, the path below the document root, files and script pages with their content
// types and error lists.
#include "common/web/CWebServer.h"

#include "common/base/CFile.h"
#include "common/base/CLogger.h"
#include "common/base/CSocket.h"
#include "common/base/CVariant.h"
#include "common/script/CParser.h"
#include "common/script/CScriptHtml.h"
#include "common/web/CWebSession.h"

#include <memory>
#include <mutex>
#include <utility>

namespace
{
std::mutex g_settingsLock;
CString& DocumentRoot()
{
    static CString root;
    return root;
}
CString& StartPage()
{
    static CString page;
    return page;
}

const CString kSessionCookie("CCSessionId");
const CString kHostHeader("host");
const CString kContentTypeHeader("content-type");
const CString kWebSocketKeyHeader("sec-websocket-key");

bool HasDocumentRoot()
{
    std::lock_guard<std::mutex> hold(g_settingsLock);
    return DocumentRoot().IsNotEmpty();
}

// The text equals the ASCII text.
bool IsAscii(const CString& text, const char* ascii)
{
    const int n = text.Count();
    int i = 0;
    for (; i < n && ascii[i]; ++i)
        if (text.GetAt(i).Value() != static_cast<unsigned char>(ascii[i]))
            return false;
    return i == n && ascii[i] == 0;
}

// Leaves and releases the session of a request on every way out.
class CSessionUse
{
public:
    explicit CSessionUse(CWebSession* session) : m_session(session) { m_session->Enter("HandleRequest"); }
    ~CSessionUse()
    {
        m_session->Leave();
        m_session->Release();
    }
    CSessionUse(const CSessionUse&) = delete;
    CSessionUse& operator=(const CSessionUse&) = delete;

private:
    CWebSession* m_session;
};

CElement Name(const CString& text)
{
    return CElement(text.toByteArray(0), CTokens::VARIABLE);
}

void SetText(CAvlThreadSafeTree<CElement, CVariant>& variables, const CString& name, const CString& value)
{
    variables[Name(name)] = CVariant(value);
}

void RemoveDotsIn(CString& text)
{
    while (text.Find("..") >= 0)
        text = text.Replace(CString(".."), CString());
}

CString RemoveDots(const CString& text)
{
    CString out = text;
    RemoveDotsIn(out);
    return out;
}

void JoinSlashesIn(CString& text)
{
    while (text.Find("//") >= 0)
        text = text.Replace(CString("//"), CString("/"));
}

// As text = text.Trim(), without a copy when there is nothing to trim.
void TrimIn(CString& text)
{
    const int n = text.Count();
    if (n == 0 || (text.GetAt(0).Value() > 0x20 && text.GetAt(n - 1).Value() > 0x20))
        return;
    text = text.Trim();
}

struct SContentType
{
    const char* extension;
    const char* type;
};

const SContentType kContentTypes[] = {
    {"script", "text/html; charset=utf-8;"},
    {"html", "text/html; charset=utf-8"},
    {"txt", "text/plain; charset=utf-8"},
    {"json", "application/json"},
    {"css", "text/css"},
    {"xml", "application/xml"},
    {"png", "image/png"},
    {"jpg", "image/jpg"},
    {"gif", "image/gif"},
    // Browsers show SVG only under its registered type.
    {"svg", "image/svg+xml"},
    {"js", "text/javascript"},
    {"java", "text/javascript"},
};

// The media type of a Content-Type value (before its parameters), trimmed and lower-cased.
CString MediaType(const CString& contentType)
{
    const int semicolon = contentType.Find(CChar(';'));
    return (semicolon < 0 ? contentType : contentType.Left(semicolon)).Trim().toLower();
}

// A parameter of a Content-Type value, wherever it stands, as a token or a quoted string
// (RFC 2046, RFC 9110 section 5.6.6); names compared ignoring case. Empty when absent.
CString ContentTypeParameter(const CString& contentType, const char* wanted)
{
    const CString wantedName = CString(wanted);
    const int n = contentType.Count();
    int i = contentType.Find(CChar(';'));
    if (i < 0)
        return CString();
    while (i < n)
    {
        // At a ";": the next parameter's name runs to "=" (or to the next ";").
        ++i;
        const int nameStart = i;
        while (i < n && contentType.GetAt(i) != CChar('=') && contentType.GetAt(i) != CChar(';'))
            ++i;
        const CString name = contentType.Mid(nameStart, i - nameStart).Trim().toLower();
        CString value;
        if (i < n && contentType.GetAt(i) == CChar('='))
        {
            ++i;
            while (i < n && (contentType.GetAt(i) == CChar(' ') || contentType.GetAt(i) == CChar('\t')))
                ++i;
            if (i < n && contentType.GetAt(i) == CChar('"'))
            {
                // A quoted string: a backslash takes the next character as it is.
                for (++i; i < n && contentType.GetAt(i) != CChar('"'); ++i)
                {
                    if (contentType.GetAt(i) == CChar('\\') && i + 1 < n)
                        ++i;
                    value += contentType.GetAt(i);
                }
                while (i < n && contentType.GetAt(i) != CChar(';'))
                    ++i;
            }
            else
            {
                const int valueStart = i;
                while (i < n && contentType.GetAt(i) != CChar(';'))
                    ++i;
                value = contentType.Mid(valueStart, i - valueStart).Trim();
            }
        }
        if (name == wantedName)
            return value;
    }
    return CString();
}

CByteArray ErrorList(const char* title, const CStringArray& errors)
{
    CString text = CString(title);
    for (unsigned i = 0; i < errors.count; ++i)
        text += CString("<li>") + errors.data[i];
    text += CString("</ul>");
    return text.toByteArray(0);
}
} // namespace

// ---- Settings ----

void CWebServer::SetDocumentRoot(const CString& path, bool includeRoot)
{
    CString root = path;
    if (root.IsNotEmpty() && root.GetAt(root.Length() - 1) != CChar('/'))
        root += CString("/");
    {
        std::lock_guard<std::mutex> hold(g_settingsLock);
        DocumentRoot() = root;
    }
    CScript::SetDocumentRoot(root);
    if (includeRoot || CParser::GetIncludeRoot().IsEmpty())
        CParser::SetIncludeRoot(root);
}

CString CWebServer::GetDocumentRoot()
{
    std::lock_guard<std::mutex> hold(g_settingsLock);
    return DocumentRoot();
}

void CWebServer::SetStartPage(const CString& name)
{
    std::lock_guard<std::mutex> hold(g_settingsLock);
    StartPage() = name;
}

CString CWebServer::GetStartPage()
{
    std::lock_guard<std::mutex> hold(g_settingsLock);
    return StartPage();
}

// ---- Paths and files ----

CString CWebServer::GetPagePath()
{
    CString path = url.path;
    RemoveDotsIn(path);
    JoinSlashesIn(path);
    TrimIn(path);
    if (url.file.IsEmpty())
    {
        CString start;
        {
            std::lock_guard<std::mutex> hold(g_settingsLock);
            if (StartPage().IsEmpty())
                StartPage() = CString("index.script");
            start = StartPage();
        }
        url.file = start;
        path += start;
    }
    else if (url.file.Find("..") < 0)
        path += url.file;
    else
        path += RemoveDots(url.file);
    CString full = GetDocumentRoot();
    full += path;
    JoinSlashesIn(full);
    TrimIn(full);
    return full;
}

bool CWebServer::LoadFile(CByteArray& content, const CString& path)
{
    if (ReadCachedFile(path, content) && content.count)
        return true;
    LogGlobalLine(CString("Path not found: ") + path);
    content.count = 0;
    return true;
}

bool CWebServer::ServePage(const CByteArray&, CByteArray& response)
{
    pageStatus = 200;
    response.count = 0;
    // With no document root nothing is served: the file system's root is no place for pages.
    if (!HasDocumentRoot())
        return false;
    const CString path = filePathKnown ? filePath : GetPagePath();
    filePathKnown = false;
    CString extension;
    // The answer's storage (kept by the connection) takes the file.
    CByteArray content;
    content.Swap(response);
    content.count = 0;
    sendHeaders.Remove(kContentTypeHeader);
    // The text after the file name's last ".".
    for (int i = url.file.Count(); i-- > 0;)
        if (url.file.GetAt(i) == CChar('.'))
        {
            extension = url.file.Mid(i + 1);
            break;
        }
    const bool scriptPath = path.Find(".script") >= 0;

    // A WebSocket connection keeps the page it loaded: its file is not read again.
    // The file's status is taken once for the question whether it exists and its reading.
    CFileCacheScope status;
    const bool loadedPage = isWebSocket && pageScript && pageScript->IsLoaded() && scriptPath;
    if (loadedPage)
        content = CByteArray("1", 1);
    else if (!CachedFileExists(path))
    {
        const CStringArray pieces = path.Split(CString("/"), false);
        const CString name = pieces.count ? pieces.data[pieces.count - 1] : CString();
        // Without an image folder the image path would lie in the file system's root.
        const bool imageFolder = CVariant::GetImagePath(CString()).IsNotEmpty();
        if (name.IsNotEmpty() && imageFolder)
        {
            const CString image = CVariant::GetImagePath(name);
            if (FileExists(image))
                content = ::LoadFile(image);
        }
    }
    if (content.count == 0 && !LoadFile(content, path) && content.count == 0)
        return false;

    // A file is the answer as it is: its bytes move, a large file is not copied.
    if (!scriptPath)
        response.Swap(content);
    else if (!pageScript)
    {
        response = (CString("Failed to load: %").Arg(path)).toByteArray(0);
        pageStatus = 500;
    }
    else
    {
        if (content.count == 0)
        {
            content = CString("page(){ 'Code not found; % ?' }").Arg(path).toByteArray(0);
            pageStatus = 404;
        }
        if (!isWebSocket || !pageScript->IsLoaded())
        {
            if (!pageScript->Load(CString(content)))
                pageScript->Unload(true);
        }
        CStringArray errors;
        if (pageScript->IsLoaded())
        {
            CStream out(&response, 0);
            out.SetThreadOwned(true);
            if (!pageScript->Run(out))
                LogGlobalError(CString("Script execution failed!"));
            if (pageScript->GetErrors(errors))
            {
                response = ErrorList("<b>List of execution errors:</b><p><ul>", errors);
                pageStatus = 500;
            }
        }
        else
        {
            pageStatus = 500;
            if (pageScript->GetErrors(errors))
                response = ErrorList("<b>List of script loading errors:</b><p><ul>", errors);
            else
                response = CString("Failed to load: %").Arg(path).toByteArray(0);
        }
    }

    if (!sendHeaders.Find(kContentTypeHeader) && extension.IsNotEmpty())
    {
        for (const SContentType& entry : kContentTypes)
            if (IsAscii(extension, entry.extension))
            {
                sendHeaders[kContentTypeHeader] = CString(entry.type);
                break;
            }
    }
    return response.count != 0;
}

// ---- Requests ----

bool CWebServer::FindKnownSession()
{
    session = nullptr;
    while (CHttpCookie* cookie = receivedCookies.FindCookie(url, kSessionCookie))
    {
        sessionId = cookie->value;
        session = CWebSession::FindAndHold(sessionId);
        if (session)
            return true;
        const CHttpCookie unknown = *cookie;
        receivedCookies.ClearCookie(unknown);
    }
    return false;
}

bool CWebServer::FindSession()
{
    if (isWebSocket && session && sessionId.IsNotEmpty())
    {
        // The connection keeps its session held for its whole life; this use adds its own.
        session->Hold();
        session->Touch();
        return true;
    }
    if (FindKnownSession())
        return true;
    sessionId.Random(20, false);
    // A page's new session stays out of the map until the page has run: most are never asked
    // for again and need not go in at all. An upgrade keeps its session: it goes in at once.
    if (!isWebSocket && !receivedHeaders.Find(kWebSocketKeyHeader))
        session = CWebSession::CreatePending(sessionId, spareSession);
    if (!session)
        session = CWebSession::Create(sessionId);
    if (!session)
    {
        LogGlobalError(CString("FATAL ERROR; CAN'T CREATE NEW SESSION?"));
        return false;
    }
    return true;
}

bool CWebServer::IsFileRequest()
{
    if (url.file.IsEmpty() || receivedHeaders.Find(kWebSocketKeyHeader))
        return false;
    if (!HasDocumentRoot())
        return true;
    filePath = GetPagePath();
    filePathKnown = true;
    return filePath.Find(".script") < 0;
}

void CWebServer::ServeFile(const CByteArray& request, CByteArray& response)
{
    const CString* host = receivedHeaders.Find(kHostHeader);
    const bool secure = socket && socket->IsSecure();
    if (!FindKnownSession())
    {
        sessionId.Random(20, false);
        static const CString noHost;
        if (!CWebSession::Defer(sessionId, methodOrReason, requestTarget, host ? *host : noHost, secure))
        {
            LogGlobalError(CString("FATAL ERROR; CAN'T CREATE NEW SESSION?"));
            statusCode = CString("503");
            methodOrReason = GetStatusText(503);
            response = CString("Service Unavailable").toByteArray(0);
            return;
        }
    }
    // A known session is used as by a page: locked, with the request's text and public URL.
    std::unique_ptr<CSessionUse> use(session ? new CSessionUse(session) : nullptr);
    AddSessionCookie();
    CString requestText;
    if (session)
    {
        requestText = CWebSession::RequestText(methodOrReason, url);
        session->variables[CString("request")] = CVariant(requestText);
        session->requestUrl = CWebSession::PublicUrl(url, host ? *host : CString(), secure);
    }
    const bool served = ServePage(request, response);
    if (session)
        session->variables[CString("prevRequest")] = CVariant(requestText);
    SetPageStatus(served, response);
}

void CWebServer::SetWebSocketVariables(const CByteArray& payload)
{
    CAvlThreadSafeTree<CElement, CVariant>& variables = pageScript->GetVariables();
    SetText(variables, CString("ws"), CString("true"));
    SetText(variables, CString("wsOpCode"), CString::fromUInt(unsigned(opCode)));
    if (opCode == 1)
        variables[Name(CString("wsData"))] = CVariant(CString(payload));
    else
        variables[Name(CString("wsData"))] = CVariant(payload);
}

bool CWebServer::SetPostVariables(const CByteArray& body)
{
    CAvlThreadSafeTree<CElement, CVariant>& variables = pageScript->GetVariables();
    const CString* header = receivedHeaders.Find(CString("content-type"));
    const CString contentType = header ? *header : CString();
    const unsigned long long budget = kPostCostPerByte * body.count + kPostCostAllowance;
    if (contentType == CString("application/x-www-form-urlencoded"))
    {
        // Each field costs a list entry and a variable beside its text: a body of many tiny
        // fields is refused before anything is made of it.
        unsigned long long fields = 1;
        for (unsigned i = 0; i < body.count; ++i)
            fields += body.data[i] == '&';
        if (fields * kPostFieldCost > budget)
        {
            LogGlobalError(CString("Form of % fields over the limit").Arg(fields));
            return false;
        }
        // The fields go from the body's bytes straight into the page's variables: a value is
        // decoded once, into the storage the variable keeps, and the form list stays empty.
        static const CByteArray prefix("POST.", 5);
        formFields.Clear();
        formFields.ParseEach(body, [&variables](const CByteArray& name, CByteArray& value) {
            CByteArray key = prefix;
            key.Append(name, 0);
            CVariant text(CVariant::string);
            text.GetPayload().Swap(value);
            variables[CElement(key, CTokens::VARIABLE)].Take(text);
        });
        return true;
    }
    if (MediaType(contentType) != CString("multipart/form-data"))
        return true;
    const CString boundary = ContentTypeParameter(contentType, "boundary");
    if (boundary.IsEmpty())
        return true;
    const CHttpProtocol::SLimits receive = GetLimits();
    CMimeElement::SLimits limits;
    limits.maxHeaderLine = receive.maxHeaderLine;
    limits.maxHeaderCount = receive.maxHeaderCount;
    limits.maxHeaderBytes = receive.maxHeaderBytes;
    limits.costPerBodyByte = kPostCostPerByte;
    limits.costAllowance = kPostCostAllowance;
    bool overLimit = false;
    if (!CMimeElement::ParseMultipart(mimeParts, body, boundary, limits, overLimit))
        return !overLimit;
    const bool log = IsGlobalLogOn();
    for (unsigned p = 0; p < mimeParts.count; ++p)
    {
        const CMimeElement& part = mimeParts.data[p];
        for (unsigned h = 0; h < part.headers.count; ++h)
        {
            const CMimeHeader& field = part.headers.data[h];
            if (log)
            {
                LogGlobalLine(CString("headerName=") + field.name);
                LogGlobalLine(CString("headerValue=") + field.value);
                LogGlobalLine(CString("headerParameters=") + field.parameters.toString(false, true, true));
            }
            const CString name = field.parameters.GetValue(CString("name"));
            const CString fileName = field.parameters.GetValue(CString("filename"));
            if (name.IsEmpty() || fileName.IsEmpty())
                continue;
            SetText(variables, CString("POST.name"), name);
            SetText(variables, CString("POST.filename"), fileName);
            variables[Name(CString("POST.") + name)] = CVariant(part.GetBody());
        }
        if (log)
            LogGlobalLine(CString("Length=%").Arg(part.body.count));
    }
    return true;
}

void CWebServer::SetRequestVariables()
{
    CAvlThreadSafeTree<CElement, CVariant>& variables = pageScript->GetVariables();
    CArray<CString> names;
    CArray<CString> values;
    receivedHeaders.GetKeysAndValues(names, values);
    for (unsigned i = 0; i < names.count; ++i)
        SetText(variables, CString("HEADER.") + names.data[i], values.data[i]);

    const CString* host = receivedHeaders.Find(CString("host"));
    const bool secure = socket && socket->IsSecure();
    const CUrl publicUrl = CWebSession::PublicUrl(url, host ? *host : CString(), secure);
    SetText(variables, CString("URL"), publicUrl.toString(false));
    session->requestUrl = publicUrl;

    variables[Name(CString("HTTPGET"))] = CVariant(CVariant::unknown);
    variables[Name(CString("HTTPPOST"))] = CVariant(CVariant::unknown);
    if (secure)
        variables[Name(CString("SECURESOCKET"))] = CVariant(1);
    pageScript->SetSession(session);
}

void CWebServer::HandleRequest(const CByteArray& request, CByteArray& response)
{
    filePathKnown = false;
    if (!pageScript)
    {
        LogGlobalLine(CString("Waiting for script..."));
        WaitForStop(500);
    }
    // GET, HEAD (answered as GET, without body) and POST are served; any other method gets no
    // page, and no session is made for it.
    const CString method = methodOrReason.toLower();
    const bool get = IsAscii(method, "get") || IsAscii(method, "head");
    if (!isWebSocket && !get && !IsAscii(method, "post"))
    {
        LogGlobalLine(CString("Method not implemented: %").Arg(methodOrReason));
        statusCode = CString("501");
        methodOrReason = GetStatusText(501);
        response.count = 0;
        return;
    }
    if (!isWebSocket && get && IsFileRequest())
    {
        ServeFile(request, response);
        return;
    }
    if (!FindSession())
    {
        statusCode = CString("503");
        methodOrReason = GetStatusText(503);
        response = CString("Service Unavailable").toByteArray(0);
        return;
    }
    CVariant requestText;
    CWebSession::SFirstRequest first;
    {
        CSessionUse use(session);
        ServeInSession(request, response, method, requestText, first);
    }
    if (session->IsPending())
        SettlePendingSession(requestText, first);
}

void CWebServer::SettlePendingSession(const CVariant& requestText, CWebSession::SFirstRequest& first)
{
    // A page that goes on in the background, or a connection that keeps the session, needs it
    // in the map.
    const bool keep = isWebSocket || heldForWebSocket || (pageScript && pageScript->IsAsync());
    if (!keep)
    {
        const CString* host = receivedHeaders.Find(kHostHeader);
        first.target = requestTarget;
        if (host)
            first.host = *host;
        first.secure = socket && socket->IsSecure();
    }
    CWebSession* settled = session;
    if (!CWebSession::SettlePending(settled, requestText, first, keep, spareSession))
        return;
    session = nullptr;
    if (pageScript && pageScript->GetSession() == settled)
        pageScript->SetSession(nullptr);
}

void CWebServer::ServeInSession(const CByteArray& request, CByteArray& response, const CString& method,
                                CVariant& requestTextValue, CWebSession::SFirstRequest& first)
{
    if (isWebSocket)
    {
        if (pageScript)
        {
            pageScript->SetSession(session);
            SetWebSocketVariables(request);
            ServePage(request, response);
        }
        return;
    }

    AddSessionCookie();

    const bool handshake = IsServerSideWebSocketHandshake();
    const CString requestText = CWebSession::RequestText(methodOrReason, url);
    session->variables[CString("request")] = CVariant(requestText);
    if (session->IsPending() && !handshake)
    {
        requestTextValue = CVariant(requestText);
        first.method = methodOrReason;
    }

    if (pageScript)
    {
        // The page's variables are this request's alone, set in the page's own table.
        CAvlThreadSafeTree<CElement, CVariant>& own = pageScript->GetVariables();
        own.Clear();
        SetText(own, CString("httpReason"), method);
        SetText(own, CString("peerName"), socket ? socket->GetPeerAddress() : CString());
        SetRequestVariables();
        if (method == CString("get") || method == CString("head") || statusCode == CString("101"))
        {
            SetText(own, CString("HTTPGET"), CString("1"));
            for (unsigned i = 0; i < url.query.Count(); ++i)
            {
                const CString name = url.query.GetName(i);
                if (name.IsNotEmpty())
                    SetText(own, CString("GET.") + name, url.query.GetValue(i));
            }
        }
        else if (method == CString("post"))
        {
            SetText(own, CString("HTTPPOST"), CString("1"));
            if (!SetPostVariables(request))
            {
                sendCookies.RemoveAll();
                statusCode = CString("400");
                methodOrReason = GetStatusText(400);
                response = CString("Bad Request").toByteArray(0);
                return;
            }
        }
    }

    if (handshake)
    {
        // "101" switches; a refused upgrade (400, 403) answers its status; no page runs.
        response.count = 0;
        if (!isWebSocket)
            sendCookies.RemoveAll();
        else if (!heldForWebSocket)
        {
            session->Hold();
            heldForWebSocket = true;
        }
        return;
    }

    const bool served = ServePage(request, response);
    session->variables[CString("prevRequest")] = CVariant(requestText);
    SetPageStatus(served, response);
}

void CWebServer::AddSessionCookie()
{
    // As a fresh cookie would be, its storage reused.
    CHttpCookie& cookie = sessionCookie;
    cookie.url = url;
    cookie.name = kSessionCookie;
    cookie.value = sessionId;
    cookie.created = CurrentDateTime();
    sendCookies.AddCookie(cookie);
}

void CWebServer::SetPageStatus(bool served, CByteArray& response)
{
    if (served && response.count)
    {
        statusCode = CString::fromUInt(pageStatus);
        methodOrReason = GetStatusText(pageStatus);
        return;
    }
    LogGlobalError(CString("Illegal request: %").Arg(url.toString(true)));
    response = CString("Requested content not found from this server").toByteArray(0);
    statusCode = CString("404");
    methodOrReason = GetStatusText(404);
}
