#include "common/decoders/CDecoder.h"

#include "common/base/CLogger.h"
#include "common/race/CRaceClock.h"

namespace
{
// A decoder without its own queue never stores into it: its ring stays
// minimal instead of holding 20000 events' worth of memory per decoder.
const unsigned int UnusedQueueSize = 2;
const long long SamplesToFix = 10;
const long long RestartDiff = 500;        // ms a tuning sample may move the average
const long long FarFromOffset = 60000;    // ms: a fixed offset ignores anything closer
const long long DayMs = 86400000;
const long long DayTolerance = 2000;      // ms around a whole number of days
const long long CandidateSpread = 500;    // ms the re-base samples may differ by
const long long CandidateSpan = 2000; // ms of PC time the re-base samples must span

// Wrapping arithmetic: decoder times are outside input and may be anything.
long long Add(long long a, long long b)
{
    return static_cast<long long>(static_cast<unsigned long long>(a) + static_cast<unsigned long long>(b));
}
long long Sub(long long a, long long b)
{
    return static_cast<long long>(static_cast<unsigned long long>(a) - static_cast<unsigned long long>(b));
}
unsigned long long Magnitude(long long value)
{
    const unsigned long long bits = static_cast<unsigned long long>(value);
    return value < 0 ? 0 - bits : bits;
}
} // namespace

CDecoder::CDecoder(CEvents* owner, const CDecoderSettings& settings, bool useOwnQueue)
    : owner(owner), ownQueue(useOwnQueue ? 0 : UnusedQueueSize), useOwnQueue(useOwnQueue), settings(settings), clockSamples(0),
      clockOffset(0), clockSum(0), connectionType(0), m_candidates(), m_candidateCount(0), m_clock(nullptr),
      m_refused(0)
{
}

CDecoder::~CDecoder() {}

bool CDecoder::isConnected() { return false; }

bool CDecoder::PushEvent(const CEvent& event)
{
    if (!useOwnQueue)
        return false;
    return ownQueue.Push(event);
}

void CDecoder::SetClock(const CRaceClock* clock) { m_clock.store(clock); }

unsigned long long CDecoder::NowMs() const
{
    const CRaceClock* clock = m_clock.load();
    return clock ? clock->NowMs() : CRaceClock::System().NowMs();
}

bool CDecoder::PushToOwner(const CEvent& event) { return PushCounted(owner, event, this); }

bool CDecoder::PushCounted(CEvents* queue, const CEvent& event, CDecoder* decoder)
{
    // The queue logs what it refuses, with the event's content.
    if (queue && queue->Push(event))
        return true;
    if (!queue)
        LogGlobalError(CString("Decoder event without a queue dropped: type=%, time=%")
                           .Arg(static_cast<int>(event.type))
                           .Arg(event.time));
    if (decoder)
        ++decoder->m_refused;
    return false;
}

void CDecoder::ResetClockFix()
{
    clockSamples = 0;
    clockOffset = 0;
    clockSum = 0;
    m_candidateCount = 0;
}

unsigned long long CDecoder::fixDecoderClock(unsigned long long decoderTime, bool sample)
{
    if (sample)
    {
        const unsigned long long now = NowMs();
        const long long offset = static_cast<long long>(now - decoderTime);
        if (clockSamples == 0)
        {
            clockSamples = 1;
            clockOffset = offset;
            clockSum = offset;
            m_candidateCount = 0;
            if (IsGlobalLogOn())
                LogGlobalLine(CString("Set base clock % -> % ").Arg(decoderTime).Arg(clockOffset));
        }
        else if (clockSamples < SamplesToFix)
        {
            clockSamples += 1;
            clockSum = Add(clockSum, offset);
            const long long previous = clockOffset;
            clockOffset = clockSum / clockSamples;
            const unsigned long long diff = Magnitude(Sub(clockOffset, previous));
            if (diff > static_cast<unsigned long long>(RestartDiff))
                clockSamples = 0;
            if (IsGlobalLogOn())
                LogGlobalLine(CString("Fine-tune base clock (%): % -> % (diff=%)")
                                  .Arg(decoderTime)
                                  .Arg(previous)
                                  .Arg(clockOffset)
                                  .Arg(static_cast<long long>(diff)));
        }
        else
            CheckFixedClock(decoderTime, now, offset);
    }
    else if (clockSamples < SamplesToFix)
    {
        if (IsGlobalLogOn())
            LogGlobalLine(CString("WARNING: fixDecoderClock requested but base clock is not yet set!"));
    }
    return decoderTime + static_cast<unsigned long long>(clockOffset);
}

void CDecoder::CheckFixedClock(unsigned long long decoderTime, unsigned long long now, long long offset)
{
    const long long diff = Sub(offset, clockOffset);
    const unsigned long long distance = Magnitude(diff);
    if (distance <= static_cast<unsigned long long>(FarFromOffset))
    {
        m_candidateCount = 0; // the far samples were not consecutive
        return;
    }

    const long long previous = clockOffset;
    const unsigned long long days = (distance + DayMs / 2) / DayMs;
    const unsigned long long dayPart = days * static_cast<unsigned long long>(DayMs);
    const unsigned long long rest = distance > dayPart ? distance - dayPart : dayPart - distance;
    if (rest <= static_cast<unsigned long long>(DayTolerance))
    {
        // A time-of-day clock that passed midnight (or went back over it):
        // keep the tuned offset and move it by the whole days.
        const long long shift = static_cast<long long>(dayPart);
        clockOffset = diff < 0 ? Sub(clockOffset, shift) : Add(clockOffset, shift);
        m_candidateCount = 0;
    }
    else
    {
        for (int i = 0; i < m_candidateCount; ++i)
        {
            if (Magnitude(Sub(offset, m_candidates[i].offset)) > static_cast<unsigned long long>(CandidateSpread))
            {
                m_candidateCount = 0;
                break;
            }
        }
        if (m_candidateCount == 3)
        {
            m_candidates[0] = m_candidates[1];
            m_candidates[1] = m_candidates[2];
            m_candidateCount = 2;
        }
        m_candidates[m_candidateCount++] = SSample{offset, now};
        // Three samples in a burst may all be late data of one moment: only
        // samples that keep agreeing over some time show a new clock.
        if (m_candidateCount < 3 || static_cast<long long>(now - m_candidates[0].pcTime) < CandidateSpan)
            return;
        const long long base = m_candidates[0].offset;
        const long long spread = Add(Sub(m_candidates[1].offset, base), Sub(m_candidates[2].offset, base));
        clockOffset = Add(base, spread / 3);
        m_candidateCount = 0;
    }
    if (IsGlobalLogOn())
        LogGlobalLine(CString("Re-base clock (%): % -> % (diff=%)")
                          .Arg(decoderTime)
                          .Arg(previous)
                          .Arg(clockOffset)
                          .Arg(Sub(clockOffset, previous)));
}
