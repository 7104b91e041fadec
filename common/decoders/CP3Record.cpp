/*
 * Converts between P3 records in memory and their bytes on the line. A received record goes
 * through Parse, which unescapes it into raw, checks start marker, length and CRC in that order
 * and then cuts the rest into details; the first failure ends it with status and errorText set. A
 * record to send begins in a Make function or with AddField, may be filled by the setters, and is
 * framed, checksummed and escaped by ToBytes. Both directions compute length and CRC on the
 * unescaped bytes. Parsing fills version, whereas ToBytes writes sendVersion, so the two cannot
 * stand in for each other.
 */
#include "common/decoders/CP3Record.h"

#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/Checksum.h"

#include <ctime>
#include <initializer_list>

namespace
{
const int LeastSignificantFirst = 1;

struct STorName
{
    unsigned int tor;
    const char* name;
};

const STorName torNames[] = {
    {0, "TOR_RESET"},          {1, "TOR_PASSING"},          {2, "TOR_STATUS"},
    {3, "TOR_VERSION"},        {4, "TOR_RESEND"},           {5, "TOR_CLEAR_PASSING"},
    {18, "TOR_TIMING_SETTING"}, {19, "TOR_SERVER_SETTINGS"}, {21, "TOR_SESSION"},
    {22, "TOR_NETWORK_SETTINGS"}, {24, "TOR_WATCHDOG"},      {32, "TOR_PING"},
    {36, "TOR_TIME"},          {40, "TOR_GENERAL_SETTINGS"}, {45, "TOR_SIGNALS"},
    {47, "TOR_LOOP_TRIGGER"},  {48, "TOR_GPS_INFO"},         {69, "TOR_FIRST_CONTACT"},
    {74, "TOR_TIMELINE"},      {65535, "TOR_ERROR"},
};

// GetValue passes over a field of another width, such as 3 bytes or none, and goes on to the next
// field with the same id.
bool ReadableWidth(unsigned n) { return n == 1 || n == 2 || n == 4 || n == 8; }

unsigned long long ReadLittleEndian(const unsigned char* p, unsigned n)
{
    unsigned long long value = 0;
    // The test comes before the decrement, so the unsigned index ends at 0. For the bytes 34 12
    // the value becomes 0x12 and then 0x1234.
    for (unsigned i = n; i-- > 0;)
        value = (value << 8) | p[i];
    return value;
}

unsigned long long NowMs()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<unsigned long long>(now.tv_sec) * 1000ull +
           static_cast<unsigned long long>(now.tv_nsec / 1000000);
}

CByteArray Utf8Of(const CString& text) { return text.toByteArray(0); }
} // namespace

bool detail::Read(CStream& in)
{
    data.count = 0;
    unsigned char length = 0;
    if (!in.ReadByte(id))
        return false;
    // An id with nothing after it counts as an empty field, not as a failure; a lone end marker
    // therefore reads as a field too.
    if (!in.ReadByte(length))
        length = 0;
    if (length == 0)
        return true;
    return in.ReadBytes(data, length);
}

bool detail::Write(CStream& out) const
{
    bool ok = out.WriteByte(id);
    // The write stands left of the && so that it runs even when an earlier one failed; ok only
    // gathers the results.
    ok = out.WriteByte(static_cast<unsigned char>(data.count & 0xFF)) && ok;
    if (data.count)
        ok = out.WriteBytes(data) && ok;
    return ok;
}

void detail::SetValue(unsigned long long value, unsigned width)
{
    // A shift by 64 bits or more is undefined, so the width is cut to the 8 bytes a value has.
    // With width 2, 0x1234 becomes the bytes 34 12.
    if (width > 8)
        width = 8;
    data.count = 0;
    for (unsigned i = 0; i < width; ++i)
        data.Append(static_cast<unsigned char>((value >> (8 * i)) & 0xFF), 1);
}

void detail::SetText(const CString& text) { data = Utf8Of(text); }

// The given version goes to sendVersion only; version stays 0 on a built record, so GetVersion
// does not return it.
CP3Record::CP3Record(unsigned short tor, unsigned short version)
    : sendVersion(version), version(0), length(0), crc(0), flags(0), tor(tor), status(StatusOk)
{
}

