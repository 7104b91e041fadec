// A first start of the display's main window, without a settings file: its form as built and
// completed (texts, combo lists, start values, tabs, focus order) and what the window does.

#include "tests/display/MonitorTestKit.h"

#include "common/feeds/RaceControl.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QFile>
#include <QXmlStreamReader>
#include <QSerialPortInfo>
#include <QSpinBox>
#include <QTabWidget>

#include <set>

using namespace monitortest;

// Opens the main window with no settings file and compares it with literal lists of what the form
// should hold, then works its switches and script methods. Window() builds the form and applies
// the first-start values, so a test can read the widgets straight after it. Most checks find
// widgets by object name or through w.ui, and changes are made through the widgets so that their
// signals run. Where a method saves by itself, the file is dumped while the window is still open.
// The last test needs no window and compares the machine's addresses with those of the ip command.
class CMonitorStartTest : public CMonitorTest
{
};

namespace
{

// The order counts as much as the texts, because the settings file stores the index: 2 is "Title",
// 5 "Passing", 7 "Flags", 8 "Summary" and 22 the last. An item put in the middle would give saved
// files a different panel, so new kinds belong at the end.
const std::vector<std::string> kPanelKinds = {
    "Not selected", "Clock", "Title", "Start lights", "Remaining", "Passing", "On track", "Flags", "Summary",
    "Scrolling sponsors with clock", "Scrolling sponsors", "Automated panels", "Automated panels without flags",
    "Top-3", "Top-4", "Top-5", "Prev-3", "Prev-4", "Prev-5", "Schedule-3", "Schedule-4", "Schedule-5",
    "Summary of previous run"};

// Saved by index as well, from 0 for no operation to 21 for "Flag; White". Moving an item would
// change what a stored number means.
const std::vector<std::string> kOperations = {
    "", "Prepare", "Lights; Off", "Lights; Red", "Lights; Wrong start", "Lights; Autostart", "Lights; Orange",
    "Lights; Green", "Lights; Green blinking", "Lights; Yellow", "Lights; Yellow blinking", "Stop", "Flag; Off",
    "Flag; Yellow", "Flag; Red", "Flag; Green", "Flag; Oil", "Flag; Slow", "Flag; Checkered", "Flag; To pit",
    "Flag; Blue", "Flag; White"};

// The empty item in front makes index and number agree: index 0 is no point, index 12 shows "12",
// and the 31 items end with "30" at index 30.
std::vector<std::string> FlaggingPoints()
{
    std::vector<std::string> items = {""};
    for (int i = 1; i <= 30; ++i)
        items.push_back(std::to_string(i));
    return items;
}

// Collects the texts in index order, so that one comparison of vectors covers count, order and
// spelling. A combo without items gives an empty vector.
std::vector<std::string> Items(QComboBox* combo)
{
    std::vector<std::string> items;
    for (int i = 0; i < combo->count(); ++i)
        items.push_back(combo->itemText(i).toStdString());
    return items;
}

// Object names exactly as the form spells them, since they are compared with the form file and
// then used to look the widgets up.
const char* const kTabOrder[] = {
    "address", "panel1", "panel2", "panel3", "panel4", "panel5", "startMonitor", "openClient", "closeClient",
    "hidecursor", "fullscreen", "ontop", "frameless", "hideResultTitle", "hideResultHeader", "hideNumber",
    "secondaryDisplay", "autoStart", "disableAutoCheckered", "autohidePanels", "startWithGreenLights",
    "autoManualLaunch", "flaggingPoint", "stylesheet", "fixedLocation", "X", "Y", "width", "height",
    "cmdRaceStart", "cmdRaceStop", "externalCounterDisplayUsed", "externalCounterDisplayPort", "serialMode",
    "generateLogFile", "marginSize", "GPIO_5", "GPIO_Operation_5", "GPIO_Operation_2", "GPIO_Operation_1",
    "GPIO_1", "ledMatrix", "tabWidget", "GPIO_2", "GPIO_Operation_4", "GPIO_Operation_3", "GPIO_4",
    "stardLedTest", "ledSpeed", "stopLedTest", "ledWidth", "ledHeight", "panelWidth", "panelHeight", "boardType",
    "slowDownGPIO", "rowAddressType", "multiplexing", "chainLength", "horizontalPanels", "parallelChains",
    "rearrangePanels", "brightness", "grapFromScreen", "GPIO_3"};

} // namespace

