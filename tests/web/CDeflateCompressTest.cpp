// The encoding half of CDeflate, checked against zlib's inflate and against
// hand-made bit patterns of RFC 1951.

#include "common/base/CStream.h"
#include "common/web/CDeflate.h"
#include "tests/base/LogCapture.h"
#include "tests/web/ByteText.h"
#include "tests/web/SampleBytes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
using samples::Bytes;
using samples::Json;
using samples::Random;
using samples::Text;

CByteArray Array(const Bytes& b)
{
    return CByteArray(b.data(), unsigned(b.size()));
}

Bytes Vector(const CByteArray& a)
{
    return Bytes(a.data, a.data + a.count);
}

// zlib's raw inflate: true with the bytes when the stream is complete and valid.
bool ZlibInflate(const Bytes& in, Bytes& out)
{
    // Window bits of -15 select raw deflate with a 32 KB window, without zlib's header and
    // checksum, which is the form CDeflate writes.
    z_stream z{};
    inflateInit2(&z, -15);
    out.clear();
    std::vector<unsigned char> buffer(1 << 16);
    z.next_in = const_cast<unsigned char*>(in.data());
    z.avail_in = unsigned(in.size());
    int rc;
    // Goes on while input is left or the last call filled the buffer, since zlib may then hold
    // back more output. A truncated stream leaves the loop without Z_STREAM_END.
    do
    {
        z.next_out = buffer.data();
        z.avail_out = unsigned(buffer.size());
        rc = inflate(&z, Z_NO_FLUSH);
        // Only the part of the buffer that this call filled is taken: its size less what zlib
        // reports as still free.
        out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
    } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    inflateEnd(&z);
    // Bytes left over after the final block also count as a failure, so an encoder that writes too
    // much is caught.
    return rc == Z_STREAM_END && z.avail_in == 0;
}

// Compresses in one call with a fresh CDeflate, so no state passes between cases. With final false
// the stream is left open, without a last block. The check is an EXPECT because gtest's ASSERT
// macros need a function that returns void.
Bytes Deflate(const Bytes& in, int level, bool final = true)
{
    CByteArray input = Array(in);
    CByteArray output;
    CDeflate d(level);
    EXPECT_TRUE(d.Compress(&input, &output, final));
    return Vector(output);
}

// Runs of 1 to 700 equal bytes from four values, many of them longer than 258, the longest deflate
// match. The last run may overshoot n and is cut back.
Bytes Runs(size_t n)
{
    std::mt19937 rng(5);
    Bytes b;
    while (b.size() < n)
        b.insert(b.end(), 1 + rng() % 700, (unsigned char)(rng() % 4));
    b.resize(n);
    return b;
}

// Bytes in which no three-byte string occurs twice, from 64 values.
Bytes NoRepeats(size_t n)
{
    // Each step joins the last two bytes and a drawn one into a 24-bit key and keeps the byte only
    // if that key is new; otherwise it draws again. As deflate's shortest match is three bytes, an
    // encoder finds nothing to match here.
    std::mt19937 rng(9);
    std::set<unsigned> seen;
    Bytes b = {'A', 'B'};
    while (b.size() < n)
    {
        const unsigned char c = (unsigned char)('0' + rng() % 64);
        const unsigned key = (unsigned(b[b.size() - 2]) << 16) | (unsigned(b.back()) << 8) | c;
        if (seen.insert(key).second)
            b.push_back(c);
    }
    return b;
}

// Reads bits least significant first.
struct SBitReader
{
    // A reference, so the bytes must outlive the reader.
    const Bytes& bytes;
    size_t bit = 0;
    unsigned Bits(unsigned n)
    {
        unsigned v = 0;
        // The first bit read becomes bit 0 of the result: for the byte 03, Bits(1) gives 1 and
        // then Bits(2) gives 1.
        for (unsigned i = 0; i < n; ++i, ++bit)
            v |= unsigned((bytes[bit / 8] >> (bit % 8)) & 1) << i;
        return v;
    }
    // A Huffman code, most significant bit first.
    unsigned Code(unsigned n)
    {
        // Deflate packs Huffman codes the other way round from its numbers. The bits 1, 1, 0 in
        // stream order are 6 as a code but 3 through Bits.
        unsigned v = 0;
        for (unsigned i = 0; i < n; ++i)
            v = (v << 1) | Bits(1);
        return v;
    }
};

