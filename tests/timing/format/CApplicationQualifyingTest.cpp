// The starting-order view of the whole window: a group's settings, its qualifying groups and the
// qualifying starting orders it stores, checked against a Python model of the same participant
// tables (qualify_model.py) and read back with the sqlite3 CLI; the settings dialog and the
// qualifying-group method dialog on their own.

#include "common/base/CFile.h"
#include "common/base/CStream.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/timing/EventPumpTestKit.h"
#include "timing/dialogs/CQualifyGroupGenMethod.h"
#include "timing/dialogs/CStartingOrderDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{

// Scripted answers to the dialogs the window opens: a test puts the operator's actions into run
// and the window gets run's result back as if the dialog had been closed by hand. The base class
// supplies the message box side, asked and answer.
class CViewAnswers : public settingswindow::CAnswers
{
public:
    // Dialogs other than the settings and method dialogs are rejected before they are counted, so
    // execCalls holds just those two kinds. With no run set the dialog counts as opened and
    // cancelled, which the cancel cases rely on.
    int exec(QDialog* dialog) override
    {
        // The window's start notice comes up whenever the view lets pending events run.
        if (!qobject_cast<CStartingOrderDialog*>(dialog) && !qobject_cast<CQualifyGroupGenMethod*>(dialog))
            return QDialog::Rejected;
        ++execCalls;
        return run ? run(dialog) : QDialog::Rejected;
    }
    int execCalls = 0;
    std::function<int(QDialog*)> run;
};

// Looks the widget up by type and object name below root. A miss is reported with the name looked
// for; an ASSERT could not be used here, since it needs a function that returns void.
template <class T> T* Widget(QObject* root, const char* name)
{
    T* widget = root->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(nullptr, widget) << name;
    return widget;
}

// The texts come in index order, so comparing them with a literal list checks the entries, their
// order and their number at once.
std::vector<std::string> Items(QComboBox* combo)
{
    std::vector<std::string> items;
    for (int i = 0; i < combo->count(); ++i)
        items.push_back(combo->itemText(i).toStdString());
    return items;
}

// Writes the bytes as decimal numbers joined by commas: data holding 34 and 20 gives "34,20", and
// an array with count 0 gives the empty string.
std::string Bytes(const CByteArray& bytes)
{
    std::string out;
    for (unsigned i = 0; i < bytes.count; ++i)
        out += std::string(i ? "," : "") + std::to_string(bytes.data[i]);
    return out;
}

// Default settings with another qualifying size. The size is how many a group may hold, not how
// many groups there are: 7 participants at size 3 are offered three groups, 4 at size 2 are
// offered two.
CStartingOrderSettings Sized(unsigned qualify)
{
    CStartingOrderSettings s;
    s.qualify = qualify;
    return s;
}

// Fixture for the tests that need the whole window. The helpers fill the tables through the
// window's own editors, while the checks read the databases from outside, so a test compares what
// was stored and not just what is shown.
class CQualifyingTest : public eventpump::CPumpTest
{
protected:
    void SetUp() override
    {
        CPumpTest::SetUp();
        // A fixed seed makes the window's rand() draws the same in each run of a test; the test of
        // the random method seeds again with its own value.
        std::srand(7);
    }

    // The groups and startingorders tables are in the event database, competitors in the
    // participants file, so a query has to go through the matching one of these two helpers.
    std::string Sql(const std::string& sql) { return Cli(EventDatabase(), sql); }
    std::string Participants(const std::string& sql) { return Cli(UserFile("competitors/Participants"), sql); }

