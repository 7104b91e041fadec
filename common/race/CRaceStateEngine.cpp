// The race engine: one timing event at a time turned into laps, sectors, bests, flags,
// penalties, run states and the finish.

#include "common/base/CLogger.h"
#include "common/race/CRaceState.h"

namespace
{

// The competitor has shown up: "Did not start" and "Did not finish" no longer apply.
void ClearStartFlag(CLapRecord& record)
{
    if (record.flag == CEvent::DidNotStart || record.flag == CEvent::DidNotFinish)
        record.flag = 0;
}

// The flag a record falls back to when its penalties go: none once it has started, else
// "Did not start". A car between laps of a passing-restart run has no lap under way but
// has started all the same.
int StartFlag(const CLapRecord& record)
{
    return record.lapStart != 0 || record.lap != 0 ? 0 : CEvent::DidNotStart;
}

// Laps added or removed by a correction; 0 means one.
unsigned int LapCount(const CEvent& event)
{
    const unsigned int n = static_cast<unsigned int>(event.value);
    return n ? n : 1;
}

// The most laps a record may hold: it keeps a position and a list of passing times per lap
// and one more, and its stream form carries at most 65535 entries in each list. A lap count
// from a scoreboard feed, a correction or a passing beyond it would make the run unwritable
// (and the lists huge).
const unsigned int MostLaps = 65534;

// The most entries of any list of a record that its stream form carries (and reads back).
const unsigned int MostEntries = 65535;

bool HasRoom(unsigned int count)
{
    return count < MostEntries;
}

unsigned int Less(unsigned int value, unsigned long long by)
{
    return value > by ? static_cast<unsigned int>(value - by) : 0;
}

// Every field the same. A competitor with data comes through its copy unchanged, so
// copying it over an identical one can be left out; passings carry their competitor every
// time and the copy goes through the stream form.
bool SameCompetitor(const CDriver& a, const CDriver& b)
{
    if (a.datasource != b.datasource)
        return false;
    // Lengths first: most texts are empty or differ in length when they differ at all.
    for (CString CDriver::*text : CDriver::s_texts)
        if ((a.*text).Length() != (b.*text).Length())
            return false;
    for (CString CDriver::*text : CDriver::s_texts)
        if ((a.*text).IsNotEmpty() && a.*text != b.*text)
            return false;
    return true;
}

// Whether the record's competitor changed.
bool TakeCompetitor(CLapRecord& record, const CDriver& competitor)
{
    if (competitor.HasData() && SameCompetitor(record.competitor, competitor))
        return false;
    record.competitor = competitor;
    return true;
}

// Moves a record's best and second-best lap by a change of its time penalty. A best too
// short to have carried the penalty keeps its value; 0 (none) stays 0.
void ShiftBests(CLapRecord& record, long long seconds)
{
    unsigned long long* const bests[] = {&record.bestlaptime, &record.secondbestlaptime};
    for (unsigned long long* best : bests)
    {
        if (*best == 0)
            continue;
        if (seconds >= 0)
        {
            *best += static_cast<unsigned long long>(seconds) * 1000;
        }
        else
        {
            const unsigned long long ms = static_cast<unsigned long long>(-seconds) * 1000;
            if (*best > ms)
                *best -= ms;
        }
    }
}

unsigned int FixedPenaltySeconds(unsigned int type)
{
    switch (type)
    {
    case CEvent::Penalty3Sec:
        return 3;
    case CEvent::Penalty5Sec:
        return 5;
    case CEvent::Penalty10Sec:
        return 10;
    case CEvent::Penalty30Sec:
        return 30;
    default:
        return 0;
    }
}

// Whether text reads as number (toUInt64), number not 0 and digits its decimal text, without
// reading every record's text at every passing. A shorter text holds a smaller number, and a
// text of as many characters holds number only as these very digits (a sign or a leading zero
// leaves fewer digits); only longer texts, and texts of 20 digits, which may wrap, are read.
bool HoldsNumber(const CString& text, const CString& digits, unsigned long long number)
{
    const int length = text.Length();
    const int wanted = digits.Length();
    if (wanted < 20)
    {
        if (length < wanted)
            return false;
        if (length == wanted)
            return text == digits;
    }
    return text.toUInt64() == number;
}

} // namespace

