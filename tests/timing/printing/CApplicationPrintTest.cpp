// What every printout of the main window shares, in the whole window: the printer it asks for,
// the paged table read from the print settings, and the quick print of a table editor, into the
// recorder and through the real helper into PDF files and the test CUPS queue.
#include "tests/timing/PrintoutTestKit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace printout;

// Checks printing from the main window by setting widgets of the form and fields of the live run,
// starting a print, and inspecting what came out. Some tests put a recorder in place first and
// compare the captured texts, flags and html; others print for real and read the text back from
// the pages. The settings have to be in place before the print starts. The last test needs a CUPS
// scheduler named by environment variables and is skipped without one.
TEST_F(CPrintoutTest, QuickPrintHeadsTheTableWithTheLiveRunNameAndTheCaptionOnly)
{
    ASSERT_TRUE(AddRow(ui().groups, {{"name", "Senior"}}));
    ui().soGroup->setCurrentIndex(ui().soGroup->findText("Senior"));
    app().raceState.name = CString("Saturday");
    app().raceState.runType.type = CRunType::Final;
    app().raceState.runType.name = CString("Sprint");
    CRaceState header;
    app().initPrintRaceState(header);
    // Proves that the application has a group to report, so the empty group in the printed header
    // below means it was left out, not that none was selected.
    ASSERT_EQ("Senior", Str(header.group));

    CHeaderRecorder recorder;
    CTableEditor* editor = AnyEditor();
    ASSERT_NE(nullptr, editor);
    const QString html = TableHtml(45);
    // Raised as the editor's signal instead of calling the application, so the connection between
    // the two is covered as well.
    emit editor->Print("Competitors", html);

    ASSERT_EQ(1u, recorder.jobs.size());
    const CPrintJobRecorder::SJob& job = recorder.jobs[0];
    EXPECT_EQ(QString("Competitors"), job.texts.title);
    EXPECT_EQ(QString(), job.texts.subTitle1);
    EXPECT_EQ(QString(), job.texts.subTitle2);
    EXPECT_EQ(&app(), job.texts.owner);
    EXPECT_EQ("Saturday", Str(recorder.headers[0].name));
    EXPECT_EQ("", Str(recorder.headers[0].group));
    EXPECT_EQ(int(CRunType::Unknown), int(recorder.headers[0].runType.type));
    EXPECT_EQ("", Str(recorder.headers[0].runType.name));
    ASSERT_EQ(1u, job.calls.size());
    const CPrintJobRecorder::SCall& call = job.calls[0];
    EXPECT_FALSE(call.toPdfData);
    EXPECT_FALSE(call.landscape);
    EXPECT_FALSE(call.printDialog);
    EXPECT_FALSE(call.preview);
    EXPECT_FALSE(call.pdf);
    EXPECT_EQ(9, call.fontSize);
    // Always portrait, with the portrait rows per page.
    EXPECT_EQ(pagedTableText(html, 20), call.html);
    // 45 rows split into 20, 21 and 4, which takes two breaks.
    EXPECT_EQ(2, call.html.count("!!PAGE_BREAK!!"));
    // The live run keeps its own type.
    EXPECT_EQ("Sprint", Str(app().raceState.runType.name));
}

TEST_F(CPrintoutTest, PagedTableReadsThePrintSettingsWhenPrinting)
{
    // The landscape threshold is 12 columns: 12 still prints portrait with 20 rows, 13 turns the
    // page and allows 10.
    struct
    {
        const char* name;
        unsigned columns;
        bool dialog, preview, pdf;
        bool landscape;
        int rowsPerPage;
    } cases[] = {
        {"no table: portrait", 0, false, false, false, false, 20},
        {"as many columns as the threshold", 12, true, false, false, false, 20},
        {"more columns than the threshold", 13, false, true, true, true, 10},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ui().printShowOptions->setChecked(c.dialog);
        ui().printPreview->setChecked(c.preview);
        ui().printToPdf->setChecked(c.pdf);
        // A new recorder for each case, so jobs[0] belongs to this case.
        CPrintJobRecorder recorder;
        CRaceState header;
        std::unique_ptr<CPrintJob> job =
            createPrintJob(&app(), &app(), &header, QString(), "T", QString(), QString());
        app().printPagedTable(*job, c.columns, TableHtml(30));
        ASSERT_EQ(1u, recorder.jobs.size());
        ASSERT_EQ(1u, recorder.jobs[0].calls.size());
        const CPrintJobRecorder::SCall& call = recorder.jobs[0].calls[0];
        EXPECT_EQ(c.landscape, call.landscape);
        EXPECT_EQ(c.dialog, call.printDialog);
        EXPECT_EQ(c.preview, call.preview);
        EXPECT_EQ(c.pdf, call.pdf);
        // 30 rows overflow the first page either way: 20 and 10 in portrait, or 10, 11 and 9 in
        // landscape.
        EXPECT_EQ(pagedTableText(TableHtml(30), c.rowsPerPage), call.html);
    }
}

