// The context menus of the main window's tables and the combining of saved runs, in the whole
// window headless with its own home and lock folder: every entry against a hand-written table
// (table, icon, text, shown order), every entry's text reaching exactly its operation, in English
// and under a catalogue made by lrelease, and combined runs read back by Python's sqlite3.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "common/base/CStream.h"
#include "common/race/CStartingOrderSettings.h"
#include "common/widgets/CTableEditor.h"
#include "tests/race/CombineRuns.h"
#include "tests/timing/EventPumpTestKit.h"
#include "tests/widgets/WidgetTestKit.h"
#include "timing/dialogs/CCombileRaces.h"
#include "timing/printing/PrintJobs.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace eventpump;

namespace
{

// Where lrelease is looked for; the tests under a catalogue are skipped when it is not there.
const char* const kTools = "/usr/lib/qt5/bin";

// Answers every box No and every modal dialog as run says (Rejected without it).
class CMenuAnswers : public CDialogHandler
{
public:
    void warning(QWidget*, const QString& title, const QString& text) override
    {
        // Kept as "warning Title: text", the exact form that tests compare, as in "warning
        // Information: Please select one row".
        asked.push_back("warning " + title.toStdString() + ": " + text.toStdString());
    }
    QMessageBox::StandardButton question(QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        asked.push_back("question " + title.toStdString() + ": " + text.toStdString());
        // An operation that asks first is thereby refused, so an entry can be tried without its
        // changes.
        return QMessageBox::No;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        // An empty name is what Qt's file dialogs return when they are cancelled.
        return {};
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        // The count proves that the export got as far as asking for its file, though no name is
        // given.
        ++saveAsked;
        return {};
    }
    int exec(QDialog* dialog) override
    {
        // The window's own notices (a start that does not fit the screen) come when they will.
        if (auto* notice = qobject_cast<QMessageBox*>(dialog))
        {
            // Kept apart from execs, so a notice that arrives at any moment cannot upset a test
            // that counts dialogs.
            notices.push_back(notice->text().toStdString());
            return QMessageBox::Ok;
        }
        ++execs;
        // An unset std::function is false in a condition, so a test that sets no answer has its
        // dialogs cancelled.
        return run ? run(dialog) : QDialog::Rejected;
    }

