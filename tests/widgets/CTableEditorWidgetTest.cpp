// The table editor's widget side, offscreen: the context menu (driven while it is open), the
// row set its entries take, the clipboard copies and CSV files, the printed HTML read by
// Python's html.parser and tidy, the visible rows, ClearRows, a press that may start a drag,
// and rows dragged from one editor and dropped on others.

#include "common/database/CDataBaseHelper.h"
#include "common/database/CDataBaseSQLite3.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/QOverwrittenTableView.h"
#include "tests/widgets/EditorTestKit.h"
#include "tests/widgets/ModelTestKit.h"
#include "tests/widgets/PictureKit.h"
#include "tests/widgets/WidgetTestKit.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace
{

// number, name, nationality, pos (row number), gap (widget1).
CRow Columns()
{
    // Tests address these columns by position: ExcelNames reads index 1, hiding index 2 takes away
    // nat, and the width test uses 0, 1 and 2. A column put in between means changing those
    // numbers too.
    CRow columns;
    columns.Append(CString("Number"), CString("number"), CVariant::number, 1);
    columns.Append(CString("Name"), CString("name"), CVariant::string);
    columns.Append(CString("Nat"), CString("nat"), CVariant::nationality);
    columns.Append(CString("Pos"), CString("pos"), CVariant::rownumber);
    columns.Append(CString("Gap"), CString("gap"), CVariant::widget1);
    return columns;
}

// pos is left out on purpose of no value here: the tests expect the editor to count it. gap is the
// number times 100, so driver 2 holds 200 and its widget text ends in that value, as in "w1:200".
CRow Driver(int number, const char* name, const char* nat = "FI")
{
    CRow row;
    row["number"] = CVariant(number);
    row["name"] = CVariant(CString(name));
    row["nat"] = CVariant(CString(nat));
    row["gap"] = CVariant(number * 100);
    return row;
}

// Gives one part more than there are separators, empty ones included: "a\tb\t" yields "a", "b" and
// "", and an empty text yields a single empty part. Callers that read lines therefore have to skip
// the empty part after the last line break.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find(separator, start);
        // The last part runs to the end of the text. start then becomes size + 1, which is what
        // ends the loop; with < instead of <= in its condition, an empty last part would be lost.
        if (end == std::string::npos)
            end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa". The tag and attribute texts counted here cannot overlap themselves.
size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Compared character for character with GetHtmlStyle() and with the start of a styled page, so
// even the two spaces before the first closing brace matter.
const char* kStyle = "<style type='text/css'>"
                     "table { width: 95%; border: solid 1px; border-collapse: collapse;  }"
                     "table th { padding: 0.2em; background-color: #CCC; }"
                     "tr.odd {background-color: #EEE; }"
                     "tr.even {background-color: #FFF; }"
                     "</style>";

// Keeps the debug output of a test (a printed table is also written there) away from stderr.
class CDebugCapture
{
public:
    // A Qt message handler is a plain function without an object to go with it, which is why Keep
    // and the list behind Lines() are static. The handler found here is put back by the
    // destructor.
    CDebugCapture() { previous = qInstallMessageHandler(&CDebugCapture::Keep); }
    ~CDebugCapture()
    {
        // The old handler returns before the list is emptied, so no later message can land in it
        // and the next test starts with no lines.
        qInstallMessageHandler(previous);
        Lines().clear();
    }
    static std::vector<std::string>& Lines()
    {
        // One list for the whole binary, shared by every capture object; two captures alive at
        // once would write to the same list, and the first to end would empty it.
        static std::vector<std::string> lines;
        return lines;
    }

private:
    static void Keep(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        // Messages of other types, warnings among them, are neither kept nor passed on to the
        // previous handler: they vanish while a capture is alive.
        if (type == QtDebugMsg)
            Lines().push_back(text.toStdString());
    }
    QtMessageHandler previous;
};

// Each test gets a fresh editor with the five columns and the counting factory, but without rows
// and not yet shown. Tests that measure, press or grab call show() themselves and wait for the
// window.
class CEditorTest : public ::testing::Test
{
protected:
    CEditorTest()
    {
        editor.reset(new CTableEditor());
        editor->setObjectName(QStringLiteral("competitors"));
        editor->SetColumns(Columns());
        editor->SetWidgetFactory(&gaps);
        editor->resize(600, 400);
    }

    // Replaces the editor's rows by n drivers numbered from 1. The first four have names of their
    // own, the rest are all "Kart". The third name carries a quote and a tag, so exports and pages
    // must cope with both.
    void Fill(int n)
    {
        CRows rows(Columns());
        const char* names[] = {"Ann", "Bob", "O\"Brien <b>", "Dan"};
        for (int i = 0; i < n; ++i)
            rows.Append(Driver(i + 1, i < 4 ? names[i] : "Kart"));
        editor->SetData(rows);
    }
    // Leaves exactly the given rows selected; an empty list leaves none. The Select flag adds to
    // what is there, so rows apart from each other, such as 0 and 2, can be selected together once
    // the old selection is cleared.
    void Select(std::initializer_list<int> rows)
    {
        QItemSelectionModel* selection = editor->GetTableView()->selectionModel();
        selection->clearSelection();
        for (int row : rows)
            selection->select(editor->GetModel().index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Both ends belong to the range: 0 to 1000 selects 1001 rows. They go in as one range, not as
    // a thousand separate selections.
    void SelectRange(int first, int last)
    {
        QItemSelectionModel* selection = editor->GetTableView()->selectionModel();
        selection->clearSelection();
        const QModelIndex from = editor->GetModel().index(first, 0);
        const QModelIndex to = editor->GetModel().index(last, 0);
        selection->select(QItemSelection(from, to), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Opens the context menu, notes its entries ("-" a separator) and picks the named one
    // (nothing when choice is null: the menu is closed).
    std::vector<std::string> RunMenu(const char* choice)
    {
        // The callback is registered before the menu is requested, because it has to act while
        // that request is still busy with the open menu. It fills this list by reference, and the
        // list is returned once the menu has gone.
        std::vector<std::string> entries;
        WhenWindowOpens(true, [&entries, choice](QWidget* window) {
            QMenu* menu = qobject_cast<QMenu*>(window);
            ASSERT_TRUE(menu);
            QAction* pick = nullptr;
            for (QAction* action : menu->actions())
            {
                entries.push_back(action->isSeparator() ? "-" : action->text().toStdString());
                if (choice && action->text() == QString::fromUtf8(choice))
                    pick = action;
            }
            if (pick)
            {
                // Picks the entry by keyboard, as a user would: the active entry is triggered by
                // Return, which also closes the menu.
                menu->setActiveAction(pick);
                QTest::keyClick(menu, Qt::Key_Return);
            }
            else
            {
                // This is also the way out when the named entry is not in the menu: the test then
                // goes on to its checks instead of waiting in an open menu.
                menu->close();
            }
        });
        editor->on_tableView_customContextMenuRequested(QPoint(3, 3));
        return entries;
    }
    // Reads the plain text form only. The copy as HTML is checked through it as well, as page
    // source.
    std::string Clipboard() { return QApplication::clipboard()->text().toStdString(); }
    // The names column of a tab-separated copy, the caption line first.
    std::vector<std::string> ExcelNames(const std::string& text)
    {
        // The line "1\tAnn\t1\t\t" gives "Ann". Empty lines, such as the part after the last line
        // break, are skipped because at(1) would throw on them; the name column must therefore be
        // the second shown one.
        std::vector<std::string> names;
        for (const std::string& line : Split(text, '\n'))
            if (!line.empty())
                names.push_back(Split(line, '\t').at(1));
        return names;
    }

    // The application comes before the first widget, the factory.
    struct SApp
    {
        SApp() { TestApp(); }
    } app;
    // Declared before the editor, which is given its address: members are destroyed in reverse
    // order, so the factory outlives the editor.
    CCountingFactory gaps;
    std::unique_ptr<CTableEditor> editor;
    CAnsweringDialogs dialogs;
    CTempFolder temp;
    // Members are set up before the constructor's body runs, so this already listens while the
    // editor is built. Being last, it is the first to go, and messages written as the editor is
    // destroyed reach the previous handler.
    CDebugCapture debug;
};

// In menu order, with "-" for the separator as RunMenu notes it. Custom entries, when there are
// some, come before these with a separator of their own.
const std::vector<std::string> kFixedEntries = {"Export to .csv file...", "Import from .csv file...", "-",
                                                "Copy as Excel", "Copy as Text", "Copy as Html"};

TEST_F(CEditorTest, ContextMenuListsCustomEntriesByIconPathThenTheFixedOnes)
{
    Fill(2);
    EXPECT_EQ(kFixedEntries, RunMenu(nullptr));

    // The icon path acts as the key. The third call uses zeta.png again, so "Send to display"
    // takes the place of "Send to scoreboard", and alpha.png sorts ahead of it although it was
    // added later. Three calls leave two entries.
    editor->AddCustomMenu(QStringLiteral(":/icons/zeta.png"), QStringLiteral("Send to scoreboard"));
    editor->AddCustomMenu(QStringLiteral(":/icons/alpha.png"), QStringLiteral("Print labels"));
    editor->AddCustomMenu(QStringLiteral(":/icons/zeta.png"), QStringLiteral("Send to display"));
    std::vector<std::string> expected = {"Print labels", "Send to display", "-"};
    expected.insert(expected.end(), kFixedEntries.begin(), kFixedEntries.end());
    QSignalSpy chosen(editor.get(), &CTableEditor::customMenu);
    // A marker: if choosing a custom entry, or closing the menu, ran one of the copies as well,
    // this text would be gone.
    QApplication::clipboard()->setText(QStringLiteral("untouched"));
    EXPECT_EQ(expected, RunMenu("Send to display"));
    ASSERT_EQ(1, chosen.count());
    EXPECT_EQ(QStringLiteral("Send to display"), chosen.at(0).at(0).toString());
    EXPECT_EQ("untouched", Clipboard());
    // Closed without a choice: nothing at all.
    RunMenu(nullptr);
    EXPECT_EQ(1, chosen.count());
    EXPECT_EQ("untouched", Clipboard());
    EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(CEditorTest, MenuTakesTheSelectionOrAllRowsWhenFewerThanTwoAreSelected)
{
    Fill(4);
    // Dan is hidden in all four cases. With fewer than two rows selected he is still copied and
    // exported; with rows 1, 2 and 3 selected he is dropped, leaving Bob and O"Brien.
    editor->SetRowVisible(3, false);
    struct SCase
    {
        const char* what;
        std::vector<int> selected;
        std::vector<std::string> names;
    };
    const std::vector<std::string> all = {"Ann", "Bob", "O\"Brien <b>", "Dan"};
    const SCase cases[] = {
        {"none selected: all rows, the hidden one too", {}, all},
        {"one selected: all rows", {1}, all},
        {"two selected", {0, 2}, {"Ann", "O\"Brien <b>"}},
        {"a hidden row of the selection stays out", {1, 2, 3}, {"Bob", "O\"Brien <b>"}},
    };
    for (const SCase& c : cases)
    {
        // Does the same as Select, written out because an initializer_list parameter cannot take
        // the vector held in the case.
        QItemSelectionModel* selection = editor->GetTableView()->selectionModel();
        selection->clearSelection();
        for (int row : c.selected)
            selection->select(editor->GetModel().index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        RunMenu("Copy as Excel");
        std::vector<std::string> expected = {"Name"};
        expected.insert(expected.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(expected, ExcelNames(Clipboard())) << c.what;

        // The log grows with each dialog, so it is emptied here to hold only the save dialog of
        // this case.
        dialogs.calls.clear();
        // The name is given without an extension and the file is read back as menu.csv: the editor
        // is expected to add the suffix.
        dialogs.fileName = QString::fromStdString(temp.File("menu"));
        RunMenu("Export to .csv file...");
        EXPECT_EQ(std::vector<std::string>{"save: Save to .csv file"}, dialogs.Log()) << c.what;
        // The records start after the first line of the listing, which is cut off. Should there be
        // no line break, npos + 1 is 0 and the whole text is kept.
        const std::string listing = CsvPeer("read", temp.File("menu.csv"));
        const auto records = HexRecords(listing.substr(listing.find('\n') + 1));
        std::vector<std::string> exported;
        for (const auto& record : records)
            exported.push_back(record.at(1));
        // The first line of a CSV file holds the column names, while the copy for a spreadsheet
        // starts with the captions: "name" here against "Name" above.
        expected[0] = "name";
        EXPECT_EQ(expected, exported) << c.what;
    }
}

TEST_F(CEditorTest, CopiesCarryTheWidgetTextsAndShownColumnsOnly)
{
    Fill(2);
    // Takes away nat, so neither its caption nor FI may appear in a copy. In the spreadsheet text
    // every field is followed by a tab, and the empty gap field leaves two tabs after pos:
    // "1\tAnn\t1\t\t".
    editor->GetTableView()->setColumnHidden(2, true);
    struct SCase
    {
        const char* entry;
        std::vector<std::string> parts;
        std::vector<std::string> absent;
    };
    const SCase cases[] = {
        // A spreadsheet gets no widget texts: the column stays empty.
        {"Copy as Excel", {"Number\tName\tPos\tGap\t\n1\tAnn\t1\t\t\n2\tBob\t2\t\t\n"}, {"FI", "w0"}},
        {"Copy as Text", {"Gap", "w0:100", "w1:200", "Ann"}, {"FI", "Nat"}},
        {"Copy as Html", {"<table>", "w0:100", "w1:200", "Ann"}, {"nationality", "Nat"}},
    };
    for (const SCase& c : cases)
    {
        // Without this, an entry that copied nothing could pass on the text left by the case
        // before it.
        QApplication::clipboard()->clear();
        RunMenu(c.entry);
        const std::string text = Clipboard();
        for (const std::string& part : c.parts)
            EXPECT_NE(std::string::npos, text.find(part)) << c.entry << ": " << part << "\n" << text;
        for (const std::string& part : c.absent)
            EXPECT_EQ(std::string::npos, text.find(part)) << c.entry << ": " << part << "\n" << text;
    }
}

TEST_F(CEditorTest, ImportFromTheMenuAppendsWhatItReadAfterTheQuestion)
{
    Fill(1);
    // The file has its columns in another order than the editor (name, number, nat), so the values
    // must be matched by name and not by position.
    CTempFile file("\"name\",\"number\",\"nat\"\r\n\"Zed\",\"9\",\"SE\"\r\n\"=cmd|' /C calc'!A0\",\"10\",\"\"\r\n", ".csv");
    dialogs.fileName = QString::fromStdString(file.Path());
    Select({0});
    EXPECT_EQ(kFixedEntries, RunMenu("Import from .csv file..."));
    // The order matters: the file is chosen first, then the question gives the number of records
    // found in it. The answer comes before the rows are added to the one already there, which
    // makes three.
    EXPECT_EQ((std::vector<std::string>{"open: Load from .csv file",
                                        "question: Question: Import 2 new records?"}),
              dialogs.Log());
    ASSERT_EQ(3u, editor->GetRowCount());
    EXPECT_EQ("Zed", Std(editor->GetRow(1)["name"].toString(CString())));
    // A text that looks like a spreadsheet formula arrives as it stood in the file, quote and bar
    // included.
    EXPECT_EQ("=cmd|' /C calc'!A0", Std(editor->GetRow(2)["name"].toString(CString())));
}

// ---- Printing ----

TEST_F(CEditorTest, HtmlStartsCentredWithTheStyleAndReadsBackAsText)
{
    Fill(4);
    // The first flag puts the style in front of the table, the second turns picture paths into qrc
    // URLs. The centring is there with either value of the first flag, as the call with false
    // shows.
    const std::string html = Std(editor->GetHtml(true, true));
    EXPECT_TRUE(StartsWith(html, std::string("<center>") + kStyle + "<table>")) << html;
    // 17 is the length of the two closing tags: 8 characters for the table and 9 for the centring.
    EXPECT_EQ("</table></center>", html.substr(html.size() - 17));
    EXPECT_EQ(Std(editor->GetHtmlStyle()), kStyle);
    ASSERT_FALSE(CDebugCapture::Lines().empty());
    // back() is the latest debug message, so this check has to stay ahead of the next GetHtml
    // call, which would write its own page there.
    EXPECT_EQ(html, CDebugCapture::Lines().back());
    EXPECT_TRUE(StartsWith(Std(editor->GetHtml(false, true)), "<center><table>"));

    // Python's parser: the captions, the cells as text, the flags as resource URLs, no <b>.
    const std::string parsed = RunPython("html_print.py", html);
    // The answer is JSON, hence the backslash before the quote in the third name. The caption row
    // has no class, then the rows alternate starting with even. Were the name not escaped, b would
    // turn up among the tags.
    EXPECT_EQ("{\"rows\": [[\"Number\", \"Name\", \"Nat\", \"Pos\", \"Gap\"], "
              "[\"1\", \"Ann\", \"FI\", \"1\", \"w0:100\"], "
              "[\"2\", \"Bob\", \"FI\", \"2\", \"w1:200\"], "
              "[\"3\", \"O\\\"Brien <b>\", \"FI\", \"3\", \"w2:300\"], "
              "[\"4\", \"Dan\", \"FI\", \"4\", \"w3:400\"]], "
              "\"classes\": [\"\", \"even\", \"odd\", \"even\", \"odd\"], "
              "\"images\": [\"qrc:/nationality/FI.png\", \"qrc:/nationality/FI.png\", "
              "\"qrc:/nationality/FI.png\", \"qrc:/nationality/FI.png\"], "
              "\"tags\": [\"center\", \"style\", \"table\", \"tr\", \"th\", \"td\", \"img\"]}\n",
              parsed);

    int status = -1;
    const std::string document = Tidy(html, &status);
    // tidy exits with 1 when it has only warnings and with 2 on errors, so warnings are tolerated
    // here while errors are not.
    EXPECT_LE(status, 1) << document;
    EXPECT_EQ("", TidyErrors(html));
    EXPECT_NE(std::string::npos, document.find("Brien &lt;b&gt;")) << document;
    EXPECT_EQ(std::string::npos, document.find("<b>")) << document;
}

TEST_F(CEditorTest, ResourcePathsBecomeResourceUrlsOnlyWhenAsked)
{
    Fill(2);
    const std::string urls = Std(editor->GetHtml(false, true));
    const std::string paths = Std(editor->GetHtml(false, false));
    // Two rows make two flags. The zero counts next to these rule out a mixed page, where some
    // paths were changed and others left.
    EXPECT_EQ(2u, Count(urls, "src='qrc:/nationality/FI.png'"));
    EXPECT_EQ(0u, Count(urls, "src='/"));
    EXPECT_EQ(2u, Count(paths, "src='/nationality/FI.png'"));
    EXPECT_EQ(0u, Count(paths, "qrc:"));
}

TEST_F(CEditorTest, PrintedRowsFollowTheSelectionUpToAThousand)
{
    Fill(5000);
    // Leaves 4999 visible rows, so a page that printed the hidden one too would show 5000 and
    // fail.
    editor->SetRowVisible(4999, false);
    struct SCase
    {
        const char* what;
        // Both ends are included: 10 to 1009 is exactly 1000 rows, the most a selection may print,
        // and 0 to 1000 is one too many. The limit applies to selections only, since all 4999
        // visible rows are printed.
        int first, last; // selected range; first -1: none
        size_t rows;     // 0: "TOO MANY ROWS!"
    };
    const SCase cases[] = {
        {"1001 selected", 0, 1000, 0},
        {"1000 selected", 10, 1009, 1000},
        {"two selected", 7, 8, 2},
        {"one selected: every visible row", 3, 3, 4999},
        {"none selected: every visible row, no limit", -1, -1, 4999},
    };
    for (const SCase& c : cases)
    {
        if (c.first < 0)
            editor->ClearSelection();
        else
            SelectRange(c.first, c.last);
        const std::string html = Std(editor->GetHtml(true, true));
        if (c.rows == 0)
        {
            // The refusal is the whole answer: no centring, style or table around it, although the
            // call asks for the style.
            EXPECT_EQ("TOO MANY ROWS!", html) << c.what;
            continue;
        }
        // Only data rows carry a class, so the caption row is not counted. For rows 7 and 8 the
        // drivers' numbers are 8 and 9, so a cell holding just 2 can only come from the new row
        // numbering.
        EXPECT_EQ(c.rows, Count(html, "<tr class=")) << c.what;
        // Row numbers count the printed rows.
        EXPECT_NE(std::string::npos, html.find(">" + std::to_string(c.rows) + "</td>")) << c.what;
    }
}

TEST_F(CEditorTest, PrintButtonSendsTheTitleAndTheStyledHtml)
{
    Fill(2);
    editor->SetTitle(QStringLiteral("Results"));
    QSignalSpy printed(editor.get(), &CTableEditor::Print);
    // Looked up by object name, so a button renamed in the form stops the test at the check below
    // and not with a crash in click().
    QToolButton* print = editor->findChild<QToolButton*>(QStringLiteral("print"));
    ASSERT_TRUE(print);
    print->click();
    ASSERT_EQ(1, printed.count());
    EXPECT_EQ(QStringLiteral("Results"), printed.at(0).at(0).toString());
    EXPECT_EQ(editor->GetHtml(true, true), printed.at(0).at(1).toString());
}

TEST_F(CEditorTest, VisibleRowsLeaveOutHiddenRowsAndAreNumberedAgain)
{
    Fill(4);
    editor->SetRowVisible(1, false);
    const CRows rows = editor->GetVisibleRows();
    EXPECT_TRUE(rows.Header() == Columns());
    ASSERT_EQ(3u, rows.GetCount());
    const char* names[] = {"Ann", "O\"Brien <b>", "Dan"};
    for (unsigned i = 0; i < 3; ++i)
    {
        CRow row = rows[i];
        EXPECT_EQ(names[i], Std(row["name"].toString(CString())));
        // With Bob hidden the positions run 1, 2, 3: Dan, whose number is 4, gets position 3.
        EXPECT_EQ(int(i) + 1, row["pos"].toInt());
    }
}

TEST_F(CEditorTest, ClearRowsEmptiesTheViewAndLeavesTheTable)
{
    const std::string path = temp.File("event.db");
    CDataBaseSQLite3 db;
    ASSERT_TRUE(db.Connect("event", path.c_str(), "", ""));
    CRow columns;
    columns.Append(CString("Number"), CString("number"), CVariant::number);
    columns.Append(CString("Name"), CString("name"), CVariant::string);
    CDataBaseHelper table(&db, "drivers", columns);
    for (int i = 1; i <= 3; ++i)
    {
        CRow row;
        row["number"] = CVariant(i);
        row["name"] = CVariant(CString("Kart"));
        ASSERT_TRUE(table.Insert(row));
    }
    // Binding also replaces the five columns of the fixture by the two of the table, which the
    // checks on columns after ClearRows rely on.
    editor->Bind(&table, true);
    ASSERT_EQ(3u, editor->GetRowCount());
    editor->ClearRows();
    EXPECT_EQ(0u, editor->GetRowCount());
    EXPECT_TRUE(editor->GetColumns() == columns);
    EXPECT_EQ(2, editor->GetModel().columnCount());
    // Counted in the database file by the command line tool, not through the editor, so it shows
    // that only the view lost its rows.
    EXPECT_EQ("3", Cli(path, "SELECT count(*) FROM drivers"));
    // Brings the three rows back, so ClearRows must have left the binding to the table in place.
    editor->Refresh();
    EXPECT_EQ(3u, editor->GetRowCount());
}

// ---- Column fit ----

TEST_F(CEditorTest, RowsMeasuredAloneAskWhatQtsOwnMeasureGivesThemAndHiddenOnesNothing)
{
    CRows rows(Columns());
    const char* names[] = {"Li", "Bartholomew-Alexander Featherstonehaugh", "Ann", "Lindqvist-Bergstrom", "Bo"};
    for (int i = 0; i < 5; ++i)
        rows.Append(Driver(i + 1, names[i]));
    editor->SetData(rows);
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    // The cast is unchecked and relies on the editor's view really being of this class. CellsWidth
    // takes a column and a row range whose end is left out: 1, 2 means row 1 alone.
    auto* view = static_cast<QOverwrittenTableView*>(editor->GetTableView());
    const int name = 1;
    // Over all rows: Qt's measure; over one row: what that row alone asks.
    EXPECT_EQ(view->CellsWidth(name), view->CellsWidth(name, 0, 5));
    // Row 1 has by far the longest name, so it alone sets the width of the whole column. Ranges
    // without it, such as rows 3 and 4, must come out narrower.
    const int wide = view->CellsWidth(name, 1, 2);
    EXPECT_EQ(wide, view->CellsWidth(name, 0, 5));
    EXPECT_LT(view->CellsWidth(name, 3, 5), wide);
    EXPECT_GT(view->CellsWidth(name, 3, 5), view->CellsWidth(name, 4, 5));
    // A hidden row asks for nothing, as in Qt's measure; an empty range neither.
    editor->SetRowVisible(1, false);
    EXPECT_EQ(view->CellsWidth(name), view->CellsWidth(name, 0, 5));
    EXPECT_LT(view->CellsWidth(name, 0, 5), wide);
    // -1 stands for no width at all: the only row of this range is hidden. The next range, 5 to 9,
    // starts after the last of the five rows and gives the same.
    EXPECT_EQ(-1, view->CellsWidth(name, 1, 2));
    EXPECT_EQ(-1, view->CellsWidth(name, 5, 9));

    // The editor's fit of added rows widens a column they do not fit and narrows none.
    editor->SetRowVisible(1, true);
    QHeaderView* header = view->horizontalHeader();
    const int number = 0;
    const int nat = 2;
    // One column is made too narrow and one wider than its contents need, so a single fit shows
    // both that it widens and that it does not shrink.
    header->resizeSection(number, 5);
    header->resizeSection(nat, 300);
    editor->FitColumnsToRows(3, 5);
    // The caption counts as well: the column gets the larger of what rows 3 and 4 need and what
    // the header asks for.
    EXPECT_EQ(std::max(view->CellsWidth(number, 3, 5), header->sectionSizeHint(number)), header->sectionSize(number));
    EXPECT_EQ(300, header->sectionSize(nat));
}

// ---- Dragging ----

TEST_F(CEditorTest, PressStartsADragOnlyFromASelectedCell)
{
    Fill(4);
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    QTableView* view = editor->GetTableView();
    // Worked out at each press from the view's present layout. The point lies in the name column,
    // while the selection is made through column 0: whole rows are selected, so any cell of the
    // row will do.
    auto centre = [view](int row) { return view->visualRect(view->model()->index(row, 1)).center(); };
    struct SCase
    {
        const char* what;
        bool allowed;
        std::vector<int> selected;
        int pressed; // -1: below the last row
        bool dragging;
    };
    const SCase cases[] = {
        {"on a selected row", true, {1}, 1, true},
        {"on one of several selected rows", true, {0, 2}, 2, true},
        {"on a row outside the selection", true, {1}, 3, false},
        {"with nothing selected", true, {}, 0, false},
        {"below the rows", true, {1}, -1, false},
        {"drags not allowed: the view's flag is left alone", false, {1}, 3, true},
    };
    for (const SCase& c : cases)
    {
        editor->SetDragEnabled(c.allowed);
        // The flag is set before every press, so a false afterwards can only come from the press
        // itself. In the last case the editor does not allow drags, and the flag must stay true
        // even though row 3 is not selected.
        view->setDragEnabled(true);
        Select({});
        for (int row : c.selected)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Four rows do not fill the 400 pixel high editor, so a point 3 pixels above the bottom of
        // the viewport hits no row.
        const QPoint at = c.pressed < 0 ? QPoint(5, view->viewport()->height() - 3) : centre(c.pressed);
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(c.dragging, view->dragEnabled()) << c.what;
        // Ends the press, so that the next case does not begin with the button still down.
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    // A press elsewhere starts a new selection: the pressed row.
    editor->SetDragEnabled(true);
    Select({1});
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre(3));
    EXPECT_EQ(3, editor->GetSelectedRow());
}

// The one-column definitions "Card ID" / "idcard" whose full stream form the row tests pin.
CRow CardColumns()
{
    CRow columns;
    columns.Append(CString("Card ID"), CString("idcard"), CVariant::string);
    return columns;
}

CRows Cards(std::initializer_list<const char*> ids)
{
    CRows rows(CardColumns());
    for (const char* id : ids)
    {
        CRow row;
        row["idcard"] = CVariant(CString(id));
        rows.Append(row);
    }
    return rows;
}

std::vector<std::string> CardIds(CTableEditor& editor)
{
    std::vector<std::string> ids;
    for (unsigned i = 0; i < editor.GetRowCount(); ++i)
        ids.push_back(Std(editor.GetRow(int(i))["idcard"].toString(CString())));
    return ids;
}

// Delivers a drag of data to a view's viewport as the toolkit does: enter, move, drop.
bool DropOn(QTableView* view, const QMimeData* data, QPoint at)
{
    // In Qt's item views the viewport receives the drag events, not the view. sendEvent returns
    // only when the event has been handled, so its accepted state can be read right after; data
    // stays with the caller.
    QWidget* target = view->viewport();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A target that refuses the enter event gets neither move nor drop, and the refusal is
    // reported as false.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

TEST_F(CEditorTest, RowsDraggedBetweenEditorsTravelInTheRowFormsBytes)
{
    // Four editors share the test: source gives the rows, target has the same columns and takes
    // drops, other takes drops but has different columns, and closed has the right columns but was
    // never told to take drops.
    CTableEditor source;
    // This name becomes the first line of the dragged bytes and reaches the receiver of the signal
    // as the title.
    source.setObjectName(QStringLiteral("cards"));
    source.SetColumns(CardColumns());
    source.SetData(Cards({"A1", "B22", "C333"}));
    source.SetDragEnabled(true);
    CTableEditor target;
    target.setObjectName(QStringLiteral("spare"));
    target.SetColumns(CardColumns());
    target.SetData(Cards({"Z9"}));
    target.SetDropEnabled(true);
    CTableEditor other;
    other.SetColumns(Columns());
    other.SetData(CRows(Columns()));
    other.SetDropEnabled(true);
    CTableEditor closed;
    closed.SetColumns(CardColumns());
    for (CTableEditor* e : {&source, &target, &other, &closed})
    {
        e->resize(400, 300);
        e->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(e));
    }

    QItemSelectionModel* selection = source.GetTableView()->selectionModel();
    for (int row : {0, 2})
        selection->select(source.GetModel().index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // mimeData hands over a new object that the caller must delete. Rows 0 and 2 are selected, so
    // B22 must be missing from everything that follows.
    std::unique_ptr<QMimeData> mime(source.GetModel().mimeData(selection->selectedIndexes()));
    ASSERT_TRUE(mime);
    const QByteArray bytes = mime->data(QStringLiteral("application/octet-stream"));
    // The name line, then the definitions byte for byte as the row tests pin them, then the rows.
    const std::vector<unsigned char> expected = {
        'c', 'a', 'r', 'd', 's', '\n',
        0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        'C', 'a', 'r', 'd', ' ', 'I', 'D', '\n', 'i', 'd', 'c', 'a', 'r', 'd', '\n', '\n', '\n',
        0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
        0x00, 0x00, 0x00, 0x02,
        0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 'A', '1',
        0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x04, 'C', '3', '3', '3'};
    EXPECT_EQ(expected, std::vector<unsigned char>(bytes.begin(), bytes.end()));

    int targetDrops = 0, otherDrops = 0, closedDrops = 0;
    QObject::connect(&target, &CTableEditor::DroppedRows, [&](CString&, int, CRows&) { ++targetDrops; });
    QObject::connect(&closed, &CTableEditor::DroppedRows, [&](CString&, int, CRows&) { ++closedDrops; });
    // On the first row of the target: appended at the end all the same.
    const QPoint first = target.GetTableView()->visualRect(target.GetModel().index(0, 0)).center();
    EXPECT_TRUE(DropOn(target.GetTableView(), mime.get(), first));
    EXPECT_EQ((std::vector<std::string>{"Z9", "A1", "C333"}), CardIds(target));
    // With equal columns the editor adds the rows itself and sends no signal.
    EXPECT_EQ(0, targetDrops);

    // Other definitions: only the signal, with the source's name and the rows.
    CString name;
    std::vector<std::string> carried;
    QObject::connect(&other, &CTableEditor::DroppedRows, [&](CString& title, int, CRows& rows) {
        ++otherDrops;
        // The signal passes references, so the name and the card texts are copied here for the
        // checks made after the drop.
        name = title;
        for (unsigned i = 0; i < rows.GetCount(); ++i)
            carried.push_back(Std(rows[i].GetValue(0).toString(CString())));
    });
    EXPECT_TRUE(DropOn(other.GetTableView(), mime.get(), QPoint(20, 20)));
    EXPECT_EQ(1, otherDrops);
    EXPECT_EQ("cards", Std(name));
    EXPECT_EQ((std::vector<std::string>{"A1", "C333"}), carried);
    // With other columns the editor adds nothing: what becomes of the rows is left to whoever
    // receives the signal.
    EXPECT_EQ(0u, other.GetRowCount());

    // An editor that takes no drops is left alone.
    EXPECT_FALSE(DropOn(closed.GetTableView(), mime.get(), QPoint(20, 20)));
    EXPECT_EQ(0u, closed.GetRowCount());
    EXPECT_EQ(0, closedDrops);
    // Dragging copies: the source still has all three rows after two accepted drops and a refused
    // one.
    EXPECT_EQ((std::vector<std::string>{"A1", "B22", "C333"}), CardIds(source));
    EXPECT_TRUE(dialogs.calls.empty());
}

} // namespace

// ---- Nationality flags ----

// The program's pictures for the length of a test: another test of this binary may have dropped
// them for pictures of its own, and gets its state back afterwards.
static void AddProgramPictures()
{
    // Qt's resource macros declare a function and so cannot be used inside a namespace. That is
    // why these two functions stand outside the anonymous one and are called from the struct
    // below.
    Q_INIT_RESOURCE(lapwright);
}
static void DropProgramPicturesAgain()
{
    Q_CLEANUP_RESOURCE(lapwright);
}

namespace
{
struct SProgramPictures
{
    // One flag stands for the whole set. If it is already there, added stays false and the
    // destructor leaves the pictures registered; otherwise they are removed again at the end of
    // the test.
    SProgramPictures() : added(!QFile::exists(QStringLiteral(":/nationality/DE.png")))
    {
        if (added)
            AddProgramPictures();
    }
    ~SProgramPictures()
    {
        if (added)
            DropProgramPicturesAgain();
    }
    bool added;
};

// The flag pictures the build takes into the resources.
QImage PackageFlag(const char* code)
{
    // The package names its files in lower case, so DE reads de.png. A file that cannot be loaded
    // gives a null image.
    return QImage(QStringLiteral("/usr/share/iso-flags-png-320x240/") + QString(code).toLower() + ".png");
}

// Pixels of strong colour (a flag's, not the black or grey of a text on a white or grey row).
int ColouredPixels(const QImage& picture)
{
    // Saturation runs from 0 for any grey to 255. A pixel of 200, 100, 100 has about 127 and
    // counts, while 200, 120, 120 has 102 and does not.
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (QColor(picture.pixel(x, y)).hsvSaturation() > 120)
                ++n;
    return n;
}
} // namespace

TEST_F(CEditorTest, EachNationalityPaintsItsOwnFlagAndAnUnknownCodeNone)
{
    SProgramPictures pictures;
    CRows rows(Columns());
    // GRC is a three-letter code and must find the same picture as GR; XX and ZZ have none.
    const char* codes[] = {"DE", "PL", "GRC", "XX", "ZZ"};
    for (int i = 0; i < 5; ++i)
        rows.Append(Driver(i + 1, "Kart", codes[i]));
    editor->SetData(rows);
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    QTableView* view = editor->GetTableView();
    const int column = 2;
    // Equal cell sizes for all rows: the painted cells are compared with each other at the end,
    // and a difference should come from the flag and not from the size.
    view->setColumnWidth(column, 60);
    for (int row = 0; row < 5; ++row)
        view->setRowHeight(row, 24);
    QApplication::processEvents();

    struct SCase
    {
        int row;
        const char* flag; // the package's picture; null for none
    };
    const SCase cases[] = {{0, "DE"}, {1, "PL"}, {2, "GR"}, {3, nullptr}, {4, nullptr}};
    std::vector<QImage> painted;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.row);
        const QModelIndex index = editor->GetModel().index(c.row, column);
        const QVariant shown = index.data(Qt::DecorationRole);
        // The cell is taken as it is painted, so the test covers the drawing as well as the
        // picture the model offers.
        const QImage cell = view->viewport()->grab(view->visualRect(index)).toImage();
        if (!c.flag)
        {
            EXPECT_FALSE(shown.isValid());
            EXPECT_EQ(0, ColouredPixels(cell));
            continue;
        }
        ASSERT_TRUE(shown.canConvert<QImage>());
        const QImage image = shown.value<QImage>();
        // The package picture is brought to whatever size the model's image has, so the test does
        // not fix that size.
        const QImage expected = PackageFlag(c.flag).scaled(image.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        EXPECT_TRUE(picture::SamePicture(expected, image));
        EXPECT_GT(ColouredPixels(cell), 20);
        painted.push_back(picture::Premultiplied(cell));
    }
    // The painted cells differ from code to code.
    for (size_t a = 0; a < painted.size(); ++a)
        for (size_t b = a + 1; b < painted.size(); ++b)
            EXPECT_FALSE(picture::Same(painted[a], painted[b])) << a << " " << b;
}

TEST_F(CEditorTest, PrintedHtmlKeepsOnlyTheFlagsTheResourcesHold)
{
    SProgramPictures pictures;
    CRows rows(Columns());
    rows.Append(Driver(1, "Ann", "DE"));
    rows.Append(Driver(2, "Bob", "XX"));
    rows.Append(Driver(3, "Cid", "AN")); // in the country table, but no picture
    editor->SetData(rows);
    const std::string printed = Std(editor->GetHtml(false, true));
    // Together with the next check this leaves just one picture on the page, the one for DE: XX
    // and AN get no image tag at all, not even one pointing nowhere.
    EXPECT_EQ(1u, Count(printed, "<img")) << printed;
    EXPECT_EQ(1u, Count(printed, "src='qrc:/nationality/DE.png'")) << printed;
    // The codes themselves stay as text.
    EXPECT_NE(std::string::npos, printed.find("XX")) << printed;
    EXPECT_NE(std::string::npos, printed.find("AN")) << printed;
    // The web page keeps its paths: the server answers for the pictures it has.
    EXPECT_EQ(3u, Count(Std(editor->GetHtml(false, false)), "<img"));
}
