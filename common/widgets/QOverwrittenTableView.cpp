#include "common/widgets/QOverwrittenTableView.h"

#include "common/base/CLogger.h"

#include <QMouseEvent>

QOverwrittenTableView::QOverwrittenTableView(QWidget* parent)
    : QTableView(parent), dragAllowed(false), dropAllowed(false)
{
}

QOverwrittenTableView::~QOverwrittenTableView() {}

void QOverwrittenTableView::mousePressEvent(QMouseEvent* event)
{
    // Not built yet: every press goes to the base class.
    QTableView::mousePressEvent(event);
}
