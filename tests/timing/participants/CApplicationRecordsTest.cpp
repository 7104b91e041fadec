// The log row actions dialog and the participant rows the main window makes from events: which
// actions a row offers, what each action stores, and the double clicks on log, live timing and
// result rows. The whole window in its own home; stored rows read back with the sqlite3 CLI, the
// rewritten log decoded in Python, the registry a test service on 127.0.0.1.

#include "common/race/CDriver.h"
#include "common/race/CLapRecord.h"
#include "common/tls/CSecureSocket.h"
#include "common/widgets/CTableEditor.h"
#include "tests/timing/EventPumpTestKit.h"
#include "timing/dialogs/CPostAddEvent.h"
#include "timing/dialogs/CSelectCompetitorTable.h"
#include "timing/participants/CSelectCompetitor.h"
#include "timing/race/CLogViewSelectAction.h"
// The TLS tests' certificate kit, from this binary's data folder.
#define LW_CERTKIT_SCRIPT LW_TEST_DATA_DIR "/../../tls/data/certkit.sh"
#include "tests/tls/CertKit.h"
#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTabWidget>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

// One row's cells as pairs of column name and text. An initializer_list does not own its elements:
// the array behind it ends with the statement of the call, so a function that uses the cells later
// has to copy them out, as FillForm does.
typedef std::initializer_list<std::pair<const char*, const char*>> CCells;

// Every dialog of a test: each kind answered by its own function, in the order they come; a
// kind without an answer is rejected.
class CRecordAnswers : public settingswindow::CAnswers
{
public:
    // The dispatch goes by the dialog's objectName. A name other than the three below takes the
    // next entry of forms, so CPostAddEvent and the row forms draw from one queue and a test has
    // to list their answers in the order the dialogs open. The answer has to finish the dialog
    // itself, as a rule by clicking a button, because its return value becomes the result of exec.
    int exec(QDialog* dialog) override
    {
        const std::string name = dialog->objectName().toStdString();
        // Noted before an answer is looked for, so a dialog that ends up rejected is listed too.
        // ACancelledCorrectionLeavesTheRowAndTheDialogOpen relies on this: it queues no form and
        // still expects CPostAddEvent here.
        opened.push_back(name);
        std::function<int(QDialog*)> answer;
        if (name == "CSelectCompetitorTable")
            answer = table;
        else if (name == "CSelectCompetitor")
            answer = picker;
        else if (name == "CLogViewSelectAction")
            answer = actions;
        else if (!forms.empty())
        {
            answer = forms.front();
            // Taken off the queue before the answer runs, so a dialog opened from inside that
            // answer gets the following entry and not the same one again.
            forms.erase(forms.begin());
        }
        // An empty std::function converts to false and would throw if called. Leaving an answer
        // unset, or setting it to nullptr, is therefore how a test cancels a dialog.
        return answer ? answer(dialog) : int(QDialog::Rejected);
    }
    // Unlike forms, these three stay in place after use and answer each dialog of their kind until
    // a test replaces them.
    std::function<int(QDialog*)> table, picker, actions;
    // The row forms, one answer each, in order.
    std::vector<std::function<int(QDialog*)>> forms;
    // Object names in the order of opening. Nothing here clears the list, so a test with two
    // phases has to clear it itself if it wants to compare them separately.
    std::vector<std::string> opened;
};

// click() runs the directly connected slots before it returns, so dialogs opened by the button are
// answered inside this call and the caller can check flags and stored rows on its next line. The
// ASSERT leaves just this function; after a missing button the calling test goes on.
void Press(QDialog* dialog, const char* name)
{
    QAbstractButton* button = dialog->findChild<QAbstractButton*>(QString::fromUtf8(name));
    ASSERT_NE(nullptr, button) << name;
    button->click();
}

std::function<int(QDialog*)> PickRows(std::vector<int> rows)
{
    // The rows are captured by value because the lambda is kept in CRecordAnswers and runs after
    // PickRows has returned.
    return [rows](QDialog* dialog)
    {
        CSelectCompetitor* picker = qobject_cast<CSelectCompetitor*>(dialog);
        EXPECT_NE(nullptr, picker);
        // ASSERT macros return void and do not compile in a lambda that returns int, so the check
        // is an EXPECT followed by an explicit way out.
        if (!picker)
            return int(QDialog::Rejected);
        QTableView* view = picker->table()->GetTableView();
        // The loop below adds to the selection, so a row the dialog had selected beforehand would
        // otherwise be picked as well.
        view->clearSelection();
        // Select without Clear keeps the rows chosen earlier in the loop, and Rows widens the one
        // index to the whole row: {0, 1, 2, 3} ends as four selected rows.
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        Press(dialog, "pushButton");
        return dialog->result();
    };
}

std::function<int(QDialog*)> ChooseTable(const char* button)
{
    // The pointer is captured, not the text, so button has to outlive the stored lambda. A string
    // literal does.
    return [button](QDialog* dialog)
    {
        Press(dialog, button);
        return dialog->result();
    };
}

// The names of the columns a row form offers (a field per editable column).
std::set<std::string> Fields(QDialog* dialog, const CRow& columns)
{
    // A set, so that a comparison does not depend on the order of columns or widgets.
    std::set<std::string> fields;
    for (unsigned c = 0; c < columns.GetCount(); ++c)
    {
        const QString name = toQString(columns.GetColumn(static_cast<int>(c)).GetName());
        // The form's field widgets bear the names of their columns, and findChild searches the
        // whole tree below the dialog, so a column without an input field simply finds nothing.
        if (dialog->findChild<QWidget*>(name))
            fields.insert(name.toStdString());
    }
    return fields;
}

// A row form: the fields typed (a combo's item chosen by its text), then OK or Cancel; seen
// gets the form's text fields' values by name.
std::function<int(QDialog*)> FillForm(CCells cells, bool ok, std::function<void(QDialog*)> before = nullptr)
{
    // Owning strings, because cells is gone by the time the returned function runs.
    std::vector<std::pair<std::string, std::string>> typed(cells.begin(), cells.end());
    return [typed, ok, before](QDialog* dialog)
    {
        // Called ahead of the typing, so it sees the values the form opened with and not those of
        // cells.
        if (before)
            before(dialog);
        for (const auto& cell : typed)
        {
            QWidget* field = dialog->findChild<QWidget*>(QString::fromStdString(cell.first));
            // A missing field is reported and then skipped: qobject_cast of a null pointer gives
            // null, so neither branch below is entered.
            EXPECT_NE(nullptr, field) << cell.first;
            if (QComboBox* combo = qobject_cast<QComboBox*>(field))
            {
                // findText gives -1 for a text the combo does not offer. The caller names what the
                // operator reads, for example "Kart 1" for fixed_uid, and not the uid stored
                // behind it.
                const int at = combo->findText(QString::fromStdString(cell.second));
                EXPECT_GE(at, 0) << cell.second;
                combo->setCurrentIndex(at);
            }
            else if (QLineEdit* edit = qobject_cast<QLineEdit*>(field))
                edit->setText(QString::fromStdString(cell.second));
        }
        QDialogButtonBox* box = dialog->findChild<QDialogButtonBox*>();
        EXPECT_NE(nullptr, box);
        if (!box)
            return int(QDialog::Rejected);
        // Clicking the real button takes the form through its own accept or reject path; its
        // result is read only after that path has run.
        box->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        return dialog->result();
    };
}

std::string FieldText(QDialog* dialog, const char* name)
{
    QWidget* field = dialog->findChild<QWidget*>(QString::fromUtf8(name));
    if (QLineEdit* edit = qobject_cast<QLineEdit*>(field))
        return edit->text().toStdString();
    if (QComboBox* combo = qobject_cast<QComboBox*>(field))
        return combo->currentText().toStdString();
    return "<none>";
}

// Builds the record by hand and reads no table, so the caller has to pass a uid that belongs to
// the table meant by datasource. The first name is fixed to "Rec", which makes it recognisable
// later, as in the Add-fixed log line.
CDriver Record(unsigned datasource, const CString& uid, const char* t1, const char* t2 = "")
{
    CDriver driver;
    driver.datasource = datasource;
    driver.uid = uid;
    driver.firstname = CString("Rec");
    driver.transponder_1 = CString(t1);
    driver.transponder_2 = CString(t2);
    return driver;
}

// Shared ground of the tests: helpers that add table rows, build events with a competitor record,
// fill the log and the live run, and open the row actions dialog. What was stored is mostly read
// back from the database files, so a check does not depend on what a table editor holds in memory.
class CRecordsTest : public eventpump::CPumpTest
{
public:
    // The competitors and fixed tables are in this file, while transponders and counters are in
    // the rental one. The table editor ui().fixed thus goes with this database and
    // ui().fixedCounters with RentalDb().
    std::string CompetitorDb() { return UserFile("competitors/Participants"); }
    std::string RentalDb() { return UserFile("rental/Rental"); }

