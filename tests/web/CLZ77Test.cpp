#include "common/web/CLZ77.h"

#include "common/base/CStream.h"
#include "tests/web/ByteText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct SMatch
{
    unsigned position;
    bool found;
    unsigned windowPos, matchPos, length;
};

void Walk(CLZ77& finder, const std::string& data, const std::vector<SMatch>& expected, const char* name)
{
    CStream in(Text(data), 0);
    for (const SMatch& m : expected)
    {
        in.Seek(m.position);
        unsigned windowPos = 0, matchPos = 0, length = 0;
        EXPECT_EQ(finder.FindMatch(in, windowPos, matchPos, length), m.found) << name << " at " << m.position;
        EXPECT_EQ(in.GetPosition(), m.position) << name;
        EXPECT_EQ(windowPos, m.windowPos) << name << " at " << m.position;
        if (m.found)
        {
            EXPECT_EQ(matchPos, m.matchPos) << name << " at " << m.position;
            EXPECT_EQ(length, m.length) << name << " at " << m.position;
        }
    }
}
} // namespace

TEST(CLZ77Test, FindsMatchesOldestCandidateFirst)
{
    {
        CLZ77 finder(32768, 2, 9999);
        Walk(finder, "abcabcabcabc",
             {{0, false, 0, 0, 0}, {1, false, 1, 0, 0}, {2, false, 2, 0, 0}, {3, true, 3, 0, 9}}, "abc x4");
    }
    {
        CLZ77 finder(32768, 2, 9999);
        Walk(finder, std::string(10, 'z'),
             {{0, false, 0, 0, 0},
              {1, false, 1, 0, 0},
              {2, false, 2, 0, 0},
              {3, true, 3, 0, 7},
              {4, true, 4, 0, 6}},
             "ten equal");
    }
    {
        CLZ77 finder(4, 2, 9999);
        Walk(finder, "abcXYZabc", {{0, false, 0, 0, 0}, {6, false, 4, 0, 0}}, "window");
    }
    {
        // Equally long matches: the nearer candidate wins.
        CLZ77 finder(32768, 2, 9999);
        Walk(finder, "abcdXabceYabcf", {{0, false, 0, 0, 0}, {10, true, 10, 5, 3}}, "nearer");
    }
}

TEST(CLZ77Test, ChainLimitKeepsTheNewestPositions)
{
    std::string data;
    // The ten oldest occurrences would match one byte longer.
    for (int i = 0; i < 21; ++i)
        data += "abc" + std::string(1, i < 10 || i == 20 ? 'Z' : char('A' + i));
    CLZ77 finder(32768, 2, 10);
    CStream in(Text(data), 0);
    unsigned w, m = 0, l = 0;
    finder.FindMatch(in, w, m, l);
    in.Seek(80);
    ASSERT_TRUE(finder.FindMatch(in, w, m, l));
    // Only the ten newest, 40 to 76, are kept; all match 3 bytes, the nearest wins.
    EXPECT_EQ(l, 3u);
    EXPECT_EQ(m, 76u);
}

TEST(CLZ77Test, ReportsAtMostTheLongestDeflateMatch)
{
    const std::string data(5000, 'q');
    CLZ77 finder(32768, 2, 9999);
    CStream in(Text(data), 0);
    unsigned w, m, l;
    for (unsigned p : {0u, 3u, 700u})
    {
        in.Seek(p);
        finder.FindMatch(in, w, m, l);
    }
    EXPECT_EQ(l, 258u);
}

TEST(CLZ77Test, StandAloneFormatKnownVectors)
{
    const struct
    {
        std::string in, hex;
    } cases[] = {
        {"abc", "00 82 80 00 61 62 63"},
        {"abcabcabcabc", "00 82 80 00 61 62 63 00 09 03"},
    };
    for (auto& c : cases)
    {
        CLZ77 coder(32768, 6, 9999);
        CByteArray out, back;
        ASSERT_TRUE(coder.Compress(Text(c.in), out));
        EXPECT_EQ(Hex(out), c.hex);
        CLZ77 decoder(32768, 6, 9999);
        ASSERT_TRUE(decoder.Uncompress(out, back));
        EXPECT_EQ(std::string((const char*)back.data, back.count), c.in);
    }
    CLZ77 coder(32768, 6, 9999);
    CByteArray out;
    EXPECT_FALSE(coder.Compress(CByteArray(), out));
    EXPECT_FALSE(coder.Uncompress(CByteArray(), out));
}

TEST(CLZ77Test, EscapeByteIsTheRarestValueWhenAllOccur)
{
    CByteArray data;
    for (unsigned v = 0; v < 256; ++v)
        data.Append((unsigned char)v, v == 7 ? 1 : 2);
    EXPECT_EQ(CLZ77::FindEscapeByte(data), 7);
    EXPECT_EQ(CLZ77::FindEscapeByte(CByteArray()), 0);
    CLZ77 coder(32768, 6, 9999);
    CByteArray out, back;
    ASSERT_TRUE(coder.Compress(data, out));
    EXPECT_EQ(out.data[0], 7);
    ASSERT_TRUE(coder.Uncompress(out, back));
    EXPECT_TRUE(back == data);
}

TEST(CLZ77Test, UncompressRefusesBadMatches)
{
    const struct
    {
        const char* name;
        std::vector<unsigned char> in;
    } cases[] = {
        {"distance 0", {0x00, 0x10, 0x61, 0x00, 0x05, 0x00}},
        {"distance beyond the output", {0x00, 0x10, 0x61, 0x00, 0x05, 0x02}},
        {"cut before the distance", {0x00, 0x10, 0x61, 0x00, 0x05}},
        {"cut inside a length", {0x00, 0x10, 0x61, 0x00, 0x82, 0x01}},
        {"huge length", {0x00, 0x10, 0x61, 0x00, 0x84, 0x7f, 0xff, 0xff, 0xff, 0x01}},
    };
    for (auto& c : cases)
    {
        CLZ77 coder(32768, 6, 9999);
        CByteArray out;
        EXPECT_FALSE(coder.Uncompress(CByteArray(c.in.data(), unsigned(c.in.size())), out)) << c.name;
    }
}

TEST(CLZ77Test, CopyMatchRepeatsOverlappingBytes)
{
    CStream out;
    out.WriteBytes("xab", 3);
    EXPECT_TRUE(CLZ77::CopyMatch(out, 7, 2));
    EXPECT_EQ(std::string((const char*)out.GetByteArray()->data, out.BufferCount()),
              std::string("xababababa"));
}

TEST(CLZ77Test, CopyMatchGivesTheBytesOfAByteByByteCopyForEveryDistance)
{
    for (unsigned distance = 1; distance <= 20; ++distance)
        for (unsigned length = 3; length <= 40; ++length)
            for (bool roomy : {false, true})
            {
                SCOPED_TRACE(std::to_string(distance) + " " + std::to_string(length) +
                             (roomy ? " roomy" : ""));
                std::vector<unsigned char> want;
                for (unsigned i = 0; i < 25; ++i)
                    want.push_back((unsigned char)('a' + i));
                CByteArray out(want.data(), unsigned(want.size()));
                // A buffer just large enough, or one with room beyond the copy.
                out.Grow(unsigned(want.size()) + length + (roomy ? 64 : 0));
                for (unsigned i = 0; i < length; ++i)
                    want.push_back(want[want.size() - distance]);
                CLZ77::CopyMatch(out, length, distance);
                ASSERT_EQ(out.count, want.size());
                EXPECT_EQ(std::vector<unsigned char>(out.data, out.data + out.count), want);
            }
}
