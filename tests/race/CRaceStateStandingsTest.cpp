/*
 * Checks how lap records are ranked against each other and how the distances between them are
 * worked out. One table test compares pairs of records directly through their operators, while the
 * other tests fill a race state, let it sort or apply penalties, and read the records back.
 * Places, distances and timestamps are results of that second step, so records, sorting mode and
 * race time have to be set before it. The distance tests use plain millisecond values whose
 * differences can be checked by hand, including values at the edges of unsigned arithmetic.
 */
#include <functional>

#include <gtest/gtest.h>

#include "RaceTestKit.h"

using namespace kit;

namespace {

// The place of the first record relative to the second. Neither means that no one of <, > and ==
// holds, which is a legal outcome for some pairs.
enum Rank { Before, After, Same, Neither };

struct SCompareCase {
    const char* name;
    int sorting;
    bool penalties;
    // Receives two default-constructed records and changes just the fields the case is about.
    // Cases that leave a record untouched rely on its defaults, for example to stand for a kart
    // that has not passed yet.
    std::function<void(CLapRecord&, CLapRecord&)> set;
    Rank expected;
};

// Evaluates the operators independently rather than deriving one from another, so operators that
// contradict each other fail here whatever rank the case expects.
Rank RankOf(const CLapRecord& a, const CLapRecord& b)
{
    const bool before = a < b;
    const bool after = a > b;
    const bool same = a == b;
    EXPECT_NE(same, a != b);
    EXPECT_FALSE(before && after);
    if (before)
        return Before;
    if (after)
        return After;
    return same ? Same : Neither;
}

// Puts a record at the line at the end of a lap. The timeline value runs on through the whole run
// at 100 per lap, so 902 means timeline 2 after lap 9, and 900 is the line itself. The total is
// the time minus startReference, which gives back exactly the total passed in.
void Lap(CLapRecord& r, unsigned int laps, unsigned long long total)
{
    r.lap = laps;
    r.timeline = laps * 100;
    r.startReference = T0;
    r.time = T0 + total;
}

TEST(Standings, ComparisonsFollowTheSortingMode)
{
    // In the penalty case a leads by 1000 ms, yet a penalty of 5 puts it behind, so penalties are
    // not counted in milliseconds. An unset best lap ranks last, but with equal best laps an unset
    // second best ranks first. The grid breaks no tie under BestLap or Average. Number 7 goes
    // before 12 by value, where a text comparison would put it after. "ab" and "AB" give Neither:
    // the order ignores letter case, equality does not. The two kinds of black flag are likewise
    // unordered but not equal.
    const SCompareCase cases[] = {
        {"more laps first", CRunType::TotalTime, false,
         [](CLapRecord& a, CLapRecord& b) { Lap(a, 10, 900000); Lap(b, 9, 100000); }, Before},
        {"further round the lap", CRunType::TotalTime, false,
         [](CLapRecord& a, CLapRecord& b) { Lap(a, 9, 500000); Lap(b, 9, 400000); a.timeline = 902; }, Before},
        {"smaller total", CRunType::TotalTime, false,
         [](CLapRecord& a, CLapRecord& b) { Lap(a, 5, 100000); Lap(b, 5, 101000); }, Before},
        {"penalty counts", CRunType::TotalTime, true,
         [](CLapRecord& a, CLapRecord& b) { Lap(a, 5, 100000); Lap(b, 5, 101000); a.timepenalty = 5; }, After},
        {"penalty ignored when off", CRunType::TotalTime, false,
         [](CLapRecord& a, CLapRecord& b) { Lap(a, 5, 100000); Lap(b, 5, 101000); a.timepenalty = 5; }, Before},
        {"equal totals: best lap", CRunType::TotalTime, false,
         [](CLapRecord& a, CLapRecord& b) { Lap(a, 5, 100000); Lap(b, 5, 100000); a.bestlaptime = 30000; b.bestlaptime = 29000; }, After},
        {"not passed yet", CRunType::TotalTime, false,
         [](CLapRecord&, CLapRecord& b) { b.time = T0; }, After},
        {"neither passed: grid", CRunType::TotalTime, false,
         [](CLapRecord& a, CLapRecord& b) { a.grid = 1; b.grid = 2; }, Before},
        {"neither passed: no grid last", CRunType::TotalTime, false,
         [](CLapRecord&, CLapRecord& b) { b.grid = 3; }, After},
        {"smaller best lap", CRunType::BestLap, false,
         [](CLapRecord& a, CLapRecord& b) { a.bestlaptime = 30000; b.bestlaptime = 31000; }, Before},
        {"equal best: second best", CRunType::BestLap, false,
         [](CLapRecord& a, CLapRecord& b) { a.bestlaptime = b.bestlaptime = 30000; a.secondbestlaptime = 31000; b.secondbestlaptime = 30500; }, After},
        {"equal best: no second best first", CRunType::BestLap, false,
         [](CLapRecord& a, CLapRecord& b) { a.bestlaptime = b.bestlaptime = 30000; b.secondbestlaptime = 30500; }, Before},
        {"equal best and second", CRunType::BestLap, false,
         [](CLapRecord& a, CLapRecord& b) { a.bestlaptime = b.bestlaptime = 30000; a.secondbestlaptime = b.secondbestlaptime = 31000; a.grid = 1; b.grid = 2; }, Same},
        {"no best lap last", CRunType::BestLap, false,
         [](CLapRecord&, CLapRecord& b) { b.bestlaptime = 90000; }, After},
        {"smaller average", CRunType::Average, false,
         [](CLapRecord& a, CLapRecord& b) { a.average = 30000; b.average = 31000; }, Before},
        {"equal averages", CRunType::Average, false,
         [](CLapRecord& a, CLapRecord& b) { a.average = b.average = 30000; a.grid = 1; b.grid = 2; }, Same},
        {"black flag last", CRunType::TotalTime, false,
         [](CLapRecord& a, CLapRecord& b) { Lap(a, 10, 1000); Lap(b, 1, 1000); a.flag = CEvent::FlagBlack; }, After},
        {"removable black flag last", CRunType::BestLap, false,
         [](CLapRecord& a, CLapRecord& b) { a.bestlaptime = 1; b.flag = CEvent::FlagBlackRemovable; }, Before},
        {"two black flags", CRunType::BestLap, false,
         [](CLapRecord& a, CLapRecord& b) { a.flag = b.flag = CEvent::FlagBlack; a.bestlaptime = 1; }, Same},
        {"two kinds of black flag", CRunType::BestLap, false,
         [](CLapRecord& a, CLapRecord& b) { a.flag = CEvent::FlagBlack; b.flag = CEvent::FlagBlackRemovable; }, Neither},
        {"position ignores black flags", CRunType::Position, false,
         [](CLapRecord& a, CLapRecord& b) { a.pos = 1; b.pos = 2; a.flag = CEvent::FlagBlack; }, Before},
        {"later lap start first", CRunType::LastPassing, false,
         [](CLapRecord& a, CLapRecord& b) { a.lapStart = T0 + 2; b.lapStart = T0 + 1; }, Before},
        {"no lap under way last", CRunType::LastPassing, false,
         [](CLapRecord&, CLapRecord& b) { b.lapStart = T0 + 1; }, After},
        {"7 before 12", CRunType::CompetitorNumber, false,
         [](CLapRecord& a, CLapRecord& b) { a.competitor.number = "7"; b.competitor.number = "12"; }, Before},
        {"7A after 12", CRunType::CompetitorNumber, false,
         [](CLapRecord& a, CLapRecord& b) { a.competitor.number = "7A"; b.competitor.number = "12"; }, After},
        {"letter case of numbers", CRunType::CompetitorNumber, false,
         [](CLapRecord& a, CLapRecord& b) { a.competitor.number = "ab"; b.competitor.number = "AB"; }, Neither},
        {"other sortings by grid", 9, false,
         [](CLapRecord& a, CLapRecord& b) { a.grid = 4; b.grid = 3; }, After},
    };
    for (const SCompareCase& c : cases) {
        CLapRecord a;
        CLapRecord b;
        c.set(a, b);
        // Both records get the same mode and penalty setting, written after the setup so that a
        // case cannot leave them different.
        a.sorting = b.sorting = static_cast<unsigned int>(c.sorting);
        a.applyTimePenalties = b.applyTimePenalties = c.penalties;
        EXPECT_EQ(c.expected, RankOf(a, b)) << c.name;
        // Swapping the operands must turn Before into After and the reverse, while Same and
        // Neither stay as they are. This catches a comparison that treats its two sides
        // differently.
        const Rank mirrored = c.expected == Before ? After : (c.expected == After ? Before : c.expected);
        EXPECT_EQ(mirrored, RankOf(b, a)) << c.name << " (mirrored)";
    }
}

// Four records by best lap, A fastest, each on a grid place.
class Ranked : public ::testing::Test, public CKit {
protected:
    // Best laps run from 30000 for A to 33000 for D while the grid runs from 4 down to 1, so an
    // order that fell back to the grid would read DCBA and be noticed.
    void SetUp() override
    {
        state.runType.sorting = CRunType::BestLap;
        const char* numbers[] = {"A", "B", "C", "D"};
        for (unsigned int i = 0; i < 4; ++i) {
            CLapRecord record;
            record.competitor.number = numbers[i];
            record.competitor.transponder_1 = CString::fromUInt(i + 1);
            record.ruid = i + 1;
            record.grid = 4 - i;
            record.lap = 3;
            record.timeline = 300;
            record.bestlaptime = 30000 + i * 1000;
            state.AppendLapRecord(record);
        }
        // Set before sorting because the sort stamps records whose place changes with a time just
        // after the race time, here T0 + 5001.
        state.raceTime = T0 + 5000;
        state.SortLapRecords();
    }

