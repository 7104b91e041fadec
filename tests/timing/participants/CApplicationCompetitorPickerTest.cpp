// The competitor picker and the participant table picker, and what the main window does with a
// pick: competitor data copied into the transponder and rental tables, participants put onto
// the live run's grid and competitors sent into the run at pit-in. The whole window in its own
// home; stored rows read back with the sqlite3 CLI, logged events decoded in Python.

#include "common/feeds/CSlaveEvent.h"
#include "common/race/CDriver.h"
#include "common/tls/CSecureSocket.h"
#include "common/widgets/CTableEditor.h"
#include "tests/timing/EventPumpTestKit.h"
#include "tests/timing/MasterEventsKit.h"
#include "timing/dialogs/CSelectCompetitorTable.h"
#include "timing/participants/CSelectCompetitor.h"
// The TLS tests' certificate kit, from this binary's data folder.
#define LW_CERTKIT_SCRIPT LW_TEST_DATA_DIR "/../../tls/data/certkit.sh"
#include "tests/tls/CertKit.h"
#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

typedef std::initializer_list<std::pair<const char*, const char*>> CCells;

// Every dialog of a test in one place: each kind answered by its own function, in the order
// they come; a kind without an answer is rejected.
class CPickerAnswers : public settingswindow::CAnswers
{
public:
    int exec(QDialog* dialog) override
    {
        const std::string name = dialog->objectName().toStdString();
        opened.push_back(name);
        std::function<int(QDialog*)> answer;
        if (name == "CSelectCompetitorTable")
            answer = table;
        else if (name == "CSelectCompetitor")
            answer = picker;
        else
            answer = form;
        return answer ? answer(dialog) : int(QDialog::Rejected);
    }
    std::function<int(QDialog*)> table, picker, form;
    std::vector<std::string> opened;
};

void Press(QDialog* dialog, const char* name)
{
    QAbstractButton* button = dialog->findChild<QAbstractButton*>(QString::fromUtf8(name));
    ASSERT_NE(nullptr, button) << name;
    button->click();
}

// The picker's rows chosen as the operator does: selected, then "Select".
std::function<int(QDialog*)> PickRows(std::vector<int> rows)
{
    return [rows](QDialog* dialog)
    {
        CSelectCompetitor* picker = qobject_cast<CSelectCompetitor*>(dialog);
        EXPECT_NE(nullptr, picker);
        if (!picker)
            return int(QDialog::Rejected);
        QTableView* view = picker->table()->GetTableView();
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        Press(dialog, "pushButton");
        return dialog->result();
    };
}

std::function<int(QDialog*)> ChooseTable(const char* button)
{
    return [button](QDialog* dialog)
    {
        Press(dialog, button);
        return dialog->result();
    };
}

// A row form: the fields typed (a combo's item chosen by its text), then OK or Cancel.
std::function<int(QDialog*)> FillForm(CCells cells, bool ok, std::function<void()> before = nullptr)
{
    std::vector<std::pair<std::string, std::string>> typed(cells.begin(), cells.end());
    return [typed, ok, before](QDialog* dialog)
    {
        for (const auto& cell : typed)
        {
            QWidget* field = dialog->findChild<QWidget*>(QString::fromStdString(cell.first));
            EXPECT_NE(nullptr, field) << cell.first;
            if (QComboBox* combo = qobject_cast<QComboBox*>(field))
            {
                const int at = combo->findText(QString::fromStdString(cell.second));
                EXPECT_GE(at, 0) << cell.second;
                combo->setCurrentIndex(at);
            }
            else if (QLineEdit* edit = qobject_cast<QLineEdit*>(field))
                edit->setText(QString::fromStdString(cell.second));
        }
        if (before)
            before();
        QDialogButtonBox* box = dialog->findChild<QDialogButtonBox*>();
        EXPECT_NE(nullptr, box);
        if (!box)
            return int(QDialog::Rejected);
        box->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        return dialog->result();
    };
}

