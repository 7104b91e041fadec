#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "tests/base/LogCapture.h"
#include "tests/base/TestBytes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{

CByteArray FromText(const std::string& text)
{
    return CByteArray(text.data(), static_cast<unsigned int>(text.size()));
}

CByteArray RandomBuffer(std::mt19937& rng, unsigned n)
{
    CByteArray a;
    for (unsigned i = 0; i < n; i++)
        a.Append(static_cast<unsigned char>(rng()), 1);
    return a;
}

// Runs a command with the bytes on its standard input (through a file) and
// returns what it printed.
std::string RunWithInput(const std::string& command, const std::string& input)
{
    char path[] = "/tmp/lw_bytearray_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return "mkstemp failed";
    const ssize_t written = write(fd, input.data(), input.size());
    close(fd);
    std::string out;
    if (written == static_cast<ssize_t>(input.size()))
        out = CommandOutput(command + " < " + path);
    unlink(path);
    return out;
}

// Sizes around every padding case and line length.
const unsigned kSizes[] = {0, 1, 2, 3, 4, 5, 56, 57, 58, 75, 76, 77, 113, 114, 228, 1000, 4097};

} // namespace

TEST(CByteArray, ConstructsFromBytesPointersAndText)
{
    EXPECT_EQ(CByteArray().count, 0u);
    EXPECT_EQ(CByteArray(0).count, 0u);
    EXPECT_EQ(CByteArray(7).count, 0u); // misuse: stays empty
    const CByteArray two = ByteArray({1, 2});
    EXPECT_EQ(BytesOf(CByteArray(&two)), (std::vector<unsigned char>{1, 2}));
    EXPECT_EQ(CByteArray(static_cast<const CByteArray*>(nullptr)).count, 0u);
    EXPECT_EQ(CByteArray("xy", 0).count, 0u);
    CByteArray a;
    a = "hi";
    EXPECT_EQ(BytesOf(a), (std::vector<unsigned char>{'h', 'i'}));
    a = static_cast<const char*>(nullptr);
    EXPECT_EQ(a.count, 0u);
    a = &two;
    EXPECT_TRUE(a == two);
    a = static_cast<const CByteArray*>(nullptr);
    EXPECT_EQ(a.count, 0u);
    EXPECT_TRUE(a != two);
    EXPECT_EQ(TextLength(nullptr), 0u);
    EXPECT_EQ(TextLength("abc"), 3u);
}

TEST(CByteArray, SetHexDropsCharactersBelowZeroAndPadsOddCounts)
{
    struct Case
    {
        const char* text;
        std::vector<unsigned char> bytes;
    };
    const Case cases[] = {
        {"0a:ff", {0x00, 0xA0, 0xFF}}, // ':' is kept and counts as 0
        {"0A FF", {0x0A, 0xFF}},
        {"abc", {0x0A, 0xBC}},
        {"de-ad.be/ef", {0xDE, 0xAD, 0xBE, 0xEF}},
        {"zz", {0x00}},
        {"", {}},
        {" ,-", {}},
    };
    for (const auto& c : cases)
    {
        CByteArray a = ByteArray({9, 9, 9, 9, 9});
        a.SetHex(c.text);
        EXPECT_EQ(BytesOf(a), c.bytes) << c.text;
    }
    EXPECT_EQ(HexDigitValue('f'), 15);
    EXPECT_EQ(HexDigitValue('F'), 15);
    EXPECT_EQ(HexDigitValue('g'), 0);
}

TEST(CByteArray, ToStringKeepsInvalidBytesAsLatin1)
{
    const CByteArray broken = ByteArray({0x41, 0xC3, 0x28, 0x42, 0x00, 0x43});
    EXPECT_EQ(CodesOf(broken.toString()), (std::vector<unsigned int>{'A', 0xC3, '(', 'B'}));
    CString out("old");
    EXPECT_EQ(broken.toString(out), 2);
    EXPECT_EQ(CodesOf(out), (std::vector<unsigned int>{'A', 'B'}));

    const CByteArray lines = ByteArray({'a', 0xE2, 0x82, 0xAC, '\r', '\n', 'b'});
    EXPECT_EQ(CodesOf(lines.toString(true)), (std::vector<unsigned int>{'a', 0x20AC}));
    EXPECT_EQ(CodesOf(lines.toString(false)), (std::vector<unsigned int>{'a', 0x20AC, '\r', '\n', 'b'}));
    EXPECT_EQ(CodesOf(ByteArray({0xE2, 0x82}).toString()), (std::vector<unsigned int>{0xE2, 0x82}));
    // An overlong null is no character: its bytes stay Latin-1 and the text goes on.
    EXPECT_EQ(CodesOf(ByteArray({0xC0, 0x80, 'a'}).toString()), (std::vector<unsigned int>{0xC0, 0x80, 'a'}));
}

