/*
 * Drives the card designer through its own buttons, combo boxes and setters, then checks the
 * items, files, dialogs and rendered pixels that result. Each test builds a fresh designer with
 * NewDesigner and finds child widgets by object name, so renaming a widget in the form breaks the
 * lookups here. SDialogs answers the modal dialogs: a test loads it with a typed text, an answer
 * or a file name before the click that opens one, and reads its logs and counter afterwards. Value
 * tests bind an item by setting inputParameter and inputField on it, then push values with
 * setInputValues or apply the stored ones again with updateValuesToCard. Image folders are also
 * set through static functions, so that state outlives a single test.
 */
#include "timing/printing/CCardEditor.h"

#include "common/base/CVariant.h"
#include "common/widgets/CCamera.h"
#include "tests/printing/CardEditorTestKit.h"
#include "tests/widgets/PictureKit.h"
#include "timing/printing/CCardBarcodeItem.h"
#include "timing/printing/CCardEditorTextItem.h"
#include "timing/printing/CCardPixmapItem.h"
#include "timing/printing/CGraphicsView.h"
#include "timing/printing/CGripItem.h"
#include "timing/printing/CRoundedRectItem.h"
#include "timing/printing/CScene.h"

#include "common/widgets/QtConvert.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGraphicsPixmapItem>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

::testing::AssertionResult SameIcon(const QIcon& icon, const char* path, QSize size)
{
    // Both icons are rendered at the same size before comparing, so an icon that scales its source
    // still matches. The path is added to the message to tell which row of a table failed.
    return picture::SamePicture(QIcon(QString::fromLatin1(path)).pixmap(size).toImage(), icon.pixmap(size).toImage())
           << " (" << path << ")";
}

// A picture file of one colour.
void WritePicture(const QString& path, QColor colour, int w = 40, int h = 20)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    // The suffix of the path picks the file format. A fatal assertion in a helper leaves only the
    // helper, so the calling test carries on without the file and fails later as well.
    ASSERT_TRUE(image.save(path)) << path.toStdString();
}

// Samples the middle pixel, far from edges that scaling or compression may blend: a 40 x 20
// picture is read at (20, 10). The image must not be null, since there is then no pixel to read.
QRgb CentreOf(const QImage& image)
{
    return image.pixel(image.width() / 2, image.height() / 2);
}

// Within a few steps of the colour: JPEG files come back a little off.
bool Near(QRgb pixel, QColor colour)
{
    // Each channel may be off by up to 11, but the pixel has to be fully opaque. A transparent
    // pixel therefore never counts as a match, whatever its colour channels hold.
    return qAbs(qRed(pixel) - colour.red()) < 12 && qAbs(qGreen(pixel) - colour.green()) < 12 &&
           qAbs(qBlue(pixel) - colour.blue()) < 12 && qAlpha(pixel) == 255;
}

// Makes the item the only selected one and has the designer take it over as its current item. The
// old selection goes first, because with several items selected the designer would have to choose
// among them.
QGraphicsItem* Select(CCardEditor& designer, QGraphicsItem* item)
{
    designer.scene()->clearSelection();
    item->setSelected(true);
    designer.updateSelectedItems();
    return item;
}

// Clicks the button and takes the last item, as new items are appended to the list. The binding is
// written straight into the item's fields, so no value is looked up until the test pushes some.
// The button has to be one that adds a picture item, since the cast result is used unchecked. An
// empty key gives an item that is marked as bound but names no field.
CCardPixmapItem* AddBoundPicture(CCardEditor& designer, const char* button, const char* key)
{
    Child<QPushButton>(designer, button)->click();
    auto* item = dynamic_cast<CCardPixmapItem*>(designer.items().last());
    item->inputParameter = true;
    item->inputField = QString::fromLatin1(key);
    return item;
}

} // namespace