    // A slot of the window by name, as its widget's signal reaches it.
    void Invoke(const char* slot) { ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), slot)); }
    // A failed ASSERT leaves this helper, not the test that called it; the test goes on with its
    // own checks.
    void Invoke(const char* slot, int value)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), slot, Q_ARG(int, value)));
    }

    // Null settings leave the group without a starting order record, the state in which the view
    // asks for grid settings and generates nothing.
    void AddGroup(const char* name, const CStartingOrderSettings* settings)
    {
        ASSERT_TRUE(AddRow(ui().groups, {{"name", name}}));
        if (settings)
        {
            // saveSo gets a copy, so the const settings that several groups of a test share cannot
            // be changed through it.
            CStartingOrderSettings copy = *settings;
            ASSERT_TRUE(app().saveSo(CString(name), copy));
        }
    }
    // An empty qualify means the competitor is in no qualifying group yet. Two competitors with
    // the same non-empty transponder count as one in the generated order, while empty transponders
    // do not clash, so most tests can leave it out.
    void AddCompetitor(const char* first, const char* group, const char* qualify = "",
                       const char* transponder = "")
    {
        ASSERT_TRUE(AddRow(ui().competitors, {{"firstname", first},
                                              {"surname", "S"},
                                              {"racinggroup", group},
                                              {"qualify", qualify},
                                              {"transponder_1", transponder}}));
    }
    // Rentals go into the fixed table, not into competitors, yet they are listed in the same
    // starting orders. Queries on competitors such as Qualify() don't show them.
    void AddRental(const char* first, const char* group, const char* qualify = "")
    {
        ASSERT_TRUE(AddRow(ui().fixed, {{"firstname", first}, {"racinggroup", group}, {"qualify", qualify}}));
    }
    // The group chosen in soGroup, as the operator chooses it.
    void Choose(const char* group)
    {
        // findText gives -1 for a name that is not listed, which the next line reports as a
        // failure together with the name.
        const int index = ui().soGroup->findText(QString::fromLatin1(group));
        ASSERT_LE(0, index) << group;
        // Qt emits no currentIndexChanged when the index stays the same, so a group that is
        // already chosen has its slot called directly. Without this the view would not be rebuilt,
        // for instance for the first group added or after new settings were saved.
        if (ui().soGroup->currentIndex() == index)
            Invoke("on_soGroup_currentIndexChanged", index);
        else
            ui().soGroup->setCurrentIndex(index);
    }

    // The participant as a run's record names it.
    CDriver Driver(CTableEditor* table, unsigned row, unsigned datasource)
    {
        // The uid is taken from the table row, because it is what links a place in the run's
        // standings to the participant whose qualifying group is to be set.
        const CRow values = table->GetRow(static_cast<int>(row));
        CDriver driver;
        driver.datasource = datasource;
        driver.uid = values.GetValue(values.IndexOf(CString("uid"))).toString();
        driver.firstname = values.GetValue(values.IndexOf(CString("firstname"))).toString();
        driver.surname = CString("S");
        driver.number = CString::fromUInt(row + 1);
        // Source and row together give each driver a transponder of his own as long as rows stay
        // below 100: row 24 of source 1 gets 1000 + 100 + 24 = 1124. It is unrelated to the
        // transponder_1 stored in the table.
        driver.transponder_1 = CString::fromUInt(1000 + datasource * 100 + row);
        return driver;
    }
    // The numbers are zero-based table rows listed in finishing order: {1, 0} puts the second
    // competitor ahead of the first.
    std::vector<CDriver> Competitors(std::initializer_list<unsigned> rows)
    {
        std::vector<CDriver> drivers;
        for (unsigned row : rows)
            drivers.push_back(Driver(ui().competitors, row, 1));
        return drivers;
    }

    // A run of the group fed to the race engine: the drivers pass the line in the given order,
    // three times, so the run's standings hold them in that order.
    static CByteArray RunData(int runType, const char* group, const char* name, const std::vector<CDriver>& order)
    {
        // Clock, queue and race state are local to the call, so making a run's data leaves the
        // window's own race untouched.
        CManualRaceClock runClock(eventpump::kNow);
        CEvents queue(256);
        CRaceState run(&queue);
        run.SetClock(&runClock);
        run.runType.type = runType;
        // The drivers all do the same three laps, so sorting by total time leaves the order of
        // crossing the line to decide the places.
        run.runType.sorting = CRunType::TotalTime;
        run.group = CString(group);
        run.name = CString(name);
        return eventpump::ThreeLapsInOrder(run, runClock, order);
    }
    // A results row; its index in the results view.
    int AddResult(int runType, const char* group, const CByteArray& data)
    {
        // Starting from the view's own columns gives the row the layout Insert expects. Type and
        // group are stored beside the data as well as inside it, so a row can have a valid type
        // and group while its data is unreadable.
        CRow row = ui().resultSummary->GetColumns();
        row["runtype"] = CVariant(runType);
        row["racinggroup"] = CVariant(CString(group));
        row["name"] = CVariant(CString("Run"));
        row["data"] = CVariant(data);
        EXPECT_TRUE(ui().resultSummary->Insert(row));
        // The new row is taken to be the last one, so with one row in the view the index is 0.
        // Tests use this index both for GetRow and for what the method dialog hands back.
        return static_cast<int>(ui().resultSummary->GetRowCount()) - 1;
    }
    // Column 0 holds the row's id. The qualifying run list and qualifyUid work with this id,
    // whereas the method dialog works with the row index.
    int ResultId(int row) { return ui().resultSummary->GetRow(row).GetValue(0).toInt(); }

    // The object has the expected orders under "model", the orders read from the database under
    // "stored" and the group's settings under "so". Output that is no JSON gives an empty object,
    // so callers must first assert that it is not empty: two missing members would otherwise
    // compare equal.
    QJsonObject Model(const char* group)
    {
        const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                                           "/qualify_model.py' orders '" + UserFile("competitors/Participants") +
                                           "' '" + EventDatabase() + "' '" + group + "'");
        return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    }
    // "name|qualify" of the competitors in table order.
    std::string Qualify() { return Participants("SELECT firstname || '|' || ifnull(qualify, '') FROM competitors"); }
    // The stored orders as "type|fixed|group|heat".
    std::string Keys()
    {
        // Sorting by rowid gives the order in which the rows were stored, so an order that is
        // deleted and generated again moves to the end. The ifnull calls are needed because
        // joining NULL with || makes the whole line NULL in SQLite.
        return Sql("SELECT type || '|' || ifnull(fixed, 0) || '|' || racinggroup || '|' || ifnull(heat, '') FROM "
                   "startingorders ORDER BY rowid");
    }
    std::vector<std::string> Shown()
    {
        // First names in the order of the rows on screen, so a comparison covers the sorting of
        // the list as well as who is in it.
        std::vector<std::string> names;
        CTableEditor* editor = ui().soQualifyCompetitors;
        for (unsigned i = 0; i < editor->GetRowCount(); ++i)
            names.push_back(editor->GetRow(static_cast<int>(i))["firstname"].toString().c_str());
        return names;
    }

    CViewAnswers dialogs;
};

} // namespace

// ---- The view and the qualifying orders ----

TEST_F(CQualifyingTest, AGroupWithoutOrWithAnUnreadableRecordShowsPage2AndGeneratesNothing)
{
    AddGroup("Missing", nullptr);
    AddGroup("Damaged", nullptr);
    // The record is damaged through the CLI, behind the window's back, so the groups table has to
    // be refreshed before the view can see it.
    EXPECT_EQ("", Sql("UPDATE groups SET so = x'0100' WHERE name = 'Damaged'"));
    ui().groups->Refresh();
    AddCompetitor("Ann", "Missing");
    AddCompetitor("Bob", "Damaged");
    // One order is stored in advance so that the later comparison of the keys would show an order
    // being deleted as well as one being added. The arguments after the rows are the heading, the
    // type, the group, the heat and whether the order is fixed.
    app().StoreStartingOrder(ui().competitors->GetRows(), CString(), 1, CString("Damaged"), CString("1"), false,
                             false);
    const std::string before = Keys();
    for (const char* group : {"Missing", "Damaged"})
    {
        Choose(group);
        // Page 2 holds the request to define settings first; page 0 is the one with the starting
        // order.
        EXPECT_EQ(2, ui().soStackedWidget->currentIndex()) << group;
        EXPECT_TRUE(ui().soQualifyGroup->isHidden()) << group;
        EXPECT_EQ(0u, ui().soQualifyCompetitors->GetRowCount()) << group;
    }
    EXPECT_EQ(before, Keys());
    EXPECT_EQ("Please define grid settings first!",
              ui().soStackedWidget->widget(2)->findChild<QLabel*>()->text().toStdString());
}

// Three participants fit into one group of 34, so no qualifying groups are offered and the order
// is stored with an empty heat. Ann is listed although her record says group 2, since stored
// numbers have no effect when the group is not divided.
TEST_F(CQualifyingTest, WithoutQualifyingGroupsTheOrderHoldsTheWholeGroupUnderTheEmptySubgroup)
{
    const CStartingOrderSettings s = Sized(34);
    AddGroup("Other", &s);
    AddGroup("G", &s);
    AddRental("Rita", "G");
    AddCompetitor("Ann", "G", "2");
    AddCompetitor("Bob", "Other");
    AddCompetitor("Cid", "G", "", "77");
    // Dan has the same transponder as Cid, who comes first in the table, so Dan is left out of
    // both the list and the stored order.
    AddCompetitor("Dan", "G", "", "77");
    Choose("G");
    EXPECT_EQ(0, ui().soStackedWidget->currentIndex());
    EXPECT_TRUE(ui().soQualifyGroup->isHidden());
    EXPECT_EQ(0, ui().soQualifyGroup->count());
    EXPECT_EQ((std::vector<std::string>{"Rita", "Ann", "Cid"}), Shown());
    EXPECT_EQ("1|0|G|", Keys());
    const QJsonObject model = Model("G");
    ASSERT_FALSE(model.isEmpty());
    EXPECT_EQ(model["model"].toObject(), model["stored"].toObject())
        << QJsonDocument(model).toJson().toStdString();
    // The empty member name is the empty subgroup. Its three entries are Rita, Ann and Cid.
    EXPECT_EQ(3, model["stored"].toObject()[""].toArray().size());
}

