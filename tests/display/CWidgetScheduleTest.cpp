// The schedule panel against a small HTTP server on 127.0.0.1 that answers every request with
// a row set as the timing program's schedule page writes it and records what it was asked; the
// fetcher's steps shortened, the lines read back from the row labels' pictures.

#include "tests/display/MonitorTestKit.h"

#include "common/race/CRaceState.h"
#include "common/widgets/CAppFolders.h"
#include "display/TextPicture.h"
#include "display/panels/CWidgetSchedule.h"
#include "tests/base/LogCapture.h"
#include "tests/display/OcrTestKit.h"
#include "tests/display/ScheduleServerKit.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>

using namespace monitortest;

namespace
{

const int kStepMs = 50;

struct SEntry
{
    const char* start;
    int duration;
    const char* pause;
    const char* group;
    const char* heat;
};

// The reply body: the row set's JSON form with its header.
std::string RowSet(const std::vector<SEntry>& entries)
{
    CRow header;
    header["start"] = CVariant(CString());
    header["duration"] = CVariant(0);
    header["pause"] = CVariant(CString());
    header["racinggroup"] = CVariant(CString());
    header["heat"] = CVariant(CString());
    CRows rows(header);
    for (const SEntry& e : entries)
    {
        CRow row = header;
        row["start"] = CVariant(CString(e.start));
        row["duration"] = CVariant(e.duration);
        row["pause"] = CVariant(CString(e.pause));
        row["racinggroup"] = CVariant(CString(e.group));
        row["heat"] = CVariant(CString(e.heat));
        rows.Append(row);
    }
    return Utf8(rows.toJson(header, true));
}

bool WaitFor(const std::function<bool()>& condition, int ms = 15000)
{
    return WaitUntil(condition, ms, true);
}

// A port nobody listens on.
int RefusedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// The box of the pixels that differ from the corner's.
QRect Ink(const QImage& image)
{
    const QRgb background = image.pixel(0, 0);
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
            {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

std::string NoBlanks(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

class CWidgetScheduleTest : public CMonitorTest
{
protected:
    void SetUp() override
    {
        CMonitorTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(server.Start(root + "/server", true));
        ASSERT_GT(server.port, 0);
        CScheduleUpdate::setPort(server.port);
        CScheduleUpdate::setStepMs(kStepMs);
        state.runState = CRaceState::Stopped;
    }

    void TearDown() override
    {
        panel.reset();
        CScheduleUpdate::setPort(0);
        CScheduleUpdate::setStepMs(0);
        server.Stop();
        CMonitorTest::TearDown();
    }

    CWidgetSchedule& Panel(int rowCount = 5, bool shown = true)
    {
        panel.reset(new CWidgetSchedule(&state, &folders, &serverUrl, rowCount, nullptr));
        panel->resize(685, 486);
        if (shown)
        {
            panel->show();
            QTest::qWait(20);
        }
        return *panel;
    }

    void Reply(const std::string& body) { server.Reply(body); }
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> lines;
        std::istringstream in(server.RequestLog());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    bool WaitRequests(size_t n, int ms = 15000)
    {
        return WaitFor([&] { return Requests().size() >= n; }, ms);
    }
    // After the n-th reply has been taken in.
    bool WaitReceived(int n)
    {
        return WaitFor([&] { return CLogCapture::Count("New schedule rows received") >= n; });
    }
    QImage Line(int index) const { return panel->row(index)->pixmap(Qt::ReturnByValue).toImage(); }

    CLogCapture capture;
    CRaceState state;
    CAppFolders folders{QStringLiteral("."), QStringLiteral("lapwright/")};
    CUrl serverUrl{CString("ws://127.0.0.1:50000/")};
    std::unique_ptr<CWidgetSchedule> panel;
    CScheduleServer server;
};

TEST_F(CWidgetScheduleTest, ShowsAsManyLinesAsAskedForOneToFourElseAllFive)
{
    const struct
    {
        int rowCount;
        int shown;
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {7, 5}, {0, 5}, {-1, 5}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rowCount);
        CWidgetSchedule& p = Panel(c.rowCount);
        EXPECT_EQ("CWidgetSchedule", p.objectName().toStdString());
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(i < c.shown, p.row(i)->isVisible()) << i;
        // A hidden line is blanked with the others but never drawn.
        for (int i = c.shown; i < 5; ++i)
            EXPECT_TRUE(Ink(Line(i)).isNull()) << i;
    }
}

TEST_F(CWidgetScheduleTest, AnEntryWithADurationShowsItsStartLeftAndGroupAndHeatRight)
{
    LW_REQUIRE_OCR();
    Reply(RowSet({{"10:30", 10, "", "Junior", "A"}}));
    CWidgetSchedule& p = Panel(3);
    ASSERT_TRUE(WaitReceived(1));
    EXPECT_TRUE(CLogCapture::Contains("New schedule rows received: 1"));
    EXPECT_TRUE(p.hasRows());
    p.update();
    const QImage line = Line(0);
    EXPECT_EQ("10:30JuniorA", NoBlanks(ocr::ReadLine(line, "0123456789:JuniorA ")));
    // Lines without an entry stay blank.
    EXPECT_TRUE(Ink(Line(1)).isNull());
    EXPECT_TRUE(Ink(Line(2)).isNull());
    // Normal weight: the ink as wide as the texts in normal weight with a tenth of the start's
    // width between them.
    const int h = p.row(0)->height();
    const QPixmap start = textToPixmap(QStringLiteral("10:30"), h, false, true);
    const QPixmap group = textToPixmap(QStringLiteral("Junior A"), h, false, true);
    EXPECT_NEAR(int(1.1 * start.width()) + group.width(), Ink(line).right() + 1, 2);
}

TEST_F(CWidgetScheduleTest, APauseIsShownBoldWithoutStartAndWithoutGroupOrHeat)
{
    Reply(RowSet({{"12:00", 0, "Lunch", "Junior", "A"}, {"12:30", 5, "", "", ""}}));
    CWidgetSchedule& p = Panel(5);
    ASSERT_TRUE(WaitReceived(1));
    p.update();
    const int h = p.row(0)->height();
    const QPixmap bold = textToPixmap(QStringLiteral("Lunch"), h, true, true);
    const QPixmap normal = textToPixmap(QStringLiteral("Lunch"), h, false, true);
    ASSERT_NE(bold.width(), normal.width());
    const QRect ink = Ink(Line(0));
    // No start: the text follows the one-pixel empty picture at 1.1 times its width.
    EXPECT_EQ(int(1.1 * textToPixmap(QString(), h, true, true).width()), ink.left());
    EXPECT_NEAR(bold.width(), ink.width(), 1);
    // An entry with neither pause nor group nor heat shows no text but its start.
    const QPixmap start = textToPixmap(QStringLiteral("12:30"), h, false, true);
    EXPECT_NEAR(start.width(), Ink(Line(1)).width(), 1);
    // Past the two rows the lines are blank.
    for (int i = 2; i < 5; ++i)
        EXPECT_TRUE(Ink(Line(i)).isNull()) << i;
    EXPECT_TRUE(p.hasRows());
    LW_REQUIRE_OCR();
    EXPECT_EQ("Lunch", ocr::ReadLine(Line(0), "Lunch"));
}

TEST_F(CWidgetScheduleTest, ATooWideTextLosesLeadingWordsAndAllLinesShareTheWidestWidth)
{
    Reply(RowSet({{"", 0, "Qualifying xy Final", "", ""}, {"", 0, "Supercalifragilisticexpialidocious", "", ""}}));
    CWidgetSchedule& p = Panel(5);
    ASSERT_TRUE(WaitReceived(1));
    p.update();
    const int h = p.row(0)->height();
    const int w = p.row(0)->width();
    auto bold = [&](const char* text) { return textToPixmap(QString::fromLatin1(text), h, true, true).width(); };
    // The case means something only when the whole text is too wide and the short word would fit.
    ASSERT_GT(bold("Qualifying xy Final"), w);
    ASSERT_LE(bold("xy Final"), w);
    ASSERT_GT(bold("Supercalifragilisticexpialidocious"), w);
    // "Qualifying" goes, and "xy", first after it, goes with it.
    EXPECT_NEAR(bold("Final"), Ink(Line(0)).width(), 1);
    // A last word stays however wide, and every line is as wide as that one.
    const int widest = bold("Supercalifragilisticexpialidocious") + int(1.1 * bold(""));
    EXPECT_EQ(widest, Line(1).width());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(widest, Line(i).width()) << i;
}

TEST_F(CWidgetScheduleTest, TheWhiteThemeDrawsBlackTextOnWhiteAndTheOthersWhiteOnBlack)
{
    Reply(RowSet({{"10:30", 10, "", "Junior", "A"}}));
    const struct
    {
        int stylesheet;
        QRgb background;
    } cases[] = {{0, qRgb(0, 0, 0)}, {1, qRgb(255, 255, 255)}, {2, qRgb(0, 0, 0)}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stylesheet);
        CLogCapture::ClearTexts();
        setSetting(QStringLiteral("stylesheet"), c.stylesheet);
        CWidgetSchedule& p = Panel(3);
        ASSERT_TRUE(WaitReceived(1));
        p.update();
        const QImage line = Line(0);
        EXPECT_EQ(c.background, line.pixel(0, 0) | 0xff000000u);
        const QRect ink = Ink(line);
        ASSERT_FALSE(ink.isNull());
        // Strokes on the line's background: within the text's box the background still
        // dominates, and the strokes reach the opposite end of the grey scale.
        const int backgroundGray = qGray(c.background);
        int near = 0, opposite = 0, all = 0;
        for (int y = ink.top(); y <= ink.bottom(); ++y)
            for (int x = ink.left(); x <= ink.right(); ++x)
            {
                const int gray = qGray(line.pixel(x, y));
                ++all;
                near += std::abs(gray - backgroundGray) < 64;
                opposite += std::abs(gray - backgroundGray) > 192;
            }
        EXPECT_GT(near, all / 2);
        EXPECT_GT(opposite, all / 20);
        panel.reset();
    }
}

TEST_F(CWidgetScheduleTest, AnEqualReplyLogsNothingAndDrawsNothing)
{
    Reply(RowSet({{"10:30", 10, "", "Junior", "A"}}));
    CWidgetSchedule& p = Panel(3);
    ASSERT_TRUE(WaitReceived(1));
    p.update();
    const int passes = p.drawCount();
    ASSERT_TRUE(WaitRequests(2));
    // The second reply is taken in (or passed over) before the request after it.
    ASSERT_TRUE(WaitRequests(3, 30000));
    p.update();
    EXPECT_EQ(1, CLogCapture::Count("New schedule rows received"));
    EXPECT_EQ(passes, p.drawCount());
}

TEST_F(CWidgetScheduleTest, ADifferentReplyIsDrawnAtTheNextUpdateAndAResizeRedraws)
{
    Reply(RowSet({{"10:30", 10, "", "Junior", "A"}}));
    CWidgetSchedule& p = Panel(3);
    ASSERT_TRUE(WaitReceived(1));
    p.update();
    const int passes = p.drawCount();
    Reply(RowSet({{"10:30", 10, "", "Junior", "A"}, {"10:40", 10, "", "Senior", "B"}}));
    ASSERT_TRUE(WaitReceived(2));
    EXPECT_TRUE(CLogCapture::Contains("New schedule rows received: 2"));
    EXPECT_TRUE(Ink(Line(1)).isNull());
    p.update();
    EXPECT_GT(p.drawCount(), passes);
    EXPECT_FALSE(Ink(Line(1)).isNull());
    const int drawn = p.drawCount();
    p.resize(600, 300);
    QTest::qWait(20);
    EXPECT_GT(p.drawCount(), drawn);
}

TEST_F(CWidgetScheduleTest, AsksOneStepAfterStartBetweenRunsThenEverySixtyOneSteps)
{
    const long long made = MonotonicMs();
    Panel(3, false);
    ASSERT_TRUE(WaitRequests(1));
    const long long first = MonotonicMs();
    EXPECT_LT(first - made, 20 * kStepMs);
    ASSERT_TRUE(WaitRequests(2, 30000));
    const long long second = MonotonicMs();
    EXPECT_GE(second - first, 60 * kStepMs);
    EXPECT_FALSE(CLogCapture::Contains("Not stopped"));
    const std::vector<std::string> requests = Requests();
    EXPECT_EQ("/web/schedule.script?mode=remaining", requests[0].substr(0, requests[0].find('\t')));
}

TEST_F(CWidgetScheduleTest, DuringARunItAsksNothingAndLooksAgainThirtyOneStepsLater)
{
    for (unsigned runState : {0u, 2u, 3u, 4u})
    {
        SCOPED_TRACE(runState);
        CLogCapture::ClearTexts();
        {
            CEnterScope hold(state, "test");
            state.runState = runState;
        }
        const long long made = MonotonicMs();
        Panel(3, false);
        ASSERT_TRUE(WaitFor([] { return CLogCapture::Count("Not stopped; Do not query schedule") >= 1; }));
        const long long first = MonotonicMs();
        EXPECT_LT(first - made, 20 * kStepMs);
        ASSERT_TRUE(WaitFor([] { return CLogCapture::Count("Not stopped; Do not query schedule") >= 2; }));
        const long long second = MonotonicMs();
        EXPECT_GE(second - first, 30 * kStepMs);
        EXPECT_LT(second - first, 55 * kStepMs);
        EXPECT_TRUE(Requests().empty());
        panel.reset();
    }
}

TEST_F(CWidgetScheduleTest, TheSessionCookieOfAReplyGoesWithTheNextRequest)
{
    Panel(3, false);
    ASSERT_TRUE(WaitRequests(2, 30000));
    const std::vector<std::string> requests = Requests();
    EXPECT_EQ(std::string::npos, requests[0].find("session="));
    EXPECT_NE(std::string::npos, requests[1].find("session=s42")) << requests[1];
}

TEST_F(CWidgetScheduleTest, ARefusedConnectionLogsTheWholeAddressAndChangesNothing)
{
    const int refused = RefusedPort();
    CScheduleUpdate::setPort(refused);
    CWidgetSchedule& p = Panel(3);
    const std::string expected =
        "Failed to get schedule: http://127.0.0.1:" + std::to_string(refused) + "/web/schedule.script?mode=remaining";
    ASSERT_TRUE(WaitFor([&] { return CLogCapture::Contains(expected); }));
    EXPECT_FALSE(p.hasRows());
}

TEST_F(CWidgetScheduleTest, AReplyThatIsNotARowSetChangesNothing)
{
    Reply(RowSet({{"10:30", 10, "", "Junior", "A"}}));
    CWidgetSchedule& p = Panel(3);
    ASSERT_TRUE(WaitReceived(1));
    Reply("<html>not a row set</html>");
    const size_t asked = Requests().size();
    ASSERT_TRUE(WaitRequests(asked + 2, 30000));
    EXPECT_EQ(1, CLogCapture::Count("New schedule rows received"));
    EXPECT_TRUE(p.hasRows());
}

TEST_F(CWidgetScheduleTest, ClosingWhileAReplyIsHeldReturnsPromptly)
{
    WriteFile(server.folder + "/hold", "");
    Panel(3);
    ASSERT_TRUE(WaitRequests(1));
    QTest::qWait(100);
    const long long before = MonotonicMs();
    panel.reset();
    // Half the client's idle time-out of 10 s, which a close that waited for the reply sits out.
    EXPECT_LT(MonotonicMs() - before, 5000);
    unlink((server.folder + "/hold").c_str());
}

} // namespace
