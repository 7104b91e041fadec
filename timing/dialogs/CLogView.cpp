// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "timing/dialogs/CLogView.h"

#include "common/base/CByteArray.h"
#include "common/base/CDateTime.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/database/CDataBase.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/database/CDatabases.h"
#include "common/race/CEvent.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CAppFolders.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "timing/dialogs/CLogViewHost.h"

#include "ui_CLogView.h"

#include <memory>

// Every pointer starts null and is set by bind(). Until then Refresh returns at once, MinLapMs
// gives 0, NowMs uses the system clock and SaveSettings does nothing.
CLogView::CLogView(QWidget* parent)
    : QWidget(parent), ui(new Ui::CLogView), raceState(nullptr), mainWindow(nullptr), folders(nullptr),
      competitors(nullptr), transponders(nullptr), fixed(nullptr), fixedCounters(nullptr),
      applyPenalties(false), eventWidget(nullptr, false), storeWarningShown(false), skippedRows(0)
{
    ui->setupUi(this);
    CTableEditor* editor = ui->log;
    editor->SetTitle(tr("Log"));
    // Rows must stay in the order they were loaded or appended: a lap time is worked out from the
    // rows above it, and appendRows takes the old row count as the index of its first new row.
    editor->EnableSorting(false);
    editor->ShowMoveItems(true);
    editor->SetLogTable(true);
    editor->ShowVerticalHeader(false);
    connect(editor, &CTableEditor::MoveUp, this, &CLogView::logMoveUp);
    connect(editor, &CTableEditor::MoveDown, this, &CLogView::logMoveDown);
    connect(editor, &CTableEditor::DoubleClicked, this, &CLogView::logDoubleClicked);
    connect(editor, &CTableEditor::DroppedRows, this, &CLogView::droppedRows);
    connect(editor, &CTableEditor::customMenu, this, &CLogView::handleCustomMenu);
    editor->AddCustomMenu(QStringLiteral(":/pictures/brush.png"), tr("Ignore selected lap time ..."));
    editor->AddCustomMenu(QStringLiteral(":/pictures/add.png"), tr("Add new event ..."));
    editor->AddCustomMenu(QStringLiteral(":/icons/undo.png"), tr("Undo modified ..."));
    editor->AddCustomMenu(QStringLiteral(":/pictures/split.png"), tr("Split lap time ..."));
    editor->SetDropEnabled(true);
    editor->SetDragEnabled(true);
}

CLogView::~CLogView()
{
    delete ui;
}

void CLogView::bind(CRaceState* state, CLogViewHost* window, CAppFolders* appFolders,
                    CTableEditor* competitorsEditor, CTableEditor* transpondersEditor,
                    CTableEditor* fixedEditor, CTableEditor* fixedCountersEditor, bool penalties,
                    bool connectScroll)
{
    CLogger log("bind");
    // The main window binds again for every event database it opens: one connection only.
    if (connectScroll && window && window->scrollReceiver())
        connect(this, SIGNAL(setScrollToBottom(bool)), window->scrollReceiver(),
                SLOT(setScrollToBottom(bool)), Qt::UniqueConnection);
    raceState = state;
    mainWindow = window;
    folders = appFolders;
    competitors = competitorsEditor;
    transponders = transpondersEditor;
    fixed = fixedEditor;
    fixedCounters = fixedCountersEditor;
    applyPenalties = penalties;
    if (pendingRows.count != 0)
    {
        // They belong to the run of the database that was open; another file must not get them.
        log.LogError(
            CString("% log rows of the previous event database were never stored").Arg(pendingRows.count));
        pendingRows.RemoveAll();
        storeWarningShown = false;
    }
    // The table is bound before Refresh, which puts its SQL filter on it and needs raceState set
    // as well.
    ui->log->Bind(CDataBaseContainer::FindTable(CString("log")), false);
    ui->log->SetWidgetFactory(&eventWidget);
    Refresh(false);
}

// ---- Table forwards ----

bool CLogView::IsEmpty()
{
    return ui->log->IsEmpty();
}

bool CLogView::HasRows()
{
    return ui->log->HasRows();
}

unsigned CLogView::GetRowCount()
{
    return ui->log->GetRowCount();
}

CRow CLogView::GetRow(int row)
{
    return ui->log->GetRow(row);
}

bool CLogView::Update(int row, CRow& values)
{
    return ui->log->Update(row, values, false);
}

void CLogView::ScrollToBottom()
{
    ui->log->ScrollToBottom();
}

CTableEditor* CLogView::GetTableEditor()
{
    return ui->log;
}

void CLogView::showEditButtons(bool show)
{
    ui->buttons->setVisible(show);
    ui->log->ShowMoveItems(show);
}

