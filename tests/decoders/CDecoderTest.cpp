/*
 * Checks what the decoder base class does by itself: turning decoder times into PC times, and
 * passing events on. The clock tests feed pairs of decoder and PC time; the first ten samples
 * average an offset, which is then fixed and moves only at midnight or after a decoder reset. The
 * queue tests push events into a decoder's own queue or its owner's, and count those refused. No
 * thread runs here, so each result is there when the call returns.
 */
#include "common/decoders/CDecoder.h"
#include "common/race/CRaceClock.h"
#include "tests/base/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The base class alone, without a thread: the clock fix runs on the caller.
class CBareDecoder : public CDecoder
{
public:
    // Uses default settings, as the tests below depend on none of them. The using line after it
    // makes ResetClockFix callable from the tests.
    CBareDecoder(CEvents* owner, bool useOwnQueue) : CDecoder(owner, CDecoderSettings(), useOwnQueue) {}
    using CDecoder::ResetClockFix;
};

class CDecoderClockTest : public ::testing::Test
{
protected:
    CDecoderClockTest() : decoder(nullptr, false) { decoder.SetClock(&clock); }

    // One clock sample: the decoder reports time d while the PC clock reads pc.
    unsigned long long Sample(unsigned long long d, unsigned long long pc)
    {
        // The PC time must be set before the call, because fixDecoderClock reads the clock while
        // it takes the sample.
        clock.Set(pc);
        // With true the pair counts as a sample; with false the time is only converted.
        return decoder.fixDecoderClock(d, true);
    }

    // Feeds ten samples with the same offset, so their average is exact: for 4000 and 100000 the
    // first pair is 96000 on the decoder and 100000 on the PC. Expects a decoder that is not fixed
    // yet, since a fixed one no longer averages.
    void FixAt(long long offset, unsigned long long pcStart)
    {
        for (int i = 0; i < 10; ++i)
            Sample(pcStart + 1000 * i - offset, pcStart + 1000 * i);
        ASSERT_TRUE(decoder.IsClockFixed());
        ASSERT_EQ(decoder.GetClockOffset(), offset);
    }

    // Declared before the decoder, which keeps a pointer to it: the clock is thus built first and
    // destroyed last.
    CManualRaceClock clock;
    CBareDecoder decoder;
};

// Counts the lines that contain the text; each comparison adds 0 or 1.
int CountText(const std::string& text)
{
    int n = 0;
    for (const std::string& line : CLogCapture::Texts())
        n += line.find(text) != std::string::npos;
    return n;
}

// Needs the whole line to be equal, so the trailing blank in "Set base clock 1000 -> 4000 "
// matters.
bool HasText(const std::string& text)
{
    for (const std::string& line : CLogCapture::Texts())
        if (line == text)
            return true;
    return false;
}
} // namespace

TEST_F(CDecoderClockTest, FirstSampleSetsTheBaseClock)
{
    CLogCapture log;
    // The offset is PC time minus decoder time, 5000 - 1000 = 4000, and the result is decoder time
    // plus offset.
    EXPECT_EQ(Sample(1000, 5000), 5000u);
    EXPECT_EQ(decoder.GetClockOffset(), 4000);
    EXPECT_EQ(decoder.GetClockSamples(), 1);
    EXPECT_TRUE(HasText("Set base clock 1000 -> 4000 "));
}

TEST_F(CDecoderClockTest, SecondSampleAveragesTheOffset)
{
    CLogCapture log;
    Sample(1000, 5000);
    // This sample's offset is 6010 - 2000 = 4010. The average with 4000 is 4005, already used for
    // this result: 2000 + 4005 = 6005.
    EXPECT_EQ(Sample(2000, 6010), 6005u);
    EXPECT_EQ(decoder.GetClockOffset(), 4005);
    EXPECT_EQ(decoder.GetClockSamples(), 2);
    EXPECT_TRUE(HasText("Fine-tune base clock (2000): 4000 -> 4005 (diff=5)"));
}

