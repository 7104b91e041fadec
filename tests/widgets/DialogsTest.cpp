/*
 * Checks the dialog functions along their two routes. With a handler set, each call lands in a
 * CRecordingHandler, which writes it down as one string with bars between the fields and returns a
 * preset answer; the tests compare the strings and the answers. With no handler, Qt opens a real
 * window, and a callback armed beforehand through WhenWindowOpens inspects and closes it. The
 * handler and the database hooks outlive a single test, so the fixture clears them after each one.
 */
#include "common/database/CDataBaseSQLite3.h"
#include "common/database/CDatabases.h"
#include "common/widgets/Dialogs.h"
#include "tests/widgets/QtApp.h"
#include "tests/widgets/WidgetTestKit.h"

#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Answers every dialog and keeps what it was asked.
class CRecordingHandler : public CDialogHandler
{
public:
    // Only whether there was a parent is kept, since a pointer could not be written into an
    // expected string.
    void warning(QWidget* parent, const QString& title, const QString& text) override
    {
        calls << QString("warning|%1|%2|%3").arg(parent ? "parent" : "none", title, text);
    }
    QMessageBox::StandardButton question(QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override
    {
        // The first arg call fills %1 and %2 together, and each later one fills the lowest marker
        // left: %3 gets the button mask, %4 the default button.
        calls << QString("question|%1|%2|%3|%4").arg(title, text).arg(int(buttons)).arg(int(defaultButton));
        return answer;
    }
    QString openFileName(QWidget*, const QString& caption, const QString& folder,
                         const QString& filter, int options) override
    {
        calls << QString("open|%1|%2|%3|%4").arg(caption, folder, filter).arg(options);
        return fileName;
    }
    QString saveFileName(QWidget*, const QString& caption, const QString& folder,
                         const QString& filter, int options) override
    {
        calls << QString("save|%1|%2|%3|%4").arg(caption, folder, filter).arg(options);
        return fileName;
    }
    int exec(QDialog* dialog) override
    {
        calls << QString("exec|%1").arg(dialog->objectName());
        return result;
    }
    QString existingDirectory(QWidget*, const QString& caption, const QString& folder, int options) override
    {
        calls << QString("folder|%1|%2|%3").arg(caption, folder).arg(options);
        return fileName;
    }

    QStringList calls;
    QMessageBox::StandardButton answer = QMessageBox::No;
    // Shared by the open, save and folder dialogs; empty stands for a cancelled one.
    QString fileName;
    // What exec returns; a test that wants acceptance must set it.
    int result = QDialog::Rejected;
};

class DialogsTest : public ::testing::Test
{
protected:
    void SetUp() override { TestApp(); }
    // The handlers are locals of the test bodies, so the pointer to one must be dropped before the
    // next test starts.
    void TearDown() override
    {
        setDialogHandler(nullptr);
        SetDatabaseMessageBox(nullptr);
        SetDatabaseTranslator(nullptr);
    }
};

} // namespace

// Comparing the whole list at the end checks the arguments, the order and that no call was made
// twice.
TEST_F(DialogsTest, HandlerAnswersEveryKindOfDialog)
{
    CRecordingHandler handler;
    handler.answer = QMessageBox::Yes;
    handler.fileName = "/tmp/chosen.csv";
    handler.result = QDialog::Accepted;
    setDialogHandler(&handler);

    QWidget parent;
    showWarning(&parent, "Error", "Disk full");
    EXPECT_EQ(QMessageBox::Yes, askQuestion(nullptr, "Question", "Delete?",
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No));
    const int readOnly = int(QFileDialog::ReadOnly);
    EXPECT_EQ("/tmp/chosen.csv", getOpenFileName(nullptr, "Open", "/tmp", "*.csv", readOnly));
    EXPECT_EQ("/tmp/chosen.csv", getSaveFileName(nullptr, "Save", "/home", "*.txt"));
    QDialog dialog;
    dialog.setObjectName("rowEditor");
    EXPECT_EQ(QDialog::Accepted, execDialog(&dialog));

    // The save call passes no options, so its trailing 0 pins the default value. The button masks
    // are built from Qt's enum instead of being spelled out as numbers.
    const QStringList expected = {
        "warning|parent|Error|Disk full",
        QString("question|Question|Delete?|%1|%2")
            .arg(int(QMessageBox::Yes | QMessageBox::No))
            .arg(int(QMessageBox::No)),
        QString("open|Open|/tmp|*.csv|%1").arg(readOnly),
        "save|Save|/home|*.txt|0",
        "exec|rowEditor",
    };
    EXPECT_EQ(expected, handler.calls);
}

