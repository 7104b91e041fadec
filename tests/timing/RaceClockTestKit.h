#pragma once
// The race clock's and the keyboard's tests' world: the event pump's whole window on a clock of
// the test's, the clock's tick called directly, clicks and keys as the operator gives them, and
// Python's reading of the event log. The window's own timers keep running while a test lets the
// GUI work; on the test's clock a tick between two steps changes nothing.

#include "common/feeds/RaceScriptContext.h"
#include "tests/timing/EventPumpTestKit.h"
#include "tests/widgets/PictureKit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLCDNumber>

#include <algorithm>
#include <string>
#include <vector>

namespace raceclock
{

class CClockTest : public eventpump::CRunTest
{
public:
    // The clock's tick, then the pump's, which applies and logs what the tick queued.
    void Tick()
    {
        app().clockUpdate();
        Pump();
    }

    // A key press and release as the keyboard gives them to the window; whether the press was
    // taken.
    bool Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        press.setAccepted(false);
        QApplication::sendEvent(window.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(window.get(), &release);
        return press.isAccepted();
    }

    void ShowPage(const char* name)
    {
        QWidget* page = window->findChild<QWidget*>(QString::fromUtf8(name));
        ASSERT_NE(nullptr, page) << name;
        ui().tabWidget->setCurrentWidget(page);
    }

    // The run types of the event, shown in selectedType.
    void SetRunTypes(const std::vector<CRunType>& list)
    {
        CArray<CRunType> types;
        for (const CRunType& type : list)
            types.Append(type, 1);
        RunTypeList().Set(types);
        app().showRunTypes();
    }

    // Python's reading of the event database's log rows: their types in row order.
    std::vector<int> LoggedTypesByPython()
    {
        const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                                           "/log_check.py' '" + EventDatabase() + "'");
        const QJsonObject check = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
        EXPECT_EQ(check.value("rows").toInt(), check.value("crcOk").toInt()) << out;
        std::vector<int> types;
        for (const QJsonValue& value : check.value("types").toArray())
            types.push_back(value.toInt());
        return types;
    }
    static int Count(const std::vector<int>& types, int type)
    {
        return static_cast<int>(std::count(types.begin(), types.end(), type));
    }
};

// Whether the LCD shows the text: showing the text once more changes none of its pixels.
inline bool Shows(QLCDNumber* lcd, const QString& text)
{
    const QImage before = lcd->grab().toImage();
    lcd->display(text);
    return picture::Same(before, lcd->grab().toImage());
}

} // namespace raceclock
