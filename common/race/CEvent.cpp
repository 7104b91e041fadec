/*
 * Holds one timed event and converts it to and from a byte form that ends in a CRC. Write and Read
 * do this through a stream, while WriteForm and ReadForm handle the common short event directly on
 * the bytes and hand the rest to the stream versions. Both ways must agree byte for byte, so a
 * change of layout has to be made in Write, ReadFields, WriteForm and ReadForm together.
 * Assignment also passes through the stream form. A table supplies the type names and display
 * classes.
 */
#include "common/race/CEvent.h"

#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CByteArray.h"
#include "common/base/CDateTime.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/Checksum.h"

CAvlThreadSafeTree<CEvent::Type, CString> g_eventTypeNames;

namespace
{

// type is a plain int so that a number outside the enumeration can be looked up too.
struct STypeInfo
{
    int type;
    const char* name;
    int displayClass;
};

// A type without a row here gets an empty name and display class 1, so a new type needs its own
// row. The order of rows does not matter as long as no type occurs twice; the search takes the
// first match. The class in the Passing row goes unused, since GetDisplayClass decides passings by
// their note and location.
const STypeInfo s_typeInfo[] = {
    {CEvent::None, "", 1},
    {CEvent::Time, "Time", 1},
    {CEvent::Passing, "Passing", 1},
    {CEvent::CompetitorData, "Competitor data", 1},
    {CEvent::Loop, "Loop", 1},
    {CEvent::Ignored, "Ignored", 3},
    {CEvent::RequestPassings, "Request passing events", 1},
    {CEvent::FlagClear, "Flag; Clear", 1},
    {CEvent::FlagBlue, "Flag; Blue", 3},
    {CEvent::FlagWhite, "Flag; White", 3},
    {CEvent::FlagToPit, "Flag; To pit", 3},
    {CEvent::FlagCheckered, "Flag; Checkered", 3},
    {CEvent::FlagSlippery, "Flag; Slipery track", 3},
    {CEvent::FlagYellow, "Flag; Yellow", 3},
    {CEvent::FlagRed, "Flag; Red", 3},
    {CEvent::FlagGreen, "Flag; Green", 3},
    {CEvent::FlagStart, "Flag; Start", 3},
    {CEvent::FlagWrongStart, "Flag; Wrong start", 3},
    {CEvent::FlagSlow, "Flag; SLOW", 3},
    {CEvent::FlagDoubleYellow, "Flag: Double yellow", 1},
    {CEvent::FlagBlack, "Flag; Black", 3},
    {CEvent::FlagWarning, "Flag; Warning", 3},
    {CEvent::FlagTechnical, "Flag; Technical", 3},
    {CEvent::Penalty3Sec, "Penalty; 3 sec", 3},
    {CEvent::Penalty5Sec, "Penalty; 5 sec", 3},
    {CEvent::Penalty10Sec, "Penalty; 10 sec", 3},
    {CEvent::Penalty30Sec, "Penalty; 30 sec", 3},
    {CEvent::Notification, "Notification", 3},
    {CEvent::DidNotStart, "Did not start", 3},
    {CEvent::DidNotQualify, "Did not qualify", 3},
    {CEvent::DidNotFinish, "Did not finish", 3},
    {CEvent::FlagBlackRemovable, "Flag; Black (removable)", 3},
    {CEvent::ClearPenalties, "Clear penalties", 4},
    {CEvent::AddLaps, "Add lap(s)", 4},
    {CEvent::RemoveLaps, "Remove lap(s)", 4},
    {CEvent::RemoveCompetitor, "Remove competitor", 1},
    {CEvent::TimePenalty, "Time penalty", 4},
    {CEvent::PositionPenalty, "Penalty", 1},
    {CEvent::ClearPreviousPenalty, "Clear previous penalty", 4},
    {CEvent::LightsOff, "Lights; Off", 12},
    {CEvent::LightsRed, "Lights; Red", 11},
    {CEvent::LightsRedBlinking, "Lights; Red blinking", 11},
    {CEvent::LightsRedWithYellow, "Lights; Red with yellow", 11},
    {CEvent::LightsAutostart, "Lights; Autostart", 11},
    {CEvent::LightsGreen, "Lights; Green", 12},
    {CEvent::LightsGreenBlinking, "Lights; Green blinking", 12},
    {CEvent::LightsYellow, "Lights; Yellow", 10},
    {CEvent::LightsYellowBlinking, "Lights; Yellow blinking", 10},
    {CEvent::LightsOrange, "Lights; Orange", 16},
    {CEvent::LightsOrangeBlinking, "Lights; Orange blinking", 16},
    {CEvent::LightsBlack, "Lights; Black", 11},
    {CEvent::RunStart, "START", 0},
    {CEvent::RunStop, "STOP", 0},
    {CEvent::RunPause, "PAUSE", 0},
    {CEvent::RunPrepared, "PREPARED", 0},
    {CEvent::RunUndoStart, "UNDO START", 0},
    {CEvent::RunAutoStop, "AUTOSTOP", 0},
    {CEvent::RunUndoAutoStop, "UNDO AUTOSTOP", 1},
    {CEvent::RunTimeEnded, "TIME ENDED", 0},
    {CEvent::RemoteCommand, "", 1},
    {CEvent::UpdateScoreboard, "UPDATE SCOREBOARD", 0},
    {CEvent::UpdateLapCount, "Update lap count", 4},
    {CEvent::UpdateTotalTime, "Update total time", 4},
    {CEvent::UpdateBestLap, "Update best lap", 4},
    {CEvent::UpdateBestLapTime, "Update best lap time", 4},
};

const STypeInfo* FindTypeInfo(int type)
{
    for (const STypeInfo& info : s_typeInfo)
        if (info.type == type)
            return &info;
    return nullptr;
}

unsigned long long NowMs()
{
    return static_cast<unsigned long long>(CurrentDateTime().ToEpochMs());
}

} // namespace