class CPickerTest : public eventpump::CPumpTest
{
public:
    std::string CompetitorDb() { return UserFile("competitors/Participants"); }
    std::string RentalDb() { return UserFile("rental/Rental"); }

    int Add(CTableEditor* table, CCells cells)
    {
        EXPECT_TRUE(AddRow(table, cells));
        return static_cast<int>(table->GetRowCount()) - 1;
    }
    std::string Text(CTableEditor* table, int row, const char* column)
    {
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
    // The picker's rows still shown, by their first names.
    static std::string Shown(CSelectCompetitor& picker)
    {
        std::string shown;
        CTableEditor* table = picker.table();
        for (unsigned i = 0; i < table->GetRowCount(); ++i)
            if (table->IsRowVisible(static_cast<int>(i)))
                shown += (shown.empty() ? "" : ",") + std::string(table->GetRow(static_cast<int>(i))["firstname"].toString().c_str());
        return shown;
    }
    // The events waiting in the queue, taken out.
    std::vector<CEvent> Queued()
    {
        std::vector<CEvent> events;
        CEvent event;
        while (g_decoderEvents.Pop(event))
            events.push_back(event);
        return events;
    }
    void OnlyTable(bool competitors, bool transponders, bool fixed)
    {
        ui().disableCompetitorDb->setChecked(!competitors);
        ui().disableTransponderDb->setChecked(!transponders);
        ui().disableFixedDb->setChecked(!fixed);
    }
    // The add-competitor slot as the button runs it (the button is enabled while a run goes).
    void AddCompetitor() { ASSERT_TRUE(QMetaObject::invokeMethod(&app(), "on_addCompetitor_clicked")); }
    int Sent() { return static_cast<int>(masterevents::Position(app().raceState)); }
    // Python's reading of the logged events (grid_check.py).
    QJsonArray GridCheck()
    {
        const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                                           "/grid_check.py' '" + EventDatabase() + "'");
        return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object()["events"].toArray();
    }

    CPickerAnswers dialogs;
};

// ---- The table picker ----

struct STableCase
{
    bool competitors, transponders, fixed;
    const char* press; // nullptr: left alone
    int result;
    int table;
};

class CTablePickerTest : public ::testing::TestWithParam<STableCase>
{
};

TEST_P(CTablePickerTest, ChoosesTheOnlyTableItselfRejectsWithoutOneAndHandsBackThePressedOne)
{
    TestApp();
    const STableCase c = GetParam();
    CSelectCompetitorTable dialog(c.competitors, c.transponders, c.fixed, nullptr);
    EXPECT_EQ("Select participant type", dialog.windowTitle().toStdString());
    bool pressedLate = false;
    if (c.press)
        QTimer::singleShot(400, &dialog, [&] { pressedLate = true; Press(&dialog, c.press); });
    // A dialog that never ends on its own is closed at last, as Rejected.
    QTimer::singleShot(10000, &dialog, [&] { dialog.reject(); });
    const int result = dialog.exec();
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.table, dialog.table);
    EXPECT_EQ(c.press != nullptr, pressedLate) << "the dialog waits for a press with two tables or more";
}

INSTANTIATE_TEST_SUITE_P(
    Tables, CTablePickerTest,
    ::testing::Values(STableCase{false, true, false, nullptr, QDialog::Accepted, 2},
                      STableCase{true, false, false, nullptr, QDialog::Accepted, 1},
                      STableCase{false, false, true, nullptr, QDialog::Accepted, 3},
                      STableCase{false, false, false, nullptr, QDialog::Rejected, 0},
                      STableCase{true, true, true, "Fixed", QDialog::Accepted, 3},
                      STableCase{true, false, true, "Competitors", QDialog::Accepted, 1}));

// ---- The competitor picker ----

