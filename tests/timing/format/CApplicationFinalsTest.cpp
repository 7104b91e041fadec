// The finals of the starting-order view, the fixed starting orders and putting a grid into the
// live run, in the whole window: the final orders against a Python model, the pre-final choice,
// the fixed table with its moves and clearing, the copy of a group into the run through the event
// pump (its log rows read back by Python), the subgroups of the live run, removing competitors and
// competitors from result rows. The string picker on its own.

#include "common/base/CStream.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/timing/EventPumpTestKit.h"
#include "tests/timing/MasterEventsKit.h"
#include "tests/widgets/QtApp.h"
#include "timing/dialogs/CSelectFromCStringArray.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

// Puts one space between the parts, so whole lists can be compared as a single string. No parts
// give an empty string.
std::string Join(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : " ") + part;
    return out;
}

// The std::string is made while the temporary returned by toString still exists, so no pointer
// into it is left behind.
std::string S(const CVariant& value)
{
    return value.toString().c_str();
}

// Answers the string picker by choosing the row of the text (none: OK without a current row).
class CFinalsAnswers : public settingswindow::CAnswers
{
public:
    int exec(QDialog* dialog) override
    {
        // Only the string picker is worked; other dialogs that reach this method are refused at
        // once.
        auto* picker = qobject_cast<CSelectFromCStringArray*>(dialog);
        if (!picker)
            return QDialog::Rejected;
        QListWidget* list = picker->findChild<QListWidget*>(QStringLiteral("listWidget"));
        // Holds the entries of the latest picker only, read before a choice is made.
        offered.clear();
        for (int i = 0; i < list->count(); ++i)
            offered.push_back(list->item(i)->text().toStdString());
        // The whole text must match. If nothing does, the current row is not touched and OK is
        // pressed on the list as it stands.
        const QList<QListWidgetItem*> found = list->findItems(QString::fromStdString(pick), Qt::MatchExactly);
        if (!found.isEmpty())
            list->setCurrentItem(found.front());
        // The picker is never shown: click runs the connected slots directly, so its result is
        // already set when it is returned.
        picker->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
        return picker->result();
    }
    std::string pick;
    std::vector<std::string> offered;
};

// Runs the tests on the whole application window. Helpers fill the tables and the database, work
// the controls through their signals and write tables, run and queue as short strings such as
// "C0/1 C1/2". Events queued by a click take effect only when Pump is called.
class CFinalsTest : public eventpump::CPumpTest
{
protected:
    void SetUp() override
    {
        CPumpTest::SetUp();
        // The wait is a static of the application and would otherwise slow down each copy. As it
        // outlives the window, TearDown sets it back to 1000 for the tests that follow.
        CApplication::prepareWaitMs = 0;
    }
    void TearDown() override
    {
        CApplication::prepareWaitMs = 1000;
        CPumpTest::TearDown();
    }

    // This and the next helper query the database files themselves, so a test sees what was stored
    // and not what a table happens to show.
    std::string Sql(const std::string& sql) { return Cli(EventDatabase(), sql); }
    std::string Competitors(const std::string& sql) { return Cli(UserFile("competitors/Participants"), sql); }

    // The group row is inserted first and its settings are then saved under the same name. They
    // are handed over as a copy, so the caller's object stays as it was.
    void AddGroup(const char* name, const CStartingOrderSettings& settings)
    {
        ASSERT_TRUE(AddRow(ui().groups, {{"name", name}}));
        CStartingOrderSettings copy = settings;
        ASSERT_TRUE(app().saveSo(CString(name), copy));
    }
    // Competitor rows named prefix0, prefix1, ... of the group, transponders 1000 + i up.
    void AddCompetitors(unsigned n, const char* group, const char* prefix = "C", unsigned first = 0,
                        const char* className = "")
    {
        // One running index gives the name, the transponder and the number. With n = 2 and first =
        // 2 the prefix "S" makes S2 and S3 with transponders 1002 and 1003 and numbers 3 and 4, so
        // a second call with a higher start does not clash with the first.
        for (unsigned i = first; i < first + n; ++i)
        {
            const std::string name = prefix + std::to_string(i);
            const std::string transponder = std::to_string(1000 + i);
            const std::string number = std::to_string(i + 1);
            ASSERT_TRUE(AddRow(ui().competitors, {{"firstname", name.c_str()},
                                                  {"surname", "S"},
                                                  {"racinggroup", group},
                                                  {"transponder_1", transponder.c_str()},
                                                  {"number", number.c_str()},
                                                  {"class", className}}));
        }
    }
    // Takes a competitor by table row. The source is set on the copied row before the conversion,
    // so the table itself is unchanged.
    CDriver Driver(unsigned row)
    {
        CRow values = ui().competitors->GetRow(static_cast<int>(row));
        values["datasource"] = CVariant(1);
        CDriver driver;
        EXPECT_TRUE(driver.fromRow(values, false));
        return driver;
    }
    // Makes a driver who stands in no table. The uid follows from the transponder, 7000 giving
    // 97000, so different transponders also mean different uids.
    CDriver Named(const std::string& name, unsigned transponder)
    {
        CDriver driver;
        driver.datasource = 1;
        driver.uid = CString::fromUInt(90000 + transponder);
        driver.firstname = CString(name.c_str());
        driver.transponder_1 = CString::fromUInt(transponder);
        return driver;
    }

    // A stored run: the drivers pass the line in the given order, three times.
    static CByteArray RunData(int runType, const char* heat, const std::vector<CDriver>& order, const char* group)
    {
        // The run gets its own clock and its own event queue, so playing it neither moves the
        // application's time nor leaves events for the live run.
        CManualRaceClock runClock(eventpump::kNow);
        CEvents queue(1024);
        CRaceState run(&queue);
        run.SetClock(&runClock);
        run.runType.type = runType;
        run.runType.sorting = CRunType::TotalTime;
        run.group = CString(group);
        run.heat = CString(heat);
        run.name = CString("Run");
        return eventpump::ThreeLapsInOrder(run, runClock, order);
    }
    // Inserts the run and returns the uid read back from the first column of the last row, relying
    // on the new row being placed at the end. The type given here goes only into the row; the
    // bytes carry the run's own, and the two can be made to differ.
    unsigned AddResult(int runType, const CByteArray& data, const char* group)
    {
        CRow row = ui().resultSummary->GetColumns();
        row["runtype"] = CVariant(runType);
        row["racinggroup"] = CVariant(CString(group));
        row["name"] = CVariant(CString("Run"));
        row["data"] = CVariant(data);
        EXPECT_TRUE(ui().resultSummary->Insert(row));
        return ui().resultSummary->GetRow(static_cast<int>(ui().resultSummary->GetRowCount()) - 1)
            .GetValue(0)
            .toUInt();
    }
    // A ranking of n named R1, R2, ... best first, stored as the group's heat points.
    void StoreRanking(const char* group, unsigned n)
    {
        CRow header;
        header.Append(CString("Pos"), CString("pos"), CVariant::number);
        header.Append(CString("Source"), CString("datasource"), CVariant::number);
        header.Append(CString("UID"), CString("uid"), CVariant::number);
        header.Append(CString("Transponder"), CString("transponder_1"), CVariant::number);
        header.Append(CString("First name"), CString("firstname"), CVariant::string);
        header.Append(CString("Qualify"), CString("qualify"), CVariant::number);
        header.Append(CString("Total"), CString("total"), CVariant::number);
        CRows rows(header);
        for (unsigned i = 0; i < n; ++i)
        {
            // Each round starts from the header with its values cleared, so no value of the driver
            // before is carried over.
            CRow row = header;
            row.ClearValues();
            row["pos"] = CVariant(i + 1);
            row["datasource"] = CVariant(1);
            row["uid"] = CVariant(5000 + i);
            row["transponder_1"] = CVariant(5000 + i);
            row["firstname"] = CVariant(CString(("R" + std::to_string(i + 1)).c_str()));
            // The two scores run in opposite directions: with n = 50, R1 gets qualify 50 and total
            // 10, and R50 gets 1 and 500. A mix-up of the columns therefore shows.
            row["qualify"] = CVariant(n - i);
            row["total"] = CVariant(10 * (i + 1));
            rows.AppendCopy(row);
        }
        ASSERT_TRUE(app().saveHeatPoints(CString(group), rows));
    }
    // A pre-final of n finishers P1, P2, ...; its results id.
    unsigned StorePreFinal(const char* group, const char* heat, unsigned n)
    {
        // Pre-final drivers count from transponder 7000, apart from the ranking at 5000 and the
        // qualifiers at 6000, so promoted drivers are not taken for ranked ones.
        std::vector<CDriver> order;
        for (unsigned i = 0; i < n; ++i)
            order.push_back(Named("P" + std::to_string(i + 1), 7000 + i));
        return AddResult(3, RunData(3, heat, order, group), group);
    }

