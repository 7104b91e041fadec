#include "common/widgets/QOverwrittenTableView.h"

#include <QItemSelectionModel>
#include <QMouseEvent>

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