// Collects the block type from each logged progress line, in order, so the length of the list is
// also the number of such lines. A CLogCapture must be in place before the compression runs.
std::vector<std::string> ProgressTypes()
{
    std::vector<std::string> types;
    for (const std::string& t : CLogCapture::Texts())
    {
        const size_t at = t.find("Progress: windowSize=");
        // Takes everything after the last "type=", so the type has to stay the last item of the
        // log line.
        if (at != std::string::npos)
            types.push_back(t.substr(t.rfind("type=") + 5));
    }
    return types;
}
} // namespace

TEST(CDeflateCompressTest, EmptyInputIsOneFinalEmptyStoredBlock)
{
    // 01 is the final bit with block type 00, padded to a byte; then come LEN 0 and its complement
    // FFFF.
    EXPECT_EQ(Hex(Array(Deflate({}, 1))), "01 00 00 ff ff");
}

TEST(CDeflateCompressTest, OneByteIsStoredSinceTheFixedBlockIsLargerThanTheByte)
{
    // The fixed block would take 3 + 8 + 7 = 18 bits, or 3 bytes. That is less than these 6 but
    // more than the single input byte, and the stored form is expected all the same.
    EXPECT_EQ(Hex(Array(Deflate({'x'}, 1))), "01 01 00 fe ff 78");
}

TEST(CDeflateCompressTest, VariedBytesGoStoredInDoublingBlocks)
{
    Bytes in(5000);
    // 7 and 180 have no common factor, so any 180 neighbouring bytes hold 180 different values.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (unsigned char)(i * 7 % 180);
    const Bytes out = Deflate(in, 1);
    // Headers: BFINAL/BTYPE byte, LEN, NLEN; then the bytes.
    size_t at = 0;
    // The block size doubles from 1024, and the last block takes the rest: 5000 - 1024 - 2048 =
    // 1928.
    const unsigned sizes[] = {1024, 2048, 1928};
    for (int k = 0; k < 3; ++k)
    {
        // Keeps the header reads below within the output when a block is missing.
        ASSERT_LT(at + 5, out.size());
        // Stored data ends on a byte boundary, so every header here starts a fresh byte and can be
        // compared whole.
        EXPECT_EQ(out[at], k == 2 ? 1 : 0);
        EXPECT_EQ(out[at + 1] | (out[at + 2] << 8), sizes[k]);
        // NLEN is the complement of LEN in 16 bits: for 1024 (0400) it is FBFF.
        EXPECT_EQ(out[at + 3] | (out[at + 4] << 8), ~sizes[k] & 0xFFFF);
        at += 5 + sizes[k];
    }
    EXPECT_EQ(at, out.size());
    Bytes back;
    ASSERT_TRUE(ZlibInflate(out, back));
    EXPECT_EQ(back, in);
}

TEST(CDeflateCompressTest, StoredBlockOf65536BytesIsTwoPieces)
{
    // LEN has 16 bits and reaches 65535, so this input is one byte too long for a single stored
    // block.
    const Bytes in = Random(65536);
    CByteArray input = Array(in);
    CStream is(&input, 0);
    CStream os;
    CDeflate d(1);
    d.SetBlockType(CDeflate::Binary);
    ASSERT_TRUE(d.CompressBlock(is, os, true, false, false));
    const Bytes out = Vector(*os.GetByteArray());
    ASSERT_EQ(out.size(), 5 + 65535 + 5 + 1u);
    EXPECT_EQ(Hex(CByteArray(out.data(), 5)), "00 ff ff 00 00");
    // The second header follows 5 + 65535 = 65540 bytes. Only this piece has the final bit, as a
    // decoder would stop after the first one otherwise.
    EXPECT_EQ(Hex(CByteArray(out.data() + 65540, 5)), "01 01 00 fe ff");
    Bytes back;
    ASSERT_TRUE(ZlibInflate(out, back));
    EXPECT_EQ(back, in);
}

TEST(CDeflateCompressTest, NonFinalLastBlockHasNoFinalBit)
{
    const Bytes in = Text(3000);
    const Bytes out = Deflate(in, 1, false);
    CByteArray input = Array(out);
    CStream is(&input, 1);
    CStream os;
    CDeflate d(2);
    // Starts as the opposite of the expected value, so the check fails if Uncompress leaves it
    // untouched.
    bool final = true;
    ASSERT_TRUE(d.Uncompress(is, os, final, false));
    EXPECT_FALSE(final);
    EXPECT_EQ(Vector(*os.GetByteArray()), in);
    // zlib reads it to the end without seeing a last block.
    Bytes back;
    EXPECT_FALSE(ZlibInflate(out, back));
}

