// The participant tables: short numbers completing transponder codes, rental participants bound
// to one rental car each, the bulk actions on selected rows, a renamed racing group followed
// into the competitors and the schedule, participant rows found and changed by data source, and
// competitor changes sent on to the slaves and the decoders. GUI thread only. Their filters are
// in CApplicationParticipantFilters.cpp, the moves by drag and drop in
// CApplicationParticipantMoves.cpp.

#include "timing/window/CApplication.h"

#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"
#include "common/base/Checksum.h"
#include "common/database/CDataBaseHelper.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/race/CEvents.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "common/widgets/WaitCursor.h"
#include "timing/dialogs/CSelectCompetitorTable.h"
#include "timing/dialogs/CSelectQualifyGroup.h"
#include "timing/participants/CSelectCompetitor.h"
#include "timing/participants/ParticipantCells.h"
#include "ui_CApplication.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

using namespace participantcells;

namespace
{

// Empties the cell, keeping its type; false when the row has no such column.
bool ClearCell(CRow& row, const char* name)
{
    const int at = row.IndexOf(CString(name));
    if (at < 0)
        return false;
    CVariant& cell = row.GetValue(at);
    const bool had = cell.HasValue();
    cell = CVariant(static_cast<CVariant::VariantType>(cell.GetType()));
    return had;
}

// Sets the cell when the row has the column (a table without it keeps nothing of it).
void SetCell(CRow& row, const char* name, const CVariant& value)
{
    const int at = row.IndexOf(CString(name));
    if (at >= 0)
        row.GetValue(at) = value;
}

// The index of the first row whose column holds exactly the text; -1 when none.
int FindText(CTableEditor* editor, const char* column, const CString& text)
{
    CRows& rows = editor->GetRowsRef();
    const CString name(column);
    for (unsigned i = 0; i < rows.count; ++i)
    {
        const int at = rows.data[i].IndexOf(name);
        if (at >= 0 && rows.data[i].GetValue(at).toString() == text)
            return static_cast<int>(i);
    }
    return -1;
}

// Row index by text, the first row of each non-empty text only.
typedef std::unordered_map<std::string, unsigned> CFirstRowIndex;

CFirstRowIndex IndexFirstRows(const CRows& rows, const char* column)
{
    CFirstRowIndex index;
    const CString name(column);
    for (unsigned i = 0; i < rows.count; ++i)
    {
        const int at = rows.data[i].IndexOf(name);
        if (at < 0)
            continue;
        const CString text = rows.data[i].GetValue(at).toString();
        if (text.IsNotEmpty())
            index.emplace(std::string(text.c_str()), i);
    }
    return index;
}

const unsigned kNoRow = ~0u;

} // namespace

// ---- Short numbers ----

void CApplication::competitorAfterEditor(int, CRow&, CRow& newRow, bool& allow)
{
    CLogger log("competitorAfterEditor");
    allow = true;
    if (ui->disableTransponderDb->isChecked())
        return;
    CTableEditor* transponders = ui->transponders;
    const CString shortNumber = Text(newRow, "shortnumber");
    if (shortNumber.IsNotEmpty())
    {
        const int found = FindText(transponders, "shortnumber", shortNumber);
        if (found >= 0)
        {
            SetCell(
                newRow, "transponder_1",
                CVariant(Text(transponders->GetRowsRef()[static_cast<unsigned>(found)], "transponder_1")));
            return;
        }
    }
    const CString code = Text(newRow, "transponder_1");
    if (code.IsEmpty())
        return;
    const int found = FindText(transponders, "transponder_1", code);
    if (found >= 0)
        SetCell(newRow, "shortnumber",
                CVariant(Text(transponders->GetRowsRef()[static_cast<unsigned>(found)], "shortnumber")));
}