TEST_F(CMonitorStartTest, FirstStartUsesTheExampleAddressTheTitlePassingFlagsAndSummaryAndOpensNoClient)
{
    CMonitor& w = Window();
    EXPECT_EQ("192.168.0.2", w.ui->address->text().toStdString());
    // The title alone on top, the last passing beside the flag, the live table below.
    const std::vector<std::string> panels = {w.ui->panel1->currentText().toStdString(),
                                             w.ui->panel2->currentText().toStdString(),
                                             w.ui->panel3->currentText().toStdString(),
                                             w.ui->panel4->currentText().toStdString(),
                                             w.ui->panel5->currentText().toStdString()};
    // As indexes these are 2, 0, 5, 7 and 8, the numbers that a save writes for the five panels.
    EXPECT_EQ((std::vector<std::string>{"Title", "Not selected", "Passing", "Flags", "Summary"}), panels);
    EXPECT_EQ(nullptr, w.client);
    // A null pointer alone would not show a client that was made and ended again during the start;
    // the count of clients made does.
    EXPECT_EQ(0, CFakeClient::Made());
    EXPECT_TRUE(w.ui->closeClient->isChecked());
    EXPECT_FALSE(w.ui->openClient->isChecked());
    EXPECT_FALSE(w.clientHandle().isConnected());
    EXPECT_TRUE(w.clientHandle().GetUrl().host.IsEmpty());
    EXPECT_EQ("Lapwright - Trackboard", w.windowTitle().toStdString());
    EXPECT_EQ("3.6.5", w.ui->version->text().toStdString());
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_EQ(QSize(1072, 956), w.size());
    EXPECT_EQ(200, w.messageTimer.interval());
    EXPECT_TRUE(w.messageTimer.isActive());
    // A single-shot timer fires once for each start, so whatever uses it has to start it again for
    // the next time.
    EXPECT_TRUE(w.remainingTimer.isSingleShot());
    // Nothing was there to read, so no file was written either.
    EXPECT_NE(0, access(UserFile("settings/monitor.bin").c_str(), F_OK));
}

TEST_F(CMonitorStartTest, ThreeTabsShowWithTheAboutTabCurrentAndTheRemoteControlGroupHidden)
{
    CMonitor& w = Window();
    QTabWidget* tabs = w.ui->tabWidget;
    ASSERT_EQ(3, tabs->count());
    EXPECT_EQ("Connection and display panels", tabs->tabText(0).toStdString());
    EXPECT_EQ("Monitor and view settings", tabs->tabText(1).toStdString());
    EXPECT_EQ("About ...", tabs->tabText(2).toStdString());
    EXPECT_EQ(2, tabs->currentIndex());
    // The index and the page are both checked, so a reordering of the tabs shows up even if index
    // 2 stays current.
    EXPECT_EQ(w.ui->tab_3, tabs->currentWidget());
    // The fourth page is not in the tab widget at all, which is why indexOf() gives -1 and the
    // count is three.
    EXPECT_EQ(-1, tabs->indexOf(w.ui->tab_4));
    EXPECT_TRUE(w.ui->remoteControl->isHidden());
    // The hidden controls are still there.
    EXPECT_NE(nullptr, w.findChild<QSpinBox*>("brightness"));
    // findChild() goes by parent and name, not by visibility, so code can go on using controls the
    // user does not see.
    EXPECT_NE(nullptr, w.findChild<QComboBox*>("GPIO_Operation_3"));
}

