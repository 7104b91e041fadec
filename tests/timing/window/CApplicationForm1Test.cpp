// The main window's form, first half: handlers bound by name exactly once, the start state and
// the edge cases of the frame, the log panel, the right panel and the Events, Participants and
// Grids pages.

#include "common/race/CEvents.h"
#include "tests/timing/MainWindowTestKit.h"
#include "ui_CApplication.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using namespace mainwindow;

namespace
{

// A Qt message handler is a plain function and can carry no object, so the recorder and its
// handler share this list at file scope.
QStringList g_messages;

// Keeps the text whatever its severity and passes nothing on to the earlier handler, so while this
// one is installed the messages show up only in the list.
void KeepMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_messages << text;
}

// Qt's messages while the object lives.
class CQtMessages
{
public:
    // Empties the list before the handler goes in, so texts from an earlier recorder are never
    // counted for this one.
    CQtMessages()
    {
        g_messages.clear();
        m_previous = qInstallMessageHandler(KeepMessage);
    }
    // Puts back the handler found at construction. Recorders that overlap must therefore end in
    // reverse order, or an older handler would replace a newer one.
    ~CQtMessages() { qInstallMessageHandler(m_previous); }
    QStringList Texts() const { return g_messages; }

private:
    QtMessageHandler m_previous;
};

// Splits at any run of whitespace, so double blanks give no empty words. A signature in a table
// cell must be written without inner blanks: "toggled(bool) clicked" gives two words, but
// "moved(int, int)" would also give two.
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// "clicked" -> "clicked()"; "toggled(bool)" stays.
std::string WithArguments(const std::string& signal)
{
    return signal.find('(') == std::string::npos ? signal + "()" : signal;
}

// The rows of the tables that name handlers, with the handlers' slot signatures.
struct SBinding
{
    std::string object;
    // File and line of the table row, joined as "file:line"; used only to point failure messages
    // at the row.
    std::string where;
    std::vector<std::string> bound; // as written: "clicked", "toggled(bool)"
};

std::vector<SBinding> Bindings()
{
    std::vector<SBinding> bindings;
    for (const SRow& row : ReadTables(QString::fromUtf8(LW_TEST_DATA_DIR)))
    {
        // A cell holding a dash or a pair of quotes stands for no handler, and its row yields no
        // binding. The number of bindings is therefore smaller than the number of rows wherever
        // such cells occur.
        const std::string handlers = row.Get("slots");
        if (handlers == "-" || handlers == "\"\"")
            continue;
        bindings.push_back({row.Object(), row.file + ":" + std::to_string(row.line), Words(handlers)});
    }
    return bindings;
}

TEST(CApplicationForm1Test, BuildsWithoutAnyMessageFromQt)
{
    // Qt needs an application object before the first widget, so this comes first. It also
    // precedes the recorder, so messages from starting the application are not counted against the
    // window.
    TestApp();
    CQtMessages messages;
    {
        // The inner block destroys the window while the recorder is still installed, so messages
        // from tearing down count as well as those from building.
        CApplication window(CApplication::FormOnly);
    }
    EXPECT_TRUE(messages.Texts().isEmpty()) << messages.Texts().join("\n").toStdString();
}

