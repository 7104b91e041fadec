/*
 * Drives a race state through timed passings, commands, penalties and flags, and checks the lap
 * records and run state that come out. Times are given in milliseconds and expected stamps are
 * read as T0 plus that time. A test sets the run type first, then starts the run, sends its events
 * and reads the car's record back by its transponder or number. Table tests build a fresh CKit for
 * each row, so that laps, penalties or settings of one row cannot change the next. A returned
 * record with ruid 0 stands for an event that was refused or changed nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/base/LogCapture.h"
#include "EngineTestKit.h"

using namespace kit;

namespace {

// ---- Passing gates ----

struct SGapCase {
    // Milliseconds between two passings of the same car at the same point.
    long long gap;
    bool counts;
};

// The limit is exclusive: 999 ms is still one detection, 1000 ms is a second passing. The first
// passing at 10000 opens a lap, so with a gap of 1000 the second one at 11000 closes lap 1. No
// minimum lap time is set here, otherwise so short a lap would be refused for another reason.
TEST_F(Engine, DoubleDetectionGateNeedsMoreThan999Ms)
{
    const SGapCase cases[] = {{800, false}, {999, false}, {1000, true}};
    for (const SGapCase& c : cases) {
        CKit kit;
        kit.Command(1000, CEvent::RunStart);
        kit.Pass(10000, 5);
        const CLapRecord result = kit.Pass(10000 + c.gap, 5);
        // The refusal has to show in the returned result as well as in the lap count, since
        // callers may look at either.
        EXPECT_EQ(c.counts, result.ruid != 0) << c.gap;
        EXPECT_EQ(c.counts ? 1u : 0u, kit.Rec(5).lap) << c.gap;
    }
}

// The lap limit here is 20 s, so the passing 15 s after the first is refused. The refusal must
// leave both time and lapStart at 10000: the passing at 40000 then gives 30000. Had the start
// moved to 25000, that lap would be 15 s and be refused again.
TEST_F(Engine, ShortLapIsIgnoredAndTheNextMeasuresFromTheOldStart)
{
    CLogCapture log;
    Started(CRunType::TrackLapStart, 20);
    Pass(10000, 5);
    EXPECT_EQ(0u, Pass(25000, 5).ruid);
    EXPECT_TRUE(log.Contains("Ignore minLapTime #5=>15000"));
    EXPECT_EQ(T0 + 10000, Rec(5).time);
    EXPECT_EQ(T0 + 10000, Rec(5).lapStart);
    Pass(40000, 5);
    EXPECT_EQ(std::vector<unsigned long long>({30000}), Vec(Rec(5).laptimes));
}

// The passing at 39000 arrives after the one at 40000, which gives the difference of 1000 in the
// log. It must neither add a lap nor set the record's time back, because the next lap would then
// be measured from the wrong passing.
TEST_F(Engine, OlderPassingIsIgnored)
{
    CLogCapture log;
    Started();
    Pass(10000, 5);
    Pass(40000, 5);
    EXPECT_EQ(0u, Pass(39000, 5).ruid);
    EXPECT_TRUE(log.Contains("Ignore older passing time #; diff = 1000"));
    EXPECT_EQ(1u, Rec(5).lap);
    EXPECT_EQ(T0 + 40000, Rec(5).time);
}

// With a limit of 20 s, the sector passing at 14000 stands, but the line passing at 18000 comes 8
// s after the lap began and is refused. It must not close a second sector or move the last passing
// on, so that a later valid passing still measures its sector from 14000.
TEST_F(Engine, ShortLapWithSectorsLeavesTheLastSectorAlone)
{
    Started(CRunType::TrackLapStart, 20);
    Pass(10000, 5);
    Pass(14000, 5, 1);
    Pass(18000, 5, 0); // an 8 s "lap"
    const CLapRecord record = Rec(5);
    EXPECT_EQ(0u, record.lap);
    EXPECT_EQ(1u, record.sectors.count);
    EXPECT_EQ(T0 + 14000, record.time);
    EXPECT_EQ(T0 + 14000, record.lastTimelinePassing);
}

// The target is 2 laps. The passing at 10000 opens the first lap, 40000 and 70000 complete laps 1
// and 2, and 100000 would be lap 3, which this switch refuses.
TEST_F(Engine, StopCountingAfterFinishRefusesLapsPastTheTarget)
{
    state.runType.durationType = CRunType::Laps;
    state.runType.defaultValue = 2;
    state.runType.stopCountingAfterFinnish = true;
    Started();
    Pass(10000, 5);
    Pass(40000, 5);
    Pass(70000, 5);
    EXPECT_EQ(0u, Pass(100000, 5).ruid);
    EXPECT_EQ(2u, Rec(5).lap);
}

// ---- Before the start, timing methods ----

TEST_F(Engine, PassingsBeforeTheStartMarkTheCarSeenButTimeNothing)
{
    // No start command has been given, so the passing creates a record and shows the car on track
    // but opens no lap.
    const CLapRecord created = Pass(5000, 5);
    EXPECT_EQ(CEvent::DidNotFinish, created.flag);
    EXPECT_TRUE(created.onTrack);
    EXPECT_EQ(0u, created.lap);
    EXPECT_EQ(0u, created.location);
    // The third argument is the timeline or point passed; it becomes the record's location even
    // before the start, while lapStart stays 0 and nothing enters the lap log.
    Pass(8000, 5, 2);
    EXPECT_EQ(2u, Rec(5).location);
    EXPECT_EQ(0u, Rec(5).lapStart);
    EXPECT_FALSE(state.HasLapLog());
}

// What one timing method should make of the same three passings.
struct SMethodCase {
    int method;
    unsigned int laps;
    std::vector<unsigned long long> laptimes;
    unsigned long long startReference; // after T0
    bool inPit;
};

// TrackLapStart opens the first lap at 40000 but counts the total from the start command at 1000.
// OffAreaLapStart opens it at the start, which gives a third lap of 40000 - 1000 = 39000.
// FirstPassingLapStart has the laps of the first method with the total counted from 40000.
// SFPassingRestart opens at 40000, closes at 70000 and opens again at 100000, so one lap is done.
TEST_F(Engine, TimingMethodsDecideWhereLapsAndTotalsStart)
{
    // START at 1000; passings at 40000, 70000 and 100000.
    const SMethodCase cases[] = {
        {CRunType::TrackLapStart, 2, {30000, 30000}, 1000, false},
        {CRunType::OffAreaLapStart, 3, {39000, 30000, 30000}, 1000, false},
        {CRunType::FirstPassingLapStart, 2, {30000, 30000}, 40000, false},
        {CRunType::SFPassingRestart, 1, {30000}, 40000, false},
    };
    // With three passings, SFPassingRestart ends on one that opens a lap; that is why inPit is
    // false in its row too. After an even number it would be true.
    for (const SMethodCase& c : cases) {
        CKit kit;
        kit.state.runType.timingMethod = c.method;
        kit.Command(1000, CEvent::RunStart);
        kit.Pass(40000, 5);
        kit.Pass(70000, 5);
        kit.Pass(100000, 5);
        const CLapRecord record = kit.Rec(5);
        SCOPED_TRACE(c.method);
        EXPECT_EQ(c.laps, record.lap);
        EXPECT_EQ(c.laptimes, Vec(record.laptimes));
        EXPECT_EQ(T0 + c.startReference, record.startReference);
        EXPECT_EQ(c.inPit, record.inPit);
    }
}

// Passings take turns: 10000 opens, 40000 closes with 30000, 60000 opens and 91000 closes with
// 31000. Between 40000 and 60000 no lap runs, so lapStart is 0 and the car counts as in the pit;
// those 20 s go into no lap time.
TEST_F(Engine, PassingRestartAlternatesStartingAndEndingLaps)
{
    Started(CRunType::SFPassingRestart);
    Pass(10000, 5);
    Pass(40000, 5);
    EXPECT_EQ(0u, Rec(5).lapStart);
    EXPECT_TRUE(Rec(5).inPit);
    Pass(60000, 5);
    EXPECT_EQ(T0 + 60000, Rec(5).lapStart);
    Pass(91000, 5);
    EXPECT_EQ(std::vector<unsigned long long>({30000, 31000}), Vec(Rec(5).laptimes));
    // Total time counts from the first passing.
    EXPECT_EQ(T0 + 10000, Rec(5).startReference);
}

// Point 150 is no timing line: its time is kept, but it ends no sector, adds no lap and leaves the
// timeline at 0.
TEST_F(Engine, PassingPointWithoutTimingOnlyRecordsThePassing)
{
    Started();
    Pass(10000, 5);
    Pass(20000, 5, 150);
    const CLapRecord record = Rec(5);
    EXPECT_EQ(150u, record.location);
    // The first index is the number of laps done at the passing, the second the point passed. The
    // first lap is still under way here, hence 0.
    EXPECT_EQ(T0 + 20000, record.passingTimes[0][150]);
    EXPECT_EQ(0u, record.sectors.count);
    EXPECT_EQ(0u, record.lap);
    EXPECT_EQ(0u, record.timeline);
}

// Timeline 1 at 20000 ends a sector of 10000, and the line at 40000 ends the second with 20000. If
// point 150 at 25000 had moved the sector start, the second sector would read 15000 and the
// theoretical best 25000 instead of 10000 + 20000 = 30000.
TEST_F(Engine, PassingPointWithoutTimingLeavesTheLastSectorWhereItIs)
{
    Started();
    Pass(10000, 5);
    Pass(20000, 5, 1);
    Pass(25000, 5, 150);
    Pass(40000, 5);
    const CLapRecord record = Rec(5);
    EXPECT_EQ(1u, record.lap);
    EXPECT_EQ(std::vector<unsigned long long>({10000, 20000}), Vec(record.sectors));
    EXPECT_EQ(std::vector<unsigned long long>({10000, 20000}), Vec(record.bestsectors));
    EXPECT_EQ(30000u, record.theoreticalbest);
    EXPECT_EQ(2u, state.GetBestSectorCount());
    EXPECT_EQ(T0 + 25000, record.passingTimes[0][150]);
}

// ---- Records ----

TEST_F(Engine, NewRecordsTakeIdsGridsAndTheirStartState)
{
    // Three records are created in turn. The first gets grid 1, the second brings its prepared
    // position 9, and the third continues from there with 10 rather than with its place in the
    // list, 3. The ruid counts on regardless and is 3 for the last.
    PlainPass(1000, 77);
    CEvent prepared(CEvent::Passing, T0 + 2000, 0);
    prepared.passing.transponder = 78;
    prepared.passing.preparedPosition = 9;
    prepared.decoderInfo.location = 8;
    Handle(prepared);
    PlainPass(3000, 79);
    const CLapRecord plain = Rec(77);
    EXPECT_EQ(1u, plain.ruid);
    EXPECT_EQ(1u, plain.grid);
    // A passing without competitor data still needs something to show, so the record is named
    // after its transponder.
    EXPECT_EQ("(Transponder 77)", Str(plain.competitor.firstname));
    EXPECT_EQ(9u, Rec(78).grid);
    // The decoder's location 8 is not the record's location: that one holds the timeline passed,
    // which was left at 0.
    EXPECT_EQ(0u, Rec(78).location);
    EXPECT_EQ(CEvent::DidNotFinish, Rec(78).flag); // any passing before the start
    EXPECT_EQ(10u, Rec(79).grid);
    EXPECT_EQ(3u, Rec(79).ruid);
}

// One setting of the admission switches, the kind of passing sent, and whether it should get a
// record.
struct SAdmissionCase {
    const char* name;
    bool preparedOnly;
    bool ignorePlain;
    bool groupOnly;
    // True sends a passing without competitor data, false one that carries it.
    bool plain;
    bool created;
};

// The switches are checked without a start command, so they hold for cars seen before the run as
// well. The two rows with ignorePlain differ in the passing alone: without competitor data it is
// kept out, with data it is let in.
TEST_F(Engine, SwitchesDecideWhoGetsARecord)
{
    const SAdmissionCase cases[] = {
        {"open", false, false, false, true, true},
        {"prepared only", true, false, false, false, false},
        {"plain ignored", false, true, false, true, false},
        {"plain ignored, with data", false, true, false, false, true},
        {"other group", false, false, true, false, false},
    };
    for (const SAdmissionCase& c : cases) {
        CKit kit;
        kit.state.runType.acceptPreparedOnly = c.preparedOnly;
        kit.state.SetIgnorePlainTransponders(c.ignorePlain);
        kit.state.SetAcceptSelectedGroupOnly(c.groupOnly);
        // Set in all rows, yet it matters just where groupOnly is on: the "open" row creates its
        // record although the passing belongs to no group.
        kit.state.group = "A";
        if (c.plain)
            kit.PlainPass(1000, 5);
        else
            kit.Pass(1000, 5);
        EXPECT_EQ(c.created ? 1u : 0u, kit.state.GetLapRecordCount()) << c.name;
    }
}

// One switch that keeps a competitor out, with the reason its log line must give.
struct SRefusalCase {
    const char* name;
    bool preparedOnly;
    bool ignorePlain;
    bool groupOnly;
    bool plain;
    // The text after the transponder, including the name of the switch as the operator sees it.
    const char* why;
};

// A competitor kept out by a switch is named once per run, with the switch, not at every passing.
TEST_F(Engine, ASwitchThatLeavesACompetitorOutSaysOncePerRunWhoAndWhy)
{
    const SRefusalCase cases[] = {
        {"prepared only", true, false, false, false,
         "not prepared for the run (\"Accept prepared competitors only\" is on)"},
        {"other group", false, false, true, false,
         "group \"\" is not the run's group \"A\" (\"Ignore competitors from different group\" is on)"},
        {"plain ignored", false, true, false, true,
         "no competitor data (\"Ignore plain transponders from timing\" is on)"},
    };
    for (const SRefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        CKit kit;
        kit.state.runType.acceptPreparedOnly = c.preparedOnly;
        kit.state.SetIgnorePlainTransponders(c.ignorePlain);
        kit.state.SetAcceptSelectedGroupOnly(c.groupOnly);
        kit.state.group = "A";
        // Sends the kind of passing the row asks for, since the switch for plain transponders acts
        // on passings without competitor data.
        const auto pass = [&](long long at, unsigned long long transponder) {
            return c.plain ? kit.PlainPass(at, transponder) : kit.Pass(at, transponder);
        };
        kit.Command(1000, CEvent::RunStart);
        // Three rounds with two cars make six refusals but must give two log lines. The cars take
        // turns, so remembering just the last one named would log both again in each round.
        for (long long at : {10000, 40000, 70000}) {
            EXPECT_EQ(0u, pass(at, 5).ruid);
            EXPECT_EQ(0u, pass(at + 500, 6).ruid);
        }
        EXPECT_EQ(0u, kit.state.GetLapRecordCount());
        EXPECT_EQ(1, log.Count("Ignore transponder 5 in this run: " + std::string(c.why)));
        EXPECT_EQ(1, log.Count("Ignore transponder 6 in this run: "));
        // A refusal by a switch is expected and must not be reported as a failed lookup as well.
        EXPECT_EQ(0, log.Count("Lap record not found"));
        // The next run names him again.
        kit.Command(80000, CEvent::RunStop);
        // Preparing begins a new run and with it a new round of naming. Two passings follow, and
        // the count goes from 1 to 2, not to 3, because the second one stays silent again.
        kit.Command(90000, CEvent::RunPrepared);
        pass(100000, 5);
        pass(130000, 5);
        EXPECT_EQ(2, log.Count("Ignore transponder 5 in this run: " + std::string(c.why)));
    }
}

// Neither passing carries a transponder text in its competitor data, and their transponders 5 and
// 6 differ. What the two share is the competitor's data with uid "abc", so the second must end in
// the first one's record and bring its new surname along instead of making a second record.
TEST_F(Engine, DataSourceFourFindsItsRecordByUid)
{
    CEvent first(CEvent::Passing, T0 + 1000, 0);
    first.passing.transponder = 5;
    first.competitor.datasource = 4;
    first.competitor.uid = "abc";
    first.competitor.surname = "Old";
    first.competitor.number = "9";
    Handle(first);
    CEvent renamed(CEvent::Passing, T0 + 5000, 0);
    renamed.passing.transponder = 6; // another transponder, the same competitor
    renamed.competitor = first.competitor;
    renamed.competitor.surname = "New";
    Handle(renamed);
    ASSERT_EQ(1u, state.GetLapRecordCount());
    CLapRecord record;
    state.GetLapRecord(0, record);
    EXPECT_EQ("New", Str(record.competitor.surname));
}

// A passing finds the record whose transponder text reads as its number, whatever the
// text's length: leading zeros and a sign are read past, other characters read as 0, and a
// number of more than 64 bits wraps.
TEST(EngineTransponderMatch, FindsTheRecordWhoseTextReadsAsTheNumber)
{
    // A transponder text of a record, the number a passing brings, and whether the two belong
    // together.
    struct SCase {
        const char* text;
        unsigned long long transponder;
        bool matches;
    };
    // The rows include near misses on purpose: one digit less, one digit more, a doubled sign, a
    // blank at either end. In the last row the text that wraps to 7 has lost its final digit, and
    // it must no longer match; a comparison of leading digits alone would be caught here.
    const SCase cases[] = {
        {"4711", 4711, true},
        {"4712", 4711, false},
        {"471", 4711, false},
        {"47110", 4711, false},
        {"04711", 4711, true},
        {"-4711", 4711, true},
        {"--4711", 4711, false},
        {"-04711", 4711, true},
        {"4711 ", 4711, false},
        {" 4711", 4711, false},
        {"47a1", 4711, false},
        {"", 4711, false},
        {"0000000000000000000000000007", 7, true},
        {"-7", 7, true},
        {"-", 7, false},
        {"18446744073709551615", 18446744073709551615ULL, true},
        {"18446744073709551614", 18446744073709551615ULL, false},
        // 10^19 + 2^64 wraps to 10^19: a text as long as the number's own digits.
        {"28446744073709551616", 10000000000000000000ULL, true},
        {"28446744073709551617", 10000000000000000000ULL, false},
        // 7 + 2^64 wraps to 7.
        {"18446744073709551623", 7, true},
        {"1844674407370955162", 7, false},
    };
    for (const SCase& c : cases) {
        // A competitor has two transponder fields, and a text must match in the same way from
        // either one while the other is empty.
        for (int slot = 0; slot < 2; ++slot) {
            SCOPED_TRACE(::testing::Message() << c.text << " in transponder_" << slot + 1);
            CKit kit;
            CLapRecord record;
            record.ruid = 1;
            record.competitor.number = "1";
            (slot == 0 ? record.competitor.transponder_1 : record.competitor.transponder_2) = c.text;
            ASSERT_TRUE(kit.state.AppendLapRecord(record));
            // A plain passing brings no uid or number, so the transponder is all it can be matched
            // by.
            kit.PlainPass(1000, c.transponder);
            // The reference: the text read as a number, as the old comparison did.
            ASSERT_EQ(c.matches, CString(c.text).toUInt64() == c.transponder);
            // The outcome is read from the record count: a match reuses the one record, a miss
            // adds a second.
            EXPECT_EQ(c.matches ? 1u : 2u, kit.state.GetLapRecordCount());
        }
    }
}

// Passings find their records through an index of transponders and uids; whatever changes
// the records in between, a passing must reach the record the walk in list order reaches.
TEST_F(Engine, PassingsFollowRecordsChangedRemovedOrClearedInBetween)
{
    // Sets up two records, then changes the list in several ways, each followed by a passing that
    // would go astray if lookups still went by the earlier list.
    Started();
    PlainPass(10000, 11);
    PlainPass(11000, 22);
    ASSERT_EQ(2u, state.GetLapRecordCount());

    // A transponder changed in place moves the car's passings with it.
    for (unsigned int i = 0; i < state.lapRecords.Count(); ++i)
        if (state.lapRecords[i].competitor.transponder_1 == "11")
            state.lapRecords[i].competitor.transponder_1 = "33";
    PlainPass(40000, 33);
    EXPECT_EQ(2u, state.GetLapRecordCount());
    // The record opened its lap at 10000 as transponder 11, so this passing as 33 completes lap 1.
    // A lap count of 0 would mean that a new record had been made instead.
    EXPECT_EQ(1u, Rec(33).lap);
    PlainPass(41000, 11); // no record holds 11 any more
    EXPECT_EQ(3u, state.GetLapRecordCount());

    // A removed record is not found again; its transponder gets a new record.
    state.RemoveLapRecord(0);
    // The first removal moved the other records up, so index 0 is now a different one; of three
    // records one is left.
    state.RemoveLapRecord(0);
    ASSERT_EQ(1u, state.GetLapRecordCount());
    // Which record is left depends on the order the standings gave the list, so it is read rather
    // than assumed. If 22 is left, 33 is gone; if 33 or 11 is left, 22 is gone.
    const unsigned long long left = state.lapRecords[0].competitor.transponder_1.toUInt64();
    const unsigned long long gone = left == 22 ? 33 : 22;
    PlainPass(70000, gone);
    EXPECT_EQ(2u, state.GetLapRecordCount());
    // The transponder starts afresh: the lap its removed record had must not come back with it.
    EXPECT_EQ(0u, Rec(gone).lap);

    // Records replaced as a whole, by the list or by the stream form.
    CArray<CLapRecord> records;
    CLapRecord replaced;
    replaced.ruid = 7;
    // Placed in the second transponder field, so that the lookup after a replaced list has to
    // cover this field too.
    replaced.competitor.transponder_2 = "44";
    records.Append(replaced, 1);
    state.SetLapRecords(records);
    PlainPass(80000, 44);
    EXPECT_EQ(1u, state.GetLapRecordCount());
    // This transponder had a record in the list that was just replaced. It must get a new one,
    // which makes two, and not be led to a position from the old list.
    PlainPass(81000, gone);
    EXPECT_EQ(2u, state.GetLapRecordCount());
    CRaceState copy(state);
    copy.SetClock(&clock);
    // This passing names neither transponder nor competitor and must leave no record behind: the
    // count of 2 below is taken after it and after the passing of 44.
    copy.handleEvent(CEvent(CEvent::Passing, T0 + 90000, 0));
    CEvent again(CEvent::Passing, T0 + 91000, 0);
    again.passing.transponder = 44;
    again.decoderInfo.location = 7;
    copy.handleEvent(again);
    EXPECT_EQ(2u, copy.GetLapRecordCount());

    // A cleared list, by the scoreboard or by a new run.
    Command(100000, CEvent::UpdateScoreboard);
    // Transponder 44 had a record until the scoreboard command emptied the list, so exactly one
    // new record must appear.
    PlainPass(101000, 44);
    EXPECT_EQ(1u, state.GetLapRecordCount());
    state.ClearLapRecords();
    Command(102000, CEvent::RunStart);
    PlainPass(103000, 44);
    EXPECT_EQ(1u, state.GetLapRecordCount());
    // Time and lap show that the record is new: the earlier passing at 101000 is forgotten, and
    // the one at 103000 merely opens a lap.
    EXPECT_EQ(T0 + 103000, Rec(44).time);
    EXPECT_EQ(0u, Rec(44).lap);
}

// When two records would take a passing, the first in list order does, also when the
// standings have re-ordered them or one matches by uid and the other by transponder.
TEST_F(Engine, PassingGoesToTheFirstRecordInListOrderThatHoldsIt)
{
    Started();
    CLapRecord a;
    a.ruid = 1;
    a.competitor.number = "1";
    a.competitor.transponder_1 = "55";
    // Copying first leaves "55" in the first transponder field of both records, so both really
    // compete for the passing.
    CLapRecord b = a;
    b.ruid = 2;
    b.competitor.number = "2";
    b.competitor.transponder_2 = "0055"; // reads as 55 too
    state.AppendLapRecord(a);
    state.AppendLapRecord(b);
    PlainPass(10000, 55);
    EXPECT_EQ(1u, state.lapRecords[0].ruid);
    EXPECT_EQ(T0 + 10000, state.lapRecords[0].time);
    // The record that loses out must stay untouched; a passing counted for two cars would give
    // both a lap.
    EXPECT_EQ(0u, state.lapRecords[1].time);
    // Swapping the two without changing any transponder shows that the order in the list decides,
    // not the ruid or the order in which the records were added.
    state.MoveLapRecordDown(0); // b first
    ASSERT_EQ(2u, state.lapRecords[0].ruid);
    PlainPass(20000, 55);
    EXPECT_EQ(T0 + 20000, state.lapRecords[0].time);

    // By uid before a later record that holds the transponder.
    CKit kit;
    kit.Command(1000, CEvent::RunStart);
    CLapRecord byUid;
    byUid.ruid = 1;
    byUid.competitor = Driver(1);
    byUid.competitor.uid = "x";
    CLapRecord byNumber;
    byNumber.ruid = 2;
    byNumber.competitor.transponder_1 = "66";
    kit.state.AppendLapRecord(byUid);
    kit.state.AppendLapRecord(byNumber);
    CEvent passing(CEvent::Passing, T0 + 10000, 0);
    // The transponder points to the second record while the competitor data copied below carries
    // the uid of the first. Both match, each by another key, and the earlier in the list takes the
    // passing.
    passing.passing.transponder = 66;
    passing.decoderInfo.location = 7;
    passing.competitor = byUid.competitor;
    EXPECT_EQ(1u, kit.Handle(passing).ruid);
    EXPECT_EQ(2u, kit.state.GetLapRecordCount());
}

// Competitor data that a passing brings in is what the next passing is matched against.
TEST_F(Engine, CompetitorDataTakenFromAPassingIsMatchedFromThen)
{
    Started();
    CEvent first(CEvent::Passing, T0 + 10000, 0);
    first.passing.transponder = 77;
    first.decoderInfo.location = 7;
    first.competitor = Driver(77);
    Handle(first);
    // The copy keeps 77 as the transponder of the passing itself, so it still finds the record by
    // the old number. What changes is the competitor data, which the record takes over.
    CEvent second = first;
    second.time = T0 + 40000;
    second.competitor.transponder_1 = "78"; // the car got another transponder
    Handle(second);
    ASSERT_EQ(1u, state.GetLapRecordCount());
    PlainPass(70000, 78);
    EXPECT_EQ(1u, state.GetLapRecordCount());
    // The passing at 10000 opened the lap, 40000 completed lap 1 and 70000, now as 78, completes
    // lap 2 in the same record.
    EXPECT_EQ(2u, Rec(78).lap);
    PlainPass(100000, 77); // its old transponder belongs to no one now
    EXPECT_EQ(2u, state.GetLapRecordCount());
}

// The fourth argument is the decoder's location: 4 is the way into the pit and 5 the way out. The
// car leaves the count of cars on track for as long as it is in, and both times are kept on the
// record.
TEST_F(Engine, PitLaneVisitsAreRecorded)
{
    Started();
    Pass(10000, 5);
    Pass(20000, 5, 0, 4);
    EXPECT_TRUE(Rec(5).inPit);
    EXPECT_EQ(0u, state.GetCarsOnTrack());
    Pass(30000, 5, 0, 5);
    EXPECT_FALSE(Rec(5).inPit);
    EXPECT_EQ(1u, state.GetCarsOnTrack());
    EXPECT_EQ(std::vector<unsigned long long>({T0 + 20000}), Vec(Rec(5).pitInTimes));
    EXPECT_EQ(std::vector<unsigned long long>({T0 + 30000}), Vec(Rec(5).pitOutTimes));
}

// One drive of seven laps with a single visit to the pit.
struct SPitLapCase {
    const char* name;
    int sorting;
    int method;
    // Timing lines per lap, the start/finish line included; 1 means that line alone.
    unsigned int timelines;
    unsigned int pitAfterLap; // the lap after whose last timeline the kart turns into the pit
    long long pitInDelay;      // after that passing
};

// Laps are the start/finish passings since the start minus one, a lap through the pit lane
// included, as the simulator drives it: the timelines of a lap, the pit-in just after the last
// of them, a quarter lap later the pit-out, and a quarter lap and a sector later the line.
TEST_F(Engine, LapThroughThePitLaneCountsLikeAnyOther)
{
    // In these rows the pit-in comes 0 or 1 ms after another passing of the same kart, far inside
    // the 999 ms within which a second detection is dropped. In the rows with the line only, that
    // other passing is the one that closes the lap, so neither may cost the other its effect.
    const SPitLapCase cases[] = {
        {"qualify, three timelines", CRunType::BestLap, CRunType::TrackLapStart, 3, 2, 0},
        {"qualify, three timelines, pit-in 1 ms later", CRunType::BestLap, CRunType::TrackLapStart, 3, 2, 1},
        {"qualify, line only", CRunType::BestLap, CRunType::TrackLapStart, 1, 2, 0},
        {"qualify, from the first passing", CRunType::BestLap, CRunType::FirstPassingLapStart, 3, 1, 0},
        {"heat, three timelines", CRunType::TotalTime, CRunType::TrackLapStart, 3, 2, 0},
        {"heat, line only", CRunType::TotalTime, CRunType::TrackLapStart, 1, 3, 1},
        {"qualify, pit before the first lap", CRunType::BestLap, CRunType::TrackLapStart, 3, 0, 0},
    };
    const long long lap = 32000;
    for (const SPitLapCase& c : cases) {
        SCOPED_TRACE(c.name);
        CKit kit;
        kit.state.runType.sorting = c.sorting;
        kit.state.runType.timingMethod = c.method;
        kit.state.runType.durationType = CRunType::Minutes;
        kit.state.runType.defaultValue = 10;
        kit.Command(1000, CEvent::RunStart);
        // Integer division: with three timelines a sector is 10666 and a lap 31998. The 2 ms lost
        // do not matter, because the checks below count laps and compare no times.
        const long long sector = lap / c.timelines;
        long long at = 2000;
        // A passing at the pit exit is not a line crossing and must not open or count a lap of its
        // own in the expected sum.
        kit.Pass(at, 1007, 0, 5); // out of the pit at the start
        at += lap / 4;
        unsigned int lineCrossings = 0;
        // Seven rounds, 0 to 6, each crossing the line once at i = 0, give seven crossings and
        // thus six laps, with or without the pit stop.
        for (unsigned int n = 0; n <= 6; ++n) {
            for (unsigned int i = 0; i < c.timelines; ++i) {
                at += sector;
                kit.Pass(at, 1007, i);
                if (i == 0)
                    ++lineCrossings;
            }
            if (n == c.pitAfterLap) {
                kit.Pass(at + c.pitInDelay, 1007, 0, 4);
                at += lap / 4;
                kit.Pass(at, 1007, 0, 5);
                // Half a lap has gone by since the last timeline. The next round adds one sector
                // more before its first passing, which is the line.
                at += lap / 4;
            }
        }
        // The first crossing opens the lap count and completes nothing, hence the minus one. The
        // list of lap times must have the same length, or a lap would be counted without its time.
        EXPECT_EQ(lineCrossings - 1, kit.Rec(1007).lap);
        EXPECT_EQ(lineCrossings - 1, kit.Rec(1007).laptimes.count);
    }
}

// Location 3 is none that the engine handles: it logs the event and still keeps the car as seen on
// track.
TEST_F(Engine, UnknownLocationOnlyMarksTheCarSeen)
{
    CLogCapture log;
    Pass(1000, 5, 0, 3);
    EXPECT_TRUE(log.Contains("Unknown event received?"));
    EXPECT_TRUE(Rec(5).onTrack);
}

// ---- Corrections ----

TEST_F(Engine, RemoveLapsSkipsTheNextLapOutsideTotalTime)
{
    // Sorting by best lap is what makes the removal wait for the next lap, so it is set before the
    // start.
    state.runType.sorting = CRunType::BestLap;
    Command(1000, CEvent::RunStart);
    Pass(10000, 5);
    Pass(40000, 5);
    // Nothing is taken back at once: the lap of 30000 stays and the record merely remembers to
    // skip one.
    For(45000, CEvent::RemoveLaps, 5, 1);
    EXPECT_TRUE(Rec(5).skipNextLap);
    EXPECT_EQ(1u, Rec(5).lap);
    Pass(70000, 5); // consumed: restarts the lap without counting it
    EXPECT_EQ(1u, Rec(5).lap);
    EXPECT_FALSE(Rec(5).skipNextLap);
    Pass(101000, 5);
    // The skipped passing at 70000 still restarted the lap, so the next one measures 101000 -
    // 70000 = 31000. The time from 40000 to 70000 is in no list.
    EXPECT_EQ(std::vector<unsigned long long>({30000, 31000}), Vec(Rec(5).laptimes));
}

// Laps and timeline move together, at 100 a lap. From 2 laps, removing 1 leaves 1 and 100; asking
// for 5 more stops at 0, where an unsigned count would otherwise wrap to a huge number. Adding
// with value 0 means one lap.
TEST_F(Engine, RemoveLapsInTotalTimeSubtractsAtOnceNeverBelowZero)
{
    Started();
    Pass(10000, 5);
    Pass(40000, 5);
    Pass(70000, 5);
    For(75000, CEvent::RemoveLaps, 5, 1);
    EXPECT_EQ(1u, Rec(5).lap);
    EXPECT_EQ(100u, Rec(5).timeline);
    For(76000, CEvent::RemoveLaps, 5, 5);
    EXPECT_EQ(0u, Rec(5).lap);
    EXPECT_EQ(0u, Rec(5).timeline);
    For(77000, CEvent::AddLaps, 5, 0);
    EXPECT_EQ(1u, Rec(5).lap);
    EXPECT_EQ(100u, Rec(5).timeline);
}

// A removal, what happens to the run around it, and the laps that should be left before the undo.
struct SRemovalUndoCase {
    const char* name;
    unsigned int passings;      // start/finish passings 30 s apart: passings - 1 laps
    unsigned long long remove;  // laps asked for, 0 = one
    bool stopBeforeRemoval;
    bool stopBeforeUndo;
    // The undo is then given to a state read back from the stream form, which shows that what the
    // undo needs is stored with the record.
    bool readBackBeforeUndo;
    unsigned int lapsAfterRemoval;
    bool restartBeforeUndo = false;
    bool pauseBeforeUndo = false;
};

// The entry of a removal holds the laps there were, one more while the run runs; the undo
// gives back what the removal took, not what it asked for nor the entry's lap.
TEST(EngineRemovalUndo, GivesBackExactlyTheRemovedLaps)
{
    const SRemovalUndoCase cases[] = {
        {"2 laps, remove 5 while running", 3, 5, false, false, false, 0},
        {"2 laps, remove 2 while running", 3, 2, false, false, false, 0},
        {"3 laps, remove 1 while running", 4, 1, false, false, false, 2},
        {"3 laps, remove one (value 0)", 4, 0, false, false, false, 2},
        {"2 laps, remove 5 after the stop", 3, 5, true, true, false, 0},
        {"2 laps, remove 5 while running, undo after the stop", 3, 5, false, true, false, 0},
        {"2 laps, remove 5, undo after reading back", 3, 5, false, false, true, 0},
        {"2 laps, remove 5, undo after the stop and reading back", 3, 5, false, true, true, 0},
        {"0 laps, remove 1 while running", 1, 1, false, false, false, 0},
        {"2 laps, remove 5 after the stop, undo after a restart", 3, 5, true, false, false, 0, true},
        {"2 laps, remove 5 while running, undo while paused", 3, 5, false, false, false, 0, false,
         true},
    };
    for (const SRemovalUndoCase& c : cases) {
        SCOPED_TRACE(c.name);
        CKit kit;
        kit.state.runType.sorting = CRunType::TotalTime;
        kit.Command(1000, CEvent::RunStart);
        // Passings are 30 s apart; each later event takes the next millisecond, so that no two
        // share a time and their order is plain.
        long long at = 10000;
        for (unsigned int i = 0; i < c.passings; ++i, at += 30000)
            kit.Pass(at, 5);
        // The first passing opens the lap count, so three passings make two laps.
        const unsigned int laps = c.passings - 1;
        if (c.stopBeforeRemoval)
            kit.Command(at++, CEvent::RunStop);
        kit.For(at++, CEvent::RemoveLaps, 5, c.remove);
        EXPECT_EQ(c.lapsAfterRemoval, kit.Rec(5).lap);
        // Skipped when the run was already stopped before the removal, so that the row tests one
        // stop and not two.
        if (c.stopBeforeUndo && !c.stopBeforeRemoval)
            kit.Command(at++, CEvent::RunStop);
        if (c.restartBeforeUndo)
            kit.Command(at++, CEvent::RunStart);
        if (c.pauseBeforeUndo)
            kit.Command(at++, CEvent::RunPause);
        CKit other;
        // The checks go through this reference, so they are the same for the original state and
        // for the one read back.
        CRaceState& target = c.readBackBeforeUndo ? other.state : kit.state;
        if (c.readBackBeforeUndo) {
            // Both clocks must agree, so that the undo finds the restored state at the same moment
            // as the original.
            other.clock.Set(kit.clock.NowMs());
            ReadBack(kit.state, other.state);
        }
        // Sent to the chosen state directly, with the competitor named by number.
        CEvent undo(CEvent::ClearPreviousPenalty, T0 + at, 0);
        undo.competitorNumber = "5";
        target.handleEvent(undo);
        const CLapRecord record = target.FindLapRecord(CString("5"));
        // With 2 laps and 5 asked for, the removal took 2, so the undo gives back 2 and ends at 2.
        // Giving back the 5 asked for would end at 5 laps.
        EXPECT_EQ(laps, record.lap);
        EXPECT_EQ(laps * 100, record.timeline);
        EXPECT_EQ(0u, record.penalties.count);
    }
}

// Corrections given in order, and what the record should hold after the last of them has been
// undone.
struct SUndoCase {
    const char* name;
    std::vector<std::pair<CEvent::Type, unsigned long long>> given;
    unsigned int timepenalty;
    unsigned int gridpenalty;
    unsigned int laps;
    int flag;
};

// Undoing touches the last entry alone and reverses its kind. 10 s and 7 s make 17, less the last
// 7 leaves 10. Of 3 laps, removing 2 leaves 1, and the undo brings back 3. In the last row the 3 s
// go while the removed lap stays removed, so 2 remain. The flag goes back to the type of the entry
// before, or to 0 if there is none.
TEST_F(Engine, ClearPreviousPenaltyUndoesItsOwnKind)
{
    // The kart has done 3 laps by total time when the corrections come.
    const SUndoCase cases[] = {
        {"10 s then 7 s", {{CEvent::Penalty10Sec, 0}, {CEvent::TimePenalty, 7}}, 10, 0, 3,
         CEvent::Penalty10Sec},
        {"positions", {{CEvent::TimePenalty, 4}, {CEvent::PositionPenalty, 2}}, 4, 0, 3,
         CEvent::TimePenalty},
        {"laps removed", {{CEvent::RemoveLaps, 2}}, 0, 0, 3, 0},
        {"flag with seconds", {{CEvent::FlagWarning, 6}}, 0, 0, 3, 0},
        {"laps then seconds", {{CEvent::RemoveLaps, 1}, {CEvent::TimePenalty, 3}}, 0, 0, 2,
         CEvent::RemoveLaps},
    };
    for (const SUndoCase& c : cases) {
        CKit kit;
        kit.state.runType.sorting = CRunType::TotalTime;
        kit.Command(1000, CEvent::RunStart);
        kit.Pass(10000, 5);
        kit.Pass(40000, 5);
        kit.Pass(70000, 5);
        kit.Pass(100000, 5);
        // Counted up by one per correction, so that "previous" has one clear meaning.
        long long at = 101000;
        for (const auto& given : c.given)
            kit.For(at++, given.first, 5, given.second);
        kit.For(at, CEvent::ClearPreviousPenalty, 5);
        const CLapRecord record = kit.Rec(5);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.timepenalty, record.timepenalty);
        EXPECT_EQ(c.gridpenalty, record.gridpenalty);
        EXPECT_EQ(c.laps, record.lap);
        EXPECT_EQ(c.flag, record.flag);
        EXPECT_EQ(c.given.size() - 1, record.penalties.count);
    }
}

// Without an entry there is nothing to reverse. The result has ruid 0 to say so, and the flag from
// the passing before the start must survive.
TEST_F(Engine, ClearPreviousPenaltyWithoutEntriesChangesNothing)
{
    Pass(1000, 5);
    EXPECT_EQ(0u, For(2000, CEvent::ClearPreviousPenalty, 5).ruid);
    EXPECT_EQ(CEvent::DidNotFinish, Rec(5).flag);
}

// Seconds, places and a flag are given first, so that clearing has one of each kind to take back
// along with the three entries.
TEST_F(Engine, ClearPenaltiesTakesBackTimeAndPlaces)
{
    Started();
    Pass(10000, 5);
    For(11000, CEvent::TimePenalty, 5, 10);
    For(12000, CEvent::PositionPenalty, 5, 3);
    For(13000, CEvent::FlagBlack, 5);
    For(14000, CEvent::ClearPenalties, 5);
    const CLapRecord record = Rec(5);
    EXPECT_EQ(0u, record.timepenalty);
    EXPECT_EQ(0u, record.gridpenalty);
    EXPECT_EQ(0u, record.penalties.count);
    EXPECT_EQ(0, record.flag); // a lap is under way
}

// A penalty or flag with its value, and what it should add to the record.
struct SPenaltyCase {
    CEvent::Type type;
    // The seconds or places given with the event; 0 where the type brings its own amount or none
    // is given.
    unsigned long long value;
    unsigned int seconds;
    unsigned int places;
    int recordFlag; // after a passing that started a lap
};

// Each kind is given alone to a car with one lap done. The fixed penalties ignore the value: 9
// given with the 30 s penalty still makes 30. With a flag or a notification the value counts as
// seconds. Flags and notifications also show on the record, penalties in seconds or places leave
// its flag at 0.
TEST_F(Engine, EveryPenaltyKindAddsItsShareAndAnEntry)
{
    const SPenaltyCase cases[] = {
        {CEvent::Penalty3Sec, 0, 3, 0, 0},
        {CEvent::Penalty5Sec, 0, 5, 0, 0},
        {CEvent::Penalty10Sec, 0, 10, 0, 0},
        {CEvent::Penalty30Sec, 0, 30, 0, 0},
        {CEvent::Penalty30Sec, 9, 30, 0, 0}, // the fixed seconds, whatever the value
        {CEvent::TimePenalty, 12, 12, 0, 0},
        {CEvent::PositionPenalty, 4, 0, 4, 0},
        {CEvent::FlagBlue, 0, 0, 0, CEvent::FlagBlue},
        {CEvent::FlagWhite, 0, 0, 0, CEvent::FlagWhite},
        {CEvent::FlagToPit, 0, 0, 0, CEvent::FlagToPit},
        {CEvent::FlagBlack, 0, 0, 0, CEvent::FlagBlack},
        {CEvent::FlagWarning, 2, 2, 0, CEvent::FlagWarning},
        {CEvent::FlagTechnical, 0, 0, 0, CEvent::FlagTechnical},
        {CEvent::Notification, 0, 0, 0, CEvent::Notification},
        {CEvent::Notification, 10, 10, 0, CEvent::Notification}, // seconds given with it are a penalty
        {CEvent::FlagBlackRemovable, 20, 20, 0, CEvent::FlagBlackRemovable},
    };
    for (const SPenaltyCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        CKit kit;
        kit.state.runType.sorting = CRunType::TotalTime;
        kit.Command(1000, CEvent::RunStart);
        kit.Pass(10000, 5);
        kit.Pass(40000, 5);
        const CLapRecord result = kit.For(45000, c.type, 5, c.value);
        EXPECT_EQ(1u, result.ruid);
        const CLapRecord record = kit.Rec(5);
        EXPECT_EQ(c.seconds, record.timepenalty);
        EXPECT_EQ(c.places, record.gridpenalty);
        EXPECT_EQ(c.recordFlag, record.flag);
        ASSERT_EQ(1u, record.penalties.count);
        EXPECT_EQ(static_cast<unsigned int>(c.type), record.penalties[0].type);
        EXPECT_EQ(2u, record.penalties[0].lap); // one lap done, the second under way
        EXPECT_EQ(T0 + 45000, record.penalties[0].time);
        // The record is stamped with the time of the penalty although no passing changed it.
        EXPECT_EQ(T0 + 45000, record.timestamp);
        // The competitor's, not the track's.
        EXPECT_EQ(CEvent::FlagClear, kit.state.flag);
        EXPECT_EQ("", Str(kit.state.flagCompetitorNumber));
    }
}

// A way to take penalties back, and how far the car had come by then.
struct SClearCase {
    CEvent::Type clear;
    int method;
    unsigned int passings; // at 10 s, then every 30 s
    int flag;
};

// Taking the penalties back leaves "Did not start" only on a car that has not started.
TEST_F(Engine, ClearedPenaltiesLeaveDidNotStartOnlyBeforeTheStart)
{
    // The two rows with SFPassingRestart are the hard ones: after two passings the lap is closed
    // and lapStart is 0 again, as for a car that never started. The flag must still come out as 0.
    const SClearCase cases[] = {
        {CEvent::ClearPenalties, CRunType::TrackLapStart, 0, CEvent::DidNotStart},
        {CEvent::ClearPenalties, CRunType::TrackLapStart, 1, 0},
        {CEvent::ClearPenalties, CRunType::SFPassingRestart, 2, 0}, // between laps
        {CEvent::ClearPreviousPenalty, CRunType::TrackLapStart, 0, CEvent::DidNotStart},
        {CEvent::ClearPreviousPenalty, CRunType::SFPassingRestart, 2, 0},
    };
    for (const SClearCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clear << " " << c.method << " " << c.passings);
        CKit kit;
        kit.state.runType.timingMethod = c.method;
        // Gives the car a record before the run, so that the rows without later passings have one
        // to penalize.
        kit.Pass(500, 5); // seen before the start
        kit.Command(1000, CEvent::RunStart);
        for (unsigned int i = 0; i < c.passings; ++i)
            kit.Pass(10000 + 30000 * i, 5);
        kit.For(80000, CEvent::FlagWarning, 5);
        kit.For(81000, c.clear, 5);
        EXPECT_EQ(c.flag, kit.Rec(5).flag);
    }
}

// The blue flag and the 3 s come after the black flag. Both get their entries, which makes three,
// and the seconds add up to 5 + 3 = 8, but the flag shown stays black.
TEST_F(Engine, BlackFlagStaysUntilPenaltiesAreCleared)
{
    Pass(1000, 5);
    For(2000, CEvent::FlagBlack, 5, 5);
    For(3000, CEvent::FlagBlue, 5);
    For(4000, CEvent::Penalty3Sec, 5);
    const CLapRecord record = Rec(5);
    EXPECT_EQ(CEvent::FlagBlack, record.flag);
    EXPECT_EQ(8u, record.timepenalty);
    EXPECT_EQ(3u, record.penalties.count);
}

// The ignored lap takes 60000 - 40000 = 20000 and would be the fastest. It raises the count to 2,
// but the best lap of the record and of the run stays at 30000, and it does not become second best
// either. An entry of type Ignored is kept to tell why.
TEST_F(Engine, IgnoredPassingCountsTheLapButNotForBestLaps)
{
    Started();
    Pass(10000, 5);
    Pass(40000, 5);
    Pass(60000, 5, 0, 7, CEvent::Ignored);
    const CLapRecord record = Rec(5);
    EXPECT_EQ(2u, record.lap);
    EXPECT_EQ(30000u, record.bestlaptime);
    EXPECT_EQ(0u, record.secondbestlaptime);
    ASSERT_EQ(1u, record.penalties.count);
    EXPECT_EQ(static_cast<unsigned int>(CEvent::Ignored), record.penalties[0].type);
    EXPECT_EQ(30000u, state.bestLapTime);
}

// These events write the given number as it is, without working it out from passings. Setting the
// lap count also takes away the flag the car had from before the start, and leaves its timestamp
// at 0.
TEST_F(Engine, ScoreboardUpdatesSetValuesDirectly)
{
    Pass(1000, 5);
    For(2000, CEvent::UpdateLapCount, 5, 7);
    EXPECT_EQ(7u, Rec(5).lap);
    EXPECT_EQ(0, Rec(5).flag);
    EXPECT_EQ(0u, Rec(5).timestamp);
    For(3000, CEvent::UpdateBestLapTime, 5, 61234);
    EXPECT_EQ(61234u, Rec(5).bestlaptime);
    For(4000, CEvent::UpdateBestLap, 5, 3);
    EXPECT_EQ(3u, Rec(5).bestlap);
    For(5000, CEvent::UpdateTotalTime, 5, 987654);
    // The total is stored raw, without T0, and in lapStart as well.
    EXPECT_EQ(987654u, Rec(5).time);
    EXPECT_EQ(987654u, Rec(5).lapStart);
    Command(6000, CEvent::UpdateScoreboard);
    EXPECT_TRUE(state.HasNoLapRecords());
}

// Lap counts a form can carry: a garbled scoreboard feed or a slip of the operator must
// not leave a record with billions of laps, whose lists would not fit memory or the form.
TEST_F(Engine, LapCountsStayWithinWhatTheFormCarries)
{
    // The first count is refused outright and logged, so the record keeps 0 laps. 65534 is the
    // highest count accepted.
    CLogCapture log;
    Started();
    Pass(10000, 5);
    For(11000, CEvent::UpdateLapCount, 5, 4000000000ULL);
    EXPECT_TRUE(log.Contains("Ignore lap count #5=>4000000000"));
    EXPECT_EQ(0u, Rec(5).lap);
    For(12000, CEvent::UpdateLapCount, 5, 65534);
    EXPECT_EQ(65534u, Rec(5).lap);
    For(13000, CEvent::UpdateLapCount, 5, 3);
    // Here the count is cut off instead of refused: from 3 laps, 65531 of the 100000 fit below the
    // limit.
    For(14000, CEvent::AddLaps, 5, 100000);
    EXPECT_EQ(65534u, Rec(5).lap);
    // The 65531 laps really added, at 100 each. The 3 laps set directly before did not move the
    // timeline, so the value is not 65534 * 100.
    EXPECT_EQ(6553100u, Rec(5).timeline);
    // At the limit already: neither laps nor timeline may move any further.
    For(15000, CEvent::AddLaps, 5, 1);
    EXPECT_EQ(65534u, Rec(5).lap);
    EXPECT_EQ(6553100u, Rec(5).timeline);
    const CByteArray form = state.toByteArray(0, false);
    ASSERT_NE(0u, form.count);
    CRaceState read;
    CByteArray bytes = form;
    CStream in(&bytes, 0);
    EXPECT_TRUE(read.Read(in));
    // One position more than the 65534 laps comes back, so the longest list a record can reach
    // survives being written and read.
    EXPECT_EQ(65535u, read.lapRecords[0].positions.count);
}

// Looking up the removed car gives ruid 0, and the other car keeps its ruid 2 although it is now
// first in the list.
TEST_F(Engine, RemoveCompetitorDropsItsRecord)
{
    Pass(1000, 5);
    Pass(1500, 6);
    For(2000, CEvent::RemoveCompetitor, 5);
    ASSERT_EQ(1u, state.GetLapRecordCount());
    EXPECT_EQ(0u, Rec(5).ruid);
    EXPECT_EQ(2u, Rec(6).ruid);
}

// ---- Flags and lights ----

TEST_F(Engine, FlagsAccumulateOverFlaggingPointsUnlessTheRaceFlagIsRed)
{
    // The third argument is the flagging point. The list grows to the highest point used, with
    // None in the gaps: points 2 and 4 make five entries. The race flag belongs to point 0 and
    // stays clear meanwhile.
    Flag(1000, CEvent::FlagYellow, 2);
    Flag(2000, CEvent::FlagSlippery, 4);
    EXPECT_EQ(std::vector<CEvent::Type>({CEvent::None, CEvent::None, CEvent::FlagYellow,
                                         CEvent::None, CEvent::FlagSlippery}),
              std::vector<CEvent::Type>(state.flagStates.data,
                                        state.flagStates.data + state.flagStates.count));
    EXPECT_EQ(CEvent::FlagClear, state.flag);
    Flag(3000, CEvent::FlagRed, 0);
    Flag(4000, CEvent::FlagYellow, 3);
    // Four entries, up to point 3: the slippery flag at point 4 is gone, as is the yellow at point
    // 2 that was shown before the red one. The race flag itself stays red.
    EXPECT_EQ(4u, state.flagStates.count);
    EXPECT_EQ(CEvent::FlagYellow, state.flagStates[3]);
    EXPECT_EQ(CEvent::None, state.flagStates[0]);
    EXPECT_EQ(CEvent::FlagRed, state.flag);
}

// A track flag in force, a flag or penalty given under it, and the track flag that should show
// afterwards.
struct STrackFlagCase {
    const char* name;
    CEvent::Type track;
    CEvent::Type given;
    int named; // 0 by no one, 1 by number, 2 by a selected row (competitor and transponder), 3 by a number no record has
    int flagAfter;
};

// A flag or penalty to one competitor leaves the track's flag out; one that names no competitor
// is shown as the track's.
TEST_F(Engine, TrackFlagStaysWhenACompetitorGetsAFlag)
{
    // The row with the unknown number matters most for the rule: no record can take the flag, yet
    // a competitor was named, so it must not fall back to the track. Without any name, the same
    // blue flag replaces the yellow.
    const STrackFlagCase cases[] = {
        {"blue by number under yellow", CEvent::FlagYellow, CEvent::FlagBlue, 1, CEvent::FlagYellow},
        {"black by number under yellow", CEvent::FlagYellow, CEvent::FlagBlack, 1, CEvent::FlagYellow},
        {"black by row under yellow", CEvent::FlagYellow, CEvent::FlagBlack, 2, CEvent::FlagYellow},
        {"removable black under SLOW", CEvent::FlagSlow, CEvent::FlagBlackRemovable, 1, CEvent::FlagSlow},
        {"white under slippery", CEvent::FlagSlippery, CEvent::FlagWhite, 1, CEvent::FlagSlippery},
        {"to pit under red", CEvent::FlagRed, CEvent::FlagToPit, 2, CEvent::FlagRed},
        {"warning under green", CEvent::FlagGreen, CEvent::FlagWarning, 1, CEvent::FlagGreen},
        {"technical under yellow", CEvent::FlagYellow, CEvent::FlagTechnical, 1, CEvent::FlagYellow},
        {"note under yellow", CEvent::FlagYellow, CEvent::Notification, 1, CEvent::FlagYellow},
        {"5 s penalty under yellow", CEvent::FlagYellow, CEvent::Penalty5Sec, 1, CEvent::FlagYellow},
        {"blue to an unknown number", CEvent::FlagYellow, CEvent::FlagBlue, 3, CEvent::FlagYellow},
        {"blue to no one", CEvent::FlagYellow, CEvent::FlagBlue, 0, CEvent::FlagBlue},
        {"to pit for all", CEvent::FlagClear, CEvent::FlagToPit, 0, CEvent::FlagToPit},
    };
    for (const STrackFlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        CKit kit;
        kit.state.runType.sorting = CRunType::TotalTime;
        kit.Command(1000, CEvent::RunStart);
        kit.Pass(10000, 22);
        // A second kart that is not named in any row; it must end without a penalty entry.
        kit.Pass(11000, 24);
        kit.Flag(20000, c.track, 0);
        CEvent event(c.given, T0 + 30000, 0);
        if (c.named == 1)
            event.competitorNumber = "22";
        // No kart in this run has this number.
        if (c.named == 3)
            event.competitorNumber = "99";
        // A selected row sends the competitor's data and transponder instead of a typed number.
        if (c.named == 2) {
            event.competitor = Driver(22);
            event.passing.transponder = 22;
        }
        const CLapRecord changed = kit.Handle(event);
        EXPECT_EQ(c.flagAfter, kit.state.flag);
        EXPECT_EQ("", Str(kit.state.flagCompetitorNumber));
        if (c.named == 1 || c.named == 2) {
            EXPECT_EQ(22u, changed.competitor.transponder_1.toUInt64());
            ASSERT_EQ(1u, kit.Rec(22).penalties.count);
            EXPECT_EQ(static_cast<unsigned int>(c.given), kit.Rec(22).penalties[0].type);
        }
        EXPECT_EQ(0u, kit.Rec(24).penalties.count);
        // Only the operator takes the track's flag in.
        kit.Flag(40000, CEvent::FlagClear, 0);
        EXPECT_EQ(CEvent::FlagClear, kit.state.flag);
    }
}

// In a stopped run, clearing the flag also puts out the red light left on. In a running one the
// green light stays, so the same command must not touch it.
TEST_F(Engine, ClearFlagSwitchesTheLightsOffWhileStopped)
{
    Command(1000, CEvent::LightsRed);
    EXPECT_EQ(CEvent::LightsRed, state.lights);
    Flag(2000, CEvent::FlagClear, 0);
    EXPECT_EQ(CEvent::LightsOff, state.lights);
    Command(3000, CEvent::RunStart);
    Command(4000, CEvent::LightsGreen);
    Flag(5000, CEvent::FlagClear, 0);
    EXPECT_EQ(CEvent::LightsGreen, state.lights);
}

// ---- Run states and the clock ----

TEST_F(Engine, PauseHoldsTheRunningTime)
{
    // Ten minutes are set so that the remaining time can be checked along with the running time.
    state.runType.durationType = CRunType::Minutes;
    state.runType.defaultValue = 10;
    Command(1000, CEvent::RunStart);
    Pass(2000, 5);
    Pass(40000, 5);
    // The clock moves on without an event, and the running time has to follow: 61000 - 1000 =
    // 60000.
    clock.Set(T0 + 61000);
    state.PauseCheck();
    EXPECT_EQ(60000u, state.GetRunningTime());
    Command(61000, CEvent::RunPause);
    clock.Set(T0 + 121000);
    state.PauseCheck();
    // A minute has passed in the pause, but the running time stays at 60000, which leaves 10:00 -
    // 1:00 = 09:00.
    EXPECT_EQ(60000u, state.GetRunningTime());
    EXPECT_EQ("09:00", Str(state.GetRemaining(false, false, false, false, false)));
    Command(121000, CEvent::RunStart); // resume
    clock.Set(T0 + 131000);
    // Since the start 130000 ms have passed, less the pause of 60000, which leaves 70000. The
    // start command resumed the run here, so the run number stays 1.
    EXPECT_EQ(70000u, state.GetRunningTime());
    EXPECT_EQ(1u, state.runNumber);
}

// The restart moves startTime to 9000, while firstStartTime keeps the original 1000 and the run
// number stays 1.
TEST_F(Engine, StartAfterStopRestartsWithoutANewRunNumber)
{
    Command(1000, CEvent::RunStart);
    Command(5000, CEvent::RunStop);
    EXPECT_EQ(T0 + 5000, state.stopTime);
    Command(9000, CEvent::RunStart);
    EXPECT_EQ(1u, state.runNumber);
    EXPECT_EQ(T0 + 1000, state.firstStartTime);
    EXPECT_EQ(T0 + 9000, state.startTime);
}

// Preparing already takes the run number and the first start time. The start that follows must not
// count a second run; it sets just startTime.
TEST_F(Engine, PrepareStartsTheRunNumberAndHoldsTheClock)
{
    Command(1000, CEvent::RunPrepared);
    EXPECT_EQ(CRaceState::Prepared, state.runState);
    EXPECT_EQ(1u, state.runNumber);
    EXPECT_EQ(T0 + 1000, state.firstStartTime);
    Command(5000, CEvent::RunStart);
    EXPECT_EQ(1u, state.runNumber);
    EXPECT_EQ(T0 + 5000, state.startTime);
}

// Gives the run a lap, a penalty and a chequered flag first, so that each of them has something to
// lose when the start is undone.
TEST_F(Engine, UndoStartThrowsTheResultsAway)
{
    Started();
    Pass(10000, 5);
    Pass(40000, 5);
    For(41000, CEvent::TimePenalty, 5, 5);
    Command(42000, CEvent::FlagCheckered);
    Command(43000, CEvent::RunUndoStart);
    const CLapRecord record = Rec(5);
    EXPECT_EQ(0u, record.lap);
    EXPECT_EQ(0u, record.bestlaptime);
    EXPECT_EQ(0u, record.timepenalty);
    EXPECT_EQ(0u, record.penalties.count);
    EXPECT_FALSE(record.awaitingFinish);
    EXPECT_FALSE(state.finishing);
    EXPECT_EQ(T0 + 43000, state.startTime);
    // Taken from the car's last passing at 40000, not from the undo at 43000.
    EXPECT_EQ(T0 + 40000, record.startReference);
}

// ---- Best laps at the stop ----

TEST_F(Engine, StopAddsTimePenaltiesToBestLapsOnceAndOnlyToCarsWithOne)
{
    // The laps of kart 5 are 30000 and 31000, and its 5 s go onto both at the stop: 35000 and
    // 36000. Kart 6 has a penalty too but no lap; 0 means no best lap and must stay 0, or the
    // penalty alone would look like a lap of 5 s.
    state.runType.sorting = CRunType::BestLap;
    Command(1000, CEvent::RunStart);
    Pass(10000, 5);
    Pass(40000, 5);
    Pass(71000, 5);
    Pass(12000, 6); // one passing: no lap, no best lap
    For(72000, CEvent::Penalty5Sec, 5);
    For(72500, CEvent::Penalty5Sec, 6);
    Command(80000, CEvent::RunStop);
    EXPECT_EQ(35000u, Rec(5).bestlaptime);
    EXPECT_EQ(36000u, Rec(5).secondbestlaptime);
    EXPECT_EQ(0u, Rec(6).bestlaptime);
    EXPECT_EQ(0u, Rec(6).secondbestlaptime);
    Command(81000, CEvent::RunStop);
    // A second stop must not add the 5 s again, which would give 40000.
    EXPECT_EQ(35000u, Rec(5).bestlaptime);

    // After a restart the bests are plain again, and the next stop adds the penalty once.
    Command(90000, CEvent::RunStart);
    EXPECT_EQ(30000u, Rec(5).bestlaptime);
    // Measured from the last passing at 71000, across stop and restart.
    Pass(102000, 5); // 31 s
    Command(110000, CEvent::RunStop);
    EXPECT_EQ(35000u, Rec(5).bestlaptime);
    EXPECT_EQ(36000u, Rec(5).secondbestlaptime);
}

// Best laps 30 s and 31 s, a 5 s penalty, stopped.
class StoppedBestLapRun : public Engine {
protected:
    // Leaves kart 5 at 30 s + 5 s = 35 s behind kart 6 at 33 s, although its plain lap is faster.
    // Adding or removing the penalty therefore changes the order, which the tests of this fixture
    // rely on.
    void SetUp() override
    {
        state.runType.sorting = CRunType::BestLap;
        Command(1000, CEvent::RunStart);
        Pass(10000, 5);
        Pass(40000, 5);
        Pass(71000, 5);
        // Sent after the passing at 71000 although it is older. Passing times need to rise per
        // car, not across cars.
        Pass(11000, 6);
        Pass(44000, 6); // 33 s
        For(72000, CEvent::Penalty5Sec, 5);
        Command(80000, CEvent::RunStop);
    }
};

TEST_F(StoppedBestLapRun, PenaltyGoesInOncePerStopAlsoAfterTheStreamForm)
{
    ASSERT_EQ(35000u, Rec(5).bestlaptime);
    ASSERT_EQ(36000u, Rec(5).secondbestlaptime);

    // The recovery file after a crash, and a plain copy: each restarted and stopped again.
    CKit recovered;
    recovered.clock.Set(clock.NowMs());
    ReadBack(state, recovered.state);
    CKit copied;
    copied.clock.Set(clock.NowMs());
    copied.state = state;
    // The state must carry along that the penalty is already in the bests. Without that, the
    // restart would leave 35000 in place, or the next stop would add 5 s on top and give 40000.
    for (CKit* kit : {&recovered, &copied}) {
        EXPECT_EQ(35000u, kit->Rec(5).bestlaptime);
        kit->Command(90000, CEvent::RunStart);
        EXPECT_EQ(30000u, kit->Rec(5).bestlaptime);
        EXPECT_EQ(31000u, kit->Rec(5).secondbestlaptime);
        kit->Command(95000, CEvent::RunStop);
        EXPECT_EQ(35000u, kit->Rec(5).bestlaptime);
        EXPECT_EQ(36000u, kit->Rec(5).secondbestlaptime);
        // Kart 6 has no penalty, so stops and restarts leave its time alone.
        EXPECT_EQ(33000u, kit->Rec(6).bestlaptime);
    }
}

TEST_F(StoppedBestLapRun, RestartTakesThePenaltyOutForTheStandingsAndDisplayCopiesAtOnce)
{
    EXPECT_EQ(6u, state.lapRecords[0].competitor.number.toUInt()); // 33 s beats 35 s
    EXPECT_EQ(2u, Rec(5).pos);
    // Kept before the restart, to show later that the restart stamped the record anew without any
    // passing.
    const unsigned long long stamped = Rec(5).timestamp;
    unsigned long long since = state.raceTime;
    Command(90000, CEvent::RunStart);
    EXPECT_EQ(30000u, Rec(5).bestlaptime);
    // 30 s now beats 33 s, and the order must change with the restart itself, not with the next
    // passing.
    EXPECT_EQ(1u, Rec(5).pos);
    EXPECT_EQ(2u, Rec(6).pos);
    EXPECT_GT(Rec(5).timestamp, stamped);
    // A display copy that had the stopped state is sent the changed record.
    CByteArray delta = state.toByteArray(since, false);
    CRaceState shown;
    CStream in(&delta, 0);
    ASSERT_TRUE(shown.Read(in));
    ASSERT_LE(1u, shown.GetLapRecordCount());
    // The form holds what changed since the stopped state. A best lap changed without a new stamp
    // would be left out, and the display would go on showing 35 s.
    EXPECT_EQ(30000u, shown.FindLapRecord(CString("5")).bestlaptime);
    // The stop itself re-ranks and stamps in the same way.
    since = state.raceTime;
    Command(95000, CEvent::RunStop);
    EXPECT_EQ(2u, Rec(5).pos);
    EXPECT_GT(Rec(5).timestamp, since);
}

TEST_F(StoppedBestLapRun, PenaltiesGivenOrTakenBackWhileStoppedCountAtOnce)
{
    // While stopped, the penalty goes into the best lap at once: 33 s + 4 s = 37 s, which puts
    // kart 5 ahead with its 35 s.
    For(81000, CEvent::TimePenalty, 6, 4); // 33 s + 4 s
    EXPECT_EQ(37000u, Rec(6).bestlaptime);
    EXPECT_EQ(1u, Rec(5).pos);
    For(82000, CEvent::ClearPreviousPenalty, 5);
    EXPECT_EQ(30000u, Rec(5).bestlaptime);
    EXPECT_EQ(31000u, Rec(5).secondbestlaptime);
    For(83000, CEvent::FlagWarning, 5, 2);
    // The 5 s were taken back just before, so this is 30 s plus the 2 s of the warning.
    EXPECT_EQ(32000u, Rec(5).bestlaptime);
    For(84000, CEvent::ClearPenalties, 6);
    EXPECT_EQ(33000u, Rec(6).bestlaptime);
    // The restart takes out what the bests hold now, whatever the stop put in.
    Command(90000, CEvent::RunStart);
    // 32 s less the 2 s still in force. Taking out the 5 s that the stop had added would give 27
    // s.
    EXPECT_EQ(30000u, Rec(5).bestlaptime);
    EXPECT_EQ(33000u, Rec(6).bestlaptime);
}


// The lap log keeps a snapshot of every passing of a run; if the snapshots held on to the
// record's passing times, each later passing would copy the record's table of laps, and a
// 24-hour run's lap log would grow with the square of its laps.
TEST_F(Engine, LapLogSnapshotsLeaveTheRecordsPassingTimesUnshared)
{
    // Drives 20 rounds over three timelines and checks after each passing that the record is the
    // sole holder of its passing times.
    Started();
    for (unsigned int lap = 0; lap < 20; ++lap)
        for (unsigned int timeline = 0; timeline < 3; ++timeline)
        {
            Pass(10000 + lap * 45000 + timeline * 15000, 5, timeline == 0 ? 0 : timeline);
            ASSERT_FALSE(state.lapRecords[0].passingTimes.IsShared()) << "lap " << lap << ", timeline " << timeline;
        }
    CArray<CLapRecord> log;
    ASSERT_EQ(60u, state.GetLapLog(0, log));
    // The last snapshot goes without passing times but keeps the plain values such as the lap
    // count. The record itself still has the whole table.
    EXPECT_EQ(0u, log[59].passingTimes.count);
    EXPECT_EQ(19u, log[59].lap);
    EXPECT_EQ(19u, Rec(5).lap);
    // Round 19 crosses the line at 10000 + 19 * 45000 = 865000 and completes lap 19, because the
    // first crossing completed none.
    EXPECT_EQ(T0 + 10000 + 19 * 45000ull, Rec(5).passingTimes[19][0]);
}

// The engine's short result is the whole one less the per-lap lists, event by event.
TEST(EngineResult, EngineResultWithoutLapListsIsTheWholeResultLessTheLists)
{
    CKit whole;
    CKit brief;
    whole.state.runType.sorting = CRunType::TotalTime;
    brief.state.runType.sorting = CRunType::TotalTime;
    unsigned int records = 0;
    // Both states get the same events at the same clock time, so a difference can come from the
    // form of the result alone.
    for (const CEvent& event : TwoKartRun()) {
        whole.clock.Set(event.time);
        brief.clock.Set(event.time);
        const CLapRecord full = whole.state.handleEvent(event);
        const CLapRecord lean = brief.state.handleEvent(event, CRaceState::WithoutLapLists);
        SCOPED_TRACE("event " + std::to_string(event.type) + " at " + std::to_string(event.time - T0));
        // The whole result is cut down to a snapshot and compared with the short one in written
        // form, so that a difference in a field not named here would show too.
        EXPECT_EQ(RecordHex(CLapRecord::LapLogSnapshot(full)), RecordHex(lean));
        // The counts are unsigned, so their sum is 0 just when each of the four is 0.
        EXPECT_EQ(0u, lean.laptimes.count + lean.positions.count + lean.leaderLap.count + lean.passingTimes.count);
        if (full.ruid != 0)
            ++records;
    }
    // Guards the comparison above: if the events were refused, both results would be empty and
    // equal, and the test would pass without testing anything.
    EXPECT_EQ(39u, records);
    EXPECT_EQ(5u, whole.Rec(5).laptimes.count) << "the whole result's lists are there";
    // Both states went the same way.
    for (unsigned long long kart : {5ull, 6ull})
        EXPECT_EQ(RecordHex(whole.Rec(kart)), RecordHex(brief.Rec(kart)));
}

// A team kart carries one transponder per driver; the record holding both keeps the kart's laps
// whichever of them crosses the line, with passings carrying the competitor's data (the driver
// table's uid) or none (a plain decoder).
TEST_F(Engine, TeamKartChangingTransponderKeepsOneRecord)
{
    // The same drive with and without competitor data, since the record is then reached by
    // different means and must be the same one both times.
    for (const bool withData : {false, true})
    {
        SCOPED_TRACE(withData ? "passings with competitor data" : "plain passings");
        CKit kit;
        kit.state.runType.sorting = CRunType::TotalTime;
        CLapRecord kart;
        kart.ruid = 1;
        kart.competitor.datasource = 1;
        kart.competitor.uid = "team-7";
        kart.competitor.number = "7";
        kart.competitor.team = "Team Seven";
        // Both transponders are in the record from the beginning; the change of driver needs no
        // new data.
        kart.competitor.transponder_1 = "1111";
        kart.competitor.transponder_2 = "2222";
        ASSERT_TRUE(kit.state.AppendLapRecord(kart));
        kit.Command(1000, CEvent::RunStart);
        // First driver on 1111 for the start and two laps, the second on 2222 for two more.
        const unsigned long long transponders[] = {1111, 1111, 1111, 2222, 2222};
        // Passings come at 10000, 55000, 100000, 145000 and 190000. The driver changes after the
        // third, so the third lap is opened by 1111 and closed by 2222. Four laps of 45000 in one
        // record show that it was not split.
        for (unsigned int i = 0; i < 5; ++i)
        {
            CEvent event(CEvent::Passing, T0 + 10000 + i * 45000ull, 0);
            event.passing.transponder = transponders[i];
            event.decoderInfo.location = 7;
            if (withData)
                event.competitor = kart.competitor;
            kit.Handle(event);
        }
        ASSERT_EQ(1u, kit.state.GetLapRecordCount());
        CLapRecord record;
        ASSERT_TRUE(kit.state.GetLapRecord(0, record));
        EXPECT_EQ(1u, record.ruid);
        EXPECT_EQ(4u, record.lap);
        EXPECT_EQ(std::vector<unsigned long long>(4, 45000ull), Vec(record.laptimes));
        EXPECT_EQ(T0 + 10000 + 4 * 45000ull, record.time);
        // Passing on the second transponder must not swap the two fields or overwrite either.
        EXPECT_EQ("1111", Str(record.competitor.transponder_1));
        EXPECT_EQ("2222", Str(record.competitor.transponder_2));
        // The second transponder alone also leads to the record, as a search by the text an
        // operator would type.
        EXPECT_EQ("7", Str(kit.state.FindLapRecord(CString("2222")).competitor.number));
    }
}

} // namespace
