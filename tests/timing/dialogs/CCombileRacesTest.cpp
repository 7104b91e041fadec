// The combine-races dialog as the official and the opener meet it: its form (built, and as
// PyQt5 reads the form file), the best-lap comparison, the enabling rules, the script editor
// and its stored script, and whole combinations of stored runs held in the results table of a
// real event database: Ok gives one row that Python's sqlite3 reads back, Cancel none, and a
// run whose data were changed by one byte (sqlite3 CLI) ends the combination unshown.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "timing/dialogs/CCombileRaces.h"
#include "common/base/CDateTime.h"
#include "common/base/CStream.h"
#include "common/base/CStringArray.h"
#include "common/database/CRows.h"
#include "common/widgets/CScriptDebugger.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/Settings.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/race/CombineRuns.h"
#include "tests/timing/EventPumpTestKit.h"
#include "tests/timing/FormDumpKit.h"
#include "tests/widgets/PictureKit.h"
#include "tests/widgets/QtApp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

using formdump::Both;
using formdump::BuiltOnly;
using formdump::FormOnly;

namespace
{

using combine::SRun;

// The form, by hand: objects (name, class, parent), texts, layout cells.
const std::vector<formdump::SFact> kForm = {
    {Both, "window QDialog 549x671 "},
    {Both, "object gridLayout_2 QGridLayout CCombileRaces"},
    {Both, "cell gridLayout_2 0,0,1,1 lapTimeComparisonBox"},
    {Both, "cell gridLayout_2 1,0,1,1 groupBox"},
    {Both, "cell gridLayout_2 2,0,1,1 groupBox_5"},
    {Both, "cell gridLayout_2 3,0,1,1 groupBox_2"},
    {Both, "cell gridLayout_2 4,0,1,1 groupBox_3"},
    {Both, "cell gridLayout_2 5,0,1,1 groupBox_4"},
    {Both, "cell gridLayout_2 6,0,1,1 buttonBox"},
    {Both, "object lapTimeComparisonBox QGroupBox CCombileRaces"},
    {Both, "title lapTimeComparisonBox Best lap time comparison"},
    {Both, "object horizontalLayout_2 QHBoxLayout lapTimeComparisonBox"},
    {Both, "cell horizontalLayout_2 0 comparisonLabel"},
    {Both, "object comparisonLabel QLabel lapTimeComparisonBox"},
    {FormOnly, "text comparisonLabel label"},
    {BuiltOnly, "text comparisonLabel 45:000...46:850: 104.11%"},
    {Both, "object groupBox QGroupBox CCombileRaces"},
    {Both, "title groupBox Please select merge method"},
    {Both, "object gridLayout QGridLayout groupBox"},
    {Both, "object bestLapTime QRadioButton groupBox"},
    {Both, "text bestLapTime Sort based on best lap time"},
    {Both, "cell gridLayout 0,0,1,3 bestLapTime"},
    {Both, "object bestTotalTime QRadioButton groupBox"},
    {Both, "text bestTotalTime Sort based on total time"},
    {Both, "cell gridLayout 2,0,1,3 bestTotalTime"},
    {Both, "object bestAverageLapTime QRadioButton groupBox"},
    {Both, "text bestAverageLapTime Sort based on average lap time"},
    {Both, "cell gridLayout 3,0,1,3 bestAverageLapTime"},
    {Both, "object position QRadioButton groupBox"},
    {Both, "text position Merge based on position"},
    {Both, "cell gridLayout 4,0,1,3 position"},
    {Both, "object concatenate QRadioButton groupBox"},
    {Both, "text concatenate Concatenate according to the selected result row order"},
    {Both, "cell gridLayout 5,0,1,3 concatenate"},
    {Both, "object removeCompetitors QRadioButton groupBox"},
    {Both, "text removeCompetitors Remove competitors from the first selected run that appears in the rest "
           "of runs"},
    {Both, "cell gridLayout 6,0,1,3 removeCompetitors"},
    {Both, "object runScript QRadioButton groupBox"},
    {Both, "text runScript User defined method (execute pre-defined script)"},
    {Both, "cell gridLayout 7,0,1,2 runScript"},
    {Both, "object scriptEditor QToolButton groupBox"},
    {Both, "text scriptEditor ..."},
    {Both, "cell gridLayout 7,2,1,1 scriptEditor"},
    {Both, "object groupBox_5 QGroupBox CCombileRaces"},
    {Both, "title groupBox_5 Merge rules"},
    {Both, "object verticalLayout QVBoxLayout groupBox_5"},
    {Both, "cell verticalLayout 0 removeDuplicates"},
    {Both, "cell verticalLayout 1 useHeatPointsForRows"},
    {Both, "object removeDuplicates QCheckBox groupBox_5"},
    {Both, "text removeDuplicates Remove duplicates"},
    {Both, "object useHeatPointsForRows QCheckBox groupBox_5"},
    {Both, "text useHeatPointsForRows Merge rows based on heat scores (rallycross style merge)"},
    {Both, "object groupBox_2 QGroupBox CCombileRaces"},
    {Both, "title groupBox_2 Name of run"},
    {Both, "object gridLayout_3 QGridLayout groupBox_2"},
    {Both, "cell gridLayout_3 0,0,1,1 name"},
    {Both, "object name QLineEdit groupBox_2"},
    {FormOnly, "text name "},
    {BuiltOnly, "text name Heat 1"},
    {Both, "object groupBox_3 QGroupBox CCombileRaces"},
    {Both, "title groupBox_3 Group"},
    {Both, "object gridLayout_4 QGridLayout groupBox_3"},
    {Both, "cell gridLayout_4 0,0,1,1 group"},
    {Both, "object group QComboBox groupBox_3"},
    {BuiltOnly, "item group 0 Juniors"},
    {BuiltOnly, "item group 1 Minis"},
    {Both, "object groupBox_4 QGroupBox CCombileRaces"},
    {Both, "title groupBox_4 Class filter"},
    {Both, "object horizontalLayout QHBoxLayout groupBox_4"},
    {Both, "cell horizontalLayout 0 classFilter"},
    {Both, "object classFilter QComboBox groupBox_4"},
    {BuiltOnly, "item classFilter 0 "},
    {BuiltOnly, "item classFilter 1 Rotax"},
    {BuiltOnly, "item classFilter 2 X30"},
    {Both, "object buttonBox QDialogButtonBox CCombileRaces"},
};

// Object names in the order Tab visits them. Each name is checked against the one after it, so
// these twelve give eleven checks. scriptEditor and the button box are not listed: the test does
// not say where they come, only that they do not come between two neighbours here.
const char* const kTabOrder[] = {
    "bestLapTime", "bestTotalTime",    "bestAverageLapTime",   "position", "concatenate", "removeCompetitors",
    "runScript",   "removeDuplicates", "useHeatPointsForRows", "name",     "group",       "classFilter"};

// Answers the boxes and the editor's modal run.
class CAnswers : public CDialogHandler
{
public:
    // Kept as "title: text", so an expected entry reads "Error: ..." or "Information: ...".
    // Messages with either title arrive through this method, as nothing else fills said.
    void warning(QWidget*, const QString& title, const QString& text) override
    {
        said.push_back(title.toStdString() + ": " + text.toStdString());
    }
    // Answered with No and not recorded, so a test that only looks at said would not notice a
    // question.
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString&,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        return QMessageBox::No;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        return {};
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        return {};
    }
    // Stands in for the script editor's modal run: the hook plays the operator, working on the
    // editor's widgets and returning the result the run would have had. Without a hook the editor
    // counts as closed at once, so no test waits for a person.
    int exec(QDialog* dialog) override
    {
        ++runs;
        return onExec ? onExec(dialog) : QDialog::Rejected;
    }

