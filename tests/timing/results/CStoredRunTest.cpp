// Stored runs without a window: the summary filter, the header written back into a results row,
// and the lap-time tables, lines and penalty lists, whose HTML Python's html.parser reads back.

#include "timing/results/CStoredRun.h"
#include "common/base/CFile.h"
#include "common/base/CStream.h"
#include "common/database/CRow.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/race/RaceTestKit.h"
#include "timing/dialogs/CLogView.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Rows may differ in length. The tests compare the whole nested vector at once, so a missing row,
// an extra cell or a swapped column all fail.
typedef std::vector<std::vector<std::string>> CCells;

// Python's reading of the HTML: the texts of every row's cells.
CCells Cells(const CString& html)
{
    // mkstemp writes the real file name over the X's, so this has to be a writable array. The
    // command and the unlink below both use the name it leaves here.
    char path[] = "/tmp/lw_storedrun_XXXXXX";
    const int fd = mkstemp(path);
    // EXPECT and not ASSERT, because a fatal gtest assertion can only be used in a function that
    // returns void.
    EXPECT_GE(fd, 0);
    const CByteArray bytes = html.toByteArray(0);
    EXPECT_EQ(static_cast<ssize_t>(bytes.count), write(fd, bytes.data, bytes.count));
    close(fd);
    // The descriptor is closed by now and the file is removed only after the command has returned,
    // so Python reads a complete file. The path is quoted for the shell.
    const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) + "/html_cells.py' '" +
                                       std::string(path) + "'");
    unlink(path);
    CCells cells;
    // Output that is not a JSON array gives no rows here, so a failing script shows up as a
    // mismatch in the caller's comparison instead of an error of its own.
    for (const QJsonValue& row : QJsonDocument::fromJson(QByteArray::fromStdString(out)).array())
    {
        std::vector<std::string> line;
        for (const QJsonValue& cell : row.toArray())
            line.push_back(cell.toString().toStdString());
        cells.push_back(line);
    }
    return cells;
}

CRow SummaryRow(const char* type, const char* heat, const char* group, const char* name)
{
    CRow row;
    row["type"] = CVariant(CString(type));
    row["heat"] = CVariant(CString(heat));
    row["racinggroup"] = CVariant(CString(group));
    row["name"] = CVariant(CString(name));
    return row;
}

// Returns the indexes of the rows that pass the filter, in row order. The list must not be empty,
// since the columns are looked up from its first row. They are then reused for the others, so the
// rows need the same column layout, which SummaryRow gives them.
std::vector<int> Shown(const std::vector<CRow>& rows, const char* filter)
{
    std::vector<int> shown;
    const CStoredRun::SFilterColumns columns(rows.front());
    // The filter is lowered once, before the loop; the row texts are lowered inside MatchesFilter
    // through the function passed to it. Both sides use the same function, which is what lets Ä
    // match ä.
    const CString lowered = CLogView::LowerFilterText(CString(filter));
    for (size_t i = 0; i < rows.size(); ++i)
        if (CStoredRun::MatchesFilter(rows[i], columns, lowered, &CLogView::LowerFilterText))
            shown.push_back(static_cast<int>(i));
    return shown;
}

TEST(CStoredRunFilter, MatchesTheJoinedLoweredHeaderTexts)
{
    // Row 0 joins to "heat1asaturday" and row 1 to "finalhea2", so "hea" finds both but "heat"
    // only the first. Take care when editing the escapes: a hex escape takes in every hex digit
    // after it, so a letter from a to f straight after \x84 would become part of the number.
    const std::vector<CRow> rows = {
        SummaryRow("Heat", "1", "A", "Saturday"),
        SummaryRow("Finalhe", "a2", "", ""),
        SummaryRow("Final", "B", "", ""),
        SummaryRow("Qualify", "", "\xC3\x84ij\xC3\xA4t", ""),
    };
    struct SCase
    {
        const char* filter;
        std::vector<int> shown;
    };
    const SCase cases[] = {
        {"", {0, 1, 2, 3}},
        {"hea", {0, 1}},          // "Heat", and "...he" + "a2" across two fields
        {"HEAT", {0}},
        {"1asat", {0}},           // heat, group and name joined without separators
        {"\xC3\x84", {3}},        // Ä against ä
        {"\xC3\xA4ij", {3}},
        {"final", {1, 2}},
        {"fi nal", {}},
        {"heat 1", {}},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.shown, Shown(rows, c.filter)) << c.filter;
}

