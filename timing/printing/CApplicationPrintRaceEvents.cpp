// The events of saved runs on paper: for each selected run its title and, as a list, every event
// that is neither a passing nor a cleared flag, each saying on which lap it happened.
#include "common/base/CStream.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/QtConvert.h"
#include "timing/printing/PrintJobs.h"
#include "timing/printing/RaceEventLines.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include "common/widgets/WaitCursor.h"

#include <QCheckBox>
#include <QSpinBox>

#include <memory>

CStringArray CApplication::findRaceEvents(CRaceState& race)
{
    unsigned long long start = 0;
    unsigned long long stop = 0;
    {
        CEnterScope lock(race, "findRaceEvents");
        // The stored form of a run keeps the time of its first start.
        start = race.firstStartTime != 0 ? race.firstStartTime : race.startTime;
        stop = race.stopTime;
    }
    CDataBaseHelper* log = CDataBaseContainer::FindTable(CString("log"));
    CRows rows;
    const CString sql = CString("SELECT event,laptime from log where datetime>=% and datetime<=% order by datetime")
                            .Arg(start)
                            .Arg(stop);
    if (!log || !log->Select(sql, rows))
        return CStringArray();
    return raceEventLines(race, rows, toCString(tr("Lap")));
}

void CApplication::on_printRaceEvents_clicked()
{
    const CRows selected = ui->resultSummary->GetSelectedRows();
    QString html = "<center><table width='90%'>";
    setWaitCursor();
    {
        CWaitCursor wait;
        for (unsigned i = 0; i < selected.count; ++i)
        {
            const CRow& row = selected.data[i];
            const int dataAt = row.IndexOf(CString("data"));
            const CByteArray data = dataAt < 0 ? CByteArray() : row.GetValue(dataAt).toByteArray();
            CRaceState run;
            CStream in(data, 0);
            CArray<CLapRecord> records;
            if (data.count == 0 || !run.Read(in) || run.GetLapRecords(records) == 0)
                continue;
            html += "<tr><td><b>" + toQString(run.GetRaceTitle(true, false, true)).toHtmlEscaped() + "</b></td></tr>";
            const CStringArray lines = findRaceEvents(run);
            if (lines.count == 0)
                continue;
            html += "<tr><td><ul>";
            for (unsigned k = 0; k < lines.count; ++k)
                html += "<li>" + toQString(lines.data[k]).toHtmlEscaped() + "</li>";
            html += "</ul></td></tr>";
        }
    }
    html += "</table></center>";

    std::unique_ptr<CPrintJob> job =
        createPrintJob(this, this, &shownRaceState, printerName(), tr("Run events"), QString(), QString());
    job->printDocument(false, ui->printShowOptions->isChecked(), ui->printPreview->isChecked(),
                       ui->printToPdf->isChecked(), ui->printerFontSize->value(), html);
}
