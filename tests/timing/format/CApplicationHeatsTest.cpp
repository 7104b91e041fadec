// The heats of the starting-order view in the whole window: the heat orders seeded by a stored
// qualifying run or by the previous heat, the heat list, the heat-points table and what is stored
// of them; runs made by feeding passings to the race engine. The heat picker on its own.

#include "common/base/CStream.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/timing/EventPumpTestKit.h"
#include "timing/dialogs/CSelectHeatDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{

// Scripts the modal dialogs of these tests: exec is answered here without showing anything, while
// the message texts gather in the base's asked list and get their reply from its answer field, as
// the tests use them. Only the heat picker is scripted through run.
class CHeatAnswers : public settingswindow::CAnswers
{
public:
    int exec(QDialog* dialog) override
    {
        // The window's start notice comes up whenever the view lets pending events run.
        if (!qobject_cast<CSelectHeatDialog*>(dialog))
            return QDialog::Rejected;
        // Counts heat pickers only, because other dialogs have returned above.
        ++execCalls;
        // With no script set the picker counts as cancelled, which the add-heat test uses by
        // setting run back to nullptr.
        return run ? run(dialog) : QDialog::Rejected;
    }
    int execCalls = 0;
    std::function<int(QDialog*)> run;
};

// Puts one space between parts, so {"C0/1/A", "C1/2/B"} becomes "C0/1/A C1/2/B"; an empty list
// gives an empty string. Expected values in the tests are written in this form.
std::string Join(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : " ") + part;
    return out;
}

// Fixture for one group, mostly "G". A test usually adds competitors, stores runs as results rows,
// saves settings that name those rows by id, and then calls Choose to make the window compute.
// Competitors come before Order, which reads them back from the editor, and results come before
// the settings that hold their ids.
class CHeatsTest : public eventpump::CPumpTest
{
protected:
    std::string Sql(const std::string& sql) { return Cli(EventDatabase(), sql); }