CLapRecord CRaceState::handleEvent(const CEvent& event, EResult form)
{
    SHold hold(*this, "handleEvent");
    // Display copies ask for the records changed after the race time they were last sent. An
    // event that does not move the race time on (a passing a little behind an operator's
    // event, two events in one millisecond) stamps its changes one later, or they would
    // never be sent to a copy that has this race time already.
    const bool advances = event.time > raceTime;
    if (advances)
        raceTime = event.time;
    m_changeStamp = advances ? raceTime : raceTime + 1;

    CLapRecord* changed = nullptr; // the record the result is a copy of
    bool sortNeeded = false;
    bool lapLogWanted = false;
    const int type = event.type;

    switch (type)
    {
    case CEvent::Passing:
    case CEvent::Ignored:
        changed = HandlePassing(event, sortNeeded, lapLogWanted);
        break;
    case CEvent::FlagClear:
        if (runState == Stopped && lights != CEvent::LightsOff)
            lights = CEvent::LightsOff;
        HandlePointFlag(event);
        break;
    case CEvent::FlagBlue:
    case CEvent::FlagWhite:
    case CEvent::FlagToPit:
    case CEvent::FlagBlack:
    case CEvent::FlagWarning:
    case CEvent::FlagTechnical:
    case CEvent::Notification:
    case CEvent::FlagBlackRemovable:
        changed = HandleCompetitorFlag(event, sortNeeded);
        break;
    case CEvent::FlagCheckered:
        AutoStop();
        flag = CEvent::FlagCheckered;
        flagCompetitorNumber.Clear();
        break;
    case CEvent::FlagSlippery:
    case CEvent::FlagYellow:
    case CEvent::FlagRed:
    case CEvent::FlagGreen:
    case CEvent::FlagStart:
    case CEvent::FlagWrongStart:
    case CEvent::FlagSlow:
    case CEvent::FlagDoubleYellow:
        HandlePointFlag(event);
        break;
    case CEvent::Penalty3Sec:
    case CEvent::Penalty5Sec:
    case CEvent::Penalty10Sec:
    case CEvent::Penalty30Sec:
        changed = HandleFixedPenalty(event, sortNeeded);
        break;
    case CEvent::ClearPenalties:
        if (CLapRecord* record = FindOrCreateLapRecord(event))
        {
            const unsigned int before = record->timepenalty;
            record->timepenalty = 0;
            FollowPenalty(*record, before, sortNeeded);
            // Position penalties go with their entries: none could be undone or shown later.
            record->gridpenalty = 0;
            record->penalties.count = 0;
            record->flag = StartFlag(*record);
            record->timestamp = m_changeStamp;
            changed = record;
        }
        break;
    case CEvent::AddLaps:
        if (CLapRecord* record = FindOrCreateLapRecord(event))
        {
            unsigned int n = LapCount(event);
            if (record->lap >= MostLaps)
                n = 0;
            else if (n > MostLaps - record->lap)
                n = MostLaps - record->lap;
            record->lap += n;
            record->timeline += 100 * n;
            record->timestamp = m_changeStamp;
            changed = record;
            sortNeeded = true;
        }
        break;
    case CEvent::RemoveLaps:
        if (CLapRecord* record = FindOrCreateLapRecord(event))
        {
            if (!RoomForEntry(*record))
                break;
            record->penalties.Append(CPenalty(event, record->lap, runState == Running), 1);
            if (runType.sorting == CRunType::TotalTime)
            {
                const unsigned int n = record->lap < LapCount(event) ? record->lap : LapCount(event);
                record->lap -= n;
                record->timeline = Less(record->timeline, 100ULL * n);
                sortNeeded = true;
            }
            else
            {
                record->skipNextLap = true;
            }
            // The new entry is a change the display copies must see in either case.
            record->timestamp = m_changeStamp;
            changed = record;
        }
        break;
    case CEvent::RemoveCompetitor:
        if (CLapRecord* record = FindOrCreateLapRecord(event))
        {
            const CLapRecord copy(*record);
            RemoveCompetitorRecord(copy);
        }
        break;
    case CEvent::TimePenalty:
        if (CLapRecord* record = FindOrCreateLapRecord(event))
        {
            if (!RoomForEntry(*record))
                break;
            const unsigned int before = record->timepenalty;
            record->timepenalty += static_cast<unsigned int>(event.value);
            FollowPenalty(*record, before, sortNeeded);
            AddPenaltyEntry(*record, event);
            changed = record;
        }
        break;
    case CEvent::PositionPenalty:
        if (CLapRecord* record = FindOrCreateLapRecord(event))
        {
            if (!RoomForEntry(*record))
                break;
            record->gridpenalty += static_cast<unsigned int>(event.value);
            AddPenaltyEntry(*record, event);
            changed = record;
        }
        break;
    case CEvent::ClearPreviousPenalty:
        changed = HandleClearPreviousPenalty(event, sortNeeded);
        break;
    case CEvent::LightsOff:
    case CEvent::LightsRed:
    case CEvent::LightsRedBlinking:
    case CEvent::LightsRedWithYellow:
    case CEvent::LightsAutostart:
    case CEvent::LightsGreen:
    case CEvent::LightsGreenBlinking:
    case CEvent::LightsYellow:
    case CEvent::LightsYellowBlinking:
    case CEvent::LightsOrange:
    case CEvent::LightsOrangeBlinking:
    case CEvent::LightsBlack:
        lights = type;
        break;
    case CEvent::RunStart:
        HandleStart(sortNeeded);
        break;
    case CEvent::RunStop:
        HandleStop(sortNeeded);
        break;
    case CEvent::RunPause:
        // Hold the clock at the moment of the pause, as the next clock step would.
        if (runState == Running)
            pausedRunningTime = Elapsed();
        runState = Paused;
        break;
    case CEvent::RunPrepared:
        HandlePrepare();
        break;
    case CEvent::RunUndoStart:
        UndoStart(raceTime);
        break;
    case CEvent::RunAutoStop:
        AutoStop();
        break;
    case CEvent::RunUndoAutoStop:
        UndoAutoStop();
        break;
    case CEvent::UpdateScoreboard:
        lapRecords.Clear();
        break;
    case CEvent::UpdateLapCount:
        if (CLapRecord* record = FindOrCreateLapRecord(event))
        {
            if (event.value > MostLaps)
            {
                LogGlobalLine(CString("Ignore lap count #%=>%").Arg(event.competitorNumber).Arg(event.value));
                break;
            }
            record->lap = static_cast<unsigned int>(event.value);
            ClearStartFlag(*record);
            record->timestamp = 0;
        }
        break;
    case CEvent::UpdateTotalTime:
        if (CLapRecord* record = FindOrCreateLapRecord(event))
        {
            record->timestamp = 0;
            record->startReference = startTime;
            record->lapStart = event.value;
            record->time = event.value;
            ClearStartFlag(*record);
            sortNeeded = true;
        }
        break;
    case CEvent::UpdateBestLap:
        if (CLapRecord* record = FindOrCreateLapRecord(event))
        {
            record->bestlap = static_cast<unsigned int>(event.value);
            ClearStartFlag(*record);
            record->timestamp = 0;
        }
        break;
    case CEvent::UpdateBestLapTime:
        if (CLapRecord* record = FindOrCreateLapRecord(event))
        {
            record->bestlaptime = event.value;
            ClearStartFlag(*record);
            record->timestamp = 0;
            sortNeeded = true;
        }
        break;
    default:
        break;
    }

    // Built by copy, not assignment: the competitor's assignment goes through its stream form.
    CLapRecord result = !changed              ? CLapRecord()
                        : form == WholeRecord ? CLapRecord(*changed)
                                              : CLapRecord::LapLogSnapshot(*changed);
    if (sortNeeded)
        SortLapRecords();
    // Records stay where they are in memory while the list is sorted.
    if (lapLogWanted && changed)
        lapLog.AppendSnapshot(*changed);
    return result;
}

