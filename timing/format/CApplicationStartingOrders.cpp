// The stored starting orders and the group records they are read from and written to.
#include "timing/window/CApplication.h"

#include "common/base/CAvlTree.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/database/CDataBaseQuery.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/race/CDriver.h"
#include "common/race/CEvents.h"
#include "common/widgets/CListEditor.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/WaitCursor.h"
#include "timing/format/FormatRows.h"

#include "ui_CApplication.h"

#include <QComboBox>
#include <QCheckBox>
#include <QDebug>
#include <QLabel>
#include <QListWidget>
#include <QCoreApplication>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <map>
#include <vector>
#include <utility>

using namespace formatrows;

// Group records

bool CApplication::loadSo(int row, CStartingOrderSettings& settings)
{
    // Cleared before the first check, so a failed load leaves empty settings and not those of the
    // group loaded before.
    settings.Clear();
    CTableEditor* groups = ui->groups;
    if (row < 0 || static_cast<unsigned>(row) >= groups->GetRowCount())
        return false;
    const CRow group = groups->GetRow(row);
    CLogger log("loadSo");
    const int nameIndex = group.IndexOf(CString("name"));
    log.Log(CString("Group = %").Arg(nameIndex < 0 ? CString() : group.GetValue(nameIndex).toString()));
    const CByteArray bytes = columnBytes(group, "so");
    if (bytes.count == 0)
        return false;
    CStream in(bytes, 0);
    if (settings.Read(in))
        return true;
    // A failed read can have filled part of the settings, so they are cleared again.
    settings.Clear();
    return false;
}

bool CApplication::loadSo(const CString& name, CStartingOrderSettings& settings)
{
    unsigned row = 0;
    if (!ui->groups->FindRow(CString("name"), CVariant(name), row))
    {
        settings.Clear();
        return false;
    }
    return loadSo(static_cast<int>(row), settings);
}

// Writes the settings into the "so" column of an existing group and leaves the other columns as
// they are. An unknown group gives false and is not created. Serialising comes first, so a failed
// write does not touch the record.
bool CApplication::saveSo(const CString& name, CStartingOrderSettings& settings)
{
    CLogger log("saveSo");
    CTableEditor* groups = ui->groups;
    unsigned row = 0;
    const bool found = groups->FindRow(CString("name"), CVariant(name), row);
    log.Log(CString("Group = %, rowIndex = %").Arg(name).Arg(found ? static_cast<int>(row) : -1));
    if (!found)
        return false;
    CByteArray bytes;
    CStream out(&bytes, 0);
    if (!settings.Write(out))
        return false;
    CRow values = groups->GetRow(static_cast<int>(row));
    values["so"] = CVariant(bytes);
    return groups->Update(static_cast<int>(row), values, false);
}

// The column holds the header first and the rows after it, and the header must be set before the
// rows can be read. False covers an unknown group, an empty column and unreadable data alike.
bool CApplication::loadHeatPoints(const CString& name, CRows& out)
{
    out.RemoveAll();
    unsigned row = 0;
    if (!ui->groups->FindRow(CString("name"), CVariant(name), row))
        return false;
    const CByteArray bytes = columnBytes(ui->groups->GetRow(static_cast<int>(row)), "heatpoints");
    if (bytes.count == 0)
        return false;
    CStream in(bytes, 0);
    CRow header;
    if (!header.Read(in, false))
        return false;
    out.SetHeader(header);
    return out.Read(in);
}

bool CApplication::saveHeatPoints(const CString& name, const CRows& rows)
{
    CTableEditor* groups = ui->groups;
    unsigned row = 0;
    if (!groups->FindRow(CString("name"), CVariant(name), row))
        return false;
    CByteArray bytes;
    CStream out(&bytes, 0);
    // Same order and same header flag as in loadHeatPoints; a change to one has to be made in the
    // other, or stored points no longer load.
    if (!rows.Header().Write(out, false) || !rows.Write(out))
        return false;
    CRow values = groups->GetRow(static_cast<int>(row));
    values["heatpoints"] = CVariant(bytes);
    return groups->Update(static_cast<int>(row), values, false);
}