// Written from the form's description: every widget by name, class, caption, tooltip, icon, icon
// size and starting state.
TEST(CCardEditorTest, TheFormHasEveryWidgetWithItsCaptionTooltipIconAndStartingState)
{
    auto designer = NewDesigner();
    EXPECT_EQ(QStringLiteral("CCardEditor"), designer->objectName());
    EXPECT_TRUE(designer->windowTitle().isEmpty());

    struct Button
    {
        const char* name;
        const char* icon;
        int w, h;
        const char* tooltip;
        const char* text;
        bool shown;
    } buttons[] = {
        {"clearLayout", ":/icons/new-file.png", 48, 48, "", "", true},
        {"loadLayout", ":/icons/load.png", 48, 48, "", "", true},
        {"saveLayout", ":/icons/save.png", 48, 48, "", "", true},
        {"printerOptions", ":/icons/printeroptions.png", 48, 48, "Select printer ...", "", true},
        {"printPreview", ":/icons/printpreview.png", 48, 48, "Preview ...", "", true},
        {"print", ":/icons/print.png", 48, 48, "Print", "", true},
        {"toChipCoder", ":/icons/chip.png", 45, 45, "Move to chip encoder", "", true},
        {"moveToRFID", ":/icons/rfid.png", 45, 45, "Move to contactless encoder", "", true},
        {"cardMoveToPrintPosition", ":/icons/home.png", 45, 45, "Move to print position", "", true},
        {"ejectCard", ":/icons/eject.png", 45, 45, "Eject card", "", true},
        {"cardReject", ":/icons/cancel.png", 45, 45, "Reject card", "", false},
        {"cardMoveThroughPrinter", ":/icons/arrow-left.png", 45, 45, "Move card through printer", "", false},
        {"addImage", ":/icons/pictures.png", 48, 48, "", "", true},
        {"addHorizontalLine", ":/icons/hline.png", 48, 32, "", "", true},
        {"addFlag", ":/nationality/FI.png", 48, 48, "", "", true},
        {"addPicture", ":/icons/face2.png", 48, 48, "", "", true},
        {"camera", ":/icons/camera.png", 48, 48, "", "", false},
        {"addText", ":/icons/font.png", 48, 48, "", "", true},
        {"addBarCode", ":/icons/barcode.png", 48, 48, "", "", true},
        {"deleteItem", ":/icons/remove.png", 32, 32, "", "", true},
    };
    for (const Button& b : buttons)
    {
        // The lookup is asserted before use, so a missing widget ends the test with its name
        // instead of a crash on a null pointer.
        auto* button = Child<QPushButton>(*designer, b.name);
        ASSERT_NE(nullptr, button) << b.name;
        EXPECT_EQ(QSize(b.w, b.h), button->iconSize()) << b.name;
        EXPECT_TRUE(SameIcon(button->icon(), b.icon, button->iconSize())) << b.name;
        EXPECT_EQ(QString::fromLatin1(b.tooltip), button->toolTip()) << b.name;
        EXPECT_EQ(QString::fromLatin1(b.text), button->text()) << b.name;
        // isHidden tells whether the widget itself was hidden, not whether it can be seen on
        // screen. That is why toChipCoder counts as shown although the group box around it is
        // hidden, and why the check doesn't depend on the window being open.
        EXPECT_EQ(b.shown, !button->isHidden()) << b.name;
    }
    auto* cards = Child<QGroupBox>(*designer, "cardManagementCommands");
    ASSERT_NE(nullptr, cards);
    EXPECT_EQ(QStringLiteral("Card printer management command"), cards->title());
    EXPECT_TRUE(cards->isHidden());
    EXPECT_EQ(cards, Child(*designer, "toChipCoder")->parentWidget());

    auto* properties = Child<QGroupBox>(*designer, "properties");
    EXPECT_EQ(QStringLiteral("Properties"), properties->title());
    EXPECT_FALSE(properties->isEnabled());
    EXPECT_EQ(QStringLiteral("Input parameter"), Child<QCheckBox>(*designer, "properties_inputParameter")->text());
    EXPECT_EQ(QStringLiteral("Input field:"), Child<QLabel>(*designer, "label")->text());
    EXPECT_EQ(QStringLiteral("Alignment:"), Child<QLabel>(*designer, "label_2")->text());
    EXPECT_FALSE(Child<QComboBox>(*designer, "properties_inputField")->isEnabled());
    auto* alignment = Child<QComboBox>(*designer, "properties_aligment");
    // The order of the entries matters, not just their texts: an item stores its alignment as the
    // index in this list, so 0 is left, 1 is right and 2 is centre.
    ASSERT_EQ(3, alignment->count());
    EXPECT_EQ(QStringLiteral("Left"), alignment->itemText(0));
    EXPECT_EQ(QStringLiteral("Right"), alignment->itemText(1));
    EXPECT_EQ(QStringLiteral("Center"), alignment->itemText(2));

    EXPECT_EQ(QStringLiteral("Portrait"), Child<QRadioButton>(*designer, "portrait")->text());
    EXPECT_FALSE(Child<QRadioButton>(*designer, "portrait")->isChecked());
    EXPECT_EQ(QStringLiteral("Landscape"), Child<QRadioButton>(*designer, "landscape")->text());
    EXPECT_TRUE(Child<QRadioButton>(*designer, "landscape")->isChecked());
    EXPECT_EQ(QStringLiteral("Background ..."), Child<QPushButton>(*designer, "loadBackgroundImage")->text());

    // The position in this list is the preset number that setLayoutIndex takes, for example 0 for
    // the ID card and 4 for the full A4 page. Reordering the entries would change which page a
    // number selects.
    const char* presets[] = {"ID Card", "A4 (10%)", "A4 (15%)", "A4 (20%)", "A4", "Tape (24x63mm)", "Tape (25x45mm)"};
    auto* layout = Child<QComboBox>(*designer, "layout");
    ASSERT_EQ(7, layout->count());
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(QString::fromLatin1(presets[i]), layout->itemText(i)) << i;
    EXPECT_EQ(0, layout->currentIndex());

    // Cell and span of each main area. The menu runs across all three columns on top; below it the
    // tools stand above the frame in the left column, while the drawing area and the properties
    // each span both of those rows.
    struct Place
    {
        const char* name;
        int row, column, rows, columns;
    } places[] = {
        {"menu", 0, 0, 1, 3}, {"tools", 1, 0, 1, 1}, {"graphicsWidget", 1, 1, 2, 1},
        {"frame", 2, 0, 1, 1}, {"properties", 1, 2, 2, 1},
    };
    auto* grid = Child<QGridLayout>(*designer, "gridLayout");
    ASSERT_NE(nullptr, grid);
    for (const Place& p : places)
    {
        // getItemPosition leaves its outputs alone when the index is invalid. With -1 as the start
        // value, a widget that isn't in the grid fails the comparison rather than passing on a
        // leftover number.
        int row = -1, column = -1, rows = -1, columns = -1;
        grid->getItemPosition(grid->indexOf(Child(*designer, p.name)), &row, &column, &rows, &columns);
        EXPECT_EQ(p.row, row) << p.name;
        EXPECT_EQ(p.column, column) << p.name;
        EXPECT_EQ(p.rows, rows) << p.name;
        EXPECT_EQ(p.columns, columns) << p.name;
    }
    for (const char* frame : {"menu", "tools", "frame"})
    {
        EXPECT_EQ(QFrame::StyledPanel, Child<QFrame>(*designer, frame)->frameShape()) << frame;
        EXPECT_EQ(QFrame::Raised, Child<QFrame>(*designer, frame)->frameShadow()) << frame;
    }
    EXPECT_EQ(Child(*designer, "graphicsWidget"), designer->view()->parentWidget());
}

