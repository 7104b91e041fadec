// The run-type list's text form and views, the run-type and group choice, and the tracks list
// with its CSV file read and written by Python's csv module.
#include "tests/race/GoldenBytes.h"
#include "tests/timing/SettingsWindowKit.h"

#include "common/base/CStream.h"

#include <QComboBox>
#include <QListWidget>
#include <QSpinBox>

using namespace settingswindow;

namespace
{
// Sets just these three fields; the others keep whatever a fresh CRunType holds. A test that
// depends on another field, such as stopCountingAfterFinnish, sets it on the returned value.
CRunType Named(const char* name, unsigned value, int durationType)
{
    CRunType runType;
    runType.name = CString(name);
    runType.defaultValue = value;
    runType.durationType = durationType;
    return runType;
}

// Replaces the whole list that the application reads through RunTypeList(), so nothing from an
// earlier step stays in it. The widgets are a separate matter: tests that look at them call
// showRunTypes afterwards.
void SetTypes(std::initializer_list<CRunType> types)
{
    CArray<CRunType> list;
    for (const CRunType& t : types)
        list.Append(t, 1);
    RunTypeList().Set(list);
}

// Keeps list order and duplicates, so comparing the result checks the count and the order as well
// as the names.
std::vector<std::string> Names()
{
    std::vector<std::string> names;
    const CArray<CRunType> types = RunTypeList().Get();
    for (unsigned i = 0; i < types.count; ++i)
        names.push_back(Utf8(types.data[i].name));
    return names;
}

std::vector<std::string> Items(QComboBox* combo)
{
    std::vector<std::string> items;
    for (int i = 0; i < combo->count(); ++i)
        items.push_back(combo->itemText(i).toStdString());
    return items;
}

// ShellQuote keeps the script, with its own quotes and line breaks, a single shell argument. Error
// output is merged into the result, so when Python fails its traceback appears in the failed
// comparison instead of an empty string.
std::string Python(const std::string& script)
{
    return RunCommand("/usr/bin/python3 -c " + ShellQuote(script) + " 2>&1");
}
} // namespace

TEST_F(CSettingsWindowTest, AnEventWithoutRowsGetsTheFourDefaultRunTypes)
{
    CApplication& app = Loaded();
    OpenEvent(app);
    // Emptied after the event is open, so the four types found below can only come from the load
    // that follows.
    RunTypeList().Set(CArray<CRunType>());
    app.LoadSettingsFromDatabase();
    const CArray<CRunType> types = RunTypeList().Get();
    // Has to stop the test on a mismatch, because the loop below indexes data[0] to data[3]
    // without a further check.
    ASSERT_EQ(4u, types.count);
    // Holds the fields that differ between the defaults. scoringMode, timingMethod and
    // acceptPreparedOnly are the same for all four and are checked against constants in the loop.
    struct
    {
        const char* name;
        int type, sorting, durationType;
        unsigned value;
        bool remainingUp;
        bool stopCounting; // the races of a set length end at the flag
    } expected[] = {{"Free practise", 0, 0, 0, 0, true, false},
                    {"Qualify", 1, 0, 0, 10, false, false},
                    {"Heat", 2, 1, 1, 10, false, true},
                    {"Final", 3, 1, 1, 20, false, true}};
    for (unsigned i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(expected[i].name, Utf8(types.data[i].name));
        EXPECT_EQ(expected[i].type, types.data[i].type);
        EXPECT_EQ(expected[i].sorting, types.data[i].sorting);
        EXPECT_EQ(expected[i].durationType, types.data[i].durationType);
        EXPECT_EQ(0, types.data[i].scoringMode);
        EXPECT_EQ(0, types.data[i].timingMethod);
        EXPECT_EQ(expected[i].value, types.data[i].defaultValue);
        EXPECT_EQ(expected[i].remainingUp, types.data[i].countRemainingUp);
        EXPECT_EQ(expected[i].stopCounting, types.data[i].stopCountingAfterFinnish);
        EXPECT_FALSE(types.data[i].acceptPreparedOnly);
    }
    // No showRunTypes call comes before this, so loading the settings must also have filled the
    // box, in list order.
    EXPECT_EQ((std::vector<std::string>{"Free practise", "Qualify", "Heat", "Final"}),
              Items(mainwindow::Find<QComboBox>(app, "selectedType")));
}

