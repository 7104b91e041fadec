/*
 * Checks the CRC, the byte layout and the parsing of CP3Record by building records, turning them
 * into line bytes and reading those back. Expected lines are kept as hex and compared as text, so
 * a failure prints readable bytes. The CRC has its own bit-by-bit reference, which is tied to a
 * fixed check value and then compared with CalcCrc16Ccitt on random input. The parse failure test
 * uses that same function to renew the CRC of a line it has altered.
 */
#include "common/base/Checksum.h"
#include "common/decoders/CP3Record.h"
#include "tests/base/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>
#include <string>

namespace
{
CByteArray Hex(const char* text)
{
    CByteArray bytes;
    bytes.SetHex(CString(text));
    return bytes;
}

// The longest piece is a space, two digits and the terminating null, which just fills the
// four-byte buffer.
std::string HexOf(const CByteArray& bytes)
{
    std::string out;
    char buffer[4];
    for (unsigned i = 0; i < bytes.count; ++i)
    {
        snprintf(buffer, sizeof buffer, i ? " %02X" : "%02X", bytes.data[i]);
        out += buffer;
    }
    return out;
}

// The register as the decoders compute it, written out bit by bit from the
// table's definition: polynomial 0x1021, most significant bit first.
unsigned short TableEntry(unsigned i)
{
    // Bits pushed above bit 15 may stay in value, as only bit 15 is tested and the last mask
    // removes them. For i = 1, seven shifts take 0x0100 to 0x8000 and the eighth gives 0x10000 ^
    // 0x1021, masked to 0x1021.
    unsigned value = i << 8;
    for (int bit = 0; bit < 8; ++bit)
        value = (value & 0x8000) ? ((value << 1) ^ 0x1021) : (value << 1);
    return static_cast<unsigned short>(value & 0xFFFF);
}

// The message byte enters at the low end of the register, and only the old high byte picks the
// table entry. With the first byte 0x31, 0xFFFF becomes 0xFF00 ^ 0x31 ^ 0x1EF0 = 0xE1C1. The
// common form that mixes the byte into the index would give 0x29B1 for "123456789", not 0xA69D.
unsigned short ReferenceCrc(const CByteArray& bytes)
{
    unsigned reg = 0xFFFF;
    for (unsigned i = 0; i < bytes.count; ++i)
        reg = ((reg << 8) ^ bytes.data[i] ^ TableEntry(reg >> 8)) & 0xFFFF;
    return static_cast<unsigned short>(reg);
}
} // namespace

TEST(CP3RecordCrcTest, TableAndCheckValue)
{
    EXPECT_EQ(TableEntry(1), 0x1021);
    EXPECT_EQ(TableEntry(255), 0x1EF0);
    CByteArray check("123456789", 9);
    EXPECT_EQ(ReferenceCrc(check), 0xA69D);
    EXPECT_EQ(CalcCrc16Ccitt(check), 0xA69D);

    // The fixed seed repeats the same 200 inputs in every run, so a failure can be met again.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round)
    {
        CByteArray bytes;
        const unsigned n = 1 + random() % 64;
        for (unsigned i = 0; i < n; ++i)
            bytes.Append(static_cast<unsigned char>(random()), 1);
        ASSERT_EQ(CalcCrc16Ccitt(bytes), ReferenceCrc(bytes)) << HexOf(bytes);
    }
}

