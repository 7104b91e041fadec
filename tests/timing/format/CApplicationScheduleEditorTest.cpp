// The schedule editor and the schedule's views in the whole window: the editor's proposals, lists
// and refusals worked as the operator works them inside the dialog seam's modal run, adding and
// editing rows one at a time and several at once (the stored table read with the sqlite3 CLI),
// the list lines with their icons, the double click, the starting order of a scheduled run, the
// details layout, the log-file switch and the run name.

#include "common/base/CDateTime.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/widgets/CListEditor.h"
#include "common/widgets/CTableEditor.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/timing/EventPumpTestKit.h"
#include "tests/widgets/PictureKit.h"
#include "timing/format/CScheduleEditor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QDialogButtonBox>
#include <QFile>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{

// A time of day the way the start column keeps it, as milliseconds since midnight: Time(9, 30) is
// (9 * 60 + 30) * 60000 = 34200000. This is why the SQL checks below divide start by 60000 to
// compare minutes.
CVariant Time(unsigned hours, unsigned minutes)
{
    CDateTime time;
    time.SetMsTime((hours * 60ull + minutes) * 60000ull);
    return CVariant(time);
}

// The modal dialogs run through run (rejected without one); warnings and questions are kept.
class CEditorAnswers : public settingswindow::CAnswers
{
public:
    // Stands in for the modal loop. The call is counted and the title kept before run is called,
    // so both are there even if the callback fails. The callback works the dialog's widgets
    // directly and its return value becomes the result; 0 is QDialog::Rejected.
    int exec(QDialog* dialog) override
    {
        ++execCalls;
        titles.push_back(dialog->windowTitle().toStdString());
        return run ? run(dialog) : 0;
    }
    // Counts from the start of the test; a test that cares only about what happens after some
    // point sets it back to 0 there.
    int execCalls = 0;
    std::vector<std::string> titles;
    // Tests assign lambdas that often capture their locals by reference. The member outlives the
    // test body, so such a lambda may be called only while the body is still running.
    std::function<int(QDialog*)> run;
};

// Finds a child at any depth by type and object name. A missing child is recorded as a failure but
// null is still returned, so a caller that uses the result at once crashes right after the message
// naming the widget.
template <class T> T* W(QWidget* root, const char* name)
{
    T* found = root->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(nullptr, found) << name;
    return found;
}

std::string Text(QComboBox* box)
{
    return box->currentText().toStdString();
}

// The entries in their order, with a blank first entry kept as "", so that a list holding only the
// blank differs from an empty one.
std::vector<std::string> Items(QComboBox* box)
{
    std::vector<std::string> items;
    for (int i = 0; i < box->count(); ++i)
        items.push_back(box->itemText(i).toStdString());
    return items;
}

// The dialog's OK button pressed; its result.
int Ok(QDialog* dialog)
{
    // The button is clicked instead of calling accept(), so the dialog's own handling of OK runs
    // and the result returned is its own decision.
    QDialogButtonBox* buttons = dialog->findChild<QDialogButtonBox*>();
    EXPECT_NE(nullptr, buttons);
    if (buttons)
        buttons->button(QDialogButtonBox::Ok)->click();
    return dialog->result();
}

// Rendered at 16 x 16, the icon size the list is checked to use, so that an icon from the list and
// one loaded from a resource are compared at the same scale.
QImage IconImage(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage();
}

// The least width a pane of the splitter takes (its minimum, else its minimum size hint).
int LeastWidth(QSplitter* splitter, int index)
{
    QWidget* pane = splitter->widget(index);
    if (pane->minimumWidth() > 0)
        return pane->minimumWidth();
    // A pane whose horizontal policy is Ignored can be squeezed to nothing whatever its hint says,
    // hence 0 for it.
    return pane->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored ? 0
                                                                         : pane->minimumSizeHint().width();
}

// The sizes the splitter was last given, collapsed panes included (its own state).
QList<int> AskedSizes(QSplitter* splitter)
{
    // The saved state starts with two 32-bit integers, then the list of sizes, so the reads must
    // keep that order and those types. What follows the list is not needed and stays unread.
    QByteArray state = splitter->saveState();
    QDataStream in(&state, QIODevice::ReadOnly);
    qint32 marker = 0, version = 0;
    QList<int> sizes;
    in >> marker >> version >> sizes;
    return sizes;
}

// One run type as plain literals, so that a test can write its whole list inline. The code decides
// the subgroup list and icon, durationType decides Minutes or Laps, and defaultValue is the
// quantity proposed when the type is chosen.
struct SType
{
    const char* name;
    int code;
    int durationType;
    unsigned defaultValue;
};

// Runs each test in the whole window set up by CPumpTest, and resets the state that would leak
// from one test into the next: the editor's proposal, the saved-splitter flag and the override
// cursors. Tests either make an editor directly with Editor(), or let the window open one and work
// it through dialogs.run.
class CScheduleEditorTest : public eventpump::CPumpTest
{
protected:
    void SetUp() override
    {
        CPumpTest::SetUp();
        // The proposal is a global that each accepted add moves on. Without this reset the
        // expected 09:00, first group and first type would depend on which tests ran before.
        g_lastScheduleEntry = SLastScheduleEntry();
    }
    void TearDown() override
    {
        g_lastScheduleEntry = SLastScheduleEntry();
        CApplication::splitterStateSaved = false;
        // Override cursors form a stack and one restore removes only the top one, so the loop goes
        // on until none is left.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        CPumpTest::TearDown();
    }

    // Reads the database itself, not the tables in memory, so it shows what was really stored.
    // Columns come joined by "|", rows by line breaks, and NULL as nothing, which gives runs of
    // bars such as "|||" in the expected texts.
    std::string Sql(const std::string& sql) { return Cli(EventDatabase(), sql); }

    void SetTypes(std::initializer_list<SType> list)
    {
        CArray<CRunType> types;
        for (const SType& item : list)
        {
            CRunType type;
            type.name = CString(item.name);
            type.type = item.code;
            type.durationType = item.durationType;
            type.defaultValue = item.defaultValue;
            types.Append(type, 1);
        }
        // Replaces the whole list before the window is told to show it. Editor() hands out the
        // address of this same list, so tests set the types before they make an editor.
        RunTypeList().Set(types);
        app().showRunTypes();
    }
    // One type for each code the editor knows. The order and defaults matter, because tests pick
    // by index and expect the numbers: Practise comes first and is the one proposed, Qualify has
    // index 1, and Final 1 brings 12 laps.
    void AllTypes()
    {
        SetTypes({{"Practise", CRunType::Practise, CRunType::Minutes, 10},
                  {"Qualify", CRunType::Qualify, CRunType::Minutes, 8},
                  {"Heat", CRunType::Heat, CRunType::Laps, 10},
                  {"Final 1", CRunType::Final, CRunType::Laps, 12},
                  {"Semi", CRunType::SemiFinal, CRunType::Laps, 9},
                  {"Points", CRunType::HeatPoints, CRunType::Laps, 1}});
    }
    // Stores groups in the event's groups table, for tests that go through the window. Names()
    // below only builds a list in memory for an editor made directly. A failed ASSERT here leaves
    // this helper, not the test that called it.
    void Groups(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            ASSERT_TRUE(AddRow(ui().groups, {{"name", name}}));
    }

