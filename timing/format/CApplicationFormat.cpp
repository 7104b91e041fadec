// The competition format: the run-type list and its editor, the stored starting orders and the
// group records, and the rules that split a group into qualifying groups, heats and finals.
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
#include "timing/dialogs/CQualifyGroupGenMethod.h"
#include "timing/dialogs/CRunTypeEditor.h"
#include "timing/dialogs/CSelectFromCStringArray.h"
#include "timing/dialogs/CSelectHeatDialog.h"
#include "timing/dialogs/CStartingOrderDialog.h"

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

namespace
{

const int kDataSourceCompetitors = 1;
const int kDataSourceRentals = 4;

QString duplicateText()
{
    return QObject::tr("Same run type already exist. Please use different run type name.");
}

// Another run type than the one at skip (-1: none) has exactly this name.
bool nameTaken(const CString& name, int skip)
{
    const CArray<CRunType> types = RunTypeList().Get();
    for (unsigned i = 0; i < types.count; ++i)
        if (static_cast<int>(i) != skip && types.data[i].name == name)
            return true;
    return false;
}

// A letter by position: 0 "A", 1 "B", ...
QString letter(unsigned index)
{
    return QString(QChar(static_cast<ushort>('A' + index)));
}

// A bytes column as read back from the database (which may hand it over as its text form).
CByteArray columnBytes(const CRow& row, const char* column)
{
    const int index = row.IndexOf(CString(column));
    if (index < 0)
        return CByteArray();
    CVariant value = row.GetValue(index);
    value.Convert(CVariant::bytearray);
    return value.toByteArray();
}

} // namespace

// Run types

void CApplication::addNewRunType(QWidget* parent)
{
    CLogger log("addNewRunType");
    CRunType runType;
    // Opened again over a taken name, the form shows what the operator had chosen.
    for (bool first = true;; first = false)
    {
        CRunTypeEditor editor(&runType, parent, first);
        if (execDialog(&editor) != QDialog::Accepted)
            return;
        if (!nameTaken(runType.name, -1))
            break;
        showWarning(parent, tr("Warning"), duplicateText());
    }
    {
        CEnterScope hold(RunTypeList().Lock(), "addNewRunType");
        RunTypeList().Types().Append(runType, 1);
    }
    SaveSettings();
    showRunTypes();
    ui->typeList->setCurrentRow(ui->typeList->count() - 1);
}

void CApplication::editRunTypes(QWidget* parent, int index)
{
    CLogger log("editRunTypes");
    if (index < 0)
        return;
    const CArray<CRunType> types = RunTypeList().Get();
    if (static_cast<unsigned>(index) >= types.count)
        return;
    const CString oldName = types.data[index].name;
    CRunType copy = types.data[index];
    for (;;)
    {
        CRunTypeEditor editor(&copy, parent);
        if (execDialog(&editor) != QDialog::Accepted)
            return;
        if (!nameTaken(copy.name, index))
            break;
        showWarning(parent, tr("Warning"), duplicateText());
    }
    {
        CEnterScope hold(RunTypeList().Lock(), "editRunTypes");
        CArray<CRunType>& list = RunTypeList().Types();
        if (static_cast<unsigned>(index) < list.count)
            list.data[index] = copy;
    }
    SaveSettings();
    showRunTypes();
    // Other events' schedule rows have no type: a run type renamed from the empty name renames none.
    if (oldName.IsEmpty() || oldName == copy.name)
        return;
    CTableEditor* schedule = ui->schedule;
    const CRows rows = schedule->FindRows(CString("type"), CVariant(oldName));
    if (rows.count == 0)
        return;
    schedule->Update(CString("type"), CVariant(oldName), CString("type"), CVariant(copy.name), true);
}

void CApplication::on_typeAddNew_clicked()
{
    addNewRunType(this);
}

void CApplication::on_typeList_doubleClicked(const QModelIndex& index)
{
    editRunTypes(this, index.row());
    timerSchedule_currentRowChanged(ui->timerSchedule->GetCurrentRow());
}

