#include "common/decoders/CRfid_UHF8V2.h"

#include "common/base/CLogger.h"

namespace
{
void LogIfOn(const CString& text) { CUhfReaderLink::LogIfOn(text); }

CString Nibbles(unsigned char byte)
{
    return CString("%.%").Arg(static_cast<unsigned>(byte >> 4)).Arg(static_cast<unsigned>(byte & 0x0F));
}
} // namespace

CRfid_UHF8V2::CRfid_UHF8V2(CEvents* owner, const CDecoderSettings& settings, ConnectionMode mode,
                           const STimeouts& timeouts)
    : CDecoder(owner, settings, false), CThread(CString("CRfid_UHF8V2")), connectionMode(mode),
      timeouts(timeouts), readerType(TypeUnknown), initialised(false), ready(false), connected(false),
      simpleDecoder(owner, settings, this), softwareVersion(0), hardwareVersion(0), mostInventories(0),
      receiveState(0), expectedLength(0), idleCounter(0)
{
    connectionType = static_cast<int>(mode);
    receiveBuffer.SetThreadOwned(true);
    Start(true);
}

CRfid_UHF8V2::~CRfid_UHF8V2() { CUhfReaderLink::Shutdown(*this); }

void CRfid_UHF8V2::AppendCommand(const CUHF8V2Command& command)
{
    CEnterScope hold(queueLock, "AppendCommand");
    commandQueue.Append(command, 1);
    unsigned inventories = 0;
    for (unsigned i = 0; i < commandQueue.count; ++i)
        inventories += commandQueue.data[i].command == CmdInventory ? 1 : 0;
    if (inventories > mostInventories.load())
        mostInventories = inventories;
}

CUHF8V2Command CRfid_UHF8V2::TakeCommand() { return CUhfReaderLink::Take(queueLock, commandQueue); }

bool CRfid_UHF8V2::QueueEmpty() { return CUhfReaderLink::IsEmpty(queueLock, commandQueue); }

void CRfid_UHF8V2::ClearQueue() { CUhfReaderLink::Clear(queueLock, commandQueue); }

void CRfid_UHF8V2::run()
{
    CLogger logger("run");
    CUhfReaderLink::Run(*this, logger, true, [this](CDateTime& heartBeatWatch, bool timedOut) {
        if (timedOut)
            heartBeatWatch.Start();
        if (connectionMode != ConnectionMode::Network || !client.IsAlive() || !initialised)
        {
            heartBeatWatch.Start();
            return;
        }
        unsigned char workMode;
        {
            CEnterScope hold(queueLock, "run");
            workMode = deviceParam.bytes[CUHF8V2DeviceParam::WorkMode];
        }
        if (workMode == 0)
        {
            if (ready)
                AppendCommand(CUHF8V2Command(CmdInventory, CByteArray()));
        }
        else if (workMode == 1 && heartBeatWatch.Elapsed() > timeouts.heartBeat && ready && initialised)
        {
            LogIfOn(CString("Transmit heart beat"));
            AppendCommand(CUHF8V2Command(CmdReadDeviceParam, CByteArray()));
        }
    });
}

bool CRfid_UHF8V2::pollSerial() { return CUhfReaderLink::PollSerial(*this); }

bool CRfid_UHF8V2::pollSocket() { return CUhfReaderLink::PollSocket(*this); }

void CRfid_UHF8V2::receiveByte(unsigned char byte)
{
    switch (receiveState)
    {
    case 0:
        receiveBuffer.Clear();
        receiveBuffer.WriteByte(byte);
        if (byte == 0x43) // 'C'
            receiveState = 1;
        return;
    case 1:
        if (byte != 0x54) // 'T'
        {
            CUhfReaderLink::LostFraming(*this);
            return;
        }
        receiveBuffer.WriteByte(byte);
        receiveState = 2;
        return;
    case 2:
        expectedLength = static_cast<unsigned short>(byte << 8);
        receiveBuffer.WriteByte(byte);
        receiveState = 3;
        return;
    case 3:
        expectedLength = static_cast<unsigned short>(expectedLength | byte);
        receiveBuffer.WriteByte(byte);
        receiveState = 4;
        return;
    case 4:
        receiveBuffer.WriteByte(byte);
        if (receiveBuffer.BufferCount() >= expectedLength + 4u)
            CUhfReaderLink::FrameComplete(*this);
        return;
    default:
        receiveState = 0;
        return;
    }
}

bool CRfid_UHF8V2::handleReceivedData()
{
    CLogger scope("handleReceivedData");
    return CUhfReaderLink::ReadResponse<CUHF8V2Command>(*this);
}

