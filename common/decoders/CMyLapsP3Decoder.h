#pragma once
// Driver of MYLAPS P3 and TranX decoders over TCP or a serial port, in P3
// records: first contact, passings mapped to PC time, resend requests for
// missed passing numbers, the start signal of the auxiliary output, and a
// watchdog that reconnects a decoder that has fallen silent. One thread; only
// isConnected is called from elsewhere.

#include "common/base/CByteArray.h"
#include "common/base/CSerialPort.h"
#include "common/base/CSocketClient.h"
#include "common/base/CThread.h"
#include "common/decoders/CDecoder.h"

#include <atomic>

// Collects the bytes of one record from the line: a start marker drops what
// came before it, the end marker completes the record, and a record that
// outgrows the longest possible one is dropped with a log line.
class CP3Receiver
{
public:
    // The longest record on the line: a 16-bit length, every byte escaped.
    static const unsigned kMaxBuffer = 2u * 65535u;

    // True when the byte completed a record, which is then in record (end
    // marker included); the next call starts a new one.
    bool Add(unsigned char byte, CByteArray& record);

private:
    CByteArray m_buffer;
};

class CMyLapsP3Decoder : public CDecoder, public CThread
{
public:
    enum Transport
    {
        Serial = 1,
        Network = 2
    };

    // owner: not owned. protocolVersion: 2 for P3, 1 for TranX.
    CMyLapsP3Decoder(CEvents* owner, const CDecoderSettings& settings, unsigned short protocolVersion,
                     int transport);
    ~CMyLapsP3Decoder() override;

    bool isConnected() override;

    // The latest passing number seen; read by tests after the thread stopped.
    unsigned int GetLastPassingNumber() const { return m_lastPassingNumber.load(); }

protected:
    void run() override;

private:
    bool Connect();
    bool Reconnect();
    bool Send(const CByteArray& bytes);
    bool ReceiveByte(unsigned char& byte);
    bool IsAlive();
    void handleDecoderEvent(const CByteArray& bytes);
    void HandlePassing(const class CP3Record& record);
    void HandleSession(const class CP3Record& record);
    void SendFirstContact();
    void RequestPassings(unsigned int from, unsigned int to);
    // A watchdog step; sets firstContactDue and sessionDue as a reconnect needs.
    void WatchdogStep(bool recordSeen, bool& firstContactDue, bool& sessionDue);

    unsigned short protocolVersion;
    CSerialPort port;
    CSocketClient client;
    std::atomic<bool> connected;
    std::atomic<int> watchdog;
    int transport;
    // Highest passing number asked for already, so overlapping gaps are asked once.
    unsigned int m_requestedUpTo;
    std::atomic<unsigned int> m_lastPassingNumber;
};
