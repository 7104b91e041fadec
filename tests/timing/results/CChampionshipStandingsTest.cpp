// Championship standings and constructors' points over small seasons built through the race
// records, each compared as a whole table with one worked out by hand.
#include "timing/results/CChampionshipStandings.h"

#include "common/base/CByteArray.h"
#include "common/race/CEvent.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"
#include "common/race/CRunType.h"
#include "common/race/CScoringModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// One competitor's record in a run, in the run's stored order.
struct SEntry
{
    std::string number;
    std::string first;
    std::string surname;
    std::string cls;
    int flag = 0;
    unsigned grid = 0;
    unsigned long long bestLap = 0;
    unsigned datasource = 1;
    std::string chassis;
};

SEntry E(const char* number, const char* first, const char* cls = "", int flag = 0, unsigned grid = 0,
         unsigned long long bestLap = 0)
{
    SEntry e;
    e.number = number;
    e.first = first;
    e.surname = "S";
    e.cls = cls;
    e.flag = flag;
    e.grid = grid;
    e.bestLap = bestLap;
    return e;
}

SEntry Rental(const char* number, const char* first, const char* surname, const char* cls)
{
    SEntry e = E(number, first, cls);
    e.surname = surname;
    e.datasource = 4;
    return e;
}

SEntry Chassis(const char* number, const char* chassis, const char* cls = "")
{
    SEntry e = E(number, number, cls);
    e.chassis = chassis;
    return e;
}

CLapRecord Record(const SEntry& e, unsigned pos)
{
    CLapRecord r;
    r.pos = pos;
    r.grid = e.grid;
    r.flag = e.flag;
    r.bestlaptime = e.bestLap;
    if (e.bestLap)
    {
        r.laptimes.Append(e.bestLap, 1);
        r.lap = 1;
    }
    CDriver& d = r.competitor;
    d.datasource = e.datasource;
    // The same person keeps one uid across runs: number and class name it here.
    d.uid = CString(std::to_string(std::atoi(e.number.c_str()) + (e.cls == "B" ? 1000 : 0) +
                                   (e.datasource == 4 ? 5000 + int(e.first.size()) : 0))
                        .c_str());
    d.number = CString(e.number.c_str());
    d.firstname = CString(e.first.c_str());
    d.surname = CString(e.surname.c_str());
    d.classname = CString(e.cls.c_str());
    d.chassis = CString(e.chassis.c_str());
    return r;
}

CByteArray Run(const std::vector<SEntry>& entries, int kind, const char* name)
{
    if (entries.empty())
        return CByteArray();
    CRaceState run;
    run.runType.type = kind;
    run.runType.sorting = CRunType::Position;
    run.name = CString(name);
    unsigned pos = 0;
    for (const SEntry& e : entries)
        run.AppendLapRecord(Record(e, ++pos));
    return run.toByteArray(0, false);
}

struct SEvent
{
    const char* name;
    std::vector<SEntry> qualify;
    std::vector<SEntry> final;
    bool grid = false;
    const char* date = "2026-05-01";
    long long championship = 1;
    bool constructors = true;
};

CRow EventRow(const SEvent& e)
{
    CRow row;
    row["name"] = CVariant(CString(e.name));
    row["qualify"] = CVariant(Run(e.qualify, CRunType::Qualify, e.name));
    row["final"] = CVariant(Run(e.final, CRunType::Final, e.name));
    row["grid"] = CVariant(e.grid);
    row["date"] = CVariant(CString(e.date));
    row["championship_uid"] = CVariant(e.championship);
    row["constructors"] = CVariant(e.constructors);
    return row;
}

CArray<CRow> EventRows(const std::vector<SEvent>& events)
{
    CArray<CRow> rows;
    for (const SEvent& e : events)
        rows.Append(EventRow(e), 1);
    return rows;
}

// The named cells of every row as text, one line per row.
std::vector<std::vector<std::string>> Table(CRows& rows, const std::vector<const char*>& names)
{
    std::vector<std::vector<std::string>> out;
    for (unsigned i = 0; i < rows.count; ++i)
    {
        std::vector<std::string> line;
        for (const char* name : names)
            line.push_back(rows[i][name].toString().c_str());
        out.push_back(line);
    }
    return out;
}

