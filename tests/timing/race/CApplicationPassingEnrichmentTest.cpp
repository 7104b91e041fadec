// The competitor attached to a passing from the participant tables, manual passings, the event
// refreshed by uid, logged passings rewritten for a competitor, and the rental cars' counters.

#include "tests/timing/EventPumpTestKit.h"

#include <QCheckBox>

#include <functional>

using namespace eventpump;

namespace
{

// As a whole the number is 4294967419, the text the tables below hold for it. Code that cut a
// transponder to 32 bits would take it for 123.
const unsigned long long kAbove32 = 4294967296ull + 123; // low 32 bits: 123

// The helpers are public because the cases of the table below are lambdas outside the class and
// reach the application only through a reference to the fixture.
class CEnrichmentTest : public CPumpTest
{
public:
    // A passing's event after enrichment.
    CEvent Filled(unsigned long long transponder)
    {
        // fillEventInfo changes the event in place, so it needs a local, which is then returned
        // for the checks.
        CEvent event = Passing(transponder, kNow);
        app().fillEventInfo(event);
        return event;
    }
    CEvent Manual(const char* number)
    {
        // Transponder 0 together with a competitorNumber makes the passing a manual one: the
        // number is all that the enrichment has to go by.
        CEvent event = Passing(0, kNow);
        event.competitorNumber = number;
        app().fillEventInfo(event);
        return event;
    }
    // The stored uid of a table's row.
    std::string Uid(CTableEditor* table, unsigned row)
    {
        // The uid is read back from the table because the tests add their rows without one. EXPECT
        // is used here since ASSERT cannot leave a function that returns a value.
        CVariant uid;
        EXPECT_TRUE(table->GetValue(row, CString("uid"), uid));
        return uid.toString().c_str();
    }
    unsigned long long Cell(CTableEditor* table, unsigned row, const char* column)
    {
        CVariant value;
        table->GetValue(row, CString(column), value);
        return value.toUInt64();
    }
};

// The name becomes part of the GoogleTest name, so it must be unique in its table and hold only
// letters, digits and underscores. The function gets the fixture object of its own test.
struct SFillCase
{
    const char* name;
    std::function<void(CEnrichmentTest&)> run;
};

// The datasource of the competitor tells who answered: 1 for competitors, 2 for transponders, 4
// for fixed, 5 for fixedCounters and 7 for a manual passing that no record matched.
const SFillCase kFillCases[] = {
    {"RunningGroupWinsBetweenFixedAndCompetitors",
     [](CEnrichmentTest& t)
     {
         // Both rows hold 3030, one in transponder_1 and the other in transponder_2, so the case
         // needs both columns to be searched and leaves only the group to decide between the
         // tables.
         ASSERT_TRUE(t.AddRow(t.ui().fixed,
                              {{"transponder_1", "3030"}, {"racinggroup", "A"}, {"firstname", "Rental"}}));
         ASSERT_TRUE(t.AddRow(t.ui().competitors,
                              {{"transponder_2", "3030"}, {"racinggroup", "B"}, {"firstname", "Owner"}}));
         t.app().raceState.group = "B";
         CEvent event = t.Filled(3030);
         EXPECT_EQ(1u, event.competitor.datasource);
         EXPECT_EQ(CString("Owner"), event.competitor.firstname);
         // Group C fits neither row, and then the fixed table goes before the competitors. Group A
         // further down gives the same 4, but by a match of the group.
         t.app().raceState.group = "C";
         event = t.Filled(3030);
         EXPECT_EQ(4u, event.competitor.datasource);
         EXPECT_EQ(CString("Rental"), event.competitor.firstname);
         t.app().raceState.group = "A";
         EXPECT_EQ(4u, t.Filled(3030).competitor.datasource);
     }},
    {"TranspondersTableLast",
     [](CEnrichmentTest& t)
     {
         // The row has no firstname; its description is expected in that field instead. No other
         // table holds 4040, so once this table is switched off the competitor stays empty.
         ASSERT_TRUE(t.AddRow(t.ui().transponders, {{"transponder_1", "4040"}, {"description", "Spare"}}));
         const CEvent event = t.Filled(4040);
         EXPECT_EQ(2u, event.competitor.datasource);
         EXPECT_EQ(CString("Spare"), event.competitor.firstname);
         t.ui().disableTransponderDb->setChecked(true);
         EXPECT_TRUE(t.Filled(4040).competitor.IsEmpty());
     }},
    {"CarOnlyAmongTheRentalCars",
     [](CEnrichmentTest& t)
     {
         // The car has no participant, so its own row fills the competitor: description goes to
         // firstname, class to classname, and the number stays in the transponder column it was
         // found in. The car's uid goes along, which addFixedCounters later needs to find the row
         // for datasource 5.
         ASSERT_TRUE(t.AddRow(t.ui().fixedCounters, {{"transponder_2", "5050"},
                                                     {"number", "17"},
                                                     {"description", "Blue kart"},
                                                     {"class", "Rental 270"}}));
         const CEvent event = t.Filled(5050);
         EXPECT_EQ(5u, event.competitor.datasource);
         EXPECT_EQ(CString("Blue kart"), event.competitor.firstname);
         EXPECT_EQ(CString("17"), event.competitor.number);
         EXPECT_EQ(CString("Rental 270"), event.competitor.classname);
         EXPECT_EQ(CString("5050"), event.competitor.transponder_2);
         EXPECT_EQ(t.Uid(t.ui().fixedCounters, 0), event.competitor.uid.c_str());
         EXPECT_EQ(1, t.LinesHolding("Fill-fixed: uid="));
         EXPECT_EQ(0, t.LinesHolding("Competitor data not found"));
     }},
    {"UnknownTransponderAsksTheDecoders",
     [](CEnrichmentTest& t)
     {
         // The pointer is kept after the list has the decoder, because the requests are popped
         // from the decoder's own queue at the end.
         CQuietDecoder* decoder = new CQuietDecoder;
         decoderList.Append(decoder, 1);
         EXPECT_TRUE(t.Filled(6060).competitor.IsEmpty());
         EXPECT_EQ(1, t.LinesHolding("Competitor data not found for transponder 6060"));
         // Switching the rental tables off silences the log line for 6061 but must not stop the
         // request to the decoders.
         t.ui().disableFixedDb->setChecked(true);
         EXPECT_TRUE(t.Filled(6061).competitor.IsEmpty());
         EXPECT_EQ(0, t.LinesHolding("Competitor data not found for transponder 6061"));
         // Both passings asked, the second with the rental tables off.
         for (const char* transponder : {"6060", "6061"})
         {
             CEvent request;
             // The queue gives the requests in the order of the passings, 6060 before 6061. ASSERT
             // stops the case when one is missing, so no unfilled event is compared.
             ASSERT_TRUE(decoder->GetOwnQueue().Pop(request)) << transponder;
             EXPECT_EQ(CEvent::CompetitorLookup, request.type);
             EXPECT_EQ(CString(transponder), request.competitor.transponder_1);
         }
     }},
    {"TransponderAboveTwoToThe32",
     [](CEnrichmentTest& t)
     {
         // 4294967419 minus 4294967296 is 123, so the two rows differ only above bit 31. Looking
         // up both numbers shows a cut on either side, in the table's number or in the passing's.
         ASSERT_TRUE(t.AddRow(t.ui().competitors, {{"transponder_1", "123"}, {"firstname", "Low"}}));
         ASSERT_TRUE(t.AddRow(t.ui().competitors, {{"transponder_1", "4294967419"}, {"firstname", "High"}}));
         EXPECT_EQ(CString("High"), t.Filled(kAbove32).competitor.firstname);
         EXPECT_EQ(CString("Low"), t.Filled(123).competitor.firstname);
     }},
    {"ManualPassingOfAnUnknownNumber",
     [](CEnrichmentTest& t)
     {
         // Neither a table nor the run knows number 12, so a competitor is made up from the number
         // itself: the text goes to uid, number and transponder_1, its value 12 to the passing's
         // transponder.
         const CEvent event = t.Manual("12");
         EXPECT_EQ(7u, event.competitor.datasource);
         EXPECT_EQ(CString("12"), event.competitor.uid);
         EXPECT_EQ(CString("12"), event.competitor.number);
         EXPECT_EQ(CString("12"), event.competitor.transponder_1);
         EXPECT_EQ(CString("Manual timing"), event.competitor.firstname);
         EXPECT_EQ(7u, event.decoderInfo.location);
         EXPECT_EQ(1u, event.passing.hitCount);
         EXPECT_EQ(12u, event.passing.transponder);
     }},
    {"ManualPassingOfANumberInTheRun",
     [](CEnrichmentTest& t)
     {
         CLapRecord record;
         record.competitor.number = "12";
         record.competitor.firstname = "Runner";
         // "x" cannot be read as a transponder, so the passing has to take the second one, 880088.
         // The competitor comes from the lap record of the run and not from the made-up manual
         // entry.
         record.competitor.transponder_1 = "x";
         record.competitor.transponder_2 = "880088";
         t.app().raceState.AppendLapRecord(record);
         const CEvent event = t.Manual("12");
         EXPECT_EQ(CString("Runner"), event.competitor.firstname);
         EXPECT_EQ(880088u, event.passing.transponder);
     }},
    {"ManualPassingThatIsNoNumber",
     [](CEnrichmentTest& t)
     {
         // Text that is no number still gets location 7, but nothing after that: the transponder
         // stays 0, the competitor empty, and hitCount is 3 instead of the 1 that a numeric entry
         // gets.
         const CEvent event = t.Manual("abc");
         EXPECT_TRUE(event.competitor.IsEmpty());
         EXPECT_EQ(0u, event.passing.transponder);
         EXPECT_EQ(7u, event.decoderInfo.location);
         EXPECT_EQ(3u, event.passing.hitCount);
     }},
    {"OnlyPassingsWithoutCompetitor",
     [](CEnrichmentTest& t)
     {
         ASSERT_TRUE(t.AddRow(t.ui().competitors, {{"transponder_1", "77"}, {"firstname", "Table"}}));
         // A firstname alone makes the competitor count as present. The look-up is then skipped,
         // although the table has a row for 77 that would give another name.
         CEvent known = t.Passing(77, kNow);
         known.competitor.firstname = "Given";
         t.app().fillEventInfo(known);
         EXPECT_EQ(CString("Given"), known.competitor.firstname);
         // The flag carries a transponder the table knows, so only the event's type can keep the
         // competitor empty.
         CEvent flag = t.Control(CEvent::FlagBlue, kNow);
         flag.passing.transponder = 77;
         t.app().fillEventInfo(flag);
         EXPECT_TRUE(flag.competitor.IsEmpty());
     }},
};

class CFillTest : public CEnrichmentTest, public ::testing::WithParamInterface<SFillCase>
{
};

TEST_P(CFillTest, Case)
{
    GetParam().run(*this);
}

INSTANTIATE_TEST_SUITE_P(Fill, CFillTest, ::testing::ValuesIn(kFillCases),
                         [](const ::testing::TestParamInfo<SFillCase>& info)
                         { return std::string(info.param.name); });

// A rental car's counters after one lap of the given length, and the error lines on the way.
class CCountersTest : public CEnrichmentTest
{
protected:
    void SetUp() override
    {
        // The base class is set up before the table is touched, and the uid is read only once the
        // row exists. A failed ASSERT in SetUp keeps GoogleTest from running the test's body.
        CEnrichmentTest::SetUp();
        ASSERT_TRUE(AddRow(ui().fixedCounters, {{"transponder_1", "8080"}, {"description", "Red kart"}}));
        carUid = Uid(ui().fixedCounters, 0);
    }
    // The lap carries no transponder and no name: the counters find their car by datasource and
    // uid alone. The lap time is in milliseconds.
    CLapRecord Lap(unsigned long long ms, unsigned datasource, const std::string& uid)
    {
        CLapRecord record;
        record.laptime = ms;
        record.competitor.datasource = datasource;
        record.competitor.uid = CString(uid.c_str());
        return record;
    }
    std::string carUid;
};

TEST_F(CCountersTest, FiveMinutesCountOneMillisecondMoreDoesNot)
{
    CTableEditor* cars = ui().fixedCounters;
    // 5 minutes are 5 * 60 * 1000 = 300000 ms, and the limit itself still counts. One lap raises
    // passings by one and each of the four time columns by the lap time.
    app().addFixedCounters(Lap(300000, 5, carUid));
    EXPECT_EQ(1u, Cell(cars, 0, "passings"));
    for (const char* column : {"hours", "counter_1", "counter_2", "counter_3"})
        EXPECT_EQ(300000u, Cell(cars, 0, column)) << column;
    // A lap over the limit is refused as a whole, without cutting it to 5 minutes. The next lap
    // proves it: 2 passings, and 300000 + 45000 = 345000 ms.
    app().addFixedCounters(Lap(300001, 5, carUid));
    EXPECT_EQ(1, LinesHolding("ERROR: Ignore laptime: 300001ms > 5 minutes"));
    app().addFixedCounters(Lap(45000, 5, carUid));
    EXPECT_EQ(2u, Cell(cars, 0, "passings"));
    EXPECT_EQ(345000u, Cell(cars, 0, "counter_3"));
    // Stored, not only shown.
    EXPECT_EQ("2|345000\n", RunCommand("sqlite3 '" + UserFile("rental/Rental") +
                                       "' 'SELECT passings, counter_3 FROM counters'"));
}

TEST_F(CCountersTest, RentalParticipantCountsOnItsCar)
{
    // With datasource 4 the lap's uid is that of the participant's row, not of the car. The car is
    // reached in a second step through the row's fixed_uid.
    ASSERT_TRUE(AddRow(ui().fixed, {{"fixed_uid", carUid.c_str()}, {"firstname", "Renter"}}));
    app().addFixedCounters(Lap(61000, 4, Uid(ui().fixed, 0)));
    EXPECT_EQ(1u, Cell(ui().fixedCounters, 0, "passings"));
    EXPECT_EQ(61000u, Cell(ui().fixedCounters, 0, "hours"));
}

TEST_F(CCountersTest, MissingRowsLeaveTheCountersAsTheyWere)
{
    // An unknown participant ends with its own message before any car is looked for, while uid 0
    // gives two lines. The last case has the uid of a real car but datasource 1, so nothing is
    // counted and nothing reported.
    struct
    {
        unsigned datasource;
        std::string uid;
        std::vector<std::string> lines;
    } cases[] = {
        {4, "987654", {"ERROR: Fixed record not found!"}},
        {5, "0", {"ERROR: fixedCounter_uid is 0", "ERROR: FixedCounter record missing?"}},
        {5, "987654", {"ERROR: FixedCounter record missing?"}},
        {1, carUid, {}},
    };
    for (const auto& c : cases)
    {
        settingswindow::LogLines().clear();
        app().addFixedCounters(Lap(50000, c.datasource, c.uid));
        for (const std::string& line : c.lines)
            EXPECT_EQ(1, LinesHolding(line)) << c.datasource << " " << c.uid << " " << line;
        // The difference is zero only if the listed errors are all the errors of this case; the
        // log was cleared before the call.
        EXPECT_EQ(0, LinesHolding("ERROR:") - static_cast<int>(c.lines.size())) << c.uid;
        EXPECT_EQ(0u, Cell(ui().fixedCounters, 0, "passings"));
    }
}

// Through the pump: the laps of a rental car in a running run reach its counters, at the
// start/finish line only.
TEST_F(CCountersTest, PumpCountsTheLapsOfARunningRun)
{
    // The first passing at 2000 opens the first lap, then 62000 - 2000 = 60000 and 125000 - 62000
    // = 63000, together 123000. Had the intermediate timeline counted as a lap end, the sum would
    // be the same but passings would be 3.
    Queue(Control(CEvent::RunStart, kNow));
    Queue(Passing(8080, kNow + 2000));
    Queue(Passing(8080, kNow + 62000));
    Queue(Passing(8080, kNow + 90000, 7, 1)); // an intermediate timeline
    Queue(Passing(8080, kNow + 125000));
    Pump();
    EXPECT_EQ(2u, Cell(ui().fixedCounters, 0, "passings"));
    EXPECT_EQ(123000u, Cell(ui().fixedCounters, 0, "hours"));
}

TEST_F(CEnrichmentTest, ValidateRefreshesTheCompetitorByUid)
{
    ASSERT_TRUE(AddRow(ui().competitors, {{"firstname", "Fresh"}, {"transponder_2", "4294967419"}}));
    CEvent event = Passing(1, kNow);
    // The row is found by datasource and uid. The passing's own transponder 1 is in no row and
    // gets replaced by the row's number, here from transponder_2 and wider than 32 bits.
    event.competitor.datasource = 1;
    event.competitor.uid = CString(Uid(ui().competitors, 0).c_str());
    event.competitor.firstname = "Stale";
    app().validateEvent(event);
    EXPECT_EQ(CString("Fresh"), event.competitor.firstname);
    EXPECT_EQ(1u, event.competitor.datasource);
    EXPECT_EQ(kAbove32, event.passing.transponder);

    // Without a row for the uid the event keeps its old name and transponder, and the log tells of
    // it once.
    for (unsigned datasource : {1u, 3u})
    {
        CEvent missing = Passing(2, kNow);
        missing.competitor.datasource = datasource;
        missing.competitor.uid = "987654";
        missing.competitor.firstname = "Gone";
        settingswindow::LogLines().clear();
        app().validateEvent(missing);
        EXPECT_EQ(CString("Gone"), missing.competitor.firstname);
        EXPECT_EQ(2u, missing.passing.transponder);
        EXPECT_EQ(1, LinesHolding("Competitor record not found: ")) << datasource;
    }
}

TEST_F(CEnrichmentTest, LogRowsOfTheTransponderFromTheTimeOnTakeTheCompetitor)
{
    // Only the second passing meets both conditions: the first lies before kNow + 1, the third has
    // another transponder, and the flag is no passing.
    Queue(Passing(31, kNow));
    Queue(Passing(31, kNow + 60000));
    Queue(Passing(32, kNow + 70000));
    Queue(Control(CEvent::FlagBlue, kNow + 80000));
    Pump();
    CDriver competitor;
    competitor.datasource = 1;
    competitor.uid = "5";
    competitor.firstname = "Assigned";
    competitor.transponder_2 = "31";
    app().updateLogRows(kNow + 1, competitor);
    const std::vector<CEvent> events = Logged();
    ASSERT_EQ(4u, events.size());
    EXPECT_TRUE(events[0].competitor.IsEmpty());
    EXPECT_EQ(CString("Assigned"), events[1].competitor.firstname);
    EXPECT_TRUE(events[2].competitor.IsEmpty());
    EXPECT_TRUE(events[3].competitor.IsEmpty());

    // Time 0 takes in the whole log and transponder 32 matches the third row, yet a competitor
    // without a firstname must leave it as it was.
    CDriver nameless;
    nameless.transponder_1 = "32";
    nameless.number = "9";
    app().updateLogRows(0, nameless);
    EXPECT_TRUE(Logged()[2].competitor.IsEmpty());
}

} // namespace

