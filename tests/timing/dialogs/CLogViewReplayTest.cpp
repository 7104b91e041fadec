// The race state rebuilt from the passing log: whole runs stored through the view as the event
// pump stores them and replayed into a fresh state equal the live run; damaged rows; the
// run's times; and the competitor data rewritten inside logged events.

#include "tests/base/LogCapture.h"
#include "tests/race/RaceScenarioRuns.h"
#include "tests/timing/LogViewTestKit.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace logkit;
using namespace scenario;

namespace
{

// ---- Scenario tables of whole runs ----

// Time penalties, a position penalty and a black flag: the standings differ with penalties.
const std::vector<SRow> kPenalisedRun = {
    Command(5000, CEvent::RunStart),
    Pass(6000, 0, StartsLap),
    Pass(6500, 1, StartsLap),
    Pass(7000, 2, StartsLap),
    Pass(7500, 3, StartsLap),
    Pass(36000, 0, CountsLap),
    Pass(37000, 1, CountsLap),
    Pass(38000, 2, CountsLap),
    Pass(39000, 3, CountsLap),
    ForKart(40000, CEvent::PositionPenalty, 0, 2),
    ForKart(41000, CEvent::FlagBlack, 1),
    ForKart(42000, CEvent::Penalty10Sec, 2),
    ForKart(43000, CEvent::TimePenalty, 3, 4),
    Pass(66000, 0, CountsLap),
    Pass(67500, 1, CountsLap),
    Pass(68000, 2, CountsLap),
    Pass(70000, 3, CountsLap),
    Command(80000, CEvent::RunStop),
};

// A whole run as data: the karts, the rows to play and the settings. The same setup is applied to
// the live state and to the one that replays, because a difference in the rules would show up as a
// difference in the standings.
struct SScenario
{
    const char* name;
    const std::vector<SKart>* karts;
    const std::vector<SRow>* rows;
    std::function<void(CRaceState&)> setup;
};

// The minimum lap time of 20 lies below the 30-second laps of the penalised run, so its laps are
// not dropped as too short.
void FiveLapsByTotalTime(CRaceState& state)
{
    state.runType.durationType = CRunType::Laps;
    state.runType.defaultValue = 5;
    state.runType.sorting = CRunType::TotalTime;
    state.runType.timingMethod = CRunType::TrackLapStart;
    state.minLapTime = 20;
}

// Timed variant, where the end depends on the clock and on one further lap. It tests that a replay
// finds the same finishing lap from the event times alone.
void MinutesPlusOneLap(CRaceState& state)
{
    state.runType.durationType = CRunType::MinutesPlusOneLap;
    state.runType.defaultValue = 2;
    state.runType.sorting = CRunType::TotalTime;
    state.runType.stopCountingAfterFinnish = true;
    state.minLapTime = 20;
}

// The tests pick entries by index, so a new scenario goes at the end and its index must be added
// to the instantiation of CReplayScenario.
const SScenario kScenarios[] = {
    {"laps", &LapsKarts, &LapsRun, FiveLapsByTotalTime},
    {"minutes plus a lap", &MinutesKarts, &MinutesPlusLapRun, MinutesPlusOneLap},
    {"penalised", &FourKarts, &kPenalisedRun, FiveLapsByTotalTime},
};

// Runs the table live and hands every handled event's row to the view, a batch per event as
// the pump's passes would.
void RunLiveAndLog(CRun& live, const SScenario& s, CLogRig& rig)
{
    for (const SRow& row : *s.rows)
    {
        live.Step(row);
        // A Tick only advances the live engine. It is no event and has no row, so the replay has
        // to reach the same result without it.
        if (row.type != Tick)
            rig.Append({live.Build(row)});
    }
}

// Looks a kart up by number; the state fills in the rest of the record. Used on the live and on
// the replayed state alike, so both are read in the same way.
CLapRecord RecordOf(CRaceState& state, const char* number)
{
    CLapRecord record;
    record.competitor.number = number;
    state.FindCompetitorNo(record);
    return record;
}

void ExpectSameStandings(CRaceState& live, CRaceState& replayed, const std::vector<SKart>& karts)
{
    // Compared before the karts, so an additional or missing record in the replayed state is
    // noticed even though the loop only visits the karts of the table.
    ASSERT_EQ(live.GetLapRecordCount(), replayed.GetLapRecordCount());
    for (const SKart& kart : karts)
    {
        SCOPED_TRACE(std::string("kart #") + kart.number);
        const CLapRecord a = RecordOf(live, kart.number);
        const CLapRecord b = RecordOf(replayed, kart.number);
        EXPECT_EQ(a.lap, b.lap);
        EXPECT_EQ(ToVector(a.laptimes), ToVector(b.laptimes));
        EXPECT_EQ(a.bestlaptime, b.bestlaptime);
        EXPECT_EQ(a.bestlap, b.bestlap);
        EXPECT_EQ(a.pos, b.pos);
        EXPECT_EQ(a.diff, b.diff);
        EXPECT_EQ(a.gap, b.gap);
        EXPECT_EQ(a.time, b.time);
        EXPECT_EQ(a.timepenalty, b.timepenalty);
        EXPECT_EQ(a.gridpenalty, b.gridpenalty);
        EXPECT_EQ(a.flag, b.flag);
        EXPECT_EQ(a.GetPenalties().count, b.GetPenalties().count);
    }
}

// The parameter is an index into kScenarios.
class CReplayScenario : public ::testing::TestWithParam<int>
{
};

TEST_P(CReplayScenario, ReplayOfTheStoredRowsEqualsTheLiveRun)
{
    const SScenario& s = kScenarios[GetParam()];
    SCOPED_TRACE(s.name);
    // Each scenario runs twice, as the current log and as a selected one. Penalties are applied to
    // the standings only in the second case, so both paths of the replay are covered.
    for (bool selected : {false, true})
    {
        SCOPED_TRACE(selected ? "selectedLog" : "log");
        CRun live(*s.karts);
        s.setup(live.state);
        CLogRig rig(selected);
        s.setup(rig.state);
        RunLiveAndLog(live, s, rig);
        // Makes sure that every appended row reached the table; otherwise the replay would be
        // compared with an incomplete log.
        ASSERT_EQ(std::to_string(rig.view->GetRowCount()), rig.Cli("SELECT count(*) FROM log"));

        // The replaying state's clock stands a day later: only the events' times count.
        rig.clock.Set(T0 + 86400000ULL);
        rig.view->updateRaceStateFromLog();
        EXPECT_EQ(0u, rig.view->GetSkippedRowCount());
        // The live engine has not applied the penalties as the replay does, so it is brought to
        // the same mode before the standings are compared.
        live.state.ApplyPenalties(selected);
        ExpectSameStandings(live.state, rig.state, *s.karts);
        EXPECT_EQ(selected, rig.state.applyTimePenalties);
        EXPECT_EQ(live.state.runState, rig.state.runState);
        EXPECT_EQ(live.state.firstStartTime, rig.state.firstStartTime);
        EXPECT_EQ(live.state.startTime, rig.state.startTime);
        EXPECT_EQ(live.state.stopTime, rig.state.stopTime);
        EXPECT_EQ(live.state.finishLap, rig.state.finishLap);
        // A replayed start must not count as a new run, so the number has to match that of the
        // live state.
        EXPECT_EQ(live.state.runNumber, rig.state.runNumber);

        // A second replay of the same log changes nothing, the run number included.
        rig.view->updateRaceStateFromLog();
        ExpectSameStandings(live.state, rig.state, *s.karts);
        EXPECT_EQ(live.state.runNumber, rig.state.runNumber);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, CReplayScenario, ::testing::Values(0, 1, 2));

TEST(CLogViewReplay, TimePenaltiesCountOnlyInTheSelectedRunsReplay)
{
    const SScenario& s = kScenarios[2];
    // Indexed by the flag itself: 0 holds the record from the plain log and 1 the one from the
    // selected log.
    CLapRecord cruz[2];
    for (bool selected : {false, true})
    {
        CRun live(*s.karts);
        s.setup(live.state);
        CLogRig rig(selected);
        s.setup(rig.state);
        RunLiveAndLog(live, s, rig);
        rig.view->updateRaceStateFromLog();
        // Kart 3 received the ten-second penalty. It is noted in the record in both modes, and
        // only its effect on the standings depends on the flag.
        cruz[selected] = RecordOf(rig.state, "3");
        // With penalties the position penalty moves the leader two places back.
        EXPECT_EQ(selected ? 3u : 1u, RecordOf(rig.state, "12").pos);
    }
    EXPECT_EQ(cruz[0].timepenalty, cruz[1].timepenalty);
    EXPECT_EQ(10u, cruz[0].timepenalty);
}

// ---- The run's times and the replay's edges ----

struct SReplayRig : CLogRig
{
    SReplayRig()
    {
        QObject::connect(view.get(), &CLogView::raceStatePrepareUpdate,
                         [this]
                         {
                             seen.push_back("prepare");
                             // Read inside the handler, at the moment of the signal. Reading it
                             // after the replay would only show the rebuilt state.
                             recordsAtPrepare = state.GetLapRecordCount();
                         });
        QObject::connect(view.get(), &CLogView::raceStateChanged, [this] { seen.push_back("changed"); });
    }
    std::vector<std::string> seen;
    unsigned recordsAtPrepare = 0;
};

// Gives each time its own value, with startTime one millisecond after firstStartTime, so a replay
// that mixes up the fields is caught.
void SetTimes(CRaceState& state, unsigned long long start, unsigned long long stop, unsigned long long clock)
{
    state.firstStartTime = start;
    state.startTime = start + 1;
    state.stopTime = stop;
    state.runClock.SetStartTime(clock);
}

TEST(CLogViewReplay, ALogWithoutAStartKeepsTheRunsTimesAndClock)
{
    SReplayRig rig;
    SetTimes(rig.state, T0 - 5000, T0 - 1000, T0 - 4000);
    // Shown from before the start the state claims, so the passings are in the view.
    rig.Append({Passing(T0 + 1000, 1001), Passing(T0 + 31000, 1001), Passing(T0 + 2000, 1002)});
    rig.view->updateRaceStateFromLog();
    // Without a start event the passings cannot set the run going, and the replay has no better
    // source for the times than those the state already had.
    EXPECT_EQ(unsigned(CRaceState::Stopped), rig.state.runState);
    EXPECT_EQ(T0 - 5000, rig.state.firstStartTime);
    EXPECT_EQ(T0 - 4999, rig.state.startTime);
    EXPECT_EQ(T0 - 1000, rig.state.stopTime);
    EXPECT_EQ(T0 - 4000, rig.state.runClock.GetStartTime());
    EXPECT_EQ((std::vector<std::string>{"prepare", "changed"}), rig.seen);
}

TEST(CLogViewReplay, AnEmptyLogLeavesAnEmptyRunThatHasNotStarted)
{
    SReplayRig rig;
    SetTimes(rig.state, T0 - 5000, T0 - 1000, T0 - 4000);
    // A leftover record and a running state stand for what an earlier run left behind. Both must
    // be gone after the replay, while the run's times survive.
    CLapRecord stale;
    stale.competitor.number = "5";
    rig.state.AppendLapRecord(stale);
    rig.state.runState = CRaceState::Running;
    ASSERT_EQ(0u, rig.view->GetRowCount());
    rig.view->updateRaceStateFromLog();
    EXPECT_EQ(0u, rig.state.GetLapRecordCount());
    EXPECT_EQ(1u, rig.recordsAtPrepare); // the signal comes before anything is cleared
    EXPECT_EQ(unsigned(CRaceState::Stopped), rig.state.runState);
    EXPECT_EQ(T0 - 5000, rig.state.firstStartTime);
    EXPECT_EQ(T0 - 1000, rig.state.stopTime);
    EXPECT_EQ(T0 - 4000, rig.state.runClock.GetStartTime());
}

TEST(CLogViewReplay, AStartInTheLogSetsTheTimesAndEveryRecordIsStampedWithTheReplaysTime)
{
    SReplayRig rig;
    SetTimes(rig.state, T0 - 5000, T0 - 1000, T0 - 4000);
    // Any number other than the default would do; it has to come through the replay although the
    // log contains a start.
    rig.state.runNumber = 4;
    rig.Append({CEvent(CEvent::RunStart, T0 + 5000, 0), Passing(T0 + 6000, 1001), Passing(T0 + 7000, 1002),
                Passing(T0 + 36000, 1001)});
    const unsigned long long replayedAt = T0 + 3600000ULL;
    // An hour after T0, far from every event, so a record stamped with its event's time could not
    // be mistaken for one stamped with the replay's.
    rig.clock.Set(replayedAt);
    rig.view->updateRaceStateFromLog();
    EXPECT_EQ(unsigned(CRaceState::Running), rig.state.runState);
    EXPECT_EQ(T0 + 5000, rig.state.firstStartTime);
    EXPECT_EQ(T0 + 5000, rig.state.startTime);
    // The old stop time belonged to the state before the replay. The log has a start but no stop,
    // so the run counts as running and the stop is cleared.
    EXPECT_EQ(0u, rig.state.stopTime);
    EXPECT_EQ(4u, rig.state.runNumber); // the same run, rebuilt
    ASSERT_EQ(2u, rig.state.GetLapRecordCount());
    for (unsigned i = 0; i < 2; ++i)
    {
        CLapRecord record;
        ASSERT_TRUE(rig.state.GetLapRecord(i, record));
        EXPECT_EQ(replayedAt, record.timestamp);
    }
    EXPECT_EQ(replayedAt, rig.state.raceTime);
    EXPECT_EQ((std::vector<std::string>{"prepare", "changed"}), rig.seen);
}

// ---- Damaged rows ----

// Changes one character of the stored form of the event of one row (its uid).
std::string Damage(CLogRig& rig, const std::string& uid)
{
    // The column can hold a blob or text, and in SQLite a blob never equals a text literal. Each
    // form therefore needs its own comparison. Character 20 becomes B if it was A and A otherwise,
    // so it changes in every case and the length stays the same.
    const std::string type = rig.Cli("SELECT typeof(event) FROM log WHERE uid = " + uid);
    if (type == "blob")
        return rig.Cli("UPDATE log SET event = substr(event, 1, 19) || "
                       "CASE WHEN substr(event, 20, 1) = X'41' THEN X'42' ELSE X'41' END || "
                       "substr(event, 21) WHERE uid = " +
                       uid);
    return rig.Cli("UPDATE log SET event = substr(event, 1, 19) || "
                   "CASE WHEN substr(event, 20, 1) = 'A' THEN 'B' ELSE 'A' END || "
                   "substr(event, 21) WHERE uid = " +
                   uid);
}

TEST(CLogViewReplay, ADamagedRowIsSkippedWithItsTimeAndTheRestReplays)
{
    const SScenario& s = kScenarios[0];
    CLogCapture log;
    CRun live(*s.karts);
    s.setup(live.state);
    CLogRig rig;
    s.setup(rig.state);
    RunLiveAndLog(live, s, rig);
    // Kart 12's passing that completes its first lap.
    const std::string at = std::to_string(T0 + 42000);
    const std::string uid = rig.Cli("SELECT uid FROM log WHERE datetime = " + at);
    ASSERT_FALSE(uid.empty());
    const std::string before = rig.Cli("SELECT event FROM log WHERE uid = " + uid);
    ASSERT_EQ("", Damage(rig, uid));
    ASSERT_NE(before, rig.Cli("SELECT event FROM log WHERE uid = " + uid));
    const unsigned rows = rig.view->GetRowCount();
    // The damage was done directly in the database, so the view has to read the table again before
    // the replay can meet it.
    rig.view->Refresh(false);
    ASSERT_EQ(rows, rig.view->GetRowCount());

    rig.view->updateRaceStateFromLog();
    EXPECT_EQ(1u, rig.view->GetSkippedRowCount());
    EXPECT_TRUE(CLogCapture::Contains("CEvent CRC verification failed?"));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Log row of datetime " + at + " not replayed"));
    // The row stays, shown, without a lap time.
    int row = -1;
    for (unsigned r = 0; r < rig.view->GetRowCount(); ++r)
        if (rig.view->GetRow(int(r))["datetime"].toUInt64() == T0 + 42000)
            row = int(r);
    ASSERT_GE(row, 0);
    EXPECT_TRUE(rig.view->GetTableEditor()->IsRowVisible(row));
    // Kept for the comparison below, since the next replay overwrites the state.
    CArray<CLapRecord> damaged;
    rig.state.GetLapRecords(damaged);

    // The same as the log without that row.
    ASSERT_EQ("", rig.Cli("DELETE FROM log WHERE uid = " + uid));
    rig.view->Refresh(false);
    rig.view->updateRaceStateFromLog();
    EXPECT_EQ(0u, rig.view->GetSkippedRowCount());
    CArray<CLapRecord> without;
    rig.state.GetLapRecords(without);
    ASSERT_EQ(without.count, damaged.count);
    for (unsigned i = 0; i < without.count; ++i)
    {
        EXPECT_EQ(without.data[i].competitor.number, damaged.data[i].competitor.number);
        EXPECT_EQ(without.data[i].lap, damaged.data[i].lap);
        EXPECT_EQ(ToVector(without.data[i].laptimes), ToVector(damaged.data[i].laptimes));
        EXPECT_EQ(without.data[i].pos, damaged.data[i].pos);
    }
    // Kart 12 lost a lap to the damage: it is not the live run.
    EXPECT_EQ(RecordOf(live.state, "12").lap - 1, RecordOf(rig.state, "12").lap);
}

// ---- Competitor data rewritten inside logged events ----

CDriver Driver(unsigned int datasource, const char* uid, const char* first, const char* surname,
               unsigned long long transponder)
{
    CDriver driver;
    driver.datasource = datasource;
    driver.uid = uid;
    driver.number = uid;
    driver.firstname = first;
    driver.surname = surname;
    driver.transponder_1 = CString::fromUInt64(transponder);
    return driver;
}

// Two karts with two passings each and a red flag between them, logged with the first name "Old"
// while the host offers "New" for the same transponders. Which names turn to "New" therefore shows
// exactly which rows were rewritten.
struct SCompetitorRig : SReplayRig
{
    SCompetitorRig()
    {
        std::vector<CEvent> events = {Passing(T0 + 1000, 1001), Passing(T0 + 2000, 1002),
                                      CEvent(CEvent::FlagRed, T0 + 3000, 0), Passing(T0 + 31000, 1001),
                                      Passing(T0 + 32000, 1002)};
        events[0].competitor = events[3].competitor = Driver(1, "12", "Old", "Berg", 1001);
        events[1].competitor = events[4].competitor = Driver(1, "7", "Old", "Aalto", 1002);
        Append(events);
        host.competitors[1001] = Driver(1, "12", "New", "Berg", 1001);
        host.competitors[1002] = Driver(1, "7", "New", "Aalto", 1002);
    }
    // The first names inside the logged events, as the table holds them.
    std::vector<std::string> FirstNames()
    {
        std::vector<std::string> names;
        // Without the refresh the names would be those the view already holds and not those in the
        // table. The flag has no competitor and gives an empty name at index 2.
        view->Refresh(false);
        for (unsigned r = 0; r < view->GetRowCount(); ++r)
        {
            CEvent event;
            CRow row = view->GetRow(int(r));
            EXPECT_TRUE(ReadEventFromRow(row, event));
            names.push_back(Std(event.competitor.firstname));
        }
        return names;
    }
};

TEST(CLogViewReplay, UpdateCompetitorRecordsAsksForEveryRowOfTheViewAndReplays)
{
    SCompetitorRig rig;
    // The start is set to T0, ahead of the first passing, so that all five rows are in the view.
    rig.state.firstStartTime = T0;
    QTest::keyClicks(rig.Filter(), QStringLiteral("aalto")); // hides kart 12's passings
    ASSERT_FALSE(rig.Visible()[0]);
    QPushButton* button = rig.view->findChild<QPushButton*>(QStringLiteral("updateCompetitorRecords"));
    ASSERT_NE(nullptr, button);

    rig.dialogs.answer = QMessageBox::No;
    button->click();
    ASSERT_EQ(1u, rig.dialogs.questions.size());
    // The question counts all five rows, including the two hidden by the filter and the flag,
    // because nothing is selected.
    EXPECT_EQ("Question: Update competitor data to selected passing events (5 pcs)?",
              rig.dialogs.questions[0]);
    // After No there is not even a prepare signal, so the refusal comes before any work on the
    // state.
    EXPECT_TRUE(rig.seen.empty());

    rig.dialogs.answer = QMessageBox::Yes;
    button->click();
    EXPECT_EQ((std::vector<std::string>{"prepare", "changed"}), rig.seen);
    EXPECT_EQ((std::vector<std::string>{"New", "New", "", "New", "New"}), rig.FirstNames());
    EXPECT_EQ("New", Std(RecordOf(rig.state, "12").competitor.firstname));

    // With a selection only the selected rows, whoever they belong to.
    rig.host.competitors[1001].firstname = "Third";
    rig.host.competitors[1002].firstname = "Third";
    rig.Filter()->clear();
    rig.view->GetTableEditor()->SelectRow(4, false);
    button->click();
    EXPECT_EQ("Question: Update competitor data to selected passing events (1 pcs)?",
              rig.dialogs.questions.back());
    // Row 4 is kart 7's second passing. Its first one, row 1, keeps "New" although it has the same
    // competitor.
    EXPECT_EQ((std::vector<std::string>{"New", "New", "", "New", "Third"}), rig.FirstNames());
}

TEST(CLogViewReplay, AnIdentifiedRecordRewritesOnlyItsOwnRows)
{
    const struct
    {
        const char* what;
        CDriver record;
        std::vector<std::string> names;
    } cases[] = {
        {"data source 0: by transponder",
         Driver(0, "", "Any", "One", 1002),
         {"Old", "New", "", "Old", "New"}},
        {"by uid and data source", Driver(1, "12", "Old", "Berg", 0), {"New", "Old", "", "New", "Old"}},
        {"same uid, other data source", Driver(2, "12", "Old", "Berg", 0), {"Old", "Old", "", "Old", "Old"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SCompetitorRig rig;
        rig.state.firstStartTime = T0;
        rig.view->UpdateCompetitorRecords(c.record, false, false);
        EXPECT_TRUE(rig.dialogs.questions.empty());
        EXPECT_EQ(c.names, rig.FirstNames());
        const bool changed = c.names[0] == "New" || c.names[1] == "New";
        // One replay gives two signals, prepare and changed. If no row was rewritten, there must
        // be no replay at all.
        EXPECT_EQ(changed ? 2u : 0u, rig.seen.size());
    }
}

TEST(CLogViewReplay, NoReplayWhenNoRowChanges)
{
    SCompetitorRig rig;
    // The host now offers exactly what the log already contains, so every row is looked up but
    // none differs.
    rig.host.competitors[1001] = Driver(1, "12", "Old", "Berg", 1001);
    rig.host.competitors[1002] = Driver(1, "7", "Old", "Aalto", 1002);
    CLogCapture log;
    rig.view->UpdateCompetitorRecords(CDriver(), false, false);
    EXPECT_TRUE(CLogCapture::Contains("Competitor record was empty; Update all rows"));
    // The host was asked once for each of the five rows, so the missing replay is due to equal
    // data and not to skipped rows.
    EXPECT_EQ(5, rig.host.fills);
    EXPECT_TRUE(rig.seen.empty());
}

TEST(CLogViewReplay, ARowThatDoesNotReadStopsTheUpdateButTheStoredRowsAreReplayed)
{
    SCompetitorRig rig;
    rig.state.firstStartTime = T0;
    CLogCapture log;
    // Row 3, kart 12's second passing, becomes unreadable in the middle of the log, with good rows
    // on both sides.
    ASSERT_EQ("", Damage(rig, rig.Cli("SELECT uid FROM log WHERE datetime = " + std::to_string(T0 + 31000))));
    rig.view->Refresh(false);
    rig.view->UpdateCompetitorRecords(CDriver(), true, false);
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Failed to convert row to event?"));
    // Rows 0, 1 and 2 were filled before the update stopped at row 3.
    EXPECT_EQ(3, rig.host.fills);
    EXPECT_EQ((std::vector<std::string>{"prepare", "changed"}), rig.seen);
    // The name comes from kart 12's first passing, which had been rewritten and stored before the
    // stop.
    EXPECT_EQ("New", Std(RecordOf(rig.state, "12").competitor.firstname));
    CEvent last;
    CRow row = rig.view->GetRow(4);
    ASSERT_TRUE(ReadEventFromRow(row, last));
    // Row 4 lies behind the damaged row and was never reached, so it still carries the old name.
    EXPECT_EQ("Old", Std(last.competitor.firstname));
}

} // namespace
