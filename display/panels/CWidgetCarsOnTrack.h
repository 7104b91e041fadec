#pragma once
// The number of cars on track, as large as the panel allows. The font is fitted to a row of
// "8"s as long as the number, so it changes only when the number of digits does. Owns its
// form; the text and its lock are the main window's and outlive it. GUI thread only.

#include "display/panels/CBaseWidget.h"

#include <QString>
#include <QTimer>

class CCriticalSection;
class CString;
class QGridLayout;
class QLabel;
class QResizeEvent;

class CWidgetCarsOnTrack : public CBaseWidget
{
    Q_OBJECT

public:
    // The text is read under textLock (null: unlocked, for a text no other thread writes).
    CWidgetCarsOnTrack(CAppFolders* folders, CString* carsOnTrackText, CCriticalSection* textLock,
                       QWidget* parent);
    ~CWidgetCarsOnTrack() override;

    // For tests.
    QLabel* numberLabel() const { return label; }
    int fitsMade() const { return fits; }

public slots:
    void updateDisplay();
    void resizeEvent(QResizeEvent* event) override;

private:
    QString textCopy() const;
    // What a resize does: the font fitted to as many "8"s as the text has characters.
    void fitFor(const QString& current);

    CString* text;              // not owned
    CCriticalSection* textLock; // not owned, may be null
    int fittedLength;
    QTimer updateTimer;
    int fits;
    // The form.
    QGridLayout* gridLayout;
    QLabel* label;
};
