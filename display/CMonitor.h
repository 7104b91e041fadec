#pragma once
// Trackboard's main window: the operator's console on a display computer. It owns the display's
// race state and the texts, flag and status it shares with the data client (under statusLock),
// opens and closes that client, keeps its options in "settings/monitor.bin" and opens the display
// window. Everything here runs on the GUI thread; the client and the lap counter run on their own
// and are deleted (stopped and joined) before the members they point at.

#include "common/base/CCriticalSection.h"
#include "common/base/CString.h"
#include "common/race/CRaceState.h"
#include "common/web/CUrl.h"
#include "common/widgets/CAppFolders.h"
#include "display/CLedMatrix.h"
#include "display/CMonitorClientHandle.h"

#include <QMainWindow>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>

class CMonitorClient;
class CSerialMonitor;
class QDialog;
class QLabel;
class Ui_CMonitor;
struct SMonitorHost;

// The machine's IPv4 addresses but loopback, in the system's order, joined by ", ".
QString getMyIPAddress();
// The status picture of 0, 1 or 2 (down, waiting, up); any other status leaves the label.
void setClientStatusIcon(QLabel* label, int status);

class CMonitor : public QMainWindow
{
    Q_OBJECT

public:
    // Makes the data client of an opening; key: the "remoteControlKey". Tests put their own in;
    // empty gives the WebSocket client.
    typedef std::function<CMonitorClient*(const CUrl& url, const SMonitorHost& host, const CString& key)>
        ClientFactory;
    static void setClientFactory(const ClientFactory& factory);

    explicit CMonitor(QWidget* parent = nullptr);
    ~CMonitor() override;

    // The options to the store and the file (path through userFolderPath), and back.
    void saveSettings(const QString& path);
    // False, with no control changed, when there is no file.
    bool loadSettings(const QString& path);
    // To userFolderPath("settings/monitor.bin").
    void saveSettings();

    // The methods behind the display script functions (handed to the GUI thread).
    CString getServerAddress();
    void setServerAddress(const CString& text);
    CString getClientAddress();
    CString getDisplayText();
    void setDisplayText(const CString& text);
    int getSelectedPanel();
    void selectPanel(int kind);
    bool getAutoCheckered();
    void setAutoCheckered(bool on);
    CString getHomePath(const CString& path);
    void restartClient();

    // "ledWidth" and "ledHeight" from the panel size and the chains.
    void updateLedSize();

    CMonitorClientHandle& clientHandle() { return clientLink; }

    // Set first thing by the destructor: the configuration server's connections stop waiting
    // for the GUI thread, which is about to join them. Any thread.
    bool isClosing() const { return closing.load(); }

public slots:
    void messageLoop();
    void updateRemaining();
    void showRemaining();
    void on_openClient_toggled(bool checked);
    void on_closeClient_toggled(bool checked);
    void on_startMonitor_clicked();
    void on_panel1_currentIndexChanged(int index);
    void on_panel2_currentIndexChanged(int index);
    void on_panel3_currentIndexChanged(int index);
    void on_panel4_currentIndexChanged(int index);
    void on_panel5_currentIndexChanged(int index);
    void on_fixedLocation_toggled(bool checked);
    void on_generateLogFile_toggled(bool checked);
    void ledTest();
    void on_panelWidth_valueChanged(int value);
    void on_panelHeight_valueChanged(int value);
    void on_stardLedTest_clicked();
    void on_stopLedTest_clicked();
    void on_ledSpeed_valueChanged(int value);
    void on_boardType_currentIndexChanged(int index);
    void on_multiplexing_currentIndexChanged(int index);
    void on_chainLength_valueChanged(int value);
    void on_parallelChains_valueChanged(int value);
    void on_horizontalPanels_valueChanged(int value);

public:
    // Read by the display window, its panels and the tests; in the order they are built.
    CAppFolders folders;
    unsigned long long lastUpdateStamp;
    CUrl serverUrl;
    CRaceState raceState;
    QTimer messageTimer;
    QTimer remainingTimer;
    bool fullStateWanted;
    CString counterText;
    CString remainingText;
    CString carsOnTrackText;
    // Guards the six values above that the client and the lap counter share, and clientStatus.
    CCriticalSection statusLock;
    CSerialMonitor* lapCounter;
    CMonitorClient* client;
    int clientStatus;
    QTimer ledTestTimer;
    CLedMatrix ledMatrixOutput;
    bool restartRequested;
    QDialog* monitorDialog;
    Ui_CMonitor* ui;
    // Kept across calls of updateRemaining: the remaining laps last shown (-1: none, or lost),
    // and in timed runs with final laps whether they began (1) and the lap count then.
    int lastShownLaps;
    unsigned char finalLapsPhase;
    unsigned int finalLapsLapCount;
    // The LED test's position on the matrix.
    int ledTestX;
    int ledTestY;

private:
    void panelFrame(QWidget* frame, int index);
    // A display started or lost in the middle of a lap run: when the leader's last passing is
    // recent, the texts show the lap before it until the refresh it would have had is due.
    void recoverRemaining(unsigned long long bestLap, int remainingLaps);
    void setRemainingTexts(const CString& counter, const CString& remaining);
    void startRemainingTimer(unsigned long long delay, const char* line);

    CMonitorClientHandle clientLink;
    // Single shot: opens the display window again after a restart.
    QTimer reopenTimer;
    std::atomic<bool> closing{false};
    // Set while the display window shows the blank cursor.
    bool blankCursor;
};
