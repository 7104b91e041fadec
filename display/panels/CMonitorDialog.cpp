/*
 * Builds the display's window from the settings. The constructor fills up to five places of the
 * form with the panel whose kind number is stored under the place's name, hides places left empty,
 * then sets splitter sizes, colours and window flags. A repeating timer copies the track and
 * organizer names from the race state into labels, while the panels are handed the state, texts
 * and lock they work with. Panels that need lap records raise a shared flag, which the destructor
 * lowers. Splitter arrangements are read back shortly after construction and stored in the
 * destructor.
 */
#include "display/panels/CMonitorDialog.h"

#include "common/base/CCriticalSection.h"
#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/CAppFolders.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "display/CMonitorClientHandle.h"
#include "display/CMonitorWindowFactory.h"
#include "display/panels/CBaseWidget.h"
#include "display/panels/CWidgetAutoStatus.h"
#include "display/panels/CWidgetAutoView.h"
#include "display/panels/CWidgetBanner.h"
#include "display/panels/CWidgetCarsOnTrack.h"
#include "display/panels/CWidgetClock.h"
#include "display/panels/CWidgetFlags.h"
#include "display/panels/CWidgetLights.h"
#include "display/panels/CWidgetTopOrFlags.h"
#include "display/panels/CWidgetPassing.h"
#include "display/panels/CWidgetRemaining.h"
#include "display/panels/CWidgetSchedule.h"
#include "display/panels/CWidgetTitle.h"
#include "display/panels/CWidgetTimerView.h"
#include "ui_CMonitorDialog.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QScreen>
#include <QSplitter>
#include <QVariant>

// The panels placed by the dialog built last. The constructor counts them from 0, and
// RestoreSplitters() reads the result after the constructor has returned.
int panelCount = 0;

namespace
{
const char* const kGreyHandles = "QSplitter::handle { background: #707070; }QSplitter::handle:horizontal { width: 3px; } "
                                 "QSplitter::handle:vertical { height: 3px; }";
const char* const kBlackHandles = "QSplitter::handle { background: black; }QSplitter::handle:horizontal { width: 1px; } "
                                  "QSplitter::handle:vertical { height: 1px; }";

// Check boxes are stored as "TRUE" and "FALSE"; only the exact text counts.
bool settingIsTrue(const char* key)
{
    return getSetting(QString::fromLatin1(key)).toString() == QLatin1String("TRUE");
}

// The low 32 bits of the magnitude, as the settings' unsigned reading has it: "-5" reads 5.
unsigned int settingUnsigned(const QVariant& value)
{
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!ok)
        return 0;
    // The conversion to unsigned comes before the minus sign, so even the smallest 64-bit number
    // is negated without signed overflow. The outer cast drops the upper bits: 4294967297 reads 1.
    return static_cast<unsigned int>(number < 0 ? -static_cast<unsigned long long>(number)
                                                : static_cast<unsigned long long>(number));
}
// The weight each pane of a splitter gets when the panes share its length alike.
const int kEqualShare = 1000;

// A place that holds a panel, or a row with such a place.
bool leadsToPanel(QWidget* pane)
{
    // isHidden() tells the places hidden on purpose. isVisible() would be false for every pane
    // while the constructor runs, since the dialog is not shown yet, and no pane would get room.
    if (!pane || pane->isHidden())
        return false;
    if (QSplitter* row = qobject_cast<QSplitter*>(pane))
    {
        for (int i = 0; i < row->count(); ++i)
            if (leadsToPanel(row->widget(i)))
                return true;
        return false;
    }
    return true;
}
} // namespace