    std::vector<std::string> notices;
    std::vector<std::string> asked;
    // A test's own way of dealing with a dialog; it returns the dialog's result code.
    std::function<int(QDialog*)> run;
    // The dialogs opened so far, without the message boxes. It is not reset between the steps of a
    // test, so a step compares it with the count before.
    int execs = 0;
    int saveAsked = 0;
};

// The operations the entries run, by the name each logs on entry.
const char* const kOperations[] = {"insertCompetitorInfo",
                                   "copyCompetitorsToRace",
                                   "importCompetitorExcel",
                                   "importCompetitorsFromWebSiteClicked",
                                   "createGroups",
                                   "printLapTimes",
                                   "findMissingCompetitorData",
                                   "duplicateScheduleEvents",
                                   "editSelectedScheduleEvents",
                                   "printJudgementForm",
                                   "moveToQualifyGroup",
                                   "clearCompetitorTransponders",
                                   "copyRowsToRun",
                                   "createCompetitorsFromResults",
                                   "duplicateSummaryRow",
                                   "on_combineSelectedResults_clicked",
                                   "on_uploadLapwright_clicked",
                                   "importJsonRaces",
                                   "updateCompetitorInfo"};

// One entry that the window adds to an editor's menu.
struct SEntry
{
    // The editor's object name, by which Editor() finds it.
    const char* table;
    // Also the key under which the editor keeps the entry: a table can hold one entry for each
    // icon path, and the paths decide the order shown.
    const char* icon;
    const char* text;
};

// The entries as the window adds them, table by table in its order. Two differences from
// the drawings they were made from: the classes' picture is the one the resources hold, and
// the upload names our own results site.
const std::vector<SEntry> kEntries = {
    {"classes", ":/pictures/arrowDown.png", "Create group(s) ..."},
    {"competitors", ":/icons/face2.png", "Prepare selected competitors to race..."},
    {"competitors", ":/pictures/arrowUnchanged.png", "Move selected to qualify group ..."},
    {"competitors", ":/pictures/rfid.png", "Clear transponders from selected competitors ..."},
    {"competitors", ":/pictures/flag_checker.png", "Copy to running event ..."},
    {"competitors", ":/pictures/excel_icon.gif", "Import .xlsx ..."},
    {"competitors", ":/pictures/wwwAdd.png", "Import competitors from Racekernel..."},
    {"transponders", ":/icons/face2.png", "Copy from competitor database ..."},
    {"fixed", ":/icons/face2.png", "Copy from competitor database ..."},
    {"schedule", ":/pictures/add.png", "Duplicate selected events ..."},
    {"schedule", ":/pictures/painbrush.png", "Edit selected events ..."},
    {"soQualifyCompetitors", ":/icons/face2.png", "Prepare selected qualify rows to race ..."},
    {"soHeatCompetitors", ":/icons/face2.png", "Prepare selected ..."},
    {"soHeatPoints", ":/icons/face2.png", "Prepare selected competitors ..."},
    {"timer", ":/icons/print.png", "Print selected lap times ..."},
    {"timer", ":/pictures/wwwAdd.png", "Find missing competitor data from Lapwright Results ..."},
    {"resultSummary", ":/icons/arrow-down.png", "Duplicate ..."},
    {"resultSummary", ":/pictures/arrowRight.png", "Process selected results ..."},
    {"resultSummary", ":/pictures/flag_checker.png", "Upload to Lapwright Results ..."},
    {"resultSummary", ":/pictures/add.png", "Import race(s) from .json ..."},
    {"selectedResult", ":/pictures/flag_blackwhite.gif", "Print judgement form ..."},
    {"selectedResult", ":/icons/face2.png", "Prepare selected rows ..."},
    {"selectedResult", ":/icons/add.png", "Create competitor records ..."},
};

// The main window's editors that add no entry of their own.
const char* const kWithoutEntries[] = {
    "fixedCounters",       "groups",   "championships", "championshipEvents",
    "championshipResults", "soFinals", "fixedSoTable",  "bestLapTimes"};

// What an entry runs: the operation, and for the preparing ones the number of the row that the
// table it acts on holds selected.
struct SDispatch
{
    const char* table;
    const char* text;
    // One of kOperations, as it appears in the log.
    const char* operation;
    // Null for the operations that must leave the queue of passings empty.
    const char* prepared;
};

// All of kEntries except the transponders' one, which has an action of its own and does not pass
// through the dispatcher. The numbers 11 to 15 are those that FillTables gives to the selected
// rows, a different one for each table, so a queued number tells which table was read.
const std::vector<SDispatch> kDispatch = {
    {"classes", "Create group(s) ...", "createGroups", nullptr},
    {"competitors", "Prepare selected competitors to race...", "copyRowsToRun", "11"},
    {"competitors", "Move selected to qualify group ...", "moveToQualifyGroup", nullptr},
    {"competitors", "Clear transponders from selected competitors ...", "clearCompetitorTransponders",
     nullptr},
    {"competitors", "Copy to running event ...", "copyCompetitorsToRace", nullptr},
    {"competitors", "Import .xlsx ...", "importCompetitorExcel", nullptr},
    {"competitors", "Import competitors from Racekernel...", "importCompetitorsFromWebSiteClicked", nullptr},
    {"fixed", "Copy from competitor database ...", "insertCompetitorInfo", nullptr},
    {"schedule", "Duplicate selected events ...", "duplicateScheduleEvents", nullptr},
    {"schedule", "Edit selected events ...", "editSelectedScheduleEvents", nullptr},
    {"soQualifyCompetitors", "Prepare selected qualify rows to race ...", "copyRowsToRun", "12"},
    {"soHeatCompetitors", "Prepare selected ...", "copyRowsToRun", "13"},
    {"soHeatPoints", "Prepare selected competitors ...", "copyRowsToRun", "14"},
    {"timer", "Print selected lap times ...", "printLapTimes", nullptr},
    {"timer", "Find missing competitor data from Lapwright Results ...", "findMissingCompetitorData",
     nullptr},
    {"resultSummary", "Duplicate ...", "duplicateSummaryRow", nullptr},
    {"resultSummary", "Process selected results ...", "on_combineSelectedResults_clicked", nullptr},
    {"resultSummary", "Upload to Lapwright Results ...", "on_uploadLapwright_clicked", nullptr},
    {"resultSummary", "Import race(s) from .json ...", "importJsonRaces", nullptr},
    {"selectedResult", "Print judgement form ...", "printJudgementForm", nullptr},
    {"selectedResult", "Prepare selected rows ...", "copyRowsToRun", "15"},
    {"selectedResult", "Create competitor records ...", "createCompetitorsFromResults", nullptr},
};

// A qualifying (or another kind) of the given group, driven through the race engine.
CRow StoredRun(const combine::SRun& run, int kind)
{
    CRaceState state;
    combine::Drive(run, state);
    // Set after the run has been driven, so the same sample run can be stored as a qualifying or
    // as a heat. The combine tests need both from the same laps.
    state.runType.type = kind;
    // Every kind other than Qualify is named "Heat".
    state.runType.name = kind == CRunType::Qualify ? "Qualify" : "Heat";
    return state.toSummaryRow();
}

combine::SRun InGroup(const combine::SRun& run, const char* group)
{
    // Works on a copy, since the sample runs are shared by the tests.
    combine::SRun moved = run;
    moved.group = group;
    return moved;
}

// OK pressed on the combine dialog as the official presses it.
int PressOk(QDialog* dialog)
{
    QDialogButtonBox* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    EXPECT_NE(nullptr, box);
    // Without the box the dialog counts as cancelled, so the test fails on the expectation above
    // and does not crash on a null pointer.
    if (!box)
        return QDialog::Rejected;
    // The click goes through the dialog's own handling of OK, and the result is what the dialog
    // made of it.
    box->button(QDialogButtonBox::Ok)->click();
    return dialog->result();
}

// Fixture for the menus: the whole window with its timers stopped and its dialogs answered by
// answers. Tests choose or emit an entry's text, then read the log for the operation reached and
// the decoder queue for the rows prepared.
class CMenusTest : public CPumpTest
{
protected:
    void SetUp() override
    {
        CPumpTest::SetUp();
        // The tests count log lines and empty the queues themselves, so the window's timed work
        // must not run in between.
        app().stopTimers();
        setDialogHandler(&answers);
        // A static member of the application class, shared by all windows. At 0 the preparing
        // entries do not wait, and the tests can look at the queue at once.
        CApplication::prepareWaitMs = 0;
    }
    void TearDown() override
    {
        // Being static, the wait outlives this window and has to be put back for later tests.
        CApplication::prepareWaitMs = 1000;
        CPumpTest::TearDown();
        // Taken away after the base class has finished, so a dialog that opens during its teardown
        // still finds an answer. answers is a member and exists until the fixture is destroyed.
        setDialogHandler(nullptr);
    }

public:
    CTableEditor* Editor(const char* name)
    {
        // The tables in the lists above are named by their widgets' object names, so a renamed
        // widget fails here with its name.
        CTableEditor* editor = window->findChild<CTableEditor*>(QString::fromLatin1(name));
        EXPECT_NE(nullptr, editor) << name;
        return editor;
    }
    CTableEditor* Summary() { return ui().resultSummary; }

