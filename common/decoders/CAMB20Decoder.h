#pragma once
// Driver of AMB-20 and AMB-130 decoders: one ASCII line per message on a
// serial port at 9600 bit/s (or the same lines over TCP). Status lines keep
// the decoder marked alive, passing lines become passing events and time
// lines feed the clock fix. Never sends anything. One thread; isConnected
// reads a flag from elsewhere.

#include "common/base/CSerialPort.h"
#include "common/base/CSocketClient.h"
#include "common/base/CThread.h"
#include "common/decoders/CDecoder.h"

#include <atomic>
#include <string>

class CAMB20Decoder : public CDecoder, public CThread
{
public:
    enum Transport
    {
        Serial = 1,
        Network = 2
    };

    // The network port used when the settings give 0.
    static const int kDefaultPort = 5400;
    // Longest line kept; a longer one is dropped whole.
    static const unsigned kMaxLine = 200;

    // owner: not owned. transport: Serial or Network.
    CAMB20Decoder(CEvents* owner, const CDecoderSettings& settings, int transport);
    ~CAMB20Decoder() override;

    bool isConnected() override { return connected.load(); }
    CString connectionFailure() override { return client.GetFailure(); }

    // Handles one complete line (without its end) and empties the line.
    void ParseLine(std::string& text);
    // Gives one received byte (or -1 for a failed read) to the line rules.
    void HandleByte(int byte);

protected:
    void run() override;

private:
    void SerialPass();
    void NetworkPass();
    void PushPassing(unsigned long long transponder, unsigned long long decoderTime, unsigned int hits);
    // Logs a line whose field holds a character that is no digit, and drops it.
    void DropDamaged(std::string& text);

    CSocketClient client;
    CSerialPort port;
    std::string line; // one character per byte, 0-255
    std::atomic<int> silence;
    std::atomic<bool> connected;
};
