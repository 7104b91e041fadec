/*
 * Runs the main window of a race display: it opens and closes the data client, keeps the two
 * countdown texts and shows the display window. A 200 ms timer drives messageLoop, which carries
 * out a requested restart, then either blanks the texts and empties the queues (client closed) or
 * refreshes the texts and the status picture. The client works on its own thread, so the shared
 * texts are written under statusLock, and race fields are copied out under the lock of raceState.
 * The display window runs in a modal loop inside on_startMonitor_clicked, and the timers go on
 * ticking in it.
 */
#include "display/CMonitor.h"

#include "common/base/CLogger.h"
#include "common/base/CStringArray.h"
#include "common/feeds/CGuiCommandRing.h"
#include "common/feeds/CRMonitorClient.h"
#include "common/feeds/CWSMonitorClient.h"
#include "common/feeds/RaceControl.h"
#include "common/race/CEvents.h"
#include "common/widgets/KeyField.h"
#include "common/widgets/LayoutHelpers.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "display/CMonitorWindowFactory.h"
#include "display/CSerialMonitor.h"
#include "display/CWebConfig.h"
#include "ui_CMonitor.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QPixmap>
#include <QSerialPortInfo>
#include <QStringList>

// Set near the end of the CMonitor constructor, and deleted and nulled in its destructor, so it is
// null while no main window stands. It holds one server: a second main window would overwrite the
// pointer.
CWebConfig* webConfig = nullptr;

