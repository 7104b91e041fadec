#pragma once
// The CRC16 protocol of UHF RFID readers: one frame as a record (CDLCommand),
// the reader-information record, the reader families, the commands the
// driver sends per family, the tag-report layouts and the status texts.
// Plain values and pure functions: any thread, no locks. The UHF8 readers
// share EncodeRegion and the tag number (UhfTagNumber.h).

#include "common/base/CArray.h"
#include "common/base/CByteArray.h"
#include "common/base/CString.h"

class CStream;

// The command codes and reader kinds of the protocol.
class CDLCodes
{
public:
    enum Command
    {
        CmdEmpty = 0x00,
        CmdReaderInfo = 0x21,
        CmdRegion = 0x22,
        CmdPower = 0x2F,
        CmdWorkMode = 0x35,
        CmdHeartBeat = 0x36,
        CmdScanTime = 0x3D,
        CmdAccessTime = 0x3E,
        CmdAntenna = 0x3F,
        CmdBeep = 0x40,
        CmdInventoryMode = 0x66,
        CmdDesktopWorkMode = 0x75,
        CmdDesktopRun = 0x76,
        CmdDesktopHeartBeat = 0x77,
        CmdOutputMode = 0x81,
        CmdTagReport = 0xEE
    };
    // The driver's reader kind; 0 while the reader type is not known.
    enum ReaderKind
    {
        KindUnknown = 0,
        KindFixed = 1,
        KindDesktop = 2,
        KindIntegrated = 4
    };
};

// One frame: a command (kind 0, no status byte) or a response (kind 1).
class CDLCommand
{
public:
    explicit CDLCommand(int kind = 0);
    CDLCommand(int command, const CByteArray& data);

    // Length, command, status, data and CRC to zero; kind, address and time stay.
    void Clear();
    // Appends the frame to stream, which holds nothing else: Len, Adr, Cmd,
    // the status for a response, the data and, with crc, the CRC low byte
    // first. False when a write fails.
    bool Write(CStream& stream, bool crc = true);
    // Reads a response from the start of a stream holding exactly one frame;
    // true only when every field was there and the CRC matches. The command
    // code and the CRC are kept even when a later step fails.
    bool Read(CStream& stream);
    // The CRC of bytes against crc; logs the mismatch.
    bool verifycrc(const CByteArray& bytes);
    // The whole frame with its CRC, as it goes on the wire.
    CByteArray toByteArray();

    int kind;
    unsigned char length;
    unsigned char address;
    int command;
    unsigned char status;
    CByteArray data;
    unsigned short crc;
    unsigned long long received; // epoch ms at which a response was taken off the line
};

// The twelve bytes of the reader-information response.
class CDLReaderInfo
{
public:
    CDLReaderInfo();

    // Copies the first twelve bytes, fewer when data is shorter (the rest stays).
    void Set(const CByteArray& data);
    bool IsEmpty() const { return bytes[0] == 0 && bytes[1] == 0; }
    unsigned char GetMajor() const { return bytes[0]; }
    unsigned char GetMinor() const { return bytes[1]; }
    unsigned char GetReaderType() const { return bytes[2]; }
    unsigned char GetPower() const { return bytes[6]; }
    unsigned char GetScanTime() const { return bytes[7]; }
    unsigned char GetAntenna() const { return bytes[8]; }

    unsigned char bytes[12];
};

// A reader family by its type code: the reader kind and the line logged for it.
struct SDLReaderFamily
{
    int kind;
    const char* text;
};
SDLReaderFamily ReaderFamilyOf(unsigned char typeCode);

// The two region bytes of a region setting; 0 and anything above 7 give 0x40, 0x00.
void EncodeRegion(int region, unsigned char& byte0, unsigned char& byte1);

// What the configuration commands carry, from the decoder settings.
struct SDLConfig
{
    int power = 0;
    bool beep = false;
    int region = 0;
    unsigned antennaMask = 0; // the antennas of all readers of this kind of driver
};

// The configuration of a reader kind in the order of appending to a queue
// taken from its end (so the wire order is the reverse). Kind 0 gives the
// reader-information query.
CArray<CDLCommand> InitCommands(int kind, const SDLConfig& config);
// The shut-down command of a kind; false for kind 0, which has none.
bool ShutdownCommand(int kind, bool beep, CDLCommand& out);
// The heart beat: 0x77 for desktop readers, 0x36 for the others.
CDLCommand HeartBeatCommand(int kind);

// One tag of a tag report (the data of a 0xEE response with status 0).
struct SDLTagRead
{
    unsigned char antenna = 0;
    unsigned short count = 0;
    unsigned char rssi = 0;
    CByteArray epc;
};
// Reads the report by the layout of the reader kind; true when the tag is
// accepted: fixed and desktop readers need the antenna byte to share a bit
// with mask, integrated readers pass always, kind 0 never.
bool ReadTagReport(int kind, const CByteArray& data, unsigned mask, SDLTagRead& out);

// The status texts of the protocol.
class CDL69XXMessages
{
public:
    static CString getMessage(unsigned char code);
};