    // Only the selection, as rows chosen in the view.
    static void SelectOnly(CTableEditor* editor, std::initializer_list<int> rows)
    {
        QTableView* view = editor->GetTableView();
        // The rows are added to the selection one by one, so what was selected before has to go
        // first. An empty list leaves nothing selected.
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // The operations that logged their entry since the log was last emptied, in kOperations'
    // order, each once.
    std::vector<std::string> Reached()
    {
        std::vector<std::string> reached;
        // Looks for the operation's name followed by " - IN" in the log. An operation that logged
        // several times appears once, and one not named in kOperations is not noticed at all.
        for (const char* operation : kOperations)
            if (LinesHolding(std::string(operation) + " - IN") > 0)
                reached.push_back(operation);
        return reached;
    }

    // The competitor numbers of the queued passings; empties both queues.
    static std::set<std::string> QueuedNumbers()
    {
        // A set, so several passings of one competitor count as one number.
        std::set<std::string> numbers;
        CEvent event;
        // Taking the events out is what reads them: a second call finds nothing, so a caller that
        // needs the result twice must keep it.
        while (g_decoderEvents.Pop(event))
            if (event.type == CEvent::Passing && event.competitor.number.IsNotEmpty())
                numbers.insert(event.competitor.number.c_str());
        // The loop emptied the decoder's queue; this clears the other one too, so the next step
        // starts with both empty.
        EmptyQueues();
        return numbers;
    }

    // A selected row in a starting-order view or the shown run's table, its number telling
    // the table; the table holds nothing else.
    void PutRow(const char* table, unsigned number)
    {
        CTableEditor* editor = Editor(table);
        // Clearing leaves the new row as row 0, the one that is selected at the end.
        editor->Clear();
        CRow columns = editor->GetColumns();
        // A table that has not been filled yet may have no columns, and then takes those of the
        // competitors.
        if (columns.GetCount() == 0)
        {
            columns = ui().competitors->GetColumns();
            editor->SetColumns(columns);
        }
        CRow values = columns;
        values["number"] = CVariant(CString::fromUInt(number));
        values["firstname"] = CVariant(CString("Row"));
        // Derived from the number, so no two tables share a transponder: row 12 has 5012, row 15
        // has 5015.
        values["transponder_1"] = CVariant(CString::fromUInt(5000 + number));
        values["datasource"] = CVariant(1);
        ASSERT_TRUE(editor->Insert(values)) << table;
        SelectOnly(editor, {0});
    }

    // One selected row in every table the preparing entries act on, its number telling the
    // table; the results summary holds a stored run, selected.
    void FillTables()
    {
        // Number 11 and transponder 5011 follow the same pattern as the rows made by PutRow.
        ASSERT_TRUE(
            AddRow(ui().competitors, {{"number", "11"}, {"firstname", "Cid"}, {"transponder_1", "5011"}}));
        SelectOnly(ui().competitors, {0});
        // Gives the entries of the results summary a readable run to work on.
        ASSERT_TRUE(Summary()->Insert(StoredRun(combine::Heat1, CRunType::Heat)));
        SelectOnly(Summary(), {0});
        // After the summary's row: its insertion shows that run in the shown run's table.
        PutRow("soQualifyCompetitors", 12);
        PutRow("soHeatCompetitors", 13);
        PutRow("soHeatPoints", 14);
        PutRow("selectedResult", 15);
    }

    // The context menu of the editor as it shows: its entries' texts, then a separator as "-".
    std::vector<std::string> ShownMenu(CTableEditor* editor)
    {
        std::vector<std::string> shown;
        // Arranged before the menu is asked for: the list is returned right after the request, so
        // the callback must have read and closed the menu by then.
        WhenWindowOpens(true,
                        [&shown](QWidget* popup)
                        {
                            QMenu* menu = qobject_cast<QMenu*>(popup);
                            // Inside the lambda a failed assertion leaves only the lambda; the
                            // caller then gets an empty list and fails on its comparison.
                            ASSERT_TRUE(menu);
                            for (QAction* action : menu->actions())
                                shown.push_back(action->isSeparator() ? "-" : action->text().toStdString());
                            // Closes the menu without choosing anything, so reading it triggers no
                            // entry.
                            menu->close();
                        });
        editor->on_tableView_customContextMenuRequested(QPoint(3, 3));
        return shown;
    }

    // Chooses the entry of the editor's context menu as the user does.
    void Choose(CTableEditor* editor, const QString& text)
    {
        // The choice is arranged first, for the same reason as in ShownMenu: it has to be made
        // while the request is showing the menu.
        ChooseMenuEntryWhenOpen(text);
        editor->on_tableView_customContextMenuRequested(QPoint(3, 3));
    }

    QJsonArray StoredRows()
    {
        // Runs the script on the event database file, so the rows returned are those that were
        // really written, in a reading independent of the window's tables.
        const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                                           "/stored_runs_check.py' '" + EventDatabase() + "'");
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(out));
        EXPECT_TRUE(document.isArray()) << out;
        return document.array();
    }
    // The "so" record of the group's row as Python decodes it.
    QJsonObject StoredSettings(const char* group)
    {
        // The error stream is joined to the output, so a message from the script ends up in the
        // failure text below.
        const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                                           "/format_records.py' '" + EventDatabase() + "' 2>&1");
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(out));
        EXPECT_TRUE(document.isObject()) << out;
        for (const QJsonValue& row : document.object()["groups"].toArray())
            if (row.toObject()["name"].toString() == QString::fromLatin1(group))
                return row.toObject()["so"].toObject();
        // The group's row must exist even if it has no settings. The empty object returned here
        // would give false and 0 for everything read from it, so the missing row is reported as a
        // failure of its own.
        ADD_FAILURE() << "no group " << group << " in " << out;
        return {};
    }

    CMenuAnswers answers;
    CPrintJobRecorder printJobs;
};

