#pragma once

#include <atomic>

#include "common/base/CArray.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CDateTime.h"
#include "common/base/CString.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CLapLog.h"
#include "common/race/CLapRecordList.h"
#include "common/race/CRunType.h"

class CByteArray;
class CElement;
class CElementNode;
class CMasterEventRing;
class CRow;
class CRows;
class CRaceClock;
class CStream;
class CStringArray;

// The run in progress, or a run on show: run type and texts, run state and clock, lights and
// flags, bests, one lap record per competitor and a lap log. The race engine (handleEvent)
// feeds it on the GUI thread; every other thread goes through the locked operations, which
// copy records in and out. Owns its records, texts and its own two-slot queue; never the
// queue it was given. Reads the time of day only through its CRaceClock.
class CRaceState : public CCriticalSection
{
public:
    enum RunState
    {
        Stopped = 1,
        Prepared = 2,
        Paused = 3,
        Running = 4
    };

    // The command number of the end-of-run remote command.
    static const unsigned int EndOfRunCommand = 11;

    CRaceState();
    // queue: where AppendEvent and the end-of-run command go; not owned, outlives the state.
    explicit CRaceState(CEvents* queue);
    CRaceState(const CRaceState& other);
    ~CRaceState();

    // Through the stream form: the lap log, the flag picture and the switches are not copied.
    CRaceState& operator=(const CRaceState& other);

    // clock: not owned, outlives the state; null gives the system clock.
    void SetClock(CRaceClock* clock);
    // The clock's time, or the time of the event being replayed; read under the lock.
    unsigned long long Now() const;

    void Clear();
    void ClearLapRecords();

    // Simple values.
    unsigned long long GetBestLapTime();
    CArray<unsigned long long> GetBestSectors();
    unsigned int GetBestSectorCount();
    unsigned int GetLapRecordCount();
    bool HasNoLapRecords();
    bool HasLapLog();
    unsigned long long GetRaceTime();
    unsigned int GetLapTarget();
    unsigned int GetFlaggingPoint();
    void SetFlaggingPoint(unsigned int point);
    void SetIgnorePlainTransponders(bool on);
    void SetAcceptSelectedGroupOnly(bool on);

    // Lap records, each copied in or out under the lock.
    bool GetLapRecord(unsigned int index, CLapRecord& out);
    void SetLapRecord(unsigned int index, const CLapRecord& record);
    bool AppendLapRecord(const CLapRecord& record);
    void SetLapRecords(const CArray<CLapRecord>& records);
    unsigned int GetLapRecords(CArray<CLapRecord>& out);
    CArray<CLapRecord> GetLapRecords(const CString& className);
    CStringArray GetClasses();
    bool FindCompetitorNo(CLapRecord& inOut);
    CLapRecord FindLapRecord(int id);
    CLapRecord FindLapRecord(const CString& transponder);
    void RemoveLapRecord(unsigned int index);
    void ResetLapRecordTimestamp(unsigned int index);
    void ClearLapRecordTimeStamps();
    bool UpdateCompetitorRecord(const CLapRecord& record);
    unsigned int GetNewLapRecords(unsigned long long& since, CArray<CLapRecord>& out);
    unsigned int GetCarsOnTrack();
    bool FindFirstAndLastMoving(CLapRecord& first, CLapRecord& last);
    void CheckMoveToPit();
    unsigned int GetLapLog(unsigned int firstIndex, CArray<CLapRecord>& out);
    void AppendEvent(const CEvent& event);
    void EnsureStopTime(bool setNow);

    // Run clock and run values. Only PauseCheck changes anything: it is the clock step that
    // the event pump runs every 100 ms; the getters read and fix nothing.
    void PauseCheck();
    unsigned long long GetRunningTime();
    unsigned int GetLapCount();
    int GetRemainingLaps(bool countCurrentLap);
    unsigned int GetRemainingTime();
    CString GetRemaining(bool countCurrentLap, bool countUp, bool withHours, bool countDown,
                         bool limitExtraLaps);
    CString GetDurationText(bool withHours);
    // The run length as the remaining text's total: the lap target, the extra laps once a
    // timed run's time is up, else the minutes as "mm:00", or with hours "hh:mm:00" (padded) or
    // "hh:mm"; empty for other duration types.
    CString GetRunLengthText(bool padded);
    bool IsFinished();
    CString GetRaceTitle(bool withTimes, bool withName, bool withGroup);