SChampionshipSettings Settings(const char* name, const char* cls, unsigned scoring, unsigned model,
                               bool acceptAll = false)
{
    SChampionshipSettings s;
    s.name = CString(name);
    s.className = CString(cls);
    s.scoring = scoring;
    s.model = model;
    s.acceptAll = acceptAll;
    return s;
}

std::vector<std::string> Names(const CRow& columns)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < columns.GetCount(); ++i)
        out.push_back(columns.GetColumn(int(i)).GetName().c_str());
    return out;
}

const std::vector<std::string> kFixed = {"pos",   "number", "firstname", "surname", "email",  "nationality",
                                         "class", "club",   "team",      "chassis", "engine"};

std::vector<std::string> With(std::vector<std::string> tail)
{
    std::vector<std::string> all = kFixed;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
}

const int DQ = CEvent::FlagBlack;
} // namespace

// Four Formula 1 events, lowest out: an absent competitor scores nothing, a DQ is kept and the
// next worse result goes, and equal results share the place.
TEST(CChampionshipStandings, Formula1LowestOutDropsTheWorstButNeverADq)
{
    const SEntry A = E("1", "Al"), B = E("2", "Bo"), C = E("3", "Cy"), D = E("4", "Di"), Ed = E("5", "Ed");
    SEntry Edq = Ed;
    Edq.flag = DQ;
    CChampionshipStandings s;
    s.Compute(Settings("F", "", CRunType::Formula1, 1),
              EventRows({{"R1", {}, {A, B, C, Ed, D}},
                         {"R2", {}, {B, A, C, Ed}},
                         {"R3", {}, {A, C, B, D, Edq}},
                         {"R4", {}, {B, C, A, Ed, D}}}));
    EXPECT_EQ(With({"race_0", "race_1", "race_2", "race_3", "total", "final"}), Names(s.columns));
    EXPECT_STREQ("3 Best", s.columns.GetColumn(CString("final")).GetCaption().c_str());
    EXPECT_STREQ("R3", s.columns.GetColumn(CString("race_2")).GetCaption().c_str());
    EXPECT_STREQ("F", s.title.c_str());
    const std::vector<std::vector<std::string>> expected = {
        {"1", "1", "Al", "25", "18", "25", "15", "83", "68"},
        {"1", "2", "Bo", "18", "25", "15", "25", "83", "68"},
        {"3", "3", "Cy", "15", "15", "18", "18", "66", "51"},
        {"4", "5", "Ed", "12", "12", "10 (dq)", "12", "46", "34"},
        {"5", "4", "Di", "10", "0 (dns)", "12", "10", "32", "32"},
    };
    EXPECT_EQ(expected, Table(s.rows, {"pos", "number", "firstname", "race_0", "race_1", "race_2", "race_3",
                                       "total", "final"}));
}

// Karting counts places, lower is better: the winner 0, a DQ two past the field, an absent
// competitor one past it; two lowest out over two events drops nothing and shows no best column.
TEST(CChampionshipStandings, KartingTwoLowestOutOverTwoEventsKeepsEverything)
{
    const SEntry A = E("1", "Al"), B = E("2", "Bo"), C = E("3", "Cy");
    const SEntry Ddq = E("4", "Di", "", DQ);
    CChampionshipStandings s;
    s.Compute(Settings("K", "", CRunType::Karting, 2), EventRows({{"R1", {}, {A, B, C, Ddq}}, {"R2", {}, {B, A}}}));
    EXPECT_EQ(With({"race_0", "race_1", "total"}), Names(s.columns));
    EXPECT_TRUE(s.lowScoreBetter);
    const std::vector<std::vector<std::string>> expected = {
        {"1", "1", "0", "2", "2"},
        {"1", "2", "2", "0", "2"},
        {"3", "3", "3", "3 (dns)", "6"},
        {"4", "4", "6 (dq)", "3 (dns)", "9"},
    };
    EXPECT_EQ(expected, Table(s.rows, {"pos", "number", "race_0", "race_1", "total"}));
}

