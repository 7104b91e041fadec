#include "common/database/CRow.h"

#include "common/base/CByteArray.h"
#include "common/base/CFile.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/database/ImageDownload.h"

CRow::CRow() : sortColumn(0), sortColumn2(0), sortColumn3(0) {}

CRow::CRow(const CArray<CColumn>& columns)
    : CArray<CColumn>(columns), sortColumn(0), sortColumn2(0), sortColumn3(0)
{
}

CRow::CRow(const CRow& other)
    : CArray<CColumn>(other), comboItems(other.comboItems), sortColumn(other.sortColumn),
      sortColumn2(other.sortColumn2), sortColumn3(other.sortColumn3)
{
}

CRow& CRow::operator=(const CRow& other)
{
    if (this == &other)
        return *this;
    CArray<CColumn>::operator=(other);
    sortColumn = other.sortColumn;
    sortColumn2 = other.sortColumn2;
    sortColumn3 = other.sortColumn3;
    return *this;
}

CRow& CRow::operator=(CRow&& other) noexcept
{
    if (this == &other)
        return *this;
    CArray<CColumn>::Swap(other);
    sortColumn = other.sortColumn;
    sortColumn2 = other.sortColumn2;
    sortColumn3 = other.sortColumn3;
    return *this;
}

CRow::~CRow() {}

CColumn& CRow::GetColumn(int index)
{
    return CArray<CColumn>::operator[](unsigned(index < 0 ? 0 : index));
}

const CColumn& CRow::GetColumn(int index) const
{
    static const CColumn blank;
    return index >= 0 && unsigned(index) < count ? data[index] : blank;
}

CVariant& CRow::GetValue(int index)
{
    return GetColumn(index).value;
}

int CRow::IndexOf(const CString& name) const
{
    for (unsigned i = 0; i < count; ++i)
        if (data[i].name == name)
            return int(i);
    return -1;
}

CColumn& CRow::GetColumn(const CString& name)
{
    const int at = IndexOf(name);
    if (at >= 0)
        return data[at];
    CColumn column;
    column.name = name;
    CArray<CColumn>::Append(column, 1);
    return data[count - 1];
}

CVariant& CRow::operator[](const CString& name)
{
    return GetColumn(name).value;
}

CRow& CRow::Append(const CColumn& column)
{
    CArray<CColumn>::Append(column, 1);
    return *this;
}

CRow& CRow::Append(const CString& caption, const CString& name, CVariant::VariantType type,
                   int alignment, int emphasis)
{
    return Append(CColumn(caption, name, type, alignment, emphasis));
}

CRow& CRow::Append(const CString& name, CVariant::VariantType type, int alignment, int emphasis)
{
    return Append(CColumn(name, name, type, alignment, emphasis));
}

CRow& CRow::CopyValuesFrom(const CRow& other)
{
    for (unsigned i = 0; i < other.count; ++i)
    {
        const int at = IndexOf(other.data[i].name);
        if (at >= 0)
            data[at].value = other.data[i].value;
    }
    return *this;
}

CRow& CRow::AssignExceptAutoIncrement(const CRow& other)
{
    for (unsigned i = 0; i < count; ++i)
    {
        const CColumn& source = other.GetColumn(int(i));
        if (!data[i].autoIncrement && !source.autoIncrement)
            data[i] = source;
    }
    return *this;
}

CRow CRow::WithoutColumns(int index, int n) const
{
    CRow result;
    const unsigned start = index < 0 ? 0 : unsigned(index);
    const unsigned long long end = (unsigned long long)start + (n < 0 ? 0 : unsigned(n));
    for (unsigned i = 0; i < count; ++i)
        if (i < start || i >= end)
            result.CArray<CColumn>::Append(data[i], 1);
    return result;
}

bool CRow::HasAnyValue() const
{
    for (unsigned i = 0; i < count; ++i)
        if (data[i].value.HasValue())
            return true;
    return false;
}

int CRow::CountEditable() const
{
    int n = 0;
    for (unsigned i = 0; i < count; ++i)
        if (data[i].editable)
            ++n;
    return n;
}

