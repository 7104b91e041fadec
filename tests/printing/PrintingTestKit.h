#pragma once
// The one QApplication of the layout tests (offscreen under ctest), the scene mouse events they
// send, and rendering a scene region onto an image.

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QImage>
#include <QPainter>
#include <QRectF>

#include <cstdlib>

inline QApplication* TestApp()
{
    static int argc = 1;
    static char name[] = "tests_printing";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// A left-button (or other) mouse event at a scene position, delivered as the view would.
inline void SendSceneMouse(QGraphicsScene& scene, QEvent::Type type, const QPointF& scenePos,
                           Qt::MouseButton button = Qt::LeftButton)
{
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(scenePos);
    event.setScreenPos(scenePos.toPoint());
    event.setButton(button);
    event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::MouseButtons(button));
    event.setButtonDownScenePos(button, scenePos);
    event.setLastScenePos(scenePos);
    QApplication::sendEvent(&scene, &event);
    // As between two events of a view: the scene brings the moved items' transforms up to date.
    QApplication::processEvents();
}

// The scene's region drawn 1:1 onto an image of its size with the given fill. Premultiplied, as
// the painter works: an ARGB32 target would un-premultiply every pixel it stores, and how that
// rounds where alpha is partial depends on the processor.
inline QImage Render(QGraphicsScene& scene, const QRectF& region, QColor fill = Qt::white)
{
    QImage image(region.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    QPainter painter(&image);
    scene.render(&painter, QRectF(QPointF(0, 0), region.size()), region);
    painter.end();
    return image;
}
