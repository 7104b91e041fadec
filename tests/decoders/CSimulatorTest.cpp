#include "common/decoders/CSimulator.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CThread.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace
{
unsigned long long MonotonicMs()
{
    return static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
}

// Polls the condition every 10 ms for up to ms; whether it came true.
bool WaitFor(const std::function<bool()>& condition, int ms)
{
    const unsigned long long end = MonotonicMs() + static_cast<unsigned long long>(ms);
    while (!condition())
    {
        if (MonotonicMs() > end)
            return false;
        CThread::SleepMs(10);
    }
    return true;
}

// High enough that no kart ever pits or breaks down: spread 10 ms, first wait 1 s, laps of 1100 ms.
unsigned int HighRandom()
{
    return 60000;
}

TEST(CSimuRandomTest, TheProductIsTakenInSixtyFourBits)
{
    struct Case
    {
        unsigned int state, first, second, expected;
    };
    // Values by Python's arbitrary-precision integers.
    const Case cases[] = {
        {65536, 0, 2147483647u, 32769}, // 32 bits would wrap to 0 and give 2
        {0, 12345, 1103527590u, 33385}, // a state of 0 starts from the first value
        {5, 99, 7, 35},
        {0, 0, 12345, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SimuRandomNext(c.state, c.first, c.second), c.expected) << c.state << " " << c.second;
}

TEST(CSimuRandomTest, StaysInItsRange)
{
    for (int i = 0; i < 10000; ++i)
        ASSERT_LE(SimuRandom(), 65536u);
}

TEST(CSimuRandomTest, TheLapRuleOfThirtySecondsSpansItsRange)
{
    // Every value the random source can give, for the spread and for the lap.
    int shortest = 1 << 30;
    int longest = 0;
    for (unsigned int spreadRandom = 0; spreadRandom <= 65536; spreadRandom += 7)
    {
        const unsigned int spread = spreadRandom % 2000 + 10;
        for (unsigned int lapRandom : {0u, spread - 1, spread, 2008u, 65535u, 65536u})
        {
            const int lap = KartSimuLapTime(30, spread, lapRandom);
            shortest = std::min(shortest, lap);
            longest = std::max(longest, lap);
        }
    }
    EXPECT_EQ(shortest, 31100);
    EXPECT_EQ(longest, 33108);
    EXPECT_EQ(KartSimuLapTime(0, 10, 65536), 1106);
    EXPECT_EQ(KartSimuLapTime(30, 2009, 2008), 33108);
}

class CSimulatorConcurrentTest : public ::testing::Test
{
protected:
    ~CSimulatorConcurrentTest() override
    {
        simulator.reset();
        SetSimuRandomOverride(nullptr);
    }

    void Start(unsigned int count, int minLaptime, int timelines, std::vector<unsigned long long> list = {})
    {
        CDecoderSettings settings;
        settings.type = DecoderSimulator;
        settings.simuTransponders = count;
        settings.simuMinLaptime = minLaptime;
        settings.simuTimelines = timelines;
        CArray<unsigned long long> transponders;
        for (unsigned long long number : list)
            transponders.Append(number, 1);
        simulator.reset(new CSimulator(&queue, settings, transponders, raceState));
    }

    void SetRunState(unsigned int state)
    {
        CEnterScope lock(raceState, "test");
        raceState.runState = state;
    }

    // Everything queued so far, appended to taken.
    const std::vector<CEvent>& Take()
    {
        CEvent event;
        while (queue.Pop(event))
            taken.push_back(event);
        return taken;
    }
    bool TakenAtLeast(size_t n) { return Take().size() >= n; }

    std::vector<unsigned long long> Transponders() const
    {
        std::vector<unsigned long long> numbers;
        for (unsigned int i = 0; i < simulator->GetKartCount(); ++i)
            numbers.push_back(simulator->GetKart(i)->GetTransponder());
        return numbers;
    }

    CEvents queue;
    CRaceState raceState;
    std::unique_ptr<CSimulator> simulator;
    std::vector<CEvent> taken;
};

TEST_F(CSimulatorConcurrentTest, ACountGivesNumbersFromOneThousandWhateverTheList)
{
    Start(3, 30, 3, {7, 8, 9, 10, 11});
    EXPECT_EQ(Transponders(), (std::vector<unsigned long long>{1000, 1001, 1002}));
    EXPECT_TRUE(simulator->isConnected());
}

TEST_F(CSimulatorConcurrentTest, NoCountTakesTheListAsItIs)
{
    Start(0, 30, 3, {501, 42, 7000000000ull, 3, 9});
    EXPECT_EQ(Transponders(), (std::vector<unsigned long long>{501, 42, 7000000000ull, 3, 9}));
    EXPECT_TRUE(simulator->isConnected());
}

TEST_F(CSimulatorConcurrentTest, AnEmptyListGivesNoKartAndNoConnection)
{
    Start(0, 30, 3);
    EXPECT_EQ(simulator->GetKartCount(), 0u);
    EXPECT_FALSE(simulator->isConnected());
}

TEST_F(CSimulatorConcurrentTest, APreparedRunStartsWithAPitOutThenEachTimelineASectorApart)
{
    SetSimuRandomOverride(&HighRandom);
    SetRunState(CRaceState::Prepared);
    Start(1, 0, 3);
    ASSERT_TRUE(WaitFor([this] { return TakenAtLeast(4); }, 20000));
    // Lap 1100 ms: the pit exit takes a quarter of it, each sector a third.
    const std::vector<CEvent>& events = taken;
    EXPECT_EQ(events[0].decoderInfo.location, 5u);
    EXPECT_EQ(events[0].decoderInfo.timeline, 0u);
    for (unsigned int i = 0; i < 3; ++i)
    {
        const CEvent& passing = events[i + 1];
        EXPECT_EQ(passing.type, CEvent::Passing);
        EXPECT_EQ(passing.decoderInfo.location, 7u) << i;
        EXPECT_EQ(passing.decoderInfo.timeline, i);
        EXPECT_EQ(passing.decoderInfo.decoderType, 1u);
        EXPECT_EQ(passing.passing.transponder, 1000u);
    }
    const unsigned long long pitExit = events[1].time - events[0].time;
    EXPECT_GE(pitExit, 275u + 366u);
    EXPECT_LT(pitExit, 275u + 366u + 2000u);
    for (unsigned int i = 1; i < 3; ++i)
    {
        const unsigned long long sector = events[i + 1].time - events[i].time;
        EXPECT_GE(sector, 366u) << i;
        EXPECT_LT(sector, 366u + 1000u) << i;
    }
}

TEST_F(CSimulatorConcurrentTest, AStoppedRunStartsNoLapAndALapInProgressEndsInThePit)
{
    SetSimuRandomOverride(&HighRandom);
    SetRunState(CRaceState::Stopped);
    Start(1, 0, 3);
    // Past the first wait and two looks at the stopped run: nothing.
    EXPECT_FALSE(WaitFor([this] { return TakenAtLeast(1); }, 3000));

    SetRunState(CRaceState::Prepared);
    ASSERT_TRUE(WaitFor([this] { return TakenAtLeast(2); }, 20000));
    SetRunState(CRaceState::Stopped);
    ASSERT_TRUE(
        WaitFor([this] { return !Take().empty() && Take().back().decoderInfo.location == 4; }, 20000));
    // No lap starts after the pit in.
    EXPECT_FALSE(WaitFor([this] { return Take().back().decoderInfo.location != 4; }, 2500));

    const std::vector<CEvent>& events = Take();
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events.front().decoderInfo.location, 5u);
    EXPECT_EQ(events.back().decoderInfo.location, 4u);
    // Whole laps between: every timeline passed, the last lap included.
    const size_t laps = events.size() - 2;
    EXPECT_EQ(laps % 3, 0u);
    for (size_t i = 1; i + 1 < events.size(); ++i)
    {
        EXPECT_EQ(events[i].decoderInfo.location, 7u) << i;
        EXPECT_EQ(events[i].decoderInfo.timeline, (i - 1) % 3) << i;
    }
}

// Ten karts of three timelines, as a first start drives them: when the run ends, each kart on
// the track finishes the lap it is on and drives into the pit, so at most four passings a kart
// follow the end, the last one a pit in, and then none while the run stays stopped.
TEST_F(CSimulatorConcurrentTest, AfterTheRunEndsEachKartFinishesItsLapPitsAndDrivesNoMore)
{
    SetRunState(CRaceState::Running);
    Start(10, 0, 3);
    ASSERT_TRUE(WaitFor([this] { return TakenAtLeast(60); }, 30000));
    SetRunState(CRaceState::Stopped);
    const size_t atStop = Take().size();
    const auto lastIsPitIn = [this](unsigned long long kart)
    {
        const std::vector<CEvent>& events = Take();
        for (auto e = events.rbegin(); e != events.rend(); ++e)
            if (e->passing.transponder == kart)
                return e->decoderInfo.location == 4u;
        return true;
    };
    ASSERT_TRUE(WaitFor(
        [&]
        {
            for (unsigned long long kart = 1000; kart < 1010; ++kart)
                if (!lastIsPitIn(kart))
                    return false;
            return true;
        },
        20000));
    const size_t settled = Take().size();
    EXPECT_FALSE(WaitFor([&] { return Take().size() > settled; }, 2500));
    std::vector<int> after(10, 0);
    for (size_t i = atStop; i < taken.size(); ++i)
        ++after[taken[i].passing.transponder - 1000];
    for (int k = 0; k < 10; ++k)
        EXPECT_LE(after[k], 4) << "kart " << 1000 + k;
    EXPECT_LE(taken.size() - atStop, 40u);
}

TEST_F(CSimulatorConcurrentTest, HitCountsStayBelowOneHundred)
{
    SetRunState(CRaceState::Running);
    Start(6, 0, 3);
    ASSERT_TRUE(WaitFor([this] { return TakenAtLeast(40); }, 30000));
    for (const CEvent& event : taken)
    {
        EXPECT_LT(event.passing.hitCount, 100u);
        EXPECT_GE(event.passing.transponder, 1000u);
        EXPECT_LE(event.passing.transponder, 1005u);
    }
}

TEST_F(CSimulatorConcurrentTest, DeletingReturnsWithinAWaitSlice)
{
    SetRunState(CRaceState::Running);
    // Sectors of ten seconds and more: every kart is in the middle of a long wait.
    Start(20, 30, 3);
    ASSERT_TRUE(WaitFor([this] { return TakenAtLeast(20); }, 20000)); // every kart out of the pit
    const unsigned long long before = MonotonicMs();
    simulator.reset();
    EXPECT_LT(MonotonicMs() - before, 1000u);
    // Each kart on the track went into the pit on its way out.
    Take();
    int pitIns = 0;
    for (const CEvent& event : taken)
        pitIns += event.decoderInfo.location == 4;
    EXPECT_EQ(pitIns, 20);
}
} // namespace
