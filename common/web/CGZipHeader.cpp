/*
 * Reads and writes single gzip members on streams and checks each inflated member against its
 * trailer. Uncompress takes the magic word itself, passes the header to Read, inflates, then
 * compares CRC-32 and length; Compress goes the same way with Write and a deflater. Both switch
 * the stream's byte order on the way: 0 for the magic word, 1 for the numbers in header and
 * trailer. The header fields are the result of Read as well as the input of Write, so a Read
 * replaces what a later Compress on the same object would write.
 */
#include "common/web/CGZipHeader.h"

#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/base/Checksum.h"
#include "common/web/CDeflate.h"

namespace
{
// CRC-32 of bytes [from, to) of a buffer.
unsigned Crc32Of(const CByteArray& buffer, unsigned from, unsigned to)
{
    // An empty range gives 0, which is also the CRC-32 of no bytes, so a member without data
    // passes the comparison in Uncompress.
    if (to <= from)
        return 0;
    // CalcCrc32 takes a count but no start. A range that begins later goes through an array of its
    // own: from 100 to 350 gives a part of 250 bytes.
    if (from == 0)
        return CalcCrc32(buffer, to);
    const CByteArray part(buffer.data + from, to - from);
    return CalcCrc32(part, part.count);
}

// A zero-terminated field: the bytes up to the zero, which is taken but not stored.
bool ReadZeroTerminated(CStream& in, CByteArray& field)
{
    unsigned char byte;
    while (in.ReadByte(byte))
    {
        if (byte == 0)
            return true;
        field.Append(byte, 1);
    }
    return false;
}
} // namespace

CGZipHeader::CGZipHeader()
{
    Clear();
}

CGZipHeader::~CGZipHeader() {}

void CGZipHeader::Clear()
{
    // The output limit and its result flag are left alone: Uncompress reaches this through Read,
    // and a limit set beforehand must still hold when inflating starts.
    time = CDateTime();
    text = 0;
    flags = 0;
    xfl = 0;
    os = 3;
    extraField.count = 0;
    filename.count = 0;
    comments.count = 0;
    crc = 0;
}

bool CGZipHeader::Read(CStream& in)
{
    CLogger log("Read");
    // Optional fields missing from this header must not keep the values of the member read before.
    Clear();
    unsigned char cm = 0;
    if (!in.ReadByte(cm) || cm != 8)
        return log.Return(false, "invalid algorithm");
    if (!in.ReadByte(flags))
        return log.Return(false, "flag reading failed");
    in.SetByteOrder(1);
    unsigned mtime = 0;
    if (!in.ReadWord32(mtime))
        mtime = 0;
    time.SetEpochSeconds((long long)mtime, true);
    text = flags & 1;
    if (!in.ReadByte(xfl) || !in.ReadByte(os))
        return log.Return(false, "xfl or os reading failed");
    // The optional parts carry no tags, only this fixed order: extra field, name, comment, header
    // CRC. Flags of 12 (4 + 8) mean an extra field followed by a name; reading them in another
    // order would misplace all that follows.
    if (flags & 4)
    {
        unsigned short length = 0;
        if (!in.ReadWord16(length))
            return log.Return(false, "extraFieldLen reading failed");
        if (length && !in.ReadBytes(extraField, length))
            return log.Return(false, "additional extraFieldLen reading failed");
    }
    // A name or comment must end with its zero byte: without it no deflate
    // data can follow.
    if ((flags & 8) && !ReadZeroTerminated(in, filename))
        return log.Return(false, "filename not terminated");
    if ((flags & 16) && !ReadZeroTerminated(in, comments))
        return log.Return(false, "comment not terminated");
    if (flags & 2)
    {
        if (!in.ReadWord16(crc))
            return log.Return(false, "crc reading failed");
    }
    return true;
}

