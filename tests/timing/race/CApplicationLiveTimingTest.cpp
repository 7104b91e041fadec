// The live timing view on the test's clock: the timer table rebuilt for a smaller run and rewritten
// only where a record changed, the lap flash and the best laps it feeds, the passing prediction
// with its automatic to-pit flag (pushed, then applied and logged by the pump), the best-lap list
// read back with Python's sqlite3, and the simulator's passings becoming the table's laps with the
// window's own timers running.

#include "common/decoders/CDecoderSettings.h"
#include "common/decoders/CSimulator.h"
#include "tests/timing/RaceClockTestKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <map>
#include <string>

using namespace raceclock;
using eventpump::kNow;

namespace
{

// The lap record of a competitor on track.
CLapRecord Record(const char* number, unsigned lap = 5)
{
    CLapRecord record;
    record.competitor.number = number;
    record.competitor.firstname = "First";
    record.competitor.surname = CString("Driver ") + CString(number);
    record.competitor.transponder_1 = CString("9") + CString(number);
    record.ruid = static_cast<unsigned>(CString(number).toInt()) + 1;
    record.lap = lap;
    record.onTrack = true;
    record.time = kNow;
    record.timestamp = kNow;
    return record;
}

class CLiveTimingTest : public CClockTest
{
public:
    void SetUp() override
    {
        CClockTest::SetUp();
        ui().collectBestLapTimes->setChecked(true);
        ui().flagToPit->setChecked(false);
        ui().flagToPitFinalsOnly->setChecked(false);
        ui().movePitAfter->setValue(0);
    }

    // The live run holds these records, in this order, and its race time moves to raceTime.
    void SetRecords(const std::vector<CLapRecord>& list, unsigned long long raceTime)
    {
        CArray<CLapRecord> records;
        for (const CLapRecord& record : list)
            records.Append(record, 1);
        app().raceState.SetLapRecords(records);
        CEnterScope lock(app().raceState, "test");
        app().raceState.raceTime = raceTime;
    }
    void SetRun(unsigned runState, int type, int durationType, unsigned length)
    {
        CEnterScope lock(app().raceState, "test");
        app().raceState.runState = runState;
        app().raceState.runType.type = type;
        app().raceState.runType.sorting = CRunType::TotalTime;
        app().raceState.runType.durationType = durationType;
        app().raceState.runType.defaultValue = length;
    }

    CTableEditor* Timer() { return ui().timer; }
    std::string Cell(CTableEditor* table, int row, const char* column)
    {
        return table->GetRow(row)[column].toString().c_str();
    }
    // A cell of the timer table changed by hand: a rewrite of the row puts it back.
    void Scribble(int row)
    {
        CRow changed = Timer()->GetRow(row);
        changed["number"] = CVariant(CString("x"));
        ASSERT_TRUE(Timer()->Update(row, changed, true));
    }

    std::vector<CEvent> Queued()
    {
        std::vector<CEvent> events;
        CEvent event;
        while (g_decoderEvents.Pop(event))
            events.push_back(event);
        return events;
    }

    // Python's reading of the best-lap list's rows in the event database.
    QJsonArray BestLapRowsByPython()
    {
        const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                                           "/bestlaptimes_dump.py' '" + EventDatabase() + "'");
        return QJsonDocument::fromJson(QByteArray::fromStdString(out)).array();
    }
    std::vector<unsigned long long> BestLapTimes()
    {
        std::vector<unsigned long long> times;
        for (unsigned i = 0; i < ui().bestLapTimes->GetRowCount(); ++i)
            times.push_back(ui().bestLapTimes->GetRow(static_cast<int>(i))["laptime"].toUInt64());
        return times;
    }
};

CLapRecord WithBest(CLapRecord record, unsigned long long best, const char* firstname, const char* surname)
{
    record.competitor.firstname = firstname;
    record.competitor.surname = surname;
    record.bestlaptime = best;
    record.bestlap = record.lap;
    return record;
}

// The record's next lap counted at the time.
void CountLap(CLapRecord& record, unsigned long long at)
{
    record.lap += 1;
    record.lapStart = at;
    record.timestamp = at;
}

// ---- Copying the run into the table ----

