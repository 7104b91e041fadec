// The decoder list of the setup page, the start and stop of the decoders as one group, their
// connection status once a second, and the close guard while they run.
#include "timing/window/CApplication.h"

#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CLogger.h"
#include "common/database/CDatabases.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/decoders/CDecoderSettings.h"
#include "common/race/CEvent.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "timing/dialogs/CDecoderSettingsEditor.h"
#include "timing/dialogs/CLogView.h"
#include "ui_CApplication.h"

#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>

namespace
{
// The log rows read back to resume the decoders' passing streams.
const unsigned kResumeRows = 100;

// These resource paths serve both the icon of each list row and the overall status icon, so the
// two show the same pictures.
const char* const kThumbUp = ":/pictures/thumb-up.png";
const char* const kThumbDown = ":/pictures/thumb-down.png";

// Tells the running drivers that the loop now has the location (0: the loop is gone).
void pushLoopEvent(int location, int loopId)
{
    CEvent event(CEvent::Loop, 0, 0);
    event.decoderInfo.location = static_cast<unsigned int>(location);
    event.decoderInfo.loopId = static_cast<unsigned int>(loopId);
    PushEventToDecoders(event);
}

// Per loop id, the highest passing number and time at the timing line among the rows.
void readResumePoints(CLogView* log, CAvlThreadSafeTree<unsigned int, unsigned int>& lastNumbers,
                      CAvlThreadSafeTree<unsigned int, unsigned long long>& lastTimes)
{
    const unsigned n = log->GetRowCount();
    // Covers the last 100 rows: with 250 rows it starts at 150, with 40 at 0. The comparison comes
    // before the subtraction because the counts are unsigned, and 40 - 100 would wrap to a huge
    // index.
    for (unsigned i = n > kResumeRows ? n - kResumeRows : 0; i < n; ++i)
    {
        CEvent event;
        if (!ReadEventFromRow(log->GetRow(static_cast<int>(i)), event))
            continue;
        if (event.decoderInfo.location != static_cast<unsigned int>(LocationTimingLine))
            continue;
        const unsigned int loop = event.decoderInfo.loopId;
        // Both are references into the trees, so the maxima build up in place from row to row.
        // Number and time are raised separately and may come from different rows, so the order of
        // the rows does not matter.
        unsigned int& number = lastNumbers[loop];
        if (event.decoderInfo.passingNumber > number)
            number = event.decoderInfo.passingNumber;
        unsigned long long& time = lastTimes[loop];
        if (event.time > time)
            time = event.time;
    }
}
} // namespace

// Static, so one warning serves the whole process and not each window. decoderSyncWarning sets it
// and does not clear it.
bool CApplication::syncWarningShown = false;

// Adds the numbers of both transponder columns to a list that may already hold some: the start of
// the decoders passes one list through two tables, and the duplicate search also covers what the
// first table left there. A null table adds nothing.
void collectTransponders(CTableEditor* table, CArray<unsigned long long>& transponders)
{
    if (!table)
        return;
    const CString columns[] = {CString("transponder_1"), CString("transponder_2")};
    for (unsigned row = 0; row < table->GetRowCount(); ++row)
    {
        for (const CString& column : columns)
        {
            CVariant value;
            if (!table->GetValue(row, column, value))
                continue;
            const unsigned long long number = value.toUInt64();
            // Zero counts as no transponder, so a row may fill one column only.
            if (number == 0)
                continue;
            bool known = false;
            // With 101 and 102 in the list, a row holding 102 and 103 adds only 103. The scan is
            // linear, so the work grows with the square of the number of transponders.
            for (unsigned k = 0; k < transponders.count && !known; ++k)
                known = transponders.data[k] == number;
            if (!known)
                transponders.Append(number, 1);
        }
    }
}

// The code is the index into the picture array and must keep the meaning updateDecoderStatus gives
// it: 0 stopped or starting up, 1 not all decoders connected, 2 all connected, 3 slave link down.
// Another code leaves the present picture.
void setStatusPixmap(QLabel* label, int code)
{
    static const char* const pictures[] = {kThumbDown, ":/pictures/thumb.png", kThumbUp,
                                           ":/pictures/Warning.png"};
    if (!label || code < 0 || code > 3)
        return;
    label->setPixmap(QPixmap(QString::fromLatin1(pictures[code])));
}

