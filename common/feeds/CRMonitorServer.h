#pragma once
// The RMonitor feed for scoreboards and timing screens: a TCP server (port 50000 by default)
// whose feed thread compares the live race with what it has sent, once a second while clients
// are connected, and appends RMonitor records to every client's queue. It only sends; nothing a
// client writes is read. The GUI thread creates and deletes it and writes the two switches; the
// race state is read under its own lock, the lap records as copies.

#include "common/base/CArray.h"
#include "common/base/CByteArray.h"
#include "common/base/CSocket.h"
#include "common/base/CString.h"
#include "common/base/CStringArray.h"
#include "common/base/CThread.h"
#include "common/feeds/CRMonitorHandler.h"
#include "common/feeds/RMonitorRecord.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRunType.h"
#include "common/web/CSocketServer.h"

#include <atomic>
#include <map>
#include <string>

class CRaceState;

class CRMonitorServer : public CThread
{
public:
    static constexpr int kDefaultPort = 50000;
    static constexpr unsigned kIdleTimeOutMs = 30000;
    static constexpr int kCycleMs = 1000;
    static constexpr int kIdlePollMs = 2000;

    // $COMP carries the competition licence as an eighth field.
    static std::atomic<bool> transmitLicense;
    // Every $B is followed by $INFO.
    static std::atomic<bool> transmitRaceInfo;

    // The last position record of one competitor: its record's timestamp then, and the place
    // that the clients were told. A competitor not yet sent reads 0 for both.
    struct SSent
    {
        unsigned long long stamp = 0;
        int position = 0;
    };
    // By registration number: a scoreboard keeps the last place each number was given, so
    // whoever moves, by its own passing or by another's, is sent again.
    typedef std::map<std::string, SSent> CSentPositions;

    // What the feed remembers from one cycle to the next; the feed thread's own.
    struct SFeedState
    {
        int lastRunState = 0;
        unsigned announcedNumber = 0;
        unsigned lastNumber = 0;
        unsigned long long lastStart = 0;
        unsigned lastClientCount = 0;
        CRunType lastRunType;
        CArray<CLapRecord> raceOrder;
        CArray<CLapRecord> bestLapOrder;
        CSentPositions raceSent;    // $G, race order
        CSentPositions lapSent;     // $H, best-lap order
        CStringArray sentThisCycle;
    };

    // raceState: not owned, outlives the server. Port 0 takes a free port. cycleMs 0 leaves
    // the cycles to the caller (RunCycle): the feed thread then only waits for its stop.
    explicit CRMonitorServer(CRaceState* raceState, int port = kDefaultPort, int cycleMs = kCycleMs,
                             int idlePollMs = kIdlePollMs);
    ~CRMonitorServer() override;

    // The port listened on; 0 when listening failed.
    int GetPort() const;
    bool IsListening() const { return listening; }
    // Connected clients, under the handler lock.
    unsigned Count() { return socketServer.Count(); }
    // Bytes queued for all clients and not yet taken by their senders.
    unsigned long long Waiting();

    // Appends the bytes to every client's queue; never touches the network.
    void Broadcast(const CByteArray& bytes);
    // As Latin-1, "?" for what Latin-1 lacks.
    void Broadcast(const CString& text);

    void SendReset(bool useNow);
    void SendRunInfo(unsigned runNumber);
    void SendNoRun();
    void SendCompetitor(const CLapRecord& record);
    void SendPassing(const CLapRecord& record);
    void SendRacePosition(const CLapRecord& record);
    void SendPracticePosition(const CLapRecord& record);
    void SendHeartbeat();

    // Mode 1 race order, mode 0 best-lap order; positions from the order, or the grid while
    // nobody has passed.
    static void SortLapRecordsForFeed(CArray<CLapRecord>& records, int mode);

    // The state a feed starts from: the run state as it is now.
    SFeedState StartFeed();
    // One cycle after its wait: heartbeat, then what changed. Only one thread at a time.
    void RunCycle(SFeedState& feed);

    // The feed's texts of a run's state, six characters (empty for a state it does not know).
    static const char* FlagText(unsigned runState, int flag, bool finished);
    // The competitor's RMonitor registration number: regid, else transponder_1.
    static const CString& Key(const CLapRecord& record);

    // Class names since the last reset (number = index + 1) and competitors announced since
    // the last reset or full announcement; the feed thread's.
    CStringArray classes;
    CStringArray competitors;

protected:
    void run() override;

private:
    CRaceState* raceState; // not owned
    CSocket listener;
    CSocketServer<CRMonitorHandler> socketServer;
    const bool listening;
    const int cycleMs;
    const int idlePollMs;
    CRMonitorRecord record; // reused for every record; the feed thread's
};
