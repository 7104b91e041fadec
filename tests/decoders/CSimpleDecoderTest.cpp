/*
 * Feeds tag reads to a CSimpleDecoder and checks the passings it queues. The collector keeps one
 * record per tag in range, and a sweep turns a record into a single event once the tag has gone
 * unread for longer than the trigger time. Most tests set a manual clock, call Hit, force a Sweep
 * and compare what comes out of the CEvents queue. The collector's own thread sweeps as well, so
 * moving the clock can be enough to make events appear.
 */
#include "common/decoders/CDecoder.h"
#include "common/decoders/CSimpleDecoder.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "tests/base/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

namespace
{
// The decoder values all differ, so an event field filled from the wrong setting shows up in the
// checks.
CDecoderSettings RfidSettings()
{
    CDecoderSettings s;
    s.type = 10;
    s.location = 7;
    s.timeline = 2;
    s.triggerTime = 2000;
    s.loopId = 5;
    return s;
}

// Leaves the queue empty, so the next call returns only what was queued since, in queue order.
std::vector<CEvent> Drain(CEvents& queue)
{
    std::vector<CEvent> events;
    CEvent event;
    while (queue.Pop(event))
        events.push_back(event);
    return events;
}

class CSimpleDecoderTest : public ::testing::Test
{
protected:
    CSimpleDecoderTest() : queue(1000), clock(10000), collector(&queue, RfidSettings(), nullptr, &clock) {}

    void HitAt(unsigned long long tag, unsigned long long now)
    {
        // The clock must be set first, because the read is stamped with the clock's time.
        clock.Set(now);
        collector.Hit(tag);
    }
    // The collector's thread sweeps too; a sweep here makes sure one ran at this time.
    std::vector<CEvent> SweepAt(unsigned long long now)
    {
        clock.Set(now);
        collector.Sweep();
        return Drain(queue);
    }

    CEvents queue;
    CManualRaceClock clock;
    // Declared last so that it is built after the queue and the clock and destroyed before them;
    // it holds pointers to both and its thread uses them.
    CSimpleDecoder collector;
};
} // namespace

TEST(CSimpleDecoderPassingTest, RecordArithmetic)
{
    CSimpleDecoder::Passing p(10000);
    EXPECT_EQ(p.hits, 0u);
    EXPECT_EQ(p.firstSeen, 10000u);
    p.Hit(10000);
    p.Hit(10501);
    EXPECT_EQ(p.hits, 2u);
    EXPECT_EQ(p.lastSeen, 10501u);
    EXPECT_EQ(p.GetMiddleTime(), 10250u); // rounds down
    // Expiry counts from the last read and needs more than the trigger time: 12501 - 10501 is
    // exactly 2000 and still in range, 12502 is one past it.
    EXPECT_FALSE(p.IsExpired(2000, 12501));
    EXPECT_TRUE(p.IsExpired(2000, 12502));
    const CSimpleDecoder::Passing now;
    EXPECT_GT(now.firstSeen, 1700000000000ULL); // the PC clock
    EXPECT_FALSE(now.IsExpired(60000));
}

TEST_F(CSimpleDecoderTest, ASingleReadPassesOnlyAfterTheTriggerTime)
{
    HitAt(42, 10000);
    EXPECT_TRUE(SweepAt(12000).empty()); // 12000 is not less than 12000
    EXPECT_EQ(collector.GetTagCount(), 1u);
    const std::vector<CEvent> events = SweepAt(12001);
    ASSERT_EQ(events.size(), 1u);
    const CEvent& e = events[0];
    EXPECT_EQ(e.type, CEvent::Passing);
    // The event carries the time of the read, not the 12001 of the sweep that emitted it.
    EXPECT_EQ(e.time, 10000u);
    EXPECT_EQ(e.originalTime, 10000u);
    EXPECT_EQ(e.value, 0u);
    EXPECT_EQ(e.passing.transponder, 42u);
    EXPECT_EQ(e.passing.hitCount, 1u);
    EXPECT_EQ(e.passing.auxValue, 0u);
    EXPECT_EQ(e.decoderInfo.decoderType, 10u);
    EXPECT_EQ(e.decoderInfo.location, 7u);
    EXPECT_EQ(e.decoderInfo.timeline, 2u);
    // The settings give loop id 5, but a passing from this collector carries 0.
    EXPECT_EQ(e.decoderInfo.loopId, 0u);
    EXPECT_EQ(e.decoderInfo.passingNumber, 0u);
    EXPECT_EQ(collector.GetTagCount(), 0u);
    EXPECT_TRUE(SweepAt(20000).empty());
}

