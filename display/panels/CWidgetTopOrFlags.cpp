/*
 * Switches a stacked widget between three pages by polling the race state every 200 ms. updateView
 * takes a snapshot under the lock and decides in a fixed order: no run, red flag, start lights,
 * the hold after the lights, the automatic chequered flag, and last the flag itself. lightsArmed
 * and holdTicks carry the start sequence from one tick to the next; the hold is counted in ticks
 * and so depends on the timer's interval.
 */
#include "display/panels/CWidgetTopOrFlags.h"

#include "common/base/CCriticalSection.h"
#include "common/base/CString.h"
#include "common/race/CEvent.h"
#include "common/race/CRaceState.h"
#include "display/AutoCheckered.h"
#include "display/panels/CMonitorDialog.h"
#include "display/panels/CWidgetFlags.h"
#include "display/panels/CWidgetTop.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QStackedWidget>

namespace
{
// The page is made without a parent; the stack takes ownership in addWidget. Its object name is
// what currentPage reports.
QWidget* addPage(QStackedWidget* stack, const char* name)
{
    QWidget* page = new QWidget();
    page->setObjectName(QString::fromLatin1(name));
    QGridLayout* layout = new QGridLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    stack->addWidget(page);
    return page;
}
} // namespace

CWidgetTopOrFlags::CWidgetTopOrFlags(QWidget* parent, CRaceState* raceState, CAppFolders* folders,
                                     CMonitorClientHandle* client, CString* remainingText, bool disableAutoCheckered,
                                     bool previousMode, int rowCount, bool hideNumber, CCriticalSection* textLock)
    : QWidget(parent), updateTimer(), raceState(raceState), client(client), remainingText(remainingText),
      textLock(textLock), disableAutoCheckered(disableAutoCheckered), lightsArmed(false), holdTicks(0)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CWidgetTopOrFlags"));
    resize(400, 300);
    setWindowTitle(QCoreApplication::translate("CWidgetTopOrFlags", "Form"));
    // Its pages are pictures without text: the accessibility tree knows the panel by this name.
    setAccessibleName(QStringLiteral("CWidgetTopOrFlags"));
    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(0);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    stackedWidget = new QStackedWidget(this);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    QSizePolicy policy = stackedWidget->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    policy.setVerticalPolicy(QSizePolicy::Ignored);
    stackedWidget->setSizePolicy(policy);
    topPage = addPage(stackedWidget, "Top");
    flagsPage = addPage(stackedWidget, "Flags");
    emptyPage = addPage(stackedWidget, "page");
    gridLayout->addWidget(stackedWidget, 0, 0, 1, 1);
    stackedWidget->setCurrentIndex(0);

    // Created under the display window, so that they know it, then moved onto their pages.
    topPanel = new CWidgetTop(folders, raceState, rowCount, previousMode, hideNumber, parent);
    // Adding a panel to the page's layout makes the page its parent, so it is destroyed with the
    // page.
    topPage->layout()->addWidget(topPanel);
    flagsPanel = new CWidgetFlags(raceState, folders, remainingText, disableAutoCheckered, parent, textLock);
    flagsPage->layout()->addWidget(flagsPanel);

    connect(&updateTimer, &QTimer::timeout, this, &CWidgetTopOrFlags::updateView);
    updateTimer.start(200);
}

CWidgetTopOrFlags::~CWidgetTopOrFlags()
{
    updateTimer.stop();
}

QString CWidgetTopOrFlags::currentPage() const
{
    QWidget* page = stackedWidget->currentWidget();
    return page ? page->objectName() : QString();
}

void CWidgetTopOrFlags::showPage(QWidget* page)
{
    stackedWidget->setCurrentWidget(page);
}

void CWidgetTopOrFlags::updateView()
{
    // Stopping the timer makes this choice final: no later tick can bring up another page.
    if (panelCount > 2)
    {
        showPage(topPage);
        updateTimer.stop();
        return;
    }
    unsigned runState = 0;
    int flag = 0;
    int lights = 0;
    unsigned minLapTime = 0;
    {
        CEnterScope hold(*raceState, "CWidgetTopOrFlags::updateView");
        runState = raceState->runState;
        flag = raceState->flag;
        lights = raceState->lights;
        minLapTime = raceState->minLapTime;
    }
    // Comes before the flag and the lights, which therefore have no say while no run is under way.
    if (runState == 0 || runState == CRaceState::Stopped)
    {
        showPage(flagsPage);
        return;
    }
    if (flag == CEvent::FlagRed)
    {
        // A red flag calls off the start: without this reset, a hold left over would go on
        // blocking the page choice after the flag is withdrawn. The flags page is then chosen at
        // the end.
        lightsArmed = false;
        holdTicks = 0;
    }
    else if (lights == CEvent::LightsRed || lights == CEvent::LightsAutostart)
    {
        showPage(emptyPage);
        // Remembers that the lights were on, so that their going off can be told from lights that
        // were off all along.
        lightsArmed = true;
        return;
    }
    else if (lights == CEvent::LightsBlack)
    {
        showPage(emptyPage);
        return;
    }
    else
    {
        if (lightsArmed && lights == CEvent::LightsOff)
        {
            lightsArmed = false;
            const int perSecond = 1000 / updateTimer.interval();
            // The hold is half of minLapTime, taken as seconds, or 10 seconds when none is set. At
            // 200 ms there are 5 ticks a second, so a minLapTime of 30 gives 15 seconds, or 75
            // ticks.
            const int seconds = minLapTime != 0 ? static_cast<int>((minLapTime * 1000) / 2000) : 10;
            holdTicks = perSecond * seconds;
        }
        // Returns without choosing a page, so the empty page stays up; a flag other than red waits
        // until the hold is over.
        if (holdTicks != 0)
        {
            --holdTicks;
            return;
        }
        if (runState == CRaceState::Running && !disableAutoCheckered)
        {
            CString text;
            // With a lock given, remainingText must not be null, as it is read without a test;
            // without a lock it may be, and the text stays empty. The copy lets AutoCheckeredDue
            // run with neither this lock nor the race state's held here.
            if (textLock)
            {
                CEnterScope hold(*textLock, "CWidgetTopOrFlags::updateView");
                text = *remainingText;
            }
            else if (remainingText)
                text = *remainingText;
            // The flags page shows the chequered flag only when the flags panel draws it.
            if (AutoCheckeredDue(*raceState, text))
            {
                showPage(flagsPage);
                return;
            }
        }
    }
    // A notification counts as no flag and leaves the table up.
    if (flag == CEvent::FlagClear || flag == CEvent::Notification)
        showPage(topPage);
    else
        showPage(flagsPage);
}
