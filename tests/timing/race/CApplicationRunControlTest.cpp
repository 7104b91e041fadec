// The operator's road through a run, headless: start, flags, penalties, lap edits, lights and the
// end of the run, each an event through the pump into the log, and the run saved once per stop.

#include "common/base/CFile.h"
#include "common/base/CStream.h"
#include "common/decoders/CDecoderSettings.h"
#include "common/feeds/RaceScriptContext.h"
#include "tests/timing/EventPumpTestKit.h"
#include "tests/timing/MasterEventsKit.h"
#include "tests/timing/XvfbRunKit.h"
#include "timing/results/ResultFiles.h"

#include <QAccessible>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <functional>
#include <iostream>

#include <unistd.h>

using namespace eventpump;

namespace
{

class CRunControlTest : public CRunTest
{
public:
    int Count(const std::vector<int>& types, int type)
    {
        return static_cast<int>(std::count(types.begin(), types.end(), type));
    }

    std::string RecoveryFile() { return UserFile("settings/raceState.bin"); }

    // A competitor with a transponder, so that passings count for someone.
    void Competitor(const char* number, const char* transponder)
    {
        ASSERT_TRUE(AddRow(ui().competitors,
                           {{"number", number}, {"transponder_1", transponder}, {"firstname", number}}));
    }
    // Started from the button, with two competitors on their first lap.
    void RunningWithTwoCars()
    {
        Competitor("7", "7007");
        Competitor("8", "8008");
        Click("start");
        ASSERT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());
        clock.Advance(5000);
        Queue(Passing(7007, clock.NowMs()));
        Queue(Passing(8008, clock.NowMs() + 100));
        Pump();
    }
    // Both cars over the line once more, a lap later.
    void NextLap()
    {
        clock.Advance(60000);
        Queue(Passing(7007, clock.NowMs()));
        Queue(Passing(8008, clock.NowMs() + 100));
        Pump();
    }
    // The runs saveResults took on (its scope's first line).
    int Saves() { return LinesHolding("saveResults - IN"); }
    // The deferred saves too have had their chance.
    int SavesAfterAWhile()
    {
        for (int i = 0; i < 5; ++i)
        {
            Pump();
            QTest::qWait(100);
        }
        return Saves();
    }
};

std::string RunTypeForm(const char* name, int type)
{
    CRunType runType;
    runType.name = name;
    runType.type = type;
    runType.defaultValue = 10;
    CByteArray bytes;
    CStream out(&bytes, 0);
    runType.Write(out);
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

// As the race server's command script drives a run: run type, group and start, then a flag, a
// penalty, a lap and the checkered flag, every one a log row with a sound checksum.
TEST_F(CRunControlTest, CommandScriptRunsARunWhoseLogPythonReads)
{
    Command(CGuiCommand::SetRunType, RunTypeForm("Sprint", CRunType::Final));
    Command(CGuiCommand::SelectGroup, "A");
    Command(CGuiCommand::Start);
    Pump();

    ASSERT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());
    // Written after the START was applied: the file holds the running run.
    const CByteArray bytes = LoadFile(CString(RecoveryFile().c_str()));
    ASSERT_NE(0u, bytes.count);
    CRaceState recovered;
    CStream in(bytes, 0);
    ASSERT_TRUE(recovered.Read(in));
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Running), recovered.runState);
    EXPECT_EQ(CString("A"), recovered.group);
    EXPECT_EQ(CString("Sprint"), recovered.runType.name);
    EXPECT_EQ(kNow, recovered.firstStartTime);

    clock.Advance(1000);
    Command(CGuiCommand::FlagYellow, "", 2);
    Pump();
    clock.Advance(1000);
    Command(CGuiCommand::BlackFlag, "12");
    Pump();
    clock.Advance(1000);
    // A lap edit names a competitor the run holds.
    CLapRecord kart;
    kart.competitor.number = "23";
    CArray<CLapRecord> karts;
    karts.Append(kart, 1);
    app().raceState.SetLapRecords(karts);
    Command(CGuiCommand::AddLap, "23");
    Pump();
    clock.Advance(1000);
    Command(CGuiCommand::FlagCheckered);
    Pump();

    const QJsonObject check = LogCheck();
    const std::vector<int> types = Ints(check.value("types").toArray());
    EXPECT_EQ((std::vector<int>{CEvent::RunStart, CEvent::LightsOff, CEvent::FlagYellow, CEvent::FlagBlack,
                                CEvent::AddLaps, CEvent::FlagCheckered}),
              types);
    EXPECT_TRUE(check.value("ordered").toBool());
    EXPECT_EQ(check.value("rows").toInt(), check.value("crcOk").toInt());
    EXPECT_EQ(0, Count(types, CEvent::RemoteCommand));

    const std::vector<CEvent> events = Logged();
    ASSERT_EQ(6u, events.size());
    EXPECT_EQ(2, events[2].flagPost);
    EXPECT_EQ(CString("12"), events[3].competitorNumber);
    EXPECT_EQ(CString("23"), events[4].competitorNumber);
}

TEST_F(CRunControlTest, EndOfRunAppliesTheQueuedPassingsBeforeTheStopAndSavesOnce)
{
    RunningWithTwoCars();
    clock.Advance(60000);
    // Still queued when the operator ends the run.
    Queue(Passing(7007, clock.NowMs() - 200));
    Queue(Passing(8008, clock.NowMs() - 100));
    Button("endOfRun")->click();

    EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
    EXPECT_EQ(1, Saves()); // at once, with the laps of those passings
    CLapRecord record;
    ASSERT_TRUE(app().raceState.GetLapRecord(0, record));
    EXPECT_EQ(1u, record.lap);
    const std::vector<int> types = LoggedTypes();
    ASSERT_EQ(7u, types.size());
    EXPECT_EQ(CEvent::Passing, types[4]);
    EXPECT_EQ(CEvent::Passing, types[5]);
    EXPECT_EQ(CEvent::RunStop, types[6]);
    EXPECT_TRUE(ui().competitorNumber->text().isEmpty());
    EXPECT_EQ(1, SavesAfterAWhile());
}

