#pragma once
// Driver of the deHaardt Xtra.Timing host, over TCP or a serial line: text messages, one per
// line, of which the passing messages (command "232") are queued by loop number for the sector
// beacons (CDeHaardtBeacon), which filter repeats, map the host's clock and push them on. The
// host driver itself pushes nothing into the owner queue. One thread reads the link; isConnected
// reads a flag from elsewhere.

#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CSerialPort.h"
#include "common/base/CSocketClient.h"
#include "common/base/CStringArray.h"
#include "common/base/CThread.h"
#include "common/decoders/CDecoder.h"
#include "common/decoders/ConnectionMode.h"
#include "common/race/CEvents.h"

#include <atomic>

// The passings of every host driver by loop number, each queue of 20000 events. Created empty at
// program start and emptied at exit; queues are never removed while the program runs, so a
// beacon's queue outlives a host that reopens its link. A user of a queue holds the map's read
// lock; a queue is inserted under the write lock.
extern CAvlThreadSafeTree<unsigned int, CEvents> deHaardtLoopQueues;
// Numbers the passings queued by all host drivers.
extern std::atomic<unsigned int> deHaardtSequence;

// Pushes into the queue of loop, creating it when the loop has none. False when the queue was
// full; the refusal is counted for decoder (may be null) and by the queue.
bool PushToDeHaardtLoop(unsigned int loop, const CEvent& event, CDecoder* decoder);

class CDeHaardtServer : public CDecoder, public CThread
{
public:
    static const int kDefaultPort = 23;

    // owner: not owned, not used. port: the host's TCP port in network mode. Starts the thread.
    CDeHaardtServer(CEvents* owner, const CDecoderSettings& settings, ConnectionMode mode,
                    int port = kDefaultPort);
    ~CDeHaardtServer() override;

    bool isConnected() override { return connected.load(); }
    CString connectionFailure() override { return socketClient.GetFailure(); }

    // Splits one message: true when it begins with "#" and has at least two tokens.
    static bool decodeMessage(const CString& line, CString& transponder, CString& command,
                              CStringArray& fields);
    // True for a "232" message with six fields, whether or not it made a passing (loop 0 or
    // transponder 0 make none).
    bool handleMessage(const CString& transponder, const CString& command, const CStringArray& fields);

protected:
    void run() override;

private:
    void readNetwork();
    void readSerial();

    CSerialPort serialPort;
    std::atomic<bool> connected;
    CSocketClient socketClient;
    ConnectionMode mode;
    int m_port;
};