// Puts the operations reached into one line for a failure message.
std::string Join(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

} // namespace

// ---- The entries ----

TEST_F(CMenusTest, EveryTableCarriesItsEntriesWithTheirIconsShownInTheEditorsOrder)
{
    // The table names in order, each once. This compares only with the last name added, so the
    // entries of one table must stand together in kEntries.
    std::vector<std::string> tables;
    for (const SEntry& entry : kEntries)
        if (tables.empty() || tables.back() != entry.table)
            tables.push_back(entry.table);
    for (const std::string& table : tables)
    {
        SCOPED_TRACE(table);
        CTableEditor* editor = Editor(table.c_str());
        ASSERT_NE(nullptr, editor);
        // A QMap is ordered by key, here the icon path. For the results summary
        // "/icons/arrow-down.png" comes before the pictures add, arrowRight and flag_checker, so
        // the order is Duplicate, Import, Process, Upload, although kEntries lists Import last.
        QMap<QString, QString> expected;
        for (const SEntry& entry : kEntries)
            if (table == entry.table)
                expected.insert(QString::fromUtf8(entry.icon), QString::fromUtf8(entry.text));
        EXPECT_EQ(expected, editor->GetCustomMenus());
        // The editor shows its entries ordered by their pictures' paths, then its own.
        std::vector<std::string> order;
        for (const QString& text : expected.values())
            order.push_back(text.toStdString());
        // The editor's own entries follow the window's, set off by separators, and are the same
        // for every table.
        order.insert(order.end(), {"-", "Export to .csv file...", "Import from .csv file...", "-",
                                   "Copy as Excel", "Copy as Text", "Copy as Html"});
        EXPECT_EQ(order, ShownMenu(editor));
    }
    // These tables must have gained no entry by accident.
    for (const char* table : kWithoutEntries)
        EXPECT_TRUE(Editor(table)->GetCustomMenus().isEmpty()) << table;
}

// ---- The dispatch ----

TEST_F(CMenusTest, EveryEntryReachesExactlyItsOperationOnItsOwnTable)
{
    // Filled once for all entries. With the boxes answered No and the dialogs cancelled, the rows
    // serve one entry after another.
    FillTables();
    for (const SDispatch& entry : kDispatch)
    {
        SCOPED_TRACE(std::string(entry.table) + ": " + entry.text);
        settingswindow::LogLines().clear();
        // Passings left by the entry before would otherwise be taken for this one's.
        EmptyQueues();
        answers.asked.clear();
        // The summary's entries show other runs in the shown run's table.
        if (std::string(entry.table) == "selectedResult")
            PutRow(entry.table, 15);
        // Emptied once more, because PutRow may have logged something since the first time.
        settingswindow::LogLines().clear();
        // The signal is sent directly, without opening a menu; the next line shows that it arrives
        // at the dispatcher exactly once.
        emit Editor(entry.table)->customMenu(QString::fromUtf8(entry.text));
        EXPECT_EQ(1, LinesHolding("handleCustomMenu - IN"));
        // Comparing the whole list, not just looking for the name, also fails if a second
        // operation was reached.
        EXPECT_EQ(std::vector<std::string>{entry.operation}, Reached());
        const std::set<std::string> prepared = QueuedNumbers();
        // Entries with a number must have queued that table's row and no other. In the other
        // branch the first element is only read when the check fails, which is when the set has
        // one.
        if (entry.prepared)
            EXPECT_EQ(std::set<std::string>{entry.prepared}, prepared);
        else
            EXPECT_TRUE(prepared.empty()) << *prepared.begin();
    }
}