// The run values that depend on time passing (the finish lap of a time-plus-laps run, the
// remaining laps, the held running time) are fixed in the clock step, which the event pump
// runs before the events it pops. A state fed from a list of events gets the same step at
// each event's time, so nothing depends on when the list is replayed.
CLapRecord CRaceState::ReplayEvent(const CEvent& event, EResult form)
{
    SHold hold(*this, "ReplayEvent");
    m_replayAt = event.time > raceTime ? event.time : raceTime;
    PauseCheck();
    const CLapRecord result = handleEvent(event, form);
    m_replayAt = 0;
    return result;
}

CLapRecord* CRaceState::FindOrCreateLapRecord(const CEvent& event, ERefusal* refusal)
{
    const CDriver& competitor = event.competitor;
    const unsigned long long transponder = event.passing.transponder;
    bool byTransponder = transponder != 0;

    if (competitor.datasource == 4)
    {
        for (unsigned int i = 0; i < lapRecords.Count(); ++i)
        {
            CLapRecord& record = lapRecords.ResultsOf(i);
            if (record.competitor.datasource == 4 && record.competitor.uid == competitor.uid)
            {
                if (TakeCompetitor(record, competitor))
                    lapRecords.CompetitorChanged();
                return &record;
            }
        }
    }

    if (byTransponder)
    {
        const bool byUid = competitor.datasource != 0 && competitor.uid.IsNotEmpty();
        // The index answers unless two records would match; a record it names is checked,
        // so that one changed through a reference held since cannot be taken by mistake.
        CLapRecord* found = nullptr;
        const CLapRecordList::EHolder holder =
            lapRecords.FindHolder(transponder, byUid ? competitor.datasource : 0, competitor.uid, found);
        bool walk = holder == CLapRecordList::Undecided;
        if (holder == CLapRecordList::Held)
        {
            const CDriver& own = found->competitor;
            const bool match =
                own.transponder_1.toUInt64() == transponder || own.transponder_2.toUInt64() == transponder ||
                (byUid && own.datasource == competitor.datasource && own.uid == competitor.uid);
            if (!match)
            {
                lapRecords.CompetitorChanged();
                walk = true;
                found = nullptr;
            }
        }
        unsigned int highestRuid = 0;
        if (walk)
        {
            const CString digits = CString::fromUInt64(transponder);
            for (unsigned int i = 0; i < lapRecords.Count(); ++i)
            {
                CLapRecord& record = lapRecords.ResultsOf(i);
                const CDriver& own = record.competitor;
                const bool match =
                    HoldsNumber(own.transponder_1, digits, transponder) ||
                    HoldsNumber(own.transponder_2, digits, transponder) ||
                    (byUid && own.datasource == competitor.datasource && own.uid == competitor.uid);
                if (match)
                {
                    found = &record;
                    break;
                }
            }
        }
        if (found)
        {
            if (competitor.datasource != 0 && TakeCompetitor(*found, competitor))
                lapRecords.CompetitorChanged();
            if (finishing && !found->awaitingFinish)
                return nullptr;
            return found;
        }
        const CLapRecordList& records = lapRecords;
        for (unsigned int i = 0; i < records.Count(); ++i)
            if (records[i].ruid > highestRuid)
                highestRuid = records[i].ruid;
        const unsigned int location = event.decoderInfo.location;
        const auto refuse = [refusal](ERefusal why) -> CLapRecord*
        {
            if (refusal)
                *refusal = why;
            return nullptr;
        };
        if (runType.acceptPreparedOnly && location != 8)
            return refuse(NotPrepared);
        if (finishing)
            return nullptr;
        if (acceptSelectedGroupOnly && competitor.racinggroup != group)
            return refuse(OtherGroup);
        if (ignorePlainTransponders && competitor.datasource == 0)
            return refuse(PlainTransponder);
        const unsigned int maxGrid = GetMaxGrid();
        CLapRecord& record = lapRecords.Append(CLapRecord(event));
        record.time = 0;
        record.ruid = highestRuid + 1;
        if (event.passing.preparedPosition != 0)
            record.grid = event.passing.preparedPosition;
        else
            record.grid = location == 8 ? 0 : maxGrid + 1;
        record.flag = CEvent::DidNotStart;
        record.startReference = event.time;
        return &record;
    }

    if (event.competitorNumber.IsEmpty() || lapRecords.IsEmpty())
        return nullptr;
    for (unsigned int i = 0; i < lapRecords.Count(); ++i)
        if (lapRecords.ResultsOf(i).competitor.number == event.competitorNumber)
            return &lapRecords.ResultsOf(i);
    return nullptr;
}

