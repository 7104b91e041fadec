#include "common/decoders/CDLCommand.h"

#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/Checksum.h"

#include <cstdio>
#include <cstring>

namespace
{
// Lower-case hexadecimal of the value's significant bytes.
CString HexOfSignificantBytes(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, value > 0xFF ? "%04x" : "%02x", value & 0xFFFF);
    return CString(text);
}

CByteArray Bytes(std::initializer_list<unsigned char> bytes)
{
    CByteArray out;
    for (unsigned char b : bytes)
        out.Append(b, 1);
    return out;
}

CDLCommand Command(int code, std::initializer_list<unsigned char> bytes)
{
    return CDLCommand(code, Bytes(bytes));
}
} // namespace

CDLCommand::CDLCommand(int kind)
    : kind(kind), length(0), address(0xFF), command(0), status(0), crc(0), received(0)
{
}

CDLCommand::CDLCommand(int command, const CByteArray& data) : CDLCommand(0)
{
    this->command = command;
    this->data = data;
}

void CDLCommand::Clear()
{
    length = 0;
    command = 0;
    status = 0;
    data = CByteArray();
    crc = 0;
}

bool CDLCommand::Write(CStream& stream, bool withCrc)
{
    length = static_cast<unsigned char>(data.count + (kind == 1 ? 5 : 4));
    bool ok = stream.WriteByte(length) && stream.WriteByte(address) &&
              stream.WriteByte(static_cast<unsigned char>(command));
    if (ok && kind == 1)
        ok = stream.WriteByte(status);
    if (ok && data.count)
        ok = stream.WriteBytes(data);
    if (ok && withCrc)
    {
        crc = CalcCrc16Mcrf4xx(*stream.GetByteArray());
        ok = stream.WriteByte(static_cast<unsigned char>(crc & 0xFF)) &&
             stream.WriteByte(static_cast<unsigned char>(crc >> 8));
    }
    return ok;
}

bool CDLCommand::Read(CStream& stream)
{
    crc = 0;
    length = 0;
    command = 0;
    status = 0;
    data = CByteArray();
    unsigned char code = 0;
    bool ok = stream.ReadByte(length) && stream.ReadByte(address) && stream.ReadByte(code);
    if (ok)
        command = code;
    if (ok && kind == 1)
        ok = stream.ReadByte(status);
    if (ok && stream.Count() > 2)
        ok = stream.ReadBytes(data, stream.Count() - 2);
    unsigned char low = 0, high = 0;
    if (ok)
        ok = stream.ReadByte(low);
    if (ok)
    {
        ok = stream.ReadByte(high);
        // Kept for the log even when the high byte is missing.
        crc = static_cast<unsigned short>(high * 256 + low);
    }
    stream.Seek(0);
    if (!ok || length < 1)
        return false;
    return verifycrc(stream.GetByteArray()->Left(length - 1u));
}

bool CDLCommand::verifycrc(const CByteArray& bytes)
{
    const unsigned short computed = CalcCrc16Mcrf4xx(bytes);
    if (computed == crc)
        return true;
    CLogger scope("verifycrc");
    scope.LogError(CString("CRC: % != %").Arg(HexOfSignificantBytes(computed)).Arg(HexOfSignificantBytes(crc)));
    return false;
}

CByteArray CDLCommand::toByteArray()
{
    CStream stream;
    stream.SetThreadOwned(true);
    Write(stream, true);
    return stream.toByteArray();
}

CDLReaderInfo::CDLReaderInfo() { std::memset(bytes, 0, sizeof bytes); }

void CDLReaderInfo::Set(const CByteArray& data)
{
    const unsigned n = data.count < sizeof bytes ? data.count : sizeof bytes;
    for (unsigned i = 0; i < n; ++i)
        bytes[i] = data.data[i];
}

SDLReaderFamily ReaderFamilyOf(unsigned char typeCode)
{
    switch (typeCode)
    {
    case 0x09:
        return {CDLCodes::KindIntegrated, "Integrated reader; UHFREADER18"};
    case 0x0D:
        return {CDLCodes::KindIntegrated, "Integrated reader; UHFREADER188"};
    case 0x20:
        return {CDLCodes::KindDesktop, "DesktopReader_V2"};
    case 0x8B:
        return {CDLCodes::KindFixed, "Fixed reader"};
    default:
        return {CDLCodes::KindFixed, "Unknown reader => Fixed reader"};
    }
}

