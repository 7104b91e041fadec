// The participant tables of the whole main window: short numbers, rental bindings, the bulk
// actions with their questions, renaming a racing group, participant rows by data source and the
// change handlers that reach the slaves and the decoders. What was stored is read back with the
// sqlite3 CLI.

#include "common/decoders/CDecoderFactory.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/widgets/CTableEditor.h"
#include "tests/timing/EventPumpTestKit.h"
#include "tests/timing/MasterEventsKit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

class CParticipantAnswers : public settingswindow::CAnswers
{
public:
    // Takes the place of a modal dialog's own loop: the dialog is handed to run, which may fill in
    // its fields, and the value returned counts as the user's. With no run set a form is answered
    // as cancelled, so a form nobody expected changes nothing.
    int exec(QDialog* dialog) override
    {
        ++execCalls;
        return run ? run(dialog) : QDialog::Rejected;
    }
    int execCalls = 0;
    std::function<int(QDialog*)> run;
};

typedef std::initializer_list<std::pair<const char*, const char*>> CCells;

// Calls the window's functions and signals directly and reads the result from the tables and from
// the files. CountWrites and Refuse put triggers into a database, to see updates that change no
// value and to make updates fail.
class CParticipantsTest : public eventpump::CPumpTest
{
protected:
    void SetUp() override
    {
        CPumpTest::SetUp();
        // The flag is a static member and outlives a single test. Unless it is reset, a warning
        // shown in an earlier test would suppress the one a later test counts.
        CApplication::syncWarningShown = false;
    }

public:
    // The tables are spread over four files: competitors and fixed are here, transponders and
    // counters in RentalDb, groups and schedule in EventDb, championshipevents in ChampionshipDb.
    // A statement sent to the wrong file fails for lack of its table.
    std::string CompetitorDb() { return UserFile("competitors/Participants"); }
    std::string RentalDb() { return UserFile("rental/Rental"); }
    std::string EventDb() { return UserFile("events/Event"); }
    std::string ChampionshipDb() { return UserFile("championships/Championship"); }

    // The row's index after it was stored.
    int Add(CTableEditor* table, CCells cells)
    {
        EXPECT_TRUE(AddRow(table, cells));
        return static_cast<int>(table->GetRowCount()) - 1;
    }
    std::string Uid(CTableEditor* table, int row) { return table->GetRow(row)["uid"].toString().c_str(); }
    std::string Text(CTableEditor* table, int row, const char* column)
    {
        return table->GetRow(row)[column].toString().c_str();
    }

