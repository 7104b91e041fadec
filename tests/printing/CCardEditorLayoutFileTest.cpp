/*
 * Checks how the card designer writes layouts to .lay files and reads them back. A file is a
 * header line with preset, orientation and Base64 background name, then a line per item with nine
 * fields: kind, Base64 text, x, y, width, height, input flag, input field and alignment. Most
 * tests build a layout through the designer's buttons or write a file by hand, then compare bytes
 * or load into a fresh designer. SDialogs supplies the answers to dialogs and records the texts
 * they showed, so it must exist before a step that opens one.
 */
#include "timing/printing/CCardEditor.h"

#include "tests/printing/CardEditorTestKit.h"
#include "timing/printing/CCardBarcodeItem.h"
#include "timing/printing/CCardEditorTextItem.h"
#include "timing/printing/CCardPixmapItem.h"
#include "timing/printing/CScene.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// A file that can't be opened gives the same empty array as an empty one, so a missing file shows
// up as a difference in content.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Returns void because the ASSERT macros need it; a failure here ends this helper but not the test
// that called it. The file closes on return, so the bytes are on disk before a designer reads
// them.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(bytes.size(), file.write(bytes));
}

// coreutils' own verdict on two files.
bool Cmp(const QString& a, const QString& b)
{
    // Exit code 0 means equal bytes. A cmp that can't be started gives a negative code and so
    // counts as a difference.
    return QProcess::execute(QStringLiteral("cmp"), {a, b}) == 0;
}

// Decodes with the base64 program rather than Qt, so that an error shared by writing and reading
// can't hide.
QByteArray Base64Decoded(const QByteArray& text)
{
    QProcess decoder;
    decoder.start(QStringLiteral("base64"), {QStringLiteral("-d")});
    decoder.write(text);
    // Without the end of input base64 would go on waiting for more and the wait below would time
    // out.
    decoder.closeWriteChannel();
    decoder.waitForFinished(10000);
    return decoder.readAllStandardOutput();
}

// Drops the brace at each end and keeps empty fields, so positions stay fixed: "{0,1,}" gives "0",
// "1" and "". The line must come without its newline.
QStringList Fields(const QByteArray& line)
{
    return QString::fromUtf8(line.mid(1, line.size() - 2)).split(QLatin1Char(','), Qt::KeepEmptyParts);
}

// New items go to the end of the list, so this is the one a button has just added. Null if it has
// another type; the list must not be empty.
template <class T>
T* Last(CCardEditor& designer)
{
    return dynamic_cast<T*>(designer.items().last());
}

// Clears the selection first so that the property controls act on this item alone, then has the
// designer take up the new selection.
void Select(CCardEditor& designer, QGraphicsItem* item)
{
    designer.scene()->clearSelection();
    item->setSelected(true);
    designer.updateSelectedItems();
}

// Preset 0, orientation 1 and no background, the state a new designer starts in.
const QByteArray kHeaderOnly = "{0,1,}\n";

} // namespace

