// The competition format of the whole window: the run-type list and its editor, the group
// records, stored starting orders read back with the sqlite3 CLI, and the group generators.

#include "common/base/CStream.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/widgets/CListEditor.h"
#include "common/widgets/CTableEditor.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/timing/EventPumpTestKit.h"
#include "timing/CRunTypeEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Stands in for the operator whenever the application opens a dialog. A test puts its behaviour in
// run; with run left empty, exec returns Rejected, so an unexpected dialog counts as cancelled
// instead of blocking the test.
class CFormatAnswers : public settingswindow::CAnswers
{
public:
    int exec(QDialog* dialog) override
    {
        // Counted before run is called, so a callback sees 1 during the first dialog and 2 when
        // the editor is opened again. The duplicate-name tests branch on that.
        ++execCalls;
        return run ? run(dialog) : QDialog::Rejected;
    }
    int execCalls = 0;
    std::function<int(QDialog*)> run;
};

// EXPECT records a missing child but does not stop the test, and the null pointer is still
// returned. Callers dereference the result directly, so the name and T must match the object in
// the form.
template <class T> T* Widget(QObject* root, const char* name)
{
    T* widget = root->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(nullptr, widget) << name;
    return widget;
}

// OK as the operator presses it: the button box's accepted signal.
int PressOk(QDialog* dialog)
{
    // The result is read straight after the emit, which relies on the dialog's slot having run to
    // its end inside it.
    emit Widget<QDialogButtonBox>(dialog, "buttonBox")->accepted();
    return dialog->result();
}

// Sets just name and type. The remaining fields keep the defaults of CRunType, and later checks
// count on them: a default value of 0 and the duration text "Laps".
CRunType Named(const char* name, int type = 2)
{
    CRunType runType;
    runType.name = CString(name);
    runType.type = type;
    return runType;
}

// Replaces the whole shared list but leaves the window alone. A test that looks at widgets or
// edits by row has to call showRunTypes() afterwards, as SetUp does.
void SetTypes(std::initializer_list<CRunType> types)
{
    CArray<CRunType> list;
    for (const CRunType& t : types)
        list.Append(t, 1);
    RunTypeList().Set(list);
}

// Reads the shared list and not the window, so comparing it with Items() shows whether the two
// still agree.
std::vector<std::string> Names()
{
    std::vector<std::string> names;
    const CArray<CRunType> types = RunTypeList().Get();
    for (unsigned i = 0; i < types.count; ++i)
        names.push_back(types.data[i].name.c_str());
    return names;
}

std::vector<std::string> Items(QComboBox* combo)
{
    std::vector<std::string> items;
    for (int i = 0; i < combo->count(); ++i)
        items.push_back(combo->itemText(i).toStdString());
    return items;
}

std::vector<std::string> Strings(const QStringList& list)
{
    std::vector<std::string> out;
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

class CFormatTest : public eventpump::CPumpTest
{
protected:
    void SetUp() override
    {
        CPumpTest::SetUp();
        // The starting list of the tests on this fixture: two names that differ just in case, and
        // one entry of type 3. Many expected vectors and row numbers below depend on this order.
        SetTypes({Named("Heat"), Named("heat"), Named("Final", 3)});
        app().showRunTypes();
    }

    // Types a name into the editor and presses OK.
    static std::function<int(QDialog*)> Enter(const std::string& name)
    {
        // The name is captured by value because the lambda is stored in dialogs.run and called
        // later, when a temporary string passed to Enter is already gone.
        return [name](QDialog* dialog) {
            Widget<QLineEdit>(dialog, "typeName")->setText(QString::fromStdString(name));
            return PressOk(dialog);
        };
    }

    // Runs the query through the sqlite3 CLI, outside the application's own connection, so it sees
    // what has really been committed to the event database.
    std::string Sql(const std::string& sql) { return Cli(EventDatabase(), sql); }

    // GoogleTest builds a new fixture object for each test, so execCalls starts at 0 and run
    // starts empty.
    CFormatAnswers dialogs;
};

} // namespace

// ---- Run-type editor ----

TEST_F(CFormatTest, EditorShowsAFreshRunTypeAsPractiseTotalTimeLapsWithoutEndurance)
{
    // The editor is given a pointer to runType and writes through it on OK, so the run type is
    // declared first and outlives the editor.
    CRunType runType;
    CRunTypeEditor editor(&runType, nullptr);
    EXPECT_EQ(QString("Run Type Editor"), editor.windowTitle());
    EXPECT_EQ(QSize(773, 386), editor.size());
    EXPECT_EQ("Practise", Widget<QComboBox>(&editor, "typeType")->currentText().toStdString());
    EXPECT_EQ("Total time", Widget<QComboBox>(&editor, "typeSorting")->currentText().toStdString());
    EXPECT_EQ("Laps", Widget<QComboBox>(&editor, "typeDurationType")->currentText().toStdString());
    EXPECT_FALSE(Widget<QGroupBox>(&editor, "groupBoxEndurance")->isEnabled());
    // The comparison covers order as well as text, so an item inserted in the middle fails here
    // just like a renamed one.
    EXPECT_EQ((std::vector<std::string>{"Karting", "MiniMoto", "Boat racing", "Formula 1", "Rallycross", "Crosskart",
                                        "IAME Series", "User defined"}),
              Items(Widget<QComboBox>(&editor, "typeScoringMode")));
    EXPECT_EQ((std::vector<std::string>{"Lap start", "Off Area start", "Timeline lap start", "Timeline restart"}),
              Items(Widget<QComboBox>(&editor, "typeTimingMethod")));
}

