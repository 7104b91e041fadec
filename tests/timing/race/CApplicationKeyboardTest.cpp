// The main window's keyboard on the test's clock: the keyboard-emulating tag reader against
// Python's CRC, the function keys of the timer and participants pages, the question of Escape,
// and the pointer entering the simple-mode buttons.

#include "common/base/CFile.h"
#include "common/widgets/CFormEditor.h"
#include "tests/timing/RaceClockTestKit.h"
#include "tests/web/Peers.h"
#include "timing/printing/PrintJobs.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QKeySequence>
#include <QLabel>
#include <QTest>

using namespace raceclock;

namespace
{

// 24 hex digits, that is 12 bytes. The reader types them as 24 keys and ends with Return.
const char kTag[] = "E28011606000020847A1C3F9";

class CKeyboardTest : public CClockTest
{
public:
    // The characters as keys, each the given milliseconds after the one before.
    void Type(const std::string& text, unsigned long long gapMs)
    {
        for (char c : text)
        {
            // The clock moves before the key, so the first character also comes gapMs after
            // whatever was typed before. Callers that want a fresh code advance the clock further
            // beforehand.
            clock.Advance(gapMs);
            // Qt's codes for the letter keys are those of the capital letters, so a small letter
            // has to be raised first; digits stay as they are.
            Key(c == '\n' ? Qt::Key_Return : static_cast<int>(QChar(c).toUpper().unicode()));
        }
    }
    // Python's reading of the tag: the system's CRC16 of its 12 bytes, from binascii.crc_hqx.
    static unsigned long long PythonCrc(const std::string& hex)
    {
        // The CRC runs over the first 10 bytes, starting from 0x1D0F. The last 2 bytes, read as
        // one number with the high byte first (0xC3F9 for kTag), are then XORed into it, so the
        // result fits in 16 bits.
        const std::string out =
            peers::Python("import binascii, sys\n"
                          "m = bytes.fromhex(sys.argv[1])\n"
                          "print(binascii.crc_hqx(m[:-2], 0x1D0F) ^ int.from_bytes(m[-2:], 'big'))\n",
                          hex);
        // Reading stops at the first character that is no digit, such as the newline of print.
        // Output without a number throws, so a failed Python call cannot pass for a CRC.
        return std::stoull(out);
    }
    std::vector<std::string> LinesWith(const std::string& text)
    {
        std::vector<std::string> found;
        for (const std::string& line : settingswindow::LogLines())
            if (line.find(text) != std::string::npos)
                found.push_back(line);
        return found;
    }
};

TEST_F(CKeyboardTest, ReaderCodeWithinTheGapRegistersThePythonCrcOfItsBytes)
{
    // The longest gap tried that still counts as one code is 199 ms; the 500 ms pauses of the next
    // test break a code apart.
    for (unsigned long long gap : {1ull, 150ull, 199ull})
    {
        SCOPED_TRACE(gap);
        settingswindow::LogLines().clear();
        // Each round expects the same CRC, so without this reset the value of the round before
        // would satisfy the check.
        app().registrationTransponder = 0;
        // A pause much longer than the gaps separates this code from the keys of the previous
        // round.
        clock.Advance(1000);
        Type(std::string(kTag) + "\n", gap);
        const std::vector<std::string> lines = LinesWith("Registration event: ");
        ASSERT_EQ(1u, lines.size());
        const unsigned long long crc = PythonCrc(kTag);
        EXPECT_EQ(crc, app().registrationTransponder);
        EXPECT_NE(std::string::npos, lines[0].find("Registration event: " + std::to_string(crc)));
        EXPECT_TRUE(LinesWith("Registration reader reading failed").empty());
    }
    // Lower-case digits come as the same keys.
    app().registrationTransponder = 0;
    clock.Advance(1000);
    Type("e28011606000020847a1c3f9\n", 20);
    EXPECT_EQ(PythonCrc(kTag), app().registrationTransponder);
}

struct SSlowCase
{
    const char* name;
    // Groups typed fast, a pause of 500 ms before each.
    std::vector<std::string> groups;
    // What must follow "Registration reader reading failed: " in the log, in this order. An empty
    // list means that nothing may be logged as failed.
    std::vector<std::string> failures;
};

TEST_F(CKeyboardTest, CodesBrokenByPausesRegisterNothingAndLogEachOneLongerThanTwo)
{
    // Each of the 25 keys is a group of its own and so comes 500 ms after the last. No more than
    // one character is collected at a time, which is too short to be logged.
    std::vector<std::string> slow;
    for (char c : std::string(kTag) + "\n")
        slow.push_back(std::string(1, c));
    // A broken code is logged when the next key arrives, not when the time runs out. In "three
    // parts" the 1 reports ABCDE, the 3 drops "12" silently because it has only two characters,
    // and the Return reports 345. The 23 digits get their Return in time but still register
    // nothing, and need the extra "0" to be reported.
    const SSlowCase cases[] = {
        {"by hand", slow, {}},
        {"three parts", {"ABCDE", "12", "345", "\n"}, {"ABCDE (timeout 500ms)", "345 (timeout 500ms)"}},
        {"whole code, late Return", {kTag, "\n"}, {std::string(kTag) + " (timeout 500ms)"}},
        {"23 digits",
         {std::string(kTag).substr(1) + "\n", "0"},
         {std::string(kTag).substr(1) + " (timeout 500ms)"}},
    };
    for (const SSlowCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        settingswindow::LogLines().clear();
        app().registrationTransponder = 0;
        for (const std::string& group : c.groups)
        {
            clock.Advance(500);
            // This key bypasses Type and its raising to capitals, so a group must begin with a
            // digit, a capital letter or the newline.
            Key(group[0] == '\n' ? static_cast<int>(Qt::Key_Return) : group[0]);
            Type(group.substr(1), 10);
        }
        EXPECT_EQ(0u, app().registrationTransponder);
        EXPECT_TRUE(LinesWith("Registration event: ").empty());
        const std::vector<std::string> lines = LinesWith("Registration reader reading failed: ");
        // The counts must agree before the loop, which uses one index for both lists.
        ASSERT_EQ(c.failures.size(), lines.size());
        for (size_t i = 0; i < lines.size(); ++i)
        {
            EXPECT_NE(std::string::npos,
                      lines[i].find("Registration reader reading failed: " + c.failures[i]))
                << lines[i];
            EXPECT_NE(std::string::npos, lines[i].find("ERROR")) << lines[i];
        }
    }
}

TEST_F(CKeyboardTest, KeysOfTheTimerPageDoNothingElsewhereAndAreNotPassedOn)
{
    // A live run with a record, so that a print of its results would be made.
    CArray<CLapRecord> records;
    CLapRecord record;
    record.competitor.number = "5";
    records.Append(record, 1);
    app().raceState.SetLapRecords(records);
    // Collects the print jobs, so that a print started by F7 on this page would show up in the
    // count below.
    CPrintJobRecorder recorder;
    ShowPage("tabResults");
    for (int key :
         {Qt::Key_Escape, Qt::Key_F1, Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_F5, Qt::Key_F6, Qt::Key_F7})
    {
        SCOPED_TRACE(key);
        // True means that the window took the key. Here the keys are taken and still do nothing,
        // so a key of the timer page pressed on another page does not travel on to another
        // handler.
        EXPECT_TRUE(Key(key));
        Pump();
    }
    EXPECT_TRUE(Logged().empty());
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
    EXPECT_EQ(0, LinesHolding("on_copyGroupToRun_clicked - IN"));
    EXPECT_EQ(0u, recorder.jobs.size());
    // Keys outside the map go on to the toolkit's handling, which leaves them to the parent.
    EXPECT_FALSE(Key(Qt::Key_F8));
    EXPECT_FALSE(Key(Qt::Key_A));

    // F1 on the timer page starts the run.
    ShowPage("tabTimer");
    // The counterpart to the loop above: the same key on the right page does act, so the silence
    // before was due to the page.
    EXPECT_TRUE(Key(Qt::Key_F1));
    Pump();
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());
}

