/*
 * Checks the corner grips that appear on a selected item and resize it when dragged, and the
 * signal the scene sends on each press. CGripItem is tried over text, picture and barcode items.
 * The SPage rig builds a page at the scene origin with one item on it, and sends mouse events
 * through the scene so that selection and hit-testing run as they would for a user. A grip drag
 * changes both the item's position and its box, so the tests check the two together. Grips exist
 * only while their item is selected, so a test must select the item before dragging.
 */
#include "timing/printing/CCardBarcodeItem.h"
#include "timing/printing/CCardEditorTextItem.h"
#include "timing/printing/CGripItem.h"
#include "timing/printing/CRoundedRectItem.h"
#include "timing/printing/CScene.h"
#include "tests/printing/PrintingTestKit.h"

#include <QFontMetrics>
#include <QSignalSpy>

#include <gtest/gtest.h>

// Stands in for the designer, whose slot the scene calls after each press.
class CDesignerStub : public QObject
{
    Q_OBJECT
public:
    int calls = 0;
public slots:
    // Q_OBJECT in a source file needs its generated code in the same file, which is why the file
    // ends by including its own moc file.
    void updateSelectedItems() { ++calls; }
};

namespace
{

// A page of the given size at the scene origin with one grip-carrying text item on it.
struct SPage
{
    // The application member is declared before the scene and so is initialised first, even though
    // only the scene is named here.
    explicit SPage(const QSizeF& size, QObject* designer = nullptr) : scene(designer)
    {
        page = new CRoundedRectItem();
        page->setPageRect(QRectF(QPointF(0, 0), size), 5, 5);
        scene.addItem(page);
        // The page is the parent, so it owns the item and the item's position is relative to it.
        // With the page at the origin these are scene coordinates too, and the default 300 x 50
        // box covers 40,60 to 340,110.
        item = new CGripItem<CCardEditorTextItem>(1, QStringLiteral("Name"), page);
        item->setFlags(QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable);
        item->setPos(40, 60);
        item->setItemText(QStringLiteral("Name"));
    }

    // Looks among the real child items instead of the item's own grips list, so a test can notice
    // a grip that left the list but is still in the scene.
    QList<ItemGrabber*> Grips() const
    {
        QList<ItemGrabber*> found;
        for (QGraphicsItem* child : item->childItems())
            if (auto* grip = dynamic_cast<ItemGrabber*>(child))
                found.append(grip);
        return found;
    }

    // Presses on the grip, moves the mouse by delta and releases.
    void Drag(int gripIndex, const QPointF& delta)
    {
        // Read once, before the first event, because the grip moves during the drag. The item must
        // be selected, or there is no grip at this index. Index 0 is top-left, 1 top-right, 2
        // bottom-left and 3 bottom-right.
        const QPointF from = item->grips.at(gripIndex)->scenePos();
        SendSceneMouse(scene, QEvent::GraphicsSceneMousePress, from);
        // Stopping halfway gives the item two resizes; the final box must still match the whole
        // delta once, not one and a half times.
        SendSceneMouse(scene, QEvent::GraphicsSceneMouseMove, from + delta * 0.5);
        SendSceneMouse(scene, QEvent::GraphicsSceneMouseMove, from + delta);
        SendSceneMouse(scene, QEvent::GraphicsSceneMouseRelease, from + delta);
    }

    QApplication* app = TestApp(); // before the scene
    CScene scene;
    CRoundedRectItem* page;
    CGripItem<CCardEditorTextItem>* item;
};

} // namespace

