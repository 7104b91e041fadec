#include "common/decoders/CRfid_69XX.h"

#include "common/base/CLogger.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/decoders/UhfTagNumber.h"

namespace
{
unsigned MaskOf(const CDecoderSettings& settings)
{
    return (settings.ant1 ? 1u : 0u) | (settings.ant2 ? 2u : 0u) | (settings.ant3 ? 4u : 0u) |
           (settings.ant4 ? 8u : 0u);
}

void LogIfOn(const CString& text) { CUhfReaderLink::LogIfOn(text); }
} // namespace

std::atomic<unsigned int>& CRfid_69XX::sharedAntennaMask = rfidAntennaMask;

CRfid_69XX::CRfid_69XX(CEvents* owner, const CDecoderSettings& settings, ConnectionMode mode,
                       const STimeouts& timeouts)
    : CDecoder(owner, settings, false), CThread(CString("CRfid_69XX")), connectionMode(mode), timeouts(timeouts),
      readerKind(KindUnknown), initialised(false), antennaMask(MaskOf(settings)), ready(false), connected(false),
      simpleDecoder(owner, settings, this), receiveState(0), expectedLength(0), idleCounter(0)
{
    connectionType = static_cast<int>(mode);
    receiveBuffer.SetThreadOwned(true);
    sharedAntennaMask.fetch_or(antennaMask);
    Start(true);
}

CRfid_69XX::~CRfid_69XX() { CUhfReaderLink::Shutdown(*this); }

void CRfid_69XX::AppendCommand(const CDLCommand& command) { CUhfReaderLink::Append(queueLock, commandQueue, command); }

CDLCommand CRfid_69XX::TakeCommand() { return CUhfReaderLink::Take(queueLock, commandQueue); }

bool CRfid_69XX::QueueEmpty() { return CUhfReaderLink::IsEmpty(queueLock, commandQueue); }

void CRfid_69XX::ClearQueue() { CUhfReaderLink::Clear(queueLock, commandQueue); }

void CRfid_69XX::run()
{
    CLogger logger("run");
    CUhfReaderLink::Run(*this, logger, false, [this](CDateTime& heartBeatWatch, bool) {
        if (connectionMode != ConnectionMode::Network || !client.IsAlive())
            heartBeatWatch.Start();
        if (heartBeatWatch.Elapsed() > timeouts.heartBeat && ready && initialised)
        {
            LogIfOn(CString("Transmit heart beat"));
            // Logged only for a heart beat actually queued; the next poll finds it and restarts the watch.
            AppendCommand(HeartBeatCommand(readerKind));
        }
    });
}

bool CRfid_69XX::pollSerial() { return CUhfReaderLink::PollSerial(*this); }

bool CRfid_69XX::pollSocket() { return CUhfReaderLink::PollSocket(*this); }

void CRfid_69XX::receiveByte(unsigned char byte)
{
    switch (receiveState)
    {
    case 0:
        receiveBuffer.Clear();
        expectedLength = byte;
        receiveBuffer.WriteByte(byte);
        receiveState = 1;
        return;
    case 1:
        if (byte != 0x00)
        {
            CUhfReaderLink::LostFraming(*this);
            return;
        }
        receiveBuffer.WriteByte(byte);
        receiveState = 2;
        break;
    default:
        receiveBuffer.WriteByte(byte);
        break;
    }
    if (receiveBuffer.BufferCount() >= expectedLength + 1u)
        CUhfReaderLink::FrameComplete(*this);
}

bool CRfid_69XX::handleReceivedData() { return CUhfReaderLink::ReadResponse<CDLCommand>(*this); }

bool CRfid_69XX::handleResponse(CDLCommand& response)
{
    connected = true;
    const bool logOn = IsGlobalLogOn();
    if (response.command == CmdReaderInfo)
    {
        CLogger scope("handleResponse");
        readerInfo.Set(response.data);
        if (logOn)
        {
            scope.Log(CString("Version = %.%").Arg(static_cast<unsigned>(readerInfo.GetMajor())).Arg(static_cast<unsigned>(readerInfo.GetMinor())));
            scope.Log(CString("Reader type = %").Arg(static_cast<unsigned>(readerInfo.GetReaderType())));
            scope.Log(CString("Output power = %").Arg(static_cast<unsigned>(readerInfo.GetPower())));
            scope.Log(CString("InvScan time = %").Arg(static_cast<unsigned>(readerInfo.GetScanTime())));
            scope.Log(CString("Inv. Antenna = %").Arg(static_cast<unsigned>(readerInfo.GetAntenna())));
        }
        const SDLReaderFamily family = ReaderFamilyOf(readerInfo.GetReaderType());
        const int before = readerKind.exchange(family.kind);
        if (logOn)
            scope.Log(CString(family.text));
        // A serial reader is configured only when its port opens; one whose
        // type was not known then gets its configuration now, once.
        if (connectionMode == ConnectionMode::Serial && before == KindUnknown)
            initReader();
        return true;
    }
    if (response.command == CmdTagReport)
    {
        if (response.status == 0)
            HandleTagReport(response);
        return true;
    }
    if (response.status == 0)
    {
        if (response.command != CmdScanTime && logOn)
            LogGlobalLine(CString("Response OK (cmd=%)").Arg(response.command));
        return true;
    }
    if (logOn)
        CUhfReaderLink::LogRejected(*this, CString("Response description: %").Arg(getMessage(response.status)));
    return true;
}

void CRfid_69XX::HandleTagReport(const CDLCommand& response)
{
    const int kind = readerKind;
    SDLTagRead tag;
    if (!ReadTagReport(kind, response.data, antennaMask, tag))
        return;
    const unsigned long long number = UhfTagNumber(tag.epc);
    simpleDecoder.Hit(number);
    if (!IsGlobalLogOn())
        return;
    if (kind == KindFixed)
        LogGlobalLine(CString("Ant %, Tag %, count %").Arg(static_cast<unsigned>(tag.antenna)).Arg(number).Arg(static_cast<unsigned>(tag.count)));
    else if (kind == KindDesktop)
        LogGlobalLine(CString("Ant %, Tag %, RSSI %").Arg(static_cast<unsigned>(tag.antenna)).Arg(number).Arg(static_cast<unsigned>(tag.rssi)));
    else
        LogGlobalLine(CString("Tag %").Arg(number));
}

void CRfid_69XX::flushInput() { CUhfReaderLink::FlushInput(*this); }

void CRfid_69XX::initReader()
{
    CLogger scope("initReader");
    const int kind = readerKind;
    SDLConfig config;
    config.power = settings.power;
    config.beep = settings.beep;
    config.region = settings.region;
    config.antennaMask = sharedAntennaMask.load();
    CArray<CDLCommand> commands = InitCommands(kind, config);
    {
        CEnterScope hold(queueLock, "initReader");
        commandQueue.Append(commands, commands.count);
    }
    if (kind == KindUnknown)
        initialised = false;
}

void CRfid_69XX::finalizeReader()
{
    CLogger scope("finalizeReader");
    CDLCommand command;
    if (ShutdownCommand(readerKind, settings.beep, command))
        AppendCommand(command);
    CThread::SleepMs(timeouts.settle);
}