// Builds the layout of the reference file by hand and checks writing and reading apart from each
// other, both against that file.
TEST(CCardEditorLayoutFileTest, TheWorkedExampleBuiltThroughTheDesignerSavesByteForByteAndSurvivesALoad)
{
    QTemporaryDir dir;
    SDialogs dialogs;
    auto designer = NewDesigner();
    designer->setInputFields({"First name"}, {"firstname"});
    designer->setLayoutIndex(0);
    designer->setLandscape(false);

    // The answer to the text prompt has to be in place before the click that opens it.
    dialogs.typedText = QStringLiteral("First name");
    Child<QPushButton>(*designer, "addText")->click();
    auto* text = Last<CCardEditorTextItem>(*designer);
    ASSERT_NE(nullptr, text);
    // The rectangle stays at the item's own origin and setPos places it on the page. On the 638
    // wide page 40 + 558 + 40 centres the text, as 169 + 300 + 169 does the picture below.
    text->setItemRect(QRectF(0, 0, 558, 120));
    text->setPos(40, 100);
    // The alignment box and the input check box change the selected item, so the selection must
    // come first.
    Select(*designer, text);
    Child<QComboBox>(*designer, "properties_aligment")->setCurrentIndex(2);
    Child<QCheckBox>(*designer, "properties_inputParameter")->click();

    Child<QPushButton>(*designer, "addBarCode")->click();
    auto* barcode = Last<CCardBarcodeItem>(*designer);
    barcode->setItemRect(QRectF(0, 0, 558, 150));
    barcode->setPos(40, 800);

    Child<QPushButton>(*designer, "addPicture")->click();
    auto* picture = Last<CCardPixmapItem>(*designer);
    picture->setItemRect(QRectF(0, 0, 300, 400));
    picture->setPos(169, 300);
    Select(*designer, picture);
    Child<QComboBox>(*designer, "properties_aligment")->setCurrentIndex(2);
    designer->deselectItems();

    const QString expected = QStringLiteral(LW_TEST_DATA_DIR "/worked-example.lay");
    const QString saved = dir.filePath(QStringLiteral("card.lay"));
    designer->saveLayout(saved, true);
    EXPECT_TRUE(dialogs.warnings.isEmpty());
    EXPECT_TRUE(Cmp(expected, saved)) << ReadAll(saved).toStdString();

    auto loaded = NewDesigner();
    // Loads the reference file, not the one just saved, so a fault in the writer can't cover one
    // in the reader.
    ASSERT_TRUE(loaded->loadLayout(expected, true));
    EXPECT_EQ(0, loaded->orientation());
    EXPECT_EQ(QRectF(0, 0, 638, 1013), loaded->pageItem()->rect());
    ASSERT_EQ(3, loaded->items().size());
    const QString again = dir.filePath(QStringLiteral("again.lay"));
    loaded->saveLayout(again, true);
    EXPECT_TRUE(Cmp(expected, again)) << ReadAll(again).toStdString();
}

// Commas, braces and line breaks are what the file format itself is made of, and "%1" is a
// placeholder to QString::arg; Base64 keeps them all out of the item line.
TEST(CCardEditorLayoutFileTest, AwkwardTextsComeBackUnchangedAndANulCutsThem)
{
    struct Case
    {
        QString text;
        // The text expected after the load; it differs from the input in the case with the NUL,
        // where "ab" remains.
        QString back;
    } cases[] = {
        {"a,b", "a,b"},
        {"{x}", "{x}"},
        {"one\ntwo", "one\ntwo"},
        {"Räikkönen – 東京", "Räikkönen – 東京"},
        {"100%1 %2", "100%1 %2"},
        {QString("ab") + QChar(0) + "cd", "ab"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases)
    {
        SDialogs dialogs;
        auto designer = NewDesigner();
        // Any text will do to get an item made; the one under test is set directly afterwards.
        dialogs.typedText = QStringLiteral("x");
        Child<QPushButton>(*designer, "addText")->click();
        Last<CCardEditorTextItem>(*designer)->setItemText(c.text);
        const QString path = dir.filePath(QStringLiteral("t.lay"));
        designer->saveLayout(path, false);
        const QByteArray bytes = ReadAll(path);
        // One newline for the header and one for the item. A line break written as it stands, as
        // in "one\ntwo", would make three.
        EXPECT_EQ(2, bytes.count('\n')) << c.text.toStdString();
        EXPECT_FALSE(bytes.contains('\r'));
        EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));

        auto loaded = NewDesigner();
        ASSERT_TRUE(loaded->loadLayout(path, false));
        ASSERT_EQ(1, loaded->items().size());
        EXPECT_EQ(c.back, Last<CCardEditorTextItem>(*loaded)->text) << c.text.toStdString();
    }
}

