#pragma once
// The layout designer's view of its page: the wheel zooms under the mouse, the right button
// pans. GUI thread.

#include <QGraphicsView>
#include <QPoint>

class CGraphicsView : public QGraphicsView
{
public:
    explicit CGraphicsView(QWidget* parent);

    // Shows the whole rectangle, keeping its aspect ratio.
    void fitToRect(const QRectF& rect);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool panning = false;
    QPoint lastPanPoint;
};