// The engine's end-of-run command after the checkered flag ends the run; its end saves it, and
// the pending auto save does not save it again.
TEST_F(CRunControlTest, CheckeredFlagRoadSavesTheRunOnce)
{
    app().raceState.runType.defaultValue = 10; // laps: the checkered flag is its end
    RunningWithTwoCars();
    ui().scheduleAutoRun->setChecked(true);
    Click("flagChecker");
    EXPECT_TRUE(app().saveAutoStop);
    EXPECT_TRUE(app().raceState.finishing);
    NextLap(); // the last crossings queue the end-of-run command
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());
    Pump(); // the command runs
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
    EXPECT_EQ(1, SavesAfterAWhile());
    // The run's own end is no error.
    EXPECT_EQ(0, LinesHolding("Remote command 11 (end of run) on a run that is not stopped"));
    // Ended by its end condition: the schedule goes on on its own.
    EXPECT_TRUE(ui().scheduleAutoRun->isChecked());
    const std::vector<int> types = LoggedTypes();
    EXPECT_EQ(0, Count(types, CEvent::RemoteCommand));
    EXPECT_EQ(1, Count(types, CEvent::RunStop));
}

// A final of a set length as a new one starts (laps stopped at the finish), two cars with an
// intermediate loop halfway round that drive on after the chequered flag: the flag of the run's
// own end, or the operator's at the end of the time. Each car's saved result ends at its first
// line crossing from the flag on; the timer view, the saved run, its lap times and its result
// file all say so.
struct SLimitedRun
{
    int durationType;
    unsigned length;
    long long lap;          // car 7's; car 8 is 300 ms a lap slower
    long long operatorFlag; // after the start; 0: none
    unsigned finishLap;     // the lap each car takes the flag on
    bool untick;            // the operator unticks "Stop counting laps after finish"
    unsigned laps;          // of each car in the result
};

// The run type editor filled in by the test, as the operator does.
struct SEditorAnswers : settingswindow::CAnswers
{
    int exec(QDialog* dialog) override { return run ? run(dialog) : QDialog::Rejected; }
    std::function<int(QDialog*)> run;
};

class CLimitedRunTest : public CRunControlTest
{
public:
    void Drive(const SLimitedRun& c)
    {
        // "Short final", a final of the run's length, every other box as the editor offers it.
        editor.run = [&c](QDialog* dialog) {
            dialog->findChild<QLineEdit*>("typeName")->setText("Short final");
            dialog->findChild<QComboBox*>("typeType")->setCurrentIndex(CRunType::Final);
            dialog->findChild<QComboBox*>("typeDurationType")->setCurrentIndex(c.durationType);
            dialog->findChild<QSpinBox*>("typeDefaultValue")->setValue(static_cast<int>(c.length));
            emit dialog->findChild<QDialogButtonBox*>("buttonBox")->accepted();
            return dialog->result();
        };
        emit ui().typeAddNew->clicked();
        ui().selectedType->setCurrentText("Short final");
        const CRunType& type = app().raceState.runType;
        ASSERT_EQ(CString("Short final"), type.name);
        EXPECT_EQ(CRunType::TotalTime, type.sorting);
        EXPECT_TRUE(type.stopCountingAfterFinnish);
        EXPECT_TRUE(Button("stopCountingAfterFinnish")->isChecked());
        if (c.untick)
        {
            Button("stopCountingAfterFinnish")->click();
            ASSERT_FALSE(type.stopCountingAfterFinnish);
        }
        Competitor("7", "7007");
        Competitor("8", "8008");
        Click("start");
        ASSERT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());
        const unsigned long long start = clock.NowMs();
        struct SAt
        {
            unsigned long long at;
            unsigned long long transponder;
            unsigned timeline;
        };
        std::vector<SAt> passings;
        for (unsigned car = 0; car < 2; ++car)
        {
            const unsigned long long transponder = car ? 8008 : 7007;
            const unsigned long long first = start + 5000 + car * 100;
            const unsigned long long lap = static_cast<unsigned long long>(c.lap) + car * 300;
            passings.push_back({first, transponder, 0});
            // Two laps more than the result holds, and a loop passing after them.
            for (unsigned l = 0; l < c.finishLap + 2; ++l)
            {
                passings.push_back({first + l * lap + lap / 2, transponder, 1});
                passings.push_back({first + (l + 1) * lap, transponder, 0});
            }
            passings.push_back({first + (c.finishLap + 2) * lap + lap / 2, transponder, 1});
        }
        std::sort(passings.begin(), passings.end(), [](const SAt& a, const SAt& b) { return a.at < b.at; });
        bool flagged = c.operatorFlag == 0;
        for (const SAt& p : passings)
        {
            if (!flagged && p.at > start + static_cast<unsigned long long>(c.operatorFlag))
            {
                clock.Set(start + static_cast<unsigned long long>(c.operatorFlag));
                Click("flagChecker");
                flagged = true;
            }
            clock.Set(p.at);
            Queue(Passing(p.transponder, p.at, 7, p.timeline));
            Pump();
        }
        // The timer view as the flag left it.
        app().updateLiveTiming();
        const std::vector<unsigned long long> finish = FinishTimes(c);
        ASSERT_EQ(2u, ui().timer->GetRowCount());
        for (int i = 0; i < 2; ++i)
        {
            SCOPED_TRACE(i);
            CRow row = ui().timer->GetRow(i);
            EXPECT_EQ(i ? "8" : "7", std::string(row["number"].toString().c_str()));
            EXPECT_EQ(static_cast<int>(c.laps), row["lap"].toInt());
            EXPECT_EQ(finish[static_cast<size_t>(i)], row["time"].toUInt64());
        }
        if (RunState() != static_cast<unsigned>(CRaceState::Stopped))
            Button("endOfRun")->click();
        ASSERT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
        EXPECT_EQ(1, SavesAfterAWhile());
    }

    // Car 7's and car 8's total times at the crossing that ended their run, from the start.
    std::vector<unsigned long long> FinishTimes(const SLimitedRun& c)
    {
        std::vector<unsigned long long> times;
        for (unsigned car = 0; car < 2; ++car)
            times.push_back(5000 + car * 100 + c.finishLap * (static_cast<unsigned long long>(c.lap) + car * 300));
        return times;
    }

    void ExpectSavedAsAtTheFinish(const SLimitedRun& c)
    {
        const std::vector<unsigned long long> finish = FinishTimes(c);
        CTableEditor* summary = ui().resultSummary;
        ASSERT_EQ(1u, summary->GetRowCount());
        EXPECT_EQ(static_cast<int>(c.laps), summary->GetRow(0)["laps"].toInt());

        // The results view of the saved run, as the operator reads it.
        CTableEditor* shown = ui().selectedResult;
        ASSERT_EQ(2u, shown->GetRowCount());
        for (int i = 0; i < 2; ++i)
        {
            SCOPED_TRACE(i);
            CRow row = shown->GetRow(i);
            EXPECT_EQ(i ? "8" : "7", std::string(row["number"].toString().c_str()));
            EXPECT_EQ(static_cast<int>(c.laps), row["lap"].toInt());
            EXPECT_EQ(finish[static_cast<size_t>(i)], row["time"].toUInt64());
        }

        // The stored run with its lap times, and the result file written from it.
        CRaceState run;
        int id = -1;
        ASSERT_TRUE(app().loadRaceState(0, run, id));
        CArray<CLapRecord> records;
        run.GetLapRecords(records);
        ASSERT_EQ(2u, records.count);
        for (unsigned i = 0; i < 2; ++i)
        {
            EXPECT_EQ(c.laps, records.data[i].lap);
            EXPECT_EQ(c.laps, records.data[i].laptimes.count);
            EXPECT_EQ(finish[i], records.data[i].RankedTime() - records.data[i].startReference);
        }
        const CByteArray content = resultfiles::Content(run);
        const QJsonObject file =
            QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(content.data), int(content.count))).object();
        EXPECT_EQ(static_cast<int>(c.laps), file.value("header").toObject().value("laps").toInt());
        const QJsonObject rows = file.value("records").toObject();
        ASSERT_EQ(2, rows.size());
        for (const QJsonValue& value : rows)
        {
            const QJsonObject record = value.toObject();
            const int place = record.value("pos").toInt();
            EXPECT_EQ(place ? "8" : "7", record.value("number").toString().toStdString());
            EXPECT_EQ(static_cast<int>(c.laps), record.value("lap").toInt());
            EXPECT_EQ(static_cast<int>(c.laps), record.value("laptimes").toArray().size());
        }
    }

    // Answers the window's dialogs in place of the fixture's, the run type editor among them.
    SEditorAnswers editor;
};