    // Puts a row straight into the schedule without the editor, so nothing is checked, proposed or
    // chained. Call scheduleUpdate or Refill afterwards to have the list show it.
    void Add(const char* day, unsigned hours, unsigned minutes, int duration, const char* pause = "",
             const char* group = "Senior", const char* type = "Final 1", const char* heat = "",
             int quantity = 12, const char* details = "")
    {
        CRow row = ui().schedule->GetColumns();
        row.ClearValues();
        row["day"] = CVariant(CString(day));
        row["start"] = Time(hours, minutes);
        row["duration"] = CVariant(duration);
        // A pause text makes the row an other event, and then the group, type, heat, quantity and
        // details arguments are ignored: Add("1", 9, 30, 10, "Break") sets day, start, duration
        // and pause only.
        if (pause[0] != '\0')
            row["pause"] = CVariant(CString(pause));
        else
        {
            row["racinggroup"] = CVariant(CString(group));
            row["type"] = CVariant(CString(type));
            row["heat"] = CVariant(CString(heat));
            row["quantity"] = CVariant(quantity);
            row["details"] = CVariant(CString(details));
        }
        ASSERT_TRUE(ui().schedule->Insert(row));
    }

    // An editor on its own over the program's run types and the given groups.
    std::unique_ptr<CScheduleEditor> Editor(bool add, CRow& row, CStringArray& groups,
                                            bool severalRows = false)
    {
        // The editor gets the addresses of row and groups, writes the accepted values into the one
        // and can append to the other, so both must be declared before the editor and outlive it.
        // The main window is the parent, which the buttons for new groups and run types depend on.
        return std::make_unique<CScheduleEditor>(add, &row, &RunTypeList().Types(), &groups, 0, severalRows,
                                                 &app());
    }
    static CStringArray Names(std::initializer_list<const char*> names)
    {
        CStringArray out;
        for (const char* name : names)
            out.Append(CString(name), 1);
        return out;
    }

    // Selects exactly these rows. The old selection is cleared once, then each row is added with
    // Select, which keeps the ones already chosen, and Rows widens the single cell to its whole
    // row.
    void SelectRows(std::initializer_list<int> rows)
    {
        QTableView* view = ui().schedule->GetTableView();
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // The Qt list inside the timerSchedule widget, needed to read the line texts and icons as they
    // are drawn.
    QListWidget* List() { return ui().timerSchedule->findChild<QListWidget*>(); }
    // Refills the timer's list by calling the window's slot as if log panel page 3 had been shown;
    // the start times are not chained, unlike with scheduleUpdate(true). The slot is looked up by
    // name at run time, so renaming it fails this assertion and not the build.
    void Refill()
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(&app(), "on_logPanel_currentChanged", Q_ARG(int, 3)));
    }

    // Belongs to the fixture object, and gtest makes a new one for each test, so the counts,
    // titles and kept questions begin empty every time.
    CEditorAnswers dialogs;
};

// ---- The editor ----

TEST_F(CScheduleEditorTest, FirstAddProposesNineOClockNoDayNoDurationFirstGroupAndTypeAndBlankSubgroup)
{
    AllTypes();
    CStringArray groups = Names({"Senior", "Junior"});
    CRow row;
    auto editor = Editor(true, row, groups);
    EXPECT_EQ("Scheduled event", editor->windowTitle().toStdString());
    EXPECT_EQ("09:00", W<QLineEdit>(editor.get(), "start")->text().toStdString());
    // Index and text are both checked because a combo box with nothing chosen (index -1) also
    // reads as "". Index 0 proves that the blank is a real entry. The subgroup below is checked
    // the same way.
    EXPECT_EQ(0, W<QComboBox>(editor.get(), "day")->currentIndex());
    EXPECT_EQ("", Text(W<QComboBox>(editor.get(), "day")));
    EXPECT_EQ("0", W<QLineEdit>(editor.get(), "duration")->text().toStdString());
    EXPECT_EQ("Senior", Text(W<QComboBox>(editor.get(), "group")));
    EXPECT_EQ("Practise", Text(W<QComboBox>(editor.get(), "type")));
    EXPECT_EQ(0, W<QComboBox>(editor.get(), "heat")->currentIndex());
    EXPECT_EQ("", Text(W<QComboBox>(editor.get(), "heat")));
    // The run type's duration kind and default quantity.
    EXPECT_EQ("Minutes", Text(W<QComboBox>(editor.get(), "typeDurationType")));
    EXPECT_FALSE(W<QComboBox>(editor.get(), "typeDurationType")->isEnabled());
    EXPECT_EQ("10", W<QLineEdit>(editor.get(), "quantity")->text().toStdString());
    EXPECT_FALSE(W<QCheckBox>(editor.get(), "pause")->isChecked());
    EXPECT_FALSE(W<QComboBox>(editor.get(), "pauseText")->isEnabled());
    EXPECT_TRUE(W<QWidget>(editor.get(), "selections")->isEnabled());
    // Only the first five characters are compared, since an input mask may carry a ";" and its
    // blank character after them.
    EXPECT_EQ("99:99", W<QLineEdit>(editor.get(), "start")->inputMask().toStdString().substr(0, 5));
    // The tool tip is rich text, so the arrow "=>" appears in it escaped as "=&gt;".
    EXPECT_NE(std::string::npos, W<QComboBox>(editor.get(), "heat")
                                     ->toolTip()
                                     .toStdString()
                                     .find("(In grid-settings; from B to A = 34 =&gt; ALL COMPETITORS)"));
}

