// The row form of a run type. Built into lw_database: rows sit above the race model.

#include "common/database/CRow.h"
#include "common/race/CRunType.h"

// Builds the row in two steps: the optional column declarations, then one assignment by column
// name per field. The columns carry the same 18 names as the members toJson writes, and version is
// left out here too. A field added to one form needs adding to the other to keep them in step.
CRow CRunType::toRow(bool defineColumns) const
{
    CRow row;
    // Without defineColumns nothing is appended, and the assignments below start from an empty
    // row.
    if (defineColumns)
    {
        struct SDefinition
        {
            const char* name;
            CVariant::VariantType type;
        };
        // The order here is the order in which the columns are declared. Each name must match its
        // key in the assignments below letter for letter, because the name is the only link
        // between a declaration and its value.
        static const SDefinition definitions[] = {
            {"type", CVariant::string},
            {"name", CVariant::string},
            {"sorting", CVariant::number},
            {"durationType", CVariant::number},
            {"scoringMode", CVariant::number},
            {"timingMethod", CVariant::number},
            {"defaultValue", CVariant::number},
            {"changePeriod", CVariant::number},
            {"changeFlaggingTime", CVariant::number},
            {"stopCountingAfterFinnish", CVariant::boolean},
            {"acceptPreparedOnly", CVariant::boolean},
            {"countRemainingUp", CVariant::boolean},
            {"autoStart", CVariant::boolean},
            {"autoStop", CVariant::boolean},
            {"autoChangeEnabled", CVariant::boolean},
            {"autoChangeMinutes", CVariant::number},
            {"autoChangeBeforeSeconds", CVariant::number},
            {"autoChangeAfterSeconds", CVariant::number},
        };
        for (const SDefinition& d : definitions)
            row.Append(CString(d.name), d.type, 3);
    }
    // A flag column declared boolean keeps its type and takes the number's truth.
    row["type"] = CVariant(type);
    row["name"] = CVariant(name);
    row["sorting"] = CVariant(sorting);
    // Stored as the enumerator's number, as are the other enum fields: MinutesPlusOneLap becomes
    // 2. Reordering an enum in CRunType would change the meaning of rows already stored.
    row["durationType"] = CVariant(durationType);
    row["scoringMode"] = CVariant(scoringMode);
    row["timingMethod"] = CVariant(timingMethod);
    row["defaultValue"] = CVariant(defaultValue);
    row["changePeriod"] = CVariant(changePeriod);
    row["changeFlaggingTime"] = CVariant(changeFlaggingTime);
    // The flags are passed as the numbers 1 and 0, as in toJson; with defineColumns the declared
    // boolean type is what makes them flags again.
    row["stopCountingAfterFinnish"] = CVariant(stopCountingAfterFinnish ? 1 : 0);
    row["acceptPreparedOnly"] = CVariant(acceptPreparedOnly ? 1 : 0);
    row["countRemainingUp"] = CVariant(countRemainingUp ? 1 : 0);
    row["autoStart"] = CVariant(autoStart ? 1 : 0);
    row["autoStop"] = CVariant(autoStop ? 1 : 0);
    row["autoChangeEnabled"] = CVariant(autoChangeEnabled ? 1 : 0);
    row["autoChangeMinutes"] = CVariant(autoChangeMinutes);
    row["autoChangeBeforeSeconds"] = CVariant(autoChangeBeforeSeconds);
    row["autoChangeAfterSeconds"] = CVariant(autoChangeAfterSeconds);
    return row;
}
