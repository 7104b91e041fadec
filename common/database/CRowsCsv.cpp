// The CSV form of columns, rows and row sets.

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/base/CByteArray.h"
#include "common/base/CChar.h"
#include "common/base/CStream.h"
#include "common/database/CRows.h"

namespace
{
// Reads code points straight from a stream's unread bytes; the stream's position follows when
// the cursor ends, so a field or line reader leaves the stream where it stopped.
class CCsvCursor
{
public:
    explicit CCsvCursor(CStream& in) : m_in(in)
    {
        const CByteArray* buffer = in.GetByteArray();
        const unsigned at = in.GetPosition();
        m_begin = buffer->data;
        m_pos = m_begin ? m_begin + at : nullptr;
        m_end = m_begin ? m_begin + buffer->count : nullptr;
    }
    ~CCsvCursor() { m_in.Seek(unsigned(m_pos - m_begin)); }

    CCsvCursor(const CCsvCursor&) = delete;
    CCsvCursor& operator=(const CCsvCursor&) = delete;

    bool AtEnd() const { return m_pos >= m_end; }
    const unsigned char* Mark() const { return m_pos; }
    const unsigned char* End() const { return m_end; }
    void Back(const unsigned char* mark) { m_pos = mark; }
    // False at the end or on bytes that are not UTF-8.
    bool Next(unsigned& code)
    {
        if (m_pos < m_end && *m_pos < 0x80)
        {
            code = *m_pos++;
            return true;
        }
        CChar c;
        if (!c.ReadUtf8(m_pos, m_end))
            return false;
        code = c.Value();
        return true;
    }

private:
    CStream& m_in;
    const unsigned char* m_begin;
    const unsigned char* m_pos;
    const unsigned char* m_end;
};

// Sets the value to the field's text. A text of plain non-null ASCII bytes is its own payload;
// anything else takes the way through CString, which stops at a null code point.
void SetText(CVariant& value, const std::string& bytes, bool ascii)
{
    if (!ascii)
    {
        value = CVariant(CString(CByteArray(bytes.data(), unsigned(bytes.size()))));
        return;
    }
    static const CVariant emptyText{CString()};
    value = emptyText;
    CByteArray& payload = value.GetPayload();
    const unsigned n = unsigned(bytes.size());
    payload.count = 0;
    if (n == 0)
        return;
    payload.Grow(n);
    memcpy(payload.data, bytes.data(), n);
    payload.count = n;
}

// bytes: scratch storage kept by the caller, so a field does not grow a text of its own.
bool ReadField(CCsvCursor& in, CVariant& value, unsigned separator, unsigned quote,
               std::string& bytes)
{
    enum State
    {
        start,
        quoted,
        quoteSeen,
        plain
    } state = start;
    value.Clear();
    bytes.clear();
    bool ascii = true;
    unsigned char utf8[4];
    for (;;)
    {
        if (in.AtEnd())
            break;
        const unsigned char* mark = in.Mark();
        unsigned code = 0;
        if (!in.Next(code))
            return false;
        bool add = false;
        bool end = false;
        switch (state)
        {
        case start:
            if (code == quote)
                state = quoted;
            else
            {
                add = true;
                state = plain;
            }
            break;
        case quoted:
            if (code == quote)
                state = quoteSeen;
            else
                add = true;
            break;
        case quoteSeen:
            if (code == quote)
            {
                add = true;
                state = quoted;
            }
            else
                end = true;
            break;
        case plain:
            if (code == separator || code < 32)
                end = true;
            else
                add = true;
            break;
        }
        if (end)
        {
            // The line reader sees the character that ended the field again.
            in.Back(mark);
            break;
        }
        if (add)
        {
            if (code < 0x80)
            {
                ascii = ascii && code != 0;
                bytes += char(code);
            }
            else
            {
                ascii = false;
                const int n = CChar(code).WriteUtf8(utf8);
                bytes.append(reinterpret_cast<const char*>(utf8), size_t(n));
            }
        }
    }
    SetText(value, bytes, ascii);
    return true;
}

bool ReadLine(CCsvCursor& in, CRow& row, unsigned separator, unsigned quote, std::string& bytes)
{
    row.count = 0;
    int index = 0;
    for (;;)
    {
        if (in.AtEnd())
            return true;
        const unsigned char* mark = in.Mark();
        unsigned code = 0;
        if (!in.Next(code))
            return false;
        if (code == '\n')
            return true;
        if (code == '\r' || code == ' ' || code == '\t')
            continue;
        if (code == separator)
        {
            ++index;
            continue;
        }
        in.Back(mark);
        // Columns skipped by empty fields are fresh, not whatever the storage last held.
        static const CColumn blank;
        while (row.count <= unsigned(index))
            row.Append(blank);
        if (!ReadField(in, row.GetColumn(index).value, separator, quote, bytes))
            return false;
    }
}

// One line as ReadLine reads it, into bare values: fields[0 .. n - 1], fields skipped by empty
// places empty values of no type. The vector's slots are kept from line to line.
bool ReadLineValues(CCsvCursor& in, std::vector<CVariant>& fields, unsigned& n, unsigned separator,
                    unsigned quote, std::string& bytes)
{
    n = 0;
    unsigned index = 0;
    for (;;)
    {
        if (in.AtEnd())
            return true;
        const unsigned char* mark = in.Mark();
        unsigned code = 0;
        if (!in.Next(code))
            return false;
        if (code == '\n')
            return true;
        if (code == '\r' || code == ' ' || code == '\t')
            continue;
        if (code == separator)
        {
            ++index;
            continue;
        }
        in.Back(mark);
        if (fields.size() <= index)
            fields.resize(index + 1);
        for (; n <= index; ++n)
            fields[n].Clear();
        if (!ReadField(in, fields[index], separator, quote, bytes))
            return false;
    }
}

// Appends the field's bytes, quoted, with each quote doubled.
void AppendField(std::string& out, const unsigned char* text, unsigned n, const CByteArray& quote)
{
    const char q = char(quote.data[0]);
    out += q;
    const char* begin = reinterpret_cast<const char*>(text);
    const char* end = begin + n;
    for (const char* p = begin; p < end;)
    {
        const char* hit = static_cast<const char*>(memchr(p, q, size_t(end - p)));
        if (!hit)
        {
            out.append(p, size_t(end - p));
            break;
        }
        out.append(p, size_t(hit - p) + 1);
        out += q;
        p = hit + 1;
    }
    out += q;
}

bool IsPlainText(const CByteArray& bytes)
{
    for (unsigned i = 0; i < bytes.count; ++i)
        if (bytes.data[i] >= 0x80 || bytes.data[i] == 0)
            return false;
    return true;
}

// The field's text as UTF-8: times as "HH:mm:ss:zzz", others in the default form. A plain ASCII
// text is its own payload and is not copied.
void AppendValue(std::string& out, const CVariant& value, const CByteArray& quote)
{
    const unsigned type = value.GetType();
    const CByteArray& payload = value.GetPayload();
    if ((type == CVariant::string || type == CVariant::constchararray) && IsPlainText(payload))
    {
        AppendField(out, payload.data, payload.count, quote);
        return;
    }
    const CByteArray text = (type == CVariant::time ? value.toString(CString("HH:mm:ss:zzz"))
                                                     : value.toString(CString()))
                                .toByteArray(0);
    AppendField(out, text.data, text.count, quote);
}

CByteArray FieldText(const CVariant& value)
{
    if (value.GetType() == CVariant::time)
        return value.toString(CString("HH:mm:ss:zzz")).toByteArray(0);
    return value.toString(CString()).toByteArray(0);
}

void AppendRowLine(std::string& out, const CRow& row, const CByteArray& separator,
                   const CByteArray& quote)
{
    for (unsigned i = 0; i < row.count; ++i)
    {
        if (i)
            out.append(reinterpret_cast<const char*>(separator.data), separator.count);
        AppendValue(out, row.data[i].value, quote);
    }
    out += '\n';
}

bool WriteText(CStream& out, const std::string& text)
{
    return out.WriteBytes(text.data(), unsigned(text.size()));
}

CByteArray Utf8(const CChar& c)
{
    return c.toUtf8();
}

// Appends quote-doubled quote texts longer than one byte the slow way.
void AppendFieldMultiByteQuote(CByteArray& out, const CByteArray& text, const CByteArray& quote)
{
    out.Append(quote, 0);
    for (unsigned i = 0; i < text.count;)
    {
        bool isQuote = i + quote.count <= text.count;
        for (unsigned k = 0; isQuote && k < quote.count; ++k)
            isQuote = text.data[i + k] == quote.data[k];
        if (isQuote)
        {
            out.Append(quote, 0);
            out.Append(quote, 0);
            i += quote.count;
        }
        else
            out.Append(text.data[i++], 1);
    }
    out.Append(quote, 0);
}
} // namespace

