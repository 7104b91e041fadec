/*
 * Mirrors a run that another timing system reports as text lines. One thread reads lines from a
 * serial port or socket, and HandleRecord splits each into fields and picks a handler by its tag;
 * the handlers push events to the owner's queue, send GUI commands and adjust the shared race
 * state under its lock. The state Idle, Prepared or Running decides what a record may cause.
 * Competitors, classes and lap records are kept in maps, the first and last keyed by the source's
 * registration. Flag records set clockOffset, which turns the source's race times into PC time for
 * the passings.
 */
#include "common/decoders/CRMonitorFeedReader.h"

#include "common/base/CByteArray.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CLogger.h"
#include "common/base/Checksum.h"
#include "common/crypto/CountryCodes.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/decoders/RemoteCommands.h"
#include "common/race/CEvent.h"
#include "common/race/CRaceState.h"

namespace
{
const int kBaudRate = 9600;
// runId holds this value before the first run and after ResetFeed, so the next real run id differs
// from it and counts as new, even when the same run is sent again.
const unsigned int kNoRun = 99999;
const unsigned int kNoRunId = 95;   // the "no run" record of a scoreboard feed
const unsigned int kTimedRun = 9999; // laps to go of a run that is timed
// When the first race time seen is at most this, the run was followed from near its start, and
// HandlePosition leaves the source's totals and best laps alone.
const unsigned long long kJoinedLateMs = 10000;
// HandleFlag ignores smaller changes of the clock offset during a run, so late or early lines do
// not shift the mirrored times.
const long long kOffsetSlackMs = 2000;
const int kConnectWaitMs = 10000;
const int kReadStepMs = 100;
const int kUnguessed = 4; // sorting LastPassing: the run type is not guessed yet

// GUI command codes.
const int kSelectGroup = 29;
const int kSelectRunType = 30;
const int kClearTimerView = 38;
const int kSetTrackName = 39;
const int kSetTrackLength = 40;

struct SRunWords
{
    // Room for eight words and the null that ends the row; ContainsWord runs until that null.
    // kHeatWords fills all nine slots, so a further word there needs a larger array.
    const char* words[9];
};
// Matched as substrings of the lower-cased run description.
const SRunWords kQualifyWords = {{"aika-ajo", "qualifying practice", "tidskörning", nullptr}};
// StartNewRun tries these only after the qualifying words, so a description that holds both kinds
// counts as qualifying. Being substrings, they also match inside words: "semifinal" contains
// "final".
const SRunWords kHeatWords = {
    {"alku", "erä", "heat", "final", "finaal", "endurance", "kestävyys", "kestavyys", nullptr}};

// The words are lower case and the comparison does not fold case, so the caller must pass
// lower-cased text.
bool ContainsWord(const CString& text, const SRunWords& row)
{
    for (const char* const* word = row.words; *word; ++word)
        if (text.Contains(CString(*word)))
            return true;
    return false;
}

bool StartsWith(const CString& text, const char* head)
{
    const CString prefix(head);
    return text.Count() >= prefix.Count() && text.Left(prefix.Count()) == prefix;
}

// A non-zero decimal number: a group named so is no group, the class names stand for it.
bool IsNonZeroNumber(const CString& text)
{
    if (text.IsEmpty())
        return false;
    for (int i = 0; i < text.Count(); ++i)
    {
        const unsigned int c = text.GetAt(i).Value();
        if (c < '0' || c > '9')
            return false;
    }
    // "12" gives true, while "0" and "00" are digits too but give false.
    return text.toUInt64() != 0;
}

// Digits only, at least min and at most max of them; value out.
bool ReadDigits(const CString& text, int& i, int min, int max, unsigned long long& value)
{
    value = 0;
    int n = 0;
    // Reading stops at max digits and leaves the rest for the caller: from "123" with max 2 it
    // takes 12, and the 3 then fails the next Expect. The index has moved even when the result is
    // false.
    while (i < text.Count() && n < max)
    {
        const unsigned int c = text.GetAt(i).Value();
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        ++i;
        ++n;
    }
    return n >= min;
}

// The feed's texts are Latin-1, as the RMonitor server writes them: a byte is a character.
CString FromLatin1(const CByteArray& bytes)
{
    CString text;
    for (unsigned int i = 0; i < bytes.count; ++i)
        text += CChar(static_cast<unsigned int>(bytes.data[i]));
    return text;
}

// The index moves only on a match; the end of the text counts as a mismatch.
bool Expect(const CString& text, int& i, char c)
{
    if (i >= text.Count() || text.GetAt(i).Value() != static_cast<unsigned int>(c))
        return false;
    ++i;
    return true;
}
} // namespace

CRMonitorFeedReader::CRMonitorFeedReader(CRaceState* raceState, CEvents* owner, const CDecoderSettings& settings,
                                         int transport, const STimings& timings)
    : CDecoder(owner, settings, false), CThread(CString("CRMonitorFeedReader")), raceState(raceState),
      transport(transport), m_timings(timings), connected(false), records(0), state(Idle), runId(kNoRun), lapsToGo(0),
      firstRaceTime(0), lastPassingTime(0), historyRead(0), historyWrite(0), runRecordSeen(false),
      yellowSeen(false), redSeen(false), finished(false), groupPending(true)
{
    connectionType = transport;
    if (timings.clock)
        SetClock(timings.clock);
    stopwatch.Start();
    // The thread begins with this call and uses the fields, the clock and the stopwatch at once,
    // so it comes after they are set.
    Start(true);
}

