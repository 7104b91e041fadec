// The race combination without a window: each method over stored runs that the race engine
// made, against expectations written by hand; the heat points from the groups table's stored
// tables; the competitor identity; the run-type names.

#include "common/race/CRaceCombiner.h"
#include "common/base/CStream.h"
#include "common/database/CRows.h"
#include "tests/race/CombineRuns.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace
{

using combine::SRun;

// A stored heat-point table as the groups table keeps it: the full header row, then the rows.
CByteArray HeatPoints(const std::vector<std::tuple<unsigned, const char*, int>>& totals)
{
    // The column types are set here because the header is itself written to the bytes ahead of the
    // rows. Each row below is built on this same header and filled by column name, so a name that
    // differs from these three would not land in the stored table.
    CRow header;
    header.Append(CString("datasource"), CVariant::number);
    header.Append(CString("uid"), CVariant::string);
    header.Append(CString("total"), CVariant::number);
    CRows rows(header);
    for (const auto& total : totals)
    {
        CRow row(header);
        row["datasource"] = CVariant(std::get<0>(total));
        row["uid"] = CVariant(CString(std::get<1>(total)));
        row["total"] = CVariant(std::get<2>(total));
        rows.Append(row);
    }
    CByteArray bytes;
    CStream out(&bytes, 0);
    // EXPECT is used because gtest's ASSERT macros return without a value and so compile only in
    // functions that return void. A failed write therefore still returns the bytes, and the cases
    // that use them report errors too.
    EXPECT_TRUE(rows.Header().Write(out, false));
    EXPECT_TRUE(rows.Write(out));
    return bytes;
}

// Juniors has points, Minis a group without a table; Seniors is missing.
CRows Groups()
{
    CRows groups;
    CRow juniors;
    juniors["name"] = CVariant(CString("Juniors"));
    // The totals make the direction of a heat-point sort visible. The merge sorts within each
    // finishing place: at place 2 of heats 1 and 2, Bo has 10 points and Dan 7, so lower-first
    // gives Dan, Bo and higher-first gives Bo, Dan. Cy's 25 points do not move him, as he is alone
    // at place 3.
    juniors["heatpoints"] = CVariant(HeatPoints({{1, "b1", 10}, {1, "c1", 25}, {2, "d1", 7}}));
    groups.AppendCopy(juniors);
    CRow minis;
    minis["name"] = CVariant(CString("Minis"));
    minis["heatpoints"] = CVariant(CByteArray());
    groups.AppendCopy(minis);
    return groups;
}

CRows Selected(const std::vector<const SRun*>& runs, int scoringMode = 0)
{
    // The rows keep the order of the vector. ReadRuns numbers its runs by that order and reports a
    // failure as an index into it. The scoring mode is put into each stored run, not into the
    // combine options, so one argument sets it for the whole selection.
    CRows rows;
    for (const SRun* run : runs)
        rows.AppendCopy(combine::Stored(*run, CRunType::BestLap, scoringMode));
    return rows;
}

std::string Name(const CLapRecord& record)
{
    // The letter case is left as stored. Heat 1 has "Ann Ek", heat 2 "ANN EK" and heat 3 "ann ek",
    // so the text shows which run's record survived when the combiner takes them for one
    // competitor.
    return std::string(record.competitor.firstname.c_str()) + " " + record.competitor.surname.c_str();
}

struct SCase
{
    // This becomes the gtest name of the case, so it must be unique within the suite and made of
    // letters and digits, without spaces or punctuation.
    const char* what;
    std::vector<const SRun*> runs;
    CRaceCombiner::Method method;
    // The heat-point merge does not follow this flag: HeatPointsLowerFirst sets it and still
    // expects both Ann Ek and ANN EK in the result.
    bool removeDuplicates;
    const char* classFilter;
    bool heatPoints;
    // Passed to the stored runs through Selected. CRunType::Rallycross turns the heat-point order
    // round; 0 is used by the other cases.
    int scoringMode;
    // The wording depends on more than the method. One run gives "Processed: ...", several give
    // "Combined: ...", and a class filter gives "Class X30, sorting ..." in place of either, even
    // for a single run. RemoveCompetitors appears as "Removed".
    const char* typeName;
    // The combined run's records in order: name, pos, best lap.
    std::vector<std::tuple<std::string, unsigned, unsigned long long>> records;
};

// The fixture holds no state of its own; it only ties the SCase parameter to the suite, and each
// case builds a new combiner.
class CRaceCombinerMethods : public ::testing::TestWithParam<SCase>
{
};

TEST_P(CRaceCombinerMethods, GivesTheRecordsWrittenByHand)
{
    // The steps follow the order the combiner needs: groups and runs first, then the options, the
    // merge, and Finish last. Reading makes the combined run from the first run, so the name and
    // group of the options have to be set after it, and the choice between "Processed" and
    // "Combined" needs the number of runs.
    const SCase& c = GetParam();
    CRaceCombiner combiner;
    combiner.SetGroups(Groups());
    // Starts at 0, a valid row index, so that the -1 expected after a good read proves that
    // ReadRuns wrote the value itself.
    int failed = 0;
    // A fatal check, because merging after a failed read would only produce misleading differences
    // further down.
    ASSERT_TRUE(combiner.ReadRuns(Selected(c.runs, c.scoringMode), failed));
    EXPECT_EQ(-1, failed);
    CRaceCombiner::SOptions options;
    options.method = c.method;
    options.removeDuplicates = c.removeDuplicates;
    options.classFilter = c.classFilter;
    options.useHeatPoints = c.heatPoints;
    options.group = "Juniors";
    options.name = "Combined";
    combiner.ApplyOptions(options);
    combiner.MergeRecords();
    // The argument is the time given to the combined run. The summary row has to show it as both
    // start and stop, since a combination is not driven and has no duration.
    const CRow row = combiner.Finish(1234567);
    CRaceState& run = combiner.Combined();
    EXPECT_EQ(c.typeName, std::string(run.runType.name.c_str()));
    // Collected into one vector and compared as a whole, so a failure prints the complete order
    // instead of the first wrong record, and a wrong number of records fails as well.
    std::vector<std::tuple<std::string, unsigned, unsigned long long>> got;
    for (unsigned k = 0; k < run.GetLapRecordCount(); ++k)
    {
        CLapRecord record;
        ASSERT_TRUE(run.GetLapRecord(k, record));
        got.emplace_back(Name(record), record.pos, record.bestlaptime);
        // Each record has to carry the group given in the options, whichever run it came from.
        EXPECT_EQ("Juniors", std::string(record.competitor.racinggroup.c_str()));
    }
    EXPECT_EQ(c.records, got);
    EXPECT_EQ("Combined", std::string(run.name.c_str()));
    // The options above set no heat, and the combined run must come out with none.
    EXPECT_EQ("", std::string(run.heat.c_str()));
    CRow summary(row);
    EXPECT_EQ(1234567u, summary["start"].toUInt64());
    EXPECT_EQ(1234567u, summary["stop"].toUInt64());
}

// Short names keep the case table readable. Only addresses are taken, so these pointers do not
// depend on the runs having been constructed yet.
const SRun* const H1 = &combine::Heat1;
const SRun* const H2 = &combine::Heat2;
const SRun* const H3 = &combine::Heat3;
const SRun* const E = &combine::Empty;
const SRun* const H5 = &combine::Heat5;

// One case a line: the runs, the method, remove duplicates, class filter, heat points, scoring
// mode; the run-type name and the records.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    EachMethod, CRaceCombinerMethods,
    ::testing::Values(
        // The better of two records stays; a record without a best lap yields to one with.
        SCase{"BestLapKeepsTheBetterRecord", {H3, H5}, CRaceCombiner::BestLapTime, true, "", false, 0,
              "Combined: Best lap time",
              {{"ann ek", 1, 44000}, {"Bo Falk", 2, 46852}, {"Cy Gren", 3, 47100}, {"Eva Ilo", 4, 51000}}},
        SCase{"BestLapAcrossThreeRuns", {H1, H3, H5}, CRaceCombiner::BestLapTime, true, "", false, 0,
              "Combined: Best lap time",
              {{"ann ek", 1, 44000}, {"Bo Falk", 2, 46000}, {"Cy Gren", 3, 47100}, {"Eva Ilo", 4, 51000}}},
        SCase{"BestLapWithDuplicatesKeepsEveryRecord", {H1, H2}, CRaceCombiner::BestLapTime, false, "", false, 0,
              "Combined: Best lap time",
              {{"Ann Ek", 1, 45000}, {"Bo Falk", 2, 46000}, {"ANN EK", 3, 46850}, {"Cy Gren", 4, 48000},
               {"Dan Hed", 5, 49000}}},
        SCase{"BestTotalTimeRanksLapsThenTime", {H1, H2}, CRaceCombiner::BestTotalTime, true, "", false, 0,
              "Combined: Best total time",
              {{"Ann Ek", 1, 45000}, {"Bo Falk", 2, 46000}, {"Cy Gren", 3, 48000}, {"Dan Hed", 4, 49000}}},
        SCase{"AverageLapTime", {H1, H2}, CRaceCombiner::AverageLapTime, true, "", false, 0,
              "Combined: Average lap time",
              {{"Ann Ek", 1, 45000}, {"Bo Falk", 2, 46000}, {"Cy Gren", 3, 48000}, {"Dan Hed", 4, 49000}}},
        // A1=1, B1=2, A2=3, B2=4, A3=5.
        SCase{"PositionInterleavesThePlaces", {H1, H2}, CRaceCombiner::Position, false, "", false, 0,
              "Combined: Position",
              {{"Ann Ek", 1, 45000}, {"ANN EK", 2, 46850}, {"Bo Falk", 3, 46000}, {"Dan Hed", 4, 49000},
               {"Cy Gren", 5, 48000}}},
        SCase{"PositionWithDuplicatesKeepsTheFirstPlace", {H1, H2}, CRaceCombiner::Position, true, "", false, 0,
              "Combined: Position",
              {{"Ann Ek", 1, 45000}, {"Bo Falk", 2, 46000}, {"Dan Hed", 3, 49000}, {"Cy Gren", 4, 48000}}},
        // The duplicate takes no number of the counter.
        SCase{"ConcatenateKeepsRunOnesRecord", {H1, H2}, CRaceCombiner::Concatenate, true, "", false, 0,
              "Combined: Concatenate",
              {{"Ann Ek", 1, 45000}, {"Bo Falk", 2, 46000}, {"Cy Gren", 3, 48000}, {"Dan Hed", 4, 49000}}},
        SCase{"ConcatenateWithDuplicates", {H1, H2}, CRaceCombiner::Concatenate, false, "", false, 0,
              "Combined: Concatenate",
              {{"Ann Ek", 1, 45000}, {"Bo Falk", 2, 46000}, {"Cy Gren", 3, 48000}, {"ANN EK", 4, 46850},
               {"Dan Hed", 5, 49000}}},
        SCase{"RemoveCompetitorsLeavesThoseOfNoLaterRun", {H1, H3}, CRaceCombiner::RemoveCompetitors, false, "",
              false, 0, "Combined: Removed", {{"Ann Ek", 1, 45000}}},
        // Bo of X30 in heat 3 removes nothing; Cy of X30 in heat 1 is not taken.
        SCase{"RemoveCompetitorsWithAClassFilter", {H1, H3}, CRaceCombiner::RemoveCompetitors, false, "Rotax",
              false, 0, "Class Rotax, sorting Removed", {{"Ann Ek", 1, 45000}, {"Bo Falk", 2, 46000}}},
        SCase{"ClassFilterKeepsOneClassExactly", {H1, H2}, CRaceCombiner::BestLapTime, true, "X30", false, 0,
              "Class X30, sorting Best lap time", {{"Cy Gren", 1, 48000}, {"Dan Hed", 2, 49000}}},
        SCase{"ClassFilterOfNoRecord", {H1, H2}, CRaceCombiner::BestLapTime, true, "rotax", false, 0,
              "Class rotax, sorting Best lap time", {}},
        // Lower points first: Ann and ANN have none (no uid) and keep the quicksort's order.
        SCase{"HeatPointsLowerFirst", {H1, H2}, CRaceCombiner::Position, true, "", true, 0, "Combined: Position",
              {{"Ann Ek", 1, 45000}, {"ANN EK", 2, 46850}, {"Dan Hed", 3, 49000}, {"Bo Falk", 4, 46000},
               {"Cy Gren", 5, 48000}}},
        // Rallycross scoring ranks higher points first: each place reversed.
        SCase{"HeatPointsHigherFirst", {H1, H2}, CRaceCombiner::Position, true, "", true, CRunType::Rallycross,
              "Combined: Position",
              {{"ANN EK", 1, 46850}, {"Ann Ek", 2, 45000}, {"Bo Falk", 3, 46000}, {"Dan Hed", 4, 49000},
               {"Cy Gren", 5, 48000}}},
        // The class filter does not apply to the heat-point merge.
        SCase{"HeatPointsIgnoreTheClassFilter", {H1}, CRaceCombiner::Position, true, "X30", true, 0,
              "Class X30, sorting Position", {{"Ann Ek", 1, 45000}, {"Bo Falk", 2, 46000}, {"Cy Gren", 3, 48000}}},
        SCase{"OneRunIsProcessed", {H1}, CRaceCombiner::Concatenate, true, "", false, 0, "Processed: Concatenate",
              {{"Ann Ek", 1, 45000}, {"Bo Falk", 2, 46000}, {"Cy Gren", 3, 48000}}},
        SCase{"AnEmptyRunAddsNothing", {E, H2}, CRaceCombiner::Concatenate, true, "", false, 0,
              "Combined: Concatenate", {{"ANN EK", 1, 46850}, {"Dan Hed", 2, 49000}}},
        SCase{"OnlyEmptyRunsGiveNoRecords", {E, E}, CRaceCombiner::Position, true, "", true, 0,
              "Combined: Position", {}}),
    [](const ::testing::TestParamInfo<SCase>& info) { return std::string(info.param.what); });
