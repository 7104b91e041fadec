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

inline std::vector<unsigned long long> Vec(const CArray<unsigned long long>& a)
{
    return std::vector<unsigned long long>(a.data, a.data + a.count);
}

inline std::vector<unsigned int> Vec(const CArray<unsigned int>& a)
{
    return std::vector<unsigned int>(a.data, a.data + a.count);
}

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
    CStream stream(&bytes, 0);
    record.Write(stream);
    return bytes;
}

class CKit {
public:
    CKit() : queue(16), state(&queue)
    {
        clock.Set(T0);
        state.SetClock(&clock);
    }

    CLapRecord Handle(CEvent event)
    {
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

    unsigned int EndOfRunCount()
    {
        unsigned int n = 0;
        CEvent event;
        while (queue.Pop(event))
            if (event.type == CEvent::RemoteCommand && event.value == CRaceState::EndOfRunCommand)
                ++n;
        return n;
    }

    CManualRaceClock clock;
    CEvents queue;
    CRaceState state;
};

} // namespace kit
