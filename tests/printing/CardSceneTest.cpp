// A whole ID card as the designer lays it out: the rounded page, a text, a barcode, a flag and a
// line, one of them selected with its grips, drawn onto an image kept as an artefact.

#include "timing/printing/CCardBarcodeItem.h"
#include "timing/printing/CCardEditorTextItem.h"
#include "timing/printing/CGripItem.h"
#include "timing/printing/CRoundedRectItem.h"
#include "timing/printing/CScene.h"
#include "tests/printing/PrintingTestKit.h"

#include <QProcess>

#include <gtest/gtest.h>

TEST(CardSceneTest, ACardWithEveryKindOfItemIsDrawnOnTheRoundedPage)
{
    TestApp();
    CScene scene(nullptr);
    auto* page = new CRoundedRectItem();
    page->setPageRect(QRectF(0, 0, 1013, 638), 8, 8);
    scene.addItem(page);

    auto* name = new CGripItem<CCardEditorTextItem>(1, QString(), page);
    name->setItemRect(QRectF(0, 0, 600, 120));
    name->setItemText(QStringLiteral("Driver Name"));
    name->setPos(40, 40);
    auto* code = new CGripItem<CCardBarcodeItem>(5, QStringLiteral("1234"), page);
    code->setItemRect(QRectF(0, 0, 700, 140));
    code->setItemText(QStringLiteral("kart 17"));
    code->setPos(40, 440);
    code->setFlags(QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable);
    auto* flag = new CGripItem<CCardPixmapItem>(2, QStringLiteral(":/nationality/FI.png"), page, QRectF(0, 0, 180, 110));
    flag->setPos(780, 40);
    auto* line = new CGripItem<CCardPixmapItem>(2, QStringLiteral(":/icons/hline.png"), page, QRectF(0, 0, 930, 40));
    line->setItemRect(QRectF(0, 0, 930, 20));
    line->setPos(40, 200);
    auto* face = new CGripItem<CCardPixmapItem>(3, QStringLiteral(":/icons/face.png"), page, QRectF(0, 0, 160, 160));
    face->setPos(800, 250);
    code->setSelected(true);
    ASSERT_EQ(code->grips.size(), 4);

    const QImage card = Render(scene, QRectF(-10, -10, 1033, 658), QColor(200, 200, 200));
    EXPECT_TRUE(card.save(QStringLiteral(LW_TEST_BINARY_DIR "/layout-card.png")));
    // Outside the page the image keeps its own fill; the page is white around the items.
    EXPECT_EQ(card.pixel(2, 2), qRgb(200, 200, 200));
    EXPECT_EQ(card.pixel(500, 380), qRgb(255, 255, 255));
    // The flag's blue cross, stretched over its item.
    const QColor cross = card.pixelColor(10 + 780 + 90, 10 + 40 + 55);
    EXPECT_LT(cross.red(), 40);
    EXPECT_GT(cross.blue(), 100);
    // The barcode among the other items still reads as its value.
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"),
                                           QStringLiteral(LW_TEST_BINARY_DIR "/layout-card.png")});
    ASSERT_TRUE(zbar.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), QStringLiteral("KART 17"));
}
