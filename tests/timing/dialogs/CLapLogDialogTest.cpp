// The lap log dialog against a model of its own: twelve karts over three timelines (one
// without a number, one black-flagged, a pit stop) fed into a race state in steps, the
// dialog's timer stopped and update called by hand. The chart must list, for every lap and
// timeline, the numbers in the order the karts got there, in their colours; the table the
// entries with or without the intermediate ones; the printout (read by Python's html.parser)
// the chart cell for cell.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "timing/dialogs/CLapLogDialog.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/CTableEditorModel.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceClock.h"
#include "common/widgets/SettingsStore.h"
#include "tests/race/RaceScenario.h"
#include "tests/timing/ProgressWatchKit.h"
#include "tests/timing/TwelveKartRun.h"
#include "tests/widgets/QtApp.h"
#include "timing/printing/PrintJobs.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace scenario;
using namespace twelvekarts;

// One lap-log entry as the table says it should be: whose, which lap, which timeline.
struct SEntry
{
    // Index into kKarts, not the number on the kart.
    int kart;
    // Counted from 0: the lap that the kart's first line passing opens is lap 0.
    unsigned lap;
    // 0 is the start and finish line, higher values the intermediates. The chart's headings count
    // timelines from 1, so timeline 0 of lap 2 stands under "2:1".
    unsigned timeline;
};

// The text a chart cell must hold for a kart, given its index in kKarts. An empty number falls
// back to the transponder, which is how the kart without a number comes out as "5099" in the
// chart.
std::string Shown(int kart)
{
    // A reference, as the karts are a shared table; the index is not checked, so callers pass only
    // indices that come from the rows.
    const SKart& k = kKarts[size_t(kart)];
    return *k.number ? std::string(k.number) : std::to_string(k.transponder);
}

// The entries of the rows up to until, straight from the table: each line passing of a
// started kart counts a lap, its first one starts lap 0.
std::vector<SEntry> Entries(const std::vector<SRow>& rows, ms until)
{
    // The model keeps its own lap count per kart instead of asking the race state, so a miscount
    // there shows up as a difference.
    std::vector<SEntry> entries;
    std::map<int, unsigned> laps;
    std::map<int, bool> started;
    for (const SRow& row : rows)
    {
        // Stopping at the first later row relies on the rows being in time order. A row exactly at
        // until still counts.
        if (row.at > until)
            break;
        // Commands and passings at any other location leave no entry and must not move the lap
        // count.
        if (row.type != CEvent::Passing || row.location != 7)
            continue;
        // The count moves before the entry is stored, so a line passing belongs to the lap it
        // opens. Line, timeline 1, timeline 2, line gives laps 0, 0, 0, 1.
        if (row.timeline == 0)
        {
            // Without this flag the first crossing would already count as lap 1; a zero in laps
            // cannot tell "not started" from "on lap 0".
            if (started[row.kart])
                ++laps[row.kart];
            started[row.kart] = true;
        }
        // For a kart seen for the first time operator[] creates a zero, so its entry gets lap 0.
        entries.push_back({row.kart, laps[row.kart], row.timeline});
    }
    return entries;
}

// The record numbers: in the order of each kart's first passing, from 1.
std::map<int, unsigned> SequenceNumbers(const std::vector<SRow>& rows)
{
    // Unlike Entries, this takes passings at whatever location and timeline, since a kart gets its
    // number when it is first seen.
    std::map<int, unsigned> numbers;
    for (const SRow& row : rows)
        if (row.type == CEvent::Passing && !numbers.count(row.kart))
        {
            // The size is read in a statement of its own because numbers[row.kart] adds the key.
            // Joined into one assignment, the result could depend on which side is evaluated
            // first, giving 2 instead of 1 for the first kart.
            const unsigned next = unsigned(numbers.size()) + 1;
            numbers[row.kart] = next;
        }
    return numbers;
}

// The two colours of a chart cell; the text colour goes with the background so that the number
// stays readable.
struct SColour
{
    Qt::GlobalColor background;
    Qt::GlobalColor text;
};
// Indexed by record number modulo 15. Record numbers start at 1, so the first kart is light gray;
// green comes with the fifteenth, and the sixteenth is light gray again. The order of the rows is
// therefore part of what is tested.
const SColour kColours[15] = {
    {Qt::green, Qt::black},    {Qt::lightGray, Qt::black}, {Qt::cyan, Qt::black},      {Qt::magenta, Qt::black},
    {Qt::yellow, Qt::black},   {Qt::gray, Qt::black},      {Qt::red, Qt::black},       {Qt::blue, Qt::white},
    {Qt::darkGray, Qt::white}, {Qt::black, Qt::white},     {Qt::darkRed, Qt::white},   {Qt::darkGreen, Qt::white},
    {Qt::darkBlue, Qt::white}, {Qt::darkCyan, Qt::white},  {Qt::darkMagenta, Qt::white},
};

// The heading of a chart column. With 3 timelines column 4 is lap 4 / 3 = 1 and timeline 4 % 3 + 1
// = 2, so "1:2"; with a single timeline the column is the lap and no colon is shown. timelines
// must not be 0.
std::string Header(unsigned column, unsigned timelines)
{
    if (timelines == 1)
        return std::to_string(column);
    return std::to_string(column / timelines) + ":" + std::to_string(column % timelines + 1);
}