// The lenient reader takes the same sequences as the strict one: an overlong form, an encoded
// surrogate or a code point past U+10FFFF is no character, so its bytes stand for Latin-1
// characters (or are left out by the counting form).
TEST(CByteArray, ToStringTakesNoSurrogateAndNoCodePointPastU10FFFF)
{
    struct Case
    {
        std::vector<unsigned int> bytes;
        std::vector<unsigned int> codes;
        std::vector<unsigned int> kept;
    } cases[] = {
        {{'a', 0xED, 0xA9, 0xA9, 'b'}, {'a', 0xED, 0xA9, 0xA9, 'b'}, {'a', 'b'}},
        {{0xED, 0xA0, 0x80, 0xED, 0xB0, 0x80}, {0xED, 0xA0, 0x80, 0xED, 0xB0, 0x80}, {}},
        {{0xED, 0xBF, 0xBF}, {0xED, 0xBF, 0xBF}, {}},
        {{0xF4, 0x90, 0x80, 0x80}, {0xF4, 0x90, 0x80, 0x80}, {}},
        {{0xF5, 0x80, 0x80, 0x80, 'z'}, {0xF5, 0x80, 0x80, 0x80, 'z'}, {'z'}},
        {{0xF7, 0xBF, 0xBF, 0xBF}, {0xF7, 0xBF, 0xBF, 0xBF}, {}},
        {{0xED, 0x9F, 0xBF}, {0xD7FF}, {0xD7FF}},
        {{0xEE, 0x80, 0x80}, {0xE000}, {0xE000}},
        {{0xF4, 0x8F, 0xBF, 0xBF}, {0x10FFFF}, {0x10FFFF}},
        {{0xC1, 0xBF, 'c'}, {0xC1, 0xBF, 'c'}, {'c'}},
        {{0xE0, 0x9F, 0xBF}, {0xE0, 0x9F, 0xBF}, {}},
        {{0xF0, 0x8F, 0xBF, 0xBF}, {0xF0, 0x8F, 0xBF, 0xBF}, {}},
    };
    for (const Case& c : cases)
    {
        CByteArray bytes;
        for (unsigned int b : c.bytes)
            bytes.Append(static_cast<unsigned char>(b), 1);
        SCOPED_TRACE(TextOf(bytes.toHex(false, false, false, false, 0)));
        EXPECT_EQ(CodesOf(bytes.toString()), c.codes);
        CString out;
        EXPECT_EQ(bytes.toString(out), int(c.kept.size()));
        EXPECT_EQ(CodesOf(out), c.kept);
    }
}

TEST(CByteArray, ToStringAgreesWithPythonsDecoderFallingBackToLatin1)
{
    // Random bytes without a null, the leads of overlong forms (C0, C1, E0, F0) among them;
    // python3's error handler takes the first byte of a broken sequence as Latin-1 and goes on
    // after it, as toString does.
    std::mt19937 rng(11);
    const unsigned char pool[] = {'a',  0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                  0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF7, 0xF8, 0xFF};
    std::string input;
    std::vector<CByteArray> samples;
    for (int k = 0; k < 400; ++k)
    {
        CByteArray sample;
        const unsigned n = 1 + rng() % 8;
        for (unsigned i = 0; i < n; ++i)
            sample.Append(pool[rng() % sizeof pool], 1);
        samples.push_back(sample);
        input += TextOf(sample.toHex(false, false, false, false, 0)) + "\n";
    }
    const std::string expected = RunWithInput(
        "/usr/bin/python3 -c \"import sys, codecs\n"
        "codecs.register_error('latin1', lambda e: (e.object[e.start:e.start + 1].decode('latin-1'), e.start + 1))\n"
        "for line in sys.stdin.read().split():\n"
        "    print(' '.join('%x' % ord(c) for c in bytes.fromhex(line).decode('utf-8', 'latin1')))\"",
        input);
    ASSERT_FALSE(expected.empty()) << "python3 did not run";
    std::string ours;
    for (const CByteArray& sample : samples)
    {
        std::string line;
        for (unsigned int code : CodesOf(sample.toString()))
        {
            char hex[16];
            snprintf(hex, sizeof hex, line.empty() ? "%x" : " %x", code);
            line += hex;
        }
        ours += line + "\n";
    }
    EXPECT_EQ(ours, expected);
}