TEST_F(CLimitedRunTest, ATwoLapFinalIsSavedAsItStoodAtTheLineAfterTheFlag)
{
    const SLimitedRun c{CRunType::Laps, 2, 60000, 0, 2, false, 2};
    Drive(c);
    ExpectSavedAsAtTheFinish(c);
}

TEST_F(CLimitedRunTest, ATwoMinuteRunIsSavedAsItStoodAtTheLineAfterTheFlag)
{
    // Laps of 65 s: the operator's flag at 2:01 comes in the second lap.
    const SLimitedRun c{CRunType::Minutes, 2, 65000, 121000, 2, false, 2};
    Drive(c);
    ExpectSavedAsAtTheFinish(c);
}

// Unticked, the laps after the flag count; the total time and the places stay the finish's.
TEST_F(CLimitedRunTest, AFinalCountingOnAfterTheFlagKeepsTheTimesOfItsFinish)
{
    const SLimitedRun c{CRunType::Laps, 2, 60000, 0, 2, true, 4};
    Drive(c);
    ExpectSavedAsAtTheFinish(c);
}

TEST_F(CRunControlTest, AutoStopRoadSavesTheRunOnce)
{
    RunningWithTwoCars();
    Click("autoStop");
    EXPECT_TRUE(app().saveAutoStop);
    EXPECT_TRUE(ui().autoStop->isChecked());
    NextLap();
    Pump();
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
    EXPECT_EQ(1, SavesAfterAWhile());
    EXPECT_FALSE(ui().autoStop->isChecked());
    const std::vector<int> types = LoggedTypes();
    EXPECT_EQ(1, Count(types, CEvent::RunAutoStop));
    EXPECT_EQ(1, Count(types, CEvent::RunUndoAutoStop));
    EXPECT_EQ(1, Count(types, CEvent::RunStop));
}

TEST_F(CRunControlTest, StopByRemoteCommandSavesOnceAndIsLoggedAsAnError)
{
    RunningWithTwoCars();
    Command(CGuiCommand::EndOfRun);
    Pump();
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
    EXPECT_EQ(1, SavesAfterAWhile());
    const int line = LineIndex("Remote command 11 (end of run) on a run that is not stopped");
    ASSERT_GE(line, 0);
    EXPECT_NE(std::string::npos, settingswindow::LogLines()[static_cast<size_t>(line)].find("ERROR"));
    // Stopped before its end condition: the schedule does not advance by itself.
    EXPECT_EQ(1, LinesHolding("on_scheduleAutoRun_clicked - IN"));
}

TEST_F(CRunControlTest, StartWhileRunningGivesNoSecondStartButWritesAgain)
{
    Click("start");
    ASSERT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());
    ASSERT_TRUE(RemoveFile(CString(RecoveryFile().c_str())));
    ASSERT_TRUE(RemoveFile(CString(UserFile("settings/application.bin").c_str())));
    Click("start");
    const std::vector<int> types = LoggedTypes();
    EXPECT_EQ(1, Count(types, CEvent::RunStart));
    EXPECT_EQ(2, Count(types, CEvent::LightsOff));
    EXPECT_TRUE(FileExists(CString(RecoveryFile().c_str())));
    EXPECT_TRUE(FileExists(CString(UserFile("settings/application.bin").c_str())));
}