TEST_F(CSettingsWindowTest, RunTypeTextFormAndLookup)
{
    // Two golden records one after another decode from the text form.
    const Bytes golden = LoadGolden("../../race/data/runtype_v1.bytes");
    // The raw bytes are joined before encoding. Joining two base64 texts instead could leave
    // padding in the middle of the text.
    Bytes twice = golden;
    twice.insert(twice.end(), golden.begin(), golden.end());
    CApplication::loadRunTypes(CString(ToByteArray(twice).toBase64()));
    EXPECT_EQ((std::vector<std::string>{"Karting Cup", "Karting Cup"}), Names());
    CString text;
    CApplication::saveRunTypes(text);
    CByteArray decoded;
    decoded.SetBase64(text);
    // Compares the decoded bytes, so saving has to reproduce both records exactly, not just names
    // that read the same.
    EXPECT_EQ(twice, ToBytes(decoded));
    // The text form must stay on one line; base64 broken into lines would fail here.
    EXPECT_EQ(std::string::npos, Utf8(text).find('\n'));

    // A damaged record ends reading; the records before it stay.
    Bytes damaged = golden;
    // One whole record followed by the first half of a second. The list held two types before this
    // load, so finding one name also shows that loading replaces the list and does not append to
    // it.
    damaged.insert(damaged.end(), golden.begin(), golden.begin() + golden.size() / 2);
    CApplication::loadRunTypes(CString(ToByteArray(damaged).toBase64()));
    EXPECT_EQ((std::vector<std::string>{"Karting Cup"}), Names());

    // The empty list's text form is empty, and it reads back empty.
    RunTypeList().Set(CArray<CRunType>());
    // text still holds the two records saved earlier, so an empty result shows that saveRunTypes
    // overwrites its argument even when there is nothing to write.
    CApplication::saveRunTypes(text);
    EXPECT_TRUE(text.IsEmpty());
    CApplication::loadRunTypes(text);
    EXPECT_EQ(0u, RunTypeList().GetCount());

    SetTypes({Named("Heat", 10, CRunType::Laps)});
    EXPECT_EQ("Heat", Utf8(CApplication::findRunType(CString("Heat")).name));
    // The lookup is case sensitive. A miss is reported through the returned value, with type
    // Unknown and an empty name, so callers have to check for that.
    const CRunType none = CApplication::findRunType(CString("heat"));
    EXPECT_EQ(CRunType::Unknown, none.type);
    EXPECT_TRUE(none.name.IsEmpty());
}

