#pragma once
// Helpers of the widget tests: run something once a popup or modal window opens (so that a
// menu or dialog under test returns without a user), and a translator with a few fixed texts.

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QMenu>
#include <QPair>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

// Polls every 5 ms, for at most 60 s, for the active popup (popup) or modal window; hands the
// first one found to act. Call before the blocking call. The bound is generous: on a loaded
// machine a sanitized build can take seconds to open a menu, and a popup that opens after the
// helper gave up stays open and takes the next choice.
inline void WhenWindowOpens(bool popup, std::function<void(QWidget*)> act)
{
    QTimer* timer = new QTimer(qApp);
    QElapsedTimer* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, popup, act]() {
        QWidget* window = popup ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
        if (!window && clock->elapsed() < 60000)
            return;
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (window)
            act(window);
    });
    timer->start(5);
}

// Picks the named entry of the next popup menu as a user does (highlight, Return); fails the
// test and closes the menu when it has no such entry. Call before opening the menu.
inline void ChooseMenuEntryWhenOpen(const QString& text)
{
    WhenWindowOpens(true, [text](QWidget* popup) {
        QMenu* menu = qobject_cast<QMenu*>(popup);
        ASSERT_TRUE(menu);
        for (QAction* action : menu->actions())
            if (action->text() == text)
            {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        menu->close();
        FAIL() << "no entry " << text.toStdString();
    });
}

// Translates the texts it was given per context; every other text stays as it is.
class CFixedTranslator : public QTranslator
{
public:
    void Add(const char* context, const char* source, const QString& text)
    {
        texts.insert(qMakePair(QString::fromUtf8(context), QString::fromUtf8(source)), text);
    }
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* = nullptr,
                      int = -1) const override
    {
        return texts.value(qMakePair(QString::fromUtf8(context), QString::fromUtf8(source)));
    }

private:
    QHash<QPair<QString, QString>, QString> texts;
};
