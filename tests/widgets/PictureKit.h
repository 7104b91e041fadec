#pragma once
// The tests' one way of comparing two pictures (icons, pixmaps, rendered or grabbed images), the
// same on every processor. Both sides go to Format_ARGB32_Premultiplied, the form a pixmap keeps
// them in, and are compared channel by channel there. Taking a pixmap back to Format_ARGB32 is
// lossy where alpha is partial, and Qt's SSE4.1 and AVX2 un-premultiply round differently from
// its generic one: such a comparison passes on one processor and fails on another.

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace picture
{

// The picture as it is compared: premultiplied ARGB, one 32-bit word a pixel.
inline QImage Premultiplied(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

inline std::string Hex(QRgb value)
{
    return "#" + QString::number(value, 16).rightJustified(8, QLatin1Char('0')).toStdString();
}

// Empty when the actual picture is the expected one; else what differs: the sizes, or how many
// pixels, the first of them (row by row) with both premultiplied values, and the largest
// difference of a channel. A pixel differs when a channel is off by more than the tolerance
// (0: exact). A null picture is the same as none, not even another null one: a test never
// passes because both sides failed to load.
inline std::string Difference(const QImage& expected, const QImage& actual, int tolerance = 0)
{
    if (expected.isNull() || actual.isNull())
        return std::string(expected.isNull() ? "the expected picture" : "") +
               (expected.isNull() && actual.isNull() ? " and " : "") + (actual.isNull() ? "the actual picture" : "") +
               (expected.isNull() && actual.isNull() ? " are null" : " is null");
    if (expected.size() != actual.size())
        return "size " + std::to_string(actual.width()) + "x" + std::to_string(actual.height()) + " instead of " +
               std::to_string(expected.width()) + "x" + std::to_string(expected.height());
    const QImage want = Premultiplied(expected);
    const QImage have = Premultiplied(actual);
    long long count = 0;
    int firstX = 0, firstY = 0, largest = 0;
    QRgb firstWant = 0, firstHave = 0;
    for (int y = 0; y < want.height(); ++y)
    {
        const QRgb* w = reinterpret_cast<const QRgb*>(want.constScanLine(y));
        const QRgb* h = reinterpret_cast<const QRgb*>(have.constScanLine(y));
        for (int x = 0; x < want.width(); ++x)
        {
            if (w[x] == h[x])
                continue;
            int off = 0;
            for (int shift = 0; shift < 32; shift += 8)
                off = std::max(off, std::abs(int((w[x] >> shift) & 0xff) - int((h[x] >> shift) & 0xff)));
            largest = std::max(largest, off);
            if (off <= tolerance)
                continue;
            if (count++ == 0)
            {
                firstX = x;
                firstY = y;
                firstWant = w[x];
                firstHave = h[x];
            }
        }
    }
    if (count == 0)
        return std::string();
    return std::to_string(count) + " of " + std::to_string(static_cast<long long>(want.width()) * want.height()) +
           " pixels differ (premultiplied ARGB, tolerance " + std::to_string(tolerance) + " a channel); the first at (" +
           std::to_string(firstX) + ", " + std::to_string(firstY) + ") is " + Hex(firstHave) + " instead of " +
           Hex(firstWant) + "; a channel is off by up to " + std::to_string(largest);
}

inline bool Same(const QImage& expected, const QImage& actual, int tolerance = 0)
{
    return Difference(expected, actual, tolerance).empty();
}

// For EXPECT_TRUE / ASSERT_TRUE: a failure says what differs.
inline ::testing::AssertionResult SamePicture(const QImage& expected, const QImage& actual, int tolerance = 0)
{
    const std::string difference = Difference(expected, actual, tolerance);
    if (difference.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not the same picture: " << difference;
}

} // namespace picture
