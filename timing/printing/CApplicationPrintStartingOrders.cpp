// The starting orders on paper: the fixed order, the qualifying and heat groups and the final,
// each as its table (paged) or as a starting grid, headed with the group, heat or final.
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/QtConvert.h"
#include "timing/printing/CGridPrinter.h"
#include "timing/printing/PrintJobs.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <QComboBox>

#include <algorithm>
#include <memory>

// The order picks the heading: 0 the fixed order, 1 a qualifying group, 2 a heat group, any other
// value the final. Nothing checks the number against the table being printed, so each slot has to
// pass the pair that belongs together.
void CApplication::initStartingOrderRaceState(int order, CRaceState& run)
{
    // Has to come first, as the cases below replace only some of the fields it fills.
    initPrintRaceState(run);
    CEnterScope lock(run, "initStartingOrderRaceState");
    switch (order)
    {
    case 0:
        // Names compare exactly; an unknown one leaves the default run type.
        run.runType = findRunType(toCString(ui->fixedSoRunType->currentText()));
        run.heat = toCString(ui->fixedSoHeat->currentText());
        break;
    case 1:
        run.runType.type = CRunType::Qualify;
        run.heat = toCString(ui->soQualifyGroup->currentText());
        break;
    case 2:
        // With no heat group chosen, run.heat keeps what initPrintRaceState left there.
        run.runType.type = CRunType::Heat;
        if (!ui->soHeatGroup->currentText().isEmpty())
            run.heat = toCString(ui->soHeatGroup->currentText());
        break;
    default:
        run.runType.type = CRunType::Final;
        run.heat = toCString(ui->soSelectedFinal->currentText());
        break;
    }
}

// The job is given the address of the local run; declared after run, it is destroyed before it.
void CApplication::printStartingOrder(int order, CTableEditor* table)
{
    const QString html = table->GetHtml(true, true);
    CRaceState run;
    initStartingOrderRaceState(order, run);
    std::unique_ptr<CPrintJob> job =
        createPrintJob(this, this, &run, printerName(), tr("Starting order"), QString(), QString());
    printPagedTable(*job, unsigned(std::max(0, table->GetVisibleColumnCount())), html);
}

// The dialog works on the local run and on the table's own rows through pointers. exec returns
// only when the dialog closes, so both stay alive for as long as it is open.
void CApplication::printStartingGrid(int order, CTableEditor* table)
{
    CRaceState run;
    initStartingOrderRaceState(order, run);
    CGridPrinter dialog(this, &appFolders, &run, &table->GetRowsRef());
    dialog.show();
    dialog.exec();
}

void CApplication::on_fixedSoPrint_clicked()
{
    // 0 matches the fixed order's case in initStartingOrderRaceState.
    printStartingOrder(0, ui->fixedSoTable);
}

void CApplication::on_printQualifyGroup_clicked()
{
    printStartingOrder(1, ui->soQualifyCompetitors);
}

void CApplication::on_printHeatGroup_clicked()
{
    printStartingOrder(2, ui->soHeatCompetitors);
}

void CApplication::on_printFinalSo_clicked()
{
    printStartingOrder(3, ui->soFinals);
}

void CApplication::on_printFixedGrids_clicked()
{
    printStartingGrid(0, ui->fixedSoTable);
}

void CApplication::on_printHeatGrids_clicked()
{
    // The same number as in on_printHeatGroup_clicked, so the grid and the table of a heat get the
    // same heading.
    printStartingGrid(2, ui->soHeatCompetitors);
}

void CApplication::on_printFinalGrids_clicked()
{
    printStartingGrid(3, ui->soFinals);
}
