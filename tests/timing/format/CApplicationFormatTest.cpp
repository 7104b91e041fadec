// The competition format of the whole window: the run-type list and its editor, the group
// records, stored starting orders read back with the sqlite3 CLI and decoded by Python
// (format_records.py), and the group generators against a Python model (generators_model.py).

#include "common/base/CStream.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/feeds/CRaceScript.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/widgets/CListEditor.h"
#include "common/widgets/CTableEditor.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/timing/EventPumpTestKit.h"
#include "timing/dialogs/CRunTypeEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Stands in for the operator at modal dialogs: a test assigns run, which fills in the dialog and
// returns its exec code. While run is unset the dialog counts as cancelled, so nothing waits for
// input. The message boxes go through the base class, whose answer the tests set and whose asked
// they read.
class CFormatAnswers : public settingswindow::CAnswers
{
public:
    int exec(QDialog* dialog) override
    {
        // Counted before run is called, so run can read execCalls to tell the openings apart: 1
        // the first time, 2 when the editor comes back after a warning.
        ++execCalls;
        return run ? run(dialog) : QDialog::Rejected;
    }
    int execCalls = 0;
    std::function<int(QDialog*)> run;
};

template <class T> T* Widget(QObject* root, const char* name)
{
    T* widget = root->findChild<T*>(QString::fromLatin1(name));
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns one. A missing widget is therefore recorded with its name, and null still goes
    // back to the caller.
    EXPECT_NE(nullptr, widget) << name;
    return widget;
}

// OK as the operator presses it: the button box's accepted signal.
int PressOk(QDialog* dialog)
{
    // With Qt's default connection the slots have run by the time emit returns, so result() on the
    // next line already tells how the dialog closed.
    emit Widget<QDialogButtonBox>(dialog, "buttonBox")->accepted();
    return dialog->result();
}

// The type is the index of the item in the editor's "Type of event" box: 0 Practise, 1 qualifying,
// 2 heat, 3 Final. The default therefore makes a heat.
CRunType Named(const char* name, int type = 2)
{
    CRunType runType;
    runType.name = CString(name);
    runType.type = type;
    return runType;
}

// Replaces the shared run-type list as a whole, without touching the window. A test that goes on
// to look at the widgets calls showRunTypes() afterwards.
void SetTypes(std::initializer_list<CRunType> types)
{
    CArray<CRunType> list;
    for (const CRunType& t : types)
        list.Append(t, 1);
    RunTypeList().Set(list);
}

std::vector<std::string> Names()
{
    // Reads the shared list and not the widgets; comparing it with Items() of a combo box shows
    // that the window and the list agree.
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

// Starts each test with the same three run types on show. Tests address them by index: 0 Heat, 1
// heat, 2 Final.
class CFormatTest : public eventpump::CPumpTest
{
protected:
    void SetUp() override
    {
        CPumpTest::SetUp();
        // Two names differ only in case, so a comparison that ignored case would show up as a
        // false duplicate or as a rename of the wrong rows. Final carries code 3, the others the
        // default 2.
        SetTypes({Named("Heat"), Named("heat"), Named("Final", 3)});
        app().showRunTypes();
    }

    // Types a name into the editor and presses OK.
    static std::function<int(QDialog*)> Enter(const std::string& name)
    {
        // The name is captured by value, because the function is called later, when a temporary
        // argument such as "T" + std::to_string(i) is already gone.
        return [name](QDialog* dialog) {
            Widget<QLineEdit>(dialog, "typeName")->setText(QString::fromStdString(name));
            return PressOk(dialog);
        };
    }

    // Reads the file from another process, so a change shows here only once the window has
    // committed it. A statement that yields no rows gives an empty string, which the tests compare
    // with "" after an UPDATE or CREATE TRIGGER.
    std::string Sql(const std::string& sql) { return Cli(EventDatabase(), sql); }

    // Python's decoding of the event database's group records, stored orders and run types.
    QJsonObject Records()
    {
        // Error output is merged into the answer. A Python traceback then fails the JSON check
        // below and is printed as its message, instead of being lost.
        const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                                           "/format_records.py' '" + EventDatabase() + "' 2>&1");
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(out));
        EXPECT_TRUE(document.isObject()) << out;
        return document.object();
    }

    // The page that holds the widget is the one shown, in every tab widget above it.
    void ShowPageOf(QWidget* widget)
    {
        // The window is shown first, because visibility, layout and mouse positions mean nothing
        // for a window that has not been exposed. The ASSERTs here leave only this helper, not the
        // test that called it.
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Climbs from the widget to the window. A QTabWidget keeps its pages in an inner
        // QStackedWidget, so a page is recognised by a stacked widget as parent and a tab widget
        // as grandparent. Nested tab widgets are switched one after the other on the way up.
        for (QWidget* page = widget; page && page->parentWidget(); page = page->parentWidget())
            if (auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget()))
                if (qobject_cast<QStackedWidget*>(page->parentWidget()))
                    tabs->setCurrentWidget(page);
        // Switching tabs posts layout work. It is delivered here, so that item rectangles read
        // afterwards are those of the page as shown.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // isVisible() is true only when the parents are visible too, so this one check covers each
        // tab level that was switched.
        ASSERT_TRUE(widget->isVisible());
    }

    // Scripts what the window asks: run handles dialogs, answer replies to questions, and asked
    // collects the boxes in order as kind, title and text, for example "question Question: Delete
    // selected run type?".
    CFormatAnswers dialogs;
};

std::string Text(const QJsonValue& value)
{
    // QJsonObject keeps its keys sorted, so two objects with equal content give the same text
    // whatever order they were written in. A value that is not an object prints as {}.
    return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)).toStdString();
}

// Arrays need their own overload: passed as a QJsonValue, an array would turn into an empty object
// and print as {}.
std::string Text(const QJsonArray& array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)).toStdString();
}

} // namespace

// ---- Run-type editor ----

TEST_F(CFormatTest, EditorShowsAFreshRunTypeAsPractiseTotalTimeLapsWithoutEndurance)
{
    CRunType runType;
    CRunTypeEditor editor(&runType, nullptr);
    EXPECT_EQ(QString("Run Type Editor"), editor.windowTitle());
    EXPECT_EQ(QSize(773, 386), editor.size());
    EXPECT_EQ("Practise", Widget<QComboBox>(&editor, "typeType")->currentText().toStdString());
    EXPECT_EQ("Total time", Widget<QComboBox>(&editor, "typeSorting")->currentText().toStdString());
    EXPECT_EQ("Laps", Widget<QComboBox>(&editor, "typeDurationType")->currentText().toStdString());
    // The endurance settings are open only for a Final, and a fresh run type is a practice.
    EXPECT_FALSE(Widget<QGroupBox>(&editor, "groupBoxEndurance")->isEnabled());
    // Comparing whole vectors fixes the order as well as the texts, so an item inserted in the
    // middle is caught too.
    EXPECT_EQ((std::vector<std::string>{"Karting", "MiniMoto", "Boat racing", "Formula 1", "Rallycross", "Crosskart",
                                        "IAME Series", "User defined"}),
              Items(Widget<QComboBox>(&editor, "typeScoringMode")));
    EXPECT_EQ((std::vector<std::string>{"Lap start", "Off Area start", "Timeline lap start", "Timeline restart"}),
              Items(Widget<QComboBox>(&editor, "typeTimingMethod")));
}

TEST_F(CFormatTest, EditorSavesCodesItCannotShowAsTheFirstItem)
{
    CRunType runType;
    // Code 5 has no item in the type box, which ends at 3, and the test expects the same of
    // sorting 4. The editor shows the first item instead, so pressing OK stores 0 even though the
    // operator changed nothing.
    runType.type = 5;
    runType.sorting = 4;
    runType.changePeriod = 77;
    runType.changeFlaggingTime = 88;
    CRunTypeEditor editor(&runType, nullptr);
    PressOk(&editor);
    EXPECT_EQ(0, runType.type);
    EXPECT_EQ(0, runType.sorting);
    // These two values must come back as they went in: an editor that wrote a fresh record instead
    // of updating the given one would reset them.
    EXPECT_EQ(77u, runType.changePeriod);
    EXPECT_EQ(88u, runType.changeFlaggingTime);
}

