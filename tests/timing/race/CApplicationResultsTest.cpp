// A whole run headless, from the race server's commands to its row of the results table, read
// back with Python's sqlite3; the edges of saving; and the recovery question at start.

#include "common/base/CFile.h"
#include "common/base/CStream.h"
#include "common/widgets/CListEditor.h"
#include "common/widgets/Settings.h"
#include "tests/timing/EventPumpTestKit.h"
#include "tests/web/PeerProcess.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace eventpump;

namespace
{

// One kart of the scenario: its number, transponder, first crossing and lap time.
struct SKart
{
    const char* number;
    unsigned long long transponder;
    unsigned long long first; // ms after the start
    unsigned long long lap;
    std::vector<unsigned long long> crossings;
    unsigned added = 0;
    bool black = false;
    unsigned Laps() const { return static_cast<unsigned>(crossings.size()) - 1 + added; }
};

std::string RunTypeForm(const char* name, int type, unsigned laps)
{
    CRunType runType;
    runType.name = name;
    runType.type = type;
    runType.sorting = CRunType::TotalTime;
    runType.durationType = CRunType::Laps;
    runType.timingMethod = CRunType::TrackLapStart;
    runType.defaultValue = laps;
    CByteArray bytes;
    CStream out(&bytes, 0);
    runType.Write(out);
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

CByteArray FromBase64(const QString& text)
{
    return toCByteArray(QByteArray::fromBase64(text.toLatin1()));
}

class CResultsTest : public CPumpTest
{
protected:
    void SetUp() override
    {
        CPumpTest::SetUp();
        app().stopTimers();
    }

public:
    // The single-shot timers (a deferred save) have had their turn.
    void Settle()
    {
        for (int i = 0; i < 3; ++i)
        {
            Pump();
            QTest::qWait(150);
        }
    }
    unsigned RunState() { return app().raceState.runState; }
    std::string RecoveryFile() { return UserFile("settings/raceState.bin"); }
    bool RecoveryFileThere() { return FileExists(CString(RecoveryFile().c_str())); }

    void Competitor(const char* number, unsigned long long transponder, const char* group = "A")
    {
        const std::string code = std::to_string(transponder);
        ASSERT_TRUE(AddRow(ui().competitors, {{"number", number},
                                              {"transponder_1", code.c_str()},
                                              {"firstname", number},
                                              {"racinggroup", group}}));
    }

    // Python's reading of the event database: the results rows and the log rows.
    QJsonObject Stored()
    {
        const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                                           "/results_check.py' '" + EventDatabase() + "'");
        const QJsonObject all = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
        EXPECT_TRUE(all.contains("results")) << out;
        return all;
    }
    int ResultRows() { return Stored().value("results").toArray().size(); }
    // The race state of results row i as stored.
    bool StoredRun(int i, CRaceState& run)
    {
        const QJsonArray rows = Stored().value("results").toArray();
        if (i >= rows.size())
            return false;
        const CByteArray bytes = FromBase64(rows[i].toObject().value("data").toString());
        CStream in(bytes, 0);
        return run.Read(in);
    }
    static std::map<std::string, unsigned> LapsByNumber(CRaceState& run)
    {
        std::map<std::string, unsigned> laps;
        CArray<CLapRecord> records;
        run.GetLapRecords(records);
        for (unsigned i = 0; i < records.count; ++i)
            laps[records.data[i].competitor.number.c_str()] = records.data[i].lap;
        return laps;
    }
    static std::vector<std::string> Order(CRaceState& run)
    {
        std::vector<std::string> order;
        CArray<CLapRecord> records;
        run.GetLapRecords(records);
        for (unsigned i = 0; i < records.count; ++i)
            order.push_back(records.data[i].competitor.number.c_str());
        return order;
    }

    // Started by the race server's commands: run type "Heat 5", group "A", start.
    void StartHeat(unsigned laps = 5)
    {
        Competitor("7", 7007);
        Competitor("12", 12012);
        Competitor("23", 23023);
        Command(CGuiCommand::SetRunType, RunTypeForm("Heat 5", CRunType::Heat, laps));
        Command(CGuiCommand::SelectGroup, "A");
        Command(CGuiCommand::Start);
        Pump();
        start = clock.NowMs();
    }
    void Cross(SKart& kart, unsigned long long at)
    {
        clock.Set(start + at);
        Queue(Passing(kart.transponder, start + at));
        kart.crossings.push_back(at);
        Pump();
    }
    // Every kart's crossings in time order up to the moment given (ms after the start).
    void RunUntil(std::vector<SKart>& karts, unsigned long long until)
    {
        for (;;)
        {
            SKart* next = nullptr;
            unsigned long long at = 0;
            for (SKart& kart : karts)
            {
                const unsigned long long when =
                    kart.crossings.empty() ? kart.first : kart.crossings.back() + kart.lap;
                if (when <= until && (!next || when < at))
                {
                    next = &kart;
                    at = when;
                }
            }
            if (!next)
                return;
            Cross(*next, at);
        }
    }
    // Exactly one stored run, whose laps per kart are the karts' own count.
    void ExpectOneRowWithLaps(const std::vector<SKart>& karts)
    {
        ASSERT_EQ(1, ResultRows());
        CRaceState saved;
        ASSERT_TRUE(StoredRun(0, saved));
        EXPECT_EQ(Table(karts), LapsByNumber(saved));
    }
    static std::map<std::string, unsigned> Table(const std::vector<SKart>& karts)
    {
        std::map<std::string, unsigned> laps;
        for (const SKart& kart : karts)
            laps[kart.number] = kart.Laps();
        return laps;
    }
    // A new window over the same folders, as after a crash; nothing asked yet.
    void Restart()
    {
        window.reset();
        EmptyQueues();
        window = std::make_unique<CApplication>();
        app().raceState.SetClock(&clock);
        app().shownRaceState.SetClock(&clock);
        app().startingUp = false;
        app().stopTimers();
        answers.asked.clear();
    }
    // A heat with laps, ended from the button; the seam records from the end on.
    void RaceAndEndWithAQuietSeam()
    {
        StartHeat();
        std::vector<SKart> karts = Karts();
        RunUntil(karts, 50000);
        answers.asked.clear();
        At(60000);
        ui().endOfRun->click();
        Settle();
    }
    // Every kart's next crossing, in time order.
    void NextCrossings(std::vector<SKart>& karts)
    {
        std::vector<SKart*> order;
        for (SKart& kart : karts)
            order.push_back(&kart);
        std::sort(order.begin(), order.end(),
                  [](const SKart* a, const SKart* b)
                  { return a->crossings.back() + a->lap < b->crossings.back() + b->lap; });
        for (SKart* kart : order)
            Cross(*kart, kart->crossings.back() + kart->lap);
    }
    void At(unsigned long long at) { clock.Set(start + at); }

    std::vector<SKart> Karts()
    {
        return {{"7", 7007, 5000, 40000, {}}, {"12", 12012, 5500, 41500, {}}, {"23", 23023, 6000, 43000, {}}};
    }

    // The order of the ranking: more laps first, then the earlier last crossing; black flags last.
    static std::vector<std::string> Ranking(const std::vector<SKart>& karts)
    {
        std::vector<const SKart*> sorted;
        for (const SKart& kart : karts)
            sorted.push_back(&kart);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const SKart* a, const SKart* b)
                         {
                             if (a->black != b->black)
                                 return b->black;
                             if (a->Laps() != b->Laps())
                                 return a->Laps() > b->Laps();
                             return a->crossings.back() < b->crossings.back();
                         });
        std::vector<std::string> order;
        for (const SKart* kart : sorted)
            order.push_back(kart->number);
        return order;
    }

    // The laps of #7 up to five and the operator's flags between them; then the checkered flag.
    void RaceToTheFlag(std::vector<SKart>& karts)
    {
        RunUntil(karts, 6000); // everyone's first crossing
        At(7000);
        Command(CGuiCommand::FlagYellow, "", 2);
        Pump();
        RunUntil(karts, 60000);
        At(60500);
        Command(CGuiCommand::BlackFlag, "12");
        Pump();
        karts[1].black = true;
        RunUntil(karts, 100000);
        At(100500);
        Command(CGuiCommand::AddLap, "23");
        Pump();
        karts[2].added = 1;
        RunUntil(karts, 205000); // #7's fifth lap
        ASSERT_EQ(6u, karts[0].crossings.size());
        At(205500);
    }

    unsigned long long start = 0;
};

