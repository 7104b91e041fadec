/*
 * Keeps two parsed numbers for each participant row, so a search for a transponder compares
 * integers; Update must run before Next, whose results are row numbers of the set last given to
 * it.
 */
#include "common/database/CTransponderIndex.h"

#include "common/base/CString.h"
#include "common/base/CVariant.h"
#include "common/database/CRows.h"

unsigned long long CTransponderIndex::Parse(const CVariant* cell)
{
    return cell && cell->HasValue() ? cell->toString().toUInt64() : 0;
}

void CTransponderIndex::Update(const CRows& rows)
{
    // Equal counts do not show that the contents are equal: a cell edited in place is noticed only
    // after Invalidate.
    if (m_valid && m_numbers.size() == rows.count)
        return;
    m_numbers.clear();
    m_numbers.reserve(rows.count);
    for (unsigned i = 0; i < rows.count; ++i)
    {
        const CRow& row = rows.data[i];
        const int first = row.IndexOf(CString("transponder_1"));
        const int second = row.IndexOf(CString("transponder_2"));
        // A missing column is stored as 0, which Next never matches.
        m_numbers.push_back({Parse(first >= 0 ? &row.GetValue(first) : nullptr),
                             Parse(second >= 0 ? &row.GetValue(second) : nullptr)});
    }
    m_valid = true;
}

int CTransponderIndex::Next(unsigned long long transponder, unsigned from) const
{
    // An empty cell reads as 0: no row holds the transponder 0.
    if (transponder == 0)
        return -1;
    for (size_t i = from; i < m_numbers.size(); ++i)
        if (m_numbers[i].first == transponder || m_numbers[i].second == transponder)
            return static_cast<int>(i);
    return -1;
}
