// The binary form of a race state and of its lap records: the recovery file, the data of a
// stored run and the frames of the race-state socket. Most significant byte first.

#include <cmath>
#include <cstdint>

#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/CStreamVersion.h"
#include "common/base/Checksum.h"
#include "common/race/CRaceState.h"

namespace
{

const unsigned int ListLimit = 65535;
// The position list holds one entry per lap of the leader and one more, in a list of at
// most 65535 entries: a record on more laps than this cannot have been written by us.
const unsigned int LapLimit = ListLimit - 1;

// Speeds travel as hundredths of km/h in 32 bits, rounded to the nearest hundredth so that
// a speed read from a form (hundredths / 100) writes the same hundredths again; cutting off
// the fraction lost a hundredth at every copy (0.29 * 100 is a little below 29).
unsigned int Hundredths(double speed)
{
    const double scaled = speed * 100.0;
    // Written as a negated comparison so that NaN ends here too, along with zero and negative
    // speeds; speed < 0 would let NaN through to the cast.
    if (!(scaled > 0.0))
        return 0;
    // Has to come before the rounding, because a larger value or infinity would not fit 32 bits.
    // 4294967294.7 still passes and rounds to 4294967295, which just fits.
    if (scaled >= 4294967295.0)
        return UINT32_MAX;
    return static_cast<unsigned int>(std::llround(scaled));
}

bool WriteText(CStream& stream, const CString& text)
{
    return text.WriteTo(stream);
}

bool ReadText(CStream& stream, CString& text)
{
    text.Clear();
    return text.ReadFrom(stream);
}

} // namespace

// The order and width of these writes are the format itself, as nothing in it names a field, so a
// change here needs the same change in Read. After false the stream may hold an incomplete record.
bool CLapRecord::Write(CStream& stream) const
{
    bool ok = stream.WriteWord32(ruid);
    ok = ok && competitor.Write(stream);
    ok = ok && stream.WriteByte(static_cast<unsigned char>(sorting));
    // Read lists the same ten fields as pointers in the same order. Swapping two entries in only
    // one of the arrays would exchange their values without any error.
    const unsigned int numbers[] = {pos,      grid,    lap,      timepenalty, gridpenalty,
                                    timeline, bestlap, location, diff,        gap};
    for (unsigned int value : numbers)
        ok = ok && stream.WriteWord32(value);
    ok = ok && stream.WriteByte(onTrack ? 1 : 0);
    ok = ok && stream.WriteByte(inPit ? 1 : 0);
    ok = ok && stream.WriteByte(awaitingFinish ? 1 : 0);
    // The count has 16 bits; writing more entries than it says would wreck the form.
    const unsigned int penaltyCount = penalties.count < ListLimit ? penalties.count : ListLimit;
    ok = ok && stream.WriteWord16(penaltyCount);
    for (unsigned int i = 0; i < penaltyCount; ++i)
        ok = ok && penalties.data[i].Write(stream);
    ok = ok && stream.WriteArray(sectors);
    ok = ok && stream.WriteArray(bestsectors);
    ok = ok && stream.WriteArray(secondbestsectors);
    ok = ok && stream.WriteArray(bestsectorlap);
    ok = ok && stream.WriteArray(leaderLap);
    ok = ok && stream.WriteArray(positions);
    const unsigned long long times[] = {timestamp,   lapStart,          lastTimelinePassing,
                                        time,        startReference,    laptime,
                                        bestlaptime, secondbestlaptime, theoreticalbest};
    for (unsigned long long value : times)
        ok = ok && stream.WriteWord64(value);
    ok = ok && stream.WriteArray(laptimes);
    ok = ok && stream.WriteArray(pitInTimes);
    ok = ok && stream.WriteArray(pitOutTimes);
    ok = ok && passingTimes.Write(stream);
    ok = ok && stream.WriteByte(static_cast<unsigned char>(flag));
    ok = ok && stream.WriteWord32(Hundredths(speed));
    ok = ok && stream.WriteWord32(Hundredths(tspeed));
    ok = ok && stream.WriteWord32(average);
    return ok;
}

