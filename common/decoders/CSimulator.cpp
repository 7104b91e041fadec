/*
 * Plays karts that drive laps, visit the pit and sometimes break down, and pushes a passing for
 * each timing line and pit crossing. The CSimulator constructor limits the settings and creates
 * the karts, each of which starts its own thread; run loops there and asks the race state before
 * each lap whether to drive. A lap goes from LeavePit over the timing lines to EnterPit, with
 * inPit, stopped and lapTime carrying the kart's state along. The karts share the random source,
 * the race state and the simulator.
 */
#include "common/decoders/CSimulator.h"

#include "common/base/BenchStamp.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CLogger.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/race/CEvent.h"
#include "common/race/CRaceState.h"

#include <stdlib.h>

#include <mutex>

namespace
{
const unsigned int kRandomModulus = 65537;
// Chances out of kRandomModulus.
const unsigned int kStopChance = 500;
const unsigned int kPitChance = 2000;
const int kSlice = 100;
const int kIdleWait = 1000;
const int kMaxLaptime = 86400;

std::mutex randomLock;
unsigned int randomState = 0;
std::atomic<unsigned int (*)()> randomOverride(nullptr);
} // namespace

// A state of 0 would stay 0 under multiplication, so first replaces it. State 0 with first 3 and
// second 30000 gives 90000 % 65537 = 24463; from there second 10 gives 48019.
unsigned int SimuRandomNext(unsigned int state, unsigned int first, unsigned int second)
{
    if (state == 0)
        state = first;
    return static_cast<unsigned int>((static_cast<unsigned long long>(second) * state) % kRandomModulus);
}

unsigned int SimuRandom()
{
    // The override runs outside randomLock, so it must cope with several karts calling it at once.
    if (unsigned int (*source)() = randomOverride.load())
        return source();
    std::lock_guard<std::mutex> guard(randomLock);
    // Drawn in a statement of its own, which fixes the order of the two rand() calls. The state is
    // 0 at the start and again whenever a product is a multiple of the modulus.
    const unsigned int first = randomState == 0 ? static_cast<unsigned int>(rand()) : 0;
    randomState = SimuRandomNext(randomState, first, static_cast<unsigned int>(rand()));
    return randomState;
}

void SetSimuRandomOverride(unsigned int (*source)())
{
    randomOverride.store(source);
}

// A minimum of 20 s, spread 510 and random 1234 give 20000 + 214 + 1100 = 21314; a spread of 0 is
// kept out of the modulo and adds nothing.
int KartSimuLapTime(int minLaptime, unsigned int spread, unsigned int random)
{
    return minLaptime * 1000 + static_cast<int>(spread ? random % spread : 0) + 1100;
}

KartSimuThread::KartSimuThread(CDecoder* decoder, unsigned long long transponder, int minLaptime,
                               unsigned int timelines, CRaceState& raceState)
    : CThread(CString("KartSimuThread")), decoder(decoder), transponder(transponder), minLaptime(minLaptime),
      timelines(timelines), raceState(raceState), inPit(false), stopped(false), lapTime(0)
{
    // Not waiting for the body: a hundred karts start at once.
    Start(false);
}

KartSimuThread::~KartSimuThread()
{
    Stop();
}

bool KartSimuThread::SleepWhileRunning(int ms)
{
    while (ms > 0)
    {
        const int slice = ms < kSlice ? ms : kSlice;
        if (WaitForStop(slice))
            return false;
        ms -= slice;
    }
    return KeepRunning();
}

bool KartSimuThread::IsRunActive()
{
    // Held just for this look, so the run may change state during the lap that follows.
    CEnterScope lock(raceState, "KartSimuThread");
    return raceState.runState == CRaceState::Prepared || raceState.runState == CRaceState::Running;
}

void KartSimuThread::Push(unsigned int location, unsigned int timeline)
{
    CEvent event(CEvent::Passing, decoder->NowMs(), 0);
    event.decoderInfo = CEvent::SDecoderInfo(DecoderSimulator, location, timeline, 0, 0);
    event.passing = CPassing(transponder, 0, SimuRandom() % 100);
    decoder->PushToOwner(event);
    if (BenchStamping())
        BenchStamp("push", std::to_string(transponder) + " " + std::to_string(location) + " " +
                               std::to_string(timeline));
}