void CApplication::on_listDeleteRun_clicked()
{
    const int row = ui->typeList->currentRow();
    if (row < 0 || raceState.runState != CRaceState::Stopped)
        return;
    if (askQuestion(this, tr("Question"), tr("Delete selected run type?"), QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    {
        CEnterScope hold(RunTypeList().Lock(), "listDeleteRun");
        CArray<CRunType>& list = RunTypeList().Types();
        if (static_cast<unsigned>(row) < list.count)
            list = list.Remove(static_cast<unsigned>(row), 1);
    }
    SaveSettings();
    showRunTypes();
}

void CApplication::moveRunType(int offset)
{
    const int row = ui->typeList->currentRow();
    const int other = row + offset;
    {
        CEnterScope hold(RunTypeList().Lock(), "moveRunType");
        CArray<CRunType>& list = RunTypeList().Types();
        if (row < 0 || other < 0 || static_cast<unsigned>(row) >= list.count ||
            static_cast<unsigned>(other) >= list.count)
            return;
        const CRunType moved = list.data[row];
        list.data[row] = list.data[other];
        list.data[other] = moved;
    }
    SaveSettings();
    showRunTypes();
    ui->typeList->setCurrentRow(other);
    timerSchedule_currentRowChanged(ui->timerSchedule->GetCurrentRow());
}

void CApplication::on_typeMoveUp_clicked()
{
    moveRunType(-1);
}

void CApplication::on_typeMoveDown_clicked()
{
    moveRunType(1);
}

QString CApplication::getRunTypeDurationText(unsigned index)
{
    // Callers pass existing indexes; past the end the list is left as it is.
    const CArray<CRunType> types = RunTypeList().Get();
    if (index >= types.count)
        return QStringLiteral("ERROR");
    return getDurationTypeText(types.data[index].durationType);
}

// Group generation

QStringList CApplication::generateQualifyGroups(unsigned count, const CStartingOrderSettings& settings)
{
    QStringList names;
    if (count == 0)
        return names;
    if (settings.qualify == 0)
    {
        LogGlobalError(CString("generateQualifyGroups: qualifying group size is 0"));
        return names;
    }
    const unsigned groups = (count - 1) / settings.qualify + 1;
    if (groups == 1)
        return names;
    for (unsigned k = 0; k < groups; ++k)
        names.append(QString::number(k + 1));
    return names;
}

QStringList CApplication::generateHeatGroups(unsigned count, const CStartingOrderSettings& settings)
{
    QStringList names;
    const unsigned field = count < settings.qualified ? count : settings.qualified;
    const unsigned half = settings.heat / 2;
    if (half >= 1 && settings.heat < field)
    {
        unsigned sections = (field - 1) / half + 1;
        if (sections < 2)
            sections = 2;
        for (unsigned a = 0; a < sections; ++a)
            for (unsigned b = a + 1; b < sections; ++b)
                names.append(letter(a) + QLatin1Char('-') + letter(b));
        return names;
    }
    if (settings.prevHeatAsSO)
        for (unsigned k = 0; k <= settings.heats.count; ++k)
            names.append(QString::number(k + 1));
    return names;
}

QStringList CApplication::generateFinalGroups(unsigned count, const CStartingOrderSettings& settings)
{
    QStringList names;
    if (settings.finals.count == 0 || (settings.finals.data[0] >= count && !settings.finalsAllways))
        return names;
    for (unsigned k = 0; k < settings.finals.count; ++k)
        names.append(letter(k));
    return names;
}

QStringList CApplication::generateSubGroups(const CRaceState& run, unsigned count,
                                            const CStartingOrderSettings& settings)
{
    switch (run.runType.type)
    {
    case 1:
        return generateQualifyGroups(count, settings);
    case 0:
        return settings.freePractise ? QStringList() : generateQualifyGroups(count, settings);
    case 2:
        return generateHeatGroups(count, settings);
    case 3:
        return generateFinalGroups(count, settings);
    default:
        LogGlobalError(CString(QString::asprintf("Unsupported run type: %d", run.runType.type).toUtf8().constData()));
        return QStringList();
    }
}

void CApplication::updateSoFinalsSummary()
{
    ui->soSelectedFinal->clear();
    for (unsigned k = 0; k < viewSoSettings.finals.count; ++k)
        ui->soSelectedFinal->addItem(letter(k));
}

void CApplication::collectCompetitors(const CString& column, const CVariant& value, CRows& out)
{
    out.RemoveAll();
    const auto named = [](const CRow& row) {
        const int first = row.IndexOf(CString("firstname"));
        const int last = row.IndexOf(CString("surname"));
        return (first >= 0 && !row.GetValue(first).toString().IsEmpty()) ||
               (last >= 0 && !row.GetValue(last).toString().IsEmpty());
    };
    CRows rentals = ui->fixed->FindRows(column, value);
    for (unsigned i = 0; i < rentals.count; ++i)
    {
        CRow& row = rentals.data[i];
        if (!named(row))
            continue;
        row["datasource"] = CVariant(kDataSourceRentals);
        out.AppendCopy(row);
    }
    // A transponder already collected from the competitors is not collected again.
    CAvlTree<unsigned long long, bool> taken;
    CRows competitors = ui->competitors->FindRows(column, value);
    for (unsigned i = 0; i < competitors.count; ++i)
    {
        CRow& row = competitors.data[i];
        const int i1 = row.IndexOf(CString("transponder_1"));
        const int i2 = row.IndexOf(CString("transponder_2"));
        const unsigned long long t1 = i1 < 0 ? 0 : row.GetValue(i1).toUInt64();
        const unsigned long long t2 = i2 < 0 ? 0 : row.GetValue(i2).toUInt64();
        if ((t1 != 0 && taken.Find(t1)) || (t2 != 0 && taken.Find(t2)))
            continue;
        if (!named(row))
            continue;
        row["datasource"] = CVariant(kDataSourceCompetitors);
        out.AppendCopy(row);
        if (t1 != 0)
            taken.Add(t1, true);
        if (t2 != 0 && t2 != t1)
            taken.Add(t2, true);
    }
}

void CApplication::on_createGroups_clicked()
{
    if (ui->classes->GetSelectedRows().count == 0)
    {
        showWarning(this, tr("Information"), tr("Please select at least one class"));
        return;
    }
    if (askQuestion(this, tr("Question"), tr("Create groups for selected classes?"),
                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        createGroups();
}

void CApplication::createGroups()
{
    CLogger log("createGroups");
    const CRows classes = ui->classes->GetSelectedRows();
    CTableEditor* groups = ui->groups;
    CTableEditor* competitors = ui->competitors;
    for (unsigned c = 0; c < classes.count; ++c)
    {
        const int nameIndex = classes.data[c].IndexOf(CString("name"));
        if (nameIndex < 0)
            continue;
        const CString name = classes.data[c].GetValue(nameIndex).toString();
        unsigned found = 0;
        if (groups->FindRow(CString("name"), CVariant(name), found))
            continue;
        CRow group = groups->GetColumns();
        group.ClearValues();
        group["name"] = CVariant(name);
        groups->Insert(group);
        for (unsigned r = 0; r < competitors->GetRowCount(); ++r)
        {
            CRow row = competitors->GetRow(static_cast<int>(r));
            const int classIndex = row.IndexOf(CString("class"));
            if (classIndex < 0 || row.GetValue(classIndex).toString() != name)
                continue;
            row["racinggroup"] = CVariant(name);
            if (!competitors->Update(static_cast<int>(r), row, false))
                return;
        }
    }
}

// Group records

bool CApplication::loadSo(int row, CStartingOrderSettings& settings)
{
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
    id = stored.GetValue(0).toInt();
    const CByteArray bytes = columnBytes(stored, "data");
    if (bytes.count == 0)
        return false;
    CStream in(bytes, 0);
    return run.Read(in);
}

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
    CLogger log("StoreStartingOrder");
    log.Log(CString("Store = % % %").Arg(type).Arg(group).Arg(heat));
    if (group.IsEmpty())
        return LogGlobalError(CString("StoreStartingOrder->Group is empty?"));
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
            CRow header;
            CRows old;
            if (header.Read(columnBytes(existing.data[0], "columns"), false) && old.SetHeader(header) &&
                old.Read(columnBytes(existing.data[0], "data")))
                result.Append(old);
        }
    }
    result.Append(rows);

    CRows order(result.Header());
    if (result.count > 0)
    {
        const int gridIndex = result.data[0].IndexOf(CString("grid"));
        const unsigned g = gridIndex < 0 ? 0 : result.data[0].GetValue(gridIndex).toUInt();
        for (unsigned i = 0; i < result.count; ++i)
        {
            CRow stored = result.data[i];
            CDriver competitor;
            if (!competitor.fromRow(stored, false))
                continue;
            unsigned index = 0;
            const CRow current = findCompetitorRow(competitor, index);
            order.Append(current.GetCount() > 0 ? current : stored);
            order.data[order.count - 1]["grid"] =
                g >= 1 ? CVariant(order.count) : CVariant(CString());
        }
    }

    CRow inserted = key;
    inserted["columns"] = CVariant(order.Header().toByteArray(false));
    inserted["data"] = CVariant(order.toByteArray());
    CDataBaseTransaction transaction(table->GetDataBase());
    bool deleted = false;
    if (fixed)
    {
        CDataBaseQuery remove(table->GetDataBase());
        remove.Prepare("DELETE FROM startingorders WHERE " + exact);
        bindExact(remove);
        deleted = remove.Exec();
    }
    else
        deleted = table->Delete(key);
    if (!deleted || !table->Insert(inserted))
    {
        // The old order stays.
        transaction.Rollback();
        return LogGlobalError(CString("StoreStartingOrder: % % % not stored").Arg(type).Arg(group).Arg(heat));
    }
    transaction.Commit();
}

void CApplication::storeEditorStartingOrder(CTableEditor* editor, const CString& typeName, int type,
                                            const CString& group, const CString& heat, bool fixed)
{
    if (!editor || !editor->HasRows())
        return;
    StoreStartingOrder(editor->GetRows(), typeName, type, group, heat, fixed, true);
}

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

// The starting-order view

bool CApplication::soQualifyListUpdating = false;

namespace
{

const int kDataSourceTransponders = 2;
const int kRunTypeQualify = 1;
const int kQualifyOrder = 1;
// Rows of qualifying competitors without a group stand out in this colour.
const int kUngroupedColour = 3;

// The participant table of a data source that holds qualifying groups; null for the others.
CTableEditor* qualifyTable(Ui::CApplication* ui, int datasource)
{
    switch (datasource)
    {
    case kDataSourceCompetitors:
        return ui->competitors;
    case kDataSourceTransponders:
        return ui->transponders;
    case kDataSourceRentals:
        return ui->fixed;
    default:
        return nullptr;
    }
}

CString text(const CRow& row, const char* column)
{
    const int index = row.IndexOf(CString(column));
    return index < 0 ? CString() : row.GetValue(index).toString();
}

// The block size of by-result grouping: all n together when they fit in a qualifying group of
// size, else the largest (n + 1) / k, k = 2, 3, ..., that fits.
unsigned resultBlockSize(unsigned n, unsigned size)
{
    if (n <= size)
        return n;
    unsigned k = 2;
    while ((n + 1) / k > size)
        ++k;
    return (n + 1) / k;
}

} // namespace

void CApplication::on_soGroup_currentIndexChanged(int index)
{
    CLogger log("on_soGroup_currentIndexChanged");
    viewSoSettings = CStartingOrderSettings();
    CTableEditor* qualify = ui->soQualifyCompetitors;
    qualify->SaveSettings();
    qualify->Clear();
    {
        // Emptying the combo is no choice of a qualifying group: nothing is rebuilt or stored.
        const QSignalBlocker blocker(ui->soQualifyGroup);
        ui->soQualifyGroup->clear();
    }
    ui->soQualifyGroup->hide();
    if (index < 0 || !loadSo(index, viewSoSettings))
        return updateSOView();
    updateSoQualifySummary();
    CRows competitors;
    collectCompetitors(CString("racinggroup"), CVariant(toCString(ui->soGroup->currentText())), competitors);
    const QStringList names = generateQualifyGroups(competitors.count, viewSoSettings);
    if (names.isEmpty())
        on_soQualifyGroup_currentIndexChanged(-1);
    else
    {
        ui->soQualifyGroup->show();
        // The first name becomes current: its change signal builds that group's order.
        ui->soQualifyGroup->addItems(names);
    }
    updateSOView();
}

void CApplication::updateSOView()
{
    CLogger log("updateSOView");
    if (updateFixedStartingOrderTable())
        return updateSoHeatSummary();
    if (loadSo(ui->soGroup->currentIndex(), viewSoSettings))
    {
        CWaitCursor wait;
        QCoreApplication::processEvents();
        updateSoQualifySummary();
        QCoreApplication::processEvents();
        updateSoHeatSummary();
        updateSoFinalsSummary();
        on_soQualifyGroup_currentIndexChanged(-1);
    }
    else
        ui->soStackedWidget->setCurrentIndex(2);
}

void CApplication::on_soQualifyGroup_currentIndexChanged(int)
{
    CLogger log("on_soQualifyGroup_currentIndexChanged");
    CTableEditor* editor = ui->soQualifyCompetitors;
    editor->SaveSettings();
    editor->Clear();
    if (ui->soGroup->currentIndex() < 0)
        return;
    const CString group = toCString(ui->soGroup->currentText());
    CRows competitors;
    collectCompetitors(CString("racinggroup"), CVariant(group), competitors);
    const CString chosen = toCString(ui->soQualifyGroup->currentText());
    const CRows shape(editor->GetColumns());
    for (unsigned i = 0; i < competitors.count; ++i)
    {
        const CString own = text(competitors.data[i], "qualify");
        if (!chosen.IsEmpty() && !own.IsEmpty() && own != chosen)
            continue;
        CRow row = shape.ConformRow(competitors.data[i]);
        if (!chosen.IsEmpty() && own.IsEmpty())
            for (unsigned c = 0; c < row.GetCount(); ++c)
                row.GetColumn(static_cast<int>(c)).SetColor(kUngroupedColour);
        editor->Insert(row);
    }
    editor->LoadSettings(false);
    storeEditorStartingOrder(editor, CString(), kQualifyOrder, group, chosen, false);
}

int CApplication::generateQualifyList(QComboBox* combo)
{
    CLogger log("generateQualifyList");
    combo->clear();
    combo->addItem(tr("Please select ..."));
    CTableEditor* results = ui->resultSummary;
    const CVariant group(toCString(ui->soGroup->currentText()));
    const CRow columns = results->GetColumns();
    const int groupIndex = columns.IndexOf(CString("racinggroup"));
    const int typeIndex = columns.IndexOf(CString("runtype"));
    int found = -1;
    if (groupIndex < 0 || typeIndex < 0)
        return found;
    for (unsigned r = 0; r < results->GetRowCount(); ++r)
    {
        log.Log(CString("Handling row % ...").Arg(static_cast<int>(r)));
        const CRow row = results->GetRow(static_cast<int>(r));
        if (row.GetValue(groupIndex).toString() != group.toString() || row.GetValue(typeIndex).toInt() != kRunTypeQualify)
            continue;
        log.Log(CString("Adding qualify row % ...").Arg(static_cast<int>(r)));
        CRaceState run;
        int id = 0;
        if (!loadRaceState(static_cast<int>(r), run, id))
            continue;
        combo->addItem(toQString(run.GetRaceTitle(true, true, true)), id);
        if (static_cast<unsigned>(id) == viewSoSettings.qualifyUid)
            found = combo->count() - 1;
    }
    return found;
}

void CApplication::updateSoQualifySummary()
{
    soQualifyListUpdating = true;
    const int found = generateQualifyList(ui->soQualifyResult);
    soQualifyListUpdating = false;
    if (ui->resultSummary->GetRowCount() == 0)
        return;
    if (found >= 0)
    {
        soQualifyListUpdating = true;
        ui->soQualifyResult->setCurrentIndex(found);
        soQualifyListUpdating = false;
        on_soQualifyResult_currentIndexChanged(found);
    }
    else
        on_soQualifyResult_currentIndexChanged(0);
}

void CApplication::on_tabWidgetSO_currentChanged(int index)
{
    switch (index)
    {
    case 1:
        if (heatListChanged)
            on_soQualifyResult_currentIndexChanged(ui->soQualifyResult->currentIndex());
        break;
    case 2:
    case 3:
    {
        CWaitCursor wait;
        QCoreApplication::processEvents();
        updateSoHeatSummary();
        if (index == 3)
            on_soSelectedFinal_currentIndexChanged(ui->soSelectedFinal->currentIndex());
        break;
    }
    default:
        break;
    }
}

void CApplication::on_soSettings_clicked()
{
    CLogger log("on_soSettings_clicked");
    if (ui->soGroup->count() == 0)
        return showWarning(this, tr("Information"), tr("Please create at least one group first"));
    const int row = ui->soGroup->currentIndex();
    CTableEditor* groups = ui->groups;
    if (row < 0 || static_cast<unsigned>(row) >= groups->GetRowCount())
        return;
    CStartingOrderDialog dialog(viewSoSettings, this);
    if (execDialog(&dialog) != QDialog::Accepted)
        return;
    viewSoSettings = dialog.settings();
    CByteArray bytes;
    CStream out(&bytes, 0);
    if (!viewSoSettings.Write(out))
        return LogGlobalError(CString("on_soSettings_clicked: the settings of % cannot be stored")
                                  .Arg(toCString(ui->soGroup->currentText())));
    CRow values = groups->GetRow(row);
    values["so"] = CVariant(bytes);
    if (!groups->Update(row, values, false))
        return;
    deleteGeneratedStartingOrders(text(values, "name"));
    on_soGroup_currentIndexChanged(ui->soGroup->currentIndex());
    on_selectedType_currentIndexChanged(ui->selectedType->currentIndex());
}

void CApplication::on_soUpdateQualifyGroups_clicked()
{
    CLogger log("on_soUpdateQualifyGroups_clicked");
    if (ui->soGroup->currentIndex() < 0)
        return;
    const CString group = toCString(ui->soGroup->currentText());
    int chosen = -1;
    CQualifyGroupGenMethod method(group, ui->resultSummary, &chosen, this);
    if (execDialog(&method) != QDialog::Accepted)
        return;
    CRows competitors;
    collectCompetitors(CString("racinggroup"), CVariant(group), competitors);
    const unsigned n = competitors.count;
    if (chosen < 0)
    {
        if (askQuestion(this, tr("Question"), tr("Generate new qualify groups?"), QMessageBox::Yes | QMessageBox::No) !=
            QMessageBox::Yes)
            return;
        for (unsigned k = 0; n != 0 && k < 5 * n; ++k)
        {
            const unsigned a = static_cast<unsigned>(std::rand()) % n;
            const unsigned b = static_cast<unsigned>(std::rand()) % n;
            if (a != b)
                std::swap(competitors.data[a], competitors.data[b]);
        }
        const int groups = ui->soQualifyGroup->count();
        for (unsigned i = 0; i < n; ++i)
        {
            const CRow& collected = competitors.data[i];
            CTableEditor* table = qualifyTable(ui, text(collected, "datasource").toInt());
            if (!table)
                continue;
            const int row = text(collected, "row").toInt();
            if (row < 0 || static_cast<unsigned>(row) >= table->GetRowCount())
                continue;
            CRow values = table->GetRow(row);
            if (text(values, "uid") != text(collected, "uid"))
                continue;
            values["qualify"] = groups == 0 ? CVariant(CString())
                                            : CVariant(CString::fromUInt(i % static_cast<unsigned>(groups) + 1));
            // A refused update leaves the view as it was.
            if (!table->Update(row, values, false))
                return;
        }
    }
    else
    {
        unsigned size = resultBlockSize(n, viewSoSettings.qualify);
        if (viewSoSettings.qualify == 0)
        {
            LogGlobalError(CString("on_soUpdateQualifyGroups_clicked: qualifying group size of % is 0").Arg(group));
            size = n;
        }
        CRaceState run;
        int id = 0;
        if (!loadRaceState(chosen, run, id))
            return LogGlobalError(CString("on_soUpdateQualifyGroups_clicked: the run of results row % cannot be read")
                                      .Arg(chosen));
        CArray<CLapRecord> records;
        run.GetLapRecords(records);
        for (unsigned i = 0; i < records.count; ++i)
        {
            // No competitors collected: every record in one block.
            const CString name = CString::fromUInt(size == 0 ? 1 : i / size + 1);
            const CDriver& driver = records.data[i].competitor;
            CTableEditor* table = qualifyTable(ui, static_cast<int>(driver.datasource));
            if (!table || driver.uid.toUInt64() == 0)
                continue;
            log.Log(CString("Uid=% => Group=%").Arg(driver.uid).Arg(name));
            table->Update(CString("uid"), CVariant(driver.uid.toUInt64()), CString("qualify"), CVariant(name), false);
        }
    }
    on_soQualifyGroup_currentIndexChanged(0);
}

// Heat starting orders and heat points

namespace
{

const int kRunTypeHeat = 2;
const int kHeatOrder = 2;

// The number of distinct half-group letters the heat names use ("A-B", "A-C", "B-C": 3).
unsigned sectionCount(const QStringList& names)
{
    QString letters;
    for (const QString& name : names)
        for (const QChar c : name)
            if (c.isLetter() && !letters.contains(c))
                letters.append(c);
    return static_cast<unsigned>(letters.size());
}

bool isNumber(const QString& text)
{
    bool ok = false;
    text.toInt(&ok);
    return ok;
}

// Heat j's column caption: the run-type name and the heat name, or "Heat" and the heat name when
// the run-type name is empty or has a blank after its first character.
QString heatCaption(const CString& runTypeName, const CString& heatName)
{
    const QString type = toQString(runTypeName);
    const QString heat = toQString(heatName);
    if (!type.isEmpty() && type.indexOf(QLatin1Char(' '), 1) < 0)
        return heat.isEmpty() ? type : type + QLatin1Char(' ') + heat;
    return QCoreApplication::translate("CApplication", "Heat %1").arg(heat).trimmed();
}

} // namespace

CString CApplication::findCompetitorHeat(const CArray<CRow>& rows, const CDriver& competitor)
{
    for (unsigned i = 0; i < rows.count; ++i)
    {
        const CRow& row = rows.data[i];
        if (text(row, "datasource").toUInt() == competitor.datasource && text(row, "uid") == competitor.uid)
            return text(row, "heat");
    }
    return CString();
}

void CApplication::collectHeatCompetitors(CStartingOrderSettings& settings, const CString& heatName, CRows& out)
{
    CLogger log("collectHeatCompetitors");
    const int h = heatName.toInt();
    int id = static_cast<int>(settings.qualifyUid);
    if (settings.prevHeatAsSO && h > 1)
    {
        if (settings.heats.count < static_cast<unsigned>(h - 1))
        {
            showWarning(this, tr("Warning"), tr("No results to load?"));
            id = 0;
        }
        else
            id = static_cast<int>(settings.heats.data[h - 2]);
    }
    CRaceState run;
    if (!loadRaceState(id, run))
    {
        if (id != 0)
            showWarning(this, tr("Error"), tr("Failed to load race results?"));
        return;
    }
    log.Log(CString("Race state loaded"));
    CArray<CLapRecord> records;
    run.GetLapRecords(records);
    log.Log(CString("Get lap records"));
    const unsigned e = records.count < settings.qualified ? records.count : settings.qualified;
    const QStringList names = generateHeatGroups(e, settings);
    // Half-groups are the sections the heat names pair, not the heats.
    const unsigned sections = sectionCount(names);
    const QString name = toQString(heatName);
    for (unsigned i = 0; i < e; ++i)
    {
        CRow row = records.data[i].toRow();
        if (!name.isEmpty() && h == 0 && names.size() > 1 && sections > 0)
        {
            const QString half = letter(i % sections);
            if (!name.contains(half))
                continue;
            row["heat"] = CVariant(toCString(half));
        }
        row["qualify"] = CVariant(row["pos"].toUInt());
        row["pos"] = CVariant(out.count + 1);
        row["grid"] = CVariant(out.count + 1);
        out.AppendCopy(row);
    }
    log.Log(CString("lapRecord loop done"));
}

void CApplication::on_soQualifyResult_currentIndexChanged(int index)
{
    if (soQualifyListUpdating)
        return;
    CLogger log("on_soQualifyResult_currentIndexChanged");
    heatListChanged = false;
    CTableEditor* editor = ui->soHeatCompetitors;
    editor->SaveSettings();
    {
        // Emptying the combo is no choice of a heat.
        const QSignalBlocker blocker(ui->soHeatGroup);
        ui->soHeatGroup->clear();
    }
    editor->Clear();
    ui->soHeatGroup->hide();
    ui->soHeatGroupLabel->hide();
    const CString group = toCString(ui->soGroup->currentText());
    if (ui->soQualifyResult->count() > 0 && index >= 0)
    {
        const unsigned id = ui->soQualifyResult->itemData(index).toUInt();
        if (id != viewSoSettings.qualifyUid)
        {
            viewSoSettings.qualifyUid = id;
            saveSo(group, viewSoSettings);
        }
    }
    CRows rows;
    collectHeatCompetitors(viewSoSettings, CString(), rows);
    const QStringList names = generateHeatGroups(rows.count, viewSoSettings);
    if (names.isEmpty())
    {
        for (unsigned i = 0; i < rows.count; ++i)
        {
            rows.data[i]["pos"] = CVariant(i + 1);
            rows.data[i]["qualify"] = CVariant(i + 1);
            editor->Insert(rows.data[i]);
        }
        qDebug() << "collection" << rows.count;
        storeEditorStartingOrder(editor, CString(), kHeatOrder, group, CString(), false);
    }
    else
    {
        // The first name becomes current: its change signal builds that heat's order.
        ui->soHeatGroup->addItems(names);
        ui->soHeatGroup->show();
        ui->soHeatGroupLabel->show();
    }
    log.Log(CString("Load SO..."));
    editor->LoadSettings(false);
}

void CApplication::on_soHeatGroup_currentIndexChanged(const QString& heatName)
{
    CLogger log("on_soHeatGroup_currentIndexChanged");
    CTableEditor* editor = ui->soHeatCompetitors;
    editor->Clear();
    CRows rows;
    const CString heat = toCString(heatName);
    collectHeatCompetitors(viewSoSettings, heat, rows);
    for (unsigned i = 0; i < rows.count; ++i)
        editor->Insert(rows.data[i]);
    storeEditorStartingOrder(editor, CString(), kHeatOrder, toCString(ui->soGroup->currentText()), heat, false);
}

void CApplication::on_soUpdateHeat_clicked()
{
    CLogger log("on_soUpdateHeat_clicked");
    CRows competitors;
    collectCompetitors(CString("racinggroup"), CVariant(toCString(ui->soGroup->currentText())), competitors);
    clearCompetitorColumn(competitors, CString("heat"));
    QStringList names;
    for (int i = 0; i < ui->soHeatGroup->count(); ++i)
        names.append(ui->soHeatGroup->itemText(i));
    if (names.isEmpty())
        return;
    // Letter heats deal their sections; numbered heats the combo's items.
    const unsigned n = isNumber(names.front()) ? static_cast<unsigned>(names.size()) : sectionCount(names);
    CRaceState run;
    if (n == 0 || !loadRaceState(ui->soQualifyResult->currentData().toInt(), run))
        return;
    CArray<CLapRecord> records;
    run.GetLapRecords(records);
    for (unsigned i = 0; i < records.count; ++i)
        updateCompetitorColumn(records.data[i].competitor.toRow(), CString("heat"),
                               CVariant(toCString(letter(i % n))));
}

void CApplication::on_soAddHeat_clicked()
{
    CLogger log("on_soAddHeat_clicked");
    int uid = 0;
    CSelectHeatDialog dialog(this, toCString(ui->soGroup->currentText()), kRunTypeHeat, ui->resultSummary, &uid);
    if (execDialog(&dialog) != QDialog::Accepted)
        return;
    viewSoSettings.heats.Append(static_cast<unsigned>(uid), 1);
    saveSo(toCString(ui->soGroup->currentText()), viewSoSettings);
    updateSoHeatSummary();
    heatListChanged = true;
}

void CApplication::on_soRemoveHeat_clicked()
{
    CLogger log("on_soRemoveHeat_clicked");
    const int r = ui->soHeatPointSummary->currentRow();
    if (r < 0 || static_cast<unsigned>(r) >= viewSoSettings.heats.count)
        return;
    if (askQuestion(this, tr("Question"), tr("Remove selected heat?"), QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    viewSoSettings.heats = viewSoSettings.heats.Remove(static_cast<unsigned>(r), 1);
    saveSo(toCString(ui->soGroup->currentText()), viewSoSettings);
    updateSoHeatSummary();
    heatListChanged = true;
}

void CApplication::on_noticeHeatGrouping_toggled(bool)
{
    if (!startingUp)
        updateSoHeatSummary();
}

void CApplication::updateSoHeatSummary()
{
    CLogger log("updateSoHeatSummary");
    const CString group = toCString(ui->soGroup->currentText());
    CTableEditor* table = ui->soHeatPoints;

    // 1. Qualifying places by competitor id.
    CRaceState qualifying;
    CArray<CLapRecord> qualifyRecords;
    std::map<int, unsigned> qualifyPlace;
    if (loadRaceState(static_cast<int>(viewSoSettings.qualifyUid), qualifying))
        qualifying.GetLapRecords(qualifyRecords);
    for (unsigned i = 0; i < qualifyRecords.count; ++i)
        qualifyPlace.emplace(qualifyRecords.data[i].competitor.GetId(), i + 1);
    log.Log(CString("Qualify loaded"));
    const bool lowBetter = qualifying.runType.IsLowScoreBetter();
    const unsigned n = static_cast<unsigned>(qualifyPlace.size());

    // 2.-3.
    ui->soHeatPointSummary->clear();
    table->Clear();
    if ((viewSoSettings.heats.count == 0 || ui->resultSummary->GetRowCount() == 0) && qualifyRecords.count == 0)
    {
        saveHeatPoints(group, CRows());
        return;
    }
    table->SetTitle(tr("Qualifying heats"));

    // 4. The listed heats in results-view order.
    struct SHeat
    {
        CRunType runType;
        CString name;
        CArray<CLapRecord> sorted;
    };
    std::vector<SHeat> heats;
    std::map<int, std::map<unsigned, CLapRecord>> filed;
    unsigned m = 0;
    CTableEditor* results = ui->resultSummary;
    for (unsigned r = 0; r < results->GetRowCount(); ++r)
    {
        log.Log(CString("Verifying row %").Arg(static_cast<int>(r)));
        const unsigned id = results->GetRow(static_cast<int>(r)).GetValue(0).toUInt();
        bool listed = false;
        for (unsigned k = 0; k < viewSoSettings.heats.count && !listed; ++k)
            listed = viewSoSettings.heats.data[k] == id;
        if (!listed)
            continue;
        log.Log(CString("Loading row %").Arg(static_cast<int>(r)));
        CRaceState run;
        int found = 0;
        if (!loadRaceState(static_cast<int>(r), run, found))
            continue;
        SHeat heat;
        heat.runType = run.runType;
        heat.name = run.heat;
        ui->soHeatPointSummary->addItem(toQString(run.GetRaceTitle(true, true, true)));
        CArray<CLapRecord> records;
        run.GetLapRecords(records);
        if (records.count > m)
            m = records.count;
        const unsigned j = static_cast<unsigned>(heats.size());
        for (unsigned i = 0; i < records.count; ++i)
            filed[records.data[i].competitor.GetId()][j] = records.data[i];
        run.ApplyPenalties(true);
        run.SortLapRecords();
        run.GetLapRecords(heat.sorted);
        heats.push_back(heat);
    }

    // 5. A listed heat gone or unreadable: the list starts again.
    if (heats.size() != viewSoSettings.heats.count)
    {
        LogGlobalError(CString("updateSoHeatSummary: % of % listed heats of % read; the heat list is emptied")
                           .Arg(static_cast<unsigned>(heats.size()))
                           .Arg(viewSoSettings.heats.count)
                           .Arg(group));
        ui->soHeatPointSummary->clear();
        viewSoSettings.heats = CArray<unsigned int>();
        saveSo(group, viewSoSettings);
        return;
    }

    // 6. Every competitor with its half-group.
    log.Log(CString("Results loaded"));
    CRows collected;
    collectHeatCompetitors(viewSoSettings, CString(), collected);
    const QStringList names = generateHeatGroups(collected.count, viewSoSettings);
    if (!names.isEmpty())
    {
        collected.RemoveAll();
        collectHeatCompetitors(viewSoSettings, toCString(names.join(QLatin1Char('-'))), collected);
    }

    // 7. The header.
    CRow header;
    header.Append(CString("Pos"), CString("pos"), CVariant::number);
    header.Append(CString("Source"), CString("datasource"), CVariant::number);
    header.Append(CString("UID"), CString("uid"), CVariant::number);
    header.Append(CString("Transponder"), CString("transponder_1"), CVariant::number);
    for (const char* hidden : {"datasource", "uid", "transponder_1"})
        header.GetColumn(CString(hidden)).SetHidden(true);
    header.Append(CString("Number"), CString("number"), CVariant::string);
    header.Append(CString("First name"), CString("firstname"), CVariant::string);
    header.Append(CString("Surname"), CString("surname"), CVariant::string);
    header.Append(CString("Nationality"), CString("nationality"), CVariant::nationality);
    header.Append(CString("Class"), CString("class"), CVariant::string);
    header.Append(CString("Heat group"), CString("heat"), CVariant::string);
    header.Append(CString("Qualify"), CString("qualify"), CVariant::number);
    for (unsigned j = 0; j < heats.size(); ++j)
        header.Append(toCString(heatCaption(heats[j].runType.name, heats[j].name)),
                      CString("heat_%").Arg(j), CVariant::string);
    // The qualifying-only table carries its score as the total too: the finals rank by it.
    header.Append(CString("Total"), CString("total"), CVariant::number);
    CRows out(header);

    if (filed.empty())
    {
        // 8. Qualifying only.
        const unsigned rows = collected.count;
        for (unsigned i = 0; i < rows; ++i)
        {
            CRow source = collected.data[i];
            CDriver competitor;
            if (!competitor.fromRow(source, false))
                continue;
            const unsigned pos = text(source, "pos").toUInt();
            unsigned s = pos;
            if (!lowBetter)
                s = pos > rows ? 0 : rows - pos + 1;
            CRow row = header;
            row.ClearValues();
            row.CopyValuesFrom(source);
            row["heat"] = CVariant(findCompetitorHeat(collected, competitor));
            row["qualify"] = CVariant(s);
            row["total"] = CVariant(s);
            out.AppendCopy(row);
        }
    }
    else
    {
        // 9. Heat points, competitors in id order.
        const bool notice = ui->noticeHeatGrouping->isChecked() && !names.isEmpty() && !isNumber(names.front());
        const unsigned competitors = static_cast<unsigned>(filed.size());
        for (auto& entry : filed)
        {
            CRow row = header;
            row.ClearValues();
            bool filled = false;
            int total = 0;
            CString half;
            for (unsigned j = 0; j < heats.size(); ++j)
            {
                auto own = entry.second.find(j);
                CLapRecord record;
                if (own != entry.second.end())
                    record = own->second;
                if (!filled && own != entry.second.end() && record.competitor.HasData())
                {
                    filled = true;
                    row.CopyValuesFrom(record.competitor.toRow());
                    half = findCompetitorHeat(collected, record.competitor);
                    row["heat"] = CVariant(half);
                    auto place = qualifyPlace.find(entry.first);
                    const unsigned L = place == qualifyPlace.end() ? competitors + 1 : place->second;
                    row["qualify"] = CVariant(lowBetter ? L : (L > n ? 0u : n - L + 1));
                }
                const CString column = CString("heat_%").Arg(j);
                if (notice && (own == entry.second.end() ||
                               (!half.IsEmpty() && !toQString(heats[j].name).contains(toQString(half)))))
                {
                    row[column] = CVariant(CString());
                    continue;
                }
                int points = 0;
                if (own == entry.second.end() && !heats[j].runType.IsLowScoreBetter())
                    points = 0; // Absent: no points where points are won.
                else
                {
                    int place = static_cast<int>(m);
                    for (unsigned k = 0; k < heats[j].sorted.count; ++k)
                        if (heats[j].sorted.data[k].competitor.GetId() == entry.first)
                        {
                            place = static_cast<int>(k);
                            break;
                        }
                    int gridPoints = 0, bestLapPoints = 0;
                    points = heats[j].runType.GetScoreForPosition(kRunTypeHeat, record, 0, place, static_cast<int>(m),
                                                                  false, false, false, gridPoints, bestLapPoints);
                }
                row[column] = CVariant(CString::fromInt(points));
                total += points;
            }
            row["total"] = CVariant(total);
            out.AppendCopy(row);
        }
    }
    log.Log(CString("Heat points set"));

    // 10. Best first, ties by the qualifying score; then numbered.
    table->SetColumns(header);
    for (unsigned i = 0; i < out.count; ++i)
        table->Insert(out.data[i]);
    table->SortByColumns(header.IndexOf(CString("total")), header.IndexOf(CString("qualify")), -1,
                         lowBetter ? Qt::DescendingOrder : Qt::AscendingOrder);
    log.Log(CString("Sort done"));
    for (unsigned i = 0; i < table->GetRowCount(); ++i)
        table->SetValue(static_cast<int>(i), CString("pos"), CVariant(i + 1));
    log.Log(CString("Heat points set"));

    // 11.
    for (const char* column : {"nationality", "class", "chassis", "engine", "heat", "qualify"})
        table->HideConstantColumn(CString(column));
    saveHeatPoints(group, table->GetRows());
    table->FitColumnsToContents(false);
}

// Final starting orders

bool CApplication::soFinalUpdating = false;

namespace
{

const int kRunTypeFinal = 3;
const int kFinalOrder = 3;
const int kFixedOrder = 8;

// The row's value of the column; an empty value when the row has no such column.
CVariant cell(const CRow& row, const char* column)
{
    const int index = row.IndexOf(CString(column));
    return index < 0 ? CVariant() : row.GetValue(index);
}

// Entry i of a per-final list; 0 past its end (the list is left as it is).
int finalValue(const CByteArray& list, unsigned i)
{
    return i < list.count ? static_cast<int>(list.data[i]) : 0;
}

unsigned finalId(const CArray<unsigned int>& list, unsigned i)
{
    return i < list.count ? list.data[i] : 0;
}

} // namespace

void CApplication::collectFinalCompetitors(const CString& group, CStartingOrderSettings& settings, int k, CRows& out)
{
    CLogger log("collectFinalCompetitors");
    out = CRows();
    if (k < 0)
        return;
    const unsigned final = static_cast<unsigned>(k);

    CRows ranking;
    if (!loadHeatPoints(group, ranking) || ranking.count == 0)
    {
        CRaceState qualifying;
        if (!loadRaceState(static_cast<int>(settings.qualifyUid), qualifying))
            return;
        ranking = qualifying.toRows(0);
        if (ranking.count == 0)
            return;
        for (unsigned i = 0; i < ranking.count; ++i)
            ranking.data[i]["qualify"] = CVariant(i + 1);
    }
    log.Log(CString("Heat points loaded"));

    CRaceState preFinal;
    if (!loadRaceState(static_cast<int>(finalId(settings.preFinals, final)), preFinal))
    {
        preFinal.Clear();
        log.Log(CString("preFinal.Clear"));
    }
    log.Log(CString("Race state loaded"));

    CRow header;
    header.Append(CString("Pos"), CString("pos"), CVariant::number);
    header.Append(CString("Grid"), CString("grid"), CVariant::number);
    header.Append(CString("Source"), CString("datasource"), CVariant::number);
    header.Append(CString("UID"), CString("uid"), CVariant::number);
    header.Append(CString("Transponder"), CString("transponder_1"), CVariant::number);
    header.Append(CString("Number"), CString("number"), CVariant::string);
    header.Append(CString("First name"), CString("firstname"), CVariant::string);
    header.Append(CString("Surname"), CString("surname"), CVariant::string);
    header.Append(CString("Nationality"), CString("nationality"), CVariant::nationality);
    header.Append(CString("Qualify"), CString("qualify"), CVariant::number);
    header.Append(CString("Heat points"), CString("heat"), CVariant::number);
    for (const char* hidden : {"pos", "datasource", "uid", "transponder_1"})
        header.GetColumn(CString(hidden)).SetHidden(true);

    // The band of safe drivers: what the finals above leave of the ranking.
    const int n = static_cast<int>(ranking.count);
    int sum = 0;
    int lower = 0;
    for (unsigned j = 0; j < final; ++j)
    {
        sum += finalValue(settings.finals, j) - finalValue(settings.secondChange, j);
        if (sum != 0)
            lower = sum;
    }
    int upper = sum + finalValue(settings.finals, final) - finalValue(settings.secondChange, final);
    const auto clamp = [n](int value) { return value < 0 ? 0 : (value > n ? n : value); };
    lower = clamp(lower);
    upper = clamp(upper);
    log.Log(CString("Safe drivers [%...%]").Arg(lower).Arg(upper));

    CArray<CLapRecord> promoted;
    preFinal.GetLapRecords(promoted);
    const unsigned places = static_cast<unsigned>(finalValue(settings.secondChange, final));
    const unsigned p = promoted.count < places ? promoted.count : places;
    if (places != 0 && p != 0)
        header.Append(CString("Pre-final"), CString("prefinal"), CVariant::number);
    if (upper == 0)
        for (const char* hidden : {"qualify", "heat"})
            header.GetColumn(CString(hidden)).SetHidden(true);

    out.SetHeader(header);
    for (int i = lower; i < upper; ++i)
    {
        const CRow& ranked = ranking.data[i];
        CRow row = header;
        row.ClearValues();
        row["pos"] = CVariant(i - lower + 1);
        for (const char* column :
             {"uid", "datasource", "transponder_1", "number", "firstname", "surname", "nationality", "qualify"})
            row[column] = cell(ranked, column);
        row["heat"] = cell(ranked, "total");
        row["grid"] = CVariant(out.count + 1);
        out.AppendCopy(row);
    }
    log.Log(CString("Safe drivers set"));
    log.Log(CString("Lap records collected"));
    for (unsigned m = 0; m < p; ++m)
    {
        const CDriver& driver = promoted.data[m].competitor;
        CRow row = header;
        row.ClearValues();
        row["pos"] = CVariant(out.count + 1);
        row["grid"] = CVariant(out.count + 1);
        row["uid"] = CVariant(driver.uid);
        row["datasource"] = CVariant(driver.datasource);
        row["transponder_1"] = CVariant(driver.transponder_1);
        row["number"] = CVariant(driver.number);
        row["firstname"] = CVariant(driver.firstname);
        row["surname"] = CVariant(driver.surname);
        row["nationality"] = CVariant(driver.nationality);
        row["prefinal"] = CVariant(m + 1);
        out.AppendCopy(row);
    }
}

void CApplication::on_soSelectedFinal_currentIndexChanged(int k)
{
    CLogger log("on_soSelectedFinal_currentIndexChanged");
    if (ui->tabWidgetSO->currentIndex() != 3 || k < 0 || viewSoSettings.finals.count == 0)
        return;
    soFinalUpdating = true;
    CTableEditor* finals = ui->soFinals;
    finals->Clear();
    QComboBox* preFinals = ui->soPreFinal;
    preFinals->clear();
    preFinals->addItem(tr("Please select ..."));

    const CString group = toCString(ui->soGroup->currentText());
    const CString lowerFinal = toCString(letter(static_cast<unsigned>(k) + 1));
    const unsigned chosen = finalId(viewSoSettings.preFinals, static_cast<unsigned>(k));
    CTableEditor* results = ui->resultSummary;
    const CRow columns = results->GetColumns();
    const int groupIndex = columns.IndexOf(CString("racinggroup"));
    const int typeIndex = columns.IndexOf(CString("runtype"));
    int remembered = -1;
    for (unsigned r = 0; groupIndex >= 0 && typeIndex >= 0 && r < results->GetRowCount(); ++r)
    {
        log.Log(CString("Handling row % ...").Arg(static_cast<int>(r)));
        const CRow row = results->GetRow(static_cast<int>(r));
        if (row.GetValue(groupIndex).toString() != group || row.GetValue(typeIndex).toInt() != kRunTypeFinal)
            continue;
        CRaceState run;
        int id = 0;
        if (!loadRaceState(static_cast<int>(r), run, id))
            continue;
        if (run.runType.type != kRunTypeFinal || run.heat != lowerFinal)
            continue;
        preFinals->addItem(toQString(run.GetRaceTitle(true, true, true)), id);
        if (chosen != 0 && static_cast<unsigned>(id) == chosen)
            remembered = preFinals->count() - 1;
    }
    if (remembered >= 0)
        preFinals->setCurrentIndex(remembered);

    CRows rows;
    collectFinalCompetitors(group, viewSoSettings, k, rows);
    if (rows.Header().GetCount() > 0)
    {
        finals->SetColumns(rows.Header());
        for (unsigned i = 0; i < rows.count; ++i)
            finals->Insert(rows.data[i]);
        preFinals->setEnabled(preFinals->count() > 1);
        storeEditorStartingOrder(finals, CString(), kFinalOrder, group, toCString(letter(static_cast<unsigned>(k))),
                                 false);
        for (const char* column : {"nationality", "qualify", "heat"})
            finals->HideConstantColumn(CString(column));
        finals->FitColumnsToContents(false);
    }
    soFinalUpdating = false;
}

void CApplication::on_soPreFinal_currentIndexChanged(int index)
{
    if (soFinalUpdating || index < 0)
        return;
    const int k = ui->soSelectedFinal->currentIndex();
    if (k < 0)
        return;
    CLogger log("on_soPreFinal_currentIndexChanged");
    CArray<unsigned int>& list = viewSoSettings.preFinals;
    while (list.count <= static_cast<unsigned>(k))
        list.Append(0u, 1);
    list.data[k] = ui->soPreFinal->itemData(index).toUInt();
    saveSo(toCString(ui->soGroup->currentText()), viewSoSettings);
    on_soSelectedFinal_currentIndexChanged(k);
}

// Fixed starting orders

namespace
{

// A fixed order matches its selection exactly: an empty subgroup or run-type name is a value of
// its own, and no order belongs to an empty group.
const char* const kExactFixedOrder = "IFNULL(typename, '') = IFNULL(:t, '') AND type = 8 AND fixed <> 0 AND "
                                     "racinggroup = :g AND IFNULL(heat, '') = IFNULL(:h, '')";

void bindFixedOrder(CDataBaseQuery& query, const CString& typeName, const CString& group, const CString& heat)
{
    query.Bind(CString(":t"), CVariant(typeName));
    query.Bind(CString(":g"), CVariant(group));
    query.Bind(CString(":h"), CVariant(heat));
}

// The stored fixed order of the selection with its header; false when there is none.
bool findFixedOrder(const CString& typeName, const CString& group, const CString& heat, CRows& out)
{
    out = CRows();
    if (group.IsEmpty())
        return false;
    CDataBaseHelper* table = CDataBaseContainer::FindTable(CString("startingorders"));
    if (!table)
        return false;
    CRows found;
    CDataBaseQuery select(table->GetDataBase(), &found);
    select.Prepare(CString("SELECT * FROM startingorders WHERE ") + CString(kExactFixedOrder));
    bindFixedOrder(select, typeName, group, heat);
    if (!select.Exec() || found.count == 0)
        return false;
    CRow header;
    if (!header.Read(columnBytes(found.data[0], "columns"), false) || !out.SetHeader(header) ||
        !out.Read(columnBytes(found.data[0], "data")))
    {
        out = CRows();
        return false;
    }
    return true;
}

bool deleteFixedOrder(const CString& typeName, const CString& group, const CString& heat)
{
    if (group.IsEmpty())
        return false;
    CDataBaseHelper* table = CDataBaseContainer::FindTable(CString("startingorders"));
    if (!table)
        return false;
    CDataBaseQuery remove(table->GetDataBase());
    remove.Prepare(CString("DELETE FROM startingorders WHERE ") + CString(kExactFixedOrder));
    bindFixedOrder(remove, typeName, group, heat);
    if (remove.Exec())
        return true;
    LogGlobalError(remove.GetError());
    return false;
}

// "1" to "8", "A" to "H", then the pairs of two different letters, earlier letter first.
QStringList fixedSubgroupNames()
{
    QStringList names;
    for (unsigned i = 1; i <= 8; ++i)
        names.append(QString::number(i));
    for (unsigned a = 0; a < 8; ++a)
        names.append(letter(a));
    for (unsigned a = 0; a < 8; ++a)
        for (unsigned b = a + 1; b < 8; ++b)
            names.append(letter(a) + QLatin1Char('-') + letter(b));
    return names;
}

} // namespace

bool CApplication::updateFixedStartingOrderTable()
{
    CLogger log("updateFixedStartingOrderTable");
    const CString group = toCString(ui->soGroup->currentText());
    const CString typeName = toCString(ui->fixedSoRunType->currentText());
    QComboBox* heats = ui->fixedSoHeat;
    const QString heatText = heats->currentText();
    if (heats->count() == 0)
    {
        // Filling the list chooses nothing: the subgroup stays the one read.
        const QSignalBlocker blocker(heats);
        heats->addItems(fixedSubgroupNames());
        heats->setCurrentIndex(heats->findText(heatText));
        heats->setEditText(heatText);
    }
    CTableEditor* table = ui->fixedSoTable;
    table->Clear();
    CRows order;
    if (findFixedOrder(typeName, group, toCString(heatText), order) && order.count > 0)
    {
        table->SetColumns(order.Header());
        for (unsigned i = 0; i < order.count; ++i)
            table->Insert(order.data[i]);
        ui->soStackedWidget->setCurrentIndex(1);
        for (const char* column : {"pos", "nationality", "class", "chassis", "engine"})
            table->HideConstantColumn(CString(column));
        return true;
    }
    ui->soStackedWidget->setCurrentIndex(0);
    return false;
}

void CApplication::on_fixedSoRunType_currentIndexChanged(int)
{
    updateFixedStartingOrderTable();
}

void CApplication::storeFixedSoTable(bool renumber)
{
    CLogger log("storeFixedSoTable");
    CTableEditor* table = ui->fixedSoTable;
    CRows rows = table->GetRows();
    if (renumber)
        for (unsigned i = 0; i < rows.count; ++i)
            rows.data[i]["grid"] = CVariant(i + 1);
    StoreStartingOrder(rows, toCString(ui->fixedSoRunType->currentText()), kFixedOrder,
                       toCString(ui->soGroup->currentText()), toCString(ui->fixedSoHeat->currentText()), true, false);
}

void CApplication::fixedSoTableMoveUp(int row)
{
    CLogger log("fixedSoTableMoveUp");
    CTableEditor* table = ui->fixedSoTable;
    if (row <= 0 || static_cast<unsigned>(row) >= table->GetRowCount())
        return;
    table->SwapRows(row, row - 1, CString("grid"));
    storeFixedSoTable(true);
    updateFixedStartingOrderTable();
    table->SelectRow(row - 1, true);
}

void CApplication::fixedSoTableMoveDown(int row)
{
    CLogger log("fixedSoTableMoveDown");
    CTableEditor* table = ui->fixedSoTable;
    if (row < 0 || static_cast<unsigned>(row) + 1 >= table->GetRowCount())
        return;
    table->SwapRows(row, row + 1, CString("grid"));
    storeFixedSoTable(true);
    updateFixedStartingOrderTable();
    table->SelectRow(row + 1, true);
}

void CApplication::on_fixedSoRemoveRows_clicked()
{
    CLogger log("on_fixedSoRemoveRows_clicked");
    CTableEditor* table = ui->fixedSoTable;
    if (!table->HasSelection())
        return;
    table->SetEditable(true);
    table->DeleteSelectedLines();
    table->SetEditable(false);
    const CString typeName = toCString(ui->fixedSoRunType->currentText());
    const CString group = toCString(ui->soGroup->currentText());
    const CString heat = toCString(ui->fixedSoHeat->currentText());
    const CRows rows = table->GetRows();
    // An order whose last rows are removed is gone; storing no rows would keep it.
    if (rows.count == 0)
        deleteFixedOrder(typeName, group, heat);
    else
        StoreStartingOrder(rows, typeName, kFixedOrder, group, heat, true, false);
    updateFixedStartingOrderTable();
}

void CApplication::on_fixedSoClear_clicked()
{
    CLogger log("on_fixedSoClear_clicked");
    if (askQuestion(this, tr("Question"), tr("Clear selected starting order?"), QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    deleteFixedOrder(toCString(ui->fixedSoRunType->currentText()), toCString(ui->soGroup->currentText()),
                     toCString(ui->fixedSoHeat->currentText()));
    updateSOView();
}

// The live run's subgroups and its grid

int CApplication::prepareWaitMs = 1000;

namespace
{

const unsigned kLargestGrid = 255;

// A grid entry of the row's competitor; false when the competitor cannot be read.
bool gridEntry(CRow row, CEvent& event)
{
    event = CEvent(CEvent::Passing, 0, 0);
    if (!event.competitor.fromRow(row, false))
        return false;
    event.decoderInfo = CEvent::SDecoderInfo(0, 8, 0, 0, 0);
    const CString& own = event.competitor.transponder_1.IsEmpty() ? event.competitor.transponder_2
                                                                  : event.competitor.transponder_1;
    event.passing.transponder = own.toUInt64();
    return true;
}

// The passing carries the grid in one byte: a larger one would come back as another grid.
void setGrid(CEvent& event, unsigned grid, unsigned& tooLarge)
{
    if (grid > kLargestGrid)
    {
        ++tooLarge;
        grid = 0;
    }
    event.passing.preparedPosition = grid;
}

void reportLargeGrids(unsigned tooLarge)
{
    if (tooLarge != 0)
        LogGlobalError(CString("% grid positions above % sent as 0").Arg(tooLarge).Arg(kLargestGrid));
}

} // namespace

void CApplication::loadSelectedSo()
{
    CLogger log("loadSelectedSo");
    {
        const QSignalBlocker blocker(ui->runningHeat);
        ui->runningHeat->clear();
    }
    ui->runningHeatLayout->hide();
    on_runningHeat_currentTextChanged(QString());
    CString group;
    {
        CEnterScope lock(raceState, "loadSelectedSo");
        group = raceState.group;
    }
    if (!loadSo(group, raceSoSettings))
        return;
    CRows competitors;
    collectCompetitors(CString("racinggroup"), CVariant(group), competitors);
    const QStringList names = generateSubGroups(raceState, competitors.count, raceSoSettings);
    if (names.isEmpty())
        return;
    ui->runningHeat->addItems(names);
    ui->runningHeatLayout->show();
}

void CApplication::showRunningHeat(const CString& heat)
{
    loadSelectedSo();
    const QString text = toQString(heat);
    if (text.isEmpty())
        return; // the list's first subgroup, as for a new choice
    if (ui->runningHeat->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
    {
        // A subgroup the settings no longer give is still the run's own.
        ui->runningHeat->addItem(text);
        ui->runningHeatLayout->show();
    }
    ui->runningHeat->setCurrentText(text);
    CEnterScope lock(raceState, "showRunningHeat");
    raceState.heat = heat;
}

void CApplication::refreshGroupViews()
{
    CLogger log("refreshGroupViews");
    // The event's groups are bound before its competitor database is opened: the views built
    // then counted no competitors and offered no groups.
    if (ui->soGroup->currentIndex() >= 0)
    {
        const QString qualify = ui->soQualifyGroup->currentText();
        on_soGroup_currentIndexChanged(ui->soGroup->currentIndex());
        if (!qualify.isEmpty() && ui->soQualifyGroup->findText(qualify, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
            ui->soQualifyGroup->setCurrentText(qualify);
    }
    CString heat;
    CString group;
    bool stopped = false;
    {
        CEnterScope lock(raceState, "refreshGroupViews");
        heat = raceState.heat;
        group = raceState.group;
        stopped = raceState.runState == CRaceState::Stopped;
    }
    if (!stopped)
        return;
    // Only a list that changes is built again: the rebuild tells the slaves of the subgroup.
    QStringList names;
    CStartingOrderSettings settings;
    if (loadSo(group, settings))
    {
        CRows competitors;
        collectCompetitors(CString("racinggroup"), CVariant(group), competitors);
        names = generateSubGroups(raceState, competitors.count, settings);
    }
    QStringList shown;
    for (int i = 0; i < ui->runningHeat->count(); ++i)
        shown << ui->runningHeat->itemText(i);
    if (names != shown)
        showRunningHeat(heat);
}

void CApplication::collectRaceCompetitors(CRaceState& run, CStartingOrderSettings& settings, CRows& out)
{
    CLogger log("collectRaceCompetitors");
    int type = 0;
    CString group;
    CString heat;
    {
        CEnterScope lock(run, "collectRaceCompetitors");
        type = run.runType.type;
        group = run.group;
        heat = run.heat;
    }
    switch (type)
    {
    case 2:
        collectHeatCompetitors(settings, heat, out);
        log.Log(CString("Heat"));
        break;
    case 0:
    case 1:
    {
        CRows competitors;
        collectCompetitors(CString("racinggroup"), CVariant(group), competitors);
        out = CRows(competitors.Header());
        for (unsigned i = 0; i < competitors.count; ++i)
            if (heat.IsEmpty() || text(competitors.data[i], "qualify") == heat)
                out.AppendCopy(competitors.data[i]);
        log.Log(CString("Qualify"));
        break;
    }
    case 3:
    {
        int index = 0;
        if (!heat.IsEmpty())
        {
            const QByteArray first = toQString(heat).left(1).toLatin1();
            const int code = static_cast<unsigned char>(first.at(0));
            index = code > 64 ? code - 65 : code;
            if (code <= 64 || index >= static_cast<int>(settings.finals.count))
                log.LogError(CString("Subgroup % names no final of % (index %)").Arg(heat).Arg(group).Arg(index));
        }
        collectFinalCompetitors(group, settings, index, out);
        log.Log(CString("Final"));
        break;
    }
    default:
        log.LogError(CString(QString::asprintf("Unsupported run type: %d", type).toUtf8().constData()));
        out = CRows();
        break;
    }
}

void CApplication::pushAndSend(const CEvent& event)
{
    // A full queue refuses it; the pump reports the refusals.
    g_decoderEvents.Push(event);
    sendSlaveEvent(CSlaveEvent(event));
}

void CApplication::beginGridEntries()
{
    on_lightsWrongStart_clicked();
    // A plain sleep: no window event runs in between.
    if (prepareWaitMs > 0)
        QThread::msleep(static_cast<unsigned long>(prepareWaitMs));
}

void CApplication::showPreparedRun(bool withLog)
{
    showTimerPage();
    if (!withLog)
        return;
    if (QWidget* page = findChild<QWidget*>(QStringLiteral("RunningLog")))
        ui->logPanel->setCurrentIndex(getTabIndex(ui->logPanel, page));
}

void CApplication::on_copyGroupToRun_clicked()
{
    CLogger log("on_copyGroupToRun_clicked");
    {
        CEnterScope lock(raceState, "on_copyGroupToRun_clicked");
        if (raceState.runState != CRaceState::Stopped)
            return;
    }
    on_clearTimerView_clicked(true, true);
    if (ui->slaveInstance->isChecked() && ui->slaveToMaster->isChecked())
        return sendSlaveEvent(CSlaveEvent(CGuiCommand::CopyGroupToRun));

    CRows rows;
    if (!ui->disableScheduleAndGrids->isChecked() &&
        findFixedOrder(toCString(ui->selectedType->currentText()), toCString(ui->selectedGroup->currentText()),
                       toCString(ui->runningHeat->currentText()), rows))
    {
        for (unsigned i = 0; i < rows.count; ++i)
        {
            CRow& stored = rows.data[i];
            CDriver competitor;
            if (!competitor.fromRow(stored, false))
                continue;
            unsigned index = 0;
            CRow current = findCompetitorRow(competitor, index);
            if (current.GetCount() == 0)
                continue;
            current["grid"] = cell(stored, "grid");
            stored = current;
        }
    }
    if (rows.count == 0)
    {
        CString group;
        {
            CEnterScope lock(raceState, "on_copyGroupToRun_clicked");
            group = raceState.group;
        }
        loadSo(group, raceSoSettings);
        collectRaceCompetitors(raceState, raceSoSettings, rows);
    }

    beginGridEntries();
    unsigned tooLarge = 0;
    for (unsigned i = 0; i < rows.count; ++i)
    {
        CEvent event;
        if (!gridEntry(rows.data[i], event))
            continue;
        setGrid(event, text(rows.data[i], "grid").toUInt(), tooLarge);
        validateEvent(event);
        pushAndSend(event);
    }
    reportLargeGrids(tooLarge);
    showPreparedRun(true);
}

void CApplication::copyRowsToRun(CTableEditor* editor)
{
    CLogger log("copyRowsToRun");
    if (!editor)
        return;
    {
        CEnterScope lock(raceState, "copyRowsToRun");
        if (raceState.runState != CRaceState::Stopped)
            return;
    }
    on_clearTimerView_clicked(true, true);
    loadSo(raceState.group, raceSoSettings);
    CRows selected = editor->GetSelectedRows();
    if (selected.count == 0)
        return;
    unsigned listSource = 0;
    if (editor == ui->competitors)
        listSource = 1;
    else if (editor == ui->transponders)
        listSource = 2;
    else if (editor == ui->fixedCounters)
        listSource = 3;
    else if (editor == ui->fixed)
        listSource = 4;
    beginGridEntries();
    unsigned tooLarge = 0;
    for (unsigned k = 0; k < selected.count; ++k)
    {
        CEvent event;
        if (!gridEntry(selected.data[k], event))
            continue;
        setGrid(event, k + 1, tooLarge);
        if (event.competitor.datasource == 0)
        {
            if (listSource == 0)
                log.LogError(CString("Datasource is not known?"));
            event.competitor.datasource = listSource;
        }
        validateEvent(event);
        pushAndSend(event);
    }
    reportLargeGrids(tooLarge);
    showPreparedRun(false);
}

void CApplication::on_soHeatPointsPrepareByClass_clicked()
{
    CLogger log("on_soHeatPointsPrepareByClass_clicked");
    {
        CEnterScope lock(raceState, "on_soHeatPointsPrepareByClass_clicked");
        if (raceState.runState != CRaceState::Stopped)
            return;
    }
    CTableEditor* points = ui->soHeatPoints;
    CStringArray classes;
    points->ColumnToArray(CString("class"), classes, true);
    CSelectFromCStringArray picker(this, classes);
    execDialog(&picker);
    const CString chosen = picker.selected;
    if (chosen.IsEmpty() || !points->HasRows())
        return;
    on_clearTimerView_clicked(true, true);
    loadSo(raceState.group, raceSoSettings);
    beginGridEntries();
    const CRows rows = points->GetRows();
    unsigned grid = 0;
    unsigned tooLarge = 0;
    for (unsigned i = 0; i < rows.count; ++i)
    {
        CEvent event;
        if (!gridEntry(rows.data[i], event))
            continue;
        validateEvent(event);
        if (event.competitor.classname != chosen)
            continue;
        setGrid(event, ++grid, tooLarge);
        pushAndSend(event);
    }
    reportLargeGrids(tooLarge);
    showPreparedRun(false);
}

void CApplication::on_removeCompetitor_clicked()
{
    CLogger log("on_removeCompetitor_clicked");
    CTableEditor* timer = ui->timer;
    CRows selected = timer->GetSelectedRows();
    if (selected.count == 0)
        return;
    if (askQuestion(this, tr("Question"), tr("Remove selected competitor(s) from race?"),
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    for (unsigned i = 0; i < selected.count; ++i)
    {
        CEvent event(CEvent::RemoveCompetitor, 0, 0);
        if (!event.competitor.fromRow(selected.data[i], false))
            continue;
        if (event.competitor.transponder_1.IsEmpty())
            event.competitorNumber = event.competitor.number;
        else
            event.passing.transponder = event.competitor.transponder_1.toUInt64();
        pushAndSend(event);
    }
    QTimer::singleShot(1000, this, &CApplication::incrementRunNumber);
}

void CApplication::createCompetitorsFromResults()
{
    CLogger log("createCompetitorsFromResults");
    CTableEditor* results = ui->selectedResult;
    CRows selected = results->GetSelectedRows();
    if (selected.count == 0)
        return;
    if (askQuestion(this, tr("Question"),
                    tr("Create competitor records from selected result rows? Competitors with the same registration "
                       "ID are not overwritten."),
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    CTableEditor* competitors = ui->competitors;
    for (unsigned i = 0; i < selected.count; ++i)
    {
        CDriver competitor;
        if (!competitor.fromRow(selected.data[i], false) || competitor.IsEmpty())
            continue;
        competitor.datasource = 1;
        if (competitor.regid.IsEmpty())
            competitor.regid.Random(10, false);
        unsigned found = 0;
        if (competitors->FindRow(CString("regid"), CVariant(competitor.regid), found))
            continue;
        competitors->Insert(competitor.toRow());
    }
}

void CApplication::initPrintRaceState(CRaceState& run)
{
    CString name;
    {
        CEnterScope lock(raceState, "initPrintRaceState");
        name = raceState.name;
    }
    run.Clear();
    CEnterScope lock(run, "initPrintRaceState");
    run.name = name;
    run.length = CString::fromInt(ui->trackLength->value());
    run.track = toCString(ui->trackName->currentText());
    run.group = toCString(ui->soGroup->currentText());
}