void CRow::ClearValues()
{
    for (unsigned i = 0; i < count; ++i)
        data[i].value.Clear();
}

CStringArray CRow::GetNames(bool& anyName) const
{
    anyName = false;
    CStringArray names(count);
    for (unsigned i = 0; i < count; ++i)
    {
        names.Append(data[i].name, 1);
        if (!data[i].name.IsEmpty())
            anyName = true;
    }
    return names;
}

CString CRow::JoinNames() const
{
    CString text;
    const CString comma(",");
    for (unsigned i = 0; i < count; ++i)
    {
        text.AppendSeparator(comma);
        text += data[i].name;
    }
    return text;
}

bool CRow::operator<(const CRow& other) const
{
    const int p = sortColumn, s = sortColumn2, t = sortColumn3;
    int deciding = p;
    if (GetValue(p) == other.GetValue(p) && s >= 0)
    {
        if (GetValue(s) == other.GetValue(s))
            deciding = t >= 0 ? t : s;
        else
            deciding = s;
    }
    return GetValue(deciding) < other.GetValue(deciding);
}

bool CRow::operator>(const CRow& other) const
{
    const int p = sortColumn, s = sortColumn2, t = sortColumn3;
    int deciding = p;
    if (GetValue(p) == other.GetValue(p) && s >= 0)
    {
        if (GetValue(s) == other.GetValue(s))
            deciding = t >= 0 ? t : s;
        else
            deciding = s;
    }
    return GetValue(deciding) > other.GetValue(deciding);
}

bool CRow::EqualColumns(const CRow& other) const
{
    if (count != other.count)
        return false;
    for (unsigned i = 0; i < count; ++i)
        if (data[i] != other.data[i])
            return false;
    return true;
}

// ---- Stream form ----

bool CRow::Write(CStream& out, bool valuesOnly) const
{
    // The count field holds 16 bits: a wider row cannot be written whole.
    if (count > 0xFFFF || !out.WriteWord16(count))
        return false;
    for (unsigned i = 0; i < count; ++i)
    {
        const CColumn& c = data[i];
        if (!c.value.WriteTo(out))
            return false;
        if (valuesOnly)
            continue;
        out.WriteByte(static_cast<unsigned char>(c.alignment & 0xFF));
        out.WriteByte(static_cast<unsigned char>(c.emphasis & 0xFF));
        out.WriteLine(c.caption);
        out.WriteLine(c.name);
        out.WriteLine(c.format);
        out.WriteLine(c.displayText);
        c.extraTexts.WriteTo(out);
        out.WriteByte(c.hidden ? 1 : 0);
        out.WriteByte(c.editable ? 1 : 0);
        out.WriteByte(c.required ? 1 : 0);
        out.WriteByte(static_cast<unsigned char>(c.color & 0xFF));
    }
    return true;
}

namespace
{
// A text of the definition: up to LF, or CR with an LF that follows it. A CR or LF never stands
// inside such a text, so a byte after the line end always belongs to the next field.
bool ReadText(CStream& in, CString& text)
{
    CByteArray bytes;
    unsigned char b = 0;
    for (;;)
    {
        if (!in.ReadByte(b))
            return false;
        if (b == '\n')
            break;
        if (b == '\r')
        {
            unsigned char next = 0;
            const unsigned at = in.GetPosition();
            if (in.ReadByte(next) && next != '\n')
                in.Seek(at);
            break;
        }
        bytes.Append(b, 1);
    }
    text = CString(bytes);
    return true;
}
// A value whose type, sign, length and payload are all there; anything shorter fails untouched.
bool ReadValue(CStream& in, CVariant& value)
{
    const unsigned at = in.GetPosition();
    unsigned char head[6];
    if (!in.ReadBytes(head, 6))
    {
        in.Seek(at);
        return false;
    }
    const unsigned long long n = (unsigned long long)head[2] << 24 | head[3] << 16 | head[4] << 8 | head[5];
    const unsigned long long length = in.GetByteOrder() == 0
                                          ? n
                                          : ((unsigned long long)head[5] << 24 | head[4] << 16 |
                                             head[3] << 8 | head[2]);
    const bool whole = in.Count() >= length;
    in.Seek(at);
    return whole && value.ReadFrom(in);
}
} // namespace

