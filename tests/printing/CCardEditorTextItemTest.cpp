/*
 * Checks how the text and barcode items of the card designer show, fit and store their text. The
 * font is fitted inside the item, so the tests set a box and a text, read back the pixel size and
 * measure it again with QFontMetrics through Fits. Scene events are sent straight to an item by
 * two helpers, which stand in for the user's double click and loss of focus. The stored text field
 * and the text in the document are checked separately, because they differ while editing and, for
 * barcodes, also afterwards.
 */
#include "timing/printing/CCardBarcodeItem.h"
#include "timing/printing/CCardEditorTextItem.h"
#include "tests/printing/PrintingTestKit.h"

#include <QFocusEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace
{

// Whether the text at the pixel size keeps within 0.9 of the box, measured word-wrapped and
// centred as the fitter lays it out.
bool Fits(QFont font, int size, const QRectF& box, const QString& text)
{
    // The font arrives by value, so trying another size here leaves the item's own font alone.
    font.setPixelSize(size);
    // The layout box is cut to whole pixels while the limits below use the full size: a 50.9 box
    // is laid out in 50 pixels but may be filled up to 0.9 * 50.9 = 45.81.
    const QRect bounds = QFontMetrics(font).boundingRect(
        QRect(0, 0, int(box.width()), int(box.height())), Qt::AlignCenter | Qt::TextWordWrap, text);
    return bounds.width() <= 0.9 * box.width() && bounds.height() <= 0.9 * box.height();
}

// Hands the event directly to the item instead of letting the scene find what lies under the
// mouse, so stacking and overlaps play no part. The item must already be in the scene.
void SendDoubleClick(QGraphicsScene& scene, QGraphicsItem* item)
{
    QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseDoubleClick);
    event.setButton(Qt::LeftButton);
    event.setButtons(Qt::LeftButton);
    event.setScenePos(item->sceneBoundingRect().center());
    event.setPos(item->boundingRect().center());
    scene.sendEvent(item, &event);
}

// The item need not hold the focus for this; the event alone makes it finish an edit.
void SendFocusOut(QGraphicsScene& scene, QGraphicsItem* item)
{
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    scene.sendEvent(item, &out);
}

} // namespace

// The text contains markup on purpose: read as HTML, the tags would vanish from toPlainText.
TEST(CCardEditorTextItemTest, ANewItemIsAPlainLeftAlignedTextInABoxOf300By50)
{
    TestApp();
    CCardEditorTextItem item(1, QStringLiteral("<b>Name</b>"), nullptr);
    EXPECT_EQ(item.toPlainText(), QStringLiteral("<b>Name</b>"));
    EXPECT_EQ(item.text, QStringLiteral("<b>Name</b>"));
    EXPECT_EQ(item.kind, 1);
    EXPECT_EQ(item.owner, &item);
    EXPECT_FALSE(item.inputParameter);
    EXPECT_EQ(item.alignment, 0);
    EXPECT_EQ(item.boundingRect(), QRectF(0, 0, 300, 50));
    EXPECT_EQ(item.document()->defaultTextOption().alignment(), Qt::AlignLeft | Qt::AlignVCenter);
}

// Proves the maximum from both sides: the chosen size fits and the next one up does not. The
// search starts at the box height cut to a whole number, so 50.9 starts at 50, and it ends at 5
// whether or not the text fits.
TEST(CCardEditorTextItemTest, TheFittedSizeIsTheLargestFromTheBoxHeightDownThatKeepsWithinTheBox)
{
    TestApp();
    struct Case
    {
        double w, h;
        const char* text;
    } cases[] = {
        {300, 50, "Name"},
        {300, 50, "A rather long name that has to wrap"},
        {400, 100, "Name"},
        {50.9, 50.9, "W"},
        {2480, 3508, "Page"},
        {40, 20, "Much too long to fit at any size here"}, // stays at 5
    };
    for (const Case& c : cases)
    {
        CCardEditorTextItem item(1, QString(), nullptr);
        const QRectF box(0, 0, c.w, c.h);
        // The box goes in before the text, so the size read below was fitted with both in place.
        item.setItemRect(box);
        item.setItemText(QString::fromUtf8(c.text));
        const int size = item.font().pixelSize();
        const int start = int(c.h);
        EXPECT_LE(size, start) << c.text;
        EXPECT_GE(size, 5) << c.text;
        // Size 5 is the floor and is taken even when the text overflows, so only larger sizes must
        // fit.
        if (size > 5)
        {
            EXPECT_TRUE(Fits(item.font(), size, box, item.toPlainText())) << c.text << " " << size;
        }
        // At the starting size there is no larger candidate that the fitter could have refused.
        if (size < start)
        {
            EXPECT_FALSE(Fits(item.font(), size + 1, box, item.toPlainText())) << c.text << " " << size;
        }
    }
}

// The text could not fit a box 30 wide at these heights, so getting the height itself back shows
// that nothing was measured. A height of 3.7 gives size 3.
TEST(CCardEditorTextItemTest, BoxesFromOneToFiveHighTakeTheirHeightAsThePixelSizeUnmeasured)
{
    TestApp();
    for (int h = 1; h <= 5; ++h)
    {
        CCardEditorTextItem item(1, QStringLiteral("A text far too long for any box of this height"), nullptr);
        item.setItemRect(QRectF(0, 0, 30, h + 0.7));
        EXPECT_EQ(item.font().pixelSize(), h);
    }
}

