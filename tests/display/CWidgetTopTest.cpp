// The table of the leaders: passings built through the race engine on a timing-side state and
// handed to the display's state as the data client hands them; the passes driven one by one,
// and what the rows hold checked by their texts, their pixels and the OCR reader.

#include "tests/display/MonitorTestKit.h"

#include "common/base/CStream.h"
#include "common/race/CRunType.h"
#include "display/panels/CWidgetTop.h"
#include "tests/display/OcrTestKit.h"
#include "tests/race/RaceTestKit.h"

#include <QLabel>
#include <QPixmap>
#include <QStringList>

#include <algorithm>

using namespace monitortest;

namespace
{

QStringList& Messages()
{
    static QStringList messages;
    return messages;
}

// The number column's gap is narrower than the reader's blank: the words are compared without.
std::string NoBlanks(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

void Collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    Messages().append(message);
}

class CWidgetTopTest : public CMonitorTest
{
protected:
    void SetUp() override
    {
        CMonitorTest::SetUp();
        Messages().clear();
        previousHandler = qInstallMessageHandler(Collect);
    }
    void TearDown() override
    {
        panel.reset();
        qInstallMessageHandler(previousHandler);
        CMonitorTest::TearDown();
    }

    CWidgetTop& Panel(int rows, int width, int height, bool previous = false, bool hideNumber = false)
    {
        panel.reset(new CWidgetTop(&folders, &display, rows, previous, hideNumber, nullptr));
        panel->resize(width, height);
        panel->show();
        panel->layout()->activate();
        QCoreApplication::processEvents();
        return *panel;
    }

    // What the client does with a received state: stream form written, read, merged; again
    // until the merged state carries a new update time.
    void Hand()
    {
        const unsigned long long before = display.writtenAt.GetStartTime();
        const long long until = MonotonicMs() + 5000;
        do
        {
            CByteArray bytes = kit->state.toByteArray(0, false);
            CRaceState received;
            CStream in(&bytes, 0);
            ASSERT_TRUE(received.Read(in));
            display.UpdateDeltaState(received);
        } while (display.writtenAt.GetStartTime() == before && MonotonicMs() < until);
    }
    void Update() { ASSERT_TRUE(QMetaObject::invokeMethod(panel.get(), "UpdateView", Qt::DirectConnection)); }
    // Handed and drawn twice: the first pass after a new run draws every row without keeping
    // the texts, the second keeps them.
    void HandAndShow()
    {
        Hand();
        Update();
        Hand();
        Update();
    }

    void Start(int sorting)
    {
        kit->state.runType.sorting = sorting;
        at += 100;
        kit->Command(at, CEvent::RunStart);
    }
    void Pass(long long when, unsigned long long number, const char* surname = "Kart", const char* first = "")
    {
        CEvent event(CEvent::Passing, kit::T0 + when, 0);
        event.passing.transponder = number;
        event.competitor = kit::Driver(number);
        event.competitor.surname = CString(surname);
        event.competitor.firstname = CString(first);
        event.decoderInfo.location = 7;
        kit->Handle(event);
    }

    // A kart the timing program has no competitor for.
    void PassUnknown(long long when, unsigned long long transponder)
    {
        CEvent event(CEvent::Passing, kit::T0 + when, 0);
        event.passing.transponder = transponder;
        event.decoderInfo.location = 7;
        kit->Handle(event);
    }

    // Three karts, two laps each: 1 best 29.500, 2 best 30.900, 3 best 32.000.
    void ThreeKarts()
    {
        const long long passes[][2] = {{1000, 1},  {1100, 2},  {1200, 3},  {31000, 1}, {32100, 2},
                                       {33200, 3}, {60500, 1}, {63000, 2}, {65400, 3}};
        for (const auto& p : passes)
            Pass(p[0], static_cast<unsigned long long>(p[1]), "Kart", "Anna");
    }

    QImage Row(int index) const { return panel->row(index)->pixmap(Qt::ReturnByValue).toImage(); }
    // The first column holding a pixel that is not the black background; -1 for none.
    static int FirstInk(const QImage& image)
    {
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if ((image.pixel(x, y) & 0xffffff) != 0)
                    return x;
        return -1;
    }
    static int LastInk(const QImage& image)
    {
        for (int x = image.width() - 1; x >= 0; --x)
            for (int y = 0; y < image.height(); ++y)
                if ((image.pixel(x, y) & 0xffffff) != 0)
                    return x;
        return -1;
    }
    std::string Text(int index) const
    {
        return index < panel->texts().size() ? panel->texts().at(index).toStdString() : std::string();
    }

