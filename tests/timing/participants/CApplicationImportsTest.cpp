// The spreadsheet import view and the competitor import of the main window, with workbooks that
// openpyxl writes at test time (data/xlsx_peers.py). The view is driven as the operator drives
// it: the file dialog answered, the header's column choices set, rows selected, the button
// pressed. What was stored is read back with the sqlite3 CLI.

#include "common/widgets/CTableEditor.h"
#include "common/widgets/CTableHeader.h"
#include "common/widgets/QtConvert.h"
#include "tests/timing/EventPumpTestKit.h"
#include "timing/dialogs/CExcelView.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QStringList>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{

// Runs the command through the shell and returns what it printed, standard error included, without
// the trailing newlines. The exit status is not looked at, so callers judge a command by its
// output: one that is silent on success, such as mkdir, is checked by comparing with "", and the
// error text then shows up in the failed assertion.
std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r"))
    {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, got);
        pclose(pipe);
    }
    // sqlite3 ends its last row with a newline, and dropping it lets the tests write their
    // expected text without one. Empty rows at the very end of an answer vanish along with it, so
    // a query whose last value may be empty needs something visible around it, as the brackets in
    // the class test provide.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Plays the operator for the main window's dialogs. openFileName hands out the prepared path, and
// exec passes the import view to run, so the view is worked on from inside the exec call the
// program makes and run's return value becomes the dialog's result.
class CImportAnswers : public settingswindow::CAnswers
{
public:
    QString openFileName(QWidget*, const QString& caption, const QString&, const QString& filter, int) override
    {
        // The file dialog takes a place in asked like the message boxes do. A test that opens one
        // view therefore finds it at asked[0] and the import question at asked[1].
        asked.push_back("open " + caption.toStdString() + ": " + filter.toStdString());
        return file;
    }
    int exec(QDialog* dialog) override
    {
        // Only the import view counts; the main window's own boxes are answered No.
        if (!qobject_cast<CExcelView*>(dialog))
            return QDialog::Rejected;
        ++execCalls;
        return run ? run(dialog) : QDialog::Rejected;
    }
    // The path the file dialog answers with; left empty, it is the answer of an operator who
    // cancelled.
    QString file;
    int execCalls = 0;
    std::function<int(QDialog*)> run;
};

class CImportsTest : public eventpump::CPumpTest
{
protected:
    void SetUp() override
    {
        CPumpTest::SetUp();
        workbooks = root + "/workbooks";
        ASSERT_EQ("", Shell("mkdir -p '" + workbooks + "'"));
    }

public:
    std::string CompetitorDb() { return UserFile("competitors/Participants"); }
    // The statement sits between double quotes on the shell's command line. Its SQL therefore has
    // to use single quotes for texts, and a double quote, a dollar sign or a backtick in it would
    // be taken by the shell before sqlite3 sees it.
    std::string Cli(const std::string& sql) { return Shell("sqlite3 -batch '" + CompetitorDb() + "' \"" + sql + "\""); }

    // A workbook of the rows (tab-separated cells, see xlsx_peers.py table).
    std::string Workbook(const std::string& name, const std::string& rows)
    {
        const std::string path = workbooks + "/" + name;
        // The rows travel through a text file on standard input, not the command line, so quotes
        // and non-Latin letters in a cell need no shell quoting. The list stays beside the
        // workbook as "<name>.txt".
        const std::string list = path + ".txt";
        if (FILE* f = fopen(list.c_str(), "w"))
        {
            fputs(rows.c_str(), f);
            fclose(f);
        }
        EXPECT_EQ("", Shell("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) + "/xlsx_peers.py' table '" + path +
                            "' < '" + list + "'"));
        return path;
    }

