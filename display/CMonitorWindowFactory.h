#pragma once
// The display window is built above this library (display/panels), so the main window opens it
// through a factory that main installs. Without one the main window logs and opens nothing.
// GUI thread only.

#include "common/base/CString.h"
#include "common/web/CUrl.h"

class CAppFolders;
class CCriticalSection;
class CMonitorClientHandle;
class CRaceState;
class QDialog;
class QWidget;

// What the main window hands to its display window; every pointer is the main window's and
// outlives the window. The texts, the flag and the status are shared with the data client
// under statusLock.
struct SMonitorWindowArgs
{
    CRaceState* raceState;
    CAppFolders* folders;
    CMonitorClientHandle* client;
    CString* remainingText;
    CString* counterText;
    bool* fullStateWanted;
    bool disableAutoCheckered;
    bool hideNumber;
    CString* carsOnTrackText;
    CUrl serverUrl;
    CCriticalSection* statusLock;
    QWidget* parent;
};

typedef QDialog* (*MonitorWindowFactory)(const SMonitorWindowArgs& args);

// Null removes the factory.
void setMonitorWindowFactory(MonitorWindowFactory factory);
// A new window owned by the caller, or null (with a log line) when no factory is installed.
QDialog* createMonitorWindow(const SMonitorWindowArgs& args);
// An empty dialog, closed by Escape or its close button: the main window's own tests open it.
QDialog* createPlaceholderMonitorWindow(const SMonitorWindowArgs& args);