TEST_F(CScheduleEditorTest, EachRunTypeCodeGivesItsSubgroupList)
{
    AllTypes();
    CStringArray groups = Names({"Senior"});
    CRow row;
    auto editor = Editor(true, row, groups);
    QComboBox* type = W<QComboBox>(editor.get(), "type");
    QComboBox* heat = W<QComboBox>(editor.get(), "heat");
    std::vector<std::string> heats = {"", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    // Adds each pair of letters from A to H whose second letter comes later: 7 + 6 + 5 + 4 + 3 + 2
    // + 1 = 28 pairs from "A-B" to "G-H". With the blank and 1 to 9 that makes the 38 checked at
    // the end.
    for (char a = 'A'; a <= 'H'; ++a)
        for (char b = static_cast<char>(a + 1); b <= 'H'; ++b)
            heats.push_back(std::string(1, a) + "-" + std::string(1, b));
    const struct
    {
        const char* type;
        std::vector<std::string> items;
    } cases[] = {
        {"Practise", {"", "1", "2", "3", "4", "5", "6", "7", "8"}},
        {"Qualify", {"", "1", "2", "3", "4", "5", "6", "7", "8"}},
        {"Heat", heats},
        {"Final 1", {"", "A", "B", "C", "D", "E", "F", "G", "H"}},
        {"Semi", {""}},
        {"Points", {""}},
    };
    // All cases go through one editor, so each list must fully replace the one before it. Practise
    // is already chosen at the start, so its case checks the list the editor was built with, and
    // the others check the lists made on a change of type.
    for (const auto& c : cases)
    {
        type->setCurrentText(QString::fromLatin1(c.type));
        EXPECT_EQ(c.items, Items(heat)) << c.type;
    }
    EXPECT_EQ(38u, heats.size());
}

TEST_F(CScheduleEditorTest, ASwitchOfRunTypeKeepsTheSubgroupOnlyWhenTheNewListHasIt)
{
    AllTypes();
    CStringArray groups = Names({"Senior"});
    CRow row;
    auto editor = Editor(true, row, groups);
    QComboBox* type = W<QComboBox>(editor.get(), "type");
    QComboBox* heat = W<QComboBox>(editor.get(), "heat");
    // "3" is in both the Qualify and the Heat list and so survives the switch. "A" is in the list
    // of finals, but Heat has only pairs such as "A-B", so there the choice falls back to the
    // blank.
    type->setCurrentText("Qualify");
    heat->setCurrentText("3");
    type->setCurrentText("Heat");
    EXPECT_EQ("3", Text(heat));
    // The quantity follows the new type even though the subgroup was kept: 8 for Qualify has
    // become 10 for Heat.
    EXPECT_EQ("10", W<QLineEdit>(editor.get(), "quantity")->text().toStdString());
    EXPECT_EQ("Laps", Text(W<QComboBox>(editor.get(), "typeDurationType")));
    type->setCurrentText("Final 1");
    heat->setCurrentText("A");
    type->setCurrentText("Heat");
    EXPECT_EQ(0, heat->currentIndex());
    EXPECT_EQ("", Text(heat));
}

TEST_F(CScheduleEditorTest, EditingAnOtherEventShowsItsNameWithTheRunControlsDisabled)
{
    AllTypes();
    Groups({"Senior"});
    Add("2", 12, 30, 45, "Lunch");
    CRow row = ui().schedule->GetRow(0);
    CStringArray groups = Names({"Senior", "Junior"});
    auto editor = Editor(false, row, groups);
    EXPECT_TRUE(W<QCheckBox>(editor.get(), "pause")->isChecked());
    EXPECT_EQ("Lunch", Text(W<QComboBox>(editor.get(), "pauseText")));
    EXPECT_TRUE(W<QComboBox>(editor.get(), "pauseText")->isEnabled());
    EXPECT_EQ("2", Text(W<QComboBox>(editor.get(), "day")));
    EXPECT_EQ("12:30", W<QLineEdit>(editor.get(), "start")->text().toStdString());
    EXPECT_EQ("45", W<QLineEdit>(editor.get(), "duration")->text().toStdString());
    // The stored row has no type or group, so the editor falls back to the first entry of each
    // list. These are not values of the row, and the disabled controls show that.
    EXPECT_EQ(0, W<QComboBox>(editor.get(), "type")->currentIndex());
    EXPECT_EQ(0, W<QComboBox>(editor.get(), "group")->currentIndex());
    EXPECT_FALSE(W<QWidget>(editor.get(), "selections")->isEnabled());
    EXPECT_FALSE(W<QLineEdit>(editor.get(), "quantity")->isEnabled());
    // Unchecked, the run controls come back.
    W<QCheckBox>(editor.get(), "pause")->click();
    EXPECT_TRUE(W<QWidget>(editor.get(), "selections")->isEnabled());
    EXPECT_TRUE(W<QLineEdit>(editor.get(), "quantity")->isEnabled());
    EXPECT_FALSE(W<QComboBox>(editor.get(), "pauseText")->isEnabled());
}

TEST_F(CScheduleEditorTest, EditingARunShowsItsValues)
{
    AllTypes();
    // Group, type, subgroup, quantity and details all differ from what a new row would be offered,
    // so a field the editor failed to load from the row would show.
    Add("1", 10, 5, 20, "", "Junior", "Heat", "B-D", 14, "Rain");
    CRow row = ui().schedule->GetRow(0);
    CStringArray groups = Names({"Senior", "Junior"});
    auto editor = Editor(false, row, groups);
    EXPECT_FALSE(W<QCheckBox>(editor.get(), "pause")->isChecked());
    EXPECT_EQ("1", Text(W<QComboBox>(editor.get(), "day")));
    EXPECT_EQ("10:05", W<QLineEdit>(editor.get(), "start")->text().toStdString());
    EXPECT_EQ("Junior", Text(W<QComboBox>(editor.get(), "group")));
    EXPECT_EQ("Heat", Text(W<QComboBox>(editor.get(), "type")));
    EXPECT_EQ("B-D", Text(W<QComboBox>(editor.get(), "heat")));
    // Heat proposes 10 by itself. Seeing 14 proves that the stored quantity is not overwritten by
    // the default when the editor sets the type.
    EXPECT_EQ("14", W<QLineEdit>(editor.get(), "quantity")->text().toStdString());
    EXPECT_EQ("Rain", W<QLineEdit>(editor.get(), "details")->text().toStdString());
}

TEST_F(CScheduleEditorTest, SeveralRowsModeLocksStartAndOtherEventAndListsBeginBlank)
{
    AllTypes();
    CRow row;
    CStringArray groups = Names({"Senior", "Junior"});
    // The last argument turns on the mode for several rows. The row passed in is empty, as there
    // is no single row to show; a field left blank here means "leave this column as it is".
    auto editor = Editor(false, row, groups, true);
    EXPECT_FALSE(W<QLineEdit>(editor.get(), "start")->isEnabled());
    EXPECT_FALSE(W<QCheckBox>(editor.get(), "pause")->isEnabled());
    EXPECT_FALSE(W<QComboBox>(editor.get(), "pauseText")->isEnabled());
    QComboBox* type = W<QComboBox>(editor.get(), "type");
    QComboBox* group = W<QComboBox>(editor.get(), "group");
    EXPECT_EQ((std::vector<std::string>{"", "Senior", "Junior"}), Items(group));
    // The six types of AllTypes and the blank in front of them. The blank shifts the indexes by
    // one, so index 4 chosen below is Final 1, with its default of 12.
    EXPECT_EQ(7, type->count());
    EXPECT_EQ("", Text(type));
    EXPECT_EQ("", Text(group));
    EXPECT_EQ("", W<QLineEdit>(editor.get(), "quantity")->text().toStdString());
    EXPECT_EQ("", W<QLineEdit>(editor.get(), "duration")->text().toStdString());
    // The blank entry is no run type: choosing it again changes nothing.
    type->setCurrentIndex(4);
    EXPECT_EQ("12", W<QLineEdit>(editor.get(), "quantity")->text().toStdString());
    // A number that is no type's default, so that choosing the blank entry would be noticed if it
    // filled in or cleared the quantity.
    W<QLineEdit>(editor.get(), "quantity")->setText("3");
    type->setCurrentIndex(0);
    EXPECT_EQ("3", W<QLineEdit>(editor.get(), "quantity")->text().toStdString());
}

TEST_F(CScheduleEditorTest, AcceptingProposesTheNextStartWithTheSameDayAndDuration)
{
    AllTypes();
    CStringArray groups = Names({"Senior"});
    CRow first;
    {
        // The editor lives only in this block, while first outlives it and is read afterwards. The
        // next proposal is taken up when an editor is built, so the second one must be made after
        // the first was accepted.
        auto editor = Editor(true, first, groups);
        W<QComboBox>(editor.get(), "day")->setCurrentText("2");
        W<QLineEdit>(editor.get(), "start")->setText("09:00");
        W<QLineEdit>(editor.get(), "duration")->setText("15");
        W<QAbstractButton>(editor.get(), "accepted")->click();
        EXPECT_EQ(QDialog::Accepted, editor->result());
    }
    EXPECT_EQ("2", Str(first["day"].toString()));
    EXPECT_EQ(9 * 3600000ull, first["start"].toUInt64());
    EXPECT_EQ(15, first["duration"].toInt());
    EXPECT_EQ("Senior", Str(first["racinggroup"].toString()));
    EXPECT_EQ("Practise", Str(first["type"].toString()));
    // An empty pause is what marks the row as a run and not an other event.
    EXPECT_TRUE(first["pause"].IsEmpty());
    CRow second;
    auto editor = Editor(true, second, groups);
    // The accepted start plus the accepted duration: 09:00 and 15 minutes give 09:15.
    EXPECT_EQ("09:15", W<QLineEdit>(editor.get(), "start")->text().toStdString());
    EXPECT_EQ("2", Text(W<QComboBox>(editor.get(), "day")));
    EXPECT_EQ("15", W<QLineEdit>(editor.get(), "duration")->text().toStdString());
}

TEST_F(CScheduleEditorTest, ProposalsAdvanceThroughGroupsThenRunTypesAndWrap)
{
    SetTypes({{"Qualify", CRunType::Qualify, CRunType::Minutes, 8},
              {"Final 1", CRunType::Final, CRunType::Laps, 12}});
    CStringArray groups = Names({"Senior", "Junior"});
    // The group moves first. After the last group it goes back to Senior and the type moves one
    // on; after the last type both start again. In indexes, group/type runs 0/0, 1/0, 0/1, 1/1 and
    // then 0/0.
    const std::vector<std::string> expected = {"Senior/Qualify", "Junior/Qualify", "Senior/Final 1",
                                               "Junior/Final 1", "Senior/Qualify"};
    for (size_t i = 0; i < expected.size(); ++i)
    {
        CRow row;
        auto editor = Editor(true, row, groups);
        EXPECT_EQ(expected[i],
                  Text(W<QComboBox>(editor.get(), "group")) + "/" + Text(W<QComboBox>(editor.get(), "type")))
            << i;
        // A blank subgroup stays blank in the next proposal; it is the group that moves on
        // instead.
        EXPECT_EQ(0, W<QComboBox>(editor.get(), "heat")->currentIndex()) << i;
        W<QAbstractButton>(editor.get(), "accepted")->click();
        EXPECT_EQ(QDialog::Accepted, editor->result());
    }
    // The fifth row moved the proposal on as the first did.
    EXPECT_EQ(1, g_lastScheduleEntry.groupIndex);
    EXPECT_EQ(0, g_lastScheduleEntry.typeIndex);
    EXPECT_EQ(0, g_lastScheduleEntry.heatIndex);
}

TEST_F(CScheduleEditorTest, ASubgroupChosenAdvancesToTheNextSubgroup)
{
    AllTypes();
    CStringArray groups = Names({"Senior", "Junior"});
    {
        CRow row;
        auto editor = Editor(true, row, groups);
        W<QComboBox>(editor.get(), "type")->setCurrentText("Qualify");
        // Index 0 is the blank, so index 2 is subgroup "2" and the next proposal is index 3, "3".
        // While a subgroup is in use it is the part that advances, and the group and type stay as
        // they are.
        W<QComboBox>(editor.get(), "heat")->setCurrentIndex(2);
        W<QAbstractButton>(editor.get(), "accepted")->click();
        EXPECT_EQ("2", Str(row["heat"].toString()));
    }
    CRow row;
    auto editor = Editor(true, row, groups);
    EXPECT_EQ(3, W<QComboBox>(editor.get(), "heat")->currentIndex());
    EXPECT_EQ("3", Text(W<QComboBox>(editor.get(), "heat")));
    EXPECT_EQ("Senior", Text(W<QComboBox>(editor.get(), "group")));
    EXPECT_EQ("Qualify", Text(W<QComboBox>(editor.get(), "type")));
}

TEST_F(CScheduleEditorTest, AnOtherEventKeepsTheProposedRunAndLeavesOutTheRunColumns)
{
    AllTypes();
    CStringArray groups = Names({"Senior", "Junior"});
    // Takes the schedule's columns and fills details beforehand, so that a column left alone
    // ("kept") can be told from one that was written or cleared.
    CRow row = ui().schedule->GetColumns();
    row["details"] = CVariant(CString("kept"));
    {
        auto editor = Editor(true, row, groups);
        W<QAbstractButton>(editor.get(), "pause")->click();
        W<QComboBox>(editor.get(), "pauseText")->setCurrentText("");
        W<QLineEdit>(editor.get(), "details")->setText("typed");
        W<QLineEdit>(editor.get(), "duration")->setText("30");
        W<QComboBox>(editor.get(), "group")->setCurrentIndex(-1);
        // No group: the check is for runs only.
        W<QAbstractButton>(editor.get(), "accepted")->click();
        EXPECT_EQ(QDialog::Accepted, editor->result());
    }
    EXPECT_TRUE(dialogs.asked.empty());
    // A nameless other event is stored as "N/A". With an empty text the row could not be told from
    // a run.
    EXPECT_EQ("N/A", Str(row["pause"].toString()));
    for (const char* column : {"racinggroup", "heat", "type", "quantity"})
        EXPECT_TRUE(row[column].IsEmpty()) << column;
    EXPECT_EQ("kept", Str(row["details"].toString()));
    // The start still moves on by the duration, 09:00 to 09:30, although the group and type do
    // not. The typed details are remembered for the next proposal too, even though the row did not
    // get them.
    EXPECT_EQ("09:30", Str(g_lastScheduleEntry.start));
    EXPECT_EQ(30, g_lastScheduleEntry.duration);
    EXPECT_EQ("typed", Str(g_lastScheduleEntry.details));
    // Not moved on: the group as it was (none), the first run type.
    EXPECT_EQ(-1, g_lastScheduleEntry.groupIndex);
    EXPECT_EQ(0, g_lastScheduleEntry.typeIndex);
}

TEST_F(CScheduleEditorTest, AnEmptyGroupIsRefusedWithTheDialogOpenAndNothingWritten)
{
    AllTypes();
    // With no groups the list has nothing to choose from, which is the case the editor must refuse
    // for a run.
    CStringArray groups;
    CRow row;
    auto editor = Editor(true, row, groups);
    W<QLineEdit>(editor.get(), "start")->setText("10:20");
    W<QLineEdit>(editor.get(), "details")->setText("typed");
    W<QAbstractButton>(editor.get(), "accepted")->click();
    EXPECT_EQ(std::vector<std::string>{"warning : Group can't be empty"}, dialogs.asked);
    EXPECT_NE(QDialog::Accepted, editor->result());
    // The row began without columns, so a count of 0 shows that the check comes before any column
    // is written, not halfway through.
    EXPECT_EQ(0u, row.GetCount());
    EXPECT_EQ("10:20", W<QLineEdit>(editor.get(), "start")->text().toStdString());
    EXPECT_EQ("typed", W<QLineEdit>(editor.get(), "details")->text().toStdString());
    // A refused accept does not move the proposal on either: it still has 09:00, not the 10:20
    // that was typed.
    EXPECT_EQ("09:00", Str(g_lastScheduleEntry.start));
    EXPECT_EQ(0, g_lastScheduleEntry.duration);
}

TEST_F(CScheduleEditorTest, SeveralRowsModeAcceptsAnEmptyGroupAndLeavesTheProposalAlone)
{
    AllTypes();
    // Values unlike those of a reset proposal (09:00 and index 0), so that both a reset and a step
    // forward would be noticed.
    g_lastScheduleEntry.start = CString("11:00");
    g_lastScheduleEntry.groupIndex = 1;
    CStringArray groups = Names({"Senior", "Junior"});
    CRow row;
    auto editor = Editor(false, row, groups, true);
    W<QAbstractButton>(editor.get(), "accepted")->click();
    EXPECT_EQ(QDialog::Accepted, editor->result());
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_EQ("11:00", Str(g_lastScheduleEntry.start));
    EXPECT_EQ(1, g_lastScheduleEntry.groupIndex);
    // Blank fields leave their columns empty. The window relies on this to know which columns of
    // the selected rows it must not touch.
    for (const char* column : {"day", "duration", "racinggroup", "type", "heat", "quantity", "details"})
        EXPECT_TRUE(row[column].IsEmpty()) << column;
}

TEST_F(CScheduleEditorTest, CancelWritesNothingAndTheArrowCursorLastsAsLongAsTheDialog)
{
    AllTypes();
    CStringArray groups = Names({"Senior"});
    CRow row;
    // Makes sure no override cursor is left from before, so that the one found below is the
    // editor's own.
    ASSERT_EQ(nullptr, QApplication::overrideCursor());
    {
        auto editor = Editor(true, row, groups);
        ASSERT_NE(nullptr, QApplication::overrideCursor());
        EXPECT_EQ(Qt::ArrowCursor, QApplication::overrideCursor()->shape());
        W<QAbstractButton>(editor.get(), "cancel")->click();
        EXPECT_EQ(QDialog::Rejected, editor->result());
    }
    // Looked at only after the block has ended and the editor is destroyed, so it ties the cursor
    // to the life of the dialog and not to the Cancel click.
    EXPECT_EQ(nullptr, QApplication::overrideCursor());
    EXPECT_EQ(0u, row.GetCount());
}

TEST_F(CScheduleEditorTest, TheGroupAndRunTypeButtonsWorkThroughTheMainWindowOnly)
{
    AllTypes();
    CStringArray groups = Names({"Senior"});
    CRow row;
    // A new group through the groups table's own form, a new run type through its editor.
    dialogs.run = [&](QDialog* dialog)
    {
        // A field called typeName tells the run type editor from the form of the groups table.
        // Both dialogs come through the same callback.
        if (QLineEdit* name = dialog->findChild<QLineEdit*>("typeName"))
        {
            name->setText("Endurance");
            return Ok(dialog);
        }
        // The groups form is not named here, so every line edit in it gets the text. It is
        // accepted by the return value alone, without a click on its buttons.
        for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
            edit->setText("Rookie");
        return int(QDialog::Accepted);
    };
    {
        auto editor = Editor(true, row, groups);
        W<QAbstractButton>(editor.get(), "addNewGroup")->click();
        EXPECT_EQ("Rookie", Text(W<QComboBox>(editor.get(), "group")));
        // The new group was also appended to the list the test passed in, not just stored in the
        // table, so the caller's list and the combo box stay in step.
        EXPECT_EQ(2u, groups.count);
        W<QAbstractButton>(editor.get(), "addRunType")->click();
        EXPECT_EQ("Endurance", Text(W<QComboBox>(editor.get(), "type")));
        EXPECT_EQ(7, W<QComboBox>(editor.get(), "type")->count());
    }
    // Only Rookie is stored: Senior existed just in the list built by Names().
    EXPECT_EQ("Rookie", Sql("SELECT name FROM groups"));
    // Without the main window as parent nothing opens.
    dialogs.execCalls = 0;
    CScheduleEditor alone(true, &row, &RunTypeList().Types(), &groups, 0, false, nullptr);
    for (const char* button : {"addNewGroup", "addRunType", "editRunType"})
        W<QAbstractButton>(&alone, button)->click();
    EXPECT_EQ(0, dialogs.execCalls);
}

TEST_F(CScheduleEditorTest, StoringARunTypeFromTheEditorKeepsTheDetailsLayoutOfTheMainWindow)
{
    AllTypes();
    app().resize(1000, 700);
    CStringArray groups = Names({"Senior"});
    CRow row;
    // Locks the log panel's tabs and keeps the layout before the editor opens. The test then shows
    // that storing a run type, which also refreshes the main window, does not undo this.
    app().saveSplitterAndTabs();
    // The callback captures this by reference, so changing it further down gives the second dialog
    // another name without a new callback.
    std::string name = "Qualify B";
    dialogs.run = [&](QDialog* dialog)
    {
        dialog->findChild<QLineEdit*>("typeName")->setText(QString::fromStdString(name));
        return Ok(dialog);
    };
    auto editor = Editor(true, row, groups);
    W<QComboBox>(editor.get(), "type")->setCurrentIndex(1);
    W<QAbstractButton>(editor.get(), "editRunType")->click();
    EXPECT_EQ("Qualify B", Text(W<QComboBox>(editor.get(), "type")));
    EXPECT_EQ(1, W<QComboBox>(editor.get(), "type")->currentIndex());
    // The flag still set and page 0 still disabled mean that the details layout is in force. If
    // storing the type had restored the layout, the flag would be false.
    EXPECT_TRUE(CApplication::splitterStateSaved);
    EXPECT_FALSE(ui().logPanel->isTabEnabled(0));
    name = "Endurance";
    W<QAbstractButton>(editor.get(), "addRunType")->click();
    EXPECT_EQ("Endurance", Text(W<QComboBox>(editor.get(), "type")));
    EXPECT_TRUE(CApplication::splitterStateSaved);
    EXPECT_FALSE(ui().logPanel->isTabEnabled(0));
}

// ---- Adding and editing through the window ----

TEST_F(CScheduleEditorTest, AddEventStoresTheEnteredRowAndRecomputesTheSchedule)
{
    AllTypes();
    Groups({"Senior", "Junior"});
    dialogs.run = [](QDialog* dialog)
    {
        W<QComboBox>(dialog, "day")->setCurrentText("1");
        W<QLineEdit>(dialog, "start")->setText("10:00");
        W<QLineEdit>(dialog, "duration")->setText("12");
        W<QComboBox>(dialog, "group")->setCurrentText("Junior");
        // The type must be set before the subgroup, because it decides which subgroups are listed.
        // "B" is not in the list of Practise, the type first proposed, and could not be chosen
        // there.
        W<QComboBox>(dialog, "type")->setCurrentText("Final 1");
        W<QComboBox>(dialog, "heat")->setCurrentText("B");
        W<QAbstractButton>(dialog, "accepted")->click();
        return dialog->result();
    };
    W<QAbstractButton>(&app(), "timerScheduleAdd")->click();
    EXPECT_EQ(std::vector<std::string>{"Scheduled event"}, dialogs.titles);
    // 10:00 is 600 minutes. The empty field after the duration is the unused pause, and 12 at the
    // end is the default quantity of Final 1, which the callback never typed.
    EXPECT_EQ("1|1|600|12||Junior|Final 1|B|12", Sql("SELECT no, day, start / 60000, duration, pause, "
                                                     "racinggroup, type, heat, quantity FROM schedule"));
    ASSERT_EQ(1, ui().timerSchedule->GetCount());

    // An unnamed other event next: proposed at 10:12 on day 1, stored as N/A.
    dialogs.run = [](QDialog* dialog)
    {
        EXPECT_EQ("10:12", W<QLineEdit>(dialog, "start")->text().toStdString());
        W<QAbstractButton>(dialog, "pause")->click();
        W<QAbstractButton>(dialog, "accepted")->click();
        return dialog->result();
    };
    W<QAbstractButton>(&app(), "timerScheduleAdd")->click();
    // Shows one name for each row, whichever kind it is: the pause text if there is one, otherwise
    // the group.
    EXPECT_EQ("1|600|Junior\n|612|N/A", Sql("SELECT no, start / 60000, coalesce(nullif(pause, ''), "
                                            "racinggroup) FROM schedule ORDER BY start"));
    EXPECT_EQ("|||", Sql("SELECT racinggroup, type, heat, quantity FROM schedule WHERE pause = 'N/A'"));

    // Cancelled: nothing stored, no row form of the table's own.
    dialogs.run = nullptr;
    W<QAbstractButton>(&app(), "timerScheduleAdd")->click();
    // Two accepted dialogs and the cancelled one. A fourth call would mean that the table had
    // opened its own row form as well.
    EXPECT_EQ(3, dialogs.execCalls);
    EXPECT_EQ("2", Sql("SELECT count(*) FROM schedule"));
}

TEST_F(CScheduleEditorTest, DurationAndQuantityTakeDigitsOnlyAsTyped)
{
    AllTypes();
    Groups({"Senior"});
    struct SCase
    {
        const char* duration;
        const char* quantity;
        const char* stored; // duration|quantity
    };
    // Refused characters are dropped and the digits around them join up, so "1.5" becomes 15 and
    // not 1. Input stops after four digits: "12345" ends as 1234.
    const SCase cases[] = {
        {"ab8", "x10", "8|10"},
        {"-5", "+3", "5|3"},
        {"1.5", "2,5", "15|25"},
        {"12345", "99999", "1234|9999"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.duration);
        // Empties the schedule so that the query at the end of the loop returns just the row of
        // this case.
        ASSERT_TRUE(ui().schedule->DeleteAllRows());
        dialogs.run = [&c](QDialog* dialog)
        {
            W<QComboBox>(dialog, "day")->setCurrentText("1");
            QLineEdit* duration = W<QLineEdit>(dialog, "duration");
            QLineEdit* quantity = W<QLineEdit>(dialog, "quantity");
            // The proposed values have to go first, or the typed digits would be added to them and
            // the length limit would cut in early.
            duration->clear();
            quantity->clear();
            // Sent key by key, since setText does not pass through a validator and would let any
            // text in.
            QTest::keyClicks(duration, QString::fromLatin1(c.duration));
            QTest::keyClicks(quantity, QString::fromLatin1(c.quantity));
            W<QAbstractButton>(dialog, "accepted")->click();
            return dialog->result();
        };
        W<QAbstractButton>(&app(), "timerScheduleAdd")->click();
        EXPECT_EQ(c.stored, Sql("SELECT duration || '|' || quantity FROM schedule"));
    }
}

TEST_F(CScheduleEditorTest, EditingOneRowWritesClearedFieldsAndResortsOnlyForALaterRow)
{
    AllTypes();
    Groups({"Senior", "Junior"});
    Add("1", 9, 0, 10, "", "Senior", "Final 1", "A", 12, "wet");
    Add("1", 9, 10, 10, "", "Junior", "Qualify", "1", 8);
    app().scheduleUpdate(true);
    // Captured by reference, so that the same callback can give the second edit another start
    // time.
    std::string start = "10:00";
    dialogs.run = [&](QDialog* dialog)
    {
        W<QLineEdit>(dialog, "start")->setText(QString::fromStdString(start));
        W<QLineEdit>(dialog, "details")->clear();
        W<QAbstractButton>(dialog, "accepted")->click();
        return dialog->result();
    };
    // Starts as true so that the handler is seen to turn it off. That tells the table the row has
    // been dealt with in the schedule editor and its own form must stay closed; the count of two
    // dialogs at the end confirms it.
    bool allow = true;
    emit ui().schedule->DoubleClicked(0, allow);
    EXPECT_FALSE(allow);
    // The first row re-chains the day in its order.
    EXPECT_EQ("Senior|600|\nJunior|610|",
              Sql("SELECT racinggroup, start / 60000, details FROM schedule ORDER BY no"));

    // A later row moved before the first: sorted by its new start, then chained.
    start = "08:00";
    allow = true;
    // The second way into the editor, through the table's own request to edit a row. It must open
    // the same dialog and refuse the table's form in the same way.
    emit ui().schedule->BeforeRowEditor(1, allow);
    EXPECT_FALSE(allow);
    // Moved to 08:00 (480), Junior sorts first and gets number 1. Senior follows after its 10
    // minutes, at 490, in place of the 600 it had before.
    EXPECT_EQ("1|Junior|480\n2|Senior|490",
              Sql("SELECT no, racinggroup, start / 60000 FROM schedule ORDER BY no"));
    EXPECT_EQ(2, dialogs.execCalls);
}

TEST_F(CScheduleEditorTest, SeveralRowsGetOnlyTheFilledColumnsAndNeverStartOrPause)
{
    AllTypes();
    Groups({"Senior", "Junior"});
    Add("1", 9, 0, 10, "", "Senior", "Final 1", "A", 12, "wet");
    Add("1", 9, 10, 15, "", "Senior", "Qualify", "2", 8, "dry");
    Add("1", 9, 25, 20, "", "Senior", "Heat", "1", 10);
    app().scheduleUpdate(true);
    // Used before and after each edit, so that the whole schedule is compared and a change in a
    // row or column that was not meant shows up.
    const std::string columns =
        "SELECT no, day, start / 60000, duration, racinggroup, type, heat, quantity, details "
        "FROM schedule ORDER BY no";
    EXPECT_EQ("1|1|540|10|Senior|Final 1|A|12|wet\n2|1|550|15|Senior|Qualify|2|8|dry\n"
              "3|1|565|20|Senior|Heat|1|10|",
              Sql(columns));
    SelectRows({0, 2});
    dialogs.run = [](QDialog* dialog)
    {
        W<QComboBox>(dialog, "group")->setCurrentText("Junior");
        W<QAbstractButton>(dialog, "accepted")->click();
        return dialog->result();
    };
    // Sent as the table would when the menu entry is chosen. The text picks the action, so it has
    // to match the entry exactly, dots included.
    emit ui().schedule->customMenu("Edit selected events ...");
    EXPECT_EQ(1, dialogs.execCalls);
    EXPECT_EQ("1|1|540|10|Junior|Final 1|A|12|wet\n2|1|550|15|Senior|Qualify|2|8|dry\n"
              "3|1|565|20|Junior|Heat|1|10|",
              Sql(columns));

    // A duration, a type (its quantity with it) and details given to rows 1 and 2.
    SelectRows({1, 2});
    dialogs.run = [](QDialog* dialog)
    {
        W<QLineEdit>(dialog, "duration")->setText("5");
        W<QComboBox>(dialog, "type")->setCurrentText("Practise");
        W<QLineEdit>(dialog, "details")->setText("Rookies");
        W<QAbstractButton>(dialog, "accepted")->click();
        return dialog->result();
    };
    emit ui().schedule->customMenu("Edit selected events ...");
    // Only the chosen rows change. Their subgroups "2" and "1" stay because that field was blank,
    // and the quantity of 10 comes along with Practise. Row 2 now lasts 5 minutes, so row 3 starts
    // at 550 + 5 = 555 and not at 565.
    EXPECT_EQ("1|1|540|10|Junior|Final 1|A|12|wet\n2|1|550|5|Senior|Practise|2|10|Rookies\n"
              "3|1|555|5|Junior|Practise|1|10|Rookies",
              Sql(columns));
    EXPECT_EQ(nullptr, QApplication::overrideCursor());
}

TEST_F(CScheduleEditorTest, SeveralRowsWithAnOtherEventAmongThemChangeNothing)
{
    AllTypes();
    Add("1", 9, 0, 10);
    Add("1", 9, 10, 15, "Break");
    app().scheduleUpdate(true);
    // All columns in the order of uid, so that a change to any field would make the two texts
    // differ.
    const std::string before = Sql("SELECT * FROM schedule ORDER BY uid");
    SelectRows({0, 1});
    emit ui().schedule->customMenu("Edit selected events ...");
    EXPECT_EQ(std::vector<std::string>{"warning Information: Do not select 'other events'."}, dialogs.asked);
    EXPECT_EQ(0, dialogs.execCalls);
    EXPECT_EQ(before, Sql("SELECT * FROM schedule ORDER BY uid"));
    EXPECT_EQ(nullptr, QApplication::overrideCursor());
    // Nothing selected: nothing at all.
    ui().schedule->ClearSelection();
    emit ui().schedule->customMenu("Edit selected events ...");
    // Still the one warning from before: with nothing selected the command neither asks, warns nor
    // opens the editor.
    EXPECT_EQ(1u, dialogs.asked.size());
    EXPECT_EQ(0, dialogs.execCalls);
}

// ---- The list ----

TEST_F(CScheduleEditorTest, AListLineShowsStartNumberGroupLabelsAndDurationWithTheIconOfItsKind)
{
    AllTypes();
    // Three runs of the same kind come first so that the running number has something to count.
    // The break that follows takes no number, which is why the next line has 4 and not 5.
    Add("1", 9, 0, 10, "", "Senior", "Final 1", "A", 12);
    Add("1", 9, 10, 10, "", "Senior", "Final 1", "A", 12);
    Add("1", 9, 20, 10, "", "Senior", "Final 1", "A", 12);
    Add("1", 9, 30, 10, "Break");
    Add("1", 9, 40, 10, "", "Junior", "Qualify", "", 8, "wet");
    // A type name that is not in the list of run types. Its line must still appear, counted in
    // Laps and with the neutral arrow.
    Add("1", 9, 50, 10, "", "Junior", "Unknown type", "", 3);
    app().scheduleUpdate(true);
    ASSERT_EQ(6, List()->count());
    const std::string start = Str(ui().schedule->GetRow(2)["start"].toString());
    EXPECT_EQ("09:20", start);
    EXPECT_EQ("09:20  3, Senior, Final 1 A, 12 Laps", List()->item(2)->text().toStdString());
    EXPECT_EQ("09:30 Break", List()->item(3)->text().toStdString());
    // With no subgroup the details follow the type directly, with no gap or stray blank between
    // them.
    EXPECT_EQ("09:40  4, Junior, Qualify wet, 8 Minutes", List()->item(4)->text().toStdString());
    EXPECT_EQ("09:50  5, Junior, Unknown type, 3 Laps", List()->item(5)->text().toStdString());
    EXPECT_EQ(QSize(16, 16), List()->iconSize());
    const struct
    {
        int row;
        const char* icon;
    } icons[] = {{2, ":/pictures/trophy.png"},
                 {3, ":/pictures/arrowRight.png"},
                 {4, ":/pictures/timer-icon.png"},
                 {5, ":/pictures/arrowUnchanged.png"}};
    for (const auto& c : icons)
        EXPECT_TRUE(picture::SamePicture(IconImage(QIcon(c.icon)), IconImage(List()->item(c.row)->icon()))) << c.row;

    // Options: no labels, then no duration either.
    W<QCheckBox>(&app(), "doNotPrintRunLabels")->setChecked(true);
    // Read straight after the box is checked, without Refill, so the switch itself must rewrite
    // the lines. An other event keeps its name under both options.
    EXPECT_EQ("09:20  3, Senior, 12 Laps", List()->item(2)->text().toStdString());
    W<QCheckBox>(&app(), "doNotPrintDuration")->setChecked(true);
    EXPECT_EQ("09:20  3, Senior", List()->item(2)->text().toStdString());
    EXPECT_EQ("09:30 Break", List()->item(3)->text().toStdString());
}

TEST_F(CScheduleEditorTest, EachRunKindHasItsIconAndAFinalBelowAItsSilverTrophy)
{
    AllTypes();
    const struct
    {
        const char* type;
        const char* heat;
        const char* icon;
    } cases[] = {
        {"Practise", "", ":/pictures/practise.png"},     {"Qualify", "1", ":/pictures/timer-icon.png"},
        {"Heat", "A-B", ":/pictures/flag_checker.png"},  {"Final 1", "", ":/pictures/trophy.png"},
        {"Final 1", "A", ":/pictures/trophy.png"},       {"Final 1", "B", ":/pictures/silvertrophy.png"},
        {"Final 1", "a", ":/pictures/silvertrophy.png"}, {"Semi", "", ":/pictures/silvertrophy.png"},
        {"Points", "", ":/pictures/arrowUnchanged.png"},
    };
    // All rows start at 9:00, so the list is refilled without chaining and line i stands for case
    // i. The lower-case "a" among the cases shows that only a capital A, or a blank, gets the
    // trophy of the A final.
    for (const auto& c : cases)
        Add("1", 9, 0, 10, "", "Senior", c.type, c.heat);
    Refill();
    ASSERT_EQ(static_cast<int>(std::size(cases)), List()->count());
    // Guards the comparisons below: if the silver picture were missing or looked like the other
    // trophy, they would pass without proving anything.
    EXPECT_FALSE(IconImage(QIcon(":/pictures/silvertrophy.png")).isNull());
    EXPECT_FALSE(picture::Same(IconImage(QIcon(":/pictures/trophy.png")), IconImage(QIcon(":/pictures/silvertrophy.png"))));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(picture::SamePicture(IconImage(QIcon(cases[i].icon)), IconImage(List()->item(static_cast<int>(i))->icon())))
            << cases[i].type << " " << cases[i].heat;
}

TEST_F(CScheduleEditorTest, ARefillKeepsTheSelectedRowCurrentWithoutChoosingItAgain)
{
    AllTypes();
    Groups({"Senior", "Junior"});
    Add("1", 9, 0, 10, "", "Senior");
    Add("1", 9, 10, 10, "", "Junior");
    app().scheduleUpdate(true);
    ui().schedule->SelectRow(0, false);
    // Set to something other than the group of row 0. If the refill chose that row again, the box
    // would go back to Senior.
    ui().selectedGroup->setCurrentText("Junior");
    Refill();
    EXPECT_EQ(0, ui().timerSchedule->GetCurrentRow());
    EXPECT_FALSE(g_scheduleListFilling);
    // The list's row change during the refill chose nothing.
    EXPECT_EQ("Junior", Text(ui().selectedGroup));
    // The count is read under the lock that guards these rows. EXPECT is used and not ASSERT,
    // because ASSERT would return from the test with the lock still held.
    CRows& remaining = RemainingSchedule();
    remaining.Lock();
    EXPECT_EQ(0u, remaining.count);
    remaining.Unlock();
}

TEST_F(CScheduleEditorTest, TheLogPanelPagesShowTheirMainPages)
{
    QTabWidget* tabs = ui().tabWidget;
    ui().logPanel->setCurrentIndex(1);
    EXPECT_EQ("tabResults", tabs->currentWidget()->objectName().toStdString());
    ui().logPanel->setCurrentIndex(0);
    EXPECT_EQ("tabTimer", tabs->currentWidget()->objectName().toStdString());
    // Leaves the timer page first, so that the tab staying at 0 shows that log page 2 switches
    // nothing.
    tabs->setCurrentIndex(0);
    ui().logPanel->setCurrentIndex(2);
    EXPECT_EQ(0, tabs->currentIndex());
}

// ---- Double click and the starting order ----

TEST_F(CScheduleEditorTest, ADoubleClickShowsTheLastStoredRunElseTheStartingOrder)
{
    AllTypes();
    Groups({"Senior"});
    Add("1", 9, 0, 10, "", "Senior", "Final 1", "B");
    Add("1", 9, 10, 10, "", "Senior", "Qualify", "2");
    app().scheduleUpdate(true);
    // Subgroup B is stored twice with A between them, at rows 0 and 2. Selecting row 2 proves that
    // the search takes the last match, not the first, and that it looks at the subgroup too.
    for (const char* heat : {"B", "A", "B"})
        ASSERT_TRUE(
            AddRow(ui().resultSummary, {{"racinggroup", "Senior"}, {"type", "Final 1"}, {"heat", heat}}));
    ASSERT_EQ(3u, ui().resultSummary->GetRowCount());
    // Starts on another page, so that arriving at the results page must come from the double
    // click.
    ui().tabWidget->setCurrentIndex(0);
    bool allow = true;
    emit ui().timerSchedule->DoubleClicked(0, allow);
    EXPECT_FALSE(allow);
    EXPECT_EQ("tabResults", ui().tabWidget->currentWidget()->objectName().toStdString());
    EXPECT_EQ(2, ui().resultSummary->GetSelectedRow());
    EXPECT_EQ(0, dialogs.execCalls);

    // Not run yet: the grids page with the run's order.
    ui().schedule->SelectRow(1, false);
    ui().timerSchedule->SelectRow(1, false);
    ui().tabWidget->setCurrentIndex(0);
    allow = true;
    emit ui().timerSchedule->DoubleClicked(1, allow);
    EXPECT_FALSE(allow);
    EXPECT_EQ("tabGrids", ui().tabWidget->currentWidget()->objectName().toStdString());
    EXPECT_EQ("Senior", Text(ui().soGroup));
    EXPECT_EQ(0, ui().tabWidgetSO->currentIndex());
    EXPECT_EQ(0, dialogs.execCalls);

    // On the grids page: the order, then the row in the editor, the line current again.
    allow = true;
    // The same click with the grids page already showing goes one step further and opens the
    // editor. No callback is set, so the dialog is rejected and the row stays as it is.
    emit ui().timerSchedule->DoubleClicked(1, allow);
    EXPECT_FALSE(allow);
    EXPECT_EQ(std::vector<std::string>{"Scheduled event"}, dialogs.titles);
    EXPECT_EQ(1, ui().timerSchedule->GetCurrentRow());
}

TEST_F(CScheduleEditorTest, TheStartingOrderPageFollowsTheRunTypeCode)
{
    AllTypes();
    Groups({"Senior"});
    // A page of -1 means the page must stay as it was. Semi does so silently, while Points and a
    // type that is not in the list each leave one error line with their code.
    const struct
    {
        const char* type;
        const char* heat;
        int page;
        const char* combo;
        int unsupported; // the code of the error line; -1 none
    } cases[] = {
        {"Practise", "2", 0, "soQualifyGroup", -1},
        {"Qualify", "3", 0, "soQualifyGroup", -1},
        {"Heat", "4", 1, "soHeatGroup", -1},
        {"Final 1", "C", 3, "soSelectedFinal", -1},
        {"Semi", "", -1, nullptr, -1},
        {"Points", "", -1, nullptr, 5},
        {"No such type", "", -1, nullptr, 8},
    };
    for (const auto& c : cases)
        Add("1", 9, 0, 10, "", "Senior", c.type, c.heat);
    ASSERT_EQ(std::size(cases), ui().schedule->GetRowCount());
    Refill();
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE(c.type);
        ui().schedule->SelectRow(static_cast<int>(i), false);
        {
            // Without the list's row change, which chooses the run.
            QSignalBlocker block(ui().timerSchedule);
            ui().timerSchedule->SelectRow(static_cast<int>(i), false);
        }
        // No case expects page 2, so a move to 0, 1 or 3 is visible, and still being on 2 means
        // that nothing was switched.
        ui().tabWidgetSO->setCurrentIndex(2);
        QComboBox* combo = c.combo ? W<QComboBox>(&app(), c.combo) : nullptr;
        if (combo)
        {
            // Filled by hand with the subgroups the cases ask for, as no grids exist here that
            // would list them. The signals are blocked so that filling the box does not set off
            // the window's own handlers.
            QSignalBlocker block(combo);
            combo->clear();
            combo->addItems({"", "2", "3", "4", "C"});
        }
        // Emptied for each case, so that the line counted below comes from this run type and not
        // an earlier one.
        settingswindow::LogLines().clear();
        app().timerSchedule_showSelectedSO();
        EXPECT_EQ("Senior", Text(ui().soGroup));
        EXPECT_EQ(c.page < 0 ? 2 : c.page, ui().tabWidgetSO->currentIndex());
        if (combo)
        {
            EXPECT_EQ(c.heat, Text(combo));
        }
        if (c.unsupported < 0)
            EXPECT_EQ(0, LinesHolding("Unsupported run type"));
        else
            EXPECT_EQ(1, LinesHolding("Unsupported run type: " + std::to_string(c.unsupported)));
    }

    // No group: nothing.
    Add("1", 9, 0, 10, "Break");
    ui().schedule->SelectRow(static_cast<int>(std::size(cases)), false);
    ui().tabWidgetSO->setCurrentIndex(2);
    settingswindow::LogLines().clear();
    app().timerSchedule_showSelectedSO();
    EXPECT_EQ(2, ui().tabWidgetSO->currentIndex());
    EXPECT_EQ(0, LinesHolding("Unsupported run type"));
}