    // A qualifying run of R1, R2, ... in that order; its results id.
    unsigned Qualifying(const char* group, unsigned n)
    {
        // The names are the same as in StoreRanking, so expectations read alike whether the
        // ranking comes from heat points or from this run.
        std::vector<CDriver> order;
        for (unsigned i = 0; i < n; ++i)
            order.push_back(Named("R" + std::to_string(i + 1), 6000 + i));
        return AddResult(1, RunData(1, "", order, group), group);
    }

    // "name/pos/grid[/prefinal]" of the rows.
    static std::string Rows(const CRows& rows)
    {
        std::vector<std::string> out;
        // The fourth part appears only if the column exists and the cell is filled. A promoted
        // driver reads "P1/1/1/1", a ranked one "C2/1/1".
        const bool prefinal = rows.Header().IndexOf(CString("prefinal")) >= 0;
        for (unsigned i = 0; i < rows.count; ++i)
        {
            CRow row = rows.data[i];
            std::string text = S(row["firstname"]) + "/" + S(row["pos"]) + "/" + S(row["grid"]);
            if (prefinal && !S(row["prefinal"]).empty())
                text += "/" + S(row["prefinal"]);
            out.push_back(text);
        }
        return Join(out);
    }
    // A missing column also gives false, so only a true result says something about the column's
    // existence.
    static bool Hidden(const CRows& rows, const char* column)
    {
        const int index = rows.Header().IndexOf(CString(column));
        return index >= 0 && rows.Header().GetColumn(index).IsHidden();
    }
    // The second part is the column asked for, the grid by default, in the order of the table's
    // rows.
    std::string EditorNames(CTableEditor* editor, const char* second = "grid")
    {
        std::vector<std::string> out;
        for (unsigned i = 0; i < editor->GetRowCount(); ++i)
        {
            CRow row = editor->GetRow(static_cast<int>(i));
            out.push_back(S(row["firstname"]) + "/" + S(row[second]));
        }
        return Join(out);
    }

    void ChooseGroup(QComboBox* combo, const char* name)
    {
        const int index = combo->findText(QString::fromUtf8(name));
        ASSERT_LE(0, index) << name;
        // Choosing the index that is already current emits nothing in Qt. The signal is then sent
        // by hand, so the handlers run in both cases.
        if (combo->currentIndex() == index)
            emit combo->currentIndexChanged(index);
        else
            combo->setCurrentIndex(index);
    }
    // Run types Practise, Qualify, Heat, Final (types 0 to 3) and Other (type 5) in the lists.
    void AddRunTypes()
    {
        // The codes leave out 4, so the position in the list and the code differ for "Other":
        // index 4, type 5.
        CArray<CRunType> types;
        const char* names[] = {"Practise", "Qualify", "Heat", "Final", "Other"};
        const int codes[] = {0, 1, 2, 3, 5};
        for (int i = 0; i < 5; ++i)
        {
            CRunType type;
            type.name = CString(names[i]);
            type.type = codes[i];
            types.Append(type, 1);
        }
        // The shared list is filled first, as showRunTypes then brings it into the window.
        RunTypeList().Set(types);
        app().showRunTypes();
    }
    // Sets up the live run in the order type, group, subgroup. The group choice fills the subgroup
    // list itself, so a wanted heat replaces that list last.
    void SelectRun(const char* type, const char* group, const char* heat)
    {
        const int index = ui().selectedType->findText(QString::fromUtf8(type));
        ASSERT_LE(0, index) << type;
        ui().selectedType->setCurrentIndex(index);
        // The slot is called by name in addition, so the type is applied even when the index was
        // already selected and no signal came.
        QMetaObject::invokeMethod(window.get(), "on_selectedType_currentIndexChanged", Q_ARG(int, index));
        ChooseGroup(ui().selectedGroup, group);
        if (heat[0] != '\0')
        {
            ui().runningHeat->clear();
            ui().runningHeat->addItem(QString::fromUtf8(heat));
            ASSERT_EQ(QString::fromUtf8(heat), ui().runningHeat->currentText());
        }
    }
    void Copy()
    {
        // The click only queues events; they change the run when they are pumped.
        emit ui().copyGroupToRun->clicked();
        Pump();
    }
    // "name/grid/laps" of the live run's records in their order.
    std::string Grid()
    {
        // The run is asked for its own records, so the result does not depend on the timer table.
        CArray<CLapRecord> records;
        app().raceState.GetLapRecords(records);
        std::vector<std::string> out;
        for (unsigned i = 0; i < records.count; ++i)
            out.push_back(Str(records.data[i].competitor.firstname) + "/" + std::to_string(records.data[i].grid) +
                          "/" + std::to_string(records.data[i].lap));
        return Join(out);
    }
    // A stored fixed order of the competitors rows (indexes), grids 1, 2, ...
    void StoreFixed(const char* typeName, const char* group, const char* heat, const std::vector<unsigned>& rows)
    {
        // The order has the competitors' columns and two more. For the rows {2, 0, 1} it holds C2
        // on grid 1, C0 on grid 2 and C1 on grid 3.
        CRow header = ui().competitors->GetColumns();
        header.Append(CString("Grid"), CString("grid"), CVariant::number);
        header.Append(CString("Source"), CString("datasource"), CVariant::number);
        CRows order(header);
        for (unsigned i = 0; i < rows.size(); ++i)
        {
            CRow row = header;
            row.ClearValues();
            // The copied values come first; source and grid are set afterwards so that the copy
            // cannot overwrite them.
            row.CopyValuesFrom(ui().competitors->GetRow(static_cast<int>(rows[i])));
            row["datasource"] = CVariant(1);
            row["grid"] = CVariant(i + 1);
            order.AppendCopy(row);
        }
        app().StoreStartingOrder(order, CString(typeName), 8, CString(group), CString(heat), true, false);
    }
    void ShowFixed(const char* typeName, const char* group, const char* heat)
    {
        // A run type missing from the list is added, since setCurrentText cannot select an unknown
        // text in a list that is not editable.
        if (ui().fixedSoRunType->findText(QString::fromUtf8(typeName)) < 0)
            ui().fixedSoRunType->addItem(QString::fromUtf8(typeName));
        ui().fixedSoRunType->setCurrentText(QString::fromUtf8(typeName));
        ChooseGroup(ui().soGroup, group);
        ui().fixedSoHeat->setEditText(QString::fromUtf8(heat));
        // Called at the end, when type, group and subgroup are all in place, so the table shows
        // this combination whatever the earlier changes did.
        app().updateFixedStartingOrderTable();
    }
    std::vector<std::string> Items(QComboBox* combo)
    {
        std::vector<std::string> items;
        for (int i = 0; i < combo->count(); ++i)
            items.push_back(combo->itemText(i).toStdString());
        return items;
    }
    // The grid entries waiting in the queue: "transponder/grid".
    std::string Queued()
    {
        std::vector<std::string> out;
        CEvent event;
        // Reading empties the queue: events of other kinds are taken out and dropped too, and a
        // Pump afterwards finds nothing.
        while (g_decoderEvents.Pop(event))
            if (event.type == CEvent::Passing)
                out.push_back(std::to_string(event.passing.transponder) + "/" +
                              std::to_string(event.passing.preparedPosition));
        return Join(out);
    }

    CFinalsAnswers dialogs;
};

} // namespace

// ---- Final orders ----