CP3Record::CP3Record(const CByteArray& bytes)
    : sendVersion(0), version(0), length(0), crc(0), flags(0), tor(0), status(StatusOk)
{
    Parse(bytes);
}

void CP3Record::Parse(const CByteArray& bytes)
{
    // Unescape: from the second byte on, an escape byte and the byte after it
    // stand for that byte minus 0x20.
    const unsigned n = bytes.count;
    // Unescaping never lengthens a record, so n bytes are enough. Empty input still gets one zero
    // byte, which makes p[0] readable and fails the marker test below.
    raw.Grow(n ? n : 1);
    unsigned char* out = raw.data;
    unsigned k = 0;
    if (n == 0)
        out[k++] = 0;
    else
    {
        const unsigned char* in = bytes.data;
        out[k++] = in[0];
        for (unsigned i = 1; i < n; ++i)
        {
            unsigned char b = in[i];
            // 8D AE becomes 8E. An escape byte in the last position has no byte to change and is
            // kept as it stands.
            if (b == EscapeMarker && i + 1 < n)
                b = static_cast<unsigned char>(in[++i] - 0x20);
            out[k++] = b;
        }
    }
    raw.count = k;

    const unsigned char* p = raw.data;
    // Bytes past the end read as 0, so the header of a record that is too short can be decoded
    // without reading outside raw.
    auto byteAt = [&](unsigned i) -> unsigned { return i < k ? p[i] : 0u; };
    auto wordAt = [&](unsigned i) -> unsigned short {
        return static_cast<unsigned short>(byteAt(i) | (byteAt(i + 1) << 8));
    };
    if (p[0] != StartMarker)
    {
        status = StatusBadRecord;
        errorText = CString("Invalid header");
        return;
    }
    version = static_cast<unsigned short>(byteAt(1));
    length = wordAt(2);
    crc = wordAt(4);
    flags = wordAt(6);
    tor = wordAt(8);
    // The length field counts the unescaped bytes with both markers, so it is compared with k and
    // not with the received count.
    if (length != k)
    {
        status = StatusBadLength;
        errorText = CString("Invalid length");
        return;
    }

    // The CRC covers the whole record with its own two bytes taken as 0.
    unsigned short computed;
    if (k >= 6)
    {
        const unsigned char c4 = raw.data[4], c5 = raw.data[5];
        raw.data[4] = 0;
        raw.data[5] = 0;
        computed = CalcCrc16Ccitt(raw);
        // The two bytes are put back so that raw keeps the record as it was received.
        raw.data[4] = c4;
        raw.data[5] = c5;
    }
    else
        computed = CalcCrc16Ccitt(raw, 6);
    if (computed != crc)
    {
        status = StatusCrcError;
        errorText = CString("CRC error");
        return;
    }

    // Fields until no byte remains; the end marker reads as a last empty field.
    // Most records hold a handful of fields: room for them at once rather
    // than in many small steps.
    details.Grow(8);
    // The header takes 10 bytes: marker 1, version 1, and length, CRC, flags and tor 2 each. A
    // shorter record that got this far yields no fields.
    unsigned i = 10;
    while (i < k)
    {
        const unsigned char id = p[i++];
        unsigned fieldLength = i < k ? p[i++] : 0;
        // The claim is compared with the bytes left, which cannot wrap because i never exceeds k.
        // With k = 20 and i = 14 a field of 6 bytes fits and one of 7 ends the parse; the fields
        // read before it stay in details.
        if (fieldLength > k - i)
        {
            status = StatusBadRecord;
            errorText = CString("Record reading failed");
            return;
        }
        // The slots past the count hold empty fields: the next one is filled in place.
        if (details.count >= details.capacity)
            details.Grow(details.count + 8);
        detail& field = details.data[details.count++];
        field.id = id;
        field.data.count = 0;
        if (fieldLength)
        {
            CByteArray& data = field.data;
            data.Grow(fieldLength);
            for (unsigned j = 0; j < fieldLength; ++j)
                data.data[j] = p[i + j];
            data.count = fieldLength;
            i += fieldLength;
        }
    }
}