TEST_F(CPickerTest, NameFilterFindsFirstNamesSurnamesAndNumbersInAnyCaseTheRegIdFilterReplacesIt)
{
    CTableEditor* competitors = ui().competitors;
    Add(competitors, {{"firstname", "Anna"}, {"surname", "Berg"}, {"number", "1"}, {"regid", "501"}});
    Add(competitors, {{"firstname", "Pekka"}, {"surname", "HANNU"}, {"number", "2"}, {"regid", "502"}});
    Add(competitors, {{"firstname", "Zed"}, {"surname", "Ann"}, {"number", "3"}, {"regid", "613"}});
    Add(competitors, {{"firstname", "Num"}, {"surname", "Ber"}, {"number", "ANN7"}, {"regid", "5021"}});
    Add(competitors, {{"firstname", "Ärje"}, {"surname", "Öst"}, {"number", "4"}, {"regid", "700"}});
    Add(competitors, {{"firstname", "Ωmega"}, {"surname", "Σ"}, {"number", "5"}, {"regid", "701"}});
    Add(competitors, {{"firstname", "Other"}, {"surname", "One"}, {"number", "6"}, {"regid", "702"}});
    CSelectCompetitor picker(&app());
    ASSERT_TRUE(picker.SetData(competitors));
    ASSERT_EQ(7u, picker.table()->GetRowCount());
    QLineEdit* name = picker.findChild<QLineEdit*>("lineEdit");
    QLineEdit* regId = picker.findChild<QLineEdit*>("regId");
    ASSERT_TRUE(name && regId);
    struct SCase
    {
        QLineEdit* field;
        const char* typed;
        const char* shown;
    };
    const SCase cases[] = {
        {name, "ANN", "Anna,Pekka,Zed,Num"},
        {name, "ann", "Anna,Pekka,Zed,Num"},
        // The rows and the typed text are folded alike, in every alphabet.
        {name, "ä", "Ärje"},
        {name, "Ä", "Ärje"},
        {name, "öst", "Ärje"},
        {name, "Ωmega", "Ωmega"},
        {name, "ωMEGA", "Ωmega"},
        {name, "σ", "Ωmega"},
        {name, "ς", "Ωmega"},
        {name, "", "Anna,Pekka,Zed,Num,Ärje,Ωmega,Other"},
        // The registration ID filter decides alone once typed, and the last typed decides.
        {name, "zed", "Zed"},
        {regId, "502", "Pekka,Num"},
        {name, "other", "Other"},
        {regId, "", "Anna,Pekka,Zed,Num,Ärje,Ωmega,Other"},
    };
    for (const SCase& c : cases)
    {
        c.field->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(c.shown, Shown(picker)) << c.field->objectName().toStdString() << " '" << c.typed << "'";
    }
}

TEST_F(CPickerTest, DoubleClickPicksExactlyThatRowAndSelectWithNothingSelectedStaysOpen)
{
    for (const char* first : {"A", "B", "C"})
        Add(ui().competitors, {{"firstname", first}});
    CSelectCompetitor picker(&app());
    ASSERT_TRUE(picker.SetData(ui().competitors));
    EXPECT_EQ("Select competitor", picker.windowTitle().toStdString());
    EXPECT_EQ(QSize(751, 533), picker.size());
    picker.show();
    ASSERT_TRUE(picker.findChild<QWidget*>("findFromServer")->isVisible()) << "shown by SetData";
    picker.table()->ClearSelection();
    Press(&picker, "pushButton");
    EXPECT_TRUE(picker.isVisible());
    EXPECT_EQ(0, picker.result());
    EXPECT_EQ(0u, picker.selection.count);

    Select(picker.table(), {0, 2});
    bool allowEdit = true;
    emit picker.table()->DoubleClicked(1, allowEdit);
    EXPECT_FALSE(allowEdit) << "no row form";
    EXPECT_EQ(QDialog::Accepted, picker.result());
    ASSERT_EQ(1u, picker.selection.count);
    EXPECT_EQ(1u, picker.selection[0]);
}

