// The starting orders and grids on paper, from the whole window: the header race state of each
// order (the recorder; the titles the helper makes of it, read from a real PDF), the selected
// rows only, and the starting grid's places, pages and pictures read from its HTML by Python's
// html.parser, the grid dialog's stored options and one grid into a real PDF.
#include "common/feeds/RaceScriptContext.h"
#include "common/widgets/Settings.h"
#include "tests/timing/PrintoutTestKit.h"
#include "timing/printing/CGridPrinter.h"

#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QToolButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>

#include <functional>
#include <map>

using namespace printout;

namespace
{

// The three columns shared by the order tables and the rows handed straight to
// CGridPrinter::layout. The captions matter too: a test below counts "First name" to find the
// header rows.
CRow GridColumns()
{
    CRow columns;
    columns.Append(CString("No"), CString("number"), CVariant::string);
    columns.Append(CString("First name"), CString("firstname"), CVariant::string);
    columns.Append(CString("Surname"), CString("surname"), CVariant::string);
    return columns;
}

// Competitors "Driver<i>" numbered 10 + i, in starting order.
CRows Competitors(int n)
{
    const CRow columns = GridColumns();
    CRows rows(columns);
    for (int i = 1; i <= n; ++i)
    {
        CRow row(columns);
        // The number is 10 above the starting place, so the two cannot be confused in the output:
        // place 1 is "#11 Driver 1".
        row["number"] = CVariant(CString::fromUInt(unsigned(10 + i)));
        row["firstname"] = CVariant(CString("Driver"));
        row["surname"] = CVariant(CString::fromUInt(unsigned(i)));
        rows.Append(row);
    }
    return rows;
}

// Shows the text in the combo box, adding it when it is missing. findText compares exactly and
// with case, so "sprint" becomes an entry of its own beside "Sprint".
void SetCombo(QComboBox* combo, const char* text)
{
    // With the signals blocked, the window does not react to the new choice: just the text the
    // print code reads is changed, not the rows of the table.
    const QSignalBlocker block(combo);
    if (combo->findText(text) < 0)
        combo->addItem(text);
    combo->setCurrentIndex(combo->findText(text));
}

// Fixture for the starting orders and the grids. Fill puts competitors into a table of the window,
// and ParseGrid turns a grid's HTML into JSON, from which Rows and Pages make short strings to
// compare.
class CStartingOrderPrintTest : public CPrintoutTest
{
protected:
    void TearDown() override
    {
        // Run for each test, also those that never call KnownRunType, so none of them leaves a run
        // type behind.
        RunTypeList().Set(CArray<CRunType>());
        CPrintoutTest::TearDown();
    }
    void Fill(CTableEditor* table, int n)
    {
        table->SetColumns(GridColumns());
        // Old rows are dropped, so a table filled twice holds just the last n competitors. A
        // failed ASSERT below leaves Fill but not the test that called it.
        table->DeleteAllRows();
        const CRows rows = Competitors(n);
        for (unsigned i = 0; i < rows.count; ++i)
            ASSERT_TRUE(table->Insert(rows.data[i]));
    }
    static void Select(CTableEditor* table, std::initializer_list<int> rows)
    {
        // Row numbers count from 0 in the view, so row 3 of a filled table is "Driver 4".
        QTableView* view = table->GetTableView();
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Replaces the whole list, so afterwards this is the one run type that can be found by name.
    void KnownRunType(const char* name, int kind)
    {
        CArray<CRunType> types;
        CRunType type;
        type.name = CString(name);
        type.type = kind;
        type.defaultValue = 5;
        types.Append(type, 1);
        RunTypeList().Set(types);
    }
    // The grid's HTML as Python's html.parser reads it.
    QJsonObject ParseGrid(const QString& html)
    {
        // The same file serves each call; opening it for writing drops what the previous grid left
        // there.
        const std::string path = root + "/grid.html";
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(html.toUtf8());
        // Closed before the script starts, since text still in the buffer would be missing from
        // what the other process reads.
        file.close();
        const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) + "/grid_cells.py' '" +
                                           path + "'");
        // Output that is not JSON gives an empty object, from which Rows and Pages return empty
        // lists.
        return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    }
    // The grid rows of all pages as "texts of a cell joined by |" per cell, cells by " / ".
    static std::vector<std::string> Rows(const QJsonObject& grid, bool withClass = false)
    {
        std::vector<std::string> out;
        for (const QJsonValue& page : grid["pages"].toArray())
            for (const QJsonValue& item : page.toArray())
            {
                // The line picture stands among the grid rows in the page's list but holds no
                // places, so it is passed over here; Pages is what reports it.
                const QJsonObject o = item.toObject();
                if (o.contains("line"))
                    continue;
                std::string row = withClass ? o["class"].toString().toStdString() + ": " : "";
                bool first = true;
                for (const QJsonValue& cell : o["cells"].toArray())
                {
                    QStringList texts;
                    for (const QJsonValue& text : cell.toArray())
                        texts << text.toString();
                    // A place left open has no texts and gives an empty string, but the " / " is
                    // still written. That is how "9|IMG|#19 Driver 9 / " shows an empty place on
                    // the right, and one that starts with " / " an empty place on the left.
                    row += (first ? "" : " / ") + texts.join("|").toStdString();
                    first = false;
                }
                out.push_back(row);
            }
        return out;
    }
    // Per page: "L" for the line picture, "R" for a grid row.
    static std::vector<std::string> Pages(const QJsonObject& grid)
    {
        // A page holding the line picture and four grid rows becomes "LRRRR", so one string shows
        // both the order and the number of rows on the page.
        std::vector<std::string> out;
        for (const QJsonValue& page : grid["pages"].toArray())
        {
            std::string items;
            for (const QJsonValue& item : page.toArray())
                items += item.toObject().contains("line") ? "L" : "R";
            out.push_back(items);
        }
        return out;
    }
    // Clicks Print of the grid dialog once it shows.
    static void PrintWhenShown()
    {
        // Has to be called before the click that opens the dialog. The timer waits for an event
        // loop, and the tests look at the result as soon as that click returns, so Print must be
        // pressed while the dialog is still open.
        QTimer::singleShot(0, [] {
            // The cast passes over the other windows, and the check for visibility passes over
            // grid dialogs that are already closed but not yet deleted.
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (CGridPrinter* dialog = qobject_cast<CGridPrinter*>(widget))
                    if (dialog->isVisible())
                        dialog->findChild<QPushButton*>("print")->click();
        });
    }
};

} // namespace