TEST(CDeflateCompressTest, ZlibInflatesEveryLevelOverEveryKindOfData)
{
    // The sizes and kinds are meant to lead the encoder to different block types; the last entry
    // changes from text to random bytes and back within one stream.
    const struct
    {
        const char* name;
        Bytes data;
    } inputs[] = {
        {"empty", {}},
        {"one byte", {0}},
        {"text", Text(50000)},
        {"json", Json(40000)},
        {"random", Random(70000)},
        {"runs", Runs(60000)},
        {"small text", Text(600)},
        {"fixed-block text", Text(500)},
        {"no repeats", NoRepeats(2000)},
        {"text then random",
         []
         {
             Bytes b = Text(20000);
             const Bytes r = Random(20000);
             b.insert(b.end(), r.begin(), r.end());
             // Another seed, so this text is not simply a copy of the first stretch.
             const Bytes t = Text(5000, 8);
             b.insert(b.end(), t.begin(), t.end());
             return b;
         }()},
    };
    for (const auto& input : inputs)
        for (int level = 0; level <= 4; ++level)
        {
            SCOPED_TRACE(std::string(input.name) + " level " + std::to_string(level));
            const Bytes out = Deflate(input.data, level);
            Bytes back;
            ASSERT_TRUE(ZlibInflate(out, back));
            EXPECT_EQ(back, input.data);
        }
}

TEST(CDeflateCompressTest, TenMegabytesOfTextInflateWithZlib)
{
    // 10 << 20 is 10485760 bytes, 320 times the 32 KB window, so positions have to stay right long
    // after the window has moved on.
    const Bytes in = Text(10 << 20, 21);
    for (int level = 0; level <= 4; ++level)
    {
        SCOPED_TRACE(level);
        const Bytes out = Deflate(in, level);
        // Level 0 is held to this bound too, so it must really compress and not just store.
        EXPECT_LT(out.size(), in.size() / 3);
        Bytes back;
        ASSERT_TRUE(ZlibInflate(out, back));
        EXPECT_TRUE(back == in);
    }
}

TEST(CDeflateCompressTest, BlockTypesFollowTheSizeOfTheText)
{
    CLogCapture capture;
    Deflate(Text(4000), 1);
    EXPECT_EQ(ProgressTypes(), std::vector<std::string>{"3"});
    EXPECT_TRUE(CLogCapture::Contains("Literal tree: height="));
    // Drops the lines of the first run, which would otherwise add its type to the next list.
    CLogCapture::ClearTexts();
    const Bytes small = Text(500);
    const Bytes out = Deflate(small, 1);
    // The logged number is not the BTYPE of the stream: a logged 2 goes with BTYPE 01, the fixed
    // codes, as the first output byte shows below.
    EXPECT_EQ(ProgressTypes(), std::vector<std::string>{"2"});
    EXPECT_EQ(out[0] & 7, 3); // BFINAL and BTYPE 01
    Bytes back;
    ASSERT_TRUE(ZlibInflate(out, back));
    EXPECT_EQ(back, small);
}

TEST(CDeflateCompressTest, DynamicBlocksWithoutTwoDistanceCodesStillInflate)
{
    // No match at all, and matches of one distance only.
    Bytes once = NoRepeats(700);
    // The second copy lies 700 bytes after the first, so its matches share that distance. A
    // dynamic header has to describe at least one distance code even when the block uses none, and
    // decoders treat a lone code specially.
    Bytes twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    for (const Bytes* in : {&once, &twice})
        for (int level = 2; level <= 4; ++level)
        {
            // A capture for each run, as the expected list holds the one block of that run.
            CLogCapture capture;
            const Bytes out = Deflate(*in, level);
            EXPECT_EQ(ProgressTypes(), std::vector<std::string>{"3"});
            Bytes back;
            ASSERT_TRUE(ZlibInflate(out, back));
            EXPECT_EQ(back, *in);
        }
}