CByteArray CP3Record::ToBytes()
{
    if (sendVersion == 0 && IsGlobalLogOn())
        LogGlobalLine(CString("BREIKKAA"));
    CByteArray plain;
    {
        // The stream lives only in this block, so it is gone before the finished bytes are patched
        // by index.
        CStream stream(&plain, LeastSignificantFirst);
        stream.WriteByte(StartMarker);
        stream.WriteByte(static_cast<unsigned char>(sendVersion & 0xFF));
        // These two words keep the places of length and CRC. The length must be filled in first
        // because the CRC covers it, and the CRC must be computed while its own bytes are still 0,
        // as Parse does it.
        stream.WriteWord16(0);
        stream.WriteWord16(0);
        stream.WriteWord16(flags);
        stream.WriteWord16(tor);
        for (unsigned i = 0; i < details.count; ++i)
            details.data[i].Write(stream);
        stream.WriteByte(EndMarker);
    }
    const unsigned n = plain.count;
    // Escaping does not count here. A record without fields has 10 header bytes and the end
    // marker, so its length is 11; one field of 4 data bytes makes it 17.
    length = static_cast<unsigned short>(n & 0xFFFF);
    plain.data[2] = static_cast<unsigned char>(length & 0xFF);
    plain.data[3] = static_cast<unsigned char>(length >> 8);
    crc = CalcCrc16Ccitt(plain);
    plain.data[4] = static_cast<unsigned char>(crc & 0xFF);
    plain.data[5] = static_cast<unsigned char>(crc >> 8);

    CByteArray line;
    // In the worst case every byte is escaped into two, so the writes below need no further
    // growth.
    line.Grow(2 * n);
    unsigned k = 0;
    line.data[k++] = StartMarker;
    // The first and last bytes are the real frame and go out bare. Everything between them is
    // escaped, length and CRC included, since those may take a marker's value by chance: 8E goes
    // out as 8D AE, 8F as 8D AF and 8D as 8D AD.
    for (unsigned i = 1; i + 1 < n; ++i)
    {
        const unsigned char b = plain.data[i];
        if (b == EscapeMarker || b == StartMarker || b == EndMarker)
        {
            line.data[k++] = EscapeMarker;
            line.data[k++] = static_cast<unsigned char>(b + 0x20);
        }
        else
            line.data[k++] = b;
    }
    line.data[k++] = EndMarker;
    line.count = k;
    return line;
}

// A result of 0 can mean a stored zero as well as no readable field with that id; a caller cannot
// tell them apart.
unsigned long long CP3Record::GetValue(unsigned char id) const
{
    for (unsigned i = 0; i < details.count; ++i)
    {
        const detail& field = details.data[i];
        if (field.id == id && ReadableWidth(field.data.count))
            return ReadLittleEndian(field.data.data, field.data.count);
    }
    return 0;
}

CString CP3Record::GetText(unsigned char id) const
{
    for (unsigned i = 0; i < details.count; ++i)
    {
        if (details.data[i].id == id)
            return details.data[i].data.toString();
    }
    return CString();
}

void CP3Record::SetValue(unsigned char id, unsigned long long value, unsigned width)
{
    for (unsigned i = 0; i < details.count; ++i)
    {
        if (details.data[i].id == id)
            details.data[i].SetValue(value, width);
    }
}

void CP3Record::SetText(unsigned char id, const CString& text)
{
    for (unsigned i = 0; i < details.count; ++i)
    {
        if (details.data[i].id == id)
            details.data[i].SetText(text);
    }
}

void CP3Record::AddField(unsigned char id, unsigned long long value, unsigned width)
{
    detail field(id);
    field.SetValue(value, width);
    details.Append(field, 1);
}

CString CP3Record::GetDecoderTypeName() const
{
    const unsigned long long type = GetValue(1);
    // A received version 1 record without a type number carries its name as text in field 2. A
    // built record has version 0 and never comes here.
    if (type == 0 && version == 1)
        return GetText(2);
    switch (type)
    {
    case 16:
        return CString("AMBrc");
    case 17:
        return CString("AMBMX");
    case 18:
        return CString("TranX");
    case 19:
    case 20:
        return CString("TranX Pro");
    default:
        return CString("Unknown decoder type: %").Arg(type);
    }
}

