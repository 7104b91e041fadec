// The switches of the setup pages that start and stop the servers (RMonitor feed, race web
// server, relay publisher), the web document root, the script debugger, and the options beside
// them: language, best-lap page, the RMonitor record options and the target of the live run.
// Each server exists from its switch on to its switch off or the end of the window; deleting
// one waits on the GUI thread until its threads have ended.

#include "timing/window/CApplication.h"

#include "common/base/CLogger.h"
#include "common/feeds/CRMonitorServer.h"
#include "common/feeds/CRaceScript.h"
#include "common/feeds/CRaceServer.h"
#include "common/feeds/CRelayClient.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/widgets/CAppFolders.h"
#include "common/widgets/CScriptDebugger.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/LayoutHelpers.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "timing/results/ServerSwitches.h"
#include "ui_CApplication.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace serverswitches
{

QString publisherHost()
{
    const QString host = getSetting(QString::fromLatin1(kPublisherHostKey)).toString().trimmed();
    return host.isEmpty() ? QString::fromLatin1(kDefaultPublisherHost) : host;
}

QString defaultPublisherAddress(const QString& host)
{
    return QStringLiteral("ws://") + host + QStringLiteral(":55000/publish.script");
}

QString publisherAddress(const QString& typed, const QString& host)
{
    if (typed.isEmpty() || typed.startsWith(QStringLiteral("http"), Qt::CaseSensitive))
        return defaultPublisherAddress(host);
    return typed;
}

} // namespace serverswitches

void CApplication::on_checkRMonitor_toggled(bool checked)
{
    CLogger log("on_checkRMonitor_toggled");
    if (!checked)
    {
        delete rmonitorServer;
        rmonitorServer = nullptr;
        return;
    }
    if (rmonitorServer)
        return;
    rmonitorServer = new CRMonitorServer(&raceState);
    if (!rmonitorServer->IsListening())
        log.LogError(CString("RMonitor server couldn't listen at port %").Arg(CRMonitorServer::kDefaultPort));
}

void CApplication::on_checkRMonTransmitLicense_toggled(bool checked)
{
    CRMonitorServer::transmitLicense = checked;
}

void CApplication::on_checkRMonRaceInfo_toggled(bool checked)
{
    CRMonitorServer::transmitRaceInfo = checked;
}

void CApplication::on_checkWebServer_toggled(bool checked)
{
    CLogger log("on_checkWebServer_toggled");
    if (!checked)
    {
        delete g_raceServer;
        g_raceServer = nullptr;
        return;
    }
    if (g_raceServer)
        return;
    QString documentRoot = ui->documentRoot->currentText();
    if (documentRoot.isEmpty())
        documentRoot = QStringLiteral(":");
    // The key holds for every request from the first one on.
    CRaceServer::SetControlKey(toCString(ui->remoteControlKey->text()));
    g_raceServer = new CRaceServer(&raceState, toCString(documentRoot), toCString(ui->emailServer->text()),
                                   toCString(ui->authenticationServerUrl->text()),
                                   toCString(ui->authenticationServerPassword->text()));
    if (!g_raceServer->IsRunning())
        showWarning(
            this, tr("Error"),
            tr("Couldn't start server at port 8080. The port might reserved by another program or service."));
}

void CApplication::on_checkPublishOnline_toggled(bool checked)
{
    ui->publisherGroup->setVisible(checked);
    ui->publisherUrl->setEnabled(checked);
    const QString typed = ui->publisherUrl->text();
    const QString address = serverswitches::publisherAddress(typed, serverswitches::publisherHost());
    if (address != typed)
        ui->publisherUrl->setText(address);
}

void CApplication::on_publisherRunning_clicked(bool checked)
{
    if (!checked || publisher)
        return;
    CLogger log("on_publisherRunning_clicked");
    publisher = new CRelayClient(&raceState, toCString(ui->publisherUrl->text()),
                                 ui->publisherAcceptCommands->isChecked());
}

void CApplication::on_publisherStopped_clicked(bool checked)
{
    if (!checked)
        return;
    CLogger log("on_publisherStopped_clicked");
    delete publisher;
    publisher = nullptr;
}

void CApplication::on_changeDocumentRoot_clicked()
{
    const int options = int(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    QString folder = getExistingDirectory(this, tr("Open Directory"), startFolderPath(QString()), options);
    if (folder.isEmpty())
        folder = QStringLiteral(":");
    // A running web server keeps its document root until it starts again.
    selectComboData(ui->documentRoot, folder);
}

void CApplication::on_scriptDebugger_clicked()
{
    CLogger log("on_scriptDebugger_clicked");
    if (!debuggerSession)
        debuggerSession.reset(new CWebSession(CString("debugger_session")));
    debuggerEmailServer = toCString(ui->emailServer->text());
    debuggerAuthenticationServer = toCString(ui->authenticationServerUrl->text());
    CRaceScript* script =
        new CRaceScript(nullptr, &raceState, &debuggerEmailServer, &debuggerAuthenticationServer);
    script->SetSession(debuggerSession.get());

    // The debugger owns the script; deleting the dialog stops, joins and deletes both.
    CDebugger holder(script);
    QDialog* dialog = holder.dialog();
    dialog->setWindowTitle(QString());
    dialog->setWindowFlags(dialog->windowFlags() | Qt::WindowStaysOnTopHint);
    dialog->show();
    execDialog(dialog);
}

void CApplication::on_locale_currentIndexChanged(const QString&)
{
    if (isStartingUp())
        return;
    QMessageBox notice(QMessageBox::Information, tr("Information"),
                       tr("The changes will take effect when the application is started the next time"),
                       QMessageBox::Ok, this);
    execDialog(&notice);
}

void CApplication::on_collectBestLapTimes_toggled(bool checked)
{
    ui->logPanel->setTabEnabled(2, checked);
}

namespace
{
// A change of the run that display clients must notice: the race time moves to now, or one
// past itself when event times run ahead of the clock, so that it never stays or goes back.
void stampChange(CRaceState& state)
{
    const unsigned long long now = state.Now();
    state.raceTime = now > state.raceTime ? now : state.raceTime + 1;
}
} // namespace

void CApplication::on_decDefault_clicked()
{
    {
        CEnterScope hold(raceState, "on_decDefault_clicked");
        ++raceState.runType.defaultValue;
        stampChange(raceState);
    }
    sendSlaveEvent(CSlaveEvent(raceState));
}

void CApplication::on_incDefault_clicked()
{
    {
        CEnterScope hold(raceState, "on_incDefault_clicked");
        if (raceState.runType.defaultValue == 0)
            return;
        --raceState.runType.defaultValue;
        stampChange(raceState);
    }
    sendSlaveEvent(CSlaveEvent(raceState));
}
