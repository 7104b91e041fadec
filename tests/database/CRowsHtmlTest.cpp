/*
 * Renders rows and row sets as HTML, as aligned plain text and as tab-separated text, and compares
 * the results with exact strings. Results() builds the five-column set shared by two of the HTML
 * tests, and Cells passes HTML through html_cells.py to see it as a parser does. The default
 * nationality and the image folder are set by global calls, so a test that sets one puts the empty
 * text back, or later tests would render differently.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base/CByteArray.h"
#include "common/base/CFile.h"
#include "common/database/CRows.h"
#include "common/database/Nationality.h"
#include "tests/database/PythonKit.h"

namespace {

std::string Str(const CString& text)
{
    return std::string(text.c_str());
}

CRows Results()
{
    CRow h;
    // The last argument is the alignment code that AlignmentAttributes checks. No row below fills
    // "row", as the row number is worked out when the set is rendered.
    h.Append(CString("Name"), CString("name"), CVariant::string, 3)
        .Append(CString("Laps"), CString("laps"), CVariant::number, 3)
        .Append(CString("Nat"), CString("nat"), CVariant::nationality, 0)
        .Append(CString("#"), CString("row"), CVariant::rownumber, 1)
        .Append(CString("Pit"), CString("pit"), CVariant::color, 2);
    CRows rows(h);
    const char* names[] = {"O\"Brien <b>", "Anna"};
    for (int i = 0; i < 2; ++i)
    {
        CRow row;
        row["name"] = CVariant(CString(names[i]));
        row["laps"] = CVariant(12 - i);
        // The first row has no nationality and so shows the default one, if set; the second names
        // FI itself.
        row["nat"] = CVariant(CString(i ? "FI" : ""));
        row["pit"] = CVariant(CColors::red);
        rows.Append(row);
    }
    return rows;
}

// Cells of the table as html.parser reads them: "td <text>" or "th <text>".
std::vector<std::string> Cells(const std::string& html)
{
    std::vector<std::string> cells;
    const std::string out = RunPython("html_cells.py", html);
    size_t start = 0;
    while (start < out.size())
    {
        size_t end = out.find('\n', start);
        // The last line may lack its line end; it then runs to the end of the output.
        if (end == std::string::npos)
            end = out.size();
        const std::string line = out.substr(start, end - start);
        // Cell lines carry their text in hex, with "-" for an empty cell, so "td 416e6e61" becomes
        // "td Anna". Other lines, such as "tag:b", are kept as they are.
        if (line.compare(0, 3, "td ") == 0 || line.compare(0, 3, "th ") == 0)
            cells.push_back(line.substr(0, 3) + (line.substr(3) == "-" ? "" : FromHex(line.substr(3))));
        else
            cells.push_back(line);
        start = end + 1;
    }
    return cells;
}

}  // namespace

TEST(CRowsHtmlTest, AlignmentAttributes)
{
    // Codes 0, 1 and 2 fix left, right and center whatever the type. Code 3 depends on it, left
    // for a text and center for a number, and code 4 gives no attributes.
    struct Case
    {
        int alignment;
        CVariant::VariantType type;
        const char* expected;
    } cases[] = {
        {0, CVariant::number, " align=left valign=middle"},
        {1, CVariant::string, " align=right valign=middle"},
        {2, CVariant::string, " align=center valign=middle"},
        {3, CVariant::string, " align=left valign=middle"},
        {3, CVariant::number, " align=center valign=middle"},
        {4, CVariant::string, ""},
    };
    for (const Case& c : cases)
    {
        CColumn column(CString("C"), CString("c"), c.type, c.alignment);
        EXPECT_EQ(c.expected, Str(column.GetHtmlAlign())) << c.alignment;
    }
    CRow header;
    header.Append(CString("Name"), CString("name"), CVariant::string, 3);
    // The two blanks after "th" belong to the exact text: one is written by the header, the other
    // starts the alignment attributes.
    EXPECT_EQ("<tr><th  align=left valign=middle>Name</th></tr>", Str(header.toHtmlHeader()));
    EXPECT_EQ("", Str(CRow().toHtmlHeader()));
}

TEST(CRowsHtmlTest, TableTextIsExact)
{
    // Clears the default first, because the first row has no nationality and its inner cell is
    // expected empty.
    SetDefaultNationality(CString());
    const std::string html = Str(Results().toHtml());
    // Row index 0 is "even" and shows number 1, index 1 is "odd" and shows 2. A colour cell
    // carries bgColor in place of the alignment attributes and has no text.
    EXPECT_EQ("<table><tr><th  align=left valign=middle>Name</th><th  align=center valign=middle>Laps</th>"
              "<th  align=left valign=middle>Nat</th><th  align=right valign=middle>#</th>"
              "<th  align=center valign=middle>Pit</th></tr>"
              "<tr class=even><td align=left valign=middle>O&quot;Brien &lt;b&gt;</td>"
              "<td align=center valign=middle>12</td>"
              "<td align=left valign=middle><table><tr><td valign=middle></td></tr></table></td>"
              "<td align=right valign=middle>1</td><td bgColor='red'></td></tr>"
              "<tr class=odd><td align=left valign=middle>Anna</td><td align=center valign=middle>11</td>"
              "<td align=left valign=middle><table><tr><td valign=middle><img height=12 "
              "src='/nationality/FI.png'/> </td><td valign=middle>&nbsp;&nbsp;FI</td></tr></table></td>"
              "<td align=right valign=middle>2</td><td bgColor='red'></td></tr></table>",
              html);
    EXPECT_EQ(std::string::npos, html.find('\n'));
}

TEST(CRowsHtmlTest, PythonFindsTheNameAsTextAndTidyReportsNoError)
{
    // Set before the rows are built and cleared once the HTML exists, so it covers both steps and
    // leaves nothing behind.
    SetDefaultNationality(CString("DE"));
    CRows rows = Results();
    // Markup the system puts in a display text itself stays markup.
    rows.data[1].GetColumn(0).SetDisplayText(CString("<b><u>Anna</u></b>"));
    const std::string html = Str(rows.toHtml());
    SetDefaultNationality(CString());
    const std::vector<std::string> cells = Cells(html);
    // The <b> in O"Brien's value must arrive as text and the one in Anna's display text as a tag,
    // so one of each is expected; escaping both or neither would change a count.
    int names = 0, bold = 0;
    for (const std::string& c : cells)
    {
        if (c == "td O\"Brien <b>")
            ++names;
        if (c == "tag:b")
            ++bold;
    }
    EXPECT_EQ(1, names) << html;
    EXPECT_EQ(1, bold) << "only the display text's own markup";
    EXPECT_NE(cells.end(), std::find(cells.begin(), cells.end(), "tag:img height=12 src=/nationality/DE.png"));

    // tidy checks whole documents, so the table gets a doctype, a title and a body around it.
    const std::string page = "<!DOCTYPE html><html><head><title>t</title></head><body>" + html +
                             "</body></html>";
    CTempFile file(page, ".html");
    // tidy reports on the error stream, hence 2>&1, and the echo adds its exit status. Status 2
    // means errors and 127 is the shell's answer for a command it cannot find; status 1, warnings
    // only, is accepted.
    const std::string report = CommandOutput("tidy -q -e " + file.Path() + " 2>&1; echo rc=$?");
    EXPECT_EQ(std::string::npos, report.find("Error:")) << report;
    EXPECT_EQ(std::string::npos, report.find("rc=2")) << report;
    EXPECT_EQ(std::string::npos, report.find("rc=127")) << "tidy is missing";
}

TEST(CRowsHtmlTest, HostileTextsCannotLeaveTheirAttribute)
{
    CRow h;
    h.Append(CString("<i>cap</i>"), CString("nat"), CVariant::nationality);
    CRows rows(h);
    CRow row;
    // The value goes into a src attribute in single quotes, so a bare quote would end it and let
    // onerror become an attribute of its own. Written as &#39; it stays part of the path.
    row["nat"] = CVariant(CString("x' onerror='y"));
    rows.Append(row);
    const std::string html = Str(rows.toHtml());
    EXPECT_EQ(std::string::npos, html.find("<i>"));
    EXPECT_NE(std::string::npos, html.find("src='/nationality/x&#39; onerror=&#39;y.png'"));
}

TEST(CRowsHtmlTest, ImageCellsAndMissingColumns)
{
    // mkdtemp replaces the six X in place, so this has to be a writable array and not a pointer to
    // a literal.
    char folder[] = "/tmp/lw_pics_XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    CVariant::SetImageFolder(CString(folder));
    // Six bytes make exactly eight base64 characters, iVBORw0K, with no padding at the end.
    const std::string png = "\x89PNG\r\n";
    SaveFile(CString((std::string(folder) + "/p.png").c_str()), CByteArray(png.data(), unsigned(png.size())));

    CRow h;
    h.Append(CString("Pic"), CString("pic"), CVariant::imagefile, 2)
        .Append(CString("Img"), CString("img"), CVariant::image, 2)
        .Append(CString("W"), CString("w"), CVariant::widget1, 0);
    CRow row;
    row.Append(CString("Pic"), CString("pic"), CVariant::imagefile, 2);
    row.GetValue(0) = CVariant(CString("p.png"));
    // The assigned value is a plain text; Convert turns it into an image file name, whose file is
    // then embedded in the cell.
    row.GetValue(0).Convert(CVariant::imagefile);
    row.Append(CString("W"), CString("w"), CVariant::widget1, 0);
    row.GetColumn(1).SetDisplayText(CString("wd"));
    // The row lacks "img": no cell for it.
    EXPECT_EQ("<tr class=odd><td align=center valign=middle><img height=64 "
              "src='data:image/png;base64,iVBORw0K'/></td><td align=left valign=middle>wd</td></tr>",
              Str(row.toHtml(1, h)));
    // Here the column exists but is empty, so its cell is written without an image, unlike the
    // missing column above.
    CRow empty;
    empty.Append(CString("Img"), CString("img"), CVariant::image, 2);
    EXPECT_EQ("<tr class=even><td align=center valign=middle></td></tr>", Str(empty.toHtml(0, h)));
    EXPECT_EQ("", Str(CRow().toHtml(0, h)));
    // The file goes first, as rmdir removes only an empty folder.
    RemoveFile(CString((std::string(folder) + "/p.png").c_str()));
    rmdir(folder);
    CVariant::SetImageFolder(CString());

    CRows none(h);
    EXPECT_EQ("<table>" + Str(h.toHtmlHeader()) + "</table>", Str(none.toHtml()));
}

TEST(CRowsHtmlTest, PlainTextWidthsAndCells)
{
    CRow h;
    h.Append(CString("Name"), CString("name"), CVariant::string, 0)
        .Append(CString("Laps"), CString("laps"), CVariant::number, 1)
        .Append(CString("Mid"), CString("mid"), CVariant::string, 2);
    CRows rows(h);
    const char* names[] = {"Al", "Bernadette"};
    for (int i = 0; i < 2; ++i)
    {
        CRow row;
        row["name"] = CVariant(CString(names[i]));
        row["laps"] = CVariant(i ? 12 : 3);
        row["mid"] = CVariant(CString("x"));
        rows.Append(row);
    }
    // A width is the longest of the caption and the column's texts: 10 from "Bernadette", 4 from
    // "Laps" and 3 from "Mid".
    const CArray<int> widths = rows.GetColumnWidths(h);
    ASSERT_EQ(3u, widths.count);
    EXPECT_EQ(10, widths.data[0]);
    EXPECT_EQ(4, widths.data[1]);
    EXPECT_EQ(3, widths.data[2]);
    // A column takes its width plus three characters for the blanks and the bar, so the lines are
    // 13 + 7 + 6 = 26 long.
    EXPECT_EQ(" Name       | Laps | Mid |\n"
              "--------------------------\n"
              " Al         |    3 |  x  |\n"
              " Bernadette |   12 |  x  |\n",
              Str(rows.toText(h)));
    // A width below the text's length does not cut the text. When centering leaves an odd blank,
    // it goes to the right: width 3 puts none before "ab" and one after, width 4 one on each side.
    EXPECT_EQ(" ab |", Str(CRow::PadCell(CString("ab"), 1, 1)));
    EXPECT_EQ(" ab  |", Str(CRow::PadCell(CString("ab"), 3, 2)));
    EXPECT_EQ("  ab  |", Str(CRow::PadCell(CString("ab"), 4, 2)));

    // A row lacking a column has fewer cells.
    CRow partial;
    partial["laps"] = CVariant(5);
    // The missing columns leave no gap: only the laps cell is written, with 5 set right in the
    // width of 4 found above.
    EXPECT_EQ("    5 |\n", Str(partial.toText(0, h, widths)));
    // Without rows the captions alone set the widths, so the line is 7 + 7 + 6 = 20 long.
    CRows empty(h);
    EXPECT_EQ(" Name | Laps | Mid |\n--------------------\n", Str(empty.toText(h)));
}

TEST(CRowsHtmlTest, TabSeparatedText)
{
    CRow h;
    h.Append(CString("Name"), CString("name"), CVariant::string)
        .Append(CString("No"), CString("no"), CVariant::rownumber)
        .Append(CString("Col"), CString("col"), CVariant::color)
        .Append(CString("Ok"), CString("ok"), CVariant::boolean);
    CRows rows(h);
    for (int i = 0; i < 5; ++i)
    {
        CRow row;
        row["name"] = CVariant(CString("n") + CString::fromInt(i));
        row["col"] = CVariant(CColors::red);
        row["ok"] = CVariant(CString("1"));
        rows.Append(row);
    }
    const std::string text = Str(rows.toExcelText(h));
    // A tab follows each field, the last one too, so a line ends in a tab and a line feed.
    EXPECT_EQ(0u, text.find("Name\tNo\tCol\tOk\t\n"));
    // The fifth row has index 4 and number 5. A colour has no text form here and leaves its field
    // empty, which gives the two tabs in a row.
    EXPECT_NE(std::string::npos, text.find("n4\t5\t\tTRUE\t\n"));
    CRow partial;
    partial["ok"] = CVariant(CString(""));
    // The row has just one of the four columns, and its empty boolean gives an empty field, not
    // FALSE.
    EXPECT_EQ("\t\n", Str(partial.toExcelText(0, h)));
    EXPECT_EQ("", Str(CRow().toExcelText(0, h)));
    EXPECT_EQ("Name\tNo\tCol\tOk\t\n", Str(CRows(h).toExcelText(h)));
}

TEST(CRowsHtmlTest, DisplayTextWinsInEveryForm)
{
    CRow h;
    h.Append(CString("V"), CString("v"), CVariant::number);
    CRows rows(h);
    CRow row;
    row["v"] = CVariant(7);
    rows.Append(row);
    // Set on the stored row after Append, while the value below it stays 7.
    rows.data[0].GetColumn(0).SetDisplayText(CString("seven"));
    EXPECT_NE(std::string::npos, Str(rows.toHtml()).find(">seven</td>"));
    EXPECT_NE(std::string::npos, Str(rows.toText(h)).find(" seven |"));
}