TEST(CByteArray, StrictDecodingReplacesEachIllFormedPartOnce)
{
    struct Case
    {
        std::vector<unsigned int> bytes;
        std::vector<unsigned int> codes;
        bool valid;
    } cases[] = {
        {{'a', 0xC0, 0xAE, 'b'}, {'a', 0xFFFD, 0xFFFD, 'b'}, false},     // overlong "."
        {{0xE0, 0x80, 0xAF}, {0xFFFD, 0xFFFD, 0xFFFD}, false},          // overlong "/"
        {{0xED, 0xA0, 0x80}, {0xFFFD, 0xFFFD, 0xFFFD}, false},          // surrogate
        {{0xF4, 0x90, 0x80, 0x80}, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}, false}, // past U+10FFFF
        {{0xE2, 0x82}, {0xFFFD}, false},                                // cut short
        {{'a', 0x00, 'b'}, {'a', 0xFFFD, 'b'}, false},                  // null
        {{0x80}, {0xFFFD}, false},
        {{0xFF}, {0xFFFD}, false},
        {{0xE2, 0x82, 0xAC}, {0x20AC}, true},
        {{0xF0, 0x9F, 0x8F, 0x81}, {0x1F3C1}, true},
        {{0xC3, 0xA9, 'x'}, {0xE9, 'x'}, true},
        {{}, {}, true},
    };
    for (const Case& c : cases)
    {
        CByteArray bytes;
        for (unsigned int b : c.bytes)
            bytes.Append(static_cast<unsigned char>(b), 1);
        bool valid = !c.valid;
        EXPECT_EQ(CodesOf(bytes.toStringReplacing(&valid)), c.codes) << TextOf(bytes.toHex(false, false, false, false, 0));
        EXPECT_EQ(valid, c.valid) << TextOf(bytes.toHex(false, false, false, false, 0));
    }
}