void CLogView::LoadSettings(CAppFolders*)
{
    ui->log->LoadSettings(false);
}

void CLogView::SaveSettings()
{
    if (folders)
        ui->log->SaveSettings();
}

// ---- Filtering ----

bool CLogView::IsLogStartFinish(const CEvent& event)
{
    // An ignored passing counts too, so it gets a lap time and can become the reference for the
    // competitor's next one.
    return (event.type == CEvent::Passing || event.type == CEvent::Ignored) &&
           event.decoderInfo.location == 7 && event.decoderInfo.timeline == 0;
}

// Folds ASCII and Latin-1 capitals by adding 0x20, so 0xC4 becomes 0xE4; codes outside the two
// ranges stay as they are. Filter and row text must both go through here to compare equal.
CString CLogView::LowerFilterText(const CString& text)
{
    CString lower;
    const int n = text.Length();
    for (int i = 0; i < n; ++i)
    {
        unsigned int code = text.GetAt(i).Value();
        if ((code >= 'A' && code <= 'Z') || (code >= 0xC0 && code <= 0xDF))
            code += 0x20;
        lower += code;
    }
    return lower;
}

// applyFilter ignores the result and uses the event either way, so after a failed read it has to
// be empty rather than half filled.
bool CLogView::ReadRowEvent(const CRow& row, CEvent& event)
{
    if (ReadEventFromRow(row, event))
        return true;
    // What a failed check left behind is not this event: a damaged row is shown as type 0.
    event.Clear();
    return false;
}

unsigned long long CLogView::NowMs()
{
    if (raceState)
        return raceState->Now();
    return CRaceClock::System().NowMs();
}

unsigned long long CLogView::MinLapMs()
{
    if (!raceState)
        return 0;
    raceState->Enter("MinLapMs");
    // Seconds to milliseconds, widened to 64 bits before multiplying so that a large setting
    // cannot overflow: 30 gives 30000. A result of 0 means no minimum.
    const unsigned long long ms = static_cast<unsigned long long>(raceState->minLapTime) * 1000ULL;
    raceState->Leave();
    return ms;
}

void CLogView::Refresh(bool keepTextFilterCleared)
{
    CLogger log("Refresh");
    if (!raceState)
        return;
    // Both times are copied between Enter and Leave so that they belong together; the state is
    // left again before the query runs.
    raceState->Enter("Refresh");
    const unsigned long long start = raceState->firstStartTime;
    const unsigned long long end = raceState->stopTime;
    raceState->Leave();
    // Only the state's own numbers reach the SQL text.
    CString where = CString("datetime >= %").Arg(start != 0 ? start : NowMs());
    // A stop time of 0 leaves the range open: start 5000 and stop 0 ask for datetime >= 5000 only,
    // while stop 9000 adds the upper bound. Without a start time the range begins now, so earlier
    // rows stay out.
    if (end != 0)
        where += CString(" AND datetime <= % ").Arg(end);
    where += CString(" ORDER BY datetime");
    log.Log(where);
    const QString remembered = ui->logFilter->text();
    // applyFilter reads its text from this field, so it is emptied first: the lap times and column
    // widths are then worked out before the remembered text narrows the view.
    ui->logFilter->clear();
    ui->log->SetSqlFilter(where);
    applyFilter(0, GetRowCount(), CStringArray());
    if (GetRowCount() != 0)
        ui->log->FitColumnsToContents(false);
    if (!remembered.isEmpty() && !keepTextFilterCleared)
    {
        // setText does not emit textEdited, so the handler has to be called by hand for the text
        // to take effect.
        ui->logFilter->setText(remembered);
        on_logFilter_textEdited(remembered);
    }
}

void CLogView::filterFromNow()
{
    // No filter pass follows. If the query leaves the table empty, the next appendRows starts at
    // row 0, where the old lapTimes are neither continued nor kept.
    ui->log->SetSqlFilter(CString("datetime >= %").Arg(NowMs()) + CString(" ORDER BY datetime LIMIT 200000"));
}

// Gives the lap ending with this event, or 0 for none, and moves the competitor's reference in
// times. With a minimum of 20000, passings at 100000, 105000 and 130000 give 0, 0 and 30000: the
// second is too quick and leaves the reference at 100000. Events must come in time order.
unsigned long long CLogView::LapOf(const CEvent& event, CLapTimes& times, unsigned long long minLapMs)
{
    const CString key = event.GetCompetitorKey();
    unsigned long long* previous = times.Find(key);
    if (!previous)
    {
        times.Add(key, event.time);
        return 0;
    }
    // A reference of 0 counts as none; otherwise the whole clock value would come out as a lap.
    if (*previous == 0)
    {
        *previous = event.time;
        return 0;
    }
    // A passing older than the reference (one that arrived late) has no lap of its own.
    if (event.time < *previous)
        return 0;
    const unsigned long long lap = event.time - *previous;
    // Laps of 2^32 ms (about 49.7 days) or more are not held against the minimum. A lap exactly as
    // long as the minimum counts.
    if (minLapMs != 0 && (lap >> 32) == 0 && lap < minLapMs)
        return 0; // too quick: the earlier passing stays the reference
    *previous = event.time;
    return lap;
}

