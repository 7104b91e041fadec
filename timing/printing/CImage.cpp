// Built into lw_widgets (common/widgets/CMakeLists.txt names it).
#include "timing/printing/CImage.h"

#include <QPixmap>

#include <algorithm>

CImage::CImage(QWidget* parent) : QLabel(parent, Qt::WindowFlags()) {}

CImage::~CImage() {}

// The label shows a scaled copy while the unscaled original stays in picture, so image() returns
// full detail and a repeated call never scales an already scaled picture.
void CImage::setImage(const QImage& given)
{
    const QPixmap pixmap = QPixmap::fromImage(given);
    if (pixmap.isNull())
        return;
    picture = given;
    // A label of 60 x 200 gives a box of 96 x 200, into which a 400 x 400 picture goes as 96 x 96.
    const QSize box(std::max(width(), 96), std::max(height(), 96));
    setPixmap(pixmap.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QImage CImage::image() const
{
    return picture;
}

void CImage::mousePressEvent(QMouseEvent*)
{
    emit clicked();
}
