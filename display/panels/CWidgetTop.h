#pragma once
// The first three to five competitors of the run on show, or in the previous mode the last ones
// to cross the line, one large row each: number, name and time drawn as one picture per row.
// Rows are redrawn only when the race state or the row's text changed. The race state and the
// folders outlive the panel; nothing pointed at is owned. GUI thread only.

#include "display/panels/CBaseWidget.h"

#include "common/base/CArray.h"

#include <QStringList>
#include <QTimer>

class CLapRecord;
class CRaceState;
class QLabel;
class QResizeEvent;
class QVBoxLayout;

class CWidgetTop : public CBaseWidget
{
    Q_OBJECT

public:
    CWidgetTop(CAppFolders* folders, CRaceState* raceState, int rowCount, bool previousMode, bool hideNumber,
               QWidget* parent);
    ~CWidgetTop() override;

    // For tests: what the rows hold and how the names were fitted.
    QLabel* row(int index) const;
    const QStringList& texts() const { return rowTexts; }
    int nameWords() const { return maxNameWords; }
    // The name each row was last painted with, as fitted (empty for a background row).
    QString paintedName(int index) const { return index >= 0 && index < 5 ? paintedNames[index] : QString(); }
    int numberColumn() const { return numberWidth; }
    bool isPreviousMode() const { return previousMode; }
    bool numbersHidden() const { return hideNumber; }
    int rows() const { return rowCount; }
    bool isUpdating() const { return updateTimer.isActive(); }

private slots:
    void UpdateView();
    void StartUpdate();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void drawRow(CArray<CLapRecord>& records, unsigned index, QLabel* label, int sorting);

    int lastRunNumber;
    CRaceState* raceState; // not owned
    int rowCount;
    int numberWidth;
    unsigned long long lastUpdateTime;
    bool redrawAll;
    bool previousMode;
    bool hideNumber;
    QTimer updateTimer;
    int maxNameWords;
    QStringList rowTexts;
    QString paintedNames[5];

    QVBoxLayout* verticalLayout;
    QWidget* widget;
    QVBoxLayout* verticalLayout_2;
    QLabel* rowLabels[5];
};
