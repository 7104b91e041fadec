/*
 * Supplies a column set and matching rows computed from the row and column index alone, so that
 * every run works on the same data. The two functions meet through the column names c0 to c19.
 */
#pragma once
// The result table of the widgets' benchmarks: 20 columns of a row number, numbers, texts, a
// nationality, times and two widget columns, filled with n rows of varied values.

#include "common/base/CString.h"
#include "common/base/CVariant.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"

inline CRow ResultColumns()
{
    CRow columns;
    const CVariant::VariantType types[] = {CVariant::rownumber, CVariant::number, CVariant::string,
                                           CVariant::string,    CVariant::nationality, CVariant::number,
                                           CVariant::time,      CVariant::time,  CVariant::widget1,
                                           CVariant::widget2};
    for (int c = 0; c < 20; ++c)
    {
        // The ten listed types serve columns 0 to 9; after them odd columns are numbers and even
        // ones strings.
        const CVariant::VariantType type = c < 10 ? types[c] : (c % 2 ? CVariant::number : CVariant::string);
        columns.Append(CString("C%").Arg(c), CString("c%").Arg(c), type, c % 4);
        if (type == CVariant::time)
            columns.GetColumn(c).SetFormat(CString("mm:ss.zzz"));
    }
    return columns;
}

// The factor 7919 scatters neighbouring rows, so they do not arrive sorted: for row 1, c1 is (7919
// + 104729) % 100000 = 12648 and c2 is "Driver 921". The products are int, which limits n to about
// 271,000.
inline CRows ResultRows(int n)
{
    CRows rows(ResultColumns());
    for (int i = 0; i < n; ++i)
    {
        CRow row;
        for (int c = 0; c < 20; ++c)
        {
            const CString name = CString("c%").Arg(c);
            if (c == 2 || c == 3 || c >= 10)
                row[name] = CVariant(CString("Driver %").Arg((i * 7919 + c) % 1000));
            else if (c == 4)
                row[name] = CVariant(CString("FIN"));
            else
                row[name] = CVariant(unsigned((i * 7919 + c * 104729) % 100000));
        }
        rows.Append(row);
    }
    return rows;
}
