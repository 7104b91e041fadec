#include "common/decoders/CMyLapsP3Decoder.h"

#include "common/base/CLogger.h"
#include "common/decoders/CP3Record.h"
#include "common/race/CEvent.h"

namespace
{
const int kBaudRate = 9600;

void GlobalLine(const CString& text)
{
    if (IsGlobalLogOn())
        LogGlobalLine(text);
}
} // namespace

bool CP3Receiver::AddMarkerOrGrow(unsigned char byte)
{
    if (m_complete)
    {
        m_buffer.count = 0;
        m_complete = false;
    }
    if (byte == CP3Record::StartMarker && m_buffer.count)
    {
        // What came before a start marker belongs to no record.
        GlobalLine(CString("Dropped % bytes before a start marker").Arg(m_buffer.count));
        m_buffer.count = 0;
    }
    if (m_buffer.count >= kMaxBuffer)
    {
        LogGlobalError(CString("Receive buffer full; % bytes without an end marker dropped").Arg(m_buffer.count));
        m_buffer.count = 0;
    }
    if (m_buffer.count < m_buffer.capacity)
        m_buffer.data[m_buffer.count++] = byte;
    else
        m_buffer.Append(byte, 1);
    m_complete = byte == CP3Record::EndMarker;
    return m_complete;
}

CMyLapsP3Decoder::CMyLapsP3Decoder(CEvents* owner, const CDecoderSettings& settings,
                                   unsigned short protocolVersion, int transport)
    : CDecoder(owner, settings, false), CThread(CString("CMyLapsP3Decoder")), protocolVersion(protocolVersion),
      connected(false), watchdog(0), transport(transport), m_requestedUpTo(settings.lastPassingNumber),
      m_lastPassingNumber(settings.lastPassingNumber)
{
    connectionType = transport;
    Start(true);
}

CMyLapsP3Decoder::~CMyLapsP3Decoder() { Stop(); }

bool CMyLapsP3Decoder::isConnected() { return connected.load() && IsAlive(); }

bool CMyLapsP3Decoder::Connect()
{
    CLogger logger("Connect");
    bool ok;
    if (transport == Serial)
        ok = port.Open(settings.address, kBaudRate);
    else
        ok = client.Open(settings.address, settings.port, false, nullptr, 10, 0, true, 10, true, 4);
    return logger.SetResult(ok);
}

bool CMyLapsP3Decoder::Reconnect()
{
    CLogger logger("Reconnect");
    bool ok;
    if (transport == Serial)
    {
        port.Close();
        ok = port.Open(settings.address, kBaudRate);
    }
    else
        ok = client.Reconnect();
    return logger.SetResult(ok);
}

bool CMyLapsP3Decoder::Send(const CByteArray& bytes)
{
    if (transport == Serial)
        return port.Write(bytes) == static_cast<int>(bytes.count);
    client.transmitStream.WriteBytes(bytes);
    return true;
}

bool CMyLapsP3Decoder::ReceiveByte(unsigned char& byte)
{
    if (transport == Serial)
    {
        if (!port.IsOpen() || !port.DataAvailable())
            return false;
        const int value = port.ReadByte();
        if (value < 0)
            return false;
        byte = static_cast<unsigned char>(value);
        return true;
    }
    if (client.receiveStream.AtEnd())
        return false;
    return client.receiveStream.ReadByte(byte);
}

bool CMyLapsP3Decoder::IsAlive()
{
    if (transport == Serial)
        return port.IsOpen();
    return client.IsAlive();
}

void CMyLapsP3Decoder::SendFirstContact()
{
    watchdog = 0;
    Send(CP3Record::MakeVersion(true, protocolVersion).ToBytes());
    Send(CP3Record::MakeTimingSetting(protocolVersion).ToBytes());
    const CByteArray time = CP3Record::MakeTime(true, protocolVersion).ToBytes();
    for (int i = 0; i < 10; ++i)
        Send(time);
    if (settings.lastPassingNumber != 0)
        Send(CP3Record::MakeSession(protocolVersion).ToBytes());
}