TEST_F(CFormatTest, EditorStoresNoDriverChangeFlaggingOnceFinalIsLeft)
{
    CRunType runType;
    CRunTypeEditor editor(&runType, nullptr);
    QComboBox* type = Widget<QComboBox>(&editor, "typeType");
    QGroupBox* endurance = Widget<QGroupBox>(&editor, "groupBoxEndurance");
    // Index 3 is Final, which opens the endurance group; the tick and the minutes are entered
    // while it is open.
    type->setCurrentIndex(3);
    EXPECT_TRUE(endurance->isEnabled());
    Widget<QCheckBox>(&editor, "autoChangeFlagging")->setChecked(true);
    Widget<QSpinBox>(&editor, "autoChangeMinutes")->setValue(20);
    // Back to a heat: the group closes, and saving must store the flagging as off although it was
    // ticked. The minutes are kept, so 20 is still there for a later return to Final.
    type->setCurrentIndex(2);
    EXPECT_FALSE(endurance->isEnabled());
    PressOk(&editor);
    EXPECT_EQ(2, runType.type);
    EXPECT_FALSE(runType.autoChangeEnabled);
    EXPECT_EQ(20u, runType.autoChangeMinutes);

    // The counterpart: ticked in the same way but never taken off Final, the flag is stored as
    // true. The false above therefore comes from leaving Final and not from a box that is never
    // read.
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
    // A full copy is kept, so the comparison after the cancel covers the typed number, 12, as well
    // as the typed name.
    const CRunType before = runType;
    CRunTypeEditor editor(&runType, nullptr);
    Widget<QLineEdit>(&editor, "typeName")->setText("Typed");
    Widget<QSpinBox>(&editor, "typeDefaultValue")->setValue(12);
    emit Widget<QDialogButtonBox>(&editor, "buttonBox")->rejected();
    EXPECT_EQ(QDialog::Rejected, editor.result());
    EXPECT_TRUE(before == runType);
    EXPECT_EQ(CString("Heat"), runType.name);
}

// One operator's session in the editor for a new run type, and the state the stop-counting box
// should end in.
struct SNewRunTypeCase
{
    const char* name;
    int type;           // item of "Type of event"
    // Goes straight into setCurrentIndex() of the duration box, so the enum values used in the
    // table must equal the item positions.
    int durationType;
    int length;
    // The operator clicks the tick away again. The click is made only if the box has ticked
    // itself, so it can never turn a box on.
    bool untickedByHand;
    // Expected twice: in the box just before OK, and in the run type that was stored.
    bool stopCounting;
};

// A race of a set length is judged at the chequered flag: a new one starts with laps stopped
// at the finish, so that an official who has not found the box still gets its result.
TEST_F(CFormatTest, ANewRaceOfASetLengthStartsWithLapsStoppedAtTheFinish)
{
    // The box ticks itself for a heat or Final with a length above 0: a Final of 2 laps gives
    // true, a Final of 0 laps false. Practise and qualifying of 10 minutes stay false, and a tick
    // the operator took away stays away.
    const SNewRunTypeCase cases[] = {
        {"Final of 2 laps", 3, CRunType::Laps, 2, false, true},
        {"Heat of 10 laps", 2, CRunType::Laps, 10, false, true},
        {"Final of 2 minutes", 3, CRunType::Minutes, 2, false, true},
        {"Final without a length", 3, CRunType::Laps, 0, false, false},
        {"Practise of 10 minutes", 0, CRunType::Minutes, 10, false, false},
        {"Qualify of 10 minutes", 1, CRunType::Minutes, 10, false, false},
        {"Final of 2 laps, unticked by the operator", 3, CRunType::Laps, 2, true, false},
    };
    for (const SNewRunTypeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts again from a single type. The new one is then always at index 1, and
        // its name cannot clash with the one added by the case before.
        SetTypes({Named("Heat")});
        app().showRunTypes();
        bool shownTicked = false;
        dialogs.run = [&](QDialog* dialog) {
            Widget<QLineEdit>(dialog, "typeName")->setText("Short final");
            QCheckBox* box = Widget<QCheckBox>(dialog, "typeStopCountingAfterFinnish");
            EXPECT_FALSE(box->isChecked()); // the fresh form shows a practice
            // Type, unit and length arrive one at a time, as an operator enters them. The length
            // comes last, so the box has to follow that change too and not only a change of type.
            Widget<QComboBox>(dialog, "typeType")->setCurrentIndex(c.type);
            Widget<QComboBox>(dialog, "typeDurationType")->setCurrentIndex(c.durationType);
            Widget<QSpinBox>(dialog, "typeDefaultValue")->setValue(c.length);
            if (c.untickedByHand && box->isChecked())
                box->click();
            // Changed after the operator's click, the type leaves the box as he set it.
            Widget<QComboBox>(dialog, "typeType")->setCurrentIndex(c.type == 3 ? 2 : 3);
            // Completes a detour to another type and back. A practice of 10 minutes passes through
            // Final, where the box ticks itself, and must come back unticked. A Final goes through
            // heat and must not regain a tick the operator removed.
            Widget<QComboBox>(dialog, "typeType")->setCurrentIndex(c.type);
            shownTicked = box->isChecked();
            return PressOk(dialog);
        };
        emit ui().typeAddNew->clicked();
        const CArray<CRunType> types = RunTypeList().Get();
        ASSERT_EQ(2u, types.count);
        EXPECT_EQ(c.type, types.data[1].type);
        EXPECT_EQ(c.stopCounting, shownTicked);
        EXPECT_EQ(c.stopCounting, types.data[1].stopCountingAfterFinnish);
    }
}

// A run type the event already has keeps its own box, whatever its type and length.
TEST_F(CFormatTest, EditingAStoredRunTypeKeepsItsStopCountingBox)
{
    // A Final of 20 laps stored with the box off, a combination the editor would tick by itself
    // for a new run type.
    CRunType final = Named("Final", 3);
    final.durationType = CRunType::Laps;
    final.defaultValue = 20;
    SetTypes({final});
    app().showRunTypes();
    dialogs.run = [&](QDialog* dialog) {
        EXPECT_FALSE(Widget<QCheckBox>(dialog, "typeStopCountingAfterFinnish")->isChecked());
        // Shortening to 2 laps and going from Final to heat and back would tick the box of a new
        // run type. For one already in the list, the stored choice must win.
        Widget<QSpinBox>(dialog, "typeDefaultValue")->setValue(2);
        Widget<QComboBox>(dialog, "typeType")->setCurrentIndex(2);
        Widget<QComboBox>(dialog, "typeType")->setCurrentIndex(3);
        return PressOk(dialog);
    };
    app().editRunTypes(window.get(), 0);
    const CArray<CRunType> types = RunTypeList().Get();
    ASSERT_EQ(1u, types.count);
    EXPECT_EQ(2u, types.data[0].defaultValue);
    EXPECT_FALSE(types.data[0].stopCountingAfterFinnish);
}

// ---- Run-type list ----

TEST_F(CFormatTest, AddingARunTypeAppendsItSavesAndMakesItCurrent)
{
    dialogs.run = Enter("Practise");
    // Goes through the button's signal, so the slot wired to it is tested and not just the method
    // behind it.
    emit ui().typeAddNew->clicked();
    EXPECT_EQ((std::vector<std::string>{"Heat", "heat", "Final", "Practise"}), Names());
    // The new type is appended at index 3 and becomes the current line. The two combo boxes
    // checked next must be refilled as well, not only the list.
    EXPECT_EQ(3, ui().typeList->currentRow());
    EXPECT_EQ((std::vector<std::string>{"Heat", "heat", "Final", "Practise"}), Items(ui().selectedType));
    EXPECT_EQ((std::vector<std::string>{"Heat", "heat", "Final", "Practise"}), Items(ui().fixedSoRunType));
    EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(CFormatTest, ADuplicateNameWarnsAndReopensTheEditorWithTheValuesEntered)
{
    std::vector<std::string> shown;
    dialogs.run = [&](QDialog* dialog) {
        QLineEdit* name = Widget<QLineEdit>(dialog, "typeName");
        shown.push_back(name->text().toStdString());
        // The first opening enters a name that is taken and the second cancels. The editor must
        // come back by itself, since the add button is pressed only once.
        if (dialogs.execCalls == 1)
        {
            name->setText("Final");
            return PressOk(dialog);
        }
        // The cast is needed because both returns of the lambda must have the same type: PressOk
        // gives an int, while QDialog::Rejected is an enumerator.
        return static_cast<int>(QDialog::Rejected);
    };
    emit ui().typeAddNew->clicked();
    // The first opening is blank, and the second already holds "Final": the entries survive the
    // warning, so the operator corrects them instead of typing them again.
    EXPECT_EQ((std::vector<std::string>{"", "Final"}), shown);
    ASSERT_EQ(1u, dialogs.asked.size());
    EXPECT_EQ("warning Warning: Same run type already exist. Please use different run type name.", dialogs.asked[0]);
    EXPECT_EQ((std::vector<std::string>{"Heat", "heat", "Final"}), Names());
}

TEST_F(CFormatTest, NamesDifferingInCaseAreDifferentRunTypes)
{
    // "final" differs from the stored "Final" only in its first letter. It must be accepted
    // without a warning, because names are compared exactly.
    dialogs.run = Enter("final");
    emit ui().typeAddNew->clicked();
    EXPECT_EQ((std::vector<std::string>{"Heat", "heat", "Final", "final"}), Names());
    EXPECT_TRUE(dialogs.asked.empty());
}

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
    // The number entered, 33, is dropped together with the name. The list may change only once a
    // name has been accepted, not while the editor is open.
    EXPECT_EQ(0u, RunTypeList().Get().data[0].defaultValue);
}