TEST_F(CLiveTimingTest, ARunOfFourAfterOneOfSixRebuildsTheTableAndClearsTheNumber)
{
    SetRecords({Record("1"), Record("2"), Record("3"), Record("4"), Record("5"), Record("6")}, kNow + 1);
    app().updateLiveTiming();
    ASSERT_EQ(6u, Timer()->GetRowCount());
    EXPECT_EQ("6", Cell(Timer(), 5, "number"));
    ui().competitorNumber->setText("3");

    SetRecords({Record("11"), Record("12"), Record("13"), Record("14")}, kNow + 2);
    app().updateLiveTiming();
    ASSERT_EQ(4u, Timer()->GetRowCount());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::to_string(11 + i), Cell(Timer(), i, "number")) << i;
    EXPECT_TRUE(ui().competitorNumber->text().isEmpty());
    EXPECT_EQ(4u, app().timerRowTimes.size());
    EXPECT_EQ(4u, app().timerRowLapTimes.size());
    EXPECT_EQ(kNow + 2, app().timerStamp);

    // Emptied elsewhere: the rows come back whole, unchanged records too.
    Timer()->Clear();
    SetRecords({Record("11"), Record("12"), Record("13"), Record("14")}, kNow + 3);
    app().updateLiveTiming();
    ASSERT_EQ(4u, Timer()->GetRowCount());
    EXPECT_EQ("14", Cell(Timer(), 3, "number"));
}

TEST_F(CLiveTimingTest, OnlyChangedRecordsAndRecordsWithoutAPassingAreRewritten)
{
    CLapRecord gridOnly = Record("2", 0);
    gridOnly.time = 0;
    SetRecords({Record("1"), gridOnly}, kNow + 1);
    app().updateLiveTiming();
    ASSERT_EQ(2u, Timer()->GetRowCount());

    // The race time stands still: no row is touched, not even the one without a passing.
    Scribble(0);
    Scribble(1);
    app().updateLiveTiming();
    EXPECT_EQ("x", Cell(Timer(), 0, "number"));
    EXPECT_EQ("x", Cell(Timer(), 1, "number"));

    // The race time moves on: the record without a passing is drawn again, the unchanged one not.
    SetRecords({Record("1"), gridOnly}, kNow + 2);
    app().updateLiveTiming();
    EXPECT_EQ("x", Cell(Timer(), 0, "number"));
    EXPECT_EQ("2", Cell(Timer(), 1, "number"));
    Scribble(1);
    SetRecords({Record("1"), gridOnly}, kNow + 3);
    app().updateLiveTiming();
    EXPECT_EQ("2", Cell(Timer(), 1, "number"));

    // A record whose change time moved is rewritten.
    CLapRecord changed = Record("1");
    changed.timestamp = kNow + 4;
    SetRecords({changed, gridOnly}, kNow + 4);
    app().updateLiveTiming();
    EXPECT_EQ("1", Cell(Timer(), 0, "number"));
}

TEST_F(CLiveTimingTest, ACompletedLapFlashesItsRowAndEntersANewPersonalBest)
{
    CLapRecord first = WithBest(Record("1"), 61000, "Ann", "Able");
    CLapRecord second = WithBest(Record("2"), 62000, "Bob", "Baker");
    first.lapStart = second.lapStart = kNow - 1000;
    SetRecords({first, second}, kNow);
    app().updateLiveTiming();
    EXPECT_EQ(2u, ui().bestLapTimes->GetRowCount());

    // The second completes a lap, slower than its best: its row flashes, the list stays.
    CountLap(second, kNow + 500);
    SetRecords({first, second}, kNow + 500);
    app().updateLiveTiming();
    EXPECT_EQ(1, Timer()->GetModel().GetHighlightedRow());
    EXPECT_EQ(app().timerRowLapTimes[1], kNow + 500);
    EXPECT_EQ((std::vector<unsigned long long>{61000, 62000}), BestLapTimes());

    // The first completes a lap that is its new best: flashed and entered.
    CountLap(first, kNow + 900);
    first.bestlap = first.lap;
    first.bestlaptime = 60500;
    SetRecords({first, second}, kNow + 900);
    app().updateLiveTiming();
    EXPECT_EQ(0, Timer()->GetModel().GetHighlightedRow());
    EXPECT_EQ((std::vector<unsigned long long>{60500, 62000}), BestLapTimes());

    // A passing at an intermediate timeline neither flashes nor enters anything.
    first.location = 2;
    first.bestlaptime = 1000;
    first.lapStart = kNow + 1200;
    first.timestamp = kNow + 1200;
    SetRecords({first, second}, kNow + 1200);
    app().updateLiveTiming();
    EXPECT_EQ((std::vector<unsigned long long>{60500, 62000}), BestLapTimes());
}