// The side is a hundredth of the larger page side, cut to a whole number: 1013 gives 10, 3508
// gives 35 and 90 gives 0. The square starts at minus half of that, again cut, so 35 runs from -17
// to 18 and is not quite centred on its corner.
TEST(CGripItemTest, SelectionMakesFourCornerGripsSizedFromTheLargerPageSide)
{
    struct Case
    {
        QSizeF page;
        int size;
        QRectF square;
    } cases[] = {
        {{638, 1013}, 10, {-5, -5, 10, 10}},
        {{2480, 3508}, 35, {-17, -17, 35, 35}},
        {{90, 60}, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SPage rig(c.page);
        rig.item->setSelected(true);
        // Stops the test if a grip is missing, since the loop below indexes the list.
        ASSERT_EQ(rig.item->grips.size(), 4);
        const int ids[] = {4, 5, 6, 7};
        const QPointF places[] = {{0, 0}, {300, 0}, {0, 50}, {300, 50}};
        for (int i = 0; i < 4; ++i)
        {
            ItemGrabber* grip = rig.item->grips.at(i);
            EXPECT_EQ(grip->gripId(), ids[i]);
            EXPECT_EQ(grip->rect(), c.square) << c.size;
            EXPECT_EQ(grip->pos(), places[i]);
            EXPECT_EQ(grip->parentItem(), rig.item);
            EXPECT_TRUE(grip->flags() & QGraphicsItem::ItemIsMovable);
            EXPECT_TRUE(grip->flags() & QGraphicsItem::ItemIsSelectable);
            EXPECT_EQ(grip->brush().style(), Qt::NoBrush);
        }
    }
}

// Both the list and the child items are checked, so that no grip stays behind and a second
// selection does not add to the first four.
TEST(CGripItemTest, DeselectionRemovesTheGripsAndSelectionMakesNewOnes)
{
    SPage rig({638, 1013});
    rig.item->setSelected(true);
    EXPECT_EQ(rig.Grips().size(), 4);
    rig.item->setSelected(false);
    EXPECT_TRUE(rig.item->grips.isEmpty());
    EXPECT_TRUE(rig.Grips().isEmpty());
    rig.item->setSelected(true);
    EXPECT_EQ(rig.Grips().size(), 4);
    EXPECT_EQ(rig.item->grips.size(), 4);
}

// This corner changes only the size: 300 + 100 by 50 + 50 gives 400 x 100 at the same position.
TEST(CGripItemTest, DraggingTheBottomRightGripResizesInPlaceAndRefitsTheFont)
{
    SPage rig({638, 1013});
    rig.item->setSelected(true);
    const int before = rig.item->font().pixelSize();
    rig.Drag(3, {100, 50});
    EXPECT_EQ(rig.item->QGraphicsItem::pos(), QPointF(40, 60));
    EXPECT_EQ(rig.item->boundingRect(), QRectF(0, 0, 400, 100));
    EXPECT_EQ(rig.item->itemRect, QRectF(0, 0, 400, 100));
    EXPECT_GT(rig.item->font().pixelSize(), before);
    // A new item given the final box directly must reach the same font size, so the result does
    // not depend on the steps of the drag.
    CCardEditorTextItem fresh(1, QStringLiteral("Name"), nullptr);
    fresh.setItemRect(QRectF(0, 0, 400, 100));
    EXPECT_EQ(rig.item->font().pixelSize(), fresh.font().pixelSize());
    EXPECT_EQ(rig.item->grips.at(3)->pos(), QPointF(400, 100));
    EXPECT_TRUE(rig.item->isSelected());
}

// The box always starts at 0,0, so moving this corner has to move the item and shrink the box by
// the same amount. 40,60 becomes 60,70 and 300 x 50 becomes 280 x 40; the far corner stays at 60 +
// 280 = 340 and 70 + 40 = 110.
TEST(CGripItemTest, DraggingTheTopLeftGripMovesTheItemAndKeepsTheBottomRightCorner)
{
    SPage rig({638, 1013});
    rig.item->setSelected(true);
    rig.Drag(0, {20, 10});
    EXPECT_EQ(rig.item->QGraphicsItem::pos(), QPointF(60, 70));
    EXPECT_EQ(rig.item->boundingRect(), QRectF(0, 0, 280, 40));
    EXPECT_EQ(rig.item->grips.at(0)->pos(), QPointF(0, 0));
    EXPECT_EQ(rig.item->grips.at(3)->scenePos(), QPointF(340, 110));
}

// These corners move the item along one axis only. Top-right by 30,-20 raises y to 40 and makes
// the box 330 x 70, with the bottom-left kept at 40,110. Bottom-left by -10,15 moves x to 30 and
// makes it 310 x 65, with the top-right kept at 340,60.
TEST(CGripItemTest, DraggingTheOtherCornersKeepsTheOppositeCorner)
{
    struct Case
    {
        int index;
        QPointF delta;
        QPointF pos;
        QRectF rect;
    } cases[] = {
        {1, {30, -20}, {40, 40}, {0, 0, 330, 70}}, // top-right
        {2, {-10, 15}, {30, 60}, {0, 0, 310, 65}}, // bottom-left
    };
    for (const Case& c : cases)
    {
        SPage rig({638, 1013});
        rig.item->setSelected(true);
        rig.Drag(c.index, c.delta);
        EXPECT_EQ(rig.item->QGraphicsItem::pos(), c.pos) << c.index;
        EXPECT_EQ(rig.item->boundingRect(), c.rect) << c.index;
    }
}

// Dragging past the opposite corner gives 300 - 400 = -100 and 50 - 80 = -30. The sizes are
// neither clamped nor normalised, so code that reads the box can meet negative values.
TEST(CGripItemTest, NoMinimumSizeIsKept)
{
    SPage rig({638, 1013});
    rig.item->setSelected(true);
    rig.Drag(3, {-400, -80});
    EXPECT_EQ(rig.item->boundingRect(), QRectF(0, 0, -100, -30));
}

// The grip can be selected itself, yet pressing it must not deselect its item, because deselection
// would remove the grip that is being pressed.
TEST(CGripItemTest, APressOnAGripLeavesTheItemAsItWas)
{
    SPage rig({638, 1013});
    rig.item->setSelected(true);
    const QPointF at = rig.item->grips.at(0)->scenePos();
    SendSceneMouse(rig.scene, QEvent::GraphicsSceneMousePress, at);
    SendSceneMouse(rig.scene, QEvent::GraphicsSceneMouseRelease, at);
    EXPECT_EQ(rig.item->QGraphicsItem::pos(), QPointF(40, 60));
    EXPECT_EQ(rig.item->boundingRect(), QRectF(0, 0, 300, 50));
    EXPECT_TRUE(rig.item->isSelected());
}

TEST(CGripItemTest, APictureFromTheDesignerTakesTheLargerSideAndThePicturesProportions)
{
    TestApp();
    // Declared before the item so that it is destroyed after it. The item then leaves its parent
    // first; in the other order the page would delete a child that lives on the stack.
    CRoundedRectItem page;
    page.setPageRect(QRectF(0, 0, 638, 1013), 5, 5);
    // The no-image picture is 160 x 120.
    CGripItem<CCardPixmapItem> item(2, QStringLiteral(":/pictures/noimage.jpg"), &page, QRectF(0, 0, 100, 200));
    // The larger side of the 100 x 200 box, 200, becomes the width, and the height follows from
    // the picture: 200 * 120 / 160 = 150.
    EXPECT_EQ(item.boundingRect(), QRectF(0, 0, 200, 150));
    EXPECT_TRUE(item.flags() & QGraphicsItem::ItemIsMovable);
    EXPECT_TRUE(item.flags() & QGraphicsItem::ItemIsSelectable);
    EXPECT_EQ(item.pageItem, &page);
    EXPECT_TRUE(item.grips.isEmpty());
}

// Resizing fits the text again, and this must not wrap the value in a second pair of asterisks.
TEST(CGripItemTest, ABarcodeCarriesGripsToo)
{
    TestApp();
    CScene scene(nullptr);
    auto* page = new CRoundedRectItem();
    page->setPageRect(QRectF(0, 0, 638, 1013), 5, 5);
    scene.addItem(page);
    auto* code = new CGripItem<CCardBarcodeItem>(5, QStringLiteral("1234"), page);
    code->setFlags(QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable);
    code->setItemText(QStringLiteral("1234"));
    code->setSelected(true);
    const QPointF from = code->grips.at(3)->scenePos();
    SendSceneMouse(scene, QEvent::GraphicsSceneMousePress, from);
    SendSceneMouse(scene, QEvent::GraphicsSceneMouseMove, from + QPointF(100, 0));
    SendSceneMouse(scene, QEvent::GraphicsSceneMouseRelease, from + QPointF(100, 0));
    EXPECT_EQ(code->boundingRect(), QRectF(0, 0, 400, 50));
    EXPECT_EQ(code->toPlainText(), QStringLiteral("*1234*"));
}

// The first press, at 60,80, lies inside the item and selects it. The second is far outside the
// page and clears the selection, which also removes the grips, and it is still reported.
TEST(CSceneTest, EveryPressTellsTheDesignerAlsoOnEmptySpace)
{
    SPage rig({638, 1013});
    QSignalSpy spy(&rig.scene, &CScene::updateSelectedItems);
    SendSceneMouse(rig.scene, QEvent::GraphicsSceneMousePress, {60, 80});
    SendSceneMouse(rig.scene, QEvent::GraphicsSceneMouseRelease, {60, 80});
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(rig.item->isSelected());
    SendSceneMouse(rig.scene, QEvent::GraphicsSceneMousePress, {2000, 2000});
    SendSceneMouse(rig.scene, QEvent::GraphicsSceneMouseRelease, {2000, 2000});
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(rig.item->isSelected());
    EXPECT_TRUE(rig.item->grips.isEmpty());
    EXPECT_EQ(rig.scene.backgroundBrush(), QBrush(Qt::lightGray, Qt::SolidPattern));
}

TEST(CSceneTest, ThePressesReachTheDesignersSlot)
{
    TestApp();
    // Declared before the rig, so it outlives the scene that was given a pointer to it.
    CDesignerStub designer;
    SPage rig({638, 1013}, &designer);
    SendSceneMouse(rig.scene, QEvent::GraphicsSceneMousePress, {60, 80});
    SendSceneMouse(rig.scene, QEvent::GraphicsSceneMouseRelease, {60, 80});
    // This point is to the right of the 638 wide page. No release follows, so the count of 2 shows
    // that the press alone triggers the call.
    SendSceneMouse(rig.scene, QEvent::GraphicsSceneMousePress, {900, 10});
    EXPECT_EQ(designer.calls, 2);
}

#include "CGripItemTest.moc"
