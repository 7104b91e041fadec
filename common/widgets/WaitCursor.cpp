#include "common/widgets/WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

void setArrowCursor()
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
}

void setWaitCursor()
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

CWaitCursor::~CWaitCursor()
{
    // The arrow in between shows at once, so the cursor never stays busy while the next entry
    // of the stack is waited for.
    QGuiApplication::restoreOverrideCursor();
    QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    QGuiApplication::restoreOverrideCursor();
}
