#pragma once
// The MYLAPS X2 drivers. CMyLapsX2Server holds the one SDK connection of the process: its
// thread drives the SDK, forwards the X2 system's loop and competitor notifications to the
// event queue, writes the system's competitor changes into the X2 system and reconnects a
// lost connection. A CMyLapsX2Decoder stands for one X2 loop: its thread takes the passings
// that the SDK's notifications leave in its loop's queue, maps them to PC time and pushes
// them on, and inserts or removes its loop when asked. The GUI thread constructs, destroys
// and asks isConnected; the two classes meet only in the module state below.

#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CThread.h"
#include "common/decoders/CDecoder.h"

#include <atomic>

// Per loop id, the low 8 bits of the status of its latest loop notification; not 0: connected.
extern CAvlThreadSafeTree<unsigned int, unsigned char> X2LoopStates;
// Per loop id, the passings that wait for that loop's decoder. A queue is removed only when
// no decoder of its loop remains (see X2LoopIdCount).
extern CAvlThreadSafeTree<unsigned int, CEvents> X2LoopQueues;
// The loop and competitor notifications that wait for the server; apart from the loop
// queues, so that every loop id is a real loop.
extern CEvents X2ServerQueue;

// How many loop decoders of this loop id exist; under the loop ids' own lock.
int X2LoopIdCount(unsigned int loopId);

// Called by the notification callbacks once for every record (the SDK's raw records).
// resent: a passing the X2 system sends again after a reconnection.
void X2HandlePassing(unsigned int loopId, unsigned int transponder, unsigned short hitCount,
                     unsigned long long timeUs, bool resent);
void X2HandleCompetitor(const unsigned char* record);
void X2HandleLoop(const unsigned char* record);

class CMyLapsX2Server : public CDecoder, public CThread
{
public:
    // owner: not owned (the process-wide queue).
    CMyLapsX2Server(CEvents* owner, const CDecoderSettings& settings);
    ~CMyLapsX2Server() override;

    bool isConnected() override;

protected:
    void run() override;

private:
    void Reconnect();
    void ApplyCompetitorChange(const CEvent& event);

    std::atomic<bool> connected;
};

class CMyLapsX2Decoder : public CDecoder, public CThread
{
public:
    // owner: not owned (the process-wide queue).
    CMyLapsX2Decoder(CEvents* owner, const CDecoderSettings& settings);
    ~CMyLapsX2Decoder() override;

    bool isConnected() override;

protected:
    void run() override;

private:
    void ApplyLoopCommand(const CEvent& event);

    const unsigned int loopId;
    std::atomic<bool> connected;
};
