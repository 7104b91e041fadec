// The results table of stored runs and the shown run, in the whole main window headless: runs
// from the race engine (or a live run through the event pump) stored as summary rows, the row
// forms answered through the dialog seam, and every results row read back by Python's sqlite3.

#include "common/feeds/RaceScriptContext.h"
#include "common/widgets/Settings.h"
#include "tests/race/RaceTestKit.h"
#include "tests/timing/EventPumpTestKit.h"
#include "tests/timing/ProgressWatchKit.h"
#include "timing/dialogs/CLogView.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace eventpump;

namespace
{

// The values typed into a row form, by column name; a "Show all" entry presses that button first.
typedef std::map<std::string, std::string> CFields;

// Stands in for the user at every dialog. Messages are recorded and answered at once, and a form
// is either handed to run or filled from the front of fills and confirmed. A form with nothing
// queued is rejected, so an unexpected dialog ends like a cancelled one instead of blocking the
// headless test.
class CFormAnswers : public CDialogHandler
{
public:
    void warning(QWidget*, const QString& title, const QString& text) override
    {
        asked.push_back("warning " + title.toStdString() + ": " + text.toStdString());
    }
    QMessageBox::StandardButton question(QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        asked.push_back("question " + title.toStdString() + ": " + text.toStdString());
        return answer;
    }
    // An empty name is what a cancelled file dialog gives, so no file is chosen.
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, int) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int) override { return {}; }
    int exec(QDialog* dialog) override
    {
        // Counted before anything else, so a form that is rejected or handed to run also counts.
        ++forms;
        if (run)
            return run(dialog);
        if (fills.empty())
            return QDialog::Rejected;
        QDialogButtonBox* box = dialog->findChild<QDialogButtonBox*>();
        if (!box)
            return QDialog::Rejected;
        // A reference, not a copy: the entry stays at the front while "Show all" is pressed, and
        // erasing that key below changes the queued entry itself.
        CFields& next = fills.front();
        if (next.count("Show all"))
            for (QAbstractButton* button : box->buttons())
                if (button->text() == QStringLiteral("Show all"))
                {
                    // One entry can serve two openings of the form. With {"Show all", "heat"} the
                    // first exec removes the key, presses the button and returns; the next exec
                    // finds just "heat" left, fills it and presses Ok. Without the erase the
                    // button would be pressed at each opening and the fields never filled.
                    next.erase("Show all");
                    button->click();
                    return dialog->result();
                }
        // Copied before the pop, which destroys the element next refers to. Popping before Ok is
        // clicked also means that a form opened from within that click takes the following entry,
        // not this one again.
        const CFields fields = next;
        fills.pop_front();
        // Fields are filled in the alphabetical order of their names, as the map holds them, not
        // in the order the test wrote them. If the form has no "Show all" button, that key is
        // still here and Fill reports it as an unknown field.
        for (const auto& field : fields)
            Fill(dialog, field.first, field.second);
        // Ok is clicked rather than the dialog accepted directly, so whatever the form hooks to
        // its button runs too, and the result is the one the dialog settled on.
        box->button(QDialogButtonBox::Ok)->click();
        return dialog->result();
    }

    // Finds the widget whose object name equals the column name and enters the text in the way its
    // type needs: a spin box takes a decimal number, a date field milliseconds since the epoch, a
    // check box is ticked for "1" and cleared for other text.
    static void Fill(QDialog* dialog, const std::string& name, const std::string& value)
    {
        QWidget* field = dialog->findChild<QWidget*>(QString::fromStdString(name));
        // A missing field does not stop the function: each cast of a null pointer gives null, so
        // control runs down to the failure at the end, which then names "none" as the class.
        EXPECT_NE(nullptr, field) << name;
        if (auto* edit = qobject_cast<QLineEdit*>(field))
            edit->setText(QString::fromStdString(value));
        else if (auto* spin = qobject_cast<QSpinBox*>(field))
            spin->setValue(std::stoi(value));
        else if (auto* when = qobject_cast<QDateTimeEdit*>(field))
            when->setDateTime(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::stoull(value))));
        else if (auto* check = qobject_cast<QCheckBox*>(field))
            check->setChecked(value == "1");
        else if (auto* box = qobject_cast<QComboBox*>(field))
        {
            // An editable box takes text that is not in its list. For a fixed list setCurrentText
            // selects the matching entry and leaves the choice as it was when there is none.
            if (box->isEditable())
                box->setEditText(QString::fromStdString(value));
            else
                box->setCurrentText(QString::fromStdString(value));
        }
        else
            ADD_FAILURE() << name << " is no field the test can fill: "
                          << (field ? field->metaObject()->className() : "none");
    }

    // One entry per form to be confirmed, used from the front. A test can check that it is empty
    // afterwards to prove that the form was opened.
    std::deque<CFields> fills;
    // Runs the next dialog instead of the row form answers when set.
    std::function<int(QDialog*)> run;
    // Warnings and questions in the order they came, each as kind, title and text in one string.
    // Tests clear it just before the step they check, so that an exact comparison also rules out
    // extra messages.
    std::vector<std::string> asked;
    // Given to each question until a test changes it; it stays changed for the rest of that test.
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    int forms = 0;
};

// The name is the same on both sides because the type is found again by its name; what differs are
// the settings behind it, here the sorting.
const char* const kNote = "warning Information: NOTE: Type settings changed from 'Heat 5' to 'Heat 5'. To apply "
                          "sorting order, press 'Update from log ...'";
const char* const kUnreadable = "warning Warning: Failed to read stored race state?";

// Builds a type that is limited by laps, so the last argument is a lap count. Callers vary the
// sorting to tell a type stored with a run from the defined type of the same name.
CRunType Type(const char* name, int kind, int sorting, unsigned laps)
{
    CRunType type;
    type.name = name;
    type.type = kind;
    type.sorting = sorting;
    type.durationType = CRunType::Laps;
    type.timingMethod = CRunType::TrackLapStart;
    type.defaultValue = laps;
    return type;
}