TEST_F(CMonitorStartTest, ComboListsAreThoseOfTheForm)
{
    CMonitor& w = Window();
    // Keyed by object name. For combos stored by index the order here is part of the file format;
    // for boardType and the GPIO combos the text is.
    const std::vector<std::pair<const char*, std::vector<std::string>>> lists = {
        {"panel1", kPanelKinds},
        {"panel2", kPanelKinds},
        {"panel3", kPanelKinds},
        {"panel4", kPanelKinds},
        {"panel5", kPanelKinds},
        {"flaggingPoint", FlaggingPoints()},
        {"stylesheet", {"Black", "White", "High contrast"}},
        {"serialMode",
         {"mode,remaining,carsOnTrack", "clock,remaining,runningGroup", "time,state,lights,fp,flag,remaining,group"}},
        {"boardType", {"regular", "adafruit-hat", "adafruit-hat-pwm"}},
        {"rowAddressType",
         {"DirectRowAddress", "ShiftRegisterRowAddress", "DirectABCDLineRowAddress", "ABCShiftRegisterRowAddress",
          "SM5266RowAddress"}},
        {"multiplexing", {}},
        {"GPIO_1", {"", "7", "8", "18", "24", "25"}},
        {"GPIO_2", {"", "7", "8", "18", "24", "25"}},
        {"GPIO_3", {"", "7", "8", "18", "24", "25"}},
        {"GPIO_4", {"", "7", "8", "18", "24", "25"}},
        {"GPIO_5", {"", "7", "8", "18", "24", "25"}},
        {"GPIO_Operation_1", kOperations},
        {"GPIO_Operation_2", kOperations},
        {"GPIO_Operation_3", kOperations},
        {"GPIO_Operation_4", kOperations},
        {"GPIO_Operation_5", kOperations},
    };
    for (const auto& list : lists)
    {
        SCOPED_TRACE(list.first);
        QComboBox* combo = w.findChild<QComboBox*>(list.first);
        // Stops here, because the next lines use the pointer.
        ASSERT_NE(nullptr, combo);
        EXPECT_EQ(list.second, Items(combo));
        // No item carries data: code goes by index or by text.
        for (int i = 0; i < combo->count(); ++i)
            EXPECT_FALSE(combo->itemData(i).isValid()) << i;
    }
    // Qt gives -1 for a combo without items, and that is also the value saved for it.
    EXPECT_EQ(-1, w.ui->multiplexing->currentIndex());
    // The list depends on the machine, so only the count is compared, and zero ports is a valid
    // result. Without a settings file no stored port name is added to it.
    EXPECT_EQ(QSerialPortInfo::availablePorts().size(), w.ui->externalCounterDisplayPort->count());
}