CRMonitorFeedReader::~CRMonitorFeedReader()
{
    // The thread uses both connections, so it has to end before they are closed.
    Stop();
    socketClient.Close();
    serialPort.Close();
}

void CRMonitorFeedReader::run()
{
    CLogger logger("run");
    while (KeepRunning())
    {
        if (transport == Serial)
            ReadSerialLine();
        else if (transport == Network)
        {
            if (!socketClient.IsRunning() && !Connect())
            {
                LogGlobalError(CString("RMonitorFeedClient; Failed to connect..."));
                WaitForStop(m_timings.retryMs);
            }
            // The connection attempt and the wait may have been ended by a stop, so this is asked
            // again before a read begins.
            if (KeepRunning())
                ReadSocketLine();
        }
        else
            break;
    }
}

// Gives up after 10 seconds or as soon as a stop is asked for. The client is not closed then: if
// it is still running, the next round of run skips this method and ReadSocketLine looks at whether
// it is alive.
bool CRMonitorFeedReader::Connect()
{
    if (!socketClient.Open(settings.address, settings.port, false, nullptr, m_timings.idleTimeOutSeconds, 0, true,
                           10, false, 4))
        return false;
    // Waited for here in short steps, so that a stop never waits for a peer that is not there.
    for (int waited = 0; waited < kConnectWaitMs && KeepRunning(); waited += 100)
        if (socketClient.WaitForAlive(100))
            return true;
    return false;
}

// One call either opens the port or handles at most one line, so the stop request is looked at
// between lines. For this transport settings.address is the name of the port.
void CRMonitorFeedReader::ReadSerialLine()
{
    if (!serialPort.IsOpen())
    {
        if (!serialPort.Open(settings.address, kBaudRate))
        {
            LogGlobalError(CString("RMonitorFeedReader; Error while opening serial port ") + settings.address);
            connected = false;
            WaitForStop(m_timings.retryMs);
        }
        return;
    }
    CString line;
    if (serialPort.DataAvailable() && serialPort.ReadLine(line))
        HandleRecord(line);
    // The wait keeps the loop from spinning on an idle port. At 9600 baud about ten characters
    // arrive in it, so ordinary records do not pile up.
    WaitForStop(10);
}

void CRMonitorFeedReader::ReadSocketLine()
{
    if (!socketClient.IsAlive())
    {
        LogGlobalError(CString("RMonitorFeedReader socket client not alive; address ") + settings.address);
        connected = false;
        WaitForStop(m_timings.retryMs);
        return;
    }
    // A line whose end has not come yet stays in the client's stream for the next call. The
    // wait goes in short steps so that a stop is not kept waiting.
    CByteArray line;
    for (int waited = 0; waited < m_timings.lineTimeOutMs && KeepRunning(); waited += kReadStepMs)
    {
        // The last step is shortened to what is left of the time limit: with 250 ms the steps are
        // 100, 100 and 50.
        const int step = m_timings.lineTimeOutMs - waited < kReadStepMs ? m_timings.lineTimeOutMs - waited : kReadStepMs;
        if (socketClient.ReadLine(line, step))
        {
            HandleRecord(FromLatin1(line));
            return;
        }
        // A connection lost during the wait is reported by the next call, which also clears
        // connected.
        if (!socketClient.IsAlive())
            return;
    }
}

// Quotes are dropped and only switch whether a comma separates: $A,"12","Smith, J" gives the three
// fields $A, 12 and Smith, J. Blanks at the ends of a field are trimmed, inside quotes as well.
void CRMonitorFeedReader::SplitFields(const CString& line, CStringArray& fields)
{
    fields.Clear();
    CString field;
    bool quoted = false;
    unsigned int n = 0;
    for (int i = 0; i < line.Count(); ++i)
    {
        const CChar c = line.GetAt(i);
        if (c.Value() == '"')
            quoted = !quoted;
        else if (c.Value() == ',' && !quoted)
        {
            fields[n++] = field.Trim();
            field.Clear();
        }
        else
            field += c;
    }
    // The text after the last comma is a field even when it is empty. HandleRun relies on that
    // count: $B,5 has two fields, while $B,5,"" has three.
    fields[n] = field.Trim();
}

// Takes hours:minutes:seconds with up to three decimals and returns milliseconds: 00:01:02.5 gives
// 62500. Empty text is a valid 0. Any other form, minutes or seconds of 60 or more, or characters
// left over set ok to false and also return 0.
unsigned long long CRMonitorFeedReader::ParseDuration(const CString& text, bool& ok)
{
    ok = true;
    if (text.IsEmpty())
        return 0;
    int i = 0;
    unsigned long long hours = 0, minutes = 0, seconds = 0, fraction = 0;
    ok = ReadDigits(text, i, 1, 9, hours) && Expect(text, i, ':') && ReadDigits(text, i, 2, 2, minutes) &&
         Expect(text, i, ':') && ReadDigits(text, i, 2, 2, seconds) && minutes < 60 && seconds < 60;
    int digits = 0;
    if (ok && i < text.Count())
    {
        const int begin = i + 1;
        ok = Expect(text, i, '.') && ReadDigits(text, i, 1, 3, fraction);
        digits = i - begin;
    }
    if (!ok || i != text.Count())
    {
        ok = false;
        return 0;
    }
    // One or two decimals are scaled to thousandths, so 5 becomes 500. Without a fraction digits
    // is 0 and the loop is skipped.
    for (; digits < 3 && digits > 0; ++digits)
        fraction *= 10;
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + fraction;
}

