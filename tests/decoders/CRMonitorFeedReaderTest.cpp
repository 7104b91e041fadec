/*
 * Hands text records to a CRMonitorFeedReader one by one and checks what it makes of them: events
 * for the race state and commands for the remote sink. The reader queues its events, and the
 * fixture's pump takes them out, notes them and applies them to the race state before the next
 * line is handed over. Time comes from a manual clock, so dates can be checked to the millisecond.
 * Many tests compare the noted events as one string; others look into the race state for places,
 * laps and names.
 */
#include "common/decoders/CRMonitorFeedReader.h"

#include "common/base/CStringArray.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/decoders/RemoteCommands.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"
#include "tests/base/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// The sink is a plain function that can't reach the fixture, so its commands are kept here. Every
// access takes the mutex.
std::mutex g_commandsMutex;
std::vector<std::string> g_commands;

bool Capture(int code, const CString& text)
{
    std::lock_guard<std::mutex> hold(g_commandsMutex);
    g_commands.push_back(std::to_string(code) + (text.IsEmpty() ? "" : ":" + std::string(text.c_str())));
    return true;
}

const unsigned long long kStart = 1700000000000ull; // the PC clock at the first record

CRMonitorFeedReader::STimings NoPauses()
{
    CRMonitorFeedReader::STimings timings;
    timings.clearPauseMs = 0;
    timings.retryMs = 50;
    timings.lineTimeOutMs = 50;
    return timings;
}

// One event as the tables write it: the type, a passing with "/location:transponder".
std::string Describe(const CEvent& event)
{
    // "11/7:1001" is a passing at location 7 of transponder 1001. Location 7 is the timing line,
    // while 8 is used when a competitor is merely announced.
    std::string text = std::to_string(static_cast<int>(event.type));
    if (event.type == CEvent::Passing)
        text += "/" + std::to_string(event.decoderInfo.location) + ":" + std::to_string(event.passing.transponder);
    return text;
}

std::string Join(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : " ") + item;
    return out;
}

// The reader without a link (transport 0 ends its thread): the test hands it each line and then
// runs the pump, which applies every event to the race state as the program's pump does.
class CRMonitorFeedReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        {
            std::lock_guard<std::mutex> hold(g_commandsMutex);
            g_commands.clear();
        }
        SetRemoteCommandSink(&Capture);
        clock.Set(kStart);
        raceState.SetClock(&clock);
        settings.type = DecoderRMonitorReader;
        settings.location = 1;
    }
    void TearDown() override
    {
        // The reader goes before the sink is taken away, so it can't send to a sink that has been
        // removed.
        reader.reset();
        SetRemoteCommandSink(nullptr);
    }

    // The settings are handed over here, so a test has to change them before its first Feed.
    void Make()
    {
        reader.reset(new CRMonitorFeedReader(&raceState, &queue, settings, 0, NoPauses()));
        reader->SetClock(&clock);
    }

    // Each line, then the pump; every $F moves the PC clock on by a second first.
    void Feed(const std::vector<std::string>& lines)
    {
        // The reader is made once and kept, so several Feed calls in one test act as one session.
        // Since the clock moves before the line is handled, the first $F is met at kStart + 1000.
        if (!reader)
            Make();
        for (const std::string& line : lines)
        {
            if (line.compare(0, 2, "$F") == 0)
                clock.Advance(1000);
            reader->HandleRecord(CString(line.c_str()));
            Pump();
        }
    }

    // Runs until the queue is empty, so the next line meets a race state that already holds this
    // line's events.
    void Pump()
    {
        CEvent event;
        while (queue.Pop(event))
        {
            events.push_back(event);
            raceState.handleEvent(event);
        }
    }

    std::string EventText() const
    {
        std::vector<std::string> texts;
        for (const CEvent& event : events)
            texts.push_back(Describe(event));
        return Join(texts);
    }

    static std::string CommandText()
    {
        std::lock_guard<std::mutex> hold(g_commandsMutex);
        return Join(g_commands);
    }

    // Gives the first match or null. The pointer leads into events, so a later Feed may make it
    // invalid by growing the vector.
    const CEvent* Find(int type) const
    {
        for (const CEvent& event : events)
            if (event.type == type)
                return &event;
        return nullptr;
    }

    CManualRaceClock clock;
    CRaceState raceState;
    CEvents queue;
    CDecoderSettings settings;
    // Declared after the clock, race state and queue it is given pointers to, so it is destroyed
    // before them.
    std::unique_ptr<CRMonitorFeedReader> reader;
    std::vector<CEvent> events;
};

