/*
 * Lets the items handle each mouse press first and then emits updateSelectedItems, so a parent
 * that has a slot of that name reads the selection already changed.
 */
#include "timing/printing/CScene.h"

#include <QBrush>
#include <QMetaObject>

CScene::CScene(QObject* parent) : QGraphicsScene(parent)
{
    setBackgroundBrush(QBrush(Qt::lightGray, Qt::SolidPattern));
    if (parent && parent->metaObject()->indexOfSlot("updateSelectedItems()") >= 0)
        connect(this, SIGNAL(updateSelectedItems()), parent, SLOT(updateSelectedItems()));
}

void CScene::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsScene::mousePressEvent(event);
    emit updateSelectedItems();
}

void CScene::drawBackground(QPainter*, const QRectF&)
{
}
