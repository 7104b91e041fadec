#include "common/widgets/QOverwrittenTableView.h"

#include <QAbstractItemDelegate>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QStyleOptionViewItem>

QOverwrittenTableView::QOverwrittenTableView(QWidget* parent)
    : QTableView(parent), dragAllowed(false), dropAllowed(false)
{
}

QOverwrittenTableView::~QOverwrittenTableView() {}

void QOverwrittenTableView::mousePressEvent(QMouseEvent* event)
{
    if (dragAllowed)
    {
        // A press on the selection drags it; anywhere else it starts a new selection.
        const QModelIndex at = indexAt(event->localPos().toPoint());
        const QItemSelectionModel* selection = selectionModel();
        setDragEnabled(at.isValid() && selection && selection->selectedIndexes().contains(at));
    }
    QTableView::mousePressEvent(event);
}

int QOverwrittenTableView::CellsWidth(int column, int first, int end) const
{
    const QAbstractItemModel* items = model();
    if (!items || column < 0 || column >= items->columnCount(rootIndex()))
        return -1;
    first = qMax(first, 0);
    end = qMin(end, items->rowCount(rootIndex()));
    // As Qt measures a cell for sizeHintForColumn: its delegate's hint, or its index widget's.
    const QStyleOptionViewItem option = viewOptions();
    int hint = -1;
    for (int row = first; row < end; ++row)
    {
        if (isRowHidden(row))
            continue;
        const QModelIndex index = items->index(row, column, rootIndex());
        int width = -1;
        if (const QWidget* editor = indexWidget(index))
        {
            width = qMax(editor->sizeHint().width(), editor->minimumSize().width());
            width = qMin(width, editor->maximumSize().width());
        }
        width = qMax(width, itemDelegate(index)->sizeHint(option, index).width());
        hint = qMax(hint, width);
    }
    if (hint < 0)
        return -1;
    return showGrid() ? hint + 1 : hint;
}
