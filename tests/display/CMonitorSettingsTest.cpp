// The display's options in "settings/monitor.bin": what we write Python's own data stream reads
// key by key, what Python writes loads as the rules say, and the remote control key is kept only
// in protected form.

#include "tests/display/MonitorTestKit.h"

#include <QComboBox>
#include <QFile>

using namespace monitortest;

// Checks the display's settings file from both sides: what the window saves, and what it shows
// after a load. A test either sets widgets, ends the window and dumps the file, or writes a file
// first and then calls Window(), because the widgets already carry the loaded values when Window()
// returns. Dump() gives a JSON object in which a key leads to a pair of kind and value, and kKeys
// and Value() both build on that shape. Tests that open a second window check that a value
// survives the way through the file.
class CMonitorSettingsTest : public CMonitorTest
{
};

namespace
{

// Every key of the file in its order, with the kind PyQt5 reads it as.
const std::vector<std::pair<const char*, const char*>> kKeys = {
    {"panel1", "int"},
    {"panel2", "int"},
    {"panel3", "int"},
    {"panel4", "int"},
    {"panel5", "int"},
    {"flaggingPoint", "int"},
    {"address", "str"},
    {"RMonitorStream", "str"},
    {"displayClientStatus", "str"},
    {"stylesheet", "int"},
    {"X", "str"},
    {"Y", "str"},
    {"width", "str"},
    {"height", "str"},
    {"cmdRaceStart", "str"},
    {"cmdRaceStop", "str"},
    {"fixedText", "str"},
    {"fullscreen", "str"},
    {"hidecursor", "str"},
    {"ontop", "str"},
    {"frameless", "str"},
    {"hideResultHeader", "str"},
    {"hideNumber", "str"},
    {"hideResultTitle", "str"},
    {"autoStart", "str"},
    {"secondaryDisplay", "str"},
    {"ledMatrix", "str"},
    {"generateLogFile", "str"},
    {"fixedLocation", "str"},
    {"disableAutoCheckered", "str"},
    {"autohidePanels", "str"},
    {"startWithGreenLights", "str"},
    {"autoManualLaunch", "str"},
    {"externalCounterDisplayUsed", "str"},
    {"externalCounterDisplayPort", "str"},
    {"serialMode", "int"},
    {"panelWidth", "int"},
    {"panelHeight", "int"},
    {"boardType", "str"},
    {"slowDownGPIO", "int"},
    {"rowAddressType", "int"},
    {"multiplexing", "int"},
    {"rearrangePanels", "str"},
    {"chainLength", "int"},
    {"horizontalPanels", "int"},
    {"parallelChains", "int"},
    {"grapFromScreen", "str"},
    {"brightness", "int"},
    {"GPIO_1", "str"},
    {"GPIO_2", "str"},
    {"GPIO_3", "str"},
    {"GPIO_4", "str"},
    {"GPIO_5", "str"},
    {"marginSize", "int"},
    {"GPIO_Operation_1", "int"},
    {"GPIO_Operation_2", "int"},
    {"GPIO_Operation_3", "int"},
    {"GPIO_Operation_4", "int"},
    {"GPIO_Operation_5", "int"},
    {"remoteControlKey", "str"},
};

// Takes the second half of the pair and turns it into text, so that numbers and strings fit one
// table of expectations: ["int", 5] gives "5" and ["str", "TRUE"] gives "TRUE". A missing key
// gives "0", not an error, because reading past the end of an empty JSON array yields an undefined
// value whose toInt() is 0. Check that the key is there before trusting a "0".
std::string Value(const QJsonObject& dump, const char* key)
{
    const QJsonValue value = dump.value(key).toArray().at(1);
    return value.isString() ? value.toString().toStdString() : std::to_string(value.toInt());
}

} // namespace

TEST_F(CMonitorSettingsTest, PythonReadsEveryKeyWeSave)
{
    // Widgets that are not touched here keep their first-start values, so the table below checks
    // those too: panel3 is saved as 5 though this test never sets it.
    CMonitor& w = Window();
    w.ui->panel1->setCurrentIndex(5);
    w.ui->flaggingPoint->setCurrentIndex(30);
    w.ui->fullscreen->setChecked(true);
    w.ui->X->setText("10");
    w.ui->marginSize->setValue(150);
    // The GPIO combos are saved by text and the operation combos by index. Index 4 of "", "7",
    // "8", "18", "24", "25" is "24", so the file holds "24" for GPIO_3 but 21 for
    // GPIO_Operation_2.
    w.ui->GPIO_3->setCurrentIndex(4);
    w.ui->GPIO_Operation_2->setCurrentIndex(21);
    w.ui->cmdRaceStart->setText("echo start DATETIME");
    EndWindow();
    const QJsonObject dump = Dump(UserFile("settings/monitor.bin"));
    for (const auto& key : kKeys)
    {
        SCOPED_TRACE(key.first);
        // Presence comes first, since Value() would read a missing key as "0" and panel2 expects
        // just that.
        ASSERT_TRUE(dump.contains(key.first));
        EXPECT_EQ(key.second, dump.value(key.first).toArray().at(0).toString().toStdString());
    }
    // With all listed keys found, an equal count means that the file holds no further key. A new
    // setting therefore needs its line in kKeys.
    EXPECT_EQ(kKeys.size(), static_cast<size_t>(dump.size()));
    // multiplexing is -1 because its combo has no items and so no current index. An unset remote
    // control key is stored as an empty text.
    const std::vector<std::pair<const char*, const char*>> values = {
        {"panel1", "5"},   {"panel2", "0"},       {"panel3", "5"},         {"panel4", "7"},
        {"panel5", "8"},   {"flaggingPoint", "30"}, {"fullscreen", "TRUE"},
        {"ontop", "FALSE"}, {"X", "10"},          {"marginSize", "150"},   {"GPIO_3", "24"},
        {"GPIO_Operation_2", "21"}, {"multiplexing", "-1"}, {"boardType", "regular"},
        {"address", "192.168.0.2"}, {"cmdRaceStart", "echo start DATETIME"}, {"remoteControlKey", ""},
    };
    for (const auto& v : values)
        EXPECT_EQ(v.second, Value(dump, v.first)) << v.first;
}

