#pragma once
// The table of the leaders (or the last to cross the line) while a run is under way and no flag
// is out, the flags panel otherwise, and an empty page while the start lights are on and for a
// hold after they go off. With more than two panels in the display window it keeps the table.
// Owns its pages and the two panels on them; nothing pointed at. GUI thread only.

#include <QTimer>
#include <QWidget>

class CAppFolders;
class CCriticalSection;
class CMonitorClientHandle;
class CRaceState;
class CString;
class CWidgetFlags;
class CWidgetTop;
class QGridLayout;
class QStackedWidget;

class CWidgetTopOrFlags : public QWidget
{
    Q_OBJECT

public:
    // parent: the display window, also the parent both panels are created with. client is not
    // used. textLock: the lock under which others write *remainingText; may be null.
    CWidgetTopOrFlags(QWidget* parent, CRaceState* raceState, CAppFolders* folders, CMonitorClientHandle* client,
                      CString* remainingText, bool disableAutoCheckered, bool previousMode, int rowCount,
                      bool hideNumber, CCriticalSection* textLock = nullptr);
    ~CWidgetTopOrFlags() override;

    // The form's size: the stacked pages ignore their own hints, and a splitter would give a
    // panel without one no room at all.
    QSize sizeHint() const override { return QSize(400, 300); }

    // For tests.
    QString currentPage() const;
    CWidgetTop* top() const { return topPanel; }
    CWidgetFlags* flags() const { return flagsPanel; }
    int holdLeft() const { return holdTicks; }
    bool isSwitching() const { return updateTimer.isActive(); }

public slots:
    void updateView();

private:
    void showPage(QWidget* page);

    QTimer updateTimer;
    CRaceState* raceState;          // not owned
    CMonitorClientHandle* client;   // not owned, not used
    CString* remainingText;         // not owned, under textLock
    CCriticalSection* textLock;     // not owned, may be null
    bool disableAutoCheckered;
    bool lightsArmed;
    int holdTicks;

    QGridLayout* gridLayout;
    QStackedWidget* stackedWidget;
    QWidget* topPage;
    QWidget* flagsPage;
    QWidget* emptyPage;
    CWidgetTop* topPanel;
    CWidgetFlags* flagsPanel;
};