void CRaceState::LogRefusal(const CEvent& event, ERefusal refusal)
{
    const unsigned long long transponder = event.passing.transponder;
    if (refusedRun != runNumber)
    {
        refusedRun = runNumber;
        refusedTransponders.count = 0;
    }
    for (unsigned int i = 0; i < refusedTransponders.count; ++i)
        if (refusedTransponders.data[i] == transponder)
            return;
    refusedTransponders.Append(transponder, 1);
    CString why;
    switch (refusal)
    {
    case NotPrepared:
        why = CString("not prepared for the run (\"Accept prepared competitors only\" is on)");
        break;
    case OtherGroup:
        why = CString("group \"%\" is not the run's group \"%\" (\"Ignore competitors from different group\" is on)")
                  .Arg(event.competitor.racinggroup)
                  .Arg(group);
        break;
    default:
        why = CString("no competitor data (\"Ignore plain transponders from timing\" is on)");
        break;
    }
    LogGlobalLine(CString("Ignore transponder % in this run: %").Arg(transponder).Arg(why));
}

CLapRecord* CRaceState::HandlePassing(const CEvent& event, bool& sortNeeded, bool& lapLogWanted)
{
    ERefusal refusal = NotRefused;
    CLapRecord* found = FindOrCreateLapRecord(event, &refusal);
    if (!found)
    {
        if (refusal != NotRefused)
            LogRefusal(event, refusal);
        else
            LogGlobalLine("Lap record not found");
        return nullptr;
    }
    CLapRecord& record = *found;
    // A full list takes no further note; the passing itself still counts.
    if (event.type == CEvent::Ignored && HasRoom(record.penalties.count))
        record.penalties.Append(CPenalty(event, record.lap, runState == Running), 1);

    const unsigned int location = event.decoderInfo.location;
    const unsigned int x = event.decoderInfo.timeline;
    bool timed = false;
    if (location == 8)
    {
        record.location = 0;
    }
    else
    {
        if (!finishing)
            record.onTrack = true;
        switch (location)
        {
        case 4:
            record.inPit = true;
            if (HasRoom(record.pitInTimes.count))
                record.pitInTimes.Append(event.time, 1);
            if (finishing)
            {
                // A car that goes to the pit after the chequered flag has left the track: it
                // no longer holds back the end of the run. Should it come out and cross the
                // line after all, that crossing still counts as its finish.
                record.onTrack = false;
                record.timestamp = m_changeStamp;
                CheckEndOfRun(event.time);
            }
            break;
        case 5:
            record.inPit = false;
            if (HasRoom(record.pitOutTimes.count))
                record.pitOutTimes.Append(event.time, 1);
            break;
        case 9:
        case 10:
            break;
        case 7:
            record.inPit = false;
            if (finishing && !record.awaitingFinish)
                return nullptr;
            timed = true;
            break;
        default:
            LogGlobalLine("Unknown event received?");
            break;
        }
    }

    if (timed)
    {
        // A car that has all its laps still crosses the line after the chequered flag: that
        // crossing, counted or not, is its finish, or the run would wait for it forever.
        bool finishesUncounted = false;
        if (runType.stopCountingAfterFinnish)
        {
            bool counts = true;
            switch (runType.durationType)
            {
            case CRunType::Laps:
                counts = record.lap < runType.defaultValue;
                break;
            case CRunType::MinutesPlusOneLap:
            case CRunType::MinutesPlusTwoLaps:
                counts = finishLap == 0 || record.lap < finishLap;
                break;
            default:
                break;
            }
            if (!counts)
            {
                if (!finishing || !record.awaitingFinish || x != 0)
                    return nullptr;
                finishesUncounted = true;
            }
        }
        const unsigned long long sinceLast = event.time - record.time;
        if (sinceLast <= 999)
        {
            LogGlobalLine(CString("Ignore diff: % % => ").Arg(record.ruid).Arg(sinceLast));
            return nullptr;
        }
        if (record.skipNextLap)
            LogGlobalLine("Skip this lap");
        if (event.time < record.time)
        {
            LogGlobalLine(CString("Ignore older passing time #%; diff = %")
                              .Arg(event.competitorNumber)
                              .Arg(record.time - event.time));
            return nullptr;
        }
        if (finishesUncounted)
        {
            // The finishing crossing faces the gates of a lap: a double detection just after
            // the last counted lap is not the finish.
            const unsigned long long start = record.lapStart;
            if (start != 0 && event.time - start < static_cast<unsigned long long>(minLapTime) * 1000)
            {
                LogGlobalLine(
                    CString("Ignore minLapTime #%=>%").Arg(record.competitor.number).Arg(event.time - start));
                return nullptr;
            }
            record.awaitingFinish = false;
            record.onTrack = false;
            record.timestamp = m_changeStamp;
            CheckEndOfRun(event.time);
            return nullptr;
        }

        if (runState != Running)
        {
            record.location = x;
        }
        else
        {
            const bool isPassing = event.type == CEvent::Passing;
            const int method = runType.timingMethod;
            if (x == 0)
            {
                // A lap the gates refuse changes nothing, its last sector included.
                unsigned long long start = record.lapStart;
                if (record.lap == 0 && start == 0 && method == CRunType::OffAreaLapStart)
                    start = startTime;
                if (start != 0)
                {
                    const unsigned long long t = event.time - start;
                    if (t < static_cast<unsigned long long>(minLapTime) * 1000)
                    {
                        LogGlobalLine(
                            CString("Ignore minLapTime #%=>%").Arg(record.competitor.number).Arg(t));
                        return nullptr;
                    }
                    if (event.time < start)
                    {
                        LogGlobalLine(CString("Ignore older passing time #%=>%")
                                          .Arg(record.competitor.number)
                                          .Arg(start - event.time));
                        return nullptr;
                    }
                    // A lap the record's lists cannot carry is not counted: the run must
                    // stay writable.
                    if (!record.skipNextLap && (record.lap >= MostLaps || !HasRoom(record.laptimes.count) ||
                                                !HasRoom(record.leaderLap.count)))
                    {
                        LogGlobalLine(CString("Ignore lap beyond the lap limit #%=>%")
                                          .Arg(record.competitor.number)
                                          .Arg(record.lap));
                        return nullptr;
                    }
                }
            }

            if (x <= 99 && (x != 0 || record.sectors.count != 0) && record.lapStart != 0 &&
                !record.skipNextLap && isPassing)
            {
                record.time = event.time;
                // The line ends the sector after the last intermediate timeline crossed on
                // this lap, which the progress holds; the location may since have moved on
                // to a passing point without timing.
                const unsigned int index = x ? x - 1 : record.timeline % 100;
                if (record.lastTimelinePassing != 0 && record.lastTimelinePassing < event.time)
                {
                    const unsigned long long sector = event.time - record.lastTimelinePassing;
                    record.sectors.ElementAt(index) = sector;
                    SetIfLower(sector, bestSectors.ElementAt(index));
                    unsigned int& bestLap = record.bestsectorlap.ElementAt(index);
                    unsigned long long& best = record.bestsectors.ElementAt(index);
                    unsigned long long& secondBest = record.secondbestsectors.ElementAt(index);
                    UpdateBest(sector, record.lap, bestLap, best, secondBest);
                    if (x == 0)
                    {
                        unsigned long long sum = 0;
                        for (unsigned int k = 0; k < record.bestsectors.count; ++k)
                            sum += record.bestsectors.data[k];
                        record.theoreticalbest = sum;
                    }
                }
                if (runType.sorting == CRunType::TotalTime)
                    sortNeeded = true;
                record.lastTimelinePassing = event.time;
                record.timeline = record.lap * 100 + x;
            }
            ClearStartFlag(record);

            if (x == 0)
            {
                if (record.lap == 0)
                {
                    if (record.grid == 0)
                        record.grid = GetMaxGrid() + 1;
                    switch (method)
                    {
                    case CRunType::TrackLapStart:
                        record.startReference = startTime;
                        break;
                    case CRunType::OffAreaLapStart:
                        if (record.lapStart == 0)
                            record.lapStart = startTime;
                        record.startReference = startTime;
                        break;
                    case CRunType::FirstPassingLapStart:
                    case CRunType::SFPassingRestart:
                        // The total time counts from the passing that starts the first lap,
                        // not from the one that ends it.
                        if (record.lapStart == 0)
                            record.startReference = event.time;
                        break;
                    default:
                        break;
                    }
                }
                bool startsLap = true;
                if (record.lapStart == 0)
                {
                    record.time = event.time;
                }
                else
                {
                    const unsigned long long t = event.time - record.lapStart;
                    record.time = event.time;
                    if (!record.skipNextLap)
                    {
                        record.laptime = t;
                        record.AppendLapTime(t);
                        record.lap += 1;
                        if (isPassing)
                        {
                            SetIfLower(t, bestLapTime);
                            UpdateBest(t, record.lap, record.bestlap, record.bestlaptime,
                                       record.secondbestlaptime);
                        }
                        record.leaderLap.Append(lapRecords.ResultsOf(0).lap, 1);
                        if (finishing)
                        {
                            record.awaitingFinish = false;
                            record.onTrack = false;
                            CheckEndOfRun(event.time);
                        }
                        else
                        {
                            ShowChequeredAtTheTarget(record.lap);
                        }
                        const double metres = length.toDouble();
                        record.speed = t ? metres / static_cast<double>(t) * 3600.0 : 0.0;
                        if (record.speed > record.tspeed)
                            record.tspeed = record.speed;
                    }
                    if (method == CRunType::SFPassingRestart)
                    {
                        record.lapStart = 0;
                        record.inPit = true;
                        startsLap = false;
                    }
                }
                if (startsLap)
                {
                    record.lastTimelinePassing = event.time;
                    record.lapStart = event.time;
                }
                record.timeline = record.lap * 100;
                if (record.skipNextLap)
                {
                    record.skipNextLap = false;
                    return nullptr;
                }
                sortNeeded = true;
            }

            lapLogWanted = record.time != 0;
            // The lap index is within the lap limit; a passing point's number may not be.
            if (HasRoom(x))
                record.passingTimes.ElementAt(record.lap).ElementAt(x) = event.time;
            record.location = x;
        }
    }

    if (runState != Running && record.flag == CEvent::DidNotStart)
        record.flag = CEvent::DidNotFinish;
    // Not the passing's own time: a passing that arrives late, after the display copies were
    // sent a newer race time, must still reach them.
    record.timestamp = m_changeStamp;
    return &record;
}

