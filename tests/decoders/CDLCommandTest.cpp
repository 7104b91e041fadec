/*
 * Checks the CDLCommand frames, the tables and command lists built on them, and the numbers
 * derived from tag EPCs. Frames and EPCs are written as hexadecimal text; FromHex and ToHex
 * convert them, and ReadResponse parses a frame through a stream. CRCs, response frames and tag
 * numbers are compared with what a Python script computes, so an error shared by the C++ writer
 * and reader still shows. The tag number tests share remembered state, which they clear before
 * they start.
 */
#include "common/base/CStream.h"
#include "common/decoders/CDLCommand.h"
#include "common/decoders/UhfTagNumber.h"
#include "tests/base/LogCapture.h"
#include "tests/decoders/FakePeer.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace
{
const std::string kFake = std::string("/usr/bin/python3 ") + LW_TEST_DATA_DIR "/fake_uhf_reader.py";

// Two digits make one byte and an empty string gives an empty array. An odd digit at the end is
// dropped.
CByteArray FromHex(const std::string& hex)
{
    CByteArray out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
    {
        out.Append(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)), 1);
    }
    return out;
}

// Writes lower-case digits with the high half of the byte first, the same form as the expected
// strings and the fake's output, so that plain string comparison works.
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

// Runs the script once and reads until its output ends. A script that fails to start gives an
// empty list, so callers check the number of lines before they use one.
std::vector<std::string> FakeLines(const std::string& arguments)
{
    CPeerProcess fake(kFake + " " + arguments);
    std::vector<std::string> lines;
    std::string line;
    while (fake.Line(line))
        lines.push_back(line);
    return lines;
}

bool ReadResponse(const CByteArray& bytes, CDLCommand& response)
{
    CStream stream(bytes, 0);
    return response.Read(stream);
}
} // namespace

// In "04ff211995" the bytes are length, address ff, command 21 and the CRC, low byte first. The
// length does not count itself: ff 21 19 95 are the four bytes that follow.
TEST(CDLCommandTest, CommandsFrameAsTheProtocolShows)
{
    struct Case
    {
        int command;
        const char* data;
        const char* frame;
    } cases[] = {
        {0x21, "", "04ff211995"},
        {0x36, "", "04ff3627f1"},
        {0x00, "", "04ff0092a5"},
    };
    for (const Case& c : cases)
    {
        CDLCommand command(c.command, FromHex(c.data));
        EXPECT_EQ(ToHex(command.toByteArray()), c.frame) << c.command;
        EXPECT_EQ(command.length, 4u);
        EXPECT_EQ(command.address, 0xFFu);
    }
}

TEST(CDLCommandTest, FramesCarryTheCrcThatCrcmodComputes)
{
    // The fixed seed repeats the same commands on every run, so a failure can be reproduced.
    std::mt19937 rng(141);
    std::vector<CDLCommand> commands;
    std::string arguments = "crc";
    for (int i = 0; i < 40; ++i)
    {
        CByteArray data;
        const unsigned n = rng() % 30;
        for (unsigned k = 0; k < n; ++k)
            data.Append(static_cast<unsigned char>(rng()), 1);
        commands.emplace_back(static_cast<int>(rng() % 256), data);
        CByteArray frame = commands.back().toByteArray();
        // The last two bytes are the CRC itself and are left out. The frames are gathered into one
        // argument list, so the script starts once and its line i belongs to command i.
        arguments += " " + ToHex(frame.Left(frame.count - 2));
    }
    const std::vector<std::string> crcs = FakeLines(arguments);
    ASSERT_EQ(crcs.size(), commands.size());
    for (size_t i = 0; i < commands.size(); ++i)
    {
        CByteArray frame = commands[i].toByteArray();
        const unsigned expected = std::stoul(crcs[i], nullptr, 16);
        EXPECT_EQ(commands[i].crc, expected);
        // Low byte first: a CRC of 0x1995 would be sent as 95 19.
        EXPECT_EQ(frame.data[frame.count - 2], expected & 0xFF);
        EXPECT_EQ(frame.data[frame.count - 1], expected >> 8);
        // The length byte counts what follows it, so a frame of 5 bytes starts with 4.
        EXPECT_EQ(frame.data[0], frame.count - 1);
    }
}