bool CRow::Read(CStream& in, bool valuesOnly)
{
    if (!in.HasData())
        return true;
    unsigned short n16 = 0;
    if (!in.ReadWord16(n16))
        return false; // a count cut in half
    if (n16 == 0)
        return true;
    const unsigned n = n16;
    // Columns come into being as their data arrives, so a forged count claims nothing.
    for (unsigned i = 0; i < n && i < count; ++i)
        data[i].value.Clear();
    // Each value takes at least six bytes: room only for the columns the data can hold.
    const unsigned room = in.Count() / 6;
    if (count < n)
        Grow(n - count < room ? n : count + room);
    for (unsigned i = 0; i < n; ++i)
    {
        if (i >= count)
            CArray<CColumn>::Append(CColumn(), 1);
        CColumn& c = data[i];
        if (!ReadValue(in, c.value))
            return false;
        if (valuesOnly)
            continue;
        unsigned char b = 0;
        if (!in.ReadByte(b))
            return false;
        c.alignment = b;
        if (!in.ReadByte(b))
            return false;
        c.emphasis = b;
        if (!ReadText(in, c.caption) || !ReadText(in, c.name) || !ReadText(in, c.format) ||
            !ReadText(in, c.displayText))
            return false;
        if (!c.extraTexts.ReadFrom(in))
            return false;
        unsigned char flags[4] = {0, 0, 0, 0};
        if (!in.ReadBytes(flags, 4))
            return false;
        c.hidden = flags[0] != 0;
        c.editable = flags[1] != 0;
        c.required = flags[2] != 0;
        c.color = flags[3];
    }
    return true;
}

bool CRow::Write(CByteArray& out, bool valuesOnly) const
{
    CStream stream(&out, 0);
    return Write(stream, valuesOnly);
}

bool CRow::Read(const CByteArray& bytes, bool valuesOnly)
{
    CStream stream(bytes, 0);
    return Read(stream, valuesOnly);
}

CByteArray CRow::toByteArray(bool valuesOnly) const
{
    CByteArray bytes;
    if (!Write(bytes, valuesOnly))
        return CByteArray();
    return bytes;
}

// ---- Pictures and log ----

CString CRow::GetImageFileName(int index, bool checkFile)
{
    const CString own = GetValue(index).toString(CString());
    if (checkFile && FileExists(CVariant::GetImagePath(own)))
        return own;
    const CStringArray names = GetColumn(index).nameList;
    CStringArray kept;
    for (unsigned i = 0; i < names.count; ++i)
    {
        const CString text = (*this)[names.data[i]].toString(CString());
        if (!text.IsEmpty())
            kept.Append(text, 1);
    }
    if (kept.count == 0)
        return CString("unknown.png");
    const CString dotted = kept.Join(CString("."));
    if (FileExists(CVariant::GetImagePath(dotted + CString(".jpg"))))
        return dotted + CString(".jpg");
    if (FileExists(CVariant::GetImagePath(dotted + CString(".png"))))
        return dotted + CString(".png");
    const CString underscored = kept.Join(CString("_"));
    if (FileExists(CVariant::GetImagePath(underscored + CString(".png"))))
        return underscored + CString(".png");
    return underscored + CString(".jpg");
}

void CRow::DownloadImageFiles()
{
    for (unsigned i = 0; i < count; ++i)
    {
        CVariant& v = data[i].value;
        if (v.GetType() != CVariant::imagefile)
            continue;
        const CString text = v.toString(CString());
        if (text.Left(4) != CString("http"))
            continue;
        CString name;
        if (DownloadImageFile(text, name))
        {
            v = CVariant(name);
            v.Convert(CVariant::imagefile);
        }
    }
}

void CRow::LogValues() const
{
    if (!GetGlobalLogger())
        return;
    CString line;
    for (unsigned i = 0; i < count; ++i)
    {
        if (i)
            line += CString("|");
        line += data[i].value.toString(CString());
    }
    LogGlobalLine(line);
}