bool CRfid_UHF8V2::handleResponse(CUHF8V2Command& response)
{
    connected = true;
    const bool logOn = IsGlobalLogOn();
    CStream data(response.data, 0);
    data.SetThreadOwned(true);
    switch (response.command)
    {
    case CmdInventory:
    {
        unsigned short count = 0;
        if (data.ReadWord16(count) && count != 0)
        {
            CLogger scope("handleResponse");
            if (logOn)
                scope.Log(CString("Received % tags").Arg(static_cast<unsigned>(count)));
            readTags(count, data);
        }
        return true;
    }
    case CmdSystemParam:
    {
        CLogger scope("handleResponse");
        softwareVersion = response.data.count > 0 ? response.data.data[0] : 0;
        hardwareVersion = response.data.count > 1 ? response.data.data[1] : 0;
        serialNumber = response.data.count > 2 ? CByteArray(response.data.data + 2, response.data.count - 2)
                                               : CByteArray();
        if (logOn)
        {
            scope.Log(CString("Software version = %").Arg(Nibbles(softwareVersion)));
            scope.Log(CString("Hardware version = %").Arg(Nibbles(hardwareVersion)));
            scope.Log(CString("Serial number    = %").Arg(CString(serialNumber.toHex(false, false, false, false, 0))));
        }
        return true;
    }
    case CmdReadDeviceParam:
    {
        CLogger scope("handleResponse");
        const unsigned char deviceType = data.ReadByte();
        const int before = readerType.load();
        if (deviceType == kDeviceType)
        {
            if (logOn)
                scope.Log(CString("Reader type: CR_RU_5508"));
            readerType = TypeCrRu5508;
        }
        else
        {
            if (logOn)
                scope.Log(CString("Unknown device type: %").Arg(static_cast<unsigned>(deviceType)));
            readerType = TypeUnknown;
        }
        const unsigned char paramSwitch = data.ReadByte();
        if (paramSwitch == kParamSwitch)
        {
            CEnterScope hold(queueLock, "handleResponse");
            if (!deviceParam.Read(data))
            {
                scope.LogError(CString("Invalid DEVICE_PARAM received?"));
            }
            else if (logOn)
            {
                const unsigned char* b = deviceParam.bytes;
                scope.Log(CString("Work mode = %").Arg(static_cast<unsigned>(b[CUHF8V2DeviceParam::WorkMode])));
                scope.Log(CString("RFPower   = %").Arg(static_cast<unsigned>(b[CUHF8V2DeviceParam::Power])));
                scope.Log(CString("Frequency = %:%")
                              .Arg(static_cast<unsigned>(b[CUHF8V2DeviceParam::Region1]))
                              .Arg(static_cast<unsigned>(b[CUHF8V2DeviceParam::Region0])));
                scope.Log(CString("Antennas  = %:%")
                              .Arg(static_cast<unsigned>(b[CUHF8V2DeviceParam::AntennaHigh]))
                              .Arg(static_cast<unsigned>(b[CUHF8V2DeviceParam::Antennas])));
            }
        }
        else if (logOn)
        {
            scope.Log(CString("Unknown parameter switch: %").Arg(static_cast<unsigned>(paramSwitch)));
        }
        // A serial reader is configured only when its port opens; one whose
        // type was not known then gets its configuration now, once.
        if (connectionMode == ConnectionMode::Serial && before == TypeUnknown && readerType == TypeCrRu5508)
            initReader();
        return true;
    }
    case CmdStartActive:
    {
        CLogger scope("handleResponse");
        if (logOn)
            scope.Log(CString("Start reading for active mode"));
        return true;
    }
    case CmdActiveData:
    {
        unsigned char count = 0;
        if (data.Skip(7) && data.ReadByte(count) && count != 0)
        {
            CLogger scope("handleResponse");
            if (logOn)
                scope.Log(CString("Received % tags").Arg(static_cast<unsigned>(count)));
            readTags(count, data);
        }
        return true;
    }
    default:
        break;
    }
    if (!logOn)
        return true;
    if (response.status == 1)
    {
        LogGlobalLine(CString("Response OK (cmd=%)").Arg(getMessage(response.command)));
        return true;
    }
    CUhfReaderLink::LogRejected(*this, CString("Failed: cmd=%").Arg(getMessage(response.command)));
    return true;
}

bool CRfid_UHF8V2::readTags(unsigned count, CStream& stream) { return ReadUHF8V2Tags(count, stream, simpleDecoder); }

void CRfid_UHF8V2::flushInput() { CUhfReaderLink::FlushInput(*this); }

CUHF8V2Command CRfid_UHF8V2::SetParamCommand() const
{
    return CUHF8V2Command(CmdSetDeviceParam, deviceParam.toByteArray());
}

void CRfid_UHF8V2::initReader()
{
    CLogger scope("initReader");
    const int type = readerType;
    if (type == TypeUnknown)
    {
        if (IsGlobalLogOn())
            scope.Log(CString("Query device parameters to find out reader type..."));
        initialised = false;
        AppendCommand(CUHF8V2Command(CmdReadDeviceParam, CByteArray()));
        return;
    }
    if (IsGlobalLogOn())
        scope.Log(CString("Initialize reader, type = %").Arg(type));
    CEnterScope hold(queueLock, "initReader");
    AppendCommand(CUHF8V2Command(CmdSystemParam, CByteArray()));
    deviceParam.FromSettings(settings, connectionMode == ConnectionMode::Network);
    AppendCommand(SetParamCommand());
}

void CRfid_UHF8V2::finalizeReader()
{
    CLogger scope("finalizeReader");
    {
        CEnterScope hold(queueLock, "finalizeReader");
        deviceParam.FromSettings(settings, connectionMode == ConnectionMode::Network);
        deviceParam.bytes[CUHF8V2DeviceParam::AntennaHigh] = 0;
        deviceParam.bytes[CUHF8V2DeviceParam::Antennas] = 0;
        AppendCommand(SetParamCommand());
    }
    CThread::SleepMs(timeouts.settle);
}
