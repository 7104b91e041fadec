/*
 * Turns each video frame into a cropped, size-limited picture and emits it. present() copies the
 * mapped frame into an image of its own, turns it upright if needed, cuts the box set by factor,
 * offsetX and offsetY, scales it and signals the result. These settings are read anew for each
 * frame, so a change shows from the next one on.
 */
#include "common/widgets/CVideoSurface.h"

#include "common/base/CLogger.h"

#include <QVideoSurfaceFormat>

#include <algorithm>
#include <cstring>

namespace
{
// Width to height of the crop box, 36 : 47.
const double kPortrait = 0.7659574468085106;
// The largest side of a delivered picture.
const int kLargest = 600;
} // namespace

CVideoSurface::CVideoSurface(QObject* parent) : QAbstractVideoSurface(parent), offsetX(0), offsetY(0), factor(1.0)
{
    CLogger log("CVideoSurface");
}

CVideoSurface::~CVideoSurface()
{
    CLogger log("~CVideoSurface");
}

void CVideoSurface::zoom(double zoomFactor)
{
    CLogger log("zoom");
    factor = zoomFactor;
}

QList<QVideoFrame::PixelFormat> CVideoSurface::supportedPixelFormats(QAbstractVideoBuffer::HandleType) const
{
    return {QVideoFrame::Format_RGB24, QVideoFrame::Format_RGB32, QVideoFrame::Format_ARGB32,
            QVideoFrame::Format_BGRA32};
}

bool CVideoSurface::present(const QVideoFrame& given)
{
    if (!given.isValid())
        return false;
    const QImage::Format format = QVideoFrame::imageFormatFromPixelFormat(given.pixelFormat());
    if (format == QImage::Format_Invalid)
    {
        LogGlobalLine(CString("QVideoFrame, Format_Invalid"));
        return false;
    }
    const int width = given.width();
    const int height = given.height();
    QImage image(width, height, format);
    if (image.isNull())
        return false;
    // map() is not const, so it is called on a copy, which shares the given frame's buffer.
    QVideoFrame frame(given);
    if (!frame.map(QAbstractVideoBuffer::ReadOnly))
        return false;
    // A frame's lines may be padded differently from the image's: copy line by line, and refuse
    // a buffer shorter than its lines say.
    const int frameLine = frame.bytesPerLine();
    // The product is taken in 64 bits so that a large frame cannot overflow it.
    const bool whole = frameLine > 0 && frame.mappedBytes() >= static_cast<qint64>(frameLine) * height;
    if (whole)
    {
        // The shorter line bounds both the read and the write: with frame lines of 320 bytes and
        // image lines of 304, 304 are copied.
        const int line = std::min(frameLine, image.bytesPerLine());
        const uchar* from = frame.bits();
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), from + static_cast<qint64>(y) * frameLine, line);
    }
    frame.unmap();
    if (!whole)
        return false;

    // For a 640 x 480 frame and factor 0.5 the box is 240 high and 183 wide (half of 367, cut
    // down); without offsets left is 320 - 91 = 229 and top 240 - 120 = 120.
    const int cropHeight = static_cast<int>(factor * height);
    const int cropWidth = static_cast<int>(factor * static_cast<int>(height * kPortrait));
    const int left = width / 2 + offsetX - cropWidth / 2;
    const int top = height / 2 + offsetY - cropHeight / 2;
    // Only frames stored bottom line first need turning upright.
    if (surfaceFormat().scanLineDirection() == QVideoSurfaceFormat::BottomToTop)
        image = image.mirrored(false, true);
    // Cut after the flip, so that offsetY counts downwards in the upright picture.
    const QImage cropped = image.copy(left, top, cropWidth, cropHeight);
    // Taking the minimum keeps small crops from being enlarged; a crop of 827 x 1080 comes out as
    // 459 x 600.
    const QSize box(std::min(cropped.width(), kLargest), std::min(cropped.height(), kLargest));
    emit imageAvailable(cropped.scaled(box, Qt::KeepAspectRatio, Qt::FastTransformation));
    return true;
}