TEST_F(CPrintoutTest, ChosenPrinterIsAskedForByName)
{
    ui().printerDefault->addItem("Office laser");
    ui().printerDefault->setCurrentIndex(ui().printerDefault->count() - 1);
    EXPECT_EQ(QString("Office laser"), app().printerName());
    CPrintJobRecorder recorder;
    app().QuickPrint("T", "<p>x</p>");
    ASSERT_EQ(1u, recorder.jobs.size());
    EXPECT_EQ(QString("Office laser"), recorder.jobs[0].texts.printerName);
}

TEST_F(CPrintoutTest, QuickPrintPagesRepeatTheCaptionsAndKeepTheRowsInOrder)
{
    ui().printToPdf->setChecked(true);
    app().raceState.name = CString("Saturday");
    app().QuickPrint("Competitors", TableHtml(45));
    ASSERT_EQ(1, Pdfs().size());
    const QString pdf = Pdfs()[0];
    ASSERT_EQ(3, PdfPages(pdf));
    // A find result of 0 means the value begins with the A4 size; whatever follows it is accepted.
    EXPECT_EQ(0u, PdfInfo(pdf, "Page size").find("595 x 842 pts"));
    // First and last row of each page, both inclusive. Later pages hold 21 rows, one more than the
    // first.
    const int ranges[3][2] = {{1, 20}, {21, 41}, {42, 45}};
    for (int page = 1; page <= 3; ++page)
    {
        SCOPED_TRACE(page);
        const QString text = PdfPageText(pdf, page);
        EXPECT_TRUE(text.contains("Kart number")) << text.toStdString();
        EXPECT_TRUE(text.contains("Competitor name"));
        EXPECT_TRUE(text.contains("Competitors"));
        EXPECT_TRUE(text.contains("Saturday"));
        ExpectRowsInOrder(text, ranges[page - 1][0], ranges[page - 1][1]);
    }
}

TEST_F(CPrintoutTest, WideTablePrintsOnLandscapePages)
{
    ui().printToPdf->setChecked(true);
    CRaceState header;
    {
        // The inner scope destroys the job before the PDF files are counted.
        std::unique_ptr<CPrintJob> job =
            createPrintJob(&app(), &app(), &header, QString(), "Wide", QString(), QString());
        app().printPagedTable(*job, 13, TableHtml(25));
    }
    ASSERT_EQ(1, Pdfs().size());
    const QString pdf = Pdfs()[0];
    EXPECT_EQ(0u, PdfInfo(pdf, "Page size").find("842 x 595 pts")) << PdfInfo(pdf, "Page size");
    // Ten rows on the first landscape page, one more on later ones.
    ASSERT_EQ(3, PdfPages(pdf));
    ExpectRowsInOrder(PdfPageText(pdf, 1), 1, 10);
    ExpectRowsInOrder(PdfPageText(pdf, 2), 11, 21);
    ExpectRowsInOrder(PdfPageText(pdf, 3), 22, 25);
    EXPECT_TRUE(PdfPageText(pdf, 3).contains("Kart number"));
}

TEST_F(CPrintoutTest, NotSelectedPrintsOnTheDefaultQueue)
{
    const char* queue = getenv("LW_TEST_PRINTER");
    const char* output = getenv("LW_TEST_PRINTER_OUTPUT");
    if (!queue || !output || !getenv("CUPS_SERVER"))
        GTEST_SKIP() << "no private CUPS scheduler (scripts/cups start DIR, then export its lines)";
    // One job at a time on the shared queue; this process's default queue is the test's.
    const std::string lockPath = std::string(output) + ".lock";
    // The lock file sits beside the output file. flock waits here while another process holds the
    // lock, so two runs never mix their output.
    const int lock = open(lockPath.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(0, flock(lock, LOCK_EX));
    // A file left by an earlier job would satisfy the wait below at once.
    QFile::remove(output);
    const char* oldDest = getenv("LPDEST");
    // Copied, because setenv may invalidate the pointer that getenv returned.
    const std::string kept = oldDest ? oldDest : "";
    setenv("LPDEST", queue, 1);
    ui().printerDefault->setCurrentIndex(0);
    EXPECT_EQ(QString(queue), app().printerName());
    app().QuickPrint("Competitors", TableHtml(5));
    QString text;
    // Waits up to 600 times 0.1 s, one minute. Driver 5 is the last row, so a partly written page
    // does not end the wait.
    for (int i = 0; i < 600 && !text.contains("Driver 5"); ++i)
    {
        usleep(100000);
        if (QFile::exists(output))
            text = PdfPageText(output, 1);
    }
    // An unset variable is not the same as an empty one, so it is removed again if it was not
    // there before.
    if (oldDest)
        setenv("LPDEST", kept.c_str(), 1);
    else
        unsetenv("LPDEST");
    ExpectRowsInOrder(text, 1, 5);
    EXPECT_TRUE(text.contains("Kart number"));
    flock(lock, LOCK_UN);
    close(lock);
}
