#include "display/CWebConfig.h"

#include "common/base/CFile.h"
#include "common/base/CLogger.h"
#include "common/base/CSocket.h"
#include "common/base/CStringArray.h"
#include "common/feeds/CRaceServer.h"
#include "common/feeds/RaceControl.h"
#include "common/widgets/FolderPaths.h"
#include "display/CTrackboardScript.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include <QtGlobal>

CMonitor* webMonitor = nullptr;
CRaceState* webRaceState = nullptr;

namespace
{
// Locked by itself: the main window sets it while connections read it.
CControlKey g_controlKey;
std::atomic<int> g_listenPort{CWebConfig::kPort};

const unsigned kIdleTimeOutMs = 20000;
// The display's own documents lie below this resource folder and come before the shared ones
// of the same name (its "index.script" is the display's start page, not the timing program's).
const char* const kOwnDocuments = ":/monitor/";
const unsigned kMaxPictureName = 100;

bool StartsWithColon(const CString& path)
{
    return path.Length() > 0 && path.GetAt(0) == CChar(':');
}

bool EndsWithNoCase(const CString& text, const char* suffix)
{
    const CByteArray bytes = text.toByteArray(0);
    const size_t n = strlen(suffix);
    if (bytes.count < n)
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        char c = static_cast<char>(bytes.data[bytes.count - n + i]);
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

// The gallery folder, ending with "/"; nothing is created here.
CString GalleryFolder()
{
    CString folder = UserFolderPath(CString("sponsors/"), false);
    if (folder.IsNotEmpty() && folder.GetAt(folder.Length() - 1) != CChar('/'))
        folder += CString("/");
    return folder;
}
} // namespace

// ---- One connection ----

CWebConfigConnection::CWebConfigConnection(CSocket* accepted, unsigned idleTimeOut)
    : CWebServer(accepted, new CTrackboardScript(accepted, webRaceState, &smtpServer, &authenticationServer), false,
                 idleTimeOut)
{
    // The guard goes with the script, which a background page may take over from the connection.
    CTrackboardScript* script = static_cast<CTrackboardScript*>(pageScript);
    script->SetFileWriteGuard([script](const char* builtin, const CString& path, const CByteArray* data) {
        if (!script->HasControlRights())
        {
            CSocket* connection = script->GetConnection();
            racecontrol::LogRefusal(builtin, connection ? connection->GetPeerAddress() : CString());
            return false;
        }
        return MayWriteFile(builtin, path, data);
    });
    const CString root = GetDocumentRoot();
    if (StartsWithColon(root))
    {
        const CString prefix(":/include/");
        PreloadInclude(prefix, root + CString("include/helpers.include"));
        // The user's own copies replace the built-in ones of the same name, and add new ones.
        const CStringArray own =
            ListFolder(UserFolderPath(CString("documentRoot/include"), false), CString("*.*"), false, true);
        for (unsigned i = 0; i < own.count; ++i)
            PreloadInclude(prefix, own.data[i]);
    }
    Start(false);
}

CWebConfigConnection::~CWebConfigConnection()
{
    // A blocked read or write ends before the thread is joined.
    if (socket)
        socket->CloseSocket();
    Stop();
}

void CWebConfigConnection::PreloadInclude(const CString& prefix, const CString& path)
{
    CByteArray bytes;
    if (LoadFile(bytes, path))
    {
        const CStringArray parts = path.Split(CString("/"), false);
        AddMemoryFile(prefix + parts.data[parts.count - 1], bytes);
        return;
    }
    CLogger scope("PreloadInclude");
    scope.LogError(CString("Failed to load %").Arg(path));
}

void CWebConfigConnection::HandleRequest(const CByteArray& request, CByteArray& response)
{
    // A WebSocket connection keeps what its upgrade brought; its frames carry no headers.
    if (!isWebSocket)
    {
        const SControlRequest control = racecontrol::ReadRequest(
            socket ? socket->GetPeerAddress() : CString(), methodOrReason.toLower(),
            receivedHeaders.Find(CString("sec-websocket-key")) != nullptr, receivedHeaders);
        SControlGrant grant = racecontrol::CheckRequest(control, g_controlKey);
        // Whoever sits at the display PC is no operator of the timing PC.
        grant.loopback = false;
        if (CRaceScript* race = dynamic_cast<CRaceScript*>(pageScript))
            race->SetControl(grant, &g_controlKey);
        if (grant.key == EKeyCheck::Failed)
            WaitForStop(racecontrol::FailureDelayMs());
    }
    CWebServer::HandleRequest(request, response);
}

bool CWebConfigConnection::LoadFile(CByteArray& out, const CString& path)
{
    out.count = 0;
    if (StartsWithColon(path))
    {
        const CString root = GetDocumentRoot();
        if (path.Left(root.Length()) == root &&
            ReadResource(CString(kOwnDocuments) + path.Mid(root.Length()), out))
            return true;
        if (ReadResource(path, out))
            return true;
    }
    else if (FileExists(path))
    {
        out = ::LoadFile(path);
        return true;
    }
    // The user's further documents; a visitor's lookup creates no folder.
    CString candidate;
    if (CMyWebServer::UserDocumentPath(path, candidate) && FileExists(candidate))
    {
        out = ::LoadFile(candidate);
        return true;
    }
    const CString root = GetDocumentRoot();
    if (root.IsNotEmpty() && path.Find(root, 0) == 0)
    {
        CString resource = path;
        resource.Replace(root, CString(":/"));
        return ReadResource(resource, out);
    }
    return false;
}

void CWebConfigConnection::Log(const CString& text)
{
    if (IsGlobalLogOn())
        LogGlobalLine(text);
}

bool CWebConfigConnection::IsPictureName(const CString& name)
{
    const CByteArray bytes = name.toByteArray(0);
    if (bytes.count == 0 || bytes.count > kMaxPictureName || bytes.data[0] == '.')
        return false;
    for (unsigned i = 0; i < bytes.count; ++i)
        if (bytes.data[i] == '/' || bytes.data[i] == '\\' || bytes.data[i] == 0)
            return false;
    return EndsWithNoCase(name, ".png") || EndsWithNoCase(name, ".jpg") || EndsWithNoCase(name, ".jpeg");
}

bool CWebConfigConnection::IsPictureContent(const CByteArray& data)
{
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    static const unsigned char jpeg[3] = {0xff, 0xd8, 0xff};
    if (data.count >= sizeof png && memcmp(data.data, png, sizeof png) == 0)
        return true;
    return data.count >= sizeof jpeg && memcmp(data.data, jpeg, sizeof jpeg) == 0;
}

bool CWebConfigConnection::MayWriteFile(const char* builtin, const CString& path, const CByteArray* data)
{
    const CString folder = GalleryFolder();
    const CString name = path.Mid(folder.Length());
    const char* reason = nullptr;
    if (folder.IsEmpty() || path.Left(folder.Length()) != folder)
        reason = "not in the sponsor picture folder";
    else if (!IsPictureName(name))
        reason = "not a plain .png, .jpg or .jpeg name";
    else if (data && !IsPictureContent(*data))
        reason = "not a PNG or JPEG picture";
    else if (!data)
    {
        const CStringArray listed = ListFolder(folder, CString("*.*"), false, false);
        bool found = false;
        for (unsigned i = 0; i < listed.count && !found; ++i)
            found = listed.data[i] == name;
        if (!found)
            reason = "no such picture";
    }
    if (!reason)
        return true;
    LogGlobalError(CString("%(): '%' refused: %").Arg(CString(builtin)).Arg(path).Arg(CString(reason)));
    return false;
}

// ---- The server ----

// Outside any namespace: the macro names the bundle's own registration function.
static void InitDisplayDocuments()
{
    Q_INIT_RESOURCE(trackboard_documents);
}

CWebConfig::CWebConfig(CAppFolders*, CRaceState* raceState, CMonitor* mainWindow, int port)
    : listener(nullptr), server(nullptr)
{
    static std::once_flag documents;
    std::call_once(documents, InitDisplayDocuments);
    webMonitor = mainWindow;
    webRaceState = raceState;
    CWebServer::SetDocumentRoot(CString(":"), false);
    CWebServer::SetStartPage(CString("index.script"));

    listener = new CSocket(port);
    // Listens, and on failure writes "Faild to start listener?" in its scope "CSocketServer".
    server = new CSocketServer<CWebConfigConnection>(listener, kIdleTimeOutMs);
    if (server->IsRunning())
    {
        LogGlobalLine(CString("CWebConfig server is up and running!"));
        return;
    }
    // The program goes on without its web interface.
    LogGlobalError(CString("Socket server failed to start!"));
    delete server;
    server = nullptr;
    delete listener;
    listener = nullptr;
}

CWebConfig::~CWebConfig()
{
    if (server)
    {
        server->RequestStop();
        delete server;
        server = nullptr;
    }
    delete listener;
    listener = nullptr;
}

bool CWebConfig::IsRunning() { return server && server->IsRunning(); }

int CWebConfig::GetPort() const { return listener ? listener->GetPort() : 0; }

void CWebConfig::SetControlKey(const CString& key) { g_controlKey.Set(key); }

CControlKey& CWebConfig::GetControlKey() { return g_controlKey; }

void CWebConfig::SetListenPort(int port) { g_listenPort = port; }

int CWebConfig::GetListenPort() { return g_listenPort; }
