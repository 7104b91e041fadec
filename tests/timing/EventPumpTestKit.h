#pragma once
// The event pump's tests' world: the whole main window started in its own home and lock folder
// (SettingsWindowKit.h), its live race state on a clock of the test's, both queues and the
// decoder list empty, and helpers that queue events, read the log rows back and fill the
// participant tables. The whole start logs placeholders once per run that a form test counts,
// so the files using this kit sort after CApplicationFormIITest.cpp (the binary's run order).

#include "common/base/CStream.h"
#include "common/database/CDatabases.h"
#include "common/decoders/CDecoder.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/feeds/CGuiCommandRing.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "tests/timing/SettingsWindowKit.h"
#include "timing/dialogs/CLogView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

namespace eventpump
{

// 2024-05-04 10:00:00 UTC.
const unsigned long long kNow = 1714816800000ull;

// A decoder that keeps what the timing program sends it and never connects.
class CQuietDecoder : public CDecoder
{
public:
    CQuietDecoder() : CDecoder(&g_decoderEvents, CDecoderSettings(), true) {}
};

// The run started, then the drivers pass the line in the given order, three times, a minute a
// lap: the run's standings hold them in that order. The run as stored.
inline CByteArray ThreeLapsInOrder(CRaceState& run, CManualRaceClock& runClock, const std::vector<CDriver>& order)
{
    const auto feed = [&](CEvent event) {
        runClock.Set(event.time);
        run.PauseCheck();
        run.handleEvent(event);
    };
    feed(CEvent(CEvent::RunStart, kNow + 1000, 0));
    for (unsigned lap = 0; lap < 3; ++lap)
        for (size_t k = 0; k < order.size(); ++k)
        {
            CEvent passing(CEvent::Passing, kNow + 10000 + lap * 60000 + k * 200, 0);
            passing.passing.transponder = order[k].transponder_1.toUInt64();
            passing.competitor = order[k];
            passing.decoderInfo.location = 7;
            feed(passing);
        }
    CByteArray bytes;
    CStream out(&bytes, 0);
    EXPECT_TRUE(run.Write(out, 0, false));
    return bytes;
}

inline void EmptyQueues()
{
    g_decoderEvents.Clear();
    CGuiCommand command;
    while (g_guiCommands.Pop(command))
    {
    }
}

class CPumpTest : public settingswindow::CSettingsWindowTest
{
protected:
    void SetUp() override
    {
        for (SEnvironment& variable : environment)
        {
            const char* value = getenv(variable.name);
            variable.set = value != nullptr;
            variable.value = value ? value : "";
        }
        CSettingsWindowTest::SetUp();
        EmptyQueues();
        DeleteDecoders();
        window = std::make_unique<CApplication>();
        app().raceState.SetClock(&clock);
        app().shownRaceState.SetClock(&clock);
        app().startingUp = false;
        // The display is final as built: a fit notice of the start's finish would otherwise open
        // in whichever modal loop runs 0.5 s on, which on a loaded machine is a test's own dialog.
        app().cancelFinalizeDisplay();
        // The tests ask for the recovery themselves.
        app().cancelRecovery();
        EmptyQueues();
        settingswindow::LogLines().clear();
    }

    void TearDown() override
    {
        if (window)
        {
            app().raceState.SetClock(nullptr);
            app().shownRaceState.SetClock(nullptr);
        }
        window.reset();
        DeleteDecoders();
        EmptyQueues();
        CSettingsWindowTest::TearDown();
        // The folders are gone: later tests of the binary must not find them named.
        for (const SEnvironment& variable : environment)
        {
            if (variable.set)
                setenv(variable.name, variable.value.c_str(), 1);
            else
                unsetenv(variable.name);
        }
    }

    struct SEnvironment
    {
        const char* name;
        bool set;
        std::string value;
    };
    SEnvironment environment[3] = {
        {"HOME", false, {}}, {"XDG_CONFIG_HOME", false, {}}, {"LAPWRIGHT_LOCK_DIR", false, {}}};

public:
    using CSettingsWindowTest::UserFile;
    CApplication& app() { return *window; }
    Ui::CApplication& ui() { return window->form(); }

    CEvent Passing(unsigned long long transponder, unsigned long long time, unsigned location = 7,
                   unsigned timeline = 0)
    {
        CEvent event(CEvent::Passing, time, 0);
        event.decoderInfo = CEvent::SDecoderInfo(5, location, timeline, 0, 0);
        event.passing = CPassing(transponder, 0, 3);
        return event;
    }
    CEvent Control(CEvent::Type type, unsigned long long time) { return CEvent(type, time, 0); }

    // A remote command in the ring, as the race server's command script puts it there.
    void Command(int code, const std::string& info = std::string(), int flaggingPoint = 0)
    {
        CGuiCommand command(code);
        for (char c : info)
            command.info.Append(static_cast<unsigned char>(c), 1);
        command.flaggingPoint = flaggingPoint;
        ASSERT_TRUE(g_guiCommands.Push(command));
    }
    void Queue(const CEvent& event) { ASSERT_TRUE(g_decoderEvents.Push(event)); }
    void Pump() { app().flushDecoderEvents(); }

    // The events of the live log view, in its row order.
    std::vector<CEvent> Logged()
    {
        std::vector<CEvent> events;
        CLogView* view = ui().log;
        for (unsigned i = 0; i < view->GetRowCount(); ++i)
        {
            CEvent event;
            EXPECT_TRUE(ReadEventFromRow(view->GetRow(static_cast<int>(i)), event)) << i;
            events.push_back(event);
        }
        return events;
    }
    std::vector<int> LoggedTypes()
    {
        std::vector<int> types;
        for (const CEvent& event : Logged())
            types.push_back(event.type);
        return types;
    }

    std::string EventDatabase() { return UserFile("events/Event"); }

    // Python's reading of the event database's log rows (log_check.py).
    QJsonObject LogCheck()
    {
        const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                                           "/log_check.py' '" + EventDatabase() + "'");
        return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    }
    static std::vector<int> Ints(const QJsonArray& array)
    {
        std::vector<int> out;
        for (const QJsonValue& value : array)
            out.push_back(value.toInt());
        return out;
    }

    // A participant row with the columns its table has.
    bool AddRow(CTableEditor* table, std::initializer_list<std::pair<const char*, const char*>> cells)
    {
        CRow row = table->GetColumns();
        for (const auto& cell : cells)
            row[cell.first] = CVariant(CString(cell.second));
        return table->Insert(row);
    }

    int LineIndex(const std::string& text)
    {
        const std::vector<std::string>& lines = settingswindow::LogLines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos)
                return static_cast<int>(i);
        return -1;
    }
    int LinesHolding(const std::string& text)
    {
        int n = 0;
        for (const std::string& line : settingswindow::LogLines())
            n += line.find(text) != std::string::npos;
        return n;
    }

    CManualRaceClock clock{kNow};
};

// A run driven as the operator drives it: the decoders as if running (a start leaves them alone),
// clicks on the window's buttons, each followed by the pump's next tick.
class CRunTest : public CPumpTest
{
protected:
    void SetUp() override
    {
        CPumpTest::SetUp();
        ui().decodersRunning->setChecked(true);
    }

public:
    QAbstractButton* Button(const char* name)
    {
        QAbstractButton* button = window->findChild<QAbstractButton*>(QString::fromUtf8(name));
        EXPECT_NE(nullptr, button) << name;
        return button;
    }
    void Click(const char* name)
    {
        Button(name)->click();
        Pump();
    }
    unsigned RunState() { return app().raceState.runState; }
};

} // namespace eventpump
