// The main window's small options as the operator meets them: run options reaching the live
// race state, widgets mirrored into each other and the store, the competitor-number search, a
// stored result's row edit, the lap logs, simple mode, the user scoring model's stored row, the
// registry lookup, renaming a class and a new rental participant.

#include "common/base/CDateTime.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/race/CScoringModel.h"
#include "common/widgets/CTableEditor.h"
#include "tests/timing/EventPumpTestKit.h"
#include "tests/timing/MasterEventsKit.h"
#include "timing/dialogs/CLapLogDialog.h"
#include "timing/dialogs/CLogView.h"
#include "timing/dialogs/CRunTypeScoreEditor.h"
#include "timing/participants/CSelectRegId.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using eventpump::kNow;

namespace
{

// The dialogs as the operator answers them: the folder dialog gives folder, the modal dialogs
// run through dialogRun (rejected without one).
class COptionAnswers : public settingswindow::CAnswers
{
public:
    // An empty folder stands for a cancelled dialog, because Qt's directory dialog also returns an
    // empty string then. The arguments are kept as plain strings so that a test can compare them
    // afterwards.
    QString existingDirectory(QWidget*, const QString& caption, const QString& start, int options) override
    {
        folderCalls.push_back({caption.toStdString(), start.toStdString(), options});
        return folder;
    }
    int exec(QDialog* dialog) override
    {
        // Counted before dialogRun is called, so a dialog opened from inside dialogRun adds to the
        // count too. Without a dialogRun the result is 0, which is QDialog::Rejected.
        ++execCalls;
        lastTitle = dialog->windowTitle().toStdString();
        return dialogRun ? dialogRun(dialog) : 0;
    }

    struct SFolderCall
    {
        std::string caption;
        std::string start;
        int options;
    };
    // This and execCalls grow for the whole life of the fixture; a test that runs several steps
    // has to reset them between steps, as the option table does.
    std::vector<SFolderCall> folderCalls;
    QString folder;
    int execCalls = 0;
    std::string lastTitle;
    std::function<int(QDialog*)> dialogRun;
};

// Fixture with the scripted dialogs and short cuts into the window. The helpers are public because
// the option table's lambdas reach them from outside, through a reference to the fixture.
class COptionsTest : public eventpump::CPumpTest
{
protected:
    // The errors-only switch and the user scoring model are globals that outlive the window.
    // Without this reset, a test that changes them would alter the log lines or the model the next
    // test starts from.
    void TearDown() override
    {
        SetErrorsOnly(false);
        g_userScoringModel = CScoringModel();
        CPumpTest::TearDown();
    }

public:
    // The lookup needs both the object name and the widget class to match. A miss is recorded with
    // the name and null is returned; callers use the pointer at once, so that message is what
    // points to a wrong name or type.
    template <class T> T* W(const char* name)
    {
        T* found = window->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(nullptr, found) << name;
        return found;
    }
    // What went into the master ring for the slaves.
    int SlaveEvents() { return static_cast<int>(masterevents::Position(app().raceState)); }

    // Lap records in this order, each with its number, and the timer table's rows for them.
    void LiveRecords(const std::vector<const char*>& numbers)
    {
        // The records and the table rows are filled in the same loop, so row i of the timer table
        // belongs to record i of the race state. Tests that select a row by competitor number
        // depend on that.
        CArray<CLapRecord> records;
        CRows rows(ui().timer->GetColumns());
        for (const char* number : numbers)
        {
            CLapRecord record;
            record.competitor.number = number;
            // The transponder comes from the count before the append: the first record gets 100,
            // the second 101, and so on. Two records with the same number therefore still differ.
            record.competitor.transponder_1 = CString::fromUInt(static_cast<unsigned>(records.count) + 100);
            records.Append(record, 1);
            rows.Append(record.toRow());
        }
        app().raceState.SetLapRecords(records);
        ui().timer->SetData(rows);
    }

    // One stored run in the results table with the shown run's stream form, selected or not.
    void StoredRun(bool select)
    {
        // The data column takes the shown run as it is at this moment, so a test has to set up
        // shownRaceState before it calls this.
        CRow row = ui().resultSummary->GetColumns();
        row["name"] = CVariant(CString("Stored run"));
        row["data"] = CVariant(app().shownRaceState.toByteArray(0, false));
        // A failed assertion leaves only this helper, not the calling test; the row is then not
        // selected either.
        ASSERT_TRUE(ui().resultSummary->Insert(row));
        if (select)
            ui().resultSummary->SelectRow(0, false);
    }

    std::string CompetitorDb() { return UserFile("competitors/Participants"); }
    std::string ChampionshipDb() { return UserFile("championships/Championship"); }