TEST_F(CFormatTest, RenamingTheChosenRunTypeKeepsItChosenAndRenamesOnlyItsScheduleRows)
{
    // The schedule mixes both spellings and a Final. Renaming "heat" must therefore change the
    // first and fourth rows and leave "Heat" in the second alone.
    for (const char* type : {"heat", "Heat", "Final", "heat"})
        ASSERT_TRUE(AddRow(ui().schedule, {{"type", type}, {"racinggroup", "G"}}));
    // The combo box points at the type about to be renamed. Refilling it must restore the choice
    // by position, since its old text no longer exists.
    ui().selectedType->setCurrentIndex(1);
    // Double-clicked: the line is current.
    ui().typeList->setCurrentRow(1);
    // The two counts are joined into one text before the rename and compared afterwards, which
    // shows that no group or starting order was added or removed by it.
    const std::string others = Sql("SELECT count(*) FROM groups") + Sql("SELECT count(*) FROM startingorders");
    dialogs.run = Enter("Sprint");
    app().editRunTypes(window.get(), 1);
    EXPECT_EQ((std::vector<std::string>{"Heat", "Sprint", "Final"}), Names());
    EXPECT_EQ(1, ui().selectedType->currentIndex());
    EXPECT_EQ("Sprint", ui().selectedType->currentText().toStdString());
    EXPECT_EQ("Sprint\nHeat\nFinal\nSprint", Sql("SELECT type FROM schedule ORDER BY uid"));
    EXPECT_EQ(others, Sql("SELECT count(*) FROM groups") + Sql("SELECT count(*) FROM startingorders"));
}

TEST_F(CFormatTest, ARunTypeRenamedFromTheEmptyNameRenamesNoScheduleRow)
{
    SetTypes({Named(""), Named("Final", 3)});
    app().showRunTypes();
    // One schedule row has no type. Were the empty old name treated like any other, the rename to
    // "Named" would claim that row.
    for (const char* type : {"", "Final"})
        ASSERT_TRUE(AddRow(ui().schedule, {{"type", type}, {"racinggroup", "G"}}));
    dialogs.run = Enter("Named");
    app().editRunTypes(window.get(), 0);
    EXPECT_EQ((std::vector<std::string>{"Named", "Final"}), Names());
    // ifnull makes an empty type read the same whether it is stored as NULL or as empty text. The
    // expected answer is thus an empty line followed by Final.
    EXPECT_EQ("\nFinal", Sql("SELECT ifnull(type, '') FROM schedule ORDER BY uid"));
}

TEST_F(CFormatTest, DeleteAsksAndRemovesOnlyTheCurrentRunType)
{
    ui().typeList->setCurrentRow(1);
    // The same press is made twice on the same line, first answered No and then Yes, so the only
    // difference between keeping and deleting is the answer.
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
    // Row -1 leaves the list without a current line. The press must end before any question, as
    // there is nothing to delete.
    ui().typeList->setCurrentRow(-1);
    emit ui().listDeleteRun->clicked();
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
        // The selection follows the moved line, so pressing the button again moves the same run
        // type further.
        EXPECT_EQ(c.current, ui().typeList->currentRow());
        EXPECT_EQ(c.names, Items(ui().selectedType));
    }
}

TEST_F(CFormatTest, DurationTextPastTheEndIsErrorAndLeavesTheList)
{
    SetTypes({Named("Heat")});
    EXPECT_EQ("Laps", app().getRunTypeDurationText(0).toStdString());
    EXPECT_EQ("ERROR", app().getRunTypeDurationText(5).toStdString());
    // Counted after the lookup at index 5, because reading past the end must not grow the list: it
    // still holds its one type.
    EXPECT_EQ(1u, RunTypeList().GetCount());
}

TEST_F(CFormatTest, ConcurrentRaceScriptLookupsWhileTheListChanges)
{
    CRunType final = Named("Final", 3);
    CByteArray json;
    ASSERT_TRUE(final.toJson(json, true));
    // The expected reply is taken once, before the thread starts. Final is moved about by the loop
    // but never altered, so any other reply means that the list was read in the middle of a
    // change.
    const std::string whole(reinterpret_cast<const char*>(json.data), json.count);
    // Three atomics are the only test data both threads write or poll. The script, its state and
    // its output belong to the reader, which leaves the run-type list as the thing under
    // contention.
    std::atomic<bool> done{false};
    std::atomic<unsigned> reads{0};
    std::atomic<unsigned> wrong{0};
    // A page of the race server asks for a run type by name, as web threads do.
    std::thread reader([&] {
        CRaceState state;
        CRaceScript script(nullptr, &state, nullptr, nullptr);
        if (!script.Load(CString("getRunType('Final');")))
        {
            // A script that does not load must not pass for a reader without errors. A large count
            // fails the check at the end, while the main loop still runs and the thread can be
            // joined.
            wrong = 1000;
            return;
        }
        // Reads at least ten times even if the main loop finishes first, so a slow thread start
        // cannot make the test pass with nothing read.
        while (!done || reads < 10)
        {
            CStream out;
            script.Run(out);
            const CByteArray bytes = out.toByteArray();
            if (std::string(reinterpret_cast<const char*>(bytes.data), bytes.count) != whole)
                ++wrong;
            ++reads;
        }
    });
    dialogs.answer = QMessageBox::Yes;
    for (int i = 0; i < 20; ++i)
    {
        dialogs.run = Enter("T" + std::to_string(i));
        emit ui().typeAddNew->clicked();
        ui().typeList->setCurrentRow(0);
        emit ui().typeMoveDown->clicked();
        ui().typeList->setCurrentRow(2);
        emit ui().typeMoveUp->clicked();
        ui().typeList->setCurrentRow(3);
        emit ui().listDeleteRun->clicked();
    }
    done = true;
    // Joined before wrong is read, so no reply is missed. No ASSERT may stand between the thread's
    // start and this line: leaving early would destroy a joinable std::thread, which ends the
    // program.
    reader.join();
    EXPECT_EQ(0u, wrong.load());
    // Three rounds bring the list back; twenty leave it two rounds on.
    EXPECT_EQ((std::vector<std::string>{"Final", "Heat", "heat"}), Names());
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
    // 35 competitors at 34 a group round up to 2 groups. A field that fits one group gets an empty
    // list and not "1", as for 34 of 34 or 1 of 1. A size of 0 gives an empty list too and must
    // not be divided by.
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
    // Sections hold half a heat. For 52 at 34 a heat, 52/17 rounds up to 4 sections, A to D, and
    // so 6 pairs. The qualified limit comes first: 40 cut to 20, at 5 a section, also gives 4. A
    // heat of 1 has no half and gives nothing. With prev set the names are numbers, one more than
    // the heats already listed.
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
        // The values 100, 101 and so on are arbitrary. Two of them still give the names 1, 2, 3,
        // so the names follow from how many heats there are and not from the values.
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
    // The first default final takes 34, so 34 competitors need no finals and 35 get A and B, one
    // letter for each of the two default finals. With always set, 30 competitors get them too.
    const SCase cases[] = {
        {30, false, {}}, {30, true, {"A", "B"}}, {34, false, {}}, {35, false, {"A", "B"}}, {40, false, {"A", "B"}},
    };
    for (const SCase& c : cases)
    {
        CStartingOrderSettings s;
        s.finalsAllways = c.always;
        EXPECT_EQ(c.names, Strings(CApplication::generateFinalGroups(c.count, s))) << c.count;
    }
    // With no finals configured there are no letters to give, so neither a field of 100 nor the
    // always flag may produce a name.
    CStartingOrderSettings none;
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
    // The same field of 40 throughout, so the code alone picks the rule: 0 and 1 give numbers, 2
    // pairs and 3 letters. Free practice empties the list for code 0, and codes 5 and 8, which
    // have no rule, also give an empty list.
    const SCase cases[] = {
        {1, false, {"1", "2"}},      {0, false, {"1", "2"}}, {0, true, {}}, {2, false, {"A-B", "A-C", "B-C"}},
        {3, false, {"A", "B"}},      {5, false, {}},         {8, false, {}},
    };
    for (const SCase& c : cases)
    {
        run.runType.type = c.type;
        // Set for each case because the settings object is shared by the whole table; a true left
        // over from one case would reach the next.
        s.freePractise = c.freePractise;
        EXPECT_EQ(c.names, Strings(CApplication::generateSubGroups(run, 40, s))) << c.type;
    }
}

