// The built-in page header and footer of the print helper: the organizer and title lines, the
// sponsor logos, the print time, the track and the date.
#include "common/base/CDateTime.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CAppFolders.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "timing/printing/CPrintHelper.h"

#include <QAbstractTextDocumentLayout>
#include <QDebug>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QTextDocument>

namespace
{
QString Now(const char* pattern)
{
    return toQString(CurrentDateTime().toString(CString(pattern)));
}

// Text as it reads, inside an element or a quoted attribute ("Class <125cc & up").
QString Escaped(const QString& text)
{
    // toHtmlEscaped covers the angle brackets, the ampersand and the double quote but leaves the
    // apostrophe, which would end the single-quoted src attribute in sponsorTable.
    return text.toHtmlEscaped().replace('\'', "&#39;");
}
} // namespace

// Plain texts go through Escaped before they join the markup, while the result of sponsorTable is
// markup already and goes in as it is.
QString CPrintHelper::headerHtml()
{
    const QString organizer = getSetting("organizerName").toString();
    QString html = "\n<!-- header begin -->\n";
    html += "<table width=100%>\n";
    html += "<tr><td align=center><font size=+2><hr style='height:3px'>";
    html += "<table><tr><td valign=middle align=center width=100%>";
    html += Escaped(organizer) + "<br>" + Escaped(title);
    html += "</td><td valign=middle width=10%>";
    // Logos 1 to 5 belong to the header and 6 to 15 to the footer, so none appears on both. With
    // no logo file present the cell stays empty.
    html += sponsorTable(0, 5, 80, false);
    html += "</td></tr></table>";
    html += "</font></td></tr>";
    html += "<tr><td colspan=2><hr style='height:3px'></td></tr>\n";
    html += "<tr><td valign='middle' align='center' width=100%><font size=+1>";
    if (!subTitle1.isEmpty() || !subTitle2.isEmpty())
    {
        html += "<font size=+2>";
        html += Escaped(subTitle1);
        // The line break is wanted only between two subtitles. With one of them empty, appending
        // both gives just the one that is set.
        if (!subTitle1.isEmpty() && !subTitle2.isEmpty())
            html += QString("<br> %1").arg(Escaped(subTitle2));
        else
            html += Escaped(subTitle2);
        html += "</font>";
        html += "<br>";
    }
    html += tr("Printed: %1").arg(Now("yyyy-MM-dd hh:mm:ss"));
    html += "</font></td>";
    html += "</tr>\n";
    html += "<tr><td colspan=2><hr></td></tr>\n";
    html += "</table>\n";
    html += "<!-- header end-->\n";
    return html;
}

QString CPrintHelper::footerHtml()
{
    CString track;
    CString length;
    if (raceState)
    {
        // The two texts are copied inside this scope and the HTML is built after it ends, so the
        // file checks and picture loading of sponsorTable do not run within it. Without a race
        // state both stay empty and the track line is left out.
        CEnterScope hold(*raceState, "CPrintHelper::footerHtml");
        track = raceState->track;
        length = raceState->length;
    }
    QString html = "\n<!-- footer begin -->\n";
    html += "<table border=0 width=100%>\n";
    html += "<tr><td align=center colspan=3><nobr>\n";
    html += sponsorTable(5, 15, 80, true);
    html += "<hr style='height:3px'></nobr></td></tr>\n";
    html += "<tr><td>\n";
    if (track.IsNotEmpty())
    {
        html += tr("Track: %1").arg(Escaped(toQString(track)));
        // The length depends on the track: it is shown only behind a track name, and a length of 0
        // is dropped.
        if (length.IsNotEmpty() && length.toInt() > 0)
            html += tr(", length %1m").arg(Escaped(toQString(length)));
        html += "<br>";
    }
    html += " </td>";
    html += QString("<td align='center' valign='middle'>%1</td>").arg(Now("yyyy-MM-dd"));
    html += "</tr>\n";
    html += "</table>\n";
    html += "<!-- footer end-->\n";
    return html;
}

QString CPrintHelper::sponsorTable(int first, int last, int logoSize, bool border)
{
    QStringList kept;
    // first is exclusive and last inclusive: (5, 15) tries sponsor_6.png to sponsor_15.png.
    // Missing numbers leave no gap, because the layout below counts only the files found.
    for (int n = first + 1; n <= last; ++n)
    {
        const QString path = userFolderPath(QString("sponsors/sponsor_%1.png").arg(n));
        if (fileExists(path))
            kept << path;
    }
    if (kept.isEmpty())
        return QString();
    QString html = "<table";
    if (border)
        html += " border=1";
    html += " width=100%>";
    html += "<tr>";
    const int count = kept.size();
    for (int i = 0; i < count; ++i)
    {
        // The first logo is excluded because 0 % 3 is 0 too and would close a row that is still
        // empty.
        if (i != 0)
        {
            // Up to 5 logos share one row and 6 to 10 are split over two: 6 breaks at i = 3 into 3
            // + 3, 7 at i = 4 into 4 + 3, 9 at i = 5 into 5 + 4. A range that can find more than
            // 10 would need a further case, as those stay in one row.
            const bool breakRow = (count == 6 && i % 3 == 0) || ((count == 7 || count == 8) && i % 4 == 0) ||
                                  ((count == 9 || count == 10) && i % 5 == 0);
            if (breakRow)
                html += "</tr><tr>";
        }
        html += "<td align=center valign=middle bgcolor=white>";
        html += "<table bgcolor=white>";
        html += "<tr><td align=center>";
        // The picture is loaded only to compare its sides. Just the longer side is fixed, so the
        // other follows in proportion: 200 x 100 with logoSize 80 becomes 80 x 40. A square
        // picture, or one that does not load (0 x 0), gets the height attribute.
        const QImage picture(kept[i]);
        const QString sizeAttribute = picture.width() > picture.height() ? QString("width='%1'").arg(logoSize)
                                                                         : QString("height='%1'").arg(logoSize);
        html += "<img src='" + Escaped(kept[i]) + QString("' alt='logo' %1>").arg(sizeAttribute);
        html += "</td></tr></table>";
        html += "</td>";
    }
    html += "</tr>";
    html += "</table>";
    return html;
}

QPixmap CPrintHelper::renderHtml(const QString& html)
{
    QTextDocument text;
    QFont font("Arial");
    // Qt accepts only point sizes above 0, so a fontSize of 0 or less keeps the default size of
    // the font.
    if (fontSize > 0)
        font.setPointSize(fontSize);
    text.setDefaultFont(font);
    // Point sizes are converted at the printer's resolution, the same one the page rectangle is
    // taken in. Without this the text would be measured for the screen and come out too small
    // against the page width.
    text.documentLayout()->setPaintDevice(&printer);
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    text.setPageSize(page.size());
    text.setHtml(html);
    const QSize size = text.size().toSize();
    qDebug() << "CPrintHelper::renderHtml page" << page.size() << "laid out" << size;
    QPixmap image(size);
    // A new pixmap has undefined content, and drawContents paints the text without clearing the
    // ground first.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    text.drawContents(&painter);
    return image;
}