    // The returned index is that of the last row, which is the new one as long as rows are
    // appended at the end. Callers pass it on to Uid and PickRows.
    int Add(CTableEditor* table, CCells cells)
    {
        EXPECT_TRUE(AddRow(table, cells));
        return static_cast<int>(table->GetRowCount()) - 1;
    }
    // The uid is read from the stored row because the database hands it out; tests compare with
    // this value and do not assume a number.
    CString Uid(CTableEditor* table, int row) { return table->GetRow(row)["uid"].toString(); }
    std::string Text(CTableEditor* table, int row, const char* column)
    {
        // The text is copied into the returned std::string before the temporary CString behind
        // c_str() is destroyed at the end of the statement.
        return table->GetRow(row)[column].toString().c_str();
    }
    void Select(CTableEditor* table, const std::vector<int>& rows)
    {
        QTableView* view = table->GetTableView();
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The passing's transponder and the codes in the driver record are set independently, so a
    // test can log an entry with transponder 0 for a known participant.
    CEvent PassingOf(const CDriver& driver, unsigned long long transponder)
    {
        CEvent event = Passing(transponder, eventpump::kNow);
        event.competitor = driver;
        return event;
    }
    // The dialog holds a pointer to event: the caller has to keep the event alive as long as the
    // dialog, and can read from it what an action changed.
    std::unique_ptr<CLogViewSelectAction> Actions(CEvent& event, bool timeStampEditable)
    {
        auto dialog = std::make_unique<CLogViewSelectAction>(
            &app(), &app().raceState, &event, &app(), nullptr, ui().log->GetTableEditor(), ui().competitors,
            ui().transponders, ui().fixed, ui().fixedCounters, timeStampEditable);
        // Shown and not run with exec, so control returns at once and the test presses the buttons
        // itself. CRecordAnswers therefore sees just the dialogs opened from this one, and
        // isVisible() tells whether an action closed it.
        dialog->show();
        return dialog;
    }
    // One letter or dash per flag at a fixed place: "-PA-" means participantsChanged and
    // competitorAssigned are set and the other two are not. Comparing the whole string also
    // catches a flag that was set unexpectedly.
    static std::string Flags(const CLogViewSelectAction& d)
    {
        return std::string(d.timeStampEdit ? "T" : "-") + (d.participantsChanged ? "P" : "-") +
               (d.competitorAssigned ? "A" : "-") + (d.eventEdited ? "E" : "-");
    }
    // Python's reading of the logged events (grid_check.py): type, location, transponder, CRC.
    QJsonArray GridCheck()
    {
        const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                                           "/grid_check.py' '" + EventDatabase() + "'");
        // Output that is not valid JSON ends as an empty array here and not as an error, which is
        // why callers assert the number of events before they look at one.
        return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object()["events"].toArray();
    }
    // The live run's records, copied into the timer table as the clock does.
    void LiveRecords(CArray<CLapRecord> records)
    {
        // A record is drawn when it changed since its row was last drawn.
        for (unsigned i = 0; i < records.count; ++i)
            records[i].timestamp = eventpump::kNow + i + 1;
        // The stamps set above start one past kNow, so two records carry kNow + 1 and kNow + 2.
        app().raceState.SetLapRecords(records);
        {
            // The race state is locked for changing raceTime, and the block ends the lock before
            // the table is updated.
            CEnterScope lock(app().raceState, "test");
            app().raceState.raceTime = eventpump::kNow + 1;
        }
        app().updateLiveTiming();
    }
    void LogEvent(const CEvent& event)
    {
        CRow row;
        // ASSERT needs a function returning void, and it leaves just this helper; the calling test
        // continues after a failure.
        ASSERT_TRUE(event.toRow(row));
        CRows rows(ui().log->GetTableEditor()->GetColumns());
        // Starts from the log's own columns and then takes over the event's values, so the
        // appended row has the layout of the table whatever columns toRow produced.
        CRow conformed = ui().log->GetTableEditor()->GetColumns();
        conformed.CopyValuesFrom(row);
        rows.Append(conformed);
        ui().log->appendRows(rows, false);
    }

    // Answers that capture a test's locals by reference are kept here, so they may run only while
    // those locals exist. The tests set an answer in the same scope as the click that uses it.
    CRecordAnswers dialogs;
};

// ---- Which actions a row offers ----

struct SShown
{
    // Both Expected and the test fill this struct by position, so the order of the fields is part
    // of its contract. A field added here also has to go into operator== and Describe, or a
    // difference in it goes unnoticed.
    bool add, edit, assign, addCompetitor, addTransponder, addFixed, search, editEvent, editTimeStamp;
    bool operator==(const SShown& o) const
    {
        return add == o.add && edit == o.edit && assign == o.assign && addCompetitor == o.addCompetitor &&
               addTransponder == o.addTransponder && addFixed == o.addFixed && search == o.search &&
               editEvent == o.editEvent && editTimeStamp == o.editTimeStamp;
    }
};

// Lists the names of the widgets that are shown, separated by blanks, so that a failing case can
// be read without counting booleans.
std::string Describe(const SShown& s)
{
    std::string out;
    // The same order as the fields of SShown and the widget names in the edge cases test.
    const std::pair<bool, const char*> parts[] = {{s.add, "groupBoxAdd"},
                                                  {s.edit, "groupBoxEdit"},
                                                  {s.assign, "groupBoxAssign"},
                                                  {s.addCompetitor, "addNewCompetitor"},
                                                  {s.addTransponder, "addNewTransponder"},
                                                  {s.addFixed, "addNewFixedCounter"},
                                                  {s.search, "searchTransponderFromServer"},
                                                  {s.editEvent, "editEvent"},
                                                  {s.editTimeStamp, "editTimeStamp"}};
    for (const auto& part : parts)
        if (part.first)
            out += std::string(out.empty() ? "" : " ") + part.second;
    return out;
}

struct SVisibilityCase
{
    // The bare number and not the enum, since the cases also walk through numbers by range.
    int type;
    // Stays 0 when recordEmpty is set, as there is then no record to take a data source from.
    unsigned ds;
    bool recordEmpty;
    // The setting's text as it is stored and not a bool, because its exact spelling decides
    // whether the switch counts.
    const char* competitorSwitch;
    const char* transponderSwitch;
    const char* fixedSwitch;
    // The first two say whether the tables hold a row to assign to, the third whether the dialog
    // is opened with an editable time stamp.
    bool competitorRows, fixedRows, timeStamp;
};

// The event types, apart from 11, for which editEvent is shown. Type 11 has its own rule in
// Expected, which goes by the data source.
bool EditableType(int type)
{
    static const std::set<int> types = {101, 102, 103, 110, 113, 114, 115, 116,
                                        117, 118, 119, 120, 121, 123, 124, 205};
    return types.count(type) > 0;
}

// The rules of the dialog, written out: what a case shows, each widget's own visibility.
SShown Expected(const SVisibilityCase& c)
{
    // True when the switch disables something. Only the exact text "TRUE" does, so "true" counts
    // as not disabled.
    const auto off = [](const char* text) { return std::string(text) == "TRUE"; };
    // Data source 5 can add a competitor even with the register disabled. allowSearch below has no
    // such exception.
    const bool allowCompetitor = !off(c.competitorSwitch) || c.ds == 5;
    const bool allowTransponder = !off(c.transponderSwitch) && c.ds == 0;
    // In the cases built here an empty record comes with ds 0, so both halves of the condition
    // hold together.
    const bool allowFixed = !off(c.fixedSwitch) && (c.recordEmpty || c.ds == 0);
    const bool allowSearch = !off(c.competitorSwitch) && c.ds == 0;
    // Starts with the groups shown and the buttons by their own permission; the branches below
    // only narrow this for the event type.
    SShown s{true, true, true, allowCompetitor, allowTransponder, allowFixed, allowSearch, true, c.timeStamp};
    if (c.type == 11)
    {
        const bool noEdit = c.recordEmpty || c.ds == 0 || c.ds == 3 || c.ds == 5;
        if (noEdit)
        {
            // With nothing to edit in the record, the group is still needed if it has the time
            // stamp button in it, so it follows timeStamp.
            s.editEvent = false;
            s.edit = c.timeStamp;
        }
        // Who can be assigned to depends on the data source. 0 needs the register enabled and a
        // competitor row; 1 and 2 need just the competitor row, whatever the switch says; 3 to 5
        // look at the rental participants; higher numbers offer no assignment.
        if (c.ds == 0)
            s.assign = allowCompetitor && c.competitorRows;
        else if (c.ds == 1 || c.ds == 2)
            s.assign = c.competitorRows;
        else if (c.ds >= 3 && c.ds <= 5)
            s.assign = c.fixedRows;
        else
            s.assign = false;
        // The group is shown if one of its buttons is. The search needs no mention, since
        // allowSearch implies allowCompetitor.
        s.add = allowCompetitor || allowTransponder || allowFixed;
    }
    else
    {
        s.editEvent = EditableType(c.type);
        // The add buttons keep their own flags although their group is hidden, because the test
        // compares each widget's own state. The edit group stays shown too, so type 122 has an
        // edit group without editEvent.
        s.add = s.assign = s.search = false;
    }
    return s;
}

