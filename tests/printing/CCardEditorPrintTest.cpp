// Printing from the layout designer and the card-printer commands: the page rendered onto an
// image, the debug lines, the printer object's life, the raw steps with the fake printer, and what
// reaches the private CUPS scheduler's queues, read back with poppler's tools, zbarimg and ipptool.
#include "timing/printing/CCardEditor.h"

#include "common/widgets/QtConvert.h"
#include "tests/printing/CardEditorTestKit.h"
#include "tests/widgets/PictureKit.h"
#include "timing/printing/CCardBarcodeItem.h"
#include "timing/printing/CGripItem.h"
#include "timing/printing/CRawPrinter.h"
#include "timing/printing/CScene.h"

#include <QFile>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{

// The toolkit's debug lines while it lives.
class SDebugLines
{
public:
    // Qt calls the message handler as a plain function with no user data, so the lines are kept in
    // a static list and not in the object. Clearing it first keeps the lines of an earlier test
    // out of the next comparison. Two objects alive at once would share the one list.
    SDebugLines()
    {
        Lines().clear();
        previous = qInstallMessageHandler(&SDebugLines::Keep);
    }
    ~SDebugLines() { qInstallMessageHandler(previous); }
    static QStringList& Lines()
    {
        static QStringList lines;
        return lines;
    }
    // The lines that start with one of the prefixes, in order.
    static QStringList Starting(const QStringList& prefixes)
    {
        // Lines keep the order in which they were logged, not the order of the prefixes, so tests
        // can compare the result as a sequence.
        QStringList found;
        for (const QString& line : Lines())
            for (const QString& prefix : prefixes)
                if (line.startsWith(prefix))
                {
                    found << line;
                    // Without the break, a line that fits two prefixes would be listed twice.
                    break;
                }
        return found;
    }

private:
    static void Keep(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        // Warnings and other message types are neither kept nor handed to the previous handler
        // while the object lives.
        if (type == QtDebugMsg)
            Lines() << text;
    }
    QtMessageHandler previous = nullptr;
};