    // Adds the group's row and then saves its starting-order settings; use Save when the row is
    // already there. A failing ASSERT in a void helper leaves only the helper, so the test itself
    // runs on after it.
    void AddGroup(const char* name, const CStartingOrderSettings& settings)
    {
        ASSERT_TRUE(AddRow(ui().groups, {{"name", name}}));
        CStartingOrderSettings copy = settings;
        ASSERT_TRUE(app().saveSo(CString(name), copy));
    }
    // Replaces the settings of the existing group G without adding another row. The window does
    // not recompute from here; the tests call Choose afterwards.
    void Save(const CStartingOrderSettings& settings)
    {
        CStartingOrderSettings copy = settings;
        ASSERT_TRUE(app().saveSo(CString("G"), copy));
    }
    // Competitors C0, C1, ... of group G.
    void AddCompetitors(unsigned n)
    {
        // The number in the name equals the editor row, because the tests start from an empty
        // competitor table. Driver(3) therefore stands for C3.
        for (unsigned i = 0; i < n; ++i)
        {
            const std::string name = "C" + std::to_string(i);
            ASSERT_TRUE(AddRow(ui().competitors, {{"firstname", name.c_str()}, {"surname", "S"}, {"racinggroup", "G"}}));
        }
    }
    // Makes the window load group G, also when G is already selected. QComboBox sends
    // currentIndexChanged only for a real change, so a second call with the same index would do
    // nothing; in that case the slot is invoked directly. Tests that save new settings in a loop
    // depend on this.
    void Choose()
    {
        const int index = ui().soGroup->findText(QStringLiteral("G"));
        ASSERT_LE(0, index);
        if (ui().soGroup->currentIndex() == index)
            ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "on_soGroup_currentIndexChanged", Q_ARG(int, index)));
        else
            ui().soGroup->setCurrentIndex(index);
    }

    // Builds the engine's view of the competitor in an editor row. The uid is read back from the
    // row, since source and uid together are what ties a driver in a run to a participant. Number
    // and transponder are derived to be distinct: row 3 gets number 4 and transponder 1103.
    CDriver Driver(unsigned row)
    {
        const CRow values = ui().competitors->GetRow(static_cast<int>(row));
        CDriver driver;
        driver.datasource = 1;
        driver.uid = values.GetValue(values.IndexOf(CString("uid"))).toString();
        driver.firstname = values.GetValue(values.IndexOf(CString("firstname"))).toString();
        driver.surname = CString("S");
        driver.number = CString::fromUInt(row + 1);
        driver.transponder_1 = CString::fromUInt(1100 + row);
        return driver;
    }
    // Turns row numbers into drivers, keeping the sequence. RunData lets them pass in that
    // sequence, so the position in the list is the finishing place: Order({2, 0, 1}) makes C2 win.
    std::vector<CDriver> Order(const std::vector<unsigned>& rows)
    {
        std::vector<CDriver> drivers;
        for (unsigned row : rows)
            drivers.push_back(Driver(row));
        return drivers;
    }
    // The rows 0 to n - 1, which as a run order means that C0 wins and the highest number comes
    // last.
    static std::vector<unsigned> Range(unsigned n)
    {
        std::vector<unsigned> rows;
        for (unsigned i = 0; i < n; ++i)
            rows.push_back(i);
        return rows;
    }

    // A run fed to the race engine: the drivers pass the line in the given order, three times.
    static CByteArray RunData(int runType, int scoringMode, const char* heat, const std::vector<CDriver>& order,
                              const char* group = "G", const char* typeName = "")
    {
        // Clock and queue are declared before the run because it keeps pointers to both; locals
        // are destroyed in reverse, so they outlive it. The manual clock also makes the run
        // independent of real time.
        CManualRaceClock runClock(eventpump::kNow);
        CEvents queue(256);
        CRaceState run(&queue);
        run.SetClock(&runClock);
        // The tests use 1 for qualifying, 2 for a heat and 3 for a final. The type is stored
        // inside the run's state, apart from the runtype column that AddResult fills, so the two
        // can be made to differ.
        run.runType.type = runType;
        run.runType.scoringMode = scoringMode;
        run.runType.name = CString(typeName);
        run.runType.sorting = CRunType::TotalTime;
        run.group = CString(group);
        run.heat = CString(heat);
        run.name = CString(runType == 1 ? "Qualify" : "Heat run");
        // The bytes returned are the run's stored state, ready for the data column of a results
        // row.
        return eventpump::ThreeLapsInOrder(run, runClock, order);
    }
    // A results row; its results id.
    unsigned AddResult(int runType, const CByteArray& data, const char* group = "G")
    {
        // Starts from the editor's column row, so that the cells can be filled by name and the
        // ones not set here keep what that row holds.
        CRow row = ui().resultSummary->GetColumns();
        row["runtype"] = CVariant(runType);
        row["racinggroup"] = CVariant(CString(group));
        row["name"] = CVariant(CString("Run"));
        row["data"] = CVariant(data);
        // EXPECT instead of ASSERT, because the ASSERT macros return without a value and do not
        // compile in a function that returns one.
        EXPECT_TRUE(ui().resultSummary->Insert(row));
        // Reads the id back from the last row, which relies on Insert appending at the end and on
        // the id being column 0.
        return ui().resultSummary->GetRow(static_cast<int>(ui().resultSummary->GetRowCount()) - 1)
            .GetValue(0)
            .toUInt();
    }

    // "name/grid/heat" of the rows of an editor.
    static std::string Shown(CTableEditor* editor, const char* a = "firstname", const char* b = "grid",
                             const char* c = "heat")
    {
        // Any three columns can be asked for by name, in the editor's row order. An empty cell
        // leaves its slashes standing, so a row without a heat reads "C4/1/".
        std::vector<std::string> rows;
        for (unsigned i = 0; i < editor->GetRowCount(); ++i)
        {
            CRow row = editor->GetRow(static_cast<int>(i));
            rows.push_back(std::string(row[a].toString().c_str()) + "/" + row[b].toString().c_str() + "/" +
                           row[c].toString().c_str());
        }
        return Join(rows);
    }
    std::vector<std::string> Items(QComboBox* combo)
    {
        std::vector<std::string> items;
        for (int i = 0; i < combo->count(); ++i)
            items.push_back(combo->itemText(i).toStdString());
        return items;
    }
    // The subgroups of the stored heat orders.
    std::string StoredHeats()
    {
        // ifnull turns a missing heat into an empty string. An empty result therefore does not
        // tell one order under the empty subgroup from no order at all, and the single-heat test
        // counts the rows as well.
        return Sql("SELECT ifnull(heat, '') FROM startingorders WHERE type = 2 AND racinggroup = 'G' ORDER BY heat");
    }
    // Loads the settings again from storage instead of using the window's copy, so checks made
    // through it cover what was really saved.
    CStartingOrderSettings Stored()
    {
        CStartingOrderSettings settings;
        EXPECT_TRUE(app().loadSo(CString("G"), settings));
        return settings;
    }
    std::vector<unsigned> Heats()
    {
        const CStartingOrderSettings settings = Stored();
        // Copies the ids out while settings is still alive; the list's memory is reached through a
        // bare pointer and count.
        return std::vector<unsigned>(settings.heats.data, settings.heats.data + settings.heats.count);
    }
    // The heat-points table as "name:total" best first, and the stored table decoded.
    std::string Points(const char* column = "total")
    {
        // Rows read name/column/pos, for example "C0/3/1" for three points and first place.
        return Shown(ui().soHeatPoints, "firstname", column, "pos");
    }
    // Uses the same form as Points, so one expected string can check both the shown and the stored
    // table. "none" marks a failed load, as opposed to the empty string of a table without rows.
    std::string StoredPoints(const char* column = "total")
    {
        CRows rows;
        if (!app().loadHeatPoints(CString("G"), rows))
            return "none";
        std::vector<std::string> out;
        for (unsigned i = 0; i < rows.count; ++i)
            out.push_back(std::string(rows.data[i]["firstname"].toString().c_str()) + "/" +
                          rows.data[i][column].toString().c_str() + "/" + rows.data[i]["pos"].toString().c_str());
        return Join(out);
    }

    // Belongs to the fixture, which gtest creates anew for each test, so scripts and recorded
    // questions do not carry over.
    CHeatAnswers dialogs;
};