namespace
{

// Here k is the index of the final, 0 for A, and ranked is the length of the ranking. The list
// finals holds the sizes of the finals and second the places in each that are kept for drivers
// from the pre-final. A promotable of 0 means that no pre-final run is stored.
struct SFinalCase
{
    const char* name;
    std::vector<unsigned char> finals, second;
    int k;
    unsigned ranked, promotable;
};

// Writes the bytes as a JSON list such as "[34,34]". std::to_string prints an unsigned char as a
// number, where a stream would print a character.
std::string Numbers(const std::vector<unsigned char>& values)
{
    std::string out;
    for (unsigned char v : values)
        out += (out.empty() ? "" : ",") + std::to_string(v);
    return "[" + out + "]";
}

} // namespace

TEST_F(CFinalsTest, FinalOrdersFollowThePythonModelOverSettingsRankingsAndPreFinals)
{
    // The cases go to the edges: a final with all places promoted, fewer finishers than promoted
    // places, an index beyond the lists, more promoted places than the final has, a ranking that
    // ends inside the band, and no pre-final at all.
    const SFinalCase cases[] = {
        {"defaults A", {34, 34}, {6, 0}, 0, 50, 10},
        {"defaults B", {34, 34}, {6, 0}, 1, 50, 10},
        {"only promoted", {6}, {6}, 0, 10, 8},
        {"short pre-final", {10, 10}, {6, 0}, 0, 30, 3},
        {"third final", {10, 10, 10}, {2, 2, 0}, 2, 25, 5},
        {"past the lists", {10}, {0}, 1, 30, 0},
        {"more promoted than the final", {4, 10}, {6, 0}, 1, 20, 0},
        {"first final all promoted", {4, 10}, {6, 0}, 0, 20, 9},
        {"an empty partial sum", {5, 5, 10}, {5, 0, 0}, 1, 40, 0},
        {"after an empty partial sum", {5, 5, 10}, {5, 0, 0}, 2, 40, 0},
        {"ranking shorter than the band", {34, 34}, {6, 0}, 0, 12, 6},
        {"no pre-final run", {34, 34}, {6, 0}, 0, 40, 0},
    };
    AddGroup("G", CStartingOrderSettings());
    for (const SFinalCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CStartingOrderSettings s;
        s.finals = CByteArray(c.finals.data(), static_cast<unsigned>(c.finals.size()));
        s.secondChange = CByteArray(c.second.data(), static_cast<unsigned>(c.second.size()));
        // The pre-finals are listed by final, so the entries before k are filled with 0 and the
        // appended one lands at index k.
        for (int j = 0; j < c.k; ++j)
            s.preFinals.Append(0u, 1);
        s.preFinals.Append(c.promotable == 0 ? 0u : StorePreFinal("G", "B", c.promotable), 1);
        // Every round stores its own ranking for the same group, so the length ranked applies to
        // this case.
        StoreRanking("G", c.ranked);
        CRows rows;
        app().collectFinalCompetitors(CString("G"), s, c.k, rows);

        const std::string input = "{\"finals\":" + Numbers(c.finals) + ",\"secondChange\":" + Numbers(c.second) +
                                  ",\"k\":" + std::to_string(c.k) + ",\"ranked\":" + std::to_string(c.ranked) +
                                  ",\"promotable\":" + std::to_string(c.promotable) + "}";
        // The model gets the same numbers as JSON. They are quoted for the shell because the text
        // is full of quotation marks and brackets.
        const std::string model = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                                             "/finals_model.py' " + ShellQuote(input));
        // Three lines in the form the model prints them: the rows, whether there is a prefinal
        // column, and whether both score columns are hidden. Each one ends with a line break, the
        // last included.
        const std::string mine = Rows(rows) + "\n" +
                                 (rows.Header().IndexOf(CString("prefinal")) >= 0 ? "prefinal" : "-") + "\n" +
                                 (Hidden(rows, "qualify") && Hidden(rows, "heat") ? "hidden" : "-") + "\n";
        EXPECT_EQ(model, mine);
        // The prefinal column comes on top of eleven fixed ones, so a table without promoted
        // drivers must not carry it.
        EXPECT_EQ(11u + (rows.Header().IndexOf(CString("prefinal")) >= 0 ? 1u : 0u), rows.Header().GetCount());
    }
}

TEST_F(CFinalsTest, DefaultsWithFiftyRankedPutTwentyEightAndSixPromotedIntoAAndTheRestIntoB)
{
    AddGroup("G", CStartingOrderSettings());
    StoreRanking("G", 50);
    CStartingOrderSettings s;
    // The pre-final belongs to index 0, so it feeds final A only.
    s.preFinals.Append(StorePreFinal("G", "B", 10), 1);
    CRows a;
    app().collectFinalCompetitors(CString("G"), s, 0, a);
    // Of the 34 places 6 are kept for promoted drivers, so 34 - 6 = 28 come from the ranking with
    // grids 1 to 28. P1 to P6 follow with 29 to 34, and the other four finishers stay out.
    ASSERT_EQ(34u, a.count);
    EXPECT_EQ("R28", S(a.data[27]["firstname"]));
    EXPECT_EQ("28", S(a.data[27]["grid"]));
    CRow promoted = a.data[28];
    EXPECT_EQ("P1", S(promoted["firstname"]));
    EXPECT_EQ("29", S(promoted["grid"]));
    EXPECT_EQ("1", S(promoted["prefinal"]));
    EXPECT_EQ("34", S(a.data[33]["grid"]));
    // The safe drivers carry their qualifying score and their heat points (the total).
    CRow first = a.data[0];
    // R1 was stored with qualify 50 - 0 = 50 and total 10 * 1 = 10.
    EXPECT_EQ("50", S(first["qualify"]));
    EXPECT_EQ("10", S(first["heat"]));
    EXPECT_TRUE(Hidden(a, "pos"));
    EXPECT_FALSE(Hidden(a, "grid"));
    // The logged range starts at 0 and leaves out its end: [0...28] covers R1 to R28.
    EXPECT_LE(0, LineIndex("Safe drivers [0...28]"));
    CRows b;
    app().collectFinalCompetitors(CString("G"), s, 1, b);
    // B begins where the safe drivers of A end. It has room for 34, but the ranking of 50 leaves
    // only 50 - 28 = 22, and their grids start again at 1.
    ASSERT_EQ(22u, b.count);
    CRow firstB = b.data[0];
    EXPECT_EQ("R29", S(firstB["firstname"]));
    EXPECT_EQ("1", S(firstB["grid"]));
    EXPECT_EQ(-1, b.Header().IndexOf(CString("prefinal")));
    EXPECT_LE(0, LineIndex("Safe drivers [28...50]"));
    EXPECT_LE(0, LineIndex("preFinal.Clear"));
    for (const char* line : {"Heat points loaded", "Race state loaded", "Safe drivers set", "Lap records collected"})
        EXPECT_LE(0, LineIndex(line)) << line;
}

TEST_F(CFinalsTest, WithoutHeatPointsTheQualifyingRunRanksWithItsPlaceAsQualify)
{
    AddCompetitors(4, "G");
    CStartingOrderSettings s;
    // The run is finished in the order of rows 2, 0, 3, 1, which differs from the table's order.
    // No heat points are stored, so the ranking can come only from this run.
    s.qualifyUid = AddResult(1, RunData(1, "", {Driver(2), Driver(0), Driver(3), Driver(1)}, "G"), "G");
    AddGroup("G", s);
    CRows rows;
    app().collectFinalCompetitors(CString("G"), s, 0, rows);
    EXPECT_EQ("C2/1/1 C0/2/2 C3/3/3 C1/4/4", Rows(rows));
    CRow third = rows.data[2];
    // Without heat points the qualify score is the place in the run, here 3 for C3.
    EXPECT_EQ("3", S(third["qualify"]));
    // No ranking at all: nothing.
    s.qualifyUid = 0;
    // The rows still hold four competitors from the call before, so the method has to empty its
    // output, header included, when there is nothing to rank. The index -1 must give the same.
    app().collectFinalCompetitors(CString("G"), s, 0, rows);
    EXPECT_EQ(0u, rows.count);
    EXPECT_EQ(0u, rows.Header().GetCount());
    app().collectFinalCompetitors(CString("G"), s, -1, rows);
    EXPECT_EQ(0u, rows.Header().GetCount());
}

