#pragma once

// One item exchanged between a master and a slave timing program: a timing event, a GUI
// command or a snapshot of the race-state header. Only the member that matches the kind carries
// data. Plain record without a lock of its own, owned by one thread at a time; a race state
// given to it is read under that state's lock.

#include "common/base/CByteArray.h"
#include "common/base/CList.h"
#include "common/feeds/CGuiCommand.h"
#include "common/race/CEvent.h"
#include "common/race/CRaceState.h"

class CStream;

class CSlaveEvent
{
public:
    enum Kind
    {
        NoKind = 0,
        TimingEvent = 1,
        GuiCommand = 2,
        RaceStateSnapshot = 3,
    };

    // Every constructor but the default one stamps the current local time of day.
    CSlaveEvent();
    explicit CSlaveEvent(const CEvent& timingEvent);
    explicit CSlaveEvent(const CGuiCommand& guiCommand);
    explicit CSlaveEvent(int commandCode);
    // A command (the main window passes AddEvents) whose info holds a u32 count and each
    // event's stream form in list order, most significant byte first; writing stops at the
    // first event that fails.
    CSlaveEvent(int commandCode, const CList<CEvent>& events);
    // An InsertResultRow command carrying a copy of the result row's stream form.
    explicit CSlaveEvent(const CByteArray& resultRow);
    explicit CSlaveEvent(const CRaceState& state);
    // Copies go through the stream form, as assignment does.
    CSlaveEvent(const CSlaveEvent& other);
    // Writes the source into a stream and reads it back: a source that writes nothing (kind 0
    // or unknown) leaves this record as it was. The copy's timeStamp is the time of the copy.
    CSlaveEvent& operator=(const CSlaveEvent& other);

    void Clear();

    // u32 N, then N bytes: the kind byte and the member's stream form, built in a
    // most-significant-byte-first stream of its own; a kind-3 snapshot is the header alone.
    // Nothing is written for an unknown kind or a member that cannot be written.
    bool Write(CStream& stream) const;
    // Reads one record and never past its N bytes; false on N = 0, a short source, an unknown
    // kind (which becomes 0) or a member that does not read. A source of fewer than four bytes
    // is left unread.
    bool Read(CStream& stream);

    int kind;
    CEvent event;
    CGuiCommand command;
    CRaceState raceState;
    CByteArray spare; // always empty; neither streamed nor copied
    // Local time of day in milliseconds when the record was built or read; not streamed.
    unsigned long long timeStamp;
};
