#include "common/decoders/CRfid_UHF8.h"

#include "common/base/CLogger.h"
#include "common/decoders/UhfTagNumber.h"

namespace
{
void LogIfOn(const CString& text) { CUhfReaderLink::LogIfOn(text); }

CByteArray Bytes(std::initializer_list<unsigned char> bytes)
{
    CByteArray out;
    for (unsigned char b : bytes)
        out.Append(b, 1);
    return out;
}

// How long the network open waits for the connection.
const int kOpenWaitMs = 10000;
const int kPollSleepMs = 10;
} // namespace

CRfid_UHF8::STimeouts CRfid_UHF8::DefaultTimeouts()
{
    STimeouts t;
    t.idleLimit = 50;
    return t;
}

CRfid_UHF8::CRfid_UHF8(CEvents* owner, const CDecoderSettings& settings, ConnectionMode mode,
                       const STimeouts& timeouts)
    : CDecoder(owner, settings, false), CThread(CString("CRfid_UHF8")), connectionMode(mode), timeouts(timeouts),
      initialised(false), antennaMask(0), ready(false), connected(false), simpleDecoder(owner, settings, this),
      lastCommand(0), version(0), receiveState(0), expectedLength(0), idleCounter(0)
{
    connectionType = static_cast<int>(mode);
    receiveBuffer.SetThreadOwned(true);
    Start(true);
}

CRfid_UHF8::~CRfid_UHF8() { Stop(); }

void CRfid_UHF8::AppendCommand(const CUHF8Command& command) { CUhfReaderLink::Append(queueLock, commandQueue, command); }

CUHF8Command CRfid_UHF8::TakeCommand() { return CUhfReaderLink::Take(queueLock, commandQueue); }

bool CRfid_UHF8::QueueEmpty() { return CUhfReaderLink::IsEmpty(queueLock, commandQueue); }

void CRfid_UHF8::ClearQueue() { CUhfReaderLink::Clear(queueLock, commandQueue); }

void CRfid_UHF8::run()
{
    CLogger logger("run");
    ready = true;
    for (;;)
    {
        for (int poll = 0; poll < kPollsPerCycle; ++poll)
        {
            if (!KeepRunning())
                return;
            if (connectionMode == ConnectionMode::Serial)
            {
                pollSerial();
            }
            else if (connectionMode == ConnectionMode::Network)
            {
                if (!client.IsRunning())
                {
                    // Waits for the connection like a blocking open, but stays stoppable.
                    client.Open(settings.address, settings.port, false, nullptr, 240, 0, true, 10, false, 4);
                    for (int waited = 0; waited < kOpenWaitMs && !client.IsAlive(); waited += 100)
                    {
                        if (WaitForStop(100))
                            return;
                    }
                    if (client.IsAlive())
                        connected = true;
                }
                pollSocket();
                if (!ready && responseWatch.Elapsed() > timeouts.response)
                {
                    // Only a frame makes the driver ready: without this a lost
                    // answer would end the polling for good.
                    LogIfOn(CString("Response timeout; Reconnect!"));
                    initialised = false;
                    client.Reconnect();
                    ready = true;
                }
            }
            else
            {
                return;
            }
        }
        handleResponseQueue();
    }
}

void CRfid_UHF8::pollSerial()
{
    if (CUhfReaderLink::OpenSerialIfClosed(*this))
        return;
    ++idleCounter;
    CUhfReaderLink::ReadSerial(*this);
    while (serialPort.IsOpen() && ((ready && !QueueEmpty()) || idleCounter > timeouts.idleLimit))
    {
        ready = false;
        idleCounter = 0;
        CUHF8Command command = TakeCommand();
        lastCommand = command.command;
        CByteArray frame = command.toByteArray();
        if (serialPort.Write(frame) < static_cast<int>(frame.count))
        {
            connected = false;
            serialPort.Close();
        }
    }
    WaitForStop(kPollSleepMs);
}

void CRfid_UHF8::pollSocket()
{
    if (!client.IsAlive())
    {
        LogGlobalError(CString("Socket client not alive; address ") + settings.address);
        connected = false;
        initialised = false;
        // The answer awaited will not come on this connection.
        ready = true;
        WaitForStop(static_cast<int>(timeouts.retry));
        return;
    }
    if (!initialised)
    {
        connected = false;
        ClearQueue();
        initialised = true;
        initReader();
    }
    unsigned char byte;
    while (client.receiveStream.ReadByte(byte))
        receiveByte(byte);
    if (ready && !QueueEmpty())
    {
        ready = false;
        CUHF8Command command = TakeCommand();
        lastCommand = command.command;
        responseWatch.Start();
        client.transmitStream.WriteBytes(command.toByteArray());
        client.WakeTransmit();
    }
    client.receiveStream.ClearIfEmpty();
    WaitForStop(kPollSleepMs);
}

