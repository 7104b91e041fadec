// The Timer, Results, Setup and About pages of the main window as a user meets them: the options
// that enable each other, exclusive and independent buttons, spin-box limits, masked secrets, the
// green checked race-control buttons, switches without handlers, and a picture of every tab.

#include "common/database/Nationality.h"
#include "common/race/CEvents.h"
#include "common/widgets/CTableEditor.h"
#include "tests/base/LogCapture.h"
#include "tests/base/TestBytes.h"
#include "tests/timing/MainWindowTestKit.h"
#include "tests/timing/SettingsWindowKit.h"
#include "tests/widgets/PictureKit.h"
#include "timing/printing/CHeaderFooterEditor.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace mainwindow;

namespace
{

// A window of its own for every test: the kit's shared window keeps its tables registered for
// the rest of the process, which the other tests of this binary do not expect.
std::unique_ptr<CApplication> OwnWindow()
{
    // Qt needs its application object before a widget is constructed, so this call stays ahead of
    // the constructor below.
    TestApp();
    return std::unique_ptr<CApplication>(new CApplication(CApplication::FormOnly));
}

// A failed lookup is recorded with the widget's name but does not end the test, because EXPECT
// carries on. The null pointer still comes back, so a caller that goes on to use the result needs
// an ASSERT_NE of its own.
template <class T> T* Must(QObject& root, const char* name)
{
    T* found = Find<T>(root, name);
    EXPECT_NE(nullptr, found) << "no single " << name;
    return found;
}

// One switch and the check boxes it enables, all given by object name.
struct SDependents
{
    const char* sender;
    std::vector<const char*> dependents;
};

// The switch is clicked on, off and on again. The dependents are checked during the first "on", so
// the later rounds can tell a lost check from a kept one. The sequence relies on the switch and
// its dependents starting unchecked.
TEST(CApplicationFormII, OptionsAreEnabledByTheirSwitchAndKeepTheirStateWhileDisabled)
{
    const std::vector<SDependents> cases = {
        {"checkRMonitor", {"checkRMonTransmitLicense", "checkRMonRaceInfo"}},
        {"printLaptimesAfterResults", {"printLaptimesAfterResultsIndividually"}},
    };
    auto window = OwnWindow();
    for (const SDependents& c : cases)
    {
        SCOPED_TRACE(c.sender);
        QCheckBox* sender = Must<QCheckBox>(*window, c.sender);
        ASSERT_NE(nullptr, sender);
        std::vector<QCheckBox*> dependents;
        for (const char* name : c.dependents)
        {
            // The pointer is stored first and asserted next. ASSERT leaves the test function on a
            // null, so the loops further down can use the pointers without testing them.
            dependents.push_back(Must<QCheckBox>(*window, name));
            ASSERT_NE(nullptr, dependents.back());
            EXPECT_FALSE(dependents.back()->isEnabled()) << name << " starts disabled";
        }
        sender->click();
        for (QCheckBox* dependent : dependents)
        {
            EXPECT_TRUE(dependent->isEnabled()) << dependent->objectName().toStdString();
            // One click toggles once, so this gives a checked box only if the dependent started
            // unchecked. It has to come after the sender's click, because Qt ignores click() on a
            // disabled button.
            dependent->click();
            EXPECT_TRUE(dependent->isChecked());
        }
        sender->click();
        for (QCheckBox* dependent : dependents)
        {
            EXPECT_FALSE(dependent->isEnabled()) << dependent->objectName().toStdString();
            EXPECT_TRUE(dependent->isChecked()) << "a disabled option keeps its check";
        }
        // Switching on again must bring back the earlier check without another click on the
        // dependent.
        sender->click();
        for (QCheckBox* dependent : dependents)
            EXPECT_TRUE(dependent->isEnabled() && dependent->isChecked());
    }
}

// The first choice is the default. After each click all three buttons are compared, so a second
// button left checked fails just as a chosen one left unchecked does.
TEST(CApplicationFormII, UploadTypeIsOneChoiceOfThree)
{
    const std::vector<const char*> names = {"uploadAutomatic", "uploadRentalResults", "uploadRaceResults"};
    auto window = OwnWindow();
    std::vector<QRadioButton*> buttons;
    for (const char* name : names)
    {
        buttons.push_back(Must<QRadioButton>(*window, name));
        ASSERT_NE(nullptr, buttons.back());
    }
    EXPECT_TRUE(buttons[0]->isChecked());
    // Button 0 starts checked, so the order 2, 1, 0, 2 makes every click a real change of choice.
    // It also covers going back to the default and leaving it again.
    for (QRadioButton* chosen : {buttons[2], buttons[1], buttons[0], buttons[2]})
    {
        chosen->click();
        for (QRadioButton* button : buttons)
            EXPECT_EQ(button == chosen, button->isChecked())
                << "after " << chosen->objectName().toStdString() << ": " << button->objectName().toStdString();
    }
}

// The types of the events queued since the queue was last emptied; empties it.
std::vector<int> TakeQueued()
{
    // Pop returns false once nothing is left, which ends the loop. The types come out in the order
    // they were popped, and an empty queue gives an empty vector.
    std::vector<int> types;
    CEvent event;
    while (g_decoderEvents.Pop(event))
        types.push_back(event.type);
    return types;
}

// The buttons are pressed from the second to the last without releasing any, so the checked ones
// pile up from the left. The first button is kept for the end because its click asks questions.
TEST(CApplicationFormII, PenaltyButtonsAreCheckedIndependentlyAndEachReachesItsHandler)
{
    const std::vector<const char*> names = {"eventClear",    "eventTechnical", "eventBlack",  "eventToPit",
                                            "eventBlueFlag", "eventWhiteFlag", "eventWarning"};
    // Runs parallel to names: types[i] is the event expected from names[i], so both lists must be
    // kept in the same order and length.
    const std::vector<int> types = {CEvent::FlagClear,  CEvent::FlagTechnical, CEvent::FlagBlack,
                                    CEvent::FlagToPit,  CEvent::FlagBlue,      CEvent::FlagWhite,
                                    CEvent::FlagWarning};
    auto window = OwnWindow();
    settingswindow::CAnswers answers;
    // Set before the first click, so that the questions raised at the end of the test get No as
    // their answer.
    answers.answer = QMessageBox::No;
    // The queue is global to the process. Events left in it by earlier code would otherwise turn
    // up in the first TakeQueued below and break the exact comparison.
    g_decoderEvents.Clear();
    std::vector<QPushButton*> buttons;
    for (const char* name : names)
    {
        buttons.push_back(Must<QPushButton>(*window, name));
        ASSERT_NE(nullptr, buttons.back());
        // The size is read just after push_back, so it is 1 for the first name alone: eventClear
        // must start checked and the other six unchecked.
        EXPECT_EQ(buttons.size() == 1, buttons.back()->isChecked()) << name;
        // Qt can make buttons exclusive through autoExclusive or through a button group. Ruling
        // out both here shows that the independence does not depend on the order of clicks tried
        // below.
        EXPECT_FALSE(buttons.back()->autoExclusive()) << name;
        EXPECT_EQ(nullptr, buttons.back()->group()) << name;
    }
    // Clicking every other one leaves the rest as they were; each queues its own event.
    for (size_t i = 1; i < buttons.size(); ++i)
    {
        // With i = 3, buttons 0 to 3 must be checked and 4 to 6 not yet. A click that released an
        // earlier button or pressed a later one fails at that index.
        QTest::mouseClick(buttons[i], Qt::LeftButton);
        for (size_t j = 0; j < buttons.size(); ++j)
            EXPECT_EQ(j == 0 || j <= i, buttons[j]->isChecked()) << "after " << names[i] << ": " << names[j];
        // The comparison also empties the queue, so the next round sees just its own event. A
        // click that queued two events, or none, fails here as well.
        EXPECT_EQ(std::vector<int>{types[i]}, TakeQueued()) << names[i];
    }
    // Both questions answered No: no penalty cleared, and the track's flag is not the box's.
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    // The button was checked from the start, so this click toggles it off, and the two No answers
    // do not put the check back.
    EXPECT_FALSE(buttons[0]->isChecked());
    EXPECT_EQ(std::vector<int>{}, TakeQueued());
    EXPECT_EQ(2u, answers.asked.size());
}

// The limits expected of one spin box. It is looked up by its parent and then by name, because the
// name alone need not be unique in the window.
struct SRange
{
    const char* parent;
    const char* name;
    int minimum;
    int maximum;
};

// The spin box as a user meets it: typed values outside the range are not taken, the arrow keys
// stop at the ends.
TEST(CApplicationFormII, SpinBoxesRefuseValuesOutsideTheirRange)
{
    const std::vector<SRange> cases = {
        {"widget_17", "tableFontSize", 5, 25},
        {"widget_17", "fontSize", 5, 25},
        {"widget_17", "marginSize", 0, 20},
        {"widget_17", "spacing", 0, 20},
        {"groupBox_printers", "printerLines", 0, 99},
        {"groupBox_printers", "tableLinesPortrait", 20, 99},
        {"groupBox_printers", "tableLinesLandscape", 10, 99},
        {"groupBox_printers", "printerFontSize", 4, 99},
        {"groupBox_printers", "printerLandscapeColumns", 4, 99},
        {"widget_2", "eventAmount", 0, 99},
        {"groupBox_21", "constrRows", 0, 99},
    };
    auto window = OwnWindow();
    for (const SRange& c : cases)
    {
        SCOPED_TRACE(c.name);
        QWidget* parent = Must<QWidget>(*window, c.parent);
        ASSERT_NE(nullptr, parent);
        // fontSize is a name the table editors use inside too: take the one of this box.
        QSpinBox* spin = parent->findChild<QSpinBox*>(c.name, Qt::FindDirectChildrenOnly);
        ASSERT_NE(nullptr, spin);
        EXPECT_EQ(c.minimum, spin->minimum());
        EXPECT_EQ(c.maximum, spin->maximum());
        EXPECT_TRUE(spin->prefix().isEmpty() && spin->suffix().isEmpty());

        // The value is put on the limit first, so a single arrow key is enough to show that the
        // box neither passes the limit nor wraps round to the other end.
        spin->setValue(c.minimum);
        QTest::keyClick(spin, Qt::Key_Down);
        EXPECT_EQ(c.minimum, spin->value()) << "down arrow at the minimum";
        spin->setValue(c.maximum);
        QTest::keyClick(spin, Qt::Key_Up);
        EXPECT_EQ(c.maximum, spin->value()) << "up arrow at the maximum";

        // A start in the middle differs from both limits and from both typed numbers. For 20 to 99
        // it is 59, and the typed numbers are 19 and 100.
        const int start = (c.minimum + c.maximum) / 2;
        for (int typed : {c.minimum - 1, c.maximum + 1})
        {
            spin->setValue(start);
            // With everything selected, the first accepted key replaces the old number instead of
            // being added to it.
            spin->selectAll();
            QTest::keyClicks(spin, QString::number(typed));
            QTest::keyClick(spin, Qt::Key_Return);
            // What remains depends on where the box stops the typing, so just the range is
            // checked. For 0 to 99, "-1" loses its minus sign and leaves 1. For 20 to 99, "19" is
            // rejected on Return and the former 59 comes back.
            EXPECT_GE(spin->value(), c.minimum) << "typed " << typed;
            EXPECT_LE(spin->value(), c.maximum) << "typed " << typed;
            EXPECT_NE(typed, spin->value());
        }
    }
}

// A secret shows as mask characters, except while the user types it.
TEST(CApplicationFormII, SecretsAreMaskedExceptWhileTyped)
{
    auto window = OwnWindow();
    Must<QTabWidget>(*window, "tabSetup")->setCurrentWidget(Must<QWidget>(*window, "tabAdvanced"));
    window->show();
    window->activateWindow();
    // hasFocus() is true only in the active window, so the focus checks below could not succeed
    // before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // A second field to send the focus to, since leaving the edited field is what brings the mask
    // back.
    QLineEdit* elsewhere = Must<QLineEdit>(*window, "emailServer");
    ASSERT_NE(nullptr, elsewhere);
    // The remote control key takes no key under 12 characters, so its texts are longer.
    struct Secret
    {
        const char* name;
        QString stored;
        QString typed;
    };
    // The texts contain lower-case letters, which the [a-z] check below would find if any of them
    // showed. Both texts for the remote control key are exactly 12 characters long, the shortest
    // it takes.
    for (const Secret& secret : {Secret{"authenticationServerPassword", "stored", "typed1"},
                                 Secret{"remoteControlKey", "stored-key-0", "typed-key-01"}})
    {
        SCOPED_TRACE(secret.name);
        QLineEdit* edit = Must<QLineEdit>(*window, secret.name);
        ASSERT_NE(nullptr, edit);
        edit->setText(secret.stored);
        EXPECT_EQ(secret.stored, edit->text());
        // One mask character stands for one stored character, so the lengths agree although the
        // texts differ.
        EXPECT_EQ(secret.stored.size(), edit->displayText().size());
        EXPECT_FALSE(edit->displayText().contains(QRegularExpression("[a-z]"))) << edit->displayText().toStdString();

        edit->setFocus();
        // The focus change may need events to be processed first, so it is polled for up to 20
        // seconds. Keys typed too early would be tested without the editing state.
        ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 20000));
        // Nothing is selected or cleared beforehand. The check that follows expects the typed text
        // alone, so the first key has to replace the stored secret instead of extending it.
        QTest::keyClicks(edit, secret.typed);
        EXPECT_EQ(secret.typed, edit->displayText()) << "shown while typed";

