#include "common/decoders/CLWV2_Decoder.h"

#include "common/base/CByteArray.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CDateTime.h"
#include "common/base/CLogger.h"
#include "common/base/CStringArray.h"
#include "common/decoders/RemoteCommands.h"
#include "common/race/CEvent.h"
#include "common/race/CRaceState.h"

namespace
{
const int kBaudRate = 57600;
const unsigned long long kLongestSpan = 12000; // ms a transponder may stay over the loop
const int kClockLine = 8;
const int kPassingLine = 25;
const int kMostEventFields = 6;
const unsigned int kRemoteCommand = 500;

bool IsHexDigit(unsigned int c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The lines carry no check: a character that the hex conversion would read as 0 is damage.
// Characters below '0' are the conversion's own padding and stay allowed.
bool IsHexText(const CString& text)
{
    for (int i = 0; i < text.Length(); ++i)
    {
        const unsigned int c = text.GetAt(i).Value();
        if (c >= '0' && !IsHexDigit(c))
            return false;
    }
    return true;
}

// Digits only, after at most one leading "-" that is skipped and not applied, within 64 bits;
// an empty field is 0. False for anything else, which the plain conversion would read as 0.
bool DecimalField(const CString& text, unsigned long long& value)
{
    value = 0;
    int i = 0;
    if (text.Length() > 0 && text.GetAt(0).Value() == '-')
        i = 1;
    for (; i < text.Length(); ++i)
    {
        const unsigned int c = text.GetAt(i).Value();
        if (c < '0' || c > '9')
            return false;
        const unsigned int digit = c - '0';
        if (value > (~0ULL - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}
} // namespace

CLWV2_Decoder::CLWV2_Decoder(CEvents* owner, const CDecoderSettings& settings, CRaceState* raceState,
                             const STimings& timings)
    : CDecoder(owner, settings, false), CThread(CString("CLWV2_Decoder")), linkMode(Undetermined),
      raceState(raceState), connected(false), lastLedSecond(0), lastLedReceive(0), m_timings(timings)
{
    connectionType = 1;
    Start(true);
}

CLWV2_Decoder::~CLWV2_Decoder()
{
    Stop();
    serialPort.Close();
}

unsigned int CLWV2_Decoder::NowSeconds() const { return static_cast<unsigned int>(NowMs() / 1000); }

void CLWV2_Decoder::run()
{
    CLogger logger("run");
    CString line;
    while (KeepRunning())
    {
        if (!serialPort.IsOpen())
        {
            // A reopened port may lead to a decoder that was restarted meanwhile.
            ResetClockFix();
            connected = false;
            line.Clear();
            if (!serialPort.Open(settings.address, kBaudRate))
            {
                LogGlobalError(CString("Failed to open serial port ") + settings.address);
                WaitForStop(m_timings.openRetryMs);
                continue;
            }
            writeText(CString("ARRRRRR"));
            serialPort.Flush();
            continue;
        }
        while (KeepRunning() && serialPort.DataAvailable())
        {
            const int byte = serialPort.ReadByte();
            if (byte < 0)
                break;
            if (byte == '\n' || byte == '\r')
            {
                if (!line.IsEmpty())
                    parseLine(line);
                continue;
            }
            if (byte < 32)
                LogGlobalError(CString("Received byte ignored: %").Arg(byte));
            else
                line += static_cast<unsigned int>(byte);
            if (line.Length() > kMaxLine)
            {
                LogGlobalError(CString("Received data ignored"));
                line.Clear();
                connected = false;
            }
        }
        if (!serialPort.IsOpen() || !KeepRunning())
            continue;
        if (linkMode.load() == LedServer)
            sendLedStatus();
        else
            WaitForStop(100);
    }
}

void CLWV2_Decoder::parseLine(CString& line)
{
    const int length = line.Length();
    if (line == CString("LED") || linkMode.load() == LedServer)
    {
        lastLedReceive = NowSeconds();
        if (linkMode.load() == Undetermined)
        {
            if (IsGlobalLogOn())
                LogGlobalLine(CString("LED server detected"));
            linkMode = LedServer;
        }
        else if (line == expectedEcho)
            connected = true;
        else
        {
            if (IsGlobalLogOn())
            {
                LogGlobalLine(CString("LW_V2 LED Server ERROR:"));
                LogGlobalLine(CString("Expected: ") + expectedEcho);
                LogGlobalLine(CString("Received: ") + line);
            }
            connected = false;
        }
    }
    else if (length >= 2 && line.GetAt(0).Value() == 'E' && line.GetAt(1).Value() == ',')
        parseEvent(line);
    else if (length == kClockLine)
    {
        if (IsHexText(line))
        {
            fixDecoderClock(hexToUInt64(line), true);
            connected = true;
        }
        else
            logInvalid(line);
    }
    else if (length == kPassingLine)
        parsePassing(line);
    else
        logInvalid(line);
    line.Clear();
}

void CLWV2_Decoder::logInvalid(const CString& line)
{
    if (IsGlobalLogOn())
        LogGlobalLine(CString("Received invalid data: ") + line);
}

void CLWV2_Decoder::parsePassing(const CString& line)
{
    CStringArray fields;
    line.Split(CString(","), false, fields);
    if (fields.count == 4)
    {
        for (unsigned int i = 0; i < fields.count; ++i)
        {
            if (!IsHexText(fields.data[i]))
            {
                logInvalid(line);
                return;
            }
        }
    }
    if (linkMode.load() == Undetermined)
        linkMode = PassingLines;
    if (fields.count != 4)
    {
        connected = false;
        return;
    }
    const unsigned long long transponder = hexToUInt64(fields.data[0]);
    const unsigned long long hits = hexToUInt64(fields.data[1]);
    const unsigned long long first = hexToUInt64(fields.data[2]);
    const unsigned long long last = hexToUInt64(fields.data[3]);
    const unsigned long long span = last - first;
    if (span > kLongestSpan)
    {
        if (IsGlobalLogOn())
            LogGlobalLine(CString("Do not accept too long event; ponder=%, hitCount=%, TTL=%ms")
                              .Arg(transponder)
                              .Arg(hits)
                              .Arg(span));
        return;
    }
    if (first == last)
        return;
    const unsigned long long time =
        fixDecoderClock((first + last) / 2, true) + static_cast<unsigned long long>(settings.msOffset);
    CEvent event(CEvent::Passing, time, 0);
    event.decoderInfo.decoderType = static_cast<unsigned int>(settings.type);
    event.decoderInfo.location = static_cast<unsigned int>(settings.location);
    event.decoderInfo.timeline = static_cast<unsigned int>(settings.timeline);
    event.passing.transponder = transponder;
    event.passing.hitCount = static_cast<unsigned int>(hits & 0xFFFFFFFFu);
    PushToOwner(event);
    connected = true;
}

void CLWV2_Decoder::parseEvent(const CString& line)
{
    CStringArray fields;
    line.Split(CString(","), false, fields);
    unsigned long long values[kMostEventFields] = {};
    // The line has no check: a damaged field must not start a run or send a command.
    bool sound = fields.count <= static_cast<unsigned int>(kMostEventFields);
    for (unsigned int i = 1; sound && i < fields.count; ++i)
        sound = DecimalField(fields.data[i], values[i]);
    // The type travels in 16 bits.
    if (sound && values[1] > 0xFFFF)
        sound = false;
    if (!sound)
    {
        logInvalid(line);
        return;
    }
    if (IsGlobalLogOn())
        LogGlobalLine(CString("Lanemate: ") + line);
    if (linkMode.load() == Undetermined)
        linkMode = EventLines;

    const unsigned int type = static_cast<unsigned int>(values[1]);
    const unsigned long long decoderTime = values[2];
    const unsigned long long a = values[3];
    const unsigned long long b = values[4];
    const unsigned int timeline = static_cast<unsigned int>(values[5] & 0xFFFFFFFFu);
    // A decoder time of 0 is no time: as a sample it would move the clock by the decoder's
    // whole running time.
    unsigned long long time = 0;
    if (fields.count >= 3 && decoderTime != 0)
        time = fixDecoderClock(decoderTime, true);

    if (type == CEvent::None || type == CEvent::Time)
    {
    }
    else if (type == kRemoteCommand)
        PushRemoteCommand(static_cast<int>(a & 0xFFFFFFFFu), CString::fromUInt64(b));
    else
    {
        CEvent event(static_cast<CEvent::Type>(type), time != 0 ? time : NowMs(), 0);
        event.decoderInfo.decoderType = static_cast<unsigned int>(settings.type);
        event.decoderInfo.location = static_cast<unsigned int>(settings.location);
        event.decoderInfo.timeline = timeline != 0 ? timeline : static_cast<unsigned int>(settings.timeline);
        event.passing.transponder = a;
        event.passing.hitCount = static_cast<unsigned int>(b & 0xFFFFFFFFu);
        PushToOwner(event);
    }
    connected = true;
}

void CLWV2_Decoder::sendLedStatus()
{
    const unsigned int now = NowSeconds();
    if (lastLedReceive + m_timings.echoTimeoutSeconds < now)
        connected = false;
    if (now == lastLedSecond)
    {
        WaitForStop(200);
        return;
    }
    lastLedSecond = now;

    const CString clock = CDateTime(NowMs()).toString(CString("hh:mm:ss"));
    int runState = 0;
    int lights = 300;
    unsigned int flagIndex = 0;
    int flagType = 0;
    CString remaining;
    CString group;
    if (raceState)
    {
        CEnterScope hold(*raceState, "sendLedStatus");
        runState = static_cast<int>(raceState->runState);
        lights = raceState->lights != 0 ? raceState->lights : 300;
        flagIndex = raceState->lastFlaggingPoint;
        if (flagIndex < raceState->flagStates.count)
            flagType = static_cast<int>(raceState->flagStates.data[flagIndex]);
        remaining = raceState->GetRemaining(false, false, false, false, false);
        group = raceState->group;
    }
    CString status = clock;
    status += CString(",") + CString("%").Arg(runState);
    status += CString(",") + CString("%").Arg(lights);
    status += CString(",") + CString("%").Arg(flagIndex);
    status += CString(",") + CString("%").Arg(flagType);
    status += CString(",") + remaining;
    status += CString(",") + group;
    expectedEcho = status;
    writeText(status + CString("\n"));
}

int CLWV2_Decoder::writeText(const CString& text)
{
    const int length = text.Length();
    for (int i = 0; i < length; ++i)
    {
        const unsigned int c = text.GetAt(i).Value();
        serialPort.WriteByte(static_cast<char>(c > 255 ? '?' : c));
        if (WaitForStop(m_timings.byteGapMs))
            return i + 1;
    }
    return length;
}

unsigned long long CLWV2_Decoder::hexToUInt64(const CString& text)
{
    CByteArray bytes;
    bytes.SetHex(text);
    unsigned long long value = 0;
    for (unsigned int i = 0; i < bytes.count; ++i)
        value = (value << 8) | bytes.data[i];
    return value;
}