// fullStateWanted and statusLock are used again in the destructor, so what they point at must
// outlive the dialog.
CMonitorDialog::CMonitorDialog(CRaceState* raceState, CAppFolders* folders, CMonitorClientHandle* client,
                               CString* remainingText, CString* counterText, bool* fullStateWanted,
                               bool disableAutoCheckered, bool hideNumber, CString* carsOnTrackText,
                               const CUrl& serverUrl, CCriticalSection* statusLock, QWidget* parent)
    : QDialog(parent), CLedMatrix(folders), raceState(raceState), folders(folders), client(client),
      remainingText(remainingText), counterText(counterText), fullStateWanted(fullStateWanted),
      disableAutoCheckered(disableAutoCheckered), hideNumber(hideNumber), carsOnTrackText(carsOnTrackText),
      serverUrl(serverUrl), ui(new Ui_CMonitorDialog), statusLock(statusLock)
{
    ui->setupUi(this);

    panelCount = 0;
    for (int n = 1; n <= 5; ++n)
    {
        const QString name = QStringLiteral("panel%1").arg(n);
        QWidget* place = findChild<QWidget*>(name);
        if (!place)
            continue;
        QWidget* panel = CreatePanel(name);
        if (panel)
        {
            ++panelCount;
            // After this the place can no longer be found as "panel1" to "panel5", so any lookup
            // by number has to come earlier.
            place->setObjectName(panel->objectName());
            // A screen reader tells the places by the kind of panel they hold.
            place->setAccessibleName(panel->objectName());
            // The layout makes the place the panel's parent, whether the panel was built with the
            // dialog as parent or with none, and so the place deletes it.
            place->layout()->addWidget(panel);
        }
        else
            place->hide();
    }
    // The empty places must be hidden by now, because leadsToPanel() recognises them by that. A
    // dialog with no panel at all takes the second branch.
    if (panelCount == 1)
        SetSinglePanelLayout();
    else
        ShowSplitterHandles();

    // The move to the second screen precedes the full-screen state, so that the state applies to a
    // window already placed there. With one screen the setting has no effect.
    if (settingIsTrue("secondaryDisplay"))
    {
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (screens.size() > 1)
            setGeometry(screens.at(1)->availableGeometry());
    }
    if (settingIsTrue("fullscreen"))
        setWindowState(windowState() | Qt::WindowFullScreen);
    if (settingIsTrue("ontop"))
        setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    if (settingIsTrue("frameless"))
        setWindowFlags(windowFlags() | Qt::FramelessWindowHint);

    connect(&updateTimer, &QTimer::timeout, this, &CMonitorDialog::timerUpdate);
    // The first update is due after 300 ms, later than the 200 ms shot below. Both are tied to the
    // dialog, so neither calls into it once it is deleted.
    updateTimer.start(300);
    // Once the panes have their first sizes.
    QTimer::singleShot(200, this, &CMonitorDialog::RestoreSplitters);
}

CMonitorDialog::~CMonitorDialog()
{
    Stop();
    setFullStateWanted(false);
    // The splitters are child widgets that the QWidget base deletes only after this body, so their
    // state can still be read. Deleting ui frees the struct of pointers, not the widgets.
    StoreSplitters();
    delete ui;
}

void CMonitorDialog::setFullStateWanted(bool wanted)
{
    // Without a flag the request is dropped, so null is a valid argument for the constructor.
    if (!fullStateWanted)
        return;
    if (statusLock)
    {
        CEnterScope hold(*statusLock, "fullStateWanted");
        *fullStateWanted = wanted;
    }
    else
        *fullStateWanted = wanted;
}