bool CColumn::WriteCsv(CStream& out, const CChar& quote) const
{
    const CByteArray q = Utf8(quote);
    if (q.count == 1)
    {
        std::string field;
        AppendValue(field, value, q);
        return WriteText(out, field);
    }
    CByteArray field;
    AppendFieldMultiByteQuote(field, FieldText(value), q);
    return out.WriteBytes(field);
}

bool CColumn::ReadCsv(CStream& in, const CChar& separator, const CChar& quote)
{
    CCsvCursor cursor(in);
    std::string bytes;
    return ReadField(cursor, value, separator.Value(), quote.Value(), bytes);
}

bool CRow::WriteCsv(CStream& out, const CChar& separator, const CChar& quote) const
{
    const CByteArray q = Utf8(quote);
    const CByteArray s = Utf8(separator);
    if (q.count == 1)
    {
        std::string line;
        AppendRowLine(line, *this, s, q);
        return WriteText(out, line);
    }
    CByteArray line;
    for (unsigned i = 0; i < count; ++i)
    {
        if (i)
            line.Append(s, 0);
        AppendFieldMultiByteQuote(line, FieldText(data[i].value), q);
    }
    line.Append(static_cast<unsigned char>('\n'), 1);
    return out.WriteBytes(line);
}

bool CRow::ReadCsv(CStream& in, const CChar& separator, const CChar& quote)
{
    CCsvCursor cursor(in);
    std::string bytes;
    return ReadLine(cursor, *this, separator.Value(), quote.Value(), bytes);
}