// ---- SDecoderInfo ----

CEvent::SDecoderInfo::SDecoderInfo() : SDecoderInfo(0, 0, 0, 0, 0) {}

CEvent::SDecoderInfo::SDecoderInfo(unsigned int decoderType_, unsigned int location_, unsigned int timeline_,
                                   unsigned int loopId_, unsigned int passingNumber_)
    : decoderType(decoderType_), location(location_), timeline(timeline_), loopId(loopId_),
      passingNumber(passingNumber_)
{
}

void CEvent::SDecoderInfo::Clear()
{
    *this = SDecoderInfo();
}

// Takes eight bytes: one each for the first four fields, four for passingNumber. The one-byte
// fields keep only their low eight bits, so 300 would come back as 44. ok stands last in each line
// so that every write is made even after one has failed, which keeps the layout.
bool CEvent::SDecoderInfo::Write(CStream& stream) const
{
    bool ok = stream.WriteByte(static_cast<unsigned char>(decoderType));
    ok = stream.WriteByte(static_cast<unsigned char>(location)) && ok;
    ok = stream.WriteByte(static_cast<unsigned char>(timeline)) && ok;
    ok = stream.WriteByte(static_cast<unsigned char>(loopId)) && ok;
    ok = stream.WriteWord32(passingNumber) && ok;
    return ok;
}

// Has no failure of its own to report; whether the bytes were whole is settled by the CRC check of
// the event around it.
bool CEvent::SDecoderInfo::Read(CStream& stream)
{
    decoderType = stream.ReadByte();
    location = stream.ReadByte();
    timeline = stream.ReadByte();
    loopId = stream.ReadByte();
    passingNumber = stream.ReadWord32();
    return true;
}

// Location 7 counts only on timeline 0: location 7 with timeline 1 is not start/finish, while
// location 1 is on any timeline.
bool CEvent::SDecoderInfo::IsStartFinish() const
{
    return location == 1 || (location == 7 && timeline == 0);
}

// ---- CEvent ----

CEvent::CEvent() : type(None), flagPost(0), reserved(0), time(0), value(0), originalTime(0) {}

CEvent::CEvent(Type type_, unsigned long long time_, unsigned long long value_)
    : type(type_), flagPost(0), reserved(0), time(time_), value(value_), originalTime(time_)
{
    // Time 0 asks for the current time. originalTime then stays 0, which the byte forms treat as
    // "the same as time".
    if (time == 0)
        time = NowMs();
}

// Copies member by member and so keeps what assignment changes: an originalTime of 0, decoder
// values above 255, and a competitor that has a uid but no data by HasData's rule.
CEvent::CEvent(const CEvent& other)
    : type(other.type), flagPost(other.flagPost), reserved(other.reserved), time(other.time),
      value(other.value), originalTime(other.originalTime), competitorNumber(other.competitorNumber),
      note(other.note), decoderInfo(other.decoderInfo), passing(other.passing), competitor(other.competitor)
{
}