// ---- The details layout, the log file and the run name ----

TEST_F(CScheduleEditorTest, TheDetailsLayoutWidensTheLogPanelAndASecondSaveKeepsTheFirstLayout)
{
    app().resize(1000, 700);
    QSplitter* splitter = ui().splitter;
    QTabWidget* log = ui().logPanel;
    splitter->setSizes({300, 400, 300});
    // Disabled beforehand, so that leaving the details must bring back the earlier state of each
    // tab. Simply enabling all of them would fail the check on page 1 below.
    log->setTabEnabled(1, false);
    const QList<int> before = AskedSizes(splitter);
    QAbstractButton* details = ui().scheduleDetails;
    details->click();
    EXPECT_EQ(1, ui().stackedScheduleWidget->currentIndex());
    EXPECT_EQ("View schedule ...", details->text().toStdString());
    // 0.8, 0 and 0.2 of the width; the splitter keeps a pane at its least width, and closes the
    // middle one.
    const QList<int> locked = {std::max(800, LeastWidth(splitter, 0)), 0,
                               std::max(200, LeastWidth(splitter, 2))};
    EXPECT_EQ(locked, AskedSizes(splitter));
    // Makes the 0 in the middle mean something: the pane does have a least width, so it was closed
    // and not merely squeezed.
    EXPECT_GT(LeastWidth(splitter, 1), 0);
    for (int page = 0; page < 3; ++page)
        EXPECT_FALSE(log->isTabEnabled(page)) << page;
    EXPECT_TRUE(log->isTabEnabled(3));

    // Saving again while the details are showing must not take the locked layout for the
    // operator's own. If it did, the restore below would bring back the wide log panel and the
    // disabled tabs.
    app().saveSplitterAndTabs();
    EXPECT_EQ(locked, AskedSizes(splitter));

    details->click();
    EXPECT_EQ(0, ui().stackedScheduleWidget->currentIndex());
    EXPECT_EQ("Edit schedule ...", details->text().toStdString());
    // The flag drops when the layout is restored, so the next visit to the details saves a fresh
    // one.
    EXPECT_FALSE(CApplication::splitterStateSaved);
    EXPECT_EQ(before, AskedSizes(splitter));
    EXPECT_TRUE(log->isTabEnabled(0));
    EXPECT_FALSE(log->isTabEnabled(1));
    EXPECT_TRUE(log->isTabEnabled(2));

    // Clearing the timer view leaves the details.
    details->click();
    // The other way out, without a click on the button. It must restore the page and the sizes
    // just as the click does.
    app().leaveScheduleDetails();
    EXPECT_EQ(0, ui().stackedScheduleWidget->currentIndex());
    EXPECT_EQ(before, AskedSizes(splitter));
}