void CRfid_UHF8::receiveByte(unsigned char byte)
{
    switch (receiveState)
    {
    case 0:
        if (byte != kResponseHead)
            return;
        receiveBuffer.Clear();
        receiveBuffer.WriteByte(byte);
        receiveState = 1;
        return;
    case 1:
        receiveBuffer.WriteByte(byte);
        receiveState = 2;
        return;
    case 2:
        expectedLength = byte;
        receiveBuffer.WriteByte(byte);
        receiveState = 3;
        return;
    case 3:
        receiveBuffer.WriteByte(byte);
        if (receiveBuffer.BufferCount() >= expectedLength + 3u)
        {
            handleReceivedData();
            receiveState = 0;
            ready = true;
        }
        return;
    default:
        receiveState = 0;
        return;
    }
}

bool CRfid_UHF8::handleReceivedData()
{
    receiveBuffer.Seek(0);
    CUHF8Command response(1);
    response.command = lastCommand;
    if (!response.Read(receiveBuffer))
        return false;
    response.received = NowMs();
    responseQueue.Append(response, 1);
    return true;
}

void CRfid_UHF8::handleResponseQueue()
{
    while (responseQueue.count)
    {
        CUHF8Command response = responseQueue.data[responseQueue.count - 1];
        responseQueue.data[responseQueue.count - 1] = CUHF8Command();
        --responseQueue.count;
        handleResponse(response);
    }
    if (ready)
        AppendCommand(CUHF8Command(CmdInventory, Bytes({0x01, 0x02, 0x06})));
}

void CRfid_UHF8::handleResponse(const CUHF8Command& response)
{
    connected = true;
    const bool logOn = IsGlobalLogOn();
    if (response.command == CmdVersion)
    {
        CLogger scope("handleResponseQueue");
        const unsigned major = response.data.count > 0 ? response.data.data[0] : 0;
        const unsigned minor = response.data.count > 1 ? response.data.data[1] : 0;
        version = major << 8 | minor;
        if (logOn)
            scope.Log(CString("Version = %.%").Arg(major).Arg(minor));
        return;
    }
    if (response.command == CmdInventory)
    {
        // The antenna byte, then the EPC; an answer without EPC bytes holds no tag.
        if (response.status != 0 || response.data.count < 2)
            return;
        const unsigned antenna = response.data.data[0];
        const unsigned mask = antennaMask;
        if (antenna != mask && (antenna & mask) == 0)
            return;
        const unsigned long long number =
            UhfTagNumber(CByteArray(response.data.data + 1, response.data.count - 1));
        simpleDecoder.Hit(number);
        if (logOn)
            LogGlobalLine(CString("Ant %, Tag %").Arg(antenna).Arg(number));
        return;
    }
    if (!logOn)
        return;
    if (response.status == 0)
    {
        LogGlobalLine(CString("Response OK (cmd=%)").Arg(response.command));
        return;
    }
    LogGlobalLine(CString("Received:"));
    if (CLogger* global = GetGlobalLogger())
        global->LogHex(*receiveBuffer.GetByteArray());
    LogGlobalLine(CString("Response description: %").Arg(getMessage(response.status)));
}

void CRfid_UHF8::initReader()
{
    CLogger scope("initReader");
    const unsigned mask = (settings.ant1 ? 1u : 0u) | (settings.ant2 ? 2u : 0u) | (settings.ant3 ? 4u : 0u) |
                          (settings.ant4 ? 8u : 0u);
    antennaMask = mask;
    CEnterScope hold(queueLock, "initReader");
    commandQueue.Append(CUHF8Command(CmdAntenna, Bytes({static_cast<unsigned char>(mask & 0xFF)})), 1);
    commandQueue.Append(
        CUHF8Command(CmdPower, Bytes({static_cast<unsigned char>(settings.power & 0xFF), 0x02})), 1);
    commandQueue.Append(CUHF8Command(CmdVersion, Bytes({0x00})), 1);
    commandQueue.Append(CUHF8Command(CmdReaderInfo, CByteArray()), 1);
}
