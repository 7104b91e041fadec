// The race functions of the scripts on a race state driven by the engine: stream forms against
// the state's own, JSON read by jq and Python, replacement of the live state, remaining texts,
// titles, the help rows and what stays out of reach without a race state.

#include "common/base/CStream.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"
#include "common/feeds/CRaceScript.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"
#include "common/web/CWebSession.h"
#include "tests/base/TestBytes.h"
#include "tests/script/ScriptRun.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace
{
// Runs short script texts through one CRaceScript bound to a live CRaceState and compares the
// output with what the state's own methods return, or with fixed texts. The fixture feeds events
// through Handle, which moves a manual clock and then the state, so results depend on offsets from
// T0 and not on real time. Script variables carry arguments that are awkward to write as literals,
// such as serialized bytes. JSON output goes through temporary files to outside programs. The
// run-type list and the shown-table settings live outside the fixture, so the tests that change
// them put them back to empty or hidden.
const unsigned long long T0 = 1700000000000ULL;
// The double quote must be escaped in JSON, and the angle brackets show whether markup characters
// survive. ReadWithPeers holds a second copy of this text inside its Python program, so both must
// change together.
const char kTrickyName[] = "O\"Brien <b>";

std::string Str(const CString& text) { return text.c_str(); }

// A file holding the text, removed when the test ends.
class CScratchFile
{
public:
    // mkstemp fills in the X characters of name and creates the file. If it fails, path stays
    // empty and the destructor has nothing to unlink.
    explicit CScratchFile(const std::string& content)
    {
        char name[] = "/tmp/racescriptXXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0)
        {
            if (write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
                path.clear();
            close(fd);
            path = name;
        }
    }
    ~CScratchFile()
    {
        if (!path.empty())
            unlink(path.c_str());
    }
    std::string path;
};

// jq's verdict, and Python's reading of the document: "OK" when it parses and the tricky name
// comes back among its strings exactly, then the count of such strings.
struct SPeerReading
{
    bool jqAccepts = false;
    std::string python;
};

// Both scratch files live until the function returns, so they exist while the commands run and are
// removed afterwards.
SPeerReading ReadWithPeers(const std::string& json)
{
    CScratchFile file(json);
    SPeerReading reading;
    // Only the exit status counts. With -e, jq also reports failure when the document is just null
    // or false, so a bare null does not pass as accepted.
    reading.jqAccepts = system(("jq -e . " + file.path + " >/dev/null 2>&1").c_str()) == 0;
    // The walk descends into the values of objects and the items of lists; keys are not compared.
    // The count sits in a one-element list so that the nested function can change it. Printing
    // without a line end lets callers compare with "OK 0" exactly.
    const std::string script =
        "import json,sys\n"
        "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
        "n=[0]\n"
        "def walk(v):\n"
        "  if isinstance(v,dict):\n"
        "    [walk(x) for x in v.values()]\n"
        "  elif isinstance(v,list):\n"
        "    [walk(x) for x in v]\n"
        "  elif isinstance(v,str) and v=='O\\\"Brien <b>':\n"
        "    n[0]+=1\n"
        "walk(d)\n"
        "print('OK',n[0],end='')\n";
    CScratchFile program(script);
    // Standard error is merged into the output, so a parse failure shows up as Python's traceback
    // in place of "OK" and ends up in the test's message.
    reading.python = CommandOutput("/usr/bin/python3 " + program.path + " " + file.path + " 2>&1");
    return reading;
}

class CRaceScriptTest : public ::testing::Test
{
protected:
    CRaceScriptTest() : queue(64), state(&queue)
    {
        clock.Set(T0);
        state.SetClock(&clock);
        script.SetSession(&session);
    }

    void Handle(CEvent event)
    {
        // The clock only moves forward here. An event older than the present clock is still
        // handled, but at the later clock time.
        if (event.time > clock.NowMs())
            clock.Set(event.time);
        state.handleEvent(event);
    }

    // The at of Command and Pass is in milliseconds after T0, so Command(1000, ...) happens one
    // second after the clock's first value.
    void Command(long long at, CEvent::Type type) { Handle(CEvent(type, T0 + at, 0)); }

    void Pass(long long at, unsigned long long transponder, const char* surname = kTrickyName)
    {
        CEvent event(CEvent::Passing, T0 + at, 0);
        event.passing.transponder = transponder;
        event.competitor.datasource = 1;
        // One number serves as uid, start number and transponder, so repeated calls with the same
        // value describe the same competitor and count as further passings of one kart.
        event.competitor.uid = CString::fromUInt64(transponder);
        event.competitor.number = CString::fromUInt64(transponder);
        event.competitor.transponder_1 = CString::fromUInt64(transponder);
        event.competitor.firstname = kTrickyName;
        event.competitor.surname = surname;
        event.decoderInfo.location = 7;
        Handle(event);
    }

    // A started run of laps with two karts, kart 2 passing later than kart 1.
    void TwoKarts(unsigned laps = 10)
    {
        state.runType.durationType = CRunType::Laps;
        state.runType.defaultValue = laps;
        state.runType.name = "Heat";
        Command(1000, CEvent::RunStart);
        // The gap between the passings lets a since of T0 + 15000 fall between them, which selects
        // kart 2's record alone.
        Pass(10000, 1);
        Pass(20000, 2);
    }

    SScriptRun Run(const std::string& text) { return RunText(script, text); }

    // Variables stay in the fixture's script after a run, so a later Run in the same test still
    // sees them until they are set again.
    void SetBytes(const char* name, const CByteArray& bytes)
    {
        script.GetVariables()[CElement(name, CTokens::VARIABLE)] = CVariant(bytes);
    }

    void SetText(const char* name, const std::string& value) { SetVariable(script.GetVariables(), name, value); }

    std::string Serialized(unsigned long long since, bool headerOnly) { return Bytes(state.toByteArray(since, headerOnly)); }

    // The order of these members matters, since they are constructed from top to bottom. The state
    // takes the queue's address, and the script takes the addresses of state, email and
    // authentication, so script comes last and is destroyed first.
    CManualRaceClock clock;
    CEvents queue;
    CRaceState state;
    CWebSession session{CString("racesession")};
    CString email{"smtp.example.org"};
    CString authentication{"auth.example.org"};
    CRaceScript script{nullptr, &state, &email, &authentication};
};

// ---- Stream forms ----

TEST_F(CRaceScriptTest, GetRaceStateWritesTheStreamFormSinceTheGivenTime)
{
    TwoKarts();
    const unsigned long long last = state.GetRaceTime();
    // With a last change of 0 the third row would ask the same as the first, and its expected
    // silence would make no sense.
    ASSERT_NE(last, 0u);
    struct
    {
        unsigned long long since;
        unsigned records; // -1u: nothing written
    } cases[] = {{0, 2}, {T0 + 15000, 1}, {last, ~0u}};
    // Since 0 returns both karts, since T0 + 15000 only the one that passed at T0 + 20000, and
    // since the last change nothing at all, not even a header. An empty output is therefore how a
    // page learns that it is up to date.
    for (const auto& c : cases)
    {
        SetText("t", std::to_string(c.since));
        const SScriptRun run = Run("getRaceState($t);");
        ASSERT_TRUE(run.ok) << c.since;
        if (c.records == ~0u)
        {
            EXPECT_TRUE(run.out.empty()) << c.since;
            continue;
        }
        EXPECT_EQ(run.out, Serialized(c.since, false)) << c.since;
        CRaceState back;
        CStream stream(CByteArray(run.out.data(), static_cast<unsigned>(run.out.size())), 0);
        ASSERT_TRUE(back.Read(stream));
        EXPECT_EQ(back.GetLapRecordCount(), c.records) << c.since;
    }
}

TEST_F(CRaceScriptTest, GetRaceStatusWritesOnlyTheHeaderAndNothingWhenUpToDate)
{
    TwoKarts();
    SetText("t", "1");
    SScriptRun run = Run("getRaceStatus($t);");
    ASSERT_TRUE(run.ok);
    // The script asked since 1 but the expected bytes are made with 0: both times lie before the
    // last change, and the header form does not depend on which is given. Reading it back yields
    // no lap records although the state holds two.
    EXPECT_EQ(run.out, Serialized(0, true));
    CRaceState back;
    CStream stream(CByteArray(run.out.data(), static_cast<unsigned>(run.out.size())), 0);
    ASSERT_TRUE(back.Read(stream));
    EXPECT_EQ(back.GetLapRecordCount(), 0u);

    SetText("t", std::to_string(state.GetRaceTime()));
    run = Run("getRaceStatus($t);");
    ASSERT_TRUE(run.ok);
    EXPECT_TRUE(run.out.empty());
}

TEST_F(CRaceScriptTest, SetRaceStateMergesAReadableStateAndRefusesTheRest)
{
    CEvents otherQueue(8);
    CRaceState source(&otherQueue);
    source.name = "Final A";
    source.runState = CRaceState::Running;
    source.runNumber = 3;
    source.runType.name = "Final";
    CLapRecord record;
    record.competitor.number = "77";
    record.competitor.surname = kTrickyName;
    record.timestamp = T0;
    source.AppendLapRecord(record);
    const CByteArray good = source.toByteArray(0, false);
    CByteArray bad = good;
    // Shortening count cuts the copy in half and leaves good whole for the rows that need it.
    bad.count = bad.count / 2;

    // The TwoArguments row carries readable data, so the number of arguments alone must cause the
    // refusal. The other refused rows have no argument, no bytes, half a state, or bytes that are
    // no state.
    struct
    {
        const char* name;
        const char* call;
        CByteArray data;
        bool handled;
    } cases[] = {
        {"TwoArguments", "setRaceState($d,$d);", good, false},
        {"NoArgument", "setRaceState();", good, false},
        {"EmptyBytes", "setRaceState($d);", CByteArray(), false},
        {"Truncated", "setRaceState($d);", bad, false},
        {"NotARaceState", "setRaceState($d);", CByteArray("hello", 5), false},
        {"Whole", "setRaceState($d);", good, true},
    };
    for (const auto& c : cases)
    {
        // Each row starts from an empty state named "Live". A refused call must leave that name
        // and the zero records alone, so a state that was only partly read must not leak into the
        // live one.
        state.Clear();
        state.name = "Live";
        SetBytes("d", c.data);
        const SScriptRun run = Run(c.call);
        EXPECT_TRUE(run.out.empty()) << c.name;
        // The spelling "Extermal" is part of the text being looked for, so it has to stay in step
        // with the engine's message.
        EXPECT_EQ(run.HasErrorContaining("Extermal function 'setRaceState' failed"), !c.handled) << c.name;
        if (c.handled)
        {
            EXPECT_EQ(Str(state.name), "Final A");
            EXPECT_EQ(Str(state.runType.name), "Final");
            ASSERT_EQ(state.GetLapRecordCount(), 1u);
            CLapRecord merged;
            ASSERT_TRUE(state.GetLapRecord(0, merged));
            EXPECT_EQ(Str(merged.competitor.surname), kTrickyName);
        }
        else
        {
            EXPECT_EQ(Str(state.name), "Live") << c.name;
            EXPECT_EQ(state.GetLapRecordCount(), 0u) << c.name;
        }
    }
}

// ---- JSON forms ----

TEST_F(CRaceScriptTest, JsonFunctionsWriteDocumentsThatPeersReadBack)
{
    TwoKarts();
    CArray<CRunType> types;
    CRunType heat;
    heat.name = kTrickyName;
    types.Append(heat, 1);
    RunTypeList().Set(types);
    // TwoKarts named the run type "Heat". Replacing that name puts the tricky text into the race
    // state as well as into the list, so documents built from either can carry it.
    state.runType.name = kTrickyName;
    // For rows with carriesName false the document must only parse; whether the name occurs is
    // left open. The second row also spells the name in another case and still has to find the
    // list entry.
    struct
    {
        const char* call;
        bool carriesName;
    } cases[] = {
        {"getRunType();", true},
        {"getRunType('o\"brien <B>');", true},
        {"getRaceJson(0,true,true);", true},
        {"getRaceJson(0,false,false);", true},
        {"getRaceDatabaseJson();", true},
        {"getRaceHeaderJson();", false},
        {"getRaceRecordsJson();", false},
    };
    for (const auto& c : cases)
    {
        const SScriptRun run = Run(c.call);
        ASSERT_TRUE(run.ok) << c.call;
        ASSERT_FALSE(run.out.empty()) << c.call;
        const SPeerReading reading = ReadWithPeers(run.out);
        EXPECT_TRUE(reading.jqAccepts) << c.call << ": " << run.out;
        // The prefix is asserted first, because otherwise a traceback would differ from "OK 0" and
        // pass the name check below.
        ASSERT_EQ(reading.python.substr(0, 3), "OK ") << c.call << ": " << reading.python;
        if (c.carriesName)
        {
            EXPECT_NE(reading.python, "OK 0") << c.call << ": " << run.out;
        }
    }
    RunTypeList().Set(CArray<CRunType>());
}

TEST_F(CRaceScriptTest, GetRunTypeFindsNamesRegardlessOfCaseAndWritesNothingForOthers)
{
    CArray<CRunType> types;
    CRunType a, b;
    // The bytes are UTF-8 for a capital A with umlaut, and the lookup below uses the small letter,
    // so case folding has to go beyond ASCII. This longer name also comes first in the list:
    // "qualify" must skip it and find the second entry, with default 9, so a match on the
    // beginning is not enough.
    a.name = "Qualify \xC3\x84";
    a.defaultValue = 7;
    b.name = "Qualify";
    b.defaultValue = 9;
    types.Append(a, 1);
    types.Append(b, 1);
    RunTypeList().Set(types);
    CByteArray expectedA, expectedB;
    ASSERT_TRUE(a.toJson(expectedA, true));
    ASSERT_TRUE(b.toJson(expectedB, true));
    struct
    {
        const char* argument;
        std::string expected;
    } cases[] = {
        {"QUALIFY \xC3\xA4", Bytes(expectedA)},
        {"qualify", Bytes(expectedB)},
        {"Practice", ""},
    };
    for (const auto& c : cases)
    {
        SetText("n", c.argument);
        const SScriptRun run = Run("getRunType($n);");
        EXPECT_TRUE(run.ok) << c.argument;
        EXPECT_EQ(run.out, c.expected) << c.argument;
    }
    RunTypeList().Set(CArray<CRunType>());
}

// ---- Remaining texts and titles ----

struct SRemainingCase
{
    const char* name;
    int durationType;
    unsigned runLength;
    unsigned passings; // of kart 1, 30 s apart, after the start at 1 s
    long long clockAt; // ms after T0 when asked
    const char* plain;
    const char* withDefault;
};

// In the first row three passings make two laps, as the first crossing only opens lap one: 10 - 2
// = 8 left, or "2/10". Thirteen passings make twelve laps, yet remaining stops at 0 and done at
// 10. For minutes, 61 s on the clock less the start at 1 s is 60 s done, so 10 minutes leave
// "09:00", while 90 minutes leave 89, written as hours and minutes, "01:29". With durationType 7
// the plain text and the total are empty, and done becomes "0".
const SRemainingCase kRemaining[] = {
    {"LapsUnderWay", CRunType::Laps, 10, 3, 100000, "8", "2/10"},
    {"LapsPastTheTargetShowTheTotal", CRunType::Laps, 10, 13, 400000, "0", "10/10"},
    {"FirstCrossingIsNoLapDone", CRunType::Laps, 10, 1, 40000, "10", "0/10"},
    {"MinutesUnderAnHour", CRunType::Minutes, 10, 1, 61000, "09:00", "01:00/10:00"},
    {"MinutesWithHours", CRunType::Minutes, 90, 1, 61000, "01:29", "01:00/01:30:00"},
    {"EmptyDoneIsZero", 7, 10, 1, 40000, "", "0/"},
};

class CRaceScriptRemainingTest : public CRaceScriptTest, public ::testing::WithParamInterface<SRemainingCase>
{
};

TEST_P(CRaceScriptRemainingTest, WritesRemainingOrDoneOverTotal)
{
    const SRemainingCase& c = GetParam();
    state.runType.durationType = c.durationType;
    state.runType.defaultValue = c.runLength;
    Command(1000, CEvent::RunStart);
    // The passings fall 31, 61, 91 s and so on after T0. Each moves the clock, so the time of
    // asking can only be set after the loop.
    for (unsigned k = 0; k < c.passings; ++k)
        Pass(1000 + 30000LL * (k + 1), 1);
    clock.Set(T0 + c.clockAt);
    // The state's own answer is held against the table first and the script's answer against the
    // state, so a failure shows whether the calculation or the script function is off.
    const std::string plain = Str(state.GetRemaining(false, false, false, false, false));
    EXPECT_EQ(plain, c.plain);
    SScriptRun run = Run("getRemaining();");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.out, plain);
    run = Run("getRemaining(false);");
    EXPECT_EQ(run.out, plain);
    run = Run("getRemaining(true);");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.out, c.withDefault);
}