// The default of 9999 qualified lies far above any field used here, so nobody is cut. With prev
// set, each heat is seeded by the one before it instead of being paired from sections.
CStartingOrderSettings Settings(unsigned heat, unsigned qualified = 9999, bool prev = false)
{
    CStartingOrderSettings s;
    s.heat = heat;
    s.qualified = qualified;
    s.prevHeatAsSO = prev;
    return s;
}

} // namespace

// ---- Heat orders ----

TEST_F(CHeatsTest, HeatSize8With12QualifiedDealsThreeSectionsIntoABAndBC)
{
    // Two sections share a heat, so size 8 means sections of 4, and 12 qualified make three. They
    // are dealt in turn by qualifying place: A gets C0, C3, C6, C9, B gets C1, C4, C7, C10 and C
    // gets the rest. Each pair of sections meets once.
    CStartingOrderSettings s = Settings(8);
    AddCompetitors(12);
    const unsigned qualify = AddResult(1, RunData(1, 0, "", Order(Range(12))));
    s.qualifyUid = qualify;
    AddGroup("G", s);
    Choose();
    EXPECT_EQ((std::vector<std::string>{"A-B", "A-C", "B-C"}), Items(ui().soHeatGroup));
    EXPECT_FALSE(ui().soHeatGroup->isHidden());
    EXPECT_EQ(0, ui().soHeatGroup->currentIndex());
    EXPECT_EQ("C0/1/A C1/2/B C3/3/A C4/4/B C6/5/A C7/6/B C9/7/A C10/8/B", Shown(ui().soHeatCompetitors));
    // qualify keeps the place in the qualifying run while pos counts within the heat: C3 qualified
    // fourth but is third here, because C2 is in section C.
    EXPECT_EQ("C0/1/1 C1/2/2 C3/4/3 C4/5/4 C6/7/5 C7/8/6 C9/10/7 C10/11/8",
              Shown(ui().soHeatCompetitors, "firstname", "qualify", "pos"));
    ui().soHeatGroup->setCurrentIndex(2);
    EXPECT_EQ("C1/1/B C2/2/C C4/3/B C5/4/C C7/5/B C8/6/C C10/7/B C11/8/C", Shown(ui().soHeatCompetitors));
    // Visits the remaining heat, so that all three have been shown before the stored orders are
    // read.
    ui().soHeatGroup->setCurrentIndex(1);
    EXPECT_EQ("A-B\nA-C\nB-C", StoredHeats());
}

TEST_F(CHeatsTest, FourSectionsGiveSixHeatsAndEveryCompetitorRacesThree)
{
    // Half of 34 is 17, and 52 competitors do not fit into three sections of 17, so there are four
    // of 13. Four sections form 4 * 3 / 2 = 6 pairs of 26 starters, and each section meets the
    // three others.
    CStartingOrderSettings s = Settings(34);
    AddCompetitors(52);
    s.qualifyUid = AddResult(1, RunData(1, 0, "", Order(Range(52))));
    AddGroup("G", s);
    Choose();
    ASSERT_EQ((std::vector<std::string>{"A-B", "A-C", "A-D", "B-C", "B-D", "C-D"}), Items(ui().soHeatGroup));
    std::map<std::string, int> heats;
    for (int i = 0; i < ui().soHeatGroup->count(); ++i)
    {
        ui().soHeatGroup->setCurrentIndex(i);
        CTableEditor* editor = ui().soHeatCompetitors;
        EXPECT_EQ(26u, editor->GetRowCount()) << i;
        for (unsigned r = 0; r < editor->GetRowCount(); ++r)
            ++heats[editor->GetRow(static_cast<int>(r))["firstname"].toString().c_str()];
    }
    // Together with the count of three each this accounts for every start: 6 * 26 = 52 * 3 = 156.
    ASSERT_EQ(52u, heats.size());
    for (const auto& entry : heats)
        EXPECT_EQ(3, entry.second) << entry.first;
}

TEST_F(CHeatsTest, OnlyTheQualifiedFirstTenOf14AppearInAnyHeat)
{
    // Ten of the 14 qualify. Sections of 4 give three sections for ten, filled 4, 3 and 3.
    CStartingOrderSettings s = Settings(8, 10);
    AddCompetitors(14);
    s.qualifyUid = AddResult(1, RunData(1, 0, "", Order(Range(14))));
    AddGroup("G", s);
    Choose();
    // 10 of 14 in sections of 4: A, B, C.
    EXPECT_EQ((std::vector<std::string>{"A-B", "A-C", "B-C"}), Items(ui().soHeatGroup));
    std::string all;
    for (int i = 0; i < 3; ++i)
    {
        ui().soHeatGroup->setCurrentIndex(i);
        all += Shown(ui().soHeatCompetitors) + " ";
    }
    // The slash ends the name, so a short name cannot match the beginning of a longer one.
    for (const char* out : {"C10/", "C11/", "C12/", "C13/"})
        EXPECT_EQ(std::string::npos, all.find(out)) << out << all;
    // C9 took tenth place, so the limit includes the last qualified place.
    EXPECT_NE(std::string::npos, all.find("C9/")) << all;
}

