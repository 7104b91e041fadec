/*
 * Turns operator actions into a compact byte form and back, and into an event for the race log.
 * Write and Read mirror each other: a code byte, a length, then info, whose meaning depends on the
 * code. The constructors fill info from text or from a serialised run type.
 */
#include "common/feeds/CGuiCommand.h"

#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/race/CEvent.h"
#include "common/race/CRunType.h"

CGuiCommand::CGuiCommand(int code) : command(code), flaggingPoint(0) {}

CGuiCommand::CGuiCommand(int code, const CString& text)
    : command(code), info(text.toByteArray(0)), flaggingPoint(0)
{
}

CGuiCommand::CGuiCommand(const CRunType& runType) : command(SetRunType), flaggingPoint(0)
{
    // Writing stamps the run type's version, so it works on a copy.
    CRunType copy(runType);
    bool written;
    {
        // The stream writes into info by address, so its scope ends before the failure path
        // replaces that array.
        CStream out(&info, 0);
        out.SetThreadOwned(true);
        written = copy.Write(out);
    }
    if (!written)
    {
        command = None;
        info = CByteArray();
    }
}

void CGuiCommand::Clear()
{
    command = None;
    info = CByteArray();
    flaggingPoint = 0;
}

bool CGuiCommand::Write(CStream& stream) const
{
    // One byte holds the code: 289 (0x121) would go out as 33.
    if (!stream.WriteByte(static_cast<unsigned char>(command & 0xFF)))
        return false;
    return stream.WriteArray(info);
}

bool CGuiCommand::Read(CStream& stream)
{
    unsigned char code = 0;
    if (!stream.ReadByte(code))
        return false;
    command = code;
    // Emptied before the length is checked, so a failed read leaves no bytes of the former
    // command.
    info.count = 0;
    if (stream.Count() < 4)
    {
        // No length: an empty info, as a counted array without its count reads.
        unsigned ignored;
        stream.ReadWord32(ignored);
        return true;
    }
    const unsigned n = stream.ReadWord32();
    const unsigned left = stream.Count();
    // Tested before ReadBytes: a length of 1000 with 12 bytes left is refused here.
    if (n > left)
    {
        LogGlobalError(CString("CGuiCommand::Read: info of % bytes, % left").Arg(n).Arg(left));
        return false;
    }
    return n == 0 || stream.ReadBytes(info, n);
}

CEvent CGuiCommand::toEvent() const
{
    CEvent event(CEvent::RemoteCommand, 0, static_cast<unsigned int>(command));
    event.note = info.toString();
    return event;
}
