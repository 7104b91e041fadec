// The table editor's widget side: context menu, CSV, printing.
#include "common/widgets/CTableEditor.h"

#include "common/base/CLogger.h"

#include <QCloseEvent>

void CTableEditor::on_tableView_customContextMenuRequested(QPoint)
{
    LogGlobalLine("CTableEditor::on_tableView_customContextMenuRequested: not built yet");
}

CRows CTableEditor::GetVisibleRows()
{
    LogGlobalLine("CTableEditor::GetVisibleRows: not built yet");
    return CRows(GetColumns());
}

QString CTableEditor::GetHtml(bool, bool)
{
    LogGlobalLine("CTableEditor::GetHtml: not built yet");
    return QString();
}

void CTableEditor::on_print_clicked()
{
    LogGlobalLine("CTableEditor::on_print_clicked: not built yet");
}

void CTableEditor::ClearRows()
{
    LogGlobalLine("CTableEditor::ClearRows: not built yet");
}