// The chart as texts: one list per column, top to bottom, up to the first empty cell; and
// whether any cell below that gap holds something.
std::vector<std::vector<std::string>> ChartColumns(QTableWidget* chart, bool& gaps)
{
    // Set here so that a caller's old value cannot leak into the result.
    gaps = false;
    std::vector<std::vector<std::string>> columns(size_t(chart->columnCount()));
    for (int c = 0; c < chart->columnCount(); ++c)
    {
        // Starts anew per column, as columns differ in height while karts are still on their way
        // round.
        bool ended = false;
        for (int r = 0; r < chart->rowCount(); ++r)
        {
            // A missing item is what counts as empty; an item with an empty text would be listed
            // like any other.
            QTableWidgetItem* item = chart->item(r, c);
            if (!item)
                ended = true;
            else if (ended)
                gaps = true;
            else
                columns[size_t(c)].push_back(item->text().toStdString());
        }
    }
    return columns;
}

// The columns given to the dialog and to the reference table. The second argument is the key under
// which the tests read a value back from a row, such as row["lap"], so the keys here and in the
// checks must agree.
CRow Columns()
{
    CRow columns;
    columns.Append(CString("No."), CString("number"), CVariant::string);
    columns.Append(CString("First name"), CString("firstname"), CVariant::string);
    columns.Append(CString("Surname"), CString("surname"), CVariant::string);
    columns.Append(CString("Lap"), CString("lap"), CVariant::number);
    columns.Append(CString("Location"), CString("location"), CVariant::number);
    return columns;
}

// Gives the tests a cleared settings store, a dialog that updates only on demand, and the two
// comparisons with the model.
class LapLogDialogTest : public ::testing::Test
{
protected:
    // The store is cleared here as well as in TearDown, so neither values from before the first
    // test nor those a test leaves behind can change how a dialog opens.
    void SetUp() override
    {
        TestApp();
        settingsStore().clear();
    }
    void TearDown() override { settingsStore().clear(); }

    // The dialog over the run, its timer stopped: the test calls update.
    std::unique_ptr<CLapLogDialog> Open(CRaceState& state)
    {
        // The dialog gets a pointer to the state, so the state has to outlive it. The tests
        // declare the run first and the dialog after it, which destroys them in the right order.
        std::unique_ptr<CLapLogDialog> dialog(new CLapLogDialog(&state, nullptr, Columns(), nullptr));
        // The constructor has already listed what the state holds by now; tests that open the
        // dialog on a finished run check the table without calling update first.
        dialog->timer().stop();
        return dialog;
    }

    // The chart against the model of the rows up to until.
    void ExpectChart(CLapLogDialog& dialog, const std::vector<SRow>& rows, ms until, unsigned timelines)
    {
        // Rebuilds the chart from the rows: the entries are spread over columns, and appending
        // them in time order gives each column its order from top to bottom.
        const std::vector<SEntry> entries = Entries(rows, until);
        // Taken from the whole run, not up to until. Later rows cannot change a number already
        // given, so the result is right for every step.
        const std::map<int, unsigned> sequence = SequenceNumbers(rows);
        std::vector<std::vector<int>> expected;
        for (const SEntry& e : entries)
        {
            // Laps lie side by side, each taking timelines columns: lap 2, timeline 1 of 3 is
            // column 2 * 3 + 1 = 7, headed "2:2".
            const size_t column = e.lap * timelines + e.timeline;
            // Columns that are skipped over come into being empty, and the comparison then expects
            // them empty in the chart too.
            if (expected.size() <= column)
                expected.resize(column + 1);
            expected[column].push_back(e.kart);
        }
        QTableWidget* chart = dialog.chart();
        // Has to stop here, because the loop below indexes shown by the expected columns. An
        // ASSERT leaves this helper only; the calling test goes on.
        ASSERT_EQ(int(expected.size()), chart->columnCount()) << "until " << until;
        bool gaps = false;
        const std::vector<std::vector<std::string>> shown = ChartColumns(chart, gaps);
        EXPECT_FALSE(gaps);
        // The row count must be that of the fullest column: neither spare rows below nor cut off
        // ones.
        size_t tallest = 0;
        for (size_t c = 0; c < expected.size(); ++c)
        {
            tallest = std::max(tallest, expected[c].size());
            ASSERT_NE(nullptr, chart->horizontalHeaderItem(int(c)));
            EXPECT_EQ(Header(unsigned(c), timelines), chart->horizontalHeaderItem(int(c))->text().toStdString());
            std::vector<std::string> texts;
            for (int kart : expected[c])
                texts.push_back(Shown(kart));
            EXPECT_EQ(texts, shown[c]) << "column " << Header(unsigned(c), timelines) << " until " << until;
            // Bounded by both lists, since a mismatch above is reported without stopping. Within
            // shown[c] the item is known to exist, as ChartColumns lists cells only up to the
            // first missing one.
            for (size_t r = 0; r < expected[c].size() && r < shown[c].size(); ++r)
            {
                QTableWidgetItem* item = chart->item(int(r), int(c));
                // at() finds every kart of the chart, because a kart with an entry has a passing
                // in the same rows.
                const SColour& colour = kColours[sequence.at(expected[c][r]) % 15];
                EXPECT_EQ(QColor(colour.background), item->background().color());
                // A default QBrush is black with the style NoBrush, so for the kart with the black
                // background the colour alone would also match a cell that was never painted.
                EXPECT_EQ(Qt::SolidPattern, item->background().style());
                EXPECT_EQ(QColor(colour.text), item->foreground().color());
                EXPECT_EQ(int(Qt::AlignRight | Qt::AlignVCenter), item->textAlignment());
            }
        }
        EXPECT_EQ(int(tallest), chart->rowCount());
    }