void CRaceState::CheckEndOfRun(unsigned long long time)
{
    const CLapRecordList& records = lapRecords;
    for (unsigned int i = 0; i < records.Count(); ++i)
        if (records[i].onTrack && records[i].awaitingFinish)
            return;
    // One command per finish phase: a car that finishes after the command went out (one
    // that had timed out, or a crossing in the same batch as the command) sends no second.
    if (m_endOfRunQueued)
        return;
    LogGlobalLine("autoStop triggered; End run!");
    m_endOfRunQueued = true;
    if (eventQueue)
        eventQueue->Push(CEvent(CEvent::RemoteCommand, time, EndOfRunCommand));
}

bool CRaceState::RoomForEntry(const CLapRecord& record)
{
    if (HasRoom(record.penalties.count))
        return true;
    LogGlobalLine(CString("Ignore penalty #%: the penalty list is full").Arg(record.competitor.number));
    return false;
}

bool CRaceState::BestsHoldPenalties() const
{
    return runState == Stopped && firstStartTime != 0 && runType.sorting == CRunType::BestLap;
}

// While a best-lap run stands stopped its best laps hold the time penalties, so that one
// given or taken back then counts at once, as those given before the stop did.
void CRaceState::FollowPenalty(CLapRecord& record, unsigned int before, bool& sortNeeded)
{
    if (!BestsHoldPenalties() || record.timepenalty == before || record.bestlaptime == 0)
        return;
    ShiftBests(record, static_cast<long long>(record.timepenalty) - static_cast<long long>(before));
    sortNeeded = true;
}

