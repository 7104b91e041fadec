// Fixed starting orders, and the live run's subgroups and grid filled from a starting order.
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
#include "timing/dialogs/CSelectFromCStringArray.h"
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

// Fixed starting orders

namespace
{

// A fixed order matches its selection exactly: an empty subgroup or run-type name is a value of
// its own, and no order belongs to an empty group.
const char* const kExactFixedOrder = "IFNULL(typename, '') = IFNULL(:t, '') AND type = 8 AND fixed <> 0 AND "
                                     "racinggroup = :g AND IFNULL(heat, '') = IFNULL(:h, '')";

// The SELECT in findFixedOrder and the DELETE in deleteFixedOrder both take their three values
// from here, so that what is shown and what is deleted are chosen by the same key. A placeholder
// added to kExactFixedOrder needs its Bind here.
void bindFixedOrder(CDataBaseQuery& query, const CString& typeName, const CString& group, const CString& heat)
{
    query.Bind(CString(":t"), CVariant(typeName));
    query.Bind(CString(":g"), CVariant(group));
    query.Bind(CString(":h"), CVariant(heat));
}

// The stored fixed order of the selection with its header; false when there is none.
bool findFixedOrder(const CString& typeName, const CString& group, const CString& heat, CRows& out)
{
    // Emptied before the first check, so that a false return leaves no rows behind.
    // on_copyGroupToRun_clicked relies on this: it looks at the row count afterwards to decide
    // whether the grid has to be worked out from the settings.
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
    // Should several records match, the first one is taken.
    if (!select.Exec() || found.count == 0)
        return false;
    CRow header;
    // An order is kept in two columns of one record: "columns" holds the header and "data" the
    // rows. The header has to be set before the rows are read. If any of the three steps fails,
    // the half-read result is dropped rather than shown as an order.
    if (!header.Read(columnBytes(found.data[0], "columns"), false) || !out.SetHeader(header) ||
        !out.Read(columnBytes(found.data[0], "data")))
    {
        out = CRows();
        return false;
    }
    // True says that the record could be read, not that it has rows; callers test the count as
    // well.
    return true;
}

// True means that the statement ran. Whether a record matched is not told, so clearing a selection
// without an order counts as success too. A failed statement is logged here, and the callers do
// not look at the result.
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
    // Starting b after a gives each pair once and no letter with itself: A-B to A-H, then B-C and
    // so on to G-H, 28 pairs. With the 8 numbers and 8 letters the list has 44 names. The pairs
    // are spelled as in generateHeatGroups, which matters because an order is found by the exact
    // text of its subgroup.
    for (unsigned a = 0; a < 8; ++a)
        for (unsigned b = a + 1; b < 8; ++b)
            names.append(letter(a) + QLatin1Char('-') + letter(b));
    return names;
}

} // namespace

// Shows the stored order for the chosen run type, group and subgroup, or the other page of the
// stack when there is none. The move and remove handlers call it after storing, so the table shows
// what was really saved and not just what was edited.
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
        // findText gives -1 for a typed subgroup that is not in the list, which leaves no item
        // chosen and the edit field empty. The line below then puts the text back. Without these
        // two steps the first name added would become the choice and another order would be shown.
        heats->setCurrentIndex(heats->findText(heatText));
        heats->setEditText(heatText);
    }
    CTableEditor* table = ui->fixedSoTable;
    table->Clear();
    CRows order;
    if (findFixedOrder(typeName, group, toCString(heatText), order) && order.count > 0)
    {
        // The columns come from the order's own header, so they have to be set before its rows go
        // in.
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

// Writes the table back under the selection the controls show at this moment. The selection must
// therefore not change between loading the table and calling this, or the rows would be stored
// under another key.
void CApplication::storeFixedSoTable(bool renumber)
{
    CLogger log("storeFixedSoTable");
    CTableEditor* table = ui->fixedSoTable;
    CRows rows = table->GetRows();
    // With renumber the grid follows the row order: row 0 gets 1, row 1 gets 2, without gaps. The
    // numbers are set in the fetched rows, so the callers load the table again to show them.
    if (renumber)
        for (unsigned i = 0; i < rows.count; ++i)
            rows.data[i]["grid"] = CVariant(i + 1);
    StoreStartingOrder(rows, toCString(ui->fixedSoRunType->currentText()), kFixedOrder,
                       toCString(ui->soGroup->currentText()), toCString(ui->fixedSoHeat->currentText()), true, false);
}

// Row 0 has nothing above it, and a negative row means no choice; both are ignored. The order of
// steps matters: the swap must be stored before the table is loaded again, and the selection comes
// last because loading clears the table. Selecting the moved row lets the operator go on moving
// it.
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

// Mirrors fixedSoTableMoveUp. The last row has no partner: with 5 rows, row 4 gives 4 + 1 >= 5 and
// returns, while row 3 is swapped with row 4.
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
    // The table is made editable for the deletion alone and is locked again before its rows are
    // read.
    table->SetEditable(true);
    table->DeleteSelectedLines();
    table->SetEditable(false);
    const CString typeName = toCString(ui->fixedSoRunType->currentText());
    const CString group = toCString(ui->soGroup->currentText());
    const CString heat = toCString(ui->fixedSoHeat->currentText());
    // The remaining rows are stored with the grid values they have here; unlike a move, a removal
    // does not ask for renumbering.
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
    // Deletes the record itself, not just the rows on screen, so the confirmation above is the
    // last chance to keep it.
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
    // Starts from a fresh event, so nothing of the previous row can remain in it. Callers skip the
    // row on false and must not send the event.
    event = CEvent(CEvent::Passing, 0, 0);
    if (!event.competitor.fromRow(row, false))
        return false;
    event.decoderInfo = CEvent::SDecoderInfo(0, 8, 0, 0, 0);
    // The first transponder identifies the car on track, and the second stands in when the first
    // is empty. The competitor must be read before this, since the reference points into the
    // event.
    const CString& own = event.competitor.transponder_1.IsEmpty() ? event.competitor.transponder_2
                                                                  : event.competitor.transponder_1;
    event.passing.transponder = own.toUInt64();
    return true;
}