TEST(CDeflateCompressTest, LevelsOutsideTheRangeAreClamped)
{
    CLogCapture capture;
    CDeflate high(9);
    EXPECT_EQ(high.GetLevel(), 4);
    CDeflate low(-1);
    EXPECT_EQ(low.GetLevel(), 0);
    EXPECT_TRUE(CLogCapture::Contains("Level 9 is outside 0-4, using 4"));
    const Bytes in = Json(5000);
    CByteArray input = Array(in), output;
    // A level given to Compress replaces the one from the constructor and is clamped in the same
    // way, so 7 becomes 4 and stays set after the call.
    ASSERT_TRUE(low.Compress(&input, &output, 7, true));
    EXPECT_EQ(low.GetLevel(), 4);
    Bytes back;
    ASSERT_TRUE(ZlibInflate(Vector(output), back));
    EXPECT_EQ(back, in);
}

TEST(CDeflateCompressTest, LengthAndDistanceCodesAtTheEndsOfTheTables)
{
    CDeflate d(1);
    // The encode calls below bypass CompressBlock, so the fixed code tables have to be built by
    // hand first.
    ASSERT_TRUE(d.buildFixedCodes());
    const struct
    {
        bool length;
        unsigned value;
        // The expected code and its width, then the extra bits and their width. For length 257 the
        // symbol is 284, whose range starts at 227: 257 - 227 = 30 in 5 bits. Symbols from 280 on
        // have 8-bit codes starting at C0, so 284 is C4. For distance 32768 the range of code 29
        // starts at 24577, which leaves 8191.
        unsigned code, codeBits, extra, extraBits;
    } cases[] = {
        {true, 258, 0xC5, 8, 0, 0},      // 285
        {true, 257, 0xC4, 8, 30, 5},     // 284
        {true, 3, 0x01, 7, 0, 0},        // 257
        {false, 32768, 29, 5, 8191, 13}, // distances are 5-bit codes
        {false, 1, 0, 5, 0, 0},          {false, 24577, 29, 5, 0, 13},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        CStream out;
        ASSERT_TRUE(c.length ? d.encodeLength(out, c.value) : d.encodeDistance(out, c.value));
        const Bytes bytes = Vector(*out.GetByteArray());
        // Bits rounded up to whole bytes: a distance of 5 + 13 = 18 bits takes 3.
        EXPECT_EQ(bytes.size(), (c.codeBits + c.extraBits + 7) / 8);
        SBitReader r{bytes};
        EXPECT_EQ(r.Code(c.codeBits), c.code);
        EXPECT_EQ(r.Bits(c.extraBits), c.extra);
    }
    CStream out;
    // Deflate has no code for a length below 3; the call must fail before it writes anything.
    EXPECT_FALSE(d.encodeLength(out, 2));
    EXPECT_EQ(out.BufferCount(), 0u);
}

TEST(CDeflateCompressTest, ShortFarMatchInAFixedBlockIsWrittenAsLiterals)
{
    CDeflate d(1);
    ASSERT_TRUE(d.buildFixedCodes());
    d.SetBlockType(CDeflate::Fixed);
    // Three 8-bit literals (24 bits) against 7 + 5 + 13 bits for the match.
    CByteArray three = Text("abc");
    CStream in(&three, 0);
    CStream out;
    // The 30000 bytes of history do not exist here: the choice rests on the cost in bits, and the
    // literals come from the input stream.
    ASSERT_TRUE(d.encodeShorter(in, out, 3, 30000));
    // The three bytes must be consumed, or the caller would encode them again.
    EXPECT_EQ(in.GetPosition(), 3u);
    Bytes bytes = Vector(*out.GetByteArray());
    ASSERT_EQ(bytes.size(), 3u);
    SBitReader r{bytes};
    // In the fixed codes literals 0 to 143 are 8-bit codes from 30 hex upwards, so 'a' (61) is
    // written as 91.
    for (char c : std::string("abc"))
        EXPECT_EQ(r.Code(8), 0x30u + (unsigned char)c);
    // Four literals (32 bits) lose to the 25-bit match.
    CByteArray four = Text("abcd");
    CStream in4(&four, 0);
    CStream out4;
    ASSERT_TRUE(d.encodeShorter(in4, out4, 4, 30000));
    bytes = Vector(*out4.GetByteArray());
    SBitReader m{bytes};
    EXPECT_EQ(m.Code(7), 2u); // length 4: code 258
    // Distance 30000 lies in the last range, 24577 to 32768, which is code 29; the offset 5423
    // follows as 13 extra bits.
    EXPECT_EQ(m.Code(5), 29u);
    EXPECT_EQ(m.Bits(13), 30000u - 24577u);
}

