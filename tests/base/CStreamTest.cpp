/*
 * Exercises CStream, a byte buffer with one read position and writes that go to its end, by
 * feeding it small literal byte lists and comparing what it returns and what it holds afterwards.
 * Byte order 0 puts the most significant byte or bit first and 1 the least significant, and many
 * tests run both. Small helpers convert between literals, CByteArray and vectors, so expectations
 * are mostly written as bytes. The bit writer is also checked from outside, by packing deflate
 * blocks by hand and letting zlib inflate them. The last test shares one stream between a writing
 * and a reading thread.
 */
#include "common/base/CStream.h"

#include "common/base/CString.h"
#include "tests/base/LogCapture.h"
#include "tests/base/TestBytes.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Narrows each value to one byte, so the tests can list plain integer literals without casts.
CByteArray Bytes(std::initializer_list<unsigned> values)
{
    CByteArray a;
    for (unsigned v : values)
        a.Append((unsigned char)v, 1);
    return a;
}

// The bytes are widened to unsigned so that they compare with plain number lists and a failed
// expectation prints numbers instead of characters.
std::vector<unsigned> ToVector(const CByteArray& a)
{
    return std::vector<unsigned>(a.data, a.data + a.count);
}

// Covers the whole buffer, bytes already read included, so the result does not depend on the read
// position.
std::vector<unsigned> Contents(const CStream& s)
{
    return ToVector(*s.GetByteArray());
}
} // namespace

// ---- buffer, position, byte reads -----------------------------------------

TEST(CStreamTest, FreshStreamIsAtEndAndReadsZero)
{
    // With nothing to read, the value forms return 0 and the position stays at 0. A returned 0
    // therefore does not prove that a byte was there; the form with an output parameter tells the
    // two apart by returning false.
    CStream s;
    EXPECT_TRUE(s.AtEnd());
    EXPECT_FALSE(s.HasData());
    EXPECT_EQ(s.ReadByte(), 0);
    EXPECT_EQ(s.GetPosition(), 0u);
    EXPECT_EQ(s.ReadWord32(), 0u);
    unsigned char b = 7;
    EXPECT_FALSE(s.ReadByte(b));
}

TEST(CStreamTest, ShortWordReadConsumesWhatIsThere)
{
    // The second read finds one byte where it needs two: it fails and zeroes its output, yet still
    // consumes the 3. Count() is what is left to read and drops to 0, while BufferCount() still
    // reports the 3 bytes held.
    CStream s(Bytes({1, 2, 3}), 0);
    EXPECT_EQ(s.ReadWord16(), 0x0102);
    unsigned short out = 99;
    EXPECT_FALSE(s.ReadWord16(out));
    EXPECT_EQ(out, 0);
    EXPECT_EQ(s.Count(), 0u);
    EXPECT_EQ(s.BufferCount(), 3u);
}

TEST(CStreamTest, ValueReadsOfPartialWordsFormShorterNumbers)
{
    // The byte order decides the weight of the bytes: 1, 2, 3 in order 1 give 0x030201.
    CStream le(Bytes({1, 2, 3}), 1);
    EXPECT_EQ(le.ReadWord24(), 0x030201u);
    // A word cut short is not padded to its full width: a lone 0xAB read as 16 bits gives 0xAB and
    // not 0xAB00, and two bytes read as 24 bits in order 1 give 0x0201.
    CStream one(Bytes({0xAB}), 0);
    EXPECT_EQ(one.ReadWord16(), 0xAB);
    CStream pair(Bytes({1, 2}), 1);
    EXPECT_EQ(pair.ReadWord24(), 0x0201u);
}

// One word to write: its width in bits, a value that may have more bits than that, and the bytes
// expected in order 0. The tests reverse the bytes for order 1.
struct SWordCase
{
    int width;
    unsigned long long value;
    std::vector<unsigned> bigEndian;
};