TEST_F(CSettingsWindowTest, RunTypeViewsAndTheKeptChoice)
{
    CApplication& app = Loaded();
    QComboBox* selected = mainwindow::Find<QComboBox>(app, "selectedType");
    QListWidget* list = mainwindow::Find<QListWidget>(app, "typeList");
    // Practice has the value 0 to cover the short form: its line is the bare name, while 12 laps
    // gives "Heat, 12 Laps".
    SetTypes({Named("Practice", 0, CRunType::Minutes), Named("Heat", 12, CRunType::Laps),
              Named("Race", 15, CRunType::Minutes)});
    app.showRunTypes();
    std::vector<std::string> lines;
    for (int i = 0; i < list->count(); ++i)
        lines.push_back(list->item(i)->text().toStdString());
    EXPECT_EQ((std::vector<std::string>{"Practice", "Heat, 12 Laps", "Race, 15 Minutes"}), lines);
    EXPECT_EQ(Items(selected), Items(mainwindow::Find<QComboBox>(app, "fixedSoRunType")));

    // In both cases the box starts on Heat at index 1 and the list on row 2. If Heat still exists,
    // its text decides and the box follows it to index 2. If it is gone, Sprint is expected, the
    // entry at the list's row 2; the box's own old index 1 would give Practice.
    struct
    {
        const char* name;
        std::vector<CRunType> next;
        const char* chosen;
    } cases[] = {
        {"kept by its text when it moves", {Named("Race", 15, 0), Named("Practice", 0, 0), Named("Heat", 12, 1)}, "Heat"},
        {"kept by its row when renamed", {Named("Race", 15, 0), Named("Practice", 0, 0), Named("Sprint", 12, 1)}, "Sprint"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts again from the same three types and the same choice, since the case
        // before it left other types in the list and the widgets.
        SetTypes({Named("Practice", 0, 0), Named("Heat", 12, 1), Named("Race", 15, 0)});
        app.showRunTypes();
        selected->setCurrentText("Heat");
        list->setCurrentRow(2);
        CArray<CRunType> types;
        for (const CRunType& t : c.next)
            types.Append(t, 1);
        RunTypeList().Set(types);
        // The widgets still show the old choice at this point, and that is what this second call
        // has to carry over to the new types.
        app.showRunTypes();
        EXPECT_EQ(c.chosen, selected->currentText().toStdString());
        // The list keeps its position, not its text: row 2 held Race before and holds Heat or
        // Sprint now.
        EXPECT_EQ(2, list->currentRow());
    }
}

TEST_F(CSettingsWindowTest, RunTypeChoiceAppliesOnlyWhileStopped)
{
    CApplication& app = Loaded();
    // Heat and Race have opposite values in all three flags, so each check box shows which of the
    // two types was applied.
    CRunType heat = Named("Heat", 12, CRunType::Laps);
    heat.stopCountingAfterFinnish = true;
    heat.acceptPreparedOnly = true;
    CRunType race = Named("Race", 15, CRunType::Minutes);
    race.countRemainingUp = true;
    SetTypes({heat, race});
    app.showRunTypes();
    QComboBox* selected = mainwindow::Find<QComboBox>(app, "selectedType");
    // In the last two cases the box moves to index 1, Race, while the race is running or prepared.
    // The race state and the check boxes are still expected to show Heat.
    struct
    {
        unsigned state;
        int index;
        const char* runType;
        bool stopCounting, preparedOnly, remainingUp;
    } cases[] = {
        {CRaceState::Stopped, 1, "Race", false, false, true},
        {CRaceState::Stopped, 0, "Heat", true, true, false},
        {CRaceState::Running, 1, "Heat", true, true, false},
        {CRaceState::Prepared, 1, "Heat", true, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.state) + " " + std::to_string(c.index));
        // The state must be set before the index changes, because the change of index is the
        // moment when the type is applied or refused.
        app.raceState.runState = c.state;
        selected->setCurrentIndex(c.index);
        EXPECT_EQ(c.runType, Utf8(app.raceState.runType.name));
        EXPECT_EQ(c.stopCounting, mainwindow::Find<QAbstractButton>(app, "stopCountingAfterFinnish")->isChecked());
        EXPECT_EQ(c.preparedOnly, mainwindow::Find<QAbstractButton>(app, "acceptPreparedOnly")->isChecked());
        EXPECT_EQ(c.remainingUp, mainwindow::Find<QAbstractButton>(app, "countRemainingUp")->isChecked());
        // Stopped has to come first: going back to index 0 while still running would not apply
        // Heat, and the next case would start from the wrong type.
        app.raceState.runState = CRaceState::Stopped;
        selected->setCurrentIndex(0);
    }
    QComboBox* group = mainwindow::Find<QComboBox>(app, "selectedGroup");
    group->addItem("Juniors");
    group->setCurrentText("Juniors");
    EXPECT_EQ("Juniors", Utf8(app.raceState.group));
}

