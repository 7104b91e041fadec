// The day's schedule on paper: every row of the schedule table, hidden ones too, as a list of
// runs and pauses with their start times.
#include "common/base/CDateTime.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/QtConvert.h"
#include "timing/printing/PrintJobs.h"
#include "timing/printing/ScheduleHtml.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>

#include <memory>

namespace
{

// A column that the header lacks has a negative index. It reads as an empty value, so a table
// without that column can still be printed.
CVariant cellValue(const CRow& row, int at)
{
    return at < 0 ? CVariant() : row.GetValue(at);
}

QString cellText(const CRow& row, int at)
{
    return toQString(cellValue(row, at).toString());
}

// Whether a section of the view shows the data column.
bool columnShown(const CTableEditor& table, int sections, int column)
{
    // A missing column (-1) fails the loop condition at once and counts as not shown. Sections are
    // positions in the view; GetDataColumn maps each one to its data column, as the two need not
    // be in the same order.
    for (int section = 0; column >= 0 && section < sections; ++section)
        if (table.GetDataColumn(section) == column && !table.IsColumnHidden(section))
            return true;
    return false;
}

} // namespace

void CApplication::on_printSchedule_clicked()
{
    CTableEditor* schedule = ui->schedule;
    const CRows& rows = schedule->GetRowsRef();
    const CRow& header = rows.Header();
    // The columns are looked up by name once, before the loop over the rows; a negative index is
    // left for cellValue to handle.
    const int no = header.IndexOf(CString("no"));
    const int start = header.IndexOf(CString("start"));
    const int duration = header.IndexOf(CString("duration"));
    const int pause = header.IndexOf(CString("pause"));
    const int group = header.IndexOf(CString("racinggroup"));
    const int type = header.IndexOf(CString("type"));
    const int details = header.IndexOf(CString("details"));
    const int heat = header.IndexOf(CString("heat"));
    const int quantity = header.IndexOf(CString("quantity"));

    SScheduleOptions options;
    // The header's column count serves as the number of view sections to search.
    options.showNumber = columnShown(*schedule, int(header.GetCount()), no);
    options.showTime = columnShown(*schedule, int(header.GetCount()), start);
    options.noRunLabels = ui->doNotPrintRunLabels->isChecked();
    options.noDuration = ui->doNotPrintDuration->isChecked();
    options.runTypeNotFound = tr("Run type not found?");

    std::vector<SScheduleLine> lines;
    for (unsigned i = 0; i < rows.count; ++i)
    {
        const CRow& row = rows.data[i];
        SScheduleLine line;
        const CDateTime begins = cellValue(row, start).toTime();
        line.startText = toQString(begins.toString(CString("hh:mm")));
        // The end is worked out from start and duration: 09:50 and 20 minutes give 10:10.
        line.endText = toQString(begins.AddMinutes(cellValue(row, duration).toInt()).toString(CString("hh:mm")));
        line.group = cellText(row, group);
        // A row without a racing group counts as a pause, whatever its pause cell holds.
        line.pause = line.group.isEmpty();
        line.pauseText = cellText(row, pause);
        line.number = cellValue(row, no).toUInt();
        // An unknown type gives a run type with an empty name. runTypeFound is then false, and
        // runTypeNotFound in the options holds the text for that case.
        const CRunType runType = findRunType(cellValue(row, type).toString());
        line.runTypeFound = !runType.name.IsEmpty();
        line.runTypeName = toQString(runType.name);
        line.details = cellText(row, details);
        line.heat = cellText(row, heat);
        line.quantity = cellText(row, quantity);
        line.durationKind = getDurationTypeText(runType.durationType);
        lines.push_back(line);
    }
    const QString html = scheduleHtml(lines, options);

    CRaceState run;
    initPrintRaceState(run);
    {
        // Set after initPrintRaceState, so that these values are the ones that stand: no group, as
        // the schedule spans them, and the name from the run name field.
        CEnterScope lock(run, "on_printSchedule_clicked");
        run.group = CString();
        run.name = toCString(ui->runName->text());
    }
    std::unique_ptr<CPrintJob> job =
        createPrintJob(this, this, &run, printerName(), tr("Schedule"), QString(), QString());
    // Printed upright and without the split by rows that printPagedTable makes, in a font two
    // sizes above the setting: 10 becomes 12.
    job->printDocument(false, ui->printShowOptions->isChecked(), ui->printPreview->isChecked(),
                       ui->printToPdf->isChecked(), ui->printerFontSize->value() + 2, html);
}