    // What the engine returns of the record an event changed: all of it, or what a lap-log
    // snapshot keeps (all but the per-lap lists, the passing times and the pit times) for
    // callers that read none of those: at lap 2,000 the lists are some 30 KB a passing.
    enum EResult
    {
        WholeRecord,
        WithoutLapLists
    };
    // The race engine: applies one event under the lock and returns a copy of the record it
    // changed (taken before any re-sort), or a default record (ruid 0).
    CLapRecord handleEvent(const CEvent& event, EResult result = WholeRecord);
    // Applies an event as the event pump did when it happened: the clock step (PauseCheck)
    // on a clock standing at the event's time (never before the race time), then
    // handleEvent. The way to feed a state from stored or derived events (a run rebuilt from
    // its event log, a scoreboard feed, a script), in their order: it reaches the laps,
    // finish lap and finish the live state reached. Afterwards the state reads its own clock
    // again. The result as handleEvent gives it.
    CLapRecord ReplayEvent(const CEvent& event, EResult result = WholeRecord);
    unsigned int GetMaxGrid();
    bool RemoveCompetitorRecord(const CLapRecord& record);
    void AutoStop();
    void UndoAutoStop();
    void UndoStart(unsigned long long time);

    // Standings.
    void SortLapRecords();
    void ApplyPenalties(bool on);
    bool SwapLapRecords(unsigned int a, unsigned int b);
    bool MoveLapRecordUp(unsigned int index);
    bool MoveLapRecordDown(unsigned int index);

    // Merging a received state (display clients, monitors, slave instances).
    void UpdateDeltaState(const CRaceState& received);
    void UpdateOrAppendLapRecord(const CLapRecord& record);

    // Stream form. since 0 writes every record, else those whose timestamp is later;
    // headerOnly writes none.
    bool Write(CStream& stream, unsigned long long since, bool headerOnly);
    bool Read(CStream& stream);
    // Result rows under the lock (built into lw_database): one competitor row per record,
    // only those changed after since when it is not 0; and the run's summary row, whose
    // "data" holds the whole state in its stream form.
    CRows toRows(unsigned long long since);
    CRow toSummaryRow();
    CByteArray toByteArray(unsigned long long since, bool headerOnly);

    // JSON forms, compact UTF-8 text (built into lw_database). The producers hold the lock.
    // toJson: the header and the records changed after baseTime (all for 0); rentalMode 0
    // marks a rental run by its competitors' data source, 1 always, 2 never.
    CByteArray toJson(unsigned long long baseTime, bool withHeader, bool withDetails, int rentalMode);
    CByteArray raceDatabaseToJson();
    CByteArray raceHeaderToJson();
    CByteArray changedRecordsToJson(unsigned long long since);
    // The header object, a detached tree the caller takes over; called under the lock.
    CElementNode* jsonHeader(bool full, bool details, bool rental);
    // Rebuilds the state from a toJson document; false, the state reset, on text that is
    // not JSON or not of version "3", and on the run types it cannot hold. No lock: for
    // states no other thread sees.
    bool fromJson(const CByteArray& json);
    // Ready-made JSON arrays (kind 91, written verbatim): times as quoted "(mm:)ss:zzz"
    // texts, numbers in decimal.
    static CElement TimesToJsonArray(const CArray<unsigned long long>& times);
    static CElement NumbersToJsonArray(const CArray<unsigned int>& numbers);

    CLapRecordList lapRecords; // standings order after every sort
    CLapLog lapLog;            // snapshots, oldest first
    CEvents* eventQueue;       // not owned
    CEvents ownQueue;
    unsigned char flaggingPoint;
    bool applyTimePenalties;
    bool ignorePlainTransponders;
    bool acceptSelectedGroupOnly;
    // The transponders already logged as left out in the run refusedRun.
    CArray<unsigned long long> refusedTransponders;
    unsigned int refusedRun = 0;
    unsigned long long bestLapTime;
    unsigned long long pausedRunningTime;
    CArray<unsigned long long> bestSectors;
    CDateTime writtenAt;
    unsigned int runNumber;
    unsigned int runState;
    CRunType runType;
    CDateTime runClock; // only its start value is used: elapsed = Now() - start
    CString reservedText1;
    CString name;
    CString group;
    CString heat;
    CString track;
    CString length;
    CString organizer; // the timing program's organizer name, for the displays' footer
    CString reservedText3;
    CString reservedText4;
    bool reservedFlag;
    bool finishing;
    int lights;
    int flag; // the track's flag; one given to a competitor leaves it
    CString flagCompetitorNumber;
    unsigned int minLapTime;
    unsigned int moveToPit;
    int remainingLaps;
    unsigned int finishLap;
    unsigned long long firstStartTime;
    unsigned long long startTime;
    unsigned long long stopTime;
    unsigned long long raceTime;
    unsigned long long receivedRunningTime;
    CArray<CEvent::Type> flagStates;
    unsigned int lastFlaggingPoint;
    // The master's ring of events for its slaves; null until the first master event creates
    // it. Set once by its creator, never copied; released with the state through the hook the
    // creator leaves beside it.
    std::atomic<CMasterEventRing*> masterEvents{nullptr};
    void (*releaseMasterEvents)(CMasterEventRing*) = nullptr;

private:
    // Holds the lock for one scope.
    class SHold
    {
    public:
        SHold(CRaceState& state, const char* label) : m_state(state) { m_state.Enter(label); }
        ~SHold() { m_state.Leave(); }
        SHold(const SHold&) = delete;
        SHold& operator=(const SHold&) = delete;