TEST_F(CStartingOrderPrintTest, EachOrderHeadsItsPrintoutWithItsKindAndHeat)
{
    struct
    {
        const char* name;
        // Puts the window into the state of the case before the recorder is made; print then
        // clicks the button of that order.
        std::function<void()> arrange;
        std::function<void()> print;
        int kind;
        const char* runTypeName;
        const char* heat;
    } cases[] = {
        {"fixed order of a known run type",
         [this] {
             // The type has to be in the list under the very name the combo box shows, as the
             // header gets its kind and name from the list.
             KnownRunType("Sprint", CRunType::Final);
             SetCombo(ui().fixedSoRunType, "Sprint");
             SetCombo(ui().fixedSoHeat, "C");
         },
         [this] { ui().fixedSoPrint->click(); }, CRunType::Final, "Sprint", "C"},
        {"fixed order of an unknown run type: the default one",
         [this] {
             KnownRunType("Sprint", CRunType::Final);
             // Differs from the known "Sprint" only in its first letter, and that is enough for
             // the type not to be found. The heat is still passed on.
             SetCombo(ui().fixedSoRunType, "sprint");
             SetCombo(ui().fixedSoHeat, "C");
         },
         [this] { ui().fixedSoPrint->click(); }, CRunType::Unknown, "", "C"},
        {"qualifying group",
         [this] { SetCombo(ui().soQualifyGroup, "2"); },
         [this] { ui().printQualifyGroup->click(); }, CRunType::Qualify, "", "2"},
        {"heat group",
         [this] { SetCombo(ui().soHeatGroup, "B"); },
         [this] { ui().printHeatGroup->click(); }, CRunType::Heat, "", "B"},
        {"heat group without a heat text",
         [this] {
             // The case before left "B" in this box. Clearing it gives an empty heat, and the
             // order is printed all the same.
             const QSignalBlocker block(ui().soHeatGroup);
             ui().soHeatGroup->clear();
         },
         [this] { ui().printHeatGroup->click(); }, CRunType::Heat, "", ""},
        {"final",
         [this] { SetCombo(ui().soSelectedFinal, "B"); },
         [this] { ui().printFinalSo->click(); }, CRunType::Final, "", "B"},
    };
    for (const auto& c : cases)
    {
        c.arrange();
        CHeaderRecorder recorder;
        c.print();
        ASSERT_EQ(1u, recorder.jobs.size()) << c.name;
        EXPECT_EQ(QString("Starting order"), recorder.jobs[0].texts.title) << c.name;
        EXPECT_EQ(QString(), recorder.jobs[0].texts.subTitle1) << c.name;
        EXPECT_EQ(c.kind, int(recorder.headers[0].runType.type)) << c.name;
        EXPECT_EQ(c.runTypeName, Str(recorder.headers[0].runType.name)) << c.name;
        EXPECT_EQ(c.heat, Str(recorder.headers[0].heat)) << c.name;
        ASSERT_EQ(1u, recorder.jobs[0].calls.size()) << c.name;
        EXPECT_EQ(9, recorder.jobs[0].calls[0].fontSize) << c.name;
    }
}

