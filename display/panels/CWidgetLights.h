#pragma once
// The start-light gantry: four lamps over two with the remaining text between them, lit as the
// timing program sets the lights. In Autostart the panel counts down itself (one to four red
// lamps, 1.5 s apart), waits a random moment and sends the start command back through
// g_guiCommands. Owns its form; the race state, the text and its lock outlive it. GUI thread only.

#include "display/panels/CBaseWidget.h"

#include <QPixmap>
#include <QString>
#include <QTimer>

#include <functional>

class CCriticalSection;
class CRaceState;
class CString;
class QRect;
class QResizeEvent;
class Ui_CWidgetLights;

class CWidgetLights : public CBaseWidget
{
    Q_OBJECT

public:
    // textLock: the lock under which others write *remainingText (the main window's status
    // lock); null when nothing else writes it.
    CWidgetLights(CRaceState* raceState, CAppFolders* folders, CString* remainingText, bool wideWindow,
                  QWidget* parent, CCriticalSection* textLock = nullptr);
    ~CWidgetLights() override;

    // The picture at path for a lamp: 80 % of the lamp's size where the picture reaches it, else
    // the picture's own size; null when the picture does not load.
    static QPixmap scaledLight(const QString& path, const QRect& lamp);

    // The draw of the launch wait, 0 to 9 (r + 5 pauses of 100 ms); rand() % 10 unless a test
    // sets its own. An empty function restores rand().
    static void setLaunchDraw(const std::function<int()>& draw);

    // For tests: the sequence and what it left.
    int countDown() const { return autoStartCount; }
    bool countingDown() const { return autoStartTimer.isActive(); }
    int greenLeft() const { return greenCount; }
    bool hasLaunched() const { return launched; }
    bool showsTextLine() const { return showsText; }

public slots:
    void blinkingLight();
    void autoStartTrigger();
    void updateView();
    void resizeEvent(QResizeEvent* event) override;
    void autoFit();

private:
    enum TextLine
    {
        Emptied,
        Shown
    };
    void showText(TextLine line);
    void redraw(const QString& top, const QString& bottom);
    void launch();
    QRect lamp() const;

    bool blinkTop;
    bool blinkBottom;
    bool drawnBlinkTop;
    bool drawnBlinkBottom;
    bool blinkDark;
    bool showsText;
    bool launched;
    int autoStartCount;
    int greenCount;
    CRaceState* raceState;       // not owned
    CString* text;               // not owned, under textLock
    CCriticalSection* textLock;  // not owned, may be null
    QString drawnTop;
    QString drawnBottom;
    QTimer updateTimer;
    QTimer blinkTimer;
    QTimer autoStartTimer;
    Ui_CWidgetLights* ui;
};
