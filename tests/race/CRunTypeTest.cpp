/*
 * Checks a run type from two sides: how its settings are stored, copied, compared and named, and
 * how it turns a finishing record into points. The storage tests send one fixed sample through a
 * CStream and compare it with byte tables written by hand or with the object read back. The
 * scoring tests call GetScoreForPosition, through Score where plain arguments will do and directly
 * where places, switches or extras matter. The user-defined mode takes its points from the global
 * g_userScoringModel, so a test that changes this model saves it first and puts it back at its
 * end.
 */
#include <gtest/gtest.h>

#include "common/race/CEvent.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRunType.h"
#include "common/race/CScoringModel.h"
#include "tests/race/GoldenBytes.h"
#include "tests/base/LogCapture.h"

namespace {

// Converts to std::string so that EXPECT_EQ compares characters rather than pointers and prints
// the text when a check fails.
std::string Str(const CString& text)
{
    return std::string(text.c_str());
}

// The values differ from the defaults wherever a lost field has to show: the auto-change times are
// 20, 30 and 45 where a new run type has 15, 60 and 60. The bytes in runtype_v1.bytes describe
// exactly this object, so a change here needs the same change in that table. autoStop is left
// alone, and the round trip expects it to read false.
CRunType Sample()
{
    CRunType runType;
    runType.type = CRunType::Final;
    runType.sorting = CRunType::TotalTime;
    runType.durationType = CRunType::MinutesPlusOneLap;
    runType.scoringMode = CRunType::Formula1;
    runType.timingMethod = CRunType::FirstPassingLapStart;
    runType.defaultValue = 20;
    runType.stopCountingAfterFinnish = true;
    runType.countRemainingUp = true;
    runType.name = "Karting Cup";
    runType.autoStart = true;
    runType.autoChangeEnabled = true;
    runType.autoChangeMinutes = 20;
    runType.autoChangeBeforeSeconds = 30;
    runType.autoChangeAfterSeconds = 45;
    runType.changePeriod = 7;
    runType.changeFlaggingTime = 8;
    return runType;
}

// A finisher at position pos, with competitor data.
CLapRecord Finisher(unsigned int pos, int flag = 0)
{
    CLapRecord record;
    // Without a transponder the record would count as having no position: it would be flagged
    // DidNotStart and scored at the fallback place, whatever pos says.
    record.competitor.transponder_1 = "1";
    record.pos = pos;
    record.flag = flag;
    return record;
}

// Scores a record on plain terms: best-lap rank 0, both places at pos - 1 and the three switches
// off. Places count from 0 and positions from 1, so position 3 is passed as place 2. pos has to be
// at least 1, since 0 would give places of -1.
int Score(int mode, int runKind, unsigned int pos, int flag = 0)
{
    CRunType runType;
    runType.scoringMode = mode;
    CLapRecord record = Finisher(pos, flag);
    // The grid and best-lap extras come back through these two references and are dropped here, so
    // tests of the extras call GetScoreForPosition themselves.
    int grid = -1, best = -1;
    return runType.GetScoreForPosition(runKind, record, 0, static_cast<int>(pos) - 1,
                                       static_cast<int>(pos) - 1, false, false, false, grid, best);
}

}  // namespace

TEST(CRunTypeTest, DefaultsOfANewRunType)
{
    CRunType runType;
    EXPECT_EQ(0u, runType.version.Get());
    EXPECT_EQ(CRunType::Unknown, runType.type);
    EXPECT_EQ(CRunType::TotalTime, runType.sorting);
    EXPECT_EQ(CRunType::Laps, runType.durationType);
    EXPECT_EQ(0, runType.scoringMode);
    EXPECT_EQ(15u, runType.autoChangeMinutes);
    EXPECT_EQ(60u, runType.autoChangeBeforeSeconds);
    EXPECT_EQ(60u, runType.autoChangeAfterSeconds);
    EXPECT_TRUE(runType.IsUndefined());
    // defaultValue alone decides here: the type is still Unknown when the run type starts to count
    // as defined.
    runType.defaultValue = 10;
    EXPECT_TRUE(runType.IsDefined());
}

// Compares with bytes that Write did not produce, so a changed field order or width fails here
// even if Read was changed to match, which a round trip would miss.
TEST(CRunTypeTest, WritesTheHandBuiltVersionOneForm)
{
    CRunType runType = Sample();
    CStream stream;
    EXPECT_TRUE(runType.Write(stream));
    EXPECT_EQ(LoadGolden("runtype_v1.bytes"), StreamBytes(stream));
    // Write also stamps the object it writes: a new run type has version 0, and after the call it
    // has 1.
    EXPECT_EQ(1u, runType.version.Get());
}

