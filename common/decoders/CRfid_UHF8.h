#pragma once
// Driver of the UHF RFID readers of the UHF8 protocol, over a serial port or
// as a TCP client: configures the reader from the decoder settings, polls it
// with a repeated inventory and hands every accepted tag to its hit
// collector. A network reader that leaves a command unanswered is reconnected
// after the response time-out, so one lost answer does not end the polling.
// One driver thread does all the talking; isConnected is read from any thread.

#include "common/base/CArray.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CDateTime.h"
#include "common/base/CSerialPort.h"
#include "common/base/CSocketClient.h"
#include "common/base/CStream.h"
#include "common/base/CThread.h"
#include "common/decoders/CDecoder.h"
#include "common/decoders/CSimpleDecoder.h"
#include "common/decoders/CUHF8Command.h"
#include "common/decoders/CUhfReaderLink.h"
#include "common/decoders/ConnectionMode.h"
#include "common/decoders/SUhfTimeouts.h"

#include <atomic>

class CRfid_UHF8 : public CDecoder, public CUHF8Codes, public CUHF8Messages, public CThread
{
public:
    typedef SUhfTimeouts STimeouts;

    static const int kBaudRate = 9600;
    static const int kPollsPerCycle = 22; // polls between two passes over the responses
    // response: the network time-out; idleLimit 50 polls; retry after a failed open or a dead client.
    static STimeouts DefaultTimeouts();

    // owner: not owned. Starts the thread and returns once it runs.
    CRfid_UHF8(CEvents* owner, const CDecoderSettings& settings, ConnectionMode mode,
               const STimeouts& timeouts = DefaultTimeouts());
    // Stops the thread; the reader gets no shut-down command.
    ~CRfid_UHF8() override;

    bool isConnected() override { return connected.load(); }
    CString connectionFailure() override { return client.GetFailure(); }
    unsigned GetAntennaMask() const { return antennaMask.load(); }
    // Major and minor as the last 0x22 answer gave them.
    unsigned GetVersion() const { return version.load(); }

protected:
    void run() override;

private:
    friend class CUhfReaderLink;

    void initReader();
    void handleResponseQueue();
    void pollSerial();
    void pollSocket();
    void receiveByte(unsigned char byte);
    bool handleReceivedData();
    void handleResponse(const CUHF8Command& response);

    void AppendCommand(const CUHF8Command& command);
    // The last command of the queue, or the empty command when there is none.
    CUHF8Command TakeCommand();
    bool QueueEmpty();
    void ClearQueue();

    const ConnectionMode connectionMode;
    const STimeouts timeouts;
    CSerialPort serialPort;
    CSocketClient client;
    bool initialised;
    std::atomic<unsigned> antennaMask; // written by the driver thread
    CDateTime responseWatch;           // network mode: started when a command goes out
    bool ready;
    CStream receiveBuffer;
    std::atomic<bool> connected; // written by the driver thread only
    CSimpleDecoder simpleDecoder;
    CCriticalSection queueLock;
    CArray<CUHF8Command> commandQueue; // under queueLock; taken from its end
    CArray<CUHF8Command> responseQueue; // driver thread only; handled newest first
    int lastCommand;
    std::atomic<unsigned> version; // major << 8 | minor
    int receiveState;
    unsigned char expectedLength;
    unsigned idleCounter;
};