void CApplication::updateTransponderShortNumbers()
{
    if (ui->disableTransponderDb->isChecked())
        return;
    CLogger log("updateTransponderShortNumbers");
    CTableEditor* competitors = ui->competitors;
    const CRows& transponders = ui->transponders->GetRowsRef();
    const CFirstRowIndex byShortNumber = IndexFirstRows(transponders, "shortnumber");
    const CFirstRowIndex byCode = IndexFirstRows(transponders, "transponder_1");
    // One transaction for the whole pass; a row that fails is left out alone.
    CDataBaseTransaction transaction(&competitorDatabase);
    const unsigned n = competitors->GetRowCount();
    for (unsigned i = 0; i < n; ++i)
    {
        CRow row = competitors->GetRow(static_cast<int>(i));
        const CString code = Text(row, "transponder_1");
        const CString shortNumber = Text(row, "shortnumber");
        if (shortNumber.IsNotEmpty())
        {
            const auto found = byShortNumber.find(std::string(shortNumber.c_str()));
            if (found != byShortNumber.end())
            {
                const CRow& transponder = transponders.data[found->second];
                SetCell(row, "transponder_1", CVariant(Text(transponder, "transponder_1")));
                SetCell(row, "shortnumber", CVariant(shortNumber));
                competitors->Update(static_cast<int>(i), row, false);
                continue;
            }
        }
        if (code.IsEmpty())
            continue;
        const auto found = byCode.find(std::string(code.c_str()));
        if (found == byCode.end())
            continue;
        const CString known = Text(transponders.data[found->second], "shortnumber");
        // An empty short number would be left unwritten anyway.
        if (known == shortNumber || known.IsEmpty())
            continue;
        SetCell(row, "shortnumber", CVariant(known));
        competitors->Update(static_cast<int>(i), row, false);
    }
    if (transaction.IsActive() && !transaction.Commit())
        log.LogError(CString("Short numbers not committed"));
}

CString CApplication::getShortNumber(const CVariant& transponder)
{
    const CString code = transponder.toString();
    if (code.IsEmpty())
        return CString();
    CTableEditor* transponders = ui->transponders;
    const int found = FindText(transponders, "transponder_1", code);
    return found < 0 ? CString()
                     : Text(transponders->GetRowsRef()[static_cast<unsigned>(found)], "shortnumber");
}

// ---- Rental participants and their cars ----

void CApplication::updateFixedDefaults(int)
{
    CLogger log("updateFixedDefaults");
    CStringArray items;
    items.Append(CString("|0"), 1);
    const CRows& cars = ui->fixedCounters->GetRowsRef();
    for (unsigned i = 0; i < cars.count; ++i)
        items.Append(CString("%|%").Arg(CVariant(Text(cars.data[i], "description")),
                                        CVariant(Number(cars.data[i], "uid"))),
                     1);
    CComboItems choices;
    choices.Add(CString("fixed_uid"), items);
    ui->fixed->SetComboItems(choices);
}

void CApplication::fixedBeforeRowEditor(int, bool& allowEdit)
{
    CLogger log("fixedBeforeRowEditor");
    if (ui->fixedCounters->IsEmpty())
    {
        allowEdit = false;
        return;
    }
    updateFixedDefaults(-1);
    allowEdit = true;
}

void CApplication::fixedAfterRowEditor(int, CRow&, CRow& newRow, bool& allow)
{
    CLogger log("fixedAfterRowEditor");
    CTableEditor* counters = ui->fixedCounters;
    if (counters->IsEmpty())
    {
        allow = false;
        return;
    }
    const unsigned long long car = Number(newRow, "fixed_uid");
    const CRows& cars = counters->GetRowsRef();
    int found = -1;
    for (unsigned i = 0; car != 0 && i < cars.count && found < 0; ++i)
        if (Number(cars.data[i], "uid") == car)
            found = static_cast<int>(i);
    if (found < 0)
    {
        ClearCell(newRow, "transponder_1");
        ClearCell(newRow, "transponder_2");
        ClearCell(newRow, "number");
        allow = true;
        return;
    }
    unbindFixed(newRow);
    // The car's row again: unbinding went through the editors.
    const CRow carRow = counters->GetRow(found);
    for (const char* column : {"transponder_1", "transponder_2", "number"})
        SetCell(newRow, column, CVariant(Text(carRow, column)));
    if (Text(newRow, "class").IsEmpty())
        SetCell(newRow, "class", CVariant(Text(carRow, "class")));
    allow = true;
}

