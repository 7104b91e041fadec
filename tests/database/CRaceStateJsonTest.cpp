// The JSON forms of the race state and the run type, read back by Python's json module,
// json.tool and jq, and by the race state's own reader.

#include <gtest/gtest.h>

#include <time.h>

#include <string>
#include <vector>

#include "common/base/CByteArray.h"
#include "common/race/CRaceState.h"
#include "common/race/CRunType.h"
#include "common/script/CElement.h"
#include "tests/base/LogCapture.h"
#include "tests/base/ZoneScope.h"
#include "tests/database/JsonKit.h"
#include "tests/race/RaceScenario.h"

using namespace scenario;

namespace {

std::string Text(const CByteArray& bytes)
{
    // The length comes from count, so the bytes need no terminator and a NUL inside them would
    // still be seen by the JSON readers.
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

std::string Str(const CString& text)
{
    return std::string(text.c_str());
}

CByteArray Bytes(const std::string& text)
{
    // Takes the length from the string, so texts with a NUL inside reach the reader whole; the 1
    // MB and 16 MB texts used below fit the unsigned count.
    return CByteArray(text.data(), static_cast<unsigned int>(text.size()));
}

// The time texts, written here from the milliseconds without the date-time class.
std::string LapText(unsigned long long ms)
{
    // Minutes appear only when they are not zero, and whole hours are dropped: 5123 gives
    // "05:123", 65123 gives "01:05:123" and 3600000 gives "00:000". The milliseconds follow a
    // colon, not a point.
    char out[32];
    const unsigned long long m = (ms / 60000) % 60, s = (ms / 1000) % 60, z = ms % 1000;
    if (m)
        snprintf(out, sizeof out, "%02llu:%02llu:%03llu", m, s, z);
    else
        snprintf(out, sizeof out, "%02llu:%03llu", s, z);
    return out;
}

std::string RaceText(unsigned long long ms)
{
    // Unlike a lap text, a race text has its minutes even when they are zero, and gains hours when
    // there are some: 0 gives "00:00:000", 65123 gives "01:05:123" and 3665123 gives
    // "01:01:05:123".
    char out[32];
    const unsigned long long h = ms / 3600000, m = (ms / 60000) % 60, s = (ms / 1000) % 60, z = ms % 1000;
    if (h)
        snprintf(out, sizeof out, "%02llu:%02llu:%02llu:%03llu", h, m, s, z);
    else
        snprintf(out, sizeof out, "%02llu:%02llu:%03llu", m, s, z);
    return out;
}

std::string LocalDate(unsigned long long ms)
{
    // The milliseconds are cut off, not rounded. The result depends on the time zone of the
    // process, so a test that compares dates sets a ZoneScope before it makes the document.
    const time_t seconds = static_cast<time_t>(ms / 1000);
    struct tm parts;
    localtime_r(&seconds, &parts);
    char out[32];
    strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &parts);
    return out;
}

// Competitor names that a careless writer would turn into broken JSON.
const std::vector<SKart> Karts = {
    {"7", 1007, "Doe"},
    {"12", 1012, "O\"Brien"},
    {"33", 1033, "Back\\slash \x01\t/"},
    {"41", 1041, "\xc3\x9cmit \xf0\x9f\x98\x80"},
};

// Four karts over two intermediate timelines, a pit visit and penalties.
const std::vector<SRow> RaceRun = {
    Command(1000, CEvent::RunPrepared),
    Command(5000, CEvent::RunStart),
    Pass(10000, 0, StartsLap),   Pass(11000, 1, StartsLap),   Pass(12000, 2, StartsLap),
    Pass(13000, 3, StartsLap),
    Pass(20000, 0, NoLap, 1),    Pass(22000, 1, NoLap, 1),    Pass(23000, 2, NoLap, 1),
    Pass(32000, 0, NoLap, 2),    Pass(34500, 1, NoLap, 2),    Pass(35500, 2, NoLap, 2),
    Pass(40000, 0, CountsLap),   Pass(43000, 1, CountsLap),   Pass(45000, 2, CountsLap),
    Pass(47000, 3, CountsLap),
    ForKart(48000, CEvent::TimePenalty, 1, 5),
    Pass(49500, 0, NoLap, 1),    Pass(54000, 1, NoLap, 1),
    PitIn(55000, 2),
    Pass(61000, 0, NoLap, 2),    Pass(65000, 1, NoLap, 2),
    ForKart(66000, CEvent::PositionPenalty, 0, 2),
    Pass(70500, 0, CountsLap),   Pass(73500, 1, CountsLap),   Pass(80000, 3, CountsLap),
    Pass(101000, 0, CountsLap),  Pass(104000, 1, CountsLap),
    Command(110000, CEvent::RunStop),
};

// A run over the four karts whose header fields are already filled. The constructor leaves the
// race unstarted, so each test decides how far to play the events and whether to call Decorate.
struct SRace {
    SRace() : run(Karts)
    {
        // These settings come back as numbers in the detailed header: duration type 1, duration
        // 10, sorting 2 and type 3. Changing one here means changing the literal values that the
        // detailed test expects.
        run.state.runType.durationType = CRunType::Laps;
        run.state.runType.defaultValue = 10;
        run.state.runType.sorting = CRunType::TotalTime;
        run.state.runType.type = CRunType::Final;
        run.state.runType.name = "Final";
        // The quotes here, the backslash in the track and the comma in the length are there to be
        // escaped or kept as text; unescaped, the first two would break the document and the
        // length would not survive as a number.
        run.state.name = "Final \"A\"";
        run.state.group = "3";
        run.state.heat = "2";
        run.state.track = "Ring \\ North";
        run.state.length = "1200,5";
    }
    // The competitor data that passings do not carry, put into the records directly.
    void Decorate()
    {
        // Works on the records that exist at the moment, through references into the state, so it
        // has to be called after the events that create them and again after more events have been
        // played.
        for (unsigned int i = 0; i < run.state.lapRecords.Count(); ++i) {
            CDriver& c = run.state.lapRecords[i].competitor;
            const std::string number = Str(c.number);
            c.nationality = "NL";
            c.club = "Club \"1\"";
            c.team = "T\nE";
            c.comp_license = "L-" + c.number;
            c.chassis = "Chassis";
            c.engine = "Engine";
            c.email = c.number + "@example.org";
            c.racinggroup = "G";
            // Karts 7 and 12 differ only in the case of the class name. They must count as one
            // class for the position within the class, while the written class keeps its own
            // spelling.
            c.classname = number == "7" ? "KZ2" : number == "12" ? "kz2" : "OK";
            // Data source 5 makes kart 33 a rental one in the sense of IsDataSource4or5, which is
            // what turns on the rental member of a detailed header in mode 0.
            if (number == "33")
                c.datasource = 5;
        }
    }
    CRun run;
};

std::string RecordKey(const CLapRecord& r)
{
    // Record keys of toJson count from 0 while ruid counts from 1. This holds only for a numbered
    // record: with ruid 0 the unsigned subtraction would wrap round, and the writer leaves such
    // records out.
    return "/records/record_" + std::to_string(r.ruid - 1);
}

// The tables list key and kind in document order and are compared as whole vectors, so a key that
// moves, is added or changes its kind fails. "location:?" stands for text or integer, because the
// kind of that value depends on where the kart is.
const std::vector<std::string> Base = {
    "pos:int", "transponder:str", "number:str", "nationality:str", "datasource:int", "uid:str",
    "regid:str", "driver:str", "chassis:str", "engine:str", "class:str", "group:str", "grid:int",
    "time:str", "lap:int", "timeline:str", "location:?", "laptime:str", "bestlap:int",
    "bestlaptime:str", "sbestlaptime:str", "firstname:str", "surname:str"};
const std::vector<std::string> Details = {
    "license:str", "posinclass:int", "club:str", "team:str", "gridpenalty:int", "timepenalty:int",
    "penalty:str", "gap:str", "diff:str", "theoreticalbest:str", "laptimes:array",
    "positions:array", "bestsectors:array", "bestsectorlap:array", "leaderLap:array"};
// This document is for frequent updates and differs from the one above in more than its length:
// timeline and location are plain integers here, and pit and moving are members of their own.
const std::vector<std::string> Changed = {
    "pos:int", "time:str", "lap:int", "timeline:int", "location:int", "pit:int", "moving:int",
    "penalties:str", "laptime:str", "bestlap:int", "bestlaptime:str", "sbestlaptime:str", "gap:str",
    "diff:str"};
const std::vector<std::string> Competitor = {
    "number:str", "firstname:str", "surname:str", "nationality:str", "driver:str", "chassis:str",
    "engine:str", "class:str", "grid:int", "club:str", "team:str", "email:str"};

std::vector<std::string> HeaderKeys(bool full, bool details, bool rental)
{
    // Without the full flag these three counts are the whole header, whatever the other flags say.
    std::vector<std::string> keys = {"version:str", "number:int", "lapRecordCount:int"};
    // The two full forms use the same key for different things: "type" is the number of the run
    // type in a detailed header, next to "typename", and the name itself in the other one. The
    // name of the run also sits at another place in each.
    if (full && details) {
        for (const char* k : {"name:str", "type:int", "typename:str", "start:str", "stop:str", "laps:int"})
            keys.push_back(k);
        if (rental)
            keys.push_back("rental:str");
    }
    if (full && !details)
        for (const char* k : {"type:str", "base:int", "mode:int"})
            keys.push_back(k);
    if (full) {
        for (const char* k : {"duration:int", "dtype:int", "sorting:int", "track:str", "length:str"})
            keys.push_back(k);
        // A detailed header has the name after the counts already.
        if (!details)
            keys.push_back("name:str");
        for (const char* k : {"group:str", "heat:str"})
            keys.push_back(k);
    }
    return keys;
}

// The key kinds of a record of toJson, "location" standing for its text-or-integer kind.
std::vector<std::string> Shape(const CJsonCheck& check, const std::string& path)
{
    // Only the two kinds that location may have are folded into the placeholder. Any other kind
    // stays as it is and fails the comparison with the table.
    std::vector<std::string> kinds = check.KeyKinds(path);
    for (std::string& k : kinds)
        if (k == "location:str" || k == "location:int")
            k = "location:?";
    return kinds;
}

std::vector<std::string> Sectors(unsigned int count, bool withBests)
{
    // The keys go sector by sector, not kind by kind: with bests, two sectors give sector1,
    // bsector1, S1, sector2, bsector2, S2. Without bests only the sectorN keys remain, as in the
    // document of changed records.
    std::vector<std::string> keys;
    for (unsigned int n = 1; n <= count; ++n) {
        keys.push_back("sector" + std::to_string(n) + ":str");
        if (withBests) {
            keys.push_back("bsector" + std::to_string(n) + ":str");
            keys.push_back("S" + std::to_string(n) + ":str");
        }
    }
    return keys;
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    // The first list is taken by value, so the shared tables Base and Changed are not altered by
    // the insertion.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Checks every document the state gives against the readers and the key tables.
void CheckDocuments(CRaceState& state, unsigned long long since)
{
    // What the documents should hold is worked out here from a copy of the records, before the
    // writers are asked. A since of 0 means every record; otherwise a record counts as changed
    // only if its timestamp is strictly greater.
    CArray<CLapRecord> records;
    state.GetLapRecords(records);
    const unsigned int sectors = state.GetBestSectorCount();
    unsigned int changed = 0;
    bool rentalAmongChanged = false;
    for (unsigned int i = 0; i < records.count; ++i)
        if (since == 0 || records[i].timestamp > since) {
            ++changed;
            // Only changed records matter for the rental member: a rental kart that has not
            // changed since the given time does not turn it on.
            rentalAmongChanged = rentalAmongChanged || records[i].competitor.IsDataSource4or5();
        }

    // Goes through all header and details flags, with the three modes only where both are set,
    // which makes six documents: one for each of three flag pairs and three for the last pair.
    for (int header = 0; header < 2; ++header)
        for (int details = 0; details < 2; ++details)
            // The rental mode shows only in a detailed header.
            for (int mode = 0; mode < (header && details ? 3 : 1); ++mode) {
                SCOPED_TRACE("since " + std::to_string(since) + " header " + std::to_string(header) +
                             " details " + std::to_string(details) + " mode " + std::to_string(mode));
                const std::string text = Text(state.toJson(since, header, details, mode));
                // With nothing to report and no header wanted the writer gives no bytes at all,
                // not an empty object, so this case must leave the loop before the text is parsed.
                if (changed == 0 && !header) {
                    EXPECT_EQ("", text);
                    continue;
                }
                const CJsonCheck check(text);
                ASSERT_TRUE(check.Valid()) << check.Error() << "\n" << text;
                // Mode 1 forces the member, mode 0 adds it when a changed record comes from a
                // rental source, and mode 2 leaves it out. With no changed record none of the
                // modes gives it.
                const bool rental = changed > 0 && (mode == 1 || (mode == 0 && rentalAmongChanged));
                EXPECT_EQ(HeaderKeys(header, details, rental), check.KeyKinds("/header"));
                // The records object is left out completely when it would be empty, so the top
                // level then has the header alone.
                EXPECT_EQ(changed ? 2u : 1u, check.Keys("").size());
                unsigned int seen = 0;
                for (unsigned int i = 0; i < records.count; ++i) {
                    const CLapRecord& r = records[i];
                    if (since != 0 && r.timestamp <= since)
                        continue;
                    ++seen;
                    const std::string path = RecordKey(r);
                    // The position is the zero-based index in the whole list, not among the
                    // changed records. If only the third record changed, its pos is still 2.
                    EXPECT_EQ(std::to_string(i), check.Value(path + "/pos"));
                    // Details and sectors exclude each other: a detailed record has the arrays, a
                    // plain one the sector keys for as many sectors as the run has a best time
                    // for.
                    EXPECT_EQ(details ? Join(Base, Details) : Join(Base, Sectors(sectors, true)),
                              Shape(check, path));
                }
                // Counts the keys as well, so a record that was written although it had not
                // changed is noticed; the loop above looks only at those that should be there.
                EXPECT_EQ(changed, check.Has("/records") ? check.Keys("/records").size() : 0u);
                EXPECT_EQ(changed, seen);
            }

    const std::string text = Text(state.changedRecordsToJson(since));
    if (changed == 0) {
        EXPECT_EQ("", text);
    } else {
        const CJsonCheck check(text);
        ASSERT_TRUE(check.Valid()) << check.Error() << "\n" << text;
        EXPECT_EQ(std::vector<std::string>{"records"}, check.Keys(""));
        for (unsigned int i = 0; i < records.count; ++i) {
            const CLapRecord& r = records[i];
            if (since != 0 && r.timestamp <= since)
                continue;
            // These keys use the id of the competitor, whereas toJson uses the ruid less one. A
            // reader that merges the two documents cannot match records by key.
            const std::string path = "/records/record_" + std::to_string(r.competitor.GetId());
            EXPECT_EQ(Join(Changed, Sectors(sectors, false)), check.KeyKinds(path));
            EXPECT_EQ(std::to_string(i), check.Value(path + "/pos"));
            // The stored location is written unchanged here. The mapping to "1" to "3", 4 or 7
            // belongs to toJson alone.
            EXPECT_EQ(std::to_string(r.location), check.Value(path + "/location"));
            EXPECT_EQ(r.inPit ? "1" : "0", check.Value(path + "/pit"));
            EXPECT_EQ(r.onTrack ? "1" : "0", check.Value(path + "/moving"));
            EXPECT_EQ(std::to_string(r.lap), check.Value(path + "/lap"));
        }
    }

    // The database document has no since: it lists all competitors each time, in list order, under
    // the full header without details.
    const CJsonCheck database(Text(state.raceDatabaseToJson()));
    ASSERT_TRUE(database.Valid()) << database.Error();
    bool anyRental = false;
    for (unsigned int i = 0; i < records.count; ++i)
        anyRental = anyRental || records[i].competitor.IsDataSource4or5();
    EXPECT_EQ(HeaderKeys(true, false, false), database.KeyKinds("/header"));
    // As with the records, the competitors object is missing rather than empty when the run has
    // none.
    EXPECT_EQ(records.count, database.Has("/competitors") ? database.Keys("/competitors").size() : 0u);
    for (unsigned int i = 0; i < records.count; ++i) {
        const std::string path = "/competitors/record_" + std::to_string(records[i].competitor.GetId());
        EXPECT_EQ(Competitor, database.KeyKinds(path));
        EXPECT_EQ(PyQuoted(Str(records[i].competitor.surname)), database.Value(path + "/surname"));
    }

    const CJsonCheck header(Text(state.raceHeaderToJson()));
    ASSERT_TRUE(header.Valid()) << header.Error();
    EXPECT_EQ(std::vector<std::string>{"header"}, header.Keys(""));
    EXPECT_EQ(HeaderKeys(true, false, false), header.KeyKinds("/header"));
}

}  // namespace

TEST(CRaceStateJsonTest, EveryDocumentOfARunIsValidJsonWithTheListedKeysAndKinds)
{
    SRace race;
    // With no event played yet, this covers a prepared race before its first passing.
    CheckDocuments(race.run.state, 0); // before anything happened
    // The first stop falls inside the run, after the second intermediate passings and before the
    // first completed laps at 40000. The second lies beyond the last event, so the rest is played.
    const long long stops[] = {36000, 1LL << 60};
    unsigned long long since = 0;
    for (long long until : stops) {
        race.run.RunTo(RaceRun, until);
        race.Decorate();
        CheckDocuments(race.run.state, 0);
        // In the first round since is still 0 and the call would repeat the one before. In the
        // second it holds the race time of the first stop, so only records touched after that are
        // expected.
        if (since != 0)
            CheckDocuments(race.run.state, since);
        since = race.run.state.GetRaceTime();
    }
    // Two intermediate timelines and the finish divide a lap into three sectors. Without this
    // check, a run that lost its sectors would make the sector key comparisons pass with nothing
    // in them.
    EXPECT_EQ(3u, race.run.state.GetBestSectorCount());
    // No record can have a timestamp above the current race time, so the strict comparison selects
    // none and the forms without a header must be empty.
    CheckDocuments(race.run.state, race.run.state.GetRaceTime()); // nothing changed since
}

TEST(CRaceStateJsonTest, DetailedDocumentGivesBackTheRecordsValues)
{
    // Set before the document is made, since both the writer and LocalDate turn milliseconds into
    // local time. A fixed zone with summer time makes the result the same on every machine.
    ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    SRace race;
    race.run.RunAll(RaceRun);
    race.Decorate();
    CRaceState& state = race.run.state;
    const CJsonCheck check(Text(state.toJson(0, true, true, 0)));
    ASSERT_TRUE(check.Valid()) << check.Error();

    // The version is a JSON text, with quotes, and the reader insists on that; a bare 3 is
    // refused.
    EXPECT_EQ("\"3\"", check.Value("/header/version"));
    EXPECT_EQ(std::to_string(state.runNumber), check.Value("/header/number"));
    EXPECT_EQ("4", check.Value("/header/lapRecordCount"));
    // Shows that the path lookup answers "missing" for an absent member. The comparisons with
    // "missing" further down rely on this.
    EXPECT_EQ("missing", check.Value("/header/"));
    EXPECT_EQ(PyQuoted("Final \"A\""), check.Value("/header/name"));
    EXPECT_EQ("3", check.Value("/header/type"));
    EXPECT_EQ("\"Final\"", check.Value("/header/typename"));
    EXPECT_EQ("\"" + LocalDate(state.firstStartTime) + "\"", check.Value("/header/start"));
    EXPECT_EQ("\"" + LocalDate(state.stopTime) + "\"", check.Value("/header/stop"));
    EXPECT_EQ(std::to_string(state.GetLapCount()), check.Value("/header/laps"));
    EXPECT_EQ("\"true\"", check.Value("/header/rental")); // kart 33 has data source 5
    EXPECT_EQ("10", check.Value("/header/duration"));
    EXPECT_EQ("1", check.Value("/header/dtype"));
    EXPECT_EQ("2", check.Value("/header/sorting"));
    EXPECT_EQ(PyQuoted("Ring \\ North"), check.Value("/header/track"));
    EXPECT_EQ("\"1200,5\"", check.Value("/header/length"));

    CArray<CLapRecord> records;
    state.GetLapRecords(records);
    ASSERT_EQ(4u, records.count);
    for (unsigned int i = 0; i < records.count; ++i) {
        const CLapRecord& r = records[i];
        const CDriver& c = r.competitor;
        const std::string p = RecordKey(r);
        SCOPED_TRACE(p);
        EXPECT_EQ(PyQuoted(Str(c.transponder_1)), check.Value(p + "/transponder"));
        EXPECT_EQ(PyQuoted(Str(c.number)), check.Value(p + "/number"));
        EXPECT_EQ(PyQuoted(Str(c.surname)), check.Value(p + "/surname"));
        EXPECT_EQ(PyQuoted("Test " + Str(c.surname)), check.Value(p + "/driver"));
        EXPECT_EQ(PyQuoted(Str(c.classname)), check.Value(p + "/class"));
        EXPECT_EQ(PyQuoted("T\nE"), check.Value(p + "/team"));
        EXPECT_EQ(std::to_string(c.datasource), check.Value(p + "/datasource"));
        EXPECT_EQ(std::to_string(r.grid), check.Value(p + "/grid"));
        // The document gives the time since the start reference of the record, not the stored
        // clock time, so a reader cannot get the absolute time back from it.
        EXPECT_EQ("\"" + RaceText(r.time - r.startReference) + "\"", check.Value(p + "/time"));
        // Quoted here, although the same value is a plain integer in the document of changed
        // records.
        EXPECT_EQ("\"" + std::to_string(r.timeline) + "\"", check.Value(p + "/timeline"));
        EXPECT_EQ("\"" + LapText(r.laptime) + "\"", check.Value(p + "/laptime"));
        EXPECT_EQ("\"" + LapText(r.bestlaptime) + "\"", check.Value(p + "/bestlaptime"));
        EXPECT_EQ("\"" + LapText(r.secondbestlaptime) + "\"", check.Value(p + "/sbestlaptime"));
        EXPECT_EQ("\"" + LapText(r.gap) + "\"", check.Value(p + "/gap"));
        EXPECT_EQ("\"" + LapText(r.diff) + "\"", check.Value(p + "/diff"));
        EXPECT_EQ("\"" + LapText(r.theoreticalbest) + "\"", check.Value(p + "/theoreticalbest"));
        EXPECT_EQ(std::to_string(r.timepenalty), check.Value(p + "/timepenalty"));
        EXPECT_EQ(std::to_string(r.gridpenalty), check.Value(p + "/gridpenalty"));
        EXPECT_EQ(PyQuoted(Str(r.PenaltiesToString(false, state.GetLapCount()))), check.Value(p + "/penalty"));
        // For an array the lookup gives the number of elements. The check is fatal because the
        // loop that follows asks for each index.
        ASSERT_EQ(std::to_string(r.laptimes.count), check.Value(p + "/laptimes"));
        for (unsigned int k = 0; k < r.laptimes.count; ++k)
            EXPECT_EQ("\"" + LapText(r.laptimes[k]) + "\"", check.Value(p + "/laptimes[" + std::to_string(k) + "]"));
        ASSERT_EQ(std::to_string(r.positions.count), check.Value(p + "/positions"));
        for (unsigned int k = 0; k < r.positions.count; ++k)
            EXPECT_EQ(std::to_string(r.positions[k]), check.Value(p + "/positions[" + std::to_string(k) + "]"));
        ASSERT_EQ(std::to_string(r.bestsectors.count), check.Value(p + "/bestsectors"));
        for (unsigned int k = 0; k < r.bestsectors.count; ++k)
            EXPECT_EQ("\"" + LapText(r.bestsectors[k]) + "\"",
                      check.Value(p + "/bestsectors[" + std::to_string(k) + "]"));
        EXPECT_EQ(std::to_string(r.leaderLap.count), check.Value(p + "/leaderLap"));
        EXPECT_EQ(std::to_string(r.bestsectorlap.count), check.Value(p + "/bestsectorlap"));
    }
    // Positions within the class: KZ2 and kz2 count together, in list order.
    unsigned int kz = 0;
    // The expected places are counted by hand while walking the list: the first of the two KZ2
    // karts gets 1 and the second 2, whichever is ahead. Karts of class OK are passed over and do
    // not raise the counter.
    for (unsigned int i = 0; i < records.count; ++i) {
        const std::string cls = Str(records[i].competitor.classname);
        const std::string expected = cls == "OK" ? "" : std::to_string(++kz);
        if (!expected.empty())
            EXPECT_EQ(expected, check.Value(RecordKey(records[i]) + "/posinclass"));
    }
    // Makes sure both karts took part; had the class names not been set, the loop above would have
    // compared nothing.
    EXPECT_EQ(2u, kz);
}

TEST(CRaceStateJsonTest, DocumentWithoutDetailsCarriesTheSectorsOfTheRun)
{
    SRace race;
    race.run.RunAll(RaceRun);
    CRaceState& state = race.run.state;
    const CJsonCheck check(Text(state.toJson(0, true, false, 0)));
    ASSERT_TRUE(check.Valid()) << check.Error();
    EXPECT_EQ("\"Final\"", check.Value("/header/type"));
    EXPECT_EQ(std::to_string(state.runState), check.Value("/header/mode"));
    // The base is the time since the first start by the clock of the run. The expected value is
    // taken from that same clock after the document was written, so it agrees only while the clock
    // stands still in between.
    EXPECT_EQ(std::to_string(race.run.clock.NowMs() - state.firstStartTime), check.Value("/header/base"));
    CArray<CLapRecord> records;
    state.GetLapRecords(records);
    for (unsigned int i = 0; i < records.count; ++i) {
        const CLapRecord& r = records[i];
        // The upper limit is the number of sectors in this run. A record with fewer sectors still
        // has all the keys, with "00:000" for those it lacks, so readers can rely on the same
        // columns for every record.
        for (unsigned int n = 1; n <= 3; ++n) {
            const std::string p = RecordKey(r) + "/";
            const std::string k = std::to_string(n);
            EXPECT_EQ("\"" + LapText(n <= r.sectors.count ? r.sectors[n - 1] : 0) + "\"", check.Value(p + "sector" + k));
            EXPECT_EQ("\"" + LapText(n <= r.bestsectors.count ? r.bestsectors[n - 1] : 0) + "\"",
                      check.Value(p + "bsector" + k));
            // The S keys hold the best sector of the whole run and are therefore the same in each
            // record, while bsector is the record's own best.
            EXPECT_EQ("\"" + LapText(state.bestSectors[n - 1]) + "\"", check.Value(p + "S" + k));
        }
    }
}

TEST(CRaceStateJsonTest, LocationGridAndTimeFollowTheRecordsState)
{
    CRaceState state;
    // On the track and outside the pit, locations 0, 1 and 2 become the texts "1", "2" and "3",
    // and anything from 3 on becomes the number 7. In the pit or off the track the result is the
    // number 4, whatever the location is.
    struct SCase {
        bool onTrack, inPit;
        unsigned int location;
        const char* json;
        // Without details the grid is 0 for a kart that is not on the track; the pit alone does
        // not change it. The detailed form gives the stored 5 in both cases.
        const char* grid; // without details
    } cases[] = {
        {true, false, 0, "\"1\"", "5"}, {true, false, 1, "\"2\"", "5"}, {true, false, 2, "\"3\"", "5"},
        {true, false, 3, "7", "5"},     {true, false, 9, "7", "5"},     {true, true, 0, "4", "5"},
        {false, false, 0, "4", "0"},    {false, true, 2, "4", "0"},
    };
    // Numbers start at 1 because a record with ruid 0 would be left out. The first case therefore
    // becomes record_0, which lets the loop below use the case index in the path.
    unsigned int ruid = 1;
    for (const SCase& c : cases) {
        CLapRecord r;
        r.ruid = ruid++;
        r.competitor.number = CString::fromUInt(r.ruid);
        r.onTrack = c.onTrack;
        r.inPit = c.inPit;
        r.location = c.location;
        r.grid = 5;
        r.time = 1000;
        // The unsigned difference of 1000 and 2000 would wrap to a huge number; the writer has to
        // give zero time, "00:00:000", instead.
        r.startReference = 2000; // below its start reference
        state.AppendLapRecord(r);
    }
    const CJsonCheck plain(Text(state.toJson(0, false, false, 0)));
    const CJsonCheck detailed(Text(state.toJson(0, false, true, 0)));
    ASSERT_TRUE(plain.Valid()) << plain.Error();
    ASSERT_TRUE(detailed.Valid()) << detailed.Error();
    for (unsigned int i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const std::string p = "/records/record_" + std::to_string(i);
        EXPECT_EQ(cases[i].json, plain.Value(p + "/location")) << i;
        EXPECT_EQ(cases[i].grid, plain.Value(p + "/grid")) << i;
        EXPECT_EQ("5", detailed.Value(p + "/grid")) << i;
        EXPECT_EQ("\"00:00:000\"", plain.Value(p + "/time")) << i;
    }
    // Without the header flag a document with records still has the three header keys.
    EXPECT_EQ(HeaderKeys(false, true, false), detailed.KeyKinds("/header"));
}

TEST(CRaceStateJsonTest, RunWithoutRecordsGivesTheHeaderOrNothing)
{
    CRaceState state;
    // A state without records gives no bytes when the header is not asked for, so a caller can
    // test the length to see whether there is anything to send.
    EXPECT_EQ("", Text(state.toJson(0, false, true, 0)));
    EXPECT_EQ("", Text(state.changedRecordsToJson(0)));
    // Mode 1 forces the rental member elsewhere; it is passed here to show that even then an empty
    // run does not get it.
    const CJsonCheck withHeader(Text(state.toJson(0, true, true, 1)));
    ASSERT_TRUE(withHeader.Valid()) << withHeader.Error();
    EXPECT_EQ(std::vector<std::string>{"header"}, withHeader.Keys(""));
    EXPECT_EQ(HeaderKeys(true, true, false), withHeader.KeyKinds("/header")); // no record, no rental
    const CJsonCheck database(Text(state.raceDatabaseToJson()));
    ASSERT_TRUE(database.Valid()) << database.Error();
    EXPECT_EQ(std::vector<std::string>{"header"}, database.Keys(""));
}

TEST(CRaceStateJsonTest, RentalModesDecideTheRentalMember)
{
    CRaceState state;
    // Only the second record comes from a rental source, and an ordinary one follows it, so one
    // rental kart at any place must be enough for mode 0.
    for (unsigned int source : {1u, 5u, 2u}) {
        CLapRecord r;
        r.ruid = state.GetLapRecordCount() + 1;
        r.competitor.datasource = source;
        r.competitor.uid = CString::fromUInt(r.ruid);
        state.AppendLapRecord(r);
    }
    const struct {
        // Modes other than 0 and 1 leave the member out: 7 behaves like 2 although a rental kart
        // is present.
        int mode;
        bool rental;
    } cases[] = {{0, true}, {1, true}, {2, false}, {7, false}};
    for (const auto& c : cases) {
        const CJsonCheck check(Text(state.toJson(0, true, true, c.mode)));
        ASSERT_TRUE(check.Valid()) << check.Error();
        EXPECT_EQ(c.rental ? "\"true\"" : "missing", check.Value("/header/rental")) << c.mode;
    }
    // The header without details never carries it.
    const CJsonCheck plain(Text(state.toJson(0, true, false, 1)));
    // Mode 1 was asked for, but only a detailed header has a place for this member.
    EXPECT_FALSE(plain.Has("/header/rental"));
}

TEST(CRaceStateJsonTest, RecordWithoutNumberIsLeftOutAndLogged)
{
    // Created before the document is written, so that the message is captured.
    CLogCapture log;
    CRaceState state;
    CLapRecord numbered;
    numbered.ruid = 4;
    // Left without a ruid and appended first, so that it takes list index 0. The numbered record
    // must then keep pos 1: leaving a record out does not move the others up. Its key is record_3,
    // from ruid 4.
    CLapRecord unnumbered;
    state.AppendLapRecord(unnumbered);
    state.AppendLapRecord(numbered);
    const CJsonCheck check(Text(state.toJson(0, true, true, 0)));
    ASSERT_TRUE(check.Valid()) << check.Error();
    EXPECT_EQ(std::vector<std::string>{"record_3"}, check.Keys("/records"));
    EXPECT_EQ("1", check.Value("/records/record_3/pos"));
    EXPECT_TRUE(log.Contains("Record UID missing?"));
}

TEST(CRaceStateJsonTest, ArrayWritersGiveReadyMadeJson)
{
    CArray<unsigned long long> times;
    // An empty list must give an empty array, not an empty text, because the result is placed into
    // a document as it stands.
    EXPECT_EQ("[]", Str(CRaceState::TimesToJsonArray(times).toString(false)));
    // The finished JSON travels in an element of type ERROR rather than a text type. A maintainer
    // who reads that type as a failure, or changes it, would disturb how these arrays are carried.
    EXPECT_EQ(CTokens::ERROR, CRaceState::TimesToJsonArray(times).GetType());
    // The values cover a lap below a minute, one above it, no time at all, and the last
    // millisecond before ten minutes: 599999 is 9 minutes, 59 seconds and 999.
    for (unsigned long long t : {5123ull, 65123ull, 0ull, 599999ull})
        times.Append(t, 1);
    EXPECT_EQ("[\"05:123\",\"01:05:123\",\"00:000\",\"09:59:999\"]",
              Str(CRaceState::TimesToJsonArray(times).toString(false)));
    CArray<unsigned int> numbers;
    EXPECT_EQ("[]", Str(CRaceState::NumbersToJsonArray(numbers).toString(false)));
    // The last value is the largest 32-bit unsigned number. It would come out as -1 if it passed
    // through a signed integer on its way to text.
    for (unsigned int n : {3u, 0u, 4294967295u})
        numbers.Append(n, 1);
    const CElement array = CRaceState::NumbersToJsonArray(numbers);
    EXPECT_EQ(CTokens::ERROR, array.GetType());
    EXPECT_EQ("[3,0,4294967295]", Str(array.toString(false)));
}

// ---- Reading ----

namespace {

// A state that holds a run, so that a reset can be seen.
void Fill(CRaceState& state)
{
    // Each value differs from what a new state holds, so anything that survives a read or a failed
    // read can be told from a default.
    CLapRecord r;
    r.ruid = 1;
    r.competitor.surname = "Kept";
    state.AppendLapRecord(r);
    state.runNumber = 9;
    state.name = "Before";
    state.runType.name = "Old";
    state.firstStartTime = 1700000000000ULL;
}

void ExpectReset(const CRaceState& state)
{
    // Compares the fields that Fill sets, and the run state, with those of an empty, stopped run.
    EXPECT_EQ(0u, state.lapRecords.Count());
    EXPECT_EQ(0u, state.runNumber);
    EXPECT_EQ("", Str(state.name));
    EXPECT_EQ("", Str(state.runType.name));
    EXPECT_EQ(0u, state.firstStartTime);
    EXPECT_EQ(CRaceState::Stopped, static_cast<int>(state.runState));
}

}  // namespace

TEST(CRaceStateJsonTest, ReadingADetailedDocumentRestoresTheRun)
{
    // The dates are written and read back as local time without a zone, so both directions have to
    // happen under the same one.
    ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    SRace race;
    race.run.RunAll(RaceRun);
    race.Decorate();
    CRaceState& state = race.run.state;
    // A gap in the list: the reader keeps default records between the positions.
    const CByteArray json = state.toJson(0, true, true, 0);

    CLogCapture log;
    CRaceState read;
    // Filled beforehand, so the comparisons below also prove that the reader replaces the old run
    // instead of adding to it: the kept record would make the count one too high.
    Fill(read);
    ASSERT_TRUE(read.fromJson(json));
    // All karts have names here, so the warning that the reader gives for nameless records must
    // not appear.
    EXPECT_FALSE(log.Contains("WARNING: Empty name?"));
    EXPECT_EQ(state.runType.type, read.runType.type);
    EXPECT_EQ(Str(state.runType.name), Str(read.runType.name));
    EXPECT_EQ(state.runType.durationType, read.runType.durationType);
    EXPECT_EQ(state.runType.defaultValue, read.runType.defaultValue);
    EXPECT_EQ(state.runType.sorting, read.runType.sorting);
    EXPECT_EQ(state.firstStartTime / 1000 * 1000, read.firstStartTime); // date texts hold seconds
    EXPECT_EQ(state.stopTime / 1000 * 1000, read.stopTime);
    EXPECT_EQ(state.runNumber, read.runNumber);
    EXPECT_EQ(Str(state.track), Str(read.track));
    EXPECT_EQ(Str(state.length), Str(read.length));
    EXPECT_EQ(Str(state.name), Str(read.name));
    EXPECT_EQ(Str(state.group), Str(read.group));
    EXPECT_EQ(Str(state.heat), Str(read.heat));
    ASSERT_EQ(state.lapRecords.Count(), read.lapRecords.Count());
    for (unsigned int i = 0; i < state.lapRecords.Count(); ++i) {
        const CLapRecord& a = state.lapRecords[i];
        const CLapRecord& b = read.lapRecords[i];
        SCOPED_TRACE(i);
        // The document counts positions from 0 and the state from 1; the reader adds the one.
        EXPECT_EQ(i + 1, b.pos);
        EXPECT_EQ(a.ruid, b.ruid);
        EXPECT_EQ(a.grid, b.grid);
        // Pointers to members let one line compare thirteen text fields. A text field that is
        // added to the document has to be added to this list as well, or it is not checked.
        for (CString CDriver::*text : {&CDriver::transponder_1, &CDriver::number, &CDriver::nationality,
                                       &CDriver::uid, &CDriver::regid, &CDriver::firstname, &CDriver::surname,
                                       &CDriver::chassis, &CDriver::engine, &CDriver::classname,
                                       &CDriver::racinggroup, &CDriver::club, &CDriver::team})
            EXPECT_EQ(Str(a.competitor.*text), Str(b.competitor.*text));
        EXPECT_EQ(a.competitor.datasource, b.competitor.datasource);
        // The document holds only the difference, so the reader stores it as the time and leaves
        // the start reference at 0. The elapsed time survives, the absolute one does not.
        EXPECT_EQ(a.time - a.startReference, b.time);
        EXPECT_EQ(0u, b.startReference);
        EXPECT_EQ(a.lap, b.lap);
        EXPECT_EQ(a.timeline, b.timeline);
        // The reader keeps the code from the document and does not turn it back. A kart on the
        // track at location 0 comes back with location 1, and one in the pit or off the track with
        // 4.
        const unsigned int location = !a.onTrack || a.inPit ? 4 : a.location <= 2 ? a.location + 1 : 7;
        EXPECT_EQ(location, b.location);
        EXPECT_EQ(a.laptime, b.laptime);
        EXPECT_EQ(a.bestlap, b.bestlap);
        EXPECT_EQ(a.bestlaptime, b.bestlaptime);
        EXPECT_EQ(a.secondbestlaptime, b.secondbestlaptime);
        EXPECT_EQ(a.gap, b.gap);
        EXPECT_EQ(a.diff, b.diff);
        EXPECT_EQ(a.theoreticalbest, b.theoreticalbest);
        EXPECT_EQ(ToVector(a.laptimes), ToVector(b.laptimes));
        EXPECT_EQ(ToVector(a.bestsectors), ToVector(b.bestsectors));
        EXPECT_EQ(std::vector<unsigned int>(a.positions.data, a.positions.data + a.positions.count),
                  std::vector<unsigned int>(b.positions.data, b.positions.data + b.positions.count));
        EXPECT_EQ(std::vector<unsigned int>(a.leaderLap.data, a.leaderLap.data + a.leaderLap.count),
                  std::vector<unsigned int>(b.leaderLap.data, b.leaderLap.data + b.leaderLap.count));
        EXPECT_EQ(std::vector<unsigned int>(a.bestsectorlap.data, a.bestsectorlap.data + a.bestsectorlap.count),
                  std::vector<unsigned int>(b.bestsectorlap.data, b.bestsectorlap.data + b.bestsectorlap.count));
        // Penalties come back as their sums and the text.
        EXPECT_EQ(a.gridpenalty, b.gridpenalty);
        EXPECT_EQ(a.timepenalty, b.timepenalty);
        // The single penalties are not in the document, so the list is rebuilt in a fixed order:
        // one entry for the grid sum, one for the time sum, then a Notification. A record with
        // only a time penalty gives TimePenalty, Notification; a sum of 0 adds no entry.
        std::vector<unsigned int> types;
        for (unsigned int k = 0; k < b.penalties.count; ++k)
            types.push_back(b.penalties[k].type);
        std::vector<unsigned int> expected;
        if (a.gridpenalty)
            expected.push_back(CEvent::PositionPenalty);
        if (a.timepenalty)
            expected.push_back(CEvent::TimePenalty);
        if (a.penalties.count)
            expected.push_back(CEvent::Notification);
        EXPECT_EQ(expected, types);
    }
    // What was read writes the same records again.
    const CJsonCheck again(Text(read.toJson(0, true, true, 0)));
    ASSERT_TRUE(again.Valid()) << again.Error();
    EXPECT_EQ(4u, again.Keys("/records").size());
}

TEST(CRaceStateJsonTest, ReadingPlacesRecordsAtTheirPositions)
{
    const std::string json =
        "{\"header\":{\"version\":\"3\",\"number\":2,\"lapRecordCount\":3,\"type\":1},"
        "\"records\":{\"record_4\":{\"pos\":2,\"surname\":\"Late\",\"location\":\"1\"},"
        "\"record_0\":{\"pos\":0,\"firstname\":\"\",\"surname\":\"\"}}}";
    // The log has to be captured from here on because the second record has neither first name nor
    // surname and should cause a warning, though not a failure.
    CLogCapture log;
    CRaceState state;
    ASSERT_TRUE(state.fromJson(Bytes(json)));
    // The records stand in the text with the later position first, and position 1 is not there at
    // all. The reader places them by pos, so the list has three entries with a default record in
    // the gap, which its ruid of 0 gives away.
    ASSERT_EQ(3u, state.lapRecords.Count());
    EXPECT_EQ(1u, state.lapRecords[0].pos);
    EXPECT_EQ(1u, state.lapRecords[0].ruid);
    EXPECT_EQ(0u, state.lapRecords[1].ruid); // a default record in between
    EXPECT_EQ(3u, state.lapRecords[2].pos);
    // The ruid comes from the key, not from the position: record_4 gives 5, while its pos of 2
    // gives 3.
    EXPECT_EQ(5u, state.lapRecords[2].ruid);
    EXPECT_EQ("Late", Str(state.lapRecords[2].competitor.surname));
    // A location written as text is read as well as a number.
    EXPECT_EQ(1u, state.lapRecords[2].location);
    EXPECT_EQ(CRunType::Qualify, state.runType.type);
    EXPECT_TRUE(log.Contains("WARNING: Empty name?"));

    // No more records are read than the header counts.
    CRaceState few;
    const std::string one = "{\"header\":{\"version\":\"3\",\"lapRecordCount\":1},"
                            "\"records\":{\"record_0\":{\"pos\":0},\"record_1\":{\"pos\":1}}}";
    // Two records are given but the header counts one, so the second is dropped and the read still
    // succeeds.
    ASSERT_TRUE(few.fromJson(Bytes(one)));
    EXPECT_EQ(1u, few.lapRecords.Count());
    CRaceState none;
    // A missing count is taken as 0: the header is accepted and the record that follows is
    // ignored.
    ASSERT_TRUE(none.fromJson(Bytes("{\"header\":{\"version\":\"3\"},\"records\":{\"record_0\":{\"pos\":0}}}")));
    EXPECT_EQ(0u, none.lapRecords.Count());
}

TEST(CRaceStateJsonTest, ReadingRefusesWrongVersionsAndTypes)
{
    const struct {
        const char* json;
        const char* error;
    } cases[] = {
        {"{\"header\":{\"version\":3}}", "Invalid version"},
        {"{\"header\":{\"number\":3}}", "Invalid version"},
        {"{\"header\":{\"version\":\"2\"}}", "Invalid version"},
        {"{\"header\":{\"version\":\"3\",\"type\":6}}", "Unsupported type"},
        {"{\"header\":{\"version\":\"3\",\"type\":7}}", "Unsupported type"},
        {"{\"header\":{\"version\":\"3\",\"type\":8}}", "Unsupported type"},
        {"{\"header\":{\"version\":\"3\"", "Invalid json input?"},
        {"", "Invalid json input?"},
    };
    for (const auto& c : cases) {
        // A new log for each case, so the message of an earlier case cannot satisfy a later one.
        CLogCapture log;
        CRaceState state;
        // Filled first, because a refused document must not leave the old run in place either; the
        // record and the run number have to be gone after the failure.
        Fill(state);
        EXPECT_FALSE(state.fromJson(Bytes(c.json))) << c.json;
        EXPECT_TRUE(log.Contains(c.error)) << c.json;
        EXPECT_EQ(0u, state.lapRecords.Count()) << c.json;
        EXPECT_EQ(0u, state.runNumber) << c.json;
    }
}

TEST(CRaceStateJsonTest, BadTextLeavesAResetStateAndFails)
{
    SRace race;
    race.run.RunAll(RaceRun);
    // A complete document from a real run, so the cuts below fall inside keys, texts, numbers and
    // between members, wherever a multiple of 7 happens to land.
    const std::string whole = Text(race.run.state.toJson(0, true, false, 0));
    std::vector<std::string> texts;
    // Cut anywhere: the outer object is still open.
    for (size_t n = 0; n < whole.size(); n += 7)
        texts.push_back(whole.substr(0, n));
    // Only the closing brace of the outer object is missing, the smallest cut there is. All
    // members can be read by then, and the reader must still refuse and reset.
    texts.push_back(whole.substr(0, whole.size() - 1));
    // A million open brackets. A reader that called itself for each level without a limit could
    // run out of stack here instead of returning false.
    texts.push_back(std::string(1000000, '['));
    texts.push_back(std::string(1000000, '{'));
    // A text of 16 MB that is never closed: the reader has to reach the end of the input and fail
    // there without going past it.
    texts.push_back("{\"header\":{\"version\":\"3\",\"name\":\"" + std::string(16u << 20, 'x'));
    // Well-formed as JSON, but the name is not valid UTF-8, so it must be refused and not stored.
    texts.push_back("{\"header\":{\"version\":\"3\",\"name\":\"\xff\xfe\x80\"}}");
    // An array rather than a pointer, so that sizeof covers the bytes behind the NUL; the one
    // taken off is the terminator added by the compiler.
    const char withNul[] = "{\"header\":{\"version\":\"3\",\0\"name\":1}}";
    texts.push_back(std::string(withNul, sizeof withNul - 1));
    for (const std::string& text : texts) {
        CRaceState state;
        Fill(state);
        // Only the first 300 characters go into the message, with the full size beside it, as some
        // of these texts are many megabytes long.
        EXPECT_FALSE(state.fromJson(Bytes(text))) << text.substr(0, 300) << " (" << text.size() << ")";
        ExpectReset(state);
    }
}

TEST(CRaceStateJsonTest, CompetitorCalledOBrienGivesValidDocuments)
{
    CRaceState state;
    CLapRecord r;
    r.ruid = 1;
    r.competitor.datasource = 1;
    r.competitor.uid = "5";
    r.competitor.firstname = "Sean";
    r.competitor.surname = "O\"Brien";
    r.onTrack = true;
    state.AppendLapRecord(r);
    state.name = "Cup \"Open\"";
    state.runType.type = CRunType::Final;
    ASSERT_TRUE(CJsonCheck(Text(state.changedRecordsToJson(0))).Valid());
    // The four documents are made once and live in the list for the whole loop.
    for (const CByteArray& json : {state.toJson(0, true, true, 0), state.toJson(0, true, false, 0),
                                   state.raceDatabaseToJson(), state.raceHeaderToJson()}) {
        const CJsonCheck check(Text(json));
        ASSERT_TRUE(check.Valid()) << check.Error() << Text(json);
        bool found = false;
        // Values are compared in their JSON form, with the quotes still escaped. Either name is
        // enough, because the header document has no competitors and shows only the name of the
        // run.
        for (const SJsonValue& v : check.Values())
            found = found || v.value == "\"O\\\"Brien\"" || v.value == "\"Cup \\\"Open\\\"\"";
        EXPECT_TRUE(found) << Text(json);
    }
    CRaceState read;
    // Closes the circle: the escaped form is valid for other readers, and the state's own reader
    // turns it back into the plain quote.
    ASSERT_TRUE(read.fromJson(state.toJson(0, true, true, 0)));
    ASSERT_EQ(1u, read.lapRecords.Count());
    EXPECT_EQ("O\"Brien", Str(read.lapRecords[0].competitor.surname));
    EXPECT_EQ("Cup \"Open\"", Str(read.name));
}

TEST(CRaceStateJsonTest, RunTypeGivesItsEighteenFields)
{
    CRunType runType;
    runType.type = CRunType::Heat;
    runType.name = "Heat \"1\" \\ A";
    runType.defaultValue = 12;
    runType.changePeriod = 30;
    runType.countRemainingUp = true;
    runType.autoChangeEnabled = true;
    // Starts with four bytes that are not JSON. The parse below succeeds only if toJson replaces
    // the content of the array instead of appending to it.
    CByteArray out("junk", 4);
    ASSERT_TRUE(runType.toJson(out, true));
    const CJsonCheck check(Text(out));
    ASSERT_TRUE(check.Valid()) << check.Error() << Text(out);
    const std::vector<std::string> expected = {
        "type:int", "name:str", "sorting:int", "durationType:int", "scoringMode:int", "timingMethod:int",
        "defaultValue:int", "changePeriod:int", "changeFlaggingTime:int", "stopCountingAfterFinnish:int",
        "acceptPreparedOnly:int", "countRemainingUp:int", "autoStart:int", "autoStop:int",
        "autoChangeEnabled:int", "autoChangeMinutes:int", "autoChangeBeforeSeconds:int",
        "autoChangeAfterSeconds:int"};
    EXPECT_EQ(expected, check.KeyKinds(""));
    // Fields not set above show their defaults, such as sorting 1, duration type 1 and the
    // automatic change values 15, 60 and 60. Flags are written as 0 or 1, not as true or false.
    const std::vector<std::string> values = {"2", PyQuoted("Heat \"1\" \\ A"), "1", "1", "0", "0", "12", "30", "0",
                                             "0", "0", "1", "0", "0", "1", "15", "60", "60"};
    // Cuts the kind off each entry to get the path, so "type:int" becomes "/type". The two lists
    // are matched by index and must be kept in the same order.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(values[i], check.Value("/" + expected[i].substr(0, expected[i].find(':'))));
    // Without braces: the members alone.
    ASSERT_TRUE(runType.toJson(out, false));
    // The array still holds the first document, so this also shows that the second call replaces
    // it. The nine characters are the first member with its comma and no brace before it, ready to
    // be put inside another object.
    EXPECT_EQ(Text(out).substr(0, 9), "\"type\":2,");
    EXPECT_NE('}', Text(out).back());
}