struct SLightKeyCase
{
    int key;
    int lights;
};

TEST_F(CKeyboardTest, FunctionKeysSetTheStartLightsOfAStoppedRun)
{
    const SLightKeyCase cases[] = {
        {Qt::Key_F2, CEvent::LightsRed},
        {Qt::Key_F3, CEvent::LightsRedWithYellow},
        {Qt::Key_F4, CEvent::LightsBlack},
        {Qt::Key_F5, CEvent::LightsAutostart},
    };
    ShowPage("tabTimer");
    for (const SLightKeyCase& c : cases)
    {
        SCOPED_TRACE(c.key);
        clock.Advance(1000);
        EXPECT_TRUE(Key(c.key));
        Pump();
        EXPECT_EQ(c.lights, app().raceState.lights);
        EXPECT_EQ(static_cast<unsigned>(CRaceState::Prepared), RunState());
        // Setting the lights leaves the run prepared. The stop event brings it back, so that the
        // next key again meets a stopped run.
        Queue(Control(CEvent::RunStop, clock.NowMs()));
        Pump();
    }
    // F7 prints the live results.
    CArray<CLapRecord> records;
    CLapRecord record;
    record.competitor.number = "5";
    records.Append(record, 1);
    app().raceState.SetLapRecords(records);
    CPrintJobRecorder recorder;
    // Still on the timer page, where F7 does print. The one record is there because the job is
    // made from the live results.
    EXPECT_TRUE(Key(Qt::Key_F7));
    ASSERT_EQ(1u, recorder.jobs.size());
    EXPECT_EQ(QString("Results"), recorder.jobs[0].texts.title);
}

