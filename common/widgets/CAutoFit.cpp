#include "common/widgets/CAutoFit.h"

#include <QFont>
#include <QFontMetrics>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QMutexLocker>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QTextDocument>
#include <QTextOption>

namespace
{
// The last label fit of the process. The label is part of the key: two labels of the same size
// and text (two clocks side by side) are both fitted. A weak pointer, so that a new label at a
// deleted one's address is not taken for it.
struct SLastFit
{
    QPointer<QLabel> label;
    int key = 0;
    QString text;
    bool valid = false;
};

SLastFit& lastFit()
{
    static SLastFit last;
    return last;
}
} // namespace

CAutoFit::CAutoFit() : widthRatio(0), heightRatio(0)
{
}

CAutoFit::CAutoFit(double widthRatio, double heightRatio) : widthRatio(widthRatio), heightRatio(heightRatio)
{
}

void CAutoFit::fitTextItem(QGraphicsTextItem* item, const QRectF& rect)
{
    if (!item)
        return;
    QMutexLocker lock(&mutex);
    const QString text = item->toPlainText();
    QFont font = item->font();
    int size = static_cast<int>(rect.height());
    const QRect box(0, 0, static_cast<int>(rect.width()), static_cast<int>(rect.height()));
    // A document that does not wrap (a barcode) is measured on one line, as it is drawn.
    const bool wraps = item->document()->defaultTextOption().wrapMode() != QTextOption::NoWrap;
    const int flags = Qt::AlignCenter | (wraps ? Qt::TextWordWrap : 0);
    while (size > 5)
    {
        font.setPixelSize(size);
        const QRect bounds = QFontMetrics(font).boundingRect(box, flags, text);
        if (bounds.width() <= 0.9 * rect.width() && bounds.height() <= 0.9 * rect.height())
            break;
        --size;
    }
    // A pixel size below 1 is no size at all: the font stays as it was.
    if (size >= 1)
        font.setPixelSize(size);
    item->setFont(font);
}

void CAutoFit::fitFont(QLabel* label, bool force)
{
    if (!label || label->width() < 1 || label->height() < 1)
        return;
    const int width = label->width();
    const int height = label->height();
    const QString text = label->text().isEmpty() ? QStringLiteral("X") : label->text();
    QFont font = label->font();
    int size = static_cast<int>(height * heightRatio);
    if (size < 1 || size > 5000)
        return;

    const int key = size + width;
    SLastFit& last = lastFit();
    if (!force && last.valid && last.label == label && last.key == key && last.text == text)
        return;
    if (!mutex.tryLock())
        return;
    // Remembered only once the fit runs: a label skipped while busy is fitted at its next call.
    last.label = label;
    last.key = key;
    last.text = text;
    last.valid = true;

    const QRect box(0, 0, width, height);
    while (size > 5)
    {
        font.setPixelSize(size);
        const QRect bounds = QFontMetrics(font).boundingRect(box, Qt::AlignLeft | Qt::TextWordWrap, text);
        if (bounds.width() <= width * widthRatio && bounds.height() <= height * heightRatio)
            break;
        --size;
    }
    font.setPixelSize(size);
    label->setFont(font);
    mutex.unlock();
}