TEST_F(CSimpleDecoderTest, RepeatedReadsMergeIntoOnePassingAtTheirMiddle)
{
    HitAt(7, 10000);
    HitAt(7, 10500);
    HitAt(7, 11000);
    // Each read restarts the wait: 13000 is 3000 after the first read but only 2000 after the last
    // one at 11000.
    EXPECT_TRUE(SweepAt(13000).empty());
    const std::vector<CEvent> events = SweepAt(13001);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].time, 10500u);
    EXPECT_EQ(events[0].passing.hitCount, 3u);
}

TEST_F(CSimpleDecoderTest, ATagReadEvery1500MsPassesOnceAfterItLeaves)
{
    // Sweeps fall 1400 ms after a read, inside the 2000 ms trigger time, so the stay never breaks.
    // Reads at 10000, 11500 and so on to 70000 make 41 hits with their middle at 40000.
    for (unsigned long long t = 10000; t <= 70000; t += 1500)
    {
        HitAt(3, t);
        EXPECT_TRUE(SweepAt(t + 1400).empty());
    }
    const std::vector<CEvent> events = SweepAt(70000 + 2100);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].time, 40000u);
    EXPECT_EQ(events[0].passing.hitCount, 41u);
}

TEST_F(CSimpleDecoderTest, TagsLeavingTogetherComeInAscendingOrder)
{
    HitAt(900, 10000);
    HitAt(7, 10000);
    HitAt(65, 10000);
    // All three expire in the same sweep; they come out by tag number, not in the order they were
    // read.
    const std::vector<CEvent> events = SweepAt(12001);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].passing.transponder, 7u);
    EXPECT_EQ(events[1].passing.transponder, 65u);
    EXPECT_EQ(events[2].passing.transponder, 900u);
}

TEST_F(CSimpleDecoderTest, AReadAfterThePassingStartsANewStay)
{
    HitAt(42, 10000);
    ASSERT_EQ(SweepAt(12001).size(), 1u);
    // The first passing removed the record, so this read starts a new one with its own first time
    // and a hit count of 1. It expires after 14101.
    HitAt(42, 12101);
    EXPECT_TRUE(SweepAt(14000).empty());
    const std::vector<CEvent> events = SweepAt(14102);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].time, 12101u);
    EXPECT_EQ(events[0].passing.hitCount, 1u);
}

