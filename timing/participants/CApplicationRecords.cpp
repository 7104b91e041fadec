// Participant rows made from events: a competitor record put into (or moved to) a participant
// table, the double clicks on log, live timing and result rows that open the row actions
// dialog, the unknown competitors of the live run completed from the competitor registry, and
// the registration desk with its ID cards. GUI thread only.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "timing/window/CApplication.h"

#include "common/base/CLogger.h"
#include "common/database/CDatabases.h"
#include "common/race/CLapRecord.h"
#include "common/widgets/CAppFolders.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/WaitCursor.h"
#include "timing/dialogs/CLogView.h"
#include "timing/dialogs/CSelectCompetitorTable.h"
#include "timing/participants/CSelectCompetitor.h"
#include "timing/printing/CCardEditor.h"
#include "timing/race/CLogViewSelectAction.h"
#include "ui_CApplication.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include <vector>

namespace
{

CString Text(const CRow& row, const char* name)
{
    const int at = row.IndexOf(CString(name));
    return at < 0 ? CString() : row.GetValue(at).toString();
}

unsigned long long Number(const CRow& row, const char* name)
{
    const int at = row.IndexOf(CString(name));
    return at < 0 ? 0 : row.GetValue(at).toString().toUInt64();
}

void SetCell(CRow& row, const char* name, const CVariant& value)
{
    const int at = row.IndexOf(CString(name));
    if (at >= 0)
        row.GetValue(at) = value;
}

void ClearCell(CRow& row, const char* name)
{
    const int at = row.IndexOf(CString(name));
    if (at >= 0)
    {
        CVariant& cell = row.GetValue(at);
        cell = CVariant(static_cast<CVariant::VariantType>(cell.GetType()));
    }
}

// Every column read-only but the named ones.
void OnlyEditable(CRow& row, std::initializer_list<const char*> names)
{
    for (unsigned c = 0; c < row.GetCount(); ++c)
        row.GetColumn(static_cast<int>(c)).SetEditable(false);
    for (const char* name : names)
    {
        const int at = row.IndexOf(CString(name));
        if (at >= 0)
            row.GetColumn(at).SetEditable(true);
    }
}

// The competitor filled from a participant row of the given code.
bool FillFromRow(CDriver& competitor, CRow row, int datasource)
{
    row["datasource"] = CVariant(datasource);
    if (!competitor.fromRow(row, false))
        return false;
    competitor.datasource = static_cast<unsigned>(datasource);
    return true;
}

const unsigned kNoRow = ~0u;

} // namespace