TEST_F(CLiveTimingTest, ChangingTheSortingWhileARunIsOnRedrawsEveryRowButOnlyStoresItWhileStopped)
{
    SetRecords({Record("1"), Record("2")}, kNow + 1);
    app().updateLiveTiming();
    Scribble(0);
    Scribble(1);

    ui().sortingMethod->setCurrentIndex(CRunType::Average);
    EXPECT_EQ(static_cast<unsigned>(CRunType::Average), app().raceState.runType.sorting);
    EXPECT_EQ(kNow + 1, app().timerStamp);
    app().updateLiveTiming();
    EXPECT_EQ("x", Cell(Timer(), 0, "number"));

    SetRun(CRaceState::Running, CRunType::Heat, CRunType::Minutes, 10);
    ui().sortingMethod->setCurrentIndex(CRunType::BestLap);
    EXPECT_EQ(static_cast<unsigned>(CRunType::BestLap), app().raceState.runType.sorting);
    EXPECT_EQ(0u, app().timerStamp);
    EXPECT_TRUE(app().timerRowTimes.empty());
    app().updateLiveTiming();
    EXPECT_EQ("1", Cell(Timer(), 0, "number"));
    EXPECT_EQ("2", Cell(Timer(), 1, "number"));
}

TEST_F(CLiveTimingTest, UndoStartAndClearingTheViewRedrawEveryRow)
{
    SetRecords({Record("1")}, kNow + 1);
    app().updateLiveTiming();
    ASSERT_EQ(kNow + 1, app().timerStamp);
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "on_undoStart_clicked", Q_ARG(bool, false)));
    EXPECT_EQ((std::vector<std::string>{"question Question: Undo start?"}), answers.asked);
    EXPECT_EQ(0u, app().timerStamp);
    EXPECT_TRUE(app().timerRowTimes.empty());
    EXPECT_TRUE(app().timerRowLapTimes.empty());

    Pump();
    SetRecords({Record("1")}, kNow + 2);
    app().updateLiveTiming();
    ASSERT_EQ(kNow + 2, app().timerStamp);
    app().on_clearTimerView_clicked(true, true);
    EXPECT_EQ(0u, app().timerStamp);
    EXPECT_TRUE(app().timerRowTimes.empty());
    EXPECT_EQ(0u, Timer()->GetRowCount());
}

// ---- The passing prediction ----

struct SPrediction
{
    const char* name;
    unsigned long long now;
    unsigned long long leaderLap, lastLap;
    unsigned long long lastCounted;
    int durationType;
    unsigned length; // laps, or minutes
    int runType;
    bool toPit, finalsOnly;
    int lastFlag;
    unsigned lastLaps;
    const char* before; // raceInfo before the call
    const char* message;
    bool logged;
    bool pitEvent;
};