    // The table's (number, lap) pairs against the model's entries, all or at the line only.
    void ExpectTable(CLapLogDialog& dialog, const std::vector<SRow>& rows, ms until, bool lineOnly)
    {
        // Both sides become texts like "12/3/0" for number, lap and timeline, so a failure prints
        // readable rows, and the order of the rows is compared as well. The number is taken as it
        // stands: the kart without one gives "/3/0" here, whereas the chart shows its transponder.
        std::vector<std::string> expected;
        for (const SEntry& e : Entries(rows, until))
            if (!lineOnly || e.timeline == 0)
                expected.push_back(std::string(kKarts[size_t(e.kart)].number) + "/" + std::to_string(e.lap) + "/" +
                                   std::to_string(e.timeline));
        std::vector<std::string> shown;
        CTableEditor* table = dialog.table();
        for (unsigned i = 0; i < table->GetRowCount(); ++i)
        {
            CRow row = table->GetRow(int(i));
            shown.push_back(row["number"].toString(CString()).c_str() + std::string("/") +
                            row["lap"].toString(CString()).c_str() + "/" + row["location"].toString(CString()).c_str());
        }
        EXPECT_EQ(expected, shown);
    }
};

// Feeds one run in five steps into one open dialog, so the later checks also prove that an update
// adds to what earlier ones listed without repeating or losing entries.
TEST_F(LapLogDialogTest, ChartListsEveryLapAndTimelineInCompletionOrderWhileTheRunIsFedInSteps)
{
    const std::vector<SRow> rows = Race(3);
    CRun run(kKarts);
    std::unique_ptr<CLapLogDialog> dialog = Open(run.state);
    // With nothing fed yet the chart must not even have a column for lap 0.
    EXPECT_EQ(0, dialog->chart()->columnCount());
    // The first step ends before any sector time: one timeline per lap as far as the run
    // knows, until the intermediates show.
    for (ms until : {kStart + 2400, kStart + 15000, kStart + 47000, kStart + 90000, kStart + 200000})
    {
        run.RunTo(rows, until);
        dialog->update();
        // Lets the last three of the five steps through; the table is compared at all five.
        if (until > kStart + 40000)
            ExpectChart(*dialog, rows, until, 3);
        ExpectTable(*dialog, rows, until, true);
    }
    EXPECT_EQ("0:1", dialog->chart()->horizontalHeaderItem(0)->text().toStdString());
    EXPECT_EQ("0:2", dialog->chart()->horizontalHeaderItem(1)->text().toStdString());
    EXPECT_EQ("0:3", dialog->chart()->horizontalHeaderItem(2)->text().toStdString());
    EXPECT_EQ("1:1", dialog->chart()->horizontalHeaderItem(3)->text().toStdString());
    // Every lap of every kart, kart 10 by its transponder.
    EXPECT_EQ(int(kLaps * 3 + 1), dialog->chart()->columnCount());
    // All twelve karts have passed, so the fullest column has twelve cells.
    EXPECT_EQ(12, dialog->chart()->rowCount());
    // As many cells as columns, since that kart comes through each timeline of each lap. The + 1
    // is the line passing that ends the last lap and opens a column of the next.
    EXPECT_TRUE(dialog->chart()->findItems("5099", Qt::MatchExactly).size() == int(kLaps * 3 + 1));
}

// The counterpart of the three-timeline run: columns are whole laps and the headings plain lap
// numbers.
TEST_F(LapLogDialogTest, RunWithOneTimelineHasOneColumnPerLap)
{
    const std::vector<SRow> rows = Race(1);
    CRun run(kKarts);
    std::unique_ptr<CLapLogDialog> dialog = Open(run.state);
    for (ms until : {kStart + 5000, kStart + 60000, kStart + 200000})
    {
        run.RunTo(rows, until);
        dialog->update();
        ExpectChart(*dialog, rows, until, 1);
    }
    // Lap 0 adds the one column beyond kLaps. The count is asserted first because the loop below
    // uses the header items unchecked.
    ASSERT_EQ(int(kLaps + 1), dialog->chart()->columnCount());
    for (int c = 0; c <= int(kLaps); ++c)
        EXPECT_EQ(std::to_string(c), dialog->chart()->horizontalHeaderItem(c)->text().toStdString());
}

// Switches the box off and on again over a finished run, checking the table against both sets of
// entries and the chart against the same one.
TEST_F(LapLogDialogTest, FullLapsOnlyChoosesTheTableRowsButNotTheChart)
{
    const std::vector<SRow> rows = Race(3);
    CRun run(kKarts);
    run.RunAll(rows);
    std::unique_ptr<CLapLogDialog> dialog = Open(run.state);
    ASSERT_TRUE(dialog->findChild<QCheckBox*>("fullLapsOnly")->isChecked());
    // 1LL << 60 lies far beyond the time of any row, so the model takes the whole run.
    ExpectTable(*dialog, rows, 1LL << 60, true);

    dialog->findChild<QCheckBox*>("fullLapsOnly")->setChecked(false);
    // Toggling only empties the table; the rows of the new choice come with the next update.
    EXPECT_EQ(0u, dialog->table()->GetRowCount()) << "emptied at once";
    dialog->update();
    ExpectTable(*dialog, rows, 1LL << 60, false);
    ExpectChart(*dialog, rows, 1LL << 60, 3);

    dialog->findChild<QCheckBox*>("fullLapsOnly")->setChecked(true);
    dialog->update();
    ExpectTable(*dialog, rows, 1LL << 60, true);
    ExpectChart(*dialog, rows, 1LL << 60, 3);
}