// Seven participants at size 3 give the groups 1 to 3. The competitor without a number appears in
// each of them, marked by colour, so that the operator sees who still has to be assigned.
TEST_F(CQualifyingTest, AQualifyingGroupListsItsOwnAndTheUngroupedInColour3AndNoOneElse)
{
    const CStartingOrderSettings s = Sized(3);
    AddGroup("G", &s);
    AddRental("Rita", "G", "2");
    AddCompetitor("One", "G", "1");
    AddCompetitor("Two", "G", "2");
    AddCompetitor("None", "G", "");
    AddCompetitor("Three", "G", "3");
    AddCompetitor("TwoB", "G", "2");
    AddCompetitor("OneB", "G", "1");
    Choose("G");
    EXPECT_FALSE(ui().soQualifyGroup->isHidden());
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), Items(ui().soQualifyGroup));
    EXPECT_EQ((std::vector<std::string>{"One", "None", "OneB"}), Shown());
    // The index is zero-based while the groups count from 1, so index 1 shows group 2.
    ui().soQualifyGroup->setCurrentIndex(1);
    ASSERT_EQ((std::vector<std::string>{"Rita", "Two", "None", "TwoB"}), Shown());
    CTableEditor* editor = ui().soQualifyCompetitors;
    for (unsigned r = 0; r < editor->GetRowCount(); ++r)
    {
        const CRow row = editor->GetRow(static_cast<int>(r));
        // Comparing two booleans checks both directions: each cell of row 2, the ungrouped one,
        // must have colour 3 and no cell of another row may have it.
        for (unsigned c = 0; c < row.GetCount(); ++c)
            EXPECT_EQ(r == 2, row.GetColumn(static_cast<int>(c)).GetColor() == 3) << r << " " << c;
    }
    ui().soQualifyGroup->setCurrentIndex(2);
    EXPECT_EQ((std::vector<std::string>{"None", "Three"}), Shown());
    // Showing a group generates and stores its order, so after looking at all three there is one
    // key for each, in the order they were shown.
    EXPECT_EQ("1|0|G|1\n1|0|G|2\n1|0|G|3", Keys());
    const QJsonObject model = Model("G");
    ASSERT_FALSE(model.isEmpty());
    EXPECT_EQ(model["model"].toObject(), model["stored"].toObject())
        << QJsonDocument(model).toJson().toStdString();
    EXPECT_EQ(3, model["so"].toObject()["qualify"].toInt());
}

TEST_F(CQualifyingTest, TheQualifyingRunListHoldsTheGroupsReadableQualifyingRunsAndFindsTheChosenOne)
{
    const CStartingOrderSettings s = Sized(34);
    AddGroup("G", &s);
    AddGroup("H", &s);
    AddCompetitor("Ann", "G");
    AddCompetitor("Bob", "G");
    // Bob is ahead of Ann in these runs, the reverse of the table order.
    const std::vector<CDriver> order = Competitors({1, 0});
    AddResult(0, "G", RunData(0, "G", "Practice", order));
    const int first = AddResult(1, "G", RunData(1, "G", "Qualify one", order));
    AddResult(1, "H", RunData(1, "H", "Other group", order));
    // Group and type of this row match, but its data cannot be read as a run, so it must not get
    // an entry in the list.
    AddResult(1, "G", CByteArray("\x01\x02", 2));
    const int second = AddResult(1, "G", RunData(1, "G", "Qualify two", order));
    Choose("G");
    // One prompt and two runs: of the five rows, the practice run, the run of group H and the
    // unreadable one are missing.
    ASSERT_EQ(3, ui().soQualifyResult->count());
    EXPECT_EQ("Please select ...", ui().soQualifyResult->itemText(0).toStdString());
    EXPECT_FALSE(ui().soQualifyResult->itemData(0).isValid());
    EXPECT_EQ(ResultId(first), ui().soQualifyResult->itemData(1).toInt());
    EXPECT_EQ(ResultId(second), ui().soQualifyResult->itemData(2).toInt());
    EXPECT_NE(std::string::npos, ui().soQualifyResult->itemText(2).toStdString().find("Qualify two"))
        << ui().soQualifyResult->itemText(2).toStdString();
    // Refilled as the view refills it: the combo's changes are no choice of a run.
    CApplication::soQualifyListUpdating = true;
    // generateQualifyList fills the combo and returns the entry that belongs to
    // viewSoSettings.qualifyUid, or -1 when no listed run matches. The second run is entry 2,
    // because the prompt takes entry 0.
    EXPECT_EQ(-1, app().generateQualifyList(ui().soQualifyResult));
    app().viewSoSettings.qualifyUid = static_cast<unsigned>(ResultId(second));
    EXPECT_EQ(2, app().generateQualifyList(ui().soQualifyResult));
    CApplication::soQualifyListUpdating = false;
    // Rows are logged by zero-based index. Row 4 is the last one, row 3 is the unreadable one,
    // which is logged before its data proves useless, and row 0 is the practice run, which is
    // passed over earlier.
    EXPECT_LE(0, LineIndex("Handling row 4 ..."));
    EXPECT_LE(0, LineIndex("Adding qualify row 3 ..."));
    EXPECT_GT(0, LineIndex("Adding qualify row 0 ..."));
    // Chosen again, the view selects the stored choice and reports it to the heat orders.
    CStartingOrderSettings chosen = s;
    chosen.qualifyUid = static_cast<unsigned>(ResultId(first));
    ASSERT_TRUE(app().saveSo(CString("G"), chosen));
    // The log lines add up over the test, so the count is taken before the group is chosen again
    // and compared with the count after.
    const int built = LinesHolding("Load SO...");
    Choose("G");
    EXPECT_EQ(1, ui().soQualifyResult->currentIndex());
    EXPECT_LT(built, LinesHolding("Load SO..."));
    EXPECT_EQ(static_cast<unsigned>(ResultId(first)), app().viewSoSettings.qualifyUid);
    // The flag has to be down again once the view has refilled the list, or a later choice by the
    // operator would be taken for part of the refill.
    EXPECT_FALSE(CApplication::soQualifyListUpdating);
}

// ---- Regenerating the qualifying groups ----

