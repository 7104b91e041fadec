/*
 * Drives the designer's view with synthetic wheel and mouse events, and renders the rounded page
 * to check its shape. The SView rig shows a small view on a much larger page, so there is room to
 * scroll and zoom. Events go to the viewport, from where Qt passes them to the view's handlers,
 * and the results are read from the view's transform, scroll bars and cursor.
 */
#include "timing/printing/CGraphicsView.h"
#include "timing/printing/CRoundedRectItem.h"
#include "timing/printing/CScene.h"
#include "tests/printing/PrintingTestKit.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

#include <gtest/gtest.h>

namespace
{

// Members are built in the order they are declared and destroyed in reverse: the application
// exists before the scene and the view, and the view goes before the scene it shows. The page is a
// plain pointer because the scene owns it after addItem.
struct SView
{
    SView() : scene(nullptr), view(nullptr)
    {
        page = new CRoundedRectItem();
        page->setPageRect(QRectF(0, 0, 638, 1013), 5, 5);
        scene.addItem(page);
        view.setScene(&scene);
        view.resize(300, 300);
        // Showing the view and handling the pending events settles the viewport size and scroll
        // ranges before a test reads them.
        view.show();
        QApplication::processEvents();
    }

    // Only the vertical angle is set. Qt counts in eighths of a degree, so 120 is one notch of a
    // common wheel, and the sign gives the direction.
    void Wheel(int angle)
    {
        const QPointF at(150, 150);
        QWheelEvent event(at, view.viewport()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &event);
    }

    // Here button is the one that caused the event and buttons are those still held. A move
    // therefore passes NoButton with the held button, and a release leaves the released button out
    // of buttons.
    void Mouse(QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, view.viewport()->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    }

    QApplication* app = TestApp(); // before the scene and the view
    CScene scene;
    CRoundedRectItem* page;
    CGraphicsView view;
};

} // namespace

TEST(CGraphicsViewTest, TheViewExpandsBothWays)
{
    SView rig;
    EXPECT_EQ(rig.view.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(rig.view.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

// A step back divides by the same factor, so equal numbers of steps cancel out: five up give about
// 2.01 times the scale and five down return it.
TEST(CGraphicsViewTest, EachWheelStepScalesBy115AndFiveEachWayRestoreTheScale)
{
    SView rig;
    const double start = rig.view.transform().m11();
    rig.Wheel(120);
    EXPECT_NEAR(rig.view.transform().m11(), start * 1.15, 1e-9);
    EXPECT_NEAR(rig.view.transform().m22(), start * 1.15, 1e-9);
    rig.Wheel(-120);
    EXPECT_NEAR(rig.view.transform().m11(), start, 1e-9);
    for (int i = 0; i < 5; ++i)
        rig.Wheel(120);
    EXPECT_NEAR(rig.view.transform().m11(), start * std::pow(1.15, 5), 1e-9);
    for (int i = 0; i < 5; ++i)
        rig.Wheel(-120);
    EXPECT_NEAR(rig.view.transform().m11(), start, 1e-9);
    // No limits: far past any sensible zoom.
    for (int i = 0; i < 60; ++i)
        rig.Wheel(120);
    // Sixty steps multiply the scale by about 4384. The tolerance grows by the same factor, since
    // rounding errors grow with the value.
    EXPECT_NEAR(rig.view.transform().m11(), start * std::pow(1.15, 60), 1e-3 * std::pow(1.15, 60));
}

TEST(CGraphicsViewTest, FitToRectShowsTheWholePageKeepingItsProportions)
{
    SView rig;
    rig.view.fitToRect(rig.page->rect());
    QApplication::processEvents();
    EXPECT_NEAR(rig.view.transform().m11(), rig.view.transform().m22(), 1e-9);
    // Maps the visible area back into page coordinates, so that the page can be compared with what
    // is on show.
    const QRectF shown = rig.view.mapToScene(rig.view.viewport()->rect()).boundingRect();
    // One page unit of slack on each side absorbs the rounding to whole pixels; at this scale,
    // below 0.3, it is less than a third of a pixel.
    EXPECT_TRUE(shown.adjusted(-1, -1, 1, 1).contains(rig.page->rect()))
        << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height() << " in "
        << rig.view.viewport()->width() << "x" << rig.view.viewport()->height();
}

// The bars move against the mouse: from 100,100 to 60,70 the pointer goes 40 left and 30 up, and
// the values rise by 40 and 30. Two moves are sent to show that each counts from the one before;
// adding the distance from the press each time would give 20 + 40 = 60 across.
TEST(CGraphicsViewTest, TheRightButtonPansTheScrollBarsWithTheClosedHand)
{
    SView rig;
    rig.Wheel(120);
    rig.Wheel(120);
    QScrollBar* h = rig.view.horizontalScrollBar();
    QScrollBar* v = rig.view.verticalScrollBar();
    // Starting in the middle leaves room both ways, so the pan is not cut off at the end of a bar.
    h->setValue((h->minimum() + h->maximum()) / 2);
    v->setValue((v->minimum() + v->maximum()) / 2);
    const int h0 = h->value();
    const int v0 = v->value();
    rig.Mouse(QEvent::MouseButtonPress, {100, 100}, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(rig.view.cursor().shape(), Qt::ClosedHandCursor);
    rig.Mouse(QEvent::MouseMove, {80, 90}, Qt::NoButton, Qt::RightButton);
    rig.Mouse(QEvent::MouseMove, {60, 70}, Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(h->value(), h0 + 40);
    EXPECT_EQ(v->value(), v0 + 30);
    rig.Mouse(QEvent::MouseButtonRelease, {60, 70}, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(rig.view.cursor().shape(), Qt::ArrowCursor);
    // Not panning any more: moves leave the scroll bars alone.
    rig.Mouse(QEvent::MouseMove, {10, 10}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(h->value(), h0 + 40);
    EXPECT_EQ(v->value(), v0 + 30);
}

// With a radius of 30 the corner arc is centred on 30,30. The point 3,3 lies about 38 away from it
// and so outside the page, while 40,40 is inside. Both orientations are drawn on a transparent
// fill, which makes uncovered pixels show as alpha 0.
TEST(CRoundedRectItemTest, ARenderedPageHasTransparentCornersAndAWhiteCentre)
{
    TestApp();
    struct Case
    {
        QRectF page;
    } cases[] = {{{0, 0, 300, 200}}, {{0, 0, 200, 300}}};
    for (const Case& c : cases)
    {
        CScene scene(nullptr);
        auto* page = new CRoundedRectItem();
        page->setPageRect(c.page, 30, 30);
        scene.addItem(page);
        EXPECT_EQ(page->xRadius, 30);
        EXPECT_EQ(page->yRadius, 30);
        const QImage image = Render(scene, c.page, Qt::transparent);
        const int w = image.width() - 1;
        const int hgt = image.height() - 1;
        for (QPoint corner : {QPoint(0, 0), QPoint(w, 0), QPoint(0, hgt), QPoint(w, hgt), QPoint(3, 3)})
            EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
        EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2), qRgba(255, 255, 255, 255));
        EXPECT_EQ(image.pixel(40, 40), qRgba(255, 255, 255, 255));
    }
}
