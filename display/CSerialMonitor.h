#pragma once
// The external lap counter: a board beside the track on a serial line that gets one line a
// second with the run as the display sees it (run state, remaining, cars on track, clock,
// lights, flagging point, flag, running group) in one of three line formats. Only writes.
// A worker thread owned by the main window, which deletes it before the race state and the
// texts it points at; the port belongs to the thread alone.

#include "common/base/CSerialPort.h"
#include "common/base/CString.h"
#include "common/base/CThread.h"

class CCriticalSection;
class CRaceState;

class CSerialMonitor : public CThread
{
public:
    // What one line reports, copied under the locks.
    struct SFields
    {
        unsigned long long clockMs = 0; // epoch ms
        unsigned int runState = 1;
        int lights = 300;
        unsigned int flaggingPoint = 0;
        int flag = 100;
        CString runningGroup;
        CString counterText;
        CString carsOnTrackText;
    };

    // Every pointer is the main window's (not owned); the texts under statusLock, which may be
    // the race state itself or null (then they are read under the race state's lock). Starts
    // the thread and waits until it runs.
    CSerialMonitor(const CString& portName, CRaceState* raceState, const CString* counterText,
                   const CString* carsOnTrackText, int mode, CCriticalSection* statusLock);
    // Stops the thread (up to about a second) and frees the port.
    ~CSerialMonitor() override;

    // The line of a format: 0 "state,remaining,cars", 1 "clock,remaining,group",
    // 2 "clock,state,lights,fp,flag,remaining,group", each with one line feed; any other "N/A".
    static CString FormatLine(const SFields& fields, int mode);

    const CString portName;
    const int mode;

protected:
    void run() override;

private:
    SFields copyFields();

    CSerialPort port;
    CRaceState* raceState;          // not owned
    const CString* counterText;     // not owned, under statusLock
    const CString* carsOnTrackText; // not owned, under statusLock
    CCriticalSection* statusLock;   // not owned
};