// The id joins a checksum of the name with the registration, so a new name under the same
// registration gives a new id. The names must therefore be set before this is called.
CString CRMonitorFeedReader::MakeRegId(const CDriver& competitor, const CString& registration)
{
    const CByteArray name = competitor.GetName(true).toByteArray(0);
    return CString::fromUInt(CalcCrc16Mcrf4xx(name)) + CString("-") + registration;
}

// An index past the end gives empty text, so the handlers can ask for fields that a short record
// does not have.
CString CRMonitorFeedReader::Field(const CStringArray& fields, unsigned int index) const
{
    return index < fields.count ? fields.data[index] : CString();
}

unsigned long long CRMonitorFeedReader::Duration(const CStringArray& fields, unsigned int index)
{
    bool ok = true;
    return Duration(fields, index, ok);
}

// Both an empty and a malformed field return 0, but only the malformed one clears ok and is
// logged. HandlePassing needs the difference; the overload without ok treats both as 0.
unsigned long long CRMonitorFeedReader::Duration(const CStringArray& fields, unsigned int index, bool& ok)
{
    const unsigned long long ms = ParseDuration(Field(fields, index), ok);
    if (!ok)
        LogGlobalError(CString("RMonitorFeedReader; not a time in field %, read as 0: %").Arg(index).Arg(currentLine));
    return ms;
}

void CRMonitorFeedReader::HandleRecord(const CString& line)
{
    if (line.IsEmpty())
        return;
    CStringArray fields;
    SplitFields(line, fields);
    const CString tag = Field(fields, 0);
    if (!StartsWith(tag, "$"))
    {
        // Not a record of the feed: whatever sent it is no RMonitor source (yet).
        LogGlobalError(CString("RMonitorFeedReader; line without a record tag dropped: %").Arg(line));
        return;
    }
    // Opening a port or socket does not count as connected; the first line with a record tag does.
    connected = true;
    // Duration quotes this line in its error messages, so it is stored before a handler runs.
    currentLine = line;
    if (IsGlobalLogOn())
        LogGlobalLine(CString("RSTREAM: %|%").Arg(static_cast<long long>(stopwatch.Elapsed())).Arg(line));

    const unsigned int kind = tag.Count() > 1 ? tag.GetAt(1).Value() : 0;
    switch (kind)
    {
    case 'A':
        HandleCompetitor(fields, false);
        break;
    case 'B':
        HandleRun(fields);
        break;
    case 'C':
        if (tag == CString("$COMP"))
            HandleCompetitor(fields, true);
        else if (tag == CString("$C"))
            HandleClass(fields);
        break;
    case 'E':
        HandleTrack(fields);
        break;
    case 'F':
        HandleFlag(fields);
        break;
    case 'G':
        HandlePosition(fields, false);
        break;
    case 'H':
        HandlePosition(fields, true);
        break;
    case 'I':
        if (tag != CString("$INFO"))
            HandleInit(line);
        break;
    case 'J':
        HandlePassing(fields);
        break;
    default:
        break;
    }

    if (raceState)
        raceState->GetRemainingLaps(true);
    // The ring has three slots and keeps the latest two lines: when the write position is about to
    // meet the read position, the oldest line is let go. This comes after the handlers, so
    // HandleInit compares the current line with the two before it.
    if ((historyWrite + 1) % 3 == historyRead)
        historyRead = (historyRead + 1) % 3;
    history[historyWrite] = line;
    historyWrite = (historyWrite + 1) % 3;
    ++records;
}

CEvent CRMonitorFeedReader::MakeEvent(int type, unsigned long long time, unsigned long long value) const
{
    // A time of 0 stands for the present moment; the handlers rely on this for events that have no
    // time of their own.
    CEvent event(static_cast<CEvent::Type>(type), time ? time : NowMs(), value);
    event.decoderInfo = CEvent::SDecoderInfo(static_cast<unsigned int>(settings.type), 0, 0, 0, 0);
    return event;
}

void CRMonitorFeedReader::Push(int type, unsigned long long time)
{
    PushToOwner(MakeEvent(type, time, 0));
}

void CRMonitorFeedReader::PushCommand(int code, const CString& text)
{
    PushRemoteCommand(code, text);
}

void CRMonitorFeedReader::Pause(int ms)
{
    if (ms > 0)
        WaitForStop(ms);
}

// The lock is held just for the copy, so the flag may change before the caller acts on the result.
// Without a race state the result is 0.
int CRMonitorFeedReader::CurrentFlag()
{
    if (!raceState)
        return 0;
    CEnterScope hold(*raceState, "CRMonitorFeedReader");
    return raceState->flag;
}

int CRMonitorFeedReader::CurrentLights()
{
    if (!raceState)
        return 0;
    CEnterScope hold(*raceState, "CRMonitorFeedReader");
    return raceState->lights;
}

// clockOffset is the PC time at which the source's race time was 0. Until a flag record has given
// a positive one, the current time is used instead.
unsigned long long CRMonitorFeedReader::OffsetOrNow() const
{
    return clockOffset > 0 ? static_cast<unsigned long long>(clockOffset) : NowMs();
}

