#include "common/race/CPassingTimes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "common/base/CByteArray.h"
#include "common/base/CStream.h"

namespace {

typedef CArray<CArray<unsigned long long> > CTable;

std::vector<std::vector<unsigned long long> > Vec(const CPassingTimes& times)
{
    std::vector<std::vector<unsigned long long> > out;
    for (unsigned i = 0; i < times.count; ++i) {
        const CArray<unsigned long long>& lap = times[i];
        out.emplace_back(lap.data, lap.data + lap.count);
    }
    return out;
}

std::vector<std::vector<unsigned long long> > Vec(const CTable& table)
{
    std::vector<std::vector<unsigned long long> > out;
    for (unsigned i = 0; i < table.count; ++i)
        out.emplace_back(table.data[i].data, table.data[i].data + table.data[i].count);
    return out;
}

CArray<unsigned long long> Times(std::initializer_list<unsigned long long> values)
{
    CArray<unsigned long long> out;
    for (unsigned long long v : values)
        out.Append(v, 1);
    return out;
}

} // namespace

// Random changes to a pool of tables and their copies, each also made to a plain nested
// array that every copy owns whole: every table must read as its plain twin after each step,
// so a change to one copy never shows in another.
TEST(CPassingTimesTest, CopiesReadAsDeepCopiesUnderRandomChanges)
{
    const unsigned Pool = 6;
    std::mt19937 random(13);
    for (int round = 0; round < 40; ++round) {
        std::vector<CPassingTimes> ours(Pool);
        std::vector<CTable> plain(Pool);
        for (int step = 0; step < 400; ++step) {
            const unsigned k = random() % Pool;
            switch (random() % 7) {
            case 0:
            case 1: { // a passing: one time at a lap and timeline
                const unsigned lap = random() % 12;
                const unsigned timeline = random() % 5;
                const unsigned long long at = random();
                ours[k].ElementAt(lap).ElementAt(timeline) = at;
                plain[k].ElementAt(lap).ElementAt(timeline) = at;
                break;
            }
            case 2: { // a copy made by construction or assignment
                const unsigned from = random() % Pool;
                if (random() % 2) {
                    CPassingTimes copy(ours[from]);
                    ours[k] = copy;
                } else {
                    ours[k] = ours[from];
                }
                plain[k] = plain[from];
                break;
            }
            case 3: { // laps dropped from the end, as a reset does
                const unsigned keep = random() % 4;
                if (keep < ours[k].count) {
                    ours[k].count = keep;
                    plain[k].count = keep;
                }
                break;
            }
            case 4: { // laps appended whole, one of them the table's own
                if (ours[k].count && random() % 2) {
                    const unsigned lap = random() % ours[k].count;
                    const CPassingTimes& self = ours[k];
                    ours[k].Append(self[lap], 2);
                    const CArray<unsigned long long> same(plain[k].data[lap]);
                    plain[k].Append(same, 2);
                } else {
                    const CArray<unsigned long long> times = Times({random(), random()});
                    ours[k].Append(times, 1);
                    plain[k].Append(times, 1);
                }
                break;
            }
            case 5: { // a change through the index operator
                if (ours[k].count) {
                    const unsigned lap = random() % ours[k].count;
                    ours[k][lap].Append(7, 1);
                    plain[k].data[lap].Append(7, 1);
                }
                break;
            }
            default: { // a copy that is changed and dropped again
                CPassingTimes scratch(ours[k]);
                scratch.ElementAt(0).ElementAt(0) = 1;
                scratch.count = 0;
                break;
            }
            }
            for (unsigned i = 0; i < Pool; ++i)
                ASSERT_EQ(Vec(plain[i]), Vec(ours[i])) << "round " << round << " step " << step;
        }
    }
}