TEST(CCardEditorTest, TheTabOrderRunsFromThePresetsThroughTheToolsAndPropertiesToTheCardCommands)
{
    auto designer = NewDesigner();
    // Hidden widgets such as camera and cardReject are listed too, because the focus chain holds
    // them whether or not they are shown.
    const QStringList expected = {
        "layout", "portrait", "landscape", "loadBackgroundImage", "addImage", "addHorizontalLine", "addFlag",
        "addPicture", "camera", "addText", "addBarCode", "deleteItem", "clearLayout", "loadLayout", "saveLayout",
        "printerOptions", "printPreview", "print", "properties_inputParameter", "properties_inputField",
        "properties_aligment", "toChipCoder", "moveToRFID", "cardMoveToPrintPosition", "ejectCard", "cardReject",
        "cardMoveThroughPrinter"};
    QStringList seen;
    QWidget* start = Child(*designer, "layout");
    QWidget* w = start;
    // The focus chain is a ring, so the walk ends when it is back at the start, and the condition
    // has to come after the first step. Widgets that aren't in the expected list, such as frames
    // and labels, are passed over, so only the relative order of the listed ones counts.
    do
    {
        if (expected.contains(w->objectName()) && !seen.contains(w->objectName()))
            seen << w->objectName();
        w = w->nextInFocusChain();
    } while (w && w != start);
    EXPECT_EQ(expected, seen);
}

TEST(CCardEditorTest, ANewDesignerShowsTheIdCardInLandscapeWithItsRoundedCorners)
{
    auto designer = NewDesigner();
    EXPECT_EQ(0, designer->layoutIndex());
    // Orientation 1 is landscape: the page is 1013 wide and 638 high, the reverse of the portrait
    // page of the same preset.
    EXPECT_EQ(1, designer->orientation());
    EXPECT_EQ(QRectF(0, 0, 1013, 638), designer->pageItem()->rect());
    EXPECT_EQ(10, designer->pageItem()->xRadius);
    EXPECT_EQ(10, designer->pageItem()->yRadius);
    EXPECT_EQ(QRectF(0, 0, 1013, 638), designer->view()->sceneRect());
}

TEST(CCardEditorTest, PresetsGiveTheirPageSizesAndRadiiInEitherOrientation)
{
    // Landscape swaps the two sides of the preset and doesn't promise a wide page. Preset 1 is
    // 2480 x 350 in portrait, so its landscape page is 350 wide and 2480 high, while preset 5
    // becomes 744 x 295. Only the ID card has rounded corners.
    struct Case
    {
        int preset;
        bool landscape;
        QRectF page;
        int radius;
    } cases[] = {
        {0, false, {0, 0, 638, 1013}, 10},   {1, true, {0, 0, 350, 2480}, 0},  {2, false, {0, 0, 2480, 526}, 0},
        {3, false, {0, 0, 2480, 700}, 0},    {4, false, {0, 0, 2480, 3508}, 0}, {5, true, {0, 0, 744, 295}, 0},
        {6, false, {0, 0, 295, 531}, 0},
    };
    auto designer = NewDesigner();
    for (const Case& c : cases)
    {
        // One designer runs through all the cases, so preset and orientation are both set each
        // time and nothing carries over from the case before.
        designer->setLayoutIndex(c.preset);
        designer->setLandscape(c.landscape);
        EXPECT_EQ(c.page, designer->pageItem()->rect()) << c.preset;
        EXPECT_EQ(c.radius, designer->pageItem()->xRadius) << c.preset;
        EXPECT_EQ(c.landscape, Child<QRadioButton>(*designer, "landscape")->isChecked()) << c.preset;
        EXPECT_EQ(!c.landscape, Child<QRadioButton>(*designer, "portrait")->isChecked()) << c.preset;
    }
}

TEST(CCardEditorTest, ATextItemOnAPortraitA4PageIsAThirdOfThePresetWideAndASixthOfThatHigh)
{
    SDialogs dialogs;
    // The click on addText opens a dialog, so the text it returns has to be in place beforehand.
    dialogs.typedText = QStringLiteral("Name");
    auto designer = NewDesigner();
    designer->setLayoutIndex(4);
    designer->setLandscape(false);
    EXPECT_EQ(QRectF(0, 0, 2480, 3508), designer->pageItem()->rect());
    Child<QPushButton>(*designer, "addText")->click();
    ASSERT_EQ(1, designer->items().size());
    auto* text = dynamic_cast<CCardEditorTextItem*>(designer->items().first());
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(1, text->kind);
    EXPECT_EQ(QStringLiteral("Name"), text->text);
    // The width is 2480 / 3 cut to the whole number 826. The height is 826 * 50 / 300 = 137.67,
    // which is no whole number, hence the comparison with a tolerance below.
    EXPECT_DOUBLE_EQ(826, text->boundingRect().width());
    EXPECT_NEAR(826.0 * 50 / 300, text->boundingRect().height(), 1e-9);
    // Being a child of the page item puts the text in page coordinates.
    EXPECT_EQ(designer->pageItem(), text->parentItem());
    EXPECT_TRUE(text->flags() & QGraphicsItem::ItemIsMovable);
    EXPECT_TRUE(text->flags() & QGraphicsItem::ItemIsSelectable);
}

