// The championship page and the heat-points standings printed as their tables show them: titles
// and subtitles by page and class, the rows of each document, the filter afterwards (the recorder).
#include "tests/timing/PrintoutTestKit.h"

#include <QAbstractButton>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include <functional>

using namespace printout;

namespace
{

// Fixture for two printouts that read their tables in the window: the championship page and the
// heat points. The tests click the window's buttons, or call the print method directly, and
// compare what the recorder caught with the rows put in here.
class CStandingsPrintTest : public CPrintoutTest
{
protected:
    // Returns the row's index for Select, or -1 when Insert sets none. EXPECT is used because
    // ASSERT cannot stand in a function that returns a value.
    int AddChampionship(const char* name, const char* cls)
    {
        CRow row = ui().championships->GetColumns();
        row["name"] = CVariant(CString(name));
        row["class"] = CVariant(CString(cls));
        int index = -1;
        EXPECT_TRUE(ui().championships->Insert(row, &index));
        return index;
    }
    // The heat points: one row a competitor "Zed<i>" of the class given.
    void HeatPoints(const std::vector<const char*>& classes)
    {
        CTableEditor* table = ui().soHeatPoints;
        CRow columns;
        columns.Append(CString("Pos"), CString("pos"), CVariant::number);
        columns.Append(CString("Class"), CString("class"), CVariant::string);
        columns.Append(CString("Name"), CString("name"), CVariant::string);
        // The columns are set before any row goes in, and the rows are built from the same column
        // row, so their cells match the table's.
        table->SetColumns(columns);
        for (unsigned i = 0; i < classes.size(); ++i)
        {
            CRow row(columns);
            // Positions count from 1 and names from 0: the first row is position 1 and "Zed0".
            row["pos"] = CVariant(i + 1);
            row["class"] = CVariant(CString(classes[i]));
            row["name"] = CVariant(CString("Zed") + CString::fromUInt(i));
            ASSERT_TRUE(table->Insert(row));
        }
    }
    // The rows are those of the view's model. The Select flag adds to what is already selected, so
    // the old selection is cleared first.
    static void Select(CTableEditor* table, std::initializer_list<int> rows)
    {
        QTableView* view = table->GetTableView();
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Gives the indexes below rows whose name fills a whole cell; the ">" and "<" around it keep
    // "Zed1" from matching "Zed10". The result is always ascending, so it tells which rows were
    // printed but not in what order.
    static std::vector<int> Named(const QString& html, int rows)
    {
        std::vector<int> found;
        for (int i = 0; i < rows; ++i)
            if (html.contains(QString(">Zed%1<").arg(i)))
                found.push_back(i);
        return found;
    }
};

} // namespace

TEST_F(CStandingsPrintTest, ChampionshipTitlesComeFromTheOpenPage)
{
    const int cup = AddChampionship("Winter cup", "Rotax Junior");
    struct
    {
        const char* name;
        int page;
        bool select;
        const char* title;
        const char* subTitle;
    } cases[] = {
        {"competitors of the selected championship", 0, true, "Rotax Junior", "Winter cup"},
        {"competitors without a selection", 0, false, "", ""},
        {"constructors whatever is selected", 1, true, "Constructors results", ""},
        {"constructors without a selection", 1, false, "Constructors results", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The window is shared by the cases, so each one sets or clears the selection itself and
        // takes nothing over from the case before.
        if (c.select)
            Select(ui().championships, {cup});
        else
            ui().championships->GetTableView()->clearSelection();
        ui().tabWidgetChampionships->setCurrentIndex(c.page);
        // Gives the race state a name that must not turn up in the header checked below.
        app().raceState.name = CString("Saturday");
        CHeaderRecorder recorder;
        ui().printChampionship->click();
        ASSERT_EQ(1u, recorder.jobs.size());
        EXPECT_EQ(QString(c.title), recorder.jobs[0].texts.title);
        EXPECT_EQ(QString(c.subTitle), recorder.jobs[0].texts.subTitle1);
        EXPECT_EQ(QString(), recorder.jobs[0].texts.subTitle2);
        // The header is the printout's own: no run name, group or run type.
        EXPECT_EQ("", Str(recorder.headers[0].name));
        EXPECT_EQ("", Str(recorder.headers[0].group));
        EXPECT_EQ(int(CRunType::Unknown), int(recorder.headers[0].runType.type));
        ASSERT_EQ(1u, recorder.jobs[0].calls.size());
        // Page 0 prints the competitors' results and page 1 the constructors'. The expected text
        // is made from the same table at 20 rows a page, so an empty table is compared just as
        // well.
        CTableEditor* table = c.page == 0 ? ui().championshipResults : ui().constructorsResult;
        EXPECT_EQ(pagedTableText(table->GetHtml(true, true), 20), recorder.jobs[0].calls[0].html);
    }
}

TEST_F(CStandingsPrintTest, HeatPointsByClassPrintEachClassInTheOrderFirstMet)
{
    // The last row has no class. Only two jobs are expected, and row 3 is in neither of them.
    HeatPoints({"A", "B", "A", ""});
    // A filter set before does not hide a class from the collection.
    app().SetClassFilter(ui().soHeatPoints, CString("B"));
    // Unlike the championship page, this printout carries the race state's name in its header.
    app().raceState.name = CString("Saturday");
    CHeaderRecorder recorder;
    ui().printHeatPointsByClass->click();
    ASSERT_EQ(2u, recorder.jobs.size());
    const char* subtitles[] = {"Class; A", "Class; B"};
    const std::vector<std::vector<int>> rows = {{0, 2}, {1}};
    for (int j = 0; j < 2; ++j)
    {
        SCOPED_TRACE(j);
        EXPECT_EQ(QString("Qualifying heats"), recorder.jobs[j].texts.title);
        EXPECT_EQ(QString(subtitles[j]), recorder.jobs[j].texts.subTitle1);
        EXPECT_EQ("Saturday", Str(recorder.headers[j].name));
        ASSERT_EQ(1u, recorder.jobs[j].calls.size());
        EXPECT_EQ(rows[j], Named(recorder.jobs[j].calls[0].html, 4));
    }
    // Printing by class ends with no filter at all: the "B" set before is not put back, or rows 0,
    // 2 and 3 would be hidden.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(ui().soHeatPoints->IsRowVisible(i)) << i;
}

TEST_F(CStandingsPrintTest, HeatPointsPrintTheTableAsFilteredOrTheSelectedRows)
{
    HeatPoints({"A", "B", "A", "", "B"});
    struct
    {
        const char* name;
        // Runs after the reset in the loop and before the click, so it starts with no filter and
        // no selection.
        std::function<void()> before;
        std::vector<int> rows;
    } cases[] = {
        {"every row", [] {}, {0, 1, 2, 3, 4}},
        {"as filtered", [this] { app().SetClassFilter(ui().soHeatPoints, CString("B")); }, {1, 4}},
        {"two selected",
         [this] {
             Select(ui().soHeatPoints, {0, 3});
         },
         {0, 3}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // An empty class shows all rows again. Without this and the cleared selection, the filter
        // of the second case would still hide rows 0 and 3 in the third.
        app().SetClassFilter(ui().soHeatPoints, CString());
        ui().soHeatPoints->GetTableView()->clearSelection();
        c.before();
        CPrintJobRecorder recorder;
        ui().printHeatPoints->click();
        ASSERT_EQ(1u, recorder.jobs.size());
        EXPECT_EQ(QString("Qualifying heats"), recorder.jobs[0].texts.title);
        EXPECT_EQ(QString(), recorder.jobs[0].texts.subTitle1);
        EXPECT_EQ(c.rows, Named(recorder.jobs[0].calls[0].html, 5));
    }
    // One class: the filter stays set.
    app().SetClassFilter(ui().soHeatPoints, CString());
    CPrintJobRecorder recorder;
    // Called directly with a class: the subtitle then names it, while the button above leaves the
    // subtitle empty even when a filter is set.
    app().printHeatPoints(CString("A"));
    ASSERT_EQ(1u, recorder.jobs.size());
    EXPECT_EQ(QString("Class; A"), recorder.jobs[0].texts.subTitle1);
    EXPECT_EQ((std::vector<int>{0, 2}), Named(recorder.jobs[0].calls[0].html, 5));
    // Row 1 is of class "B", so it stays hidden after "A" was printed.
    EXPECT_FALSE(ui().soHeatPoints->IsRowVisible(1));
}