// GoogleTest builds the test names from these strings, so each row's name must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Runs, CRaceScriptRemainingTest, ::testing::ValuesIn(kRemaining),
                         [](const ::testing::TestParamInfo<SRemainingCase>& info) { return std::string(info.param.name); });

// With a run length of 0 there is no total to put after the slash, so asking for the default form
// falls back to the plain text.
TEST_F(CRaceScriptTest, GetRemainingWithoutRunLengthIsThePlainText)
{
    state.runType.durationType = CRunType::Laps;
    state.runType.defaultValue = 0;
    Command(1000, CEvent::RunStart);
    Pass(31000, 1);
    const SScriptRun plain = Run("getRemaining();");
    const SScriptRun withDefault = Run("getRemaining(true);");
    ASSERT_TRUE(withDefault.ok);
    EXPECT_EQ(withDefault.out, plain.out);
    EXPECT_EQ(withDefault.out.find('/'), std::string::npos);
}

TEST_F(CRaceScriptTest, GetRaceTitleFollowsRunStateAndOptions)
{
    state.name = "Sunday Cup";
    state.runType.name = "Heat";
    state.group = "Senior";
    // The expected titles are taken once, before the loop changes runState, so they hold for rows
    // in either state.
    const std::string full = Str(state.GetRaceTitle(false, true, true));
    const std::string timesNoName = Str(state.GetRaceTitle(true, false, true));
    // If both forms were equal, the rows below could not tell a short title from a full one.
    ASSERT_NE(full, "Sunday Cup");
    // Without arguments the run state decides: the bare name when stopped, the full title when
    // running. A first argument overrides that in both directions, as true shortens a running
    // title and false fills out a stopped one.
    struct
    {
        const char* call;
        unsigned runState;
        std::string expected;
    } cases[] = {
        {"getRaceTitle();", CRaceState::Stopped, "Sunday Cup"},
        {"getRaceTitle();", CRaceState::Running, full},
        {"getRaceTitle(true);", CRaceState::Running, "Sunday Cup"},
        {"getRaceTitle(false);", CRaceState::Stopped, full},
        {"getRaceTitle(true,false);", CRaceState::Running, timesNoName},
        {"getRaceTitle(false,true);", CRaceState::Stopped, full},
    };
    for (const auto& c : cases)
    {
        state.runState = c.runState;
        const SScriptRun run = Run(c.call);
        ASSERT_TRUE(run.ok) << c.call;
        EXPECT_EQ(run.out, c.expected) << c.call << " in state " << c.runState;
    }
}