// clang-format on

TEST(CRaceCombinerTest, ReadsTheRunsInSelectionOrder)
{
    // The empty run comes first and heat 1 last, so a reader that sorted its input or dropped the
    // empty run would show up in the counts. The largest record count, 3, comes from the last run;
    // heat 2 has two records.
    CRaceCombiner combiner;
    int failed = 0;
    ASSERT_TRUE(combiner.ReadRuns(Selected({E, H2, H1}), failed));
    EXPECT_EQ(3u, combiner.RunCount());
    EXPECT_EQ(3u, combiner.LargestRecordCount());
    EXPECT_EQ("Heat 2", std::string(combiner.FirstRunName().c_str()));
    // The combined run is a copy of the first.
    EXPECT_EQ("Seniors", std::string(combiner.Combined().group.c_str()));
    // Only reading has been done at this point; records get into the combined run through a merge
    // or AppendFromRows, followed by Finish.
    EXPECT_EQ(0u, combiner.Combined().GetLapRecordCount());
    // The range covers the best lap of each run, not of each record. Heat 2 has 46850 and 49000
    // and gives 46850; heat 1 has 45000, 46000 and 48000 and gives 45000. The result is 45000 to
    // 46850, and the empty run adds no value, not even a zero.
    unsigned long long smallest = 0, largest = 0;
    ASSERT_TRUE(combiner.BestLapRange(smallest, largest));
    EXPECT_EQ(45000u, smallest);
    EXPECT_EQ(46850u, largest);
}

