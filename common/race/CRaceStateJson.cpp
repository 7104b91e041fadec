// The JSON forms of a race state: the header, the records with or without details, the
// competitor list, the changed records of score-board pages, and the reading of a saved
// document. Built into lw_database, which links the JSON writer and parser.

#include <map>

#include "common/base/CByteArray.h"
#include "common/base/CDateTime.h"
#include "common/base/CLogger.h"
#include "common/database/CJsonMembers.h"
#include "common/race/CRaceState.h"
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"

namespace
{

// The total time the standings rank by: up to the finishing crossing once there is one.
unsigned long long TotalOf(const CLapRecord& r)
{
    const unsigned long long at = r.RankedTime();
    // A ranked time before the start reference counts as 0, because the unsigned subtraction would
    // otherwise wrap to a huge total. With a reference of 10000, a ranked time of 72500 gives
    // 62500 and one of 9500 gives 0.
    return at >= r.startReference ? at - r.startReference : 0;
}

// "(hh:)mm:ss:zzz": race times, counted from the competitor's start.
CString RaceTimeText(unsigned long long ms)
{
    CDateTime time;
    time.SetMsTime(ms);
    return time.toString(CString("(hh:)mm:ss:zzz"));
}

// "(mm:)ss:zzz": lap and sector times.
CString LapTimeText(unsigned long long ms)
{
    CDateTime time;
    time.SetMsTime(ms);
    return time.toString(CString("(mm:)ss:zzz"));
}

// Local wall-clock time of a point in epoch milliseconds.
CString DateText(unsigned long long ms)
{
    CDateTime date;
    date.SetEpochMs(ms, true);
    // The text stops at whole seconds, so the milliseconds of a start or stop time do not survive
    // saving and reading back.
    return date.toString(CString("yyyy-MM-dd hh:mm:ss"));
}

// An index past the end yields 0. Callers run up to the race's sector count, which may be larger
// than the number of sectors one record has times for.
unsigned long long Entry(const CArray<unsigned long long>& list, unsigned int index)
{
    return index < list.count ? list.data[index] : 0;
}

CString Numbered(const char* word, unsigned int n)
{
    return CString(word) + CString::fromUInt(n);
}

// Hands the tree built in the document to a parser in JSON mode and returns the saved bytes. The
// writers below call it last, once every member is in place.
CByteArray WriteDocument(CJsonMembers& document)
{
    CByteArray out;
    CParser parser;
    parser.SetMode(CParser::JSON);
    parser.SetTree(document.Take());
    parser.SaveJson(out, false, true);
    return out;
}

// ---- Reading ----

bool IsText(const CElement& element)
{
    const CTokens::Token type = element.GetType();
    return type == CTokens::STRING || type == CTokens::ASTRING || type == CTokens::LABEL;
}

// The value node of the member named key in one object's member chain; null when absent.
CElementNode* Member(CElementNode* members, const char* key)
{
    // Walks the siblings in order, so the first of several equal keys wins, and nodes without a
    // colon are passed over. A null chain returns null too, which lets callers look up fields of
    // an object that is not there.
    for (CElementNode* node = members; node; node = node->next)
        if (node->op && node->op->GetType() == CTokens::COLON && IsText(node->element) &&
            node->element == key)
            return node->op->content;
    return nullptr;
}

// A missing member and an empty text both come back as an empty string, so callers cannot tell
// them apart.
CString Text(const CElementNode* value)
{
    return value ? value->toString(false) : CString();
}

// Accepts a number as an integer or inside a text, since the writers here use both: toJson writes
// "timeline" as text, changedRecordsToJson as a number. A missing value or any other kind of token
// counts as 0.
long long Number(const CElementNode* value)
{
    if (!value)
        return 0;
    if (IsText(value->element))
        return value->toString(false).toInt64();
    if (value->GetType() == CTokens::INTEGER)
        return value->element.toInt64();
    return 0;
}

// Keeps the low 16 bits, so the result lies in 0 to 65535 whatever the document says: 70000
// becomes 4464 and -1 becomes 65535. For "pos" this also bounds how far fromJson can extend the
// record list.
unsigned int Low16(const CElementNode* value)
{
    return static_cast<unsigned int>(Number(value)) & 0xFFFFu;
}

// Takes back the texts made by RaceTimeText and LapTimeText as milliseconds; a missing member is
// 0.
unsigned long long Time(const CElementNode* value)
{
    if (!value)
        return 0;
    CDateTime time;
    time.ParseTime(value->toString(false));
    return time.GetMsTime();
}

// A date text as epoch milliseconds; a missing or empty text, or one before 1970, is none.
unsigned long long Date(const CElementNode* value)
{
    const CString text = Text(value);
    if (text.IsEmpty())
        return 0;
    const long long ms = CDateTime(text).ToEpochMs();
    return ms > 0 ? static_cast<unsigned long long>(ms) : 0;
}

// The items of an array value; an empty array ("[]" reads as one blank item) has none.
const CElementNode* Items(const CElementNode* value)
{
    const CElementNode* items = value ? value->index : nullptr;
    return items && items->IsBlank() && !items->next ? nullptr : items;
}

// Adds one entry per item, in order. An item that is neither a text nor an integer becomes 0 but
// still takes its place, so the items after it keep their index.
CArray<unsigned int> Numbers(const CElementNode* value)
{
    CArray<unsigned int> out;
    for (const CElementNode* item = Items(value); item; item = item->next)
        out.Append(static_cast<unsigned int>(Number(item)), 1);
    return out;
}

CArray<unsigned long long> Times(const CElementNode* value)
{
    CArray<unsigned long long> out;
    for (const CElementNode* item = Items(value); item; item = item->next)
        out.Append(Time(item), 1);
    return out;
}

// The record number a key "record_N" stands for (N + 1), or 0.
unsigned int RecordNumber(const CElement& key)
{
    const CString text = key.toString(false);
    const CString prefix("record_");
    // The length test also refuses the bare prefix with no digits after it.
    if (text.Length() <= prefix.Length() || text.Left(prefix.Length()) != prefix)
        return 0;
    const CString digits = text.Mid(prefix.Length());
    // Only plain digits pass, so "record_4x" and "record_-1" give 0 instead of a number read from
    // part of the text.
    for (int i = 0; i < digits.Length(); ++i)
        if (digits.GetAt(i).Value() < '0' || digits.GetAt(i).Value() > '9')
            return 0;
    const unsigned long long n = digits.toUInt64();
    // N + 1 has to fit 32 bits without wrapping to 0, which means "no number". So record_41 gives
    // 42, record_4294967294 still gives 4294967295, and record_4294967295 gives 0.
    return n < 0xFFFFFFFFull ? static_cast<unsigned int>(n + 1) : 0;
}

// A saved record carries penalty totals and one text, not the separate penalties, so ReadRecord
// uses this to rebuild the list with at most one entry of each kind.
void AddPenalty(CLapRecord& record, unsigned int type, unsigned int value, const CString& text)
{
    CPenalty penalty;
    penalty.type = type;
    penalty.value = value;
    penalty.text = text;
    record.penalties.Append(penalty, 1);
}

// Fills a record from one object's members; an absent member leaves an empty text, 0 or an empty
// list. The position and the record number are not set here: fromJson adds them, as the number
// comes from the member's key.
CLapRecord ReadRecord(CElementNode* fields, CLogger& log)
{
    CLapRecord record;
    record.grid = Low16(Member(fields, "grid"));
    CDriver& c = record.competitor;
    c.transponder_1 = Text(Member(fields, "transponder"));
    c.number = Text(Member(fields, "number"));
    c.nationality = Text(Member(fields, "nationality"));
    c.datasource = Low16(Member(fields, "datasource"));
    c.uid = Text(Member(fields, "uid"));
    c.regid = Text(Member(fields, "regid"));
    c.firstname = Text(Member(fields, "firstname"));
    c.surname = Text(Member(fields, "surname"));
    c.chassis = Text(Member(fields, "chassis"));
    c.engine = Text(Member(fields, "engine"));
    c.classname = Text(Member(fields, "class"));
    c.racinggroup = Text(Member(fields, "group"));
    c.club = Text(Member(fields, "club"));
    c.team = Text(Member(fields, "team"));
    // An empty name is only logged; the record is still kept.
    if (c.GetName(true).IsEmpty())
        log.Log(CString("WARNING: Empty name?"));

    record.time = Time(Member(fields, "time"));
    // The written time already counts from the competitor's start, so the reference has to be 0. A
    // total of 62500 is read as time 62500 and, less a reference of 0, remains 62500; any other
    // reference would subtract the start twice.
    record.startReference = 0;
    record.lap = Low16(Member(fields, "lap"));
    record.timeline = Low16(Member(fields, "timeline"));
    record.location = Low16(Member(fields, "location"));
    record.laptime = Time(Member(fields, "laptime"));
    record.bestlap = Low16(Member(fields, "bestlap"));
    record.bestlaptime = Time(Member(fields, "bestlaptime"));
    record.secondbestlaptime = Time(Member(fields, "sbestlaptime"));

    // The total goes into the field that SortLapRecords moves the record by, and also into the
    // penalty list: a value of 3 sets gridpenalty to 3 and adds one position penalty of 3. An
    // empty text or a 0 adds no entry.
    const CElementNode* gridPenalty = Member(fields, "gridpenalty");
    if (gridPenalty && gridPenalty->IsNotEmpty())
    {
        record.gridpenalty = Low16(gridPenalty);
        if (record.gridpenalty != 0)
            AddPenalty(record, CEvent::PositionPenalty, record.gridpenalty, CString());
    }
    const CElementNode* timePenalty = Member(fields, "timepenalty");
    if (timePenalty && timePenalty->IsNotEmpty())
    {
        record.timepenalty = Low16(timePenalty);
        if (record.timepenalty != 0)
            AddPenalty(record, CEvent::TimePenalty, record.timepenalty, CString());
    }
    // The joined penalty text is not split up again; it comes back as a single notification with
    // the value 0.
    const CElementNode* penalty = Member(fields, "penalty");
    if (penalty && penalty->IsNotEmpty())
        AddPenalty(record, CEvent::Notification, 0, Text(penalty));

    record.gap = static_cast<unsigned int>(Time(Member(fields, "gap")));
    record.diff = static_cast<unsigned int>(Time(Member(fields, "diff")));
    record.theoreticalbest = Time(Member(fields, "theoreticalbest"));
    record.positions = Numbers(Member(fields, "positions"));
    record.laptimes = Times(Member(fields, "laptimes"));
    record.bestsectors = Times(Member(fields, "bestsectors"));
    record.bestsectorlap = Numbers(Member(fields, "bestsectorlap"));
    record.leaderLap = Numbers(Member(fields, "leaderLap"));
    return record;
}
} // namespace