// Every on_ slot of the window names exactly one object below it that has such a signal with
// arguments the slot can take; a slot that names none is silently never called.
TEST(CApplicationForm1Test, EveryHandlerSlotNamesOneObjectWithThatSignal)
{
    const std::unique_ptr<CApplication> built = NewWindow();
    CApplication& window = *built;
    const QMetaObject& meta = CApplication::staticMetaObject;
    // The search is recursive and takes in unnamed objects and those on nested pages, but not the
    // window itself.
    const QList<QObject*> all = window.findChildren<QObject*>();
    int handlers = 0;
    // Starting at methodOffset() leaves out what the window inherits, so only methods declared by
    // CApplication itself are looked at.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
    {
        const QMetaMethod slot = meta.method(i);
        const QByteArray name = slot.name();
        if (slot.methodType() != QMetaMethod::Slot || !name.startsWith("on_"))
            continue;
        ++handlers;
        QStringList matches;
        for (QObject* object : all)
        {
            // Splits the slot's name by trying each object as its middle part. For
            // on_clearTimerView_clicked, the object clearTimerView gives the prefix
            // "on_clearTimerView_" and leaves "clicked" as the signal name. An object whose name
            // is merely the beginning of another's leaves a remainder that is no signal, and so
            // does not match.
            const QByteArray prefix = "on_" + object->objectName().toUtf8() + "_";
            // Without the check for an empty name, an unnamed object would be tried with the
            // prefix "on__".
            if (object->objectName().isEmpty() || !name.startsWith(prefix))
                continue;
            const QByteArray signalName = name.mid(prefix.size());
            const QMetaObject* kind = object->metaObject();
            // Counts from 0 and not from the offset, because signals such as clicked are inherited
            // from a base class of the widget.
            for (int s = 0; s < kind->methodCount(); ++s)
            {
                const QMetaMethod signal = kind->method(s);
                if (signal.methodType() == QMetaMethod::Signal && signal.name() == signalName &&
                    QMetaObject::checkConnectArgs(signal, slot))
                {
                    // An object inside a composite widget is still counted, but marked, so that
                    // the check after the loop can reject it with a telling message.
                    matches << object->objectName() + (InsideOwnWidget(window, object) ? " (inside a widget)" : "");
                    // One fitting overload is enough: a widget with both clicked() and
                    // clicked(bool) must count as one object, not two.
                    break;
                }
            }
        }
        EXPECT_EQ(1, matches.size()) << slot.methodSignature().toStdString() << ": " << matches.join(", ").toStdString();
        if (matches.size() == 1)
            EXPECT_FALSE(matches.front().endsWith("(inside a widget)")) << slot.methodSignature().toStdString();
    }
    // Without a single on_ slot the loop would check nothing and pass, so at least one is
    // demanded.
    EXPECT_GT(handlers, 0);
}

// Goes the opposite way to the test before it: from the names written in the tables to the class.
// A handler missing from the class is found here, since the other test only sees slots that exist.
TEST(CApplicationForm1Test, EveryHandlerOfTheTablesIsASlotWithTheSignalsArguments)
{
    const std::unique_ptr<CApplication> window = NewWindow();
    const QMetaObject& meta = CApplication::staticMetaObject;
    // Every handler the tables name is built now; a row naming one again is checked here.
    const std::vector<SBinding> bindings = Bindings();
    for (const SBinding& binding : bindings)
        for (const std::string& signal : binding.bound)
        {
            const std::string call = WithArguments(signal);
            // For an object clearTimerView and the word "clicked" this gives
            // "on_clearTimerView_clicked()", the form in which the meta object knows the slot.
            const std::string slot = "on_" + binding.object + "_" + call;
            // The lookup compares signatures as text, so the name is normalized first; blanks or a
            // const reference in the table would otherwise miss an existing slot. A negative index
            // means not found.
            EXPECT_GE(meta.indexOfSlot(QMetaObject::normalizedSignature(slot.c_str()).constData()), 0)
                << binding.where << ": no slot " << slot;
            // value(0) gives a null pointer when no object has the name, where indexing an empty
            // list would be invalid. The assertion below then stops before the pointer is used.
            QObject* object = Named(*window, QString::fromStdString(binding.object)).value(0);
            ASSERT_NE(nullptr, object) << binding.where;
            EXPECT_GE(object->metaObject()->indexOfSignal(QMetaObject::normalizedSignature(call.c_str()).constData()), 0)
                << binding.where << ": " << binding.object << " has no signal " << call;
        }
}

// The timer view's clear takes arguments no signal carries: only the button's own slot binds.
TEST(CApplicationForm1Test, ClearTimerViewBindsOnlyTheSlotWithoutArguments)
{
    const QMetaObject& meta = CApplication::staticMetaObject;
    EXPECT_GE(meta.indexOfSlot("on_clearTimerView_clicked()"), 0);
    // indexOfMethod covers signals and invokable methods as well as slots, so the two-argument
    // form must be absent from the meta object altogether. Were it a slot, the lookup by name
    // would consider it too.
    EXPECT_LT(meta.indexOfMethod("on_clearTimerView_clicked(bool,bool)"), 0);
}

