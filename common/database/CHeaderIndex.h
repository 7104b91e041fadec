#pragma once
// Finds a header's columns in a data row by name, in time linear in the columns: a row laid out
// like the header is matched place by place, any other row through one index of its names.
// Used by the row and row-set text forms; holds a copy of nothing but one flag per column.

#include <vector>

class CRow;

class CHeaderIndex
{
public:
    explicit CHeaderIndex(const CRow& header);

    // out[d]: the index of the row's first column named as header column d, -1 when none.
    void Map(const CRow& row, std::vector<int>& out) const;

private:
    const CRow& m_header; // not owned; outlives the index
    std::vector<bool> m_firstOfName;
};