// Runs the dialog against Expected for every combination of the lists below. The widgets' own
// visibility is compared, so a wrong button is found even inside a hidden group.
TEST_F(CRecordsTest, ShownActionsFollowTheEventTypeTheDataSourceTheSwitchesAndTheTables)
{
    // Type 11, two types without an edit action and the sixteen editable ones: nineteen in total,
    // which is the 19 in the final count.
    std::vector<int> types = {11, 122, 300};
    for (int type = 100; type <= 205; ++type)
        if (EditableType(type))
            types.push_back(type);
    // Each switch is tried alone as "TRUE" and as "true", next to none and all of them, so that
    // the lower case text is covered for all three settings.
    const std::vector<std::vector<const char*>> switches = {
        {"FALSE", "FALSE", "FALSE"}, {"TRUE", "FALSE", "FALSE"}, {"true", "FALSE", "FALSE"},
        {"FALSE", "TRUE", "FALSE"},  {"FALSE", "true", "FALSE"}, {"FALSE", "FALSE", "TRUE"},
        {"FALSE", "FALSE", "true"},  {"TRUE", "TRUE", "TRUE"}};
    int checked = 0;
    for (bool competitorRows : {false, true})
        for (bool fixedRows : {false, true})
        {
            // Both tables are emptied for each round because the rows added in the round before
            // would still be there, and a round meant to be without rows would have some.
            ASSERT_TRUE(ui().competitors->DeleteAllRows() && ui().fixed->DeleteAllRows());
            if (competitorRows)
                Add(ui().competitors, {{"firstname", "C"}});
            if (fixedRows)
                Add(ui().fixed, {{"firstname", "F"}});
            for (const auto& s : switches)
            {
                setSetting("disableCompetitorDb", QString::fromLatin1(s[0]));
                setSetting("disableTransponderDb", QString::fromLatin1(s[1]));
                setSetting("disableFixedDb", QString::fromLatin1(s[2]));
                for (int type : types)
                    for (int variant = -1; variant <= 8; ++variant)
                        for (bool timeStamp : {false, true})
                        {
                            // Variant -1 is an event without a record; variant 0 is one whose
                            // record has data source 0. Both have ds 0, but only the second sets
                            // event.competitor.
                            const bool empty = variant < 0;
                            const unsigned ds = empty ? 0u : static_cast<unsigned>(variant);
                            const SVisibilityCase c{type,           ds,        empty,    s[0], s[1], s[2],
                                                    competitorRows, fixedRows, timeStamp};
                            CEvent event = Passing(4711, eventpump::kNow);
                            event.type = static_cast<CEvent::Type>(type);
                            if (!empty)
                                event.competitor = Record(ds, CString("5"), "4711");
                            CLogViewSelectAction dialog(&app(), &app().raceState, &event, &app(), nullptr,
                                                        ui().log->GetTableEditor(), ui().competitors,
                                                        ui().transponders, ui().fixed, ui().fixedCounters,
                                                        timeStamp);
                            // isHidden() gives the widget's own state. isVisible() would be false
                            // throughout, because this dialog is not shown and a child is never
                            // visible inside a hidden parent.
                            const auto own = [&](const char* name)
                            { return !dialog.findChild<QWidget*>(QString::fromLatin1(name))->isHidden(); };
                            const SShown shown{own("groupBoxAdd"),
                                               own("groupBoxEdit"),
                                               own("groupBoxAssign"),
                                               own("addNewCompetitor"),
                                               own("addNewTransponder"),
                                               own("addNewFixedCounter"),
                                               own("searchTransponderFromServer"),
                                               own("editEvent"),
                                               own("editTimeStamp")};
                            const SShown expected = Expected(c);
                            // An ASSERT, so the first mismatch ends the test; with thousands of
                            // cases one wrong rule would otherwise flood the output.
                            ASSERT_TRUE(expected == shown)
                                << "type " << type << " ds " << ds << (empty ? " empty" : "") << " switches "
                                << s[0] << "/" << s[1] << "/" << s[2] << " competitors " << competitorRows
                                << " fixed " << fixedRows << " time stamp " << timeStamp
                                << "\n expected: " << Describe(expected)
                                << "\n shown:    " << Describe(shown);
                            ++checked;
                        }
            }
        }
    // 4 table fillings, 8 switch sets, 19 types, 10 variants and 2 time stamp settings make 12160
    // dialogs. The count fails if a list is shortened or a loop ends early.
    EXPECT_EQ(4 * 8 * 19 * 10 * 2, checked);
}

// The expected widgets are written out by hand here and do not come from Expected, so an error in
// those rules cannot hide itself.
TEST_F(CRecordsTest, TheDialogsEdgeCasesShowWhatTheyShould)
{
    // This one competitor and the empty rental participants table serve all cases. The
    // competitorRows and fixedRows values in the list describe that state; the loop does not apply
    // them, so a case with other values would need its own rows.
    Add(ui().competitors, {{"firstname", "C"}});
    struct SCase
    {
        const char* what;
        SVisibilityCase c;
        const char* shown;
    };
    const SCase cases[] = {
        {"a passing without a record offers the adds and the assignment to competitors",
         {11, 0, true, "FALSE", "FALSE", "FALSE", true, false, false},
         "groupBoxAdd groupBoxAssign addNewCompetitor addNewTransponder addNewFixedCounter "
         "searchTransponderFromServer"},
        {"without competitors to add to there is nobody to assign to",
         {11, 0, true, "TRUE", "FALSE", "FALSE", true, false, true},
         "groupBoxAdd groupBoxEdit addNewTransponder addNewFixedCounter editTimeStamp"},
        {"a rental car without participant still adds a competitor with the register switched off",
         {11, 5, false, "TRUE", "FALSE", "FALSE", true, false, false},
         "groupBoxAdd addNewCompetitor"},
        {"the text true in lower case switches nothing off",
         {11, 5, false, "true", "true", "true", true, false, false},
         "groupBoxAdd addNewCompetitor"},
        {"did not qualify offers no edit",
         {122, 1, false, "FALSE", "FALSE", "FALSE", true, false, false},
         "groupBoxEdit"},
        {"did not finish offers the edit",
         {123, 1, false, "FALSE", "FALSE", "FALSE", true, false, false},
         "groupBoxEdit editEvent"},
    };
    for (const SCase& k : cases)
    {
        setSetting("disableCompetitorDb", QString::fromLatin1(k.c.competitorSwitch));
        setSetting("disableTransponderDb", QString::fromLatin1(k.c.transponderSwitch));
        setSetting("disableFixedDb", QString::fromLatin1(k.c.fixedSwitch));
        CEvent event = Passing(4711, eventpump::kNow);
        event.type = static_cast<CEvent::Type>(k.c.type);
        if (!k.c.recordEmpty)
            event.competitor = Record(k.c.ds, CString("5"), "4711");
        std::unique_ptr<CLogViewSelectAction> dialog = Actions(event, k.c.timeStamp);
        // What the operator sees: a button inside a hidden group is not seen either.
        std::string seen;
        // The names go in the order of the expected strings, because the result is compared as one
        // text. For the second case, competitors disabled and ds 0, the competitor button, the
        // search and the assignment drop out, while the editable time stamp keeps the edit group.
        for (const char* name :
             {"groupBoxAdd", "groupBoxEdit", "groupBoxAssign", "addNewCompetitor", "addNewTransponder",
              "addNewFixedCounter", "searchTransponderFromServer", "editEvent", "editTimeStamp"})
            if (dialog->findChild<QWidget*>(name)->isVisible())
                seen += std::string(seen.empty() ? "" : " ") + name;
        EXPECT_EQ(k.shown, seen) << k.what;
    }
}

TEST_F(CRecordsTest, TheFormIsTheFixedSizeWindowSelectOperationWithItsIconsAndTips)
{
    CEvent event = Passing(4711, eventpump::kNow);
    std::unique_ptr<CLogViewSelectAction> dialog = Actions(event, true);
    EXPECT_EQ("Select operation", dialog->windowTitle().toStdString());
    EXPECT_TRUE(dialog->isModal());
    // The mask leaves only the window type, so hints for the title bar or buttons do not matter. A
    // Qt::Dialog type would fail, as its bits differ from Qt::Window.
    EXPECT_EQ(Qt::Window, dialog->windowFlags() & Qt::WindowType_Mask);
    // This constraint ties the dialog to its size hint: it cannot be resized by the user and
    // follows the layout when groups are hidden.
    EXPECT_EQ(QLayout::SetFixedSize, dialog->layout()->sizeConstraint());
    EXPECT_EQ("Add new ...", dialog->findChild<QGroupBox*>("groupBoxAdd")->title().toStdString());
    EXPECT_EQ("Edit ...", dialog->findChild<QGroupBox*>("groupBoxEdit")->title().toStdString());
    EXPECT_EQ("Assign to ...", dialog->findChild<QGroupBox*>("groupBoxAssign")->title().toStdString());
    struct SButton
    {
        const char* name;
        const char* group;
        const char* tip;
    };
    // A null tip means that the text is checked just for the word "registry". The others are
    // compared exactly, including the blank at the end of the last one.
    const SButton buttons[] = {
        {"addNewCompetitor", "groupBoxAdd", "Add new competitor"},
        {"addNewTransponder", "groupBoxAdd", "Add new transponder"},
        {"addNewFixedCounter", "groupBoxAdd", "Add new rental car"},
        {"searchTransponderFromServer", "groupBoxAdd", nullptr},
        {"editEvent", "groupBoxEdit", "Edit competitor record"},
        {"editTimeStamp", "groupBoxEdit", "Edit timestamp / record"},
        {"assignTo", "groupBoxAssign", "Assign transponder existing competitor "},
    };
    for (const SButton& b : buttons)
    {
        QAbstractButton* button = dialog->findChild<QAbstractButton*>(b.name);
        ASSERT_NE(nullptr, button) << b.name;
        // The direct parent is compared, so a button moved into a nested container fails here even
        // if it still lies within its group.
        EXPECT_EQ(b.group, button->parentWidget()->objectName().toStdString()) << b.name;
        EXPECT_EQ(QSize(64, 64), button->iconSize()) << b.name;
        // A pixmap is null when the icon has no picture behind it, so this finds a resource that
        // was not built in.
        EXPECT_FALSE(button->icon().pixmap(64, 64).isNull()) << b.name << ": its picture is in the resources";
        if (b.tip)
            EXPECT_EQ(b.tip, button->toolTip().toStdString()) << b.name;
        else
            EXPECT_TRUE(button->toolTip().contains("registry")) << button->toolTip().toStdString();
    }
    QAbstractButton* cancel = dialog->findChild<QAbstractButton*>("cancel");
    ASSERT_NE(nullptr, cancel);
    EXPECT_EQ("Cancel", cancel->text().toStdString());
}

// ---- What the actions store ----