// The leader's lap was counted at 1 000 000; remaining laps = length - 5 laps - the lap under way.
const SPrediction kPredictions[] = {
    {"EightLapsAwayWithSixToGoSendsTheLastToThePit", 1050000, 60000, 65000, 1020000, CRunType::Laps, 12,
     CRunType::Heat, true, false, 0, 5, "", "Expected passing #1->#2 in 8 laps", true, true},
    {"EightLapsAwayWithOneToGoSendsNoOne", 1050000, 60000, 65000, 1020000, CRunType::Laps, 7, CRunType::Heat,
     true, false, 0, 5, "", "Expected passing #1->#2 in 8 laps", true, false},
    {"WithoutTheToPitSwitchNoOneIsSent", 1050000, 60000, 65000, 1020000, CRunType::Laps, 12, CRunType::Heat,
     false, false, 0, 5, "", "Expected passing #1->#2 in 8 laps", true, false},
    {"FinalsOnlySendsNoOneInAHeat", 1050000, 60000, 65000, 1020000, CRunType::Laps, 12, CRunType::Heat, true,
     true, 0, 5, "", "Expected passing #1->#2 in 8 laps", true, false},
    {"FinalsOnlySendsTheLastInAFinal", 1050000, 60000, 65000, 1020000, CRunType::Laps, 12, CRunType::Final,
     true, true, 0, 5, "", "Expected passing #1->#2 in 8 laps", true, true},
    {"BeyondTwiceTheLapTargetIsLoggedOnly", 1050000, 60000, 65000, 1020000, CRunType::Laps, 3, CRunType::Heat,
     true, false, 0, 5, "", "", true, false},
    {"FortySecondsAfterTheLeadersLapNothingIsPredicted", 1040000, 60000, 65000, 1020000, CRunType::Laps, 12,
     CRunType::Heat, true, false, 0, 5, "", "", false, false},
    {"FortySecondsAfterTheMessageStays", 1040000, 60000, 65000, 1020000, CRunType::Laps, 12, CRunType::Heat,
     true, false, 0, 5, "Shown before", "Shown before", false, false},
    {"AFasterLastCompetitorIsTold", 1040000, 60000, 59000, 1020000, CRunType::Laps, 12, CRunType::Heat, true,
     false, 0, 5, "", "Last competitor was faster than leader", false, false},
    {"AFasterLastCompetitorIsNotPredicted", 1050000, 60000, 59000, 1020000, CRunType::Laps, 12,
     CRunType::Heat, true, false, 0, 5, "", "", false, false},
    {"ALastCompetitorSentToThePitIsNotPredictedAgain", 1050000, 60000, 65000, 1020000, CRunType::Laps, 12,
     CRunType::Heat, true, false, CEvent::FlagToPit, 5, "", "", false, false},
    {"DifferentLapCountsAreNotPredicted", 1050000, 60000, 65000, 1020000, CRunType::Laps, 12, CRunType::Heat,
     true, false, 0, 4, "", "", false, false},
    // The leader's next crossing (1 060 000) before the last competitor's lap was counted: the
    // unsigned division would give 18 764 712 120 592, whose low 32 bits are 4368 laps, well
    // within the 9999 laps a timed run has left.
    {"ALastLapCountedAfterTheLeadersNextCrossingIsNotPredicted", 1050000, 60000, 60000 + 983055, 1065000,
     CRunType::Minutes, 30, CRunType::Heat, true, false, 0, 5, "", "", false, false},
};

class CPredictionTest : public CLiveTimingTest, public ::testing::WithParamInterface<SPrediction>
{
};

