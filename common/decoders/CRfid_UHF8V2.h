#pragma once
// Driver of the second-generation UHF RFID readers of the UHF8V2 protocol,
// over a serial port or as a TCP client: asks the reader what it is, writes
// its whole configuration as one device-parameter block, lets it report tags
// in active mode (or polls it in command mode), checks the link with a heart
// beat and hands every tag to its hit collector. One driver thread does all
// the talking; the command queue is shared with the thread that deletes the
// driver, under the driver's lock; isConnected is read from any thread.

#include "common/base/CArray.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CDateTime.h"
#include "common/base/CSerialPort.h"
#include "common/base/CSocketClient.h"
#include "common/base/CStream.h"
#include "common/base/CThread.h"
#include "common/decoders/CDecoder.h"
#include "common/decoders/CSimpleDecoder.h"
#include "common/decoders/CUHF8V2Command.h"
#include "common/decoders/CUhfReaderLink.h"
#include "common/decoders/ConnectionMode.h"
#include "common/decoders/SUhfTimeouts.h"

#include <atomic>

class CRfid_UHF8V2 : public CDecoder, public CUHF8V2Codes, public CUHF8V2Messages, public CThread
{
public:
    typedef SUhfTimeouts STimeouts;

    static const int kDefaultPort = 27011;
    static const int kBaudRate = 115200;
    // The reader type: 0 not yet known.
    enum ReaderType
    {
        TypeUnknown = 0,
        TypeCrRu5508 = 1
    };

    // owner: not owned. Starts the thread and returns once it runs.
    CRfid_UHF8V2(CEvents* owner, const CDecoderSettings& settings, ConnectionMode mode,
                 const STimeouts& timeouts = STimeouts());
    // Queues the block with every antenna off, gives it time to go out, then stops.
    ~CRfid_UHF8V2() override;

    bool isConnected() override { return connected.load(); }
    CString connectionFailure() override { return client.GetFailure(); }
    int GetReaderType() const { return readerType.load(); }
    // The most inventories the command queue has held at once.
    unsigned GetMostInventoriesQueued() const { return mostInventories.load(); }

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
    bool handleResponse(CUHF8V2Command& response);
    bool readTags(unsigned count, CStream& stream);
    void flushInput();

    void AppendCommand(const CUHF8V2Command& command);
    // The last command of the queue, or the empty command when there is none.
    CUHF8V2Command TakeCommand();
    bool QueueEmpty();
    void ClearQueue();
    CUHF8V2Command SetParamCommand() const;

    const ConnectionMode connectionMode;
    const STimeouts timeouts;
    std::atomic<int> readerType;
    CSerialPort serialPort;
    CSocketClient client;
    bool initialised;
    CDateTime responseWatch;
    bool ready;
    CStream receiveBuffer;
    std::atomic<bool> connected; // written by the driver thread only
    CSimpleDecoder simpleDecoder;
    CCriticalSection queueLock;
    CArray<CUHF8V2Command> commandQueue; // under queueLock; taken from its end
    CUHF8V2DeviceParam deviceParam;      // under queueLock: the destructor fills it too
    unsigned char softwareVersion;
    unsigned char hardwareVersion;
    CByteArray serialNumber;
    std::atomic<unsigned> mostInventories;
    int receiveState;
    unsigned short expectedLength;
    unsigned idleCounter;
};
