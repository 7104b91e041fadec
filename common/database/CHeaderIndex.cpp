#include "common/database/CHeaderIndex.h"

#include <unordered_map>

#include "common/database/CRow.h"

namespace
{
struct SNameHash
{
    size_t operator()(const CString& s) const
    {
        size_t h = 1469598103934665603ull;
        const int n = s.Length();
        for (int i = 0; i < n; ++i)
            h = (h ^ s.GetAt(i).Value()) * 1099511628211ull;
        return h;
    }
};
} // namespace

CHeaderIndex::CHeaderIndex(const CRow& header) : m_header(header), m_firstOfName(header.count, true)
{
    std::unordered_map<CString, int, SNameHash> seen;
    seen.reserve(header.count);
    for (unsigned d = 0; d < header.count; ++d)
        if (!seen.emplace(header.data[d].name, int(d)).second)
            m_firstOfName[d] = false;
}

void CHeaderIndex::Map(const CRow& row, std::vector<int>& out) const
{
    const unsigned n = m_header.count;
    out.assign(n, -1);
    std::unordered_map<CString, int, SNameHash> first;
    bool built = false;
    // While the row's names stand where the header's do, a name that is the first of its kind in
    // the header is the first in the row too.
    bool aligned = true;
    for (unsigned d = 0; d < n; ++d)
    {
        const CString& name = m_header.data[d].name;
        if (aligned && d < row.count && m_firstOfName[d] && row.data[d].name == name)
        {
            out[d] = int(d);
            continue;
        }
        aligned = false;
        if (!built)
        {
            built = true;
            first.reserve(row.count);
            for (unsigned i = 0; i < row.count; ++i)
                first.emplace(row.data[i].name, int(i));
        }
        auto it = first.find(name);
        if (it != first.end())
            out[d] = it->second;
    }
}
