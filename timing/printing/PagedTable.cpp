/*
 * Splits the HTML at each data row's start and joins the pieces again, putting between them either
 * that same row start or a page break followed by the repeated style and header. The page decision
 * is a plain count of pieces, so the rows' contents are not looked at.
 */
#include "timing/printing/PagedTable.h"

#include <QStringList>

namespace
{

// From open up to and including close, when open comes after the very start and before close.
QString enclosed(const QString& html, const QString& open, const QString& close)
{
    const int begin = html.indexOf(open);
    const int end = html.indexOf(close);
    // A text that is not found gives -1 and ends up here as an empty string, so later pages just
    // lack that part.
    if (begin > 0 && begin < end)
        return html.mid(begin, end - begin) + close;
    return QString();
}

} // namespace

bool printsInLandscape(unsigned landscapeColumns, unsigned visibleColumns)
{
    return landscapeColumns < visibleColumns;
}

QString pagedTableText(const QString& html, int rowsPerPage)
{
    static const QString rowStart = QStringLiteral("<tr class");
    const QString header = enclosed(html, QStringLiteral("<tr><th "), QStringLiteral("</th></tr>"));
    const QString style = enclosed(html, QStringLiteral("<style "), QStringLiteral("</style>"));
    const bool centred = html.startsWith(QStringLiteral("<center>"));
    QString pageStart = QStringLiteral("</tr></table>!!PAGE_BREAK!!");
    if (centred)
        pageStart += QStringLiteral("<center>");
    pageStart += style + QStringLiteral("<table>") + header + rowStart;

    const QStringList pieces = html.split(rowStart, Qt::KeepEmptyParts);
    QString out;
    out.reserve(html.size() + html.size() / 8);
    int n = 0;
    for (int i = 0; i < pieces.size(); ++i)
    {
        ++n;
        out += pieces[i];
        if (i + 1 == pieces.size())
            break;
        // With rowsPerPage 3 and nine rows the breaks come after rows 3 and 7, since n restarts at
        // 0 without a leading text to count. With eight rows the first condition drops the second
        // break, and row 8 stays with row 7.
        if (i + 2 == pieces.size() || n <= rowsPerPage)
        {
            out += rowStart;
            continue;
        }
        out += pageStart;
        n = 0;
    }
    return out;
}