namespace
{
// Symbols and extra values written by writeCodeLengths, read back with the coder's codes.
std::vector<std::pair<unsigned, unsigned>> CodeLengthSymbols(const std::vector<unsigned char>& lengths)
{
    CHuffman coder;
    CDeflate::buildCodeLengthCoder(coder);
    CArray<CByteArray> codes;
    for (unsigned char l : lengths)
    {
        CByteArray code;
        // Only the number of entries matters, as it stands for the code's length; the ones are
        // filler. Length 0 gives an empty code, meaning an unused symbol.
        code.Append(1, l);
        codes.Append(code, 1);
    }
    CStream out;
    EXPECT_TRUE(CDeflate::writeCodeLengths(coder, codes, out));
    const Bytes bytes = Vector(*out.GetByteArray());
    const CArray<CByteArray> table = coder.GetCodes();
    std::vector<std::pair<unsigned, unsigned>> symbols;
    SBitReader r{bytes};
    while (r.bit + 4 <= bytes.size() * 8)
    {
        // Walk the prefix code bit by bit.
        std::vector<unsigned char> seen;
        int symbol = -1;
        // Adds one bit at a time until the bits equal a whole code. No code is the start of
        // another, so the first hit is the symbol, and unused symbols with empty codes cannot
        // match.
        while (symbol < 0 && seen.size() < 8 && r.bit < bytes.size() * 8)
        {
            seen.push_back((unsigned char)r.Bits(1));
            for (unsigned s = 0; s < table.count; ++s)
                if (table.data[s].count == seen.size() &&
                    std::equal(seen.begin(), seen.end(), table.data[s].data))
                    symbol = int(s);
        }
        // Bits that form no code are taken as padding and end the list.
        if (symbol < 0)
            break;
        // Symbol 16 repeats the previous length 3 to 6 times, 17 stands for 3 to 10 zeros and 18
        // for 11 to 138; the extra value is the count less the smallest one.
        const unsigned extraBits = symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0;
        symbols.push_back({unsigned(symbol), r.Bits(extraBits)});
    }
    return symbols;
}
} // namespace

TEST(CDeflateCompressTest, CodeLengthsAreRunLengthCoded)
{
    using S = std::vector<std::pair<unsigned, unsigned>>;
    std::vector<unsigned char> run = {5};
    run.insert(run.end(), 20, 7);
    // Padding bits of the last byte may read as more symbols: compare the prefix.
    S got = CodeLengthSymbols(run);
    // A repeat needs a length before it, and the coder writes that length anew for each repeat: 1
    // + 6 + 1 + 6 + 1 + 5 = 20 sevens.
    S want = {{5, 0}, {7, 0}, {16, 3}, {7, 0}, {16, 3}, {7, 0}, {16, 2}};
    ASSERT_GE(got.size(), want.size());
    EXPECT_EQ(S(got.begin(), got.begin() + want.size()), want);

    std::vector<unsigned char> zeros = {3};
    zeros.insert(zeros.end(), 140, 0);
    zeros.push_back(4);
    got = CodeLengthSymbols(zeros);
    // 18 with 127 covers 11 + 127 = 138 zeros. The two left over are too few for symbol 17 and go
    // out singly.
    want = {{3, 0}, {18, 127}, {0, 0}, {0, 0}, {4, 0}};
    ASSERT_GE(got.size(), want.size());
    EXPECT_EQ(S(got.begin(), got.begin() + want.size()), want);

    // Pairs are below the shortest repeat of three, both for zeros and for other lengths.
    got = CodeLengthSymbols({6, 6, 2, 0, 0});
    want = {{6, 0}, {6, 0}, {2, 0}, {0, 0}, {0, 0}};
    ASSERT_GE(got.size(), want.size());
    EXPECT_EQ(S(got.begin(), got.begin() + want.size()), want);

    got = CodeLengthSymbols({1, 0, 0, 0, 0, 9, 9, 9, 9, 1});
    // Four zeros are 17 with 1 (3 + 1); four nines are one 9 and then 16 with 0, which repeats it
    // three times.
    want = {{1, 0}, {17, 1}, {9, 0}, {16, 0}, {1, 0}};
    ASSERT_GE(got.size(), want.size());
    EXPECT_EQ(S(got.begin(), got.begin() + want.size()), want);
}