// The last lap in use is read without the walk through the table; it must read as the
// table holds it after every kind of change, and after the count is moved by hand.
TEST(CPassingTimesTest, LastLapReadsAsTheTableHoldsIt)
{
    CPassingTimes times;
    const CPassingTimes& read = times; // reads, which must not change the table
    EXPECT_EQ(0u, read[0].GetLast());
    times.ElementAt(2).ElementAt(1) = 5;
    EXPECT_EQ(5u, read[2][1]);

    CPassingTimes copy(times);
    const CPassingTimes& readCopy = copy;
    copy.ElementAt(2).ElementAt(1) = 6;
    EXPECT_EQ(5u, read[2][1]);
    EXPECT_EQ(6u, readCopy[2][1]);

    // Lowered: the lap past the count reads as the fill value; raised again before the table
    // changed, the lap is there as before (as in a nested array).
    times.count = 2;
    EXPECT_EQ(1u, read[2].count);
    EXPECT_EQ(0u, read[2][0]);
    times.count = 3;
    EXPECT_EQ(5u, read[2][1]);
    // Lowered and changed: the laps past the count are gone.
    times.count = 2;
    times.ElementAt(1).ElementAt(0) = 7;
    EXPECT_EQ(7u, read[1][0]);
    times.count = 3;
    EXPECT_EQ(0u, read[2][1]);

    times.Append(Times({9, 10}), 1);
    EXPECT_EQ(10u, read[3][1]);

    CByteArray bytes;
    CStream out(&bytes, 0);
    ASSERT_TRUE(copy.Write(out));
    CStream in(&bytes, 0);
    ASSERT_TRUE(times.Read(in, 100));
    EXPECT_EQ(3u, times.count);
    EXPECT_EQ(6u, read[2][1]);

    times = CPassingTimes();
    EXPECT_EQ(0u, read[2][1]);
    EXPECT_EQ(6u, readCopy[2][1]);
}

// Laps that come into use by growth hold one time of 0, as in a nested array, and so do laps
// read past the count.
TEST(CPassingTimesTest, LapsBroughtIntoUseHoldTheFillValue)
{
    const std::vector<unsigned long long> fill{0};
    CPassingTimes times;
    times.ElementAt(2).ElementAt(1) = 5;
    const CPassingTimes& view = times;
    EXPECT_EQ(3u, view.count);
    EXPECT_EQ(fill, Vec(view)[0]);
    EXPECT_EQ(fill, Vec(view)[1]);
    EXPECT_EQ((std::vector<unsigned long long>{0, 5}), Vec(view)[2]);
    EXPECT_EQ(1u, view[3].count);
    EXPECT_EQ(0u, view[3][0]);
    times.count = 1;
    EXPECT_EQ(1u, view[2].count);
    // A lap brought back into use after a reset starts again from the fill value.
    times.ElementAt(2);
    EXPECT_EQ(fill, Vec(view)[2]);


    CTable plain;
    plain.ElementAt(2).ElementAt(1) = 5;
    plain.count = 1;
    plain.ElementAt(2);
    EXPECT_EQ(Vec(plain), Vec(view));
}

TEST(CPassingTimesTest, CopySharesUntilOneSideChanges)
{
    CPassingTimes live;
    for (unsigned lap = 0; lap < 50; ++lap)
        live.ElementAt(lap).ElementAt(0) = 1000 + lap;
    EXPECT_FALSE(live.IsShared());
    CPassingTimes snapshot(live);
    EXPECT_TRUE(live.IsShared());
    EXPECT_TRUE(snapshot.IsShared());
    live.ElementAt(49).ElementAt(1) = 77;
    // The live copy has a table of its own; the snapshot's table still lends it the laps.
    EXPECT_FALSE(live.IsShared());
    EXPECT_EQ(1u, static_cast<const CPassingTimes&>(snapshot)[49].count);
    EXPECT_EQ(2u, static_cast<const CPassingTimes&>(live)[49].count);
    EXPECT_EQ(1049u, static_cast<const CPassingTimes&>(snapshot)[49][0]);
}

// The stream form is that of the plain nested array, byte for byte, both ways, including a
// list cut short and a lap count above the limit.
TEST(CPassingTimesTest, StreamFormIsThatOfANestedArray)
{
    CTable plain;
    CPassingTimes ours;
    const CArray<unsigned long long> laps[] = {Times({}), Times({1, 2, 3}), Times({0xFFFFFFFFFFFFFFFFULL}),
                                               Times({4})};
    for (const CArray<unsigned long long>& lap : laps) {
        plain.Append(lap, 1);
        ours.Append(lap, 1);
    }
    for (int order = 0; order < 2; ++order) {
        CStream a;
        a.SetByteOrder(order);
        CStream b;
        b.SetByteOrder(order);
        ASSERT_TRUE(a.WriteArray(plain));
        ASSERT_TRUE(ours.Write(b));
        const CByteArray bytes = a.toByteArray();
        ASSERT_EQ(bytes, b.toByteArray());

        for (unsigned cut = 0; cut <= bytes.count; ++cut) {
            const CByteArray part = bytes.Left(cut);
            for (unsigned max : {0u, 3u, 4u, 100u}) {
                CStream left(part, order);
                CStream right(part, order);
                CTable plainRead;
                CPassingTimes oursRead;
                oursRead.ElementAt(5).ElementAt(5) = 9; // replaced by the read
                const bool plainOk = left.ReadArray(plainRead, max);
                const bool oursOk = oursRead.Read(right, max);
                EXPECT_EQ(plainOk, oursOk) << cut << " " << max;
                EXPECT_EQ(Vec(plainRead), Vec(oursRead)) << cut << " " << max;
                EXPECT_EQ(left.Count(), right.Count()) << cut << " " << max;
            }
        }
    }
}