// Builds the array as finished JSON text, brackets and quotes included, so the token must not be
// typed as a string. Times are quoted because they are written with colons. An empty list gives
// "[]", which Items reads back as no items.
CElement CRaceState::TimesToJsonArray(const CArray<unsigned long long>& times)
{
    CString text("[");
    for (unsigned int i = 0; i < times.count; ++i)
    {
        if (i)
            text += CString(",");
        text += CString("\"");
        text += LapTimeText(times.data[i]);
        text += CString("\"");
    }
    text += CString("]");
    return CElement(text, CTokens::ERROR);
}

// The same ready-made form without quotes: 3, 1, 2 becomes [3,1,2].
CElement CRaceState::NumbersToJsonArray(const CArray<unsigned int>& numbers)
{
    CString text("[");
    for (unsigned int i = 0; i < numbers.count; ++i)
    {
        if (i)
            text += CString(",");
        text += CString::fromUInt(numbers.data[i]);
    }
    text += CString("]");
    return CElement(text, CTokens::ERROR);
}

// Builds one of three forms. Without full, only the version, run number and record count are
// written. With full and details it has the numeric type, typename, start and stop that fromJson
// looks up. With full alone, "type" holds the run type's name instead, and the elapsed time and
// run state are added.
CElementNode* CRaceState::jsonHeader(bool full, bool details, bool rental)
{
    CJsonMembers header;
    // Written as text on purpose: fromJson accepts the version only as a quoted "3", not as a
    // number.
    header.SetText("version", CString("3"));
    header.SetNumber("number", runNumber);
    // Counts all lap records, including those toJson leaves out of "records", so a reader may use
    // it only as an upper limit.
    header.SetNumber("lapRecordCount", lapRecords.Count());
    if (full && details)
    {
        // The run's name holds its place here; the full block below leaves it out then.
        header.SetText("name", name);
        header.SetNumber("type", runType.type);
        header.SetText("typename", runType.name);
        header.SetText("start", DateText(firstStartTime));
        header.SetText("stop", DateText(stopTime));
        header.SetNumber("laps", GetLapCount());
        if (rental)
            header.SetText("rental", CString("true"));
    }
    if (full && !details)
    {
        header.SetText("type", runType.name);
        // The difference is made signed, so a start that still lies ahead shows as negative: 5
        // seconds before it gives -5000.
        header.SetNumber("base", static_cast<long long>(Now() - firstStartTime));
        header.SetNumber("mode", runState);
    }
    if (full)
    {
        header.SetNumber("duration", runType.defaultValue);
        header.SetNumber("dtype", runType.durationType);
        // Written one higher than the stored value; fromJson subtracts the 1 again, so both places
        // must change together.
        header.SetNumber("sorting", static_cast<long long>(runType.sorting) + 1);
        header.SetText("track", track);
        header.SetText("length", length);
        if (!details)
            header.SetText("name", name);
        header.SetText("group", group);
        header.SetText("heat", heat);
    }
    return header.TakeObject();
}

