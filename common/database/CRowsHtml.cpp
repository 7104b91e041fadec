// The HTML, plain-text and tab-separated forms of rows and row sets.

#include <string>
#include <vector>

#include "common/base/CByteArray.h"
#include "common/database/CHeaderIndex.h"
#include "common/database/CRows.h"
#include "common/database/Nationality.h"

namespace
{
// Nothing is escaped here, so this takes only what is already markup, such as an alignment
// attribute; text from a value or caption goes through AppendEscaped.
void AppendUtf8(std::string& out, const CString& text)
{
    const CByteArray bytes = text.toByteArray(0);
    out.append(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

// Texts from outside (names, values, captions, codes) cannot open markup or end an attribute.
void AppendEscaped(std::string& out, const CString& text)
{
    const CByteArray bytes = text.toByteArray(0);
    // Going byte by byte is enough: the five characters replaced are ASCII, and in UTF-8 every
    // byte of a longer character is 0x80 or above, so such characters pass through the default
    // case whole.
    for (unsigned i = 0; i < bytes.count; ++i)
    {
        const char c = char(bytes.data[i]);
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        // The single quote matters as much as the double one, because the bgColor and src
        // attributes written below are enclosed in single quotes.
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
}

// A display text the system set itself (such as the lap-time table's best-lap marks) is markup
// already; anything else is a value's or a label's text.
void AppendCellText(std::string& out, const CColumn& column, const CComboItems& items)
{
    if (!column.displayText.IsEmpty())
        AppendUtf8(out, column.displayText);
    else
        AppendEscaped(out, column.GetDisplayText(items));
}

void AppendHtmlHeader(std::string& out, const CRow& header)
{
    if (header.count == 0)
        return;
    out += "<tr>";
    for (unsigned i = 0; i < header.count; ++i)
    {
        const CColumn& c = header.data[i];
        out += "<th ";
        AppendUtf8(out, c.GetHtmlAlign());
        out += ">";
        AppendEscaped(out, c.caption);
        out += "</th>";
    }
    out += "</tr>";
}

// Cells come out in the header's order. at needs one entry per header column, as CHeaderIndex::Map
// fills it: the place of that column in the row, or a negative number when the row lacks it. Type
// and alignment are taken from the row's own column, the header giving only the order and the
// combo items.
void AppendHtmlRow(std::string& out, const CRow& row, int rowIndex, const CRow& header,
                   const std::vector<int>& at)
{
    if (row.count == 0)
        return;
    out += rowIndex % 2 ? "<tr class=odd>" : "<tr class=even>";
    static const CComboItems none;
    for (unsigned d = 0; d < header.count; ++d)
    {
        // A column the row lacks gets no cell at all, not an empty one.
        if (at[d] < 0)
            continue;
        const CColumn& c = row.data[at[d]];
        const unsigned type = c.value.GetType();
        if (type == CVariant::color)
        {
            // A colour shows as the cell's background, with no text inside.
            out += "<td bgColor='";
            AppendEscaped(out, c.value.GetColorName());
            out += "'>";
        }
        else
        {
            out += "<td";
            AppendUtf8(out, c.GetHtmlAlign());
            out += ">";
            switch (type)
            {
            case CVariant::nationality:
            {
                CString code = c.value.toString(CString());
                if (code.IsEmpty())
                    code = GetDefaultNationality();
                out += "<table><tr><td valign=middle>";
                // The default can be empty as well, so the code is tested again; the inner table
                // then stays blank instead of pointing at an image without a name.
                if (!code.IsEmpty())
                {
                    out += "<img height=12 src='/nationality/";
                    AppendEscaped(out, code);
                    out += ".png'/> </td><td valign=middle>&nbsp;&nbsp;";
                    AppendEscaped(out, code);
                }
                out += "</td></tr></table>";
                break;
            }
            case CVariant::image:
            case CVariant::imagefile:
                if (c.value.HasValue())
                {
                    // The picture travels inside the page as base64 text, so showing it takes no
                    // further request. Without a value the cell stays empty.
                    const CByteArray base64 = c.value.toByteArray().toBase64(false, false, 76);
                    out += "<img height=64 src='data:image/png;base64,";
                    out.append(reinterpret_cast<const char*>(base64.data), base64.count);
                    out += "'/>";
                }
                break;
            case CVariant::widget1:
            case CVariant::widget2:
                // The empty list keeps the header's combo items from being applied to widget
                // columns.
                AppendCellText(out, c, none);
                break;
            case CVariant::rownumber:
                // Counted from the row's place in the set, whatever the value holds: index 0 shows
                // 1.
                out += std::to_string(rowIndex + 1);
                break;
            default:
                AppendCellText(out, c, header.ComboItems());
            }
        }
        out += "</td>";
    }
    out += "</tr>";
}

CString FromUtf8(const std::string& text)
{
    return CString(CByteArray(text.data(), unsigned(text.size())));
}

// The widths may be fewer than the header's columns; a column past their end gets 0 instead of a
// read beyond the array.
int Width(const CArray<int>& widths, unsigned d)
{
    return d < widths.count ? widths.data[d] : 0;
}

// The tab-separated text of a cell by its value's type.
CString ExcelCell(const CColumn& c, int rowIndex)
{
    // The value's own text is used, not its display text, so combo items play no part. Types not
    // listed, such as colours and widgets, give an empty text; the caller still adds the tab,
    // which keeps later cells in their places.
    switch (c.value.GetType())
    {
    case CVariant::boolean:
    case CVariant::number:
    case CVariant::string:
    case CVariant::constchararray:
    case CVariant::double_:
    case CVariant::datetime:
    case CVariant::date:
    case CVariant::datestring:
    case CVariant::time:
    case CVariant::nationality:
    case CVariant::grid:
    case CVariant::imagefile:
        return c.value.toString(CString());
    case CVariant::rownumber:
        return CString::fromInt(rowIndex + 1);
    default:
        return CString();
    }
}
} // namespace

CString CRow::toHtmlHeader() const
{
    std::string out;
    AppendHtmlHeader(out, *this);
    return FromUtf8(out);
}

CString CRow::toHtml(int rowIndex, const CRow& header) const
{
    std::vector<int> at;
    // The index is built anew for this one row; CRows::toHtml builds it once and shares it among
    // its rows.
    CHeaderIndex(header).Map(*this, at);
    std::string out;
    AppendHtmlRow(out, *this, rowIndex, header, at);
    return FromUtf8(out);
}

CString CRows::toHtml(const CRow& h) const
{
    std::string out;
    out += "<table>";
    AppendHtmlHeader(out, h);
    const CHeaderIndex index(h);
    std::vector<int> at;
    CRow conformed;
    for (unsigned i = 0; i < count; ++i)
    {
        // Two steps, since h need not be the set's own header: the row is first laid out like the
        // set's header, then its columns are looked up in h. The same row object is refilled each
        // time to reuse its storage.
        ConformRow(data[i], conformed);
        index.Map(conformed, at);
        AppendHtmlRow(out, conformed, int(i), h, at);
    }
    out += "</table>";
    return FromUtf8(out);
}

CString CRows::toHtml() const
{
    return toHtml(header);
}

// Each width is the longest of the caption and the column's display texts, in characters: caption
// "Lap" with texts "7" and "12.345" gives 6.
CArray<int> CRows::GetColumnWidths(const CRow& h) const
{
    CArray<int> widths;
    for (unsigned d = 0; d < h.count; ++d)
        widths.Append(h.data[d].caption.Length(), 1);
    const CHeaderIndex index(h);
    std::vector<int> at;
    for (unsigned i = 0; i < count; ++i)
    {
        index.Map(data[i], at);
        for (unsigned d = 0; d < h.count; ++d)
        {
            if (at[d] < 0)
                continue;
            // This must measure the same text that CRow::toText pads, or the columns no longer
            // line up.
            const int n = data[i].data[at[d]].GetDisplayText(h.ComboItems()).Length();
            if (n > widths.data[d])
                widths.data[d] = n;
        }
    }
    return widths;
}

// Alignment 1 pads on the left, 2 on both sides, anything else on the right. The border adds three
// characters to the padded text.
CString CRow::PadCell(const CString& text, int width, int alignment)
{
    CString padded;
    if (alignment == 1)
        padded = text.PadLeft(CChar(' '), width);
    else if (alignment == 2)
        padded = text.Center(CChar(' '), width);
    else
        padded = text.PadRight(CChar(' '), width);
    return CString(" ") + padded + CString(" |");
}

CString CRow::toTextHeader(CArray<int>& widths) const
{
    // The caller's array itself is extended with zeros, so every column has a width to read below.
    if (widths.count < count)
        widths.Append(0, count - widths.count);
    CString cells;
    for (unsigned d = 0; d < count; ++d)
        cells += PadCell(data[d].caption, widths.data[d], data[d].alignment);
    // The rule is as long as the caption line: captions padded to 3 and 5 make cells of 6 and 8,
    // hence 14 dashes.
    return cells + CString("\n") + CString::Repeat(CChar('-'), cells.Length()) + CString("\n");
}

CString CRow::toText(int, const CRow& h, const CArray<int>& widths) const
{
    std::vector<int> at;
    CHeaderIndex(h).Map(*this, at);
    CString line;
    // The alignment comes from h, not from the row, so that cells are padded the same way as the
    // captions above them.
    for (unsigned d = 0; d < h.count; ++d)
        if (at[d] >= 0)
            line += PadCell(data[at[d]].GetDisplayText(h.ComboItems()), Width(widths, d),
                            h.data[d].alignment);
    return line + CString("\n");
}

CString CRows::toText(const CRow& h) const
{
    CArray<int> widths = GetColumnWidths(h);
    CString text = h.toTextHeader(widths);
    for (unsigned i = 0; i < count; ++i)
        text += data[i].toText(int(i), h, widths);
    return text;
}

// Every caption is followed by a tab, the last included, and toExcelText ends its cells likewise.
CString CRow::toExcelHeader() const
{
    if (count == 0)
        return CString();
    CString text;
    for (unsigned d = 0; d < count; ++d)
        text += data[d].caption + CString("\t");
    return text + CString("\n");
}

CString CRow::toExcelText(int rowIndex, const CRow& h) const
{
    // A row without columns leaves no line, yet it still counts in rowIndex, so the row numbers
    // after it skip one.
    if (count == 0)
        return CString();
    std::vector<int> at;
    CHeaderIndex(h).Map(*this, at);
    CString text;
    for (unsigned d = 0; d < h.count; ++d)
        if (at[d] >= 0)
            text += ExcelCell(data[at[d]], rowIndex) + CString("\t");
    return text + CString("\n");
}

CString CRows::toExcelText(const CRow& h) const
{
    CString text = h.toExcelHeader();
    for (unsigned i = 0; i < count; ++i)
        text += data[i].toExcelText(int(i), h);
    return text;
}