TEST(CDLCommandTest, ResponsesFromTheFakeReadBack)
{
    struct Case
    {
        const char* args;
        int command;
        int status;
        const char* data;
    } cases[] = {
        {"0x36 0", 0x36, 0, ""},
        {"0x21 0 02058b000000", 0x21, 0, "02058b000000"},
        {"0xee 0xfb", 0xEE, 0xFB, ""},
        {"0x22 0 00112233445566778899aabbccddeeff", 0x22, 0, "00112233445566778899aabbccddeeff"},
    };
    for (const Case& c : cases)
    {
        const std::vector<std::string> lines = FakeLines(std::string("response ") + c.args);
        ASSERT_EQ(lines.size(), 1u);
        // Made with 1, the object is of kind 1, a response. Its frame has a status byte after the
        // command, so without data its length is 5, where a command's is 4.
        CDLCommand response(1);
        EXPECT_TRUE(ReadResponse(FromHex(lines[0]), response)) << c.args;
        EXPECT_EQ(response.command, c.command);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.address, 0u);
        EXPECT_EQ(ToHex(response.data), c.data);
        // Written back as a response, it is the same frame.
        EXPECT_EQ(ToHex(response.toByteArray()), lines[0]);
    }
}

TEST(CDLCommandTest, ALenFiveResponseHasNoDataAndItsCrcCoversTheHeader)
{
    CLogCapture log;
    // The CRC of 05 00 3d 00 from crcmod.
    const std::vector<std::string> crc = FakeLines("crc 05003d00");
    ASSERT_EQ(crc.size(), 1u);
    const unsigned value = std::stoul(crc[0], nullptr, 16);
    // The 05 stands for 00 3d 00 and the two CRC bytes appended below. Nothing is left for data,
    // so reading must stop at the status and must not take CRC bytes for data.
    CByteArray frame = FromHex("05003d00");
    frame.Append(static_cast<unsigned char>(value & 0xFF), 1);
    frame.Append(static_cast<unsigned char>(value >> 8), 1);
    CDLCommand good(1);
    EXPECT_TRUE(ReadResponse(frame, good));
    EXPECT_EQ(good.length, 5u);
    EXPECT_EQ(good.command, 0x3D);
    EXPECT_EQ(good.data.count, 0u);
    EXPECT_EQ(good.crc, value);
}

TEST(CDLCommandTest, ACrcMismatchIsLoggedAndKeepsTheCommandAndCrc)
{
    CLogCapture log;
    // 05 00 36 00 with a CRC of 12 34 (stored 0x3412).
    CDLCommand response(1);
    EXPECT_FALSE(ReadResponse(FromHex("0500360012" "34"), response));
    EXPECT_EQ(response.command, 0x36);
    // The CRC field keeps the received value and not the computed one: bytes 12 34 read low byte
    // first give 0x3412.
    EXPECT_EQ(response.crc, 0x3412);
    const std::vector<std::string> crc = FakeLines("crc 05003600");
    ASSERT_EQ(crc.size(), 1u);
    // The computed CRC comes first in the message and the received one second, in the same
    // hexadecimal form that the script prints.
    EXPECT_TRUE(CLogCapture::Contains("ERROR: CRC: " + crc[0] + " != 3412"));
    EXPECT_TRUE(CLogCapture::Contains("verifycrc - IN"));
}

TEST(CDLCommandTest, ShortFramesFailWithoutALogLine)
{
    CLogCapture log;
    // Each entry is one byte longer than the one before it, and the longest is still one short of
    // the six that a length of 05 announces. Read has to give up before it compares a CRC, hence
    // no CRC line in the log.
    for (const char* hex : {"", "05", "0500", "050036", "05003600", "0500360012"})
    {
        CDLCommand response(1);
        EXPECT_FALSE(ReadResponse(FromHex(hex), response)) << hex;
    }
    EXPECT_FALSE(CLogCapture::Contains("CRC"));
}

TEST(CDLCommandTest, ClearKeepsKindAddressAndTime)
{
    // The fields that Clear resets get values other than zero first, so that the zeros checked
    // afterwards can only come from Clear.
    CDLCommand command(1);
    command.address = 0;
    command.received = 77;
    command.command = 0x21;
    command.status = 3;
    command.length = 9;
    command.crc = 5;
    command.data = FromHex("0102");
    command.Clear();
    EXPECT_EQ(command.kind, 1);
    EXPECT_EQ(command.address, 0u);
    EXPECT_EQ(command.received, 77u);
    EXPECT_EQ(command.command, 0);
    EXPECT_EQ(command.status, 0u);
    EXPECT_EQ(command.length, 0u);
    EXPECT_EQ(command.crc, 0u);
    EXPECT_EQ(command.data.count, 0u);
}