QWidget* CMonitorDialog::CreatePanel(const QString& key)
{
    const QVariant width = getSetting(QStringLiteral("width"));
    // An absent width reads 0 and counts as wide; otherwise 63 is still narrow and 64 is wide. A
    // negative width such as -5 reads 5 in the first test, fails the second and is narrow.
    const bool wideWindow = settingUnsigned(width) == 0 || width.toInt() > 63;
    const int kind = getSetting(key).toInt();

    // The panel kinds that need the lap records ask for the whole race state before they exist.
    const bool fullState = kind == 5 || kind == 6 || kind == 8 || (kind >= 13 && kind <= 18) || kind == 22;
    // Other kinds do not lower the flag, so one such panel among the five keeps it raised until
    // the destructor runs.
    if (fullState)
        setFullStateWanted(true);

    switch (kind)
    {
    case 1:
        return new CWidgetClock(raceState, folders, nullptr);
    case 2:
        return new CWidgetTitle(raceState, folders, nullptr);
    case 3:
        return new CWidgetLights(raceState, folders, remainingText, wideWindow, nullptr, statusLock);
    case 4:
        return new CWidgetAutoStatus(
            folders, client, new CWidgetRemaining(raceState, folders, remainingText, counterText, statusLock, nullptr),
            nullptr);
    case 5:
        return new CWidgetPassing(folders, raceState, this);
    case 6:
        return new CWidgetAutoStatus(folders, client, new CWidgetCarsOnTrack(folders, carsOnTrackText, statusLock, nullptr),
                                     nullptr);
    case 7:
        return new CWidgetFlags(raceState, folders, remainingText, disableAutoCheckered, nullptr, statusLock);
    case 8:
    case 22:
        return new CWidgetTimerView(raceState, folders, kind == 8, nullptr);
    case 9:
    case 10:
    {
        CWidgetBanner* banner = new CWidgetBanner(raceState, folders, client, nullptr);
        banner->setShowClock(kind == 9);
        banner->setup(userFolderPath(QStringLiteral("sponsors/")));
        return banner;
    }
    case 11:
    case 12:
        return new CWidgetAutoStatus(folders, client,
                                     new CWidgetAutoView(raceState, folders, client, remainingText, counterText,
                                                         wideWindow, disableAutoCheckered, kind == 12, &serverUrl,
                                                         nullptr, statusLock),
                                     nullptr);
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    {
        // Both groups of three map to the same numbers: 13, 14, 15 and 16, 17, 18 each give 3, 4,
        // 5. The group is told by the kind >= 16 argument, and only the lower one is wrapped in a
        // CWidgetAutoStatus.
        QWidget* table = new CWidgetTopOrFlags(this, raceState, folders, client, remainingText, disableAutoCheckered,
                                               kind >= 16, kind >= 16 ? kind - 13 : kind - 10, hideNumber, statusLock);
        if (kind <= 15)
            return new CWidgetAutoStatus(folders, client, table, nullptr);
        return table;
    }
    case 19:
    case 20:
    case 21:
        // Kinds 19, 20 and 21 pass 3, 4 and 5.
        return new CWidgetSchedule(raceState, folders, &serverUrl, kind - 16, this);
    // Kind 0, which an absent setting reads, and any unknown number end here; the constructor then
    // hides the place.
    default:
        return nullptr;
    }
}

void CMonitorDialog::ShowSplitterHandles()
{
    setStyleSheet(QString::fromLatin1(kGreyHandles));
    CBaseWidget::applyColorTheme(folders, this);
}

void CMonitorDialog::SetSinglePanelLayout()
{
    setStyleSheet(QString::fromLatin1(kBlackHandles));
    CBaseWidget::applyColorTheme(folders, this);
    // Every pane that leads to the panel gets the room, the others none. Qt collapses a pane
    // given 0 and gives an empty nested row no room, so a fixed 0, 0, 1 would leave a panel in
    // any place but panel5 without height; with the panel in panel5 these are those sizes.
    for (QSplitter* splitter : findChildren<QSplitter*>())
    {
        // The numbers are weights, as QSplitter spreads its own length in their proportion: a row
        // whose second place alone holds the panel gets 0, 1, and that place fills the row.
        QList<int> sizes;
        for (int i = 0; i < splitter->count(); ++i)
            sizes.append(leadsToPanel(splitter->widget(i)) ? 1 : 0);
        splitter->setSizes(sizes);
    }
}

// Gives no room to passing panels in vertical splitters and to CWidgetTopOrFlags panels in
// horizontal ones. The other panes keep their sizes as weights: 300, 300, 200 with a passing panel
// last becomes 300, 300, 0, and the first two share the length.
void CMonitorDialog::CollapseAutohidePanels()
{
    setStyleSheet(QString::fromLatin1(kBlackHandles));
    CBaseWidget::applyColorTheme(folders, this);
    for (QSplitter* splitter : findChildren<QSplitter*>())
    {
        const QString collapsing =
            splitter->orientation() == Qt::Vertical ? QStringLiteral("CWidgetPassing") : QStringLiteral("CWidgetTopOrFlags");
        QList<int> sizes = splitter->sizes();
        for (int i = 0; i < splitter->count() && i < sizes.size(); ++i)
        {
            // A pane that is itself a row of splitters holds places, not panels: a passing panel
            // in panel1 ... panel4 leaves its row as it is.
            QWidget* pane = splitter->widget(i);
            if (qobject_cast<QSplitter*>(pane))
                continue;
            // Looks at direct children, which is where the constructor's addWidget() puts a panel.
            // The match is by object name, so a panel class that changes its name must be changed
            // here too.
            for (QObject* child : pane->children())
                if (child->isWidgetType() && child->objectName() == collapsing)
                    sizes[i] = 0;
        }
        splitter->setSizes(sizes);
    }
}

