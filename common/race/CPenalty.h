#pragma once

#include "common/base/CString.h"

class CEvent;
class CStream;

// One entry of a lap record's penalty list: a time or position penalty, a lap correction,
// a flag given to the competitor or a passing set aside. Plain value, no lock.
class CPenalty {
public:
    CPenalty();
    // lap: the competitor's completed laps; one more is counted while the run is running.
    CPenalty(const CEvent& event, unsigned int lap, bool runRunning);

    // time 64 bits, type 8 bits, lap and value 32 bits, then the text.
    bool Write(CStream& stream) const;
    bool Read(CStream& stream);  // true only when all five values were read

    // Display text: time of day (optional), lap (when below lapLimit), type name, note, value.
    CString toString(bool withTime, unsigned int lapLimit) const;

    // The three unit words ("lap(s)", "position(s)", "sec(s)" until replaced); the timing
    // program puts in their translations once at start-up, before other threads run.
    static void SetUnitWords(const CString& laps, const CString& positions, const CString& seconds);

    unsigned long long time;
    unsigned int type;
    unsigned int lap;
    unsigned int value;
    CString text;
};