TEST_F(CHeatsTest, ASingleHeatHoldsEveryoneUnderTheEmptySubgroupWithoutTheCombo)
{
    CStartingOrderSettings s = Settings(34);
    AddCompetitors(5);
    // The finishing order differs from the row order on purpose; only then does the check below
    // show that the grid follows the run and not the competitor table.
    s.qualifyUid = AddResult(1, RunData(1, 0, "", Order({4, 2, 0, 1, 3})));
    AddGroup("G", s);
    Choose();
    EXPECT_TRUE(ui().soHeatGroup->isHidden());
    EXPECT_TRUE(ui().soHeatGroupLabel->isHidden());
    EXPECT_EQ("C4/1/ C2/2/ C0/3/ C1/4/ C3/5/", Shown(ui().soHeatCompetitors, "firstname", "pos", "heat"));
    EXPECT_EQ("", StoredHeats());
    // Proves that one order was stored, which the empty string above cannot show.
    EXPECT_EQ("1", Sql("SELECT count(*) FROM startingorders WHERE type = 2"));
    EXPECT_LE(0, LineIndex("Load SO..."));
    EXPECT_LE(0, LineIndex("lapRecord loop done"));
}

TEST_F(CHeatsTest, PreviousHeatSeedsNumberedHeatsAndAMissingOneIsSaid)
{
    CStartingOrderSettings s = Settings(34, 9999, true);
    AddCompetitors(4);
    // The first heat is seeded by qualifying, and each later one by the listed heat before it. The
    // three runs have different orders, so the resulting grid tells which run was used.
    s.qualifyUid = AddResult(1, RunData(1, 0, "", Order({0, 1, 2, 3})));
    const unsigned first = AddResult(2, RunData(2, 0, "1", Order({3, 2, 1, 0})));
    const unsigned second = AddResult(2, RunData(2, 0, "2", Order({1, 3, 0, 2})));
    // Only the first heat is listed in the settings. The second is merely a results row and must
    // not seed anything until it is appended further down.
    s.heats.Append(first, 1);
    AddGroup("G", s);
    Choose();
    // One listed heat gives two orders: its own and that of the next heat.
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), Items(ui().soHeatGroup));
    EXPECT_EQ("C0/1/ C1/2/ C2/3/ C3/4/", Shown(ui().soHeatCompetitors));
    ui().soHeatGroup->setCurrentIndex(1);
    EXPECT_EQ("C3/1/ C2/2/ C1/3/ C0/4/", Shown(ui().soHeatCompetitors));
    EXPECT_TRUE(dialogs.asked.empty());
    // Heat 3 with one listed heat: nothing to seed it.
    CRows rows;
    // Called directly, because the combo offers only heats 1 and 2. Heat 3 needs the second entry
    // of the heat list, which is absent here, so no rows come back and the user is warned.
    app().collectHeatCompetitors(app().viewSoSettings, CString("3"), rows);
    EXPECT_EQ(0u, rows.count);
    EXPECT_EQ((std::vector<std::string>{"warning Warning: No results to load?"}), dialogs.asked);
    dialogs.asked.clear();
    // Changes the window's settings in memory only. Heat 3 now takes the finishing order of the
    // second run, 1, 3, 0, 2, so C1 starts first and C2 last.
    app().viewSoSettings.heats.Append(second, 1);
    app().collectHeatCompetitors(app().viewSoSettings, CString("3"), rows);
    ASSERT_EQ(4u, rows.count);
    EXPECT_EQ("C1", std::string(rows.data[0]["firstname"].toString().c_str()));
    EXPECT_EQ("C2", std::string(rows.data[3]["firstname"].toString().c_str()));
    EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(CHeatsTest, AnUnreadableSeedingRunIsAnErrorOnlyWithAnId)
{
    CStartingOrderSettings s = Settings(34);
    AddCompetitors(2);
    AddGroup("G", s);
    CRows rows;
    // An id of 0 means that no qualifying run is chosen, which passes without a message.
    app().viewSoSettings.qualifyUid = 0;
    app().collectHeatCompetitors(app().viewSoSettings, CString(), rows);
    EXPECT_TRUE(dialogs.asked.empty());
    // Two bytes that cannot be read as a run's state, under a real id: now the load failure is
    // reported and the rows stay empty.
    app().viewSoSettings.qualifyUid = AddResult(1, CByteArray("\x01\x02", 2));
    // Drops whatever was recorded before, so the comparison sees only the messages of the next
    // call.
    dialogs.asked.clear();
    app().collectHeatCompetitors(app().viewSoSettings, CString(), rows);
    EXPECT_EQ(0u, rows.count);
    EXPECT_EQ((std::vector<std::string>{"warning Error: Failed to load race results?"}), dialogs.asked);
}