namespace
{

// Chooses in the method dialog: -1 random, else the index of the listed practice run.
std::function<int(QDialog*)> Method(int listed, std::vector<std::string>* items = nullptr)
{
    // The returned function works on the dialog without running an event loop: the click on select
    // closes it and sets the result that goes back to the window. The items vector is captured by
    // pointer, so it must outlive each opening of the dialog.
    return [listed, items](QDialog* dialog) {
        QComboBox* runs = Widget<QComboBox>(dialog, "practiseCombo");
        if (items)
            *items = Items(runs);
        // With a negative index nothing is touched, since the dialog starts with the random method
        // checked.
        if (listed >= 0)
        {
            Widget<QRadioButton>(dialog, "practise")->setChecked(true);
            runs->setCurrentIndex(listed);
        }
        Widget<QPushButton>(dialog, "select")->click();
        return dialog->result();
    };
}

} // namespace

TEST_F(CQualifyingTest, ByResultWithSize10And25CompetitorsGivesBlocksOf8)
{
    const CStartingOrderSettings s = Sized(10);
    AddGroup("G", &s);
    std::vector<unsigned> rows;
    for (unsigned i = 0; i < 25; ++i)
    {
        const std::string name = "C" + std::to_string(i);
        AddCompetitor(name.c_str(), "G");
        // Filled downwards from 24 to 0, so C24 wins the run and C0, the first row of the table,
        // comes last. Group numbers given by table order instead of by result would therefore
        // differ from the model.
        rows.push_back(24 - i);
    }
    std::vector<CDriver> order;
    std::string uids;
    for (unsigned row : rows)
    {
        order.push_back(Driver(ui().competitors, row, 1));
        uids += " " + std::string(order.back().uid.c_str());
    }
    // The qualifying run is stored ahead of the practice run, so a single listed entry shows that
    // it was passed over and that index 0 is the practice run.
    AddResult(1, "G", RunData(1, "G", "Qualify", order));
    const int practice = AddResult(0, "G", RunData(0, "G", "Practice", order));
    Choose("G");
    std::vector<std::string> listed;
    dialogs.run = Method(0, &listed);
    emit ui().soUpdateQualifyGroups->clicked();
    ASSERT_EQ(1u, listed.size());
    // Grouping by result goes ahead without a further question; the question whether to generate
    // new groups belongs to the random method.
    EXPECT_TRUE(dialogs.asked.empty());
    const std::string modelOut =
        RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) + "/qualify_model.py' blocks 10 25" + uids);
    const QJsonObject model = QJsonDocument::fromJson(QByteArray::fromStdString(modelOut)).object();
    ASSERT_EQ(25, model.size()) << modelOut;
    const std::vector<std::string> stored =
        CliLines(UserFile("competitors/Participants"), "SELECT uid || '|' || ifnull(qualify, '') FROM competitors");
    ASSERT_EQ(25u, stored.size());
    std::map<std::string, int> sizes;
    for (const std::string& line : stored)
    {
        const std::string uid = line.substr(0, line.find('|'));
        const std::string group = line.substr(line.find('|') + 1);
        EXPECT_EQ(model[QString::fromStdString(uid)].toString().toStdString(), group) << uid;
        ++sizes[group];
    }
    // With blocks of 8 the group is place / 8 + 1 in whole numbers, counting places from 0: places
    // 0 to 7 give group 1, 8 to 15 group 2, 16 to 23 group 3, and place 24 gives 24 / 8 + 1 = 4.
    EXPECT_EQ((std::map<std::string, int>{{"1", 8}, {"2", 8}, {"3", 8}, {"4", 1}}), sizes);
    // The last of the run, the first row of the table, is alone in group 4.
    EXPECT_EQ("C0|4", Participants("SELECT firstname || '|' || qualify FROM competitors WHERE rowid = 1"));
    EXPECT_LE(0, LineIndex("Uid=" + std::string(order[24].uid.c_str()) + " => Group=4"));
    (void)practice;
}

// A size of 0 gives nothing to divide the competitors by. Everyone then gets number 1, whatever
// his place in the run, and a log line names the group concerned.
TEST_F(CQualifyingTest, ByResultWithQualifyingSize0PutsEveryoneInOneBlockAndSaysSo)
{
    const CStartingOrderSettings s = Sized(0);
    AddGroup("G", &s);
    for (const char* name : {"A", "B", "C"})
        AddCompetitor(name, "G");
    AddResult(0, "G", RunData(0, "G", "Practice", Competitors({2, 0, 1})));
    Choose("G");
    dialogs.run = Method(0);
    emit ui().soUpdateQualifyGroups->clicked();
    EXPECT_EQ("A|1\nB|1\nC|1", Qualify());
    EXPECT_LE(0, LineIndex("qualifying group size of G is 0"));
}

TEST_F(CQualifyingTest, RandomWithThreeGroupsDealsTheShuffledCompetitors123123)
{
    const CStartingOrderSettings s = Sized(3);
    AddGroup("G", &s);
    const char* names[] = {"A", "B", "C", "D", "E", "F", "G7"};
    for (const char* name : names)
        AddCompetitor(name, "G");
    Choose("G");
    // Seven competitors at size 3 need three groups, the number the random method deals to.
    ASSERT_EQ(3, ui().soQualifyGroup->count());
    const std::string before = Qualify();
    // The first round answers No: the method has been chosen by then, but the numbers are written
    // after the question, so the table must be unchanged.
    dialogs.answer = QMessageBox::No;
    dialogs.run = Method(-1);
    emit ui().soUpdateQualifyGroups->clicked();
    EXPECT_EQ((std::vector<std::string>{"question Question: Generate new qualify groups?"}), dialogs.asked);
    EXPECT_EQ(before, Qualify());

    // The same draw as the window's: 5 x n swaps of two rows chosen with rand() % n.
    std::srand(11);
    // The names start in table order, because that is the order the window shuffles from; another
    // starting order would give another result from the same draws.
    std::vector<std::string> shuffled(std::begin(names), std::end(names));
    const unsigned n = static_cast<unsigned>(shuffled.size());
    // With n = 7 this makes 35 swaps and 70 calls of rand(). The two draws stand in separate
    // statements because their order counts and would not be fixed inside a single call.
    for (unsigned k = 0; k < 5 * n; ++k)
    {
        const unsigned a = static_cast<unsigned>(std::rand()) % n;
        const unsigned b = static_cast<unsigned>(std::rand()) % n;
        std::swap(shuffled[a], shuffled[b]);
    }
    std::map<std::string, std::string> dealt;
    // The shuffled places 0 to 6 get 1, 2, 3, 1, 2, 3, 1, so group 1 has three competitors and
    // groups 2 and 3 have two each.
    for (unsigned i = 0; i < n; ++i)
        dealt[shuffled[i]] = std::to_string(i % 3 + 1);
    // The expected text is built in table order again, since that is how Qualify() reads the
    // numbers back.
    std::string expected;
    for (const char* name : names)
        expected += std::string(expected.empty() ? "" : "\n") + name + "|" + dealt[name];
    // Seeded directly before the click, so the window's first rand() is the same as the first one
    // above. A rand() call added anywhere ahead of the window's shuffle would shift the draw and
    // fail the comparison.
    std::srand(11);
    dialogs.answer = QMessageBox::Yes;
    emit ui().soUpdateQualifyGroups->clicked();
    EXPECT_EQ(expected, Qualify());
    EXPECT_EQ("3", Participants("SELECT count(*) FROM competitors WHERE qualify = '1'"));
    EXPECT_EQ("2", Participants("SELECT count(*) FROM competitors WHERE qualify = '3'"));
    // The refresh shows the chosen group as now dealt.
    EXPECT_EQ(0, ui().soQualifyGroup->currentIndex());
    // Before the deal all seven were ungrouped and shown in each group; now that everyone has a
    // number, group 1 shows just its own three.
    EXPECT_EQ(3u, ui().soQualifyCompetitors->GetRowCount());
}