TEST(CByteArray, StrictDecodingAgreesWithPython)
{
    // Random bytes biased towards the lead and continuation bytes, decoded by both; python3
    // keeps a null, which the strict form replaces.
    std::mt19937 rng(7);
    const unsigned char pool[] = {'a', 0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                  0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    std::string input;
    std::vector<CByteArray> samples;
    for (int k = 0; k < 400; ++k)
    {
        CByteArray sample;
        const unsigned n = 1 + rng() % 8;
        for (unsigned i = 0; i < n; ++i)
            sample.Append(pool[rng() % sizeof pool], 1);
        samples.push_back(sample);
        input += TextOf(sample.toHex(false, false, false, false, 0)) + "\n";
    }
    const std::string expected = RunWithInput(
        "/usr/bin/python3 -c \"import sys\n"
        "for line in sys.stdin.read().split():\n"
        "    print(' '.join('%x' % (0xfffd if c == chr(0) else ord(c)) for c in bytes.fromhex(line).decode('utf-8', 'replace')))\"",
        input);
    ASSERT_FALSE(expected.empty()) << "python3 did not run";
    std::string ours;
    for (const CByteArray& sample : samples)
    {
        std::string line;
        for (unsigned int code : CodesOf(sample.toStringReplacing()))
        {
            char hex[16];
            snprintf(hex, sizeof hex, line.empty() ? "%x" : " %x", code);
            line += hex;
        }
        ours += line + "\n";
    }
    EXPECT_EQ(ours, expected);
    // The byte form holds the UTF-8 of the same characters, and leaves strict UTF-8 as it is.
    for (const CByteArray& sample : samples)
    {
        bool valid = false;
        const CByteArray characters = sample.toStringReplacing(&valid).toByteArray(0);
        CByteArray bytes = sample;
        EXPECT_EQ(bytes.IsStrictUtf8(), valid) << TextOf(sample.toHex(false, false, false, false, 0));
        bytes.ReplaceIllFormedUtf8();
        EXPECT_TRUE(bytes == characters) << TextOf(sample.toHex(false, false, false, false, 0));
    }
}

TEST(CByteArray, IntegersInTheShortestByteForm)
{
    CLogCapture log;
    CByteArray a;
    EXPECT_EQ(a.fromInt(0, true).count, 0u);
    EXPECT_EQ(BytesOf(a.fromInt(256, true)), (std::vector<unsigned char>{1, 0}));
    EXPECT_EQ(BytesOf(a.fromInt(256, false)), (std::vector<unsigned char>{0, 1}));
    EXPECT_EQ(log.Count("Negative integer"), 0);
    EXPECT_EQ(BytesOf(a.fromInt(-1, true)), (std::vector<unsigned char>{1}));
    EXPECT_EQ(log.Count("fromInt - IN"), 1);
    EXPECT_EQ(log.Count("Negative integer changed to positive byte array"), 1);
    EXPECT_EQ(BytesOf(a.fromInt(-256, true)), (std::vector<unsigned char>{1, 0}));
    EXPECT_EQ(BytesOf(a.fromInt(0x123456789A, true)), (std::vector<unsigned char>{0x12, 0x34, 0x56, 0x78, 0x9A}));
    EXPECT_EQ(BytesOf(a.SetInt64(0xFFFFFFFFFFFFFFFFull, true)), std::vector<unsigned char>(8, 0xFF));
    EXPECT_EQ(a.SetInt64(0, true).count, 0u);
    // The most negative value has no magnitude of its own width but the bytes.
    EXPECT_EQ(BytesOf(a.fromInt(-9223372036854775807LL - 1, true)),
              (std::vector<unsigned char>{0x80, 0, 0, 0, 0, 0, 0, 0}));

    EXPECT_EQ(ByteArray({1, 0}).toUInt64(true), 256u);
    EXPECT_EQ(ByteArray({1, 0}).toUInt64(false), 1u);
    EXPECT_EQ(CByteArray().toUInt64(true), 0u);
    const CByteArray nine = ByteArray({9, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(nine.toUInt64(true), 0x0102030405060708u);
    EXPECT_EQ(nine.toUInt64(false), 0x0706050403020109u);
    EXPECT_EQ(ByteArray({0xFF, 0xFF, 0xFF, 0xFE}).toInt(), -2);
    EXPECT_EQ(ByteArray({1, 0xFF, 0xFF, 0xFF, 0xFE}).toUInt(), 0xFFFFFFFEu);
    EXPECT_EQ(ByteArray({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFD}).toInt64(), -3);
}

TEST(CByteArray, ToHexFormsAndLineBreaks)
{
    const CByteArray two = ByteArray({0x0A, 0xFF});
    EXPECT_EQ(TextOf(two.toHex()), "0aff");
    EXPECT_EQ(TextOf(two.toHex(false, true)), "0AFF");
    EXPECT_EQ(TextOf(two.toHex(true, false, true)), "0a ,ff ");
    EXPECT_EQ(TextOf(two.toHex(false, false, true, true)), "0x0a,0xff");
    EXPECT_EQ(CByteArray().toHex().count, 0u);

    CByteArray bytes;
    bytes.Fill(0x11, 81);
    const std::string full = TextOf(bytes.toHex());
    EXPECT_EQ(full.size(), 163u);
    EXPECT_EQ(full.back(), '\n');
    EXPECT_EQ(full.find('\n'), 162u); // 81 bytes to a line, not 80
    bytes.Fill(0x11, 80);
    EXPECT_EQ(TextOf(bytes.toHex()).find('\n'), std::string::npos);
    bytes.Fill(0x11, 200);
    EXPECT_EQ(TextOf(bytes.toHex(false, false, false, false, 0xFFFFFFFF)).size(), 400u);
    EXPECT_EQ(TextOf(bytes.toHex(false, false, false, false, 0)).size(), 400u);
    EXPECT_EQ(TextOf(bytes.toHex(false, false, false, false, 9)).size(), 400u + 20u);
}

TEST(CByteArray, HexMatchesTheCLibraryAndBasencAndRoundTrips)
{
    std::mt19937 rng(1);
    for (unsigned n : kSizes)
    {
        const CByteArray a = RandomBuffer(rng, n);
        std::string expected;
        char pair[3];
        for (unsigned i = 0; i < n; i++)
        {
            std::snprintf(pair, sizeof pair, "%02x", a.data[i]);
            expected += pair;
        }
        const CByteArray hex = a.toHex(false, false, false, false, 0);
        ASSERT_EQ(TextOf(hex), expected) << n;
        std::string upper = RunWithInput("basenc --base16 -w 0", TextOf(a));
        ASSERT_EQ(TextOf(a.toHex(false, true, false, false, 0)), upper) << n;
        CByteArray back;
        back.SetHex(CString(TextOf(a.toHex(true, true, true, false, 80)).c_str()));
        ASSERT_TRUE(back == a) << n;
    }
}

TEST(CByteArray, Base64OfTheRfc4648Vectors)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& v : vectors)
    {
        EXPECT_EQ(TextOf(FromText(v.first).toBase64()), v.second);
        CByteArray back = ByteArray({1, 2, 3});
        back.SetBase64(FromText(v.second));
        EXPECT_EQ(TextOf(back), v.first);
        std::string url = v.second;
        url.erase(url.find_last_not_of('=') + 1);
        EXPECT_EQ(TextOf(FromText(v.first).toBase64Url()), url);
        back.SetBase64Url(FromText(url));
        EXPECT_EQ(TextOf(back), v.first);
    }
    EXPECT_EQ(TextOf(ByteArray({0xFB, 0xFF}).toBase64Url()), "-_8");
    EXPECT_EQ(TextOf(ByteArray({0xFB, 0xFF}).toBase64()), "+/8=");
}

TEST(CByteArray, Base64MatchesCoreutilsOverRandomBuffers)
{
    std::mt19937 rng(2);
    for (unsigned n : kSizes)
    {
        const CByteArray a = RandomBuffer(rng, n);
        const std::string input = TextOf(a);

        const std::string plain = RunWithInput("base64 -w 0", input);
        ASSERT_EQ(TextOf(a.toBase64()), plain) << n;

        // coreutils ends every output in LF; ours breaks only after a full line.
        std::string wrapped = TextOf(a.toBase64(false, true, 76));
        if (!wrapped.empty() && wrapped.back() != '\n')
            wrapped += '\n';
        ASSERT_EQ(wrapped, RunWithInput("base64 -w 76", input)) << n;

        std::string url = RunWithInput("basenc --base64url -w 0", input);
        url.erase(url.find_last_not_of('=') + 1);
        ASSERT_EQ(TextOf(a.toBase64Url()), url) << n;

        CByteArray back;
        back.SetBase64(CString(RunWithInput("base64 -w 64", input).c_str()));
        ASSERT_TRUE(back == a) << n;
        back.SetBase64Url(FromText(url));
        ASSERT_TRUE(back == a) << n;
    }
}

TEST(CByteArray, Base64LineBreaks)
{
    CByteArray bytes;
    bytes.Fill('x', 57);
    std::string text = TextOf(bytes.toBase64(true, true, 76));
    EXPECT_EQ(text.size(), 78u);
    EXPECT_EQ(text.substr(76), "\r\n");
    bytes.Fill('x', 58);
    text = TextOf(bytes.toBase64(true, true, 76));
    EXPECT_EQ(text.size(), 82u);
    EXPECT_EQ(text.find('\r'), 76u);
    EXPECT_EQ(text.back(), '=');
    // Neither flag: the counter restarts but nothing is written.
    EXPECT_EQ(TextOf(bytes.toBase64(false, false, 8)).size(), 80u);
    // A line length that is no multiple of 4 breaks after the group that passes it.
    bytes.Fill('x', 12);
    EXPECT_EQ(TextOf(bytes.toBase64(false, true, 6)), "eHh4eHh4\neHh4eHh4\n");
}

TEST(CByteArray, SetBase64StopsAtTheFirstInvalidCharacter)
{
    const struct
    {
        const char* text;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"QQ==", {'A'}},
        {"QUI=", {'A', 'B'}},
        {"Q", {0x40}},
        {"QQ QQ", {'A'}},     // the space ends decoding
        {"Q*==", {0x40}},     // a bad second character counts as 0
        {"Q*AB", {0x40, 0x00, 0x01}},
        {"Q*ABQUJD", {0x40, 0x00, 0x01, 'A', 'B', 'C'}},
        {"QUJD\nQUJD", {'A', 'B', 'C'}},
        {"=QUJ", {}},
        {"QUJDQ", {'A', 'B', 'C', 0x40}},
        {"QUJDQU", {'A', 'B', 'C', 'A'}},
        {"\xff\xfe", {}},
    };
    for (const auto& c : cases)
    {
        CByteArray a = ByteArray({9, 9});
        a.SetBase64(FromText(c.text));
        EXPECT_EQ(BytesOf(a), c.bytes) << c.text;
    }
    CByteArray text;
    text.SetBase64(CString("QU\r\nJD\nQQ=="));
    EXPECT_EQ(TextOf(text), "ABCA");
    text = "QUJD";
    text.SetBase64(text);
    EXPECT_EQ(TextOf(text), "ABC");
}

