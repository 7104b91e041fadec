/*
 * Polls the race clock once a second and writes it as hours and minutes into a single label, while
 * the font is fitted separately: once two seconds after construction and then after resizes.
 * Resize events only schedule a fit, and resizePending lets one scheduled fit stand for a whole
 * burst of them.
 */
#include "display/panels/CWidgetClock.h"

#include "common/base/CCriticalSection.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CAutoFit.h"
#include "common/widgets/QtConvert.h"
#include "display/RaceClock.h"

#include <QCoreApplication>
#include <QFont>
#include <QGridLayout>
#include <QLabel>

CWidgetClock::CWidgetClock(CRaceState* raceState, CAppFolders* folders, QWidget* parent)
    : CBaseWidget(folders, parent), fitReady(false), raceState(raceState), resizePending(false),
      updateTimer(), fits(0)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CWidgetClock"));
    resize(400, 300);
    setWindowTitle(QCoreApplication::translate("CWidgetClock", "Form"));
    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setContentsMargins(0, 0, 0, 0);
    clock = new QLabel(this);
    clock->setObjectName(QStringLiteral("clock"));
    QFont font;
    font.setFamily(QStringLiteral("Arial Black"));
    font.setWeight(50);
    clock->setFont(font);
    clock->setAlignment(Qt::AlignCenter);
    // A fitted font must not make the panel, and with it the window, grow or stay large.
    clock->setMinimumSize(1, 1);
    clock->setText(QCoreApplication::translate("CWidgetClock", "00:00"));
    gridLayout->addWidget(clock, 0, 0);

    applyColorTheme(folders, this);
    connect(&updateTimer, &QTimer::timeout, this, &CWidgetClock::UpdateClock);
    updateTimer.start(1000);
    QTimer::singleShot(2000, this, &CWidgetClock::AutoFit);
    fitReady = true;
}

CWidgetClock::~CWidgetClock() {}

void CWidgetClock::UpdateClock()
{
    unsigned long long now = 0;
    {
        // The lock covers the read of the clock only; formatting and painting run after its
        // release.
        CEnterScope hold(*raceState, "UpdateClock");
        now = RaceClockMs(*raceState);
    }
    clock->setText(toQString(LocalClockText(now, "hh:mm")));
}

void CWidgetClock::resizeEvent(QResizeEvent*)
{
    if (resizePending)
        return;
    // Further resize events in the next 10 ms return above, so a drag costs one fit per timer shot
    // rather than one per event.
    QTimer::singleShot(10, this, &CWidgetClock::AutoFit);
    resizePending = true;
}

void CWidgetClock::AutoFit()
{
    if (!fitReady)
        return;
    CAutoFit fitter(0.98, 0.98);
    fitter.fitFont(clock, false);
    ++fits;
    // Cleared only after the fit, so that a resize from now on schedules a new one.
    resizePending = false;
}