TEST(CDLCommandTest, EncodeRegionGivesTheBandAndChannelBytes)
{
    struct Case
    {
        // Regions 1 to 7 have their own byte pairs. Others, such as -1, 8 and 255, fall back to
        // the pair of region 0.
        int region;
        unsigned byte0;
        unsigned byte1;
    } cases[] = {{0, 0x40, 0x00},  {1, 0x93, 0x00}, {2, 0x4E, 0x00}, {3, 0x46, 0x80}, {4, 0x31, 0x80},
                 {5, 0x4B, 0xC0},  {6, 0x1F, 0xC0}, {7, 0x13, 0x40}, {8, 0x40, 0x00}, {-1, 0x40, 0x00},
                 {255, 0x40, 0x00}};
    for (const Case& c : cases)
    {
        // No expected byte is 1, so an output that EncodeRegion leaves unwritten fails the
        // comparison.
        unsigned char b0 = 1, b1 = 1;
        EncodeRegion(c.region, b0, b1);
        EXPECT_EQ(b0, c.byte0) << c.region;
        EXPECT_EQ(b1, c.byte1) << c.region;
    }
}

TEST(CDLCommandTest, StatusTextsAreStoredExactly)
{
    // Codes without a text of their own, here 0x06, 0x1A and 0xF7, give "Unknown code" instead of
    // an empty string.
    struct Case
    {
        unsigned code;
        const char* text;
    } cases[] = {
        {0x00, "Command is executed successfully and data part contains result data."},
        {0x02, "G2 tag inventory operation is not completely finished when defined InventoryScanTime overflows "
               "and some tags\xE2\x80\x98 EPC data are returned."},
        {0x04, "G2 tag inventory operation is finished since the number of the inventoried tags reaches the reader "
               "process limit. All inventoried tags\xE2\x80\x98 EPC data are returned."},
        {0x0C, "Password is zero. Privacy or EAS related operations require a none-zero password (Only NXP's "
               "UCODE EPC G2X tags available)."},
        {0x16, "6B tag inventory operation is not completely finished when defined InventoryScanTime overflows and "
               "some tags\xE2\x80\x98 data are returned."},
        {0x26, "Return rate packet when inventory finished"},
        {0xFB, "No tag in the field."},
        {0xFE, "Command can not be recognized since it is a non-exist command or CRC error."},
        {0xFF, "Command parameters error."},
        {0x06, "Unknown code"},
        {0x1A, "Unknown code"},
        {0xF7, "Unknown code"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(CDL69XXMessages::getMessage(static_cast<unsigned char>(c.code)).c_str(), c.text) << c.code;
    // The quotation mark is the one code point U+2018.
    CString text = CDL69XXMessages::getMessage(0x18);
    // The space after \x98 also ends the escape; the "d" of "data" directly behind it would be
    // taken as another hexadecimal digit.
    EXPECT_TRUE(text.Contains(CString("tags\xE2\x80\x98 data")));
}

// Codes are matched exactly: 0x20 is a desktop reader, while its neighbour 0x21 is unknown.
// Unknown codes are treated as kind 1, and their text says so.
TEST(CDLCommandTest, ReaderFamiliesFollowTheTypeCode)
{
    struct Case
    {
        unsigned code;
        int kind;
        const char* text;
    } cases[] = {
        {0x09, 4, "Integrated reader; UHFREADER18"}, {0x0D, 4, "Integrated reader; UHFREADER188"},
        {0x20, 2, "DesktopReader_V2"},               {0x8B, 1, "Fixed reader"},
        {0x00, 1, "Unknown reader => Fixed reader"}, {0x21, 1, "Unknown reader => Fixed reader"},
    };
    for (const Case& c : cases)
    {
        const SDLReaderFamily family = ReaderFamilyOf(static_cast<unsigned char>(c.code));
        EXPECT_EQ(family.kind, c.kind) << c.code;
        EXPECT_STREQ(family.text, c.text);
    }
}

TEST(CDLCommandTest, ConfigurationsGoOnTheWireInTheOrderOfTheirKind)
{
    SDLConfig config;
    // 0x11E goes out as 1e in "2f1e". The antenna mask below is cut the same way, from 0x105 to 05
    // in "3f05", and region 5 becomes the bytes 4b c0 from EncodeRegion.
    config.power = 0x11E; // low 8 bits travel
    config.beep = true;
    config.region = 5;
    config.antennaMask = 0x105;
    struct Case
    {
        int kind;
        bool beep;
        // The beep setting changes one byte: 4001 or 4000 for kind 1, and 02 or 06 in the third
        // byte for kind 4. Kind 4 gets no antenna command, and kind 0 gets a single command
        // whatever the configuration.
        std::vector<std::string> wire; // command code and data, in the order sent
    } cases[] = {
        {0, true, {"21"}},
        {1, true, {"3500", "6601", "3f05", "4001", "2f1e", "224bc0", "3e00", "3d00", "810200", "3501"}},
        {2, true, {"7600", "6601", "3f05", "4001", "2f1e", "224bc0", "75000000040001000000", "7601"}},
        {4, true, {"350102040001" "00", "2f1e", "224bc0", "3d0400"}},
        {4, false, {"350106040001" "00", "2f1e", "224bc0", "3d0400"}},
        {1, false, {"3500", "6601", "3f05", "4000", "2f1e", "224bc0", "3e00", "3d00", "810200", "3501"}},
    };
    for (const Case& c : cases)
    {
        config.beep = c.beep;
        CArray<CDLCommand> commands = InitCommands(c.kind, config);
        std::vector<std::string> wire;
        // InitCommands returns the list with the command to send first at the end, so it is walked
        // backwards. Testing before the decrement lets the unsigned index stop at 0 without
        // wrapping.
        for (unsigned i = commands.count; i-- > 0;)
        {
            CByteArray frame = commands.data[i].toByteArray();
            // Mid(2) drops length and address, and Left then leaves off the two CRC bytes, four
            // bytes less in all. "04ff211995" becomes "21".
            wire.push_back(ToHex(frame.Mid(2).Left(frame.count - 4)));
        }
        EXPECT_EQ(wire, c.wire) << c.kind;
    }
}

TEST(CDLCommandTest, ShutDownAndHeartBeatDependOnTheKind)
{
    struct Case
    {
        int kind;
        bool beep;
        const char* shutdown; // empty: none
        const char* heartBeat;
    } cases[] = {
        {0, true, "", "36"},
        {1, true, "3500", "36"},
        {2, true, "7600", "77"},
        {4, true, "350002050001" "00", "36"},
        {4, false, "350006050001" "00", "36"},
    };
    for (const Case& c : cases)
    {
        CDLCommand command;
        const bool has = ShutdownCommand(c.kind, c.beep, command);
        // An empty string in the table means that no shutdown command exists, as for kind 0. The
        // command object is looked at only when the function returned true.
        EXPECT_EQ(has, *c.shutdown != 0) << c.kind;
        if (has)
        {
            CByteArray frame = command.toByteArray();
            EXPECT_EQ(ToHex(frame.Mid(2).Left(frame.count - 4)), c.shutdown);
        }
        CByteArray beat = HeartBeatCommand(c.kind).toByteArray();
        EXPECT_EQ(ToHex(beat.Mid(2).Left(1)), c.heartBeat);
        // Five bytes are length, address, command and CRC, so the heartbeat carries no data and
        // the single byte compared above is its whole content.
        EXPECT_EQ(beat.count, 5u);
    }
}

TEST(CDLCommandTest, TagReportsFollowTheLayoutAndTheAntennaRule)
{
    struct Case
    {
        int kind;
        const char* data;
        unsigned mask;
        bool accepted;
        // Compared only for accepted reports. Rows refused because of the antenna still list the
        // EPC that the data holds.
        const char* epc;
    } cases[] = {
        // Fixed: two unused words, count, antenna, EPC length, EPC.
        {1, "00000001" "00000002" "0003" "02" "03" "aabbcc", 0x01, false, "aabbcc"},
        {1, "00000001" "00000002" "0003" "02" "03" "aabbcc", 0x03, true, "aabbcc"},
        {1, "00000001" "00000002" "0003" "01" "03" "aabb", 0x0F, false, ""}, // EPC cut short
        {1, "00000001" "00000002" "0003" "01", 0x0F, false, ""},            // no length
        // Desktop: antenna, EPC length, EPC, RSSI.
        {2, "04" "02" "1234" "c8", 0x04, true, "1234"},
        {2, "04" "02" "1234" "c8", 0x03, false, "1234"},
        {2, "01" "00" "c8", 0x01, false, ""}, // empty EPC
        // Integrated: all of it is the EPC, whatever the antennas.
        {4, "e2000017", 0x00, true, "e2000017"},
        {4, "e2000017", 0x01, true, "e2000017"},
        // Unknown kind: never.
        {0, "e2000017", 0x0F, false, ""},
    };
    for (const Case& c : cases)
    {
        SDLTagRead tag;
        // The antenna byte is tested against the mask: 02 is refused with mask 0x01 and accepted
        // with 0x03, and 04 is refused with 0x03. A declared EPC length that exceeds the data, or
        // is zero, is refused whatever the mask.
        EXPECT_EQ(ReadTagReport(c.kind, FromHex(c.data), c.mask, tag), c.accepted) << c.kind << " " << c.data;
        if (c.accepted)
            EXPECT_EQ(ToHex(tag.epc), c.epc);
    }
    SDLTagRead fixed;
    // The count has two different bytes here to pin their order: 01 03 is 0x0103, high byte first,
    // unlike the CRC of the frame.
    ASSERT_TRUE(ReadTagReport(1, FromHex("00000001" "00000002" "0103" "02" "01" "aa"), 2, fixed));
    EXPECT_EQ(fixed.count, 0x0103);
    EXPECT_EQ(fixed.antenna, 2);
    SDLTagRead desktop;
    ASSERT_TRUE(ReadTagReport(2, FromHex("08" "01" "aa" "7f"), 8, desktop));
    EXPECT_EQ(desktop.rssi, 0x7F);
}

TEST(UhfTagNumberTest, TheCheckStringGivesA69D)
{
    // The numbers already given out are remembered across calls and so across tests. Without
    // clearing them, EPCs from an earlier test could cause a collision warning in a later one.
    ClearUhfTagNumbers();
    // The input is the nine ASCII characters, not the values 1 to 9. It is the string customarily
    // used to check a checksum, and it pins the result without the script.
    EXPECT_EQ(UhfTagNumber(CByteArray("123456789", 9)), 0xA69Du);
}

TEST(UhfTagNumberTest, RandomEpcsGiveWhatPythonComputes)
{
    ClearUhfTagNumbers();
    CLogCapture log;
    const std::vector<std::string> lines = FakeLines("tagnumbers 200 141");
    ASSERT_EQ(lines.size(), 200u);
    for (const std::string& line : lines)
    {
        // Each line holds an EPC in hexadecimal and its decimal number, separated by a space.
        std::istringstream in(line);
        std::string epc;
        unsigned long long number = 0;
        in >> epc >> number;
        EXPECT_EQ(UhfTagNumber(FromHex(epc)), number) << epc;
    }
    ClearUhfTagNumbers();
}

TEST(UhfTagNumberTest, TwoEpcsOfOneNumberGiveOneWarningNamingBoth)
{
    ClearUhfTagNumbers();
    CLogCapture log;
    const std::vector<std::string> lines = FakeLines("collision 141");
    ASSERT_EQ(lines.size(), 1u);
    std::istringstream in(lines[0]);
    std::string first, second;
    unsigned number = 0;
    in >> first >> second >> number;
    // The same EPC twice would also give equal numbers, but it would be no collision and the test
    // would prove nothing.
    ASSERT_NE(first, second);
    // Six calls in alternating order still have to give one warning; a reader that reports the
    // same two tags over and over must not fill the log.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(UhfTagNumber(FromHex(first)), number);
        EXPECT_EQ(UhfTagNumber(FromHex(second)), number);
    }
    EXPECT_EQ(CLogCapture::Count("WARNING: EPC "), 1);
    // The log writes EPCs in upper case, so the script's text is converted before the search.
    auto upper = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(toupper(c));
        return s;
    };
    // The spaces around the number keep it from matching inside a longer run of digits, such as
    // one of the EPCs.
    EXPECT_TRUE(CLogCapture::ContainsAll({upper(first), upper(second), " " + std::to_string(number) + " "}));
    ClearUhfTagNumbers();
}
