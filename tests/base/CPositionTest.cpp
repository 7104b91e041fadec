/*
 * Pins down the value arithmetic of CPosition and CExtent: rounding, coordinate-wise operators,
 * equality and emptiness, with table rows streamed into the failure message so that a failing
 * input names itself.
 */
#include "common/base/CPosition.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

TEST(CPositionTest, RoundsHalvesAwayFromZero)
{
    // The int getters saturate, so 1e12 gives INT_MAX, and NaN gives 0. The row -0.5 expects -1,
    // which floor(v + 0.5) would miss by giving 0.
    struct
    {
        double v;
        int rounded;
    } const cases[] = {{2.5, 3}, {-2.5, -3}, {2.49, 2}, {-2.49, -2}, {0.0, 0}, {-0.5, -1}, {1e12, INT_MAX},
                       {-1e12, INT_MIN}, {std::nan(""), 0}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(CPosition(c.v, 0).GetX(), c.rounded) << c.v;
        EXPECT_EQ(CExtent(0, c.v).GetY(), c.rounded) << c.v;
    }
    EXPECT_EQ(CPosition(1.5, -0.5).Rounded(), CPosition(2, -1));
    // Rounded() stays in double, so 1e12 + 0.5 becomes 1e12 + 1 instead of being clamped to the
    // int range.
    EXPECT_EQ(CExtent(1e12 + 0.5, -3.5).Rounded(), CExtent(1e12 + 1, -4));
}

TEST(CPositionTest, ComputesCoordinateByCoordinate)
{
    EXPECT_EQ(CPosition(1, 2) * CPosition(3, 4), CPosition(3, 8));
    EXPECT_EQ(CPosition(1, 2) + 0.5, CPosition(1.5, 2.5));
    EXPECT_EQ(CPosition(1, 2) - CPosition(0.5, 4), CPosition(0.5, -2));
    EXPECT_EQ(CPosition(3, 8) / 2.0, CPosition(1.5, 4));
    EXPECT_EQ(CPosition(1, 1).Translated(1.5, -1), CPosition(2.5, 0));
    EXPECT_EQ(CExtent(6, 8) / CExtent(2, 4), CExtent(3, 2));
    EXPECT_EQ(CExtent(1, 2) * 3.0, CExtent(3, 6));
    // Dividing by zero is not trapped; each coordinate keeps its own sign, which isinf alone would
    // not tell.
    const CPosition inf = CPosition(1, -1) / 0.0;
    EXPECT_TRUE(std::isinf(inf.x) && inf.x > 0);
    EXPECT_TRUE(std::isinf(inf.y) && inf.y < 0);
}

TEST(CPositionTest, NotANumberIsNeverEqual)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(CPosition(nan, 0), CPosition(nan, 0));
    EXPECT_NE(CExtent(1, nan), CExtent(1, nan));
    EXPECT_EQ(CExtent(1, 2), CExtent(1, 2));
}

TEST(CPositionTest, ExtentIsEmptyWhenEitherSideIsZero)
{
    // Only an exact zero empties an extent: {-1, 2} counts as valid.
    struct
    {
        double x, y;
        bool empty;
    } const cases[] = {{0, 5, true}, {3, 4, false}, {0, 0, true}, {-1, 2, false}, {2, 0, true}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(CExtent(c.x, c.y).IsEmpty(), c.empty) << c.x << "," << c.y;
        EXPECT_EQ(CExtent(c.x, c.y).IsValid(), !c.empty) << c.x << "," << c.y;
    }
}