// IAME Series with qualify, grid and best-lap extras: the cell spells every part, and a dropped
// final keeps its extras in the best-results total.
TEST(CChampionshipStandings, IameExtrasAreShownAndSurviveTheDrop)
{
    const SEntry A = E("1", "Al"), B = E("2", "Bo"), C = E("3", "Cy");
    const SEntry A0 = E("1", "Al", "", 0, 2, 50000), B0 = E("2", "Bo", "", 0, 1, 51000), C0 = E("3", "Cy", "", 0, 3, 52000);
    const SEntry C1 = E("3", "Cy", "", 0, 1, 50000), B1 = E("2", "Bo", "", 0, 2, 52000), A1 = E("1", "Al", "", 0, 3, 51000);
    SEvent first{"R1", {A, B, C}, {B0, A0, C0}};
    first.grid = true;
    SEvent second{"R2", {C, A, B}, {C1, B1, A1}};
    second.grid = true;
    CChampionshipStandings s;
    s.Compute(Settings("I", "", CRunType::IameSeries, 1), EventRows({first, second}));
    EXPECT_STREQ("1 Best", s.columns.GetColumn(CString("final")).GetCaption().c_str());
    const std::vector<std::vector<std::string>> expected = {
        {"1", "3", "Q1+83+G1+B1", "Q3+100+G3+B3", "195", "112"},
        {"2", "2", "Q2+100+G3+B2", "Q1+90+G2+B1", "201", "111"},
        {"3", "1", "Q3+90+G2+B3", "Q2+83+G1+B2", "186", "103"},
    };
    EXPECT_EQ(expected, Table(s.rows, {"pos", "number", "race_0", "race_1", "total", "final"}));
}

// A class championship takes its class only, or every class with "Accept from all classes", or
// every record without a class. Database competitors are one per number and class; a rental
// competitor is matched by name and shown without number.
TEST(CChampionshipStandings, ClassesNumbersAndRentalNames)
{
    const SEntry A5 = E("5", "Ann", "A"), B5 = E("5", "Bob", "B"), A7 = E("7", "Cid", "A");
    const SEntry dan0 = Rental("11", "Dan", "Driver", "A"), dan1 = Rental("12", "Dan", "Driver", "A");
    const CArray<CRow> events = EventRows({{"R1", {}, {A5, B5, A7, dan0}}, {"R2", {}, {dan1, A7, B5, A5}}});
    struct SCase
    {
        const char* cls;
        bool acceptAll;
        const char* title;
        std::vector<std::vector<std::string>> expected;
    };
    const std::vector<SCase> cases = {
        {"A", false, "Cup / A",
         {{"1", "5", "Ann", "A", "25", "15", "40"},
          {"1", "", "Dan", "A", "15", "25", "40"},
          {"3", "7", "Cid", "A", "18", "18", "36"}}},
        {"A", true, "Cup / A",
         {{"1", "5", "Ann", "A", "25", "12", "37"},
          {"1", "", "Dan", "A", "12", "25", "37"},
          {"3", "5", "Bob", "B", "18", "15", "33"},
          {"3", "7", "Cid", "A", "15", "18", "33"}}},
        {"", false, "Cup",
         {{"1", "5", "Ann", "A", "25", "12", "37"},
          {"1", "", "Dan", "A", "12", "25", "37"},
          {"3", "5", "Bob", "B", "18", "15", "33"},
          {"3", "7", "Cid", "A", "15", "18", "33"}}},
    };
    for (const SCase& c : cases)
    {
        CChampionshipStandings s;
        s.Compute(Settings("Cup", c.cls, CRunType::Formula1, 0, c.acceptAll), events);
        EXPECT_STREQ(c.title, s.title.c_str());
        EXPECT_EQ(c.expected, Table(s.rows, {"pos", "number", "firstname", "class", "race_0", "race_1", "total"}))
            << c.cls << " " << c.acceptAll;
    }
}

