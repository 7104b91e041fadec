#pragma once
// The layout designer's scene: a light-grey scene that draws no background of its own (a
// rendering keeps the image's fill outside the page) and tells the designer after every press
// that the selection may have changed. GUI thread.

#include <QGraphicsScene>

class CScene : public QGraphicsScene
{
    Q_OBJECT
public:
    // Connects updateSelectedItems to the parent's slot of that name, when it has one.
    explicit CScene(QObject* parent);

signals:
    void updateSelectedItems();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;
};