TEST(CRaceCombinerTest, RunsWithoutBestLapsGiveNoRange)
{
    CRaceCombiner combiner;
    int failed = 0;
    // Reading two empty runs is a success; it is the range that does not exist, which BestLapRange
    // tells by returning false.
    ASSERT_TRUE(combiner.ReadRuns(Selected({E, E}), failed));
    unsigned long long smallest = 1, largest = 1;
    EXPECT_FALSE(combiner.BestLapRange(smallest, largest));
}

TEST(CRaceCombinerTest, StopsAtTheFirstRowThatDoesNotRead)
{
    CRows rows = Selected({H1, H2, H3});
    // The stored run is taken out as a copy, changed and put back, because the bytes sit inside a
    // CVariant. Flipping one bit with XOR is certain to change the byte, whatever its value, and
    // leaves the length as it was.
    CByteArray bytes = rows.data[1]["data"].toByteArray();
    bytes.data[bytes.count / 2] ^= 0x01;
    rows.data[1]["data"] = CVariant(bytes);
    CRaceCombiner combiner;
    // Starts at -1, the value that stands for no failure, so the 1 below has to come from
    // ReadRuns. It is a zero-based row index: row 0 reads, row 1 is damaged.
    int failed = -1;
    EXPECT_FALSE(combiner.ReadRuns(rows, failed));
    EXPECT_EQ(1, failed);
    // A row without any bytes must fail like a damaged one. The same combiner is used again, so a
    // failed read must not stop it from judging the next selection.
    rows.data[1]["data"] = CVariant(CByteArray());
    EXPECT_FALSE(combiner.ReadRuns(rows, failed));
    EXPECT_EQ(1, failed);
}

