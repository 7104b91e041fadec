// The header and footer editor of the printer page: its form, its two faces, the sponsor
// pictures it stores, and the designer window in which it creates, modifies and clears the page
// header and footer layouts. Offscreen; dialogs answered by the test.
#include "timing/printing/CHeaderFooterEditor.h"
#include "tests/timing/LayoutTestKit.h"
#include "tests/widgets/PictureKit.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QMetaMethod>
#include <QStackedWidget>
#include <QToolButton>
#include <QTranslator>

#include <memory>

using namespace layoutkit;
using namespace printkit;

namespace
{

// Drives the header and footer editor through its child widgets, found by object name, and checks
// the pages it shows and the files it leaves in the user folder. The fixture supplies the owner
// widget, the race state and the prepared dialog answers; these answers must be set before the
// click that opens the dialog. Mode 1 edits the header and mode 2 the footer. A new editor picks
// its page by whether its layout file exists, so tests write that file before building the editor.
// The translator class serves a single test with texts of its own.
class CEditorTranslator : public QTranslator
{
public:
    // QTranslator counts as empty until a catalogue is loaded. This one keeps its texts in a hash,
    // so it has to say otherwise.
    bool isEmpty() const override { return false; }
    // A null string tells Qt that there is no translation here, and the source text is used in the
    // end. Both a foreign context and a source missing from the hash give one.
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (QByteArray(context) != "CHeaderFooterEditor")
            return QString();
        return texts.value(QString::fromUtf8(source));
    }
    QHash<QString, QString> texts;
};

class CHeaderFooterEditorTest : public CPrintTest
{
protected:
    // Builds an editor for mode 1 (header) or 2 (footer). The owner is made on the first call and
    // shared afterwards. The editor hands back the same owner and state pointers it was given, and
    // both are fixture members, so they outlive editors local to a test.
    std::unique_ptr<CHeaderFooterEditor> Editor(int mode)
    {
        if (!owner)
            owner = std::make_unique<QWidget>();
        auto editor = std::make_unique<CHeaderFooterEditor>();
        editor->init(mode, owner.get(), &state);
        return editor;
    }
    // Null if no child has both this name and this type.
    template <class T> T* Child(QWidget& editor, const QString& name) { return editor.findChild<T*>(name); }
    // 0 is the page with the sponsor buttons and the create button, 1 the page with the layout
    // preview.
    int Page(QWidget& editor) { return Child<QStackedWidget>(editor, "stackedWidget")->currentIndex(); }
    QString LayoutFile(const char* name) const { return home + "/lapwright/settings/" + name; }
    // A picture file of the size, outside the user folder.
    QString Picture(int width, int height, QColor colour = Qt::green)
    {
        // Only the size goes into the name, so a second picture of the same size replaces the
        // first.
        const QString path = root.path() + QString("/picked_%1x%2.png").arg(width).arg(height);
        QImage picture(width, height, QImage::Format_RGB32);
        picture.fill(colour);
        EXPECT_TRUE(picture.save(path, "PNG"));
        return path;
    }
    // Gives an empty array for a file that cannot be opened, the same as for an empty file.
    QByteArray Bytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The colour at the centre of what a button shows.
    QRgb ButtonColour(QWidget& editor, int button)
    {
        // The number is the button's place in the form, 1 to 10, not the sponsor's number; in the
        // footer the two differ by five.
        auto* tool = Child<QToolButton>(editor, QString("sponsorButton_%1").arg(button));
        // An icon may return a smaller pixmap than the size asked for, so the centre is worked out
        // from the image received.
        const QImage shown = tool->icon().pixmap(QSize(256, 256)).toImage();
        return shown.pixel(shown.width() / 2, shown.height() / 2);
    }
    // A layout with one text item, written as the user-folder file.
    void WriteLayout(const char* name, const QString& word = "LAYOUTWORD")
    {
        // SaveLayout takes the path relative to the user folder, while LayoutFile gives the full
        // path of the same file.
        SaveLayout(QString("settings/") + name, [&](CCardEditor& designer) { AddText(designer, answers, word); });
        ASSERT_TRUE(QFile::exists(LayoutFile(name)));
    }

    std::unique_ptr<QWidget> owner; // made after the application
    CRaceState state;
    SLayoutAnswers answers;
};

