/*
 * Small builders turn a few numbers into events and feed them through CKit::Handle, which moves
 * the manual clock and then gives the event to the race state. The at arguments of the CKit
 * methods are milliseconds after T0, while the events of TwoKartRun already carry absolute times
 * and can go to Handle as they are. The byte and hex forms of a record let a test compare whole
 * records in one step.
 */
#pragma once

// A race state on a manual clock with one-line event builders, for the engine, standings,
// stream and delta tests. Competitor numbers are the transponder numbers.

#include <string>
#include <vector>

#include "common/base/CStream.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"

namespace kit {

const unsigned long long T0 = 1700000000000ULL;

inline std::string Str(const CString& text)
{
    return text.c_str();
}

// The range ends at count, so an array with count 0 gives an empty vector.
inline std::vector<unsigned long long> Vec(const CArray<unsigned long long>& a)
{
    return std::vector<unsigned long long>(a.data, a.data + a.count);
}

inline std::vector<unsigned int> Vec(const CArray<unsigned int>& a)
{
    return std::vector<unsigned int>(a.data, a.data + a.count);
}

// One number serves as uid, competitor number and transponder, so a kart that passed with
// transponder 5 can be addressed as "5" in later events and lookups.
inline CDriver Driver(unsigned long long transponder)
{
    CDriver driver;
    driver.datasource = 1;
    driver.uid = CString::fromUInt64(transponder);
    driver.number = CString::fromUInt64(transponder);
    driver.transponder_1 = CString::fromUInt64(transponder);
    driver.surname = "Kart";
    return driver;
}

inline CByteArray RecordBytes(const CLapRecord& record)
{
    CByteArray bytes;
    // The stream works on the local array through its address, so what Write puts out lands in the
    // array that is returned.
    CStream stream(&bytes, 0);
    record.Write(stream);
    return bytes;
}

// The record's stream form in hex, for comparing whole records.
inline std::string RecordHex(const CLapRecord& record)
{
    const CByteArray bytes = RecordBytes(record);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < bytes.count; ++i) {
        // The cast keeps a byte of 0x80 or more from becoming a negative index into digits; 0xAF
        // comes out as "af".
        const unsigned char b = static_cast<unsigned char>(bytes.data[i]);
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// The events of a short run of two karts (numbers 5 and 6) on three timelines, with a penalty, a flag and laps
// taken away on the way.
inline std::vector<CEvent> TwoKartRun()
{
    // The list holds 40 events in ascending time: the start, 36 passings (6 laps x 3 timelines x 2
    // karts) and three events for single karts.
    std::vector<CEvent> events;
    events.push_back(CEvent(CEvent::RunStart, T0 + 1000, 0));
    for (unsigned int lap = 0; lap < 6; ++lap)
        for (unsigned int timeline = 0; timeline < 3; ++timeline)
            for (unsigned long long kart : {5ull, 6ull}) {
                // Timelines are 15 s apart and a lap takes 45 s, with kart 6 always 300 ms behind
                // kart 5. On lap 0, timeline 0 they pass at T0 + 11500 and T0 + 11800; the last
                // passing, kart 6 on lap 5, timeline 2, is at T0 + 266800.
                CEvent pass(CEvent::Passing, T0 + 10000 + lap * 45000 + timeline * 15000 + kart * 300, 0);
                pass.passing.transponder = kart;
                pass.competitor = Driver(kart);
                pass.decoderInfo.location = 7;
                pass.decoderInfo.timeline = timeline;
                events.push_back(pass);
            }
    // This lies after the last passing, and the 1 ms steps below keep the three events in order.
    const unsigned long long later = T0 + 400000;
    CEvent penalty(CEvent::TimePenalty, later, 5000);
    penalty.competitorNumber = "5";
    events.push_back(penalty);
    CEvent flag(CEvent::FlagBlue, later + 1, 0);
    flag.competitorNumber = "6";
    events.push_back(flag);
    CEvent removeLaps(CEvent::RemoveLaps, later + 2, 1);
    removeLaps.competitorNumber = "6";
    events.push_back(removeLaps);
    return events;
}

class CKit {
public:
    CKit() : queue(16), state(&queue)
    {
        clock.Set(T0);
        state.SetClock(&clock);
    }

    // Unlike CRun::Step, this runs neither PauseCheck nor CheckMoveToPit, so a test that depends
    // on them calls them on state itself.
    CLapRecord Handle(CEvent event)
    {
        // The clock never goes back here. After an event at T0 + 45000, one stamped T0 + 43000 is
        // handled with the clock still at T0 + 45000, as a late arrival.
        if (event.time > clock.NowMs())
            clock.Set(event.time);
        return state.handleEvent(event);
    }

    // A passing of a competitor with data (number = transponder).
    CLapRecord Pass(long long at, unsigned long long transponder, unsigned int timeline = 0,
                    unsigned int location = 7, CEvent::Type type = CEvent::Passing)
    {
        CEvent event(type, T0 + at, 0);
        event.passing.transponder = transponder;
        event.competitor = Driver(transponder);
        event.decoderInfo.location = location;
        event.decoderInfo.timeline = timeline;
        return Handle(event);
    }

    // A passing with no competitor data, as a plain decoder reports it.
    CLapRecord PlainPass(long long at, unsigned long long transponder, unsigned int location = 7)
    {
        CEvent event(CEvent::Passing, T0 + at, 0);
        event.passing.transponder = transponder;
        event.decoderInfo.location = location;
        return Handle(event);
    }

    CLapRecord Command(long long at, CEvent::Type type)
    {
        return Handle(CEvent(type, T0 + at, 0));
    }

    // An event for the competitor with this number.
    CLapRecord For(long long at, CEvent::Type type, unsigned long long number,
                   unsigned long long value = 0)
    {
        CEvent event(type, T0 + at, value);
        event.competitorNumber = CString::fromUInt64(number);
        return Handle(event);
    }

    CLapRecord Flag(long long at, CEvent::Type type, unsigned int post)
    {
        CEvent event(type, T0 + at, 0);
        event.flagPost = static_cast<unsigned char>(post);
        return Handle(event);
    }

    CLapRecord Rec(unsigned long long transponder)
    {
        return state.FindLapRecord(CString::fromUInt64(transponder));
    }

    // Counting pops the whole queue: other waiting events are dropped, and a second call straight
    // after returns 0.
    unsigned int EndOfRunCount()
    {
        unsigned int n = 0;
        CEvent event;
        while (queue.Pop(event))
            if (event.type == CEvent::RemoteCommand && event.value == CRaceState::EndOfRunCommand)
                ++n;
        return n;
    }

    // The clock and the queue stand before state because state is given their addresses; members
    // are destroyed in reverse order, so both outlive it.
    CManualRaceClock clock;
    CEvents queue;
    CRaceState state;
};

} // namespace kit