TEST_F(CQualifyingTest, CancellingTheMethodOrHavingNoGroupChangesNothing)
{
    const CStartingOrderSettings s = Sized(3);
    AddGroup("G", &s);
    for (const char* name : {"A", "B", "C", "D"})
        AddCompetitor(name, "G");
    Choose("G");
    const std::string before = Qualify();
    // No run is set, so the method dialog is opened, counted once and cancelled. The question
    // about new groups must not follow.
    emit ui().soUpdateQualifyGroups->clicked();
    EXPECT_EQ(1, dialogs.execCalls);
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_EQ(before, Qualify());
}

// ---- The settings and the tabs ----

TEST_F(CQualifyingTest, SettingsNeedAGroup)
{
    // No group has been added in this test, so the click must end in the warning without opening
    // the dialog. Recorded messages read as kind, title and text.
    emit ui().soSettings->clicked();
    EXPECT_EQ((std::vector<std::string>{"warning Information: Please create at least one group first"}), dialogs.asked);
    EXPECT_EQ(0, dialogs.execCalls);
}

// Three kinds of stored order are set up in advance: a fixed one and a generated one of G, and a
// generated one of another group. Only the second may disappear when G gets new settings.
TEST_F(CQualifyingTest, AcceptedSettingsAreStoredAndReplaceTheGeneratedOrdersButNotTheFixedOnes)
{
    AddGroup("Other", nullptr);
    AddGroup("G", nullptr);
    for (const char* name : {"A", "B", "C", "D"})
        AddCompetitor(name, "G");
    AddCompetitor("X", "Other");
    // The same rows serve for all three orders, since it is their keys and not their contents that
    // are compared later.
    const CRows rows = ui().competitors->GetRows();
    app().StoreStartingOrder(rows, CString("Heat"), 8, CString("G"), CString("A"), true, false);
    app().StoreStartingOrder(rows, CString(), 2, CString("G"), CString("A-B"), false, false);
    app().StoreStartingOrder(rows, CString(), 1, CString("Other"), CString(), false, false);
    Choose("G");
    EXPECT_EQ(2, ui().soStackedWidget->currentIndex());

    // Cancel keeps everything.
    emit ui().soSettings->clicked();
    // Choosing G has not added an order either, because the group still has no settings at this
    // point.
    EXPECT_EQ("8|1|G|A\n2|0|G|A-B\n1|0|Other|", Keys());
    EXPECT_EQ("", Sql("SELECT ifnull(so, '') FROM groups WHERE name = 'G'"));

    dialogs.run = [](QDialog* dialog) {
        Widget<QSpinBox>(dialog, "soQualifyCompetitors")->setValue(2);
        Widget<QPushButton>(dialog, "pushOk")->click();
        return dialog->result();
    };
    emit ui().soSettings->clicked();
    // The count includes the cancelled opening above.
    EXPECT_EQ(2, dialogs.execCalls);
    EXPECT_EQ(2u, app().viewSoSettings.qualify);
    EXPECT_EQ(0, ui().soStackedWidget->currentIndex());
    // Four competitors at size 2 give two groups, and the first one is shown at once.
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), Items(ui().soQualifyGroup));
    // The fixed order stays, the heats are gone, the first qualifying group is stored again.
    EXPECT_EQ("8|1|G|A\n1|0|Other|\n1|0|G|1", Keys());
    const QJsonObject model = Model("G");
    ASSERT_FALSE(model.isEmpty());
    EXPECT_EQ(2, model["so"].toObject()["qualify"].toInt());
    // Just group 1 is compared: group 2 has not been shown yet, so no order has been stored for
    // it.
    EXPECT_EQ(model["model"].toObject()["1"], model["stored"].toObject()["1"]);
}

TEST_F(CQualifyingTest, TabsRefreshTheHeatPointsAndFinalsAndTheHeatOrdersOnlyAfterAChange)
{
    // Each case gives the tab, whether the heat list changed, and how many log lines of each kind
    // the switch must add. Tab 0 refreshes nothing even after a change, tab 1 loads the heat
    // orders after a change, tab 2 loads the heat points, and tab 3 loads the heat points and the
    // chosen final.
    const struct
    {
        int tab;
        bool changed;
        int heatSummary, selectedFinal, qualifyResult;
    } cases[] = {{0, true, 0, 0, 0}, {1, false, 0, 0, 0}, {1, true, 0, 0, 1}, {2, false, 1, 0, 0}, {3, false, 1, 1, 0}};
    for (const auto& c : cases)
    {
        // Set afresh for each case, so that what the previous tab did to the flag has no
        // influence.
        app().heatListChanged = c.changed;
        // The log goes on through all the cases, so each is judged by the lines it adds and not by
        // the total.
        const int summaries = LinesHolding("Qualify loaded");
        const int heatOrders = LinesHolding("Load SO...");
        const int finals = LinesHolding("on_soSelectedFinal_currentIndexChanged - IN");
        Invoke("on_tabWidgetSO_currentChanged", c.tab);
        EXPECT_EQ(c.heatSummary, LinesHolding("Qualify loaded") - summaries) << c.tab;
        EXPECT_EQ(c.selectedFinal, LinesHolding("on_soSelectedFinal_currentIndexChanged - IN") - finals) << c.tab;
        EXPECT_EQ(c.qualifyResult, LinesHolding("Load SO...") - heatOrders) << c.tab;
    }
}

// ---- The settings dialog ----

class CStartingOrderDialogTest : public ::testing::Test
{
protected:
    // These tests need neither the window nor its databases; the dialog is created on the stack
    // with no parent and works on the settings it is given.
    void SetUp() override { TestApp(); }
};