// The record is cleared and then filled step by step, so after false it holds a mix of read and
// cleared fields and should not be used.
bool CLapRecord::Read(CStream& stream)
{
    Clear();
    bool ok = stream.ReadWord32(ruid);
    const bool competitorRead = ok && competitor.Read(stream);
    sorting = stream.ReadByte();
    if (competitorRead)
    {
        unsigned int* const numbers[] = {&pos,      &grid,    &lap,      &timepenalty, &gridpenalty,
                                         &timeline, &bestlap, &location, &diff,        &gap};
        for (unsigned int* value : numbers)
            ok = ok && stream.ReadWord32(*value);
        // Checked before the lists are read. 65534 laps pass, since the leader's position list
        // then has 65535 entries; 65535 laps are refused and fail the record.
        if (ok && lap > LapLimit)
        {
            LogGlobalError(CString("CLapRecord::Read: lap count % above %").Arg(lap).Arg(LapLimit));
            ok = false;
        }
    }
    else
    {
        // Up to here ok speaks only for ruid, so a competitor that could not be read has to be
        // carried into it.
        ok = false;
    }
    onTrack = stream.ReadByte() != 0;
    inPit = stream.ReadByte() != 0;
    awaitingFinish = stream.ReadByte() != 0;
    unsigned short penaltyCount = 0;
    // The read stands left of && so that it runs even when ok is already false; the other way
    // round it would be skipped.
    ok = stream.ReadWord16(penaltyCount) && ok;
    for (unsigned int i = 0; ok && i < penaltyCount; ++i)
    {
        CPenalty penalty;
        ok = penalty.Read(stream);
        penalties.Append(penalty, 1);
    }
    ok = ok && stream.ReadArray(sectors, ListLimit);
    ok = ok && stream.ReadArray(bestsectors, ListLimit);
    ok = ok && stream.ReadArray(secondbestsectors, ListLimit);
    ok = ok && stream.ReadArray(bestsectorlap, ListLimit);
    ok = ok && stream.ReadArray(leaderLap, ListLimit);
    ok = ok && stream.ReadArray(positions, ListLimit);
    unsigned long long* const times[] = {&timestamp,   &lapStart,          &lastTimelinePassing,
                                         &time,        &startReference,    &laptime,
                                         &bestlaptime, &secondbestlaptime, &theoreticalbest};
    for (unsigned long long* value : times)
        ok = ok && stream.ReadWord64(*value);
    ok = ok && stream.ReadArray(laptimes, ListLimit);
    ok = ok && stream.ReadArray(pitInTimes, ListLimit);
    ok = ok && stream.ReadArray(pitOutTimes, ListLimit);
    ok = ok && passingTimes.Read(stream, ListLimit);
    flag = stream.ReadByte();
    // Dividing by 100.0 and not by 100 keeps the fraction: 12345 becomes 123.45, and Hundredths
    // turns that into 12345 again.
    speed = stream.ReadWord32() / 100.0;
    tspeed = stream.ReadWord32() / 100.0;
    average = stream.ReadWord32();
    return ok;
}

// Writes header, lap records, finish lap and check value in that order. headerOnly wins over
// since; since 0 selects all records, another value only those with a later timestamp. The stream
// has to sit on a byte array, because the check value is computed from that array.
bool CRaceState::Write(CStream& stream, unsigned long long since, bool headerOnly)
{
    SHold hold(*this, "Write");
    CStreamVersion version;
    version.Set(1);
    bool ok = version.Write(stream);
    ok = ok && stream.WriteWord64(Now());
    ok = ok && stream.WriteWord32(runNumber);
    ok = ok && stream.WriteWord64(bestLapTime);
    ok = ok && stream.WriteArray(bestSectors);
    ok = ok && stream.WriteByte(static_cast<unsigned char>(runState));
    ok = ok && runType.Write(stream);
    const CString* const texts[] = {&reservedText1, &name,          &group,         &heat,         &track,
                                    &length,        &organizer,     &reservedText3, &reservedText4};
    for (const CString* text : texts)
        ok = ok && WriteText(stream, *text);
    ok = ok && stream.WriteByte(reservedFlag ? 1 : 0);
    ok = ok && stream.WriteByte(finishing ? 1 : 0);
    // Signed values travel as their 32-bit pattern: -1 goes out as 4294967295, and the cast in
    // Read makes it -1 again.
    ok = ok && stream.WriteWord32(static_cast<unsigned int>(lights));
    ok = ok && stream.WriteWord32(static_cast<unsigned int>(flag));
    ok = ok && WriteText(stream, flagCompetitorNumber);
    ok = ok && stream.WriteWord32(minLapTime);
    ok = ok && stream.WriteWord32(moveToPit);
    ok = ok && stream.WriteWord64(firstStartTime);
    ok = ok && stream.WriteWord64(stopTime);
    ok = ok && stream.WriteWord64(raceTime);
    ok = ok && stream.WriteWord64(Elapsed());
    ok = ok && stream.WriteWord32(static_cast<unsigned int>(GetRemainingLaps(true)));
    if (!ok)
        return false;

    const unsigned int n = lapRecords.Count();
    if (headerOnly)
    {
        // The count is written even without records, since Read expects it ahead of the finish
        // lap.
        ok = stream.WriteWord32(0);
    }
    else if (since == 0)
    {
        ok = stream.WriteWord32(n);
        for (unsigned int i = 0; ok && i < n; ++i)
            ok = Records()[i].Write(stream);
    }
    else
    {
        // The count precedes the records, so they are gone through twice and both tests must stay
        // the same. With timestamps 10, 20 and 30 and since 20, one record is written: a timestamp
        // equal to since is left out.
        unsigned int selected = 0;
        for (unsigned int i = 0; i < n; ++i)
            if (Records()[i].timestamp > since)
                ++selected;
        ok = stream.WriteWord32(selected);
        for (unsigned int i = 0; ok && i < n; ++i)
            if (Records()[i].timestamp > since)
                ok = Records()[i].Write(stream);
    }
    ok = ok && stream.WriteWord32(finishLap);
    if (!ok)
        return false;
    // Computed before its own two bytes are added, so it covers the array up to and including the
    // finish lap. Bytes already there before this form would be counted too.
    const CByteArray* buffer = stream.GetByteArray();
    return stream.WriteWord16(CalcCrc16Ccitt(*buffer, buffer->count));
}