bool CApplication::editChangeOrInsert(CDriver& competitor, int type, CTableEditor* table)
{
    CLogger log("editChangeOrInsert");
    if (!table)
        return false;
    if (competitor.datasource == 5)
    {
        // A rental car without participant: a participant without a car drives it, or a new one.
        const CRow header = table->GetColumns();
        const int carColumn = header.IndexOf(CString("fixed_uid"));
        CRows unbound(carColumn >= 0 ? header.WithoutColumns(carColumn, 1) : header);
        std::vector<int> rowNumbers;
        for (unsigned i = 0; i < table->GetRowCount(); ++i)
        {
            const CRow row = table->GetRow(static_cast<int>(i));
            if (Number(row, "fixed_uid") != 0)
                continue;
            unbound.Append(carColumn >= 0 ? row.WithoutColumns(carColumn, 1) : row);
            rowNumbers.push_back(static_cast<int>(i));
        }
        if (!rowNumbers.empty())
        {
            CSelectCompetitor picker(this);
            if (picker.SetRows(unbound) && execDialog(&picker) == QDialog::Accepted &&
                picker.selection.count > 0)
            {
                const int index = rowNumbers[picker.selection[0]];
                CRow row = table->GetRow(index);
                SetCell(row, "number", CVariant(competitor.number));
                SetCell(row, "fixed_uid", CVariant(competitor.uid.toUInt()));
                SetCell(row, "transponder_1", CVariant(competitor.transponder_1));
                SetCell(row, "transponder_2", CVariant(competitor.transponder_2));
                table->Update(index, row, false);
                return FillFromRow(competitor, table->GetRow(index), 4);
            }
        }
        log.Log(CString("Add-fixed: uid=%, transponder=%, name=%")
                    .Arg(competitor.uid)
                    .Arg(competitor.transponder_1)
                    .Arg(competitor.firstname));
        CRow values = table->GetColumns();
        SetCell(values, "fixed_uid", CVariant(competitor.uid.toUInt()));
        SetCell(values, "transponder_1", CVariant(competitor.transponder_1));
        SetCell(values, "transponder_2", CVariant(competitor.transponder_2));
        SetCell(values, "number", CVariant(competitor.number));
        OnlyEditable(values, {"firstname", "surname", "class", "racinggroup"});
        CRow result;
        if (!table->ShowRowEditor(values, result))
            return false;
        CRow stored;
        if (!table->Insert(result, stored))
            return false;
        return FillFromRow(competitor, stored, 4);
    }

    const int code = static_cast<int>(competitor.datasource);
    CRow result;
    bool haveResult = false;
    if (type == code)
    {
        int found = -1;
        const CRows& rows = table->GetRowsRef();
        for (unsigned i = 0; i < rows.count && found < 0; ++i)
            if (Text(rows.data[i], "uid") == competitor.uid)
                found = static_cast<int>(i);
        if (found >= 0)
        {
            CRow values = table->GetRow(found);
            if (code == 2)
                OnlyEditable(values, {"number", "firstname", "surname", "class", "racinggroup"});
            else if (code == 4)
                OnlyEditable(values, {"fixed_uid", "firstname", "surname", "class", "racinggroup"});
            else if (code != 1)
                return false;
            if (code == 4)
                updateFixedDefaults(-1);
            if (table->EditRow(static_cast<unsigned>(found), values))
            {
                result = table->GetRow(found);
                haveResult = true;
                if (code == 4)
                {
                    // The participant's car may have changed: its codes and number follow it.
                    CRow none;
                    bool allow = true;
                    fixedAfterRowEditor(-1, none, result, allow);
                    table->Update(found, result, false);
                    result = table->GetRow(found);
                }
            }
            else if (code != 1 && code != 4)
                return false;
        }
    }
    if (!haveResult)
    {
        CSelectCompetitor picker(this);
        if (picker.SetData(table) && execDialog(&picker) == QDialog::Accepted && picker.selection.count > 0)
        {
            const int chosen = static_cast<int>(picker.selection[0]);
            CRow row = table->GetRow(chosen);
            SetCell(row, "transponder_1", CVariant(competitor.transponder_1));
            SetCell(row, "transponder_2", CVariant(competitor.transponder_2));
            table->Update(chosen, row, false);
            const CString chosenUid = Text(table->GetRow(chosen), "uid");
            competitor.transponder_1 = CString();
            competitor.transponder_2 = CString();
            unsigned previousIndex = kNoRow;
            const CRow previous = findCompetitorRow(competitor, previousIndex);
            // The chosen row itself keeps what it was just given.
            const bool same = type == code && Text(previous, "uid") == chosenUid;
            if (previousIndex != kNoRow && !same)
            {
                CRow emptied(previous);
                SetCell(emptied, "transponder_1", CVariant(CString()));
                SetCell(emptied, "transponder_2", CVariant(CString()));
                if (type == 4)
                {
                    SetCell(emptied, "number", CVariant(CString()));
                    SetCell(emptied, "fixed_uid", CVariant(CString()));
                }
                updateCompetitorRow(previous, emptied, true);
            }
            table->EditRow(static_cast<unsigned>(chosen));
            result = table->GetRow(chosen);
            haveResult = true;
        }
        else if (type != 4)
        {
            CRow values = table->GetColumns();
            SetCell(values, "transponder_1", CVariant(competitor.transponder_1));
            SetCell(values, "transponder_2", CVariant(competitor.transponder_2));
            CRow accepted;
            if (!table->ShowRowEditor(values, accepted))
                return false;
            if (type == code)
            {
                // A code belongs to one row of a table: whoever held it gives it up first.
                for (const CString& codeText : {competitor.transponder_1, competitor.transponder_2})
                {
                    if (codeText.IsEmpty())
                        continue;
                    for (unsigned i = 0; i < table->GetRowCount(); ++i)
                    {
                        CRow old = table->GetRow(static_cast<int>(i));
                        CRow changed(old);
                        bool holds = false;
                        for (const char* column : {"transponder_1", "transponder_2"})
                            if (Text(old, column) == codeText)
                            {
                                ClearCell(changed, column);
                                holds = true;
                            }
                        if (holds)
                            table->Update(static_cast<int>(i), old, changed, true);
                    }
                }
            }
            CRow stored;
            if (!table->Insert(accepted, stored))
                return false;
            result = stored;
            haveResult = true;
        }
    }
    if (!haveResult || !FillFromRow(competitor, result, type))
        return false;
    if (type == 1)
        updateTransponderShortNumbers();
    return true;
}