TEST(CRaceCombinerTest, HeatPointsOfMissingGroupsTablesAndCompetitorsAreZero)
{
    CRaceCombiner combiner;
    combiner.SetGroups(Groups());
    // A lookup needs three things to agree: the group name, the data source and the uid. One
    // record is changed a field at a time from a match worth 25 points, so each zero below has a
    // single cause.
    CLapRecord record;
    record.competitor.datasource = 1;
    record.competitor.uid = "c1";
    record.competitor.racinggroup = "Juniors";
    EXPECT_EQ(25, combiner.GetHeatPoints(record));
    record.competitor.datasource = 2; // same uid, other source
    EXPECT_EQ(0, combiner.GetHeatPoints(record));
    record.competitor.datasource = 1;
    record.competitor.racinggroup = "Minis"; // a group without a table
    EXPECT_EQ(0, combiner.GetHeatPoints(record));
    record.competitor.racinggroup = "Seniors"; // not in the groups table
    EXPECT_EQ(0, combiner.GetHeatPoints(record));
    record.competitor.racinggroup = "juniors"; // group names compare exactly
    EXPECT_EQ(0, combiner.GetHeatPoints(record));
    // The same table is passed to both calls on purpose. The first fills it with three rows, and
    // the failed second one must leave it empty, so a caller cannot go on with the points of
    // another group.
    CRows table;
    EXPECT_TRUE(combiner.LoadHeatPoints(CString("Juniors"), table));
    EXPECT_EQ(3u, table.GetCount());
    EXPECT_FALSE(combiner.LoadHeatPoints(CString("Minis"), table));
    EXPECT_EQ(0u, table.GetCount());
}

