/*
 * Tests how commands for the reader are framed, how its settings block is filled, and how
 * responses and tag records are read back. Hex strings become bytes, pass through the class under
 * test, and the result is compared with literal hex or with a line printed by a Python fake. Both
 * directions carry two marker bytes, a two-byte length with the high byte first, an ff byte, the
 * command, data and a checksum; a response has a status byte before its data. The tag records go
 * through a real CSimpleDecoder whose state lasts across the cases of its test.
 */
#include "common/base/CStream.h"
#include "common/decoders/CDecoderSettings.h"
#include "common/decoders/CSimpleDecoder.h"
#include "common/decoders/CUHF8V2Command.h"
#include "common/decoders/UhfTagNumber.h"
#include "common/race/CEvents.h"
#include "tests/base/LogCapture.h"
#include "tests/decoders/FakePeer.h"

#include <gtest/gtest.h>

namespace
{
// The trailing space separates the arguments that FakeLine appends. LW_TEST_DATA_DIR must be a
// string literal, because it is joined to the script name before the + is applied.
const std::string kFake = std::string("/usr/bin/python3 ") + LW_TEST_DATA_DIR "/fake_uhf8_reader.py v2 ";

// Two digits make one byte, so "5357" gives 53 57. A last odd digit is dropped, and a pair that
// does not start with a hex digit makes std::stoi throw.
CByteArray FromHex(const std::string& hex)
{
    CByteArray out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.Append(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)), 1);
    return out;
}

// Writes the high half of a byte first and in lower case, so the text can be compared directly
// with the literals and with the fake's output.
std::string ToHex(const CArray<unsigned char>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < bytes.count; ++i)
    {
        out += digits[bytes.data[i] >> 4];
        out += digits[bytes.data[i] & 15];
    }
    return out;
}

// Starts a new fake for one request and takes its first line. If the script prints nothing the
// line stays empty, and the caller's comparison then fails.
std::string FakeLine(const std::string& arguments)
{
    CPeerProcess fake(kFake + arguments);
    std::string line;
    fake.Line(line);
    return line;
}

bool ReadResponse(const std::string& hex, CUHF8V2Command& response)
{
    CStream stream(FromHex(hex), 0);
    return response.Read(stream);
}

// The antennas argument is a bit mask, with bit 0 for ant1 up to bit 3 for ant4: 0x06 turns on
// ant2 and ant3.
CDecoderSettings Settings(int power, bool beep, int region, unsigned antennas)
{
    CDecoderSettings settings;
    settings.power = power;
    settings.beep = beep;
    settings.region = region;
    settings.ant1 = antennas & 1;
    settings.ant2 = antennas & 2;
    settings.ant3 = antennas & 4;
    settings.ant4 = antennas & 8;
    return settings;
}

// A tag record: length, tag type, antenna, EPC, RSSI.
std::string Record(const std::string& epc, int antenna = 1, int rssi = 0x40)
{
    char head[16];
    // The length counts the type, antenna and RSSI bytes plus the EPC, but not itself: the EPC
    // 0a0b0c01 has 4 bytes, so the record starts with 07. Antenna and RSSI must fit in one byte,
    // or extra digits would shift the record.
    std::snprintf(head, sizeof head, "%02x%02x%02x", static_cast<unsigned>(epc.size() / 2 + 3), 0x21, antenna);
    char tail[4];
    std::snprintf(tail, sizeof tail, "%02x", rssi);
    return head + epc + tail;
}
} // namespace

TEST(CUHF8V2CommandTest, CommandsFrameAsTheReaderExpects)
{
    const std::string block = "020100001a01044e000000000100001e0a0f000104";
    struct Case
    {
        int command;
        std::string data;
        const char* frame;
    } cases[] = {
        {0x20, "", "53570003ff2034"},
        {0x10, "", "53570003ff1044"},
        {0x01, "", "53570003ff0153"},
        {0x21, "c155" + block, "5357001aff21c155020100001a01044e000000000100001e0a0f00010459"},
    };
    for (const Case& c : cases)
    {
        CUHF8V2Command command(c.command, FromHex(c.data));
        // The last byte brings the sum of the whole frame to zero modulo 256: 53+57+00+03+ff+20 is
        // 1cc in hex, and cc+34 is 100.
        EXPECT_EQ(ToHex(command.toByteArray()), c.frame) << c.command;
        EXPECT_EQ(FakeLine("command " + std::to_string(c.command) + " " + c.data), c.frame);
        // The length covers the ff byte, the command, the data and the checksum. The 23 data bytes
        // of the last case give 26, which is the 001a in its frame.
        EXPECT_EQ(command.length, FromHex(c.data).count + 3);
    }
}

