#include "common/base/CStringArray.h"

#include "common/base/CStream.h"
#include "common/base/QuickSort.h"

CStringArray::CStringArray(unsigned int reserve)
{
    if (reserve)
        Grow(reserve);
}

CStringArray::CStringArray(const CArray<CString>& other)
{
    if (other.count)
        Grow(other.count);
    for (unsigned int k = 0; k < other.count; k++)
        data[k] = other.data[k];
    count = other.count;
}

CStringArray::CStringArray(const CStringArray& other)
    : CStringArray(static_cast<const CArray<CString>&>(other))
{
}

CStringArray& CStringArray::operator=(const CStringArray& other)
{
    // Assigning a list to itself would otherwise drop its journal.
    if (&other == this)
        return *this;
    Assign(other.count, other.data);
    m_undoStep = other.m_undoStep;
    if (other.m_undo && other.m_undo->GetCount())
        m_undo.reset(new CList<SUndo>(*other.m_undo));
    else
        m_undo.reset();
    m_undoEnabled = other.m_undoEnabled;
    return *this;
}

void CStringArray::Clear(bool freeBuffer)
{
    count = 0;
    if (freeBuffer)
        FreeBuffer();
    m_undoStep = 0;
    m_undo.reset();
}

CString CStringArray::Join(const CString& separator, bool trim, bool skipEmpty) const
{
    CString result;
    for (unsigned int k = 0; k < count; k++)
    {
        if (trim)
        {
            const CString part = data[k].Trim();
            if (skipEmpty && part.IsEmpty())
                continue;
            result.AppendSeparator(separator);
            result += part;
        }
        else
        {
            if (skipEmpty && data[k].IsEmpty())
                continue;
            result.AppendSeparator(separator);
            result += data[k];
        }
    }
    return result;
}

CStringArray CStringArray::Remove(unsigned int index, unsigned int n) const
{
    return CStringArray(CArray<CString>::Remove(index, n));
}

CStringArray& CStringArray::Sort(int order)
{
    QuickSort<CString>(*this, 0, static_cast<int>(count) - 1);
    if (order == 1)
        Reverse();
    return *this;
}

unsigned int CStringArray::GetMaxLength() const
{
    unsigned int longest = 0;
    for (unsigned int k = 0; k < count; k++)
    {
        const unsigned int length = static_cast<unsigned int>(data[k].Length());
        if (length > longest)
            longest = length;
    }
    return longest;
}

bool CStringArray::operator==(const CStringArray& other) const
{
    if (count != other.count)
        return false;
    for (unsigned int k = 0; k < count; k++)
        if (data[k] != other.data[k])
            return false;
    return true;
}

bool CStringArray::WriteTo(CStream& out) const
{
    out.WriteWord32(count);
    bool whole = true;
    for (unsigned int k = 0; k < count; k++)
        whole = data[k].WriteTo(out) && whole;
    return whole;
}

bool CStringArray::ReadFrom(CStream& in)
{
    Clear(false);
    const unsigned int n = in.ReadWord32();
    // The count is checked only against the unread bytes and the strings are
    // appended one at a time, so a forged count reserves no memory.
    if (n > in.Count())
        return false;
    for (unsigned int k = 0; k < n; k++)
    {
        CString text;
        if (!text.ReadFrom(in))
            return false;
        Append(text, 1);
    }
    return true;
}

void CStringArray::SetUndoEnabled(bool enabled)
{
    if (enabled != m_undoEnabled)
    {
        m_undoStep = 0;
        m_undo.reset();
    }
    m_undoEnabled = enabled;
}

void CStringArray::Record(int type, unsigned int index, unsigned int column, const CString& text)
{
    if (!m_undoEnabled)
        return;
    if (!m_undo)
        m_undo.reset(new CList<SUndo>());
    SUndo& record = m_undo->AddTail(SUndo());
    record.type = type;
    record.step = m_undoStep;
    record.index = index;
    record.column = column;
    record.text = text;
}

void CStringArray::RemoveLine(unsigned int index)
{
    if (index >= count)
        return;
    for (unsigned int k = index; k + 1 < count; k++)
        data[k] = data[k + 1];
    count--;
}

void CStringArray::ReverseRange(unsigned int first, unsigned int last)
{
    for (unsigned int k = 0; k < (last - first + 1) / 2; k++)
    {
        const CString temp(data[first + k]);
        data[first + k] = data[last - k];
        data[last - k] = temp;
    }
}

bool CStringArray::Undo(int& index, int& column)
{
    if (!m_undo || m_undo->GetCount() == 0)
        return false;
    CList<SUndo>& journal = *m_undo;
    const int step = journal.GetTail().step;
    for (;;)
    {
        const SUndo record = journal.RemoveTail();
        index = static_cast<int>(record.index);
        column = static_cast<int>(record.column);
        // Lines named by a record may have gone since through the operations
        // that keep no journal; such a record is consumed and skipped.
        const bool lineExists = record.index < count;
        switch (record.type)
        {
        case undoNone:
            return false;
        case undoInsertLine:
            RemoveLine(record.index);
            break;
        case undoInsertChar:
            // As many code points as went in: inserting the null character put in nothing, and
            // taking one out for it would delete a character that was never typed.
            if (lineExists)
                data[record.index] =
                    data[record.index].Remove(static_cast<int>(record.column), record.text.Length());
            break;
        case undoRemoveLine:
            InsertAt(record.index, record.text);
            break;
        case undoRemoveChar:
            if (lineExists)
                data[record.index] = data[record.index].Insert(static_cast<int>(record.column), record.text);
            break;
        case undoReplaceLine:
            if (lineExists)
                data[record.index] = record.text;
            break;
        default:
            break;
        }
        if (journal.GetCount() == 0 || journal.GetTail().step != step)
            return true;
    }
}

