// The competition format's run types: the run-type list and its editor.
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
#include "timing/dialogs/CRunTypeEditor.h"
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

namespace
{

QString duplicateText()
{
    return QObject::tr("Same run type already exist. Please use different run type name.");
}

// Another run type than the one at skip (-1: none) has exactly this name.
bool nameTaken(const CString& name, int skip)
{
    // Names are compared in full, so a difference of one character makes another name. A new type
    // passes -1, which matches no index and lets every entry be compared.
    const CArray<CRunType> types = RunTypeList().Get();
    for (unsigned i = 0; i < types.count; ++i)
        if (static_cast<int>(i) != skip && types.data[i].name == name)
            return true;
    return false;
}

} // namespace

// Repeats the dialog until the name is free or the operator cancels. runType lives outside the
// loop, so input survives a refused name, and nothing is added to the list before the check has
// passed.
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
        // The lock covers just the append. It must not be held while a dialog is open or the
        // settings are saved.
        CEnterScope hold(RunTypeList().Lock(), "addNewRunType");
        RunTypeList().Types().Append(runType, 1);
    }
    SaveSettings();
    showRunTypes();
    // The new type was appended, so its row is the last one once the list is shown again.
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
    // The dialog works on a copy, so cancelling, even after a refused name, leaves the list as it
    // was. The old name is kept apart because the schedule is searched by it afterwards.
    CRunType copy = types.data[index];
    for (;;)
    {
        CRunTypeEditor editor(&copy, parent);
        if (execDialog(&editor) != QDialog::Accepted)
            return;
        // The type's own index is skipped; otherwise saving without a new name would be refused as
        // a duplicate of itself.
        if (!nameTaken(copy.name, index))
            break;
        showWarning(parent, tr("Warning"), duplicateText());
    }
    {
        CEnterScope hold(RunTypeList().Lock(), "editRunTypes");
        CArray<CRunType>& list = RunTypeList().Types();
        // Checked again because the list was read before the dialog opened and may be shorter by
        // now.
        if (static_cast<unsigned>(index) < list.count)
            list.data[index] = copy;
    }
    SaveSettings();
    showRunTypes();
    // Other events' schedule rows have no type: a run type renamed from the empty name renames none.
    if (oldName.IsEmpty() || oldName == copy.name)
        return;
    CTableEditor* schedule = ui->schedule;
    // Schedule rows refer to a run type by its name, not its index. Without this step a renamed
    // type would leave its rows pointing at a name that no longer exists.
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
    // The edited type may be the one used by the current schedule row, so that row is handled as
    // if newly chosen.
    timerSchedule_currentRowChanged(ui->timerSchedule->GetCurrentRow());
}

void CApplication::on_listDeleteRun_clicked()
{
    const int row = ui->typeList->currentRow();
    // A run type can be deleted just while the run is stopped.
    if (row < 0 || raceState.runState != CRaceState::Stopped)
        return;
    if (askQuestion(this, tr("Question"), tr("Delete selected run type?"), QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    {
        CEnterScope hold(RunTypeList().Lock(), "listDeleteRun");
        CArray<CRunType>& list = RunTypeList().Types();
        // The row was read before the question was asked, so it is checked against the list as it
        // is now.
        if (static_cast<unsigned>(row) < list.count)
            list = list.Remove(static_cast<unsigned>(row), 1);
    }
    SaveSettings();
    showRunTypes();
}

// Swaps the selected type with its neighbour: -1 moves it up, 1 moves it down.
void CApplication::moveRunType(int offset)
{
    const int row = ui->typeList->currentRow();
    const int other = row + offset;
    {
        CEnterScope hold(RunTypeList().Lock(), "moveRunType");
        CArray<CRunType>& list = RunTypeList().Types();
        // Checked under the same lock as the swap, so the list cannot shrink in between. Both
        // indexes need the test: with nothing selected, row is -1 and an offset of 1 gives 0, a
        // valid index for other alone. At the top, -1 gives other = -1.
        if (row < 0 || other < 0 || static_cast<unsigned>(row) >= list.count ||
            static_cast<unsigned>(other) >= list.count)
            return;
        const CRunType moved = list.data[row];
        list.data[row] = list.data[other];
        list.data[other] = moved;
    }
    SaveSettings();
    showRunTypes();
    // The selection follows the moved type, so repeated clicks carry it further.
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
