#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RaceTestKit.h"
#include "common/race/CLapLog.h"

using namespace kit;

namespace {

// Each lap log entry is the snapshot of its record as the passing left it, the competitor's
// texts as they were then: a competitor changed during the run shows its new texts from then on
// and its old ones in the entries before. Copies of the state carry the same log.
TEST(LapLog, EntriesAreTheSnapshotsOfTheRecordsAtTheirPassings)
{
    CKit kit;
    kit.state.runType.sorting = CRunType::TotalTime;
    std::vector<std::string> expected;
    unsigned int passings = 0;
    for (CEvent event : TwoKartRun()) {
        if (event.type == CEvent::Passing && ++passings > 17 && event.passing.transponder == 5) {
            // The driver table's data changed: the passings carry the new texts.
            event.competitor.surname = "Renamed";
            event.competitor.team = "Team B";
        }
        kit.Handle(event);
        if (event.type == CEvent::Passing)
            expected.push_back(RecordHex(CLapRecord::LapLogSnapshot(kit.Rec(event.passing.transponder))));
    }
    CArray<CLapRecord> log;
    ASSERT_EQ(expected.size(), kit.state.GetLapLog(0, log));
    ASSERT_EQ(expected.size(), log.count);
    for (unsigned int i = 0; i < log.count; ++i)
        EXPECT_EQ(expected[i], RecordHex(log[i])) << "entry " << i;
    unsigned int renamed = 0;
    for (unsigned int i = 0; i < log.count; ++i)
        if (Str(log[i].competitor.surname) == "Renamed") {
            EXPECT_EQ("Team B", Str(log[i].competitor.team));
            EXPECT_GE(i, 17u);
            ++renamed;
        }
    EXPECT_EQ(9u, renamed);

    CArray<CLapRecord> tail;
    ASSERT_EQ(4u, kit.state.GetLapLog(log.count - 4, tail));
    EXPECT_EQ(expected[log.count - 1], RecordHex(tail[3]));

    const CRaceState copy(kit.state);
    CArray<CLapRecord> copied;
    ASSERT_EQ(log.count, const_cast<CRaceState&>(copy).GetLapLog(0, copied));
    for (unsigned int i = 0; i < copied.count; ++i)
        EXPECT_EQ(expected[i], RecordHex(copied[i])) << "copy's entry " << i;

    kit.state.ClearLapRecords();
    EXPECT_FALSE(kit.state.HasLapLog());
    CArray<CLapRecord> kept;
    EXPECT_EQ(log.count, const_cast<CRaceState&>(copy).GetLapLog(0, kept)) << "the copy keeps its own log";
}

// A log past its first block of entries, appended one by one and copied, reads back in order.
TEST(LapLog, LongLogKeepsItsOrderAcrossBlocksAndCopies)
{
    CLapLog log;
    CLapRecord record;
    record.ruid = 3;
    record.competitor = Driver(3);
    for (unsigned int i = 0; i < 1000; ++i) {
        record.lap = i;
        record.time = T0 + i;
        if (i == 600)
            record.competitor.firstname = "New";
        log.AppendSnapshot(record);
    }
    CLapLog copy;
    copy = log;
    log.Clear();
    EXPECT_TRUE(log.IsEmpty());
    ASSERT_EQ(1000u, copy.Count());
    for (unsigned int i = 0; i < 1000; i += 37) {
        const CLapRecord entry = copy.At(i);
        EXPECT_EQ(i, entry.lap);
        EXPECT_EQ(T0 + i, entry.time);
        EXPECT_EQ(i < 600 ? "" : "New", Str(entry.competitor.firstname)) << i;
        EXPECT_EQ("Kart", Str(entry.competitor.surname));
    }
}

} // namespace