// Writes the records in standings order. A baseTime of 0 selects all of them, any other only those
// changed after it. withHeader chooses the full header over the short one, and withDetails swaps
// the sector times for class places, penalties and lap histories.
CByteArray CRaceState::toJson(unsigned long long baseTime, bool withHeader, bool withDetails, int rentalMode)
{
    SHold hold(*this, "toJson");
    const unsigned int lapCount = GetLapCount();
    // Taken from the race's own best sectors, so every record gets the same sector keys even where
    // its own lists are shorter.
    const unsigned int sectorCount = bestSectors.count;
    bool rental = false;
    // Classes compare without regard to letter case, as the map's order does.
    std::map<CString, unsigned int> perClass;
    CJsonMembers records;
    for (unsigned int i = 0; i < lapRecords.Count(); ++i)
    {
        const CLapRecord& r = Records()[i];
        // The comparison is strict: with a baseTime of 5000, a record stamped 5000 is skipped and
        // one stamped 5001 is written.
        if (baseTime != 0 && r.timestamp <= baseTime)
            continue;
        const CDriver& c = r.competitor;
        CJsonMembers m;
        // The zero-based index; fromJson uses it as the list index and stores pos + 1 in the
        // record.
        m.SetNumber("pos", i);
        m.SetText("transponder", c.transponder_1);
        m.SetText("number", c.number);
        m.SetText("nationality", c.nationality);
        m.SetNumber("datasource", c.datasource);
        m.SetText("uid", c.uid);
        m.SetText("regid", c.regid);
        m.SetText("driver", c.GetName(true));
        m.SetText("chassis", c.chassis);
        m.SetText("engine", c.engine);
        m.SetText("class", c.classname);
        m.SetText("group", c.racinggroup);
        m.SetNumber("grid", r.onTrack || withDetails ? r.grid : 0);
        m.SetText("time", RaceTimeText(TotalOf(r)));
        m.SetNumber("lap", r.lap);
        m.SetText("timeline", CString::fromUInt(r.timeline));
        // On the track and out of the pit, locations 0 to 2 are written as the texts "1" to "3"
        // and higher ones as the number 7. In the pit or off the track it is the number 4. Readers
        // therefore have to accept both texts and numbers here.
        if (r.onTrack && !r.inPit)
        {
            if (r.location <= 2)
                m.SetText("location", CString::fromUInt(r.location + 1));
            else
                m.SetNumber("location", 7);
        }
        else
            m.SetNumber("location", 4);
        m.SetText("laptime", LapTimeText(r.laptime));
        m.SetNumber("bestlap", r.bestlap);
        m.SetText("bestlaptime", LapTimeText(r.bestlaptime));
        m.SetText("sbestlaptime", LapTimeText(r.secondbestlaptime));
        m.SetText("firstname", c.firstname);
        m.SetText("surname", c.surname);
        // Mode 1 forces the rental mark and mode 2 suppresses it. Mode 0 sets it as soon as one
        // record has data source 4 or 5, and later records do not clear it. It is decided inside
        // the loop, so with no record to write it stays false in every mode.
        if (rentalMode == 1)
            rental = true;
        else if (rentalMode == 2)
            rental = false;
        else if (rentalMode == 0 && c.IsDataSource4or5())
            rental = true;

        if (!withDetails)
        {
            // Key numbers start at 1 and list indexes at 0. The "S" values are the race's best
            // sectors and repeat unchanged in each record.
            for (unsigned int n = 1; n <= sectorCount; ++n)
            {
                m.SetText(Numbered("sector", n), LapTimeText(Entry(r.sectors, n - 1)));
                m.SetText(Numbered("bsector", n), LapTimeText(Entry(r.bestsectors, n - 1)));
                m.SetText(Numbered("S", n), LapTimeText(Entry(bestSectors, n - 1)));
            }
        }
        else
        {
            // A class seen for the first time starts at 0, so the first record counted gets place
            // 1. Records of classes A, B, A in that order get 1, 1 and 2.
            const unsigned int posInClass = ++perClass[c.classname];
            if (GetGlobalLogger())
                LogGlobalLine(
                    CString("% % % %").Arg(i).Arg(c.GetDisplayName()).Arg(c.classname).Arg(posInClass));
            m.SetText("license", c.comp_license);
            m.SetNumber("posinclass", posInClass);
            // "nationality" is set a second time here with the same value: it keeps its
            // first place, so nothing is added.
            m.SetText("club", c.club);
            m.SetText("team", c.team);
            m.SetNumber("gridpenalty", r.gridpenalty);
            m.SetNumber("timepenalty", r.timepenalty);
            m.SetText("penalty", r.PenaltiesToString(false, lapCount));
            m.SetText("gap", LapTimeText(r.gap));
            m.SetText("diff", LapTimeText(r.diff));
            m.SetText("theoreticalbest", LapTimeText(r.theoreticalbest));
            m.Set("laptimes", TimesToJsonArray(r.laptimes));
            m.Set("positions", NumbersToJsonArray(r.positions));
            m.Set("bestsectors", TimesToJsonArray(r.bestsectors));
            m.Set("bestsectorlap", NumbersToJsonArray(r.bestsectorlap));
            m.Set("leaderLap", NumbersToJsonArray(r.leaderLap));
        }
        // 0 means the record has no number. Without this check, ruid - 1 would wrap to 4294967295
        // and give a key that RecordNumber refuses. Otherwise ruid 42 is written as record_41 and
        // read back as 42.
        if (r.ruid == 0)
        {
            LogGlobalLine(CString("Record UID missing?"));
            continue;
        }
        records.SetObject(Numbered("record_", r.ruid - 1), m);
    }
    // With no changed record and no full header asked for, the result is an empty array rather
    // than a document, so a caller can tell that there is nothing new.
    if (records.IsEmpty() && !withHeader)
        return CByteArray();
    CJsonMembers document;
    // The header can only be built after the loop, which decides the rental mark. It is still set
    // first in the document, ahead of the records. Even without withHeader, its short form goes
    // out.
    CElementNode* header = jsonHeader(withHeader, withDetails, rental);
    document.SetNode("header", header);
    if (!records.IsEmpty())
        document.SetObject("records", records);
    return WriteDocument(document);
}