namespace
{

// One case line of generators_model.py answered by the generators: " N SHA256" of the names.
std::string Answer(const std::string& line, int& unsupported)
{
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    // The numbers after the kind are read until the stream fails. Each branch below checks how
    // many there are before it indexes them, so a malformed line ends as " bad-case" instead of
    // reading past the vector.
    std::vector<long long> a;
    for (long long v; in >> v;)
        a.push_back(v);
    CStartingOrderSettings s;
    QStringList names;
    if (kind == "qualify" && a.size() == 2)
    {
        s.qualify = static_cast<unsigned>(a[1]);
        names = CApplication::generateQualifyGroups(static_cast<unsigned>(a[0]), s);
    }
    else if (kind == "heat" && a.size() == 5)
    {
        s.heat = static_cast<unsigned>(a[1]);
        s.qualified = static_cast<unsigned>(a[2]);
        s.prevHeatAsSO = a[3] != 0;
        // Only the number of earlier heats comes from the line; the values from 500 up are
        // fillers.
        for (long long k = 0; k < a[4]; ++k)
            s.heats.Append(static_cast<unsigned>(500 + k), 1);
        names = CApplication::generateHeatGroups(static_cast<unsigned>(a[0]), s);
    }
    else if (kind == "final" && a.size() == 4)
    {
        // The line gives the size of the first final, and the others are fixed. Its number of
        // finals takes that many entries from the front of this array, so it may be at most 3.
        const unsigned char sizes[] = {static_cast<unsigned char>(a[2]), 34, 20};
        s.finals.count = 0;
        s.secondChange.count = 0;
        // finals and secondChange are filled in step, because each final needs its own entry in
        // both. Both were emptied above, since new settings already contain two finals.
        for (long long k = 0; k < a[1]; ++k)
        {
            s.finals.Append(sizes[k], 1);
            s.secondChange.Append(0, 1);
        }
        s.finalsAllways = a[3] != 0;
        names = CApplication::generateFinalGroups(static_cast<unsigned>(a[0]), s);
    }
    else if (kind == "sub" && a.size() == 3)
    {
        CRaceState run;
        run.runType.type = static_cast<int>(a[0]);
        s.freePractise = a[1] != 0;
        names = CApplication::generateSubGroups(run, static_cast<unsigned>(a[2]), s);
        // Adds 1 for each code outside 0 to 3. The caller holds this total against the log lines
        // the generator wrote.
        unsupported += a[0] < 0 || a[0] > 3;
    }
    else
        return " bad-case";
    // Joining with line breaks keeps the borders between names, so "1" and "2" do not hash like
    // "12".
    const QByteArray joined = names.join(QLatin1Char('\n')).toUtf8();
    // The number of names is written beside the hash because an empty list and a list with one
    // empty name join to the same empty text.
    return " " + std::to_string(names.size()) + " " +
           QCryptographicHash::hash(joined, QCryptographicHash::Sha256).toHex().toStdString();
}

} // namespace

// The lists for every count from 0 to 300 against sizes 0 to 40 and 9999 (and the other
// settings each generator reads), judged by a model written from the rules alone; the model
// first reproduces the rules' own examples.
TEST_F(CFormatTest, GeneratorsGiveTheListsOfAnIndependentModel)
{
    // The model script is used twice: "cases" prints the questions, and "check" reads them back
    // with the answers appended to each line. Neither side sees the other's results before the
    // comparison.
    const std::string model = std::string(LW_TEST_DATA_DIR) + "/generators_model.py";
    std::istringstream cases(RunCommand("/usr/bin/python3 '" + model + "' cases"));
    const std::string answers = UserFile("generators.txt");
    std::ofstream out(answers);
    unsigned count = 0;
    int unsupported = 0;
    // Cleared so that the error lines counted at the end come from this run of the generators
    // alone.
    settingswindow::LogLines().clear();
    for (std::string line; std::getline(cases, line); ++count)
        out << line << Answer(line, unsupported) << '\n';
    // Closed before Python opens the file; lines still in the stream's buffer would be missing
    // from the check.
    out.close();
    // Without this floor, a model that did not start would give no cases, and comparing nothing
    // with nothing would look like agreement.
    ASSERT_GT(count, 170000u);
    const std::string text = RunCommand("/usr/bin/python3 '" + model + "' check '" + answers + "' 2>&1");
    const QJsonObject result = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
    // Compares the cases the checker read with the lines written here, so a cut-off answer file is
    // noticed. The start of its raw output is shown on failure, in case it was an error text and
    // not JSON.
    EXPECT_EQ(static_cast<int>(count), result.value("cases").toInt()) << text.substr(0, 2000);
    EXPECT_TRUE(result.value("inOrder").toBool()) << text.substr(0, 2000);
    EXPECT_EQ(0, result.value("failedExamples").toArray().size()) << text.substr(0, 2000);
    EXPECT_EQ(0, result.value("mismatches").toArray().size()) << text.substr(0, 2000);
    // Each unsupported run-type code names itself in one error line.
    EXPECT_EQ(2 * 301 * 7, unsupported);
    // Two codes are counted singly, one below the supported range and one above. Each must account
    // for 2 * 301 = 602 lines, so lines under a wrong code cannot make up the total.
    EXPECT_EQ(2 * 301, LinesHolding("Unsupported run type: -1"));
    EXPECT_EQ(2 * 301, LinesHolding("Unsupported run type: 9"));
    EXPECT_EQ(unsupported, LinesHolding("Unsupported run type: "));
}

// ---- Group records and stored starting orders ----

namespace
{

// A starting order of named rows with uids, grids as given ("" for none).
CRows Order(std::initializer_list<std::pair<const char*, const char*>> rows)
{
    // The column order matters: a stored order keeps the header it was given, and a later test
    // expects exactly uid, datasource, firstname, grid.
    CRow header;
    header.Append(CString("uid"), CVariant::string);
    header.Append(CString("datasource"), CVariant::number);
    header.Append(CString("firstname"), CVariant::string);
    header.Append(CString("grid"), CVariant::string);
    CRows order(header);
    // Uids run from 901, clear of the competitors the tests add, so refreshing the rows from the
    // participant tables finds no match and leaves the given names alone. A test that wants a real
    // competitor overwrites the uid.
    unsigned uid = 900;
    for (const auto& r : rows)
    {
        // Each row starts as a copy of the header, so it has the same columns before its cells are
        // filled in.
        CRow row = header;
        row["uid"] = CVariant(CString::fromUInt(++uid));
        row["datasource"] = CVariant(1);
        row["firstname"] = CVariant(CString(r.first));
        row["grid"] = CVariant(CString(r.second));
        order.Append(row);
    }
    return order;
}

} // namespace