// A heat run of three karts from the race engine, stored as its summary row.
CRow HeatRow(CRunType type)
{
    // The type and the header fields are set before the start command, and the row is taken after
    // the stop. Each kart passes twice: number 5 at 10500 and 52500, 6 at 10600 and 53000, 7 at
    // 10700 and 53500. The gaps are therefore 42000, 42400 and 42800, and the run holds three lap
    // records.
    kit::CKit run;
    run.state.runType = type;
    run.state.name = "Saturday";
    run.state.group = "A";
    run.state.heat = "1";
    run.Command(1000, CEvent::RunStart);
    for (unsigned long long t : {5ull, 6ull, 7ull})
        run.Pass(10000 + t * 100, t);
    for (unsigned long long t : {5ull, 6ull, 7ull})
        run.Pass(50000 + t * 500, t);
    run.For(52000, CEvent::TimePenalty, 6, 5);
    run.Command(60000, CEvent::RunStop);
    return run.state.toSummaryRow();
}

// The target goes into defaultValue, and the duration type decides whether it counts laps or
// minutes. The scoring mode is left at its default; a test that needs one sets it afterwards.
CRunType Type(const char* name, int kind, int sorting, int duration, unsigned target)
{
    CRunType type;
    type.name = name;
    type.type = kind;
    type.sorting = sorting;
    type.durationType = duration;
    type.defaultValue = target;
    return type;
}

// Reads the run back from the row's data cell, working on a copy so that the caller's row is not
// touched. Empty data returns false without calling Read. After false the run's content must not
// be relied on, which is why the tests wrap this in ASSERT_TRUE.
bool ReadRun(const CRow& row, CRaceState& run)
{
    CRow copy(row);
    const CByteArray bytes = copy["data"].toByteArray();
    CStream in(bytes, 0);
    return bytes.count != 0 && run.Read(in);
}

TEST(CStoredRunHeader, OnlyAChangedHeatReappliesTheNamedRunType)
{
    CRow row = HeatRow(Type("Heat 5", CRunType::Heat, CRunType::TotalTime, CRunType::Laps, 5));
    CArray<CRunType> types;
    // The type that does not match stands first, so picking by position instead of by name would
    // leave the sorting at TotalTime and fail below.
    types.Append(Type("Final", CRunType::Final, CRunType::TotalTime, CRunType::Laps, 10), 1);
    CRunType heat = Type("Heat 5", CRunType::Heat, CRunType::BestLap, CRunType::Laps, 8);
    heat.scoringMode = CRunType::Formula1;
    types.Append(heat, 1);
    // The stored run has heat "1" and keeps its type name, so this edit, not a new name, is what
    // makes WriteHeader take the settings of "Heat 5" from the list. Old and new name come back
    // equal.
    row["heat"] = CVariant(CString("2"));
    row["scoring"] = CVariant(static_cast<int>(CRunType::Formula1));
    const CStoredRun::SHeaderWrite written = CStoredRun::WriteHeader(row, types);
    EXPECT_TRUE(written.dataRead);
    EXPECT_TRUE(written.typeApplied);
    EXPECT_EQ("Heat 5", kit::Str(written.oldName));
    EXPECT_EQ("Heat 5", kit::Str(written.newName));
    // The new sorting has to reach both places: the row's own column here and the run inside the
    // data cell, which is read back below.
    EXPECT_EQ(static_cast<int>(CRunType::BestLap), row["sorting"].toInt());
    CRaceState run;
    ASSERT_TRUE(ReadRun(row, run));
    EXPECT_EQ("2", kit::Str(run.heat));
    EXPECT_EQ(static_cast<int>(CRunType::BestLap), run.runType.sorting);
    EXPECT_EQ(static_cast<int>(CRunType::Formula1), run.runType.scoringMode);
    // A laps run takes its target from the row's laps.
    EXPECT_EQ(static_cast<int>(CRunType::Laps), run.runType.durationType);
    // The target comes from the row and not from the 8 of the listed type, although the sorting
    // and scoring do come from that type.
    EXPECT_EQ(row["laps"].toUInt(), run.runType.defaultValue);
    EXPECT_EQ(3u, run.GetLapRecordCount());
}

