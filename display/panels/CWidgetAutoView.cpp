/*
 * Shows one of five panels on a stacked widget, chosen twice a second from a locked snapshot of
 * the race state. The constructor leaves an empty page up and CreateAutoView fills the others
 * later; until then UpdateView returns at once. UpdateView tests in order of priority: start
 * lights, flags, a stopped run, the run limit, the countdown after the lights, the remaining time.
 * phase and phaseTicks drive the rotation of banner and schedule, lightsOffCount the delay before
 * the remaining time appears.
 */
#include "display/panels/CWidgetAutoView.h"

#include "common/base/CCriticalSection.h"
#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/race/CEvent.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CAppFolders.h"
#include "display/AutoCheckered.h"
#include "display/panels/CWidgetBanner.h"
#include "display/panels/CWidgetFlags.h"
#include "display/panels/CWidgetLights.h"
#include "display/panels/CWidgetRemaining.h"
#include "display/panels/CWidgetSchedule.h"
#include "ui_CWidgetAutoView.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QStackedWidget>

namespace
{
// Updates a rotation step lasts past its first: 33 updates a page.
const unsigned char kPhaseTicks = 30;
} // namespace

CWidgetAutoView::CWidgetAutoView(CRaceState* raceState, CAppFolders* folders, CMonitorClientHandle* client,
                                 CString* remainingText, CString* counterText, bool wideWindow,
                                 bool disableAutoCheckered, bool withoutFlags, const CUrl* serverUrl,
                                 QWidget* parent, CCriticalSection* textLock)
    : CBaseWidget(folders, parent), phase(0), phaseTicks(0), lightsOffCount(0), raceState(raceState),
      remainingText(remainingText), counterText(counterText), wideWindow(wideWindow),
      disableAutoCheckered(disableAutoCheckered), withoutFlags(withoutFlags),
      serverUrl(serverUrl ? *serverUrl : CUrl()), banner(nullptr), schedule(nullptr), remainingPanel(nullptr),
      lights(nullptr), flags(nullptr), client(client), textLock(textLock), updateTimer(),
      ui(new Ui_CWidgetAutoView)
{
    ui->setupUi(this);
    ui->autoView->setCurrentIndex(EmptyPage);
    applyColorTheme(folders, this);
    ui->autoView->setMinimumSize(10, 10);
    for (int page = 0; page < ui->autoView->count(); ++page)
    {
        // CreateAutoView adds its panels through these layouts.
        QGridLayout* layout = new QGridLayout(ui->autoView->widget(page));
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    // With this as the context object, Qt drops the call if the widget is destroyed within the 3
    // s.
    QTimer::singleShot(3000, this, &CWidgetAutoView::CreateAutoView);
}

CWidgetAutoView::~CWidgetAutoView()
{
    updateTimer.stop();
    delete ui;
}

QStackedWidget* CWidgetAutoView::pages() const
{
    return ui->autoView;
}

int CWidgetAutoView::currentPage() const
{
    return ui->autoView->currentIndex();
}

void CWidgetAutoView::CreateAutoView()
{
    // banner doubles as the mark that the panels exist, so a second call neither builds them again
    // nor connects the timer twice.
    if (banner)
        return;
    CLogger scope("CreateAutoView");
    // The panels made without a parent get one when addWidget below puts them on their pages.
    banner = new CWidgetBanner(raceState, folders, client, nullptr);
    banner->setup(userFolderPath(QStringLiteral("sponsors/")));
    remainingPanel = new CWidgetRemaining(raceState, folders, remainingText, counterText, textLock, nullptr);
    lights = new CWidgetLights(raceState, folders, remainingText, wideWindow, nullptr, textLock);
    flags = new CWidgetFlags(raceState, folders, remainingText, disableAutoCheckered, nullptr, textLock);
    // The row count is taken from the height now; a later resize keeps it.
    schedule = new CWidgetSchedule(raceState, folders, &serverUrl, height() > 500 ? 4 : 3, this);
    // The order must follow the Page values, since the index here is the page number: 0 for the
    // banner up to 4 for the schedule.
    QWidget* const onPage[] = {banner, lights, flags, remainingPanel, schedule};
    for (int page = 0; page < 5; ++page)
        ui->autoView->widget(page)->layout()->addWidget(onPage[page]);
    connect(&updateTimer, &QTimer::timeout, this, &CWidgetAutoView::UpdateView);
    updateTimer.start(500);
}

// Returns a copy, so the lock is held only while copying and not while the caller works with the
// text. A null text gives an empty string.
CString CWidgetAutoView::remainingCopy() const
{
    if (!remainingText)
        return CString();
    if (!textLock)
        return *remainingText;
    CEnterScope hold(*textLock, "CWidgetAutoView");
    return *remainingText;
}

void CWidgetAutoView::showPage(int page, const char* autoLine)
{
    // The comparison has to come before setCurrentIndex, after which the page would always look
    // unchanged and nothing would be logged.
    if (autoLine && ui->autoView->currentIndex() != page)
        LogGlobalLine(CString(autoLine));
    ui->autoView->setCurrentIndex(page);
}

void CWidgetAutoView::UpdateView()
{
    if (!banner)
        return;
    int lightsState = 0;
    int flag = 0;
    unsigned runState = 0;
    unsigned minLapTime = 0;
    {
        // The four values are read under one lock so that they belong together; it is released
        // before any page or panel is touched.
        CEnterScope hold(*raceState, "CWidgetAutoView");
        lightsState = raceState->lights;
        flag = raceState->flag;
        runState = raceState->runState;
        minLapTime = raceState->minLapTime;
    }
    const bool redOrSlow = flag == CEvent::FlagRed || flag == CEvent::FlagSlow;

    // While the lights are on, only a red or slow flag takes the page from them, and not in the
    // variant without flags. Resetting phase makes the next stopped period begin with the banner.
    if (lightsState != CEvent::LightsOff)
    {
        phase = 0;
        if (!withoutFlags && redOrSlow)
        {
            showPage(FlagsPage, "AUTO: Flags");
            lightsOffCount = 0;
        }
        else
        {
            // The count is in updates of 500 ms: a minLapTime of 60 gives 60 * 1000 / 2000 = 30
            // updates or 15 s, and 0 gives 10 updates or 5 s. The ull factor keeps the product
            // from overflowing unsigned.
            showPage(LightsPage);
            // Red with yellow keeps the count of the lights before it.
            if (lightsState != CEvent::LightsRedWithYellow)
                lightsOffCount = minLapTime == 0 ? 10 : static_cast<int>(minLapTime * 1000ull / 2000);
        }
        return;
    }
    if (!withoutFlags && flag != CEvent::FlagClear && flag != CEvent::Notification)
    {
        showPage(FlagsPage, "AUTO: Flags");
        phase = 0;
        // With the count at zero, a run that goes on after the flag reaches the remaining time
        // without the countdown.
        lightsOffCount = 0;
        return;
    }
    if (runState == CRaceState::Stopped)
    {
        // Phases 0 and 2 put up a page, phases 1 and 3 wait on it.
        switch (phase)
        {
        case 0:
            showPage(BannerPage);
            phase = 1;
            phaseTicks = 0;
            break;
        case 1:
            // The old value is compared, so phaseTicks runs from 0 to 31 before the phase ends: 32
            // waiting updates plus the one that showed the page, 33 * 500 ms = 16.5 s.
            if (phaseTicks++ > kPhaseTicks)
                phase = 2;
            break;
        case 2:
            // Without rows the rotation returns to phase 0 and the banner simply stays up for
            // another turn.
            if (schedule->hasRows())
            {
                showPage(SchedulePage);
                schedule->drawRows();
                phase = 3;
                phaseTicks = 0;
            }
            else
            {
                phase = 0;
                LogGlobalLine(CString("Schedule is empty"));
            }
            break;
        default:
            if (phaseTicks++ > kPhaseTicks)
                phase = 0;
            break;
        }
        lightsOffCount = 0;
        return;
    }

    phase = 0;
    // The run limit comes before the countdown, so a run that ends early does not wait for the
    // count to run out.
    if (RunLimitReached(*raceState, remainingCopy()))
    {
        if (disableAutoCheckered)
            showPage(RemainingPage);
        else
            showPage(FlagsPage, "AUTO: Checker");
        lightsOffCount = 0;
    }
    else if (lightsOffCount > 0)
    {
        // No page is chosen while counting, so the one already up, normally the lights, stays
        // until the count reaches zero.
        LogGlobalLine(CString("Lights off counter: %").Arg(lightsOffCount));
        --lightsOffCount;
    }
    else if (ui->autoView->currentIndex() != RemainingPage)
    {
        showPage(RemainingPage, "AUTO: Remaining");
        // Drawn at once at the page's size, then painted before the next update.
        remainingPanel->forgetShownText();
        remainingPanel->updateView();
        QCoreApplication::processEvents();
    }
}
