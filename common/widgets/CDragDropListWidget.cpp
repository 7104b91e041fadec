/*
 * Packs selected entries into row drag data and unpacks such data dropped from elsewhere. A drag
 * starts in startDrag, which takes its payload from selectedRowsData; at the receiving end the
 * enter, move and drop handlers check format and source, and the drop decodes the rows and emits
 * droppedRows. The list neither inserts dropped rows nor removes dragged ones: every drag is a
 * copy, and the listener decides what becomes of the rows.
 */
#include "common/widgets/CDragDropListWidget.h"

#include "common/database/CRow.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/RowDrag.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

namespace
{
QString RowMimeType()
{
    return QString::fromLatin1(rowDragMimeType);
}

// The header of a list's drag: one text column "text".
CRow TextColumn()
{
    CRow header;
    header.Append(CString("text"), CString("text"), CVariant::string, 3, 0);
    return header;
}
} // namespace

CDragDropListWidget::CDragDropListWidget(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
}

CDragDropListWidget::~CDragDropListWidget() {}

bool CDragDropListWidget::acceptsDrag(const QMimeData* data, const QObject* source) const
{
    return data && data->hasFormat(RowMimeType()) && source != this;
}

QMimeData* CDragDropListWidget::selectedRowsData() const
{
    const QList<QListWidgetItem*> selected = selectedItems();
    if (selected.isEmpty())
        return nullptr;
    const CRow header = TextColumn();
    CRows rows(header);
    for (QListWidgetItem* item : selected)
    {
        // Each row starts as a copy of the header, so it has the same single column, and only its
        // value is replaced.
        CRow row = header;
        row.GetValue(0) = CVariant(toCString(item->text()));
        rows.AppendCopy(row);
    }
    const CByteArray bytes = WriteRowDrag(toCString(objectName()), header, rows);
    if (bytes.count == 0)
        return nullptr;
    QMimeData* data = new QMimeData();
    data->setData(RowMimeType(), toQByteArray(bytes));
    return data;
}

void CDragDropListWidget::dragEnterEvent(QDragEnterEvent* event)
{
    // Only the format is checked on entering, so a drag of this list's own is let in here and
    // refused at each move.
    if (event->mimeData() && event->mimeData()->hasFormat(RowMimeType()))
        event->accept();
    else
        event->ignore();
}

void CDragDropListWidget::dragMoveEvent(QDragMoveEvent* event)
{
    if (!acceptsDrag(event->mimeData(), event->source()))
    {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The entry under the pointer becomes current, as a click would make it.
    if (QListWidgetItem* under = itemAt(event->pos()))
        setCurrentItem(under);
}

void CDragDropListWidget::dropEvent(QDropEvent* event)
{
    // Moves from this list are refused already; a drop from it is refused too, so nothing of
    // its own ever comes back as foreign rows.
    if (!acceptsDrag(event->mimeData(), event->source()))
    {
        event->ignore();
        return;
    }
    CString name;
    CRows rows;
    if (!ReadRowDrag(toCByteArray(event->mimeData()->data(RowMimeType())), name, rows))
    {
        event->ignore();
        return;
    }
    // The signal carries references to the two locals, so a slot must be connected directly and
    // copy whatever it wants to keep.
    emit droppedRows(name, rows);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CDragDropListWidget::startDrag(Qt::DropActions)
{
    QMimeData* data = selectedRowsData();
    if (!data)
        return;
    // The drag takes ownership of the data, and Qt deletes the drag object itself once it is over,
    // so nothing is freed here.
    QDrag* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
}