// Competitors and classes are dropped too, so HandleRun has to set them aside when a new run
// should keep them. The clock offset and the line history survive.
void CRMonitorFeedReader::ResetFeed()
{
    state = Idle;
    runId = kNoRun;
    lastPassingTime = 0;
    finished = false;
    competitors.clear();
    lapRecords.clear();
    announced.clear();
    classNames.clear();
}

void CRMonitorFeedReader::HandleCompetitor(const CStringArray& fields, bool comp)
{
    const CString registration = Field(fields, 1);
    if (comp && registration.IsEmpty())
        return;
    CDriver& competitor = competitors[registration];
    // The copy from before the update serves twice: FollowCar looks for the car by its earlier
    // transponder, and the comparison with it decides whether competitor data is sent.
    const CDriver before(competitor);
    competitor.number = Field(fields, 2);
    if (comp)
    {
        // A $COMP record has the class in field 3 and the club in field 7, where $A has the
        // transponder and the class. It brings no transponder, so the one from an earlier $A
        // record stays. An unknown class number leaves an empty name in the map, which is skipped
        // when the group name is built.
        competitor.classname = classNames[Field(fields, 3).toUInt()];
        competitor.club = Field(fields, 7);
    }
    else
    {
        competitor.transponder_1 = Field(fields, 3);
        competitor.classname = classNames[Field(fields, 7).toUInt()];
    }
    competitor.firstname = Field(fields, 4);
    competitor.surname = Field(fields, 5);
    competitor.nationality = GetCountryAlpha2(Field(fields, 6)).toUpper();
    // Must follow the names above, which go into the id.
    competitor.regid = MakeRegId(competitor, registration);
    FollowCar(before, competitor);
    UpdateCompetitor(competitor, competitor != before);
}

void CRMonitorFeedReader::FollowCar(const CDriver& before, const CDriver& competitor)
{
    if (!raceState || competitor.transponder_1.IsEmpty())
        return;
    // The mirrored car is the one of the earlier transponder, or else of this number: a team
    // may hand a car's transponder on with its driver, and the record keeps its laps.
    CEnterScope hold(*raceState, "CRMonitorFeedReader");
    // This local name hides the member records, which counts the handled lines.
    CLapRecordList& records = raceState->lapRecords;
    CLapRecord* car = nullptr;
    // The whole list is searched by the earlier transponder before the number is tried, so a match
    // by transponder wins even if another car now has this number.
    for (unsigned int i = 0; i < records.Count() && !car; ++i)
    {
        CLapRecord& record = records.ResultsOf(i);
        if (before.transponder_1.IsNotEmpty() && record.competitor.transponder_1 == before.transponder_1)
            car = &record;
    }
    for (unsigned int i = 0; i < records.Count() && !car; ++i)
    {
        CLapRecord& record = records.ResultsOf(i);
        if (competitor.number.IsNotEmpty() && record.competitor.number == competitor.number)
            car = &record;
    }
    if (!car)
        return;
    CDriver& own = car->competitor;
    // When every mirrored field is already equal, the list is not told of a change.
    if (own.transponder_1 == competitor.transponder_1 && own.number == competitor.number &&
        own.firstname == competitor.firstname && own.surname == competitor.surname &&
        own.nationality == competitor.nationality && own.classname == competitor.classname &&
        own.club == competitor.club && own.regid == competitor.regid)
        return;
    own.transponder_1 = competitor.transponder_1;
    own.number = competitor.number;
    own.firstname = competitor.firstname;
    own.surname = competitor.surname;
    own.nationality = competitor.nationality;
    own.classname = competitor.classname;
    own.club = competitor.club;
    own.regid = competitor.regid;
    records.CompetitorChanged();
    raceState->raceTime = 0;
}

// Does up to three things in order: names the group if one is pending, sends changed competitor
// data, and announces the car once for the starting order. A competitor without a transponder is
// left out of all three.
void CRMonitorFeedReader::UpdateCompetitor(CDriver& competitor, bool changed)
{
    if (competitor.transponder_1.IsEmpty())
        return;
    const bool sync = settings.syncCompetitorData;
    bool announce = false;
    if (state != Idle && groupPending)
    {
        if (!sync)
        {
            groupPending = false;
            announce = true;
        }
        else
        {
            CString group;
            // The class names are joined in the order of their numbers: classes 1 "Stock" and 2
            // "Modified" give "Stock+Modified". While no name is known the group stays pending and
            // the next competitor tries again.
            for (const auto& entry : classNames)
                if (entry.second.IsNotEmpty())
                    group.AppendSeparator(CString("+")) += entry.second;
            if (group.IsNotEmpty())
            {
                PushCommand(kSelectGroup, group);
                groupPending = false;
            }
        }
    }
    if (!announce)
    {
        if (sync && changed && !StartsWith(competitor.firstname, "(Transponder"))
        {
            CEvent event = MakeEvent(CEvent::CompetitorData, 0, 0);
            event.competitor = competitor;
            PushToOwner(event);
            competitor.datasource = 1;
            if (raceState)
            {
                CEnterScope hold(*raceState, "CRMonitorFeedReader");
                raceState->raceTime = 0;
            }
        }
        // Before a run exists the data may go out but no starting order; HandleRun calls this
        // again for the known competitors once the run is prepared.
        if (state == Idle)
            return;
    }
    const unsigned int transponder = static_cast<unsigned int>(competitor.transponder_1.toUInt64() & 0xFFFFFFFFu);
    // A transponder is announced once per run; ResetFeed empties the set.
    if (competitor.regid.IsEmpty() || announced.count(transponder))
        return;
    CEvent event = MakeEvent(CEvent::Passing, 0, 0);
    event.decoderInfo.location = LocationStartingOrder;
    event.passing = CPassing(transponder, 0, 0);
    // The size before the insertion below numbers the cars 0, 1, 2 in the order they are
    // announced, so the insertion must stay after this.
    event.passing.preparedPosition = static_cast<unsigned int>(announced.size());
    // Without syncing no competitor data event was sent, so the event carries the competitor
    // itself.
    if (!sync)
        event.competitor = competitor;
    PushToOwner(event);
    if (raceState)
    {
        CEnterScope hold(*raceState, "CRMonitorFeedReader");
        raceState->raceTime = 0;
    }
    announced.insert(transponder);
}