// The refill must not depend on the run number having risen, which is why it is put back to 0
// before the dialog opens.
TEST_F(LapLogDialogTest, FullLapsToggleRefillsAlsoBeforeAnyRun)
{
    const std::vector<SRow> rows = Race(3);
    CRun run(kKarts);
    run.RunAll(rows);
    // A state whose run number never rose (as one rebuilt from a log may be).
    run.state.runNumber = 0;
    std::unique_ptr<CLapLogDialog> dialog = Open(run.state);
    ExpectTable(*dialog, rows, 1LL << 60, true);
    dialog->findChild<QCheckBox*>("fullLapsOnly")->setChecked(false);
    dialog->update();
    ExpectTable(*dialog, rows, 1LL << 60, false);
    // With nothing new in the log a second update must leave the table alone, rather than take the
    // refill as still to be done and list everything twice.
    dialog->update();
    ExpectTable(*dialog, rows, 1LL << 60, false);
}

// The selection decides whether the table scrolls along: someone reading an older row must not be
// pulled away from it by new passings.
TEST_F(LapLogDialogTest, TableFollowsNewRowsOnlyWhenItsLastRowIsTheSelectedOne)
{
    const std::vector<SRow> rows = Race(1);
    CRun run(kKarts);
    std::unique_ptr<CLapLogDialog> dialog = Open(run.state);
    dialog->resize(800, 300);
    dialog->show();
    CTableEditor* table = dialog->table();
    run.RunTo(rows, kStart + 40000);
    dialog->update();
    const unsigned first = table->GetRowCount();
    // Makes sure that row 0, selected next, is not at the same time the last row, which would turn
    // this into the other case.
    ASSERT_GT(first, 2u);

    // Another row selected: the new rows come, the selection stays.
    table->SelectRow(0, false);
    run.RunTo(rows, kStart + 75000);
    dialog->update();
    // Proves that rows did arrive; without them an unchanged selection would say nothing.
    ASSERT_GT(table->GetRowCount(), first);
    EXPECT_EQ(0, table->GetSelectedRow());

    // The last row selected: the table moves on to the new last row.
    const unsigned second = table->GetRowCount();
    // Rows count from 0, so the last one is the count less 1.
    table->SelectRow(int(second) - 1, false);
    run.RunTo(rows, kStart + 200000);
    dialog->update();
    ASSERT_GT(table->GetRowCount(), second);
    EXPECT_TRUE(table->IsLastRowSelected());
}

// The dialog stays open across two runs, first holding a full one, so leftovers of the old run
// would show as extra rows, columns or wrong numbers.
TEST_F(LapLogDialogTest, NewRunEmptiesTableAndChartAndFillsThemFromItsFirstPassing)
{
    const std::vector<SRow> rows = Race(3);
    CRun run(kKarts);
    run.RunAll(rows);
    std::unique_ptr<CLapLogDialog> dialog = Open(run.state);
    // The chart has to be full beforehand, or the shrinking to two rows below would prove nothing.
    ASSERT_EQ(12, dialog->chart()->rowCount());

    // The next run, as the main window clears for it: its records start afresh and only two
    // karts have crossed the line yet.
    run.state.firstStartTime = 0;
    run.state.ClearLapRecords();
    std::vector<SRow> next;
    const ms base = 400000;
    next.push_back(Command(base, CEvent::RunStart));
    // Karts are given by index: 4 carries number 12 and 11 carries 112. They cross half a second
    // apart, which fixes their order in the column.
    next.push_back(Pass(base + 1000, 4, StartsLap));
    next.push_back(Pass(base + 1500, 11, StartsLap));
    for (const SRow& row : next)
        run.Step(row);
    // The test makes no other call on the dialog for the new run; this update has to notice the
    // change from the state.
    dialog->update();
    EXPECT_EQ(1, dialog->chart()->columnCount());
    ASSERT_EQ(2, dialog->chart()->rowCount());
    EXPECT_EQ("12", dialog->chart()->item(0, 0)->text().toStdString());
    EXPECT_EQ("112", dialog->chart()->item(1, 0)->text().toStdString());
    ASSERT_EQ(2u, dialog->table()->GetRowCount());
}

// Covers update being entered again while it is still running: the entries must come out once,
// whichever of the two calls lists them.
TEST_F(LapLogDialogTest, TickPostedWhileUpdatingListsEachEntryOnce)
{
    const std::vector<SRow> rows = Race(3);
    CRun run(kKarts);
    std::unique_ptr<CLapLogDialog> dialog = Open(run.state);
    run.RunTo(rows, kStart + 60000);
    // Pending when update lets the waiting events run.
    QMetaObject::invokeMethod(dialog.get(), "update", Qt::QueuedConnection);
    dialog->update();
    ExpectTable(*dialog, rows, kStart + 60000, true);
    ExpectChart(*dialog, rows, kStart + 60000, 3);
}

