// The JSON forms of rows and row sets: every value as the text a user sees, under its
// column's name, and the reading of such a text back into a set.

#include "common/base/CByteArray.h"
#include "common/database/CJsonMembers.h"
#include "common/database/CRows.h"
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"

namespace
{
// Writes the collected members as one JSON text by lending their tree to a parser; braces is
// passed on to the parser's writer.
CString WriteMembers(CJsonMembers& members, bool braces)
{
    CParser parser;
    parser.SetMode(CParser::JSON);
    parser.SetTree(members.Take());
    return parser.toJson(false, braces);
}

// The row's columns of the header's names, in the header's order, as members.
void RowMembers(const CRow& row, const CRow& header, CJsonMembers& members)
{
    // The combo items come from the header, so each row of a set is shown with the same choices.
    const CComboItems& items = header.ComboItems();
    for (unsigned i = 0; i < header.count; ++i)
    {
        const CString& name = header.data[i].name;
        // Columns are matched by name, not by position, so the row may hold them in another order.
        // A name the row lacks gives no member at all, not an empty one.
        const int at = row.IndexOf(name);
        if (at >= 0)
            members.SetText(name, row.data[at].GetDisplayText(items));
    }
}

// The header row as its members: each column's name with its caption.
void HeaderMembers(const CRow& header, CJsonMembers& members)
{
    // The captions overwrite the values of a copy, so the caller's header stays as it is. The copy
    // then serves as both row and header.
    CRow captions(header);
    for (unsigned i = 0; i < captions.count; ++i)
        captions.data[i].value = CVariant(captions.data[i].caption);
    RowMembers(captions, captions, members);
}

bool IsText(const CElement& element)
{
    const CTokens::Token type = element.GetType();
    return type == CTokens::STRING || type == CTokens::ASTRING || type == CTokens::LABEL;
}
} // namespace

CString CRow::toJson(const CRow& header, bool braces) const
{
    CJsonMembers members;
    RowMembers(*this, header, members);
    return WriteMembers(members, braces);
}

CString CRow::toJson(bool braces) const
{
    return toJson(*this, braces);
}

CString CRows::toJson(const CRow& header, bool braces) const
{
    // Rows are numbered from 0: two rows give "header", "row_0" and "row_1", an empty set gives
    // "header" alone.
    CJsonMembers document;
    CJsonMembers object;
    HeaderMembers(header, object);
    document.SetObject("header", object);
    for (unsigned j = 0; j < count; ++j)
    {
        RowMembers(data[j], header, object);
        document.SetObject(CString("row_") + CString::fromUInt(j), object);
    }
    return WriteMembers(document, braces);
}

CString CRows::toJson(bool braces) const
{
    return toJson(header, braces);
}

bool CRows::fromJson(const CByteArray& bytes, bool useHeader)
{
    // The old rows go before the text is parsed, so a text that fails to load has already cost the
    // set its rows.
    RemoveAll();
    CParser parser;
    if (!parser.LoadJson(bytes, false))
        return false;
    for (CElementNode* member = parser.GetRoot()->content; member; member = member->next)
    {
        if (!member->op || member->op->GetType() != CTokens::COLON)
            continue;
        // The name is the node's own element, its op is the colon and the colon's content is the
        // value. The fields inside the value repeat that shape.
        const CElementNode* value = member->op->content;
        CRow row;
        for (const CElementNode* field = value ? value->content : nullptr; field; field = field->next)
        {
            if (!field->op || field->op->GetType() != CTokens::COLON || !IsText(field->element))
                continue;
            const CElementNode* fieldValue = field->op->content;
            row[field->toString(false)] = CVariant(fieldValue ? fieldValue->toString(false) : CString());
        }
        // Members of any other name become rows in document order; the number in "row_1" is not
        // read.
        if (IsText(member->element) && member->element == "header")
        {
            if (!useHeader)
                continue;
            for (unsigned i = 0; i < row.count; ++i)
            {
                // The written header carries each caption as the column's value, so it moves back
                // to the caption and the value is emptied.
                CColumn& column = row.data[i];
                column.caption = column.value.toString(CString());
                column.value = CVariant();
            }
            SetHeader(row);
            continue;
        }
        Append(row);
    }
    return true;
}
