#pragma once
// The slave instance's link to its master: a worker thread that keeps a WebSocket to the
// master's "master.script" open, sends the slave's own records one frame each, and turns what
// the master sends into GUI commands and events of this program (handleMasterData). The main
// window owns one client for the program's life and calls Start, Stop, Transmit and
// IsConnected from the GUI thread; everything else runs on the client's thread.

#include "common/base/CArray.h"
#include "common/base/CByteArray.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CString.h"
#include "common/base/CThread.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/web/CHttpClient.h"
#include "common/web/CUrl.h"

#include <atomic>

class CSlaveClient : public CThread
{
public:
    static constexpr int kMasterPort = 8080;
    static constexpr int kReadTimeOutMs = 1000;
    // The opening handshake may take longer than a read of the loop, so also a busy master's.
    static constexpr int kHandshakeTimeOutMs = 5000;
    static constexpr int kReconnectPauseMs = 1000;

    CSlaveClient();
    ~CSlaveClient() override;

    // Stops a running link, then follows the master at address (a host, or any URL: only its
    // host is kept). controlKey: the slave's "remoteControlKey", sent as a Bearer key in every
    // opening handshake so the master executes what the slave sends. Returns at once: the
    // link is opened on the client's thread.
    void Start(const CString& address, const CString& controlKey = CString());
    void Stop();
    bool IsConnected();
    // Queued while the link is up. While it is down the record is dropped, logged and counted,
    // and the queue emptied: the master re-times what it gets, so a late record would be wrong.
    void Transmit(const CSlaveEvent& event);

    // Records dropped by Transmit since construction.
    unsigned long long GetDroppedCount() const { return dropped.load(); }
    unsigned GetOutgoingCount();
    CUrl GetUrl();

    // ws://<host>:8080/web/master.script, whatever scheme, port or path the address held.
    static CUrl MasterUrl(const CString& address);

protected:
    void run() override;

private:
    void ReadFrame();
    void DropHalfOpenLink();
    void SendOutgoing();

    CHttpClient client;
    CArray<CSlaveEvent> outgoing; // under outgoingLock
    CCriticalSection outgoingLock;
    CUrl url; // set by Start while the thread is stopped
    std::atomic<unsigned long long> dropped{0};
};

// One frame of master data (or of a relay server's): the slave events it holds, one after the
// other, become GUI commands in g_guiCommands and events in g_decoderEvents. Only the event
// types a slave may take from outside are queued; full queues drop silently.
void handleMasterData(const CByteArray& payload);