TEST_F(CRunControlTest, StartWhilePausedKeepsTheRunAndItsClock)
{
    RunningWithTwoCars();
    NextLap();
    Click("flagRed");
    ASSERT_EQ(static_cast<unsigned>(CRaceState::Paused), RunState());
    const unsigned long long running = app().raceState.GetRunningTime();
    ASSERT_EQ(65000u, running);
    clock.Advance(30000);
    Click("start");
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());
    EXPECT_EQ(2u, app().raceState.GetLapRecordCount());
    // Not restarted: the running time goes on from the pause.
    EXPECT_EQ(running, app().raceState.GetRunningTime());
    EXPECT_EQ(2, Count(LoggedTypes(), CEvent::RunStart));
}

TEST_F(CRunControlTest, EndOfRunWhileStoppedWithLightsOffAndFlagClearDoesNothing)
{
    ui().scheduleAutoRun->setChecked(true);
    Click("endOfRun");
    EXPECT_TRUE(Logged().empty());
    EXPECT_EQ(0, Saves());
    EXPECT_EQ(nullptr, app().raceState.masterEvents.load());
    EXPECT_TRUE(ui().scheduleAutoRun->isChecked());
    EXPECT_EQ(-1, LineIndex("Not running?"));
}

TEST_F(CRunControlTest, EndOfRunWhileStoppedUnderRedLightsTurnsThemOffAndSavesNothing)
{
    Click("lightsRed");
    ASSERT_EQ(static_cast<unsigned>(CRaceState::Prepared), RunState());
    Queue(Control(CEvent::RunStop, clock.NowMs()));
    Pump();
    ASSERT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
    Click("endOfRun");
    EXPECT_EQ(CEvent::LightsOff, app().raceState.lights);
    EXPECT_GE(LineIndex("Not running?"), 0);
    EXPECT_EQ(0, Saves());
}

TEST_F(CRunControlTest, EndBeforeTheEndConditionSwitchesTheScheduleAutoRunOff)
{
    ui().scheduleAutoRun->setChecked(true);
    Click("start");
    Click("endOfRun");
    EXPECT_FALSE(ui().scheduleAutoRun->isChecked());
    EXPECT_EQ(1, LinesHolding("on_scheduleAutoRun_clicked - IN"));
    EXPECT_EQ(1, Saves());
}

TEST_F(CRunControlTest, UndoStartAsksOnlyWithTimerRows)
{
    Click("start");
    Click("undoStart");
    EXPECT_TRUE(answers.asked.empty());
    EXPECT_EQ(0, Count(LoggedTypes(), CEvent::RunUndoStart));

    CRow row;
    row["number"] = CVariant(CString("7"));
    CRows rows;
    rows.SetHeader(row);
    rows.Append(row);
    ui().timer->SetData(rows);
    answers.answer = QMessageBox::No;
    Click("undoStart");
    EXPECT_EQ(0, Count(LoggedTypes(), CEvent::RunUndoStart));
    answers.answer = QMessageBox::Yes;
    Click("undoStart");
    EXPECT_EQ(1, Count(LoggedTypes(), CEvent::RunUndoStart));
    EXPECT_EQ((std::vector<std::string>{"question Question: Undo start?", "question Question: Undo start?"}),
              answers.asked);
}

TEST_F(CRunControlTest, AutoStopTwiceArmsThenDisarms)
{
    Click("start");
    Click("autoStop");
    EXPECT_TRUE(app().raceState.finishing);
    EXPECT_TRUE(ui().autoStop->isChecked());
    Click("autoStop");
    EXPECT_FALSE(app().raceState.finishing);
    EXPECT_FALSE(app().saveAutoStop);
    EXPECT_FALSE(ui().autoStop->isChecked());
    const std::vector<int> types = LoggedTypes();
    ASSERT_EQ(4u, types.size());
    EXPECT_EQ(CEvent::RunAutoStop, types[2]);
    EXPECT_EQ(CEvent::RunUndoAutoStop, types[3]);
}

TEST_F(CRunControlTest, ClearTimerViewWhileRunningOnlyWarnsFromTheButtonButClearsFromTheCommand)
{
    RunningWithTwoCars();
    // The button is disabled while running; its slot still refuses.
    QMetaObject::invokeMethod(&app(), "on_clearTimerView_clicked");
    EXPECT_EQ((std::vector<std::string>{"warning Information: Please stop running event first!"}),
              answers.asked);
    EXPECT_EQ(2u, app().raceState.GetLapRecordCount());
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());

    Command(CGuiCommand::ClearTimerView);
    Pump();
    EXPECT_EQ(0u, app().raceState.GetLapRecordCount());
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
    EXPECT_EQ(0u, app().raceState.startTime);
    EXPECT_GE(LineIndex("Remote command 38 (clear timer view) on a run that is not stopped"), 0);
    EXPECT_EQ(1u, answers.asked.size());
}

TEST_F(CRunControlTest, ClearTimerViewAsksBeforeRemovingTheRentalParticipantsOfTheRun)
{
    ASSERT_TRUE(AddRow(ui().fixed, {{"transponder_1", "3003"}, {"firstname", "Renter"}}));
    ASSERT_EQ(1u, ui().fixed->GetRowCount());
    Queue(Passing(3003, clock.NowMs()));
    Pump();
    CLapRecord record;
    ASSERT_TRUE(app().raceState.GetLapRecord(0, record));
    ASSERT_EQ(4, record.competitor.datasource);

    answers.answer = QMessageBox::No;
    Click("clearTimerView");
    EXPECT_EQ(1u, ui().fixed->GetRowCount());
    EXPECT_EQ(0u, app().raceState.GetLapRecordCount());

    Queue(Passing(3003, clock.NowMs() + 2000));
    Pump();
    answers.answer = QMessageBox::Yes;
    Click("clearTimerView");
    EXPECT_EQ(0u, ui().fixed->GetRowCount());
    EXPECT_EQ((std::vector<std::string>{"question Question: Clear competitor data?",
                                        "question Question: Clear competitor data?"}),
              answers.asked);
}

struct SSimpleCase
{
    const char* button;
    int type;
    const char* missing;
};

