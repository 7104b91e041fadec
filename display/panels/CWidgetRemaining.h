#pragma once
// The display's remaining laps or time in a few large characters: the main window's counter
// text during a run, the time of day between runs, drawn white on black and stretched over a
// black view (one character keeps its shape). The picture is rebuilt only when the text
// changes. Owns its form and scene; the race state, texts and lock are the main window's and
// outlive it. GUI thread only.

#include "display/panels/CBaseWidget.h"

#include <QPixmap>
#include <QString>
#include <QTimer>

class CCriticalSection;
class CRaceState;
class CString;
class QGraphicsScene;
class QGraphicsView;
class QGridLayout;
class QLabel;
class QResizeEvent;

class CWidgetRemaining : public CBaseWidget
{
    Q_OBJECT

public:
    // remainingText is not shown, only kept. The texts are read under textLock (null: unlocked,
    // for texts no other thread writes).
    CWidgetRemaining(CRaceState* raceState, CAppFolders* folders, CString* remainingText,
                     CString* counterText, CCriticalSection* textLock, QWidget* parent);
    ~CWidgetRemaining() override;

    // Who draws the pictures (tests); null gives textToPixmap.
    typedef QPixmap (*PictureMaker)(const QString& text, int pixelSize, bool bold, bool inverted);
    static void setPictureMaker(PictureMaker maker);

    // The automated panel's page switch: the next update draws again at the new size.
    void forgetShownText() { shownText.clear(); }

    // For tests.
    const QString& textShown() const { return shownText; }
    QGraphicsView* view() const { return graphicsView; }
    QGraphicsScene* drawing() const { return scene; }
    QLabel* fitLabel() const { return remaining; }

public slots:
    void autoFit();
    void updateView();
    void resizeEvent(QResizeEvent* event) override;

private:
    QString counterCopy() const;

    QTimer updateTimer;
    CRaceState* raceState;      // not owned
    CString* remainingText;     // not owned, unused
    CString* text;              // not owned: the counter text
    CCriticalSection* textLock; // not owned, may be null
    QString shownText;
    QGraphicsScene* scene;
    // The form.
    QGridLayout* gridLayout;
    QGraphicsView* graphicsView;
    QLabel* remaining;
};
