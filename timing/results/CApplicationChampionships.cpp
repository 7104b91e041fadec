// The main window's championship pages: adding an event from two saved runs, and showing the standings and the constructors' points that
// CChampionshipStandings computes from the open database's rows.
#include "timing/window/CApplication.h"

#include "common/base/CDateTime.h"
#include "common/base/CLogger.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/WaitCursor.h"
#include "timing/dialogs/CSelectChampionshipEvents.h"
#include "timing/results/CChampionshipStandings.h"
#include "ui_CApplication.h"

#include <QTimer>

namespace
{
// Handed by address to both calculators as their translate callback, so their texts are looked up
// in the main window's context.
CString translated(const char* text)
{
    return toCString(QCoreApplication::translate("CApplication", text));
}

// A stored run keeps its start as the first start (the results row's "start"); the running start
// time is not part of the stored form.
CString runDate(const CRaceState& run)
{
    const unsigned long long start = run.firstStartTime ? run.firstStartTime : run.startTime;
    return CDateTime(start).toString(CString("yyyy-MM-dd"));
}

CArray<CRow> allRows(CTableEditor* editor, bool visibleOnly)
{
    CArray<CRow> rows;
    const unsigned n = editor->GetRowCount();
    // With visibleOnly this returns the events of the chosen championship, because
    // championshipClicked hides the rows of the others.
    for (unsigned i = 0; i < n; ++i)
        if (!visibleOnly || editor->IsRowVisible(int(i)))
            rows.Append(editor->GetRow(int(i)), 1);
    return rows;
}
} // namespace

void CApplication::championshipClicked(int row)
{
    CLogger log("championshipClicked");
    CTableEditor* events = ui->championshipEvents;
    if (row < 0)
    {
        // Without a championship no event may stay visible; the standings are left as they are.
        events->HideAllRows();
        return;
    }
    const long long uid = ui->championships->GetRow(row)["uid"].toInt64();
    const unsigned n = events->GetRowCount();
    // Must come before updateChampionship, which computes from the visible event rows.
    for (unsigned i = 0; i < n; ++i)
        events->SetRowVisible(int(i), events->GetRow(int(i))["championship_uid"].toInt64() == uid);
    updateChampionship(row);
}

void CApplication::updateChampionship()
{
    updateChampionship(-1);
}

void CApplication::updateChampionship(int index)
{
    CLogger log("updateChampionship");
    setWaitCursor();
    CWaitCursor wait;
    CTableEditor* championships = ui->championships;
    // -1 stands for the selected championship. If none is selected either, the settings are read
    // from an empty row.
    if (index < 0)
        index = championships->GetSelectedRow();
    CRow settingsRow = index < 0 ? CRow() : championships->GetRow(index);
    const SChampionshipSettings settings = SChampionshipSettings::fromRow(settingsRow);

    CChampionshipStandings standings;
    standings.translate = &translated;
    standings.Compute(settings, allRows(ui->championshipEvents, true));

    // Rows come ranked, tied rows in name order: the editor's own sort would shuffle ties.
    CTableEditor* results = ui->championshipResults;
    results->Clear();
    // The columns come out of the computation, so they have to be set before the rows go in.
    results->SetColumns(standings.columns);
    results->SetTitle(toQString(standings.title));
    results->ShowVerticalHeader(false);
    results->ShowEditItems(false);
    results->SetEditable(false);
    results->EnableSorting(false);
    results->LoadSettings(false);
    results->InsertRows(standings.rows);
}

void CApplication::championshipEventAdd(CRow&, CRow& row, bool& done, bool& cancelled)
{
    CLogger log("championshipEventAdd");
    // Set first so that it holds on every way out; the early returns add cancelled, and the last
    // one leaves it alone.
    done = true;
    CTableEditor* championships = ui->championships;
    const int selected = championships->GetSelectedRow();
    if (selected < 0)
    {
        cancelled = true;
        return;
    }
    CRow championship = championships->GetRow(selected);
    const bool nonQualified = championship["nonqualified"].toBool();
    const CString className = championship["class"].toString();

    int qualifyId = -1;
    int finalId = -1;
    {
        // The dialog writes the chosen ids through the pointers, and -1 means none. A final is
        // required, a qualify is optional.
        CSelectChampionshipEvents dialog(this, ui->resultSummary, className, &qualifyId, &finalId);
        dialog.setModal(true);
        if (execDialog(&dialog) != QDialog::Accepted || finalId < 0)
        {
            cancelled = true;
            return;
        }
    }

    CString name;
    if (qualifyId >= 0)
    {
        CRaceState qualify;
        if (!loadRaceState(qualifyId, qualify))
        {
            log.LogError(CString("The qualify % does not load").Arg(qualifyId));
            cancelled = true;
            return;
        }
        // Date and name of the qualify are provisional. The final replaces the date in any case
        // but the name only if it has one: a qualify "Round 3" with an unnamed final gives the
        // event "Round 3".
        row["date"] = CVariant(runDate(qualify));
        name = qualify.name;
        row["qualify"] = CVariant(qualify.toByteArray(0, false));
        row["grid"] = CVariant(true);
    }
    row["constructors"] = CVariant(true);

    CRaceState final;
    if (!loadRaceState(finalId, final))
    {
        log.LogError(CString("The final % does not load").Arg(finalId));
        cancelled = true;
        return;
    }
    // Has to happen before toByteArray below, or the added competitors would be missing from the
    // stored final.
    if (nonQualified)
        appendNonQualified(final);
    if (!final.name.IsEmpty())
        name = final.name;
    row["date"] = CVariant(runDate(final));
    row["final"] = CVariant(final.toByteArray(0, false));
    row["name"] = CVariant(name);
    // The link by which championshipClicked finds the event's row again.
    row["championship_uid"] = championship["uid"];

    CRow edited;
    if (!ui->championshipEvents->ShowRowEditor(row, edited))
    {
        cancelled = true;
        return;
    }
    row = edited;
    // The row is only handed back here, not inserted, so the standings are recomputed half a
    // second later from the event loop. With this as context the call is dropped if the window is
    // gone by then.
    QTimer::singleShot(500, this, qOverload<>(&CApplication::updateChampionship));
}