        elsewhere->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !edit->hasFocus(); }, 20000));
        // text() still gives the real characters after the focus has gone. The mask affects
        // displayText() alone, so the two must now differ while their lengths stay equal.
        EXPECT_EQ(secret.typed, edit->text());
        EXPECT_NE(secret.typed, edit->displayText()) << "masked again after typing";
        EXPECT_EQ(secret.typed.size(), edit->displayText().size());
    }
}

// Pixels of the checked colour's hue in a picture of the button. The style shades the colour
// (lighter face, darker edge), so the hue is compared, not the exact value.
int GreenPixels(QWidget* button)
{
    // The hue comes to about 158 on Qt's scale of 0 to 359. That is far from both ends, so the
    // plain difference used below needs no handling for wrapping past 359.
    const int hue = QColor(33, 255, 173).hsvHue();
    const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            const QColor colour(image.pixel(x, y));
            // Greyish pixels are left out by the saturation limit, since their hue means little;
            // Qt gives -1 for a pure grey. The margin of 8 accepts roughly 150 to 166, which
            // covers the shades of the style.
            if (colour.hsvSaturation() > 80 && std::abs(colour.hsvHue() - hue) <= 8)
                ++count;
        }
    return count;
}

// Each button is measured released, checked and released again, so both a colour missing when
// checked and one that stays behind are caught. The limits are shares of the button's area, which
// leaves room for the icon and the edges.
TEST(CApplicationFormII, CheckedRaceControlButtonsArePaintedGreen)
{
    const std::vector<const char*> checkable = {"start", "lightsRed", "lightsWrongStart", "lightsBlack",
                                                "lightsAutostart", "endOfRun"};
    auto window = OwnWindow();
    window->resize(1136, 967);
    // The Timer page has to be in front before the window is shown, so that its buttons have their
    // real size when the area is computed.
    Must<QTabWidget>(*window, "tabWidget")->setCurrentWidget(Must<QWidget>(*window, "tabTimer"));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (const char* name : checkable)
    {
        SCOPED_TRACE(name);
        QToolButton* button = Must<QToolButton>(*window, name);
        ASSERT_NE(nullptr, button);
        // A button of 100 by 60 has 6000 pixels: fewer than 120 may be green while it is up, and
        // more than 2000 must be when it is checked.
        const int area = button->width() * button->height();
        EXPECT_LT(GreenPixels(button), area / 50) << "up";
        // setChecked changes the state without emitting clicked(), so a handler bound to that
        // signal does not run and just the painting is tested.
        button->setChecked(true);
        EXPECT_GT(GreenPixels(button), area / 3) << "checked";
        button->setChecked(false);
        EXPECT_LT(GreenPixels(button), area / 50) << "up again";
    }
    // The contrast case: a real mouse click on this button must leave it unchecked and without the
    // green.
    QToolButton* print = Must<QToolButton>(*window, "printLiveResults");
    ASSERT_NE(nullptr, print);
    QTest::mouseClick(print, Qt::LeftButton);
    EXPECT_FALSE(print->isChecked());
    EXPECT_LT(GreenPixels(print), print->width() * print->height() / 50);
}