TEST_F(CPickerTest, SelectHandsBackTheSelectedRowsInAscendingOrder)
{
    for (const char* first : {"A", "B", "C", "D"})
        Add(ui().competitors, {{"firstname", first}});
    CSelectCompetitor picker(&app());
    ASSERT_TRUE(picker.SetData(ui().competitors));
    picker.findChild<QLineEdit*>("lineEdit")->setText("x"); // hiding rows keeps the indexes
    picker.findChild<QLineEdit*>("lineEdit")->setText("");
    Select(picker.table(), {3, 1});
    Press(&picker, "pushButton");
    EXPECT_EQ(QDialog::Accepted, picker.result());
    ASSERT_EQ(2u, picker.selection.count);
    EXPECT_EQ(1u, picker.selection[0]);
    EXPECT_EQ(3u, picker.selection[1]);
}

TEST_F(CPickerTest, AnEmptySourceRejectsAtOnce)
{
    CSelectCompetitor picker(&app());
    EXPECT_TRUE(picker.findChild<QWidget*>("findFromServer")->isHidden());
    EXPECT_FALSE(picker.SetData(ui().transponders));
    EXPECT_EQ(QDialog::Rejected, picker.result());
    CSelectCompetitor rows(&app());
    EXPECT_FALSE(rows.SetRows(CRows(ui().competitors->GetColumns())));
    EXPECT_EQ(QDialog::Rejected, rows.result());
    EXPECT_TRUE(rows.findChild<QWidget*>("findFromServer")->isHidden());
    EXPECT_EQ(nullptr, rows.source);
}

TEST_F(CPickerTest, RentalCarChoicesAreTheEmptyOneAndOnePerCarFromTheCountersTable)
{
    Add(ui().fixed, {{"firstname", "Renter"}});
    const auto choices = [this]
    {
        CSelectCompetitor picker(&app());
        EXPECT_TRUE(picker.SetData(ui().fixed));
        const CComboItems all = picker.table()->GetComboItems();
        const CStringArray* items = all.Find(CString("fixed_uid"));
        std::string text;
        for (unsigned i = 0; items && i < items->count; ++i)
            text += (i ? ";" : "") + std::string((*items)[i].c_str());
        return items ? text : std::string("none");
    };
    EXPECT_EQ("|0", choices());
    Add(ui().fixedCounters, {{"description", "Kart 1"}, {"transponder_1", "9001"}});
    Add(ui().fixedCounters, {{"description", "Kart 2"}, {"transponder_1", "9002"}});
    const std::string uids = Cli(RentalDb(), "SELECT group_concat(uid, ',') FROM (SELECT uid FROM counters ORDER BY uid)");
    const size_t comma = uids.find(',');
    ASSERT_NE(std::string::npos, comma) << uids;
    EXPECT_EQ("|0;Kart 1|" + uids.substr(0, comma) + ";Kart 2|" + uids.substr(comma + 1), choices());
    EXPECT_GE(LineIndex("Kart 2|"), 0) << "each item logged";

    // A table without a rental-car link gets no list.
    Add(ui().competitors, {{"firstname", "C"}});
    CSelectCompetitor picker(&app());
    ASSERT_TRUE(picker.SetData(ui().competitors));
    EXPECT_EQ(nullptr, picker.table()->GetComboItems().Find(CString("fixed_uid")));
}

// ---- The registry lookup ----

class CPickerRegistryTest : public CPickerTest
{
protected:
    void SetUp() override
    {
        CPickerTest::SetUp();
        if (!peers::HasProgram("/usr/bin/python3"))
            GTEST_SKIP() << "python3 is needed";
        ASSERT_FALSE(certkit::Folder().empty()) << "openssl could not make the test certificates";
        registry = std::make_unique<peers::CPeerProcess>(std::vector<std::string>{
            "/usr/bin/python3", std::string(LW_TEST_DATA_DIR) + "/registry_regid.py",
            certkit::Path("p256", ".chain.pem"), certkit::Path("p256", ".key")});
        ASSERT_GT(registry->port, 0);
        CSecureSocket::SetTrustFolder(CString(certkit::TrustFolder().c_str()));
        CDriver::SetRegistrySettings(CString("https://localhost:%").Arg(registry->port), CString("track"),
                                     CString("pw"));
    }
    void TearDown() override
    {
        CDriver::SetRegistrySettings(CString(), CString(), CString());
        CSecureSocket::SetTrustFolder(CString());
        registry.reset();
        CPickerTest::TearDown();
    }
    std::unique_ptr<peers::CPeerProcess> registry;
};

