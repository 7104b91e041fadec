#pragma once
// The relay publisher: a worker thread that pushes the live race state to an outside relay
// server, as binary race-state frames over one WebSocket ("ws://" or "wss://") or as JSON
// posted at most once a second (any other address). A new run or run state starts again with
// a full update. The main window creates it with its live race state and deletes it; only
// IsPublishing is called from other threads while it runs.

#include "common/base/CString.h"
#include "common/base/CThread.h"
#include "common/web/CHttpClient.h"

#include <atomic>

class CDateTime;
class CLogger;
class CRaceState;

class CRelayClient : public CThread
{
public:
    static constexpr long long kPingMs = 10000;
    static constexpr long long kPongMs = 15000;
    static constexpr int kIdlePauseMs = 500;
    static constexpr int kPassPauseMs = 1000;
    // The longest wait for one answer (a post, the handshake, the rest of a frame), and so
    // about the longest a delete waits for a relay server that stalls.
    static constexpr int kWebSocketReadTimeOutMs = 2000;
    static constexpr int kHttpReadTimeOutMs = 4000;

    // raceState: the main window's live state, not owned, outlives the publisher. relayUrl:
    // "publisherUrl". acceptCommands: "publisherAcceptCommands"; while false, whatever the
    // relay server sends is logged and dropped, so it cannot start or stop runs. Starts the
    // thread; the link is opened on it.
    CRelayClient(CRaceState* raceState, const CString& relayUrl, bool acceptCommands = false);
    // Asks the thread to stop, lets it end its current wait, then closes the link.
    ~CRelayClient() override;

    bool IsPublishing();
    // Exactly "ws://" or "wss://" at the start: the scheme test is case-sensitive.
    static bool IsWebSocketAddress(const CString& relayUrl);

protected:
    void run() override;

private:
    void webSocketPublisher();
    void httpPublisher();
    bool OpenWebSocket();
    // Reads the run number, run state and update time; true when an update is due.
    bool ChangeDetection(CLogger& scope, bool webSocket);
    void UpdateDone(CLogger& scope, bool ok);
    void HandleFrame(CLogger& scope, const CByteArray& payload, CDateTime& pongTimer);

    // Used by the publisher's thread only, and by the destructor after it has ended.
    int lastRunState = 0;
    int lastRunNumber = 0;
    unsigned long long currentUpdateTime = 0;
    unsigned long long previousUpdateTime = 0;
    std::atomic<bool> publishing{false};
    CHttpClient client;
    CRaceState* raceState; // not owned
    CString relayUrl;
    const bool acceptCommands;
};