// ---- Plain values ----

TEST_F(CRaceScriptTest, PlainValuesComeFromTheRaceStateAndTheServerValues)
{
    TwoKarts();
    // The values are set after TwoKarts has sent its events, so handling those events cannot
    // overwrite them.
    state.track = "Ring";
    state.length = "1200";
    state.group = "Junior";
    state.name = "Run 4";
    state.lights = 305;
    state.flag = 106;
    // Emptying the list first makes the indexes certain: 0 is clear and 1 is red. Index 2, passed
    // through $n, lies past the end and must give "0", while a call without an index reads
    // state.flag.
    state.flagStates.FreeBuffer();
    state.flagStates.Append(CEvent::FlagClear, 1);
    state.flagStates.Append(CEvent::FlagRed, 1);
    state.runNumber = 12;
    SetText("n", "2");
    struct
    {
        const char* call;
        std::string expected;
    } cases[] = {
        {"getRunState();", std::to_string(state.runState)},
        {"getLightState();", "305"},
        {"getFlagState();", "106"},
        {"getFlagState(1);", std::to_string(int(CEvent::FlagRed))},
        {"getFlagState($n);", "0"},
        {"getCarsOnTrack();", std::to_string(state.GetCarsOnTrack())},
        {"getLapRecordCount();", "2"},
        {"getRaceTime();", std::to_string(state.GetRaceTime())},
        {"getRunName();", "Run 4"},
        {"getRunTypeName();", "Heat"},
        {"getRunningGroup();", "Junior"},
        {"getTrackName();", "Ring"},
        {"getTrackLength();", "1200"},
        {"getRaceNumber();", "12"},
        {"getAuthServer();", "auth.example.org"},
        {"getSocketStatus();", ""},
    };
    for (const auto& c : cases)
    {
        const SScriptRun run = Run(c.call);
        EXPECT_TRUE(run.ok) << c.call;
        EXPECT_EQ(run.out, c.expected) << c.call;
    }
}