namespace
{
const char* const kVersion = "3.6.5";
const char* const kSettingsFile = "settings/monitor.bin";
const char* const kFirstStartAddress = "192.168.0.2";
// The first start's screen: the run's title on top, the last passing beside the track's flag,
// and the live table below (panel kinds "Title", "Passing", "Flags" and "Summary").
const int kFirstStartPanels[5] = {2, 0, 5, 7, 8};
// A restart opens the display window again this long after it closed it.
const int kReopenDelayMs = 1000;
const int kReopenRetryMs = 200;

CMonitor::ClientFactory& clientFactory()
{
    // Built on first use, so setClientFactory can be called before there is a window. Until then
    // it is an empty function, which on_openClient_toggled tests for.
    static CMonitor::ClientFactory factory;
    return factory;
}

// The race-control commands a GPIO input of the LED matrix board can stand for.
QStringList operationTexts()
{
    // The row number is the operation index: row 0 is the blank "no operation" entry and rows 1 to
    // 21 span the range CLedMatrix::operationCommand takes. Inserting or moving a text would shift
    // the meaning of the rows after it.
    static const char* const texts[] = {
        "",
        QT_TRANSLATE_NOOP("CMonitor", "Prepare"),
        QT_TRANSLATE_NOOP("CMonitor", "Lights; Off"),
        QT_TRANSLATE_NOOP("CMonitor", "Lights; Red"),
        QT_TRANSLATE_NOOP("CMonitor", "Lights; Wrong start"),
        QT_TRANSLATE_NOOP("CMonitor", "Lights; Autostart"),
        QT_TRANSLATE_NOOP("CMonitor", "Lights; Orange"),
        QT_TRANSLATE_NOOP("CMonitor", "Lights; Green"),
        QT_TRANSLATE_NOOP("CMonitor", "Lights; Green blinking"),
        QT_TRANSLATE_NOOP("CMonitor", "Lights; Yellow"),
        QT_TRANSLATE_NOOP("CMonitor", "Lights; Yellow blinking"),
        QT_TRANSLATE_NOOP("CMonitor", "Stop"),
        QT_TRANSLATE_NOOP("CMonitor", "Flag; Off"),
        QT_TRANSLATE_NOOP("CMonitor", "Flag; Yellow"),
        QT_TRANSLATE_NOOP("CMonitor", "Flag; Red"),
        QT_TRANSLATE_NOOP("CMonitor", "Flag; Green"),
        QT_TRANSLATE_NOOP("CMonitor", "Flag; Oil"),
        QT_TRANSLATE_NOOP("CMonitor", "Flag; Slow"),
        QT_TRANSLATE_NOOP("CMonitor", "Flag; Checkered"),
        QT_TRANSLATE_NOOP("CMonitor", "Flag; To pit"),
        QT_TRANSLATE_NOOP("CMonitor", "Flag; Blue"),
        QT_TRANSLATE_NOOP("CMonitor", "Flag; White"),
    };
    QStringList out;
    for (const char* text : texts)
        out << (*text ? QCoreApplication::translate("CMonitor", text) : QString());
    return out;
}

// The decimal value of a field, 0 when it is no number.
int fieldNumber(const QString& text)
{
    // toInt refuses an empty text, "12px" and a number too large for int alike, and all three give
    // 0. For the window's width and height, 0 then means that no size was given.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}
} // namespace

QString getMyIPAddress()
{
    CLogger log("getMyIPAddress");
    QStringList found;
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (!address.isLoopback() && address.protocol() == QAbstractSocket::IPv4Protocol)
            found << address.toString();
    return found.join(QStringLiteral(", "));
}

void setClientStatusIcon(QLabel* label, int status)
{
    static const char* const pictures[] = {":/pictures/thumb-down.png", ":/pictures/thumb.png",
                                           ":/pictures/thumb-up.png"};
    if (!label || status < 0 || status > 2)
        return;
    // Set only on a change: the loop asks every 200 ms.
    if (label->property("clientStatus").isValid() && label->property("clientStatus").toInt() == status)
        return;
    static const char* const names[] = {"Not connected", "Waiting to connect", "Connected"};
    label->setPixmap(QPixmap(QString::fromLatin1(pictures[status])));
    // The label carries its own memory, which the early return above compares with. Its isValid
    // test matters for status 0: an unset property converts to 0 as well, and the first "Not
    // connected" picture would never be set.
    label->setProperty("clientStatus", status);
    // What a screen reader says of the picture.
    label->setAccessibleName(QString::fromLatin1(names[status]));
}

void CMonitor::setClientFactory(const ClientFactory& factory)
{
    // Looked up at each WebSocket opening, so a new factory counts from the next one and a client
    // already open stays. The RMonitor branch does not consult it.
    clientFactory() = factory;
}

CMonitor::CMonitor(QWidget* parent)
    : QMainWindow(parent),
      folders(QDir::currentPath(), QStringLiteral("lapwright/")),
      lastUpdateStamp(0),
      serverUrl(CString("")),
      fullStateWanted(false),
      lapCounter(nullptr),
      client(nullptr),
      clientStatus(1),
      ledMatrixOutput(&folders),
      restartRequested(false),
      monitorDialog(nullptr),
      ui(new Ui_CMonitor),
      lastShownLaps(-1),
      finalLapsPhase(0),
      finalLapsLapCount(0),
      ledTestX(0),
      ledTestY(0),
      clientLink(client),
      blankCursor(false)
{
    setFusionStyleSheet(this, QString());
    ui->setupUi(this);
    guardKeyField(ui->remoteControlKey, ui->remoteControlKeyHint, CControlKey::kMinLength);
    ui->version->setText(QString::fromLatin1(kVersion));

    // All five lists get the rows of panel1, so an index means the same panel kind in each. This
    // comes before the settings are loaded and the first-start kinds are set, since an index can
    // only be selected once its row exists.
    for (QComboBox* panel : {ui->panel2, ui->panel3, ui->panel4, ui->panel5})
        for (int i = 0; i < ui->panel1->count(); ++i)
            panel->addItem(ui->panel1->itemText(i));
    const QStringList operations = operationTexts();
    for (QComboBox* operation : {ui->GPIO_Operation_1, ui->GPIO_Operation_2, ui->GPIO_Operation_3,
                                 ui->GPIO_Operation_4, ui->GPIO_Operation_5})
        operation->addItems(operations);
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts())
        ui->externalCounterDisplayPort->addItem(port.portName());

    ui->tabWidget->setCurrentIndex(ui->tabWidget->count() - 1);
    connect(&messageTimer, &QTimer::timeout, this, &CMonitor::messageLoop);
    // Ticks need a running event loop. The first one may be the display window's modal loop,
    // entered at the end of this constructor, so what messageLoop uses has to be ready by then.
    messageTimer.start(200);

