// What every printout of the main window shares: the printer, the paged table and the quick
// print of any table editor.
#include "common/race/CRaceState.h"
#include "timing/printing/PagedTable.h"
#include "timing/printing/PrintJobs.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPrinterInfo>
#include <QSpinBox>

#include <algorithm>
#include <memory>

QString CApplication::printerName() const
{
    if (ui->printerDefault->currentIndex() > 0)
        return ui->printerDefault->currentText();
    // The first entry means the system's default queue; the helper logs that it has none.
    return QPrinterInfo::defaultPrinterName();
}

void CApplication::printPagedTable(CPrintJob& job, unsigned visibleColumns, const QString& html)
{
    const unsigned landscapeColumns = unsigned(std::max(0, ui->printerLandscapeColumns->value()));
    const bool landscape = printsInLandscape(landscapeColumns, visibleColumns);
    const int rowsPerPage = landscape ? ui->tableLinesLandscape->value() : ui->tableLinesPortrait->value();
    job.printDocument(landscape, ui->printShowOptions->isChecked(), ui->printPreview->isChecked(),
                      ui->printToPdf->isChecked(), ui->printerFontSize->value(),
                      pagedTableText(html, rowsPerPage));
}

void CApplication::QuickPrint(QString title, QString html)
{
    CRaceState run;
    initPrintRaceState(run);
    {
        // A table on its own: the title carries neither a run type nor a group.
        CEnterScope lock(run, "QuickPrint");
        run.group = CString();
        run.runType.SetDefaults();
    }
    std::unique_ptr<CPrintJob> job =
        createPrintJob(this, this, &run, printerName(), title, QString(), QString());
    printPagedTable(*job, 0, html);
}