TEST_F(CRaceScriptTest, ShownTablesAnswerTrueOrNothing)
{
    const struct
    {
        EShownTable table;
        const char* call;
    } cases[] = {
        {EShownTable::Competitors, "hasCompetitorDb();"},
        {EShownTable::Transponders, "hasTranspondersDb();"},
        {EShownTable::Rentals, "hasFixedDb();"},
        {EShownTable::Schedule, "useSchedule();"},
    };
    for (const auto& c : cases)
    {
        // Each setting is switched on and then off, so the tables end up hidden. A hidden table
        // answers with empty text rather than "false", and the run still counts as ok.
        SetTableShown(c.table, true);
        EXPECT_EQ(Run(c.call).out, "true") << c.call;
        SetTableShown(c.table, false);
        const SScriptRun run = Run(c.call);
        EXPECT_TRUE(run.ok) << c.call;
        EXPECT_EQ(run.out, "") << c.call;
    }
}

// ---- Reach and help ----

TEST(CRaceScriptReach, RaceFunctionsAreNotFoundWithoutARaceState)
{
    // Without a race state the names must be unknown to the script, which differs from being known
    // and failing. Each name is called without arguments, since the lookup fails before arguments
    // matter.
    CRaceScript script(nullptr, nullptr, nullptr, nullptr);
    for (const char* name : CRaceScript::kRaceBuiltinNames)
    {
        if (std::string(name) == "sendMail")
            continue; // the engine's own
        const SScriptRun run = RunText(script, std::string(name) + "();");
        EXPECT_TRUE(run.HasErrorContaining("Function '" + std::string(name) + "' not defined")) << name;
    }
    // The layers below still answer.
    const SScriptRun run = RunText(script, "sqlEscape('a''b');");
    // Only the lookup is checked here, not the escaped text: a function of a lower layer must
    // still be found when the race functions are not.
    EXPECT_FALSE(run.HasErrorContaining("not defined"));
}