    std::vector<std::string> said;
    // The hooks capture locals of their test by reference, so a hook must not be called after the
    // test body has ended.
    std::function<int(QDialog*)> onExec;
    int runs = 0;
};

// Turns test runs into rows like those of the results table, in the order given. That order
// matters to the callers: the first run gives the name and group, and run k is the table in_k of a
// script.
CRows Rows(const std::vector<const SRun*>& runs)
{
    CRows rows;
    for (const SRun* run : runs)
        rows.AppendCopy(combine::Stored(*run));
    return rows;
}

// Groups with nothing but a name, so no heat points are stored with them. The names fill the
// dialog's group list in this order, Juniors at 0 and Minis at 1.
CRows GroupRows()
{
    CRows groups;
    for (const char* name : {"Juniors", "Minis"})
    {
        CRow row;
        row["name"] = CVariant(CString(name));
        groups.AppendCopy(row);
    }
    return groups;
}

// Two classes give three entries in the class filter, because the dialog puts an empty entry,
// meaning no filter, at index 0.
CStringArray Classes()
{
    CStringArray classes;
    classes.Append(CString("Rotax"), 1);
    classes.Append(CString("X30"), 1);
    return classes;
}

// Looks through all descendants for the name and a type that T matches, so QAbstractButton finds
// both radio buttons and check boxes. It uses EXPECT since ASSERT cannot be used in a function
// that returns a value; the failure message names the widget that is missing.
template <class T> T* Must(QWidget& dialog, const char* name)
{
    T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(nullptr, widget) << name;
    return widget;
}

// The dialog on its own, without a main window or a database: the runs come straight from memory.
// What needs the real results table is tested with CCombileRacesStoredTest further down.
class CCombileRacesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        setDialogHandler(&answers);
        // An invalid QVariant leaves no script stored. The settings live for the whole process, so
        // the script is cleared before each test and again after it; otherwise a test that expects
        // the example script could find the text of another one.
        setSetting(QStringLiteral("combineCode"), QVariant());
    }
    void TearDown() override
    {
        // The handler is a member of this fixture and dies with it, so it is unregistered while it
        // still exists.
        setDialogHandler(nullptr);
        setSetting(QStringLiteral("combineCode"), QVariant());
    }

    std::unique_ptr<CCombileRaces> Dialog(const std::vector<const SRun*>& runs)
    {
        // The dialog puts its result into the fixture's output row when Ok is clicked. The row
        // therefore has to outlive the dialog, and tests look at it after exec().
        return std::make_unique<CCombileRaces>(nullptr, nullptr, Rows(runs), Classes(), GroupRows(), output);
    }

    CAnswers answers;
    CRow output;
};