TEST(CP3RecordTest, BuildersGiveTheKnownLineBytes)
{
    struct SCase
    {
        const char* name;
        CP3Record record;
        const char* line;
        unsigned short crc;
    };
    // Numbers go low byte first: CRC 0x95EF is sent as EF 95. The bytes 8E and 8F frame a record,
    // so inside it they are sent as 8D and the byte plus 0x20: 142 (8E) becomes 8D AE. The length
    // counts the bytes before this escaping, which is why the third line still says 17 (23)
    // although 25 bytes are sent.
    SCase cases[] = {
        {"resend 5..9 v2", CP3Record::MakeResend(5, 9, 2),
         "8E 02 17 00 EF 95 00 00 04 00 01 04 05 00 00 00 02 04 09 00 00 00 8F", 0x95EF},
        {"resend 5..9 v1", CP3Record::MakeResend(5, 9, 1),
         "8E 01 17 00 3A CB 00 00 04 00 01 04 05 00 00 00 02 04 09 00 00 00 8F", 0xCB3A},
        {"resend 142..143 v2", CP3Record::MakeResend(142, 143, 2),
         "8E 02 17 00 1C A7 00 00 04 00 01 04 8D AE 00 00 00 02 04 8D AF 00 00 00 8F", 0xA71C},
        {"session v2", CP3Record::MakeSession(2), "8E 02 0F 00 DD CC 00 00 15 00 03 00 04 00 8F", 0xCCDD},
        {"clear passing v2", CP3Record::MakeClearPassing(2), "8E 02 0B 00 69 8C 00 00 05 00 8F", 0x8C69},
    };
    for (SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CByteArray line = c.record.ToBytes();
        EXPECT_EQ(HexOf(line), HexOf(Hex(c.line)));
        EXPECT_EQ(c.record.crc, c.crc);
        // Ten header bytes and the end marker make 11. Two fields of id, size and four data bytes
        // add 12, and two empty fields of two bytes each add 4.
        EXPECT_EQ(c.record.length, c.record.tor == 4 ? 23 : (c.record.tor == 21 ? 15 : 11));

        CP3Record parsed(line);
        EXPECT_EQ(parsed.status, 0);
        EXPECT_EQ(parsed.errorText, CString());
        EXPECT_EQ(parsed.tor, c.record.tor);
        EXPECT_EQ(parsed.GetVersion(), c.record.sendVersion);
        EXPECT_EQ(parsed.crc, c.crc);
        EXPECT_EQ(parsed.raw.count, c.record.length);
        // Every built field comes back, then the end marker as an empty field.
        ASSERT_EQ(parsed.details.count, c.record.details.count + 1);
        for (unsigned i = 0; i < c.record.details.count; ++i)
        {
            EXPECT_EQ(parsed.details.data[i].id, c.record.details.data[i].id);
            EXPECT_TRUE(parsed.details.data[i].data == c.record.details.data[i].data);
        }
        EXPECT_EQ(parsed.details.GetLast().id, 0x8F);
    }
}

TEST(CP3RecordTest, ResendWithoutEndCarriesTheFirstFieldOnly)
{
    CP3Record record = CP3Record::MakeResend(77, 0, 2);
    ASSERT_EQ(record.details.count, 1u);
    EXPECT_EQ(record.details.data[0].id, 1);
    CP3Record parsed(record.ToBytes());
    EXPECT_EQ(parsed.status, 0);
    EXPECT_EQ(parsed.GetValue(1), 77u);
    EXPECT_EQ(parsed.GetValue(2), 0u);
}

TEST(CP3RecordTest, ParseFailuresAndTheirTexts)
{
    const CByteArray good = CP3Record::MakeResend(5, 9, 2).ToBytes();

    CByteArray longer = good;
    // The CRC covers the length bytes too, so this change breaks both; status 6 instead of 1 shows
    // that the length is reported first.
    longer.data[2] = 24; // one byte more than there is

    CByteArray flipped = good;
    // Offset 12 is the low byte of field 1's value, which turns from 5 to 1 while frame and length
    // stay right.
    flipped.data[12] ^= 0x04; // inside field 1

    // A field that declares more bytes than remain (the end marker included).
    CP3Record shortField(4, 2);
    shortField.AddField(1, 5, 4);
    shortField.AddField(2, 9, 4);
    CByteArray cut = shortField.ToBytes();
    cut.data[17] = 6; // field 2 claims 6 bytes, 5 remain
    // The CRC must still match for the fields to be read.
    {
        // The CRC is taken over the whole line with its own two bytes set to zero, and is then
        // stored low byte first.
        CByteArray plain = cut;
        plain.data[4] = 0;
        plain.data[5] = 0;
        const unsigned short crc = CalcCrc16Ccitt(plain);
        cut.data[4] = crc & 0xFF;
        cut.data[5] = crc >> 8;
    }

    struct SCase
    {
        const char* name;
        CByteArray bytes;
        int status;
        const char* text;
        unsigned fields;
    };
    // Status 2 stands for two failures that only the text tells apart. The second line is a full
    // record behind an extra 00: the parser does not search ahead for the start marker.
    const SCase cases[] = {
        {"empty", CByteArray(), 2, "Invalid header", 0},
        {"no start marker", Hex("00 8E 02 0B 00 69 8C 00 00 05 00 8F"), 2, "Invalid header", 0},
        {"length one too many", longer, 6, "Invalid length", 0},
        {"flipped bit", flipped, 1, "CRC error", 0},
        {"field too long", cut, 2, "Record reading failed", 1},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CP3Record parsed(c.bytes);
        EXPECT_EQ(parsed.status, c.status);
        EXPECT_EQ(parsed.errorText, CString(c.text));
        EXPECT_EQ(parsed.details.count, c.fields);
    }
    // The fields read before the bad one stay readable.
    CP3Record kept(cut);
    EXPECT_EQ(kept.GetValue(1), 5u);
}

