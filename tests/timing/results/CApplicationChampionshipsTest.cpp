// The championship pages in the whole window: opening and copying championship databases, the
// user scoring model they store, adding events from saved runs through the run picker and the
// row form, the standings of the clicked championship and the constructors' page. What the
// database holds is read back with Python's sqlite3; copies are compared by sha256.

#include "common/base/CFile.h"
#include "common/base/CStream.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"
#include "common/race/CScoringModel.h"
#include "common/widgets/CTableEditor.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/timing/EventPumpTestKit.h"
#include "timing/dialogs/CSelectChampionshipEvents.h"

#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

// Plays the user at the modal dialogs that Add() opens. A CSelectChampionshipEvents gets its two
// combo boxes set and its button clicked; every other dialog is taken to be the row form and
// answered by acceptForm. A test sets the fields before Add() and reads pickerCalls after it.
class CChampionshipAnswers : public settingswindow::CAnswers
{
public:
    int exec(QDialog* dialog) override
    {
        if (CSelectChampionshipEvents* picker = qobject_cast<CSelectChampionshipEvents*>(dialog))
        {
            // Counted before the cancel check, so a cancelled picker still counts as opened.
            ++pickerCalls;
            // Only values below -1 cancel. -1 itself is passed on to the combo boxes as the data
            // that stands for no run, so the cancel case uses -2.
            if (pickQualify < -1)
                return QDialog::Rejected;
            QComboBox* qualify = picker->findChild<QComboBox*>(QStringLiteral("qualify"));
            QComboBox* finals = picker->findChild<QComboBox*>(QStringLiteral("finals"));
            // The lookup goes by the item's data, the results id, not by its place in the list.
            // For an id that no item holds findData gives -1, and setting index -1 leaves the box
            // without a choice.
            qualify->setCurrentIndex(qualify->findData(pickQualify));
            finals->setCurrentIndex(finals->findData(pickFinal));
            // The click runs the picker's own slot, and the value returned is the picker's own
            // verdict. That is how the "no final" case can show a refusal that this handler did
            // not make up.
            picker->findChild<QPushButton*>(QStringLiteral("selectRuns"))->click();
            return picker->result();
        }
        // The row form of the new event.
        return acceptForm ? QDialog::Accepted : QDialog::Rejected;
    }
    // Adds up over a test; a test with several cases sets it back to 0 before each.
    int pickerCalls = 0;
    // A results id as AddResult returns it, -1 for no qualify, or less than -1 to cancel the
    // picker.
    int pickQualify = -1;
    int pickFinal = -1;
    // The answer to the row form, which comes after the picker has been accepted.
    bool acceptForm = true;
};

// Builds a scoring model whose points stand in finishing order: finals {20, 15, 10} give 20 to the
// first, 15 to the second and 10 to the third.
CScoringModel Model(const char* name, std::vector<unsigned> finals, std::vector<unsigned> qualifying)
{
    CScoringModel model;
    model.name = CString(name);
    // Starts from an empty table, so the final points are exactly those passed in, whatever a new
    // model holds.
    model.finalPoints = CArray<unsigned int>();
    for (unsigned p : finals)
        model.finalPoints.Append(p, 1);
    for (unsigned p : qualifying)
        model.qualifyingPoints.Append(p, 1);
    return model;
}

// The model in the form its own Write produces, which is what the tests put in the "value" of a
// "userscoringmodel" row.
CByteArray Bytes(const CScoringModel& model)
{
    CByteArray bytes;
    CStream out(&bytes, 0);
    // EXPECT and not ASSERT, because a function that returns a value cannot use gtest's ASSERT
    // macros.
    EXPECT_TRUE(model.Write(out));
    return bytes;
}

// Copies the array to a vector, which gtest can compare and print. A count of 0 gives an empty
// vector.
std::vector<unsigned> Table(const CArray<unsigned int>& table)
{
    return std::vector<unsigned>(table.data, table.data + table.count);
}

// Blobs are compared as base64 text, the form in which they appear in the JSON that Check returns.
std::string Base64(const CByteArray& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data), int(bytes.count)).toBase64().toStdString();
}

// Fixture for the championship pages. Its helpers fill the tables directly or call the window's
// slots, while the dialogs member answers the dialogs. Rows are addressed by index in the tables
// but joined by uid in the database, so Uid() stands between the two.
class CChampionshipsTest : public eventpump::CPumpTest
{
protected:
    void SetUp() override
    {
        CPumpTest::SetUp();
        // The user model is a global that outlives the window, and opening a championship database
        // can replace it. The copy kept here lets TearDown put it back, so that no test scores
        // with the model of the one before.
        savedModel = g_userScoringModel;
        setDialogHandler(&dialogs);
    }
    void TearDown() override
    {
        // The handler is a member of this fixture and dies with it, so it is unregistered while it
        // still exists.
        setDialogHandler(nullptr);
        g_userScoringModel = savedModel;
        CPumpTest::TearDown();
    }

public:
    // The path where the database of a championship name is expected. Names may hold a subfolder,
    // as "season/Cup" does.
    std::string Championship(const std::string& name) { return UserFile("championships/" + name); }
    // The file that the window has open now; comparing it with Championship(name) tells which
    // database a call really opened.
    std::string OpenChampionship() { return app().championshipDatabase.GetConnectionString().c_str(); }

