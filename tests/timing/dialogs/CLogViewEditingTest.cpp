// Corrections of a run after the fact: the log view's editing operations and the add-event
// dialog. A run stored through the view as the pump stores it; after each correction the "log"
// table is read back with Python's sqlite3 (event_rows.py decodes every event and checks its
// CRC) and the replayed laps are compared with the test's own count.

#include "common/feeds/CGuiCommand.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/widgets/Settings.h"
#include "tests/timing/LogViewTestKit.h"
#include "timing/dialogs/CPostAddEvent.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>

#include <deque>
#include <functional>

using namespace logkit;

namespace
{

// Tests write times as offsets from this base, and the helpers add T0 on the way in and subtract
// it on the way out, so 31000 in an expectation means an event at T0 + 31000.
const unsigned long long T0 = scenario::T0;

// Answers every box and modal run in order; a run without an answer is rejected.
class CCorrectionAnswers : public CDialogHandler
{
public:
    CCorrectionAnswers() { setDialogHandler(this); }
    ~CCorrectionAnswers() override { setDialogHandler(nullptr); }

    void warning(QWidget*, const QString& title, const QString& text) override
    {
        warnings.push_back(title.toStdString() + ": " + text.toStdString());
    }
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString& text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        questions.push_back(text.toStdString());
        // With no queued answer a question counts as No, so a confirmation that a test did not
        // plan for leaves the log unchanged instead of blocking on a real message box.
        if (answers.empty())
            return QMessageBox::No;
        const QMessageBox::StandardButton answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // An empty path is what Qt's own file dialogs return on cancel, so file operations behave as
    // if the user had backed out.
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, int) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int) override { return {}; }
    int exec(QDialog* dialog) override
    {
        // The name is recorded before the queue is looked at, so a dialog that is rejected for
        // want of a run still shows up in opened. Tests use this to prove that a dialog was, or
        // was not, reached.
        opened.push_back(dialog->objectName().toStdString());
        if (runs.empty())
            return QDialog::Rejected;
        // The function is taken off the queue before it is called, so a dialog opened from inside
        // it would get the next entry and not the same one again.
        std::function<int(QDialog*)> run = runs.front();
        runs.pop_front();
        return run(dialog);
    }

    std::deque<QMessageBox::StandardButton> answers;
    std::deque<std::function<int(QDialog*)>> runs;
    std::vector<std::string> warnings, questions, opened;
};

// Finds the button by object name and clicks it synchronously. The assertion leaves only this
// helper when the name is missing: the failure is recorded, but the calling test goes on.
void Click(QWidget* root, const char* name)
{
    QAbstractButton* button = root->findChild<QAbstractButton*>(QString::fromLatin1(name));
    ASSERT_NE(nullptr, button) << name;
    button->click();
}

// The number doubles as uid and as part of the surname, so kart 12 is listed as "#12, Kart12
// First" in the add-event dialog, the form the selection checks expect.
CDriver Kart(const char* number, unsigned long long transponder)
{
    CDriver driver;
    driver.datasource = 1;
    driver.uid = CString(number);
    driver.number = CString(number);
    driver.firstname = CString("First");
    driver.surname = CString("Kart") + CString(number);
    driver.transponder_1 = CString::fromUInt64(transponder);
    return driver;
}

// Derives the transponder from the number, 1007 for kart 7 and 1123 for kart 123, so passings of
// one kart belong together. The competitor is written into the event itself, and the stored row
// therefore carries the kart's data. A timeline other than 0 makes an intermediate passing.
CEvent LinePassing(long long at, const char* number, unsigned timeline = 0)
{
    const unsigned long long transponder = 1000 + CString(number).toUInt64();
    CEvent event = Passing(T0 + at, transponder, 7, timeline);
    event.competitor = Kart(number, transponder);
    return event;
}

// Run control and track flag events carry neither a competitor nor a value.
CEvent Control(long long at, CEvent::Type type)
{
    return CEvent(type, T0 + at, 0);
}

// Start, three karts on the line and one at an intermediate timeline, a track flag, stop:
// two laps each.
std::vector<CEvent> FixtureRun()
{
    return {Control(0, CEvent::RunStart),     LinePassing(1000, "7"),     LinePassing(1500, "12"),
            LinePassing(2000, "123"),         LinePassing(16000, "7", 1), LinePassing(31000, "7"),
            LinePassing(32000, "12"),         LinePassing(33000, "123"),  Control(40000, CEvent::FlagYellow),
            LinePassing(61000, "7"),          LinePassing(62000, "12"),   LinePassing(63000, "123"),
            Control(90000, CEvent::RunStop)};
}

// One row of the log table as event_rows.py decodes it, independent of the application's own
// reading code. Times are signed offsets from T0, so an event wrongly placed before the start
// shows as a negative number and does not wrap round.
struct SLogRow
{
    long long at;     // event time after T0
    long long stamp;  // datetime after T0
    int type;
    long long value;
    // The time kept for undo, after T0. A correction changes the event's time but leaves this one,
    // as with the passing moved from 31000 to 9000 that still has 31000 here.
    long long recorded;
    std::string number;
    long long laptime;
    bool crc;
    // The stored event's bytes, for tests that need a row to be unchanged to the last byte and not
    // just equal in the decoded columns.
    std::string hex;
};

