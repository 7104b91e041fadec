/*
 * Writes one table row for each schedule line, in the order given. A run's description is put
 * together as plain text and escaped once as a whole, so its parts must not be escaped beforehand.
 * The only state carried from row to row is whether a pause text was printed since the last run.
 */
#include "timing/printing/ScheduleHtml.h"

namespace
{

QString escaped(const QString& text)
{
    return text.toHtmlEscaped(); // &, <, > and "
}

// "text" + separator + part, the separator only after some text.
void add(QString& text, const char* separator, const QString& part)
{
    if (!text.isEmpty())
        text += separator;
    text += part;
}

// "Final" with heat "2", group "Junior" and 5 "Minutes" gives "Final 2, Junior, 5 Minutes". With
// noRunLabels and no heat it is "Junior, 5 Minutes", without a leading comma because the text is
// still empty.
QString description(const SScheduleLine& line, const SScheduleOptions& options)
{
    QString text;
    if (!options.noRunLabels || !line.heat.isEmpty())
    {
        text = line.runTypeName;
        if (!line.details.isEmpty())
            text += " " + line.details;
        if (!line.heat.isEmpty())
            add(text, " ", line.heat);
    }
    if (!line.group.isEmpty())
        add(text, ", ", line.group);
    if (!line.quantity.isEmpty() && !options.noDuration)
        add(text, ", ", line.quantity + " " + line.durationKind);
    return text;
}

} // namespace

QString scheduleHtml(const std::vector<SScheduleLine>& lines, const SScheduleOptions& options)
{
    // The description takes what the shown columns leave: 80 with both, 90 with one, 100 with
    // none.
    const int width = 100 - (options.showNumber ? 10 : 0) - (options.showTime ? 10 : 0);
    QString html = "<center><table width='90%'>";
    // A pause after a run starts with a blank line; one after another pause does not.
    bool afterPause = false;
    for (const SScheduleLine& line : lines)
    {
        html += "<tr><td width='10%' align='center'>";
        if (line.pause)
        {
            if (options.showNumber)
                html += "</td><td width='10%' >";
            // A pause whose start and end read the same prints no time.
            if (options.showTime && line.startText != line.endText)
            {
                if (!afterPause)
                    html += "<br>";
                html += escaped(line.startText) + "<br>";
            }
            html += "</td><td width='90%'>";
            if (!line.pauseText.isEmpty())
            {
                // The same blank line as in the time cell, which keeps time and text level.
                if (!afterPause)
                    html += "<br>";
                html += escaped(line.pauseText) + "<br>";
                // Set only for a pause with a text, so one without leaves the blank line to the
                // next pause.
                afterPause = true;
            }
        }
        else
        {
            // The number fills the cell already open and opens another for the time; without
            // numbers the time goes into the first cell.
            if (options.showNumber)
                html += QString::number(line.number) + "</td><td width='10%' >";
            if (options.showTime)
                html += escaped(line.startText);
            html += QString("</td><td width='%1%' >").arg(width);
            if (!line.runTypeFound)
                html += escaped(options.runTypeNotFound);
            else
                html += escaped(description(line, options));
            afterPause = false;
        }
        html += "</td></tr>";
    }
    return html + "</table></center>";
}
