#pragma once

// One operator action (start the run, show a flag, select a group, pass a result row ...) that
// another thread, a web page, a display program or a slave instance asks the timing program's
// main window to carry out. Plain value without a lock, owned by one thread at a time; the
// GUI-command ring (CGuiCommandRing.h) carries it between threads.

#include "common/base/CByteArray.h"

class CEvent;
class CRunType;
class CStream;
class CString;

class CGuiCommand
{
public:
    // What the main window's executor does with each code; 6 to 10 and above 41 do nothing.
    enum Command
    {
        None = 0,
        CopyGroupToRun = 1,
        Start = 2,
        LightsRed = 3,
        LightsWrongStart = 4,
        LightsAutostart = 5,
        EndOfRun = 11,
        FlagClear = 12,
        FlagYellow = 13,
        FlagRed = 14,
        FlagGreen = 15,
        FlagSlippery = 16,
        FlagSlow = 17,
        FlagCheckered = 18,
        TakeTime = 19,
        AddLap = 20,
        RemoveLap = 21,
        Technical = 22,
        BlackFlag = 23,
        ToPit = 24,
        BlueFlag = 25,
        WhiteFlag = 26,
        Warning = 27,
        ReloadTable = 28,
        SelectGroup = 29,
        SelectRunType = 30,
        ShowHeat = 31,
        SetRunLength = 32,
        SetRunType = 33,      // info: a run type in stream form
        InsertResultRow = 34, // info: a result row in stream form
        LightsBlack = 35,
        UndoStart = 36,
        AddEvents = 37, // info: u32 count, then that many event stream forms
        ClearTimerView = 38,
        SetTrackName = 39,
        SetTrackLength = 40,
        SelectScheduleRow = 41,
    };

    explicit CGuiCommand(int code = None);
    // info: the text's UTF-8 bytes.
    CGuiCommand(int code, const CString& text);
    // SetRunType with the run type's stream form (most significant byte first); a run type
    // that cannot be written gives None and an empty info.
    explicit CGuiCommand(const CRunType& runType);
    CGuiCommand(const CGuiCommand& other) = default;
    CGuiCommand& operator=(const CGuiCommand& other) = default;

    void Clear();

    // The low 8 bits of the code, a u32 length and the info bytes, in the stream's byte order.
    // flaggingPoint is not part of the form.
    bool Write(CStream& stream) const;
    // False on an empty stream. A stream that ends after the code byte gives an empty info and
    // true. A length beyond the bytes left fails the read, logged, with info empty and nothing
    // allocated: the length comes from the wire. flaggingPoint keeps its value.
    bool Read(CStream& stream);

    // The remote-command event (type 500) that carries the command: the code in its value, the
    // info decoded as UTF-8 in its note, the current time.
    CEvent toEvent() const;

    int command;
    CByteArray info;
    // Marshal post that the flag commands pass on as their event's flag byte; 0 for none.
    int flaggingPoint;
};
