#pragma once
// A kart the timing program does not know: its passing brought only the transponder and a name
// made of it, the same words for every such kart. The panels show the transponder instead, which
// tells such karts apart.

#include "common/base/CString.h"
#include "common/race/CDriver.h"

inline bool IsUnknownKart(const CDriver& competitor)
{
    return competitor.number.IsEmpty() && competitor.surname.IsEmpty() && competitor.team.IsEmpty() &&
           competitor.transponder_1.IsNotEmpty() &&
           (competitor.firstname.IsEmpty() ||
            competitor.firstname == CString("(Transponder %)").Arg(competitor.transponder_1));
}