// A long run opened at its end: the first tick lists more than 15,000 entries behind a progress
// window, and lists them as ticks of a few thousand each do, without one.
TEST_F(LapLogDialogTest, LongRunsFirstTickShowsItsProgressAndListsWhatShortTicksList)
{
    const unsigned long long start = 1700000000000ULL;
    const unsigned karts = 20;
    // 20 x 761 is 15,220 passings, just over the limit, which keeps the test short while still
    // reaching the progress window.
    const unsigned laps = 760; // 20 x 761 line passings: above the 15,000 listed without progress
    CManualRaceClock clock(start);
    CRaceState state;
    state.SetClock(&clock);
    clock.Set(start + 1000);
    state.handleEvent(CEvent(CEvent::RunStart, start + 1000, 0));
    // Opened on an empty log and updated in steps; the second dialog opens only when the log is
    // complete.
    std::unique_ptr<CLapLogDialog> stepwise = Open(state);
    for (unsigned lap = 0; lap <= laps; ++lap)
    {
        for (unsigned k = 0; k < karts; ++k)
        {
            // Keeps the passings in time order despite the uneven part, which is at most 299 ms
            // against a spacing of 700. Lap 10, k 7 comes at start + 5000 + 300000 + 4900 + 70.
            // The last kart of a lap is at most 13,599 ms behind the lap's base, well before the
            // next lap at 30,000.
            CEvent passing(CEvent::Passing, start + 5000 + lap * 30000ULL + k * 700ULL + (lap * k) % 300, 0);
            passing.passing.transponder = 4000 + k;
            passing.decoderInfo.location = 7;
            passing.competitor.datasource = 1;
            passing.competitor.uid = CString::fromUInt(k + 1);
            passing.competitor.number = CString::fromUInt(k + 1);
            // The clock moves to the passing's time before the state handles it, so the state
            // never sees an event ahead of its clock.
            clock.Set(passing.time);
            state.handleEvent(passing);
        }
        // True after laps 199, 399 and 599, so each of these ticks finds 200 x 20 = 4000 new
        // entries.
        if (lap % 200 == 199)
        {
            CProgressWatch quiet;
            stepwise->update();
            EXPECT_TRUE(quiet.Stop());
            EXPECT_TRUE(quiet.seen.empty());
        }
    }
    {
        // The remaining 161 laps bring 3220 entries. By now the log holds over 15,000 in all, so
        // this also shows that the new entries of a tick decide about the progress window, not the
        // length of the log.
        CProgressWatch quiet;
        stepwise->update();
        EXPECT_TRUE(quiet.Stop());
        EXPECT_TRUE(quiet.seen.empty());
    }

    // Must be watching before the dialog is opened, because the constructor does the long listing.
    CProgressWatch watch;
    std::unique_ptr<CLapLogDialog> once = Open(state);
    EXPECT_TRUE(watch.Stop());
    const unsigned entries = karts * (laps + 1);
    ASSERT_FALSE(watch.seen.empty());
    EXPECT_EQ("Loading lap log ...", watch.seen.back().text.toStdString());
    // The progress counts to twice the number of entries, 30,440 here, and the last report must
    // reach that maximum.
    EXPECT_EQ(int(2 * entries), watch.seen.back().maximum);
    EXPECT_EQ(int(2 * entries), watch.seen.back().value);

    ASSERT_EQ(entries, once->table()->GetRowCount());
    ASSERT_EQ(stepwise->table()->GetRowCount(), once->table()->GetRowCount());
    // Samples about 157 rows. 97 shares no factor with the 20 karts, so the samples move through
    // different karts instead of hitting the same one again and again.
    for (unsigned i = 0; i < entries; i += 97)
        EXPECT_TRUE(stepwise->table()->GetRow(int(i)) == once->table()->GetRow(int(i))) << "row " << i;
    QTableWidget* a = stepwise->chart();
    QTableWidget* b = once->chart();
    ASSERT_EQ(int(laps + 1), b->columnCount());
    ASSERT_EQ(a->columnCount(), b->columnCount());
    ASSERT_EQ(int(karts), b->rowCount());
    ASSERT_EQ(a->rowCount(), b->rowCount());
    // The chart is compared in full, including colours, which would differ if the two ways of
    // listing gave a kart different record numbers.
    for (int c = 0; c < b->columnCount(); ++c)
        for (int r = 0; r < b->rowCount(); ++r)
        {
            ASSERT_NE(nullptr, b->item(r, c));
            ASSERT_NE(nullptr, a->item(r, c));
            EXPECT_EQ(a->item(r, c)->text(), b->item(r, c)->text()) << r << "," << c;
            EXPECT_EQ(a->item(r, c)->background().color(), b->item(r, c)->background().color());
        }
}