TEST_F(CHeatsTest, UpdateHeatWritesTheSectionLettersIntoTheParticipants)
{
    CStartingOrderSettings s = Settings(8);
    AddCompetitors(12);
    s.qualifyUid = AddResult(1, RunData(1, 0, "", Order(Range(12))));
    AddGroup("G", s);
    Choose();
    // The button works with the qualifying run chosen in the combo, so the test first makes sure
    // that loading the group has selected it.
    ASSERT_EQ(1, ui().soQualifyResult->currentIndex());
    emit ui().soUpdateHeat->clicked();
    // Reads the participants' own file and not the event database. The letter follows from the
    // qualifying place dealt over three sections: C4 has index 4, and 4 mod 3 = 1 is B.
    EXPECT_EQ("C0|A\nC1|B\nC2|C\nC3|A\nC4|B\nC5|C\nC6|A\nC7|B\nC8|C\nC9|A\nC10|B\nC11|C",
              Cli(UserFile("competitors/Participants"), "SELECT firstname || '|' || ifnull(heat, '') FROM competitors"));
}

// ---- Heat points ----

namespace
{

// One scoring mode with the table expected from it; the runs are the same for each case, so only
// the scoring differs.
struct SPointsCase
{
    int mode;
    const char* totals;   // name/total/pos best first
    const char* absentee; // C5's heat_0 cell
};

} // namespace

TEST_F(CHeatsTest, HeatPointsRankTheGroupUnderLowAndHighScoringAndTheAbsentScoresAsItsModel)
{
    // With heats listed, the total is the sum of the heat scores, without the qualifying score.
    // Mode 0: C0 comes second and first, 2 + 1 = 3; C5 misses heat 1 and gets 6 + 1 = 7, plus 6
    // makes 13. Mode 2: the totals fit 400, 300, 225, 169, 127 and 95 for places 1 to 6, so C0 has
    // 300 + 400 = 700 and C5 has 0 + 95.
    const SPointsCase cases[] = {
        // Karting: the place, an absentee one behind the largest heat.
        {0, "C0/3/1 C2/4/2 C1/5/3 C3/8/4 C4/10/5 C5/13/6", "7"},
        // Boat racing: an absentee wins nothing.
        {2, "C0/700/1 C2/625/2 C1/525/3 C3/338/4 C4/254/5 C5/95/6", "0"},
    };
    AddCompetitors(6);
    AddGroup("G", Settings(34));
    for (const SPointsCase& c : cases)
    {
        CStartingOrderSettings s = Settings(34);
        s.qualifyUid = AddResult(1, RunData(1, c.mode, "", Order(Range(6))));
        s.heats.Append(AddResult(2, RunData(2, c.mode, "1", Order({2, 0, 1, 3, 4}), "G", "Heat")), 1);
        s.heats.Append(AddResult(2, RunData(2, c.mode, "2", Order(Range(6)), "G", "Heat")), 1);
        // The group exists since before the loop, so only its settings are replaced; from the
        // second pass on Choose has to reload a group that is already selected.
        Save(s);
        Choose();
        EXPECT_EQ(c.totals, Points()) << c.mode;
        EXPECT_EQ(c.totals, StoredPoints()) << c.mode;
        CRows rows;
        ASSERT_TRUE(app().loadHeatPoints(CString("G"), rows));
        ASSERT_EQ(6u, rows.count);
        // Row 5 is the last of six and therefore C5, the driver left out of heat 1.
        EXPECT_EQ(c.absentee, std::string(rows.data[5]["heat_0"].toString().c_str())) << c.mode;
        // The qualifying score: the place, or n - place + 1 where high scores win.
        EXPECT_EQ(c.mode == 0 ? "1" : "6", std::string(rows.data[0]["qualify"].toString().c_str()));
        CRow header = ui().soHeatPoints->GetColumns();
        // The caption joins the run type's name "Heat" with the heat's name "1", which is why
        // these runs are given a type name.
        EXPECT_EQ("Heat 1", std::string(header.GetColumn(CString("heat_0")).GetCaption().c_str()));
        EXPECT_EQ(2, ui().soHeatPointSummary->count());
        EXPECT_EQ("Qualifying heats", std::string(ui().soHeatPoints->GetModel().GetTitle().c_str()));
    }
}