TEST(CCardEditorTest, NewItemsIgnoreTheOrientationAndDivideTheSizeAsWholeNumbers)
{
    auto designer = NewDesigner();
    // The new designer is in landscape with a page of 1013 x 638, yet the rectangle comes from the
    // portrait sides: 638 / 3 = 212 and 1013 / 3 = 337, both with the remainder dropped.
    EXPECT_EQ(QRectF(0, 0, 212, 337), designer->newItemRect());
    designer->setLayoutIndex(1);
    designer->setLandscape(true);
    // Again from the portrait sides, 2480 / 3 = 826 and 350 / 3 = 116, although the page itself is
    // now 350 wide.
    EXPECT_EQ(QRectF(0, 0, 826, 116), designer->newItemRect());
    Child<QPushButton>(*designer, "addBarCode")->click();
    auto* barcode = dynamic_cast<CCardBarcodeItem*>(designer->items().last());
    ASSERT_NE(nullptr, barcode);
    EXPECT_EQ(5, barcode->kind);
    // A new barcode starts with this text. The value tests rely on it to tell that a barcode was
    // left alone.
    EXPECT_EQ(QStringLiteral("1234"), barcode->text);
    EXPECT_DOUBLE_EQ(826, barcode->boundingRect().width());
}

TEST(CCardEditorTest, AnEmptyTextAddsNoTextItem)
{
    SDialogs dialogs;
    auto designer = NewDesigner();
    Child<QPushButton>(*designer, "addText")->click();
    // The dialog did open and came back with no text, so the missing item is due to the empty
    // answer and not to a click that did nothing.
    EXPECT_EQ(1, dialogs.dialogsRun);
    EXPECT_TRUE(designer->items().isEmpty());
}

TEST(CCardEditorTest, ThePictureButtonsAddPicturesOfTheirKindAsWideAsTheLargerNewItemSide)
{
    struct Case
    {
        const char* button;
        int kind;
        const char* path;
    } cases[] = {
        {"addFlag", 2, ":/nationality/FI.png"},
        {"addHorizontalLine", 2, ":/icons/hline.png"},
        {"addPicture", 4, ":/icons/face.png"},
        {"camera", 3, ":/icons/face.png"},
    };
    auto designer = NewDesigner();
    for (const Case& c : cases)
    {
        // click() works on a hidden button as long as it is enabled, which is how the hidden
        // camera button can be used here.
        Child<QPushButton>(*designer, c.button)->click();
        auto* item = dynamic_cast<CCardPixmapItem*>(designer->items().last());
        ASSERT_NE(nullptr, item) << c.button;
        EXPECT_EQ(c.kind, item->kind) << c.button;
        // For a picture item the text is the path of its picture. Later tests load this path again
        // to recognise an item that fell back to its own picture.
        EXPECT_EQ(QString::fromLatin1(c.path), item->text) << c.button;
        // The larger side of the 212 x 337 new item rectangle.
        EXPECT_DOUBLE_EQ(337, item->boundingRect().width()) << c.button;
        EXPECT_EQ(QPointF(0, 0), static_cast<QGraphicsItem*>(item)->pos()) << c.button;
        EXPECT_EQ(designer->pageItem(), item->parentItem()) << c.button;
    }
    EXPECT_EQ(4, designer->items().size());
}

TEST(CCardEditorTest, DeletingWithTwoSelectedDeletesOnlyTheFirstInItemListOrder)
{
    auto designer = NewDesigner();
    for (int i = 0; i < 3; ++i)
        Child<QPushButton>(*designer, "addBarCode")->click();
    // A copy of the list with three entries, which stays as it is while the designer's own list
    // shrinks. The pointer of a deleted item may no longer be followed, so only those of the
    // remaining items are compared.
    QList<QGraphicsItem*> items = designer->items();
    // Selected in reverse order on purpose: item 1 goes first because it comes first in the item
    // list, not because of when it was selected.
    items[2]->setSelected(true);
    items[1]->setSelected(true);
    Child<QPushButton>(*designer, "deleteItem")->click();
    ASSERT_EQ(2, designer->items().size());
    EXPECT_EQ(items[0], designer->items()[0]);
    EXPECT_EQ(items[2], designer->items()[1]);
    EXPECT_EQ(2, designer->pageItem()->childItems().size() - 1); // and the background

    // The Delete key takes the next one; nothing selected, nothing happens.
    QTest::keyClick(designer.get(), Qt::Key_Delete);
    // Item 2 was still selected after the first deletion, so the key removes it and leaves nothing
    // selected for the next key press.
    ASSERT_EQ(1, designer->items().size());
    EXPECT_EQ(items[0], designer->items()[0]);
    QTest::keyClick(designer.get(), Qt::Key_Delete);
    EXPECT_EQ(1, designer->items().size());
    EXPECT_EQ(nullptr, designer->currentItem());
}

