#pragma once
// Base of every decoder driver: the queue its events go to, a queue of its
// own for events the timing program sends to decoders, its settings, and the
// clock fix that maps the decoder's clock to PC time. A driver derives from
// CDecoder first and CThread second and starts its thread last in its
// constructor. The clock fix runs on the driver's thread only; PushEvent and
// isConnected are called from the GUI thread.

#include "common/decoders/CDecoderSettings.h"
#include "common/race/CEvents.h"

#include <atomic>

class CRaceClock;

class CDecoder
{
public:
    // owner: not owned, outlives the decoder (the process-wide queue).
    CDecoder(CEvents* owner, const CDecoderSettings& settings, bool useOwnQueue);
    virtual ~CDecoder();

    CDecoder(const CDecoder&) = delete;
    CDecoder& operator=(const CDecoder&) = delete;

    // Whether the driver has a working connection to its decoder.
    virtual bool isConnected();
    // Why the driver is not connected, in words ("connection refused", ...); empty when it
    // cannot tell. Called from the GUI thread.
    virtual CString connectionFailure() { return CString(); }

    // Stores a copy in the own queue when the decoder has one; false when it
    // has none or the queue is full.
    bool PushEvent(const CEvent& event);

    // The PC time for a decoder time. With sample the call is also a clock
    // sample: the decoder reported that time just now.
    unsigned long long fixDecoderClock(unsigned long long decoderTime, bool sample);
    bool IsClockFixed() const { return clockSamples == 10; }

    // Into the owner queue; a refused event is counted for this decoder.
    bool PushToOwner(const CEvent& event);
    // The same for a helper that pushes on a decoder's behalf (the hit
    // collector); decoder may be null.
    static bool PushCounted(CEvents* queue, const CEvent& event, CDecoder* decoder);
    // Events the owner queue refused since the decoder was created.
    unsigned long long GetRefusedCount() const { return m_refused.load(); }

    // The PC clock; null gives the system clock. clock: not owned.
    void SetClock(const CRaceClock* clock);
    unsigned long long NowMs() const;

    long long GetClockSamples() const { return clockSamples; }
    long long GetClockOffset() const { return clockOffset; }
    const CDecoderSettings& GetSettings() const { return settings; }
    CEvents& GetOwnQueue() { return ownQueue; }

protected:
    // Starts the clock fix afresh: the next sample sets the base clock.
    void ResetClockFix();

    CEvents* owner; // not owned
    CEvents ownQueue; // 20000 slots with useOwnQueue, else a minimal ring
    bool useOwnQueue;
    CDecoderSettings settings;
    long long clockSamples; // 0 not set, 1 to 9 tuning, 10 fixed
    long long clockOffset;  // PC time minus decoder time, ms
    long long clockSum;     // sum of the sampled offsets since the base clock was set
    int connectionType;     // 1 serial, 2 network

private:
    // A fixed offset moves only for a whole number of days (a time-of-day
    // clock passing midnight) or for a decoder whose clock was reset.
    void CheckFixedClock(unsigned long long decoderTime, unsigned long long now, long long offset);

    struct SSample
    {
        long long offset;
        unsigned long long pcTime;
    };
    SSample m_candidates[3]; // consecutive far samples that agree with each other
    int m_candidateCount;
    std::atomic<const CRaceClock*> m_clock;
    std::atomic<unsigned long long> m_refused;
};