// Switches the settings read by name, with no handler of the window bound to them.
TEST(CApplicationFormII, SwitchesWithoutHandlersCallNone)
{
    const std::vector<const char*> switches = {
        "flagToPit",          "flagToPitFinalsOnly",       "syncCompetitorsWithDecoder",
        "updateLoopData",     "startDecodersOnStart",      "startPublisherOnStart",
        "slaveToMaster",      "hideRecipientNames",        "publisherAcceptCommands",
        "printPreview",       "printShowOptions",          "printLaptimesAfterResults",
        "eventKeepText",      "competitorCardDirectPrinting", "printInsteadOfRegister",
        "uploadRentalResults", "uploadRaceResults",
    };
    auto window = OwnWindow();
    // Looking the buttons up as QAbstractButton lets check boxes and radio buttons share one loop.
    for (const char* name : switches)
    {
        QAbstractButton* button = Must<QAbstractButton>(*window, name);
        ASSERT_NE(nullptr, button);
        button->click();
        // One click must check the button, so each has to start unchecked. The state is read
        // before the next click because the two upload buttons belong to one exclusive choice:
        // clicking the second takes the check from the first.
        EXPECT_TRUE(button->isChecked()) << name;
    }
    for (const char* name : {"remoteControlKey", "primaryServer", "emailServer", "printFolder", "freeText"})
    {
        QLineEdit* edit = Must<QLineEdit>(*window, name);
        ASSERT_NE(nullptr, edit);
        // The typed text is not compared afterwards; this step just has to run through for each
        // field.
        QTest::keyClicks(edit, "x1");
    }
}

