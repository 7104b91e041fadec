// Cutting a table's HTML into pages: where the breaks fall, what each later page repeats, and
// which tables turn the page to landscape.
#include "timing/printing/PagedTable.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

const QString kStyle = "<style type='text/css'>tr.odd {background-color: #EEE; }</style>";
const QString kHeader = "<tr><th align=right>No</th><th >Name</th></tr>";

// Both ends count, so Rows(1, 0) is empty and Table(0) holds only the header. The mark stands
// directly between a tag and the number, as the second cell's "Driver 3" does not, so PageRows
// finds each row once.
QString Rows(int first, int last, const QString& mark = "R")
{
    QString rows;
    for (int i = first; i <= last; ++i)
        rows += QString("<tr class=%1><td align=right>%2%3</td><td>Driver %3</td></tr>")
                    .arg(i % 2 ? "odd" : "even", mark)
                    .arg(i);
    return rows;
}

// The form a table editor gives: centred, its style, the header row and the data rows.
QString Table(int rows)
{
    return "<center>" + kStyle + "<table>" + kHeader + Rows(1, rows) + "</table></center>";
}

// Per page the numbers of the rows it holds, marked by mark.
std::vector<std::vector<int>> PageRows(const QString& text, const QString& mark = "R")
{
    std::vector<std::vector<int>> pages;
    // The mark goes into the pattern unescaped, so it must hold nothing special to regular
    // expressions. Different marks keep the rows of two tables in one text apart.
    const QRegularExpression row(">" + mark + "(\\d+)<");
    for (const QString& page : text.split("!!PAGE_BREAK!!"))
    {
        // Each part gets its entry before the search, so a page without marked rows still counts,
        // as an empty list. Text without a break is one part: Table(0) gives one empty page, not
        // none.
        pages.emplace_back();
        auto found = row.globalMatch(page);
        while (found.hasNext())
            pages.back().push_back(found.next().captured(1).toInt());
    }
    return pages;
}

std::vector<int> Range(int first, int last)
{
    std::vector<int> out;
    for (int i = first; i <= last; ++i)
        out.push_back(i);
    return out;
}

} // namespace

TEST(PagedTable, BreaksFallAfterTheRowsPerPageAndTheLastRowNeverStandsAlone)
{
    struct
    {
        const char* name;
        int rows;
        // The limit of the first page; a later page takes one row more. 45 rows at 20 break after
        // row 20 and after row 41 (20 + 21). 21 rows at 20 do not break, as only row 21 would be
        // left over.
        int perPage;
        std::vector<std::vector<int>> pages;
    } cases[] = {
        {"below the limit", 5, 20, {Range(1, 5)}},
        {"exactly the limit", 20, 20, {Range(1, 20)}},
        {"one over: the last row joins the page", 21, 20, {Range(1, 21)}},
        {"two over", 22, 20, {Range(1, 20), Range(21, 22)}},
        {"later pages hold one more", 45, 20, {Range(1, 20), Range(21, 41), Range(42, 45)}},
        {"one a page: later pages two", 5, 1, {{1}, {2, 3}, {4, 5}}},
        {"no rows", 0, 20, {{}}},
        {"a single row", 1, 0, {{1}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString text = pagedTableText(Table(c.rows), c.perPage);
        EXPECT_EQ(c.pages, PageRows(text));
        // A table that fits one page must come back character for character, with no tags added.
        if (c.pages.size() == 1)
        {
            EXPECT_EQ(Table(c.rows), text);
        }
    }
}

TEST(PagedTable, LaterPagesReopenTheCentringStyleTableAndHeader)
{
    const QString text = pagedTableText(Table(5), 1);
    const QString page = "</tr></table>!!PAGE_BREAK!!<center>" + kStyle + "<table>" + kHeader;
    EXPECT_EQ("<center>" + kStyle + "<table>" + kHeader + Rows(1, 1) + page + Rows(2, 3) + page + Rows(4, 5) +
                  "</table></center>",
              text);
}

TEST(PagedTable, OnlyWhatIsFoundInItsPlaceIsRepeated)
{
    struct
    {
        const char* name;
        QString before;   // up to the first data row
        // Centring, style and header are looked up separately, so one can be missing while the
        // others are repeated. Centring counts only at the start of the text, a style only behind
        // the start, and a part whose closing tag comes first counts as absent.
        QString repeated; // after "!!PAGE_BREAK!!", before the next data row
    } cases[] = {
        {"centred at the start", "<center>" + kStyle + "<table>" + kHeader,
         "<center>" + kStyle + "<table>" + kHeader},
        {"centring later is not repeated", "<p>x</p><center>" + kStyle + "<table>" + kHeader,
         kStyle + "<table>" + kHeader},
        {"no style, no header", "<table>", "<table>"},
        {"style at the very start is not taken", kStyle + "<table>" + kHeader, "<table>" + kHeader},
        {"header closed before it opens", "<p></th></tr></p>" + kStyle + "<table>" + kHeader,
         kStyle + "<table>"},
        {"style closed before it opens", "<p></style></p>" + kStyle + "<table>" + kHeader,
         "<table>" + kHeader},
        {"header without its end", "<p>x</p><table><tr><th >No</th>", "<table>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Three rows at one a page give a single break: row 1, then rows 2 and 3 together.
        const QString html = c.before + Rows(1, 3) + "</table>";
        EXPECT_EQ(c.before + Rows(1, 1) + "</tr></table>!!PAGE_BREAK!!" + c.repeated + Rows(2, 3) +
                      "</table>",
                  pagedTableText(html, 1));
    }
}

TEST(PagedTable, AnAppendedTableIsSplitWithTheFirstTablesStyleAndHeader)
{
    const QString laps = "<table><tr><td>Laps</td></tr>" + Rows(1, 6, "L") + "</table>";
    const QString html = Table(3) + laps;
    // The count runs on across both tables: result rows 1 to 3 and lap 1 make up the limit of 4,
    // the Laps title row not counted. The second page takes one more than the limit, laps 2 to 6.
    const QString text = pagedTableText(html, 4);
    // The results' rows and the laps' first row fill the first page; the rest of the laps the next.
    EXPECT_EQ((std::vector<std::vector<int>>{Range(1, 3), {}}), PageRows(text));
    EXPECT_EQ((std::vector<std::vector<int>>{{1}, Range(2, 6)}), PageRows(text, "L"));
    const QStringList pages = text.split("!!PAGE_BREAK!!");
    ASSERT_EQ(2, pages.size());
    EXPECT_EQ("<center>" + kStyle + "<table>" + kHeader + Rows(2, 6, "L") + "</table>", pages[1]);
}

TEST(PagedTable, MoreColumnsThanTheThresholdTurnToLandscape)
{
    // The comparison is strict: 13 columns at a threshold of 12 turn the page, 12 do not. A
    // threshold of 0 does not switch the rule off, as a single column then turns the page.
    struct
    {
        unsigned threshold, columns;
        bool landscape;
    } cases[] = {{12, 13, true}, {12, 12, false}, {12, 0, false},
                 {0, 0, false},  {0, 1, true},    {20, 5, false}};
    for (const auto& c : cases)
        EXPECT_EQ(c.landscape, printsInLandscape(c.threshold, c.columns)) << c.threshold << " " << c.columns;
}