// The sender of the signal plays no part in the choice: the text alone decides which operation
// runs and on which table.
TEST_F(CMenusTest, AnEntryRunsItsOperationWhicheverTableItIsChosenIn)
{
    FillTables();
    // The dispatcher has only the text: the heat table's entry chosen in the classes table
    // still prepares the heat table's rows.
    emit ui().classes->customMenu(QStringLiteral("Prepare selected ..."));
    // 13 is the number in soHeatCompetitors. The classes table that sent the signal has no such
    // row.
    EXPECT_EQ(std::set<std::string>{"13"}, QueuedNumbers());
    emit ui().timer->customMenu(QStringLiteral("Prepare selected competitors ..."));
    EXPECT_EQ(std::set<std::string>{"14"}, QueuedNumbers());
}

// Near misses of real entries: empty, in lower case, with a trailing space, with other words, and
// a text the editor handles itself. The dispatcher is entered each time, yet no operation runs, so
// a text must match whole and in its exact case.
TEST_F(CMenusTest, AnUnknownTextDoesNothing)
{
    FillTables();
    const unsigned results = Summary()->GetRowCount();
    for (const char* text : {"No such entry ...", "", "prepare selected ...", "Prepare selected ... ",
                             "Upload selected results to Lapwright Results ...", "Export to .csv file..."})
    {
        SCOPED_TRACE(text);
        settingswindow::LogLines().clear();
        answers.asked.clear();
        // The counter runs on through the loop, so each text is compared with the value just
        // before it.
        const int execs = answers.execs;
        emit ui().resultSummary->customMenu(QString::fromUtf8(text));
        EXPECT_EQ(1, LinesHolding("handleCustomMenu - IN"));
        EXPECT_TRUE(Reached().empty()) << Join(Reached());
        EXPECT_TRUE(answers.asked.empty());
        EXPECT_EQ(execs, answers.execs);
        EXPECT_TRUE(QueuedNumbers().empty());
    }
    // Checked once after all texts, since none of them may have added a row.
    EXPECT_EQ(results, Summary()->GetRowCount());
}

// The same text stands in two menus with different effects. From the transponders it runs
// updateCompetitorInfo without the dispatcher; from the participants it goes through the
// dispatcher to insertCompetitorInfo.
TEST_F(CMenusTest, TheTranspondersEntryIsTheFindCompetitorActionAlone)
{
    FillTables();
    settingswindow::LogLines().clear();
    // Chosen from the open menu and not by sending customMenu, because the signal would bypass the
    // entry's own action.
    Choose(ui().transponders, QStringLiteral("Copy from competitor database ..."));
    EXPECT_EQ(std::vector<std::string>{"updateCompetitorInfo"}, Reached());
    EXPECT_EQ(0, LinesHolding("handleCustomMenu - IN"));
    // FillTables selects nothing in the transponders table, so the operation stops at its first
    // warning. This is also the only box shown so far.
    EXPECT_EQ(std::vector<std::string>{"warning Information: Please select one row"}, answers.asked);
    // The same text from the participants goes through the dispatcher to the fixed table.
    settingswindow::LogLines().clear();
    emit ui().fixed->customMenu(QStringLiteral("Copy from competitor database ..."));
    EXPECT_EQ(1, LinesHolding("handleCustomMenu - IN"));
    EXPECT_EQ(std::vector<std::string>{"insertCompetitorInfo"}, Reached());
}

TEST_F(CMenusTest, TheEditorsOwnEntriesNeverReachTheDispatcher)
{
    FillTables();
    // Records each customMenu signal of the summary, so "never reaches" is checked at the signal
    // as well as in the dispatcher's log.
    QSignalSpy chosen(Summary(), &CTableEditor::customMenu);
    settingswindow::LogLines().clear();
    Choose(Summary(), QStringLiteral("Export to .csv file..."));
    // Shows that the entry did run, so the missing signal below is not just a choice that failed.
    EXPECT_EQ(1, answers.saveAsked) << "the export asked for its file";
    Choose(Summary(), QStringLiteral("Copy as Text"));
    EXPECT_EQ(0, chosen.count());
    EXPECT_EQ(0, LinesHolding("handleCustomMenu - IN"));
    EXPECT_TRUE(Reached().empty()) << Join(Reached());
    // One of the window's own entries, chosen the same way, does.
    Choose(Summary(), QStringLiteral("Duplicate ..."));
    // The counterpart: the same way of choosing does send the signal for an entry of the window,
    // which proves that the spy is connected.
    ASSERT_EQ(1, chosen.count());
    EXPECT_EQ(1, LinesHolding("handleCustomMenu - IN"));
    EXPECT_EQ(std::vector<std::string>{"duplicateSummaryRow"}, Reached());
}