TEST_F(CRecordsTest, ANewTransponderOrRentalCarGetsThePassingsNumber)
{
    // Both buttons run from the same unknown passing, each with its own event and dialog, and each
    // is expected to set participantsChanged and close.
    for (const char* button : {"addNewTransponder", "addNewFixedCounter"})
    {
        CEvent event = Passing(4711, eventpump::kNow);
        std::unique_ptr<CLogViewSelectAction> dialog = Actions(event, false);
        std::string offered;
        dialogs.forms = {
            FillForm({}, true, [&](QDialog* form) { offered = FieldText(form, "transponder_1"); })};
        Press(dialog.get(), button);
        EXPECT_EQ("-P--", Flags(*dialog)) << button;
        EXPECT_EQ(QDialog::Accepted, dialog->result()) << button;
        EXPECT_FALSE(dialog->isVisible()) << button;
        if (std::string(button) == "addNewTransponder")
        {
            EXPECT_EQ("4711", offered);
            EXPECT_TRUE(dialog->competitor.IsEmpty());
        }
    }
    // group_concat joins the values of all rows with commas, so "4711" also proves that a single
    // row has a code; two would read "4711,4711".
    EXPECT_EQ("4711", Cli(RentalDb(), "SELECT group_concat(transponder_1) FROM transponders"));
    EXPECT_EQ("4711", Cli(RentalDb(), "SELECT group_concat(transponder_1) FROM counters"));
}

TEST_F(CRecordsTest, ANewCompetitorTakesTheTransponderFromACompetitorButNotFromATranspondersRow)
{
    // Holds two codes although the passing brings only the first. Both are expected to be gone
    // from this row afterwards, not just 4711.
    const int held =
        Add(ui().competitors, {{"firstname", "Old"}, {"transponder_1", "4711"}, {"transponder_2", "4712"}});
    const int code = Add(ui().transponders, {{"transponder_1", "4713"}, {"shortnumber", "13"}});
    struct SCase
    {
        unsigned ds;
        CString uid;
        unsigned long long transponder;
    };
    // The data source decides which table the uid refers to: 1 for the competitors row, 2 for the
    // transponders row.
    const SCase cases[] = {{1, Uid(ui().competitors, held), 4711}, {2, Uid(ui().transponders, code), 4713}};
    for (const SCase& c : cases)
    {
        CEvent event =
            PassingOf(Record(c.ds, c.uid, CString::fromUInt64(c.transponder).c_str()), c.transponder);
        std::unique_ptr<CLogViewSelectAction> dialog = Actions(event, false);
        dialogs.forms = {FillForm({{"firstname", c.ds == 1 ? "New1" : "New2"}}, true)};
        Press(dialog.get(), "addNewCompetitor");
        EXPECT_EQ("-P--", Flags(*dialog)) << c.ds;
    }
    EXPECT_EQ("Old||", Cli(CompetitorDb(), "SELECT firstname, transponder_1, transponder_2 FROM competitors "
                                           "WHERE firstname = 'Old'"));
    EXPECT_EQ("New1|4711\nNew2|4713", Cli(CompetitorDb(), "SELECT firstname, transponder_1 FROM competitors "
                                                          "WHERE firstname LIKE 'New%' ORDER BY firstname"));
    // The row of data source 2 still has its code, while New2 holds the same 4713 in the
    // competitors table.
    EXPECT_EQ("4713|13", Cli(RentalDb(), "SELECT transponder_1, shortnumber FROM transponders"));
}

TEST_F(CRecordsTest, ANewParticipantForARentalCarsPassingLeavesTheCarAndTheParticipantAtItsIndex)
{
    const int car =
        Add(ui().fixedCounters, {{"description", "Kart 1"}, {"transponder_1", "9001"}, {"number", "31"}});
    Add(ui().fixed, {{"firstname", "Sitting"}, {"transponder_1", "5555"}});
    // The premise of the test: the car has index 0 in its table, and so has "Sitting" among the
    // participants. An index used on the wrong table would hit that participant and change the row
    // checked below.
    ASSERT_EQ(0, car);
    CDriver record = Record(3, Uid(ui().fixedCounters, car), "9001");
    record.number = CString("31");
    CEvent event = PassingOf(record, 9001);
    std::unique_ptr<CLogViewSelectAction> dialog = Actions(event, false);
    dialogs.forms = {FillForm({{"firstname", "Renter"}}, true)};
    Press(dialog.get(), "addNewCompetitor");
    EXPECT_EQ("-P--", Flags(*dialog));
    EXPECT_EQ("Kart 1|9001|31", Cli(RentalDb(), "SELECT description, transponder_1, number FROM counters"));
    // ifnull turns an empty fixed_uid into 0, so the first line says that Sitting is bound to no
    // car, and the second that Renter got the car's uid along with its code.
    EXPECT_EQ(
        "Sitting|5555|0\nRenter|9001|" + std::string(Uid(ui().fixedCounters, car).c_str()),
        Cli(CompetitorDb(), "SELECT firstname, transponder_1, ifnull(fixed_uid, 0) FROM fixed ORDER BY uid"));
}

TEST_F(CRecordsTest, AssigningToTheParticipantThatHasThePassingChangesNothingAndStaysOpen)
{
    const int a = Add(ui().competitors, {{"firstname", "A"}, {"transponder_1", "4711"}});
    Add(ui().competitors, {{"firstname", "B"}});
    CEvent event = PassingOf(Record(1, Uid(ui().competitors, a), "4711"), 4711);
    std::unique_ptr<CLogViewSelectAction> dialog = Actions(event, false);
    // The picked row is the one the event's record already names, by data source and uid.
    dialogs.picker = PickRows({a});
    const std::string before =
        Cli(CompetitorDb(), "SELECT firstname, transponder_1 FROM competitors ORDER BY uid");
    Press(dialog.get(), "assignTo");
    // No row form was queued, but one that was rejected would still appear in opened, so this list
    // proves that none came up.
    EXPECT_EQ(std::vector<std::string>{"CSelectCompetitor"}, dialogs.opened) << "no row form";
    EXPECT_EQ("----", Flags(*dialog));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(before, Cli(CompetitorDb(), "SELECT firstname, transponder_1 FROM competitors ORDER BY uid"));
    EXPECT_EQ("4711", std::string(event.competitor.transponder_1.c_str()));
}

TEST_F(CRecordsTest, AssigningElsewhereMovesBothCodesAndForRentalParticipantsTheNumberAndCar)
{
    // Competitors.
    const int a =
        Add(ui().competitors, {{"firstname", "A"}, {"transponder_1", "4711"}, {"transponder_2", "4712"}});
    const int b = Add(ui().competitors, {{"firstname", "B"}});
    {
        CEvent event = PassingOf(Record(1, Uid(ui().competitors, a), "4711", "4712"), 4711);
        std::unique_ptr<CLogViewSelectAction> dialog = Actions(event, false);
        dialogs.picker = PickRows({b});
        // Nothing is typed: the form is accepted as it opened, so the codes stored below come from
        // the move itself.
        dialogs.forms = {FillForm({}, true)};
        Press(dialog.get(), "assignTo");
        EXPECT_EQ("-PA-", Flags(*dialog));
        EXPECT_FALSE(dialog->isVisible());
        // The action also changes the event it was given, through the pointer held by the dialog;
        // the record in the passing loses its codes just as row A does.
        EXPECT_TRUE(event.competitor.transponder_1.IsEmpty() && event.competitor.transponder_2.IsEmpty());
    }
    EXPECT_EQ(
        "A||\nB|4711|4712",
        Cli(CompetitorDb(), "SELECT firstname, transponder_1, transponder_2 FROM competitors ORDER BY uid"));

    // Rental participants.
    const int car =
        Add(ui().fixedCounters, {{"description", "Kart 1"}, {"transponder_1", "9001"}, {"number", "31"}});
    const std::string carUid = Uid(ui().fixedCounters, car).c_str();
    const int fa = Add(
        ui().fixed,
        {{"firstname", "FA"}, {"transponder_1", "9001"}, {"number", "31"}, {"fixed_uid", carUid.c_str()}});
    const int fb = Add(ui().fixed, {{"firstname", "FB"}});
    {
        // The record repeats the participant's code and number, and the participant row refers to
        // the car through fixed_uid. These three values are expected to leave FA together and
        // arrive at FB.
        CDriver record = Record(4, Uid(ui().fixed, fa), "9001");
        record.number = CString("31");
        CEvent event = PassingOf(record, 9001);
        std::unique_ptr<CLogViewSelectAction> dialog = Actions(event, false);
        dialogs.picker = PickRows({fb});
        dialogs.forms = {FillForm({}, true)};
        Press(dialog.get(), "assignTo");
        EXPECT_EQ("-PA-", Flags(*dialog));
    }
    // FA ends with empty code, empty number and no car, shown as 0 by ifnull, and FB with 9001, 31
    // and the car's uid.
    EXPECT_EQ("FA|||0\nFB|9001|31|" + carUid,
              Cli(CompetitorDb(), "SELECT firstname, ifnull(transponder_1, ''), ifnull(number, ''), "
                                  "ifnull(fixed_uid, 0) FROM fixed ORDER BY uid"));
}

