#pragma once
// Client of the decoder web service: a decoder that publishes its passings as JSON records on a
// WebSocket and keeps every record fetchable by number ("passing.json"), with its clock in
// "gettime.json". Gaps in the numbering are fetched, so passings lost while the WebSocket was
// down still arrive. One thread does all the work; isConnected reads a flag from elsewhere.

#include "common/base/CFifo.h"
#include "common/base/CThread.h"
#include "common/decoders/CDecoder.h"
#include "common/web/CHttpClient.h"

#include <atomic>

// The pauses of the web-service client, in milliseconds.
struct SWebDecoderTimings
{
    int clockRetryMs = 1000;     // after a clock request that could not connect
    int clockPauseMs = 500;      // between clock samples
    int webSocketRetryMs = 2000; // after a WebSocket that did not open
};

class CLWdotCom : public CDecoder, public CThread
{
public:
    static const int kDefaultPort = 80;
    // Ids waiting to be fetched at most, one less than the ring's slots.
    static const unsigned kLostRecordSlots = 4096;
    // Passings remembered so that a record taken twice is pushed once.
    static const unsigned kRememberedPassings = 4096;

    using STimings = SWebDecoderTimings;

    // owner: not owned. port: the service's TCP port. Starts the thread.
    CLWdotCom(CEvents* owner, const CDecoderSettings& settings, int port = kDefaultPort,
              const STimings& timings = STimings());
    ~CLWdotCom() override;

    bool isConnected() override { return connected.load(); }

    // One clock sample from "gettime.json".
    void syncClock();
    // One record; lastId is the id the gap check compares with and is set to the record's id.
    // expectedId above 0: the reply to a request for that id, dropped when it is another record.
    void handleReceivedData(const CByteArray& data, long long& lastId, unsigned long long expectedId = 0);
    // Fetches one record; id 0 verifies the latest.
    void fetchRecord(unsigned long long id);

protected:
    void run() override;

private:
    struct SPassing
    {
        unsigned long long id = 0;
        unsigned long long transponder = 0;
        unsigned long long time = 0;
    };

    bool OpenRequest(CHttpClient& client, const CString& pathAndQuery);
    // Whether the passing was pushed already; remembers it when not.
    bool TakenBefore(const SPassing& passing);

    long long lastRecordId;
    CFifo<unsigned long long> lostRecords;
    CHttpClient webSocket;
    std::atomic<bool> connected;
    int m_port;
    STimings m_timings;
    SPassing m_taken[kRememberedPassings];
    unsigned m_takenNext;
};

// Makes the decoder factory build a CLWdotCom for the web-service decoder type. The timing
// program calls it once at start, before the decoders start.
void RegisterWebDecoder();