TEST_F(CRunControlTest, SimpleStartsTakeTheFirstRunTypeOfTheirKind)
{
    const SSimpleCase cases[] = {
        {"simplePractise", CRunType::Practise, "Please define one 'free practise' run type first!"},
        {"simpleQualify", CRunType::Qualify, "Please define one 'qualifying practise' run type first!"},
        {"simpleRace", CRunType::Final, "Please define one 'final' run type first!"},
    };
    for (const SSimpleCase& c : cases)
    {
        SCOPED_TRACE(c.button);
        // Only the other two kinds are defined: the message, nothing started.
        CArray<CRunType> types;
        for (const SSimpleCase& other : cases)
            if (other.type != c.type)
            {
                CRunType runType;
                runType.name = other.button;
                runType.type = other.type;
                types.Append(runType, 1);
            }
        RunTypeList().Set(types);
        app().showRunTypes();
        answers.asked.clear();
        Click(c.button);
        EXPECT_EQ(std::vector<std::string>{std::string("warning Information: ") + c.missing}, answers.asked);
        EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());

        CRunType mine;
        mine.name = "Mine";
        mine.type = c.type;
        types.Append(mine, 1);
        types.Append(mine, 1); // the first of its kind is taken
        RunTypeList().Set(types);
        app().showRunTypes();
        Click(c.button);
        EXPECT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());
        EXPECT_EQ(2, ui().selectedType->currentIndex());
        EXPECT_EQ(QString("Mine"), ui().simpleRunLabel->text());
        EXPECT_EQ(QString("tabTimer"), ui().tabWidget->currentWidget()->objectName());
        Click("simpleStop");
        EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
        ui().tabWidget->setCurrentIndex(0);
    }
}

TEST_F(CRunControlTest, QuickStartAndStopShowTheTimerPage)
{
    ui().tabWidget->setCurrentIndex(0);
    Click("quickStart");
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());
    EXPECT_EQ(QString("tabTimer"), ui().tabWidget->currentWidget()->objectName());
    ui().tabWidget->setCurrentIndex(0);
    Click("quickStop");
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
    EXPECT_EQ(QString("tabTimer"), ui().tabWidget->currentWidget()->objectName());
    EXPECT_EQ(0, CApplication::getTabIndex(ui().tabWidget, ui().competitorNumber));
}

struct SFlagCase
{
    const char* button;
    std::vector<int> types;
    int slaveCommand;
};

TEST_F(CRunControlTest, EachFlagButtonLogsItsEvents)
{
    const SFlagCase cases[] = {
        {"flagClear", {CEvent::FlagClear}, CGuiCommand::FlagClear},
        {"flagYellow", {CEvent::FlagYellow}, CGuiCommand::FlagYellow},
        {"flagGreen", {CEvent::FlagGreen}, CGuiCommand::FlagGreen},
        {"flagOil", {CEvent::FlagSlippery}, CGuiCommand::FlagSlippery},
        {"flagSlow", {CEvent::FlagSlow}, CGuiCommand::FlagSlow},
        {"flagChecker", {CEvent::FlagCheckered}, CGuiCommand::FlagCheckered},
        {"flagRed", {CEvent::FlagRed, CEvent::RunPause}, CGuiCommand::FlagRed},
    };
    Click("start");
    for (const SFlagCase& c : cases)
    {
        SCOPED_TRACE(c.button);
        const size_t before = Logged().size();
        const unsigned sent = masterevents::Position(app().raceState);
        clock.Advance(1000);
        Click(c.button);
        std::vector<int> types = LoggedTypes();
        types.erase(types.begin(), types.begin() + static_cast<long>(before));
        EXPECT_EQ(c.types, types);
        EXPECT_EQ(std::vector<int>{c.slaveCommand},
                  masterevents::Codes(masterevents::Since(app().raceState, sent)));
    }
    // The checkered flag of the running run asked for the results to be saved.
    EXPECT_TRUE(app().saveAutoStop);
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Paused), RunState());
    // Not of a paused one.
    app().saveAutoStop = false;
    Click("flagChecker");
    EXPECT_FALSE(app().saveAutoStop);
}

// The flag button's first logged event, once it is there (the press of the accessibility action
// and of the keyboard come through the event loop); -1 when none comes.
int CRunControlTestNextLoggedType(CRunControlTest& test, size_t before)
{
    for (int waited = 0; waited < 5000; waited += 20)
    {
        test.Pump();
        const std::vector<CEvent> events = test.Logged();
        if (events.size() > before)
            return events[before].type;
        QTest::qWait(20);
    }
    return -1;
}

TEST_F(CRunControlTest, FlagButtonsHaveTheirOwnNamesAndWorkFromAScreenReaderAndTheKeyboard)
{
    const struct
    {
        const char* button;
        const char* name;
        int type;
    } cases[] = {
        {"flagYellow", "Yellow flag", CEvent::FlagYellow}, {"flagGreen", "Green flag", CEvent::FlagGreen},
        {"flagOil", "Slippery track flag", CEvent::FlagSlippery}, {"flagSlow", "Slow flag", CEvent::FlagSlow},
        {"flagChecker", "Checkered flag", CEvent::FlagCheckered}, {"flagRed", "Red flag", CEvent::FlagRed},
        {"flagClear", "Clear all flags", CEvent::FlagClear},
    };
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    Click("start");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.button);
        QAbstractButton* button = Button(c.button);
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(nullptr, reader);
        EXPECT_EQ(QString(c.name), reader->text(QAccessible::Name));
        // The mouse gets the same name; the clear button says it in its caption.
        EXPECT_EQ(c.type == CEvent::FlagClear ? QString() : QString(c.name), button->toolTip());
        QAccessibleActionInterface* actions = reader->actionInterface();
        ASSERT_NE(nullptr, actions);
        // A checkable button offers "Toggle"; "Press" works on it as well.
        EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        for (const QString& action :
             {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::toggleAction()})
        {
            SCOPED_TRACE(action.toStdString());
            if (c.type != CEvent::FlagClear)
            {
                Button("flagClear")->click();
                Pump();
                ASSERT_FALSE(button->isChecked());
            }
            const size_t before = Logged().size();
            actions->doAction(action);
            EXPECT_EQ(c.type, CRunControlTestNextLoggedType(*this, before));
            EXPECT_TRUE(button->isChecked());
        }

        // Space on the focused button, as the keyboard gives it.
        Button("flagClear")->click();
        Pump();
        EXPECT_EQ(c.type == CEvent::FlagClear, button->isChecked());
        const size_t before = Logged().size();
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_EQ(c.type, CRunControlTestNextLoggedType(*this, before));
        EXPECT_TRUE(button->isChecked());
    }
}