TEST_F(CMonitorSettingsTest, FileWrittenByPythonLoadsAsTheRulesSay)
{
    // The first list holds the text values and the second the numbers. The kinds matter, since the
    // window saves these keys with the same ones.
    WriteWithPython(UserFile("settings/monitor.bin"),
                    {{"fullscreen", "true"},
                     {"ontop", "TRUE"},
                     {"address", "127.0.0.7"},
                     {"externalCounterDisplayPort", "ttyNotOnThisMachine"},
                     {"boardType", "adafruit-hat"},
                     {"GPIO_2", "18"},
                     {"X", "5"}},
                    {{"panel2", 8}, {"flaggingPoint", 12}, {"marginSize", 90}, {"chainLength", 0}, {"multiplexing", 3}});
    CMonitor& w = Window();
    // Only "TRUE" checks a box.
    EXPECT_FALSE(w.ui->fullscreen->isChecked());
    // Together with the lower-case "true" above, this shows that the comparison minds the case.
    EXPECT_TRUE(w.ui->ontop->isChecked());
    EXPECT_EQ("127.0.0.7", w.ui->address->text().toStdString());
    EXPECT_EQ(8, w.ui->panel2->currentIndex());
    EXPECT_EQ(12, w.ui->flaggingPoint->currentIndex());
    EXPECT_EQ(90, w.ui->marginSize->value());
    // Clamped to the spin box's range.
    EXPECT_EQ(1, w.ui->chainLength->value());
    // No items: no selection whatever the file says.
    EXPECT_EQ(-1, w.ui->multiplexing->currentIndex());
    // A port that is not on the machine is added last and chosen.
    QComboBox* port = w.ui->externalCounterDisplayPort;
    EXPECT_EQ("ttyNotOnThisMachine", port->currentText().toStdString());
    // The machine's own ports come before it, and their number differs from one machine to the
    // next, so the place is counted from the end.
    EXPECT_EQ(port->count() - 1, port->currentIndex());
    // A text the combo has is chosen where it is.
    EXPECT_EQ(3, w.ui->boardType->count());
    // Found among the form's own three boards; a count of four would mean that it had been added a
    // second time.
    EXPECT_EQ(1, w.ui->boardType->currentIndex());
    EXPECT_EQ("adafruit-hat", w.ui->boardType->currentText().toStdString());
    EXPECT_EQ("18", w.ui->GPIO_2->currentText().toStdString());
    // No "rearrangePanels" in the file.
    EXPECT_EQ("012345678", w.ui->rearrangePanels->text().toStdString());
    // Missing keys: index 0, empty, unchecked, the spin box's lowest value.
    EXPECT_EQ(0, w.ui->panel5->currentIndex());
    EXPECT_EQ(0, w.ui->stylesheet->currentIndex());
    EXPECT_EQ("", w.ui->fixedText->text().toStdString());
    EXPECT_FALSE(w.ui->hidecursor->isChecked());
    // A file without the key does not leave the form's start value in place: brightness starts at
    // 100 when there is no file, but drops to 10, its minimum, when the file lacks it.
    EXPECT_EQ(10, w.ui->brightness->value());
    EXPECT_EQ(8, w.ui->panelWidth->value());
    EXPECT_EQ("", w.ui->GPIO_1->currentText().toStdString());
    // The missing text matches the empty first item, so no seventh item is added.
    EXPECT_EQ(6, w.ui->GPIO_1->count());
    EXPECT_EQ(0, w.ui->GPIO_1->currentIndex());
    // The placement fields follow "fixedLocation", unchecked here.
    EXPECT_FALSE(w.ui->X->isEnabled());
    // The value is loaded even though the field is disabled.
    EXPECT_EQ("5", w.ui->X->text().toStdString());
}