void CApplication::logDoubleClickedX(int row, bool& allowEdit)
{
    CLogger log("logDoubleClickedX");
    CLogView* view = ui->log;
    CRow logRow = view->GetRow(row);
    CEvent event;
    if (!ReadEventFromRow(logRow, event))
        return;
    allowEdit = true;
    if (event.type == CEvent::CompetitorData)
    {
        ui->tabWidget->setCurrentIndex(1);
        allowEdit = false;
        return;
    }
    CDriver& record = event.competitor;
    int code = static_cast<int>(record.datasource);
    if (event.type == CEvent::Passing)
    {
        if (record.IsEmpty())
            record.transponder_1 = CString::fromUInt64(event.passing.transponder);
        if (code == 0 || record.firstname.IsEmpty())
        {
            CSelectCompetitorTable tables(!ui->disableCompetitorDb->isChecked(),
                                          !ui->disableTransponderDb->isChecked(),
                                          !ui->disableFixedDb->isChecked(), this);
            execDialog(&tables);
            code = static_cast<int>(tables.table);
            if (code == 0)
                return;
        }
    }
    bool done = false;
    switch (code)
    {
    case 1:
        done = editChangeOrInsert(record, 1, ui->competitors);
        break;
    case 2:
        done = editChangeOrInsert(record, 2, ui->transponders);
        break;
    case 3:
        done = editChangeOrInsert(record, 3, ui->fixedCounters);
        break;
    case 5:
        done = editChangeOrInsert(record, 4, ui->fixed);
        break;
    case 4:
    {
        const bool gridEntry = event.decoderInfo.location == 8 && record.transponder_1.IsEmpty();
        done = editChangeOrInsert(record, 4, ui->fixed);
        if (!done)
            return;
        if (gridEntry)
        {
            // The participant got a car: its grid entry becomes a passing of that car, in the
            // live run and in the log, so that a replay of the log gives the same run.
            event.passing.transponder = record.transponder_1.toUInt64();
            raceState.handleEvent(event);
            if (WriteEventToRow(event, logRow))
                view->Update(row, logRow);
            timerStamp = 0;
        }
        break;
    }
    default:
        return;
    }
    if (!done)
        return;
    updateLogRows(raceState.startTime, record);
    allowEdit = false;
}

void CApplication::editTimerRow(int row, bool& allowEdit)
{
    CLogger log("editTimerRow");
    CLapRecord record;
    if (row < 0 || !raceState.GetLapRecord(static_cast<unsigned>(row), record))
        return;
    CEvent event(CEvent::Passing, raceState.Now(), 0);
    CRow timerRow = ui->timer->GetRow(row);
    if (!event.competitor.fromRow(timerRow, false))
        return;
    const CDriver& competitor = event.competitor;
    event.passing.transponder =
        (competitor.transponder_1.IsNotEmpty() ? competitor.transponder_1 : competitor.transponder_2)
            .toUInt64();
    allowEdit = false;
    CLogViewSelectAction dialog(this, &raceState, &event, this, &appFolders, ui->log->GetTableEditor(),
                                ui->competitors, ui->transponders, ui->fixed, ui->fixedCounters, false);
    dialog.show();
    execDialog(&dialog);
    if (dialog.participantsChanged)
    {
        updateTransponderShortNumbers();
        ui->log->UpdateCompetitorRecords(event.competitor, dialog.competitorAssigned, false);
        raceState.ResetLapRecordTimestamp(static_cast<unsigned>(row));
    }
    else if (dialog.eventEdited)
        emit ui->log->raceStateChanged();
}