TEST_F(CFinalsTest, ReadingPastTheListsLeavesTheStoredSettingsAsTheyWere)
{
    CStartingOrderSettings s;
    s.preFinals.Append(0u, 1);
    AddGroup("G", s);
    StoreRanking("G", 80);
    // The settings are compared in the form they have in the database, so a silent save would show
    // as well.
    const std::string before = Sql("SELECT hex(so) FROM groups WHERE name = 'G'");
    ui().tabWidgetSO->setCurrentIndex(0);
    ChooseGroup(ui().soGroup, "G");
    CRows rows;
    // Index 4 lies beyond the two finals and the single pre-final. The window's own settings are
    // passed, so a read that made a list longer would be seen in the counts below.
    app().collectFinalCompetitors(CString("G"), app().viewSoSettings, 4, rows);
    EXPECT_EQ(0u, rows.count);
    EXPECT_EQ(1u, app().viewSoSettings.preFinals.count);
    EXPECT_EQ(2u, app().viewSoSettings.finals.count);
    EXPECT_EQ(before, Sql("SELECT hex(so) FROM groups WHERE name = 'G'"));
}

TEST_F(CFinalsTest, FinalBOffersTheStoredFinalsWithSubgroupCAndStoresItsOrder)
{
    // Final A keeps 10 - 2 = 8 places for ranked drivers, so B starts with R9. B has 10 - 3 = 7
    // such places and takes R9 to R15, which leaves grids 8 to 10 for promoted drivers.
    unsigned char finals[] = {10, 10, 10};
    unsigned char second[] = {2, 3, 0};
    CStartingOrderSettings s;
    s.finals = CByteArray(finals, 3);
    s.secondChange = CByteArray(second, 3);
    // The view ranks by the heat points it builds: here from the qualifying run alone.
    s.qualifyUid = Qualifying("G", 30);
    AddGroup("G", s);
    AddGroup("Other", s);
    // Only c1 and c2 fit. The others each miss one condition: subgroup B, group Other, a row that
    // is no final over a run that is one, and a row that is a final over a run that is not.
    StorePreFinal("G", "B", 4);
    const unsigned c1 = StorePreFinal("G", "C", 5);
    StorePreFinal("Other", "C", 4);
    AddResult(2, RunData(3, "C", {Named("H", 1)}, "G"), "G");
    AddResult(3, RunData(2, "C", {Named("H", 1)}, "G"), "G");
    const unsigned c2 = StorePreFinal("G", "C", 2);
    ChooseGroup(ui().soGroup, "G");
    ASSERT_EQ((std::vector<std::string>{"A", "B", "C"}), Items(ui().soSelectedFinal));
    ui().soSelectedFinal->setCurrentIndex(1);
    // Not on the finals tab: nothing is built.
    EXPECT_EQ(0, ui().soPreFinal->count());
    // Opening the finals tab builds the list and the order: the prompt plus the two runs that fit.
    ui().tabWidgetSO->setCurrentIndex(3);
    ASSERT_EQ(3, ui().soPreFinal->count());
    EXPECT_EQ(c1, ui().soPreFinal->itemData(1).toUInt());
    EXPECT_EQ(c2, ui().soPreFinal->itemData(2).toUInt());
    EXPECT_EQ("Please select ...", ui().soPreFinal->itemText(0).toStdString());
    EXPECT_TRUE(ui().soPreFinal->isEnabled());
    EXPECT_EQ(0, ui().soPreFinal->currentIndex());
    EXPECT_EQ("R9/1 R10/2 R11/3 R12/4 R13/5 R14/6 R15/7", EditorNames(ui().soFinals));
    // Showing the final also stores the generated order under its letter, marked as not fixed.
    EXPECT_EQ("1", Sql("SELECT count(*) FROM startingorders WHERE type = 3 AND racinggroup = 'G' AND heat = 'B' "
                       "AND ifnull(fixed, 0) = 0"));

    // Choosing a pre-final: stored for final B (the list grows), and its three best promoted.
    ui().soPreFinal->setCurrentIndex(1);
    // The settings are read back from the database. The list had no entry for B, so it grew to
    // index 1 and got 0 for final A.
    CStartingOrderSettings stored;
    ASSERT_TRUE(app().loadSo(CString("G"), stored));
    ASSERT_EQ(2u, stored.preFinals.count);
    EXPECT_EQ(0u, stored.preFinals.data[0]);
    EXPECT_EQ(c1, stored.preFinals.data[1]);
    EXPECT_EQ(1, ui().soPreFinal->currentIndex());
    EXPECT_EQ("R9/1 R10/2 R11/3 R12/4 R13/5 R14/6 R15/7 P1/8 P2/9 P3/10", EditorNames(ui().soFinals));
    const std::string promoted = EditorNames(ui().soFinals, "prefinal");
    // The ranked drivers come first with their own prefinal cells, so only the part from P1 on is
    // compared.
    EXPECT_EQ("P1/1 P2/2 P3/3", promoted.substr(promoted.find("P1/")));
    // Back to "Please select ...": none promoted.
    ui().soPreFinal->setCurrentIndex(0);
    ASSERT_TRUE(app().loadSo(CString("G"), stored));
    EXPECT_EQ(0u, stored.preFinals.data[1]);
    EXPECT_EQ(7u, ui().soFinals->GetRowCount());
}

TEST_F(CFinalsTest, APreFinalListOfOneItemIsDisabledAndAnAllPromotedFinalHidesItsScores)
{
    unsigned char six[] = {6};
    // There is no second final, hence no subgroup whose runs could be offered, and only the prompt
    // is left. All six places are for promoted drivers, so without a pre-final the table is empty.
    CStartingOrderSettings s;
    s.finals = CByteArray(six, 1);
    s.secondChange = CByteArray(six, 1);
    s.qualifyUid = Qualifying("G", 10);
    AddGroup("G", s);
    ChooseGroup(ui().soGroup, "G");
    ui().tabWidgetSO->setCurrentIndex(3);
    EXPECT_EQ(1, ui().soPreFinal->count());
    EXPECT_FALSE(ui().soPreFinal->isEnabled());
    EXPECT_EQ(0u, ui().soFinals->GetRowCount());
    CRows rows;
    // The pre-final goes only into the local settings passed to the call below. Of its eight
    // finishers six are taken.
    s.preFinals.Append(StorePreFinal("G", "B", 8), 1);
    app().collectFinalCompetitors(CString("G"), s, 0, rows);
    EXPECT_EQ("P1/1/1/1 P2/2/2/2 P3/3/3/3 P4/4/4/4 P5/5/5/5 P6/6/6/6", Rows(rows));
    EXPECT_TRUE(Hidden(rows, "qualify"));
    EXPECT_TRUE(Hidden(rows, "heat"));
}

// ---- The run's generated order ----

