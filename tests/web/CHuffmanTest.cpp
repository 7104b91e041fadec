/*
 * Checks a Huffman coder from building its codes to packing whole byte strings. Codes come either
 * from symbol frequencies with a bound on their length, or from a list of code lengths as Deflate
 * uses them. Encoding and decoding then work on a CStream one bit at a time, with a faster decoder
 * compared against the tree walk. Several tests depend on what a failed call leaves behind: the
 * previous code, no code, or changed frequencies. A build must have succeeded before encode or
 * decode can be used.
 */
#include "common/web/CHuffman.h"

#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "tests/base/LogCapture.h"
#include "tests/web/ByteText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A code is stored with one byte per bit, first bit at index 0, so its count is the length of the
// code.
std::string Code(const CByteArray& bits)
{
    std::string s;
    for (unsigned i = 0; i < bits.count; ++i)
        s += bits.data[i] ? '1' : '0';
    return s;
}

// Writes the highest bit first and keeps leading zeros, so Bits(48, 8) is "00110000" and can be
// compared with Code directly.
std::string Bits(unsigned value, unsigned n)
{
    std::string s;
    for (int b = int(n) - 1; b >= 0; --b)
        s += (value >> b) & 1 ? '1' : '0';
    return s;
}

CByteArray Bytes(const std::vector<unsigned char>& v)
{
    return CByteArray(v.data(), unsigned(v.size()));
}

bool Logged(const std::string& part)
{
    for (const std::string& t : CLogCapture::Texts())
        if (t.find(part) != std::string::npos)
            return true;
    return false;
}

struct SFrequencyCase
{
    const char* name;
    std::vector<std::pair<unsigned, unsigned>> frequencies; // symbol, frequency
    std::vector<std::pair<unsigned, const char*>> codes;
};
} // namespace

// The two smallest frequencies are joined first. With 5, 1 and 1 the two ones form a pair, which
// then goes to the right of the heavy symbol, giving 0, 10 and 11. Equal frequencies keep symbol
// order.
TEST(CHuffmanTest, BuildsCodesFromFrequenciesInItsMergeOrder)
{
    const std::vector<SFrequencyCase> cases = {
        {"two equal", {{65, 1}, {66, 1}}, {{65, "0"}, {66, "1"}}},
        {"one heavy", {{0, 5}, {1, 1}, {2, 1}}, {{0, "0"}, {1, "10"}, {2, "11"}}},
    };
    for (const SFrequencyCase& c : cases)
    {
        CArray<unsigned> f;
        for (auto& p : c.frequencies)
            f[p.first] = p.second;
        CHuffman h;
        EXPECT_TRUE(h.Build(f, 15)) << c.name;
        const CArray<CByteArray> codes = h.GetCodes();
        for (auto& p : c.codes)
            EXPECT_EQ(Code(codes[p.first]), p.second) << c.name << " symbol " << p.first;
        // Indexes skipped while filling f must count as frequency zero, or "two equal" would
        // report more than two codes.
        EXPECT_EQ(h.GetCodeCount(), c.codes.size()) << c.name;
    }
}

// The expected values follow from counting up within a length and doubling on the step to the
// next. The 24 codes of 7 bits are 0 to 23, so the 8-bit ones start at 24 * 2 = 48 and run to 199,
// and the 9-bit ones start at 200 * 2 = 400 and end at 511.
TEST(CHuffmanTest, CanonicalFixedLiteralCodesMatchTheDeflateTable)
{
    CByteArray lengths;
    CHuffman::FixedLiteralLengths(lengths);
    ASSERT_EQ(lengths.count, 288u);
    CHuffman h;
    ASSERT_TRUE(h.FromCodeLengths(lengths));
    const CArray<CByteArray> codes = h.GetCodes();
    const struct
    {
        unsigned symbol, value, bits;
    } cases[] = {{256, 0, 7}, {0, 48, 8}, {144, 400, 9}, {280, 192, 8}, {143, 191, 8}, {255, 511, 9}, {287, 199, 8}};
    for (auto& c : cases)
        EXPECT_EQ(Code(codes[c.symbol]), Bits(c.value, c.bits)) << c.symbol;
    CHuffman::FixedDistanceLengths(lengths);
    EXPECT_EQ(lengths.count, 30u);
    EXPECT_TRUE(h.FromCodeLengths(lengths));
    EXPECT_EQ(Code(h.GetCodes()[29]), "11101");
}