TEST_F(CRecordsTest, ATranspondersRowsPassingGoesToTheCompetitorWhoseUidIsTheSameByChance)
{
    const int code = Add(ui().transponders, {{"transponder_1", "4713"}, {"shortnumber", "13"}});
    const int b = Add(ui().competitors, {{"firstname", "B"}});
    // With equal uids only the data source tells the two rows apart. Without this equality the
    // test would pass even if the dialog compared uids alone and took B for the present owner, the
    // case in which nothing is changed.
    ASSERT_EQ(Uid(ui().transponders, code), Uid(ui().competitors, b))
        << "both tables count from the same uid";
    CEvent event = PassingOf(Record(2, Uid(ui().transponders, code), "4713"), 4713);
    std::unique_ptr<CLogViewSelectAction> dialog = Actions(event, false);
    dialogs.picker = PickRows({b});
    dialogs.forms = {FillForm({}, true)};
    Press(dialog.get(), "assignTo");
    EXPECT_EQ("-PA-", Flags(*dialog));
    // The short number 13 comes along with the code, although the event's record did not carry it;
    // it is found just in the transponders row.
    EXPECT_EQ("B|4713|13",
              Cli(CompetitorDb(), "SELECT firstname, transponder_1, shortnumber FROM competitors"));
    EXPECT_EQ("4713|13", Cli(RentalDb(), "SELECT transponder_1, shortnumber FROM transponders"))
        << "the transponders row keeps its code";
}