TEST_F(CMonitorStartTest, SpinBoxesSliderAndSwitchesStartAtTheirFormValues)
{
    CMonitor& w = Window();
    // One row for a spin box: its range, start value, step and whether the user may change it.
    struct SSpin
    {
        const char* name;
        int minimum, maximum, value, step;
        bool enabled;
    };
    // The panel sizes go in steps of 4, so from 8 the arrows give 12, 16 and so on up to 64.
    // ledWidth and ledHeight are disabled because they follow from the panel values.
    const SSpin spins[] = {
        {"marginSize", 10, 200, 120, 1, true},   {"chainLength", 1, 10, 1, 1, true},
        {"parallelChains", 1, 3, 1, 1, true},    {"brightness", 10, 100, 100, 1, true},
        {"horizontalPanels", 1, 99, 1, 1, true}, {"slowDownGPIO", 0, 10, 0, 1, true},
        {"panelWidth", 8, 64, 8, 4, true},       {"panelHeight", 8, 64, 8, 4, true},
        {"ledWidth", 8, 1024, 8, 1, false},      {"ledHeight", 8, 1024, 8, 1, false},
    };
    for (const SSpin& s : spins)
    {
        SCOPED_TRACE(s.name);
        QSpinBox* spin = w.findChild<QSpinBox*>(s.name);
        ASSERT_NE(nullptr, spin);
        EXPECT_EQ(s.minimum, spin->minimum());
        EXPECT_EQ(s.maximum, spin->maximum());
        EXPECT_EQ(s.value, spin->value());
        EXPECT_EQ(s.step, spin->singleStep());
        EXPECT_EQ(s.enabled, spin->isEnabled());
    }
    EXPECT_EQ(0, w.ui->ledSpeed->minimum());
    EXPECT_EQ(500, w.ui->ledSpeed->maximum());
    EXPECT_EQ(250, w.ui->ledSpeed->value());
    EXPECT_FALSE(w.ui->stopLedTest->isEnabled());
    EXPECT_FALSE(w.ui->RMonitorStream->isChecked());
    // Closed: the address and the RMonitor switch may be changed.
    w.messageLoop();
    // messageLoop() is called directly, so the test need not wait for the 200 ms timer.
    EXPECT_TRUE(w.ui->RMonitorStream->isEnabled());
    EXPECT_TRUE(w.ui->address->isEnabled());
    // This mode shows the characters while they are typed and masks them otherwise.
    EXPECT_EQ(QLineEdit::PasswordEchoOnEdit, w.ui->remoteControlKey->echoMode());
    EXPECT_TRUE(w.ui->remoteControlKey->text().isEmpty());
}

TEST_F(CMonitorStartTest, FormDeclaresTheFocusOrderAndEveryStopIsAWidgetOfTheWindow)
{
    // The form's tab stops as the form file lists them (setupUi sets them in this order; Qt
    // then moves whole tab pages along with the tab widget, so the chain itself is Qt's).
    QFile form(QStringLiteral(LW_SOURCE_DIR "/display/CMonitor.ui"));
    ASSERT_TRUE(form.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&form);
    std::vector<std::string> stops;
    // readElementText() moves the reader on to the end of the element, so the next readNext() goes
    // on behind it and no tab stop is read twice.
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("tabstop"))
            stops.push_back(xml.readElementText().toStdString());
    // atEnd() is also true after a parse error. Without this check a broken form file would show
    // up merely as a list that is too short.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(std::vector<std::string>(std::begin(kTabOrder), std::end(kTabOrder)), stops);
    CMonitor& w = Window();
    for (const std::string& name : stops)
    {
        QWidget* widget = w.findChild<QWidget*>(QString::fromStdString(name));
        ASSERT_NE(nullptr, widget) << name;
        // A widget with NoFocus could be listed as a stop and still never be reached with the Tab
        // key.
        EXPECT_NE(Qt::NoFocus, widget->focusPolicy()) << name;
    }
    // The first stops follow each other in the chain.
    QWidget* at = w.ui->address;
    for (const char* name : {"panel1", "panel2", "panel3", "panel4", "panel5"})
    {
        // Moves one step for each name, so this checks direct neighbours: address to panel1,
        // panel1 to panel2, up to panel5.
        at = at->nextInFocusChain();
        EXPECT_EQ(name, at->objectName().toStdString());
    }
}

TEST_F(CMonitorStartTest, PanelFramesTakeTheirColourFromTheChosenKind)
{
    CMonitor& w = Window();
    // The first start put a kind into places 1, 3, 4 and 5 and left the second not selected.
    for (QWidget* frame : {w.ui->widget1, w.ui->widget3, w.ui->widget4, w.ui->widget5})
        EXPECT_EQ("background-color: lightgray;", frame->styleSheet().toStdString())
            << frame->objectName().toStdString();
    EXPECT_EQ("background-color: gray;", w.ui->widget2->styleSheet().toStdString());
    // Any kind but index 0 counts as chosen; 3 is "Start lights". The colour has to change at
    // once, without saving or loading.
    w.ui->panel2->setCurrentIndex(3);
    EXPECT_EQ("background-color: lightgray;", w.ui->widget2->styleSheet().toStdString());
    // Going back to 0 shows that the gray is set again and is not just the state the form starts
    // with.
    w.ui->panel2->setCurrentIndex(0);
    EXPECT_EQ("background-color: gray;", w.ui->widget2->styleSheet().toStdString());
}