// One widget the form must contain, with its class and its cell in a named grid. The members are
// plain pointers, so the strings must outlive the row.
struct SFormRow
{
    const char* name;
    const char* className;
    const char* layout; // the grid layout holding it
    int row, column, rowSpan, columnSpan;
    // A null pointer skips the text check, while "" demands an empty text.
    const char* text;   // title, button or label text
};

// Lists 26 widgets: six written out and two for each of the ten sponsors. The generated names live
// in a static vector that is cleared on entry, so a second call invalidates the rows returned by
// the first.
std::vector<SFormRow> FormRows()
{
    std::vector<SFormRow> rows = {
        {"groupBox", "QGroupBox", "gridLayout", 0, 0, 1, 1, ""},
        {"stackedWidget", "QStackedWidget", "gridLayout_61", 1, 0, 1, 2, nullptr},
        {"createUserDefined", "QPushButton", "gridLayout_23", 2, 0, 1, 5, ""},
        {"preview", "QLabel", "gridLayout_29", 0, 0, 1, 2, ""},
        {"clearLayout", "QPushButton", "gridLayout_29", 1, 0, 1, 1, "Clear layout ..."},
        {"modifyLayout", "QPushButton", "gridLayout_29", 1, 1, 1, 1, "Modify layout ..."},
    };
    static std::vector<std::string> names; // the rows point into it
    names.clear();
    // Ten passes add four strings each, 40 in all. With the room reserved up front the vector
    // never reallocates; a move would break the c_str() pointers already taken, since short
    // strings keep their characters inside the object. Adding another string per sponsor means
    // raising this number.
    names.reserve(40);
    for (int n = 1; n <= 10; ++n)
    {
        names.push_back("groupBox_" + std::to_string(n));
        const char* box = names.back().c_str();
        names.push_back(std::to_string(n) + ".Sponsor");
        const char* title = names.back().c_str();
        names.push_back("sponsorButton_" + std::to_string(n));
        const char* button = names.back().c_str();
        // The first button's grid does not follow the numbering of the others.
        names.push_back(n == 1 ? std::string("gridLayout_80") : "gridLayout_" + std::to_string(n));
        const char* layout = names.back().c_str();
        // Five boxes to a row: sponsor 5 lands in row 0, column 4, and sponsor 7 in row 1, column
        // 1.
        rows.push_back({box, "QGroupBox", "gridLayout_23", n <= 5 ? 0 : 1, (n - 1) % 5, 1, 1, title});
        rows.push_back({button, "QToolButton", layout, 0, 0, 1, 1, ""});
    }
    return rows;
}

// QAbstractButton covers both push buttons and tool buttons. A widget of another kind gives a null
// string, which compares equal to an empty one.
QString TextOf(QWidget* widget)
{
    if (auto* box = qobject_cast<QGroupBox*>(widget))
        return box->title();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    return QString();
}

} // namespace