    // Waits for the view to show the workbook.
    static bool Loaded(CExcelView* view)
    {
        // Runs the event loop for up to ten seconds, because the view reads its workbook some time
        // after construction. A workbook that gives no rows ends in false, so the tests of
        // unreadable files wait for the message and not for this.
        return QTest::qWaitFor([&] { return view->GetEditor()->GetRowCount() > 0; }, 10000);
    }
    // Section i fills the column of the column set named so ("" removes nothing: the remove item).
    void Choose(CExcelView* view, int section, const char* column)
    {
        CTableEditor* editor = view->GetEditor();
        QComboBox* combo = editor->GetHeader()->GetCombo(section);
        ASSERT_TRUE(combo) << section;
        // The index counts within Columns(), and the header's combo boxes list the columns in the
        // same order. The view must therefore have been built with Columns(); with another column
        // set the same index would pick another column.
        const int index = Columns().IndexOf(CString(column));
        ASSERT_GE(index, 0) << column;
        combo->setCurrentIndex(index);
    }
    static void Select(CExcelView* view, const std::vector<int>& rows)
    {
        QTableView* table = view->GetEditor()->GetTableView();
        // Clearing first makes the given rows the whole selection, whatever an earlier call left.
        // Each row is then added through its first cell, which the Rows flag widens to the full
        // row; an empty list leaves nothing selected.
        table->clearSelection();
        for (int row : rows)
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    static void Press(CExcelView* view, const char* button)
    {
        // Looks the button up by its object name, not by its label. The click is handled before
        // this returns, so the caller can read the view's result and the filled rows straight
        // away.
        QPushButton* push = view->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_TRUE(push) << button;
        push->click();
    }

    // The import of the workbook whose first row names the competitor column of each sheet
    // column: the view takes it as the heading and proposes those columns. Every row is taken.
    void Import(const std::string& rows)
    {
        dialogs.file = QString::fromStdString(Workbook("import.xlsx", rows));
        // The lambda refers to this call's rows, so it serves only the import started below. A
        // test that opens the view by another way sets run itself.
        dialogs.run = [&](QDialog* dialog) {
            CExcelView* view = qobject_cast<CExcelView*>(dialog);
            EXPECT_TRUE(view);
            if (!view || !Loaded(view))
                return int(QDialog::Rejected);
            CTableEditor* editor = view->GetEditor();
            // Takes the text up to the first newline; where there is none, find gives npos and the
            // single line is the heading. Split at tabs, part i belongs to section i of the
            // header, and an empty part is skipped since it names no column.
            const QStringList heading =
                QString::fromStdString(rows.substr(0, rows.find('\n'))).split(QLatin1Char('\t'));
            for (int i = 0; i < heading.size(); ++i)
                if (!heading[i].isEmpty())
                    EXPECT_EQ(Columns().IndexOf(toCString(heading[i])), editor->GetDataColumn(i)) << i;
            // The heading has become the column choices and is no row of the editor, so these
            // indices cover just the data: a workbook of a heading and three lines gives 0, 1 and
            // 2.
            std::vector<int> all;
            for (unsigned r = 0; r < editor->GetRowCount(); ++r)
                all.push_back(static_cast<int>(r));
            Select(view, all);
            Press(view, "importCompetitors");
            return view->result();
        };
        app().importCompetitorExcel();
        EXPECT_EQ(1, dialogs.execCalls);
        // Set back so that a test could import twice and still find one view for each import.
        dialogs.execCalls = 0;
    }

    // The columns as the import view gets them: those of the competitor table, then two that have
    // no field in the database and hold a whole name, FS with the first name leading and SF with
    // the surname leading. Because they are appended, the indices of the table's own columns stay
    // as they are. Each call builds a new row, so a caller may write into the one it got.
    CRow Columns()
    {
        CRow columns = ui().competitors->GetColumns();
        columns.Append(CString("Firstname Surname"), CString("FS"), CVariant::string);
        columns.Append(CString("Surname Firstname"), CString("SF"), CVariant::string);
        return columns;
    }

    std::string workbooks;
    CImportAnswers dialogs;
};

// ---- The view ----

TEST_F(CImportsTest, ViewShowsTheSheetsRowsWithoutBlankOnesAndNumbersAsText)
{
    // A cell written as "number:1001" becomes a numeric cell, the others are texts. The blank
    // lines between the rows have to disappear, a single gap as well as a longer run, and Eva's
    // line is one cell short, which must read as an empty transponder.
    dialogs.file = QString::fromStdString(
        Workbook("view.xlsx", "Name\tClub\tTransponder\nAnna\tKC\tnumber:1001\n\n\nBo\t\tnumber:2.5\n\n\n\n\n\n\nEva\tKC East"));
    CRows rows;
    CExcelView view(ui().competitors, Columns(), &rows);
    // The view has not been shown yet, so it still has its plain size although it is already
    // marked to open maximized.
    EXPECT_EQ(QSize(699, 529), view.size());
    EXPECT_EQ("Import Excel data ...", view.windowTitle().toStdString());
    EXPECT_TRUE(view.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(view.windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(view.isModal());
    EXPECT_EQ("CExcelView", view.objectName().toStdString());
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(Loaded(&view));
    // Building the view must not read the workbook at once: the file dialog and the rows come from
    // the event loop about half a second later. The bound lies a little lower, as the clock starts
    // only after the constructor is done.
    EXPECT_GE(clock.elapsed(), 450);
    ASSERT_EQ(1u, dialogs.asked.size());
    EXPECT_EQ("open Open .xlsx file: Excel files (*.xlsx);;All(*)", dialogs.asked[0]);
    CTableEditor* editor = view.GetEditor();
    ASSERT_EQ(4u, editor->GetRowCount());
    // The first line stays a row here. Compare the next test, where a heading that names a column
    // in every cell is taken away from the rows.
    const char* expected[4][3] = {{"Name", "Club", "Transponder"}, {"Anna", "KC", "1001"}, {"Bo", "", "2.5"},
                                  {"Eva", "KC East", ""}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(expected[r][c], std::string(editor->GetRow(r).GetValue(c).toString().c_str())) << r << "," << c;
    // Showing a workbook leaves the caller's set alone; only the import button fills it.
    EXPECT_EQ(0u, rows.GetCount());
}

// The club's heading row names every column: it is offered as the choices, not as a row, and
// each section shows its own sheet column under the chosen heading, after a change too, exactly
// as the import then hands it on.
TEST_F(CImportsTest, ViewShowsUnderEachHeadingWhatTheImportStoresThere)
{
    const std::vector<std::vector<std::string>> sheet = {
        {"12", "Łukasz", "Żółć", "Senior", "1001", "PL", "KC North"},
        {"7", "Jürgen", "Müßiggang", "Junior", "1002", "DE", ""},
        {"45", "Иван", "Иванов", "Senior", "", "RU", "KC East"},
    };
    std::string text = "Number\tFirstname\tSurname\tClass\tTransponder\tNationality\tClub";
    for (const auto& row : sheet)
    {
        text += "\n";
        for (size_t c = 0; c < row.size(); ++c)
            text += (c ? "\t" : "") + row[c];
    }
    dialogs.file = QString::fromStdString(Workbook("club.xlsx", text));
    CRows rows;
    CExcelView view(nullptr, Columns(), &rows);
    ASSERT_TRUE(Loaded(&view));
    CTableEditor* editor = view.GetEditor();
    ASSERT_EQ(sheet.size(), editor->GetRowCount());
    // Section i of the header shows sheet column i, while its values belong to data column
    // chosen[i]. The two numberings differ, and the test holds them against each other: the model
    // is read by section, the imported rows by chosen[section].
    std::vector<int> chosen;
    for (const char* name : {"number", "firstname", "surname", "class", "transponder_1", "nationality", "club"})
        chosen.push_back(Columns().IndexOf(CString(name)));
    // Captures chosen by reference, so the second call checks the changed column without a new
    // lambda.
    const auto check = [&](const char* when) {
        QAbstractItemModel* model = editor->GetTableView()->model();
        for (int section = 0; section < 7; ++section)
        {
            EXPECT_EQ(chosen[section], editor->GetDataColumn(section)) << when << section;
            for (size_t r = 0; r < sheet.size(); ++r)
                EXPECT_EQ(sheet[r][section],
                          model->index(static_cast<int>(r), section).data().toString().toStdString())
                    << when << " row " << r << ", section " << section;
        }
    };
    check("proposed: ");
    // The number's section now fills the registration id: it still shows the sheet's numbers.
    Choose(&view, 0, "regid");
    chosen[0] = Columns().IndexOf(CString("regid"));
    check("changed: ");
    Select(&view, {0, 1, 2});
    // Answering No keeps anything from being accepted, yet the set has been filled by then. That
    // lets the test compare what the import would hand on with what the sections showed.
    dialogs.answer = QMessageBox::No;
    Press(&view, "importCompetitors");
    ASSERT_EQ(sheet.size(), rows.GetCount());
    for (size_t r = 0; r < sheet.size(); ++r)
    {
        CRow row;
        rows.GetRow(static_cast<int>(r), row);
        for (int section = 0; section < 7; ++section)
            EXPECT_EQ(sheet[r][section], std::string(row.GetValue(chosen[section]).toString().c_str()))
                << "row " << r << ", section " << section;
        // The numbers 12, 7 and 45 moved to regid with their section, so no section fills number
        // any more and it has to be empty, not a second copy.
        EXPECT_EQ("", std::string(row["number"].toString().c_str())) << r;
    }
}

TEST_F(CImportsTest, ViewRowWiderThanTheColumnSetGrowsUnnamedColumns)
{
    // One line of 45 cells, "1" to "45", against a column set with a single column. The row must
    // grow to 45 values, with cell 45 found at index 44, instead of being cut to the columns
    // known.
    std::string wide;
    for (int c = 1; c <= 45; ++c)
        wide += (c > 1 ? "\t" : "") + std::to_string(c);
    dialogs.file = QString::fromStdString(Workbook("wide.xlsx", wide));
    CRow columns;
    columns.Append(CString("First"), CString("firstname"), CVariant::string);
    CRows rows;
    CExcelView view(nullptr, columns, &rows);
    ASSERT_TRUE(Loaded(&view));
    const CRow row = view.GetEditor()->GetRow(0);
    ASSERT_EQ(45u, row.GetCount());
    EXPECT_EQ("45", std::string(row.GetValue(44).toString().c_str()));
}

TEST_F(CImportsTest, ViewImportTakesTheChosenColumnsTheRightHandChoiceWinningAndAsksWithTheCount)
{
    dialogs.file = QString::fromStdString(Workbook("rows.xlsx", "A1\tB1\tC1\nA2\tB2\tC2\nA3\tB3\tC3\nA4\tB4\tC4"));
    CRows rows;
    CExcelView view(nullptr, Columns(), &rows);
    ASSERT_TRUE(Loaded(&view));
    // Sections 1 and 2 both fill firstname. The import goes by position, so the C cells end up
    // there and the B cells are dropped.
    Choose(&view, 0, "surname");
    Choose(&view, 1, "firstname");
    Choose(&view, 2, "firstname"); // right of section 1: it wins
    Select(&view, {1, 2, 3});
    dialogs.answer = QMessageBox::No;
    Press(&view, "importCompetitors");
    ASSERT_EQ(2u, dialogs.asked.size());
    EXPECT_EQ("question Question: Import or update 3 competitor rows?", dialogs.asked[1]);
    EXPECT_EQ(QDialog::Rejected, view.result());
    ASSERT_EQ(3u, rows.GetCount());
    for (int r = 0; r < 3; ++r)
    {
        CRow row;
        rows.GetRow(r, row);
        const std::string n = std::to_string(r + 2);
        EXPECT_EQ("A" + n, std::string(row["surname"].toString().c_str()));
        EXPECT_EQ("C" + n, std::string(row["firstname"].toString().c_str()));
        // Each imported row carries the full column set, not just the two columns filled, so the
        // receiver can address it with indices of Columns().
        EXPECT_EQ(Columns().GetCount(), row.GetCount());
    }
    // Yes: the dialog ends accepted, the rows of this click in the set.
    dialogs.answer = QMessageBox::Yes;
    // One row selected must give one row in the set. Four would mean that the three of the click
    // answered No were still there.
    Select(&view, {0});
    Press(&view, "importCompetitors");
    EXPECT_EQ(QDialog::Accepted, view.result());
    EXPECT_EQ(1u, rows.GetCount());
}

TEST_F(CImportsTest, ViewImportSkipsHiddenSectionsAndAsksNothingWithoutRows)
{
    dialogs.file = QString::fromStdString(Workbook("hidden.xlsx", "A1\tB1"));
    CRows rows;
    CExcelView view(nullptr, Columns(), &rows);
    ASSERT_TRUE(Loaded(&view));
    Choose(&view, 0, "surname");
    Choose(&view, 1, "firstname");
    // Section 1 keeps its choice of firstname while hidden. The import has to pass over it, which
    // the empty firstname at the end shows although the sheet holds B1.
    view.GetEditor()->GetHeader()->hideSection(1);
    Press(&view, "importCompetitors"); // nothing selected
    // The one entry is the file dialog's. With nothing selected the button must not ask to import
    // 0 rows.
    EXPECT_EQ(1u, dialogs.asked.size());
    Select(&view, {0});
    dialogs.answer = QMessageBox::No;
    Press(&view, "importCompetitors");
    ASSERT_EQ(1u, rows.GetCount());
    CRow row;
    rows.GetRow(0, row);
    EXPECT_EQ("A1", std::string(row["surname"].toString().c_str()));
    EXPECT_EQ("", std::string(row["firstname"].toString().c_str()));
}

TEST_F(CImportsTest, CancellingTheFileDialogClosesTheViewHalfASecondLater)
{
    dialogs.file.clear();
    // The set starts with a row in it, so a cancelled view that cleared or replaced the caller's
    // rows would be noticed.
    CRows rows(Columns());
    CRow kept = Columns();
    kept["surname"] = CVariant(CString("kept"));
    rows.Append(kept);
    CExcelView view(nullptr, Columns(), &rows);
    // Needed for the wait below: a view that was never shown is not visible from the start, and
    // the wait would end at once.
    view.show();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isVisible(); }, 10000));
    // Two delays add up: the one before the file dialog, and another half second between its empty
    // answer and the closing. The lower bound would fail if the view closed directly from the
    // answer.
    EXPECT_GE(clock.elapsed(), 950);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(QDialog::Rejected, view.result());
    EXPECT_EQ(1u, rows.GetCount());
}

TEST_F(CImportsTest, ColumnChoicesComeBackAtTheNextOpening)
{
    dialogs.file = QString::fromStdString(Workbook("choices.xlsx", "A1\tB1\tC1"));
    const int surname = Columns().IndexOf(CString("surname"));
    const int club = Columns().IndexOf(CString("club"));
    {
        CRows rows;
        CExcelView view(nullptr, Columns(), &rows);
        ASSERT_TRUE(Loaded(&view));
        Choose(&view, 0, "surname");
        Choose(&view, 2, "club");
        // The block ends the first view before the second is built, so the choices can only come
        // back from what this click stored and not from a view still alive.
        Press(&view, "importCompetitors"); // stores the choices, even with nothing selected
    }
    CRows rows;
    CExcelView view(nullptr, Columns(), &rows);
    ASSERT_TRUE(Loaded(&view));
    EXPECT_EQ(surname, view.GetEditor()->GetDataColumn(0));
    EXPECT_EQ(club, view.GetEditor()->GetDataColumn(2));
}

TEST_F(CImportsTest, UnreadableWorkbookGivesAnEmptyView)
{
    const std::string path = workbooks + "/text.xlsx";
    ASSERT_EQ("", Shell("echo 'not a workbook' > '" + path + "'"));
    dialogs.file = QString::fromStdString(path);
    CRows rows;
    CExcelView view(nullptr, Columns(), &rows);
    // The reason is looked for in the log. Waiting for rows would be no use here, since a workbook
    // that cannot be read never brings any.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return LineIndex(path + " is no readable workbook: it is not a zip file") != -1; }, 20000));
    EXPECT_EQ(0u, view.GetEditor()->GetRowCount());
}

// A text named .xlsx, a zip without a sheet, and a workbook whose sheet part breaks off: each
// is said, with the file and why, and shows no table.
TEST_F(CImportsTest, UnreadableWorkbookIsSaidWithTheFileAndWhyAndShowsNoTable)
{
    const std::string script = workbooks + "/unreadable.py";
    // Writes the three files in one go. The damaged one is made from a good workbook of 39 rows:
    // its parts are copied into a new zip, the sheet part cut to half. As the zip is written anew,
    // its sizes and checksums match the shortened part, and the reader meets the break in the
    // sheet's XML and not in the archive.
    const std::string python = "import sys, zipfile, openpyxl\n"
                               "folder = sys.argv[1]\n"
                               "open(folder + '/bad.xlsx', 'w').write('Number,Surname\\n12,Berg\\n')\n"
                               "with zipfile.ZipFile(folder + '/nosheet.xlsx', 'w') as z:\n"
                               "    z.writestr('readme.txt', 'no sheet here')\n"
                               "book = openpyxl.Workbook()\n"
                               "for r in range(1, 40):\n"
                               "    book.active.append([r, 'Name %d' % r])\n"
                               "book.save(folder + '/whole.xlsx')\n"
                               "with zipfile.ZipFile(folder + '/whole.xlsx') as src, "
                               "zipfile.ZipFile(folder + '/damaged.xlsx', 'w') as dst:\n"
                               "    for item in src.infolist():\n"
                               "        data = src.read(item.filename)\n"
                               "        if item.filename == 'xl/worksheets/sheet1.xml':\n"
                               "            data = data[:len(data) // 2]\n"
                               "        dst.writestr(item, data)\n";
    if (FILE* f = fopen(script.c_str(), "w"))
    {
        fputs(python.c_str(), f);
        fclose(f);
    }
    ASSERT_EQ("", Shell("/usr/bin/python3 '" + script + "' '" + workbooks + "'"));
    const struct
    {
        const char* file;
        const char* why;
    } cases[] = {
        {"bad.xlsx", " is no readable workbook: it is not a zip file"},
        {"nosheet.xlsx", " is no readable workbook: it has no part xl/workbook.xml"},
        {"damaged.xlsx", ": the sheet ends early: its part xl/worksheets/sheet1.xml "},
    };
    for (const auto& c : cases)
    {
        const std::string path = workbooks + "/" + c.file;
        dialogs.file = QString::fromStdString(path);
        // Emptied for each file, so that a warning about the one before cannot satisfy the wait.
        dialogs.asked.clear();
        CRows rows;
        CExcelView view(nullptr, Columns(), &rows);
        view.show();
        const std::string said = "warning Error: " + path + c.why;
        // Only the beginning is compared, because the message about the damaged sheet goes on
        // after the name of the part.
        const auto told = [&] {
            for (const std::string& line : dialogs.asked)
                if (line.compare(0, said.size(), said) == 0)
                    return true;
            return false;
        };
        EXPECT_TRUE(QTest::qWaitFor(told, 20000)) << c.file << ": " << ::testing::PrintToString(dialogs.asked);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view.isVisible(); }, 20000)) << c.file;
        EXPECT_EQ(QDialog::Rejected, view.result()) << c.file;
        EXPECT_EQ(0u, view.GetEditor()->GetRowCount()) << c.file;
        EXPECT_EQ(0u, rows.GetCount()) << c.file;
    }
}