TEST(CRunTypeTest, RoundTripEqualsTheSourceWithoutTheRowOnlyFields)
{
    CRunType source = Sample();
    CStream stream;
    source.Write(stream);
    CRunType read;
    EXPECT_TRUE(read.Read(stream));
    EXPECT_TRUE(read == source);
    EXPECT_EQ(1u, read.version.Get());
    EXPECT_TRUE(read.autoStart);
    EXPECT_FALSE(read.autoStop);
    // The sample holds 7 and 8 in these two fields. They are not part of the stream form, so the
    // reader is left with 0, and the equality above holds because operator== passes over them.
    EXPECT_EQ(0u, read.changePeriod);
    EXPECT_EQ(0u, read.changeFlaggingTime);
    EXPECT_TRUE(stream.AtEnd());
}

// Records stored without a version marker must stay readable. They leave the version at 0, and the
// auto-change settings come out at the defaults 15, 60 and 60.
TEST(CRunTypeTest, ReadsTheOldFormWithoutMarker)
{
    CStream stream;
    WriteInto(stream, LoadGolden("runtype_v0.bytes"));
    CRunType read;
    EXPECT_TRUE(read.Read(stream));
    EXPECT_EQ(0u, read.version.Get());
    EXPECT_EQ(CRunType::Heat, read.type);
    EXPECT_EQ(CRunType::BestLap, read.sorting);
    EXPECT_EQ(CRunType::Minutes, read.durationType);
    EXPECT_EQ(CRunType::Crosskart, read.scoringMode);
    EXPECT_EQ(CRunType::OffAreaLapStart, read.timingMethod);
    EXPECT_EQ(10u, read.defaultValue);
    EXPECT_TRUE(read.acceptPreparedOnly);
    EXPECT_EQ("Sprint", Str(read.name));
    EXPECT_FALSE(read.autoStart);
    EXPECT_TRUE(read.autoStop);
    EXPECT_FALSE(read.autoChangeEnabled);
    EXPECT_EQ(15u, read.autoChangeMinutes);
    EXPECT_EQ(60u, read.autoChangeBeforeSeconds);
    EXPECT_EQ(60u, read.autoChangeAfterSeconds);
    // The end of the stream shows that the old form was consumed exactly. A reader that took a
    // byte too few would leave the next record in a longer stream misaligned.
    EXPECT_TRUE(stream.AtEnd());
}

// A stored 0 does not survive reading: it is replaced by 15 minutes or 60 seconds. A run type with
// zeros therefore differs from its own copy read back.
TEST(CRunTypeTest, ZeroAutoChangeValuesReadAsTheirDefaults)
{
    CRunType source = Sample();
    source.autoChangeMinutes = 0;
    source.autoChangeBeforeSeconds = 0;
    source.autoChangeAfterSeconds = 0;
    CStream stream;
    source.Write(stream);
    CRunType read;
    read.Read(stream);
    EXPECT_EQ(15u, read.autoChangeMinutes);
    EXPECT_EQ(60u, read.autoChangeBeforeSeconds);
    EXPECT_EQ(60u, read.autoChangeAfterSeconds);
}

TEST(CRunTypeTest, ShortStreamKeepsDefaultsAndReportsTheName)
{
    CStream empty;
    // Starts from the filled sample, so the comparison below proves that Read resets the object
    // before it takes in fields. A failed read leaves the defaults, not the old settings.
    CRunType read = Sample();
    EXPECT_FALSE(read.Read(empty));
    EXPECT_TRUE(read == CRunType());

    Bytes bytes = LoadGolden("runtype_v1.bytes");
    CStream truncated;
    // Twenty bytes hold the type but end before the auto-change minutes. Fields read before the
    // end are kept, so type is Final, while the minutes stay at the default 15 instead of the
    // stored 20. A caller must look at the return value, because the object is then half filled.
    WriteInto(truncated, Bytes(bytes.begin(), bytes.begin() + 20));
    EXPECT_FALSE(read.Read(truncated));
    EXPECT_EQ(CRunType::Final, read.type);
    EXPECT_EQ(15u, read.autoChangeMinutes);
}

