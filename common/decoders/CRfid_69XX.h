#pragma once
// Driver of the UHF RFID readers of the CRC16 protocol, over a serial port or
// as a TCP client: identifies the reader family, configures the reader from
// the decoder settings, keeps the link alive with a heart beat, recovers from
// lost frames and silent readers, and hands every accepted tag to its hit
// collector. One driver thread does all the talking; the command queue is
// shared with the thread that deletes the driver, under the driver's lock;
// isConnected is read from any thread.

#include "common/base/CArray.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CDateTime.h"
#include "common/base/CSerialPort.h"
#include "common/base/CSocketClient.h"
#include "common/base/CStream.h"
#include "common/base/CThread.h"
#include "common/decoders/CDLCommand.h"
#include "common/decoders/CDecoder.h"
#include "common/decoders/CSimpleDecoder.h"
#include "common/decoders/SUhfTimeouts.h"
#include "common/decoders/CUhfReaderLink.h"
#include "common/decoders/ConnectionMode.h"

#include <atomic>

class CRfid_69XX : public CDecoder, public CDLCodes, public CDL69XXMessages, public CThread
{
public:
    typedef SUhfTimeouts STimeouts;

    // The antennas of every driver of this class since the decoders started
    // (the factory's rfidAntennaMask); the antenna command carries it.
    static std::atomic<unsigned int>& sharedAntennaMask;

    static const int kDefaultPort = 27011;
    static const int kBaudRate = 9600;

    // owner: not owned. Starts the thread and returns once it runs.
    CRfid_69XX(CEvents* owner, const CDecoderSettings& settings, ConnectionMode mode,
               const STimeouts& timeouts = STimeouts());
    // Queues the shut-down command, gives it time to go out, then stops.
    ~CRfid_69XX() override;

    bool isConnected() override { return connected.load(); }
    CString connectionFailure() override { return client.GetFailure(); }
    int GetReaderKind() const { return readerKind.load(); }
    unsigned GetAntennaMask() const { return antennaMask; }

protected:
    void run() override;

private:
    friend class CUhfReaderLink;

    void initReader();
    void finalizeReader();
    bool pollSerial();
    bool pollSocket();
    void receiveByte(unsigned char byte);
    bool handleReceivedData();
    bool handleResponse(CDLCommand& response);
    void flushInput();

    void AppendCommand(const CDLCommand& command);
    // The last command of the queue, or the empty command when there is none.
    CDLCommand TakeCommand();
    bool QueueEmpty();
    void ClearQueue();
    void HandleTagReport(const CDLCommand& response);

    const ConnectionMode connectionMode;
    const STimeouts timeouts;
    std::atomic<int> readerKind;
    CSerialPort serialPort;
    CSocketClient client;
    bool initialised;
    unsigned antennaMask;
    CDateTime responseWatch;
    bool ready;
    CStream receiveBuffer;
    std::atomic<bool> connected; // written by the driver thread only
    CSimpleDecoder simpleDecoder;
    CCriticalSection queueLock;
    CArray<CDLCommand> commandQueue; // under queueLock; taken from its end
    CDLReaderInfo readerInfo;
    int receiveState;
    unsigned char expectedLength;
    unsigned idleCounter;
};