// ---- The import ----

TEST_F(CImportsTest, NamesAreSplitBySurnameFirstBeforeFirstnameFirst)
{
    // In SF the first word is the surname, so "Berg Anna Maria" gives Anna Maria and Berg. In FS
    // the first word is the first name, so "Anna Maria Berg" gives Anna and "Maria Berg". The
    // third row fills both, and Lund Bo must win over Cai Holm; the last fills neither and keeps
    // its own two names.
    Import("SF\tFS\tsurname\tfirstname\n"
           "Berg Anna Maria\t\t\t\n"
           "\tAnna Maria Berg\t\t\n"
           "Lund Bo\tCai Holm\t\t\n"
           "\t\tAsIs\tKept");
    EXPECT_EQ("Anna Maria|Berg\nAnna|Maria Berg\nBo|Lund\nKept|AsIs",
              Cli("SELECT firstname, surname FROM competitors ORDER BY uid"));
    // The import adds nothing to the table for the two whole-name columns: they are gone once they
    // have been split.
    for (const char* column : {"FS", "SF"})
        EXPECT_EQ("0", Cli(std::string("SELECT count(*) FROM pragma_table_info('competitors') WHERE name = '") +
                           column + "'"));
    EXPECT_EQ("", Cli("SELECT name FROM pragma_table_info('competitors') WHERE name IN ('FS', 'SF')"));
}

