#include "common/decoders/CLSClient.h"

#include "common/base/CLogger.h"
#include "common/base/CSocketClient.h"
#include "common/base/CStream.h"
#include "common/race/CRaceClock.h"

#include <mutex>

namespace
{
const int kLittleEndian = 1;
const unsigned kProductId = 10000;
// The server's tick counters count 6250 per second.
const unsigned long long kTicksPerSecond = 6250;
// One wrap of a 32-bit tick counter, in ms: 2^32 × 1000 / 6250.
const unsigned long long kWrapMs = (1ull << 32) * 1000 / kTicksPerSecond;
const unsigned long long kFixLimitMs = 200;
const unsigned long long kSlowFixLimitMs = 25;
const unsigned kIdleSeconds = 30;
const unsigned kSocketLogLevel = 1;
const unsigned kPollIntervalMs = 100;
// A stream read steadily but never to its end is compacted past this.
const unsigned kCompactAfter = 65536;

void Line(const CString& text)
{
    if (IsGlobalLogOn())
        LogGlobalLine(text);
}

std::mutex& NameLock()
{
    static std::mutex lock;
    return lock;
}
CString& ClientName()
{
    static CString name;
    return name;
}

// A text as its count byte and UTF-8 bytes; false for more than 255 bytes,
// whose count would not fit.
bool WriteText(CStream& out, const CString& text)
{
    const CByteArray bytes = text.toByteArray(0);
    if (bytes.count > 255)
    {
        LogGlobalError(CString("Text of % bytes is too long for a message (at most 255)").Arg(bytes.count));
        return false;
    }
    out.WriteByte(static_cast<unsigned char>(bytes.count));
    if (bytes.count)
        out.WriteBytes(bytes);
    return true;
}

bool ReadTextBytes(CStream& in, CByteArray& bytes)
{
    unsigned char count = 0;
    bytes.count = 0;
    if (!in.ReadByte(count))
        return false;
    return count == 0 || in.ReadBytes(bytes, count);
}

bool ReadText(CStream& in, CString& text)
{
    CByteArray bytes;
    if (!ReadTextBytes(in, bytes))
        return false;
    text = bytes.toString();
    return true;
}

bool ReadWord24(CStream& in, unsigned int& value)
{
    unsigned char bytes[3];
    if (!in.ReadBytes(bytes, 3))
        return false;
    value = bytes[0] | (bytes[1] << 8) | (static_cast<unsigned>(bytes[2]) << 16);
    return true;
}

bool Skip(CStream& in, unsigned n)
{
    if (in.Count() < n)
        return false;
    return in.Skip(n);
}

// The payload as a thread-owned little-endian stream to write into.
void StartPayload(CStream& out) { out.SetThreadOwned(true); }

unsigned long long Magnitude(long long value)
{
    const unsigned long long bits = static_cast<unsigned long long>(value);
    return value < 0 ? 0 - bits : bits;
}
} // namespace

CAvlThreadSafeTree<unsigned int, CLSClient::SLapRecord>& CLSClient::LapRecords()
{
    static CAvlThreadSafeTree<unsigned int, SLapRecord> records;
    return records;
}

void CLSClient::SetClientName(const CString& name)
{
    std::lock_guard<std::mutex> hold(NameLock());
    ClientName() = name;
}

CString CLSClient::GetClientName()
{
    std::lock_guard<std::mutex> hold(NameLock());
    return ClientName();
}

// ---- frames ----------------------------------------------------------------

bool CLSClient::CBaseMessage::Write(CStream& stream) const
{
    CStream frame(CByteArray(), kLittleEndian);
    frame.SetThreadOwned(true);
    frame.WriteWord16(type);
    frame.WriteWord32(payload.count + kHeaderSize);
    if (payload.count)
        frame.WriteBytes(payload);
    // One append, so that the link never sends half a frame on its own.
    return stream.WriteBytes(*frame.GetByteArray());
}