TEST_F(CMonitorSettingsTest, LoadingReplacesTheWholeStoreAndAnEmptyAddressBecomesLocalhost)
{
    // Neither key is in the file written next, so both would survive if loading merged the file
    // into the store.
    setSetting("locale", "en");
    setSetting("leftover", "x");
    WriteWithPython(UserFile("settings/monitor.bin"), {{"address", ""}, {"fixedLocation", "TRUE"}});
    CMonitor& w = Window();
    // An address that is present but empty differs from having no file at all, where the field
    // shows 192.168.0.2.
    EXPECT_EQ("localhost", w.ui->address->text().toStdString());
    EXPECT_FALSE(hasSetting("leftover"));
    EXPECT_FALSE(hasSetting("locale"));
    EXPECT_TRUE(w.ui->X->isEnabled());
}

TEST_F(CMonitorSettingsTest, StartFoldersFileIsReadWhileTheUserHasNone)
{
    // Written to the start folder only, so the user's folder has no settings file when the window
    // opens.
    WriteWithPython(root + "/start/settings/monitor.bin", {{"address", "127.0.0.8"}}, {{"panel4", 13}});
    CMonitor& w = Window();
    EXPECT_EQ("127.0.0.8", w.ui->address->text().toStdString());
    EXPECT_EQ(13, w.ui->panel4->currentIndex());
    EndWindow();
    // Saved as the user's own.
    EXPECT_EQ("127.0.0.8", Value(Dump(UserFile("settings/monitor.bin")), "address"));
}

TEST_F(CMonitorSettingsTest, SavedValuesLoadBackTheSameIncludingAPortNoLongerThere)
{
    WriteWithPython(UserFile("settings/monitor.bin"), {{"externalCounterDisplayPort", "ttyGone"}, {"boardType", "regular"}});
    {
        // The reference is of no use after EndWindow(); the inner block keeps it from reaching the
        // second half of the test.
        CMonitor& w = Window();
        w.ui->panel3->setCurrentIndex(19);
        w.ui->stylesheet->setCurrentIndex(2);
        w.ui->hideNumber->setChecked(true);
        // Letters outside ASCII show that the text's encoding survives both saving and loading.
        w.ui->fixedText->setText("Sponsor ÅÄÖ");
        w.ui->brightness->setValue(55);
        w.ui->GPIO_5->setCurrentIndex(5);
        EndWindow();
    }
    CMonitor& w = Window();
    EXPECT_EQ(19, w.ui->panel3->currentIndex());
    EXPECT_EQ(2, w.ui->stylesheet->currentIndex());
    EXPECT_TRUE(w.ui->hideNumber->isChecked());
    EXPECT_EQ("Sponsor ÅÄÖ", w.ui->fixedText->text().toStdString());
    EXPECT_EQ(55, w.ui->brightness->value());
    // Index 5 is the last GPIO item, saved as the text "25" and found again by it.
    EXPECT_EQ("25", w.ui->GPIO_5->currentText().toStdString());
    EXPECT_EQ("ttyGone", w.ui->externalCounterDisplayPort->currentText().toStdString());
    // The form's three boards, the loaded one not added again.
    EXPECT_EQ(3, w.ui->boardType->count());
    EXPECT_EQ("regular", w.ui->boardType->currentText().toStdString());
}

TEST_F(CMonitorSettingsTest, RemoteControlKeyIsKeptProtectedAndReadsBackAfterARestart)
{
    // 14 characters, above the minimum of 12 that the key field asks for.
    const QString key = QStringLiteral("track-Key-9417");
    {
        CMonitor& w = Window();
        w.ui->remoteControlKey->setText(key);
        EndWindow();
    }
    QFile file(QString::fromStdString(UserFile("settings/monitor.bin")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // A Qt data stream writes a string as UTF-16 with the high byte first, so a key stored as it
    // is would appear in this form: "t" becomes 00 74. Searching for the UTF-8 form alone would
    // miss it.
    QByteArray utf16;
    for (QChar c : key)
    {
        utf16.append(static_cast<char>(c.unicode() >> 8));
        utf16.append(static_cast<char>(c.unicode() & 0xff));
    }
    EXPECT_FALSE(bytes.contains(key.toUtf8()));
    EXPECT_FALSE(bytes.contains(utf16));
    // Python sees some text there, not the key.
    const std::string stored = Value(Dump(UserFile("settings/monitor.bin")), "remoteControlKey");
    // Without this check a key that was dropped on saving would pass the search below.
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(std::string::npos, stored.find(key.toStdString()));

    // Empties what is held in memory, so that the next window has to get the key from disk as
    // after a restart.
    settingsStore().clear();
    ForgetSecretKey();
    CMonitor& w = Window();
    EXPECT_EQ(key, w.ui->remoteControlKey->text());
    // And the client of an opening gets it.
    w.ui->address->setText("127.0.0.5");
    // The address is set before this switch, because checking it opens the client at once.
    w.ui->openClient->setChecked(true);
    EXPECT_EQ(key.toStdString(), CFakeClient::LastKey());
}
