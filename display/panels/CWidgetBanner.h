#pragma once
// Sponsor pictures, the logo, the time of day and, at the end of each pass, this computer's
// address (until the display is first seen connected) or the fixed text, scrolled one at a time
// from right to left. Pictures are read once by setup. Owns its form and scene; the race state
// and the client handle are its owner's and outlive it. GUI thread only.

#include "display/panels/CBaseWidget.h"

#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTimer>

class CMonitorClientHandle;
class CRaceState;
class QGraphicsScene;
class QGraphicsView;
class Ui_CWidgetBanner;

class CWidgetBanner : public CBaseWidget
{
    Q_OBJECT

public:
    // client: not owned, may be null (never connected).
    CWidgetBanner(CRaceState* raceState, CAppFolders* folders, CMonitorClientHandle* client, QWidget* parent);
    ~CWidgetBanner() override;

    // With the clock between every two pictures (the default) or without.
    void setShowClock(bool on) { showClock = on; }
    // Reads the pictures of folder and the theme's logo; before the first tick.
    void setup(const QString& folder);

    // Where the machine's addresses come from; null restores getMyIPAddress. For tests.
    typedef QString (*AddressSource)();
    static void setAddressSource(AddressSource source);

    // For tests.
    QGraphicsView* view() const;
    QGraphicsScene* drawing() const { return scene; }
    const QStringList& files() const { return fileNames; }
    const QList<QPixmap>& loaded() const { return pictures; }
    const QString& passEndText() const { return endText; }
    bool addressShown() const { return showAddress; }
    bool textIsDark() const { return darkText; }
    bool clockShown() const { return showClock; }
    bool ticking() const { return updateTimer.isActive(); }

public slots:
    void startUpdateTimer();
    // One step of the animation, every 30 ms.
    void update();

private:
    void startNextPicture();

    bool clockTurn;
    bool darkText;
    float position;
    float pictureWidth;
    float pictureHeight;
    float step;
    CRaceState* raceState;        // not owned
    CMonitorClientHandle* client; // not owned, may be null
    QGraphicsScene* scene;
    QStringList fileNames;
    QList<QPixmap> pictures;
    int nextPicture;
    bool showClock;
    bool showAddress;
    QString endText;
    QTimer updateTimer;
    Ui_CWidgetBanner* ui;
};