struct SEscapeCase
{
    QMessageBox::StandardButton answer;
    unsigned runState;
    int lights;
};

TEST_F(CKeyboardTest, EscapeWhilePausedShowsWrongStartLightsAndAsksBeforeStopping)
{
    const SEscapeCase cases[] = {
        {QMessageBox::No, CRaceState::Paused, CEvent::LightsRedWithYellow},
        {QMessageBox::Yes, CRaceState::Stopped, CEvent::LightsRedWithYellow},
    };
    ShowPage("tabTimer");
    for (const SEscapeCase& c : cases)
    {
        SCOPED_TRACE(c.answer == QMessageBox::Yes ? "Yes" : "No");
        Click("start");
        clock.Advance(1000);
        Click("flagRed");
        ASSERT_EQ(static_cast<unsigned>(CRaceState::Paused), RunState());
        // The answers keep collecting across the cases, and the check below compares the whole
        // list, so it has to start empty.
        answers.asked.clear();
        answers.answer = c.answer;
        // Marks the end of the log before the key. The entries up to here, from the start and the
        // red flag, are cut off below, so that only events caused by Escape are counted.
        const size_t before = Logged().size();
        clock.Advance(1000);
        EXPECT_TRUE(Key(Qt::Key_Escape));
        Pump();
        EXPECT_EQ((std::vector<std::string>{"question Question: Stop the race?"}), answers.asked);
        EXPECT_EQ(c.runState, RunState());
        EXPECT_EQ(c.lights, app().raceState.lights);
        std::vector<int> types = LoggedTypes();
        types.erase(types.begin(), types.begin() + static_cast<long>(before));
        // The lights change whichever answer is given, and they stay after Yes as well. Only the
        // stop event depends on the answer.
        EXPECT_EQ(1, Count(types, CEvent::LightsRedWithYellow));
        EXPECT_EQ(c.answer == QMessageBox::Yes ? 1 : 0, Count(types, CEvent::RunStop));
        // After No the run is still paused and has to be ended here, or the next case would not
        // begin with a stopped run.
        Click("endOfRun");
        clock.Advance(1000);
    }
}

TEST_F(CKeyboardTest, EscapeOfARunningRunEndsItWithoutAsking)
{
    ShowPage("tabTimer");
    Click("start");
    clock.Advance(1000);
    // A running run is not asked about, unlike a paused one. The state is read without a Pump in
    // between, so the stop has to take effect while the key is handled.
    EXPECT_TRUE(Key(Qt::Key_Escape));
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
    EXPECT_TRUE(answers.asked.empty());
}

TEST_F(CKeyboardTest, F6CopiesTheGroupWhileStoppedAndGivesWrongStartLightsWhileARunIsOn)
{
    ShowPage("tabTimer");
    EXPECT_TRUE(Key(Qt::Key_F6));
    EXPECT_EQ(1, LinesHolding("on_copyGroupToRun_clicked - IN"));
    EXPECT_TRUE(Logged().empty());

    Click("start");
    // F6 has two meanings, and the enabled state of this button goes along with them. The count of
    // copy calls must stay at the 1 from the first half, while the second press pauses the run
    // under the wrong-start lights.
    ASSERT_FALSE(ui().copyGroupToRun->isEnabled());
    clock.Advance(1000);
    EXPECT_TRUE(Key(Qt::Key_F6));
    Pump();
    EXPECT_EQ(1, LinesHolding("on_copyGroupToRun_clicked - IN"));
    EXPECT_EQ(CEvent::LightsRedWithYellow, app().raceState.lights);
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Paused), RunState());
}