void CRMonitorFeedReader::HandleClass(const CStringArray& fields)
{
    classNames[Field(fields, 1).toUInt()] = Field(fields, 2);
    // The group name may be built from the class names, so a class that comes during a run makes
    // it pending again. Competitors already stored keep their old class name until their next
    // record.
    if (state != Idle)
        groupPending = true;
}

void CRMonitorFeedReader::HandleRun(const CStringArray& fields)
{
    // A run record of just tag and id ends the mirrored run; counts other than two or three are
    // ignored.
    if (fields.count == 2)
    {
        ResetFeed();
        return;
    }
    if (fields.count != 3)
        return;
    runRecordSeen = true;
    const unsigned int id = Field(fields, 1).toUInt();
    const CString description = Field(fields, 2);
    bool announceKnown = false;
    switch (state)
    {
    case Idle:
    {
        // While idle the no-run record changes nothing. After a reset runId is kNoRun, so the id
        // of the run that just ended is accepted again.
        if (id == kNoRunId || id == runId)
            return;
        // While idle the maps hold only what came since the last reset: the competitors and
        // classes of the run now starting, which a source may well send before its run record.
        std::map<CString, CDriver> known;
        std::map<unsigned int, CString> classes;
        // The maps are swapped out because ResetFeed clears them, and swapped back right after it.
        known.swap(competitors);
        classes.swap(classNames);
        ResetFeed();
        competitors.swap(known);
        classNames.swap(classes);
        announceKnown = true;
        // The view is cleared first and given the pause before the events of the new run follow.
        PushCommand(kClearTimerView, CString());
        Pause(m_timings.clearPauseMs);
        Push(CEvent::RunPrepared, OffsetOrNow());
        Push(CEvent::LightsRed, OffsetOrNow());
        state = Prepared;
        break;
    }
    case Running:
        if (id == runId)
            return;
        // The no-run record ends a running run only when its description is that of the run; with
        // another description it is ignored. A different real id leaves the switch instead: the
        // run gets its new name and type while state, competitors and laps stay.
        if (id == kNoRunId)
        {
            // Compared as the description was stored: lower-cased, without its group.
            const int slash = description.Find(CString("/"));
            const CString run = slash >= 0 ? description.Left(slash).Trim() : description;
            if (run.toLower() == runDescription)
                ResetFeed();
            return;
        }
        break;
    default:
        if (id == kNoRunId || id == runId)
            return;
        break;
    }
    // The known competitors must wait for this call: UpdateCompetitor needs the state set above
    // and the group decision made in here. They are passed as unchanged, so their data is not sent
    // a second time.
    StartNewRun(id, description);
    if (announceKnown)
        for (auto& entry : competitors)
            UpdateCompetitor(entry.second, false);
}

void CRMonitorFeedReader::StartNewRun(unsigned int id, const CString& description)
{
    runId = id;
    runDescription = description;
    CString group;
    bool hasGroup = false;
    // The first slash divides run and group: "Heat 1/Stock" gives the run "Heat 1" and the group
    // "Stock". With "Heat 1/12" the group is a plain number, so it stays pending and is built from
    // the class names.
    const int slash = description.Find(CString("/"));
    if (slash >= 0)
    {
        runDescription = description.Left(slash).Trim();
        group = description.Mid(slash + 1).Trim();
        hasGroup = true;
    }
    // runName keeps the capitals for commands and logs, while runDescription is lower-cased for
    // the word search and for the comparison in HandleRun.
    runName = runDescription;
    runDescription = runDescription.toLower();
    int sorting = kUnguessed;
    if (raceState)
    {
        CEnterScope hold(*raceState, "CRMonitorFeedReader");
        raceState->runType.sorting = kUnguessed;
        if (ContainsWord(runDescription, kQualifyWords))
        {
            raceState->runType.type = CRunType::Qualify;
            raceState->runType.sorting = CRunType::BestLap;
            LogGlobalLine(CString("$B: Sort based on best lap time (%)").Arg(runName));
        }
        else if (ContainsWord(runDescription, kHeatWords))
        {
            raceState->runType.type = CRunType::Heat;
            raceState->runType.sorting = CRunType::TotalTime;
            LogGlobalLine(CString("$B: Sort based on best total time (%)").Arg(runName));
        }
        // Copied out so that the commands below are pushed after the lock is released.
        sorting = raceState->runType.sorting;
    }
    // Without a matching word no run type is sent yet; the next $F record guesses one and
    // HandleFlag sends the command then.
    if (runName.IsNotEmpty() && sorting != kUnguessed)
        PushCommand(kSelectRunType, runName);
    if (hasGroup && group.IsNotEmpty() && !IsNonZeroNumber(group))
    {
        PushCommand(kSelectGroup, group);
        groupPending = false;
    }
    else
        groupPending = true;
}