TEST(CStreamTest, WordsAreWrittenAndReadInBothByteOrders)
{
    // The 24-bit case passes a value with a fourth byte: 0x01020304 must lose its top byte and
    // come out as 2, 3, 4. The values with high bits set would show a sign extended by mistake.
    const SWordCase cases[] = {
        {16, 0xBEEF, {0xBE, 0xEF}},
        {24, 0x01020304, {0x02, 0x03, 0x04}},
        {32, 0x01020304, {0x01, 0x02, 0x03, 0x04}},
        {32, 0xFFFFFFFE, {0xFF, 0xFF, 0xFF, 0xFE}},
        {64, 0x0102030405060708ull, {1, 2, 3, 4, 5, 6, 7, 8}},
        {64, 0x8000000000000001ull, {0x80, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const SWordCase& c : cases)
    {
        for (int mode = 0; mode < 2; ++mode)
        {
            CStream s;
            s.SetByteOrder(mode);
            if (c.width == 16)
                s.WriteWord16(unsigned(c.value));
            else if (c.width == 24)
                s.WriteWord24(unsigned(c.value));
            else if (c.width == 32)
                s.WriteWord32(unsigned(c.value));
            else
                s.WriteWord64(c.value);
            std::vector<unsigned> expected = c.bigEndian;
            if (mode == 1)
                expected.assign(c.bigEndian.rbegin(), c.bigEndian.rend());
            EXPECT_EQ(Contents(s), expected) << c.width << "-bit mode " << mode;

            // Cuts the value to what the width can carry, so the 24-bit case expects 0x020304
            // back. Width 64 is handled apart because shifting a 64-bit value by 64 is undefined
            // in C++.
            const unsigned long long mask = c.width == 64 ? ~0ull : (1ull << c.width) - 1;
            unsigned long long back = 0;
            if (c.width == 16)
                back = s.ReadWord16();
            else if (c.width == 24)
                back = s.ReadWord24();
            else if (c.width == 32)
                back = s.ReadWord32();
            else
                back = s.ReadWord64();
            EXPECT_EQ(back, c.value & mask) << c.width << "-bit mode " << mode;
            EXPECT_TRUE(s.AtEnd());
        }
    }
}

// Words written into room already there (reserved, or left by earlier bytes) land behind what
// the buffer holds, on shared streams and streams of one thread alike.
TEST(CStreamTest, WordsGoBehindEarlierBytesWhenTheBufferHasRoom)
{
    const SWordCase cases[] = {
        {16, 0xBEEF, {0xBE, 0xEF}},
        {24, 0x01020304, {0x02, 0x03, 0x04}},
        {32, 0xFFFFFFFE, {0xFF, 0xFF, 0xFF, 0xFE}},
        {64, 0x8000000000000001ull, {0x80, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const SWordCase& c : cases)
        for (int mode = 0; mode < 2; ++mode)
            for (int owned = 0; owned < 2; ++owned)
                for (unsigned reserve : {0u, 1u, 9u, 64u})
                {
                    CStream s;
                    s.SetByteOrder(mode);
                    s.SetThreadOwned(owned == 1);
                    // The sizes reach different growth paths: 0 reserves nothing, 1 covers just
                    // the marker byte, 9 covers the marker and one 64-bit word so that the next
                    // word must grow the buffer, and 64 holds the longest run of 1 + 3 * 8 = 25
                    // bytes.
                    s.Reserve(reserve);
                    // The marker puts the words at odd offsets and would show up as missing if a
                    // word were written at the front of the buffer instead of behind its contents.
                    s.WriteByte(0xAA);
                    std::vector<unsigned> expected{0xAA};
                    for (int k = 0; k < 3; ++k)
                    {
                        if (c.width == 16)
                            s.WriteWord16(unsigned(c.value));
                        else if (c.width == 24)
                            s.WriteWord24(unsigned(c.value));
                        else if (c.width == 32)
                            s.WriteWord32(unsigned(c.value));
                        else
                            s.WriteWord64(c.value);
                        if (mode == 1)
                            expected.insert(expected.end(), c.bigEndian.rbegin(), c.bigEndian.rend());
                        else
                            expected.insert(expected.end(), c.bigEndian.begin(), c.bigEndian.end());
                    }
                    EXPECT_EQ(Contents(s), expected)
                        << c.width << "-bit mode " << mode << " owned " << owned << " reserve " << reserve;
                }
}

TEST(CStreamTest, SignedReadsExtendTheSign)
{
    // The 14 bytes hold -2 in two bytes, -3 in four and -4 in eight, which uses up the stream
    // exactly.
    CStream s(Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC}), 0);
    EXPECT_EQ(s.ReadInt16(), -2);
    int i32 = 0;
    EXPECT_TRUE(s.ReadWord32(i32));
    EXPECT_EQ(i32, -3);
    long long i64 = 0;
    EXPECT_TRUE(s.ReadWord64(i64));
    EXPECT_EQ(i64, -4);
    // At the end of the data the signed form fails and leaves its output alone. The unsigned form
    // tested above sets its output to 0 when it fails on a single leftover byte, so callers cannot
    // expect one rule for both.
    short untouched = 5;
    EXPECT_FALSE(s.ReadWord16(untouched));
    EXPECT_EQ(untouched, 5);
}

// The IEEE-754 bit patterns, most significant byte first, as published.
TEST(CStreamTest, DoublesReadFromTheirBitPatternsInBothByteOrders)
{
    const struct
    {
        double value;
        std::vector<unsigned> bigEndian;
    } cases[] = {
        {1.0, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {-2.5, {0xC0, 0x04, 0, 0, 0, 0, 0, 0}},
        {3.141592653589793, {0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18}},
        {0.1, {0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A}},
    };
    for (const auto& c : cases)
    {
        CByteArray be;
        for (unsigned v : c.bigEndian)
            be.Append((unsigned char)v, 1);
        // The same eight bytes reversed are the order 1 form of the number.
        CByteArray le(be);
        le.Reverse();
        CStream s0(be, 0);
        CStream s1(le, 1);
        // Exact comparison is right here: the bits are carried over unchanged and no arithmetic
        // rounds them.
        EXPECT_EQ(s0.ReadDouble(), c.value);
        EXPECT_EQ(s1.ReadDouble(), c.value);

        // Copying the bytes yields the bit pattern without reading a double through an integer
        // pointer, which the language does not allow. The pattern written as a 64-bit word must
        // then match the table.
        unsigned long long bits;
        std::memcpy(&bits, &c.value, sizeof bits);
        CStream w0, w1;
        w1.SetByteOrder(1);
        w0.WriteWord64(bits);
        w1.WriteWord64(bits);
        EXPECT_EQ(Contents(w0), c.bigEndian);
        EXPECT_EQ(ToVector(*w1.GetByteArray()), ToVector(le));
    }
    // Two bytes of eight give 0.0 and not a number built from the part that is there.
    CStream shortOne(Bytes({0x3F, 0xF0}), 0);
    EXPECT_EQ(shortOne.ReadDouble(), 0.0);
}

TEST(CStreamTest, ReadBytesIntoMemoryIsAllOrNothing)
{
    // The form that fills raw memory either delivers the full count or does nothing: asking for 4
    // of 3 bytes consumes none and leaves dst as it was. A request for 0 bytes succeeds even at
    // the end.
    CStream s(Bytes({1, 2, 3}), 0);
    unsigned char dst[4] = {9, 9, 9, 9};
    EXPECT_FALSE(s.ReadBytes(dst, 4));
    EXPECT_EQ(s.Count(), 3u);
    EXPECT_EQ(dst[0], 9);
    EXPECT_TRUE(s.ReadBytes(dst, 3));
    EXPECT_EQ(dst[2], 3);
    EXPECT_TRUE(s.ReadBytes(dst, 0));
}

TEST(CStreamTest, ReadBytesIntoArrayKeepsWhatWasThere)
{
    CStream s(Bytes({1, 2, 3}), 0);
    // The array form differs from the raw memory form. Asking for 5 of 3 bytes returns false, but
    // the 3 are consumed and handed over, and they replace the sevens instead of being added to
    // them.
    CByteArray out = Bytes({7, 7, 7, 7, 7});
    EXPECT_FALSE(s.ReadBytes(out, 5));
    EXPECT_EQ(ToVector(out), (std::vector<unsigned>{1, 2, 3}));
    EXPECT_TRUE(s.AtEnd());

    CStream all(Bytes({4, 5}), 0);
    // For an array, a count of 0 means everything unread, where the raw memory form takes it as
    // nothing.
    EXPECT_TRUE(all.ReadBytes(out, 0));
    EXPECT_EQ(ToVector(out), (std::vector<unsigned>{4, 5}));
    EXPECT_EQ(ToVector(CStream(Bytes({1, 2, 3}), 0).ReadBytes(2)), (std::vector<unsigned>{1, 2}));
}

TEST(CStreamTest, ReadAndClearEmptiesTheWholeBuffer)
{
    // Two bytes are delivered and the other three are discarded with the buffer, so this call
    // suits only a caller who needs nothing further from the stream.
    CStream s(Bytes({1, 2, 3, 4, 5}), 0);
    CByteArray out;
    EXPECT_TRUE(s.ReadAndClear(out, 2));
    EXPECT_EQ(ToVector(out), (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(s.BufferCount(), 0u);
    EXPECT_TRUE(s.AtEnd());

    // Too few bytes make the call return false, but what is there is still delivered and the
    // buffer is still emptied.
    CStream shortOne(Bytes({1, 2}), 0);
    EXPECT_FALSE(shortOne.ReadAndClear(out, 3));
    EXPECT_EQ(ToVector(out), (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(shortOne.BufferCount(), 0u);
}

TEST(CStreamTest, ClearIfEmptyRecyclesOnlyAFullyReadBuffer)
{
    // One unread byte is enough to keep the whole buffer. Once both bytes are read, the storage is
    // emptied and the position returns to 0, so later writes start at the front again.
    CStream s(Bytes({1, 2}), 0);
    s.ReadByte();
    s.ClearIfEmpty();
    EXPECT_EQ(s.BufferCount(), 2u);
    s.ReadByte();
    s.ClearIfEmpty();
    EXPECT_EQ(s.BufferCount(), 0u);
    EXPECT_EQ(s.GetPosition(), 0u);
}

TEST(CStreamTest, DropReadMovesTheUnreadBytesToTheFrontOnlyWhenWorthIt)
{
    // The bytes are dropped when at least atLeast of them have been read and no fewer are read
    // than left. For 10 bytes with 6 read and a threshold of 4, the 4 unread ones move to the
    // front; with 4 read, 6 are left and nothing moves.
    struct Case
    {
        unsigned size, read, atLeast;
        bool dropped;
    } cases[] = {
        {10, 6, 4, true},   // more read than left
        {10, 5, 4, true},   // as much read as left
        {10, 4, 4, false},  // less read than left: moving would cost more than it frees
        {10, 6, 7, false},  // not yet enough read
        {10, 10, 1, true},  // all read
        {10, 0, 0, true},   // nothing read: nothing moves, nothing lost
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.read << " " << c.atLeast);
        CByteArray bytes;
        // Byte i holds i + 1, so after c.read bytes the next one must be c.read + 1, whether or
        // not the buffer was moved.
        for (unsigned i = 0; i < c.size; ++i)
            bytes.Append(static_cast<unsigned char>(i + 1), 1);
        CStream s(bytes, 0);
        s.Skip(c.read);
        s.DropRead(c.atLeast);
        EXPECT_EQ(s.BufferCount(), c.dropped ? c.size - c.read : c.size);
        EXPECT_EQ(s.GetPosition(), c.dropped ? 0u : c.read);
        // The unread count must be the same in both outcomes, since dropping gives back only what
        // was already consumed.
        EXPECT_EQ(s.Count(), c.size - c.read);
        if (c.read < c.size)
        {
            EXPECT_EQ(s.ReadByte(), c.read + 1);
        }
    }
    // A half-read byte of the bit reader stays where it is.
    CStream bits(Bytes({0xF0, 2}), 0);
    // The threshold of 0 below cannot be what holds the bytes back, so the pending half byte must
    // be the reason that both stay.
    unsigned high = 0;
    ASSERT_TRUE(bits.ReadBits(high, 4));
    bits.DropRead(0);
    EXPECT_EQ(bits.BufferCount(), 2u);
}

TEST(CStreamTest, DropReadOfAnEmptyStreamTouchesNoStorage)
{
    // Fuzzing found memmove on the null storage of an empty stream.
    CByteArray none;
    // The stream works on an array that has never been given storage. After the drop it must still
    // accept a byte and return it.
    CStream empty(&none, 0);
    empty.DropRead(0);
    EXPECT_EQ(empty.BufferCount(), 0u);
    EXPECT_EQ(empty.GetPosition(), 0u);
    EXPECT_TRUE(empty.WriteByte(7));
    EXPECT_EQ(empty.ReadByte(), 7u);
}

TEST(CStreamTest, SeekStaysWithinTheBuffer)
{
    // The position just behind the last byte is valid, so Seek(3) works on 3 bytes and Seek(4)
    // does not. A refused Seek or Skip leaves the position alone: Skip(3) from 1 fails, and
    // Skip(2) then still lands on 3.
    CStream s(Bytes({1, 2, 3}), 0);
    EXPECT_TRUE(s.Seek(3));
    EXPECT_TRUE(s.AtEnd());
    EXPECT_FALSE(s.Seek(4));
    EXPECT_EQ(s.GetPosition(), 3u);
    EXPECT_TRUE(s.Seek(1));
    EXPECT_FALSE(s.Skip(3));
    EXPECT_TRUE(s.Skip(2));
    EXPECT_EQ(s.GetPosition(), 3u);
}

TEST(CStreamTest, PeeksNeedTheirBytes)
{
    unsigned char b = 0;
    // PeekByte is expected to fail on a stream of one byte and to return the first of two without
    // consuming it. PeekLastRead needs a byte that was already read, while PeekLastWritten looks
    // at the end of the buffer whatever the position is.
    CStream one(Bytes({7}), 0);
    EXPECT_FALSE(one.PeekByte(b));
    EXPECT_FALSE(one.PeekLastRead(b));
    EXPECT_TRUE(one.PeekLastWritten(b));
    EXPECT_EQ(b, 7);

    CStream two(Bytes({7, 8}), 0);
    EXPECT_TRUE(two.PeekByte(b));
    EXPECT_EQ(b, 7);
    EXPECT_EQ(two.Count(), 2u);
    two.ReadByte();
    EXPECT_TRUE(two.PeekLastRead(b));
    EXPECT_EQ(b, 7);
    EXPECT_FALSE(CStream().PeekLastWritten(b));
}

TEST(CStreamTest, WriteBytesFormsAppendAtTheEnd)
{
    // The first byte is read beforehand to show that writes go to the end of the buffer and not to
    // the read position.
    CStream s(Bytes({1}), 0);
    s.ReadByte();
    // The count may differ from the array's size. A count of 2 takes 2 and 3 from the three bytes,
    // and a count of 3 on the single 5 is filled up with zeros to 5, 0, 0.
    s.WriteBytes(Bytes({2, 3, 4}), 2);
    s.WriteBytes(Bytes({5}), 3);
    s.WriteBytes("\x09\x0A", 2);
    s.WriteBytes("ignored", 0);
    EXPECT_EQ(Contents(s), (std::vector<unsigned>{1, 2, 3, 5, 0, 0, 9, 10}));

    // Writing another stream copies its whole buffer, the byte already read included, and does not
    // move that stream's position.
    CStream other(Bytes({0xAA, 0xBB}), 0);
    other.ReadByte();
    s.Clear();
    s.WriteBytes(other);
    EXPECT_EQ(Contents(s), (std::vector<unsigned>{0xAA, 0xBB}));
    EXPECT_EQ(other.GetPosition(), 1u);
    // Source and target are the same buffer here, so growing it may move the very bytes being
    // copied, and the length to copy must be the one from before the write. The next call does the
    // same through the stream's own array.
    s.WriteBytes(s);
    EXPECT_EQ(Contents(s), (std::vector<unsigned>{0xAA, 0xBB, 0xAA, 0xBB}));
    s.WriteBytes(*s.GetByteArray(), 1);
    EXPECT_EQ(s.BufferCount(), 5u);
}

TEST(CStreamTest, CopiesTakeTheWholeBuffer)
{
    // Construction and assignment carry over different things. The copy constructor takes the byte
    // order but starts at position 0; assignment takes the position, here 1, and keeps the
    // target's own byte order.
    CStream s(Bytes({1, 2, 3}), 1);
    s.ReadByte();
    s.SetLineEnd(true, false);
    const CStream copy(s);
    EXPECT_EQ(copy.GetPosition(), 0u);
    EXPECT_EQ(copy.GetByteOrder(), 1);
    EXPECT_EQ(Contents(copy), (std::vector<unsigned>{1, 2, 3}));

    CStream assigned(Bytes({9}), 0);
    assigned = s;
    EXPECT_EQ(assigned.GetPosition(), 1u);
    EXPECT_EQ(assigned.GetByteOrder(), 0);
    EXPECT_EQ(Contents(assigned), (std::vector<unsigned>{1, 2, 3}));
    EXPECT_EQ(ToVector(s.toByteArray()), (std::vector<unsigned>{1, 2, 3}));
}

TEST(CStreamTest, StreamOverAnOutsideArrayWorksInPlace)
{
    // A stream built on a pointer uses the caller's array as its buffer: writes and Clear() show
    // in the array at once, and the array keeps its last contents, 3 and 4, when the stream is
    // gone. The array has to outlive the stream.
    CByteArray outside = Bytes({1});
    {
        CStream s(&outside, 0);
        s.WriteByte(2);
        EXPECT_EQ(ToVector(outside), (std::vector<unsigned>{1, 2}));
        EXPECT_EQ(s.ReadByte(), 1);
        s.Clear();
        EXPECT_EQ(outside.count, 0u);
        s.WriteWord16(0x0304);
    }
    EXPECT_EQ(ToVector(outside), (std::vector<unsigned>{3, 4}));
    CStream s(&outside, 0);
    s.SetStream(Bytes({5, 6, 7}));
    EXPECT_EQ(ToVector(outside), (std::vector<unsigned>{5, 6, 7}));
    CByteArray into;
    // The target is the stream's own buffer, so the bytes read replace the data they are read
    // from. The result must still be the first two bytes, 5 and 6.
    EXPECT_TRUE(s.ReadBytes(outside, 2));
    EXPECT_EQ(ToVector(outside), (std::vector<unsigned>{5, 6}));
}

TEST(CStreamTest, ToStringDecodesTheWholeBuffer)
{
    // The buffer mixes encodings: 0xC3 0xA9 is valid UTF-8 for U+00E9, while the lone 0xE9 is not
    // and is taken as the character of that number. The zero byte ends the text, so the x is not
    // part of it, and the byte read beforehand still is.
    CStream s(Bytes({'a', 0xC3, 0xA9, 0xE9, 0, 'x'}), 0);
    s.ReadByte();
    const CString text = s.toString();
    ASSERT_EQ(text.Length(), 3);
    EXPECT_EQ(text.GetAt(0).Value(), unsigned('a'));
    EXPECT_EQ(text.GetAt(1).Value(), 0xE9u);
    EXPECT_EQ(text.GetAt(2).Value(), 0xE9u);
}

// ---- bits -----------------------------------------------------------------

TEST(CStreamTest, BitsLeastSignificantFirst)
{
    // Bits fill each byte from the bottom: 1, then 5 shifted up by 1, give 0x0B. The low four bits
    // of 0xFF complete it to 0xFB and the other four start the next byte as 0x0F.
    // GetWriteBitCount() gives the bits used in that last byte, 12 - 8 = 4.
    CStream s;
    s.SetByteOrder(1);
    s.WriteBits(1, 1);
    s.WriteBits(5, 3);
    s.WriteBits(0xFF, 8);
    EXPECT_EQ(Contents(s), (std::vector<unsigned>{0xFB, 0x0F}));
    EXPECT_EQ(s.GetWriteBitCount(), 4);
    EXPECT_EQ(s.ReadBitsValue(1), 1u);
    EXPECT_EQ(s.ReadBitsValue(3), 5u);
    EXPECT_EQ(s.ReadBitsValue(8), 0xFFu);
}

TEST(CStreamTest, BitsMostSignificantFirst)
{
    // Bits fill each byte from the top: 101 followed by 101010 gives 10110101, which is 0xB5, and
    // one 0 bit in the next byte. One bit of the last byte is used, so the count is 1 and not the
    // 7 still free.
    CStream s;
    s.WriteBits(5, 3);
    s.WriteBits(0x2A, 6);
    EXPECT_EQ(Contents(s), (std::vector<unsigned>{0xB5, 0x00}));
    EXPECT_EQ(s.GetWriteBitCount(), 1);
    EXPECT_EQ(s.ReadBitsValue(3), 5u);
    EXPECT_EQ(s.ReadBitsValue(6), 0x2Au);
}

TEST(CStreamTest, BitReadPastTheEndSeesZerosWhileBitsArePending)
{
    // Four bits, 0xA, are pending when 16 are requested. The read succeeds with zeros above them,
    // and the buffer has become longer than the one byte it began with, so bit reads can change
    // BufferCount().
    CStream s(Bytes({0xAB}), 1);
    EXPECT_EQ(s.ReadBitsValue(4), 0xBu);
    unsigned out = 0;
    EXPECT_TRUE(s.ReadBits(out, 16));
    EXPECT_EQ(out, 0x000Au);
    EXPECT_GT(s.BufferCount(), 1u);

    // With neither data nor pending bits the read fails. Asking ReadBits8 for 9 bits fails too,
    // while a request for 0 bits succeeds and gives 0.
    CStream empty;
    EXPECT_FALSE(empty.ReadBits(out, 3));
    unsigned char small = 0;
    EXPECT_FALSE(s.ReadBits8(small, 9));
    EXPECT_TRUE(s.ReadBits(out, 0));
    EXPECT_EQ(out, 0u);
}

// Random runs of values of 1 to 25 bits against a bit-by-bit packer.
TEST(CStreamTest, BitRunsMatchABitByBitPackerInBothOrders)
{
    // The fixed seed makes each run use the same values, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int mode = 0; mode < 2; ++mode)
    {
        std::vector<std::pair<unsigned, unsigned>> runs;
        std::vector<int> bits;
        CStream s;
        s.SetByteOrder(mode);
        for (int i = 0; i < 2000; ++i)
        {
            const unsigned n = 1 + rng() % 25;
            const unsigned value = rng() & ((1u << n) - 1);
            runs.emplace_back(value, n);
            s.WriteBits(value, (unsigned char)n);
            // Lists the bits in the order they are sent: lowest first in mode 1, highest first in
            // mode 0.
            for (unsigned k = 0; k < n; ++k)
                bits.push_back(mode == 1 ? (value >> k) & 1 : (value >> (n - 1 - k)) & 1);
        }
        // Rounds up to whole bytes; the unused bits of the last byte are expected to be 0.
        std::vector<unsigned> packed((bits.size() + 7) / 8, 0);
        for (size_t k = 0; k < bits.size(); ++k)
        {
            if (bits[k])
                packed[k / 8] |= mode == 1 ? 1u << (k % 8) : 0x80u >> (k % 8);
        }
        ASSERT_EQ(Contents(s), packed) << "mode " << mode;
        // The widths are not stored in the stream, so reading back needs the same sequence of
        // widths as writing.
        for (const auto& run : runs)
            ASSERT_EQ(s.ReadBitsValue((unsigned char)run.second), run.first) << "mode " << mode;
    }
}

TEST(CStreamTest, RestoreWriteStateRollsBackATrialEncoding)
{
    CStream s;
    s.SetByteOrder(1);
    s.WriteBits(0x5, 3);
    // These three values are the write state: the number of bytes, the bits used in the last byte,
    // and that byte itself. The byte has to be saved because later bits are added to it in place.
    unsigned count;
    unsigned char used, last;
    s.BufferCount(count, used, last);
    const std::vector<unsigned> before = Contents(s);

    s.WriteBits(0x1FFFFF, 21);
    s.WriteBits(0x3, 2);
    EXPECT_NE(Contents(s), before);
    EXPECT_TRUE(s.RestoreWriteState(count, used, last));
    EXPECT_EQ(Contents(s), before);
    EXPECT_EQ(s.GetWriteBitCount(), 3);
    // Five more bits complete the restored byte: 1 shifted up by 3, plus 5, gives 0x0D. Bits left
    // over from the trial would show up here.
    s.WriteBits(0x1, 5);
    EXPECT_EQ(Contents(s), (std::vector<unsigned>{0x0D}));
}

// A decoder's trial: save position and bit state, read, put both back.
TEST(CStreamTest, ReadBitStateRestoresATrialRead)
{
    CStream s(Bytes({0xA5, 0x3C, 0xFF}), 1);
    EXPECT_EQ(s.ReadBitsValue(3), 0x5u);
    const unsigned position = s.GetPosition();
    // A position alone cannot describe a stream that has stopped inside a byte. After 3 bits of
    // 0xA5, five are pending, kept shifted down as 0xA5 >> 3 = 0x14.
    unsigned char bits, count;
    s.GetReadBitState(bits, count);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(bits, 0xA5 >> 3);
    // Takes the 5 pending bits and 6 from 0x3C: 0x14 + (0x3C << 5) = 0x794. Restoring just the
    // position or just the bits would give another value.
    const unsigned first = s.ReadBitsValue(11);
    s.Seek(position);
    s.SetReadBitState(bits, count);
    EXPECT_EQ(s.ReadBitsValue(11), first);

    s.SetReadBitState(0xFF, 200); // out of range: held as one byte
    s.GetReadBitState(bits, count);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(s.ReadBitsValue(4), 0xFu);
    s.ResetBitState();
    s.GetReadBitState(bits, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(bits, 0);
}

namespace
{
// Fixed-Huffman codes are sent most significant bit first, so the
// least-significant-first writer gets them reversed.
void WriteCode(CStream& s, unsigned code, unsigned length)
{
    // Moves bit k of the code to bit length - 1 - k: code 2 in 5 bits, 00010, is written as 01000.
    // Only Huffman codes go through here; block headers and extra bits are written directly with
    // WriteBits.
    unsigned reversed = 0;
    for (unsigned k = 0; k < length; ++k)
        reversed |= ((code >> k) & 1) << (length - 1 - k);
    s.WriteBits(reversed, (unsigned char)length);
}

// The symbol's range decides the length of its code as well as the value. The letter a (97)
// becomes 0x30 + 97 = 0x91 in 8 bits, 0xE9 (233) becomes 0x190 + 89 = 0x1E9 in 9 bits, and the end
// marker 256 becomes seven 0 bits.
void WriteLiteralOrLength(CStream& s, unsigned symbol)
{
    if (symbol <= 143)
        WriteCode(s, 0x30 + symbol, 8);
    else if (symbol <= 255)
        WriteCode(s, 0x190 + symbol - 144, 9);
    else if (symbol <= 279)
        WriteCode(s, symbol - 256, 7);
    else
        WriteCode(s, 0xC0 + symbol - 280, 8);
}

std::string Inflate(const CByteArray& deflated)
{
    z_stream z{};
    // Negative window bits tell zlib to expect raw deflate data, with no header or checksum around
    // it, which is what the tests build.
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    // The output is inflated in a single call with Z_FINISH, so it must fit into these 65536
    // bytes; a test with longer output would not reach Z_STREAM_END.
    std::string out(1 << 16, '\0');
    z.next_in = deflated.data;
    z.avail_in = deflated.count;
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = unsigned(out.size());
    const int rc = inflate(&z, Z_FINISH);
    EXPECT_EQ(rc, Z_STREAM_END);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}
} // namespace

TEST(CStreamTest, HandBuiltFixedHuffmanBlockInflatesWithZlib)
{
    CStream s;
    s.SetByteOrder(1);
    s.WriteBits(1, 1); // last block
    s.WriteBits(1, 2); // fixed Huffman codes
    for (char c : std::string("abc"))
        WriteLiteralOrLength(s, (unsigned char)c);
    // The length exceeds the distance, so the copy reads bytes it has itself just produced: abc
    // becomes abcabcabc.
    WriteLiteralOrLength(s, 260); // length 6
    WriteCode(s, 2, 5);           // distance 3
    WriteLiteralOrLength(s, 0xE9);
    WriteLiteralOrLength(s, '-');
    WriteLiteralOrLength(s, 269); // lengths 19-22
    // One extra bit pattern is added to the base of the symbol before it: 19 + 1 = 20. In the same
    // way the distance below is 9 + 1 = 10, so the last 10 of the 11 bytes produced so far are
    // repeated twice.
    s.WriteBits(1, 2);            // length 20
    WriteCode(s, 6, 5);           // distances 9-12
    s.WriteBits(1, 2);            // distance 10
    WriteLiteralOrLength(s, 256); // end of block
    EXPECT_EQ(Inflate(*s.GetByteArray()), std::string("abcabcabc\xE9-") + "bcabcabc\xE9-bcabcabc\xE9-");
}

TEST(CStreamTest, RandomLiteralsInFixedHuffmanCodesInflateWithZlib)
{
    // Random bytes mix 8-bit and 9-bit codes, so the codes start at changing offsets within a
    // byte. The 20000 output bytes fit the buffer that Inflate provides.
    std::mt19937 rng(11);
    std::string expected;
    CStream s;
    s.SetByteOrder(1);
    s.WriteBits(1, 1);
    s.WriteBits(1, 2);
    for (int i = 0; i < 20000; ++i)
    {
        const unsigned char c = (unsigned char)rng();
        expected += char(c);
        WriteLiteralOrLength(s, c);
    }
    // Without the end marker zlib would wait for more input and not report Z_STREAM_END.
    WriteLiteralOrLength(s, 256);
    EXPECT_EQ(Inflate(*s.GetByteArray()), expected);
}

// ---- lines ----------------------------------------------------------------

TEST(CStreamTest, WriteLineEndsAsTheFlagsSay)
{
    // The two flags are independent: each adds its own byte, CR before LF when both are set, and
    // with neither WriteLine adds nothing to the text.
    const struct
    {
        bool cr, lf;
        std::vector<unsigned> bytes;
    } cases[] = {
        {false, true, {'a', 10}},
        {true, true, {'a', 13, 10}},
        {true, false, {'a', 13}},
        {false, false, {'a'}},
    };
    for (const auto& c : cases)
    {
        CStream s;
        s.SetLineEnd(c.cr, c.lf);
        EXPECT_TRUE(s.WriteLine("a"));
        EXPECT_EQ(Contents(s), c.bytes);
    }
    CStream s;
    // Write adds no line end, and the character goes out as its two UTF-8 bytes.
    s.Write(CString("\xC3\xA9"));
    EXPECT_EQ(Contents(s), (std::vector<unsigned>{0xC3, 0xA9}));
}

TEST(CStreamTest, ReadLineFollowsTheCrLfRules)
{
    // CR LF and LF CR each count as one break between two lines, whereas a doubled CR or LF gives
    // an empty line. At the end of the data a pair still yields a last empty line, so "x\r\n"
    // reads as x and an empty line, while a single LF on its own yields just one.
    const struct
    {
        std::string data;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\n\nc", {"a", "b", "", "c"}},
        {"x\r\n", {"x", ""}},
        {"x\n\r", {"x", ""}},
        {"x\n\ry", {"x", "y"}},
        {"x\r\ry", {"x", "", "y"}},
        {"\n", {""}},
        {"", {}},
        {"tail", {"tail"}},
    };
    for (const auto& c : cases)
    {
        CStream s(CByteArray(c.data.data(), unsigned(c.data.size())), 0);
        std::vector<std::string> lines;
        // The starting text shows that a failed ReadLine leaves its argument alone: after the loop
        // it still holds the last line read, or this text if there was none.
        CString line("unchanged");
        while (s.ReadLine(line))
            lines.push_back(Utf8(line));
        EXPECT_EQ(lines, c.lines) << c.data;
        EXPECT_EQ(Utf8(line), lines.empty() ? "unchanged" : lines.back()) << c.data;
        EXPECT_TRUE(s.ReadLine().IsEmpty());
    }
}

TEST(CStreamTest, ReadLineDecodingDiffersByForm)
{
    // 0xC3 announces a two-byte UTF-8 character, but the bracket cannot be its second byte. The
    // form with an output parameter drops both and gives AB; the form that returns the line takes
    // each byte as one character and keeps all four.
    const std::string data = "A\xC3(B\n";
    CStream first(CByteArray(data.data(), unsigned(data.size())), 0);
    CString dropped;
    EXPECT_TRUE(first.ReadLine(dropped));
    EXPECT_EQ(Utf8(dropped), "AB");
    CStream second(CByteArray(data.data(), unsigned(data.size())), 0);
    const CString latin = second.ReadLine();
    ASSERT_EQ(latin.Length(), 4);
    EXPECT_EQ(latin.GetAt(1).Value(), 0xC3u);
}

TEST(CStreamTest, ReadLineBackwardsWalksToTheLineStart)
{
    const std::string data = "one\r\ntwo\nthree";
    CStream s(CByteArray(data.data(), unsigned(data.size())), 0);
    CString line;
    // At position 0 there is nothing in front to read, so the backward walk has to start from a
    // Seek to the end. Each call leaves the position at the start of the line it returned, and the
    // CR LF pair counts as one break.
    EXPECT_FALSE(s.ReadLineBackwards(line));
    s.Seek(unsigned(data.size()));
    std::vector<std::string> lines;
    while (s.ReadLineBackwards(line))
        lines.push_back(Utf8(line));
    EXPECT_EQ(lines, (std::vector<std::string>{"three", "two", "one"}));
    EXPECT_EQ(s.GetPosition(), 0u);
}

// ---- lengths --------------------------------------------------------------

TEST(CStreamTest, LengthsTakeTheDerDefiniteForm)
{
    // Lengths up to 127 take one byte. From 128 on, the first byte is 0x80 plus the number of
    // length bytes that follow, with no leading zeros: 256 becomes 0x82, 1, 0.
    const struct
    {
        unsigned long long value;
        std::vector<unsigned> bytes;
    } cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x80}},
        {255, {0x81, 0xFF}},
        {256, {0x82, 0x01, 0x00}},
        {65536, {0x83, 0x01, 0x00, 0x00}},
        {0x7FFFFFFF, {0x84, 0x7F, 0xFF, 0xFF, 0xFF}},
        {0x0102030405060708ull, {0x88, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& c : cases)
    {
        CStream s;
        s.SetByteOrder(1); // the form is big-endian whatever the mode
        EXPECT_TRUE(s.WriteLength(c.value));
        EXPECT_EQ(Contents(s), c.bytes) << c.value;
        // Larger lengths can be written but not read back with this form of ReadLength, which
        // refuses them.
        if (c.value <= 0x7FFFFFFF)
        {
            EXPECT_EQ(s.ReadLength(), (long long)c.value);
        }
    }
}

TEST(CStreamTest, ReadLengthRefusesTruncatedNegativeAndOversizedForms)
{
    // This form returns 0 both for a refused length and for a real length of 0, so the value alone
    // does not tell a caller that the data was bad. Leading zeros do not count towards the size:
    // five length bytes ending in 0x10 still give 16.
    const struct
    {
        std::vector<unsigned> bytes;
        long long value;
    } cases[] = {
        {{0x84, 0x80, 0, 0, 0}, 0},               // sign bit set
        {{0x85, 0x01, 0, 0, 0, 0}, 0},            // five value bytes
        {{0x88, 0, 0, 0, 1, 0, 0, 0, 5}, 0},      // only the low word would count
        {{0x83, 0x01}, 0},                        // data ends
        {{0x80}, 0},                              // no value bytes
        {{}, 0},                                  // nothing at all
        {{0x85, 0, 0, 0, 0, 0x10}, 16},           // leading zeros are harmless
    };
    CLogCapture log;
    for (const auto& c : cases)
    {
        CByteArray bytes;
        for (unsigned v : c.bytes)
            bytes.Append((unsigned char)v, 1);
        CStream s(bytes, 0);
        EXPECT_EQ(s.ReadLength(), c.value) << Utf8(bytes.toHex().toString());
    }
    // Three of the cases must log an error; the others yield their value without this message.
    EXPECT_EQ(log.Count("ERROR: ReadLength"), 3);
}

TEST(CStreamTest, CheckedReadLengthFailsForLengthsPastTheData)
{
    // The stored length is 256. The limit comes from the caller and is not taken from the data
    // left: 256 is accepted although only three bytes follow. On refusal the output is set to 0
    // and does not keep the 99.
    CStream s(Bytes({0x82, 0x01, 0x00, 1, 2, 3}), 0);
    unsigned long long length = 99;
    const unsigned start = s.GetPosition();
    EXPECT_FALSE(s.ReadLength(length, 3));
    EXPECT_EQ(length, 0u);
    s.Seek(start);
    EXPECT_TRUE(s.ReadLength(length, 256));
    EXPECT_EQ(length, 256u);

    // The largest possible limit rules out the limit as the cause, so these failures come from the
    // sign bit and from the missing length byte.
    CStream negative(Bytes({0x84, 0xFF, 0xFF, 0xFF, 0xFF}), 0);
    EXPECT_FALSE(negative.ReadLength(length, ~0ull));
    CStream truncated(Bytes({0x82, 0x01}), 0);
    EXPECT_FALSE(truncated.ReadLength(length, ~0ull));
    // 0x80 announces no length bytes and is read here as a valid length of 0.
    CStream zero(Bytes({0x80}), 0);
    EXPECT_TRUE(zero.ReadLength(length, 0));
    EXPECT_EQ(length, 0u);
}

// ---- counted arrays -------------------------------------------------------

TEST(CStreamTest, ByteArrayOverTheLimitIsRefused)
{
    CByteArray big;
    big.Fill(0x5A, 70000);
    CStream s;
    s.WriteArray(big);
    CByteArray back = Bytes({1});
    CLogCapture log;
    // A refused array leaves the target empty and the position just behind the 4-byte count, with
    // the array's data still ahead. A caller who goes on reading would take that data for the next
    // field; the test seeks back and tries again with a higher limit.
    EXPECT_FALSE(s.ReadArray(back, 65535));
    EXPECT_EQ(log.Count("ERROR: ReadArray: Buffer too long; 70000>65535"), 1);
    EXPECT_EQ(back.count, 0u);
    EXPECT_EQ(s.GetPosition(), 4u);
    s.Seek(0);
    EXPECT_TRUE(s.ReadArray(back, 70000));
    EXPECT_TRUE(back == big);
}

TEST(CStreamTest, CountedArrayFormsAreByteExact)
{
    // The width of the count depends on the element type: byte arrays and 64-bit arrays store 4
    // bytes, 32-bit arrays 2. A nested array stores 2 bytes for the outer count and then each
    // inner array with its own 4-byte count. Readers must use the same types in the same order.
    CStream s;
    s.WriteArray(Bytes({0xAA}));
    CArray<unsigned long long> wide;
    wide.Append(0x0102030405060708ull, 1);
    s.WriteArray(wide);
    CArray<unsigned> narrow;
    narrow.Append(0x0A0B0C0Du, 1);
    narrow.Append(1u, 1);
    s.WriteArray(narrow);
    CArray<CArray<unsigned long long>> nested;
    nested.Append(wide, 1);
    s.WriteArray(nested);
    EXPECT_EQ(Contents(s), (std::vector<unsigned>{0, 0, 0, 1, 0xAA,                   //
                                                  0, 0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, //
                                                  0, 2, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 0, 1,
                                                  0, 1, 0, 0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8}));

    CByteArray b;
    CArray<unsigned long long> w;
    CArray<unsigned> n;
    CArray<CArray<unsigned long long>> nn;
    EXPECT_TRUE(s.ReadArray(b, 10));
    EXPECT_TRUE(s.ReadArray(w, 10));
    EXPECT_TRUE(s.ReadArray(n, 10));
    EXPECT_TRUE(s.ReadArray(nn, 10));
    EXPECT_EQ(ToVector(b), (std::vector<unsigned>{0xAA}));
    ASSERT_EQ(w.count, 1u);
    EXPECT_EQ(w.data[0], 0x0102030405060708ull);
    ASSERT_EQ(n.count, 2u);
    EXPECT_EQ(n.data[0], 0x0A0B0C0Du);
    ASSERT_EQ(nn.count, 1u);
    ASSERT_EQ(nn.data[0].count, 1u);
    EXPECT_EQ(nn.data[0].data[0], 0x0102030405060708ull);
    EXPECT_TRUE(s.AtEnd());
}

TEST(CStreamTest, CountedArrayReadersFailOnShortData)
{
    CArray<unsigned long long> w;
    // Two values are announced and one is present. The read fails but keeps the complete value, so
    // a caller must check the result and not just the count.
    CStream twoAnnounced(Bytes({0, 0, 0, 2, 1, 2, 3, 4, 5, 6, 7, 8}), 0);
    EXPECT_FALSE(twoAnnounced.ReadArray(w, 10));
    EXPECT_EQ(w.count, 1u);

    CStream fewerBytesThanValues(Bytes({0, 0, 0, 9, 1}), 0);
    EXPECT_FALSE(fewerBytesThanValues.ReadArray(w, 10));

    CByteArray b = Bytes({1});
    // A byte array whose count itself is cut short reads as an empty array and still reports
    // success, unlike the failures around it.
    CStream noCount(Bytes({0, 0}), 0);
    EXPECT_TRUE(noCount.ReadArray(b, 10));
    EXPECT_EQ(b.count, 0u);

    CArray<unsigned> n;
    // Five announced values exceed the limit of 4. In the case below the count is within the limit
    // but the second value is cut, so just the first is kept.
    CStream overLimit(Bytes({0, 5}), 0);
    EXPECT_FALSE(overLimit.ReadArray(n, 4));
    CStream cut(Bytes({0, 2, 0, 0, 0, 1, 0}), 0);
    EXPECT_FALSE(cut.ReadArray(n, 4));
    EXPECT_EQ(n.count, 1u);
}

// The outer count promises its inner arrays: one whose count is missing or cut is a short record,
// not an empty array.
TEST(CStreamTest, NestedArrayReaderFailsWhenAnInnerCountIsMissing)
{
    // The outer count, the inner arrays that can be read, and how many of them must remain in the
    // result although the read fails.
    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
        unsigned read; // inner arrays kept
    };
    const Case cases[] = {
        {"nothing after the outer count", {0, 2}, 0},
        {"second inner count missing", {0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9}, 1},
        {"second inner count cut", {0, 2, 0, 0, 0, 0, 0, 0}, 1},
        {"a whole outer count of empty arrays missing", {0xFF, 0xFF}, 0},
    };
    for (const Case& c : cases)
    {
        CByteArray bytes;
        for (unsigned char b : c.bytes)
            bytes.Append(b, 1);
        CStream s(bytes, 0);
        CArray<CArray<unsigned long long>> nested;
        EXPECT_FALSE(s.ReadArray(nested, 0xFFFF)) << c.name;
        EXPECT_EQ(nested.count, c.read) << c.name;
    }

    // The counterpart: both inner counts are present and zero, so the read succeeds with two empty
    // arrays. Empty inner arrays are valid as long as their counts are stored.
    CStream whole(Bytes({0, 2, 0, 0, 0, 0, 0, 0, 0, 0}), 0);
    CArray<CArray<unsigned long long>> empties;
    EXPECT_TRUE(whole.ReadArray(empties, 10));
    EXPECT_EQ(empties.count, 2u);
}

// A count read from damaged data must not make the reader allocate for it.
TEST(CStreamTest, HugeStoredCountsAllocateNothing)
{
    // The limit equals the stored count and so does not refuse it. What bounds the allocation has
    // to be the two bytes actually left.
    CByteArray b;
    CStream bytes(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 2}), 0);
    EXPECT_FALSE(bytes.ReadArray(b, 0xFFFFFFFF));
    EXPECT_LT(b.capacity, 16u);

    CArray<unsigned long long> w;
    CStream wide(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 2}), 0);
    EXPECT_FALSE(wide.ReadArray(w, 0xFFFFFFFF));
    EXPECT_LT(w.capacity, 16u);

    // ReadFrom leaves its target unchanged when it fails, whereas ReadArray empties the target
    // when the limit refuses the count.
    CStream asByteArray(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 2}), 0);
    CByteArray unchanged = Bytes({7});
    EXPECT_FALSE(unchanged.ReadFrom(asByteArray));
    EXPECT_EQ(ToVector(unchanged), (std::vector<unsigned>{7}));
}

