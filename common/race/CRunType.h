#pragma once

#include "common/base/CStreamVersion.h"
#include "common/base/CString.h"

class CByteArray;
class CLapRecord;
class CRow;
class CStream;

// What kind of run is timed and how: ordering, duration, when laps start counting,
// automatic start and stop, driver-change flagging, and the scoring that turns finishing
// positions into points. Plain value; the race state's lock covers the one it holds.
class CRunType {
public:
    enum Type { Practise, Qualify, Heat, Final, SemiFinal, HeatPoints, Championship, Constructors, Unknown };
    enum Sorting { BestLap, TotalTime, Average, Position, LastPassing, CompetitorNumber };
    enum DurationType { Minutes, Laps, MinutesPlusOneLap, MinutesPlusTwoLaps };
    enum TimingMethod { TrackLapStart, OffAreaLapStart, FirstPassingLapStart, SFPassingRestart };
    enum ScoringMode { Karting, MiniMoto, BoatRacing, Formula1, Rallycross, Crosskart, IameSeries, UserDefined };

    CRunType();
    CRunType(const CRunType& other);
    CRunType& operator=(const CRunType& other);  // the version stays

    void SetDefaults();

    // changePeriod, changeFlaggingTime, autoStart and autoStop are not compared.
    bool operator==(const CRunType& other) const;
    bool operator!=(const CRunType& other) const { return !(*this == other); }

    bool IsUndefined() const { return name.IsEmpty() && defaultValue == 0; }
    bool IsDefined() const { return !IsUndefined(); }
    // A race (heat, final, semi-final, points heat) of a set length in laps or minutes, whose
    // result is the order at the chequered flag: a new one starts with
    // stopCountingAfterFinnish set, so that laps driven after the flag count for nobody.
    bool IsLimitedRace() const;

    CString GetTypeName() const;
    CString GetSortingName() const;
    CString GetDurationTypeName() const;
    CString GetTimingMethodName() const;

    // Version 1 form. Write sets the version to 1.
    bool Write(CStream& stream);
    // Reads version 1 or the unversioned old form; the result is whether the name was read.
    bool Read(CStream& stream);
    // Row form, one column per field; defineColumns first declares the columns with their
    // types (the flags as booleans). Built into lw_database.
    CRow toRow(bool defineColumns) const;
    // JSON form: the 18 fields by name, the name as a string and every other field as a
    // number (flags 0 or 1), inside "{" and "}" with braces; out is replaced. Built into
    // lw_database.
    bool toJson(CByteArray& out, bool braces) const;

    bool IsLowScoreBetter() const;

    // Points of one lap record. runKind: Qualify, Heat or Final. place and fallbackPlace
    // are 0-based. A record without a position and without status is marked
    // "Did not start". gridPoints and bestLapPoints return the extras of modes 6 and 7.
    int GetScoreForPosition(int runKind, CLapRecord& record, int bestLapRank, int place,
                            int fallbackPlace, bool keepDnq, bool placesGained, bool gridBonus,
                            int& gridPoints, int& bestLapPoints) const;

    CStreamVersion version;
    int type;
    CString name;
    int sorting;
    int durationType;
    int scoringMode;
    int timingMethod;
    unsigned int defaultValue;
    unsigned int changePeriod;
    unsigned int changeFlaggingTime;
    bool stopCountingAfterFinnish;
    bool acceptPreparedOnly;
    bool countRemainingUp;
    bool autoStart;
    bool autoStop;
    bool autoChangeEnabled;
    unsigned int autoChangeMinutes;
    unsigned int autoChangeBeforeSeconds;
    unsigned int autoChangeAfterSeconds;
};
