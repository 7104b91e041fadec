// Results and lap times of the live and the shown run on paper or as PDF bytes.
#include "common/base/CLogger.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/QtConvert.h"
#include "timing/dialogs/CProcessingEvents.h"
#include "timing/printing/LapTimeList.h"
#include "timing/printing/PagedTable.h"
#include "timing/printing/PrintJobs.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <QCheckBox>
#include <QSpinBox>

#include <algorithm>
#include <memory>

namespace
{
// About a second of documents printed to PDF: more open a progress window.
const unsigned kLapTimeDocumentsWithoutProgress = 20;
} // namespace

// Filters the table to the class, turns it into HTML, adds penalties and lap times below, then
// either fills pdfName and pdf or sends the paged table to the printer. An empty className means
// no class and no subtitle. The filter is still set on return, so a caller that goes through the
// classes has to clear it at the end. A competitor of 0 or more is an index into the race's lap
// records; -1 takes the first records up to the column limit.
void CApplication::printResults(CTableEditor& table, CRaceState& race, const CString& className,
                                bool pdfBytes, CString& pdfName, CByteArray& pdf, int competitor)
{
    SetClassFilter(&table, className);
    QString html = table.GetHtml(true, true);
    CArray<CLapRecord> records;
    race.GetLapRecords(records);
    // A run without lap records prints nothing, and pdfName and pdf stay as the caller passed
    // them.
    if (records.count == 0)
        return;

    // The penalties in a table of their own below the results.
    const CString penalties = collectPenaltiesHtml(race, records);
    if (!penalties.IsEmpty())
        html += "<center><table><tr><td><hr>" + toQString(penalties) + "</td></tr></table></center>";

    if (ui->printLaptimesAfterResults->isChecked())
    {
        CArray<unsigned int> list;
        if (competitor >= 0)
            list.Append(unsigned(competitor), 1);
        else
        {
            // The landscape column setting also limits the lap time columns: with a setting of 8,
            // 20 records give the list 0 to 7 and 5 records give 0 to 4. A setting of 0 gives an
            // empty list.
            const unsigned most = unsigned(std::max(0, ui->printerLandscapeColumns->value()));
            for (unsigned i = 0; i < records.count && i < most; ++i)
                list.Append(i, 1);
        }
        html += "<br><hr><center>" + generateLapTimesTable(list, race) + "</center>";
    }

    {
        CLogger log("printResults");
        log.Log(toCString(html));
    }

    const QString subTitle =
        className.IsEmpty() ? QString() : tr("%1; %2").arg(tr("Class"), toQString(className));
    std::unique_ptr<CPrintJob> job = createPrintJob(this, this, &race, pdfBytes ? QString() : printerName(),
                                                    tr("Results"), subTitle, QString());
    const unsigned columns = unsigned(std::max(0, table.GetVisibleColumnCount()));
    if (pdfBytes)
    {
        // PDF bytes get the table as one HTML text, without the split into pages by rows that
        // printPagedTable makes.
        const unsigned landscapeColumns = unsigned(std::max(0, ui->printerLandscapeColumns->value()));
        job->printToPdfData(printsInLandscape(landscapeColumns, columns), ui->printerFontSize->value(), html,
                            pdfName, pdf);
        return;
    }
    printPagedTable(*job, columns, html);
}

void CApplication::on_printLiveResults_clicked()
{
    CString name;
    CByteArray bytes;
    CString runType, heat, group;
    if (!heldTimerRun(runType, heat, group))
    {
        // With no held run the live race state already has the right title. name and bytes only
        // fill the parameters, as pdfBytes is false.
        printResults(*ui->timer, raceState, CString(), false, name, bytes, -1);
        return;
    }
    // The table still holds a stopped run's rows while the next run is chosen: its title is
    // that run's.
    CRaceState shown(raceState);
    {
        // The copy alone is relabelled; raceState goes on describing the run chosen next.
        CEnterScope lock(shown, "on_printLiveResults_clicked");
        shown.runType.name = runType;
        shown.heat = heat;
        shown.group = group;
    }
    printResults(*ui->timer, shown, CString(), false, name, bytes, -1);
}

