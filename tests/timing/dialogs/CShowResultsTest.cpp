// The results view of a stored run: the twelve-kart run written to bytes as the results table
// keeps it, shown with a few of its columns, moved by hand and written back. What a result
// row does not hold (lap times, penalties, sectors, record numbers) must come back whole;
// bytes that do not read are reported and never written; printing goes to a PDF that
// pdftotext reads, or asks the print dialog through the dialogs seam.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "timing/dialogs/CShowResults.h"
#include "common/base/CStream.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"
#include "common/widgets/CTableEditor.h"
#include "tests/timing/PrintTestKit.h"
#include "tests/timing/TwelveKartRun.h"
#include "timing/printing/PrintJobs.h"
#include "timing/race/CResultWidget.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace twelvekarts;

// The view gets only these five columns, so the other data of a record can survive a write only if
// it is taken from the run and not rebuilt from the row. Cells are looked up by the second,
// lower-case name.
CRow Columns()
{
    CRow columns;
    columns.Append(CString("Pos"), CString("pos"), CVariant::number);
    columns.Append(CString("No."), CString("number"), CVariant::string);
    columns.Append(CString("Surname"), CString("surname"), CVariant::string);
    columns.Append(CString("Laps"), CString("lap"), CVariant::number);
    columns.Append(CString("Flag"), CString("flag"), CVariant::number);
    return columns;
}

// An empty list gives an empty string, and three values give for example "1,2,3". The element type
// must be one that std::to_string takes.
template <class T> std::string List(const CArray<T>& list)
{
    std::string text;
    for (unsigned i = 0; i < list.count; ++i)
        text += (i ? "," : "") + std::to_string(list.data[i]);
    return text;
}

// Everything of a record that its result row does not carry, and its laps.
std::string Laps(const CLapRecord& r)
{
    // The surname stands between two bars, so a search for "|" + surname + "|" cannot hit part of
    // a longer name. The row a record stands in is not written, which lets a moved record still
    // compare equal to its old text.
    return std::string(r.competitor.number.c_str()) + "|" + r.competitor.surname.c_str() + "|ruid " +
           std::to_string(r.ruid) + "|laps " + std::to_string(r.lap) + ":" + List(r.laptimes) + "|positions " +
           List(r.positions) + "|penalties " + r.PenaltiesToString(true, 9999).c_str() + "|sectors " +
           List(r.sectors) + "/" + List(r.bestsectors) + "/" + List(r.secondbestsectors) + "/" +
           List(r.bestsectorlap) + "|best " + std::to_string(r.bestlap) + " " + std::to_string(r.bestlaptime) +
           "|grid " + std::to_string(r.grid) + "|flag " + std::to_string(r.flag) + "|penalty " +
           std::to_string(r.timepenalty);
}

// Turns stored bytes into one text per record, in the run's order. Comparing these texts before
// and after a write checks content and order without asking for identical bytes.
std::vector<std::string> Records(const CByteArray& bytes)
{
    CRaceState state;
    CStream stream(bytes, 0);
    // A function that returns a value cannot use a fatal assertion, so a failed read is noted and
    // the records read so far are returned.
    EXPECT_TRUE(state.Read(stream));
    CArray<CLapRecord> records;
    state.GetLapRecords(records);
    std::vector<std::string> out;
    for (unsigned i = 0; i < records.count; ++i)
        out.push_back(Laps(records.data[i]));
    return out;
}

// The row is copied out of the table first, so the cell is read from the copy and the table is not
// touched.
std::string Cell(CTableEditor* table, int row, const char* column)
{
    CRow copy = table->GetRow(row);
    return copy[column].toString(CString()).c_str();
}

// The run is played through instead of being filled by hand, so laps, positions and sectors come
// from the race code and fit together. The bytes returned are what a view reads and overwrites.
CByteArray StoredRun()
{
    scenario::CRun run(kKarts);
    run.state.name = CString("Final A");
    run.state.group = CString("Senior");
    run.RunAll(Race(3));
    return run.state.toByteArray(0, false);
}

// The member bytes plays the part of the caller's stored run: views read it and write into it. The
// member original keeps the texts of its twelve records from before any view was opened, as the
// reference for what must survive.
class ShowResultsTest : public printkit::CPrintTest
{
protected:
    void SetUp() override
    {
        // The printing kit is set up first, since the run and the views are made on top of it. An
        // unreadable or short run stops the test here, before a view is opened.
        printkit::CPrintTest::SetUp();
        bytes = StoredRun();
        ASSERT_GT(bytes.count, 0u);
        original = Records(bytes);
        ASSERT_EQ(12u, original.size());
    }