void CRaceState::AddPenaltyEntry(CLapRecord& record, const CEvent& event)
{
    record.penalties.Append(CPenalty(event, record.lap, runState == Running), 1);
    record.timestamp = m_changeStamp;
}

// The first car to complete the run's laps takes the chequered flag, and the track shows it
// from then on (but over a red flag): the boards and the flag buttons, as the scoreboard feed
// says "Finish". The run goes on as before: the cars finish at their next crossing (see
// MarkFinishes), and the operator's own chequered flag still starts the finish phase.
void CRaceState::ShowChequeredAtTheTarget(unsigned int laps)
{
    const unsigned int target = FinishLapTarget();
    if (target == 0 || laps < target || flag == CEvent::FlagRed || flag == CEvent::FlagCheckered)
        return;
    flag = CEvent::FlagCheckered;
    flagCompetitorNumber.Clear();
}

// A flag or penalty given to one competitor is that competitor's alone: the track's flag (a
// yellow, say) stays out until the operator changes or clears it. One that names no competitor
// (a marshal's blue at a post, the pit flag of a driver change) is shown as the track's.
void CRaceState::TakeRaceFlag(const CEvent& event)
{
    const bool namesCompetitor =
        event.competitorNumber.IsNotEmpty() || event.passing.transponder != 0 || event.competitor.HasData();
    if (namesCompetitor)
        return;
    flag = event.type;
    flagCompetitorNumber.Clear();
}

