#pragma once
// What a progress window showed during a call: a zero timer runs whenever the call lets pending
// events run, and notes each visible CPleaseWait's text and bar. GUI thread only.

#include "timing/dialogs/CProcessingEvents.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

#include <vector>

class CProgressWatch
{
public:
    struct SSeen
    {
        QString text;
        int value;
        int maximum;
    };

    CProgressWatch()
    {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this] { Look(); });
        timer.start();
    }
    // Stops watching; true when no progress window is left open after the call.
    bool Stop()
    {
        timer.stop();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<CPleaseWait*>(widget) && widget->isVisible())
                return false;
        return true;
    }

    std::vector<SSeen> seen;

private:
    void Look()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (CPleaseWait* wait = qobject_cast<CPleaseWait*>(widget))
                if (wait->isVisible())
                    seen.push_back({wait->infoLabel()->text(), wait->progressBar()->value(),
                                    wait->progressBar()->maximum()});
    }
    QTimer timer;
};