TEST_F(CStartingOrderDialogTest, DefaultsShowFinalAWithSecondChancesAndTheLastFinalWithout)
{
    const CStartingOrderSettings defaults;
    CStartingOrderDialog dialog(defaults, nullptr);
    EXPECT_EQ(QSize(722, 394), dialog.size());
    EXPECT_TRUE(dialog.windowTitle().isEmpty());
    EXPECT_TRUE(dialog.isModal());
    QComboBox* finals = Widget<QComboBox>(&dialog, "soFinals");
    QSpinBox* size = Widget<QSpinBox>(&dialog, "soFinalCompetitors");
    QSpinBox* second = Widget<QSpinBox>(&dialog, "soSecondChangeCompetitors");
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), Items(finals));
    EXPECT_EQ(0, finals->currentIndex());
    EXPECT_EQ(34, size->value());
    EXPECT_EQ(6, second->value());
    EXPECT_TRUE(second->isEnabled());
    // The last final has no later final to send anyone up from, so its second chances read 0 and
    // cannot be edited. Here that is B.
    finals->setCurrentIndex(1);
    EXPECT_EQ(34, size->value());
    EXPECT_EQ(0, second->value());
    EXPECT_FALSE(second->isEnabled());
    EXPECT_EQ((std::vector<std::string>{"", "ABC", "ABCD", "ABCDE", "ABCDEF", "ABCDEFG", "ABCDEFGH"}),
              Items(Widget<QComboBox>(&dialog, "soPresetQualified")));
    EXPECT_EQ((std::vector<std::string>{"Previous heat results", "Qualifying results"}),
              Items(Widget<QComboBox>(&dialog, "heatStartBasedOn")));
    EXPECT_EQ("Qualifying results", Widget<QComboBox>(&dialog, "heatStartBasedOn")->currentText().toStdString());
    // The final sizes and second chances are stored as single bytes, into which the limit of 99
    // fits. The qualified count has the wider limit of 9999, which is also the value set by the
    // empty preset.
    const struct
    {
        const char* name;
        int max;
    } ranges[] = {{"soQualifyCompetitors", 99},      {"soQualifiedCompetitors", 9999}, {"soHeatCompetitors", 99},
                  {"soFinalCompetitors", 99},        {"soSecondChangeCompetitors", 99}};
    for (const auto& r : ranges)
    {
        EXPECT_EQ(0, Widget<QSpinBox>(&dialog, r.name)->minimum()) << r.name;
        EXPECT_EQ(r.max, Widget<QSpinBox>(&dialog, r.name)->maximum()) << r.name;
    }
    EXPECT_EQ("+", Widget<QToolButton>(&dialog, "addFinal")->text().toStdString());
    EXPECT_EQ("-", Widget<QToolButton>(&dialog, "removeFinal")->text().toStdString());
    EXPECT_EQ("Maximum number of competitors in different run types",
              Widget<QGroupBox>(&dialog, "groupBox")->title().toStdString());
}

TEST_F(CStartingOrderDialogTest, PlusAddsAFinalOf34AndEnablesTheFormerLastOnesSecondChances)
{
    CStartingOrderDialog dialog(CStartingOrderSettings(), nullptr);
    QComboBox* finals = Widget<QComboBox>(&dialog, "soFinals");
    QSpinBox* second = Widget<QSpinBox>(&dialog, "soSecondChangeCompetitors");
    Widget<QToolButton>(&dialog, "addFinal")->click();
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), Items(finals));
    // Adding a final does not change the one shown, so the spin boxes still belong to A until the
    // index is changed.
    EXPECT_EQ(0, finals->currentIndex());
    finals->setCurrentIndex(2);
    EXPECT_EQ(34, Widget<QSpinBox>(&dialog, "soFinalCompetitors")->value());
    EXPECT_EQ(0, second->value());
    EXPECT_FALSE(second->isEnabled());
    // B was the last final until now and had its second chances locked at 0. With C behind it,
    // they can be edited.
    finals->setCurrentIndex(1);
    EXPECT_TRUE(second->isEnabled());
    second->setValue(4);
    Widget<QPushButton>(&dialog, "pushOk")->click();
    EXPECT_EQ(QDialog::Accepted, dialog.result());
    // B is still shown when OK is clicked, so the 4 typed for it has to be taken over from the
    // spin box at that moment.
    EXPECT_EQ("34,34,34", Bytes(dialog.settings().finals));
    EXPECT_EQ("6,4,0", Bytes(dialog.settings().secondChange));
}

TEST_F(CStartingOrderDialogTest, MinusKeepsTheEditsOfTheShownFinalAndOfTheOtherControls)
{
    CStartingOrderSettings three;
    // Appended to the defaults this gives finals of 34, 34 and 30 with second chances of 6, 5 and
    // 0, one count per final.
    three.finals.Append(static_cast<unsigned char>(30), 1);
    three.secondChange.data[1] = 5;
    three.secondChange.Append(static_cast<unsigned char>(0), 1);
    CStartingOrderDialog dialog(three, nullptr);
    QComboBox* finals = Widget<QComboBox>(&dialog, "soFinals");
    finals->setCurrentIndex(1);
    Widget<QSpinBox>(&dialog, "soFinalCompetitors")->setValue(20);
    Widget<QSpinBox>(&dialog, "soSecondChangeCompetitors")->setValue(3);
    Widget<QSpinBox>(&dialog, "soHeatCompetitors")->setValue(12);
    Widget<QCheckBox>(&dialog, "genFinalsAllways")->setChecked(true);
    // The button removes the last final, C, and not B, which is shown. B's values are still just
    // in the spin boxes here, so they must be saved before the list is rebuilt.
    Widget<QToolButton>(&dialog, "removeFinal")->click();
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), Items(finals));
    EXPECT_EQ(12, Widget<QSpinBox>(&dialog, "soHeatCompetitors")->value());
    EXPECT_TRUE(Widget<QCheckBox>(&dialog, "genFinalsAllways")->isChecked());
    finals->setCurrentIndex(1);
    EXPECT_EQ(20, Widget<QSpinBox>(&dialog, "soFinalCompetitors")->value());
    Widget<QPushButton>(&dialog, "pushOk")->click();
    // B keeps the edited size of 20, but as the new last final it loses its 3 second chances,
    // which leaves 6 and 0.
    EXPECT_EQ("34,20", Bytes(dialog.settings().finals));
    // The last final has no second chances; one count per final.
    EXPECT_EQ("6,0", Bytes(dialog.settings().secondChange));
    EXPECT_EQ(12u, dialog.settings().heat);
    EXPECT_TRUE(dialog.settings().finalsAllways);

    // Removing the shown last final drops it with its edits.
    CStartingOrderDialog again(CStartingOrderSettings(), nullptr);
    Widget<QComboBox>(&again, "soFinals")->setCurrentIndex(1);
    Widget<QSpinBox>(&again, "soFinalCompetitors")->setValue(11);
    Widget<QToolButton>(&again, "removeFinal")->click();
    Widget<QPushButton>(&again, "pushOk")->click();
    // The 11 was typed for B, which is gone. It must not end up in A, which keeps its 34 and, as
    // the only final left, has no second chances.
    EXPECT_EQ("34", Bytes(again.settings().finals));
    EXPECT_EQ("0", Bytes(again.settings().secondChange));
    CByteArray bytes;
    CStream out(&bytes, 0);
    EXPECT_TRUE(again.settings().Write(out));
}