TEST_F(CScheduleEditorTest, TheLogFileSwitchStopsTheLogFileAndGreysErrorsOnly)
{
    QCheckBox* generate = W<QCheckBox>(&app(), "generateLogFile");
    QCheckBox* errorsOnly = W<QCheckBox>(&app(), "logErrorsOnly");
    generate->setChecked(true);
    EXPECT_TRUE(errorsOnly->isEnabled());
    const QString path = W<QLabel>(&app(), "logFileFolder")->text();
    EXPECT_EQ(toQString(GetLogFileName()), path);
    // Either a file in the logs folder of the test's user files, or a bare name without any
    // folder.
    EXPECT_TRUE(path.startsWith(QString::fromStdString(UserFile("logs/"))) || !path.contains('/'))
        << path.toStdString();
    // One line on each side of the switch. The first proves that the file was being written at
    // all, without which the missing second line would say nothing.
    LogGlobalLine(CString("marker before"));
    generate->setChecked(false);
    EXPECT_FALSE(errorsOnly->isEnabled());
    LogGlobalLine(CString("marker after"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("marker before"));
    EXPECT_FALSE(text.contains("marker after"));
}

TEST_F(CScheduleEditorTest, TypingTheRunNameRenamesTheRunningRunAtOnce)
{
    {
        // The race state is changed under its lock, in a block of its own, so that the lock is
        // released before the typing below runs the window's handlers.
        CEnterScope lock(app().raceState, "test");
        app().raceState.runState = CRaceState::Running;
        app().raceState.runType.name = CString("Final 1");
    }
    ui().runName->clear();
    // Typed key by key so that the name is taken over while typing, with no Enter or change of
    // focus. The last letter is two bytes in UTF-8, which shows that it survives the conversion
    // into the title.
    QTest::keyClicks(ui().runName, QString::fromUtf8("Cup \xc3\x85"));
    EXPECT_EQ("Cup \xc3\x85 / Final 1", Str(app().raceState.GetRaceTitle(false, true, false)));
    {
        // Puts the run back to stopped, so that the fixture does not tear the window down in the
        // middle of a run.
        CEnterScope lock(app().raceState, "test");
        app().raceState.runState = CRaceState::Stopped;
    }
}

} // namespace
