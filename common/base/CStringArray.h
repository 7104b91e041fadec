#pragma once
// List of texts: a CArray of CString plus an undo journal for editing the
// list as the lines of a text. Owns its strings and journal records; copies
// are deep. Not locked: a list belongs to one thread at a time.

#include "common/base/CArray.h"
#include "common/base/CList.h"
#include "common/base/CString.h"

#include <memory>

class CStream;

class CStringArray : public CArray<CString>
{
public:
    enum UndoType
    {
        undoNone = 0,
        undoInsertLine = 1,
        undoInsertChar = 2,
        undoRemoveLine = 3,
        undoRemoveChar = 4,
        undoReplaceLine = 5
    };

    // One journal record: what reverses one change.
    struct SUndo
    {
        int type = undoNone;
        int step = 0;           // the undo step it belongs to
        unsigned int index = 0; // line
        unsigned int column = 0;
        CString text;
    };

    CStringArray() {}
    // Room for n strings; the list stays empty.
    explicit CStringArray(unsigned int reserve);
    // Copies the strings only: a copy starts with undo off and no journal.
    CStringArray(const CArray<CString>& other);
    CStringArray(const CStringArray& other);
    ~CStringArray() override {}

    // Takes the strings, the step number, copies of the journal and the undo
    // flag of the other list.
    CStringArray& operator=(const CStringArray& other);

    // Count 0 (the buffer freed when asked), journal and step number reset;
    // the undo flag stays.
    void Clear(bool freeBuffer = false);
    // The strings with the separator between them; with skipEmpty, strings
    // that are (or trim to) empty are left out.
    CString Join(const CString& separator, bool trim = false, bool skipEmpty = false) const;
    // A new list without the strings from index to index + count - 1.
    CStringArray Remove(unsigned int index, unsigned int count) const;
    // Ignoring letter case; order 1 descending (the ascending order reversed).
    CStringArray& Sort(int order = 0);
    unsigned int GetMaxLength() const;
    // Exact, case-sensitive; the journals are not compared.
    bool operator==(const CStringArray& other) const;
    bool operator!=(const CStringArray& other) const { return !(*this == other); }

    // Stream form: a 32-bit count, then each string in its own stream form
    // (16-bit byte count and UTF-8), in the stream's byte order. False when a
    // string too long for its count field had to be cut (logged).
    bool WriteTo(CStream& out) const;
    // Replaces the contents (and ends the journal). False when the stream
    // holds fewer bytes than a count announces; the strings read so far stay.
    bool ReadFrom(CStream& in);

    // ---- Editing with undo ----

    bool IsUndoEnabled() const { return m_undoEnabled; }
    // A change of the flag drops the journal and resets the step number.
    void SetUndoEnabled(bool enabled);
    // Records made from now on are undone as one step.
    void NextUndoStep() { m_undoStep++; }
    int GetUndoStep() const { return m_undoStep; }
    unsigned int GetUndoCount() const { return m_undo ? m_undo->GetCount() : 0; }
    void ClearUndo() { m_undo.reset(); }
    // Reverses the newest step; index and column end at its oldest record.
    // False when there is nothing to undo (the arguments are then untouched).
    bool Undo(int& index, int& column);

    CStringArray& AddLine(const CString& line);
    CStringArray& AppendLine(const CString& line) { return AddLine(line); }
    CStringArray& InsertLine(unsigned int index, const CString& line);
    // A range that reaches past the end changes nothing.
    CStringArray& RemoveLines(unsigned int index, unsigned int count);
    // Past the end the list grows with empty lines.
    CStringArray& SetLine(unsigned int index, unsigned int column, const CString& text);
    CStringArray& InsertChar(unsigned int index, unsigned int column, const CChar& c);
    CStringArray& DeleteChar(unsigned int index, unsigned int column);
    // Inserts a text of one or more lines at a position, splitting the line
    // there.
    CStringArray& InsertLines(unsigned int index, unsigned int column, const CStringArray& lines);
    // Sorts the lines first to last as one undo step of its own.
    CStringArray& Sort(int order, unsigned int first, unsigned int last);

private:
    void Record(int type, unsigned int index, unsigned int column, const CString& text);
    // Drops one line in place; later lines move up.
    void RemoveLine(unsigned int index);
    void ReverseRange(unsigned int first, unsigned int last);

    int m_undoStep = 0;
    // Oldest at the head; made by the first record, so that the many lists that never keep a
    // journal carry no list and no lock.
    std::unique_ptr<CList<SUndo>> m_undo;
    bool m_undoEnabled = false;
};
