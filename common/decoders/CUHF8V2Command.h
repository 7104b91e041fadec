#pragma once
// The UHF8V2 protocol of second-generation UHF RFID readers: frames with a
// two-letter head, a 16-bit length and an 8-bit checksum (CUHF8V2Command),
// the device-parameter block that holds the reader's whole configuration,
// the tag records of tag reports and the command texts. Everything inside a
// frame is big-endian. Plain values: any thread, no locks.

#include "common/base/CByteArray.h"
#include "common/base/CString.h"
#include "common/decoders/CUhfFrame8.h"

class CDecoderSettings;
class CSimpleDecoder;
class CStream;

// The command codes the driver sends and understands.
class CUHF8V2Codes
{
public:
    enum Command
    {
        CmdEmpty = 0x00,
        CmdInventory = 0x01,
        CmdSystemParam = 0x10,
        CmdReadDeviceParam = 0x20,
        CmdSetDeviceParam = 0x21,
        CmdStartActive = 0x41,
        CmdActiveData = 0x45
    };
    static const unsigned short kCommandHead = 0x5357;  // "SW"
    static const unsigned short kResponseHead = 0x4354; // "CT"
    static const unsigned char kDeviceType = 0xC1;      // the CR_RU_5508
    static const unsigned char kParamSwitch = 0x55;     // the whole block follows
};

// One frame: a command (kind 0: "SW", Len n + 3, Adr, Cmd, data, checksum) or
// a response (kind 1: "CT", Len n + 4, Adr, Cmd, Status, data, checksum);
// a response's status is 1 for success.
class CUHF8V2Command : public CUhfFrame8Fields<unsigned short>
{
public:
    using CUhfFrame8Fields::CUhfFrame8Fields;

    // Appends the frame to stream, which holds nothing else; with checksum the
    // CalcChecksum8 of everything written before it.
    bool Write(CStream& stream, bool checksum = true);
    // Reads a response from the start of a stream holding one frame; true
    // only for a complete frame whose checksum matches. The command code is
    // kept even when a later step fails.
    bool Read(CStream& stream);
    // CalcChecksum8 of bytes against checksum; logs the mismatch.
    bool verifyChecksum(const CByteArray& bytes);
    // The whole command frame, as it goes on the wire.
    CByteArray toByteArray();
};

// The 21 bytes of the device-parameter block (after the device type and the
// parameter switch on the wire).
class CUHF8V2DeviceParam
{
public:
    static const unsigned kSize = 21;
    enum Byte
    {
        Transport = 0,
        WorkMode = 1,
        Power = 4,
        Beep = 5,
        Region0 = 7,
        Region1 = 8,
        AntennaHigh = 18,
        Antennas = 19
    };

    CUHF8V2DeviceParam();

    // The bytes in order; false when the stream ends first (the bytes read stay).
    bool Read(CStream& stream);
    // 0xC1, 0x55 and the 21 bytes.
    bool Write(CStream& stream) const;
    // The configuration the driver sends. A region outside 1 to 7 leaves the
    // band byte 7 as it was with bit 6 set, and byte 8 at 0.
    void FromSettings(const CDecoderSettings& settings, bool network);
    CByteArray toByteArray() const;

    unsigned char bytes[kSize];
};

// Reads count tag records (length, tag type, antenna, EPC, RSSI), logging
// each, and hands every tag to hits under the UHF tag number. A record that
// runs short logs "Tag reading error!" and ends the reading with false; the
// tags before it stay registered.
bool ReadUHF8V2Tags(unsigned count, CStream& stream, CSimpleDecoder& hits);

// The command texts of the protocol.
class CUHF8V2Messages
{
public:
    static CString getMessage(int code);
};