TEST_F(CMonitorStartTest, FixedLocationSwitchEnablesThePlacementFieldsAndLedSizeFollowsThePanels)
{
    CMonitor& w = Window();
    // The switch starts unchecked, so this is a real change and its signal is sent. Setting a box
    // to the state it already has sends none.
    w.ui->fixedLocation->setChecked(true);
    for (QLineEdit* field : {w.ui->X, w.ui->Y, w.ui->width, w.ui->height})
        EXPECT_TRUE(field->isEnabled()) << field->objectName().toStdString();
    w.ui->fixedLocation->setChecked(false);
    for (QLineEdit* field : {w.ui->X, w.ui->Y, w.ui->width, w.ui->height})
        EXPECT_FALSE(field->isEnabled()) << field->objectName().toStdString();

    // The LED size is read after all five values are set, as it depends on each of them.
    w.ui->panelWidth->setValue(32);
    w.ui->panelHeight->setValue(16);
    w.ui->chainLength->setValue(4);
    w.ui->horizontalPanels->setValue(2);
    w.ui->parallelChains->setValue(3);
    // The width is panelWidth times horizontalPanels: 32 * 2 = 64.
    EXPECT_EQ(64, w.ui->ledWidth->value());
    // A chain of 4 panels laid 2 abreast makes 4 / 2 = 2 rows, and 3 parallel chains of 16 pixel
    // panels give 16 * 3 * 2 = 96.
    EXPECT_EQ(16 * 3 * (4 / 2), w.ui->ledHeight->value());
}

TEST_F(CMonitorStartTest, LogSwitchTurnsTheLogOnAndShowsItsFile)
{
    CMonitor& w = Window();
    w.ui->generateLogFile->setChecked(true);
    EXPECT_TRUE(IsLoggingEnabled());
    // The field shows the path that the log itself reports, so the user can find the file that is
    // being written.
    EXPECT_EQ(Utf8(GetLogFileName()), w.ui->logFileFolder->text().toStdString());
    EXPECT_TRUE(w.ui->logFileFolder->font().italic());
    w.ui->generateLogFile->setChecked(false);
    EXPECT_FALSE(IsLoggingEnabled());
}

TEST_F(CMonitorStartTest, ScriptFunctionMethodsReadAndSetTheFormAndSave)
{
    CMonitor& w = Window();
    w.setDisplayText(CString("Welcome to the track"));
    EXPECT_EQ("Welcome to the track", w.ui->fixedText->text().toStdString());
    EXPECT_EQ("Welcome to the track", Utf8(w.getDisplayText()));
    // The file is read while the window is open, so the method must have saved by itself.
    // Comparing the compact JSON checks kind and value together.
    EXPECT_EQ("[\"str\",\"Welcome to the track\"]",
              QJsonDocument(Dump(UserFile("settings/monitor.bin")).value("fixedText").toArray())
                  .toJson(QJsonDocument::Compact)
                  .toStdString());
    // The script's panel is the third place: index 7, "Flags", ends up under the key "panel3".
    w.selectPanel(7);
    EXPECT_EQ(7, w.getSelectedPanel());
    EXPECT_EQ(7, Dump(UserFile("settings/monitor.bin")).value("panel3").toArray().at(1).toInt());
    EXPECT_TRUE(w.getAutoCheckered());
    // The method and the check box have opposite senses: automatic checkered off means that
    // "disableAutoCheckered" is checked.
    w.setAutoCheckered(false);
    EXPECT_TRUE(w.ui->disableAutoCheckered->isChecked());
    EXPECT_FALSE(w.getAutoCheckered());
    // Not saved.
    EXPECT_EQ("FALSE",
              Dump(UserFile("settings/monitor.bin")).value("disableAutoCheckered").toArray().at(1).toString().toStdString());
    EXPECT_EQ(UserFile("logs/x.txt"), Utf8(w.getHomePath(CString("logs/x.txt"))));
    EXPECT_EQ(Utf8(w.getClientAddress()), getMyIPAddress().toStdString());
    EXPECT_EQ("192.168.0.2", Utf8(w.getServerAddress()));
    EXPECT_FALSE(w.restartRequested);
    // Only the request is checked here: the call raises the flag.
    w.restartClient();
    EXPECT_TRUE(w.restartRequested);
}

