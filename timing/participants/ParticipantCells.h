#pragma once
// The cells of a participant row as text and as a number, for the files of the participant
// tables.
#include "common/base/CString.h"
#include "common/database/CRow.h"

namespace participantcells
{

// The cell's text; empty for a column the row does not have.
inline CString Text(const CRow& row, const char* name)
{
    const int at = row.IndexOf(CString(name));
    return at < 0 ? CString() : row.GetValue(at).toString();
}

inline unsigned long long Number(const CRow& row, const char* name)
{
    const int at = row.IndexOf(CString(name));
    return at < 0 ? 0 : row.GetValue(at).toString().toUInt64();
}

} // namespace participantcells
