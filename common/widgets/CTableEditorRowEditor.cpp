// The table editor's row editor dialog and the Add, Edit and double-click workflows.
#include "common/widgets/CTableEditor.h"

#include "common/base/CLogger.h"

void CTableEditor::LoadCrossReferenceItems()
{
    LogGlobalLine("CTableEditor::LoadCrossReferenceItems: not built yet");
}

bool CTableEditor::ExecRowEditor(const CRow&, CRow&, bool)
{
    LogGlobalLine("CTableEditor::ExecRowEditor: not built yet");
    return false;
}

bool CTableEditor::ShowRowEditor(const CRow&, CRow&)
{
    LogGlobalLine("CTableEditor::ShowRowEditor: not built yet");
    return false;
}

bool CTableEditor::EditRow(unsigned, CRow&)
{
    LogGlobalLine("CTableEditor::EditRow: not built yet");
    return false;
}

bool CTableEditor::EditRow(unsigned)
{
    LogGlobalLine("CTableEditor::EditRow: not built yet");
    return false;
}

bool CTableEditor::UpdateWithEditor(int, CRow&)
{
    LogGlobalLine("CTableEditor::UpdateWithEditor: not built yet");
    return false;
}

bool CTableEditor::InsertWithEditor(CRow&)
{
    LogGlobalLine("CTableEditor::InsertWithEditor: not built yet");
    return false;
}

void CTableEditor::on_Add_clicked()
{
    LogGlobalLine("CTableEditor::on_Add_clicked: not built yet");
}

void CTableEditor::on_Edit_clicked()
{
    LogGlobalLine("CTableEditor::on_Edit_clicked: not built yet");
}

void CTableEditor::on_tableView_doubleClicked(QModelIndex)
{
    LogGlobalLine("CTableEditor::on_tableView_doubleClicked: not built yet");
}