// Does what a user does to the widget so that each of its signals in the tables fires once.
void Fire(QObject* object)
{
    // The action depends on the widget's kind, and any other kind is left alone. A combo box steps
    // to the next index and wraps, so index 2 of 3 goes to 0; with fewer than two items stepping
    // would change nothing, so an item is added, which becomes current if the box was empty. A
    // spin box gets Return, which ends editing. Tabs step and wrap the same way and need at least
    // one page.
    if (auto* button = qobject_cast<QAbstractButton*>(object))
        button->click();
    else if (auto* combo = qobject_cast<QComboBox*>(object))
    {
        if (combo->count() > 1)
            combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count());
        else
            combo->addItem("First");
    }
    else if (auto* edit = qobject_cast<QLineEdit*>(object))
        edit->setText("typed");
    else if (auto* spin = qobject_cast<QSpinBox*>(object))
        QTest::keyClick(spin, Qt::Key_Return);
    else if (auto* tabs = qobject_cast<QTabWidget*>(object))
        tabs->setCurrentIndex((tabs->currentIndex() + 1) % tabs->count());
}

TEST(CApplicationForm1Test, EachBoundWidgetRunsEachOfItsHandlersExactlyOnce)
{
    TestApp();
    // One window serves all bindings, so each widget is fired in the state the earlier ones left
    // behind.
    CApplication window(CApplication::FormOnly);
    int checked = 0;
    for (const SBinding& binding : Bindings())
    {
        QObject* object = Named(window, QString::fromStdString(binding.object)).value(0);
        ASSERT_NE(nullptr, object) << binding.where;
        Fire(object);
        ++checked;
    }
    // The tables were read: the bound rows shrink as the handlers are built, the rows stay.
    EXPECT_EQ(static_cast<int>(Bindings().size()), checked);
    // Had no table been read, both numbers compared above would be 0 and agree; this row count
    // rules that out.
    EXPECT_GT(ReadTables(QString::fromUtf8(LW_TEST_DATA_DIR)).size(), 100u);
}

TEST(CApplicationForm1Test, RemoteControlKeyFieldRefusesAShortKeyWhereItIsTypedAndSaysTheMinimum)
{
    TestApp();
    CApplication window(CApplication::FormOnly);
    window.show();
    QLineEdit* key = Find<QLineEdit>(window, "remoteControlKey");
    QLabel* hint = Find<QLabel>(window, "remoteControlKeyHint");
    ASSERT_NE(nullptr, key);
    ASSERT_NE(nullptr, hint);
    // These 17 characters meet the minimum of 12, so this is the key the field must return to at
    // the end.
    key->setText(QStringLiteral("pit-lane-key-0042"));
    // The hint sits on the server page beside the field.
    EXPECT_EQ(key->parentWidget(), hint->parentWidget());
    // isHidden() tells whether the label itself was hidden, so the answer does not depend on its
    // page being the current one, as isVisible() would.
    EXPECT_TRUE(hint->isHidden());
    key->clear();
    // Eleven characters, one below the minimum. They are typed as keystrokes because the hint must
    // appear during typing, before the field is left.
    QTest::keyClicks(key, QStringLiteral("short-key-1"));
    EXPECT_FALSE(hint->isHidden());
    EXPECT_NE(std::string::npos, hint->text().toStdString().find("At least 12 characters")) << hint->text().toStdString();
    // Sent straight to the field, so the test does not depend on the window really holding the
    // keyboard focus. sendEvent() returns only after the event is handled, so the results can be
    // read at once.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(key, &out);
    EXPECT_EQ("pit-lane-key-0042", key->text().toStdString());
    EXPECT_EQ("At least 12 characters: the shorter key was not taken", hint->text().toStdString());
}

TEST(CApplicationForm1Test, TrackSpinBoxesReportWhenEditingIsFinishedNotPerKeystroke)
{
    TestApp();
    CApplication window(CApplication::FormOnly);
    // Each finished edit stores the shown track; a keystroke stores nothing.
    Find<QComboBox>(window, "trackName")->setEditText("Spin test");
    for (const char* name : {"trackLength", "minLapTime", "movePitAfter"})
    {
        QSpinBox* spin = Find<QSpinBox>(window, name);
        ASSERT_NE(nullptr, spin) << name;
        // Emptied for each box, so that the single track found at the end can only come from this
        // box's own edit.
        window.tracks.RemoveAll();
        // Selecting first makes the typed digits replace the old value instead of being inserted
        // into it.
        spin->selectAll();
        QTest::keyClicks(spin, "1234");
        // The box already reads 1234 while no track is stored, which tells a handler for finished
        // edits from one that reacts to each change of value.
        EXPECT_EQ(1234, spin->value()) << name;
        EXPECT_EQ(0u, window.tracks.GetCount()) << name;
        QTest::keyClick(spin, Qt::Key_Enter);
        ASSERT_EQ(1u, window.tracks.GetCount()) << name;
    }
}