TEST_F(CPickerRegistryTest, AnIdInTheTableUpdatesThatRowAfterItsFormAndPicksIt)
{
    Add(ui().competitors, {{"firstname", "First"}, {"regid", "11"}});
    Add(ui().competitors, {{"firstname", "Old"}, {"surname", "Name"}, {"regid", "4242"}});
    CSelectCompetitor picker(&app());
    ASSERT_TRUE(picker.SetData(ui().competitors));
    picker.findChild<QLineEdit*>("regId")->setText("4242");
    dialogs.form = FillForm({}, true);
    Press(&picker, "findFromServer");
    EXPECT_EQ(1u, dialogs.opened.size()) << "the row form";
    EXPECT_EQ(QDialog::Accepted, picker.result());
    ASSERT_EQ(1u, picker.selection.count);
    EXPECT_EQ(1u, picker.selection[0]);
    EXPECT_EQ("Reg|Istry|77|4242",
              Cli(CompetitorDb(), "SELECT firstname||'|'||surname||'|'||number||'|'||regid FROM competitors "
                                  "WHERE regid='4242'"));
    EXPECT_EQ("2", Cli(CompetitorDb(), "SELECT count(*) FROM competitors"));
}

TEST_F(CPickerRegistryTest, ANewIdIsAppendedAndItsIndexPickedACancelledFormKeepsThePickerOpen)
{
    Add(ui().competitors, {{"firstname", "First"}, {"regid", "11"}});
    CSelectCompetitor picker(&app());
    ASSERT_TRUE(picker.SetData(ui().competitors));
    picker.show();
    picker.findChild<QLineEdit*>("regId")->setText("9191");
    dialogs.form = FillForm({}, false);
    Press(&picker, "findFromServer");
    EXPECT_TRUE(picker.isVisible());
    EXPECT_EQ(0u, picker.selection.count);
    EXPECT_EQ("1", Cli(CompetitorDb(), "SELECT count(*) FROM competitors"));

    dialogs.form = FillForm({}, true);
    Press(&picker, "findFromServer");
    EXPECT_EQ(QDialog::Accepted, picker.result());
    ASSERT_EQ(1u, picker.selection.count);
    EXPECT_EQ(1u, picker.selection[0]);
    EXPECT_EQ("Reg|9191", Cli(CompetitorDb(), "SELECT firstname||'|'||regid FROM competitors ORDER BY uid DESC LIMIT 1"));
}

TEST_F(CPickerRegistryTest, AnUnknownOrMissingIdSaysSoAndPicksNothing)
{
    Add(ui().competitors, {{"firstname", "First"}, {"regid", "11"}});
    struct SCase
    {
        const char* typed;
        const char* said;
    };
    const SCase cases[] = {
        {"404", "warning Information: Competitor data not found from the server?"},
        {"", "warning Information: Please fill registration ID first!"},
        {"0", "warning Information: Please fill registration ID first!"},
        {"12a", "warning Information: Please fill registration ID first!"},
    };
    for (const SCase& c : cases)
    {
        CSelectCompetitor picker(&app());
        ASSERT_TRUE(picker.SetData(ui().competitors));
        picker.findChild<QLineEdit*>("regId")->setText(c.typed);
        dialogs.asked.clear();
        Press(&picker, "findFromServer");
        EXPECT_EQ(std::vector<std::string>{c.said}, dialogs.asked) << c.typed;
        EXPECT_EQ(0u, picker.selection.count) << c.typed;
        EXPECT_EQ(0, picker.result()) << c.typed;
    }
    EXPECT_TRUE(dialogs.opened.empty()) << "no row form";
    EXPECT_EQ("1", Cli(CompetitorDb(), "SELECT count(*) FROM competitors"));
}