TEST_F(CSettingsWindowTest, TracksFileIsQuotedCsvBothWays)
{
    {
        CApplication& app = Loaded();
        QComboBox* track = mainwindow::Find<QComboBox>(app, "trackName");
        // The three values stay in the spin boxes while both tracks are saved, so both rows carry
        // 1200, 30 and 90.
        mainwindow::Find<QSpinBox>(app, "trackLength")->setValue(1200);
        mainwindow::Find<QSpinBox>(app, "minLapTime")->setValue(30);
        mainwindow::Find<QSpinBox>(app, "movePitAfter")->setValue(90);
        // One name covers three rules: outer spaces are trimmed, the inner quotes need doubling,
        // and the comma must not split the field.
        track->setEditText(" Ring \"North\", A ");
        app.saveTrack();
        track->setEditText("South");
        app.saveTrack();
        app.SaveSettings();
        // Destroys the window that app and track refer to. The enclosing block ends here too, so
        // neither name can be used by the code below.
        window.reset();
    }
    const std::string file = UserFile("settings/tracks.csv");
    // newline='' hands line ends to the csv module unchanged. DictReader takes the header row as
    // keys, so it shows up in each printed row and not as a row of its own. The last print shows
    // the file's final byte.
    const std::string read = Python("import csv\nfor row in csv.DictReader(open('" + file +
                                    "', newline='')): print(row)\nprint(repr(open('" + file + "', 'rb').read()[-1:]))");
    EXPECT_EQ("{'name': 'Ring \"North\", A', 'length': '1200', 'minlaptime': '30', 'movepitafter': '90'}\n"
              "{'name': 'South', 'length': '1200', 'minlaptime': '30', 'movepitafter': '90'}\n"
              "b'\\n'\n",
              read);
    // Every value quoted, names and numbers alike, inner quotes doubled, LF line ends.
    QFile raw(QString::fromStdString(file));
    // The raw bytes are compared as well because DictReader would also accept unquoted values or
    // CRLF line ends.
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(QByteArray("\"name\",\"length\",\"minlaptime\",\"movepitafter\"\n"
                         "\"Ring \"\"North\"\", A\",\"1200\",\"30\",\"90\"\n"
                         "\"South\",\"1200\",\"30\",\"90\"\n"),
              raw.readAll());
    // Python writes, we read: doubled quotes, every value quoted.
    Python("import csv\nw = csv.writer(open('" + file + "', 'w', newline=''), quoting=csv.QUOTE_ALL, lineterminator='\\n')\n"
           "w.writerow(['name', 'length', 'minlaptime', 'movepitafter'])\n"
           "w.writerow(['Say \"hi\"', 700, 25, 60])\nw.writerow(['Second', 800, 26, 61])\n");
    // Starting up with "Second" stored: it shows the stored values and its row takes them.
    settingsStore().clear();
    setSetting(QStringLiteral("trackName"), QStringLiteral("Second"));
    // 1, 2 and 3 differ from the 800, 26 and 61 in the file's row for Second, so the checks below
    // can tell which source a value came from.
    setSetting(QStringLiteral("trackLength"), 1);
    setSetting(QStringLiteral("minLapTime"), 2);
    setSetting(QStringLiteral("movePitAfter"), 3);
    setSetting(QStringLiteral("printerLines"), 5);
    window = mainwindow::NewWindow();
    // Up only while LoadSettings runs, so that the track choice at the end of the test is made
    // with start-up finished.
    window->startingUp = true;
    CPleaseWait wait(nullptr, 100);
    window->LoadSettings(&wait);
    window->startingUp = false;
    CApplication& app = *window;
    EXPECT_EQ((std::vector<std::string>{"Say \"hi\"", "Second"}), Items(mainwindow::Find<QComboBox>(app, "trackName")));
    EXPECT_EQ("Second", mainwindow::Find<QComboBox>(app, "trackName")->currentText().toStdString());
    EXPECT_EQ(1, mainwindow::Find<QSpinBox>(app, "trackLength")->value());
    EXPECT_EQ(2, mainwindow::Find<QSpinBox>(app, "minLapTime")->value());
    EXPECT_EQ(3, mainwindow::Find<QSpinBox>(app, "movePitAfter")->value());
    ASSERT_EQ(2u, app.tracks.GetCount());
    EXPECT_EQ(700, app.tracks.data[0]["length"].toInt());
    EXPECT_EQ(60, app.tracks.data[0]["movepitafter"].toInt());
    // Row 1 came from the file with length 800 and now holds the stored 1, while row 0 above still
    // has its file values.
    EXPECT_EQ(1, app.tracks.data[1]["length"].toInt());
    EXPECT_EQ(3, app.tracks.data[1]["movepitafter"].toInt());
    // Choosing the first one now shows its file values.
    mainwindow::Find<QComboBox>(app, "trackName")->setCurrentIndex(0);
    EXPECT_EQ(700, mainwindow::Find<QSpinBox>(app, "trackLength")->value());
    EXPECT_EQ(25, mainwindow::Find<QSpinBox>(app, "minLapTime")->value());
}