// Serialises the type into the bytes the SetRunType command carries. The string is built with an
// explicit length, because the binary form may hold zero bytes that would otherwise end it early.
std::string RunTypeForm(const CRunType& type)
{
    CRunType copy(type);
    CByteArray bytes;
    CStream out(&bytes, 0);
    copy.Write(out);
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

// Runs each test in the main window of the pump fixture with the dialogs answered by CFormAnswers.
// Tests act through the window's tables, buttons and signals, then judge the outcome from the
// database through Stored, Hashes and StoredRun, so a change that reached just the screen does not
// pass.
class CStoredRunsTest : public CPumpTest
{
protected:
    void SetUp() override
    {
        CPumpTest::SetUp();
        // The window's own timers are stopped after the base has set it up, so tests move the work
        // on themselves, as LiveRun does with Pump.
        app().stopTimers();
        setDialogHandler(&dialogs);
        CArray<CRunType> types;
        // "Heat 5" is defined here with BestLap, while EngineRun stores its runs with TotalTime.
        // That difference lets the tests see whether the defined type was applied again to a
        // stored run.
        types.Append(Type("Heat 5", CRunType::Heat, CRunType::BestLap, 5), 1);
        types.Append(Type("Final", CRunType::Final, CRunType::TotalTime, 10), 1);
        RunTypeList().Set(types);
    }
    void TearDown() override
    {
        // The base is torn down while the handler is still set, so a dialog opened during closing
        // is still answered. Afterwards the pointer must go, since dialogs is a member and dies
        // with the fixture.
        CPumpTest::TearDown();
        setDialogHandler(nullptr);
    }

public:
    CTableEditor* Summary() { return ui().resultSummary; }

    // A run of the race engine: karts 1..n, laps of 40 s (kart k a little slower), a time penalty
    // for kart 2 and a black flag for kart 3; start at T0.
    static CRow EngineRun(const char* type, int kind, const char* name, unsigned karts, unsigned laps,
                          const char* heat = "1")
    {
        // The run is built in a kit of its own, not in the window, and becomes a summary row.
        // Nothing of it is written to the passing log here, which the replay tests rely on.
        kit::CKit run;
        run.state.runType = Type(type, kind, CRunType::TotalTime, laps);
        run.state.name = name;
        run.state.group = "A";
        run.state.heat = heat;
        run.Command(1000, CEvent::RunStart);
        // The count includes lap 0, so each kart crosses laps + 1 times, which gives laps full
        // intervals. With laps = 2, kart 2 crosses at 5600, 45620 and 85640, two laps of 40020 ms;
        // kart 1 needs 40010 and kart 3 needs 40030. The different times keep the order of the
        // karts definite.
        for (unsigned lap = 0; lap <= laps; ++lap)
            for (unsigned k = 1; k <= karts; ++k)
                run.Pass(5000 + lap * 40000 + k * (300 + lap * 10), k);
        // Penalty, flag and stop come after the last crossing. With two laps they fall at 90000,
        // 91000 and 95000, while even kart 6 crosses last at 86920. Each is given just when the
        // field is large enough to hold that kart.
        if (karts >= 2)
            run.For(5000 + laps * 40000 + 5000, CEvent::TimePenalty, 2, 5);
        if (karts >= 3)
            run.For(5000 + laps * 40000 + 6000, CEvent::FlagBlack, 3);
        run.Command(5000 + laps * 40000 + 10000, CEvent::RunStop);
        return run.state.toSummaryRow();
    }
    int Add(const CRow& row)
    {
        // Stays -1 if the insert reports no position, so a failed insert is not mistaken for row
        // 0.
        int index = -1;
        EXPECT_TRUE(Summary()->Insert(row, &index));
        return index;
    }
    // The row chosen as the operator chooses it: selected and loaded.
    void Select(int row)
    {
        // The row is selected before the signal is emitted, so the code that loads the run already
        // finds it as the selected row.
        Summary()->SelectRow(row, false);
        emit Summary()->SelectionChanged(row, -1);
    }
    // Only the selection, as a second row chosen in the view: nothing is loaded.
    void SelectOnly(std::initializer_list<int> rows)
    {
        QTableView* view = Summary()->GetTableView();
        // The loop adds to the selection, so the old one has to be cleared first. An empty list
        // therefore leaves nothing selected, and {0, 1} leaves both rows selected.
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The same for the records of the run on show. The numbers are rows of that table, counted
    // from 0, not kart numbers.
    void SelectShown(std::initializer_list<int> rows)
    {
        QTableView* view = ui().selectedResult->GetTableView();
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Python's reading of the results table.
    QJsonArray Stored()
    {
        // Each call reads the database again in a separate process, so the answer is what has been
        // written, not what the window holds in memory. Take a reading before an action if it is
        // to be compared later.
        const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                                           "/stored_runs_check.py' '" + EventDatabase() + "'");
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(out));
        // Output that is no JSON array, such as an error text, is printed with the failure; the
        // returned array is then empty.
        EXPECT_TRUE(document.isArray()) << out;
        return document.array();
    }
    // Gives an empty string for a missing value and for one that is not a JSON string.
    static std::string S(const QJsonValue& value) { return value.toString().toStdString(); }
    // A number as stored; a zero is stored as NULL.
    static long long N(const QJsonValue& value)
    {
        const std::string text = S(value);
        return text.empty() ? 0 : std::stoll(text);
    }
    // One hash per stored row, in table order. Comparing the lists from before and after an action
    // shows whether a row was rewritten, without comparing the runs field by field.
    std::vector<std::string> Hashes()
    {
        std::vector<std::string> hashes;
        for (const QJsonValue& row : Stored())
            hashes.push_back(S(row.toObject().value("sha256")));
        return hashes;
    }
    // Decodes the stored data of row i and reads it into run. The result is false for a missing
    // row, for empty data and for data that Read rejects, so callers assert it before they use
    // run.
    bool StoredRun(int i, CRaceState& run)
    {
        const QJsonArray rows = Stored();
        if (i >= rows.size())
            return false;
        const CByteArray bytes =
            toCByteArray(QByteArray::fromBase64(rows[i].toObject().value("data").toString().toLatin1()));
        CStream in(bytes, 0);
        return bytes.count != 0 && run.Read(in);
    }
    // The numbers in the order the records are stored, with no sorting here, so tests can check
    // the order itself. A record without a number gives an empty string.
    static std::vector<std::string> Order(CRaceState& run)
    {
        std::vector<std::string> order;
        CArray<CLapRecord> records;
        run.GetLapRecords(records);
        for (unsigned i = 0; i < records.count; ++i)
            order.push_back(records.data[i].competitor.number.c_str());
        return order;
    }
    // Laps by competitor number. Records without a number share the empty key, where the last one
    // wins; that is enough for LiveRun, which has a single transponder without competitor data.
    static std::map<std::string, unsigned> Laps(CRaceState& run)
    {
        std::map<std::string, unsigned> laps;
        CArray<CLapRecord> records;
        run.GetLapRecords(records);
        for (unsigned i = 0; i < records.count; ++i)
            laps[records.data[i].competitor.number.c_str()] = records.data[i].lap;
        return laps;
    }
    // Compares the whole recorded string, including its kind and title, not a part of it.
    bool Asked(const std::string& text)
    {
        return std::find(dialogs.asked.begin(), dialogs.asked.end(), text) != dialogs.asked.end();
    }

    // A live heat of three karts with competitor data and one plain transponder, through the
    // pump, ended from the button: one stored row with its events in the log.
    void LiveRun()
    {
        for (const char* number : {"7", "12", "23"})
        {
            // Ties each number to the transponder used below: 7 gives 7007, 12 gives 12012 and 23
            // gives 23023. The fourth transponder, 999, belongs to no row here.
            const std::string code = std::to_string(std::stoi(number) * 1001);
            ASSERT_TRUE(AddRow(ui().competitors, {{"number", number},
                                                  {"transponder_1", code.c_str()},
                                                  {"firstname", number},
                                                  {"racinggroup", "A"}}));
        }
        // The type is sent with TotalTime although the list defines "Heat 5" with BestLap. Its
        // five laps are not reached by three crossings, so the run is still open when the button
        // ends it.
        Command(CGuiCommand::SetRunType, RunTypeForm(Type("Heat 5", CRunType::Heat, CRunType::TotalTime, 5)));
        Command(CGuiCommand::SelectGroup, "A");
        Command(CGuiCommand::Start);
        Pump();
        // Taken after the start was pumped; all passing times are counted from here.
        start = clock.NowMs();
        for (unsigned lap = 0; lap < 3; ++lap)
            for (unsigned long long transponder : {7007ull, 12012ull, 23023ull, 999ull})
            {
                // The transponder adds a fixed offset: 999 crosses at 5099, 7007 at 5700, 12012 at
                // 6201 and 23023 at 7302 ms after the start, then again 40000 ms later each time.
                // The times rise from one passing to the next, so the clock never runs backwards.
                const unsigned long long at = start + 5000 + lap * 40000 + transponder / 10;
                clock.Set(at);
                Queue(Passing(transponder, at));
                Pump();
            }
        // Well past the last crossing at 87302 ms, so the end of the run cannot fall before a
        // passing.
        clock.Set(start + 130000);
        dialogs.asked.clear();
        ui().endOfRun->click();
        // The end is not complete when click returns. The condition pumps at each poll and waits
        // up to ten seconds until the row is stored and the run has stopped; checking just one of
        // the two could let a test go on too early.
        ASSERT_TRUE(QTest::qWaitFor(
            [this]
            {
                Pump();
                return Summary()->GetRowCount() == 1 && app().raceState.runState == CRaceState::Stopped;
            },
            10000));
    }

    CFormAnswers dialogs;
    unsigned long long start = 0;
};

// The cases show that the filter looks in the joined text of type, heat, group and name, without
// separators and without regard to case. Row 1 is found by "hea" because "Finalhe" and "a2" meet
// as "Finalhea2", and "1asat" finds row 0 in "1ASaturday".
TEST_F(CStoredRunsTest, TheFilterFollowsTheTypedTextAndTheTableChanges)
{
    Add(EngineRun("Heat", CRunType::Heat, "Saturday", 3, 2, "1"));
    Add(EngineRun("Finalhe", CRunType::Final, "", 3, 2, "a2"));
    Add(EngineRun("Final", CRunType::Final, "", 3, 2, "B"));
    Add(EngineRun("Qualify", CRunType::Qualify, "\xC3\xA4ij\xC3\xA4t", 3, 2, ""));
    QLineEdit* filter = ui().resultSummaryFilter;
    auto shown = [this]
    {
        std::vector<int> rows;
        for (unsigned i = 0; i < Summary()->GetRowCount(); ++i)
            if (Summary()->IsRowVisible(static_cast<int>(i)))
                rows.push_back(static_cast<int>(i));
        return rows;
    };
    struct SCase
    {
        const char* typed;
        std::vector<int> shown;
    };
    const SCase cases[] = {
        {"hea", {0, 1}}, {"HEA", {0, 1}}, {"\xC3\x84ij", {3}}, {"1asat", {0}}, {"fin", {1, 2}}, {"", {0, 1, 2, 3}},
    };
    for (const SCase& c : cases)
    {
        filter->clear();
        QTest::keyClicks(filter, QString::fromUtf8(c.typed));
        // Typing an empty text sends no key, and clear does not emit textEdited, so the signal is
        // emitted by hand for this case.
        if (*c.typed == 0)
            emit filter->textEdited(QString());
        EXPECT_EQ(c.shown, shown()) << c.typed;
    }
    // A new row meets the filter at once; after a sort the rows follow the field's text again.
    QTest::keyClicks(filter, "fin");
    // Row 4 is a heat and must be hidden as soon as it is inserted, while row 5 is a final and
    // must show, which gives 1, 2 and 5.
    Add(EngineRun("Heat", CRunType::Heat, "", 3, 2, "3"));
    Add(EngineRun("Final", CRunType::Final, "", 3, 2, "C"));
    EXPECT_EQ((std::vector<int>{1, 2, 5}), shown());
    // setText emits textChanged but not textEdited, so the old filter stays in force until
    // AfterSorting makes the window read the field again.
    filter->setText(QString());
    EXPECT_EQ((std::vector<int>{1, 2, 5}), shown()) << "the program's own text runs no filter";
    emit Summary()->AfterSorting();
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5}), shown());
}

