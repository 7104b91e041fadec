#pragma once
// The next entries of the event's schedule, one line each: the start time on the left, the
// racing group with its heat (or a pause text) on the right. A worker thread fetches the rows
// from the timing program's web server between runs; the panel looks at them every 5 s and
// redraws when they changed. Owns its form and its fetcher; the race state outlives it.
// GUI thread, apart from the fetcher's body.

#include "common/base/CCriticalSection.h"
#include "common/base/CThread.h"
#include "common/database/CRows.h"
#include "common/web/CHttpClient.h"
#include "common/web/CUrl.h"
#include "display/panels/CBaseWidget.h"

#include <QTimer>

class CRaceState;
class QLabel;
class QResizeEvent;
class Ui_CWidgetSchedule;

// Asks the timing program for the remaining schedule once a minute while no run is in progress
// and hands a changed row set to its panel under the panel's lock.
class CScheduleUpdate : public CThread
{
public:
    // rows and lock are the panel's; the thread starts at once.
    CScheduleUpdate(const CUrl& serverUrl, CRows* rows, CCriticalSection* lock, CRaceState* raceState);
    ~CScheduleUpdate() override;

    // The stop request for the HTTP client's connection thread: a request under way ends at once.
    void RequestClientStop() { httpClient.RequestStop(); }

    // The web server's port (tests reach a stub elsewhere); 0 restores 8080. Read at construction.
    static void setPort(int port);
    // The length of one idle step in ms (tests); 0 restores 1000.
    static void setStepMs(int ms);

    const CUrl& url() const { return scheduleUrl; }

protected:
    void run() override;

private:
    CUrl scheduleUrl;
    CRows* panelRows;            // not owned
    CCriticalSection* panelLock; // not owned
    CHttpClient httpClient;
    CRaceState* raceState;       // not owned
};

class CWidgetSchedule : public CBaseWidget
{
    Q_OBJECT

public:
    // serverUrl: the data server's URL; its host is the timing program's. rowCount 1 to 4 hides
    // the lines beyond it; any other count shows all five.
    CWidgetSchedule(CRaceState* raceState, CAppFolders* folders, const CUrl* serverUrl, int rowCount,
                    QWidget* parent);
    ~CWidgetSchedule() override;

    // Clears and draws all five lines at the width of the widest.
    void drawRows();
    void drawRow(unsigned index, QLabel* label);
    bool hasRows();

    // For tests.
    QLabel* row(int index) const;
    int drawCount() const { return passes; }
    const CScheduleUpdate& scheduleFetcher() const { return fetcher; }

public slots:
    void update();
    void resizeEvent(QResizeEvent* event) override;

private:
    CRaceState* raceState; // not owned
    CRows scheduleRows;    // the fetcher's, under scheduleLock
    CRows shownRows;
    QTimer updateTimer;
    int rowWidth;
    CCriticalSection scheduleLock;
    CScheduleUpdate fetcher;
    Ui_CWidgetSchedule* ui;
    int passes = 0;
};