TEST_P(CPredictionTest, PredictsThePassing)
{
    const SPrediction& c = GetParam();
    ui().flagToPit->setChecked(c.toPit);
    ui().flagToPitFinalsOnly->setChecked(c.finalsOnly);
    ui().raceInfo->setText(c.before);
    clock.Set(c.now);
    CLapRecord leader = Record("1");
    leader.laptime = c.leaderLap;
    leader.lapStart = 1000000;
    CLapRecord last = Record("2", c.lastLaps);
    last.laptime = c.lastLap;
    last.lapStart = c.lastCounted;
    last.flag = c.lastFlag;
    leader.timestamp = last.timestamp = c.now;
    SetRecords({leader, last}, c.now);
    SetRun(CRaceState::Running, c.runType, c.durationType, c.length);
    settingswindow::LogLines().clear();

    app().updateLiveTiming();
    EXPECT_EQ(c.message, ui().raceInfo->text().toStdString());
    EXPECT_EQ(*c.message != 0, !ui().raceInfoWidget->isHidden());
    EXPECT_EQ(c.logged ? 1 : 0, LinesHolding("Expected passing #1->#2 in 8 laps"));
    EXPECT_EQ(0, LinesHolding("Expected passing #1->#2 in 4368"));
    const std::vector<CEvent> queued = Queued();
    ASSERT_EQ(c.pitEvent ? 1u : 0u, queued.size());
    if (c.pitEvent)
    {
        EXPECT_EQ(CEvent::FlagToPit, queued[0].type);
        EXPECT_EQ("2", std::string(queued[0].competitorNumber.c_str()));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CPredictionTest, ::testing::ValuesIn(kPredictions),
                         [](const ::testing::TestParamInfo<SPrediction>& info) { return info.param.name; });

TEST_F(CLiveTimingTest, ThePumpFlagsAndLogsThePitEventAndTheLastCompetitorIsNotSentAgain)
{
    ui().flagToPit->setChecked(true);
    clock.Set(kNow + 50000);
    CLapRecord leader = Record("1");
    leader.laptime = 60000;
    leader.lapStart = kNow;
    CLapRecord last = Record("2");
    last.laptime = 65000;
    last.lapStart = kNow + 20000;
    leader.timestamp = last.timestamp = kNow + 50000;
    SetRecords({leader, last}, kNow + 50000);
    SetRun(CRaceState::Running, CRunType::Heat, CRunType::Laps, 12);

    app().updateLiveTiming();
    Pump();
    std::vector<CEvent> pits;
    for (const CEvent& event : Logged())
        if (event.type == CEvent::FlagToPit)
            pits.push_back(event);
    ASSERT_EQ(1u, pits.size());
    EXPECT_EQ("2", std::string(pits[0].competitorNumber.c_str()));
    CLapRecord flagged;
    ASSERT_TRUE(app().raceState.GetLapRecord(1, flagged));
    EXPECT_EQ(CEvent::FlagToPit, flagged.flag);

    clock.Advance(1000);
    app().updateLiveTiming();
    EXPECT_EQ(0, g_decoderEvents.Count());
}

TEST_F(CLiveTimingTest, AStoppedRunHidesTheMessageAndTheLogsEditButtonsAndAPreparedOneShowsThem)
{
    ui().raceInfo->setText("Old");
    ui().raceInfoWidget->show();
    SetRun(CRaceState::Prepared, CRunType::Heat, CRunType::Laps, 12);
    app().updateLiveTiming();
    EXPECT_TRUE(ui().raceInfo->text().isEmpty());
    EXPECT_TRUE(ui().raceInfoWidget->isHidden());
    QWidget* buttons = ui().log->findChild<QWidget*>("buttons");
    ASSERT_NE(nullptr, buttons);
    EXPECT_FALSE(buttons->isHidden());

    ui().enableSimpleMode->setChecked(true);
    app().updateLiveTiming();
    EXPECT_TRUE(buttons->isHidden());
    ui().enableSimpleMode->setChecked(false);
    SetRun(CRaceState::Stopped, CRunType::Heat, CRunType::Laps, 12);
    app().updateLiveTiming();
    EXPECT_TRUE(buttons->isHidden());
}

// ---- Best lap times ----

TEST_F(CLiveTimingTest, ABestLapEntersOnceAndOnlyAFasterOneReplacesIt)
{
    CLapRecord record = WithBest(Record("7"), 61000, "Ann", "Able");
    app().updateBestLapTimes(record);
    ASSERT_EQ(1u, ui().bestLapTimes->GetRowCount());

    // The same time under another number changes nothing.
    record.competitor.number = "77";
    app().updateBestLapTimes(record);
    ASSERT_EQ(1u, ui().bestLapTimes->GetRowCount());
    EXPECT_EQ("7", Cell(ui().bestLapTimes, 0, "number"));
    EXPECT_EQ(61000u, ui().bestLapTimes->GetRow(0)["laptime"].toUInt64());

    record.bestlaptime = 60000;
    app().updateBestLapTimes(record);
    ASSERT_EQ(1u, ui().bestLapTimes->GetRowCount());
    EXPECT_EQ("77", Cell(ui().bestLapTimes, 0, "number"));
    EXPECT_EQ(60000u, ui().bestLapTimes->GetRow(0)["laptime"].toUInt64());

    // Slower again: kept.
    record.bestlaptime = 63000;
    app().updateBestLapTimes(record);
    EXPECT_EQ(60000u, ui().bestLapTimes->GetRow(0)["laptime"].toUInt64());
}

TEST_F(CLiveTimingTest, TransponderPlaceholdersEmptyRecordsAndASwitchedOffListEnterNothing)
{
    app().updateBestLapTimes(WithBest(Record("1"), 61000, "(Transponder 91)", ""));
    app().updateBestLapTimes(WithBest(CLapRecord(), 61000, "", ""));
    ui().collectBestLapTimes->setChecked(false);
    app().updateBestLapTimes(WithBest(Record("2"), 61000, "Ann", "Able"));
    EXPECT_EQ(0u, ui().bestLapTimes->GetRowCount());
}

TEST_F(CLiveTimingTest, OnlyRowsDroppedFromTheSelectedResultEnter)
{
    CRows rows;
    const CArray<unsigned long long> noSectors;
    rows.Append(WithBest(Record("3"), 64000, "Cid", "Carr").toRow(0, noSectors));
    rows.Append(WithBest(Record("4"), 63000, "Dee", "Dunn").toRow(0, noSectors));
    CString from("timer");
    emit ui().bestLapTimes->DroppedRows(from, 0, rows);
    EXPECT_EQ(0u, ui().bestLapTimes->GetRowCount());
    from = CString("selectedResult");
    emit ui().bestLapTimes->DroppedRows(from, 0, rows);
    EXPECT_EQ((std::vector<unsigned long long>{63000, 64000}), BestLapTimes());
    EXPECT_EQ("Dee Dunn", Cell(ui().bestLapTimes, 0, "name_fs"));
    EXPECT_EQ("Dunn Dee", Cell(ui().bestLapTimes, 0, "name_sf"));
}

TEST_F(CLiveTimingTest, TheStoredListHoldsOneRowPerCompetitorWithNamesAsEnteredSortedByLapTime)
{
    app().updateBestLapTimes(WithBest(Record("5"), 70000, "Seán", "O\"Brien <b>"));
    app().updateBestLapTimes(WithBest(Record("6"), 60000, "Ann", "Able"));
    app().updateBestLapTimes(WithBest(Record("7"), 65000, "", "Solo"));
    app().updateBestLapTimes(WithBest(Record("5"), 68000, "Seán", "O\"Brien <b>"));
    app().updateBestLapTimes(WithBest(Record("6"), 62000, "Ann", "Able"));
    EXPECT_EQ((std::vector<unsigned long long>{60000, 65000, 68000}), BestLapTimes());

    const QJsonArray stored = BestLapRowsByPython();
    ASSERT_EQ(3, stored.size());
    std::map<std::string, QJsonObject> bySurname;
    for (const QJsonValue& value : stored)
        bySurname[value.toObject().value("surname").toString().toStdString()] = value.toObject();
    ASSERT_EQ(1u, bySurname.count("O\"Brien <b>"));
    const QJsonObject obrien = bySurname["O\"Brien <b>"];
    EXPECT_EQ(68000, obrien.value("laptime").toInt());
    EXPECT_EQ("5", obrien.value("number").toString().toStdString());
    EXPECT_EQ("Seán", obrien.value("firstname").toString().toStdString());
    EXPECT_EQ("Seán O\"Brien <b>", obrien.value("name_fs").toString().toStdString());
    EXPECT_EQ("O\"Brien <b> Seán", obrien.value("name_sf").toString().toStdString());
    EXPECT_EQ(60000, bySurname["Able"].value("laptime").toInt());
    EXPECT_EQ("Solo", bySurname["Solo"].value("name_fs").toString().toStdString());
    EXPECT_EQ("Solo", bySurname["Solo"].value("name_sf").toString().toStdString());
}

TEST_F(CLiveTimingTest, ClearingAsksAndEmptiesTheStoredListOnYesOnly)
{
    app().updateBestLapTimes(WithBest(Record("6"), 60000, "Ann", "Able"));
    answers.answer = QMessageBox::No;
    ui().bestLapTimesClear->click();
    EXPECT_EQ(1u, ui().bestLapTimes->GetRowCount());
    answers.answer = QMessageBox::Yes;
    ui().bestLapTimesClear->click();
    EXPECT_EQ(0u, ui().bestLapTimes->GetRowCount());
    EXPECT_EQ(0, BestLapRowsByPython().size());
    EXPECT_EQ((std::vector<std::string>{"question Question: Delete best lap times?",
                                        "question Question: Delete best lap times?"}),
              answers.asked);
}

TEST_F(CLiveTimingTest, AnEditedRowGetsBothNameOrdersUntrimmedAndAModifiedListIsSorted)
{
    CRow oldRow;
    CRow newRow = ui().bestLapTimes->GetColumns();
    newRow["firstname"] = CVariant(CString(" Ann"));
    newRow["surname"] = CVariant(CString("Able "));
    bool allow = false;
    emit ui().bestLapTimes->AfterRowEditor(0, oldRow, newRow, allow);
    EXPECT_TRUE(allow);
    EXPECT_EQ(" Ann Able ", std::string(newRow["name_fs"].toString().c_str()));
    EXPECT_EQ("Able   Ann", std::string(newRow["name_sf"].toString().c_str()));

    CRow row = ui().bestLapTimes->GetColumns();
    for (unsigned long long time : {66000ull, 61000ull})
    {
        row["laptime"] = CVariant(time);
        row["firstname"] = CVariant(CString("F") + CString(std::to_string(time).c_str()));
        ASSERT_TRUE(ui().bestLapTimes->Insert(row));
    }
    emit ui().bestLapTimes->AfterModify(0);
    EXPECT_EQ((std::vector<unsigned long long>{61000, 66000}), BestLapTimes());
}

// ---- The whole road ----

// Three simulated karts on short laps in a started run, the window's pump and clock on their own
// timers and the real clock: once the decoders have stopped, each timer row shows the laps and
// best lap that the logged passings give.
TEST_F(CLiveTimingTest, PassingsBecomeLapsOnScreen)
{
    app().raceState.SetClock(nullptr);
    app().shownRaceState.SetClock(nullptr);
    ui().minLapTime->setValue(0);
    app().decoderConfiguration.Clear();
    ASSERT_TRUE(app().decoderConfiguration.LoadAscii(
        CString("decoder_0 { type = 1; location = 7; timeline = 0; simuMinLaptime = 0; simuTimelines = 1; "
                "simuTransponders = 3; }")));
    app().showDecoders();
    ui().start->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return RunState() == CRaceState::Running; }, 10000));
    ui().decodersRunning->click();
    ASSERT_EQ(1, GetDecoderCount());

    // The run itself lasts 20 s, the window's timers working throughout.
    QTest::qWait(20000);
    // The operator's stop button is for stopped runs only; its slot stops the karts mid-run.
    ui().decodersStopped->setChecked(true);
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "on_decodersStopped_clicked"));
    ASSERT_EQ(0, GetDecoderCount());
    // The last passings through the pump and into the table.
    ASSERT_TRUE(QTest::qWaitFor([&] { return g_decoderEvents.Count() == 0 && app().pumpIdle; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app().timerStamp == app().raceState.GetRaceTime(); }, 10000));

    const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                                       "/passing_count.py' '" + EventDatabase() + "'");
    const QJsonObject counted = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    const QJsonObject times = counted.value("times").toObject();
    ASSERT_EQ(3, times.size()) << out;
    ASSERT_EQ(3u, Timer()->GetRowCount());
    int laps = 0;
    for (unsigned i = 0; i < Timer()->GetRowCount(); ++i)
    {
        CRow row = Timer()->GetRow(static_cast<int>(i));
        const std::string transponder = row["transponder_1"].toString().c_str();
        const QJsonArray passings = times.value(QString::fromStdString(transponder)).toArray();
        ASSERT_GE(passings.size(), 1) << transponder << " " << out;
        // The first passing starts the first lap; each later one completes one.
        unsigned long long best = 0;
        for (int k = 1; k < passings.size(); ++k)
        {
            const auto lap =
                static_cast<unsigned long long>(passings[k].toDouble() - passings[k - 1].toDouble());
            if (best == 0 || lap < best)
                best = lap;
        }
        EXPECT_EQ(static_cast<unsigned long long>(passings.size() - 1), row["lap"].toUInt64()) << transponder;
        EXPECT_EQ(best, row["bestlaptime"].toUInt64()) << transponder;
        laps += passings.size() - 1;
    }
    EXPECT_GE(laps, 3) << out;
}