// Works on the table of stored orders from two sides: Keys() shows which rows exist and Stored()
// what one of them holds.
class CFormatOrdersTest : public CFormatTest
{
protected:
    // The stored orders as "typename|type|fixed|group|heat", one line each.
    std::string Keys()
    {
        // In SQL, joining text to NULL gives NULL, so without ifnull a single empty column would
        // blank the whole line. Sorted by rowid, a replaced order normally shows at the end and
        // not in its old place.
        return Sql("SELECT ifnull(typename, '') || '|' || type || '|' || ifnull(fixed, 0) || '|' || racinggroup || "
                   "'|' || ifnull(heat, '') FROM startingorders ORDER BY rowid");
    }
    // The first names and grids of the stored order of the key, "name:grid" joined by ",".
    std::string Stored(const char* typeName, int type, const char* heat)
    {
        CRows found;
        CDataBaseHelper* table = CDataBaseContainer::FindTable(CString("startingorders"));
        EXPECT_NE(nullptr, table);
        if (!table)
            return "";
        // The key is matched with the same ifnull as in Keys(), so "" finds a generated order
        // whose type name is stored as NULL.
        const std::string sql = std::string("SELECT * FROM startingorders WHERE ifnull(typename, '') = '") + typeName +
                                "' AND type = " + std::to_string(type) + " AND ifnull(heat, '') = '" + heat + "'";
        EXPECT_TRUE(table->Select(CString(sql.c_str()), found));
        // Anything but one match is returned as text, such as "rows: 2". The comparison in the
        // test then fails and shows how many rows the key had.
        if (found.count != 1)
            return "rows: " + std::to_string(found.count);
        CRow header;
        CRows order;
        CVariant columns = found.data[0]["columns"];
        CVariant data = found.data[0]["data"];
        columns.Convert(CVariant::bytearray);
        data.Convert(CVariant::bytearray);
        EXPECT_TRUE(header.Read(columns.toByteArray(), false));
        // The header is stored in a column of its own and must be set before the row data is read,
        // because the rows are laid out by it.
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
    // New settings already contain two finals, so both arrays are emptied before three are added.
    // They must stay equally long.
    s.finals.count = 0;
    s.secondChange.count = 0;
    for (unsigned char size : {10, 20, 30})
        s.finals.Append(size, 1);
    for (unsigned char places : {1, 2, 3})
        s.secondChange.Append(places, 1);
    ASSERT_TRUE(app().saveSo(CString("Cadet"), s));
    // The column holds base64 text, and the numbers are written high byte first: qualifyUid 7 is
    // 00000007 and qualify 10 is 0000000A. The three finals end the record as 03, then 0A 14 1E,
    // then 01 02 03. The second chances have no count of their own and rely on that of the finals.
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
    // The overload with a number takes a row of the groups table, where Cadet is row 0.
    EXPECT_TRUE(app().loadSo(0, back));
}

TEST_F(CFormatOrdersTest, AMissingGroupOrDamagedRecordLoadsAsFalseWithDefaults)
{
    ASSERT_TRUE(AddRow(ui().groups, {{"name", "Empty"}}));
    ASSERT_TRUE(AddRow(ui().groups, {{"name", "Damaged"}}));
    EXPECT_EQ("", Sql("UPDATE groups SET so = x'0100' WHERE name = 'Damaged'"));
    // The record was changed by another process, so the table has to be read again before the
    // window can see it.
    ui().groups->Refresh();
    for (const char* name : {"Nowhere", "Empty", "Damaged"})
    {
        CStartingOrderSettings s;
        // Values other than the defaults are set first. A load that returned false but left them
        // alone would be caught by the checks below, which expect 34 and two finals again.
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
    // The four columns come back along with the rows, so the record carries its own header and
    // does not borrow one from the target.
    EXPECT_EQ(4u, back.Header().GetCount());
    EXPECT_FALSE(app().loadHeatPoints(CString("Nowhere"), back));
    EXPECT_FALSE(app().saveHeatPoints(CString("Nowhere"), points));
}

TEST_F(CFormatOrdersTest, AnEmptyRowSetOrGroupKeepsTheStoredOrder)
{
    app().StoreStartingOrder(Order({{"Ann", "1"}}), CString(), 2, CString("G"), CString("A-B"), false, true);
    // Two calls that must change nothing: one has no rows, the next has a row but no group. Either
    // would otherwise replace Ann's order, since the rest of the key is the same.
    app().StoreStartingOrder(Order({}), CString(), 2, CString("G"), CString("A-B"), false, true);
    app().StoreStartingOrder(Order({{"Bob", "1"}}), CString(), 2, CString(), CString("A-B"), false, true);
    EXPECT_EQ("|2|0|G|A-B", Keys());
    EXPECT_EQ("Ann:1", Stored("", 2, "A-B"));
    // LineIndex gives a negative number for a missing line, so 0 or more means that the refusal
    // was logged.
    EXPECT_LE(0, LineIndex("StoreStartingOrder->Group is empty?"));
}

TEST_F(CFormatOrdersTest, GridsAreRenumberedOnlyWhenTheFirstRowHasOne)
{
    app().StoreStartingOrder(Order({{"Ann", "5"}, {"Bob", ""}, {"Cid", "9"}}), CString(), 1, CString("G"),
                             CString("1"), false, true);
    app().StoreStartingOrder(Order({{"Ann", ""}, {"Bob", "4"}}), CString(), 1, CString("G"), CString("2"), false,
                             true);
    // The first row decides. Ann's "5" starts a count from 1 over the whole order: Bob's blank
    // becomes 2 and Cid's 9 becomes 3.
    EXPECT_EQ("Ann:1,Bob:2,Cid:3", Stored("", 1, "1"));
    // Ann's grid is blank, so the order has no grids at all, and Bob's 4 is cleared along with it.
    EXPECT_EQ("Ann:,Bob:", Stored("", 1, "2"));
}

TEST_F(CFormatOrdersTest, AGeneratedKeyWithoutSubgroupReplacesEverySubgroupsOrder)
{
    for (const char* heat : {"A-B", "A-C"})
        app().StoreStartingOrder(Order({{"Ann", "1"}}), CString(), 2, CString("G"), CString(heat), false, true);
    app().StoreStartingOrder(Order({{"Ann", "1"}}), CString(), 2, CString("H"), CString("A-B"), false, true);
    // An empty subgroup stands for the whole group in a generated order: storing it removes A-B
    // and A-C of G. The same subgroup in group H must stay.
    app().StoreStartingOrder(Order({{"Bob", "1"}}), CString(), 2, CString("G"), CString(), false, true);
    EXPECT_EQ("|2|0|H|A-B\n|2|0|G|", Keys());
}

TEST_F(CFormatOrdersTest, AFixedOrderWithoutSubgroupLeavesTheSubgroupsAndDeleteKeepsFixedOrders)
{
    for (const char* heat : {"A", "B"})
        app().StoreStartingOrder(Order({{"Ann", "1"}}), CString("Heat"), 8, CString("G"), CString(heat), true, false);
    app().StoreStartingOrder(Order({{"Bob", "1"}}), CString("Heat"), 8, CString("G"), CString(), true, false);
    // The same key a second time: Cid replaces Bob, and Keys() still shows one row without a
    // subgroup. For a fixed order the empty subgroup is a key of its own, so A and B are
    // untouched.
    app().StoreStartingOrder(Order({{"Cid", "1"}}), CString("Heat"), 8, CString("G"), CString(), true, false);
    app().StoreStartingOrder(Order({{"Dan", "1"}}), CString(), 3, CString("G"), CString("A"), false, true);
    EXPECT_EQ("Heat|8|1|G|A\nHeat|8|1|G|B\nHeat|8|1|G|\n|3|0|G|A", Keys());
    EXPECT_EQ("Cid:1", Stored("Heat", 8, ""));
    // An empty group name must match nothing; it does not mean every group.
    app().deleteGeneratedStartingOrders(CString(""));
    EXPECT_EQ("Heat|8|1|G|A\nHeat|8|1|G|B\nHeat|8|1|G|\n|3|0|G|A", Keys());
    // The name contains a quote and must be compared as a plain value. Pasted into the statement
    // as it stands, it would match each row.
    app().deleteGeneratedStartingOrders(CString("G' OR 1=1 --"));
    EXPECT_EQ("Heat|8|1|G|A\nHeat|8|1|G|B\nHeat|8|1|G|\n|3|0|G|A", Keys());
    // Takes away the one generated order of G and keeps the three fixed ones, although they belong
    // to the same group.
    app().deleteGeneratedStartingOrders(CString("G"));
    EXPECT_EQ("Heat|8|1|G|A\nHeat|8|1|G|B\nHeat|8|1|G|", Keys());
}

TEST_F(CFormatOrdersTest, ConcatenatingAFixedOrderPutsTheOldRowsFirstRenumbered)
{
    app().StoreStartingOrder(Order({{"Ann", "1"}, {"Bob", "2"}}), CString("Heat"), 8, CString("G"), CString("A"),
                             true, true);
    // Nothing was stored under this key yet, so there is nothing to concatenate and no question.
    EXPECT_TRUE(dialogs.asked.empty());
    dialogs.answer = QMessageBox::Yes;
    // Cid comes without a grid. Behind the old rows he still gets 3, because the renumbering looks
    // at the first row of the joined order, Ann's "1".
    app().StoreStartingOrder(Order({{"Cid", ""}}), CString("Heat"), 8, CString("G"), CString("A"), true, true);
    EXPECT_EQ((std::vector<std::string>{"question Question: Concatenate after existing group?"}), dialogs.asked);
    EXPECT_EQ("Ann:1,Bob:2,Cid:3", Stored("Heat", 8, "A"));
    // No does not cancel the store: Dan replaces the three joined rows, and the key still has one
    // row.
    dialogs.answer = QMessageBox::No;
    app().StoreStartingOrder(Order({{"Dan", "1"}}), CString("Heat"), 8, CString("G"), CString("A"), true, true);
    EXPECT_EQ("Dan:1", Stored("Heat", 8, "A"));
    EXPECT_EQ("Heat|8|1|G|A", Keys());
}

TEST_F(CFormatOrdersTest, ARefusedInsertKeepsTheOldOrder)
{
    app().StoreStartingOrder(Order({{"Ann", "1"}}), CString(), 2, CString("G"), CString("A-B"), false, true);
    // The trigger makes each insert into the table fail. Ann's order can survive only if replacing
    // it takes effect as a whole, so that the removal of the old row does not stand without the
    // new one.
    EXPECT_EQ("", Sql("CREATE TRIGGER refused BEFORE INSERT ON startingorders BEGIN SELECT RAISE(ABORT, "
                      "'refused'); END;"));
    app().StoreStartingOrder(Order({{"Bob", "1"}}), CString(), 2, CString("G"), CString("A-B"), false, true);
    EXPECT_EQ("Ann:1", Stored("", 2, "A-B"));
}

TEST_F(CFormatOrdersTest, StoredRowsAreRefreshedFromTheParticipantTables)
{
    ASSERT_TRUE(AddRow(ui().competitors, {{"firstname", "Ann"}, {"surname", "Old"}}));
    const CString uid = ui().competitors->GetRow(0)["uid"].toString();
    CRows order = Order({{"Ann", "1"}, {"Ghost", "2"}});
    // The first row now points at a real competitor, while the second keeps its uid of 902, which
    // belongs to nobody.
    order.data[0]["uid"] = CVariant(uid);
    CRow renamed = ui().competitors->GetRow(0);
    renamed["firstname"] = CVariant(CString("Anna"));
    // The competitor is renamed after the order was built. The stored order shows Anna, so the
    // name is looked up when storing, while Ghost keeps the name it came with because no row has
    // its uid.
    ASSERT_TRUE(ui().competitors->Update(0, renamed, false));
    app().StoreStartingOrder(order, CString(), 1, CString("G"), CString("1"), false, true);
    EXPECT_EQ("Anna:1,Ghost:2", Stored("", 1, "1"));
}

// ---- The records as Python decodes them ----

TEST_F(CFormatOrdersTest, SettingsRecordDecodedByPythonHoldsEveryFieldAndThreeFinals)
{
    for (const char* name : {"Cadet", "Empty", "Damaged"})
        ASSERT_TRUE(AddRow(ui().groups, {{"name", name}}));
    CStartingOrderSettings s;
    s.freePractise = true;
    s.qualifyUid = 70001;
    s.practise = 12;
    s.qualify = 10;
    s.heat = 16;
    s.qualified = 40;
    s.prevHeatAsSO = true;
    s.finalsAllways = true;
    s.heats.Append(3, 1);
    // 4000000000 is above the signed 32-bit limit of 2147483647, so a reader that took the value
    // as signed would return a negative number.
    s.heats.Append(4000000000u, 1);
    s.preFinals.Append(9, 1);
    s.finals.count = 0;
    s.secondChange.count = 0;
    for (unsigned char size : {10, 20, 30})
        s.finals.Append(size, 1);
    // The last final takes no second chances. The 0 must still be stored and read back, or the
    // places would no longer line up with the sizes.
    for (unsigned char places : {4, 2, 0})
        s.secondChange.Append(places, 1);
    ASSERT_TRUE(app().saveSo(CString("Cadet"), s));
    EXPECT_EQ("", Sql("UPDATE groups SET so = x'0100' WHERE name = 'Damaged'"));

    const QJsonArray groups = Records().value("groups").toArray();
    ASSERT_EQ(3, groups.size());
    const QJsonObject expected = QJsonDocument::fromJson(R"({"read": true, "freePractise": true, "qualifyUid": 70001,
        "practise": 12, "qualify": 10, "heat": 16, "qualified": 40, "prevHeatAsSO": true, "finalsAllways": true,
        "heats": [3, 4000000000], "preFinals": [9], "finals": [10, 20, 30], "secondChange": [4, 2, 0],
        "rest": 0})").object();
    EXPECT_EQ(Text(expected), Text(groups[0].toObject().value("so"))) << Text(groups[0]);
    // What Python cannot read, the window cannot load either; its defaults stay.
    for (int i : {1, 2})
    {
        const QJsonObject group = groups[i].toObject();
        const std::string name = group.value("name").toString().toStdString();
        // The fallback of true makes a missing "read" entry fail the check, instead of passing for
        // a record Python could not read.
        EXPECT_FALSE(group.value("so").toObject().value("read").toBool(true)) << Text(group);
        CStartingOrderSettings back;
        EXPECT_FALSE(app().loadSo(CString(name.c_str()), back)) << name;
        EXPECT_EQ(34u, back.qualify) << name;
    }
    CStartingOrderSettings back;
    ASSERT_TRUE(app().loadSo(CString("Cadet"), back));
    EXPECT_TRUE(back.freePractise);
    EXPECT_EQ(70001u, back.qualifyUid);
    ASSERT_EQ(2u, back.heats.count);
    EXPECT_EQ(4000000000u, back.heats.data[1]);
    ASSERT_EQ(1u, back.preFinals.count);
    EXPECT_EQ(0, back.secondChange.data[2]);
}

TEST_F(CFormatOrdersTest, StoredOrderDecodedByPythonHoldsTheRefreshedRowsUnderTheOrdersHeader)
{
    ASSERT_TRUE(AddRow(ui().competitors, {{"number", "7"}, {"firstname", "Ann"}, {"surname", "Old"},
                                          {"transponder_1", "5000000000"}}));
    CRow header;
    header.Append(CString("pos"), CVariant::number);
    header.Append(CString("grid"), CVariant::string);
    header.Append(CString("datasource"), CVariant::number);
    header.Append(CString("uid"), CVariant::string);
    header.Append(CString("number"), CVariant::string);
    header.Append(CString("firstname"), CVariant::string);
    header.Append(CString("surname"), CVariant::string);
    CRows order(header);
    // Starts from the full competitor row, which has more columns than this order. The stored
    // header checked below shows that only the order's seven columns are kept.
    CRow ann = ui().competitors->GetRow(0);
    ann["datasource"] = CVariant(1);
    ann["grid"] = CVariant(CString("5"));
    order.Append(ann);
    CRow ghost = header;
    ghost["datasource"] = CVariant(1);
    ghost["uid"] = CVariant(CString("999"));
    ghost["firstname"] = CVariant(CString("Ghost"));
    order.Append(ghost);
    CRow renamed = ui().competitors->GetRow(0);
    // Renamed after the order took its copy, so the stored surname has to come from the table. The
    // accent also shows that the text is stored in an encoding Python reads back.
    renamed["surname"] = CVariant(CString("Néw"));
    ASSERT_TRUE(ui().competitors->Update(0, renamed, false));

    app().StoreStartingOrder(order, CString("Heat"), 8, CString("G"), CString(), true, false);
    const QJsonArray orders = Records().value("orders").toArray();
    ASSERT_EQ(1, orders.size());
    const QJsonObject stored = orders[0].toObject();
    ASSERT_TRUE(stored.value("read").toBool()) << Text(stored);
    EXPECT_EQ("Heat", stored.value("typename").toString().toStdString());
    EXPECT_EQ(8, stored.value("type").toInt());
    EXPECT_EQ(1, stored.value("fixed").toInt());
    EXPECT_EQ("G", stored.value("racinggroup").toString().toStdString());
    EXPECT_EQ("", stored.value("heat").toString().toStdString());
    // The fallback of -1 makes a missing entry fail, since toInt() alone would return 0 and look
    // like the expected value.
    EXPECT_EQ(0, stored.value("rest").toInt(-1));
    std::vector<std::string> names;
    for (const QJsonValue& column : stored.value("header").toArray())
        names.push_back(column.toObject().value("name").toString().toStdString());
    EXPECT_EQ((std::vector<std::string>{"pos", "grid", "datasource", "uid", "number", "firstname", "surname"}), names);
    // Each row laid out like the header: name, value type, value.
    std::vector<std::string> rows;
    for (const QJsonValue& row : stored.value("rows").toArray())
    {
        std::string line;
        for (const QJsonValue& cell : row.toArray())
        {
            const QJsonArray c = cell.toArray();
            // Number cells go through long long, so 0 prints as "0" and not as a decimal fraction;
            // other cells are taken as text.
            line += c[0].toString().toStdString() + "=" +
                    (c[2].isDouble() ? std::to_string(c[2].toVariant().toLongLong()) : c[2].toString().toStdString()) +
                    ";";
        }
        rows.push_back(line);
    }
    const std::string uid = ui().competitors->GetRow(0)["uid"].toString().c_str();
    // Ann's grid of 5 became 1, so Ghost, who had none, got 2. The untouched pos cells read as 0
    // and the untouched text cells as empty.
    EXPECT_EQ((std::vector<std::string>{
                  "pos=0;grid=1;datasource=1;uid=" + uid + ";number=7;firstname=Ann;surname=Néw;",
                  "pos=0;grid=2;datasource=1;uid=999;number=;firstname=Ghost;surname=;"}),
              rows);
}

TEST_F(CFormatTest, RunTypesRowDecodedByPythonHoldsTheListInOrder)
{
    // The comma and the umlaut would break a format that split names at commas or kept only ASCII.
    // 70000 below does not fit into 16 bits.
    CRunType sprint = Named("Sprint, ä", 2);
    sprint.sorting = 2;
    sprint.durationType = 3;
    sprint.scoringMode = 6;
    sprint.timingMethod = 1;
    sprint.defaultValue = 70000;
    sprint.stopCountingAfterFinnish = true;
    sprint.countRemainingUp = true;
    sprint.autoStop = true;
    sprint.autoChangeEnabled = true;
    sprint.autoChangeMinutes = 45;
    sprint.autoChangeBeforeSeconds = 30;
    sprint.autoChangeAfterSeconds = 90;
    SetTypes({Named(""), sprint, Named("Final", 3)});
    app().showRunTypes();
    // Through the buttons: a new one, then moved up to the top; each change saves.
    dialogs.run = Enter("Added");
    emit ui().typeAddNew->clicked();
    // Carries the added type from row 3 to row 0 in three moves, each of which must save the list.
    for (int row = 3; row > 0; --row)
    {
        ui().typeList->setCurrentRow(row);
        emit ui().typeMoveUp->clicked();
    }
    ASSERT_EQ((std::vector<std::string>{"Added", "", "Sprint, ä", "Final"}), Names());

    const QJsonArray stored = Records().value("runTypes").toArray();
    const CArray<CRunType> types = RunTypeList().Get();
    // The sizes are compared first, and as an ASSERT, because the loop indexes both lists in step.
    ASSERT_EQ(static_cast<int>(types.count), stored.size()) << Text(stored);
    for (unsigned i = 0; i < types.count; ++i)
    {
        const CRunType& t = types.data[i];
        const QJsonObject p = stored[static_cast<int>(i)].toObject();
        SCOPED_TRACE(Text(p));
        EXPECT_EQ(1, p.value("version").toInt());
        EXPECT_EQ(std::string(t.name.c_str()), p.value("name").toString().toStdString());
        EXPECT_EQ(t.type, p.value("type").toInt());
        EXPECT_EQ(t.sorting, p.value("sorting").toInt());
        EXPECT_EQ(t.durationType, p.value("durationType").toInt());
        EXPECT_EQ(t.scoringMode, p.value("scoringMode").toInt());
        EXPECT_EQ(t.timingMethod, p.value("timingMethod").toInt());
        // Compared as double, which represents any 32-bit unsigned number exactly, while toInt()
        // would not cover the upper half of that range.
        EXPECT_EQ(static_cast<double>(t.defaultValue), p.value("defaultValue").toDouble());
        EXPECT_EQ(t.stopCountingAfterFinnish, p.value("stopCountingAfterFinnish").toBool());
        EXPECT_EQ(t.acceptPreparedOnly, p.value("acceptPreparedOnly").toBool());
        EXPECT_EQ(t.countRemainingUp, p.value("countRemainingUp").toBool());
        EXPECT_EQ(t.autoStart, p.value("autoStart").toBool());
        EXPECT_EQ(t.autoStop, p.value("autoStop").toBool());
        EXPECT_EQ(t.autoChangeEnabled, p.value("autoChangeEnabled").toBool());
        EXPECT_EQ(static_cast<int>(t.autoChangeMinutes), p.value("autoChangeMinutes").toInt());
        EXPECT_EQ(static_cast<int>(t.autoChangeBeforeSeconds), p.value("autoChangeBeforeSeconds").toInt());
        EXPECT_EQ(static_cast<int>(t.autoChangeAfterSeconds), p.value("autoChangeAfterSeconds").toInt());
    }
    // Checked against literals as well: a value already lost in the list would agree with a stored
    // copy that lost it too. Index 2 is the sprint, after the added type and the unnamed one.
    EXPECT_EQ(70000, stored[2].toObject().value("defaultValue").toInt());
    EXPECT_EQ(45, stored[2].toObject().value("autoChangeMinutes").toInt());
}

// ---- Whole-window uses of the records ----

TEST_F(CFormatTest, FinalsSummaryListsOneLetterPerFinalOfTheViewedGroup)
{
    struct SCase
    {
        std::vector<unsigned char> finals;
        std::vector<std::string> items;
    };
    // The letters follow from the number of finals and not from their sizes: one final of 5 gives
    // A, and no finals an empty box.
    const SCase cases[] = {
        {{34, 34}, {"A", "B"}}, {{10, 20, 30}, {"A", "B", "C"}}, {{5}, {"A"}}, {{}, {}},
    };
    // An entry left from before, so an update that only appended would be noticed in the first
    // case.
    ui().soSelectedFinal->addItem("stale");
    for (const SCase& c : cases)
    {
        app().viewSoSettings.finals.count = 0;
        for (unsigned char size : c.finals)
            app().viewSoSettings.finals.Append(size, 1);
        app().updateSoFinalsSummary();
        EXPECT_EQ(c.items, Items(ui().soSelectedFinal)) << c.finals.size();
    }
    // From a stored group record, as the view loads it.
    ASSERT_TRUE(AddRow(ui().groups, {{"name", "Cadet"}}));
    CStartingOrderSettings s;
    s.finals.count = 0;
    s.secondChange.count = 0;
    for (int k = 0; k < 4; ++k)
    {
        s.finals.Append(20, 1);
        s.secondChange.Append(2, 1);
    }
    ASSERT_TRUE(app().saveSo(CString("Cadet"), s));
    // Loads straight into the settings the view uses, replacing the empty list left by the last
    // case; four finals must then give A to D.
    ASSERT_TRUE(app().loadSo(CString("Cadet"), app().viewSoSettings));
    app().updateSoFinalsSummary();
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C", "D"}), Items(ui().soSelectedFinal));
}

namespace
{

// A stopped run of one kart, named after its run.
CRaceState StoredRun(const char* name, const char* group, const char* surname)
{
    CRaceState run;
    run.name = CString(name);
    run.group = CString(group);
    run.heat = CString("A-B");
    run.runType = Named("Heat", 2);
    // The events go in by time: start, one passing 30000 later and the stop 60000 after the start.
    // The run is then complete, with a passing in it for the record count to compare.
    run.handleEvent(CEvent(CEvent::RunStart, eventpump::kNow, 0));
    CEvent pass(CEvent::Passing, eventpump::kNow + 30000, 0);
    pass.passing.transponder = 5;
    pass.competitor.datasource = 1;
    pass.competitor.uid = "5";
    pass.competitor.number = "5";
    pass.competitor.transponder_1 = "5";
    pass.competitor.surname = surname;
    run.handleEvent(pass);
    run.handleEvent(CEvent(CEvent::RunStop, eventpump::kNow + 60000, 0));
    return run;
}

} // namespace

TEST_F(CFormatTest, StoredRunsLoadByResultsRowAndByIdAsPythonReadsThem)
{
    for (const char* name : {"Morning", "Evening"})
    {
        // Name, group and surname differ between the two runs, so data loaded from the wrong row
        // cannot pass for the right one.
        CRaceState run = StoredRun(name, name[0] == 'M' ? "Cadet" : "Senior", name);
        int index = -1;
        ASSERT_TRUE(ui().resultSummary->Insert(run.toSummaryRow(), &index));
    }
    const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                                       "/stored_runs_check.py' '" + EventDatabase() + "'");
    const QJsonArray stored = QJsonDocument::fromJson(QByteArray::fromStdString(out)).array();
    ASSERT_EQ(2, stored.size()) << out;
    ASSERT_EQ(2u, ui().resultSummary->GetRowCount());
    for (int viewRow = 0; viewRow < 2; ++viewRow)
    {
        // Python's entry of the view row's uid.
        const std::string uid = ui().resultSummary->GetRow(viewRow)["uid"].toString().c_str();
        // The view may list the runs in another order than Python does, so the entries are paired
        // by uid and not by position.
        int pythonIndex = -1;
        for (int i = 0; i < stored.size(); ++i)
            if (stored[i].toObject().value("uid").toString().toStdString() == uid)
                pythonIndex = i;
        ASSERT_LE(0, pythonIndex) << uid;
        const QJsonObject python = stored[pythonIndex].toObject();
        const QJsonObject header = python.value("run").toObject();
        ASSERT_TRUE(header.value("read").toBool()) << Text(python);
        // Emptied for each row, so the "Loading row" line found below belongs to this load.
        settingswindow::LogLines().clear();
        CRaceState run;
        int id = -1;
        ASSERT_TRUE(app().loadRaceState(viewRow, run, id)) << viewRow;
        EXPECT_LE(0, LineIndex("Loading row " + std::to_string(viewRow)));
        // The id handed back is the uid of the stored row and not its position. The overload used
        // next takes that id to load the same run again.
        EXPECT_EQ(python.value("uid").toString().toStdString(), std::to_string(id));
        EXPECT_EQ(header.value("name").toString().toStdString(), std::string(run.name.c_str()));
        EXPECT_EQ(header.value("group").toString().toStdString(), std::string(run.group.c_str()));
        EXPECT_EQ(header.value("heat").toString().toStdString(), std::string(run.heat.c_str()));
        EXPECT_EQ(header.value("typeName").toString().toStdString(), std::string(run.runType.name.c_str()));
        EXPECT_EQ(header.value("records").toInt(), static_cast<int>(run.GetLapRecordCount()));
        CRaceState byId;
        ASSERT_TRUE(app().loadRaceState(id, byId));
        EXPECT_EQ(std::string(run.name.c_str()), std::string(byId.name.c_str()));
        EXPECT_EQ(run.startTime, byId.startTime);
    }
    CRaceState none;
    // An unusual start value shows that loads with a row before the start or past the end leave
    // the id untouched. The table has two rows, so 2 is the first row past the end.
    int id = -7;
    EXPECT_FALSE(app().loadRaceState(-1, none, id));
    EXPECT_FALSE(app().loadRaceState(2, none, id));
    EXPECT_EQ(-7, id);
    EXPECT_FALSE(app().loadRaceState(987654, none));
    // A damaged stored run does not load.
    EXPECT_EQ("", Sql("UPDATE results SET data = x'00F00F' WHERE name = 'Evening'"));
    ui().resultSummary->Refresh();
    // Looked up by name, since the refresh gives no promise about which row holds the run.
    unsigned evening = 0;
    ASSERT_TRUE(ui().resultSummary->FindRow(CString("name"), CVariant(CString("Evening")), evening));
    EXPECT_FALSE(app().loadRaceState(static_cast<int>(evening), none, id));
    EXPECT_FALSE(app().loadRaceState(id, none));
}

