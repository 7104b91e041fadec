/*
 * Checks the byte frames of CUHF8Command in both directions against a fake reader run as a Python
 * process. Commands are serialized and compared with fixed hex and with the frame the fake builds;
 * responses from the fake are parsed back into fields. Further tests cover frames that must be
 * rejected, what Clear resets and the status texts. Frames travel as lower-case hex strings,
 * converted by FromHex and ToHex.
 */
#include "common/base/CStream.h"
#include "common/decoders/CUHF8Command.h"
#include "tests/base/LogCapture.h"
#include "tests/decoders/FakePeer.h"

#include <gtest/gtest.h>

namespace
{
// Ends in a space because FakeLine appends the arguments directly.
const std::string kFake = std::string("/usr/bin/python3 ") + LW_TEST_DATA_DIR "/fake_uhf8_reader.py uhf8 ";

// Takes two digits per byte; an empty string gives an empty array, and a single digit left at the
// end is ignored.
CByteArray FromHex(const std::string& hex)
{
    CByteArray out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.Append(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)), 1);
    return out;
}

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

// Starts a new fake process for each call and returns the first line it prints.
std::string FakeLine(const std::string& arguments)
{
    CPeerProcess fake(kFake + arguments);
    std::string line;
    fake.Line(line);
    return line;
}

bool ReadResponse(const std::string& hex, CUHF8Command& response)
{
    CStream stream(FromHex(hex), 0);
    return response.Read(stream);
}
} // namespace

TEST(CUHF8CommandTest, CommandsFrameAsTheReaderExpects)
{
    struct Case
    {
        int command;
        const char* data;
        const char* frame;
    } cases[] = {
        {0x21, "", "0aff0221d4"},
        {0x22, "00", "0aff032200d2"},
        {0x85, "010206", "0aff058501020664"},
        {0x25, "1e02", "0aff04251e02ae"},
        {0x27, "0f", "0aff03270fbe"},
        {0x00, "", "0aff0200f5"},
    };
    for (const Case& c : cases)
    {
        CUHF8Command command(c.command, FromHex(c.data));
        EXPECT_EQ(ToHex(command.toByteArray()), c.frame) << c.command;
        // The fake builds the same frame from the layout.
        EXPECT_EQ(FakeLine(std::string("command ") + std::to_string(c.command) + " " + c.data), c.frame);
        // The length counts the command and checksum bytes besides the data, so three data bytes
        // give 5.
        EXPECT_EQ(command.length, FromHex(c.data).count + 2);
        EXPECT_EQ(command.address, 0xFFu);
    }
}

TEST(CUHF8CommandTest, ResponsesFromTheFakeReadBackWithTheCommandTheCallerGave)
{
    struct Case
    {
        int status;
        const char* data;
    } cases[] = {{0, ""}, {0, "0307"}, {4, ""}, {0, "01e2000017221101441890abcd"}, {0xFE, "ff"}};
    for (const Case& c : cases)
    {
        CUHF8Command response(1);
        // A response frame has a status where a command frame has its code, so the caller sets the
        // command beforehand and Read must leave it alone.
        response.command = 0x85;
        const std::string frame = FakeLine("response 0 " + std::to_string(c.status) + " " + c.data);
        ASSERT_TRUE(ReadResponse(frame, response)) << frame;
        EXPECT_EQ(response.command, 0x85);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(ToHex(response.data), c.data);
        EXPECT_EQ(response.length, FromHex(c.data).count + 2);
        EXPECT_EQ(response.address, 0x00u);
    }
}

TEST(CUHF8CommandTest, AChecksumMismatchIsLoggedAndShortFramesFailQuietly)
{
    CLogCapture log;
    CUHF8Command response(1);
    // 0b + 00 + 04 + 00 + 00 + aa = b9, and b9 + 47 = 100.
    EXPECT_FALSE(ReadResponse("0b00040000aa00", response)); // the sum would be 0x47
    EXPECT_TRUE(CLogCapture::Contains("ERROR: checksum: 47 != 00"));
    EXPECT_TRUE(CLogCapture::Contains("verifyChecksum - IN"));
    // The mismatch above logged the word checksum, which would make the last check of this test
    // fail.
    CLogCapture::ClearTexts();
    // Each frame stops before its checksum; the last has a length of 2 and a status but nothing
    // after it, so Read fails before comparing sums.
    for (const char* frame : {"", "0b", "0b00", "0b0002", "0b000200"})
        EXPECT_FALSE(ReadResponse(frame, response)) << frame;
    EXPECT_FALSE(CLogCapture::Contains("checksum"));
}

TEST(CUHF8CommandTest, ClearKeepsKindAddressAndTime)
{
    CUHF8Command command(1);
    // Every field gets a nonzero value first, so a field that is kept can be told from one that is
    // reset.
    command.address = 7;
    command.received = 1234;
    command.command = 0x85;
    command.status = 4;
    command.data = FromHex("0102");
    command.checksum = 9;
    command.length = 5;
    command.Clear();
    EXPECT_EQ(command.kind, 1);
    EXPECT_EQ(command.address, 7u);
    EXPECT_EQ(command.received, 1234u);
    EXPECT_EQ(command.command, 0);
    EXPECT_EQ(command.status, 0u);
    EXPECT_EQ(command.data.count, 0u);
    EXPECT_EQ(command.checksum, 0u);
    EXPECT_EQ(command.length, 0u);
}

TEST(CUHF8CommandTest, StatusTextsAreStoredExactly)
{
    struct Case
    {
        unsigned char code;
        const char* text;
    } cases[] = {
        {0x00, "Successful completion the command"},
        {0x01, "General mistake"},
        {0x02, "Fail to sset parameter"},
        {0x03, "Fail to read parameter"},
        {0x04, "No tag"},
        {0x05, "Fail to read tag"},
        {0x06, "Fail to read-in tag"},
        {0x07, "Fail to stipulate tag"},
        {0x08, "fail to erasuretag"},
        {0xFE, "Nonsupport by command or parameter exceed the rang"},
        {0x09, "Unknown code"},
        {0xFF, "Unknown code"},
    };
    // The cast prints a failing code as a number instead of a character. Codes outside the table,
    // such as 0x09 and 0xFF, share one fallback text.
    for (const Case& c : cases)
        EXPECT_STREQ(CUHF8Messages::getMessage(c.code).c_str(), c.text) << static_cast<int>(c.code);
}
