#pragma once
// The UHF8 protocol of UHF RFID readers: short frames protected by an 8-bit
// checksum, one frame as a record (CUHF8Command), the command codes and the
// status texts. A response carries no command code: the driver gives it the
// code of the command it last sent. Plain values: any thread, no locks.

#include "common/base/CByteArray.h"
#include "common/base/CString.h"
#include "common/decoders/CUhfFrame8.h"

class CStream;

// The command codes the driver sends.
class CUHF8Codes
{
public:
    enum Command
    {
        CmdEmpty = 0x00,
        CmdReaderInfo = 0x21,
        CmdVersion = 0x22,
        CmdPower = 0x25,
        CmdAntenna = 0x27,
        CmdInventory = 0x85
    };
    static const unsigned char kCommandHead = 0x0A;
    static const unsigned char kResponseHead = 0x0B;
};

// One frame: a command (kind 0: Head 0x0A, Adr, Len, Cmd, data, checksum) or
// a response (kind 1: Head 0x0B, Adr, Len, Status, data, checksum).
class CUHF8Command : public CUhfFrame8Fields<unsigned char>
{
public:
    using CUhfFrame8Fields::CUhfFrame8Fields;

    // Appends the frame to stream, which holds nothing else: Len is n + 2
    // (n + 3 for kind 1, which writes the command and the status), and with
    // checksum the CalcChecksum8 of everything written before it.
    bool Write(CStream& stream, bool checksum = true);
    // Reads a response from the start of a stream holding exactly one frame:
    // head, address, length, status, every byte but the last as data and the
    // last as checksum; command stays as the caller set it. True only when
    // the header and the checksum are there and the checksum matches.
    bool Read(CStream& stream);
    // CalcChecksum8 of bytes against checksum; logs the mismatch.
    bool verifyChecksum(const CByteArray& bytes);
    // The whole command frame, as it goes on the wire.
    CByteArray toByteArray();
};

// The status texts of the protocol.
class CUHF8Messages
{
public:
    static CString getMessage(unsigned char code);
};
