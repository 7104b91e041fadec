#pragma once
// The display program's WebSocket data client: asks the timing program's "websocket.script"
// for the race state, merges every state it receives into the host's, and forwards the
// display's queued GUI commands and events. Everything after construction happens on the
// client's own thread, the opening of the link too, so that the host's window never waits
// for a server; deletion stops and joins that thread within about a second.

#include "common/base/CThread.h"
#include "common/feeds/CMonitorClient.h"
#include "common/web/CHttpClient.h"

#include <atomic>

class CWSMonitorClient : public CMonitorClient, public CThread
{
public:
    // controlKey: the display's "remoteControlKey"; when set, every opening handshake carries
    // it as a Bearer key, so the server lets the forwarded commands through.
    CWSMonitorClient(const CUrl& url, const SMonitorHost& host, const CString& controlKey = CString());
    ~CWSMonitorClient() override;

    bool isConnected() override;
    // The server answered the last opening handshake that carried the key with a refusal of
    // it: the link follows the race, but the display's commands are not let through.
    bool isKeyRefused() override { return keyRefused.load(); }

    // Commands and events taken from the queues while the link was down, and so lost.
    static unsigned long long GetDroppedCount() { return s_dropped.load(); }

    // The mode-request counter is the process's: tests start it afresh, as a new process would.
    static void ResetModeRequests();

    static constexpr int kReadTimeOutMs = 1000;
    // The opening handshake waits longer than a read: a server answers a wrong key only after
    // its failure delay of a second.
    static constexpr int kHandshakeTimeOutMs = 5000;
    static constexpr long long kSilenceMs = 10000;

protected:
    void run() override;

private:
    void poll();
    void Send();
    // One JSON object out in a binary frame; false when the link is down (the item is lost).
    bool SendJson(const CByteArray& json);
    void RequestMode();
    void ReadFrame();
    // Status 1, "--:--", a fresh protocol state and a new link.
    void Reconnect();
    // The handshake on the connection just opened, with its own time-out; notes whether the
    // server refused the key.
    bool OpenWebSocket();
    void NoteKeyAnswer();

    CHttpClient client;
    unsigned long long lastFrameMs = 0;
    bool sendsKey = false;
    std::atomic<bool> keyRefused{false};
    static std::atomic<unsigned long long> s_dropped;
};
