/*
 * These tests run raw deflate streams through CDeflate::Uncompress and compare the output bytes,
 * the final-block flag and the logged messages with what is expected. Streams come from zlib's
 * deflate, from byte lists written in the tests, or bit by bit from SBitWriter, which can also
 * form streams zlib would not write. Many tests go through Inflate, which wraps the input in a
 * CStream, decodes and copies the output back out. Tests that check messages create a CLogCapture
 * before decoding and search its texts afterwards.
 */
#include "common/web/CDeflate.h"

#include "common/base/CStream.h"
#include "tests/base/LogCapture.h"
#include "tests/web/SampleBytes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace
{
using samples::Bytes;
using samples::Json;
using samples::Random;

// Compresses in one call, or in several pieces with the given flush between them. Window bits of
// -15 make zlib write raw deflate, without header or checksum. The last piece is sent with
// Z_FINISH whatever flush says, so the stream ends in a final block.
Bytes ZlibDeflate(const Bytes& in, int level, int strategy, int flush = Z_FINISH, size_t pieces = 1)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    // deflateBound does not count the extra bytes of intermediate flushes, so each piece adds 64
    // bytes of room.
    Bytes out(deflateBound(&z, in.size()) + 64 * pieces + 64);
    z.next_out = out.data();
    z.avail_out = unsigned(out.size());
    // The + 1 rounds up, so the pieces cover the whole input: 200000 bytes in 37 pieces gives
    // steps of 5406 and a last piece of 5384. Empty input gives a step of 0, and the loop still
    // ends because its first pass is already the last.
    const size_t step = pieces > 1 ? in.size() / pieces + 1 : in.size();
    size_t done = 0;
    while (true)
    {
        const size_t n = std::min(step, in.size() - done);
        z.next_in = const_cast<unsigned char*>(in.data() + done);
        z.avail_in = unsigned(n);
        done += n;
        const bool last = done >= in.size();
        EXPECT_NE(deflate(&z, last ? Z_FINISH : flush), Z_STREAM_ERROR);
        if (last)
            break;
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zlib's raw inflate: true with the bytes when the stream is complete and valid.
bool ZlibInflate(const Bytes& in, Bytes& out)
{
    z_stream z{};
    inflateInit2(&z, -15);
    out.clear();
    unsigned char buffer[65536];
    z.next_in = const_cast<unsigned char*>(in.data());
    z.avail_in = unsigned(in.size());
    int rc;
    // A full buffer can mean that output is still pending after all input was taken, so the loop
    // also goes on when avail_out is 0. A truncated stream leaves the loop without Z_STREAM_END
    // and so returns false.
    do
    {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

CByteArray Array(const Bytes& b)
{
    return CByteArray(b.data(), unsigned(b.size()));
}

Bytes Vector(const CByteArray& a)
{
    return Bytes(a.data, a.data + a.count);
}

// True needs both a successful decode and a final block. The two are kept apart because
// Uncompress, with false as its last argument, can succeed on a stream that has no final block;
// finalSeen tells a caller which one was lacking. The output is copied even on failure, so tests
// can check what was decoded before an error.
bool Inflate(const Bytes& in, Bytes& out, bool* finalSeen = nullptr)
{
    CByteArray input = Array(in);
    CStream is(&input, 1);
    CStream os;
    CDeflate d(2);
    bool final = false;
    const bool ok = d.Uncompress(is, os, final, false);
    out = Vector(*os.GetByteArray());
    if (finalSeen)
        *finalSeen = final;
    return ok && final;
}

// The fixed seed makes the result repeatable, and a shorter text is a prefix of a longer one. The
// last word may run past n and is cut by the resize.
Bytes Text(size_t n)
{
    static const char* words[] = {"kart", "lap",    "timing", "the",  "sector",
                                  "best", "driver", "pit",    "flag", "a"};
    std::mt19937 rng(7);
    Bytes b;
    while (b.size() < n)
    {
        const char* w = words[rng() % 10];
        b.insert(b.end(), w, w + strlen(w));
        b.push_back(rng() % 13 == 0 ? '\n' : ' ');
    }
    b.resize(n);
    return b;
}

// Matches any part of a captured text, so callers need only the distinctive words of a message.
bool Logged(const std::string& part)
{
    for (const std::string& t : CLogCapture::Texts())
        if (t.find(part) != std::string::npos)
            return true;
    return false;
}

// Bits written least significant first, codes most significant first.
struct SBitWriter
{
    Bytes bytes;
    // Bits already taken in the last byte, 0 to 7; 0 means the next bit opens a new byte.
    // Unwritten bits of the last byte stay zero.
    unsigned used = 0;
    void Bits(unsigned value, unsigned n)
    {
        for (unsigned i = 0; i < n; ++i)
        {
            if (used == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= (unsigned char)(1u << used);
            used = (used + 1) & 7;
        }
    }
    // Huffman codes go out from their top bit, unlike the numbers written by Bits: Code(4, 5)
    // emits 0, 0, 1, 0, 0, while Bits(4, 5) emits 0, 0, 1, 0, 0 reversed around its lowest bit
    // first.
    void Code(unsigned code, unsigned n)
    {
        for (int i = int(n) - 1; i >= 0; --i)
            Bits((code >> i) & 1, 1);
    }
    // A fixed-code literal/length symbol.
    void Fixed(unsigned s)
    {
        // The four ranges are deflate's fixed code table: 'b' (98) becomes 0x92 in 8 bits, 256
        // becomes seven zero bits and 285 becomes 0xC5 in 8 bits. Symbols 286 and 287 have codes
        // too, although they are not valid in data, which lets a test write them. Extra bits after
        // a length are left to the caller.
        if (s < 144)
            Code(0x30 + s, 8);
        else if (s < 256)
            Code(0x190 + s - 144, 9);
        else if (s < 280)
            Code(s - 256, 7);
        else
            Code(0xC0 + s - 280, 8);
    }
};

struct SFailCase
{
    const char* name;
    Bytes in;
    // Null when only the failure itself is checked, not a message.
    const char* message;
};
} // namespace

TEST(CDeflateTest, DecodesEdgeCasesOfTheFormat)
{
    Bytes out;
    bool final = false;
    // An empty stored block: the first byte holds the final bit and type 0, then come the length 0
    // and its complement 0xFFFF, low byte first.
    EXPECT_TRUE(Inflate({0x01, 0x00, 0x00, 0xFF, 0xFF}, out, &final));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(final);

    EXPECT_TRUE(Inflate({0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o'}, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "hello");

    // Length 285 (258 without extra bits) and distance 1 after one byte.
    SBitWriter w;
    // One final bit and two type bits, here type 1 for the fixed codes. The first byte so far is
    // 0x03.
    w.Bits(1, 1);
    w.Bits(1, 2);
    w.Fixed('b');
    w.Fixed(285);
    w.Code(0, 5);
    w.Fixed(264); // length 10
    w.Code(0, 5);
    w.Fixed(256);
    EXPECT_TRUE(Inflate(w.bytes, out));
    // One literal plus matches of 258 and 10 bytes make 269. At distance 1 each copied byte is the
    // one just written, so the copy has to proceed as if byte by byte.
    EXPECT_EQ(out, Bytes(269, 'b'));
}

TEST(CDeflateTest, DistanceMayReachTheFirstByteOfTheOutputButNotBefore)
{
    // One capture spans both rounds, so the valid stream goes first; a message left from the
    // failing one would break its check.
    CLogCapture capture;
    for (unsigned tooFar : {0u, 1u})
    {
        SBitWriter w;
        w.Bits(1, 1);
        w.Bits(1, 2);
        for (char c : std::string("abcd"))
            w.Fixed((unsigned char)c);
        w.Fixed(257); // length 3
        if (tooFar)
        {
            w.Code(4, 5); // distance 5 with extra bit 0
            w.Bits(0, 1);
        }
        else
            w.Code(3, 5); // distance 4
        w.Fixed(256);
        Bytes out;
        const bool ok = Inflate(w.bytes, out);
        EXPECT_EQ(ok, !tooFar);
        // Distance 4 after "abcd" starts exactly at the first byte and copies "abc". Distance 5
        // would start one byte earlier, and the refused match must add nothing to the output.
        EXPECT_EQ(std::string(out.begin(), out.end()), tooFar ? "abcd" : "abcdabc");
        EXPECT_EQ(Logged("distance overflow"), bool(tooFar));
    }
}

TEST(CDeflateTest, RefusesDamagedStreamsWithTheirMessages)
{
    SBitWriter fixed286;
    fixed286.Bits(1, 1);
    fixed286.Bits(1, 2);
    fixed286.Fixed('a');
    fixed286.Fixed(286);
    fixed286.Fixed(256);
    SBitWriter dist30;
    dist30.Bits(1, 1);
    dist30.Bits(1, 2);
    dist30.Fixed('a');
    dist30.Fixed(257);
    dist30.Code(30, 5);
    // Has no end-of-block symbol. The 3 header bits and three 8-bit literals take 27 bits, which
    // leaves 5 zero bits of padding, too few to be read as the seven-zero end-of-block code.
    SBitWriter cut;
    cut.Bits(1, 1);
    cut.Bits(1, 2);
    for (char c : std::string("abc"))
        cut.Fixed((unsigned char)c);
    // Writes the header of a final block with dynamic codes. The fields hold counts less a base:
    // hlit + 257 literal/length codes, hdist + 1 distance codes and hclen + 4 code-length lengths.
    // So hdist 30 announces 31 distance codes, one more than deflate defines.
    auto Dynamic = [](unsigned hlit, unsigned hdist, unsigned hclen)
    {
        SBitWriter w;
        w.Bits(1, 1);
        w.Bits(2, 2);
        w.Bits(hlit, 5);
        w.Bits(hdist, 5);
        w.Bits(hclen, 4);
        return w;
    };
    SBitWriter hdist30 = Dynamic(0, 30, 0);
    SBitWriter hdist31 = Dynamic(0, 31, 0);
    // Code-length code: symbols 16 and 1 of length 1.
    SBitWriter starts16 = Dynamic(0, 0, 14);
    // With hclen 14 there are 18 lengths of 3 bits, sent in deflate's own order, where symbol 16
    // comes first and symbol 1 comes eighteenth.
    for (unsigned i = 0; i < 18; ++i)
        starts16.Bits(i == 0 || i == 17 ? 1 : 0, 3);
    // Symbol 16 repeats the previous length, and at the very start there is none to repeat.
    starts16.Code(1, 1); // symbol 16 first
    // Every literal length 8 through symbol 8, but 256 gets none.
    SBitWriter no256 = Dynamic(0, 0, 1); // 16, 17, 18, 0, 8 given
    for (unsigned v : {0u, 0u, 2u, 2u, 1u})
        no256.Bits(v, 3);
    // Lengths code: 8 -> "0", 0 -> "10", 18 -> "11".
    for (int i = 0; i < 256; ++i)
        no256.Code(0, 1);
    // Symbol 18 writes a run of zero lengths. The header announces 257 + 1 = 258 lengths, and 256
    // of them are already given, so a run of 11 leaves symbol 256 without a code.
    no256.Code(3, 2);
    no256.Bits(0, 7); // 11 zeros: symbol 256 and on past the end
    // In the stored cases the length is 5, whose complement is 0xFFFA; the first case has 0xFFFB
    // instead. The byte 0x07 is a final block of type 3, which deflate reserves.
    const std::vector<SFailCase> cases = {
        {"stored complement", {0x01, 0x05, 0x00, 0xFB, 0xFF, 1, 2, 3, 4, 5}, "invalid complement length"},
        {"stored short", {0x01, 0x05, 0x00, 0xFA, 0xFF, 1, 2}, "data reading failed"},
        {"final stored without lengths", {0x01}, "data reading failed"},
        {"final stored with half its lengths", {0x01, 0x00, 0x00}, "data reading failed"},
        {"type 3", {0x07}, nullptr},
        {"symbol 286", fixed286.bytes, "invalid symbol"},
        {"distance 30", dist30.bytes, "distance decoding failed"},
        {"cut fixed block", cut.bytes, "Unexpected EOF?"},
        {"hdist 31", hdist30.bytes, "invalid length"},
        {"hdist 32", hdist31.bytes, "invalid length"},
        {"starts with 16", starts16.bytes, "illegal index"},
        {"no end of block", no256.bytes, "EOF missing"},
    };
    for (const SFailCase& c : cases)
    {
        CLogCapture capture;
        Bytes out;
        EXPECT_FALSE(Inflate(c.in, out)) << c.name;
        if (c.message)
        {
            EXPECT_TRUE(Logged(c.message)) << c.name;
        }
    }
}

TEST(CDeflateTest, NonFinalBlockEndedAsAMessagePayloadDecodes)
{
    const Bytes data = Text(3000);
    z_stream z{};
    // Z_FIXED keeps the data in fixed-code blocks, and the sync flush below closes them with an
    // empty stored block that is not final.
    ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_FIXED), Z_OK);
    Bytes out(8000);
    z.next_in = const_cast<unsigned char*>(data.data());
    z.avail_in = unsigned(data.size());
    z.next_out = out.data();
    z.avail_out = unsigned(out.size());
    ASSERT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
    out.resize(z.total_out);
    deflateEnd(&z);
    ASSERT_GE(out.size(), 4u);
    ASSERT_EQ(Bytes(out.end() - 4, out.end()), (Bytes{0x00, 0x00, 0xFF, 0xFF}));
    for (bool strip : {true, false})
    {
        Bytes payload = out;
        // Stripping removes the lengths of the empty stored block but leaves its header bits. The
        // decoder must accept this end of input for a non-final block, whereas a final stored
        // block without lengths is an error.
        if (strip)
            payload.resize(payload.size() - 4);
        CByteArray input = Array(payload);
        CStream is(&input, 1);
        CStream os;
        CDeflate d(2);
        // Starts as true so that the check below fails if Uncompress does not write the flag.
        bool final = true;
        EXPECT_TRUE(d.Uncompress(is, os, final, false)) << strip;
        EXPECT_FALSE(final);
        EXPECT_EQ(Vector(*os.GetByteArray()), data);
        // The two-argument form wants a final block.
        CByteArray again = Array(payload);
        CStream is2(&again, 1);
        CStream os2;
        EXPECT_FALSE(d.Uncompress(is2, os2));
        // The false result concerns only the absent final block; the whole text has been written
        // all the same.
        EXPECT_EQ(Vector(*os2.GetByteArray()), data);
    }
}

TEST(CDeflateTest, InflatesWhatZlibWritesAtEveryLevelAndStrategy)
{
    Bytes longRun = Random(40000, 3);
    longRun.insert(longRun.end(), 5000, 'x');
    // Distance 32768: a block repeated a window away.
    Bytes far = Random(32768, 5);
    // A copy, because inserting a range of a vector into that same vector is not allowed: the
    // iterators would refer to storage that the insert moves.
    const Bytes head(far.begin(), far.begin() + 300);
    far.insert(far.end(), head.begin(), head.end());
    // At level 0 zlib writes stored blocks, whose 16-bit length holds at most 65535 bytes, so the
    // inputs of 70000 and 100000 bytes need more than one block there.
    const std::vector<std::pair<const char*, Bytes>> inputs = {
        {"text", Text(100000)},
        {"json", Json(60000)},
        {"random", Random(50000, 1)},
        {"one byte value", Bytes(70000, 'r')},
        {"empty", {}},
        {"one byte", {'Q'}},
        {"long run", longRun},
        {"far", far},
    };
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    for (auto& input : inputs)
        for (int level = 0; level <= 9; ++level)
            for (int strategy : strategies)
            {
                const Bytes z = ZlibDeflate(input.second, level, strategy);
                Bytes out;
                ASSERT_TRUE(Inflate(z, out)) << input.first << " level " << level << " strategy " << strategy;
                ASSERT_EQ(out, input.second) << input.first << " level " << level << " strategy " << strategy;
            }
}

TEST(CDeflateTest, InflatesFlushedStreamsAndTenMegabytes)
{
    const Bytes text = Text(200000);
    // Both flushes put an empty stored block between the pieces and align the stream to a byte.
    // Z_FULL_FLUSH also drops the history, so later matches do not reach back past it.
    for (int flush : {Z_SYNC_FLUSH, Z_FULL_FLUSH})
    {
        const Bytes z = ZlibDeflate(text, 6, Z_DEFAULT_STRATEGY, flush, 37);
        Bytes out;
        ASSERT_TRUE(Inflate(z, out)) << flush;
        EXPECT_EQ(out, text);
    }
    Bytes big = Json(10 << 20);
    // Puts the block number modulo 256 at the start of each 4096-byte block; block 257, for
    // example, gets the value 1.
    for (size_t i = 0; i < big.size(); i += 4096)
        big[i] = (unsigned char)(i >> 12);
    const Bytes z = ZlibDeflate(big, 6, Z_DEFAULT_STRATEGY);
    Bytes out;
    ASSERT_TRUE(Inflate(z, out));
    EXPECT_TRUE(out == big);
}

TEST(CDeflateTest, InflatesTheMessagePayloadsOfTheWebSocketExtension)
{
    const Bytes hello = {'H', 'e', 'l', 'l', 'o'};
    const std::vector<Bytes> payloads = {
        {0xf2, 0x48, 0xcd, 0xc9, 0xc9, 0x07, 0x00},                                     // compressed
        {0x00, 0x05, 0x00, 0xfa, 0xff, 0x48, 0x65, 0x6c, 0x6c, 0x6f, 0x00},             // stored
        {0xf2, 0x48, 0x05, 0x00, 0x00, 0x00, 0xff, 0xff, 0xca, 0xc9, 0xc9, 0x07, 0x00}, // two blocks
        {0xf3, 0x48, 0xcd, 0xc9, 0xc9, 0x07, 0x00, 0x00}, // final with BFINAL set
    };
    for (size_t i = 0; i < payloads.size(); ++i)
    {
        Bytes p = payloads[i];
        // A message is sent without the last four bytes of its sync flush, so the receiver puts
        // them back before decoding. They complete the empty stored block whose header ends the
        // payload.
        p.insert(p.end(), {0x00, 0x00, 0xff, 0xff});
        CByteArray input = Array(p);
        CStream is(&input, 1);
        CStream os;
        CDeflate d(2);
        bool final;
        ASSERT_TRUE(d.Uncompress(is, os, final, false)) << i;
        EXPECT_EQ(Vector(*os.GetByteArray()), hello) << i;
    }
    // Context takeover: the second message refers to the first one's output.
    CDeflate d(2);
    CStream os;
    size_t before = 0;
    for (const Bytes& message :
         {Bytes{0xf2, 0x48, 0xcd, 0xc9, 0xc9, 0x07, 0x00}, Bytes{0xf2, 0x00, 0x11, 0x00, 0x00}})
    {
        Bytes p = message;
        p.insert(p.end(), {0x00, 0x00, 0xff, 0xff});
        CByteArray input = Array(p);
        CStream is(&input, 1);
        bool final;
        ASSERT_TRUE(d.Uncompress(is, os, final, false));
        // The second message is the literal 'H' and a match of length 4 at distance 5. With
        // "HelloH" written, five bytes back is the first 'e', so the match yields "ello". The
        // slice from before, 0 and then 5, picks out the current message's bytes.
        const Bytes all = Vector(*os.GetByteArray());
        EXPECT_EQ(Bytes(all.begin() + before, all.end()), hello);
        before = all.size();
    }
}

TEST(CDeflateTest, EveryTruncationAndBitFlipGivesZlibsBytesOrFalse)
{
    CLogCapture capture;
    const std::vector<Bytes> streams = {
        ZlibDeflate(Text(3000), 6, Z_DEFAULT_STRATEGY), ZlibDeflate(Json(2000), 9, Z_FIXED),
        ZlibDeflate(Random(500, 9), 0, Z_DEFAULT_STRATEGY), ZlibDeflate(Text(1500), 1, Z_HUFFMAN_ONLY)};
    const char* messages[] = {"invalid complement length", "data reading failed",
                              "while reading dynamic codes", "while decoding data",
                              "Uncompress - OUT WITH ERROR"};
    // Whatever zlib accepts must decode to the same bytes here. The reverse is not required: a
    // stream that only CDeflate accepts passes. The ASSERT macros return from this lambda only, so
    // the loops go on after a failure.
    auto Check = [&](const Bytes& in, const std::string& what)
    {
        // Without this, a message from an earlier stream could explain a silent failure of this
        // one.
        CLogCapture::ClearTexts();
        Bytes ours, theirs;
        const bool ok = Inflate(in, ours);
        const bool zok = ZlibInflate(in, theirs);
        if (zok)
        {
            ASSERT_TRUE(ok) << what;
            ASSERT_EQ(ours, theirs) << what;
        }
        if (!ok)
        {
            bool any = false;
            for (const char* m : messages)
                any = any || Logged(m);
            // A cut between blocks decodes without error but finds no final block.
            bool final = true;
            // Decodes again just to get the flag that the first call dropped. If a final block was
            // seen and the result is still false, Uncompress itself failed and has to have logged
            // one of the messages.
            Inflate(in, ours, &final);
            ASSERT_TRUE(any || !final) << what;
        }
    };
    // n stays below the stream's size, so each cut loses at least one byte, and n = 0 tries empty
    // input.
    for (size_t s = 0; s < streams.size(); ++s)
        for (size_t n = 0; n < streams[s].size(); ++n)
            Check(Bytes(streams[s].begin(), streams[s].begin() + n),
                  "stream " + std::to_string(s) + " cut " + std::to_string(n));
    std::mt19937 rng(1234);
    for (int i = 0; i < 10000; ++i)
    {
        const Bytes& base = streams[i % streams.size()];
        Bytes flipped = base;
        // Picks one bit of the whole stream: bit 19 is in byte 2 with mask 0x08. The fixed seed
        // repeats the same flips on each run.
        const size_t bit = rng() % (8 * flipped.size());
        flipped[bit / 8] ^= (unsigned char)(1u << (bit % 8));
        Check(flipped, "flip " + std::to_string(bit) + " of " + std::to_string(i % streams.size()));
    }
}

TEST(CDeflateTest, StopsAtTheOutputLimitWithBoundedMemory)
{
    EXPECT_LT(CDeflate::GetOutputLimit(), 1ull << 30);
    // About one gigabyte of zeros in a stream of about a megabyte.
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE), Z_OK);
    const Bytes zeros(1 << 20, 0);
    Bytes out(4 << 20);
    z.next_out = out.data();
    z.avail_out = unsigned(out.size());
    // The same 1 MiB of zeros is fed 1024 times, which makes 1 GiB. Z_RLE looks only for matches
    // at distance 1, which is all that a run of zeros needs.
    for (int i = 0; i < 1024; ++i)
    {
        z.next_in = const_cast<unsigned char*>(zeros.data());
        z.avail_in = unsigned(zeros.size());
        ASSERT_NE(deflate(&z, i == 1023 ? Z_FINISH : Z_NO_FLUSH), Z_STREAM_ERROR);
        // Input left over would mean that the output buffer is full and the stream incomplete.
        ASSERT_EQ(z.avail_in, 0u);
    }
    out.resize(z.total_out);
    deflateEnd(&z);

    CLogCapture capture;
    // The limit is static and holds for later tests too, so it is set back right after the decode.
    // The check in between is an EXPECT, which does not leave the test before that happens.
    CDeflate::SetOutputLimit(8 << 20);
    CByteArray input = Array(out);
    CStream is(&input, 1);
    CStream os;
    CDeflate d(2);
    EXPECT_FALSE(d.Uncompress(is, os));
    CDeflate::SetOutputLimit(CDeflate::defaultOutputLimit);
    EXPECT_TRUE(Logged("output limit of 8388608 bytes reached"));
    // What was decoded before the match that would pass the limit stays.
    EXPECT_LE(os.BufferCount(), 8u << 20);
    // A match is at most 258 bytes long, so one that would pass the limit starts no more than 258
    // bytes before it.
    EXPECT_GT(os.BufferCount(), (8u << 20) - 259);
    EXPECT_LE(os.GetByteArray()->capacity, 16u << 20);
}

TEST(CDeflateTest, LiteralsOnlyBlockAndSingleDistanceCode)
{
    // 0: no distance code, literals only; 1: one distance code of one bit and
    // a match; 2: no distance code but a length symbol.
    for (unsigned variant : {0u, 1u, 2u})
    {
        const bool distanceCode = variant == 1;
        const bool match = variant != 0;
        SBitWriter w;
        w.Bits(1, 1);
        w.Bits(2, 2);
        // The field holds the count less 257, so 258 lengths follow and symbol 257, the shortest
        // match, is the last.
        w.Bits(1, 5);  // HLIT 258
        w.Bits(0, 5);  // HDIST 1
        w.Bits(14, 4); // 18 code-length lengths
        // Code-length code: 0 -> "0", 1 -> "10", 2 -> "11".
        const unsigned order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
        // The lengths follow deflate's transmission order. Eighteen are needed to reach symbol 1;
        // symbol 15 would be next and counts as length 0.
        for (unsigned s : order)
            w.Bits(s == 0 ? 1 : s == 1 || s == 2 ? 2 : 0, 3);
        // 'a' -> "00", 256 -> "01", 257 -> "10": an incomplete set.
        for (unsigned s = 0; s < 258; ++s)
        {
            // Here the 2-bit code 3 stands for a length of 2 and the 1-bit code 0 for no code at
            // all.
            if (s == 'a' || s == 256 || s == 257)
                w.Code(3, 2);
            else
                w.Code(0, 1);
        }
        if (distanceCode)
            w.Code(2, 2);
        else
            w.Code(0, 1);
        w.Code(0, 2); // 'a'
        if (match)
        {
            w.Code(2, 2); // length 3
            // In variant 2 no distance code exists, so this bit cannot be decoded and the output
            // stays at "a". In variant 1 the match copies three more.
            w.Code(0, 1); // distance 1
        }
        w.Code(1, 2); // end of block
        CLogCapture capture;
        Bytes out;
        EXPECT_EQ(Inflate(w.bytes, out), variant != 2) << variant;
        EXPECT_EQ(std::string(out.begin(), out.end()), variant == 1 ? "aaaa" : "a") << variant;
        EXPECT_EQ(Logged("distance decoding failed"), variant == 2) << variant;
    }
}

TEST(CDeflateTest, AcceptsTheLargestLiteralCount)
{
    // HLIT 288: every literal/length symbol 0-287 gets 9 bits (an incomplete
    // set, symbol s has code value s), then one distance code of one bit.
    SBitWriter w;
    w.Bits(1, 1);
    w.Bits(2, 2);
    // 257 + 31 = 288, the most the 5-bit field can announce. zlib's deflate sends at most 286, so
    // this header is built by hand.
    w.Bits(31, 5);
    w.Bits(0, 5);
    w.Bits(14, 4);
    // Code-length code: 9 -> "0", 1 -> "10", 18 -> "11" (unused).
    const unsigned order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    for (unsigned s : order)
        w.Bits(s == 9 ? 1 : s == 1 || s == 18 ? 2 : 0, 3);
    for (unsigned s = 0; s < 288; ++s)
        w.Code(0, 1);
    // Gives the single distance code a length of 1.
    w.Code(2, 2);
    // As all codes have the same length they are numbered in symbol order, so a symbol's value can
    // be written directly as its 9-bit code.
    w.Code('Z', 9);
    w.Code(257, 9); // length 3
    w.Code(0, 1);   // distance 1
    w.Code(256, 9);
    CLogCapture capture;
    Bytes out;
    EXPECT_TRUE(Inflate(w.bytes, out));
    EXPECT_EQ(out, Bytes(4, 'Z'));
}

namespace
{
// Bytes of a skewed distribution over all 256 values, so that the rare ones
// get codes longer than the decoder's lookup table.
Bytes Skewed(size_t n)
{
    std::mt19937 rng(23);
    // The standard fixes the output of mt19937 but not that of the distributions, so the bytes can
    // differ between standard libraries.
    std::geometric_distribution<int> pick(0.08);
    Bytes b;
    while (b.size() < n)
    {
        const int v = pick(rng);
        b.push_back((unsigned char)(v > 255 ? 255 : v));
        if (rng() % 9 == 0 && b.size() > 40)
        {
            // A short copy from close by or further back.
            const size_t distance = 1 + rng() % (rng() % 2 ? 7 : 4000);
            const size_t length = 3 + rng() % 40;
            // Copies byte by byte, so a distance shorter than the length repeats bytes it has just
            // written, as a deflate match does. A distance beyond the data so far copies nothing.
            for (size_t k = 0; k < length && distance <= b.size(); ++k)
                b.push_back(b[b.size() - distance]);
        }
    }
    b.resize(n);
    return b;
}
} // namespace

TEST(CDeflateTest, ZlibStreamsOfEveryStrategyInflateByteExact)
{
    const Bytes inputs[] = {Skewed(200000), Json(100000), Random(50000), samples::Text(150000)};
    for (const Bytes& in : inputs)
        for (int level : {1, 6, 9})
            for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_RLE, Z_FILTERED})
            {
                // The four inputs differ in size, so the size is enough to name the input in a
                // failure.
                SCOPED_TRACE(std::to_string(in.size()) + " level " + std::to_string(level) + " strategy " +
                             std::to_string(strategy));
                const Bytes packed = ZlibDeflate(in, level, strategy);
                CByteArray input = Array(packed);
                CStream is(&input, 1);
                CStream os;
                CDeflate d(2);
                // The two-argument form succeeds only with a final block, so the flag needs no
                // separate check.
                ASSERT_TRUE(d.Uncompress(is, os));
                EXPECT_TRUE(Vector(*os.GetByteArray()) == in);
            }
}

TEST(CDeflateTest, AMatchIntoAPresetDictionaryNeedsTheEarlierOutput)
{
    // zlib codes the text against a dictionary, as a per-message deflate
    // peer refers back into earlier messages; far from the stream's end.
    const Bytes dictionary = Json(20000);
    Bytes text = samples::Text(3000, 5);
    // This part can be coded as matches into the dictionary. At text offset 3000, dictionary
    // offset 5000 lies 20000 - 5000 + 3000 = 18000 bytes back: inside the 32768-byte window, but
    // well before the start of the text.
    text.insert(text.end(), dictionary.begin() + 5000, dictionary.begin() + 9000);
    const Bytes tail = samples::Text(3000, 6);
    text.insert(text.end(), tail.begin(), tail.end());
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // Must come before the first deflate call that produces data. A raw stream carries no mark of
    // the dictionary, so the decoder can notice its absence only when a distance reaches too far.
    ASSERT_EQ(deflateSetDictionary(&z, dictionary.data(), unsigned(dictionary.size())), Z_OK);
    Bytes packed(deflateBound(&z, text.size()) + 64);
    z.next_in = const_cast<unsigned char*>(text.data());
    z.avail_in = unsigned(text.size());
    z.next_out = packed.data();
    z.avail_out = unsigned(packed.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    packed.resize(z.total_out);
    deflateEnd(&z);
    {
        CLogCapture log;
        CByteArray input = Array(packed);
        CStream is(&input, 1);
        CStream os;
        CDeflate d(2);
        EXPECT_FALSE(d.Uncompress(is, os));
        EXPECT_TRUE(CLogCapture::Contains("distance overflow"));
        // What came before the failing match stays.
        const Bytes got = Vector(*os.GetByteArray());
        ASSERT_LT(got.size(), text.size());
        EXPECT_TRUE(got == Bytes(text.begin(), text.begin() + got.size()));
    }
    CByteArray input = Array(packed);
    CStream is(&input, 1);
    CStream os;
    // Bytes already in the output stream serve as history, so the dictionary has to be written
    // before decoding starts.
    os.WriteBytes(reinterpret_cast<const char*>(dictionary.data()), unsigned(dictionary.size()));
    CDeflate d(2);
    ASSERT_TRUE(d.Uncompress(is, os));
    const Bytes got = Vector(*os.GetByteArray());
    // The output begins with the dictionary, which is skipped before the comparison.
    EXPECT_TRUE(Bytes(got.begin() + dictionary.size(), got.end()) == text);
}