// Drops the result of Assign, so a failed copy shows only as a cleared event. Call Assign where
// that matters.
CEvent& CEvent::operator=(const CEvent& other)
{
    Assign(other);
    return *this;
}

bool CEvent::Assign(const CEvent& other)
{
    // Needed because the Clear below would wipe the source when an event is assigned to itself.
    if (this == &other)
        return true;
    Clear();
    CStream stream;
    stream.SetThreadOwned(true);
    if (!other.Write(stream))
        return false;
    stream.Seek(0);
    if (Read(stream))
        return true;
    // Read leaves the fields it filled when the CRC does not match; they are emptied so that no
    // half-valid event remains.
    Clear();
    return false;
}

void CEvent::Clear()
{
    type = None;
    flagPost = 0;
    reserved = 0;
    time = 0;
    value = 0;
    originalTime = 0;
    competitorNumber.Clear();
    note.Clear();
    decoderInfo.Clear();
    passing.Clear();
    competitor.Clear();
}

bool CEvent::Write(CStream& stream) const
{
    // Room for the fixed fields, the two texts and a short competitor at once, rather than
    // growing the buffer a little at a time.
    const unsigned int texts = static_cast<unsigned int>(competitorNumber.Length() + note.Length());
    stream.Reserve(stream.BufferCount() + 64 + 4 * texts + (competitor.HasData() ? 128 : 1));
    // Only the low 16 bits of the type are stored, so type values have to stay below 65536. From
    // here on the order of the writes is the format.
    stream.WriteWord16(static_cast<unsigned int>(type) & 0xFFFF);
    stream.WriteByte(flagPost);
    stream.WriteWord64(time);
    stream.WriteWord64(reserved);
    stream.WriteWord64(value);
    // Stores time for an unset originalTime, so a reader finds the two equal and does not take the
    // event for one whose time was changed.
    stream.WriteWord64(originalTime != 0 ? originalTime : time);
    competitorNumber.WriteTo(stream);
    decoderInfo.Write(stream);
    passing.Write(stream);
    competitor.Write(stream);
    note.WriteTo(stream);
    // The CRC covers the whole buffer, not just this event. For a second event written to the same
    // stream it takes in the first one with its CRC, so that event can only be checked together
    // with the bytes before it.
    const CByteArray& buffer = *stream.GetByteArray();
    stream.WriteWord16(CalcCrc16Ccitt(buffer, buffer.count));
    return stream.HasData();
}

// Follows the order of Write exactly. The results of the single reads are not looked at: damaged
// or short input has to be caught by the CRC test in Read or ReadNext, so this must not be used
// without one.
void CEvent::ReadFields(CStream& stream)
{
    type = static_cast<Type>(stream.ReadWord16());
    flagPost = stream.ReadByte();
    time = stream.ReadWord64();
    reserved = stream.ReadWord64();
    value = stream.ReadWord64();
    originalTime = stream.ReadWord64();
    competitorNumber.ReadFrom(stream);
    decoderInfo.Read(stream);
    passing.Read(stream);
    competitor.Read(stream);
    note.ReadFrom(stream);
    // Gives an event stored without an original time the same meaning as one written by Write.
    if (originalTime == 0)
        originalTime = time;
}

bool CEvent::Read(CStream& stream)
{
    Clear();
    if (!stream.HasData())
        return false;
    ReadFields(stream);
    // Exactly the CRC may be left, so the event must be the last thing in the stream; for events
    // one after another use ReadNext. On failure the fields keep what was read.
    if (stream.Count() == 2)
    {
        unsigned int stored = stream.ReadWord16();
        const CByteArray& buffer = *stream.GetByteArray();
        if (stored == CalcCrc16Ccitt(buffer, buffer.count - 2))
            return true;
    }
    LogGlobalError("CEvent CRC verification failed?");
    return false;
}

bool CEvent::ReadNext(CStream& stream)
{
    Clear();
    if (!stream.HasData())
        return false;
    ReadFields(stream);
    // More bytes may follow here. Success leaves the stream just behind this event's CRC, where
    // the next call goes on.
    if (stream.Count() >= 2)
    {
        // The writer's CRC covers its whole buffer up to here.
        const unsigned int end = stream.GetPosition();
        unsigned short stored = 0;
        const CByteArray& buffer = *stream.GetByteArray();
        if (end != 0 && stream.ReadWord16(stored) && stored == CalcCrc16Ccitt(buffer, end))
            return true;
    }
    LogGlobalError("CEvent CRC verification failed?");
    return false;
}