namespace
{
// The network types whose port the operator sets; the others have a fixed port or none.
bool hasPortField(int type)
{
    // A type that is not listed here shows no port in the decoder list, even when its settings
    // hold one.
    switch (type)
    {
    case DecoderP3Network:
    case DecoderTranXNetwork:
    case DecoderRfid69xxNetwork:
    case DecoderUhf8Network:
    case DecoderUhf8V2Network:
    case DecoderRMonitorReader:
        return true;
    default:
        return false;
    }
}
} // namespace

// Rebuilds the list from the sections numbered 0, 1, 2 and so on. List row n therefore stands for
// section n, and editing, removing and the status icons all rely on this match.
void CApplication::showDecoders()
{
    CLogger log("showDecoders");
    ui->decoderList->clear();
    for (int n = 0;; ++n)
    {
        const CString section = CDecoderSettings::SectionName(n);
        log.Log(CString("Label = ") + section);
        CDecoderSettings settings;
        // The first section that does not load ends the list; sections behind a gap would not be
        // shown.
        if (!settings.Load(section, decoderConfiguration))
            break;

        QString line;
        switch (settings.location)
        {
        case LocationPitIn:
            line = tr("Pit-IN: ");
            break;
        case LocationPitOut:
            line = tr("Pit-OUT: ");
            break;
        case LocationRegistration:
            line = tr("Registration: ");
            break;
        case LocationTimingLine:
            // Timeline 0 is shown as "SF: ", timeline 2 as "S2: ".
            line = settings.timeline > 0 ? tr("S%1: ").arg(settings.timeline) : tr("SF: ");
            break;
        // An unknown location only loses its prefix. The row is still added, or later rows would
        // no longer match their section numbers.
        default:
            break;
        }
        line += toQString(DecoderTypeName(static_cast<unsigned int>(settings.type)));
        if (settings.type == DecoderSimulator)
        {
            line += tr(", Best laptime=%1 sec, Timelines=%2, Transponders=%3")
                        .arg(settings.simuMinLaptime)
                        .arg(settings.simuTimelines)
                        .arg(settings.simuTransponders == 0 ? tr("Automatic")
                                                            : QString::number(settings.simuTransponders));
        }
        else if (settings.type == DecoderX2Decoder || settings.type == DecoderDeHaardtBeacon)
        {
            line += tr(", LoopID='%1'").arg(settings.loopId);
        }
        else
        {
            if (!settings.username.IsEmpty())
                line += tr(", Username='%1'").arg(toQString(settings.username));
            if (!settings.address.IsEmpty())
                line += tr(", Address='%1'").arg(toQString(settings.address));
            // A port is listed only when it is set and belongs to a type whose port the operator
            // chooses.
            if (settings.port != 0 && hasPortField(settings.type))
                line += tr(", Port='%1'").arg(settings.port);
        }
        ui->decoderList->addItem(line);
    }
}

// A negative row appends a decoder, another row overwrites the section of that number if it still
// exists. Type 0 means that no decoder was chosen and stores nothing.
void CApplication::storeDecoder(int row, const CDecoderSettings& settings, bool updateLoop)
{
    CLogger log("storeDecoder");
    if (settings.type == 0)
        return;
    const bool added = row < 0;
    // The row count is the next free section number: with rows 0 to 2 listed, the new decoder goes
    // to section 3.
    if (added)
        row = ui->decoderList->count();
    else if (!CDecoderSettings::FindSection(CDecoderSettings::SectionName(row), decoderConfiguration))
        return;
    settings.Save(CDecoderSettings::SectionName(row), decoderConfiguration);
    if (added)
        saveDecoderConfiguration();
    showDecoders();
    // showDecoders clears the list and with it the selection, so the edited row is selected again.
    if (!added)
        ui->decoderList->setCurrentRow(row);
    ui->updateLoopData->setChecked(updateLoop);
    if (updateLoop)
    {
        // The order matters: location 0 first withdraws the loop, then the second event announces
        // it at its new place. Reversed, the drivers would end with the loop gone.
        pushLoopEvent(0, settings.loopId);
        pushLoopEvent(settings.location, settings.loopId);
    }
    saveDecoderConfiguration();
}

