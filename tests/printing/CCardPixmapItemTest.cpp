/*
 * Checks how picture items find their file, fall back when it is missing, and place the picture in
 * their rectangle. Relative paths are resolved against an image folder set through a static call
 * and shared by all the items, so each test that sets a folder clears it again. Placement is
 * checked through the item's offset and pixmap size, and by rendering the scene and testing single
 * pixels on both sides of the expected edges.
 */
#include "timing/printing/CCardPixmapItem.h"
#include "tests/printing/PrintingTestKit.h"
#include "tests/widgets/PictureKit.h"

#include <QDir>
#include <QGraphicsScene>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// A folder holding red.png, a 50 x 50 red square, as the image folder of every picture item.
struct SPictureFolder
{
    // The application is started before any picture work. The expectation on save makes a failed
    // write show up here rather than as a puzzling fallback picture later.
    SPictureFolder()
    {
        TestApp();
        QImage red(50, 50, QImage::Format_ARGB32);
        red.fill(Qt::red);
        EXPECT_TRUE(red.save(dir.filePath(QStringLiteral("red.png"))));
        CCardPixmapItem::setImageFolder(dir.path());
    }
    // The body runs before the members are destroyed, so the shared folder is cleared while the
    // temporary directory still exists, and later tests do not inherit a deleted path.
    ~SPictureFolder() { CCardPixmapItem::setImageFolder(QString()); }
    QTemporaryDir dir;
};

// Leaves a little room for rounding in scaling and drawing, but demands full opacity, so a
// half-covered edge pixel over another colour fails.
bool IsRed(QRgb pixel)
{
    return qRed(pixel) > 240 && qGreen(pixel) < 15 && qBlue(pixel) < 15 && qAlpha(pixel) == 255;
}

bool IsWhite(QRgb pixel)
{
    return qRed(pixel) == 255 && qGreen(pixel) == 255 && qBlue(pixel) == 255;
}

} // namespace

