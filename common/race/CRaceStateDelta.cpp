// Merging a received race state (the header and the records that changed) into the one a
// display client or monitor shows.

#include "common/base/CLogger.h"
#include "common/race/CRaceState.h"

void CRaceState::UpdateDeltaState(const CRaceState& received)
{
    SHold hold(*this, "UpdateDeltaState");
    writtenAt = received.writtenAt;
    runState = received.runState;
    track = received.track;
    length = received.length;
    organizer = received.organizer;
    reservedText3 = received.reservedText3;
    reservedText4 = received.reservedText4;
    lights = received.lights;

    // A flagging point past the start/finish line shows only red and SLOW, and their end.
    if (flaggingPoint <= 1) {
        flag = received.flag;
    } else if (received.flag == CEvent::FlagClear) {
        if (flag == CEvent::FlagRed || flag == CEvent::FlagSlow)
            flag = CEvent::FlagClear;
    } else if (received.flag == CEvent::FlagRed || received.flag == CEvent::FlagSlow) {
        flag = received.flag;
    }

    bestSectors = received.bestSectors;
    flagCompetitorNumber = received.flagCompetitorNumber;
    minLapTime = received.minLapTime;
    moveToPit = received.moveToPit;
    remainingLaps = received.remainingLaps;
    finishLap = received.finishLap;
    reservedFlag = received.reservedFlag;
    finishing = received.finishing;
    if (!finishing)
        m_endOfRunQueued = false;
    bestLapTime = received.bestLapTime;
    SetElapsed(received.receivedRunningTime);
    firstStartTime = received.firstStartTime;
    stopTime = received.stopTime;

    if (received.runState == Stopped)
        return;
    if (received.runNumber != runNumber) {
        LogGlobalLine("TRACE: Clear race state");
        runNumber = received.runNumber;
        lapRecords.Clear();
    }
    runType = received.runType;
    reservedText1 = received.reservedText1;
    name = received.name;
    group = received.group;
    heat = received.heat;
    raceTime = received.raceTime;

    const unsigned int n = received.lapRecords.Count();
    for (unsigned int i = 0; i < n; ++i)
        UpdateOrAppendLapRecord(received.lapRecords[i]);
    if (n != 0)
        SortLapRecords();
}

// A record is the one with the same transponder. One that carries no transponder is found
// among the records that carry none either, by its record id, or failing that by its
// competitor, so that merging it again replaces it rather than adding it once more. It never
// takes the place of a record found by transponder: that record would come back as a new
// one at the next merge of the same frame.
void CRaceState::UpdateOrAppendLapRecord(const CLapRecord& record)
{
    const CString& first = record.competitor.transponder_1;
    const CString& second = record.competitor.transponder_2;
    const unsigned int n = lapRecords.Count();
    for (unsigned int i = 0; i < n; ++i) {
        CLapRecord& own = lapRecords[i];
        const CString& ownFirst = own.competitor.transponder_1;
        const CString& ownSecond = own.competitor.transponder_2;
        if ((first.IsNotEmpty() && (ownFirst == first || ownSecond == first)) ||
            (second.IsNotEmpty() && (ownFirst == second || ownSecond == second))) {
            own = record;
            return;
        }
    }
    if (first.IsEmpty() && second.IsEmpty()) {
        for (unsigned int i = 0; i < n; ++i) {
            CLapRecord& own = lapRecords[i];
            if (own.competitor.transponder_1.IsNotEmpty() ||
                own.competitor.transponder_2.IsNotEmpty())
                continue;
            const bool sameRecord = record.ruid != 0 ? own.ruid == record.ruid
                                                     : own.competitor == record.competitor;
            if (sameRecord) {
                own = record;
                return;
            }
        }
    }
    lapRecords.Append(record);
}