// Fixture around a log rig with a view on a real database file. A test loads a run, calls an
// operation on the view, and then compares two results: the stored rows through Rows() or Times(),
// and the replayed race state through Laps() or Penalties().
class CCorrectionsTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a view
        // that did not open.
        ASSERT_TRUE(rig.opened);
        rig.state.runType.durationType = CRunType::Laps;
        // Ten laps are more than any kart drives in these tests, so the lap distance never ends
        // the run and only the stop event does.
        rig.state.runType.defaultValue = 10;
        rig.state.runType.sorting = CRunType::TotalTime;
        // A kart's first passing starts its lap and does not count as one, so the three line
        // passings of each fixture kart make two laps.
        rig.state.runType.timingMethod = CRunType::TrackLapStart;
        rig.state.minLapTime = 5;
    }

    void Load(const std::vector<CEvent>& events)
    {
        // The clock is put past the last event, the stop at 90000, so the whole run lies in the
        // past when it is stored and replayed, as it does for a correction after the fact.
        rig.clock.Set(T0 + 100000);
        rig.Append(events);
        Replay();
    }
    // An empty log and a run not started.
    void Reset()
    {
        // The rows are deleted behind the view's back, straight in the database, so the view has
        // to be refreshed before its row count can be trusted to be zero. The state's times are
        // cleared too, otherwise the next case of a loop would begin with those of the previous
        // run.
        Cli("DELETE FROM log");
        rig.state.firstStartTime = rig.state.startTime = rig.state.stopTime = 0;
        rig.clock.Set(T0 - 60000);
        View().Refresh(false);
        ASSERT_EQ(0u, Editor()->GetRowCount());
    }
    void Replay()
    {
        // The state is rebuilt from the log first and the table is read again afterwards, so row
        // indexes used by the tests refer to the refreshed view.
        View().updateRaceStateFromLog();
        View().Refresh(false);
    }
    CLogView& View() { return *rig.view; }
    CTableEditor* Editor() { return rig.view->GetTableEditor(); }

    std::vector<SLogRow> Rows()
    {
        // Reads the file in a separate process, so only what has really reached the database is
        // seen. Output that is not JSON gives an empty list, which the comparisons of times and
        // row counts then report.
        const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                                           "/event_rows.py' log '" + rig.path + "'");
        std::vector<SLogRow> rows;
        for (const QJsonValue& v : QJsonDocument::fromJson(QByteArray::fromStdString(out)).array())
        {
            const QJsonObject o = v.toObject();
            rows.push_back({static_cast<long long>(o["time"].toDouble()) - static_cast<long long>(T0),
                            static_cast<long long>(o["datetime"].toDouble()) - static_cast<long long>(T0),
                            o["type"].toInt(), static_cast<long long>(o["value"].toDouble()),
                            static_cast<long long>(o["recorded"].toDouble()) - static_cast<long long>(T0),
                            o["number"].toString().toStdString(), static_cast<long long>(o["laptime"].toDouble()),
                            o["crc"].toBool(), o["hex"].toString().toStdString()});
        }
        return rows;
    }
    // Event times after T0 of the stored rows, in time order.
    std::vector<long long> Times()
    {
        std::vector<long long> times;
        for (const SLogRow& row : Rows())
        {
            // Every comparison of times thus also checks each row's CRC and that the datetime
            // column was moved together with the event, so an operation that rewrites only one of
            // the two fails here.
            EXPECT_TRUE(row.crc);
            EXPECT_EQ(row.at, row.stamp) << "the row's datetime is its event's time";
            times.push_back(row.at);
        }
        return times;
    }
    int Laps(const char* number)
    {
        CLapRecord record;
        record.competitor.number = CString(number);
        // The lookup goes by the number set above and fills in the rest of the record. A kart that
        // is not in the state gives -1, distinct from a kart with no completed lap.
        if (!rig.state.FindCompetitorNo(record))
            return -1;
        return static_cast<int>(record.lap);
    }
    // Counts the competitor's penalties in the replayed state, again with -1 for a number that is
    // not found.
    int Penalties(const char* number)
    {
        CLapRecord record;
        record.competitor.number = CString(number);
        if (!rig.state.FindCompetitorNo(record))
            return -1;
        return static_cast<int>(record.GetPenalties().count);
    }
    void SelectRows(const std::vector<int>& rows)
    {
        QTableView* view = Editor()->GetTableView();
        // The loop below only adds to the selection, so an earlier one must be cleared first or
        // the operation would also act on its rows.
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    std::string Hex(int row)
    {
        const std::vector<SLogRow> rows = Rows();
        // An index past the end gives an empty string, so a vanished row shows as a failed
        // comparison and not as an access outside the vector.
        return row < static_cast<int>(rows.size()) ? rows[static_cast<unsigned>(row)].hex : std::string();
    }
    std::string Cli(const std::string& sql) { return rig.Cli(sql); }

    CLogRig rig;
    // Declared after rig, so it is constructed later and its handler is the one in place when the
    // test starts. It is also destroyed first, while the view still exists.
    CCorrectionAnswers dialogs;
};

// Offsets of FixtureRun in time order; the index here is the row number the tests use. Rows 0 and
// 12 are start and stop, 4 is kart 7's intermediate passing, 8 the yellow flag, and 1, 5 and 9 are
// kart 7 on the line.
const std::vector<long long> kFixtureTimes = {0,     1000,  1500,  2000,  16000, 31000, 32000,
                                              33000, 40000, 61000, 62000, 63000, 90000};

// The expected times after one row was moved. The vector is taken by value and sorted again,
// because the moved row changes its place: With(kFixtureTimes, 5, 9000) puts 9000 between 2000 and
// 16000, at index 4.
std::vector<long long> With(std::vector<long long> times, unsigned index, long long at)
{
    times[index] = at;
    std::sort(times.begin(), times.end());
    return times;
}

// ---- Log editing ----

TEST_F(CCorrectionsTest, TheFixtureRunGivesEveryKartTwoLaps)
{
    Load(FixtureRun());
    EXPECT_EQ(kFixtureTimes, Times());
    EXPECT_EQ(13u, Editor()->GetRowCount());
    for (const char* number : {"7", "12", "123"})
        EXPECT_EQ(2, Laps(number)) << number;
}

