#pragma once

#include "common/base/CArray.h"
#include "common/base/CString.h"

class CStream;

// The user-defined points tables that scoring mode 7 reads. Entry i of a table is for
// position i + 1; reading past a table's end grows it with zeros. No lock: scoring and
// editing it belong to the GUI thread.
class CScoringModel {
public:
    CScoringModel();

    // One byte 1, the name, the four tables (16-bit count, 32-bit values), the two penalties.
    bool Write(CStream& stream) const;
    // False as soon as a part is missing; the parts read so far stay.
    bool Read(CStream& stream);

    // Points of a table at a 0-based entry, growing the table with zeros as needed.
    static unsigned int Entry(CArray<unsigned int>& table, unsigned int index);

    CString name;
    CArray<unsigned int> qualifyingPoints;
    CArray<unsigned int> finalPoints;
    CArray<unsigned int> qualifyingPositionExtra;
    CArray<unsigned int> finalBestLapTimeExtra;
    unsigned short dnsPenalty;
    unsigned short dsqPenalty;
};

extern CScoringModel g_userScoringModel;