bool CLSClient::CBaseMessage::Read(CStream& stream, bool* badLength, unsigned* totalLength)
{
    // The header by hand: the stream's own byte order belongs to whoever shares it.
    unsigned char header[kHeaderSize];
    if (!stream.ReadBytes(header, kHeaderSize))
        return false;
    const unsigned total = header[2] | (header[3] << 8) | (header[4] << 16) | (static_cast<unsigned>(header[5]) << 24);
    if (totalLength)
        *totalLength = total;
    if (total < kHeaderSize || total > kMaxFrame)
    {
        if (badLength)
            *badLength = true;
        return false;
    }
    const unsigned length = total - kHeaderSize;
    if (stream.Count() < length)
        return false;
    payload.count = 0;
    if (length && !stream.ReadBytes(payload, length))
        return false;
    type = header[0] | (header[1] << 8);
    return true;
}

std::unique_ptr<CLSClient::CBaseMessage> CLSClient::CBaseMessage::Create(const CBaseMessage& frame,
                                                                         const CRaceClock* clock)
{
    std::unique_ptr<CBaseMessage> message;
    switch (frame.type)
    {
    case ServerInfoResponseType:
        message.reset(new CServerInfoResponse());
        break;
    case TimeEventType:
        message.reset(new CTimeEvent());
        break;
    case OldRaceEventType:
        message.reset(new COldRaceEvent(clock));
        break;
    default:
        return message;
    }
    message->payload = frame.payload;
    if (!message->Decode())
        message.reset();
    return message;
}

// ---- client to server --------------------------------------------------------

bool CLSClient::CServerInformationRequest::Encode()
{
    CStream out(&payload, kLittleEndian);
    StartPayload(out);
    payload.count = 0;
    out.WriteWord32(kProductId);
    out.WriteWord32(version);
    return WriteText(out, GetClientName());
}

bool CLSClient::CStartSession::Encode()
{
    CStream out(&payload, kLittleEndian);
    StartPayload(out);
    payload.count = 0;
    out.WriteWord32(kProductId);
    out.WriteWord32(value1);
    out.WriteWord32(interface);
    out.WriteWord32(0);
    out.WriteWord16(0);
    out.WriteWord16(1101);
    out.WriteWord16(1);
    out.WriteWord16(1);
    out.WriteWord16(1003);
    out.WriteWord16(1006);
    out.WriteWord32(0);
    out.WriteWord32(0);
    out.WriteWord32(0);
    return true;
}

bool CLSClient::CStopSession::Encode()
{
    CStream out(&payload, kLittleEndian);
    StartPayload(out);
    payload.count = 0;
    out.WriteWord32(kProductId);
    out.WriteWord32(value1);
    out.WriteWord32(interface);
    out.WriteWord32(3017);
    return true;
}

bool CLSClient::CDriverData::Encode()
{
    CStream out(&payload, kLittleEndian);
    StartPayload(out);
    payload.count = 0;
    out.WriteWord32(kProductId);
    out.WriteWord32(value1);
    out.WriteWord32(interface);
    out.WriteWord32(records.count);
    for (unsigned i = 0; i < records.count; ++i)
    {
        const CDriverRecord& record = records.data[i];
        out.WriteWord32(record.firstValue);
        out.WriteWord32(record.secondValue);
        if (!WriteText(out, record.firstText) || !WriteText(out, record.secondText))
        {
            payload.count = 0;
            return false;
        }
    }
    return true;
}

// ---- server to client --------------------------------------------------------

bool CLSClient::CServerInfoResponse::Decode()
{
    CLogger scope("Decode");
    CStream in(payload, kLittleEndian);
    in.SetThreadOwned(true);
    if (!in.ReadWord32(productId) || !in.ReadWord32(version) || !ReadText(in, firstText) ||
        !ReadText(in, secondText) || !in.ReadWord32(extraValue))
    {
        scope.LogError(CString("Server information response cut short (% bytes)").Arg(payload.count));
        return false;
    }
    if (IsGlobalLogOn())
        scope.Log(CString("productId=%,version=%,interface=%").Arg(productId).Arg(version).Arg(interface));
    if (productId == 0)
        scope.LogError(CString("Server information response without a product id"));
    return productId != 0;
}