TEST_F(CRunControlTest, RaceEventButtonsHaveTheirOwnNamesAndAScreenReaderPressesThem)
{
    const struct
    {
        const char* button;
        const char* name;
        int type;
    } cases[] = {
        {"eventTechnical", "Technical flag", CEvent::FlagTechnical}, {"eventBlack", "Black flag", CEvent::FlagBlack},
        {"eventToPit", "To pit flag", CEvent::FlagToPit},         {"eventBlueFlag", "Blue flag", CEvent::FlagBlue},
        {"eventWhiteFlag", "White flag", CEvent::FlagWhite},       {"eventWarning", "Warning", CEvent::FlagWarning},
    };
    QAccessibleInterface* number = QAccessible::queryAccessibleInterface(ui().competitorNumber);
    ASSERT_NE(nullptr, number);
    EXPECT_EQ(QString("Competitor number"), number->text(QAccessible::Name));
    for (const char* other : {"eventAddLap", "eventClear"})
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(Button(other))->text(QAccessible::Name).isEmpty())
            << other;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.button);
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(Button(c.button));
        ASSERT_NE(nullptr, reader);
        EXPECT_EQ(QString(c.name), reader->text(QAccessible::Name));
        ui().competitorNumber->setText("12");
        const size_t before = Logged().size();
        reader->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(c.type, CRunControlTestNextLoggedType(*this, before));
    }
}

TEST_F(CRunControlTest, BlackFlagCarriesNumberAndNoteAndClearsThemUnlessKept)
{
    ui().competitorNumber->setText("12");
    ui().freeText->setText("Pushing");
    ui().eventAmount->setValue(0);
    Click("eventBlack");
    std::vector<CEvent> events = Logged();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(CEvent::FlagBlack, events[0].type);
    EXPECT_EQ(CString("12"), events[0].competitorNumber);
    EXPECT_EQ(CString("Pushing"), events[0].note);
    EXPECT_EQ(0u, events[0].value);
    EXPECT_TRUE(ui().freeText->text().isEmpty());
    EXPECT_EQ(QString("12"), ui().competitorNumber->text());

    ui().eventKeepText->setChecked(true);
    ui().freeText->setText("Kept");
    ui().eventAmount->setValue(5);
    Click("eventWarning");
    events = Logged();
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(CEvent::FlagWarning, events[1].type);
    EXPECT_EQ(5u, events[1].value);
    EXPECT_EQ(QString("Kept"), ui().freeText->text());
    EXPECT_EQ(5, ui().eventAmount->value());
}

// The engine adds a notification's seconds to the competitor's time: the button and the log row
// the operator reads say it is a penalty, and the order shows it at the next lap.
TEST_F(CRunControlTest, NotificationSecondsAreATimePenaltyAndTheButtonAndTheLogSaySo)
{
    EXPECT_TRUE(Button("eventWithNote")->toolTip().contains("penalty")) << Button("eventWithNote")->toolTip().toStdString();
    RunningWithTwoCars();
    NextLap();
    CLapRecord leader;
    ASSERT_TRUE(app().raceState.GetLapRecord(0, leader));
    ASSERT_EQ(CString("7"), leader.competitor.number);

    ui().competitorNumber->setText("7");
    ui().eventAmount->setValue(10);
    Click("eventWithNote");
    const std::vector<CEvent> events = Logged();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(CEvent::Notification, events.back().type);
    EXPECT_EQ(10u, events.back().value);
    QAbstractItemModel* model = ui().log->GetTableEditor()->GetTableView()->model();
    const int last = model->rowCount() - 1;
    QStringList texts;
    for (int column = 0; column < model->columnCount(); ++column)
        texts << model->data(model->index(last, column), Qt::DisplayRole).toString();
    EXPECT_TRUE(texts.contains("Notification: #7, 10 sec penalty")) << texts.join(" | ").toStdString();

    NextLap();
    ASSERT_TRUE(app().raceState.GetLapRecord(0, leader));
    EXPECT_EQ(CString("8"), leader.competitor.number);
    CLapRecord penalised;
    ASSERT_TRUE(app().raceState.GetLapRecord(1, penalised));
    EXPECT_EQ(CString("7"), penalised.competitor.number);
    EXPECT_EQ(10u, penalised.timepenalty);
}

TEST_F(CRunControlTest, PenaltyForTheSelectedTimerRowNamesItsTransponder)
{
    CRow row;
    row["uid"] = CVariant(CString("4"));
    row["number"] = CVariant(CString("44"));
    row["transponder_1"] = CVariant(CString("4404"));
    CRows rows;
    rows.SetHeader(row);
    rows.Append(row);
    ui().timer->SetData(rows);
    ui().timer->SelectRow(0, false);
    Click("eventToPit");
    const std::vector<CEvent> events = Logged();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(CEvent::FlagToPit, events[0].type);
    EXPECT_EQ(4404u, events[0].passing.transponder);
    EXPECT_TRUE(events[0].competitorNumber.IsEmpty());
}

TEST_F(CRunControlTest, LapEditsNeedANumberOrASelectedRow)
{
    Click("eventAddLap");
    Click("eventRemoveLap");
    Click("eventTakeTime");
    EXPECT_TRUE(Logged().empty());
    EXPECT_FALSE(g_decoderEvents.HasEvents());

    RunningWithTwoCars();
    const size_t before = Logged().size();
    ui().competitorNumber->setText("7");
    ui().freeText->setText("not used");
    Click("eventAddLap");
    Click("eventRemoveLap");
    Click("eventTakeTime");
    std::vector<CEvent> events = Logged();
    events.erase(events.begin(), events.begin() + static_cast<long>(before));
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ(CEvent::AddLaps, events[0].type);
    EXPECT_EQ(1u, events[0].value);
    EXPECT_EQ(CEvent::RemoveLaps, events[1].type);
    EXPECT_EQ(1u, events[1].value);
    EXPECT_EQ(CEvent::Passing, events[2].type);
    EXPECT_EQ(7u, events[2].decoderInfo.location);
    EXPECT_EQ(0u, events[2].decoderInfo.timeline);
    for (const CEvent& event : events)
        EXPECT_TRUE(event.note.IsEmpty());
    EXPECT_EQ(QString("not used"), ui().freeText->text());
}

