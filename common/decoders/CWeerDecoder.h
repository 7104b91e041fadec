#pragma once
// Driver of the WEER CRS-100 on a serial port at 115200 bit/s: three-byte frames, one per
// transponder reading, handed as raw hits to the hit collector, which makes the passings.
// One thread reads the port; isConnected reads a flag from elsewhere.

#include "common/base/CSerialPort.h"
#include "common/base/CThread.h"
#include "common/decoders/CDecoder.h"
#include "common/decoders/CSimpleDecoder.h"

#include <atomic>

class CWeerDecoder : public CDecoder, public CThread
{
public:
    // owner: not owned. openRetryMs: the pause after a port that did not open.
    CWeerDecoder(CEvents* owner, const CDecoderSettings& settings, int openRetryMs = 5000);
    ~CWeerDecoder() override;

    bool isConnected() override { return connected.load(); }

    // Steps the frame parser with one received byte; a frame may come in pieces.
    void HandleByte(unsigned char c);

protected:
    void run() override;

private:
    CSerialPort port;
    CSimpleDecoder hits;
    std::atomic<bool> connected;
    int m_state;            // 0 waiting for 0xFF, 1 for the high bits, 2 for the low byte
    unsigned int m_number;  // the number under construction
    int m_openRetryMs;
};