void CMyLapsP3Decoder::run()
{
    Connect();
    CP3Receiver receiver;
    int passes = 0;
    bool firstContactDue = true;
    bool recordSeen = false;
    // After a reconnect with records seen, the session is asked for again so
    // that passings missed meanwhile come back.
    bool sessionDue = false;
    // Said once per loss, not at every retry.
    bool downSaid = false;
    while (KeepRunning())
    {
        if (!IsAlive())
        {
            if (!downSaid)
                GlobalLine(CString("Connection is not alive!"));
            downSaid = true;
            watchdog = 0;
            connected = false;
            if (WaitForStop(1000))
                break;
            // A serial port closes when its line hangs up (an adapter pulled
            // out): it is opened again here, as the socket client reconnects
            // on its own.
            if (transport == Serial)
                Reconnect();
            if (!recordSeen)
                firstContactDue = true;
            else
                sessionDue = true;
            continue;
        }
        downSaid = false;
        if (firstContactDue)
        {
            SendFirstContact();
            sessionDue = false;
        }
        else if (sessionDue)
        {
            sessionDue = false;
            m_requestedUpTo = settings.lastPassingNumber;
            if (settings.lastPassingNumber != 0)
                Send(CP3Record::MakeSession(protocolVersion).ToBytes());
        }

        unsigned char byte;
        while (ReceiveByte(byte))
        {
            if (receiver.Add(byte))
            {
                handleDecoderEvent(receiver.Record());
                recordSeen = true;
                if (transport == Network)
                    client.receiveStream.ClearIfEmpty();
            }
            if (!KeepRunning())
                break;
        }

        if (WaitForStop(100))
            break;
        if (passes > 10)
        {
            WatchdogStep(recordSeen, firstContactDue, sessionDue);
            passes = 0;
        }
        else
        {
            ++passes;
            firstContactDue = false;
        }
    }
}

void CMyLapsP3Decoder::WatchdogStep(bool recordSeen, bool& firstContactDue, bool& sessionDue)
{
    const int w = watchdog;
    firstContactDue = false;
    if (w <= 5)
    {
        watchdog = w + 1;
        return;
    }
    GlobalLine(CString("Checking watchdog status; %").Arg(w));
    watchdog = w + 1;
    if (w >= 10)
    {
        GlobalLine(CString("P3 device doesn't response; Close connection!"));
        Reconnect();
        watchdog = 0;
        firstContactDue = !recordSeen;
        sessionDue = recordSeen;
    }
}

void CMyLapsP3Decoder::RequestPassings(unsigned int from, unsigned int to)
{
    Send(CP3Record::MakeResend(from, to, protocolVersion).ToBytes());
    if (to > m_requestedUpTo)
        m_requestedUpTo = to;
}

void CMyLapsP3Decoder::handleDecoderEvent(const CByteArray& bytes)
{
    CLogger logger("handleDecoderEvent");
    CP3Record record(bytes);
    if (!record.errorText.IsEmpty())
    {
        logger.LogError(CString("handleMessage error: ") + record.errorText);
        return;
    }
    connected = true;
    watchdog = 0;
    switch (record.tor)
    {
    case CP3Record::TOR_PASSING:
        HandlePassing(record);
        break;
    case CP3Record::TOR_STATUS:
        logger.Log(CString("TOR_STATUS (ver=%)").Arg(static_cast<unsigned int>(record.GetVersion())));
        break;
    case CP3Record::TOR_VERSION:
        logger.Log(CString("TOR_VERSION"));
        logger.Log(CString(" - decoder type = ") + record.GetDecoderTypeName());
        logger.Log(CString(" - decoder version = ") + record.GetText(3));
        break;
    case CP3Record::TOR_RESEND:
        logger.Log(CString("TOR_RESEND (%...%)").Arg(record.GetValue(1)).Arg(record.GetValue(2)));
        break;
    case CP3Record::TOR_SESSION:
        HandleSession(record);
        break;
    case CP3Record::TOR_TIME:
        fixDecoderClock(record.GetValue(1) / 1000, true);
        logger.Log(CString("TOR_TIME"));
        break;
    case CP3Record::TOR_SIGNALS:
    {
        const unsigned int aux = static_cast<unsigned int>(record.GetValue(4) & 0xFF);
        logger.Log(CString("TOR_SIGNALS"));
        logger.Log(CString("- BeepFrequency  = %").Arg(record.GetValue(1)));
        logger.Log(CString("- BeepDuration   = %").Arg(record.GetValue(2)));
        logger.Log(CString("- BeepHoldof     = %").Arg(record.GetValue(3)));
        logger.Log(CString("- AuxilaryOutput = %").Arg(aux));
        if (aux != 0)
            PushToOwner(CEvent(CEvent::FlagStart, NowMs(), 0));
        break;
    }
    case CP3Record::TOR_ERROR:
        logger.Log(CString("TOR_ERROR"));
        logger.Log(CString(" - error code  = %").Arg(record.GetValue(1)));
        logger.Log(CString(" - description = ") + record.GetText(2));
        break;
    default:
    {
        const CString name = CP3Record::GetTorName(record.tor);
        if (!name.IsEmpty())
            logger.Log(name);
        else
            logger.Log(CString("UNKNOWN TOR: %").Arg(static_cast<unsigned int>(record.tor)));
        break;
    }
    }
}