void CLogView::updateLapTime(int row, CRow& values, const CEvent& event)
{
    // LapOf has to run even when the stored value turns out right, because it also advances
    // lapTimes for the rows below. Rows from appendRows already carry the same result, so they
    // normally cause no second write.
    const unsigned long long lap = LapOf(event, lapTimes, MinLapMs());
    if (values["laptime"].toUInt64() == lap)
        return;
    CRow changed(values);
    changed["laptime"] = CVariant(lap);
    ui->log->Update(row, changed, true);
}

// Works through rows first to end - 1, bringing lap times up to date and setting visibility. A
// pass from row 0 starts lapTimes afresh; any other continues them, so it must begin where the
// last one ended. A filter text takes precedence over uids.
void CLogView::applyFilter(unsigned first, unsigned end, const CStringArray& uids)
{
    const CString filter = LowerFilterText(toCString(ui->logFilter->text()));
    const bool sfOnly = ui->sfPassingsFilter->isChecked();
    if (first == 0)
        lapTimes.Clear();
    CTableEditor* editor = ui->log;
    if (end > editor->GetRowCount())
        end = editor->GetRowCount();
    if (first >= end)
        return;
    // The lap times a pass stores go in one commit.
    std::unique_ptr<CDataBaseTransaction> transaction;
    // Without a connected table the pass still runs, just without a transaction.
    CDataBaseHelper* table = editor->GetModel().GetTable();
    if (table && table->GetDataBase() && table->IsConnected())
        transaction.reset(new CDataBaseTransaction(table->GetDataBase()));
    CEventWidget widget(nullptr, false);
    CRows& rows = editor->GetRowsRef();
    const int eventColumn = rows.Header().IndexOf(CString("event"));
    // One event for the pass: each read clears it, and a competitor's thirty texts are not
    // built and freed again for every row.
    CEvent event;
    for (unsigned r = first; r < end; ++r)
    {
        ReadRowEvent(rows.data[r], event);
        bool matches = true;
        if (filter.IsEmpty())
        {
            // With neither a text nor uids, every row matches.
            if (uids.count != 0)
            {
                matches = false;
                for (unsigned i = 0; i < uids.count && !matches; ++i)
                    matches = event.competitor.uid == uids.data[i];
            }
        }
        else if (eventColumn >= 0)
        {
            // The text is matched against what the event widget makes of the row, not against the
            // raw column value.
            widget.setValue(int(r), rows.data[r].GetColumn(eventColumn));
            matches = LowerFilterText(widget.text()).Contains(filter);
        }
        bool startFinish = false;
        // Done for hidden rows as well: skipping one would leave the competitor's next lap
        // measured from too early a passing.
        if (IsLogStartFinish(event))
        {
            // The model's row itself: updateLapTime copies it only when the lap time changes.
            updateLapTime(int(r), rows.data[r], event);
            startFinish = true;
        }
        // Only passings can be hidden; events of other types stay visible whatever the filters
        // say.
        const bool visible = event.type != CEvent::Passing || (matches && (!sfOnly || startFinish));
        editor->SetRowVisible(int(r), visible);
    }
    if (transaction && transaction->IsActive())
        transaction->Commit();
}

void CLogView::filterCompetitors(const CStringArray& uids)
{
    // The same choice again costs no new pass. Editing the filter text empties competitorList, so
    // the choice can be applied again after that.
    if (uids == competitorList)
        return;
    competitorList = uids;
    ui->logFilter->clear();
    applyFilter(0, GetRowCount(), uids);
    // Set after the pass, since applyFilter would take the dash as filter text and disregard the
    // uids. setText emits no textEdited, so competitorList survives.
    ui->logFilter->setText(QStringLiteral("-"));
}

void CLogView::on_logFilter_textEdited(QString)
{
    CLogger log("on_logFilter_textEdited");
    competitorList.Clear();
    applyFilter(0, GetRowCount(), CStringArray());
    emit setScrollToBottom(false);
}

void CLogView::on_sfPassingsFilter_toggled(bool)
{
    CLogger log("on_sfPassingsFilter_toggled");
    applyFilter(0, GetRowCount(), CStringArray());
}

// ---- Appending ----

