/*
 * Builds, copies, compares and renders single cells. Rendering tries three sources in turn: a
 * fixed display text, the label of a matching combo item, then the value in the column's own
 * format. Copy construction and assignment differ in what they carry over, and assignment sends
 * the value through AssignConverted, which settles the cell's type before copying.
 */
#include "common/database/CColumn.h"

#include "common/base/CChar.h"
#include "common/base/CStream.h"

CColumn::CColumn() : CColumn(CString(), 0, 0) {}

CColumn::CColumn(const CString& caption_, const CString& name_, CVariant::VariantType type,
                 int alignment_, int emphasis_)
    : CColumn(caption_, alignment_, emphasis_)
{
    name = name_;
    value.Convert(type);
}

CColumn::CColumn(const CString& caption_, int alignment_, int emphasis_)
    : autoIncrement(false), alignment(alignment_), emphasis(emphasis_), caption(caption_),
      value(CVariant::unknown), hidden(false), editable(true), required(false), color(1)
{
}

// Constructing a column from another, as when one is passed by value, drops the emphasis, while
// assigning to an existing column keeps it.
CColumn::CColumn(const CColumn& other)
    : autoIncrement(other.autoIncrement), nameList(other.nameList), alignment(other.alignment),
      emphasis(0), caption(other.caption), name(other.name), format(other.format),
      value(other.value), displayText(other.displayText), extraTexts(other.extraTexts),
      hidden(other.hidden), editable(other.editable), required(other.required), color(other.color)
{
}

void AssignConverted(CVariant& target, const CVariant& source)
{
    const unsigned type = source.GetType();
    if (target.GetType() == type)
    {
        target = source;
        return;
    }
    if (type == CVariant::boolean)
    {
        // The target becomes a boolean and takes the source's truth.
        target.Convert(CVariant::boolean);
        target = source;
        return;
    }
    if (type == CVariant::position || type == CVariant::extent || type > CVariant::extent)
    {
        // No conversion to these types: the target keeps its type (a boolean takes the truth).
        target = source;
        return;
    }
    // A conversion would be overwritten whole by the copy.
    target.Clear();
    target = source;
}

CColumn& CColumn::operator=(const CColumn& other)
{
    if (this == &other)
        return *this;
    autoIncrement = other.autoIncrement;
    nameList = other.nameList;
    alignment = other.alignment;
    emphasis = other.emphasis;
    caption = other.caption;
    name = other.name;
    format = other.format;
    AssignConverted(value, other.value);
    displayText = other.displayText;
    extraTexts = other.extraTexts;
    hidden = other.hidden;
    editable = other.editable;
    required = other.required;
    color = other.color;
    return *this;
}

CVariant& CColumn::SetValue(const CVariant& v)
{
    value = v;
    return value;
}

// Overwrites both flags, whatever SetHidden and SetEditable put there before, so calls that should
// deviate from this have to come afterwards.
void CColumn::SetAutoIncrement(bool flag)
{
    autoIncrement = flag;
    hidden = flag;
    editable = !flag;
}

bool CColumn::operator==(const CColumn& other) const
{
    if (autoIncrement != other.autoIncrement || alignment != other.alignment ||
        caption != other.caption || name != other.name)
        return false;
    // A false boolean is stored as no byte or as a zero byte (reading it adds one): both are
    // the same value.
    if (value.GetType() == CVariant::boolean && other.value.GetType() == CVariant::boolean)
        return value.toBool() == other.value.toBool();
    return value == other.value;
}

// With value 2 and items "Open|1" and "Closed|2", the second item's part after the bar equals the
// value's text and "Closed" is returned. The first match wins.
CString CColumn::GetDisplayText(const CComboItems& comboItems) const
{
    if (!displayText.IsEmpty())
        return displayText;
    if (const CStringArray* items = comboItems.Find(name))
    {
        // The column's format is left out here, since the items hold plain value texts that a
        // formatted number or date might not match.
        const CString text = value.toString(CString());
        const CString bar("|");
        for (unsigned i = 0; i < items->count; ++i)
        {
            const CString& item = items->data[i];
            const int at = item.Find(bar, 0);
            // Only the first bar divides an item. An item without one counts as having an empty
            // value, so it is chosen, whole, for a value whose text is empty.
            const CString itemValue = at < 0 ? CString() : item.Mid(at + 1);
            if (itemValue == text)
                return at < 0 ? item : item.Left(at);
        }
    }
    return value.toString(format);
}

CString CColumn::GetDisplayText() const
{
    static const CComboItems none;
    return GetDisplayText(none);
}

CString CColumn::GetHtmlAlign() const
{
    switch (alignment)
    {
    case 0:
        return CString(" align=left valign=middle");
    case 1:
        return CString(" align=right valign=middle");
    case 2:
        return CString(" align=center valign=middle");
    case 3:
        return CString(value.GetType() == CVariant::string ? " align=left valign=middle"
                                                            : " align=center valign=middle");
    // An alignment outside 0 to 3 adds no attributes.
    default:
        return CString();
    }
}

// The numbers must stay in step with the cases of GetHtmlAlign: "Center" is lowered to "center",
// gives 2 and ends up centred there. Empty text gives 3.
int AlignmentFromName(const CString& text)
{
    const CString lower = text.toLower();
    if (lower == CString("left"))
        return 0;
    if (lower == CString("right"))
        return 1;
    if (lower == CString("center"))
        return 2;
    return 3;
}
