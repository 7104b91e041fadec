#pragma once
// Driver of the Lapwright V2 decoder on a serial line at 57600 bit/s: text lines of passings,
// clock values and "E," event lines (remote GUI commands among them). The same port may hold an
// LED server instead, which is sent a status line of the live run every second and echoes it.
// One thread reads and writes the port; isConnected and GetLinkMode are read from elsewhere.

#include "common/base/CSerialPort.h"
#include "common/base/CString.h"
#include "common/base/CThread.h"
#include "common/decoders/CDecoder.h"

#include <atomic>

class CRaceState;

class CLWV2_Decoder : public CDecoder, public CThread
{
public:
    enum LinkMode
    {
        Undetermined = 0,
        PassingLines = 2,
        EventLines = 3,
        LedServer = 4
    };

    // How long the driver waits; tests shorten them.
    struct STimings
    {
        STimings() : openRetryMs(5000), echoTimeoutSeconds(5), byteGapMs(20) {}
        int openRetryMs;             // after a port that did not open
        unsigned echoTimeoutSeconds; // an LED server silent for longer is not connected
        int byteGapMs;               // after every byte written
    };

    // Longest line kept; a longer one is dropped.
    static const int kMaxLine = 200;

    // owner and raceState: not owned; raceState is the live run, read under its lock.
    CLWV2_Decoder(CEvents* owner, const CDecoderSettings& settings, CRaceState* raceState,
                  const STimings& timings = STimings());
    ~CLWV2_Decoder() override;

    bool isConnected() override { return connected.load(); }
    LinkMode GetLinkMode() const { return static_cast<LinkMode>(linkMode.load()); }

    // One received line without CR and LF; empties it.
    void parseLine(CString& line);
    // The LED status line when a new second has begun.
    void sendLedStatus();
    // Each character as one byte ("?" above 255), a pause after each; the characters written.
    int writeText(const CString& text);
    // Hexadecimal as CByteArray reads it (characters below '0' skipped), the low 64 bits.
    static unsigned long long hexToUInt64(const CString& text);

protected:
    void run() override;

private:
    void parsePassing(const CString& line);
    void parseEvent(const CString& line);
    void logInvalid(const CString& line);
    unsigned int NowSeconds() const;

    std::atomic<int> linkMode;
    CRaceState* raceState; // not owned
    CSerialPort serialPort;
    std::atomic<bool> connected;
    CString expectedEcho;
    unsigned int lastLedSecond;
    unsigned int lastLedReceive;
    STimings m_timings;
};
