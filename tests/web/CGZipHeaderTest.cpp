// Gzip members against gzip(1) and zlib's gzip writer and reader.

#include "common/web/CGZipHeader.h"

#include "common/base/CStream.h"
#include "common/web/CDeflate.h"
#include "tests/base/LogCapture.h"
#include "tests/web/ByteText.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

// The size is narrowed to unsigned, so the test data has to stay below 4 GiB; Vector turns the
// bytes back into a type that gtest can compare.
CByteArray Array(const Bytes& b)
{
    return CByteArray(b.data(), unsigned(b.size()));
}

Bytes Vector(const CByteArray& a)
{
    return Bytes(a.data, a.data + a.count);
}

// Checks on the way that Compress succeeds and leaves no input unread. These are EXPECTs, so after
// a failure the caller still gets whatever bytes were written.
Bytes Member(const Bytes& in, int level = 1)
{
    CByteArray input = Array(in);
    CStream is(&input, 0);
    CStream os;
    CGZipHeader header;
    EXPECT_TRUE(header.Compress(is, os, level));
    EXPECT_EQ(is.Count(), 0u);
    return Vector(*os.GetByteArray());
}

// The caller owns the header, so that its fields can be looked at after the call. The output is
// handed over on failure too, which lets a test check how much was written before a refusal.
bool Unzip(const Bytes& member, Bytes& out, CGZipHeader& header, unsigned* unread = nullptr)
{
    CByteArray input = Array(member);
    CStream is(&input, 0);
    CStream os;
    const bool ok = header.Uncompress(is, os);
    out = Vector(*os.GetByteArray());
    if (unread)
        *unread = is.Count();
    return ok;
}

// The seed is fixed, so each call gives the same bytes and a shorter text is a prefix of a longer
// one. Tests rely on this when they call it a second time for the expected value.
Bytes Text(size_t n)
{
    static const char* words[] = {"kart", "lap", "timing", "the", "sector", "best", "driver", "pit"};
    std::mt19937 rng(4);
    Bytes b;
    while (b.size() < n)
    {
        const std::string w = words[rng() % 8];
        b.insert(b.end(), w.begin(), w.end());
        b.push_back(' ');
    }
    // The loop ends on a whole word and may pass n; this cuts the surplus, so Text(1) is just the
    // first letter of the first word.
    b.resize(n);
    return b;
}

// Bytes that deflate can hardly shrink, one generator step for each. The fixed seed makes a second
// call with the same length usable as the expected value.
Bytes Random(size_t n)
{
    std::mt19937 rng(12);
    Bytes b(n);
    for (auto& c : b)
        c = (unsigned char)rng();
    return b;
}

// The caller makes sure that four bytes follow the offset. The bytes 78 56 34 12 give 0x12345678;
// the top byte is made unsigned before its shift, because 0x80 or more shifted by 24 does not fit
// a signed int.
unsigned Le32(const Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | unsigned(b[at + 3]) << 24;
}