    // The LED matrix and its remote control stay out of sight; their controls keep working.
    ui->tabWidget->removeTab(2);
    ui->remoteControl->hide();

    if (!loadSettings(QString::fromLatin1(kSettingsFile)))
    {
        ui->address->setText(QString::fromLatin1(kFirstStartAddress));
        QComboBox* const panels[] = {ui->panel1, ui->panel2, ui->panel3, ui->panel4, ui->panel5};
        for (int i = 0; i < 5; ++i)
            panels[i]->setCurrentIndex(kFirstStartPanels[i]);
    }
    if (ui->address->text().isEmpty())
        ui->address->setText(QStringLiteral("localhost"));

    // The link can drop between two ticks of messageLoop while a refresh is pending, so the
    // handler asks again before it writes over the texts.
    remainingTimer.setSingleShot(true);
    connect(&remainingTimer, &QTimer::timeout, this, [this]() {
        if (clientLink.isConnected())
            showRemaining();
    });
    reopenTimer.setSingleShot(true);
    connect(&reopenTimer, &QTimer::timeout, this, &CMonitor::on_startMonitor_clicked);

    // Handed over after the settings are loaded and before the server object is made, so the
    // server starts out with the stored key.
    CWebConfig::SetControlKey(toCString(ui->remoteControlKey->text()));
    webConfig = new CWebConfig(&folders, &raceState, this, CWebConfig::GetListenPort());

    // Has to stay last: with autoStart on, this call does not return until the display window
    // closes, and the constructor waits here all that time.
    if (getSetting(QStringLiteral("autoStart")).toString() == QLatin1String("TRUE"))
        on_startMonitor_clicked();
}

CMonitor::~CMonitor()
{
    // The order counts. The flag comes first so that server connections stop waiting for this
    // thread, which joins them below. The client and the lap counter go next, while the members
    // they point at still exist. The settings are read from the controls, so they are saved before
    // ui goes, and ui outlives the server, whose calls reach the controls.
    closing = true;
    delete client;
    client = nullptr;
    delete lapCounter;
    lapCounter = nullptr;
    saveSettings();
    delete webConfig;
    webConfig = nullptr;
    delete ui;
    ui = nullptr;
}

void CMonitor::saveSettings()
{
    saveSettings(userFolderPath(QString::fromLatin1(kSettingsFile)));
}

void CMonitor::on_openClient_toggled(bool checked)
{
    // The button also signals when it is switched off; closing is the business of
    // on_closeClient_toggled, so that edge is ignored.
    if (!checked)
        return;
    // An open client is kept, even if the address has changed since. A restart therefore closes
    // first and only then comes here.
    if (client)
    {
        LogGlobalLine(CString("Client already open"));
        return;
    }
    // Blanks around a typed address are no part of the host.
    serverUrl = CUrl(toCString(ui->address->text().trimmed()));
    // Filled by position: the order must follow the fields of SMonitorHost, and statusLock goes
    // along because the client's thread shares these values with this one.
    SMonitorHost host{raceState,      fullStateWanted, carsOnTrackText, clientStatus,
                      lastUpdateStamp, remainingText,  counterText,     statusLock};
    if (ui->RMonitorStream->isChecked())
    {
        // The reader's commands (clear the view, the run's names) come through the ring.
        RegisterRemoteCommandSink();
        client = new CRMonitorClient(serverUrl, host);
    }
    else
    {
        // Only the host of the typed address counts here. Scheme, port, path and file are
        // overwritten, so a port typed into the field still ends up as 8080.
        serverUrl.scheme = CString("ws");
        serverUrl.port = 8080;
        serverUrl.path = CString("/web/");
        serverUrl.file = CString("websocket.script");
        const CString key = toCString(ui->remoteControlKey->text());
        client = clientFactory() ? clientFactory()(serverUrl, host, key) : new CWSMonitorClient(serverUrl, host, key);
    }
    if (ui->externalCounterDisplayUsed->isChecked())
    {
        {
            // The client already exists and may be reading the flag on its own thread, hence the
            // lock. on_closeClient_toggled takes the flag back.
            CEnterScope hold(statusLock, "on_openClient_toggled");
            fullStateWanted = true;
        }
        lapCounter = new CSerialMonitor(toCString(ui->externalCounterDisplayPort->currentText()), &raceState,
                                        &counterText, &carsOnTrackText, ui->serialMode->currentIndex(), &statusLock);
    }
}

