/*
 * Builds square handles centred on their own origin, so that setPos puts the middle on a corner,
 * and accepts their mouse events; the resizing itself happens in the target's scene event filter.
 */
#include "timing/printing/CGripItem.h"

ItemGrabber::ItemGrabber(QGraphicsItem* target, int gripId, int size) : QGraphicsRectItem(target), target(target), id(gripId)
{
    const int half = size / 2;
    setRect(-half, -half, size, size);
    setFlags(QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable);
    // Qt requires both items to be in the same scene for an event filter; the handle enters it
    // through its parent.
    if (target && target->scene())
        installSceneEventFilter(target);
}

int ItemGrabber::gripId() const
{
    return id;
}

void ItemGrabber::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
}

void ItemGrabber::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
}

void ItemGrabber::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
}