bool CGZipHeader::Write(CStream& out)
{
    CLogger log("Write");
    // XLEN has 16 bits: a longer field would be cut and its rest taken for
    // the deflate data.
    if (extraField.count > kMaxExtraField)
        return log.Return(false, "extraField longer than 65535 bytes");
    if (!out.WriteByte(8))
        return log.Return(false, "version");
    // The flags are built anew from the fields that hold bytes: a filename and a comment alone
    // give 8 + 16 = 24. Bits 1 and 2 stay clear, so text and crc left from an earlier Read are not
    // written.
    flags = 0;
    if (extraField.count)
        flags |= 4;
    if (filename.count)
        flags |= 8;
    if (comments.count)
        flags |= 16;
    if (!out.WriteByte(flags))
        return log.Return(false, "flags");
    out.SetByteOrder(1);
    // The time written is the present one, not the member time; a clock before 1970 is written as
    // 0 because the field is unsigned.
    const long long now = CurrentDateTime().ToEpochSeconds();
    if (!out.WriteWord32(unsigned(now < 0 ? 0 : now)) || !out.WriteByte(xfl) || !out.WriteByte(os))
        return log.Return(false, "xfl or os");
    if ((flags & 4) && (!out.WriteWord16(extraField.count) || !out.WriteBytes(extraField)))
        return log.Return(false, "extraField");
    if ((flags & 8) && (!out.WriteBytes(filename) || !out.WriteByte(0)))
        return log.Return(false, "filename");
    if ((flags & 16) && (!out.WriteBytes(comments) || !out.WriteByte(0)))
        return log.Return(false, "comments");
    return true;
}

bool CGZipHeader::Uncompress(CStream& in, CStream& out)
{
    CLogger log("Uncompress");
    in.SetByteOrder(0);
    unsigned short magic = 0;
    if (!in.ReadWord16(magic) || magic != 0x1F8B)
        return log.Return(false, "invalid magic word");
    if (!Read(in))
        return log.Return(false, "header reading failed");
    // The stream out may already hold data. CRC and length cover only what this member appends:
    // with 100 bytes before and 250 inflated, the range is 100 to 350 and the expected size 250.
    const unsigned start = out.BufferCount();
    CDeflate inflater(2);
    inflater.SetMaxOutput(m_outputLimit);
    bool final = false;
    m_limitReached = false;
    if (!inflater.Uncompress(in, out, final, false))
    {
        // The inflater is local, so its reason for stopping has to be kept before it goes.
        m_limitReached = inflater.OutputLimitReached();
        return log.Return(false, "inflate failed");
    }
    // The inflater can succeed on data that stops between blocks; only the final block proves that
    // the deflate data is whole.
    if (!final)
        return log.Return(false, "inflate failed: the data ends before the last block");
    // The trailer starts at the next whole byte.
    in.ResetBitState();
    in.SetByteOrder(1);
    unsigned crc32 = 0, size = 0;
    if (!in.ReadWord32(crc32) || !in.ReadWord32(size))
        return log.Return(false, "trailer missing");
    const CByteArray& data = *out.GetByteArray();
    if (crc32 != Crc32Of(data, start, data.count))
        return log.Return(false, "crc mismatch");
    if (size != unsigned(data.count - start))
        return log.Return(false, "size mismatch");
    return true;
}

bool CGZipHeader::Compress(CStream& in, CStream& out, int level)
{
    CLogger log("Compress");
    const CByteArray& input = *in.GetByteArray();
    // The range is fixed before the deflater reads from in, since CRC and length must describe
    // exactly the bytes that were unread at this point.
    const unsigned from = in.GetPosition();
    const unsigned to = input.count;
    // Refused before the magic word, so that nothing of the member is written.
    if (extraField.count > kMaxExtraField)
        return log.Return(false, "header writing failed: extraField longer than 65535 bytes");
    out.SetByteOrder(0);
    if (!out.WriteWord16(0x1F8B))
        return log.Return(false, "magic word writing failed");
    if (!Write(out))
        return log.Return(false, "header writing failed");
    const unsigned crc32 = Crc32Of(input, from, to);
    CDeflate deflater(level);
    if (!deflater.Compress(in, out, true))
        return log.Return(false, "deflate failed");
    out.SetByteOrder(1);
    if (!out.WriteWord32(crc32) || !out.WriteWord32(to - from))
        return log.Return(false, "trailer writing failed");
    return true;
}
