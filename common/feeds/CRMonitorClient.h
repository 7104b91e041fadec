#pragma once
// The display program's data client for any RMonitor source: runs an RMonitor stream reader on
// the URL's host and port inside its own thread and turns what the reader produces (GUI commands
// in the program's command ring, events in its event queue) into changes of the host's race
// state through the race engine. Keeps the competitors the stream announced, so that later
// passings carry their data. Host values are written under the host's status lock; deletion
// stops the reader and the thread.

#include "common/base/CString.h"
#include "common/base/CThread.h"
#include "common/decoders/CDecoderSettings.h"
#include "common/decoders/CRMonitorFeedReader.h"
#include "common/feeds/CMonitorClient.h"
#include "common/race/CDriver.h"

#include <atomic>
#include <map>

class CEvent;
class CGuiCommand;
class CRaceClock;

class CRMonitorClient : public CMonitorClient, public CThread
{
public:
    // url: the host and port of the RMonitor source. timings and readerClock: the reader's waits
    // and PC clock (null: the system clock), for tests; readerClock is not owned.
    CRMonitorClient(const CUrl& url, const SMonitorHost& host,
                    const CRMonitorFeedReader::STimings& timings = CRMonitorFeedReader::STimings(),
                    const CRaceClock* readerClock = nullptr);
    ~CRMonitorClient() override;

    bool isConnected() override;
    // Records the reader has taken so far; any thread.
    unsigned long long GetRecordCount() const { return m_records.load(); }

    // The waits of one pass with empty queues.
    static constexpr int kConnectedPollMs = 10;
    static constexpr int kUnconnectedPollMs = 1000;

protected:
    void run() override;

private:
    // False when the ring was empty.
    bool HandleCommand();
    // False when the queue was empty.
    bool HandleEvent();
    void Apply(int type, const CString& competitorNumber = CString());
    void ClearLapRecords();
    void SetStatus(int status);

    CDecoderSettings readerSettings;
    CRMonitorFeedReader::STimings m_timings;
    const CRaceClock* m_readerClock; // not owned
    std::atomic<unsigned long long> m_records{0};
    // Competitors the stream announced, by transponder number as decimal text; the client's
    // thread only, kept for the client's life.
    std::map<CString, CDriver> competitors;
};
