// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "common/base/CCriticalSection.h"
#include "common/base/CString.h"
#include "common/feeds/CMonitorClient.h"
#include "common/race/CRaceState.h"
#include "common/web/CUrl.h"
#include "common/widgets/Settings.h"
#include "common/widgets/SettingsStore.h"
#include "display/CMonitor.h"
#include "display/CMonitorClientHandle.h"
#include "display/panels/CWidgetAutoStatus.h"
#include "display/panels/CWidgetClientInfo.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/display/OcrTestKit.h"
#include "tests/widgets/QtApp.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// The values a data client works on, owned by the test as the main window owns them.
struct SHostValues
{
    CRaceState raceState;
    bool fullStateWanted = false;
    CString carsOnTrackText, secondRemainingText, remainingText;
    int clientStatus = 1;
    unsigned long long updateTime = 0;
    CCriticalSection statusLock;

    // The initialiser follows the member order of SMonitorHost, not the declaration order above:
    // clientStatus and updateTime come between the texts. The three texts share one type, so two
    // of them swapped here would still compile and only show up as wrong values.
    SMonitorHost Host()
    {
        return SMonitorHost{raceState,     fullStateWanted,     carsOnTrackText, clientStatus,
                            updateTime,    secondRemainingText, remainingText,   statusLock};
    }
};

// A data client whose connection the test switches; it counts how often it was asked.
class CStandInClient : public CMonitorClient
{
public:
    // The values must outlive the client. The fixture keeps them as a member and deletes the
    // client in TearDown, before its members are destroyed.
    CStandInClient(const char* url, SHostValues& values) : CMonitorClient(CUrl(CString(url)), values.Host()) {}
    bool isConnected() override
    {
        // Counted before the answer, whatever the answer is. The tests take the count after a
        // panel is built and compare against that, so questions asked during construction do not
        // matter.
        ++checks;
        return connected;
    }

    bool connected = false;
    int checks = 0;
};

// What the line shows; also its accessible name.
std::string Line(QWidget* panel, const char* name)
{
    // A missing label becomes a text such as "<no label status>", so the comparison fails with the
    // name in its message instead of crashing on a null pointer.
    QLabel* label = panel->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->accessibleName().toStdString() : std::string("<no label ") + name + ">";
}

// TestAddresses takes no argument, so the text it returns lies in this global. A test sets it
// before it builds or resizes the panel that is to show it.
QString g_addresses;
QString TestAddresses()
{
    return g_addresses;
}

class CStatusPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt allows no widget before the application object exists, so this comes ahead of
        // everything a test builds.
        TestApp();
        settingsStore().clear();
        client = new CStandInClient("ws://timing.local:8080/racestate", values);
    }
    void TearDown() override
    {
        // The source is set on the class, not on one panel, so it would stay in force for later
        // tests. The test that compares with the machine's real addresses depends on this reset.
        CWidgetClientInfo::setAddressSource(nullptr);
        // The panels are locals of the test bodies and are gone by now, so none of them can still
        // ask this client. A test that replaces the client must leave the newest one here.
        delete client;
        client = nullptr;
        settingsStore().clear();
    }
    QStackedWidget* Stack(CWidgetAutoStatus& wrapper) { return wrapper.findChild<QStackedWidget*>("stackedWidget"); }

    SHostValues values;
    // The pointer the handle is built on, apart from client so that a test decides what the panels
    // find. SetUp leaves it null; the restart test changes it after the handle was built and
    // relies on the handle following it.
    CMonitorClient* current = nullptr;
    CStandInClient* client = nullptr;
};

} // namespace