TEST(CApplicationFormII, LanguageListHoldsEnglishAndFinnishAndItsHandlerTakesTheText)
{
    auto window = OwnWindow();
    QComboBox* locale = Must<QComboBox>(*window, "locale");
    ASSERT_NE(nullptr, locale);
    // Stops the test on a different count, so the two item texts below are read from entries that
    // exist.
    ASSERT_EQ(2, locale->count());
    EXPECT_EQ(QString("en"), locale->itemText(0));
    EXPECT_EQ(QString("fi"), locale->itemText(1));
    // indexOfSlot gives -1 for an unknown signature. The names follow the on_object_signal pattern
    // that Qt connects by object name, so renaming a widget or its slot would silently undo the
    // binding.
    for (const char* slot : {"on_locale_currentIndexChanged(QString)", "on_defaultNationality_currentIndexChanged(QString)"})
        EXPECT_GE(window->metaObject()->indexOfSlot(slot), 0) << slot;
    // Its notice (after the display is final) is tested with the other option switches.
    locale->setCurrentIndex(1);
    EXPECT_EQ("fi", locale->currentText().toStdString());
    QComboBox* nationality = Must<QComboBox>(*window, "defaultNationality");
    ASSERT_NE(nullptr, nationality);
    // In an empty combo box the first added item becomes current. Moving to index 1 is therefore a
    // real change, which emits the signal that carries "SWE" to the handler.
    nationality->addItems({"FIN", "SWE"});
    nationality->setCurrentIndex(1);
    EXPECT_EQ("SWE", std::string(GetDefaultNationality().c_str()));
    // Both defaults are kept outside the window and would outlast it, so they are emptied again
    // for the tests that follow.
    SetDefaultNationality(CString());
    CTableEditor::SetDefaultNationality(CString());
}