void CApplication::unbindFixed(const CRow& row)
{
    const unsigned long long car = Number(row, "fixed_uid");
    if (car == 0)
        return;
    CLogger log("unbindFixed");
    const CString uid = Text(row, "uid");
    CTableEditor* fixed = ui->fixed;
    for (unsigned i = 0; i < fixed->GetRowCount(); ++i)
    {
        CRow old = fixed->GetRow(static_cast<int>(i));
        if (Text(old, "uid") == uid || Number(old, "fixed_uid") != car)
            continue;
        CRow unbound(old);
        for (const char* column : {"number", "fixed_uid", "transponder_1", "transponder_2"})
            ClearCell(unbound, column);
        fixed->Update(static_cast<int>(i), old, unbound, true);
    }
}

void CApplication::fixedDoubleClicked(int row, bool& allowEdit)
{
    if (IsGlobalLogOn())
        LogGlobalLine(CString("Fixed clicked: %").Arg(row));
    allowEdit = true;
}

// ---- Bulk actions on selected rows ----

bool CApplication::askBulkQuestion(CTableEditor* editor, const QString& text)
{
    if (editor->GetSelectedRowIndexes().count == 0)
        return false;
    return askQuestion(this, tr("Question"), text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void CApplication::on_clearFixedCompetitors_clicked()
{
    CLogger log("on_clearFixedCompetitors_clicked");
    CTableEditor* fixed = ui->fixed;
    if (!askBulkQuestion(fixed, tr("Unbind selected competitors?")))
        return;
    const CArray<unsigned int> selected = fixed->GetSelectedRowIndexes();
    for (unsigned s = 0; s < selected.count; ++s)
    {
        const int i = static_cast<int>(selected[s]);
        CRow old = fixed->GetRow(i);
        CRow unbound(old);
        for (const char* column : {"number", "fixed_uid", "transponder_1", "transponder_2"})
            ClearCell(unbound, column);
        fixed->Update(i, old, unbound, true);
    }
}

void CApplication::on_clearTransponderCompetitors_clicked()
{
    clearCompetitorData(ui->transponders, true);
}

void CApplication::clearCompetitorData(CTableEditor* editor, bool clearNumber)
{
    CLogger log("clearCompetitorData");
    if (!askBulkQuestion(editor, QStringLiteral("Clear selected transponder(s) competitor data?")))
        return;
    const CArray<unsigned int> selected = editor->GetSelectedRowIndexes();
    for (unsigned s = 0; s < selected.count; ++s)
    {
        const int i = static_cast<int>(selected[s]);
        CRow old = editor->GetRow(i);
        CRow cleared(old);
        bool changed = clearNumber && ClearCell(cleared, "number");
        for (const char* column : {"competitor_uid", "firstname", "surname", "nationality", "class",
                                   "racinggroup", "qualify", "heat"})
            changed = ClearCell(cleared, column) || changed;
        // A table without these columns (or with them empty already) is left as it is.
        if (changed)
            editor->Update(i, old, cleared, true);
    }
}

void CApplication::clearCompetitorTransponders()
{
    CLogger log("clearCompetitorTransponders");
    CTableEditor* competitors = ui->competitors;
    if (!askBulkQuestion(competitors, tr("Clear transponders from selected competitors?")))
        return;
    const CArray<unsigned int> selected = competitors->GetSelectedRowIndexes();
    for (unsigned s = 0; s < selected.count; ++s)
    {
        const int i = static_cast<int>(selected[s]);
        CRow old = competitors->GetRow(i);
        CRow cleared(old);
        for (const char* column : {"transponder_1", "transponder_2", "shortnumber"})
            SetCell(cleared, column, CVariant(CString()));
        competitors->Update(i, old, cleared, true);
    }
    competitors->ResetView();
}

namespace
{
// "FALSE" in the column's own type: false in a boolean column, the text in a text column.
void SetFalse(CTableEditor* competitors, const char* column)
{
    const CArray<unsigned int> selected = competitors->GetSelectedRowIndexes();
    for (unsigned s = 0; s < selected.count; ++s)
    {
        const int i = static_cast<int>(selected[s]);
        CRow old = competitors->GetRow(i);
        CRow changed(old);
        const int at = changed.IndexOf(CString(column));
        if (at < 0)
            continue;
        CVariant& cell = changed.GetValue(at);
        const CVariant::VariantType type = static_cast<CVariant::VariantType>(cell.GetType());
        CVariant value(CString("FALSE"));
        value.Convert(type);
        cell.SetValue(value);
        competitors->Update(i, old, changed, true);
    }
    competitors->ResetView();
}
} // namespace

void CApplication::on_competitorClearRegInfo_clicked()
{
    CLogger log("on_competitorClearRegInfo_clicked");
    if (askBulkQuestion(ui->competitors, tr("Unregister selected competitors?")))
        SetFalse(ui->competitors, "registered");
}

void CApplication::on_competitorUnbriefSelected_clicked()
{
    CLogger log("on_competitorUnbriefSelected_clicked");
    if (askBulkQuestion(ui->competitors, tr("Clear briefing from selected competitors?")))
        SetFalse(ui->competitors, "briefing");
}

void CApplication::moveToQualifyGroup()
{
    CLogger log("moveToQualifyGroup");
    QString name;
    CSelectQualifyGroup picker(this, &name);
    if (execDialog(&picker) != QDialog::Accepted)
        return;
    CTableEditor* competitors = ui->competitors;
    const CArray<unsigned int> selected = competitors->GetSelectedRowIndexes();
    for (unsigned s = 0; s < selected.count; ++s)
    {
        const int i = static_cast<int>(selected[s]);
        CRow old = competitors->GetRow(i);
        CRow moved(old);
        SetCell(moved, "qualify", CVariant(toCString(name)));
        competitors->Update(i, old, moved, true);
    }
    if (selected.count != 0)
        competitors->ResetView();
}

// ---- Competitors copied into other tables and into the run ----

namespace
{
// Shows the picker over the table; the chosen row indexes when it was accepted with a choice.
CArray<unsigned int> PickRows(QWidget* parent, CTableEditor* table)
{
    CSelectCompetitor picker(parent);
    if (!picker.SetData(table) || execDialog(&picker) != QDialog::Accepted)
        return CArray<unsigned int>();
    return picker.selection;
}

// The picked competitor's row, its visit count one higher.
void CountVisit(CTableEditor* competitors, unsigned index)
{
    CRow row = competitors->GetRow(static_cast<int>(index));
    const int at = row.IndexOf(CString("visitcount"));
    if (at < 0)
        return;
    CVariant& cell = row.GetValue(at);
    CVariant count(CString("%").Arg(cell.toString().toUInt64() + 1));
    count.Convert(static_cast<CVariant::VariantType>(cell.GetType()));
    cell = count;
    competitors->Update(static_cast<int>(index), row, true);
}
} // namespace

void CApplication::on_findCompetitorToTransponder_clicked()
{
    updateCompetitorInfo(ui->transponders);
}

void CApplication::on_findCompetitorToFixed_clicked()
{
    insertCompetitorInfo(ui->fixed, false);
}

void CApplication::updateCompetitorInfo(CTableEditor* editor)
{
    CLogger log("updateCompetitorInfo");
    const int selected = editor->GetSelectedRow();
    if (selected < 0)
    {
        showWarning(this, tr("Information"), tr("Please select one row"));
        return;
    }
    CTableEditor* competitors = ui->competitors;
    const CArray<unsigned int> chosen = PickRows(this, competitors);
    if (chosen.count == 0)
        return;
    const CRow competitor = competitors->GetRow(static_cast<int>(chosen[0]));
    CRow old = editor->GetRow(selected);
    CRow values(old);
    for (const char* column :
         {"firstname", "surname", "nationality", "email", "chassis", "engine", "class", "racinggroup"})
        SetCell(values, column, CVariant(Text(competitor, column)));
    SetCell(values, "competitor_uid", CVariant(Text(competitor, "uid")));
    CRow result;
    if (editor->ShowRowEditor(values, result))
        editor->Update(selected, old, result, false);
}

void CApplication::insertCompetitorInfo(CTableEditor* editor, bool bindSelected)
{
    CLogger log("insertCompetitorInfo");
    CTableEditor* competitors = ui->competitors;
    const CArray<unsigned int> chosen = PickRows(this, competitors);
    for (unsigned c = 0; c < chosen.count; ++c)
    {
        const CRow competitor = competitors->GetRow(static_cast<int>(chosen[c]));
        CRow values = editor->GetColumns();
        for (const char* column :
             {"firstname", "surname", "nationality", "regid", "email", "class", "racinggroup", "club", "team"})
            SetCell(values, column, CVariant(Text(competitor, column)));
        SetCell(values, "competitor_uid", CVariant(Text(competitor, "uid")));
        if (chosen.count == 1)
        {
            const int selected = editor == ui->fixed && bindSelected ? editor->GetSelectedRow() : -1;
            CRow old;
            if (selected >= 0)
            {
                old = editor->GetRow(selected);
                for (const char* column : {"number", "fixed_uid", "transponder_1", "transponder_2"})
                    SetCell(values, column, CVariant(Text(old, column)));
            }
            CRow result;
            if (!editor->ShowRowEditor(values, result))
                continue;
            if (selected >= 0)
            {
                // The replaced participant keeps its key.
                SetCell(result, "uid", CVariant(Text(old, "uid")));
                editor->Update(selected, old, result, true);
            }
            else
            {
                if (editor == ui->fixed)
                {
                    CRow none;
                    bool allow = true;
                    fixedAfterRowEditor(-1, none, result, allow);
                }
                editor->Insert(result);
            }
        }
        else
            editor->Insert(values);
        // Counted also when storing failed.
        CountVisit(competitors, chosen[c]);
    }
}

void CApplication::on_addCompetitor_clicked()
{
    CLogger log("on_addCompetitor_clicked");
    CSelectCompetitorTable tables(!ui->disableCompetitorDb->isChecked(), !ui->disableTransponderDb->isChecked(),
                                  !ui->disableFixedDb->isChecked(), this);
    execDialog(&tables);
    CTableEditor* editor = nullptr;
    int datasource = 0;
    switch (tables.table)
    {
    case CSelectCompetitorTable::Competitors:
        editor = ui->competitors;
        datasource = 1;
        break;
    case CSelectCompetitorTable::Transponders:
        editor = ui->transponders;
        datasource = 2;
        break;
    case CSelectCompetitorTable::Fixed:
        editor = ui->fixed;
        datasource = 4;
        break;
    default:
        return;
    }
    CSelectCompetitor picker(this);
    if (picker.SetData(editor) && execDialog(&picker) != QDialog::Accepted)
        return;
    const CArray<unsigned int> chosen = picker.selection;
    for (unsigned c = 0; c < chosen.count; ++c)
    {
        const int index = static_cast<int>(chosen[c]);
        CRow row = editor->GetRow(index);
        if (editor == ui->fixed && Text(row, "transponder_1").IsEmpty())
        {
            // A rental participant without a car: its car first.
            CRow values(row);
            for (unsigned i = 0; i < values.GetCount(); ++i)
                values.GetColumn(static_cast<int>(i)).SetEditable(false);
            for (const char* column : {"fixed_uid", "firstname", "surname", "class", "racinggroup"})
            {
                const int at = values.IndexOf(CString(column));
                if (at >= 0)
                    values.GetColumn(at).SetEditable(true);
            }
            updateFixedDefaults(-1);
            if (!editor->EditRow(static_cast<unsigned>(index), values))
                continue;
            row = editor->GetRow(index);
            const unsigned long long car = Number(row, "fixed_uid");
            CTableEditor* counters = ui->fixedCounters;
            int found = -1;
            for (unsigned i = 0; car != 0 && i < counters->GetRowCount() && found < 0; ++i)
                if (Number(counters->GetRowsRef()[i], "uid") == car)
                    found = static_cast<int>(i);
            if (found < 0)
            {
                log.LogError(CString("Can't find fixed counter record?"));
                continue;
            }
            const CRow carRow = counters->GetRow(found);
            for (const char* column : {"transponder_1", "transponder_2", "number"})
                SetCell(row, column, CVariant(Text(carRow, column)));
            editor->Update(index, row, false);
            row = editor->GetRow(index);
        }
        row["datasource"] = CVariant(datasource);
        CEvent event(CEvent::Passing, 0, 0);
        if (!event.competitor.fromRow(row, false))
            continue;
        event.decoderInfo = CEvent::SDecoderInfo(0, 8, 0, 0, 0);
        event.passing.transponder = Number(row, "transponder_1");
        validateEvent(event);
        if (event.passing.transponder == 0)
            continue;
        // A full queue refuses it; the pump reports the refused count.
        g_decoderEvents.Push(event);
        sendSlaveEvent(CSlaveEvent(event));
    }
}

void CApplication::copyCompetitorsToRace()
{
    CLogger log("copyCompetitorsToRace");
    CTableEditor* competitors = ui->competitors;
    const CArray<unsigned int> selected = competitors->GetSelectedRowIndexes();
    for (unsigned s = 0; s < selected.count; ++s)
    {
        CEvent event(CEvent::Passing, 0, 0);
        event.decoderInfo = CEvent::SDecoderInfo(0, 4, 0, 0, 0);
        // The pump finds the competitor by transponder; 0 is pushed too.
        event.passing.transponder = Number(competitors->GetRowsRef()[selected[s]], "transponder_1");
        g_decoderEvents.Push(event);
    }
}

// ---- Racing groups ----

void CApplication::groupChanged(int index, CRow& oldRow, CRow& newRow, bool& allow)
{
    CLogger log("groupChanged");
    setWaitCursor();
    CWaitCursor wait;
    const CString oldName = Text(oldRow, "name");
    const CString newName = Text(newRow, "name");
    if (index >= 0 && oldName != newName && newName.IsNotEmpty())
    {
        // Exactly the rows holding the old name; the group row is not stored when one refuses.
        const CString column("racinggroup");
        for (CTableEditor* editor : {ui->competitors, ui->schedule})
            if (!editor->Update(column, CVariant(oldName), column, CVariant(newName), false))
            {
                log.LogError(CString("Group '%' not renamed in %").Arg(oldName).Arg(editor->GetTableName()));
                allow = false;
                return;
            }
        on_logPanel_currentChanged(3);
    }
    allow = true;
}

// ---- Rows by data source ----

CTableEditor* CApplication::participantEditor(unsigned datasource, bool forUpdate)
{
    switch (datasource)
    {
    case 1:
        return ui->competitors;
    case 2:
        return ui->transponders;
    case 3:
        return forUpdate ? nullptr : ui->fixedCounters;
    case 4:
        return ui->fixed;
    case 6:
        return forUpdate ? nullptr : ui->competitors;
    default:
        return nullptr;
    }
}

CRow CApplication::findCompetitorRow(const CDriver& competitor, unsigned& index)
{
    index = kNoRow;
    CTableEditor* editor = participantEditor(competitor.datasource, false);
    if (!editor)
        return CRow();
    const int found = FindText(editor, "uid", competitor.uid);
    if (found < 0)
        return CRow();
    CRow row = editor->GetRow(found);
    row["datasource"] = CVariant(static_cast<int>(competitor.datasource));
    index = static_cast<unsigned>(found);
    return row;
}

void CApplication::updateCompetitorRow(const CRow& key, CRow& values, bool writeEmpty)
{
    CTableEditor* editor = participantEditor(static_cast<unsigned>(Number(key, "datasource")), true);
    const unsigned long long uid = Number(key, "uid");
    if (!editor || uid == 0)
        return;
    CLogger log("updateCompetitorRow");
    const CVariant keyValue(uid);
    unsigned found = 0;
    if (!editor->FindRow(CString("uid"), keyValue, found))
        return;
    // The stored row under the values: a column the values lack is not written empty.
    CRow merged = editor->GetRow(static_cast<int>(found));
    merged.CopyValuesFrom(values);
    editor->Update(CString("uid"), keyValue, merged, writeEmpty);
}

void CApplication::updateCompetitorColumn(const CRow& key, const CString& column, const CVariant& value)
{
    CTableEditor* editor = participantEditor(static_cast<unsigned>(Number(key, "datasource")), true);
    const unsigned long long uid = Number(key, "uid");
    if (!editor || uid == 0)
        return;
    CLogger log("updateCompetitorColumn");
    editor->Update(CString("uid"), CVariant(uid), column, value, false);
}

void CApplication::clearCompetitorColumn(CRows& rows, const CString& column)
{
    CLogger log("clearCompetitorColumn");
    for (unsigned i = 0; i < rows.count; ++i)
    {
        CRow cleared(rows.data[i]);
        const int at = cleared.IndexOf(column);
        if (at >= 0)
        {
            CVariant& cell = cleared.GetValue(at);
            cell = CVariant(static_cast<CVariant::VariantType>(cell.GetType()));
        }
        else
            cleared[column] = CVariant(CString());
        updateCompetitorRow(rows.data[i], cleared, true);
    }
}

CStringArray CApplication::classNames()
{
    CStringArray names;
    ui->classes->ColumnToArray(CString("name"), names, false);
    return names;
}

CStringArray CApplication::groupNames()
{
    CStringArray names;
    ui->groups->ColumnToArray(CString("name"), names, false);
    return names;
}

bool CApplication::addGroupWithEditor(QString& name)
{
    CLogger log("addGroupWithEditor");
    CRow values = ui->groups->GetColumns();
    if (!ui->groups->InsertWithEditor(values))
        return false;
    name = toQString(Text(values, "name"));
    return true;
}

// ---- Change handlers ----

void CApplication::sendCompetitorEvent(CRow& values, unsigned datasource)
{
    CEvent event(CEvent::CompetitorData, 0, 0);
    // Its source named first, so that reading it logs no unknown source.
    CRow row(values);
    row["datasource"] = CVariant(static_cast<int>(datasource == 0 ? 1 : datasource));
    if (!event.competitor.fromRow(row, false))
        return;
    event.competitor.datasource = datasource;
    sendSlaveEvent(CSlaveEvent(event));
    // Competitor data a decoder delivered are written while the pump runs: not sent back.
    if (pumpIdle && ui->syncCompetitorsWithDecoder->isChecked() && !decoderSyncWarning())
        PushEventToDecoders(event);
}

void CApplication::competitorInserted(int, CRow& values)
{
    CLogger log("competitorInserted");
    sendCompetitorEvent(values, 1);
}

void CApplication::competitorUpdated(int, CRow& values)
{
    CLogger log("competitorUpdated");
    sendCompetitorEvent(values, 1);
}

void CApplication::competitorRemoved(int, CRow& values)
{
    CLogger log("competitorRemoved");
    sendCompetitorEvent(values, 0);
}

void CApplication::championshipRowRemoved(int, CRow& values)
{
    const CString uid = Text(values, "uid");
    // A row without a uid names no championship.
    if (uid.IsEmpty())
        return;
    CLogger log("championshipRowRemoved");
    CTableEditor* events = ui->championshipEvents;
    const CString column("championship_uid");
    for (unsigned left = events->GetRowCount(); left != 0 && events->RemoveRowByValue(column, uid); --left)
    {
    }
}