// Confirming without touching anything is enough to rewrite a code that has no item: type 5 and
// sorting 4 both come back as 0. The periods 77 and 88 pass through unchanged.
TEST_F(CFormatTest, EditorSavesCodesItCannotShowAsTheFirstItem)
{
    CRunType runType;
    runType.type = 5;
    runType.sorting = 4;
    runType.changePeriod = 77;
    runType.changeFlaggingTime = 88;
    CRunTypeEditor editor(&runType, nullptr);
    PressOk(&editor);
    EXPECT_EQ(0, runType.type);
    EXPECT_EQ(0, runType.sorting);
    EXPECT_EQ(77u, runType.changePeriod);
    EXPECT_EQ(88u, runType.changeFlaggingTime);
}

TEST_F(CFormatTest, EditorStoresNoDriverChangeFlaggingOnceFinalIsLeft)
{
    CRunType runType;
    CRunTypeEditor editor(&runType, nullptr);
    QComboBox* type = Widget<QComboBox>(&editor, "typeType");
    QGroupBox* endurance = Widget<QGroupBox>(&editor, "groupBoxEndurance");
    // The index in this box is the stored type code: index 3 enables the endurance group, and
    // index 2 is saved below as type 2.
    type->setCurrentIndex(3);
    EXPECT_TRUE(endurance->isEnabled());
    Widget<QCheckBox>(&editor, "autoChangeFlagging")->setChecked(true);
    Widget<QSpinBox>(&editor, "autoChangeMinutes")->setValue(20);
    type->setCurrentIndex(2);
    EXPECT_FALSE(endurance->isEnabled());
    PressOk(&editor);
    EXPECT_EQ(2, runType.type);
    // The box was ticked while type 3 was chosen, but the flag is saved as false because the
    // endurance group is disabled at the time of OK. The 20 minutes are stored all the same.
    EXPECT_FALSE(runType.autoChangeEnabled);
    EXPECT_EQ(20u, runType.autoChangeMinutes);

    // The counterpart: with type 3 still chosen at OK, the same tick is stored. Without it, an
    // editor that never saved the flag would pass the first half.
    CRunType final;
    CRunTypeEditor finalEditor(&final, nullptr);
    Widget<QComboBox>(&finalEditor, "typeType")->setCurrentIndex(3);
    Widget<QCheckBox>(&finalEditor, "autoChangeFlagging")->setChecked(true);
    PressOk(&finalEditor);
    EXPECT_TRUE(final.autoChangeEnabled);
}

TEST_F(CFormatTest, EditorCancelKeepsATypedNameOut)
{
    CRunType runType = Named("Heat");
    // A copy taken before the editor exists, so the later comparison also notices a field changed
    // by the constructor or while typing.
    const CRunType before = runType;
    CRunTypeEditor editor(&runType, nullptr);
    Widget<QLineEdit>(&editor, "typeName")->setText("Typed");
    Widget<QSpinBox>(&editor, "typeDefaultValue")->setValue(12);
    emit Widget<QDialogButtonBox>(&editor, "buttonBox")->rejected();
    EXPECT_EQ(QDialog::Rejected, editor.result());
    EXPECT_TRUE(before == runType);
    // The name is checked by itself too, so the test does not depend on operator== taking the name
    // into account.
    EXPECT_EQ(CString("Heat"), runType.name);
}

// ---- Run-type list ----

TEST_F(CFormatTest, AddingARunTypeAppendsItSavesAndMakesItCurrent)
{
    dialogs.run = Enter("Practise");
    emit ui().typeAddNew->clicked();
    EXPECT_EQ((std::vector<std::string>{"Heat", "heat", "Final", "Practise"}), Names());
    // Rows count from 0, so row 3 is the fourth entry, the one just appended.
    EXPECT_EQ(3, ui().typeList->currentRow());
    // Two combo boxes show the run types, and both have to be refilled after a change of the list.
    EXPECT_EQ((std::vector<std::string>{"Heat", "heat", "Final", "Practise"}), Items(ui().selectedType));
    EXPECT_EQ((std::vector<std::string>{"Heat", "heat", "Final", "Practise"}), Items(ui().fixedSoRunType));
    EXPECT_TRUE(dialogs.asked.empty());
}

// The first call enters "Final", which exists, and accepts. The warning follows and the editor
// opens a second time, already showing "Final"; the cancel there ends the loop with the list
// unchanged.
TEST_F(CFormatTest, ADuplicateNameWarnsAndReopensTheEditorWithTheValuesEntered)
{
    std::vector<std::string> shown;
    dialogs.run = [&](QDialog* dialog) {
        QLineEdit* name = Widget<QLineEdit>(dialog, "typeName");
        shown.push_back(name->text().toStdString());
        if (dialogs.execCalls == 1)
        {
            name->setText("Final");
            return PressOk(dialog);
        }
        // The cast is needed because the lambda's other return is an int from PressOk, and a
        // deduced return type must be the same in every return statement.
        return static_cast<int>(QDialog::Rejected);
    };
    emit ui().typeAddNew->clicked();
    EXPECT_EQ((std::vector<std::string>{"", "Final"}), shown);
    ASSERT_EQ(1u, dialogs.asked.size());
    EXPECT_EQ("warning Warning: Same run type already exist. Please use different run type name.", dialogs.asked[0]);
    EXPECT_EQ((std::vector<std::string>{"Heat", "heat", "Final"}), Names());
}

TEST_F(CFormatTest, NamesDifferingInCaseAreDifferentRunTypes)
{
    dialogs.run = Enter("final");
    emit ui().typeAddNew->clicked();
    EXPECT_EQ((std::vector<std::string>{"Heat", "heat", "Final", "final"}), Names());
    EXPECT_TRUE(dialogs.asked.empty());
}