TEST_F(CHeatsTest, NoticedGroupingLeavesTheCellOfAHeatNotRunEmptyAndKeepsTheOtherPoints)
{
    CStartingOrderSettings s = Settings(8);
    AddCompetitors(12);
    s.qualifyUid = AddResult(1, RunData(1, 0, "", Order(Range(12))));
    // A-B: A = 0, 3, 6, 9; B = 1, 4, 7, 10. C9 misses A-B.
    s.heats.Append(AddResult(2, RunData(2, 0, "A-B", Order({0, 1, 3, 4, 6, 7, 10}))), 1);
    s.heats.Append(AddResult(2, RunData(2, 0, "A-C", Order({0, 2, 3, 5, 6, 8, 9, 11}))), 1);
    AddGroup("G", s);
    // Set before Choose, so that the table is computed with the option on.
    ui().noticeHeatGrouping->setChecked(true);
    Choose();
    CRows rows;
    ASSERT_TRUE(app().loadHeatPoints(CString("G"), rows));
    ASSERT_EQ(12u, rows.count);
    std::string cells;
    // Each entry ends with a space, which the searches include, so that a total of 7 cannot match
    // 70. An empty cell shows as two colons in a row.
    for (unsigned i = 0; i < rows.count; ++i)
        cells += std::string(rows.data[i]["firstname"].toString().c_str()) + ":" +
                 rows.data[i]["heat"].toString().c_str() + ":" + rows.data[i]["heat_0"].toString().c_str() + ":" +
                 rows.data[i]["heat_1"].toString().c_str() + ":" + rows.data[i]["total"].toString().c_str() + " ";
    // C9 (A) is absent from A-B: empty, and keeps its A-C points (7th).
    EXPECT_NE(std::string::npos, cells.find("C9:A::7:7 ")) << cells;
    // C1 (B) did not run A-C: empty.
    EXPECT_NE(std::string::npos, cells.find("C1:B:2::2 ")) << cells;
    // Without noticing, C1 scores the fallback place of A-C too.
    ui().noticeHeatGrouping->setChecked(false);
    // Unchecking the box alone recomputes and stores the table; Choose is not needed. A-C has
    // eight starters, the largest heat, so C1 now gets 8 + 1 = 9.
    ASSERT_TRUE(app().loadHeatPoints(CString("G"), rows));
    cells.clear();
    for (unsigned i = 0; i < rows.count; ++i)
        cells += std::string(rows.data[i]["firstname"].toString().c_str()) + ":" +
                 rows.data[i]["heat_1"].toString().c_str() + " ";
    EXPECT_NE(std::string::npos, cells.find("C1:9 ")) << cells;
}

TEST_F(CHeatsTest, QualifyingOnlyTableOf20UnderHighScoresGives20DownTo1)
{
    CStartingOrderSettings s = Settings(34);
    AddCompetitors(20);
    // No heats are listed, so the total is the qualifying score itself. In mode 2 that is n -
    // place + 1: C0 gets 20 - 1 + 1 = 20 and C19 gets 1.
    s.qualifyUid = AddResult(1, RunData(1, 2, "", Order(Range(20))));
    AddGroup("G", s);
    Choose();
    CRows rows;
    ASSERT_TRUE(app().loadHeatPoints(CString("G"), rows));
    ASSERT_EQ(20u, rows.count);
    for (unsigned i = 0; i < 20; ++i)
    {
        EXPECT_EQ(std::to_string(20 - i), std::string(rows.data[i]["total"].toString().c_str())) << i;
        EXPECT_EQ("C" + std::to_string(i), std::string(rows.data[i]["firstname"].toString().c_str())) << i;
        EXPECT_EQ(std::to_string(i + 1), std::string(rows.data[i]["pos"].toString().c_str())) << i;
    }
}

TEST_F(CHeatsTest, AnUnreadableListedHeatEmptiesTheHeatListAndTheTable)
{
    CStartingOrderSettings s = Settings(34);
    AddCompetitors(3);
    s.qualifyUid = AddResult(1, RunData(1, 0, "", Order(Range(3))));
    s.heats.Append(AddResult(2, RunData(2, 0, "1", Order(Range(3)))), 1);
    // One damaged entry is enough: the readable heat before it is dropped from the list as well.
    const unsigned damaged = AddResult(2, CByteArray("\x01\x02\x03", 3));
    s.heats.Append(damaged, 1);
    AddGroup("G", s);
    // Taken before Choose, to show that clearing the list leaves the results row and its bytes
    // alone.
    const std::string before = Sql("SELECT hex(data) FROM results WHERE uid = " + std::to_string(damaged));
    Choose();
    // Heats reads the stored settings, so the emptied list has also been saved.
    EXPECT_TRUE(Heats().empty());
    EXPECT_EQ(0u, ui().soHeatPoints->GetRowCount());
    EXPECT_EQ(before, Sql("SELECT hex(data) FROM results WHERE uid = " + std::to_string(damaged)));
}