// A gzip member written by zlib with the header fields given.
Bytes ZlibMember(const Bytes& in, gz_header* head)
{
    // Window bits 31 are 15 for the 32 KiB window plus 16, which makes zlib write a gzip header
    // and trailer in place of its own format.
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    if (head)
    {
        // zlib takes the header only between the init call and the first deflate. It keeps the
        // pointer, so the structure and the strings in it must live until deflate has written
        // them.
        EXPECT_EQ(deflateSetHeader(&z, head), Z_OK);
    }
    // The whole member is written by one deflate call, which returns Z_STREAM_END only when the
    // output has room for everything, header fields included.
    Bytes out(deflateBound(&z, in.size()) + 512);
    z.next_in = const_cast<unsigned char*>(in.data());
    z.avail_in = unsigned(in.size());
    z.next_out = out.data();
    z.avail_out = unsigned(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct STempDir
{
    std::string path;
    STempDir()
    {
        // mkdtemp replaces the six X in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/lw_gzip_XXXXXX";
        path = mkdtemp(pattern) ? pattern : "/tmp";
    }
    ~STempDir() { RemoveTempFolder(path); }
};

void WriteFile(const std::string& path, const Bytes& b)
{
    std::ofstream f(path, std::ios::binary);
    f.write((const char*)b.data(), std::streamsize(b.size()));
}
} // namespace

TEST(CGZipHeaderTest, EmptyInputGivesTheShortestMember)
{
    const Bytes m = Member({});
    // Ten bytes of header, five of an empty stored block and eight of trailer.
    ASSERT_EQ(m.size(), 10u + 5u + 8u);
    EXPECT_EQ(Hex(CByteArray(m.data(), 4)), "1f 8b 08 00");
    EXPECT_EQ(Hex(CByteArray(m.data() + 8, 2)), "00 03");
    // 01 marks the final block, of stored type; 00 00 is its length and ff ff the complement of
    // it. The eight zeros are the CRC-32 and the length of no input.
    EXPECT_EQ(Hex(CByteArray(m.data() + 10, 13)), "01 00 00 ff ff 00 00 00 00 00 00 00 00");
    // MTIME is the time of writing.
    const long long now = (long long)::time(nullptr);
    EXPECT_LE(std::llabs(now - (long long)Le32(m, 4)), 5);
    CGZipHeader header;
    Bytes back;
    ASSERT_TRUE(Unzip(m, back, header));
    EXPECT_TRUE(back.empty());
}

TEST(CGZipHeaderTest, MembersPassGzipAndRoundTrip)
{
    STempDir dir;
    // The 70000 random bytes are more than the 65535 that one stored block can hold, so data that
    // does not shrink is tried beyond a single block too.
    const Bytes inputs[] = {Text(1), Text(513), Text(100000), Random(70000)};
    int k = 0;
    for (const Bytes& in : inputs)
        for (int level : {0, 1, 4})
        {
            SCOPED_TRACE(std::to_string(in.size()) + " level " + std::to_string(level));
            const Bytes m = Member(in, level);
            // Trailer: CRC-32 and length of the input.
            ASSERT_GE(m.size(), 18u);
            EXPECT_EQ(Le32(m, m.size() - 8), (unsigned)crc32(0, in.data(), unsigned(in.size())));
            EXPECT_EQ(Le32(m, m.size() - 4), unsigned(in.size()));
            const std::string file = dir.path + "/m" + std::to_string(k++) + ".gz";
            WriteFile(file, m);
            WriteFile(file + ".plain", in);
            EXPECT_EQ(std::system(("gzip -t '" + file + "'").c_str()), 0);
            // The shell returns the status of the last command in the pipe, here cmp, so this line
            // checks the bytes, while gzip -t above checks the member's own CRC and length.
            EXPECT_EQ(std::system(("gunzip -c '" + file + "' | cmp -s - '" + file + ".plain'").c_str()), 0);
            unlink((file + ".plain").c_str());
            CGZipHeader header;
            Bytes back;
            // Starts at a value other than 0, so that the check below also proves that it was set.
            unsigned unread = 99;
            ASSERT_TRUE(Unzip(m, back, header, &unread));
            EXPECT_EQ(back, in);
            EXPECT_EQ(unread, 0u);
            EXPECT_EQ(header.flags, 0);
            EXPECT_EQ(header.os, 3);
        }
}

TEST(CGZipHeaderTest, ReadsZlibMembersWithEveryOptionalField)
{
    const Bytes in = Text(5000);
    // One subfield in the gzip layout: two identifying bytes, the length 3 with its low byte
    // first, then three data bytes.
    unsigned char extra[] = {'L', 'W', 3, 0, 1, 2, 3};
    char name[] = "results.html";
    char comment[] = "heat 2";
    gz_header head{};
    head.text = 1;
    head.time = 1700000000;
    head.os = 11;
    head.extra = extra;
    head.extra_len = sizeof extra;
    head.name = (Bytef*)name;
    head.comment = (Bytef*)comment;
    head.hcrc = 1;
    const Bytes m = ZlibMember(in, &head);
    CGZipHeader header;
    Bytes back;
    ASSERT_TRUE(Unzip(m, back, header));
    EXPECT_EQ(back, in);
    // One bit for each field: 1 text, 2 header CRC, 4 extra field, 8 name, 16 comment, together
    // 31.
    EXPECT_EQ(header.flags, 1 | 2 | 4 | 8 | 16);
    EXPECT_EQ(header.text, 1);
    EXPECT_EQ(header.os, 11);
    EXPECT_EQ(Hex(header.extraField), Hex(CByteArray(extra, sizeof extra)));
    EXPECT_EQ(Hex(header.filename), Hex(Text(std::string(name))));
    EXPECT_EQ(Hex(header.comments), Hex(Text(std::string(comment))));
    EXPECT_EQ(header.time.ToEpochSeconds(), 1700000000);
    // The header CRC is kept as read: the low 16 bits of the CRC-32 of the header.
    const size_t headerSize = 10 + 2 + sizeof extra + sizeof name + sizeof comment;
    // The CRC covers the 39 bytes before it: 10 fixed, 2 for the extra length, 7 extra, 13 for the
    // name and 7 for the comment. The sizeof of both strings counts the zero byte, which is in the
    // member as well.
    EXPECT_EQ(header.crc, crc32(0, m.data(), unsigned(headerSize)) & 0xFFFF);

    // Without any field, from zlib too.
    CGZipHeader plain;
    ASSERT_TRUE(Unzip(ZlibMember(in, nullptr), back, plain));
    EXPECT_EQ(back, in);
}

TEST(CGZipHeaderTest, HeaderCrcIsReadWhateverItsValue)
{
    // FLG 2, then the header CRC 12 34 that matches nothing.
    Bytes m = {0x1f, 0x8b, 8, 2, 0, 0, 0, 0, 0, 3, 0x34, 0x12, 1, 0, 0, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0};
    CGZipHeader header;
    Bytes back;
    ASSERT_TRUE(Unzip(m, back, header));
    // The low byte comes first, so 34 12 reads as 0x1234.
    EXPECT_EQ(header.crc, 0x1234);
    EXPECT_TRUE(back.empty());
}

TEST(CGZipHeaderTest, NameIsStoredWithoutItsZeroByte)
{
    Bytes m = {0x1f, 0x8b, 8, 8, 0, 0, 0, 0, 0, 3, 'l', 'a', 'p', 's', '1', 0};
    const Bytes body = Member(Text(700));
    // Member writes no optional fields, so its header is exactly ten bytes; what follows, deflate
    // data and trailer, fits behind the handwritten header with a name.
    m.insert(m.end(), body.begin() + 10, body.end());
    CGZipHeader header;
    Bytes back;
    ASSERT_TRUE(Unzip(m, back, header));
    // The zero byte is consumed but not kept. Left in the stream, it would be taken for the first
    // byte of the deflate data, and the text below would not come back.
    EXPECT_EQ(Hex(header.filename), Hex(Text(std::string("laps1"))));
    EXPECT_EQ(back, Text(700));
}

TEST(CGZipHeaderTest, BrokenMembersFailWithTheirReason)
{
    const Bytes good = Member(Text(3000));
    // Works on a copy, so each case differs from the good member in one byte only.
    auto with = [&](size_t at, unsigned char value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    // Five of the eight trailer bytes are left, enough for the CRC but not for the length.
    Bytes shortTrailer(good.begin(), good.end() - 3);
    Bytes noTrailer(good.begin(), good.end() - 8);
    // Each case breaks one thing and names the log lines it must cause. For "size" the top byte of
    // the length becomes 1, which turns 3000 into 16780216 while the CRC stays right, so that it
    // is the length check that fails.
    const struct
    {
        const char* name;
        Bytes member;
        std::vector<std::string> lines;
    } cases[] = {
        {"CM 7", with(2, 7), {"invalid algorithm", "header reading failed"}},
        {"magic 1f 8c", with(1, 0x8c), {"invalid magic word"}},
        {"empty", {}, {"invalid magic word"}},
        {"name without zero", {0x1f, 0x8b, 8, 8, 0, 0, 0, 0, 0, 3, 'a', 'b'}, {"header reading failed"}},
        {"nothing after the header", {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3}, {"inflate failed"}},
        {"crc", with(good.size() - 8, good[good.size() - 8] ^ 1), {"crc mismatch"}},
        {"size", with(good.size() - 1, 1), {"size mismatch"}},
        {"trailer cut", shortTrailer, {"trailer missing"}},
        {"no trailer", noTrailer, {"trailer missing"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLogCapture capture;
        CGZipHeader header;
        Bytes back;
        EXPECT_FALSE(Unzip(c.member, back, header));
        for (const std::string& line : c.lines)
            EXPECT_TRUE(CLogCapture::Contains(line)) << line;
    }
}

TEST(CGZipHeaderTest, WriteWithACommentOnly)
{
    CGZipHeader header;
    header.comments = Text(std::string("note"));
    CStream out;
    ASSERT_TRUE(header.Write(out));
    const Bytes b = Vector(*out.GetByteArray());
    // Method, flags, four bytes of time, two more header bytes, then "note" with its zero byte: 13
    // in all. Write starts at the method byte, without the two magic bytes.
    ASSERT_EQ(b.size(), 1u + 1 + 4 + 2 + 5);
    EXPECT_EQ(b[0], 8);
    EXPECT_EQ(b[1], 16);
    // Write works out the flags from the fields that are filled in and leaves them in the header
    // object.
    EXPECT_EQ(header.flags, 16);
    EXPECT_EQ(Hex(CByteArray(b.data() + 8, 5)), "6e 6f 74 65 00");
}

TEST(CGZipHeaderTest, OutputLimitRefusesAMemberThatInflatesTooFar)
{
    const Bytes zeros(4 << 20, 0);
    const Bytes m = ZlibMember(zeros, nullptr);
    // Zeros shrink about a thousandfold, so 4 MiB fit in a few kilobytes: the size of a member
    // says nothing about the size of its content.
    ASSERT_LT(m.size(), 10000u);
    CLogCapture capture;
    CGZipHeader header;
    header.SetOutputLimit(1 << 20);
    Bytes back;
    EXPECT_FALSE(Unzip(m, back, header));
    EXPECT_LE(back.size(), size_t(1 << 20));
    EXPECT_TRUE(CLogCapture::Contains("inflate failed"));
    // The same member opens in full with a header that was given no limit, which shows that the
    // limit caused the refusal.
    CGZipHeader open;
    ASSERT_TRUE(Unzip(m, back, open));
    EXPECT_EQ(back.size(), zeros.size());
}

TEST(CGZipHeaderTest, MemberCoversOnlyTheUnreadBytes)
{
    const Bytes all = Text(4000);
    CByteArray input = Array(all);
    CStream is(&input, 0);
    is.Skip(1000);
    CStream os;
    CGZipHeader header;
    ASSERT_TRUE(header.Compress(is, os, 2));
    const Bytes m = Vector(*os.GetByteArray());
    const Bytes rest(all.begin() + 1000, all.end());
    // CRC and length describe the 3000 bytes that were left after the Skip, not the whole array of
    // 4000.
    EXPECT_EQ(Le32(m, m.size() - 8), (unsigned)crc32(0, rest.data(), unsigned(rest.size())));
    EXPECT_EQ(Le32(m, m.size() - 4), 3000u);
    // Two members back to back: each read leaves the next one unread.
    Bytes two = m;
    const Bytes second = Member(Text(50));
    two.insert(two.end(), second.begin(), second.end());
    CByteArray both = Array(two);
    CStream in(&both, 0);
    CStream out;
    CGZipHeader reader;
    ASSERT_TRUE(reader.Uncompress(in, out));
    EXPECT_EQ(Vector(*out.GetByteArray()), rest);
    // Exactly the second member is left. A reader that took even one byte past its trailer would
    // spoil the magic word of the next read.
    EXPECT_EQ(in.Count(), second.size());
    CStream out2;
    CGZipHeader next;
    ASSERT_TRUE(next.Uncompress(in, out2));
    EXPECT_EQ(Vector(*out2.GetByteArray()), Text(50));
}

// An extra field longer than XLEN holds was once written with XLEN cut to 16 bits, so that
// its rest read as the deflate data; it is refused, and zlib reads every field it lets by.
TEST(CGZipHeaderTest, ExtraFieldBeyondSixteenBitsIsRefused)
{
    struct SCase
    {
        size_t extra;
        bool written;
    };
    // The cases lie around the largest 16-bit length. Cut to 16 bits, 65536 would become 0, 65543
    // would become 7 and 200000 would become 3392.
    const SCase cases[] = {{1, true}, {65535, true}, {65536, false}, {65536 + 7, false}, {200000, false}};
    const Bytes in = Text(3000);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.extra);
        CLogCapture capture;
        CGZipHeader header;
        header.extraField = Array(Random(c.extra));
        CByteArray input = Array(in);
        CStream is(&input, 0);
        CStream os;
        EXPECT_EQ(header.Compress(is, os, 1), c.written);
        CStream alone;
        EXPECT_EQ(header.Write(alone), c.written);
        if (!c.written)
        {
            // The length is checked before anything is written, so a refused header leaves not
            // even the magic bytes in the stream.
            EXPECT_EQ(os.GetByteArray()->count, 0u);
            EXPECT_EQ(alone.GetByteArray()->count, 0u);
            EXPECT_TRUE(CLogCapture::Contains("extraField longer than 65535 bytes"));
            continue;
        }
        // zlib's reader, with room for the whole extra field.
        const Bytes member = Vector(*os.GetByteArray());
        // 70000 is above the 65535 that the length field can express, so zlib never has to cut the
        // extra field short.
        Bytes extra(70000), out(in.size() + 16);
        gz_header head{};
        head.extra = extra.data();
        head.extra_max = unsigned(extra.size());
        z_stream z{};
        ASSERT_EQ(inflateInit2(&z, 31), Z_OK);
        // Has to come after the init and before the first inflate, since zlib fills the structure
        // while it parses the header.
        ASSERT_EQ(inflateGetHeader(&z, &head), Z_OK);
        z.next_in = const_cast<unsigned char*>(member.data());
        z.avail_in = unsigned(member.size());
        z.next_out = out.data();
        z.avail_out = unsigned(out.size());
        EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
        out.resize(z.total_out);
        inflateEnd(&z);
        // This is the length stated in the header; the comparison after it checks the bytes that
        // were stored.
        EXPECT_EQ(head.extra_len, unsigned(c.extra));
        EXPECT_EQ(Bytes(extra.begin(), extra.begin() + c.extra), Random(c.extra));
        EXPECT_EQ(out, in);
        Bytes back;
        CGZipHeader reader;
        ASSERT_TRUE(Unzip(member, back, reader));
        EXPECT_EQ(back, in);
        EXPECT_EQ(reader.extraField.count, unsigned(c.extra));
    }
}