TEST_F(CResultsTest, WholeRaceFromTheCommandScriptEndsAsOneStoredRow)
{
    StartHeat();
    ASSERT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());
    EXPECT_EQ((std::vector<std::string>{"warning : Please define decoder(s) first!"}), answers.asked);
    {
        const CByteArray bytes = LoadFile(CString(RecoveryFile().c_str()));
        CRaceState recovered;
        CStream in(bytes, 0);
        ASSERT_TRUE(recovered.Read(in));
        EXPECT_EQ(static_cast<unsigned>(CRaceState::Running), recovered.runState);
        EXPECT_EQ(CString("Heat 5"), recovered.runType.name);
        EXPECT_EQ(CString("A"), recovered.group);
    }

    std::vector<SKart> karts = Karts();
    RaceToTheFlag(karts);
    Command(CGuiCommand::FlagCheckered);
    Pump();
    // Each kart's next crossing, in time order, is its last; after the last one the engine ends
    // the run.
    NextCrossings(karts);
    Pump();
    Settle();

    EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
    const QJsonObject stored = Stored();
    const QJsonArray results = stored.value("results").toArray();
    ASSERT_EQ(1, results.size());
    CRaceState saved;
    ASSERT_TRUE(StoredRun(0, saved));
    EXPECT_EQ(Table(karts), LapsByNumber(saved));
    EXPECT_EQ(Ranking(karts), Order(saved));
    EXPECT_EQ(std::vector<std::string>({"23", "7", "12"}), Order(saved));
    EXPECT_FALSE(RecoveryFileThere());

    const QJsonObject check = LogCheck();
    EXPECT_TRUE(check.value("ordered").toBool());
    EXPECT_EQ(check.value("rows").toInt(), check.value("crcOk").toInt());
    const std::vector<int> types = Ints(check.value("types").toArray());
    std::vector<int> withoutPassings;
    for (int type : types)
        if (type != CEvent::Passing)
            withoutPassings.push_back(type);
    EXPECT_EQ((std::vector<int>{CEvent::RunStart, CEvent::LightsOff, CEvent::FlagYellow, CEvent::FlagBlack,
                                CEvent::AddLaps, CEvent::FlagCheckered, CEvent::RunUndoAutoStop,
                                CEvent::FlagClear, CEvent::RunStop}),
              withoutPassings);
    size_t crossings = 0;
    for (const SKart& kart : karts)
        crossings += kart.crossings.size();
    EXPECT_EQ(crossings, static_cast<size_t>(std::count(types.begin(), types.end(), CEvent::Passing)));
    EXPECT_EQ(0, std::count(types.begin(), types.end(), CEvent::RemoteCommand));
    // The passings come where the scenario put them: three first crossings before the yellow flag.
    ASSERT_GE(types.size(), 6u);
    EXPECT_EQ((std::vector<int>{CEvent::RunStart, CEvent::LightsOff, CEvent::Passing, CEvent::Passing,
                                CEvent::Passing, CEvent::FlagYellow}),
              std::vector<int>(types.begin(), types.begin() + 6));
    const std::vector<CEvent> events = Logged();
    for (const CEvent& event : events)
        if (event.type == CEvent::FlagYellow)
            EXPECT_EQ(2, event.flagPost);

    // The log rows replayed give the saved standings.
    CRaceState replay;
    replay.runType = saved.runType;
    for (const QJsonValue& row : stored.value("log").toArray())
    {
        const CByteArray bytes = FromBase64(row.toObject().value("event").toString());
        CStream in(bytes, 0);
        CEvent event;
        ASSERT_TRUE(event.Read(in));
        replay.ReplayEvent(event);
    }
    replay.ApplyPenalties(true);
    EXPECT_EQ(LapsByNumber(saved), LapsByNumber(replay));
    EXPECT_EQ(Order(saved), Order(replay));

    // Nothing asked but the decoder warning; the save's own lines.
    EXPECT_EQ(1u, answers.asked.size());
    EXPECT_GE(LineIndex("Remove recovery race state"), 0);
    EXPECT_GE(LineIndex("No starting orders; Create new with default vaules"), 0);
    EXPECT_EQ(-1, LineIndex("Start time not set?"));
}