// The same text is entered twice, once by the program and once by key presses. Qt emits textEdited
// for the second way alone, and the rows must react to that one only.
TEST(CApplicationFormII, ResultFilterFollowsTheUserNotTheProgram)
{
    auto window = OwnWindow();
    QLineEdit* filter = Must<QLineEdit>(*window, "resultSummaryFilter");
    CTableEditor* summary = Must<CTableEditor>(*window, "resultSummary");
    ASSERT_NE(nullptr, filter);
    ASSERT_NE(nullptr, summary);
    CRow columns;
    for (const char* name : {"type", "heat", "racinggroup", "name"})
        columns.Append(CString(name), CString(name), CVariant::string);
    // The columns are set before the rows go in, and each row is built from the same column list.
    summary->SetColumns(columns);
    for (const char* type : {"Heat", "Final"})
    {
        CRow row(columns);
        row["type"] = CVariant(CString(type));
        ASSERT_TRUE(summary->Insert(row));
    }
    filter->setText("fin");
    // Row 0 is "Heat", which does not contain "fin". It would be hidden by now if setText had
    // triggered the filter.
    EXPECT_TRUE(summary->IsRowVisible(0));
    filter->clear();
    QTest::keyClicks(filter, "fin");
    // Typing "fin" hides "Heat" and keeps "Final", which also shows that upper and lower case are
    // treated alike.
    EXPECT_FALSE(summary->IsRowVisible(0));
    EXPECT_TRUE(summary->IsRowVisible(1));
}

// The handlers that take a value or an item, run once by the user action that brings it.
TEST(CApplicationFormII, ValueAndListHandlersRunOncePerUserAction)
{
    struct SAction
    {
        const char* parent;
        const char* name;
        const char* handler;
    };
    const std::vector<SAction> lists = {
        {"widget_12", "typeList", "timerSchedule_currentRowChanged"},
    };
    auto window = OwnWindow();
    Must<QTabWidget>(*window, "tabWidget")->setCurrentWidget(Must<QWidget>(*window, "tabSetupWiget"));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    {
        // A step of the spin box.
        QWidget* parent = Must<QWidget>(*window, "groupBox_21");
        ASSERT_NE(nullptr, parent);
        QSpinBox* spin = parent->findChild<QSpinBox*>("constrRows", Qt::FindDirectChildrenOnly);
        ASSERT_NE(nullptr, spin);
        // The step is compared with whatever value the form starts with, so a new default does not
        // break the test as long as it is below the maximum.
        const int before = spin->value();
        QTest::keyClick(spin, Qt::Key_Up);
        EXPECT_EQ(before + 1, spin->value());
    }
    for (const SAction& a : lists)
    {
        QListWidget* list = Must<QListWidget>(*window, a.name);
        ASSERT_NE(nullptr, list);
        list->addItem("First");
        // The view has to handle the events posted by addItem before it knows where the item lies.
        // Without this the rectangle could be empty and the clicks would have no target.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QRect item = list->visualItemRect(list->item(0));
        ASSERT_FALSE(item.isEmpty()) << a.name;
        // The handler is built: it is seen by its scope's entry line.
        CLogCapture capture;
        // Logging has to be on before the click, since the handler is recognised by the line it
        // logs on entry.
        SetLoggingEnabled(true);
        // A double click as the view sees it: a press and release, then the second press.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
        int entries = 0;
        for (const std::string& line : CLogCapture::Texts())
            entries += line == std::string(a.handler) + " - IN";
        // The first press moves the current row from none to 0. The double click stays on that
        // row, so one entry is expected although the mouse is pressed several times.
        EXPECT_EQ(1, entries) << a.name;
    }
    QLineEdit* filter = Must<QLineEdit>(*window, "resultSummaryFilter");
    ASSERT_NE(nullptr, filter);
    // Typing into the filter.
    QTest::keyClick(filter, Qt::Key_A);
    // Disabled until logging is switched on: a click does nothing.
    // Enabled, its handler is built (the logger's switch, tested with the other options).
    QCheckBox* errorsOnly = Must<QCheckBox>(*window, "logErrorsOnly");
    ASSERT_NE(nullptr, errorsOnly);
    errorsOnly->click();
    EXPECT_FALSE(errorsOnly->isChecked());
    // Enabled directly, so the test does not need to go through the switch that normally unlocks
    // this option.
    errorsOnly->setEnabled(true);
    errorsOnly->click();
    EXPECT_TRUE(errorsOnly->isChecked());
    // The last click puts the option back to unchecked.
    errorsOnly->click();
}

