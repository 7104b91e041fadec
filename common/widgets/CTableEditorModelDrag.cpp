// The table model's transfers: rows dragged out of and dropped onto its view, and the CSV
// export and import of the editor's context menu.

#include "common/base/CFile.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/widgets/CTableEditorModel.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/RowDrag.h"

#include <QMimeData>

QStringList CTableEditorModel::mimeTypes() const
{
    return QStringList(QString::fromLatin1(rowDragMimeType));
}

QMimeData* CTableEditorModel::mimeData(const QModelIndexList& indexes) const
{
    QMimeData* mime = new QMimeData();
    CRow columns;
    CRows dragged;
    {
        COperation op(*this, "mimeData");
        columns = rows.GetHeader();
        // A row selection lists every cell of a row in turn: one copy per run of one row.
        int previous = -1;
        for (const QModelIndex& index : indexes)
        {
            const int row = index.row();
            const bool repeated = row == previous;
            previous = row;
            if (repeated || !index.isValid() || row < 0 || unsigned(row) >= rows.count)
                continue;
            dragged.AppendCopy(rows.data[row]);
        }
    }
    const CString source = parent() ? toCString(parent()->objectName()) : CString();
    const CByteArray bytes = WriteRowDrag(source, columns, dragged);
    if (bytes.count == 0)
        LogGlobalLine(CString("mimeData: failed to write % row(s)").Arg(dragged.count));
    mime->setData(QString::fromLatin1(rowDragMimeType), toQByteArray(bytes));
    return mime;
}

bool CTableEditorModel::dropMimeData(const QMimeData* mime, Qt::DropAction action, int, int,
                                     const QModelIndex&)
{
    const QString type = QString::fromLatin1(rowDragMimeType);
    if (!mime || !mime->hasFormat(type))
        return false;
    if (action == Qt::IgnoreAction)
        return true;
    CString source;
    CRows dropped;
    if (!ReadRowDrag(toCByteArray(mime->data(type)), source, dropped))
    {
        LogGlobalLine(CString("dropMimeData: rows from % could not be read").Arg(source));
        return false;
    }
    // Rows of another kind are the owner's to place; rows of this table join it at the end.
    // The definitions are compared as the drag carries them: the stream form has no
    // auto-increment flag, so an editor of the same keyed table would otherwise never match.
    // A log table's owner places every drop itself: appended here, a row dragged within the
    // log would be stored twice.
    CRow own;
    own.Read(rows.Header().toByteArray(false), false);
    if (logTable || dropped.Header() != own)
    {
        emit DroppedRows(source, dropped);
        return true;
    }
    InsertRows(dropped);
    return true;
}

void CTableEditorModel::ExportCsv(const CRows& given)
{
    QString name = getSaveFileName(nullptr, tr("Save to .csv file"), QString(),
                                   tr("CSV file (*.csv)"));
    if (name.isEmpty())
        return;
    if (name.right(4).toLower() != QLatin1String(".csv"))
        name += QLatin1String(".csv");
    // Values go out as they are, a leading "=" included: the import reads this text back.
    CByteArray bytes;
    CStream out(&bytes, 0);
    out.SetThreadOwned(true);
    if (!given.WriteCsv(out, CChar(','), CChar('"')))
        showWarning(nullptr, tr("Error"), tr("Failed to export .csv file"));
    // Through a file beside it, so a failed write leaves an older file of that name whole.
    if (!SaveFile(toCString(name), bytes))
    {
        LogGlobalLine(CString("ExportCsv: failed to save %").Arg(toCString(name)));
        showWarning(nullptr, tr("Error"), tr("Failed to save .csv file"));
    }
}

void CTableEditorModel::ImportCsv()
{
    const QString name = getOpenFileName(nullptr, tr("Load from .csv file"), QString(),
                                         tr("CSV file (*.csv)"));
    if (name.isEmpty())
        return;
    CByteArray bytes;
    if (!ReadDiskFile(toCString(name), bytes))
    {
        LogGlobalLine(CString("ImportCsv: failed to read %").Arg(toCString(name)));
        showWarning(nullptr, tr("Error"), tr("Failed to open .csv file"));
        return;
    }
    CRows imported(GetColumns());
    CStream in(&bytes, 0);
    in.SetThreadOwned(true);
    if (!imported.ReadCsv(in, CChar(','), CChar('"')))
    {
        LogGlobalLine(CString("ImportCsv: % is not a CSV table").Arg(toCString(name)));
        showWarning(nullptr, tr("Error"), tr("Failed to import .csv file"));
        return;
    }
    if (askQuestion(nullptr, tr("Question"), tr("Import %1 new records?").arg(imported.count),
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    InsertRows(imported);
}