    COptionAnswers dialogs;
};

// Reads the number inside the state's own lock scope, unlike the direct field reads elsewhere in
// these tests.
unsigned RunNumber(CRaceState& state)
{
    CEnterScope lock(state, "test");
    return state.runNumber;
}

// One option: what the operator does and what the live race state or the window then holds.
struct SOption
{
    // Serves as the trace text, so a failed check in the shared loop tells which option it belongs
    // to.
    const char* name;
    std::function<void(COptionsTest&)> act;
    // A check may also go on acting, for example to switch a box off again, and so leaves the
    // state that the following option starts from.
    std::function<void(COptionsTest&)> check;
};

// The whole table runs in one window, so the entries depend on their order: "Sprint" from the
// first is what the next two expect to find unchanged, and the results tab stays on the page the
// previous entry chose.
TEST_F(COptionsTest, RunOptionsAndMirroredWidgetsTakeEffect)
{
    CRaceState& live = app().raceState;
    const std::vector<SOption> options = {
        {"selectedType text",
         [](COptionsTest& t)
         {
             t.W<QComboBox>("selectedType")->addItem("Sprint");
             t.W<QComboBox>("selectedType")->setCurrentText("Sprint");
         },
         [&](COptionsTest&) { EXPECT_EQ("Sprint", Str(live.runType.name)); }},
        // As the run-type choice: not during a run, and not the empty text of an emptied list.
        {"selectedType text while running",
         [&](COptionsTest& t)
         {
             // The run state is set directly and put back in the same step, so only the change of
             // text happens during a run and the later options meet a stopped one.
             live.runState = CRaceState::Running;
             t.W<QComboBox>("selectedType")->addItem("Other");
             t.W<QComboBox>("selectedType")->setCurrentText("Other");
             live.runState = CRaceState::Stopped;
         },
         [&](COptionsTest&) { EXPECT_EQ("Sprint", Str(live.runType.name)); }},
        {"selectedType emptied", [](COptionsTest& t) { t.W<QComboBox>("selectedType")->clear(); },
         [&](COptionsTest&) { EXPECT_EQ("Sprint", Str(live.runType.name)); }},
        {"runningHeat text",
         [](COptionsTest& t)
         {
             t.W<QComboBox>("runningHeat")->addItems({"A", "B"});
             t.W<QComboBox>("runningHeat")->setCurrentText("B");
         },
         // One command for the first item, one for the choice.
         [&](COptionsTest& t)
         {
             EXPECT_EQ("B", Str(live.heat));
             // The position is read without subtracting an earlier one, so 2 holds only as long as
             // the switches and the options before this one send nothing to the slaves.
             EXPECT_EQ(2, t.SlaveEvents());
         }},
        {"incrementRunNumber",
         [&](COptionsTest& t)
         {
             t.LiveRecords({"5"});
             CLapRecord record;
             live.GetLapRecord(0, record);
             // The record, the run number and the race time get values that differ from the
             // expected results, so that each check shows a real change: 3 becomes 4, a set race
             // time becomes 0, and a timestamp 60 seconds before kNow becomes the clock's kNow +
             // 5000.
             record.timestamp = kNow - 60000;
             live.SetLapRecord(0, record);
             live.runNumber = 3;
             live.raceTime = kNow - 1000;
             t.clock.Set(kNow + 5000);
             t.app().incrementRunNumber();
         },
         [&](COptionsTest&)
         {
             EXPECT_EQ(4u, RunNumber(live));
             EXPECT_EQ(0u, live.GetRaceTime());
             CLapRecord record;
             ASSERT_TRUE(live.GetLapRecord(0, record));
             EXPECT_EQ(kNow + 5000, record.timestamp);
         }},
        {"logErrorsOnly",
         [](COptionsTest& t)
         {
             QCheckBox* box = t.W<QCheckBox>("logErrorsOnly");
             box->setEnabled(true);
             box->setChecked(true);
             // Emptied after the box is checked, so the counts below cover just the two lines
             // logged next.
             settingswindow::LogLines().clear();
             LogGlobalLine(CString("a plain line"));
             LogGlobalError(CString("an error line"));
         },
         [](COptionsTest& t)
         {
             EXPECT_EQ(0, t.LinesHolding("a plain line"));
             EXPECT_EQ(1, t.LinesHolding("an error line"));
             t.W<QCheckBox>("logErrorsOnly")->setChecked(false);
             LogGlobalLine(CString("a plain line"));
             // One and not two: the plain line logged while the box was on was dropped, not held
             // back until the box went off.
             EXPECT_EQ(1, t.LinesHolding("a plain line"));
         }},
        {"autouploadAfterStopGlobal",
         [](COptionsTest& t) { t.W<QCheckBox>("autouploadAfterStopGlobal")->setChecked(true); },
         [](COptionsTest& t)
         {
             EXPECT_TRUE(t.W<QCheckBox>("autouploadAfterStop")->isChecked());
             // The mirror has to follow in both directions of the switch, and the box is left off
             // again for the options after this one.
             t.W<QCheckBox>("autouploadAfterStopGlobal")->setChecked(false);
             EXPECT_FALSE(t.W<QCheckBox>("autouploadAfterStop")->isChecked());
         }},
        {"autoPrintAfterStopGlobal",
         [](COptionsTest& t) { t.W<QCheckBox>("autoPrintAfterStopGlobal")->setChecked(true); },
         [](COptionsTest& t)
         {
             EXPECT_TRUE(t.W<QCheckBox>("autoprint")->isChecked());
             t.W<QCheckBox>("autoPrintAfterStopGlobal")->setChecked(false);
             EXPECT_FALSE(t.W<QCheckBox>("autoprint")->isChecked());
         }},
        {"setScrollToBottom", [](COptionsTest& t) { t.app().setScrollToBottom(true); },
         [](COptionsTest& t)
         {
             EXPECT_TRUE(t.W<QAbstractButton>("scrollLogToBottom")->isChecked());
             t.app().setScrollToBottom(false);
             EXPECT_FALSE(t.W<QAbstractButton>("scrollLogToBottom")->isChecked());
         }},
        {"fixedSoHeat lower case", [](COptionsTest& t) { t.W<QComboBox>("fixedSoHeat")->setEditText("a-b"); },
         [](COptionsTest& t)
         { EXPECT_EQ("A-B", t.W<QComboBox>("fixedSoHeat")->currentText().toStdString()); }},
        {"fixedSoHeat upper case", [](COptionsTest& t) { t.W<QComboBox>("fixedSoHeat")->setEditText("C1"); },
         [](COptionsTest& t)
         { EXPECT_EQ("C1", t.W<QComboBox>("fixedSoHeat")->currentText().toStdString()); }},
        {"clearRaceInfo",
         [](COptionsTest& t)
         {
             t.W<QLabel>("raceInfo")->setText("Track closed");
             t.W<QAbstractButton>("clearRaceInfo")->click();
         },
         [](COptionsTest& t) { EXPECT_TRUE(t.W<QLabel>("raceInfo")->text().isEmpty()); }},
        {"tabWidgetResults page 1",
         [](COptionsTest& t)
         {
             // Both tab widgets are first moved away from the expected result. QTabWidget signals
             // only a real change of page, so the step to results page 1 must start from page 0,
             // and the championship tabs must stand on page 1 for a return to 0 to be visible.
             QTabWidget* championships = t.W<QTabWidget>("tabWidgetChampionships");
             ASSERT_GT(championships->count(), 1);
             championships->setCurrentIndex(1);
             t.W<QTabWidget>("tabWidgetResults")->setCurrentIndex(0);
             t.W<QTabWidget>("tabWidgetResults")->setCurrentIndex(1);
         },
         [](COptionsTest& t) { EXPECT_EQ(0, t.W<QTabWidget>("tabWidgetChampionships")->currentIndex()); }},
        {"tabWidgetResults page 0",
         [](COptionsTest& t)
         {
             // The results tabs still stand on page 1 from the option before, so page 0 is a real
             // change here. It must leave the championship tabs where they are; only page 1 resets
             // them.
             t.W<QTabWidget>("tabWidgetChampionships")->setCurrentIndex(1);
             t.W<QTabWidget>("tabWidgetResults")->setCurrentIndex(0);
         },
         [](COptionsTest& t) { EXPECT_EQ(1, t.W<QTabWidget>("tabWidgetChampionships")->currentIndex()); }},
        {"timerScheduleAdd", [](COptionsTest& t) { t.W<QAbstractButton>("timerScheduleAdd")->click(); },
         // The schedule's own add action: its new-row signal opens the schedule editor (cancelled),
         // and no row form of the table's own follows.
         [](COptionsTest& t)
         {
             EXPECT_EQ(1, t.dialogs.execCalls);
             EXPECT_EQ("Scheduled event", t.dialogs.lastTitle);
         }},
        {"selectPrinterFolder chosen",
         [](COptionsTest& t)
         {
             t.dialogs.folder = "/srv/pdf";
             t.W<QAbstractButton>("selectPrinterFolder")->click();
         },
         [](COptionsTest& t)
         {
             ASSERT_EQ(1u, t.dialogs.folderCalls.size());
             EXPECT_EQ("Select .PDF folder", t.dialogs.folderCalls[0].caption);
             EXPECT_EQ("", t.dialogs.folderCalls[0].start);
             EXPECT_EQ(static_cast<int>(QFileDialog::ShowDirsOnly), t.dialogs.folderCalls[0].options);
             EXPECT_EQ("/srv/pdf", t.W<QLineEdit>("printFolder")->text().toStdString());
             // The choice has to reach the stored setting as well as the field, since the field
             // alone would be lost with the window.
             EXPECT_EQ("/srv/pdf", getSetting("printFolder").toString().toStdString());
         }},
        {"selectPrinterFolder cancelled",
         [](COptionsTest& t)
         {
             // The old folder makes the outcome visible: a cancelled dialog gives an empty string,
             // and that replaces "/srv/old" in both the field and the setting.
             t.W<QLineEdit>("printFolder")->setText("/srv/old");
             t.dialogs.folder.clear();
             t.W<QAbstractButton>("selectPrinterFolder")->click();
         },
         [](COptionsTest& t)
         {
             EXPECT_EQ("", t.W<QLineEdit>("printFolder")->text().toStdString());
             EXPECT_EQ("", getSetting("printFolder").toString().toStdString());
         }},
        {"printToPdf on with a folder",
         [](COptionsTest& t)
         {
             // The folder is filled in before the box is checked, because checking the box with an
             // empty field asks for one.
             t.W<QLineEdit>("printFolder")->setText("/srv/pdf");
             t.W<QCheckBox>("printToPdf")->setChecked(true);
         },
         [](COptionsTest& t)
         {
             EXPECT_TRUE(t.W<QLineEdit>("printFolder")->isEnabled());
             EXPECT_TRUE(t.dialogs.folderCalls.empty());
             // Switching off disables the folder field. It also leaves the box unchecked, so the
             // next option's check is a change that the handler hears about.
             t.W<QCheckBox>("printToPdf")->setChecked(false);
             EXPECT_FALSE(t.W<QLineEdit>("printFolder")->isEnabled());
         }},
        {"printToPdf on without a folder",
         [](COptionsTest& t)
         {
             t.W<QLineEdit>("printFolder")->clear();
             t.dialogs.folder = "/srv/new";
             t.W<QCheckBox>("printToPdf")->setChecked(true);
         },
         [](COptionsTest& t)
         {
             EXPECT_EQ(1u, t.dialogs.folderCalls.size());
             EXPECT_EQ("/srv/new", t.W<QLineEdit>("printFolder")->text().toStdString());
         }},
    };
    // The switches copied into the run: each on, then off again.
    const std::vector<std::pair<const char*, std::function<bool()>>> switches = {
        {"stopCountingAfterFinnish", [&] { return live.runType.stopCountingAfterFinnish; }},
        {"acceptPreparedOnly", [&] { return live.runType.acceptPreparedOnly; }},
        {"countRemainingUp", [&] { return live.runType.countRemainingUp; }},
        {"ignorePlainTransponders", [&] { return live.ignorePlainTransponders; }},
        {"acceptSelectedGroupOnly", [&] { return live.acceptSelectedGroupOnly; }},
    };
    // These run before the option table although they are declared after it. Each switch ends in
    // the off state, so the options start with no such filter or counting rule active.
    for (const auto& each : switches)
        for (bool on : {true, false})
        {
            SCOPED_TRACE(std::string(each.first) + (on ? " on" : " off"));
            W<QCheckBox>(each.first)->setChecked(on);
            // The second member reads the live race state afresh on each call, so this compares
            // the box with what the run holds now.
            EXPECT_EQ(on, each.second());
        }
    for (const SOption& option : options)
    {
        SCOPED_TRACE(option.name);
        // The recorded calls start from zero for each option, while the folder answer stays as the
        // last option set it. An option that depends on the answer has to set or clear it itself.
        dialogs.folderCalls.clear();
        dialogs.execCalls = 0;
        // An ASSERT inside a lambda leaves only that lambda, so the check still runs after an act
        // that gave up halfway.
        option.act(*this);
        option.check(*this);
    }
}

// The group is sent to the slaves when its text changes from the run's group (the choice of an
// item is the index handler's), and not while the window starts up.
TEST_F(COptionsTest, SelectedGroupSendsASnapshotOnlyWhenItsTextChangesAfterStartUp)
{
    QComboBox* group = W<QComboBox>("selectedGroup");
    group->addItems({"Heat A", "Heat B"});
    group->setCurrentIndex(1);
    EXPECT_EQ("Heat B", Str(app().raceState.group));
    // The choices themselves: the index handler's snapshots (and its empty subgroup).
    const int sent = SlaveEvents();
    // Only used as a base: how many snapshots the index handler sends is not fixed here, just that
    // it sends some. The later checks count from this value.
    EXPECT_LT(0, sent);

    // The current item renamed, as the groups table renames it.
    group->setItemText(1, "Heat B2");
    // Renaming the current item changes the text but not the index, so only the text handler runs
    // and exactly one event is added.
    EXPECT_EQ("Heat B2", Str(app().raceState.group));
    EXPECT_EQ(sent + 1, SlaveEvents());

    // The same text again: nothing new to send.
    emit group->currentTextChanged("Heat B2");
    // The signal is emitted by hand because the combo box does not report a text that stayed the
    // same. The handler has to compare with the run's group itself.
    EXPECT_EQ(sent + 1, SlaveEvents());

    // Start-up holds back only the sending. The run still takes the new group, as the next two
    // checks show: the name moves on to "Heat B3" while the count stays at one above the base.
    app().startingUp = true;
    group->setItemText(1, "Heat B3");
    EXPECT_EQ("Heat B3", Str(app().raceState.group));
    EXPECT_EQ(sent + 1, SlaveEvents());
}

TEST_F(COptionsTest, ScrollToBottomTakesTheLiveLogToItsLastRowWhenSwitchedOn)
{
    CRows rows;
    // Enough rows to overflow the view, one second apart, so that the scroll bar has a range to
    // move in.
    for (unsigned i = 0; i < 300; ++i)
    {
        CRow row;
        ASSERT_TRUE(WriteEventToRow(Passing(101, kNow + i * 1000ull), row));
        rows.Append(row);
    }
    ui().log->appendRows(rows, false);
    ui().logPanel->setCurrentIndex(0);
    window->show();
    // The scroll range comes from the laid-out view, so the window must really be on screen before
    // the bar is read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QScrollBar* bar = ui().log->GetTableEditor()->GetTableView()->verticalScrollBar();
    QAbstractButton* scroll = W<QAbstractButton>("scrollLogToBottom");
    // The button is switched off first, so that checking it later is a real toggle, and the bar
    // starts at the top, as far as possible from the expected end.
    scroll->setChecked(false);
    bar->setValue(0);
    // With a maximum of 0 the bar would be at its top and its bottom at once, and the check below
    // would pass without any scrolling.
    ASSERT_GT(bar->maximum(), 0);
    scroll->setChecked(true);
    // Polled with the event loop running, because the scrolling may happen after the click has
    // returned. The wait ends as soon as the bar reaches its maximum.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() == bar->maximum(); }, 20000));
    bar->setValue(0);
    scroll->setChecked(false);
    // Gives any scrolling still waiting in the event queue its chance, so that the final check
    // shows that switching off leaves the view alone.
    QCoreApplication::processEvents();
    EXPECT_EQ(0, bar->value());
}

TEST_F(COptionsTest, DurationTypesAndPathsReadAsTheOperatorSeesThem)
{
    // The known types are 0 to 3. One value on each side of that range, 4 and -1, has to give the
    // error text instead of reading past the names.
    const std::vector<std::pair<int, const char*>> types = {
        {0, "Minutes"}, {1, "Laps"},  {2, "Minutes plus one lap"}, {3, "Minutes plus two laps"},
        {4, "ERROR"},   {-1, "ERROR"}};
    for (const auto& type : types)
        EXPECT_EQ(type.second, CApplication::getDurationTypeText(type.first).toStdString()) << type.first;
    // Each backslash is replaced, the one at the end included. A path without backslashes and an
    // empty one come back unchanged.
    EXPECT_EQ("C:/timing/events/", CApplication::toForwardSlashes("C:\\timing\\events\\").toStdString());
    EXPECT_EQ("plain/path", CApplication::toForwardSlashes("plain/path").toStdString());
    EXPECT_EQ("", CApplication::toForwardSlashes("").toStdString());
}

TEST_F(COptionsTest, CompetitorNumberSelectsTheFirstMatchAndColoursTheBox)
{
    LiveRecords({"5", "7", "7", "9"});
    QLineEdit* number = W<QLineEdit>("competitorNumber");
    const auto base = [&] { return number->palette().color(QPalette::Base); };
    // The selection starts on the last row, so that the search for "7" has to move it to row 1 and
    // cannot pass by finding it there already.
    ui().timer->SelectRow(3, false);

    number->setText("7");
    EXPECT_EQ(1, ui().timer->GetSelectedRow()) << "the first of the two sevens";
    EXPECT_EQ(QColor(Qt::green), base());
    EXPECT_EQ(QColor(Qt::black), number->palette().color(QPalette::Text));

    // Deleting the text keeps the row.
    number->clear();
    EXPECT_EQ(QColor(Qt::white), base());
    EXPECT_EQ(1, ui().timer->GetSelectedRow());

    number->setText("8");
    // A number without a match colours the box but must not touch the selection: row 1 stays
    // selected from the search for "7".
    EXPECT_EQ(QColor(Qt::red), base());
    EXPECT_EQ(1, ui().timer->GetSelectedRow());

    // Numbers compare exactly: "07" is not "7".
    number->setText("07");
    EXPECT_EQ(QColor(Qt::red), base());

    number->setText("9");
    EXPECT_EQ(3, ui().timer->GetSelectedRow());
    EXPECT_EQ(QColor(Qt::green), base());
    // After two failed searches a match has to restore the text colour as well as the background.
    EXPECT_EQ(QColor(Qt::black), number->palette().color(QPalette::Text));
}

TEST_F(COptionsTest, EditingAResultRowWithoutASelectedSummaryRowChangesNothing)
{
    CArray<CLapRecord> records;
    // Gives two different competitors: 4 laps become number 14 with transponder 204, and 3 laps
    // become number 13 with transponder 203. Index 0 is the one with 4 laps.
    for (unsigned laps : {4u, 3u})
    {
        CLapRecord record;
        record.competitor.number = CString::fromUInt(laps + 10);
        record.competitor.transponder_1 = CString::fromUInt(laps + 200);
        record.lap = laps;
        records.Append(record, 1);
    }
    app().shownRaceState.SetLapRecords(records);
    // Called after the lap records are set, because the stored row takes the shown run's stream
    // form as it is now. The row exists but is not selected, so the shown run has no row to write
    // to.
    StoredRun(false);
    // Read as hex text through the command line, so the whole stored run can be compared as one
    // string before and after an edit.
    const std::string before = Cli(EventDatabase(), "SELECT hex(data) FROM results");
    ASSERT_FALSE(before.empty());

    CLapRecord first;
    ASSERT_TRUE(app().shownRaceState.GetLapRecord(0, first));
    CRow old = first.toRow();
    CRow edited = first.toRow();
    edited["lap"] = CVariant(9u);
    // Starts as true, so that a false afterwards can only come from the handler. It is set to true
    // again before the accepted edit.
    bool done = true;
    emit ui().selectedResult->AfterRowEditor(0, old, edited, done);
    EXPECT_FALSE(done) << "the edit of a run no row owns is refused";
    ASSERT_TRUE(app().shownRaceState.GetLapRecord(0, first));
    EXPECT_EQ(4u, first.lap);
    EXPECT_EQ(before, Cli(EventDatabase(), "SELECT hex(data) FROM results"));

    // With the summary row selected the edit reaches the shown run and its stored row.
    ui().resultSummary->SelectRow(0, false);
    done = true;
    emit ui().selectedResult->AfterRowEditor(0, old, edited, done);
    EXPECT_TRUE(done);
    // Looked up by competitor id and not by index, since a new lap count may change the order of
    // the records. The id comes from the copy taken before the edit.
    CLapRecord changed = app().shownRaceState.FindLapRecord(first.competitor.GetId());
    EXPECT_EQ(9u, changed.lap);
    // The timeline follows the lap count as 100 times the laps plus the location: 9 laps give 900
    // plus the location. An edit that changed the lap alone would leave it at the value for 4
    // laps.
    EXPECT_EQ(900u + changed.location, changed.timeline);
    EXPECT_NE(before, Cli(EventDatabase(), "SELECT hex(data) FROM results"));
    // The stored bytes are read into a fresh state, which shows that the row holds a complete,
    // readable run with the new lap count and not just different bytes.
    CRaceState stored;
    const CByteArray bytes = ui().resultSummary->GetRow(0)["data"].toByteArray();
    CStream in(bytes, 0);
    ASSERT_TRUE(stored.Read(in));
    EXPECT_EQ(9u, stored.FindLapRecord(first.competitor.GetId()).lap);
    // Shown again from the stored row.
    EXPECT_TRUE(QTest::qWaitFor(
        [this]
        {
            // The table is searched for the lap value row by row, because the reload may come
            // after the signal has returned and may place the row elsewhere.
            CTableEditor* shown = ui().selectedResult;
            for (unsigned i = 0; i < shown->GetRowCount(); ++i)
                if (shown->GetRow(static_cast<int>(i))["lap"].toUInt() == 9u)
                    return true;
            return false;
        },
        5000));

    // A row past the shown run's records is left to the editor.
    done = false;
    // The run has two records, at index 0 and 1, so index 5 has no counterpart. The flag starts as
    // false this time, so the true is the handler's own answer.
    emit ui().selectedResult->AfterRowEditor(5, old, edited, done);
    EXPECT_TRUE(done);
}

TEST_F(COptionsTest, PrintToPdfWhileTheSettingsLoadOpensNoDialog)
{
    ASSERT_TRUE(app().settingsLoaded);
    QCheckBox* pdf = W<QCheckBox>("printToPdf");
    // Stored on, with no folder; shown off again before the next load.
    W<QLineEdit>("printFolder")->clear();
    {
        // With the signals blocked, neither the check nor the uncheck reaches the handler, so no
        // dialog is asked for while the setting is saved as on. The box ends off, which makes the
        // load below a real change to on.
        const QSignalBlocker blocker(pdf);
        pdf->setChecked(true);
        app().SaveSettings();
        pdf->setChecked(false);
    }
    // A folder is ready to be given, so a dialog opened during the load would show up in the call
    // list and also fill the empty field.
    dialogs.folder = "/srv/pdf";
    app().LoadSettings(nullptr);
    EXPECT_TRUE(W<QCheckBox>("printToPdf")->isChecked());
    // The box's handler still does the rest of its work during a load: the field is enabled
    // although no folder was asked for.
    EXPECT_TRUE(W<QLineEdit>("printFolder")->isEnabled());
    EXPECT_TRUE(dialogs.folderCalls.empty());
    EXPECT_TRUE(W<QLineEdit>("printFolder")->text().isEmpty());

    // Once loaded, the operator's check asks for the folder.
    W<QCheckBox>("printToPdf")->setChecked(false);
    W<QCheckBox>("printToPdf")->setChecked(true);
    EXPECT_EQ(1u, dialogs.folderCalls.size());
}

TEST_F(COptionsTest, ASecondLapLogClickWhileTheFirstIsOpenDoesNothing)
{
    std::vector<CRaceState*> shown;
    // Stands in for the open dialog. The two buttons are clicked from inside it, as an operator
    // could while it is on screen, and a second dialog would come back through here and raise
    // execCalls.
    dialogs.dialogRun = [&](QDialog* dialog)
    {
        CLapLogDialog* lapLog = dynamic_cast<CLapLogDialog*>(dialog);
        EXPECT_NE(nullptr, lapLog);
        if (!lapLog)
            return 0;
        shown.push_back(lapLog->raceState());
        EXPECT_TRUE(g_lapLogOpen);
        // Both buttons while this one is open.
        W<QAbstractButton>("showLapLog")->click();
        W<QAbstractButton>("showSelectedLapLog")->click();
        return 0;
    };
    W<QAbstractButton>("showLapLog")->click();
    EXPECT_EQ(1, dialogs.execCalls);
    EXPECT_EQ(std::vector<CRaceState*>{&app().raceState}, shown);
    EXPECT_FALSE(g_lapLogOpen);

    // Closed again: the next click opens it, and the shown run's button opens its own once that
    // run has a lap log.
    for (const CEvent& event :
         {Control(CEvent::RunStart, kNow), Passing(101, kNow + 30000), Passing(101, kNow + 70000)})
        app().shownRaceState.ReplayEvent(event);
    // A precondition for the button below: the two passings of one transponder, 40 seconds apart,
    // give the shown run its lap log.
    ASSERT_TRUE(app().shownRaceState.HasLapLog());
    W<QAbstractButton>("showSelectedLapLog")->click();
    W<QAbstractButton>("showLapLog")->click();
    // Three clicks from outside gave three dialogs. The two clicks made inside each of them added
    // none, or the count would be higher.
    EXPECT_EQ(3, dialogs.execCalls);
    EXPECT_EQ((std::vector<CRaceState*>{&app().raceState, &app().shownRaceState, &app().raceState}), shown);
    EXPECT_FALSE(g_lapLogOpen);
}

TEST_F(COptionsTest, AStoredRunWithoutLapRecordsIsRebuiltFromItsLogFirst)
{
    // A started run of three karts, 1001 logged events in all.
    CRows rows;
    const auto logged = [&](const CEvent& event)
    {
        CRow row;
        ASSERT_TRUE(WriteEventToRow(event, row));
        rows.Append(row);
    };
    logged(Control(CEvent::RunStart, kNow));
    // Three transponders, 101 to 103, take turns. Each returns after three steps of 20 seconds, so
    // each has a passing once a minute: 101 passes 30, 90 and 150 seconds after the start.
    for (unsigned i = 0; i < 1000; ++i)
        logged(Passing(101 + i % 3, kNow + 30000 + i * 20000ull + (i % 3) * 1000));
    ui().selectedLog->appendRows(rows, false);
    ASSERT_EQ(1001u, ui().selectedLog->GetRowCount());
    // This is the condition that makes the button rebuild the run from the log rows instead of
    // showing the state directly.
    ASSERT_TRUE(app().shownRaceState.HasNoLapRecords());
    app().shownRaceState.runType.name = CString("Final");
    app().shownRaceState.runType.durationType = CRunType::Minutes;
    app().shownRaceState.runType.defaultValue = 600;

    // Values are copied out while the dialog is open. The rebuilt state is an object of its own,
    // so after the click its pointer is only compared and never followed.
    struct SSeen
    {
        CRaceState* state;
        unsigned records;
        unsigned laps;
        std::string runType;
    };
    std::vector<SSeen> seen;
    dialogs.dialogRun = [&](QDialog* dialog)
    {
        CLapLogDialog* lapLog = dynamic_cast<CLapLogDialog*>(dialog);
        if (!lapLog)
            return 0;
        CRaceState* state = lapLog->raceState();
        CArray<CLapRecord> records;
        state->GetLapRecords(records);
        // Sums the laps over all karts, so one number shows whether a passing was lost or counted
        // twice.
        unsigned laps = 0;
        for (unsigned i = 0; i < records.count; ++i)
            laps += records.data[i].lap;
        seen.push_back({state, records.count, laps, Str(state->runType.name)});
        return 0;
    };
    settingswindow::LogLines().clear();
    W<QAbstractButton>("showSelectedLapLog")->click();
    ASSERT_EQ(1u, seen.size());
    EXPECT_NE(&app().shownRaceState, seen[0].state);
    // One record for each transponder. Their passings are 334, 333 and 333, so the laps checked
    // next are 333 + 332 + 332 = 997.
    EXPECT_EQ(3u, seen[0].records);
    // Each kart's first passing starts its first lap.
    EXPECT_EQ(1000u - 3u, seen[0].laps);
    EXPECT_EQ("Final", seen[0].runType);
    EXPECT_TRUE(app().shownRaceState.HasNoLapRecords()) << "the run on show stays as stored";
    // Progress is logged at the round count of 1000 but not for the last event, the 1001st. The
    // run start counts as an event here.
    EXPECT_EQ(1, LinesHolding("handle 1000/1001"));
    EXPECT_EQ(0, LinesHolding("handle 1001/1001"));

    // The rebuild takes the window's switches: plain transponders ignored, none is counted.
    W<QCheckBox>("ignorePlainTransponders")->setChecked(true);
    W<QAbstractButton>("showSelectedLapLog")->click();
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(0u, seen[1].records);
}

TEST_F(COptionsTest, SimpleModeHidesTheFullControlsAndSetsItsSwitches)
{
    const std::vector<const char*> hidden = {"label_2",
                                             "selectedType",
                                             "groupBoxRaceEvents",
                                             "groupBoxStartLights",
                                             "ResultsLeftWidget",
                                             "resultsDatabaseOperations",
                                             "resultsPublish"};
    // Checked beforehand, so that simple mode has something to switch off; boxes that were already
    // off would prove nothing.
    for (const char* name : {"ignorePlainTransponders", "acceptPreparedOnly", "acceptSelectedGroupOnly"})
        W<QCheckBox>(name)->setChecked(true);
    QCheckBox* simple = W<QCheckBox>("enableSimpleMode");
    simple->setChecked(true);
    EXPECT_EQ(1, W<QStackedWidget>("stackedWidgetQuickButtons")->currentIndex());
    // isHidden reads the widget's own flag. That works without a window on screen, where isVisible
    // would be false for all of them.
    for (const char* name : hidden)
        EXPECT_TRUE(W<QWidget>(name)->isHidden()) << name;
    // Kept out of the shared list because the way back differs: the heat layout stays hidden when
    // there are no heats to choose from.
    EXPECT_TRUE(W<QWidget>("runningGroupLayout")->isHidden());
    EXPECT_TRUE(W<QWidget>("runningHeatLayout")->isHidden());
    EXPECT_FALSE(W<QWidget>("simpleRunLabel")->isHidden());
    for (const char* name : {"disableScheduleAndGrids", "hideFlags"})
        EXPECT_TRUE(W<QCheckBox>(name)->isChecked()) << name;
    for (const char* name : {"ignorePlainTransponders", "acceptPreparedOnly", "acceptSelectedGroupOnly"})
        EXPECT_FALSE(W<QCheckBox>(name)->isChecked()) << name;

    // Unchecked: the controls back, the switches as they are; the subgroup only with subgroups.
    W<QCheckBox>("hideFlags")->setChecked(false);
    // This box and hideFlags are set against what simple mode chose. If leaving the mode restored
    // or repeated its switches, the checks at the end would see it.
    W<QCheckBox>("acceptPreparedOnly")->setChecked(true);
    W<QComboBox>("runningHeat")->clear();
    simple->setChecked(false);
    EXPECT_EQ(0, W<QStackedWidget>("stackedWidgetQuickButtons")->currentIndex());
    for (const char* name : hidden)
        EXPECT_FALSE(W<QWidget>(name)->isHidden()) << name;
    EXPECT_TRUE(W<QWidget>("runningHeatLayout")->isHidden());
    EXPECT_TRUE(W<QWidget>("simpleRunLabel")->isHidden());
    // Simple mode switched this on and nobody changed it since, so it stays on after the mode
    // ends.
    EXPECT_TRUE(W<QCheckBox>("disableScheduleAndGrids")->isChecked());
    EXPECT_FALSE(W<QCheckBox>("hideFlags")->isChecked());
    EXPECT_TRUE(W<QCheckBox>("acceptPreparedOnly")->isChecked());
}

TEST_F(COptionsTest, RenamingAClassRenamesItInEveryCompetitorOfTheOldNameOnly)
{
    struct SCompetitor
    {
        const char* name;
        const char* className;
    };
    // Covers the cases a rename must tell apart: two competitors of the class, one of another
    // class, one without a class, and one whose class differs only in case.
    const std::vector<SCompetitor> competitors = {
        {"Ann", "Mini"}, {"Ben", "Senior"}, {"Cid", "Mini"}, {"Dan", ""}, {"Eve", "mini"}};
    for (const SCompetitor& c : competitors)
        ASSERT_TRUE(AddRow(ui().competitors, {{"firstname", c.name}, {"class", c.className}}));
    // In SQL, joining text with a null gives null, so ifnull keeps the line of a competitor
    // without a class. The order by name makes the result comparable as a list.
    const std::string sql =
        "SELECT firstname || ':' || ifnull(class, '') FROM competitors ORDER BY firstname";
    const auto rename = [&](const char* from, const char* to)
    {
        CRow old = ui().classes->GetColumns();
        CRow renamed = ui().classes->GetColumns();
        // Without an old name the field stays as the empty column row has it, which is how a newly
        // added class looks to the handler.
        if (from)
            old["name"] = CVariant(CString(from));
        renamed["name"] = CVariant(CString(to));
        // Starts as false, so the handler has to allow the row edit itself, also when no
        // competitor is changed.
        bool allow = false;
        emit ui().classes->AfterRowEditor(0, old, renamed, allow);
        EXPECT_TRUE(allow);
    };

    rename("Mini", "Cadet");
    EXPECT_EQ((std::vector<std::string>{"Ann:Cadet", "Ben:Senior", "Cid:Cadet", "Dan:", "Eve:mini"}),
              CliLines(CompetitorDb(), sql));
    // A name no competitor has, and a new class (no old name), change nothing.
    rename("Junior", "Rookie");
    rename(nullptr, "Open");
    EXPECT_EQ((std::vector<std::string>{"Ann:Cadet", "Ben:Senior", "Cid:Cadet", "Dan:", "Eve:mini"}),
              CliLines(CompetitorDb(), sql));
    CVariant value;
    // The competitors table has to give the new class as well, not only the database file read
    // from outside.
    ASSERT_TRUE(ui().competitors->GetValue(0, CString("class"), value));
    EXPECT_EQ("Cadet", Str(value.toString()));
}

// The operator's entries in the scoring model editor, then OK or Cancel, as dialogRun.
std::function<int(QDialog*)> ScoringModelEntries(const char* button)
{
    // The button name is captured as a pointer, so it must outlive the returned function; the
    // callers pass string literals.
    return [button](QDialog* dialog)
    {
        CRunTypeScoreEditor* editor = dynamic_cast<CRunTypeScoreEditor*>(dialog);
        EXPECT_NE(nullptr, editor);
        if (!editor)
            return 0;
        // The editor works on the global model itself and not on a copy, which is why the
        // cancelled case has to check that the global kept its name.
        EXPECT_EQ(&g_userScoringModel, editor->model());
        // The entries lead to the bytes of kEnteredModel: "3 1" becomes a table of two entries,
        // "25" one entry of 0x19, and 265 becomes 0x0109, which needs both bytes of its field.
        const char* entries[][2] = {
            {"title", "Cup"},
            {"qualifyingPoints", "3 1"},
            {"finalPoints", "25"},
            {"qualifyingPositionExtra", ""},
            {"finalBestLapTimeExtra", "2"},
            {"DNS", "7"},
            {"DSQ", "265"},
        };
        for (auto& entry : entries)
        {
            QLineEdit* field = editor->findChild<QLineEdit*>(QString::fromLatin1(entry[0]));
            EXPECT_NE(nullptr, field) << entry[0];
            if (field)
                field->setText(QString::fromLatin1(entry[1]));
        }
        // The dialog's own event loop never runs; the click alone accepts or rejects it, and the
        // result code is read straight after that.
        editor->findChild<QAbstractButton*>(QString::fromLatin1(button))->click();
        return editor->result();
    };
}

// The entries above in the model's stream form, by hand: the byte 1, the name (16-bit length,
// UTF-8), the four tables (16-bit count, 32-bit entries; an emptied field is one 0), DNS, DQ.
const char* const kEnteredModel = "01"
                                  "0003"
                                  "437570"
                                  "0002"
                                  "00000003"
                                  "00000001"
                                  "0001"
                                  "00000019"
                                  "0001"
                                  "00000000"
                                  "0001"
                                  "00000002"
                                  "0007"
                                  "0109";

TEST_F(COptionsTest, UserScoringModelIsStoredAsOneRowOfItsStreamForm)
{
    CDataBaseHelper* settings = CDataBaseContainer::FindTable(CString("championshipsettings"));
    ASSERT_NE(nullptr, settings);
    // Two rows of the model's type enclose one of another type, so storing has to remove more than
    // one old row and still leave the other type alone.
    for (const char* type : {"userscoringmodel", "other", "userscoringmodel"})
    {
        CRow row = settings->GetColumns();
        row["type"] = CVariant(CString(type));
        row["value"] = CVariant(ByteArray({'o', 'l', 'd'}));
        ASSERT_TRUE(settings->Insert(row));
    }
    // The database layer keeps byte values as Base64 text: the CLI gives that text, which Qt's
    // own decoder turns back into bytes.
    const auto stored = [&]
    {
        std::vector<std::string> rows;
        for (const std::string& line : CliLines(
                 ChampionshipDb(), "SELECT type || ' ' || value FROM championshipsettings ORDER BY rowid"))
        {
            // The types hold no blank, so the first one ends the type and the rest of the line is
            // the Base64 value.
            const size_t blank = line.find(' ');
            const QByteArray value =
                QByteArray::fromBase64(QByteArray::fromStdString(line.substr(blank + 1)));
            rows.push_back(line.substr(0, blank) + " " + value.toHex().toUpper().toStdString());
        }
        return rows;
    };
    // A copy taken before the dialog, because the editor is given the global model and could
    // change it in place.
    const CScoringModel before = g_userScoringModel;
    dialogs.dialogRun = ScoringModelEntries("CANCEL");
    W<QAbstractButton>("setupUserDefinedScoringModel")->click();
    EXPECT_EQ(1, dialogs.execCalls);
    EXPECT_EQ(
        (std::vector<std::string>{"userscoringmodel 6F6C64", "other 6F6C64", "userscoringmodel 6F6C64"}),
        stored());
    EXPECT_EQ(Str(before.name), Str(g_userScoringModel.name)) << "cancelled: the model untouched";

    dialogs.dialogRun = ScoringModelEntries("OK");
    W<QAbstractButton>("setupUserDefinedScoringModel")->click();
    // Both old rows are gone and one new row stands in for them. It is listed after the other type
    // because its rowid is the higher one.
    EXPECT_EQ((std::vector<std::string>{"other 6F6C64", std::string("userscoringmodel ") + kEnteredModel}),
              stored());
    EXPECT_EQ("1", Cli(ChampionshipDb(),
                       "SELECT count(*) FROM championshipsettings WHERE type = 'userscoringmodel'"));
}

TEST_F(COptionsTest, UserScoringModelThatDoesNotStoreLeavesTheStoredOne)
{
    CDataBaseHelper* settings = CDataBaseContainer::FindTable(CString("championshipsettings"));
    ASSERT_NE(nullptr, settings);
    CRow row = settings->GetColumns();
    row["type"] = CVariant(CString("userscoringmodel"));
    row["value"] = CVariant(ByteArray({'o', 'l', 'd'}));
    ASSERT_TRUE(settings->Insert(row));
    // The database refuses the new row after the old one was deleted.
    ASSERT_EQ("", Cli(ChampionshipDb(), "CREATE TRIGGER refuse BEFORE INSERT ON championshipsettings "
                                        "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    const std::string query = "SELECT type || ' ' || value FROM championshipsettings ORDER BY rowid";
    const std::vector<std::string> old = CliLines(ChampionshipDb(), query);
    // The comparison below needs a row to be there beforehand; two empty lists would be equal as
    // well.
    ASSERT_EQ(1u, old.size());

    settingswindow::LogLines().clear();
    dialogs.dialogRun = ScoringModelEntries("OK");
    W<QAbstractButton>("setupUserDefinedScoringModel")->click();
    // The old row reads exactly as before although its replacement was refused, so the delete must
    // not take effect without the insert.
    EXPECT_EQ(old, CliLines(ChampionshipDb(), query));
    EXPECT_EQ(1, LinesHolding("The user scoring model was not stored")) << "the failure is in the log";

    // Once the database takes rows again, the model stores.
    ASSERT_EQ("", Cli(ChampionshipDb(), "DROP TRIGGER refuse;"));
    // dialogRun still holds the OK entries, so this click repeats the same input and only the
    // database behaves differently.
    W<QAbstractButton>("setupUserDefinedScoringModel")->click();
    // One row, not two: the old row that survived the refused attempt is replaced now and not
    // joined by the new one.
    EXPECT_EQ(1u, CliLines(ChampionshipDb(), query).size());
    EXPECT_EQ(std::string(kEnteredModel),
              QByteArray::fromBase64(
                  QByteArray::fromStdString(Cli(ChampionshipDb(), "SELECT value FROM championshipsettings")))
                  .toHex()
                  .toUpper()
                  .toStdString());
}

TEST_F(COptionsTest, RegistryLookupThatFindsNobodySaysSoInTheInformationBox)
{
    unsigned* target = nullptr;
    // Captured by reference, so the same dialogRun first cancels and later accepts.
    int answer = QDialog::Rejected;
    dialogs.dialogRun = [&](QDialog* dialog)
    {
        CSelectRegId* select = dynamic_cast<CSelectRegId*>(dialog);
        EXPECT_NE(nullptr, select);
        if (!select)
            return 0;
        // Here result() gives a pointer to the chosen id and not QDialog's result code. The id is
        // written even when the dialog is then rejected, so the first click shows that the code
        // decides, not the id.
        target = select->result();
        *target = 123456;
        return answer;
    };
    const unsigned rows = ui().competitors->GetRowCount();
    W<QAbstractButton>("findCompetitorFromServer")->click();
    EXPECT_NE(nullptr, target);
    EXPECT_TRUE(dialogs.asked.empty()) << "cancelled: nothing asked";

    answer = QDialog::Accepted;
    W<QAbstractButton>("findCompetitorFromServer")->click();
    EXPECT_EQ(std::vector<std::string>{"warning Information: Competitor data not found from the server?"},
              dialogs.asked);
    // One selection dialog for each of the two clicks. A form for a new competitor would have been
    // a third call.
    EXPECT_EQ(2, dialogs.execCalls) << "no row form offered";
    EXPECT_EQ(rows, ui().competitors->GetRowCount());
}

TEST_F(COptionsTest, NewRentalParticipantIsReservedNowInWhite)
{
    CRow columns = ui().fixed->GetColumns();
    CRow values = columns;
    bool done = false;
    bool cancelled = false;
    // The rental-car choices are built afresh.
    ui().fixed->SetComboItems(CComboItems());
    // The clock is read on both sides of the signal, because the handler takes the current time
    // itself and no exact value can be expected.
    const unsigned long long before = CurrentDateTime().ToEpochMs();
    emit ui().fixed->AddRow(columns, values, done, cancelled);
    const unsigned long long after = CurrentDateTime().ToEpochMs();
    EXPECT_TRUE(done) << "no rental cars: the row is stored without its form";
    EXPECT_FALSE(cancelled);
    const CComboItems items = ui().fixed->GetComboItems();
    const CStringArray* choices = items.Find(CString("fixed_uid"));
    ASSERT_NE(nullptr, choices);
    ASSERT_EQ(1u, choices->count);
    // Without rental cars the list still has one entry, whose value is 0 and whose text is empty.
    EXPECT_EQ(CString("|0"), choices->data[0]);
    // The handler has to fill both the values and the column defaults, so both rows get the same
    // checks.
    for (CRow* row : {&values, &columns})
    {
        const unsigned long long reserved = (*row)["reserved"].toUInt64();
        // The lower bound is cut to the whole second, since the reserved time may be stored
        // without milliseconds: with a start at 5900 ms, a stored 5000 is still accepted.
        EXPECT_GE(reserved, before / 1000 * 1000);
        EXPECT_LE(reserved, after);
        EXPECT_TRUE((*row)["groupcolor"] == CVariant(CColors::white));
    }

    // One rental car is enough to change the answer: done stays false, so the row is left to its
    // form, where the car can be chosen.
    ASSERT_TRUE(AddRow(ui().fixedCounters, {{"transponder_1", "4711"}, {"number", "12"}}));
    done = false;
    emit ui().fixed->AddRow(columns, values, done, cancelled);
    EXPECT_FALSE(done);
}

} // namespace
