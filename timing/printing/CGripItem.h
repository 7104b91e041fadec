#pragma once
// The grip-carrying form of a layout item: while selected, four square handles sit on its
// corners, and dragging one resizes the item with the opposite corner kept in place. The grips
// are child items, made on selection and deleted on deselection. GUI thread.

#include "timing/printing/CCardPixmapItem.h"

#include <QEvent>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QVariant>
#include <QtDebug>
#include <algorithm>

// A handle on one corner of its target (also its parent). Events reach the target's scene
// event filter first; the handle itself only takes the mouse, so the toolkit never drags it.
class ItemGrabber : public QGraphicsRectItem
{
public:
    ItemGrabber(QGraphicsItem* target, int gripId, int size);

    int gripId() const;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    QGraphicsItem* target; // the resized item, also the parent; not owned
    int id;
};

template <class T>
class CGripItem : public T
{
public:
    // The text and barcode items, under the page item.
    CGripItem(int kind, const QString& text, QGraphicsItem* parent) : T(kind, text, parent), pageItem(parent)
    {
    }

    // A picture of the designer's buttons: as wide as the larger side of the new-item
    // rectangle, as high as the picture's proportions make it.
    CGripItem(int kind, const QString& path, QGraphicsItem* parent, const QRectF& newItemRect)
        : T(kind, path, parent), pageItem(parent)
    {
        this->setFlags(QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable);
        const double width = std::max(newItemRect.width(), newItemRect.height());
        const QImage& image = this->image;
        const double height = image.width() > 0 ? width * image.height() / image.width() : width;
        this->setItemRect(QRectF(0, 0, width, height));
    }

    ~CGripItem() override
    {
        // The grips are children and go with the item.
        grips.clear();
    }

    virtual void resizeItem(const QRectF& rect) { T::setItemRect(rect); }

    QRectF boundingRect() const override { return T::boundingRect(); }

    // Every grip of the list on its place for the current item rectangle.
    void placeGrips()
    {
        const QRectF r = boundingRect();
        const double w = r.width();
        const double h = r.height();
        for (ItemGrabber* grip : grips)
        {
            switch (grip->gripId())
            {
            case 0: grip->setPos(0, h * 0.5 - 1); break;
            case 1: grip->setPos(w, h * 0.5 - 1); break;
            case 2: grip->setPos(w * 0.5 - 1, 0); break;
            case 3: grip->setPos(w * 0.5 - 1, h); break;
            case 4: grip->setPos(0, 0); break;
            case 5: grip->setPos(w, 0); break;
            case 6: grip->setPos(0, h); break;
            case 7: grip->setPos(w, h); break;
            default: break;
            }
        }
    }

    QPointF pressPos;
    QPointF gripPos;
    QGraphicsItem* pageItem = nullptr; // the page the item lies on; not owned
    QList<ItemGrabber*> grips;

protected:
    bool sceneEventFilter(QGraphicsItem* watched, QEvent* event) override
    {
        auto* grip = dynamic_cast<ItemGrabber*>(watched);
        auto* mouse = dynamic_cast<QGraphicsSceneMouseEvent*>(event);
        if (!grip || !mouse || !grips.contains(grip))
            return false;
        qDebug() << "grip event" << event->type();
        if (event->type() == QEvent::GraphicsSceneMousePress)
        {
            pressPos = mouse->pos();
            gripPos = grip->pos();
        }
        else if (event->type() == QEvent::GraphicsSceneMouseMove)
        {
            gripPos += mouse->pos() - pressPos;
            grip->setPos(gripPos);
        }
        else
            return false;

        const QPointF g = grip->pos();
        const QPointF b = grips.size() >= 4 ? grips.at(3)->pos() : g;
        double width = 0;
        double height = 0;
        switch (grip->gripId())
        {
        case 7:
            width = g.x();
            height = g.y();
            break;
        case 6:
            this->moveBy(g.x(), 0);
            width = b.x() - g.x();
            height = g.y();
            break;
        case 5:
            this->moveBy(0, g.y());
            width = g.x();
            height = b.y() - g.y();
            break;
        case 4:
            this->moveBy(g.x(), g.y());
            width = b.x() - g.x();
            height = b.y() - g.y();
            break;
        default: return false;
        }
        resizeItem(QRectF(0, 0, width, height));
        placeGrips();
        gripPos = grip->pos();
        return false;
    }

    QVariant itemChange(QGraphicsItem::GraphicsItemChange change, const QVariant& value) override
    {
        if (change == QGraphicsItem::ItemSelectedHasChanged)
        {
            removeGrips();
            if (value.toBool())
            {
                const QRectF page = pageItem ? pageItem->boundingRect() : QRectF();
                const int size = static_cast<int>(std::max(page.width(), page.height()) / 100);
                for (int id = 4; id <= 7; ++id)
                    grips.append(new ItemGrabber(this, id, size));
                placeGrips();
            }
        }
        return T::itemChange(change, value);
    }

private:
    void removeGrips()
    {
        for (ItemGrabber* grip : grips)
        {
            grip->setParentItem(nullptr);
            delete grip;
        }
        grips.clear();
    }
};