TEST(CCardEditorTest, ClearingAnEmptyLayoutAsksNothingAndAFullOneAsksBeforeEmptyingIt)
{
    SDialogs dialogs;
    auto designer = NewDesigner();
    Child<QPushButton>(*designer, "clearLayout")->click();
    EXPECT_TRUE(dialogs.questions.isEmpty());

    Child<QPushButton>(*designer, "addBarCode")->click();
    designer->setInputFields({"First name"}, {"firstname"});
    dialogs.answer = QMessageBox::No;
    Child<QPushButton>(*designer, "clearLayout")->click();
    // A question is logged as title and text. The single entry also shows that the earlier click
    // on the empty layout added none.
    EXPECT_EQ(QStringList{"Layout Designer | Clear current layout?"}, dialogs.questions);
    EXPECT_EQ(1, designer->items().size());

    dialogs.answer = QMessageBox::Yes;
    Child<QPushButton>(*designer, "clearLayout")->click();
    EXPECT_TRUE(designer->items().isEmpty());
    // The background is a child of the page but not one of the designer's items, so it is still
    // there after clearing. The list of input fields and the orientation are kept too.
    EXPECT_EQ(1, designer->pageItem()->childItems().size());
    EXPECT_EQ(1, Child<QComboBox>(*designer, "properties_inputField")->count());
    EXPECT_EQ(1, designer->orientation());
}

TEST(CCardEditorTest, SelectingAnItemFillsThePropertiesAndThePanelEditsIt)
{
    auto designer = NewDesigner();
    // The two lists run in parallel: the first holds the labels shown in the selector, the second
    // the keys stored in an item's inputField.
    designer->setInputFields({"First name", "Surname"}, {"firstname", "surname"});
    Child<QPushButton>(*designer, "addBarCode")->click();
    Child<QPushButton>(*designer, "addBarCode")->click();
    auto* second = dynamic_cast<CCardBarcodeItem*>(designer->items()[1]);
    second->alignment = 1;
    second->inputParameter = true;
    second->inputField = QStringLiteral("surname");

    // The fields were changed behind the designer's back, so the panel can only show them once the
    // item is selected and read.
    Select(*designer, second);
    EXPECT_EQ(static_cast<CEditorItem*>(second), designer->currentItem());
    EXPECT_TRUE(Child(*designer, "properties")->isEnabled());
    EXPECT_EQ(1, Child<QComboBox>(*designer, "properties_aligment")->currentIndex());
    EXPECT_TRUE(Child<QCheckBox>(*designer, "properties_inputParameter")->isChecked());
    // The key "surname" is second in the list of keys, hence index 1.
    EXPECT_EQ(1, Child<QComboBox>(*designer, "properties_inputField")->currentIndex());
    EXPECT_TRUE(Child(*designer, "properties_inputField")->isEnabled());

    Child<QComboBox>(*designer, "properties_aligment")->setCurrentIndex(2);
    EXPECT_EQ(2, second->alignment);
    Child<QComboBox>(*designer, "properties_inputField")->setCurrentIndex(0);
    // The item receives the key "firstname" and not the label "First name".
    EXPECT_EQ(QStringLiteral("firstname"), second->inputField);
    Child<QCheckBox>(*designer, "properties_inputParameter")->click();
    EXPECT_FALSE(second->inputParameter);
    // The field selector follows the check box, since a field means nothing for an item that isn't
    // an input parameter.
    EXPECT_FALSE(Child(*designer, "properties_inputField")->isEnabled());

    // Emptying the selector keeps the binding; nothing selected disables the panel.
    designer->setInputFields({}, {});
    // Emptying a combo box moves its index to -1. That change must not be written to the selected
    // item, or refreshing the field list would wipe its key.
    EXPECT_EQ(QStringLiteral("firstname"), second->inputField);
    designer->deselectItems();
    EXPECT_FALSE(second->isSelected());
    EXPECT_EQ(nullptr, designer->currentItem());
    EXPECT_FALSE(Child(*designer, "properties")->isEnabled());
}

TEST(CCardEditorTest, ABoundTextOrBarcodeTakesItsValueAndAMissingOrEmptyValueChangesNothing)
{
    auto designer = NewDesigner();
    Child<QPushButton>(*designer, "addBarCode")->click();
    Child<QPushButton>(*designer, "addBarCode")->click();
    Child<QPushButton>(*designer, "addBarCode")->click();
    auto* bound = dynamic_cast<CCardBarcodeItem*>(designer->items()[0]);
    auto* missing = dynamic_cast<CCardBarcodeItem*>(designer->items()[1]);
    auto* unbound = dynamic_cast<CCardBarcodeItem*>(designer->items()[2]);
    // Three ways to differ: this item is bound to a key that has a value, the next to a key that
    // isn't there, and the last names a valid key but isn't marked as an input parameter. Only the
    // first may change.
    bound->inputParameter = true;
    bound->inputField = QStringLiteral("number");
    missing->inputParameter = true;
    missing->inputField = QStringLiteral("nokey");
    unbound->inputField = QStringLiteral("number");
    designer->setInputValues({{"number", "ab12"}, {"empty", ""}});
    // The value "ab12" shows up in upper case on the barcode.
    EXPECT_EQ(QStringLiteral("AB12"), bound->text);
    EXPECT_EQ(QStringLiteral("1234"), missing->text);
    EXPECT_EQ(QStringLiteral("1234"), unbound->text);
    missing->inputField = QStringLiteral("empty");
    // Applies the values given last once more, so a binding changed in the meantime takes effect
    // without passing them again.
    designer->updateValuesToCard();
    EXPECT_EQ(QStringLiteral("1234"), missing->text);
}