// The competitors of the final's group who did not reach it, from the group's heat points, after
// those who did.
void CApplication::appendNonQualified(CRaceState& final)
{
    const QString group = toQString(final.group);
    ui->soGroup->setCurrentText(group);
    // A group the box does not list leaves its selection unchanged; the heat points would then
    // belong to another group, so nothing is appended.
    if (ui->soGroup->currentText() != group)
        return;
    // Setting the index a tab widget already has emits no signal, so on page 2 the handler is
    // called directly to refill the heat points for this group.
    if (ui->tabWidgetSO->currentIndex() == 2)
        on_tabWidgetSO_currentChanged(2);
    else
        ui->tabWidgetSO->setCurrentIndex(2);
    CRows points = ui->soHeatPoints->GetRows();
    // The start is read once, so appending does not move it. With 20 records in the final and 26
    // rows of points, rows 20 to 25 are added at positions 21 to 26. A row that cannot be read is
    // skipped and leaves its position free.
    for (unsigned i = final.GetLapRecordCount(); i < points.count; ++i)
    {
        CLapRecord record;
        if (!record.competitor.fromRow(points[i], false))
            continue;
        record.flag = CEvent::DidNotQualify;
        record.pos = i + 1;
        record.grid = i + 1;
        final.AppendLapRecord(record);
    }
}

bool CApplication::loadChampionshipEventRuns(const CString& className, CRow& event, CRaceState& qualify,
                                             CRaceState& final, CRaceState& bestLapOrder)
{
    return CConstructorsPoints::LoadEventRuns(className, event, ui->constrQualify->isChecked(), qualify, final,
                                              bestLapOrder);
}

void CApplication::updateConstructors()
{
    // The controls can signal while the settings are still being loaded; the table is not computed
    // from half-set controls.
    if (!settingsLoaded)
        return;
    CLogger log("updateConstructors");
    setWaitCursor();
    CWaitCursor wait;
    CTableEditor* table = ui->constructorsResult;
    table->Clear();
    SConstructorSettings settings;
    settings.field = ui->constrColumn->currentData().toInt();
    settings.scoringMode = ui->constrScoringModel->currentIndex();
    settings.withQualify = ui->constrQualify->isChecked();
    // Clamped before the cast, since a negative value would become a huge unsigned count.
    settings.rowsPerEvent = unsigned(std::max(0, ui->constrRows->value()));
    settings.constructorCaption = toCString(ui->constrColumn->currentText());
    // No scoring model is selected; the table has been cleared above and stays empty.
    if (settings.scoringMode < 0)
        return;
    CConstructorsPoints points;
    points.translate = &translated;
    // Hidden rows are included, so the championship picked on the other page does not limit the
    // constructors' points.
    points.Compute(settings, allRows(ui->championships, false), allRows(ui->championshipEvents, false));
    table->SetColumns(points.columns);
    table->SetTitle(toQString(points.title));
    table->InsertRows(points.rows);
}

void CApplication::on_tabWidgetChampionships_currentChanged(int index)
{
    // The points are computed when their page opens, so changes made on other pages are taken in.
    if (index == 1)
        updateConstructors();
}

void CApplication::on_constrRows_valueChanged(int)
{
    updateConstructors();
}

void CApplication::on_constrColumn_currentIndexChanged(int)
{
    updateConstructors();
}

void CApplication::on_constrQualify_toggled(bool)
{
    updateConstructors();
}

void CApplication::on_constrScoringModel_currentIndexChanged(int)
{
    // Emptying the box sends index -1 through here as well, which leaves the table empty.
    updateConstructors();
}