TEST_F(CMonitorStartTest, RemoteControlKeyFieldRefusesAShortKeyWhereItIsTypedAndSaysTheMinimum)
{
    CMonitor& w = Window();
    w.show();
    // 17 characters, so long enough. Set by code before any typing, it is the key that the field
    // falls back to below.
    w.ui->remoteControlKey->setText(QStringLiteral("pit-lane-key-0042"));
    EXPECT_EQ(w.ui->remoteControlKey->parentWidget(), w.ui->remoteControlKeyHint->parentWidget());
    EXPECT_TRUE(w.ui->remoteControlKeyHint->isHidden());
    w.ui->remoteControlKey->clear();
    // 11 characters, one below the minimum. Real key strokes are needed because QLineEdit sends
    // textEdited for typing but not for setText().
    QTest::keyClicks(w.ui->remoteControlKey, QStringLiteral("short-key-1"));
    EXPECT_FALSE(w.ui->remoteControlKeyHint->isHidden());
    EXPECT_EQ("At least 12 characters: a shorter key is not used", w.ui->remoteControlKeyHint->text().toStdString());
    // "Start monitor" takes the focus: the field is left first.
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    // Sent straight to the field, so the result does not depend on whether the desktop gives the
    // window the focus.
    QApplication::sendEvent(w.ui->remoteControlKey, &out);
    // Leaving the field puts the last accepted key back in place of the short one, and the hint
    // changes from a warning to a report.
    EXPECT_EQ("pit-lane-key-0042", w.ui->remoteControlKey->text().toStdString());
    EXPECT_EQ("At least 12 characters: the shorter key was not taken",
              w.ui->remoteControlKeyHint->text().toStdString());
    // What is saved and used is the key the field kept.
    w.saveSettings();
    // Read from the configuration and not from the field, to show that saving hands the kept key
    // on to its user.
    EXPECT_TRUE(CWebConfig::GetControlKey().Matches(CString("pit-lane-key-0042")));
}

TEST_F(CMonitorStartTest, MachineAddressesAreTheIpv4OnesButLoopbackAsTheIpCommandListsThem)
{
    // The ip command's global and link IPv4 addresses, the independent reading.
    const std::string listed = RunCommand("ip -4 -o addr show 2>/dev/null | awk '{print $4}' | cut -d/ -f1");
    // Sets, because the two sources may list the addresses in a different order and the command
    // may name one twice.
    std::set<std::string> expected;
    size_t at = 0;
    while (at < listed.size())
    {
        // A last line without a line feed gives npos here; substr() then takes the rest, and the
        // step below sets "at" to the end so that the loop stops.
        const size_t end = listed.find('\n', at);
        const std::string address = listed.substr(at, end - at);
        if (!address.empty() && address.rfind("127.", 0) != 0)
            expected.insert(address);
        at = end == std::string::npos ? listed.size() : end + 1;
    }
    std::set<std::string> found;
    // With no address the text is empty; skipping empty parts then gives an empty list and not one
    // empty name.
    const QStringList parts = getMyIPAddress().split(QStringLiteral(", "), Qt::SkipEmptyParts);
    for (const QString& part : parts)
        found.insert(part.toStdString());
    EXPECT_EQ(expected, found);
    // The set has swallowed repeats, so equal counts prove that the function names no address
    // twice.
    EXPECT_EQ(static_cast<size_t>(parts.size()), found.size());
}