TEST(CByteArray, SetBase64UrlPadsAndLogsAnIllegalLength)
{
    CLogCapture log;
    CByteArray a;
    a.SetBase64Url(FromText("QUI"));
    EXPECT_EQ(TextOf(a), "AB");
    EXPECT_EQ(log.Count("Illegal base64url string!"), 0);
    a.SetBase64Url(FromText("QUJDQ"));
    EXPECT_EQ(TextOf(a), "ABC\x40");
    EXPECT_EQ(log.Count("ERROR: Illegal base64url string!"), 1);
    a.SetBase64Url(CString("-_8"));
    EXPECT_EQ(BytesOf(a), (std::vector<unsigned char>{0xFB, 0xFF}));
}

TEST(CByteArray, SetPemReadsOnlyTheFirstBlock)
{
    std::mt19937 rng(3);
    const CByteArray key = RandomBuffer(rng, 300);
    const std::string body = RunWithInput("base64 -w 64", TextOf(key));
    const std::string pem = "junk before\r\n-----BEGIN TEST KEY-----\r\n" + body +
                            "-----END TEST KEY-----\n-----BEGIN OTHER-----\nQUJD\n-----END OTHER-----\n";
    CStream in(FromText(pem), 0);
    CByteArray a = ByteArray({1});
    a.SetPem(in);
    EXPECT_TRUE(a == key);
    EXPECT_EQ(TextOf(in.ReadBytes(0)), "-----BEGIN OTHER-----\nQUJD\n-----END OTHER-----\n");

    CByteArray fromBytes;
    fromBytes.SetPem(FromText("-----BEGIN X-----\nQUJD\nQUJD"));
    EXPECT_EQ(TextOf(fromBytes), "ABCABC"); // no end line: every line to the end
    fromBytes.SetPem(FromText("no block at all\n"));
    EXPECT_EQ(fromBytes.count, 0u);
}

