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

    // True when the byte completed a record, which Record then holds (end
    // marker included) until the next call starts a new one.
    bool Add(unsigned char byte)
    {
        // Inside a record, with room: the common case.
        if (!m_complete && byte != 0x8E && byte != 0x8F && m_buffer.count < m_buffer.capacity &&
            m_buffer.count < kMaxBuffer)
        {
            m_buffer.data[m_buffer.count++] = byte;
            return false;
        }
        return AddMarkerOrGrow(byte);
    }
    const CByteArray& Record() const { return m_buffer; }

private:
    bool AddMarkerOrGrow(unsigned char byte);

    CByteArray m_buffer;
    bool m_complete = false;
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
    CString connectionFailure() override { return client.GetFailure(); }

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
