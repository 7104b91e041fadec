#include "common/feeds/CRaceServer.h"

#include "common/base/CFile.h"
#include "common/base/CLogger.h"
#include "common/base/CSocket.h"
#include "common/base/CStringArray.h"
#include "common/feeds/CMasterEventRing.h"
#include "common/feeds/CRaceScript.h"
#include "common/feeds/RaceControl.h"
#include "common/widgets/FolderPaths.h"

namespace
{
// Written only while no accept thread runs; connections read them without a lock.
CRaceState* g_raceState = nullptr;
CString g_emailServer;
CString g_authenticationServer;
CString g_sharedSecret;
// Locked by itself: the main window may change it while connections read it.
CControlKey g_controlKey;

const unsigned kIdleTimeOutMs = 20000;

bool StartsWithColon(const CString& path)
{
    return path.Length() > 0 && path.GetAt(0) == CChar(':');
}
} // namespace

// The parts are trimmed, so a part " .." that the web layer let through would become ".." here:
// any empty, "." or ".." part after the first refuses the lookup.
bool CMyWebServer::UserDocumentPath(const CString& path, CString& candidate)
{
    const CStringArray parts = path.Split(CString("/"), true);
    if (parts.count < 2)
        return false;
    CString rest;
    for (unsigned i = 1; i < parts.count; ++i)
    {
        const CString& part = parts.data[i];
        if (part.IsEmpty() || part == CString(".") || part == CString(".."))
            return false;
        if (i > 1)
            rest += CString("/");
        rest += part;
    }
    // A visitor's lookup never creates folders.
    candidate = UserFolderPath(CString("documentRoot/") + rest, false);
    return true;
}

// ---- One connection ----

CMyWebServer::CMyWebServer(CSocket* accepted, unsigned idleTimeOut)
    : CWebServer(accepted,
                 new CRaceScript(accepted, g_raceState, &g_emailServer, &g_authenticationServer),
                 false, idleTimeOut)
{
    const CString root = GetDocumentRoot();
    // With a document-root folder the includes are read from that folder.
    if (StartsWithColon(root))
    {
        const CString memoryFolder(":/include/");
        PreloadInclude(memoryFolder, root + CString("include/helpers.include"));
        PreloadInclude(memoryFolder, root + CString("include/competitors.include"));
        // The user's own copies replace the resource ones of the same name.
        const CStringArray own =
            ListFolder(UserFolderPath(CString("documentRoot/include"), false), CString("*.*"), false, true);
        for (unsigned i = 0; i < own.count; ++i)
            PreloadInclude(memoryFolder, own.data[i]);
    }
    Start(false);
}

CMyWebServer::~CMyWebServer()
{
    // A blocked read or write ends before the thread is joined.
    if (socket)
        socket->CloseSocket();
    Stop();
}

void CMyWebServer::PreloadInclude(const CString& memoryFolder, const CString& path)
{
    CByteArray bytes;
    if (LoadFile(bytes, path))
    {
        const CStringArray parts = path.Split(CString("/"), false);
        AddMemoryFile(memoryFolder + parts.data[parts.count - 1], bytes);
        return;
    }
    CLogger scope("PreloadInclude");
    scope.LogError(CString("Failed to load %").Arg(path));
}

void CMyWebServer::HandleRequest(const CByteArray& request, CByteArray& response)
{
    // A WebSocket connection keeps what its upgrade brought; its frames carry no headers.
    bool keyFailed = false;
    if (!isWebSocket)
    {
        const SControlRequest control = racecontrol::ReadRequest(
            socket ? socket->GetPeerAddress() : CString(), methodOrReason.toLower(),
            receivedHeaders.Find(CString("sec-websocket-key")) != nullptr, receivedHeaders);
        const SControlGrant grant = racecontrol::CheckRequest(control, g_controlKey);
        if (CRaceScript* race = dynamic_cast<CRaceScript*>(pageScript))
            race->SetControl(grant, &g_controlKey);
        keyFailed = grant.key == EKeyCheck::Failed;
        if (keyFailed)
            WaitForStop(racecontrol::FailureDelayMs());
    }
    CWebServer::HandleRequest(request, response);
    // Said after the page, whose upgrade answer starts from no headers.
    if (keyFailed)
        sendHeaders[CString("X-Control-Key")] = CString(racecontrol::kKeyRefused);
}

bool CMyWebServer::LoadFile(CByteArray& out, const CString& path)
{
    out.count = 0;
    if (StartsWithColon(path))
    {
        if (ReadResource(path, out))
            return true;
    }
    else if (CachedFileExists(path))
    {
        // As LoadFile, with the disk's copy from the file cache.
        if (!LoadMemoryFile(path, out))
            ReadCachedFile(path, out);
        return true;
    }
    CString candidate;
    if (UserDocumentPath(path, candidate))
    {
        if (FileExists(candidate))
        {
            out = ::LoadFile(candidate);
            return true;
        }
    }
    const CString root = GetDocumentRoot();
    if (root.IsNotEmpty() && path.Left(root.Length()) == root)
        return ReadResource(CString(":/") + path.Mid(root.Length()), out);
    return false;
}

void CMyWebServer::Log(const CString& text)
{
    if (IsGlobalLogOn())
        LogGlobalLine(text);
}

// ---- The server ----

CRaceServer::CRaceServer(CRaceState* raceState, const CString& documentRoot, const CString& emailServer,
                         const CString& authenticationServer, const CString& sharedSecret, int port)
    : listener(nullptr), socketServer(nullptr)
{
    g_raceState = raceState;
    g_emailServer = emailServer;
    g_authenticationServer = authenticationServer;
    g_sharedSecret = sharedSecret;

    CWebServer::SetDocumentRoot(documentRoot, true);

    // The master's events have their ring from the start, at write position 0: a slave page that
    // reads before the master's first event then takes position 0 and receives that event too.
    if (raceState)
        CMasterEventRing::Of(*raceState, true);

    listener = new CSocket(port);
    socketServer = new CSocketServer<CMyWebServer>(listener, kIdleTimeOutMs);
    if (socketServer->IsRunning())
    {
        LogGlobalLine(CString("Web server is up and running!"));
        return;
    }
    LogGlobalError(CString("Socket server failed to start!"));
    delete socketServer;
    socketServer = nullptr;
    delete listener;
    listener = nullptr;
}

CRaceServer::~CRaceServer()
{
    if (socketServer)
    {
        socketServer->RequestStop();
        delete socketServer;
        socketServer = nullptr;
    }
    delete listener;
    listener = nullptr;
}

bool CRaceServer::IsRunning()
{
    return socketServer && socketServer->IsRunning();
}

int CRaceServer::Count()
{
    return socketServer ? static_cast<int>(socketServer->Count()) : 0;
}

int CRaceServer::GetPort() const
{
    return listener ? listener->GetPort() : 0;
}

CRaceState* CRaceServer::GetRaceState() { return g_raceState; }
const CString* CRaceServer::GetEmailServer() { return &g_emailServer; }
const CString* CRaceServer::GetAuthenticationServer() { return &g_authenticationServer; }
const CString* CRaceServer::GetSharedSecret() { return &g_sharedSecret; }
void CRaceServer::SetControlKey(const CString& key) { g_controlKey.Set(key); }
CControlKey& CRaceServer::GetControlKey() { return g_controlKey; }
