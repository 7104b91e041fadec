/*
 * Drives one race state from the test's own thread while two readers serialise, rebuild and query
 * it. No lock is taken here, so it is up to the state itself to keep half-applied events from its
 * readers. The counters are atomic because both readers raise them.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "RaceTestKit.h"

using namespace kit;

namespace {

// The engine on one thread, readers of every kind on others: each reader sees whole events
// only, so every form it takes reads back.
TEST(RaceStateConcurrent, ReadersSeeWholeEventsWhileTheEngineRuns)
{
    CKit kit;
    kit.state.runType.sorting = CRunType::TotalTime;
    kit.Command(1000, CEvent::RunStart);
    std::atomic<bool> done(false);
    std::atomic<unsigned int> badForms(0);
    std::atomic<unsigned int> reads(0);

    auto reader = [&]() {
        unsigned long long since = 0;
        CRaceState client;
        while (!done.load()) {
            CByteArray bytes = kit.state.toByteArray(since, false);
            CRaceState received;
            CStream in(&bytes, 0);
            if (!received.Read(in))
                ++badForms;
            client.UpdateDeltaState(received);
            since = received.raceTime;
            CArray<CLapRecord> records;
            kit.state.GetLapRecords(records);
            kit.state.GetRemaining(true, false, false, false, false);
            kit.state.IsFinished();
            kit.state.GetCarsOnTrack();
            ++reads;
        }
    };
    std::thread first(reader);
    std::thread second(reader);
    for (int lap = 0; lap < 20; ++lap)
        for (unsigned long long kart = 1; kart <= 10; ++kart)
            kit.Pass(10000 + lap * 30000 + static_cast<long long>(kart) * 200, kart);
    // Keeps the readers going after the last passing; without it they might be stopped before
    // taking a single form.
    while (reads.load() < 20)
        std::this_thread::yield();
    done = true;
    first.join();
    second.join();
    EXPECT_EQ(0u, badForms.load());
    // Each kart passes 20 times; the first passing only starts its timing, which leaves 19 laps.
    EXPECT_EQ(19u, kit.Rec(3).lap);
}

} // namespace