TEST_F(CStatusPanelTest, WrapperShowsTheClientInformationUntilTheFirstConnectedCheckThenThePanelForGood)
{
    setSetting(QStringLiteral("displayClientStatus"), QStringLiteral("TRUE"));
    current = client;
    CMonitorClientHandle handle(current);
    // Made without a parent; the wrapper moves it into page 0, as the parentWidget check below
    // shows, and from then on Qt deletes it together with that page.
    QWidget* inner = new QWidget;
    inner->setObjectName(QStringLiteral("inner"));
    CWidgetAutoStatus wrapper(nullptr, &handle, inner, nullptr);
    wrapper.resize(400, 300);
    wrapper.show();
    QStackedWidget* stack = Stack(wrapper);
    // ASSERT rather than EXPECT, since the lines below dereference the stack.
    ASSERT_NE(nullptr, stack);
    ASSERT_EQ(2, stack->count());
    EXPECT_EQ("widget_0", stack->widget(0)->objectName().toStdString());
    EXPECT_EQ("widget_1", stack->widget(1)->objectName().toStdString());
    EXPECT_EQ(stack->widget(0), inner->parentWidget());
    CWidgetClientInfo* info = stack->widget(1)->findChild<CWidgetClientInfo*>();
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(stack->widget(1), info->parentWidget());
    // Checking, the wrapped panel shown until the first check.
    EXPECT_EQ(0, stack->currentIndex());

    // Checking, the client information shown while not connected.
    EXPECT_TRUE(QTest::qWaitFor([&] { return stack->currentIndex() == 1; }, 20000));
    // Two more checks after the page has changed show that the timer repeats instead of firing
    // once.
    const int before = client->checks;
    EXPECT_TRUE(QTest::qWaitFor([&] { return client->checks >= before + 2; }, 20000)) << "checks go on";
    EXPECT_EQ(1, stack->currentIndex());

    // Settled at the first connected check.
    client->connected = true;
    // Page 0 is also the page shown before the first check. This wait proves something only
    // because page 1 was seen before it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return stack->currentIndex() == 0; }, 20000));
    // Read after the page has changed, so the check that settled the wrapper is already in the
    // count and any further one is a failure.
    const int settled = client->checks;
    client->connected = false;
    // Longer than the second or so between checks, so a timer still running would have asked at
    // least once.
    QTest::qWait(1300);
    EXPECT_EQ(settled, client->checks) << "checked after settling";
    EXPECT_EQ(0, stack->currentIndex()) << "a dropped connection brought the information back";
}

TEST_F(CStatusPanelTest, ClientConnectedAtTheFirstCheckNeverShowsTheInformation)
{
    setSetting(QStringLiteral("displayClientStatus"), QStringLiteral("TRUE"));
    // Set before the wrapper exists, so that even its earliest check finds a connection.
    client->connected = true;
    current = client;
    CMonitorClientHandle handle(current);
    CWidgetAutoStatus wrapper(nullptr, &handle, new QWidget, nullptr);
    wrapper.show();
    QStackedWidget* stack = Stack(wrapper);
    std::vector<int> shown;
    // Looking at the index at the end would miss a short visit to page 1; the signal records each
    // change on the way.
    QObject::connect(stack, &QStackedWidget::currentChanged, [&](int index) { shown.push_back(index); });
    const int before = client->checks;
    EXPECT_TRUE(QTest::qWaitFor([&] { return client->checks > before; }, 20000));
    QTest::qWait(1300);
    EXPECT_EQ(0, stack->currentIndex());
    EXPECT_TRUE(shown.empty());
    // Exactly one check: the first connected answer ended the checking, although another 1.3 s
    // went by.
    EXPECT_EQ(before + 1, client->checks);
}

TEST_F(CStatusPanelTest, NoTimerRunsUnlessDisplayClientStatusIsExactlyTRUE)
{
    struct Case
    {
        const char* value; // null: absent
        // The value has to match in each character: lower case and a trailing blank count as off,
        // just like an empty or an absent value.
        bool checks;
    } cases[] = {{"TRUE", true}, {"true", false}, {"FALSE", false}, {"TRUE ", false}, {"", false}, {nullptr, false}};
    current = client;
    CMonitorClientHandle handle(current);
    for (const Case& c : cases)
    {
        // Without this the "absent" row would still find the empty value stored by the row before
        // it.
        settingsStore().clear();
        if (c.value)
            setSetting(QStringLiteral("displayClientStatus"), QString::fromLatin1(c.value));
        CWidgetAutoStatus wrapper(nullptr, &handle, new QWidget, nullptr);
        wrapper.show();
        // Handles the events of show() first, so that the count taken next is not disturbed by
        // them.
        QApplication::processEvents();
        const int before = client->checks;
        const char* name = c.value ? c.value : "absent";
        // The timer's first check comes within about a second, later on a loaded machine; where no
        // timer may run, 1.2 s pass without a check.
        if (c.checks)
            EXPECT_TRUE(QTest::qWaitFor([&] { return client->checks > before; }, 20000)) << name;
        else
        {
            QTest::qWait(1200);
            EXPECT_EQ(before, client->checks) << name;
        }
        // The client is never connected here, so the first check moves the wrapper to page 1.
        // Where no timer runs nothing moves it, and it stays on page 0 in spite of the missing
        // connection.
        EXPECT_EQ(c.checks ? 1 : 0, Stack(wrapper)->currentIndex()) << name;
    }
}