TEST(CUHF8V2CommandTest, TheBlockFollowsTheSettings)
{
    // In the expected block, counted from 0, byte 0 follows network (02 or 00), byte 4 is the
    // power, byte 5 the beep, bytes 7 and 8 depend on the region, and byte 19 is the antenna mask.
    // A power of 0x1FF keeps just its low byte, ff.
    struct Case
    {
        int power;
        bool beep;
        int region;
        unsigned antennas;
        bool network;
        const char* block;
    } cases[] = {
        {26, true, 2, 1, true, "020100001a01044e000000000100001e0a0f000104"},
        {30, false, 5, 0x0F, false, "000100001e00044bc0000000010000" "1e0a0f000f04"},
        {0x1FF, false, 4, 0x06, true, "02010000ff000431800000000100001e0a0f000604"},
        {10, true, 7, 0, false, "000100000a010413400000000100001e0a0f000004"},
    };
    for (const Case& c : cases)
    {
        CUHF8V2DeviceParam param;
        param.FromSettings(Settings(c.power, c.beep, c.region, c.antennas), c.network);
        CByteArray bytes(param.bytes, CUHF8V2DeviceParam::kSize);
        EXPECT_EQ(ToHex(bytes), c.block) << c.region;
        EXPECT_EQ(ToHex(param.toByteArray()), std::string("c155") + c.block);
    }
}

TEST(CUHF8V2CommandTest, ARegionOutsideOneToSevenKeepsTheBandByteWithBitSix)
{
    for (int region : {0, 8, -1, 100})
    {
        CUHF8V2DeviceParam param;
        // Bytes 7 and 8 get values beforehand to show what an unknown region does to them: byte 7
        // gains bit 0x40 (13 becomes 53) and byte 8 is cleared.
        param.bytes[7] = 0x13;
        param.bytes[8] = 0x80;
        param.FromSettings(Settings(20, false, region, 1), true);
        EXPECT_EQ(param.bytes[7], 0x53u) << region;
        EXPECT_EQ(param.bytes[8], 0x00u) << region;
        CUHF8V2DeviceParam fresh;
        fresh.FromSettings(Settings(20, false, region, 1), true);
        EXPECT_EQ(fresh.bytes[7], 0x40u);
        EXPECT_EQ(fresh.bytes[8], 0x00u);
    }
}

TEST(CUHF8V2CommandTest, TheBlockReadsTwentyOneBytesAndKeepsWhatCameBeforeAShortEnd)
{
    CUHF8V2DeviceParam param;
    // The stream holds 22 bytes, so the one left over shows that Read stops after the block's 21.
    CStream whole(FromHex("000102030405060708090a0b0c0d0e0f1011121314ff"), 0);
    ASSERT_TRUE(param.Read(whole));
    EXPECT_EQ(param.bytes[20], 0x14u);
    EXPECT_EQ(whole.Count(), 1u);
    // The same param is read again on purpose. The three bytes present overwrite the first three,
    // while byte 3 keeps the 03 of the first read, so after a failed Read the block is a mix of
    // old and new.
    CStream shorter(FromHex("aabbcc"), 0);
    EXPECT_FALSE(param.Read(shorter));
    EXPECT_EQ(param.bytes[2], 0xCCu);
    EXPECT_EQ(param.bytes[3], 0x03u);
}

TEST(CUHF8V2CommandTest, ResponsesFromTheFakeReadBack)
{
    struct Case
    {
        int command;
        int status;
        std::string data;
    } cases[] = {
        {0x21, 1, ""},
        {0x01, 1, "0000"},
        {0x10, 1, "12340a0b0c0d"},
        {0x20, 0, "c155" + std::string(42, '0')},
        // More than 255 bytes: the length takes both bytes.
        {0x45, 1, std::string(600, 'a')},
    };
    for (const Case& c : cases)
    {
        CUHF8V2Command response(1);
        const std::string frame = FakeLine("response " + std::to_string(c.command) + " " + std::to_string(c.status) + " " + c.data);
        ASSERT_TRUE(ReadResponse(frame, response)) << frame;
        EXPECT_EQ(response.command, c.command);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(ToHex(response.data), c.data);
        // A response counts one byte more than a command because of its status. The 600 digits are
        // 300 bytes, so the length is 304, or 0130 in hex.
        EXPECT_EQ(response.length, c.data.size() / 2 + 4);
    }
}