// No used symbol, an empty list or a length above 15 is refused before anything changes, so the
// old code still works. Three codes of one bit are refused as well, but there the old code is
// gone. Callers must not encode after that kind of failure.
TEST(CHuffmanTest, FromCodeLengthsRefusesBadSetsAndKeepsThePreviousCode)
{
    CHuffman h;
    ASSERT_TRUE(h.FromCodeLengths(Bytes({2, 1, 2})));
    const std::vector<std::vector<unsigned char>> refused = {{0, 0, 0}, {}, {1, 16, 2}};
    for (auto& lengths : refused)
    {
        EXPECT_FALSE(h.FromCodeLengths(Bytes(lengths)));
        EXPECT_EQ(Code(h.GetCodes()[1]), "0");
        EXPECT_EQ(h.GetCodeCount(), 3u);
    }
    // Over-subscribed: refused, no code left to encode with.
    EXPECT_FALSE(h.FromCodeLengths(Bytes({1, 1, 1})));
    EXPECT_EQ(h.GetCodeCount(), 0u);
}

TEST(CHuffmanTest, AcceptsIncompleteSets)
{
    CHuffman one;
    ASSERT_TRUE(one.FromCodeLengths(Bytes({1})));
    ASSERT_TRUE(one.GetRoot()->left && one.GetRoot()->left->leaf);
    EXPECT_EQ(one.GetRoot()->right, nullptr);

    // Symbol 3 gets 00 through the leaf of symbol 0 and is never decoded.
    CHuffman h;
    // Symbols 1 and 2 take 10 and 11. The next value would be 100, of which two bits remain, so
    // symbol 3 gets 00. The decoder stops at the leaf for 0 after one bit.
    ASSERT_TRUE(h.FromCodeLengths(Bytes({1, 2, 2, 2})));
    EXPECT_EQ(Code(h.GetCodes()[3]), "00");
    CByteArray bytes = Bytes({0x00});
    CStream in(bytes, 1);
    // Starts at a value outside the set, so the check shows that decode really stored the 0.
    unsigned symbol = 9;
    ASSERT_TRUE(h.decode(in, symbol));
    EXPECT_EQ(symbol, 0u);
}

TEST(CHuffmanTest, BuildFailsOnNoSymbolsAndGivesASingleSymbolNoCode)
{
    CLogCapture capture;
    CHuffman h;
    CArray<unsigned> zeros;
    zeros[5] = 0;
    EXPECT_FALSE(h.Build(zeros, 15));
    EXPECT_EQ(h.GetRoot(), nullptr);

    CArray<unsigned> single;
    single[7] = 3;
    EXPECT_TRUE(h.Build(single, 15));
    // The tree is a single leaf at height 0. Its code would have no bits, so encode has nothing to
    // write and refuses.
    EXPECT_EQ(h.GetHeight(), 0u);
    CStream out;
    EXPECT_FALSE(h.encode(out, 7));
    EXPECT_TRUE(Logged("No coding rule for 7"));
    EXPECT_FALSE(h.Rebuild());
}

TEST(CHuffmanTest, LengthBoundGivesUpAfterItsRetriesLeavingFrequenciesScaled)
{
    CArray<unsigned> f;
    for (unsigned s = 0; s < 20; ++s)
        f[s] = 1;
    CHuffman h;
    // Twenty symbols cannot fit into 3 bits, which allow 8 codes at most, so no scaling helps. The
    // frequencies stay at 1 because scaling must not turn a used symbol into an unused one.
    EXPECT_FALSE(h.Build(f, 3));
    for (unsigned s = 0; s < 20; ++s)
        EXPECT_EQ(f[s], 1u);

    // A skewed set that needs the scaling to fit 15 bits.
    CArray<unsigned> fib;
    unsigned a = 1, b = 1;
    for (unsigned s = 0; s < 25; ++s)
    {
        fib[s] = a;
        const unsigned c = a + b;
        a = b;
        b = c;
    }
    EXPECT_TRUE(h.Build(fib, 15));
    EXPECT_LE(h.GetHeight(), 15u);
    // Build scales the caller's array in place. Keep a copy if the original counts are needed
    // later.
    EXPECT_NE(fib[24], 75025u);
}

