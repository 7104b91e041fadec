// Participant rows moved by drag and drop: onto a class or a group, between the participant
// tables and onto the fixed counters. GUI thread only.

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