TEST_F(CStartingOrderPrintTest, PrintsTheWholeOrderPagedOrOnlyTheSelectedRows)
{
    // 45 rows at 20 a page make pages of 20, 20 and 5 rows, so two breaks and three header rows.
    Fill(ui().soFinals, 45);
    {
        // The block ends this recorder before the second one of the test is made.
        CHeaderRecorder recorder;
        ui().printFinalSo->click();
        ASSERT_EQ(1u, recorder.jobs.size());
        const QString html = recorder.jobs[0].calls[0].html;
        // 20 rows a portrait page, the header row on each.
        EXPECT_EQ(2, html.count("!!PAGE_BREAK!!"));
        EXPECT_EQ(3, html.count("First name"));
        // The header rows are not counted, as their tag does not start with "<tr class": the
        // number is that of the competitors alone.
        EXPECT_EQ(45, html.count("<tr class"));
    }
    // Indexes 3 and 7 are "Driver" 4 and 8, whose surnames are looked for below as whole cells.
    Select(ui().soFinals, {3, 7});
    CHeaderRecorder recorder;
    ui().printFinalSo->click();
    ASSERT_EQ(1u, recorder.jobs.size());
    const QString html = recorder.jobs[0].calls[0].html;
    EXPECT_TRUE(html.contains(">4<")) << html.toStdString();
    EXPECT_TRUE(html.contains(">8<")) << html.toStdString();
    EXPECT_EQ(2, html.count("<tr class")) << html.toStdString();
}

TEST_F(CStartingOrderPrintTest, TheHelperTitlesHeatsAndFinalsFromTheHeader)
{
    // No recorder is used in this test: the printouts go through the real helper into files, and
    // the titles are read back from their text.
    ui().printToPdf->setChecked(true);
    Fill(ui().soHeatCompetitors, 3);
    Fill(ui().soFinals, 3);
    // Both boxes say "B", so the difference between "Heat B" and "B-Final" comes from the kind of
    // run in the header.
    SetCombo(ui().soHeatGroup, "B");
    SetCombo(ui().soSelectedFinal, "B");
    ui().printHeatGroup->click();
    ASSERT_EQ(1, Pdfs().size());
    EXPECT_TRUE(PdfPageText(Pdfs()[0], 1).contains("Heat B")) << PdfPageText(Pdfs()[0], 1).toStdString();
    // Removed so that the next check for exactly one PDF sees the new file and not this one.
    QFile::remove(Pdfs()[0]);
    ui().printFinalSo->click();
    ASSERT_EQ(1, Pdfs().size());
    EXPECT_TRUE(PdfPageText(Pdfs()[0], 1).contains("B-Final")) << PdfPageText(Pdfs()[0], 1).toStdString();
    QFile::remove(Pdfs()[0]);
    // A fixed order of no known run type: its heat reads as a group.
    Fill(ui().fixedSoTable, 3);
    SetCombo(ui().fixedSoRunType, "Nothing known");
    // With no run type found, the helper cannot call "C" a heat or a final, and the title falls
    // back to "Group C".
    SetCombo(ui().fixedSoHeat, "C");
    ui().fixedSoPrint->click();
    ASSERT_EQ(1, Pdfs().size());
    EXPECT_TRUE(PdfPageText(Pdfs()[0], 1).contains("Group C")) << PdfPageText(Pdfs()[0], 1).toStdString();
}