// Changing just the heat still replaces the run's settings with those defined for its type name,
// so the sorting goes from TotalTime to BestLap. Both the column and the run inside the data must
// show it, and the four records must survive.
TEST_F(CStoredRunsTest, EditingOnlyTheHeatReappliesTheNamedRunTypeWithItsNote)
{
    Add(EngineRun("Heat 5", CRunType::Heat, "Saturday", 4, 3));
    Select(0);
    dialogs.asked.clear();
    dialogs.fills.push_back({{"heat", "2"}});
    Summary()->on_Edit_clicked();
    EXPECT_EQ(std::vector<std::string>{kNote}, dialogs.asked);
    const QJsonObject row = Stored()[0].toObject();
    EXPECT_EQ(CRunType::BestLap, N(row.value("sorting")));
    EXPECT_EQ("2", S(row.value("heat")));
    const QJsonObject run = row.value("run").toObject();
    EXPECT_TRUE(run.value("read").toBool());
    EXPECT_EQ("2", S(run.value("heat")));
    EXPECT_EQ("Heat 5", S(run.value("typeName")));
    EXPECT_EQ(4, run.value("records").toInt());
    CRaceState stored;
    ASSERT_TRUE(StoredRun(0, stored));
    EXPECT_EQ(static_cast<int>(CRunType::BestLap), stored.runType.sorting);

    // A name only: no note, but data written anew.
    const std::string before = Hashes()[0];
    dialogs.asked.clear();
    dialogs.fills.push_back({{"name", "Sunday"}});
    Summary()->on_Edit_clicked();
    EXPECT_TRUE(dialogs.asked.empty());
    // The name is kept in the stored run as well as in its column, so a new name has to change the
    // data too.
    EXPECT_NE(before, Hashes()[0]);
    EXPECT_EQ("Sunday", S(Stored()[0].toObject().value("run").toObject().value("name")));
}