TEST_F(CDecoderClockTest, AJumpOfMoreThan500RestartsWithTheNextSample)
{
    CLogCapture log;
    Sample(1000, 5000);
    // The new average is still used for this result, although the sample count falls back to 0.
    EXPECT_EQ(Sample(2000, 7200), 2000u + 4600u); // s = 5200: average 4600, diff 600
    EXPECT_EQ(decoder.GetClockSamples(), 0);
    EXPECT_TRUE(HasText("Fine-tune base clock (2000): 4000 -> 4600 (diff=600)"));
    EXPECT_EQ(Sample(3000, 9000), 9000u); // the next sample is a new base
    EXPECT_EQ(decoder.GetClockOffset(), 6000);
    EXPECT_EQ(decoder.GetClockSamples(), 1);
    EXPECT_TRUE(HasText("Set base clock 3000 -> 6000 "));
}

TEST_F(CDecoderClockTest, ADiffOfExactly500DoesNotRestart)
{
    // The limit applies to the move of the average, not to the sample itself: an offset 1000 away
    // moves the average of two by 500, which is still allowed.
    Sample(1000, 5000);
    Sample(2000, 7000); // s = 5000: average 4500
    EXPECT_EQ(decoder.GetClockOffset(), 4500);
    EXPECT_EQ(decoder.GetClockSamples(), 2);
}

TEST_F(CDecoderClockTest, NegativeOffsetsTruncateTowardZero)
{
    Sample(1003, 1000);
    EXPECT_EQ(decoder.GetClockOffset(), -3);
    // The second offset is 2000 - 2004 = -4, so the sum is -7. Rounding down would give -4 and a
    // result of 2000.
    EXPECT_EQ(Sample(2004, 2000), 2001u);
    EXPECT_EQ(decoder.GetClockOffset(), -3); // -7 / 2
}

TEST_F(CDecoderClockTest, TheTenthSampleFixesTheClockAndLaterOnesChangeNothing)
{
    CLogCapture log;
    // Even samples have offset 4000 and odd ones 4010. The expected 4004 needs the sum of all ten
    // offsets; an average cut to a whole number at each step would end at 4001.
    for (int i = 0; i < 9; ++i)
        Sample(1000 * i, 1000 * i + 4000 + (i % 2) * 10);
    EXPECT_FALSE(decoder.IsClockFixed());
    Sample(9000, 13000);
    EXPECT_TRUE(decoder.IsClockFixed());
    const long long fixed = decoder.GetClockOffset();
    EXPECT_EQ(fixed, 4004); // (6 * 4000 + 4 * 4010) / 10
    const size_t lines = CLogCapture::Lines().size();
    // These samples have offsets from 4100 to 6000, off the fixed 4004 but far from the 60 s that
    // could start a re-base, so they neither move the offset nor log.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Sample(20000 + i, 24100 + i + i * 100), 20000u + i + 4004u);
    EXPECT_EQ(decoder.GetClockOffset(), fixed);
    EXPECT_EQ(decoder.GetClockSamples(), 10);
    EXPECT_EQ(CLogCapture::Lines().size(), lines);
}

TEST_F(CDecoderClockTest, AFixWithoutSamplesWarnsAndReturnsTheDecoderTime)
{
    CLogCapture log;
    // With no offset known the decoder time comes back unchanged, and the call does not count as a
    // sample.
    EXPECT_EQ(decoder.fixDecoderClock(123456, false), 123456u);
    EXPECT_TRUE(HasText("WARNING: fixDecoderClock requested but base clock is not yet set!"));
    EXPECT_EQ(decoder.GetClockSamples(), 0);
    Sample(1000, 5000);
    EXPECT_EQ(decoder.fixDecoderClock(2000, false), 6000u); // tuning: the running average, and the warning
    EXPECT_EQ(CountText("WARNING: fixDecoderClock requested"), 2);
}

TEST_F(CDecoderClockTest, NoWarningOnceFixed)
{
    FixAt(4000, 100000);
    CLogCapture log;
    EXPECT_EQ(decoder.fixDecoderClock(500, false), 4500u);
    EXPECT_EQ(CountText("WARNING"), 0);
}