void CMonitor::on_closeClient_toggled(bool checked)
{
    if (!checked)
        return;
    CLogger log("on_closeClient_toggled");
    // statusLock is taken only after both deletes. They join threads that use this lock
    // themselves, and joining while holding it could wait forever. With nothing open the deletes
    // do nothing and only the flag is cleared.
    delete client;
    client = nullptr;
    delete lapCounter;
    lapCounter = nullptr;
    CEnterScope hold(statusLock, "on_closeClient_toggled");
    fullStateWanted = false;
}

void CMonitor::messageLoop()
{
    if (restartRequested)
    {
        // reject() only asks the modal loop to end. This tick usually runs inside that loop, so
        // exec() returns after messageLoop has, and the window cannot be opened again right here;
        // reopenTimer does it later. It is started even if no display window was open.
        if (monitorDialog)
            monitorDialog->reject();
        on_closeClient_toggled(true);
        // setChecked(true) on a button already checked emits no toggled signal, so the slot is
        // called directly in that case. Otherwise the signal runs it.
        if (ui->openClient->isChecked())
            on_openClient_toggled(true);
        else
            ui->openClient->setChecked(true);
        restartRequested = false;
        // One pending reopening whatever the number of restarts: each one moves it on.
        reopenTimer.start(kReopenDelayMs);
    }

    const bool closed = ui->closeClient->isChecked();
    if (closed)
    {
        setClientStatusIcon(ui->clientStatus, 0);
        {
            CEnterScope hold(statusLock, "messageLoop");
            counterText = CString("----");
            remainingText = CString("----");
        }
        // Emptied on every tick while closed, so that events and commands queued with no client to
        // take them do not pile up and come out at the next opening.
        g_decoderEvents.Clear();
        CGuiCommand command(0);
        while (g_guiCommands.Pop(command))
        {
        }
    }
    else
    {
        // With the link down the panels show the client's "--:--": the main window's own count
        // would carry on as if the timing program were still there.
        if (clientLink.isConnected())
            updateRemaining();
        else
        {
            // Looked at afresh once the link is back, as a display started mid-run does.
            lastShownLaps = -1;
            // A refresh still pending would belong to a lap from before the break.
            remainingTimer.stop();
        }
        int status = 0;
        {
            CEnterScope hold(statusLock, "messageLoop");
            status = clientStatus;
        }
        setClientStatusIcon(ui->clientStatus, status);
    }
    // Both are read when a client is opened, so they can be edited by hand only while it is
    // closed.
    ui->address->setEnabled(closed);
    ui->RMonitorStream->setEnabled(closed);
}

namespace
{
// A share of a lap time in ms, truncated toward zero as the delays are.
unsigned long long lapShare(unsigned long long lapTime, double share)
{
    // For example, 0.7 of a lap of 30001 ms is 21000.7 and gives 21000.
    return static_cast<unsigned long long>(share * static_cast<double>(lapTime));
}

const double kCounterShare = 0.8;
const double kSecondLapShare = 0.7;
const unsigned long long kNoMinLapDelay = 15000;
} // namespace

void CMonitor::setRemainingTexts(const CString& counter, const CString& remaining)
{
    // Both texts change in one lock entry, so a reader holding the lock gets a matching pair.
    CEnterScope hold(statusLock, "showRemaining");
    counterText = counter;
    remainingText = remaining;
}

void CMonitor::startRemainingTimer(unsigned long long delay, const char* line)
{
    LogGlobalLine(CString(line).Arg(delay));
    // QTimer takes an int of milliseconds, and a larger delay would turn negative in the cast.
    // Starting a timer that already runs moves its due time instead of adding a second refresh.
    remainingTimer.start(static_cast<int>(qMin<unsigned long long>(delay, 0x7fffffff)));
}