TEST_F(CStoredRunsTest, AnUnreadableStoredRunIsWarnedAboutAndNeverOverwritten)
{
    CRow row = EngineRun("Heat 5", CRunType::Heat, "Saturday", 3, 2);
    CByteArray damaged = row["data"].toByteArray();
    // Halving the count cuts the form off in the middle, so the data is still there but can no
    // longer be read as a run.
    damaged.count /= 2;
    row["data"] = CVariant(damaged);
    dialogs.asked.clear();
    Add(row);
    EXPECT_TRUE(Asked(kUnreadable));
    // Read as hex directly from the table, since this data cannot go through StoredRun. The name
    // is included because a refused edit must not change the column either.
    const std::string before = Cli(EventDatabase(), "SELECT hex(data), name FROM results");
    Select(0);
    EXPECT_EQ(0u, ui().selectedResult->GetRowCount());
    dialogs.asked.clear();
    dialogs.fills.push_back({{"name", "edited"}});
    Summary()->on_Edit_clicked();
    // One warning and nothing else: the name typed into the form is dropped, as the comparison
    // below confirms, because writing the row would have to rebuild data that cannot be read.
    EXPECT_EQ(std::vector<std::string>{kUnreadable}, dialogs.asked);
    EXPECT_EQ(before, Cli(EventDatabase(), "SELECT hex(data), name FROM results"));
}

TEST_F(CStoredRunsTest, ANewEmptyRowIsStoredWithItsRun)
{
    // Serves two openings of the form: the first presses "Show all", the second fills in heat and
    // name.
    dialogs.fills.push_back({{"Show all", ""}, {"heat", "7"}, {"name", "by hand"}});
    QMetaObject::invokeMethod(ui().createNewResult, "click");
    const QJsonArray rows = Stored();
    ASSERT_EQ(1, rows.size());
    const QJsonObject run = rows[0].toObject().value("run").toObject();
    EXPECT_TRUE(run.value("read").toBool());
    EXPECT_EQ("by hand", S(run.value("name")));
    EXPECT_EQ("7", S(run.value("heat")));
    // No records, yet the run was read: a row made by hand carries a complete, empty run in its
    // data rather than no data.
    EXPECT_EQ(0, run.value("records").toInt());
    EXPECT_EQ(0, Summary()->GetSelectedRow());
}

TEST_F(CStoredRunsTest, ANewRowWithAnEarlierRunsTimesIsFilledFromTheLog)
{
    LiveRun();
    QJsonArray rows = Stored();
    ASSERT_EQ(1, rows.size());
    CRaceState live;
    ASSERT_TRUE(StoredRun(0, live));
    // Three karts with competitor data and the plain transponder 999.
    ASSERT_EQ(4u, live.GetLapRecordCount());
    // An unrelated row between the live run and the new one. Its hash, like that of the live run,
    // must be unchanged at the end, so filling from the log may touch just the new row.
    Add(EngineRun("Final", CRunType::Final, "other", 3, 2));
    const std::vector<std::string> before = Hashes();

    const std::string first = S(rows[0].toObject().value("start"));
    const std::string stop = S(rows[0].toObject().value("stop"));
    // The new row gets the start and stop of the live run, and that time span selects the log
    // entries it is filled from.
    dialogs.fills.push_back(
        {{"Show all", ""}, {"name", "rebuilt"}, {"start", first}, {"stop", stop}});
    ui().createNewResult->click();
    rows = Stored();
    ASSERT_EQ(3, rows.size());
    // Compared as stored text, so a start that lost its milliseconds on the way through the form
    // would fail here.
    EXPECT_EQ(first, S(rows[2].toObject().value("start")));
    CRaceState rebuilt;
    ASSERT_TRUE(StoredRun(2, rebuilt));
    // Built again from the log, the run must give each competitor the laps counted live, while the
    // name comes from the form.
    EXPECT_EQ(Laps(live), Laps(rebuilt));
    EXPECT_EQ("rebuilt", kit::Str(rebuilt.name));
    const std::vector<std::string> after = Hashes();
    EXPECT_EQ(before[0], after[0]);
    EXPECT_EQ(before[1], after[1]);
}

TEST_F(CStoredRunsTest, DuplicateGivesACopyWithANewUidAndOpensItsForm)
{
    Add(EngineRun("Heat 5", CRunType::Heat, "Saturday", 3, 2));
    Select(0);
    const std::vector<std::string> before = Hashes();
    dialogs.fills.push_back({{"name", "the copy"}});
    ASSERT_TRUE(QMetaObject::invokeMethod(&app(), "duplicateSummaryRow"));
    EXPECT_TRUE(dialogs.fills.empty()) << "the form opened on the copy";
    // Remembered so that the second call below can be shown to open no further form.
    const int forms = dialogs.forms;
    const QJsonArray rows = Stored();
    ASSERT_EQ(2, rows.size());
    EXPECT_NE(S(rows[0].toObject().value("uid")), S(rows[1].toObject().value("uid")));
    EXPECT_EQ("Saturday", S(rows[0].toObject().value("name")));
    // The edit in the form must reach the copy alone, so the original keeps its hash.
    EXPECT_EQ(before[0], S(rows[0].toObject().value("sha256")));
    EXPECT_EQ("the copy", S(rows[1].toObject().value("name")));
    EXPECT_EQ(3, rows[1].toObject().value("run").toObject().value("records").toInt());

    // Two rows selected: nothing.
    SelectOnly({0, 1});
    // The call itself succeeds because the slot exists; the unchanged row and form counts show
    // that it did nothing with two rows selected.
    ASSERT_TRUE(QMetaObject::invokeMethod(&app(), "duplicateSummaryRow"));
    EXPECT_EQ(2, Stored().size());
    EXPECT_EQ(forms, dialogs.forms);
}