TEST_F(CFinalsTest, RaceCompetitorsByRunTypeAndSubgroup)
{
    AddRunTypes();
    AddCompetitors(4, "G");
    // C1 gets no subgroup on purpose. It must be left out of subgroup 2 but still be part of the
    // whole group.
    ui().competitors->SetValue(0, CString("qualify"), CVariant(CString("2")));
    ui().competitors->SetValue(2, CString("qualify"), CVariant(CString("2")));
    ui().competitors->SetValue(3, CString("qualify"), CVariant(CString("1")));
    AddGroup("G", CStartingOrderSettings());
    StoreRanking("G", 40);
    // A qualifying run takes the named subgroup, practice takes the whole group, a final without a
    // subgroup counts as A, and B starts after the 28 safe drivers with R29. Type 5 gives no rows
    // and says so in the log.
    const struct
    {
        int type;
        const char* heat;
        const char* names;
        const char* line;
    } cases[] = {
        {1, "2", "C0 C2", "Qualify"},
        {0, "", "C0 C1 C2 C3", "Qualify"},
        {3, "", "R1 R2 R3", "Final"},
        {3, "B", "R29 R30 R31", "Final"},
        {5, "", "", "Unsupported run type: 5"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        CRaceState run;
        run.runType.type = c.type;
        run.group = CString("G");
        run.heat = CString(c.heat);
        CStartingOrderSettings settings;
        CRows rows;
        // The log is emptied so that the expected line can come only from this case.
        settingswindow::LogLines().clear();
        app().collectRaceCompetitors(run, settings, rows);
        std::vector<std::string> names;
        // For finals the first three names are enough to show where the band starts. For types 0
        // and 1 the rest is added below, so that one competitor too many fails.
        for (unsigned i = 0; i < rows.count && i < 3; ++i)
            names.push_back(S(rows.data[i]["firstname"]));
        if (c.type < 2)
            for (unsigned i = 3; i < rows.count; ++i)
                names.push_back(S(rows.data[i]["firstname"]));
        EXPECT_EQ(c.names, Join(names));
        EXPECT_LE(0, LineIndex(c.line));
    }
}

TEST_F(CFinalsTest, AFinalSubgroupNamingNoFinalKeepsItsIndexAndSaysSo)
{
    AddGroup("G", CStartingOrderSettings());
    StoreRanking("G", 40);
    const struct
    {
        const char* heat;
        int index;
        // The default settings have two finals, so A and B give the valid indexes 0 and 1. C gives
        // 2, and "1" is no letter and keeps its character code 49; both name no final.
        bool error;
    } cases[] = {{"A", 0, false}, {"B", 1, false}, {"C", 2, true}, {"1", 49, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.heat);
        CRaceState run;
        run.runType.type = 3;
        run.group = CString("G");
        run.heat = CString(c.heat);
        CStartingOrderSettings settings;
        CRows rows;
        settingswindow::LogLines().clear();
        app().collectRaceCompetitors(run, settings, rows);
        // Checked both ways: the line must appear for a wrong subgroup and must be missing for a
        // valid one.
        EXPECT_EQ(c.error, LineIndex("names no final of G (index " + std::to_string(c.index) + ")") >= 0);
        // A wrong subgroup does not stop the call; the finals code is still reached and has to
        // cope with the index.
        EXPECT_LE(0, LineIndex("collectFinalCompetitors"));
    }
}

// ---- Fixed starting orders ----

TEST_F(CFinalsTest, AnEmptySubgroupListIsFilledWithTheFortyFourNamesPythonBuilds)
{
    ASSERT_EQ(0, ui().fixedSoHeat->count());
    app().updateFixedStartingOrderTable();
    // Python builds the names independently: 8 digits, 8 letters and the 28 pairs of different
    // letters, 44 together.
    const std::string python = RunCommand(
        "/usr/bin/python3 -c \"import itertools; L='ABCDEFGH'; "
        "print('\\n'.join([str(i) for i in range(1, 9)] + list(L) + [a + '-' + b for a, b in "
        "itertools.combinations(L, 2)]))\"");
    // The printed output ends with a line break, so one is added after each name, the last
    // included.
    std::string mine;
    for (const std::string& item : Items(ui().fixedSoHeat))
        mine += item + "\n";
    EXPECT_EQ(python, mine);
    EXPECT_EQ(44, ui().fixedSoHeat->count());
    EXPECT_EQ("G-H", ui().fixedSoHeat->itemText(43).toStdString());
    // The subgroup read before the fill stays the selection.
    EXPECT_EQ("", ui().fixedSoHeat->currentText().toStdString());
    // Page 0 stays in front as long as there is no fixed order to show.
    EXPECT_EQ(0, ui().soStackedWidget->currentIndex());
}

TEST_F(CFinalsTest, MovesSwapTheRowsKeepTheGridsInPlaceAndStoreTheOrder)
{
    AddCompetitors(3, "Senior");
    AddGroup("Senior", CStartingOrderSettings());
    // Stored and then shown from the database, so the moves start from a table the window itself
    // has filled.
    StoreFixed("Final", "Senior", "A", {0, 1, 2});
    ShowFixed("Final", "Senior", "A");
    CTableEditor* table = ui().fixedSoTable;
    ASSERT_EQ(1, ui().soStackedWidget->currentIndex());
    ASSERT_EQ("C0/1 C1/2 C2/3", EditorNames(table));
    // The first row cannot go up and the last cannot go down: both calls leave the table as it
    // was.
    emit table->MoveUp(0);
    emit table->MoveDown(2);
    EXPECT_EQ("C0/1 C1/2 C2/3", EditorNames(table));
    emit table->MoveDown(0);
    // The competitors change places while the numbers stay: C1 takes grid 1 and C0 grid 2.
    EXPECT_EQ("C1/1 C0/2 C2/3", EditorNames(table));
    // The selection goes with the moved row, so that it can be moved on without selecting it
    // again.
    EXPECT_EQ(1, table->GetSelectedRow());
    emit table->MoveUp(2);
    EXPECT_EQ("C1/1 C2/2 C0/3", EditorNames(table));
    EXPECT_EQ(1, table->GetSelectedRow());
    // Stored so: shown again from the database.
    ShowFixed("Final", "Senior", "A");
    EXPECT_EQ("C1/1 C2/2 C0/3", EditorNames(table));
    // Each move replaces the stored order; two moves still leave a single row.
    EXPECT_EQ("1", Sql("SELECT count(*) FROM startingorders WHERE type = 8 AND fixed = 1"));
}

TEST_F(CFinalsTest, RemovingRowsStoresTheRestRenumberedAndRemovingAllDropsTheOrder)
{
    AddCompetitors(3, "Senior");
    AddGroup("Senior", CStartingOrderSettings());
    StoreFixed("Final", "Senior", "A", {0, 1, 2});
    ShowFixed("Final", "Senior", "A");
    CTableEditor* table = ui().fixedSoTable;
    // Nothing is selected yet, so the click must not remove a row.
    emit ui().fixedSoRemoveRows->clicked();
    EXPECT_EQ(3u, table->GetRowCount());
    table->SelectRow(1, false);
    emit ui().fixedSoRemoveRows->clicked();
    // The gap closes: C2 moves from grid 3 to grid 2. The table shown again from the database
    // below proves that this was stored.
    EXPECT_EQ("C0/1 C2/2", EditorNames(table));
    EXPECT_FALSE(table->IsEditable());
    ShowFixed("Final", "Senior", "A");
    EXPECT_EQ("C0/1 C2/2", EditorNames(table));
    // In this mode a second selectRow adds to the selection; in single selection it would replace
    // the first.
    table->GetTableView()->setSelectionMode(QAbstractItemView::MultiSelection);
    table->GetTableView()->selectRow(0);
    table->GetTableView()->selectRow(1);
    emit ui().fixedSoRemoveRows->clicked();
    EXPECT_EQ(0u, table->GetRowCount());
    // An order without rows is deleted from the database and not kept as an empty one, and the
    // window goes back to page 0.
    EXPECT_EQ("0", Sql("SELECT count(*) FROM startingorders WHERE type = 8"));
    EXPECT_EQ(0, ui().soStackedWidget->currentIndex());
}

TEST_F(CFinalsTest, ClearAsksAndTouchesOnlyTheExactSubgroupAndNothingForAnEmptyGroup)
{
    AddCompetitors(3, "Senior");
    AddGroup("Senior", CStartingOrderSettings());
    // Two orders that differ only in the subgroup, one of them empty. An empty subgroup has to
    // mean exactly that and not all subgroups.
    StoreFixed("Final", "Senior", "", {0});
    StoreFixed("Final", "Senior", "A", {1, 2});
    // Looking up "" finds its own order only.
    ShowFixed("Final", "Senior", "");
    EXPECT_EQ("C0/1", EditorNames(ui().fixedSoTable));
    ShowFixed("Final", "Senior", "A");
    EXPECT_EQ("C1/1 C2/2", EditorNames(ui().fixedSoTable));

    ShowFixed("Final", "Senior", "");
    dialogs.asked.clear();
    dialogs.answer = QMessageBox::No;
    emit ui().fixedSoClear->clicked();
    EXPECT_EQ((std::vector<std::string>{"question Question: Clear selected starting order?"}), dialogs.asked);
    // Answering No keeps both orders.
    EXPECT_EQ("2", Sql("SELECT count(*) FROM startingorders WHERE type = 8"));
    dialogs.answer = QMessageBox::Yes;
    emit ui().fixedSoClear->clicked();
    // Only the order with the empty subgroup is gone; the one of subgroup A is still there.
    EXPECT_EQ("A", Sql("SELECT ifnull(heat, '') FROM startingorders WHERE type = 8"));

    // An empty group selects and deletes nothing.
    ui().soGroup->setCurrentIndex(-1);
    EXPECT_FALSE(app().updateFixedStartingOrderTable());
    ui().fixedSoHeat->setEditText("A");
    // The answer is still Yes, so a deletion would go through. That the order of A remains shows
    // that an empty group stops it.
    emit ui().fixedSoClear->clicked();
    EXPECT_EQ("A", Sql("SELECT ifnull(heat, '') FROM startingorders WHERE type = 8"));
}

// ---- Copying into the run ----

TEST_F(CFinalsTest, CopyPutsTheFixedOrderOnTheGridWithCurrentDataAndLogsLocationEightPassings)
{
    AddRunTypes();
    AddCompetitors(3, "Senior");
    AddGroup("Senior", CStartingOrderSettings());
    StoreFixed("Final", "Senior", "A", {2, 0, 1});
    // The name is changed after the order was stored. "Renamed" on the grid therefore proves that
    // the copy looks up the competitor as he is now and uses the stored order only for the places.
    ASSERT_TRUE(ui().competitors->SetValue(0, CString("firstname"), CVariant(CString("Renamed"))));
    SelectRun("Final", "Senior", "A");
    // Marks the place in the slave events before the copy, so that only what the copy adds is
    // looked at later.
    const unsigned sent = masterevents::Position(app().raceState);
    Copy();
    // Grids follow the stored order 2, 0, 1, and no competitor has a lap yet: being put on the
    // grid does not count as one.
    EXPECT_EQ("C2/1/0 Renamed/2/0 C1/3/0", Grid());
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Prepared), app().raceState.runState);

    // The log is read from the database file by a separate script, so the written events are
    // checked without the code that wrote them.
    const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) + "/prepared_grid.py' '" +
                                       EventDatabase() + "'");
    const QJsonArray events = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object()["events"].toArray();
    std::vector<std::string> passings;
    for (const QJsonValue& value : events)
    {
        const QJsonObject event = value.toObject();
        EXPECT_TRUE(event["crcOk"].toBool());
        if (event["type"].toInt() == CEvent::Passing)
            passings.push_back(std::to_string(event["location"].toInt()) + ":" +
                               std::to_string(event["transponder"].toInt()) + ":" +
                               std::to_string(event["grid"].toInt()));
    }
    // Location, transponder and grid of each entry: C2 has transponder 1000 + 2 and stands on grid
    // 1.
    EXPECT_EQ("8:1002:1 8:1000:2 8:1001:3", Join(passings));

    std::vector<std::string> ring;
    // Slaves get the same three passings with the competitor's data, including the new name.
    for (const CSlaveEvent& event : masterevents::Since(app().raceState, sent))
        if (event.kind == CSlaveEvent::TimingEvent && event.event.type == CEvent::Passing)
            ring.push_back(Str(event.event.competitor.firstname) + ":" +
                           std::to_string(event.event.decoderInfo.location) + ":" +
                           std::to_string(event.event.passing.preparedPosition));
    EXPECT_EQ("C2:8:1 Renamed:8:2 C1:8:3", Join(ring));
    // The copy also brings the timer tab and the running log to the front.
    EXPECT_EQ(window->findChild<QWidget*>("tabTimer"), ui().tabWidget->currentWidget());
    EXPECT_EQ(window->findChild<QWidget*>("RunningLog"), ui().logPanel->currentWidget());
}