// Row 0, "Heat", is renamed to "heat", which row 1 already has. The first OK is accepted by the
// dialog, yet neither the name nor the default value 33 may reach the list, since the second
// dialog is cancelled. Edits must therefore stay out of the list until the name has passed the
// duplicate check.
TEST_F(CFormatTest, CancelAfterTheDuplicateWarningKeepsTheEditedRunType)
{
    dialogs.run = [&](QDialog* dialog) {
        if (dialogs.execCalls > 1)
            return static_cast<int>(QDialog::Rejected);
        Widget<QLineEdit>(dialog, "typeName")->setText("heat");
        Widget<QSpinBox>(dialog, "typeDefaultValue")->setValue(33);
        return PressOk(dialog);
    };
    app().editRunTypes(window.get(), 0);
    EXPECT_EQ(2, dialogs.execCalls);
    EXPECT_EQ((std::vector<std::string>{"Heat", "heat", "Final"}), Names());
    EXPECT_EQ(0u, RunTypeList().Get().data[0].defaultValue);
}

// Schedule rows refer to a run type by its name, so a rename has to carry over to them. Matching
// is case-sensitive: of heat, Heat, Final, heat, the first and the last become Sprint and "Heat"
// stays.
TEST_F(CFormatTest, RenamingTheChosenRunTypeKeepsItChosenAndRenamesOnlyItsScheduleRows)
{
    for (const char* type : {"heat", "Heat", "Final", "heat"})
        ASSERT_TRUE(AddRow(ui().schedule, {{"type", type}, {"racinggroup", "G"}}));
    ui().selectedType->setCurrentIndex(1);
    // Double-clicked: the line is current.
    ui().typeList->setCurrentRow(1);
    // The two counts are joined into one string and compared again after the rename. This notices
    // rows added to or removed from the other tables, not changed contents.
    const std::string others = Sql("SELECT count(*) FROM groups") + Sql("SELECT count(*) FROM startingorders");
    dialogs.run = Enter("Sprint");
    app().editRunTypes(window.get(), 1);
    EXPECT_EQ((std::vector<std::string>{"Heat", "Sprint", "Final"}), Names());
    EXPECT_EQ(1, ui().selectedType->currentIndex());
    EXPECT_EQ("Sprint", ui().selectedType->currentText().toStdString());
    EXPECT_EQ("Sprint\nHeat\nFinal\nSprint", Sql("SELECT type FROM schedule ORDER BY uid"));
    EXPECT_EQ(others, Sql("SELECT count(*) FROM groups") + Sql("SELECT count(*) FROM startingorders"));
}

// An empty type in the schedule means that no run type was entered there, so it must not be taken
// as a reference to the run type with the empty name.
TEST_F(CFormatTest, ARunTypeRenamedFromTheEmptyNameRenamesNoScheduleRow)
{
    SetTypes({Named(""), Named("Final", 3)});
    app().showRunTypes();
    for (const char* type : {"", "Final"})
        ASSERT_TRUE(AddRow(ui().schedule, {{"type", type}, {"racinggroup", "G"}}));
    dialogs.run = Enter("Named");
    app().editRunTypes(window.get(), 0);
    EXPECT_EQ((std::vector<std::string>{"Named", "Final"}), Names());
    // ifnull makes NULL and the empty text look alike, so the test holds whichever of the two the
    // table stores. The expected output is an empty first line followed by "Final".
    EXPECT_EQ("\nFinal", Sql("SELECT ifnull(type, '') FROM schedule ORDER BY uid"));
}

TEST_F(CFormatTest, DeleteAsksAndRemovesOnlyTheCurrentRunType)
{
    ui().typeList->setCurrentRow(1);
    // The refused question must leave the list and the current line as they were, because the
    // second click deletes row 1 without selecting it again.
    dialogs.answer = QMessageBox::No;
    emit ui().listDeleteRun->clicked();
    EXPECT_EQ((std::vector<std::string>{"Heat", "heat", "Final"}), Names());
    dialogs.answer = QMessageBox::Yes;
    emit ui().listDeleteRun->clicked();
    EXPECT_EQ((std::vector<std::string>{"Heat", "Final"}), Names());
    EXPECT_EQ((std::vector<std::string>{"question Question: Delete selected run type?",
                                        "question Question: Delete selected run type?"}),
              dialogs.asked);
}

TEST_F(CFormatTest, DeleteWhileARunIsUnderWayOrWithoutACurrentLineAsksNothing)
{
    ui().typeList->setCurrentRow(-1);
    emit ui().listDeleteRun->clicked();
    // A line is made current before the states are tried, so the missing question is due to the
    // run state and not to the missing line checked just before.
    ui().typeList->setCurrentRow(0);
    for (unsigned state : {2u, 3u, 4u})
    {
        app().raceState.runState = state;
        emit ui().listDeleteRun->clicked();
    }
    app().raceState.runState = CRaceState::Stopped;
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_EQ((std::vector<std::string>{"Heat", "heat", "Final"}), Names());
}

TEST_F(CFormatTest, MovesSwapWithTheNeighbourKeepTheMovedLineCurrentAndStopAtTheEnds)
{
    struct SCase
    {
        const char* button;
        int row;
        std::vector<std::string> names;
        int current;
    };
    // The cases share one list and run in sequence, so each starts from the order the previous one
    // left. The first two hit the ends and change nothing. Then "Heat" moves from row 0 to 1 and
    // on to 2, and "Final", by then in row 1, moves up to 0. Reordering the table breaks the
    // expected names.
    const SCase cases[] = {
        {"typeMoveUp", 0, {"Heat", "heat", "Final"}, 0},
        {"typeMoveDown", 2, {"Heat", "heat", "Final"}, 2},
        {"typeMoveDown", 0, {"heat", "Heat", "Final"}, 1},
        {"typeMoveDown", 1, {"heat", "Final", "Heat"}, 2},
        {"typeMoveUp", 1, {"Final", "heat", "Heat"}, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.button) + " " + std::to_string(c.row));
        ui().typeList->setCurrentRow(c.row);
        emit Widget<QPushButton>(window.get(), c.button)->clicked();
        EXPECT_EQ(c.names, Names());
        EXPECT_EQ(c.current, ui().typeList->currentRow());
        EXPECT_EQ(c.names, Items(ui().selectedType));
    }
}