void CApplication::editResultRow(int row, bool& allowEdit)
{
    CLogger log("editResultRow");
    CLapRecord record;
    if (row < 0 || !shownRaceState.GetLapRecord(static_cast<unsigned>(row), record))
        return;
    CEvent event(CEvent::Passing, shownRaceState.Now(), 0);
    event.competitor = record.competitor;
    const CDriver& competitor = event.competitor;
    event.passing.transponder =
        (competitor.transponder_1.IsNotEmpty() ? competitor.transponder_1 : competitor.transponder_2)
            .toUInt64();
    allowEdit = false;
    CLogViewSelectAction dialog(this, &shownRaceState, &event, this, &appFolders,
                                ui->selectedLog->GetTableEditor(), ui->competitors, ui->transponders,
                                ui->fixed, ui->fixedCounters, true);
    dialog.show();
    execDialog(&dialog);
    if (dialog.timeStampEdit)
        allowEdit = true;
    else if (dialog.participantsChanged)
    {
        updateTransponderShortNumbers();
        ui->selectedLog->UpdateCompetitorRecords(record.competitor, dialog.competitorAssigned, false);
    }
    else if (dialog.eventEdited)
        emit ui->selectedLog->raceStateChanged();
}

void CApplication::timerClicked(int)
{
    CLogger log("timerClicked");
    CTableEditor* timer = ui->timer;
    const CArray<unsigned int> selected = timer->GetSelectedRowIndexes();
    if (selected.count != 1)
        return;
    ui->competitorNumber->setText(toQString(Text(timer->GetRow(static_cast<int>(selected[0])), "number")));
}