// The order of the cases matters: 3 and -1 are expected to keep what the case before them set, so
// moving or inserting a case changes what they must find.
TEST(CCardEditorTextItemTest, AlignmentsZeroToTwoSetTheDocumentAndOthersLeaveIt)
{
    TestApp();
    CCardEditorTextItem item(1, QStringLiteral("x"), nullptr);
    struct Case
    {
        int alignment;
        Qt::Alignment expected;
    } cases[] = {
        {1, Qt::AlignRight | Qt::AlignVCenter},
        {2, Qt::AlignHCenter | Qt::AlignVCenter},
        {3, Qt::AlignHCenter | Qt::AlignVCenter}, // unchanged from the case before
        {0, Qt::AlignLeft | Qt::AlignVCenter},
        {-1, Qt::AlignLeft | Qt::AlignVCenter},
    };
    for (const Case& c : cases)
    {
        item.alignment = c.alignment;
        // The alignment is a plain field; refresh carries it over to the document.
        item.refresh();
        EXPECT_EQ(item.document()->defaultTextOption().alignment(), c.expected) << c.alignment;
    }
}

TEST(CCardEditorTextItemTest, ApplyDataCopiesTheDataShowsTheTextAndMovesTheItem)
{
    TestApp();
    CCardEditorTextItem item(1, QStringLiteral("old"), nullptr);
    CEditorItem data;
    data.rect = QRectF(0, 0, 120, 40);
    data.pos = QPointF(30, 60);
    data.kind = 1;
    data.inputParameter = true;
    data.text = QStringLiteral("Surname");
    data.inputField = QStringLiteral("surname");
    data.alignment = 2;
    item.applyData(&item, data);
    EXPECT_EQ(item.toPlainText(), QStringLiteral("Surname"));
    EXPECT_EQ(item.text, QStringLiteral("Surname"));
    EXPECT_EQ(item.inputField, QStringLiteral("surname"));
    EXPECT_TRUE(item.inputParameter);
    EXPECT_EQ(item.rect, QRectF(0, 0, 120, 40));
    // The qualified call reads the position Qt holds for the item, which shows that the item
    // really moved.
    EXPECT_EQ(item.QGraphicsItem::pos(), QPointF(30, 60));
    EXPECT_EQ(item.document()->defaultTextOption().alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
}

// Between the double click and the loss of focus only the document changes. The text field keeps
// the old value until focus is lost, and the font is fitted again at that moment.
TEST(CCardEditorTextItemTest, ADoubleClickEditsAndLosingFocusRefitsAndStoresTheEditedText)
{
    TestApp();
    QGraphicsScene scene;
    auto* item = new CCardEditorTextItem(1, QStringLiteral("Name"), nullptr);
    scene.addItem(item);
    item->setItemText(QStringLiteral("Name"));
    ASSERT_EQ(item->textInteractionFlags(), Qt::NoTextInteraction);
    SendDoubleClick(scene, item);
    EXPECT_EQ(item->textInteractionFlags(), Qt::TextEditorInteraction);
    QTextCursor cursor(item->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral(" and a much longer surname"));
    EXPECT_EQ(item->text, QStringLiteral("Name"));
    // Taken after the insertion, so the smaller size found later can only come from the loss of
    // focus, not from typing.
    const int before = item->font().pixelSize();
    SendFocusOut(scene, item);
    EXPECT_EQ(item->textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_EQ(item->text, QStringLiteral("Name and a much longer surname"));
    EXPECT_LT(item->font().pixelSize(), before);
}

// The constructor shows the value as given. Only setItemText upper-cases it and adds the
// asterisks, which are the start and stop characters of Code 39. The text field holds the value
// without them.
TEST(CCardEditorTextItemTest, ABarcodeShowsItsValueUpperCasedBetweenAsterisks)
{
    TestApp();
    CCardBarcodeItem item(5, QStringLiteral("1234"), nullptr);
    EXPECT_EQ(item.toPlainText(), QStringLiteral("1234"));
    EXPECT_EQ(item.text, QStringLiteral("1234"));
    EXPECT_EQ(item.font().family(), QStringLiteral("code39"));
    EXPECT_EQ(item.font().weight(), 50);
    EXPECT_FALSE(item.font().italic());
    item.setItemText(QStringLiteral("ab-12 c"));
    EXPECT_EQ(item.text, QStringLiteral("AB-12 C"));
    EXPECT_EQ(item.toPlainText(), QStringLiteral("*AB-12 C*"));
}

// A barcode does not become editable, so the test changes the document itself before sending the
// loss of focus.
TEST(CCardEditorTextItemTest, ABarcodeDoubleClickChangesNothingAndLosingFocusStoresTheValueWithoutAsterisks)
{
    TestApp();
    QGraphicsScene scene;
    auto* item = new CCardBarcodeItem(5, QStringLiteral("1234"), nullptr);
    scene.addItem(item);
    item->setItemText(QStringLiteral("x1"));
    SendDoubleClick(scene, item);
    EXPECT_EQ(item->textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_EQ(item->toPlainText(), QStringLiteral("*X1*"));
    EXPECT_EQ(item->text, QStringLiteral("X1"));
    // The asterisk in the middle shows that every one is removed, not just the outer pair: *AB*C*
    // is stored as ABC.
    item->document()->setPlainText(QStringLiteral("*AB*C*"));
    SendFocusOut(scene, item);
    EXPECT_EQ(item->text, QStringLiteral("ABC"));
}