TEST_F(CResultsTest, AutoStopEndsTheRaceAsOneRow)
{
    StartHeat(99);
    std::vector<SKart> karts = Karts();
    RunUntil(karts, 90000);
    ui().decodersRunning->setChecked(true); // the button's road without the decoder warning
    ui().autoStop->click();
    Pump();
    NextCrossings(karts);
    Pump();
    Settle();
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
    ExpectOneRowWithLaps(karts);
    EXPECT_FALSE(RecoveryFileThere());
}

TEST_F(CResultsTest, EndOfRunWithPassingsQueuedStoresThemBeforeTheStop)
{
    StartHeat(99);
    std::vector<SKart> karts = Karts();
    RunUntil(karts, 90000);
    // Still queued when the operator ends the run.
    for (SKart& kart : karts)
    {
        const unsigned long long at = kart.crossings.back() + kart.lap;
        Queue(Passing(kart.transponder, start + at));
        kart.crossings.push_back(at);
    }
    At(140000);
    ui().endOfRun->click();
    Settle();
    ExpectOneRowWithLaps(karts);
    const std::vector<int> types = LoggedTypes();
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(CEvent::RunStop, types.back());
}

// Two runs one after the other in one window: each its own row, start and run number, and the
// second one's recovery replays its own log rows only.
TEST_F(CResultsTest, TwoRunsInARowAreTwoRowsAndTheSecondRecoversAlone)
{
    StartHeat(99);
    std::vector<SKart> karts = Karts();
    RunUntil(karts, 90000);
    At(95000);
    ui().endOfRun->click();
    Settle();
    ASSERT_EQ(1, ResultRows());

    clock.Advance(600000);
    Command(CGuiCommand::Start);
    Pump();
    start = clock.NowMs();
    for (SKart& kart : karts)
        kart.crossings.clear();
    RunUntil(karts, 50000);
    CRaceState second;
    {
        const CByteArray bytes = LoadFile(CString(RecoveryFile().c_str()));
        CStream in(bytes, 0);
        ASSERT_TRUE(second.Read(in));
    }
    EXPECT_EQ(start, second.firstStartTime);
    const std::map<std::string, unsigned> live = LapsByNumber(app().raceState);
    Restart();
    app().recoverRaceState();
    EXPECT_EQ(live, LapsByNumber(app().raceState));
    EXPECT_EQ(Table(karts), live);

    At(60000);
    ui().decodersRunning->setChecked(true);
    ui().endOfRun->click();
    Settle();
    const QJsonArray rows = Stored().value("results").toArray();
    ASSERT_EQ(2, rows.size());
    EXPECT_NE(rows[0].toObject().value("start"), rows[1].toObject().value("start"));
    CRaceState first, stored;
    ASSERT_TRUE(StoredRun(0, first));
    ASSERT_TRUE(StoredRun(1, stored));
    EXPECT_EQ(first.runNumber + 1, stored.runNumber);
    EXPECT_EQ(Table(karts), LapsByNumber(stored));
}