TEST_F(CRaceScriptTest, HelpListsTheFortyEightRaceFunctionsInKeyOrder)
{
    CRows rows;
    script.ListFunctions(rows);
    std::vector<std::string> names;
    for (unsigned k = 0; k < rows.GetCount(); ++k)
    {
        CRow& row = rows.data[k];
        if (row["module"].toString() != CString("CRaceScript"))
        {
            // Once a race row has been collected, names is no longer empty, so a row of another
            // module after it is reported.
            EXPECT_TRUE(names.empty()) << "race rows come last";
            continue;
        }
        names.push_back(Str(row["function"].toString()));
        const std::string description = Str(row["description"].toString());
        // This has to be an ASSERT, because back() on an empty string is undefined.
        ASSERT_FALSE(description.empty()) << names.back();
        EXPECT_EQ(description.back(), '\n') << names.back();
        EXPECT_EQ(description.find('\r'), std::string::npos) << names.back();
        if (names.back() == "getRaceTitle")
        {
            EXPECT_EQ(std::count(description.begin(), description.end(), '\n'), 3);
        }
        if (names.back() == "getRaceDatabaseJson")
        {
            EXPECT_EQ(std::count(description.begin(), description.end(), '\n'), 2);
        }
        if (names.back() == "getSocketStatus")
        {
            EXPECT_EQ(description, "Get current socket state; return true if socket is alive\n");
        }
    }
    // Label keys order by length, then by text without regard to case.
    std::vector<std::string> expected(std::begin(CRaceScript::kRaceBuiltinNames), std::end(CRaceScript::kRaceBuiltinNames));
    // Length decides first, so getRaceTime with 11 letters precedes getFlagState with 12. Among
    // equal lengths the lowercase text decides: getFlagState, getRaceTitle, getTrackName. The
    // comparison works on copies because the lowering overwrites its input.
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        if (a.size() != b.size())
            return a.size() < b.size();
        std::string la = a, lb = b;
        std::transform(la.begin(), la.end(), la.begin(), ::tolower);
        std::transform(lb.begin(), lb.end(), lb.begin(), ::tolower);
        return la < lb;
    });
    EXPECT_EQ(names, expected);
    // The set drops duplicates, so 48 means 48 different names. Adding or removing a race function
    // changes this number and the one in the next test.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 48u);
}

