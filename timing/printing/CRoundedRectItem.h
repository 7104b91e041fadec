#pragma once
// The designer's page: a white rectangle with rounded corners, the parent of every layout item.
// GUI thread.

#include <QGraphicsRectItem>

class CRoundedRectItem : public QGraphicsRectItem
{
public:
    explicit CRoundedRectItem(QGraphicsItem* parent = nullptr);

    void setPageRect(const QRectF& rect, double xRadius, double yRadius);
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    double xRadius = 0;
    double yRadius = 0;
};