void CApplication::findMissingCompetitorData()
{
    CLogger log("findMissingCompetitorData");
    CArray<CLapRecord> records;
    raceState.GetLapRecords(records);
    unsigned unknown = 0;
    for (unsigned i = 0; i < records.count; ++i)
        unknown += records[i].competitor.datasource == 0;
    if (unknown == 0)
        return;
    if (askQuestion(this, tr("Question"), tr("Add missing competitor data (%1 records)?").arg(unknown),
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    setWaitCursor();
    CWaitCursor wait;
    CTableEditor* competitors = ui->competitors;
    unsigned inserted = 0;
    for (unsigned i = 0; i < records.count; ++i)
    {
        CDriver competitor = records[i].competitor;
        if (competitor.datasource != 0)
            continue;
        // One lookup at a time: a competitor the registry does not know is skipped.
        if (!competitor.LoadFromServer())
            continue;
        competitor.racinggroup = raceState.group;
        CRow row = competitors->GetColumns();
        row.CopyValuesFrom(competitor.toRow());
        inserted += competitors->Insert(row);
    }
    if (inserted == 0)
        return;
    updateTransponderShortNumbers();
    ui->log->UpdateCompetitorRecords(CDriver(), true, false);
}

// ---- The registration desk ----

namespace
{

// The first row whose column, read as a number, is the transponder; -1 for none.
int RowHolding(CTableEditor* table, const char* column, unsigned long long transponder)
{
    const CRows& rows = table->GetRowsRef();
    for (unsigned i = 0; i < rows.count; ++i)
        if (Number(rows.data[i], column) == transponder)
            return static_cast<int>(i);
    return -1;
}

} // namespace

void CApplication::registrationDeskStep()
{
    if (registrationTransponder == 0)
        return;
    CLogger log("registrationDeskStep");
    // Taken before any form opens: a tag held meanwhile waits for the tick after the forms close
    // instead of stacking a second form on the open one.
    const unsigned long long transponder = registrationTransponder;
    registrationTransponder = 0;
    const CString number = CString::fromUInt64(transponder);

    CTableEditor* competitors = ui->competitors;
    CStringArray numbers;
    numbers.Append(number, 1);
    CComboItems choices;
    choices.Add(CString("transponder_1"), numbers);
    competitors->SetComboItems(choices);

    bool found = false;
    int row = RowHolding(competitors, "transponder_1", transponder);
    if (row < 0)
        row = RowHolding(competitors, "transponder_2", transponder);
    if (row >= 0)
    {
        competitors->SelectRow(row, true);
        if (ui->printInsteadOfRegister->isChecked())
            on_openCardPrinter_clicked();
        else
            competitors->EditRow(static_cast<unsigned>(row));
        found = true;
    }
    for (CTableEditor* table : {ui->transponders, ui->fixed})
    {
        const int held = RowHolding(table, "transponder_1", transponder);
        if (held < 0)
            continue;
        table->SelectRow(held, true);
        table->EditRow(static_cast<unsigned>(held));
        found = true;
    }
    if (found)
        return;

    if (ui->printInsteadOfRegister->isChecked())
    {
        const CString surname = CString("Transponder %").Arg(number);
        CRow values = competitors->GetColumns();
        SetCell(values, "transponder_1", CVariant(number));
        SetCell(values, "regdate",
                CVariant(
                    toCString(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))));
        SetCell(values, "regid", CVariant(CString().Random(10, false)));
        SetCell(values, "surname", CVariant(surname));
        if (!competitors->Insert(values))
            return;
        const CRows& rows = competitors->GetRowsRef();
        for (unsigned i = 0; i < rows.count; ++i)
            if (Text(rows.data[i], "surname") == surname)
            {
                competitors->SelectRow(static_cast<int>(i), false);
                on_openCardPrinter_clicked();
                break;
            }
        return;
    }

    CDriver record;
    record.transponder_1 = number;
    CSelectCompetitorTable tables(!ui->disableCompetitorDb->isChecked(),
                                  !ui->disableTransponderDb->isChecked(), !ui->disableFixedDb->isChecked(),
                                  this);
    execDialog(&tables);
    switch (tables.table)
    {
    case CSelectCompetitorTable::Competitors:
        editChangeOrInsert(record, 1, ui->competitors);
        break;
    case CSelectCompetitorTable::Transponders:
        editChangeOrInsert(record, 2, ui->transponders);
        break;
    case CSelectCompetitorTable::Fixed:
        editChangeOrInsert(record, 3, ui->fixedCounters);
        break;
    default:
        break;
    }
}

void CApplication::on_openCardPrinter_clicked()
{
    CLogger log("on_openCardPrinter_clicked");
    CTableEditor* competitors = ui->competitors;
    const CArray<unsigned int> selected = competitors->GetSelectedRowIndexes();
    if (selected.count != 1)
    {
        showWarning(this, tr("Information"), tr("Please select one competitor"));
        return;
    }
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("cardPrinter"));
    dialog.setWindowTitle(QString());
    QVBoxLayout* layout = new QVBoxLayout(&dialog);
    CCardEditor* designer = new CCardEditor(nullptr);
    layout->addWidget(designer);
    designer->setImageFolder(userFolderPath(QStringLiteral("pictures/")));
    designer->setPhotoFolder(userFolderPath(QStringLiteral("photos/")));

    const CRow row = competitors->GetRow(static_cast<int>(selected[0]));
    QStringList captions;
    QStringList keys;
    QMap<QString, QString> values;
    for (unsigned c = 0; c < row.GetCount(); ++c)
    {
        const CColumn& column = row.GetColumn(static_cast<int>(c));
        const QString key = toQString(column.GetName());
        captions << toQString(column.GetCaption());
        keys << key;
        values.insert(key, toQString(row.GetValue(static_cast<int>(c)).toString()));
    }
    const QString first = toQString(Text(row, "firstname"));
    const QString last = toQString(Text(row, "surname"));
    captions << tr("Name (F+S)") << tr("Name (S+F)");
    keys << QStringLiteral("name_fs") << QStringLiteral("name_sf");
    values.insert(QStringLiteral("name_fs"), first + QLatin1Char(' ') + last);
    values.insert(QStringLiteral("name_sf"), last + QLatin1Char(' ') + first);

    const QString layoutName = QStringLiteral("settings/cardlayout.lay");
    const QString userLayout = userFolderPath(layoutName);
    designer->loadLayout(fileExists(userLayout) ? userLayout : startFolderPath(layoutName), true);
    designer->setInputFields(captions, keys);
    designer->setInputValues(values);

    if (ui->competitorCardDirectPrinting->isChecked())
    {
        designer->directPrint();
        return;
    }
    dialog.setWindowState(dialog.windowState() | Qt::WindowMaximized);
    execDialog(&dialog);
    designer->saveLayout(userLayout, true);
}
