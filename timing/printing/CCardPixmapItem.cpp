/*
 * Keeps the picture unscaled in image and shows a copy scaled into itemRect. loadImage and
 * setImage both end in showNaturalSize, which makes the rectangle as large as the picture; a later
 * setItemRect scales again from the kept image, so repeated resizing loses no detail. The image
 * folder is one string shared by the items, and changing it affects later loads, not pictures
 * already shown.
 */
#include "timing/printing/CCardPixmapItem.h"

#include <QPixmap>

namespace
{
QString& folder()
{
    static QString imageFolder;
    return imageFolder;
}
} // namespace

CCardPixmapItem::CCardPixmapItem(int kind, const QString& path, QGraphicsItem* parent)
    : QGraphicsPixmapItem(parent), CEditorItem(this, kind)
{
    text = path;
    loadImage(path);
}

void CCardPixmapItem::setImageFolder(const QString& imageFolder)
{
    folder() = imageFolder;
}

QString CCardPixmapItem::imageFolder()
{
    return folder();
}

QString CCardPixmapItem::resolvePath(const QString& path)
{
    // Characters 1 and 2 reveal a drive path: "C:/a.png" passes unchanged.
    if (path.startsWith(QLatin1Char(':')) || path.startsWith(QLatin1Char('/')) || path.midRef(1, 2) == QLatin1String(":/"))
        return path;
    // Without a folder a relative name stands as it is, never under the root.
    if (folder().isEmpty())
        return path;
    return folder() + QLatin1Char('/') + path;
}

bool CCardPixmapItem::loadImage(const QString& path)
{
    if (!image.load(resolvePath(path)))
        image.load(QStringLiteral(":/pictures/noimage.jpg"));
    showNaturalSize();
    return true;
}

void CCardPixmapItem::setImage(const QImage& newImage)
{
    image = newImage;
    showNaturalSize();
}

void CCardPixmapItem::showNaturalSize()
{
    const QPixmap natural = QPixmap::fromImage(image);
    setPixmap(natural);
    setOffset(0, 0);
    setItemRect(QRectF(QPointF(0, 0), natural.size()));
}

void CCardPixmapItem::setItemRect(const QRectF& rect)
{
    const Qt::AspectRatioMode mode = kind == 2 ? Qt::IgnoreAspectRatio : Qt::KeepAspectRatio;
    const QPixmap shown = QPixmap::fromImage(
        image.scaled(static_cast<int>(rect.width()), static_cast<int>(rect.height()), mode, Qt::SmoothTransformation));
    setPixmap(shown);
    // Has to come before itemRect changes, because boundingRect returns itemRect and the scene
    // must still find the old area.
    prepareGeometryChange();
    itemRect = rect;
    // A 50 x 100 picture in a 200 x 200 rectangle is shown as 100 x 200: top is 0, and left is 0,
    // 100 or 50 for alignment 0, 1 or 2.
    const int top = static_cast<int>((rect.height() - shown.height()) * 0.5);
    int left = 0;
    if (alignment == 1)
        left = static_cast<int>(rect.width() - shown.width());
    else if (alignment == 2)
        left = static_cast<int>((rect.width() - shown.width()) * 0.5);
    setOffset(left, top);
}

QRectF CCardPixmapItem::boundingRect() const
{
    return itemRect;
}

void CCardPixmapItem::refresh()
{
    setItemRect(itemRect);
}