// Two run types can be equal and still start or stop differently, so equality is not enough to
// decide that nothing changed in those fields.
TEST(CRunTypeTest, EqualityIgnoresTheRowOnlyAndAutoStartStopFields)
{
    CRunType a = Sample();
    CRunType b = Sample();
    b.changePeriod = 99;
    b.changeFlaggingTime = 99;
    b.autoStart = false;
    b.autoStop = true;
    EXPECT_TRUE(a == b);
    b.autoChangeAfterSeconds = 1;
    EXPECT_TRUE(a != b);
    // Takes back the changed seconds, so that the name is the only compared difference left. It
    // differs in case alone, which shows that names are compared case-sensitively.
    b = a;
    b.name = "karting cup";
    EXPECT_TRUE(a != b);
}

// The version belongs to the object and not to its settings. A copy starts again at 0, an
// assignment leaves the target's 5 in place, and equality holds between versions 5 and 1.
TEST(CRunTypeTest, CopyStartsAtVersionZeroAssignmentKeepsTheVersion)
{
    CRunType source = Sample();
    source.version.Set(1);
    CRunType copy(source);
    EXPECT_EQ(0u, copy.version.Get());
    CRunType assigned;
    assigned.version.Set(5);
    assigned = source;
    EXPECT_EQ(5u, assigned.version.Get());
    EXPECT_TRUE(assigned == source);
}

TEST(CRunTypeTest, NamesOfEveryKind)
{
    // The index is the numeric value of the kind, so the order of these lists pins the numbers
    // behind the names. Renumbering a kind would fail here and would also change the meaning of
    // stored records. The empty string at the end of each list stands for the first number past
    // the known ones.
    const char* types[] = {"Practise", "Qualify", "Heat", "Final", "SemiFinal", "HeatPoints",
                           "Championship", "Constructors", "Unknown", ""};
    const char* sortings[] = {"BestLap", "TotalTime", "Average", "Position", "LastPassing",
                              "CompetitorNumber", ""};
    const char* durations[] = {"Minutes", "Laps", "MinutesPlusOneLap", "MinutesPlusTwoLaps", ""};
    const char* methods[] = {"TrackLapStart", "OffAreaLapStart", "FirstPassingLapStart",
                             "SFPassingRestart", ""};
    CRunType runType;
    for (int i = 0; i < 10; ++i) {
        runType.type = i;
        EXPECT_EQ(types[i], Str(runType.GetTypeName()));
    }
    for (int i = 0; i < 7; ++i) {
        runType.sorting = i;
        EXPECT_EQ(sortings[i], Str(runType.GetSortingName()));
    }
    for (int i = 0; i < 5; ++i) {
        runType.durationType = i;
        runType.timingMethod = i;
        EXPECT_EQ(durations[i], Str(runType.GetDurationTypeName()));
        EXPECT_EQ(methods[i], Str(runType.GetTimingMethodName()));
    }
    // Negative numbers must give the empty name as well, not an access before the first one.
    runType.type = -1;
    EXPECT_EQ("", Str(runType.GetTypeName()));
}

// The direction decides whether the smallest or the largest score ranks first. The list includes
// the user-defined mode, which answers from g_userScoringModel, so its result depends on other
// tests having restored the default model.
TEST(CRunTypeTest, LowScoreIsBetterOnlyForKartingUserDefinedAscendingAndUnknownModes)
{
    struct Case {
        int mode;
        bool low;
    } cases[] = {{0, true}, {1, false}, {2, false}, {3, false}, {4, false}, {5, false},
                 {6, false}, {7, true}, {8, true}, {42, true}};
    CRunType runType;
    for (const Case& c : cases) {
        runType.scoringMode = c.mode;
        EXPECT_EQ(c.low, runType.IsLowScoreBetter()) << c.mode;
    }
}

TEST(CRunTypeTest, UserDefinedDirectionFollowsTheFirstTwoFinalPoints)
{
    CScoringModel saved = g_userScoringModel;
    CRunType runType;
    runType.scoringMode = CRunType::UserDefined;
    // Setting count to 0 empties the table; without it the new points would land behind the 45
    // default entries and the first two would stay as they were.
    g_userScoringModel.finalPoints.count = 0;
    // 25 before 18 falls, so the higher score is better. The default table begins with 0 and 2,
    // which rises, and gives the opposite answer once the model is restored.
    g_userScoringModel.finalPoints.Append(25u, 1).Append(18u, 1);
    EXPECT_FALSE(runType.IsLowScoreBetter());
    // A table with the single entry 25 is still read as higher is better.
    g_userScoringModel.finalPoints.count = 1;
    EXPECT_FALSE(runType.IsLowScoreBetter());
    g_userScoringModel = saved;
    EXPECT_TRUE(runType.IsLowScoreBetter());
}