    // Python's reading of a championship database.
    QJsonObject Check(const std::string& path)
    {
        // Both paths are put in single quotes for the shell, so spaces in them do no harm. Reading
        // in a separate process with another SQLite binding shows what is in the file rather than
        // what the tables hold in memory.
        const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                                           "/championship_check.py' '" + path + "'");
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(out));
        // On a failure the script's raw output is shown. The caller then gets an empty object
        // whose arrays have size 0, which its own size checks catch.
        EXPECT_TRUE(document.isObject()) << out;
        return document.object();
    }

    // A championship row; its index.
    int AddChampionship(const char* name, const char* cls, int scoring, int model, bool nonQualified = false)
    {
        // Starting from the table's columns gives the row every column the table knows; only the
        // ones that matter here are then set.
        CRow row = ui().championships->GetColumns();
        row["name"] = CVariant(CString(name));
        row["class"] = CVariant(CString(cls));
        row["scoring"] = CVariant(scoring);
        row["model"] = CVariant(model);
        row["nonqualified"] = CVariant(nonQualified);
        // Filled in by Insert; -1 is what the caller sees if the insertion fails.
        int index = -1;
        EXPECT_TRUE(ui().championships->Insert(row, &index));
        return index;
    }
    // Events refer to their championship by this database key, not by the row index that
    // AddChampionship returns.
    long long Uid(int championship)
    {
        return ui().championships->GetRow(championship)["uid"].toInt64();
    }

    // A run of the competitors in this order; numbers 1.., database competitors.
    static CRaceState Run(int kind, const char* name, const std::vector<unsigned>& numbers,
                          unsigned long long start, const char* group = "G")
    {
        CRaceState run;
        run.runType.type = kind;
        // The order of numbers is the finishing order: {3, 1, 2} puts number 3 at pos 1, number 1
        // at pos 2 and number 2 at pos 3.
        run.runType.sorting = CRunType::Position;
        run.name = CString(name);
        run.group = CString(group);
        run.startTime = run.firstStartTime = start;
        // Times are in milliseconds, so the run lasts ten minutes.
        run.stopTime = start + 600000;
        unsigned pos = 0;
        for (unsigned n : numbers)
        {
            CLapRecord r;
            r.pos = ++pos;
            r.competitor.datasource = 1;
            // The uid equals the number. The test of non-qualified competitors relies on this: it
            // passes real competitor uids as numbers, so the records point at rows of the
            // competitors table.
            r.competitor.uid = CString::fromUInt(n);
            r.competitor.number = CString::fromUInt(n);
            r.competitor.firstname = CString(("N" + std::to_string(n)).c_str());
            r.competitor.surname = CString("S");
            // Splits the field into two constructors by number, which lets the constructors' test
            // work out its sums by hand.
            r.competitor.chassis = CString(n % 2 ? "Odd" : "Even");
            run.AppendLapRecord(r);
        }
        return run;
    }
    // The run as a results row; its results id.
    unsigned AddResult(CRaceState& run)
    {
        // The row goes in through the table like a saved run, and its uid is then read from the
        // last row, where the new one stands. That uid is the id the picker's combo boxes are
        // searched for.
        CRow row = run.toSummaryRow();
        EXPECT_TRUE(ui().resultSummary->Insert(row));
        return ui().resultSummary->GetRow(int(ui().resultSummary->GetRowCount()) - 1)["uid"].toUInt();
    }
    // Does both halves of a click. Adding an event looks at the table's selection, while
    // championshipClicked filters the events and computes the standings; a test that needs both
    // must not call just one.
    void Select(int championship)
    {
        ui().championships->SelectRow(championship, false);
        app().championshipClicked(championship);
    }
    // Calls the slot by its name, and the assertion fails if there is no such slot. The dialogs
    // are answered within the call, so the events table can be checked as soon as it returns; the
    // standings come later.
    void Add() { ASSERT_TRUE(QMetaObject::invokeMethod(ui().championshipEvents, "on_Add_clicked")); }
    // The standings as "pos number cells... total" lines.
    std::vector<std::string> Standings(const std::vector<const char*>& columns)
    {
        // With the columns pos, number, race_0 and total, a winner with number 3 and 20 points
        // reads "1|3|20|20".
        std::vector<std::string> lines;
        CTableEditor* table = ui().championshipResults;
        for (unsigned i = 0; i < table->GetRowCount(); ++i)
        {
            CRow row = table->GetRow(int(i));
            std::string line;
            for (const char* c : columns)
                line += (line.empty() ? "" : "|") + std::string(row[c].toString().c_str());
            lines.push_back(line);
        }
        return lines;
    }
    // Waits generously for the standings to fill after an event was added.
    bool WaitForStandings()
    {
        // At most 400 waits of 25 ms, ten seconds in all, ending at the first row. qWait keeps the
        // event loop running, without which the delayed calculation could not start.
        for (int i = 0; i < 400 && ui().championshipResults->GetRowCount() == 0; ++i)
            QTest::qWait(25);
        return ui().championshipResults->GetRowCount() != 0;
    }

    // Registered in SetUp; tests set its fields to choose the answers.
    CChampionshipAnswers dialogs;
    // The global user model as it was before the test.
    CScoringModel savedModel;
};