// Clears the state before filling it, so a failure leaves it partly filled and not as it was
// before the call. header follows the fields of the head, ok the form as a whole.
bool CRaceState::Read(CStream& stream)
{
    SHold hold(*this, "Read");
    Clear();
    bool ok = true;

    CStreamVersion version;
    version.Read(stream);
    // Version 0 stands for the older forms, which have no writing time and whose exact length is
    // not checked.
    const bool versioned = version.Get() != 0;
    if (versioned)
    {
        unsigned long long written = 0;
        ok = stream.ReadWord64(written);
        writtenAt = CDateTime();
        writtenAt.StartWithOffset(static_cast<long long>(written));
    }

    runNumber = stream.ReadWord32();
    bestLapTime = stream.ReadWord64();
    // The result is kept because the texts have no fixed position: behind a list that failed their
    // start is unknown, so they are skipped and header stays false, which fails the form.
    const bool listRead = stream.ReadArray(bestSectors, ListLimit);
    runState = stream.ReadByte();
    bool header = false;
    if (listRead)
    {
        header = runType.Read(stream);
        CString* const texts[] = {&reservedText1, &name,          &group,         &heat,         &track,
                                  &length,        &organizer,     &reservedText3, &reservedText4};
        for (CString* text : texts)
            header = header && ReadText(stream, *text);
    }
    reservedFlag = stream.ReadByte() != 0;
    finishing = stream.ReadByte() != 0;
    lights = static_cast<int>(stream.ReadWord32());
    flag = static_cast<int>(stream.ReadWord32());
    if (header)
    {
        header = ReadText(stream, flagCompetitorNumber);
        header = header && stream.ReadWord32(minLapTime);
        header = header && stream.ReadWord32(moveToPit);
        header = header && stream.ReadWord64(firstStartTime);
        header = header && stream.ReadWord64(stopTime);
        header = header && stream.ReadWord64(raceTime);
        unsigned long long running = 0;
        header = header && stream.ReadWord64(running);
        receivedRunningTime = running;
        SetElapsed(running);
        unsigned int remaining = 0;
        header = header && stream.ReadWord32(remaining);
        remainingLaps = static_cast<int>(remaining);
    }
    ok = ok && header;

    const unsigned int count = stream.ReadWord32();
    if (header && count != 0)
    {
        for (unsigned int i = 0; ok && i < count; ++i)
            ok = lapRecords.Append(CLapRecord()).Read(stream);
    }

    // What this system writes always ends in the finish lap and the check value: a form of
    // version 1 that is shorter or longer than that is damaged. Older forms may stop short.
    if (ok && versioned && stream.Count() != 6)
        ok = false;
    // The bytes left decide what an older form still holds: 6 mean finish lap and check value, 4
    // the finish lap alone, 2 the check value alone and 0 neither.
    if (ok && stream.Count() > 2)
        ok = stream.ReadWord32(finishLap);
    if (ok && stream.Count() == 2)
    {
        const unsigned short stored = stream.ReadWord16();
        const CByteArray* buffer = stream.GetByteArray();
        ok = stored == CalcCrc16Ccitt(*buffer, buffer->count - 2);
    }
    if (!ok)
    {
        LogGlobalError("Failed to read raceState?");
        return ok;
    }
    FindFinishes();
    return ok;
}

// The caller gets a complete form or an empty array, never a partial one. The inner block ends the
// life of the stream before the array it writes to is returned.
CByteArray CRaceState::toByteArray(unsigned long long since, bool headerOnly)
{
    CByteArray bytes;
    bool ok = false;
    {
        CStream stream(&bytes, 0);
        ok = Write(stream, since, headerOnly);
    }
    if (ok)
        return bytes;
    LogGlobalError("Failed to write CRaceState");
    return CByteArray();
}

// Copies by writing other to a form and reading it back, so only what the form carries arrives,
// and speeds come rounded to hundredths. If writing fails, this state is unchanged; if reading
// fails, it is left partly filled.
CRaceState& CRaceState::operator=(const CRaceState& other)
{
    if (this == &other)
        return *this;
    CByteArray bytes;
    {
        CStream stream(&bytes, 0);
        if (!const_cast<CRaceState&>(other).Write(stream, 0, false))
            return *this;
    }
    CStream stream(&bytes, 0);
    Read(stream);
    return *this;
}
