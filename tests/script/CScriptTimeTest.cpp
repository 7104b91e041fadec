// The number and time built-ins: rounding, durations, local times and epoch
// conversions, with Python's datetime and zoneinfo as the reference in zones
// with daylight saving, on both sides of their changes.
#include "tests/script/JsonKit.h"
#include "tests/base/ZoneScope.h"
#include "tests/script/BuiltinCases.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <map>
#include <sstream>
#include <vector>

namespace
{
// Each row holds a script and the exact text it must print, so 4.0 and 4 count as different
// results. The ms2time rows fix three rules. A group in parentheses drops out when its unit is
// zero, so 3456 gives 03:456. A leading X takes the zero off the first number, so 83456 gives
// 1:23:456. Hours don't wrap at 24, so 90061001 ms gives 25:01:01:001. The 1960 results are the
// negative values plus 2 to the power 64, as in 18446744073709551616 - 315619200.
const STextCase kNumberCases[] = {
    // round: halves away from zero, comma or full stop
    {"round('2.5')", "3"},
    {"round('-2.5')", "-3"},
    {"round('2,4')", "2"},
    {"round('2.49')", "2"},
    {"round('-0.4')", "0"},
    {"round(7)", "7"},
    {"round('word')", "0"},
    {"round('')", "0"},
    // ceil: up to the next whole number; a whole number keeps its bytes
    {"ceil('2.1')", "3"},
    {"ceil('-2.1')", "-2"},
    {"ceil('-2.5')", "-2"},
    {"ceil('-0.5')", "0"},
    {"ceil(4)", "4"},
    {"ceil('4.0')", "4.0"},
    {"ceil('2,5')", "3"},
    {"ceil('word')", "word"},
    // floor: down to the next whole number
    {"floor('2.9')", "2"},
    {"floor('-2.9')", "-3"},
    {"floor('-0.5')", "-1"},
    {"floor('0.5')", "0"},
    {"floor('4.0')", "4.0"},
    {"floor('-7')", "-7"},
    {"floor('2,7')", "2"},
    // abs: the magnitude
    {"abs('-5')", "5"},
    {"abs('5')", "5"},
    {"abs('-2.5')", "2.5"},
    {"abs('-4.0')", "4.0"},
    {"abs('0')", "0"},
    // ms2time
    {"ms2time(83456, '(mm:)ss:zzz')", "01:23:456"},
    {"ms2time(83456, 'X(mm:)ss:zzz')", "1:23:456"},
    {"ms2time(3456, '(mm:)ss:zzz')", "03:456"},
    {"ms2time(3456, 'X(mm:)ss:zzz')", "3:456"},
    {"ms2time(90061001, 'hh:mm:ss:zzz')", "25:01:01:001"},
    {"ms2time(3723004, '(hh:)mm:ss:zzz')", "01:02:03:004"},
    {"ms2time(123004, '(hh:)mm:ss:zzz')", "02:03:004"},
    {"ms2time('word', 'mm:ss:zzz')", "00:00:000"},
    {"ms2time(83456, '<b>mm:ss</b>')", "<b>01:23</b>"},
    // epoch conversions of UTC forms and of times before 1970
    {"toEpochTime('20240501120000Z', '')", "1714564800"},
    {"toMsTime('20240501120000.250Z', '')", "1714564800250"},
    // (written unsigned: -315619200 s and -315619199750 ms)
    {"toEpochTime('19600101000000Z', '')", "18446744073393932416"},
    {"toMsTime('19600101000000.250Z', '')", "18446743758090351866"},
    // a time of day with a second argument
    {"datetime(83456, 'hh:mm:ss:zzz')", "00:01:23:456"},
};

class CScriptNumberTest : public ::testing::TestWithParam<STextCase>
{
};

TEST_P(CScriptNumberTest, BuiltInGivesItsResult)
{
    ExpectOutput(GetParam());
}

// The suite is built from the whole table, so a new row becomes a test without any other change.
INSTANTIATE_TEST_SUITE_P(Table, CScriptNumberTest, ::testing::ValuesIn(kNumberCases));

// Each row pairs a script that has the failing expression word = 1 as an argument with the line
// the built-in must add. The message names the argument that failed, so ms2time, toMsTime and
// toEpochTime have one row per position. The abs row expects a text that starts with floor, in
// line with the usage text the two share. A failing second argument of datetime has no row because
// it is tolerated, as CurrentLocalTimeIsFormatted checks.
const SArgumentFailure kTimeFailures[] = {
    {"round(word = 1)", "round(value); value evaluation failed"},
    {"ceil(word = 1)", "ceil(value); value evaluation failed"},
    {"floor(word = 1)", "floor(value); value evaluation failed"},
    {"abs(word = 1)", "floor(value); value evaluation failed"},
    {"datetime(word = 1)", "datetime(format); format evaluation failed"},
    {"ms2time(word = 1, 'ss')", "ms2time(value,format); value evaluation failed"},
    {"ms2time(1, word = 1)", "ms2time(value,format); format evaluation failed"},
    {"toMsTime(word = 1, '')",
     "toMsTime(dateTimeString,dateTimeStringFormat); dateTimeString evaluation failed"},
    {"toMsTime('', word = 1)",
     "toMsTime(dateTimeString,dateTimeStringFormat); dateTimeStringFormat evaluation failed"},
    {"toEpochTime(word = 1, '')",
     "toEpochTime(dateTimeString,dateTimeStringFormat); dateTimeString evaluation failed"},
    {"toEpochTime('', word = 1)",
     "toEpochTime(dateTimeString,dateTimeStringFormat); dateTimeStringFormat evaluation failed"},
};

class CScriptTimeFailureTest : public ::testing::TestWithParam<SArgumentFailure>
{
};

TEST_P(CScriptTimeFailureTest, FailingArgumentAddsTheBuiltInsLine)
{
    ExpectArgumentFailure(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, CScriptTimeFailureTest, ::testing::ValuesIn(kTimeFailures));

// Python's answers to the requests, one line each.
std::vector<std::string> AskPython(const char* zone, const std::vector<std::string>& requests)
{
    CTempFolder folder;
    std::string text;
    // Answers are matched to requests by position alone, so each request must take exactly one
    // line.
    for (const std::string& request : requests)
        text += request + "\n";
    const std::string input = folder.Write("requests.txt", text);
    // The zone goes into the command unquoted, which suits the plain names in kZones. The requests
    // are fed in on standard input.
    const SCommand python = RunShell("/usr/bin/python3 " + std::string(LW_TEST_DATA_DIR) + "/time_reference.py " +
                                     zone + " < " + ShellQuote(input));
    std::vector<std::string> lines;
    // A non-fatal check is needed here, since gtest's ASSERT macros can't be used in a function
    // that returns a value.
    EXPECT_EQ(python.status, 0) << python.out;
    std::istringstream in(python.out);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    EXPECT_EQ(lines.size(), requests.size()) << python.out;
    // Callers index the answers by request number. If Python gave too few, the missing ones become
    // empty strings and the index stays in range; the count check above has already failed the
    // test.
    lines.resize(requests.size());
    return lines;
}

// Splits one answer at its tabs. The result has three fields whatever the line holds, so callers
// can read expected[0] to expected[2] without a size check: "a", tab, "b" gives "a", "b" and an
// empty string.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    fields.resize(3);
    return fields;
}

// Runs a script that is expected to succeed and returns what it printed. A failed run is recorded
// against the calling test, which then goes on with whatever output there was.
std::string Output(const std::string& script)
{
    const SScriptRun run = RunText(script);
    EXPECT_TRUE(run.ok) << script;
    return run.out;
}

// A zone and the UTC instants (epoch seconds) at which its clocks change.
struct SZoneChanges
{
    // The same name is given to Python and to ZoneScope, so it must be one that both understand.
    const char* zone;
    // The change to summer time comes first, then the change back.
    long long changes[2];
    // Wall-clock times on both sides of the changes, one in the hour that
    // occurs twice.
    const char* walls[6];
};

// Berlin's clocks go from 01:59:59 straight to 03:00:00 at 1711846800, which is 01:00 UTC. A wall
// time inside the skipped hour, such as 02:30 on that day, must not be listed, because it couldn't
// come back as the same text in WallClockTextsAgreeWithPython. The repeated 02:30 in October can
// be listed, since both of its instants format alike; which of them is meant is decided by
// Python's answer.
const SZoneChanges kZones[] = {
    {"Europe/Berlin",
     {1711846800, 1729990800},
     {"2024-03-31 01:59:59", "2024-03-31 03:00:00", "2024-10-27 01:59:59", "2024-10-27 02:30:00",
      "2024-10-27 03:00:01", "2024-07-01 12:00:00"}},
    {"America/New_York",
     {1710054000, 1730613600},
     {"2024-03-10 01:59:59", "2024-03-10 03:00:00", "2024-11-03 00:59:59", "2024-11-03 01:30:00",
      "2024-11-03 02:00:01", "2024-12-24 18:30:15"}},
};

class CScriptTimeZoneTest : public ::testing::TestWithParam<SZoneChanges>
{
};

TEST_P(CScriptTimeZoneTest, LocalTimesAgreeWithPython)
{
    const SZoneChanges& zone = GetParam();
    // Seven offsets around each change catch a switch that comes a millisecond early or late. For
    // Berlin in March, offset -1 gives 1711846799999, which is 01:59:59:999 local time, and offset
    // 0 gives 03:00:00:000. Only the offsets 0 and 3600000 fall on whole seconds, so only they
    // also take the check in epoch seconds below.
    std::vector<long long> instants; // epoch ms
    for (long long change : zone.changes)
        for (long long offset : {-3600001LL, -1001LL, -1LL, 0LL, 1LL, 999LL, 3600000LL})
            instants.push_back(change * 1000 + offset);
    std::vector<std::string> requests;
    for (long long ms : instants)
        requests.push_back("local " + std::to_string(ms));
    const std::vector<std::string> answers = AskPython(zone.zone, requests);

    // The expected texts depend on the zone, and this object is what sets it for our side, so it
    // has to stay alive while the scripts run.
    ZoneScope tz(zone.zone);
    for (size_t k = 0; k < instants.size(); ++k)
    {
        const std::vector<std::string> expected = Fields(answers[k]);
        const std::string ms = std::to_string(instants[k]);
        // Field 1 of the answer is the text with milliseconds and field 0 the one without. The
        // same built-in must tell the unit from the number it is given: 1711846800000 is
        // milliseconds, 1711846800 is seconds.
        EXPECT_EQ(Output("datetime(" + ms + ", 'yyyy-MM-dd hh:mm:ss:zzz')"), expected[1]) << zone.zone << " " << ms;
        // Whole seconds are read as epoch seconds.
        if (instants[k] % 1000 == 0)
            EXPECT_EQ(Output("datetime(" + std::to_string(instants[k] / 1000) + ", 'yyyy-MM-dd hh:mm:ss')"),
                      expected[0])
                << zone.zone << " " << ms;
    }
}

TEST_P(CScriptTimeZoneTest, WallClockTextsAgreeWithPython)
{
    const SZoneChanges& zone = GetParam();
    std::vector<std::string> requests;
    for (const char* wall : zone.walls)
        requests.push_back(std::string("epoch ") + wall);
    const std::vector<std::string> answers = AskPython(zone.zone, requests);

    ZoneScope tz(zone.zone);
    for (size_t k = 0; k < requests.size(); ++k)
    {
        const std::string wall = zone.walls[k];
        // An "epoch" request is answered with a single number in milliseconds, so it isn't split
        // into fields.
        const long long ms = std::stoll(answers[k]);
        EXPECT_EQ(Output("toMsTime('" + wall + "', 'yyyy-MM-dd hh:mm:ss')"), std::to_string(ms)) << zone.zone << " " << wall;
        // The wall times have no fraction of a second, so this division loses nothing.
        EXPECT_EQ(Output("toEpochTime('" + wall + "', 'yyyy-MM-dd hh:mm:ss')"), std::to_string(ms / 1000))
            << zone.zone << " " << wall;
        // And back to the same text.
        EXPECT_EQ(Output("datetime(" + std::to_string(ms) + ", 'yyyy-MM-dd hh:mm:ss')"), wall) << zone.zone;
    }
}

TEST_P(CScriptTimeZoneTest, DurationsAgreeWithPythonInEveryZone)
{
    // The values sit in pairs on both sides of each carry: 999 and 1000, 59999 and 60000, 3599999
    // and 3600000, 86399999 and 86400000. The last one is 100 hours and needs three digits for
    // them.
    const std::vector<long long> durations = {0,      1,        999,      1000,     3456,      59999,   60000,
                                              83456,  3599999,  3600000,  86399999, 86400000,  90061001,
                                              9000000, 360000000};
    std::vector<std::string> requests;
    for (long long ms : durations)
        requests.push_back("clock " + std::to_string(ms));
    const std::vector<std::string> answers = AskPython(GetParam().zone, requests);

    // A duration doesn't depend on a zone. Running the same list in each zone shows that no local
    // offset slips into ms2time.
    ZoneScope tz(GetParam().zone);
    for (size_t k = 0; k < durations.size(); ++k)
    {
        const std::vector<std::string> expected = Fields(answers[k]);
        const std::string ms = std::to_string(durations[k]);
        // The three fields of the answer follow the order of the three formats checked here.
        EXPECT_EQ(Output("ms2time(" + ms + ", '(mm:)ss:zzz')"), expected[0]) << ms;
        EXPECT_EQ(Output("ms2time(" + ms + ", 'X(mm:)ss:zzz')"), expected[1]) << ms;
        EXPECT_EQ(Output("ms2time(" + ms + ", 'hh:mm:ss:zzz')"), expected[2]) << ms;
    }
}

TEST_P(CScriptTimeZoneTest, CurrentEpochTimeIsTheSameInstantInEveryZone)
{
    ZoneScope tz(GetParam().zone);
    using namespace std::chrono;
    // The clock is read before and after the scripts, and their results must lie between the two
    // readings, so no tolerance has to be chosen.
    const long long before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const long long ms = std::stoll(Output("getMsTime()"));
    const long long seconds = std::stoll(Output("getEpochTime()"));
    const long long after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_GE(ms, before);
    EXPECT_LE(ms, after);
    // Both bounds are cut to whole seconds, so getEpochTime has to cut as well. With readings of
    // 1700 and 1702 ms only 1 passes; rounding up to 2 would fail.
    EXPECT_GE(seconds, before / 1000);
    EXPECT_LE(seconds, after / 1000);
}

TEST_P(CScriptTimeZoneTest, CurrentLocalTimeIsFormatted)
{
    ZoneScope tz(GetParam().zone);
    // Only the year is compared, because finer fields could change between this reading and the
    // script's.
    const time_t now = time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    const std::string year = std::to_string(local.tm_year + 1900);
    // Around New Year the year may turn between the two readings.
    const std::string ours = Output("datetime('yyyy')");
    EXPECT_TRUE(ours == year || ours == std::to_string(local.tm_year + 1901)) << ours;
    // An empty second argument must leave the one-argument meaning in place, with the first
    // argument still the format.
    EXPECT_EQ(Output("datetime('yyyy', '')"), ours);
    // The same expression fails the call when it is the first argument. As the second it must
    // change neither the success of the run nor the output.
    const SScriptRun failing = RunText("datetime('yyyy', word = 1)");
    EXPECT_TRUE(failing.ok);
    EXPECT_EQ(failing.out, ours);
}

INSTANTIATE_TEST_SUITE_P(Zones, CScriptTimeZoneTest, ::testing::ValuesIn(kZones),
                         [](const ::testing::TestParamInfo<SZoneChanges>& info) {
                             // gtest allows only letters, digits and underscores in these names,
                             // so Europe/Berlin becomes Europe_Berlin.
                             std::string name = info.param.zone;
                             for (char& c : name)
                                 if (c == '/')
                                     c = '_';
                             return name;
                         });

TEST(CScriptTimeTest, UsageTextsAreTheDocumentedOnes)
{
    // Looking up a name that the map lacks gives an empty string, so a built-in without a usage
    // text fails its comparison. The texts are compared whole, including the newline at the end.
    std::map<std::string, std::string> usage = UsageTexts();
    EXPECT_EQ(usage["round"], "round(value); Return rounded value as integer.\n");
    EXPECT_EQ(usage["ceil"], "ceil(value); Return closest integer that is bigger or equal than value.\n");
    EXPECT_EQ(usage["floor"], "floor(value) or abs(value); Return closest integer that is smaller or equal than "
                              "value.\n");
    EXPECT_EQ(usage["abs"], usage["floor"]);
    EXPECT_EQ(usage["datetime"], "datetime(format) or datetime(msEpoch,format). Format example: yyyy-MM-dd "
                                 "hh:mm:ss:zzz. Returned time zone is always local.\n");
    EXPECT_EQ(usage["ms2time"], "ms2time(msTime,format). Format example: (hh:)mm:ss:zzz\n");
    EXPECT_EQ(usage["getMsTime"], "Return local msEpochTime.\n");
    EXPECT_EQ(usage["getEpochTime"], "Return local EpochTime.\n");
    EXPECT_EQ(usage["toMsTime"], "toMsTime(dateTimeString,dateTimeStringFormat); Convert dateTimeString to "
                                 "epochMsTime by using dateTimeStringFormat. Depending dateTimeStringFormat, "
                                 "dateTimeString could be local or utc\n");
    EXPECT_EQ(usage["toEpochTime"], "toEpochTime(dateTimeString,dateTimeStringFormat); Return epochTime of given "
                                    "datetimeString in dateTimeStringFormat\n");
    // The array and label built-ins from here on have nothing to do with time; their usage texts
    // are simply pinned in the same test.
    EXPECT_EQ(usage["split"],
              "$count = split(string,separator,array); split string into one or two pieces\n");
    EXPECT_EQ(usage["explode"],
              "$count = explode(string,separator,array); Explode string into one or multiple pieces.\n");
    EXPECT_EQ(usage["items"], "$count = items(array); return number of items in 'array'\n");
    EXPECT_EQ(usage["delete"], "delete(label); Delete label and label.* local and root variables\n");
    EXPECT_EQ(usage["json2array"], "json2array($json,'array'); Convert json encoded object into $array\n");
}
} // namespace