CLapRecord* CRaceState::HandleCompetitorFlag(const CEvent& event, bool& sortNeeded)
{
    TakeRaceFlag(event);
    CLapRecord* record = FindOrCreateLapRecord(event);
    if (!record || !RoomForEntry(*record))
        return nullptr;
    if (!CEvent::IsBlackFlag(record->flag))
        record->flag = event.type;
    const unsigned int before = record->timepenalty;
    record->timepenalty += static_cast<unsigned int>(event.value);
    FollowPenalty(*record, before, sortNeeded);
    AddPenaltyEntry(*record, event);
    return record;
}

CLapRecord* CRaceState::HandleFixedPenalty(const CEvent& event, bool& sortNeeded)
{
    TakeRaceFlag(event);
    CLapRecord* record = FindOrCreateLapRecord(event);
    if (!record || !RoomForEntry(*record))
        return nullptr;
    const unsigned int before = record->timepenalty;
    record->timepenalty += FixedPenaltySeconds(static_cast<unsigned int>(event.type));
    FollowPenalty(*record, before, sortNeeded);
    AddPenaltyEntry(*record, event);
    return record;
}

void CRaceState::HandlePointFlag(const CEvent& event)
{
    const unsigned int point = event.flagPost;
    lastFlaggingPoint = point;
    if (flag == CEvent::FlagRed)
        flagStates.count = 0;
    flagStates.ElementAt(point) = event.type;
    if (point == 0)
    {
        flag = event.type;
        flagCompetitorNumber.Clear();
    }
}

// Takes back the newest penalty entry, and with it what that entry added: seconds for time
// penalties and flags, places for a position penalty, laps for a lap removal. Nothing goes
// below zero.
CLapRecord* CRaceState::HandleClearPreviousPenalty(const CEvent& event, bool& sortNeeded)
{
    CLapRecord* found = FindOrCreateLapRecord(event);
    if (!found)
        return nullptr;
    CLapRecord& record = *found;
    const unsigned int count = record.penalties.count;
    if (count == 0)
        return nullptr;
    const CPenalty last = record.penalties.data[count - 1];
    const unsigned int before = record.timepenalty;
    if (count > 1)
        record.flag = static_cast<int>(record.penalties.data[count - 2].type);
    else
        record.flag = StartFlag(record);

    switch (last.type)
    {
    case CEvent::Penalty3Sec:
    case CEvent::Penalty5Sec:
    case CEvent::Penalty10Sec:
    case CEvent::Penalty30Sec:
        record.timepenalty = Less(record.timepenalty, FixedPenaltySeconds(last.type));
        break;
    case CEvent::PositionPenalty:
        record.gridpenalty = Less(record.gridpenalty, last.value);
        break;
    case CEvent::RemoveLaps:
        if (record.skipNextLap)
        {
            record.skipNextLap = false;
        }
        else if (runType.sorting == CRunType::TotalTime)
        {
            unsigned int n = LapsRemovedBy(last);
            if (record.lap >= MostLaps)
                n = 0;
            else if (n > MostLaps - record.lap)
                n = MostLaps - record.lap;
            record.lap += n;
            record.timeline += 100 * n;
            sortNeeded = true;
        }
        break;
    case CEvent::Ignored:
        break; // a passing set aside carries no penalty
    default:
        record.timepenalty = Less(record.timepenalty, last.value);
        break;
    }
    FollowPenalty(record, before, sortNeeded);
    record.penalties.count = count - 1;
    record.timestamp = m_changeStamp;
    return &record;
}

// The laps a "Remove lap(s)" entry of a total-time run took: what it asked for, but never
// more than the record had. Its lap is the laps there were, one more when the run was
// running, so only a removal that took every lap needs to know which. The entry's time
// tells: the run was running after its first start until its last stop, and again from its
// last start while it is under way. (A state read from its stream form knows no last start;
// a running run then counts as running since its first start.)
unsigned int CRaceState::LapsRemovedBy(const CPenalty& entry) const
{
    const unsigned int wanted = entry.value ? entry.value : 1;
    bool wasRunning = false;
    if (entry.lap != 0 && firstStartTime != 0 && entry.time >= firstStartTime)
    {
        const bool beforeStop = stopTime >= firstStartTime && entry.time < stopTime;
        if (runState == Running || runState == Paused)
            wasRunning = startTime == 0 || entry.time >= startTime || beforeStop;
        else
            wasRunning = beforeStop;
    }
    const unsigned int had = wasRunning ? entry.lap - 1 : entry.lap;
    return wanted < had ? wanted : had;
}