void CApplication::on_addNewDecoder_clicked()
{
    CLogger log("on_addNewDecoder_clicked");
    bool updateLoop = ui->updateLoopData->isChecked();
    CDecoderSettings settings;
    CDecoderSettingsEditor dialog(decoderTypes, settings, updateLoop, this);
    if (execDialog(&dialog) == QDialog::Accepted && settings.type != 0)
        storeDecoder(-1, settings, updateLoop);
}

void CApplication::on_decoderList_doubleClicked(const QModelIndex& index)
{
    CLogger log("on_decoderList_doubleClicked");
    if (!index.isValid())
        return;
    const int row = index.row();
    bool updateLoop = ui->updateLoopData->isChecked();
    CDecoderSettings settings;
    // The settings come from the configuration by row number, because the list text is for display
    // and leaves fields out.
    if (!settings.Load(CDecoderSettings::SectionName(row), decoderConfiguration))
        return;
    CDecoderSettingsEditor dialog(decoderTypes, settings, updateLoop, this);
    if (execDialog(&dialog) == QDialog::Accepted && settings.type != 0)
        storeDecoder(row, settings, updateLoop);
}

void CApplication::on_removeSelectedDecoder_clicked()
{
    CLogger log("on_removeSelectedDecoder_clicked");
    const int row = ui->decoderList->currentRow();
    if (row < 0)
        return;
    if (askQuestion(this, QString(), tr("Remove selected decoder?"), QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    // Loaded before the deletion, since the loop id is still needed afterwards to tell the drivers
    // that the loop is gone.
    CDecoderSettings settings;
    if (!settings.Load(CDecoderSettings::SectionName(row), decoderConfiguration))
        return;
    CDecoderSettings::Delete(row, decoderConfiguration);
    saveDecoderConfiguration();
    showDecoders();
    if (ui->updateLoopData->isChecked())
        pushLoopEvent(0, settings.loopId);
}

void CApplication::showDecoderSetupPage()
{
    QTabWidget* tabs = ui->tabWidget;
    for (int i = 0; i < tabs->count(); ++i)
    {
        // The page is found by its object name, so this text must match the form letter for
        // letter. Without a match the outer tab stays where it is and only the inner one changes.
        if (tabs->widget(i)->objectName() == QLatin1String("tabSetupWiget"))
        {
            tabs->setCurrentIndex(i);
            break;
        }
    }
    ui->tabSetup->setCurrentIndex(0);
}

// Starts the decoders as a group after checking, in this order, that a decoder is configured, that
// none are running yet and that both databases are open. A refused start sets the button back to
// stopped.
void CApplication::on_decodersRunning_clicked()
{
    CLogger log("on_decodersRunning_clicked");
    if (!ui->decodersRunning->isChecked())
        return;
    // Sections are numbered from 0, so looking for section 0 is enough to know whether a decoder
    // is defined.
    const bool configured =
        CDecoderSettings::FindSection(CDecoderSettings::SectionName(0), decoderConfiguration) != nullptr;
    if (decodersStarted || !configured)
    {
        if (!configured)
        {
            showWarning(this, QString(), tr("Please define decoder(s) first!"));
            // Setting the button from code does not emit clicked, so the stop handler does not run
            // here.
            ui->decodersStopped->setChecked(true);
        }
        showDecoderSetupPage();
        return;
    }
    if (!competitorDatabase.IsConnected() || !eventDatabase.IsConnected())
    {
        showWarning(this, QString(), tr("Please open competitor and result databases first!"));
        ui->decodersStopped->setChecked(true);
        return;
    }

    CAvlThreadSafeTree<unsigned int, unsigned int> lastNumbers;
    CAvlThreadSafeTree<unsigned int, unsigned long long> lastTimes;
    if (resumedRun)
    {
        // The resume points are used for one start only. A later stop and start passes empty
        // trees.
        resumedRun = false;
        if (ui->log->GetRowCount() > 0)
            readResumePoints(ui->log, lastNumbers, lastTimes);
    }

    // While the drivers run, updateDecoderStatus takes list row i for decoder i; removing a row
    // would shift that match.
    ui->removeSelectedDecoder->setEnabled(false);
    CArray<unsigned long long> transponders;
    collectTransponders(ui->competitors, transponders);
    if (!ui->disableFixedDb->isChecked())
        collectTransponders(ui->fixed, transponders);

    CreateDecoders(decoderConfiguration, lastNumbers, lastTimes, transponders, raceState);
    decodersStarted = true;
    showDecoderSetupPage();
}

void CApplication::on_decodersStopped_clicked()
{
    CLogger log("on_decodersStopped_clicked");
    if (!ui->decodersStopped->isChecked())
        return;
    // A click on stop with nothing running serves only as a way to the setup page.
    if (!decodersStarted)
    {
        showDecoderSetupPage();
        return;
    }
    DeleteDecoders();
    ui->removeSelectedDecoder->setEnabled(true);
    for (int i = 0; i < ui->decoderList->count(); ++i)
    {
        ui->decoderList->item(i)->setIcon(QIcon());
        ui->decoderList->item(i)->setToolTip(QString());
    }
    // With the states emptied, each decoder counts as new at the next start and gets its icon
    // again.
    decoderStates.clear();
    decodersStarted = false;
}

// Works out one code for the status icon and, on the way, keeps the list icons or the sector
// columns current. The widgets are touched only where something changed, since this runs again and
// again.
void CApplication::updateDecoderStatus()
{
    int code = 0;
    if (!startingUp)
    {
        if (!ui->decodersRunning->isChecked())
        {
            const int timelines = GetTimelineCount(decoderConfiguration);
            // Columns are rebuilt only while the decoders are stopped and the number of timelines
            // differs from the one shown. A count of 0 keeps the last layout.
            if (timelines > 0 && timelines != shownTimelines)
            {
                shownTimelines = timelines;
                ShowSectorColumns(timelines);
                ui->timer->SetColumns(timerColumns);
                ui->timer->LoadSettings(false);
                ui->selectedResult->SetColumns(selectedResultColumns);
            }
        }
        else
        {
            bool all = true;
            const int count = GetDecoderCount();
            for (int i = 0; i < count; ++i)
            {
                const unsigned char connected = IsDecoderConnected(i) ? 1 : 0;
                const size_t index = static_cast<size_t>(i);
                // The item is null when the list has fewer rows than there are drivers. The state
                // is still recorded and still counts for the overall code.
                QListWidgetItem* item = ui->decoderList->item(i);
                if (item)
                {
                    // The reason can change while the state stays down (refused, then timed out).
                    const QString failure = connected ? QString() : toQString(DecoderConnectionFailure(i));
                    const QString tip = connected            ? tr("Connected")
                                        : failure.isEmpty() ? tr("Not connected")
                                                            : tr("Not connected: %1").arg(failure);
                    if (item->toolTip() != tip)
                        item->setToolTip(tip);
                }
                // With states 1, 0 and the second decoder now connected, only index 1 differs: its
                // icon turns to thumb up and the states become 1, 1. An index past the end is a
                // decoder met for the first time.
                if (index >= decoderStates.size() || decoderStates[index] != connected)
                {
                    if (item)
                        item->setIcon(QIcon(QString::fromLatin1(connected ? kThumbUp : kThumbDown)));
                    if (index >= decoderStates.size())
                        decoderStates.resize(index + 1, 0);
                    decoderStates[index] = connected;
                }
                all = all && connected;
            }
            code = all ? 2 : 1;
        }
    }
    // Comes last so that a lost slave link overrides whatever the decoders gave.
    if (ui->slaveInstance->isChecked() && !slaveClient.IsConnected())
        code = 3;
    if (code != shownDecoderCode)
    {
        setStatusPixmap(ui->decodersIcon, code);
        shownDecoderCode = code;
    }
}

// Returns true whenever the decoders are stopped, also when the warning was already given, so the
// caller can rely on the result and not on the dialog.
bool CApplication::decoderSyncWarning()
{
    if (!ui->decodersStopped->isChecked())
        return false;
    if (!syncWarningShown)
    {
        // Set before the dialog opens, so a call arriving while it is on screen does not raise a
        // second one.
        syncWarningShown = true;
        showWarning(this, tr("Warning"), tr("Decoders are not running; Modifications are not syncronized!"));
    }
    return true;
}

void CApplication::closeEvent(QCloseEvent* event)
{
    if (ui && ui->decodersRunning->isChecked())
    {
        showWarning(this, tr("Warning"), tr("Stop decoders before closing application!"));
        // Ignoring the event keeps the window open; the operator has to stop the decoders first.
        event->ignore();
        return;
    }
    event->accept();
}
