// The participant tables: short numbers completing transponder codes, rental participants bound
// to one rental car each, the bulk actions on selected rows, a renamed racing group followed
// into the competitors and the schedule, participant rows found and changed by data source, and
// competitor changes sent on to the slaves and the decoders. GUI thread only.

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

namespace
{

// The cell's text; empty for a column the row does not have.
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

// ---- Filters and search ----

namespace
{

typedef std::unordered_set<std::string> CNameSet;

CNameSet SelectedNames(CTableEditor* editor)
{
    CNameSet names;
    const CArray<unsigned int> selected = editor->GetSelectedRowIndexes();
    const CRows& rows = editor->GetRowsRef();
    for (unsigned s = 0; s < selected.count; ++s)
        if (selected[s] < rows.count)
            names.insert(std::string(Text(rows.data[selected[s]], "name").c_str()));
    return names;
}

// Hides the rows whose column text is not among the names; a table without the column has only
// empty texts.
void HideOthers(CTableEditor* table, const char* column, const CNameSet& names)
{
    const CRows& rows = table->GetRowsRef();
    for (unsigned i = 0; i < rows.count; ++i)
        if (names.count(std::string(Text(rows.data[i], column).c_str())) == 0)
            table->SetRowVisible(static_cast<int>(i), false);
}

void FilterTable(CTableEditor* table, QCheckBox* byClass, QCheckBox* byGroup, CTableEditor* classes,
                 CTableEditor* groups)
{
    table->SetAlternateRowAlpha(176);
    const int n = static_cast<int>(table->GetRowCount());
    for (int i = 0; i < n; ++i)
        table->SetRowVisible(i, true);
    if (byClass->isChecked())
    {
        table->SetAlternateRowAlpha(3);
        HideOthers(table, "class", SelectedNames(classes));
    }
    if (byGroup->isChecked())
    {
        table->SetAlternateRowAlpha(3);
        HideOthers(table, "racinggroup", SelectedNames(groups));
    }
}

const int kTagCodeCharacters = 24;
const unsigned kTagCodeBytes = 12;

} // namespace

void CApplication::setCompetitorFilters()
{
    CLogger log("setCompetitorFilters");
    FilterTable(ui->competitors, ui->filterClass, ui->filterGroup, ui->classes, ui->groups);
}

void CApplication::setTransponderFilters()
{
    CLogger log("setTransponderFilters");
    FilterTable(ui->transponders, ui->transponderClassFilter, ui->transponderGroupFilter, ui->classes,
                ui->groups);
}

void CApplication::setFixedFilters()
{
    CLogger log("setFixedFilters");
    FilterTable(ui->fixed, ui->fixedClassFilter, ui->fixedGroupFilter, ui->classes, ui->groups);
}

void CApplication::on_filterClass_clicked()
{
    setCompetitorFilters();
}

void CApplication::on_filterGroup_clicked()
{
    setCompetitorFilters();
}

void CApplication::on_transponderClassFilter_clicked()
{
    setTransponderFilters();
}

void CApplication::on_transponderGroupFilter_clicked()
{
    setTransponderFilters();
}

void CApplication::on_fixedClassFilter_clicked()
{
    setFixedFilters();
}

void CApplication::on_fixedGroupFilter_clicked()
{
    setFixedFilters();
}

void CApplication::on_competitorsSearchFilter_textChanged(const QString& text)
{
    // A keyboard-emulating tag reader types the tag's code: a registration, not a search.
    if (text.size() == kTagCodeCharacters)
    {
        CByteArray bytes;
        bytes.SetHex(toCString(text));
        if (bytes.count == kTagCodeBytes)
        {
            CLogger log("on_competitorsSearchFilter_textChanged");
            registrationTransponder = CalcCrc16Ccitt(bytes);
            log.Log(CString("Registration event: %").Arg(registrationTransponder));
            ui->competitorsSearchFilter->clear();
            return;
        }
    }
    // Folded alike on both sides, so a capital Ł, Ж or Π finds its name.
    const CString needle = toCString(text).Folded();
    CTableEditor* competitors = ui->competitors;
    const CRows& rows = competitors->GetRowsRef();
    for (unsigned i = 0; i < rows.count; ++i)
    {
        bool shown = needle.IsEmpty();
        for (const char* column : {"firstname", "surname", "number"})
            shown = shown || Text(rows.data[i], column).Folded().Contains(needle);
        competitors->SetRowVisible(static_cast<int>(i), shown);
    }
}

void CApplication::setFilters()
{
    CLogger log("setFilters");
    const QWidget* page = ui->tabDatabases->currentWidget();
    const QString name = page ? page->objectName() : QString();
    if (name == QLatin1String("tabCompetitors"))
    {
        const QString text = ui->competitorsSearchFilter->text();
        if (!text.isEmpty())
            on_competitorsSearchFilter_textChanged(text);
        else
            setCompetitorFilters();
    }
    else if (name == QLatin1String("tabTransponders"))
        setTransponderFilters();
    else if (name == QLatin1String("tabFixed"))
        setFixedFilters();
}

void CApplication::on_randomizeCompetitorView_clicked()
{
    CLogger log("on_randomizeCompetitorView_clicked");
    CTableEditor* competitors = ui->competitors;
    // The view's rows only: nothing is written.
    CRows& rows = competitors->GetRowsRef();
    const unsigned n = rows.count;
    for (unsigned k = 0; n != 0 && k < 5 * n; ++k)
    {
        const unsigned a = static_cast<unsigned>(std::rand()) % n;
        const unsigned b = static_cast<unsigned>(std::rand()) % n;
        if (a != b)
            std::swap(rows.data[a], rows.data[b]);
    }
    competitors->ResetView();
    setFilters();
}

// ---- Main page changes ----

void CApplication::on_tabWidget_currentChanged(int)
{
    ui->copyGroupToRun->setText(tr("Prepare"));
    ui->quickStart->setText(tr("Start"));
    ui->quickStop->setText(tr("Stop"));
    const QWidget* page = ui->tabWidget->currentWidget();
    const QString name = page ? page->objectName() : QString();
    if (name == previousMainPage)
        return;
    if (previousMainPage == QLatin1String("tabSetupWiget") ||
        previousMainPage == QLatin1String("selectDatabases"))
    {
        saveTrack();
        SaveSettings();
    }
    previousMainPage = name;
    if (name == QLatin1String("tabGrids"))
    {
        if (!startingUp)
            updateSOView();
    }
    else if (name == QLatin1String("tabParticipants"))
        setFilters();
    else if (name == QLatin1String("tabTimer"))
    {
        ui->copyGroupToRun->setText(tr("Prepare (F6)"));
        // The keys are added to the words, never put in their place: a button of "(F1)" alone
        // does not say what it does.
        ui->quickStart->setText(tr("Start (F1)"));
        ui->quickStop->setText(tr("Stop (ESC)"));
        ui->logPanel->setCurrentIndex(0);
    }
    else if (name == QLatin1String("tabResults"))
    {
        ui->logPanel->setCurrentIndex(1);
        ui->uploadScorit->setVisible(hasSetting(QStringLiteral("scoritKey")) &&
                                     !getSecretSetting(QStringLiteral("scoritKey")).isEmpty());
    }
}

// ---- Moves by drag and drop ----

namespace
{

// The value in the cell's own type; a column the row lacks is added as text.
void SetTyped(CRow& row, const char* name, const CVariant& value)
{
    const int at = row.IndexOf(CString(name));
    if (at < 0)
    {
        row[CString(name)] = value;
        return;
    }
    CVariant& cell = row.GetValue(at);
    CVariant typed(value);
    if (typed.HasValue())
        typed.Convert(static_cast<CVariant::VariantType>(cell.GetType()));
    else
        typed = CVariant(static_cast<CVariant::VariantType>(cell.GetType()));
    cell = typed;
}

// The car's binding written into a participant row.
void BindToCar(CRow& participant, const CRow& car)
{
    SetTyped(participant, "number", CVariant(Text(car, "number")));
    SetTyped(participant, "fixed_uid", CVariant(Number(car, "uid")));
    SetTyped(participant, "transponder_1", CVariant(Text(car, "transponder_1")));
    SetTyped(participant, "transponder_2", CVariant(Text(car, "transponder_2")));
}

bool IsParticipantTable(const CString& title)
{
    return title == CString("competitors") || title == CString("transponders") || title == CString("fixed");
}

} // namespace

void CApplication::moveToSelected(CTableEditor* editor, CTableEditor* names, const char* column,
                                  const char* warning, const QString& question)
{
    const CArray<unsigned int> selected = editor->GetSelectedRowIndexes();
    if (selected.count == 0)
        return;
    const CArray<unsigned int> chosen = names->GetSelectedRowIndexes();
    if (chosen.count != 1)
    {
        showWarning(this, tr("Warning"), QString::fromLatin1(warning));
        return;
    }
    const CString name = Text(names->GetRow(static_cast<int>(chosen[0])), "name");
    if (askQuestion(this, tr("Question"), question.arg(toQString(name)),
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    CLogger log("moveToSelected");
    CWaitCursor wait;
    // The rows by their own uid: the selection's indexes may not survive the first write.
    std::vector<CString> uids;
    for (unsigned s = 0; s < selected.count; ++s)
    {
        const CString uid = Text(editor->GetRow(static_cast<int>(selected[s])), "uid");
        if (uid.IsEmpty())
            log.Log(CString("Row % of % has no uid: not moved").Arg(selected[s]).Arg(editor->GetTableName()));
        else
            uids.push_back(uid);
    }
    const CString target(column);
    for (const CString& uid : uids)
        editor->Update(CString("uid"), CVariant(uid.toUInt64()), target, CVariant(name), false);
    editor->ResetView();
}

void CApplication::moveToSelectedClass(CTableEditor* editor)
{
    moveToSelected(editor, ui->classes, "class", "Please select one class",
                   tr("Move competitors to CLASS '%1' ?"));
}

void CApplication::moveToSelectedGroup(CTableEditor* editor)
{
    moveToSelected(editor, ui->groups, "racinggroup", "Please select one group",
                   tr("Move competitors to GROUP '%1' ?"));
}

void CApplication::droppedToClasses(CString& title, int row, CRows&)
{
    CLogger log("droppedToClasses");
    if (row >= 0)
        ui->classes->SelectRow(row, false);
    if (IsParticipantTable(title))
        if (CTableEditor* source = findChild<CTableEditor*>(toQString(title)))
            moveToSelectedClass(source);
    setCompetitorFilters();
}

void CApplication::droppedToGroups(CString& title, int row, CRows&)
{
    CLogger log("droppedToGroups");
    if (row >= 0)
        ui->groups->SelectRow(row, false);
    if (IsParticipantTable(title))
        if (CTableEditor* source = findChild<CTableEditor*>(toQString(title)))
            moveToSelectedGroup(source);
    setCompetitorFilters();
}

namespace
{
// A class or a group dropped on a participant table: 1 class, 2 group, 0 neither.
int NameDrop(const CString& title, const CRows& rows)
{
    if (rows.count != 1)
        return 0;
    if (title == CString("classes"))
        return 1;
    if (title == CString("groups"))
        return 2;
    return 0;
}
} // namespace

void CApplication::droppedToCompetitors(CString& title, int, CRows& rows)
{
    CLogger log("droppedToCompetitors");
    switch (NameDrop(title, rows))
    {
    case 1:
        moveToSelectedClass(ui->competitors);
        break;
    case 2:
        moveToSelectedGroup(ui->competitors);
        break;
    default:
        break;
    }
}

void CApplication::droppedToTransponders(CString& title, int, CRows& rows)
{
    CLogger log("droppedToTransponders");
    switch (NameDrop(title, rows))
    {
    case 1:
        moveToSelectedClass(ui->transponders);
        break;
    case 2:
        moveToSelectedGroup(ui->transponders);
        break;
    default:
        break;
    }
}

void CApplication::droppedToFixed(CString& title, int row, CRows& rows)
{
    CLogger log("droppedToFixed");
    CTableEditor* fixed = ui->fixed;
    if (title == CString("bestLapTimes"))
    {
        for (unsigned i = 0; i < rows.count; ++i)
        {
            CRow values = fixed->GetColumns();
            SetTyped(values, "firstname", CVariant(Text(rows.data[i], "firstname")));
            SetTyped(values, "surname", CVariant(Text(rows.data[i], "surname")));
            fixed->Insert(values);
        }
        return;
    }
    switch (NameDrop(title, rows))
    {
    case 1:
        moveToSelectedClass(fixed);
        return;
    case 2:
        moveToSelectedGroup(fixed);
        return;
    default:
        break;
    }
    if (title != CString("fixedCounters") || rows.count != 1 || row < 0 ||
        static_cast<unsigned>(row) >= fixed->GetRowCount())
        return;
    CRow old = fixed->GetRow(row);
    CRow bound(old);
    BindToCar(bound, rows.data[0]);
    if (fixed->Update(row, old, bound, true))
        unbindFixed(bound);
}

void CApplication::droppedToFixedCounters(CString& title, int row, CRows& rows)
{
    CLogger log("droppedToFixedCounters");
    CTableEditor* counters = ui->fixedCounters;
    if (title != CString("fixed") || rows.count != 1 || row < 0 ||
        static_cast<unsigned>(row) >= counters->GetRowCount())
        return;
    CTableEditor* fixed = ui->fixed;
    const int participant = fixed->GetSelectedRow();
    if (participant < 0)
        return;
    CRow bound(rows.data[0]);
    BindToCar(bound, counters->GetRow(row));
    if (fixed->Update(participant, bound, true))
        unbindFixed(bound);
}