bool CLSClient::CTimeEvent::Decode()
{
    CStream in(payload, kLittleEndian);
    in.SetThreadOwned(true);
    if (!in.ReadWord32(productId) || !in.ReadWord32(serverVersion) || !in.ReadWord32(transponderId) ||
        !in.ReadWord32(transponderInstace) || !ReadTextBytes(in, transponderName) || !in.ReadWord32(extraValue) ||
        !in.ReadWord64(globalTime))
    {
        LogGlobalError(CString("Time event cut short (% bytes)").Arg(payload.count));
        return false;
    }
    if (IsGlobalLogOn())
    {
        LogGlobalLine(CString("productId=%,serverVersion=%").Arg(productId).Arg(serverVersion));
        LogGlobalLine(CString("transponderId=%,transponderInstace=%").Arg(transponderId).Arg(transponderInstace));
        LogGlobalLine(CString("transponderName=(len=%)%").Arg(transponderName.count).Arg(transponderName.toString()));
        LogGlobalLine(CString("lap=%,lapTime=%,globalTime=%").Arg(lap).Arg(lapTime).Arg(globalTime));
    }
    if (transponderId == 0)
        LogGlobalError(CString("Time event without a transponder"));
    return transponderId != 0;
}

long long CLSClient::COldRaceEvent::NowMs() const
{
    return static_cast<long long>(m_clock ? m_clock->NowMs() : CRaceClock::System().NowMs());
}

bool CLSClient::COldRaceEvent::Decode()
{
    Line(CString("--- LAPSNAPPER RACE EVENT ---"));
    passingTime = 0;
    driver.count = 0;
    CStream in(payload, kLittleEndian);
    in.SetThreadOwned(true);
    unsigned short marker = 0;
    unsigned char code = 0;
    if (!in.ReadWord16(marker) || marker != 0xAA55)
    {
        LogGlobalError(CString("Race event without its marker 55 AA"));
        return false;
    }
    if (!Skip(in, 2) || !in.ReadByte(code))
    {
        LogGlobalError(CString("Race event without an event code"));
        return false;
    }
    switch (code)
    {
    case 'K':
        return DecodeFirst(in);
    case 'L':
        return DecodeSecond(in);
    default:
        Line(CString("Unsupported event %").Arg(CByteArray(&code, 1).toHex().toString()));
        return true;
    }
}

bool CLSClient::COldRaceEvent::DecodeFirst(CStream& in)
{
    Line(CString("Passing#1"));
    unsigned int ticks = 0;
    if (!Skip(in, 9) || !ReadWord24(in, transponder) || !Skip(in, 2) || !in.ReadWord32(ticks) || !Skip(in, 8))
    {
        LogGlobalError(CString("First passing record cut short (% bytes)").Arg(payload.count));
        return false;
    }
    CAvlThreadSafeTree<unsigned int, SLapRecord>& records = LapRecords();
    {
        CRWLock::WriteScope hold(records.GetLock());
        records[transponder].baseTicks = ticks;
    }
    Line(CString("Transponder=%").Arg(transponder));
    Line(CString("Time=%").Arg(ticks));
    return true;
}