TEST(CPassingTimesTest, ConvertsToAPlainNestedArray)
{
    CPassingTimes ours;
    ours.ElementAt(1).ElementAt(2) = 3;
    const CTable plain = ours;
    EXPECT_EQ(Vec(ours), Vec(plain));
}

// Copies taken under a lock cross threads: the owner keeps adding and rewriting passing
// times while readers copy the table, read their copies outside the lock, change them and
// drop them. Every copy must read as the table did when it was taken, and the owner's table
// must not see the readers' changes.
TEST(CPassingTimesConcurrentTest, CopiesChangedAndDroppedOnOtherThreads)
{
    const unsigned Laps = 60;
    const unsigned Timelines = 4;
    std::mutex lock;
    CPassingTimes live;
    bool done = false;
    auto value = [](unsigned lap, unsigned timeline) { return 1000ULL * lap + timeline + 1; };

    std::vector<std::thread> readers;
    std::vector<int> faults(4, 0);
    std::vector<std::atomic<unsigned> > copies(4);
    for (unsigned r = 0; r < 4; ++r) {
        readers.emplace_back([&, r] {
            for (;;) {
                CPassingTimes copy;
                {
                    std::lock_guard<std::mutex> hold(lock);
                    if (done)
                        return;
                    copy = live;
                }
                ++copies[r];
                const CPassingTimes& view = copy;
                for (unsigned lap = 0; lap < view.count; ++lap)
                    for (unsigned t = 0; t < view[lap].count; ++t)
                        if (view[lap][t] != value(lap, t))
                            ++faults[r];
                CPassingTimes second(copy);
                if (copy.count)
                    copy.ElementAt(copy.count - 1).ElementAt(0) = 0;
                copy.ElementAt(Laps + r).ElementAt(0) = 0;
                if (second.count && static_cast<const CPassingTimes&>(second)[0][0] != value(0, 0))
                    ++faults[r];
            }
        });
    }
    // At least three passes, and on until every reader has taken many copies.
    auto readersBusy = [&] {
        for (const std::atomic<unsigned>& n : copies)
            if (n.load() < 200)
                return false;
        return true;
    };
    for (int pass = 0; pass < 3 || (!readersBusy() && pass < 100000); ++pass) {
        for (unsigned lap = 0; lap < Laps; ++lap) {
            for (unsigned t = 0; t < Timelines; ++t) {
                std::lock_guard<std::mutex> hold(lock);
                live.ElementAt(lap).ElementAt(t) = value(lap, t);
            }
        }
        std::lock_guard<std::mutex> hold(lock);
        live.count = 0;
    }
    for (unsigned lap = 0; lap < Laps; ++lap)
        for (unsigned t = 0; t < Timelines; ++t) {
            std::lock_guard<std::mutex> hold(lock);
            live.ElementAt(lap).ElementAt(t) = value(lap, t);
        }
    {
        std::lock_guard<std::mutex> hold(lock);
        done = true;
    }
    for (std::thread& reader : readers)
        reader.join();
    for (unsigned r = 0; r < 4; ++r)
        EXPECT_EQ(0, faults[r]) << "reader " << r;
    const CPassingTimes& view = live;
    ASSERT_EQ(Laps, view.count);
    for (unsigned lap = 0; lap < Laps; ++lap) {
        ASSERT_EQ(Timelines, view[lap].count);
        for (unsigned t = 0; t < Timelines; ++t)
            EXPECT_EQ(value(lap, t), view[lap][t]);
    }
}
