/*
 * Merges the repeated reads of a tag into one record and turns that record into a passing once the
 * tag has gone quiet. Hit creates or extends the record on the driver's thread; run sweeps about
 * ten times a second on the collector's thread, pushes expired records to the owner queue and
 * forgets them. Both read the same clock under the same lock, so a tag read again after its
 * passing begins a new record.
 */
#include "common/decoders/CSimpleDecoder.h"

#include "common/decoders/CDecoder.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"

CSimpleDecoder::Passing::Passing() : Passing(CRaceClock::System().NowMs()) {}

CSimpleDecoder::Passing::Passing(unsigned long long now) : firstSeen(now), lastSeen(now), hits(0) {}

void CSimpleDecoder::Passing::Hit() { Hit(CRaceClock::System().NowMs()); }

void CSimpleDecoder::Passing::Hit(unsigned long long now)
{
    ++hits;
    lastSeen = now;
}

bool CSimpleDecoder::Passing::IsExpired(unsigned long long window) const
{
    return IsExpired(window, CRaceClock::System().NowMs());
}

CSimpleDecoder::CSimpleDecoder(CEvents* owner, const CDecoderSettings& settings, CDecoder* decoder,
                               const CRaceClock* clock)
    : CThread(CString("CSimpleDecoder")), owner(owner), settings(settings), m_decoder(decoder), m_clock(clock)
{
    Start(true);
}

CSimpleDecoder::~CSimpleDecoder()
{
    // The thread has to end first, as its sweeps use the map and the other members.
    Stop();
    hitMap.Clear();
}

unsigned long long CSimpleDecoder::Now() const
{
    return m_clock ? m_clock->NowMs() : CRaceClock::System().NowMs();
}

void CSimpleDecoder::Hit(unsigned long long tag)
{
    lock.Enter("Hit");
    const unsigned long long now = Now();
    // Only Hit and the sweeps change the map, both under lock, so the record
    // found stays in place until lock is left.
    Passing* record = hitMap.Find(tag);
    if (!record)
    {
        // A new record starts with no hits; the Hit below counts this first read, so a tag read
        // once ends with 1.
        hitMap.Add(tag, Passing(now));
        record = hitMap.Find(tag);
    }
    record->Hit(now);
    lock.Leave();
}

unsigned int CSimpleDecoder::Sweep()
{
    if (hitMap.GetCount() == 0)
        return 0;
    unsigned int emitted = 0;
    lock.Enter("run");
    const unsigned long long now = Now();
    const unsigned long long window =
        static_cast<unsigned long long>(static_cast<long long>(settings.triggerTime));
    // The keys are copied out first, so that removing a record does not disturb the walk.
    hitMap.GetKeys(m_keys);
    for (unsigned int i = 0; i < m_keys.count; ++i)
    {
        const unsigned long long tag = m_keys.data[i];
        const Passing* record = hitMap.Find(tag);
        // With a trigger time of 500 and reads at 1000 and 1400, the record expires from 1901 on
        // and its passing is timed 1200.
        if (!record || !record->IsExpired(window, now))
            continue;
        CEvent event(CEvent::Passing, record->GetMiddleTime(), 0);
        event.passing.transponder = tag;
        // The stream form carries 16 bits: a longer stay shows the most it can.
        event.passing.hitCount = record->hits < 65535 ? record->hits : 65535;
        event.decoderInfo.decoderType = static_cast<unsigned int>(settings.type);
        event.decoderInfo.location = static_cast<unsigned int>(settings.location);
        event.decoderInfo.timeline = static_cast<unsigned int>(settings.timeline);
        // A refused passing is lost all the same: counted for the driver and
        // logged by the queue.
        CDecoder::PushCounted(owner, event, m_decoder);
        // Removed last, since record points into the map.
        hitMap.Remove(tag);
        ++emitted;
    }
    lock.Leave();
    return emitted;
}

void CSimpleDecoder::run()
{
    while (KeepRunning())
    {
        Sweep();
        WaitForStop(100);
    }
}