TEST_F(CKeyboardTest, F10ClearsTheTimerViewOnlyWhileItsButtonIsEnabled)
{
    ASSERT_TRUE(AddRow(ui().competitors, {{"number", "7"}, {"transponder_1", "7007"}}));
    Queue(Passing(7007, clock.NowMs()));
    Pump();
    // A passing gives a record even though no run was started, so there is something for F10 to
    // clear.
    ASSERT_EQ(1u, app().raceState.GetLapRecordCount());
    ui().clearTimerView->setEnabled(false);
    // The key counts as taken even while the button is disabled; only the clearing is left out.
    // Checking the return value alone would not tell the two cases apart, hence the record counts.
    EXPECT_TRUE(Key(Qt::Key_F10));
    EXPECT_EQ(1u, app().raceState.GetLapRecordCount());
    ui().clearTimerView->setEnabled(true);
    EXPECT_TRUE(Key(Qt::Key_F10));
    EXPECT_EQ(0u, app().raceState.GetLapRecordCount());
}

// ---- Keys as a user's keyboard gives them ----

struct SFocusKeyCase
{
    int key;
    // The run before the key: stopped, or started with the start button.
    bool running;
    unsigned runState;
    int lights;
    // The key clears the timer view (a passing is shown before it).
    bool clears;
};

// The key goes to the widget that has the focus, which may take it before the window sees it.
TEST_F(CKeyboardTest, KeysOfTheTimerPageWorkFromEveryFocusOnThePage)
{
    ASSERT_TRUE(AddRow(ui().competitors, {{"number", "7"}, {"transponder_1", "7007"}}));
    // A widget gets the keyboard focus only in an active window, so the window must be shown and
    // active before setFocus can have the effect that the loop checks.
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ShowPage("tabTimer");
    // For the two tables the focus goes to the item view inside the editor, since that is the
    // widget which receives the keys and has key handling of its own.
    const std::pair<const char*, QWidget*> focuses[] = {
        {"timer table", ui().timer->findChild<QAbstractItemView*>()},
        {"competitor number", ui().competitorNumber},
        {"event explanation", ui().freeText},
        {"penalty amount", ui().eventAmount},
        {"manual passing button", ui().eventTakeTime},
        {"start button", ui().start},
        {"log table", ui().log->findChild<QAbstractItemView*>()},
        {"log filter", window->findChild<QWidget*>("logFilter")},
        {"clear flags button", ui().flagClear},
    };
    // Each key is tried from each focus, 9 times 7 presses in one window. Every entry therefore
    // starts from a stopped run, and what it leaves behind is undone at the end of the round.
    const SFocusKeyCase keys[] = {
        {Qt::Key_Escape, true, CRaceState::Stopped, CEvent::LightsOff, false},
        {Qt::Key_F1, false, CRaceState::Running, CEvent::LightsOff, false},
        {Qt::Key_F2, false, CRaceState::Prepared, CEvent::LightsRed, false},
        {Qt::Key_F3, false, CRaceState::Prepared, CEvent::LightsRedWithYellow, false},
        {Qt::Key_F4, false, CRaceState::Prepared, CEvent::LightsBlack, false},
        {Qt::Key_F5, false, CRaceState::Prepared, CEvent::LightsAutostart, false},
        {Qt::Key_F10, false, CRaceState::Stopped, CEvent::LightsOff, true},
    };
    for (const auto& focus : focuses)
    {
        SCOPED_TRACE(focus.first);
        ASSERT_NE(nullptr, focus.second);
        for (const SFocusKeyCase& c : keys)
        {
            SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
            ASSERT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
            if (c.running)
                Click("start");
            if (c.clears)
            {
                Queue(Passing(7007, clock.NowMs()));
                Pump();
                // Exactly one record also shows that F10 emptied the view in the round of the
                // previous focus.
                ASSERT_EQ(1u, app().raceState.GetLapRecordCount());
            }
            clock.Advance(1000);
            // Set as the last step before the key, so that the clicks and events above cannot move
            // the focus away again.
            focus.second->setFocus(Qt::OtherFocusReason);
            ASSERT_EQ(focus.second, QApplication::focusWidget());
            // Sends press and release to the focused widget itself. It may use the key up, and the
            // test fails if the window then never acts on it.
            QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(c.key));
            Pump();
            EXPECT_EQ(c.runState, RunState());
            EXPECT_EQ(c.lights, app().raceState.lights);
            if (c.clears)
                EXPECT_EQ(0u, app().raceState.GetLapRecordCount());
            EXPECT_TRUE(answers.asked.empty());
            // If a question was asked, the check above has reported it; clearing the list keeps it
            // from failing every later round too.
            answers.asked.clear();
            if (RunState() != CRaceState::Stopped)
                Click("endOfRun");
            clock.Advance(1000);
        }
    }
}