// A false typeApplied does not mean that the listed type was ignored. The run written here has the
// BestLap sorting of "Heat 5"; the flag stays false because the row had no run before.
TEST(CStoredRunHeader, TheFirstNameOfANewRowShowsNoNote)
{
    CRow row = SummaryRow("Heat 5", "1", "A", "new");
    // Empty data counts as a new run: WriteHeader reports it as read and stores a run without lap
    // records. Data that is present but damaged is treated differently, see
    // ARowWhoseDataDoesNotReadIsLeftAsStored.
    row["data"] = CVariant(CByteArray());
    CArray<CRunType> types;
    types.Append(Type("Heat 5", CRunType::Heat, CRunType::BestLap, CRunType::Laps, 8), 1);
    const CStoredRun::SHeaderWrite written = CStoredRun::WriteHeader(row, types);
    EXPECT_TRUE(written.dataRead);
    EXPECT_FALSE(written.typeApplied);
    CRaceState run;
    ASSERT_TRUE(ReadRun(row, run));
    EXPECT_EQ("Heat 5", kit::Str(run.runType.name));
    EXPECT_EQ(static_cast<int>(CRunType::BestLap), run.runType.sorting);
    EXPECT_EQ("new", kit::Str(run.name));
    EXPECT_EQ(0u, run.GetLapRecordCount());
}

TEST(CStoredRunHeader, AnUnknownTypeChangesOnlyTheName)
{
    CRow row = HeatRow(Type("Heat 5", CRunType::Heat, CRunType::TotalTime, CRunType::Laps, 5));
    CArray<CRunType> types;
    // The list still holds the old name with another sorting. If an unknown name fell back to the
    // previous type, BestLap would appear in the result instead of the stored TotalTime.
    types.Append(Type("Heat 5", CRunType::Heat, CRunType::BestLap, CRunType::Laps, 8), 1);
    row["type"] = CVariant(CString("Mystery"));
    const CStoredRun::SHeaderWrite written = CStoredRun::WriteHeader(row, types);
    EXPECT_FALSE(written.typeApplied);
    CRaceState run;
    ASSERT_TRUE(ReadRun(row, run));
    EXPECT_EQ("Mystery", kit::Str(run.runType.name));
    EXPECT_EQ(static_cast<int>(CRunType::TotalTime), run.runType.sorting);
    EXPECT_EQ(static_cast<int>(CRunType::Heat), run.runType.type);
}

// The type list is empty, so the changes come from the row alone. With a stored target of 10 and
// 42 laps in the row, a Minutes run keeps its 10, while both minutes-plus-laps kinds turn into
// Laps runs with a target of 42.
TEST(CStoredRunHeader, AMinutesRunKeepsItsDurationAndAMinutesPlusLapRunCountsTheRowsLaps)
{
    struct SCase
    {
        int duration;
        int storedDuration;
        unsigned storedTarget;
    };
    const SCase cases[] = {
        {CRunType::Minutes, CRunType::Minutes, 10},
        {CRunType::MinutesPlusOneLap, CRunType::Laps, 42},
        {CRunType::MinutesPlusTwoLaps, CRunType::Laps, 42},
        {CRunType::Laps, CRunType::Laps, 42},
    };
    for (const SCase& c : cases)
    {
        CRow row = HeatRow(Type("Heat 5", CRunType::Heat, CRunType::TotalTime, c.duration, 10));
        row["laps"] = CVariant(42);
        // The row asks for the lap cutter in every case, yet the Minutes run must come back with
        // stopCountingAfterFinnish false; the other three take it over.
        row["lapcutter"] = CVariant(1);
        CStoredRun::WriteHeader(row, CArray<CRunType>());
        CRaceState run;
        ASSERT_TRUE(ReadRun(row, run));
        EXPECT_EQ(c.storedDuration, run.runType.durationType) << c.duration;
        EXPECT_EQ(c.storedTarget, run.runType.defaultValue) << c.duration;
        EXPECT_EQ(c.duration != CRunType::Minutes, run.runType.stopCountingAfterFinnish) << c.duration;
    }
}

