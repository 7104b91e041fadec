/*
 * Cuts the lines into stretches of six columns and writes each stretch as a complete one-row HTML
 * table, each column being a cell with a black line at its left. No state passes from one document
 * to the next.
 */
#include "timing/printing/LapTimeList.h"

#include <algorithm>

namespace
{

QString escaped(const QString& text)
{
    return text.toHtmlEscaped(); // &, <, > and "
}

} // namespace

QStringList lapTimeListDocuments(const QStringList& lines, int linesPerColumn)
{
    static const QString column = QStringLiteral("style='border-left: 1px solid black;'");
    // Zero or a negative count becomes 1; otherwise the outer loop would not advance and the
    // remainder below would divide by zero.
    const int perColumn = std::max(1, linesPerColumn);
    const int perDocument = 6 * perColumn;
    QStringList documents;
    for (int first = 0; first < lines.size(); first += perDocument)
    {
        const int last = std::min(int(lines.size()), first + perDocument);
        QString html = QStringLiteral("<center><table width=100%><tr><td width=5%></td><td ") + column + ">";
        for (int i = first; i < last; ++i)
        {
            const QString& line = lines[i];
            if (line.contains('#'))
                html += "<b>" + escaped(line) + "</b>";
            else
                html += escaped(line);
            html += QStringLiteral("<br>");
            const int written = i - first + 1;
            if (i + 1 < last && written % perColumn == 0)
                html += QStringLiteral("</td><td ") + column + ">";
        }
        html += QStringLiteral("</td></tr></table></center>");
        documents << html;
    }
    return documents;
}
