#pragma once
// The display's configuration web server: a browser on the track network sees whether the
// display is connected and, with control rights, changes its address, text, panel and
// checkered flag, restarts its client and keeps its sponsor pictures; the race pages run on
// the display's copy of the race. The main window makes the one CWebConfig at start and deletes
// it at its end; the accept thread and one thread per connection run beside the GUI thread.

#include "common/base/CByteArray.h"
#include "common/base/CString.h"
#include "common/web/CSocketServer.h"
#include "common/web/CWebServer.h"

class CAppFolders;
class CControlKey;
class CMonitor;
class CRaceState;
class CSocket;

// One connection: its own display script, the display's documents first, then the shared ones.
class CWebConfigConnection : public CWebServer
{
public:
    // accepted: owned. Made on the accept thread; preloads the includes, then starts its thread.
    CWebConfigConnection(CSocket* accepted, unsigned idleTimeOut);
    ~CWebConfigConnection() override;

    // Tells the script the request's half of the control rule (never the loopback half: the
    // display PC is no timing PC) before the page sees the request.
    void HandleRequest(const CByteArray& request, CByteArray& response) override;
    bool LoadFile(CByteArray& out, const CString& path) override;
    void Log(const CString& text) override;

    // Stores the file at path as the in-memory file prefix + its name.
    void PreloadInclude(const CString& prefix, const CString& path);

    // What save() and erase() of this server may do, given control rights: only a sponsor
    // picture of the gallery folder (see IsPictureName), and erase only a listed one.
    static bool MayWriteFile(const char* builtin, const CString& path, const CByteArray* data);

    // A plain name (no "/", "\" or NUL, no leading ".", at most 100 bytes) ending ".png", ".jpg"
    // or ".jpeg" in any case.
    static bool IsPictureName(const CString& name);
    // Starts with the PNG or the JPEG signature.
    static bool IsPictureContent(const CByteArray& data);

private:
    CString smtpServer;           // empty: the display sends no mail
    CString authenticationServer; // empty
};

class CWebConfig
{
public:
    static constexpr int kPort = 8081;

    // folders: not used. raceState and mainWindow: not owned, outlive the server. port 0 takes
    // a free one (tests).
    CWebConfig(CAppFolders* folders, CRaceState* raceState, CMonitor* mainWindow, int port = kPort);
    virtual ~CWebConfig();
    CWebConfig(const CWebConfig&) = delete;
    CWebConfig& operator=(const CWebConfig&) = delete;

    bool IsRunning();
    // The port listened on; 0 when not listening.
    int GetPort() const;

    // The display's "remoteControlKey", set by the main window whenever it saves; the next
    // request uses the new key.
    static void SetControlKey(const CString& key);
    static CControlKey& GetControlKey();

    // The port the main window's server takes: kPort unless a test asked for another.
    static void SetListenPort(int port);
    static int GetListenPort();

private:
    CSocket* listener;                                // owned; null when the start failed
    CSocketServer<CWebConfigConnection>* server;      // owned; null when the start failed
};

// The program's one configuration server, made and deleted by the main window.
extern CWebConfig* webConfig;
// Set by the CWebConfig constructor before the accept thread starts; never changed after.
extern CMonitor* webMonitor;
extern CRaceState* webRaceState;
