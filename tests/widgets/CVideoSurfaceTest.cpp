// The camera frames' crop: synthetic frames (from pictures and from padded or short buffers of
// our own) against the boxes the test cuts pixel by pixel.

#include "common/widgets/CVideoSurface.h"
#include "tests/base/LogCapture.h"
#include "tests/widgets/CameraTestKit.h"
#include "tests/widgets/PictureKit.h"
#include "tests/widgets/QtApp.h"

#include <gtest/gtest.h>

#include <QVideoSurfaceFormat>

namespace
{

struct SDelivered
{
    explicit SDelivered(CVideoSurface& surface)
    {
        QObject::connect(&surface, &CVideoSurface::imageAvailable, [this](QImage image) {
            ++count;
            last = image;
        });
    }
    int count = 0;
    QImage last;
};

QVideoFrame FrameOf(const QImage& picture)
{
    return QVideoFrame(picture);
}

QVideoFrame BufferFrame(const QImage& picture, int lineBytes, int missingBytes = 0)
{
    return QVideoFrame(new CTestVideoBuffer(picture, lineBytes, missingBytes), picture.size(),
                       QVideoFrame::pixelFormatFromImageFormat(picture.format()));
}

// Log lines of refused frames without an image format.
int FormatLines()
{
    int lines = 0;
    for (const std::string& line : CLogCapture::Lines())
        lines += line.find("QVideoFrame, Format_Invalid") != std::string::npos;
    return lines;
}

} // namespace

TEST(VideoSurfaceTest, CutsThePortraitBoxAtTheZoomAndOffsets)
{
    TestApp();
    struct SCase
    {
        const char* name;
        double zoom;
        int offsetX, offsetY;
        int left, top, width, height;
    };
    const SCase cases[] = {
        {"full height", 1.0, 0, 0, 137, 0, 367, 480},
        {"half zoom", 0.5, 0, 0, 229, 120, 183, 240},
        {"shifted right and down", 0.5, 40, -30, 269, 90, 183, 240},
        {"partly outside", 0.5, -300, 200, -71, 320, 183, 240},
        {"wholly outside", 0.5, 2000, 0, 2229, 120, 183, 240},
    };
    const QImage picture = PatternPicture(640, 480, QImage::Format_RGB32);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CVideoSurface surface(nullptr);
        SDelivered delivered(surface);
        surface.zoom(c.zoom);
        surface.offsetX = c.offsetX;
        surface.offsetY = c.offsetY;
        ASSERT_TRUE(surface.present(FrameOf(picture)));
        ASSERT_EQ(1, delivered.count);
        EXPECT_TRUE(picture::SamePicture(CutBox(picture, c.left, c.top, c.width, c.height), delivered.last));
    }
}

TEST(VideoSurfaceTest, LargeCropIsShrunkToFit600)
{
    TestApp();
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(qRgb(10, 200, 30));
    CVideoSurface surface(nullptr);
    SDelivered delivered(surface);
    ASSERT_TRUE(surface.present(FrameOf(picture)));
    EXPECT_EQ(QSize(459, 600), delivered.last.size());
    EXPECT_EQ(qRgb(10, 200, 30), delivered.last.pixel(0, 0));
    EXPECT_EQ(qRgb(10, 200, 30), delivered.last.pixel(458, 599));
}

TEST(VideoSurfaceTest, EachRgbFormatIsCutAlike)
{
    TestApp();
    for (QImage::Format format : {QImage::Format_RGB888, QImage::Format_RGB32, QImage::Format_ARGB32})
    {
        SCOPED_TRACE(format);
        const QImage picture = PatternPicture(640, 480, format);
        CVideoSurface surface(nullptr);
        SDelivered delivered(surface);
        ASSERT_TRUE(surface.present(FrameOf(picture)));
        EXPECT_TRUE(picture::SamePicture(CutBox(picture, 137, 0, 367, 480), delivered.last));
    }
    CVideoSurface surface(nullptr);
    const QList<QVideoFrame::PixelFormat> expected = {QVideoFrame::Format_RGB24, QVideoFrame::Format_RGB32,
                                                      QVideoFrame::Format_ARGB32, QVideoFrame::Format_BGRA32};
    EXPECT_EQ(expected, surface.supportedPixelFormats(QAbstractVideoBuffer::NoHandle));
    EXPECT_EQ(expected, surface.supportedPixelFormats(QAbstractVideoBuffer::GLTextureHandle));
}

TEST(VideoSurfaceTest, PaddedLinesGiveTheSameCropAsUnpadded)
{
    TestApp();
    for (QImage::Format format : {QImage::Format_RGB888, QImage::Format_RGB32})
    {
        SCOPED_TRACE(format);
        // 638 pixels: RGB24 lines of 1914 bytes, which an image pads to 1916.
        const QImage picture = PatternPicture(638, 480, format);
        const int used = picture.width() * picture.depth() / 8;
        for (int lineBytes : {used, used + 4, used + 64})
        {
            SCOPED_TRACE(lineBytes);
            CVideoSurface surface(nullptr);
            SDelivered delivered(surface);
            surface.zoom(0.5);
            ASSERT_TRUE(surface.present(BufferFrame(picture, lineBytes)));
            EXPECT_TRUE(picture::SamePicture(CutBox(picture, 228, 120, 183, 240), delivered.last));
        }
    }
}

TEST(VideoSurfaceTest, RefusesShortInvalidAndUnconvertibleFrames)
{
    TestApp();
    CLogCapture capture;
    const QImage picture = PatternPicture(64, 48, QImage::Format_RGB32);
    CVideoSurface surface(nullptr);
    SDelivered delivered(surface);
    EXPECT_FALSE(surface.present(BufferFrame(picture, 64 * 4 + 8, 1)));
    EXPECT_FALSE(surface.present(QVideoFrame()));
    EXPECT_EQ(0, FormatLines());
    QVideoFrame yuv(64 * 48 * 3 / 2, QSize(64, 48), 64, QVideoFrame::Format_YUV420P);
    EXPECT_FALSE(surface.present(yuv));
    EXPECT_EQ(1, FormatLines());
    EXPECT_EQ(0, delivered.count);
    // The exact length is enough.
    EXPECT_TRUE(surface.present(BufferFrame(picture, 64 * 4 + 8)));
}

TEST(VideoSurfaceTest, FlipsOnlyFramesStoredBottomUp)
{
    TestApp();
    const QImage picture = PatternPicture(640, 480, QImage::Format_RGB32);
    for (bool bottomUp : {false, true})
    {
        SCOPED_TRACE(bottomUp);
        CVideoSurface surface(nullptr);
        SDelivered delivered(surface);
        QVideoSurfaceFormat format(picture.size(), QVideoFrame::Format_RGB32);
        format.setScanLineDirection(bottomUp ? QVideoSurfaceFormat::BottomToTop : QVideoSurfaceFormat::TopToBottom);
        ASSERT_TRUE(surface.start(format));
        surface.zoom(0.5);
        surface.offsetY = 100; // down in the upright picture
        ASSERT_TRUE(surface.present(FrameOf(picture)));
        const QImage upright = bottomUp ? picture.mirrored(false, true) : picture;
        EXPECT_TRUE(picture::SamePicture(CutBox(upright, 229, 220, 183, 240), delivered.last));
    }
}
