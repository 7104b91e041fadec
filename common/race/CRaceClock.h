#pragma once

#include <atomic>

// The one place a race state reads the time of day: milliseconds since 1970-01-01 UTC on
// the same clock as event times. The system clock is the default; tests hand a race state a
// clock of their own so that a whole run takes microseconds. Implementations are read from
// every thread that reads a race state, under that state's lock.
class CRaceClock {
public:
    virtual ~CRaceClock() {}
    virtual unsigned long long NowMs() const;

    // The PC clock, shared by every race state that was given no other.
    static CRaceClock& System();
};

// A clock that stands still until told otherwise; any thread may set or read it.
class CManualRaceClock : public CRaceClock {
public:
    explicit CManualRaceClock(unsigned long long nowMs = 0) : m_now(nowMs) {}
    unsigned long long NowMs() const override { return m_now.load(); }
    void Set(unsigned long long nowMs) { m_now.store(nowMs); }
    void Advance(unsigned long long ms) { m_now.fetch_add(ms); }

private:
    std::atomic<unsigned long long> m_now;
};
