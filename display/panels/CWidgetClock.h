#pragma once
// The display's clock: the timing program's time of day as hours and minutes in this
// computer's zone (its own time until a race state has come), in one line as large as the
// panel allows. Owns its form; the race state outlives it. GUI thread only.

#include "display/panels/CBaseWidget.h"

#include <QTimer>

class CRaceState;
class QGridLayout;
class QLabel;
class QResizeEvent;

class CWidgetClock : public CBaseWidget
{
    Q_OBJECT

public:
    CWidgetClock(CRaceState* raceState, CAppFolders* folders, QWidget* parent);
    ~CWidgetClock() override;

    // For tests: the label and the number of font fits made.
    QLabel* clockLabel() const { return clock; }
    int fitsMade() const { return fits; }

public slots:
    void AutoFit();
    void UpdateClock();
    void resizeEvent(QResizeEvent* event) override;

private:
    bool fitReady;
    CRaceState* raceState; // not owned
    bool resizePending;
    QTimer updateTimer;
    int fits;
    // The form.
    QGridLayout* gridLayout;
    QLabel* clock;
};