TEST(CCardEditorLayoutFileTest, BadItemLinesAreSkippedWhileTheirNeighboursLoad)
{
    QTemporaryDir dir;
    // Stands before and after the bad line, which shows that the reader neither stops at it nor
    // loses the line that follows.
    const QByteArray good = "{5,QUI=,1.0000,2.0000,100.0000,30.0000,0,,0}\n";
    const char* bad[] = {
        "{5,QUI=,1.0000,2.0000,100.0000,30.0000,0,,}",             // nine, the empty alignment reads 0
        "{5,QUI=,1.0000,2.0000,100.0000,30.0000,0,0}",             // eight fields
        "{5,QUI=,1.0000,2.0000,100.0000,30.0000,0,,0,0}",          // ten fields
        "5,QUI=,1.0000,2.0000,100.0000,30.0000,0,,0}",             // no opening brace
        "{5,QUI=,1.0000,2.0000,100.0000,30.0000,0,,0",             // no closing brace
        "{0,QUI=,1.0000,2.0000,100.0000,30.0000,0,,0}",            // kind 0
        "{6,QUI=,1.0000,2.0000,100.0000,30.0000,0,,0}",            // kind 6
    };
    // Items expected for each line above: the two good ones, and a third where the line itself is
    // accepted. That is the first, which has its nine fields although the last is empty.
    const int loads[] = {3, 2, 2, 2, 2, 2, 2};
    for (int i = 0; i < 7; ++i)
    {
        const QString path = dir.filePath(QStringLiteral("bad.lay"));
        WriteAll(path, "{0,1,}\n" + good + bad[i] + "\n" + good);
        auto designer = NewDesigner();
        // A skipped item line is no failure of the load.
        ASSERT_TRUE(designer->loadLayout(path, false)) << bad[i];
        EXPECT_EQ(loads[i], designer->items().size()) << bad[i];
        for (QGraphicsItem* item : designer->items())
        {
            auto* barcode = dynamic_cast<CCardBarcodeItem*>(item);
            ASSERT_NE(nullptr, barcode) << bad[i];
            EXPECT_EQ(QStringLiteral("AB"), barcode->text) << bad[i];
        }
    }
}

// The header is checked before anything is applied. Several headers here carry another preset,
// orientation 0 or a background, so a header taken over in part would show in the values compared
// below.
TEST(CCardEditorLayoutFileTest, UnreadableHeadersFailAndChangeNothing)
{
    QTemporaryDir dir;
    SDialogs dialogs;
    struct Case
    {
        const char* name;
        // A null array means that no file is written, while "" is empty but not null and gives a
        // file of no bytes.
        QByteArray bytes;
    } cases[] = {
        {"crlf.lay", "{4,0,}\r\n{5,QUI=,1.0000,2.0000,100.0000,30.0000,0,,0}\r\n"},
        {"twofields.lay", "{4,0}\n"},
        {"nobrace.lay", "4,0,}\n"},
        {"empty.lay", ""},
        {"preset7.lay", "{7,0,}\n{5,QUI=,1.0000,2.0000,100.0000,30.0000,0,,0}\n"},
        {"presetminus1.lay", "{-1,0,YmcucG5n}\n{5,QUI=,1.0000,2.0000,100.0000,30.0000,0,,0}\n"},
        {"missing.lay", QByteArray()},
    };
    for (const Case& c : cases)
    {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        if (!c.bytes.isNull())
            WriteAll(path, c.bytes);
        // A new designer for each case, so the values below are its starting ones: preset 0,
        // orientation 1 and a page of 1013 by 638.
        auto designer = NewDesigner();
        dialogs.warnings.clear();
        EXPECT_FALSE(designer->loadLayout(path, true)) << c.name;
        EXPECT_EQ(QStringList{"Card Layout Designer | Failed to load file '" + path + "' "}, dialogs.warnings) << c.name;
        EXPECT_EQ(0, designer->layoutIndex()) << c.name;
        EXPECT_EQ(1, designer->orientation()) << c.name;
        EXPECT_TRUE(designer->backgroundImage().isEmpty()) << c.name;
        EXPECT_TRUE(designer->items().isEmpty()) << c.name;
        EXPECT_EQ(QRectF(0, 0, 1013, 638), designer->pageItem()->rect()) << c.name;
        dialogs.warnings.clear();
        // The second argument decides whether a failure is shown; the result is the same without
        // the message.
        EXPECT_FALSE(designer->loadLayout(path, false)) << c.name;
        EXPECT_TRUE(dialogs.warnings.isEmpty()) << c.name;
    }
}