TEST_F(CStartingOrderDialogTest, OkWithoutFinalsCreatesFinalAFromTheSpinBoxes)
{
    CStartingOrderSettings none;
    // Setting the counts to 0 empties both arrays, so the dialog starts with no final to choose.
    none.finals.count = 0;
    none.secondChange.count = 0;
    CStartingOrderDialog dialog(none, nullptr);
    EXPECT_EQ(0, Widget<QComboBox>(&dialog, "soFinals")->count());
    Widget<QSpinBox>(&dialog, "soFinalCompetitors")->setValue(18);
    Widget<QPushButton>(&dialog, "pushOk")->click();
    // There is no final the 18 could belong to until OK creates A from it. A is then also the last
    // final, hence the 0 below.
    EXPECT_EQ("18", Bytes(dialog.settings().finals));
    EXPECT_EQ("0", Bytes(dialog.settings().secondChange));
}

TEST_F(CStartingOrderDialogTest, PresetsSetTheQualifiedCount)
{
    CStartingOrderDialog dialog(Sized(20), nullptr);
    QComboBox* preset = Widget<QComboBox>(&dialog, "soPresetQualified");
    QSpinBox* qualified = Widget<QSpinBox>(&dialog, "soQualifiedCompetitors");
    EXPECT_EQ(0, preset->currentIndex());
    // A preset sets its number of letters times half the qualifying size, halved first in whole
    // numbers: ABCD at 20 gives 4 * 10 = 40, ABCDEFGH at 99 gives 8 * 49 = 392, and ABC at 1 gives
    // 3 * 0 = 0. The empty preset gives 9999.
    const struct
    {
        const char* text;
        int qualify, qualified;
    } cases[] = {{"ABCD", 20, 40}, {"", 20, 9999}, {"ABC", 34, 51}, {"ABCDEFGH", 99, 392}, {"ABC", 1, 0}};
    for (const auto& c : cases)
    {
        Widget<QSpinBox>(&dialog, "soQualifyCompetitors")->setValue(c.qualify);
        // Clearing the choice first makes sure that the preset chosen next counts as a change,
        // whichever one was chosen before.
        preset->setCurrentIndex(-1);
        preset->setCurrentText(QString::fromLatin1(c.text));
        preset->setCurrentIndex(preset->findText(QString::fromLatin1(c.text)));
        EXPECT_EQ(c.qualified, qualified->value()) << c.text << " " << c.qualify;
    }
    Widget<QPushButton>(&dialog, "pushOk")->click();
    // The last case left 0 in the box, and OK must hand it on as it is and not replace it by a
    // default.
    EXPECT_EQ(0u, dialog.settings().qualified);
}

TEST_F(CStartingOrderDialogTest, HeatStartAndCancel)
{
    CStartingOrderSettings previous;
    previous.prevHeatAsSO = true;
    previous.qualify = 12;
    // Kept apart from the object given to the first dialog, so the second one starts from the same
    // values whatever happens to the first.
    const CStartingOrderSettings before = previous;
    CStartingOrderDialog dialog(previous, nullptr);
    QComboBox* based = Widget<QComboBox>(&dialog, "heatStartBasedOn");
    EXPECT_EQ("Previous heat results", based->currentText().toStdString());
    based->setCurrentIndex(1);
    Widget<QSpinBox>(&dialog, "soQualifyCompetitors")->setValue(40);
    Widget<QPushButton>(&dialog, "pushCancel")->click();
    EXPECT_EQ(QDialog::Rejected, dialog.result());
    // The dialog works on its own copy: after Cancel the settings passed in still have the values
    // from before the edits.
    EXPECT_TRUE(previous.prevHeatAsSO);
    EXPECT_EQ(12u, previous.qualify);

    CStartingOrderDialog accepted(before, nullptr);
    Widget<QComboBox>(&accepted, "heatStartBasedOn")->setCurrentIndex(1);
    Widget<QCheckBox>(&accepted, "soFreePractise")->setChecked(true);
    Widget<QPushButton>(&accepted, "pushOk")->click();
    EXPECT_FALSE(accepted.settings().prevHeatAsSO);
    EXPECT_TRUE(accepted.settings().freePractise);
    // The size was not touched in this dialog, so it must come back as it went in.
    EXPECT_EQ(12u, accepted.settings().qualify);
}

// ---- The qualifying-group method dialog ----

TEST_F(CQualifyingTest, MethodDialogListsOnlyTheGroupsReadablePracticeRunsWithTheirResultsRows)
{
    AddGroup("G", nullptr);
    AddCompetitor("Ann", "G");
    AddCompetitor("Bob", "G");
    const std::vector<CDriver> order = Competitors({0, 1});
    // Six results, of which two qualify for the list: practice runs of G with readable data. The
    // others are a qualifying run, a run of group H, an unreadable one and one of type 3.
    AddResult(1, "G", RunData(1, "G", "Qualify", order));
    AddResult(0, "H", RunData(0, "H", "Other group", order));
    const int first = AddResult(0, "G", RunData(0, "G", "Practice one", order));
    AddResult(0, "G", CByteArray("\x05", 1));
    AddResult(3, "G", RunData(3, "G", "Race", order));
    const int second = AddResult(0, "G", RunData(0, "G", "Practice two", order));

    // 99 is neither a row of this small table nor -1, so any value the dialog writes can be told
    // from one it left alone.
    int result = 99;
    CQualifyGroupGenMethod dialog(CString("G"), ui().resultSummary, &result, nullptr);
    EXPECT_EQ("CQualifyGroupGenMethod", dialog.objectName().toStdString());
    EXPECT_EQ(QSize(362, 170), dialog.size());
    EXPECT_EQ("Qualifying heat grouping", dialog.windowTitle().toStdString());
    EXPECT_EQ("Select method", Widget<QGroupBox>(&dialog, "groupBox")->title().toStdString());
    QRadioButton* randomized = Widget<QRadioButton>(&dialog, "randomized");
    QRadioButton* practise = Widget<QRadioButton>(&dialog, "practise");
    QComboBox* runs = Widget<QComboBox>(&dialog, "practiseCombo");
    EXPECT_TRUE(randomized->isChecked());
    EXPECT_FALSE(runs->isEnabled());
    ASSERT_EQ(2, runs->count());
    // The entries carry the row index in the results view, here 2 and 5, and not the row's id as
    // the qualifying run list of the view does.
    EXPECT_EQ(first, runs->itemData(0).toInt());
    EXPECT_EQ(second, runs->itemData(1).toInt());
    EXPECT_NE(std::string::npos, runs->itemText(1).toStdString().find("Practice two")) << runs->itemText(1).toStdString();

    practise->setChecked(true);
    EXPECT_TRUE(runs->isEnabled());
    runs->setCurrentIndex(1);
    Widget<QPushButton>(&dialog, "select")->click();
    EXPECT_EQ(QDialog::Accepted, dialog.result());
    EXPECT_EQ(second, result);

    // The combo still stands on the second run, but with the random method chosen that no longer
    // counts and -1 is handed back.
    randomized->setChecked(true);
    EXPECT_FALSE(runs->isEnabled());
    Widget<QPushButton>(&dialog, "select")->click();
    EXPECT_EQ(-1, result);
}

