#pragma once
// One cell of a table row or query result: the column's definition (name, caption, value type,
// alignment, flags, format, colour) together with its value, so that one type serves as a column
// definition and as a data cell. Held by value; owns its texts and value. Not locked.

#include "common/base/CAvlTree.h"
#include "common/base/CString.h"
#include "common/base/CStringArray.h"
#include "common/base/CVariant.h"

class CStream;

// Per column name, the allowed items of a choice, each "label|value".
typedef CAvlTree<CString, CStringArray> CComboItems;

class CColumn
{
public:
    CColumn();
    CColumn(const CString& caption, const CString& name, CVariant::VariantType type,
            int alignment = 0, int emphasis = 0);
    // Also the one-argument form the arrays fill new slots with (a null caption: a default column).
    explicit CColumn(const CString& caption, int alignment = 0, int emphasis = 0);
    // Copies every field but the emphasis, which starts at 0.
    CColumn(const CColumn& other);
    // Copies every field, the emphasis too; the value is converted to the source's type first.
    CColumn& operator=(const CColumn& other);

    void SetFormat(const CString& text) { format = text; }
    const CString& GetFormat() const { return format; }
    void SetDisplayText(const CString& text) { displayText = text; }
    void SetColor(int c) { color = c; }
    int GetColor() const { return color; }
    void SetHidden(bool flag) { hidden = flag; }
    bool IsHidden() const { return hidden; }
    void SetEditable(bool flag) { editable = flag; }
    bool IsEditable() const { return editable; }
    void SetRequired(bool flag) { required = flag; }
    bool IsRequired() const { return required; }
    void SetNameList(const CStringArray& names) { nameList = names; }
    const CStringArray& GetNameList() const { return nameList; }
    void SetExtraTexts(const CStringArray& texts) { extraTexts = texts; }
    const CStringArray& GetExtraTexts() const { return extraTexts; }
    CVariant& SetValue(const CVariant& v);
    CVariant& GetValue() { return value; }
    const CVariant& GetValue() const { return value; }
    bool IsAutoIncrement() const { return autoIncrement; }
    // An auto-increment key is hidden and read-only; clearing the flag shows it and makes it
    // editable again.
    void SetAutoIncrement(bool flag);
    void SetCaption(const CString& text) { caption = text; }
    const CString& GetCaption() const { return caption; }
    void SetName(const CString& text) { name = text; }
    const CString& GetName() const { return name; }
    void SetAlignment(int a) { alignment = a; }
    int GetAlignment() const { return alignment; }
    void SetEmphasis(int e) { emphasis = e; }
    int GetEmphasis() const { return emphasis; }

    // Compares autoIncrement, alignment, caption, name and value only.
    bool operator==(const CColumn& other) const;
    bool operator!=(const CColumn& other) const { return !(*this == other); }

    // The display text when set; else the label of the combo item whose value is the value's
    // text; else the value's text in the column's format.
    CString GetDisplayText(const CComboItems& comboItems) const;
    CString GetDisplayText() const;

    // " align=... valign=middle" by the alignment (3: left for texts, centred otherwise).
    CString GetHtmlAlign() const;

    // One CSV field, always quoted; times as "HH:mm:ss:zzz".
    bool WriteCsv(CStream& out, const CChar& quote) const;
    // One CSV field into the value (as a text); false on a byte that is not UTF-8.
    bool ReadCsv(CStream& in, const CChar& separator, const CChar& quote);

    // Fields in this order; open to the row and row-set code and the database drivers.
    bool autoIncrement;
    CStringArray nameList;
    int alignment;
    int emphasis;
    CString caption;
    CString name;
    CString format;
    CVariant value;
    CString displayText;
    CStringArray extraTexts;
    bool hidden;
    bool editable;
    bool required;
    int color;
};

// "left" 0, "right" 1, "center" 2, anything else 3 (automatic); letter case does not count.
int AlignmentFromName(const CString& text);

// Assigns source to target as a cell takes a value: target first converted to the source's type.
void AssignConverted(CVariant& target, const CVariant& source);
