// The main window's settings: the store file read back by PyQt5, the event database's rows read
// by the sqlite3 CLI, secrets never in clear, and the edge cases of loading.
#include "tests/base/ChildEnvironment.h"
#include "tests/timing/SettingsWindowKit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QJsonArray>
#include <QSpinBox>

#include <chrono>
#include <map>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace settingswindow;

namespace
{
// The keys the window keeps, with their forms, as the settings list gives them.
struct SKeyForm
{
    // One string serves twice: the widget is found in the window by this name, and the same name
    // is its entry in the settings store. A rename on either side breaks the lookups below.
    const char* key;
    // Picks the widget class to cast to, the text Shown returns and the type expected in the
    // store: "int" for number and index, "str" for the others.
    const char* form; // switch, number, index, text, choice, secret
};

// The position of an entry counts. SetOther gets it, starting at 1, as n and derives the test
// value from it, so a key added in the middle changes the values of the keys after it.
const SKeyForm kKeys[] = {
    {"generateLogFile", "switch"}, {"logErrorsOnly", "switch"},
    {"enableSimpleMode", "switch"}, {"disableScheduleAndGrids", "switch"}, {"locale", "choice"},
    {"checkRMonTransmitLicense", "switch"}, {"checkRMonRaceInfo", "switch"}, {"racekernelURL", "text"},
    {"scoritKey", "secret"}, {"trackName", "choice"}, {"defaultNationality", "choice"},
    {"documentRoot", "choice"}, {"authenticationServerUrl", "text"},
    {"authenticationServerPassword", "secret"}, {"primaryServer", "text"}, {"publisherUrl", "text"},
    {"publisherAcceptCommands", "switch"}, {"remoteControlKey", "secret"}, {"emailServer", "text"},
    {"organizerName", "text"}, {"organizerEmail", "text"}, {"hideRecipientNames", "switch"}, {"disableCompetitorDb", "switch"}, {"disableTransponderDb", "switch"},
    {"disableFixedDb", "switch"}, {"hideFlags", "switch"}, {"slaveInstance", "switch"},
    {"slaveToMaster", "switch"}, {"ignorePlainTransponders", "switch"}, {"acceptSelectedGroupOnly", "switch"},
    {"autouploadAfterStopGlobal", "switch"}, {"doNotPrepare", "switch"}, {"flagToPit", "switch"},
    {"flagToPitFinalsOnly", "switch"}, {"startDecodersOnStart", "switch"}, {"startPublisherOnStart", "switch"},
    {"syncCompetitorsWithDecoder", "switch"}, {"updateLoopData", "switch"}, {"roundLapCounterDown", "switch"},
    {"autoPrintAfterStopGlobal", "switch"}, {"autoprintByClass", "switch"}, {"checkRMonitor", "switch"},
    {"checkPublishOnline", "switch"}, {"checkWebServer", "switch"}, {"collectBestLapTimes", "switch"},
    {"autorunShowGreenFlag", "switch"}, {"doNotPrintDuration", "switch"}, {"doNotPrintRunLabels", "switch"},
    {"printFolder", "text"}, {"printerDefault", "index"}, {"printerLines", "number"},
    {"printerFontSize", "number"}, {"printerLandscapeColumns", "number"}, {"tableLinesPortrait", "number"},
    {"tableLinesLandscape", "number"}, {"printPreview", "switch"}, {"printLaptimesAfterResults", "switch"},
    {"printLaptimesAfterResultsIndividually", "switch"}, {"printShowOptions", "switch"},
    {"printToPdf", "switch"}, {"noticeHeatGrouping", "switch"}, {"competitorCardDirectPrinting", "switch"},
    {"printInsteadOfRegister", "switch"}, {"runName", "text"}, {"constrRows", "number"},
    {"constrQualify", "switch"}, {"constrColumn", "index"}, {"constrScoringModel", "index"},
    {"uploadAutomatic", "switch"}, {"uploadRentalResults", "switch"}, {"uploadRaceResults", "switch"},
    {"trackLength", "number"}, {"minLapTime", "number"}, {"movePitAfter", "number"},
    {"fontSize", "number"}, {"marginSize", "number"}, {"spacing", "number"}, {"tableFontSize", "number"},
};

// Asks for the plain QObject, so that one lookup serves the different forms and the caller casts
// to the class it needs.
QObject* Widget(CApplication& app, const char* name)
{
    return mainwindow::Find<QObject>(app, name);
}

// The value a widget shows, as one comparable text.
std::string Shown(CApplication& app, const SKeyForm& key)
{
    // The casts below are used without a null check, so the widget has to exist and be of the
    // class its form names. EveryKeyHasAWidgetOfItsForm checks just that.
    QObject* widget = Widget(app, key.key);
    const std::string form = key.form;
    // The words are the ones the store holds for a switch, so the result can be compared with the
    // stored string as it is.
    if (form == "switch")
        return qobject_cast<QAbstractButton*>(widget)->isChecked() ? "TRUE" : "FALSE";
    if (form == "number")
        return std::to_string(qobject_cast<QSpinBox*>(widget)->value());
    // The position is what counts here, not the text of the entry. A box with nothing chosen gives
    // "-1".
    if (form == "index")
        return std::to_string(qobject_cast<QComboBox*>(widget)->currentIndex());
    if (form == "choice")
        return qobject_cast<QComboBox*>(widget)->currentText().toStdString();
    // Text and secret both end here. For a secret this is the clear text in the field, while the
    // store holds its protected form.
    return qobject_cast<QLineEdit*>(widget)->text().toStdString();
}

// A value other than the form's default for the n-th key.
void SetOther(CApplication& app, const SKeyForm& key, int n)
{
    QObject* widget = Widget(app, key.key);
    const std::string form = key.form;
    // Holds the key as well as the number, so values that land in the wrong widget are noticed:
    // racekernelURL, eighth in the list, gets "racekernelURL value 8".
    const QString text = QStringLiteral("%1 value %2").arg(QString::fromLatin1(key.key)).arg(n);
    // Two of three positions are switched on and the third off, so both states occur:
    // generateLogFile (1) and logErrorsOnly (2) are checked, enableSimpleMode (3) is not.
    if (form == "switch")
        qobject_cast<QAbstractButton*>(widget)->setChecked(n % 3 != 0);
    else if (form == "number")
    {
        QSpinBox* spin = qobject_cast<QSpinBox*>(widget);
        // Differs from key to key but is held to the range of the box. printerLines is entry 51
        // and so asks for 54, or for the nearest limit if 54 lies outside.
        spin->setValue(qBound(spin->minimum(), 3 + n, spin->maximum()));
    }
    else if (form == "index")
    {
        QComboBox* combo = qobject_cast<QComboBox*>(widget);
        // The last entry can be chosen however many the box has. An empty box gives -1, which
        // means no choice.
        combo->setCurrentIndex(combo->count() - 1);
    }
    else if (form == "choice")
        selectComboData(qobject_cast<QComboBox*>(widget), text);
    else
        qobject_cast<QLineEdit*>(widget)->setText(text);
}

// The value of "name = value" inside the section, walking the parsed tree; "?" when missing.
QString ConfigValue(CConfig& config, const char* section, const char* name)
{
    // A stack of nodes still to visit takes the place of recursion. Without a root it stays empty
    // and the result is "?".
    std::vector<CElementNode*> stack;
    if (config.GetRoot())
        stack.push_back(const_cast<CElementNode*>(config.GetRoot()));
    while (!stack.empty())
    {
        CElementNode* node = stack.back();
        stack.pop_back();
        // An assignment is a node with the wanted name whose op node has a content, the value. A
        // node that merely has the same name, such as a bare word, is passed over.
        if (node->element.toString(false) == CString(name) && node->op && node->op->content)
        {
            // The name alone is not enough, since several sections may have an "address". Climbing
            // the parents accepts the value only if one of them is the wanted section, at whatever
            // depth.
            for (CElementNode* up = node->parent; up; up = up->parent)
                if (up->element.toString(false) == CString(section))
                    return toQString(node->op->content->element.toString(false));
        }
        // Follows the five links a node can have. The last one pushed is taken first, so op is
        // visited before next.
        for (CElementNode* next : {node->params, node->index, node->content, node->next, node->op})
            if (next)
                stack.push_back(next);
    }
    return QStringLiteral("?");
}

// A file that can't be opened reads as empty. KilledWhileSavingLeavesOldOrNewRows relies on it: it
// polls the progress file before the child has made it.
QByteArray ReadAll(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The same three keys have the form "secret" in kKeys. A new secret belongs in both lists.
const char* const kSecretKeys[] = {"scoritKey", "authenticationServerPassword", "remoteControlKey"};

} // namespace

// The ground for the tests that use Shown and SetOther, which cast by form and trust the result.
TEST_F(CSettingsWindowTest, EveryKeyHasAWidgetOfItsForm)
{
    CApplication& app = Loaded();
    for (const SKeyForm& key : kKeys)
    {
        QObject* widget = Widget(app, key.key);
        // Has to stop the test, because the message below asks the widget for its class name.
        ASSERT_NE(nullptr, widget) << key.key;
        const std::string form = key.form;
        // The last arm takes text and secret together, both of them line edits. QAbstractButton
        // covers check boxes as well as checkable push and tool buttons.
        const bool fits = form == "switch"                      ? qobject_cast<QAbstractButton*>(widget) != nullptr
                          : form == "number"                    ? qobject_cast<QSpinBox*>(widget) != nullptr
                          : form == "index" || form == "choice" ? qobject_cast<QComboBox*>(widget) != nullptr
                                                                : qobject_cast<QLineEdit*>(widget) != nullptr;
        EXPECT_TRUE(fits) << key.key << " is a " << widget->metaObject()->className();
    }
}

// Compares three views of the same values: what the first window showed, what Python reads from
// its file, and what a new window shows after loading that file.
TEST_F(CSettingsWindowTest, SavedStoreReadsBackInPythonAndInANewWindow)
{
    // Lives outside the block, because the window it was read from is gone by the time of the
    // comparisons.
    std::map<std::string, std::string> shown;
    {
        CApplication& app = Loaded();
        int n = 0;
        for (const SKeyForm& key : kKeys)
            SetOther(app, key, ++n);
        // Read in a second pass, after the last widget is set, so that a change one widget causes
        // in another is part of the expected values.
        for (const SKeyForm& key : kKeys)
            shown[key.key] = Shown(app, key);
        app.SaveSettings();
        window.reset();
    }

    // Gives an array of two for a key: the name of its Python type and the value.
    const QJsonObject stored = Dump("file", UserFile("settings/translator.bin"));
    for (const SKeyForm& key : kKeys)
    {
        const std::string form = key.form;
        const QJsonArray value = stored.value(QString::fromLatin1(key.key)).toArray();
        // A key missing from the file gives an empty array. The check stops there with the key's
        // name, before the two elements are used.
        ASSERT_EQ(2, value.size()) << key.key;
        if (form == "number" || form == "index")
        {
            EXPECT_EQ("int", value[0].toString().toStdString()) << key.key;
            EXPECT_EQ(shown[key.key], std::to_string(value[1].toInt())) << key.key;
        }
        else if (form == "secret")
        {
            EXPECT_EQ("str", value[0].toString().toStdString()) << key.key;
            // Just the prefix of the protected form can be checked here. That the secret comes
            // back right is shown further down, when the new window's field is compared.
            EXPECT_TRUE(value[1].toString().startsWith("lwsec1:")) << key.key;
        }
        else
        {
            // Switches are among these, too: they are stored as the strings "TRUE" and "FALSE",
            // not as Python booleans.
            EXPECT_EQ("str", value[0].toString().toStdString()) << key.key;
            EXPECT_EQ(shown[key.key], value[1].toString().toStdString()) << key.key;
        }
    }

    // The store outlives the window. Without emptying it, the new window could take the values
    // from memory and the file would prove nothing.
    settingsStore().clear();
    ASSERT_TRUE(loadSettingsFile(QStringLiteral("settings/translator.bin")));
    CApplication& again = Loaded();
    for (const SKeyForm& key : kKeys)
    {
        // Their stored values were compared in the file above; just the comparison with the new
        // window leaves them out.
        if (std::string(key.key) == "fontSize" || std::string(key.key) == "marginSize" ||
            std::string(key.key) == "spacing")
            continue; // applied by the display adjustments, not by loading
        EXPECT_EQ(shown[key.key], Shown(again, key)) << key.key;
    }
}

TEST_F(CSettingsWindowTest, LoadingEdgeCases)
{
    struct SCase
    {
        // More than a label: two checks at the end of the loop pick their case by this text. After
        // a rename such a check is skipped without a failure.
        const char* name;
        // Put into the emptied store before the window loads. QVariant keeps numbers and strings
        // apart, as the store does.
        std::vector<std::pair<const char*, QVariant>> stored;
        std::vector<std::pair<const char*, std::string>> shown;
    };
    // The first case shows the rule for switches: the exact text TRUE checks one, while "true" and
    // "True" leave it unchecked.
    const SCase cases[] = {
        {"lower-case true unchecks",
         {{"hideFlags", QStringLiteral("true")},
          {"printPreview", QStringLiteral("TRUE")},
          {"generateLogFile", QStringLiteral("TRUE")},
          {"logErrorsOnly", QStringLiteral("True")},
          {"printerLines", 5}},
         {{"hideFlags", "FALSE"},
          {"printPreview", "TRUE"},
          {"generateLogFile", "TRUE"},
          {"logErrorsOnly", "FALSE"},
          {"printerLines", "5"}}},
        {"nothing stored gives the first-run values",
         {},
         {{"printerLines", "50"},
          {"printerFontSize", "8"},
          {"printerLandscapeColumns", "12"},
          {"printPreview", "TRUE"},
          {"collectBestLapTimes", "TRUE"},
          {"minLapTime", "10"},
          {"movePitAfter", "120"},
          {"defaultNationality", "FI"},
          {"tableLinesPortrait", "34"},
          {"tableLinesLandscape", "17"},
          {"locale", "en"}}},
        {"empty race-kernel address takes the import address",
         {{"importCompetitorsFromWebSite", QStringLiteral("http://127.0.0.1/import")}, {"printerLines", 5}},
         {{"racekernelURL", "http://127.0.0.1/import"}}},
        {"a stored race-kernel address wins",
         {{"importCompetitorsFromWebSite", QStringLiteral("http://127.0.0.1/import")},
          {"racekernelURL", QStringLiteral("http://127.0.0.1/kernel")}},
         {{"racekernelURL", "http://127.0.0.1/kernel"}}},
        {"an unknown locale is added and chosen", {{"locale", QStringLiteral("sv")}}, {{"locale", "sv"}}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Drops the values of the case before, so that "nothing stored" really starts from
        // nothing.
        settingsStore().clear();
        for (const auto& value : c.stored)
            setSetting(QString::fromLatin1(value.first), value.second);
        CApplication& app = Loaded();
        for (const auto& expected : c.shown)
        {
            // Shown needs the form, so the expected key is looked up in kKeys. A key that is not
            // listed there stops the test.
            const SKeyForm* key = nullptr;
            for (const SKeyForm& k : kKeys)
                if (std::string(k.key) == expected.first)
                    key = &k;
            ASSERT_NE(nullptr, key) << expected.first;
            EXPECT_EQ(expected.second, Shown(app, *key)) << expected.first;
        }
        if (std::string(c.name) == "an unknown locale is added and chosen")
        {
            QComboBox* locale = mainwindow::Find<QComboBox>(app, "locale");
            // The unknown locale has to be appended as the last entry and be the current one,
            // without replacing an entry of the list.
            EXPECT_EQ(locale->count() - 1, locale->currentIndex());
        }
        // Matches one case, the empty race-kernel address. Saving has to turn the address taken
        // over from the import into a stored setting of its own.
        if (std::string(c.name).find("import address") != std::string::npos)
        {
            app.SaveSettings();
            EXPECT_EQ(QStringLiteral("http://127.0.0.1/import"), getSetting(QStringLiteral("racekernelURL")).toString());
        }
        // Goes before the next round empties the store: the window's destructor saves the settings
        // as well and could fill it again.
        window.reset();
    }
}

TEST_F(CSettingsWindowTest, SaveBeforeTheFirstLoadTouchesNothing)
{
    // Files and an event database from an earlier run.
    {
        CApplication& app = Loaded();
        OpenEvent(app);
        mainwindow::Find<QLineEdit>(app, "runName")->setText("Earlier");
        app.SaveSettings();
        window.reset();
    }
    const std::string event = UserFile("events/event.db");
    // The three settings files and the event database, the places a save writes to.
    const std::vector<std::string> files = {UserFile("settings/translator.bin"), UserFile("settings/tracks.csv"),
                                            UserFile("settings/application.bin"), event};
    // Taken after the first window is gone, since its destructor saves once more.
    std::vector<std::string> before;
    for (const std::string& file : files)
        before.push_back(Sha256(file));
    // Makes sure the earlier run did write its rows. An event database without them would also be
    // "unchanged" below.
    ASSERT_EQ("6", Cli(event, "SELECT count(*) FROM resultsettings;"));

    // No load follows for this window, unlike the one above, so its fields hold the form's values
    // and not the stored ones.
    window = mainwindow::NewWindow();
    OpenEvent(*window);
    mainwindow::Find<QLineEdit>(*window, "runName")->setText("Form default");
    window->SaveSettings();
    // The destructor's own save is part of the test: it, too, has to leave the files alone, so the
    // window goes before they are compared.
    window.reset();

    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(before[i], Sha256(files[i])) << files[i];
    EXPECT_EQ("Earlier", Cli(event, "SELECT value FROM resultsettings WHERE type = 'runName';"));
}

TEST_F(CSettingsWindowTest, ALoadStartedDuringLoadingReturnsAtOnce)
{
    window = mainwindow::NewWindow();
    CApplication& app = *window;
    // Counts the changes of the spin box. The first one starts the inner load, later ones return
    // at once, so the slot can't start itself over and over.
    int nested = 0;
    // -1 means the slot never got this far, 0 that the marker was still in the list after the
    // inner load, 1 that the list was rebuilt.
    int decodersShownInside = -1;
    QObject::connect(mainwindow::Find<QSpinBox>(app, "printerLines"), QOverload<int>::of(&QSpinBox::valueChanged),
                     [&](int) {
                         if (nested++)
                             return;
                         // Showing the decoders rebuilds the list and drops the marker.
                         QListWidget* decoders = mainwindow::Find<QListWidget>(app, "decoderList");
                         decoders->addItem(QStringLiteral("marker"));
                         app.LoadSettings(nullptr);
                         decodersShownInside = decoders->findItems(QStringLiteral("marker"), Qt::MatchExactly).isEmpty();
                     });
    // Has to differ from the value the box holds, because a spin box emits valueChanged just for a
    // real change.
    setSetting(QStringLiteral("printerLines"), 7);
    app.LoadSettings(nullptr);
    EXPECT_GE(nested, 1);
    EXPECT_EQ(0, decodersShownInside);
    // The refused inner load must not cut short the outer one, which still brings the stored value
    // into the box.
    EXPECT_EQ(7, mainwindow::Find<QSpinBox>(app, "printerLines")->value());
}

TEST_F(CSettingsWindowTest, EventDatabaseHoldsSixRowsAndTheStoreWithoutSecrets)
{
    CApplication& app = Loaded();
    const std::string event = OpenEvent(app);
    mainwindow::Find<QLineEdit>(app, "runName")->setText("Summer Cup");
    for (const char* key : kSecretKeys)
        mainwindow::Find<QLineEdit>(app, key)->setText(QStringLiteral("plain-%1").arg(key));
    // Saved twice on purpose: the second save has to replace the six rows, not add six more.
    app.SaveSettings();
    app.SaveSettings();

    // The row order shows the order of writing, and a seventh row or a doubled type would fail
    // here as well.
    EXPECT_EQ((std::vector<std::string>{"competitors", "rental", "championships", "runName", "runTypes", "settings"}),
              CliLines(event, "SELECT type FROM resultsettings ORDER BY rowid;"));
    EXPECT_EQ("Summer Cup", Cli(event, "SELECT value FROM resultsettings WHERE type = 'runName';"));

    // Line breaks are taken out, so the file holds the row's base64 as one line.
    const std::string copy = root + "/settings.b64";
    RunCommand("sqlite3 -batch '" + event + "' \"SELECT value FROM resultsettings WHERE type = 'settings';\" | tr -d '\\n' > '" +
               copy + "'");
    // Prints "bad" only when base64 rejects the text, so an empty output means the row decodes.
    EXPECT_EQ("", RunCommand("base64 -d '" + copy + "' > /dev/null 2>&1 || echo bad"));
    const QJsonObject inEvent = Dump("base64", copy);
    QJsonObject inFile = Dump("file", UserFile("settings/translator.bin"));
    for (const char* key : kSecretKeys)
    {
        EXPECT_FALSE(inEvent.contains(key)) << key;
        EXPECT_TRUE(inFile.contains(key)) << key;
        // Taken out of the file's copy once found there, so that the comparison below expects both
        // stores to be equal in everything else, types included.
        inFile.remove(key);
    }
    EXPECT_EQ(inFile, inEvent);
    // Values longer than the column's declared width are kept whole.
    EXPECT_GT(std::stoi(Cli(event, "SELECT length(value) FROM resultsettings WHERE type = 'settings';")), 255);
}

TEST_F(CSettingsWindowTest, AnEventCopyWithoutKeysKeepsTheProgramSettings)
{
    CApplication& app = Loaded();
    const std::string event = OpenEvent(app);
    app.SaveSettings();
    // Three texts for the settings row that yield no keys. None of them may displace the settings
    // the program holds.
    const struct
    {
        const char* name;
        const char* value;
    } damaged[] = {{"empty store", "AAAAAA=="}, {"not a store", "bm90IGEgc3RvcmU="}, {"empty text", ""}};
    for (const auto& d : damaged)
    {
        SCOPED_TRACE(d.name);
        // Written by the sqlite3 CLI past the window, which meets the damaged row when it loads
        // from the database.
        Cli(event, std::string("UPDATE resultsettings SET value = '") + d.value + "' WHERE type = 'settings';");
        // Set after the save, so neither the file nor the event has it. It is lost if the load
        // replaces the store with an empty one.
        setSetting(QStringLiteral("emailServer"), QStringLiteral("mail.example"));
        LogLines().clear();
        app.LoadSettingsFromDatabase();
        EXPECT_EQ(QStringLiteral("mail.example"), getSetting(QStringLiteral("emailServer")).toString());
        bool named = false;
        // One and the same line has to be an error and name the event's path; two lines with half
        // of it each don't count.
        for (const std::string& line : LogLines())
            named = named || (line.find("ERROR") != std::string::npos && line.find(event) != std::string::npos);
        EXPECT_TRUE(named);
    }
}

TEST_F(CSettingsWindowTest, CompetitorRowOutsideItsFolderIsRefusedAndTheRestLoads)
{
    CApplication& app = Loaded();
    const std::string event = OpenEvent(app);
    app.SaveSettings();
    // The first name leads to a file that exists, so the refusal can't come from a missing file.
    // The last one goes down one folder and up two, which ends outside.
    for (const char* value : {"../events/event.db", "/etc/passwd", "sub/../../x.db"})
    {
        SCOPED_TRACE(value);
        Cli(event, std::string("UPDATE resultsettings SET value = '") + value + "' WHERE type = 'competitors';");
        Cli(event, "UPDATE resultsettings SET value = 'Loaded name' WHERE type = 'runName';");
        // The database holds the same run name in the three rounds, so the field is changed first.
        // "Loaded name" then proves a load in this round.
        mainwindow::Find<QLineEdit>(app, "runName")->setText("before");
        LogLines().clear();
        app.LoadSettingsFromDatabase();
        EXPECT_EQ(QStringLiteral("Loaded name"), mainwindow::Find<QLineEdit>(app, "runName")->text());
        bool refused = false;
        for (const std::string& line : LogLines())
            refused = refused || (line.find("ERROR") != std::string::npos && line.find(value) != std::string::npos);
        EXPECT_TRUE(refused);
    }
}

TEST_F(CSettingsWindowTest, SecretsNeverInClearAndBackAfterARestart)
{
    // Quotes and backslashes are the characters that writing and reading the decoder configuration
    // could double, drop or take for an end of text.
    const QString username = QStringLiteral("user \"quoted\" back\\slash");
    const QString password = QStringLiteral("decoder-pass-\"x\"\\");
    {
        CApplication& app = Loaded();
        OpenEvent(app);
        for (const char* key : kSecretKeys)
            mainwindow::Find<QLineEdit>(app, key)->setText(QStringLiteral("plain-%1").arg(key));
        // The reader takes \" for a quote and a backslash before anything else as it stands.
        ASSERT_TRUE(app.decoderConfiguration.LoadAscii(
            CString("decoder_0 { type = \"AMB\"; address = \"127.0.0.1\"; username = \"user \\\"quoted\\\" "
                    "back\\slash\"; password = 'decoder-pass-\"x\"\\'; }\n"
                    "decoder_1 { type = \"AMB\"; address = \"127.0.0.2\"; }")));
        // Checks the parsed text before it is saved, so that a difference after the restart can be
        // put down to saving or loading.
        ASSERT_EQ(username, ConfigValue(app.decoderConfiguration, "decoder_0", "username"));
        ASSERT_EQ(password, ConfigValue(app.decoderConfiguration, "decoder_0", "password"));
        app.saveDecoderConfiguration();
        app.SaveSettings();
        window.reset();
    }
    // Detached before it is destroyed, so that no later log line reaches a logger that is gone.
    SetGlobalLogger(nullptr);
    logger.reset();
    for (const char* key : kSecretKeys)
        EXPECT_EQ(std::vector<std::string>(), FilesHolding(QStringLiteral("plain-%1").arg(key))) << key;
    // Searches for the part before the quotes, which stands in a file unchanged even if the rest
    // was written with escapes.
    EXPECT_EQ(std::vector<std::string>(), FilesHolding(QStringLiteral("decoder-pass")));
    for (const std::string& line : LogLines())
        EXPECT_EQ(std::string::npos, line.find("lwsec1:")) << line;

    // Plays the restart within one process: the store and the key are dropped from memory, so the
    // values below have to come from the files.
    settingsStore().clear();
    ForgetSecretKey();
    ASSERT_TRUE(loadSettingsFile(QStringLiteral("settings/translator.bin")));
    CApplication& again = Loaded();
    for (const char* key : kSecretKeys)
        EXPECT_EQ(QStringLiteral("plain-%1").arg(key), mainwindow::Find<QLineEdit>(again, key)->text()) << key;
    EXPECT_EQ(username, ConfigValue(again.decoderConfiguration, "decoder_0", "username"));
    EXPECT_EQ(password, ConfigValue(again.decoderConfiguration, "decoder_0", "password"));
    EXPECT_EQ(QStringLiteral("127.0.0.2"), ConfigValue(again.decoderConfiguration, "decoder_1", "address"));
}

TEST_F(CSettingsWindowTest, AnOlderPlainSecretIsProtectedAtTheNextSave)
{
    // A value without the "lwsec1:" prefix, which loading has to take as the secret itself.
    setSetting(QStringLiteral("scoritKey"), QStringLiteral("older-plain-key"));
    CApplication& app = Loaded();
    EXPECT_EQ(QStringLiteral("older-plain-key"), mainwindow::Find<QLineEdit>(app, "scoritKey")->text());
    app.SaveSettings();
    const QJsonObject stored = Dump("file", UserFile("settings/translator.bin"));
    EXPECT_TRUE(stored.value("scoritKey").toArray()[1].toString().startsWith("lwsec1:"));
    EXPECT_EQ(std::vector<std::string>(), FilesHolding(QStringLiteral("older-plain-key")));
}

// The child of the next test: saves the event's rows in a loop until it is killed, one line
// in the progress file after each save. Skipped unless the parent started it.
TEST_F(CSettingsWindowTest, SavingChild)
{
    const char* event = getenv("LW_SAVING_CHILD_EVENT");
    const char* progress = getenv("LW_SAVING_CHILD_PROGRESS");
    if (!event || !progress)
        GTEST_SKIP() << "run by KilledWhileSavingLeavesOldOrNewRows";
    CApplication& app = Loaded();
    // Opened by the path the parent hands over, since this process has a home of its own from its
    // fixture.
    ASSERT_TRUE(CDatabases::OpenDatabase(CString("results"), CString(event), app.eventDatabase));
    QLineEdit* runName = mainwindow::Find<QLineEdit>(app, "runName");
    FILE* out = fopen(progress, "a");
    ASSERT_NE(nullptr, out);
    // Bounded in case the parent dies first.
    for (int n = 1; n <= 5000; ++n)
    {
        // The number ties the row to the progress file: line n there means that "run n" is stored.
        runName->setText(QStringLiteral("run %1").arg(n));
        app.SaveSettings();
        fprintf(out, "%d\n", n);
        // Sent out at once. In the buffer the line would be lost with the kill, and the parent
        // would count too few saves.
        fflush(out);
    }
    fclose(out);
}

TEST_F(CSettingsWindowTest, KilledWhileSavingLeavesOldOrNewRows)
{
    const std::string event = UserFile("events/killed.db");
    {
        CApplication& app = Loaded();
        OpenEvent(app, "killed.db");
        mainwindow::Find<QLineEdit>(app, "runName")->setText("run 0");
        app.SaveSettings();
        window.reset();
    }
    const std::vector<std::string> types = {"competitors", "rental", "championships", "runName", "runTypes", "settings"};
    ASSERT_EQ(types, CliLines(event, "SELECT type FROM resultsettings ORDER BY rowid;"));
    // A new seed for each test run, so that the kill falls at different points from run to run.
    srand(static_cast<unsigned>(getpid()));
    // Each round starts a child (about a second under the sanitizers).
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        // A file of its own for the round, so that counting its lines starts from zero.
        const std::string progress = root + "/progress" + std::to_string(round);
        // Everything the child needs is made before the fork: it only execs.
        testenv::ChildEnvironment env;
        env.Set("LW_SAVING_CHILD_EVENT", event).Set("LW_SAVING_CHILD_PROGRESS", progress);
        // Points into env, which therefore has to live until the child has called execve.
        char** envp = env.Data();
        char name[] = "tests_timing";
        char filter[] = "--gtest_filter=CSettingsWindowTest.SavingChild";
        char* argv[] = {name, filter, nullptr};
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // Starts the same test program again, with the filter that picks SavingChild alone.
            execve("/proc/self/exe", argv, envp);
            // Reached if execve fails. _exit leaves out the exit handlers of the copied parent,
            // which would act on the parent's files.
            _exit(127);
        }
        // Killed after a random number of saves, at whatever point of the next one it is.
        const int saves = 1 + rand() % 4;
        int seen = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (seen < saves && std::chrono::steady_clock::now() < deadline)
        {
            // Read anew each time; the number of line ends is the number of finished saves.
            const QByteArray lines = ReadAll(progress);
            seen = lines.count('\n');
            // Looks without waiting whether the child is gone. If so, seen gets a value no count
            // reaches here, 1002 for 2 saves, which ends the loop and fails the check below.
            // Otherwise it sleeps 2 ms.
            if (seen < saves)
                waitpid(child, nullptr, WNOHANG) == child ? (void)(seen = saves + 1000) : (void)usleep(2000);
        }
        kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is really gone, so that its files and locks are released before
        // sqlite3 reads the database.
        waitpid(child, &status, 0);
        ASSERT_LT(seen, saves + 1000) << "the child ended by itself";
        ASSERT_GE(seen, saves) << "no progress from the child";
        EXPECT_TRUE(WIFSIGNALED(status));

        // The six types in their order again: a save cut off halfway must leave no missing,
        // doubled or mixed rows.
        EXPECT_EQ(types, CliLines(event, "SELECT type FROM resultsettings ORDER BY rowid;"));
        const std::string stored = Cli(event, "SELECT value FROM resultsettings WHERE type = 'runName';");
        // Counted again, as the child may have saved more before the kill. With 3 lines the row is
        // "run 3", or "run 4" if the fourth save was finished but its line not yet written.
        const int done = ReadAll(progress).count('\n');
        EXPECT_TRUE(stored == "run " + std::to_string(done) || stored == "run " + std::to_string(done + 1)) << stored;
    }
}
