#pragma once
// The display's last passing: who just crossed the start/finish line, with number and lap time,
// drawn as pictures that fill the panel. Finds new passings by the last-passing time at each
// index of its copy of the lap records and drops a passing within 3 s of the last one taken.
// With "autohidePanels" it has the display window fold its row away while the run is not
// running under a clear flag. Owns its form; the race state and the window outlive it. GUI
// thread only.

#include "common/base/CArray.h"
#include "common/race/CLapRecord.h"
#include "display/panels/CBaseWidget.h"

#include <QString>
#include <QTimer>

class CRaceState;
class QGraphicsScene;
class QGraphicsView;
class QLabel;
class QResizeEvent;
class QVBoxLayout;

class CWidgetPassing : public CBaseWidget
{
    Q_OBJECT

public:
    // parent: the display window, whose splitters the panel folds.
    CWidgetPassing(CAppFolders* folders, CRaceState* raceState, QWidget* parent);
    ~CWidgetPassing() override;

    void showPassing(const QString& name, const QString& number, const QString& lapTime);

    // For tests: the view and what it last drew.
    QGraphicsView* view() const { return graphicsView; }
    QGraphicsScene* drawing() const { return scene; }
    const QString& nameShown() const { return shownName; }
    const QString& numberShown() const { return shownNumber; }
    const QString& lapTimeShown() const { return shownLapTime; }
    bool isCollapsed() const { return hidden; }

public slots:
    void startUpdating();
    void autoFit();
    void updateView();
    void resizeEvent(QResizeEvent* event) override;
    void RestoreView();

private:
    bool hidden;
    bool showing;
    unsigned long long lastShownTime;
    QTimer updateTimer;
    CRaceState* raceState; // not owned
    CArray<CLapRecord> records;
    CArray<unsigned long long> seenTimes;
    QGraphicsScene* scene;
    QString shownName, shownNumber, shownLapTime;
    int savedWidth, savedHeight;
    bool autohide;
    // The form.
    QVBoxLayout* verticalLayout_2;
    QWidget* textWidget;
    QVBoxLayout* verticalLayout;
    QLabel* name;
    QLabel* laptime;
    QGraphicsView* graphicsView;
};
