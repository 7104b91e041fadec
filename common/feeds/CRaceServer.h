#pragma once
// The timing program's race web server: CRaceServer owns the listening socket and the accept
// thread and keeps the values every connection shares; CMyWebServer is one connection, with its
// own race script, that decides where a document is read from. The GUI thread creates and
// deletes CRaceServer; connections run on their own threads and only read the shared values.

#include "common/base/CByteArray.h"
#include "common/base/CString.h"
#include "common/web/CSocketServer.h"
#include "common/web/CWebServer.h"

class CControlKey;
class CRaceState;
class CSocket;

class CMyWebServer : public CWebServer
{
public:
    // accepted: owned. Made on the accept thread; preloads the includes, then starts its thread.
    CMyWebServer(CSocket* accepted, unsigned idleTimeOut);
    ~CMyWebServer() override;

    // Works out the request's half of the control rule and tells the race script before the
    // page sees the request; the key never reaches the page's variables.
    void HandleRequest(const CByteArray& request, CByteArray& response) override;
    bool LoadFile(CByteArray& out, const CString& path) override;
    void Log(const CString& text) override;

    // Stores the file at path as the in-memory file memoryFolder + its name.
    void PreloadInclude(const CString& memoryFolder, const CString& path);

    // The place below the user folder's "documentRoot" of a document path: its parts after the
    // first, trimmed. False when a part after the first is empty, "." or ".." once trimmed. No
    // folder is created.
    static bool UserDocumentPath(const CString& path, CString& candidate);
};

class CRaceServer
{
public:
    static constexpr int kDefaultPort = 8080;

    // raceState: not owned, outlives the server. documentRoot ":" serves the resources.
    CRaceServer(CRaceState* raceState, const CString& documentRoot, const CString& emailServer,
                const CString& authenticationServer, const CString& sharedSecret,
                int port = kDefaultPort);
    virtual ~CRaceServer();

    CRaceServer(const CRaceServer&) = delete;
    CRaceServer& operator=(const CRaceServer&) = delete;

    bool IsRunning();
    int Count();
    // The port listened on (the free one taken for port 0); 0 when not listening.
    int GetPort() const;

    // The shared values: written by the constructor before the accept thread starts, read-only
    // while a server exists.
    static CRaceState* GetRaceState();
    static const CString* GetEmailServer();
    static const CString* GetAuthenticationServer();
    static const CString* GetSharedSecret();
    // The installation's remote control key ("remoteControlKey"): unlike the others it may
    // change while the server runs, under its own lock; the next request uses the new key.
    static void SetControlKey(const CString& key);
    static CControlKey& GetControlKey();

private:
    CSocket* listener;                           // owned; null when listening failed
    CSocketServer<CMyWebServer>* socketServer;   // owned; null when it failed to start
};
