// The script console offscreen: its form, a debug run of a real script that calls a function
// (first statement, step into, step over, stop and close while paused) against the engine's own
// order of statements, the call-stack and variables tables, output and log lines split at
// backslash-n, the snippets, the keys, files loaded and saved, and the grid printing form.

#include "common/widgets/CScriptDebugger.h"
#include "common/base/CLogger.h"
#include "common/script/CElementNode.h"
#include "common/script/CScript.h"
#include "common/widgets/CGridPrinterForm.h"
#include "common/widgets/CScriptEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/Settings.h"
#include "common/widgets/SettingsStore.h"
#include "tests/widgets/QtApp.h"
#include "tests/widgets/WidgetTestKit.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>

namespace
{

// A statement where a run paused, or where the engine's own hook saw it.
struct SStatementAt
{
    // Row and column are the interpreter's own numbering, with rows counted from 0 as text blocks
    // are. Depth is the number of frames on the call stack: 1 at the root, 2 inside a function
    // called from there.
    unsigned row, column, depth;
    bool operator==(const SStatementAt& o) const
    {
        return row == o.row && column == o.column && depth == o.depth;
    }
};

// Lets a failed comparison print readable places: row 4, column 2, depth 2 comes out as "4:2@2".
// It stays in the namespace of SStatementAt so that GoogleTest finds it by argument lookup.
std::ostream& operator<<(std::ostream& out, const SStatementAt& s)
{
    return out << s.row << ":" << s.column << "@" << s.depth;
}

// Calls a function from the root; the first statement is on the second line, so no statement
// sits at row 0, column 0.
const char* const kCallingScript = "\n"
                                   "$a = 1;\n"
                                   "g($n) {\n"
                                   "  $x = $n + 1;\n"
                                   "  $y = $x * 2;\n"
                                   "}\n"
                                   "$b = g($a);\n"
                                   "\"end\"";

// Global because the debug hook is a plain function pointer and carries no user data. EngineSteps
// empties it before each recording.
std::vector<SStatementAt> g_engineSteps;
void RecordEngineStep(CList<CScript::SStack*>* stack, CScript::SFunction*, CElementNode* node, int)
{
    // Copies the numbers out rather than keeping the node, because the script that ran it is local
    // to EngineSteps and is gone when that returns.
    g_engineSteps.push_back({node->row, node->column, stack->GetCount()});
}

// Every statement the engine hands a debug hook, in order: what step into must stop at.
std::vector<SStatementAt> EngineSteps(const char* text)
{
    g_engineSteps.clear();
    CScript script;
    // Stepping and the hook are set before Run, so that the very first statement is recorded too.
    script.SetStep(true);
    script.SetDebugCallback(&RecordEngineStep);
    CStream out;
    // EXPECT rather than ASSERT, since GoogleTest's fatal assertions need a function returning
    // void. A script that fails to load therefore shows up as a failure here and as a short or
    // empty list for the caller.
    EXPECT_TRUE(script.Load(CString(text)));
    EXPECT_TRUE(script.Run(out));
    return g_engineSteps;
}

// Polls the condition until it holds or the time is up. The condition is tested before the clock,
// so one that already holds returns true at once. False means a timeout, which callers have to
// check themselves.
bool WaitFor(const std::function<bool()>& condition, int ms = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition())
    {
        if (clock.elapsed() > ms)
            return false;
        // The debugger's ticks and queued output are handled on this thread, so events must keep
        // running while the test waits; a plain sleep would never see the buttons, tables or views
        // change.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Searches the whole tree below the parent by object name and type. The result is null both when
// the name is absent and when the widget has another type, so renaming a widget in the form breaks
// these tests.
template <class T> T* Named(QWidget& parent, const char* name)
{
    return parent.findChild<T*>(QString::fromLatin1(name));
}

// One debugger with a plain interpreter, driven through its buttons.
class CDebugRig
{
public:
    // The application first: the rig may be the first widget of the run.
    CDebugRig() : debugger((TestApp(), new CScriptDebugger()))
    {
        script = new CScript();
        debugger->setScript(script);
    }
    // A test may delete the debugger early if it then sets the pointer to null, which makes this
    // delete do nothing.
    ~CDebugRig() { delete debugger; }

    // Checks that the button is enabled first, because click() on a disabled button silently does
    // nothing. A failed ASSERT only leaves Press itself; the calling test carries on.
    void Press(const char* button)
    {
        QPushButton* pushed = Named<QPushButton>(*debugger, button);
        ASSERT_NE(nullptr, pushed) << button;
        ASSERT_TRUE(pushed->isEnabled()) << button;
        pushed->click();
    }

    // Waits for the next pause, or for the end of the run (false then).
    bool NextPause(SStatementAt& at)
    {
        // Fetched without an instance: the step state does not belong to this rig's debugger
        // alone, so a run has to be ended before another rig starts one.
        CScriptDebugger::SStepState& state = CScriptDebugger::stepState();
        const bool seen = WaitFor(
            [&]()
            {
                // A step over from the last statement stays pending after the end.
                if (started && !script->IsRunning())
                    return true;
                // A pause counts only once both step requests have been taken back. Right after a
                // step button is pressed, paused may still be set for the statement just left, and
                // without the two flags that same place would be reported twice.
                return state.paused.load() && !state.stepInto.load() && !state.stepOver.load();
            });
        EXPECT_TRUE(seen) << "neither a pause nor the end";
        // The end is asked for only after a first pause. Directly after the debug button the
        // script may not be running yet, which would otherwise look like a finished run.
        if (!seen || (started && !script->IsRunning()))
            return false;
        started = true;
        // Row, column and stack count are read while the run is held at the pause, and only
        // numbers are handed out, so the caller can use them after the run has moved on.
        CElementNode* node = state.statement.load();
        at = {node->row, node->column, state.stack.load()->GetCount()};
        return true;
    }

    // Steps with the button through the whole run; every pause in order.
    std::vector<SStatementAt> StepThrough(const char* button)
    {
        std::vector<SStatementAt> pauses;
        SStatementAt at;
        // The limit of 100 ends the loop if a run never finishes or a press has no effect. The
        // size is looked at after NextPause, so one more pause is waited for than is stored.
        while (NextPause(at) && pauses.size() < 100)
        {
            pauses.push_back(at);
            Press(button);
        }
        return pauses;
    }

    // A raw pointer so that a test can destroy the debugger in the middle of a run.
    CScriptDebugger* debugger;
    CScript* script; // not owned: the debugger holds it
    // Set at the first pause and never cleared by the rig, so a test that starts a second run has
    // to reset it.
    bool started = false;
};

// Keeps the statements of the root, in order. That is what step over should stop at when it begins
// at the first statement: the body of g runs at depth 2 and drops out.
std::vector<SStatementAt> AtDepthOne(const std::vector<SStatementAt>& steps)
{
    std::vector<SStatementAt> kept;
    for (const SStatementAt& s : steps)
        if (s.depth <= 1)
            kept.push_back(s);
    return kept;
}

// The object names are checked along with the texts because the other tests reach the widgets
// through them.
TEST(CScriptDebuggerFormTest, FormHasItsNamesTextsAndTables)
{
    TestApp();
    CScriptDebugger debugger;
    EXPECT_EQ("CScriptDebugger", debugger.objectName().toStdString());
    EXPECT_EQ("Form", debugger.windowTitle().toStdString());
    EXPECT_EQ(QSize(958, 643), debugger.size());
    // The enabled column is the state at rest: a run can be started, but there is nothing yet to
    // stop or step through.
    const struct
    {
        const char* name;
        const char* text;
        bool enabled;
    } buttons[] = {{"load", "Load", true},
                   {"save", "Save", true},
                   {"run", "Run", true},
                   {"stop", "Stop", false},
                   {"debug", "Debugger (F5)", true},
                   {"stepOver", "Step Over (F10)", false},
                   {"stepInto", "Step Into (F11)", false}};
    for (const auto& b : buttons)
    {
        QPushButton* button = Named<QPushButton>(debugger, b.name);
        ASSERT_NE(nullptr, button) << b.name;
        EXPECT_EQ(b.text, button->text().toStdString());
        EXPECT_EQ(b.enabled, button->isEnabled()) << b.name;
    }
    // Looked up as plain QObject, since only the presence of the names matters here and layouts
    // are not widgets.
    for (const char* name : {"gridLayout_6", "splitter", "frame", "gridLayout", "gridLayout_2",
                             "gridLayout_4", "splitter_2", "tab", "tab_2"})
        EXPECT_NE(nullptr, debugger.findChild<QObject*>(QString::fromLatin1(name))) << name;
    EXPECT_NE(nullptr, Named<CScriptEditor>(debugger, "codeeditor"));
    EXPECT_NE(nullptr, Named<QPlainTextEdit>(debugger, "outputView"));
    EXPECT_NE(nullptr, Named<QPlainTextEdit>(debugger, "debugView"));
    QTabWidget* tabs = Named<QTabWidget>(debugger, "outputViews");
    ASSERT_NE(nullptr, tabs);
    EXPECT_EQ("Output", tabs->tabText(0).toStdString());
    EXPECT_EQ("Debug", tabs->tabText(1).toStdString());
    // The Debug tab is in front until a plain run switches to Output.
    EXPECT_EQ(1, tabs->currentIndex());

    const struct
    {
        const char* name;
        const char* first;
        const char* second;
    } tables[] = {{"variables", "Variable", "Value"}, {"callStack", "Depth", "Function"}};
    for (const auto& t : tables)
    {
        QTableWidget* table = Named<QTableWidget>(debugger, t.name);
        ASSERT_NE(nullptr, table) << t.name;
        EXPECT_EQ(2, table->columnCount());
        EXPECT_EQ(t.first, table->horizontalHeaderItem(0)->text().toStdString());
        EXPECT_EQ(t.second, table->horizontalHeaderItem(1)->text().toStdString());
        EXPECT_TRUE(table->verticalHeader()->isHidden());
        EXPECT_EQ(QAbstractItemView::NoEditTriggers, table->editTriggers());
        EXPECT_TRUE(table->isSortingEnabled());
        EXPECT_EQ(50, table->columnWidth(0));
        EXPECT_EQ(QHeaderView::Stretch, table->horizontalHeader()->sectionResizeMode(1));
    }

    QComboBox* basic = Named<QComboBox>(debugger, "insertBasic");
    ASSERT_NE(nullptr, basic);
    EXPECT_TRUE(basic->isEditable());
    QStringList snippets;
    for (int i = 0; i < basic->count(); ++i)
        snippets.append(basic->itemText(i));
    // The order counts as much as the texts: the snippet test below picks entries by index, with
    // the placeholder at 0 and the for loop at 3.
    EXPECT_EQ(
        (QStringList{"Select ...", "if(){}", "else {}", "for($i;$i<$n;$i++){}", "do {} while();",
                     "while() {}", "switch() { case() {} default {} }", "return;", "exit;", "sleep($ms);"}),
        snippets);
    // Empty until appendExtendedSnippets is called; even its placeholder has to come from the
    // caller.
    EXPECT_EQ(0, Named<QComboBox>(debugger, "insertExtended")->count());
}

TEST(CScriptDebuggerFormTest, SnippetsGoInAtTheCursorAndThePlaceholderDoesNothing)
{
    TestApp();
    CScriptDebugger debugger;
    debugger.setText(QStringLiteral("x"));
    QComboBox* basic = Named<QComboBox>(debugger, "insertBasic");
    // After setText the cursor stands at the start, so the loop is inserted in front of the x and
    // the cursor ends up between the two.
    basic->setCurrentIndex(3);
    EXPECT_EQ("for($i;$i<$n;$i++){}x", debugger.text().toStdString());
    // Going back to the placeholder must change neither the text nor the cursor, or the next
    // insertion below would land elsewhere.
    basic->setCurrentIndex(0);
    EXPECT_EQ("for($i;$i<$n;$i++){}x", debugger.text().toStdString());
    EXPECT_EQ(0, basic->currentIndex());

    debugger.appendExtendedSnippets(QStringList{"Select ...", "laps();"});
    // A second call adds to the list instead of replacing it, which puts "best();" at index 2,
    // after "Select ..." and "laps();".
    debugger.appendExtendedSnippets(QStringList{"best();"});
    QComboBox* extended = Named<QComboBox>(debugger, "insertExtended");
    ASSERT_EQ(3, extended->count());
    extended->setCurrentIndex(2);
    // Inserted at the cursor left by the first snippet, hence between the loop and the x. Filling
    // the list has inserted nothing: neither "Select ..." nor "laps();" appears.
    EXPECT_EQ("for($i;$i<$n;$i++){}best();x", debugger.text().toStdString());
    EXPECT_EQ(2, extended->currentIndex());
}

TEST(CScriptDebuggerFormTest, FunctionKeysOtherThanTheThreeDoNothingAndOtherKeysPassOn)
{
    CDebugRig rig;
    rig.debugger->setText(QString::fromUtf8(kCallingScript));
    for (int key : {Qt::Key_F1, Qt::Key_F2, Qt::Key_F4, Qt::Key_F6, Qt::Key_F9, Qt::Key_F12})
    {
        // A key event starts out accepted, and QWidget's default handler ignores it. Still
        // accepted after delivery therefore means that the debugger consumed the key, here without
        // starting a run.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(rig.debugger, &press);
        EXPECT_TRUE(press.isAccepted()) << key;
        EXPECT_FALSE(rig.debugger->isDebugging()) << key;
    }
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(rig.debugger, &letter);
    // Ignored means that the letter goes on to the parent widget, so the debugger does not swallow
    // ordinary typing.
    EXPECT_FALSE(letter.isAccepted());

    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(rig.debugger, &f5);
    EXPECT_TRUE(rig.debugger->isDebugging());
    SStatementAt first;
    ASSERT_TRUE(rig.NextPause(first));
    QKeyEvent f11(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
    QApplication::sendEvent(rig.debugger, &f11);
    SStatementAt second;
    ASSERT_TRUE(rig.NextPause(second));
    // F11 has to move the run on: the second pause must be at another statement or at another
    // depth.
    EXPECT_FALSE(first == second);
    QKeyEvent f10(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier);
    QApplication::sendEvent(rig.debugger, &f10);
    EXPECT_TRUE(CScriptDebugger::stepState().stepOver.load() || !CScriptDebugger::stepState().paused.load());
    // Ends the run before the rig goes, so that no pending step is left in the shared state.
    rig.Press("stop");
}

TEST(CScriptDebuggerConcurrentTest, FirstStatementPausesAndStepIntoStopsAtEveryStatement)
{
    // The expected places come from the engine rather than from a hand-written list, so the test
    // compares two ways of running the same text.
    const std::vector<SStatementAt> engine = EngineSteps(kCallingScript);
    ASSERT_FALSE(engine.empty());
    // Guards the test itself: if the call did not run deeper than the root, step into and step
    // over would give the same list and could not be told apart.
    ASSERT_LT(AtDepthOne(engine).size(), engine.size()) << "the function's statements run deeper";

    CDebugRig rig;
    // The text has to be in the editor before the button is pressed, since it is the editor's text
    // that gets loaded into the script.
    rig.debugger->setText(QString::fromUtf8(kCallingScript));
    rig.Press("debug");
    EXPECT_TRUE(rig.debugger->isDebugging());
    EXPECT_FALSE(Named<QPushButton>(*rig.debugger, "run")->isEnabled());
    EXPECT_EQ(1, Named<QTabWidget>(*rig.debugger, "outputViews")->currentIndex());
    const std::vector<SStatementAt> pauses = rig.StepThrough("stepInto");
    ASSERT_FALSE(pauses.empty());
    // Compared on its own so that a missed first statement is reported as such and not only as two
    // differing lists.
    EXPECT_EQ(engine.front(), pauses.front());
    EXPECT_EQ(engine, pauses);
    // The end is seen at the next tick: the buttons go back.
    EXPECT_TRUE(WaitFor([&]() { return !rig.debugger->isDebugging(); }));
    EXPECT_TRUE(Named<QPushButton>(*rig.debugger, "run")->isEnabled());
    EXPECT_FALSE(Named<QPushButton>(*rig.debugger, "stop")->isEnabled());
}

TEST(CScriptDebuggerConcurrentTest, StepOverRunsTheCalledFunctionWithoutPausing)
{
    const std::vector<SStatementAt> engine = EngineSteps(kCallingScript);
    CDebugRig rig;
    rig.debugger->setText(QString::fromUtf8(kCallingScript));
    rig.Press("debug");
    // Equality also proves that stepping goes on after the call: the statements behind "$b =
    // g($a);" must be in the list, while those of g must not.
    EXPECT_EQ(AtDepthOne(engine), rig.StepThrough("stepOver"));
}

TEST(CScriptDebuggerConcurrentTest, StopWhilePausedEndsTheRun)
{
    CDebugRig rig;
    rig.debugger->setText(QString::fromUtf8(kCallingScript));
    rig.Press("debug");
    SStatementAt at;
    ASSERT_TRUE(rig.NextPause(at));
    QElapsedTimer clock;
    // The clock covers only the press. A stop that waits for a paused run to finish by itself
    // would take far longer than the limit or never return.
    clock.start();
    rig.Press("stop");
    EXPECT_LT(clock.elapsed(), 20000);
    // Asked without waiting: the click may return only after the run has ended.
    EXPECT_FALSE(rig.script->IsRunning());
    // The buttons, unlike the run itself, change back later, so this one needs the event loop.
    EXPECT_TRUE(WaitFor([&]() { return Named<QPushButton>(*rig.debugger, "debug")->isEnabled(); }));
    // The script's last statement prints "end". Finding it would mean that stop let the paused run
    // continue to its end instead of breaking it off.
    EXPECT_EQ(std::string::npos, rig.debugger->readOutput().toStdString().find("end"));
}

TEST(CScriptDebuggerConcurrentTest, ClosingWhilePausedReturns)
{
    CDebugRig rig;
    rig.debugger->setText(QString::fromUtf8(kCallingScript));
    rig.Press("debug");
    SStatementAt at;
    ASSERT_TRUE(rig.NextPause(at));
    QElapsedTimer clock;
    clock.start();
    // The destructor has to release the paused run and wait for it; if the pause were kept, the
    // delete would hang here.
    delete rig.debugger;
    // Keeps the rig's destructor from deleting the same debugger again.
    rig.debugger = nullptr;
    EXPECT_LT(clock.elapsed(), 20000);
}

TEST(CScriptDebuggerConcurrentTest, ReplacingTheScriptWhilePausedEndsTheRun)
{
    CDebugRig rig;
    rig.debugger->setText(QString::fromUtf8(kCallingScript));
    rig.Press("debug");
    SStatementAt at;
    ASSERT_TRUE(rig.NextPause(at));
    QElapsedTimer clock;
    clock.start();
    CScript* next = new CScript();
    // Replacing the script has to end the paused run first, because that run is still using the
    // old one.
    rig.debugger->setScript(next);
    // The old script was the debugger's to hold, so the rig's pointer must not be used any more
    // and follows the new one.
    rig.script = next;
    EXPECT_LT(clock.elapsed(), 20000);
    // The editor keeps its text through the exchange, and the new script can load it.
    EXPECT_TRUE(rig.debugger->loadEditorText());
}

// The tables' rows as "first|second", sorted.
std::vector<std::string> TableRows(QTableWidget* table)
{
    std::vector<std::string> rows;
    // A cell without an item reads as empty text, so a half-filled row shows up as a difference
    // instead of a crash. Sorting makes the result independent of the table's own sort order.
    for (int r = 0; r < table->rowCount(); ++r)
        rows.push_back((table->item(r, 0) ? table->item(r, 0)->text() : QString()).toStdString() + "|" +
                       (table->item(r, 1) ? table->item(r, 1)->text() : QString()).toStdString());
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST(CScriptDebuggerConcurrentTest, PauseInACallShowsItsStackVariablesAndPositionEveryRun)
{
    CDebugRig rig;
    rig.debugger->setText(QString::fromUtf8(kCallingScript));
    QTableWidget* calls = Named<QTableWidget>(*rig.debugger, "callStack");
    QTableWidget* variables = Named<QTableWidget>(*rig.debugger, "variables");
    CodeEditor* editor = Named<CScriptEditor>(*rig.debugger, "codeeditor")->codeEditor();
    for (int run = 0; run < 2; ++run)
    {
        // Without the reset NextPause could take the short time before the second run begins for
        // its end and return false.
        rig.started = false;
        // Rows left from the run before would satisfy the waits below at once, and the second run
        // would prove nothing.
        calls->setRowCount(0);
        variables->setRowCount(0);
        rig.Press("debug");
        SStatementAt at;
        ASSERT_TRUE(rig.NextPause(at)) << run;
        // The first pause shows its place in the editor, in the debugging colour.
        ASSERT_TRUE(WaitFor([&]() { return calls->rowCount() == 1; })) << run;
        EXPECT_EQ((std::vector<std::string>{"1|root"}), TableRows(calls)) << run;
        // The statement's row and the editor's block number both count from 0 and compare
        // directly: "$a = 1;" is on row 1.
        EXPECT_EQ(int(at.row), editor->textCursor().blockNumber()) << run;
        // Asked of the class, not of one editor: the flag is shared, which is why the test also
        // waits for it to go off after stop.
        EXPECT_TRUE(CodeEditor::isShowingDebugPosition());
        // The second run only shows that the same first pause fills the tables again.
        if (run == 0)
        {
            // Into the function: the statement after $x is set.
            for (int guard = 0; guard < 50 && !(at.depth == 2 && at.row == 4); ++guard)
            {
                rig.Press("stepInto");
                ASSERT_TRUE(rig.NextPause(at)) << run;
            }
            ASSERT_EQ(2u, at.depth);
            // The tables are filled some time after the pause, so the test waits for both frames
            // and for at least the three variables it looks up.
            ASSERT_TRUE(WaitFor([&]() { return calls->rowCount() == 2 && variables->rowCount() >= 3; }))
                << run;
            EXPECT_EQ((std::vector<std::string>{"1|root", "2|g"}), TableRows(calls)) << run;
            const std::vector<std::string> shown = TableRows(variables);
            // Each row reads depth, function and name, then the value. $a is 1 in the root, g
            // receives it as $n = 1, and $x = $n + 1 gives 2. Only these three are looked for, so
            // further variables in the table do no harm.
            for (const char* expected : {"1::root::a|1", "2::g::n|1", "2::g::x|2"})
                EXPECT_NE(shown.end(), std::find(shown.begin(), shown.end(), expected))
                    << expected << " in " << ::testing::PrintToString(shown);
        }
        rig.Press("stop");
        EXPECT_TRUE(WaitFor([&]() { return !CodeEditor::isShowingDebugPosition(); })) << run;
        // Stop also puts the cursor back to the start of the text, so the second run begins from
        // the same editor state.
        EXPECT_EQ(0, editor->textCursor().position());
    }
}

TEST(CScriptDebuggerRunTest, OutputIsSplitAtBackslashN)
{
    CDebugRig rig;
    // The doubled backslash puts the two characters backslash and n into the script, not a line
    // break. The output view has to turn them into one.
    rig.debugger->setText(QStringLiteral("\"first\\nsecond\""));
    rig.Press("run");
    EXPECT_EQ(0, Named<QTabWidget>(*rig.debugger, "outputViews")->currentIndex());
    QPlainTextEdit* output = Named<QPlainTextEdit>(*rig.debugger, "outputView");
    // The text and the buttons need not change at the same moment, so all three conditions are
    // waited for together before the text is compared.
    ASSERT_TRUE(WaitFor(
        [&]()
        {
            return output->blockCount() >= 2 && !rig.debugger->isDebugging() &&
                   Named<QPushButton>(*rig.debugger, "run")->isEnabled();
        }));
    EXPECT_EQ("first\nsecond", output->toPlainText().toStdString());
    EXPECT_EQ("second", rig.debugger->lastOutputLine().toStdString());
}

TEST(CScriptDebuggerRunTest, NothingStartsWithoutAScriptOrWhenTheTextDoesNotLoad)
{
    TestApp();
    // Never given a script: loading reports false, and pressing debug must leave the form at rest.
    CScriptDebugger bare;
    bare.setText(QStringLiteral("'x'"));
    EXPECT_FALSE(bare.loadEditorText());
    EXPECT_TRUE(bare.readOutput().isEmpty());
    Named<QPushButton>(bare, "debug")->click();
    EXPECT_FALSE(bare.isDebugging());
    EXPECT_TRUE(Named<QPushButton>(bare, "run")->isEnabled());

    CDebugRig rig;
    // A text the interpreter refuses. The buttons are checked right after the click, so the
    // refusal must come before the form switches to its running state.
    rig.debugger->setText(QStringLiteral("x % 2"));
    rig.Press("run");
    EXPECT_TRUE(Named<QPushButton>(*rig.debugger, "run")->isEnabled());
    EXPECT_FALSE(Named<QPushButton>(*rig.debugger, "stop")->isEnabled());
}

TEST(CScriptDebuggerRunTest, LogLinesAreSplitAtBackslashNAndBounded)
{
    TestApp();
    CScriptDebugger debugger;
    QPlainTextEdit* view = Named<QPlainTextEdit>(debugger, "debugView");
    // The collector is static and takes lines without a debugger at hand; they wait until the view
    // fetches them. The two separators make three blocks: "12:00 one", "two" and an empty one.
    CScriptDebugger::collectLogLine("12:00 one\\ntwo\\n");
    ASSERT_TRUE(WaitFor([&]() { return view->blockCount() >= 3; }));
    EXPECT_EQ("12:00 one\ntwo\n", view->toPlainText().toStdString());

    view->clear();
    // Sends the numbers 0 to kMaxPendingLines + 2 with no events handled in between, so nothing
    // can be fetched early. That is three more than may wait, and the oldest, 0, 1 and 2, are
    // dropped.
    for (int i = 0; i < CScriptDebugger::kMaxPendingLines + 3; ++i)
        CScriptDebugger::collectLogLine(QByteArray::number(i).constData());
    // The notice and the kMaxPendingLines kept lines make one block more than the limit.
    ASSERT_TRUE(WaitFor([&]() { return view->blockCount() > CScriptDebugger::kMaxPendingLines; }));
    const QStringList lines = view->toPlainText().split('\n');
    EXPECT_EQ("(3 earlier log lines dropped)", lines.first().toStdString());
    EXPECT_EQ("3", lines[1].toStdString());
    EXPECT_EQ(QString::number(CScriptDebugger::kMaxPendingLines + 2), lines.last());
}

// A file logger of its own, with no line callback: only a debugger's collector sees lines.
class CDebugLogFile
{
public:
    CDebugLogFile()
    {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X characters.
        char pattern[] = "/tmp/lw_debuglog_XXXXXX";
        if (mkdtemp(pattern))
            folder = pattern;
        logger.reset(new CLogger(CString((folder + "/DEBUGLOG").c_str()), nullptr, true, false));
        SetGlobalLogger(logger.get());
    }
    ~CDebugLogFile()
    {
        // Unhooked before it is destroyed, so that no line can reach a logger that is gone. The
        // logging switch and the callback are global as well and are reset for the tests that
        // follow.
        SetGlobalLogger(nullptr);
        logger.reset();
        SetLoggingEnabled(false);
        SetLineCallback(nullptr);
        std::system(("rm -rf '" + folder + "'").c_str());
    }
    std::string folder;
    std::unique_ptr<CLogger> logger;
};

TEST(CScriptDebuggerRunTest, LogLinesReachTheDebugViewOnlyWhileADebuggerExists)
{
    TestApp();
    // Declared before the debuggers and therefore destroyed after them: the logger outlives each
    // debugger that listens to it.
    CDebugLogFile log;
    std::unique_ptr<CScriptDebugger> first(new CScriptDebugger());
    QPlainTextEdit* view = Named<QPlainTextEdit>(*first, "debugView");
    LogGlobalLine(CString("seen while open"));
    ASSERT_TRUE(WaitFor([&]() { return view->toPlainText().contains(QStringLiteral("seen while open")); }));
    first.reset();
    // Falls between two debuggers. It must be neither kept nor handed to the next one.
    LogGlobalLine(CString("logged with no debugger"));

    CScriptDebugger second;
    view = Named<QPlainTextEdit>(second, "debugView");
    LogGlobalLine(CString("seen again"));
    ASSERT_TRUE(WaitFor([&]() { return view->toPlainText().contains(QStringLiteral("seen again")); }));
    // Checked only after the later line has arrived: had the line from the gap been waiting, it
    // would have been shown before "seen again".
    EXPECT_FALSE(view->toPlainText().contains(QStringLiteral("logged with no debugger")));
}

// ---- Files ----

class CFileDialogs : public CDialogHandler
{
public:
    // Installs itself for its lifetime, so the file dialogs are answered by the test and nothing
    // blocks on a user. Taking itself out again keeps the global handler from pointing to a dead
    // object.
    CFileDialogs() { setDialogHandler(this); }
    ~CFileDialogs() override { setDialogHandler(nullptr); }
    // Does nothing, so a failed load or save can give its warning without stopping the test.
    void warning(QWidget*, const QString&, const QString&) override {}
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString&,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        return QMessageBox::No;
    }
    QString openFileName(QWidget*, const QString& caption, const QString&, const QString& filter,
                         int) override
    {
        asked.push_back(caption.toStdString() + "|" + filter.toStdString());
        return fileName;
    }
    QString saveFileName(QWidget*, const QString& caption, const QString&, const QString& filter,
                         int) override
    {
        asked.push_back(caption.toStdString() + "|" + filter.toStdString());
        return fileName;
    }
    // 0 is QDialog::Rejected, as if the dialog had been dismissed.
    int exec(QDialog*) override { return 0; }
    // The answer to both file dialogs; empty stands for a cancelled one.
    QString fileName;
    // One "caption|filter" entry for each dialog opened, in order, which also shows how often the
    // user was asked.
    std::vector<std::string> asked;
};

class CScriptFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        char pattern[] = "/tmp/lw_debugger_XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        root = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }
    static bool Same(const std::string& a, const std::string& b)
    {
        // cmp -s ends with 0 only when both files can be read and are identical; a missing file
        // counts as different.
        return std::system(("cmp -s '" + a + "' '" + b + "'").c_str()) == 0;
    }
    // A new folder for each test, removed with its contents in TearDown.
    std::string root;
};

TEST_F(CScriptFileTest, LoadedAndSavedUnderTheSameNameStaysByteForByte)
{
    // The first file goes through the editor and is overwritten; the second is never opened by the
    // debugger and serves as the reference.
    const std::string path = root + "/race.script", copy = root + "/copy.script";
    // Holds what a load or save could easily change: a tab, letters of two and three bytes in
    // UTF-8, and an empty line at the end.
    const std::string text = "// Lap check\n$laps = 12;\n\tif ($laps > 10) { \"Kärt ÅÖ €\" }\n\n";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the debugger reads it.
    std::ofstream(path, std::ios::binary) << text;
    std::ofstream(copy, std::ios::binary) << text;
    CFileDialogs dialogs;
    CScriptDebugger debugger;
    dialogs.fileName = QString::fromStdString(path);
    Named<QPushButton>(debugger, "load")->click();
    EXPECT_EQ(text, debugger.text().toStdString());
    Named<QPushButton>(debugger, "save")->click();
    EXPECT_TRUE(Same(path, copy));
    EXPECT_EQ((std::vector<std::string>{"Open File|*.*", "Save File|*.*"}), dialogs.asked);

    // Much shorter than the file it replaces: saving has to cut the old content off, not just
    // write over its beginning.
    debugger.setText(QStringLiteral("'short'"));
    Named<QPushButton>(debugger, "save")->click();
    std::ifstream in(path, std::ios::binary);
    std::stringstream saved;
    saved << in.rdbuf();
    EXPECT_EQ("'short'", saved.str());
}

TEST_F(CScriptFileTest, CancelledOrUnreadableFilesLeaveTheEditorAsItWas)
{
    CFileDialogs dialogs;
    CScriptDebugger debugger;
    debugger.setText(QStringLiteral("kept"));
    // Three ways to get nothing: an empty name as from a cancelled dialog, a file that does not
    // exist, and a folder in place of a file.
    for (const std::string& name : {std::string(), root + "/missing.script", root})
    {
        dialogs.fileName = QString::fromStdString(name);
        Named<QPushButton>(debugger, "load")->click();
        EXPECT_EQ("kept", debugger.text().toStdString()) << name;
    }
    // The folder is missing, so the file cannot be created; the failed save must leave the text
    // alone.
    dialogs.fileName = QString::fromStdString(root + "/no/such/folder/x.script");
    Named<QPushButton>(debugger, "save")->click();
    EXPECT_EQ("kept", debugger.text().toStdString());
}

TEST(CDebuggerTest, HoldsADebuggerInADialogWithTheScript)
{
    TestApp();
    CDebugger holder(new CScript());
    ASSERT_NE(nullptr, holder.dialog());
    ASSERT_NE(nullptr, holder.debugger());
    EXPECT_EQ(holder.dialog(), holder.debugger()->parentWidget());
    holder.debugger()->setText(QStringLiteral("'x'"));
    EXPECT_TRUE(holder.debugger()->loadEditorText());
}

// ---- Grid printing form ----

TEST(CGridPrinterFormTest, FormHasItsNamesAndRanges)
{
    TestApp();
    // The form fills itself from the settings store, which the tests share, so it is emptied
    // before and after.
    settingsStore().clear();
    CFixedTranslator translator;
    translator.Add("CGridPrinter", "Starting Grid", QStringLiteral("Startaufstellung"));
    // Needed only while the form is built, when it fetches its title under the context
    // "CGridPrinter". The other texts have no entry and are expected in English.
    QCoreApplication::installTranslator(&translator);
    CGridPrinterForm form;
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ("CGridPrinter", form.objectName().toStdString());
    EXPECT_EQ("Startaufstellung", form.windowTitle().toStdString());
    EXPECT_EQ(QSize(308, 218), form.size());
    EXPECT_EQ("Starting grid printing parameters", Named<QGroupBox>(form, "groupBox")->title().toStdString());
    const struct
    {
        const char* name;
        const char* text;
    } labels[] = {{"label", "Competitors per row"},
                  {"label_11", "Grid rows per page"},
                  {"label_2", "Pole position on"},
                  {"label_3", "Reverse order"}};
    for (const auto& l : labels)
    {
        QLabel* label = Named<QLabel>(form, l.name);
        ASSERT_NE(nullptr, label) << l.name;
        EXPECT_EQ(l.text, label->text().toStdString());
    }
    QSpinBox* perRow = Named<QSpinBox>(form, "perRow");
    EXPECT_EQ(1, perRow->minimum());
    EXPECT_EQ(4, perRow->maximum());
    QSpinBox* rows = Named<QSpinBox>(form, "gridRowsPerPage");
    EXPECT_EQ(5, rows->minimum());
    EXPECT_EQ(99, rows->maximum());
    QComboBox* side = Named<QComboBox>(form, "firstSide");
    ASSERT_EQ(2, side->count());
    EXPECT_EQ("Left side", side->itemText(0).toStdString());
    EXPECT_EQ("Right side", side->itemText(1).toStdString());
    QCheckBox* reverse = Named<QCheckBox>(form, "reverseOrder");
    // Its caption is the separate label "Reverse order".
    EXPECT_TRUE(reverse->text().isEmpty());
    EXPECT_EQ("Cancel", Named<QPushButton>(form, "cancel")->text().toStdString());
    EXPECT_EQ("Print", Named<QPushButton>(form, "print")->text().toStdString());
    settingsStore().clear();
}

// Nothing stored reads as 0 and the empty text: the minimums, the left side, no reverse order,
// whatever the form was drawn with.
TEST(CGridPrinterFormTest, FirstUse)
{
    TestApp();
    settingsStore().clear();
    CGridPrinterForm form;
    // A missing setting reads as 0, and the spin boxes raise it to their minimums, 1 and 5. For
    // the side 0 is a valid index, the left one.
    EXPECT_EQ(1, form.perRow());
    EXPECT_EQ(5, form.gridRowsPerPage());
    EXPECT_EQ(0, form.firstSide());
    EXPECT_FALSE(form.reverseOrder());
    settingsStore().clear();
}

TEST(CGridPrinterFormTest, StoredValuesFillTheFormAndPrintStoresThem)
{
    TestApp();
    settingsStore().clear();
    setSetting(QStringLiteral("perRow"), 3);
    // Above the maximum of 99, so the form shows 99.
    setSetting(QStringLiteral("gridRowsPerPage"), 150);
    setSetting(QStringLiteral("firstSide"), 1);
    // Stored as a word, not as a boolean. "FALSE" is a non-empty text, so the form has to compare
    // the word itself.
    setSetting(QStringLiteral("reverseOrder"), QStringLiteral("FALSE"));
    CGridPrinterForm form;
    EXPECT_EQ(3, form.perRow());
    EXPECT_EQ(99, form.gridRowsPerPage());
    EXPECT_EQ(1, form.firstSide());
    EXPECT_FALSE(form.reverseOrder());

    Named<QCheckBox>(form, "reverseOrder")->setChecked(true);
    Named<QPushButton>(form, "print")->click();
    EXPECT_EQ(QDialog::Accepted, form.result());
    EXPECT_EQ("TRUE", getSetting(QStringLiteral("reverseOrder")).toString().toStdString());
    // Print stores what the form shows, so the 150 read at the start is replaced by 99.
    EXPECT_EQ(99, getSetting(QStringLiteral("gridRowsPerPage")).toInt());
    settingsStore().clear();
}

} // namespace