// Noon, UTC, of 2026-05-02 and 2026-05-03: the same dates in every time zone of the tests.
const unsigned long long kSaturday = 1777723200000ull;
// One day later in milliseconds: 24 * 60 * 60 * 1000 = 86400000.
const unsigned long long kSunday = kSaturday + 86400000ull;

} // namespace

// A "userscoringmodel" row that does not read whole leaves the model as it was; a whole one
// replaces it, the last such row winning.
TEST_F(CChampionshipsTest, DamagedUserModelRowLeavesTheModelAsItWas)
{
    // Values that differ from the stored model in the name and in both tables, so a partial
    // overwrite shows whichever part it touches.
    g_userScoringModel = Model("Before", {9, 8}, {1});
    app().dbChampionshipSelected(0, QStringLiteral("Models"));
    // The settings table belongs to the database that is open, so it is looked up after the
    // selection, and again further down once the databases have been changed.
    CDataBaseHelper* settings = CDataBaseContainer::FindTable(CString("championshipsettings"));
    ASSERT_TRUE(settings);
    CByteArray damaged = Bytes(Model("After", {30, 20, 10}, {3, 2}));
    // Only the end is cut off. A reader that filled the global model as it went could leave some
    // of "After" behind, which the three checks below would show.
    damaged.count -= 6; // the tables end early
    CRow row;
    row["type"] = CVariant(CString("userscoringmodel"));
    row["value"] = CVariant(damaged);
    ASSERT_TRUE(settings->Insert(row));
    // The model is read when a database is opened; going by way of another one makes the return to
    // "Models" a new opening.
    app().dbChampionshipSelected(0, QStringLiteral("Other"));
    app().dbChampionshipSelected(0, QStringLiteral("Models"));
    EXPECT_STREQ("Before", g_userScoringModel.name.c_str());
    EXPECT_EQ((std::vector<unsigned>{9, 8}), Table(g_userScoringModel.finalPoints));
    EXPECT_EQ((std::vector<unsigned>{1}), Table(g_userScoringModel.qualifyingPoints));
    // What Python reads is the row as written.
    const QJsonArray stored = Check(Championship("Models"))["settings"].toArray();
    // Still one row: reopening neither dropped the damaged row nor added another.
    ASSERT_EQ(1, stored.size());
    EXPECT_EQ(Base64(damaged), stored[0].toObject()["value"].toString().toStdString());

    // A whole row after it: read.
    row["value"] = CVariant(Bytes(Model("After", {30, 20, 10}, {3, 2})));
    // Added beside the damaged row, not in its place. The database now holds two rows of the same
    // type, and the unreadable first one must not keep the second from being used.
    ASSERT_TRUE(CDataBaseContainer::FindTable(CString("championshipsettings"))->Insert(row));
    app().dbChampionshipSelected(0, QStringLiteral("Other"));
    app().dbChampionshipSelected(0, QStringLiteral("Models"));
    EXPECT_STREQ("After", g_userScoringModel.name.c_str());
    EXPECT_EQ((std::vector<unsigned>{30, 20, 10}), Table(g_userScoringModel.finalPoints));
}

