#include "common/database/CRows.h"

#include <type_traits>
#include <unordered_map>

#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/QuickSort.h"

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

CRows::CRows() {}

CRows::CRows(const CRow& header_) : header(header_)
{
    IndexHeader();
}

CRows::CRows(const CRows& other)
    : CArray<CRow>(other), header(other.header), m_firstOfName(other.m_firstOfName)
{
}

void CRows::IndexHeader()
{
    m_firstOfName.assign(header.count, true);
    std::unordered_map<CString, int, SNameHash> seen;
    seen.reserve(header.count);
    for (unsigned d = 0; d < header.count; ++d)
        if (!seen.emplace(header.data[d].name, int(d)).second)
            m_firstOfName[d] = false;
}

CRows& CRows::operator=(const CRows& other)
{
    if (this == &other)
        return *this;
    CArray<CRow>::operator=(other);
    header = other.header;
    m_firstOfName = other.m_firstOfName;
    return *this;
}

void CRows::TakeRows(CRows& other)
{
    if (this == &other)
        return;
    CArray<CRow>::Swap(other);
    header = other.header;
    m_firstOfName = other.m_firstOfName;
}

CRows::~CRows() {}

bool CRows::SetHeader(const CRow& row)
{
    header = row;
    IndexHeader();
    return header.count != 0;
}

CString CRows::GetColumnFormat(int index) const
{
    if (index < 0 || unsigned(index) >= header.count)
        return CString();
    return header.data[index].format;
}

CString CRows::GetColumnFormat(const CString& name) const
{
    const int at = header.IndexOf(name);
    return at < 0 ? CString() : header.data[at].format;
}

int CRows::FindWidget1Column() const
{
    for (unsigned i = 0; i < header.count; ++i)
        if (header.data[i].value.GetType() == CVariant::widget1)
            return int(i);
    return -1;
}

int CRows::FindWidget2Column() const
{
    for (unsigned i = 0; i < header.count; ++i)
        if (header.data[i].value.GetType() == CVariant::widget2)
            return int(i);
    return -1;
}

namespace
{
// Where each of a row's names first stands; built only for a row whose columns do not line up
// with the header's.
class CNameIndex
{
public:
    explicit CNameIndex(const CRow& row) : m_row(row) {}

    int Find(const CString& name)
    {
        if (!m_built)
        {
            m_built = true;
            m_first.reserve(m_row.count);
            for (unsigned i = 0; i < m_row.count; ++i)
                m_first.emplace(m_row.data[i].name, int(i));
        }
        auto it = m_first.find(name);
        return it == m_first.end() ? -1 : it->second;
    }

private:
    const CRow& m_row; // not owned
    bool m_built = false;
    std::unordered_map<CString, int, SNameHash> m_first;
};
} // namespace

namespace
{
// A conformed cell copies a value from a row it may not change, and may take it from one it may.
void PutValue(CVariant& to, const CVariant& from, bool)
{
    to = from;
}
void PutValue(CVariant& to, CVariant& from, bool take)
{
    if (take)
        to.Take(from);
    else
        to = from;
}
} // namespace

template <class Row> void CRows::ConformInto(Row& r, CRow& out) const
{
    const unsigned n = header.count;
    if (n == 0)
    {
        static_cast<CArray<CColumn>&>(out) = r;
        out.SetComboItems(r.ComboItems());
        out.SetSortColumn(r.GetSortColumn());
        out.SetSortColumns(r.GetSortColumn2(), r.GetSortColumn3());
        return;
    }
    bool anyName = false;
    for (unsigned i = 0; i < r.count && !anyName; ++i)
        anyName = !r.data[i].name.IsEmpty();
    // The row's cells as the row is: a const row's storage is still reached through a plain
    // pointer, which would let its values be taken.
    typedef typename std::conditional<std::is_const<Row>::value, const CColumn, CColumn>::type Cell;
    Cell* const cells = r.data;
    // A value is taken only where no two header columns share a name: both would read it.
    bool take = true;
    for (unsigned d = 0; d < n && take; ++d)
        take = m_firstOfName[d];
    out.count = 0;
    // Room for all columns at once: growing column by column would rebuild the storage a dozen
    // times for every row.
    out.Grow(n);
    out.SetSortColumn(0);
    out.SetSortColumns(0, 0);
    if (r.count != n || anyName)
    {
        CNameIndex index(r);
        static const CColumn blank;
        // While the row's names stand where the header's do, a name that is the first of its kind
        // in the header is the first in the row too: no look-up needed.
        bool aligned = true;
        for (unsigned d = 0; d < n; ++d)
        {
            const CColumn& h = header.data[d];
            CColumn& c = out.GetColumn(int(d));
            c = h;
            int i;
            if (aligned && d < r.count && m_firstOfName[d] && r.data[d].name == h.name)
            {
                i = int(d);
            }
            else
            {
                aligned = false;
                i = index.Find(h.name);
            }
            if (i < 0)
            {
                if (anyName)
                    continue;
                i = int(d);
            }
            if (unsigned(i) < r.count)
            {
                c.color = r.data[i].color;
                PutValue(c.value, cells[i].value, take);
                c.displayText = r.data[i].displayText;
            }
            else
            {
                c.color = blank.color;
                c.value = blank.value;
                c.displayText = blank.displayText;
            }
            c.value.Convert(CVariant::VariantType(h.value.GetType()));
            c.value.SetRandomLength(h.value.GetRandomLength());
        }
    }
    else
    {
        for (unsigned d = 0; d < n; ++d)
        {
            const CColumn& h = header.data[d];
            CColumn& c = out.GetColumn(int(d));
            c = h;
            PutValue(c.value, cells[d].value, take);
            if (!r.data[d].displayText.IsEmpty())
                c.displayText = r.data[d].displayText;
            c.value.Convert(CVariant::VariantType(h.value.GetType()));
        }
    }
    out.DownloadImageFiles();
}