TEST_F(CHeaderFooterEditorTest, FormHoldsTheNamedWidgetsInTheirCellsWithTheirSettings)
{
    // init() is not called here, so the values below are those of a bare editor: mode 0, no layout
    // file, no race and no owner.
    CHeaderFooterEditor editor;
    EXPECT_EQ(QSize(845, 427), editor.size());
    EXPECT_EQ("Form", editor.windowTitle());
    EXPECT_EQ(0, editor.editorMode());
    EXPECT_TRUE(editor.layoutFile().isEmpty());
    EXPECT_EQ(nullptr, editor.race());
    EXPECT_EQ(nullptr, editor.ownerWidget());
    auto* outer = Child<QGridLayout>(editor, "gridLayout");
    ASSERT_NE(nullptr, outer);
    EXPECT_EQ(outer, editor.layout());
    EXPECT_EQ(QMargins(0, 0, 0, 0), outer->contentsMargins());

    std::vector<SFormRow> rows = FormRows();
    for (const SFormRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Searches for all matches instead of the first, so a name used twice fails too.
        const QList<QWidget*> found = editor.findChildren<QWidget*>(row.name);
        ASSERT_EQ(1, found.size());
        QWidget* widget = found[0];
        EXPECT_STREQ(row.className, widget->metaObject()->className());
        auto* layout = Child<QGridLayout>(editor, row.layout);
        ASSERT_NE(nullptr, layout) << row.layout;
        // indexOf gives -1 for a widget that is not directly in this grid. The assert stops before
        // that is used as a position.
        const int index = layout->indexOf(widget);
        ASSERT_GE(index, 0) << "not in " << row.layout;
        int r = -1, c = -1, rs = -1, cs = -1;
        layout->getItemPosition(index, &r, &c, &rs, &cs);
        EXPECT_EQ(row.row, r);
        EXPECT_EQ(row.column, c);
        EXPECT_EQ(row.rowSpan, rs);
        EXPECT_EQ(row.columnSpan, cs);
        if (row.text)
        {
            EXPECT_EQ(QString(row.text), TextOf(widget));
        }
    }

    auto* groupBox = Child<QGroupBox>(editor, "groupBox");
    EXPECT_EQ(QSizePolicy::Ignored, groupBox->sizePolicy().horizontalPolicy());
    EXPECT_EQ(QSizePolicy::Ignored, groupBox->sizePolicy().verticalPolicy());
    EXPECT_EQ(groupBox, Child<QGridLayout>(editor, "gridLayout_61")->parentWidget());
    auto* stack = Child<QStackedWidget>(editor, "stackedWidget");
    ASSERT_EQ(2, stack->count());
    EXPECT_EQ("page_5", stack->widget(0)->objectName());
    EXPECT_EQ("page_6", stack->widget(1)->objectName());
    EXPECT_EQ(0, stack->currentIndex());
    // Ties each inner grid to its page, since the cell checks above say nothing about which page a
    // grid belongs to.
    EXPECT_EQ(stack->widget(0), Child<QGridLayout>(editor, "gridLayout_23")->parentWidget());
    EXPECT_EQ(stack->widget(1), Child<QGridLayout>(editor, "gridLayout_29")->parentWidget());

    const QImage noImage(":/pictures/noimage.jpg");
    ASSERT_FALSE(noImage.isNull());
    for (int n = 1; n <= 10; ++n)
    {
        SCOPED_TRACE(n);
        EXPECT_EQ(QSize(0, 0), Child<QGroupBox>(editor, QString("groupBox_%1").arg(n))->minimumSize());
        auto* button = Child<QToolButton>(editor, QString("sponsorButton_%1").arg(n));
        EXPECT_EQ(QSize(256, 256), button->iconSize());
        EXPECT_FALSE(button->icon().isNull());
    }
    auto* preview = Child<QLabel>(editor, "preview");
    EXPECT_TRUE(preview->hasScaledContents());
    // The preview shows this square before any layout has been loaded.
    const QImage square(":/pictures/square.png");
    ASSERT_FALSE(square.isNull());
    EXPECT_TRUE(picture::SamePicture(square, preview->pixmap(Qt::ReturnByValue).toImage()));

    // Tab order: the ten sponsor buttons, then create, clear and modify.
    QStringList chain;
    for (int n = 1; n <= 10; ++n)
        chain << QString("sponsorButton_%1").arg(n);
    chain << "createUserDefined" << "clearLayout" << "modifyLayout";
    QStringList walked;
    QWidget* first = Child<QWidget>(editor, chain[0]);
    // The focus chain is a ring through all widgets of the window, so the walk ends when it is
    // back at the first button. Widgets not in the list, such as group boxes, are passed over
    // without being noted.
    QWidget* at = first;
    do
    {
        if (chain.contains(at->objectName()))
            walked << at->objectName();
        at = at->nextInFocusChain();
    } while (at && at != first);
    EXPECT_EQ(chain, walked);

    // The thirteen slots in their order, and no signal of its own.
    QStringList slotNames;
    const QMetaObject* meta = editor.metaObject();
    // methodOffset() leaves out the inherited methods. The slot names follow Qt's pattern of on,
    // object name and signal, so renaming a widget affects its slot as well.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
    {
        EXPECT_NE(QMetaMethod::Signal, meta->method(i).methodType());
        if (meta->method(i).methodType() == QMetaMethod::Slot)
            slotNames << QString::fromLatin1(meta->method(i).methodSignature());
    }
    QStringList wanted;
    for (int n = 1; n <= 10; ++n)
        wanted << QString("on_sponsorButton_%1_clicked()").arg(n);
    wanted << "on_createUserDefined_clicked()" << "on_clearLayout_clicked()" << "on_modifyLayout_clicked()";
    EXPECT_EQ(wanted, slotNames);
}

