#pragma once
// A picture of a layout: an image file, a flag, a line or a photo, scaled into its item
// rectangle. Keeps the picture as loaded and scales a copy for showing. GUI thread.

#include "timing/printing/CEditorItem.h"

#include <QGraphicsPixmapItem>
#include <QImage>
#include <QRectF>
#include <QString>

class CCardPixmapItem : public QGraphicsPixmapItem, public CEditorItem
{
public:
    CCardPixmapItem(int kind, const QString& path, QGraphicsItem* parent);

    // Relative picture paths of every picture item resolve against this folder.
    static void setImageFolder(const QString& folder);
    static QString imageFolder();
    // The file the path names: a resource (":..."), an absolute path ("/..." or "C:/...") as
    // it is; anything else below the image folder.
    static QString resolvePath(const QString& path);

    // Shows the picture at its natural size, or the no-image picture when it cannot be read;
    // true either way, and text keeps the path so that it is saved again.
    bool loadImage(const QString& path);
    void setImage(const QImage& image);
    // Kind 2 fills the rectangle; every other kind keeps the aspect ratio, placed by alignment
    // and centred vertically.
    void setItemRect(const QRectF& rect);

    QRectF boundingRect() const override;
    void refresh() override;

    QImage image;
    QRectF itemRect;

private:
    void showNaturalSize();
};