TEST_F(CStatusPanelTest, ClientInformationLines)
{
    struct Case
    {
        const char* addresses;
        bool connected;
        const char* clientLine;
        const char* statusLine;
    } cases[] = {
        {"10.1.2.3", false, "Client:10.1.2.3", "Connecting..."},
        {"192.168.5.6, 10.0.0.7", true, "Client:192.168.5.6", "Connected"},
        {"", false, "Client:Not defined", "Connecting..."},
    };
    CWidgetClientInfo::setAddressSource(&TestAddresses);
    current = client;
    CMonitorClientHandle handle(current);
    for (const Case& c : cases)
    {
        // Both values are set before the panel is built. It is neither shown nor resized here, so
        // the lines compared below were filled during construction.
        g_addresses = QString::fromLatin1(c.addresses);
        client->connected = c.connected;
        CWidgetClientInfo info(nullptr, &handle, nullptr);
        EXPECT_EQ("CWidgetClientInfo", info.objectName().toStdString());
        EXPECT_EQ(QSize(297, 88), info.size());
        EXPECT_EQ("Version:3.6.5", Line(&info, "version")) << c.addresses;
        EXPECT_EQ(c.clientLine, Line(&info, "clientaddress")) << c.addresses;
        EXPECT_EQ("Server:timing.local", Line(&info, "serveraddress")) << c.addresses;
        EXPECT_EQ(c.statusLine, Line(&info, "status")) << c.addresses;
    }
}

TEST_F(CStatusPanelTest, ResizeRefillsEveryLine)
{
    CWidgetClientInfo::setAddressSource(&TestAddresses);
    g_addresses = QStringLiteral("10.1.2.3");
    current = client;
    CMonitorClientHandle handle(current);
    CWidgetClientInfo info(nullptr, &handle, nullptr);
    info.show();
    EXPECT_EQ("Connecting...", Line(&info, "status"));
    // Address and connection both change before the resize, so the new lines show that the resize
    // read them again and did not merely redraw the old texts.
    g_addresses = QStringLiteral("172.16.0.9, 10.1.2.3");
    client->connected = true;
    info.resize(600, 200);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Line(&info, "status") == "Connected"; }, 20000));
    EXPECT_EQ("Client:172.16.0.9", Line(&info, "clientaddress"));
    EXPECT_EQ("Version:3.6.5", Line(&info, "version"));
    // Each line's picture fills its label.
    for (const char* name : {"version", "clientaddress", "serveraddress", "status"})
    {
        QLabel* label = info.findChild<QLabel*>(QString::fromLatin1(name));
        EXPECT_EQ(label->size(), label->pixmap(Qt::ReturnByValue).size()) << name;
        // Four lines share the height. At 200 pixels each gets about 50, while at the initial 88
        // it would be about 22, so the limit of 40 tells the two sizes apart.
        EXPECT_GT(label->height(), 40) << name;
    }
    // The pictures do not hold the panel at its larger size.
    info.resize(200, 60);
    QLabel* version = info.findChild<QLabel*>(QStringLiteral("version"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return version->pixmap(Qt::ReturnByValue).width() <= 200; }, 20000));
    // A QLabel takes its picture's size as its minimum hint, so pictures 600 pixels wide could
    // keep a layout from shrinking to 200.
    EXPECT_EQ(QSize(200, 60), info.size());
    // 60 pixels divided among four lines.
    EXPECT_LE(version->height(), 15);
}

TEST_F(CStatusPanelTest, ClientLineShowsTheFirstAddressOfTheMachine)
{
    // The ip command's IPv4 addresses but loopback: the independent reading of the machine.
    const std::string listed = RunCommand("ip -4 -o addr show 2>/dev/null | awk '{print $4}' | cut -d/ -f1");
    // Sets, because the two sources may list the same addresses in a different order.
    std::set<std::string> expected;
    std::istringstream lines(listed);
    std::string address;
    while (std::getline(lines, address))
        if (!address.empty() && address.rfind("127.", 0) != 0)
            expected.insert(address);
    // Skipping empty parts turns an empty answer into an empty list instead of a list with one
    // empty text, which the isEmpty test below relies on.
    const QStringList parts = getMyIPAddress().split(QStringLiteral(", "), Qt::SkipEmptyParts);
    std::set<std::string> found;
    for (const QString& part : parts)
        found.insert(part.toStdString());
    EXPECT_EQ(expected, found);

    current = client;
    CMonitorClientHandle handle(current);
    CWidgetClientInfo info(nullptr, &handle, nullptr);
    EXPECT_EQ(parts.isEmpty() ? std::string("Client:Not defined") : "Client:" + parts.first().toStdString(),
              Line(&info, "clientaddress"));
}