bool CRows::WriteCsv(CStream& out, const CChar& separator, const CChar& quote) const
{
    CRow names;
    for (unsigned i = 0; i < header.count; ++i)
        names.GetValue(int(i)) = CVariant(header.data[i].name);
    if (!names.WriteCsv(out, separator, quote))
        return false;
    const CByteArray q = Utf8(quote);
    if (q.count != 1)
    {
        for (unsigned i = 0; i < count; ++i)
            if (!data[i].WriteCsv(out, separator, quote))
                return false;
        return true;
    }
    // The lines are gathered into one text and written at once: the stream's storage grows by a
    // fifth at a time, so writing block by block copied the text several times over.
    const CByteArray s = Utf8(separator);
    std::string text;
    for (unsigned i = 0; i < count; ++i)
    {
        AppendRowLine(text, data[i], s, q);
        // Room guessed from the first line, bounded so that one long line asks for no more
        // than a generous table's worth.
        if (i == 0)
            text.reserve(std::min(text.size() * (size_t(count) + 1), size_t(1) << 26));
    }
    return text.empty() || WriteText(out, text);
}

bool CRows::ReadCsv(CStream& in, const CChar& separator, const CChar& quote)
{
    const unsigned sep = separator.Value();
    const unsigned q = quote.Value();
    CCsvCursor cursor(in);
    std::string bytes;
    CRow names;
    if (!ReadLine(cursor, names, sep, q, bytes))
        return false;
    // Where each header column's values stand in the file: the first file column of its name.
    std::vector<int> source(header.count, -1);
    for (unsigned d = 0; d < header.count; ++d)
        for (unsigned f = 0; f < names.count; ++f)
            if (names.data[f].value.toString(CString()) == header.data[d].name)
            {
                source[d] = int(f);
                break;
            }
    // The lines present bound the rows to come: room for them is made once.
    unsigned lines = 0;
    for (const unsigned char* p = cursor.Mark(); p < cursor.End(); ++p)
        lines += *p == '\n';
    Grow(count + lines + 1);
    const unsigned n = header.count;
    if (n == 0)
    {
        // No columns to conform to: each line comes in as an empty row.
        CRow line;
        const CRow empty;
        while (!cursor.AtEnd())
        {
            if (!ReadLine(cursor, line, sep, q, bytes))
                return false;
            Append(empty);
        }
        return true;
    }
    static const CVariant none(CVariant::unknown);
    std::vector<CVariant> fields;
    unsigned present = 0;
    while (!cursor.AtEnd())
    {
        if (!ReadLineValues(cursor, fields, present, sep, q, bytes))
            return false;
        // Conformed by position straight into the new slot, as Append conforms a row of bare
        // values: the header's column, the value taken over and converted to the header's type.
        MakeRoom();
        CRow& row = CArray<CRow>::operator[](count);
        row.count = 0;
        row.Grow(n);
        row.SetSortColumn(0);
        row.SetSortColumns(0, 0);
        for (unsigned d = 0; d < n; ++d)
        {
            const CColumn& h = header.data[d];
            CColumn& c = row.GetColumn(int(d));
            c = h;
            const int f = source[d];
            c.value = f >= 0 && unsigned(f) < present ? fields[unsigned(f)] : none;
            c.value.Convert(CVariant::VariantType(h.value.GetType()));
        }
        // Picture addresses are fetched here.
        row.DownloadImageFiles();
    }
    return true;
}
