/*
 * Reads a decoder's text lines from a serial port or a network connection on a thread of its own
 * and turns them into passing events for the owner. Each pass of the loop drains the bytes at hand
 * into one line buffer, and a line end sends that buffer to the parser, which empties it again.
 * Good lines set the connected flag and restart the silence count; damaged lines, a lost link or a
 * long silence clear the flag. Decoder times go through the clock correction before they reach an
 * event.
 */
#include "common/decoders/CAMB20Decoder.h"

#include "common/base/CLogger.h"
#include "common/decoders/DecoderText.h"
#include "common/race/CEvent.h"

namespace
{
const int kBaudRate = 9600;

// Digits only; any other character makes the value 0.
unsigned long long DecimalField(const std::string& text, size_t start, size_t count)
{
    // A field without a digit to read also gives 0, so callers that must tell a real 0 from damage
    // check the digits first.
    unsigned long long value = 0;
    for (size_t i = start; i < start + count && i < text.size(); ++i)
    {
        const char c = text[i];
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

// Reads hours, minutes, seconds and hundredths, two digits each, as milliseconds: "12345678" is
// 12:34:56.78 and gives 45296780.
unsigned long long TimeOfDay(const std::string& text, size_t start)
{
    return DecimalField(text, start, 2) * 3600000ull + DecimalField(text, start + 2, 2) * 60000ull +
           DecimalField(text, start + 4, 2) * 1000ull + DecimalField(text, start + 6, 2) * 10ull;
}

// The line for a log text, one character per byte.
CString LineText(const std::string& text)
{
    CString out;
    for (unsigned char c : text)
        out += static_cast<unsigned int>(c);
    return out;
}
} // namespace

CAMB20Decoder::CAMB20Decoder(CEvents* owner, const CDecoderSettings& settings, int transport)
    : CDecoder(owner, settings, false), CThread(CString("CAMB20Decoder")), silence(0), connected(false)
{
    // Set before the thread starts, because run chooses its transport by it.
    connectionType = transport;
    Start(true);
}

// The thread uses the port, the client and the line buffer, so it has to end before these members
// are destroyed.
CAMB20Decoder::~CAMB20Decoder() { Stop(); }

void CAMB20Decoder::run()
{
    CLogger logger("run");
    connected = false;
    if (connectionType == Network)
    {
        const int networkPort = settings.port != 0 ? settings.port : kDefaultPort;
        if (client.Open(settings.address, networkPort, false, nullptr, 10, 0, true, 1, false, 4))
            logger.Log(CString("Connected to %:%").Arg(settings.address).Arg(settings.port));
        else
            logger.Log(CString("Failed to open connection to %:%").Arg(settings.address).Arg(settings.port));
    }
    while (KeepRunning())
    {
        if (connectionType == Serial)
            SerialPass();
        else if (connectionType == Network)
            NetworkPass();
        else
            return;
        if (WaitForStop(100))
            break;
        // Counts passes since the last good line. Above 100, a little over ten seconds at 100 ms a
        // pass, the decoder counts as disconnected. If the flag fell earlier, the count starts
        // again from 0.
        const int before = silence.fetch_add(1);
        if (before > 100)
            connected = false;
        else if (!connected)
            silence = 0;
    }
}

void CAMB20Decoder::SerialPass()
{
    if (!port.IsOpen())
    {
        connected = false;
        if (!port.Open(settings.address, kBaudRate))
        {
            LogGlobalError(CString("Failed to open serial port ") + settings.address);
            WaitForStop(1000);
        }
        // A port opened just now is read on the next pass; after a failure the one-second wait
        // spaces out the attempts.
        return;
    }
    while (KeepRunning() && port.IsOpen() && port.DataAvailable())
        HandleByte(port.ReadByte());
}

void CAMB20Decoder::NetworkPass()
{
    // Lines that came just before the decoder closed the connection are
    // still read: they hold passings.
    unsigned char byte;
    while (KeepRunning() && !client.receiveStream.AtEnd() && client.receiveStream.ReadByte(byte))
        HandleByte(byte);
    client.receiveStream.ClearIfEmpty();
    if (!client.IsAlive())
    {
        LogGlobalError(CString("Socket client not alive, waiting; %:%").Arg(settings.address).Arg(settings.port));
        connected = false;
        WaitForStop(1000);
    }
}

void CAMB20Decoder::HandleByte(int byte)
{
    // Either character ends a line. With CR LF the second one finds an empty buffer, which
    // ParseLine ignores.
    if (byte == 10 || byte == 13)
    {
        ParseLine(line);
        return;
    }
    if (byte >= 32)
        line += static_cast<char>(byte);
    else
        LogGlobalError(CString("Received byte ignored: %").Arg(byte));
    // Bounds the buffer when no line end arrives. Whatever follows of the overlong line is
    // collected as a new one.
    if (line.size() > kMaxLine)
    {
        LogGlobalError(CString("Received data ignored"));
        line.clear();
        connected = false;
    }
}

void CAMB20Decoder::PushPassing(unsigned long long transponder, unsigned long long decoderTime, unsigned int hits)
{
    // The decoder's time is mapped to the PC clock first; the configured offset is then added to
    // that result.
    const unsigned long long pcTime = fixDecoderClock(decoderTime, true);
    CEvent event(CEvent::Passing, pcTime + static_cast<unsigned long long>(settings.msOffset), 0);
    event.decoderInfo.decoderType = static_cast<unsigned int>(settings.type);
    event.decoderInfo.location = static_cast<unsigned int>(settings.location);
    event.decoderInfo.timeline = static_cast<unsigned int>(settings.timeline);
    event.passing.transponder = transponder;
    event.passing.hitCount = hits;
    PushToOwner(event);
}

void CAMB20Decoder::DropDamaged(std::string& text)
{
    LogGlobalError(CString("Invalid line: %").Arg(LineText(text)));
    connected = false;
    // The text is the receive buffer itself, so without this the next line would be appended to
    // the damaged one.
    text.clear();
}

void CAMB20Decoder::ParseLine(std::string& text)
{
    const size_t n = text.size();
    if (n == 0)
        return;
    const char kind = text[0];
    bool invalid = false;
    if (kind == '#' && n == 5)
    {
        // This line brings no passing and its other four characters are not read; it only shows
        // that the link works.
        connected = true;
        silence = 0;
    }
    else if (kind == '$' && n == 25)
    {
        // The line has no check of its own: every position after the "$" holds a
        // hexadecimal digit, the ones not read too, so any other character is
        // damage, never a transponder, time or hit count.
        if (!decoders::HexDigitsValid(text, 1, 24))
        {
            DropDamaged(text);
            return;
        }
        // Counted from the "$" at 0, the transponder takes positions 5 to 10, the time 11 to 18
        // and the hits 19 to 20, so "00001A" at 5 is transponder 26. If one of the three is 0, the
        // line is passed over without touching the flag or the count.
        const unsigned long long transponder = decoders::HexDigitsValue(text, 5, 6);
        const unsigned long long time = decoders::HexDigitsValue(text, 11, 8);
        const unsigned long long hits = decoders::HexDigitsValue(text, 19, 2);
        if (transponder && time && hits)
        {
            PushPassing(transponder, time, static_cast<unsigned int>(hits));
            connected = true;
            silence = 0;
        }
    }
    else if (kind == '@' && (n == 9 || n == 13) && !decoders::DecimalDigitsValid(text, 1, n - 1))
    {
        // Checked ahead of both "@" forms, because DecimalField would turn a damaged time into 0,
        // which reads as midnight.
        DropDamaged(text);
        return;
    }
    else if (kind == '@' && n == 9)
    {
        // A time without a passing: it only feeds the clock correction, so the result is not used.
        fixDecoderClock(TimeOfDay(text, 1), true);
        connected = true;
        silence = 0;
    }
    else if (kind == '@' && n == 13)
    {
        // Two digits of transponder, eight of time and two of hits. Only transponder 0 is passed
        // over here; a time of 0 is midnight and is accepted.
        const unsigned long long transponder = DecimalField(text, 1, 2);
        const unsigned long long time = TimeOfDay(text, 3);
        const int hits = CString(text.substr(11, 2).c_str()).toInt();
        if (transponder)
        {
            PushPassing(transponder, time, static_cast<unsigned int>(hits));
            connected = true;
            silence = 0;
        }
    }
    else if (kind != '@')
        invalid = true;
    // A "#" or "$" line of the wrong length ends up here as well, while an "@" line of another
    // length is dropped without a log entry.
    if (invalid)
    {
        LogGlobalError(CString("Received invalid data: ") + LineText(text));
        connected = false;
    }
    text.clear();
}