// A handler written before the folder dialog existed answers it as cancelled.
class COlderHandler : public CRecordingHandler
{
public:
    // Steps over the recorder's override to the base class, so the call is neither recorded nor
    // answered with fileName.
    QString existingDirectory(QWidget* parent, const QString& caption, const QString& folder,
                              int options) override
    {
        return CDialogHandler::existingDirectory(parent, caption, folder, options);
    }
};

TEST_F(DialogsTest, FolderDialogGoesToTheHandlerAndAHandlerWithoutAnAnswerCancels)
{
    CRecordingHandler handler;
    handler.fileName = "/srv/pages";
    setDialogHandler(&handler);
    const int options = int(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    EXPECT_EQ("/srv/pages", getExistingDirectory(nullptr, "Open Directory", "/opt/start", options));
    EXPECT_EQ(QStringList{QString("folder|Open Directory|/opt/start|%1").arg(options)}, handler.calls);

    COlderHandler older;
    // Set although it must not be used: the empty result below then shows that the base class
    // answered, not the recorder.
    older.fileName = "/srv/pages";
    setDialogHandler(&older);
    EXPECT_TRUE(getExistingDirectory(nullptr, "Open Directory", "/opt/start", options).isEmpty());
}

TEST_F(DialogsTest, WithoutHandlerQtShowsAWarningWithOneOkButton)
{
    QString seenText;
    QStringList buttons;
    // Armed before showWarning, which does not return until the box is closed. ASSERT_NE leaves
    // only the lambda, and for that the lambda has to return void.
    WhenWindowOpens(false, [&](QWidget* window) {
        QMessageBox* box = qobject_cast<QMessageBox*>(window);
        ASSERT_NE(nullptr, box);
        seenText = box->windowTitle() + "|" + box->text();
        // Collects every button, so an extra one beside Ok would lengthen the list and fail the
        // comparison.
        for (QAbstractButton* button : box->buttons())
            buttons << QString::number(int(box->standardButton(button)));
        box->button(QMessageBox::Ok)->click();
    });
    showWarning(nullptr, "Error", "Disk full");
    EXPECT_EQ("Error|Disk full", seenText);
    EXPECT_EQ(QStringList{QString::number(int(QMessageBox::Ok))}, buttons);
}

TEST_F(DialogsTest, WithoutHandlerQtShowsAnInformationBoxWithOneOkButton)
{
    QString seen;
    QStringList buttons;
    WhenWindowOpens(false, [&](QWidget* window) {
        QMessageBox* box = qobject_cast<QMessageBox*>(window);
        ASSERT_NE(nullptr, box);
        // The icon's number comes first because it is what tells this box from a warning. With an
        // empty title the string is the number, two bars and the text.
        seen = QString("%1|%2|%3").arg(int(box->icon())).arg(box->windowTitle(), box->text());
        for (QAbstractButton* button : box->buttons())
            buttons << QString::number(int(box->standardButton(button)));
        box->button(QMessageBox::Ok)->click();
    });
    showInformation(nullptr, QString(), QString::fromUtf8("Valitse v\xc3\xa4hint\xc3\xa4\xc3\xa4n yksi rivi"));
    EXPECT_EQ(QString("%1||").arg(int(QMessageBox::Information)) +
                  QString::fromUtf8("Valitse v\xc3\xa4hint\xc3\xa4\xc3\xa4n yksi rivi"),
              seen);
    EXPECT_EQ(QStringList{QString::number(int(QMessageBox::Ok))}, buttons);
}

// An information box reaches a handler that answers it, and one that does not takes it as a
// warning.
class CInformedHandler : public CRecordingHandler
{
public:
    void information(QWidget* parent, const QString& title, const QString& text) override
    {
        calls << QString("information|%1|%2|%3").arg(parent ? "parent" : "none", title, text);
    }
};

// The second handler does not override information, so the base class passes the call on to
// warning with title and text unchanged.
TEST_F(DialogsTest, InformationGoesToTheHandlerOrElseAsAWarning)
{
    CInformedHandler informed;
    setDialogHandler(&informed);
    showInformation(nullptr, QString(), "Saved");
    EXPECT_EQ(QStringList{"information|none||Saved"}, informed.calls);

    CRecordingHandler older;
    setDialogHandler(&older);
    showInformation(nullptr, "Note", "Saved");
    EXPECT_EQ(QStringList{"warning|none|Note|Saved"}, older.calls);
}

TEST_F(DialogsTest, WithoutHandlerQtAsksAndReturnsTheButtonClicked)
{
    WhenWindowOpens(false, [](QWidget* window) {
        QMessageBox* box = qobject_cast<QMessageBox*>(window);
        ASSERT_NE(nullptr, box);
        // The default is Cancel but Ok is clicked, so the Ok returned below cannot be the default
        // handed back.
        EXPECT_EQ(QMessageBox::Cancel, box->standardButton(box->defaultButton()));
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(QMessageBox::Ok, askQuestion(nullptr, "Question", "Go on?",
                                           QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel));
}

TEST_F(DialogsTest, WithoutHandlerFileDialogGetsTheOptionsAndCancelGivesEmpty)
{
    // Both start false, so the test also fails if the callback never ran.
    bool readOnly = false;
    bool ownWidgets = false;
    WhenWindowOpens(false, [&](QWidget* window) {
        QFileDialog* dialog = qobject_cast<QFileDialog*>(window);
        ASSERT_NE(nullptr, dialog);
        readOnly = dialog->testOption(QFileDialog::ReadOnly);
        ownWidgets = dialog->testOption(QFileDialog::DontUseNativeDialog);
        dialog->reject();
    });
    // DontUseNativeDialog is both an option to check and what keeps the dialog in Qt's own
    // widgets, where the callback can reach it.
    const int options = int(QFileDialog::ReadOnly | QFileDialog::DontUseNativeDialog);
    EXPECT_TRUE(getOpenFileName(nullptr, "Open", "/tmp", "*.csv", options).isEmpty());
    EXPECT_TRUE(readOnly);
    EXPECT_TRUE(ownWidgets);
}

TEST_F(DialogsTest, WithoutHandlerExecRunsTheDialog)
{
    QDialog dialog;
    WhenWindowOpens(false, [&](QWidget* window) {
        EXPECT_EQ(&dialog, window);
        dialog.accept();
    });
    EXPECT_EQ(QDialog::Accepted, execDialog(&dialog));
    // A null dialog counts as rejected, and nothing is opened.
    EXPECT_EQ(QDialog::Rejected, execDialog(nullptr));
}

TEST_F(DialogsTest, DatabaseWarningReachesTheHandlerTranslated)
{
    CRecordingHandler handler;
    setDialogHandler(&handler);
    CFixedTranslator translator;
    translator.Add("CDatabases", "Error", "Virhe");
    // The translation leaves out %2, so the expected text does not depend on the wording of the
    // database error. %1 becomes "event", the name given to OpenDatabase, not the path.
    translator.Add("CDatabases", "Failed to open database %1\nError = %2", "Avaus epäonnistui: %1");
    QCoreApplication::installTranslator(&translator);
    installDatabaseDialogs();

    CDataBaseSQLite3 db;
    // SQLite creates a missing file but not a missing folder, so this open has to fail.
    const bool opened = CDatabases::OpenDatabase("event", "/nonexistent-folder/x/event.db", db);
    // Taken out before the checks, because the ASSERT_EQ below can leave the test early.
    QCoreApplication::removeTranslator(&translator);

    EXPECT_FALSE(opened);
    ASSERT_EQ(1, handler.calls.size());
    EXPECT_EQ(QString::fromUtf8("warning|none|Virhe|Avaus epäonnistui: event"), handler.calls[0]);
}

// The 5000 does not appear in the record: by default a handler gets the title and text only.
TEST_F(DialogsTest, TimedWarningGoesToTheHandlerAsAWarningByDefault)
{
    CRecordingHandler handler;
    setDialogHandler(&handler);
    showTimedWarning(nullptr, "Warning", "Upload failed", 5000);
    EXPECT_EQ(QStringList{QString("warning|none|Warning|Upload failed")}, handler.calls);
}

// Without a handler the box shows at once, does not block the caller, and goes by itself.
TEST_F(DialogsTest, WithoutHandlerTimedWarningClosesItself)
{
    // Searches the top-level widgets afresh on each call, so the wait below never touches a
    // pointer to a box that may be gone. Matching the text keeps other message boxes out.
    const auto shown = []() -> QMessageBox*
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (QMessageBox* box = qobject_cast<QMessageBox*>(widget))
                if (box->isVisible() && box->text() == "Network down")
                    return box;
        return nullptr;
    };
    showTimedWarning(nullptr, "Warning", "Network down", 200);
    // Looked up with no event processing in between, which proves that the box is visible as soon
    // as the call returns.
    QMessageBox* box = shown();
    ASSERT_NE(nullptr, box);
    EXPECT_EQ("Warning", box->windowTitle());
    EXPECT_EQ(QMessageBox::Warning, box->icon());
    QElapsedTimer waited;
    waited.start();
    // qWait runs the event loop so that the box's 200 ms can run out. The loop ends once the box
    // is gone, and the 10 second limit turns a box that stays into a failure instead of a hang.
    while (shown() && waited.elapsed() < 10000)
        QTest::qWait(20);
    EXPECT_EQ(nullptr, shown());
}

// Print dialogs and previews reach the handler; one that does not answer them rejects the
// dialog and never repaints the preview, so no test prints by accident.
TEST_F(DialogsTest, PrintDialogAndPreviewGoToTheHandlerAndDefaultToNothingPrinted)
{
    class CPrintHandler : public CRecordingHandler
    {
    public:
        int printDialog(QDialog* dialog) override
        {
            calls << QString("print|%1").arg(dialog->objectName());
            return result;
        }
        // Calls repaint as often as the test asks; with repaints at 3, painted goes from 0 to 3.
        void printPreview(QDialog* preview, const std::function<void()>& repaint) override
        {
            calls << QString("preview|%1").arg(preview->objectName());
            for (int i = 0; i < repaints; ++i)
                repaint();
        }
        int repaints = 0;
    };
    QDialog dialog;
    dialog.setObjectName("printer");
    int painted = 0;
    const std::function<void()> repaint = [&painted] { ++painted; };

    CPrintHandler answering;
    answering.result = QDialog::Accepted;
    answering.repaints = 3;
    setDialogHandler(&answering);
    EXPECT_EQ(QDialog::Accepted, execPrintDialog(&dialog));
    execPrintPreview(&dialog, repaint);
    EXPECT_EQ(QStringList({"print|printer", "preview|printer"}), answering.calls);
    EXPECT_EQ(3, painted);

    CRecordingHandler silent;
    // Accepted here makes the Rejected below telling: it comes from the base class, not from this
    // field.
    silent.result = QDialog::Accepted;
    setDialogHandler(&silent);
    EXPECT_EQ(QDialog::Rejected, execPrintDialog(&dialog));
    execPrintPreview(&dialog, repaint);
    // Still 3 from the first handler, so the default preview did not call repaint.
    EXPECT_EQ(3, painted);
    // An empty list also shows that the print dialog was not passed on to exec, which would have
    // recorded it.
    EXPECT_TRUE(silent.calls.isEmpty());
    EXPECT_EQ(QDialog::Rejected, execPrintDialog(nullptr));
}