TEST(CApplicationFormII, ConstructorSettingsPairLabelsWithFieldsRowByRow)
{
    auto window = OwnWindow();
    struct SFormRow
    {
        const char* label;
        const char* field;
    };
    const std::vector<SFormRow> rows = {
        {"label_43", "constrRows"}, {"label_44", "constrColumn"}, {"label_66", "constrQualify"}, {"label_67", "constrScoringModel"}};
    QGroupBox* box = Must<QGroupBox>(*window, "groupBox_21");
    ASSERT_NE(nullptr, box);
    // The cast gives null if the box uses another kind of layout, and the assertion then stops the
    // test before the rows are read.
    auto* form = qobject_cast<QFormLayout*>(box->layout());
    ASSERT_NE(nullptr, form);
    EXPECT_EQ(4, form->rowCount());
    for (int row = 0; row < static_cast<int>(rows.size()); ++row)
    {
        for (const auto& expected : {std::make_pair(rows[row].label, QFormLayout::LabelRole),
                                     std::make_pair(rows[row].field, QFormLayout::FieldRole)})
        {
            QWidget* widget = Must<QWidget>(*window, expected.first);
            ASSERT_NE(nullptr, widget);
            // For a widget that is not in the form, Qt sets the row to -1 and leaves the role
            // alone. These starting values match no expected row or role, so such a widget fails
            // both comparisons.
            int at = -1;
            QFormLayout::ItemRole role = QFormLayout::SpanningRole;
            form->getWidgetPosition(widget, &at, &role);
            EXPECT_EQ(row, at) << expected.first;
            EXPECT_EQ(expected.second, role) << expected.first;
        }
    }
}

TEST(CApplicationFormII, GridRowsLeftEmptyHoldNothing)
{
    auto window = OwnWindow();
    struct SEmpty
    {
        const char* owner;
        int row;
    };
    const std::vector<SEmpty> cases = {
        {"widget", 0},           {"groupBoxRaceEvents", 2}, {"groupBoxRaceEvents", 3}, {"primaryServerGroupBox", 0},
        {"groupBox_WebSettings", 1}, {"groupBox_printers", 1}, {"groupBox_printers", 3},
    };
    for (const SEmpty& c : cases)
    {
        QWidget* owner = Must<QWidget>(*window, c.owner);
        ASSERT_NE(nullptr, owner);
        auto* grid = qobject_cast<QGridLayout*>(owner->layout());
        ASSERT_NE(nullptr, grid) << c.owner;
        // Proves that the empty row is a gap and not the end of the grid: for row 3 there must be
        // at least five rows.
        EXPECT_GT(grid->rowCount(), c.row + 1) << c.owner << ": a later row is used";
        // itemAtPosition also finds an item that reaches into the cell from a neighbouring row or
        // column, so a spanning widget counts as filling the row.
        for (int column = 0; column < grid->columnCount(); ++column)
            EXPECT_EQ(nullptr, grid->itemAtPosition(c.row, column)) << c.owner << " row " << c.row << " column " << column;
    }
}