// An empty field takes up its id and size bytes only; a wrong step here would misread the fields
// behind it.
TEST(CP3RecordTest, EmptyFieldThenFurtherFields)
{
    CP3Record record(1, 2);
    record.AddField(3);
    record.AddField(1, 0x12345678, 4);
    record.AddField(6, 9, 2);
    CP3Record parsed(record.ToBytes());
    ASSERT_EQ(parsed.status, 0);
    ASSERT_EQ(parsed.details.count, 4u);
    EXPECT_EQ(parsed.details.data[0].id, 3);
    EXPECT_EQ(parsed.details.data[0].data.count, 0u);
    EXPECT_EQ(parsed.GetValue(1), 0x12345678u);
    EXPECT_EQ(parsed.GetValue(6), 9u);
    EXPECT_EQ(parsed.GetValue(3), 0u);
}

// GetValue goes on to the next field of the same id when a width can't be read as a number, so the
// 8-byte field 4 is found behind the 3-byte one. With no readable field left, as for id 5, it
// gives 0.
TEST(CP3RecordTest, GetValuePassesOverUnreadableWidths)
{
    CP3Record record(1, 2);
    record.AddField(4, 0xABCDEF, 3);
    record.AddField(4, 0x1122334455667788ull, 8);
    record.AddField(5, 0x010203, 3);
    CP3Record parsed(record.ToBytes());
    ASSERT_EQ(parsed.status, 0);
    EXPECT_EQ(parsed.GetValue(4), 0x1122334455667788ull);
    EXPECT_EQ(parsed.GetValue(5), 0u);
    EXPECT_EQ(parsed.GetId4Ms(), 0x1122334455667788ull / 1000);
}

// The builder makes fields 1, 3, 4 and 6, so setting id 99 adds nothing. SetId4Time takes
// milliseconds and stores microseconds: 1500 becomes 1500000.
TEST(CP3RecordTest, SetValueAndSetTextChangeExistingFieldsOnly)
{
    CP3Record record = CP3Record::MakePassing(false, 2);
    record.SetValue(3, 4242, 4);
    record.SetValue(99, 1, 4);
    record.SetId4Time(1500);
    record.SetText(1, CString("x"));
    EXPECT_EQ(record.details.count, 4u);
    EXPECT_EQ(record.GetValue(3), 4242u);
    EXPECT_EQ(record.GetValue(4), 1500000u);
    EXPECT_EQ(record.GetText(1), CString("x"));
    // A width of 0 empties the field but leaves it in the list.
    record.SetValue(3, 7, 0);
    EXPECT_EQ(record.details.data[1].data.count, 0u);
}