// Runs a program to its end and returns its standard output as UTF-8. When the caller passes code,
// it receives the exit code, or -1 when the program crashed or was killed.
QString RunTool(const QString& program, const QStringList& arguments, int* code = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    // A program gets two minutes. The second wait after the kill lets QProcess take in the end of
    // the process, so that exitStatus() below reports a crash and the code becomes -1.
    if (!process.waitForFinished(120000))
    {
        process.kill();
        process.waitForFinished();
    }
    if (code)
        *code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString Hex(const QByteArray& bytes)
{
    // Bytes come out as lower-case pairs with spaces, 1B4D4F0D as "1b 4d 4f 0d", so a failed
    // comparison of control characters stays readable.
    return QString::fromLatin1(bytes.toHex(' '));
}

// A layout file of the ID card in landscape with the given item lines.
QString WriteLayout(const QTemporaryDir& dir, const QStringList& items)
{
    // The name is fixed, so a second layout in the same directory replaces the first.
    const QString path = dir.filePath(QStringLiteral("card.lay"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{0,1,}\n");
    for (const QString& item : items)
        file.write(item.toUtf8() + "\n");
    return path;
}

// The text goes in as base64 of its UTF-8 form, so a comma or brace in a path cannot split the
// line. Base64 has no percent sign either, so the later arg() calls cannot take part of the text
// for a placeholder. Coordinates get four decimals: 100 becomes 100.0000.
QString ItemLine(int kind, const QString& text, QRectF box)
{
    return QStringLiteral("{%1,%2,%3,%4,%5,%6,0,,0}")
        .arg(kind)
        .arg(QString::fromLatin1(text.toUtf8().toBase64()))
        .arg(box.x(), 0, 'f', 4)
        .arg(box.y(), 0, 'f', 4)
        .arg(box.width(), 0, 'f', 4)
        .arg(box.height(), 0, 'f', 4);
}

// A designer showing the ID card in landscape with a red picture at (100, 50), 200 x 100.
std::unique_ptr<CCardEditor> RedPictureCard(const QTemporaryDir& dir)
{
    // The 2:1 shape is that of the 200 x 100 box, so scaling that keeps the aspect ratio leaves no
    // margin inside the box.
    QImage red(40, 20, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QString picture = dir.filePath(QStringLiteral("red.png"));
    // The item line carries just the path of the picture, so the file has to exist before the
    // layout is loaded.
    EXPECT_TRUE(red.save(picture));
    auto designer = NewDesigner();
    designer->setCameraEnabled(false);
    EXPECT_TRUE(designer->loadLayout(WriteLayout(dir, {ItemLine(2, picture, QRectF(100, 50, 200, 100))}), false));
    return designer;
}

// An image of 2026 x 1500 at 600 dpi, filled grey outside what is drawn on it.
QImage DevicePage()
{
    QImage image(2026, 1500, QImage::Format_ARGB32);
    // Qt stores the resolution per metre: 23622 x 0.0254 is 599.9988, which rounds to the 600 dpi
    // expected in the debug lines.
    image.setDotsPerMeterX(23622);
    image.setDotsPerMeterY(23622);
    // Grey passes neither IsWhite nor IsRed, so pixels the rendering left alone can be told from
    // the page and from the picture.
    image.fill(Qt::gray);
    return image;
}

bool IsWhite(QRgb pixel)
{
    // The limit allows a pixel to be slightly off pure white, while the grey of DevicePage, about
    // 160 in each channel, stays well below it.
    return qRed(pixel) > 250 && qGreen(pixel) > 250 && qBlue(pixel) > 250;
}
bool IsRed(QRgb pixel)
{
    return qRed(pixel) > 240 && qGreen(pixel) < 15 && qBlue(pixel) < 15;
}

// Answers the print dialog and the preview in place of the operator.
struct SPrintDialogs : SDialogs
{
    // The printer name is set before the answer is given, so a rejected dialog has changed the
    // printer as well. The cancelled-options test on the CUPS queues depends on that. An empty
    // pickPrinter leaves the name alone.
    int printDialog(QDialog* dialog) override
    {
        ++printDialogs;
        if (pickPrinter.size())
            if (auto* print = qobject_cast<QPrintDialog*>(dialog))
                print->printer()->setPrinterName(pickPrinter);
        return accept ? QDialog::Accepted : QDialog::Rejected;
    }
    void printPreview(QDialog* preview, const std::function<void()>& repaint) override
    {
        // Parent and flags are noted while the dialog is at hand, so the test can check them after
        // the click has returned.
        previewParent = preview->parent();
        previewFlags = preview->windowFlags();
        // No preview window is shown; the callback is run directly, as many times as the test
        // asks, and with the default of 0 nothing is painted.
        for (int i = 0; i < repaints; ++i)
            repaint();
    }
    // Dialogs are cancelled unless a test asks for something else.
    bool accept = false;
    QString pickPrinter;
    int printDialogs = 0;
    int repaints = 0;
    QObject* previewParent = nullptr;
    Qt::WindowFlags previewFlags;
};

struct SCommand
{
    // The operation name labels failures through SCOPED_TRACE, and the button name finds the
    // widget that must do the same as the method in call.
    const char* operation;
    const char* button;
    QByteArray bytes;
    void (CCardEditor::*call)();
};

const std::vector<SCommand>& Commands()
{
    // The bytes are spelled out here and not taken from the designer, so a change to what it sends
    // makes the tests fail.
    static const std::vector<SCommand> commands = {
        {"moveToChipEncoder", "toChipCoder", QByteArray::fromHex("1B4D530D"), &CCardEditor::moveToChipEncoder},
        {"moveToRfidEncoder", "moveToRFID", QByteArray::fromHex("1B4D434C0D"), &CCardEditor::moveToRfidEncoder},
        {"moveToPrintReady", "cardMoveToPrintPosition", QByteArray::fromHex("1B4D49420D"),
         &CCardEditor::moveToPrintReady},
        {"ejectCard", "ejectCard", QByteArray::fromHex("1B4D4F0D"), &CCardEditor::ejectCard},
        {"rejectCard", "cardReject", QByteArray::fromHex("1B4D52420D"), &CCardEditor::rejectCard},
        {"moveThroughPrinter", "cardMoveThroughPrinter", QByteArray::fromHex("1B4D4D0D"),
         &CCardEditor::moveThroughPrinter},
    };
    return commands;
}

// The fake printer in place of CUPS while it lives.
struct SFakePrinter
{
    SFakePrinter()
    {
        // The factory captures this, so the object must stay where it is for as long as a command
        // may run. The destructor takes the factory out again.
        SetRawPrinterFactory([this] { return std::unique_ptr<CRawPrinter>(new CFakeRawPrinter(log)); });
    }
    ~SFakePrinter() { SetRawPrinterFactory(nullptr); }
    // The log belongs to this struct and not to the printer, so the calls can still be read after
    // the designer has let its printer go. Entries in log.failing name the steps that are to fail.
    CFakeRawPrinter::SLog log;
};

std::string DefaultPrinterName()
{
    // QPrinter needs the application object, so that is made first.
    TestApp();
    return QPrinter(QPrinter::HighResolution).printerName().toStdString();
}

} // namespace

TEST(CCardEditorPrintTest, TheIdCardInLandscapeIsDrawnAtScaleTwoFromTheTopLeftCorner)
{
    QTemporaryDir dir;
    auto designer = RedPictureCard(dir);
    SDebugLines debug;
    QImage image = DevicePage();
    designer->renderPage(&image);
    // 2026 / 1013 = 2 is smaller than 1500 / 638: the page, white inside its one-pixel edge,
    // ends at x 2026 and y 1276.
    const QRgb fill = QColor(Qt::gray).rgb();
    // Probes sit one pixel inside the middle of each side. The page is 1013 x 2 = 2026 wide and
    // 638 x 2 = 1276 high, so its last column is 2025 and its last row 1275.
    EXPECT_TRUE(IsWhite(image.pixel(1, 638)));
    EXPECT_TRUE(IsWhite(image.pixel(2024, 638)));
    EXPECT_TRUE(IsWhite(image.pixel(1013, 1)));
    EXPECT_TRUE(IsWhite(image.pixel(1013, 1274)));
    // The colour of the edge is left open; it is enough that the outermost pixels were drawn on.
    EXPECT_NE(fill, image.pixel(0, 638));
    EXPECT_NE(fill, image.pixel(2025, 638));
    EXPECT_NE(fill, image.pixel(1013, 0));
    EXPECT_NE(fill, image.pixel(1013, 1275));
    // Row 1276 is the first below the page. Grey from there down shows that the page is neither
    // centred nor stretched to the 1500 rows.
    EXPECT_EQ(fill, image.pixel(1013, 1276));
    EXPECT_EQ(fill, image.pixel(1013, 1499));
    EXPECT_EQ(fill, image.pixel(2025, 1400));
    // The picture at (100, 50), 200 x 100, covers exactly (200, 100) to (600, 300).
    EXPECT_TRUE(IsRed(image.pixel(200, 100)));
    EXPECT_TRUE(IsRed(image.pixel(599, 299)));
    // One pixel beyond each of the four sides must already be white, so a shift or a blurred
    // border of a single pixel fails.
    EXPECT_TRUE(IsWhite(image.pixel(199, 200)));
    EXPECT_TRUE(IsWhite(image.pixel(600, 200)));
    EXPECT_TRUE(IsWhite(image.pixel(400, 99)));
    EXPECT_TRUE(IsWhite(image.pixel(400, 300)));
    // Whole lines are compared, including their inner spaces and order. The factor 0.5 is 300 /
    // 600, layout dpi over printer dpi, the inverse of the scale of 2 at which the page is drawn.
    EXPECT_EQ(QStringList({"Printer dpi    600", "Layout dpi     300", "Scale factor   0.5",
                           "Layout size    QRectF(0,0 1013x638)", "Printer size   2026 1500"}),
              SDebugLines::Starting({"Printer dpi", "Layout dpi", "Scale factor", "Layout size", "Printer size"}));
}

TEST(CCardEditorPrintTest, ASelectedItemPrintsWithoutItsGripsAndStaysSelected)
{
    QTemporaryDir dir;
    auto designer = RedPictureCard(dir);
    // The page without a selection is the reference for the second rendering.
    QImage unselected = DevicePage();
    designer->renderPage(&unselected);
    auto* item = dynamic_cast<CGripItem<CCardPixmapItem>*>(designer->items().first());
    ASSERT_TRUE(item);
    item->setSelected(true);
    designer->updateSelectedItems();
    // The grips must be there before the second rendering, otherwise the comparison of the images
    // would prove nothing.
    ASSERT_EQ(4, item->grips.size());
    QImage selected = DevicePage();
    designer->renderPage(&selected);
    EXPECT_TRUE(picture::SamePicture(unselected, selected));
    EXPECT_TRUE(item->isSelected());
    // Rendering may hide the grips only for its own duration: afterwards the selection, the four
    // visible grips and the current item must be as before.
    ASSERT_EQ(4, item->grips.size());
    for (ItemGrabber* grip : item->grips)
        EXPECT_TRUE(grip->isVisible());
    EXPECT_EQ(static_cast<CEditorItem*>(item), designer->currentItem());
}

TEST(CCardEditorPrintTest, ThePreviewHasTheDesignerAsParentAndEachRepaintPrintsThePage)
{
    QTemporaryDir dir;
    auto designer = RedPictureCard(dir);
    SPrintDialogs dialogs;
    dialogs.repaints = 2;
    SDebugLines debug;
    Child<QPushButton>(*designer, "printPreview")->click();
    EXPECT_EQ(designer.get(), dialogs.previewParent);
    EXPECT_TRUE(dialogs.previewFlags & Qt::Window);
    EXPECT_EQ(0, dialogs.printDialogs);
    // The printer's page whole, then one page rendering per repaint.
    const QStringList lines = SDebugLines::Starting({"Printer size", "Printer dpi"});
    // Two lines when the preview opens plus two for each of the two repaints make six.
    ASSERT_EQ(2 + 2 * 2, lines.size()) << lines.join(" | ").toStdString();
    // The two kinds of output differ in order and spacing. The printer's own page logs size before
    // dpi; a page rendering logs dpi before size, with one space more in each line. The numbers
    // depend on the default printer, so only their form is checked.
    EXPECT_TRUE(QRegularExpression("^Printer size  \\d+ \\d+$").match(lines.at(0)).hasMatch()) << lines.at(0).toStdString();
    EXPECT_TRUE(QRegularExpression("^Printer dpi   \\d+$").match(lines.at(1)).hasMatch()) << lines.at(1).toStdString();
    EXPECT_TRUE(QRegularExpression("^Printer dpi    \\d+$").match(lines.at(2)).hasMatch()) << lines.at(2).toStdString();
    EXPECT_TRUE(QRegularExpression("^Printer size   \\d+ \\d+$").match(lines.at(3)).hasMatch()) << lines.at(3).toStdString();
    EXPECT_EQ(nullptr, designer->printerObject());
}

TEST(CCardEditorPrintTest, ACancelledPrintDialogKeepsThePrinterObjectAndPrintsNothing)
{
    QTemporaryDir dir;
    auto designer = RedPictureCard(dir);
    SPrintDialogs dialogs;
    SDebugLines debug;
    Child<QPushButton>(*designer, "printerOptions")->click();
    EXPECT_EQ(1, dialogs.printDialogs);
    // The pointer is remembered so that the second dialog can be shown to reuse this very object.
    QPrinter* kept = designer->printerObject();
    ASSERT_NE(nullptr, kept);
    EXPECT_EQ(QPageLayout::Landscape, kept->pageLayout().orientation());
    // A rendering would have logged its size and dpi, so an empty list means no page was drawn.
    EXPECT_TRUE(SDebugLines::Starting({"Printer size", "Printer dpi"}).isEmpty());
    // The next dialog runs on the same object.
    Child<QPushButton>(*designer, "printerOptions")->click();
    EXPECT_EQ(kept, designer->printerObject());
}

TEST(CCardEditorPrintTest, EachCommandSendsItsBytesAsOneRawDocumentInTheSpoolerSteps)
{
    const std::string printer = DefaultPrinterName();
    for (const SCommand& command : Commands())
    {
        SCOPED_TRACE(command.operation);
        for (bool byButton : {false, true})
        {
            // A new designer for each run starts without a printer object left from the run
            // before.
            auto designer = NewDesigner();
            SFakePrinter fake;
            SDebugLines debug;
            if (byButton)
                Child<QPushButton>(*designer, command.button)->click();
            else
                ((*designer).*command.call)();
            // The full call list is compared, so a step that is added, missing or out of order
            // fails, as does a write split in two.
            EXPECT_EQ(std::vector<std::string>({"Open " + printer, "StartDocument Printer command | RAW", "StartPage",
                                                "Write " + command.bytes.toHex().toStdString(), "EndPage",
                                                "EndDocument", "Close"}),
                      fake.log.calls);
            EXPECT_EQ(Hex(command.bytes), Hex(toQByteArray(fake.log.written)));
            QString bytesText;
            // The expected line is built by QDebug itself, because the quoting and escaping of the
            // bytes is Qt's. trimmed() removes the space QDebug leaves at the end.
            QDebug(&bytesText) << "Writing text to printer" << command.bytes;
            // Prefixes of the failure messages are included in the filter, so an unexpected
            // failure line breaks the comparison too.
            EXPECT_EQ(QStringList({"Job is set.", bytesText.trimmed(), "printer write success true", "closing doc",
                                   "closing printer"}),
                      SDebugLines::Starting({"Job is set.", "Writing text", "printer write", "closing", "Printer opening",
                                             "Couldn't", "could not"}));
            EXPECT_EQ(nullptr, designer->printerObject());
        }
    }
}

TEST(CCardEditorPrintTest, AFailedStepSkipsWhatFollowsButEndsWhatWasStarted)
{
    struct SCase
    {
        const char* failing;
        std::vector<std::string> calls;
        QStringList lines;
    };
    const std::string open = "Open " + DefaultPrinterName();
    const std::string write = "Write 1b4d434c0d";
    // The failing call itself is logged, and then only what had been started is ended. When
    // StartPage fails, EndDocument and Close follow but no EndPage; when Open fails, not even
    // Close is called. A failed Write still runs all closing steps and shows just in the missing
    // success line.
    const std::vector<SCase> cases = {
        {"Open", {open}, {"Printer opening Failed"}},
        {"StartDocument", {open, "StartDocument Printer command | RAW", "Close"}, {"Couldn't create job", "closing printer"}},
        {"StartPage",
         {open, "StartDocument Printer command | RAW", "StartPage", "EndDocument", "Close"},
         {"Job is set.", "could not start printer", "closing doc", "closing printer"}},
        {"Write",
         {open, "StartDocument Printer command | RAW", "StartPage", write, "EndPage", "EndDocument", "Close"},
         {"Job is set.", "Writing text to printer", "closing doc", "closing printer"}},
        {"EndDocument",
         {open, "StartDocument Printer command | RAW", "StartPage", write, "EndPage", "EndDocument", "Close"},
         {"Job is set.", "Writing text to printer", "printer write success true", "closing doc", "closing printer"}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.failing);
        auto designer = NewDesigner();
        SFakePrinter fake;
        fake.log.failing = {c.failing};
        SDebugLines debug;
        designer->moveToRfidEncoder();
        EXPECT_EQ(c.calls, fake.log.calls);
        QStringList lines = SDebugLines::Starting({"Job is set.", "Writing text", "printer write", "closing",
                                                   "Printer opening", "Couldn't", "could not"});
        // The logged line goes on with the bytes, so it is cut to its fixed beginning to match the
        // table.
        for (QString& line : lines)
            if (line.startsWith("Writing text to printer"))
                line = "Writing text to printer";
        EXPECT_EQ(c.lines, lines);
        EXPECT_EQ(nullptr, designer->printerObject());
    }
}

// The private CUPS scheduler of the tests (scripts/cups): a capture queue per test, whose device
// writes each job's data to a file, made the default destination of this process.
class CCardPrinterQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        server = qEnvironmentVariable("CUPS_SERVER");
        if (server.isEmpty() || !qEnvironmentVariableIsSet("LW_TEST_PRINTER"))
            GTEST_SKIP() << "no private CUPS scheduler (scripts/cups start DIR, then export its lines)";
        ASSERT_TRUE(dir.isValid());
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing; TearDown uses the difference to restore either state.
        defaultBefore = qgetenv("PRINTER");
        for (const char* suffix : {"a", "b"})
        {
            // Process id and counter keep names apart between test processes on the same scheduler
            // and between tests in one process. The counter rises for each queue, so the first
            // pair ends in 1-a and 2-b.
            const QString name = QStringLiteral("lw-card-%1-%2-%3").arg(getpid()).arg(++made).arg(suffix);
            int code = -1;
            // The place of -E matters to lpadmin: after -p it enables the queue and lets it accept
            // jobs, before it, it asks for encryption.
            RunTool("lpadmin", {"-p", name, "-E", "-v", "capture:" + Output(name)}, &code);
            ASSERT_EQ(0, code) << "lpadmin could not add " << name.toStdString();
            // A queue is listed after it was added successfully, so TearDown removes just those.
            queues << name;
        }
        MakeDefault(queues.at(0));
    }
    void TearDown() override
    {
        for (const QString& name : queues)
            RunTool("lpadmin", {"-x", name});
        if (defaultBefore.isNull())
            qunsetenv("PRINTER");
        else
            qputenv("PRINTER", defaultBefore);
    }

    // CUPS reads the default destination from PRINTER, so the change affects this process and the
    // tools it starts, not the scheduler.
    static void MakeDefault(const QString& queue) { qputenv("PRINTER", queue.toUtf8()); }
    QString Output(const QString& queue) const { return dir.filePath(queue + ".bin"); }
    // What the queue's device received of its last job, once the job has run.
    QByteArray Captured(const QString& queue) const
    {
        QFile file(Output(queue));
        // The wait is for the file to exist. A test that prints twice to one queue must remove the
        // file in between, or it reads the earlier job again.
        EXPECT_TRUE(QTest::qWaitFor([&file] { return file.exists(); }, 60000)) << queue.toStdString();
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        return file.readAll();
    }
    // The queue's jobs read back with ipptool: one line "id,name,state,format" a job.
    QStringList Jobs(const QString& queue, const char* which) const
    {
        // The server may be a socket path, whose slashes would end the host part of the URI.
        // Percent-encoded, a path such as /run/x.sock becomes %2Frun%2Fx.sock and stays one piece.
        const QString uri = "ipp://" + QString::fromLatin1(QUrl::toPercentEncoding(server)) + "/printers/" + queue;
        int code = -1;
        const QString csv = RunTool("ipptool", {"-c", "-d", QString("which=") + which, uri,
                                                QStringLiteral(LW_TEST_DATA_DIR "/get-jobs.test")},
                                    &code);
        EXPECT_EQ(0, code) << csv.toStdString();
        QStringList lines = csv.split('\n', Qt::SkipEmptyParts);
        // With the heading row gone, the size of the list is the number of jobs.
        if (!lines.isEmpty() && lines.first().startsWith("job-id"))
            lines.removeFirst();
        return lines;
    }

    QString server;
    QTemporaryDir dir;
    QStringList queues;
    QByteArray defaultBefore;
    // The counter is static because googletest makes a new fixture object for each test.
    static int made;
};
int CCardPrinterQueueTest::made = 0;

TEST_F(CCardPrinterQueueTest, EachCommandReachesTheDefaultQueueByteForByteAsARawJobNamedPrinterCommand)
{
    auto designer = NewDesigner();
    int jobs = 0;
    for (const SCommand& command : Commands())
    {
        SCOPED_TRACE(command.operation);
        // Captured() returns as soon as the file exists, so the previous command's output has to
        // go first.
        QFile::remove(Output(queues.at(0)));
        ((*designer).*command.call)();
        ++jobs;
        const QByteArray captured = Captured(queues.at(0));
        // The bytes as the table writes them, compared by cmp.
        const QString expected = dir.filePath(QStringLiteral("expected.bin"));
        QFile file(expected);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(command.bytes);
        // Closing writes the buffered bytes out before cmp opens the file.
        file.close();
        int code = -1;
        const QString said = RunTool("cmp", {expected, Output(queues.at(0))}, &code);
        EXPECT_EQ(0, code) << said.toStdString() << " captured " << Hex(captured).toStdString();
        EXPECT_EQ(nullptr, designer->printerObject());
        const QStringList done = Jobs(queues.at(0), "completed");
        // Finished jobs stay in the queue's history, so after the third command three must be
        // listed: one job per command, none split or repeated.
        ASSERT_EQ(jobs, done.size());
        EXPECT_TRUE(done.last().endsWith(",Printer command,completed,application/vnd.cups-raw"))
            << done.last().toStdString();
    }
    EXPECT_TRUE(Jobs(queues.at(0), "not-completed").isEmpty());
}

TEST_F(CCardPrinterQueueTest, ACancelledPrinterOptionsDialogSendsTheNextCommandToTheQueueChosenThere)
{
    auto designer = NewDesigner();
    SPrintDialogs dialogs;
    // accept stays false, so the dialog is cancelled; the choice survives because it was made on
    // the printer object the designer keeps.
    dialogs.pickPrinter = queues.at(1);
    Child<QPushButton>(*designer, "printerOptions")->click();
    ASSERT_NE(nullptr, designer->printerObject());
    EXPECT_EQ(queues.at(1), designer->printerObject()->printerName());
    Child<QPushButton>(*designer, "ejectCard")->click();
    EXPECT_EQ(Hex(QByteArray::fromHex("1B4D4F0D")), Hex(Captured(queues.at(1))));
    EXPECT_EQ(nullptr, designer->printerObject());
    // The default queue must have received nothing, which shows that the command followed the
    // chosen printer.
    EXPECT_FALSE(QFile::exists(Output(queues.at(0))));
    // An accepted dialog prints the page to the chosen queue and lets the printer object go.
    dialogs.accept = true;
    // The bytes of the eject command are still in this file and would otherwise be read as the
    // printed page.
    QFile::remove(Output(queues.at(1)));
    Child<QPushButton>(*designer, "printerOptions")->click();
    EXPECT_TRUE(Captured(queues.at(1)).startsWith("%PDF-"));
    EXPECT_EQ(nullptr, designer->printerObject());
}

TEST_F(CCardPrinterQueueTest, ADocumentTheQueueRefusesIsCancelledAndNoJobWaits)
{
    CCupsRawPrinter raw;
    ASSERT_TRUE(raw.Open(toCString(queues.at(0))));
    // The scheduler answers for the document only when it has ended.
    ASSERT_TRUE(raw.StartDocument(CString("Printer command"), CString("application/x-lapwright-none")));
    // Each step up to EndPage is expected to succeed although the format is refused; the failure
    // appears first at EndDocument.
    EXPECT_TRUE(raw.StartPage());
    unsigned written = 0;
    EXPECT_TRUE(raw.Write(CByteArray("\x1bMO\r", 4), written));
    EXPECT_EQ(4u, written);
    EXPECT_TRUE(raw.EndPage());
    EXPECT_FALSE(raw.EndDocument());
    EXPECT_TRUE(raw.Close());
    EXPECT_TRUE(Jobs(queues.at(0), "not-completed").isEmpty());
    const QStringList done = Jobs(queues.at(0), "completed");
    ASSERT_EQ(1, done.size());
    EXPECT_TRUE(done.first().startsWith(QString::number(raw.jobId()) + ",Printer command,canceled"))
        << done.first().toStdString();
    // A cancelled job must not have reached the device, which would have created the file.
    EXPECT_FALSE(QFile::exists(Output(queues.at(0))));
}

TEST_F(CCardPrinterQueueTest, AnUnknownPrinterDoesNotOpenAndNoJobIsMade)
{
    CCupsRawPrinter raw;
    EXPECT_FALSE(raw.Open(CString("lw-card-no-such-queue")));
    // Starting a document after a failed Open must fail as well, and the job id stays 0.
    EXPECT_FALSE(raw.StartDocument(CString("Printer command"), CString("RAW")));
    EXPECT_EQ(0, raw.jobId());
    EXPECT_FALSE(raw.Open(CString("")));
}

TEST_F(CCardPrinterQueueTest, DirectPrintToTheTestQueueGivesALandscapePdfWithTheBarcodeFontAndAReadableBarcode)
{
    const QString queue = qEnvironmentVariable("LW_TEST_PRINTER");
    const QString output = qEnvironmentVariable("LW_TEST_PRINTER_OUTPUT");
    ASSERT_FALSE(output.isEmpty());
    // One job at a time on the shared queue.
    const std::string lockPath = output.toStdString() + ".lock";
    // The lock file sits beside the output file, and flock() waits until another test process has
    // let go of it.
    const int lock = open(lockPath.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(0, flock(lock, LOCK_EX));
    // Removed while the lock is held, so what appears next comes from this test's job.
    QFile::remove(output);
    MakeDefault(queue);
    {
        auto designer = NewDesigner();
        designer->setCameraEnabled(false);
        ASSERT_TRUE(designer->loadLayout(
            WriteLayout(dir, {ItemLine(5, QStringLiteral("LW2026"), QRectF(60, 180, 880, 260))}), false));
        designer->directPrint();
        EXPECT_EQ(nullptr, designer->printerObject());
    }
    // The scheduler writes the file when the job has run.
    ASSERT_TRUE(QTest::qWaitFor(
        [&output] {
            QFile file(output);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("%%EOF");
        },
        60000));
    const QString info = RunTool("pdfinfo", {output});
    const QRegularExpressionMatch size = QRegularExpression("Page size:\\s+([0-9.]+) x ([0-9.]+) pts").match(info);
    ASSERT_TRUE(size.hasMatch()) << info.toStdString();
    // Wider than high means landscape.
    EXPECT_GT(size.captured(1).toDouble(), size.captured(2).toDouble()) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.toStdString();
    EXPECT_TRUE(RunTool("pdffonts", {output}).contains("code39"));
    // With -singlefile the tool adds no page number, so the image is exactly page.png, the name
    // zbarimg is given next.
    RunTool("pdftoppm", {"-r", "150", "-png", "-singlefile", output, dir.filePath("page")});
    EXPECT_EQ(QStringLiteral("LW2026"), RunTool("zbarimg", {"--raw", "-q", dir.filePath("page.png")}).trimmed());
    // The printed card, kept for a look.
    QFile::remove(LW_TEST_BINARY_DIR "/card-print.png");
    QFile::copy(dir.filePath("page.png"), LW_TEST_BINARY_DIR "/card-print.png");
    flock(lock, LOCK_UN);
    close(lock);
}
