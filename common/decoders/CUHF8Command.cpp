/*
 * Converts one short UHF8 frame between its fields and the bytes on the wire, and puts status
 * codes into words. Write works out the length before sending the header and leaves the rest to
 * WriteRest; Read fills the fields from a received response and checks the sum last.
 */
#include "common/decoders/CUHF8Command.h"

#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/Checksum.h"
#include "common/decoders/CUhfFrame8.h"

bool CUHF8Command::Write(CStream& stream, bool withChecksum)
{
    // Len counts what follows it: one data byte gives 3, for command, data and checksum. It is one
    // byte wide, so data may hold at most 253 bytes, or 252 for kind 1.
    length = static_cast<unsigned char>(data.count + (kind == 1 ? 3 : 2));
    bool ok = stream.WriteByte(CUHF8Codes::kCommandHead) && stream.WriteByte(address) && stream.WriteByte(length) &&
              stream.WriteByte(static_cast<unsigned char>(command));
    return WriteRest(stream, withChecksum, ok);
}

bool CUHF8Command::Read(CStream& stream)
{
    length = 0;
    status = 0;
    data = CByteArray();
    checksum = 0;
    unsigned char head = 0;
    bool ok = stream.ReadByte(head) && stream.ReadByte(address) && stream.ReadByte(length) && stream.ReadByte(status);
    // The size comes from the bytes left, not from Len: with three left, two are data and the last
    // is the checksum.
    if (ok && stream.Count() > 1)
        ok = stream.ReadBytes(data, stream.Count() - 1);
    if (ok)
        ok = stream.ReadByte(checksum);
    // Rewound on failure too, so the caller finds the stream at its start either way.
    stream.Seek(0);
    if (!ok)
        return false;
    const CByteArray* all = stream.GetByteArray();
    return verifyChecksum(all->Left(all->count - 1));
}

bool CUHF8Command::verifyChecksum(const CByteArray& bytes)
{
    return CUhfFrame8::VerifyChecksum(bytes, checksum, "checksum");
}

CByteArray CUHF8Command::toByteArray() { return CUhfFrame8::Bytes(*this); }

CString CUHF8Messages::getMessage(unsigned char code)
{
    switch (code)
    {
    case 0x00:
        return CString("Successful completion the command");
    case 0x01:
        return CString("General mistake");
    case 0x02:
        return CString("Fail to sset parameter");
    case 0x03:
        return CString("Fail to read parameter");
    case 0x04:
        return CString("No tag");
    case 0x05:
        return CString("Fail to read tag");
    case 0x06:
        return CString("Fail to read-in tag");
    case 0x07:
        return CString("Fail to stipulate tag");
    case 0x08:
        return CString("fail to erasuretag");
    case 0xFE:
        return CString("Nonsupport by command or parameter exceed the rang");
    default:
        return CString("Unknown code");
    }
}