TEST_F(CCombileRacesTest, BuiltFormAndFormFileMatchTheTable)
{
    // The built-only facts of the table depend on these two runs in this order: the percentage
    // comes from their best laps, and "Heat 1" in the name field from the first of them.
    auto dialog = Dialog({&combine::Heat1, &combine::Heat2});
    EXPECT_EQ("CCombileRaces", dialog->objectName().toStdString());
    formdump::ExpectFacts(kForm, BuiltOnly, formdump::DumpBuilt(*dialog));
    const std::vector<std::string> file =
        formdump::DumpFormFile(formdump::SourceFile("timing/dialogs/CCombileRaces.ui"));
    // An empty list means the Python reader gave nothing. Stopping here gives one clear message
    // instead of a failure for each fact of the table.
    ASSERT_FALSE(file.empty()) << "PyQt5's uic did not read the form";
    formdump::ExpectFacts(kForm, FormOnly, file);
}

TEST_F(CCombileRacesTest, MethodsCarryTheirIconsAndBestLapTimeStartsChosen)
{
    auto dialog = Dialog({&combine::Heat1});
    const std::pair<const char*, const char*> icons[] = {
        {"bestLapTime", ":/pictures/timer-icon.png"},   {"bestTotalTime", ":/pictures/flag_checker.png"},
        {"bestAverageLapTime", ":/pictures/scale.png"}, {"position", ":/pictures/arrowUnchanged.png"},
        {"concatenate", ":/icons/arrow-down.png"},      {"removeCompetitors", ":/pictures/removedriver.png"},
        {"runScript", ":/flags/technical.jpg"}};
    for (const auto& icon : icons)
    {
        QRadioButton* button = Must<QRadioButton>(*dialog, icon.first);
        ASSERT_NE(nullptr, button);
        const QImage file(QString::fromLatin1(icon.second));
        ASSERT_FALSE(file.isNull()) << icon.second;
        // Asking the icon for a pixmap in the picture's own size avoids scaling, so the two images
        // can be compared directly.
        EXPECT_TRUE(picture::SamePicture(file, button->icon().pixmap(file.size()).toImage())) << icon.first;
        // Checks both directions in one line: bestLapTime has to be chosen, and each other method
        // in the list has to be unchosen.
        EXPECT_EQ(std::string(icon.first) == "bestLapTime", button->isChecked()) << icon.first;
    }
    // The same check catches a wrong icon: the arrow turned the other way is not the one shown.
    const QImage turned(QStringLiteral(":/icons/arrow-left.png"));
    // A picture that failed to load would differ from the icon as well, and the check below would
    // pass without proving anything.
    ASSERT_FALSE(turned.isNull());
    EXPECT_FALSE(picture::Same(turned, Must<QRadioButton>(*dialog, "concatenate")->icon().pixmap(turned.size()).toImage()));
    EXPECT_TRUE(Must<QCheckBox>(*dialog, "removeDuplicates")->isChecked());
    QDialogButtonBox* box = Must<QDialogButtonBox>(*dialog, "buttonBox");
    EXPECT_EQ(Qt::Horizontal, box->orientation());
    EXPECT_EQ(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, box->standardButtons());
}