TEST(CCardEditorLayoutFileTest, AHeaderSetsPresetOrientationAndBackgroundAndLoadedItemsJoinThoseThere)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("h.lay"));
    // Orientation 7 is accepted and reads as 1, whereas a preset out of range makes the load fail.
    WriteAll(path, "{3,7,YmcucG5n}\n{5,QUI=,1.0000,2.0000,100.0000,30.0000,0,,0}\n");
    auto designer = NewDesigner();
    // An item already there before the load: loading adds to it, which makes two in the end.
    Child<QPushButton>(*designer, "addBarCode")->click();
    ASSERT_TRUE(designer->loadLayout(path, false));
    EXPECT_EQ(3, designer->layoutIndex());
    EXPECT_EQ(3, Child<QComboBox>(*designer, "layout")->currentIndex());
    EXPECT_EQ(1, designer->orientation());
    EXPECT_EQ(QStringLiteral("bg.png"), designer->backgroundImage());
    // The page depends on preset and orientation together: orientation 1 gives a tall page here
    // but a wide one with preset 0.
    EXPECT_EQ(QRectF(0, 0, 700, 2480), designer->pageItem()->rect());
    EXPECT_EQ(2, designer->items().size());
}

TEST(CCardEditorLayoutFileTest, NumbersKeepFourDecimalsAndAPointUnderAGermanLocale)
{
    // Holds the default locale of this moment, so it must be made before the default is changed.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QTemporaryDir dir;
    auto designer = NewDesigner();
    Child<QPushButton>(*designer, "addBarCode")->click();
    auto* barcode = Last<CCardBarcodeItem>(*designer);
    barcode->setItemRect(QRectF(0, 0, 1234.56789, 50.25));
    barcode->setPos(-12.5, 3.14159);
    barcode->setItemText(QStringLiteral("abc-12"));
    const QString path = dir.filePath(QStringLiteral("n.lay"));
    designer->saveLayout(path, false);
    // Restored before the first ASSERT below, which could leave the test early and pass the German
    // locale on to later tests.
    QLocale::setDefault(before);

    const QList<QByteArray> lines = ReadAll(path).split('\n');
    // Two lines, and the empty rest after the last newline.
    ASSERT_EQ(3, lines.size());
    EXPECT_EQ("{0,1,}", lines[0]);
    const QStringList fields = Fields(lines[1]);
    // A decimal comma would split a number in two and give more than nine fields.
    ASSERT_EQ(9, fields.size());
    EXPECT_EQ(QStringLiteral("5"), fields[0]);
    // The barcode's text is stored in upper case and without the asterisks it is drawn with.
    EXPECT_EQ(QByteArray("ABC-12"), Base64Decoded(fields[1].toLatin1()));
    // Four decimals whatever the value: -12.5 is filled up with zeros, 3.14159 is rounded to
    // 3.1416.
    EXPECT_EQ(QStringLiteral("-12.5000"), fields[2]);
    EXPECT_EQ(QStringLiteral("3.1416"), fields[3]);
    EXPECT_EQ(QStringLiteral("1234.5679"), fields[4]);
    EXPECT_EQ(QStringLiteral("50.2500"), fields[5]);

    auto loaded = NewDesigner();
    ASSERT_TRUE(loaded->loadLayout(path, false));
    EXPECT_DOUBLE_EQ(-12.5, loaded->items().first()->pos().x());
}