TEST_F(CStartingOrderPrintTest, GridPlacesRunFromThePoleSideAndReverseFromTheBack)
{
    // Nine competitors at two a row fill four rows and half of a fifth, so each case also shows on
    // which side the open place falls.
    const CRows rows = Competitors(9);
    struct
    {
        const char* name;
        bool poleLeft;
        // Reverse turns the grid round as a whole: the last row comes first, the sides change and
        // the place number goes below the picture. With the pole on the left, place 1 then stands
        // on the right, in the bottom row.
        bool reverse;
        std::vector<std::string> rows;
    } cases[] = {
        {"pole left",
         true,
         false,
         {"even: 1|IMG|#11 Driver 1 / 2|IMG|#12 Driver 2", "odd: 3|IMG|#13 Driver 3 / 4|IMG|#14 Driver 4",
          "even: 5|IMG|#15 Driver 5 / 6|IMG|#16 Driver 6", "odd: 7|IMG|#17 Driver 7 / 8|IMG|#18 Driver 8",
          "even: 9|IMG|#19 Driver 9 / "}},
        {"pole right",
         false,
         false,
         {"even: 2|IMG|#12 Driver 2 / 1|IMG|#11 Driver 1", "odd: 4|IMG|#14 Driver 4 / 3|IMG|#13 Driver 3",
          "even: 6|IMG|#16 Driver 6 / 5|IMG|#15 Driver 5", "odd: 8|IMG|#18 Driver 8 / 7|IMG|#17 Driver 7",
          "even:  / 9|IMG|#19 Driver 9"}},
        {"pole left, reversed",
         true,
         true,
         {"odd:  / #19 Driver 9|IMG|9", "even: #18 Driver 8|IMG|8 / #17 Driver 7|IMG|7",
          "odd: #16 Driver 6|IMG|6 / #15 Driver 5|IMG|5", "even: #14 Driver 4|IMG|4 / #13 Driver 3|IMG|3",
          "odd: #12 Driver 2|IMG|2 / #11 Driver 1|IMG|1"}},
        {"pole right, reversed",
         false,
         true,
         {"odd: #19 Driver 9|IMG|9 / ", "even: #17 Driver 7|IMG|7 / #18 Driver 8|IMG|8",
          "odd: #15 Driver 5|IMG|5 / #16 Driver 6|IMG|6", "even: #13 Driver 3|IMG|3 / #14 Driver 4|IMG|4",
          "odd: #11 Driver 1|IMG|1 / #12 Driver 2|IMG|2"}},
    };
    for (const auto& c : cases)
    {
        // Reverse is given to layout, which orders the places, and again to gridHtml, which puts
        // the line picture at the other end; the two must agree.
        const CGridPrinter::Places grid = CGridPrinter::layout(rows, 2, c.poleLeft, c.reverse);
        // 20 a page: one page; the line picture first (counting as a row: the first grid row is
        // "even"), or after the last row with reverse.
        const QJsonObject parsed = ParseGrid(CGridPrinter::gridHtml(grid, 2, c.reverse, 20, 9));
        EXPECT_EQ(c.rows, Rows(parsed, true)) << c.name;
        EXPECT_EQ(std::vector<std::string>{c.reverse ? "RRRRRL" : "LRRRRR"}, Pages(parsed)) << c.name;
        // The blank lines above the places belong to grids of few rows a page; at 20 there are
        // none.
        EXPECT_EQ(0, parsed["blankLines"].toInt()) << c.name;
    }
}

TEST_F(CStartingOrderPrintTest, GridPagesHoldTheLineAsOneRowAndBreakOnlyBetweenRows)
{
    // With one place a row, the number of competitors is also the number of grid rows.
    struct
    {
        const char* name;
        int competitors;
        bool reverse;
        // The line takes the room of one row, and it is left out when the grid rows fill their
        // pages exactly. Six rows and the line are seven, split 5 and 2; nine and the line fill
        // two pages; five or ten rows get no line.
        std::vector<std::string> pages;
    } cases[] = {
        {"five rows at five a page: no line", 5, false, {"RRRRR"}},
        {"six rows: the line and four, then two", 6, false, {"LRRRR", "RR"}},
        {"ten rows reversed: two full pages, no line", 10, true, {"RRRRR", "RRRRR"}},
        {"seven rows reversed: the line after the last", 7, true, {"RRRRR", "RRL"}},
        {"nine rows: the last page exactly full", 9, false, {"LRRRR", "RRRRR"}},
    };
    for (const auto& c : cases)
    {
        const CGridPrinter::Places grid = CGridPrinter::layout(Competitors(c.competitors), 1, true, c.reverse);
        const QString html = CGridPrinter::gridHtml(grid, 1, c.reverse, 5, 9);
        EXPECT_EQ(c.pages, Pages(ParseGrid(html))) << c.name;
        // A break at the very end would add an empty page. The next check looks for the same
        // mistake in another form, a break followed by a table without rows.
        EXPECT_FALSE(html.endsWith("!!PAGE_BREAK!!")) << c.name;
        EXPECT_FALSE(html.contains("!!PAGE_BREAK!!<center><style type='text/css'>table { width: 95%; border: solid 1px; "
                                   "border-collapse: collapse;  }table th { padding: 0.2em; background-color: #CCC; }"
                                   "tr.odd {background-color: #EEE; }tr.even {background-color: #FFF; }</style>"
                                   "<table></table>"))
            << c.name;
        // Shows that the style text in the check above is still how a page begins, at least in its
        // first part; had it changed, that check would pass without testing anything.
        EXPECT_TRUE(html.contains("<center><style type='text/css'>table { width: 95%; border: solid 1px; "
                                  "border-collapse: collapse;  }"))
            << c.name;
    }
}