void CMonitor::showRemaining()
{
    // Both read the race state under its own lock; the status lock is taken only to write, so
    // the two locks are never held together here.
    const CString counter = raceState.GetRemaining(true, false, false, false, true);
    const CString remaining = raceState.GetRemaining(false, false, false, true, false);
    setRemainingTexts(counter, remaining);
}

void CMonitor::updateRemaining()
{
    unsigned int runState = 0, finishLap = 0, minLapTime = 0;
    int durationType = 0, remainingLaps = 0;
    {
        // A snapshot: the client's thread may merge new data at any moment, and the branches below
        // must decide on values that belong together.
        CEnterScope hold(raceState, "updateRemaining");
        runState = raceState.runState;
        durationType = raceState.runType.durationType;
        finishLap = raceState.finishLap;
        remainingLaps = raceState.remainingLaps;
        minLapTime = raceState.minLapTime;
    }

    if (runState == CRaceState::Stopped)
    {
        // Forgotten so that the next run counts as a change. With no laps driven yet, -1 leads to
        // an immediate refresh rather than to a recovery.
        lastShownLaps = -1;
        setRemainingTexts(CString(""), CString(""));
        return;
    }
    if (durationType == CRunType::Minutes)
    {
        showRemaining();
        return;
    }
    if (durationType == CRunType::MinutesPlusOneLap || durationType == CRunType::MinutesPlusTwoLaps)
    {
        // While finishLap is 0 the clock still decides, so the texts are refreshed on every tick.
        // Once it is set, they are shown once and from then on change only with the lap count.
        if (finishLap == 0)
        {
            finalLapsPhase = 0;
            showRemaining();
            return;
        }
        const unsigned int laps = raceState.GetLapCount();
        if (finalLapsPhase == 0)
        {
            showRemaining();
            finalLapsLapCount = laps;
            finalLapsPhase = 1;
        }
        else if (laps != finalLapsLapCount)
        {
            // With a best lap of 30000 ms the refresh comes 24000 ms after the new lap was
            // noticed. Without a best lap the delay is 0, and the texts change on the next pass of
            // the event loop.
            startRemainingTimer(lapShare(raceState.GetBestLapTime(), kCounterShare), "UPDATE: Counter timer; %");
            finalLapsLapCount = laps;
        }
        return;
    }
    // Other kinds of run leave the texts as they are.
    if (durationType != CRunType::Laps)
        return;

    // Setting -1 here makes the first tick after the refresh see a change. With laps already
    // driven it goes to recoverRemaining, which works out how much of the wait is left.
    if (remainingTimer.isActive())
    {
        // A change while a refresh is pending is looked at again once it has shown.
        if (remainingLaps != lastShownLaps)
            lastShownLaps = -1;
        return;
    }
    const unsigned int laps = raceState.GetLapCount();
    const unsigned long long bestLap = raceState.GetBestLapTime();
    if (remainingLaps == lastShownLaps)
        return;
    // Laps have been driven but nothing is known to be shown: the display was started mid-run, the
    // link came back, or a change fell into a pending refresh.
    if (laps != 0 && lastShownLaps == -1)
    {
        recoverRemaining(bestLap, remainingLaps);
        return;
    }
    lastShownLaps = remainingLaps;
    // The texts change about when the leader is back at the line.
    const unsigned int lapsDone = bestLap != 0 ? laps + 1 : laps;
    if (lapsDone == 0)
        showRemaining();
    else if (lapsDone == 1)
    {
        if (minLapTime == 0)
        {
            LogGlobalLine(CString("Min. lap time not defined. Set timer to 15 sec"));
            remainingTimer.start(static_cast<int>(kNoMinLapDelay));
        }
        else
            startRemainingTimer(static_cast<unsigned long long>(minLapTime) * 1000, "UPDATE: 1st timer; %");
    }
    else if (lapsDone == 2)
        startRemainingTimer(lapShare(bestLap, kSecondLapShare), "UPDATE: 2nd timer; %");
    else
        startRemainingTimer(lapShare(bestLap, kCounterShare), "UPDATE: Counter timer; %");
}

