/*
 * Turns right-button drags into scrolling and wheel turns into zoom. A right press sets panning
 * and lastPanPoint, moves scroll by the distance from that point, and the release ends the drag.
 * Events used for panning stop here; other presses, moves and releases go on to QGraphicsView and
 * so to the items.
 */
#include "timing/printing/CGraphicsView.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

CGraphicsView::CGraphicsView(QWidget* parent) : QGraphicsView(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
}

void CGraphicsView::fitToRect(const QRectF& rect)
{
    fitInView(rect, Qt::KeepAspectRatio);
}

void CGraphicsView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
    {
        panning = true;
        lastPanPoint = event->localPos().toPoint();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QGraphicsView::mousePressEvent(event);
}

void CGraphicsView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton && panning)
    {
        panning = false;
        setCursor(Qt::ArrowCursor);
        event->accept();
        return;
    }
    QGraphicsView::mouseReleaseEvent(event);
}

void CGraphicsView::mouseMoveEvent(QMouseEvent* event)
{
    if (panning)
    {
        const QPoint at = event->localPos().toPoint();
        // Dragging 10 pixels to the right lowers the scroll value by 10, so the page follows the
        // mouse.
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (at.x() - lastPanPoint.x()));
        verticalScrollBar()->setValue(verticalScrollBar()->value() - (at.y() - lastPanPoint.y()));
        // The next move is measured from here; otherwise earlier distances would be added again.
        lastPanPoint = at;
        event->accept();
        return;
    }
    QGraphicsView::mouseMoveEvent(event);
}

void CGraphicsView::wheelEvent(QWheelEvent* event)
{
    // The factors are reciprocal, so one step in and one step out restore the scale.
    const double factor = event->angleDelta().y() > 0 ? 1.15 : 1.0 / 1.15;
    scale(factor, factor);
    event->accept();
}