TEST(CCardEditorLayoutFileTest, ABackgroundAloneSavesTheHeaderLineAndAnEmptyDesignerSavesNothing)
{
    QTemporaryDir dir;
    SDialogs dialogs;
    const QString path = dir.filePath(QStringLiteral("old.lay"));
    // Bytes that no save would produce, so that a file emptied or replaced by mistake is noticed.
    WriteAll(path, "old bytes");
    auto designer = NewDesigner();
    designer->saveLayout(path, false);
    EXPECT_TRUE(dialogs.warnings.isEmpty());
    designer->saveLayout(path, true);
    EXPECT_EQ(QStringList{"Card Layout Designer | Layout is empty; Nothing to save..."}, dialogs.warnings);
    EXPECT_EQ("old bytes", ReadAll(path));

    const QString withBackground = dir.filePath(QStringLiteral("bg.lay"));
    WriteAll(withBackground, "{0,1,YmcucG5n}\n");
    // A header without items is a complete layout; loading it gives the designer a background and
    // nothing else.
    ASSERT_TRUE(designer->loadLayout(withBackground, false));
    EXPECT_TRUE(designer->items().isEmpty());
    // The background alone makes the layout worth saving, so this time the old bytes are replaced.
    designer->saveLayout(path, false);
    EXPECT_EQ("{0,1,YmcucG5n}\n", ReadAll(path));
}

TEST(CCardEditorLayoutFileTest, AWriteThatFailsAfterTheFileOpenedKeepsTheOldLayout)
{
    QTemporaryDir dir;
    SDialogs dialogs;
    const QString path = dir.filePath(QStringLiteral("card.lay"));
    WriteAll(path, kHeaderOnly);
    auto designer = NewDesigner();
    Child<QPushButton>(*designer, "addBarCode")->click();
    // A write can fail with an error, -1, or by taking nothing, 0; both must count as failures.
    for (qint64 result : {qint64(-1), qint64(0)})
    {
        dialogs.warnings.clear();
        // Puts five bytes into the file before reporting the failure, so the old layout survives
        // only if the partial write never reaches its path.
        CCardEditor::setLayoutWriter([result](QIODevice& file, const QByteArray& bytes) {
            file.write(bytes.left(5));
            return result;
        });
        designer->saveLayout(path, true);
        // The writer is set for the class, not for one designer, so it would otherwise stay for
        // the save below and for other tests.
        CCardEditor::setLayoutWriter(nullptr);
        EXPECT_EQ(QStringList{"Card Layout Designer | Failed to save file?"}, dialogs.warnings) << result;
        EXPECT_EQ(kHeaderOnly, ReadAll(path)) << result;
    }
    // Here the folder does not exist, so the failure comes at opening rather than at writing.
    designer->saveLayout(dir.filePath(QStringLiteral("nofolder/card.lay")), true);
    EXPECT_EQ(QStringLiteral("Card Layout Designer | Failed to save file?"), dialogs.warnings.last());
    // Earlier failures must not stand in the way of a later save, which writes the header and the
    // barcode.
    designer->saveLayout(path, true);
    EXPECT_EQ(2, ReadAll(path).count('\n'));
}

