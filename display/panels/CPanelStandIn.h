#pragma once
// The place of a panel kind whose own class is not built yet: a CBaseWidget under the real
// panel's object name that shows that name and keeps the arguments the display window built it
// with, so that the window's choices can be seen and checked. Owns nothing it points at.
// GUI thread only.

#include "display/panels/CBaseWidget.h"

#include <QString>

class CMonitorClientHandle;
class CRaceState;
class CString;
class CUrl;

class CPanelStandIn : public CBaseWidget
{
    Q_OBJECT

public:
    // name: the real panel's class name, which becomes the object name.
    CPanelStandIn(const QString& name, CAppFolders* folders, QWidget* parent);

    CMonitorDialog* displayWindow() const { return display; }
    CAppFolders* foldersGiven() const { return folders; }

    // What the panel's constructor was given; every pointer the display window's, none owned.
    CRaceState* raceState = nullptr;
    CMonitorClientHandle* client = nullptr;
    CString* remainingText = nullptr;
    CString* counterText = nullptr;
    CString* carsOnTrackText = nullptr;
    const CUrl* serverUrl = nullptr;
    CMonitorDialog* owner = nullptr; // the top-or-flags panel's window argument
    bool wideWindow = false;
    bool disableAutoCheckered = false;
    bool hideNumber = false;
    // The third flag of its kind: the summary's current run, the automated panel without flags,
    // the top-or-flags panel's previous run.
    bool option = false;
    bool showClock = true;
    int rows = 0; // top, previous and schedule rows
    QString sponsorFolder;
};