// Every simulated lap through the pit lane: the karts' random source always says "to the pit"
// and never "broken down". Each kart's laps on screen are its start/finish passings in the log
// minus one, the laps after the pit lane included.
unsigned int AlwaysToThePit()
{
    return 1000;
}

// Two simulated karts on three timelines, every lap through the pit lane, in a running run.
void StartPitLaneRun(CLiveTimingTest& test)
{
    SetSimuRandomOverride(&AlwaysToThePit);
    test.app().raceState.SetClock(nullptr);
    test.app().shownRaceState.SetClock(nullptr);
    test.ui().minLapTime->setValue(0);
    test.app().decoderConfiguration.Clear();
    ASSERT_TRUE(test.app().decoderConfiguration.LoadAscii(
        CString("decoder_0 { type = 1; location = 7; timeline = 0; simuMinLaptime = 2; simuTimelines = 3; "
                "simuTransponders = 2; }")));
    test.app().showDecoders();
    test.ui().start->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return test.RunState() == CRaceState::Running; }, 10000));
    test.ui().decodersRunning->click();
    ASSERT_EQ(1, GetDecoderCount());
}

// Until both karts' records pass the test, at most 60 s.
template <typename Test> bool BothKarts(CLiveTimingTest& test, Test pass)
{
    return QTest::qWaitFor(
        [&] {
            return pass(test.app().raceState.FindLapRecord(CString("1000"))) &&
                   pass(test.app().raceState.FindLapRecord(CString("1001")));
        },
        60000);
}

