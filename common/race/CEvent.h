#pragma once

#include "common/base/CString.h"
#include "common/race/CDriver.h"
#include "common/race/CPassing.h"

class CByteArray;
class CRow;
class CStream;
template <class K, class V> class CAvlThreadSafeTree;

// One thing that happened in a run: a passing, competitor data, a flag, a penalty, a
// correction, a light, a run command, a remote command. Value type without a lock; its
// stream form ends in a CRC16 over the stream's buffer, and every assignment goes
// through that form, so a copy is deep and checked.
class CEvent
{
public:
    enum Type : int
    {
        None = 0,
        Time = 10,
        Passing = 11,
        CompetitorData = 12,
        Loop = 13,
        CompetitorLookup = 14,
        Ignored = 15,
        RequestPassings = 50,
        FlagClear = 100,
        FlagBlue = 101,
        FlagWhite = 102,
        FlagToPit = 103,
        FlagCheckered = 104,
        FlagSlippery = 105,
        FlagYellow = 106,
        FlagRed = 107,
        FlagGreen = 108,
        FlagStart = 109,
        FlagWrongStart = 110,
        FlagSlow = 111,
        FlagDoubleYellow = 112,
        FlagBlack = 113,
        FlagWarning = 114,
        FlagTechnical = 115,
        Penalty3Sec = 116,
        Penalty5Sec = 117,
        Penalty10Sec = 118,
        Penalty30Sec = 119,
        Notification = 120,
        DidNotStart = 121,
        DidNotQualify = 122,
        DidNotFinish = 123,
        FlagBlackRemovable = 124,
        ClearPenalties = 200,
        AddLaps = 201,
        RemoveLaps = 202,
        RemoveCompetitor = 203,
        TimePenalty = 204,
        PositionPenalty = 205,
        ClearPreviousPenalty = 206,
        LightsOff = 300,
        LightsRed = 301,
        LightsRedBlinking = 302,
        LightsRedWithYellow = 303,
        LightsAutostart = 304,
        LightsGreen = 305,
        LightsGreenBlinking = 306,
        LightsYellow = 307,
        LightsYellowBlinking = 308,
        LightsOrange = 309,
        LightsOrangeBlinking = 310,
        LightsBlack = 311,
        RunStart = 400,
        RunStop = 401,
        RunPause = 402,
        RunPrepared = 403,
        RunUndoStart = 404,
        RunAutoStop = 405,
        RunUndoAutoStop = 406,
        RunTimeEnded = 407,
        RemoteCommand = 500,
        UpdateScoreboard = 600,
        UpdateLapCount = 601,
        UpdateTotalTime = 602,
        UpdateBestLap = 603,
        UpdateBestLapTime = 604,
    };

    // Which decoder reported the event and where it sits. 8 bytes in the stream.
    struct SDecoderInfo
    {
        SDecoderInfo();
        SDecoderInfo(unsigned int decoderType, unsigned int location, unsigned int timeline,
                     unsigned int loopId, unsigned int passingNumber);
        void Clear();
        bool Write(CStream& stream) const;
        bool Read(CStream& stream); // short data reads as 0; always true
        bool IsStartFinish() const;

        unsigned int decoderType; // DecoderType code
        unsigned int location;    // DecoderLocation code
        unsigned int timeline;    // at location 7: 0 start/finish, n intermediate n
        unsigned int loopId;
        unsigned int passingNumber; // the decoder's own running number, 0 when none
    };

    // All fields 0 and empty: the placeholder a queue slot holds.
    CEvent();
    // A time of 0 takes the current time; originalTime keeps the given time.
    CEvent(Type type, unsigned long long time, unsigned long long value);
    CEvent(const CEvent& other);
    // Through the stream form. When the copy fails its CRC check the target is left
    // cleared (type None), so a damaged copy is never taken for a sound one.
    CEvent& operator=(const CEvent& other);
    // The same, telling the caller whether the copy passed its check.
    bool Assign(const CEvent& other);

    void Clear();

    // Appends the stream form and the CRC16 over the stream's whole buffer.
    bool Write(CStream& stream) const;
    // Clears, then reads; true only when exactly the CRC remains and it matches.
    // A failure logs "CEvent CRC verification failed?" and leaves the fields as read.
    bool Read(CStream& stream);
    // Reads the next event of a stream that holds several, written one after another into
    // one buffer (each CRC then covers the buffer from its start up to that CRC), from the
    // stream's position on. False, logged as Read does, when the event fails its check.
    bool ReadNext(CStream& stream);
    // Stream form, most significant byte first; empty when writing fails.
    CByteArray toByteArray() const;
    // The same form into form (replacing what it held, keeping its storage), as Write gives it
    // on an empty stream of that byte order; the usual event, whose texts are short ASCII and
    // which carries no competitor data, is written straight into the array.
    bool WriteForm(CByteArray& form) const;
    // Read of a stream over form from its start, read in place; a sound form of the usual
    // event is read straight from the array.
    bool ReadForm(CByteArray& form);
    // The event log's columns: "datetime" the time, "event" the stream form. False, the row
    // untouched, when writing fails. Built into lw_database.
    bool toRow(CRow& row) const;

    int GetDisplayClass() const;
    CString GetCompetitorKey() const;

    // Untranslated display name of a type code, empty when the code has none.
    static CString GetTypeName(int type);
    // The black flag, removable or not.
    static bool IsBlackFlag(int flag) { return flag == FlagBlack || flag == FlagBlackRemovable; }

    Type type; // 16 bits in the stream
    unsigned char flagPost;
    unsigned long long reserved;
    unsigned long long time;
    unsigned long long value;
    unsigned long long originalTime;
    CString competitorNumber;
    CString note;
    SDecoderInfo decoderInfo;
    CPassing passing;
    CDriver competitor;

private:
    // The fields of the stream form, without its CRC.
    void ReadFields(CStream& stream);
};

// Process-wide map from type code to display name; filled with the translated names by the
// timing program's main window, read by the penalty texts.
extern CAvlThreadSafeTree<CEvent::Type, CString> g_eventTypeNames;