// ---- Under a catalogue made by lrelease ----

class CTranslatedMenusTest : public CMenusTest
{
protected:
    void SetUp() override
    {
        // A skip ends SetUp at once, but gtest still calls TearDown, which therefore looks at
        // installed.
        if (access((std::string(kTools) + "/lrelease").c_str(), X_OK) != 0)
            GTEST_SKIP() << "lrelease (qttools5-dev-tools) is missing";
        // The application object has to exist before a translator can be installed in it.
        TestApp();
        ASSERT_TRUE(folder.isValid());
        const QString ts = folder.filePath(QStringLiteral("menus.ts"));
        const QString qm = folder.filePath(QStringLiteral("menus.qm"));
        QFile file(ts);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Only two entries are translated; the rest must fall back to their source text. The
        // context name is the class whose texts are looked up, so a different one would leave both
        // untranslated.
        file.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" "
                   "language=\"fi\">\n"
                   "<context><name>CApplication</name>\n"
                   "<message><source>Prepare selected ...</source>"
                   "<translation>Valmistele valitut ...</translation></message>\n"
                   "<message><source>Duplicate ...</source><translation>Monista ...</translation></message>\n"
                   "</context>\n</TS>\n");
        // Closing writes out what is still buffered, so that lrelease reads the whole file.
        file.close();
        const std::string output = RunCommand(std::string(kTools) + "/lrelease -silent '" + ts.toStdString() +
                                              "' -qm '" + qm.toStdString() + "' 2>&1");
        // Loading also tells whether lrelease worked: without its .qm file it fails, and the
        // tool's output is shown.
        ASSERT_TRUE(translator.load(qm)) << output;
        ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
        // Set before the base SetUp, so that TearDown cleans up even if that one fails.
        installed = true;
        // Last, because the window takes the texts of its entries while it is being built; a
        // translator installed later would not reach them.
        CMenusTest::SetUp();
    }
    void TearDown() override
    {
        if (!installed)
            return;
        // The window goes first, so the removal of the translator does not act on a live window.
        CMenusTest::TearDown();
        QCoreApplication::removeTranslator(&translator);
    }

    QTemporaryDir folder;
    QTranslator translator;
    // True once the translator is in place, and with it the need to tear down.
    bool installed = false;
};

// Entries are matched by the text they show in the current language. The translated texts reach
// the heat table and the duplication; the English ones, sent afterwards, must do nothing.
TEST_F(CTranslatedMenusTest, TranslatedEntriesStillDispatchAndTheirSourceTextsNoLonger)
{
    FillTables();
    // The editor keeps its entries by icon path, which is the same in every language and so finds
    // the translated text.
    EXPECT_EQ(QStringLiteral("Valmistele valitut ..."),
              ui().soHeatCompetitors->GetCustomMenus().value(":/icons/face2.png"));
    EXPECT_EQ(QStringLiteral("Monista ..."), Summary()->GetCustomMenus().value(":/icons/arrow-down.png"));
    // An entry the catalogue leaves alone keeps its text and dispatches as before.
    EXPECT_EQ(QStringLiteral("Prepare selected competitors ..."),
              ui().soHeatPoints->GetCustomMenus().value(":/icons/face2.png"));

    Choose(ui().soHeatCompetitors, QStringLiteral("Valmistele valitut ..."));
    EXPECT_EQ(std::set<std::string>{"13"}, QueuedNumbers());
    Choose(ui().soHeatPoints, QStringLiteral("Prepare selected competitors ..."));
    EXPECT_EQ(std::set<std::string>{"14"}, QueuedNumbers());
    const unsigned results = Summary()->GetRowCount();
    Choose(Summary(), QStringLiteral("Monista ..."));
    // The row count proves the duplication itself and not just that the operation was reached.
    EXPECT_EQ(results + 1, Summary()->GetRowCount());

    settingswindow::LogLines().clear();
    emit ui().soHeatCompetitors->customMenu(QStringLiteral("Prepare selected ..."));
    emit Summary()->customMenu(QStringLiteral("Duplicate ..."));
    EXPECT_TRUE(Reached().empty()) << Join(Reached());
    EXPECT_TRUE(QueuedNumbers().empty());
    // Still only the one added row: the English "Duplicate ..." had no effect.
    EXPECT_EQ(results + 1, Summary()->GetRowCount());
}

// ---- Combining saved runs ----

class CCombineTest : public CMenusTest
{
protected:
    void SetUp() override
    {
        CMenusTest::SetUp();
        ASSERT_TRUE(AddRow(ui().groups, {{"name", "A"}}));
        ASSERT_TRUE(AddRow(ui().groups, {{"name", "B"}}));
        CStartingOrderSettings settings;
        // Recognisable values that name no stored run. Any change that combining makes to group A
        // stands out against 77, 5, 6 and 7.
        settings.qualifyUid = 77;
        settings.heats.Append(5u, 1).Append(6u, 1);
        settings.preFinals.Append(7u, 1);
        // Only A gets settings. B stays without, for the tests that ask what happens then.
        ASSERT_TRUE(app().saveSo(CString("A"), settings));
        ui().soGroup->setCurrentText(QStringLiteral("A"));
        // setCurrentText on a list that cannot be edited does nothing when the text is missing, so
        // the choice is checked.
        ASSERT_EQ(QStringLiteral("A"), ui().soGroup->currentText());
    }

