#pragma once
// Driver of AMB P98 decoders on a serial port at 9600 bit/s: framed text
// records of TAB-separated items, the last carrying a CRC. Passing records
// become passing events; status records keep the decoder marked connected.
// Never sends anything. One thread; isConnected reads a flag from elsewhere.

#include "common/base/CSerialPort.h"
#include "common/base/CThread.h"
#include "common/decoders/CDecoder.h"

#include <atomic>
#include <string>

class CAMB_P98 : public CDecoder, public CThread
{
public:
    // Longest record kept; a longer one is dropped whole.
    static const unsigned kMaxRecord = 1024;

    // owner: not owned.
    CAMB_P98(CEvents* owner, const CDecoderSettings& settings);
    ~CAMB_P98() override;

    bool isConnected() override { return connected.load(); }

    // Handles one record's text (one character per byte, no frame bytes).
    void ParseRecord(const std::string& text);
    // Gives one received byte to the frame rule.
    void HandleByte(unsigned char byte);

protected:
    void run() override;

private:
    enum FrameState
    {
        Waiting,
        InRecord,
        InRepeatedRecord
    };

    CSerialPort port;
    std::atomic<bool> connected;
    std::string m_buffer;
    FrameState m_state;
    // Set once a record's CRC has matched: from then on a mismatch rejects the record.
    bool m_crcTrusted;
};