// The fields of $A are the registration, the car number, the transponder, the first name, the
// surname, the nationality and the class number, which $C gives a name.
const std::string kSmith = "$A,\"1\",\"7\",1001,\"John\",\"Smith\",\"GBR\",1";
const std::string kJones = "$A,\"2\",\"8\",1002,\"Ann\",\"Jones\",\"FIN\",1";
const std::string kClass = "$C,1,\"Formula Vee\"";

// Events and commands are compared as whole strings, so an extra one fails the case just as a
// missing one does.
struct SCase
{
    const char* name;
    bool sync;
    std::vector<std::string> lines;
    const char* events;
    const char* commands;
};

// A run record gives 403 301 and the first green flag after it 300 400; a run started from idle
// gives 400 alone. Yellow gives 106, red 107, and green after either 100. The first Finish gives
// 104, a repeated one nothing, and the red flag that follows takes it back with 406 before its own
// 107. Among the commands, 38 clears the view, 30 carries the run name, 29 the group, and 39 and
// 40 the track name and length, with 1.234 sent as 1234.
TEST_F(CRMonitorFeedReaderTest, EdgeCasesGiveTheirEventsAndCommands)
{
    // A slash between spaces splits run and group, so "Final / A" sends 30:Final and 29:A, while
    // "Heat/2" sends the run name alone. Number 95 stands for no run. A $B cut to two fields
    // resets the reader, so the same record after it prepares the run a second time. An empty flag
    // ends the run and the next passing starts another, hence 400 twice; no $A was fed there, so
    // no passing event appears.
    const SCase cases[] = {
        // The run starts before its first passing; the flag and lights already clear stay.
        {"passing while idle starts the run", false, {kClass, kSmith, "$J,\"1\",\"00:01:00.000\",\"00:01:00.000\""},
         "400 11/7:1001", ""},
        {"a repeated passing makes none", false,
         {kSmith, "$J,\"1\",\"00:01:00.000\",\"00:01:00.000\"", "$J,\"1\",\"00:01:00.000\",\"00:01:00.000\""},
         "400 11/7:1001", ""},
        {"a passing of no announced competitor makes none", false, {"$J,\"9\",\"00:01:00.000\",\"00:01:00.000\""},
         "400", ""},
        {"a run record prepares the run and announces its competitors", false,
         {kClass, "$B,5,\"Heat 2\"", kSmith, kJones},
         "403 301 11/8:1001 11/8:1002", "38 30:Heat 2"},
        {"a synchronised competitor is sent once and announced", true,
         {"$B,5,\"Heat 2\"", kClass, kSmith, kSmith},
         "403 301 12 11/8:1001", "38 30:Heat 2 29:Formula Vee"},
        {"a placeholder competitor is announced without its data", true,
         {"$B,5,\"Heat 2\"", "$A,\"1\",\"7\",1001,\"(Transponder 1001)\",\"\",\"\",1"}, "403 301 11/8:1001",
         "38 30:Heat 2"},
        {"a competitor without a transponder does nothing", true,
         {"$B,5,\"Heat 2\"", "$COMP,\"1\",\"7\",1,\"John\",\"Smith\",\"GBR\",\"\""}, "403 301", "38 30:Heat 2"},
        {"Final / A names the run and the group", false, {"$B,5,\"Final / A\""}, "403 301",
         "38 30:Final 29:A"},
        {"Heat/2 leaves the group to the classes", false, {"$B,5,\"Heat/2\""}, "403 301", "38 30:Heat"},
        {"a timed run of no known word is guessed from its first green flag", false,
         {"$B,5,\"Test Race\"", "$F,9999,\"00:08:00\",\"12:00:00\",\"00:02:00\",\"Green \""},
         "403 301 300 400", "38 30:Test Race"},
        {"the no-run record while idle does nothing", false, {"$B,95,\"Test Race\""}, "", ""},
        {"yellow then green clears the flag", false,
         {"$B,5,\"Heat\"", "$F,3,\"00:00:00\",\"12:00:00\",\"00:00:10\",\"Green \"",
          "$F,3,\"00:00:00\",\"12:00:01\",\"00:00:11\",\"Yellow\"",
          "$F,3,\"00:00:00\",\"12:00:02\",\"00:00:12\",\"Green \""},
         "403 301 300 400 106 100", "38 30:Heat"},
        // The red flag the feed raised is lifted by green, and the next red shows again.
        {"red then green clears the flag", false,
         {"$B,5,\"Heat\"", "$F,3,\"00:00:00\",\"12:00:00\",\"00:00:10\",\"Green \"",
          "$F,3,\"00:00:00\",\"12:00:01\",\"00:00:11\",\"Red   \"",
          "$F,3,\"00:00:00\",\"12:00:02\",\"00:00:12\",\"Green \"",
          "$F,3,\"00:00:00\",\"12:00:03\",\"00:00:13\",\"Red   \""},
         "403 301 300 400 107 100 107", "38 30:Heat"},
        // The source that shows another flag after its chequered one goes on with the run.
        {"a flag after the chequered one takes the finish back", false,
         {"$B,5,\"Heat\"", "$F,3,\"00:00:00\",\"12:00:00\",\"00:00:10\",\"Green \"",
          "$F,0,\"00:00:00\",\"12:00:01\",\"00:00:11\",\"Finish\"",
          "$F,0,\"00:00:00\",\"12:00:02\",\"00:00:12\",\"Finish\"",
          "$F,0,\"00:00:00\",\"12:00:03\",\"00:00:13\",\"Red   \"",
          "$F,0,\"00:00:00\",\"12:00:04\",\"00:00:14\",\"Green \""},
         "403 301 300 400 104 406 107 100", "38 30:Heat"},
        {"green from idle clears the view and starts", false,
         {"$F,9999,\"00:10:00\",\"12:00:00\",\"00:00:00\",\"Green \""}, "400", "38"},
        {"finish while prepared starts the run", false,
         {"$B,5,\"Heat\"", "$F,2,\"00:00:00\",\"12:00:00\",\"00:00:00\",\"Finish\""}, "403 301 300 400",
         "38 30:Heat"},
        {"an empty flag while running ends the mirrored run", false,
         {"$J,\"1\",\"00:01:00.000\",\"00:01:00.000\"", "$F,2,\"00:00:00\",\"12:00:00\",\"00:00:00\",\"      \"",
          "$J,\"1\",\"00:01:00.000\",\"00:01:00.000\""},
         "400 400", ""},
        {"records of two fields reset the feed", false, {"$B,5,\"Heat\"", "$B,5", "$B,5,\"Heat\""},
         "403 301 403 301", "38 30:Heat 38 30:Heat"},
        {"the track records", false, {"$E,\"TRACKNAME\",\"Brands Hatch\"", "$E,\"TRACKLENGTH\",\"1.234\"",
                                      "$E,\"OTHER\",\"x\""},
         "", "39:Brands Hatch 40:1234"},
        {"run words with a capital umlaut", false, {"$B,5,\"ALKUERÄ 3\""}, "403 301",
         "38 30:ALKUERÄ 3"},
        {"qualifying words win over heat words", false, {"$B,5,\"Qualifying Practice Heat\""}, "403 301",
         "38 30:Qualifying Practice Heat"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Google Test calls SetUp once per test, not per row, so each row makes its own fresh
        // start: the old reader goes first, then the noted events and the race state are cleared,
        // then the fixture is set up again.
        TearDown();
        events.clear();
        raceState.Clear();
        SetUp();
        settings.syncCompetitorData = c.sync;
        reader.reset();
        Feed(c.lines);
        EXPECT_EQ(EventText(), c.events);
        EXPECT_EQ(CommandText(), c.commands);
    }
}

TEST_F(CRMonitorFeedReaderTest, QuotedCommasStayInTheirField)
{
    CStringArray fields;
    // The comma inside the quotes stays in the name and the quotes themselves are removed, which
    // makes 8 fields and not 9.
    CRMonitorFeedReader::SplitFields(CString("$A,\"7\",\"7\",1234,\"Smith, Jr.\",\"O'Brien\",\"FIN\",1"), fields);
    ASSERT_EQ(fields.count, 8u);
    EXPECT_STREQ(fields[4].c_str(), "Smith, Jr.");
    EXPECT_STREQ(fields[5].c_str(), "O'Brien");
    EXPECT_STREQ(fields[7].c_str(), "1");
    // An unmatched quote runs to the end of the line.
    CRMonitorFeedReader::SplitFields(CString("$B,5,\"Heat 1, Group A"), fields);
    ASSERT_EQ(fields.count, 3u);
    EXPECT_STREQ(fields[2].c_str(), "Heat 1, Group A");
    // Two commas in a row make an empty field; skipping it would move the time behind it from
    // index 4 to 3.
    CRMonitorFeedReader::SplitFields(CString("$G,1,\"1\",,\"00:00:02.051\""), fields);
    ASSERT_EQ(fields.count, 5u);
    EXPECT_STREQ(fields[3].c_str(), "");

    // The run is prepared by $B, so $A announces the competitor with a passing event. It carries
    // the class name from $C and the nationality turned from FIN into FI.
    Feed({"$B,5,\"Heat\"", "$C,1,\"Formula Vee\"", "$A,\"7\",\"7\",1234,\"Smith, Jr.\",\"O'Brien\",\"FIN\",1"});
    const CEvent* announced = nullptr;
    for (const CEvent& event : events)
        if (event.type == CEvent::Passing)
            announced = &event;
    ASSERT_NE(announced, nullptr);
    EXPECT_STREQ(announced->competitor.firstname.c_str(), "Smith, Jr.");
    EXPECT_STREQ(announced->competitor.surname.c_str(), "O'Brien");
    EXPECT_STREQ(announced->competitor.nationality.c_str(), "FI");
    EXPECT_STREQ(announced->competitor.classname.c_str(), "Formula Vee");
    EXPECT_EQ(announced->passing.transponder, 1234u);
}

TEST_F(CRMonitorFeedReaderTest, RegistrationIdIsTheNameChecksumAndTheNumber)
{
    // The checksum of the two names stands before the dash and the number given as text behind it.
    CDriver john;
    john.firstname = CString("John");
    john.surname = CString("Smith");
    EXPECT_STREQ(CRMonitorFeedReader::MakeRegId(john, CString("1")).c_str(), "47596-1");
}

TEST_F(CRMonitorFeedReaderTest, DurationsHaveUnboundedHours)
{
    // Hours may go past 24, as 25:00:01.000 is 25 * 3600000 + 1000 = 90001000 ms, but 60 minutes
    // are refused. The fraction is a part of a second, so .5 is 500 ms, and four digits are
    // refused. An empty text is a valid zero; a malformed one gives zero with ok false.
    struct
    {
        const char* text;
        unsigned long long ms;
        bool ok;
    } const cases[] = {
        {"00:00:02.051", 2051, true}, {"01:00:01.000", 3600000 + 1000, true}, {"25:00:01.000", 90001000, true},
        {"123:00:00", 442800000, true}, {"00:05:00", 300000, true},   {"0:01:02.5", 62500, true},
        {"", 0, true},                  {"1:00", 0, false},           {"00:60:00", 0, false},
        {"00:00:00.0000", 0, false},    {"aa:bb:cc", 0, false},       {"00:00:01x", 0, false},
    };
    for (const auto& c : cases)
    {
        // Starts as the opposite of the expected value, so the check fails if ParseDuration leaves
        // it untouched.
        bool ok = !c.ok;
        EXPECT_EQ(CRMonitorFeedReader::ParseDuration(CString(c.text), ok), c.ms) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
}

TEST_F(CRMonitorFeedReaderTest, APassingPastADayKeepsItsDate)
{
    Feed({kSmith, "$F,9999,\"00:00:00\",\"12:00:00\",\"00:00:00\",\"Green \"",
          "$J,\"1\",\"01:00:01.000\",\"01:00:01.000\"", "$J,\"1\",\"24:00:00.000\",\"25:00:01.000\""});
    // Race time 0 was met at kStart + 1000, so the total of 01:00:01 is dated 3601000 ms after
    // that. The total of 25:00:01 has to land 24 hours later, not at the same moment of the first
    // day.
    std::vector<unsigned long long> times;
    for (const CEvent& event : events)
        if (event.type == CEvent::Passing && event.decoderInfo.location == LocationTimingLine)
            times.push_back(event.time);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[1] - times[0], 24ull * 3600 * 1000);
    EXPECT_EQ(times[0], kStart + 1000 + 3601000);
}

TEST_F(CRMonitorFeedReaderTest, PassingTimeIsTheTotalAfterTheMirroredStartPlusTheOffset)
{
    settings.msOffset = -250;
    Feed({kSmith, "$F,9999,\"00:10:00\",\"12:00:00\",\"00:00:05\",\"Green \"",
          "$J,\"1\",\"00:01:00.000\",\"00:01:00.000\""});
    const CEvent* passing = nullptr;
    for (const CEvent& event : events)
        if (event.type == CEvent::Passing)
            passing = &event;
    ASSERT_NE(passing, nullptr);
    // The race time was 5 s when the PC clock read kStart + 1 s.
    EXPECT_EQ(passing->time, kStart + 1000 - 5000 + 60000 - 250);
    EXPECT_EQ(passing->decoderInfo.decoderType, static_cast<unsigned>(DecoderRMonitorReader));
    EXPECT_EQ(passing->decoderInfo.timeline, 0u);
    EXPECT_EQ(passing->passing.hitCount, 1u);
    EXPECT_STREQ(passing->competitor.surname.c_str(), "Smith");
    // The configured msOffset of -250 moves the passing's date but is not part of the clock
    // offset.
    EXPECT_EQ(reader->GetClockOffset(), static_cast<long long>(kStart + 1000 - 5000));
}

TEST_F(CRMonitorFeedReaderTest, ARepeatedPassingAfterTheOffsetMovedMakesNoSecondOne)
{
    // The first flag sets the offset to kStart + 1000, the second to kStart - 8000. The repeated
    // passing would now be dated 9 s earlier, so a comparison of dates would take it for a new
    // one.
    Feed({kSmith, "$F,9999,\"00:10:00\",\"12:00:00\",\"00:00:00\",\"Green \"",
          "$J,\"1\",\"00:01:00.000\",\"00:01:00.000\"",
          // The heartbeat's race time ran 9 s ahead of the PC clock: the offset follows it.
          "$F,9999,\"00:10:00\",\"12:00:10\",\"00:00:10\",\"Green \"",
          "$J,\"1\",\"00:01:00.000\",\"00:01:00.000\""});
    EXPECT_EQ(EventText(), "400 11/7:1001");
    EXPECT_EQ(reader->GetClockOffset(), static_cast<long long>(kStart + 2000 - 10000));
}

TEST_F(CRMonitorFeedReaderTest, TimedRunGuessSetsMinutesAndBestLap)
{
    // The 8 minutes left and the 2 minutes driven make a run of 10. The 9999 laps to go do not
    // turn it into a lap race.
    Feed({"$B,5,\"Test Race\"", "$F,9999,\"00:08:00\",\"12:00:00\",\"00:02:00\",\"Green \""});
    CEnterScope hold(raceState, "test");
    EXPECT_EQ(raceState.runType.durationType, CRunType::Minutes);
    EXPECT_EQ(raceState.runType.defaultValue, 10u);
    EXPECT_EQ(raceState.runType.sorting, CRunType::BestLap);
    EXPECT_EQ(raceState.runType.type, CRunType::Qualify);
    EXPECT_EQ(raceState.runState, static_cast<unsigned>(CRaceState::Running));
}

TEST_F(CRMonitorFeedReaderTest, LapsToGoAfterARunRecordAddTheLapsDriven)
{
    // No lap has been driven when the flags come, so the run length equals the laps to go: 14 at
    // the start and 16 after the last flag.
    Feed({"$B,5,\"Heat\"", kSmith, "$F,14,\"00:00:00\",\"12:00:00\",\"00:00:00\",\"Green \""});
    {
        // The block closes the scope before the next Feed changes the race state.
        CEnterScope hold(raceState, "test");
        EXPECT_EQ(raceState.runType.durationType, CRunType::Laps);
        EXPECT_EQ(raceState.runType.defaultValue, 14u);
        EXPECT_EQ(raceState.runType.sorting, CRunType::TotalTime);
        EXPECT_EQ(raceState.runType.type, CRunType::Heat);
    }
    Feed({"$F,12,\"00:00:00\",\"12:00:01\",\"00:00:01\",\"Green \"",
          "$F,16,\"00:00:00\",\"12:00:02\",\"00:00:02\",\"Green \""});
    CEnterScope hold(raceState, "test");
    EXPECT_EQ(raceState.runType.defaultValue, 16u);
}

// The passing at 60 s is dated kStart + 61000, so the flag has to be dated kStart + 60999. The
// Finish record arrives after the passing that ended the race; with a later date the flag would
// fall behind the car that has just finished.
TEST_F(CRMonitorFeedReaderTest, FinishInALapRaceDatesTheChequeredFlagBeforeTheLastPassing)
{
    Feed({"$B,5,\"Heat\"", kSmith, "$F,1,\"00:00:00\",\"12:00:00\",\"00:00:00\",\"Green \"",
          "$J,\"1\",\"00:01:00.000\",\"00:01:00.000\"", "$F,0,\"00:00:00\",\"12:00:01\",\"00:01:01\",\"Finish\""});
    const CEvent* chequered = Find(CEvent::FlagCheckered);
    ASSERT_NE(chequered, nullptr);
    const CEvent* passing = nullptr;
    // Smith's announcement is a Passing event too; the location keeps it out.
    for (const CEvent& event : events)
        if (event.type == CEvent::Passing && event.decoderInfo.location == LocationTimingLine)
            passing = &event;
    ASSERT_NE(passing, nullptr);
    EXPECT_EQ(chequered->time, passing->time - 1);
}

// The source's lap count is always taken; its total and best lap only fill a car the reader
// joined late.
TEST_F(CRMonitorFeedReaderTest, TotalsAndBestLapsAreTakenOnlyWhenJoiningLate)
{
    const std::vector<std::string> start = {"$B,5,\"Heat\"", kSmith};
    const std::vector<std::string> rest = {"$J,\"1\",\"00:01:00.000\",\"00:05:00.000\"",
                                           "$G,1,\"1\",5,\"00:05:00.000\"", "$H,1,\"1\",3,\"00:00:58.100\""};
    // The limit for joining late lies between these two race times at the first green flag: at 10
    // s the lap count (601) is taken alone, while at 11 s the same records also give 603 and 604.
    struct
    {
        const char* raceTime;
        const char* events;
    } const cases[] = {
        {"00:00:10", "403 301 11/8:1001 300 400 11/7:1001 601"},
        {"00:00:11", "403 301 11/8:1001 300 400 11/7:1001 601 603 604"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.raceTime);
        // The clock is not set back between the rows, which does not matter here because only
        // event codes are compared.
        reader.reset();
        events.clear();
        raceState.Clear();
        Feed(start);
        Feed({std::string("$F,9999,\"00:10:00\",\"12:00:00\",\"") + c.raceTime + "\",\"Green \""});
        Feed(rest);
        // A $G after a passing finds the total already set.
        EXPECT_EQ(EventText(), c.events);
    }
}

TEST_F(CRMonitorFeedReaderTest, InitialisationRecordsAreComparedWithTheTwoBefore)
{
    CLogCapture log;
    Feed({"$I,\"12:00:00.000\",\"01 Jan 24\""});
    EXPECT_EQ(CLogCapture::Count("Clear scoreboard"), 1);
    Feed({"$I,\"12:00:00.000\",\"01 Jan 24\"", "$I,\"12:00:00.000\",\"01 Jan 24\""});
    // The second still differs from the newer of the two lines before it (none).
    EXPECT_EQ(CLogCapture::Count("New run based on $I records"), 1);
    EXPECT_EQ(CLogCapture::Count("Clear scoreboard"), 2);
}

TEST_F(CRMonitorFeedReaderTest, LinesWithoutATagAreDroppedWithAnErrorAndLeaveItUnconnected)
{
    CLogCapture log;
    // Four lines go in and three errors come out, so one is let go without a log entry. None marks
    // the reader as connected; the first tagged record does, even with an empty flag.
    Feed({"hello", "A,1,2", "", "  "});
    EXPECT_FALSE(reader->isConnected());
    EXPECT_EQ(CLogCapture::Count("line without a record tag dropped"), 3);
    EXPECT_EQ(EventText(), "");
    Feed({"$F,9999,\"00:10:00\",\"12:00:00\",\"00:00:00\",\"      \""});
    EXPECT_TRUE(reader->isConnected());
}

TEST_F(CRMonitorFeedReaderTest, AMalformedTimeIsReportedAndReadAsZero)
{
    CLogCapture log;
    // Fields are counted with the tag as 0, so field 2 is the lap time and field 3 the total.
    // Without a total the passing is dropped before its equally bad lap time is reported, which is
    // why field 2 is counted only once further down. The run starts all the same.
    Feed({kSmith, "$J,\"1\",\"1:00\",\"bad\""});
    EXPECT_EQ(CLogCapture::Count("not a time in field 3"), 1);
    EXPECT_EQ(CLogCapture::Count("passing without a total time dropped"), 1);
    EXPECT_EQ(EventText(), "400");
    // A bad lap time alone keeps the passing.
    Feed({"$J,\"1\",\"1:00\",\"00:01:00.000\""});
    EXPECT_EQ(CLogCapture::Count("not a time in field 2"), 1);
    EXPECT_EQ(EventText(), "400 11/7:1001");
}

TEST_F(CRMonitorFeedReaderTest, NoRunRecordWithTheSameDescriptionEndsARunningRun)
{
    Feed({"$B,5,\"test race\"", "$F,9999,\"00:10:00\",\"12:00:00\",\"00:00:01\",\"Green \""});
    EXPECT_EQ(reader->GetState(), CRMonitorFeedReader::Running);
    // A record numbered 95 ends the run only when its description is that of the run, so "other"
    // changes nothing.
    Feed({"$B,95,\"other\""});
    EXPECT_EQ(reader->GetState(), CRMonitorFeedReader::Running);
    Feed({"$B,95,\"test race\""});
    EXPECT_EQ(reader->GetState(), CRMonitorFeedReader::Idle);
}

// Three cars of a timed run whose name holds no run word: the source ranks car 1 (three laps)
// ahead of car 2 (two laps, the best lap of all) and car 3 (one lap).
const std::vector<std::string> kPlacedRun = {
    "$B,5,\"Test Race\"",
    kSmith,
    kJones,
    "$A,\"3\",\"9\",1003,\"Eva\",\"Berg\",\"SWE\",1",
    "$F,9999,\"00:10:00\",\"12:00:00\",\"00:00:00\",\"Green \"",
    "$J,\"1\",\"00:00:00.000\",\"00:00:10.000\"",
    "$J,\"2\",\"00:00:00.000\",\"00:00:12.000\"",
    "$J,\"3\",\"00:00:00.000\",\"00:00:14.000\"",
    "$J,\"1\",\"00:01:10.000\",\"00:01:20.000\"",
    "$G,1,\"1\",1,\"00:01:20.000\"",
    "$J,\"2\",\"00:01:00.000\",\"00:01:12.000\"",
    "$G,1,\"2\",1,\"00:01:12.000\"",
    "$G,2,\"1\",1,\"00:01:20.000\"",
    "$J,\"1\",\"00:01:10.000\",\"00:02:30.000\"",
    "$G,1,\"1\",2,\"00:02:30.000\"",
    "$G,2,\"2\",1,\"00:01:12.000\"",
    "$G,3,\"3\",0,\"00:00:14.000\""};

// Gives "number:laps" in the order of GetLapRecords, so one comparison covers both places and
// laps.
std::string Standings(CRaceState& raceState)
{
    CArray<CLapRecord> records;
    raceState.GetLapRecords(records);
    std::vector<std::string> items;
    for (unsigned int i = 0; i < records.count; ++i)
        items.push_back(std::string(records[i].competitor.number.c_str()) + ":" + std::to_string(records[i].lap));
    return Join(items);
}

TEST_F(CRMonitorFeedReaderTest, TheSourcesPlacesOrderTheMirrorWhateverTheRunGuess)
{
    // Car 8 has the best lap, 60 s against 70 s for car 7, so ordering by best lap would put it
    // first; the places in the $G records put car 7 ahead instead. A car's first passing only
    // opens its first lap, which leaves car 9 with 0.
    Feed(kPlacedRun);
    EXPECT_EQ(Standings(raceState), "7:2 8:1 9:0");
    {
        // The guess still makes the run timed.
        CEnterScope hold(raceState, "test");
        EXPECT_EQ(raceState.runType.durationType, CRunType::Minutes);
    }
    // A car the source moves up passes the one it moves down, at once.
    Feed({"$G,1,\"2\",1,\"00:01:12.000\"", "$G,2,\"1\",2,\"00:02:30.000\""});
    EXPECT_EQ(Standings(raceState), "8:1 7:2 9:0");
    CArray<CLapRecord> records;
    raceState.GetLapRecords(records);
    for (unsigned int i = 0; i < records.count; ++i)
        EXPECT_EQ(records[i].pos, i + 1) << records[i].competitor.number.c_str();
}

// Laps go to 5 by the source's count, to 6 with the next passing, and stay at 6 when the source
// says 6 too. The last $G repeats the one before it, and only one of the two makes a 601.
TEST_F(CRMonitorFeedReaderTest, TheSourcesLapCountStandsOverThePassingsSeen)
{
    // The source counts laps the reader never saw a passing of.
    Feed({kSmith, "$F,9999,\"00:10:00\",\"12:00:00\",\"00:00:01\",\"Green \"",
          "$J,\"1\",\"00:01:00.000\",\"00:05:00.000\"", "$G,1,\"1\",5,\"00:05:00.000\""});
    EXPECT_EQ(raceState.FindLapRecord(CString("1001")).lap, 5u);
    // The next passing counts on from there until the source's next count.
    Feed({"$J,\"1\",\"00:01:00.000\",\"00:06:00.000\""});
    EXPECT_EQ(raceState.FindLapRecord(CString("1001")).lap, 6u);
    Feed({"$G,1,\"1\",6,\"00:06:00.000\"", "$G,1,\"1\",6,\"00:06:00.000\""});
    EXPECT_EQ(raceState.FindLapRecord(CString("1001")).lap, 6u);
    EXPECT_EQ(EventText(), "400 11/7:1001 601 11/7:1001 601");
}

TEST_F(CRMonitorFeedReaderTest, LapsAfterTheSourceTookItsChequeredFlagBackCount)
{
    // The race time rises by one second with each $F, just as the clock does, so the offset stays
    // at kStart. Totals of 10, 70, 130, 190 and 250 s then give four laps of exactly 60 s, one
    // ending after Finish and one under red.
    Feed({kSmith, "$F,9999,\"00:10:00\",\"12:00:00\",\"00:00:01\",\"Green \"",
          "$J,\"1\",\"00:00:00.000\",\"00:00:10.000\"", "$J,\"1\",\"00:01:00.000\",\"00:01:10.000\"",
          "$F,9999,\"00:00:00\",\"12:00:01\",\"00:00:02\",\"Finish\"",
          "$J,\"1\",\"00:01:00.000\",\"00:02:10.000\"",
          "$F,9999,\"00:00:00\",\"12:00:02\",\"00:00:03\",\"Red   \"",
          "$J,\"1\",\"00:01:00.000\",\"00:03:10.000\"",
          "$F,9999,\"00:00:00\",\"12:00:03\",\"00:00:04\",\"Green \"",
          "$J,\"1\",\"00:01:00.000\",\"00:04:10.000\""});
    const CLapRecord record = raceState.FindLapRecord(CString("1001"));
    // With no laps the unsigned index count - 1 would wrap around, so the test stops here first.
    ASSERT_GT(record.laptimes.count, 0u);
    EXPECT_EQ(record.laptimes[record.laptimes.count - 1], 60000u);
    EXPECT_EQ(record.laptimes.count, 4u);
}

TEST_F(CRMonitorFeedReaderTest, ACarKeepsItsLapsAcrossATransponderChangeAndTakesTheLastNames)
{
    // The second $A keeps the registration and the car number but brings transponder 2001. Totals
    // of 10, 70 and 130 s have to leave two laps in a single record, found under the new
    // transponder.
    Feed({"$B,5,\"Heat\"", kSmith, "$F,3,\"00:00:00\",\"12:00:00\",\"00:00:01\",\"Green \"",
          "$J,\"1\",\"00:00:00.000\",\"00:00:10.000\"", "$J,\"1\",\"00:01:00.000\",\"00:01:10.000\"",
          // The driver change hands the car another transponder.
          "$A,\"1\",\"7\",2001,\"Jim\",\"Smith\",\"GBR\",1",
          "$J,\"1\",\"00:01:00.000\",\"00:02:10.000\""});
    EXPECT_EQ(raceState.GetLapRecordCount(), 1u);
    CLapRecord record = raceState.FindLapRecord(CString("2001"));
    EXPECT_EQ(record.laptimes.count, 2u);
    EXPECT_STREQ(record.competitor.firstname.c_str(), "Jim");
    EXPECT_STREQ(record.competitor.regid.c_str(),
                 CRMonitorFeedReader::MakeRegId(record.competitor, CString("1")).c_str());
    // The run ends; the source names the car's drivers once more.
    Feed({"$B,95,\"Heat\"", "$A,\"1\",\"7\",2001,\"Jim / John\",\"Smith\",\"GBR\",1"});
    // The run is over by now, so the names checked next reached the stored record after its end,
    // and without costing it its laps.
    ASSERT_EQ(reader->GetState(), CRMonitorFeedReader::Idle);
    record = raceState.FindLapRecord(CString("2001"));
    EXPECT_STREQ(record.competitor.firstname.c_str(), "Jim / John");
    EXPECT_EQ(record.laptimes.count, 2u);
}
} // namespace
