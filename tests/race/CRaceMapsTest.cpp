/*
 * Checks how the AVL tree maps hold race values: what indexing a missing key stores, whether
 * values survive ExpectMapRoundTrip, and how event queues live in the thread-safe tree. The
 * helpers on top build filled-in sample values and compare two of them. Records, drivers and
 * states count as equal when their stream bytes match, while a championship row is compared member
 * by member, so a member added to the row has to be added to its comparison too.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CAvlTree.h"
#include "common/race/CEvents.h"
#include "common/race/SChampCompetitorRow.h"
#include "tests/base/MapRoundTrip.h"
#include "tests/race/RaceTestKit.h"

namespace {

using kit::Driver;
using kit::RecordBytes;

CByteArray DriverBytes(const CDriver& driver)
{
    CByteArray bytes;
    CStream stream(&bytes, 0);
    driver.Write(stream);
    return bytes;
}

// The stream form as written at one fixed time of day.
CByteArray StateBytes(const CRaceState& state)
{
    // Static, so the clock outlives the copies that are handed its address. Two equal states
    // written at different moments could otherwise yield different bytes.
    static CManualRaceClock clock;
    clock.Set(kit::T0);
    CRaceState copy(state);
    copy.SetClock(&clock);
    return copy.toByteArray(0, false);
}

bool SameRecord(const CLapRecord& a, const CLapRecord& b) { return RecordBytes(a) == RecordBytes(b); }
bool SameDriver(const CDriver& a, const CDriver& b) { return DriverBytes(a) == DriverBytes(b); }
bool SameState(const CRaceState& a, const CRaceState& b) { return StateBytes(a) == StateBytes(b); }

template <class T, class Same> bool SameArray(const CArray<T>& a, const CArray<T>& b, Same same)
{
    // Counts must match first, which keeps the index below inside both arrays; two empty arrays
    // are equal.
    if (a.count != b.count)
        return false;
    for (unsigned int i = 0; i < a.count; ++i)
        if (!same(a.data[i], b.data[i]))
            return false;
    return true;
}

CLapRecord Record(unsigned long long transponder, unsigned int laps)
{
    CLapRecord record;
    record.competitor = Driver(transponder);
    record.lap = laps;
    record.pos = 2;
    // Times rise by 100 per lap: three laps give 61000, 61100 and 61200, so the first is the best
    // and matches bestlaptime below.
    for (unsigned int i = 0; i < laps; ++i)
        record.laptimes.Append(61000 + 100 * i, 1);
    record.bestlaptime = 61000;
    return record;
}

CRaceState State(const char* name, unsigned long long transponder)
{
    CRaceState state(nullptr);
    state.name = name;
    state.AppendLapRecord(Record(transponder, 3));
    return state;
}

SChampCompetitorRow Row(int finalPoints)
{
    SChampCompetitorRow row;
    row.reserved1 = true;
    row.final = Record(12, 4);
    row.qualifyPoints = 3;
    row.finalPoints = finalPoints;
    row.gridBonus = 2;
    return row;
}

bool SameRow(const SChampCompetitorRow& a, const SChampCompetitorRow& b)
{
    return a.reserved1 == b.reserved1 && a.reserved2 == b.reserved2 && SameRecord(a.qualify, b.qualify) &&
           SameRecord(a.final, b.final) && SameRecord(a.bestLapOrder, b.bestLapOrder) &&
           a.qualifyPoints == b.qualifyPoints && a.finalPoints == b.finalPoints && a.gridBonus == b.gridBonus &&
           a.bestLapBonus == b.bestLapBonus;
}

}  // namespace

// What find-or-insert stores for a new key, per instance with race values.
TEST(CRaceMapsTest, NewEntriesGetTheInstancesDefault)
{
    const CLapRecord defaultRecord;
    const CRaceState defaultState(nullptr);

    CAvlTree<CString, CLapRecord> records;
    EXPECT_TRUE(SameRecord(defaultRecord, records["12"]));
    CAvlTree<CString, CDriver> drivers;
    EXPECT_EQ(0u, drivers["12"].datasource);
    EXPECT_TRUE(drivers["12"].IsEmpty());
    EXPECT_TRUE(SameDriver(CDriver(), drivers["12"]));

    CAvlTree<CString, CArray<CRaceState> > groups;
    // Appending to such a fresh entry would leave the default run in front at index 0, so a caller
    // that wants an empty list has to set the count to 0 first.
    CArray<CRaceState>& runs = groups["A"];
    ASSERT_EQ(1u, runs.count);  // one run, not empty
    EXPECT_TRUE(SameState(defaultState, runs.data[0]));
    EXPECT_EQ(0u, runs.data[0].GetLapRecordCount());

    CAvlTree<unsigned int, CRaceState> heats;
    EXPECT_TRUE(SameState(defaultState, heats[2]));

    CAvlTree<unsigned long long, CArray<CLapRecord> > perHeat;
    ASSERT_EQ(1u, perHeat[100012].count);
    EXPECT_TRUE(SameRecord(defaultRecord, perHeat[100012].data[0]));

    CAvlTree<CString, CArray<SChampCompetitorRow> > standings;
    // A reference to the stored array, not a copy: the growth made through it below is seen by the
    // next lookup of the same key.
    CArray<SChampCompetitorRow>& events = standings["Smith John"];
    ASSERT_EQ(1u, events.count);
    EXPECT_TRUE(SameRow(SChampCompetitorRow(), events.data[0]));
    // Goes from one row to three: index 1 is filled in by the growth, index 2 takes the 9.
    events.ElementAt(2).finalPoints = 9;  // indexed by event, grown with default rows
    EXPECT_EQ(3u, standings["Smith John"].count);
    EXPECT_TRUE(SameRow(SChampCompetitorRow(), standings["Smith John"].data[1]));

    // One key per map, some of them looked up several times: a count of 1 shows that finding an
    // existing key inserts nothing.
    for (unsigned int count : {records.GetCount(), drivers.GetCount(), groups.GetCount(), heats.GetCount(),
                               perHeat.GetCount(), standings.GetCount()})
        EXPECT_EQ(1u, count);
}

TEST(CRaceMapsTest, RaceValuesMakeTheRoundTrip)
{
    ExpectMapRoundTrip<CAvlTree<CString, CLapRecord> >(CString("12"), Record(12, 5), SameRecord);

    CDriver driver = Driver(12);
    driver.firstname = "John";
    driver.team = "Speedy";
    ExpectMapRoundTrip<CAvlTree<CString, CDriver> >(CString("12"), driver, SameDriver);

    CArray<CRaceState> runs;
    runs.Append(State("Heat 1", 12), 1);
    runs.Append(State("Heat 2", 13), 1);
    ExpectMapRoundTrip<CAvlTree<CString, CArray<CRaceState> > >(
        CString("Juniors"), runs, [](const CArray<CRaceState>& a, const CArray<CRaceState>& b) {
            return SameArray(a, b, SameState);
        });

    ExpectMapRoundTrip<CAvlTree<unsigned int, CRaceState> >(3u, State("Heat 3", 14), SameState);

    CArray<CLapRecord> perHeat;
    // Same driver in both, so only the lap count and the lap times tell the two records apart; a
    // swapped pair would fail SameArray, which compares by index.
    perHeat.Append(Record(12, 2), 1);
    perHeat.Append(Record(12, 7), 1);
    ExpectMapRoundTrip<CAvlTree<unsigned long long, CArray<CLapRecord> > >(
        100012ULL, perHeat,
        [](const CArray<CLapRecord>& a, const CArray<CLapRecord>& b) { return SameArray(a, b, SameRecord); });

    CArray<SChampCompetitorRow> events;
    events.Append(Row(25), 1);
    events.Append(Row(-4), 1);
    ExpectMapRoundTrip<CAvlTree<CString, CArray<SChampCompetitorRow> > >(
        CString("Smith John"), events, [](const CArray<SChampCompetitorRow>& a, const CArray<SChampCompetitorRow>& b) {
            return SameArray(a, b, SameRow);
        });
}

// The per-loop queues: a new loop gets a full-size queue of its own, which the map keeps.
TEST(CRaceMapsTest, NewLoopQueueHasTwentyThousandSlots)
{
    CAvlThreadSafeTree<unsigned int, CEvents> loops;
    CEvents& queue = loops[7];
    EXPECT_EQ(20000u, queue.Size());
    EXPECT_EQ(0u, queue.Count());
    EXPECT_EQ(1u, loops.GetCount());

    EXPECT_TRUE(queue.Push(CEvent(CEvent::Passing, kit::T0, 1)));
    // The same address means the second lookup found the stored queue and did not build another in
    // its place, which would lose the event just pushed.
    EXPECT_EQ(&queue, &loops[7]);
    EXPECT_EQ(1u, loops.GetCount());
    CEvents* server = &loops[9999];
    EXPECT_EQ(server, loops.Find(9999));
    EXPECT_EQ(0u, server->Count());
    EXPECT_EQ(1u, loops.Find(7)->Count());
}

// A queue added to the map is copied with its waiting events; removal frees it.
TEST(CRaceMapsTest, LoopQueuesMakeTheRoundTripWithoutCopyingTheMap)
{
    CAvlThreadSafeTree<unsigned int, CEvents> loops;
    // Eight slots, unlike the 20000 of a queue the map makes itself, so the size check below shows
    // that the copy takes its size from the source.
    CEvents queue(8);
    ASSERT_TRUE(queue.Push(CEvent(CEvent::Passing, kit::T0, 1)));
    ASSERT_TRUE(queue.Push(CEvent(CEvent::Passing, kit::T0 + 5, 2)));
    loops.Add(3, queue);
    // Indexing alone inserts a queue under key 1; being added after 3, it shows that GetKeys lists
    // by key and not by insertion.
    loops[1];
    CEvents* stored = loops.Find(3);
    ASSERT_NE(nullptr, stored);
    EXPECT_NE(&queue, stored);
    EXPECT_EQ(8u, stored->Size());
    CEvent event;
    ASSERT_TRUE(stored->Pop(event));
    EXPECT_EQ(1u, event.value);
    EXPECT_EQ(2u, queue.Count());  // the caller's queue is its own

    CArray<unsigned int> keys;
    loops.GetKeys(keys);
    ASSERT_EQ(2u, keys.count);
    EXPECT_EQ(1u, keys.data[0]);
    EXPECT_EQ(3u, keys.data[1]);

    // The map owns the stored queue, so the pointer in stored must not be used from here on.
    EXPECT_TRUE(loops.Remove(3));
    EXPECT_EQ(nullptr, loops.Find(3));
    EXPECT_FALSE(loops.Remove(3));
    EXPECT_EQ(1u, loops.GetCount());
    loops.Clear();
    EXPECT_EQ(0u, loops.GetCount());
    EXPECT_EQ(nullptr, loops.Find(1));
}