// Index 5 lies past a list of one entry. The count is checked afterwards because the lookup must
// not add an entry to the shared list as a side effect.
TEST_F(CFormatTest, DurationTextPastTheEndIsErrorAndLeavesTheList)
{
    SetTypes({Named("Heat")});
    EXPECT_EQ("Laps", app().getRunTypeDurationText(0).toStdString());
    EXPECT_EQ("ERROR", app().getRunTypeDurationText(5).toStdString());
    EXPECT_EQ(1u, RunTypeList().GetCount());
}

TEST_F(CFormatTest, ConcurrentReadersOfTheRunTypesWhileTheListChanges)
{
    std::atomic<bool> done{false};
    std::atomic<unsigned> reads{0};
    // The reader searches and copies the list without pause while the test's own thread adds,
    // moves and deletes. Nothing is asserted about what it finds; the point is that both sides can
    // use the list at once.
    std::thread reader([&] {
        while (!done)
        {
            CRunType found;
            RunTypeList().FindByName(CString("final"), found);
            const CArray<CRunType> copy = RunTypeList().Get();
            (void)copy;
            ++reads;
        }
    });
    // Deleting asks a question first, and without Yes the list would grow by one in every pass.
    dialogs.answer = QMessageBox::Yes;
    // Each pass adds one entry, swaps rows 0 and 1, then deletes row 1, the entry that was first.
    // The first pass goes from Heat, heat, Final to heat, Final, T0, so the count is back at 3
    // each time.
    for (int i = 0; i < 20; ++i)
    {
        dialogs.run = Enter("T" + std::to_string(i));
        emit ui().typeAddNew->clicked();
        ui().typeList->setCurrentRow(0);
        emit ui().typeMoveDown->clicked();
        ui().typeList->setCurrentRow(1);
        emit ui().listDeleteRun->clicked();
    }
    // The edits may be over before the new thread gets to run, so the test waits until at least
    // ten reads have been made.
    while (reads < 10)
        std::this_thread::yield();
    // Has to be set before join, otherwise the reader's loop never ends and join never returns.
    done = true;
    reader.join();
    EXPECT_EQ(3u, RunTypeList().GetCount());
}

// ---- Group generation ----