// Published points of the public series, position by position.
TEST(CRunTypeScoringTest, PointsTablesOfThePublicModes)
{
    struct Table {
        int mode;
        std::vector<int> points;
    } tables[] = {
        {CRunType::Formula1, {25, 18, 15, 12, 10, 8, 6, 4, 2, 1, 0, 0}},
        {CRunType::MiniMoto, {25, 20, 16, 13, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {CRunType::Crosskart, {10, 7, 5, 3, 2, 1, 0}},
        {CRunType::BoatRacing, {400, 300, 225, 169, 127}},
    };
    // Index i stands for position i + 1: for Formula1, i = 1 is position 2 and expects 18. The
    // zeros that close the first three lists check that points stop there and do not go negative.
    for (const Table& t : tables)
        for (size_t i = 0; i < t.points.size(); ++i)
            EXPECT_EQ(t.points[i], Score(t.mode, CRunType::Final, static_cast<unsigned>(i + 1)))
                << "mode " << t.mode << " position " << i + 1;
}

TEST(CRunTypeScoringTest, RallycrossCountsDownToOneAtPositionFortyThree)
{
    // From position 4 the checked values follow 44 - p: 40 at 4, 38 at 6, 1 at 43 and 0 at 44.
    const int top[] = {50, 45, 42, 40, 39, 38};
    for (unsigned int p = 1; p <= 6; ++p)
        EXPECT_EQ(top[p - 1], Score(CRunType::Rallycross, CRunType::Heat, p));
    EXPECT_EQ(1, Score(CRunType::Rallycross, CRunType::Heat, 43));
    EXPECT_EQ(0, Score(CRunType::Rallycross, CRunType::Heat, 44));
    // Either black flag takes all points, even from a record at position 1.
    EXPECT_EQ(0, Score(CRunType::Rallycross, CRunType::Heat, 1, CEvent::FlagBlack));
    EXPECT_EQ(0, Score(CRunType::Rallycross, CRunType::Heat, 1, CEvent::FlagBlackRemovable));
}

TEST(CRunTypeScoringTest, IameFinalTableAndExtras)
{
    // From position 6 the checked values follow 84 - 2p: 72 at 6, 66 at 9, 2 at 41 and 0 at 42.
    // The first five places are set apart by larger or uneven steps.
    const int top[] = {100, 90, 83, 78, 75, 72, 70, 68, 66};
    for (unsigned int p = 1; p <= 9; ++p)
        EXPECT_EQ(top[p - 1], Score(CRunType::IameSeries, CRunType::Final, p));
    EXPECT_EQ(2, Score(CRunType::IameSeries, CRunType::Final, 41));
    EXPECT_EQ(0, Score(CRunType::IameSeries, CRunType::Final, 42));

    CRunType runType;
    runType.scoringMode = CRunType::IameSeries;
    CLapRecord record = Finisher(1);
    record.bestlaptime = 61000;
    record.grid = 1;
    int grid = 0, best = 0;
    // Final points and both extras add up: 100 for position 1, 3 for best-lap rank 1 and 3 for
    // grid position 1, together 106. The grid part needs the last switch to be true.
    EXPECT_EQ(106, runType.GetScoreForPosition(CRunType::Final, record, 1, 0, 0, false, false,
                                               true, grid, best));
    EXPECT_EQ(3, grid);
    EXPECT_EQ(3, best);

    record.grid = 3;
    // Rank 2 earns 2 for the best lap. With the grid switch off, grid is written back as 0, so the
    // 3 from the previous call does not linger in the caller's variable.
    EXPECT_EQ(100 + 2 + 0, runType.GetScoreForPosition(CRunType::Final, record, 2, 0, 0, false,
                                                       false, false, grid, best));
    EXPECT_EQ(0, grid);
    EXPECT_EQ(2, best);

    // Without a lap time there is no best-lap extra, even though the rank passed is 1.
    record.bestlaptime = 0;
    EXPECT_EQ(100, runType.GetScoreForPosition(CRunType::Final, record, 1, 0, 0, false, false,
                                               false, grid, best));
    EXPECT_EQ(0, best);
}

// The run kind selects the rule: qualifying gives 3 at position 1 down to 1 at position 3, while
// heats score the position itself, except that the winner gets 0.
TEST(CRunTypeScoringTest, IameQualifyingHeatsAndBlackFlags)
{
    EXPECT_EQ(3, Score(CRunType::IameSeries, CRunType::Qualify, 1));
    EXPECT_EQ(1, Score(CRunType::IameSeries, CRunType::Qualify, 3));
    EXPECT_EQ(0, Score(CRunType::IameSeries, CRunType::Qualify, 4));
    EXPECT_EQ(0, Score(CRunType::IameSeries, CRunType::Heat, 1));
    EXPECT_EQ(5, Score(CRunType::IameSeries, CRunType::Heat, 5));
    EXPECT_EQ(0, Score(CRunType::IameSeries, CRunType::Final, 1, CEvent::FlagBlack));
}

TEST(CRunTypeScoringTest, OnlyKartingIameAndUserDefinedScoreQualifying)
{
    for (int mode : {1, 2, 3, 4, 5})
        EXPECT_EQ(0, Score(mode, CRunType::Qualify, 1)) << mode;
    EXPECT_EQ(0, Score(CRunType::Karting, CRunType::Qualify, 3));
    // A mode number that is not known falls back to the position as the score, so position 4 gives
    // 4.
    EXPECT_EQ(4, Score(99, CRunType::Qualify, 4));
}

TEST(CRunTypeScoringTest, KartingScoresThePositionWithFlagShifts)
{
    // One run type serves all cases, and the fifth argument is fixed at 9. No expected score
    // follows from 9, so the flag shifts must come from the place: a black flag at place 4 gives 4
    // + 2 = 6.
    CRunType runType;
    runType.scoringMode = CRunType::Karting;
    int grid = 0, best = 0;
    struct Case {
        unsigned int pos;
        int flag;
        int place;
        int score;
    } cases[] = {
        {3, 0, 2, 3},
        {1, 0, 0, 1},
        {1, 0, 2, 0},                       // position 1 at a later place
        {3, CEvent::FlagBlack, 4, 6},       // place + 2
        {3, CEvent::FlagBlackRemovable, 4, 6},
        {3, CEvent::DidNotStart, 4, 5},     // place + 1
    };
    for (const Case& c : cases) {
        CLapRecord record = Finisher(c.pos, c.flag);
        EXPECT_EQ(c.score, runType.GetScoreForPosition(CRunType::Heat, record, 0, c.place, 9,
                                                       false, false, false, grid, best))
            << c.pos << "/" << c.flag;
    }
}

// With the second switch on, the score is the number of places gained against the fifth argument,
// which counts from 0: 4 means position 5, and finishing second gives 5 - 2 = 3. Finishing sixth
// would give -1 and is held at 0.
TEST(CRunTypeScoringTest, KartingPlacesGained)
{
    CRunType runType;
    int grid = 0, best = 0;
    CLapRecord record = Finisher(2);
    EXPECT_EQ(3, runType.GetScoreForPosition(CRunType::Heat, record, 0, 1, 4, false, true, false,
                                             grid, best));
    record.pos = 6;
    EXPECT_EQ(0, runType.GetScoreForPosition(CRunType::Heat, record, 0, 1, 4, false, true, false,
                                             grid, best));
}

TEST(CRunTypeScoringTest, RecordWithoutPositionIsMarkedDidNotStartAndScoredAtTheFallback)
{
    CRunType runType;
    runType.scoringMode = CRunType::Formula1;
    CLapRecord record;
    record.competitor.transponder_1 = "5";
    int grid = 0, best = 0;
    // The two places differ on purpose: fallback place 2 is position 3 and gives 15, whereas place
    // 7 would be position 8 and give 4.
    EXPECT_EQ(15, runType.GetScoreForPosition(CRunType::Final, record, 0, 7, 2, false, false,
                                              false, grid, best));
    // Scoring writes to the record it is given, so a caller that passes a stored record will find
    // its flag changed afterwards.
    EXPECT_EQ(CEvent::DidNotStart, record.flag);

    // A position without competitor data counts as none.
    CLapRecord anonymous;
    anonymous.pos = 1;
    EXPECT_EQ(12, runType.GetScoreForPosition(CRunType::Final, anonymous, 0, 0, 3, false, false,
                                              false, grid, best));
    EXPECT_EQ(CEvent::DidNotStart, anonymous.flag);
}

// The first switch decides whether a record flagged DidNotQualify keeps its points: 0 without it,
// the full 25 for position 1 with it.
TEST(CRunTypeScoringTest, DidNotQualifyScoresNothingUnlessKept)
{
    CRunType runType;
    runType.scoringMode = CRunType::Formula1;
    CLapRecord record = Finisher(1, CEvent::DidNotQualify);
    int grid = 0, best = 0;
    EXPECT_EQ(0, runType.GetScoreForPosition(CRunType::Final, record, 0, 0, 0, false, false, false,
                                             grid, best));
    EXPECT_EQ(25, runType.GetScoreForPosition(CRunType::Final, record, 0, 0, 0, true, false, false,
                                              grid, best));
}

TEST(CRunTypeScoringTest, UserDefinedUsesTheModelTables)
{
    // The checks up to the restore have to be EXPECT, not ASSERT: a failing ASSERT leaves the
    // function at once, and the tests that run later would see the changed model.
    CScoringModel saved = g_userScoringModel;
    CRunType runType;
    runType.scoringMode = CRunType::UserDefined;
    int grid = 0, best = 0;

    // Default model: final points 0, 2, 3, ... by position.
    CLapRecord record = Finisher(1);
    EXPECT_EQ(0, runType.GetScoreForPosition(CRunType::Final, record, 0, 0, 0, false, false, false,
                                             grid, best));
    record.pos = 5;
    EXPECT_EQ(5, runType.GetScoreForPosition(CRunType::Heat, record, 0, 4, 4, false, false, false,
                                             grid, best));
    // DNS and DSQ shift from the fallback place by the model's penalties.
    record.flag = CEvent::DidNotStart;
    // Place 4 plus the default dnsPenalty of 1 is position 5, worth 5; the dsqPenalty of 2 makes
    // it position 6, worth 6.
    EXPECT_EQ(5, runType.GetScoreForPosition(CRunType::Final, record, 0, 4, 4, false, false, false,
                                             grid, best));
    record.flag = CEvent::FlagBlack;
    EXPECT_EQ(6, runType.GetScoreForPosition(CRunType::Final, record, 0, 4, 4, false, false, false,
                                             grid, best));

    // Qualifying points; entries past the table's end score 0 and grow the table.
    g_userScoringModel.qualifyingPoints.Append(10u, 1).Append(8u, 1);
    record = Finisher(2);
    EXPECT_EQ(8, runType.GetScoreForPosition(CRunType::Qualify, record, 0, 1, 1, false, false,
                                             false, grid, best));
    record.pos = 4;
    EXPECT_EQ(0, runType.GetScoreForPosition(CRunType::Qualify, record, 0, 3, 3, false, false,
                                             false, grid, best));
    // Reading position 4 touched index 3 of a table of two, which now has four entries. Scoring
    // can thus change the shared model, one more reason to restore it.
    EXPECT_EQ(4u, g_userScoringModel.qualifyingPoints.count);

    // Extras for the best lap and, with the grid bonus, the grid position.
    g_userScoringModel.finalBestLapTimeExtra.Append(5u, 1);
    g_userScoringModel.qualifyingPositionExtra.Append(4u, 1);
    record = Finisher(3);
    record.bestlaptime = 60000;
    record.grid = 1;
    // Position 3 is worth 3 in the default table, best-lap rank 1 adds 5 and grid position 1 adds
    // 4, which makes 12.
    EXPECT_EQ(3 + 5 + 4, runType.GetScoreForPosition(CRunType::Final, record, 1, 2, 2, false,
                                                     false, true, grid, best));
    EXPECT_EQ(4, grid);
    EXPECT_EQ(5, best);
    g_userScoringModel = saved;
}

TEST(CRunTypeScoringTest, UserDefinedPositionZeroIsLoggedAndScoresNothing)
{
    // Has to exist before the call that logs, or the message would not be captured.
    CLogCapture log;
    CScoringModel saved = g_userScoringModel;
    // With no penalty, place 0 stays at position 0, which lies before the table. The score alone
    // would prove little, because the default table also gives 0 at position 1; the logged error
    // tells the two apart.
    g_userScoringModel.dnsPenalty = 0;
    CRunType runType;
    runType.scoringMode = CRunType::UserDefined;
    CLapRecord record = Finisher(1, CEvent::DidNotStart);
    int grid = 0, best = 0;
    EXPECT_EQ(0, runType.GetScoreForPosition(CRunType::Final, record, 0, 0, 0, false, false, false,
                                             grid, best));
    EXPECT_TRUE(log.Contains("ERROR: POS <= 0"));
    g_userScoringModel = saved;
}
