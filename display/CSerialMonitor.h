#pragma once
// The external lap counter: a line a second on a serial port while the data client runs. Until
// the counter is driven it only says so in the log. Owned by the main window, which deletes it
// before the race state and the texts it points at.

#include "common/base/CString.h"

class CCriticalSection;
class CRaceState;

class CSerialMonitor
{
public:
    // Every pointer is the main window's (not owned); the texts under statusLock.
    CSerialMonitor(const CString& portName, CRaceState* raceState, CString* counterText, CString* carsOnTrackText,
                   int mode, CCriticalSection* statusLock);
    ~CSerialMonitor();
    CSerialMonitor(const CSerialMonitor&) = delete;
    CSerialMonitor& operator=(const CSerialMonitor&) = delete;

    CString portName;
    int mode;
};