TEST_F(CRunControlTest, ALapEditForANumberTheRunDoesNotHoldWritesNothingAndSaysSo)
{
    RunningWithTwoCars();
    const std::vector<int> before = LoggedTypes();
    answers.asked.clear();
    for (const char* number : {"abc", "9", "7 "})
    {
        SCOPED_TRACE(number);
        ui().competitorNumber->setText(number);
        EXPECT_EQ(QColor(Qt::red), ui().competitorNumber->palette().color(QPalette::Base));
        Click("eventAddLap");
        Click("eventRemoveLap");
        EXPECT_EQ(before, LoggedTypes());
        EXPECT_FALSE(g_decoderEvents.HasEvents());
        ASSERT_EQ(2u, answers.asked.size());
        EXPECT_EQ("warning Warning: No competitor #" + std::string(number) +
                      " in this run: nothing was written. Type a number shown in the timer table, or "
                      "select its row.",
                  answers.asked[0]);
        answers.asked.clear();
    }
    // A number of the run is taken.
    ui().competitorNumber->setText("8");
    Click("eventAddLap");
    const std::vector<CEvent> events = Logged();
    EXPECT_EQ(CEvent::AddLaps, events.back().type);
    EXPECT_EQ(CString("8"), events.back().competitorNumber);
    EXPECT_TRUE(answers.asked.empty());
}

TEST_F(CRunControlTest, ClearPenaltiesAsksTwiceAndPushesOnlyWhatWasAnswered)
{
    ui().competitorNumber->setText("5");
    ui().freeText->setText("stays");
    answers.answer = QMessageBox::No;
    Click("eventClear");
    EXPECT_EQ((std::vector<int>{}), LoggedTypes());
    EXPECT_EQ((std::vector<std::string>{"question Question: Clear all penalties from competitor #5?",
                                        "question Question: Clear pervious penalty from competitor #5?"}),
              answers.asked);
    EXPECT_EQ(QString("stays"), ui().freeText->text());

    answers.answer = QMessageBox::Yes;
    Click("eventClear");
    EXPECT_EQ((std::vector<int>{CEvent::ClearPenalties}), LoggedTypes());
    EXPECT_TRUE(ui().freeText->text().isEmpty());
    EXPECT_EQ(3u, answers.asked.size());
}

// The race events box speaks to one competitor: the yellow of the flags box stays out, on its
// button and in the run, until the operator changes it there.
TEST_F(CRunControlTest, CompetitorFlagButtonsLeaveTheTrackFlagOut)
{
    Click("start");
    Click("flagYellow");
    ASSERT_TRUE(Button("flagYellow")->isChecked());
    answers.answer = QMessageBox::Yes;
    const struct
    {
        const char* button;
        const char* number;
    } clicks[] = {{"eventBlueFlag", "22"}, {"eventBlack", "24"},      {"eventWhiteFlag", "22"}, {"eventToPit", "24"},
                  {"eventWarning", "22"},  {"eventTechnical", "24"}, {"eventWithNote", "22"},  {"eventClear", "24"}};
    for (const auto& c : clicks)
    {
        clock.Advance(1000);
        ui().competitorNumber->setText(c.number);
        Click(c.button);
        EXPECT_EQ(CEvent::FlagYellow, app().raceState.flag) << c.button;
        EXPECT_TRUE(Button("flagYellow")->isChecked()) << c.button;
        EXPECT_FALSE(Button(c.button)->isChecked()) << c.button;
    }
    for (int type : LoggedTypes())
        EXPECT_NE(CEvent::FlagClear, type);
    clock.Advance(1000);
    Click("flagClear");
    EXPECT_FALSE(Button("flagYellow")->isChecked());
    EXPECT_TRUE(Button("flagClear")->isChecked());
}

struct SLightsCase
{
    const char* button;
    unsigned runState; // before the click
    std::vector<int> types;
};

TEST_F(CRunControlTest, LightsPrepareAStoppedRunAndPauseARunningOne)
{
    const SLightsCase cases[] = {
        {"lightsRed", CRaceState::Stopped, {CEvent::RunPrepared, CEvent::LightsRed}},
        {"lightsRed", CRaceState::Prepared, {CEvent::RunPause, CEvent::LightsRed}},
        {"lightsRed", CRaceState::Running, {CEvent::RunPause, CEvent::LightsRed}},
        {"lightsRed", CRaceState::Paused, {CEvent::LightsRed}},
        {"lightsWrongStart", CRaceState::Stopped, {CEvent::LightsRedWithYellow, CEvent::RunPrepared}},
        {"lightsWrongStart", CRaceState::Running, {CEvent::LightsRedWithYellow, CEvent::RunPause}},
        {"lightsWrongStart", CRaceState::Paused, {CEvent::LightsRedWithYellow}},
        {"lightsBlack", CRaceState::Stopped, {CEvent::RunPrepared, CEvent::LightsBlack}},
        {"lightsBlack", CRaceState::Running, {CEvent::LightsBlack}},
        {"lightsAutostart", CRaceState::Stopped, {CEvent::RunPrepared, CEvent::LightsAutostart}},
        {"lightsAutostart", CRaceState::Paused, {CEvent::LightsAutostart}},
        {"lightsAutostart", CRaceState::Running, {}},
    };
    for (const SLightsCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.button) + " in state " + std::to_string(c.runState));
        app().raceState.runState = c.runState;
        // The stored rows: preparing a run shows only the rows from then on.
        const std::vector<int> before = Ints(LogCheck().value("types").toArray());
        clock.Advance(1000);
        Click(c.button);
        std::vector<int> types = Ints(LogCheck().value("types").toArray());
        types.erase(types.begin(), types.begin() + static_cast<long>(before.size()));
        EXPECT_EQ(c.types, types);
    }
}