void EncodeRegion(int region, unsigned char& byte0, unsigned char& byte1)
{
    // Band code and channel value of the regions 1 to 7.
    static const unsigned char band[8] = {0, 8, 4, 6, 2, 7, 3, 1};
    static const unsigned char channel[8] = {0, 0x13, 0x0E, 0x06, 0x31, 0x0B, 0x1F, 0x13};
    if (region < 1 || region > 7)
    {
        byte0 = 0x40;
        byte1 = 0x00;
        return;
    }
    const unsigned b = band[region];
    byte0 = static_cast<unsigned char>((((b >> 2) & 3) << 6) | channel[region]);
    byte1 = static_cast<unsigned char>((b & 3) << 6);
}

CArray<CDLCommand> InitCommands(int kind, const SDLConfig& config)
{
    const unsigned char power = static_cast<unsigned char>(config.power & 0xFF);
    const unsigned char beep = config.beep ? 1 : 0;
    const unsigned char b = config.beep ? 0x02 : 0x06;
    const unsigned char mask = static_cast<unsigned char>(config.antennaMask & 0xFF);
    unsigned char region0 = 0, region1 = 0;
    EncodeRegion(config.region, region0, region1);

    CArray<CDLCommand> out;
    auto add = [&out](const CDLCommand& command) { out.Append(command, 1); };
    switch (kind)
    {
    case CDLCodes::KindFixed:
        add(Command(CDLCodes::CmdWorkMode, {0x01}));
        add(Command(CDLCodes::CmdOutputMode, {0x02, 0x00}));
        add(Command(CDLCodes::CmdScanTime, {0x00}));
        add(Command(CDLCodes::CmdAccessTime, {0x00}));
        add(Command(CDLCodes::CmdRegion, {region0, region1}));
        add(Command(CDLCodes::CmdPower, {power}));
        add(Command(CDLCodes::CmdBeep, {beep}));
        add(Command(CDLCodes::CmdAntenna, {mask}));
        add(Command(CDLCodes::CmdInventoryMode, {0x01}));
        add(Command(CDLCodes::CmdWorkMode, {0x00}));
        break;
    case CDLCodes::KindDesktop:
        add(Command(CDLCodes::CmdDesktopRun, {0x01}));
        add(Command(CDLCodes::CmdDesktopWorkMode, {0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00}));
        add(Command(CDLCodes::CmdRegion, {region0, region1}));
        add(Command(CDLCodes::CmdPower, {power}));
        add(Command(CDLCodes::CmdBeep, {beep}));
        add(Command(CDLCodes::CmdAntenna, {mask}));
        add(Command(CDLCodes::CmdInventoryMode, {0x01}));
        add(Command(CDLCodes::CmdDesktopRun, {0x00}));
        break;
    case CDLCodes::KindIntegrated:
        add(Command(CDLCodes::CmdScanTime, {0x04, 0x00}));
        add(Command(CDLCodes::CmdRegion, {region0, region1}));
        add(Command(CDLCodes::CmdPower, {power}));
        add(Command(CDLCodes::CmdWorkMode, {0x01, b, 0x04, 0x00, 0x01, 0x00}));
        break;
    default:
        add(Command(CDLCodes::CmdReaderInfo, {}));
        break;
    }
    return out;
}

bool ShutdownCommand(int kind, bool beep, CDLCommand& out)
{
    switch (kind)
    {
    case CDLCodes::KindFixed:
        out = Command(CDLCodes::CmdWorkMode, {0x00});
        return true;
    case CDLCodes::KindDesktop:
        out = Command(CDLCodes::CmdDesktopRun, {0x00});
        return true;
    case CDLCodes::KindIntegrated:
        out = Command(CDLCodes::CmdWorkMode, {0x00, static_cast<unsigned char>(beep ? 0x02 : 0x06), 0x05, 0x00, 0x01, 0x00});
        return true;
    default:
        return false;
    }
}

CDLCommand HeartBeatCommand(int kind)
{
    return CDLCommand(kind == CDLCodes::KindDesktop ? CDLCodes::CmdDesktopHeartBeat : CDLCodes::CmdHeartBeat,
                      CByteArray());
}