// A drive letter counts as absolute only with a forward slash: C:/x.png stays as it is, while the
// same path with a backslash is joined to the folder like a relative name.
TEST(CCardPixmapItemTest, PathsNamingAResourceOrAnAbsoluteFileAreUsedUnchangedAndOthersJoinTheImageFolder)
{
    CCardPixmapItem::setImageFolder(QStringLiteral("/data/pictures"));
    struct Case
    {
        const char* path;
        const char* resolved;
    } cases[] = {
        {":/icons/face.png", ":/icons/face.png"},
        {"/home/user/logo.png", "/home/user/logo.png"},
        {"C:/x.png", "C:/x.png"},
        {"x.png", "/data/pictures/x.png"},
        {"sub/x.png", "/data/pictures/sub/x.png"},
        {"C:\\x.png", "/data/pictures/C:\\x.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCardPixmapItem::resolvePath(QString::fromUtf8(c.path)).toStdString(), c.resolved) << c.path;
    CCardPixmapItem::setImageFolder(QString());
}

// Joining an empty folder with a slash would turn x.png into /x.png, a file in the root directory;
// the path has to come back without it.
TEST(CCardPixmapItemTest, WithoutAnImageFolderARelativePathStandsAsItIsAndNeverUnderTheRoot)
{
    CCardPixmapItem::setImageFolder(QString());
    EXPECT_EQ(QStringLiteral("x.png"), CCardPixmapItem::resolvePath(QStringLiteral("x.png")));
    EXPECT_EQ(QStringLiteral("sub/x.png"), CCardPixmapItem::resolvePath(QStringLiteral("sub/x.png")));
}

// The return value of loadImage does not tell whether the file was found, since the fallback also
// reports true. Loading another path leaves the stored text at the one given to the constructor.
TEST(CCardPixmapItemTest, AMissingPictureShowsNoImageReportsTrueAndKeepsItsPath)
{
    SPictureFolder folder;
    CCardPixmapItem item(2, QStringLiteral("missing.png"), nullptr);
    const QImage noImage(QStringLiteral(":/pictures/noimage.jpg"));
    // If the resource failed to load, comparing with it would prove nothing, so the test stops
    // here.
    ASSERT_FALSE(noImage.isNull());
    EXPECT_TRUE(picture::SamePicture(noImage, item.image));
    EXPECT_EQ(item.itemRect, QRectF(QPointF(0, 0), noImage.size()));
    EXPECT_TRUE(item.loadImage(QStringLiteral("still-missing.png")));
    EXPECT_EQ(item.text, QStringLiteral("missing.png"));
}

// As long as no rectangle has been set, a new image also brings a new size: 50 x 50 becomes 30 x
// 20.
TEST(CCardPixmapItemTest, APictureTakesItsNaturalSizeUntilGivenARectangle)
{
    SPictureFolder folder;
    CCardPixmapItem item(3, QStringLiteral("red.png"), nullptr);
    EXPECT_EQ(item.boundingRect(), QRectF(0, 0, 50, 50));
    QImage blue(30, 20, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    item.setImage(blue);
    EXPECT_EQ(item.boundingRect(), QRectF(0, 0, 30, 20));
    EXPECT_EQ(item.pixmap().size(), QSize(30, 20));
}

// The square is scaled by 4 across and by 2 down, so red in all four corners shows that the
// proportions were given up.
TEST(CCardPixmapItemTest, KindTwoStretchesThePictureOverTheWholeRectangle)
{
    SPictureFolder folder;
    QGraphicsScene scene;
    auto* item = new CCardPixmapItem(2, QStringLiteral("red.png"), nullptr);
    scene.addItem(item);
    item->setItemRect(QRectF(0, 0, 200, 100));
    EXPECT_EQ(item->boundingRect(), QRectF(0, 0, 200, 100));
    const QImage shown = Render(scene, QRectF(0, 0, 200, 100));
    for (QPoint p : {QPoint(0, 0), QPoint(199, 0), QPoint(0, 99), QPoint(199, 99), QPoint(100, 50)})
        EXPECT_TRUE(IsRed(shown.pixel(p))) << p.x() << "," << p.y();
}

// The smaller of 200 / 50 and 100 / 50 sets the scale, so the picture becomes 100 x 100 and leaves
// 100 spare across. Alignment 0 puts all of that on the right, 2 splits it 50 and 50, 1 puts it on
// the left, and 3 is placed like 0.
TEST(CCardPixmapItemTest, OtherKindsKeepTheAspectRatioPlacedByAlignmentAndCentredVertically)
{
    SPictureFolder folder;
    struct Case
    {
        int alignment;
        int left;
    } cases[] = {{0, 0}, {2, 50}, {1, 100}, {3, 0}};
    for (const Case& c : cases)
    {
        QGraphicsScene scene;
        auto* item = new CCardPixmapItem(4, QStringLiteral("red.png"), nullptr);
        scene.addItem(item);
        // Set before the rectangle, because setItemRect places the picture with the alignment it
        // finds; a later change needs refresh.
        item->alignment = c.alignment;
        item->setItemRect(QRectF(0, 0, 200, 100));
        EXPECT_EQ(item->pixmap().size(), QSize(100, 100)) << c.alignment;
        const QImage shown = Render(scene, QRectF(0, 0, 200, 100));
        EXPECT_TRUE(IsRed(shown.pixel(c.left, 0))) << c.alignment;
        EXPECT_TRUE(IsRed(shown.pixel(c.left + 99, 99))) << c.alignment;
        // The columns just outside the picture must be white, but at left 0 or right 200 there is
        // no such column inside the image.
        if (c.left > 0)
        {
            EXPECT_TRUE(IsWhite(shown.pixel(c.left - 1, 50))) << c.alignment;
        }
        if (c.left + 100 < 200)
        {
            EXPECT_TRUE(IsWhite(shown.pixel(c.left + 100, 50))) << c.alignment;
        }
    }
}

// The odd height leaves 101 spare rows. With the half cut down, 50 stay above and 51 below, so the
// picture covers rows 50 to 149.
TEST(CCardPixmapItemTest, APictureIsCentredVerticallyInATallRectangle)
{
    SPictureFolder folder;
    QGraphicsScene scene;
    auto* item = new CCardPixmapItem(3, QStringLiteral("red.png"), nullptr);
    scene.addItem(item);
    item->setItemRect(QRectF(0, 0, 100, 201));
    // trunc((201 - 100) * 0.5) = 50
    EXPECT_EQ(item->offset(), QPointF(0, 50));
    const QImage shown = Render(scene, QRectF(0, 0, 100, 201));
    EXPECT_TRUE(IsWhite(shown.pixel(50, 49)));
    EXPECT_TRUE(IsRed(shown.pixel(50, 50)));
    EXPECT_TRUE(IsRed(shown.pixel(50, 149)));
    EXPECT_TRUE(IsWhite(shown.pixel(50, 150)));
}

TEST(CCardPixmapItemTest, RefreshAppliesAChangedAlignment)
{
    SPictureFolder folder;
    CCardPixmapItem item(4, QStringLiteral("red.png"), nullptr);
    item.setItemRect(QRectF(0, 0, 200, 100));
    EXPECT_EQ(item.offset(), QPointF(0, 0));
    // The spare width is 200 - 100 = 100, all of it on the left once refresh has run.
    item.alignment = 1;
    item.refresh();
    EXPECT_EQ(item.offset(), QPointF(100, 0));
}