void CRMonitorFeedReader::HandleTrack(const CStringArray& fields)
{
    const CString item = Field(fields, 1);
    const CString value = Field(fields, 2);
    if (item == CString("TRACKNAME"))
    {
        trackName = value;
        if (raceState)
        {
            CEnterScope hold(*raceState, "CRMonitorFeedReader");
            raceState->track = value;
        }
        PushCommand(kSetTrackName, value);
    }
    else if (item == CString("TRACKLENGTH"))
    {
        trackLengthText = value;
        // Points and blanks are removed, so "4.500" becomes "4500", while trackLengthText keeps
        // the text as received.
        const CString length = value.Replace(CString("."), CString()).Replace(CString(" "), CString());
        if (raceState)
        {
            CEnterScope hold(*raceState, "CRMonitorFeedReader");
            raceState->length = length;
        }
        PushCommand(kSetTrackLength, length);
    }
}

void CRMonitorFeedReader::HandleFlag(const CStringArray& fields)
{
    raceTimeText = Field(fields, 4);
    const unsigned long long raceTime = Duration(fields, 4);
    // firstRaceTime remembers the first race time above 0 and thereby how late the feed was
    // joined. A race time of 0 starts this over.
    if (raceTime == 0)
        firstRaceTime = 0;
    else if (firstRaceTime == 0)
        firstRaceTime = raceTime;

    // With a PC time of 1000000 ms and a race time of 60000 the race began at 940000. The value is
    // taken when there is none yet, while idle, or when it has moved by more than two seconds.
    const long long offset = static_cast<long long>(NowMs()) - static_cast<long long>(raceTime);
    const long long difference = offset > clockOffset ? offset - clockOffset : clockOffset - offset;
    if (clockOffset == 0 || state == Idle || difference > kOffsetSlackMs)
        clockOffset = offset;

    lapsToGo = Field(fields, 1).toUInt();
    timeToGoText = Field(fields, 2);
    const unsigned long long timeToGo = Duration(fields, 2);
    // The race time is cut to whole seconds before it is added. With 00:08:15 to go and 00:01:45.3
    // run, 495000 + 105000 makes a planned length of 600000 ms.
    const unsigned long long total = timeToGo + raceTime / 1000 * 1000;

    int durationType = 0, sorting = 0;
    bool pushRunType = false;
    if (raceState)
    {
        CEnterScope hold(*raceState, "CRMonitorFeedReader");
        // The start time is only ever moved earlier here, and the first start is then kept from
        // lying after it.
        if (raceState->startTime != 0 && static_cast<long long>(raceState->startTime) > clockOffset)
            raceState->startTime = static_cast<unsigned long long>(clockOffset);
        if (raceState->firstStartTime != 0 && raceState->firstStartTime > raceState->startTime)
            raceState->firstStartTime = raceState->startTime;

        CRunType& runType = raceState->runType;
        // Copied before this record changes the run type, so that HandleFlagText can compare old
        // and new.
        durationType = runType.durationType;
        sorting = runType.sorting;
        if (lapsToGo == kTimedRun)
        {
            if (total != 0 && raceState->flag != CEvent::FlagCheckered)
            {
                // flagText still holds the flag of the previous record here, since HandleFlagText
                // stores the new one at the end.
                if (flagText != CString("Finish") && timeToGo != 0)
                {
                    runType.durationType = CRunType::Minutes;
                    // Half a minute is added so that the division rounds to the nearest minute:
                    // 600000 ms gives 10, and so does 590000.
                    runType.defaultValue = static_cast<unsigned int>((total + 30000) / 60000);
                }
                if (runType.sorting == kUnguessed)
                {
                    LogGlobalLine(CString("$F: Guess; Sort based on best lap time"));
                    runType.sorting = CRunType::BestLap;
                    runType.type = CRunType::Qualify;
                    pushRunType = true;
                }
                const unsigned long long now = raceState->Now();
                // The run clock follows the source with each such record. The test avoids an
                // unsigned wrap when the race time is longer than the clock's present value.
                raceState->runClock.SetStartTime(now > raceTime ? now - raceTime : 0);
            }
        }
        else
        {
            runType.durationType = CRunType::Laps;
            if (runRecordSeen)
            {
                // In the first $F after a run record the laps already counted are added: 3 laps
                // done and 7 to go make a run of 10.
                runType.defaultValue = raceState->GetLapCount() + lapsToGo;
                runRecordSeen = false;
            }
            else if (state == Running)
                runType.defaultValue = runType.defaultValue > lapsToGo ? runType.defaultValue : lapsToGo;
            else
                runType.defaultValue = lapsToGo;
            if (runType.sorting == kUnguessed)
            {
                LogGlobalLine(CString("$F: Guess; Sort based on best total time"));
                runType.sorting = CRunType::TotalTime;
                runType.type = CRunType::Heat;
                pushRunType = true;
            }
        }
    }
    // Sent after the lock is released, and only when this record made the guess.
    if (pushRunType)
        PushCommand(kSelectRunType, runName);
    HandleFlagText(Field(fields, 5), durationType, sorting);
}