TEST(CApplicationFormII, LinksPointWhereTheySayAndOpenNothingByThemselves)
{
    auto window = OwnWindow();
    struct SLink
    {
        const char* name;
        const char* shown;
        const char* host;
        int port;
    };
    // QUrl::port() gives -1 when the address names no port, which is what the second link must
    // show.
    for (const SLink& c : {SLink{"label_49", "8080", "127.0.0.1", 8080}, SLink{"label_18", "lapwright.example", "lapwright.example", -1}})
    {
        SCOPED_TRACE(c.name);
        QLabel* label = Must<QLabel>(*window, c.name);
        ASSERT_NE(nullptr, label);
        // The pattern is anchored at both ends, so the whole label must be a single link. Group 1
        // is the target and group 2 the text the user sees.
        const QRegularExpressionMatch link =
            QRegularExpression("^<a href=\"([^\"]+)\">([^<]+)</a>$").match(label->text());
        ASSERT_TRUE(link.hasMatch()) << label->text().toStdString();
        const QUrl target(link.captured(1));
        EXPECT_EQ(QString(c.host), target.host());
        EXPECT_EQ(c.port, target.port());
        EXPECT_EQ(QString(c.shown), link.captured(2));
        // With this property off, QLabel emits linkActivated instead of opening the address
        // itself.
        EXPECT_FALSE(label->openExternalLinks());
    }
}

TEST(CApplicationFormII, SmallPropertiesOfTheSettingsAndAboutPages)
{
    auto window = OwnWindow();
    QLabel* folder = Must<QLabel>(*window, "logFileFolder");
    ASSERT_NE(nullptr, folder);
    EXPECT_TRUE(folder->font().italic());
    QLabel* versionTitle = Must<QLabel>(*window, "label_15");
    ASSERT_NE(nullptr, versionTitle);
    // The alignment is a set of flags, so just the right-hand bit is tested and a vertical flag
    // beside it does no harm.
    EXPECT_TRUE(versionTitle->alignment() & Qt::AlignRight);
    QWidget* sizes = Must<QWidget>(*window, "widget_17");
    ASSERT_NE(nullptr, sizes);
    EXPECT_EQ(11, sizes->layout()->contentsMargins().left());
    QSpinBox* font = sizes->findChild<QSpinBox*>("fontSize", Qt::FindDirectChildrenOnly);
    ASSERT_NE(nullptr, font);
    EXPECT_EQ(12, font->value());
    QPushButton* upload = Must<QPushButton>(*window, "uploadLapwright");
    ASSERT_NE(nullptr, upload);
    const QImage file(":/pictures/Lapwright.png");
    ASSERT_FALSE(file.isNull());
    EXPECT_EQ(QSize(256, 20), upload->iconSize());
    // The icon is asked for at the picture's own size, not at iconSize, so that scaling does not
    // blur the comparison.
    EXPECT_TRUE(picture::SamePicture(file, upload->icon().pixmap(file.size()).toImage()));
}

TEST(CApplicationFormII, PrinterPageHoldsTheHeaderAndFooterEditorsWithTheirForms)
{
    auto window = OwnWindow();
    QWidget* page = Must<QWidget>(*window, "tabSetupPrinter");
    ASSERT_NE(nullptr, page);
    const QList<CHeaderFooterEditor*> editors = page->findChildren<CHeaderFooterEditor*>();
    ASSERT_EQ(2, editors.size());
    QStringList names;
    for (CHeaderFooterEditor* editor : editors)
    {
        names << editor->objectName();
        // The form only: the start sets them up.
        EXPECT_EQ(0, editor->editorMode());
        for (int n = 1; n <= 10; ++n)
            EXPECT_NE(nullptr, editor->findChild<QToolButton*>(QString("sponsorButton_%1").arg(n))) << n;
    }
    // Sorted so that the result does not depend on the order in which the page holds its children.
    names.sort();
    EXPECT_EQ(QStringList({"documentFooter", "documentHeader"}), names);
}

// Pictures of the tabs inside the Results and Setup pages, taken on a real X server (Xvfb) and
// kept in the build folder (tests/screenshots/) for a person to look at; nothing compares their
// pixels. The pages themselves, on their first tabs, are pictured by the form's screenshot test.
const char* const kTabsFolderVariable = "LW_TAB_SCREENSHOT_DIR";

// The way to one inner tab: the page in the main tab widget, the tab widget inside that page, and
// the tab within it.
struct STabPicture
{
    const char* page;
    const char* tabs;
    const char* tab;
};

// Shared by the parent test and its child process: the child saves one picture per entry, and the
// parent deletes and later looks for the same set. A new entry is therefore covered on both sides.
const std::vector<STabPicture>& TabPictures()
{
    static const std::vector<STabPicture> pictures = {
        {"tabResults", "tabWidgetResults", "tab_18"},  {"tabResults", "tabWidgetResults", "tabChampionships"},
        {"tabSetupWiget", "tabSetup", "tabBasic"},     {"tabSetupWiget", "tabSetup", "tabAdvanced"},
        {"tabSetupWiget", "tabSetup", "tabSetupPrinter"},
    };
    return pictures;
}