    void Select(CTableEditor* table, const std::vector<int>& rows)
    {
        QTableView* view = table->GetTableView();
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Counts the rows the table's UPDATEs write, in the file behind the window's back.
    void CountWrites(const std::string& db, const std::string& table)
    {
        // The trigger fires for each updated row, also if the new values equal the old, and notes
        // its uid. Inserts are not noted. CREATE prints nothing, so any output is an error.
        EXPECT_EQ("", Cli(db, "CREATE TABLE writes (uid INTEGER); CREATE TRIGGER counted AFTER UPDATE ON " + table +
                                  " BEGIN INSERT INTO writes VALUES (NEW.uid); END;"));
    }
    // The uids in the order written, and an empty text if there were none, as group_concat over no
    // rows is NULL and prints as nothing.
    std::string Writes(const std::string& db) { return Cli(db, "SELECT group_concat(uid, ',') FROM writes"); }
    void Refuse(const std::string& db, const std::string& table)
    {
        // Makes each later UPDATE of the table fail with the text "refused", while reading and
        // inserting still work. Rows must therefore be prepared before or by insert.
        EXPECT_EQ("", Cli(db, "CREATE TRIGGER refused BEFORE UPDATE ON " + table +
                                  " BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    }

    // A running position, not a count of its own: compare two calls to learn how many events went
    // to the slaves between them.
    int Sent() { return static_cast<int>(masterevents::Position(app().raceState)); }

    CParticipantAnswers dialogs;
};

// ---- Short numbers ----

TEST_F(CParticipantsTest, EditedCompetitorGetsItsCodeOrShortNumberFromTheTransponders)
{
    // "A1" is held by codes 1001 and 1003, in that order, so a result of 1001 shows that the first
    // holder is taken.
    Add(ui().transponders, {{"transponder_1", "1001"}, {"shortnumber", "A1"}});
    Add(ui().transponders, {{"transponder_1", "1002"}, {"shortnumber", "B2"}});
    Add(ui().transponders, {{"transponder_1", "1003"}, {"shortnumber", "A1"}});
    struct SCase
    {
        const char* shortNumber;
        const char* code;
        bool disabled;
        const char* expectedCode;
        const char* expectedShortNumber;
    };
    // The short number is looked up first and brings its code along, overwriting the one entered:
    // A1 with 9999 becomes 1001. The code is looked up only if the short number is unknown or
    // empty: ZZ with 1002 becomes B2. If neither is known, both stay as entered.
    const SCase cases[] = {
        // A known short number wins over any code, the first transponder holding it.
        {"A1", "9999", false, "1001", "A1"},
        {"A1", "", false, "1001", "A1"},
        // An unknown short number with a known code: the code's short number.
        {"ZZ", "1002", false, "1002", "B2"},
        {"", "1002", false, "1002", "B2"},
        // Compared exactly.
        {"a1", "9999", false, "9999", "a1"},
        {"ZZ", "7777", false, "7777", "ZZ"},
        {"", "", false, "", ""},
        // Switched off: nothing completed.
        {"A1", "9999", true, "9999", "A1"},
        {"", "1002", true, "1002", ""},
    };
    for (const SCase& c : cases)
    {
        ui().disableTransponderDb->setChecked(c.disabled);
        CRow old = ui().competitors->GetColumns();
        // The competitors table is empty here, so the handler works on these two rows in memory.
        // It changes edited in place, and old stays as the form found it.
        CRow edited = old;
        edited["shortnumber"] = CVariant(CString(c.shortNumber));
        edited["transponder_1"] = CVariant(CString(c.code));
        // Starts as false so that the handler itself has to give its consent, which it does in
        // every case, also with the completion switched off.
        bool allow = false;
        emit ui().competitors->AfterRowEditor(0, old, edited, allow);
        const std::string label = std::string(c.shortNumber) + "/" + c.code + (c.disabled ? " off" : "");
        EXPECT_TRUE(allow) << label;
        EXPECT_EQ(c.expectedCode, std::string(edited["transponder_1"].toString().c_str())) << label;
        EXPECT_EQ(c.expectedShortNumber, std::string(edited["shortnumber"].toString().c_str())) << label;
    }
}

// Runs the same completion over all stored competitors. A row found by its short number is written
// even if nothing changes, as Unchanged is, but a row found by its code only if its short number
// differs. SameShort has code 1003, whose short number is empty like its own, and so is not
// written.
TEST_F(CParticipantsTest, AllShortNumbersRewriteRowsFoundByShortNumberAndChangedRowsFoundByCode)
{
    Add(ui().transponders, {{"transponder_1", "1001"}, {"shortnumber", "A1"}});
    Add(ui().transponders, {{"transponder_1", "1002"}, {"shortnumber", "B2"}});
    Add(ui().transponders, {{"transponder_1", "1003"}, {"shortnumber", ""}});
    Add(ui().transponders, {{"transponder_1", "1009"}, {"shortnumber", "A1"}});
    CTableEditor* competitors = ui().competitors;
    const int byShort = Add(competitors, {{"firstname", "ByShort"}, {"shortnumber", "A1"}});
    const int unchanged = Add(competitors, {{"firstname", "Unchanged"}, {"shortnumber", "A1"}, {"transponder_1", "1001"}});
    const int byCode = Add(competitors, {{"firstname", "ByCode"}, {"transponder_1", "1002"}});
    const int unknownShort = Add(competitors, {{"firstname", "UnknownShort"}, {"shortnumber", "ZZ"}, {"transponder_1", "1002"}});
    const int sameShort = Add(competitors, {{"firstname", "SameShort"}, {"transponder_1", "1003"}});
    const int unknownCode = Add(competitors, {{"firstname", "UnknownCode"}, {"transponder_1", "5555"}});
    const int neither = Add(competitors, {{"firstname", "Neither"}});
    // Put in after the rows are stored, so the list of writes holds nothing but what the two calls
    // below do.
    CountWrites(CompetitorDb(), "competitors");

    ui().disableTransponderDb->setChecked(true);
    app().updateTransponderShortNumbers();
    EXPECT_EQ("", Writes(CompetitorDb())) << "switched off";

    ui().disableTransponderDb->setChecked(false);
    app().updateTransponderShortNumbers();
    // Four uids in table order. The three rows that are missing, SameShort, UnknownCode and
    // Neither, were not touched at all, which the values alone could not show.
    EXPECT_EQ(Uid(competitors, byShort) + "," + Uid(competitors, unchanged) + "," + Uid(competitors, byCode) + "," +
                  Uid(competitors, unknownShort),
              Writes(CompetitorDb()));
    EXPECT_EQ("ByShort|1001|A1\nUnchanged|1001|A1\nByCode|1002|B2\nUnknownShort|1002|B2\nSameShort|1003|\n"
              "UnknownCode|5555|\nNeither||",
              Cli(CompetitorDb(), "SELECT firstname, ifnull(transponder_1, ''), ifnull(shortnumber, '') FROM "
                                  "competitors ORDER BY uid"));
    // The rows in the window have to follow the file, not just the file itself.
    EXPECT_EQ("1001", Text(competitors, byShort, "transponder_1"));
    EXPECT_EQ("B2", Text(competitors, byCode, "shortnumber"));
    (void)sameShort;
    (void)unknownCode;
    (void)neither;
}

TEST_F(CParticipantsTest, AllShortNumbersLeaveOutARefusedRowAlone)
{
    Add(ui().transponders, {{"transponder_1", "1001"}, {"shortnumber", "A1"}});
    Add(ui().transponders, {{"transponder_1", "1002"}, {"shortnumber", "B2"}});
    for (const char* name : {"First", "Refused", "Last"})
        Add(ui().competitors, {{"firstname", name}, {"shortnumber", "A1"}});
    // The condition refuses the middle row alone. The row after it must still be completed, so an
    // error may not end the loop, and it is reported exactly once.
    EXPECT_EQ("", Cli(CompetitorDb(), "CREATE TRIGGER refused BEFORE UPDATE ON competitors WHEN "
                                      "OLD.firstname = 'Refused' BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    app().updateTransponderShortNumbers();
    EXPECT_EQ("First|1001\nRefused|\nLast|1001",
              Cli(CompetitorDb(), "SELECT firstname, ifnull(transponder_1, '') FROM competitors ORDER BY uid"));
    ASSERT_EQ(1u, dialogs.asked.size());
    EXPECT_NE(std::string::npos, dialogs.asked[0].find("refused")) << dialogs.asked[0];
}

// The code is compared by its text: the number 1001 and the text "1001" are the same, "01001" is
// another code. Of two rows with one code the first gives the short number, and an unknown or
// empty code gives an empty text.
TEST_F(CParticipantsTest, ShortNumberLookupByCode)
{
    Add(ui().transponders, {{"transponder_1", "1001"}, {"shortnumber", "A1"}});
    Add(ui().transponders, {{"transponder_1", "1001"}, {"shortnumber", "A2"}});
    EXPECT_EQ(CString("A1"), app().getShortNumber(CVariant(1001ull)));
    EXPECT_EQ(CString("A1"), app().getShortNumber(CVariant(CString("1001"))));
    EXPECT_EQ(CString(), app().getShortNumber(CVariant(CString("01001"))));
    EXPECT_EQ(CString(), app().getShortNumber(CVariant(CString("2002"))));
    EXPECT_EQ(CString(), app().getShortNumber(CVariant(CString())));
}

// ---- Rental participants ----

class CRentalTest : public CParticipantsTest
{
protected:
    void SetUp() override
    {
        CParticipantsTest::SetUp();
        // The cars are stored first because Ann's row needs the uid of car 1. Car 1 has two
        // transponders and car 2 one, so a change of car also shows whether the second code is
        // replaced or emptied.
        car1 = Add(ui().fixedCounters, {{"description", "Kart 1"}, {"number", "11"}, {"transponder_1", "2001"},
                                        {"transponder_2", "2002"}, {"class", "Rental"}});
        car2 = Add(ui().fixedCounters, {{"description", "Kart 2"}, {"number", "12"}, {"transponder_1", "2003"},
                                        {"class", "Pro"}});
        ann = Add(ui().fixed, {{"firstname", "Ann"}, {"fixed_uid", Car(car1).c_str()}, {"number", "11"},
                               {"transponder_1", "2001"}, {"transponder_2", "2002"}});
        bob = Add(ui().fixed, {{"firstname", "Bob"}});
        // Cid has a class of his own and Bob has none, which tells whether a car's class is filled
        // in or overwrites.
        cid = Add(ui().fixed, {{"firstname", "Cid"}, {"class", "Junior"}});
        // The row form is accepted as it is shown.
        dialogs.run = [](QDialog*) { return QDialog::Accepted; };
    }

public:
    std::string Car(int row) { return Uid(ui().fixedCounters, row); }
    // Saves the participant with this car through the editor's row form.
    bool Drive(int participant, const std::string& car)
    {
        // Works on a copy of the stored row with another fixed_uid. UpdateWithEditor opens the
        // form through dialogs.run and returns false if it is refused or cancelled. The other
        // fields still hold the old car's values until the handlers behind the form replace them.
        CRow values = ui().fixed->GetRow(participant);
        values["fixed_uid"] = CVariant(CString(car.c_str()));
        return ui().fixed->UpdateWithEditor(participant, values);
    }
    // One line for each participant: name, car uid, number, both transponders and class, with NULL
    // shown as empty. "Ann|||||" is thus a participant without car and class.
    std::string Fixed()
    {
        return Cli(CompetitorDb(), "SELECT firstname, ifnull(fixed_uid, ''), ifnull(number, ''), ifnull(transponder_1, ''), "
                                   "ifnull(transponder_2, ''), ifnull(class, '') FROM fixed ORDER BY uid");
    }

    int car1 = 0, car2 = 0, ann = 0, bob = 0, cid = 0;
};

TEST_F(CRentalTest, SavingAParticipantWithACarUnbindsTheCarsPreviousDriver)
{
    // Bob takes over Ann's car: he gets its number, both codes and, having no class, its class
    // "Rental", while Ann loses the uid, number and codes.
    ASSERT_TRUE(Drive(bob, Car(car1)));
    EXPECT_EQ("Ann|||||\nBob|" + Car(car1) + "|11|2001|2002|Rental\nCid|||||Junior", Fixed());
    EXPECT_EQ("", Text(ui().fixed, ann, "number"));
    EXPECT_EQ("11", Text(ui().fixed, bob, "number"));

    // The car's class goes only into an empty class.
    ASSERT_TRUE(Drive(cid, Car(car2)));
    // Car 2 is of class Pro, but Cid stays Junior. His second transponder is empty because the car
    // has none.
    EXPECT_EQ("Ann|||||\nBob|" + Car(car1) + "|11|2001|2002|Rental\nCid|" + Car(car2) + "|12|2003||Junior", Fixed());
}

// An unknown car uid is kept as entered, but the number and codes that came from the old car go:
// nobody may be timed with the transponders of a car he no longer has. Ann's 11, 2001 and 2002 are
// emptied and 999 remains.
TEST_F(CRentalTest, SavingAParticipantWhoseCarIsUnknownClearsItsNumberAndTransponders)
{
    ASSERT_TRUE(Drive(ann, "999"));
    EXPECT_EQ("Ann|999||||\nBob|||||\nCid|||||Junior", Fixed());
    // 0 is no car: the number is stored as no value.
    CRow values = ui().fixed->GetRow(cid);
    values["fixed_uid"] = CVariant(0);
    ASSERT_TRUE(ui().fixed->UpdateWithEditor(cid, values));
    EXPECT_EQ("Ann|999||||\nBob|||||\nCid|||||Junior", Fixed());
    EXPECT_EQ(0u, ui().fixed->GetRow(cid)["fixed_uid"].toUInt());
}

TEST_F(CParticipantsTest, WithoutRentalCarsNoParticipantIsEdited)
{
    const int ann = Add(ui().fixed, {{"firstname", "Ann"}, {"number", "11"}});
    ASSERT_TRUE(ui().fixedCounters->IsEmpty());
    // Set to true before each signal, so the refusal must come from the handler. Both the opening
    // of the form and its result are refused while the table of cars is empty.
    bool allow = true;
    emit ui().fixed->BeforeRowEditor(0, allow);
    EXPECT_FALSE(allow);
    CRow old = ui().fixed->GetRow(ann);
    CRow edited = old;
    allow = true;
    emit ui().fixed->AfterRowEditor(0, old, edited, allow);
    EXPECT_FALSE(allow);
    EXPECT_EQ(CString("11"), edited["number"].toString()) << "the row untouched";
}

TEST_F(CRentalTest, CarChoicesFollowTheCarsAndAreRebuiltBeforeEachForm)
{
    // Joins the entries offered for fixed_uid, each as text and value with a bar between. The
    // first, "|0", has no text and the value 0, which stands for no car.
    const auto choices = [this]
    {
        // Find returns a pointer into this object, so the items are kept in a variable for as long
        // as the list is read. A list not found leaves the text empty.
        const CComboItems items = ui().fixed->GetComboItems();
        const CStringArray* list = items.Find(CString("fixed_uid"));
        std::string text;
        for (unsigned i = 0; list && i < list->count; ++i)
            text += std::string(i ? "," : "") + list->data[i].c_str();
        return text;
    };
    // Each stored car rebuilt the list.
    EXPECT_EQ("|0,Kart 1|" + Car(car1) + ",Kart 2|" + Car(car2), choices());
    // Read before the deletion, as car 2 then moves up from row 1 to row 0 and its old index is no
    // longer valid.
    const std::string second = Car(car2);
    Select(ui().fixedCounters, {car1});
    ui().fixedCounters->DeleteSelectedLines();
    ASSERT_EQ(1u, ui().fixedCounters->GetRowCount());
    // A removed car leaves the list at the latest when the next form opens.
    bool allow = false;
    emit ui().fixed->BeforeRowEditor(0, allow);
    EXPECT_TRUE(allow);
    EXPECT_EQ("|0,Kart 2|" + second, choices());
}

TEST_F(CRentalTest, UnbindingACarFreesOnlyTheOtherParticipantsOfThatCar)
{
    // A row bound to no car frees nothing: not the others without a car either.
    ui().fixed->SetValue(cid, CString("number"), CVariant(CString("77")));
    // Bob has no car. If empty uids were compared like real ones, Cid would count as sharing Bob's
    // car and lose his number 77.
    app().unbindFixed(ui().fixed->GetRow(bob));
    EXPECT_EQ("Ann|" + Car(car1) + "|11|2001|2002|\nBob|||||\nCid||77|||Junior", Fixed());
    // Takes the 77 away again, so the texts compared further down show the effect of unbinding
    // alone.
    CRow unnumbered = ui().fixed->GetRow(cid);
    unnumbered["number"] = CVariant(CString());
    ASSERT_TRUE(ui().fixed->Update(cid, unnumbered, true));
    EXPECT_EQ("Ann|" + Car(car1) + "|11|2001|2002|\nBob|||||\nCid|||||Junior", Fixed());
    // The row itself keeps its car.
    app().unbindFixed(ui().fixed->GetRow(ann));
    EXPECT_EQ("Ann|" + Car(car1) + "|11|2001|2002|\nBob|||||\nCid|||||Junior", Fixed());
    // A copy in memory that claims Ann's car and is never saved. Ann is freed since her uid
    // differs from the row's, while Cid's stored row stays without a car.
    CRow other = ui().fixed->GetRow(cid);
    other["fixed_uid"] = CVariant(CString(Car(car1).c_str()));
    app().unbindFixed(other);
    EXPECT_EQ("Ann|||||\nBob|||||\nCid|||||Junior", Fixed());
}

// ---- Bulk actions ----

struct SBulkCase
{
    // Also the suffix of the generated test name, so it must be unique and made of letters, digits
    // or underscores. BulkEditor picks the table by it.
    const char* name;
    const char* question;
    // These functions take the fixture as an argument because the cases are built at program
    // start, when no fixture exists yet.
    std::function<void(CParticipantsTest&)> prepare;
    std::function<void(CParticipantsTest&)> act;
    // What the files hold: before, and after Yes.
    std::function<std::string(CParticipantsTest&)> stored;
    // Both texts cover all three rows. In afterYes the rows 0 and 2 have changed at most, and row
    // 1 is as before, since the test selects the first and the last.
    std::string before;
    std::string afterYes;
};

class CBulkActionTest : public CParticipantsTest, public ::testing::WithParamInterface<SBulkCase>
{
};

// quote() prints NULL as a word, so a flag that was cleared can be told from one holding 0 or an
// empty text.
std::string CompetitorDump(CParticipantsTest& t)
{
    return Cli(t.CompetitorDb(), "SELECT firstname, ifnull(transponder_1, ''), ifnull(transponder_2, ''), "
                                 "ifnull(shortnumber, ''), quote(registered), quote(briefing), ifnull(qualify, '') "
                                 "FROM competitors ORDER BY uid");
}

// The three rows differ in name alone, so Bob, who is never selected, shows what the other two
// looked like before. Every column that an action could wrongly clear is filled.
void ThreeCompetitors(CParticipantsTest& t)
{
    for (const char* name : {"Ann", "Bob", "Cid"})
        t.Add(t.ui().competitors, {{"firstname", name}, {"transponder_1", "31"}, {"transponder_2", "32"},
                                   {"shortnumber", "S"}, {"registered", "1"}, {"briefing", "1"}, {"qualify", "2"}});
}

// Each action clears its own columns and no more. ClearTransponders takes both codes and the short
// number but leaves the flags and the qualify value, and Unregister and ClearBriefing each set
// just their own flag to NULL.
const SBulkCase kBulkCases[] = {
    {"Unbind",
     "Unbind selected competitors?",
     [](CParticipantsTest& t)
     {
         const int car = t.Add(t.ui().fixedCounters, {{"description", "Kart"}, {"number", "5"}});
         for (const char* name : {"Ann", "Bob", "Cid"})
             t.Add(t.ui().fixed, {{"firstname", name}, {"fixed_uid", t.Uid(t.ui().fixedCounters, car).c_str()},
                                  {"number", "5"}, {"transponder_1", "51"}, {"transponder_2", "52"}});
     },
     [](CParticipantsTest& t) { t.ui().clearFixedCompetitors->click(); },
     [](CParticipantsTest& t)
     {
         // The comparison yields 1 or 0 for bound or not, so the expected text does not depend on
         // the uid the car was given.
         return Cli(t.CompetitorDb(), "SELECT firstname, ifnull(fixed_uid, '') <> '', ifnull(number, ''), "
                                      "ifnull(transponder_1, ''), ifnull(transponder_2, '') FROM fixed ORDER BY uid");
     },
     "Ann|1|5|51|52\nBob|1|5|51|52\nCid|1|5|51|52",
     "Ann|0|||\nBob|1|5|51|52\nCid|0|||"},
    // The transponders table has no competitor columns: asked, nothing stored.
    {"ClearTransponderCompetitorData",
     "Clear selected transponder(s) competitor data?",
     [](CParticipantsTest& t)
     {
         for (const char* code : {"61", "62", "63"})
             t.Add(t.ui().transponders, {{"transponder_1", code}, {"shortnumber", "X"}, {"description", "Spare"}});
         // Installed after the three inserts. It lets the stored text prove that no row was
         // written at all, where equal values could also come from a rewrite.
         t.CountWrites(t.RentalDb(), "transponders");
     },
     [](CParticipantsTest& t) { t.ui().clearTransponderCompetitors->click(); },
     [](CParticipantsTest& t)
     {
         return Cli(t.RentalDb(), "SELECT transponder_1, shortnumber, description FROM transponders ORDER BY uid") +
                "\nwrites:" + t.Writes(t.RentalDb());
     },
     "61|X|Spare\n62|X|Spare\n63|X|Spare\nwrites:",
     "61|X|Spare\n62|X|Spare\n63|X|Spare\nwrites:"},
    {"ClearTransponders",
     "Clear transponders from selected competitors?",
     ThreeCompetitors,
     [](CParticipantsTest& t) { t.app().clearCompetitorTransponders(); },
     CompetitorDump,
     "Ann|31|32|S|1|1|2\nBob|31|32|S|1|1|2\nCid|31|32|S|1|1|2",
     "Ann||||1|1|2\nBob|31|32|S|1|1|2\nCid||||1|1|2"},
    {"Unregister",
     "Unregister selected competitors?",
     ThreeCompetitors,
     [](CParticipantsTest& t) { t.ui().competitorClearRegInfo->click(); },
     CompetitorDump,
     "Ann|31|32|S|1|1|2\nBob|31|32|S|1|1|2\nCid|31|32|S|1|1|2",
     "Ann|31|32|S|NULL|1|2\nBob|31|32|S|1|1|2\nCid|31|32|S|NULL|1|2"},
    {"ClearBriefing",
     "Clear briefing from selected competitors?",
     ThreeCompetitors,
     [](CParticipantsTest& t) { t.ui().competitorUnbriefSelected->click(); },
     CompetitorDump,
     "Ann|31|32|S|1|1|2\nBob|31|32|S|1|1|2\nCid|31|32|S|1|1|2",
     "Ann|31|32|S|1|NULL|2\nBob|31|32|S|1|1|2\nCid|31|32|S|1|NULL|2"},
};

CTableEditor* BulkEditor(CParticipantsTest& t, const std::string& name)
{
    if (name == "Unbind")
        return t.ui().fixed;
    if (name == "ClearTransponderCompetitorData")
        return t.ui().transponders;
    // The table used for any name not listed above, so a new action on another table needs its own
    // branch here.
    return t.ui().competitors;
}

// Goes through each action three times: with nothing selected it must not even ask, with No it
// asks and changes nothing, with Yes it changes the selected rows. The order matters, as the first
// two steps have to find the prepared rows untouched.
TEST_P(CBulkActionTest, ProceedsOnlyOnYesAndAsksOnlyWithRowsSelected)
{
    const SBulkCase& c = GetParam();
    c.prepare(*this);
    CTableEditor* editor = BulkEditor(*this, c.name);
    ASSERT_EQ(c.before, c.stored(*this));

    // Nothing selected: neither asked nor done.
    editor->ClearSelection();
    c.act(*this);
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_EQ(c.before, c.stored(*this));

    // Leaves a gap between the rows, so an action that worked on a range from first to last would
    // be caught by row 1.
    Select(editor, {0, 2});
    dialogs.answer = QMessageBox::No;
    c.act(*this);
    EXPECT_EQ(std::vector<std::string>{std::string("question Question: ") + c.question}, dialogs.asked);
    EXPECT_EQ(c.before, c.stored(*this));

    dialogs.asked.clear();
    dialogs.answer = QMessageBox::Yes;
    // Selected once more, so the last step does not depend on what the declined action did to the
    // selection.
    Select(editor, {0, 2});
    c.act(*this);
    EXPECT_EQ(std::vector<std::string>{std::string("question Question: ") + c.question}, dialogs.asked);
    EXPECT_EQ(c.afterYes, c.stored(*this));
}

INSTANTIATE_TEST_SUITE_P(Actions, CBulkActionTest, ::testing::ValuesIn(kBulkCases),
                         [](const ::testing::TestParamInfo<SBulkCase>& info) { return std::string(info.param.name); });

TEST_F(CParticipantsTest, UnregisterStoresFalseInABooleanColumnAndTheTextInATextColumn)
{
    ThreeCompetitors(*this);
    Select(ui().competitors, {1});
    ui().competitorClearRegInfo->click();
    // A false is stored as no value, never as the text.
    EXPECT_EQ("integer|null|integer", Cli(CompetitorDb(), "SELECT group_concat(typeof(registered), '|') FROM "
                                                             "(SELECT registered FROM competitors ORDER BY uid)"));
    // In the window the cell keeps its boolean type with the value false, although the file holds
    // NULL for it.
    EXPECT_EQ(CVariant::boolean, ui().competitors->GetRow(1)["registered"].GetType());
    EXPECT_FALSE(ui().competitors->GetRow(1)["registered"].toBool());

    // A competitor list whose registration column holds texts.
    CTableEditor* competitors = ui().competitors;
    // Detaches the table from its database, so that it can take columns and rows made by hand.
    // From here on the checks read the window, not the file.
    competitors->GetModel().Bind(nullptr, false);
    CRow columns;
    columns.Append(CString("uid"), CVariant::number);
    columns.Append(CString("registered"), CVariant::string);
    columns.Append(CString("briefing"), CVariant::string);
    competitors->SetColumns(columns);
    CRows rows(columns);
    CRow row = columns;
    // The cells now hold texts, and the same two buttons have to write the word FALSE into them.
    // The type of the cell decides, not the button.
    row["uid"] = CVariant(1);
    row["registered"] = CVariant(CString("yes"));
    row["briefing"] = CVariant(CString("done"));
    rows.Append(row);
    competitors->SetData(rows);
    Select(competitors, {0});
    ui().competitorClearRegInfo->click();
    // The view was reset: its selection went with it.
    EXPECT_EQ(0u, competitors->GetSelectedRowIndexes().count);
    // The first action reset the view and with it the selection. Without a new one the second
    // button would find no row and do nothing.
    Select(competitors, {0});
    ui().competitorUnbriefSelected->click();
    EXPECT_EQ(CVariant::string, competitors->GetRow(0)["registered"].GetType());
    EXPECT_EQ(CString("FALSE"), competitors->GetRow(0)["registered"].toString());
    EXPECT_EQ(CString("FALSE"), competitors->GetRow(0)["briefing"].toString());
}

// The picker as the operator works it: the item chosen (none: left as it opens), then OK or
// Cancel.
std::function<int(QDialog*)> Pick(const char* item, bool ok)
{
    // The item is captured as a pointer and read when the dialog runs, so it has to live until
    // then, as literals do. A null item leaves the list as it opens.
    return [item, ok](QDialog* dialog)
    {
        EXPECT_EQ("CSelectQualifyGroup", dialog->objectName().toStdString());
        QComboBox* combo = dialog->findChild<QComboBox*>(QStringLiteral("comboBox"));
        if (combo && item)
            combo->setCurrentText(QString::fromUtf8(item));
        QDialogButtonBox* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        // Ends the dialog as cancelled if the button box cannot be found, since the next line
        // would otherwise call through a null pointer.
        if (!box)
            return int(QDialog::Rejected);
        // A click on the real button lets the dialog run its own accept or reject, and the result
        // returned is the one it set itself.
        box->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        return dialog->result();
    };
}

TEST_F(CParticipantsTest, MovingToAQualifyGroupWritesThePickedNameIntoTheSelectedCompetitors)
{
    ThreeCompetitors(*this);
    const auto qualify = [this] { return Cli(CompetitorDb(), "SELECT group_concat(ifnull(qualify, ''), ',') FROM "
                                                             "(SELECT qualify FROM competitors ORDER BY uid)"); };
    // The picker opens even with nothing selected; nothing is written.
    ui().competitors->ClearSelection();
    // OK with nothing selected: the one call of exec shows that the picker did open, and the three
    // values stay at 2.
    dialogs.run = Pick("7", true);
    app().moveToQualifyGroup();
    EXPECT_EQ(1, dialogs.execCalls);
    EXPECT_EQ("2,2,2", qualify());

    Select(ui().competitors, {0, 2});
    dialogs.run = Pick("7", false);
    app().moveToQualifyGroup();
    EXPECT_EQ("2,2,2", qualify()) << "cancelled";

    dialogs.run = Pick("7", true);
    app().moveToQualifyGroup();
    EXPECT_EQ("7,2,7", qualify());

    // Left as it opens, the picker hands back its first item, which is stored as it is.
    dialogs.run = Pick(nullptr, true);
    // Row 1 was not picked before and still holds 2, so the text "Qualify group" found there comes
    // from this call.
    Select(ui().competitors, {1});
    app().moveToQualifyGroup();
    EXPECT_EQ("7,Qualify group,7", qualify());
    EXPECT_TRUE(dialogs.asked.empty()) << "no question";
}

// ---- Renaming a racing group ----

class CGroupRenameTest : public CParticipantsTest
{
protected:
    void SetUp() override
    {
        CParticipantsTest::SetUp();
        Add(ui().groups, {{"name", "Heat A"}});
        // Two rows hold exactly the old name. The others are close to it, by letter case, a blank
        // at the end or being empty, and must come through a rename unchanged.
        for (const char* group : {"Heat A", "heat a", "Heat A", "", "Heat A "})
            Add(ui().competitors, {{"firstname", "C"}, {"racinggroup", group}});
        for (const char* group : {"Heat A", "Other"})
            Add(ui().schedule, {{"racinggroup", group}, {"day", "Sat"}});
    }

public:
    std::string Competitors()
    {
        return Cli(CompetitorDb(), "SELECT group_concat(ifnull(racinggroup, ''), ',') FROM "
                                   "(SELECT racinggroup FROM competitors ORDER BY uid)");
    }
    std::string Schedule()
    {
        return Cli(EventDb(), "SELECT group_concat(ifnull(racinggroup, ''), ',') FROM "
                              "(SELECT racinggroup FROM schedule ORDER BY uid)");
    }
    std::string Groups() { return Cli(EventDb(), "SELECT group_concat(name, ',') FROM groups"); }
    // The group row's form, accepted with the new name typed in.
    bool Rename(const char* name)
    {
        // Types the new name into the form's field and accepts it. UpdateWithEditor then goes
        // through the same handler as a user's edit, which can still refuse the change.
        dialogs.run = [name](QDialog* dialog)
        {
            QLineEdit* edit = dialog->findChild<QLineEdit*>(QStringLiteral("name"));
            EXPECT_NE(nullptr, edit);
            if (edit)
                edit->setText(QString::fromUtf8(name));
            return int(QDialog::Accepted);
        };
        CRow values = ui().groups->GetRow(0);
        return ui().groups->UpdateWithEditor(0, values);
    }
};

// The new name goes to the group itself, the competitors in one file and the schedule in another.
// Rows 0 and 2 of the competitors and row 0 of the schedule are rewritten, in the window as well
// as in the files.
TEST_F(CGroupRenameTest, RenamesExactlyTheRowsHoldingTheOldName)
{
    ASSERT_TRUE(Rename("Heat B"));
    EXPECT_EQ("Heat B", Groups());
    EXPECT_EQ("Heat B,heat a,Heat B,,Heat A ", Competitors());
    EXPECT_EQ("Heat B,Other", Schedule());
    EXPECT_EQ(CString("Heat B"), ui().competitors->GetRow(0)["racinggroup"].toString());
}

TEST_F(CGroupRenameTest, NewRowsSameNamesAndEmptyNamesRenameNothing)
{
    struct SCase
    {
        int index;
        const char* oldName;
        // An empty new name, an unchanged one and the index -1 of a row not yet stored. Each is
        // accepted, as done becomes true, but no other table is touched.
        const char* newName;
    } cases[] = {{0, "Heat A", ""}, {0, "Heat A", "Heat A"}, {-1, "Heat A", "Heat B"}};
    for (const SCase& c : cases)
    {
        CRow old = ui().groups->GetColumns();
        old["name"] = CVariant(CString(c.oldName));
        CRow edited = old;
        edited["name"] = CVariant(CString(c.newName));
        bool done = false;
        emit ui().groups->AfterRowEditor(c.index, old, edited, done);
        EXPECT_TRUE(done) << c.index << " " << c.newName;
        EXPECT_EQ("Heat A,heat a,Heat A,,Heat A ", Competitors()) << c.newName;
        EXPECT_EQ("Heat A,Other", Schedule()) << c.newName;
    }
}

// The competitors are renamed before the schedule, and the first refused row ends it all: two rows
// hold "Heat A", yet one message appears. With done false the group's own row is not stored
// either, so the group and its rows still agree on the name.
TEST_F(CGroupRenameTest, ARefusedCompetitorUpdateEndsTheRenameBeforeTheSchedule)
{
    Refuse(CompetitorDb(), "competitors");
    CRow old = ui().groups->GetRow(0);
    CRow edited = old;
    edited["name"] = CVariant(CString("Heat B"));
    // Set to true beforehand, so that the refusal has to be written by the handler.
    bool done = true;
    emit ui().groups->AfterRowEditor(0, old, edited, done);
    EXPECT_FALSE(done);
    EXPECT_EQ("Heat A,Other", Schedule());
    EXPECT_EQ("Heat A,heat a,Heat A,,Heat A ", Competitors());
    ASSERT_EQ(1u, dialogs.asked.size());
    EXPECT_NE(std::string::npos, dialogs.asked[0].find("Update row failed?")) << dialogs.asked[0];

    // Through the row form, the group keeps its name.
    dialogs.asked.clear();
    EXPECT_FALSE(Rename("Heat B"));
    EXPECT_EQ("Heat A", Groups());
}

// ---- Rows by data source ----

class CDataSourceTest : public CParticipantsTest
{
protected:
    void SetUp() override
    {
        CParticipantsTest::SetUp();
        // One row in each of the four tables. Competitor and participant have a value in heat, so
        // a test can see it kept, replaced or cleared.
        competitor = Add(ui().competitors, {{"firstname", "Comp"}, {"surname", "Etitor"}, {"heat", "A"}});
        transponder = Add(ui().transponders, {{"transponder_1", "71"}, {"description", "Spare"}});
        car = Add(ui().fixedCounters, {{"description", "Kart"}, {"number", "8"}});
        participant = Add(ui().fixed, {{"firstname", "Rent"}, {"heat", "A"}});
    }

public:
    CDriver Record(unsigned datasource, const std::string& uid)
    {
        // Names a row the way timing records do, by the code of its table and its uid: 1 is
        // competitors, 2 transponders, 3 cars and 4 rental participants. Key gives the same pair
        // as a CRow for the update functions.
        CDriver record;
        record.datasource = datasource;
        record.uid = CString(uid.c_str());
        return record;
    }
    CRow Key(unsigned datasource, const std::string& uid)
    {
        CRow key;
        key["datasource"] = CVariant(datasource);
        key["uid"] = CVariant(CString(uid.c_str()));
        return key;
    }
    // Every participant table as the files hold it.
    std::string Dump()
    {
        // Covers all four tables, so a write to the wrong one shows as well as a write that should
        // not happen.
        return Cli(CompetitorDb(), "SELECT * FROM competitors; SELECT * FROM fixed") + "\n" +
               Cli(RentalDb(), "SELECT * FROM transponders; SELECT * FROM counters");
    }

    int competitor = 0, transponder = 0, car = 0, participant = 0;
};

// The lookup compares the uid as text in the table of the code. Code 6 leads to the competitors
// like 1, and 0, 5, 7 and 9 find nothing here. A uid with a leading zero, an unknown one and an
// empty one are not found either.
TEST_F(CDataSourceTest, FindsTheRowOfTheRecordsTableByItsUidText)
{
    struct SCase
    {
        unsigned datasource;
        std::function<std::string(CDataSourceTest&)> uid;
        const char* column; // a column of the row expected, empty for none
        const char* value;
        int index;
    };
    // Makes a function that reads the row's uid later, out of a table accessor and a pointer to
    // the fixture's index field. The accessors capture nothing, which is what lets them convert to
    // plain function pointers.
    const auto of = [](CTableEditor* (*table)(CDataSourceTest&), int CDataSourceTest::*row)
    { return [table, row](CDataSourceTest& t) { return t.Uid(table(t), t.*row); }; };
    const auto competitors = [](CDataSourceTest& t) { return t.ui().competitors; };
    const auto transponders = [](CDataSourceTest& t) { return t.ui().transponders; };
    const auto counters = [](CDataSourceTest& t) { return t.ui().fixedCounters; };
    const auto fixed = [](CDataSourceTest& t) { return t.ui().fixed; };
    const SCase cases[] = {
        {1, of(competitors, &CDataSourceTest::competitor), "firstname", "Comp", 0},
        {2, of(transponders, &CDataSourceTest::transponder), "description", "Spare", 0},
        // A rental car is found among the cars, but not as a car without a participant.
        {3, of(counters, &CDataSourceTest::car), "description", "Kart", 0},
        {5, of(counters, &CDataSourceTest::car), "", "", -1},
        {4, of(fixed, &CDataSourceTest::participant), "firstname", "Rent", 0},
        {6, of(competitors, &CDataSourceTest::competitor), "firstname", "Comp", 0},
        {0, of(competitors, &CDataSourceTest::competitor), "", "", -1},
        {7, of(competitors, &CDataSourceTest::competitor), "", "", -1},
        {9, of(competitors, &CDataSourceTest::competitor), "", "", -1},
        // The uid's text, exactly.
        {1, [](CDataSourceTest& t) { return "0" + t.Uid(t.ui().competitors, t.competitor); }, "", "", -1},
        {1, [](CDataSourceTest&) { return std::string("999"); }, "", "", -1},
        {1, [](CDataSourceTest&) { return std::string(); }, "", "", -1},
    };
    for (const SCase& c : cases)
    {
        const std::string uid = c.uid(*this);
        // Starts at a value that no case expects, so the call must write it, also if nothing is
        // found.
        unsigned index = 5;
        CRow row = app().findCompetitorRow(Record(c.datasource, uid), index);
        const std::string label = std::to_string(c.datasource) + "/" + uid;
        // The index is unsigned, so "not found" is -1 converted to the largest unsigned value, and
        // the expected number is converted the same way.
        EXPECT_EQ(static_cast<unsigned>(c.index), index) << label;
        if (c.index < 0)
        {
            EXPECT_EQ(0u, row.GetCount()) << label;
            continue;
        }
        EXPECT_EQ(CString(c.value), row[c.column].toString()) << label;
        EXPECT_EQ(CString(uid.c_str()), row["uid"].toString()) << label;
        // The row found gets the code as a number beside its own columns, so it can be handed on
        // to functions that choose the table by it, as clearCompetitorColumn does.
        EXPECT_EQ(CVariant::number, row["datasource"].GetType()) << label;
        EXPECT_EQ(static_cast<int>(c.datasource), row["datasource"].toInt()) << label;
    }
}

// Writing follows narrower rules than finding: codes 1, 2 and 4 are written, while 3 and 6, which
// findCompetitorRow accepts, are ignored, as are the other codes. A uid that is empty, 0, unknown
// or no number changes nothing.
TEST_F(CDataSourceTest, UpdatesTheRowOfCompetitorsTranspondersAndParticipantsOnly)
{
    const std::string start = Dump();
    struct SCase
    {
        unsigned datasource;
        std::string uid;
    };
    const std::string carUid = Uid(ui().fixedCounters, car);
    const std::string competitorUid = Uid(ui().competitors, competitor);
    // Nothing changes: cars, the second competitor code, unknown codes, no uid, uid 0, unknown uid.
    const SCase nothing[] = {{3, carUid}, {6, competitorUid}, {0, competitorUid}, {5, carUid},
                             {7, competitorUid}, {1, ""}, {1, "0"}, {1, "999"}, {1, "x"}};
    for (const SCase& c : nothing)
    {
        // The values would fit a column in each of the tables, so an update let through by mistake
        // would change the dump.
        CRow values;
        values["firstname"] = CVariant(CString("Changed"));
        values["description"] = CVariant(CString("Changed"));
        values["number"] = CVariant(CString(""));
        app().updateCompetitorRow(Key(c.datasource, c.uid), values, true);
        app().updateCompetitorColumn(Key(c.datasource, c.uid), CString("description"), CVariant(CString("Changed")));
        EXPECT_EQ(start, Dump()) << c.datasource << "/" << c.uid;
    }

    // A column the values lack keeps what is stored; the key's uid is read as a number.
    CRow values;
    values["firstname"] = CVariant(CString("New"));
    values["heat"] = CVariant(CString(""));
    // The last argument says whether empty values count. With false the empty heat is passed over
    // and "A" stays, with true it is written. The leading zero does no harm here, unlike in the
    // lookup by text.
    app().updateCompetitorRow(Key(1, "0" + competitorUid), values, false);
    EXPECT_EQ("New|Etitor|A", Cli(CompetitorDb(), "SELECT firstname, surname, ifnull(heat, '') FROM competitors"));
    app().updateCompetitorRow(Key(1, competitorUid), values, true);
    EXPECT_EQ("New|Etitor|", Cli(CompetitorDb(), "SELECT firstname, surname, ifnull(heat, '') FROM competitors"));

    app().updateCompetitorColumn(Key(2, Uid(ui().transponders, transponder)), CString("description"),
                                 CVariant(CString("Loaned")));
    EXPECT_EQ("71|Loaned", Cli(RentalDb(), "SELECT transponder_1, description FROM transponders"));
    app().updateCompetitorColumn(Key(4, Uid(ui().fixed, participant)), CString("heat"), CVariant(CString("C")));
    EXPECT_EQ("Rent|C", Cli(CompetitorDb(), "SELECT firstname, heat FROM fixed"));
    EXPECT_EQ(CString("C"), ui().fixed->GetRow(participant)["heat"].toString());
}

TEST_F(CDataSourceTest, ClearsTheColumnInEachRowsOwnTable)
{
    CRows rows;
    unsigned index = 0;
    rows.Append(app().findCompetitorRow(Record(1, Uid(ui().competitors, competitor)), index));
    rows.Append(app().findCompetitorRow(Record(4, Uid(ui().fixed, participant)), index));
    // The rows come from two tables and say so in their datasource, so each is cleared where it
    // belongs. The names beside it must stay.
    app().clearCompetitorColumn(rows, CString("heat"));
    EXPECT_EQ("Comp|Etitor|", Cli(CompetitorDb(), "SELECT firstname, surname, ifnull(heat, '') FROM competitors"));
    EXPECT_EQ("Rent|", Cli(CompetitorDb(), "SELECT firstname, ifnull(heat, '') FROM fixed"));
    EXPECT_EQ(CString(), ui().competitors->GetRow(competitor)["heat"].toString());
}

TEST_F(CParticipantsTest, ClassAndGroupNamesInRowOrderAndANewGroupThroughItsForm)
{
    for (const char* name : {"Senior", "Junior", "Senior"})
        Add(ui().classes, {{"name", name}});
    // The names come in row order with the repeated one kept, so a position in the list equals the
    // row in the table.
    EXPECT_EQ((std::vector<std::string>{"Senior", "Junior", "Senior"}),
              [this]
              {
                  std::vector<std::string> out;
                  const CStringArray names = app().classNames();
                  for (unsigned i = 0; i < names.count; ++i)
                      out.push_back(names.data[i].c_str());
                  return out;
              }());
    EXPECT_EQ(0u, app().groupNames().count);

    // A cancelled form must leave the caller's text alone. The filled start value would show an
    // overwrite, even one with an empty text.
    QString name = "kept";
    dialogs.run = [](QDialog*) { return int(QDialog::Rejected); };
    EXPECT_FALSE(app().addGroupWithEditor(name));
    EXPECT_EQ(QString("kept"), name);
    dialogs.run = [](QDialog* dialog)
    {
        QLineEdit* edit = dialog->findChild<QLineEdit*>(QStringLiteral("name"));
        EXPECT_NE(nullptr, edit);
        if (edit)
            edit->setText("Finals");
        return int(QDialog::Accepted);
    };
    EXPECT_TRUE(app().addGroupWithEditor(name));
    EXPECT_EQ(QString("Finals"), name);
    EXPECT_EQ("Finals", Cli(EventDb(), "SELECT name FROM groups"));
    ASSERT_EQ(1u, app().groupNames().count);
    EXPECT_EQ(CString("Finals"), app().groupNames().data[0]);
}

// ---- Change handlers ----

TEST_F(CParticipantsTest, EachCompetitorChangeReachesTheSlavesAsACompetitorEvent)
{
    // The position before the first change. Since then returns the events after it, whatever was
    // sent while the window started.
    const unsigned from = masterevents::Position(app().raceState);
    const int row = Add(ui().competitors, {{"firstname", "Ann"}, {"number", "9"}});
    CRow changed = ui().competitors->GetRow(row);
    changed["number"] = CVariant(CString("10"));
    ASSERT_TRUE(ui().competitors->Update(row, changed, true));
    ASSERT_TRUE(ui().competitors->RemoveRow(row));
    const std::vector<CSlaveEvent> events = masterevents::Since(app().raceState, from);
    // An ASSERT, as the arrays below have three entries and more events would read past them.
    ASSERT_EQ(3u, events.size());
    // Insert, update and removal, in that order. The removal repeats the last data, name and
    // number 10, and is marked by datasource 0 where the others have 1.
    const char* numbers[] = {"9", "10", "10"};
    const unsigned sources[] = {1, 1, 0};
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ(CSlaveEvent::TimingEvent, events[i].kind) << i;
        EXPECT_EQ(CEvent::CompetitorData, events[i].event.type) << i;
        EXPECT_EQ(sources[i], events[i].event.competitor.datasource) << i;
        EXPECT_EQ(CString("Ann"), events[i].event.competitor.firstname) << i;
        EXPECT_EQ(CString(numbers[i]), events[i].event.competitor.number) << i;
    }
    // A row without a uid makes no event.
    CRow none;
    emit ui().competitors->RowUpdated(0, none);
    // Still three events after the first position, so the row without a uid added none.
    EXPECT_EQ(from + 3, masterevents::Position(app().raceState));
}

TEST_F(CParticipantsTest, CompetitorChangesReachTheDecodersOnlyWhenIdleSyncedAndRunning)
{
    eventpump::CQuietDecoder* decoder = new eventpump::CQuietDecoder;
    decoderList.Append(decoder, 1);
    // Empties the decoder's queue while counting, so each call reports just the events since the
    // call before.
    const auto handed = [decoder]
    {
        int n = 0;
        CEvent event;
        while (decoder->GetOwnQueue().Pop(event))
        {
            EXPECT_EQ(CEvent::CompetitorData, event.type);
            ++n;
        }
        return n;
    };
    const auto warnings = [this]
    {
        int n = 0;
        // Adds 1 for each box whose text holds the warning. The phrase has to match the
        // application's spelling to the letter.
        for (const std::string& line : dialogs.asked)
            n += line.find("Modifications are not syncronized!") != std::string::npos;
        return n;
    };
    // Not synced.
    ui().syncCompetitorsWithDecoder->setChecked(false);
    ui().decodersRunning->setChecked(true);
    ui().decodersStopped->setChecked(false);
    const int row = Add(ui().competitors, {{"firstname", "Ann"}});
    EXPECT_EQ(0, handed());

    // Synced and idle with the decoders running.
    ui().syncCompetitorsWithDecoder->setChecked(true);
    // A single changed cell is handed over as one event about the competitor.
    ASSERT_TRUE(ui().competitors->SetValue(row, CString("number"), CVariant(CString("4"))));
    EXPECT_EQ(1, handed());

    // The pump writes what a decoder delivered: to the slaves, not back to the decoders.
    const int sent = Sent();
    CEvent delivered(CEvent::CompetitorData, 0, 0);
    delivered.competitor.datasource = 1;
    delivered.competitor.regid = "R-77";
    delivered.competitor.firstname = "Decoded";
    Queue(delivered);
    Pump();
    ASSERT_EQ(2u, ui().competitors->GetRowCount());
    EXPECT_EQ(CString("Decoded"), ui().competitors->GetRow(1)["firstname"].toString());
    EXPECT_EQ(sent + 1, Sent());
    // An event that came from a decoder must not go back to one, or the same data could circle
    // between the two. The box for syncing is still checked here, so the origin alone holds it
    // back.
    EXPECT_EQ(0, handed());

    // Stopped decoders: warned once, nothing handed.
    ui().decodersRunning->setChecked(false);
    ui().decodersStopped->setChecked(true);
    // Two changes while the decoders are stopped: both are stored, neither is handed on, and the
    // second adds no further warning.
    ASSERT_TRUE(ui().competitors->SetValue(row, CString("number"), CVariant(CString("5"))));
    ASSERT_TRUE(ui().competitors->SetValue(row, CString("number"), CVariant(CString("6"))));
    EXPECT_EQ(0, handed());
    EXPECT_EQ(1, warnings());
}

TEST_F(CParticipantsTest, ADoubleClickedRentalParticipantIsLoggedAndOpensItsForm)
{
    bool allow = false;
    // The table is empty, so row 3 does not exist. The handler logs the number and allows the form
    // without reading the row.
    emit ui().fixed->DoubleClicked(3, allow);
    EXPECT_TRUE(allow);
    EXPECT_EQ(1, LinesHolding("Fixed clicked: 3"));
}

TEST_F(CParticipantsTest, ARemovedChampionshipTakesItsEventRowsAndNoOther)
{
    CTableEditor* championships = ui().championships;
    const int first = Add(championships, {{"name", "Cup"}});
    Add(championships, {{"name", "Trophy"}});
    const std::string cup = Uid(championships, first);
    // Both uids are read before the removal, since afterwards the rows have moved and the first
    // one is gone.
    const std::string trophy = Uid(championships, 1);
    // The rows alternate, so the matching ones are at 0, 2 and 4. Deleting while counting upwards
    // without care would skip or hit a neighbour.
    for (const std::string& uid : {cup, trophy, cup, trophy, cup})
    {
        CRow row = ui().championshipEvents->GetColumns();
        row["championship_uid"] = CVariant(CString(uid.c_str()));
        ASSERT_TRUE(ui().championshipEvents->Insert(row));
    }
    // A row without a championship belongs to none and has to survive. It is missing from the list
    // of uids below, as group_concat skips NULL, and shows in the count of three.
    CRow orphan = ui().championshipEvents->GetColumns();
    orphan["name"] = CVariant(CString("No championship"));
    ASSERT_TRUE(ui().championshipEvents->Insert(orphan));
    // A row without a uid names no championship.
    CRow none;
    // The empty row has no uid to compare. Were it treated as an empty one, the row without a
    // championship would match and be removed, so all six must remain.
    emit championships->RowRemoved(0, none);
    EXPECT_EQ(6u, ui().championshipEvents->GetRowCount());
    ASSERT_TRUE(championships->RemoveRow(first));
    EXPECT_EQ(trophy + "," + trophy,
              Cli(ChampionshipDb(), "SELECT group_concat(championship_uid, ',') FROM championshipevents"));
    EXPECT_EQ(3u, ui().championshipEvents->GetRowCount());
}

} // namespace
