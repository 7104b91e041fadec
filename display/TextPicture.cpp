/*
 * Paints a text into a picture just large enough for it and then trims the black border. Measuring
 * comes first because the pixmap needs its size before a painter can open on it; the trimming
 * works on a QImage, whose pixels can be read directly.
 */
#include "display/TextPicture.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRect>

namespace
{
QPixmap background(int width, int height, bool inverted)
{
    QPixmap picture(width, height);
    picture.fill(inverted ? Qt::black : Qt::white);
    return picture;
}
} // namespace

QPixmap textToPixmap(const QString& text, int pixelSize, bool bold, bool inverted)
{
    // A blanked row is drawn as this one pixel, so it must show nothing but the background.
    if (pixelSize < 1 || text.isEmpty())
        return background(1, 1, inverted);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    font.setWeight(bold ? 75 : 50);
    // No wrap flag is given, so the 200 by 200 rectangle is no limit: a long or large text yields
    // wider or higher bounds.
    const QRect bounds = QFontMetrics(font).boundingRect(QRect(0, 0, 200, 200), Qt::AlignLeft, text);
    if (bounds.width() < 1 || bounds.height() < 1)
        return background(1, 1, inverted);
    QPixmap picture = background(bounds.width(), bounds.height(), inverted);
    {
        QPainter painter(&picture);
        painter.setFont(font);
        painter.setPen(inverted ? Qt::white : Qt::black);
        painter.drawText(picture.rect(), Qt::AlignCenter, text);
    }
    // In black on white the background itself is not black, so the crop normally finds the whole
    // picture and leaves its size alone.
    QImage image = picture.toImage();
    autoCrop(image);
    return QPixmap::fromImage(image);
}

void autoCrop(QImage& image)
{
    const int w = image.width();
    const int h = image.height();
    if (w < 1 || h < 1)
        return;
    // Read as 32-bit words; an RGB32 word's top byte is 0xff by its format, forced here anyway.
    const QImage::Format format = image.format();
    const bool direct = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                        format == QImage::Format_ARGB32_Premultiplied;
    const QImage words = direct ? image : image.convertToFormat(QImage::Format_ARGB32);
    // With alpha formats nothing is forced: a transparent 0x00000000 differs from opaque black and
    // counts as ink.
    const QRgb opaque = words.format() == QImage::Format_RGB32 ? 0xff000000u : 0u;
    const QRgb black = 0xff000000u;

    int minX = w, maxX = 0, minY = h, maxY = 0;
    for (int y = 0; y < h; ++y)
    {
        const QRgb* line = reinterpret_cast<const QRgb*>(words.constScanLine(y));
        int first = -1, lastInk = -1;
        for (int x = 0; x < w; ++x)
            if ((line[x] | opaque) != black)
            {
                first = x;
                break;
            }
        if (first < 0)
            continue;
        // This scan ends at first at the latest, so lastInk is set for every row that gets here.
        for (int x = w - 1; x >= first; --x)
            if ((line[x] | opaque) != black)
            {
                lastInk = x;
                break;
            }
        minX = qMin(minX, first);
        maxX = qMax(maxX, lastInk);
        minY = qMin(minY, y);
        maxY = qMax(maxY, y);
    }
    // The spans are one less than the pixel counts. At w = 80, ink in columns 5 to 14 spans 9,
    // below 10, and nothing is cut; columns 5 to 15 span 10 and pass. Without ink maxX - minX is
    // -w, which also returns.
    if (minX == maxX || maxY == minY || maxX - minX < w / 8 || maxY - minY < h / 8)
        return;
    image = image.copy(QRect(QPoint(minX, minY), QPoint(maxX, maxY)));
}