TEST_F(CHeatsTest, AddingAndRemovingHeatsKeepsTheOthersInOrder)
{
    CStartingOrderSettings s = Settings(34);
    AddCompetitors(3);
    s.qualifyUid = AddResult(1, RunData(1, 0, "", Order(Range(3))));
    const unsigned a = AddResult(2, RunData(2, 0, "1", Order(Range(3))));
    const unsigned b = AddResult(2, RunData(2, 0, "2", Order({2, 1, 0})));
    const unsigned c = AddResult(2, RunData(2, 0, "3", Order({1, 2, 0})));
    AddGroup("G", s);
    Choose();
    for (int pick = 0; pick < 3; ++pick)
    {
        // Plays the user inside exec: selects a row, presses Select and passes on the result the
        // dialog has set. pick is captured by value, and row 0, 1 and 2 of the picker are the runs
        // a, b and c, in the order of the results table.
        dialogs.run = [pick](QDialog* dialog) {
            dialog->findChild<QListWidget*>(QStringLiteral("listWidget"))->setCurrentRow(pick);
            dialog->findChild<QPushButton*>(QStringLiteral("select"))->click();
            return dialog->result();
        };
        // Cleared before each click, so that the flag seen afterwards comes from that click.
        app().heatListChanged = false;
        emit ui().soAddHeat->clicked();
        EXPECT_TRUE(app().heatListChanged);
    }
    EXPECT_EQ((std::vector<unsigned>{a, b, c}), Heats());
    EXPECT_EQ(3, ui().soHeatPointSummary->count());
    EXPECT_EQ(3u, ui().soHeatPoints->GetRowCount());
    // Cancelled: nothing added.
    dialogs.run = nullptr;
    emit ui().soAddHeat->clicked();
    EXPECT_EQ(3u, Heats().size());

    // Row 1 is heat b. Answering No must leave the list as it is; Yes removes b and keeps a before
    // c.
    ui().soHeatPointSummary->setCurrentRow(1);
    dialogs.answer = QMessageBox::No;
    emit ui().soRemoveHeat->clicked();
    EXPECT_EQ((std::vector<std::string>{"question Question: Remove selected heat?"}), dialogs.asked);
    EXPECT_EQ(3u, Heats().size());
    dialogs.answer = QMessageBox::Yes;
    app().heatListChanged = false;
    emit ui().soRemoveHeat->clicked();
    EXPECT_EQ((std::vector<unsigned>{a, c}), Heats());
    EXPECT_TRUE(app().heatListChanged);
    EXPECT_EQ(2, ui().soHeatPointSummary->count());
}

// The same uid 7 stands under two sources with different heats, so a match on the uid alone would
// give the wrong one. An unknown source, an unknown uid or an empty table gives an empty heat.
TEST_F(CHeatsTest, FindCompetitorHeatMatchesSourceAndUid)
{
    CRows rows;
    CRow row;
    row["datasource"] = CVariant(1);
    row["uid"] = CVariant(CString("7"));
    row["heat"] = CVariant(CString("B"));
    rows.AppendCopy(row);
    row["datasource"] = CVariant(4);
    row["heat"] = CVariant(CString("C"));
    rows.AppendCopy(row);
    CDriver driver;
    driver.uid = CString("7");
    const struct
    {
        unsigned datasource;
        const char* uid;
        const char* heat;
    } cases[] = {{1, "7", "B"}, {4, "7", "C"}, {2, "7", ""}, {1, "8", ""}};
    for (const auto& c : cases)
    {
        driver.datasource = c.datasource;
        driver.uid = CString(c.uid);
        EXPECT_EQ(c.heat, std::string(CApplication::findCompetitorHeat(rows, driver).c_str())) << c.datasource;
    }
    EXPECT_TRUE(CApplication::findCompetitorHeat(CRows(), driver).IsEmpty());
}

// ---- The heat picker ----

TEST_F(CHeatsTest, HeatPickerListsTheGroupsHeatsWhoseStoredStateSaysHeat)
{
    AddCompetitors(2);
    const unsigned a1 = AddResult(2, RunData(2, 0, "1", Order({0, 1}), "A"), "A");
    // Each row from here to the damaged one must stay out of group A's list, for a different
    // reason: another group, a qualifying run, a final by its state, and a state that cannot be
    // read.
    AddResult(2, RunData(2, 0, "1", Order({0, 1}), "B"), "B");
    AddResult(1, RunData(1, 0, "", Order({0, 1}), "A"), "A");
    // The row says heat, its state says final.
    AddResult(2, RunData(3, 0, "", Order({0, 1}), "A"), "A");
    AddResult(2, CByteArray("\x01", 1), "A");
    const unsigned a2 = AddResult(2, RunData(2, 0, "2", Order({1, 0}), "A"), "A");

    // A value no results row has, so an unwanted write by the dialog would show.
    int uid = -5;
    CSelectHeatDialog dialog(nullptr, CString("A"), 2, ui().resultSummary, &uid);
    EXPECT_EQ("Select heat", dialog.windowTitle().toStdString());
    EXPECT_EQ(QSize(438, 475), dialog.size());
    EXPECT_EQ("CSelectHeatDialog", dialog.objectName().toStdString());
    QListWidget* list = dialog.findChild<QListWidget*>(QStringLiteral("listWidget"));
    // Only the runs a1 and a2 remain, in table order, so row 1 below is a2.
    ASSERT_EQ(2, list->count());
    // No current item: Select writes nothing and the dialog stays.
    list->setCurrentRow(-1);
    dialog.findChild<QPushButton*>(QStringLiteral("select"))->click();
    EXPECT_EQ(-5, uid);
    EXPECT_EQ(QDialog::Rejected, dialog.result());
    list->setCurrentRow(1);
    dialog.findChild<QPushButton*>(QStringLiteral("select"))->click();
    EXPECT_EQ(static_cast<int>(a2), uid);
    EXPECT_EQ(QDialog::Accepted, dialog.result());

    // An empty group name lifts the group filter: a1, a2 and the heat of group B are listed, while
    // the qualifying run, the final and the unreadable row stay out.
    CSelectHeatDialog every(nullptr, CString(), 2, ui().resultSummary, &uid);
    EXPECT_EQ(3, every.findChild<QListWidget*>(QStringLiteral("listWidget"))->count());
    (void)a1;
}