TEST_F(CImportsTest, NationalityThroughTheCountryTableOrTheDefault)
{
    const int sweden = ui().defaultNationality->findText(QStringLiteral("SE"));
    ASSERT_GE(sweden, 0);
    ui().defaultNationality->setCurrentIndex(sweden);
    // DEU is turned into DE by the country table, dk has two letters already and stays as typed,
    // and the empty cell takes the default SE chosen above. XXX must come out empty, not with the
    // default.
    Import("surname\tnationality\nOne\tDEU\nTwo\tdk\nThree\t\nFour\tXXX");
    // An unknown three-letter code has no two-letter one.
    EXPECT_EQ("One|DE\nTwo|dk\nThree|SE\nFour|",
              Cli("SELECT surname, ifnull(nationality, '') FROM competitors ORDER BY uid"));
}

TEST_F(CImportsTest, AClassHeldInOtherLetterCaseIsNotAddedAgain)
{
    ASSERT_TRUE(AddRow(ui().classes, {{"name", "Senior"}}));
    // Senior was in the table before, while Junior is added by the second row. JUNIOR in the third
    // must find it, so the comparison also covers classes added during the same import.
    Import("surname\tclass\nOne\tsenior\nTwo\tJunior\nThree\tJUNIOR\nFour\t");
    // The row without a class adds the class without a name.
    EXPECT_EQ("[Senior]\n[Junior]\n[]", Cli("SELECT '[' || ifnull(name, '') || ']' FROM classes ORDER BY uid"));
}

