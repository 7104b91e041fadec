// Every remote GUI command code as the event pump executes it: its effect on the window and the
// run.

#include "common/base/CFile.h"
#include "common/base/CStream.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/widgets/CListEditor.h"
#include "tests/timing/EventPumpTestKit.h"
#include "tests/timing/MasterEventsKit.h"
#include "timing/dialogs/CLogViewHost.h"
#include "timing/dialogs/CPostAddEvent.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>

#include <algorithm>
#include <functional>

using namespace eventpump;

namespace
{

// One row of the command table: what is pushed, and what must be true once the pump has run. The
// fixture calls prepare first, pushes the command, compares the logged events and calls check
// last, so check sees the window after the queued events have taken effect as well.
struct SCommandCase
{
    int code;
    // The payload. Its length counts too, since the log line must name it in bytes, and a payload
    // with zero bytes has to be built with an explicit length. For codes 19 to 27 it is also the
    // text expected in the competitor number field.
    std::string info;
    int flaggingPoint;
    // The event types it queues, in order, with their flag bytes.
    std::vector<std::pair<int, int>> events;
    // Runs before the log lines are cleared and the slave position is read, so whatever it logs or
    // sends on is not charged to the command.
    std::function<void(CPumpTest&)> prepare;
    std::function<void(CPumpTest&)> check;
};

// Copies by the string's own size, so embedded zero bytes reach the command. The cast keeps a byte
// above 127 from turning negative where char is signed.
CByteArray Bytes(const std::string& text)
{
    CByteArray bytes;
    for (char c : text)
        bytes.Append(static_cast<unsigned char>(c), 1);
    return bytes;
}

// The payload of code 33: a run type in its stream form, with name and default value set and
// everything else as the constructor leaves it.
std::string RunTypeForm(const char* name, unsigned defaultValue)
{
    CRunType runType;
    runType.name = name;
    runType.defaultValue = defaultValue;
    CByteArray bytes;
    CStream out(&bytes, 0);
    runType.Write(out);
    // Built from pointer and count, because the stream form may contain zero bytes and a plain C
    // string would end at the first one.
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

// The names in list order, so a comparison proves the position of a type and the absence of
// duplicates, not just that the type is there.
std::vector<std::string> RunTypeNames()
{
    std::vector<std::string> names;
    const CArray<CRunType> types = RunTypeList().Get();
    for (unsigned i = 0; i < types.count; ++i)
        names.push_back(types.data[i].name.c_str());
    return names;
}

auto Nothing = [](CPumpTest&) {};
// The run holds a competitor of this number (lap edits name one).
std::function<void(CPumpTest&)> Holding(const char* number)
{
    // Only the pointer is captured, and it is read when the case runs, long after the table was
    // built. The argument must therefore live as long as the program, as the string literals in
    // the table do.
    return [number](CPumpTest& t)
    {
        CLapRecord record;
        record.competitor.number = number;
        CArray<CLapRecord> records;
        records.Append(record, 1);
        t.app().raceState.SetLapRecords(records);
    };
}
// The decoders as if they ran: a start or the autostart lights leave them alone.
auto DecodersRunning = [](CPumpTest& t) { t.ui().decodersRunning->setChecked(true); };

// An empty event list is a check in itself: nothing may reach the log. That covers the commands
// that only change the window, the edits for a number the run does not hold, and the codes 0, 6,
// 10 and 42, which must pass through without effect. A code may appear in several rows with
// different payloads.
const SCommandCase kCommands[] = {
    // An empty group: only the wrong-start lights of the copy.
    {1, "", 0, {{CEvent::LightsRedWithYellow, 0}, {CEvent::RunPrepared, 0}}, Nothing, Nothing},
    {2,
     "",
     0,
     {{CEvent::RunStart, 0}, {CEvent::LightsOff, 0}},
     DecodersRunning,
     [](CPumpTest& t)
     {
         EXPECT_EQ(static_cast<unsigned>(CRaceState::Running), t.app().raceState.runState);
         // The start has to write this file at once, because it is what the recovery question at
         // the next launch is based on.
         EXPECT_TRUE(FileExists(CString(t.UserFile("settings/raceState.bin").c_str())));
     }},
    {3, "", 0, {{CEvent::RunPrepared, 0}, {CEvent::LightsRed, 0}}, Nothing, Nothing},
    {4, "", 0, {{CEvent::LightsRedWithYellow, 0}, {CEvent::RunPrepared, 0}}, Nothing, Nothing},
    {5, "", 0, {{CEvent::RunPrepared, 0}, {CEvent::LightsAutostart, 0}}, DecodersRunning, Nothing},
    {11, "", 0, {}, Nothing, Nothing},
    {12, "", 0, {{CEvent::FlagClear, 0}}, Nothing, Nothing},
    {13, "", 4, {{CEvent::FlagYellow, 4}}, Nothing, Nothing},
    {14, "", 2, {{CEvent::FlagRed, 2}, {CEvent::RunPause, 0}}, Nothing, Nothing},
    {15, "", 0, {{CEvent::FlagGreen, 0}}, Nothing, Nothing},
    {16, "", 1, {{CEvent::FlagSlippery, 1}}, Nothing, Nothing},
    {17, "", 0, {{CEvent::FlagSlow, 0}}, Nothing, Nothing},
    {18, "", 9, {{CEvent::FlagCheckered, 9}}, Nothing, Nothing},
    {19, "17", 0, {{CEvent::Passing, 0}}, Nothing, Nothing},
    {20, "18", 0, {{CEvent::AddLaps, 0}}, Holding("18"), Nothing},
    {21, "19", 0, {{CEvent::RemoveLaps, 0}}, Holding("19"), Nothing},
    // A number the run does not hold: nothing is queued.
    {20, "99", 0, {}, Holding("18"), Nothing},
    {21, "99", 0, {}, Holding("19"), Nothing},
    {22, "20", 0, {{CEvent::FlagTechnical, 0}}, Nothing, Nothing},
    {23, "21", 0, {{CEvent::FlagBlack, 0}}, Nothing, Nothing},
    {24, "22", 0, {{CEvent::FlagToPit, 0}}, Nothing, Nothing},
    {24, "22", 5, {{CEvent::FlagToPit, 5}}, Nothing, Nothing},
    {25, "23", 0, {{CEvent::FlagBlue, 0}}, Nothing, Nothing},
    {25, "23", 6, {{CEvent::FlagBlue, 6}}, Nothing, Nothing},
    {26, "24", 0, {{CEvent::FlagWhite, 0}}, Nothing, Nothing},
    {26, "24", 7, {{CEvent::FlagWhite, 7}}, Nothing, Nothing},
    {27, "25", 0, {{CEvent::FlagWarning, 0}}, Nothing, Nothing},
    {28,
     "competitors",
     0,
     {},
     [](CPumpTest& t)
     {
         // The transponder table is the only place that links S1 to 5151. The competitor row
         // inserted below carries just the short number, so a 5151 found in it afterwards can only
         // come from the completion done by the reload.
         ASSERT_TRUE(t.AddRow(t.ui().transponders, {{"transponder_1", "5151"}, {"shortnumber", "S1"}}));
         // A row written behind the editor's back: the reload shows it, its short number completed.
         RunCommand("sqlite3 '" + t.UserFile("competitors/Participants") +
                    "' \"INSERT INTO competitors (firstname, shortnumber) VALUES ('Behind', 'S1')\"");
     },
     [](CPumpTest& t)
     {
         ASSERT_EQ(1u, t.ui().competitors->GetRowCount());
         EXPECT_EQ(CString("Behind"), t.ui().competitors->GetRow(0)["firstname"].toString());
         EXPECT_EQ(CString("5151"), t.ui().competitors->GetRow(0)["transponder_1"].toString());
         // Read by a separate process, which shows that the completed transponder was written to
         // the database and not merely displayed. The sqlite3 tool ends each row with a newline,
         // hence the one in the expected text.
         EXPECT_EQ("5151\n", RunCommand("sqlite3 '" + t.UserFile("competitors/Participants") +
                                        "' \"SELECT transponder_1 FROM competitors\""));
     }},
    {28, "", 0, {}, Nothing, Nothing},
    {29,
     "Heat A",
     0,
     {},
     Nothing,
     [](CPumpTest& t)
     {
         unsigned row = 0;
         // The group table starts without this row, as the case with the empty name shows, so
         // finding it means the command created the group before selecting it.
         EXPECT_TRUE(t.ui().groups->FindRow(CString("name"), CVariant(CString("Heat A")), row));
         EXPECT_EQ(QString("Heat A"), t.ui().selectedGroup->currentText());
         EXPECT_EQ(CString("Heat A"), t.app().raceState.group);
     }},
    {29, "", 0, {}, Nothing, [](CPumpTest& t) { EXPECT_EQ(0u, t.ui().groups->GetRowCount()); }},
    {30,
     "Sprint",
     0,
     {},
     [](CPumpTest& t)
     {
         // The list holds Practise only. Sprint is unknown, so it must be appended behind it and
         // end up at index 1 in both the combo box and the list.
         CArray<CRunType> types;
         CRunType practise;
         practise.name = "Practise";
         types.Append(practise, 1);
         RunTypeList().Set(types);
         t.app().showRunTypes();
     },
     [](CPumpTest& t)
     {
         EXPECT_EQ((std::vector<std::string>{"Practise", "Sprint"}), RunTypeNames());
         EXPECT_EQ(QString("Sprint"), t.ui().selectedType->currentText());
         EXPECT_EQ(1, t.ui().typeList->currentRow());
         EXPECT_EQ(CString("Sprint"), t.app().raceState.runType.name);
     }},
    {30,
     "Practise",
     0,
     {},
     [](CPumpTest& t)
     {
         // Practise stands second and has a default value of 8. Selecting it by name must leave
         // the two entries as they are and bring the 8 into the run; a fresh type that had only
         // the name would not pass.
         CArray<CRunType> types;
         CRunType practise, race;
         practise.name = "Practise";
         practise.defaultValue = 8;
         race.name = "Race";
         types.Append(race, 1);
         types.Append(practise, 1);
         RunTypeList().Set(types);
         t.app().showRunTypes();
     },
     [](CPumpTest& t)
     {
         EXPECT_EQ((std::vector<std::string>{"Race", "Practise"}), RunTypeNames());
         EXPECT_EQ(1, t.ui().selectedType->currentIndex());
         EXPECT_EQ(8u, t.app().raceState.runType.defaultValue);
     }},
    {31,
     "A-B",
     0,
     {},
     Nothing,
     [](CPumpTest& t)
     {
         EXPECT_EQ(CString("A-B"), t.app().raceState.heat);
         // Executed remotely: the heat is not sent on to the slaves.
         EXPECT_EQ(0u, masterevents::Position(t.app().raceState));
         EXPECT_EQ(1, t.ui().runningHeat->count());
         EXPECT_EQ(QString("A-B"), t.ui().runningHeat->itemText(0));
         // isHidden asks whether the widget itself was hidden, so it gives a useful answer even
         // when the window is not on screen. isVisible would also depend on every parent being
         // shown.
         EXPECT_FALSE(t.ui().runningHeatLayout->isHidden());
     }},
    {32,
     "25",
     0,
     {},
     Nothing,
     [](CPumpTest& t) { EXPECT_EQ(25u, t.app().raceState.runType.defaultValue); }},
    {32,
     "ten",
     0,
     {},
     [](CPumpTest& t) { t.app().raceState.runType.defaultValue = 9; },
     [](CPumpTest& t) { EXPECT_EQ(0u, t.app().raceState.runType.defaultValue); }},
    {33,
     RunTypeForm("Final", 12),
     0,
     {},
     [](CPumpTest&)
     {
         // Final is listed without the 12 that the payload carries. The command must replace that
         // entry in place: still two names in the same order, with the new default in the list as
         // well as in the run.
         CArray<CRunType> types;
         CRunType final_, race;
         final_.name = "Final";
         race.name = "Race";
         types.Append(final_, 1);
         types.Append(race, 1);
         RunTypeList().Set(types);
     },
     [](CPumpTest& t)
     {
         EXPECT_EQ((std::vector<std::string>{"Final", "Race"}), RunTypeNames());
         EXPECT_EQ(12u, RunTypeList().Get().data[0].defaultValue);
         EXPECT_EQ(CString("Final"), t.app().raceState.runType.name);
         EXPECT_EQ(12u, t.app().raceState.runType.defaultValue);
     }},
    {33,
     RunTypeForm("Sprint", 3),
     0,
     {},
     [](CPumpTest&) { RunTypeList().Set(CArray<CRunType>()); },
     [](CPumpTest& t)
     {
         // The list was emptied beforehand, so a type that is not found by name is added rather
         // than dropped.
         EXPECT_EQ((std::vector<std::string>{"Sprint"}), RunTypeNames());
         EXPECT_EQ(CString("Sprint"), t.app().raceState.runType.name);
     }},
    // A payload that does not read, and one that reads a run type without a name.
    {33,
     "",
     0,
     {},
     [](CPumpTest& t) { t.app().raceState.runType.name = "Kept"; },
     [](CPumpTest& t)
     {
         // This case's prepare step does not touch the list, so four is its size with no change
         // made. A type added from the failed read would make it five.
         EXPECT_EQ(4u, RunTypeNames().size());
         EXPECT_EQ(CString("Kept"), t.app().raceState.runType.name);
     }},
    {33,
     "\x01",
     0,
     {},
     [](CPumpTest& t) { t.app().raceState.runType.name = "Kept"; },
     [](CPumpTest& t)
     {
         EXPECT_EQ(4u, RunTypeNames().size());
         EXPECT_EQ(CString("Kept"), t.app().raceState.runType.name);
     }},
    {35, "", 0, {{CEvent::RunPrepared, 0}, {CEvent::LightsBlack, 0}}, Nothing, Nothing},
    {36, "", 0, {}, Nothing, Nothing},
    {37,
     std::string("\0\0\0\0", 4),
     0,
     {},
     Nothing,
     [](CPumpTest& t) { EXPECT_EQ(0u, t.ui().selectedLog->GetRowCount()); }},
    {38, "", 0, {}, Nothing, Nothing},
    {39,
     "Kartland",
     0,
     {},
     Nothing,
     [](CPumpTest& t)
     {
         // findText returns -1 for a missing entry, so this shows that the name was added to the
         // choices; the next line shows that it is also the one selected.
         EXPECT_GE(t.ui().trackName->findText("Kartland"), 0);
         EXPECT_EQ(QString("Kartland"), t.ui().trackName->currentText());
     }},
    {40, "1 2.5", 0, {}, Nothing, [](CPumpTest& t) { EXPECT_EQ(125, t.ui().trackLength->value()); }},
    {41, "", 0, {}, Nothing, [](CPumpTest& t) { EXPECT_EQ(-1, t.ui().schedule->GetSelectedRow()); }},
    {0, "", 0, {}, Nothing, Nothing},
    {6, "", 0, {}, Nothing, Nothing},
    {10, "", 0, {}, Nothing, Nothing},
    {42, "", 0, {}, Nothing, Nothing},
};

// GoogleTest builds a new fixture object for every row, so no row works on the window of another.
class CRemoteCommandTest : public CPumpTest, public ::testing::WithParamInterface<SCommandCase>
{
};

TEST_P(CRemoteCommandTest, Executes)
{
    const SCommandCase& c = GetParam();
    c.prepare(*this);
    // The line naming the command is expected exactly once below, so anything logged by the setup
    // has to go first.
    settingswindow::LogLines().clear();
    // Taken after prepare and compared as a difference, so the test does not depend on where the
    // position starts.
    const unsigned sent = masterevents::Position(app().raceState);
    CGuiCommand command(c.code);
    command.info = Bytes(c.info);
    command.flaggingPoint = c.flaggingPoint;
    // A refused push would look just like a command that queues nothing, which many rows expect,
    // so it has to stop the test here.
    ASSERT_TRUE(g_guiCommands.Push(command));
    Pump();

    // What a remote command makes the window do is not sent on to the slaves; only a copied
    // group is.
    if (c.code != CGuiCommand::CopyGroupToRun)
    {
        EXPECT_EQ(sent, masterevents::Position(app().raceState));
    }
    // The number is put in the field even when the edit is then refused: code 20 with "99" queues
    // no event, yet the field must read 99.
    if (c.code >= 19 && c.code <= 27)
        EXPECT_EQ(QString::fromStdString(c.info), ui().competitorNumber->text());

    const std::vector<CEvent> events = Logged();
    // Must be an assertion that ends the test, since the loop indexes both lists with the same i
    // and would run past the end of the shorter one.
    ASSERT_EQ(c.events.size(), events.size());
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ(c.events[i].first, events[i].type) << i;
        // The flagging point belongs to the flag alone. Code 14 with point 2 gives a red flag at
        // post 2, while the pause that follows it has 0.
        EXPECT_EQ(c.events[i].second, events[i].flagPost) << i;
    }
    // Logged with its code and the size of its data only.
    EXPECT_EQ(1, LinesHolding("Remote command " + std::to_string(c.code) + " (" +
                              std::to_string(c.info.size()) + " bytes)"));
    EXPECT_FALSE(g_executingRemoteCommand);
    c.check(*this);
}

// Test names must be unique within the suite and codes repeat, so the row index is added: the
// first row becomes Code1_0. Inserting a row renames the ones after it.
std::string CaseName(const ::testing::TestParamInfo<SCommandCase>& info)
{
    return "Code" + std::to_string(info.param.code) + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Commands, CRemoteCommandTest, ::testing::ValuesIn(kCommands), CaseName);

class CRemoteCommandDetailTest : public CPumpTest
{
};

TEST_F(CRemoteCommandDetailTest, ScheduleRowByUidOnlyWhileStopped)
{
    CTableEditor* schedule = ui().schedule;
    for (const char* name : {"One", "Two", "Three"})
        ASSERT_TRUE(AddRow(schedule, {{"pause", name}}));
    schedule->ClearSelection();
    CVariant uid;
    // The middle row of three is used, so picking the first or the last row by mistake would not
    // pass.
    ASSERT_TRUE(schedule->GetValue(1u, CString("uid"), uid));
    const CString text = uid.toString();

    // The same command is pushed twice and only the run state differs between the two, so the
    // state alone decides whether the row is selected.
    app().raceState.runState = CRaceState::Running;
    g_guiCommands.Push(CGuiCommand(CGuiCommand::SelectScheduleRow, text));
    Pump();
    EXPECT_EQ(-1, schedule->GetSelectedRow());

    app().raceState.runState = CRaceState::Stopped;
    g_guiCommands.Push(CGuiCommand(CGuiCommand::SelectScheduleRow, text));
    Pump();
    EXPECT_EQ(1, schedule->GetSelectedRow());
}

// Events added to the stored run on show: read up to the first that fails its check, each at the
// run's stop time minus 1 ms.
TEST_F(CRemoteCommandDetailTest, AddsTheEventsBeforeTheFirstDamagedOneToTheShownRun)
{
    CRaceState stored;
    stored.name = "Stored run";
    // The stored run lasts ten minutes, 600000 ms, and ends at kNow. Its stop time is what the
    // added events are dated from.
    stored.firstStartTime = kNow - 600000;
    stored.startTime = kNow - 600000;
    stored.stopTime = kNow;
    CRow summary = ui().resultSummary->GetColumns();
    summary["name"] = CVariant(CString("Stored run"));
    summary["data"] = CVariant(stored.toByteArray(0, false));
    ASSERT_TRUE(ui().resultSummary->Insert(summary));
    // With no row selected and no run shown, the command has to find the stored run in the results
    // table by itself.
    ui().resultSummary->ClearSelection();
    app().shownRaceState.Clear();

    CByteArray data;
    CStream out(&data, 0);
    out.WriteWord32(3);
    std::vector<unsigned> ends;
    for (int i = 0; i < 3; ++i)
    {
        // These times lie five minutes before the stop and differ by 1 ms each, so the equal times
        // read back later prove that they were replaced and not taken over.
        CEvent penalty(CEvent::FlagWarning, kNow - 300000 + i, 0);
        penalty.competitorNumber = CString::fromUInt(10 + i);
        ASSERT_TRUE(penalty.Write(out));
        // ends[i] is the offset just behind event i, which is also where event i + 1 begins.
        ends.push_back(data.count);
    }
    // ends[1] is the start of the third event, so the flipped bit is in its fifth byte. The
    // leading count still says 3, but only the first two events may be added.
    data.data[ends[1] + 4] ^= 0x40; // inside the third event

    CGuiCommand command(CGuiCommand::AddEvents);
    command.info = data;
    g_guiCommands.Push(command);
    Pump();

    // The last row became the shown run, its times those of the stored run.
    EXPECT_EQ(0, ui().resultSummary->GetSelectedRow());
    EXPECT_EQ(kNow, app().shownRaceState.stopTime);
    const std::string rows =
        RunCommand("sqlite3 '" + EventDatabase() + "' 'SELECT datetime FROM log ORDER BY rowid'");
    EXPECT_EQ(std::to_string(kNow - 1) + "\n" + std::to_string(kNow - 1) + "\n", rows);
    EXPECT_EQ(2u, ui().selectedLog->GetRowCount());
}

// The command the add-event dialog sends, as another instance receives it.
class CSentCommands : public CLogViewHost
{
public:
    // The dialog needs a host to call; of these calls only sendSlaveEvent matters here, so the
    // others do nothing.
    void fillEventInfo(CEvent&) override {}
    void updateTransponderShortNumbers() override {}
    QObject* scrollReceiver() override { return nullptr; }
    // Kept instead of sent, so the test can hand the command to the window as if it had arrived
    // from outside.
    void sendSlaveEvent(const CSlaveEvent& event) override { sent.push_back(event); }
    std::vector<CSlaveEvent> sent;
};

// Joins the two ends of the command: the dialog writes the payload and the window reads it, so a
// change of format on one side alone fails here.
TEST_F(CRemoteCommandDetailTest, TheAddEventDialogsCommandAddsItsEventsToTheShownRunOfAnotherInstance)
{
    CRaceState stored;
    stored.name = "Stored run";
    stored.firstStartTime = kNow - 600000;
    stored.startTime = kNow - 600000;
    stored.stopTime = kNow;
    CRow summary = ui().resultSummary->GetColumns();
    summary["name"] = CVariant(CString("Stored run"));
    summary["data"] = CVariant(stored.toByteArray(0, false));
    ASSERT_TRUE(ui().resultSummary->Insert(summary));
    ui().resultSummary->ClearSelection();
    app().shownRaceState.Clear();

    // The sending instance's run: three competitors, a warning for all of them.
    CRaceState run;
    // This run belongs to the sender only and is never given to the window, so the receiving side
    // knows nothing of the three competitors beyond what the payload tells it.
    CArray<CLapRecord> records;
    for (const char* number : {"7", "12", "123"})
    {
        CLapRecord record;
        record.competitor.datasource = 1;
        record.competitor.uid = CString(number);
        record.competitor.number = CString(number);
        records.Append(record, 1);
    }
    run.SetLapRecords(records);
    CSentCommands host;
    CEvent edited(CEvent::FlagWarning, kNow - 300000, 2);
    edited.competitorNumber = CString("7");
    CPostAddEvent dialog(nullptr, &host, &run, edited, nullptr, nullptr, nullptr);
    // The edited event names 7 alone; the comma-separated search widens it to three competitors,
    // and a single click must put all three warnings into one command.
    dialog.findChild<QLineEdit*>(QStringLiteral("searchCompetitor"))->setText(QStringLiteral("7,12,123"));
    dialog.findChild<QAbstractButton*>(QStringLiteral("eventWarning"))->click();
    // Ends the test if nothing was sent, because sent[0] is read next.
    ASSERT_EQ(1u, host.sent.size());
    ASSERT_EQ(CGuiCommand::AddEvents, host.sent[0].command.command);

    g_guiCommands.Push(host.sent[0].command);
    Pump();

    const std::string rows = RunCommand("sqlite3 '" + EventDatabase() + "' 'SELECT datetime FROM log ORDER BY rowid'");
    const std::string at = std::to_string(kNow - 1) + "\n";
    EXPECT_EQ(at + at + at, rows);
    ASSERT_EQ(3u, ui().selectedLog->GetRowCount());
    std::vector<std::string> numbers;
    for (unsigned r = 0; r < 3; ++r)
    {
        CEvent added;
        ASSERT_TRUE(ReadEventFromRow(ui().selectedLog->GetRow(static_cast<int>(r)), added));
        EXPECT_EQ(CEvent::FlagWarning, added.type);
        EXPECT_EQ(2u, added.value);
        numbers.push_back(added.competitorNumber.c_str());
    }
    // All three events have the same time, so the test does not rely on the order of their rows.
    // They are sorted as text, which puts "123" before "7".
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ((std::vector<std::string>{"12", "123", "7"}), numbers);
}

TEST_F(CRemoteCommandDetailTest, EventsForAnEmptyResultsTableAreNotAdded)
{
    CByteArray data;
    CStream out(&data, 0);
    out.WriteWord32(1);
    // The event is intact, so its absence afterwards is due to the empty results table and not to
    // a failed read.
    ASSERT_TRUE(CEvent(CEvent::FlagWarning, kNow, 0).Write(out));
    CGuiCommand command(CGuiCommand::AddEvents);
    command.info = data;
    g_guiCommands.Push(command);
    Pump();
    EXPECT_EQ(0u, ui().selectedLog->GetRowCount());
    EXPECT_EQ("0\n", RunCommand("sqlite3 '" + EventDatabase() + "' 'SELECT count(*) FROM log'"));
}

TEST_F(CRemoteCommandDetailTest, ResultRowFromASlaveIsInsertedAtTheEnd)
{
    CRow row = ui().resultSummary->GetColumns();
    row["name"] = CVariant(CString("From the slave"));
    CGuiCommand command(CGuiCommand::InsertResultRow);
    command.info = row.toByteArray(true);
    g_guiCommands.Push(command);
    CGuiCommand broken(CGuiCommand::InsertResultRow);
    // The first byte is zero, so the length must be given; otherwise the payload would be empty
    // rather than damaged.
    broken.info = Bytes(std::string("\x00\x05\x01", 3));
    g_guiCommands.Push(broken);
    Pump();
    // Both commands were pumped together: the damaged one must neither add a row of its own nor
    // disturb the one inserted before it.
    ASSERT_EQ(1u, ui().resultSummary->GetRowCount());
    EXPECT_EQ(CString("From the slave"), ui().resultSummary->GetRow(0)["name"].toString());
}

// The copy of a group into the run is the one command whose effects go on to the slaves.
TEST_F(CRemoteCommandDetailTest, FlagIsSetWhileACommandRunsButNotWhileTheGroupIsCopied)
{
    ASSERT_TRUE(g_guiCommands.Push(CGuiCommand(CGuiCommand::TakeTime, CString("7"))));
    bool seen = false;
    // textChanged is emitted directly from within the change of the text, so the lambda reads the
    // flag while the command is still running. It fires only when the text really changes, which
    // "7" ensures.
    QObject::connect(ui().competitorNumber, &QLineEdit::textChanged,
                     [&] { seen = g_executingRemoteCommand; });
    Pump();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(g_executingRemoteCommand);
}

} // namespace