TEST(CStoredRunHeader, ARowWhoseDataDoesNotReadIsLeftAsStored)
{
    CRow row = HeatRow(Type("Heat 5", CRunType::Heat, CRunType::TotalTime, CRunType::Laps, 5));
    CByteArray damaged = row["data"].toByteArray();
    // Half of the bytes are kept, so the data is not empty but no longer reads as a run. The
    // edited name gives WriteHeader something to write, and the data must still come back byte for
    // byte the same.
    damaged.count /= 2;
    row["data"] = CVariant(damaged);
    row["name"] = CVariant(CString("edited"));
    const CStoredRun::SHeaderWrite written = CStoredRun::WriteHeader(row, CArray<CRunType>());
    EXPECT_FALSE(written.dataRead);
    EXPECT_TRUE(row["data"].toByteArray() == damaged);
}

TEST(CStoredRunHeader, TheRowFormShowsTheStoredRunsTrackAndSorting)
{
    CRow row = HeatRow(Type("Heat 5", CRunType::Heat, CRunType::Average, CRunType::Laps, 5));
    CRaceState run;
    ASSERT_TRUE(ReadRun(row, run));
    run.track = "North loop";
    run.length = "1234";
    run.minLapTime = 17;
    run.moveToPit = 90;
    // Only the data cell receives the changed run; the row's other columns are not refreshed from
    // it. The values expected below therefore have to be fetched from the data by PrepareRowForm,
    // including the sorting, whose column is overwritten with 0 next.
    row["data"] = CVariant(run.toByteArray(0, false));
    row["sorting"] = CVariant(0);
    ASSERT_TRUE(CStoredRun::PrepareRowForm(row));
    EXPECT_EQ(static_cast<int>(CRunType::Average), row["sorting"].toInt());
    EXPECT_EQ("North loop", kit::Str(row["trackname"].toString()));
    EXPECT_EQ("1234", kit::Str(row["tracklength"].toString()));
    EXPECT_EQ(17u, row["minlaptime"].toUInt());
    EXPECT_EQ(90u, row["movetopit"].toUInt());
}

// ---- Lap times ----

CLapRecord Record(const char* number, const char* surname, const char* firstname,
                  const std::vector<unsigned long long>& laps, unsigned long long best)
{
    // The best time is taken as given and not worked out from the laps, so the caller must pass
    // one that occurs in the list if a cell is to be marked as best. The lap count does follow the
    // list.
    CLapRecord record;
    record.competitor.number = number;
    record.competitor.surname = surname;
    record.competitor.firstname = firstname;
    for (unsigned long long lap : laps)
        record.laptimes.Append(lap, 1);
    record.lap = static_cast<unsigned>(laps.size());
    record.bestlaptime = best;
    return record;
}

// A with 5 laps, B with 8 and its best lap twice, C with a lap of an hour and more.
void FillRun(CRaceState& run)
{
    CArray<CLapRecord> records;
    records.Append(Record("1", "Alpha", "Ann", {61000, 62000, 60500, 63000, 64000}, 60500), 1);
    records.Append(Record("2", "Beta", "Bob", {70000, 58000, 71000, 58000, 72000, 73000, 74000, 75000}, 58000), 1);
    records.Append(Record("3", "Gamma", "Cy", {3661001, 65000}, 65000), 1);
    run.SetLapRecords(records);
}

