/*
 * Builds and parses UHF8V2 frames, fills the device-parameter block and unpacks lists of tags. On
 * the way out, FromSettings fills the block, toByteArray makes it fit to be a command's data, and
 * CUHF8V2Command::Write adds the header and checksum. On the way in, CUHF8V2Command::Read checks a
 * frame and leaves its data to the caller; as a stream, such data can go to
 * CUHF8V2DeviceParam::Read or to ReadUHF8V2Tags, which reports the tags to a CSimpleDecoder. The
 * block and the command take no lock themselves, so callers that share one must guard it.
 */
#include "common/decoders/CUHF8V2Command.h"

#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/Checksum.h"
#include "common/decoders/CDLCommand.h"
#include "common/decoders/CDecoderSettings.h"
#include "common/decoders/CSimpleDecoder.h"
#include "common/decoders/CUhfFrame8.h"
#include "common/decoders/UhfTagNumber.h"

#include <cstring>

bool CUHF8V2Command::Write(CStream& stream, bool withChecksum)
{
    // The length counts the bytes after itself: address, command, data and checksum, so 2 data
    // bytes give 5. Kind 1 adds the status and gives 6.
    length = static_cast<unsigned short>(data.count + (kind == 1 ? 4 : 3));
    const unsigned head = kind == 1 ? CUHF8V2Codes::kResponseHead : CUHF8V2Codes::kCommandHead;
    // Written byte by byte: the order does not depend on the stream's mode.
    bool ok = stream.WriteByte(static_cast<unsigned char>(head >> 8)) &&
              stream.WriteByte(static_cast<unsigned char>(head & 0xFF)) &&
              stream.WriteByte(static_cast<unsigned char>(length >> 8)) &&
              stream.WriteByte(static_cast<unsigned char>(length & 0xFF)) && stream.WriteByte(address) &&
              stream.WriteByte(static_cast<unsigned char>(command));
    return WriteRest(stream, withChecksum, ok);
}

bool CUHF8V2Command::Read(CStream& stream)
{
    // Cleared first, so that a frame cut short leaves none of these values from the one before.
    // kind is not touched and must be set by the caller, as it decides whether a status byte is
    // expected.
    length = 0;
    command = 0;
    status = 0;
    data = CByteArray();
    checksum = 0;
    unsigned char h0 = 0, h1 = 0, l0 = 0, l1 = 0, code = 0;
    bool ok = stream.ReadByte(h0) && stream.ReadByte(h1) && stream.ReadByte(l0) && stream.ReadByte(l1);
    // High byte first: 0x01 and 0x02 give 258.
    if (ok)
        length = static_cast<unsigned short>(l0 << 8 | l1);
    ok = ok && stream.ReadByte(address) && stream.ReadByte(code);
    if (ok)
        command = code;
    if (ok && kind == 1)
        ok = stream.ReadByte(status);
    // In a response the length also covers address, command, status and checksum, so 6 leaves 2
    // data bytes and 4 leaves none. The test also keeps length - 4u from wrapping round to a huge
    // count.
    if (ok && length >= 5)
        ok = stream.ReadBytes(data, length - 4u);
    if (ok)
        ok = stream.ReadByte(checksum);
    // Taken before the rewind: the sum covers everything up to the checksum byte, and bytes behind
    // this frame stay out of it.
    const unsigned end = stream.GetPosition();
    stream.Seek(0);
    if (!ok)
        return false;
    return verifyChecksum(stream.GetByteArray()->Left(end - 1));
}

bool CUHF8V2Command::verifyChecksum(const CByteArray& bytes)
{
    return CUhfFrame8::VerifyChecksum(bytes, checksum, "Checksum");
}

CByteArray CUHF8V2Command::toByteArray() { return CUhfFrame8::Bytes(*this); }

CUHF8V2DeviceParam::CUHF8V2DeviceParam() { std::memset(bytes, 0, sizeof bytes); }

bool CUHF8V2DeviceParam::Read(CStream& stream)
{
    for (unsigned i = 0; i < kSize; ++i)
    {
        unsigned char byte;
        if (!stream.ReadByte(byte))
            return false;
        // Stored as they come: if the stream ends early, the bytes read so far have already
        // replaced the old ones.
        bytes[i] = byte;
    }
    return true;
}

bool CUHF8V2DeviceParam::Write(CStream& stream) const
{
    // These two bytes go in front of the block and Read does not expect them, so the output is
    // kSize + 2 bytes long and cannot be fed back to Read as it is.
    bool ok = stream.WriteByte(CUHF8V2Codes::kDeviceType) && stream.WriteByte(CUHF8V2Codes::kParamSwitch);
    for (unsigned i = 0; ok && i < kSize; ++i)
        ok = stream.WriteByte(bytes[i]);
    return ok;
}