TEST(CHuffmanTest, EncodeRefusesSymbolsWithoutCodeAndCountsWithoutWriting)
{
    CLogCapture capture;
    CHuffman h;
    ASSERT_TRUE(h.FromCodeLengths(Bytes({2, 0, 2, 1})));
    CStream out;
    out.SetByteOrder(1);
    // Symbol 4 lies beyond the four lengths and is refused without a log line. Symbol 1 is inside
    // the set but has length 0, and that does get logged.
    EXPECT_FALSE(h.encode(out, 4));
    EXPECT_FALSE(Logged("No coding rule"));
    h.SetCounting(true, true);
    EXPECT_FALSE(h.encode(out, 1));
    EXPECT_TRUE(Logged("No coding rule for 1"));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(h.encode(out, 3));
    EXPECT_TRUE(h.encode(out, 0));
    // While counting, encode returns true and tallies the symbol but writes no bits. The refused
    // symbol 1 is not tallied.
    EXPECT_EQ(out.BufferCount(), 0u);
    EXPECT_EQ(h.GetCounts()[3], 5u);
    EXPECT_EQ(h.GetCounts()[0], 1u);
    EXPECT_EQ(h.GetCounts()[1], 0u);
    h.SetCounting(false, false);
    EXPECT_TRUE(h.encode(out, 3)); // code 0
    EXPECT_TRUE(h.encode(out, 2)); // code 11
    EXPECT_TRUE(h.encode(out, 0)); // code 10
    ASSERT_EQ(out.BufferCount(), 1u);
    EXPECT_EQ(out.GetByteArray()->data[0], 0x0E); // 0, 1, 1, 1, 0 least significant first
    EXPECT_TRUE(h.BuildFromCounts(15));
}

TEST(CHuffmanTest, DecodeReportsEndOfDataAndMissingBranches)
{
    CLogCapture capture;
    CHuffman h;
    // Symbol 0 has code 0 and symbol 2 has code 10, which leaves 11 without a leaf.
    ASSERT_TRUE(h.FromCodeLengths(Bytes({1, 0, 2})));
    unsigned symbol;
    CStream empty;
    EXPECT_FALSE(h.decode(empty, symbol));
    EXPECT_TRUE(Logged("Unexpected EOF?"));
    CByteArray bytes = Bytes({0x03}); // 1 then 1: the 11 branch is missing
    CStream in(bytes, 1);
    EXPECT_FALSE(h.decode(in, symbol));
    EXPECT_TRUE(Logged("Code not found, tree or buffer is broken! (pos=1)"));
}

TEST(CHuffmanTest, FastDecodeAgreesWithTheTreeWalk)
{
    // Dynamic-like code lengths with codes longer than the lookup table.
    CByteArray lengths;
    for (unsigned s = 0; s < 40; ++s)
        lengths.Append((unsigned char)(s < 14 ? s + 1 : 15), 1);
    CHuffman h;
    // Too many codes, but each walk ends below a leaf or on a free branch.
    EXPECT_TRUE(h.FromCodeLengths(lengths));
    lengths.count = 0;
    for (unsigned s = 1; s <= 15; ++s)
        lengths.Append((unsigned char)s, 1);
    lengths.Append(15, 1);
    // Lengths 1 to 15 plus a second 15 fill the code space exactly, so this set is complete.
    ASSERT_TRUE(h.FromCodeLengths(lengths));
    CStream out;
    out.SetByteOrder(1);
    for (unsigned s = 0; s < 16; ++s)
        ASSERT_TRUE(h.encode(out, (s * 7) % 16));
    const CByteArray encoded = *out.GetByteArray();
    CStream slow(encoded, 1);
    CInflateBits fast(encoded.data, encoded.count, 0, 0, 0);
    for (unsigned s = 0; s < 16; ++s)
    {
        // The start values lie outside the symbols and differ from each other, so a decoder that
        // stores nothing cannot pass.
        unsigned a = 99, b = 98;
        ASSERT_TRUE(h.decode(slow, a));
        ASSERT_TRUE(h.DecodeFast(fast, b));
        EXPECT_EQ(a, (s * 7) % 16);
        EXPECT_EQ(b, a);
    }
}