TEST_F(LapLogDialogTest, FindMarksExactlyTheCellsOfThatNumber)
{
    const std::vector<SRow> rows = Race(3);
    CRun run(kKarts);
    run.RunAll(rows);
    std::unique_ptr<CLapLogDialog> dialog = Open(run.state);
    QTableWidget* chart = dialog->chart();
    // setText emits textChanged but not textEdited, so the marking has to work for text set by
    // code as well; the click further down relies on that.
    dialog->findChild<QLineEdit*>("findNumber")->setText("12");
    int marked = 0;
    for (int r = 0; r < chart->rowCount(); ++r)
        for (int c = 0; c < chart->columnCount(); ++c)
            if (QTableWidgetItem* item = chart->item(r, c))
            {
                // The whole text must match: 112 contains 12 and is on track too, so a search by
                // part of the text would fail here.
                const bool is12 = item->text() == "12";
                marked += is12 ? 1 : 0;
                // 75 and 50 are Qt 5's bold and normal font weights.
                EXPECT_EQ(is12 ? 75 : 50, item->font().weight()) << item->text().toStdString();
                EXPECT_EQ(is12, item->font().italic());
                EXPECT_EQ(is12, item->font().underline());
                EXPECT_EQ(is12, item->isSelected());
            }
    // One cell per column. This also catches a loop above that found no "12" at all and so passed
    // with nothing marked.
    EXPECT_EQ(int(kLaps * 3 + 1), marked);

    // A click on a cell of 112 looks for 112; an empty text clears every mark.
    const QList<QTableWidgetItem*> found = chart->findItems("112", Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty());
    // Emits the table's signal directly, which saves working out mouse positions in a table that
    // is not shown.
    emit chart->cellClicked(found[0]->row(), found[0]->column());
    EXPECT_EQ("112", dialog->findChild<QLineEdit*>("findNumber")->text().toStdString());
    EXPECT_TRUE(found[0]->isSelected());
    // Looking for a new number must first take the marks off the old one.
    EXPECT_FALSE(chart->findItems("12", Qt::MatchExactly)[0]->font().underline());
    dialog->findChild<QLineEdit*>("findNumber")->setText("");
    EXPECT_TRUE(chart->selectedItems().isEmpty());
}

TEST_F(LapLogDialogTest, ColoursFollowTheSequenceNumberModuloFifteen)
{
    CRaceState state;
    // No run is needed: the cells are written straight through setChartCell, so the chart is given
    // its size by hand below.
    std::unique_ptr<CLapLogDialog> dialog = Open(state);
    QTableWidget* chart = dialog->chart();
    chart->setRowCount(1);
    chart->setColumnCount(31);
    // Sequence numbers 0 to 30 go through the fifteen colours twice and begin a third round, so
    // both wraps are covered.
    for (unsigned n = 0; n < 31; ++n)
        dialog->setChartCell(0, int(n), n, QString::number(n));
    for (unsigned n = 0; n < 31; ++n)
    {
        QTableWidgetItem* item = chart->item(0, int(n));
        EXPECT_EQ(QColor(kColours[n % 15].background), item->background().color()) << n;
        EXPECT_EQ(QColor(kColours[n % 15].text), item->foreground().color()) << n;
    }
    // 22 % 15 is 7, so both cells are blue; 29 % 15 is 14, the last colour, with white text.
    EXPECT_EQ(chart->item(0, 7)->background(), chart->item(0, 22)->background());
    EXPECT_EQ(QColor(Qt::white), chart->item(0, 29)->foreground().color());
    // A cell that has an item keeps its colours and takes the new text.
    dialog->setChartCell(0, 7, 0, "x");
    EXPECT_EQ("x", chart->item(0, 7)->text().toStdString());
    // Sequence number 0 would have meant green; the cell stays blue because it already had an
    // item.
    EXPECT_EQ(QColor(Qt::blue), chart->item(0, 7)->background().color());
}

// Each tick's rows reach the table's view in one insertion; the rows, their order and their
// visibility are those that inserting the entries' result rows one by one gives, with the full
// laps only and with every entry, over ticks of one entry, of many and of the whole log.
TEST_F(LapLogDialogTest, TickAppendsItsRowsAtOnceAsInsertingThemOneByOneWould)
{
    const std::vector<SRow> rows = Race(3);
    for (const bool fullLapsOnly : {true, false})
    {
        CRun run(kKarts);
        std::unique_ptr<CLapLogDialog> dialog = Open(run.state);
        dialog->findChild<QCheckBox*>("fullLapsOnly")->setChecked(fullLapsOnly);
        CTableEditor* table = dialog->table();
        // Filled row by row alongside the dialog, it shows what the table should hold after each
        // tick.
        CTableEditor reference;
        reference.SetColumns(Columns());
        // Position in the state's log up to which the reference has been filled. It counts all
        // entries, also the intermediates left out with full laps only, because GetLapLog is asked
        // by position in the log.
        unsigned listed = 0;
        QLineEdit* filter = dialog->findChild<QLineEdit*>("filter");
        for (ms until : {kStart + 2400, kStart + 2401, kStart + 47000, kStart + 200000})
        {
            run.RunTo(rows, until);
            int insertions = 0;
            // Connected anew for each tick so that only the insertions made by this update are
            // counted.
            QObject::connect(&table->GetModel(), &QAbstractItemModel::rowsInserted, dialog.get(),
                             [&insertions]() { ++insertions; });
            const unsigned before = table->GetRowCount();
            dialog->update();
            // The lambda holds a reference to insertions, which ends with this pass of the loop;
            // left connected, the next tick would write to a variable that is gone.
            QObject::disconnect(&table->GetModel(), &QAbstractItemModel::rowsInserted, dialog.get(), nullptr);
            CArray<CLapRecord> entries;
            run.state.GetLapLog(listed, entries);
            listed += entries.count;
            for (unsigned i = 0; i < entries.count; ++i)
                if (!fullLapsOnly || entries.data[i].location == 0)
                    reference.Insert(entries.data[i].toRow());
            // A tick without new rows must not announce an insertion either.
            EXPECT_EQ(table->GetRowCount() > before ? 1 : 0, insertions) << "until " << until;
            ASSERT_EQ(reference.GetRowCount(), table->GetRowCount()) << "until " << until;
            for (unsigned i = 0; i < table->GetRowCount(); ++i)
            {
                ASSERT_TRUE(reference.GetRow(int(i)) == table->GetRow(int(i))) << "row " << i << " until " << until;
                // Rows of earlier ticks stay hidden by the filter; the new ones are shown.
                EXPECT_EQ(i >= before || table->GetRow(int(i))["number"].toString(CString()).Contains(CString("12")),
                          table->IsRowVisible(int(i)))
                    << "row " << i << " until " << until;
            }
            // Set at the end of the pass, so the first tick runs unfiltered and the later ones
            // meet a table with hidden rows. The signal is emitted by hand because setText does
            // not send textEdited.
            filter->setText("12");
            emit filter->textEdited("12");
        }
        // Guards against a run so short that the comparisons above would hardly have compared
        // anything.
        EXPECT_GT(listed, 100u);
    }
}