namespace
{

// The numbers kept for the look-ups follow every change of a table's rows.
TEST_F(CEnrichmentTest, LookupsFollowTheTablesChanges)
{
    CTableEditor* competitors = ui().competitors;
    ASSERT_TRUE(AddRow(competitors, {{"transponder_1", "111"}, {"firstname", "One"}}));
    EXPECT_EQ(CString("One"), Filled(111).competitor.firstname);
    // This look-up fails before the row exists. A miss that was remembered would still hide the
    // row added next.
    EXPECT_TRUE(Filled(222).competitor.IsEmpty());

    ASSERT_TRUE(AddRow(competitors, {{"transponder_1", "222"}, {"firstname", "Two"}}));
    EXPECT_EQ(CString("Two"), Filled(222).competitor.firstname);

    // The changed cell must do two things: 111 no longer finds the row, and 333 does.
    ASSERT_TRUE(competitors->SetValue(0, CString("transponder_1"), CVariant(CString("333"))));
    EXPECT_TRUE(Filled(111).competitor.IsEmpty());
    EXPECT_EQ(CString("One"), Filled(333).competitor.firstname);

    ASSERT_TRUE(competitors->RemoveRow(1));
    EXPECT_TRUE(Filled(222).competitor.IsEmpty());

    // Written behind the editor's back and reloaded.
    RunCommand("sqlite3 '" + UserFile("competitors/Participants") +
               "' \"UPDATE competitors SET transponder_1 = '444'\"");
    // The command changed the database file without the editor knowing, so the rows have to be
    // read again. Only the row of "One" is left by then, which is why the UPDATE needs no WHERE.
    competitors->Refresh();
    EXPECT_EQ(CString("One"), Filled(444).competitor.firstname);
    EXPECT_TRUE(Filled(333).competitor.IsEmpty());
}

} // namespace
