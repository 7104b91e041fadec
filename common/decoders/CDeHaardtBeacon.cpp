/*
 * Polls one loop's queue in deHaardtLoopQueues, which the host driver fills through
 * PushToDeHaardtLoop, and turns what it pops into owner events. run waits 10 ms when PopPassing
 * finds nothing; otherwise it compares the raw host time with lastSeen, and only accepted passings
 * go on to fixDecoderClock and PushToOwner. beaconsPerLoop is shared by the beacons, raised in the
 * constructor and lowered in the destructor.
 */
#include "common/decoders/CDeHaardtBeacon.h"

#include "common/base/CLogger.h"
#include "common/decoders/CDeHaardtServer.h"
#include "common/race/CEvent.h"

namespace
{
// Beacons running per loop: two on one loop split its passings between them.
CAvlThreadSafeTree<unsigned int, unsigned int> beaconsPerLoop;
} // namespace

CDeHaardtBeacon::CDeHaardtBeacon(CEvents* owner, const CDecoderSettings& settings)
    : CDecoder(owner, settings, false), CThread(CString("CDeHaardtBeacon")), connected(false),
      m_loop(static_cast<unsigned int>(settings.loopId))
{
    unsigned int running = 0;
    {
        CRWLock::WriteScope scope(beaconsPerLoop.GetLock());
        running = ++beaconsPerLoop[m_loop];
    }
    if (running > 1)
        LogGlobalError(CString("WARNING: % sector beacons serve loop %: each passing goes to one of them")
                           .Arg(running)
                           .Arg(m_loop));
    Start(true);
}

CDeHaardtBeacon::~CDeHaardtBeacon()
{
    // The thread is stopped first because run reads and writes lastSeen.
    Stop();
    {
        CRWLock::WriteScope scope(beaconsPerLoop.GetLock());
        --beaconsPerLoop[m_loop];
    }
    lastSeen.Clear();
}

// Polling a loop without a queue inserts one, after the read scope has ended because the insert
// needs the write lock.
bool CDeHaardtBeacon::PopPassing(CEvent& event)
{
    {
        CRWLock::ReadScope scope(deHaardtLoopQueues.GetLock());
        if (CEvents* queue = deHaardtLoopQueues.Find(m_loop))
            return queue->Pop(event);
    }
    deHaardtLoopQueues[m_loop];
    return false;
}

void CDeHaardtBeacon::run()
{
    CLogger logger("run");
    while (KeepRunning())
    {
        CEvent event;
        if (!PopPassing(event))
        {
            WaitForStop(10);
            continue;
        }
        const unsigned long long t = event.time;
        const unsigned long long transponder = event.passing.transponder;
        const unsigned long long* stored = lastSeen.Find(transponder);
        const unsigned long long last = stored ? *stored : 0;
        // The window slides, since ignored reports are stored too: reports at 10000, 11500 and
        // 13000 give one passing, and the next is accepted from 15001 on.
        if (last == 0 || t > last + kRepeatWindowMs)
        {
            logger.Log(CString("Accept: % %").Arg(t).Arg(transponder));
            event.time = fixDecoderClock(t, true);
            event.originalTime = event.time;
            event.decoderInfo.decoderType = static_cast<unsigned int>(settings.type);
            event.decoderInfo.location = static_cast<unsigned int>(settings.location);
            event.decoderInfo.timeline = static_cast<unsigned int>(settings.timeline);
            PushToOwner(event);
        }
        else
            logger.Log(CString("Ignore: % %").Arg(t).Arg(transponder));
        lastSeen[transponder] = t;
        connected = true;
    }
}