// A decoder whose clock is a time of day starts again at 0 at midnight.
TEST_F(CDecoderClockTest, MidnightMovesAFixedOffsetByOneDay)
{
    const unsigned long long midnight = 1765929600000ULL; // a day's start on the PC clock
    const unsigned long long day = 86400000ULL;
    // Ten samples one second apart, the last at 23:59:59, all before the decoder's clock wraps.
    // The PC reads 7 ms more, which makes the offset midnight - day + 7.
    for (int i = 0; i < 10; ++i) // 23:59:50 on the decoder
        Sample(day - 10000 + 1000 * i, midnight - 10000 + 1000 * i + 7);
    ASSERT_TRUE(decoder.IsClockFixed());
    const long long before = decoder.GetClockOffset();
    EXPECT_EQ(before, static_cast<long long>(midnight - day) + 7);
    CLogCapture log;
    // 00:00:05 on the decoder, its reading 1.2 s late.
    EXPECT_EQ(Sample(5000, midnight + 6200), midnight + 5007);
    // Exactly one day is added, so the delay of this late sample does not enter the offset: 5000 +
    // (midnight + 7) gives midnight + 5007. A single sample is enough here, where a reset needs
    // three.
    EXPECT_EQ(decoder.GetClockOffset(), before + static_cast<long long>(day));
    EXPECT_EQ(CountText("Re-base clock (5000): "), 1);
    EXPECT_EQ(Sample(60000, midnight + 60007), midnight + 60007);
    EXPECT_EQ(decoder.fixDecoderClock(30000, false), midnight + 30007);
    EXPECT_TRUE(decoder.IsClockFixed());
}

TEST_F(CDecoderClockTest, ADecoderResetReBasesAfterThreeAgreeingSamplesOverTwoSeconds)
{
    FixAt(4000, 100000);
    CLogCapture log;
    // The decoder restarts its clock at 0 when the PC reads 1,000,000.
    EXPECT_EQ(Sample(0, 1000000), 4000u);
    // Until the third sample agrees, the old offset stays in use: 1000 + 4000 = 5000.
    EXPECT_EQ(Sample(1000, 1001000), 5000u);
    EXPECT_EQ(decoder.GetClockOffset(), 4000);
    // The new offset is the average of the three, 3000100 / 3 = 1000033, and it already applies to
    // this sample.
    EXPECT_EQ(Sample(2000, 1002100), 1002033u); // offsets 1000000, 1000000, 1000100
    EXPECT_EQ(decoder.GetClockOffset(), 1000033);
    EXPECT_TRUE(decoder.IsClockFixed());
    EXPECT_TRUE(HasText("Re-base clock (2000): 4000 -> 1000033 (diff=996033)"));
    // This sample's offset is 1000000, only 33 away, so the fixed offset stays as it is.
    EXPECT_EQ(Sample(3000, 1003000), 1003033u);
    EXPECT_EQ(decoder.fixDecoderClock(2500, false), 1002533u);
}

TEST_F(CDecoderClockTest, ALateBurstAfterAnOutageLeavesTheOffsetAlone)
{
    FixAt(4000, 100000);
    CLogCapture log;
    // Three passings from before the outage, delivered within 500 ms.
    Sample(200000, 9000000);
    // The offsets 8800000, 8800100 and 8800200 agree within 500, but the PC clock moves only 400
    // ms from first to third, too short a time for a re-base.
    Sample(200100, 9000200);
    Sample(200200, 9000400);
    EXPECT_EQ(decoder.GetClockOffset(), 4000);
    // Then live passings again.
    EXPECT_EQ(Sample(8996500, 9000500), 9000500u);
    EXPECT_EQ(decoder.GetClockOffset(), 4000);
    EXPECT_EQ(CountText("Re-base"), 0);
}