    private:
        CRaceState& m_state;
    };

    // The records to read: unlike lapRecords[i], reading leaves the list's index alone.
    const CLapRecordList& Records() const { return lapRecords; }
    void Construct();
    // The timestamp of a change made now, outside the engine: the current time, or one past
    // the race time when event times run ahead of this clock. The race time never goes back.
    unsigned long long StampNow();
    // Elapsed time of the run clock as the clock step keeps it: moving while running, held at
    // pausedRunningTime otherwise.
    unsigned long long Elapsed() const;
    void SetElapsed(unsigned long long ms);
    // Remaining laps towards a finish lap; the rules of GetRemainingLaps past its target.
    int RemainingLapsTo(unsigned int target, bool countCurrentLap);
    // The finish lap of a time-plus-laps run as it stands, or as it would be fixed now.
    unsigned int EffectiveFinishLap();

    // The record's position from its index in the standings; a change is stamped for the
    // display copies.
    void SetPlace(CLapRecord& record, unsigned int index);
    // Parts of the engine.
    // The settings that can keep a passing's competitor out of the run.
    enum ERefusal
    {
        NotRefused,
        NotPrepared,
        OtherGroup,
        PlainTransponder
    };
    // refusal, when given, says which setting kept a new record from being made.
    CLapRecord* FindOrCreateLapRecord(const CEvent& event, ERefusal* refusal = nullptr);
    // Logs once per run and transponder which setting left a passing out.
    void LogRefusal(const CEvent& event, ERefusal refusal);
    CLapRecord* HandlePassing(const CEvent& event, bool& sortNeeded, bool& lapLogWanted);
    void TakeRaceFlag(const CEvent& event);
    // The laps that end the run: a lap run's target, a timed run's finish lap once its time is
    // up; 0 when none is known.
    unsigned int FinishLapTarget() const;
    void MarkFinishes(unsigned long long flagOut);
    // The finishes of the records as the standings find them, without a sort: a run read back
    // from its stream form (which does not carry them) shows the times its order rests on.
    void FindFinishes();
    void ShowChequeredAtTheTarget(unsigned int laps);
    CLapRecord* HandleCompetitorFlag(const CEvent& event, bool& sortNeeded);
    CLapRecord* HandleFixedPenalty(const CEvent& event, bool& sortNeeded);
    void HandlePointFlag(const CEvent& event);
    CLapRecord* HandleClearPreviousPenalty(const CEvent& event, bool& sortNeeded);
    void HandleStart(bool& sortNeeded);
    void HandleStop(bool& sortNeeded);
    void HandlePrepare();
    void CheckEndOfRun(unsigned long long time);
    void AddPenaltyEntry(CLapRecord& record, const CEvent& event);
    // Whether the record's penalty list takes one more entry; logs when it does not.
    bool RoomForEntry(const CLapRecord& record);
    // A stopped best-lap run that has started: its records' bests hold their time penalties.
    bool BestsHoldPenalties() const;
    // Moves the bests along with a change of the record's time penalty from before.
    void FollowPenalty(CLapRecord& record, unsigned int before, bool& sortNeeded);
    unsigned int LapsRemovedBy(const CPenalty& entry) const;

    CRaceClock* m_clock; // not owned
    // While ReplayEvent runs: the time the clock stands at; else 0.
    unsigned long long m_replayAt;
    // The end-of-run command has gone out in the current finish phase.
    bool m_endOfRunQueued;
    // The timestamp of the records that the event in hand changes.
    unsigned long long m_changeStamp;
};
