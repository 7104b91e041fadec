/*
 * Checks that CStreamVersion puts a version number at the head of a stream and takes it back, and
 * that data without one is left as it was. The tests build streams byte by byte, then compare raw
 * bytes, the version read and the read position. Writing and reading share one stream with no
 * rewind between them, since written bytes go to the end while reads go on from the stream's own
 * position.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/base/CStreamVersion.h"

namespace {

std::vector<unsigned char> Bytes(CStream& stream)
{
    CByteArray all = stream.toByteArray();
    return std::vector<unsigned char>(all.data, all.data + all.count);
}

void Put(CStream& stream, const std::vector<unsigned char>& bytes)
{
    for (unsigned char b : bytes)
        stream.WriteByte(b);
}

}  // namespace

TEST(CStreamVersionTest, WritesMarkerAndLengthForm)
{
    // After the four marker bytes a value up to 127 takes one byte. Larger ones put 0x80 plus the
    // byte count first: 200 gives 81 C8, and 0x12345 gives 83 and three bytes, high byte first.
    struct Case {
        unsigned long long value;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {1, {0x00, 0x00, 0xF0, 0x0F, 0x01}},
        {0, {0x00, 0x00, 0xF0, 0x0F, 0x00}},
        {127, {0x00, 0x00, 0xF0, 0x0F, 0x7F}},
        {200, {0x00, 0x00, 0xF0, 0x0F, 0x81, 0xC8}},
        {0x12345, {0x00, 0x00, 0xF0, 0x0F, 0x83, 0x01, 0x23, 0x45}},
    };
    for (const Case& c : cases) {
        CStreamVersion version;
        version.Set(c.value);
        CStream stream;
        EXPECT_TRUE(version.Write(stream));
        EXPECT_EQ(c.bytes, Bytes(stream)) << c.value;

        CStreamVersion read;
        EXPECT_TRUE(read.Read(stream));
        EXPECT_EQ(c.value, read.Get());
        EXPECT_TRUE(stream.AtEnd());
    }
}

TEST(CStreamVersionTest, MarkerFollowsTheStreamByteOrder)
{
    CByteArray buffer;
    // Mode 1 reverses the marker. The stream writes through to the caller's buffer, so the bytes
    // are looked up there.
    CStream stream(&buffer, 1);
    CStreamVersion version;
    version.Set(1);
    version.Write(stream);
    EXPECT_EQ((std::vector<unsigned char>{0x0F, 0xF0, 0x00, 0x00, 0x01}),
              std::vector<unsigned char>(buffer.data, buffer.data + buffer.count));
    CStreamVersion read;
    EXPECT_TRUE(read.Read(stream));
    EXPECT_EQ(1u, read.Get());
}

TEST(CStreamVersionTest, WithoutMarkerReadsVersionZeroAndRestoresThePosition)
{
    const std::vector<std::vector<unsigned char>> inputs = {
        {0x03, 0x01, 0x02, 0x03, 0x04, 0x05},  // an old record
        {0x00, 0x00, 0xF0, 0x0F},              // the marker and nothing after it
        {0x00, 0x00, 0xF0},                    // shorter than a marker
        {},
    };
    for (const auto& input : inputs) {
        CStream stream;
        Put(stream, input);
        CStreamVersion read;
        // The 7 shows that a failed Read sets the version to 0 instead of leaving the old value.
        read.Set(7);
        EXPECT_FALSE(read.Read(stream));
        EXPECT_EQ(0u, read.Get());
        EXPECT_EQ(0u, stream.GetPosition());
        EXPECT_EQ(input.size(), stream.Count());
    }
}

TEST(CStreamVersionTest, ReadStartsAtTheCurrentPosition)
{
    CStream stream;
    Put(stream, {0xAA, 0x00, 0x00, 0xF0, 0x0F, 0x01, 0xBB});
    EXPECT_EQ(0xAA, stream.ReadByte());
    CStreamVersion read;
    EXPECT_TRUE(read.Read(stream));
    EXPECT_EQ(1u, read.Get());
    EXPECT_EQ(0xBB, stream.ReadByte());

    CStream old;
    // 0x02 starts no marker, so the position returns to 1, where Read began, not to 0.
    Put(old, {0xAA, 0x02, 0x03});
    old.ReadByte();
    EXPECT_FALSE(read.Read(old));
    EXPECT_EQ(1u, old.GetPosition());
}

TEST(CStreamVersionTest, LoadClearsFirst)
{
    CStream stream;
    Put(stream, {0x05});
    CStreamVersion version;
    version.Set(3);
    EXPECT_FALSE(version.Load(stream));
    EXPECT_EQ(0u, version.Get());
}
