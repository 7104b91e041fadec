/*
 * Each row's event is decoded, fed to the race and then described in words. The lap in front of a
 * line comes from the state that the rows before it and its own event have built up, so the rows
 * have to be replayed in order and none that can be read may be left out.
 */
#include "timing/printing/RaceEventLines.h"

#include "common/base/CByteArray.h"
#include "common/base/CDateTime.h"
#include "common/base/CStream.h"
#include "common/database/CRows.h"
#include "common/race/CEvent.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"
#include "timing/race/CEventWidget.h"

namespace
{

const unsigned kRunning = 4;

} // namespace

CStringArray raceEventLines(CRaceState& race, const CRows& rows, const CString& lapWord)
{
    CStringArray lines;
    // The lap target: the most laps of any competitor of the saved run.
    const unsigned target = race.GetLapCount();
    // The target has to be read before this: inside the loop the same GetLapCount call gives the
    // laps replayed so far.
    race.ClearLapRecords();
    CEventWidget describe;
    for (unsigned i = 0; i < rows.count; ++i)
    {
        const CRow& row = rows.data[i];
        const int eventAt = row.IndexOf(CString("event"));
        const int laptimeAt = row.IndexOf(CString("laptime"));
        if (eventAt < 0)
            continue;
        CByteArray bytes;
        bytes.SetBase64(row.GetValue(eventAt).toString());
        CEvent event;
        CStream in(bytes, 0);
        if (bytes.count == 0 || !event.Read(in))
            continue;
        // Only the record's time, competitor and lap are read.
        const CLapRecord record = race.handleEvent(event, CRaceState::WithoutLapLists);
        // Dropped only after the replay: these events print no line, but the laps of later lines
        // depend on them.
        if (event.type == CEvent::Passing || event.type == CEvent::FlagClear)
            continue;
        CString line;
        if (race.runState == kRunning)
        {
            // An event tied to a competitor names the lap that competitor is on: 3 laps done of 10
            // give "4, " after the lap word, and 10 done give no prefix.
            if (record.time != 0 && record.competitor.HasData())
            {
                if (record.lap < target)
                    line = lapWord + CString(" %, ").Arg(record.lap + 1);
            }
            else
            {
                // Other events go by the race's own lap count, with no prefix before the first lap
                // is complete.
                const unsigned laps = race.GetLapCount();
                if (laps > 0 && laps < target)
                    line = lapWord + CString(" %, ").Arg(laps + 1);
            }
        }
        describe.setEvent(event);
        line += describe.eventText();
        // A missing column counts as 0, which prints no time.
        const unsigned long long laptime = laptimeAt < 0 ? 0 : row.GetValue(laptimeAt).toUInt64();
        if (laptime != 0)
            line += CString(", ") + CDateTime(laptime).toString(CString("(mm:)ss:zzz"));
        lines.Append(line, 1);
    }
    race.SortLapRecords();
    return lines;
}
