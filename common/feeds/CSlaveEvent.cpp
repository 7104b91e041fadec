#include "common/feeds/CSlaveEvent.h"

#include "common/base/CDateTime.h"
#include "common/base/CStream.h"

namespace
{
unsigned long long TimeOfDayMs()
{
    return CurrentDateTime().GetMsTime();
}
} // namespace

CSlaveEvent::CSlaveEvent() : kind(NoKind), timeStamp(0) {}

CSlaveEvent::CSlaveEvent(const CEvent& timingEvent) : kind(TimingEvent), timeStamp(TimeOfDayMs())
{
    event = timingEvent;
}

CSlaveEvent::CSlaveEvent(const CGuiCommand& guiCommand)
    : kind(GuiCommand), command(guiCommand), timeStamp(TimeOfDayMs())
{
}

CSlaveEvent::CSlaveEvent(int commandCode) : kind(GuiCommand), command(commandCode), timeStamp(TimeOfDayMs())
{
}

CSlaveEvent::CSlaveEvent(int commandCode, const CList<CEvent>& events)
    : kind(GuiCommand), command(commandCode), timeStamp(TimeOfDayMs())
{
    CStream out(&command.info, 0);
    out.SetThreadOwned(true);
    const unsigned n = events.GetCount();
    out.WriteWord32(n);
    // The walk moves only the list's cursor.
    CList<CEvent>& list = const_cast<CList<CEvent>&>(events);
    for (unsigned i = 0; i < n; ++i)
    {
        const CEvent item = i == 0 ? list.GetFirst() : list.GetNext();
        if (!item.Write(out))
            break;
    }
}

CSlaveEvent::CSlaveEvent(const CByteArray& resultRow)
    : kind(GuiCommand), command(CGuiCommand::InsertResultRow), timeStamp(TimeOfDayMs())
{
    command.info = resultRow;
}

CSlaveEvent::CSlaveEvent(const CRaceState& state) : kind(RaceStateSnapshot), timeStamp(TimeOfDayMs())
{
    raceState = state;
}

CSlaveEvent::CSlaveEvent(const CSlaveEvent& other) : kind(NoKind), timeStamp(0)
{
    *this = other;
}

CSlaveEvent& CSlaveEvent::operator=(const CSlaveEvent& other)
{
    if (this == &other)
        return *this;
    CByteArray form;
    {
        CStream out(&form, 0);
        out.SetThreadOwned(true);
        if (!other.Write(out))
            return *this;
    }
    CStream in(&form, 0);
    in.SetThreadOwned(true);
    Read(in);
    return *this;
}

void CSlaveEvent::Clear()
{
    kind = NoKind;
    event.Clear();
    command.Clear();
    raceState.Clear();
}

bool CSlaveEvent::Write(CStream& stream) const
{
    if (kind < TimingEvent || kind > RaceStateSnapshot)
        return false;
    // The event's and the race state's check values cover their stream's buffer from its first
    // byte, so the kind byte is inside them.
    CByteArray payload;
    bool ok = false;
    {
        CStream out(&payload, 0);
        out.SetThreadOwned(true);
        out.WriteByte(static_cast<unsigned char>(kind));
        if (kind == TimingEvent)
            ok = event.Write(out);
        else if (kind == GuiCommand)
            ok = command.Write(out);
        else // Writing takes the state's lock and changes nothing else.
            ok = const_cast<CRaceState&>(raceState).Write(out, 0, true);
    }
    if (!ok)
        return false;
    if (!stream.WriteWord32(payload.count))
        return false;
    return stream.WriteBytes(payload);
}

bool CSlaveEvent::Read(CStream& stream)
{
    if (stream.Count() < 4)
        return false;
    const unsigned n = stream.ReadWord32();
    if (n == 0 || n > stream.Count())
        return false;
    CByteArray payload;
    if (!stream.ReadBytes(payload, n))
        return false;
    timeStamp = TimeOfDayMs();

    CStream in(&payload, 0);
    in.SetThreadOwned(true);
    kind = in.ReadByte();
    if (kind == TimingEvent)
        return event.Read(in);
    if (kind == GuiCommand)
        return command.Read(in);
    if (kind == RaceStateSnapshot)
        return raceState.Read(in);
    kind = NoKind;
    return false;
}