TEST_F(CCorrectionsTest, MovingRowOneUpExchangesTheTimesOfRowsZeroAndOne)
{
    Load(FixtureRun());
    // There is no row above row 0 to land halfway towards, so the two rows swap their times: the
    // passing, type 11, gets 0 and the start, type 400, gets 1000.
    View().logMoveUp(1);
    const std::vector<SLogRow> rows = Rows();
    ASSERT_EQ(13u, rows.size());
    EXPECT_EQ(11, rows[0].type);
    EXPECT_EQ(0, rows[0].at);
    EXPECT_EQ(400, rows[1].type);
    EXPECT_EQ(1000, rows[1].at);
}

TEST_F(CCorrectionsTest, MovingRowFiveUpLandsItHalfwayBetweenRowsThreeAndFour)
{
    Load(FixtureRun());
    View().logMoveUp(5);
    // Rows 3 and 4 stand at 2000 and 16000, and (2000 + 16000) / 2 is 9000. The moved row is then
    // the fifth in time order, so the selection has to follow it to index 4.
    EXPECT_EQ(With(kFixtureTimes, 5, 9000), Times());
    EXPECT_EQ(4, Editor()->GetSelectedRow());
    // The moved passing keeps its recorded time for undo.
    EXPECT_EQ(31000, Rows()[4].recorded);
}

TEST_F(CCorrectionsTest, MovingTheSecondToLastRowDownExchangesTimesWithTheLast)
{
    Load(FixtureRun());
    // The mirror image of moving row 1 up: the stop takes 63000 and the passing 90000, so the last
    // passing now lies after the stop.
    View().logMoveDown(11);
    const std::vector<SLogRow> rows = Rows();
    ASSERT_EQ(13u, rows.size());
    EXPECT_EQ(401, rows[11].type);
    EXPECT_EQ(63000, rows[11].at);
    EXPECT_EQ(11, rows[12].type);
    EXPECT_EQ(90000, rows[12].at);
}

TEST_F(CCorrectionsTest, MovingRowZeroUpOrTheLastRowDownChangesNothing)
{
    Load(FixtureRun());
    const std::vector<long long> before = Times();
    // Neither row has a neighbour on that side, so both calls must return without writing
    // anything.
    View().logMoveUp(0);
    View().logMoveDown(12);
    EXPECT_EQ(before, Times());
}

// One drag and drop: the row that is dragged, the row it is dropped on and the time it should have
// afterwards. The direction decides the sign of the millisecond, so the row lands on the side of
// the target it was heading for.
struct SDrop
{
    const char* name;
    int dragged;
    int droppedTo;
    unsigned index; // of the dragged row in kFixtureTimes
    long long expected;
};

// Worked through: row 9 at 61000 dropped on row 6 at 32000 gives 31999, and row 5 dropped on row
// 10 at 62000 gives 62001. On the stop the sum would be 90001 and on the start -1, so these two
// are held at 90000 and 0.
const SDrop kDrops[] = {
    {"onto a row above: its time - 1 ms", 9, 6, 9, 31999},
    {"onto a row below: its time + 1 ms", 5, 10, 5, 62001},
    {"below the stop: held at the run's end", 9, 12, 9, 90000},
    {"above the start: held at the run's start", 5, 0, 5, 0},
};

TEST_F(CCorrectionsTest, ADroppedRowTakesTheTargetsTimeOneMillisecondAwayInsideTheRun)
{
    for (const SDrop& drop : kDrops)
    {
        SCOPED_TRACE(drop.name);
        // Each case starts from the untouched run, because a drop reorders the rows and would
        // shift the indexes of the next case.
        Reset();
        Load(FixtureRun());
        CString table("log");
        CRows rows;
        rows.Append(Editor()->GetRow(drop.dragged));
        // The signal is emitted directly, with the table name and the dragged row as payload, so
        // the view's handling is tested without a simulated mouse drag.
        emit Editor()->DroppedRows(table, drop.droppedTo, rows);
        EXPECT_EQ(With(kFixtureTimes, drop.index, drop.expected), Times());
    }
}

TEST_F(CCorrectionsTest, TwoDroppedRowsAreRefusedAndChangeNothing)
{
    Load(FixtureRun());
    CString table("log");
    CRows rows;
    rows.Append(Editor()->GetRow(5));
    rows.Append(Editor()->GetRow(6));
    // The refusal must come before either row is touched. The exact warning list also proves that
    // the message appears once and not once per row.
    emit Editor()->DroppedRows(table, 9, rows);
    EXPECT_EQ(std::vector<std::string>{"Information: Please select only one row"}, dialogs.warnings);
    EXPECT_EQ(kFixtureTimes, Times());
}

TEST_F(CCorrectionsTest, ARowDraggedWithinTheLogIsHandedToTheViewAndNeverStoredTwice)
{
    Load(FixtureRun());
    QSignalSpy dropped(Editor(), &CTableEditor::DroppedRows);
    QAbstractItemModel* model = Editor()->GetTableView()->model();
    // The caller owns the data object returned by mimeData, hence the unique_ptr. It is built by
    // the model itself, so the drop sees the same payload as a real drag of row 5.
    std::unique_ptr<QMimeData> mime(model->mimeData({model->index(5, 0)}));
    ASSERT_NE(nullptr, mime);
    EXPECT_TRUE(model->dropMimeData(mime.get(), Qt::MoveAction, 9, 0, QModelIndex()));
    EXPECT_EQ(1, dropped.count());
    // The row count is checked in the view and in the database, since a drop treated as an insert
    // would leave fourteen rows in one or both.
    EXPECT_EQ(13u, Editor()->GetRowCount());
    EXPECT_EQ("13", Cli("SELECT count(*) FROM log"));
}