void CP3Record::debugRecord() const
{
    CLogger logger("debugRecord");
    logger.Log(CString("TOR     = %").Arg(static_cast<unsigned int>(tor)));
    logger.Log(CString("Version = %").Arg(static_cast<unsigned int>(version)));
    logger.Log(CString("Flags   = %").Arg(static_cast<unsigned int>(flags)));
    for (unsigned i = 0; i < details.count; ++i)
    {
        const detail& field = details.data[i];
        logger.Log(CString("%:%")
                       .Arg(static_cast<unsigned int>(field.id))
                       .Arg(field.data.toHex(false, false, false, false, 0).toString()));
    }
}

CString CP3Record::GetTorName(unsigned int tor)
{
    for (const STorName& entry : torNames)
    {
        if (entry.tor == tor)
            return CString(entry.name);
    }
    return CString();
}

// With emptyFields the record carries seven ids without data, 2 bytes each, which makes 25 bytes
// before escaping.
CP3Record CP3Record::MakeVersion(bool emptyFields, unsigned short version)
{
    CP3Record record(TOR_VERSION, version);
    if (emptyFields)
    {
        for (unsigned char id : {1, 2, 3, 4, 8, 10, 12})
            record.AddField(id);
        return record;
    }
    record.AddField(1, 18, 1);
    record.AddField(2);
    // The index relies on the order of the AddField calls: the field appended second is number 1.
    // A field inserted before it would shift this index and the one below.
    record.details.data[1].SetText(CString("Lapwright Simulator"));
    record.AddField(3);
    record.details.data[2].SetText(CString("1.0"));
    record.AddField(4, 1, 4);
    // Milliseconds are scaled to microseconds, the unit that the time accessors such as GetId1Ms
    // divide back.
    record.AddField(8, NowMs() * 1000ull, 8);
    record.AddField(10, 1, 2);
    record.AddField(12, 0, 4);
    return record;
}

CP3Record CP3Record::MakeTimingSetting(unsigned short version)
{
    CP3Record record(TOR_TIMING_SETTING, version);
    record.AddField(3, 40, 4);
    record.AddField(4, 40, 4);
    record.AddField(5, 5000, 4);
    return record;
}

CP3Record CP3Record::MakeTime(bool allFields, unsigned short version)
{
    CP3Record record(TOR_TIME, version);
    if (allFields)
    {
        for (unsigned char id : {1, 2, 3, 4, 8, 10, 12})
            record.AddField(id);
    }
    else
        record.AddField(1);
    return record;
}

CP3Record CP3Record::MakeSession(unsigned short version)
{
    CP3Record record(TOR_SESSION, version);
    record.AddField(3);
    record.AddField(4);
    return record;
}

CP3Record CP3Record::MakeResend(unsigned int from, unsigned int to, unsigned short version)
{
    CP3Record record(TOR_RESEND, version);
    record.AddField(1, from, 4);
    // A to of 0 leaves field 2 out altogether, so the record names only where to begin.
    if (to != 0)
        record.AddField(2, to, 4);
    return record;
}

CP3Record CP3Record::MakePassing(bool allFields, unsigned short version)
{
    CP3Record record(TOR_PASSING, version);
    if (allFields)
    {
        // The ids go on the line in this order, which is not ascending: 19 stands between 3 and 4.
        for (unsigned char id : {1, 3, 19, 4, 16, 5, 6, 8, 10, 14, 15, 20, 48, 49, 129})
            record.AddField(id);
    }
    else
    {
        for (unsigned char id : {1, 3, 4, 6})
            record.AddField(id);
    }
    return record;
}

CP3Record CP3Record::MakeSignals(unsigned short version)
{
    CP3Record record(TOR_SIGNALS, version);
    for (unsigned char id : {1, 2, 3, 4})
        record.AddField(id);
    return record;
}

CP3Record CP3Record::MakeError(unsigned short version)
{
    CP3Record record(TOR_ERROR, version);
    record.AddField(1);
    record.AddField(2);
    return record;
}

CP3Record CP3Record::MakeGeneralSettings(bool emptyFields, unsigned short version)
{
    CP3Record record(TOR_GENERAL_SETTINGS, version);
    // Unlike MakeVersion, emptyFields here means no fields at all, so the record is just header
    // and end marker.
    if (!emptyFields)
    {
        record.AddField(1, 5, 2);
        record.AddField(3, NowMs() / 1000ull, 4);
    }
    return record;
}

CP3Record CP3Record::MakeClearPassing(unsigned short version) { return CP3Record(TOR_CLEAR_PASSING, version); }