// Compares the time since the leader's last passing with 0.8 of the best lap. With a best of 30000
// ms the limit is 24000: 25000 ms after the passing the current texts are shown at once, while
// after 10000 ms the texts of the lap before are shown and the refresh follows in 14000 ms.
// lastShownLaps is set on each of these ways out, or every tick would start a new recovery.
void CMonitor::recoverRemaining(unsigned long long bestLap, int remainingLaps)
{
    // Both times come from the timing program's clock: the received state's last change and
    // the leader's last passing, in epoch ms, read from the same merge.
    CLapRecord leader;
    bool hasLeader = false;
    unsigned long long stateTime = 0;
    {
        CEnterScope hold(raceState, "updateRemaining");
        hasLeader = raceState.GetLapRecord(0, leader);
        stateTime = raceState.raceTime;
    }
    if (!hasLeader)
    {
        lastShownLaps = remainingLaps;
        showRemaining();
        return;
    }
    // The times are unsigned: a passing later than the state's time would wrap to a huge gap, so
    // it counts as 0.
    const unsigned long long sincePassing = stateTime > leader.time ? stateTime - leader.time : 0;
    LogGlobalLine(CString("RECOVER: bestLapTime = %").Arg(bestLap));
    LogGlobalLine(CString("RECOVER: TimeSinceLastUpdate = %").Arg(sincePassing));
    const double share = kCounterShare * static_cast<double>(bestLap);
    if (share <= static_cast<double>(sincePassing))
    {
        lastShownLaps = remainingLaps;
        showRemaining();
        return;
    }
    // Reached when less than a millisecond is left: a best lap of 30001 gives 24000.8, and a gap
    // of 24000 is below that but equal to its whole part. lastShownLaps stays -1, so the next tick
    // tries again.
    if (sincePassing >= static_cast<unsigned long long>(share))
        return;
    // The texts of the lap before the leader's last passing: one lap more to go (one lap less
    // done when the run counts up). Computed in one lock entry, with no events run meanwhile.
    CString counter, remaining;
    {
        CEnterScope hold(raceState, "updateRemaining");
        if (raceState.runType.countRemainingUp)
        {
            const unsigned int done = raceState.GetLapCount();
            // The count is unsigned, so 0 laps done must stay 0 instead of wrapping.
            counter = CString::fromUInt(done > 0 ? done - 1 : 0);
        }
        else
            counter = CString::fromInt(raceState.GetRemainingLaps(true) + 1);
        // With 5 laps to go this shows 6 until the refresh brings the 5.
        remaining = CString::fromInt(raceState.GetRemainingLaps(false) + 1);
    }
    setRemainingTexts(counter, remaining);
    // Shown as far as this state goes: the refresh below brings the rest, and the same state
    // does not start another recovery when it comes.
    lastShownLaps = remainingLaps;
    startRemainingTimer(static_cast<unsigned long long>(share - static_cast<double>(sincePassing)),
                        "RECOVER: setTrigger = %");
}

