/*
 * Shows version, client address, server host and connection state as four pictures of text. All of
 * it is drawn in resizeEvent, which the constructor calls once itself, so a change of connection
 * appears only at the next resize.
 */
#include "display/panels/CWidgetClientInfo.h"

#include "common/web/CUrl.h"
#include "common/widgets/CAutoFit.h"
#include "common/widgets/QtConvert.h"
#include "display/CMonitor.h"
#include "display/CMonitorClientHandle.h"
#include "display/TextPicture.h"
#include "ui_CWidgetClientInfo.h"

#include <QLabel>
#include <QPixmap>

namespace
{
const char* const kVersion = "3.6.5";

CWidgetClientInfo::AddressSource& addressSource()
{
    static CWidgetClientInfo::AddressSource source = &getMyIPAddress;
    return source;
}
} // namespace

void CWidgetClientInfo::setAddressSource(AddressSource source)
{
    // Null puts the default source back; the change holds for all panels of this class.
    addressSource() = source ? source : &getMyIPAddress;
}

CWidgetClientInfo::CWidgetClientInfo(CAppFolders* folders, CMonitorClientHandle* client, QWidget* parent)
    : CBaseWidget(folders, parent), ui(new Ui_CWidgetClientInfo), client(client)
{
    ui->setupUi(this);
    applyColorTheme(folders, this);
    // The lines hold their real texts from the start.
    resizeEvent(nullptr);
}

CWidgetClientInfo::~CWidgetClientInfo()
{
    delete ui;
}

void CWidgetClientInfo::setText(QLabel* label, QString str)
{
    if (!label)
        return;
    const QPixmap picture = textToPixmap(str, label->height(), true, !lightTheme);
    // The picture is stretched to the label's exact size without keeping its proportions. Since
    // the label then holds a pixmap and no text, the accessible name keeps the wording readable.
    label->setPixmap(picture.scaled(label->width(), label->height(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
    label->setAccessibleName(str);
}

void CWidgetClientInfo::resizeEvent(QResizeEvent*)
{
    const QString addresses = addressSource()();
    // Only the first entry of a comma-separated list is shown: "A,B" gives "A".
    QString clientText = addresses.section(QLatin1Char(','), 0, 0);
    if (addresses.isEmpty())
        clientText = tr("Not defined");
    // A null client counts as not connected and leaves the server line without a host.
    const bool connected = client && client->isConnected();
    const QString host = client ? toQString(client->GetUrl().GetHost()) : QString();

    setText(ui->version, tr("Version:%1").arg(QLatin1String(kVersion)));
    setText(ui->clientaddress, tr("Client:%1").arg(clientText));
    setText(ui->serveraddress, tr("Server:%1").arg(host));
    setText(ui->status, connected ? tr("Connected") : tr("Connecting..."));

    CAutoFit fit(0.98, 0.98);
    fit.fitFont(ui->version, true);
    fit.fitFont(ui->clientaddress, true);
    fit.fitFont(ui->serveraddress, true);
    fit.fitFont(ui->status, true);
}