TEST(CDeflateCompressTest, SyncPayloadsInflateMessageAfterMessageWithHistory)
{
    CDeflate writer(1);
    CStream history; // kept for the connection: earlier messages stay, read
    // One inflater for all the messages, so its window grows along with the writer's history and a
    // match into an earlier message can be resolved.
    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    // The second and third differ in one digit, so the third can be coded mostly as a match into
    // the one before it.
    const std::vector<std::string> messages = {
        "hello",
        "{\"mode\":\"raceState\",\"time\":12345,\"karts\":[1,2,3,4,5,6,7,8]}",
        "{\"mode\":\"raceState\",\"time\":12346,\"karts\":[1,2,3,4,5,6,7,8]}",
        std::string(3000, 'z'),
        "hello",
    };
    size_t total = 0;
    for (const std::string& m : messages)
    {
        SCOPED_TRACE(m.substr(0, 20));
        history.WriteBytes(m.data(), unsigned(m.size()));
        writer.SetBlockType(CDeflate::Fixed);
        CStream out;
        ASSERT_TRUE(writer.CompressBlock(history, out, false, false, true));
        Bytes payload = Vector(*out.GetByteArray());
        ASSERT_FALSE(payload.empty());
        // LEN and NLEN of an empty stored block. The payload comes without them, and zlib needs
        // them to finish the sync block and reach a byte boundary.
        const Bytes tail = {0, 0, 0xFF, 0xFF};
        payload.insert(payload.end(), tail.begin(), tail.end());
        // The spare room lets inflate take all its input in one call, which the checks below rely
        // on.
        std::vector<unsigned char> buffer(m.size() + 64);
        z.next_in = payload.data();
        z.avail_in = unsigned(payload.size());
        z.next_out = buffer.data();
        z.avail_out = unsigned(buffer.size());
        ASSERT_EQ(inflate(&z, Z_SYNC_FLUSH), Z_OK);
        EXPECT_EQ(z.avail_in, 0u);
        EXPECT_EQ(std::string((const char*)buffer.data(), buffer.size() - z.avail_out), m);
        total += m.size();
    }
    // total_out runs on across the messages, so this also shows that no message produced stray
    // bytes.
    EXPECT_EQ(z.total_out, total);
    inflateEnd(&z);
}

TEST(CDeflateCompressTest, SyncPayloadOfFiveBytesDecodesWithAndWithoutTheTail)
{
    CDeflate writer(1);
    CByteArray text = Text("hello");
    CStream in(&text, 0);
    CStream out;
    writer.SetBlockType(CDeflate::Fixed);
    ASSERT_TRUE(writer.CompressBlock(in, out, false, false, true));
    const Bytes payload = Vector(*out.GetByteArray());
    // A reader may get the payload as it was sent or with the four bytes put back; both must give
    // the same text and leave the stream open.
    for (bool tail : {false, true})
    {
        Bytes bytes = payload;
        if (tail)
            bytes.insert(bytes.end(), {0, 0, 0xFF, 0xFF});
        CByteArray input = Array(bytes);
        CStream is(&input, 1);
        CStream os;
        CDeflate reader(2);
        bool final = true;
        ASSERT_TRUE(reader.Uncompress(is, os, final, false));
        EXPECT_FALSE(final);
        EXPECT_EQ(Hex(*os.GetByteArray()), Hex(Text("hello")));
    }
}

TEST(CDeflateCompressTest, MeasureWindowStopsAtTheByteThatMakes180Values)
{
    Bytes in;
    for (unsigned i = 0; i < 179; ++i)
        in.push_back((unsigned char)i);
    // The value 3 has occurred already, so these bytes lengthen the window without adding to the
    // count. The 200 that follows is the 180th value, at offset 229, which makes 230 bytes.
    in.insert(in.end(), 50, 3);
    in.push_back(200);
    in.insert(in.end(), 10, 201);
    CByteArray input = Array(in);
    CStream s(&input, 0);
    s.Skip(0);
    EXPECT_EQ(CDeflate::measureWindow(s), 179u + 50u + 1u);
    // Measuring only looks ahead; the bytes still have to be there for the encoder.
    EXPECT_EQ(s.GetPosition(), 0u);
    s.Skip(100);
    // From offset 100 on there are just 79 + 3 = 82 different values, so the window runs to the
    // end of the input, 140 bytes.
    EXPECT_EQ(CDeflate::measureWindow(s), in.size() - 100);
}

