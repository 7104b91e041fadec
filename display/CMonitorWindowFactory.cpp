/*
 * Keeps one process-wide function pointer, which setMonitorWindowFactory replaces and
 * createMonitorWindow calls, so it must be set before the first window is opened. The placeholder
 * has the factory's signature and can itself be installed as one.
 */
#include "display/CMonitorWindowFactory.h"

#include "common/base/CLogger.h"

#include <QDialog>

namespace
{
MonitorWindowFactory g_factory = nullptr;
}

void setMonitorWindowFactory(MonitorWindowFactory factory)
{
    g_factory = factory;
}

QDialog* createMonitorWindow(const SMonitorWindowArgs& args)
{
    if (!g_factory)
    {
        LogGlobalError(CString("No display window factory installed"));
        return nullptr;
    }
    return g_factory(args);
}

QDialog* createPlaceholderMonitorWindow(const SMonitorWindowArgs& args)
{
    QDialog* dialog = new QDialog(args.parent);
    dialog->setObjectName(QStringLiteral("CMonitorDialog"));
    dialog->setWindowTitle(QStringLiteral("Trackboard display"));
    dialog->resize(640, 360);
    return dialog;
}