TEST_F(CFinalsTest, CopyGeneratesTheFinalWithoutAFixedOrderOrWhenGridsAreDisabled)
{
    AddRunTypes();
    AddCompetitors(3, "Senior");
    CStartingOrderSettings s;
    // The qualifying run ends in the order C1, C2, C0 and no fixed order exists, so the final is
    // generated from this ranking.
    s.qualifyUid = AddResult(1, RunData(1, "", {Driver(1), Driver(2), Driver(0)}, "Senior"), "Senior");
    AddGroup("Senior", s);
    SelectRun("Final", "Senior", "A");
    Copy();
    EXPECT_EQ("C1/1/0 C2/2/0 C0/3/0", Grid());

    // Once a fixed order exists it goes before the generated one, even though it holds only two of
    // the three competitors.
    StoreFixed("Final", "Senior", "A", {0, 2});
    // Empties the run, so that the next result shows one copy and not the sum of two.
    app().raceState.ClearLapRecords();
    Copy();
    EXPECT_EQ("C0/1/0 C2/2/0", Grid());

    // With grids disabled the fixed order is still stored but is passed over, and the generated
    // order returns.
    ui().disableScheduleAndGrids->setChecked(true);
    app().raceState.ClearLapRecords();
    Copy();
    EXPECT_EQ("C1/1/0 C2/2/0 C0/3/0", Grid());
}

TEST_F(CFinalsTest, CopyOfQualifyingSubgroupTwoTakesOnlyItsCompetitors)
{
    AddRunTypes();
    AddCompetitors(4, "G");
    // The subgroups are set in the competitors' own column: C1 and C3 are in 2, C0 is in 1 and C2
    // in none.
    ui().competitors->SetValue(1, CString("qualify"), CVariant(CString("2")));
    ui().competitors->SetValue(3, CString("qualify"), CVariant(CString("2")));
    ui().competitors->SetValue(0, CString("qualify"), CVariant(CString("1")));
    CStartingOrderSettings s;
    s.qualify = 2;
    AddGroup("G", s);
    SelectRun("Qualify", "G", "2");
    Copy();
    // The order is left open here, so the names are searched for one by one. The space behind each
    // keeps "C1 " from matching a longer number.
    std::string names;
    CArray<CLapRecord> records;
    app().raceState.GetLapRecords(records);
    for (unsigned i = 0; i < records.count; ++i)
        names += Str(records.data[i].competitor.firstname) + " ";
    EXPECT_EQ(2u, records.count) << names;
    EXPECT_NE(std::string::npos, names.find("C1 "));
    EXPECT_NE(std::string::npos, names.find("C3 "));
}

TEST_F(CFinalsTest, AForwardingSlaveSendsOneCopyCommandAndLeavesItsRunEmpty)
{
    AddRunTypes();
    AddCompetitors(2, "G");
    AddGroup("G", CStartingOrderSettings());
    StoreFixed("Final", "G", "", {0, 1});
    SelectRun("Final", "G", "");
    // Forwarding needs both switches: the instance is a slave and it sends its actions to the
    // master.
    ui().slaveInstance->setChecked(true);
    ui().slaveToMaster->setChecked(true);
    const unsigned long long dropped = app().slaveLink().GetDroppedCount();
    // Not pumped yet, so the local queue can be checked first: a forwarded copy must not queue
    // passings here.
    emit ui().copyGroupToRun->clicked();
    // The link is down: the one event it was given is dropped, and counted.
    EXPECT_EQ(dropped + 1, app().slaveLink().GetDroppedCount());
    EXPECT_EQ(0u, g_decoderEvents.Count());
    Pump();
    // Even after pumping the run is empty, as the copy is left to the master.
    EXPECT_EQ("", Grid());
    // Not forwarding: the copy is its own.
    ui().slaveToMaster->setChecked(false);
    Copy();
    EXPECT_EQ("C0/1/0 C1/2/0", Grid());
    // The second copy stayed local, so the count of dropped events has not moved.
    EXPECT_EQ(dropped + 1, app().slaveLink().GetDroppedCount());
}

TEST_F(CFinalsTest, CopyOutsideAStoppedRunChangesNothing)
{
    AddRunTypes();
    AddCompetitors(2, "G");
    AddGroup("G", CStartingOrderSettings());
    StoreFixed("Final", "G", "", {0, 1});
    SelectRun("Final", "G", "");
    // The run has a fixed order ready, so the state alone can be what stops the copy.
    for (unsigned state : {CRaceState::Prepared, CRaceState::Paused, CRaceState::Running})
    {
        {
            // The state is set under the run's lock. The inner block ends the lock before the
            // click, so the click does not run while it is held.
            CEnterScope lock(app().raceState, "test");
            app().raceState.runState = state;
        }
        const unsigned sent = masterevents::Position(app().raceState);
        emit ui().copyGroupToRun->clicked();
        // Neither the local queue nor the events for the slaves may grow, so a refused copy is not
        // seen on either side.
        EXPECT_EQ(0u, g_decoderEvents.Count()) << state;
        EXPECT_EQ(sent, masterevents::Position(app().raceState)) << state;
    }
}