TEST_F(CStartingOrderPrintTest, GridPicturesDecodeAndScaleWithThePlacesPerRow)
{
    // The more places share a row, the lower the picture of each; two and three a row have the
    // same height.
    struct
    {
        int perRow;
        int height;
    } cases[] = {{1, 40}, {2, 30}, {3, 30}, {4, 20}};
    for (const auto& c : cases)
    {
        // Three competitors at two a row take two rows of two places. The open place gets a blank
        // line as well, so four are expected there, and also four at four a row.
        const QJsonObject parsed =
            ParseGrid(CGridPrinter::gridHtml(CGridPrinter::layout(Competitors(3), c.perRow, true, false), c.perRow,
                                             false, 12, 10));
        const QJsonArray pictures = parsed["pictures"].toArray();
        // One line picture and three for the places. The open places have none, so the number is
        // the same for each perRow.
        ASSERT_EQ(4, pictures.size()) << c.perRow;
        EXPECT_EQ("800", pictures[0].toObject()["width"].toString().toStdString());
        for (const QJsonValue& picture : pictures)
            EXPECT_TRUE(picture.toObject()["png"].toBool()) << c.perRow;
        // Starts at 1 because picture 0 is the line, which has a fixed width instead of a height
        // that depends on perRow.
        for (int i = 1; i < 4; ++i)
            EXPECT_EQ(std::to_string(c.height), pictures[i].toObject()["height"].toString().toStdString()) << c.perRow;
        // 12 a page or fewer: a blank line above each place.
        EXPECT_EQ(int(((3 + c.perRow - 1) / c.perRow) * c.perRow), parsed["blankLines"].toInt()) << c.perRow;
    }
    // One row above the limit of 12, everything else as in the first case: the blank lines are
    // gone.
    const QJsonObject thirteen =
        ParseGrid(CGridPrinter::gridHtml(CGridPrinter::layout(Competitors(3), 1, true, false), 1, false, 13, 10));
    EXPECT_EQ(0, thirteen["blankLines"].toInt());
}

TEST_F(CStartingOrderPrintTest, GridNumbersAndNamesAreEscapedAndAnEmptyRowKeepsItsPlace)
{
    CRows rows(GridColumns());
    CRow odd(GridColumns());
    odd["number"] = CVariant(CString("7&"));
    odd["firstname"] = CVariant(CString("O\"Brien"));
    odd["surname"] = CVariant(CString("<b>"));
    rows.Append(odd);
    // A row without any values still takes place 2. Its text is the "#" and the two spaces that
    // would stand between number, first name and surname.
    rows.Append(CRow(GridColumns()));
    const QString html = CGridPrinter::gridHtml(CGridPrinter::layout(rows, 2, true, false), 2, false, 20, 9);
    // The parser turns entities back into characters, so the names come back as they were entered.
    // An unescaped "<b>" would have been read as a tag and be missing from the text.
    EXPECT_EQ(std::vector<std::string>({"even: 1|IMG|#7& O\"Brien <b> / 2|IMG|#  "}), Rows(ParseGrid(html), true));
}