TEST(CByteArray, PercentEncodingOfBytes)
{
    EXPECT_EQ(TextOf(FromText("a b/").PercentEncode(false)), "a%20b%2F");
    EXPECT_EQ(TextOf(FromText("a b/").PercentEncode(true)), "a b/");
    EXPECT_EQ(TextOf(ByteArray({0}).PercentEncode(true)), "%00");
    EXPECT_EQ(TextOf(FromText("a%2fb").PercentDecode()), "a/b");
    EXPECT_EQ(TextOf(FromText("ab%4").PercentDecode()), "ab");
    EXPECT_EQ(TextOf(FromText("a+b%").PercentDecode()), "a+b");
    EXPECT_EQ(TextOf(FromText("%zz%g1% 1%  x").PercentDecode()), std::string("\x00\x01\x01x", 4));
    // Form coding: a "+" is a space, inside an escape too as SetHex reads it (dropped).
    for (const char* text : {"a+b%2B", "%+41+", "%4+1", "++%", "a%2+"})
    {
        const CByteArray from = FromText(text);
        CByteArray plus = from;
        for (unsigned i = 0; i < plus.count; ++i)
            if (plus.data[i] == '+')
                plus.data[i] = ' ';
        CByteArray out = FromText("old");
        CByteArray::PercentDecode(from.data, from.count, true, out);
        EXPECT_EQ(TextOf(out), TextOf(plus.PercentDecode())) << text;
        CByteArray::PercentDecode(from.data, from.count, false, out);
        EXPECT_EQ(TextOf(out), TextOf(from.PercentDecode())) << text;
    }
}

// Python's quote with no safe characters keeps exactly the unreserved set.
TEST(CByteArray, PercentEncodingMatchesPython)
{
    std::string all;
    for (int i = 0; i < 256; i++)
        all += char(i);
    const std::string quoted =
        RunWithInput("/usr/bin/python3 -c \"import sys, urllib.parse; "
                     "sys.stdout.write(urllib.parse.quote(sys.stdin.buffer.read(), safe=''))\"",
                     all);
    ASSERT_FALSE(quoted.empty()) << "python3 did not run";
    EXPECT_EQ(TextOf(FromText(all).PercentEncode(false)), quoted);
    EXPECT_EQ(TextOf(FromText(quoted).PercentDecode()), all);
    const std::string reserved = " !*'();:@&=+$,/?#[]";
    const std::string quotedReserved =
        RunWithInput("/usr/bin/python3 -c \"import sys, urllib.parse; sys.stdout.write(urllib.parse.quote("
                     "sys.stdin.buffer.read(), safe=\\\" !*'();:@&=+\\$,/?#[]\\\"))\"",
                     all);
    ASSERT_FALSE(quotedReserved.empty());
    EXPECT_EQ(TextOf(FromText(all).PercentEncode(true)), quotedReserved);
    (void)reserved;
}