TEST_F(CStoredRunsTest, RunsOfOneKindShareTheirColumnLayout)
{
    Add(EngineRun("Heat 5", CRunType::Heat, "first heat", 3, 2));
    Add(EngineRun("Heat 5", CRunType::Heat, "second heat", 3, 2));
    Add(EngineRun("Final", CRunType::Final, "final", 3, 2));
    Select(0);
    QHeaderView* header = ui().selectedResult->GetTableView()->horizontalHeader();
    // Looks for the first visible column after column 0, because a hidden section has no width on
    // screen to compare.
    int section = 1;
    while (section < header->count() && header->isSectionHidden(section))
        ++section;
    ASSERT_LT(section, header->count());
    header->resizeSection(section, 177);
    emit ui().selectedResult->HeaderSettingsChanged();
    // The key is made from the kind of the run, not from its name: a run named "Heat 5" is kept
    // under "defaults_Heat".
    const QByteArray heat = getSetting("defaults_Heat").toByteArray();
    ASSERT_FALSE(heat.isEmpty());
    Select(2);
    // Showing a final lays out its columns anew. That must neither be saved as a layout for finals
    // nor overwrite the one saved for heats.
    EXPECT_FALSE(getSetting("defaults_Final").isValid());
    EXPECT_EQ(heat, getSetting("defaults_Heat").toByteArray());
    Select(1);
    // The width was set while the first heat was shown, and the second heat takes it over after a
    // run of another kind was on show.
    EXPECT_EQ(177, ui().selectedResult->GetTableView()->horizontalHeader()->sectionSize(section));
    EXPECT_EQ(heat, getSetting("defaults_Heat").toByteArray());
}

TEST_F(CStoredRunsTest, AMovedRecordStoresThePositionSorting)
{
    Add(EngineRun("Heat 5", CRunType::Heat, "Saturday", 4, 2));
    Select(0);
    CRaceState before;
    ASSERT_TRUE(StoredRun(0, before));
    std::vector<std::string> order = Order(before);
    emit ui().selectedResult->MoveDown(0);
    const QJsonObject row = Stored()[0].toObject();
    // An order made by hand is not the result of any other sorting, so the run has to be marked as
    // sorted by position together with the move.
    EXPECT_EQ(CRunType::Position, N(row.value("sorting")));
    CRaceState after;
    ASSERT_TRUE(StoredRun(0, after));
    std::swap(order[0], order[1]);
    EXPECT_EQ(order, Order(after));
    // The selection goes with the moved record, from row 0 to row 1.
    EXPECT_EQ(1, ui().selectedResult->GetSelectedRow());
    emit ui().selectedResult->MoveUp(0); // no row above
    CRaceState same;
    ASSERT_TRUE(StoredRun(0, same));
    EXPECT_EQ(order, Order(same));
}

TEST_F(CStoredRunsTest, RemovingRecordsTwoAndFiveRemovesBoth)
{
    Add(EngineRun("Heat 5", CRunType::Heat, "Saturday", 6, 2));
    Select(0);
    CRaceState before;
    ASSERT_TRUE(StoredRun(0, before));
    std::vector<std::string> order = Order(before);
    ASSERT_EQ(6u, order.size());
    SelectShown({2, 5});
    dialogs.asked.clear();
    // Answered with No first: the question must be asked, and the stored records must stay as they
    // are.
    dialogs.answer = QMessageBox::No;
    ui().removeSelectedCompetitor->click();
    EXPECT_EQ(std::vector<std::string>{"question Question: Remove selected competitor(s) from results?"},
              dialogs.asked);
    CRaceState kept;
    ASSERT_TRUE(StoredRun(0, kept));
    EXPECT_EQ(order, Order(kept));
    dialogs.answer = QMessageBox::Yes;
    SelectShown({2, 5});
    ui().removeSelectedCompetitor->click();
    CRaceState after;
    ASSERT_TRUE(StoredRun(0, after));
    // The higher index goes first, since erasing index 2 would move the record at 5 down to 4.
    order.erase(order.begin() + 5);
    order.erase(order.begin() + 2);
    std::vector<std::string> left = Order(after);
    // Both lists are sorted because this test is about which records are left, not about their
    // order.
    std::sort(order.begin(), order.end());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(order, left);
    EXPECT_EQ(4u, ui().selectedResult->GetRowCount());
}

TEST_F(CStoredRunsTest, AnAddedCompetitorIsStoredInItsSortedPlace)
{
    Add(EngineRun("Heat 5", CRunType::Heat, "Saturday", 3, 2));
    Select(0);
    // Nine laps against the two of the other karts, so the new record has to be sorted in rather
    // than left at the end.
    dialogs.fills.push_back({{"number", "99"}, {"lap", "9"}});
    ui().addCompetitorIntoResults->click();
    CRaceState after;
    ASSERT_TRUE(StoredRun(0, after));
    ASSERT_EQ(4u, after.GetLapRecordCount());
    const std::vector<std::string> order = Order(after);
    EXPECT_NE(order.end(), std::find(order.begin(), order.end(), "99"));
    // The expected order comes from the engine itself: a copy gets its penalties applied and is
    // then sorted, and the order must not differ from the stored one. This holds without the test
    // knowing the sorting rule.
    CRaceState sorted(after);
    sorted.ApplyPenalties(true);
    sorted.SortLapRecords();
    EXPECT_EQ(Order(sorted), order);
    ASSERT_EQ(4u, ui().selectedResult->GetRowCount());
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(order[i], kit::Str(ui().selectedResult->GetRow(static_cast<int>(i))["number"].toString())) << i;
}

TEST_F(CStoredRunsTest, SelectedRecordsNarrowTheLogToTheirCompetitors)
{
    LiveRun();
    Select(0);
    CLogView* log = ui().selectedLog;
    // Four transponders crossing three times make 12 passings; more rows than that means the other
    // events of the run are listed too.
    ASSERT_GT(log->GetRowCount(), 12u);
    // The uids of the passings whose rows are visible. Other events are skipped, as they need not
    // name a competitor. A passing without a uid is collected under its own value, so it counts in
    // the comparison as well.
    auto visibleUids = [log]
    {
        std::set<std::string> uids;
        CTableEditor* table = log->GetTableEditor();
        for (unsigned i = 0; i < table->GetRowCount(); ++i)
            if (table->IsRowVisible(static_cast<int>(i)))
            {
                CEvent event;
                ReadEventFromRow(table->GetRow(static_cast<int>(i)), event);
                if (event.type == CEvent::Passing)
                    uids.insert(event.competitor.uid.c_str());
            }
        return uids;
    };
    const std::set<std::string> all = visibleUids();
    CTableEditor* shown = ui().selectedResult;
    // Each ends up as the last row of its sort, or -1 if there is none, which the assertions below
    // catch.
    int withUid = -1, withoutUid = -1;
    for (unsigned i = 0; i < shown->GetRowCount(); ++i)
    {
        CVariant uid;
        shown->GetValue(i, CString("uid"), uid);
        (uid.toUInt64() != 0 ? withUid : withoutUid) = static_cast<int>(i);
    }
    ASSERT_GE(withUid, 0);
    ASSERT_GE(withoutUid, 0);
    CVariant uid;
    shown->GetValue(static_cast<unsigned>(withUid), CString("uid"), uid);
    SelectShown({withUid});
    // The log follows the click, so the selection has to be in place before the signal is emitted.
    emit shown->Clicked(withUid);
    EXPECT_EQ(std::set<std::string>{uid.toString().c_str()}, visibleUids());
    // A record without a uid names no competitor: the list is empty and every row is back.
    SelectShown({withoutUid});
    emit shown->Clicked(withoutUid);
    EXPECT_EQ(all, visibleUids());
}

