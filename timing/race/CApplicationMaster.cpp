// Master and slave instances: what the operator does goes to the slaves through the master ring
// of the live race state, which the slaves read over the web server; a slave follows its master
// through the slave link and forwards its own actions and stored results when asked to. GUI
// thread only; the ring and the link take their own locks.

#include "timing/window/CApplication.h"

#include "common/base/CLogger.h"
#include "common/feeds/CMasterEventRing.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/WaitCursor.h"
#include "ui_CApplication.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

bool CApplication::appliedSlaveState = false;

void CApplication::sendSlaveEvent(const CSlaveEvent& event)
{
    // What a remote command triggers stays here: its sender has it already.
    if (g_executingRemoteCommand)
        return;
    if (!ui->slaveInstance->isChecked())
    {
        CMasterEventRing* ring = CMasterEventRing::Of(raceState, true);
        if (IsGlobalLogOn())
            LogGlobalLine(CString("MASTER: %").Arg(event.kind));
        ring->Push(event);
        return;
    }
    if (!ui->slaveToMaster->isChecked())
        return;
    switch (event.kind)
    {
    case CSlaveEvent::TimingEvent:
    case CSlaveEvent::GuiCommand:
    case CSlaveEvent::RaceStateSnapshot:
        slaveClient.Transmit(event);
        break;
    default:
        LogGlobalLine(CString("Do not transmit %").Arg(event.kind));
        break;
    }
}

void CApplication::on_slaveInstance_clicked(bool checked)
{
    CLogger log("on_slaveInstance_clicked");
    ui->transmitResultsToMaster->setVisible(checked);
    ui->primaryServer->setReadOnly(checked);
    if (checked == appliedSlaveState)
        return;
    appliedSlaveState = checked;
    setupWidgetStyles(checked);
    if (checked)
    {
        // A slave runs no web server of its own.
        ui->checkWebServer->setChecked(false);
        slaveClient.Start(toCString(ui->primaryServer->text()), toCString(ui->remoteControlKey->text()));
    }
    else
        slaveClient.Stop();
}

void CApplication::on_transmitResultsToMaster_clicked()
{
    CLogger log("on_transmitResultsToMaster_clicked");
    CTableEditor* results = ui->resultSummary;
    const CArray<unsigned int> selected = results->GetSelectedRowIndexes();
    if (selected.count == 0)
        return;
    if (askQuestion(this, tr("Question"), tr("Transmit selected results to server?"),
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    setWaitCursor();
    CWaitCursor wait;
    // Straight to the link, whatever slaveToMaster says: the operator asked for these.
    for (unsigned i = 0; i < selected.count; ++i)
    {
        const CRow row = results->GetRow(static_cast<int>(selected[i]));
        CByteArray bytes;
        if (!row.Write(bytes, true))
        {
            log.LogError(CString("Result row % does not write").Arg(selected[i]));
            continue;
        }
        slaveClient.Transmit(CSlaveEvent(bytes));
    }
}