void KartSimuThread::LeavePit()
{
    // A kart already on the track begins its next lap without a passing and without the
    // quarter-lap wait.
    if (!inPit)
        return;
    inPit = false;
    Push(LocationPitOut, 0);
    SleepWhileRunning(lapTime / 4);
}

void KartSimuThread::EnterPit(bool forced)
{
    // A stop request overrides the draw, so a kart told to end at this point still drives in.
    if (!forced && SimuRandom() >= kPitChance && KeepRunning())
        return;
    inPit = true;
    Push(LocationPitIn, 0);
    SleepWhileRunning(lapTime / 4);
}

void KartSimuThread::run()
{
    CLogger log("run");
    const unsigned int spread = SimuRandom() % 2000 + 10;
    // Between 1000 and 2999 ms, so that karts created together do not all set off at once.
    SleepWhileRunning(static_cast<int>(SimuRandom() % 2000 + 1000));
    // Starting in the pit makes the first passing of a kart a pit-out.
    inPit = true;
    while (KeepRunning())
    {
        const bool active = IsRunActive();
        if (active && KeepRunning())
        {
            if (stopped)
            {
                SleepWhileRunning(kIdleWait);
                continue;
            }
            lapTime = KartSimuLapTime(minLaptime, spread, SimuRandom());
            const int sector = timelines ? lapTime / static_cast<int>(timelines) : 0;
            LeavePit();
            for (unsigned int i = 0; i < timelines && !stopped; ++i)
            {
                SleepWhileRunning(sector);
                if (KeepRunning())
                    Push(LocationTimingLine, i);
                // Drawn after the push, so the line at which a kart breaks down is still reported.
                if (SimuRandom() < kStopChance)
                    stopped = true;
            }
            EnterPit(false);
            if (SimuRandom() < kStopChance)
                stopped = true;
            continue;
        }
        // A broken-down kart stays where it is until the run is over, then is driven in on the
        // next pass.
        if (!inPit && !stopped)
            EnterPit(true);
        // If active is still true here, the thread has been asked to stop: a pass that drives or
        // waits out a breakdown ends in continue above.
        if (!active)
            stopped = false;
        if (KeepRunning())
            SleepWhileRunning(kIdleWait);
    }
}

CSimulator::CSimulator(CEvents* owner, const CDecoderSettings& settings,
                       const CArray<unsigned long long>& transponders, CRaceState& raceState)
    : CDecoder(owner, settings, false), CThread(CString("CSimulator"))
{
    const unsigned int timelines =
        settings.simuTimelines > 0 ? static_cast<unsigned int>(settings.simuTimelines) : 0;
    // A negative lap time would make the karts push passings without pause; a day is plenty.
    int minLaptime = settings.simuMinLaptime;
    if (minLaptime < 0)
        minLaptime = 0;
    // The cap also keeps minLaptime * 1000 within an int: 86400 gives 86400000.
    if (minLaptime > kMaxLaptime)
        minLaptime = kMaxLaptime;
    const unsigned int count = settings.simuTransponders > 0 ? settings.simuTransponders : transponders.count;
    for (unsigned int i = 0; i < count; ++i)
    {
        const unsigned long long number = settings.simuTransponders > 0 ? 1000ull + i : transponders.data[i];
        karts.Append(new KartSimuThread(this, number, minLaptime, timelines, raceState), 1);
    }
    if (IsGlobalLogOn())
        LogGlobalLine(CString("Simulator: % karts, laptime=% s, timelines=%")
                          .Arg(count)
                          .Arg(minLaptime)
                          .Arg(timelines));
}

CSimulator::~CSimulator()
{
    // All asked first, so that the joins overlap instead of adding up.
    for (unsigned int i = 0; i < karts.count; ++i)
        karts.data[i]->RequestStop();
    // A kart thread uses this decoder's clock and owner queue until it ends, so the karts must be
    // gone before the base class is destroyed.
    for (unsigned int i = 0; i < karts.count; ++i)
    {
        delete karts.data[i];
        karts.data[i] = nullptr;
    }
    karts.count = 0;
    Stop();
}