void CUHF8V2DeviceParam::FromSettings(const CDecoderSettings& settings, bool network)
{
    // Saved before the block is cleared, for settings that name no region.
    const unsigned char band = bytes[Region0];
    std::memset(bytes, 0, sizeof bytes);
    bytes[Transport] = network ? 2 : 0;
    bytes[WorkMode] = 1;
    bytes[Power] = static_cast<unsigned char>(settings.power & 0xFF);
    bytes[Beep] = settings.beep ? 1 : 0;
    bytes[6] = 4;
    if (settings.region >= 1 && settings.region <= 7)
    {
        EncodeRegion(settings.region, bytes[Region0], bytes[Region1]);
    }
    else
    {
        // For a region outside 1 to 7 the block keeps the byte it held, with bit 0x40 set: 0x80
        // becomes 0xC0, and a newly constructed block gives 0x40. A block read from the reader
        // beforehand therefore affects the result.
        bytes[Region0] = static_cast<unsigned char>(band | 0x40);
        bytes[Region1] = 0;
    }
    // These positions get the same values whatever the settings, and must be filled again on each
    // call because the block was cleared.
    bytes[12] = 1;
    bytes[15] = 30;
    bytes[16] = 10;
    bytes[17] = 15;
    bytes[AntennaHigh] = 0;
    // One bit per antenna: antennas 1 and 3 give 1 + 4 = 5, none gives 0.
    bytes[Antennas] = static_cast<unsigned char>((settings.ant1 ? 1 : 0) | (settings.ant2 ? 2 : 0) |
                                                 (settings.ant3 ? 4 : 0) | (settings.ant4 ? 8 : 0));
    bytes[20] = 4;
}

CByteArray CUHF8V2DeviceParam::toByteArray() const
{
    CStream stream;
    stream.SetThreadOwned(true);
    Write(stream);
    return stream.toByteArray();
}

// Stops at the first broken record and returns false, but the tags before it have already reached
// hits and stay counted. Each record's size is what locates the next one, so there is no resuming
// after a bad one. A count of 0 reads nothing and succeeds.
bool ReadUHF8V2Tags(unsigned count, CStream& stream, CSimpleDecoder& hits)
{
    CLogger scope("readTags");
    const bool logOn = IsGlobalLogOn();
    for (unsigned i = 0; i < count; ++i)
    {
        // size leaves itself out: 15 stands for type, antenna, 12 EPC bytes and RSSI, which is 16
        // bytes in the stream. It is tested before the subtraction, as size - 3u would wrap for 2
        // or less.
        unsigned char size = 0, type = 0, antenna = 0, rssi = 0;
        CByteArray epc;
        // Length, tag type, antenna, at least one EPC byte, RSSI.
        const bool ok = stream.ReadByte(size) && size >= 4 && stream.ReadByte(type) && stream.ReadByte(antenna) &&
                        stream.ReadBytes(epc, size - 3u) && stream.ReadByte(rssi);
        if (!ok)
        {
            scope.LogError(CString("Tag reading error!"));
            return false;
        }
        if (logOn)
        {
            scope.Log(CString("tag type    = %").Arg(static_cast<unsigned>(type)));
            scope.Log(CString("antenna     = %").Arg(static_cast<unsigned>(antenna)));
            scope.Log(CString("rssi        = %").Arg(static_cast<unsigned>(rssi)));
            scope.Log(CString("EPC         = %").Arg(CString(epc.toHex(false, false, false, false, 0))));
        }
        const unsigned long long number = UhfTagNumber(epc);
        // From here the tag is just its number: EPCs that give the same number are merged into one
        // stay.
        hits.Hit(number);
        if (logOn)
            scope.Log(CString("Transponder = %").Arg(number));
    }
    return true;
}

// Keyed by command code, not by status as in CUHF8Messages: 0x01 is a general mistake there and an
// inventory here.
CString CUHF8V2Messages::getMessage(int code)
{
    switch (code)
    {
    case 0x01:
        return CString("Inventory tag (For command mode)");
    case 0x02:
        return CString("The function is used to read part or all of a Tag\u2019s Password, EPC, TID, or User memory.");
    case 0x03:
        return CString("The function is used to write several words in a Tag\u2019s Reserved, EPC, TID, or User memory.");
    case 0x10:
        return CString("Read system param");
    case 0x20:
        return CString("Read device param");
    case 0x21:
        return CString("Set device param");
    case 0x22:
    case 0x28:
        return CString("Default device param");
    case 0x23:
        return CString("Read one param");
    case 0x24:
        return CString("Set one param");
    case 0x26:
        return CString("Read device net param");
    case 0x27:
        return CString("Set device net param");
    case 0x2B:
        return CString("Read device time");
    case 0x2C:
        return CString("Set device time");
    case 0x2E:
        return CString("Read device special param");
    case 0x2F:
        return CString("Set device special param");
    case 0x40:
        return CString("Stop reading (For active mode)");
    case 0x41:
        return CString("Start reading (For active mode)");
    case 0x45:
        return CString("Active mode device send data");
    case 0x85:
    case 0x86:
        return CString("Close relay");
    case 0xE0:
        return CString("Check UHFModule status");
    case 0xE1:
        return CString("Check antana status ( For multi-channel ant reader )");
    case 0xFF:
        return CString("Heartbeat packet (For tcp client of reader in WIFI and RJ45)");
    default:
        return CString("Unknown code");
    }
}