TEST_F(CFormatOrdersTest, AnEditorsRowsAreStoredWithItsHeaderAndAFixedOrderAsksToConcatenate)
{
    CTableEditor* view = ui().soFinals;
    // Without rows nothing is stored and nothing asked.
    view->SetData(Order({}));
    // An editor without rows and a missing editor are both passed over in silence: no row is
    // stored and no question is asked.
    app().storeEditorStartingOrder(view, CString("Final"), 8, CString("G"), CString("A"), true);
    app().storeEditorStartingOrder(nullptr, CString("Final"), 8, CString("G"), CString("A"), true);
    EXPECT_EQ("", Keys());
    view->SetData(Order({{"Ann", "1"}, {"Bob", "2"}}));
    app().storeEditorStartingOrder(view, CString("Final"), 8, CString("G"), CString("A"), true);
    EXPECT_EQ("Final|8|1|G|A", Keys());
    EXPECT_EQ("Ann:1,Bob:2", Stored("Final", 8, "A"));
    EXPECT_TRUE(dialogs.asked.empty());
    // The same key again: asked, and Yes puts the stored rows first.
    view->SetData(Order({{"Cid", "1"}}));
    dialogs.answer = QMessageBox::Yes;
    app().storeEditorStartingOrder(view, CString("Final"), 8, CString("G"), CString("A"), true);
    // The question comes only at the second store under this key. Answered Yes, it puts Cid behind
    // the stored rows and changes his grid from 1 to 3.
    EXPECT_EQ((std::vector<std::string>{"question Question: Concatenate after existing group?"}), dialogs.asked);
    EXPECT_EQ("Ann:1,Bob:2,Cid:3", Stored("Final", 8, "A"));
    // A generated order is never asked about.
    app().storeEditorStartingOrder(view, CString(), 3, CString("G"), CString("A"), false);
    EXPECT_EQ(1u, dialogs.asked.size());
    const QJsonArray orders = Records().value("orders").toArray();
    ASSERT_EQ(2, orders.size());
    std::vector<std::string> names;
    // The header comes back in the editor's column order, so the order was stored with the
    // editor's own header.
    for (const QJsonValue& column : orders[1].toObject().value("header").toArray())
        names.push_back(column.toObject().value("name").toString().toStdString());
    EXPECT_EQ((std::vector<std::string>{"uid", "datasource", "firstname", "grid"}), names);
    EXPECT_EQ(1, orders[1].toObject().value("rows").toArray().size());
}