// ---- Competitor data into the other tables ----

TEST_F(CPickerTest, CopyIntoATransponderRowNeedsOneSelectedRowAndWritesOnlyItsColumns)
{
    Add(ui().competitors, {{"firstname", "Kim"}, {"surname", "Lap"}, {"class", "Senior"}});
    Add(ui().transponders, {{"transponder_1", "1001"}, {"shortnumber", "A1"}});
    Add(ui().transponders, {{"transponder_1", "1002"}, {"shortnumber", "B2"}});
    ui().transponders->ClearSelection();
    ui().findCompetitorToTransponder->click();
    EXPECT_EQ(std::vector<std::string>{"warning Information: Please select one row"}, dialogs.asked);
    EXPECT_TRUE(dialogs.opened.empty());

    Select(ui().transponders, {1});
    dialogs.picker = PickRows({0});
    dialogs.form = FillForm({{"shortnumber", "B3"}}, true);
    ui().findCompetitorToTransponder->click();
    EXPECT_EQ((std::vector<std::string>{"CSelectCompetitor", dialogs.opened.back()}), dialogs.opened);
    EXPECT_EQ("1001|A1\n1002|B3", Cli(RentalDb(), "SELECT transponder_1||'|'||shortnumber FROM "
                                                                "transponders ORDER BY uid"));
    EXPECT_EQ("0", Cli(CompetitorDb(), "SELECT ifnull(visitcount, 0) FROM competitors")) << "not a visit";
}

TEST_F(CPickerTest, OneCompetitorReplacesTheSelectedRentalParticipantKeepingItsCar)
{
    Add(ui().fixedCounters, {{"description", "Kart 1"}, {"transponder_1", "9001"}, {"number", "31"}});
    const std::string car = Cli(RentalDb(), "SELECT uid FROM counters");
    Add(ui().competitors, {{"firstname", "Kim"}, {"surname", "Lap"}, {"club", "KC"}, {"visitcount", "4"}});
    Add(ui().fixed, {{"firstname", "Other"}});
    Add(ui().fixed, {{"firstname", "Renter"}, {"fixed_uid", car.c_str()}, {"transponder_1", "9001"},
                     {"number", "31"}});
    Select(ui().fixed, {1});
    dialogs.picker = PickRows({0});
    dialogs.form = FillForm({}, true);
    emit ui().fixed->customMenu(QStringLiteral("Copy from competitor database ..."));
    EXPECT_EQ(2u, dialogs.opened.size());
    EXPECT_EQ("Other||||\nKim|KC|" + car + "|9001|31",
              Cli(CompetitorDb(), "SELECT firstname||'|'||ifnull(club,'')||'|'||ifnull(fixed_uid,'')||'|'||"
                              "ifnull(transponder_1,'')||'|'||ifnull(number,'') FROM fixed ORDER BY uid"));
    EXPECT_EQ("5", Cli(CompetitorDb(), "SELECT visitcount FROM competitors"));
}

TEST_F(CPickerTest, OneCompetitorWithoutBindingIsInsertedAndCompletedFromTheCarChosenInItsForm)
{
    Add(ui().fixedCounters, {{"description", "Kart 1"}, {"transponder_1", "9001"}, {"number", "31"}});
    Add(ui().fixedCounters, {{"description", "Kart 2"}, {"transponder_1", "9002"}, {"number", "32"}});
    Add(ui().competitors, {{"firstname", "Kim"}, {"surname", "Lap"}});
    Add(ui().fixed, {{"firstname", "Renter"}});
    Select(ui().fixed, {0});
    dialogs.picker = PickRows({0});
    // Cancelled: nothing stored, nor counted.
    dialogs.form = FillForm({}, false);
    ui().findCompetitorToFixed->click();
    EXPECT_EQ("1", Cli(CompetitorDb(), "SELECT count(*) FROM fixed"));
    EXPECT_EQ("0", Cli(CompetitorDb(), "SELECT ifnull(visitcount, 0) FROM competitors"));

    dialogs.form = FillForm({{"fixed_uid", "Kart 2"}}, true);
    ui().findCompetitorToFixed->click();
    EXPECT_EQ("Renter||\nKim|9002|32",
              Cli(CompetitorDb(), "SELECT firstname||'|'||ifnull(transponder_1,'')||'|'||ifnull(number,'') FROM fixed "
                              "ORDER BY uid"));
    EXPECT_EQ("1", Cli(CompetitorDb(), "SELECT visitcount FROM competitors"));
}