void CMonitor::on_startMonitor_clicked()
{
    // One display window at a time: a second one would run its modal loop inside the first's.
    if (monitorDialog)
    {
        if (monitorDialog->isVisible())
            monitorDialog->raise();
        else
            // Closed, its loop not yet returned: open again once it has.
            reopenTimer.start(kReopenRetryMs);
        return;
    }
    on_stopLedTest_clicked();
    // Comes before the arguments are gathered, because opening the client is what sets serverUrl
    // from the address field.
    if (!ui->openClient->isChecked())
        ui->openClient->setChecked(true);
    saveSettings();
    if (ui->hidecursor->isChecked() && !blankCursor)
    {
        // Override cursors stack up, and each needs its own restore. blankCursor pairs the two
        // calls, even if the hidecursor box is changed while the window is open.
        QApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
        blankCursor = true;
    }
    // A list with no row selected has index -1, which would become a huge unsigned number.
    raceState.SetFlaggingPoint(static_cast<unsigned int>(qMax(0, ui->flaggingPoint->currentIndex())));

    SMonitorWindowArgs args{&raceState,
                            &folders,
                            &clientLink,
                            &remainingText,
                            &counterText,
                            &fullStateWanted,
                            ui->disableAutoCheckered->isChecked(),
                            ui->hideNumber->isChecked(),
                            &carsOnTrackText,
                            serverUrl,
                            &statusLock,
                            this};
    monitorDialog = createMonitorWindow(args);
    if (monitorDialog)
    {
        monitorDialog->show();
        monitorDialog->setModal(true);
        hide();
        const int x = fieldNumber(ui->X->text()), y = fieldNumber(ui->Y->text());
        const int w = fieldNumber(ui->width->text()), h = fieldNumber(ui->height->text());
        // A width or height of 0, or a field that is no number, leaves the window's own size and
        // place. X and Y may well be 0.
        if (w != 0 && h != 0 && ui->fixedLocation->isChecked())
        {
            monitorDialog->setGeometry(x, y, w, h);
            // Widths below 64 are fixed at 63, with a height of at least 63: 40 x 30 becomes 63 x
            // 63 and 40 x 200 becomes 63 x 200. From 64 on the size is taken as typed, so 64 x 20
            // stays.
            if (w > 63)
                monitorDialog->setFixedSize(w, h);
            else
                monitorDialog->setFixedSize(63, qMax(h, 63));
        }
        // Blocks until the window is closed, while messageLoop goes on ticking inside. The pointer
        // is cleared only afterwards; until then a further start raises the window or retries.
        monitorDialog->exec();
        delete monitorDialog;
        monitorDialog = nullptr;
    }
    show();
    if (blankCursor)
    {
        QApplication::restoreOverrideCursor();
        blankCursor = false;
    }
}

void CMonitor::panelFrame(QWidget* frame, int index)
{
    // Row 0 gets the darker frame. An index of -1, no row at all, gets the light one.
    frame->setStyleSheet(index != 0 ? QStringLiteral("background-color: lightgray;")
                                    : QStringLiteral("background-color: gray;"));
}

void CMonitor::on_panel1_currentIndexChanged(int index)
{
    panelFrame(ui->widget1, index);
}

void CMonitor::on_panel2_currentIndexChanged(int index)
{
    panelFrame(ui->widget2, index);
}

void CMonitor::on_panel3_currentIndexChanged(int index)
{
    panelFrame(ui->widget3, index);
}

void CMonitor::on_panel4_currentIndexChanged(int index)
{
    panelFrame(ui->widget4, index);
}

void CMonitor::on_panel5_currentIndexChanged(int index)
{
    panelFrame(ui->widget5, index);
}

void CMonitor::on_fixedLocation_toggled(bool checked)
{
    for (QLineEdit* field : {ui->width, ui->height, ui->X, ui->Y})
        field->setEnabled(checked);
}

void CMonitor::on_generateLogFile_toggled(bool checked)
{
    SetLoggingEnabled(checked);
    // Asked for after the switch, so the field shows the name the logger gives in its new state.
    ui->logFileFolder->setText(toQString(GetLogFileName()));
}

void CMonitor::updateLedSize()
{
    // The spin boxes keep the results between 8 and 1024.
    const int horizontal = qMax(1, ui->horizontalPanels->value());
    // The chain is folded into rows of "horizontal" panels. Panels of 64 x 32 in a chain of 4, 2
    // side by side, on one parallel chain give 128 x 64. The division drops a remainder: a chain
    // of 5 still counts 2 rows. The lower limit of 1 above keeps it from dividing by zero.
    ui->ledWidth->setValue(ui->panelWidth->value() * horizontal);
    ui->ledHeight->setValue(ui->panelHeight->value() * ui->parallelChains->value() *
                            (ui->chainLength->value() / horizontal));
}