namespace
{
// A file that cannot be opened gives an empty result, so the caller has to check the size.
Bytes ReadAll(const char* path)
{
    Bytes b;
    if (FILE* f = std::fopen(path, "rb"))
    {
        unsigned char chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            b.insert(b.end(), chunk, chunk + n);
        std::fclose(f);
    }
    return b;
}

// zlib -level of the same bytes, for the size comparison.
size_t ZlibSize(const Bytes& in, int level)
{
    // compress2 takes the buffer's capacity in size and replaces it with the length written;
    // compressBound is large enough for any input of this length.
    uLongf size = compressBound(uLong(in.size()));
    Bytes out(size);
    compress2(out.data(), &size, in.data(), uLong(in.size()), level);
    return size;
}
} // namespace

TEST(CDeflateCompressTest, MatchesReachIntoEarlierBlocks)
{
    // Random bytes are stored; their second copy, 30000 bytes later, is one
    // long run of matches into the stored block before it.
    const Bytes once = Random(30000);
    Bytes twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    for (int level : {1, 4})
    {
        SCOPED_TRACE(level);
        const Bytes out = Deflate(twice, level);
        // The first copy costs about its own size, and the second may add at most a tenth: 33000
        // bytes in all.
        EXPECT_LT(out.size(), once.size() + once.size() / 10);
        Bytes back;
        ASSERT_TRUE(ZlibInflate(out, back));
        EXPECT_TRUE(back == twice);
    }
}

TEST(CDeflateCompressTest, InputsAcrossManyBlocksInflateWithZlib)
{
    // Stretches of different kinds one after the other, each longer than a
    // block's symbols, with copies of earlier stretches further on; and a
    // stream that does not start at the buffer's first byte.
    Bytes mixed = Text(70000, 3);
    const Bytes random = Random(9000);
    const Bytes json = Json(60000);
    mixed.insert(mixed.end(), random.begin(), random.end());
    mixed.insert(mixed.end(), json.begin(), json.end());
    for (size_t i = 0; i < 40000; ++i)
        mixed.push_back((unsigned char)(i * 7 % 180)); // 180 values in every 180 bytes
    // These copies lie 99000 and 129000 bytes after their originals, beyond the 32768 that a
    // distance can express, so the encoder must not refer back to them.
    mixed.insert(mixed.end(), json.begin() + 1000, json.begin() + 21000);
    mixed.insert(mixed.end(), random.begin(), random.end());
    for (int level = 0; level <= 4; ++level)
    {
        SCOPED_TRACE(level);
        const Bytes out = Deflate(mixed, level);
        Bytes back;
        ASSERT_TRUE(ZlibInflate(out, back));
        EXPECT_TRUE(back == mixed);

        CByteArray input = Array(mixed);
        CStream is(&input, 0);
        // Now the stream begins inside the buffer. A match into the skipped bytes would point
        // before the start of the output, and zlib would reject it.
        ASSERT_TRUE(is.Skip(12345));
        CStream os;
        CDeflate d(level);
        ASSERT_TRUE(d.Compress(is, os, true));
        // Compress has to take the input to its end, not just one block of it.
        EXPECT_EQ(is.Count(), 0u);
        ASSERT_TRUE(ZlibInflate(Vector(*os.GetByteArray()), back));
        EXPECT_TRUE(back == Bytes(mixed.begin() + 12345, mixed.end()));
    }
}

TEST(CDeflateCompressTest, ABinaryComesCloseToZlibsSize)
{
    const Bytes binary = ReadAll("/usr/lib/x86_64-linux-gnu/libstdc++.so.6");
    // Also stops the test when the library is not at this path, as ReadAll then returns nothing.
    ASSERT_GT(binary.size(), 1000000u);
    const struct
    {
        // Levels of the two scales that are compared with each other: our 4 against zlib's 6, and
        // 1 against 1.
        int ours, zlib;
    } pairs[] = {{4, 6}, {1, 1}};
    for (const auto& pair : pairs)
    {
        SCOPED_TRACE(pair.ours);
        const Bytes out = Deflate(binary, pair.ours);
        // zlib's own stream carries 6 bytes of header and trailer.
        EXPECT_LT(double(out.size()), 1.05 * double(ZlibSize(binary, pair.zlib) - 6));
        Bytes back;
        ASSERT_TRUE(ZlibInflate(out, back));
        EXPECT_TRUE(back == binary);
    }
}