TEST_F(CStartingOrderPrintTest, GridDialogStoresItsOptionsAndPrintsTheWholeOrder)
{
    setSetting("printerFontSize", 10);
    setSetting("printShowOptions", "FALSE");
    setSetting("printPreview", "FALSE");
    setSetting("printToPdf", "FALSE");
    Fill(ui().soHeatCompetitors, 7);
    // A selection limits the plain starting order to its rows, but the grid has to print all seven
    // competitors.
    Select(ui().soHeatCompetitors, {1});
    SetCombo(ui().soHeatGroup, "B");
    // The dialog takes its options from the store, so they are written before the click that opens
    // it.
    setSetting("perRow", 2);
    setSetting("gridRowsPerPage", 12);
    // 1 puts the pole on the right and 0 on the left, as the expected rows below show.
    setSetting("firstSide", 1);
    setSetting("reverseOrder", "TRUE");
    CHeaderRecorder recorder;
    PrintWhenShown();
    ui().printHeatGrids->click();
    ASSERT_EQ(1u, recorder.jobs.size());
    EXPECT_EQ(QString("Starting grid"), recorder.jobs[0].texts.title);
    EXPECT_EQ(int(CRunType::Heat), int(recorder.headers[0].runType.type));
    EXPECT_EQ("B", Str(recorder.headers[0].heat));
    ASSERT_EQ(1u, recorder.jobs[0].calls.size());
    const CPrintJobRecorder::SCall& call = recorder.jobs[0].calls[0];
    EXPECT_FALSE(call.landscape);
    EXPECT_EQ(10, call.fontSize);
    // Every row, not the selected one; pole right reversed.
    EXPECT_EQ(std::vector<std::string>({"odd: #17 Driver 7|IMG|7 / ", "even: #15 Driver 5|IMG|5 / #16 Driver 6|IMG|6",
                                        "odd: #13 Driver 3|IMG|3 / #14 Driver 4|IMG|4",
                                        "even: #11 Driver 1|IMG|1 / #12 Driver 2|IMG|2"}),
              Rows(ParseGrid(call.html), true));
    // Seven competitors at two a row make four rows, thus eight places, and 12 rows a page is
    // still few enough for the blank lines.
    EXPECT_EQ(8, ParseGrid(call.html)["blankLines"].toInt());
    EXPECT_EQ(2, getSetting("perRow").toInt());
    EXPECT_EQ("TRUE", getSetting("reverseOrder").toString().toStdString());
}

TEST_F(CStartingOrderPrintTest, GridOptionsAreStoredEvenWhenThePrintIsCancelled)
{
    // The printer dialog cancelled: nothing printed, the options kept, the grid dialog closed.
    setSetting("printShowOptions", "TRUE");
    Fill(ui().soFinals, 3);
    setSetting("perRow", 3);
    // Seven is used in no other test here, which helps to tell a stored value from a leftover one.
    setSetting("gridRowsPerPage", 7);
    setSetting("firstSide", 1);
    setSetting("reverseOrder", "FALSE");
    CHeaderRecorder recorder;
    // The recorder now answers that the print was cancelled. It still notes the job, which is why
    // one is expected below.
    recorder.printResult = false;
    PrintWhenShown();
    ui().printFinalGrids->click();
    ASSERT_EQ(1u, recorder.jobs.size());
    // Follows from printShowOptions being "TRUE": the call asks for the printer dialog, the one
    // that is then cancelled.
    EXPECT_TRUE(recorder.jobs[0].calls[0].printDialog);
    EXPECT_EQ(3, getSetting("perRow").toInt());
    EXPECT_EQ(7, getSetting("gridRowsPerPage").toInt());
    EXPECT_EQ(1, getSetting("firstSide").toInt());
    EXPECT_EQ("FALSE", getSetting("reverseOrder").toString().toStdString());
    // A closed dialog may still exist among the top level widgets, so it is its visibility that is
    // checked, not its absence.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<CGridPrinter*>(widget))
            EXPECT_FALSE(widget->isVisible());
}