// The engine notes an ignored passing among the competitor's penalties.
TEST_F(CCorrectionsTest, IgnoringAnSfPassingTogglesIt)
{
    Load(FixtureRun());
    ASSERT_EQ(0, Penalties("7"));
    Editor()->SelectRow(9, false);
    // Called by name through Qt's meta-object system, so the slot need not be accessible to the
    // test. Row 9 is kart 7's last line passing.
    QMetaObject::invokeMethod(&View(), "ignoreSelectedLapTime");
    // The ignored passing stays in the log and only changes its type, from 11 to 15, which is what
    // lets a second call turn it back.
    EXPECT_EQ(15, Rows()[9].type);
    EXPECT_EQ(1, Penalties("7"));
    Editor()->SelectRow(9, false);
    QMetaObject::invokeMethod(&View(), "ignoreSelectedLapTime");
    EXPECT_EQ(11, Rows()[9].type);
    EXPECT_EQ(0, Penalties("7"));
    EXPECT_TRUE(dialogs.warnings.empty());
}

TEST_F(CCorrectionsTest, IgnoringAnIntermediatePassingOrAFlagIsRefused)
{
    Load(FixtureRun());
    // Row 4 is a passing at timeline 1 and row 8 the yellow flag. Neither ends a lap at the line,
    // so each attempt gives one message and no change.
    for (int row : {4, 8})
    {
        Editor()->SelectRow(row, false);
        QMetaObject::invokeMethod(&View(), "ignoreSelectedLapTime");
    }
    EXPECT_EQ(std::vector<std::string>(2, "Information: Please select one SF passing row"), dialogs.warnings);
    EXPECT_EQ(kFixtureTimes, Times());
}

// Builds the modal run that plays the user in the split dialog. No event loop is needed: the click
// on Ok closes the dialog synchronously, so its result can be read straight away. The number is
// captured by value because the function runs only later, from the queue.
std::function<int(QDialog*)> SplitInto(int parts)
{
    return [parts](QDialog* dialog)
    {
        dialog->findChild<QSpinBox*>(QStringLiteral("splitter"))->setValue(parts);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        return dialog->result();
    };
}

// The offsets are counted from the lap's first passing at 1500, not from T0.
struct SSplit
{
    int parts;
    std::vector<long long> inserted; // after the previous passing at 1500
};

TEST_F(CCorrectionsTest, SplittingALapInsertsPassingsAtItsEqualPartsTheRemainderInTheLast)
{
    // The lap lasts 96500 - 1500 = 95000. Two parts are 47500 each. For three, 95000 / 3 rounds
    // down to 31666, so passings go in at 31666 and 63332 and the last part keeps the remainder,
    // 31668.
    const SSplit cases[] = {{2, {47500}}, {3, {31666, 63332}}};
    for (const SSplit& split : cases)
    {
        SCOPED_TRACE(split.parts);
        Reset();
        Load({Control(0, CEvent::RunStart), LinePassing(1500, "12"), LinePassing(96500, "12"),
              Control(120000, CEvent::RunStop)});
        // Guards the numbers in the table above: the expected parts hold only if the view really
        // shows a lap of 95000 on this row.
        ASSERT_EQ(95000, Editor()->GetRow(2)["laptime"].toInt());
        Editor()->SelectRow(2, false);
        dialogs.runs.push_back(SplitInto(split.parts));
        QMetaObject::invokeMethod(&View(), "splitLapTime");
        std::vector<long long> expected = {0, 1500};
        for (long long part : split.inserted)
            expected.push_back(1500 + part);
        expected.push_back(96500);
        expected.push_back(120000);
        EXPECT_EQ(expected, Times());
        // The lap is divided and not lengthened, so each part counts as a lap of its own: two or
        // three laps where there was one.
        EXPECT_EQ(split.parts, Laps("12"));
    }
}

TEST_F(CCorrectionsTest, TheFirstPassingOfAKartHasNoLapToSplit)
{
    Load(FixtureRun());
    Editor()->SelectRow(2, false);
    QMetaObject::invokeMethod(&View(), "splitLapTime");
    // The passing at 1500 has no earlier one to measure from, so the operation ends before the
    // dialog is opened.
    EXPECT_TRUE(dialogs.opened.empty());
    EXPECT_EQ(kFixtureTimes, Times());
}

TEST_F(CCorrectionsTest, UndoPutsEveryCorrectedEventBackOnItsRecordedTime)
{
    Load(FixtureRun());
    // Row 6 is never corrected in this test. Its bytes are kept to prove later that an undo which
    // includes it writes nothing different.
    const std::string untouched = Hex(6);
    // Moved up, then undone.
    View().logMoveUp(5);
    ASSERT_EQ(9000, Rows()[4].at);
    // After the move to 9000 the passing is row 4. The undo has to be aimed at this new index, not
    // at the old row 5.
    SelectRows({4});
    dialogs.answers = {QMessageBox::Yes};
    QMetaObject::invokeMethod(&View(), "on_undoModifiedEvent_clicked");
    EXPECT_EQ(std::vector<std::string>{"Undo selected event(s)?"}, dialogs.questions);
    EXPECT_EQ(kFixtureTimes, Times());
    // Ignored, then undone.
    Editor()->SelectRow(9, false);
    QMetaObject::invokeMethod(&View(), "ignoreSelectedLapTime");
    ASSERT_EQ(15, Rows()[9].type);
    // A mixed selection: row 9 was ignored and row 6 never changed. Undo must restore the first
    // and leave the second alone.
    SelectRows({9, 6});
    dialogs.answers = {QMessageBox::Yes};
    QMetaObject::invokeMethod(&View(), "on_undoModifiedEvent_clicked");
    EXPECT_EQ(11, Rows()[9].type);
    EXPECT_EQ(0, Penalties("7"));
    EXPECT_EQ(untouched, Hex(6)) << "an event never corrected is written back byte for byte";
    // Answered No: nothing.
    View().logMoveUp(5);
    SelectRows({4});
    dialogs.answers = {QMessageBox::No};
    QMetaObject::invokeMethod(&View(), "on_undoModifiedEvent_clicked");
    EXPECT_EQ(9000, Rows()[4].at);
}