struct SEarlyStartCase
{
    const char* name;
    // A run of an earlier program left its recovery file.
    bool crashed;
    QMessageBox::StandardButton answer;
    std::vector<std::string> asked;
    // The run after the first F1.
    unsigned runState;
};

// F1 before the start-up's recovery check has run (3 s after the window opens): the check runs
// first, so that it neither asks about the run F1 starts nor finds a crashed run's file
// overwritten; Escape then ends the run.
TEST_F(CKeyboardTest, StartBeforeTheRecoveryCheckIsNotOfferedBackAndEscapeEndsIt)
{
    const SEarlyStartCase cases[] = {
        {"no crashed run", false, QMessageBox::Yes, {}, CRaceState::Running},
        {"crashed run declined",
         true,
         QMessageBox::No,
         {"question Question: Recover crashed race?"},
         CRaceState::Stopped},
    };
    for (const SEarlyStartCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.crashed)
        {
            ShowPage("tabTimer");
            Click("start");
            // The run is still on when the window is destroyed below, and the file it leaves is
            // what the new window takes for a crashed run.
            ASSERT_TRUE(FileExists(CString(UserFile("settings/raceState.bin").c_str())));
        }
        // A window just opened, its recovery check still to come.
        window.reset();
        // Done between the two windows, so that events left in the queues by the old one do not
        // reach the new one.
        eventpump::EmptyQueues();
        window = std::make_unique<CApplication>();
        // The new window has its own race states, and both need the test's clock; otherwise
        // Advance would not move their time.
        app().raceState.SetClock(&clock);
        app().shownRaceState.SetClock(&clock);
        app().startingUp = false;
        app().cancelFinalizeDisplay();
        ui().decodersRunning->setChecked(true);
        answers.asked.clear();
        answers.answer = c.answer;
        settingswindow::LogLines().clear();

        ShowPage("tabTimer");
        clock.Advance(1000);
        EXPECT_TRUE(Key(Qt::Key_F1));
        Pump();
        // Waits in real time, up to 10 s, for the log line of the recovery check. Only then do the
        // questions asked and the run state say anything about how the check and F1 worked
        // together.
        ASSERT_TRUE(QTest::qWaitFor([this] { return LineIndex("recoverRaceState - IN") >= 0; }, 10000));
        EXPECT_EQ(c.asked, answers.asked);
        EXPECT_EQ(c.runState, RunState());
        if (RunState() != CRaceState::Running)
        {
            clock.Advance(1000);
            EXPECT_TRUE(Key(Qt::Key_F1));
            Pump();
            ASSERT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());
        }
        // The file now belongs to the run just started. In the declined case this shows that
        // turning down the old run does not keep the new one from being saved.
        EXPECT_TRUE(FileExists(CString(UserFile("settings/raceState.bin").c_str())));
        clock.Advance(1000);
        answers.asked.clear();
        EXPECT_TRUE(Key(Qt::Key_Escape));
        Pump();
        EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
        EXPECT_TRUE(answers.asked.empty());
        answers.answer = QMessageBox::Yes;
    }
}