// The user model read from the database scores the standings of a "User defined" championship.
TEST_F(CChampionshipsTest, UserDefinedStandingsUseTheStoredModel)
{
    app().dbChampionshipSelected(0, QStringLiteral("User"));
    CRow row;
    row["type"] = CVariant(CString("userscoringmodel"));
    row["value"] = CVariant(Bytes(Model("Club", {20, 15, 10}, {})));
    ASSERT_TRUE(CDataBaseContainer::FindTable(CString("championshipsettings"))->Insert(row));
    app().dbChampionshipSelected(0, QStringLiteral("Other"));
    // Replaces the model in memory while another database is open, so the 20, 15 and 10 points
    // below can only have come from the row stored in "User".
    g_userScoringModel = Model("Before", {1}, {});
    app().dbChampionshipSelected(0, QStringLiteral("User"));

    const int cup = AddChampionship("Club cup", "", CRunType::UserDefined, 0);
    // The event is put straight into the table, without the picker and the form; its
    // championship_uid is what ties it to the cup.
    CRow event = ui().championshipEvents->GetColumns();
    event["championship_uid"] = CVariant(Uid(cup));
    event["name"] = CVariant(CString("R1"));
    CRaceState final = Run(CRunType::Final, "R1", {3, 1, 2}, kSunday);
    event["final"] = CVariant(final.toByteArray(0, false));
    ASSERT_TRUE(ui().championshipEvents->Insert(event));
    Select(cup);
    // The final's order is 3, 1, 2 and the stored points are 20, 15, 10, so number 3 leads with
    // 20. Select computes the standings at once, so nothing has to be waited for.
    EXPECT_EQ((std::vector<std::string>{"1|3|20|20", "2|1|15|15", "3|2|10|10"}),
              Standings({"pos", "number", "race_0", "total"}));
    EXPECT_STREQ("Club cup", ui().championshipResults->GetModel().GetTitle().c_str());
}

// An event from a qualify and a final: the row holds both runs byte for byte, the final's date
// and name; the standings follow 500 ms later.
TEST_F(CChampionshipsTest, AddingAnEventStoresBothRunsAndComputesTheStandings)
{
    app().dbChampionshipSelected(0, QStringLiteral("Season"));
    // The two runs differ in name, day and finishing order (2, 1, 3 against 1, 2, 3), so a mix-up
    // of qualify and final shows in the name, the date or the competitor numbers.
    CRaceState qualify = Run(CRunType::Qualify, "Spring qualify", {2, 1, 3}, kSaturday);
    CRaceState final = Run(CRunType::Final, "Spring", {1, 2, 3}, kSunday);
    // The saved runs must be in the results before the picker opens, since it is by their ids that
    // the handler chooses them.
    dialogs.pickQualify = int(AddResult(qualify));
    dialogs.pickFinal = int(AddResult(final));
    const int cup = AddChampionship("Cup", "", CRunType::Formula1, 0);
    Select(cup);
    Add();
    EXPECT_EQ(1, dialogs.pickerCalls);
    ASSERT_EQ(1u, ui().championshipEvents->GetRowCount());
    CRow row = ui().championshipEvents->GetRow(0);
    EXPECT_STREQ("Spring", row["name"].toString().c_str());
    EXPECT_STREQ("2026-05-03", row["date"].toString().c_str());
    // Set because a qualify was chosen; an event with a final alone has it false.
    EXPECT_TRUE(row["grid"].toBool());
    EXPECT_TRUE(row["constructors"].toBool());
    EXPECT_EQ(Uid(cup), row["championship_uid"].toInt64());

    // Read before the wait for the standings: the stored event does not depend on their
    // calculation.
    const QJsonArray events = Check(OpenChampionship())["events"].toArray();
    ASSERT_EQ(1, events.size());
    const QJsonObject stored = events[0].toObject();
    // The stored forms as the row holds them, and the runs they are.
    EXPECT_EQ(Base64(row["qualify"].toByteArray()), stored["qualify"].toString().toStdString());
    EXPECT_EQ(Base64(row["final"].toByteArray()), stored["final"].toString().toStdString());
    // Reads each blob back as a run and compares it with the run it was made from, since equal
    // bytes in table and file would not show that the right run went into each column.
    for (const char* column : {"qualify", "final"})
    {
        CRaceState run;
        CStream in(row[column].toByteArray(), 0);
        ASSERT_TRUE(run.Read(in)) << column;
        CRaceState& original = std::string(column) == "qualify" ? qualify : final;
        EXPECT_STREQ(original.name.c_str(), run.name.c_str());
        CArray<CLapRecord> a, b;
        original.GetLapRecords(a);
        run.GetLapRecords(b);
        // An assertion, because the loop below indexes both arrays by the first one's count.
        ASSERT_EQ(a.count, b.count) << column;
        for (unsigned i = 0; i < a.count; ++i)
            EXPECT_STREQ(a[i].competitor.number.c_str(), b[i].competitor.number.c_str()) << column << i;
    }
    EXPECT_EQ("Spring", stored["name"].toString().toStdString());
    EXPECT_EQ("2026-05-03", stored["date"].toString().toStdString());

    // The calculation starts with a delay after the event is added, so checking the table straight
    // away would find it empty.
    ASSERT_TRUE(WaitForStandings());
    // Points follow the final's order 1, 2, 3. Number 2 won the qualify and still shows 18, the
    // points of second place.
    EXPECT_EQ((std::vector<std::string>{"1|1|25|25", "2|2|18|18", "3|3|15|15"}),
              Standings({"pos", "number", "race_0", "total"}));
}