TEST(CByteArray, PrintableAndBinaryForms)
{
    const CByteArray mixed = ByteArray({'a', 'Z', '5', ' ', 0xC0, 0xC1, 0xFF, 0x00});
    EXPECT_EQ(CodesOf(mixed.toPrintable()),
              (std::vector<unsigned int>{'a', 'Z', '5', '.', '.', 0xC1, 0xFF, '.'}));
    EXPECT_EQ(CodesOf(ByteArray({0xA5, 0x01}).toBinary()),
              CodesOf(CString("1010010100000001")));
    EXPECT_TRUE(CByteArray().IsPrintable(false));
    EXPECT_TRUE(FromText("caf\xC3\xA9 ok").IsPrintable(false));
    EXPECT_FALSE(FromText("a\tb").IsPrintable(false));
    EXPECT_TRUE(FromText("a\tb\r\n").IsPrintable(true));
    EXPECT_FALSE(FromText("a\xC3(").IsPrintable(true));
    EXPECT_FALSE(ByteArray({'a', 0x00}).IsPrintable(true));
}

TEST(CByteArray, BitAccess)
{
    CByteArray a;
    a.SetBit(20, true);
    EXPECT_EQ(BytesOf(a), (std::vector<unsigned char>{0, 0, 0x08}));
    EXPECT_TRUE(a.GetBit(20));
    EXPECT_FALSE(a.GetBit(21));
    EXPECT_FALSE(a.GetBit(24));
    EXPECT_FALSE(a.GetBit(-1));
    a.SetBit(0, true);
    a.SetBit(20, false);
    EXPECT_EQ(BytesOf(a), (std::vector<unsigned char>{0x80, 0, 0}));
    CByteArray shifted = ByteArray({0x81, 0x01, 0x03});
    shifted.ShiftRight();
    EXPECT_EQ(BytesOf(shifted), (std::vector<unsigned char>{0x40, 0x80, 0x81}));
}