// Records the forms the window opens and closes each at once.
class CFormAnswers : public settingswindow::CAnswers
{
public:
    // Returns at once as if the dialog had been cancelled, so no form waits for input and no row
    // is added.
    int exec(QDialog* dialog) override
    {
        openedBy.push_back(dialog->parentWidget());
        // Adds 1 only if the dialog holds a form editor, so a plain message does not count as a
        // form.
        forms += dialog->findChild<CFormEditor*>() != nullptr;
        return QDialog::Rejected;
    }
    // The parents are only compared, not owned. They tell which table opened the form.
    std::vector<QWidget*> openedBy;
    int forms = 0;
};

TEST_F(CKeyboardTest, F5OnTheParticipantsPageOpensTheNewRowFormOfTheShownTable)
{
    {
        CFormAnswers forms;
        // A rental participant is added only with a rental car to take.
        ASSERT_TRUE(AddRow(ui().fixedCounters, {{"transponder_1", "4711"}, {"number", "12"}}));
        ShowPage("tabParticipants");
        const std::pair<const char*, CTableEditor*> pages[] = {
            {"tabCompetitors", ui().competitors},
            {"tabTransponders", ui().transponders},
            {"tabFixed", ui().fixed},
        };
        for (const auto& page : pages)
        {
            SCOPED_TRACE(page.first);
            // The form is cancelled, so the number of rows must be the same after the key.
            const unsigned rows = page.second->GetRowCount();
            ui().tabDatabases->setCurrentWidget(window->findChild<QWidget*>(page.first));
            forms.openedBy.clear();
            EXPECT_TRUE(Key(Qt::Key_F5));
            // Compares the whole list: exactly one dialog, opened by the table on the shown tab
            // and not by one of the other two.
            EXPECT_EQ(std::vector<QWidget*>{page.second}, forms.openedBy);
            EXPECT_EQ(rows, page.second->GetRowCount());
        }
        EXPECT_EQ(3, forms.forms);
        // On the timer page F5 sets the autostart lights; here it must leave no event in the log.
        EXPECT_TRUE(Logged().empty());
    }
    // The fixture's answers again, for the window's end.
    setDialogHandler(&answers);
}

// As the platform gives them, the Control key's own press and release carry the modifiers of
// before the key; the event reads as the state after it.
TEST_F(CKeyboardTest, ControlIsFollowedAtEveryPressAndRelease)
{
    // A global that outlives a single test, so it is set to a known value first.
    g_ctrlPressed = false;
    // The press carries no modifier and the release below still carries Control. Taking the
    // modifiers as they come would give the opposite of the true state in both cases, so the key
    // itself has to be considered.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &press);
    EXPECT_TRUE(g_ctrlPressed);
    // For another key the modifiers are right as they stand: F8 with Control keeps the flag set,
    // and F8 without it later keeps it clear.
    Key(Qt::Key_F8, Qt::ControlModifier);
    EXPECT_TRUE(g_ctrlPressed);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
    QApplication::sendEvent(window.get(), &release);
    EXPECT_FALSE(g_ctrlPressed);
    Key(Qt::Key_F8);
    EXPECT_FALSE(g_ctrlPressed);
}

// ---- The simple-mode buttons ----

class CSimpleModeTest : public CKeyboardTest
{
protected:
    void SetUp() override
    {
        CKeyboardTest::SetUp();
        CRunType practise;
        practise.name = "Practise";
        practise.type = CRunType::Practise;
        CRunType qualify;
        qualify.name = "Qualify";
        qualify.type = CRunType::Qualify;
        CRunType first;
        first.name = "Final A";
        first.type = CRunType::Final;
        CRunType second = first;
        second.name = "Final B";
        // The tests rely on this order as indexes of the type selection: 0 Practise, 1 Final A, 2
        // Qualify, 3 Final B. Two finals are needed to show that the race button takes the first
        // one.
        SetRunTypes({practise, first, qualify, second});
    }

public:
    bool Enter(const char* name)
    {
        QEvent enter(QEvent::Enter);
        // Calls the filter directly to get its answer: true means that the event is used up, false
        // that it goes on to the button.
        return app().eventFilter(Button(name), &enter);
    }
};