// Choosing the practice method with an empty list gives the same -1 as the random method, so the
// caller has one value for "no run to go by".
TEST_F(CQualifyingTest, MethodDialogWithoutPracticeRunsHandsBackMinusOneEitherWayAndCancelNothing)
{
    AddGroup("G", nullptr);
    for (bool practise : {false, true})
    {
        int result = 99;
        CQualifyGroupGenMethod dialog(CString("G"), ui().resultSummary, &result, nullptr);
        EXPECT_EQ(0, Widget<QComboBox>(&dialog, "practiseCombo")->count());
        Widget<QRadioButton>(&dialog, practise ? "practise" : "randomized")->setChecked(true);
        Widget<QPushButton>(&dialog, "select")->click();
        EXPECT_EQ(-1, result) << practise;
    }
    int result = 99;
    CQualifyGroupGenMethod dialog(CString("G"), ui().resultSummary, &result, nullptr);
    dialog.show();
    Widget<QPushButton>(&dialog, "cancel")->click();
    EXPECT_EQ(QDialog::Rejected, dialog.result());
    // Cancel must leave the caller's variable alone, which the untouched 99 shows; -1 here would
    // mean the random method had been chosen.
    EXPECT_EQ(99, result);
}

// ---- The group views after a restart ----

// A group of 14 in three qualifying groups (each competitor's number stored with him), the window
// closed and started again, once plainly and once with a qualifying run of group 2 left to
// recover: the Grids page offers the three groups again and lists the first one's five alone, and
// the recovered run's Timer offers the three with its own one chosen.
TEST_F(CQualifyingTest, TheQualifyingGroupsAndTheRunsSubgroupComeBackAfterARestartAndARecovery)
{
    const CStartingOrderSettings five = Sized(5);
    AddGroup("Senior", &five);
    const char* const names[] = {"S01", "S02", "S03", "S04", "S05", "S06", "S07",
                                 "S08", "S09", "S10", "S11", "S12", "S13", "S14"};
    // Whole-number division gives the group: i of 0 to 4 gives 1, 5 to 9 gives 2 and 10 to 13
    // gives 3, so the last group has four. The transponders 1001 to 1014 differ, so nobody is
    // dropped as a double.
    for (int i = 0; i < 14; ++i)
        AddCompetitor(names[i], "Senior", std::to_string(i / 5 + 1).c_str(), std::to_string(1001 + i).c_str());
    Choose("Senior");
    const std::vector<std::string> three = {"1", "2", "3"};
    ASSERT_EQ(three, Items(ui().soQualifyGroup));
    const std::vector<std::string> firstFive = {"S01", "S02", "S03", "S04", "S05"};
    ASSERT_EQ(firstFive, Shown());

    struct SCase
    {
        const char* name;
        bool recover;
    };
    // The order of the cases counts: both work on the same databases, and the second starts its
    // run in the window that the first one reopened.
    for (const SCase& c : {SCase{"plain restart", false}, SCase{"recovered qualifying run", true}})
    {
        SCOPED_TRACE(c.name);
        if (c.recover)
        {
            ui().selectedGroup->setCurrentText("Senior");
            ui().selectedType->setCurrentIndex(ui().selectedType->findText("Qualify"));
            // The heats to run are offered once group and type are chosen, so this is checked
            // before one of them is selected.
            ASSERT_EQ(three, Items(ui().runningHeat));
            ui().runningHeat->setCurrentText("2");
            ASSERT_EQ(CString("2"), app().raceState.heat);
            Command(CGuiCommand::Start);
            Pump();
            // The file must be there before the window is closed, as it has to carry the running
            // race over to the next window.
            ASSERT_TRUE(FileExists(CString(UserFile("settings/raceState.bin").c_str())));
        }
        // The old window is destroyed explicitly first. Assigning the result of make_unique alone
        // would construct the new window while the old one still existed, which is no restart.
        window.reset();
        eventpump::EmptyQueues();
        window = std::make_unique<CApplication>();
        // The new window has race states of its own, so both get the test's clock again before
        // anything is recovered; otherwise the recovered run would not go by the test's time.
        app().raceState.SetClock(&clock);
        app().shownRaceState.SetClock(&clock);
        app().startingUp = false;
        app().stopTimers();
        if (c.recover)
        {
            app().recoverRaceState();
            ASSERT_EQ(static_cast<unsigned>(CRaceState::Running), static_cast<unsigned>(app().raceState.runState));
        }
        // The operator opens the Grids page.
        ui().tabWidget->setCurrentWidget(ui().tabGrids);
        EXPECT_EQ("Senior", ui().soGroup->currentText().toStdString());
        EXPECT_FALSE(ui().soQualifyGroup->isHidden());
        EXPECT_EQ(three, Items(ui().soQualifyGroup));
        // Five names and no more: the stored numbers still keep the other nine out of group 1's
        // list after the restart.
        EXPECT_EQ(firstFive, Shown());
        if (c.recover)
        {
            EXPECT_FALSE(ui().runningHeatLayout->isHidden());
            EXPECT_EQ(three, Items(ui().runningHeat));
            // The recovered run was group 2's, so the Timer has to choose 2 and not the first
            // entry, while the Grids page independently shows group 1.
            EXPECT_EQ("2", ui().runningHeat->currentText().toStdString());
            EXPECT_EQ(CString("2"), app().raceState.heat);
            EXPECT_EQ(CString("Senior"), app().raceState.group);
        }
    }
}