    void Store(const combine::SRun& run, const char* group, int kind)
    {
        // The summary is where combining takes its runs from, in the order of these calls: the
        // first run stored is row 0.
        ASSERT_TRUE(Summary()->Insert(StoredRun(InGroup(run, group), kind)));
    }

    // The group's settings as the window reads them back.
    CStartingOrderSettings Settings(const char* group, bool& stored)
    {
        CStartingOrderSettings settings;
        // stored tells whether the group has a record at all; without it, default settings could
        // be mistaken for saved ones.
        stored = app().loadSo(CString(group), settings);
        return settings;
    }
    static std::vector<unsigned> List(const CArray<unsigned int>& list)
    {
        return std::vector<unsigned>(list.data, list.data + list.count);
    }
    static std::vector<unsigned> List(const QJsonValue& array)
    {
        // A value that is missing or not an array reads as an empty list, so "read" is checked as
        // well where an empty list is expected.
        std::vector<unsigned> out;
        for (const QJsonValue& value : array.toArray())
            out.push_back(static_cast<unsigned>(value.toInt()));
        return out;
    }
    // Group A as set up: its qualifying 77, heats 5 and 6, pre-final 7.
    void ExpectGroupAUntouched()
    {
        // Checks all three parts of the settings, since combining replaces the qualifying and
        // clears the heats and pre-finals together.
        bool stored = false;
        const CStartingOrderSettings a = Settings("A", stored);
        ASSERT_TRUE(stored);
        EXPECT_EQ(77u, a.qualifyUid);
        EXPECT_EQ((std::vector<unsigned>{5, 6}), List(a.heats));
        EXPECT_EQ((std::vector<unsigned>{7}), List(a.preFinals));
    }
};

// The full path of a combined qualifying: a new row in the results, its uid as the group's
// qualifying, the old heats and pre-finals dropped, and the starting-order view brought up to
// date. Group B must stay without settings.
TEST_F(CCombineTest, TwoQualifyingsOfAGroupBecomeTheQualifyingItsHeatsAreDrawnFrom)
{
    Store(combine::Heat1, "A", CRunType::Qualify);
    Store(combine::Heat2, "A", CRunType::Qualify);
    SelectOnly(Summary(), {0, 1});
    QStringList offeredGroups;
    QStringList offeredClasses;
    // Looks at what the dialog offers before pressing OK, because the dialog is only there during
    // this call. The lists are captured by reference and checked afterwards.
    answers.run = [&](QDialog* dialog)
    {
        const QComboBox* groups = dialog->findChild<QComboBox*>(QStringLiteral("group"));
        const QComboBox* classes = dialog->findChild<QComboBox*>(QStringLiteral("classFilter"));
        // A box that is not found leaves its list empty, which the comparisons below then report.
        for (int i = 0; groups && i < groups->count(); ++i)
            offeredGroups << groups->itemText(i);
        for (int i = 0; classes && i < classes->count(); ++i)
            offeredClasses << classes->itemText(i);
        return PressOk(dialog);
    };
    // Added before the entry is chosen, so the dialog finds them when it fills its class list.
    ASSERT_TRUE(AddRow(ui().classes, {{"name", "Rotax"}}));
    ASSERT_TRUE(AddRow(ui().classes, {{"name", "X30"}}));
    Choose(Summary(), QStringLiteral("Process selected results ..."));
    EXPECT_EQ(1, answers.execs);
    EXPECT_EQ((QStringList{"A", "B"}), offeredGroups);
    // The empty first item stands for no class filter.
    EXPECT_EQ((QStringList{"", "Rotax", "X30"}), offeredClasses);

    const QJsonArray stored = StoredRows();
    // The two source runs stay, and the combined one comes after them at index 2.
    ASSERT_EQ(3, stored.size());
    const QJsonObject row = stored[2].toObject();
    EXPECT_EQ("Combined: Best lap time", row["type"].toString().toStdString());
    EXPECT_EQ("A", row["racinggroup"].toString().toStdString());
    EXPECT_EQ(4, row["run"].toObject()["records"].toInt());
    const unsigned uid = row["uid"].toString().toUInt();
    EXPECT_NE(0u, uid);
    // Different from the 77 that was stored before, so the equality below proves that the settings
    // were changed.
    EXPECT_NE(77u, uid);
    // The new row is the one shown.
    EXPECT_EQ("Combined: Best lap time", std::string(app().shownRaceState.runType.name.c_str()));

    bool read = false;
    const CStartingOrderSettings a = Settings("A", read);
    ASSERT_TRUE(read);
    EXPECT_EQ(uid, a.qualifyUid);
    // The heats and pre-finals belonged to the old qualifying and go with it.
    EXPECT_TRUE(List(a.heats).empty());
    EXPECT_TRUE(List(a.preFinals).empty());
    // The same settings once more, decoded from the file by the script.
    const QJsonObject record = StoredSettings("A");
    EXPECT_TRUE(record["read"].toBool());
    EXPECT_EQ(uid, static_cast<unsigned>(record["qualifyUid"].toInt()));
    EXPECT_TRUE(List(record["heats"]).empty());
    EXPECT_TRUE(List(record["preFinals"]).empty());
    // The starting-order view shows group A's new settings.
    EXPECT_EQ(uid, app().viewSoSettings.qualifyUid);
    // Starts as true, so the false expected below must have been set by loadSo.
    bool storedB = true;
    Settings("B", storedB);
    EXPECT_FALSE(storedB);
}