void CRMonitorFeedReader::HandleFlagText(const CString& text, int durationType, int sorting)
{
    flagText = text;
    // A source that shows another flag after its chequered one goes on timing the run: the
    // mirror takes the finish back, or it would drop every lap the source still counts.
    const bool goesOn = text == CString("Red") || text == CString("Yellow") || text == CString("Green");
    if (finished && state == Running && goesOn)
    {
        Push(CEvent::RunUndoAutoStop);
        finished = false;
    }
    if (text == CString("Red"))
    {
        if (CurrentFlag() != CEvent::FlagRed)
        {
            // Remembers that this feed raised the flag, so that a later green may clear it. When
            // the race state already shows red, neither the note nor the event is made.
            redSeen = true;
            Push(CEvent::FlagRed);
        }
    }
    else if (text == CString("Yellow"))
    {
        if (CurrentFlag() != CEvent::FlagYellow)
        {
            yellowSeen = true;
            Push(CEvent::FlagYellow);
        }
    }
    else if (text == CString("Green"))
    {
        // Green starts a prepared run. While idle it starts one without a run record, after
        // clearing old laps and the timer view. In a running run it can only lift a flag.
        if (state == Prepared)
        {
            if (CurrentFlag() != CEvent::FlagClear)
                Push(CEvent::FlagClear);
            Push(CEvent::LightsOff);
            Push(CEvent::RunStart);
            state = Running;
        }
        else if (state == Idle)
        {
            lapRecords.clear();
            PushCommand(kClearTimerView, CString());
            Pause(m_timings.clearPauseMs);
            if (CurrentLights() != CEvent::LightsOff)
                Push(CEvent::LightsOff);
            if (CurrentFlag() != CEvent::FlagClear)
                Push(CEvent::FlagClear);
            Push(CEvent::RunStart);
            state = Running;
        }
        else
        {
            const int flag = CurrentFlag();
            // A red flag is lifted by green as a yellow one is; one set by anyone else stays.
            if ((yellowSeen && flag == CEvent::FlagYellow) || (redSeen && flag == CEvent::FlagRed))
                Push(CEvent::FlagClear);
        }
        if (raceState)
        {
            CEnterScope hold(*raceState, "CRMonitorFeedReader");
            // The two arguments date from before the current $F record, so a difference means that
            // this record changed the run type.
            if (raceState->runType.durationType != durationType || raceState->runType.sorting != sorting)
                raceState->raceTime = 0;
        }
        yellowSeen = false;
        redSeen = false;
    }
    else if (text == CString("Finish"))
    {
        // A finish seen before any green first starts the run; the chequered flag then waits for
        // the next Finish record, which finds the state Running.
        if (state == Prepared)
        {
            Push(CEvent::LightsOff);
            Push(CEvent::RunStart);
            state = Running;
        }
        else if (state == Running && CurrentFlag() != CEvent::FlagCheckered)
        {
            int currentDuration = 0;
            if (raceState)
            {
                CEnterScope hold(*raceState, "CRMonitorFeedReader");
                currentDuration = raceState->runType.durationType;
            }
            const bool lapRace = lastPassingTime != 0 && currentDuration == CRunType::Laps;
            // In a lap race the flag is dated 1 ms before the latest passing, so that this passing
            // lies after the flag: 500000 gives 499999. A timed run takes the current time.
            Push(CEvent::FlagCheckered, lapRace ? lastPassingTime - 1 : NowMs());
            finished = true;
        }
    }
    else if (text.IsEmpty() && state == Running)
        ResetFeed();
}

void CRMonitorFeedReader::HandlePosition(const CStringArray& fields, bool bestLap)
{
    if (state == Idle)
        return;
    // Lap records are created by HandlePassing alone, so a car without a passing in this run is
    // not found and its position is ignored.
    auto found = lapRecords.find(Field(fields, 2));
    if (found == lapRecords.end())
        return;
    SLapRecord& record = found->second;
    if (record.competitor.transponder_1.IsEmpty())
        return;
    const unsigned long long transponder = record.competitor.transponder_1.toUInt64();
    if (!bestLap)
    {
        TakePlace(record, Field(fields, 1).toUInt());
        // The source's lap count stands, also for laps driven before the car was announced or
        // while the mirror held its finish.
        const CString lapsText = Field(fields, 3);
        const unsigned int laps = lapsText.toUInt();
        // The count is sent when it differs from the one kept here, or once after every passing,
        // because a passing clears lapsTaken.
        if (lapsText.IsNotEmpty() && (!record.lapsTaken || laps != record.laps))
        {
            record.laps = laps;
            record.lapsTaken = true;
            CEvent event = MakeEvent(CEvent::UpdateLapCount, 0, laps);
            event.passing = CPassing(transponder, 0, 1);
            PushToOwner(event);
        }
        if (firstRaceTime <= kJoinedLateMs || record.total != 0 || laps == 0)
            return;
        const unsigned long long total = Duration(fields, 4);
        record.total = total;
        // The source's total counts from the race start; the offset makes it a PC time like that
        // of the passings.
        CEvent event = MakeEvent(CEvent::UpdateTotalTime, 0, total + static_cast<unsigned long long>(clockOffset));
        event.passing = CPassing(transponder, 0, 1);
        PushToOwner(event);
        return;
    }
    if (firstRaceTime <= kJoinedLateMs)
        return;
    if (record.bestLap != 0)
        return;
    // A best lap that the race state has for itself takes precedence over the source's.
    if (raceState && raceState->FindLapRecord(record.competitor.transponder_1).bestlap != 0)
        return;
    const unsigned int best = Field(fields, 3).toUInt();
    const unsigned long long bestTime = Duration(fields, 4);
    if (best == 0 || bestTime == 0)
        return;
    record.bestLap = best;
    record.bestLapTime = bestTime;
    CEvent event = MakeEvent(CEvent::UpdateBestLap, 0, best);
    event.passing = CPassing(transponder, 0, 1);
    PushToOwner(event);
    // The same event is sent twice, first with the number of the best lap and then with its time,
    // so type and value must both be changed in between.
    event.type = CEvent::UpdateBestLapTime;
    event.value = bestTime;
    PushToOwner(event);
}

