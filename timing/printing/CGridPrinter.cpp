/*
 * Arranges competitors as places of a grid, renders the grid as an HTML table and hands it to a
 * print job. on_print_clicked drives the path: it stores the form's options, calls layout, then
 * buildHtml, which wraps gridHtml, and passes the text to the job. buildHtml reads the rowsPerPage
 * member, so that must be set first. Names are measured at the print resolution before they enter
 * the HTML, so that they fit their cells on paper.
 */
#include "timing/printing/CGridPrinter.h"

#include "common/database/CRows.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "timing/printing/PrintJobs.h"

#include <QApplication>
#include <QBuffer>
#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QPrinterInfo>
#include <QStringList>

#include <algorithm>
#include <memory>

namespace
{

// The print helper's resolution in dots per inch.
const int kPrintResolution = 300;

const char kStyle[] = "<style type='text/css'>"
                      "table { width: 95%; border: solid 1px; border-collapse: collapse;  }"
                      "table th { padding: 0.2em; background-color: #CCC; }"
                      "tr.odd {background-color: #EEE; }"
                      "tr.even {background-color: #FFF; }"
                      "</style>";

// A column missing from the row gives empty text instead of an error.
QString cellText(const CRow& row, const char* column)
{
    const int at = row.IndexOf(CString(column));
    return at < 0 ? QString() : toQString(row.GetValue(at).toString());
}

QString pngBase64(const char* resource)
{
    const QImage image(QString::fromLatin1(resource));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// A switch may be stored as a bool or as text; as text, exactly "TRUE" counts as on, and an
// invalid value as off.
bool storedSwitch(const char* key)
{
    const QVariant value = getSetting(QString::fromLatin1(key));
    return value.type() == QVariant::Bool ? value.toBool() : value.toString() == QLatin1String("TRUE");
}

// The widest a line of a place may print, in pixels of the print resolution: a place's share
// of the grid table on an A4 page in portrait, less the cell's room on both sides, with some
// kept back for the page margins and the borders.
qreal placeWidth(const QFontMetricsF& metrics, int perRow)
{
    // A4 is about 2480 pixels wide at this resolution, so page is about 2232. With four places a
    // share is 2232 * 0.95 / 4, about 530; a font 50 pixels high then takes off 30 + 4, leaving
    // about 496. The 0.95 matches the table width in kStyle.
    const qreal page = QPageSize(QPageSize::A4).sizePixels(kPrintResolution).width() * 0.9;
    return page * 0.95 / std::max(1, perRow) - metrics.height() * 0.6 - 4;
}

// The text with every piece that the print layout cannot break and that is wider than a place
// cut with an ellipsis; lines break at blanks and after hyphens, as the print layout does.
QString fitPlace(const QString& text, int perRow, int fontSize)
{
    // The one-pixel image serves as a measuring device: font metrics follow the device's dots per
    // metre, here about 11811, and would otherwise give widths for another resolution.
    QImage device(1, 1, QImage::Format_RGB32);
    device.setDotsPerMeterX(qRound(kPrintResolution / 0.0254));
    device.setDotsPerMeterY(qRound(kPrintResolution / 0.0254));
    QFont font = QApplication::font();
    // A size of 0 or less is no valid point size, so the application font then keeps its own.
    if (fontSize > 0)
        font.setPointSize(fontSize);
    const QFontMetricsF metrics(font, &device);
    const qreal width = placeWidth(metrics, perRow);
    QStringList words = text.split(QLatin1Char(' '));
    for (QString& word : words)
    {
        QString fitted;
        int start = 0;
        while (start < word.size())
        {
            int end = word.indexOf(QLatin1Char('-'), start);
            // The hyphen belongs to the piece before it: "Karl-Heinz" is measured as "Karl-" and
            // "Heinz". end is always past start, so the loop moves on.
            end = end < 0 ? word.size() : end + 1;
            const QString piece = word.mid(start, end - start);
            if (metrics.horizontalAdvance(piece) <= width)
                fitted += piece;
            else if (piece.endsWith(QLatin1Char('-')))
                // The hyphen stays, so that the line may still break after the cut piece.
                fitted += metrics.elidedText(piece.chopped(1), Qt::ElideRight,
                                             width - metrics.horizontalAdvance(QLatin1Char('-'))) +
                          QLatin1Char('-');
            else
                fitted += metrics.elidedText(piece, Qt::ElideRight, width);
            start = end;
        }
        word = fitted;
    }
    // split keeps empty parts, so repeated blanks come back unchanged.
    return words.join(QLatin1Char(' '));
}

// Index 0 of the stored printer choice is the system's default queue, as in the main window.
QString storedPrinterName()
{
    // Stored index 1 means printers[0]. An index beyond the present list, as after a printer was
    // removed, falls back to the default printer.
    const int index = getSetting(QStringLiteral("printerDefault")).toInt();
    const QStringList printers = QPrinterInfo::availablePrinterNames();
    if (index > 0 && index <= printers.size())
        return printers[index - 1];
    return QPrinterInfo::defaultPrinterName();
}

} // namespace

CGridPrinter::CGridPrinter(QWidget* parent, CAppFolders* folders, CRaceState* header, CRows* competitors)
    : CGridPrinterForm(parent), folders(folders), header(header), competitors(competitors)
{
}

CGridPrinter::Places CGridPrinter::layout(const CRows& competitors, int perRow, bool poleLeft, bool reverse)
{
    const int places = std::max(1, perRow);
    const bool leftToRight = poleLeft != reverse;
    Places grid;
    // Starting as if a row were full makes the first competitor open one; without competitors the
    // grid stays empty.
    int put = places;
    for (unsigned i = 0; i < competitors.count; ++i)
    {
        if (put == places)
        {
            grid.emplace_back();
            put = 0;
        }
        const CRow& row = competitors.data[i];
        Grid place;
        place.position = int(i);
        place.number = cellText(row, "number");
        place.name = cellText(row, "firstname") + " " + cellText(row, "surname");
        // With four places, the second competitor (put is 1) goes to column 1 from left to right,
        // or to 4 - 1 - 1 = 2 from right to left.
        const int column = leftToRight ? put : places - 1 - put;
        std::vector<Grid>& gridRow = grid.back();
        // From right to left the first place already extends the row to full width, with default
        // places to its left. From left to right an incomplete last row stays short, and gridHtml
        // fills it up with empty cells.
        if (int(gridRow.size()) <= column)
            gridRow.resize(column + 1);
        gridRow[column] = place;
        ++put;
    }
    // Only the order of the rows turns here; the columns were already mirrored through
    // leftToRight, and position keeps the starting order.
    if (reverse)
        std::reverse(grid.begin(), grid.end());
    return grid;
}

QString CGridPrinter::gridHtml(const Places& grid, int perRow, bool reverse, int rowsPerPage, int fontSize)
{
    const QString style = QString::fromLatin1(kStyle);
    const QString place = pngBase64(reverse ? ":/pictures/grid_reverse.png" : ":/pictures/grid.png");
    const QString line = pngBase64(":/pictures/sf_line.png");
    // The picture shrinks as places get narrower: at font size 12 it is 48 high for one place per
    // row, 24 for four and 36 for any other number.
    const int height = fontSize * (perRow == 1 ? 4 : perRow == 4 ? 2 : 3);
    const QString lineBlock = "<center><img width='800' src='data:image/png;base64," + line + "'/></center>";
    const QString picture = QString("<img height='%1' src='data:image/png;base64,").arg(height) + place + "'/>";
    const bool blankLines = rowsPerPage <= 12;

    QString html;
    int k = 0;
    // k counts the rows used on the current page. With 10 per page, the line leaves room for 9
    // grid rows on the first page. A grid that fills one page exactly gets no line, which would
    // push its last row onto a second page.
    if (!reverse && rowsPerPage != int(grid.size()))
    {
        // The line takes the place of one grid row on the first page.
        html += lineBlock + "<br>";
        k = 1;
    }
    html += "<center>" + style + "<table>";
    for (size_t r = 0; r < grid.size(); ++r)
    {
        html += k % 2 == 0 ? "<tr class=odd>" : "<tr class=even>";
        for (int c = 0; c < perRow; ++c)
        {
            const Grid shown = size_t(c) < grid[r].size() ? grid[r][c] : Grid();
            html += "<td><center>";
            if (blankLines)
                html += "<br>";
            // A competitor's name holds at least the blank between its two parts, so only unfilled
            // places stay blank.
            if (!shown.number.isEmpty() || !shown.name.isEmpty())
            {
                // Cutting comes before escaping; the other way round, entities such as "&amp;"
                // would be measured as text and could be cut in the middle.
                const QString who =
                    fitPlace(QString("#%1 %2").arg(shown.number, shown.name), perRow, fontSize).toHtmlEscaped();
                const QString position = QString("<b>%1</b>").arg(shown.position + 1);
                if (!reverse)
                    html += position + "<br>" + picture + "<br>" + who;
                else
                    html += who + "<br>" + picture + "<br>" + position;
            }
            if (blankLines)
                html += "<br>";
            html += "</center></td>";
        }
        html += "</tr>";
        ++k;
        // A full page closes its table, and a new one starts only if rows remain, so an exact fit
        // leaves no empty page behind. Resetting k also restarts the shading on the new page.
        if (k == rowsPerPage)
        {
            if (r + 1 < grid.size())
                html += "</table>!!PAGE_BREAK!!<center>" + style + "<table>";
            k = 0;
        }
    }
    html += "</table></center>";
    // k is 0 when the last page has just been filled, as with 8 rows at 4 per page; the line is
    // then left out, since it has no row left.
    if (reverse && k != 0)
        html += "<br>" + lineBlock;
    return html;
}

void CGridPrinter::buildHtml(CString& html, const Places& grid, int perRow, bool reverse)
{
    const int fontSize = getSetting(QStringLiteral("printerFontSize")).toInt();
    html += toCString(gridHtml(grid, perRow, reverse, rowsPerPage, fontSize));
}

void CGridPrinter::on_print_clicked()
{
    storeSettings();
    rowsPerPage = gridRowsPerPage();
    const int perRow = this->perRow();
    const bool reverse = reverseOrder();
    // A firstSide of 0 stands for the pole on the left.
    const Places grid = layout(*competitors, perRow, firstSide() == 0, reverse);

    const bool dialog = storedSwitch("printShowOptions");
    const bool preview = storedSwitch("printPreview");
    const bool pdf = storedSwitch("printToPdf");
    // The same stored size is used by buildHtml to measure the names, so measuring and printing
    // agree.
    const int fontSize = getSetting(QStringLiteral("printerFontSize")).toInt();
    std::unique_ptr<CPrintJob> job =
        createPrintJob(this, this, header, storedPrinterName(), tr("Starting grid"), QString(), QString());
    CString html;
    buildHtml(html, grid, perRow, reverse);
    job->printDocument(false, dialog, preview, pdf, fontSize, toQString(html));
    accept();
}