bool CLogView::StoreBatch(CDataBaseHelper* table, CRows& stored, CString& error)
{
    // Stores all rows or none. On failure some rows in stored may already hold keys that were
    // rolled back, so the caller must drop them and keep its own copy.
    CDataBase* db = table->GetDataBase();
    CDataBaseTransaction transaction(db);
    if (!transaction.IsActive())
    {
        error = db->GetLastError();
        return false;
    }
    // Stays -1 when the table has no auto-increment column; the rows then get no key written back.
    int key = -1;
    const CRow& header = stored.Header();
    for (unsigned c = 0; c < header.count && key < 0; ++c)
        if (header.data[c].IsAutoIncrement())
            key = int(c);
    for (unsigned i = 0; i < stored.count; ++i)
    {
        if (!table->Insert(stored.data[i]))
        {
            error = table->GetLastError();
            return false; // the transaction takes the batch back
        }
        // Read right after its own insert, as the next one replaces it. The rows go into the model
        // without being queried again, so this is where they get their key.
        if (key >= 0)
            stored.data[i].GetValue(key) = CVariant(table->GetLastInsertId());
    }
    if (!transaction.Commit())
    {
        error = db->GetLastError();
        return false;
    }
    return true;
}

// Logs each failure but shows the box once until a batch is stored or bind drops the pending rows.
// pendingRows must be set before the call, as its count is logged.
void CLogView::WarnStoreFailure(const CString& error)
{
    CLogger log("appendRows");
    log.LogError(
        CString("Log rows not stored, % kept for the next call: %").Arg(pendingRows.count).Arg(error));
    if (storeWarningShown)
        return;
    // Set first: the event pump may run again inside the box's loop.
    storeWarningShown = true;
    showWarning(nullptr, tr("Error"),
                tr("Passings could not be stored in the event log; they are kept and stored "
                   "with the next ones. Error = %1")
                    .arg(toQString(error)));
}

void CLogView::appendRows(CRows& rows, bool scroll)
{
    // Sorts the caller's rows in place. The merged batch needs sorting again only when kept rows
    // were put in front.
    rows.Sort();
    CTableEditor* editor = ui->log;
    CDataBaseHelper* table = editor->GetModel().GetTable();

    // Rows kept from failed calls go first, all in time order.
    CRows batch;
    batch.Append(pendingRows);
    batch.Append(rows);
    if (pendingRows.count != 0)
        batch.Sort();
    // Checked on the merged batch, so a call without new rows still retries the kept ones.
    if (batch.count == 0)
        return;
    if (!table || !table->GetDataBase() || !table->IsConnected())
    {
        // Assigned, not appended: the batch already contains the rows kept earlier, which would
        // otherwise be stored twice.
        pendingRows = batch;
        WarnStoreFailure(CString("No event database is open"));
        return;
    }

    // The rows as the table holds them, their lap times continued from the rows shown.
    const unsigned first = editor->GetRowCount();
    CRows stored;
    // Set before the rows go in; StoreBatch finds the key column through this header.
    stored.SetHeader(editor->GetModel().GetColumns());
    // A copy, because applyFilter below runs the same rows through lapTimes again. With reference
    // 100000, a passing at 130000 gives 30000 here; had lapTimes itself moved on, the second pass
    // would get 0 and overwrite it. A failed store also leaves lapTimes untouched.
    CLapTimes times;
    if (first != 0)
        times = lapTimes;
    const unsigned long long minLapMs = MinLapMs();
    for (unsigned i = 0; i < batch.count; ++i)
    {
        // Each batch row is appended, readable or not, so index i means the same row in both
        // lists. An unreadable one is stored without a computed lap time.
        stored.Append(batch.data[i]);
        CEvent event;
        if (ReadRowEvent(batch.data[i], event) && IsLogStartFinish(event))
            stored.data[i]["laptime"] = CVariant(LapOf(event, times, minLapMs));
    }

    CString error;
    if (!StoreBatch(table, stored, error))
    {
        pendingRows = batch;
        WarnStoreFailure(error);
        return;
    }
    // Only after the commit are the kept rows let go and the warning box armed again.
    pendingRows.RemoveAll();
    storeWarningShown = false;
    editor->GetModel().AppendStoredRows(stored);
    // Only the new rows are passed: this moves lapTimes past them and applies the current filter
    // text and start/finish choice to them.
    applyFilter(first, editor->GetRowCount(), CStringArray());
    // The first rows of a run size the columns; later ones only widen them, and only they are
    // measured: the rows before them fit already.
    if (first == 0)
        editor->FitColumnsToContents(false);
    else
        editor->FitColumnsToRows(int(first), int(editor->GetRowCount()));
    if (scroll)
        editor->ScrollToBottom();
}