void CApplication::on_printResults_clicked()
{
    CString name;
    CByteArray bytes;
    // Both boxes have to be ticked for separate printouts. Otherwise one printout covers the
    // table, and printResults decides whether lap times follow.
    if (!ui->printLaptimesAfterResults->isChecked() ||
        !ui->printLaptimesAfterResultsIndividually->isChecked())
    {
        printResults(*ui->selectedResult, shownRaceState, CString(), false, name, bytes, -1);
        return;
    }
    // One printout per competitor, each with that competitor's lap times.
    CArray<CLapRecord> records;
    // Only the count is used here: printResults reads the records again and takes i as the index
    // into them. Three records give three printouts, for 0, 1 and 2.
    const unsigned count = shownRaceState.GetLapRecords(records);
    for (unsigned i = 0; i < count; ++i)
        printResults(*ui->selectedResult, shownRaceState, CString(), false, name, bytes, int(i));
}

void CApplication::on_printResultsByClass_clicked()
{
    CString name;
    CByteArray bytes;
    const CStringArray classes = shownRaceState.GetClasses();
    // An empty name would print the table without a class, so it is skipped.
    for (unsigned i = 0; i < classes.count; ++i)
        if (!classes[i].IsEmpty())
            printResults(*ui->selectedResult, shownRaceState, classes[i], false, name, bytes, -1);
    // The last class printed is still filtered at this point; an empty class lifts the filter.
    SetClassFilter(ui->selectedResult, CString());
}

void CApplication::printLapTimes(CTableEditor& table, CRaceState& race)
{
    CLogger log("printLapTimes");
    CArray<unsigned int> list = table.GetSelectedRowIndexes();
    if (list.count == 0)
        return;
    // The lap times follow the row order of the table, whatever order the selection comes in.
    std::sort(list.data, list.data + list.count);
    // A setting of 0 lines means 45.
    const int linesPerColumn = ui->printerLines->value() == 0 ? 45 : ui->printerLines->value();
    const bool dialog = ui->printShowOptions->isChecked();
    const bool preview = ui->printPreview->isChecked();
    const bool pdf = ui->printToPdf->isChecked();
    const int fontSize = ui->printerFontSize->value();
    const QString printer = printerName();

    // Few competitors over few laps fit a table side by side.
    if (ui->printerLandscapeColumns->value() > int(list.count) && race.GetLapCount() <= 39)
    {
        // Reached with at most 39 laps and fewer competitors than the column setting: a setting of
        // 8 admits 7 competitors but not 8.
        const QString html =
            table.GetHtmlStyle() + "<center>" + generateLapTimesTable(list, race) + "</center>";
        std::unique_ptr<CPrintJob> job =
            createPrintJob(this, this, &race, printer, tr("Lap times"), QString(), QString());
        job->printDocument(false, dialog, preview, pdf, fontSize, html);
        return;
    }
    QStringList lines;
    const CStringArray array = generateLapTimesArray(list, race);
    for (unsigned i = 0; i < array.count; ++i)
        lines << toQString(array[i]);
    const QStringList documents = lapTimeListDocuments(lines, linesPerColumn);
    // The list of a long run is hundreds of documents.
    CWorkProgress progress(tr("Printing lap times ..."), unsigned(documents.size()), kLapTimeDocumentsWithoutProgress);
    // Each document is a print job of its own, and Done takes the number finished so far, hence i
    // + 1.
    for (int i = 0; i < documents.size(); ++i)
    {
        std::unique_ptr<CPrintJob> job =
            createPrintJob(this, this, &race, printer, tr("Lap times"), QString(), QString());
        job->printDocument(false, dialog, preview, pdf, fontSize, documents[i]);
        progress.Done(unsigned(i + 1));
    }
}

void CApplication::on_printLapTimes_clicked()
{
    printLapTimes(*ui->selectedResult, shownRaceState);
}