// Lists who takes part, without times or laps. Entries are keyed by the competitor's id, unlike
// the keys in toJson, which come from the record number, so the two sets of keys must not be
// matched with each other.
CByteArray CRaceState::raceDatabaseToJson()
{
    SHold hold(*this, "raceDatabaseToJson");
    bool rental = false;
    CJsonMembers competitors;
    for (unsigned int i = 0; i < lapRecords.Count(); ++i)
    {
        const CLapRecord& r = Records()[i];
        const CDriver& c = r.competitor;
        if (c.IsDataSource4or5())
            rental = true;
        CJsonMembers m;
        m.SetText("number", c.number);
        m.SetText("firstname", c.firstname);
        m.SetText("surname", c.surname);
        m.SetText("nationality", c.nationality);
        m.SetText("driver", c.GetName(true));
        m.SetText("chassis", c.chassis);
        m.SetText("engine", c.engine);
        m.SetText("class", c.classname);
        m.SetNumber("grid", r.grid);
        m.SetText("club", c.club);
        m.SetText("team", c.team);
        m.SetText("email", c.email);
        competitors.SetObject(CString("record_") + CString::fromInt(c.GetId()), m);
    }
    CJsonMembers document;
    document.SetNode("header", jsonHeader(true, false, rental));
    if (!competitors.IsEmpty())
        document.SetObject("competitors", competitors);
    return WriteDocument(document);
}