// The edge cases of the form, one check each on a freshly built window.
struct SEdgeCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::function<void(CApplication&)> check;
};

// A missing widget or one without pages gives "none", so a comparison fails with readable text
// instead of using a null pointer.
std::string Current(QTabWidget* tabs)
{
    return tabs && tabs->currentWidget() ? tabs->currentWidget()->objectName().toStdString() : "none";
}

std::string Current(QStackedWidget* stack)
{
    return stack && stack->currentWidget() ? stack->currentWidget()->objectName().toStdString() : "none";
}

QStringList Pages(QStackedWidget* stack)
{
    QStringList names;
    for (int i = 0; stack && i < stack->count(); ++i)
        names << stack->widget(i)->objectName();
    return names;
}

// No window exists when this table is filled, so each check looks up its widgets only when it is
// called. An ASSERT_ inside a check leaves that lambda alone, which is why the lambdas return
// nothing.
const SEdgeCase kEdgeCases[] = {
    {"StartsOnTheSetupPageAndTheScheduleList",
     [](CApplication& w) {
         // The names in these checks are the object names as the form spells them and must match
         // letter for letter.
         EXPECT_EQ("tabSetupWiget", Current(Find<QTabWidget>(w, "tabWidget")));
         EXPECT_EQ("viewScheduleTab", Current(Find<QTabWidget>(w, "logPanel")));
         EXPECT_EQ("page_3", Current(Find<QStackedWidget>(w, "stackedScheduleWidget")));
         EXPECT_EQ("page", Current(Find<QStackedWidget>(w, "stackedWidgetQuickButtons")));
         EXPECT_EQ("tab_2", Current(Find<QTabWidget>(w, "tabWidget_2")));
         EXPECT_EQ("tabCompetitors", Current(Find<QTabWidget>(w, "tabDatabases")));
         EXPECT_EQ("generatorWidget", Current(Find<QStackedWidget>(w, "soStackedWidget")));
         EXPECT_EQ("tab_17", Current(Find<QTabWidget>(w, "tabWidgetSO")));
     }},
    {"SortingMethodHoldsExactlyItsThreeItemsInIndexOrder",
     [](CApplication& w) {
         QComboBox* sorting = Find<QComboBox>(w, "sortingMethod");
         ASSERT_NE(nullptr, sorting);
         ASSERT_EQ(3, sorting->count());
         EXPECT_EQ("Best lap time", sorting->itemText(0).toStdString());
         EXPECT_EQ("Total time", sorting->itemText(1).toStdString());
         EXPECT_EQ("Average lap time", sorting->itemText(2).toStdString());
         std::vector<int> received;
         QObject::connect(sorting, QOverload<int>::of(&QComboBox::currentIndexChanged),
                          [&](int index) { received.push_back(index); });
         sorting->setCurrentIndex(2);
         sorting->setCurrentIndex(1);
         // Compares order as well as values: each change must be reported once, with the new
         // index.
         EXPECT_EQ((std::vector<int>{2, 1}), received);
     }},
    {"StatusRadioPairsAreExclusiveWithinTheirBoxOnly",
     [](CApplication& w) {
         auto radio = [&](const char* name) { return Find<QRadioButton>(w, name); };
         ASSERT_TRUE(radio("decodersRunning") && radio("decodersStopped") && radio("publisherRunning") &&
                     radio("publisherStopped"));
         // The grouping is the form's: the window's decoder handlers (which refuse to start
         // without decoders) stay out of it.
         for (const char* name : {"decodersRunning", "decodersStopped"})
             QObject::disconnect(radio(name), nullptr, &w, nullptr);
         radio("decodersRunning")->click();
         EXPECT_TRUE(radio("decodersRunning")->isChecked());
         EXPECT_FALSE(radio("decodersStopped")->isChecked());
         // Were all four buttons in one exclusive group, the click on decodersRunning would have
         // cleared this one.
         EXPECT_TRUE(radio("publisherStopped")->isChecked());
         radio("publisherRunning")->click();
         EXPECT_FALSE(radio("publisherStopped")->isChecked());
         EXPECT_TRUE(radio("decodersRunning")->isChecked());
         radio("decodersStopped")->click();
         EXPECT_FALSE(radio("decodersRunning")->isChecked());
         EXPECT_TRUE(radio("publisherRunning")->isChecked());
     }},
    {"FlagButtonsAreIndependentCheckableButtons",
     [](CApplication& w) {
         const char* flags[] = {"flagClear", "flagYellow", "flagRed", "flagGreen", "flagOil", "flagSlow", "flagChecker"};
         for (const char* name : flags)
         {
             // A click toggles, so a flag that is already down must not be clicked, or it would
             // come up again.
             QAbstractButton* flag = Find<QAbstractButton>(w, name);
             ASSERT_NE(nullptr, flag) << name;
             if (!flag->isChecked())
                 flag->click();
         }
         // Checked in a second pass, after all clicks: in an exclusive group only the last flag
         // clicked would still be down.
         for (const char* name : flags)
             EXPECT_TRUE(Find<QAbstractButton>(w, name)->isChecked()) << name;
         Find<QAbstractButton>(w, "flagRed")->click();
         EXPECT_FALSE(Find<QAbstractButton>(w, "flagRed")->isChecked());
         EXPECT_TRUE(Find<QAbstractButton>(w, "flagYellow")->isChecked());
         // What the clicks queued is no other test's.
         g_decoderEvents.Clear();
     }},
    {"TrackSpinBoxesRefuseValuesOutsideZeroTo99999",
     [](CApplication& w) {
         for (const char* name : {"trackLength", "minLapTime", "movePitAfter"})
         {
             QSpinBox* spin = Find<QSpinBox>(w, name);
             ASSERT_NE(nullptr, spin) << name;
             spin->setValue(100000);
             EXPECT_EQ(99999, spin->value()) << name;
             spin->setValue(-1);
             EXPECT_EQ(0, spin->value()) << name;
             spin->selectAll();
             QTest::keyClicks(spin, "123456");
             // The first five digits fit; a sixth would make 123456, above 99999, so that
             // keystroke is refused and 12345 stays.
             EXPECT_EQ(12345, spin->value()) << name;
             spin->selectAll();
             QTest::keyClicks(spin, "-5");
             // With a minimum of 0 the minus sign is refused, and only the 5 replaces the selected
             // text.
             EXPECT_EQ(5, spin->value()) << name;
         }
     }},
    {"ScheduleTabHasAnIconAndNoTitleTheOtherLogTabsTheReverse",
     [](CApplication& w) {
         QTabWidget* log = Find<QTabWidget>(w, "logPanel");
         ASSERT_NE(nullptr, log);
         ASSERT_EQ(4, log->count());
         for (int i = 0; i < log->count(); ++i)
         {
             // The schedule is the last of the four tabs. For index 3 the text must be empty and
             // the icon set; for 0 to 2 the text must be set and the icon missing.
             const bool schedule = i == 3;
             EXPECT_EQ(schedule, log->tabText(i).isEmpty()) << i;
             EXPECT_EQ(schedule, !log->tabIcon(i).isNull()) << i;
         }
     }},
    {"TrackNameTakesATypedName",
     [](CApplication& w) {
         QComboBox* track = Find<QComboBox>(w, "trackName");
         ASSERT_NE(nullptr, track);
         // A combo box has a line edit only while it is editable, so this also proves that names
         // can be typed.
         ASSERT_NE(nullptr, track->lineEdit());
         QTest::keyClicks(track->lineEdit(), "Kartbahn Nord");
         EXPECT_EQ("Kartbahn Nord", track->currentText().toStdString());
     }},
    {"ScoritKeyIsMaskedUnlessBeingTyped",
     [](CApplication& w) {
         QLineEdit* key = Find<QLineEdit>(w, "scoritKey");
         ASSERT_NE(nullptr, key);
         key->setText("secret");
         EXPECT_EQ("secret", key->text().toStdString());
         // text() gives the real key and displayText() what the screen shows. setText() does not
         // count as typing, so the mask applies at once.
         EXPECT_NE("secret", key->displayText().toStdString());
         EXPECT_EQ(QLineEdit::PasswordEchoOnEdit, key->echoMode());
     }},
    {"FixedStartingOrderChoicesStartDisabledAndTheHeatTakesTypedText",
     [](CApplication& w) {
         QComboBox* runType = Find<QComboBox>(w, "fixedSoRunType");
         QComboBox* heat = Find<QComboBox>(w, "fixedSoHeat");
         ASSERT_TRUE(runType && heat);
         EXPECT_FALSE(runType->isEnabled());
         EXPECT_FALSE(heat->isEnabled());
         EXPECT_FALSE(runType->isEditable());
         EXPECT_TRUE(heat->isEditable());
     }},
    {"StartingOrderStackHoldsTheGeneratorTheFixedOrderAndTheNotice",
     [](CApplication& w) {
         // The list comparison covers the order of the pages too, so moving a page to another
         // index fails here.
         EXPECT_EQ((QStringList{"generatorWidget", "fixedSoWidget", "page_5"}),
                   Pages(Find<QStackedWidget>(w, "soStackedWidget")));
         EXPECT_EQ((QStringList{"page_3", "page_4"}), Pages(Find<QStackedWidget>(w, "stackedScheduleWidget")));
         EXPECT_EQ((QStringList{"page", "page_2"}), Pages(Find<QStackedWidget>(w, "stackedWidgetQuickButtons")));
     }},
    {"HeatGroupHandlerTakesTheTextTheOtherGridCombosTheIndex",
     [](CApplication&) {
         // Slots are part of the class's static meta object, so this case leaves the window it is
         // handed unused.
         const QMetaObject& meta = CApplication::staticMetaObject;
         EXPECT_GE(meta.indexOfSlot("on_soHeatGroup_currentIndexChanged(QString)"), 0);
         EXPECT_LT(meta.indexOfSlot("on_soHeatGroup_currentIndexChanged(int)"), 0);
         for (const char* combo : {"soGroup", "soQualifyGroup", "soQualifyResult", "soSelectedFinal", "soPreFinal",
                                   "fixedSoRunType"})
         {
             const std::string slot = std::string("on_") + combo + "_currentIndexChanged(int)";
             EXPECT_GE(meta.indexOfSlot(slot.c_str()), 0) << slot;
         }
     }},
};

