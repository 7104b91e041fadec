/*
 * Checks the conversions between race objects and table rows: drivers, events, run types, lap
 * records and whole race states. Most tests set up an object, turn it into a row, compare the
 * joined column names and chosen cells, and then read the row or its byte data back. Where real
 * timing matters, a CRun plays SectorRun for two karts and the rows are taken from the resulting
 * state. Column names are compared as one string, so their order counts as much as their spelling.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/database/CRows.h"
#include "common/race/CDriver.h"
#include "common/race/CEvent.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"
#include "common/race/CRunType.h"
#include "tests/base/LogCapture.h"
#include "tests/race/RaceScenario.h"

using namespace scenario;

namespace {

std::string Str(const CString& text)
{
    return std::string(text.c_str());
}

std::string Names(const CRow& row)
{
    return Str(row.JoinNames());
}

CArray<unsigned long long> Times(std::initializer_list<unsigned long long> values)
{
    CArray<unsigned long long> list;
    for (unsigned long long v : values)
        list.Append(v, 1);
    return list;
}

// Pass names a kart by its position here: 0 is number 7, 1 is number 12.
const std::vector<SKart> Karts = {{"7", 1007, "Doe"}, {"12", 1012, "Roe"}};

// Two karts over three timelines (the race-engine tests' sector run, shortened).
const std::vector<SRow> SectorRun = {
    Command(5000, CEvent::RunStart),
    Pass(10000, 0, StartsLap),   Pass(11000, 1, StartsLap),
    Pass(20000, 0, NoLap, 1),    Pass(22000, 1, NoLap, 1),
    Pass(32000, 0, NoLap, 2),    Pass(34500, 1, NoLap, 2),
    Pass(40000, 0, CountsLap),   Pass(43000, 1, CountsLap),
    Pass(49500, 0, NoLap, 1),    Pass(54000, 1, NoLap, 1),
    Pass(61000, 0, NoLap, 2),    Pass(65000, 1, NoLap, 2),
    Pass(70500, 0, CountsLap),   Pass(73500, 1, CountsLap),
};

// The spelling is part of the row format, "birdthday" included; a column added, renamed or moved
// has to be changed here too.
const char* const DriverColumns =
    "datasource,uid,regid,idcard,comp_license,entrant_license,transponder_1,transponder_2,"
    "number,firstname,surname,birdthday,name_fs,name_sf,nationality,club,team,chassis,engine,"
    "email,fee,registered,briefing,regdate,visitcount,information,class,qualify,heat,"
    "racinggroup,idtyres,idchassis,idengines";

// The fixed start of a lap record row. The columns per sector and the closing averages and speeds
// follow it, and the scenario test adds them according to the number of sectors.
const char* const RecordHead =
    "ruid,datasource,uid,regid,transponder_1,transponder_2,idcard,number,firstname,surname,email,"
    "name_fs,name_sf,nationality,club,team,chassis,engine,class,racinggroup,pos,grid,lap,laptime,"
    "diff,gap,bestlap,bestlaptime,secondbestlaptime,pit,timepenalty,gridpenalty,time,timeline,"
    "location,flag";

}  // namespace

TEST(RaceRowsTest, DriverRowColumnsAndReadBack)
{
    CDriver driver;
    driver.datasource = 2;
    driver.uid = "345";
    // The stray blanks show where trimming happens: " Jane" and "Doe " join to " Jane Doe ", which
    // loses its outer blanks, while "Doe " and " Jane" keep the three blanks between them.
    driver.firstname = " Jane";
    driver.surname = "Doe ";
    driver.fee = "paid";
    driver.classname = "KZ2";
    driver.idengines = "E1";
    driver.birdthday = "2001";
    driver.email = "j@d";
    CRow row = driver.toRow();
    EXPECT_EQ(DriverColumns, Names(row));
    EXPECT_EQ(unsigned(CVariant::number), row["datasource"].GetType());
    EXPECT_EQ(unsigned(CVariant::string), row["uid"].GetType());
    EXPECT_EQ("Jane Doe", Str(row["name_fs"].toString()));
    EXPECT_EQ("Doe   Jane", Str(row["name_sf"].toString()));

    CDriver back;
    ASSERT_TRUE(back.fromRow(row, false));
    EXPECT_EQ(2u, back.datasource);
    EXPECT_EQ("345", Str(back.uid));
    EXPECT_EQ("KZ2", Str(back.classname));
    EXPECT_EQ("paid", Str(back.fee));
    EXPECT_EQ("E1", Str(back.idengines));
    EXPECT_EQ("j@d", Str(back.email));
    EXPECT_EQ("", Str(back.birdthday)); // never read from a row
    CDriver basic;
    // With true as second argument fee and idengines are left out, while email is still read.
    ASSERT_TRUE(basic.fromRow(row, true));
    EXPECT_EQ("", Str(basic.fee));
    EXPECT_EQ("", Str(basic.idengines));
    EXPECT_EQ("j@d", Str(basic.email));
}

TEST(RaceRowsTest, DriverFromRowRefusesARowWithoutUid)
{
    CLogCapture capture;
    CRow row;
    row["firstname"] = CVariant(CString("X"));
    CDriver driver;
    EXPECT_FALSE(driver.fromRow(row, false));
    EXPECT_TRUE(CLogCapture::Contains("CDriver::fromRow(), no UID?"));
    // The refusal comes before the name is taken over, so the driver's firstname is still empty.
    EXPECT_EQ("", Str(driver.firstname));

    CRow unnamed;
    unnamed["uid"] = CVariant(CString("9"));
    unnamed["transponder_1"] = CVariant(CString("4711"));
    ASSERT_TRUE(driver.fromRow(unnamed, false));
    // A row without any name gets one made from its first transponder.
    EXPECT_EQ("Transponder 4711", Str(driver.firstname));
    EXPECT_TRUE(CLogCapture::Contains("WARNING: Datasource is not known: "));
    unnamed["description"] = CVariant(CString("Rental 3"));
    // The same driver is used again and already has the made-up name; the description must replace
    // it.
    ASSERT_TRUE(driver.fromRow(unnamed, false));
    EXPECT_EQ("Rental 3", Str(driver.firstname));
}

TEST(RaceRowsTest, EventRowHoldsTheStreamForm)
{
    // The time needs more than 32 bits, so a cell that cut it would fail the toInt64 comparison.
    CEvent event(CEvent::Passing, 1700000000123ULL, 5);
    CRow row;
    ASSERT_TRUE(event.toRow(row));
    EXPECT_EQ("datetime,event", Names(row));
    EXPECT_EQ(unsigned(CVariant::number), row["datetime"].GetType());
    EXPECT_EQ(1700000000123LL, row["datetime"].toInt64());
    EXPECT_EQ(unsigned(CVariant::bytearray), row["event"].GetType());
    const CByteArray bytes = row["event"].toByteArray();
    const CByteArray expected = event.toByteArray();
    EXPECT_TRUE(bytes == expected);
    // The cell must hold the bytes of toByteArray unchanged, since Read takes the event back from
    // them.
    CStream in(bytes, 0);
    CEvent back;
    EXPECT_TRUE(back.Read(in));
    EXPECT_EQ(event.time, back.time);
}

TEST(RaceRowsTest, RunTypeRowWithAndWithoutDefinitions)
{
    CRunType runType;
    runType.name = "Final A";
    runType.autoStart = true;
    runType.defaultValue = 12;
    const CRow plain = runType.toRow(false);
    EXPECT_EQ("type,name,sorting,durationType,scoringMode,timingMethod,defaultValue,changePeriod,"
              "changeFlaggingTime,stopCountingAfterFinnish,acceptPreparedOnly,countRemainingUp,"
              "autoStart,autoStop,autoChangeEnabled,autoChangeMinutes,autoChangeBeforeSeconds,"
              "autoChangeAfterSeconds",
              Names(plain));
    // Indexing a row by name can add a column, so the const row is copied first.
    CRow copy(plain);
    EXPECT_EQ(unsigned(CVariant::number), copy["autoStart"].GetType());
    EXPECT_EQ(unsigned(CVariant::number), copy["type"].GetType());
    EXPECT_EQ("Final A", Str(copy["name"].toString()));
    EXPECT_EQ(12, copy["defaultValue"].toInt());

    CRow defined = runType.toRow(true);
    // The definitions add no columns and move none. They change what the columns carry: autoStart
    // is a number in the plain row and a boolean with a caption here.
    EXPECT_EQ(Names(plain), Names(defined));
    EXPECT_EQ(3, defined.GetColumn(0).alignment);
    EXPECT_EQ("autoStart", Str(defined.GetColumn(CString("autoStart")).caption));
    EXPECT_EQ(unsigned(CVariant::boolean), defined["autoStart"].GetType());
    EXPECT_TRUE(defined["autoStart"].toBool());
    EXPECT_FALSE(defined["autoStop"].toBool());
    // The test never set this value, so 15 is what a new run type starts with.
    EXPECT_EQ(15, defined["autoChangeMinutes"].toInt());
}

TEST(RaceRowsTest, LapRecordRowColumnsFromAScenarioRace)
{
    CRun run(Karts);
    run.state.runType.durationType = CRunType::Laps;
    run.state.runType.defaultValue = 10;
    run.RunAll(SectorRun);
    const CLapRecord record = run.Record(0);
    // Three timelines split a lap into three sectors, and the row gets four columns for each of
    // them.
    ASSERT_EQ(3u, record.sectors.count);
    // The theoreticalbest column is left out when the value is 0, as a later test shows, so the
    // expected names below hold just for a record that has one.
    ASSERT_NE(0u, record.theoreticalbest);

    const CRow row = record.toRow();
    std::string expected = RecordHead;
    // Columns are grouped by sector, not by kind: sector_1, bsector_1, bsectorlap_1, sbsector_1,
    // then sector_2 and so on.
    for (int n = 1; n <= 3; ++n)
        for (const char* word : {"sector_", "bsector_", "bsectorlap_", "sbsector_"})
            expected += "," + std::string(word) + std::to_string(n);
    expected += ",average,speed,tspeed,theoreticalbest";
    EXPECT_EQ(expected, Names(row));
    CRow r(row);
    EXPECT_EQ(int(record.pos), r["pos"].toInt());
    EXPECT_EQ(record.laptime, r["laptime"].toUInt64());
    // Column names count sectors from 1 and the arrays from 0, so bsector_2 belongs to index 1.
    EXPECT_EQ(record.bestsectors[1], r["bsector_2"].toUInt64());
    EXPECT_EQ(unsigned(CVariant::double_), r["speed"].GetType());
    EXPECT_EQ(unsigned(CVariant::color), r["pit"].GetType());

    CRows rows = run.state.toRows(0);
    ASSERT_EQ(2u, rows.GetCount());
    EXPECT_EQ(expected, Names(rows.data[0]));
    // The argument is a timestamp after which a record must have changed: 0 gives both karts, the
    // largest value gives none.
    EXPECT_EQ(0u, run.state.toRows(~0ULL).GetCount());
    // Takes the smaller of the two timestamps. One row must remain, the other kart's, so a record
    // stamped exactly at the limit is left out.
    const unsigned long long newest = record.timestamp > run.Record(1).timestamp
                                          ? run.Record(1).timestamp
                                          : record.timestamp;
    EXPECT_EQ(1u, run.state.toRows(newest).GetCount());
}

// A 2-lap final counting on after the finish: kart 7 takes the flag at 70.5 s, crosses the
// intermediate loop after it, kart 12 finishes at 73.5 s and stops. The rows and the result
// file give each kart the time of its finishing crossing, which the order rests on, never the
// loop's after it.
TEST(RaceRowsTest, TotalTimeIsTheFinishingCrossingsOnceTheFlagIsOut)
{
    CRun run(Karts);
    run.state.runType.type = CRunType::Final;
    run.state.runType.sorting = CRunType::TotalTime;
    run.state.runType.durationType = CRunType::Laps;
    run.state.runType.defaultValue = 2;
    // Counting goes on after the finish, so the late loop passing below still reaches kart 7's
    // record.
    run.state.runType.stopCountingAfterFinnish = false;
    std::vector<SRow> rows = SectorRun;
    // At 80 s, 75 s after the start. Were this taken as the total time, kart 7 would show 75000,
    // behind kart 12's 68500.
    rows.push_back(Pass(80000, 0, NoLap, 1));
    run.RunAll(rows);
    ASSERT_EQ(CEvent::FlagCheckered, run.state.flag);

    const CRows table = run.state.toRows(0);
    ASSERT_EQ(2u, table.GetCount());
    CRow first(table.data[0]);
    CRow second(table.data[1]);
    EXPECT_EQ("7", Str(first["number"].toString()));
    EXPECT_EQ(65500u, first["time"].toUInt64()); // 70.5 s less the start at 5 s
    EXPECT_EQ("12", Str(second["number"].toString()));
    EXPECT_EQ(68500u, second["time"].toUInt64());

    const CByteArray json = run.state.toJson(0, true, true, 0);
    const std::string text(reinterpret_cast<const char*>(json.data), json.count);
    // 65500 ms is written as minutes, seconds and milliseconds, 01:05:500; the loop passing would
    // have given 01:15:000.
    EXPECT_NE(std::string::npos, text.find("\"time\":\"01:05:500\"")) << text;
    EXPECT_EQ(std::string::npos, text.find("\"time\":\"01:15:000\"")) << text;
}

TEST(RaceRowsTest, LapRecordRowValuesAndColours)
{
    CLapRecord record;
    record.ruid = 1;
    record.lap = 5;
    record.bestlap = 5;
    record.laptime = 40000;
    // The time lies before the start reference. The row gives the difference, and 100 - 200 must
    // come out as 0 rather than wrap around to a huge unsigned number.
    record.time = 100;
    record.startReference = 200;
    record.location = 2;
    record.sectors = Times({9000, 12000, 19000});
    record.bestsectors = Times({8000, 12000, 18000});
    // The laps in which the best sectors were driven: 2, 5 and 4. With the record at loop 2 in lap
    // 5, sector 2 is the one whose best belongs to the current lap, so it alone turns dark green.
    record.bestsectorlap.Append(2u, 1);
    record.bestsectorlap.Append(5u, 1);
    record.bestsectorlap.Append(4u, 1);
    record.onTrack = true;
    record.inPit = false;
    CRow row = record.toRow();
    EXPECT_EQ(0, row["ruid"].toInt());
    EXPECT_EQ("0", Str(row["time"].toString()));
    EXPECT_EQ(-1, row.IndexOf(CString("theoreticalbest")));
    EXPECT_EQ("white", Str(row["pit"].GetColorName()));
    // A sector the record doesn't have reads as 0.
    EXPECT_EQ(0, row["bsectorlap_9"].toInt());
    // Dark green because bestlap equals lap, both 5. Further down bestlap is 2 and the cell turns
    // white.
    EXPECT_EQ(CColors::darkGreen, row.GetColumn(CString("laptime")).color);
    EXPECT_EQ(CColors::white, row.GetColumn(CString("sector_1")).color);
    EXPECT_EQ(CColors::darkGreen, row.GetColumn(CString("sector_2")).color);
    EXPECT_EQ(CColors::white, row.GetColumn(CString("sector_3")).color);

    // Against the run's bests: the run's best lap and best sector 1 are dark magenta.
    CRow best = record.toRow(40000, Times({9000}));
    EXPECT_EQ(CColors::darkMagenta, best.GetColumn(CString("laptime")).color);
    EXPECT_EQ(CColors::darkMagenta, best.GetColumn(CString("sector_1")).color);

    // At the start/finish line: sectors of the lap just ended.
    record.location = 0;
    // The best sector laps are now 2, 3 and 4. At the line the lap to match is the one before, 5 -
    // 1 = 4, so sector 3 is dark green even though its 19000 is slower than the best of 18000. The
    // others are dark gray here, not white as at a loop.
    record.bestsectorlap.data[1] = 3;
    CRow finish = record.toRow();
    EXPECT_EQ(CColors::darkGray, finish.GetColumn(CString("sector_1")).color);
    EXPECT_EQ(CColors::darkGray, finish.GetColumn(CString("sector_2")).color);
    EXPECT_EQ(CColors::darkGreen, finish.GetColumn(CString("sector_3")).color);

    record.ruid = 0;
    record.onTrack = false;
    record.bestlap = 2;
    CRow off = record.toRow();
    EXPECT_EQ(0, off["ruid"].toInt());
    // The pit cell shows two flags as one colour: white on track, dark red when neither on track
    // nor in the pit, and red in the pit, even with onTrack set.
    EXPECT_EQ("darkRed", Str(off["pit"].GetColorName()));
    EXPECT_EQ(CColors::white, off.GetColumn(CString("laptime")).color);
    record.inPit = true;
    record.onTrack = true;
    EXPECT_EQ("red", Str(record.toRow()["pit"].GetColorName()));
}

TEST(RaceRowsTest, LapRecordFromRow)
{
    CLapRecord source;
    source.competitor.uid = "8";
    source.competitor.surname = "Roe";
    source.pos = 2;
    source.laptime = 61000;
    source.time = 5000;
    source.startReference = 1000;
    source.onTrack = true;
    source.inPit = false;
    source.flag = -3;
    source.sectors = Times({1, 2});
    source.bestsectors = Times({3, 4});
    source.secondbestsectors = Times({5, 6});
    source.bestsectorlap.Append(7u, 1);
    source.bestsectorlap.Append(8u, 1);
    source.speed = 55.5;
    source.theoreticalbest = 999;
    CRow row = source.toRow();

    CLapRecord target;
    target.ruid = 77;
    // The number of sectors isn't taken from the row: the target must have its sectors array sized
    // beforehand, and fromRow fills that many. The record called none has no sectors and still has
    // none after reading.
    target.sectors = Times({0, 0});
    target.fromRow(row);
    // The row's ruid is not read back; the target keeps its own.
    EXPECT_EQ(77u, target.ruid);
    EXPECT_EQ("Roe", Str(target.competitor.surname));
    EXPECT_EQ(2u, target.pos);
    EXPECT_EQ(61000u, target.laptime);
    // The row holds the time since the start, 5000 - 1000 = 4000. Reading it back sets the
    // reference to 0, so a second conversion gives 4000 again.
    EXPECT_EQ(4000u, target.time);
    EXPECT_EQ(0u, target.startReference);
    EXPECT_TRUE(target.onTrack);
    EXPECT_FALSE(target.inPit);
    EXPECT_EQ(-3, target.flag);
    EXPECT_EQ(2u, target.sectors[1]);
    EXPECT_EQ(4u, target.bestsectors[1]);
    EXPECT_EQ(6u, target.secondbestsectors[1]);
    EXPECT_EQ(8u, target.bestsectorlap[1]);
    EXPECT_DOUBLE_EQ(55.5, target.speed);
    EXPECT_EQ(999u, target.theoreticalbest);

    CLapRecord none;
    none.fromRow(row);
    EXPECT_EQ(0u, none.sectors.count);
    source.onTrack = false;
    CRow off = source.toRow();
    // The record was on track after the first read, so this also shows that an old flag is
    // cleared.
    none.fromRow(off);
    EXPECT_FALSE(none.onTrack);
    EXPECT_FALSE(none.inPit);
}

TEST(RaceRowsTest, SummaryRowDataReadsBackToTheSameState)
{
    CRun run(Karts);
    run.state.name = "Heat 1";
    run.state.heat = "A";
    run.state.group = "Juniors";
    run.state.track = "Home";
    run.state.length = "1200";
    run.state.runType.name = "Heat";
    run.state.runType.type = CRunType::Heat;
    run.state.runType.stopCountingAfterFinnish = true;
    run.RunAll(SectorRun);
    // Capturing has to start before toSummaryRow, which logs the length of the data it packs.
    CLogCapture capture;
    CRow summary = run.state.toSummaryRow();
    EXPECT_EQ("name,type,runtype,laps,sorting,scoring,lapcutter,onlyprepared,heat,racinggroup,start,"
              "stop,trackname,tracklength,minlaptime,movetopit,data",
              Names(summary));
    EXPECT_EQ("Heat 1", Str(summary["name"].toString()));
    // The type column holds the run type's name, while runtype holds its number.
    EXPECT_EQ("Heat", Str(summary["type"].toString()));
    EXPECT_EQ(2, summary["runtype"].toInt());
    EXPECT_EQ(1, summary["lapcutter"].toInt());
    EXPECT_EQ(0, summary["onlyprepared"].toInt());
    EXPECT_EQ("Juniors", Str(summary["racinggroup"].toString()));
    EXPECT_EQ(unsigned(CVariant::bytearray), summary["data"].GetType());
    const CByteArray data = summary["data"].toByteArray();
    EXPECT_TRUE(CLogCapture::Contains("Length of data = " + std::to_string(data.count)));

    ASSERT_EQ(2u, run.state.lapRecords.Count());
    CRaceState back;
    // The data cell is the whole state in stream form, so a stored run can be rebuilt from the
    // summary row alone.
    CStream in(data, 0);
    ASSERT_TRUE(back.Read(in));
    EXPECT_EQ(2u, back.lapRecords.Count());
    EXPECT_EQ("Heat 1", Str(back.name));
    EXPECT_EQ("Juniors", Str(back.group));
    EXPECT_EQ("1200", Str(back.length));
    EXPECT_EQ(run.state.firstStartTime, back.firstStartTime);
    EXPECT_TRUE(back.runType == run.state.runType);
    // Every record reads back to the same stream form.
    for (unsigned i = 0; i < 2; ++i)
    {
        // Both records are written out again and their bytes compared, which covers each streamed
        // field without naming it.
        CByteArray a, b;
        CStream sa(&a, 0), sb(&b, 0);
        ASSERT_TRUE(run.state.lapRecords[i].Write(sa));
        ASSERT_TRUE(back.lapRecords[i].Write(sb));
        EXPECT_TRUE(a == b) << i;
    }
    EXPECT_TRUE(back.toRows(0) == run.state.toRows(0));

    // A state without a run or records must still give data that reads back without error.
    CRaceState empty;
    const CByteArray header = empty.toSummaryRow()["data"].toByteArray();
    CRaceState emptyBack;
    CStream emptyIn(header, 0);
    EXPECT_TRUE(emptyBack.Read(emptyIn));
    EXPECT_EQ(0u, emptyBack.lapRecords.Count());
}