TEST_F(CStatusPanelTest, WithoutAClientTheServerIsEmptyAndTheStateConnecting)
{
    current = nullptr;
    CMonitorClientHandle handle(current);
    // Two ways of having no client: a handle whose pointer is null, and no handle at all. Both
    // must give the same lines.
    CWidgetClientInfo viaHandle(nullptr, &handle, nullptr);
    CWidgetClientInfo withoutHandle(nullptr, nullptr, nullptr);
    for (CWidgetClientInfo* info : {&viaHandle, &withoutHandle})
    {
        EXPECT_EQ("Server:", Line(info, "serveraddress"));
        EXPECT_EQ("Connecting...", Line(info, "status"));
    }
    setSetting(QStringLiteral("displayClientStatus"), QStringLiteral("TRUE"));
    // With a null handle the wrapper still checks, and takes the missing client for one that is
    // not connected.
    CWidgetAutoStatus wrapper(nullptr, nullptr, new QWidget, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Stack(wrapper)->currentIndex() == 1; }, 20000));
}

TEST_F(CStatusPanelTest, LinesAreDrawnInTheThemeAndTesseractReadsThem)
{
    struct Case
    {
        int stylesheet;
        QColor background;
    } cases[] = {{0, Qt::black}, {1, Qt::white}, {2, Qt::black}};
    CWidgetClientInfo::setAddressSource(&TestAddresses);
    g_addresses = QStringLiteral("10.20.30.40");
    current = client;
    CMonitorClientHandle handle(current);
    for (const Case& c : cases)
    {
        setSetting(QStringLiteral("stylesheet"), c.stylesheet);
        CWidgetClientInfo info(nullptr, &handle, nullptr);
        info.resize(640, 240);
        info.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&info));
        QLabel* version = info.findChild<QLabel*>(QStringLiteral("version"));
        // Waits for the picture of the resized panel: 240 pixels over four lines make about 60,
        // against about 22 at the initial height.
        EXPECT_TRUE(QTest::qWaitFor([&] { return version->pixmap(Qt::ReturnByValue).height() > 40; }, 20000));
        const QImage picture = version->pixmap(Qt::ReturnByValue).toImage();
        // The bottom right corner is taken for the background, as the text does not reach it.
        EXPECT_EQ(c.background, picture.pixelColor(picture.width() - 1, picture.height() - 1)) << c.stylesheet;
        if (c.stylesheet == 0)
        {
            const QImage shot = info.grab().toImage();
            shot.save(QString::fromLatin1(LW_TEST_BINARY_DIR) + "/CStatusPanelTest-client-info.png");
            // Without a reader the test still checks the colours of the three themes.
            if (ocr::HaveReader())
            {
                EXPECT_EQ("Version:3.6.5", ocr::ReadLine(picture, "Version:0123456789."));
                QLabel* address = info.findChild<QLabel*>(QStringLiteral("clientaddress"));
                EXPECT_EQ("Client:10.20.30.40",
                          ocr::ReadLine(address->pixmap(Qt::ReturnByValue).toImage(), "Client:0123456789."));
            }
        }
    }
}

TEST_F(CStatusPanelTest, ReplacingTheClientWhileTheWrapperChecksIsSafe)
{
    setSetting(QStringLiteral("displayClientStatus"), QStringLiteral("TRUE"));
    current = client;
    CMonitorClientHandle handle(current);
    CWidgetAutoStatus wrapper(nullptr, &handle, new QWidget, nullptr);
    wrapper.show();
    CWidgetClientInfo* info = wrapper.findChild<CWidgetClientInfo*>();
    ASSERT_NE(nullptr, info);
    // Restarts as the main window does them: the old client deleted, for a while none, a new one.
    for (int restart = 0; restart < 12; ++restart)
    {
        // No event is handled between the delete and the clearing of current. The order matters up
        // to the qWait, which runs the timers: by then current must be null, or a check would
        // follow a deleted client.
        delete client;
        client = nullptr;
        current = nullptr;
        QTest::qWait(60);
        // The size differs in each round because Qt sends no resize event for an unchanged size.
        // This resize falls into the gap without a client, the one below meets the new client.
        info->resize(300 + restart, 90);
        client = new CStandInClient("ws://10.0.0.1:8080/racestate", values);
        current = client;
        const int before = client->checks;
        EXPECT_TRUE(QTest::qWaitFor([&] { return client->checks > before; }, 20000)) << restart;
        info->resize(320 + restart, 100);
        QApplication::processEvents();
    }
    // Twelve clients that never connected have not settled the wrapper: it still shows the
    // information and still checks, so the last client can settle it.
    EXPECT_EQ(1, Stack(wrapper)->currentIndex());
    client->connected = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return Stack(wrapper)->currentIndex() == 0; }, 20000));
}