TEST(CApplicationFormatGeneration, QualifyingGroupsAreNumberedByCeilingOfCountOverSize)
{
    CStartingOrderSettings s;
    struct SCase
    {
        unsigned count, size;
        std::vector<std::string> names;
    };
    // A field that fits into one group gets no names: 34 entries at size 34 give none, while 35
    // give ceil(35/34) = 2. Size 0 gives an empty list as well, so it must be caught before
    // dividing.
    const SCase cases[] = {
        {0, 34, {}},
        {34, 34, {}},
        {35, 34, {"1", "2"}},
        {1, 1, {}},
        {10, 1, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {5, 0, {}},
        {0, 0, {}},
    };
    for (const SCase& c : cases)
    {
        s.qualify = c.size;
        EXPECT_EQ(c.names, Strings(CApplication::generateQualifyGroups(c.count, s))) << c.count << "/" << c.size;
    }
}

TEST(CApplicationFormatGeneration, HeatsPairTheSectionsOfHalfAHeat)
{
    struct SCase
    {
        unsigned count, heat, qualified;
        bool prev;
        unsigned heats;
        std::vector<std::string> names;
    };
    // Sections hold half a heat and are paired each with each. 35 entries at heat 34 make
    // ceil(35/17) = 3 sections and 3 pairs; 52 make 4 sections and 6 pairs. In the row 40/10/20
    // the qualified limit cuts the field to 20, and 20/5 = 4 sections. Heat 1 has a half of 0 and
    // yields nothing. The rows with prev set yield numbers instead, one more than the heats
    // already listed.
    const SCase cases[] = {
        {34, 34, 9999, false, 0, {}},
        {34, 34, 9999, true, 0, {"1"}},
        {34, 34, 9999, true, 2, {"1", "2", "3"}},
        {35, 34, 9999, false, 0, {"A-B", "A-C", "B-C"}},
        {40, 34, 9999, false, 0, {"A-B", "A-C", "B-C"}},
        {52, 34, 9999, false, 0, {"A-B", "A-C", "A-D", "B-C", "B-D", "C-D"}},
        {40, 10, 20, false, 0, {"A-B", "A-C", "A-D", "B-C", "B-D", "C-D"}},
        {20, 1, 9999, false, 0, {}},
        {20, 0, 9999, true, 1, {"1", "2"}},
        {3, 2, 9999, false, 0, {"A-B", "A-C", "B-C"}},
    };
    for (const SCase& c : cases)
    {
        CStartingOrderSettings s;
        s.heat = c.heat;
        s.qualified = c.qualified;
        s.prevHeatAsSO = c.prev;
        // The stored values are 100, 101 and so on, so that the expected names "1", "2", "3" can
        // only come from the number of heats and not from their values.
        for (unsigned k = 0; k < c.heats; ++k)
            s.heats.Append(k + 100, 1);
        EXPECT_EQ(c.names, Strings(CApplication::generateHeatGroups(c.count, s)))
            << c.count << "/" << c.heat << "/" << c.qualified;
    }
}

TEST(CApplicationFormatGeneration, FinalsOnlyWhenTheFieldExceedsTheFirstFinalOrAlways)
{
    struct SCase
    {
        unsigned count;
        bool always;
        std::vector<std::string> names;
    };
    // The step lies between 34 and 35 entries. Beyond it the names follow the finals in the
    // settings and not the size of the field: 35 and 40 both give A and B.
    const SCase cases[] = {
        {30, false, {}}, {30, true, {"A", "B"}}, {34, false, {}}, {35, false, {"A", "B"}}, {40, false, {"A", "B"}},
    };
    for (const SCase& c : cases)
    {
        CStartingOrderSettings s;
        s.finalsAllways = c.always;
        EXPECT_EQ(c.names, Strings(CApplication::generateFinalGroups(c.count, s))) << c.count;
    }
    CStartingOrderSettings none;
    // With no finals configured the result is empty, even though 100 entries and the always flag
    // both ask for finals.
    none.finals.count = 0;
    none.finalsAllways = true;
    EXPECT_TRUE(CApplication::generateFinalGroups(100, none).isEmpty());
}

TEST(CApplicationFormatGeneration, SubGroupsFollowTheRunTypeCode)
{
    CStartingOrderSettings s;
    CRaceState run;
    struct SCase
    {
        int type;
        bool freePractise;
        std::vector<std::string> names;
    };
    // All cases use 40 entries with the default sizes. Types 0 and 1 give the qualifying numbers,
    // 2 the heat pairs, 3 the finals, and the codes 5 and 8 nothing. The free practise flag is
    // tried with type 0, where it suppresses the groups.
    const SCase cases[] = {
        {1, false, {"1", "2"}},      {0, false, {"1", "2"}}, {0, true, {}}, {2, false, {"A-B", "A-C", "B-C"}},
        {3, false, {"A", "B"}},      {5, false, {}},         {8, false, {}},
    };
    for (const SCase& c : cases)
    {
        run.runType.type = c.type;
        s.freePractise = c.freePractise;
        EXPECT_EQ(c.names, Strings(CApplication::generateSubGroups(run, 40, s))) << c.type;
    }
}

// ---- Group records and stored starting orders ----

namespace
{

// A starting order of named rows with uids, grids as given ("" for none).
CRows Order(std::initializer_list<std::pair<const char*, const char*>> rows)
{
    // This row of column names and types is the header of the set and also the template copied for
    // each entry, so every row has the same columns in the same order.
    CRow header;
    header.Append(CString("uid"), CVariant::string);
    header.Append(CString("datasource"), CVariant::number);
    header.Append(CString("firstname"), CVariant::string);
    header.Append(CString("grid"), CVariant::string);
    CRows order(header);
    // The first row gets uid 901. The tests add few participants, so these uids match none of them
    // unless a test puts a real uid in.
    unsigned uid = 900;
    for (const auto& r : rows)
    {
        CRow row = header;
        row["uid"] = CVariant(CString::fromUInt(++uid));
        // 1 is the datasource that collectCompetitors gives to rows from the competitors table;
        // rows from the fixed table get 4.
        row["datasource"] = CVariant(1);
        row["firstname"] = CVariant(CString(r.first));
        row["grid"] = CVariant(CString(r.second));
        order.Append(row);
    }
    return order;
}

} // namespace

// Checks stored orders from two sides: Keys() reads the key columns through the CLI, while
// Stored() goes through the application's own table helper, since the rows themselves are packed
// into byte fields.
class CFormatOrdersTest : public CFormatTest
{
protected:
    // The stored orders as "typename|type|fixed|group|heat", one line each.
    std::string Keys()
    {
        // In SQLite, joining text with NULL gives NULL, so each column that may be NULL goes
        // through ifnull to keep its line from vanishing. Sorting by rowid puts a newly inserted
        // order last, which the expected texts rely on.
        return Sql("SELECT ifnull(typename, '') || '|' || type || '|' || ifnull(fixed, 0) || '|' || racinggroup || "
                   "'|' || ifnull(heat, '') FROM startingorders ORDER BY rowid");
    }
    // The first names and grids of the stored order of the key, "name:grid" joined by ",".
    std::string Stored(const char* typeName, int type, const char* heat)
    {
        CRows found;
        CDataBaseHelper* table = CDataBaseContainer::FindTable(CString("startingorders"));
        EXPECT_NE(nullptr, table);
        // EXPECT_NE does not leave the function, so the null table needs its own return before it
        // is used below.
        if (!table)
            return "";
        // The group is not part of this condition. A test that stores the same type name, type and
        // subgroup for two groups would get "rows: 2" back.
        const std::string sql = std::string("SELECT * FROM startingorders WHERE ifnull(typename, '') = '") + typeName +
                                "' AND type = " + std::to_string(type) + " AND ifnull(heat, '') = '" + heat + "'";
        EXPECT_TRUE(table->Select(CString(sql.c_str()), found));
        // The wrong count is returned as text, so the caller's comparison prints it in the failure
        // message.
        if (found.count != 1)
            return "rows: " + std::to_string(found.count);
        CRow header;
        CRows order;
        CVariant columns = found.data[0]["columns"];
        CVariant data = found.data[0]["data"];
        columns.Convert(CVariant::bytearray);
        data.Convert(CVariant::bytearray);
        // The columns field describes the header and the data field holds the rows. The header is
        // read and set first, so that the rows are read against the right columns.
        EXPECT_TRUE(header.Read(columns.toByteArray(), false));
        order.SetHeader(header);
        EXPECT_TRUE(order.Read(data.toByteArray()));
        std::string out;
        for (unsigned i = 0; i < order.count; ++i)
            out += std::string(i ? "," : "") + order.data[i]["firstname"].toString().c_str() + ":" +
                   order.data[i]["grid"].toString().c_str();
        return out;
    }
};

TEST_F(CFormatOrdersTest, SettingsRecordRoundTripsAndHoldsThreeFinalsAsCountSizesAndSecondChances)
{
    ASSERT_TRUE(AddRow(ui().groups, {{"name", "Cadet"}}));
    CStartingOrderSettings s;
    s.qualifyUid = 7;
    s.qualify = 10;
    s.heats.Append(3, 1);
    // New settings already contain finals and second chances, so both lists are emptied before the
    // three sizes and places are appended.
    s.finals.count = 0;
    s.secondChange.count = 0;
    for (unsigned char size : {10, 20, 30})
        s.finals.Append(size, 1);
    for (unsigned char places : {1, 2, 3})
        s.secondChange.Append(places, 1);
    ASSERT_TRUE(app().saveSo(CString("Cadet"), s));
    // Comparing the raw record, and not just the values read back, also catches a changed field
    // order or width that saveSo and loadSo would agree on between themselves, but which records
    // already stored would not follow.
    EXPECT_EQ("00"
              "00000007"
              "00000022"
              "0000000A"
              "00000022"
              "0000270F"
              "00"
              "00"
              "000100000003"
              "0000"
              "030A141E"
              "010203",
              QByteArray::fromBase64(QByteArray::fromStdString(Sql("SELECT so FROM groups WHERE name = 'Cadet'")))
                  .toHex()
                  .toUpper()
                  .toStdString());
    CStartingOrderSettings back;
    ASSERT_TRUE(app().loadSo(CString("Cadet"), back));
    EXPECT_EQ(10u, back.qualify);
    EXPECT_EQ(3u, back.finals.count);
    EXPECT_EQ(30, back.finals.data[2]);
    EXPECT_EQ(3, back.secondChange.data[2]);
    ASSERT_EQ(1u, back.heats.count);
    EXPECT_EQ(3u, back.heats.data[0]);
    // Here the group is given by its row index instead of its name. Index 0 is the Cadet row; the
    // next test shows that -1 is refused.
    EXPECT_TRUE(app().loadSo(0, back));
}

TEST_F(CFormatOrdersTest, AMissingGroupOrDamagedRecordLoadsAsFalseWithDefaults)
{
    ASSERT_TRUE(AddRow(ui().groups, {{"name", "Empty"}}));
    ASSERT_TRUE(AddRow(ui().groups, {{"name", "Damaged"}}));
    // Written through the CLI, behind the back of the table editor, so the editor has to be
    // refreshed before loadSo can see the damaged record.
    EXPECT_EQ("", Sql("UPDATE groups SET so = x'0100' WHERE name = 'Damaged'"));
    ui().groups->Refresh();
    for (const char* name : {"Nowhere", "Empty", "Damaged"})
    {
        CStartingOrderSettings s;
        // Set away from the defaults on purpose: loadSo has to reset the settings even when it
        // returns false, so a caller does not go on with values left from another group.
        s.qualify = 5;
        s.finals.count = 0;
        EXPECT_FALSE(app().loadSo(CString(name), s)) << name;
        EXPECT_EQ(34u, s.qualify) << name;
        EXPECT_EQ(34u, s.heat) << name;
        EXPECT_EQ(9999u, s.qualified) << name;
        ASSERT_EQ(2u, s.finals.count) << name;
        EXPECT_EQ(6, s.secondChange.data[0]) << name;
    }
    CStartingOrderSettings s;
    EXPECT_FALSE(app().saveSo(CString("Nowhere"), s));
    EXPECT_FALSE(app().loadSo(-1, s));
}

TEST_F(CFormatOrdersTest, HeatPointsRoundTripThroughTheGroupRow)
{
    ASSERT_TRUE(AddRow(ui().groups, {{"name", "Cadet"}}));
    const CRows points = Order({{"Ann", "1"}, {"Bob", "2"}});
    ASSERT_TRUE(app().saveHeatPoints(CString("Cadet"), points));
    CRows back;
    ASSERT_TRUE(app().loadHeatPoints(CString("Cadet"), back));
    EXPECT_TRUE(points == back);
    // The four columns of Order() are uid, datasource, firstname and grid. The count shows that
    // the header is restored along with the rows.
    EXPECT_EQ(4u, back.Header().GetCount());
    EXPECT_FALSE(app().loadHeatPoints(CString("Nowhere"), back));
    EXPECT_FALSE(app().saveHeatPoints(CString("Nowhere"), points));
}

// The second call has no rows and the third has no group. Both must return before the old order is
// deleted, so Ann's order is still there; for the empty group a line in the log is expected as
// well.
TEST_F(CFormatOrdersTest, AnEmptyRowSetOrGroupKeepsTheStoredOrder)
{
    app().StoreStartingOrder(Order({{"Ann", "1"}}), CString(), 2, CString("G"), CString("A-B"), false, true);
    app().StoreStartingOrder(Order({}), CString(), 2, CString("G"), CString("A-B"), false, true);
    app().StoreStartingOrder(Order({{"Bob", "1"}}), CString(), 2, CString(), CString("A-B"), false, true);
    EXPECT_EQ("|2|0|G|A-B", Keys());
    EXPECT_EQ("Ann:1", Stored("", 2, "A-B"));
    EXPECT_LE(0, LineIndex("StoreStartingOrder->Group is empty?"));
}

TEST_F(CFormatOrdersTest, GridsAreRenumberedOnlyWhenTheFirstRowHasOne)
{
    app().StoreStartingOrder(Order({{"Ann", "5"}, {"Bob", ""}, {"Cid", "9"}}), CString(), 1, CString("G"),
                             CString("1"), false, true);
    app().StoreStartingOrder(Order({{"Ann", ""}, {"Bob", "4"}}), CString(), 1, CString("G"), CString("2"), false,
                             true);
    // The first row has a grid, so all rows are numbered by position: 5, empty and 9 become 1, 2
    // and 3.
    EXPECT_EQ("Ann:1,Bob:2,Cid:3", Stored("", 1, "1"));
    // The first row has no grid, so none is given out, and the 4 that Bob brought along is cleared
    // as well.
    EXPECT_EQ("Ann:,Bob:", Stored("", 1, "2"));
}

TEST_F(CFormatOrdersTest, AGeneratedKeyWithoutSubgroupReplacesEverySubgroupsOrder)
{
    for (const char* heat : {"A-B", "A-C"})
        app().StoreStartingOrder(Order({{"Ann", "1"}}), CString(), 2, CString("G"), CString(heat), false, true);
    app().StoreStartingOrder(Order({{"Ann", "1"}}), CString(), 2, CString("H"), CString("A-B"), false, true);
    // An order for the whole group takes the place of the orders split by subgroup, so A-B and A-C
    // of group G are both removed. Group H keeps its own.
    app().StoreStartingOrder(Order({{"Bob", "1"}}), CString(), 2, CString("G"), CString(), false, true);
    EXPECT_EQ("|2|0|H|A-B\n|2|0|G|", Keys());
}

// Fixed orders are replaced by their exact key: the one without a subgroup leaves A and B in
// place, and storing it a second time puts Cid in Bob's place instead of adding a line.
TEST_F(CFormatOrdersTest, AFixedOrderWithoutSubgroupLeavesTheSubgroupsAndDeleteKeepsFixedOrders)
{
    for (const char* heat : {"A", "B"})
        app().StoreStartingOrder(Order({{"Ann", "1"}}), CString("Heat"), 8, CString("G"), CString(heat), true, false);
    app().StoreStartingOrder(Order({{"Bob", "1"}}), CString("Heat"), 8, CString("G"), CString(), true, false);
    app().StoreStartingOrder(Order({{"Cid", "1"}}), CString("Heat"), 8, CString("G"), CString(), true, false);
    app().StoreStartingOrder(Order({{"Dan", "1"}}), CString(), 3, CString("G"), CString("A"), false, true);
    EXPECT_EQ("Heat|8|1|G|A\nHeat|8|1|G|B\nHeat|8|1|G|\n|3|0|G|A", Keys());
    EXPECT_EQ("Cid:1", Stored("Heat", 8, ""));
    // An empty group name deletes nothing; it does not stand for all groups.
    app().deleteGeneratedStartingOrders(CString(""));
    EXPECT_EQ("Heat|8|1|G|A\nHeat|8|1|G|B\nHeat|8|1|G|\n|3|0|G|A", Keys());
    // The quote and the text after it are part of the name to look for. No group is called that,
    // so nothing goes.
    app().deleteGeneratedStartingOrders(CString("G' OR 1=1 --"));
    EXPECT_EQ("Heat|8|1|G|A\nHeat|8|1|G|B\nHeat|8|1|G|\n|3|0|G|A", Keys());
    // With the real name just the generated order of Dan is removed; the three lines with fixed =
    // 1 remain.
    app().deleteGeneratedStartingOrders(CString("G"));
    EXPECT_EQ("Heat|8|1|G|A\nHeat|8|1|G|B\nHeat|8|1|G|", Keys());
}

TEST_F(CFormatOrdersTest, ConcatenatingAFixedOrderPutsTheOldRowsFirstRenumbered)
{
    app().StoreStartingOrder(Order({{"Ann", "1"}, {"Bob", "2"}}), CString("Heat"), 8, CString("G"), CString("A"),
                             true, true);
    // The first order has nothing to be appended to, so no question is asked although
    // concatenation is allowed.
    EXPECT_TRUE(dialogs.asked.empty());
    dialogs.answer = QMessageBox::Yes;
    app().StoreStartingOrder(Order({{"Cid", ""}}), CString("Heat"), 8, CString("G"), CString("A"), true, true);
    EXPECT_EQ((std::vector<std::string>{"question Question: Concatenate after existing group?"}), dialogs.asked);
    // The old rows come first and the whole set is numbered again. Cid had no grid, but the first
    // row, Ann, has one, so Cid gets 3.
    EXPECT_EQ("Ann:1,Bob:2,Cid:3", Stored("Heat", 8, "A"));
    dialogs.answer = QMessageBox::No;
    app().StoreStartingOrder(Order({{"Dan", "1"}}), CString("Heat"), 8, CString("G"), CString("A"), true, true);
    // With No the new rows replace the old order, and the key still exists just once.
    EXPECT_EQ("Dan:1", Stored("Heat", 8, "A"));
    EXPECT_EQ("Heat|8|1|G|A", Keys());
}

// The trigger makes every insert into the table fail. The old order must survive that, so its
// removal and the insert have to succeed or fail together.
TEST_F(CFormatOrdersTest, ARefusedInsertKeepsTheOldOrder)
{
    app().StoreStartingOrder(Order({{"Ann", "1"}}), CString(), 2, CString("G"), CString("A-B"), false, true);
    EXPECT_EQ("", Sql("CREATE TRIGGER refused BEFORE INSERT ON startingorders BEGIN SELECT RAISE(ABORT, "
                      "'refused'); END;"));
    app().StoreStartingOrder(Order({{"Bob", "1"}}), CString(), 2, CString("G"), CString("A-B"), false, true);
    EXPECT_EQ("Ann:1", Stored("", 2, "A-B"));
}

TEST_F(CFormatOrdersTest, StoredRowsAreRefreshedFromTheParticipantTables)
{
    ASSERT_TRUE(AddRow(ui().competitors, {{"firstname", "Ann"}, {"surname", "Old"}}));
    const CString uid = ui().competitors->GetRow(0)["uid"].toString();
    // The order is built while the competitor is still called Ann and is stored after the rename.
    // Finding Anna in it shows that StoreStartingOrder looked the participant up again by uid.
    // Ghost has a uid that no participant has and is kept as given.
    CRows order = Order({{"Ann", "1"}, {"Ghost", "2"}});
    order.data[0]["uid"] = CVariant(uid);
    CRow renamed = ui().competitors->GetRow(0);
    renamed["firstname"] = CVariant(CString("Anna"));
    ASSERT_TRUE(ui().competitors->Update(0, renamed, false));
    app().StoreStartingOrder(order, CString(), 1, CString("G"), CString("1"), false, true);
    EXPECT_EQ("Anna:1,Ghost:2", Stored("", 1, "1"));
}

// ---- Collecting competitors and creating groups ----

class CFormatGroupsTest : public CFormatTest
{
protected:
    // Lists the collected rows as "firstname:datasource", so the result shows their order and also
    // which table each one came from.
    std::string Collected(const char* column, const char* value)
    {
        CRows out;
        app().collectCompetitors(CString(column), CVariant(CString(value)), out);
        std::string text;
        for (unsigned i = 0; i < out.count; ++i)
            text += std::string(i ? "," : "") + out.data[i]["firstname"].toString().c_str() + ":" +
                    out.data[i]["datasource"].toString().c_str();
        return text;
    }
};

TEST_F(CFormatGroupsTest, RentalsComeFirstAndATransponderTakenByACompetitorIsNotTakenAgain)
{
    ASSERT_TRUE(AddRow(ui().groups, {{"name", "G"}}));
    ASSERT_TRUE(AddRow(ui().competitors, {{"firstname", "First"}, {"racinggroup", "G"}, {"transponder_1", "5000000000"}}));
    ASSERT_TRUE(AddRow(ui().competitors, {{"firstname", "Second"}, {"racinggroup", "G"}, {"transponder_2", "5000000000"}}));
    ASSERT_TRUE(AddRow(ui().competitors, {{"firstname", ""}, {"surname", ""}, {"racinggroup", "G"}, {"transponder_1", "7"}}));
    ASSERT_TRUE(AddRow(ui().competitors, {{"surname", "Third"}, {"racinggroup", "G"}, {"transponder_1", "7"}}));
    ASSERT_TRUE(AddRow(ui().fixed, {{"firstname", "Rental"}, {"racinggroup", "G"}, {"transponder_1", "5000000000"}}));
    ASSERT_TRUE(AddRow(ui().fixed, {{"firstname", ""}, {"racinggroup", "G"}}));
    // The rental leads, and its transponder does not keep First out. Second is dropped because its
    // transponder_2 equals First's transponder_1. The competitor without a name is skipped without
    // claiming number 7, so Third still gets in, shown as ":1" for lack of a first name.
    // 5000000000 does not fit into 32 bits, so a number cut to that width would no longer be the
    // same transponder.
    EXPECT_EQ("Rental:4,First:1,:1", Collected("racinggroup", "G"));
}

TEST_F(CFormatGroupsTest, CreatingGroupsSkipsClassesThatHaveOneAndStopsAtARefusedUpdate)
{
    for (const char* name : {"Mini", "Senior", "Junior"})
        ASSERT_TRUE(AddRow(ui().classes, {{"name", name}}));
    ASSERT_TRUE(AddRow(ui().groups, {{"name", "Senior"}}));
    ASSERT_TRUE(AddRow(ui().competitors, {{"firstname", "A"}, {"class", "Mini"}}));
    ASSERT_TRUE(AddRow(ui().competitors, {{"firstname", "B"}, {"class", "Senior"}}));
    ASSERT_TRUE(AddRow(ui().competitors, {{"firstname", "C"}, {"class", "Junior"}}));
    ASSERT_TRUE(AddRow(ui().competitors, {{"firstname", "D"}, {"class", "Junior"}}));
    const std::string db = UserFile("competitors/Participants");
    // Competitors are kept in the participants database and not in the event database, so the
    // trigger is created there. It refuses the update of C alone, the first of the two Junior
    // competitors.
    EXPECT_EQ("", Cli(db, "CREATE TRIGGER refused BEFORE UPDATE ON competitors WHEN OLD.firstname = 'C' "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    QTableView* view = ui().classes->GetTableView();
    view->clearSelection();
    emit ui().createGroups->clicked();
    EXPECT_EQ((std::vector<std::string>{"warning Information: Please select at least one class"}), dialogs.asked);
    view->selectAll();
    dialogs.answer = QMessageBox::No;
    emit ui().createGroups->clicked();
    // Neither the click without a selection nor the one answered No may have created a group, so
    // the one added at the start is still alone.
    EXPECT_EQ("Senior", Sql("SELECT group_concat(name, ',') FROM groups"));
    dialogs.answer = QMessageBox::Yes;
    emit ui().createGroups->clicked();
    // The table editor reports the refused update itself.
    ASSERT_LE(3u, dialogs.asked.size());
    // The question comes next to last, because the report of the refused update is added after it.
    // The size check above keeps this index in range.
    EXPECT_EQ("question Question: Create groups for selected classes?", dialogs.asked[dialogs.asked.size() - 2]);
    EXPECT_NE(std::string::npos, dialogs.asked.back().find("refused")) << dialogs.asked.back();
    // Junior's group is created before its competitors are updated, and it stays when one of the
    // updates is refused.
    EXPECT_EQ("Senior,Mini,Junior", Sql("SELECT group_concat(name, ',') FROM groups"));
    // A got its group. B stays without one because Senior already had a group and the class was
    // skipped. C was refused, and D was not tried after that, although the trigger would have let
    // D through.
    EXPECT_EQ("A|Mini\nB|\nC|\nD|",
              Cli(db, "SELECT firstname, ifnull(racinggroup, '') FROM competitors ORDER BY uid"));
}