TEST_F(CSimpleDecoderTest, TheCollectorsOwnThreadEmitsThePassing)
{
    HitAt(42, 10000);
    clock.Set(12001);
    CEvent event;
    // No Sweep call here: the manual clock is already past the trigger time, and the loop gives
    // the collector's thread up to about 10 real seconds to notice.
    for (int i = 0; i < 1000 && !queue.Pop(event); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(event.passing.transponder, 42u);
    EXPECT_TRUE(collector.IsRunning());
}

TEST(CSimpleDecoderLifeTest, DestroyingTheCollectorWithTagsInRangeEmitsNothing)
{
    CEvents queue(100);
    CManualRaceClock clock(10000);
    {
        // The clock stays at 10000, so no tag can expire; an event in the queue could only come
        // from the destruction itself.
        CSimpleDecoder collector(&queue, RfidSettings(), nullptr, &clock);
        collector.Hit(1);
        collector.Hit(2);
        collector.Hit(3);
        EXPECT_EQ(collector.GetTagCount(), 3u);
    }
    EXPECT_EQ(queue.Count(), 0u);
}

TEST(CSimpleDecoderLifeTest, PassingsThatTheQueueRefusesAreCountedForTheDriver)
{
    CLogCapture log;
    CEvents queue(3); // holds two
    CManualRaceClock clock(10000);
    class CDriver : public CDecoder
    {
    public:
        explicit CDriver(CEvents* owner) : CDecoder(owner, RfidSettings(), false) {}
    } driver(&queue);
    // The driver is handed over so that refused events are counted on it; it is declared earlier
    // and so outlives the collector.
    CSimpleDecoder collector(&queue, RfidSettings(), &driver, &clock);
    for (unsigned long long tag = 1; tag <= 5; ++tag)
        collector.Hit(tag);
    clock.Set(12001);
    collector.Sweep();
    // Five passings meet two free places: two are queued, three are refused, counted and logged.
    EXPECT_EQ(queue.Count(), 2u);
    EXPECT_EQ(driver.GetRefusedCount(), 3u);
    EXPECT_EQ(collector.GetTagCount(), 0u); // lost all the same
    EXPECT_EQ(CLogCapture::Count("Event queue full, event dropped: type=11"), 3);
}

// 200 tags, each read 50 times a second while in range, coming and going for
// 10 simulated seconds: one passing per stay, with every read counted.
TEST(CSimpleDecoderLoadTest, TwoHundredTagsGiveOnePassingPerStay)
{
    CEvents queue(4000);
    CManualRaceClock clock(1000000);
    CSimpleDecoder collector(&queue, RfidSettings(), nullptr, &clock);
    struct SStay
    {
        unsigned long long first = 0, last = 0;
        unsigned int hits = 0;
    };
    std::map<unsigned long long, std::vector<SStay>> expected;
    const unsigned long long start = 1000000;
    for (unsigned long long t = 0; t < 10000; t += 20)
    {
        clock.Set(start + t);
        for (unsigned long long tag = 1; tag <= 200; ++tag)
        {
            // In range for 1.2 s to 3.6 s, then away for 2.5 s.
            const unsigned long long inRange = 1200 + (tag * 37) % 2400;
            // The 2.5 s away exceed the 2 s trigger time by more than the 100 ms between sweeps,
            // so a stay is emitted before the tag's next one begins.
            const unsigned long long cycle = inRange + 2500;
            // The tag number shifts the phase so tags come and go at different times. Tag 1 has
            // inRange 1237 and cycle 3737 and starts at phase 53: it is read from t = 0 to 1180,
            // then again from 3700.
            const unsigned long long phase = (t + tag * 53) % cycle;
            if (phase >= inRange)
                continue;
            std::vector<SStay>& stays = expected[tag];
            // Reads within a stay are 20 ms apart, so a larger gap means the tag was away. The
            // empty check must come first, as back() needs an element.
            if (stays.empty() || start + t - stays.back().last > 20)
                stays.push_back(SStay{start + t, start + t, 0});
            stays.back().last = start + t;
            ++stays.back().hits;
            collector.Hit(1000000000000ULL + tag);
        }
        if (t % 100 == 0)
            collector.Sweep();
    }
    // The last reads are at most at start + 9980, so this sweep also ends the stays still open.
    clock.Set(start + 10000 + 2100);
    collector.Sweep();

    std::map<unsigned long long, std::vector<CEvent>> passings;
    for (const CEvent& e : Drain(queue))
        passings[e.passing.transponder - 1000000000000ULL].push_back(e);
    size_t total = 0;
    for (const auto& entry : expected)
    {
        const std::vector<SStay>& stays = entry.second;
        // A tag without passings gets an empty list here and fails the size check, since each
        // expected tag has at least one stay.
        const std::vector<CEvent>& got = passings[entry.first];
        ASSERT_EQ(got.size(), stays.size()) << "tag " << entry.first;
        for (size_t i = 0; i < stays.size(); ++i)
        {
            EXPECT_EQ(got[i].time, (stays[i].first + stays[i].last) / 2);
            EXPECT_EQ(got[i].passing.hitCount, stays[i].hits);
        }
        total += stays.size();
    }
    EXPECT_EQ(passings.size(), expected.size());
    EXPECT_GT(total, 400u);
    EXPECT_EQ(queue.GetRefusedCount(), 0u);
    EXPECT_EQ(collector.GetTagCount(), 0u);
}

// A driver thread reads tags while the collector's thread and this one sweep.
TEST(CSimpleDecoderConcurrentTest, HitsFromADriverThreadDuringSweepsLoseNothing)
{
    CEvents queue(2000);
    CManualRaceClock clock(1000000);
    CDecoderSettings settings = RfidSettings();
    settings.triggerTime = 50;
    CSimpleDecoder collector(&queue, settings, nullptr, &clock);
    std::atomic<bool> done(false);
    const unsigned int rounds = 400;
    std::thread driver([&] {
        for (unsigned int round = 0; round < rounds; ++round)
        {
            // The tag numbers move up by 1000 every 40 rounds, so earlier groups expire and are
            // swept while the driver is still adding reads.
            for (unsigned long long tag = 1; tag <= 50; ++tag)
                collector.Hit(tag + (round / 40) * 1000);
            clock.Advance(10);
        }
        done = true;
    });
    unsigned int sweeps = 0;
    while (!done)
    {
        collector.Sweep();
        ++sweeps;
        std::this_thread::yield();
    }
    driver.join();
    // Takes the last group past its 50 ms trigger time, so the final sweep empties the collector.
    clock.Advance(1000);
    collector.Sweep();
    unsigned long long hits = 0;
    for (const CEvent& e : Drain(queue))
        hits += e.passing.hitCount;
    // Only the sum of hits is checked, 50 * 400 = 20000, so the result does not depend on how the
    // sweeps split the reads into passings.
    EXPECT_EQ(hits, 50ull * rounds);
    EXPECT_EQ(collector.GetTagCount(), 0u);
    EXPECT_GT(sweeps, 0u);
}
