/*
 * Checks the stored form of the starting-order settings, from the 32-byte default record to
 * refused input. Settings are written to a CStream and read back, or read from a hand-written
 * table that is changed or cut first. The finals and second-chance lists belong together: Write
 * accepts them only with equal lengths, so tests that alter one for writing alter the other too.
 */
#include <gtest/gtest.h>

#include "common/race/CStartingOrderSettings.h"
#include "tests/race/GoldenBytes.h"

namespace {

// Reads from a fresh stream, so no bytes of an earlier case are left over.
bool ReadBytes(const Bytes& bytes, CStartingOrderSettings& settings)
{
    CStream stream;
    WriteInto(stream, bytes);
    return settings.Read(stream);
}

}  // namespace

TEST(CStartingOrderSettingsTest, DefaultRecordWritesThirtyTwoHandBuiltBytes)
{
    CStream stream;
    EXPECT_TRUE(CStartingOrderSettings().Write(stream));
    const Bytes golden = LoadGolden("startingorder_default.bytes");
    EXPECT_EQ(32u, golden.size());
    EXPECT_EQ(golden, StreamBytes(stream));
}

TEST(CStartingOrderSettingsTest, RoundTripKeepsEveryField)
{
    CStartingOrderSettings source;
    source.freePractise = true;
    source.qualifyUid = 77;
    source.practise = 10;
    source.qualify = 11;
    source.heat = 12;
    source.qualified = 30;
    source.prevHeatAsSO = true;
    source.finalsAllways = true;
    source.heats.Append(4u, 1).Append(5u, 1);
    source.preFinals.Append(6u, 1);
    // The default already has two finals and two second chances. One more of each keeps the
    // lengths equal at three, which Write needs.
    source.finals.Append(20, 1);
    source.secondChange.Append(3, 1);
    CStream stream;
    ASSERT_TRUE(source.Write(stream));

    CStartingOrderSettings read;
    ASSERT_TRUE(read.Read(stream));
    EXPECT_TRUE(read.freePractise);
    EXPECT_EQ(77u, read.qualifyUid);
    EXPECT_EQ(10u, read.practise);
    EXPECT_EQ(11u, read.qualify);
    EXPECT_EQ(12u, read.heat);
    EXPECT_EQ(30u, read.qualified);
    EXPECT_TRUE(read.prevHeatAsSO);
    EXPECT_TRUE(read.finalsAllways);
    ASSERT_EQ(2u, read.heats.count);
    EXPECT_EQ(5u, read.heats[1]);
    ASSERT_EQ(1u, read.preFinals.count);
    EXPECT_TRUE(read.finals == source.finals);
    EXPECT_TRUE(read.secondChange == source.secondChange);
    // Three, not five: Read replaces the two default finals of the reader instead of adding to
    // them.
    EXPECT_EQ(3u, read.finals.count);
    EXPECT_TRUE(stream.AtEnd());
}

TEST(CStartingOrderSettingsTest, DefaultRecordReadsBackWithItsFinals)
{
    CStartingOrderSettings read;
    // Emptied first, so that the two finals found below must come from the stream and not from the
    // constructor.
    read.finals.count = 0;
    ASSERT_TRUE(ReadBytes(LoadGolden("startingorder_default.bytes"), read));
    ASSERT_EQ(2u, read.finals.count);
    EXPECT_EQ(34, read.finals[0]);
    EXPECT_EQ(34, read.finals[1]);
    ASSERT_EQ(2u, read.secondChange.count);
    EXPECT_EQ(6, read.secondChange[0]);
    EXPECT_EQ(0, read.secondChange[1]);
    EXPECT_EQ(9999u, read.qualified);
}

TEST(CStartingOrderSettingsTest, RecordWithoutFinalsCannotBeReadBack)
{
    CStartingOrderSettings source;
    source.finals.count = 0;
    source.secondChange.count = 0;
    CStream stream;
    source.Write(stream);
    // A marker behind the record. Read fails for lack of finals, but it must leave this byte for
    // whatever follows.
    stream.WriteByte(0x55);
    CStartingOrderSettings read;
    EXPECT_FALSE(read.Read(stream));
    // The byte behind the record is not taken for finals.
    EXPECT_EQ(1u, stream.Count());
}

TEST(CStartingOrderSettingsTest, BooleanByteOtherThanOneReadsFalse)
{
    Bytes bytes = LoadGolden("startingorder_default.bytes");
    // Only the value 1 counts as true, so 2 reads as false; bytes 21 and 22 hold prevHeatAsSO and
    // finalsAllways.
    bytes[0] = 2;
    bytes[21] = 1;
    bytes[22] = 2;
    CStartingOrderSettings read;
    ASSERT_TRUE(ReadBytes(bytes, read));
    EXPECT_FALSE(read.freePractise);
    EXPECT_TRUE(read.prevHeatAsSO);
    EXPECT_FALSE(read.finalsAllways);
}

TEST(CStartingOrderSettingsTest, ShortStreamFails)
{
    const Bytes golden = LoadGolden("startingorder_default.bytes");
    for (size_t n : {size_t(0), size_t(5), size_t(29), size_t(30)}) {
        CStartingOrderSettings read;
        EXPECT_FALSE(ReadBytes(Bytes(golden.begin(), golden.begin() + n), read)) << n;
    }
}

TEST(CStartingOrderSettingsTest, RefusesToWriteFinalsWithoutMatchingSecondChances)
{
    CStartingOrderSettings settings;
    // Three finals now face two second chances.
    settings.finals.Append(20, 1);
    CStream stream;
    EXPECT_FALSE(settings.Write(stream));
    // A refused Write leaves the stream untouched, so the caller does not end up with half a
    // record.
    EXPECT_EQ(0u, stream.Count());

    CStartingOrderSettings many;
    many.finals.count = 0;
    many.secondChange.count = 0;
    // The lengths match this time, but 256 entries are one more than a single byte can count, and
    // Write refuses them.
    many.finals.Append(1, 256);
    many.secondChange.Append(0, 256);
    EXPECT_FALSE(many.Write(stream));
    EXPECT_EQ(0u, stream.Count());
}

TEST(CStartingOrderSettingsTest, CopiesAreIndependent)
{
    CStartingOrderSettings source;
    source.heats.Append(1u, 1);
    CStartingOrderSettings copy(source);
    // Changes the source after copying; a copy that shared its lists would show 9 and 1 here.
    source.heats[0] = 9;
    source.finals[0] = 1;
    EXPECT_EQ(1u, copy.heats[0]);
    EXPECT_EQ(34, copy.finals[0]);
}