TEST_F(CRunControlTest, RedLightsWhileStoppedClearTheViewKeepingCompetitorData)
{
    ASSERT_TRUE(AddRow(ui().fixed, {{"transponder_1", "3003"}, {"firstname", "Renter"}}));
    Queue(Passing(3003, clock.NowMs()));
    Pump();
    ASSERT_EQ(1u, app().raceState.GetLapRecordCount());
    Click("lightsRed");
    EXPECT_TRUE(answers.asked.empty());
    EXPECT_EQ(1u, ui().fixed->GetRowCount());
    EXPECT_EQ(0u, app().raceState.GetLapRecordCount());
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Prepared), RunState());
    EXPECT_EQ(CEvent::LightsRed, app().raceState.lights);
    EXPECT_TRUE(ui().lightsRed->isChecked());
}

// The recovery file is written whole or not at all; a failed write does not stop the start.
TEST_F(CRunControlTest, FailedRecoveryWriteIsLoggedAndTheRunStarts)
{
    UserFolderPath(CString("settings/raceState.bin/x"));
    Click("start");
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());
    const int line = LineIndex("Failed to write the recovery file");
    ASSERT_GE(line, 0);
    EXPECT_NE(std::string::npos, settingswindow::LogLines()[static_cast<size_t>(line)].find("ERROR"));
}

// Starting a run starts stopped decoders; without any configured that is the decoder list's
// warning, and the run starts all the same.
TEST_F(CRunControlTest, StartStartsStoppedDecoders)
{
    ui().decodersStopped->setChecked(true);
    ui().decoderStatus->setEnabled(false);
    Click("start");
    EXPECT_TRUE(answers.asked.empty());
    Click("endOfRun");
    ui().decoderStatus->setEnabled(true);
    Click("start");
    EXPECT_EQ((std::vector<std::string>{"warning : Please define decoder(s) first!"}), answers.asked);
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());
    EXPECT_TRUE(ui().decodersStopped->isChecked());
}

// A start from a button waits for its START itself: a pump tick meanwhile takes nothing.
TEST_F(CRunControlTest, StartFromTheButtonAppliesItsStartBeforeItReturns)
{
    Queue(Passing(4242, clock.NowMs()));
    Button("start")->click();
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());
    EXPECT_FALSE(g_decoderEvents.HasEvents());
    EXPECT_EQ((std::vector<int>{CEvent::Passing, CEvent::RunStart, CEvent::LightsOff}), LoggedTypes());
    EXPECT_TRUE(app().pumpIdle);
}

// ---- The program itself ----

// The rows of the run after "rows " in the driver's output, as [type, decoder type, location].
std::vector<std::vector<int>> RunRows(const std::string& output)
{
    std::vector<std::vector<int>> found;
    const size_t at = output.find("\nrows ");
    if (at == std::string::npos)
        return found;
    const size_t end = output.find('\n', at + 1);
    const QByteArray text = QByteArray::fromStdString(output.substr(at + 6, end - at - 6));
    for (const QJsonValue& row : QJsonDocument::fromJson(text).array())
        found.push_back({row["type"].toInt(), row["decoder"].toInt(), row["location"].toInt()});
    return found;
}

// Remote commands over the web server drive a run of the simulator in the real program: the START
// comes before every simulated passing, which become log rows, and the STOP follows those logged
// before it was sent (a kart on the track then finishes its lap and drives in).
TEST(LapwrightRunXvfbTest, RemoteCommandsRunASimulatedRunPort8080)
{
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/timeout"})
        if (access(tool, X_OK) != 0)
            GTEST_SKIP() << tool << " is missing";
    const std::string program = LW_LAPWRIGHT;
    ASSERT_EQ(0, access(program.c_str(), X_OK)) << program << " is not built";

    const std::string root = xvfbrun::MakeRoot("lw_runxvfb");
    ASSERT_FALSE(root.empty());
    // The web server on with a control key, and one simulator with short laps.
    const std::string key = "run-control-test-key";
    xvfbrun::WriteSimulatorSettings(root, key);

    // Bounded below the test's own time limit, so that its findings so far are always shown.
    const std::string output = RunCommand("/usr/bin/timeout -k 10 260 /bin/sh '" LW_TEST_DATA_DIR "/xvfb_run.sh' "
                                          "'-screen 0 1920x1080x24' /usr/bin/python3 '" +
                                          std::string(LW_TEST_DATA_DIR) + "/run_xvfb.py' '" + program + "' '" + root +
                                          "' '" + key + "' 2>&1");
    std::cout << output.substr(0, output.find("\nrows ")) << "\n";
    for (const char* finding : {"web answers\n", "before stopped\n", "raceinfo running\n", "recovery file True\n",
                                "passings seen\n", "raceinfo stopped\n", "stop row logged\n"})
        EXPECT_NE(std::string::npos, output.find(finding)) << finding << output;

    int seenBeforeStop = 0;
    const size_t seenAt = output.find("passings before stop ");
    if (seenAt != std::string::npos)
        seenBeforeStop = std::atoi(output.c_str() + seenAt + 21);
    const std::vector<std::vector<int>> rows = RunRows(output);
    int start = -1, stop = -1, firstSimulated = -1, lastSentBefore = -1, simulated = 0;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
    {
        if (rows[i][0] == CEvent::RunStart && start < 0)
            start = i;
        if (rows[i][0] == CEvent::RunStop && stop < 0)
            stop = i;
        if (rows[i][0] != CEvent::Passing || rows[i][1] != DecoderSimulator)
            continue;
        if (firstSimulated < 0)
            firstSimulated = i;
        if (++simulated == seenBeforeStop)
            lastSentBefore = i;
    }
    ASSERT_GE(start, 0) << output;
    ASSERT_GE(firstSimulated, 0) << output;
    ASSERT_GE(seenBeforeStop, 6) << output;
    EXPECT_LT(start, firstSimulated) << output;
    ASSERT_GE(stop, 0) << output;
    EXPECT_LT(lastSentBefore, stop) << output;
    RemoveTree(root);
}

} // namespace