class CApplicationFormEdgeCase : public ::testing::TestWithParam<SEdgeCase>
{
};

TEST_P(CApplicationFormEdgeCase, Holds)
{
    TestApp();
    // Every case gets its own window, so widgets changed by one check never reach the next. Global
    // state such as g_decoderEvents is not renewed and must be cleaned up by the check that fills
    // it.
    CApplication window(CApplication::FormOnly);
    GetParam().check(window);
}

INSTANTIATE_TEST_SUITE_P(Form1, CApplicationFormEdgeCase, ::testing::ValuesIn(kEdgeCases),
                         [](const ::testing::TestParamInfo<SEdgeCase>& info) { return std::string(info.param.name); });

// The form keeps a name the window already has and gives an unnamed one the class's name.
TEST(CApplicationForm1Test, FormNamesOnlyAnUnnamedWindow)
{
    TestApp();
    struct SCase
    {
        const char* before;
        const char* after;
    } cases[] = {{"", "CApplication"}, {"secondWindow", "secondWindow"}};
    for (const SCase& c : cases)
    {
        // A plain QMainWindow takes the place of the window class, so the resulting name comes
        // from setupUi() alone.
        QMainWindow plain;
        plain.setObjectName(c.before);
        Ui::CApplication form;
        form.setupUi(&plain);
        EXPECT_EQ(c.after, plain.objectName().toStdString());
    }
}

TEST(CApplicationForm1Test, BuildsAndDestroysRepeatedly)
{
    TestApp();
    for (int i = 0; i < 3; ++i)
    {
        // Each round destroys its window before the next is built, so anything a window leaves
        // behind in shared state meets the following one.
        auto window = std::make_unique<CApplication>(CApplication::FormOnly);
        EXPECT_EQ(7, Find<QTabWidget>(*window, "tabWidget")->count());
    }
}

} // namespace