TEST_F(CRecordsTest, ARefusedInsertLeavesTheFlagsUnsetAndTheDialogOpen)
{
    // The rental database refuses every new transponder.
    Add(ui().transponders, {{"transponder_1", "1"}});
    // A trigger needs an existing table, and the row added above is already stored there.
    // RAISE(ABORT) makes the insert fail with an error and undoes that statement, which the dialog
    // has to take as a refusal.
    ASSERT_EQ("", Cli(RentalDb(), "CREATE TRIGGER refuse BEFORE INSERT ON transponders "
                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    CEvent event = Passing(4711, eventpump::kNow);
    std::unique_ptr<CLogViewSelectAction> dialog = Actions(event, false);
    dialogs.forms = {FillForm({}, true)};
    Press(dialog.get(), "addNewTransponder");
    EXPECT_EQ("----", Flags(*dialog));
    EXPECT_TRUE(dialog->isVisible());
    // The row from before the trigger is still the only one with a code.
    EXPECT_EQ("1", Cli(RentalDb(), "SELECT group_concat(transponder_1) FROM transponders"));
    ASSERT_FALSE(dialogs.asked.empty()) << "the table editor tells why";
}

TEST_F(CRecordsTest, CancelOrACancelledFormLeavesEveryFlagFalse)
{
    CEvent event = Passing(4711, eventpump::kNow);
    std::unique_ptr<CLogViewSelectAction> dialog = Actions(event, true);
    // The form is ended with Cancel. The actions dialog has to take that as nothing done and stay
    // usable, which the second button press then confirms.
    dialogs.forms = {FillForm({}, false)};
    Press(dialog.get(), "addNewCompetitor");
    EXPECT_TRUE(dialog->isVisible()) << "a cancelled form leaves another choice";
    EXPECT_EQ("----", Flags(*dialog));
    Press(dialog.get(), "cancel");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(QDialog::Rejected, dialog->result());
    EXPECT_EQ("----", Flags(*dialog));
    EXPECT_TRUE(dialog->competitor.IsEmpty());
    EXPECT_EQ("0", Cli(CompetitorDb(), "SELECT count(*) FROM competitors"));
}

// One correction: the text typed into the search field and the competitor numbers expected in the
// new log rows, in row order.
struct SCorrection
{
    const char* search;
    std::vector<std::string> numbers; // of the warnings the log holds afterwards
};

// A logged warning of #12 corrected through the row actions dialog: one event replaces its row
// in place, two replace it by two rows.
TEST_F(CRecordsTest, EditingAFlagEventReplacesItsLogRowByTheCorrection)
{
    // The second case types 12 before 7 and expects 7 before 12, which is the order of the live
    // records and not that of the input.
    const SCorrection cases[] = {{"12", {"12"}}, {"12,7", {"7", "12"}}};
    for (const SCorrection& c : cases)
    {
        SCOPED_TRACE(c.search);
        CArray<CLapRecord> records;
        for (const char* number : {"7", "12"})
        {
            CLapRecord record;
            record.competitor = Record(1, CString(number), number);
            record.competitor.number = CString(number);
            records.Append(record, 1);
        }
        LiveRecords(records);
        CTableEditor* log = ui().log->GetTableEditor();
        // The log keeps the rows of the earlier case, so the checks count from here: the first
        // case starts at 0 and the second at 1.
        const unsigned before = log->GetRowCount();
        // Adding the row count gives the second case's event a later time than the one already in
        // the log.
        CEvent flag = Control(CEvent::FlagWarning, eventpump::kNow + before);
        flag.value = 3;
        flag.competitorNumber = CString("12");
        flag.competitor = records[1].competitor;
        LogEvent(flag);
        ASSERT_EQ(before + 1, log->GetRowCount());
        // The actions dialog is given the log editor but no row number, so the row to correct is
        // selected first.
        log->SelectRow(static_cast<int>(before), false);
        const std::string search = c.search;
        dialogs.forms = {[search](QDialog* d)
                         {
                             EXPECT_EQ("CPostAddEvent", d->objectName().toStdString());
                             // The amount has to open with the value 3 of the logged event. It is
                             // then set to 8, and finding 8 in the stored rows shows that the
                             // correction was written and not the old event.
                             EXPECT_EQ(3, d->findChild<QSpinBox*>(QStringLiteral("amount"))->value());
                             d->findChild<QLineEdit*>(QStringLiteral("searchCompetitor"))
                                 ->setText(QString::fromStdString(search));
                             d->findChild<QSpinBox*>(QStringLiteral("amount"))->setValue(8);
                             Press(d, "eventWarning");
                             return d->result();
                         }};
        std::unique_ptr<CLogViewSelectAction> dialog = Actions(flag, true);
        Press(dialog.get(), "editEvent");
        EXPECT_EQ("---E", Flags(*dialog));
        EXPECT_FALSE(dialog->isVisible());
        // One competitor leaves the number of rows as it was after logging; two add one row,
        // because the old row is replaced and does not stay beside them.
        ASSERT_EQ(before + c.numbers.size(), log->GetRowCount());
        std::vector<std::string> numbers;
        for (unsigned r = before; r < log->GetRowCount(); ++r)
        {
            CEvent stored;
            ASSERT_TRUE(ReadEventFromRow(log->GetRow(static_cast<int>(r)), stored));
            EXPECT_EQ(CEvent::FlagWarning, stored.type);
            EXPECT_EQ(8u, stored.value);
            numbers.push_back(stored.competitorNumber.c_str());
        }
        EXPECT_EQ(c.numbers, numbers);
        // The database has to agree with the table, which would not be so if a replaced row had
        // been dropped from the view only.
        EXPECT_EQ(std::to_string(before + c.numbers.size()),
                  Cli(EventDatabase(), "SELECT count(*) FROM log WHERE event IS NOT NULL"));
    }
}

TEST_F(CRecordsTest, ACancelledCorrectionLeavesTheRowAndTheDialogOpen)
{
    CArray<CLapRecord> records;
    CLapRecord record;
    record.competitor = Record(1, CString("12"), "12");
    record.competitor.number = CString("12");
    records.Append(record, 1);
    LiveRecords(records);
    // Another event type than the warning above, given by its number.
    CEvent flag = Control(static_cast<CEvent::Type>(123), eventpump::kNow);
    flag.competitorNumber = CString("12");
    LogEvent(flag);
    CTableEditor* log = ui().log->GetTableEditor();
    ASSERT_EQ(1u, log->GetRowCount());
    // The cell's text is kept as it is, so that even a change that decodes to an equal event would
    // be noticed.
    const CString stored = log->GetRow(0)["event"].toString();
    log->SelectRow(0, false);
    std::unique_ptr<CLogViewSelectAction> dialog = Actions(flag, true);
    Press(dialog.get(), "editEvent");
    EXPECT_EQ(std::vector<std::string>{"CPostAddEvent"}, dialogs.opened);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ("----", Flags(*dialog));
    EXPECT_EQ(stored, log->GetRow(0)["event"].toString());
    // The same dialog is used again after the cancelled correction: the next choice sets its own
    // flag and nothing is left over from the first.
    Press(dialog.get(), "editTimeStamp");
    EXPECT_EQ("T---", Flags(*dialog));
    EXPECT_FALSE(dialog->isVisible());
}

// Competitors entered into a run of ten: every one gets the grid position after the last.
TEST_F(CRecordsTest, PreparingFourCompetitorsOfARunOfTenGivesEachGridPositionEleven)
{
    CArray<CLapRecord> records;
    for (unsigned i = 0; i < 10; ++i)
    {
        CLapRecord record;
        record.competitor = Record(1, CString::fromUInt(100 + i), "");
        record.competitor.number = CString::fromUInt(100 + i);
        records.Append(record, 1);
    }
    LiveRecords(records);
    {
        // The start times are changed under the lock of the race state. The lock ends with the
        // block, before the dialog is opened.
        CEnterScope lock(app().raceState, "test");
        app().raceState.startTime = eventpump::kNow;
        app().raceState.firstStartTime = eventpump::kNow;
    }
    // All four share 599 as their second code, and the last has no first one. The expected 501,
    // 502, 503 and 599 show that the second code is used where the first is empty.
    for (const char* t1 : {"501", "502", "503", ""})
        Add(ui().competitors, {{"firstname", "Entered"}, {"transponder_1", t1}, {"transponder_2", "599"}});
    dialogs.table = ChooseTable("Competitors");
    dialogs.picker = PickRows({0, 1, 2, 3});
    CTableEditor* log = ui().log->GetTableEditor();
    CPostAddEvent dialog(&app(), &app(), &app().raceState, log, ui().competitors, ui().transponders, ui().fixed);
    dialog.show();
    Press(&dialog, "prepareCompetitor");
    EXPECT_EQ(QDialog::Accepted, dialog.result());
    EXPECT_EQ((std::vector<std::string>{"CSelectCompetitorTable", "CSelectCompetitor"}), dialogs.opened);
    ASSERT_EQ(4u, log->GetRowCount());
    std::vector<unsigned long long> transponders;
    for (unsigned r = 0; r < 4; ++r)
    {
        CEvent entry;
        ASSERT_TRUE(ReadEventFromRow(log->GetRow(static_cast<int>(r)), entry));
        EXPECT_EQ(CEvent::Passing, entry.type);
        EXPECT_EQ(eventpump::kNow + 100, entry.time);
        EXPECT_EQ(8u, entry.decoderInfo.location);
        // Ten records are in the run, so the position after the last is 11. It is the same for all
        // four because they are entered in one go and none counts for the next.
        EXPECT_EQ(11u, entry.passing.preparedPosition);
        EXPECT_EQ(1u, entry.competitor.datasource);
        transponders.push_back(entry.passing.transponder);
    }
    // The order of the entries within the log is not part of the check, so the codes are sorted
    // before they are compared.
    std::sort(transponders.begin(), transponders.end());
    EXPECT_EQ((std::vector<unsigned long long>{501, 502, 503, 599}), transponders);
    // Reads the events once more from the database file, independently of the C++ decoding above,
    // and checks the checksum of each.
    const QJsonArray events = GridCheck();
    ASSERT_EQ(4, events.size());
    for (const QJsonValue& event : events)
    {
        EXPECT_EQ(8, event.toObject()["location"].toInt());
        EXPECT_TRUE(event.toObject()["crcOk"].toBool());
    }
    EXPECT_TRUE(dialog.addedEvents.GetCount() == 0) << "entries are no competitor events";
}

// A double-clicked row opens the row actions dialog; a correction there rebuilds the run.
TEST_F(CRecordsTest, ACorrectionChosenOnADoubleClickedLogRowReplaysTheRun)
{
    CArray<CLapRecord> records;
    CLapRecord record;
    record.competitor = Record(1, CString("12"), "12");
    record.competitor.number = CString("12");
    records.Append(record, 1);
    LiveRecords(records);
    CEvent flag = Control(CEvent::FlagWarning, eventpump::kNow);
    flag.competitorNumber = CString("12");
    LogEvent(flag);
    CTableEditor* log = ui().log->GetTableEditor();
    log->SelectRow(0, false);
    dialogs.actions = [](QDialog* d)
    {
        // The row actions dialog goes through CRecordAnswers here, because the log opens it
        // itself; its result decides what logDoubleClicked does next.
        Press(d, "editEvent");
        return d->result();
    };
    dialogs.forms = {[](QDialog* d)
                     {
                         d->findChild<QSpinBox*>(QStringLiteral("amount"))->setValue(9);
                         Press(d, "eventWarning");
                         return d->result();
                     }};
    // Counts the signal emitted by the log after the correction. Exactly one is expected, so a
    // single correction does not rebuild the run twice.
    QSignalSpy replays(ui().log, &CLogView::raceStateChanged);
    // Set to the opposite of the expected value, so the check proves that the handler wrote to it.
    bool allowEdit = true;
    ui().log->logDoubleClicked(0, allowEdit);
    EXPECT_FALSE(allowEdit);
    EXPECT_EQ((std::vector<std::string>{"CLogViewSelectAction", "CPostAddEvent"}), dialogs.opened);
    EXPECT_EQ(1, replays.count());
    CEvent stored;
    ASSERT_TRUE(ReadEventFromRow(log->GetRow(0), stored));
    EXPECT_EQ(9u, stored.value);
}

TEST_F(CRecordsTest, ARentalParticipantsTemplateOffersNamesNationalityAndWhereThereAreSomeClassAndGroup)
{
    // The item has to be in the list before setCurrentText can select it in a combo box that is
    // not editable.
    ui().defaultNationality->addItem("SE");
    ui().defaultNationality->setCurrentText("SE");
    CDriver record = Record(5, CString("42"), "9001");
    record.number = CString("31");
    record.classname = CString("Own class");
    CEvent event = PassingOf(record, 9001);
    app().raceState.group = CString("Run group");
    // Not shown: the test just calls rowTemplate, which fills a row from the event, the run and
    // the lists of the window.
    CLogViewSelectAction dialog(&app(), &app().raceState, &event, &app(), nullptr, ui().log->GetTableEditor(),
                                ui().competitors, ui().transponders, ui().fixed, ui().fixedCounters, false);
    // Joins the names of the editable columns in column order, so a column that is missing, extra
    // or moved changes the text.
    const auto editable = [](const CRow& row)
    {
        std::string names;
        for (unsigned c = 0; c < row.GetCount(); ++c)
            if (row.GetColumn(static_cast<int>(c)).IsEditable())
                names += (names.empty() ? "" : ",") +
                         std::string(row.GetColumn(static_cast<int>(c)).GetName().c_str());
        return names;
    };
    CRow p = dialog.rowTemplate(-1, ui().fixed, true);
    // Class and group are not editable yet, as there are none to choose from, but the next check
    // shows that both are filled in, from the record and from the run.
    EXPECT_EQ("firstname,surname,nationality", editable(p));
    EXPECT_EQ(
        "42|9001|31|Own class|Run group|SE",
        std::string((p["fixed_uid"].toString() + CString("|") + p["transponder_1"].toString() + CString("|") +
                     p["number"].toString() + CString("|") + p["class"].toString() + CString("|") +
                     p["racinggroup"].toString() + CString("|") + p["nationality"].toString())
                        .c_str()));

    Add(ui().classes, {{"name", "Senior"}});
    ASSERT_TRUE(AddRow(ui().groups, {{"name", "Heat A"}}));
    p = dialog.rowTemplate(-1, ui().fixed, true);
    EXPECT_EQ("firstname,surname,nationality,class,racinggroup", editable(p));
    // The two fields follow different rules once lists exist: the class of the record is kept,
    // while the group of the run is replaced by the first group of the list.
    EXPECT_EQ("Own class", std::string(p["class"].toString().c_str())) << "a class only where there is none";
    EXPECT_EQ("Heat A", std::string(p["racinggroup"].toString().c_str()))
        << "the first group whatever it held";
    record.classname = CString();
    // The dialog points at event, so the changed record reaches the next template. Without a class
    // of its own it gets the first one of the list, "Senior".
    event.competitor = record;
    EXPECT_EQ("Senior", std::string(dialog.rowTemplate(-1, ui().fixed, true)["class"].toString().c_str()));

    // A stored row gets the default nationality too; other tables keep their own settings.
    const int stored = Add(ui().fixed, {{"firstname", "Stored"}, {"nationality", "FI"}});
    EXPECT_EQ("SE",
              std::string(dialog.rowTemplate(stored, ui().fixed, false)["nationality"].toString().c_str()));
    // A competitor template keeps as many editable columns as the table has, so the restriction
    // above applies to rental participants.
    EXPECT_EQ(ui().competitors->GetColumns().CountEditable(),
              dialog.rowTemplate(-1, ui().competitors, true).CountEditable());
}

// ---- Participant rows from events ----

TEST_F(CRecordsTest, ARentalCarsPassingBindsAnUnboundParticipantOrOpensTheNameOnlyForm)
{
    const int car =
        Add(ui().fixedCounters, {{"description", "Kart 1"}, {"transponder_1", "9001"}, {"number", "31"}});
    const std::string carUid = Uid(ui().fixedCounters, car).c_str();
    Add(ui().fixed, {{"firstname", "U1"}});
    const int second = Add(ui().fixed, {{"firstname", "U2"}});
    // Builds a new record each time, because editChangeOrInsert writes the chosen participant into
    // the one it is given, including data source and uid.
    const auto carRecord = [&]
    {
        CDriver record = Record(5, CString(carUid.c_str()), "9001");
        record.number = CString("31");
        return record;
    };

    CDriver record = carRecord();
    dialogs.picker = PickRows({1});
    // The record comes in with data source 5 and leaves with 4 and the uid of the second row: it
    // has turned from a car without participant into that participant.
    EXPECT_TRUE(app().editChangeOrInsert(record, 4, ui().fixed));
    EXPECT_EQ(4u, record.datasource);
    EXPECT_EQ(Uid(ui().fixed, second), record.uid);
    EXPECT_EQ("U1|||0\nU2|9001|31|" + carUid,
              Cli(CompetitorDb(), "SELECT firstname, ifnull(transponder_1, ''), ifnull(number, ''), "
                                  "ifnull(fixed_uid, 0) FROM fixed ORDER BY uid"));

    // Cancelled: a new participant of which only the names, class and group are asked for.
    record = carRecord();
    // An empty answer rejects the picker, which leads to the form for a new participant.
    dialogs.picker = nullptr;
    std::set<std::string> fields;
    dialogs.forms = {FillForm({{"firstname", "New"}}, true,
                              [&](QDialog* form) { fields = Fields(form, ui().fixed->GetColumns()); })};
    EXPECT_TRUE(app().editChangeOrInsert(record, 4, ui().fixed));
    // The set leaves out code, number and car: those come from the record and are not asked for,
    // yet they are stored, as the next query shows.
    EXPECT_EQ((std::set<std::string>{"firstname", "surname", "class", "racinggroup"}), fields);
    EXPECT_EQ(4u, record.datasource);
    EXPECT_EQ("New", std::string(record.firstname.c_str()));
    EXPECT_EQ("New|9001|31|" + carUid,
              Cli(CompetitorDb(), "SELECT firstname, transponder_1, number, fixed_uid FROM fixed "
                                  "WHERE firstname = 'New'"));
    // The line carries "Rec" from the record as it was passed in and not the typed "New".
    // LineIndex is expected to give a position of 0 or more for a line that was found.
    EXPECT_GE(LineIndex("Add-fixed: uid=" + carUid + ", transponder=9001, name=Rec"), 0);
}

TEST_F(CRecordsTest, ANewCompetitorRowForACodeAnotherRowHoldsEmptiesItThereFirst)
{
    Add(ui().competitors, {{"firstname", "Holder"}, {"transponder_1", "4711"}});
    Add(ui().competitors, {{"firstname", "Second"}, {"transponder_2", "4712"}});
    // The two codes are held by two different rows, one as first and one as second code. Both have
    // to be emptied, otherwise one code would belong to two competitors.
    CDriver record = Record(1, CString("999"), "4711", "4712");
    // The picker is cancelled, so a new row is made.
    dialogs.forms = {FillForm({{"firstname", "Newcomer"}}, true)};
    EXPECT_TRUE(app().editChangeOrInsert(record, 1, ui().competitors));
    // ifnull lets an emptied code compare equal whether it is stored as NULL or as an empty text.
    EXPECT_EQ("Holder||\nSecond||\nNewcomer|4711|4712",
              Cli(CompetitorDb(), "SELECT firstname, ifnull(transponder_1, ''), ifnull(transponder_2, '') "
                                  "FROM competitors ORDER BY uid"));
    EXPECT_EQ("Newcomer", std::string(record.firstname.c_str()));
    EXPECT_EQ(1u, record.datasource);
}

TEST_F(CRecordsTest, AnotherRowPickedTakesTheCodesFromTheOldRowAndTheOldRowPickedAgainKeepsThem)
{
    const int a =
        Add(ui().competitors, {{"firstname", "A"}, {"transponder_1", "4711"}, {"transponder_2", "4712"}});
    const int b = Add(ui().competitors, {{"firstname", "B"}});
    const char* rows =
        "SELECT firstname, ifnull(transponder_1, ''), ifnull(transponder_2, '') FROM competitors "
        "ORDER BY uid";
    struct SCase
    {
        int picked;
        const char* stored;
        const char* named;
    };
    // The own row's form is cancelled each time, then a row is picked and its form accepted.
    const SCase cases[] = {{a, "A|4711|4712\nB||", "A"}, {b, "A||\nB|4711|4712", "B"}};
    for (const SCase& c : cases)
    {
        CDriver record = Record(1, Uid(ui().competitors, a), "4711", "4712");
        dialogs.picker = PickRows({c.picked});
        // Two forms open in each round: that of the row the record names, which is cancelled, and
        // that of the picked row, which is accepted.
        dialogs.forms = {FillForm({}, false), FillForm({}, true)};
        EXPECT_TRUE(app().editChangeOrInsert(record, 1, ui().competitors)) << c.named;
        EXPECT_EQ(c.stored, Cli(CompetitorDb(), rows)) << c.named;
        EXPECT_EQ(c.named, std::string(record.firstname.c_str()));
        EXPECT_EQ("4711", std::string(record.transponder_1.c_str())) << "the record names the picked row";
    }
}

TEST_F(CRecordsTest, ACompetitorDataLogRowOnlyShowsTheParticipantsPage)
{
    CEvent data(CEvent::CompetitorData, eventpump::kNow, 0);
    data.competitor = Record(1, CString("3"), "4711");
    LogEvent(data);
    // Starts from another page, so that finding page 1 afterwards proves the change.
    ui().tabWidget->setCurrentIndex(0);
    bool allowEdit = true;
    app().logDoubleClickedX(0, allowEdit);
    EXPECT_FALSE(allowEdit);
    EXPECT_EQ(1, ui().tabWidget->currentIndex());
    // Neither the row actions nor a form may come up for this kind of row.
    EXPECT_TRUE(dialogs.opened.empty());
}

TEST_F(CRecordsTest, AGridEntryOfARentalParticipantGetsItsCarsTransponderInTheRunAndTheLog)
{
    Add(ui().fixedCounters, {{"description", "Kart 1"}, {"transponder_1", "9001"}, {"number", "31"}});
    const int renter = Add(ui().fixed, {{"firstname", "Renter"}});
    CDriver record = Record(4, Uid(ui().fixed, renter), "");
    record.firstname = CString("Renter");
    // Transponder 0, as the participant has no car yet. Choosing one has to put its code into the
    // entry that is already logged.
    CEvent entry = PassingOf(record, 0);
    entry.decoderInfo.location = 8;
    LogEvent(entry);
    // An arbitrary value other than 0, so that the reset by the double click can be seen.
    app().timerStamp = 12345;
    // The participant's form: the car chosen.
    dialogs.forms = {FillForm({{"fixed_uid", "Kart 1"}}, true)};
    bool allowEdit = true;
    app().logDoubleClickedX(0, allowEdit);
    EXPECT_FALSE(allowEdit);
    EXPECT_EQ(0u, app().timerStamp);
    EXPECT_EQ("Renter|9001|31", Cli(CompetitorDb(), "SELECT firstname, transponder_1, number FROM fixed"));
    // Read back from the file: the code has changed while location 8 is kept, and the checksum
    // fits the rewritten event, which it would not if the code had been replaced alone.
    const QJsonArray events = GridCheck();
    ASSERT_EQ(1, events.size());
    EXPECT_EQ(9001, events[0].toObject()["transponder"].toInt());
    EXPECT_EQ(8, events[0].toObject()["location"].toInt());
    EXPECT_TRUE(events[0].toObject()["crcOk"].toBool());
    // Looking the record up by the new code shows that the live run was changed as well, not just
    // the log.
    CLapRecord fed = app().raceState.FindLapRecord(CString("9001"));
    EXPECT_EQ("Renter", std::string(fed.competitor.firstname.c_str())) << "the live run has it";
}

TEST_F(CRecordsTest, AnUnknownPassingsLogRowAsksForTheTableAndBecomesAParticipantWithItsPassings)
{
    LogEvent(Passing(4711, eventpump::kNow));
    LogEvent(Passing(4711, eventpump::kNow + 60000));
    LogEvent(Passing(4800, eventpump::kNow + 61000));

    // No table chosen: the log's own form may open.
    bool allowEdit = false;
    // No answer is set for the table choice, so it is rejected. allowEdit starts as false here,
    // because this is the case in which the handler has to allow the edit.
    app().logDoubleClickedX(0, allowEdit);
    EXPECT_TRUE(allowEdit);
    EXPECT_EQ(std::vector<std::string>{"CSelectCompetitorTable"}, dialogs.opened);

    dialogs.opened.clear();
    dialogs.table = ChooseTable("Transponders");
    std::string offered;
    dialogs.forms = {FillForm({{"description", "Club kart"}}, true,
                              [&](QDialog* form) { offered = FieldText(form, "transponder_1"); })};
    app().logDoubleClickedX(0, allowEdit);
    EXPECT_FALSE(allowEdit);
    // The code of the clicked passing is already in the form when it opens.
    EXPECT_EQ("4711", offered);
    EXPECT_EQ("4711|Club kart", Cli(RentalDb(), "SELECT transponder_1, description FROM transponders"));
    std::vector<std::string> names;
    for (const CEvent& event : Logged())
        names.push_back(std::string(event.competitor.firstname.c_str()) + "/" +
                        std::to_string(event.competitor.datasource));
    // Both passings of 4711 get the new participant, although only the first was clicked, and the
    // one of 4800 stays without. The description "Club kart" serves as the first name in the
    // record.
    EXPECT_EQ((std::vector<std::string>{"Club kart/2", "Club kart/2", "/0"}), names);
}

TEST_F(CRecordsTest, ARentalCarsPassingAssignedToAParticipantPutsItIntoThatCar)
{
    const int car =
        Add(ui().fixedCounters, {{"description", "Kart 1"}, {"transponder_1", "9001"}, {"number", "31"}});
    const std::string carUid = Uid(ui().fixedCounters, car).c_str();
    const int renter = Add(ui().fixed, {{"firstname", "Renter"}});
    // The record names the car by data source 3 and the car's uid, while the picked row is a
    // participant. Assigning therefore fills in the participant's car, code and number.
    CDriver record = Record(3, CString(carUid.c_str()), "9001");
    record.number = CString("31");
    CEvent event = PassingOf(record, 9001);
    std::unique_ptr<CLogViewSelectAction> dialog = Actions(event, false);
    dialogs.picker = PickRows({renter});
    dialogs.forms = {FillForm({}, true)};
    Press(dialog.get(), "assignTo");
    EXPECT_EQ("-PA-", Flags(*dialog));
    EXPECT_EQ("Renter|9001|31|" + carUid,
              Cli(CompetitorDb(), "SELECT firstname, transponder_1, number, fixed_uid FROM fixed"));
    EXPECT_EQ("Kart 1|9001|31", Cli(RentalDb(), "SELECT description, transponder_1, number FROM counters"))
        << "the car keeps its own codes";
}

TEST_F(CRecordsTest, AnEditedParticipantFromTheLiveTimingRowRewritesItsPassingsAndRedrawsItsRow)
{
    const int a = Add(ui().competitors, {{"firstname", "Anna"}, {"transponder_1", "4711"}, {"number", "5"}});
    CDriver anna = Record(1, Uid(ui().competitors, a), "4711");
    anna.firstname = CString("Anna");
    anna.number = CString("5");
    LogEvent(PassingOf(anna, 4711));
    CLapRecord record(PassingOf(anna, 4711));
    CArray<CLapRecord> records;
    records.Append(record, 1);
    LiveRecords(records);
    ASSERT_EQ(1u, ui().timer->GetRowCount());
    {
        CEnterScope lock(app().raceState, "test");
        // Moves the race on from the time LiveRecords set, so that the edit takes place later than
        // the drawing of the row.
        app().raceState.raceTime = eventpump::kNow + 5000;
    }
    dialogs.actions = [&](QDialog* dialog)
    {
        Press(dialog, "editEvent");
        return dialog->result();
    };
    dialogs.forms = {FillForm({{"firstname", "Annika"}}, true)};
    bool allowEdit = true;
    app().editTimerRow(0, allowEdit);
    EXPECT_FALSE(allowEdit);
    EXPECT_EQ("Annika", Cli(CompetitorDb(), "SELECT firstname FROM competitors"));
    ASSERT_EQ(1u, Logged().size());
    // The change reaches the log as well: the passing already stored there carries the new name.
    EXPECT_EQ("Annika", std::string(Logged()[0].competitor.firstname.c_str()));
    CLapRecord after;
    // Read again from the race state, because the local record is the state from before the edit.
    ASSERT_TRUE(app().raceState.GetLapRecord(0, after));
    EXPECT_GT(after.timestamp, record.timestamp) << "the row is drawn again";
}

TEST_F(CRecordsTest, AResultRowsTimeStampActionOpensTheResultsFormTheLiveTimingRowNeverDoes)
{
    const int a = Add(ui().competitors, {{"firstname", "Anna"}, {"transponder_1", "4711"}, {"number", "5"}});
    CLapRecord record(PassingOf(Record(1, Uid(ui().competitors, a), "4711"), 4711));
    record.competitor.firstname = CString("Anna");
    record.competitor.number = CString("5");
    CArray<CLapRecord> records;
    records.Append(record, 1);
    // The result row is served from shownRaceState and the live timing row from raceState, so the
    // record has to be in both.
    app().shownRaceState.SetLapRecords(records);
    LiveRecords(records);
    ASSERT_EQ(1u, ui().timer->GetRowCount());

    bool timeStampShown = true;
    // The same answer serves both double clicks. It notes whether the time stamp button is visible
    // and presses it if it is, since a button that is not offered must not be clicked.
    dialogs.actions = [&](QDialog* dialog)
    {
        timeStampShown = dialog->findChild<QWidget*>("editTimeStamp")->isVisible();
        if (timeStampShown)
            Press(dialog, "editTimeStamp");
        else
            Press(dialog, "cancel");
        return dialog->result();
    };
    bool allowEdit = false;
    app().editResultRow(0, allowEdit);
    EXPECT_TRUE(timeStampShown);
    EXPECT_TRUE(allowEdit);

    // allowEdit starts with the opposite of the expected value in both halves, so neither check
    // can pass without the handler having written to it.
    allowEdit = true;
    app().editTimerRow(0, allowEdit);
    EXPECT_FALSE(timeStampShown);
    EXPECT_FALSE(allowEdit);
    EXPECT_EQ((std::vector<std::string>{"CLogViewSelectAction", "CLogViewSelectAction"}), dialogs.opened);
}

TEST_F(CRecordsTest, ClickingOneLiveTimingRowPutsItsNumberIntoTheCompetitorField)
{
    CArray<CLapRecord> records;
    for (const char* number : {"5", "17"})
    {
        // The codes are derived from the numbers, 4705 and 4717, so the two records are different
        // competitors for the run.
        CLapRecord record(Passing(4700 + std::stoull(number), eventpump::kNow));
        record.competitor.number = CString(number);
        records.Append(record, 1);
    }
    LiveRecords(records);
    ASSERT_EQ(2u, ui().timer->GetRowCount());
    ui().competitorNumber->clear();
    // The row of number 17 is looked up, because the table may sort its rows differently from the
    // records handed in.
    const int row = Text(ui().timer, 0, "number") == "17" ? 0 : 1;
    Select(ui().timer, {row});
    emit ui().timer->Clicked(row);
    EXPECT_EQ("17", ui().competitorNumber->text().toStdString());
    // With two rows selected the click names no single competitor, so the field has to keep what
    // the first click wrote.
    Select(ui().timer, {0, 1});
    emit ui().timer->Clicked(0);
    EXPECT_EQ("17", ui().competitorNumber->text().toStdString()) << "two rows selected change nothing";
}

// ---- The competitor registry ----

class CRecordsRegistryTest : public CRecordsTest
{
protected:
    // Starts a registry on this machine with a certificate from the test kit and points the
    // program's registry settings at it.
    void SetUp() override
    {
        CRecordsTest::SetUp();
        // The skip leaves SetUp at this point, but TearDown still runs; registry is then null, and
        // reset() on a null pointer does nothing.
        if (!peers::HasProgram("/usr/bin/python3"))
            GTEST_SKIP() << "python3 is needed";
        ASSERT_FALSE(certkit::Folder().empty()) << "openssl could not make the test certificates";
        // The last two arguments are the codes the registry knows. The tests also ask for 7002,
        // which is left out on purpose.
        registry = std::make_unique<peers::CPeerProcess>(std::vector<std::string>{
            "/usr/bin/python3", std::string(LW_TEST_DATA_DIR) + "/registry_transponder.py",
            certkit::Path("p256", ".chain.pem"), certkit::Path("p256", ".key"), "7001", "7003"});
        // The port is taken from the started process, and the address below is built from it, so
        // no fixed port has to be free.
        ASSERT_GT(registry->port, 0);
        // The program has to accept the certificate of the test registry, so the folder is set
        // before the first request.
        CSecureSocket::SetTrustFolder(CString(certkit::TrustFolder().c_str()));
        CDriver::SetRegistrySettings(CString("https://localhost:%").Arg(registry->port), CString("track"),
                                     CString("pw"));
    }
    void TearDown() override
    {
        // These settings are static and outlive the fixture, so they are emptied before the
        // process ends; otherwise later tests in the same run would still point at a registry that
        // is gone.
        CDriver::SetRegistrySettings(CString(), CString(), CString());
        CSecureSocket::SetTrustFolder(CString());
        registry.reset();
        CRecordsTest::TearDown();
    }
    std::unique_ptr<peers::CPeerProcess> registry;
};

TEST_F(CRecordsRegistryTest, AFoundCompetitorFillsTheFormAnUnknownOneLeavesTheTransponderAlone)
{
    app().raceState.group = CString("Run group");
    // 7001 is known to the registry and 7002 is not. Either way the form opens with the code
    // filled in and a competitor is stored; only the names differ.
    for (unsigned long long transponder : {7001ull, 7002ull})
    {
        CEvent event = Passing(transponder, eventpump::kNow);
        std::unique_ptr<CLogViewSelectAction> dialog = Actions(event, false);
        std::string first, code;
        dialogs.forms = {FillForm({}, true,
                                  [&](QDialog* form)
                                  {
                                      first = FieldText(form, "firstname");
                                      code = FieldText(form, "transponder_1");
                                  })};
        Press(dialog.get(), "searchTransponderFromServer");
        EXPECT_EQ("-P--", Flags(*dialog)) << transponder;
        EXPECT_EQ(transponder == 7001 ? "Reg7001" : "", first);
        EXPECT_EQ(std::to_string(transponder), code);
    }
    // The row of 7002 has empty names but the same group, so the group comes from the run and not
    // from the registry.
    EXPECT_EQ("7001|Reg7001|Istry|Run group\n7002|||Run group",
              Cli(CompetitorDb(), "SELECT transponder_1, ifnull(firstname, ''), ifnull(surname, ''), "
                                  "racinggroup FROM competitors ORDER BY uid"));
    EXPECT_EQ("R7001|7001@example.org", Cli(CompetitorDb(), "SELECT regid, email FROM competitors "
                                                            "WHERE transponder_1 = '7001'"));
}

TEST_F(CRecordsRegistryTest, MissingCompetitorDataAsksOnlyWithUnknownsAndAddsThoseTheRegistryKnows)
{
    // Nobody unknown: no question.
    app().findMissingCompetitorData();
    EXPECT_TRUE(dialogs.asked.empty());

    const int known = Add(ui().competitors, {{"firstname", "Known"}, {"transponder_1", "4711"}});
    CArray<CLapRecord> records;
    // This record already has a competitor, so it must not be counted in the question below.
    records.Append(CLapRecord(PassingOf(Record(1, Uid(ui().competitors, known), "4711"), 4711)), 1);
    for (unsigned long long transponder : {7001ull, 7002ull, 7003ull})
    {
        // Adding the code gives the three passings different times in ascending order.
        CEvent passing = Passing(transponder, eventpump::kNow + transponder);
        records.Append(CLapRecord(passing), 1);
        LogEvent(passing);
    }
    app().raceState.SetLapRecords(records);
    app().raceState.group = CString("Run group");
    app().findMissingCompetitorData();
    // Four records are in the run and three are unknown. 7002 is counted as well, since the
    // question comes before it is known whether the registry has an entry.
    EXPECT_EQ(std::vector<std::string>{"question Question: Add missing competitor data (3 records)?"},
              dialogs.asked);
    // Two rows are added for three unknown codes: 7002 gets none, unlike the single search in the
    // test above. Known keeps its empty group, so the group of the run goes to new rows only.
    EXPECT_EQ("Known|4711|\nReg7001|7001|Run group\nReg7003|7003|Run group",
              Cli(CompetitorDb(), "SELECT firstname, transponder_1, ifnull(racinggroup, '') FROM competitors "
                                  "ORDER BY uid"));
    // The log's passings carry the new competitors.
    std::vector<std::string> names;
    for (const CEvent& event : Logged())
        names.push_back(event.competitor.firstname.c_str());
    // The passing of 7002 stays without a name between the two that were found.
    EXPECT_EQ((std::vector<std::string>{"Reg7001", "", "Reg7003"}), names);
}

} // namespace