TEST(CUHF8V2CommandTest, AChecksumMismatchIsLoggedAndKeepsTheCommand)
{
    CLogCapture log;
    // Built with command 1, so finding 0x20 afterwards shows that the command was taken from the
    // frame although Read returned false.
    CUHF8V2Command response(1);
    EXPECT_FALSE(ReadResponse("43540004ff200100", response));
    EXPECT_EQ(response.command, 0x20);
    EXPECT_TRUE(CLogCapture::Contains("verifyChecksum - IN"));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Checksum: 45 != 00"));
    CLogCapture::ClearTexts();
    // Each frame ends before its checksum could be compared: the first six are cut at successive
    // points, and the last one announces 8 bytes but brings 4.
    for (const char* frame : {"", "4354", "43540004", "43540004ff", "43540004ff20", "43540004ff2001", "43540008ff200101"})
        EXPECT_FALSE(ReadResponse(frame, response)) << frame;
    // Both texts checked above contain this word, so its absence means that a short frame fails
    // before the checksum is looked at.
    EXPECT_FALSE(CLogCapture::Contains("Checksum"));
}

TEST(CUHF8V2CommandTest, TagRecordsAreRegisteredUntilOneRunsShort)
{
    CLogCapture log;
    CEvents queue(100);
    CDecoderSettings settings;
    settings.triggerTime = 60000;
    // Shared by all cases, so the expected tag counts are running totals: 1, then 1+3, then 4 plus
    // the one whole record that precedes the cut one.
    CSimpleDecoder hits(&queue, settings);
    struct Case
    {
        unsigned count;
        std::string records;
        bool ok;
        unsigned tags;
    } cases[] = {
        {1, Record("e2000017221101441890abcd"), true, 1},
        {3, Record("0a0b0c01") + Record("0a0b0c02", 2) + Record("0a0b0c03", 4), true, 4},
        {2, Record("0b0b0c01") + Record("0b0b0c02").substr(0, 8), false, 5},
        {1, "02" "2101", false, 5}, // no EPC byte
        {0, "", true, 5},
    };
    for (const Case& c : cases)
    {
        CLogCapture::ClearTexts();
        CStream stream(FromHex(c.records), 0);
        EXPECT_EQ(ReadUHF8V2Tags(c.count, stream, hits), c.ok) << c.records;
        EXPECT_EQ(hits.GetTagCount(), c.tags) << c.records;
        EXPECT_EQ(CLogCapture::Contains("ERROR: Tag reading error!"), !c.ok);
    }
    // The texts were last cleared before the case with a count of 0, so the entry line is logged
    // even when there is no record to read.
    EXPECT_TRUE(CLogCapture::Contains("readTags - IN"));
    CLogCapture::ClearTexts();
    // The log shows type, antenna and RSSI in decimal (21 hex is 33) but the EPC in hex, even
    // though these EPC bytes are ASCII digits.
    CStream one(FromHex(Record("313233343536373839", 2, 200)), 0);
    ASSERT_TRUE(ReadUHF8V2Tags(1, one, hits));
    EXPECT_TRUE(CLogCapture::Contains("tag type    = 33"));
    EXPECT_TRUE(CLogCapture::Contains("antenna     = 2"));
    EXPECT_TRUE(CLogCapture::Contains("rssi        = 200"));
    EXPECT_TRUE(CLogCapture::Contains("EPC         = 313233343536373839"));
    EXPECT_TRUE(CLogCapture::Contains("Transponder = 42653"));
}

TEST(CUHF8V2CommandTest, CommandTextsAreStoredExactly)
{
    // The texts are compared byte for byte, spelling and spacing included; E2 80 99 is the UTF-8
    // form of a curly apostrophe. Some codes share a text, and the last two rows show the fallback
    // for codes without one, including 0x25 in the middle of the range.
    struct Case
    {
        int code;
        const char* text;
    } cases[] = {
        {0x01, "Inventory tag (For command mode)"},
        {0x02, "The function is used to read part or all of a Tag\xE2\x80\x99s Password, EPC, TID, or User memory."},
        {0x03, "The function is used to write several words in a Tag\xE2\x80\x99s Reserved, EPC, TID, or User memory."},
        {0x10, "Read system param"},
        {0x20, "Read device param"},
        {0x21, "Set device param"},
        {0x22, "Default device param"},
        {0x28, "Default device param"},
        {0x23, "Read one param"},
        {0x24, "Set one param"},
        {0x26, "Read device net param"},
        {0x27, "Set device net param"},
        {0x2B, "Read device time"},
        {0x2C, "Set device time"},
        {0x2E, "Read device special param"},
        {0x2F, "Set device special param"},
        {0x40, "Stop reading (For active mode)"},
        {0x41, "Start reading (For active mode)"},
        {0x45, "Active mode device send data"},
        {0x85, "Close relay"},
        {0x86, "Close relay"},
        {0xE0, "Check UHFModule status"},
        {0xE1, "Check antana status ( For multi-channel ant reader )"},
        {0xFF, "Heartbeat packet (For tcp client of reader in WIFI and RJ45)"},
        {0x25, "Unknown code"},
        {0x00, "Unknown code"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(CUHF8V2Messages::getMessage(c.code).c_str(), c.text) << c.code;
}
