#pragma once
// What the competition format's files share: the data sources of the participant tables, the
// order type of a fixed starting order, and reading a cell of a stored row.
#include "common/base/CByteArray.h"
#include "common/base/CString.h"
#include "common/base/CVariant.h"
#include "common/database/CRow.h"

#include <QChar>
#include <QString>

namespace formatrows
{

const int kDataSourceCompetitors = 1;
const int kDataSourceRentals = 4;
const int kFixedOrder = 8;

// A letter by position: 0 "A", 1 "B", ...
inline QString letter(unsigned index)
{
    return QString(QChar(static_cast<ushort>('A' + index)));
}

// A bytes column as read back from the database (which may hand it over as its text form).
inline CByteArray columnBytes(const CRow& row, const char* column)
{
    const int index = row.IndexOf(CString(column));
    if (index < 0)
        return CByteArray();
    CVariant value = row.GetValue(index);
    value.Convert(CVariant::bytearray);
    return value.toByteArray();
}

inline CString text(const CRow& row, const char* column)
{
    const int index = row.IndexOf(CString(column));
    return index < 0 ? CString() : row.GetValue(index).toString();
}

// The row's value of the column; an empty value when the row has no such column.
inline CVariant cell(const CRow& row, const char* column)
{
    const int index = row.IndexOf(CString(column));
    return index < 0 ? CVariant() : row.GetValue(index);
}

} // namespace formatrows