// The numbers are positions in the run's record list, not kart numbers: 2 selects kart #3 of
// FillRun. Their order is the order of the table's columns and of the blocks of lines.
CArray<unsigned int> Indexes(std::initializer_list<unsigned int> list)
{
    CArray<unsigned int> indexes;
    for (unsigned int i : list)
        indexes.Append(i, 1);
    return indexes;
}

// The table runs to the longest list, eight laps, and the shorter column is filled up with empty
// cells. Each lap equal to the record's best time carries the [bu] mark, so Beta's 58000 is marked
// twice.
TEST(CStoredRunLapTimes, AShortListFirstLeavesItsLaterCellsEmpty)
{
    CRaceState run;
    FillRun(run);
    const CCells expected = {
        {"Lap", "#1, Alpha Ann", "#2, Beta Bob"},
        {"1", "01:01:000", "01:10:000"},
        {"2", "01:02:000", "[bu]00:58:000"},
        {"3", "[bu]01:00:500", "01:11:000"},
        {"4", "01:03:000", "[bu]00:58:000"},
        {"5", "01:04:000", "01:12:000"},
        {"6", "", "01:13:000"},
        {"7", "", "01:14:000"},
        {"8", "", "01:15:000"},
    };
    EXPECT_EQ(expected, Cells(CStoredRun::LapTimesTable(Indexes({0, 1}), run, CString("Lap"))));
}

// The short one's missing laps hold the number 0, which the column's "(mm:ss:zzz)" prints blank.
TEST(CStoredRunLapTimes, ALongListFirstGivesTheShortOneZeroesThatPrintBlank)
{
    CRaceState run;
    FillRun(run);
    const CCells expected = {
        {"Lap", "#2, Beta Bob", "#1, Alpha Ann"},
        {"1", "01:10:000", "01:01:000"},
        {"2", "[bu]00:58:000", "01:02:000"},
        {"3", "01:11:000", "[bu]01:00:500"},
        {"4", "[bu]00:58:000", "01:03:000"},
        {"5", "01:12:000", "01:04:000"},
        {"6", "01:13:000", ""},
        {"7", "01:14:000", ""},
        {"8", "01:15:000", ""},
    };
    EXPECT_EQ(expected, Cells(CStoredRun::LapTimesTable(Indexes({1, 0}), run, CString("Lap"))));
}

// 3661001 is 3600000 + 60000 + 1000 + 1, hence 01:01:01:001. The hours field appears from exactly
// 3600000 on; one millisecond less still prints as 59:59:999.
TEST(CStoredRunLapTimes, ALapOfAnHourPrintsItsHours)
{
    CRaceState run;
    FillRun(run);
    const CCells expected = {
        {"Lap", "#3, Gamma Cy"},
        {"1", "01:01:01:001"},
        {"2", "[bu]01:05:000"},
    };
    EXPECT_EQ(expected, Cells(CStoredRun::LapTimesTable(Indexes({2}), run, CString("Lap"))));
    const CStringArray lines = CStoredRun::LapTimesLines(Indexes({2}), run);
    // ASSERT, because the lines below index the array directly and would read past its end if it
    // were shorter. The four lines are the name, two laps and the closing empty line; unlike the
    // table, they do not mark the best lap.
    ASSERT_EQ(4u, lines.count);
    EXPECT_EQ("#3, Gamma Cy", kit::Str(lines.data[0]));
    EXPECT_EQ("  1 01:01:01:001", kit::Str(lines.data[1]));
    EXPECT_EQ("  2 01:05:000", kit::Str(lines.data[2]));
    EXPECT_EQ("", kit::Str(lines.data[3]));
    EXPECT_EQ("01:00:00:000", kit::Str(CStoredRun::LapTimeText(3600000)));
    EXPECT_EQ("59:59:999", kit::Str(CStoredRun::LapTimeText(3599999)));
}