TEST(CStreamTest, SixteenBitCountsRefuseMoreThan65535Values)
{
    // Each value equals its index, so the check at 65534 shows that the first values were kept and
    // not the last.
    CArray<unsigned> many;
    for (unsigned i = 0; i < 70000; ++i)
        many.Append(i, 1);
    CStream s;
    // The result is false, yet the first 65535 values are written with a matching count. The
    // stream therefore stays readable and ends exactly behind them.
    EXPECT_FALSE(s.WriteArray(many));
    CArray<unsigned> back;
    EXPECT_TRUE(s.ReadArray(back, 65535));
    EXPECT_EQ(back.count, 65535u);
    EXPECT_EQ(back.data[65534], 65534u);
    EXPECT_TRUE(s.AtEnd());
}

// ---- threads --------------------------------------------------------------

// One thread appends words while another drains them and recycles the buffer.
TEST(CStreamConcurrentTest, ProducerAndConsumerShareOneStream)
{
    const unsigned total = 50000;
    CStream fifo;
    fifo.SetByteOrder(1);
    std::thread producer([&] {
        for (unsigned i = 0; i < total; ++i)
        {
            if (i % 3 == 0)
                fifo.WriteWord32(i);
            else
            {
                // Every word that is not a multiple of 3 goes in as four bytes, lowest first to
                // match order 1, so the consumer cannot tell the two ways apart. They are appended
                // in one call.
                CByteArray word;
                word.Append((unsigned char)i, 1);
                word.Append((unsigned char)(i >> 8), 1);
                word.Append((unsigned char)(i >> 16), 1);
                word.Append((unsigned char)(i >> 24), 1);
                fifo.WriteBytes(word);
            }
        }
    });
    // Only this thread consumes, so four bytes seen by Count() cannot vanish before ReadWord32
    // takes them; with a second consumer this check would not be enough.
    unsigned expected = 0;
    bool inOrder = true;
    while (expected < total)
    {
        unsigned value;
        unsigned char last;
        // The unlocked-looking queries are safe against the appending thread.
        if (fifo.HasData() && fifo.PeekLastWritten(last) && fifo.Count() >= 4 && fifo.ReadWord32(value))
        {
            inOrder = inOrder && value == expected;
            ++expected;
            // The producer may append between the read and this call, and such bytes must survive
            // it. A lost word would keep expected below total and the loop would not end.
            fifo.ClearIfEmpty();
        }
        else
        {
            std::this_thread::yield();
        }
    }
    // The thread uses fifo by reference, so it has to finish before the final checks and before
    // fifo is destroyed.
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(fifo.AtEnd());
}
