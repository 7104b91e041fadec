// The run's header as a display reads it: the run type the window shows at start-up and the
// organizer typed in the settings, from a started run through the web server's race-state
// WebSocket into the display's own client and race state. Fixed port: "Port8080" in the name.

#include "tests/timing/EventPumpTestKit.h"

#include "common/base/CCriticalSection.h"
#include "common/feeds/CMonitorClient.h"
#include "common/feeds/CRaceServer.h"
#include "common/feeds/CWSMonitorClient.h"
#include "common/web/CUrl.h"
#include "tests/feeds/MonitorHostKit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <memory>
#include <string>

using namespace eventpump;

namespace
{

// The display window's values, as the client sees them.
struct SDisplay : SMonitorHostValues
{
    std::string Title()
    {
        CEnterScope hold(raceState, "test");
        return raceState.GetRaceTitle(false, true, true).c_str();
    }
    std::string Organizer()
    {
        CEnterScope hold(raceState, "test");
        return raceState.organizer.c_str();
    }
};

class CRunHeaderTest : public CRunTest
{
protected:
    void TearDown() override
    {
        client.reset();
        if (window)
            ui().checkWebServer->setChecked(false);
        CRunTest::TearDown();
    }
    std::unique_ptr<CWSMonitorClient> client;
};

TEST_F(CRunHeaderTest, TheRunTypeOnShowAndTheOrganizerReachADisplayThroughTheWebServerPort8080)
{
    // Nothing chosen since the window came up: the list's first type is the one on show.
    ASSERT_EQ("Free practise", ui().selectedType->currentText().toStdString());
    EXPECT_EQ("Free practise", std::string(app().raceState.runType.name.c_str()));
    ui().organizerName->setText(QStringLiteral("Kart-Club Nord e.V."));
    ui().checkWebServer->setChecked(true);
    ASSERT_NE(nullptr, g_raceServer);
    // Another program on this machine may hold the port a while: the server starts once it is free.
    ASSERT_TRUE(QTest::qWaitFor([] { return g_raceServer && g_raceServer->IsRunning(); }, 30000));
    Click("start");
    ASSERT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());
    app().clockUpdate();

    SDisplay display;
    client.reset(new CWSMonitorClient(CUrl(CString("ws://127.0.0.1:8080/web/websocket.script")), display.Refs()));
    const bool reached = QTest::qWaitFor(
        [&] {
            app().clockUpdate();
            Pump();
            return display.Title() == "Free practise" && display.Organizer() == "Kart-Club Nord e.V.";
        },
        30000);
    EXPECT_TRUE(reached) << "title '" << display.Title() << "', organizer '" << display.Organizer() << "'";
    CEnterScope hold(display.raceState, "test");
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Running), display.raceState.runState);
    EXPECT_EQ(CRunType::Minutes, display.raceState.runType.durationType);
    EXPECT_EQ(0u, display.raceState.runType.defaultValue);
}

} // namespace