// Gives the full header without details and no records at all.
CByteArray CRaceState::raceHeaderToJson()
{
    SHold hold(*this, "raceHeaderToJson");
    CJsonMembers document;
    document.SetNode("header", jsonHeader(true, false, false));
    return WriteDocument(document);
}

// The compact update: only values that change during a run, no header, and keys made from the
// competitor's id. As in toJson, 0 selects every record and otherwise only those stamped later
// than the given time. An empty array means that nothing changed.
CByteArray CRaceState::changedRecordsToJson(unsigned long long since)
{
    SHold hold(*this, "changedRecordsToJson");
    const unsigned int sectorCount = bestSectors.count;
    CJsonMembers records;
    for (unsigned int i = 0; i < lapRecords.Count(); ++i)
    {
        const CLapRecord& r = Records()[i];
        if (since != 0 && r.timestamp <= since)
            continue;
        CJsonMembers m;
        m.SetNumber("pos", i);
        m.SetText("time", RaceTimeText(TotalOf(r)));
        m.SetNumber("lap", r.lap);
        m.SetNumber("timeline", r.timeline);
        // The location goes out as stored, with pit and moving as separate flags, whereas toJson
        // folds all three into one value.
        m.SetNumber("location", r.location);
        m.SetNumber("pit", r.inPit ? 1 : 0);
        m.SetNumber("moving", r.onTrack ? 1 : 0);
        m.SetText("penalties", r.PenaltiesToString(false, 0));
        m.SetText("laptime", LapTimeText(r.laptime));
        m.SetNumber("bestlap", r.bestlap);
        m.SetText("bestlaptime", LapTimeText(r.bestlaptime));
        m.SetText("sbestlaptime", LapTimeText(r.secondbestlaptime));
        m.SetText("gap", LapTimeText(r.gap));
        m.SetText("diff", LapTimeText(r.diff));
        for (unsigned int n = 1; n <= sectorCount; ++n)
            m.SetText(Numbered("sector", n), LapTimeText(Entry(r.sectors, n - 1)));
        records.SetObject(CString("record_") + CString::fromInt(r.competitor.GetId()), m);
    }
    if (records.IsEmpty())
        return CByteArray();
    CJsonMembers document;
    document.SetObject("records", records);
    return WriteDocument(document);
}