// Only a final: no qualify, no grid bonus, the final's date and name.
TEST_F(CChampionshipsTest, AnEventWithOnlyAFinal)
{
    app().dbChampionshipSelected(0, QStringLiteral("Season"));
    CRaceState final = Run(CRunType::Final, "Summer", {1, 2}, kSunday);
    // pickQualify keeps its initial -1, so the picker is accepted with a final and no qualify.
    dialogs.pickFinal = int(AddResult(final));
    Select(AddChampionship("Cup", "", CRunType::Formula1, 0));
    Add();
    ASSERT_EQ(1u, ui().championshipEvents->GetRowCount());
    CRow row = ui().championshipEvents->GetRow(0);
    // A missing qualify is an empty blob, not an empty run in serialised form.
    EXPECT_EQ(0u, row["qualify"].toByteArray().count);
    EXPECT_FALSE(row["grid"].toBool());
    EXPECT_STREQ("Summer", row["name"].toString().c_str());
    EXPECT_STREQ("2026-05-03", row["date"].toString().c_str());
}

// Nothing is added without exactly one selected championship, without a final, when the picker
// or the row form is cancelled.
TEST_F(CChampionshipsTest, EventsAreAddedOnlyWithOneChampionshipAFinalAndBothDialogsAccepted)
{
    app().dbChampionshipSelected(0, QStringLiteral("Season"));
    CRaceState final = Run(CRunType::Final, "Summer", {1, 2}, kSunday);
    const int finalId = int(AddResult(final));
    const int a = AddChampionship("A", "", CRunType::Formula1, 0);
    const int b = AddChampionship("B", "", CRunType::Formula1, 0);
    // One way of not adding an event. prepare changes the selection or the dialogs' answers,
    // starting from answers that would add one.
    struct SCase
    {
        const char* what;
        std::function<void()> prepare;
        // How often the picker may open: 0 where the selection alone refuses, 1 where the refusal
        // comes in the picker or after it.
        int pickerCalls;
    };
    // The lambdas hold references to the locals above, so the list must not outlive them. For two
    // selected rows the second is added through the view's selection model, after SelectRow has
    // chosen the first.
    const std::vector<SCase> cases = {
        {"none selected", [&] { ui().championships->ClearSelection(); }, 0},
        {"two selected",
         [&] {
             ui().championships->SelectRow(a, false);
             QTableView* view = ui().championships->GetTableView();
             view->selectionModel()->select(view->model()->index(b, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
         },
         0},
        {"no final", [&] { Select(a); dialogs.pickFinal = -1; }, 1},
        {"picker cancelled", [&] { Select(a); dialogs.pickQualify = -2; }, 1},
        {"form cancelled", [&] { Select(a); dialogs.pickFinal = finalId; dialogs.acceptForm = false; }, 1},
    };
    for (const SCase& c : cases)
    {
        // The defaults come before prepare, which then spoils exactly one thing. In the other
        // order they would undo it.
        dialogs.pickerCalls = 0;
        dialogs.pickQualify = -1;
        dialogs.pickFinal = finalId;
        dialogs.acceptForm = true;
        c.prepare();
        Add();
        EXPECT_EQ(c.pickerCalls, dialogs.pickerCalls) << c.what;
        // All cases share one table, so an event added by one case also fails the cases after it.
        EXPECT_EQ(0u, ui().championshipEvents->GetRowCount()) << c.what;
    }
}

// Clicking a championship shows its events only; no selection hides them all and leaves the
// standings as they were.
TEST_F(CChampionshipsTest, ClickingShowsTheChampionshipsEventsAndMinusOneHidesThem)
{
    app().dbChampionshipSelected(0, QStringLiteral("Season"));
    const int a = AddChampionship("A", "", CRunType::Formula1, 0);
    const int b = AddChampionship("B", "", CRunType::Formula1, 0);
    // Rows 0 and 2 belong to A and row 1 to B, so the events of one championship do not stand
    // together.
    for (int championship : {a, b, a})
    {
        CRow event = ui().championshipEvents->GetColumns();
        event["championship_uid"] = CVariant(Uid(championship));
        event["name"] = CVariant(CString(championship == a ? "EA" : "EB"));
        CRaceState final = Run(CRunType::Final, "F", {1, 2}, kSunday);
        event["final"] = CVariant(final.toByteArray(0, false));
        ASSERT_TRUE(ui().championshipEvents->Insert(event));
    }
    const auto visible = [&] {
        std::vector<bool> shown;
        // Goes through all rows, the hidden ones too: clicking filters the view and removes
        // nothing from the table.
        for (unsigned i = 0; i < ui().championshipEvents->GetRowCount(); ++i)
            shown.push_back(ui().championshipEvents->IsRowVisible(int(i)));
        return shown;
    };
    app().championshipClicked(b);
    EXPECT_EQ((std::vector<bool>{false, true, false}), visible());
    app().championshipClicked(a);
    EXPECT_EQ((std::vector<bool>{true, false, true}), visible());
    // A has two events with the same result, so the winner has 25 + 25 = 50 and the second 18 + 18
    // = 36. B's event has columns of its own and must not be counted in.
    const std::vector<std::string> standings = {"1|1|25|25|50", "2|2|18|18|36"};
    EXPECT_EQ(standings, Standings({"pos", "number", "race_0", "race_1", "total"}));
    // -1 is the index for no championship.
    app().championshipClicked(-1);
    EXPECT_EQ((std::vector<bool>{false, false, false}), visible());
    EXPECT_EQ(standings, Standings({"pos", "number", "race_0", "race_1", "total"}));
}

// A copy goes only to a new name inside the folder: other targets are refused and change no
// file; a good copy is the source byte for byte and is opened.
TEST_F(CChampionshipsTest, CopiesGoOnlyToNewNamesInsideTheFolder)
{
    app().dbChampionshipSelected(0, QStringLiteral("Source"));
    AddChampionship("Cup", "", CRunType::Formula1, 0);
    // Opening a new name creates its database, which gives the refused copies an existing file to
    // run into. "Source" is then opened again.
    app().dbChampionshipSelected(0, QStringLiteral("Taken"));
    app().dbChampionshipSelected(0, QStringLiteral("Source"));
    const std::string source = Championship("Source");
    const std::string event = EventDatabase();
    const std::string before = settingswindow::Sha256(source);
    const std::string taken = settingswindow::Sha256(Championship("Taken"));
    const std::string eventBefore = settingswindow::Sha256(event);
    // Hidden files are listed as well, so a leftover under a dotted name would also change the
    // list.
    const auto folder = [&] {
        return QDir(QString::fromStdString(UserFile("championships"))).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    };
    QStringList files = folder();
    // A path that climbs out of the folder to the event database, an absolute path, and a name
    // already in use.
    for (const char* target : {"../events/Event", "/abs/x", "Taken"})
    {
        app().dbChampionshipCopied(0, QStringLiteral("Source"), QString::fromUtf8(target));
        // After a refusal the source stays the open database.
        EXPECT_EQ(source, OpenChampionship()) << target;
        EXPECT_FALSE(FileExists(CString("/abs/x"))) << target;
    }
    EXPECT_EQ(taken, settingswindow::Sha256(Championship("Taken")));
    EXPECT_EQ(eventBefore, settingswindow::Sha256(event));
    EXPECT_EQ(before, settingswindow::Sha256(source));
    EXPECT_EQ(files, folder());

    app().dbChampionshipCopied(0, QStringLiteral("Source"), QStringLiteral("Copy"));
    EXPECT_EQ(Championship("Copy"), OpenChampionship());
    // A SHA-256 digest is 64 hex digits, and only these are compared, because the two results are
    // for different paths. The comparisons above set a file against itself and can use the whole
    // text.
    EXPECT_EQ(before.substr(0, 64), settingswindow::Sha256(Championship("Copy")).substr(0, 64));
    ASSERT_EQ(1u, ui().championships->GetRowCount());
    EXPECT_STREQ("Cup", ui().championships->GetRow(0)["name"].toString().c_str());
    // The new copy is the only change expected in the folder; sorting puts it where the
    // name-ordered listing has it.
    files.append(QStringLiteral("Copy"));
    files.sort();
    EXPECT_EQ(files, folder());
}

// A name with backslashes opens the file of the name with forward slashes.
TEST_F(CChampionshipsTest, BackslashNamesOpenTheForwardSlashFile)
{
    // The subfolder is made beforehand; the test is about how names are turned into paths.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(UserFile("championships/season"))));
    app().dbChampionshipSelected(0, QStringLiteral("season/Cup"));
    AddChampionship("Winter", "", CRunType::Formula1, 0);
    app().dbChampionshipSelected(0, QStringLiteral("Other"));
    // The literal holds a single backslash. Finding "Winter" afterwards shows that the existing
    // file was opened and not a new, empty one.
    app().dbChampionshipSelected(0, QStringLiteral("season\\Cup"));
    EXPECT_EQ(Championship("season/Cup"), OpenChampionship());
    ASSERT_EQ(1u, ui().championships->GetRowCount());
    EXPECT_STREQ("Winter", ui().championships->GetRow(0)["name"].toString().c_str());
    // A copy named with backslashes is the file that is then opened.
    app().dbChampionshipCopied(0, QStringLiteral("season/Cup"), QStringLiteral("season\\Copy"));
    EXPECT_EQ(Championship("season/Copy"), OpenChampionship());
    ASSERT_EQ(1u, ui().championships->GetRowCount());
    EXPECT_STREQ("Winter", ui().championships->GetRow(0)["name"].toString().c_str());
    // On Linux a backslash is an ordinary character in a file name, so a name that was not
    // converted would leave a file literally called "season\Copy" in the folder.
    EXPECT_FALSE(FileExists(CString(Championship("season\\Copy").c_str())));
}

// The constructors' page: switching to it, and each of its controls, rebuilds the table.
TEST_F(CChampionshipsTest, TheConstructorsPageFollowsItsControls)
{
    app().dbChampionshipSelected(0, QStringLiteral("Season"));
    const int cup = AddChampionship("Cup", "", CRunType::Formula1, 0);
    CRow event = ui().championshipEvents->GetColumns();
    event["championship_uid"] = CVariant(Uid(cup));
    event["name"] = CVariant(CString("R1"));
    event["date"] = CVariant(CString("2026-05-03"));
    // The event does not pass through the picker here, so the flag that AddingAnEvent finds set is
    // given by hand.
    event["constructors"] = CVariant(true);
    CRaceState final = Run(CRunType::Final, "R1", {1, 3, 2, 4}, kSunday);
    event["final"] = CVariant(final.toByteArray(0, false));
    ASSERT_TRUE(ui().championshipEvents->Insert(event));
    // The enumeration's value is used as the index in the combo box, so the two must be in the
    // same order.
    ui().constrScoringModel->setCurrentIndex(CRunType::Formula1);
    ui().constrColumn->setCurrentIndex(0);
    ui().constrRows->setValue(1);
    // A tab widget signals only a change of page. Going to page 0 first makes the step to page 1 a
    // change, whichever page was showing.
    ui().tabWidgetChampionships->setCurrentIndex(0);
    ui().tabWidgetChampionships->setCurrentIndex(1);
    // Reads the table anew at each call, so the same lambda serves after every change of a
    // control.
    const auto table = [&] {
        std::vector<std::string> lines;
        CTableEditor* t = ui().constructorsResult;
        for (unsigned i = 0; i < t->GetRowCount(); ++i)
        {
            CRow row = t->GetRow(int(i));
            lines.push_back(std::string(row["pos"].toString().c_str()) + "|" + row["constructor"].toString().c_str() +
                            "|" + row["score_0"].toString().c_str() + "|" + row["total"].toString().c_str());
        }
        return lines;
    };
    // Odd: 1 and 3 first and second; Even: 2 third, 4 fourth.
    EXPECT_EQ((std::vector<std::string>{"1|Odd|25|25", "2|Even|15|15"}), table());
    // Two competitors of each constructor now count: Odd has 25 + 18 = 43 and Even 15 + 12 = 27.
    // With one, only the best of each did, 25 and 15.
    ui().constrRows->setValue(2);
    EXPECT_EQ((std::vector<std::string>{"1|Odd|43|43", "2|Even|27|27"}), table());
    // The number of rows stays at 2, so only the points change.
    ui().constrScoringModel->setCurrentIndex(CRunType::Crosskart);
    EXPECT_EQ((std::vector<std::string>{"1|Odd|17|17", "2|Even|8|8"}), table());
    // Index -1 leaves the box without a model, and the table is emptied instead of keeping the
    // last result.
    ui().constrScoringModel->setCurrentIndex(-1);
    EXPECT_EQ(0u, ui().constructorsResult->GetRowCount());
}

// "Add DNQ competitors": the group's competitors past the final's 8, from its heat points, join
// the final as DNQ at their places 9, 10 and 11.
TEST_F(CChampionshipsTest, NonQualifiedCompetitorsJoinTheFinalFromTheHeatPoints)
{
    app().dbChampionshipSelected(0, QStringLiteral("Season"));
    for (unsigned i = 0; i < 11; ++i)
    {
        const std::string name = "C" + std::to_string(i);
        ASSERT_TRUE(AddRow(ui().competitors, {{"firstname", name.c_str()}, {"surname", "S"}, {"racinggroup", "G"}}));
    }
    // The uids that the database gave the competitors, in table order; this is also the finishing
    // order of the qualifying.
    std::vector<unsigned> all;
    for (unsigned i = 0; i < 11; ++i)
        all.push_back(ui().competitors->GetRow(int(i))["uid"].toUInt());
    CRaceState qualifying = Run(CRunType::Qualify, "Q", all, kSaturday);
    CStartingOrderSettings so;
    // Ties the group to its qualifying, from which the heat points are worked out for all eleven.
    so.qualifyUid = AddResult(qualifying);
    ASSERT_TRUE(AddRow(ui().groups, {{"name", "G"}}));
    ASSERT_TRUE(app().saveSo(CString("G"), so));
    // The view takes the group's settings as the operator's choice of the group gives them.
    const int group = ui().soGroup->findText(QStringLiteral("G"));
    // findText gives -1 when the group is not in the list.
    ASSERT_LE(0, group);
    // The slot is called directly, so it runs even if the box already shows this group, when
    // setting the index would signal nothing.
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "on_soGroup_currentIndexChanged", Q_ARG(int, group)));
    // Only the first 8 of the 11 take part, so the ones at indexes 8, 9 and 10 are left to be
    // added.
    CRaceState final = Run(CRunType::Final, "F", std::vector<unsigned>(all.begin(), all.begin() + 8), kSunday);
    dialogs.pickFinal = int(AddResult(final));
    // The last argument sets "nonqualified", the column that asks for the missing competitors to
    // be added.
    Select(AddChampionship("Cup", "", CRunType::Formula1, 0, true));
    Add();
    ASSERT_EQ(11u, ui().soHeatPoints->GetRowCount());
    ASSERT_EQ(1u, ui().championshipEvents->GetRowCount());
    CRaceState stored;
    CStream in(ui().championshipEvents->GetRow(0)["final"].toByteArray(), 0);
    ASSERT_TRUE(stored.Read(in));
    // 8 that raced and 3 that were added.
    ASSERT_EQ(11u, stored.GetLapRecordCount());
    for (unsigned i = 0; i < 11; ++i)
    {
        CLapRecord r;
        ASSERT_TRUE(stored.GetLapRecord(i, r));
        // Records 0 to 7 keep flag 0. Index 8 is the first added one, with pos 9 and grid 9.
        EXPECT_EQ(i < 8 ? 0 : int(CEvent::DidNotQualify), r.flag) << i;
        if (i >= 8)
        {
            EXPECT_EQ(i + 1, r.pos) << i;
            EXPECT_EQ(i + 1, r.grid) << i;
            // The added records must be the competitors at the same places in the heat points, not
            // just any three.
            EXPECT_STREQ(ui().soHeatPoints->GetRow(int(i))["firstname"].toString().c_str(),
                         r.competitor.firstname.c_str())
                << i;
        }
    }
}

