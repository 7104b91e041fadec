// The RMonitor feed over 127.0.0.1, read by a plain socket client, with the feed's cycles run by
// the test on a race driven through the race engine: the records byte for byte, the order of a
// cycle, when records are sent again, the two switches, and a port already taken. Times of day
// are checked against date(1).
#include "tests/feeds/RMonitorFixture.h"

#include "common/feeds/RMonitorRecord.h"
#include "tests/base/LogCapture.h"
#include "tests/base/TestBytes.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace rmon;

namespace
{
using Lines = std::vector<std::string>;

// The local time of day and date of epoch seconds in the $I form.
std::string ResetOf(unsigned long long epochSeconds)
{
    // LC_ALL=C keeps the month names in English whatever the machine's locale, and the quotes
    // inside the format are part of the record.
    std::string text =
        CommandOutput("LC_ALL=C date -d @" + std::to_string(epochSeconds) + " '+\"%H:%M:%S.000\",\"%d %b %y\"'");
    // The command's output ends in a line feed, which must go because the lines of a cycle are
    // compared without their ends. The test for empty keeps size() - 1 from wrapping round when
    // date gave no output.
    text.resize(text.empty() ? 0 : text.size() - 1);
    return "$I," + text;
}

const CDriver kAnna = Competitor("R1", "7", 1007, "Anna", "Alpha", "Junior");
// With an empty first argument the records show "1009" where Anna's show "R1", so the two cover
// both sources of a competitor's id.
const CDriver kBert = Competitor("", "9", 1009, "Bert", "Beta", "Senior");

class RMonitorFeed : public CRMonitorFixture
{
};

// ---- Record texts ----

struct SSafeCase
{
    const char* in;
    const char* out;
};

TEST(RMonitorRecord, SafeTextReplacesCommasQuotesAndLineEnds)
{
    // Each character is replaced by one other, so the length stays: the comma becomes a semicolon,
    // the quote an apostrophe, and "\r\n" two spaces, not one.
    const SSafeCase cases[] = {{"plain", "plain"},
                               {"O\"Brien, Jr.", "O'Brien; Jr."},
                               {"a\r\nb", "a  b"},
                               {",,\"\"", ";;''"},
                               {"", ""}};
    // One record serves all the cases, so Begin has to drop the text of the case before; otherwise
    // the second comparison would fail.
    CRMonitorRecord record;
    for (const SSafeCase& c : cases)
    {
        // Text writes the field in quotes and Plain writes it bare, but both clean it alike. The
        // empty input gives $X,"", and then the line end.
        record.Begin("$X").Text(CString(c.in)).Plain(CString(c.in));
        EXPECT_EQ(TextOf(record.End()), std::string("$X,\"") + c.out + "\"," + c.out + "\r\n") << c.in;
    }
}

TEST(RMonitorRecord, BytesAreLatin1WithAQuestionMarkBeyond)
{
    CRMonitorRecord record;
    // U+00E4 is Latin-1, U+20AC is not.
    record.Begin("$C").Number(3u).Text(CString("J\xc3\xa4rvi \xe2\x82\xac"));
    // The two UTF-8 bytes C3 A4 come out as the single byte E4, and the three bytes of U+20AC as
    // one question mark: one output byte for each character, not for each input byte.
    EXPECT_EQ(TextOf(record.End()), "$C,3,\"J\xe4rvi ?\"\r\n");
}

struct SDurationCase
{
    unsigned long long ms;
    const char* withMs;
    const char* withoutMs;
};

TEST(RMonitorRecord, DurationsWriteTheirHoursInFull)
{
    // Hours do not wrap at a day: 90001000 ms is 25 hours and 1 second. They take a third digit
    // when needed, as 100 hours shows. Without milliseconds the value is cut, not rounded: 3599999
    // stays at 00:59:59.
    const SDurationCase cases[] = {{0, "00:00:00.000", "00:00:00"},
                                   {61001, "00:01:01.001", "00:01:01"},
                                   {3599999, "00:59:59.999", "00:59:59"},
                                   {86399999, "23:59:59.999", "23:59:59"},
                                   {90001000, "25:00:01.000", "25:00:01"},
                                   {360000000, "100:00:00.000", "100:00:00"}};
    for (const SDurationCase& c : cases)
    {
        EXPECT_EQ(std::string(CRMonitorRecord::Duration(c.ms, true).c_str()), c.withMs) << c.ms;
        EXPECT_EQ(std::string(CRMonitorRecord::Duration(c.ms, false).c_str()), c.withoutMs) << c.ms;
    }
}

struct SFlagCase
{
    unsigned runState;
    int flag;
    bool finished;
    const char* text;
};

TEST(RMonitorRecord, FlagTextFollowsTheRunStateAndTheFlag)
{
    // The texts are padded to six characters, on which HeartbeatFlags below relies. Finished turns
    // a running yellow into "Finish" but does not override red, and red shows in the stopped and
    // prepared states too. Yellow shows only while running: stopped or paused it is blank. A run
    // state outside the known ones, here 7, gives an empty text instead of six spaces.
    const SFlagCase cases[] = {
        {CRaceState::Running, CEvent::FlagClear, false, "Green "},
        {CRaceState::Running, CEvent::FlagYellow, false, "Yellow"},
        {CRaceState::Running, CEvent::FlagDoubleYellow, false, "Yellow"},
        {CRaceState::Running, CEvent::FlagYellow, true, "Finish"},
        {CRaceState::Running, CEvent::FlagRed, true, "Red   "},
        {CRaceState::Stopped, CEvent::FlagRed, false, "Red   "},
        {CRaceState::Prepared, CEvent::FlagRed, false, "Red   "},
        {0, CEvent::FlagClear, false, "      "},
        {CRaceState::Stopped, CEvent::FlagYellow, false, "      "},
        {CRaceState::Prepared, CEvent::FlagClear, false, "      "},
        {CRaceState::Paused, CEvent::FlagYellow, false, "      "},
        {7, CEvent::FlagClear, false, ""},
    };
    for (const SFlagCase& c : cases)
        EXPECT_STREQ(CRMonitorServer::FlagText(c.runState, c.flag, c.finished), c.text)
            << c.runState << " " << c.flag << " " << c.finished;
}

// ---- Sorting ----

CLapRecord Record(const char* uid, unsigned grid, unsigned laps, unsigned long long last,
                  unsigned long long best)
{
    // The uid also serves as the number, which is what Order prints to tell the records apart.
    CLapRecord r;
    r.competitor = Competitor(uid, uid, 1, "", uid, "");
    r.grid = grid;
    r.lap = laps;
    r.timeline = laps; // the race order counts the lines crossed
    r.time = last;
    // A zero time also means no start reference, so such a record looks like a kart that has not
    // passed yet.
    r.startReference = last ? 1000 : 0;
    r.bestlaptime = best;
    r.bestlap = best ? 1 : 0;
    return r;
}

// Shows two things at once: the sequence of the text is the order of the array, and each number is
// the position written into the record.
std::string Order(const CArray<CLapRecord>& records)
{
    std::string out;
    for (unsigned i = 0; i < records.count; ++i)
        out += std::string(records.data[i].competitor.number.c_str()) + "=" + std::to_string(records.data[i].pos) + " ";
    return out;
}

TEST(RMonitorSort, PositionsComeFromTheGridUntilSomebodyPassed)
{
    CArray<CLapRecord> records;
    records.Append(Record("a", 3, 0, 0, 0), 1);
    records.Append(Record("b", 1, 0, 0, 0), 1);
    records.Append(Record("c", 2, 0, 0, 0), 1);
    // The array keeps its order a, b, c and only the positions are filled in from the grid, unlike
    // the next test, where the records themselves are moved.
    CRMonitorServer::SortLapRecordsForFeed(records, CRunType::TotalTime);
    EXPECT_EQ(Order(records), "a=3 b=1 c=2 ");

    CArray<CLapRecord> empty;
    CRMonitorServer::SortLapRecordsForFeed(empty, CRunType::TotalTime);
    EXPECT_EQ(empty.count, 0u);
}

TEST(RMonitorSort, RaceAndBestLapOrdersNumberThePositions)
{
    CArray<CLapRecord> records;
    // b leads on laps, c has the best lap.
    records.Append(Record("a", 1, 2, 90000, 40000), 1);
    // On total time b's 3 laps beat the 2 of the others, and a is ahead of c by reaching them at
    // 90000 against 91000. On best laps 29000, 30000 and 40000 give c, b, a.
    records.Append(Record("b", 2, 3, 95000, 30000), 1);
    records.Append(Record("c", 3, 2, 91000, 29000), 1);
    // Copied before the first call, because sorting works in place and the second order has to
    // start from the unsorted records.
    CArray<CLapRecord> bestLaps = records;
    CRMonitorServer::SortLapRecordsForFeed(records, CRunType::TotalTime);
    EXPECT_EQ(Order(records), "b=1 a=2 c=3 ");
    CRMonitorServer::SortLapRecordsForFeed(bestLaps, CRunType::BestLap);
    EXPECT_EQ(Order(bestLaps), "c=1 b=2 a=3 ");
}

// ---- Cycles ----

TEST_F(RMonitorFeed, TheFirstClientOfARunningRunGetsEveryRecordInOrder)
{
    StartServer();
    Connect();
    StartLapRun(0, 10);
    // The run's clock starts one second after the time given to StartLapRun, so a passing at 31000
    // is 30 seconds into the run. At 62000 Anna has a total of 61 seconds and a lap of 62000 -
    // 31000 = 31 seconds. Bert's 31500 gives 30.5 seconds and no lap yet.
    PassAs(31000, kAnna, 1007);
    PassAs(31500, kBert, 1009);
    PassAs(62000, kAnna, 1007);
    const std::string reset = ResetOf(1700000001);
    // The 9 is the 10 laps of the run less the leader's one. The positions appear twice because
    // the announcement and the two passes each write them; the passes send a $J before its $G and
    // leave every $H to the end.
    const Lines expected = {
        "$F,9,\"00:00:00\",\"" + std::string(CurrentDateTime().toString(CString("hh:mm:ss")).c_str()) +
            "\",\"00:01:01\",\"Green \"",
        reset,
        reset,
        reset,
        "$B,1,\"Final\"",
        // The full announcement, in race order.
        "$C,1,\"Junior\"",
        "$COMP,\"R1\",\"7\",1,\"Anna\",\"Alpha\",\"FIN\",\"\"",
        "$A,\"R1\",\"7\",1007,\"Anna\",\"Alpha\",\"FIN\",1",
        "$G,1,\"R1\",1,\"00:01:01.000\"",
        "$H,1,\"R1\",1,\"00:00:31.000\"",
        "$C,2,\"Senior\"",
        "$COMP,\"1009\",\"9\",2,\"Bert\",\"Beta\",\"FIN\",\"\"",
        "$A,\"1009\",\"9\",1009,\"Bert\",\"Beta\",\"FIN\",2",
        "$G,2,\"1009\",0,\"00:00:30.500\"",
        "$H,2,\"1009\",0,\"00:00:00.000\"",
        // Pass 1: everything is new to a new feed.
        "$J,\"R1\",\"00:00:31.000\",\"00:01:01.000\"",
        "$G,1,\"R1\",1,\"00:01:01.000\"",
        "$J,\"1009\",\"00:00:00.000\",\"00:00:30.500\"",
        "$G,2,\"1009\",0,\"00:00:30.500\"",
        // Pass 2, in best-lap order.
        "$H,1,\"R1\",1,\"00:00:31.000\"",
        "$H,2,\"1009\",0,\"00:00:00.000\"",
    };
    const Lines cycle = Cycle();
    ASSERT_EQ(cycle.size(), expected.size()) << cycle.size();
    // Starts at 1 because the heartbeat holds the time of day and is compared in pieces below.
    for (size_t i = 1; i < expected.size(); ++i)
        EXPECT_EQ(cycle[i], expected[i]) << i;
    // The clock may have turned a second between the two readings.
    EXPECT_EQ(cycle[0].substr(0, 18), expected[0].substr(0, 18));
    // The time of day fills characters 17 to 24, so the comparison goes on after its closing quote
    // at 25.
    EXPECT_EQ(cycle[0].substr(26), expected[0].substr(26));

    // Nothing changed: a heartbeat alone.
    EXPECT_EQ(Tags(Cycle()), Lines({"$F"}));

    // One passing: that kart's passing and positions, nothing else.
    PassAs(92000, kBert, 1009);
    // Bert's lap is 92000 - 31500 = 60.5 seconds and his total 92000 - 1000 = 91 seconds. He now
    // has one lap like Anna but reached it later, and his best lap is slower than her 31 seconds,
    // so he stays second in both orders and nothing is sent for her.
    const Lines next = Cycle();
    ASSERT_EQ(next.size(), 4u);
    EXPECT_EQ(next[1], "$J,\"1009\",\"00:01:00.500\",\"00:01:31.000\"");
    EXPECT_EQ(next[2], "$G,2,\"1009\",1,\"00:01:31.000\"");
    EXPECT_EQ(next[3], "$H,2,\"1009\",1,\"00:01:00.500\"");
}

struct SCompetitorFlagCase
{
    // The number is the kart number, 7 or 9, not the 1007 or 1009 used for the passings.
    CEvent::Type type;
    unsigned long long number;
};

// The flag fields of a cycle's heartbeats, each once.
Lines HeartbeatFlags(const Lines& cycle)
{
    Lines flags;
    for (const std::string& line : cycle)
        if (line.substr(0, 3) == "$F," && line.size() >= 8)
        {
            // The last nine characters are the comma, two quotes and the six of the padded flag
            // text, for example ,"Yellow".
            const std::string flag = line.substr(line.size() - 9);
            // Repeats are dropped, so a result with one entry proves that all the heartbeats of
            // the cycle agree, however many there were.
            if (std::find(flags.begin(), flags.end(), flag) == flags.end())
                flags.push_back(flag);
        }
    return flags;
}

// A flag or penalty to one kart does not lift the track's yellow from the scoreboard.
TEST_F(RMonitorFeed, HeartbeatKeepsTheTrackYellowWhileCompetitorsGetFlags)
{
    StartServer();
    Connect();
    StartLapRun(0, 10);
    PassAs(31000, kAnna, 1007);
    PassAs(31500, kBert, 1009);
    Flag(40000, CEvent::FlagYellow, 0);
    const SCompetitorFlagCase cases[] = {{CEvent::FlagBlue, 7},
                                         {CEvent::FlagBlack, 9},
                                         {CEvent::FlagWarning, 7},
                                         {CEvent::Penalty10Sec, 9},
                                         {CEvent::ClearPenalties, 9}};
    long long at = 41000;
    for (const SCompetitorFlagCase& c : cases)
    {
        // The time is raised before use, so the commands run from 42000 to 46000, after the yellow
        // at 40000, and the clear flag follows at 47000.
        For(at += 1000, c.type, c.number);
        EXPECT_EQ(HeartbeatFlags(Cycle()), Lines({",\"Yellow\""})) << c.type;
    }
    Flag(at + 1000, CEvent::FlagClear, 0);
    EXPECT_EQ(HeartbeatFlags(Cycle()), Lines({",\"Green \""}));
}

TEST_F(RMonitorFeed, StoppingSendsNoRunOnceAndBlankHeartbeats)
{
    StartServer();
    Connect();
    // Stopped from the start: heartbeats only, no $B,9999.
    EXPECT_EQ(Tags(Cycle()), Lines({"$F"}));
    StartLapRun(0, 10);
    PassAs(31000, kAnna, 1007);
    // Lets the feed see the run while it is running, so that the stop is a change between two
    // cycles. The first cycle above shows that a feed which has only seen a stopped race sends no
    // $B,9999.
    Cycle();
    Command(40000, CEvent::RunStop);
    const Lines stopped = Cycle();
    ASSERT_EQ(stopped.size(), 2u);
    EXPECT_EQ(stopped[0].substr(0, 17), "$F,0,\"00:00:00\",\"");
    // Laps to go, race time and flag all fall back to zero or blanks, although the run had a
    // passing; only the time of day is left out of the comparison.
    EXPECT_EQ(stopped[0].substr(25), "\",\"00:00:00\",\"      \"");
    EXPECT_EQ(stopped[1], "$B,9999");
    EXPECT_EQ(Tags(Cycle()), Lines({"$F"}));
}

TEST_F(RMonitorFeed, ANewRunGivesThreeResetsFromItsStartAndItsNumber)
{
    StartServer();
    Connect();
    StartLapRun(0, 10);
    PassAs(31000, kAnna, 1007);
    Cycle();
    Command(40000, CEvent::RunStop);
    // Takes up the $B,9999 of the stop, so the next cycle holds only what the new run causes.
    Cycle();
    StartLapRun(50000, 10);
    const Lines cycle = Cycle();
    ASSERT_GE(cycle.size(), 5u);
    // The second run is started at 50000 and its clock one second later, hence 51 seconds after
    // the base of 1700000000.
    const std::string reset = ResetOf(1700000051);
    EXPECT_EQ(cycle[1], reset);
    EXPECT_EQ(cycle[2], reset);
    EXPECT_EQ(cycle[3], reset);
    EXPECT_EQ(cycle[4], "$B,2,\"Final\"");
    // The lap record of the first run is announced afresh after the reset.
    EXPECT_EQ(cycle[5], "$C,1,\"Junior\"");
}

TEST_F(RMonitorFeed, ANewRunNumberWithTheSameStartGivesOneResetOfNowAndTheOldNumber)
{
    StartServer();
    Connect();
    StartLapRun(0, 10);
    Cycle();
    state.Enter("test");
    // Raised by hand so that the number changes while the start stays the same; a run started
    // through the engine, as in the test before, changes both.
    ++state.runNumber;
    state.Leave();
    const Lines cycle = Cycle();
    ASSERT_EQ(cycle.size(), 3u);
    // The time of day now, today's date.
    EXPECT_EQ(cycle[1].substr(0, 4), "$I,\"");
    // The eight characters from 4 to 11 are the time of day and are left out, since it moves on
    // between the cycle and the check.
    EXPECT_EQ(cycle[1].substr(12), ".000\",\"" + std::string(CurrentDateTime().toString(CString("dd MMM yy")).c_str()) + "\"");
    EXPECT_EQ(cycle[2], "$B,1,\"Final\"");
}

TEST_F(RMonitorFeed, TheSwitchesAddTheLicenceAndTheRunInformation)
{
    StartServer();
    Connect();
    // Both switches are static members, shared by every server in the process and not tied to the
    // one started here.
    CRMonitorServer::transmitLicense = true;
    CRMonitorServer::transmitRaceInfo = true;
    StartLapRun(0, 10);
    state.name = "Sunday, \"open\"";
    state.group = "B";
    state.heat = "3";
    state.runType.durationType = 9; // beyond the known codes: an empty text
    CDriver licensed = kAnna;
    licensed.comp_license = "L-123";
    // With the team empty, the club fills the field after "FIN" in $COMP. The licence then follows
    // as one more field, where the records of the first test end.
    licensed.team = "";
    licensed.club = "Club K";
    PassAs(31000, licensed, 1007);
    const Lines cycle = Cycle();
    ASSERT_GE(cycle.size(), 9u);
    // "#" marks a numeric group only.
    EXPECT_EQ(cycle[4], "$B,1,\"Final 3 / B\"");
    EXPECT_EQ(cycle[5], "$INFO,\"0\",\"\",\"Sunday; 'open'\",\"B\",\"3\",\"Final\",\"Final\",\"\",\"TrackLapStart\","
                        "\"TotalTime\"");
    EXPECT_EQ(cycle[6], "$C,1,\"Junior\"");
    EXPECT_EQ(cycle[7], "$COMP,\"R1\",\"7\",1,\"Anna\",\"Alpha\",\"FIN\",\"Club K\",\"L-123\"");
}

TEST_F(RMonitorFeed, AClassChangeOfAnAnnouncedCompetitorTakesANumberButNoClassRecord)
{
    StartServer();
    Connect();
    StartLapRun(0, 10);
    PassAs(31000, kAnna, 1007);
    Cycle();
    CDriver moved = kAnna;
    moved.classname = "Masters";
    CLapRecord record = state.FindLapRecord(CString("1007"));
    record.competitor = moved;
    // Nobody passes here: the class and the timestamp are changed in a copy that is written back
    // to its place, and for a kart on the track this is enough to send its passing and positions
    // again.
    record.timestamp += 1;
    state.SetLapRecord(0, record);
    const Lines cycle = Cycle();
    EXPECT_EQ(Tags(cycle), Lines({"$F", "$J", "$G", "$H"}));
    // Junior took the first place in the list when Anna was announced, so Masters is added as the
    // second, though no $C tells the client about it.
    ASSERT_EQ(server->classes.count, 2u);
    EXPECT_EQ(std::string(server->classes.data[1].c_str()), "Masters");
}

TEST_F(RMonitorFeed, ARecordOffTheTrackIsNotSentAgainForAChangeAlone)
{
    StartServer();
    Connect();
    StartLapRun(0, 10);
    PassAs(31000, kAnna, 1007);
    PassAs(31500, kBert, 1009);
    Cycle();
    // Bert in the pit lane: his record changes, his place does not.
    CLapRecord bert = state.FindLapRecord(CString("1009"));
    bert.location = 4;
    bert.timestamp += 5;
    state.SetLapRecord(1, bert);
    EXPECT_EQ(Tags(Cycle()), Lines({"$F"}));
    // Anna on the track is sent with her passing.
    PassAs(62000, kAnna, 1007);
    // One $J, one $G and one $H: Bert's changed record is not sent along with Anna's.
    EXPECT_EQ(Tags(Cycle()), Lines({"$F", "$J", "$G", "$H"}));
}

TEST_F(RMonitorFeed, APortInUseLogsTheFailureAndTheFeedIdles)
{
    // Has to exist before the second server, whose constructor is where the failure is logged.
    CLogCapture log;
    StartServer();
    // The port is the one the first server already holds. The constructor still returns an object,
    // and the failure shows only in IsListening, in a port of 0 and in the log.
    CRMonitorServer second(&state, port, 0);
    EXPECT_FALSE(second.IsListening());
    EXPECT_EQ(second.GetPort(), 0);
    EXPECT_TRUE(log.Contains("Faild to start listener?"));
    // The first server is untouched.
    Connect();
    EXPECT_EQ(Tags(Cycle()), Lines({"$F"}));
}

TEST_F(RMonitorFeed, AClientThatLeavesMakesTheOthersGetTheAnnouncementAgain)
{
    StartServer();
    Connect();
    Connect();
    StartLapRun(0, 10);
    PassAs(31000, kAnna, 1007);
    Cycle();
    clients.back()->data.clear();
    clients.pop_back();
    // The sender notices at its next send; the accept thread then deletes it.
    ASSERT_TRUE(WaitFor([&] {
        // A closed socket shows only when something is sent, so each try of the wait sends a
        // heartbeat before it looks at the count.
        server->SendHeartbeat();
        return server->Count() == 1;
    }));
    // Skips the heartbeats up to a marker.
    server->Broadcast(CString("$MARK\r\n"));
    // The wait sent an unknown number of heartbeats to the client that stayed, and they would mix
    // with the next cycle. NextLine keeps the line end, which is why the marker is compared with
    // it; an empty line also ends the loop, so a missing marker cannot hang the test.
    std::string line;
    do
        line = clients.front()->NextLine();
    while (!line.empty() && line != "$MARK\r\n");
    // The run itself is unchanged, so there is no $I, and no $J since nobody passed; only $B and
    // the announcement are repeated.
    EXPECT_EQ(Tags(Cycle()), Lines({"$F", "$B", "$C", "$COMP", "$A", "$G", "$H"}));
}
} // namespace