CByteArray CEvent::toByteArray() const
{
    CStream stream;
    stream.SetThreadOwned(true);
    // An empty array stands for failure; a written event has at least its fixed fields and CRC.
    if (!Write(stream))
        return CByteArray();
    return stream.toByteArray();
}

namespace
{

// The most the form of an event with short ASCII texts and no competitor data takes: the fixed
// fields, two texts of 255 characters, the decoder's data, the passing and the CRC.
const unsigned int UsualFormMost = 35 + (2 + 255) + 8 + 13 + 1 + (2 + 255) + 2;

// n bytes of the value, most significant first.
void PutWord(unsigned char*& at, unsigned long long value, unsigned int n)
{
    // The value 258 with n = 2 shifts by 8 and then by 0, giving the bytes 1 and 2. Higher bits
    // that do not fit are dropped. There is no bounds check: the caller must have made room.
    for (unsigned int i = 0; i < n; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * (n - 1 - i)));
    at += n;
}

// A text in the short ASCII form CString::WriteTo gives it; false for any other text, which
// goes the long way.
bool PutShortText(unsigned char*& at, const CString& text)
{
    const int n = text.Length();
    if (n > 255)
        return false;
    // The 0 and the length together read as one 16-bit length, which is how SFormReader takes
    // them: "ab" becomes 0, 2, 'a', 'b'.
    at[0] = 0;
    at[1] = static_cast<unsigned char>(n);
    for (int i = 0; i < n; ++i)
    {
        const unsigned int c = text.GetAt(i).Value();
        // Some characters may already be written by now, but at has not moved; the caller has to
        // drop the form it began.
        if (c == 0 || c >= 0x80)
            return false;
        at[2 + i] = static_cast<unsigned char>(c);
    }
    at += 2 + n;
    return true;
}

// Reads words most significant byte first; past the end it reads 0 and notes the failure.
struct SFormReader
{
    // at never passes end, and once ok is false nothing sets it back, so a caller may read many
    // words and test ok once.
    const unsigned char* at;
    const unsigned char* end;
    bool ok;

    unsigned long long Word(unsigned int n)
    {
        // Compares the bytes left with n instead of forming at + n, which could point beyond the
        // buffer.
        if (static_cast<unsigned long long>(end - at) < n)
        {
            ok = false;
            return 0;
        }
        unsigned long long value = 0;
        // The bytes 1 and 2 give 0 * 256 + 1, then 1 * 256 + 2 = 258.
        for (unsigned int i = 0; i < n; ++i)
            value = (value << 8) | at[i];
        at += n;
        return value;
    }
    // Into a cleared text, as CString::ReadFrom reads it.
    void Text(CString& text)
    {
        const unsigned long long n = Word(2);
        if (!ok || static_cast<unsigned long long>(end - at) < n)
        {
            ok = false;
            return;
        }
        // Length 0 leaves the text untouched, so an old value would survive in a text that was not
        // cleared before.
        if (n != 0)
            text = CString(CByteArray(at, static_cast<unsigned int>(n)));
        at += n;
    }
};

} // namespace

// Replaces what form held but keeps its capacity, so one array can serve for many events.
// Competitor data, or a text that is long or not plain ASCII, takes the stream path at the end.
bool CEvent::WriteForm(CByteArray& form) const
{
    form.count = 0;
    if (!competitor.HasData())
    {
        // The sum comes to 573 bytes. The unchecked writes below rely on this room, so a field
        // added to them must be added to UsualFormMost as well.
        if (form.capacity < UsualFormMost)
            form.Grow(UsualFormMost);
        // Taken after Grow, which may move the bytes to a new place.
        unsigned char* const start = form.data;
        unsigned char* at = start;
        PutWord(at, static_cast<unsigned int>(type) & 0xFFFF, 2);
        PutWord(at, flagPost, 1);
        PutWord(at, time, 8);
        PutWord(at, reserved, 8);
        PutWord(at, value, 8);
        PutWord(at, originalTime != 0 ? originalTime : time, 8);
        if (PutShortText(at, competitorNumber))
        {
            PutWord(at, decoderInfo.decoderType, 1);
            PutWord(at, decoderInfo.location, 1);
            PutWord(at, decoderInfo.timeline, 1);
            PutWord(at, decoderInfo.loopId, 1);
            PutWord(at, decoderInfo.passingNumber, 4);
            PutWord(at, passing.transponder, 8);
            // Without a transponder the passing ends after its eight zero bytes; with one, five
            // more follow. ReadForm makes the same choice from the value it has read.
            if (passing.transponder != 0)
            {
                PutWord(at, passing.auxValue, 2);
                PutWord(at, passing.hitCount, 2);
                PutWord(at, passing.preparedPosition, 1);
            }
            PutWord(at, 0, 1); // no competitor data
            if (PutShortText(at, note))
            {
                // count is set first because the CRC is taken over the form as it stands. The two
                // CRC bytes then go behind the counted part, into room already reserved, and are
                // counted last.
                form.count = static_cast<unsigned int>(at - start);
                PutWord(at, CalcCrc16Ccitt(form, form.count), 2);
                form.count += 2;
                return true;
            }
        }
        // Drops the abandoned attempt. Write sums the whole buffer, so leftover bytes would end up
        // in the form and in its CRC.
        form.count = 0;
    }
    CStream stream(&form, 0);
    stream.SetThreadOwned(true);
    return Write(stream);
}

