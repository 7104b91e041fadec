#pragma once

// The engine tests' fixture: a race state of the kit started with a timing method and a
// minimum lap time, and a state read back from its stream form.

#include <gtest/gtest.h>

#include "RaceTestKit.h"

namespace kit {

class Engine : public ::testing::Test, public CKit {
protected:
    void Started(int method = CRunType::TrackLapStart, unsigned int minLap = 0)
    {
        state.runType.timingMethod = method;
        state.runType.sorting = CRunType::TotalTime;
        state.minLapTime = minLap;
        Command(1000, CEvent::RunStart);
    }
};

// Reads a state back from its stream form, as the recovery file or any copy does.
inline void ReadBack(CRaceState& from, CRaceState& into)
{
    CByteArray bytes = from.toByteArray(0, false);
    ASSERT_NE(0u, bytes.count);
    CStream in(&bytes, 0);
    ASSERT_TRUE(into.Read(in));
}

} // namespace kit
