// The run length as display text, for every duration type, padded and not.

#include "tests/race/RaceTestKit.h"

#include <gtest/gtest.h>

namespace {

struct SRunLengthCase {
    const char* name;
    int durationType;
    unsigned int length;
    bool timeUp; // for the timed runs with extra laps: the minutes have passed
    const char* padded;
    const char* plain;
};

// 125 minutes are 2 hours and 5 minutes: the padded text adds the seconds, the plain one leaves
// them off. Under an hour both texts show minutes and seconds. Once the time is up, the types with
// extra laps give the number of extra laps instead.
const SRunLengthCase kRunLengths[] = {
    {"LapTarget", CRunType::Laps, 12, false, "12", "12"},
    {"MinutesUnderAnHour", CRunType::Minutes, 7, false, "07:00", "07:00"},
    {"MinutesWithHours", CRunType::Minutes, 125, false, "02:05:00", "02:05"},
    {"OneExtraLapBeforeTimeIsUp", CRunType::MinutesPlusOneLap, 10, false, "10:00", "10:00"},
    {"OneExtraLapOnceTimeIsUp", CRunType::MinutesPlusOneLap, 10, true, "1", "1"},
    {"TwoExtraLapsOnceTimeIsUp", CRunType::MinutesPlusTwoLaps, 10, true, "2", "2"},
    {"OtherDurationType", 7, 10, false, "", ""},
};

class CRaceStateRunLengthTest : public ::testing::TestWithParam<SRunLengthCase> {
};

TEST_P(CRaceStateRunLengthTest, GivesTheTotalOfTheRemainingText)
{
    const SRunLengthCase& c = GetParam();
    kit::CKit kit;
    kit.state.runType.durationType = c.durationType;
    kit.state.runType.defaultValue = c.length;
    kit.Command(1000, CEvent::RunStart);
    // Either 30 s into the run, before the shortest timed row ends, or 5 s past its minutes: for
    // ten minutes that is 605000 ms after the start.
    kit.clock.Set(kit::T0 + 1000 + (c.timeUp ? c.length * 60000ULL + 5000 : 30000));
    EXPECT_EQ(kit::Str(kit.state.GetRunLengthText(true)), c.padded);
    EXPECT_EQ(kit::Str(kit.state.GetRunLengthText(false)), c.plain);
}

INSTANTIATE_TEST_SUITE_P(Types, CRaceStateRunLengthTest, ::testing::ValuesIn(kRunLengths),
                         [](const ::testing::TestParamInfo<SRunLengthCase>& info) {
                             // googletest needs these names to be unique and made of letters and
                             // digits, so a new row's name must be too.
                             return std::string(info.param.name);
                         });

} // namespace