void CRaceState::HandleStart(bool& sortNeeded)
{
    const unsigned long long t = raceTime;
    if (runState == Stopped || runState == Prepared)
    {
        if (firstStartTime != 0)
        {
            // Laps driven from here on are compared with the plain bests: the penalties
            // the stop put into them come out again, for the standings and the display
            // copies to see at once.
            if (BestsHoldPenalties())
            {
                for (unsigned int i = 0; i < lapRecords.Count(); ++i)
                {
                    CLapRecord& record = lapRecords[i];
                    if (record.timepenalty == 0 || record.bestlaptime == 0)
                        continue;
                    ShiftBests(record, -static_cast<long long>(record.timepenalty));
                    record.timestamp = m_changeStamp;
                    sortNeeded = true;
                }
            }
            startTime = t;
            runClock.SetStartTime(t);
            runState = Running;
            return;
        }
        ++runNumber;
        firstStartTime = t;
    }
    else if ((runState == Paused && !lapLog.IsEmpty()) || runState == Running)
    {
        if (runState == Paused)
            SetElapsed(pausedRunningTime);
        runState = Running;
        return;
    }
    startTime = t;
    runClock.SetStartTime(t);
    pausedRunningTime = 0;
    finishLap = 0;
    runState = Running;
}

// In a best-lap run the time penalties count into the best laps once the run stops. Only
// existing best laps are penalised. Nothing keeps count of what was added: a stopped
// best-lap run that has started holds its records' time penalties in their bests, which
// the stream form carries, so a state read back or copied is restarted and stopped again
// without adding a penalty twice.
void CRaceState::HandleStop(bool& sortNeeded)
{
    if (runState == Stopped)
        return;
    if (runState == Running)
        pausedRunningTime = Elapsed();
    runState = Stopped;
    stopTime = raceTime;
    if (!BestsHoldPenalties())
        return;
    for (unsigned int i = 0; i < lapRecords.Count(); ++i)
    {
        CLapRecord& record = lapRecords[i];
        if (record.bestlaptime == 0 || record.timepenalty == 0)
            continue;
        ShiftBests(record, static_cast<long long>(record.timepenalty));
        record.timestamp = m_changeStamp;
        sortNeeded = true;
    }
}

void CRaceState::HandlePrepare()
{
    if (runState == Stopped)
    {
        firstStartTime = raceTime;
        startTime = raceTime;
        ++runNumber;
    }
    runClock.SetStartTime(raceTime);
    pausedRunningTime = 0;
    runState = Prepared;
}

unsigned int CRaceState::GetMaxGrid()
{
    SHold hold(*this, "GetMaxGrid");
    const CLapRecordList& records = lapRecords;
    unsigned int most = 0;
    for (unsigned int i = 0; i < records.Count(); ++i)
        if (records[i].grid > most)
            most = records[i].grid;
    return most;
}

bool CRaceState::RemoveCompetitorRecord(const CLapRecord& record)
{
    SHold hold(*this, "RemoveCompetitorRecord");
    for (unsigned int i = 0; i < lapRecords.Count(); ++i)
    {
        if (lapRecords[i].competitor == record.competitor)
        {
            lapRecords.RemoveAt(i);
            return true;
        }
    }
    return false;
}

void CRaceState::AutoStop()
{
    SHold hold(*this, "AutoStop");
    // Records whose state changes here count as changed for the display copies.
    for (unsigned int i = 0; i < lapRecords.Count(); ++i)
    {
        CLapRecord& record = lapRecords[i];
        if (record.onTrack && !record.inPit && !record.awaitingFinish)
        {
            record.awaitingFinish = true;
            record.timestamp = raceTime + 1;
        }
    }
    if (!finishing)
        m_endOfRunQueued = false;
    finishing = true;
}

void CRaceState::UndoAutoStop()
{
    SHold hold(*this, "UndoAutoStop");
    finishing = false;
    m_endOfRunQueued = false;
    for (unsigned int i = 0; i < lapRecords.Count(); ++i)
    {
        CLapRecord& record = lapRecords[i];
        if (record.awaitingFinish)
        {
            record.awaitingFinish = false;
            record.timestamp = raceTime + 1;
        }
    }
}

void CRaceState::UndoStart(unsigned long long time)
{
    SHold hold(*this, "UndoStart");
    finishing = false;
    m_endOfRunQueued = false;
    if (runState == Stopped)
        return;
    startTime = time;
    runClock.SetStartTime(Now());
    pausedRunningTime = 0;
    for (unsigned int i = 0; i < lapRecords.Count(); ++i)
    {
        lapRecords[i].ResetResults();
        lapRecords[i].timestamp = raceTime + 1;
    }
}