TEST(CRaceCombinerTest, FindsTheSameCompetitorByUidOrByLoweredNames)
{
    // Sets only the four fields that identify a competitor. The search has two ways: with a uid it
    // compares uid and data source, without one it compares the lowered names and ignores the
    // source.
    auto record = [](unsigned source, const char* uid, const char* first, const char* last)
    {
        CLapRecord r;
        r.competitor.datasource = source;
        r.competitor.uid = uid;
        r.competitor.firstname = first;
        r.competitor.surname = last;
        return r;
    };
    CArray<CLapRecord> list;
    list.Append(record(1, "b1", "Bo", "Falk"), 1);
    // The letter is written as its two UTF-8 bytes. A hex escape runs on for as long as hex digits
    // follow, so this spelling works only because the next letter, S, is not one.
    list.Append(record(0, "", "ANN", "\xc3\x85SA"), 1); // Å: lowered by the system's rule
    list.Append(record(2, "b1", "Other", "Name"), 1);
    list.Append(record(0, "", "Łukasz", "Żółć"), 1);
    list.Append(record(0, "", "Пётр", "Иванов"), 1);
    struct SFind
    {
        CLapRecord wanted;
        bool found;
        // Read only when found is true; the 0 in the other cases is a filler.
        unsigned index;
    };
    const SFind cases[] = {
        {record(1, "b1", "X", "Y"), true, 0},          // uid and source, names aside
        {record(2, "b1", "Bo", "Falk"), true, 2},      // the other source
        {record(3, "b1", "Bo", "Falk"), false, 0},     // uid set: names are not looked at
        {record(1, "B1", "Bo", "Falk"), false, 0},     // uids compare exactly
        {record(0, "", "ann", "\xc3\xa5sa"), true, 1}, // no uid: names lowered
        {record(5, "", "Ann", "\xc3\x85sa"), true, 1}, // the source is not looked at
        {record(0, "", "Ann", "Asa"), false, 0},
        {record(0, "", "ŁUKASZ", "żółć"), true, 3}, // folded in every alphabet
        {record(0, "", "ПЁТР", "иванов"), true, 4},
        {record(0, "", "Lukasz", "Zolc"), false, 0},
    };
    for (const SFind& c : cases)
    {
        // 99 lies outside the list of five, so a match that forgot to write its index would fail
        // the comparison below.
        unsigned index = 99;
        EXPECT_EQ(c.found, CRaceCombiner::FindCompetitorRecord(list, c.wanted, index))
            << c.wanted.competitor.uid.c_str() << " " << c.wanted.competitor.firstname.c_str();
        if (c.found)
        {
            EXPECT_EQ(c.index, index);
        }
    }
}

