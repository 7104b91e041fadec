#pragma once
// The display's title line: run name, run type and group of the run on show in bold italic,
// its font fitted to the panel on resize only. Keeps the last title while no run is under way.
// Owns its form; the race state outlives it. GUI thread only.

#include "display/panels/CBaseWidget.h"

#include <QTimer>

class CRaceState;
class QHBoxLayout;
class QLabel;
class QResizeEvent;

class CWidgetTitle : public CBaseWidget
{
    Q_OBJECT

public:
    CWidgetTitle(CRaceState* raceState, CAppFolders* folders, QWidget* parent);
    ~CWidgetTitle() override;

    QLabel* titleLabel() const { return title; }

public slots:
    void updateView();
    void resizeEvent(QResizeEvent* event) override;

private:
    QTimer updateTimer;
    CRaceState* raceState; // not owned
    // The form.
    QHBoxLayout* horizontalLayout;
    QLabel* title;
};
