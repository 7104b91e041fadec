// The JSON form of a run type. Built into lw_database, which links the JSON writer.

#include "common/base/CByteArray.h"
#include "common/database/CJsonMembers.h"
#include "common/race/CRunType.h"
#include "common/script/CParser.h"

// Gathers the fields into a member tree and leaves the text to a parser in JSON mode. The version
// member is not put in, so the output does not tell which stream form the object came from. The
// result is that of SaveJson.
bool CRunType::toJson(CByteArray& out, bool braces) const
{
    CJsonMembers members;
    // Enum fields go out as their plain numbers, so the order of the enumerators in CRunType is
    // part of this form: a Final sorted by TotalTime gives type 3 and sorting 1.
    members.SetNumber("type", type);
    members.SetText("name", name);
    members.SetNumber("sorting", sorting);
    members.SetNumber("durationType", durationType);
    members.SetNumber("scoringMode", scoringMode);
    members.SetNumber("timingMethod", timingMethod);
    members.SetNumber("defaultValue", defaultValue);
    members.SetNumber("changePeriod", changePeriod);
    members.SetNumber("changeFlaggingTime", changeFlaggingTime);
    members.SetNumber("stopCountingAfterFinnish", stopCountingAfterFinnish ? 1 : 0);
    members.SetNumber("acceptPreparedOnly", acceptPreparedOnly ? 1 : 0);
    members.SetNumber("countRemainingUp", countRemainingUp ? 1 : 0);
    members.SetNumber("autoStart", autoStart ? 1 : 0);
    members.SetNumber("autoStop", autoStop ? 1 : 0);
    members.SetNumber("autoChangeEnabled", autoChangeEnabled ? 1 : 0);
    members.SetNumber("autoChangeMinutes", autoChangeMinutes);
    members.SetNumber("autoChangeBeforeSeconds", autoChangeBeforeSeconds);
    members.SetNumber("autoChangeAfterSeconds", autoChangeAfterSeconds);
    CParser parser;
    parser.SetMode(CParser::JSON);
    // The tree is handed over here, so a new field has to be set above this line.
    parser.SetTree(members.Take());
    return parser.SaveJson(out, false, braces);
}