    // Joins the competitor numbers in list order and also checks that each record's pos is its
    // index plus one, so every order expectation covers the stored places too.
    std::string Order()
    {
        std::string order;
        for (unsigned int i = 0; i < state.GetLapRecordCount(); ++i) {
            CLapRecord record;
            state.GetLapRecord(i, record);
            order += Str(record.competitor.number);
            EXPECT_EQ(i + 1, record.pos);
        }
        return order;
    }

    // The index is a place in the current order, not a fixed record. The record is read as a copy,
    // so it has to be written back, and callers then use ApplyPenalties to make the places count.
    void GridPenalty(unsigned int index, unsigned int places)
    {
        CLapRecord record;
        state.GetLapRecord(index, record);
        record.gridpenalty = places;
        state.SetLapRecord(index, record);
    }
};

TEST_F(Ranked, GridPenaltyMovesARecordBackByItsPlaces)
{
    EXPECT_EQ("ABCD", Order());
    // B stands at index 1 and drops two places, behind C and D.
    GridPenalty(1, 2);
    state.ApplyPenalties(true);
    EXPECT_EQ("ACDB", Order());
    // Switching penalties off must bring back the best lap order although B still carries its grid
    // penalty.
    state.ApplyPenalties(false);
    EXPECT_EQ("ABCD", Order());
}

TEST_F(Ranked, GridPenaltyStopsAtTheEnd)
{
    // Only three records stand behind A, so ten places are cut to three instead of running past
    // the list.
    GridPenalty(0, 10);
    state.ApplyPenalties(true);
    EXPECT_EQ("BCDA", Order());
}

TEST_F(Ranked, PlacesChangedByAGridPenaltyReachTheDisplayCopies)
{
    GridPenalty(1, 1);
    // A later race time makes a new stamp, T0 + 9001, distinguishable from the one given by the
    // first sort.
    state.raceTime = T0 + 9000;
    state.ApplyPenalties(true);
    EXPECT_EQ("ACBD", Order());
    CLapRecord record;
    state.GetLapRecord(0, record);
    EXPECT_EQ(T0 + 5001, record.timestamp); // A kept its place and its timestamp
    // B and C have changed places, so indexes 1 and 2 are the two records that need a fresh stamp.
    for (unsigned int i = 1; i < 3; ++i) {
        state.GetLapRecord(i, record);
        EXPECT_EQ(T0 + 9001, record.timestamp) << Str(record.competitor.number);
    }
    state.GetLapRecord(3, record);
    EXPECT_EQ(T0 + 5001, record.timestamp);
    // Sorting again changes no place, so nothing counts as changed.
    state.raceTime = T0 + 12000;
    state.SortLapRecords();
    for (unsigned int i = 0; i < 4; ++i) {
        state.GetLapRecord(i, record);
        EXPECT_LT(record.timestamp, T0 + 12000);
    }
}

TEST_F(Ranked, PositionHistoryIsKeptPerLeaderLap)
{
    CLapRecord record;
    state.GetLapRecord(3, record);
    // The index is the lap. The records entered the list on lap 3, so laps 0 to 2 hold zero and
    // lap 3 holds D's fourth place.
    EXPECT_EQ(std::vector<unsigned int>({0, 0, 0, 4}), Vec(record.positions));
}

TEST_F(Ranked, BestLapDistancesNeverWrap)
{
    CLapRecord record;
    state.GetLapRecord(2, record);
    // C has 32000: 2000 behind the leader A at 30000 and 1000 behind B at 31000.
    EXPECT_EQ(2000u, record.diff);
    EXPECT_EQ(1000u, record.gap);
    // A black-flagged record goes last, behind slower ones: no negative gap.
    state.GetLapRecord(0, record);
    // The order becomes B, C, D, A. A is 31500 - 31000 = 500 behind the leader, but 1500 faster
    // than D directly ahead, and that unsigned subtraction would wrap to a huge gap.
    record.flag = CEvent::FlagBlack;
    record.bestlaptime = 31500;
    state.SetLapRecord(0, record);
    state.SortLapRecords();
    state.GetLapRecord(3, record);
    EXPECT_EQ("A", Str(record.competitor.number));
    EXPECT_EQ(500u, record.diff);
    EXPECT_EQ(0u, record.gap);
}

TEST_F(Ranked, OrdersWithoutDistancesSwitchPenaltiesOff)
{
    const int sortings[] = {CRunType::Position, CRunType::LastPassing, CRunType::CompetitorNumber};
    for (int sorting : sortings) {
        state.runType.sorting = sorting;
        // These orders yield no time distance, so the request to apply penalties is turned down
        // rather than stored.
        state.ApplyPenalties(true);
        EXPECT_FALSE(state.applyTimePenalties) << sorting;
    }
}

TEST_F(Ranked, SwapExchangesTheDecidingValues)
{
    // A record cannot be swapped with itself, and index 4 is one past the last of four records.
    EXPECT_FALSE(state.SwapLapRecords(2, 2));
    EXPECT_FALSE(state.SwapLapRecords(0, 4));
    EXPECT_TRUE(state.SwapLapRecords(0, 3));
    EXPECT_EQ("DBCA", Order());
    // The indexes are valid here, so the refusal depends on the sorting mode alone.
    state.runType.sorting = CRunType::Average;
    EXPECT_FALSE(state.SwapLapRecords(0, 1));
}

TEST_F(Ranked, MovingARecordSortsByPosition)
{
    // A already leads and cannot move up, yet even this refused move switches the sorting to
    // Position. The moves that follow therefore start from ABCD under that mode.
    EXPECT_FALSE(state.MoveLapRecordUp(0));
    EXPECT_EQ(CRunType::Position, state.runType.sorting);
    EXPECT_TRUE(state.MoveLapRecordDown(1));
    EXPECT_EQ("ACBD", Order());
    EXPECT_TRUE(state.MoveLapRecordUp(3));
    EXPECT_EQ("ACDB", Order());
}

TEST(Standings, TotalTimeDistancesCompareTheSameLapAndTimeline)
{
    CKit kit;
    kit.state.runType.sorting = CRunType::TotalTime;
    kit.Command(1000, CEvent::RunStart);
    kit.Pass(10000, 5);
    kit.Pass(10500, 6);
    kit.Pass(11000, 7);
    kit.Pass(40000, 5);
    kit.Pass(42500, 6);
    kit.Pass(50000, 5, 1);
    kit.Pass(53000, 6, 1); // 6 is 3 s behind at timeline 1 of lap 2
    const CLapRecord second = kit.Rec(6);
    EXPECT_EQ(2u, second.pos);
    EXPECT_EQ(3000u, second.diff);
    EXPECT_EQ(3000u, second.gap);
    const CLapRecord third = kit.Rec(7);
    EXPECT_EQ(3u, third.pos);
    EXPECT_EQ(0u, third.diff); // a lap down
}

// A lap added by hand has no passing behind it: the distance to such a record is unknown,
// not the wrapped difference of a passing time and nothing.
TEST(Standings, TotalTimeDistanceToALapWithoutPassingIsZero)
{
    CKit kit;
    kit.state.runType.sorting = CRunType::TotalTime;
    kit.Command(1000, CEvent::RunStart);
    kit.Pass(10000, 5);
    kit.Pass(10500, 6);
    kit.Pass(40000, 5);
    kit.Pass(41000, 6);
    kit.For(42000, CEvent::AddLaps, 6, 1); // 6 leads on two laps, with no passing at lap 2
    kit.Pass(70000, 5);
    // The distance check means something only once 5 has reached lap 2 as well, since being a lap
    // down would give zero for another reason.
    ASSERT_EQ(2u, kit.Rec(5).lap);
    EXPECT_EQ(1u, kit.Rec(6).pos);
    EXPECT_EQ(2u, kit.Rec(5).pos);
    EXPECT_EQ(0u, kit.Rec(5).diff);
    EXPECT_EQ(0u, kit.Rec(5).gap);
}

TEST(Standings, DoesNotCopyWholeRecordsToSort)
{
    // Records stay where they are in memory; the list moves pointers.
    CKit kit;
    kit.state.runType.sorting = CRunType::BestLap;
    for (unsigned int i = 0; i < 50; ++i) {
        CLapRecord record;
        record.ruid = i + 1;
        record.grid = i + 1;
        // Best laps fall with each record, so the last one appended, with 85100, has to travel
        // from index 49 to index 0.
        record.bestlaptime = 90000 - i * 100;
        kit.state.AppendLapRecord(record);
    }
    // Comparing addresses shows that the very same object is at the front after sorting; a copy
    // with equal contents would not pass.
    const CLapRecord* before = &kit.state.lapRecords[49];
    kit.state.SortLapRecords();
    EXPECT_EQ(before, &kit.state.lapRecords[0]);
    EXPECT_EQ(50u, kit.state.lapRecords[0].ruid);
}


// Passing times of 2^63 ms and more, as a stream may carry them: the distances are the
// differences of the totals, computed without overflow.
TEST(Standings, DistancesOfPassingTimesBeyondSixtyThreeBits)
{
    CRaceState state;
    state.runType.sorting = CRunType::TotalTime;
    const unsigned long long huge = 9223372036854775808ull; // 2^63
    const unsigned long long most = 18446744073709551615ull;
    struct SKart {
        const char* transponder;
        unsigned long long start;
        unsigned long long passing;
    };
    // The first two totals lie on either side of 2^63, so read as signed numbers the second would
    // turn negative and sort first. The third is one less than its start, which wraps to the
    // largest unsigned value and puts it last.
    const SKart karts[] = {
        {"1", 2000, huge + 1000},   // total 2^63 - 1000
        {"2", 2000, huge + 3500},   // total 2^63 + 1500
        {"3", most, most - 1},      // before its own start
    };
    for (const SKart& kart : karts) {
        CLapRecord record;
        record.competitor.transponder_1 = kart.transponder;
        record.lap = 1;
        record.timeline = 100;
        record.startReference = kart.start;
        record.time = kart.passing;
        // Passing times are indexed by lap, so an empty entry for lap 0 is needed to place the
        // passing at lap 1.
        CArray<unsigned long long> lap0;
        CArray<unsigned long long> lap1;
        lap1.Append(kart.passing, 1);
        record.passingTimes.Append(lap0, 1);
        record.passingTimes.Append(lap1, 1);
        state.AppendLapRecord(record);
    }
    state.SortLapRecords();
    ASSERT_EQ(3u, state.GetLapRecordCount());
    EXPECT_EQ("1", Str(state.lapRecords[0].competitor.transponder_1));
    EXPECT_EQ("2", Str(state.lapRecords[1].competitor.transponder_1));
    // (2^63 + 1500) - (2^63 - 1000) = 2500. The leader is also the record directly ahead, so diff
    // and gap agree.
    EXPECT_EQ(2500u, state.lapRecords[1].diff);
    EXPECT_EQ(2500u, state.lapRecords[1].gap);
    // A passing before its own start gives no usable total, so the distance is reported as zero.
    EXPECT_EQ(0u, state.lapRecords[2].diff);
    EXPECT_EQ(0u, state.lapRecords[2].gap);
}

} // namespace