// The output is the length, the tree and the packed codes. In the tree 03 is an inner node and 04
// a leaf followed by its byte, left side first. For "abc" this gives b = 00, c = 01 and a = 1, so
// the text becomes 10001, padded with zeros to 0x88.
TEST(CHuffmanTest, ByteCompressorWritesItsKnownVectors)
{
    CLogCapture capture;
    const struct
    {
        const char* in;
        const char* hex;
    } cases[] = {
        {"abc", "03 03 03 04 62 04 63 04 61 88"},
        {"abracadabra", "0b 03 03 03 03 04 63 04 64 04 72 04 62 04 61 a6 11 a6"},
    };
    for (auto& c : cases)
    {
        CHuffman h;
        CByteArray out;
        ASSERT_TRUE(h.Compress(Text(c.in), out)) << c.in;
        EXPECT_EQ(Hex(out), c.hex) << c.in;
        CHuffman back;
        CByteArray plain;
        ASSERT_TRUE(back.Uncompress(out, plain)) << c.in;
        EXPECT_EQ(std::string((const char*)plain.data, plain.count), c.in);
    }
    // These come from "abc": nine bytes for length and tree plus one byte of codes, against three
    // bytes of input.
    EXPECT_TRUE(Logged("Overhead = 9"));
    EXPECT_TRUE(Logged("Encoded length = 1"));
    EXPECT_TRUE(Logged("Expected length = 3"));
}

TEST(CHuffmanTest, ByteCompressorRoundTripsEveryByteValue)
{
    CByteArray in;
    // The formula yields values from 0 to 254, and 5000 bytes are too many for a one-byte length.
    for (unsigned i = 0; i < 5000; ++i)
        in.Append((unsigned char)((i * i + i / 3) % 251 + (i % 7 == 0 ? 4 : 0)), 1);
    CHuffman h;
    CByteArray out, back;
    ASSERT_TRUE(h.Compress(in, out));
    CHuffman r;
    ASSERT_TRUE(r.Uncompress(out, back));
    EXPECT_TRUE(back == in);
}

TEST(CHuffmanTest, ByteCompressorRefusesEmptyAndSingleValueInput)
{
    CLogCapture capture;
    CHuffman h;
    CByteArray out;
    EXPECT_FALSE(h.Compress(CByteArray(), out));
    // One distinct value gives a tree without codes, so compression fails and out stays empty.
    EXPECT_FALSE(h.Compress(Text("aaaa"), out));
    EXPECT_EQ(out.count, 0u);
    EXPECT_TRUE(Logged("Encoding error; Code not found for 97 (a)"));
    CByteArray plain = Text("x");
    // Empty input unpacks successfully to empty output, and the old content of plain has to be
    // cleared.
    EXPECT_TRUE(h.Uncompress(CByteArray(), plain));
    EXPECT_EQ(plain.count, 0u);
}

TEST(CHuffmanTest, ByteDecoderStopsWhenThePackedBitsRunOut)
{
    CLogCapture capture;
    const struct
    {
        const char* name;
        std::vector<unsigned char> in;
    } cases[] = {
        {"cut inside the codes", {0x0b, 0x03, 0x03, 0x03, 0x03, 0x04, 0x63, 0x04, 0x64, 0x04, 0x72, 0x04, 0x62, 0x04,
                                  0x61, 0xa6}},
        {"huge length", {0x84, 0x7f, 0xff, 0xff, 0xff, 0x03, 0x04, 0x61, 0x04, 0x62, 0x55}},
        {"one leaf", {0x84, 0x7f, 0xff, 0xff, 0xff, 0x04, 0x61}},
        {"deep tree", std::vector<unsigned char>(100000, 0x02)},
    };
    for (auto& c : cases)
    {
        CHuffman h;
        CByteArray out;
        EXPECT_FALSE(h.Uncompress(Bytes(c.in), out)) << c.name;
        // The announced length must not decide how much is written. A code takes at least one bit,
        // so a byte of input yields at most eight values, and 16 leaves room. A lone leaf uses no
        // bits at all and would otherwise fill the announced length without ever running out of
        // data.
        EXPECT_LE(out.count, 16u * c.in.size()) << c.name;
    }
    EXPECT_TRUE(Logged("Code not found, tree or buffer is broken! (pos="));
}