TEST_F(CStartingOrderPrintTest, OneGridIntoAPdfHasItsPagesAndPictures)
{
    setSetting("printerFontSize", 9);
    setSetting("printShowOptions", "FALSE");
    setSetting("printPreview", "FALSE");
    setSetting("printToPdf", "TRUE");
    // Six rows and the line are seven, at five a page: the line and places 1 to 4 on page 1,
    // places 5 and 6 on page 2.
    Fill(ui().fixedSoTable, 6);
    setSetting("perRow", 1);
    setSetting("gridRowsPerPage", 5);
    setSetting("firstSide", 0);
    setSetting("reverseOrder", "FALSE");
    PrintWhenShown();
    ui().printFixedGrids->click();
    ASSERT_EQ(1, Pdfs().size());
    const QString pdf = Pdfs()[0];
    EXPECT_EQ(2, PdfPages(pdf));
    // The line and four places, then two places.
    const std::string images = printkit::RunTool("pdfimages", {"-list", pdf});
    int first = 0, second = 0;
    // pdfimages lists one picture a line, with the page in the first field and the kind in the
    // third. The heading and the dashes below it have no "image" there and drop out.
    for (const QString& line : QString::fromStdString(images).split('\n'))
    {
        // The columns are padded with spaces; without simplified() the split would give empty
        // fields and shift the indexes.
        const QStringList fields = line.simplified().split(' ');
        if (fields.size() > 2 && fields[2] == "image")
            ++(fields[0] == "1" ? first : second);
    }
    // Five on page 1 are the line and four places. Page 2 has two places and no second line.
    EXPECT_EQ(5, first) << images;
    EXPECT_EQ(2, second) << images;
    EXPECT_TRUE(PdfPageText(pdf, 1).contains("Driver 1"));
    EXPECT_TRUE(PdfPageText(pdf, 2).contains("Driver 6"));
}

