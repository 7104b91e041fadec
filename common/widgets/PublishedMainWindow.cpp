#include "common/widgets/PublishedMainWindow.h"

#include <QPointer>
#include <QWidget>

namespace
{
// Guarded, so a deleted window reads as never published.
QPointer<QWidget>& Published()
{
    static QPointer<QWidget> window;
    return window;
}
} // namespace

void setPublishedMainWindow(QWidget* window)
{
    Published() = window;
}

QWidget* publishedMainWindow()
{
    return Published().data();
}