TEST_F(CCombileRacesTest, TabOrderFollowsTheForm)
{
    auto dialog = Dialog({&combine::Heat1});
    // The bound is k + 1 because each round also reads the next name; the last name, classFilter,
    // has no follower to check.
    for (size_t k = 0; k + 1 < sizeof kTabOrder / sizeof *kTabOrder; ++k)
    {
        QWidget* from = Must<QWidget>(*dialog, kTabOrder[k]);
        QWidget* next = from->nextInFocusChain();
        // The focus chain links every widget of the window, also labels and group boxes that Tab
        // passes over. Those are skipped until one takes Tab focus. The chain is a ring, so the
        // walk comes back to its start if nothing else does.
        while (next && !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        EXPECT_EQ(kTabOrder[k + 1], next ? next->objectName().toStdString() : std::string()) << kTabOrder[k];
    }
}

TEST_F(CCombileRacesTest, ComparisonCutsThePercentageAndHidesWithoutBestLaps)
{
    struct SCase
    {
        std::vector<const SRun*> runs;
        const char* text; // empty: the box is hidden
    };
    // The fastest best lap of the runs stands first and the slowest second, whatever the order of
    // the runs. 46850 / 45000 is 1.04111, shown as 104.11%; 46852 / 45000 is 1.041155, which
    // rounding would show as 104.12%. A run without a best lap is left out, so Empty with Heat2
    // compares 46:850 with itself.
    const SCase cases[] = {
        {{&combine::Heat1, &combine::Heat2}, "45:000...46:850: 104.11%"},
        {{&combine::Heat2, &combine::Heat1}, "45:000...46:850: 104.11%"},
        // 104.1155...: cut, not rounded.
        {{&combine::Heat1, &combine::Heat3}, "45:000...46:852: 104.11%"},
        {{&combine::Empty, &combine::Heat2}, "46:850...46:850: 100.00%"},
        {{&combine::Heat1}, "45:000...45:000: 100.00%"},
        {{&combine::Empty}, ""},
        {{&combine::Empty, &combine::Empty}, ""},
    };
    for (const SCase& c : cases)
    {
        auto dialog = Dialog(c.runs);
        QGroupBox* box = Must<QGroupBox>(*dialog, "lapTimeComparisonBox");
        // The dialog is never shown here, so isVisible() would be false for each of its widgets.
        // isHidden() tells whether the box itself was hidden.
        EXPECT_EQ(c.text[0] == 0, box->isHidden()) << c.text;
        if (c.text[0])
        {
            EXPECT_EQ(c.text, Must<QLabel>(*dialog, "comparisonLabel")->text().toStdString());
        }
    }
}

TEST_F(CCombileRacesTest, ComparisonLabelIsBoldUnderTheLayoutSettings)
{
    // The size has to be set before the dialog is built, which is when it is applied. It is taken
    // back right after that, before any check, so that later tests do not inherit it.
    setSetting(QStringLiteral("fontSize"), 9);
    auto dialog = Dialog({&combine::Heat1});
    setSetting(QStringLiteral("fontSize"), QVariant());
    EXPECT_TRUE(Must<QLabel>(*dialog, "comparisonLabel")->font().bold());
    EXPECT_FALSE(Must<QCheckBox>(*dialog, "removeDuplicates")->font().bold());
    // The setting counts in pixels: for a font sized in points, pixelSize() would give -1.
    EXPECT_EQ(9, Must<QCheckBox>(*dialog, "removeDuplicates")->font().pixelSize());
}

TEST_F(CCombileRacesTest, ListsNameAndGroupComeFromTheRuns)
{
    {
        // Empty comes first on purpose. Its group, Seniors, is not among the two groups, and it
        // has no name, so the name is taken from the next run in the given order: Heat 2, although
        // Heat 1 is selected too.
        auto dialog = Dialog({&combine::Empty, &combine::Heat2, &combine::Heat1});
        // The first run's group is missing from the groups: the list stays on its first entry.
        EXPECT_EQ("Juniors", Must<QComboBox>(*dialog, "group")->currentText().toStdString());
        EXPECT_EQ(0, Must<QComboBox>(*dialog, "group")->currentIndex());
        // The first run that has a name names the combination.
        EXPECT_EQ("Heat 2", Must<QLineEdit>(*dialog, "name")->text().toStdString());
        EXPECT_EQ("", Must<QComboBox>(*dialog, "classFilter")->currentText().toStdString());
    }
    // The same first run again, now with its group in the list. Seniors is the third entry, so
    // finding it chosen shows that the group was looked up and the list did not just stay at its
    // start. Dialog() has fixed groups, hence the direct construction.
    CRows groups = GroupRows();
    CRow seniors;
    seniors["name"] = CVariant(CString("Seniors"));
    groups.AppendCopy(seniors);
    CCombileRaces dialog(nullptr, nullptr, Rows({&combine::Empty, &combine::Heat1}), Classes(), groups,
                         output);
    EXPECT_EQ("Seniors", Must<QComboBox>(dialog, "group")->currentText().toStdString());
}

TEST_F(CCombileRacesTest, HeatPointsFollowPositionAndTheirClicksSwitchTheRules)
{
    auto dialog = Dialog({&combine::Heat1, &combine::Heat2});
    QCheckBox* heat = Must<QCheckBox>(*dialog, "useHeatPointsForRows");
    QCheckBox* duplicates = Must<QCheckBox>(*dialog, "removeDuplicates");
    QComboBox* classes = Must<QComboBox>(*dialog, "classFilter");
    dialog->show();
    // One letter for each thing watched, a capital meaning yes: E and C for the heat points box
    // enabled and checked, D for removeDuplicates enabled, F for the class filter enabled. "ecDF"
    // is thus the heat box off and both rules open.
    auto state = [&]
    {
        return std::string(heat->isEnabled() ? "E" : "e") + (heat->isChecked() ? "C" : "c") +
               (duplicates->isEnabled() ? "D" : "d") + (classes->isEnabled() ? "F" : "f");
    };
    EXPECT_EQ("ecDF", state());
    struct SStep
    {
        const char* click;
        const char* after;
    };
    // The steps build on each other, so their order is part of the test. Choosing concatenate
    // unchecks the heat box from code, and the two rules stay disabled: "ecdf". Going back to
    // position only enables the box again. The rules open when the box is clicked off, or, in the
    // last step, when bestLapTime is clicked.
    const SStep steps[] = {
        {"position", "EcDF"},
        {"useHeatPointsForRows", "ECdf"},
        // Another method unchecks and disables the box; the rules keep what the click gave.
        {"concatenate", "ecdf"},
        {"position", "Ecdf"},
        {"useHeatPointsForRows", "ECdf"},
        {"useHeatPointsForRows", "EcDF"},
        {"bestLapTime", "ecDF"},
    };
    for (const SStep& step : steps)
    {
        // click() sends the clicked signal as a mouse click does. setChecked() would send only
        // toggled, and handlers tied to clicks would not run.
        Must<QAbstractButton>(*dialog, step.click)->click();
        EXPECT_EQ(step.after, state()) << "after a click on " << step.click;
    }
}

TEST_F(CCombileRacesTest, TheEditorOffersTheExampleAndStoresItWhenClosedUnchanged)
{
    auto dialog = Dialog({&combine::Heat1, &combine::Heat2});
    QString shown;
    // Runs in place of the editor's modal loop, with the editor already built and shown. The
    // checks are EXPECTs because the lambda returns a value, and the text is copied out since the
    // editor may be gone when the click returns.
    answers.onExec = [&](QDialog* editor)
    {
        EXPECT_EQ(QString(), editor->windowTitle());
        EXPECT_TRUE(editor->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(editor->isVisible());
        CScriptDebugger* debugger = editor->findChild<CScriptDebugger*>();
        EXPECT_NE(nullptr, debugger);
        if (debugger)
            shown = debugger->text();
        return int(QDialog::Rejected);
    };
    Must<QToolButton>(*dialog, "scriptEditor")->click();
    EXPECT_EQ(1, answers.runs);
    EXPECT_EQ(CCombileRaces::exampleScript(), shown);
    EXPECT_FALSE(shown.isEmpty());
    // The editor was closed with Rejected, and the example is stored all the same: closing it
    // stores the text, whatever the result was.
    EXPECT_EQ(CCombileRaces::exampleScript(), getSetting(QStringLiteral("combineCode")).toString());
}

TEST_F(CCombileRacesTest, TheEditorStoresAnEditedTextThatDoesNotParse)
{
    auto dialog = Dialog({&combine::Heat1});
    // Stored after the dialog was built, so the text checked below shows that the setting is read
    // when the editor opens and not in the constructor.
    setSetting(QStringLiteral("combineCode"), QStringLiteral("'stored'"));
    QString shown;
    answers.onExec = [&](QDialog* editor)
    {
        CScriptDebugger* debugger = editor->findChild<CScriptDebugger*>();
        shown = debugger->text();
        // The parenthesis is left open. Storing does not check the syntax, so an unfinished script
        // is kept for the next time; an error shows up only when the script runs.
        debugger->setText(QStringLiteral("if ( 'never closed'"));
        return int(QDialog::Accepted);
    };
    Must<QToolButton>(*dialog, "scriptEditor")->click();
    EXPECT_EQ("'stored'", shown.toStdString());
    EXPECT_EQ("if ( 'never closed'", getSetting(QStringLiteral("combineCode")).toString().toStdString());
}

TEST_F(CCombileRacesTest, TheDebuggerSeesTheRunsAsTheCombinationWill)
{
    // Empty stands in the middle to show that a run without laps still takes its number: Heat2 is
    // in_2 and not in_1.
    auto dialog = Dialog({&combine::Heat1, &combine::Empty, &combine::Heat2});
    // The text printed by the debugger. Within this test the name hides the fixture's output row.
    std::string output;
    answers.onExec = [&](QDialog* editor)
    {
        CScriptDebugger* debugger = editor->findChild<CScriptDebugger*>();
        debugger->setText(
            QStringLiteral("$races '|' rowcount('in_0') '|' rowcount('in_1') '|' rowcount('in_2') "
                           "'|' column('in_2', 1, 'surname') '|' rowcount('out')"));
        debugger->on_run_clicked();
        QPushButton* run = editor->findChild<QPushButton*>(QStringLiteral("run"));
        QPlainTextEdit* view = editor->findChild<QPlainTextEdit*>(QStringLiteral("outputView"));
        // The script does not finish within the call, so the loop lets events run until there is
        // text and the Run button is enabled again. It gives up after 600 rounds of 50 ms, 30
        // seconds, and the comparison below then fails instead of the test hanging.
        for (int i = 0; i < 600 && (view->toPlainText().isEmpty() || !run->isEnabled()); ++i)
            QTest::qWait(50);
        output = view->toPlainText().toStdString();
        return int(QDialog::Rejected);
    };
    Must<QToolButton>(*dialog, "scriptEditor")->click();
    // Read in the order of the script: three runs; three rows in Heat1, one in Empty, two in
    // Heat2; the surname in row 1 of Heat2, which is its second row as rows count from 0; and an
    // out table that starts with no rows.
    EXPECT_EQ("3|3|1|2|Hed|0", output);
}

TEST_F(CCombileRacesTest, OkCombinesOnceAndCancelLeavesTheOutputRowAlone)
{
    struct SCase
    {
        const char* method;
        bool ok;
        const char* type; // empty: no row
        unsigned records;
    };
    // Heat1 has three records and Heat2 two, with one person in both. The names are compared
    // without regard to case, so a merge with duplicates removed gives 3 + 2 - 1 = 4, and taking
    // away from the first run whoever is in the second leaves 3 - 1 = 2.
    const SCase cases[] = {
        {"bestLapTime", true, "Combined: Best lap time", 4},
        {"position", true, "Combined: Position", 4},
        {"concatenate", false, "", 0},
        // Ann Ek is in heat 2 as ANN EK.
        {"removeCompetitors", true, "Combined: Removed", 2},
    };
    for (const SCase& c : cases)
    {
        // The row belongs to the fixture, so it is emptied for each case; a type left by the case
        // before would make Cancel look as if it had written something.
        output = CRow();
        auto dialog = Dialog({&combine::Heat1, &combine::Heat2});
        Must<QRadioButton>(*dialog, c.method)->setChecked(true);
        // exec() blocks until the dialog closes, so the click is queued first and delivered by the
        // event loop inside exec(). With the dialog as context object, the click is dropped if the
        // dialog is destroyed before it is due.
        QTimer::singleShot(0, dialog.get(),
                           [&dialog, &c]
                           {
                               Must<QDialogButtonBox>(*dialog, "buttonBox")
                                   ->button(c.ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)
                                   ->click();
                           });
        const int result = dialog->exec();
        EXPECT_EQ(c.ok ? QDialog::Accepted : QDialog::Rejected, result) << c.method;
        // Reading a column by name adds it when it is missing. This line therefore leaves one
        // column in the row after Cancel, which the count below allows for.
        EXPECT_EQ(c.type, std::string(output["type"].toString().c_str())) << c.method;
        if (!c.ok)
        {
            EXPECT_EQ(1u, output.GetCount()) << "only the column the test read";
            continue;
        }
        // The combination is checked twice: as the dialog holds it in memory, and as read back
        // from the bytes in the data column, which is what the results table would keep.
        CRaceState combined = dialog->getCombinedRaceState();
        EXPECT_EQ(c.records, combined.GetLapRecordCount()) << c.method;
        CRaceState back;
        CStream in(output["data"].toByteArray(), 0);
        ASSERT_TRUE(back.Read(in));
        EXPECT_EQ(c.records, back.GetLapRecordCount());
        EXPECT_EQ(std::string(combined.runType.name.c_str()), back.runType.name.c_str());
    }
}

TEST_F(CCombileRacesTest, TheUserScriptMethodRunsTheStoredScriptOnOk)
{
    struct SCase
    {
        const char* what;
        const char* code; // null: none stored
        std::vector<std::string> said;
        std::vector<std::string> surnames;
    };
    // FillsOut appends Hed first with position 2 and then Falk with position 1, and expects Falk
    // before Hed: the records follow pos and not the order of appending. What the script prints,
    // 'two', becomes the Information message. Fails appends a row before its error, and that row
    // must not reach the combination.
    const SCase cases[] = {
        {"NoneStored", nullptr, {"Error: Script execution failed?\n\nNo user script is stored"}, {}},
        {"FillsOut",
         "appendRow('out', 'in_1', 1); setColumn('out', 0, 'pos', 2); appendRow('out', 'in_0', 1); "
         "setColumn('out', 1, 'pos', 1); 'two'",
         {"Information: two"},
         {"Falk", "Hed"}},
        {"LeavesOutEmpty", "'none'", {"Information: none"}, {}},
        {"Fails", "appendRow('out', 'in_0', 0); if (word = 1) { }", {"Error: Script execution failed?"}, {}},
    };
    for (const SCase& c : cases)
    {
        answers.said.clear();
        setSetting(QStringLiteral("combineCode"), c.code ? QVariant(QString::fromUtf8(c.code)) : QVariant());
        output = CRow();
        auto dialog = Dialog({&combine::Heat1, &combine::Heat2});
        Must<QRadioButton>(*dialog, "runScript")->setChecked(true);
        QTimer::singleShot(
            0, dialog.get(),
            [&dialog]
            { Must<QDialogButtonBox>(*dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click(); });
        // Ok closes the dialog as accepted even when the script failed or none was stored; the
        // operator learns of it from the message alone.
        EXPECT_EQ(QDialog::Accepted, dialog->exec()) << c.what;
        // The loop below indexes both lists with one counter, so their sizes have to agree before
        // it starts.
        ASSERT_EQ(c.said.size(), answers.said.size()) << c.what;
        // Position 0 means that the message begins with the expected text. A failing script adds
        // details after it, and the next test checks those.
        for (size_t k = 0; k < c.said.size(); ++k)
            EXPECT_EQ(0u, answers.said[k].find(c.said[k])) << c.what << ": " << answers.said[k];
        CRaceState combined = dialog->getCombinedRaceState();
        std::vector<std::string> surnames;
        for (unsigned k = 0; k < combined.GetLapRecordCount(); ++k)
        {
            CLapRecord record;
            combined.GetLapRecord(k, record);
            surnames.push_back(record.competitor.surname.c_str());
        }
        EXPECT_EQ(c.surnames, surnames) << c.what;
        // The run is made all the same, with the header options.
        EXPECT_EQ("Combined: Script", std::string(output["type"].toString().c_str())) << c.what;
        EXPECT_EQ("Heat 1", std::string(output["name"].toString().c_str())) << c.what;
    }
}

// Two ways for a script to end badly: an error found while it runs, and a loop that never ends and
// is stopped by the time limit. Both give one message with the same beginning and their own
// detail.
TEST_F(CCombileRacesTest, AFailingScriptNamesItsErrorAndAnEndlessOneIsStopped)
{
    struct SCase
    {
        const char* code;
        unsigned limitMs;
        const char* detail;
    };
    // The first limit is far more than its script needs, so the time cannot be what ends it. The
    // second is short to keep the test quick; 300 ms appear in the message as 0.3 s.
    const SCase cases[] = {
        {"if (word = 1) { }", 20000, "if(condition) evaluation failed"},
        {"while (1) { $i++; }", 300, "Stopped after 0.3 s"},
    };
    for (const SCase& c : cases)
    {
        answers.said.clear();
        setSetting(QStringLiteral("combineCode"), QString::fromUtf8(c.code));
        auto dialog = Dialog({&combine::Heat1});
        dialog->setScriptTimeLimit(c.limitMs);
        Must<QRadioButton>(*dialog, "runScript")->setChecked(true);
        QTimer::singleShot(
            0, dialog.get(),
            [&dialog]
            { Must<QDialogButtonBox>(*dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click(); });
        EXPECT_EQ(QDialog::Accepted, dialog->exec());
        ASSERT_EQ(1u, answers.said.size());
        EXPECT_EQ(0u, answers.said[0].find("Error: Script execution failed?")) << answers.said[0];
        EXPECT_NE(std::string::npos, answers.said[0].find(c.detail)) << answers.said[0];
    }
}

// Qt finds a translation by context and source text, and the context is the class name, both for
// the form and for tr() in the code. Renaming the class would therefore cut its texts off from
// their existing translations.
TEST_F(CCombileRacesTest, TextsGoThroughTheTranslatorUnderTheDialogsName)
{
    formdump::ExpectTranslatable(
        kForm,
        formdump::Lupdate({"timing/dialogs/CCombileRaces.ui", "timing/dialogs/CCombileRaces.h", "timing/dialogs/CCombileRaces.cpp"}),
        "CCombileRaces");
}

// ---- Stored runs in the results table of a real event database ----

class CCombileRacesStoredTest : public eventpump::CPumpTest
{
protected:
    void SetUp() override
    {
        CPumpTest::SetUp();
        // Each exec() below runs an event loop in which the main window's timers would fire too.
        // With them stopped, only the dialog and the test's own timer act on the window and its
        // database.
        app().stopTimers();
        // Registered after the base class has set itself up, so that this handler is the one in
        // force during the test.
        setDialogHandler(&answers);
    }
    void TearDown() override
    {
        // The base class takes the window down first, while the handler can still answer a box
        // that comes up on the way.
        CPumpTest::TearDown();
        setDialogHandler(nullptr);
    }

    CTableEditor* Summary() { return ui().resultSummary; }
    // Puts the runs into the results table as rows, so the first one given becomes row 0. A failed
    // ASSERT leaves only this helper and not the test that called it.
    void Store(const std::vector<const SRun*>& runs)
    {
        for (const SRun* run : runs)
        {
            int index = -1;
            ASSERT_TRUE(Summary()->Insert(combine::Stored(*run), &index));
        }
    }
    // The rows the opener hands over: those selected, in selection order.
    CRows Selected(std::initializer_list<int> rows)
    {
        CRows selected;
        for (int row : rows)
            selected.AppendCopy(Summary()->GetRow(row));
        return selected;
    }
    // Reads the database file with Python, apart from the program's own reader, so a mistake
    // shared by its writing and reading would still show. If the script gives no array, the
    // failure prints its output and the result is empty.
    QJsonArray Stored()
    {
        const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                                           "/stored_runs_check.py' '" + EventDatabase() + "'");
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(out));
        EXPECT_TRUE(document.isArray()) << out;
        return document.array();
    }
    // toString() gives an empty string for a value that is not a string, JSON null included. An
    // expected "" therefore also covers a column stored as NULL.
    static std::string S(const QJsonValue& value) { return value.toString().toStdString(); }

    CAnswers answers;
};

TEST_F(CCombileRacesStoredTest, TwoStoredRowsAndOkGiveOneRowThatReadsBack)
{
    Store({&combine::Heat1, &combine::Heat2});
    // The combination is stamped with the current time. Taking the clock before and after the
    // dialog gives limits that the stored start must lie between, without guessing an exact value.
    const unsigned long long before = static_cast<unsigned long long>(CurrentDateTime().ToEpochMs());
    CRow output;
    CCombileRaces dialog(&app(), nullptr, Selected({0, 1}), Classes(), GroupRows(), output);
    QTimer::singleShot(0, &dialog,
                       [&dialog]
                       {
                           EXPECT_TRUE(dialog.isVisible());
                           Must<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
                       });
    ASSERT_EQ(QDialog::Accepted, dialog.exec());
    const unsigned long long after = static_cast<unsigned long long>(CurrentDateTime().ToEpochMs());
    // The dialog only fills the row; putting it into the table is the opener's part, played here
    // by the test.
    ASSERT_TRUE(Summary()->Insert(output));
    const QJsonArray stored = Stored();
    ASSERT_EQ(3, stored.size());
    const QJsonObject row = stored[2].toObject();
    EXPECT_EQ("Combined: Best lap time", S(row["type"]));
    EXPECT_EQ("Heat 1", S(row["name"]));
    EXPECT_EQ("Juniors", S(row["racinggroup"]));
    EXPECT_EQ("", S(row["heat"]));
    EXPECT_EQ("", S(row["sorting"])) << "best lap, 0, is stored as NULL";
    // A combined run has no duration: it starts and stops at the moment it was made, in the row's
    // columns as well as in the run stored in its data.
    EXPECT_EQ(S(row["start"]), S(row["stop"]));
    const unsigned long long start = std::stoull(S(row["start"]));
    EXPECT_LE(before, start);
    EXPECT_GE(after, start);
    const QJsonObject run = row["run"].toObject();
    EXPECT_TRUE(run["read"].toBool());
    EXPECT_EQ("Combined: Best lap time", S(run["typeName"]));
    EXPECT_EQ(S(row["start"]), S(run["firstStart"]));
    EXPECT_EQ(S(row["start"]), S(run["stop"]));
    EXPECT_EQ(4, run["records"].toInt());
    EXPECT_TRUE(answers.said.empty());
}

TEST_F(CCombileRacesStoredTest, CancelInsertsNothing)
{
    Store({&combine::Heat1, &combine::Heat2});
    CRow output;
    CCombileRaces dialog(&app(), nullptr, Selected({1, 0}), Classes(), GroupRows(), output);
    QTimer::singleShot(
        0, &dialog,
        [&dialog]
        { Must<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Cancel)->click(); });
    EXPECT_EQ(QDialog::Rejected, dialog.exec());
    // Nothing has read a column from this row, so it has to be entirely empty, without the one
    // column allowed for in the test without a database.
    EXPECT_EQ(0u, output.GetCount());
    EXPECT_EQ(2, Stored().size());
}

TEST_F(CCombileRacesStoredTest, HeatPointsComeFromTheGroupsTableAsTheMainWindowStoresThem)
{
    Store({&combine::Heat1, &combine::Heat2});
    // The groups are real rows in the main window's table here, because the points are saved for
    // the group Juniors and the dialog gets its groups from that table rather than from
    // GroupRows().
    ASSERT_TRUE(AddRow(ui().groups, {{"name", "Juniors"}}));
    ASSERT_TRUE(AddRow(ui().groups, {{"name", "Minis"}}));
    CRow header;
    header.Append(CString("datasource"), CVariant::number);
    header.Append(CString("uid"), CVariant::string);
    header.Append(CString("total"), CVariant::number);
    CRows points(header);
    // Each entry is a run, a uid and its points. The runs count from 1 here, unlike the script
    // tables, which start at in_0: b1 and c1 are in the first heat, d1 is in the second.
    for (const auto& total :
         {std::make_tuple(1u, "b1", 10), std::make_tuple(1u, "c1", 25), std::make_tuple(2u, "d1", 7)})
    {
        CRow row(header);
        row["datasource"] = CVariant(std::get<0>(total));
        row["uid"] = CVariant(CString(std::get<1>(total)));
        row["total"] = CVariant(std::get<2>(total));
        points.Append(row);
    }
    ASSERT_TRUE(app().saveHeatPoints(CString("Juniors"), points));
    CRow output;
    CCombileRaces dialog(&app(), nullptr, Selected({0, 1}), Classes(), ui().groups->GetRows(), output);
    QTimer::singleShot(0, &dialog,
                       [&dialog]
                       {
                           // The position method has to be clicked first: the heat points box is
                           // disabled until then, and click() does nothing on a disabled button.
                           Must<QRadioButton>(dialog, "position")->click();
                           Must<QCheckBox>(dialog, "useHeatPointsForRows")->click();
                           Must<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
                       });
    ASSERT_EQ(QDialog::Accepted, dialog.exec());
    ASSERT_TRUE(Summary()->Insert(output));
    // Place by place, fewer points first (scoring mode 0); Ann Ek has no uid and no points.
    CRaceState combined = dialog.getCombinedRaceState();
    std::vector<std::string> order;
    for (unsigned k = 0; k < combined.GetLapRecordCount(); ++k)
    {
        CLapRecord record;
        combined.GetLapRecord(k, record);
        order.push_back(std::string(record.competitor.surname.c_str()) + ":" + std::to_string(record.pos));
    }
    // The two firsts come first, Ek and EK, without points. Of the seconds, Hed with 7 points goes
    // before Falk with 10. Gren is the only third, so 25 points cost no place.
    EXPECT_EQ((std::vector<std::string>{"Ek:1", "EK:2", "Hed:3", "Falk:4", "Gren:5"}), order);
    const QJsonArray stored = Stored();
    ASSERT_EQ(3, stored.size());
    EXPECT_EQ("Combined: Position", S(stored[2].toObject()["type"]));
    // Five and not four: merging by heat points does not remove duplicates, so Ek and EK both
    // stay, 3 + 2 records.
    EXPECT_EQ(5, stored[2].toObject()["run"].toObject()["records"].toInt());
}

TEST_F(CCombileRacesStoredTest, AChangedByteInDataEndsTheCombinationUnshown)
{
    Store({&combine::Heat1, &combine::Heat2});
    const std::string db = ShellQuote(EventDatabase());
    // One hexadecimal digit of the second run's data changed by the sqlite3 CLI.
    std::string hex =
        RunCommand("sqlite3 " + db + " \"SELECT hex(data) FROM results ORDER BY rowid LIMIT 1 OFFSET 1\"");
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r'))
        hex.pop_back();
    // An sqlite3 call that failed would give little or no text. The length check stops the test
    // before it picks a digit from the middle of nothing.
    ASSERT_GT(hex.size(), 200u);
    const size_t at = hex.size() / 2;
    // A 0 becomes 1 and any other digit becomes 0, so the digit is certain to change while the
    // length stays the same. One hexadecimal digit is half a byte, so exactly one byte of the data
    // differs.
    hex[at] = hex[at] == '0' ? '1' : '0';
    RunCommand("sqlite3 " + db + " \"UPDATE results SET data = X'" + hex +
               "' WHERE rowid = (SELECT rowid FROM results ORDER BY rowid LIMIT 1 OFFSET 1)\"");
    // The table read again from the database.
    Summary()->SetSqlFilter(CString("1 = 1"));
    ASSERT_EQ(2u, Summary()->GetRowCount());
    CRow output;
    CCombileRaces dialog(&app(), nullptr, Selected({0, 1}), Classes(), GroupRows(), output);
    // The message is already there before exec(): the runs are read in the constructor.
    EXPECT_EQ((std::vector<std::string>{"Error: Invalid race data?"}), answers.said);
    EXPECT_FALSE(dialog.runsRead());
    // A modal run would run this timer inside it.
    bool ranInside = false;
    bool returned = false;
    // Tells whether exec() ran an event loop. If it did, the timer would fire inside it with
    // returned still false, and reject() would end the loop so that the test fails instead of
    // hanging.
    QTimer::singleShot(0, &dialog,
                       [&dialog, &ranInside, &returned]
                       {
                           ranInside = !returned;
                           dialog.reject();
                       });
    EXPECT_EQ(QDialog::Rejected, dialog.exec());
    returned = true;
    EXPECT_FALSE(dialog.isVisible());
    // The timer is still waiting, as exec() returned without a loop. It fires here with returned
    // already true, so ranInside stays false.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ranInside);
    EXPECT_EQ(0u, output.GetCount());
    // Only the two runs stored at the start are there; the damaged one is still a row, and no
    // combination was added.
    EXPECT_EQ(2, Stored().size());
}

} // namespace