// Tries the direct reading and accepts it only when the length and the CRC both fit. In all other
// cases Read starts over from the first byte and clears the fields again, so nothing of the first
// attempt remains.
bool CEvent::ReadForm(CByteArray& form)
{
    Clear();
    SFormReader in{form.data, form.data + form.count, true};
    type = static_cast<Type>(in.Word(2));
    flagPost = static_cast<unsigned char>(in.Word(1));
    time = in.Word(8);
    reserved = in.Word(8);
    value = in.Word(8);
    originalTime = in.Word(8);
    in.Text(competitorNumber);
    decoderInfo.decoderType = static_cast<unsigned int>(in.Word(1));
    decoderInfo.location = static_cast<unsigned int>(in.Word(1));
    decoderInfo.timeline = static_cast<unsigned int>(in.Word(1));
    decoderInfo.loopId = static_cast<unsigned int>(in.Word(1));
    decoderInfo.passingNumber = static_cast<unsigned int>(in.Word(4));
    passing.transponder = in.Word(8);
    if (passing.transponder != 0)
    {
        passing.auxValue = static_cast<unsigned int>(in.Word(2));
        passing.hitCount = static_cast<unsigned int>(in.Word(2));
        passing.preparedPosition = static_cast<unsigned int>(in.Word(1));
    }
    // A byte other than 0 announces competitor data, which only the stream path reads. ok is
    // tested too, because reading past the end also gives 0.
    if (in.Word(1) == 0 && in.ok)
    {
        in.Text(note);
        // Exactly the CRC must be left, the same condition as in Read; it also makes the two
        // direct accesses to in.at below valid.
        if (in.ok && in.end - in.at == 2)
        {
            if (originalTime == 0)
                originalTime = time;
            const unsigned int stored = (static_cast<unsigned int>(in.at[0]) << 8) | in.at[1];
            if (stored == CalcCrc16Ccitt(form, form.count - 2))
                return true;
        }
    }
    // Competitor data, or a form that fails somewhere: the stream's reading decides, and logs.
    CStream stream(&form, 0);
    stream.SetThreadOwned(true);
    return Read(stream);
}

int CEvent::GetDisplayClass() const
{
    // The tests go by precedence: a changed time outranks everything, then a passing's note, then
    // its location. A passing at location 5 gives 12, with a note 5, and with a changed time 15
    // whether it has a note or not.
    if (time != originalTime)
        return 15;
    if (type == Passing)
    {
        if (note.IsNotEmpty())
            return 5;
        switch (decoderInfo.location)
        {
        case 5:
            return 12;
        case 6:
            return 0;
        case 4:
            return 5;
        default:
            return 1;
        }
    }
    const STypeInfo* info = FindTypeInfo(type);
    return info ? info->displayClass : 1;
}

CString CEvent::GetCompetitorKey() const
{
    // Source 2 with uid "57" gives "2|57", a transponder alone its decimal number. The "|" keeps
    // the two kinds from colliding. Events with neither uid nor transponder all share the key "0".
    if (competitor.uid.IsNotEmpty())
        return competitor.GetKey();
    return CString::fromUInt64(passing.transponder);
}

// An unknown type gives an empty name, and so do None and RemoteCommand, so an empty result does
// not prove that the type is unknown.
CString CEvent::GetTypeName(int type)
{
    const STypeInfo* info = FindTypeInfo(type);
    return CString(info ? info->name : "");
}