TEST_F(LapLogDialogTest, FilterShowsTheRowsWhoseNameOrNumberHoldsTheText)
{
    const std::vector<SRow> rows = Race(1);
    CRun run(kKarts);
    run.RunAll(rows);
    std::unique_ptr<CLapLogDialog> dialog = Open(run.state);
    CTableEditor* table = dialog->table();
    QLineEdit* filter = dialog->findChild<QLineEdit*>("filter");
    filter->setText("12");
    emit filter->textEdited("12");
    unsigned shown = 0;
    for (unsigned i = 0; i < table->GetRowCount(); ++i)
    {
        CRow row = table->GetRow(int(i));
        const std::string number = row["number"].toString(CString()).c_str();
        // The filter looks for the text anywhere in the number, so 112 stays visible along with
        // 12, unlike the chart's search.
        EXPECT_EQ(number == "12" || number == "112", table->IsRowVisible(int(i))) << number;
        shown += table->IsRowVisible(int(i)) ? 1 : 0;
    }
    // Two karts with the rows of laps 0 to kLaps each.
    EXPECT_EQ(2 * (kLaps + 1), shown);
    // Capitals against the surname "Lund": the filter ignores case. The field itself still holds
    // "12", so it is the text sent with the signal that counts.
    emit filter->textEdited("LUND");
    for (unsigned i = 0; i < table->GetRowCount(); ++i)
        EXPECT_EQ(std::string(table->GetRow(int(i))["surname"].toString(CString()).c_str()) == "Lund",
                  table->IsRowVisible(int(i)));
    // An empty filter has to bring the hidden rows back.
    emit filter->textEdited("");
    for (unsigned i = 0; i < table->GetRowCount(); ++i)
        EXPECT_TRUE(table->IsRowVisible(int(i)));
}

// The printout's table as Python's html.parser reads it: one line per table row, the cells
// joined by tabs; a tag inside a cell other than the centring shows as "[tag]".
std::vector<std::string> ParsedTable(const QString& html)
{
    // Removes itself and the file when the function returns, by which time Python has finished
    // reading.
    QTemporaryDir dir;
    const QString path = dir.path() + "/passings.html";
    QFile file(path);
    // EXPECT instead of ASSERT throughout, as ASSERT can only be used in functions that return
    // void.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(html.toUtf8());
    // Closing writes out what is still buffered, before another process opens the file.
    file.close();
    // A raw string, so that '\t' reaches Python as written. The parser turns references such as
    // &lt; back into characters, while real markup inside a cell is recorded as "[b]"; that tells
    // an escaped number from one that slipped through as a tag.
    const char* script = R"(
import sys
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows = []; self.cell = None
    def handle_starttag(self, tag, attrs):
        if tag == 'tr': self.rows.append([])
        elif tag in ('td', 'th'): self.cell = ''
        elif self.cell is not None and tag != 'center': self.cell += '[' + tag + ']'
    def handle_endtag(self, tag):
        if tag in ('td', 'th'): self.rows[-1].append(self.cell); self.cell = None
    def handle_data(self, data):
        if self.cell is not None: self.cell += data
p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read())
for r in p.rows: print('\t'.join(r))
)";
    QProcess python;
    python.start("python3", {"-c", script, path});
    // Also false if python3 cannot be started, so the test needs it on the path.
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(0, python.exitCode()) << python.readAllStandardError().toStdString();
    std::vector<std::string> lines;
    // Drops the empty piece after the last line break. A printed row of several empty cells still
    // holds its tabs and is kept.
    for (const QString& line : QString::fromUtf8(python.readAllStandardOutput()).split('\n'))
        if (!line.isEmpty())
            lines.push_back(line.toStdString());
    return lines;
}