// Opening a championship database lists its events oldest first, by name within a day, and the
// standings take their columns in that order.
TEST_F(CChampionshipsTest, EventsAreListedOldestFirstAndTheStandingsFollow)
{
    app().dbChampionshipSelected(0, QStringLiteral("Season"));
    const int cup = AddChampionship("Cup", "", CRunType::Formula1, 0);
    // Inserted in the reverse of the expected order, so neither the order of insertion nor an
    // order by date alone would pass.
    for (const char* dateAndName : {"2026-05-10 Late", "2026-05-03 Early", "2026-05-03 Another"})
    {
        const std::string text(dateAndName);
        CRow event = ui().championshipEvents->GetColumns();
        event["championship_uid"] = CVariant(Uid(cup));
        // The date is the first ten characters; position 10 is the space, and the name starts at
        // 11.
        event["date"] = CVariant(CString(text.substr(0, 10).c_str()));
        event["name"] = CVariant(CString(text.substr(11).c_str()));
        // All finals have the same start time, so the order can only come from the event's date
        // and name columns.
        CRaceState final = Run(CRunType::Final, "F", {1, 2}, kSunday);
        event["final"] = CVariant(final.toByteArray(0, false));
        ASSERT_TRUE(ui().championshipEvents->Insert(event));
    }
    // The sorting is part of opening the database, so it is left and opened again before the list
    // is read.
    app().dbChampionshipSelected(0, QStringLiteral("Other"));
    app().dbChampionshipSelected(0, QStringLiteral("Season"));
    std::vector<std::string> listed;
    for (unsigned i = 0; i < ui().championshipEvents->GetRowCount(); ++i)
        listed.push_back(ui().championshipEvents->GetRow(int(i))["name"].toString().c_str());
    EXPECT_EQ((std::vector<std::string>{"Another", "Early", "Late"}), listed);
    Select(cup);
    // The column names race_0, race_1 and race_2 are fixed by place; the caption carries the
    // event's name and so tells which event took which column.
    CRow columns = ui().championshipResults->GetColumns();
    std::vector<std::string> captions;
    for (const char* name : {"race_0", "race_1", "race_2"})
        captions.push_back(columns.GetColumn(CString(name)).GetCaption().c_str());
    EXPECT_EQ((std::vector<std::string>{"Another", "Early", "Late"}), captions);
}