bool CApplication::loadRaceState(int row, CRaceState& run, int& id)
{
    CLogger log("loadRaceState");
    log.Log(CString("Loading row %").Arg(row));
    CTableEditor* results = ui->resultSummary;
    if (row < 0 || static_cast<unsigned>(row) >= results->GetRowCount())
        return false;
    const CRow stored = results->GetRow(row);
    // The id is set before the data is checked, so it is filled in even when the row has no data
    // and the result is false. A row out of range leaves it untouched.
    id = stored.GetValue(0).toInt();
    const CByteArray bytes = columnBytes(stored, "data");
    if (bytes.count == 0)
        return false;
    CStream in(bytes, 0);
    return run.Read(in);
}

// Looks the row up by uid and hands over to the overload that takes a row; the two differ in their
// number of arguments.
bool CApplication::loadRaceState(int id, CRaceState& run)
{
    CTableEditor* results = ui->resultSummary;
    unsigned row = 0;
    if (!results->FindRow(CString("uid"), CVariant(id), row))
        return false;
    int found = 0;
    return loadRaceState(static_cast<int>(row), run, found);
}

// Starting orders

void CApplication::StoreStartingOrder(const CRows& rows, const CString& typeName, int type, const CString& group,
                                      const CString& heat, bool fixed, bool askConcatenate)
{
    // Builds the new order in memory, optionally behind the stored one, replaces competitors by
    // their current records, renumbers the grid, and only then swaps the old record for the new
    // one in a transaction.
    CLogger log("StoreStartingOrder");
    log.Log(CString("Store = % % %").Arg(type).Arg(group).Arg(heat));
    if (group.IsEmpty())
        return LogGlobalError(CString("StoreStartingOrder->Group is empty?"));
    // Storing no rows does nothing, so it does not wipe an order already stored.
    if (rows.count == 0)
        return;
    CRow key;
    key["typename"] = CVariant(typeName);
    key["type"] = CVariant(type);
    key["fixed"] = CVariant(fixed ? 1 : 0);
    key["racinggroup"] = CVariant(group);
    key["heat"] = CVariant(heat);
    CDataBaseHelper* table = CDataBaseContainer::FindTable(CString("startingorders"));
    if (!table)
        return LogGlobalError(CString("table 'startingorders' not found?"));

    CRows result(rows.Header());
    // A fixed order matches exactly: an empty subgroup or run-type name is a value of its own.
    const CString exact("IFNULL(typename, '') = IFNULL(:t , '') AND type = :ty AND fixed <> 0 AND racinggroup = :g AND "
                      "IFNULL(heat, '') = IFNULL(:h , '')");
    // The select and the delete share the condition and these four values, so the record offered
    // for concatenation is the one replaced later. IFNULL is needed because in SQL a NULL does not
    // equal an empty string.
    const auto bindExact = [&](CDataBaseQuery& query) {
        query.Bind(CString(":t"), CVariant(typeName));
        query.Bind(CString(":ty"), CVariant(type));
        query.Bind(CString(":g"), CVariant(group));
        query.Bind(CString(":h"), CVariant(heat));
    };
    if (fixed && askConcatenate)
    {
        CRows existing;
        CDataBaseQuery select(table->GetDataBase(), &existing);
        select.Prepare("SELECT * FROM startingorders WHERE " + exact);
        bindExact(select);
        if (select.Exec() && existing.count > 0 &&
            askQuestion(this, tr("Question"), tr("Concatenate after existing group?"),
                        QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        {
            // Columns and data are stored apart, and the header has to be set before the data is
            // read. If either is unreadable, nothing is appended and the new rows alone form the
            // order.
            CRow header;
            CRows old;
            if (header.Read(columnBytes(existing.data[0], "columns"), false) && old.SetHeader(header) &&
                old.Read(columnBytes(existing.data[0], "data")))
                result.Append(old);
        }
    }
    // New rows go behind the old: 3 competitors added to a numbered order of 10 get grid places 11
    // to 13.
    result.Append(rows);

    CRows order(result.Header());
    if (result.count > 0)
    {
        const int gridIndex = result.data[0].IndexOf(CString("grid"));
        // The first row's grid decides for the whole order: 1 or more numbers all rows from 1
        // upwards, while 0 or a missing column blanks the grid of all rows. After a concatenation
        // that row belongs to the old order.
        const unsigned g = gridIndex < 0 ? 0 : result.data[0].GetValue(gridIndex).toUInt();
        for (unsigned i = 0; i < result.count; ++i)
        {
            CRow stored = result.data[i];
            CDriver competitor;
            // A row that cannot be read as a competitor is dropped. Places are taken from
            // order.count, so no gap is left: of four rows with the second dropped, the others get
            // 1, 2 and 3.
            if (!competitor.fromRow(stored, false))
                continue;
            unsigned index = 0;
            // The competitor's present record is preferred to the copy in the row, which is kept
            // only when none is found.
            const CRow current = findCompetitorRow(competitor, index);
            order.Append(current.GetCount() > 0 ? current : stored);
            order.data[order.count - 1]["grid"] =
                g >= 1 ? CVariant(order.count) : CVariant(CString());
        }
    }

    CRow inserted = key;
    inserted["columns"] = CVariant(order.Header().toByteArray(false));
    inserted["data"] = CVariant(order.toByteArray());
    // Delete and insert form one unit: without the transaction a failed insert would lose the old
    // order.
    CDataBaseTransaction transaction(table->GetDataBase());
    bool deleted = false;
    // A fixed order is removed by the same condition that looked it up, which treats NULL and
    // empty alike; any other is removed by its key columns.
    if (fixed)
    {
        CDataBaseQuery remove(table->GetDataBase());
        remove.Prepare("DELETE FROM startingorders WHERE " + exact);
        bindExact(remove);
        deleted = remove.Exec();
    }
    else
        deleted = table->Delete(key);
    // The insert is not tried after a failed delete, which could otherwise leave two orders for
    // one run.
    if (!deleted || !table->Insert(inserted))
    {
        // The old order stays.
        transaction.Rollback();
        return LogGlobalError(CString("StoreStartingOrder: % % % not stored").Arg(type).Arg(group).Arg(heat));
    }
    transaction.Commit();
}

// A missing or empty editor stores nothing. The request to ask about concatenation takes effect
// only for a fixed order.
void CApplication::storeEditorStartingOrder(CTableEditor* editor, const CString& typeName, int type,
                                            const CString& group, const CString& heat, bool fixed)
{
    if (!editor || !editor->HasRows())
        return;
    StoreStartingOrder(editor->GetRows(), typeName, type, group, heat, fixed, true);
}

// Removes the group's orders of all types except 8, the type given to competitors dropped onto a
// scheduled run, so those survive. An empty group is refused with a logged error.
void CApplication::deleteGeneratedStartingOrders(const CString& group)
{
    CLogger log("deleteGeneratedStartingOrders");
    if (group.IsEmpty())
        return LogGlobalError(CString("deleteGeneratedStartingOrders: group is empty"));
    CDataBaseHelper* table = CDataBaseContainer::FindTable(CString("startingorders"));
    if (!table)
        return LogGlobalError(CString("table 'startingorders' not found?"));
    CDataBaseQuery remove(table->GetDataBase());
    remove.Prepare(CString("DELETE FROM startingorders WHERE racinggroup = :g AND type <> 8"));
    remove.Bind(CString(":g"), CVariant(group));
    if (!remove.Exec())
        LogGlobalError(remove.GetError());
}
