#pragma once
// Turns the raw reads of RFID readers and similar decoders into passings: the
// owning driver's thread calls Hit for every tag read; the collector's own
// thread emits one passing per stay of a tag in range, once the tag has not
// been read for the trigger time, timed at the middle of its reads. A member
// of its driver; Hit and the sweeps exclude each other under one lock.

#include "common/base/CArray.h"
#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CThread.h"
#include "common/decoders/CDecoderSettings.h"

class CDecoder;
class CEvents;
class CRaceClock;

class CSimpleDecoder : public CThread
{
public:
    // The reads of one tag in range, merged.
    struct Passing
    {
        Passing(); // first and last seen now on the PC clock, no hits
        explicit Passing(unsigned long long now);

        void Hit();
        void Hit(unsigned long long now);
        unsigned long long GetMiddleTime() const { return (firstSeen + lastSeen) / 2; }
        // Not read for longer than window ms.
        bool IsExpired(unsigned long long window) const;
        bool IsExpired(unsigned long long window, unsigned long long now) const { return lastSeen + window < now; }

        unsigned long long firstSeen;
        unsigned long long lastSeen;
        unsigned int hits;
    };

    // owner: not owned, the owning driver's queue. decoder: not owned, the
    // owning driver, which counts the passings that the queue refuses (may be
    // null). clock: not owned; null gives the PC clock.
    CSimpleDecoder(CEvents* owner, const CDecoderSettings& settings, CDecoder* decoder = nullptr,
                   const CRaceClock* clock = nullptr);
    // Tags still in range are dropped without a passing.
    ~CSimpleDecoder() override;

    void Hit(unsigned long long tag);
    // One pass over the tags in range, as the thread runs it every 100 ms;
    // returns the number of passings emitted.
    unsigned int Sweep();
    unsigned int GetTagCount() const { return hitMap.GetCount(); }

protected:
    void run() override;

private:
    unsigned long long Now() const;

    CCriticalSection lock;
    CAvlThreadSafeTree<unsigned long long, Passing> hitMap;
    CEvents* owner; // not owned
    CDecoderSettings settings;
    CDecoder* m_decoder;         // not owned, may be null
    const CRaceClock* m_clock;   // not owned, may be null
    CArray<unsigned long long> m_keys; // kept from sweep to sweep; used under lock
};