// Compares the printed HTML with the chart twice over: the frame of the table literally, its
// contents through a real HTML parser.
TEST_F(LapLogDialogTest, PrintedPassingsAreTheChartWithTextsAsTyped)
{
    const std::vector<SRow> rows = Race(3);
    CRun run(kKarts);
    run.RunAll(rows);
    std::unique_ptr<CLapLogDialog> dialog = Open(run.state);
    QTableWidget* chart = dialog->chart();
    // A number as an official may type it.
    dialog->setChartCell(3, 1, 0, "<b>7");

    CPrintJobRecorder recorder;
    dialog->findChild<QPushButton*>("printPassings")->click();
    ASSERT_EQ(1u, recorder.jobs.size());
    const CPrintJobRecorder::SJob& job = recorder.jobs[0];
    EXPECT_EQ("Passings", job.texts.title.toStdString());
    EXPECT_TRUE(job.texts.printerName.isEmpty());
    EXPECT_TRUE(job.texts.subTitle1.isEmpty());
    EXPECT_TRUE(job.texts.subTitle2.isEmpty());
    // The job must carry the very state the dialog shows, hence the comparison of addresses.
    EXPECT_EQ(&run.state, job.texts.raceState);
    ASSERT_EQ(1u, job.calls.size());
    const CPrintJobRecorder::SCall& call = job.calls[0];
    EXPECT_FALSE(call.toPdfData);
    EXPECT_TRUE(call.landscape);
    EXPECT_FALSE(call.printDialog);
    EXPECT_TRUE(call.preview);
    EXPECT_FALSE(call.pdf);
    EXPECT_EQ(7, call.fontSize);
    EXPECT_TRUE(call.html.startsWith("<center><table border=1><tr><th><center>0:1</center></th>"));
    EXPECT_TRUE(call.html.endsWith("</table></center>"));

    std::vector<std::string> expected;
    std::string header;
    for (int c = 0; c < chart->columnCount(); ++c)
        header += (c ? "\t" : "") + chart->horizontalHeaderItem(c)->text().toStdString();
    expected.push_back(header);
    for (int r = 0; r < chart->rowCount(); ++r)
    {
        std::string line;
        for (int c = 0; c < chart->columnCount(); ++c)
        {
            QTableWidgetItem* item = chart->item(r, c);
            // A cell without an item has to be printed as an empty one, or the cells to its right
            // would move one column to the left.
            line += (c ? "\t" : "") + (item ? item->text().toStdString() : std::string());
        }
        expected.push_back(line);
    }
    std::vector<std::string> parsed = ParsedTable(call.html);
    // Python prints a row of empty cells as tabs only: compare without trailing blanks.
    ASSERT_EQ(expected.size(), parsed.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(expected[i], parsed[i]) << "row " << i;
    EXPECT_NE(std::string::npos, parsed[4].find("<b>7"));
}

// The main window's print slot, as the dialog finds it on its parent.
class CQuickPrinter : public QWidget
{
    Q_OBJECT
public slots:
    // Keeps what it is given, one element per call in both lists, so a test can see how often it
    // was called and with what.
    void QuickPrint(QString title, QString html)
    {
        titles.push_back(title.toStdString());
        htmls.push_back(html);
    }

public:
    std::vector<std::string> titles;
    std::vector<QString> htmls;
};

TEST_F(LapLogDialogTest, TablesPrintButtonGoesToTheMainWindowsQuickPrint)
{
    const std::vector<SRow> rows = Race(1);
    CRun run(kKarts);
    run.RunAll(rows);
    // Declared before the dialog, which is its child and also on the stack. The dialog is thus
    // destroyed first and leaves its parent; the other way round the window would delete an object
    // it must not.
    CQuickPrinter window;
    // Built directly instead of through Open, which passes no parent and so would leave the print
    // button without a window to reach.
    CLapLogDialog dialog(&run.state, nullptr, Columns(), &window);
    dialog.timer().stop();
    dialog.table()->on_print_clicked();
    EXPECT_EQ(std::vector<std::string>{"Lap log"}, window.titles);
    ASSERT_EQ(1u, window.htmls.size());
    EXPECT_TRUE(window.htmls[0].contains("Lund"));
}

// Pins down the properties and texts of the form, then draws both tabs into picture files. The
// pictures are not compared with anything; the test checks that drawing and saving work.
TEST_F(LapLogDialogTest, FormHoldsItsWidgetsAndAScreenshotShowsTheChart)
{
    const std::vector<SRow> rows = Race(3);
    CRun run(kKarts);
    run.RunAll(rows);
    std::unique_ptr<CLapLogDialog> dialog = Open(run.state);
    EXPECT_TRUE(dialog->windowTitle().isEmpty());
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(dialog->windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(dialog->isSizeGripEnabled());
    QTabWidget* tabs = dialog->findChild<QTabWidget*>("tabWidget");
    ASSERT_NE(nullptr, tabs);
    EXPECT_EQ(0, tabs->currentIndex());
    EXPECT_EQ(QSize(24, 24), tabs->iconSize());
    EXPECT_EQ("Lap log", tabs->tabText(0).toStdString());
    EXPECT_EQ("Passings", tabs->tabText(1).toStdString());
    EXPECT_FALSE(dialog->table()->IsEditable());
    EXPECT_EQ(QAbstractItemView::NoEditTriggers, dialog->chart()->editTriggers());
    EXPECT_EQ("Close", dialog->findChild<QPushButton*>("pushButton")->text().toStdString());
    EXPECT_EQ("Scroll to bottom", dialog->findChild<QPushButton*>("scrollToBottom")->text().toStdString());
    EXPECT_EQ("Print ...", dialog->findChild<QPushButton*>("printPassings")->text().toStdString());

    // Leaves the maximized state so that the size set next applies and the pictures do not depend
    // on the screen.
    dialog->setWindowState(Qt::WindowNoState);
    dialog->resize(830, 545);
    dialog->show();
    tabs->setCurrentIndex(1);
    // Lets the pending show, layout and tab change take effect before the picture is taken.
    QCoreApplication::processEvents();
    // A fixed name in the temporary directory: the file stays there to be looked at and the next
    // run overwrites it.
    const QString out = QDir::temp().filePath("lapwright-laplog-chart.png");
    EXPECT_TRUE(dialog->grab().save(out, "PNG")) << out.toStdString();
    tabs->setCurrentIndex(0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->grab().save(QDir::temp().filePath("lapwright-laplog-table.png"), "PNG"));
}

} // namespace

#include "CLapLogDialogTest.moc"