TEST_F(CPickerTest, SeveralCompetitorsAreInsertedWithoutFormsEachCountedOnce)
{
    for (const char* first : {"A", "B", "C", "D"})
        Add(ui().competitors, {{"firstname", first}, {"class", "Rental"}});
    dialogs.picker = PickRows({0, 1, 3});
    app().insertCompetitorInfo(ui().fixed, true);
    EXPECT_EQ(std::vector<std::string>{"CSelectCompetitor"}, dialogs.opened) << "no forms";
    EXPECT_EQ("A|Rental\nB|Rental\nD|Rental",
              Cli(CompetitorDb(), "SELECT firstname||'|'||class FROM fixed ORDER BY uid"));
    EXPECT_EQ("1,1,0,1", Cli(CompetitorDb(), "SELECT group_concat(ifnull(visitcount, 0), ',') FROM "
                                             "(SELECT visitcount FROM competitors ORDER BY uid)"));
}

// ---- Into the live run ----

TEST_F(CPickerTest, AddedCompetitorsAreGridEntriesOfTheRunAndOfTheSlavesWithoutTransponderNothing)
{
    Add(ui().competitors, {{"firstname", "Kim"}, {"transponder_1", "1001"}, {"number", "7"}});
    Add(ui().competitors, {{"firstname", "Nobody"}, {"number", "8"}});
    Add(ui().competitors, {{"firstname", "Lee"}, {"transponder_1", "1003"}, {"number", "9"}});
    OnlyTable(true, true, true);
    dialogs.table = ChooseTable("Competitors");
    dialogs.picker = PickRows({0, 1, 2});
    const int sent = Sent();
    ui().addCompetitor->setEnabled(true);
    ui().addCompetitor->click();
    EXPECT_EQ((std::vector<std::string>{"CSelectCompetitorTable", "CSelectCompetitor"}), dialogs.opened);
    EXPECT_EQ(2u, g_decoderEvents.Count());
    const std::vector<CSlaveEvent> slaves = masterevents::Since(app().raceState, static_cast<unsigned>(sent));
    ASSERT_EQ(2u, slaves.size());
    std::vector<unsigned long long> mirrored;
    for (const CSlaveEvent& event : slaves)
    {
        EXPECT_EQ(CSlaveEvent::TimingEvent, event.kind);
        EXPECT_EQ(8u, event.event.decoderInfo.location);
        mirrored.push_back(event.event.passing.transponder);
    }
    EXPECT_EQ((std::vector<unsigned long long>{1001, 1003}), mirrored);

    Pump();
    CArray<CLapRecord> records;
    ASSERT_EQ(2u, app().raceState.GetLapRecords(records));
    for (unsigned i = 0; i < records.count; ++i)
    {
        EXPECT_EQ(0u, records[i].lap) << i;
        EXPECT_EQ(1u, records[i].competitor.datasource) << i;
    }
    const QJsonArray logged = GridCheck();
    ASSERT_EQ(2, logged.size());
    for (const QJsonValue& value : logged)
    {
        const QJsonObject event = value.toObject();
        EXPECT_EQ(11, event["type"].toInt());
        EXPECT_EQ(8, event["location"].toInt());
        EXPECT_TRUE(event["crcOk"].toBool());
    }
    EXPECT_EQ(1001, logged[0].toObject()["transponder"].toInt());
    EXPECT_EQ(1003, logged[1].toObject()["transponder"].toInt());
}