TEST_F(CFormatTest, ADoubleClickedRunTypeIsEditedAndTheScheduleViewAskedToShowIt)
{
    ShowPageOf(ui().typeList);
    // The rectangle is taken after the page is on show. The check that it is not empty keeps the
    // clicks from landing at a meaningless point.
    const QRect item = ui().typeList->visualItemRect(ui().typeList->item(1));
    ASSERT_FALSE(item.isEmpty());
    std::vector<std::string> shown;
    dialogs.run = [&](QDialog* dialog) {
        QLineEdit* name = Widget<QLineEdit>(dialog, "typeName");
        shown.push_back(name->text().toStdString());
        name->setText("Sprint");
        return PressOk(dialog);
    };
    // A double click as the list sees it: a press and release, then the second press.
    QTest::mouseClick(ui().typeList->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
    QTest::mouseDClick(ui().typeList->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
    EXPECT_EQ(1, dialogs.execCalls);
    EXPECT_EQ((std::vector<std::string>{"heat"}), shown);
    EXPECT_EQ((std::vector<std::string>{"Heat", "Sprint", "Final"}), Names());
    EXPECT_EQ(1, ui().typeList->currentRow());
    EXPECT_EQ(1, LinesHolding("timerSchedule_currentRowChanged - IN"));
    // A double click below the last line edits nothing.
    const QPoint below(item.center().x(), ui().typeList->visualItemRect(ui().typeList->item(2)).bottom() + 20);
    // The point lies 20 below the last line and must still be inside the viewport. Otherwise the
    // click would miss the list altogether and prove nothing about its empty area.
    ASSERT_GT(ui().typeList->viewport()->height(), below.y());
    QTest::mouseClick(ui().typeList->viewport(), Qt::LeftButton, Qt::NoModifier, below);
    QTest::mouseDClick(ui().typeList->viewport(), Qt::LeftButton, Qt::NoModifier, below);
    EXPECT_EQ(1, dialogs.execCalls);
    EXPECT_EQ(1, LinesHolding("timerSchedule_currentRowChanged - IN"));
}

// ---- Collecting competitors and creating groups ----

class CFormatGroupsTest : public CFormatTest
{
protected:
    // Gives each collected row as first name and source, in the order found. Source 1 is the
    // competitors table and 4 the rentals, so the text shows both the order and the origin.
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
    // First and Second share a transponder, held in different columns; Second is dropped, so both
    // columns count. The same happens with 7: the nameless competitor comes first and keeps it,
    // and Third is dropped.
    ASSERT_TRUE(AddRow(ui().competitors, {{"firstname", "First"}, {"racinggroup", "G"}, {"transponder_1", "5000000000"}}));
    ASSERT_TRUE(AddRow(ui().competitors, {{"firstname", "Second"}, {"racinggroup", "G"}, {"transponder_2", "5000000000"}}));
    ASSERT_TRUE(AddRow(ui().competitors, {{"firstname", ""}, {"surname", ""}, {"racinggroup", "G"}, {"transponder_1", "7"}}));
    ASSERT_TRUE(AddRow(ui().competitors, {{"surname", "Third"}, {"racinggroup", "G"}, {"transponder_1", "7"}}));
    // The rental has the same transponder as First, yet both are collected, so the rule holds
    // among competitors and not against rentals. The blank rental added next is left out, unlike
    // the nameless competitor.
    ASSERT_TRUE(AddRow(ui().fixed, {{"firstname", "Rental"}, {"racinggroup", "G"}, {"transponder_1", "5000000000"}}));
    ASSERT_TRUE(AddRow(ui().fixed, {{"firstname", ""}, {"racinggroup", "G"}}));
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
    // The competitors live in a database of their own and not in the event file. The trigger
    // refuses an update of C alone, so the work stops halfway through the class Junior.
    EXPECT_EQ("", Cli(db, "CREATE TRIGGER refused BEFORE UPDATE ON competitors WHEN OLD.firstname = 'C' "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    QTableView* view = ui().classes->GetTableView();
    // Without a selected class the press must end in the warning, before the question about
    // creating groups.
    view->clearSelection();
    emit ui().createGroups->clicked();
    EXPECT_EQ((std::vector<std::string>{"warning Information: Please select at least one class"}), dialogs.asked);
    view->selectAll();
    // No leaves the groups as they were, with Senior the only one.
    dialogs.answer = QMessageBox::No;
    emit ui().createGroups->clicked();
    EXPECT_EQ("Senior", Sql("SELECT group_concat(name, ',') FROM groups"));
    dialogs.answer = QMessageBox::Yes;
    emit ui().createGroups->clicked();
    // The table editor reports the refused update itself.
    ASSERT_LE(3u, dialogs.asked.size());
    EXPECT_EQ("question Question: Create groups for selected classes?", dialogs.asked[dialogs.asked.size() - 2]);
    EXPECT_NE(std::string::npos, dialogs.asked.back().find("refused")) << dialogs.asked.back();
    // Senior is not created twice. Junior exists although its first competitor was refused, so a
    // group is created before its competitors are moved into it.
    EXPECT_EQ("Senior,Mini,Junior", Sql("SELECT group_concat(name, ',') FROM groups"));
    // A was moved before the refusal and keeps its group. B is passed over because Senior already
    // had one, C was refused, and D was never reached after that.
    EXPECT_EQ("A|Mini\nB|\nC|\nD|",
              Cli(db, "SELECT firstname, ifnull(racinggroup, '') FROM competitors ORDER BY uid"));
}