TEST(CByteArray, SlicingPaddingFillingAndXor)
{
    const CByteArray three = ByteArray({1, 2, 3});
    EXPECT_EQ(BytesOf(three.Right(5)), (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(BytesOf(three.Right(2)), (std::vector<unsigned char>{2, 3}));
    EXPECT_EQ(three.Right(0).count, 0u);
    EXPECT_EQ(three.Left(0).count, 0u);
    EXPECT_EQ(BytesOf(three.Left(2)), (std::vector<unsigned char>{1, 2}));
    EXPECT_EQ(BytesOf(ByteArray({1, 2}).PadLeft(0, 4)), (std::vector<unsigned char>{0, 0, 1, 2}));
    const CByteArray two = ByteArray({1, 2});
    EXPECT_EQ(BytesOf(two.PadRight(7, 3)), (std::vector<unsigned char>{1, 2, 7}));
    EXPECT_EQ(BytesOf(two), (std::vector<unsigned char>{1, 2}));
    EXPECT_EQ(BytesOf(three.PadLeft(0, 2)), BytesOf(three));

    CByteArray a;
    EXPECT_EQ(BytesOf(a.Fill(5, 3)), (std::vector<unsigned char>{5, 5, 5}));
    EXPECT_EQ(a.Fill(5, 0).count, 0u);
    EXPECT_EQ(BytesOf(ByteArray({1, 0, 1}).Replace(1, 9)), (std::vector<unsigned char>{9, 0, 9}));

    CByteArray x = ByteArray({0xF0});
    x ^= ByteArray({0xFF, 0x0F});
    EXPECT_EQ(BytesOf(x), (std::vector<unsigned char>{0x0F, 0x0F}));
    x ^= CByteArray();
    EXPECT_EQ(BytesOf(x), (std::vector<unsigned char>{0x0F, 0x0F}));
    x ^= ByteArray({0x01});
    EXPECT_EQ(BytesOf(x), (std::vector<unsigned char>{0x0E, 0x0F}));
}

TEST(CByteArray, XorOfAnEmptyArrayWithItselfTouchesNoStorage)
{
    // Fuzzing found memset on the null storage of an empty array.
    CByteArray empty;
    ASSERT_EQ(empty.data, nullptr);
    empty ^= empty;
    EXPECT_EQ(empty.count, 0u);
    CByteArray two = ByteArray({0x12, 0x34});
    two ^= two;
    EXPECT_EQ(BytesOf(two), (std::vector<unsigned char>{0, 0}));
}

TEST(CByteArray, PlusJoinsTwoArraysInOrder)
{
    const CByteArray head = ByteArray({1, 2});
    const CByteArray tail = ByteArray({3});
    EXPECT_EQ(BytesOf(head + tail), (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(BytesOf(tail + head), (std::vector<unsigned char>{3, 1, 2}));
    EXPECT_EQ(BytesOf(head + CByteArray()), BytesOf(head));
    EXPECT_EQ(BytesOf(CByteArray() + tail), BytesOf(tail));
    EXPECT_EQ((CByteArray() + CByteArray()).count, 0u);
    EXPECT_EQ(BytesOf(head + head), (std::vector<unsigned char>{1, 2, 1, 2}));
    // The operands stay as they were.
    EXPECT_EQ(BytesOf(head), (std::vector<unsigned char>{1, 2}));
    EXPECT_EQ(BytesOf(tail), (std::vector<unsigned char>{3}));
}

TEST(CByteArray, RandomBytesComeFromTheRandomSource)
{
    CByteArray a;
    EXPECT_EQ(a.Random(0, false).count, 0u);
    a.Random(20000, true);
    ASSERT_EQ(a.count, 20000u);
    unsigned zeros = 0;
    for (unsigned i = 0; i < a.count; i++)
        zeros += a.data[i] == 0;
    EXPECT_EQ(zeros, 0u);
    a.Random(20000, false);
    zeros = 0;
    for (unsigned i = 0; i < a.count; i++)
        zeros += a.data[i] == 0;
    EXPECT_GT(zeros, 20u); // about 78 expected
    CByteArray b;
    b.Random(32, false);
    EXPECT_FALSE(a.Left(32) == b);
}

TEST(CByteArray, OrderingIsLengthFirst)
{
    EXPECT_TRUE(ByteArray({5}) < ByteArray({0, 0}));
    EXPECT_TRUE(ByteArray({0, 0}) > ByteArray({5}));
    EXPECT_TRUE(ByteArray({1, 2}) < ByteArray({1, 3}));
    EXPECT_TRUE(ByteArray({1, 0xFF}) > ByteArray({1, 3}));
    EXPECT_FALSE(ByteArray({1, 2}) < ByteArray({1, 2}));
    EXPECT_FALSE(ByteArray({1, 2}) > ByteArray({1, 2}));
    EXPECT_TRUE(ByteArray({1, 2}) <= ByteArray({1, 2}));
    EXPECT_TRUE(ByteArray({1, 2}) >= ByteArray({1, 2}));
    EXPECT_FALSE(CByteArray() < CByteArray());
    EXPECT_TRUE(CByteArray() < ByteArray({0}));
    EXPECT_TRUE(FromText("\xC3\xA9") == CString("\xC3\xA9"));
    EXPECT_TRUE(FromText("e") != CString("\xC3\xA9"));
}

TEST(CByteArray, StreamFormIsACountThenTheBytes)
{
    for (int mode = 0; mode < 2; mode++)
    {
        CStream s;
        s.SetByteOrder(mode);
        EXPECT_TRUE(ByteArray({0xAA, 0xBB}).WriteTo(s));
        const std::vector<unsigned char> expected =
            mode == 0 ? std::vector<unsigned char>{0, 0, 0, 2, 0xAA, 0xBB}
                      : std::vector<unsigned char>{2, 0, 0, 0, 0xAA, 0xBB};
        EXPECT_EQ(BytesOf(*s.GetByteArray()), expected);
        CByteArray back;
        EXPECT_TRUE(back.ReadFrom(s));
        EXPECT_EQ(BytesOf(back), (std::vector<unsigned char>{0xAA, 0xBB}));
    }
    CStream shortOne(ByteArray({0, 0, 0, 3, 1, 2}), 0);
    CByteArray unchanged = ByteArray({7});
    EXPECT_FALSE(unchanged.ReadFrom(shortOne));
    EXPECT_EQ(BytesOf(unchanged), (std::vector<unsigned char>{7}));
    CStream empty(ByteArray({0, 0, 0, 0}), 0);
    EXPECT_TRUE(unchanged.ReadFrom(empty));
    EXPECT_EQ(unchanged.count, 0u);

    CStream s;
    ByteArray({1, 2, 3}).Write(s, 2);
    ByteArray({4}).Write(s, 0);
    EXPECT_EQ(BytesOf(*s.GetByteArray()), (std::vector<unsigned char>{1, 2, 4}));
    CByteArray part;
    EXPECT_EQ(part.Read(s, 2), 2u);
    EXPECT_EQ(BytesOf(part), (std::vector<unsigned char>{1, 2}));
    EXPECT_EQ(part.Read(s, 0), 1u);
    unsigned char dst[4] = {0, 0, 0, 0};
    ByteArray({8, 9}).CopyTo(dst, 4);
    EXPECT_EQ(dst[1], 9);
    EXPECT_EQ(dst[2], 0);
}