TEST_F(CSimpleModeTest, EnteringTheRaceButtonWhileStoppedPreparesTheFirstFinalUnderRedLights)
{
    // Delivered as the toolkit delivers it: through the filter on the button.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(Button("simpleRace"), &enter);
    Pump();
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Prepared), RunState());
    EXPECT_EQ(CEvent::LightsRed, app().raceState.lights);
    EXPECT_EQ(1, ui().selectedType->currentIndex());
    EXPECT_EQ(QString("Final A"), ui().simpleRunLabel->text());
    // The order is checked as well: the run is prepared first, then the red lights are set.
    EXPECT_EQ((std::vector<int>{CEvent::RunPrepared, CEvent::LightsRed}), LoggedTypesByPython());

    // Under red lights already: the type only, and the event goes on.
    ui().selectedType->setCurrentIndex(0);
    EXPECT_FALSE(Enter("simpleRace"));
    Pump();
    EXPECT_EQ(1, ui().selectedType->currentIndex());
    EXPECT_EQ(2u, Logged().size());
}

TEST_F(CSimpleModeTest, EnteringThePractiseButtonSelectsItsTypeAndTakesTheEvent)
{
    EXPECT_TRUE(Enter("simplePractise"));
    Pump();
    EXPECT_EQ(0, ui().selectedType->currentIndex());
    EXPECT_EQ(QString("Practise"), ui().simpleRunLabel->text());
    EXPECT_TRUE(Logged().empty());

    // Prepared under other lights: that run ends, the view is cleared.
    ui().tabWidget->setCurrentWidget(ui().tabTimer);
    // Prepares a run that entering the practise button then has to end, which the stopped state
    // and the lights turned off show.
    Click("lightsRed");
    ASSERT_EQ(static_cast<unsigned>(CRaceState::Prepared), RunState());
    clock.Advance(1000);
    EXPECT_TRUE(Enter("simplePractise"));
    Pump();
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
    EXPECT_EQ(CEvent::LightsOff, app().raceState.lights);
}

TEST_F(CSimpleModeTest, EnteringTheQualifyButtonWhileStoppedGivesWrongStartLights)
{
    // The event goes on to the button, unlike with the practise button, although the filter has
    // already selected the type and set the lights.
    EXPECT_FALSE(Enter("simpleQualify"));
    Pump();
    EXPECT_EQ(2, ui().selectedType->currentIndex());
    EXPECT_EQ(CEvent::LightsRedWithYellow, app().raceState.lights);
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Prepared), RunState());
}

TEST_F(CSimpleModeTest, EnteringAnyButtonOfARunThatIsOnChangesNothing)
{
    Click("start");
    ASSERT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());
    const int type = ui().selectedType->currentIndex();
    // The first pass meets a running run, the second a paused one, since the red flag at the end
    // of the first pass pauses it. The flag after the second pass leaves it paused.
    for (int paused = 0; paused < 2; ++paused)
    {
        // No tick since the start: the buttons are still shown.
        for (const char* name : {"simplePractise", "simpleQualify", "simpleRace"})
        {
            SCOPED_TRACE(name);
            // The buttons can still be entered at this point, so hiding them does not protect the
            // run; the filter itself has to check the run state.
            ASSERT_FALSE(Button(name)->isHidden());
            const size_t logged = Logged().size();
            EXPECT_FALSE(Enter(name));
            QEvent enter(QEvent::Enter);
            // The same entry once more by way of the toolkit's delivery, so that both routes are
            // shown to leave the run, the log and the selected type alone.
            QApplication::sendEvent(Button(name), &enter);
            Pump();
            EXPECT_EQ(paused ? static_cast<unsigned>(CRaceState::Paused)
                             : static_cast<unsigned>(CRaceState::Running),
                      RunState());
            EXPECT_EQ(logged, Logged().size());
            EXPECT_EQ(type, ui().selectedType->currentIndex());
        }
        clock.Advance(1000);
        Click("flagRed");
        ASSERT_EQ(static_cast<unsigned>(CRaceState::Paused), RunState());
    }
}

TEST_F(CSimpleModeTest, OtherEventsAndOtherWidgetsPassTheFilterUntouched)
{
    // Each call gets one thing wrong: first the event on a button the filter handles, then the
    // widget with an event it handles. Both have to fit before it acts.
    QEvent leave(QEvent::Leave);
    EXPECT_FALSE(app().eventFilter(Button("simpleRace"), &leave));
    QEvent enter(QEvent::Enter);
    EXPECT_FALSE(app().eventFilter(Button("start"), &enter));
    Pump();
    EXPECT_TRUE(Logged().empty());
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
}

} // namespace