// Reads the header first and then places each record at its saved position. The state is cleared
// before parsing, so after a false result the earlier race is gone and callers cannot go on using
// it.
bool CRaceState::fromJson(const CByteArray& json)
{
    CLogger log("fromJson");
    Clear();
    CParser parser;
    if (!parser.LoadJson(json, false))
        return log.Return(false, CString("Invalid json input?"));
    CElementNode* root = parser.GetRoot();
    // The whole document is searched for the version, the first match counts.
    CElementNode* versionKey = root->FindElement(CElement("version", CTokens::LABEL));
    // The match counts only when it is a key followed by a colon; the same word found elsewhere
    // has no value to test.
    const CElementNode* version = versionKey && versionKey->op && versionKey->op->GetType() == CTokens::COLON
                                      ? versionKey->op->content
                                      : nullptr;
    if (!version || (version->GetType() != CTokens::STRING && version->GetType() != CTokens::ASTRING) ||
        !version->EqualsText("3"))
        return log.Return(false, CString("Invalid version"));

    CElementNode* top = root->content;
    CElementNode* headerValue = Member(top, "header");
    // A document without a "header" object is read as if its header fields stood at the top level.
    CElementNode* header = headerValue ? headerValue->content : top;
    runType.type = static_cast<int>(Number(Member(header, "type")));
    // These types end the reading before any record is taken; by then only the type has been set
    // in the cleared state.
    if (runType.type == CRunType::Championship || runType.type == CRunType::Constructors ||
        runType.type == CRunType::Unknown)
        return log.Return(false, CString("Unsupported type"));
    runType.name = Text(Member(header, "typename"));
    runType.durationType = static_cast<int>(Number(Member(header, "dtype")));
    runType.defaultValue = Low16(Member(header, "duration"));
    runType.sorting = static_cast<int>(Number(Member(header, "sorting")) - 1);
    firstStartTime = Date(Member(header, "start"));
    stopTime = Date(Member(header, "stop"));
    runNumber = static_cast<unsigned int>(Number(Member(header, "number")));
    track = Text(Member(header, "track"));
    length = Text(Member(header, "length"));
    name = Text(Member(header, "name"));
    group = Text(Member(header, "group"));
    heat = Text(Member(header, "heat"));
    // The count limits how many records are read. If it is missing it is 0, and no record is read
    // even when "records" has some. If it is too large, the loop stops at the end of the members.
    const unsigned long long count =
        static_cast<unsigned long long>(Number(Member(header, "lapRecordCount")));

    CElementNode* recordsValue = Member(top, "records");
    CElementNode* member = recordsValue ? recordsValue->content : nullptr;
    for (unsigned long long read = 0; member && read < count; member = member->next)
    {
        // Nodes that are not key and value pairs are skipped before the count goes up, so they do
        // not use up a record's turn.
        if (!member->op || member->op->GetType() != CTokens::COLON)
            continue;
        ++read;
        CElementNode* value = member->op->content;
        CElementNode* fields = value ? value->content : nullptr;
        CLapRecord record = ReadRecord(fields, log);
        // A missing "pos" reads as 0, and of two records with the same position the later one
        // replaces the earlier.
        const unsigned int pos = Low16(Member(fields, "pos"));
        record.pos = pos + 1;
        record.ruid = RecordNumber(member->element);
        // Members may come in any order, so the list grows to whatever position is named. If
        // position 4 comes first, the list gets five entries, and 0 to 3 wait for their own
        // members.
        if (pos >= lapRecords.Count())
            lapRecords.Extend(pos + 1);
        lapRecords[pos] = record;
    }
    // The records stay in their saved order; no ranking is run here.
    return log.Return(true);
}
