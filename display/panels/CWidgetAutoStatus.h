#pragma once
// A wrapper around one panel: with "displayClientStatus" on it shows the connection panel
// instead until the data client is first seen connected, then the wrapped panel for good.
// Owns the wrapped panel (a child); the client handle is the main window's. GUI thread only.

#include "display/panels/CBaseWidget.h"

#include <QTimer>

class CMonitorClientHandle;
class Ui_CWidgetAutoStatus;

class CWidgetAutoStatus : public CBaseWidget
{
    Q_OBJECT

public:
    // inner: the wrapped panel, adopted. client: not owned, may be null (never connected).
    CWidgetAutoStatus(CAppFolders* folders, CMonitorClientHandle* client, QWidget* inner, QWidget* parent);
    ~CWidgetAutoStatus() override;

private slots:
    // Every 500 ms until the first connected check.
    void checkStatus();

private:
    QTimer statusTimer;
    CMonitorClientHandle* client; // not owned
    Ui_CWidgetAutoStatus* ui;
};