CStringArray& CStringArray::AddLine(const CString& line)
{
    Record(undoInsertLine, count, 0, line);
    Append(line, 1);
    return *this;
}

CStringArray& CStringArray::InsertLine(unsigned int index, const CString& line)
{
    if (index > count)
        index = count;
    Record(undoInsertLine, index, 0, line);
    InsertAt(index, line);
    return *this;
}

CStringArray& CStringArray::RemoveLines(unsigned int index, unsigned int n)
{
    if (n == 0 || static_cast<unsigned long long>(index) + n > count)
        return *this;
    for (unsigned int k = index; k < index + n; k++)
        Record(undoRemoveLine, index, 0, data[k]);
    for (unsigned int k = index; k < count - n; k++)
        data[k] = data[k + n];
    count -= n;
    return *this;
}

CStringArray& CStringArray::SetLine(unsigned int index, unsigned int column, const CString& text)
{
    // Growing the list would move a text that is one of its own lines.
    if (data && &text >= data && &text < data + capacity)
    {
        const CString copy(text);
        return SetLine(index, column, copy);
    }
    // New lines come in empty, whatever older strings their slots held.
    CString& line = ElementAt(index);
    const int length = text.Length();
    if (length > 0 && line == text.Left(length - 1))
        Record(undoInsertChar, index, static_cast<unsigned int>(line.Length()), text.Right(1));
    else
        Record(undoReplaceLine, index, column, line);
    line = text;
    return *this;
}

CStringArray& CStringArray::InsertChar(unsigned int index, unsigned int column, const CChar& c)
{
    if (index >= count)
    {
        index = count;
        Append(CString(), 1);
    }
    CString& line = data[index];
    const unsigned int length = static_cast<unsigned int>(line.Length());
    if (column > length)
        column = length;
    const CString text(c);
    Record(undoInsertChar, index, column, text);
    line = line.Insert(static_cast<int>(column), text);
    return *this;
}

CStringArray& CStringArray::DeleteChar(unsigned int index, unsigned int column)
{
    if (index >= count || column >= static_cast<unsigned int>(data[index].Length()))
        return *this;
    CString& line = data[index];
    // One code point, a null one included, so that undo puts it back.
    CString removed;
    removed += line.GetAt(static_cast<int>(column));
    Record(undoRemoveChar, index, column, removed);
    line = line.Remove(static_cast<int>(column), 1);
    return *this;
}

CStringArray& CStringArray::InsertLines(unsigned int index, unsigned int column, const CStringArray& lines)
{
    if (&lines == this)
    {
        const CStringArray copy(lines);
        return InsertLines(index, column, copy);
    }
    const unsigned int n = lines.count;
    if (n == 0)
        return *this;
    if (index >= count)
    {
        index = count;
        Append(CString(), 1);
    }
    const CString old = data[index];
    const unsigned int length = static_cast<unsigned int>(old.Length());
    if (column > length)
        column = length;
    const CString left = old.Left(static_cast<int>(column));
    const CString right = old.Mid(static_cast<int>(column));
    if (n == 1)
    {
        Record(undoReplaceLine, index, column, old);
        data[index] = left + lines.data[0] + right;
        return *this;
    }
    const CArray<CString> kept = CArray<CString>::Mid(index + 1);
    count = index;
    Record(undoReplaceLine, index, 0, old);
    for (unsigned int k = 1; k + 1 < n; k++)
        Record(undoInsertLine, index + k, 0, lines.data[k]);
    const CString last = lines.data[n - 1] + right;
    Record(undoInsertLine, index + n - 1, column, last);
    Append(left + lines.data[0], 1);
    for (unsigned int k = 1; k + 1 < n; k++)
        Append(lines.data[k], 1);
    Append(last, 1);
    Append(kept, 0);
    return *this;
}

CStringArray& CStringArray::Sort(int order, unsigned int first, unsigned int last)
{
    if (last < first)
    {
        const unsigned int swap = first;
        first = last;
        last = swap;
    }
    if (count == 0)
        return *this;
    if (last > count - 1)
        last = count - 1;
    if (first >= last)
        return *this;
    if (m_undoEnabled)
    {
        m_undoStep++;
        for (unsigned int k = first; k <= last; k++)
            Record(undoReplaceLine, k, 0, data[k]);
    }
    QuickSort<CString>(*this, static_cast<int>(first), static_cast<int>(last));
    if (order == 1)
        ReverseRange(first, last);
    return *this;
}
