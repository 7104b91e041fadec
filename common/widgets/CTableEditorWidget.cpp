// The table editor's widget side: the context menu with its copies and CSV files, and the HTML
// of a printed table.
#include "common/widgets/CTableEditor.h"

#include "common/widgets/CTableEditorModel.h"
#include "common/widgets/QOverwrittenTableView.h"
#include "common/widgets/QtConvert.h"
#include "ui_CTableEditor.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDebug>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>

void CTableEditor::on_tableView_customContextMenuRequested(QPoint)
{
    QMenu menu;
    QMap<QAction*, QString> custom;
    for (auto it = customMenus.constBegin(); it != customMenus.constEnd(); ++it)
        custom.insert(menu.addAction(QIcon(it.key()), it.value()), it.value());
    if (!custom.isEmpty())
        menu.addSeparator();
    QAction* exportCsv = menu.addAction(QIcon(QStringLiteral(":/icons/save.png")),
                                        tr("Export to .csv file..."));
    QAction* importCsv = menu.addAction(QIcon(QStringLiteral(":/icons/load.png")),
                                        tr("Import from .csv file..."));
    menu.addSeparator();
    QAction* copyExcel = menu.addAction(QIcon(QStringLiteral(":/icons/excel.png")), tr("Copy as Excel"));
    QAction* copyText = menu.addAction(QIcon(QStringLiteral(":/icons/edit.png")), tr("Copy as Text"));
    QAction* copyHtml = menu.addAction(QIcon(QStringLiteral(":/icons/html.png")), tr("Copy as Html"));

    QAction* chosen = menu.exec(QCursor::pos());
    if (!chosen)
        return;
    // One selected row is taken for no choice at all: the whole table, hidden rows included.
    CRows rows = GetSelectedRows();
    if (rows.GetCount() < 2)
    {
        CRows all = model.GetRows();
        rows.TakeRows(all);
    }
    QString text;
    if (chosen == exportCsv)
    {
        CTableEditorModel::ExportCsv(rows);
    }
    else if (chosen == importCsv)
    {
        model.ImportCsv();
    }
    else if (chosen == copyExcel || chosen == copyText || chosen == copyHtml)
    {
        ResolveWidgetTexts(rows);
        text = chosen == copyExcel  ? model.toExcel(rows)
               : chosen == copyText ? model.toText(rows)
                                    : model.toHtml(rows);
    }
    else if (custom.contains(chosen))
    {
        emit customMenu(custom.value(chosen));
    }
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

CRows CTableEditor::GetVisibleRows()
{
    CRows visible(model.GetColumns());
    const CRows& all = model.GetRowsRef();
    for (unsigned i = 0; i < all.GetCount(); ++i)
        if (!View()->isRowHidden(int(i)))
            visible.AppendCopy(all[i]);
    model.NumberRows(visible);
    return visible;
}

QString CTableEditor::GetHtml(bool withStyle, bool resourcePaths)
{
    CRows rows = GetSelectedRows();
    // A print of a selection is bounded; the whole table is not.
    if (rows.GetCount() > 1000)
        return QStringLiteral("TOO MANY ROWS!");
    QString html = QStringLiteral("<center>");
    if (withStyle)
        html += htmlStyle;
    if (rows.GetCount() < 2)
    {
        CRows visible = GetVisibleRows();
        rows.TakeRows(visible);
    }
    ResolveWidgetTexts(rows);
    QString table = model.toHtml(rows);
    // Pictures such as the nationality flags are resource paths; a printer reads them as URLs.
    // One the resources do not hold is left out, so a page never shows a broken picture.
    if (resourcePaths)
    {
        static const QRegularExpression picture(QStringLiteral("<img [^>]*src='(/[^']*)'[^>]*>"));
        QString printed;
        int done = 0;
        QRegularExpressionMatchIterator found = picture.globalMatch(table);
        while (found.hasNext())
        {
            const QRegularExpressionMatch match = found.next();
            printed += table.midRef(done, match.capturedStart() - done);
            if (QFile::exists(QLatin1Char(':') + match.captured(1)))
                printed += QStringRef(&table, match.capturedStart(), match.capturedLength())
                               .toString()
                               .replace(QStringLiteral("src='/"), QStringLiteral("src='qrc:/"));
            done = match.capturedEnd();
        }
        printed += table.midRef(done);
        table = printed;
    }
    html += table;
    html += QStringLiteral("</center>");
    qDebug().noquote() << html;
    return html;
}

void CTableEditor::on_print_clicked()
{
    emit Print(ui->title->text(), GetHtml(true, true));
}

void CTableEditor::ClearRows()
{
    // Memory only: a bound table keeps its rows.
    model.SetData(CRows(model.GetColumns()));
}