TEST_F(CResultsTest, RunWithoutLapRecordsIsNotStoredAndLeavesNoRecoveryFile)
{
    StartHeat();
    ASSERT_TRUE(RecoveryFileThere());
    At(10000);
    ui().endOfRun->click();
    Settle();
    EXPECT_EQ(0, ResultRows());
    EXPECT_FALSE(RecoveryFileThere());
    EXPECT_GE(LineIndex("Run not stored: no lap records"), 0);
    // Its events stay in the log.
    EXPECT_EQ(CEvent::RunStop, LoggedTypes().back());
}

TEST_F(CResultsTest, RunWithoutACompletedLapIsStoredOnlyUnderARedFlag)
{
    StartHeat();
    std::vector<SKart> karts = Karts();
    RunUntil(karts, 6000); // first crossings: no lap yet
    At(8000);
    ui().endOfRun->click();
    Settle();
    EXPECT_EQ(0, ResultRows());
    EXPECT_GE(LineIndex("Run not stored: no lap completed"), 0);

    // Again, stopped under the red flag: stored, not a result of the format, the schedule stays.
    EmptyQueues();
    Command(CGuiCommand::Start);
    Pump();
    start = clock.NowMs();
    for (SKart& kart : karts)
        kart.crossings.clear();
    RunUntil(karts, 6000);
    CListEditor* list = ui().timerSchedule;
    list->SetItems(QStringList{"Heat 1", "Heat 2"});
    list->SelectRow(0, false);
    // Armed to save at the stop, red-flagged, then stopped by a STOP event: the red flag is the
    // run's flag when it is saved.
    app().saveAutoStop = true;
    At(7000);
    Command(CGuiCommand::FlagRed);
    Pump();
    ASSERT_EQ(CEvent::FlagRed, app().raceState.flag);
    const int missing = LinesHolding("No starting orders");
    Queue(Control(CEvent::RunStop, start + 8000));
    Pump();
    Settle();
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
    EXPECT_EQ(1, ResultRows());
    EXPECT_EQ(0, list->GetCurrentRow());
    // The group's settings were looked for and found missing once: the red-flagged run is not
    // stored as a result.
    EXPECT_EQ(missing + 1, LinesHolding("No starting orders"));
}