void CRows::ConformRow(const CRow& r, CRow& out) const
{
    ConformInto(r, out);
}

CRow CRows::ConformRow(const CRow& row) const
{
    CRow result;
    ConformRow(row, result);
    return result;
}

CRows& CRows::Append(const CRow& row)
{
    // A row of this very set would move when the storage grows.
    if (count && &row >= data && &row < data + capacity)
    {
        const CRow copy(row);
        return Append(copy);
    }
    MakeRoom();
    // Conformed straight into the new slot: the row is built once, not built and copied.
    CRow& slot = CArray<CRow>::operator[](count);
    ConformRow(row, slot);
    return *this;
}

CRows& CRows::AppendTaking(CRow& row)
{
    if (count && &row >= data && &row < data + capacity)
        return Append(row);
    MakeRoom();
    CRow& slot = CArray<CRow>::operator[](count);
    ConformInto(row, slot);
    return *this;
}

CRows& CRows::Append(const CRows& rows)
{
    if (&rows == this)
    {
        const CRows copy(rows);
        return Append(copy);
    }
    for (unsigned i = 0; i < rows.count; ++i)
        Append(rows.data[i]);
    return *this;
}

void CRows::MakeRoom()
{
    // Every growth copies each row whole, so the storage doubles rather than growing by a fifth.
    if (count >= capacity)
        Grow(count < 8 ? 8 : count * 2);
}

CRows& CRows::AppendCopy(const CRow& row)
{
    if (count && &row >= data && &row < data + capacity)
    {
        const CRow copy(row);
        return AppendCopy(copy);
    }
    MakeRoom();
    CArray<CRow>::Append(row, 1);
    return *this;
}

CRows& CRows::AppendMoved(CRow& row)
{
    if (count && &row >= data && &row < data + capacity)
        return AppendCopy(row);
    MakeRoom();
    CRow& slot = CArray<CRow>::operator[](count);
    // What AppendCopy's assignment takes: the columns and sort columns, the slot's combo items
    // staying.
    static_cast<CArray<CColumn>&>(slot).Swap(row);
    slot.SetSortColumn(row.GetSortColumn());
    slot.SetSortColumns(row.GetSortColumn2(), row.GetSortColumn3());
    return *this;
}

bool CRows::GetRow(int index, CRow& out) const
{
    if (index < 0 || unsigned(index) >= count)
        return false;
    CRow conformed;
    ConformRow(data[index], conformed);
    out = conformed;
    return true;
}

void CRows::SetSortColumn(int index)
{
    for (unsigned i = 0; i < count; ++i)
        data[i].SetSortColumn(index);
}

void CRows::SetSortColumns(int second, int third)
{
    for (unsigned i = 0; i < count; ++i)
        data[i].SetSortColumns(second, third);
}

bool CRows::SetSortColumn(const CString& name)
{
    const int at = header.IndexOf(name);
    if (at < 0)
        return false;
    SetSortColumn(at);
    return true;
}

void CRows::Sort()
{
    QuickSort<CRow>(*this, 0, int(count) - 1);
}

CStringArray CRows::GetColumnValues(const CString& name)
{
    CStringArray values(count);
    for (unsigned i = 0; i < count; ++i)
        values.Append(data[i][name].toSqlString(), 1);
    return values;
}

bool CRows::Write(CStream& out) const
{
    if (!out.WriteWord32(count))
        return false;
    for (unsigned i = 0; i < count; ++i)
        if (!data[i].Write(out, true))
            return false;
    return true;
}

bool CRows::Read(CStream& in)
{
    count = 0;
    if (!in.HasData())
        return true;
    unsigned n = 0;
    if (!in.ReadWord32(n))
        return false;
    for (unsigned i = 0; i < n; ++i)
    {
        // Rows are made as their data arrives: a forged count claims no memory.
        if (!in.HasData())
            return false;
        CRow row;
        if (!row.Read(in, true))
            return false;
        Append(row);
    }
    return true;
}

bool CRows::Write(CByteArray& out) const
{
    CStream stream(&out, 0);
    return Write(stream);
}

bool CRows::Read(const CByteArray& bytes)
{
    CStream stream(bytes, 0);
    return Read(stream);
}

CByteArray CRows::toByteArray() const
{
    CByteArray bytes;
    if (!Write(bytes))
        return CByteArray();
    return bytes;
}

bool CRows::operator==(const CRows& other) const
{
    if (count != other.count)
        return false;
    for (unsigned i = 0; i < count; ++i)
        if (!data[i].EqualColumns(other.data[i]))
            return false;
    return true;
}

void CRows::LogRows() const
{
    if (!GetGlobalLogger())
        return;
    for (unsigned i = 0; i < count; ++i)
        data[i].LogValues();
}
