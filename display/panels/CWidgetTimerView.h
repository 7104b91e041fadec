#pragma once
// The display's result table: one row per competitor in race order. Live, it follows the run in
// progress and rewrites only the rows whose record changed; for the previous run it takes the
// records once when a run stops and keeps them through the next run. Owns its form and cell
// prototypes; the race state is the display's and outlives the panel. GUI thread only.

#include "common/base/CArray.h"
#include "common/database/CDatabases.h"
#include "common/widgets/CWidgetFactory.h"
#include "display/panels/CBaseWidget.h"

#include <QTimer>

class CRaceState;
class CTableEditor;
class QGridLayout;

class CWidgetTimerView : public CBaseWidget, public CDatabases
{
    Q_OBJECT

public:
    // showLive: the run in progress; else the last stopped run.
    CWidgetTimerView(CRaceState* raceState, CAppFolders* folders, bool showLive, QWidget* parent);
    // Keeps the column layout under "timer" for the next summary panel.
    ~CWidgetTimerView() override;

    bool isLive() const { return showLive; }
    CTableEditor* tableEditor() const { return editor; }

public slots:
    void UpdateView();

private:
    void updateLive();
    void updatePrevious();
    QString title();

    QTimer updateTimer;
    CRaceState* raceState;            // not owned
    unsigned long long shownUpdateTime; // the race state's change key at the last live refresh
    CArray<unsigned long long> rowStamps; // per row, the stamp of the record it was built from
    bool highlightRows;
    bool showLive;
    int shownRunNumber;
    CDiffGapWidget diffPrototype;
    CDiffGapWidget gapPrototype;
    QGridLayout* gridLayout;
    CTableEditor* editor;
};