// The decoders stopped and every passing shown; the log's count by passing_count.py.
QJsonObject StopAndCount(CLiveTimingTest& test, std::string& out)
{
    test.ui().decodersStopped->setChecked(true);
    EXPECT_TRUE(QMetaObject::invokeMethod(&test.app(), "on_decodersStopped_clicked"));
    SetSimuRandomOverride(nullptr);
    EXPECT_EQ(0, GetDecoderCount());
    EXPECT_TRUE(QTest::qWaitFor([&] { return g_decoderEvents.Count() == 0 && test.app().pumpIdle; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return test.app().timerStamp == test.app().raceState.GetRaceTime(); }, 10000));
    out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) + "/passing_count.py' '" +
                     test.EventDatabase() + "'");
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}

TEST_F(CLiveTimingTest, LapsThroughThePitLaneBecomeLapsOnScreen)
{
    StartPitLaneRun(*this);
    if (HasFatalFailure())
        return;
    // Three laps of each kart, each through the pit lane.
    ASSERT_TRUE(BothKarts(*this, [](const CLapRecord& r) { return r.pitInTimes.count >= 3 && r.lap >= 3; }));
    std::string out;
    const QJsonObject passings = StopAndCount(*this, out).value("passings").toObject();
    ASSERT_EQ(2, passings.size()) << out;
    ASSERT_EQ(2u, Timer()->GetRowCount());
    for (unsigned i = 0; i < Timer()->GetRowCount(); ++i)
    {
        CRow row = Timer()->GetRow(static_cast<int>(i));
        const std::string transponder = row["transponder_1"].toString().c_str();
        const int crossings = passings.value(QString::fromStdString(transponder)).toInt();
        ASSERT_GE(crossings, 3) << transponder << " " << out;
        EXPECT_EQ(static_cast<unsigned long long>(crossings - 1), row["lap"].toUInt64()) << transponder << " " << out;
        const CLapRecord record = app().raceState.FindLapRecord(CString(transponder.c_str()));
        EXPECT_GE(record.pitInTimes.count, 2u) << transponder;
    }
}

} // namespace