    QtMessageHandler previousHandler = nullptr;
    std::unique_ptr<kit::CKit> kit{new kit::CKit};
    long long at = 100;
    CRaceState display;
    CAppFolders folders{QStringLiteral("."), QStringLiteral("lapwright/")};
    std::unique_ptr<CWidgetTop> panel;
};

TEST_F(CWidgetTopTest, TheFormHasFiveScaledRowsAndTheCountShowsThem)
{
    const struct
    {
        int rows;
        bool fourth, fifth;
    } cases[] = {{3, false, false}, {4, true, false}, {5, true, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rows);
        panel.reset(new CWidgetTop(&folders, &display, c.rows, false, false, nullptr));
        EXPECT_EQ("CWidgetTop", panel->objectName().toStdString());
        EXPECT_EQ("Form", panel->windowTitle().toStdString());
        EXPECT_EQ(QSize(592, 283), panel->size());
        for (int i = 0; i < 5; ++i)
        {
            QLabel* label = panel->row(i);
            ASSERT_NE(nullptr, label);
            EXPECT_EQ(QStringLiteral("row_%1").arg(i + 1), label->objectName());
            EXPECT_EQ(QSizePolicy::Ignored, label->sizePolicy().horizontalPolicy());
            EXPECT_EQ(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
            EXPECT_EQ(0, label->lineWidth());
            EXPECT_TRUE(label->hasScaledContents());
            EXPECT_FALSE(label->pixmap(Qt::ReturnByValue).isNull());
        }
        EXPECT_FALSE(panel->row(2)->isHidden());
        EXPECT_EQ(!c.fourth, panel->row(3)->isHidden());
        EXPECT_EQ(!c.fifth, panel->row(4)->isHidden());
        EXPECT_FALSE(panel->isUpdating());
    }
}

TEST_F(CWidgetTopTest, ABestLapRunShowsTheLeadersBestThenTheDifferences)
{
    Panel(3, 1500, 150);
    Start(CRunType::BestLap);
    ThreeKarts();
    HandAndShow();
    EXPECT_EQ("1KART ANNA29:500", Text(0));
    EXPECT_EQ("2KART ANNA+01:400", Text(1));
    EXPECT_EQ("3KART ANNA+02:500", Text(2));
}

TEST_F(CWidgetTopTest, EveryOtherSortingShowsTheLastLapInEveryRow)
{
    for (int sorting : {CRunType::TotalTime, CRunType::Average, CRunType::Position, CRunType::LastPassing,
                        CRunType::CompetitorNumber})
    {
        SCOPED_TRACE(sorting);
        kit.reset(new kit::CKit);
        display.Clear();
        Panel(3, 1500, 150);
        Start(sorting);
        ThreeKarts();
        HandAndShow();
        for (int i = 0; i < 3; ++i)
        {
            CLapRecord record;
            ASSERT_TRUE(display.GetLapRecord(static_cast<unsigned>(i), record));
            CDateTime time;
            time.SetMsTime(record.laptime);
            const std::string expected = kit::Str(record.competitor.number) + "KART ANNA" +
                                         kit::Str(time.toString(CString("(m:)ss:zzz")));
            EXPECT_EQ(expected, Text(i)) << i;
        }
    }
}

TEST_F(CWidgetTopTest, ThePreviousModeShowsTheLastToPassFirst)
{
    Panel(3, 1500, 150, true);
    Start(CRunType::BestLap);
    ThreeKarts();
    HandAndShow();
    EXPECT_EQ("3KART ANNA32:200", Text(0));
    EXPECT_EQ("2KART ANNA30:900", Text(1));
    EXPECT_EQ("1KART ANNA29:500", Text(2));
    Pass(90000, 1, "Kart", "Anna");
    HandAndShow();
    EXPECT_EQ("1KART ANNA29:500", Text(0));
    EXPECT_EQ("3KART ANNA32:200", Text(1));
}

TEST_F(CWidgetTopTest, TheNameIsFullFrom300PixelsAndThreeLettersBelow)
{
    const struct
    {
        int width;
        const char* name;
    } cases[] = {{1500, "MÜLLER ÄNNE"}, {300, "MÜLLER ÄNNE"}, {299, "MÜL"}, {200, "MÜL"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        kit.reset(new kit::CKit);
        display.Clear();
        // Rows low enough for the whole name to fit at 300 pixels.
        Panel(3, c.width, 45);
        Start(CRunType::TotalTime);
        Pass(1000, 7, "Müller", "änne");
        Pass(31000, 7, "Müller", "änne");
        HandAndShow();
        EXPECT_EQ(std::string("7") + c.name + "30:000", Text(0));
    }
}

TEST_F(CWidgetTopTest, ALongNameLosesWordsAndTheCountCarriesToLaterRows)
{
    Panel(3, 700, 150);
    Start(CRunType::TotalTime);
    Pass(1000, 1, "Alpha Beta Gamma Delta", "Epsilon");
    Pass(1100, 2, "Zeta Eta Theta Iota", "Kappa");
    Pass(31000, 1, "Alpha Beta Gamma Delta", "Epsilon");
    Pass(32100, 2, "Zeta Eta Theta Iota", "Kappa");
    HandAndShow();
    const int kept = panel->nameWords();
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 5);
    // The second row's name is cut to the words the first kept before it is fitted.
    QStringList second = panel->texts().at(1).split(QLatin1Char(' '));
    EXPECT_EQ(kept, second.size()) << Text(1);
    // A resize starts again from every word.
    panel->resize(1900, 150);
    QCoreApplication::processEvents();
    EXPECT_EQ(0, panel->nameWords());
}

TEST_F(CWidgetTopTest, NamesKeepTheSurnameWholeAndUnknownKartsShowTheirTransponder)
{
    struct SCase
    {
        int width;
        // What the three rows start with: kart 1's long names, kart 2's short ones, an unknown kart.
        const char* first;
        const char* second;
        const char* third;
    };
    const SCase cases[] = {
        // Room for the squeezed surname: it stays whole, the first name goes.
        {1000, "VON HOHENZOLLERN-SIGMARINGEN", "SMITH", "4711"},
        {1900, "VON HOHENZOLLERN-SIGMARINGEN", "SMITH JOHN", "4711"},
        // Narrow: three letters of the surname; the unknown kart still shows its transponder.
        {299, "VON", "SMI", "4711"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.width);
        kit.reset(new kit::CKit);
        display.Clear();
        Panel(3, c.width, 150);
        Start(CRunType::TotalTime);
        Pass(1000, 1, "von Hohenzollern-Sigmaringen", "Maximilian-Alexander");
        Pass(1100, 2, "Smith", "John");
        PassUnknown(1200, 4711);
        Pass(31000, 1, "von Hohenzollern-Sigmaringen", "Maximilian-Alexander");
        Pass(32100, 2, "Smith", "John");
        PassUnknown(33200, 4711);
        HandAndShow();
        EXPECT_TRUE(panel->paintedName(0).startsWith(QString::fromUtf8(c.first))) << panel->paintedName(0).toStdString();
        EXPECT_TRUE(panel->paintedName(1).startsWith(QString::fromUtf8(c.second))) << panel->paintedName(1).toStdString();
        EXPECT_EQ(c.third, panel->paintedName(2).trimmed().toStdString());
        // The unknown kart has no number of its own: its row starts with the transponder.
        EXPECT_EQ(0, Text(2).find("4711")) << Text(2);
    }
}

TEST_F(CWidgetTopTest, AKartWithANumberAndNoNameShowsItsNumber)
{
    Panel(3, 1000, 150);
    Start(CRunType::TotalTime);
    Pass(1000, 17, "", "");
    Pass(31000, 17, "", "");
    HandAndShow();
    EXPECT_EQ("1730:000", Text(0));
    EXPECT_GE(FirstInk(Row(0)), 0);
}

TEST_F(CWidgetTopTest, AnyNameEndsInTheFittingLoopWithinTheRow)
{
    const std::string longWord(200, 'W');
    const char* names[] = {longWord.c_str(), "ÄÖÄÖÄÖÄÖÄÖÄÖÄÖÄÖÄÖÄÖÄÖÄÖÄÖÄÖÄÖ", "漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字"};
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        kit.reset(new kit::CKit);
        display.Clear();
        Panel(3, 400, 150);
        Start(CRunType::TotalTime);
        Pass(1000, 5, name);
        Pass(31000, 5, name);
        HandAndShow();
        EXPECT_EQ(1, panel->nameWords());
        const QImage row = Row(0);
        EXPECT_EQ(panel->row(0)->size(), row.size());
        EXPECT_GE(FirstInk(row), 0);
    }
}

TEST_F(CWidgetTopTest, ASingleLongWordLosesCharactersFromItsEnd)
{
    LW_REQUIRE_OCR();
    Panel(3, 600, 150);
    Start(CRunType::TotalTime);
    // Longer than the row holds even squeezed to the narrowest.
    Pass(1000, 5, "Abcdefghijklmnopqrstuvwxyzabcdefgh");
    Pass(31000, 5, "Abcdefghijklmnopqrstuvwxyzabcdefgh");
    HandAndShow();
    EXPECT_EQ(1, panel->nameWords());
    const std::string read = NoBlanks(ocr::ReadLine(Row(0), "0123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ "));
    ASSERT_GE(read.size(), 1u + 3u + 6u) << read;
    EXPECT_EQ("5", read.substr(0, 1)) << read;
    EXPECT_EQ("30:000", read.substr(read.size() - 6)) << read;
    // The reader may take the number's edge for a letter: the name is read from its first letter.
    const std::string::size_type from = read.find('A');
    ASSERT_NE(std::string::npos, from) << read;
    const std::string name = read.substr(from, read.size() - 6 - from);
    EXPECT_GE(name.size(), 3u) << read;
    EXPECT_LT(name.size(), 34u) << read;
    EXPECT_EQ(std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGH").substr(0, name.size()), name) << read;
}

TEST_F(CWidgetTopTest, ATallRowAreaShowsOnlyTheCentredNumberAndTheTime)
{
    Panel(5, 600, 1000);
    Start(CRunType::TotalTime);
    Pass(1000, 42, "Longname", "Another");
    Pass(31000, 42, "Longname", "Another");
    HandAndShow();
    const QImage row = Row(0);
    EXPECT_GT(FirstInk(row), 0);
    EXPECT_GE(LastInk(row), row.width() - 3);
    if (ocr::HaveReader())
        EXPECT_EQ("4230:000", NoBlanks(ocr::ReadLine(row, "0123456789: ABCDEFGHIJKLMNOPQRSTUVWXYZ")));
    // A wide panel keeps the number at the left edge.
    Panel(3, 1500, 150);
    HandAndShow();
    EXPECT_EQ(0, FirstInk(Row(0)));
}

TEST_F(CWidgetTopTest, HideNumberStartsTheNamesAtTheLeftEdge)
{
    Panel(3, 1500, 150, false, true);
    Start(CRunType::TotalTime);
    Pass(1000, 42, "Kart", "Anna");
    Pass(31000, 42, "Kart", "Anna");
    HandAndShow();
    EXPECT_EQ("KART ANNA30:000", Text(0));
    EXPECT_EQ(0, panel->numberColumn());
    EXPECT_EQ(0, FirstInk(Row(0)));
}

TEST_F(CWidgetTopTest, AnUnchangedRowWritesTheDebugLineAndKeepsItsPicture)
{
    Panel(3, 1500, 150);
    Start(CRunType::TotalTime);
    ThreeKarts();
    HandAndShow();
    const qint64 key = panel->row(0)->pixmap(Qt::ReturnByValue).cacheKey();
    Messages().clear();
    Hand();
    Update();
    EXPECT_TRUE(Messages().contains(QStringLiteral("TOP: Do not update: 1KART ANNA29:500"))) << Messages().join('|').toStdString();
    EXPECT_EQ(key, panel->row(0)->pixmap(Qt::ReturnByValue).cacheKey());
    // Unchanged update time: no pass at all.
    Messages().clear();
    Update();
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(CWidgetTopTest, StartUpdatePollsEveryHalfSecond)
{
    Panel(3, 600, 150);
    ASSERT_TRUE(QMetaObject::invokeMethod(panel.get(), "StartUpdate", Qt::DirectConnection));
    EXPECT_TRUE(Messages().contains(QStringLiteral("CWidgetTop::StartUpdate")));
    EXPECT_TRUE(panel->isUpdating());
}

TEST_F(CWidgetTopTest, EmptyPlacesShowOnlyTheBackgroundBeforeAndDuringARun)
{
    Panel(3, 1500, 150);
    Update();
    // Before any run: no sample competitor, nothing at all.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(-1, FirstInk(Row(i))) << i;
    // Once a run has begun an empty place is background only.
    Start(CRunType::TotalTime);
    Pass(1000, 1);
    Pass(31000, 1);
    HandAndShow();
    EXPECT_GE(FirstInk(Row(0)), 0);
    EXPECT_EQ(-1, FirstInk(Row(1)));
}

TEST_F(CWidgetTopTest, TheReaderReadsTheNumberNameAndTimeOfADrawnRow)
{
    LW_REQUIRE_OCR();
    Panel(3, 1500, 210);
    Start(CRunType::BestLap);
    ThreeKarts();
    HandAndShow();
    EXPECT_EQ("1KARTANNA29:500", NoBlanks(ocr::ReadLine(Row(0), "0123456789:+ABCDEFGHIJKLMNOPQRSTUVWXYZ ")));
    EXPECT_EQ("2KARTANNA+01:400", NoBlanks(ocr::ReadLine(Row(1), "0123456789:+ABCDEFGHIJKLMNOPQRSTUVWXYZ ")));
}

} // namespace
