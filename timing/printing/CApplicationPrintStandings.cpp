// The championship page and the heat-points standings on paper, as their tables show them.
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/QtConvert.h"
#include "timing/printing/PrintJobs.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <QTabWidget>

#include <algorithm>
#include <memory>

namespace
{

// Reads a cell by column name. A table without that column gives an empty text, so that part of
// the title stays blank.
QString cellText(const CRow& row, const char* column)
{
    const int at = row.IndexOf(CString(column));
    return at < 0 ? QString() : toQString(row.GetValue(at).toString());
}

// A count of -1 converted without max would become 4294967295.
unsigned visibleColumns(const CTableEditor& table)
{
    return unsigned(std::max(0, table.GetVisibleColumnCount()));
}

} // namespace

void CApplication::on_printChampionship_clicked()
{
    // No run name, group or run type: the title is the printout's own.
    CRaceState run;
    QString title;
    QString subTitle;
    CTableEditor* table = nullptr;
    switch (ui->tabWidgetChampionships->currentIndex())
    {
    // The first selected championship gives its class as title and its name as subtitle. With none
    // selected both stay empty, and the results table is printed all the same.
    case 0:
    {
        const CRows selected = ui->championships->GetSelectedRows();
        if (selected.count > 0)
        {
            title = cellText(selected.data[0], "class");
            subTitle = cellText(selected.data[0], "name");
        }
        table = ui->championshipResults;
        break;
    }
    case 1:
        title = tr("Constructors results");
        table = ui->constructorsResult;
        break;
    // Any other tab prints nothing. Returning here also means that table is set whenever the code
    // below is reached.
    default:
        return;
    }
    const QString html = table->GetHtml(true, true);
    std::unique_ptr<CPrintJob> job =
        createPrintJob(this, this, &run, printerName(), title, subTitle, QString());
    printPagedTable(*job, visibleColumns(*table), html);
}

void CApplication::printHeatPoints(const CString& className)
{
    CTableEditor* table = ui->soHeatPoints;
    QString subTitle;
    // With an empty class the filter is left alone, so the printout holds what the table shows at
    // the time.
    if (!className.IsEmpty())
    {
        SetClassFilter(table, className);
        subTitle = tr("%1; %2").arg(tr("Class"), toQString(className));
    }
    const QString html = table->GetHtml(true, true);
    CRaceState run;
    initPrintRaceState(run);
    std::unique_ptr<CPrintJob> job =
        createPrintJob(this, this, &run, printerName(), tr("Qualifying heats"), subTitle, QString());
    printPagedTable(*job, visibleColumns(*table), html);
}

void CApplication::on_printHeatPoints_clicked()
{
    printHeatPoints(CString());
}

// Prints the standings once per class. Rows of the classes A, B, A and one without a class collect
// A, B and an empty name, which makes two printouts.
void CApplication::on_printHeatPointsByClass_clicked()
{
    // Every row's class, hidden rows too, each once in the order first met.
    CStringArray classes;
    const CRows& rows = ui->soHeatPoints->GetRowsRef();
    // Without a class column the index is negative, no class is collected and nothing is printed.
    const int at = rows.Header().IndexOf(CString("class"));
    for (unsigned i = 0; at >= 0 && i < rows.count; ++i)
    {
        const CString name = rows.data[i].GetValue(at).toString();
        bool known = false;
        for (unsigned k = 0; k < classes.count && !known; ++k)
            known = classes.data[k] == name;
        if (!known)
            classes.Append(name, 1);
    }
    // An empty name has to be skipped: printHeatPoints would set no filter for it and print the
    // previous class again without a subtitle.
    for (unsigned i = 0; i < classes.count; ++i)
        if (!classes.data[i].IsEmpty())
            printHeatPoints(classes.data[i]);
    // printHeatPoints leaves its class filter on, so it is lifted once at the end.
    SetClassFilter(ui->soHeatPoints, CString());
}