void CMyLapsP3Decoder::HandlePassing(const CP3Record& record)
{
    CLogger logger("handleDecoderEvent");
    const unsigned long long flags = record.GetValue(8);
    const bool live = (flags & 2) == 0;
    const unsigned long long time = record.GetValue(4) / 1000;
    const unsigned long long n = record.GetValue(1);
    const unsigned long long transponder = record.GetValue(3);
    const unsigned long long hits = record.GetValue(6);
    const unsigned long long pcTime = fixDecoderClock(time, live);

    logger.Log(CString("TOR_PASSING"));
    logger.Log(CString("- passingNumber = %").Arg(n));
    logger.Log(CString("- transponder   = %").Arg(transponder));
    logger.Log(CString("- hitCount      = %").Arg(hits));
    logger.Log(CString("- msTime        = %").Arg(time));
    logger.Log(CString("- flags         = %").Arg(flags));

    CEvent event(CEvent::Passing, pcTime + static_cast<unsigned long long>(settings.msOffset), 0);
    event.decoderInfo.decoderType = static_cast<unsigned int>(settings.type);
    event.decoderInfo.location = static_cast<unsigned int>(settings.location);
    event.decoderInfo.timeline = static_cast<unsigned int>(settings.timeline);
    event.decoderInfo.loopId = 0;
    event.decoderInfo.passingNumber = static_cast<unsigned int>(n & 0xFFFFFFFFu);
    event.passing.transponder = transponder;
    event.passing.hitCount = static_cast<unsigned int>(hits);
    event.passing.auxValue = 0;
    event.passing.preparedPosition = 0;
    if (flags & 1)
        event.note = CString("B!");

    const unsigned int last = settings.lastPassingNumber;
    const unsigned int number = static_cast<unsigned int>(n & 0xFFFFFFFFu);
    if (last != 0 && live && n > static_cast<unsigned long long>(last) + 1)
    {
        const unsigned long long from = static_cast<unsigned long long>(last) + 1;
        const unsigned long long to = n - 1;
        if (n - last <= 10000)
        {
            logger.Log(CString("NOTE: Requested passings %...%").Arg(from).Arg(to));
            // Numbers asked for already are not asked again.
            const unsigned long long start =
                from > static_cast<unsigned long long>(m_requestedUpTo) ? from : m_requestedUpTo + 1ull;
            if (start <= to)
                RequestPassings(static_cast<unsigned int>(start), static_cast<unsigned int>(to));
        }
        else
            logger.Log(CString("NOTE: Do not request passings %...% (>10000)").Arg(from).Arg(to));
    }
    if (number > last)
        settings.lastPassingNumber = number;
    m_lastPassingNumber = settings.lastPassingNumber;
    PushToOwner(event);
}

void CMyLapsP3Decoder::HandleSession(const CP3Record& record)
{
    CLogger logger("handleDecoderEvent");
    const unsigned int first = static_cast<unsigned int>(record.GetValue(3));
    const unsigned int lastS = static_cast<unsigned int>(record.GetValue(4));
    logger.Log(CString("TOR_SESSION (%...%)").Arg(first).Arg(lastS));
    unsigned long long from = static_cast<unsigned long long>(settings.lastPassingNumber) + 1;
    // The session's own last passing is asked for too.
    if (from <= lastS)
    {
        if (lastS - from > 1000)
        {
            logger.Log(CString("Do not request more than 1000 records!"));
            from = lastS - 1000;
        }
        logger.Log(CString("NOTE: Requested passings %...%").Arg(from).Arg(lastS));
        RequestPassings(static_cast<unsigned int>(from), lastS);
    }
}