TEST_F(CRaceScriptTest, HelpFunctionOfAPageShowsTheRaceRows)
{
    const SScriptRun run = Run("help()");
    ASSERT_TRUE(run.ok);
    // The help call leaves its rows in the session's datasets under "help" and prints only their
    // number. That number covers the rows of every module, while 48 counts those of CRaceScript.
    CRows* help = session.datasets.Find(CString("help"));
    ASSERT_NE(help, nullptr);
    unsigned race = 0;
    for (unsigned k = 0; k < help->GetCount(); ++k)
        if (help->data[k]["module"].toString() == CString("CRaceScript"))
            ++race;
    EXPECT_EQ(race, 48u);
    EXPECT_EQ(run.out, std::to_string(help->GetCount()));
}

// Calls each race function with the empty call record, as the help list does.
class CHelpProbe : public CRaceScript
{
public:
    using CRaceScript::CRaceScript;
    using CRaceScript::function_getRaceState;
    using CRaceScript::function_setRaceState;
    using CRaceScript::function_getRemaining;
};

TEST_F(CRaceScriptTest, HelpModeWritesOnlyTheUsageAndLeavesHandledAlone)
{
    CHelpProbe probe(nullptr, &state, nullptr, nullptr);
    const struct
    {
        // The using declarations in CHelpProbe let the test take these member pointers and call
        // the functions directly, without the engine's lookup.
        void (CHelpProbe::*function)(CScript::SFunction&, CStream&, bool&);
        const char* usage;
    } cases[] = {
        {&CHelpProbe::function_getRaceState,
         "getRaceState(msEpochTime); Return serialized raceState and changed records since msEpochTime.\n"},
        {&CHelpProbe::function_setRaceState, "setRaceState(serializedDeltaTimedRaceState); Update current raceState "
                                             "with serialized delta-timed raceState.\n"},
        {&CHelpProbe::function_getRemaining,
         "getRemaining([true=withDefault]); With default = XX/total or just XX laps or secs\n"},
    };
    for (const auto& c : cases)
    {
        // Both starting values are needed: with only one, a function that always set handled to
        // that value would go unnoticed.
        for (bool before : {false, true})
        {
            // A call record built from 0 stands for no actual call and makes the function write
            // its usage text. For setRaceState that means describing itself instead of reading an
            // argument.
            CScript::SFunction describe(0);
            CStream out;
            bool handled = before;
            (probe.*c.function)(describe, out, handled);
            EXPECT_EQ(handled, before);
            EXPECT_EQ(Bytes(out.toByteArray()), c.usage);
        }
    }
}

} // namespace