TEST_F(CStoredRunsTest, TheReplayIsRefusedWithoutOneRowOrWithoutLogEntries)
{
    dialogs.asked.clear();
    ui().updateSelectedRun->click();
    EXPECT_EQ(std::vector<std::string>{"warning Information: Please select one result row"}, dialogs.asked);

    Add(EngineRun("Heat 5", CRunType::Heat, "Saturday", 3, 2));
    // A run that starts and stops at the same moment, so its time span is empty. The row before it
    // has a proper span but no entries in the log. Both must give the same message.
    CRaceState instant;
    instant.name = "instant";
    instant.firstStartTime = kit::T0;
    instant.startTime = kit::T0;
    instant.stopTime = kit::T0;
    CRow row = instant.toSummaryRow();
    Add(row);
    const std::vector<std::string> before = Hashes();
    for (int i : {0, 1})
    {
        Select(i);
        dialogs.asked.clear();
        ui().updateSelectedRun->click();
        EXPECT_EQ(std::vector<std::string>{"warning Information: There are no log entries to update."}, dialogs.asked)
            << i;
    }
    EXPECT_EQ(before, Hashes());
}

TEST_F(CStoredRunsTest, TheReplayAsksFirstAndStoresTheRebuiltRun)
{
    LiveRun();
    Select(0);
    SelectOnly({0});
    // A change made by hand, which the replay would replace. It is made before the hash is taken,
    // so the hash already includes it.
    Summary()->SetValue(0, CString("name"), CVariant(CString("renamed")));
    const std::string before = Hashes()[0];
    dialogs.asked.clear();
    // With No the stored row must be exactly as it was, including the new name.
    dialogs.answer = QMessageBox::No;
    ui().updateSelectedRun->click();
    EXPECT_EQ(std::vector<std::string>{"question Question: Update results based on log? Manually made changes will "
                                       "be replaced with the information collected from log!"},
              dialogs.asked);
    EXPECT_EQ(before, Hashes()[0]);
    dialogs.answer = QMessageBox::Yes;
    ui().updateSelectedRun->click();
    CRaceState rebuilt;
    ASSERT_TRUE(StoredRun(0, rebuilt));
    EXPECT_EQ(4u, rebuilt.GetLapRecordCount());
}

TEST_F(CStoredRunsTest, PrepareUpdateTakesTheRowsLapsAndFlags)
{
    Add(EngineRun("Heat 5", CRunType::Heat, "Saturday", 3, 2));
    Select(0);
    // These values contradict both the stored run and the defined type, which has five laps, so
    // the 7 checked below can come just from the row.
    Summary()->SetValue(0, CString("laps"), CVariant(7));
    Summary()->SetValue(0, CString("lapcutter"), CVariant(1));
    Summary()->SetValue(0, CString("onlyprepared"), CVariant(1));
    Summary()->SetValue(0, CString("scoring"), CVariant(static_cast<int>(CRunType::Rallycross)));
    SelectOnly({0});
    emit ui().selectedLog->raceStatePrepareUpdate();
    CRunType type;
    {
        // The shown run is shared with the rest of the window, so its type is copied under its
        // lock and checked after the lock is released.
        CEnterScope lock(app().shownRaceState, "test");
        type = app().shownRaceState.runType;
    }
    // The defined type of the name, then the row's corrections.
    EXPECT_EQ(static_cast<int>(CRunType::BestLap), type.sorting);
    EXPECT_EQ(static_cast<int>(CRunType::Laps), type.durationType);
    EXPECT_EQ(7u, type.defaultValue);
    EXPECT_TRUE(type.stopCountingAfterFinnish);
    EXPECT_TRUE(type.acceptPreparedOnly);
    EXPECT_EQ(static_cast<int>(CRunType::Rallycross), type.scoringMode);
}

// A run stays on show while the selection in the summary moves away from it. A correction made
// then could be written to the wrong row, so each way of correcting must do nothing unless the
// selected row is the one on show.
TEST_F(CStoredRunsTest, WithAnotherRowSelectedNoCorrectionIsWritten)
{
    Add(EngineRun("Heat 5", CRunType::Heat, "first", 4, 2));
    Add(EngineRun("Heat 5", CRunType::Heat, "second", 4, 2));
    Select(0);
    const std::vector<std::string> before = Hashes();
    // Three selections that do not match the loaded row 0: another row, row 0 together with
    // another, and none at all.
    for (std::initializer_list<int> selection : {std::initializer_list<int>{1}, std::initializer_list<int>{0, 1},
                                                 std::initializer_list<int>{}})
    {
        SelectOnly(selection);
        emit ui().selectedResult->MoveDown(0);
        emit ui().selectedResult->MoveUp(1);
        emit ui().selectedLog->raceStateChanged();
        // Records are selected and the question would be answered with Yes, so neither of these
        // can be the reason why nothing is removed.
        SelectShown({1});
        dialogs.answer = QMessageBox::Yes;
        ui().removeSelectedCompetitor->click();
        CLapRecord record;
        ASSERT_TRUE(app().shownRaceState.GetLapRecord(0, record));
        CRow old = record.toRow();
        CRow edited = record.toRow();
        edited["lap"] = CVariant(9u);
        // Set to true beforehand, so that false proves the handler refused the edit and did not
        // simply leave the flag alone.
        bool done = true;
        emit ui().selectedResult->AfterRowEditor(0, old, edited, done);
        EXPECT_FALSE(done);
        EXPECT_EQ(before, Hashes());
    }
}

} // namespace

