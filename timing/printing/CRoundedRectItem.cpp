#include "timing/printing/CRoundedRectItem.h"

#include <QPainter>
#include <QPainterPath>

CRoundedRectItem::CRoundedRectItem(QGraphicsItem* parent) : QGraphicsRectItem(parent)
{
}

void CRoundedRectItem::setPageRect(const QRectF& rect, double x, double y)
{
    setRect(rect);
    xRadius = x;
    yRadius = y;
}

void CRoundedRectItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QRectF page = rect();
    // An empty page has no corners to round (and no side to divide by).
    if (page.width() <= 0 || page.height() <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    // The roundness is relative to half of each side, so the corners look alike on a page of
    // any proportion.
    const int r = static_cast<int>(xRadius);
    double roundX = r;
    double roundY = r;
    if (page.width() > page.height())
        roundX = static_cast<int>(r * page.height() / page.width());
    else
        roundY = static_cast<int>(r * page.width() / page.height());
    QPainterPath path;
    path.addRoundedRect(page, roundX, roundY, Qt::RelativeSize);
    painter->setClipPath(path);
    painter->fillPath(path, Qt::white);
    painter->drawPath(path);
}
