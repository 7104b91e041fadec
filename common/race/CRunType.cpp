/*
 * Holds the settings of one kind of run, carries them to and from a byte form and turns a
 * finishing place into points. SetDefaults runs first in the constructor and in Read, so settings
 * that an older form lacks still have a value. GetScoreForPosition branches on the scoring mode
 * and draws on the tables and formulas at the top, on the shared g_userScoringModel or on the
 * place itself. IsLowScoreBetter tells how scores of a mode compare, so a new mode has to be
 * considered in both.
 */
#include "common/race/CRunType.h"

#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/race/CEvent.h"
#include "common/race/CLapRecord.h"
#include "common/race/CScoringModel.h"

namespace {

const char* const s_typeNames[] = {"Practise", "Qualify", "Heat", "Final", "SemiFinal",
                                   "HeatPoints", "Championship", "Constructors", "Unknown"};
const char* const s_sortingNames[] = {"BestLap", "TotalTime", "Average", "Position", "LastPassing",
                                      "CompetitorNumber"};
const char* const s_durationNames[] = {"Minutes", "Laps", "MinutesPlusOneLap", "MinutesPlusTwoLaps"};
const char* const s_timingNames[] = {"TrackLapStart", "OffAreaLapStart", "FirstPassingLapStart",
                                     "SFPassingRestart"};

// N comes from the table itself, so the bound follows when a name is added. A value read from a
// form can be any byte: type 8 gives "Unknown", type 9 an empty string.
template <unsigned int N>
CString NameOf(const char* const (&names)[N], int value)
{
    if (value < 0 || static_cast<unsigned int>(value) >= N)
        return CString();
    return CString(names[value]);
}

const unsigned int DefaultAutoChangeMinutes = 15;
const unsigned int DefaultAutoChangeBefore = 60;
const unsigned int DefaultAutoChangeAfter = 60;

const int s_miniMoto[] = {25, 20, 16, 13, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
const int s_formula1[] = {25, 18, 15, 12, 10, 8, 6, 4, 2, 1};
const int s_crosskart[] = {10, 7, 5, 3, 2, 1};
const int s_iameFinalTop[] = {100, 90, 83, 78, 75, 72, 70};

// Places count from 1 and the table from 0, so 1st reads entry 0. A place behind the last entry
// scores nothing: in s_formula1 10th gets 1 and 11th gets 0.
template <unsigned int N>
int FromTable(const int (&table)[N], int position)
{
    if (position < 1 || static_cast<unsigned int>(position) > N)
        return 0;
    return table[position - 1];
}

// Each place is worth three quarters of the one before. Rounding waits until the end so that
// errors do not add up: 400, 300, 225, then 168.75 as 169 and 126.56 as 127. From 25th on the
// result rounds to 0.
int BoatRacingPoints(int position)
{
    if (position < 1)
        return 0;
    double points = 400.0;
    for (int i = 1; i < position && points > 0.0; ++i)
        points *= 0.75;
    return static_cast<int>(points + 0.5);
}

int RallycrossPoints(int position)
{
    static const int top[] = {50, 45, 42, 40};
    if (position >= 1 && position <= 4)
        return top[position - 1];
    // One point less per place: 5th gets 39 and 43rd gets 1.
    if (position >= 5 && position <= 43)
        return 39 - (position - 5);
    return 0;
}

int IameFinalPoints(int position)
{
    if (position >= 1 && position <= 7)
        return s_iameFinalTop[position - 1];
    // Two points less per place, from 68 for 8th down to 2 for 41st.
    if (position >= 8 && position <= 41)
        return 68 - 2 * (position - 8);
    return 0;
}

// 1st: 3, 2nd: 2, 3rd: 1.
int PodiumExtra(int rank)
{
    return (rank >= 1 && rank <= 3) ? 4 - rank : 0;
}

}  // namespace

CRunType::CRunType()
{
    SetDefaults();
}

CRunType::CRunType(const CRunType& other)
{
    *this = other;
    version.Clear();
}

// A setting missing from this list would be lost in copies, since the copy constructor goes
// through here too. version is not assigned, so the target keeps its own.
CRunType& CRunType::operator=(const CRunType& other)
{
    type = other.type;
    name = other.name;
    sorting = other.sorting;
    durationType = other.durationType;
    scoringMode = other.scoringMode;
    timingMethod = other.timingMethod;
    defaultValue = other.defaultValue;
    changePeriod = other.changePeriod;
    changeFlaggingTime = other.changeFlaggingTime;
    stopCountingAfterFinnish = other.stopCountingAfterFinnish;
    acceptPreparedOnly = other.acceptPreparedOnly;
    countRemainingUp = other.countRemainingUp;
    autoStart = other.autoStart;
    autoStop = other.autoStop;
    autoChangeEnabled = other.autoChangeEnabled;
    autoChangeMinutes = other.autoChangeMinutes;
    autoChangeBeforeSeconds = other.autoChangeBeforeSeconds;
    autoChangeAfterSeconds = other.autoChangeAfterSeconds;
    return *this;
}

void CRunType::SetDefaults()
{
    type = Unknown;
    name.Clear();
    sorting = TotalTime;
    durationType = Laps;
    scoringMode = Karting;
    timingMethod = TrackLapStart;
    defaultValue = 0;
    changePeriod = 0;
    changeFlaggingTime = 0;
    stopCountingAfterFinnish = false;
    acceptPreparedOnly = false;
    countRemainingUp = false;
    autoStart = false;
    autoStop = false;
    autoChangeEnabled = false;
    autoChangeMinutes = DefaultAutoChangeMinutes;
    autoChangeBeforeSeconds = DefaultAutoChangeBefore;
    autoChangeAfterSeconds = DefaultAutoChangeAfter;
}

bool CRunType::operator==(const CRunType& other) const
{
    return type == other.type && sorting == other.sorting && durationType == other.durationType &&
           scoringMode == other.scoringMode && timingMethod == other.timingMethod &&
           defaultValue == other.defaultValue && name == other.name &&
           stopCountingAfterFinnish == other.stopCountingAfterFinnish &&
           acceptPreparedOnly == other.acceptPreparedOnly &&
           countRemainingUp == other.countRemainingUp &&
           autoChangeEnabled == other.autoChangeEnabled &&
           autoChangeMinutes == other.autoChangeMinutes &&
           autoChangeBeforeSeconds == other.autoChangeBeforeSeconds &&
           autoChangeAfterSeconds == other.autoChangeAfterSeconds;
}

CString CRunType::GetTypeName() const { return NameOf(s_typeNames, type); }
CString CRunType::GetSortingName() const { return NameOf(s_sortingNames, sorting); }
CString CRunType::GetDurationTypeName() const { return NameOf(s_durationNames, durationType); }
CString CRunType::GetTimingMethodName() const { return NameOf(s_timingNames, timingMethod); }

// Each call stands left of && ok, so later fields are written even after one has failed, and the
// result still tells of the failure. The order must stay that of Read. changePeriod and
// changeFlaggingTime are not part of the form. Setting version is what keeps this method from
// being const.
bool CRunType::Write(CStream& stream)
{
    version.Set(1);
    bool ok = version.Write(stream);
    ok = stream.WriteByte(static_cast<unsigned char>(type)) && ok;
    ok = stream.WriteByte(static_cast<unsigned char>(sorting)) && ok;
    ok = stream.WriteByte(static_cast<unsigned char>(durationType)) && ok;
    ok = stream.WriteByte(static_cast<unsigned char>(scoringMode)) && ok;
    ok = stream.WriteByte(static_cast<unsigned char>(timingMethod)) && ok;
    ok = stream.WriteWord32(defaultValue) && ok;
    ok = stream.WriteByte(stopCountingAfterFinnish ? 1 : 0) && ok;
    ok = stream.WriteByte(acceptPreparedOnly ? 1 : 0) && ok;
    ok = stream.WriteByte(countRemainingUp ? 1 : 0) && ok;
    ok = name.WriteTo(stream) && ok;
    ok = stream.WriteByte(autoStart ? 1 : 0) && ok;
    ok = stream.WriteByte(autoStop ? 1 : 0) && ok;
    ok = stream.WriteByte(autoChangeEnabled ? 1 : 0) && ok;
    ok = stream.WriteWord16(autoChangeMinutes) && ok;
    ok = stream.WriteWord16(autoChangeBeforeSeconds) && ok;
    ok = stream.WriteWord16(autoChangeAfterSeconds) && ok;
    return ok;
}

bool CRunType::Read(CStream& stream)
{
    // Comes before the check for data, so an empty stream gives false and a run type with default
    // settings, not the old ones.
    SetDefaults();
    if (!stream.HasData())
        return false;
    version.Read(stream);
    type = stream.ReadByte();
    sorting = stream.ReadByte();
    durationType = stream.ReadByte();
    scoringMode = stream.ReadByte();
    timingMethod = stream.ReadByte();
    defaultValue = stream.ReadWord32();
    stopCountingAfterFinnish = stream.ReadByte() != 0;
    acceptPreparedOnly = stream.ReadByte() != 0;
    countRemainingUp = stream.ReadByte() != 0;
    bool result = name.ReadFrom(stream);
    autoStart = stream.ReadByte() != 0;
    autoStop = stream.ReadByte() != 0;
    // Forms of version 0 end with autoStop. Reading on would eat the bytes that follow, such as
    // the texts of a race state, so the defaults set above stay instead.
    if (version.Get() != 0) {
        autoChangeEnabled = stream.ReadByte() != 0;
        autoChangeMinutes = stream.ReadWord16();
        autoChangeBeforeSeconds = stream.ReadWord16();
        autoChangeAfterSeconds = stream.ReadWord16();
    }
    // A 0 in the form counts as not set and becomes 15 minutes; the two values in seconds fall
    // back to 60 in the same way.
    if (autoChangeMinutes == 0)
        autoChangeMinutes = DefaultAutoChangeMinutes;
    if (autoChangeBeforeSeconds == 0)
        autoChangeBeforeSeconds = DefaultAutoChangeBefore;
    if (autoChangeAfterSeconds == 0)
        autoChangeAfterSeconds = DefaultAutoChangeAfter;
    return result;
}

bool CRunType::IsLimitedRace() const
{
    switch (type) {
    case Heat:
    case Final:
    case SemiFinal:
    case HeatPoints:
        return defaultValue != 0;
    default:
        return false;
    }
}

bool CRunType::IsLowScoreBetter() const
{
    switch (scoringMode) {
    case MiniMoto:
    case BoatRacing:
    case Formula1:
    case Rallycross:
    case Crosskart:
    case IameSeries:
        return false;
    case UserDefined:
        // The first two entries show the direction of the user's table: 1, 2 means low is better,
        // 25, 20 means high is better. Fewer than two entries or two equal ones give false.
        if (g_userScoringModel.finalPoints.count > 1)
            return g_userScoringModel.finalPoints[0] < g_userScoringModel.finalPoints[1];
        return false;
    default:
        return true;
    }
}

// Returns the score with the extras already in it; gridPoints and bestLapPoints only show those
// parts and must not be added again. bestLapRank counts from 1, fallbackPlace from 0. The record
// is not just read: its flag may be set.
int CRunType::GetScoreForPosition(int runKind, CLapRecord& record, int bestLapRank, int place,
                                  int fallbackPlace, bool keepDnq, bool placesGained,
                                  bool gridBonus, int& gridPoints, int& bestLapPoints) const
{
    gridPoints = 0;
    bestLapPoints = 0;

    int position;
    if (record.pos != 0 && record.competitor.HasData()) {
        position = static_cast<int>(record.pos);
        if (!keepDnq && record.flag == CEvent::DidNotQualify)
            return 0;
    } else {
        // Used without a place or a competitor: fallbackPlace 4 gives position 5. DidNotStart is
        // then set in the caller's own record, unless it has a flag already, and the branches
        // below act on it.
        position = fallbackPlace + 1;
        if (record.flag == 0)
            record.flag = CEvent::DidNotStart;
    }

    const bool qualifying = runKind == Qualify;
    switch (scoringMode) {
    case Karting:
        if (qualifying)
            return 0;
        // Counts the places won against fallbackPlace: 5 there and position 2 give 6 - 2 = 4,
        // while places lost give 0 and not a negative score.
        if (placesGained)
            return position <= fallbackPlace + 1 ? (fallbackPlace + 1) - position : 0;
        // With place 20 a black flag scores 22 and DidNotStart 21, so the black flag is the worse
        // of the two in this mode, where low is better.
        if (CEvent::IsBlackFlag(record.flag))
            position = place + 2;
        else if (record.flag == CEvent::DidNotStart)
            position = place + 1;
        // The winner gets 0 and 2nd gets 2; only with place 0 does position 1 stay 1.
        return (position == 1 && place != 0) ? 0 : position;

    case MiniMoto:
        return qualifying ? 0 : FromTable(s_miniMoto, position);

    case BoatRacing:
        return qualifying ? 0 : BoatRacingPoints(position);

    case Formula1:
        return qualifying ? 0 : FromTable(s_formula1, position);

    case Rallycross:
        if (qualifying || CEvent::IsBlackFlag(record.flag) || record.flag == CEvent::DidNotStart)
            return 0;
        return RallycrossPoints(position);

    case Crosskart:
        return qualifying ? 0 : FromTable(s_crosskart, position);

    case IameSeries: {
        if (CEvent::IsBlackFlag(record.flag) || !record.competitor.HasData())
            return 0;
        if (qualifying)
            return PodiumExtra(position);
        // In this mode the extras exist only in the final. A win from grid 1 with the best lap
        // gives 100 + 3 + 3 = 106 when gridBonus is set.
        if (runKind == Final) {
            int score = IameFinalPoints(position);
            if (record.bestlaptime != 0)
                bestLapPoints = PodiumExtra(bestLapRank);
            if (gridBonus)
                gridPoints = PodiumExtra(static_cast<int>(record.grid));
            return score + bestLapPoints + gridPoints;
        }
        return position == 1 ? 0 : position;
    }

    case UserDefined: {
        CScoringModel& model = g_userScoringModel;
        // The penalties shift the place, not the points: fallbackPlace 10 and dnsPenalty 1 give
        // position 11, so entry 10 of the table is used.
        if (CEvent::IsBlackFlag(record.flag))
            position = fallbackPlace + model.dsqPenalty;
        else if (record.flag == CEvent::DidNotStart)
            position = fallbackPlace + model.dnsPenalty;
        // Must come before the cast below, where position 0 would turn into the index 4294967295.
        if (position <= 0) {
            CLogger log("GetScoreForPosition");
            log.LogError("POS <= 0");
            return 0;
        }
        const unsigned int entry = static_cast<unsigned int>(position - 1);
        if (qualifying)
            return static_cast<int>(CScoringModel::Entry(model.qualifyingPoints, entry));
        // Heats and finals: the final points, with the extras of mode 6 taken from the
        // model's own tables.
        int score = static_cast<int>(CScoringModel::Entry(model.finalPoints, entry));
        // Ranks count from 1, so rank 0 has to be kept out before 1 is taken off and the result is
        // cast to unsigned. The grid place below needs the same guard.
        if (record.bestlaptime != 0 && bestLapRank >= 1)
            bestLapPoints = static_cast<int>(CScoringModel::Entry(
                model.finalBestLapTimeExtra, static_cast<unsigned int>(bestLapRank - 1)));
        if (gridBonus && record.grid >= 1)
            gridPoints = static_cast<int>(
                CScoringModel::Entry(model.qualifyingPositionExtra, record.grid - 1));
        return score + bestLapPoints + gridPoints;
    }

    default:
        return position;
    }
}