// The empty line also follows the last record, so five and eight laps give 7 + 10 = 17 lines.
TEST(CStoredRunLapTimes, LinesGiveNameLapsAndAnEmptyLinePerRecord)
{
    CRaceState run;
    FillRun(run);
    const CStringArray lines = CStoredRun::LapTimesLines(Indexes({0, 1}), run);
    std::vector<std::string> got;
    for (unsigned i = 0; i < lines.count; ++i)
        got.push_back(kit::Str(lines.data[i]));
    const std::vector<std::string> expected = {
        "#1, Alpha Ann", "  1 01:01:000", "  2 01:02:000", "  3 01:00:500", "  4 01:03:000", "  5 01:04:000", "",
        "#2, Beta Bob",  "  1 01:10:000", "  2 00:58:000", "  3 01:11:000", "  4 00:58:000", "  5 01:12:000",
        "  6 01:13:000", "  7 01:14:000", "  8 01:15:000", "",
    };
    EXPECT_EQ(expected, got);
}

// With nothing selected the table still has its heading row, while the line list is completely
// empty.
TEST(CStoredRunLapTimes, AnEmptyListGivesTheLapColumnOnly)
{
    CRaceState run;
    FillRun(run);
    EXPECT_EQ(CCells({{"Lap"}}), Cells(CStoredRun::LapTimesTable(CArray<unsigned int>(), run, CString("Lap"))));
    EXPECT_EQ(0u, CStoredRun::LapTimesLines(CArray<unsigned int>(), run).count);
}

// The name and the penalty texts contain quotes, an ampersand and tags. They have to be escaped in
// the HTML, so that the parser gives back the original characters and no raw tag is left in the
// source.
TEST(CStoredRunPenalties, NamesAndPenaltyTextsReadAsText)
{
    CRaceState run;
    CArray<CLapRecord> records;
    records.Append(Record("7", "O\"Brien <b>", "Al & Co", {60000, 61000}, 60000), 1);
    records.Append(Record("8", "Clean", "Carl", {60000}, 60000), 1);
    CPenalty penalty;
    penalty.type = CEvent::TimePenalty;
    penalty.lap = 0;
    penalty.value = 5;
    penalty.text = "<i>late</i>";
    records.data[0].penalties.Append(penalty, 1);
    // The same object is changed and appended again; the check for "<i>late</i>" further down also
    // shows that the first entry kept its own text.
    penalty.type = CEvent::FlagWarning;
    penalty.lap = 1;
    penalty.value = 0;
    penalty.text = "x > y";
    records.data[0].penalties.Append(penalty, 1);
    run.SetLapRecords(records);

    const CString html = CStoredRun::PenaltiesHtml(run, records);
    const unsigned laps = run.GetLapCount();
    // The expected texts come from the penalties themselves, with the run's lap count, so the test
    // does not fix their wording. It fixes that both stand in one cell, in order and with nothing
    // between them.
    const std::string first = kit::Str(records.data[0].penalties.data[0].toString(false, laps));
    const std::string second = kit::Str(records.data[0].penalties.data[1].toString(false, laps));
    // Without this, the search for a raw <i> at the end would prove nothing if toString left the
    // penalty's text out.
    EXPECT_NE(std::string::npos, first.find("<i>late</i>"));
    const CCells expected = {{"#7, O\"Brien <b> Al & Co"}, {first + second}};
    // PenaltiesHtml returns bare rows, one for the name and one for the penalties, so the table
    // around them is added here before parsing.
    EXPECT_EQ(expected, Cells(CString("<table>") + html + CString("</table>")));
    EXPECT_EQ(std::string::npos, kit::Str(html).find("<b>"));
    EXPECT_EQ(std::string::npos, kit::Str(html).find("<i>"));
}

// A competitor without penalties gets no name row either, so the result is an empty string that a
// caller can test for.
TEST(CStoredRunPenalties, RecordsWithoutPenaltiesAddNothing)
{
    CRaceState run;
    CArray<CLapRecord> records;
    records.Append(Record("8", "Clean", "Carl", {60000}, 60000), 1);
    EXPECT_TRUE(CStoredRun::PenaltiesHtml(run, records).IsEmpty());
}

} // namespace