namespace
{

// A pause while the karts are between the pit exit and the line: each crosses the line while the
// run is paused. That crossing is logged but counts no lap; on screen each kart has its crossings
// while the run was running minus one, and the log holds more crossings than that.
TEST_F(CLiveTimingTest, ACrossingWhileTheRunIsPausedIsLoggedButCountsNoLap)
{
    StartPitLaneRun(*this);
    if (HasFatalFailure())
        return;
    // Both karts out of the pit for the second time and not yet at the line: the red lights
    // pause the run.
    ASSERT_TRUE(BothKarts(*this, [](const CLapRecord& r) {
        return r.pitOutTimes.count >= 2 && !r.inPit && r.pitOutTimes.data[r.pitOutTimes.count - 1] > r.time;
    }));
    ui().lightsRed->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return RunState() == CRaceState::Paused; }, 10000));
    // The lap in progress is driven to its end and into the pit, then F1 resumes the run.
    ASSERT_TRUE(BothKarts(*this, [](const CLapRecord& r) { return r.inPit; }));
    const unsigned int paused[] = {app().raceState.FindLapRecord(CString("1000")).lap,
                                         app().raceState.FindLapRecord(CString("1001")).lap};
    ui().start->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return RunState() == CRaceState::Running; }, 10000));
    // Two more laps of each kart after the resume.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return app().raceState.FindLapRecord(CString("1000")).lap >= paused[0] + 2 &&
                   app().raceState.FindLapRecord(CString("1001")).lap >= paused[1] + 2;
        },
        60000));
    std::string out;
    const QJsonObject counted = StopAndCount(*this, out);
    const QJsonObject passings = counted.value("passings").toObject();
    const QJsonObject running = counted.value("running").toObject();
    ASSERT_EQ(2, running.size()) << out;
    ASSERT_EQ(2u, Timer()->GetRowCount());
    for (unsigned i = 0; i < Timer()->GetRowCount(); ++i)
    {
        CRow row = Timer()->GetRow(static_cast<int>(i));
        const std::string transponder = row["transponder_1"].toString().c_str();
        const QString key = QString::fromStdString(transponder);
        const int counting = running.value(key).toInt();
        ASSERT_GE(counting, 2) << transponder << " " << out;
        EXPECT_EQ(static_cast<unsigned long long>(counting - 1), row["lap"].toUInt64()) << transponder << " " << out;
        EXPECT_EQ(counting + 1, passings.value(key).toInt()) << transponder << " " << out;
    }
}

} // namespace