TEST_F(CResultsTest, ScheduleMovesOverAPauseToTheNextRun)
{
    StartHeat();
    std::vector<SKart> karts = Karts();
    RunUntil(karts, 50000);
    CTableEditor* schedule = ui().schedule;
    for (const char* pause : {"", "Lunch", ""})
    {
        CRow row = schedule->GetColumns();
        if (*pause)
            row["pause"] = CVariant(CString(pause));
        ASSERT_TRUE(schedule->Insert(row));
    }
    CListEditor* list = ui().timerSchedule;
    list->SetItems(QStringList{"Run 1", "Lunch", "Run 2"});
    list->SelectRow(0, false);
    At(60000);
    ui().endOfRun->click();
    Settle();
    EXPECT_EQ(1, ResultRows());
    EXPECT_EQ(2, list->GetCurrentRow());
}

TEST_F(CResultsTest, UploadWithoutAnAddressWarnsAndLeavesTheRowUnpublished)
{
    ui().autouploadAfterStop->setChecked(true);
    RaceAndEndWithAQuietSeam();
    ASSERT_EQ(1u, ui().resultSummary->GetRowCount());
    EXPECT_EQ((std::vector<std::string>{"warning Warning: Upload failed; Please check network connection!"}),
              answers.asked);
    // The arrow shown over the box goes with it: no busy cursor stays behind.
    EXPECT_EQ(nullptr, QApplication::overrideCursor());
    const int line = LineIndex("Upload failed: ");
    ASSERT_GE(line, 0);
    EXPECT_NE(std::string::npos, settingswindow::LogLines()[static_cast<size_t>(line)].find("ERROR"));
    CVariant published;
    ui().resultSummary->GetValue(0, CString("published"), published);
    EXPECT_TRUE(published.toString().IsEmpty());
}

TEST_F(CResultsTest, UploadPostsTheRunToTheServiceAndMarksTheRowPublished)
{
    const std::string log = home + "/upload.log";
    peers::CPeerProcess service(
        {"/usr/bin/python3", std::string(LW_TEST_DATA_DIR) + "/upload_service.py", log, "ok"});
    ASSERT_GT(service.port, 0);
    setSetting("resultsUploadUrl", QString("http://127.0.0.1:%1/results").arg(service.port));
    ui().autouploadAfterStop->setChecked(true);
    ui().uploadRaceResults->setChecked(true);
    EXPECT_EQ(2, app().uploadKind());
    RaceAndEndWithAQuietSeam();
    ASSERT_EQ(1u, ui().resultSummary->GetRowCount());
    EXPECT_TRUE(answers.asked.empty());
    CVariant published;
    ui().resultSummary->GetValue(0, CString("published"), published);
    const QString text = toQString(published.toString());
    EXPECT_TRUE(QDateTime::fromString(text, "yyyy-MM-dd hh:mm:ss:zzz").isValid()) << text.toStdString();
    const CByteArray logged = LoadFile(CString(log.c_str()));
    EXPECT_EQ("/results/upload.php application/json header\n",
              std::string(reinterpret_cast<const char*>(logged.data), logged.count));

    ui().uploadRentalResults->setChecked(true);
    EXPECT_EQ(1, app().uploadKind());
    ui().uploadAutomatic->setChecked(true);
    EXPECT_EQ(0, app().uploadKind());
}

// ---- The recovery question at start ----

TEST_F(CResultsTest, RecoveryAnsweredYesRestoresTheRunningRunFromItsLog)
{
    StartHeat(99);
    std::vector<SKart> karts = Karts();
    RunUntil(karts, 130000);
    const std::map<std::string, unsigned> before = LapsByNumber(app().raceState);
    ASSERT_EQ(3u, before.at("7"));
    // As after a crash; the file is from the start.
    Restart();
    app().recoverRaceState();
    EXPECT_EQ((std::vector<std::string>{"question Question: Recover crashed race?",
                                        "warning : Please define decoder(s) first!"}),
              answers.asked);
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());
    EXPECT_EQ(before, LapsByNumber(app().raceState));
    EXPECT_EQ(CString("Heat 5"), app().raceState.runType.name);
    EXPECT_EQ(CString("A"), app().raceState.group);
    EXPECT_TRUE(RecoveryFileThere());
    // No decoder is configured: the start refused, the resume point waits for the next one.
    EXPECT_TRUE(app().resumedRun);

    // The run goes on and ends as one row.
    NextCrossings(karts);
    At(200000);
    ui().endOfRun->click();
    Settle();
    ExpectOneRowWithLaps(karts);
    EXPECT_FALSE(RecoveryFileThere());
}