TEST(CCardEditorLayoutFileTest, TheButtonsOfferLayoutFilesInTheImageFolderAndAppendTheExtension)
{
    QTemporaryDir dir;
    SDialogs dialogs;
    auto designer = NewDesigner();
    // Given with a trailing slash, while the dialogs are expected to get the folder without it.
    designer->setImageFolder(dir.path() + QStringLiteral("/"));
    Child<QPushButton>(*designer, "addBarCode")->click();
    struct Case
    {
        const char* chosen;
        // The extension is added unless the name ends in ".lay" in lower case: "c.LAY" becomes
        // "c.LAY.lay", and ".lay" in the middle of a name does not count.
        const char* written;
    } cases[] = {{"a", "a.lay"}, {"b.lay", "b.lay"}, {"c.LAY", "c.LAY.lay"}, {"d.lay.txt", "d.lay.txt.lay"}};
    for (const Case& c : cases)
    {
        dialogs.saveName = dir.filePath(QString::fromLatin1(c.chosen));
        Child<QPushButton>(*designer, "saveLayout")->click();
        EXPECT_TRUE(QFile::exists(dir.filePath(QString::fromLatin1(c.written)))) << c.chosen;
    }
    EXPECT_EQ("Save layout | " + dir.path() + " | Layout files (*.lay)", dialogs.fileDialogs.last());

    // Loading asks to clear first; declined, nothing is loaded.
    dialogs.answer = QMessageBox::No;
    dialogs.openName = dir.filePath(QStringLiteral("a.lay"));
    Child<QPushButton>(*designer, "loadLayout")->click();
    EXPECT_EQ(1, dialogs.questions.size());
    EXPECT_EQ(1, designer->items().size());
    // The four dialogs of the saves above; a declined question opens no fifth.
    EXPECT_EQ(4, dialogs.fileDialogs.size());

    dialogs.answer = QMessageBox::Yes;
    Child<QPushButton>(*designer, "loadLayout")->click();
    EXPECT_EQ("Load layout | " + dir.path() + " | Layout files (*.lay)", dialogs.fileDialogs.last());
    // The barcode on the page was cleared and the one in a.lay took its place; without the
    // clearing there would be two.
    EXPECT_EQ(1, designer->items().size());
    EXPECT_EQ(2, dialogs.questions.size());
}

TEST(CCardEditorLayoutFileTest, ALineCarriesTheOwnersPlaceAndSizeAndReadsBackIntoTheData)
{
    TestApp();
    CCardBarcodeItem item(5, QStringLiteral("X"), nullptr);
    item.setItemRect(QRectF(0, 0, 10, 20));
    item.setPos(1, 2);
    // Qualified because the item has two places, QGraphicsItem's pos() and this stored field; the
    // line must take the first, 1 and 2.
    item.CEditorItem::pos = QPointF(99, 99); // the stored place does not count
    item.inputField = QStringLiteral("number");
    EXPECT_EQ(QStringLiteral("{5,WA==,1.0000,2.0000,10.0000,20.0000,0,number,0}\n"), item.toLine());

    CEditorItem parsed;
    // Lenient reading: "abc" becomes 0, numbers need no four decimals, an input flag of 2 counts
    // as set and the text may be empty.
    ASSERT_TRUE(parsed.fromLine(QStringLiteral("{4,,abc,-3.5,7,8,2,key,1}")));
    EXPECT_EQ(4, parsed.kind);
    EXPECT_TRUE(parsed.text.isEmpty());
    EXPECT_EQ(QPointF(0, -3.5), parsed.pos);
    EXPECT_EQ(QSizeF(7, 8), parsed.rect.size());
    EXPECT_TRUE(parsed.inputParameter);
    EXPECT_EQ(QStringLiteral("key"), parsed.inputField);
    EXPECT_EQ(1, parsed.alignment);
    EXPECT_EQ(nullptr, parsed.owner);
}

