/*
 * Checks how a scoring model is stored and how its tables are read. The default model is compared
 * with bytes written by hand, and a filled one makes a round trip through a CStream. Damaged or
 * shortened input must be refused, and Entry must cope with indexes past the end of a table.
 */
#include <gtest/gtest.h>

#include "common/race/CScoringModel.h"
#include "tests/race/GoldenBytes.h"

TEST(CScoringModelTest, DefaultModelWritesTheHandBuiltForm)
{
    CScoringModel model;
    EXPECT_EQ(45u, model.finalPoints.count);
    EXPECT_EQ(1u, model.dnsPenalty);
    EXPECT_EQ(2u, model.dsqPenalty);
    CStream stream;
    EXPECT_TRUE(model.Write(stream));
    EXPECT_EQ(LoadGolden("scoringmodel_default.bytes"), StreamBytes(stream));
}

TEST(CScoringModelTest, RoundTripKeepsEveryTable)
{
    CScoringModel model;
    model.name = "Club rules";
    model.qualifyingPoints.Append(3u, 1).Append(2u, 1).Append(1u, 1);
    model.qualifyingPositionExtra.Append(7u, 1);
    model.finalBestLapTimeExtra.Append(9u, 1).Append(8u, 1);
    // Drops the 45 default entries, so that reading must replace the reader's own 45 by a single
    // one.
    model.finalPoints.count = 0;
    model.finalPoints.Append(20u, 1);
    model.dnsPenalty = 4;
    // The largest value that fits in 16 unsigned bits.
    model.dsqPenalty = 65535;
    CStream stream;
    model.Write(stream);

    CScoringModel read;
    EXPECT_TRUE(read.Read(stream));
    EXPECT_EQ("Club rules", std::string(read.name.c_str()));
    ASSERT_EQ(3u, read.qualifyingPoints.count);
    EXPECT_EQ(2u, read.qualifyingPoints[1]);
    ASSERT_EQ(1u, read.finalPoints.count);
    EXPECT_EQ(20u, read.finalPoints[0]);
    ASSERT_EQ(1u, read.qualifyingPositionExtra.count);
    ASSERT_EQ(2u, read.finalBestLapTimeExtra.count);
    EXPECT_EQ(8u, read.finalBestLapTimeExtra[1]);
    EXPECT_EQ(4u, read.dnsPenalty);
    EXPECT_EQ(65535u, read.dsqPenalty);
}

TEST(CScoringModelTest, RefusesAnotherKindByteAndMissingParts)
{
    Bytes golden = LoadGolden("scoringmodel_default.bytes");
    Bytes wrongKind = golden;
    // The first byte names the kind of record, and a different one makes Read fail even though the
    // rest is intact.
    wrongKind[0] = 2;
    CScoringModel model;
    CStream stream;
    WriteInto(stream, wrongKind);
    EXPECT_FALSE(model.Read(stream));

    for (size_t cut : {size_t(0), size_t(2), golden.size() - 1, golden.size() - 3}) {
        CStream truncated;
        WriteInto(truncated, Bytes(golden.begin(), golden.begin() + cut));
        EXPECT_FALSE(model.Read(truncated)) << cut;
    }
}

TEST(CScoringModelTest, ReadingPastATableGrowsItWithZeros)
{
    CScoringModel model;
    // Entry changes the table it reads: index 4 of an empty table returns 0 and leaves five
    // entries.
    EXPECT_EQ(0u, CScoringModel::Entry(model.qualifyingPoints, 4));
    EXPECT_EQ(5u, model.qualifyingPoints.count);
    // Indexes count from 0, so 44 is the last default entry.
    EXPECT_EQ(45u, CScoringModel::Entry(model.finalPoints, 44));
    EXPECT_EQ(0u, CScoringModel::Entry(model.finalPoints, 0));
}