// The passing carries the grid in one byte: a larger one would come back as another grid.
void setGrid(CEvent& event, unsigned grid, unsigned& tooLarge)
{
    // 255 still fits. 300 would come back as 44, a wrong but believable position, so 0 is sent
    // instead and the entry is counted for reportLargeGrids. The competitor still enters the run.
    if (grid > kLargestGrid)
    {
        ++tooLarge;
        grid = 0;
    }
    event.passing.preparedPosition = grid;
}

// Called once after the loop, so that a large field gives one log line with the total instead of
// one for each entry.
void reportLargeGrids(unsigned tooLarge)
{
    if (tooLarge != 0)
        LogGlobalError(CString("% grid positions above % sent as 0").Arg(tooLarge).Arg(kLargestGrid));
}

} // namespace

// Builds the subgroup list again from the live run's group and that group's settings, which also
// become raceSoSettings. If the settings cannot be loaded or the group is not split, the list
// stays empty and hidden.
void CApplication::loadSelectedSo()
{
    CLogger log("loadSelectedSo");
    {
        const QSignalBlocker blocker(ui->runningHeat);
        ui->runningHeat->clear();
    }
    ui->runningHeatLayout->hide();
    // The clearing above was silent, so the handler is called by hand, once, with the empty text.
    // It thereby learns that no subgroup is chosen even when no name follows.
    on_runningHeat_currentTextChanged(QString());
    CString group;
    {
        // The group is copied under the lock and the lock released before the settings and
        // competitors are read.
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
    // The signals are no longer blocked here. Adding to an empty combo box makes its first entry
    // current, so the change handler runs for the first subgroup.
    ui->runningHeat->addItems(names);
    ui->runningHeatLayout->show();
}

// Restores a given subgroup after the list is rebuilt. loadSelectedSo moves the choice to empty
// and then to the first name, so it must run before the wanted one is set.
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
    // Written directly as the last step: setCurrentText gives no signal when the text is already
    // current, and the run must hold this subgroup in that case too.
    raceState.heat = heat;
}

void CApplication::refreshGroupViews()
{
    CLogger log("refreshGroupViews");
    // The event's groups are bound before its competitor database is opened: the views built
    // then counted no competitors and offered no groups.
    if (ui->soGroup->currentIndex() >= 0)
    {
        // The group handler is run for the same group to rebuild its views, which can lose the
        // qualifying group chosen. It is remembered here and chosen again if the new list still
        // has it.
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
    // A run that is not stopped keeps its subgroup list, whatever has changed among the
    // competitors.
    if (!stopped)
        return;
    // Only a list that changes is built again: the rebuild tells the slaves of the subgroup.
    QStringList names;
    // Local settings, so that a mere comparison does not replace raceSoSettings. If they cannot be
    // loaded, names stays empty and a filled list counts as changed.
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
    // For example, with a qualifying size of 10 a group growing from 10 to 12 competitors goes
    // from no subgroups to "1" and "2", and the list is rebuilt with the run's subgroup kept. A
    // change from 12 to 13 gives the same two names and touches nothing.
    if (names != shown)
        showRunningHeat(heat);
}

// Chooses the run's field by its type: 0 and 1 filter the group by qualifying group, 2 takes a
// heat and 3 a final. It fills the grid when on_copyGroupToRun_clicked finds no fixed order.
void CApplication::collectRaceCompetitors(CRaceState& run, CStartingOrderSettings& settings, CRows& out)
{
    CLogger log("collectRaceCompetitors");
    int type = 0;
    CString group;
    CString heat;
    {
        // The three values are taken together under the lock, so they belong to the same state of
        // the run. The lock is not held during the collecting.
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
        // The header is taken over first, so that even a result without rows keeps its columns. An
        // empty subgroup takes the whole group, which fits generateQualifyGroups giving no names
        // when one group is enough.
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
            // The first letter gives the final's index: "B" is code 66, and 66 - 65 = 1 is the
            // second entry of settings.finals. An empty subgroup keeps index 0, the first final.
            // at(0) needs the test for an empty heat above.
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
        // Rows the caller passed in must not survive as the field of an unsupported type.
        out = CRows();
        break;
    }
}

// Hands the event to this program's own decoder queue and to the slaves, so both build the same
// grid. The slaves get it whether or not the queue took it.
void CApplication::pushAndSend(const CEvent& event)
{
    // A full queue refuses it; the pump reports the refusals.
    g_decoderEvents.Push(event);
    sendSlaveEvent(CSlaveEvent(event));
}

// Comes after the timer view is cleared and before the first entry is pushed. prepareWaitMs is the
// pause in milliseconds, and 0 or less skips it. The window does not react while it lasts.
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
    // The log page is looked up by its object name; without such a page the panel stays as it is.
    if (QWidget* page = findChild<QWidget*>(QStringLiteral("RunningLog")))
        ui->logPanel->setCurrentIndex(getTabIndex(ui->logPanel, page));
}