namespace
{

TEST_F(CStoredRunsTest, TheClassFilterShowsOneClassExactlyAndNumbersItsRows)
{
    CTableEditor table;
    CRow columns;
    columns.Append(CString("Pos"), CString("pos"), CVariant::number);
    columns.Append(CString("Class"), CString("class"), CVariant::string);
    columns.Append(CString("Name"), CString("name"), CVariant::string);
    table.SetColumns(columns);
    // Differences in case, a trailing blank and an empty class, to show that just the exact text
    // matches: "Rotax" finds rows 0 and 4, but not "rotax" or "Rotax ".
    const char* const classes[] = {"Rotax", "rotax", "", "Rotax ", "Rotax"};
    for (unsigned i = 0; i < 5; ++i)
    {
        CRow row(columns);
        row["pos"] = CVariant(i + 1);
        row["class"] = CVariant(CString(classes[i]));
        row["name"] = CVariant(CString::fromUInt(i));
        ASSERT_TRUE(table.Insert(row));
    }
    auto shown = [&table]
    {
        std::vector<int> rows;
        for (unsigned i = 0; i < table.GetRowCount(); ++i)
            if (table.IsRowVisible(static_cast<int>(i)))
                rows.push_back(static_cast<int>(i));
        return rows;
    };
    // While a class is shown the position column changes its type to a row number, so the visible
    // rows are numbered among themselves; without a filter it is a plain number again.
    auto posType = [&table] { return table.GetColumns()["pos"].GetType(); };
    struct SCase
    {
        const char* className;
        std::vector<int> shown;
        unsigned posType;
    };
    // The empty text comes last, after the other filters, and must bring back all rows and the old
    // column type. It means no filter, not the rows with an empty class.
    const SCase cases[] = {
        {"Rotax", {0, 4}, CVariant::rownumber},
        {"ROTAX", {}, CVariant::rownumber},
        {"rotax", {1}, CVariant::rownumber},
        {"", {0, 1, 2, 3, 4}, CVariant::number},
    };
    for (const SCase& c : cases)
    {
        app().SetClassFilter(&table, CString(c.className));
        EXPECT_EQ(c.shown, shown()) << c.className;
        EXPECT_EQ(c.posType, posType()) << c.className;
    }

    // A column set without pos gains one.
    CTableEditor bare;
    CRow two;
    two.Append(CString("Class"), CString("class"), CVariant::string);
    bare.SetColumns(two);
    app().SetClassFilter(&bare, CString("Rotax"));
    const CRow after = bare.GetColumns();
    ASSERT_GE(after.IndexOf(CString("pos")), 0);
    EXPECT_EQ(static_cast<unsigned>(CVariant::rownumber), after.GetValue(after.IndexOf(CString("pos"))).GetType());
}

TEST_F(CStoredRunsTest, TheWindowsLapTimeFunctionsUseTheTranslatedLapCaption)
{
    CArray<CLapRecord> records;
    CLapRecord record;
    record.competitor.number = "5";
    // In milliseconds: 61000 is one minute and one second, shown as 01:01:000.
    record.laptimes.Append(61000ull, 1);
    record.lap = 1;
    records.Append(record, 1);
    CRaceState run;
    run.SetLapRecords(records);
    // Positions in the record list, not kart numbers; 0 is the record of kart 5.
    CArray<unsigned int> indexes;
    indexes.Append(0u, 1);
    const QString html = app().generateLapTimesTable(indexes, run);
    EXPECT_TRUE(html.contains(QStringLiteral(">Lap</th>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("01:01:000"))) << html.toStdString();
    const CStringArray lines = app().generateLapTimesArray(indexes, run);
    // Three lines for a single lap; the lap itself is at index 1, its number padded to three
    // characters.
    ASSERT_EQ(3u, lines.count);
    EXPECT_EQ("  1 01:01:000", kit::Str(lines.data[1]));
    EXPECT_TRUE(app().collectPenaltiesHtml(run, records).IsEmpty());
}

// ---- The lap log and added events of a stored run ----

// A competitor as the lap log shows him: his number, or his transponder without one.
std::string Who(const CRow& row)
{
    // IndexOf is negative when the row has no such column, which is treated like an empty number,
    // so the transponder is used in both cases.
    const int number = row.IndexOf(CString("number"));
    const std::string text = number < 0 ? std::string() : kit::Str(row.GetValue(number).toString());
    return text.empty() ? kit::Str(row.GetValue(row.IndexOf(CString("transponder_1"))).toString()) : text;
}

// A day's race stored (its form above a megabyte) shows the stages of its loading; a heat does
// not. Both are shown whole.
TEST_F(CStoredRunsTest, ALongStoredRunShowsItsProgressWhileItIsShown)
{
    Add(EngineRun("Heat 5", CRunType::Heat, "short", 4, 3));
    CRaceState day;
    day.name = "day";
    day.firstStartTime = kit::T0;
    day.startTime = kit::T0;
    day.stopTime = kit::T0 + 1500 * 45000ULL;
    CArray<CLapRecord> records;
    for (unsigned k = 0; k < 100; ++k)
    {
        CLapRecord record;
        record.competitor.number = CString::fromUInt(k + 1);
        record.competitor.uid = CString::fromUInt(k + 1);
        record.lap = 1500;
        // Makes 150000 lap times between 45000 and 46999 ms that vary with kart and lap: k = 1 and
        // l = 2 give 37 + 22 = 59, so 45059. The amount is what lifts the stored form over the
        // size asserted below.
        for (unsigned l = 0; l < 1500; ++l)
            record.laptimes.Append(45000ULL + (k * 37 + l * 11) % 2000, 1);
        record.time = 1500 * 46000ULL + k;
        records.Append(record, 1);
    }
    day.SetLapRecords(records);
    const CRow dayRow = day.toSummaryRow();
    ASSERT_GT(dayRow.GetValue(dayRow.IndexOf(CString("data"))).toByteArray().count, 1000000u);
    Add(dayRow);

    struct
    {
        int row;
        unsigned records;
        bool progress;
    } cases[] = {{0, 4, false}, {1, 100, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.row);
        // The row is selected before the watch starts and loaded by a direct call, so the watch
        // sees the loading alone.
        Summary()->SelectRow(c.row, false);
        CProgressWatch watch;
        app().resultSummaryClicked(c.row);
        EXPECT_TRUE(watch.Stop());
        ASSERT_EQ(c.records, ui().selectedResult->GetRowCount());
        if (!c.progress)
        {
            EXPECT_TRUE(watch.seen.empty());
            continue;
        }
        EXPECT_EQ(1500u, app().shownRaceState.GetLapCount());
        std::vector<std::string> stages;
        // The watch can see the same text several times in a row; repeats are dropped so that the
        // comparison checks the stages and their order, not how often they were seen.
        for (const CProgressWatch::SSeen& seen : watch.seen)
            if (stages.empty() || stages.back() != seen.text.toStdString())
                stages.push_back(seen.text.toStdString());
        EXPECT_EQ((std::vector<std::string>{"Reading the stored run ...", "Showing the results and the passing log ..."}),
                  stages);
    }
}

TEST_F(CStoredRunsTest, TheLapLogOfAStoredRunListsItsLapsAndItsChart)
{
    LiveRun();
    Select(0);
    CRaceState stored;
    ASSERT_TRUE(StoredRun(0, stored));
    // Keyed by Who, so the transponder without a number has its own entry and can be matched with
    // its rows in the lap log.
    std::map<std::string, unsigned> storedLaps;
    {
        CArray<CLapRecord> records;
        stored.GetLapRecords(records);
        for (unsigned i = 0; i < records.count; ++i)
            storedLaps[Who(records.data[i].toRow())] = records.data[i].lap;
    }
    ASSERT_EQ(4u, storedLaps.size());

    // Per competitor the laps of his lap-log rows, and per chart column the numbers in it.
    typedef std::map<std::string, std::vector<unsigned>> CEntries;
    std::vector<CEntries> tables;
    std::map<int, std::set<std::string>> chart;
    // Runs in place of the form answers while the dialog is open. It works on references to the
    // test's own lists and returns 0, so the dialog closes as rejected and nothing is taken over
    // from it.
    dialogs.run = [&](QDialog* dialog)
    {
        CTableEditor* log = dialog->findChild<CTableEditor*>(QStringLiteral("laplog"));
        QTableWidget* passings = dialog->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
        QCheckBox* full = dialog->findChild<QCheckBox*>(QStringLiteral("fullLapsOnly"));
        // An EXPECT with a separate return, because ASSERT can be used just in functions that
        // return void and this one returns an int.
        EXPECT_TRUE(log && passings && full);
        if (!log || !passings || !full)
            return 0;
        const auto read = [&]
        {
            CEntries entries;
            for (unsigned i = 0; i < log->GetRowCount(); ++i)
            {
                const CRow row = log->GetRow(static_cast<int>(i));
                entries[Who(row)].push_back(row.GetValue(row.IndexOf(CString("lap"))).toUInt());
            }
            tables.push_back(entries);
        };
        read();
        // The column index serves as the lap number: whoever completed lap 2 is looked up later in
        // column 2. Empty cells have no item and are skipped.
        for (int c = 0; c < passings->columnCount(); ++c)
            for (int r = 0; r < passings->rowCount(); ++r)
                if (QTableWidgetItem* item = passings->item(r, c))
                    chart[c].insert(item->text().toStdString());
        // Every passing, not the full laps only: all of them are at the line here.
        full->setChecked(false);
        QMetaObject::invokeMethod(dialog, "update");
        read();
        return 0;
    };
    ui().showSelectedLapLog->click();
    // Two readings also show that the dialog was opened exactly once.
    ASSERT_EQ(2u, tables.size());
    EXPECT_EQ(tables[0], tables[1]);
    ASSERT_EQ(storedLaps.size(), tables[0].size());
    unsigned longest = 0;
    for (const auto& competitor : storedLaps)
    {
        const std::vector<unsigned>& laps = tables[0][competitor.first];
        ASSERT_FALSE(laps.empty()) << competitor.first;
        // One row per lap up to the stored lap count, in lap order.
        for (size_t i = 1; i < laps.size(); ++i)
            EXPECT_EQ(laps[i - 1] + 1, laps[i]) << competitor.first;
        EXPECT_EQ(competitor.second, laps.back()) << competitor.first;
        for (unsigned lap : laps)
            EXPECT_EQ(1u, chart[static_cast<int>(lap)].count(competitor.first)) << competitor.first << " lap " << lap;
        longest = std::max(longest, competitor.second);
    }
    // All four crossed equally often, so the column of the highest lap has to name each of them.
    EXPECT_EQ(storedLaps.size(), chart[static_cast<int>(longest)].size());
    EXPECT_FALSE(app().shownRaceState.HasLapLog()) << "the run on show stays as stored";
}

TEST_F(CStoredRunsTest, AnEventAddedToAStoredRunIsReplayedAndStored)
{
    LiveRun();
    Select(0);
    CRaceState before;
    ASSERT_TRUE(StoredRun(0, before));
    const std::map<std::string, unsigned> laps = Laps(before);
    dialogs.asked.clear();
    int opened = 0;
    dialogs.run = [&](QDialog* d)
    {
        ++opened;
        // Narrows the form to kart 12 before the lap is added; the count of 1 is the difference
        // expected in the stored run.
        d->findChild<QLineEdit*>(QStringLiteral("searchCompetitor"))->setText(QStringLiteral("12"));
        d->findChild<QSpinBox*>(QStringLiteral("laps"))->setValue(1);
        d->findChild<QAbstractButton*>(QStringLiteral("eventAddLap"))->click();
        return d->result();
    };
    ui().selectedLog->findChild<QAbstractButton*>(QStringLiteral("postAddEvent"))->click();
    EXPECT_EQ(1, opened);
    // The text after the check is evaluated just when it fails, and then the list holds at least
    // one message, so front is valid.
    EXPECT_TRUE(dialogs.asked.empty()) << dialogs.asked.front();
    CRaceState after;
    ASSERT_TRUE(StoredRun(0, after));
    // One lap more for kart 12 and none for kart 7: the replay has to bring in the new event
    // without changing the others.
    EXPECT_EQ(laps.at("12") + 1, Laps(after).at("12"));
    EXPECT_EQ(laps.at("7"), Laps(after).at("7"));
    // Shown again from the stored row.
    EXPECT_EQ(laps.at("12") + 1, Laps(app().shownRaceState).at("12"));
}

TEST_F(CStoredRunsTest, AddingAnEventNamesWhyItIsRefused)
{
    // Has a record with laps but no start time, so there is no moment from which an added event
    // could be counted.
    CRaceState unstarted;
    unstarted.name = "no start";
    CArray<CLapRecord> records;
    CLapRecord record;
    record.competitor.number = "5";
    record.lap = 2;
    records.Append(record, 1);
    unstarted.SetLapRecords(records);
    Add(unstarted.toSummaryRow());
    int opened = 0;
    // Must not run at all in this test; the count at the end shows that both refusals came before
    // the form was opened.
    dialogs.run = [&](QDialog*)
    {
        ++opened;
        return 0;
    };
    QAbstractButton* add = ui().selectedLog->findChild<QAbstractButton*>(QStringLiteral("postAddEvent"));
    Select(0);
    dialogs.asked.clear();
    add->click();
    EXPECT_EQ(std::vector<std::string>{"warning Information: This run has no start time: events can be added only "
                                       "to a run that was started."},
              dialogs.asked);
    // No run on show: nothing of the run shown before may be corrected.
    Summary()->GetTableView()->clearSelection();
    // Tells the window that no row is selected any more. The message then asks for a row, and no
    // longer complains about the start time of the run shown before.
    emit Summary()->SelectionChanged(-1, 0);
    dialogs.asked.clear();
    add->click();
    EXPECT_EQ(std::vector<std::string>{"warning Information: Please select one result row"}, dialogs.asked);
    EXPECT_EQ(0, opened);
}

} // namespace