TEST_F(CFinalsTest, AGroupOfThreeHundredGetsGridsUpTo255ThenZeroWithOneErrorLine)
{
    AddRunTypes();
    AddGroup("G", CStartingOrderSettings());
    // These competitors are only in the stored order and not in the competitors table, so the copy
    // has to use the data of the order itself.
    CRow header;
    header.Append(CString("Grid"), CString("grid"), CVariant::number);
    header.Append(CString("UID"), CString("uid"), CVariant::number);
    header.Append(CString("Source"), CString("datasource"), CVariant::number);
    header.Append(CString("Transponder"), CString("transponder_1"), CVariant::number);
    header.Append(CString("First name"), CString("firstname"), CVariant::string);
    CRows order(header);
    for (unsigned i = 0; i < 300; ++i)
    {
        CRow row = header;
        row.ClearValues();
        row["grid"] = CVariant(i + 1);
        row["uid"] = CVariant(20000 + i);
        row["datasource"] = CVariant(1);
        row["transponder_1"] = CVariant(30000 + i);
        row["firstname"] = CVariant(CString("X"));
        order.AppendCopy(row);
    }
    app().StoreStartingOrder(order, CString("Final"), 8, CString("G"), CString(), true, false);
    SelectRun("Final", "G", "");
    settingswindow::LogLines().clear();
    // Not pumped, because Queued takes the passings out of the queue itself.
    emit ui().copyGroupToRun->clicked();
    std::vector<std::string> expected;
    // At i = 254 the grid is 255, the highest one sent. From i = 255 on it is 0, but the
    // competitor is still queued.
    for (unsigned i = 0; i < 300; ++i)
        expected.push_back(std::to_string(30000 + i) + "/" + std::to_string(i < 255 ? i + 1 : 0));
    EXPECT_EQ(Join(expected), Queued());
    // 300 - 255 = 45 positions are lost, and they are reported in one line and not one by one.
    EXPECT_EQ(1, LinesHolding("45 grid positions above 255 sent as 0"));
}

TEST_F(CFinalsTest, PrepareByClassNumbersOnlyTheJuniorRowsInHeatPointsOrder)
{
    // The rows become J0, J1, S2, S3 and J4, so the row index and the number in the name agree and
    // the classes are mixed.
    AddCompetitors(2, "G", "J", 0, "Junior");
    AddCompetitors(2, "G", "S", 2, "Senior");
    AddCompetitors(1, "G", "J", 4, "Junior");
    CTableEditor* points = ui().soHeatPoints;
    CRow header = ui().competitors->GetColumns();
    header.Append(CString("Source"), CString("datasource"), CVariant::number);
    points->SetColumns(header);
    // The heat points get the order J4, S2, J0, S3, J1, which differs from the competitors table.
    // The result must follow this order.
    for (unsigned row : {4u, 2u, 0u, 3u, 1u})
    {
        CRow values = ui().competitors->GetRow(static_cast<int>(row));
        values["datasource"] = CVariant(1);
        ASSERT_TRUE(points->Insert(values));
    }
    // Nothing chosen: nothing happens.
    dialogs.pick = "";
    emit ui().soHeatPointsPrepareByClass->clicked();
    // Each class is offered once, although it occurs in several rows.
    EXPECT_EQ((std::vector<std::string>{"Junior", "Senior"}), dialogs.offered);
    EXPECT_EQ(0u, g_decoderEvents.Count());
    dialogs.pick = "Junior";
    emit ui().soHeatPointsPrepareByClass->clicked();
    Pump();
    // The grids count only the chosen class: J0 gets 2 although S2 stands between it and J4.
    EXPECT_EQ("J4/1/0 J0/2/0 J1/3/0", Grid());
}

TEST_F(CFinalsTest, CopyingSelectedRowsNumbersThemAndNamesTheirSourceByTheList)
{
    AddCompetitors(3, "G");
    CTableEditor* competitors = ui().competitors;
    competitors->GetTableView()->setSelectionMode(QAbstractItemView::MultiSelection);
    // Rows 0 and 2 are selected. The grids are counted over the selection, so C2 gets 2 and not 3.
    competitors->GetTableView()->selectRow(0);
    competitors->GetTableView()->selectRow(2);
    app().copyRowsToRun(competitors);
    Pump();
    EXPECT_EQ("C0/1/0 C2/2/0", Grid());
    // A list that names no source says so.
    CTableEditor* finals = ui().soFinals;
    // The list gets the competitors' columns, which name no source. For the competitors table
    // itself the source is known from the list; for this one it has to be reported.
    finals->SetColumns(competitors->GetColumns());
    ASSERT_TRUE(finals->Insert(competitors->GetRow(1)));
    finals->SelectRow(0, false);
    app().raceState.ClearLapRecords();
    settingswindow::LogLines().clear();
    app().copyRowsToRun(finals);
    EXPECT_LE(0, LineIndex("Datasource is not known?"));
}

// ---- The live run's subgroups ----

TEST_F(CFinalsTest, TheLiveRunOffersItsSubgroupsOnlyWhenTheTypeHasSome)
{
    AddRunTypes();
    // Five competitors with the qualify setting 2 make three subgroups. The single one in Solo
    // makes no choice, so that list stays empty and is hidden.
    AddCompetitors(5, "G");
    AddCompetitors(1, "Solo", "L", 10);
    CStartingOrderSettings s;
    s.qualify = 2;
    AddGroup("G", s);
    AddGroup("Solo", s);
    // Choosing a run has to tell the slaves as well, so the position must have moved on
    // afterwards.
    const unsigned sent = masterevents::Position(app().raceState);
    SelectRun("Qualify", "G", "");
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), Items(ui().runningHeat));
    EXPECT_FALSE(ui().runningHeatLayout->isHidden());
    EXPECT_LT(sent, masterevents::Position(app().raceState));
    ChooseGroup(ui().selectedGroup, "Solo");
    EXPECT_EQ(0, ui().runningHeat->count());
    EXPECT_TRUE(ui().runningHeatLayout->isHidden());
    EXPECT_EQ("Solo", Str(app().raceState.group));
}

// ---- Removing competitors and competitors from results ----

TEST_F(CFinalsTest, RemovingCompetitorsAsksQueuesRemovalsAndStartsANewRunOnceASecondLater)
{
    AddRunTypes();
    AddCompetitors(3, "G");
    AddGroup("G", CStartingOrderSettings());
    // The fixed order puts known competitors on known grids before some are removed.
    StoreFixed("Final", "G", "", {0, 1, 2});
    SelectRun("Final", "G", "");
    Copy();
    ASSERT_EQ("C0/1/0 C1/2/0 C2/3/0", Grid());
    CTableEditor* timer = ui().timer;
    CArray<CLapRecord> records;
    app().raceState.GetLapRecords(records);
    // The timer table is filled by hand from the records, so the rows selected below match the run
    // exactly.
    timer->Clear();
    for (unsigned i = 0; i < records.count; ++i)
    {
        CRow row = records.data[i].toRow();
        // One row has no transponder, and its competitor must still be found and removed.
        if (i == 1)
            row["transponder_1"] = CVariant(CString());
        ASSERT_TRUE(timer->Insert(row));
    }
    dialogs.answer = QMessageBox::No;
    timer->GetTableView()->setSelectionMode(QAbstractItemView::MultiSelection);
    timer->GetTableView()->selectRow(0);
    timer->GetTableView()->selectRow(1);
    emit ui().removeCompetitor->clicked();
    // After No the queue is still empty, although two rows were selected.
    EXPECT_EQ(0u, g_decoderEvents.Count());
    dialogs.answer = QMessageBox::Yes;
    const unsigned run = app().raceState.runNumber;
    emit ui().removeCompetitor->clicked();
    // One event for each selected row. The run itself changes only when they are pumped.
    EXPECT_EQ(2u, g_decoderEvents.Count());
    Pump();
    // The one who is left keeps grid 3; the places are not closed up.
    EXPECT_EQ("C2/3/0", Grid());
    int removals = 0;
    for (const CEvent& event : Logged())
        removals += event.type == CEvent::RemoveCompetitor;
    EXPECT_EQ(2, removals);
    // The run number is still the old one right after the pump: the new run is started later by a
    // timer.
    EXPECT_EQ(run, app().raceState.runNumber);
    EXPECT_TRUE(QTest::qWaitFor([&] { return app().raceState.runNumber == run + 1; }, 10000));
    // The first wait ends as soon as the number has changed. This one goes on past a second timer
    // that two removals might have started, and the number may not rise again.
    QTest::qWait(1500);
    EXPECT_EQ(run + 1, app().raceState.runNumber);
}

