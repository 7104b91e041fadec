// Built into lw_feeds.
#include "common/feeds/ResultsXml.h"

#include <climits>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "common/base/CByteArray.h"
#include "common/base/CDateTime.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/database/CRows.h"
#include "common/race/CEvent.h"
#include "common/race/CRaceState.h"

namespace
{

// Appends to the document's bytes; values go through Value, which escapes them.
class CXmlOut
{
public:
    // Keeps a reference to the caller's array, so the array must outlive the writer. Text goes
    // behind whatever the array already holds.
    explicit CXmlOut(CByteArray& bytes) : m_bytes(bytes) {}

    // Copies the text unescaped, so it is meant for markup and fixed words; text from a run or
    // from the operator has to go through Value.
    void Raw(const char* text)
    {
        m_bytes.Append(reinterpret_cast<const unsigned char*>(text), TextLength(text));
    }

    // The value as UTF-8 for a quoted attribute. Characters XML 1.0 does not allow at all
    // (most C0 controls, surrogates, U+FFFE and U+FFFF) are left out: no escape makes them
    // legal, and one of them would make the whole document unreadable.
    void Value(const CString& value)
    {
        const int n = value.Length();
        for (int i = 0; i < n; ++i)
        {
            const unsigned int c = value.GetAt(i).Value();
            // Each continue below belongs to the for loop, not the switch, so an escaped character
            // never reaches Utf8 as well. The input is scanned once: a value that already contains
            // "&lt;" comes out as "&amp;lt;" and reads back exactly as it was stored.
            switch (c)
            {
            case '&':
                Raw("&amp;");
                continue;
            case '<':
                Raw("&lt;");
                continue;
            case '>':
                Raw("&gt;");
                continue;
            case '"':
                Raw("&quot;");
                continue;
            case '\'':
                Raw("&apos;");
                continue;
            // A reader turns these into blanks where they stand raw in an attribute.
            case '\t':
                Raw("&#9;");
                continue;
            case '\n':
                Raw("&#10;");
                continue;
            case '\r':
                Raw("&#13;");
                continue;
            default:
                break;
            }
            // Tab, line feed and carriage return were escaped above, so this drops just the
            // remaining control characters.
            if (c < 0x20)
                continue;
            if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF || c > 0x10FFFF)
                continue;
            Utf8(c);
        }
    }

    // name="value" and the blank that follows every attribute of RESULT and LAP.
    void Attribute(const char* name, const CString& value)
    {
        Raw(name);
        Raw("=\"");
        Value(value);
        Raw("\" ");
    }

    // The same for a value known to need no escaping (digits, times).
    void Plain(const char* name, const char* value, unsigned int length)
    {
        Raw(name);
        Raw("=\"");
        m_bytes.Append(reinterpret_cast<const unsigned char*>(value), length);
        Raw("\" ");
    }

