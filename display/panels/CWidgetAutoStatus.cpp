/*
 * Switches a stack between the wrapped panel on page 0 and the connection panel on page 1. The
 * constructor fills both pages; if the setting asks for it, a 500 ms poll then picks the page.
 */
#include "display/panels/CWidgetAutoStatus.h"

#include "common/widgets/Settings.h"
#include "display/CMonitorClientHandle.h"
#include "display/panels/CWidgetClientInfo.h"
#include "ui_CWidgetAutoStatus.h"

#include <QGridLayout>
#include <QStackedWidget>

CWidgetAutoStatus::CWidgetAutoStatus(CAppFolders* folders, CMonitorClientHandle* client, QWidget* inner,
                                     QWidget* parent)
    : CBaseWidget(folders, parent), client(client), ui(new Ui_CWidgetAutoStatus)
{
    ui->setupUi(this);
    applyColorTheme(folders, this);
    // The addWidget calls below go through each page's layout(), so the layouts have to exist
    // first.
    for (int page = 0; page < ui->stackedWidget->count(); ++page)
    {
        QGridLayout* layout = new QGridLayout(ui->stackedWidget->widget(page));
        layout->setSpacing(0);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    if (inner)
        ui->stackedWidget->widget(0)->layout()->addWidget(inner);
    ui->stackedWidget->widget(1)->layout()->addWidget(new CWidgetClientInfo(folders, client, parent));
    // With any other value the timer never starts and page 1 is never shown.
    if (getSetting(QStringLiteral("displayClientStatus")).toString() == QLatin1String("TRUE"))
    {
        connect(&statusTimer, &QTimer::timeout, this, &CWidgetAutoStatus::checkStatus);
        statusTimer.start(500);
    }
    else
    {
        ui->stackedWidget->setCurrentIndex(0);
    }
}

CWidgetAutoStatus::~CWidgetAutoStatus()
{
    delete ui;
}

void CWidgetAutoStatus::checkStatus()
{
    if (!client || !client->isConnected())
    {
        ui->stackedWidget->setCurrentIndex(1);
        return;
    }
    ui->stackedWidget->setCurrentIndex(0);
    // Stopping the poll makes the switch final: a connection lost later does not bring page 1
    // back.
    statusTimer.stop();
}
