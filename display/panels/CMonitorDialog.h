#pragma once
// The display window: up to five panels chosen in "panel1" ... "panel5", in three rows of
// splitters over a footer with the track. Places itself from the settings (second screen, full
// screen, on top, frameless), keeps its splitter positions in the settings store and answers
// Escape and the arrow keys. Run modally by the main window, whose values it points at and
// which outlive it; the panels it builds are its children. GUI thread only.

#include "common/web/CUrl.h"
#include "display/CLedMatrix.h"

#include <QDialog>
#include <QString>
#include <QTimer>

class CAppFolders;
class CCriticalSection;
class CMonitorClientHandle;
class CRaceState;
class CString;
class QCloseEvent;
class QKeyEvent;
struct SMonitorWindowArgs;
class Ui_CMonitorDialog;

// How many panels the last window built; the top-or-flags panel reads it.
extern int panelCount;

class CMonitorDialog : public QDialog, public CLedMatrix
{
    Q_OBJECT

public:
    // Every pointer is the main window's. client: the main window's handle, never a client
    // itself, since a restart deletes the client while this window is open. statusLock guards
    // *fullStateWanted, which the data client reads; may be null when nothing else shares it.
    CMonitorDialog(CRaceState* raceState, CAppFolders* folders, CMonitorClientHandle* client,
                   CString* remainingText, CString* counterText, bool* fullStateWanted, bool disableAutoCheckered,
                   bool hideNumber, CString* carsOnTrackText, const CUrl& serverUrl, CCriticalSection* statusLock,
                   QWidget* parent);
    ~CMonitorDialog() override;

    // The panel for "panel1" ... "panel5", or null for kind 0 and kinds outside 1 to 22.
    QWidget* CreatePanel(const QString& key);
    // Grey 3 px splitter handles.
    void ShowSplitterHandles();
    // Black 1 px handles and the panes pushed to the one panel.
    void SetSinglePanelLayout();
    // Black 1 px handles; a passing panel's row and an unwrapped top-or-flags panel's column
    // take no room.
    void CollapseAutohidePanels();

public slots:
    void timerUpdate();
    void UpdateLedMatrix();
    void RestoreSplitters();
    void StoreSplitters();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setFullStateWanted(bool wanted);

    CRaceState* raceState;         // not owned
    CAppFolders* folders;          // not owned
    CMonitorClientHandle* client;  // not owned, may be null
    CString* remainingText;        // not owned
    CString* counterText;          // not owned
    bool* fullStateWanted;         // not owned, under statusLock
    bool disableAutoCheckered;
    bool hideNumber;
    CString* carsOnTrackText;      // not owned
    CUrl serverUrl;
    QTimer updateTimer;
    Ui_CMonitorDialog* ui;
    CCriticalSection* statusLock;  // not owned, may be null
};

// The main window's factory of its display window (main installs it).
QDialog* createMonitorDialog(const SMonitorWindowArgs& args);
