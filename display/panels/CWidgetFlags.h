#pragma once
// The flag on show: the picture of the race state's flag or penalty, blinking where it calls
// for it, with the competitor's number beside it; the chequered flag of its own once a running
// run has reached its limit (never over red, yellow or SLOW); and between runs a slide show of
// the logo and the pictures of "sponsors/", or of the nationality flags without any. Owns its
// form; the race state, the text and its lock outlive it. GUI thread only.

#include "display/panels/CBaseWidget.h"

#include <QString>
#include <QStringList>
#include <QTimer>

class CCriticalSection;
class CRaceState;
class CString;
class QResizeEvent;
class Ui_CWidgetFlags;

class CWidgetFlags : public CBaseWidget
{
    Q_OBJECT

public:
    // textLock: the lock under which others write *remainingText (the main window's status
    // lock); null when nothing else writes it.
    CWidgetFlags(CRaceState* raceState, CAppFolders* folders, CString* remainingText, bool disableAutoCheckered,
                 QWidget* parent, CCriticalSection* textLock = nullptr);
    ~CWidgetFlags() override;

    // Fits the number's font into 95 % of its label, forced.
    void fitNumber();

    // For tests: the slide show and what was drawn last.
    const QStringList& slides() const { return images; }
    const QString& pictureShown() const { return shownImage; }
    bool isBlinking() const { return blinking; }
    bool autoCheckeredOff() const { return disableAutoCheckered; }

public slots:
    void blinkingFlag();
    void updateView();
    void resizeEvent(QResizeEvent* event) override;

private:
    bool resizing;
    int rotationCounter;
    int rotationIndex;
    QStringList images;
    bool blinking;
    bool blinkPhase;
    bool disableAutoCheckered;
    CRaceState* raceState;       // not owned
    CString* remainingText;      // not owned, under textLock
    CCriticalSection* textLock;  // not owned, may be null
    QString shownImage;
    QTimer updateTimer;
    QTimer blinkTimer;
    Ui_CWidgetFlags* ui;
};