// The title joins the name and the class with " / " only when both are set.
TEST(CChampionshipStandings, TitleHasNoSeparatorForAPartThatIsNotSet)
{
    const SEntry A = E("1", "Al", "A");
    const CArray<CRow> events = EventRows({{"R1", {}, {A}}});
    const struct
    {
        const char* name;
        const char* cls;
        const char* title;
    } cases[] = {{"Cup", "A", "Cup / A"}, {"Cup", "", "Cup"}, {"", "A", "A"}, {"", "", ""}};
    for (const auto& c : cases)
    {
        CChampionshipStandings s;
        s.Compute(Settings(c.name, c.cls, CRunType::Formula1, 0, true), events);
        EXPECT_STREQ(c.title, s.title.c_str()) << "name '" << c.name << "' class '" << c.cls << "'";
    }
}

// Number and class are compared without case: "a" and "A" are one class, one competitor.
TEST(CChampionshipStandings, NumberAndClassMatchWithoutCase)
{
    const SEntry lower = E("5x", "Ann", "a"), upper = E("5X", "Ann", "A"), other = E("6", "Bo", "A");
    CChampionshipStandings s;
    s.Compute(Settings("Cup", "", CRunType::Formula1, 0), EventRows({{"R1", {}, {lower, other}}, {"R2", {}, {upper, other}}}));
    const std::vector<std::vector<std::string>> expected = {
        {"1", "5X", "A", "25", "25", "50"},
        {"2", "6", "A", "18", "18", "36"},
    };
    EXPECT_EQ(expected, Table(s.rows, {"pos", "number", "class", "race_0", "race_1", "total"}));
}

// The user's model: its own points, qualify points and DNS offset.
TEST(CChampionshipStandings, UserModelScoresFromItsTables)
{
    const CScoringModel saved = g_userScoringModel;
    CScoringModel model;
    model.name = CString("Club");
    model.finalPoints = CArray<unsigned int>();
    for (unsigned p : {20u, 15u, 10u, 5u})
        model.finalPoints.Append(p, 1);
    for (unsigned p : {2u, 1u})
        model.qualifyingPoints.Append(p, 1);
    model.dnsPenalty = 1;
    model.dsqPenalty = 2;
    g_userScoringModel = model;
    const SEntry A = E("1", "Al"), B = E("2", "Bo"), C = E("3", "Cy");
    CChampionshipStandings s;
    s.Compute(Settings("U", "", CRunType::UserDefined, 0), EventRows({{"R1", {B, A}, {A, B, C}}, {"R2", {}, {C, A}}}));
    g_userScoringModel = saved;
    const std::vector<std::vector<std::string>> expected = {
        {"1", "1", "Q1+20", "15", "36"},
        {"2", "3", "10", "20", "30"},
        {"3", "2", "Q2+15", "0 (dns)", "17"},
    };
    EXPECT_EQ(expected, Table(s.rows, {"pos", "number", "race_0", "race_1", "total"}));
}

// An event with only a final scores it; a final that does not read leaves its competitors
// absent; a row with neither run gets no column; no settings give no title.
TEST(CChampionshipStandings, OnlyFinalUnreadableFinalAndEmptyRows)
{
    const SEntry A = E("1", "Al"), B = E("2", "Bo");
    CArray<CRow> events = EventRows({{"R1", {}, {A, B}}, {"R2", {}, {B, A}}, {"R3", {}, {}}});
    CByteArray damaged = events[1]["final"].toByteArray();
    damaged.count = damaged.count / 2;
    events[1]["final"] = CVariant(damaged);
    CChampionshipStandings s;
    s.Compute(SChampionshipSettings(), events);
    EXPECT_STREQ("", s.title.c_str());
    EXPECT_EQ(With({"race_0", "race_1", "total"}), Names(s.columns));
    // Karting: the winner 0, the second 2; absent from an unreadable final: one past no one.
    const std::vector<std::vector<std::string>> expected = {
        {"1", "1", "0", "1 (dns)", "1"},
        {"2", "2", "2", "1 (dns)", "3"},
    };
    EXPECT_EQ(expected, Table(s.rows, {"pos", "number", "race_0", "race_1", "total"}));
}

namespace
{
SConstructorSettings Constructors(int scoring, unsigned rows, bool qualify)
{
    SConstructorSettings c;
    c.field = 0;
    c.scoringMode = scoring;
    c.rowsPerEvent = rows;
    c.withQualify = qualify;
    c.constructorCaption = CString("Chassis");
    return c;
}

CArray<CRow> Championships(const std::vector<std::pair<long long, const char*>>& list)
{
    CArray<CRow> rows;
    for (const auto& c : list)
    {
        CRow row;
        row["uid"] = CVariant(c.first);
        row["class"] = CVariant(CString(c.second));
        row["nonqualified"] = CVariant(false);
        rows.Append(row, 1);
    }
    return rows;
}
} // namespace