// Replaying the log gives the track's flag back, not the last flag a competitor was given.
TEST_F(CResultsTest, RecoveredRunShowsTheTrackFlagNotACompetitorsFlag)
{
    StartHeat(99);
    std::vector<SKart> karts = Karts();
    RunUntil(karts, 90000);
    At(91000);
    Queue(Control(CEvent::FlagYellow, start + 91000));
    CEvent blue(CEvent::FlagBlue, start + 92000, 0);
    blue.competitorNumber = "12";
    Queue(blue);
    CEvent black(CEvent::FlagBlack, start + 93000, 0);
    black.competitorNumber = "23";
    Queue(black);
    At(93000);
    Pump();
    EXPECT_EQ(CEvent::FlagYellow, app().raceState.flag);
    EXPECT_TRUE(ui().flagYellow->isChecked());
    EXPECT_FALSE(ui().eventBlack->isChecked());

    Restart();
    app().recoverRaceState();
    Pump();
    EXPECT_EQ(CEvent::FlagYellow, app().raceState.flag);
    EXPECT_TRUE(ui().flagYellow->isChecked());
    EXPECT_FALSE(ui().eventBlack->isChecked());
    CArray<CLapRecord> records;
    app().raceState.GetLapRecords(records);
    for (unsigned i = 0; i < records.count; ++i)
        EXPECT_EQ(records.data[i].competitor.number == CString("23") ? int(CEvent::FlagBlack)
                  : records.data[i].competitor.number == CString("12") ? int(CEvent::FlagBlue)
                                                                       : 0,
                  records.data[i].flag)
            << records.data[i].competitor.number.c_str();
}

TEST_F(CResultsTest, RecoveryOfAStoppedRunSavesItAndARunSavedBeforeTheCrashIsNotStoredTwice)
{
    StartHeat(99);
    const CByteArray file = LoadFile(CString(RecoveryFile().c_str()));
    std::vector<SKart> karts = Karts();
    RunUntil(karts, 90000);
    At(95000);
    ui().endOfRun->click();
    Settle();
    ASSERT_EQ(1, ResultRows());
    // As if the crash came between the row and the removal of the file.
    ASSERT_TRUE(SaveFile(CString(RecoveryFile().c_str()), file));

    Restart();
    app().recoverRaceState();
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
    Settle(); // the save 100 ms later
    EXPECT_EQ(1, ResultRows());
    EXPECT_FALSE(RecoveryFileThere());
    EXPECT_GE(LineIndex("already stored; no second results row"), 0);
    EXPECT_EQ((std::vector<std::string>{"question Question: Recover crashed race?"}), answers.asked);
}

TEST_F(CResultsTest, RecoveryAnsweredNoRemovesTheFileAndRestoresNothing)
{
    StartHeat(99);
    std::vector<SKart> karts = Karts();
    RunUntil(karts, 90000);
    Restart();
    answers.answer = QMessageBox::No;
    app().recoverRaceState();
    EXPECT_EQ((std::vector<std::string>{"question Question: Recover crashed race?"}), answers.asked);
    EXPECT_FALSE(RecoveryFileThere());
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
    EXPECT_EQ(0u, app().raceState.GetLapRecordCount());
    EXPECT_FALSE(app().resumedRun);
}

TEST_F(CResultsTest, UnreadableRecoveryFileGivesTheFatalErrorAndStays)
{
    const CString path(RecoveryFile().c_str());
    UserFolderPath(CString("settings/x"));
    const CByteArray garbage(reinterpret_cast<const unsigned char*>("not a race state at all"), 23);
    ASSERT_TRUE(SaveFile(path, garbage));
    app().recoverRaceState();
    EXPECT_EQ((std::vector<std::string>{"question Question: Recover crashed race?",
                                        "warning Error: Fatal error while reading race state?"}),
              answers.asked);
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(garbage.count, LoadFile(path).count);
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
}

TEST_F(CResultsTest, WithoutARecoveryFileNothingIsAskedAndTheSettingsStartTheDecoders)
{
    app().recoverRaceState();
    EXPECT_TRUE(answers.asked.empty());
    ui().startDecodersOnStart->setChecked(true);
    app().recoverRaceState();
    // No decoder is configured: the decoder list's warning says so.
    EXPECT_EQ((std::vector<std::string>{"warning : Please define decoder(s) first!"}), answers.asked);
}

} // namespace
