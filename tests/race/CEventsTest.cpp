/*
 * Checks the event queue, a ring of fixed size that many threads may fill and empty at once. Push
 * copies an event in, or refuses it when the ring is full, and Pop hands events out in the order
 * they went in. The single-threaded tests pin down capacity, wrap-around, clearing and copying.
 * The threaded ones give each event its producer and a running number, from which the receiving
 * side detects loss, repetition, wrong order or mixed contents. Threads are joined before the
 * final checks, because they work on variables of the test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "common/race/CEvents.h"
#include "tests/base/LogCapture.h"

namespace {

// The value identifies the event, and the other numbers follow from it: 7 gives time 1007 and
// transponder 8. The time is never 0, which the constructor would replace with the current time.
CEvent Numbered(unsigned long long n)
{
    CEvent event(CEvent::Passing, 1000 + n, n);
    event.passing.transponder = n + 1;
    return event;
}

}  // namespace

// One slot stays free, so three slots hold two events. A single Pop makes room for exactly one
// more.
TEST(CEventsTest, RingOfThreeHoldsTwo)
{
    CEvents queue(3);
    EXPECT_TRUE(queue.Push(Numbered(1)));
    EXPECT_TRUE(queue.Push(Numbered(2)));
    EXPECT_FALSE(queue.Push(Numbered(3)));
    CEvent event;
    EXPECT_TRUE(queue.Pop(event));
    EXPECT_EQ(1u, event.value);
    EXPECT_TRUE(queue.Push(Numbered(4)));
    EXPECT_EQ(2u, queue.Count());
}

// The global decoder queue is checked for the same size, as it has to take the bursts of the real
// decoders.
TEST(CEventsTest, DefaultQueueHasTwentyThousandSlotsAndHolds19999)
{
    CEvents queue;
    EXPECT_EQ(20000u, queue.Size());
    for (unsigned int i = 0; i < 19999; ++i)
        ASSERT_TRUE(queue.Push(Numbered(i))) << i;
    EXPECT_FALSE(queue.Push(Numbered(19999)));
    EXPECT_EQ(19999u, queue.Count());
    EXPECT_EQ(20000u, g_decoderEvents.Size());
}

// A full ring keeps what it has and drops the newcomer. Two slots hold one event, so both later
// pushes are refused and counted, and the first event is still there to pop.
TEST(CEventsTest, RefusedPushIsLoggedWithTheEventAndCounted)
{
    CLogCapture log;
    CEvents queue(2);
    EXPECT_TRUE(queue.Push(Numbered(1)));
    EXPECT_EQ(0u, queue.GetRefusedCount());
    CEvent dropped = Numbered(7);
    dropped.competitorNumber = "42";
    EXPECT_FALSE(queue.Push(dropped));
    EXPECT_FALSE(queue.Push(dropped));
    EXPECT_EQ(2u, queue.GetRefusedCount());
    EXPECT_TRUE(log.Contains("ERROR: Event queue full, event dropped: type=11, time=1007, "
                             "transponder=8, number=42"));
    CEvent event;
    EXPECT_TRUE(queue.Pop(event));
    EXPECT_EQ(1u, event.value);
}

// Four slots hold three events. The first round pushes 0, 1, 2 and pops two; each later round adds
// two and pops two, so the positions pass the end of the ring several times. After ten rounds 21
// events went in and 20 came out, and the last loop fetches the remaining one.
TEST(CEventsTest, PopsInPushOrderAcrossTheWrapAround)
{
    CEvents queue(4);
    unsigned long long next = 0, expected = 0;
    for (int round = 0; round < 10; ++round) {
        // The number advances only after an accepted push, so a refused event is offered again in
        // the next round and leaves no gap.
        while (queue.Push(Numbered(next)))
            ++next;
        CEvent event;
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(queue.Pop(event));
            EXPECT_EQ(expected++, event.value);
        }
    }
    CEvent event;
    while (queue.Pop(event))
        EXPECT_EQ(expected++, event.value);
    EXPECT_EQ(next, expected);
}

// Callers may keep using the old contents after a failed Pop, so they must look at the result to
// know whether an event arrived.
TEST(CEventsTest, PopFromEmptyLeavesTheOutParameterAlone)
{
    CEvents queue(4);
    CEvent event = Numbered(9);
    EXPECT_FALSE(queue.Pop(event));
    EXPECT_EQ(9u, event.value);
    EXPECT_FALSE(queue.HasEvents());
}

TEST(CEventsTest, ClearOnAFullQueueEmptiesItAndRestartsAtSlotZero)
{
    CEvents queue(3);
    queue.Push(Numbered(1));
    queue.Push(Numbered(2));
    queue.Clear();
    EXPECT_EQ(0u, queue.Count());
    EXPECT_FALSE(queue.HasEvents());
    CEvent event;
    EXPECT_FALSE(queue.Pop(event));
    // Two pushes succeed and the third fails, so the full capacity is back after Clear.
    EXPECT_TRUE(queue.Push(Numbered(3)));
    EXPECT_TRUE(queue.Push(Numbered(4)));
    EXPECT_FALSE(queue.Push(Numbered(5)));
}

TEST(CEventsTest, CopyPopsTheSameEventsIndependently)
{
    CEvents source(5);
    for (int i = 0; i < 3; ++i)
        source.Push(Numbered(i));
    CEvent event;
    // Popping first moves the start of the queue off the first slot, so the copy has to carry over
    // the position and not just the contents.
    source.Pop(event);
    CEvents copy(source);
    EXPECT_EQ(5u, copy.Size());
    EXPECT_EQ(2u, copy.Count());
    for (unsigned long long v : {1ull, 2ull}) {
        ASSERT_TRUE(copy.Pop(event));
        EXPECT_EQ(v, event.value);
    }
    EXPECT_FALSE(copy.Pop(event));
    // Emptying the copy must not consume anything from the source.
    EXPECT_EQ(2u, source.Count());
    ASSERT_TRUE(source.Pop(event));
    EXPECT_EQ(1u, event.value);
}

// A ring of two slots holds one event, and the pushes take the slots in turn. The third push is
// the one that returns to the slot of the registered competitor, whose uid and licence must not
// reappear with the new passing.
TEST(CEventsTest, AReusedSlotCarriesNoEarlierCompetitor)
{
    CEvents queue(2);
    CEvent registered = Numbered(1);
    registered.competitor.datasource = 1;
    registered.competitor.uid = "345";
    registered.competitor.comp_license = "L-1";
    registered.competitor.surname = "Smith";
    ASSERT_TRUE(queue.Push(registered));
    CEvent event;
    ASSERT_TRUE(queue.Pop(event));
    EXPECT_EQ("345", std::string(event.competitor.uid.c_str()));

    // Same slot again, now with a passing that carries no competitor.
    ASSERT_TRUE(queue.Push(Numbered(2)));
    ASSERT_TRUE(queue.Pop(event));
    ASSERT_TRUE(queue.Push(Numbered(3)));
    ASSERT_TRUE(queue.Pop(event));
    EXPECT_EQ(3u, event.value);
    EXPECT_TRUE(event.competitor.uid.IsEmpty());
    EXPECT_TRUE(event.competitor.comp_license.IsEmpty());
    EXPECT_EQ(0u, event.competitor.datasource);
    EXPECT_EQ("4", std::string(event.GetCompetitorKey().c_str()));
}

// The four producers send 20000 events in all, one more than the queue holds, so a refused push is
// possible and is repeated until it succeeds.
TEST(CEventsConcurrentTest, FourProducersOneConsumerLoseNothingAndKeepOrder)
{
    const unsigned int producers = 4;
    const unsigned long long perProducer = 5000;
    CEvents queue;
    std::vector<std::thread> threads;
    for (unsigned int p = 0; p < producers; ++p) {
        threads.emplace_back([&queue, p, perProducer] {
            for (unsigned long long i = 0; i < perProducer; ++i) {
                // The time starts at 1 because 0 would be replaced by the clock. The value is the
                // running number, and the decoder type set below carries the producer.
                CEvent event(CEvent::Passing, 1 + i, i);
                event.decoderInfo.decoderType = p;
                while (!queue.Push(event))
                    std::this_thread::yield();
            }
        });
    }
    std::vector<unsigned long long> next(producers, 0);
    unsigned long long received = 0;
    bool ordered = true;
    CEvent event;
    while (received < producers * perProducer) {
        if (!queue.HasEvents()) {
            std::this_thread::yield();
            continue;
        }
        if (!queue.Pop(event))
            continue;
        const unsigned int p = event.decoderInfo.decoderType;
        // No ASSERT here: returning with the producers unjoined would end the process.
        EXPECT_LT(p, producers);
        // An event with an impossible producer still counts as received, otherwise the loop would
        // wait forever for one that never comes.
        if (p >= producers) {
            ++received;
            continue;
        }
        // Remembered in a flag and checked once after the join, which keeps a single slip from
        // printing thousands of failures.
        if (event.value != next[p])
            ordered = false;
        next[p] = event.value + 1;
        ++received;
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_TRUE(ordered);
    // The last number plus one equals the count sent. Together with the unbroken order this proves
    // that nothing was lost or repeated.
    for (unsigned int p = 0; p < producers; ++p)
        EXPECT_EQ(perProducer, next[p]);
    EXPECT_FALSE(queue.Pop(event));
    EXPECT_EQ(0u, queue.Count());
}

// Producers of every kind of event (plain passings, competitor data, long notes) on a ring
// small enough to be full most of the time, with a poller counting beside the consumer:
// every event arrives once, whole, in its producer's order.
TEST(CEventsConcurrentTest, SmallRingUnderFourProducersDeliversWholeEventsInOrder)
{
    const unsigned int producers = 4;
    const unsigned long long perProducer = 3000;
    CEvents queue(8);
    std::atomic<bool> done(false);
    std::vector<std::thread> threads;
    for (unsigned int p = 0; p < producers; ++p) {
        threads.emplace_back([&queue, p, perProducer] {
            for (unsigned long long i = 0; i < perProducer; ++i) {
                CEvent event(CEvent::Passing, 1 + i, i);
                event.decoderInfo.decoderType = p;
                // Every field is computed from producer and running number, so the consumer can
                // work out what it should find. Producer 2 with number 10 gives transponder 2003
                // and uid 6010.
                event.passing.transponder = 1000 * p + i % 7;
                // The two conditions overlap at times: number 7 has both a competitor and a note,
                // number 0 has neither. Lengths and contents of neighbouring events therefore
                // vary.
                if (i % 3 == 1) {
                    event.competitor.datasource = 1;
                    event.competitor.uid = CString::fromUInt64(p * perProducer + i);
                    event.competitor.surname = "Smith";
                }
                if (i % 5 == 2)
                    event.note = CString("note %/%").Arg(p).Arg(i);
                while (!queue.Push(event))
                    std::this_thread::yield();
            }
        });
    }
    std::thread poller([&queue, &done] {
        while (!done.load()) {
            // Eight slots hold at most seven events, and a count taken in the middle of pushes and
            // pops must stay within that too.
            EXPECT_LT(queue.Count(), 8u);
            queue.HasEvents();
            std::this_thread::yield();
        }
    });
    std::vector<unsigned long long> next(producers, 0);
    unsigned long long received = 0;
    unsigned long long wrong = 0;
    CEvent event;
    while (received < producers * perProducer) {
        if (!queue.Pop(event)) {
            std::this_thread::yield();
            continue;
        }
        // Counted before the checks, so a wrong event cannot keep the loop from ending.
        ++received;
        const unsigned int p = event.decoderInfo.decoderType;
        if (p >= producers) {
            ++wrong;
            continue;
        }
        const unsigned long long i = event.value;
        // Absent parts are checked as well: a competitor or note where none belongs would be left
        // over from another event.
        const bool whole = i == next[p] && event.time == 1 + i &&
                           event.passing.transponder == 1000 * p + i % 7 &&
                           (i % 3 == 1 ? event.competitor.uid == CString::fromUInt64(p * perProducer + i)
                                       : event.competitor.uid.IsEmpty()) &&
                           (i % 5 == 2 ? event.note == CString("note %/%").Arg(p).Arg(i)
                                       : event.note.IsEmpty());
        if (!whole)
            ++wrong;
        next[p] = i + 1;
    }
    for (std::thread& t : threads)
        t.join();
    // Must come before the join, since the poller runs until it sees this flag.
    done.store(true);
    poller.join();
    EXPECT_EQ(0u, wrong);
    for (unsigned int p = 0; p < producers; ++p)
        EXPECT_EQ(perProducer, next[p]);
    EXPECT_FALSE(queue.Pop(event));
    EXPECT_EQ(0u, queue.GetDamagedCount());
}

// A push refuses exactly the events that an assignment refuses, and a pop gives what an
// assignment gives, also for events at the edges of their stream form.
TEST(CEventsTest, PushAndPopAgreeWithAssignment)
{
    std::vector<CEvent> events;
    events.push_back(Numbered(1));
    CEvent wide = Numbered(2);
    // 70011 does not fit in 16 bits and comes back as 70011 - 65536 = 4475. The original time of 0
    // is likewise changed by the stream form.
    wide.type = static_cast<CEvent::Type>(70011);
    wide.originalTime = 0;
    events.push_back(wide);
    CEvent longText = Numbered(3);
    // 70000 characters exceed what a 16-bit length can express. The same size is used for a
    // competitor text below.
    longText.note = CString(std::string(70000, 'x').c_str());
    longText.competitorNumber = "\xc3\xa9\xe2\x82\xac";
    events.push_back(longText);
    CEvent registered = Numbered(4);
    registered.competitor.datasource = 4;
    registered.competitor.uid = "uid";
    registered.competitor.information = CString(std::string(70000, 'y').c_str());
    events.push_back(registered);
    CEvent emptyCompetitor = Numbered(5);
    // A source alone is not identifying data, so this competitor is written as the lone zero byte
    // and loses its source.
    emptyCompetitor.competitor.datasource = 2;
    events.push_back(emptyCompetitor);
    CEvent prepared = Numbered(6);
    prepared.passing.preparedPosition = 300;
    prepared.passing.hitCount = 70000;
    events.push_back(prepared);

    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        CEvent assigned;
        // Assignment sets the standard, and the test does not say which events are accepted. If
        // one is refused, the queue must stay empty and Pop must fail too.
        const bool accepted = assigned.Assign(events[i]);
        CEvents queue(4);
        EXPECT_EQ(accepted, queue.Push(events[i]));
        CEvent popped;
        EXPECT_EQ(accepted, queue.Pop(popped));
        if (accepted) {
            EXPECT_TRUE(assigned.toByteArray().toHex() == popped.toByteArray().toHex());
        }
    }
}

// Two consumers beside two producers on a ring of three slots, events of changing length so
// that a slot's bytes are taken back and refilled all the time: every event arrives exactly
// once and whole, and each consumer sees each producer's events in their order.
TEST(CEventsConcurrentTest, TwoConsumersShareATinyRingWithoutLossOrTearing)
{
    const unsigned int producers = 2;
    const unsigned int consumers = 2;
    const unsigned long long perProducer = 4000;
    CEvents queue(3);
    std::vector<std::thread> threads;
    for (unsigned int p = 0; p < producers; ++p) {
        threads.emplace_back([&queue, p, perProducer] {
            for (unsigned long long i = 0; i < perProducer; ++i) {
                CEvent event(CEvent::Passing, 1 + i, i);
                event.decoderInfo.decoderType = p;
                // Odd numbers carry a long note and even ones none, so neighbouring events of a
                // producer differ in length.
                if (i % 2)
                    event.note = CString("a longer note that makes this form longer %").Arg(i);
                while (!queue.Push(event))
                    std::this_thread::yield();
            }
        });
    }
    std::atomic<unsigned long long> received(0);
    std::vector<std::vector<int> > seen(producers, std::vector<int>(perProducer, 0));
    // One counter per consumer, written by that thread alone and read after the join, so no lock
    // is needed.
    std::vector<unsigned long long> wrong(consumers, 0);
    std::vector<std::thread> readers;
    std::mutex seenLock;
    for (unsigned int c = 0; c < consumers; ++c) {
        readers.emplace_back([&, c] {
            // Starts at -1 and is signed, so that event 0 already counts as rising.
            std::vector<long long> last(producers, -1);
            CEvent event;
            // The total is shared by both consumers. Once it is reached both leave, even if the
            // other one took the last event.
            while (received.load() < producers * perProducer) {
                if (!queue.Pop(event)) {
                    std::this_thread::yield();
                    continue;
                }
                ++received;
                const unsigned int p = event.decoderInfo.decoderType;
                const unsigned long long i = event.value;
                const bool whole = p < producers && i < perProducer && event.time == 1 + i &&
                                   (i % 2 ? event.note == CString("a longer note that makes this form longer %").Arg(i)
                                          : event.note.IsEmpty());
                if (!whole) {
                    ++wrong[c];
                    continue;
                }
                // Gaps are normal here, since the other consumer takes the events between. A
                // number that fails to rise means a repetition or wrong order.
                if (static_cast<long long>(i) <= last[p])
                    ++wrong[c];
                last[p] = static_cast<long long>(i);
                // Both consumers write to this table, and a repeated event would make them meet in
                // the same cell.
                std::lock_guard<std::mutex> hold(seenLock);
                ++seen[p][i];
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (std::thread& t : readers)
        t.join();
    for (unsigned int c = 0; c < consumers; ++c)
        EXPECT_EQ(0u, wrong[c]) << "consumer " << c;
    // A 0 means the event was lost and a 2 that it was delivered twice.
    for (unsigned int p = 0; p < producers; ++p)
        for (unsigned long long i = 0; i < perProducer; ++i)
            ASSERT_EQ(1, seen[p][i]) << p << "/" << i;
    CEvent event;
    EXPECT_FALSE(queue.Pop(event));
    EXPECT_EQ(0u, queue.GetDamagedCount());
}
