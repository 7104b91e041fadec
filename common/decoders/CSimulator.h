#pragma once
// A decoder without hardware: one KartSimuThread per simulated transponder drives laps over the
// timelines and through the pit lane while the live run is prepared or running, and pushes its
// passings into the owner queue on the PC clock. The simulator owns its karts; it is created and
// deleted on the GUI thread, the karts read the live race state under its lock.

#include "common/base/CArray.h"
#include "common/base/CThread.h"
#include "common/decoders/CDecoder.h"

#include <atomic>

class CRaceState;

// The simulator's random source, one for the process, under a lock of its own: 0 to 65536.
unsigned int SimuRandom();
// The state after state with the C library's values first (used only when state is 0) and
// second; the product is taken in 64 bits.
unsigned int SimuRandomNext(unsigned int state, unsigned int first, unsigned int second);
// Tests: every SimuRandom() returns source() instead; null puts the C library's source back.
void SetSimuRandomOverride(unsigned int (*source)());
// A kart's lap time in ms for the minimum lap seconds, its spread (ms) and a SimuRandom value.
int KartSimuLapTime(int minLaptime, unsigned int spread, unsigned int random);

class KartSimuThread : public CThread
{
public:
    // decoder: not owned, the simulator, which outlives the kart; its clock stamps the passings
    // and its owner queue takes them. raceState: not owned, the live run. Starts the thread.
    KartSimuThread(CDecoder* decoder, unsigned long long transponder, int minLaptime, unsigned int timelines,
                   CRaceState& raceState);
    ~KartSimuThread() override;

    unsigned long long GetTransponder() const { return transponder; }
    // Waits up to ms in slices of at most 100 ms, ending early on a stop request; whether the
    // thread is still to run.
    bool SleepWhileRunning(int ms);

protected:
    void run() override;

private:
    bool IsRunActive();
    void Push(unsigned int location, unsigned int timeline);
    void LeavePit();
    void EnterPit(bool forced);

    CDecoder* decoder; // not owned
    unsigned long long transponder;
    int minLaptime;
    unsigned int timelines;
    CRaceState& raceState; // not owned
    bool inPit;
    bool stopped;
    int lapTime;
};

class CSimulator : public CDecoder, public CThread
{
public:
    // With "simuTransponders" above 0 that many karts 1000, 1001, ...; otherwise one kart for
    // each number of transponders. owner and raceState: not owned, outlive the simulator.
    CSimulator(CEvents* owner, const CDecoderSettings& settings,
               const CArray<unsigned long long>& transponders, CRaceState& raceState);
    // Asks every kart to stop, then joins them one by one.
    ~CSimulator() override;

    bool isConnected() override { return karts.count > 0; }

    unsigned int GetKartCount() const { return karts.count; }
    const KartSimuThread* GetKart(unsigned int i) const { return i < karts.count ? karts.data[i] : nullptr; }

protected:
    // Never started: the karts run on their own threads.
    void run() override {}

private:
    CArray<KartSimuThread*> karts; // owned
};