TEST(CCardEditorTest, BoundPicturesAreLookedUpAsFlagsPhotosFilesOrBase64Data)
{
    QTemporaryDir root;
    // A dotted folder above both: only the file-name part decides whether a value has an extension.
    const QString base = root.path() + QStringLiteral("/home.dotted/Ann");
    QDir().mkpath(base + QStringLiteral("/photos"));
    QDir().mkpath(base + QStringLiteral("/pictures"));
    WritePicture(base + QStringLiteral("/photos/123.png"), Qt::red);
    // Same name as the red file but another format, so the colour shows that the PNG file is
    // preferred over the BMP file.
    WritePicture(base + QStringLiteral("/photos/123.bmp"), Qt::blue);
    // Name and suffix differ in case from the value "mixed" that has to find it.
    WritePicture(base + QStringLiteral("/photos/Mixed.JPG"), Qt::green);
    WritePicture(base + QStringLiteral("/pictures/logo.png"), Qt::yellow);
    WritePicture(base + QStringLiteral("/pictures/club.bmp"), Qt::magenta);
    // This folder is shared by the whole process, so it is set back to empty at the end to keep it
    // from reaching other tests.
    CVariant::SetImageFolder(toCString(base + QStringLiteral("/pictures")));

    QImage cyan(30, 30, QImage::Format_ARGB32);
    cyan.fill(Qt::cyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    cyan.save(&buffer, "PNG");
    QString base64 = QString::fromLatin1(png.toBase64());
    // Makes sure the encoded picture is a long value, quite unlike the short names in the other
    // cases.
    ASSERT_GT(base64.size(), 100);

    struct Case
    {
        const char* button;
        QString value;
        QString loaded; // the file the item shows; empty: its own fallback picture
        QColor colour;
    } cases[] = {
        {"addFlag", "FI", ":/nationality/FI.png", QColor()},
        {"addPicture", "123", base + "/photos/123.png", Qt::red},
        {"addPicture", "mixed", base + "/photos/Mixed.JPG", Qt::green},
        {"addFlag", "logo.png", base + "/pictures/logo.png", Qt::yellow},
        {"addFlag", "club", base + "/pictures/club.bmp", Qt::magenta},
        {"addPicture", "nobody", QString(), QColor()},
        {"addPicture", base64, QString(), Qt::cyan},
    };
    auto designer = NewDesigner();
    designer->setImageFolder(base + QStringLiteral("/pictures/"));
    designer->setPhotoFolder(base + QStringLiteral("/photos/"));
    for (const Case& c : cases)
    {
        // Every round adds another item bound to the same key, so earlier items are refilled as
        // well, but only the newest is checked.
        auto* item = AddBoundPicture(*designer, c.button, "v");
        const QRectF before = item->boundingRect();
        designer->setInputValues({{"v", c.value}});
        // A looked-up picture is fitted to the item and must not resize it, even though the files
        // differ in shape from the initial picture.
        EXPECT_EQ(before, item->boundingRect()) << c.value.toStdString();
        QImage expected;
        // The expected picture comes from one of three places: the named file, the item's own
        // picture when neither file nor colour is given ("nobody"), or the colour alone for the
        // Base64 value, which has no file to load.
        if (!c.loaded.isEmpty())
            expected.load(c.loaded);
        else if (!c.colour.isValid())
            expected.load(item->text);
        if (!expected.isNull())
            EXPECT_TRUE(picture::SamePicture(expected, item->image)) << c.value.left(20).toStdString();
        else
            EXPECT_TRUE(Near(CentreOf(item->image), c.colour)) << c.value.left(20).toStdString();
        designer->deselectItems();
    }
    CVariant::SetImageFolder(CString());
}

TEST(CCardEditorTest, APhotoNameFromTheValuesStaysInsideThePhotoFolder)
{
    QTemporaryDir root;
    QDir().mkpath(root.path() + QStringLiteral("/photos"));
    QDir().mkpath(root.path() + QStringLiteral("/Ann"));
    QDir().mkpath(root.path() + QStringLiteral("/b"));
    // The red file is the only one inside the photo folder. The two blue ones lie outside it, so
    // the colour tells at once where a picture came from.
    WritePicture(root.path() + QStringLiteral("/photos/Ann_photo.png"), Qt::red);
    WritePicture(root.path() + QStringLiteral("/Ann/photo.jpg"), Qt::blue);
    WritePicture(root.path() + QStringLiteral("/b.jpg"), Qt::blue);
    auto designer = NewDesigner();
    designer->setPhotoFolder(root.path() + QStringLiteral("/photos/"));
    auto* item = AddBoundPicture(*designer, "addPicture", "v");
    // The slash is turned into an underscore, so the name looked for is Ann_photo in the photo
    // folder and not a file in a folder called Ann.
    designer->setInputValues({{"v", "Ann/photo"}});
    EXPECT_TRUE(Near(CentreOf(item->image), Qt::red));
    // Never the b.jpg above the photo folder: the item keeps its own picture.
    designer->setInputValues({{"v", "a/../b"}});
    EXPECT_TRUE(picture::SamePicture(QImage(item->text), item->image));
}

TEST(CCardEditorTest, BoundCameraItemsOpenTheCameraOnceEachInItemListOrderOnTheirPhotoPath)
{
    QTemporaryDir root;
    QDir().mkpath(root.path() + QStringLiteral("/photos"));
    SDialogs dialogs;
    auto designer = NewDesigner();
    designer->setPhotoFolder(root.path() + QStringLiteral("/photos/"));
    designer->setImageFolder(root.path() + QStringLiteral("/"));
    auto* first = AddBoundPicture(*designer, "camera", "number");
    // Bound but without a field, while the last item names a key that gets no value. Neither may
    // open a camera dialog, so four items lead to only two dialogs.
    auto* unbound = AddBoundPicture(*designer, "camera", "");
    auto* second = AddBoundPicture(*designer, "camera", "regid");
    auto* noValue = AddBoundPicture(*designer, "camera", "empty");
    // All four items start with the same picture, so one copy serves to recognise an unchanged or
    // reset item among them.
    const QImage fallback = unbound->image;

    // Each dialog takes the next colour and is confirmed, which writes the photo to its path.
    const QColor colours[] = {Qt::red, Qt::blue};
    bool confirm = true;
    // Runs in place of each modal dialog. It captures by reference, so setting confirm to false
    // further down changes what later dialogs do.
    dialogs.onExec = [&](QDialog* dialog) {
        auto* camera = dynamic_cast<CCamera*>(dialog);
        if (!camera || !confirm)
            return int(QDialog::Rejected);
        QImage photo(36, 47, QImage::Format_RGB32);
        // The dialog being run is already counted, so the first has index 0 and is red, and the
        // second has index 1 and is blue. The colour then shows which item was served first.
        photo.fill(colours[(dialogs.dialogsRun - 1) % 2]);
        camera->setImage(photo);
        camera->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
        return camera->result();
    };
    designer->setInputValues({{"number", "7"}, {"regid", "x/y"}});
    EXPECT_EQ(2, dialogs.dialogsRun);
    EXPECT_TRUE(Near(CentreOf(QImage(root.path() + QStringLiteral("/photos/7.jpg"))), Qt::red));
    EXPECT_TRUE(Near(CentreOf(QImage(root.path() + QStringLiteral("/photos/x_y.jpg"))), Qt::blue));
    // The directory listing is sorted by name. It also shows that nothing else was written and
    // that "x/y" became x_y.jpg instead of a file in a subfolder.
    EXPECT_EQ(QStringList({"7.jpg", "x_y.jpg"}), QDir(root.path() + QStringLiteral("/photos")).entryList(QDir::Files));
    EXPECT_TRUE(Near(CentreOf(first->image), Qt::red));
    EXPECT_TRUE(Near(CentreOf(second->image), Qt::blue));
    EXPECT_TRUE(picture::SamePicture(fallback, unbound->image));
    EXPECT_TRUE(picture::SamePicture(fallback, noValue->image));

    // Cancelled, the value is looked up as it is: no "7" among the pictures.
    confirm = false;
    designer->updateValuesToCard();
    // Both items with a value ask again on every update, which makes 2 + 2 dialogs.
    EXPECT_EQ(4, dialogs.dialogsRun);
    // The red photo from the first round is still in the photo folder, but after a cancelled
    // dialog the value is looked up in the image folder, which has no such file yet.
    EXPECT_TRUE(picture::SamePicture(fallback, first->image));

    // Switched off, a bound camera item is filled as a picture and no dialog opens.
    QFile::copy(root.path() + QStringLiteral("/photos/7.jpg"), root.path() + QStringLiteral("/7.jpg"));
    // The copy above put 7.jpg into the image folder, so the same value that just fell back to the
    // item's own picture can now be found there.
    designer->setCameraEnabled(false);
    designer->updateValuesToCard();
    EXPECT_EQ(4, dialogs.dialogsRun);
    EXPECT_TRUE(Near(CentreOf(first->image), Qt::red));
}

TEST(CCardEditorTest, ACameraItemWithoutAnInputFieldIsNeverChangedByValues)
{
    auto designer = NewDesigner();
    auto* item = AddBoundPicture(*designer, "camera", "");
    const QImage before = item->image;
    SDialogs dialogs;
    // The values do contain an entry under the empty key. An item without a field must not match
    // it, or it would turn into a flag.
    designer->setInputValues({{"", "FI"}});
    EXPECT_EQ(0, dialogs.dialogsRun);
    EXPECT_TRUE(picture::SamePicture(before, item->image));
}

TEST(CCardEditorTest, RenderingCoversItemsOutsideThePageIsTransparentAroundItAndShowsNoGrips)
{
    QTemporaryDir root;
    WritePicture(root.path() + QStringLiteral("/red.png"), Qt::red, 100, 100);
    SDialogs dialogs;
    auto designer = NewDesigner();
    designer->setImageFolder(root.path() + QStringLiteral("/"));
    dialogs.openName = root.path() + QStringLiteral("/red.png");
    Child<QPushButton>(*designer, "addImage")->click();
    auto* item = dynamic_cast<CCardPixmapItem*>(designer->items().last());
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(QStringLiteral("red.png"), item->text);
    item->setItemRect(QRectF(0, 0, 200, 200));
    // With a size of 200 x 200 the picture covers 1100 to 1300 across and -100 to 100 down, so
    // page and picture together span 0 to 1300 and -100 to 638.
    item->setPos(1100, -100); // beyond the right edge and above the 1013 x 638 page
    item->setSelected(true);
    // The selected item has to own grips at this point, otherwise the last check below would pass
    // without proving anything.
    ASSERT_FALSE(dynamic_cast<CGripItem<CCardPixmapItem>*>(item)->grips.isEmpty());

    const QImage image = designer->renderToImage();
    const QRectF covered = designer->scene()->sceneRect();
    EXPECT_NEAR(0, covered.left(), 1);
    EXPECT_NEAR(-100, covered.top(), 1);
    EXPECT_NEAR(1300, covered.right(), 1);
    EXPECT_NEAR(638, covered.bottom(), 1);
    EXPECT_EQ(QSize(qRound(covered.width()), qRound(covered.height())), image.size());
    EXPECT_EQ(QImage::Format_ARGB32, image.format());
    // Rendering drops the selection, which takes the grips out of the image.
    EXPECT_FALSE(item->isSelected());
    // Drawn from the covered rectangle shrunk by 5 on every side onto the whole image.
    const QRectF source = covered.adjusted(5, 5, -5, -5);
    // Turns a scene position into an image pixel by undoing that stretch. With a covered width of
    // 1300 the source starts at 5 and is 1290 wide, so x = 500 lands on 495 * 1300 / 1290, pixel
    // 498.
    auto at = [&](double x, double y) {
        return image.pixel(int((x - source.left()) * image.width() / source.width()),
                           int((y - source.top()) * image.height() / source.height()));
    };
    EXPECT_TRUE(Near(at(500, 300), Qt::white));          // the page
    EXPECT_EQ(0, qAlpha(at(1050, 300))); // off the page, below the picture
    EXPECT_EQ(0, qAlpha(at(500, -50)));  // above the page
    EXPECT_TRUE(Near(at(1200, 0), Qt::red));              // the picture outside the page
    // The picture's lower left corner is at (1100, 100). This point lies just below it, where only
    // a grip reaching over the edge could leave a mark.
    EXPECT_EQ(0, qAlpha(at(1102, 102)));      // where the lower left grip would sit
}

TEST(CCardEditorTest, AChosenImageIsCopiedIntoTheImageFolderAndAFailedCopyWarnsButIsUsed)
{
    QTemporaryDir images, elsewhere;
    WritePicture(elsewhere.path() + QStringLiteral("/logo.png"), Qt::red);
    SDialogs dialogs;
    auto designer = NewDesigner();
    designer->setImageFolder(images.path() + QStringLiteral("/"));
    dialogs.openName = elsewhere.path() + QStringLiteral("/logo.png");
    Child<QPushButton>(*designer, "addImage")->click();
    EXPECT_TRUE(QFile::exists(images.path() + QStringLiteral("/logo.png")));
    // The file dialog starts in the image folder, named without the trailing slash it was set
    // with.
    EXPECT_EQ(QStringList{"Open Image | " + images.path() + " | Image Files (*.png *.jpg *.bmp)"}, dialogs.fileDialogs);
    EXPECT_TRUE(dialogs.warnings.isEmpty());

    // Chooses the same file a second time. The first click already put logo.png into the image
    // folder, so this copy fails and the warning appears.
    Child<QPushButton>(*designer, "loadBackgroundImage")->click();
    EXPECT_EQ(QStringList{"Error | Failed to copy image from " + elsewhere.path() + " to " + images.path()},
              dialogs.warnings);
    // Even after the failed copy only the file name is kept, which then finds the logo.png already
    // in the folder.
    EXPECT_EQ(QStringLiteral("logo.png"), designer->backgroundImage());
    auto* backdrop = dynamic_cast<QGraphicsPixmapItem*>(designer->pageItem()->childItems().first());
    ASSERT_NE(nullptr, backdrop);
    // The 40 x 20 picture is stretched over the whole page. It is the page's first child, which
    // places it behind the other items.
    EXPECT_EQ(QSize(1013, 638), backdrop->pixmap().size());

    dialogs.openName.clear();
    Child<QPushButton>(*designer, "addImage")->click();
    // An empty file name means the dialog was cancelled. The one item left comes from the first
    // click, as the background isn't counted among the items.
    EXPECT_EQ(1, designer->items().size());
}

TEST(CCardEditorTest, WithoutAnImageFolderAChosenImageIsReferencedWhereItIs)
{
    QTemporaryDir elsewhere;
    WritePicture(elsewhere.path() + QStringLiteral("/logo.png"), Qt::red);
    SDialogs dialogs;
    // The folder is static and may still hold what an earlier test set, so it is emptied before
    // the designer is built.
    CCardPixmapItem::setImageFolder(QString());
    auto designer = NewDesigner();
    dialogs.openName = elsewhere.path() + QStringLiteral("/logo.png");
    Child<QPushButton>(*designer, "addImage")->click();
    auto* item = dynamic_cast<CCardPixmapItem*>(designer->items().last());
    // With no folder to resolve a bare name against, the item keeps the full path.
    EXPECT_EQ(dialogs.openName, item->text);
    EXPECT_TRUE(Near(CentreOf(item->image), Qt::red));
    // Still one file, so no copy was made beside the original.
    EXPECT_EQ(1, QDir(elsewhere.path()).entryList(QDir::Files).size());
}
