// The starting-order view and the qualifying groups: the pages of the starting orders, the
// qualifying lists and the regrouping of a racing group.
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
#include "timing/dialogs/CStartingOrderDialog.h"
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

// Set by updateSoQualifySummary around its own changes to soQualifyResult;
// on_soQualifyResult_currentIndexChanged returns at once while it is set. Being static, it is
// shared by all instances.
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
    // Callers have to test the result for null before using it, and they skip such competitors.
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

// The block size of by-result grouping: all n together when they fit in a qualifying group of
// size, else the largest (n + 1) / k, k = 2, 3, ..., that fits.
unsigned resultBlockSize(unsigned n, unsigned size)
{
    // For 11 competitors and size 10, 12 / 2 gives blocks of 6, hence groups of 6 and 5 instead of
    // 10 and 1. For 20 and size 10, 21 / 2 gives 10.
    if (n <= size)
        return n;
    unsigned k = 2;
    // This also ends for size 0: k grows until the quotient is 0. The caller then replaces that
    // result.
    while ((n + 1) / k > size)
        ++k;
    return (n + 1) / k;
}

} // namespace

void CApplication::on_soGroup_currentIndexChanged(int index)
{
    CLogger log("on_soGroup_currentIndexChanged");
    // Starting from defaults keeps the previous group's settings from lingering when index is
    // negative or loading fails.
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
    // Without names the combo stays empty and sends no signal, so the single order for the whole
    // group is built by a direct call.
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
    // When this returns true, the heat summary is all that is refreshed; the group's settings are
    // not loaded and the other summaries are left alone.
    if (updateFixedStartingOrderTable())
        return updateSoHeatSummary();
    if (loadSo(ui->soGroup->currentIndex(), viewSoSettings))
    {
        CWaitCursor wait;
        // Lets pending repaints through between the slow steps. It can also deliver user input, so
        // other handlers may run before the next step.
        QCoreApplication::processEvents();
        updateSoQualifySummary();
        QCoreApplication::processEvents();
        updateSoHeatSummary();
        updateSoFinalsSummary();
        // The index is ignored by that handler, which reads the combo's current text, so -1 still
        // rebuilds the chosen group.
        on_soQualifyGroup_currentIndexChanged(-1);
    }
    else
        ui->soStackedWidget->setCurrentIndex(2);
}

// Shows and stores the order of the current qualifying group. With no group chosen, the whole
// racing group is listed; otherwise members of that group plus those who have none yet.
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
        // With "2" chosen, a competitor in "1" is left out, one in "2" is listed plainly, and one
        // without a group is listed in colour.
        if (!chosen.IsEmpty() && !own.IsEmpty() && own != chosen)
            continue;
        CRow row = shape.ConformRow(competitors.data[i]);
        if (!chosen.IsEmpty() && own.IsEmpty())
            for (unsigned c = 0; c < row.GetCount(); ++c)
                row.GetColumn(static_cast<int>(c)).SetColor(kUngroupedColour);
        editor->Insert(row);
    }
    editor->LoadSettings(false);
    // The order is stored on every rebuild that gets this far, also when the call comes from code
    // and not from the user.
    storeEditorStartingOrder(editor, CString(), kQualifyOrder, group, chosen, false);
}

// Refills the combo with the group's qualifying runs and returns the item that matches the saved
// qualifyUid, or -1. Clearing and filling change the current item, so the caller must have
// soQualifyListUpdating set.
int CApplication::generateQualifyList(QComboBox* combo)
{
    CLogger log("generateQualifyList");
    combo->clear();
    combo->addItem(tr("Please select ..."));
    CTableEditor* results = ui->resultSummary;
    const CVariant group(toCString(ui->soGroup->currentText()));
    const CRow columns = results->GetColumns();
    // Columns are looked up by name; if either is missing, the combo keeps just its prompt.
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
        // Rows of other groups or types and unreadable runs are skipped, so item positions do not
        // match result rows. The run's id therefore travels as item data, which the change handler
        // reads.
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
        // The signal is suppressed and the handler called directly, so it runs exactly once, even
        // if the combo already stood on that item.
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
        // The heat orders are rebuilt only after the heat list was changed; the handler clears the
        // mark again.
        if (heatListChanged)
            on_soQualifyResult_currentIndexChanged(ui->soQualifyResult->currentIndex());
        break;
    case 2:
    case 3:
    {
        CWaitCursor wait;
        QCoreApplication::processEvents();
        updateSoHeatSummary();
        // The selected final is refreshed after the summary, once the heat points have been
        // recalculated.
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
    // The combo index doubles as the row in the groups table, so both have to list the groups in
    // the same order.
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
    // The current row is read first and one cell replaced, so the update carries the group's other
    // values along unchanged.
    CRow values = groups->GetRow(row);
    values["so"] = CVariant(bytes);
    if (!groups->Update(row, values, false))
        return;
    // Orders generated under the old settings are dropped once the new ones are stored. The group
    // handler then loads the settings afresh, so it must not run before the update.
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
    // The dialog writes its answer here: a negative value asks for a random draw, any other is the
    // results row whose run decides the groups.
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
        // Five random swaps per competitor shuffle the list before the groups are dealt out.
        for (unsigned k = 0; n != 0 && k < 5 * n; ++k)
        {
            const unsigned a = static_cast<unsigned>(std::rand()) % n;
            const unsigned b = static_cast<unsigned>(std::rand()) % n;
            if (a != b)
                std::swap(competitors.data[a], competitors.data[b]);
        }
        // The combo's item count sets the number of groups. Seven competitors over three groups
        // are dealt 1, 2, 3, 1, 2, 3, 1, so sizes differ by one at most; with no groups the column
        // is blanked.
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
            // The row number was noted when the competitors were collected. If that row now has
            // another uid, it is skipped so that nobody else's group is overwritten.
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
        // A size of 0 would give a block size of 0, so the whole field becomes one block and the
        // setting is logged.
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
        // Blocks follow the order of the run's records: with size 6, records 0 to 5 go to "1" and
        // 6 to 11 to "2". The size comes from the collected competitors, not from the number of
        // records.
        for (unsigned i = 0; i < records.count; ++i)
        {
            // No competitors collected: every record in one block.
            const CString name = CString::fromUInt(size == 0 ? 1 : i / size + 1);
            const CDriver& driver = records.data[i].competitor;
            CTableEditor* table = qualifyTable(ui, static_cast<int>(driver.datasource));
            if (!table || driver.uid.toUInt64() == 0)
                continue;
            log.Log(CString("Uid=% => Group=%").Arg(driver.uid).Arg(name));
            // A record has no row number of the participant table, so the row is found by uid.
            table->Update(CString("uid"), CVariant(driver.uid.toUInt64()), CString("qualify"), CVariant(name), false);
        }
    }
    on_soQualifyGroup_currentIndexChanged(0);
}
