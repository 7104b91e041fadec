#pragma once
// Reads another timing system's RMonitor scoreboard feed (CR LF Latin-1 text records over TCP, or a
// serial line) and mirrors the run it describes into a race state: competitors, a run-type
// guess and run control, flags, the track, and every completed lap as a passing. Events go to
// the owner queue, GUI commands through PushRemoteCommand. One thread reads the link and owns
// every map and text below; isConnected is read from elsewhere. The race state is not owned
// and is only touched under its lock.

#include "common/base/CDateTime.h"
#include "common/base/CSerialPort.h"
#include "common/base/CSocketClient.h"
#include "common/base/CString.h"
#include "common/base/CStringArray.h"
#include "common/base/CThread.h"
#include "common/decoders/CDecoder.h"
#include "common/race/CDriver.h"

#include <atomic>
#include <map>
#include <set>

class CRaceClock;
class CRaceState;

class CRMonitorFeedReader : public CDecoder, public CThread
{
public:
    // How long the reader waits; tests shorten them.
    struct STimings
    {
        STimings() : retryMs(1000), lineTimeOutMs(1000), clearPauseMs(100), idleTimeOutSeconds(15), clock(nullptr)
        {
        }
        int retryMs;                 // after a link that failed or is down
        int lineTimeOutMs;           // one wait for a line
        int clearPauseMs;            // after clearing the timer view, before the run's first events
        unsigned idleTimeOutSeconds; // a silent connection is dropped and made again
        const CRaceClock* clock;     // the PC clock from the first record on; null: the system's
    };

    enum Transport
    {
        Serial = 1,
        Network = 2
    };

    // The reader states, in the race state's run-state codes.
    enum State
    {
        Idle = 1,
        Prepared = 2,
        Running = 4
    };

    // raceState and owner: not owned, outlive the reader. Any transport but 1 and 2 ends the
    // thread at once (tests feed HandleRecord themselves then). Starts the thread.
    CRMonitorFeedReader(CRaceState* raceState, CEvents* owner, const CDecoderSettings& settings,
                        int transport, const STimings& timings = STimings());
    ~CRMonitorFeedReader() override;

    bool isConnected() override { return connected.load(); }
    CString connectionFailure() override { return socketClient.GetFailure(); }

    // One received line without its CR LF. The reader's thread calls it for every line; a test
    // may call it instead while no thread reads.
    void HandleRecord(const CString& line);

    // The fields of a line: split at the commas outside double quotes, the quotes dropped (an
    // unmatched one runs to the end of the line), each field trimmed.
    static void SplitFields(const CString& line, CStringArray& fields);
    // "h:mm:ss" or "h:mm:ss.zzz" with any number of hours, in milliseconds; ok false (and 0)
    // for any other text. An empty text gives 0 with ok true.
    static unsigned long long ParseDuration(const CString& text, bool& ok);
    // The CRC-16/MCRF4XX of the competitor's name, first name first, "-", the registration number.
    static CString MakeRegId(const CDriver& competitor, const CString& registration);

    // Reader state, for tests on the reader's thread (or while no thread reads).
    int GetState() const { return state; }
    // Lines that began with "$" since the reader was made; any thread.
    unsigned long long GetRecordCount() const { return records.load(); }

protected:
    void run() override;

private:
    struct SLapRecord
    {
        SLapRecord() : laps(0), total(0), sourceTotal(0), bestLap(0), bestLapTime(0), place(0), lapsTaken(false) {}
        CDriver competitor;
        unsigned int laps;
        unsigned long long total;       // the last passing time: the source's total after the offset
        unsigned long long sourceTotal; // the source's total of the last passing, as it wrote it
        unsigned int bestLap;
        unsigned long long bestLapTime;
        unsigned int place; // the source's last $G position; 0 none
        bool lapsTaken;     // the mirror holds laps, the source's count since the last passing
        CArray<unsigned long long> lapTimes;
    };

    // Opens the socket client and waits for its connection; false when none came up.
    bool Connect();
    void ReadSerialLine();
    void ReadSocketLine();
    void ResetFeed();
    void UpdateCompetitor(CDriver& competitor, bool changed);
    // The mirrored record of the car takes the competitor's data and transponder.
    void FollowCar(const CDriver& before, const CDriver& competitor);

    void HandleCompetitor(const CStringArray& fields, bool comp);
    void HandleClass(const CStringArray& fields);
    void HandleRun(const CStringArray& fields);
    void StartNewRun(unsigned int id, const CString& description);
    void HandleTrack(const CStringArray& fields);
    void HandleFlag(const CStringArray& fields);
    void HandleFlagText(const CString& flagText, int durationType, int sorting);
    void HandlePosition(const CStringArray& fields, bool bestLap);
    // Orders the mirror by the source's places, the record's new one included.
    void TakePlace(SLapRecord& record, unsigned int place);
    void HandleInit(const CString& line);
    void HandlePassing(const CStringArray& fields);

    // A time field of the record; a malformed one reads as 0 and is logged.
    unsigned long long Duration(const CStringArray& fields, unsigned int index);
    unsigned long long Duration(const CStringArray& fields, unsigned int index, bool& ok);
    CString Field(const CStringArray& fields, unsigned int index) const;
    // An event carrying the settings' decoder type at location 0, timeline 0.
    CEvent MakeEvent(int type, unsigned long long time, unsigned long long value) const;
    void Push(int type, unsigned long long time = 0);
    void PushCommand(int code, const CString& text);
    void Pause(int ms);
    // The race state's current flag and lights, under its lock.
    int CurrentFlag();
    int CurrentLights();
    unsigned long long OffsetOrNow() const;

    CRaceState* raceState; // not owned
    int transport;
    STimings m_timings;
    std::atomic<bool> connected;
    std::atomic<unsigned long long> records;
    CDateTime stopwatch;
    CSerialPort serialPort;
    CSocketClient socketClient;

    int state;
    unsigned int runId;
    unsigned int lapsToGo;
    unsigned long long firstRaceTime;
    unsigned long long lastPassingTime;

    // The two most recent raw lines; one of the three slots stays free.
    CString history[3];
    unsigned int historyRead;
    unsigned int historyWrite;

    CString runDescription; // lower-cased, without a group part
    CString runName;
    CString timeToGoText;
    CString raceTimeText;
    CString flagText;
    CString trackName;
    CString trackLengthText;
    CString currentLine; // for the error lines of a malformed field

    // Registration numbers name one competitor whatever their case (CString's < ignores it).
    std::map<CString, CDriver> competitors;
    std::map<unsigned int, CString> classNames;
    std::set<unsigned int> announced;
    std::map<CString, SLapRecord> lapRecords;

    bool runRecordSeen;
    bool yellowSeen;
    bool redSeen;
    bool finished; // the reader showed the source's chequered flag in the running run
    bool groupPending;
};
