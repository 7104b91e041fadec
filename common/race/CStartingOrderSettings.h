#pragma once

#include "common/base/CArray.h"
#include "common/base/CByteArray.h"

class CStream;

// How an event's competition is laid out: practice, qualifying and heat group sizes, how
// many qualify, the heats, pre-finals and finals with their second-chance places. Stored by
// name in its stream form. Plain value, no lock.
class CStartingOrderSettings {
public:
    CStartingOrderSettings();
    CStartingOrderSettings(const CStartingOrderSettings& other) = default;
    CStartingOrderSettings& operator=(const CStartingOrderSettings& other) = default;

    void Clear();

    // Refuses (false, nothing written) a record whose finals and secondChange differ in
    // length or that has more than 255 finals: the stream form has no room for it.
    bool Write(CStream& stream) const;
    bool Read(CStream& stream);
    bool debugSo() const;

    bool freePractise;
    unsigned int qualifyUid;
    unsigned int practise;
    unsigned int qualify;
    unsigned int heat;
    unsigned int qualified;
    bool prevHeatAsSO;
    bool finalsAllways;
    CArray<unsigned int> heats;
    CArray<unsigned int> preFinals;
    CByteArray finals;
    CByteArray secondChange;
};