TEST_F(CHeaderFooterEditorTest, TextsComeThroughTheTranslatorOfTheEditorsContext)
{
    CEditorTranslator translator;
    translator.texts = {{"3.Sponsor", "3. sponsori"},
                        {"Modify layout ...", "Muokkaa ..."},
                        {"Document footer", "Alatunniste"},
                        {"Create custom footer...", "Luo alatunniste..."}};
    // Installed only while the editor is built. The translated texts must therefore have been
    // fetched by the constructor and init(), and they must remain after the translator is gone.
    QCoreApplication::installTranslator(&translator);
    auto editor = Editor(2);
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ("3. sponsori", Child<QGroupBox>(*editor, "groupBox_3")->title());
    EXPECT_EQ("Muokkaa ...", Child<QPushButton>(*editor, "modifyLayout")->text());
    EXPECT_EQ("Alatunniste", Child<QGroupBox>(*editor, "groupBox")->title());
    EXPECT_EQ("Luo alatunniste...", Child<QPushButton>(*editor, "createUserDefined")->text());
}

TEST_F(CHeaderFooterEditorTest, FacesAndMinimumHeightsFollowTheLayoutFile)
{
    // What each mode shows while it has no layout. The header has one row of five sponsor boxes
    // and needs 150 pixels, the footer has two rows and needs 300.
    const struct
    {
        int mode;
        const char* file;
        const char* title;
        const char* create;
        int heightWithout;
        bool boxesHidden;
    } cases[] = {
        {1, "header.lay", "Document header", "Create custom header ...", 150, true},
        {2, "footer.lay", "Document footer", "Create custom footer...", 300, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        auto editor = Editor(c.mode);
        EXPECT_EQ(c.mode, editor->editorMode());
        EXPECT_EQ(QString("settings/") + c.file, editor->layoutFile());
        EXPECT_EQ(&state, editor->race());
        EXPECT_EQ(owner.get(), editor->ownerWidget());
        EXPECT_EQ(c.title, Child<QGroupBox>(*editor, "groupBox")->title());
        EXPECT_EQ(c.create, Child<QPushButton>(*editor, "createUserDefined")->text());
        // Only the header hides boxes, numbers 6 to 10. isHidden() is asked because the editor
        // itself is never shown, which would make isVisible() false for every box.
        for (int n = 1; n <= 10; ++n)
            EXPECT_EQ(n > 5 && c.boxesHidden, Child<QGroupBox>(*editor, QString("groupBox_%1").arg(n))->isHidden()) << n;
        EXPECT_EQ(0, Page(*editor));
        EXPECT_EQ(c.heightWithout, editor->minimumHeight());

        // The file appears after the first editor was built, so a second one is made to pick it
        // up. With a layout both modes use the same height, 200.
        WriteLayout(c.file);
        auto withLayout = Editor(c.mode);
        EXPECT_EQ(1, Page(*withLayout));
        EXPECT_EQ(200, withLayout->minimumHeight());
        // The preview is the layout's rendered image.
        CPrintHelper helper(nullptr, nullptr, &state, QString(), "Title", "Subtitle #1", "Subtitle #2");
        // Loads the same file into a separate designer, so the preview is compared with a
        // rendering made independently of the editor.
        std::unique_ptr<CCardEditor> designer(helper.createLayoutEditor(QString("settings/") + c.file, false));
        ASSERT_NE(nullptr, designer);
        const QImage rendered = designer->renderToImage();
        const QPixmap shown = Child<QLabel>(*withLayout, "preview")->pixmap(Qt::ReturnByValue);
        EXPECT_TRUE(picture::SamePicture(rendered, shown.toImage()));
    }
}

TEST_F(CHeaderFooterEditorTest, UnreadableLayoutShowsTheSquareOnTheLayoutPage)
{
    // Opening a file for writing does not create its folder.
    QDir().mkpath(home + "/lapwright/settings");
    QFile bad(LayoutFile("header.lay"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("no layout\n");
    bad.close();
    auto editor = Editor(1);
    // The file's existence alone selects the layout page, even though nothing in it can be loaded.
    EXPECT_EQ(1, Page(*editor));
    EXPECT_EQ(200, editor->minimumHeight());
    const QPixmap shown = Child<QLabel>(*editor, "preview")->pixmap(Qt::ReturnByValue);
    EXPECT_TRUE(picture::SamePicture(QImage(":/pictures/square.png"), shown.toImage()));
}

TEST_F(CHeaderFooterEditorTest, ButtonsShowAndEditTheSponsorTheyStandFor)
{
    // Header button n stands for sponsor n and footer button n for sponsor n + 5, so footer
    // buttons 1 and 10 show sponsors 6 and 15. Each picture has its own colour to tell them apart.
    Sponsor(1, 50, 50, Qt::red);
    Sponsor(6, 50, 50, Qt::blue);
    Sponsor(15, 50, 50, Qt::yellow);
    NotAPicture(10);
    auto header = Editor(1);
    auto footer = Editor(2);
    const QImage noImage(":/pictures/noimage.jpg");
    const QRgb placeholder = noImage.pixel(noImage.width() / 2, noImage.height() / 2);
    EXPECT_EQ(QColor(Qt::red).rgb(), ButtonColour(*header, 1));
    EXPECT_EQ(QColor(Qt::blue).rgb(), ButtonColour(*footer, 1));
    EXPECT_EQ(QColor(Qt::yellow).rgb(), ButtonColour(*footer, 10));
    EXPECT_EQ(placeholder, ButtonColour(*footer, 5)); // sponsor 10 is no picture
    EXPECT_EQ(placeholder, ButtonColour(*header, 2));

    // The answer for the file dialog that the next click opens. Its shape is deliberately not
    // square, to show what scaling does to the proportions.
    answers.openName = Picture(600, 150);
    Child<QToolButton>(*footer, "sponsorButton_1")->click();
    ASSERT_EQ(1, answers.fileDialogs.size());
    EXPECT_EQ("Open image file (ca.300 x 300 pixels) |  | *.jpg *.png", answers.fileDialogs[0]);
    answers.openName = Picture(100, 100);
    Child<QToolButton>(*footer, "sponsorButton_10")->click();
    // Stored pictures are fitted into 300 x 300 with their proportions kept: 600x150 shrinks to
    // 300x75, and 100x100 grows to 300x300.
    EXPECT_EQ("PNG 300x75", RunTool("identify", {"-format", "%m %wx%h", SponsorPath(6)}));
    EXPECT_EQ("PNG 300x300", RunTool("identify", {"-format", "%m %wx%h", SponsorPath(15)}));
    EXPECT_EQ(QColor(Qt::green).rgb(), ButtonColour(*footer, 1));
    EXPECT_EQ(QColor(Qt::green).rgb(), ButtonColour(*footer, 10));
    // The header's button 1 is still sponsor 1.
    EXPECT_EQ("PNG 50x50", RunTool("identify", {"-format", "%m %wx%h", SponsorPath(1)}));
}

TEST_F(CHeaderFooterEditorTest, CancelledFileDialogAsksBeforeRemovingAPictureAndOnlyYesRemovesIt)
{
    // No file name is prepared in this test, so each click on a sponsor button meets a cancelled
    // file dialog.
    auto header = Editor(1);
    // Without a picture nothing is asked.
    Child<QToolButton>(*header, "sponsorButton_2")->click();
    EXPECT_TRUE(answers.questions.isEmpty());
    EXPECT_FALSE(QFile::exists(SponsorPath(2)));

    // The picture arrives after the editor was built, so the question has to depend on the file at
    // the time of the click.
    Sponsor(2, 40, 40, Qt::red);
    const QByteArray before = Bytes(SponsorPath(2));
    answers.answer = QMessageBox::No;
    Child<QToolButton>(*header, "sponsorButton_2")->click();
    ASSERT_EQ(QStringList({"Question | Remove sponsor picture?"}), answers.questions);
    EXPECT_EQ(QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No), answers.questionButtons[0]);
    // With No as the default, pressing Enter keeps the picture.
    EXPECT_EQ(QMessageBox::No, answers.questionDefaults[0]);
    {
        // The scope closes the file, so its bytes are on disk before cmp reads them.
        QFile kept(root.path() + "/kept.png");
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write(before);
    }
    // Starts at -1 so that a value nobody set cannot pass for success.
    int code = -1;
    RunTool("cmp", {SponsorPath(2), root.path() + "/kept.png"}, &code);
    EXPECT_EQ(0, code);

    answers.answer = QMessageBox::Yes;
    Child<QToolButton>(*header, "sponsorButton_2")->click();
    // One question for No and one for Yes; the click without a picture added none.
    EXPECT_EQ(2, answers.questions.size());
    EXPECT_FALSE(QFile::exists(SponsorPath(2)));
    const QImage noImage(":/pictures/noimage.jpg");
    EXPECT_EQ(noImage.pixel(noImage.width() / 2, noImage.height() / 2), ButtonColour(*header, 2));
}

TEST_F(CHeaderFooterEditorTest, ChosenFileThatIsNoPictureKeepsTheOldLogo)
{
    Sponsor(3, 40, 40, Qt::red);
    const QByteArray before = Bytes(SponsorPath(3));
    // The name ends in .png, so the file can only be refused for its content.
    const QString text = root.path() + "/notes.png";
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("just some text\n");
    }
    auto header = Editor(1);
    answers.openName = text;
    Child<QToolButton>(*header, "sponsorButton_3")->click();
    EXPECT_EQ(before, Bytes(SponsorPath(3)));
    EXPECT_EQ(QColor(Qt::red).rgb(), ButtonColour(*header, 3));
    EXPECT_TRUE(Logged("is no picture")) << "no line for the refused file";
    // A refused file is not handled like a cancelled dialog: there is no offer to remove the
    // existing picture.
    EXPECT_TRUE(answers.questions.isEmpty());
}

TEST_F(CHeaderFooterEditorTest, CreatingWritesTheLayoutOnlyOnceItHoldsAnItem)
{
    auto header = Editor(1);
    CCardEditor* seen = nullptr;
    QDialog* shownIn = nullptr;
    // Runs in place of the dialog's event loop, so the dialog and its designer can be examined
    // only in here. The two pointers kept outside are later compared with null and never followed.
    answers.onExec = [&](QDialog* dialog) {
        shownIn = dialog;
        seen = dialog->findChild<CCardEditor*>();
        EXPECT_TRUE(dialog->isModal());
        EXPECT_TRUE(dialog->windowState() & Qt::WindowMaximized);
        EXPECT_EQ(Qt::Window, dialog->windowType());
        EXPECT_EQ(header.get(), dialog->parentWidget());
        EXPECT_TRUE(dialog->windowTitle().isEmpty());
        if (seen)
        {
            EXPECT_TRUE(seen->items().isEmpty());
        }
        return QDialog::Rejected;
    };
    Child<QPushButton>(*header, "createUserDefined")->click();
    EXPECT_NE(nullptr, shownIn);
    EXPECT_NE(nullptr, seen);
    EXPECT_FALSE(QFile::exists(LayoutFile("header.lay")));
    EXPECT_EQ(0, Page(*header));
    // The dialog was a child of the editor, so this shows it was deleted and does not pile up with
    // each click.
    EXPECT_EQ(nullptr, header->findChild<QDialog*>());

    answers.onExec = [](QDialog* dialog) {
        dialog->findChild<QPushButton*>("addBarCode")->click();
        // Rejected as before, yet this time the layout is saved. What the designer holds decides
        // that, not how its window was closed.
        return QDialog::Rejected;
    };
    Child<QPushButton>(*header, "createUserDefined")->click();
    EXPECT_TRUE(QFile::exists(LayoutFile("header.lay")));
    EXPECT_EQ(1, Page(*header));
    EXPECT_EQ(200, header->minimumHeight());
}

TEST_F(CHeaderFooterEditorTest, ClosingAnUntouchedLayoutKeepsItsBytesAndTimeAndAnEditSavesIt)
{
    // A text bound to the run name: filling it in is no edit.
    SaveLayout("settings/footer.lay", [this](CCardEditor& designer) {
        // The layout is stored with the word RUNNAME, while the run is named Cup before the editor
        // opens. Opening it therefore puts a different text into the item, which must not count as
        // a change.
        CEditorItem* text = AddText(designer, answers, "RUNNAME");
        ASSERT_NE(nullptr, text);
        text->inputParameter = true;
        text->inputField = "runName";
    });
    state.name = CString("Cup");
    // A line of a kind the designer does not know: it skips it on loading.
    {
        QFile file(LayoutFile("footer.lay"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        // A rewrite would drop this line, because the designer never loaded it. That makes any
        // needless save visible in the bytes.
        file.write("{9,eHl6,1.0000,2.0000,3.0000,4.0000,0,,0}\n");
    }
    const QByteArray before = Bytes(LayoutFile("footer.lay"));
    {
        // An hour back, so a rewrite within the test shows in the time stamp.
        QFile file(LayoutFile("footer.lay"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    // Read back from the file instead of computed, since a file system may store times more
    // coarsely than they were set.
    const QDateTime stamp = QFileInfo(LayoutFile("footer.lay")).lastModified();
    auto footer = Editor(2);
    ASSERT_EQ(1, Page(*footer));
    int items = -1;
    answers.onExec = [&](QDialog* dialog) {
        // Counted while the dialog is open. Only the bound text was loaded, not the unknown line.
        items = dialog->findChild<CCardEditor*>()->items().size();
        return QDialog::Rejected;
    };
    Child<QPushButton>(*footer, "modifyLayout")->click();
    EXPECT_EQ(1, items);
    EXPECT_EQ(before, Bytes(LayoutFile("footer.lay")));
    EXPECT_EQ(stamp, QFileInfo(LayoutFile("footer.lay")).lastModified());

    answers.onExec = [](QDialog* dialog) {
        dialog->findChild<QPushButton*>("addBarCode")->click();
        return QDialog::Accepted;
    };
    Child<QPushButton>(*footer, "modifyLayout")->click();
    const QByteArray after = Bytes(LayoutFile("footer.lay"));
    EXPECT_NE(before, after);
    // The unknown line is gone now, as the file was written anew from the items in the designer.
    EXPECT_EQ(3, after.count('\n')) << after.toStdString(); // the header line, the text and the barcode
    EXPECT_EQ(1, Page(*footer));
}

TEST_F(CHeaderFooterEditorTest, AnEditSavesBoundItemsWithTheirDesignedTextsNotThisPagesValues)
{
    SaveLayout("settings/header.lay", [this](CCardEditor& designer) {
        // Binds a text and a barcode to the same field, since each kind of item must keep its
        // designed text apart from the value shown.
        for (CEditorItem* item : {AddText(designer, answers, "RUNNAME"), AddBarcode(designer)})
        {
            ASSERT_NE(nullptr, item);
            item->inputParameter = true;
            item->inputField = "runName";
        }
    });
    state.name = CString("Cup");
    auto header = Editor(1);
    QStringList shown;
    answers.onExec = [&](QDialog* dialog) {
        CCardEditor* designer = dialog->findChild<CCardEditor*>();
        // The texts are collected before the new barcode is added, so the list holds just the two
        // bound items. The barcode shows the run name in capitals.
        for (QGraphicsItem* item : designer->items())
            shown << dynamic_cast<CEditorItem*>(item)->text;
        // Adding an item is the edit that causes the save. Without it the file would stay as it
        // was.
        EXPECT_NE(nullptr, AddBarcode(*designer));
        return QDialog::Accepted;
    };
    Child<QPushButton>(*header, "modifyLayout")->click();
    EXPECT_EQ((QStringList{"Cup", "CUP"}), shown);
    const QByteArray saved = Bytes(LayoutFile("header.lay"));
    EXPECT_EQ(4, saved.count('\n')) << "the header line, both bound items and the new barcode";
    QList<QByteArray> boundTexts;
    // Fields are separated by commas, and the one at index 1 is the item's text in base64. The new
    // barcode is not bound to a field, so the filter passes it over.
    for (const QByteArray& line : saved.split('\n'))
        if (line.contains(",1,runName,"))
            boundTexts << QByteArray::fromBase64(line.split(',').value(1));
    // 1234 is the text the barcode was designed with. Finding Cup or CUP here would mean that this
    // run's name had been written into the layout for good.
    EXPECT_EQ((QList<QByteArray>{"RUNNAME", "1234"}), boundTexts) << saved.toStdString();
}

TEST_F(CHeaderFooterEditorTest, ClearingAsksAndOnlyYesRemovesTheLayout)
{
    const struct
    {
        int mode;
        const char* file;
        const char* question;
    } cases[] = {{1, "header.lay", "Question | Remove header layout?"},
                 {2, "footer.lay", "Question | Remove footer layout?"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        // The answers belong to the fixture and collect over both cases. Without clearing, the
        // footer case would still find the header's question in the list.
        answers.questions.clear();
        answers.questionDefaults.clear();
        WriteLayout(c.file);
        auto editor = Editor(c.mode);
        const QByteArray before = Bytes(LayoutFile(c.file));
        answers.answer = QMessageBox::No;
        Child<QPushButton>(*editor, "clearLayout")->click();
        EXPECT_EQ(QStringList({c.question}), answers.questions);
        // No default button is named for this question, unlike the one for removing a sponsor
        // picture, which defaults to No.
        EXPECT_EQ(QMessageBox::NoButton, answers.questionDefaults[0]);
        EXPECT_EQ(before, Bytes(LayoutFile(c.file)));
        EXPECT_EQ(1, Page(*editor));

        answers.answer = QMessageBox::Yes;
        Child<QPushButton>(*editor, "clearLayout")->click();
        EXPECT_FALSE(QFile::exists(LayoutFile(c.file)));
        // The same editor returns to the create page and to its height without a layout, without
        // being built again.
        EXPECT_EQ(0, Page(*editor));
        EXPECT_EQ(c.mode == 1 ? 150 : 300, editor->minimumHeight());
    }
}

// Pictures of both faces, kept in the build folder (tests/screenshots/) for a person to look at;
// nothing compares their pixels beyond their being drawn.
TEST_F(CHeaderFooterEditorTest, FacesArePicturedForAPersonToLookAt)
{
    const QString folder = QString(LW_TEST_BINARY_DIR) + "/screenshots";
    ASSERT_TRUE(QDir().mkpath(folder));
    Sponsor(1, 300, 120, QColor("#3a6fb0"));
    Sponsor(3, 200, 200, QColor("#d01010"));
    state.name = CString("Sunday Cup");
    SaveLayout("settings/footer.lay", [this](CCardEditor& designer) {
        AddText(designer, answers, "Kart Club Results");
        CEditorItem* barcode = AddBarcode(designer);
        ASSERT_NE(nullptr, barcode);
        barcode->inputParameter = true;
        barcode->inputField = "runName";
        designer.items().last()->setPos(1200, 40);
    });
    auto header = Editor(1);
    auto footer = Editor(2);
    for (auto* editor : {header.get(), footer.get()})
    {
        editor->resize(845, 427);
        editor->show();
        // Lets the pending resize, layout and paint events run before the picture is taken.
        QApplication::processEvents();
        const QImage shot = editor->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        // The mode goes into the name, giving one picture ending in 1 for the header and one
        // ending in 2 for the footer.
        EXPECT_TRUE(shot.save(folder + QString("/header-footer-editor-%1.png").arg(editor->editorMode())));
    }
    // And a printed page framed by the designed footer and the built-in header.
    setSetting("printFolder", printFolder);
    setSetting("organizerName", "Kart Club");
    // Only footer.lay was written in this test, so the header of the page has no custom layout to
    // use.
    CPrintHelper helper(nullptr, nullptr, &state, QString(), "Results", QString(), QString());
    ASSERT_TRUE(helper.printDocument(false, false, false, true, 10, "<h2>Results</h2><p>1. Anna</p>"));
    ASSERT_EQ(1, Pdfs().size());
    int code = -1;
    // Renders page 1 alone at 60 dpi. With -singlefile the tool adds no page number, so the
    // picture keeps the same name from run to run.
    RunTool("pdftoppm", {"-r", "60", "-png", "-f", "1", "-l", "1", "-singlefile", Pdfs()[0],
                         folder + "/designed-footer-page"},
            &code);
    // Checks only that the conversion succeeded; the look of the page is left to the person
    // viewing it.
    EXPECT_EQ(0, code);
}