TEST(CCardEditorLayoutFileTest, BoundItemsSaveTheirDesignedTextsAndAnEmptyValueShowsThemAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("card.lay"));
    // Written exactly as the designer writes it, so that the layout's text can be compared with it
    // byte for byte.
    const QByteArray designed = "{0,1,}\n"
                                "{1,TmFtZQ==,10.0000,20.0000,300.0000,60.0000,1,firstname,0}\n"
                                "{5,MTIzNA==,10.0000,100.0000,300.0000,60.0000,1,number,0}\n";
    WriteAll(path, designed);
    auto designer = NewDesigner();
    ASSERT_TRUE(designer->loadLayout(path, false));
    ASSERT_EQ(2, designer->items().size());
    auto* name = dynamic_cast<CCardEditorTextItem*>(designer->items()[0]);
    auto* code = dynamic_cast<CCardBarcodeItem*>(designer->items()[1]);
    ASSERT_TRUE(name && code);

    // Values find their items by the input field name. The barcode shows "7x" in upper case
    // between asterisks.
    designer->setInputValues({{QStringLiteral("firstname"), QStringLiteral("Anna")}, {QStringLiteral("number"), QStringLiteral("7x")}});
    EXPECT_EQ(QStringLiteral("Anna"), name->toPlainText());
    EXPECT_EQ(QStringLiteral("*7X*"), code->toPlainText());
    // The filled-in values change what is drawn but not what is saved; otherwise one person's name
    // would end up in the template.
    EXPECT_EQ(designed, designer->layoutText().toUtf8());
    // An edit of the layout saves the designed texts and bindings, not this card's values.
    Child<QPushButton>(*designer, "addBarCode")->click();
    designer->saveLayout(dir.filePath(QStringLiteral("saved.lay")), false);
    // Compares the start because the added barcode follows as a third item line.
    EXPECT_TRUE(ReadAll(dir.filePath(QStringLiteral("saved.lay"))).startsWith(designed));

    // The next card has neither value: it shows the design, never Anna's.
    designer->setInputValues({{QStringLiteral("firstname"), QString()}});
    // Two ways of having no value: firstname is given but null, and number is not in the map at
    // all. Both bring the designed text back.
    EXPECT_EQ(QStringLiteral("Name"), name->toPlainText());
    EXPECT_EQ(QStringLiteral("Name"), name->text);
    EXPECT_EQ(QStringLiteral("*1234*"), code->toPlainText());
    EXPECT_EQ(QStringLiteral("1234"), code->text);
    EXPECT_TRUE(designer->layoutText().toUtf8().startsWith(designed));
}

TEST(CCardEditorLayoutFileTest, ModifiedFollowsEditsSinceTheLastLoadOrSaveButNotFilledInValues)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("strip.lay"));
    // The last line has kind 9, beyond the kinds that load, so the file and the loaded layout
    // differ as texts. The layout must still count as unmodified, which comparing it with the
    // file's bytes would get wrong.
    WriteAll(path, "{1,0,}\n"
                   "{1,TmFtZQ==,10.0000,20.0000,300.0000,60.0000,1,firstname,0}\n"
                   "{9,eHl6,1.0000,2.0000,3.0000,4.0000,0,,0}\n");
    auto designer = NewDesigner();
    EXPECT_TRUE(designer->isModified()); // never loaded nor saved
    ASSERT_TRUE(designer->loadLayout(path, false));
    EXPECT_FALSE(designer->isModified());
    designer->setInputValues({{QStringLiteral("firstname"), QStringLiteral("Anna")}});
    EXPECT_FALSE(designer->isModified());

    Child<QPushButton>(*designer, "addBarCode")->click();
    EXPECT_TRUE(designer->isModified());
    // Values filled into a changed layout leave it changed.
    designer->setInputValues({{QStringLiteral("firstname"), QStringLiteral("Bertil")}});
    // Filling in values must not reset the mark either, or the added barcode could be lost without
    // notice.
    EXPECT_TRUE(designer->isModified());
    designer->saveLayout(dir.filePath(QStringLiteral("saved.lay")), false);
    EXPECT_FALSE(designer->isModified());
    // After a save the layout's text and the file agree, which is what unmodified stands for here.
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("saved.lay"))), designer->layoutText().toUtf8());

    // A failed load leaves the mark of the last good one.
    EXPECT_FALSE(designer->loadLayout(dir.filePath(QStringLiteral("missing.lay")), false));
    EXPECT_FALSE(designer->isModified());
}
