// The results table of stored runs and the run on show beside the live one. A results row's data
// is the run; the shown run is a copy of the row resultSummaryClicked last loaded, and every
// correction of it is written back into that row only, and only while it is the one selected
// row: another selection (a new row, a second row chosen) must never receive another run's data.

#include "timing/window/CApplication.h"

#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/race/CLapRecord.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "timing/dialogs/CCombileRaces.h"
#include "timing/dialogs/CLogView.h"
#include "timing/dialogs/CProcessingEvents.h"
#include "timing/results/CStoredRun.h"
#include "ui_CApplication.h"

#include <memory>

namespace
{
// About a second's worth of stored run to read, list and load the passing log of (the stored
// form grows with the laps, as the log does): a larger run shows its progress.
const unsigned kRunBytesWithoutProgress = 1000000;

// Sets the flag for the scope; a scope found it set already.
class CBusy
{
public:
    explicit CBusy(bool& flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    ~CBusy() { m_flag = m_was; }
    CBusy(const CBusy&) = delete;
    CBusy& operator=(const CBusy&) = delete;
    bool WasBusy() const { return m_was; }

private:
    bool& m_flag;
    bool m_was;
};

QString HeaderStateKey(CRaceState& run)
{
    CString kind;
    {
        CEnterScope lock(run, "HeaderStateKey");
        kind = run.runType.GetTypeName();
    }
    return QStringLiteral("defaults_") + toQString(kind);
}
} // namespace

// ---- The results table ----

void CApplication::on_resultSummaryFilter_textEdited(const QString& text)
{
    const CString filter = CLogView::LowerFilterText(toCString(text));
    CTableEditor* table = ui->resultSummary;
    const CRows& rows = table->GetRowsRef();
    const CStoredRun::SFilterColumns columns(rows.Header());
    for (unsigned i = 0; i < rows.count; ++i)
        table->SetRowVisible(static_cast<int>(i), CStoredRun::MatchesFilter(rows.data[i], columns, filter,
                                                                           &CLogView::LowerFilterText));
}

void CApplication::resultSummaryModified()
{
    on_resultSummaryFilter_textEdited(ui->resultSummaryFilter->text());
}

void CApplication::resultSummaryBeforeRowEditor(int, CRow& shown, CRow&, bool& allowEdit)
{
    CStoredRun::PrepareRowForm(shown);
    allowEdit = true;
}

void CApplication::resultHeaderModified(int index, CRow&, CRow& newRow, bool& allowUpdate)
{
    CLogger log("resultHeaderModified");
    const CStoredRun::SHeaderWrite written = CStoredRun::WriteHeader(newRow, RunTypeList().Get());
    if (!written.dataRead)
    {
        allowUpdate = false;
        log.LogError(CString("Stored run of result row % does not read; the row stays as stored").Arg(index));
        showWarning(this, tr("Warning"), tr("Failed to read stored race state?"));
        return;
    }
    if (written.typeApplied)
        showWarning(this, tr("Information"),
                    tr("NOTE: Type settings changed from '%1' to '%2'. To apply sorting order, press 'Update "
                       "from log ...'")
                        .arg(toQString(written.oldName), toQString(written.newName)));
    allowUpdate = true;
}

void CApplication::on_createNewResult_clicked()
{
    CTableEditor* summary = ui->resultSummary;
    CRow row = summary->GetColumns();
    if (!summary->InsertWithEditor(row))
        return;
    // The stored row is the shown run now (AfterModify); selected, so that the replay's
    // write-back finds it as the one selected row.
    const int index = static_cast<int>(summary->GetRowCount()) - 1;
    summary->SelectRow(index, false);
    if (shownResultRow != index)
        resultSummaryClicked(index);
    showSelectedRace();
    ui->selectedLog->updateRaceStateFromLog();
}

void CApplication::duplicateSummaryRow()
{
    CLogger log("duplicateSummaryRow");
    CTableEditor* summary = ui->resultSummary;
    const int selected = summary->GetSelectedRow();
    if (selected < 0)
        return;
    // The key is not written by an insert: the copy gets a uid of its own.
    const CRow copy = summary->GetRow(selected);
    if (!summary->Insert(copy))
        return;
    summary->SelectRow(static_cast<int>(summary->GetRowCount()) - 1, false);
    summary->on_Edit_clicked();
}

void CApplication::on_combineSelectedResults_clicked()
{
    CLogger log("on_combineSelectedResults_clicked");
    CTableEditor* summary = ui->resultSummary;
    const CRows selected = summary->GetSelectedRows();
    if (selected.count == 0)
        return;
    CStringArray classNames;
    ui->classes->ColumnToArray(CString("name"), classNames, false);
    const CRows groupRows = ui->groups->GetRows();
    CRow combinedRow;
    CCombileRaces dialog(this, &appFolders, selected, classNames, groupRows, combinedRow);
    // A run that does not read has been reported: there is nothing to show.
    if (!dialog.runsRead() || execDialog(&dialog) != QDialog::Accepted)
        return;
    int index = -1;
    if (!summary->Insert(combinedRow, &index))
        return;
    const CRaceState combined = dialog.getCombinedRaceState();
    if (combined.runType.type != CRunType::Qualify)
        return;
    // The group draws its heats from the combined qualifying now; heats drawn before are gone.
    CVariant uid;
    summary->GetValue(static_cast<unsigned>(index), CString("uid"), uid);
    CStartingOrderSettings settings;
    if (loadSo(combined.group, settings))
    {
        settings.heats.count = 0;
        settings.preFinals.count = 0;
        settings.qualifyUid = uid.toUInt();
        saveSo(combined.group, settings);
    }
    on_soGroup_currentIndexChanged(ui->soGroup->currentIndex());
}

void CApplication::on_deleteSelectedResults_clicked()
{
    ui->resultSummary->DeleteSelectedLines();
}

// ---- The shown run ----

int CApplication::shownSummaryRow(const char* caller)
{
    CTableEditor* summary = ui->resultSummary;
    const int selected = summary->GetSelectedRow();
    CVariant uid;
    if (selected >= 0 && selected == shownResultRow && summary->GetValue(static_cast<unsigned>(selected), CString("uid"), uid) &&
        uid.toUInt64() == shownResultUid)
        return selected;
    CLogger log(caller);
    log.Log(CString("The shown run is not the one selected results row (selected %, shown %): nothing written")
                .Arg(selected)
                .Arg(shownResultRow));
    return -1;
}

void CApplication::resultSummaryClicked(int currentRow)
{
    CBusy busy(loadingShownRun);
    if (busy.WasBusy())
        return;
    CLogger log("resultSummaryClicked");
    // 1.
    ui->selectedResult->Clear();
    ui->selectedLog->filterFromNow();
    shownResultRow = -1;
    shownResultUid = 0;
    if (currentRow < 0)
    {
        // No run on show: nothing may be corrected in the run shown before.
        shownRaceState.Clear();
        return;
    }

    // 2.
    CTableEditor* summary = ui->resultSummary;
    const CRow row = summary->GetRow(currentRow);
    const int dataAt = row.IndexOf(CString("data"));
    const CByteArray data = dataAt < 0 ? CByteArray() : row.GetValue(dataAt).toByteArray();
    shownRaceState.Clear();
    shownRaceState.ApplyPenalties(true);
    // A long run (a day's race) takes seconds to read, list and load its passing log: the
    // stages show, as the start of the program shows its own.
    std::unique_ptr<CPleaseWait> progress;
    if (data.count > kRunBytesWithoutProgress)
    {
        progress.reset(new CPleaseWait(nullptr, 2));
        progress->show();
        progress->setInfoText(tr("Reading the stored run ..."), true);
    }
    CStream in(data, 0);
    // 3.
    if (data.count == 0 || !shownRaceState.Read(in))
    {
        log.LogError(CString("Stored run of result row % does not read").Arg(currentRow));
        shownRaceState.Clear();
        showWarning(this, tr("Warning"), tr("Failed to read stored race state?"));
        return;
    }
    {
        // The stored form keeps the first start only; without a start time the run on show
        // would count as never started, and no event could be added to it.
        CEnterScope lock(shownRaceState, "resultSummaryClicked");
        if (shownRaceState.startTime == 0)
            shownRaceState.startTime = shownRaceState.firstStartTime;
    }
    const int uidAt = row.IndexOf(CString("uid"));
    shownResultRow = currentRow;
    shownResultUid = uidAt < 0 ? 0 : row.GetValue(uidAt).toUInt64();
    if (progress)
        progress->setInfoText(tr("Showing the results and the passing log ..."), true);
    showSelectedRace();
}

void CApplication::showSelectedRace()
{
    CBusy busy(showingShownRun);
    if (busy.WasBusy())
        return;
    CTableEditor* table = ui->selectedResult;
    // Cut before the table is emptied: a new column set must not overwrite the stored layout.
    disconnectSelectedResult();
    // 1.
    table->SetTitle(toQString(shownRaceState.GetRaceTitle(true, true, true)));
    // 2.
    table->Clear();
    table->SetColumns(selectedResultColumns);
    table->SetWidgetFactory(&shownGapToLeader);
    table->SetWidgetFactory2(&shownGapToAhead);
    // 3.
    CArray<CLapRecord> records;
    const unsigned count = shownRaceState.GetLapRecords(records);
    const unsigned long long best = shownRaceState.GetBestLapTime();
    const CArray<unsigned long long> sectors = shownRaceState.GetBestSectors();
    // 4.
    CRows rows(selectedResultColumns);
    for (unsigned i = 0; i < count; ++i)
        rows.AppendCopy(records.data[i].toRow(best, sectors));
    table->InsertRows(rows);
    // 5. A stored layout of another column count is ignored; without one the columns are
    // sized to the run's contents.
    const QByteArray state = getSetting(HeaderStateKey(shownRaceState)).toByteArray();
    if (state.isEmpty() || !table->SetSettings(state, false))
        table->FitColumnsToContents(false);
    connectSelectedResult();
    // 6.
    ui->selectedLog->Refresh(false);
}

void CApplication::selectedResultHeaderChanged()
{
    setSetting(HeaderStateKey(shownRaceState), ui->selectedResult->GetHeaderState());
}

void CApplication::on_updateSelectedRun_clicked()
{
    if (shownSummaryRow("on_updateSelectedRun_clicked") < 0)
    {
        showWarning(this, tr("Information"), tr("Please select one result row"));
        return;
    }
    bool sameTimes = false;
    {
        CEnterScope lock(shownRaceState, "on_updateSelectedRun_clicked");
        sameTimes = shownRaceState.firstStartTime == shownRaceState.stopTime;
    }
    if (sameTimes || ui->selectedLog->IsEmpty())
    {
        showWarning(this, tr("Information"), tr("There are no log entries to update."));
        return;
    }
    if (askQuestion(this, tr("Question"),
                    tr("Update results based on log? Manually made changes will be replaced with the "
                       "information collected from log!"),
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    ui->selectedLog->updateRaceStateFromLog();
}

void CApplication::selectedRaceStatePrepareUpdate()
{
    const int index = shownSummaryRow("selectedRaceStatePrepareUpdate");
    if (index < 0)
        return;
    const CRow row = ui->resultSummary->GetRow(index);
    auto value = [&row](const char* name)
    {
        static const CVariant none;
        const int at = row.IndexOf(CString(name));
        return at < 0 ? none : row.GetValue(at);
    };
    // 1.
    shownRaceState.SetIgnorePlainTransponders(ui->ignorePlainTransponders->isChecked());
    shownRaceState.SetAcceptSelectedGroupOnly(ui->acceptSelectedGroupOnly->isChecked());
    CString name;
    {
        CEnterScope lock(shownRaceState, "selectedRaceStatePrepareUpdate");
        name = shownRaceState.runType.name;
    }
    // 2.
    const CRunType defined = findRunType(name);
    CEnterScope lock(shownRaceState, "selectedRaceStatePrepareUpdate");
    CRunType& type = shownRaceState.runType;
    if (defined.IsDefined())
        type = defined;
    // 3.
    if (type.durationType != CRunType::Minutes)
    {
        type.stopCountingAfterFinnish = value("lapcutter").toBool();
        type.durationType = CRunType::Laps;
        type.defaultValue = static_cast<unsigned int>(value("laps").toInt());
        shownRaceState.finishLap = 0;
    }
    // 4.
    type.acceptPreparedOnly = value("onlyprepared").toBool();
    type.scoringMode = value("scoring").toInt();
}

void CApplication::selectedRaceStateChanged()
{
    CLogger log("selectedRaceStateChanged");
    const int index = shownSummaryRow("selectedRaceStateChanged");
    if (index < 0)
        return;
    CTableEditor* summary = ui->resultSummary;
    CRow row = summary->GetRow(index);
    {
        CEnterScope lock(shownRaceState, "selectedRaceStateChanged");
        row["start"] = CVariant(shownRaceState.firstStartTime);
        row["stop"] = CVariant(shownRaceState.stopTime);
    }
    row["laps"] = CVariant(shownRaceState.GetLapCount());
    row["data"] = CVariant(shownRaceState.toByteArray(0, false));
    if (!summary->Update(index, row, false))
        log.LogError(CString("The stored run of result row % was not updated").Arg(index));
}

namespace
{
// The shown run into its results row's data, and its sorting code when asked.
bool StoreShownRun(CTableEditor* summary, int index, CRaceState& run, bool withSorting)
{
    CRow row = summary->GetRow(index);
    row["data"] = CVariant(run.toByteArray(0, false));
    if (withSorting)
    {
        int sorting = 0;
        {
            CEnterScope lock(run, "StoreShownRun");
            sorting = run.runType.sorting;
        }
        row["sorting"] = CVariant(sorting);
    }
    if (summary->Update(index, row, false))
        return true;
    CLogger log("StoreShownRun");
    log.LogError(CString("The stored run of result row % was not updated").Arg(index));
    return false;
}
} // namespace

void CApplication::resultMoveUp(int row)
{
    if (row < 1)
        return;
    const int index = shownSummaryRow("resultMoveUp");
    if (index < 0 || !shownRaceState.MoveLapRecordUp(static_cast<unsigned>(row)))
        return;

    StoreShownRun(ui->resultSummary, index, shownRaceState, true);
    ui->selectedResult->SelectRow(row - 1, false);
}

void CApplication::resultMoveDown(int row)
{
    if (row < 0 || ui->selectedResult->GetRowCount() < static_cast<unsigned>(row) + 2)
        return;
    const int index = shownSummaryRow("resultMoveDown");
    if (index < 0 || !shownRaceState.MoveLapRecordDown(static_cast<unsigned>(row)))
        return;
    StoreShownRun(ui->resultSummary, index, shownRaceState, true);
    ui->selectedResult->SelectRow(row + 1, false);
}

void CApplication::on_addCompetitorIntoResults_clicked()
{
    const int index = shownSummaryRow("on_addCompetitorIntoResults_clicked");
    if (index < 0)
        return;
    CRow row = selectedResultColumns;
    {
        CEnterScope lock(shownRaceState, "on_addCompetitorIntoResults_clicked");
        row["racinggroup"] = CVariant(shownRaceState.group);
    }
    if (!ui->selectedResult->InsertWithEditor(row))
        return;
    CLapRecord record;
    record.fromRow(row);
    shownRaceState.AppendLapRecord(record);
    shownRaceState.SortLapRecords();
    StoreShownRun(ui->resultSummary, index, shownRaceState, false);
    resultSummaryClicked(index);
}

void CApplication::on_removeSelectedCompetitor_clicked()
{
    const int index = shownSummaryRow("on_removeSelectedCompetitor_clicked");
    if (index < 0)
        return;
    const CArray<unsigned int> selected = ui->selectedResult->GetSelectedRowIndexes();
    if (selected.count == 0)
        return;
    if (askQuestion(this, tr("Question"), tr("Remove selected competitor(s) from results?"),
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // Highest first, so that the lower indexes stay valid.
    for (unsigned i = selected.count; i-- > 0;)
        shownRaceState.RemoveLapRecord(selected.data[i]);
    shownRaceState.SortLapRecords();
    StoreShownRun(ui->resultSummary, index, shownRaceState, false);
    resultSummaryClicked(index);
}

void CApplication::selectedResultClicked(int)
{
    CTableEditor* table = ui->selectedResult;
    const CArray<unsigned int> selected = table->GetSelectedRowIndexes();
    CStringArray uids;
    for (unsigned i = 0; i < selected.count; ++i)
    {
        CVariant uid;
        if (table->GetValue(selected.data[i], CString("uid"), uid) && uid.toUInt64() != 0)
            uids.AddLine(CString::fromUInt64(uid.toUInt64()));
    }
    ui->selectedLog->filterCompetitors(uids);
}

// ---- Lap-time tables, penalty lists, class filter ----

QString CApplication::generateLapTimesTable(const CArray<unsigned int>& indexes, CRaceState& run)
{
    return toQString(CStoredRun::LapTimesTable(indexes, run, toCString(tr("Lap"))));
}

CStringArray CApplication::generateLapTimesArray(const CArray<unsigned int>& indexes, CRaceState& run)
{
    return CStoredRun::LapTimesLines(indexes, run);
}

CString CApplication::collectPenaltiesHtml(CRaceState& run, CArray<CLapRecord>& records)
{
    return CStoredRun::PenaltiesHtml(run, records);
}

void CApplication::SetClassFilter(CTableEditor* table, const CString& className)
{
    // 1.
    const CVariant wanted(className);
    const CRows& rows = table->GetRowsRef();
    const int at = rows.Header().IndexOf(CString("class"));
    for (unsigned i = 0; i < rows.count; ++i)
    {
        bool shown = className.IsEmpty();
        if (!shown && at >= 0)
        {
            const CVariant& value = rows.data[i].GetValue(at);
            shown = value.GetType() == wanted.GetType() && value.GetPayload() == wanted.GetPayload();
        }
        table->SetRowVisible(static_cast<int>(i), shown);
    }
    // 2.
    CRow columns = table->GetColumns();
    columns["pos"] = CVariant(className.IsEmpty() ? CVariant::number : CVariant::rownumber);
    table->SetColumns(columns);
}