bool ReadTagReport(int kind, const CByteArray& data, unsigned mask, SDLTagRead& out)
{
    out = SDLTagRead();
    const unsigned n = data.count;
    const unsigned char* d = data.data;
    switch (kind)
    {
    case CDLCodes::KindFixed:
    {
        // Two 32-bit values not used, the count, the antenna, the EPC length, the EPC.
        if (n < 12)
            return false;
        out.count = static_cast<unsigned short>(d[8] << 8 | d[9]);
        out.antenna = d[10];
        const unsigned length = d[11];
        if (n < 12 + length)
            return false;
        out.epc = CByteArray(d + 12, length);
        return (out.antenna & mask) != 0;
    }
    case CDLCodes::KindDesktop:
    {
        // The antenna, the EPC length, the EPC, the RSSI.
        if (n < 2)
            return false;
        out.antenna = d[0];
        const unsigned length = d[1];
        if (length == 0 || n < 2 + length)
            return false;
        out.epc = CByteArray(d + 2, length);
        if (n >= 3 + length)
            out.rssi = d[2 + length];
        return (out.antenna & mask) != 0;
    }
    case CDLCodes::KindIntegrated:
        out.epc = data;
        return true;
    default:
        return false;
    }
}

CString CDL69XXMessages::getMessage(unsigned char code)
{
    switch (code)
    {
    case 0x00:
        return CString("Command is executed successfully and data part contains result data.");
    case 0x01:
        return CString("G2 tag inventory operation is completely finished in defined InventoryScanTime and all tags "
                       "EPC data are returned.");
    case 0x02:
        return CString("G2 tag inventory operation is not completely finished when defined InventoryScanTime "
                       "overflows and some tags\u2018 EPC data are returned.");
    case 0x03:
        return CString("The number of the inventoried tags is too much and not all tags EPC data can be returned "
                       "within this single response data block. Other response data blocks are followed.");
    case 0x04:
        return CString("G2 tag inventory operation is finished since the number of the inventoried tags reaches the "
                       "reader process limit. All inventoried tags\u2018 EPC data are returned.");
    case 0x05:
        return CString("The sent command is password-required operation and the password given in the command is "
                       "wrong.");
    case 0x09:
        return CString("Kill command is not executed successfully. The possible reasons include password error and "
                       "poor reader to tag air communication.");
    case 0x0A:
        return CString("Kill Password is zero. Kill tag operation requires a none-zero password.");
    case 0x0B:
        return CString("The operation not supported by the tag.");
    case 0x0C:
        return CString("Password is zero. Privacy or EAS related operations require a none-zero password (Only "
                       "NXP's UCODE EPC G2X tags available).");
    case 0x0D:
        return CString("The tag is already in privacy. It does not need to be set into privacy state again (Only "
                       "NXP's UCODE EPC G2X tags available).");
    case 0x0E:
        return CString("The tag is not in privacy state and does not need to be set out of privacy state (Only "
                       "NXP's UCODE EPC G2X tags available) or the tag does not support this kind of operation.");
    case 0x10:
        return CString("The data block of a 6B tag is locked and can not be rewritten.");
    case 0x11:
        return CString("The data block of a 6B tag can not be locked.");
    case 0x12:
        return CString("The data block of a 6B tag is already locked and not needed to be re-locked.");
    case 0x13:
        return CString("Reader configuration parameters saving operation failed.");
    case 0x14:
        return CString("The RF power can not be adjusted in current situation.");
    case 0x15:
        return CString("6B tag inventory operation is completely finished in defined InventoryScanTime and all tags "
                       "data are returned.");
    case 0x16:
        return CString("6B tag inventory operation is not completely finished when defined InventoryScanTime "
                       "overflows and some tags\u2018 data are returned.");
    case 0x17:
        return CString("The number of the inventoried tags is too much and not all tags data can be returned within "
                       "this single response data block. Other response data blocks are followed.");
    case 0x18:
        return CString("6B tag inventory operation is finished since the number of the inventoried tags reaches the "
                       "reader process limit. All inventoried tags\u2018 data are returned.");
    case 0x19:
        return CString("EAS related operation failed. The possible reasons include the tag does not support this "
                       "operation or the password is zero.");
    case 0x26:
        return CString("Return rate packet when inventory finished");
    case 0xF8:
        return CString("Antenna checked error.");
    case 0xF9:
        return CString("Command execution error.");
    case 0xFA:
        return CString("Operation aborted since the poor reader to tag air communication.");
    case 0xFB:
        return CString("No tag in the field.");
    case 0xFC:
        return CString("Err_code; Tag operation error and the error code is returned in Err_code.");
    case 0xFD:
        return CString("Command length error.");
    case 0xFE:
        return CString("Command can not be recognized since it is a non-exist command or CRC error.");
    case 0xFF:
        return CString("Command parameters error.");
    default:
        return CString("Unknown code");
    }
}