// At most constrRows results per constructor and event; a competitor without chassis adds
// nothing; two championships on one date share its column.
TEST(CConstructorsPoints, CountsTheBestRowsPerEventAndSharesDates)
{
    const SEntry a1 = Chassis("1", "Alpha"), a2 = Chassis("2", "alpha"), a3 = Chassis("3", "Alpha"),
                 b4 = Chassis("4", "Beta"), none = Chassis("6", ""), a5 = Chassis("5", "Alpha");
    SEvent one{"R1", {}, {a1, b4, a2, none, a3, a5}};
    SEvent two{"R2", {}, {b4, a1}};
    two.championship = 2;
    SEvent later{"R3", {}, {a2, b4}};
    later.date = "2026-06-01";
    SEvent off{"R4", {}, {b4}};
    off.constructors = false;
    CConstructorsPoints c;
    c.Compute(Constructors(CRunType::Formula1, 2, false), Championships({{1, ""}, {2, ""}}),
              EventRows({one, two, later, off}));
    EXPECT_EQ((std::vector<std::string>{"pos", "constructor", "score_0", "score_1", "total"}), Names(c.columns));
    EXPECT_STREQ("2026-05-01", c.columns.GetColumn(CString("score_0")).GetCaption().c_str());
    EXPECT_STREQ("Constructors results", c.title.c_str());
    // 2026-05-01: Alpha 25 + 15 (R1, two rows) + 18 (R2); Beta 18 + 25. 2026-06-01: Alpha 25, Beta 18.
    const std::vector<std::vector<std::string>> expected = {
        {"1", "Alpha", "58", "25", "83"},
        {"2", "Beta", "43", "18", "61"},
    };
    EXPECT_EQ(expected, Table(c.rows, {"pos", "constructor", "score_0", "score_1", "total"}));
}

// The qualify points go to the constructor of the competitor who earned them, whatever the
// order of the qualify; positions are those of the whole run with a class; Karting reversed
// gives n + 1 - p.
TEST(CConstructorsPoints, QualifyFollowsTheCompetitorAndKartingCountsDown)
{
    const SEntry a1 = Chassis("1", "Alpha", "A"), b2 = Chassis("2", "Beta", "A"), x3 = Chassis("3", "Gamma", "X");
    // IAME: qualify 3, 2, 1; the final's winner qualified second.
    CConstructorsPoints iame;
    iame.Compute(Constructors(CRunType::IameSeries, 1, true), Championships({{1, "A"}}),
                 EventRows({{"R1", {b2, a1}, {a1, b2}}}));
    const std::vector<std::vector<std::string>> iameExpected = {
        {"1", "Alpha", "102", "102"},
        {"2", "Beta", "93", "93"},
    };
    EXPECT_EQ(iameExpected, Table(iame.rows, {"pos", "constructor", "score_0", "total"}));

    // Class A of a final X, A, A: positions 2 and 3 of the whole run over two class records.
    CConstructorsPoints karting;
    karting.Compute(Constructors(CRunType::Karting, 1, false), Championships({{1, "A"}}),
                    EventRows({{"R1", {}, {x3, a1, b2}}}));
    const std::vector<std::vector<std::string>> kartingExpected = {
        {"1", "Alpha", "1", "1"},
        {"2", "Beta", "0", "0"},
    };
    EXPECT_EQ(kartingExpected, Table(karting.rows, {"pos", "constructor", "score_0", "total"}));
}

TEST(CConstructorsPoints, NoScoringModelGivesAnEmptyTable)
{
    CConstructorsPoints c;
    c.Compute(Constructors(-1, 2, false), Championships({{1, ""}}), EventRows({{"R1", {}, {Chassis("1", "Alpha")}}}));
    EXPECT_EQ(0u, c.rows.count);
    EXPECT_EQ(0u, c.columns.GetCount());
}