bool CLSClient::COldRaceEvent::DecodeSecond(CStream& in)
{
    Line(CString("Passing#2"));
    unsigned short lap = 0;
    unsigned int ticks = 0;
    if (!Skip(in, 5) || !ReadWord24(in, transponder) || !in.ReadWord16(lap) || !in.ReadWord32(ticks))
    {
        LogGlobalError(CString("Second passing record cut short (% bytes)").Arg(payload.count));
        return false;
    }
    in.ReadBytes(driver, 0);

    CAvlThreadSafeTree<unsigned int, SLapRecord>& records = LapRecords();
    // Read, compute and update as one step: another driver may decode the same transponder.
    CRWLock::WriteScope hold(records.GetLock());
    SLapRecord& record = records[transponder];
    record.eventTicks = ticks;
    const unsigned long long w = (record.baseTicks + record.eventTicks) * 1000 / kTicksPerSecond;
    if (record.offsetMs == 0)
        record.offsetMs = w;
    Line(CString("transponder=% lap=% time=% driver=%").Arg(transponder).Arg(lap).Arg(ticks).Arg(driver.toString()));
    if (static_cast<long long>(w) < static_cast<long long>(record.lastMs))
    {
        // The tick counter wrapped and w fell by one wrap: move the offset by as
        // much, so that the passing times run on.
        Line(CString("fix counter overflow"));
        record.offsetMs -= kWrapMs;
    }
    record.lastMs = w;
    const long long now = NowMs();
    const long long t = static_cast<long long>(w - record.offsetMs);
    const long long diff = static_cast<long long>(static_cast<unsigned long long>(t) - static_cast<unsigned long long>(now));
    Line(CString("Timeline diff: % ms").Arg(Magnitude(diff)));
    if (Magnitude(diff) > kFixLimitMs)
    {
        Line(CString("Fix timeline!"));
        record.offsetMs = w - static_cast<unsigned long long>(now);
    }
    else if (Magnitude(diff) > kSlowFixLimitMs)
    {
        Line(CString("Slow fix..."));
        record.offsetMs += static_cast<unsigned long long>(diff / 10);
    }
    passingTime = static_cast<unsigned long long>(t);
    return true;
}

// ---- the link ----------------------------------------------------------------

CLSClient::CLSClient(const CRaceClock* clock) : m_clock(clock) {}

CLSClient::~CLSClient() { m_socket.reset(); }

void CLSClient::Open(const CString& host, const CString& clientName, int port)
{
    if (m_socket)
        return;
    SetClientName(clientName);
    m_socket.reset(new CSocketClient(host, port, false, nullptr, kIdleSeconds, kSocketLogLevel, true, true,
                                     kPollIntervalMs, 0));
}

bool CLSClient::IsAlive()
{
    if (!m_socket)
        return false;
    const bool alive = m_socket->IsAlive();
    if (!alive && m_resync)
    {
        // The abandoned link is down now: nothing more of it can arrive.
        m_socket->receiveStream.Clear();
        m_resync = false;
    }
    return alive;
}

bool CLSClient::Send(CBaseMessage& message)
{
    if (!message.Encode() || !IsAlive())
        return false;
    message.Write(m_socket->transmitStream);
    m_socket->WakeTransmit();
    return true;
}

std::unique_ptr<CLSClient::CBaseMessage> CLSClient::Poll()
{
    std::unique_ptr<CBaseMessage> message;
    if (!IsAlive())
        return message;
    CStream& stream = m_socket->receiveStream;
    stream.ClearIfEmpty();
    if (!stream.HasData())
        return message;
    const unsigned position = stream.GetPosition();
    CBaseMessage frame;
    bool badLength = false;
    unsigned total = 0;
    if (frame.Read(stream, &badLength, &total))
    {
        stream.ClearIfEmpty();
        stream.DropRead(kCompactAfter);
        return CBaseMessage::Create(frame, m_clock);
    }
    if (badLength)
    {
        // Nothing after an impossible length can be trusted to start a frame:
        // start again on the next link, which begins on a frame boundary.
        LogGlobalError(CString("Frame length % out of range (6 to %); receive data dropped, link restarted")
                           .Arg(total)
                           .Arg(kMaxFrame));
        stream.Clear();
        m_resync = true;
        m_socket->Disconnect();
        return message;
    }
    stream.Seek(position);
    return message;
}

void CLSClient::Disconnect()
{
    if (m_socket)
        m_socket->Disconnect();
}

int CLSClient::GetPort() const { return m_socket ? m_socket->GetPort() : -1; }