    void Number(const char* name, long long value)
    {
        // The longest long long takes 20 characters with its sign, plus the terminator, so 24
        // bytes are enough and n is the full length.
        char text[24];
        const int n = std::snprintf(text, sizeof text, "%lld", value);
        Plain(name, text, static_cast<unsigned int>(n));
    }

private:
    // Splits the code point into groups of six bits from the low end; the lead byte carries the
    // rest and marks the length. U+00E9 becomes C3 A9 and U+20AC becomes E2 82 AC. Value has
    // already removed surrogates and anything above 0x10FFFF, so four bytes are enough.
    void Utf8(unsigned int c)
    {
        unsigned char b[4];
        unsigned int n;
        if (c < 0x80)
        {
            b[0] = static_cast<unsigned char>(c);
            n = 1;
        }
        else if (c < 0x800)
        {
            b[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
            b[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            n = 2;
        }
        else if (c < 0x10000)
        {
            b[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
            b[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            b[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            n = 3;
        }
        else
        {
            b[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
            b[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            b[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            b[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            n = 4;
        }
        m_bytes.Append(static_cast<const unsigned char*>(b), n);
    }

    CByteArray& m_bytes;
};

// The date-time formatter's duration patterns, written without parsing a pattern per value (the
// document has several per lap): "mm:ss.zzz", "(mm:)ss.zzz" (minutes only when not 0) and
// "(hh:)mm:ss.zzz" (hours only when not 0). Minutes wrap at 60; hours do not wrap.
enum DurationForm
{
    // For 5432 ms LapForm gives "00:05.432" and ShortForm "05.432"; for 3665432 ms TotalForm gives
    // "01:01:05.432".
    LapForm,
    ShortForm,
    TotalForm
};

// Writes the text into buffer (at least 32 bytes) and returns its length.
unsigned int FormatDuration(unsigned long long ms, DurationForm form, char* buffer)
{
    // The formatter's hour field holds 32 bits.
    const unsigned long long most = (static_cast<unsigned long long>(UINT_MAX) + 1) * 3600000 - 1;
    // The cap holds hours at 4294967295 or less, ten digits. The longest text is then 20
    // characters and a terminator, which fits the 32 bytes that callers provide.
    if (ms > most)
        ms = most;
    const unsigned long long hours = ms / 3600000;
    const unsigned int minutes = static_cast<unsigned int>(ms / 60000 % 60);
    const unsigned int seconds = static_cast<unsigned int>(ms / 1000 % 60);
    const unsigned int millis = static_cast<unsigned int>(ms % 1000);
    int n = 0;
    // At least two digits, more when needed: 7 hours give "07:", 123 hours give "123:". The digits
    // that follow overwrite the terminator written here.
    if (form == TotalForm && hours != 0)
        n = std::snprintf(buffer, 32, "%02llu:", hours);
    char* p = buffer + n;
    if (form != ShortForm || minutes != 0)
    {
        *p++ = static_cast<char>('0' + minutes / 10);
        *p++ = static_cast<char>('0' + minutes % 10);
        *p++ = ':';
    }
    *p++ = static_cast<char>('0' + seconds / 10);
    *p++ = static_cast<char>('0' + seconds % 10);
    *p++ = '.';
    *p++ = static_cast<char>('0' + millis / 100);
    *p++ = static_cast<char>('0' + millis / 10 % 10);
    *p++ = static_cast<char>('0' + millis % 10);
    *p = 0;
    // The length leaves out the terminator, so it can go straight to Plain as a byte count.
    return static_cast<unsigned int>(p - buffer);
}

void Time(CXmlOut& xml, const char* name, unsigned long long ms, DurationForm form)
{
    char text[32];
    const unsigned int n = FormatDuration(ms, form, text);
    xml.Plain(name, text, n);
}

// to minus from, "(mm:)ss.zzz" with "-" in front when negative; returns the length.
unsigned int DifferenceText(unsigned long long from, unsigned long long to, char* text)
{
    // The values are unsigned, so the smaller is always taken from the larger and the sign is
    // written by hand; a plain to - from would wrap to a huge time. From 62500 to 61000 gives
    // "-01.500", the reverse gives "01.500", and equal times give "00.000".
    if (to < from)
    {
        text[0] = '-';
        return 1 + FormatDuration(from - to, ShortForm, text + 1);
    }
    return FormatDuration(to - from, ShortForm, text);
}

void Difference(CXmlOut& xml, const char* name, unsigned long long from, unsigned long long to)
{
    // Room for the sign in front of the 32 bytes that FormatDuration asks for.
    char text[40];
    const unsigned int n = DifferenceText(from, to, text);
    xml.Plain(name, text, n);
}

// km/h from metres over milliseconds; "0" where there is no distance or no time.
CString Speed(int metres, unsigned long long ms)
{
    if (metres <= 0 || ms == 0)
        return CString("0");
    // Metres per millisecond times 3600 is km/h: 400 m in 20000 ms is 0.02, so 72 km/h. The casts
    // keep the division from being done in integers, where it would mostly give 0.
    return CString::fromDouble(static_cast<double>(metres) / static_cast<double>(ms) * 3600, 2);
}

// Heats and finals share one letter. A type not listed yields an empty text, and the RunType
// attribute is then still written, with no value.
CString RunTypeLetter(int type)
{
    switch (type)
    {
    case CRunType::Practise:
        return CString("P");
    case CRunType::Qualify:
        return CString("Q");
    case CRunType::Heat:
    case CRunType::Final:
        return CString("R");
    default:
        return CString();
    }
}

// Every result must stay one character long, because WriteRun passes a fixed length of 1 for it. A
// flag not listed here counts as "1".
const char* StatusText(int code)
{
    switch (code)
    {
    case CEvent::FlagBlack:
    case CEvent::FlagBlackRemovable:
        return "4";
    case CEvent::DidNotStart:
        return "2";
    case CEvent::DidNotFinish:
        return "3";
    default:
        return "1";
    }
}

// Outside a qualifying run the flag is not looked at and everyone gets "1". Within one, a
// competitor flagged DidNotFinish still gets "1"; only the four flags listed give "0".
const char* QualifiedText(int code, bool qualifyingRun)
{
    if (!qualifyingRun)
        return "1";
    switch (code)
    {
    case CEvent::FlagBlack:
    case CEvent::FlagBlackRemovable:
    case CEvent::DidNotStart:
    case CEvent::DidNotQualify:
        return "0";
    default:
        return "1";
    }
}

CString LocalDateTime(unsigned long long epochMs)
{
    CDateTime at;
    at.SetEpochMs(epochMs, true);
    return at.toString(CString("yyyy-MM-dd hh:mm:ss"));
}

// Owns the runs through pointers, so a growing vector moves pointers and not whole race states.
typedef std::vector<std::unique_ptr<CRaceState>> CRunList;

// The runs stand in row order, since they are appended as the rows are read.
struct SGroup
{
    CString name; // the first spelling met
    CRunList runs;
};

// Writes one run; false when pending reports a cancel.
bool WriteRun(CXmlOut& xml, CRaceState& run, ResultsXmlPendingEvents pending, void* context)
{
    // Done before the records are fetched, because Pos, PosInClass and Points below are counted
    // from the order of those records. It changes the run object in memory, not the saved row.
    run.ApplyPenalties(true);
    CArray<CLapRecord> records;
    const unsigned int count = run.GetLapRecords(records);
    // A run without records leaves no RUN element and is not a cancel, so the document goes on.
    // The return also guards records.data[0] below.
    if (count == 0)
        return true;

    xml.Raw("<RUN RunName=\"");
    xml.Value(run.GetRaceTitle(false, false, false));
    xml.Raw("\" RunType=\"");
    xml.Value(RunTypeLetter(run.runType.type));
    xml.Raw("\" RunDateTime=\"");
    xml.Value(LocalDateTime(run.firstStartTime));
    xml.Raw("\">\n");

    const int metres = run.length.toInt();
    const bool qualifyingRun = run.runType.type == CRunType::Qualify;
    const unsigned int mostLaps = run.GetLapCount();
    // CString's ordering ignores case, so "Rookie" and "ROOKIE" count together.
    std::map<CString, unsigned int> perClass;
    // A reference into the first record, against which the laps of every record are compared;
    // records must not be changed while the loop runs.
    const CArray<unsigned long long>& firstLaps = records.data[0].laptimes;

    for (unsigned int r = 0; r < count; ++r)
    {
        const CLapRecord& record = records.data[r];
        const CDriver& driver = record.competitor;
        // A class met for the first time starts at 0 and is raised to 1 before use. Records of
        // classes A, B, a therefore get 1, 1 and 2.
        const unsigned int inClass = ++perClass[driver.classname];
        const unsigned int pos = r + 1;

        xml.Raw("<RESULT ");
        xml.Attribute("FirstName", driver.firstname);
        xml.Attribute("LastName", driver.surname);
        xml.Attribute("DisplayName", driver.GetName(true));
        xml.Attribute("No", driver.number);
        xml.Attribute("Class", driver.classname);
        xml.Number("Pos", pos);
        xml.Number("Laps", record.lap);
        xml.Number("PosInClass", inClass);
        // Written by hand because of the blank before the equals sign, which Attribute would not
        // produce and XML allows.
        xml.Raw("Qualified =\"");
        xml.Raw(QualifiedText(record.flag, qualifyingRun));
        xml.Raw("\" ");
        // The winner's points are "0", everyone else's their position: as the service reads it.
        xml.Number("Points", r == 0 ? 0 : pos);
        xml.Plain("Status", StatusText(record.flag), 1);
        Time(xml, "BestTm", record.bestlaptime, LapForm);
        xml.Number("In_Lap", record.bestlap);
        Time(xml, "LastTm", record.laptime, LapForm);
        // Widened before the subtraction so that it is not done in unsigned int, where a negative
        // result would wrap. With 20 laps as the most, a record with 18 gives 2.
        xml.Number("DiffLaps", static_cast<long long>(mostLaps) - record.lap);
        Time(xml, "DiffTime", record.diff, ShortForm);
        Time(xml, "Gap", record.gap, ShortForm);
        xml.Attribute("Transponder1", driver.transponder_1);
        if (driver.transponder_2.IsNotEmpty())
            xml.Attribute("Transponder2", driver.transponder_2);
        xml.Attribute("BestSpd", Speed(metres, record.bestlaptime));
        const unsigned long long ranked = record.RankedTime();
        // A ranked time before the start reference counts as 0 instead of wrapping. Ranked 3900000
        // with reference 200000 leaves 3700000, written as "01:01:40.000".
        const unsigned long long total = ranked >= record.startReference ? ranked - record.startReference : 0;
        Time(xml, "TotalTm", total, TotalForm);
        xml.Raw(">\n");

        // Asked once per result, before its laps. A cancel returns with RESULT and RUN still open,
        // so the caller has to throw the bytes away.
        if (pending && pending(context))
            return false;

        const CArray<unsigned long long>& laps = record.laptimes;
        for (unsigned int i = 0; i < laps.count; ++i)
        {
            const unsigned long long lap = laps.data[i];
            // A competitor may have more laps than the first record. Such a lap is compared with
            // 0, so its DiffTime is the whole lap time.
            const unsigned long long firstLap = i < firstLaps.count ? firstLaps.data[i] : 0;
            xml.Raw("<LAP ");
            xml.Number("LeadLap", i < record.leaderLap.count ? record.leaderLap.data[i] : 0);
            xml.Number("Lap", i + 1);
            Time(xml, "Laptime", lap, LapForm);
            xml.Attribute("Speed", Speed(metres, lap));
            Difference(xml, "DiffTime", firstLap, lap);
            // The first lap has no predecessor to read. The text equals what ShortForm gives for
            // 0, and 6 is its length; later laps subtract the previous one, so 61000 followed by
            // 60500 gives "-00.500".
            if (i == 0)
                xml.Plain("GapTime", "00.000", 6);
            else
                Difference(xml, "GapTime", laps.data[i - 1], lap);
            xml.Raw("/>\n");
        }
        xml.Raw("</RESULT>\n");
    }
    xml.Raw("</RUN>\n");
    return true;
}

} // namespace

// Each check guards the step after it, and each failure logs its own line. Use run only after
// true; generateResultsXml hands in a new object for each row.
bool loadResultRun(const CRows& rows, unsigned int index, CRaceState& run)
{
    CLogger logger("loadResultRun");
    if (index >= rows.count)
    {
        logger.LogError(CString("No selected row % to read").Arg(index));
        return false;
    }
    const CRow& row = rows.data[index];
    const int column = row.IndexOf(CString("data"));
    if (column < 0)
    {
        logger.LogError(CString("Selected row % has no data column").Arg(index));
        return false;
    }
    CVariant value = row.GetValue(column);
    // Converts the local value, so the row keeps its own type.
    value.Convert(CVariant::bytearray);
    const CByteArray data = value.toByteArray();
    CStream in(data, 0);
    // The empty case is tested first, so Read is not called on a stream without bytes.
    if (data.count == 0 || !run.Read(in))
    {
        logger.LogError(CString("The run of selected row % does not read").Arg(index));
        return false;
    }
    return true;
}

bool generateResultsXml(const CRows& rows, const SResultsXmlEvent& event, CByteArray& out,
                        ResultsXmlPendingEvents pending, void* context)
{
    // Emptied before anything can fail, so an early return leaves no bytes of a previous document.
    out.count = 0;
    CRaceState first;
    // The first row supplies the track name and length for EVENT and is read again in the loop
    // below. With no rows at all, index 0 is already out of range and the call fails here.
    if (!loadResultRun(rows, 0, first))
        return false;

    // Ordered by CString's case-blind ordering: "a" and "A" share a group, "A" comes before "b".
    std::map<CString, SGroup> groups;
    // All runs are read before any is written, because the rows of a group need not be adjacent:
    // groups A, B, A give one GROUP with rows 0 and 2, then one with row 1. All of them stay in
    // memory until the function returns.
    for (unsigned int i = 0; i < rows.count; ++i)
    {
        std::unique_ptr<CRaceState> run(new CRaceState());
        if (!loadResultRun(rows, i, *run))
            continue;
        SGroup& group = groups[run->group];
        if (group.runs.empty())
            group.name = run->group;
        // run is null after the move, so the group name has to be taken before it.
        group.runs.push_back(std::move(run));
    }

    CXmlOut xml(out);
    xml.Raw("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    xml.Raw("<UPLOAD>\n");
    xml.Raw("<EVENT TrackName=\"");
    xml.Value(first.track);
    // The stored length is divided by 1000 to give kilometres: 2517 becomes 2.51.
    xml.Raw("\" TrackLength=\"");
    // Truncated, not rounded, as every number-to-text conversion here.
    xml.Value(CString::fromDouble(first.length.toDouble() / 1000, 2));
    xml.Raw("\" TrackUnit=\"KM\" EventName=\"");
    xml.Value(event.eventName);
    xml.Raw("\" EventDate=\"");
    xml.Value(event.start);
    xml.Raw("\" EventEndDate=\"");
    xml.Value(event.end);
    xml.Raw("\" EventSport=\"");
    xml.Value(CString::fromInt(event.sportIndex + 1));
    xml.Raw("\">\n");

    for (auto& entry : groups)
    {
        SGroup& group = entry.second;
        xml.Raw("<GROUP Name=\"");
        xml.Value(group.name);
        xml.Raw("\">\n");
        for (auto& run : group.runs)
        {
            if (!WriteRun(xml, *run, pending, context))
            {
                CLogger("generateResultsXml").Log(CString("Cancelled by the operator"));
                // Drops the half-written document, whose open elements no reader would accept.
                out.count = 0;
                return false;
            }
        }
        xml.Raw("</GROUP>\n");
    }
    xml.Raw("</EVENT>\n</UPLOAD>\n");
    return true;
}

// Shares DifferenceText with the DiffTime and GapTime attributes of LAP, so both show a difference
// in the same form. The returned length is not needed, as the text is terminated.
CString timeDifference(unsigned long long from, unsigned long long to)
{
    char text[40];
    DifferenceText(from, to, text);
    return CString(text);
}
