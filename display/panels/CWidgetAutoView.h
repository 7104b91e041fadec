#pragma once
// One panel that picks by itself what suits the moment of the race, twice a second: the start
// lights while they are on, the flags when one is out, the remaining time during a run, the
// chequered flag at its end, and between runs the banner and the schedule in turn. The variant
// without flags shows the flags page only for the chequered flag. Owns its form; the five panels
// belong to its pages. The race state, texts, lock and client handle are the main window's and
// outlive it. GUI thread only.

#include "common/web/CUrl.h"
#include "display/panels/CBaseWidget.h"

#include <QTimer>

class CCriticalSection;
class CMonitorClientHandle;
class CRaceState;
class CString;
class CWidgetBanner;
class CWidgetFlags;
class CWidgetLights;
class CWidgetRemaining;
class CWidgetSchedule;
class QStackedWidget;
class Ui_CWidgetAutoView;

class CWidgetAutoView : public CBaseWidget
{
    Q_OBJECT

public:
    // client: not owned, may be null (never connected). The URL is copied. textLock: the lock
    // under which others write the two texts (the main window's status lock); null when nothing
    // else writes them.
    CWidgetAutoView(CRaceState* raceState, CAppFolders* folders, CMonitorClientHandle* client,
                    CString* remainingText, CString* counterText, bool wideWindow, bool disableAutoCheckered,
                    bool withoutFlags, const CUrl* serverUrl, QWidget* parent, CCriticalSection* textLock = nullptr);
    ~CWidgetAutoView() override;

    // The pages.
    enum Page
    {
        BannerPage = 0,
        LightsPage = 1,
        FlagsPage = 2,
        RemainingPage = 3,
        SchedulePage = 4,
        EmptyPage = 5
    };

    // For tests.
    QStackedWidget* pages() const;
    int currentPage() const;
    CWidgetBanner* bannerPanel() const { return banner; }
    CWidgetSchedule* schedulePanel() const { return schedule; }
    CWidgetRemaining* remainingTimePanel() const { return remainingPanel; }
    CWidgetLights* lightsPanel() const { return lights; }
    CWidgetFlags* flagsPanel() const { return flags; }
    int lightsOffCounter() const { return lightsOffCount; }
    bool isWithoutFlags() const { return withoutFlags; }
    bool isWideWindow() const { return wideWindow; }
    bool autoCheckeredOff() const { return disableAutoCheckered; }
    const CUrl& scheduleServer() const { return serverUrl; }
    CMonitorClientHandle* clientHandle() const { return client; }
    CString* counter() const { return counterText; }
    bool updating() const { return updateTimer.isActive(); }
    // Stops the 500 ms updates, so that a test can call UpdateView itself.
    void pauseUpdates() { updateTimer.stop(); }

public slots:
    // Makes the five panels, 3 s after construction, and starts the updates.
    void CreateAutoView();
    // Every 500 ms: the page for the moment.
    void UpdateView();

private:
    // autoLine is logged only when the page changes.
    void showPage(int page, const char* autoLine = nullptr);
    CString remainingCopy() const;

    unsigned char phase;
    unsigned char phaseTicks;
    int lightsOffCount;
    CRaceState* raceState;       // not owned
    CString* remainingText;      // not owned, under textLock
    CString* counterText;        // not owned, under textLock
    bool wideWindow;
    bool disableAutoCheckered;
    bool withoutFlags;
    CUrl serverUrl;
    CWidgetBanner* banner;       // the pages'
    CWidgetSchedule* schedule;   // the pages'
    CWidgetRemaining* remainingPanel; // the pages'
    CWidgetLights* lights;       // the pages'
    CWidgetFlags* flags;         // the pages'
    CMonitorClientHandle* client; // not owned, may be null
    CCriticalSection* textLock;  // not owned, may be null
    QTimer updateTimer;
    Ui_CWidgetAutoView* ui;
};