TEST_F(CCorrectionsTest, UndoLeavesASplitPassingWhereItWasInserted)
{
    Load({Control(0, CEvent::RunStart), LinePassing(1500, "12"), LinePassing(96500, "12"),
          Control(120000, CEvent::RunStop)});
    Editor()->SelectRow(2, false);
    dialogs.runs.push_back(SplitInto(2));
    QMetaObject::invokeMethod(&View(), "splitLapTime");
    // 1500 plus half of 95000 gives 49000.
    ASSERT_EQ(49000, Rows()[2].at);
    const std::string inserted = Hex(2);
    SelectRows({2});
    dialogs.answers = {QMessageBox::Yes};
    QMetaObject::invokeMethod(&View(), "on_undoModifiedEvent_clicked");
    // An inserted passing has no earlier time to return to. Undo neither moves nor removes it, so
    // both laps remain.
    EXPECT_EQ(inserted, Hex(2));
    EXPECT_EQ(2, Laps("12"));
}

TEST_F(CCorrectionsTest, ATimeStampEditMovesTheEventAndUndoReturnsIt)
{
    Load(FixtureRun());
    ASSERT_EQ(30000, Rows()[9].laptime);
    // What the row form stores, then its RowUpdated.
    CRow row = Editor()->GetRow(5);
    // Only the datetime column is changed here while the event inside the row keeps 31000. This is
    // the state logRowUpdated has to resolve by moving the event to the edited stamp.
    row["datetime"] = CVariant(T0 + 41000);
    ASSERT_TRUE(Editor()->Update(5, row, false));
    View().logRowUpdated(5, row);
    std::vector<SLogRow> rows = Rows();
    // At 41000 the passing lies behind the flag at 40000, so it moves from row 5 to row 8. Kart
    // 7's next passing stays row 9, and its lap shrinks from 61000 - 31000 = 30000 to 61000 -
    // 41000 = 20000.
    EXPECT_EQ(41000, rows[8].at) << "the event moved with its stamp";
    EXPECT_EQ(31000, rows[8].recorded);
    EXPECT_EQ(20000, rows[9].laptime) << "the next lap is measured from the new time";
    EXPECT_EQ(2, Laps("7"));
    SelectRows({8});
    dialogs.answers = {QMessageBox::Yes};
    QMetaObject::invokeMethod(&View(), "on_undoModifiedEvent_clicked");
    rows = Rows();
    EXPECT_EQ(kFixtureTimes, Times());
    EXPECT_EQ(30000, rows[9].laptime);
}

TEST_F(CCorrectionsTest, DeletingAsksTwiceAndReplaysWhateverTheSecondAnswer)
{
    Load(FixtureRun());
    // Created after Load, so the replay done there is not counted.
    QSignalSpy replays(&View(), &CLogView::raceStateChanged);
    SelectRows({9});
    dialogs.answers = {QMessageBox::Yes, QMessageBox::No};
    QMetaObject::invokeMethod(&View(), "on_removeSelectedEvent_clicked");
    ASSERT_EQ(2u, dialogs.questions.size());
    EXPECT_EQ("Delete selected event(s)?", dialogs.questions[0]);
    // Yes followed by No deletes nothing, yet the state is still rebuilt, as the signal count on
    // the next line shows.
    EXPECT_EQ("13", Cli("SELECT count(*) FROM log"));
    EXPECT_GE(replays.count(), 1);
    const int before = replays.count();
    SelectRows({9});
    dialogs.answers = {QMessageBox::Yes, QMessageBox::Yes};
    QMetaObject::invokeMethod(&View(), "on_removeSelectedEvent_clicked");
    EXPECT_EQ("12", Cli("SELECT count(*) FROM log"));
    EXPECT_GT(replays.count(), before);
    // Without its passing at 61000 kart 7 has only those at 1000 and 31000 left on the line, which
    // is one lap.
    EXPECT_EQ(1, Laps("7"));
}