    // The view gets the address of the data, so the data must outlive the view and OK changes the
    // caller's variable directly.
    std::unique_ptr<CShowResults> Open(CByteArray& data)
    {
        return std::unique_ptr<CShowResults>(
            new CShowResults(nullptr, nullptr, &data, Columns(), MakeResultFlagComboItems()));
    }

    // Runs of the view are noted with the other answers.
    struct SAnswers : public printkit::CPrintAnswers
    {
        // The dialog is noted and refused at once without being shown, so a modal call returns and
        // the test does not hang.
        int exec(QDialog*) override
        {
            asked.push_back("exec");
            return QDialog::Rejected;
        }
    } answers;
    CByteArray bytes;
    std::vector<std::string> original;
};

TEST_F(ShowResultsTest, ViewShowsTheRunsRowsInItsOrderUnderItsTitle)
{
    std::unique_ptr<CShowResults> view = Open(bytes);
    EXPECT_EQ("CShowResults", view->objectName().toStdString());
    EXPECT_EQ(QSize(945, 680), view->size());
    EXPECT_FALSE(view->isSizeGripEnabled());
    EXPECT_FALSE(view->isModal());
    EXPECT_TRUE(view->windowTitle().isEmpty());
    EXPECT_TRUE(view->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(view->windowState() & Qt::WindowMaximized);
    CTableEditor* table = view->table();
    EXPECT_FALSE(table->IsSortingEnabled());
    ASSERT_EQ(12u, table->GetRowCount());
    // The expected order is taken from the run the view holds, so row i must show record i of that
    // same run.
    CArray<CLapRecord> records;
    view->run().GetLapRecords(records);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(records.data[i].competitor.surname.c_str(), Cell(table, i, "surname"));
}

TEST_F(ShowResultsTest, ThirdRowMovedUpTwiceReachesTheTopWithPositionsInPlace)
{
    std::unique_ptr<CShowResults> view = Open(bytes);
    CTableEditor* table = view->table();
    const std::string third = Cell(table, 2, "surname");
    const std::string first = Cell(table, 0, "surname");
    // The table's signals are emitted directly, as its buttons would do. The first call takes the
    // row from index 2 to 1 and the second from 1 to 0, which pushes the former first row down to
    // index 1.
    emit table->MoveUp(2);
    emit table->MoveUp(1);
    EXPECT_EQ(third, Cell(table, 0, "surname"));
    EXPECT_EQ(first, Cell(table, 1, "surname"));
    // The position numbers belong to the places and not to the competitors: after the moves rows
    // 0, 1 and 2 still read 1, 2 and 3.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::to_string(i + 1), Cell(table, i, "pos"));
    // The selection follows the moved row, and moving by hand switches the run's sorting to
    // Position.
    EXPECT_EQ(0, table->GetSelectedRow());
    EXPECT_EQ(unsigned(CRunType::Position), view->run().runType.sorting);

    // At the ends nothing moves.
    emit table->MoveUp(0);
    emit table->MoveDown(11);
    EXPECT_EQ(third, Cell(table, 0, "surname"));
}

TEST_F(ShowResultsTest, OkWithoutChangesKeepsEveryRecordWhole)
{
    const CByteArray before = bytes;
    std::unique_ptr<CShowResults> view = Open(bytes);
    // This signal is the table's OK. The dialog closes with Rejected here as well as on Cancel, so
    // its result says nothing about a write; only the bytes do.
    emit view->table()->editorAccepted();
    EXPECT_EQ(QDialog::Rejected, view->result());
    EXPECT_FALSE(view->isVisible());
    // Records are compared, not raw bytes, because OK serializes the run again.
    EXPECT_EQ(original, Records(bytes));
}

TEST_F(ShowResultsTest, AfterMovesEachCompetitorKeepsHisLaps)
{
    std::unique_ptr<CShowResults> view = Open(bytes);
    CTableEditor* table = view->table();
    // The first competitor goes down to row 2, and the last two change places. With rows counted
    // from 1 the order is then 2, 3, 1, 4 to 10, 12, 11.
    emit table->MoveDown(0);
    emit table->MoveDown(1);
    emit table->MoveUp(11);
    std::vector<std::string> order;
    for (int i = 0; i < 12; ++i)
        order.push_back(Cell(table, i, "surname"));
    emit table->editorAccepted();

    const std::vector<std::string> written = Records(bytes);
    ASSERT_EQ(12u, written.size());
    for (size_t i = 0; i < 12; ++i)
    {
        // The record in row i is that competitor's, laps, penalties and sectors alike.
        EXPECT_NE(std::string::npos, written[i].find("|" + order[i] + "|")) << written[i];
        // Finding the surname is not enough: the whole text must equal one of the original
        // records, so laps or penalties attached to the wrong competitor fail here.
        bool same = false;
        for (const std::string& was : original)
            same = same || was == written[i];
        EXPECT_TRUE(same) << written[i];
    }
    EXPECT_NE(original, written);
}

TEST_F(ShowResultsTest, DeletedRowTakesItsRecordAlong)
{
    std::unique_ptr<CShowResults> view = Open(bytes);
    CTableEditor* table = view->table();
    const std::string gone = Cell(table, 1, "surname");
    ASSERT_TRUE(table->RemoveRow(1));
    // After the removal eleven rows are left, and row 3 is the one that was row 4. The move
    // therefore fails the check below if table rows and records no longer line up after a
    // deletion.
    emit table->MoveUp(3);
    emit table->editorAccepted();
    const std::vector<std::string> written = Records(bytes);
    ASSERT_EQ(11u, written.size());
    for (const std::string& record : written)
    {
        EXPECT_EQ(std::string::npos, record.find("|" + gone + "|"));
        bool same = false;
        for (const std::string& was : original)
            same = same || was == record;
        EXPECT_TRUE(same) << record;
    }
}

TEST_F(ShowResultsTest, CancelLeavesTheBytesAsTheyWere)
{
    // Cancel must not serialize the run at all, so the comparison is byte for byte and includes
    // the length.
    const CByteArray before = bytes;
    std::unique_ptr<CShowResults> view = Open(bytes);
    emit view->table()->MoveUp(2);
    emit view->table()->editorClosed();
    EXPECT_EQ(QDialog::Rejected, view->result());
    ASSERT_EQ(before.count, bytes.count);
    EXPECT_EQ(0, memcmp(before.data, bytes.data, before.count));
}

TEST_F(ShowResultsTest, DamagedRunIsReportedAndNeverWritten)
{
    // Two kinds of damage: one run loses its second half, the other keeps its length and has a
    // single byte altered. XOR with a value other than zero always changes the byte.
    CByteArray cut(bytes.data, bytes.count / 2);
    CByteArray changed = bytes;
    changed.data[changed.count / 3] ^= 0x5a;
    for (CByteArray* damaged : {&cut, &changed})
    {
        const CByteArray before = *damaged;
        // The answers pile up over the rounds, so the list is emptied to check this round alone.
        answers.asked.clear();
        ShowStoredRunResults(nullptr, nullptr, *damaged, Columns(), MakeResultFlagComboItems());
        // A single warning and no "exec" entry: the view is never run for bytes that cannot be
        // read.
        EXPECT_EQ(std::vector<std::string>{"warning Error: Invalid race data?"}, answers.asked);
        ASSERT_EQ(before.count, damaged->count);
        EXPECT_EQ(0, memcmp(before.data, damaged->data, before.count));
    }
}

TEST_F(ShowResultsTest, ReadableRunIsShownModally)
{
    // The only entry is "exec", so a readable run brings no warning and is shown through the
    // dialogs seam.
    ShowStoredRunResults(nullptr, nullptr, bytes, Columns(), MakeResultFlagComboItems());
    EXPECT_EQ(std::vector<std::string>{"exec"}, answers.asked);
}

TEST_F(ShowResultsTest, EmptyBytesGiveAnEmptyTableAndOkWritesTheEmptyRun)
{
    // Zero bytes count as a readable run without records, unlike damaged bytes, so no warning
    // appears. OK then writes a serialized run, which is longer than zero bytes but still holds no
    // record.
    CByteArray empty;
    std::unique_ptr<CShowResults> view = Open(empty);
    EXPECT_TRUE(view->runRead());
    EXPECT_EQ(0u, view->table()->GetRowCount());
    EXPECT_TRUE(answers.asked.empty());
    emit view->table()->editorAccepted();
    EXPECT_GT(empty.count, 0u);
    EXPECT_TRUE(Records(empty).empty());
}

TEST_F(ShowResultsTest, PrintDialogIsAskedForAChosenPrinterOrWhenTheOptionsSaySo)
{
    struct SCase
    {
        int printerDefault;
        const char* showOptions;
        bool dialog;
    };
    // The dialog is due when printerDefault is not 0 or the option is exactly "TRUE". So 0 with
    // "true" prints without it, while 2 with "FALSE" still asks.
    const SCase cases[] = {
        {0, "", false}, {0, "TRUE", true}, {0, "true", false}, {2, "", true}, {2, "FALSE", true},
    };
    for (const SCase& c : cases)
    {
        // All settings are written before the view is opened and printing starts. The "no" for the
        // PDF switch has to be read as off.
        setSetting("printerDefault", c.printerDefault);
        setSetting("printShowOptions", QString(c.showOptions));
        setSetting("printPreview", QString("TRUE"));
        setSetting("printToPdf", QString("no"));
        setSetting("printerFontSize", 9);
        std::unique_ptr<CShowResults> view = Open(bytes);
        // The recorder lives for one round and collects the print jobs in place of real printing.
        // The code below the loop runs without one and so reaches the real helper.
        CPrintJobRecorder recorder;
        view->table()->on_print_clicked();
        ASSERT_EQ(1u, recorder.jobs.size());
        ASSERT_EQ(1u, recorder.jobs[0].calls.size());
        const CPrintJobRecorder::SCall& call = recorder.jobs[0].calls[0];
        EXPECT_EQ(c.dialog, call.printDialog) << c.printerDefault << " " << c.showOptions;
        EXPECT_FALSE(call.landscape);
        EXPECT_TRUE(call.preview);
        EXPECT_FALSE(call.pdf);
        EXPECT_EQ(9, call.fontSize);
        EXPECT_TRUE(recorder.jobs[0].texts.printerName.isEmpty());
        // The addresses are compared: the job works on the view's own run, so it prints the rows
        // as they stand now.
        EXPECT_EQ(&view->run(), recorder.jobs[0].texts.raceState);
    }

    // The real helper: the print dialog goes through the seam (and is refused there).
    setSetting("printPreview", QString());
    answers.asked.clear();
    // The last round left printerDefault at 2, so the dialog is still due here.
    std::unique_ptr<CShowResults> view = Open(bytes);
    view->table()->on_print_clicked();
    EXPECT_EQ(std::vector<std::string>{"print dialog"}, answers.asked);
}

TEST_F(ShowResultsTest, PdfHoldsEveryCompetitorInTheTablesOrder)
{
    // With the PDF switch on, the job writes a file into the test's folder, and the printer number
    // 0 keeps the dialog away.
    setSetting("printToPdf", QString("TRUE"));
    setSetting("printFolder", printFolder);
    setSetting("printerDefault", 0);
    setSetting("printerFontSize", 8);
    std::unique_ptr<CShowResults> view = Open(bytes);
    CTableEditor* table = view->table();
    // The move makes the table differ from the stored order, so a printout taken from the stored
    // bytes would fail.
    emit table->MoveUp(5);
    std::vector<std::string> order;
    for (int i = 0; i < 12; ++i)
        order.push_back(Cell(table, i, "surname"));
    table->on_print_clicked();
    const QStringList pdfs = Pdfs();
    ASSERT_EQ(1, pdfs.size());
    QString text;
    for (int page = 1; page <= printkit::PdfPages(pdfs[0]); ++page)
        text += printkit::PdfPageText(pdfs[0], page);
    // Each surname is searched for behind the previous hit. indexOf gives -1 for a missing one,
    // which is never greater than the last position, so a missing or misplaced competitor fails.
    int at = -1;
    for (const std::string& surname : order)
    {
        const int found = text.indexOf(QString::fromStdString(surname), at + 1);
        EXPECT_GT(found, at) << surname << " in\n" << text.toStdString();
        at = found;
    }
}

// A results row in a table editor whose "data" cell is the result widget: its row form's
// "Show..." opens the view on the form's copy of the run, and only Ok in the form takes what
// the view wrote into the row.
class ResultRowFormTest : public ShowResultsTest
{
protected:
    void SetUp() override
    {
        // The base comes first because the row inserted below needs the stored run's bytes.
        ShowResultsTest::SetUp();
        // These three settings are shared by the whole class, so they hold for widgets made later
        // and must be taken back in TearDown.
        CResultWidget::SetResultsDialog(&ShowStoredRunResults);
        CResultWidget::SetColumns(Columns());
        CResultWidget::SetComboItems(MakeResultFlagComboItems());
        // From here on dialogs go to forms, which can work both the row form and the view.
        setDialogHandler(&forms);
        owner.reset(new QWidget);
        // The prototype serves the editor as its widget factory and is a child of owner, so it
        // must live as long as the editor.
        prototype.reset(new CResultWidget(owner.get(), nullptr, false));
        editorWidget.reset(new CTableEditor);
        CTableEditor& editor = *editorWidget;
        CRow columns;
        columns.Append(CString("Name"), CString("name"), CVariant::string);
        columns.Append(CString("Data"), CString("data"), CVariant::widget1);
        editor.SetColumns(columns);
        editor.SetWidgetFactory(prototype.get());
        CRow row = columns;
        row["name"] = CVariant(CString("Final A"));
        // The bytes are converted to the type of the data column, so that the form edits the cell
        // with the result widget.
        CVariant run(bytes);
        run.Convert(CVariant::widget1);
        row["data"] = run;
        ASSERT_TRUE(editor.Insert(row));
    }
    void TearDown() override
    {
        // Taken down in reverse order: first the handler, then the editor before the factory it
        // uses, then the prototype before its parent. A child deleted first is removed from the
        // parent, so the parent does not delete it again.
        setDialogHandler(nullptr);
        editorWidget.reset();
        prototype.reset();
        owner.reset();
        CResultWidget::SetResultsDialog(nullptr);
        CResultWidget::SetColumns(CRow());
        CResultWidget::SetComboItems(CComboItems());
        ShowResultsTest::TearDown();
    }

    // The row form presses "Show..." and answers with formResult; the view moves its third
    // row up and takes Ok.
    struct SForms : public CDialogHandler
    {
        void warning(QWidget*, const QString& title, const QString& text) override
        {
            asked.push_back("warning " + title.toStdString() + ": " + text.toStdString());
        }
        QMessageBox::StandardButton question(QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                                             QMessageBox::StandardButton) override
        {
            return QMessageBox::No;
        }
        QString openFileName(QWidget*, const QString&, const QString&, const QString&, int) override { return {}; }
        QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int) override { return {}; }
        // This is entered twice, one call inside the other: the outer call gets the row form, and
        // the click on its button opens the view, which arrives here again and is told apart by
        // its type.
        int exec(QDialog* dialog) override
        {
            if (CShowResults* view = qobject_cast<CShowResults*>(dialog))
            {
                asked.push_back("view");
                // The surname is read before the moves, while the competitor is still in row 2.
                movedUp = Cell(view->table(), 2, "surname");
                emit view->table()->MoveUp(2);
                emit view->table()->MoveUp(1);
                emit view->table()->editorAccepted();
                return view->result();
            }
            asked.push_back("form");
            CResultWidget* cell = dialog->findChild<CResultWidget*>();
            // The failure is noted and the click then skipped, so a missing widget does not end in
            // a null access.
            EXPECT_NE(nullptr, cell);
            if (cell && cell->button())
                cell->button()->click();
            return formResult;
        }
        int formResult = QDialog::Accepted;
        std::string movedUp;
        std::vector<std::string> asked;
    } forms;

    // Reads the row from the editor again, so it shows what the table holds and not the form's own
    // copy.
    CByteArray Stored()
    {
        CRow row = editorWidget->GetRow(0);
        return row["data"].toByteArray();
    }

    // Made once the application is.
    std::unique_ptr<QWidget> owner;
    std::unique_ptr<CResultWidget> prototype;
    std::unique_ptr<CTableEditor> editorWidget;
};

