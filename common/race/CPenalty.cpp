/*
 * Keeps one penalty taken from a race event, carries it through a stream and words it for display.
 * Write and Read must keep the same order and widths: time, type, lap, value, text. The display
 * text takes the type's name from the event table and the unit from words that all penalties
 * share, so SetUnitWords changes how existing penalties read too.
 */
#include "common/race/CPenalty.h"

#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CDateTime.h"
#include "common/base/CStream.h"
#include "common/race/CEvent.h"

namespace {

const char* const s_lapLabel = "lap";

struct SUnitWords {
    CString laps{"lap(s)"};
    CString positions{"position(s)"};
    CString seconds{"sec(s)"};
};

SUnitWords& UnitWords()
{
    static SUnitWords words;
    return words;
}

}  // namespace

CPenalty::CPenalty() : time(0), type(0), lap(0), value(0) {}

// While the run is running the lap is stored one higher: 4 becomes 5.
CPenalty::CPenalty(const CEvent& event, unsigned int lap_, bool runRunning)
    : time(event.time), type(static_cast<unsigned int>(event.type)),
      lap(runRunning ? lap_ + 1 : lap_), value(static_cast<unsigned int>(event.value)),
      text(event.note)
{
}

void CPenalty::SetUnitWords(const CString& laps, const CString& positions, const CString& seconds)
{
    SUnitWords& words = UnitWords();
    words.laps = laps;
    words.positions = positions;
    words.seconds = seconds;
}

bool CPenalty::Write(CStream& stream) const
{
    bool ok = stream.WriteWord64(time);
    // The write stands before "&& ok", so later fields are still written after a failure.
    ok = stream.WriteByte(static_cast<unsigned char>(type)) && ok;
    ok = stream.WriteWord32(lap) && ok;
    ok = stream.WriteWord32(value) && ok;
    ok = text.WriteTo(stream) && ok;
    return ok;
}

bool CPenalty::Read(CStream& stream)
{
    if (!stream.ReadWord64(time))
        return false;
    // ReadByte returns the value itself and not a success flag, so the end of the data is checked
    // beforehand.
    if (stream.AtEnd())
        return false;
    type = stream.ReadByte();
    if (!stream.ReadWord32(lap) || !stream.ReadWord32(value))
        return false;
    text.Clear();
    return text.ReadFrom(stream);
}

CString CPenalty::toString(bool withTime, unsigned int lapLimit) const
{
    CString result;
    if (withTime) {
        CDateTime at;
        at.SetEpochMs(time, true);
        result += at.toString("hh:mm:ss");
    }
    // Laps are shown counting from 1, so a stored 4 reads "lap 5". A lapLimit of 0 hides the lap
    // altogether.
    if (type != CEvent::PositionPenalty && lap < lapLimit) {
        result.AppendSeparator(", ");
        result += CString("% %").Arg(CString(s_lapLabel)).Arg(lap + 1);
    }
    result.AppendSeparator(", ");
    result += g_eventTypeNames[static_cast<CEvent::Type>(type)];
    if (text.IsNotEmpty()) {
        result += ", ";
        result += text;
    }
    if (value != 0) {
        const SUnitWords& words = UnitWords();
        result += ", ";
        switch (type) {
        case CEvent::AddLaps:
        case CEvent::RemoveLaps:
            result += CString("% %").Arg(value).Arg(words.laps);
            break;
        case CEvent::PositionPenalty:
            result += CString("+% %").Arg(value).Arg(words.positions);
            break;
        default:
            result += CString("% %").Arg(value).Arg(words.seconds);
            break;
        }
    }
    return result;
}