TEST_F(CCorrectionsTest, AnExchangeWhoseSecondStoreFailsKeepsBothRows)
{
    Load(FixtureRun());
    const std::string before0 = Hex(0);
    const std::string before1 = Hex(1);
    // Row 1 is stored first, then row 0: the start's row refuses.
    Cli("CREATE TRIGGER refuse BEFORE UPDATE ON log WHEN OLD.datetime = " + std::to_string(T0) +
        " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // The trigger compares the old datetime with T0, so it lets the passing's update through and
    // aborts only the start's. The exchange must then take back the first store as well, or both
    // rows would stand at 0.
    View().logMoveUp(1);
    EXPECT_EQ(before0, Hex(0));
    EXPECT_EQ(before1, Hex(1));
    EXPECT_EQ(kFixtureTimes, Times());
    EXPECT_EQ(400, Rows()[0].type);
    CEvent shown;
    // Read from the view's own row and not from the file, because a failed exchange could leave
    // the new time on screen although the table kept the old one.
    ASSERT_TRUE(ReadEventFromRow(Editor()->GetRow(1), shown));
    EXPECT_EQ(T0 + 1000, shown.time) << "the view shows what is stored";
}

TEST_F(CCorrectionsTest, AddingAnEventBeforeTheRunStartedIsRefused)
{
    // Nothing was loaded, so the log is empty and the run has no start time. The slot must stop at
    // the message without building the dialog.
    QMetaObject::invokeMethod(&View(), "on_postAddEvent_clicked");
    EXPECT_EQ(std::vector<std::string>{"Information: Please select one result row"}, dialogs.warnings);
    EXPECT_TRUE(dialogs.opened.empty());
}

TEST_F(CCorrectionsTest, TheContextMenuReachesItsOperations)
{
    Load(FixtureRun());
    Editor()->SelectRow(9, false);
    emit Editor()->customMenu(QStringLiteral("Ignore selected lap time ..."));
    EXPECT_EQ(15, Rows()[9].type);
    // No run is queued, so the dialog is rejected at once. It is enough that its name was
    // recorded.
    emit Editor()->customMenu(QStringLiteral("Add new event ..."));
    EXPECT_EQ(std::vector<std::string>{"CPostAddEvent"}, dialogs.opened);
}

// ---- The add-event dialog ----

class CAddEventTest : public CCorrectionsTest
{
public:
    std::unique_ptr<CPostAddEvent> Dialog()
    {
        auto dialog = std::make_unique<CPostAddEvent>(&View(), &rig.host, &rig.state, Editor(), nullptr, nullptr,
                                                      nullptr);
        // Shown and not executed, so control returns to the test while the dialog is open and
        // isVisible() can tell whether a click closed it.
        dialog->show();
        return dialog;
    }
    static QListWidget* List(QDialog* d) { return d->findChild<QListWidget*>(QStringLiteral("competitorList")); }
    static QLineEdit* Field(QDialog* d, const char* name) { return d->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    static QSpinBox* Spin(QDialog* d, const char* name) { return d->findChild<QSpinBox*>(QString::fromLatin1(name)); }
    // Joins the selected entries in list order, whatever order they were typed or selected in.
    static std::string Selected(QDialog* d)
    {
        std::string text;
        QListWidget* list = List(d);
        for (int r = 0; r < list->count(); ++r)
            if (list->item(r)->isSelected())
                text += (text.empty() ? "" : "|") + list->item(r)->text().toStdString();
        return text;
    }
    // The search field reports its outcome through its background colour. Anything other than
    // plain red or green is taken as the untouched default.
    static std::string Colour(QDialog* d)
    {
        const QColor base = Field(d, "searchCompetitor")->palette().color(QPalette::Base);
        if (base == QColor(Qt::red))
            return "red";
        if (base == QColor(Qt::green))
            return "green";
        return "default";
    }
    QJsonObject Command(const CSlaveEvent& sent)
    {
        // The payload is binary and may contain zero bytes, so it is taken with its explicit
        // length and passed to the script as hex text.
        const std::string hex = QByteArray(reinterpret_cast<const char*>(sent.command.info.data),
                                           static_cast<int>(sent.command.info.count))
                                    .toHex()
                                    .toStdString();
        const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                                           "/event_rows.py' command " + hex);
        return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    }
};

struct SSearch
{
    const char* text;
    const char* selected; // from "#7" selected first
    const char* colour;
};

TEST_F(CAddEventTest, TheSearchSelectsTheCompetitorsItFindsAndColoursTheField)
{
    Load(FixtureRun());
    // One unknown number spoils the whole search: "12,99" leaves kart 7 selected although 12
    // exists. Blanks are not trimmed, so " 12" is not found. A trailing comma, "12,", is accepted
    // but does not change the selection either.
    const SSearch cases[] = {
        {"12", "#12, Kart12 First", "green"},
        {"12,7", "#7, Kart7 First|#12, Kart12 First", "green"},
        {"12,99", "#7, Kart7 First", "red"},
        {" 12", "#7, Kart7 First", "red"},
        {"12,", "#7, Kart7 First", "green"},
        {"", "#7, Kart7 First", "default"},
    };
    for (const SSearch& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::unique_ptr<CPostAddEvent> d = Dialog();
        // The list is ordered by number and not by text, which would have put #7 last.
        ASSERT_EQ(3, List(d.get())->count());
        EXPECT_EQ("#7, Kart7 First", List(d.get())->item(0)->text().toStdString());
        EXPECT_EQ("#123, Kart123 First", List(d.get())->item(2)->text().toStdString());
        // Kart 7 is selected first, so a search that changes nothing can be told apart from one
        // that clears the selection.
        Field(d.get(), "searchCompetitor")->setText(QStringLiteral("7"));
        Field(d.get(), "searchCompetitor")->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(c.selected, Selected(d.get()));
        EXPECT_EQ(c.colour, Colour(d.get()));
    }
}

TEST_F(CAddEventTest, ADialogOnAStoppedRunProposesTheStopTimeLessOneMillisecond)
{
    Load(FixtureRun());
    std::unique_ptr<CPostAddEvent> d = Dialog();
    // The stop is at 90000. One millisecond less puts an added event in front of the stop and so
    // still inside the run.
    EXPECT_EQ(T0 + 89999, d->eventTimeFromEditor());
}

TEST_F(CAddEventTest, TheTimedPenaltiesCarryNoAmount)
{
    Load(FixtureRun());
    const std::pair<const char*, int> buttons[] = {{"event3sec", 116}, {"event5sec", 117}, {"event10sec", 118}};
    unsigned rows = 13;
    for (const auto& button : buttons)
    {
        SCOPED_TRACE(button.first);
        std::unique_ptr<CPostAddEvent> d = Dialog();
        // The amount is set on purpose: the stored value must still be 0, since the length of
        // these penalties lies in the event type.
        Spin(d.get(), "amount")->setValue(5);
        Field(d.get(), "searchCompetitor")->setText(QStringLiteral("7"));
        Click(d.get(), button.first);
        EXPECT_EQ(QDialog::Accepted, d->result());
        const std::vector<SLogRow> stored = Rows();
        ASSERT_EQ(++rows, stored.size());
        // All three penalties get the time 89999, so from the second pass on equal times must come
        // back in the order of insertion for this row to be the newest.
        const SLogRow& added = stored[stored.size() - 2]; // before the stop
        EXPECT_EQ(button.second, added.type);
        EXPECT_EQ(0, added.value);
        EXPECT_EQ("7", added.number);
        EXPECT_EQ(89999, added.at);
    }
}

TEST_F(CAddEventTest, AWarningForThreeCompetitorsIsThreeRowsAndOneCommand)
{
    Load(FixtureRun());
    std::unique_ptr<CPostAddEvent> d = Dialog();
    // Typed as 123, 12, 7 but stored as 7, 12, 123: the rows follow the dialog's list and not the
    // search text.
    Field(d.get(), "searchCompetitor")->setText(QStringLiteral("123,12,7"));
    Field(d.get(), "freeText")->setText(QStringLiteral("Blocking"));
    Spin(d.get(), "amount")->setValue(3);
    Click(d.get(), "eventWarning");
    EXPECT_EQ(QDialog::Accepted, d->result());
    std::vector<std::string> numbers;
    for (const SLogRow& row : Rows())
        if (row.type == 114)
        {
            EXPECT_EQ(3, row.value);
            EXPECT_EQ(89999, row.at);
            numbers.push_back(row.number);
        }
    EXPECT_EQ((std::vector<std::string>{"7", "12", "123"}), numbers);
    EXPECT_EQ("3", Cli("SELECT count(*) FROM log WHERE datetime = " + std::to_string(T0 + 89999)));
    // The three rows are announced together. One command holds all three events, each with a valid
    // CRC of its own.
    ASSERT_EQ(1u, rig.host.sent.size());
    const CSlaveEvent& sent = rig.host.sent[0];
    EXPECT_EQ(CSlaveEvent::GuiCommand, sent.kind);
    EXPECT_EQ(CGuiCommand::AddEvents, sent.command.command);
    const QJsonObject command = Command(sent);
    EXPECT_EQ(3, command["count"].toInt());
    const QJsonArray events = command["events"].toArray();
    ASSERT_EQ(3, events.size());
    for (const QJsonValue& event : events)
    {
        EXPECT_EQ(114, event.toObject()["type"].toInt());
        EXPECT_TRUE(event.toObject()["crc"].toBool());
    }
    EXPECT_EQ(0, command["rest"].toInt());
    EXPECT_EQ(3u, d->addedEvents.GetCount());
}

TEST_F(CAddEventTest, AnAddedLapIsReplayed)
{
    Load(FixtureRun());
    dialogs.runs.push_back([](QDialog* d)
    {
        d->findChild<QLineEdit*>(QStringLiteral("searchCompetitor"))->setText(QStringLiteral("12"));
        d->findChild<QSpinBox*>(QStringLiteral("laps"))->setValue(1);
        d->findChild<QAbstractButton*>(QStringLiteral("eventAddLap"))->click();
        return d->result();
    });
    // Goes through the view's slot instead of Dialog(), because the replay after an accepted
    // dialog is the view's part. The queued function acts as the user while the dialog is
    // executed.
    QMetaObject::invokeMethod(&View(), "on_postAddEvent_clicked");
    EXPECT_EQ("1", Cli("SELECT count(*) FROM log WHERE datetime = " + std::to_string(T0 + 89999)));
    // The log gained a single row, yet kart 12 goes from two laps to three while kart 7 keeps its
    // two.
    EXPECT_EQ(3, Laps("12"));
    EXPECT_EQ(2, Laps("7"));
}

TEST_F(CAddEventTest, NoSelectionIsAMessageAndTheDialogStaysOpen)
{
    Load(FixtureRun());
    std::unique_ptr<CPostAddEvent> d = Dialog();
    Click(d.get(), "eventBlack");
    // The check comes before anything is stored or sent, so the user can pick a competitor and
    // click again.
    EXPECT_EQ(std::vector<std::string>{"Information: Please select at least one competitor"}, dialogs.warnings);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ("13", Cli("SELECT count(*) FROM log"));
    EXPECT_TRUE(rig.host.sent.empty());
}

TEST_F(CAddEventTest, ARowTheTableRefusesIsNeitherAnnouncedNorCounted)
{
    Load(FixtureRun());
    Cli("CREATE TRIGGER refuse BEFORE INSERT ON log WHEN (SELECT count(*) FROM log) >= 14"
        " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // The trigger counts the rows before each insert. The first of the three sees 13 and passes;
    // the others see 14 and are refused.
    std::unique_ptr<CPostAddEvent> d = Dialog();
    Field(d.get(), "searchCompetitor")->setText(QStringLiteral("7,12,123"));
    Click(d.get(), "eventNotification");
    // A partial success still closes the dialog, but the command and addedEvents must cover only
    // the one event that was stored.
    EXPECT_EQ(QDialog::Accepted, d->result());
    EXPECT_EQ("14", Cli("SELECT count(*) FROM log"));
    EXPECT_EQ(1u, d->addedEvents.GetCount());
    ASSERT_EQ(1u, rig.host.sent.size());
    EXPECT_EQ(1, Command(rig.host.sent[0])["count"].toInt());
    // Nothing stored at all: no command, the dialog stays open.
    Cli("DROP TRIGGER refuse; CREATE TRIGGER refuse BEFORE INSERT ON log BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    std::unique_ptr<CPostAddEvent> second = Dialog();
    Field(second.get(), "searchCompetitor")->setText(QStringLiteral("7"));
    Click(second.get(), "eventNotification");
    EXPECT_NE(QDialog::Accepted, second->result());
    EXPECT_TRUE(second->isVisible());
    // The count is still the one command from the first dialog, so the failed attempt sent
    // nothing.
    EXPECT_EQ(1u, rig.host.sent.size());
}

TEST_F(CAddEventTest, RunControlEventsHaveNoCompetitorAndSendNothing)
{
    Load(FixtureRun());
    const std::pair<const char*, int> buttons[] = {{"eventStart", 400}, {"eventStop", 401}, {"checkeredFlag", 104}};
    for (const auto& button : buttons)
    {
        SCOPED_TRACE(button.first);
        std::unique_ptr<CPostAddEvent> d = Dialog();
        Click(d.get(), button.first);
        EXPECT_EQ(QDialog::Accepted, d->result());
        // The row is written to the log, but addedEvents stays empty: these events belong to the
        // run and not to a competitor.
        EXPECT_TRUE(d->addedEvents.GetCount() == 0);
    }
    std::vector<int> types;
    for (const SLogRow& row : Rows())
        if (row.at == 89999)
        {
            types.push_back(row.type);
            EXPECT_EQ("", row.number);
        }
    // All three share the time 89999, so they are sorted by type to keep the check independent of
    // their order in the table.
    std::sort(types.begin(), types.end());
    EXPECT_EQ((std::vector<int>{104, 400, 401}), types);
    EXPECT_TRUE(rig.host.sent.empty());
}

TEST_F(CAddEventTest, TheSelectedLogRowsProposeTheirTimeAndCompetitors)
{
    Load(FixtureRun());
    // Row 6 is kart 12 at 32000 and row 9 is kart 7 at 61000. The search text follows the log,
    // "12,7", while the list shows 7 first. The proposed time is that of the later row less one
    // millisecond, 60999.
    SelectRows({6, 9});
    std::unique_ptr<CPostAddEvent> d = Dialog();
    EXPECT_EQ("#7, Kart7 First|#12, Kart12 First", Selected(d.get()));
    EXPECT_EQ("12,7", Field(d.get(), "searchCompetitor")->text().toStdString());
    EXPECT_EQ(T0 + 60999, d->eventTimeFromEditor());
}

struct SReason
{
    const char* note;
    const char* shown;
};

TEST_F(CAddEventTest, EditModeShowsTheEventsReasonValueAndCompetitor)
{
    Load(FixtureRun());
    // Only the first note is cut: a label, a semicolon, a kind and then a comma leave "reason".
    // The others miss part of that form, with the comma before the semicolon, an empty label or no
    // comma at all, and are shown whole.
    const SReason cases[] = {
        {"Label;Kind, reason", "reason"}, {"a,b;c", "a,b;c"}, {";x, y", ";x, y"}, {"a;b", "a;b"}};
    for (const SReason& c : cases)
    {
        SCOPED_TRACE(c.note);
        CEvent event(CEvent::FlagWarning, T0 + 50000, 4);
        event.note = CString(c.note);
        event.competitorNumber = CString("12");
        // This constructor takes an existing event in place of the table editor, which puts the
        // dialog in edit mode. The competitor is found from competitorNumber here and from
        // competitor.number in the position penalty below.
        CPostAddEvent d(&View(), &rig.host, &rig.state, event, nullptr, nullptr, nullptr);
        EXPECT_TRUE(d.IsOpen());
        EXPECT_EQ(c.shown, Field(&d, "freeText")->text().toStdString());
        EXPECT_EQ(4, Spin(&d, "amount")->value());
        EXPECT_EQ("#12, Kart12 First", Selected(&d));
        EXPECT_EQ(T0 + 50000, d.eventTimeFromEditor());
        EXPECT_FALSE(d.findChild<QWidget*>(QStringLiteral("raceControlEvents"))->isEnabled());
    }
    CEvent grid(CEvent::PositionPenalty, T0 + 50000, 6);
    grid.competitor.number = CString("7");
    CPostAddEvent d(&View(), &rig.host, &rig.state, grid, nullptr, nullptr, nullptr);
    // A position penalty's value belongs in its own field, so amount must stay at 0 and not show
    // the same 6.
    EXPECT_EQ(6, Spin(&d, "grids")->value());
    EXPECT_EQ(0, Spin(&d, "amount")->value());
    EXPECT_EQ("#7, Kart7 First", Selected(&d));
    Click(&d, "gridPenalty");
    EXPECT_EQ(QDialog::Accepted, d.result());
    EXPECT_EQ("13", Cli("SELECT count(*) FROM log")) << "edit mode writes no row";
    // The edited event is handed back in addedEvents, and storing it is left to the caller.
    ASSERT_EQ(1u, d.addedEvents.GetCount());
    EXPECT_EQ(6u, d.addedEvents[0].value);
}

TEST_F(CAddEventTest, EditModeOnARunWithoutRecordsIsRejectedUnshown)
{
    CEvent event(CEvent::FlagWarning, T0 + 50000, 4);
    // Without a loaded run the state has no lap records, so there are no competitors to offer.
    CPostAddEvent d(&View(), &rig.host, &rig.state, event, nullptr, nullptr, nullptr);
    EXPECT_FALSE(d.IsOpen());
    // exec() is called on the dialog itself and must return at once; if it entered its modal loop,
    // the test would hang.
    EXPECT_EQ(QDialog::Rejected, d.exec());
    EXPECT_FALSE(d.isVisible());
}

TEST_F(CAddEventTest, ClosingWithCancelKeepsThePredefinedPenaltiesAndTheReason)
{
    Load(FixtureRun());
    {
        std::unique_ptr<CPostAddEvent> d = Dialog();
        Field(d.get(), "quick_3")->setText(QStringLiteral("Track limits"));
        Spin(d.get(), "spinBox_3")->setValue(5);
        Field(d.get(), "freeText")->setText(QStringLiteral("Kept reason"));
        // The name is spelled this way in the form, and findChild needs it exactly.
        Click(d.get(), "canel");
        EXPECT_EQ(QDialog::Rejected, d->result());
    }
    EXPECT_EQ("Track limits", getSetting(QStringLiteral("quick_3")).toString().toStdString());
    EXPECT_EQ(5, getSetting(QStringLiteral("spinBox_3")).toInt());
    // The first dialog was destroyed at the end of the block above, so the values shown here can
    // only come from what it saved.
    std::unique_ptr<CPostAddEvent> d = Dialog();
    EXPECT_EQ("Track limits", Field(d.get(), "quick_3")->text().toStdString());
    EXPECT_EQ("Kept reason", Field(d.get(), "freeText")->text().toStdString());
    // A pre-defined penalty: its own text and value.
    Field(d.get(), "searchCompetitor")->setText(QStringLiteral("12"));
    Click(d.get(), "grid_3");
    // The new row stands at 89999, so it is row 12 and pushes the stop to row 13. Its value 5
    // comes from spinBox_3 and not from the amount field.
    const SLogRow added = Rows()[12];
    EXPECT_EQ(205, added.type);
    EXPECT_EQ(5, added.value);
}

} // namespace