// Both processes build their file names here, for example mainwindow-tabSetupWiget-tabBasic.png.
// The page and tab together must be unique, or one picture would overwrite another.
std::string TabPictureName(const STabPicture& picture)
{
    return std::string("mainwindow-") + picture.page + "-" + picture.tab + ".png";
}

// The child: only runs when the parent test started it under Xvfb.
TEST(CApplicationFormIIScreenshotChild, GrabsEveryTab)
{
    const char* folder = std::getenv(kTabsFolderVariable);
    // The variable is set in the parent's command line, so an ordinary run of the whole binary
    // ends here.
    if (!folder)
        GTEST_SKIP() << "run by SavesAPictureOfEveryTabUnderXvfb";
    TestApp();
    // The grab below reads the screen of an X server, so another Qt platform plugin would not give
    // the intended picture.
    ASSERT_EQ("xcb", QGuiApplication::platformName().toStdString());
    CApplication window(CApplication::FormOnly);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
    for (const STabPicture& picture : TabPictures())
    {
        QTabWidget* centre = Find<QTabWidget>(window, "tabWidget");
        QTabWidget* tabs = Find<QTabWidget>(window, picture.tabs);
        QWidget* page = Find<QWidget>(window, picture.page);
        QWidget* tab = Find<QWidget>(window, picture.tab);
        ASSERT_TRUE(centre && tabs && page && tab) << picture.tab;
        // The page and its inner tab both have to be in front, because the grab takes what is
        // visible on the screen.
        centre->setCurrentWidget(page);
        tabs->setCurrentWidget(tab);
        // A tab shown for the first time lays itself out on the posted layout requests.
        window.repaint();
        QCoreApplication::processEvents();
        // Takes the pixels from the screen, where QWidget::grab would render the widget anew.
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(window.winId());
        ASSERT_FALSE(shot.isNull()) << picture.tab;
        EXPECT_TRUE(shot.save(QString::fromStdString(std::string(folder) + "/" + TabPictureName(picture)), "PNG"));
    }
}

// Starts this same binary again under a virtual X server, limited to the child test, and then
// judges the run by its output and by the files it leaves.
TEST(CApplicationFormII, SavesAPictureOfEveryTabUnderXvfb)
{
    // The child process has the variable set, so this guard keeps it from starting a further
    // child.
    if (std::getenv(kTabsFolderVariable))
        GTEST_SKIP() << "inside the child";
    if (access("/usr/bin/xvfb-run", X_OK) != 0)
        GTEST_SKIP() << "xvfb-run (xvfb) is missing";
    const std::string folder = std::string(LW_TEST_BINARY_DIR) + "/screenshots";
    // The result is not looked at: the folder may already exist, and a folder that could not be
    // made shows up later as missing pictures.
    mkdir(folder.c_str(), 0755);
    // Pictures of an earlier run are removed first; otherwise they could satisfy the checks at the
    // end although the child saved nothing.
    for (const STabPicture& picture : TabPictures())
        unlink((folder + "/" + TabPictureName(picture)).c_str());

    // readlink does not add a terminating zero. The cleared buffer and the size reduced by one
    // guarantee it, even for a path that fills the buffer.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // X's client libraries keep memory to the end of the process: no leak check in the child.
    const std::string command = "/bin/sh '" LW_TEST_DATA_DIR "/xvfb_run.sh' '-screen 0 1280x1024x24' env QT_QPA_PLATFORM=xcb " +
                                std::string(kTabsFolderVariable) + "='" + folder + "' ASAN_OPTIONS=detect_leaks=0 '" +
                                self + "' --gtest_filter=CApplicationFormIIScreenshotChild.GrabsEveryTab 2>&1; echo \"exit=$?\"";
    // The shell prints the child's exit status as the last line and joins stderr to stdout, so
    // this one string holds both the verdict and the text for a failure message.
    const std::string output = CommandOutput(command);
    ASSERT_NE(std::string::npos, output.find("exit=0")) << output;
    // A skipped test also ends with exit status 0, so the status alone would not show that the
    // pictures were taken.
    ASSERT_EQ(std::string::npos, output.find("SKIPPED ]")) << output;
    for (const STabPicture& picture : TabPictures())
    {
        const QImage image(QString::fromStdString(folder + "/" + TabPictureName(picture)));
        EXPECT_FALSE(image.isNull()) << TabPictureName(picture) << "\n" << output;
        // A file that loads but has another size means the window was not shown at its full
        // expected size.
        EXPECT_EQ(QSize(1136, 967), image.size()) << TabPictureName(picture);
    }
}

} // namespace