TEST_F(CDecoderClockTest, FarSamplesMustBeConsecutiveAndAgree)
{
    FixAt(4000, 100000);
    struct Case
    {
        const char* name;
        long long offsets[4]; // 0 ends the list
        long long expected;
    };
    // The near sample breaks the run of far ones; steps of 600 are too wide to agree; 900000,
    // 900500 and 900250 average to 900250; and 63000 is only 59000 away from 4000, below the 60 s.
    const Case cases[] = {
        {"a near sample in between", {900000, 900000, 4010, 900000}, 4000},
        {"disagreeing by more than 500", {900000, 900600, 901200, 0}, 4000},
        {"agreeing within 500", {900000, 900500, 900250, 0}, 900250},
        {"smaller than 60 s", {63000, 63000, 63000, 0}, 4000},
    };
    for (const Case& c : cases)
    {
        // Each case needs a fresh fix, since a re-based offset or far samples still pending would
        // carry over into the next.
        decoder.ResetClockFix();
        FixAt(4000, 100000);
        unsigned long long pc = 200000;
        for (long long offset : c.offsets)
        {
            if (offset == 0)
                break;
            Sample(pc - offset, pc);
            // Steps of 1500 put 3000 ms between the first and third sample, so the time span is
            // never the reason why a case stays at 4000.
            pc += 1500;
        }
        EXPECT_EQ(decoder.GetClockOffset(), c.expected) << c.name;
    }
}

TEST_F(CDecoderClockTest, SamplesWithoutSampleNeverMoveAFixedOffset)
{
    FixAt(4000, 100000);
    for (int i = 0; i < 5; ++i)
    {
        // The offsets are all 5000000 and span four seconds, so as samples they would re-base the
        // clock; passing false is what prevents it.
        clock.Set(5000000 + 1000 * i);
        decoder.fixDecoderClock(1000 * i, false);
    }
    EXPECT_EQ(decoder.GetClockOffset(), 4000);
}

TEST(CDecoderTest, PushEventStoresOnlyIntoAnOwnQueue)
{
    CEvents owner(16);
    CBareDecoder without(&owner, false);
    CBareDecoder with(&owner, true);
    const CEvent event(CEvent::CompetitorData, 1000, 7);
    EXPECT_FALSE(without.PushEvent(event));
    EXPECT_EQ(without.GetOwnQueue().Count(), 0u);
    EXPECT_TRUE(with.PushEvent(event));
    EXPECT_EQ(with.GetOwnQueue().Count(), 1u);
    // The decoder's own queue has its own size, independent of the owner's ring of 16.
    EXPECT_EQ(with.GetOwnQueue().Size(), 20000u);
    EXPECT_FALSE(without.PushEvent(event)); // never stored, whatever its ring holds
    EXPECT_EQ(owner.Count(), 0u);
}

TEST(CDecoderTest, RefusedEventsAreCountedPerDecoder)
{
    CLogCapture log;
    CEvents owner(3); // holds two
    CBareDecoder first(&owner, false);
    CBareDecoder second(&owner, false);
    CEvent event(CEvent::Passing, 1000, 0);
    event.passing.transponder = 77;
    // Five pushes meet two places: one from each decoder is stored, then two from first and one
    // from second are refused, which makes the three log lines.
    EXPECT_TRUE(first.PushToOwner(event));
    EXPECT_TRUE(second.PushToOwner(event));
    EXPECT_FALSE(first.PushToOwner(event));
    EXPECT_FALSE(first.PushToOwner(event));
    EXPECT_FALSE(second.PushToOwner(event));
    EXPECT_EQ(first.GetRefusedCount(), 2u);
    EXPECT_EQ(second.GetRefusedCount(), 1u);
    EXPECT_EQ(owner.Count(), 2u);
    EXPECT_EQ(CountText("Event queue full, event dropped: type=11, time=1000, transponder=77"), 3);

    CBareDecoder orphan(nullptr, false);
    // Without an owner the event has nowhere to go; that counts as refused too.
    EXPECT_FALSE(orphan.PushToOwner(event));
    EXPECT_EQ(orphan.GetRefusedCount(), 1u);
    // The owner's queue is still full, so this push fails as well, and a null counter must be
    // accepted.
    EXPECT_FALSE(CDecoder::PushCounted(&owner, event, nullptr));
}

TEST(CDecoderTest, ABaseDecoderIsNotConnected)
{
    CBareDecoder decoder(nullptr, false);
    EXPECT_FALSE(decoder.isConnected());
    EXPECT_FALSE(decoder.IsClockFixed());
    EXPECT_EQ(decoder.GetClockOffset(), 0);
}
