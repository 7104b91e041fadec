// The decoder settings dialog on the real decoder-type file, as the main window parses it: its
// form, what each decoder type shows, the copies between record and screen, the data connector's
// defaults from the registry settings; and the two openers of the main window's decoder list.
// (Named to sort after the form tests: it uses the pump's kit.)

#include "timing/dialogs/CDecoderSettingsEditor.h"
#include "common/decoders/CDecoderSettings.h"
#include "common/script/CElementNode.h"
#include "tests/timing/EventPumpTestKit.h"
#include "timing/window/TimingEntry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace eventpump;

namespace
{

// The nine group boxes of the form. The type table and the no-type test loop over this list, so a
// group added to the form goes unchecked there until it is named here. The form test keeps its own
// list with the titles.
const char* const kGroups[] = {"decoderBasic",      "decoderNetwork",   "decoderSerial",
                               "decoderCredentials", "decoderSyncData", "decoderSyncConfig",
                               "decoderRfid",       "decoderSimulator", "serverAddress"};

// A fixed list makes the port box the same on every machine. The order counts: /dev/ttyS0 is
// first, and a new serial decoder is expected to store the first port. /dev/ttyUSB7 is left out on
// purpose, as it plays the port that is not present.
QStringList TwoPorts()
{
    return {QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")};
}
QStringList NoPorts()
{
    return {};
}

// The decoder-type file as the main window reads it at start.
void LoadTypes(CConfig& types)
{
    // The file sits in Qt's resource system, so the registration has to come before the open of
    // the ":/" path. The ASSERT macros need a function that returns void, which is why the result
    // goes out through the parameter. A failure ends only this helper, not the test that called
    // it.
    registerResources();
    QFile resource(QStringLiteral(":/config/decoders.conf"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    ASSERT_TRUE(types.LoadAscii(toCString(QString::fromUtf8(resource.readAll()))));
}

// Finds a descendant by its object name, at any depth. It gives null both when the name is unknown
// and when the widget is not a T. Many tests use the pointer at once, so a renamed widget crashes
// them; the form test, which asserts the pointers first, names the widget that is gone.
template <class T> T* Child(QWidget& dialog, const char* name)
{
    return dialog.findChild<T*>(QString::fromLatin1(name));
}

// The item texts in box order, so that a comparison also notices a changed order.
QStringList Entries(QComboBox* box)
{
    QStringList entries;
    for (int i = 0; i < box->count(); ++i)
        entries << box->itemText(i);
    return entries;
}

// Every saved field with its name, for comparisons that say which one differs.
std::vector<std::pair<std::string, std::string>> Fields(const CDecoderSettings& s)
{
    // Widening to long long lets one lambda take the int, unsigned and bool fields alike; a bool
    // comes out as "0" or "1".
    auto n = [](long long v) { return std::to_string(v); };
    // A new saved field needs a row here as well, or the round trip over all types will not notice
    // its loss.
    return {{"type", n(s.type)},
            {"location", n(s.location)},
            {"timeline", n(s.timeline)},
            {"username", s.username.c_str()},
            {"password", s.password.c_str()},
            {"address", s.address.c_str()},
            {"port", n(s.port)},
            {"loopId", n(s.loopId)},
            {"msOffset", n(s.msOffset)},
            {"simuMinLaptime", n(s.simuMinLaptime)},
            {"simuTimelines", n(s.simuTimelines)},
            {"simuTransponders", n(s.simuTransponders)},
            {"ant1", n(s.ant1)},
            {"ant2", n(s.ant2)},
            {"ant3", n(s.ant3)},
            {"ant4", n(s.ant4)},
            {"beep", n(s.beep)},
            {"power", n(s.power)},
            {"region", n(s.region)},
            {"triggerTime", n(s.triggerTime)},
            {"syncCompetitorData", n(s.syncCompetitorData)}};
}

std::string SectionText(const CDecoderSettings& settings)
{
    CConfig config;
    // The section name is fixed because only the text matters: two records that save alike give
    // equal strings, so one comparison before and after covers everything that Save writes.
    settings.Save(CString("decoder_0"), config);
    return config.toAsciiExact().c_str();
}

// Fixture for the dialog on its own, without the main window. Each test gets the decoder types
// freshly parsed and the two fixed serial ports. Run plays one whole session on a record and
// Choose picks a type by the text the operator sees.
class CDecoderEditorTest : public settingswindow::CSettingsWindowTest
{
protected:
    void SetUp() override
    {
        CSettingsWindowTest::SetUp();
        LoadTypes(types);
        // Set before any dialog is built, since the port box is filled from the lister. The
        // setting is static and outlives the test, so TearDown has to take it back.
        CDecoderSettingsEditor::setSerialPortLister(&TwoPorts);
    }
    void TearDown() override
    {
        // Null brings back the system's own port list, as the last test of this fixture relies on.
        CDecoderSettingsEditor::setSerialPortLister(nullptr);
        CSettingsWindowTest::TearDown();
    }

    // The dialog on the record, the operator's actions, then OK (or Cancel); the run's result.
    int Run(CDecoderSettings& settings, bool& flag, std::function<void(CDecoderSettingsEditor&)> act,
            bool ok = true)
    {
        // The dialog is neither shown nor run in an event loop: the actions and the button click
        // happen directly on it. Hence the tests ask isHidden, which reports a widget's own hide
        // state, and not isVisible, which is false for everything in a window that was never
        // shown.
        CDecoderSettingsEditor dialog(types, settings, flag, nullptr);
        act(dialog);
        Child<QPushButton>(dialog, ok ? "OK" : "Cancel")->click();
        // QDialog starts with the result 0, which equals Rejected. A refused OK therefore returns
        // something other than Accepted, and no second click is needed to close the dialog.
        return dialog.result();
    }
    void Choose(QWidget& dialog, const char* type)
    {
        QComboBox* box = Child<QComboBox>(dialog, "decoderType");
        // findText gives -1 for an unknown text; the assertion then stops the helper before the
        // box is cleared by that index. The numbers of the types stay out of the tests this way,
        // except in the table that checks them.
        const int index = box->findText(QString::fromLatin1(type));
        ASSERT_GE(index, 0) << type;
        box->setCurrentIndex(index);
    }

    CConfig types;
};

// Pins the form in its untouched state: object names, texts, entries, ranges and presets. The
// other tests reach the widgets through these names, so a failure here often explains failures
// further down.
TEST_F(CDecoderEditorTest, TheFormCarriesEveryNamedWidgetWithItsTextsAndEntries)
{
    CDecoderSettings settings;
    bool flag = false;
    CDecoderSettingsEditor dialog(types, settings, flag, nullptr);
    EXPECT_EQ(QStringLiteral("Decoder Settings Editor"), dialog.windowTitle());
    EXPECT_FALSE(dialog.windowIcon().isNull());
    EXPECT_TRUE(dialog.isModal());

    struct SCombo
    {
        const char* name;
        QStringList entries;
        bool editable;
    };
    // Gives "SF" and then "1" to "20", 21 entries, so the index of a timeline equals its number
    // and "SF" is 0. The loops are "0" to "10", 11 entries.
    QStringList timelines{"SF"}, loops;
    for (int i = 1; i <= 20; ++i)
        timelines << QString::number(i);
    for (int i = 0; i <= 10; ++i)
        loops << QString::number(i);
    // The order of the entries is part of the check, as a box that is not editable starts on its
    // first entry. That is why "30" leads the power and lap time lists and "Automatic" the
    // transponders, ahead of values that would sort before them: a fresh dialog shows "30 3
    // Automatic".
    const SCombo combos[] = {
        {"decoderLocation", {"Timeline", "PitIN", "PitOUT", "Registration", "Red line", "Yellow line"}, false},
        {"decoderTimeline", timelines, false},
        {"decoderLoopId", loops, true},
        {"decoderSerialPort", {"/dev/ttyS0", "/dev/ttyUSB0"}, false},
        {"decoderRfidRegion", {"Select region ...", "CH#1", "EU", "Ukraine", "US", "Peru", "Korean", "CH#2"}, false},
        {"decoderRfidPower", {"30", "1", "5", "10", "15", "20", "25"}, false},
        {"decoderRfidTrigger", {"1000", "1", "100", "500", "1500", "2000", "2500", "3000", "3500"}, false},
        {"decoderSimuLaptime", {"30", "10", "20", "40", "50", "60", "70"}, false},
        {"decoderSimuTimelines", {"3", "1", "2", "4", "5"}, false},
        {"decoderSimuTransponders",
         {"Automatic", "5", "2", "10", "15", "20", "25", "30", "35", "40", "50", "60", "70", "80", "90", "100", "1"},
         false},
    };
    for (const SCombo& c : combos)
    {
        QComboBox* box = Child<QComboBox>(dialog, c.name);
        // Stops at a missing box, since Entries would follow the null pointer.
        ASSERT_NE(nullptr, box) << c.name;
        EXPECT_EQ(c.entries, Entries(box)) << c.name;
        EXPECT_EQ(c.editable, box->isEditable()) << c.name;
    }
    QComboBox* type = Child<QComboBox>(dialog, "decoderType");
    ASSERT_NE(nullptr, type);
    EXPECT_FALSE(type->isEditable());
    // Indexes 0 to 25: the "Decoder ..." entry that stands for no type, and 25 real types.
    EXPECT_EQ(26, type->count());

    const std::pair<const char*, const char*> groups[] = {
        {"decoderBasic", "Basic settings"},         {"decoderNetwork", "Network settings"},
        {"serverAddress", "Server address"},        {"decoderSerial", "Serial port"},
        {"decoderCredentials", "Credentials"},      {"decoderSyncData", "Data synchronization"},
        {"decoderSyncConfig", "Configuration synchronization"}, {"decoderRfid", "RFID settings"},
        {"decoderSimulator", "Simulator settings"}};
    for (const auto& g : groups)
    {
        QGroupBox* group = Child<QGroupBox>(dialog, g.first);
        ASSERT_NE(nullptr, group) << g.first;
        EXPECT_EQ(QString::fromLatin1(g.second), group->title()) << g.first;
    }
    const std::pair<const char*, const char*> checks[] = {
        {"syncCompetitorsWithDecoder", "Syncronize competitor data"},
        {"updateLoopData", "Update loop data to decoder"},
        {"decoderRfidAnt1", "Ant#1"}, {"decoderRfidAnt2", "Ant#2"}, {"decoderRfidAnt3", "Ant#3"},
        {"decoderRfidAnt4", "Ant#4"}, {"decoderRfidBeep", "Beep"}};
    for (const auto& c : checks)
    {
        QCheckBox* box = Child<QCheckBox>(dialog, c.first);
        ASSERT_NE(nullptr, box) << c.first;
        EXPECT_EQ(QString::fromLatin1(c.second), box->text()) << c.first;
    }
    const std::pair<const char*, const char*> labels[] = {{"decoderTimelineLabel", "Order of timeline"},
                                                          {"decoderOffsetLabel", "Passing offset"},
                                                          {"decoderOffsetLabel2", "ms"}};
    for (const auto& l : labels)
    {
        QLabel* label = Child<QLabel>(dialog, l.first);
        ASSERT_NE(nullptr, label) << l.first;
        EXPECT_EQ(QString::fromLatin1(l.second), label->text()) << l.first;
    }
    // The heading is searched by its text and bold font rather than by an object name; one label
    // that has both is enough.
    bool boldTypeLabel = false;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        boldTypeLabel = boldTypeLabel || (label->text() == QLatin1String("Decoder type") && label->font().bold());
    EXPECT_TRUE(boldTypeLabel);

    QSpinBox* offset = Child<QSpinBox>(dialog, "decoderOffset");
    ASSERT_NE(nullptr, offset);
    // A QSpinBox pulls a value outside its range to the nearest end, so offsets in test records
    // have to lie between 0 and 1000 to come back unchanged. They need not be multiples of 10, as
    // the step applies only to stepping.
    EXPECT_EQ(0, offset->minimum());
    EXPECT_EQ(1000, offset->maximum());
    EXPECT_EQ(10, offset->singleStep());
    EXPECT_FALSE(offset->toolTip().isEmpty());
    // The address field has a preset text while the port field starts empty. The port is filled
    // when a type that names one is chosen, which the next test checks.
    EXPECT_EQ(QStringLiteral("192.168.0.250"), Child<QLineEdit>(dialog, "decoderAddress")->text());
    EXPECT_EQ(QStringLiteral("IP address"), Child<QLineEdit>(dialog, "decoderAddress")->toolTip());
    EXPECT_EQ(QStringLiteral("Port"), Child<QLineEdit>(dialog, "decoderPort")->toolTip());
    EXPECT_TRUE(Child<QLineEdit>(dialog, "decoderPort")->text().isEmpty());
    EXPECT_EQ(QLineEdit::Password, Child<QLineEdit>(dialog, "decoderPassword")->echoMode());
    for (const char* name : {"URL", "decoderUsername"})
        EXPECT_NE(nullptr, Child<QLineEdit>(dialog, name)) << name;
    EXPECT_EQ(QStringLiteral("OK"), Child<QPushButton>(dialog, "OK")->text());
    EXPECT_EQ(QStringLiteral("Cancel"), Child<QPushButton>(dialog, "Cancel")->text());
}

// What each type shows in a fresh dialog, written from the description of the types.
TEST_F(CDecoderEditorTest, EachTypeShowsExactlyItsGroupsPortAndSimulatorValues)
{
    // Port: "" not named (left as it was), "-" hidden, "+" shown, a number shown with it.
    struct SType
    {
        const char* text;
        std::set<std::string> groups;
        const char* port;
        const char* simulator; // laptime, timelines, transponders
    };
    // The first entries of the three simulator boxes. Only the Simulator row differs from this,
    // with 10 transponders in place of "Automatic".
    const char* const fresh = "30 3 Automatic";
    // The position of a row is the type's code and also its index in the type box. For example,
    // row 3 is the network P3 type, which the configuration texts further down write as "type =
    // 3". A new type belongs at the index of its code, not at any free place.
    const std::vector<SType> table = {
        {"Decoder ...", {}, "", fresh},
        {"Simulator", {"decoderSimulator"}, "", "30 3 10"},
        {"Lapwright V2", {"decoderBasic", "decoderSerial"}, "+", fresh},
        {"MyLaps P3 (network)", {"decoderBasic", "decoderNetwork"}, "5403", fresh},
        {"MyLaps P3 (serial)", {"decoderBasic", "decoderSerial"}, "5403", fresh},
        {"WEER CRS-100", {"decoderBasic", "decoderSerial"}, "", fresh},
        {"AMB-20, AMB-130", {"decoderBasic", "decoderSerial"}, "", fresh},
        {"TranX-2 (network)", {"decoderBasic", "decoderNetwork"}, "5400", fresh},
        {"TranX-2 (serial)", {"decoderBasic", "decoderSerial"}, "5400", fresh},
        {"AMB-P98", {"decoderBasic", "decoderSerial"}, "", fresh},
        {"UHF-CRC16 RFID (network)", {"decoderBasic", "decoderNetwork", "decoderRfid"}, "27011", fresh},
        {"UHF-CRC16 RFID (serial)", {"decoderBasic", "decoderSerial", "decoderRfid"}, "", fresh},
        {"LapSnapper", {"decoderBasic", "decoderNetwork", "decoderSyncConfig"}, "-", fresh},
        {"MyLaps X2 Server", {"decoderNetwork", "decoderCredentials", "decoderSyncData", "decoderSyncConfig"}, "-",
         fresh},
        {"MyLaps X2 Decoder", {"decoderBasic"}, "", fresh},
        {"UHF-CRC8 (network)", {"decoderBasic", "decoderNetwork"}, "27011", fresh},
        {"UHF-CRC8 (serial)", {"decoderBasic", "decoderSerial"}, "", fresh},
        // The label of the maker's own web decoder service is this deployment's.
        {"Lap-Wright Online (network)", {"decoderBasic", "decoderNetwork"}, "-", fresh},
        {"UHF-LLRP (network)", {"decoderBasic", "decoderNetwork"}, "-", fresh},
        {"deHaardt Xtra.Timing Host (network)", {"decoderNetwork"}, "-", fresh},
        {"deHaardt Xtra.Timing Host (serial)", {"decoderSerial"}, "-", fresh},
        {"deHaardt Xtra.Sector Beacon", {"decoderBasic"}, "", fresh},
        {"UHF-CRC8-V2 (network)", {"decoderBasic", "decoderNetwork", "decoderRfid"}, "60000", fresh},
        {"UHF-CRC8-V2 (serial)", {"decoderBasic", "decoderSerial", "decoderRfid"}, "", fresh},
        {"DataSync Connector", {"decoderCredentials", "decoderSyncData", "serverAddress"}, "", fresh},
        {"RMonitor Stream Reader", {"decoderNetwork", "decoderSyncData"}, "50000", fresh},
    };
    ASSERT_EQ(26u, table.size());
    for (size_t code = 0; code < table.size(); ++code)
    {
        const SType& t = table[code];
        CDecoderSettings settings;
        bool flag = false;
        // A new dialog for each row, because a type that names no port leaves the field as it was.
        // In a shared dialog, the 5403 of row 4 would still stand in the field at row 5 and the
        // check for an empty text would fail.
        CDecoderSettingsEditor dialog(types, settings, flag, nullptr);
        QComboBox* type = Child<QComboBox>(dialog, "decoderType");
        ASSERT_EQ(QString::fromLatin1(t.text), type->itemText(static_cast<int>(code))) << code;
        type->setCurrentIndex(static_cast<int>(code));
        // Checks both directions: a listed group has to be shown and an unlisted one hidden.
        for (const char* group : kGroups)
            EXPECT_EQ(t.groups.count(group) == 1, !Child<QWidget>(dialog, group)->isHidden())
                << t.text << ": " << group;
        // The port's own hide state is checked apart from that of the network group. The serial P3
        // type, for instance, hides decoderNetwork and is still expected to have the port field
        // not hidden, with 5403 in it.
        QLineEdit* port = Child<QLineEdit>(dialog, "decoderPort");
        // Held as a std::string so that the comparisons below look at the characters and not at
        // pointers.
        const std::string expected = t.port;
        if (expected == "-")
            EXPECT_TRUE(port->isHidden()) << t.text;
        else if (expected == "+")
            EXPECT_FALSE(port->isHidden()) << t.text;
        else if (!expected.empty())
        {
            EXPECT_FALSE(port->isHidden()) << t.text;
            EXPECT_EQ(QString::fromStdString(expected), port->text()) << t.text;
        }
        // In these three cases the type puts no number into the field, so it keeps the empty text
        // of a fresh dialog. For "" the field's visibility is left unchecked, as such a type says
        // nothing about it.
        if (expected.empty() || expected == "-" || expected == "+")
            EXPECT_TRUE(port->text().isEmpty()) << t.text;
        const QString simulator = Child<QComboBox>(dialog, "decoderSimuLaptime")->currentText() + " " +
                                  Child<QComboBox>(dialog, "decoderSimuTimelines")->currentText() + " " +
                                  Child<QComboBox>(dialog, "decoderSimuTransponders")->currentText();
        EXPECT_EQ(QString::fromLatin1(t.simulator), simulator) << t.text;
    }
}

// Ties the type file to the form: a misspelt key in the file, or a widget renamed in the code,
// would otherwise just have no effect.
TEST_F(CDecoderEditorTest, EveryFlagKeyButTheTwoWithoutEffectNamesAWidget)
{
    CDecoderSettings settings;
    bool flag = false;
    CDecoderSettingsEditor dialog(types, settings, flag, nullptr);
    int sections = 0, keys = 0;
    const CElement key(CString("decoderType"), CTokens::LABEL);
    // From each type's identifier, the statements after it.
    for (CElementNode* statement = types.Find(key, CString(",")); statement;
         statement = types.FindNext(key, CString(",")))
    {
        ++sections;
        for (; statement; statement = statement->next)
        {
            const QString name = toQString(statement->toString(false));
            // These two keys must have no widget. The comparison works both ways, so adding a
            // widget with one of these names fails the test just as a missing widget for another
            // key does.
            const bool none = name == QLatin1String("decoderButtons") || name == QLatin1String("decoderLoopID");
            EXPECT_EQ(none, dialog.findChild<QWidget*>(name) == nullptr) << name.toStdString();
            ++keys;
        }
    }
    // Without the counts the test would pass if the search found nothing. More than 26 * 9 = 234
    // keys means more than nine statements per type on average.
    EXPECT_EQ(26, sections);
    EXPECT_GT(keys, 26 * 9);
}

TEST_F(CDecoderEditorTest, TheLocationShowsTheTimelineOnlyAtTheTimelineAndHidesTheOffsetAtRegistration)
{
    CDecoderSettings settings;
    bool flag = false;
    CDecoderSettingsEditor dialog(types, settings, flag, nullptr);
    QComboBox* location = Child<QComboBox>(dialog, "decoderLocation");
    // Counting down gives each index a real change even when the box starts at 0, where
    // setCurrentIndex(0) would emit no signal. It also proves the way back: the offset has to
    // reappear on going from 3 (Registration) to 2, and the timeline on reaching 0.
    for (int index = 5; index >= 0; --index)
    {
        location->setCurrentIndex(index);
        for (const char* name : {"decoderTimeline", "decoderTimelineLabel"})
            EXPECT_EQ(index == 0, !Child<QWidget>(dialog, name)->isHidden()) << index << name;
        for (const char* name : {"decoderOffset", "decoderOffsetLabel", "decoderOffsetLabel2"})
            EXPECT_EQ(index != 3, !Child<QWidget>(dialog, name)->isHidden()) << index << name;
    }
}

// Per type, a record with every key set comes back as it went in: the dialog changes nothing
// the operator did not change, whatever the type shows.
TEST_F(CDecoderEditorTest, EveryTypeOpenedAndAcceptedUnchangedGivesItsRecordBack)
{
    for (int code = 1; code < 26; ++code)
    {
        // The values differ from what a fresh dialog or the type would put in: port 4321 is no
        // type's port, and lap time 40, power 15 and trigger 1500 are not the first entries of
        // their boxes. A field that is not loaded, or is overwritten by the type's proposal,
        // therefore shows up as a difference.
        CDecoderSettings stored;
        stored.type = code;
        stored.location = LocationRedLine;
        stored.timeline = 3;
        stored.username = CString("op \"one\"");
        stored.password = CString("pw-of-the-decoder");
        // Serves serial and network types alike: it is one of the two listed ports, and for the
        // other types it is plain text in a field.
        stored.address = CString("/dev/ttyUSB0");
        stored.port = 4321;
        stored.loopId = 7;
        stored.msOffset = 250;
        stored.simuMinLaptime = 40;
        stored.simuTimelines = 2;
        stored.simuTransponders = 15;
        // Antennas 1 and 3 are set while 2 and 4 stay at their defaults, so a mix-up between
        // neighbours would be noticed.
        stored.ant1 = true;
        stored.ant3 = true;
        stored.beep = true;
        stored.power = 15;
        stored.region = 4;
        stored.triggerTime = 1500;
        stored.syncCompetitorData = true;
        CDecoderSettings settings = stored;
        bool flag = true;
        ASSERT_EQ(QDialog::Accepted, Run(settings, flag, [](CDecoderSettingsEditor&) {}));
        EXPECT_TRUE(flag);
        // The one exception: for this type the dialog stores location 0 and not the record's red
        // line. Other types without the basic group, such as the Simulator, are expected to keep
        // the stored location although it is not on view.
        if (code == DecoderX2Server)
            stored.location = 0;
        EXPECT_EQ(Fields(stored), Fields(settings)) << "type " << code;
    }
}

TEST_F(CDecoderEditorTest, CancelAfterATypeChangeLeavesRecordAndFlagAsTheyWere)
{
    CDecoderSettings settings;
    settings.type = DecoderP3Network;
    settings.address = CString("10.0.0.5");
    settings.port = 5403;
    settings.password = CString("kept");
    // Taken before the dialog opens. The actions then change the type, the password and the flag,
    // so a copy made before OK would show in the text or in the flag.
    const std::string before = SectionText(settings);
    bool flag = false;
    EXPECT_EQ(QDialog::Rejected, Run(
                                     settings, flag,
                                     [&](CDecoderSettingsEditor& d)
                                     {
                                         Choose(d, "MyLaps X2 Server");
                                         Child<QLineEdit>(d, "decoderPassword")->setText("other");
                                         Child<QCheckBox>(d, "updateLoopData")->setChecked(true);
                                     },
                                     false));
    EXPECT_EQ(before, SectionText(settings));
    EXPECT_FALSE(flag);
}

TEST_F(CDecoderEditorTest, OKWritesTheUpdateLoopDataChoice)
{
    // The flag is no part of the record; it goes in and out through its own reference. Starting
    // from true shows that the box takes it over, and the check between the uncheck and the click
    // shows that only OK writes it back.
    CDecoderSettings settings;
    bool flag = true;
    CDecoderSettingsEditor dialog(types, settings, flag, nullptr);
    EXPECT_TRUE(Child<QCheckBox>(dialog, "updateLoopData")->isChecked());
    Child<QCheckBox>(dialog, "updateLoopData")->setChecked(false);
    EXPECT_TRUE(flag);
    Child<QPushButton>(dialog, "OK")->click();
    EXPECT_FALSE(flag);
}

TEST_F(CDecoderEditorTest, NoTypeHidesEveryGroupAndGivesTypeZero)
{
    CDecoderSettings settings;
    bool flag = false;
    EXPECT_EQ(QDialog::Accepted, Run(settings, flag,
                                     [&](CDecoderSettingsEditor& d)
                                     {
                                         // Looked at twice: as the dialog opens on an empty
                                         // record, and after a detour over the Simulator, whose
                                         // group has to disappear again on the way back to no
                                         // type.
                                         for (const char* group : kGroups)
                                             EXPECT_TRUE(Child<QWidget>(d, group)->isHidden()) << group;
                                         Choose(d, "Simulator");
                                         Choose(d, "Decoder ...");
                                         for (const char* group : kGroups)
                                             EXPECT_TRUE(Child<QWidget>(d, group)->isHidden()) << group;
                                     }));
    EXPECT_EQ(0, settings.type);
}

TEST_F(CDecoderEditorTest, ANewSimulatorTakesTheTypesProposedValues)
{
    CDecoderSettings settings;
    bool flag = false;
    // The record starts without a type, so the values come from choosing one. The 10 transponders
    // are the type's proposal, since the box by itself would have given "Automatic".
    Run(settings, flag, [&](CDecoderSettingsEditor& d) { Choose(d, "Simulator"); });
    EXPECT_EQ(DecoderSimulator, settings.type);
    EXPECT_EQ(30, settings.simuMinLaptime);
    EXPECT_EQ(3, settings.simuTimelines);
    EXPECT_EQ(10u, settings.simuTransponders);
    EXPECT_EQ(LocationTimingLine, settings.location);

    // "Automatic" is 0.
    Run(settings, flag,
        [&](CDecoderSettingsEditor& d) { Child<QComboBox>(d, "decoderSimuTransponders")->setCurrentIndex(0); });
    EXPECT_EQ(0u, settings.simuTransponders);
}

TEST_F(CDecoderEditorTest, RegistrationHidesTheOffsetAndStillStoresIt)
{
    CDecoderSettings settings;
    settings.type = DecoderP3Network;
    settings.msOffset = 120;
    bool flag = false;
    Run(settings, flag,
        [&](CDecoderSettingsEditor& d)
        {
            // Index 3 is Registration. Hiding the spin box must not empty it: the 120 loaded from
            // the record is still read from it on OK.
            Child<QComboBox>(d, "decoderLocation")->setCurrentIndex(3);
            EXPECT_TRUE(Child<QWidget>(d, "decoderOffset")->isHidden());
        });
    EXPECT_EQ(LocationRegistration, settings.location);
    EXPECT_EQ(120, settings.msOffset);
}

// The form has two address fields, URL for the data connector and decoderAddress for network
// types, but the record has only one address. The type at the moment of OK decides which field is
// read; with the wrong one the connector's old server address would be stored. The record had no
// port, so the 50000 comes from choosing the type.
TEST_F(CDecoderEditorTest, FromTheDataConnectorToTheStreamReaderTheNetworkAddressAndItsPortAreStored)
{
    CDecoderSettings settings;
    settings.type = DecoderDataConnector;
    settings.address = CString("https://data.example");
    bool flag = false;
    Run(settings, flag,
        [&](CDecoderSettingsEditor& d)
        {
            EXPECT_EQ(QStringLiteral("https://data.example"), Child<QLineEdit>(d, "URL")->text());
            Choose(d, "RMonitor Stream Reader");
            Child<QLineEdit>(d, "decoderAddress")->setText("10.0.0.9");
        });
    EXPECT_EQ(DecoderRMonitorReader, settings.type);
    EXPECT_EQ(std::string("10.0.0.9"), settings.address.c_str());
    EXPECT_EQ(50000, settings.port);
}

// Covers the conversion alone. LapSnapper hides the port field, so the range check for a visible
// port does not step in and OK is accepted in each case.
TEST_F(CDecoderEditorTest, ATextThatIsNotANumberGivesZero)
{
    // The loop id box is editable; a port field that is hidden (LapSnapper) is not checked either.
    struct SCase
    {
        const char* port;
        const char* loop;
        int portValue;
        // "12a" has to give 0 and not 12: the whole text must be a number. Blanks around it are
        // allowed, so " 80 " gives 80.
        int loopValue;
    } cases[] = {{"12a", "12a", 0, 0}, {"", "", 0, 0}, {"x", "4", 0, 4}, {"5403", "-", 5403, 0}, {" 80 ", "10", 80, 10}};
    for (const SCase& c : cases)
    {
        CDecoderSettings settings;
        settings.type = DecoderLapSnapper;
        // Both start at 99, which is none of the expected results, so a 0 afterwards was written
        // by the dialog and was not there from the start.
        settings.port = 99;
        settings.loopId = 99;
        bool flag = false;
        EXPECT_EQ(QDialog::Accepted, Run(settings, flag,
                                         [&](CDecoderSettingsEditor& d)
                                         {
                                             Child<QLineEdit>(d, "decoderPort")->setText(c.port);
                                             Child<QComboBox>(d, "decoderLoopId")->setEditText(c.loop);
                                         }));
        EXPECT_EQ(c.portValue, settings.port) << c.port;
        EXPECT_EQ(c.loopValue, settings.loopId) << c.loop;
    }
    // None of the cases may have raised a message.
    EXPECT_TRUE(answers.asked.empty());
}

// A port the operator sees is one he can use: typing takes digits only, and OK refuses anything
// outside 1 to 65535 with the field named, leaving the record as it was.
TEST_F(CDecoderEditorTest, AShownPortTakesDigitsOnlyAndOKRefusesAPortOutOfRange)
{
    struct SCase
    {
        const char* type;
        const char* port;
        // Zero can mark a refusal because it is not a valid port itself. The cases stand on both
        // sides of each limit: "0" is refused and "1" stored, "65535" stored and "65536" refused.
        int stored; // 0: refused
    } cases[] = {{"MyLaps P3 (network)", "abc", 0},   {"MyLaps P3 (network)", "", 0},
                 {"MyLaps P3 (network)", "0", 0},     {"MyLaps P3 (network)", "65536", 0},
                 {"MyLaps P3 (network)", "12a", 0},   {"TranX-2 (network)", "-1", 0},
                 {"RMonitor Stream Reader", "99999", 0}, {"MyLaps P3 (network)", "1", 1},
                 {"MyLaps P3 (network)", "65535", 65535}, {"UHF-CRC8-V2 (network)", " 5999 ", 5999}};
    for (const SCase& c : cases)
    {
        // The messages add up over the cases, and the comparison below expects exactly one.
        answers.asked.clear();
        CDecoderSettings settings;
        bool flag = false;
        const int result = Run(settings, flag,
                               [&](CDecoderSettingsEditor& d)
                               {
                                   Choose(d, c.type);
                                   Child<QLineEdit>(d, "decoderAddress")->setText("127.0.0.1");
                                   // QLineEdit lets setText put in a text that typing could not
                                   // produce, so a limit on the keys is not enough and OK has to
                                   // check the value itself.
                                   Child<QLineEdit>(d, "decoderPort")->setText(c.port);
                               });
        if (c.stored)
        {
            EXPECT_EQ(QDialog::Accepted, result) << c.port;
            EXPECT_EQ(c.stored, settings.port) << c.port;
            EXPECT_TRUE(answers.asked.empty()) << c.port;
        }
        else
        {
            EXPECT_NE(QDialog::Accepted, result) << c.port;
            // The type was changed in the dialog before the refusal, so a record that still has
            // type 0 shows that nothing at all was copied, not just that the port was left out.
            EXPECT_EQ(0, settings.type) << c.port;
            EXPECT_EQ(0, settings.port) << c.port;
            EXPECT_EQ(answers.asked, (std::vector<std::string>{"warning Decoder Settings Editor: "
                                                               "Port: give a number from 1 to 65535."}))
                << c.port;
        }
    }

    // Keys typed into the field: the letters do not land.
    CDecoderSettings settings;
    bool flag = false;
    Run(settings, flag,
        [&](CDecoderSettingsEditor& d)
        {
            Choose(d, "MyLaps P3 (network)");
            QLineEdit* port = Child<QLineEdit>(d, "decoderPort");
            // Choosing the type has put 5403 into the field, which would otherwise mix with the
            // typed digits.
            port->clear();
            // Sent as key events, so each character passes the field's input check one by one. Of
            // "a5b9c9-9x" the digits 5, 9, 9 and 9 remain, and the minus sign is dropped like the
            // letters.
            QTest::keyClicks(port, "a5b9c9-9x");
            EXPECT_EQ(QStringLiteral("5999"), port->text());
        });
    EXPECT_EQ(5999, settings.port);
}

// An unplugged adapter does not move the decoder to another device.
TEST_F(CDecoderEditorTest, AStoredSerialPortThatIsNotPresentIsOfferedAndKept)
{
    CDecoderSettings settings;
    settings.type = DecoderP3Serial;
    settings.address = CString("/dev/ttyUSB7");
    bool flag = false;
    Run(settings, flag,
        [&](CDecoderSettingsEditor& d)
        {
            QComboBox* ports = Child<QComboBox>(d, "decoderSerialPort");
            // The stored port is added behind the present ones, so the first entry, which new
            // decoders get, stays the same.
            EXPECT_EQ(QStringList({"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB7"}), Entries(ports));
            EXPECT_EQ(QStringLiteral("/dev/ttyUSB7"), ports->currentText());
        });
    EXPECT_EQ(std::string("/dev/ttyUSB7"), settings.address.c_str());

    // A listed port is selected as it is; a new serial decoder gets the first port.
    settings.address = CString("/dev/ttyUSB0");
    // Two entries and not three: a stored port that is on the list already is not added a second
    // time.
    Run(settings, flag, [&](CDecoderSettingsEditor& d)
        { EXPECT_EQ(2, Child<QComboBox>(d, "decoderSerialPort")->count()); });
    EXPECT_EQ(std::string("/dev/ttyUSB0"), settings.address.c_str());
    CDecoderSettings added;
    Run(added, flag, [&](CDecoderSettingsEditor& d) { Choose(d, "AMB-P98"); });
    EXPECT_EQ(std::string("/dev/ttyS0"), added.address.c_str());

    // A network decoder's address is not offered as a port.
    CDecoderSettings network;
    network.type = DecoderP3Network;
    network.address = CString("10.0.0.5");
    // The record's address belongs to a network type, so it must not turn up among the ports.
    // After the change to a serial type the first port is stored and the old network address is
    // gone.
    Run(network, flag,
        [&](CDecoderSettingsEditor& d)
        {
            EXPECT_EQ(2, Child<QComboBox>(d, "decoderSerialPort")->count());
            Choose(d, "MyLaps P3 (serial)");
        });
    EXPECT_EQ(std::string("/dev/ttyS0"), network.address.c_str());
}

TEST_F(CDecoderEditorTest, WithNoSerialPortANewSerialDecoderStoresAnEmptyAddress)
{
    // Replaces the lister from SetUp, and has to do so before Run builds the dialog. TearDown
    // takes this one back too.
    CDecoderSettingsEditor::setSerialPortLister(&NoPorts);
    CDecoderSettings settings;
    bool flag = false;
    Run(settings, flag, [&](CDecoderSettingsEditor& d) { Choose(d, "WEER CRS-100"); });
    EXPECT_EQ(DecoderWeer, settings.type);
    EXPECT_TRUE(settings.address.IsEmpty());
}

TEST_F(CDecoderEditorTest, ANewDataConnectorProposesTheRegistrySettings)
{
    struct SCase
    {
        bool set;
        // What stands in the username field before the type is chosen. An empty field is filled
        // with the registry account and its password. With "own" in it, the server address is
        // still proposed, but the name stays and the password remains empty, so the registry's
        // password is not paired with another account.
        const char* typedUsername;
        const char* url;
        const char* username;
        const char* password;
    } cases[] = {
        {true, "", "https://registry.example", "track 7", "s3cret pw"},
        {true, "own", "https://registry.example", "own", ""},
        {false, "", "", "", ""},
    };
    for (const SCase& c : cases)
    {
        // Each case starts from an empty store; otherwise the last one, which expects no
        // proposals, would still see the settings of the case before.
        settingsStore().clear();
        if (c.set)
        {
            setSetting(QStringLiteral("registryDefaultUrl"), QStringLiteral("https://registry.example"));
            setSetting(QStringLiteral("registryDefaultAccount"), QStringLiteral("track 7"));
            ASSERT_TRUE(setSecretSetting(QStringLiteral("registryDefaultPassword"), QStringLiteral("s3cret pw")));
        }
        CDecoderSettings settings;
        bool flag = false;
        Run(settings, flag,
            [&](CDecoderSettingsEditor& d)
            {
                // Has to come before the type is chosen, because the proposals are made at that
                // moment and depend on this text.
                Child<QLineEdit>(d, "decoderUsername")->setText(c.typedUsername);
                Choose(d, "DataSync Connector");
                EXPECT_EQ(QString::fromLatin1(c.url), Child<QLineEdit>(d, "URL")->text()) << c.typedUsername;
                EXPECT_EQ(QString::fromLatin1(c.username), Child<QLineEdit>(d, "decoderUsername")->text());
                EXPECT_EQ(QString::fromLatin1(c.password), Child<QLineEdit>(d, "decoderPassword")->text());
            });
        EXPECT_EQ(std::string(c.url), settings.address.c_str());
        EXPECT_EQ(std::string(c.username), settings.username.c_str());
        EXPECT_EQ(std::string(c.password), settings.password.c_str());
    }
    // A stored connector keeps its own server address.
    setSetting(QStringLiteral("registryDefaultUrl"), QStringLiteral("https://registry.example"));
    CDecoderSettings stored;
    stored.type = DecoderDataConnector;
    stored.address = CString("https://own.example");
    stored.username = CString("me");
    bool flag = false;
    Run(stored, flag, [](CDecoderSettingsEditor&) {});
    EXPECT_EQ(std::string("https://own.example"), stored.address.c_str());
    EXPECT_EQ(std::string("me"), stored.username.c_str());
}

TEST_F(CDecoderEditorTest, TheDialogLogsNoPassword)
{
    // With logging on there are lines to search; the scopes check at the end makes sure of it.
    SetLoggingEnabled(true);
    CDecoderSettings settings;
    settings.type = DecoderX2Server;
    settings.username = CString("x2-user");
    settings.password = CString("x2-pass-never-logged");
    bool flag = false;
    // Two passwords pass through the dialog, the stored one on loading and the typed one on OK,
    // and neither may appear in a log line.
    Run(settings, flag, [](CDecoderSettingsEditor& d) { Child<QLineEdit>(d, "decoderPassword")->setText("typed-pass"); });
    EXPECT_EQ(std::string("typed-pass"), settings.password.c_str());
    bool scopes = false;
    for (const std::string& line : settingswindow::LogLines())
    {
        EXPECT_EQ(std::string::npos, line.find("x2-pass")) << line;
        EXPECT_EQ(std::string::npos, line.find("typed-pass")) << line;
        // Proves that the function copying the screen into the record did log. Without this, an
        // empty log would pass the test.
        scopes = scopes || line.find("getDecoderSettingsFromScreen") != std::string::npos;
    }
    EXPECT_TRUE(scopes);
}

TEST_F(CDecoderEditorTest, TheSystemsListNamesDevicesThatExist)
{
    // Asks the real machine, so the list may well be empty; the loop then has nothing to check and
    // only the comparison below counts.
    for (const QString& port : CDecoderSettingsEditor::systemSerialPorts())
    {
        EXPECT_TRUE(port.startsWith(QLatin1String("/dev/tty"))) << port.toStdString();
        EXPECT_TRUE(QFileInfo::exists(port)) << port.toStdString();
    }
    // Without a lister of its own the dialog offers the system's list.
    CDecoderSettingsEditor::setSerialPortLister(nullptr);
    CDecoderSettings settings;
    bool flag = false;
    CDecoderSettingsEditor dialog(types, settings, flag, nullptr);
    EXPECT_EQ(CDecoderSettingsEditor::systemSerialPorts(), Entries(Child<QComboBox>(dialog, "decoderSerialPort")));
}

// The main window's openers, with a dialog handler acting for the operator.
class CDecoderOpenerTest : public CPumpTest, public CDialogHandler
{
protected:
    void SetUp() override
    {
        CPumpTest::SetUp();
        CDecoderSettingsEditor::setSerialPortLister(&TwoPorts);
        // The fixture is its own dialog handler. From here on the main window's dialogs arrive in
        // the overrides below, where the test acts for the operator.
        setDialogHandler(this);
    }
    void TearDown() override
    {
        // Done first, and while this object still exists, so that nothing in the rest of the
        // clean-up reaches a handler that is about to be destroyed.
        setDialogHandler(&answers);
        CDecoderSettingsEditor::setSerialPortLister(nullptr);
        DeleteDecoders();
        CPumpTest::TearDown();
    }

    // Keeps only the text and drops the title, so the expected strings are shorter than those in
    // the dialog tests.
    void warning(QWidget*, const QString&, const QString& text) override { warnings.push_back(text.toStdString()); }
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton) override
    {
        return QMessageBox::Yes;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, int) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int) override { return {}; }
    int exec(QDialog* dialog) override
    {
        // Stands in for the modal loop: the dialog is counted, handled and closed by a direct
        // click, and the opener gets the result at once. Any other kind of dialog fails the test
        // and is answered with Rejected.
        ++runs;
        CDecoderSettingsEditor* editor = qobject_cast<CDecoderSettingsEditor*>(dialog);
        EXPECT_NE(nullptr, editor);
        if (!editor)
            return QDialog::Rejected;
        EXPECT_EQ(window.get(), editor->parentWidget());
        // An empty act means that the button is pressed on the dialog just as it opened.
        if (act)
            act(*editor);
        Child<QPushButton>(*editor, ok ? "OK" : "Cancel")->click();
        // After a refused OK this is still the initial result and not Accepted, so the opener has
        // to treat the session as not confirmed.
        return editor->result();
    }

    void Configure(const char* text)
    {
        // Brings the configuration in memory, the saved setting and the visible list to the same
        // state. The tests compare the last two afterwards, so all three steps are needed before
        // the opener runs.
        app().decoderConfiguration.Clear();
        ASSERT_TRUE(app().decoderConfiguration.LoadAscii(CString(text)));
        app().saveDecoderConfiguration();
        app().showDecoders();
    }
    CConfig& Stored()
    {
        // Parses the saved setting anew on each call, so the tests see what was really stored and
        // not what the application holds in memory. The returned reference is to a member that the
        // next call fills again.
        stored.Clear();
        EXPECT_TRUE(stored.LoadAscii(toCString(getSecretSetting(QStringLiteral("decoders")))));
        return stored;
    }
    CDecoderSettings Section(CConfig& config, int n)
    {
        CDecoderSettings settings;
        // A section that is missing fails here with its number, and the caller goes on with a
        // default record.
        EXPECT_TRUE(settings.Load(CDecoderSettings::SectionName(n), config)) << n;
        return settings;
    }
    // Static, so that lambdas without a capture can call it. Unlike the helper of the other
    // fixture it does not assert: an unknown text gives index -1, which leaves the box without a
    // selection.
    static void Choose(QWidget& dialog, const char* type)
    {
        QComboBox* box = Child<QComboBox>(dialog, "decoderType");
        box->setCurrentIndex(box->findText(QString::fromLatin1(type)));
    }
    std::vector<std::pair<unsigned, unsigned>> Loops(CQuietDecoder* running)
    {
        std::vector<std::pair<unsigned, unsigned>> seen;
        CEvent event;
        // Empties the decoder's queue and keeps only the loop events, in the order they were sent.
        // Each call thus reports just what has come in since the call before.
        while (running->GetOwnQueue().Pop(event))
            if (event.type == CEvent::Loop)
                seen.emplace_back(event.decoderInfo.location, event.decoderInfo.loopId);
        return seen;
    }

    std::function<void(CDecoderSettingsEditor&)> act;
    bool ok = true;
    // Counts the dialogs opened, so that a test can tell a dialog that was cancelled from one that
    // never opened.
    int runs = 0;
    std::vector<std::string> warnings;
    CConfig stored;
};

TEST_F(CDecoderOpenerTest, ADecoderAddedAfterTwoRowsIsTheThirdSection)
{
    // Two sections are numbered 0 and 1, so the added decoder has to become decoder_2 and row 2 of
    // the list. The first one is read back afterwards to show that it was not overwritten.
    Configure("decoder_0 { type = 3; address = \"a\"; } decoder_1 { type = 3; address = \"b\"; }");
    act = [this](CDecoderSettingsEditor& d) { Choose(d, "Simulator"); };
    ui().addNewDecoder->click();
    EXPECT_EQ(1, runs);
    ASSERT_EQ(3, ui().decoderList->count());
    EXPECT_EQ(QStringLiteral("SF: Simulator, Best laptime=30 sec, Timelines=3, Transponders=10"),
              ui().decoderList->item(2)->text());
    const CDecoderSettings added = Section(Stored(), 2);
    EXPECT_EQ(DecoderSimulator, added.type);
    EXPECT_EQ(10u, added.simuTransponders);
    EXPECT_EQ(std::string("a"), Section(Stored(), 0).address.c_str());
    EXPECT_TRUE(warnings.empty());
}

// The operator's way: a port that is no number is refused by name and nothing is stored; a
// right one is stored and the list line says where the decoder is.
TEST_F(CDecoderOpenerTest, ANetworkDecoderIsStoredOnlyWithAPortAndItsLineShowsAddressAndPort)
{
    const char* port = "abc";
    // The port is captured by reference, so the same action serves both attempts: the later
    // assignment changes what the next dialog is given.
    act = [&port](CDecoderSettingsEditor& d)
    {
        Choose(d, "MyLaps P3 (network)");
        Child<QLineEdit>(d, "decoderAddress")->setText("127.0.0.1");
        Child<QLineEdit>(d, "decoderPort")->setText(port);
    };
    ui().addNewDecoder->click();
    EXPECT_EQ(0, ui().decoderList->count());
    EXPECT_EQ(warnings, (std::vector<std::string>{"Port: give a number from 1 to 65535."}));
    port = "5999";
    ui().addNewDecoder->click();
    ASSERT_EQ(1, ui().decoderList->count());
    EXPECT_EQ(QStringLiteral("SF: MyLaps P3 (network), Address='127.0.0.1', Port='5999'"),
              ui().decoderList->item(0)->text());
    EXPECT_EQ(5999, Section(Stored(), 0).port);
    // Still the single warning of the first attempt, so the second went through without one.
    EXPECT_EQ(1u, warnings.size());
}

TEST_F(CDecoderOpenerTest, CancelOrNoTypeStoresNothing)
{
    Configure("decoder_0 { type = 3; address = \"a\"; }");
    // The raw saved value, to be compared after three sessions that must all leave it alone: a
    // cancelled addition, a cancelled edit and an OK without a type.
    const std::string before = getSetting(QStringLiteral("decoders")).toString().toStdString();
    ok = false;
    act = [](CDecoderSettingsEditor& d) { Choose(d, "Simulator"); };
    ui().addNewDecoder->click();
    ui().decoderList->setCurrentRow(0);
    // Emits the list's signal directly, which is enough to reach the opener. A real double click
    // with the mouse is played in the last test.
    ui().decoderList->doubleClicked(ui().decoderList->model()->index(0, 0));
    ok = true;
    act = nullptr; // OK on "Decoder ...": type 0
    ui().addNewDecoder->click();
    EXPECT_EQ(3, runs);
    EXPECT_EQ(1, ui().decoderList->count());
    EXPECT_EQ(before, getSetting(QStringLiteral("decoders")).toString().toStdString());
    EXPECT_EQ(DecoderP3Network, Section(Stored(), 0).type);
}

TEST_F(CDecoderOpenerTest, TheSavedSettingsHoldTheDecoderPasswordOnlyProtected)
{
    act = [](CDecoderSettingsEditor& d)
    {
        Choose(d, "MyLaps X2 Server");
        Child<QLineEdit>(d, "decoderUsername")->setText("x2-operator");
        Child<QLineEdit>(d, "decoderPassword")->setText("plain-x2-secret");
    };
    ui().addNewDecoder->click();
    ASSERT_EQ(1, ui().decoderList->count());
    EXPECT_EQ(std::string("plain-x2-secret"), Section(Stored(), 0).password.c_str());
    EXPECT_EQ(0, Section(Stored(), 0).location);
    // Up to here the password was read back through the settings in memory; now they go to the
    // file, and the file's content is examined.
    app().SaveSettings();
    const QJsonObject saved = Dump("file", UserFile("settings/translator.bin"));
    const QString text = saved.value("decoders").toArray()[1].toString();
    // The user name stays readable, which proves that this is the right text. In place of the
    // password there has to be the "lwsec1:" mark of a protected value.
    EXPECT_TRUE(text.contains(QStringLiteral("x2-operator"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("lwsec1:"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("plain-x2-secret"))) << text.toStdString();
    // The window and the logger are closed before the files are searched, so whatever they write
    // on closing is included. The global logger pointer is cleared first, so it does not point to
    // a destroyed logger.
    window.reset();
    SetGlobalLogger(nullptr);
    logger.reset();
    EXPECT_EQ(std::vector<std::string>(), FilesHolding(QStringLiteral("plain-x2-secret")));
    for (const std::string& line : settingswindow::LogLines())
        EXPECT_EQ(std::string::npos, line.find("plain-x2-secret")) << line;
}

TEST_F(CDecoderOpenerTest, ADoubleClickEditsTheRowsSectionAndSelectsItAgain)
{
    // The middle row is the one edited. Its port is not among the two listed, and its location 4
    // differs from 0, so that the two loop events can be told apart.
    Configure("decoder_0 { type = 3; address = \"a\"; loopId = 1; } "
              "decoder_1 { type = 4; address = \"/dev/ttyUSB7\"; loopId = 2; location = 4; } "
              "decoder_2 { type = 3; address = \"c\"; }");
    CQuietDecoder* running = new CQuietDecoder;
    // Appended under number 1 to match decoder_1, so that the loop events for the edited row
    // arrive in this object's queue.
    decoderList.Append(running, 1);
    CDecoderSettings shown;
    act = [&](CDecoderSettingsEditor& d)
    {
        EXPECT_EQ(QStringLiteral("MyLaps P3 (serial)"), Child<QComboBox>(d, "decoderType")->currentText());
        EXPECT_EQ(QStringLiteral("/dev/ttyUSB7"), Child<QComboBox>(d, "decoderSerialPort")->currentText());
        Child<QComboBox>(d, "decoderLoopId")->setEditText("9");
        Child<QCheckBox>(d, "updateLoopData")->setChecked(true);
    };
    ui().updateLoopData->setChecked(false);
    // The double click as the list sees it.
    window->show();
    // Item positions and mouse events need a window that is really laid out, and the list has to
    // be on the current tab. The check for an empty rectangle catches a list that is still not on
    // view before the clicks go astray.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ui().tabWidget->setCurrentWidget(window->findChild<QWidget*>(QStringLiteral("tabSetupWiget")));
    ui().tabSetup->setCurrentIndex(0);
    QCoreApplication::processEvents();
    const QRect item = ui().decoderList->visualItemRect(ui().decoderList->item(1));
    ASSERT_FALSE(item.isEmpty());
    // The first press selects the row, as with a real double click. The count of one dialog
    // afterwards also shows that a single click opens nothing.
    QTest::mouseClick(ui().decoderList->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
    QTest::mouseDClick(ui().decoderList->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
    EXPECT_EQ(1, runs);
    ASSERT_EQ(3, ui().decoderList->count());
    // The opener rebuilds the list after storing, and the operator has to find the same row
    // selected again.
    EXPECT_EQ(1, ui().decoderList->currentRow());
    const CDecoderSettings edited = Section(Stored(), 1);
    EXPECT_EQ(9, edited.loopId);
    EXPECT_EQ(std::string("/dev/ttyUSB7"), edited.address.c_str());
    EXPECT_EQ(std::string("c"), Section(Stored(), 2).address.c_str());
    // The flag set in the dialog comes back to the box of the same name in the main window, which
    // had been unchecked before.
    EXPECT_TRUE(ui().updateLoopData->isChecked());
    // The loop is taken out, then put in at its location.
    EXPECT_EQ(Loops(running), (std::vector<std::pair<unsigned, unsigned>>{{0, 9}, {4, 9}}));

    // Without the flag no loop event goes out.
    act = [](CDecoderSettingsEditor& d) { Child<QCheckBox>(d, "updateLoopData")->setChecked(false); };
    // The queue was emptied by the check above, so any loop event found after this edit would have
    // to come from it. The selection has to move to row 0, the row edited now.
    ui().decoderList->doubleClicked(ui().decoderList->model()->index(0, 0));
    EXPECT_FALSE(ui().updateLoopData->isChecked());
    EXPECT_TRUE(Loops(running).empty());
    EXPECT_EQ(0, ui().decoderList->currentRow());
}

} // namespace