// Only a combined qualifying becomes the group's qualifying. Heats are combined into a new row in
// the same way, but the settings of their group stay.
TEST_F(CCombineTest, CombiningHeatsOnlyAddsTheRow)
{
    Store(combine::Heat1, "A", CRunType::Heat);
    Store(combine::Heat2, "A", CRunType::Heat);
    SelectOnly(Summary(), {0, 1});
    answers.run = PressOk;
    // The button takes the place of the menu entry here; both lead to the same operation.
    emit ui().combineSelectedResults->clicked();
    EXPECT_EQ(1, answers.execs);
    const QJsonArray stored = StoredRows();
    ASSERT_EQ(3, stored.size());
    EXPECT_EQ("Combined: Best lap time", stored[2].toObject()["type"].toString().toStdString());
    ExpectGroupAUntouched();
    // The stored record is checked too, so settings changed only in the file would show.
    EXPECT_EQ(77, StoredSettings("A")["qualifyUid"].toInt());
}

TEST_F(CCombineTest, CancellingInsertsNothing)
{
    Store(combine::Heat1, "A", CRunType::Qualify);
    Store(combine::Heat2, "A", CRunType::Qualify);
    SelectOnly(Summary(), {0, 1});
    // Presses the real Cancel button, so the result is the dialog's own.
    answers.run = [](QDialog* dialog)
    {
        dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
            ->button(QDialogButtonBox::Cancel)
            ->click();
        return dialog->result();
    };
    emit ui().combineSelectedResults->clicked();
    EXPECT_EQ(1, answers.execs);
    // Counted in the file and in the table, so a row that got into just one of them is found.
    EXPECT_EQ(2, StoredRows().size());
    EXPECT_EQ(2u, Summary()->GetRowCount());
    ExpectGroupAUntouched();
}

// Combining qualifyings replaces the qualifying in existing settings but creates none for a group
// that has no record. The row is added all the same, and no warning is shown.
TEST_F(CCombineTest, AGroupWithoutStoredSettingsGetsTheRowOnly)
{
    Store(combine::Heat1, "B", CRunType::Qualify);
    Store(combine::Heat2, "B", CRunType::Qualify);
    // The view refreshed is B's: A's heats name no stored run, which A's view would drop.
    ui().soGroup->setCurrentText(QStringLiteral("B"));
    SelectOnly(Summary(), {0, 1});
    answers.run = PressOk;
    emit ui().combineSelectedResults->clicked();
    const QJsonArray stored = StoredRows();
    ASSERT_EQ(3, stored.size());
    EXPECT_EQ("B", stored[2].toObject()["racinggroup"].toString().toStdString());
    bool storedB = true;
    Settings("B", storedB);
    EXPECT_FALSE(storedB);
    // The group's row is there, but the script finds no readable settings in it.
    EXPECT_FALSE(StoredSettings("B")["read"].toBool());
    ExpectGroupAUntouched();
    EXPECT_TRUE(answers.asked.empty());
}

// Two ways in which combining stops before its dialog. With nothing selected it ends silently;
// with one unreadable run in the selection it warns and combines nothing, although the other run
// is good.
TEST_F(CCombineTest, NoSelectionOrAnUnreadableRunOpensNoDialog)
{
    Store(combine::Heat1, "A", CRunType::Qualify);
    CRow broken = StoredRun(InGroup(combine::Heat2, "A"), CRunType::Qualify);
    // The nine characters of the text without its closing zero. The row is complete apart from its
    // data, so only reading the run can fail.
    broken["data"] = CVariant(CByteArray(reinterpret_cast<const unsigned char*>("not a run"), 9));
    ASSERT_TRUE(Summary()->Insert(broken));
    // Emptied after the insertions, so the checks below see only what combining asks.
    answers.asked.clear();
    answers.run = PressOk;
    SelectOnly(Summary(), {});
    emit ui().combineSelectedResults->clicked();
    EXPECT_EQ(0, answers.execs);
    EXPECT_TRUE(answers.asked.empty());
    SelectOnly(Summary(), {0, 1});
    emit ui().combineSelectedResults->clicked();
    EXPECT_EQ(0, answers.execs);
    EXPECT_EQ(std::vector<std::string>{"warning Error: Invalid race data?"}, answers.asked);
    // Just the two rows stored above, with no partly combined one.
    EXPECT_EQ(2, StoredRows().size());
    ExpectGroupAUntouched();
}
