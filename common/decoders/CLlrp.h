#pragma once
// Driver of a UHF RFID reader that speaks LLRP over TCP: connects, wipes the
// reader's configuration, installs and starts one ROSpec that reports every
// tag at once, and hands each reported tag to its hit collector. One thread
// talks to the reader; the destructor may shut the connection's socket down
// from its own thread; isConnected is read from any thread.

#include "common/base/CThread.h"
#include "common/decoders/CDecoder.h"
#include "common/decoders/CSimpleDecoder.h"
#include "common/decoders/LlrpCodec.h"
#include "common/decoders/LlrpConnection.h"

#include <atomic>
#include <mutex>

// The waits of the LLRP driver, in milliseconds; tests shorten them.
struct SLlrpTimings
{
    unsigned startMs = 1000;             // before the first connection
    unsigned pauseMs = 1000;             // before a new attempt
    unsigned connectionStatusMs = 10000; // for the reader's connection notification
    unsigned transactMs = 5000;          // for a response
    unsigned receiveMs = 1000;           // one wait for a report
    unsigned keepAliveTimeouts = 12;     // receive waits in vain before a keep-alive
    unsigned shutdownMs = 2000;          // the destructor's wait for the reader to be cleared
};

class CLlrp : public CDecoder, public CThread
{
public:
    typedef SLlrpTimings STimings;

    enum LlrpState : unsigned char
    {
        Connect = 0,
        Configure = 1,
        Receive = 10,
        KeepAlive = 11,
        Reconnect = 98,
        Pause = 99,
        Shutdown = 100,
        Finish = 101,
    };

    static const uint32_t kRoSpecId = 123;
    static const uint16_t kInventoryParameterSpecId = 1234;

    // owner: not owned. port: the reader's, 5084 for every configured reader.
    CLlrp(CEvents* owner, const CDecoderSettings& settings, int port = CLlrpConnection::kDefaultPort,
          const STimings& timings = STimings());
    ~CLlrp() override;

    bool isConnected() override { return connected.load(); }

protected:
    void run() override;

private:
    bool checkConnectionStatus();
    bool resetConfigurationToFactoryDefaults();
    bool deleteAllROSpecs();
    bool clearConfiguration();
    bool addROSpec();
    bool enableROSpec();
    bool startROSpec();
    bool keepAlive();
    // The response to the request, or false after its error line.
    bool transact(const Llrp::Bytes& request, unsigned responseType, Llrp::SMessage& response);
    bool checkStatus(const Llrp::SMessage& response, const char* operation);
    void handleReport(const Llrp::SMessage& report);
    void handleTag(const Llrp::STagReport& tag);
    // Sleeps up to ms, less once the destructor has asked for the end.
    void Wait(unsigned ms);
    void SetCurrent(CLlrpConnection* connection);

    const int port;
    const STimings timings;
    CSimpleDecoder simpleDecoder;
    LlrpState state;
    std::atomic<bool> stopping;  // written by the destructor only
    std::atomic<bool> connected; // written by the driver thread only
    std::mutex currentLock;      // the current connection against the destructor's shut-down
    CLlrpConnection* current;    // owned by run; null between connections
    unsigned hitCounter;
    unsigned long long previousTag;
    unsigned timeoutCounter;
};