TEST_F(CImportsTest, ARegistrationIdInOtherLetterCaseUpdatesThatRowAndKeepsUnmappedColumns)
{
    ASSERT_TRUE(AddRow(ui().competitors, {{"regid", "ab-1"}, {"surname", "Old"}, {"club", "KC Kept"}, {"class", "X"}}));
    ASSERT_TRUE(AddRow(ui().classes, {{"name", "X"}}));
    const std::string uid = Cli("SELECT uid FROM competitors");
    // AB-1 finds the row ab-1 and updates it: same uid, new surname, and the club kept because the
    // workbook has no such column. NEW-2 was not in the table before the import, and its two rows
    // are both inserted.
    Import("regid\tsurname\tclass\nAB-1\tNew\tX\nNEW-2\tFirst\tX\nNEW-2\tSecond\tX");
    // The id is written as the workbook has it, as every mapped column is.
    EXPECT_EQ(uid + "|AB-1|New|KC Kept\n" + "|NEW-2|First|\n|NEW-2|Second|",
              Cli("SELECT CASE uid WHEN " + uid + " THEN uid ELSE '' END, regid, surname, ifnull(club, '') "
                  "FROM competitors ORDER BY uid"));
}

TEST_F(CImportsTest, ARefusedInsertEndsTheImportWithTheEarlierRowsKept)
{
    // The trigger lets three rows in and aborts the fourth insert. Four must end the import there:
    // Five is not stored, and One to Three are not taken back.
    ASSERT_EQ("", Cli("CREATE TRIGGER refused BEFORE INSERT ON competitors WHEN (SELECT count(*) FROM competitors) >= 3 "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    Import("surname\tclass\nOne\tA\nTwo\tA\nThree\tA\nFour\tA\nFive\tA");
    EXPECT_EQ("One\nTwo\nThree", Cli("SELECT surname FROM competitors ORDER BY uid"));
    bool told = false;
    for (const std::string& line : dialogs.asked)
        told = told || line == "warning Error: Database insert failed?";
    EXPECT_TRUE(told);
}

TEST_F(CImportsTest, ADateCellAndADateTextBothStoreTheDay)
{
    // The first row is a true date cell, the other two are texts in different notations. All three
    // have to be stored in the same year-month-day form.
    Import("surname\tbirdthday\nCell\tdate:1990-05-20\nText\t1990-05-20\nDotted\t20.05.1990");
    EXPECT_EQ("Cell|1990-05-20\nText|1990-05-20\nDotted|1990-05-20",
              Cli("SELECT surname, birdthday FROM competitors ORDER BY uid"));
}

TEST_F(CImportsTest, LettersInANumberColumnStoreNothingAndSayWhere)
{
    // Both this row and the sheet's good row One matter: the first must still be there and the
    // second must not arrive. One text in a number column stops the whole import, unlike the
    // refused rows of the next test, which leave the rest to be stored.
    ASSERT_TRUE(AddRow(ui().competitors, {{"surname", "Before"}}));
    Import("surname\tvisitcount\nOne\tnumber:3\nTwo\t12a");
    EXPECT_EQ("Before", Cli("SELECT surname FROM competitors ORDER BY uid"));
    ASSERT_FALSE(dialogs.asked.empty());
    // Row 2 counts the data rows, so it is Two's line. The summary of refused rows further down
    // counts the heading as row 1 instead.
    EXPECT_EQ("warning Error: A number column holds a text (row 2, Number of visits: \"12a\"). Nothing was imported.",
              dialogs.asked.back());
}

// The club workbook: a row without a name, a second number 12 and a transponder with letters
// are refused, each said with its workbook row, column and why; the others are stored as
// written, one of them as an update.
TEST_F(CImportsTest, RowsFailingTheRowEditorsChecksAreRefusedAndSummed)
{
    ASSERT_TRUE(AddRow(ui().competitors, {{"regid", "R7"}, {"surname", "Old"}, {"class", "Junior"}}));
    ASSERT_TRUE(AddRow(ui().classes, {{"name", "Junior"}}));
    // Longer than a usual name, and expected back in full: the import must neither cut nor refuse
    // it.
    const std::string longName(86, 'M');
    Import("regid\tnumber\tfirstname\tsurname\tclass\ttransponder_1\tnationality\tclub\n"
           "R1\t1\tAnna\tBerg\tSenior\t1001\tFI\tKC\n"
           "R2\t12\tBo\tLund\tSenior\t1002\tSE\tKC\n"
           "R3\t3\t\t\tSenior\t1003\tFI\tKC\n"
           "R4\t12\tCai\tHolm\tJunior\t1004\tFI\tKC\n"
           "R5\t5\tDan\tEk\tJunior\t12AB34\tFI\tKC\n"
           "R6\t6\t" + longName + "\tLong\tJunior\t1006\tPL\tKC\n"
           "R7\t7\tŁukasz\tŻółć\tJunior\t1007\tPL\tKC\n"
           "R8\t8\tJürgen\tMüßiggang\tSenior\t1008\tDE\tKC\n"
           "R9\t9\tΓιώργος\tΠαπαδόπουλος\tSenior\t1009\tGR\tKC\n"
           "R10\t10\tИван\tИванов\tSenior\t1010\tRU\tKC");
    // R7 comes first because it updates the row made above, which has the lowest uid. The others
    // follow in workbook order, without R3, R4 and R5.
    EXPECT_EQ("R7|7|Łukasz|Żółć|1007\nR1|1|Anna|Berg|1001\nR2|12|Bo|Lund|1002\nR6|6|" + longName +
                  "|Long|1006\nR8|8|Jürgen|Müßiggang|1008\nR9|9|Γιώργος|Παπαδόπουλος|1009\n"
                  "R10|10|Иван|Иванов|1010",
              Cli("SELECT regid, number, firstname, surname, transponder_1 FROM competitors ORDER BY uid"));
    ASSERT_FALSE(dialogs.asked.empty());
    // Ten rows are accounted for: six new, one updated and three refused. The rows count from the
    // heading as 1, so R3 is row 4, and R4 in row 5 repeats the 12 that R2 has in row 3. The first
    // holder of a number is kept and the later one refused.
    EXPECT_EQ("warning Import: Imported 6, updated 1, refused 3 competitor rows.\n\n"
              "row 4, First name and Surname: no name\n"
              "row 5, Number: 12 is also the number of row 3\n"
              "row 6, Transponder#1: \"12AB34\" is no transponder code: a code has digits only",
              dialogs.asked.back());
}

// A required column the workbook fills is required in every row; one it leaves out is not.
TEST_F(CImportsTest, ARequiredColumnTheWorkbookFillsMustBeFilledInEveryRow)
{
    // Two's empty id sits in sheet row 3. Other tests import sheets without a regid column, and
    // their rows are stored, which is the other half of this rule.
    Import("surname\tregid\nOne\tA1\nTwo\t\nThree\tA3");
    EXPECT_EQ("One|A1\nThree|A3", Cli("SELECT surname, regid FROM competitors ORDER BY uid"));
    ASSERT_FALSE(dialogs.asked.empty());
    EXPECT_EQ("warning Import: Imported 2, updated 0, refused 1 competitor rows.\n\nrow 3, Reg.ID: can't be empty",
              dialogs.asked.back());
}

TEST_F(CImportsTest, ContextMenuEntryStartsTheImport)
{
    dialogs.file.clear();
    // The view is turned down without running its event loop, so only its opening is tested, not a
    // load.
    dialogs.run = [](QDialog* dialog) { return qobject_cast<CExcelView*>(dialog) ? int(QDialog::Rejected) : -1; };
    emit ui().competitors->customMenu(QStringLiteral("Import .xlsx ..."));
    EXPECT_EQ(1, dialogs.execCalls);
}

} // namespace