TEST(CRaceCombinerTest, RecordsFromRowsKeepTheirOrderAndTakeNumbersByPlace)
{
    CRaceCombiner combiner;
    int failed = 0;
    ASSERT_TRUE(combiner.ReadRuns(Selected({H1, H2}), failed));
    CRaceCombiner::SOptions options;
    options.method = CRaceCombiner::UserScript;
    options.group = "Juniors";
    combiner.ApplyOptions(options);
    EXPECT_EQ("Combined: Script", std::string(combiner.Combined().runType.name.c_str()));
    // Heat 2 is put before heat 1, giving the rows ANN EK, Dan Hed, Ann Ek, Bo Falk, Cy Gren. The
    // loop below then sets their pos to 5, 4, 3, 2, 1, so row order and pos order are exact
    // opposites and cannot be confused.
    CRows rows = combiner.Run(1).toRows(0);
    CRows more = combiner.Run(0).toRows(0);
    rows.Append(more);
    // pos of the rows: 1, 2 of heat 2 then 1, 2, 3 of heat 1; the script's order is by pos.
    for (unsigned k = 0; k < rows.GetCount(); ++k)
        rows.data[k]["pos"] = CVariant(5 - k);
    // For the script method this call takes the place of MergeRecords: the records come from
    // outside as rows. They are kept in row order at first, which is why ANN EK, with pos 5, is
    // still at index 0.
    combiner.AppendFromRows(rows);
    ASSERT_EQ(5u, combiner.Records().count);
    EXPECT_EQ("ANN EK", Name(combiner.Records().data[0]));
    // Finish does the sorting by pos, so Cy Gren with pos 1 moves to the front. The ruid keeps the
    // place in the appended list: Cy was the fifth row and has ruid 5, ANN EK was the first and
    // has ruid 1.
    combiner.Finish(1);
    std::vector<std::string> names;
    std::vector<unsigned> ruids;
    for (unsigned k = 0; k < combiner.Combined().GetLapRecordCount(); ++k)
    {
        CLapRecord record;
        combiner.Combined().GetLapRecord(k, record);
        names.push_back(Name(record));
        ruids.push_back(record.ruid);
    }
    EXPECT_EQ((std::vector<std::string>{"Cy Gren", "Bo Falk", "Ann Ek", "Dan Hed", "ANN EK"}), names);
    EXPECT_EQ((std::vector<unsigned>{5, 4, 3, 2, 1}), ruids);
}

} // namespace
