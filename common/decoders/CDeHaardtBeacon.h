#pragma once
// One sector beacon (one loop) of a deHaardt timing host: takes the passings the host driver
// queued for its loop, drops repeats of a transponder within 2000 ms of host time, maps the host's
// clock and pushes the passings with its own type, location and timeline. No link of its own;
// one thread, isConnected reads a flag from elsewhere.

#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CThread.h"
#include "common/decoders/CDecoder.h"

#include <atomic>

class CDeHaardtBeacon : public CDecoder, public CThread
{
public:
    static const unsigned long long kRepeatWindowMs = 2000;

    // owner: not owned, takes the accepted passings. Starts the thread.
    CDeHaardtBeacon(CEvents* owner, const CDecoderSettings& settings);
    ~CDeHaardtBeacon() override;

    // True from the first passing taken from the loop's queue on.
    bool isConnected() override { return connected.load(); }

protected:
    void run() override;

private:
    bool PopPassing(CEvent& event);
    void HandlePassing(CEvent& event);

    std::atomic<bool> connected;
    // Host time of each transponder's last report at this beacon, accepted or not.
    CAvlThreadSafeTree<unsigned long long, unsigned long long> lastSeen;
    unsigned int m_loop;
};
