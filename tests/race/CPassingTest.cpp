/*
 * Pins the stream form of a passing and how it reads back. A zero transponder is written as eight
 * bytes and ends the record; any other is followed by two 16-bit fields and one byte, 13 bytes in
 * all. Because that first field decides the length, a reader must take it before anything else.
 */
#include <gtest/gtest.h>

#include "common/race/CPassing.h"
#include "tests/race/GoldenBytes.h"

TEST(CPassingTest, EmptyPassingWritesEightZeroBytesAndReadsBackEmpty)
{
    CStream stream;
    CPassing().Write(stream);
    EXPECT_EQ(Bytes(8, 0), StreamBytes(stream));

    CPassing read;
    EXPECT_TRUE(read.Read(stream));
    EXPECT_EQ(0u, read.transponder);
    EXPECT_EQ(0u, read.auxValue);
    EXPECT_EQ(0u, read.hitCount);
    EXPECT_EQ(0u, read.preparedPosition);
}

TEST(CPassingTest, PassingWithTransponderWritesThirteenBytesAndReadsBackEqual)
{
    CPassing passing(12345, 0, 3);
    CStream stream;
    passing.Write(stream);
    EXPECT_EQ(HexToBytes("0000000000003039" "0000" "0003" "00"), StreamBytes(stream));

    CPassing read;
    EXPECT_TRUE(read.Read(stream));
    EXPECT_EQ(12345u, read.transponder);
    EXPECT_EQ(0u, read.auxValue);
    EXPECT_EQ(3u, read.hitCount);
    EXPECT_EQ(0u, read.preparedPosition);
    EXPECT_TRUE(stream.AtEnd());
}

TEST(CPassingTest, FollowsTheStreamByteOrder)
{
    CByteArray buffer;
    CStream stream(&buffer, 1);
    CPassing passing(0x0102030405060708ull, 0x0a0b, 0x0c0d);
    passing.preparedPosition = 9;
    passing.Write(stream);
    // Byte order 1 puts each field's low byte first; the default order in the test above puts the
    // high byte first.
    EXPECT_EQ(HexToBytes("0807060504030201" "0b0a" "0d0c" "09"), ToBytes(buffer));
}

TEST(CPassingTest, KeepsOnlyTheLowBitsOfNarrowFields)
{
    CPassing passing(1, 0x12345, 0x1FFFF);
    passing.preparedPosition = 0x1FF;
    CStream stream;
    passing.Write(stream);
    CPassing read;
    read.Read(stream);
    EXPECT_EQ(0x2345u, read.auxValue);
    EXPECT_EQ(0xFFFFu, read.hitCount);
    EXPECT_EQ(0xFFu, read.preparedPosition);
}

TEST(CPassingTest, ShortDataReadsAsZeroAndStillSucceeds)
{
    CStream stream;
    // One byte short of a transponder. The last byte is 0x30, so the zero expected below shows
    // that a partial value is dropped whole.
    WriteInto(stream, HexToBytes("00000000000030"));
    CPassing read(7, 7, 7);
    EXPECT_TRUE(read.Read(stream));
    EXPECT_EQ(0u, read.transponder);
    // With no transponder the other fields are left as they were.
    EXPECT_EQ(7u, read.hitCount);
}