TEST_F(CFinalsTest, CompetitorsFromResultsGetARegistrationIdAndAKnownOneIsNotInsertedAgain)
{
    AddCompetitors(1, "G");
    ASSERT_TRUE(ui().competitors->SetValue(0, CString("regid"), CVariant(CString("KNOWN1"))));
    CTableEditor* results = ui().selectedResult;
    const struct
    {
        const char* firstname;
        const char* regid;
    } rows[] = {{"New", ""}, {"Again", "KNOWN1"}};
    // The first row has no registration ID and has to get one. The second has that of C0 and has
    // to be left out, although its name is different.
    for (const auto& r : rows)
    {
        CRow row = results->GetColumns();
        row.ClearValues();
        row["firstname"] = CVariant(CString(r.firstname));
        row["regid"] = CVariant(CString(r.regid));
        row["uid"] = CVariant(CString("77"));
        row["datasource"] = CVariant(1);
        ASSERT_TRUE(results->Insert(row));
    }
    results->GetTableView()->selectAll();
    dialogs.answer = QMessageBox::No;
    app().createCompetitorsFromResults();
    EXPECT_EQ("1", Competitors("SELECT count(*) FROM competitors"));
    dialogs.answer = QMessageBox::Yes;
    app().createCompetitorsFromResults();
    // The question came in both rounds, once answered No and once Yes.
    EXPECT_EQ((std::vector<std::string>(2, "question Question: Create competitor records from selected result rows? "
                                           "Competitors with the same registration ID are not overwritten.")),
              dialogs.asked);
    // A generated ID cannot be known beforehand, so the query shows one of exactly ten letters or
    // digits as blank and prints anything else. KNOWN1 has six characters and stays visible; "New"
    // with a blank has a valid ID, and "Again" does not appear.
    EXPECT_EQ("C0|KNOWN1\nNew|", Competitors("SELECT firstname || '|' || CASE WHEN regid GLOB "
                                             "'[A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9]"
                                             "[A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9]' "
                                             "THEN '' ELSE regid END FROM competitors ORDER BY uid"));
    // Nothing selected: no question.
    results->ClearSelection();
    dialogs.asked.clear();
    app().createCompetitorsFromResults();
    EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(CFinalsTest, PrintoutHeaderTakesTheRunNameTrackAndGroup)
{
    AddGroup("Senior", CStartingOrderSettings());
    ChooseGroup(ui().soGroup, "Senior");
    app().raceState.name = CString("Saturday");
    ui().trackName->addItem("Ring");
    ui().trackName->setCurrentText("Ring");
    ui().trackLength->setValue(812);
    CRaceState run;
    // Filled beforehand to show that the method clears the subgroup and does not just leave it
    // alone.
    run.heat = CString("left over");
    app().initPrintRaceState(run);
    // Name, track, length and group come from different places: the live run, the track fields and
    // the group chosen for the starting order.
    EXPECT_EQ("Saturday", Str(run.name));
    EXPECT_EQ("Ring", Str(run.track));
    EXPECT_EQ("812", Str(run.length));
    EXPECT_EQ("Senior", Str(run.group));
    EXPECT_EQ("", Str(run.heat));
}

// ---- The string picker ----

namespace
{

// Works the picker without the application window: Run opens it over a list of texts, lets an
// action work it from inside the event loop and returns the text chosen.
class CSelectFromCStringArrayTest : public ::testing::Test
{
protected:
    void SetUp() override { TestApp(); }

    static CStringArray Array(const std::vector<const char*>& texts)
    {
        CStringArray array;
        for (const char* text : texts)
            array.Append(CString(text), 1);
        return array;
    }
    static CString Run(const CStringArray& items, std::function<void(CSelectFromCStringArray&)> act)
    {
        CSelectFromCStringArray dialog(nullptr, items);
        // Queued before exec, which blocks until the action has closed the dialog.
        QTimer::singleShot(0, &dialog, [&dialog, act]() { act(dialog); });
        dialog.exec();
        // The choice is read after the dialog has closed and is returned by value, since the
        // dialog ends with this call.
        return dialog.selected;
    }
    static void Press(QDialog& dialog, QDialogButtonBox::StandardButton which)
    {
        dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(which)->click();
    }
    static QListWidget* List(QDialog& dialog) { return dialog.findChild<QListWidget*>(QStringLiteral("listWidget")); }
};

} // namespace

TEST_F(CSelectFromCStringArrayTest, FormHoldsTheListAndTheTwoButtonsWithoutATitle)
{
    CSelectFromCStringArray dialog(nullptr, Array({"b", "a"}));
    EXPECT_EQ("CSelectFromCStringArray", dialog.objectName().toStdString());
    EXPECT_EQ(QSize(400, 300), dialog.size());
    EXPECT_TRUE(dialog.windowTitle().isEmpty());
    QGridLayout* grid = dialog.findChild<QGridLayout*>(QStringLiteral("gridLayout"));
    ASSERT_NE(nullptr, grid);
    ASSERT_NE(nullptr, List(dialog));
    ASSERT_EQ(2, List(dialog)->count());
    // The texts keep the order they were given in; "b" stays before "a", so the list is not
    // sorted.
    EXPECT_EQ("b", List(dialog)->item(0)->text().toStdString());
    QDialogButtonBox* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(Qt::Horizontal, box->orientation());
    EXPECT_EQ(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, box->standardButtons());
    int row = -1, column = -1, rows = 0, columns = 0;
    // The button box is looked up first. A widget outside the grid would leave -1 here, or the 1
    // from this lookup for the list, and both fail.
    grid->getItemPosition(grid->indexOf(box), &row, &column, &rows, &columns);
    EXPECT_EQ(1, row);
    grid->getItemPosition(grid->indexOf(List(dialog)), &row, &column, &rows, &columns);
    EXPECT_EQ(0, row);
    // Nothing is chosen before OK, even though the list has entries.
    EXPECT_TRUE(dialog.selected.IsEmpty());
}

TEST_F(CSelectFromCStringArrayTest, OkCancelAndAnEmptyListHandBackTheCurrentRowOnlyOnOk)
{
    // A row of -1 means that no row is made current. OK then gives an empty text, the same as
    // Cancel does, so the caller cannot tell the two apart by the text.
    const struct
    {
        const char* name;
        std::vector<const char*> items;
        int row;
        QDialogButtonBox::StandardButton button;
        const char* selected;
    } cases[] = {
        {"empty list, OK", {}, -1, QDialogButtonBox::Ok, ""},
        {"no current row, OK", {"Junior"}, -1, QDialogButtonBox::Ok, ""},
        {"row chosen, Cancel", {"Junior", "Senior"}, 1, QDialogButtonBox::Cancel, ""},
        {"row chosen, OK", {"Junior", "Senior"}, 1, QDialogButtonBox::Ok, "Senior"},
        {"beyond ASCII", {"Junior", "Jünior Ø 🏁"}, 1, QDialogButtonBox::Ok, "Jünior Ø 🏁"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CString chosen = Run(Array(c.items), [&c](CSelectFromCStringArray& dialog) {
            // Row 0 is a valid choice, so only negative values are skipped.
            if (c.row >= 0)
                List(dialog)->setCurrentRow(c.row);
            Press(dialog, c.button);
        });
        // The comparison is made on the text's bytes, so characters beyond ASCII have to survive
        // the way into the list and back.
        EXPECT_EQ(std::string(c.selected), Str(chosen));
    }
}