TEST_F(CPickerTest, TheOnlyTableOfferedIsTakenAndNoneOfferedEndsTheAction)
{
    Add(ui().transponders, {{"transponder_1", "2001"}});
    OnlyTable(false, true, false);
    dialogs.table = [](QDialog* dialog) { return dialog->exec(); };
    dialogs.picker = PickRows({0});
    AddCompetitor();
    const std::vector<CEvent> queued = Queued();
    ASSERT_EQ(1u, queued.size());
    EXPECT_EQ(2001u, queued[0].passing.transponder);
    EXPECT_EQ(2u, queued[0].competitor.datasource);

    OnlyTable(false, false, false);
    dialogs.opened.clear();
    AddCompetitor();
    EXPECT_EQ(std::vector<std::string>{"CSelectCompetitorTable"}, dialogs.opened);
    EXPECT_TRUE(Queued().empty());
}

TEST_F(CPickerTest, ARentalParticipantWithoutCarIsAskedForItsCarAVanishedCarAddsNothing)
{
    Add(ui().fixedCounters, {{"description", "Kart 1"}, {"transponder_1", "9001"}, {"number", "31"}});
    Add(ui().fixedCounters, {{"description", "Kart 2"}, {"transponder_1", "9002"}, {"number", "32"}});
    Add(ui().fixed, {{"firstname", "Walk"}, {"surname", "In"}});
    OnlyTable(false, false, true);
    dialogs.table = ChooseTable("Fixed");
    dialogs.picker = PickRows({0});
    // Cancelled: skipped.
    dialogs.form = FillForm({{"fixed_uid", "Kart 2"}}, false);
    AddCompetitor();
    EXPECT_TRUE(Queued().empty());

    dialogs.form = FillForm({{"fixed_uid", "Kart 2"}}, true);
    AddCompetitor();
    std::vector<CEvent> queued = Queued();
    ASSERT_EQ(1u, queued.size());
    EXPECT_EQ(9002u, queued[0].passing.transponder);
    EXPECT_EQ(4u, queued[0].competitor.datasource);
    EXPECT_EQ("Walk|9002|32", Cli(CompetitorDb(), "SELECT firstname||'|'||transponder_1||'|'||number FROM fixed"));

    // Without a car again; the car chosen is gone before the form is stored.
    Add(ui().fixed, {{"firstname", "Late"}});
    dialogs.picker = PickRows({1});
    dialogs.form = FillForm({{"fixed_uid", "Kart 1"}}, true, [this] { ui().fixedCounters->RemoveRow(0); });
    settingswindow::LogLines().clear();
    AddCompetitor();
    EXPECT_TRUE(Queued().empty());
    EXPECT_GE(LineIndex("Can't find fixed counter record?"), 0);
}

TEST_F(CPickerTest, CopyToTheRunningEventPushesPitInPassingsTransponderZeroTooAndNothingToTheSlaves)
{
    Add(ui().competitors, {{"firstname", "Kim"}, {"transponder_1", "1001"}});
    Add(ui().competitors, {{"firstname", "Nobody"}});
    Add(ui().competitors, {{"firstname", "Lee"}, {"transponder_1", "1003"}});
    Select(ui().competitors, {1, 2});
    const int sent = Sent();
    emit ui().competitors->customMenu(QStringLiteral("Copy to running event ..."));
    const std::vector<CEvent> queued = Queued();
    ASSERT_EQ(2u, queued.size());
    EXPECT_EQ(0u, queued[0].passing.transponder);
    EXPECT_EQ(1003u, queued[1].passing.transponder);
    for (const CEvent& event : queued)
    {
        EXPECT_EQ(CEvent::Passing, event.type);
        EXPECT_EQ(4u, event.decoderInfo.location);
        EXPECT_FALSE(event.competitor.HasData());
    }
    EXPECT_EQ(sent, Sent());
    EXPECT_TRUE(dialogs.opened.empty());
}

} // namespace