// A long name in a place of the grid wraps between its words and after its hyphens, and a word
// too long for the place is cut with an ellipsis: no word of a name runs into another or into
// the next place, and the grid keeps the body's type size (nothing is shrunk to fit the page).
TEST_F(CStartingOrderPrintTest, LongNamesWrapOrAreCutInsideTheirPlaces)
{
    const QString hyphenated = "Maximilian-Alexander-Constantin";
    const QString hyphenatedSurname = "von Hohenzollern-Sigmaringen";
    // 54 letters: some 270 points at 9 points, more than a quarter of the page is wide and less
    // than the whole.
    const QString unbroken = "Maximilianalexanderconstantinfriedrichwilhelmsigismund";
    CTableEditor* table = ui().fixedSoTable;
    table->SetColumns(GridColumns());
    table->DeleteAllRows();
    // The two kinds of name take turns: odd places get the name that can wrap, even ones the name
    // that cannot, so there are four of each.
    const int places = 8;
    for (int i = 1; i <= places; ++i)
    {
        CRow row(GridColumns());
        row["number"] = CVariant(CString::fromUInt(unsigned(10 + i)));
        row["firstname"] = CVariant(toCString(i % 2 ? hyphenated : unbroken));
        row["surname"] = CVariant(toCString(i % 2 ? hyphenatedSurname : QString("Hohenzollern")));
        ASSERT_TRUE(table->Insert(row));
    }
    // Three words: the hyphenated first name, "von" and the hyphenated surname. A line may also
    // break inside the first and the last, after a hyphen.
    const QStringList wrapping = (hyphenated + " " + hyphenatedSurname).split(' ');
    // Cuts a word after each hyphen and keeps the hyphen with the piece before it:
    // "Hohenzollern-Sigmaringen" gives "Hohenzollern-" and "Sigmaringen". A word without a hyphen
    // is a single piece.
    auto pieces = [](const QString& word) {
        QStringList out;
        int start = 0;
        while (start < word.size())
        {
            const int hyphen = word.indexOf('-', start);
            const int end = hyphen < 0 ? word.size() : hyphen + 1;
            out << word.mid(start, end - start);
            start = end;
        }
        return out;
    };
    // Consecutive pieces of one word of the wrapping name.
    auto isPart = [&](const QString& token) {
        for (const QString& word : wrapping)
        {
            const QStringList p = pieces(word);
            // Tries each run of neighbouring pieces, since a line may hold several of them.
            // "Alexander-Constantin" is accepted; "Maximilian-Constantin" is not, as a piece is
            // missing between the two.
            for (int i = 0; i < p.size(); ++i)
                for (int j = i; j < p.size(); ++j)
                    if (QStringList(p.mid(i, j - i + 1)).join(QString()) == token)
                        return true;
        }
        return false;
    };
    // Tells the tokens that come from a name from the other text of the page, such as titles and
    // place numbers. Four letters in a row from any name are enough, so a damaged or joined word
    // is also caught and then judged below.
    auto isNameMaterial = [&](const QString& token) {
        if (isPart(token))
            return true;
        for (const QString& word : wrapping + QStringList{unbroken, "Hohenzollern"})
            for (int i = 0; i + 4 <= word.size(); ++i)
                if (token.contains(word.mid(i, 4)))
                    return true;
        return false;
    };
    // Height of the "#11" word by places per row. The loop starts at 1, so that entry is there for
    // the later rounds to be compared with.
    std::map<int, double> numberHeights;
    for (int perRow = 1; perRow <= 4; ++perRow)
    {
        SCOPED_TRACE(perRow);
        // Each round prints one file, and the check for exactly one PDF needs the earlier ones
        // gone.
        for (const QString& old : Pdfs())
            QFile::remove(old);
        // The window keeps its print settings in the store as well: both say the same.
        ui().printerFontSize->setValue(9);
        ui().printToPdf->setChecked(true);
        setSetting("printerFontSize", 9);
        setSetting("printShowOptions", "FALSE");
        setSetting("printPreview", "FALSE");
        setSetting("printToPdf", "TRUE");
        setSetting("perRow", perRow);
        // Even at one place a row, the eight rows and the line are nine and fit on one page, and
        // above 12 rows a page no blank lines are added.
        setSetting("gridRowsPerPage", 20);
        setSetting("firstSide", 0);
        setSetting("reverseOrder", "FALSE");
        PrintWhenShown();
        ui().printFixedGrids->click();
        ASSERT_EQ(1, Pdfs().size());
        const QString pdf = Pdfs()[0];
        ASSERT_EQ(1, PdfPages(pdf));
        const QString text = PdfPageText(pdf, 1);
        // Text is split at white space, so two words printed into each other arrive as one token,
        // and a word broken over two lines as two.
        const QStringList tokens = text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
        for (int i = 1; i <= places; ++i)
            EXPECT_EQ(1, tokens.count(QString("#%1").arg(10 + i))) << i << "\n" << text.toStdString();

        std::map<QString, int> printedPieces;
        int whole = 0;
        int cut = 0;
        for (const QString& token : tokens)
        {
            // From here on a token must be one of the accepted forms; anything else made of name
            // letters is a failure.
            if (!isNameMaterial(token))
                continue;
            // The long name counts as whole or as cut. Cut means an ellipsis (U+2026) after at
            // least six letters that are the beginning of the name, so a cut that keeps the wrong
            // part is not accepted.
            if (token == unbroken)
                ++whole;
            else if (token.endsWith(QChar(0x2026)) && token.size() > 6 && unbroken.startsWith(token.chopped(1)))
                ++cut;
            else if (token == "Hohenzollern")
                continue;
            else if (isPart(token))
            {
                // A token can hold several pieces: "Alexander-Constantin" adds one to "Alexander-"
                // and one to "Constantin". That way the totals do not depend on where the lines
                // break.
                for (const QString& word : wrapping)
                    for (const QString& piece : pieces(word))
                        if (token.contains(piece))
                            ++printedPieces[piece];
            }
            else
                ADD_FAILURE() << "'" << token.toStdString() << "' is cut in two or runs into another word\n"
                              << text.toStdString();
        }
        // Each place of the wrapping name shows each of its pieces once.
        for (const QString& word : wrapping)
            for (const QString& piece : pieces(word))
                EXPECT_EQ(places / 2, printedPieces[piece]) << piece.toStdString() << "\n" << text.toStdString();
        // Each of the four long names must show up once, in one form or the other. For two and
        // three places a row, either form will do.
        EXPECT_EQ(places / 2, whole + cut) << text.toStdString();
        // The full width of the page has room for the 54 letters, so nothing may be cut at one
        // place a row.
        if (perRow == 1)
            EXPECT_EQ(places / 2, whole) << text.toStdString();
        // A quarter of the page is too narrow for the long name, so all four must be cut here.
        if (perRow == 4)
            EXPECT_EQ(places / 2, cut) << text.toStdString();

        // The height of the place numbers' words: the same at every number of places per row.
        const QString boxes =
            QString::fromStdString(printkit::RunTool("pdftotext", {"-bbox", "-f", "1", "-l", "1", pdf, "-"}));
        // With -bbox, pdftotext writes each word with the corners of its box; the two groups take
        // the top and bottom of "#11", which is on the page in each round.
        const QRegularExpression word(
            "<word xMin=\"[0-9.]+\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">#11</word>");
        const QRegularExpressionMatch found = word.match(boxes);
        ASSERT_TRUE(found.hasMatch()) << boxes.toStdString();
        numberHeights[perRow] = found.captured(2).toDouble() - found.captured(1).toDouble();
        // The box height follows the type size, so a difference above 2% would mean the grid was
        // shrunk to fit. In the first round the value is compared with itself.
        EXPECT_NEAR(numberHeights[1], numberHeights[perRow], numberHeights[1] * 0.02);
    }
}
