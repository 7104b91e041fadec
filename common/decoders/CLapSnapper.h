#pragma once
// Driver of a LapSnapper timing server: keeps the TCP link alive with server
// information requests and turns the server's time events and race events into
// passings and, for a transponder whose name is new or has changed, competitor
// data. One thread; only isConnected is called from elsewhere.

#include "common/base/CThread.h"
#include "common/decoders/CDecoder.h"
#include "common/decoders/CLSClient.h"
#include "common/race/CRaceClock.h"

#include <atomic>

class CLapSnapper : public CDecoder, public CThread
{
public:
    // The waits of the thread; tests shorten them.
    struct STimings
    {
        STimings() : notAliveWaitMs(2000), silentWaitMs(200), keepAlivePasses(50) {}
        unsigned notAliveWaitMs; // between looks at a link that is down
        unsigned silentWaitMs;   // after a pass without a message
        int keepAlivePasses;     // passes without a message between keep-alive checks
    };

    // owner: not owned. port: the server's port, 9001 for every configured decoder.
    CLapSnapper(CEvents* owner, const CDecoderSettings& settings, int port = CLSClient::kDefaultPort,
                const STimings& timings = STimings());
    ~CLapSnapper() override;

    bool isConnected() override { return connected.load(); }

protected:
    void run() override;

private:
    // The decoder's PC clock as a clock for the race events.
    class CDecoderClock : public CRaceClock
    {
    public:
        explicit CDecoderClock(const CDecoder& decoder) : m_decoder(decoder) {}
        unsigned long long NowMs() const override { return m_decoder.NowMs(); }

    private:
        const CDecoder& m_decoder;
    };

    void HandleTimeEvent(const CLSClient::CTimeEvent& event, CAvlThreadSafeTree<unsigned long long, CString>& names);
    void HandleRaceEvent(const CLSClient::COldRaceEvent& event, CAvlThreadSafeTree<unsigned long long, CString>& names);
    void PushPassing(unsigned long long transponder, unsigned long long serverTime);
    // Stores the name and says whether it is news: not empty and not the one sent last.
    static bool IsNewName(CAvlThreadSafeTree<unsigned long long, CString>& names, unsigned long long transponder,
                          const CString& name);
    void DropOwnQueue();

    const int m_port;
    const STimings m_timings;
    CDecoderClock m_clock;
    std::atomic<bool> connected;
};
