// The row form of an event: the columns "datetime" and "event" of the event log. Built into
// lw_database: rows sit above the race model.

#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/database/CRow.h"
#include "common/race/CEvent.h"

bool CEvent::toRow(CRow& row) const
{
    CByteArray bytes;
    CStream stream(&bytes, 0);
    if (!Write(stream))
        return false;
    row["datetime"] = CVariant(static_cast<long long>(time));
    row["event"] = CVariant(bytes);
    return true;
}