TEST_F(CSettingsWindowTest, TrackEdgeCases)
{
    CApplication& app = Loaded();
    QComboBox* track = mainwindow::Find<QComboBox>(app, "trackName");
    QSpinBox* length = mainwindow::Find<QSpinBox>(app, "trackLength");
    // The box and the table are emptied together, since the checks below expect an entry's index
    // in the box to match its row in tracks.
    track->clear();
    app.tracks.RemoveAll();

    // Spaces only store nothing; spaces around a name are dropped.
    track->setEditText("   ");
    app.saveTrack();
    EXPECT_EQ(0u, app.tracks.GetCount());
    EXPECT_EQ(-1, app.findTrackIndex(CString("")));
    length->setValue(500);
    track->setEditText("  Lakeside ");
    app.saveTrack();
    ASSERT_EQ(1u, app.tracks.GetCount());
    EXPECT_EQ("Lakeside", Utf8(app.tracks.data[0]["name"].toString()));
    // saveTrack also adds the entry to the box, under the trimmed name and not as typed.
    EXPECT_EQ((std::vector<std::string>{"Lakeside"}), Items(track));
    EXPECT_EQ(0, app.findTrackIndex(CString("Lakeside")));
    EXPECT_EQ(-1, app.findTrackIndex(CString("lakeside")));

    // A new name takes the store's values and becomes a row.
    setSetting(QStringLiteral("trackLength"), 640);
    setSetting(QStringLiteral("minLapTime"), 21);
    setSetting(QStringLiteral("movePitAfter"), 99);
    track->addItem("Hill");
    // Making Hill the current entry is what creates its row. The length goes from 500 to 640, so
    // the value can be traced to the store and not to Lakeside.
    track->setCurrentIndex(1);
    EXPECT_EQ(640, length->value());
    ASSERT_EQ(1, app.findTrackIndex(CString("Hill")));
    EXPECT_EQ(99, app.tracks.data[1]["movepitafter"].toInt());

    // Editing a value stores the track.
    length->setValue(650);
    // setValue does not emit editingFinished, which Qt sends on Enter or loss of focus, so the
    // signal is raised by hand. Hill is current, so its row 1 takes the 650.
    QMetaObject::invokeMethod(length, "editingFinished");
    EXPECT_EQ(650, app.tracks.data[1]["length"].toInt());

    // No keeps everything; Yes removes entry and row, and the next entry's values show.
    answers.answer = QMessageBox::No;
    QMetaObject::invokeMethod(mainwindow::Find<QAbstractButton>(app, "deleteSelectedTrack"), "click");
    EXPECT_EQ(2u, app.tracks.GetCount());
    EXPECT_EQ(2, track->count());
    // Exactly one entry also means that none of the saves and choices above asked anything.
    ASSERT_EQ(1u, answers.asked.size());
    EXPECT_EQ("question Question: Delete selected track settings?", answers.asked[0]);
    answers.answer = QMessageBox::Yes;
    mainwindow::Find<QAbstractButton>(app, "deleteSelectedTrack")->click();
    EXPECT_EQ((std::vector<std::string>{"Lakeside"}), Items(track));
    ASSERT_EQ(1u, app.tracks.GetCount());
    // Hill was showing 650. With it gone Lakeside is current, and 500 is the length saved with it
    // at the start.
    EXPECT_EQ(500, length->value());

    // Deleting the only track empties the box; the values stay.
    mainwindow::Find<QAbstractButton>(app, "deleteSelectedTrack")->click();
    EXPECT_EQ(0, track->count());
    EXPECT_EQ(0u, app.tracks.GetCount());
    EXPECT_EQ(500, length->value());
}