// ---- Against the Python model ----

namespace
{

// A scoring mode combined with the setting of the grouping checkbox.
struct SModelCase
{
    int mode;
    bool notice;
};

} // namespace

TEST_F(CHeatsTest, HeatOrdersAndHeatPointsEqualTheModelUnderLowAndHighScoring)
{
    AddCompetitors(12);
    AddGroup("G", Settings(8));
    // A shuffled order, so that mixing up row number, uid and qualifying place cannot go
    // unnoticed.
    const std::vector<unsigned> qualifying = {5, 2, 9, 0, 11, 7, 3, 10, 1, 8, 4, 6};
    // Sections of the qualifying order: A = 5, 0, 3, 8; B = 2, 11, 10, 4; C = 9, 7, 1, 6.
    const struct
    {
        const char* name;
        // Finishing order as competitor rows. Two heats lack one driver each, so the scores of
        // absentees are compared too.
        std::vector<unsigned> order;
    } heats[] = {{"A-B", {0, 2, 5, 11, 3, 4, 10}}, // 8 absent
                 {"A-C", {9, 5, 7, 0, 8, 1, 6, 3}},
                 {"B-C", {7, 2, 11, 10, 9, 1, 4}}}; // 6 absent
    // Writes the competitors' uids as a JSON array. They go in without quotes and so must read as
    // numbers.
    const auto uids = [this](const std::vector<unsigned>& rows) {
        std::string out;
        for (unsigned row : rows)
            out += std::string(out.empty() ? "" : ",") + Driver(row).uid.c_str();
        return "[" + out + "]";
    };
    // Low scoring, high scoring, and low scoring with the grouping noticed. Each pass stores new
    // runs; the older rows remain in the results, but the saved settings name only the new ids.
    for (const SModelCase c : {SModelCase{0, false}, SModelCase{2, false}, SModelCase{0, true}})
    {
        CStartingOrderSettings s = Settings(8);
        s.qualifyUid = AddResult(1, RunData(1, c.mode, "", Order(qualifying)));
        std::string listed;
        for (const auto& heat : heats)
        {
            // The same order goes into the stored run and into the scenario text, so window and
            // model work from equal input.
            s.heats.Append(AddResult(2, RunData(2, c.mode, heat.name, Order(heat.order))), 1);
            listed += std::string(listed.empty() ? "" : ",") + "{\"name\":\"" + heat.name +
                      "\",\"mode\":" + std::to_string(c.mode) + ",\"order\":" + uids(heat.order) + "}";
        }
        Save(s);
        ui().noticeHeatGrouping->setChecked(c.notice);
        Choose();
        // Shows each heat once, so that none is left unvisited when the stored orders are
        // compared.
        for (int i = 0; i < ui().soHeatGroup->count(); ++i)
            ui().soHeatGroup->setCurrentIndex(i);
        const std::string scenario = "{\"group\":\"G\",\"heat\":8,\"qualified\":9999,\"notice\":" +
                                     std::string(c.notice ? "true" : "false") + ",\"qualify\":{\"mode\":" +
                                     std::to_string(c.mode) + ",\"order\":" + uids(qualifying) +
                                     "},\"heats\":[" + listed + "]}";
        // The script gets the event database and the scenario and prints one JSON object with the
        // parts "model" and "stored". Both arguments stand in single quotes for the shell, so
        // neither may contain one.
        const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                                           "/heats_model.py' '" + EventDatabase() + "' '" + scenario + "'");
        const QJsonObject result = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
        // Output that is not a JSON object parses to an empty one, so a failed script stops the
        // test here and its raw text is printed.
        ASSERT_FALSE(result.isEmpty()) << out;
        const QJsonObject model = result["model"].toObject();
        const QJsonObject stored = result["stored"].toObject();
        // Checked first because two missing keys would compare as equal; the sizes show that the
        // model really produced heats, and below, a table of twelve.
        EXPECT_EQ(3, model["names"].toArray().size()) << out;
        EXPECT_EQ(model["orders"], stored["orders"]) << c.mode << " " << out;
        EXPECT_EQ(12, model["table"].toArray().size()) << out;
        EXPECT_EQ(model["table"], stored["table"]) << c.mode << " " << c.notice << " " << out;
    }
}
