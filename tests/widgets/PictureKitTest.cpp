// The tests' picture comparison: a pixmap or icon of a partly transparent file is that file's
// picture on every processor, and another picture is caught with where and what differs.

#include "tests/widgets/PictureKit.h"
#include "tests/widgets/QtApp.h"

#include <QIcon>
#include <QPixmap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// Every alpha from 0 to 255 in each column, under colours that change along the row: the edge
// pixels of an icon, where un-premultiplying loses what the file holds.
QImage EdgePicture()
{
    QImage image(256, 24, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba((x * 7 + y * 31) & 0xff, (x * 3 + 128) & 0xff, (255 - y * 11) & 0xff, x));
    return image;
}

QString Saved(const QTemporaryDir& dir, const QImage& image, const char* name)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(image.save(path, "PNG")) << name;
    return path;
}

} // namespace

TEST(PictureKitTest, APixmapOrIconOfAPartlyTransparentFileIsThatFilesPicture)
{
    TestApp();
    QTemporaryDir dir;
    const QString path = Saved(dir, EdgePicture(), "edge.png");
    const QImage file(path);
    ASSERT_EQ(QImage::Format_ARGB32, file.format());
    const QImage pixmap = QPixmap(path).toImage();
    const QImage icon = QIcon(path).pixmap(file.size()).toImage();
    ASSERT_EQ(QImage::Format_ARGB32_Premultiplied, pixmap.format());
    EXPECT_TRUE(picture::SamePicture(file, pixmap));
    EXPECT_TRUE(picture::SamePicture(file, icon));
    // What the helper avoids: taken back to ARGB32 the pixmap is not the file at low alpha, on
    // any processor (alpha 1 leaves two values of a channel), and by how much depends on it.
    EXPECT_NE(file, pixmap.convertToFormat(QImage::Format_ARGB32));
}

TEST(PictureKitTest, AnotherPictureIsCaughtWithItsCountFirstPixelAndBothValues)
{
    TestApp();
    QTemporaryDir dir;
    QImage arrow(16, 16, QImage::Format_ARGB32);
    arrow.fill(Qt::transparent);
    for (int x = 0; x < 12; ++x)
        arrow.setPixel(x, 8, qRgba(0, 0, 255, 255));
    arrow.setPixel(12, 8, qRgba(0, 0, 255, 128));
    const QString right = Saved(dir, arrow, "right.png");
    const QString left = Saved(dir, arrow.mirrored(true, false), "left.png");
    const QImage shown = QIcon(right).pixmap(16, 16).toImage();
    EXPECT_TRUE(picture::SamePicture(QImage(right), shown));
    EXPECT_FALSE(picture::Same(QImage(left), shown));
    // Left: blue on 4..15 of row 8, half-transparent at 3; right: blue on 0..11, half at 12.
    EXPECT_EQ("8 of 256 pixels differ (premultiplied ARGB, tolerance 0 a channel); the first at (0, 8) is "
              "#ff0000ff instead of #00000000; a channel is off by up to 255",
              picture::Difference(QImage(left), shown));
    const ::testing::AssertionResult result = picture::SamePicture(QImage(left), shown);
    EXPECT_FALSE(result);
    EXPECT_EQ(0u, std::string(result.message()).find("not the same picture: 8 of 256 pixels differ"))
        << result.message();
}

TEST(PictureKitTest, SizesAndNullPicturesAreToldAndANullOneIsNeverTheSame)
{
    TestApp();
    QImage small(4, 3, QImage::Format_RGB32);
    small.fill(Qt::red);
    QImage large(5, 3, QImage::Format_RGB32);
    large.fill(Qt::red);
    EXPECT_EQ("size 5x3 instead of 4x3", picture::Difference(small, large));
    EXPECT_EQ("the actual picture is null", picture::Difference(small, QImage()));
    EXPECT_EQ("the expected picture is null", picture::Difference(QImage(), small));
    EXPECT_EQ("the expected picture and the actual picture are null", picture::Difference(QImage(), QImage()));
}

TEST(PictureKitTest, OpaquePicturesCompareAcrossFormatsAndATolerancePassesOnlyWhatItStates)
{
    TestApp();
    QImage opaque(6, 5, QImage::Format_RGB32);
    for (int y = 0; y < opaque.height(); ++y)
        for (int x = 0; x < opaque.width(); ++x)
            opaque.setPixel(x, y, qRgb(x * 40, y * 50, 200));
    for (QImage::Format format : {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888})
        EXPECT_TRUE(picture::SamePicture(opaque, opaque.convertToFormat(format))) << format;

    QImage off = opaque;
    off.setPixel(2, 1, qRgb(2 * 40, 50 + 2, 200));
    off.setPixel(4, 3, qRgb(4 * 40 + 1, 3 * 50, 200));
    EXPECT_TRUE(picture::SamePicture(opaque, off, 2));
    EXPECT_EQ("1 of 30 pixels differ (premultiplied ARGB, tolerance 1 a channel); the first at (2, 1) is "
              "#ff5034c8 instead of #ff5032c8; a channel is off by up to 2",
              picture::Difference(opaque, off, 1));
    EXPECT_EQ("2 of 30 pixels differ (premultiplied ARGB, tolerance 0 a channel); the first at (2, 1) is "
              "#ff5034c8 instead of #ff5032c8; a channel is off by up to 2",
              picture::Difference(opaque, off));
}