// Type 0 takes its name from the text of field 2 in version 1, but counts as unknown in version 2.
TEST(CP3RecordTest, DecoderTypeNames)
{
    struct SCase
    {
        unsigned long long type;
        unsigned short version;
        const char* name;
    };
    const SCase cases[] = {
        {16, 2, "AMBrc"},     {17, 2, "AMBMX"},     {18, 1, "TranX"},
        {19, 2, "TranX Pro"}, {20, 1, "TranX Pro"}, {0, 1, "Field two"},
        {0, 2, "Unknown decoder type: 0"}, {33, 2, "Unknown decoder type: 33"},
    };
    for (const SCase& c : cases)
    {
        CP3Record record(3, c.version);
        record.AddField(1, c.type, 1);
        // SetText does not create a field, so an empty one is added first.
        record.AddField(2);
        record.SetText(2, CString("Field two"));
        CP3Record parsed(record.ToBytes());
        ASSERT_EQ(parsed.status, 0);
        EXPECT_EQ(parsed.GetDecoderTypeName(), CString(c.name)) << c.type << " v" << c.version;
    }
}

TEST(CP3RecordTest, BuilderFieldLists)
{
    struct SCase
    {
        const char* name;
        CP3Record record;
        unsigned short tor;
        std::vector<int> ids;
    };
    const SCase cases[] = {
        {"version request", CP3Record::MakeVersion(true, 2), 3, {1, 2, 3, 4, 8, 10, 12}},
        {"version reply", CP3Record::MakeVersion(false, 2), 3, {1, 2, 3, 4, 8, 10, 12}},
        {"timing", CP3Record::MakeTimingSetting(2), 18, {3, 4, 5}},
        {"time all", CP3Record::MakeTime(true, 1), 36, {1, 2, 3, 4, 8, 10, 12}},
        {"time", CP3Record::MakeTime(false, 1), 36, {1}},
        {"passing all", CP3Record::MakePassing(true, 2), 1,
         {1, 3, 19, 4, 16, 5, 6, 8, 10, 14, 15, 20, 48, 49, 129}},
        {"passing", CP3Record::MakePassing(false, 2), 1, {1, 3, 4, 6}},
        {"signals", CP3Record::MakeSignals(2), 45, {1, 2, 3, 4}},
        {"error", CP3Record::MakeError(2), 65535, {1, 2}},
        {"general empty", CP3Record::MakeGeneralSettings(true, 2), 40, {}},
        {"general", CP3Record::MakeGeneralSettings(false, 2), 40, {1, 3}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.record.tor, c.tor);
        ASSERT_EQ(c.record.details.count, c.ids.size());
        for (unsigned i = 0; i < c.ids.size(); ++i)
            EXPECT_EQ(c.record.details.data[i].id, c.ids[i]);
    }
    CP3Record timing = CP3Record::MakeTimingSetting(2);
    EXPECT_EQ(timing.GetValue(3), 40u);
    EXPECT_EQ(timing.GetValue(4), 40u);
    EXPECT_EQ(timing.GetValue(5), 5000u);
    EXPECT_EQ(timing.details.data[2].data.count, 4u);
    CP3Record reply = CP3Record::MakeVersion(false, 2);
    EXPECT_EQ(reply.GetValue(1), 18u);
    EXPECT_EQ(reply.GetText(2), CString("Lapwright Simulator"));
    EXPECT_EQ(reply.GetText(3), CString("1.0"));
    // The request names the same seven ids as the reply but carries no data in them.
    CP3Record request = CP3Record::MakeVersion(true, 2);
    for (unsigned i = 0; i < request.details.count; ++i)
        EXPECT_EQ(request.details.data[i].data.count, 0u);
}

TEST(CP3RecordTest, VersionZeroIsLoggedAndBuiltAllTheSame)
{
    // The capture has to exist before the record is built, or the message would be missed.
    CLogCapture log;
    CP3Record record = CP3Record::MakeClearPassing(0);
    const CByteArray line = record.ToBytes();
    EXPECT_EQ(line.count, 11u);
    bool found = false;
    for (const std::string& text : CLogCapture::Texts())
        found = found || text == "BREIKKAA";
    EXPECT_TRUE(found);
}

TEST(CP3RecordTest, TorNames)
{
    EXPECT_EQ(CP3Record::GetTorName(1), CString("TOR_PASSING"));
    EXPECT_EQ(CP3Record::GetTorName(65535), CString("TOR_ERROR"));
    EXPECT_EQ(CP3Record::GetTorName(74), CString("TOR_TIMELINE"));
    EXPECT_EQ(CP3Record::GetTorName(7), CString());
}