// Fills the stopped run's grid. A fixed order for the chosen type, group and subgroup wins;
// otherwise the starting-order settings decide. The entries are then sent as passings that carry a
// prepared position.
void CApplication::on_copyGroupToRun_clicked()
{
    CLogger log("on_copyGroupToRun_clicked");
    {
        CEnterScope lock(raceState, "on_copyGroupToRun_clicked");
        if (raceState.runState != CRaceState::Stopped)
            return;
    }
    on_clearTimerView_clicked(true, true);
    // A slave that controls its master sends just the command and builds no grid of its own. Its
    // own view has been cleared by then.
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
            // The stored order may be older than the competitor's record, so the current record is
            // used where one is found. A row that cannot be read or found stays as it was stored.
            CRow current = findCompetitorRow(competitor, index);
            if (current.GetCount() == 0)
                continue;
            // The grid is the one value kept from the stored row, and it must be copied before
            // that row is overwritten.
            current["grid"] = cell(stored, "grid");
            stored = current;
        }
    }
    // Reached with no rows when fixed orders are switched off, when none is stored or when the
    // stored one is empty.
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
        // The position comes from the row itself, so a skipped row does not shift those behind it.
        setGrid(event, text(rows.data[i], "grid").toUInt(), tooLarge);
        validateEvent(event);
        pushAndSend(event);
    }
    reportLargeGrids(tooLarge);
    showPreparedRun(true);
}

// Puts the rows selected in a list on the grid in the order of selection. The list they come from
// matters just for rows that do not name their data source.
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
        // The position counts selected rows, not accepted ones: if the second of three cannot be
        // read, the others get 1 and 3.
        setGrid(event, k + 1, tooLarge);
        // A source given by the row itself is kept. 0 means none was given, so the number of the
        // list is filled in before the event is validated; a list not named above leaves 0 and is
        // logged.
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
    // Offers the classes found in the points table, so the operator can choose among those present
    // there.
    points->ColumnToArray(CString("class"), classes, true);
    CSelectFromCStringArray picker(this, classes);
    execDialog(&picker);
    const CString chosen = picker.selected;
    // Leaving the dialog without a choice ends here, before the timer view is cleared.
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
        // The class compared is the one in the event after validateEvent, not the table cell.
        if (event.competitor.classname != chosen)
            continue;
        // Counts just the chosen class, in the order of the points table: from rows of classes X,
        // Y, X the two X get positions 1 and 2. The increment must stay behind both skips, or gaps
        // would appear.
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
        // The first transponder identifies the competitor to remove; without one, the start number
        // does.
        if (event.competitor.transponder_1.IsEmpty())
            event.competitorNumber = event.competitor.number;
        else
            event.passing.transponder = event.competitor.transponder_1.toUInt64();
        pushAndSend(event);
    }
    // Runs from the event loop a second after the removals were pushed, so the handler returns at
    // once. The timer is dropped if the window is destroyed first.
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
        // A result without a registration ID gets a random one, since the search below goes by
        // that ID and would otherwise take all such rows for the same competitor.
        if (competitor.regid.IsEmpty())
            competitor.regid.Random(10, false);
        unsigned found = 0;
        // Looks in the table being filled, so an ID selected twice is also inserted once, from its
        // first row.
        if (competitors->FindRow(CString("regid"), CVariant(competitor.regid), found))
            continue;
        competitors->Insert(competitor.toRow());
    }
}

void CApplication::initPrintRaceState(CRaceState& run)
{
    CString name;
    {
        // The name is read before run is cleared, and this lock is released before run's is taken,
        // so the two are not held together.
        CEnterScope lock(raceState, "initPrintRaceState");
        name = raceState.name;
    }
    run.Clear();
    CEnterScope lock(run, "initPrintRaceState");
    run.name = name;
    run.length = CString::fromInt(ui->trackLength->value());
    run.track = toCString(ui->trackName->currentText());
    // The group comes from the starting-order view, not from the live run, as the printout belongs
    // to what is shown there.
    run.group = toCString(ui->soGroup->currentText());
}