TEST_F(ResultRowFormTest, AcceptedViewAndFormWriteTheNewOrderIntoTheRow)
{
    ASSERT_TRUE(editorWidget->EditRow(0));
    // The form is noted before its button is clicked, hence "form" comes before "view" although
    // the view closes first.
    EXPECT_EQ((std::vector<std::string>{"form", "view"}), forms.asked);
    const std::vector<std::string> written = Records(Stored());
    ASSERT_EQ(12u, written.size());
    EXPECT_NE(std::string::npos, written[0].find("|" + forms.movedUp + "|")) << written[0];
    // Whole records are compared: the third comes first and the former first and second follow,
    // each with its laps.
    EXPECT_EQ(original[2], written[0]);
    EXPECT_EQ(original[0], written[1]);
    EXPECT_EQ(original[1], written[2]);
}

TEST_F(ResultRowFormTest, CancelledFormLeavesTheRowsRun)
{
    // The view itself is still accepted here and writes its new order, so unchanged bytes in the
    // row prove that this went only into the form's copy.
    forms.formResult = QDialog::Rejected;
    editorWidget->EditRow(0);
    EXPECT_EQ((std::vector<std::string>{"form", "view"}), forms.asked);
    const CByteArray stored = Stored();
    ASSERT_EQ(bytes.count, stored.count);
    EXPECT_EQ(0, memcmp(bytes.data, stored.data, bytes.count));
}

} // namespace