void CRMonitorFeedReader::TakePlace(SLapRecord& record, unsigned int place)
{
    if (place == 0 || !raceState)
        return;
    record.place = place;
    // The source ranks its own run: its places order the mirror, whatever the run-type guess
    // would sort by. A car it has not placed yet stays behind those it has, in its order.
    std::map<unsigned long long, unsigned int> places;
    // Gathered before the lock is taken, since only this reader's own records are needed for it.
    for (const auto& entry : lapRecords)
        if (entry.second.place != 0 && entry.second.competitor.transponder_1.IsNotEmpty())
            places[entry.second.competitor.transponder_1.toUInt64()] = entry.second.place;
    CEnterScope hold(*raceState, "CRMonitorFeedReader");
    CLapRecordList& records = raceState->lapRecords;
    // Far above any real place, so unplaced cars sort last, and adding the index keeps their
    // order: the third in the list gets 1048578.
    const unsigned int unplaced = 1u << 20;
    // The first switch to sorting by position forces a sort even when the places already match the
    // order.
    bool moved = raceState->runType.sorting != CRunType::Position;
    for (unsigned int i = 0; i < records.Count(); ++i)
    {
        CLapRecord& own = records.ResultsOf(i);
        const auto placed = places.find(own.competitor.transponder_1.toUInt64());
        const unsigned int pos = placed != places.end() ? placed->second : unplaced + i;
        if (pos != i + 1)
            moved = true;
        own.pos = pos;
    }
    raceState->runType.sorting = CRunType::Position;
    // An unplaced car's number never equals its index plus one, so with such a car the list is
    // sorted each time and the large numbers are replaced below.
    if (!moved)
        return;
    raceState->SortLapRecords();
    // The sort numbers the places itself only where a record has a grid place.
    for (unsigned int i = 0; i < records.Count(); ++i)
        records.ResultsOf(i).pos = i + 1;
    raceState->raceTime = 0;
}

void CRMonitorFeedReader::HandleInit(const CString& line)
{
    const CString& older = history[historyRead];
    const CString& newer = history[(historyRead + 1) % 3];
    if (older == line && newer == line)
        LogGlobalLine(CString("New run based on $I records"));
    else if (newer != line)
        LogGlobalLine(CString("Clear scoreboard"));
}

void CRMonitorFeedReader::HandlePassing(const CStringArray& fields)
{
    // A passing proves that the run is under way, so an idle reader starts it without waiting for
    // a green flag.
    if (state == Idle)
    {
        if (CurrentLights() != CEvent::LightsOff)
            Push(CEvent::LightsOff);
        if (CurrentFlag() != CEvent::FlagClear)
            Push(CEvent::FlagClear);
        Push(CEvent::RunStart);
        state = Running;
    }
    const CString registration = Field(fields, 1);
    if (registration.IsEmpty())
        return;
    SLapRecord& record = lapRecords[registration];
    // Copied anew at each passing, so the lap record follows later changes of the competitor. For
    // an unknown registration the entry is empty and the passing ends below without an event.
    record.competitor = competitors[registration];
    if (!record.competitor.HasData())
    {
        LogGlobalLine(CString("No competitor data yet"));
        return;
    }
    bool ok = true;
    const unsigned long long total = Duration(fields, 3, ok);
    if (!ok)
    {
        // A passing at the mirrored start would put a lap where none was.
        LogGlobalError(CString("RMonitorFeedReader; passing without a total time dropped: %").Arg(currentLine));
        return;
    }
    // With an offset of 940000 and a total of 65000 the car passed at 1005000.
    const unsigned long long passingTime = total + static_cast<unsigned long long>(clockOffset);
    // A repeat is known by the source's own total: the offset may have moved since the first.
    if (record.lapTimes.count > 0 && record.sourceTotal == total)
        return;
    record.total = passingTime;
    record.sourceTotal = total;
    record.lapTimes.Append(Duration(fields, 2), 1);
    ++record.laps;
    record.lapsTaken = false; // the mirror counts the passing its own way

    // The configured offset goes into the event's time and lastPassingTime only; the record keeps
    // the time without it.
    const unsigned long long eventTime = passingTime + static_cast<unsigned long long>(settings.msOffset);
    CEvent event = MakeEvent(CEvent::Passing, eventTime, 0);
    event.decoderInfo.location = LocationTimingLine;
    const unsigned long long transponder = record.competitor.transponder_1.toUInt64();
    event.passing = CPassing(transponder, 0, 1);
    if (!settings.syncCompetitorData)
        event.competitor = record.competitor;
    // A competitor without a transponder has its lap recorded here but sends no event. Its passing
    // still sets lastPassingTime and so can date the chequered flag.
    if (transponder != 0)
        PushToOwner(event);
    lastPassingTime = eventTime;
}