void CMonitorDialog::timerUpdate()
{
    CString track;
    CString organizer;
    {
        // The names are copied under the state's lock and shown after its release, so the lock is
        // not held while the labels update.
        CEnterScope hold(*raceState, "timerUpdate");
        track = raceState->track;
        organizer = raceState->organizer;
    }
    ui->track->setText(toQString(track));
    ui->organizer->setText(toQString(organizer));
    // The link still follows the race; what the display sends back is refused.
    const bool keyRefused = client && client->isKeyRefused();
    // isVisibleTo() answers for the label as if the dialog were shown, so the comparison also
    // holds while the window is hidden; isVisible() would then read false whatever was set.
    if (ui->keyRefused->isVisibleTo(this) != keyRefused)
        ui->keyRefused->setVisible(keyRefused);
}

void CMonitorDialog::UpdateLedMatrix()
{
}

// A stored arrangement wins even with a single panel. With none stored, a single panel keeps the
// sizes from SetSinglePanelLayout(), and several share alike: three panes with the middle one
// hidden get 1000, 0, 1000.
void CMonitorDialog::RestoreSplitters()
{
    for (QSplitter* splitter : findChildren<QSplitter*>())
    {
        // The key is the splitter's object name in the form, the same as in StoreSplitters().
        // Renaming a splitter there loses its stored arrangement, and the name must not equal
        // another setting's key.
        const QByteArray state = getSetting(splitter->objectName()).toByteArray();
        if (!state.isEmpty())
            splitter->restoreState(state);
        else if (panelCount > 1)
        {
            // Never arranged by hand: the panes with panels share the length alike, rather than
            // as their panels' size hints would have it (a passing panel would get a sliver).
            QList<int> sizes;
            for (int i = 0; i < splitter->count(); ++i)
                sizes.append(leadsToPanel(splitter->widget(i)) ? kEqualShare : 0);
            splitter->setSizes(sizes);
        }
    }
}

void CMonitorDialog::StoreSplitters()
{
    for (QSplitter* splitter : findChildren<QSplitter*>())
        setSetting(splitter->objectName(), splitter->saveState());
}

void CMonitorDialog::closeEvent(QCloseEvent* event)
{
    if (settingIsTrue("autohidePanels"))
        for (CWidgetPassing* panel : findChildren<CWidgetPassing*>())
            panel->RestoreView();
    // QDialog::closeEvent() is not called, so closing the window by itself does not go through
    // reject().
    event->accept();
}

void CMonitorDialog::keyPressEvent(QKeyEvent* event)
{
    CLogger log("keyPressEvent");
    switch (event->key())
    {
    // Up and Down arrive here only if the focused child did not take them. They change the font of
    // every table editor below the dialog and are not passed on.
    case Qt::Key_Up:
        for (CTableEditor* editor : findChildren<CTableEditor*>())
            editor->IncreaseFontSize();
        return;
    case Qt::Key_Down:
        for (CTableEditor* editor : findChildren<CTableEditor*>())
            editor->DecreaseFontSize();
        return;
    case Qt::Key_Escape:
        // close() comes first so that closeEvent() runs and the passing panels can restore their
        // view; the base class then answers Escape with reject(), which ends the dialog with its
        // result.
        close();
        QDialog::keyPressEvent(event);
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// Has the signature that main() registers as the window factory, so the caller needs no panel
// headers. The dialog is on the heap: a parent in args deletes it, otherwise the caller must.
QDialog* createMonitorDialog(const SMonitorWindowArgs& args)
{
    return new CMonitorDialog(args.raceState, args.folders, args.client, args.remainingText, args.counterText,
                              args.fullStateWanted, args.disableAutoCheckered, args.hideNumber, args.carsOnTrackText,
                              args.serverUrl, args.statusLock, args.parent);
}