void CMonitor::ledTest()
{
    // The test colour steps red, green, blue, off once per sweep of the matrix.
    static int colour = 0;
    static const int colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
    ledMatrixOutput.setPixel(ledTestX, ledTestY, colours[colour][0], colours[colour][1], colours[colour][2]);
    // Compares the position just drawn: with a width of 4, x = 3 is the last, then x returns to 0
    // and y moves on. With a size of 0 x 0 each call ends a sweep, so the position stays at 0, 0
    // and the colour steps every time. The colour is static and carries over from one test to the
    // next.
    const int x = ledTestX++;
    if (!(static_cast<float>(x) < ledMatrixOutput.matrixWidth - 1))
    {
        ledTestX = 0;
        const int y = ledTestY++;
        if (!(static_cast<float>(y) < ledMatrixOutput.matrixHeight - 1))
        {
            ledTestY = 0;
            colour = (colour + 1) % 4;
        }
    }
}

void CMonitor::on_panelWidth_valueChanged(int)
{
    updateLedSize();
}

void CMonitor::on_panelHeight_valueChanged(int)
{
    updateLedSize();
}

void CMonitor::on_stardLedTest_clicked()
{
    saveSettings();
    // If the worker does not start, the buttons and the timer stay as they were.
    if (!ledMatrixOutput.Start(true))
        return;
    ledTestX = 0;
    ledTestY = 0;
    ui->stardLedTest->setEnabled(false);
    ui->stopLedTest->setEnabled(true);
    ledTestTimer.start(ui->ledSpeed->value());
}

void CMonitor::on_stopLedTest_clicked()
{
    // Also run at each opening of the display window, mostly with no test going on, so every step
    // here must bear being repeated.
    ledMatrixOutput.Stop();
    ui->stardLedTest->setEnabled(true);
    ui->stopLedTest->setEnabled(false);
    ledTestTimer.stop();
}

void CMonitor::on_ledSpeed_valueChanged(int value)
{
    // The worker's body is empty, so this is seldom so: a new speed mostly counts from the next
    // start of the test.
    if (ledMatrixOutput.IsRunning())
        ledTestTimer.start(value);
}

void CMonitor::on_boardType_currentIndexChanged(int)
{
    updateLedSize();
}

void CMonitor::on_multiplexing_currentIndexChanged(int)
{
    updateLedSize();
}

void CMonitor::on_chainLength_valueChanged(int)
{
    updateLedSize();
}

void CMonitor::on_parallelChains_valueChanged(int)
{
    updateLedSize();
}

void CMonitor::on_horizontalPanels_valueChanged(int)
{
    updateLedSize();
}

CString CMonitor::getServerAddress()
{
    return toCString(ui->address->text());
}

void CMonitor::setServerAddress(const CString& text)
{
    const CStringArray parts = text.SplitFirst(CString(":"), false);
    if (parts.count == 2)
    {
        ui->RMonitorStream->setChecked(true);
        ui->address->setText(toQString(text));
    }
    else
    {
        ui->RMonitorStream->setChecked(false);
        ui->address->setText(parts.count > 0 ? toQString(parts[0]) : QString());
    }
    saveSettings();
}

CString CMonitor::getClientAddress()
{
    return toCString(getMyIPAddress());
}

CString CMonitor::getDisplayText()
{
    return toCString(ui->fixedText->text());
}

void CMonitor::setDisplayText(const CString& text)
{
    ui->fixedText->setText(toQString(text));
    saveSettings();
}

int CMonitor::getSelectedPanel()
{
    // The script functions read and set the third panel alone; the other four are out of their
    // reach.
    return ui->panel3->currentIndex();
}

void CMonitor::selectPanel(int kind)
{
    ui->panel3->setCurrentIndex(kind);
    saveSettings();
}

bool CMonitor::getAutoCheckered()
{
    return !ui->disableAutoCheckered->isChecked();
}

void CMonitor::setAutoCheckered(bool on)
{
    // The box says the opposite of the argument, hence the negation. Nothing is saved here: the
    // value reaches the file with the next saveSettings, at the latest in the destructor. The box
    // is read when a display window is opened.
    ui->disableAutoCheckered->setChecked(!on);
}

CString CMonitor::getHomePath(const CString& path)
{
    return userFolderPath(path);
}

void CMonitor::restartClient()
{
    // Only noted here and carried out by the next tick of messageLoop, so the caller returns
    // before the client and the display window are closed. Several requests before that tick make
    // one restart.
    restartRequested = true;
}
