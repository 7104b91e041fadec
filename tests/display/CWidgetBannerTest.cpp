// The banner driven tick by tick, offscreen: what it reads from the sponsor folder and how, the
// order in which pictures, logo, clock and end-of-pass text come with and without the clock,
// the address until the display is first seen connected, the travel of a picture, and a hidden
// panel starting afresh. The clock stands still; the pictures on show are told apart by their
// pixels, and the clock and the address are read back by Tesseract.

#include "tests/display/MonitorTestKit.h"

#include "common/base/CCriticalSection.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CAppFolders.h"
#include "display/CMonitorClientHandle.h"
#include "display/RaceClock.h"
#include "display/TextPicture.h"
#include "display/panels/CWidgetBanner.h"
#include "tests/base/LogCapture.h"
#include "tests/display/OcrTestKit.h"
#include "tests/widgets/PictureKit.h"

#include <QDateTime>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>
#include <QImage>
#include <QPainter>

#include <sys/stat.h>

#include <fstream>

using namespace monitortest;

namespace
{

// 2026-12-29 12:34:56 UTC.
const unsigned long long kStill = 1798547696000ull;
// The parameter is there only because the reader's type asks for it. A clock that moved could pass
// a full minute between the drawing of a picture and its comparison in Name(), which would then no
// longer recognise it.
unsigned long long StillClock(CRaceState&)
{
    return kStill;
}

QString Addresses()
{
    return QStringLiteral("10.1.2.3");
}

// The values a data client works on, as the main window owns them.
struct SHostValues
{
    CRaceState raceState;
    bool fullStateWanted = false;
    CString carsOnTrackText, secondRemainingText, remainingText;
    int clientStatus = 1;
    unsigned long long updateTime = 0;
    CCriticalSection statusLock;

    // The values go in by position, and not in the order of the fields above: the status and the
    // update time come between the texts. The three texts share one type, so the compiler would
    // not notice two of them being swapped.
    SMonitorHost Host()
    {
        return SMonitorHost{raceState,  fullStateWanted,     carsOnTrackText, clientStatus,
                            updateTime, secondRemainingText, remainingText,   statusLock};
    }
};

QImage Filled(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The client is a plain pointer owned by the fixture. The handle is tied to that variable and not
// to its value at construction, so a test can set the client after the banner was made and the
// banner still finds it.
class CWidgetBannerTest : public CMonitorTest
{
protected:
    void SetUp() override
    {
        CMonitorTest::SetUp();
        folder = root + "/sponsors/";
        ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
        // Clock reader and address source are global hooks. They are in place before a banner is
        // made and are taken out again in TearDown(), so that other tests get the normal ones.
        SetRaceClockReader(&StillClock);
        CWidgetBanner::setAddressSource(&Addresses);
    }
    void TearDown() override
    {
        // The banner goes before the client, which it reaches through the handle, and before the
        // hooks it may still call. In tests that never make a client, delete gets a null pointer,
        // which does nothing.
        banner.reset();
        delete client;
        CWidgetBanner::setAddressSource(nullptr);
        SetRaceClockReader(nullptr);
        CMonitorTest::TearDown();
    }

    void Save(const std::string& name, const QImage& image)
    {
        ASSERT_TRUE(image.save(QString::fromStdString(folder + name))) << name;
    }

    // A shown banner 400 x 100 over the folder; its timer is left to the tests that want it.
    CWidgetBanner& Banner(bool clock = true, CMonitorClientHandle* handle = nullptr)
    {
        // The new banner is built before reset() destroys the previous one. Settings a test wants
        // to take effect must be stored before this call, since a later change is not expected to
        // reach a banner already set up.
        banner.reset(new CWidgetBanner(&state, &folders, handle ? handle : &clientHandle, nullptr));
        banner->setShowClock(clock);
        banner->setup(QString::fromStdString(folder));
        banner->resize(400, 100);
        banner->show();
        return *banner;
    }

    QGraphicsPixmapItem* Item() const
    {
        // The banner keeps one picture in its scene at a time, so the first item is the one on
        // show. The result is null both for an empty scene and for an item that is not a pixmap.
        const QList<QGraphicsItem*> items = banner->drawing()->items();
        return items.isEmpty() ? nullptr : qgraphicsitem_cast<QGraphicsPixmapItem*>(items.first());
    }

    // Ticks until a new picture starts (it stands one step inside the right edge), at most
    // 5000 ticks; the picture, or a null one when none came.
    QImage NextPicture()
    {
        // A new picture is placed at the right edge and moved by one step of 2 in the same tick,
        // so it stands at width - 2 exactly once on its way left. As each call ticks before it
        // looks, a picture already returned is not returned again.
        for (int i = 0; i < 5000; ++i)
        {
            banner->update();
            QGraphicsPixmapItem* item = Item();
            if (item && item->pos().x() == banner->drawing()->sceneRect().width() - 2)
                return item->pixmap().toImage();
        }
        return QImage();
    }

    // What the picture is: "clock", a file's name, "logo", the end-of-pass text or "?".
    std::string Name(const QImage& shown)
    {
        // Text pictures are drawn again here with the same height and colour choice as the
        // banner's and compared pixel by pixel, so a change to the arguments used in the banner
        // has to be made here as well.
        const bool dark = banner->textIsDark();
        // The conversion gives local time, so the text depends on the machine's time zone. It is
        // worked out here and not written down as "12:34".
        const QString clock = QDateTime::fromMSecsSinceEpoch(kStill).toString(QStringLiteral("hh:mm"));
        if (picture::Same(textToPixmap(clock, 100, true, dark).toImage(), shown))
            return "clock";
        // files() and loaded() run in parallel: a file that could not be read keeps its index with
        // a null picture, which is skipped. Names that begin with ":/" are Qt resources, and the
        // only one the banner lists is the logo.
        for (int i = 0; i < banner->files().size(); ++i)
            if (!banner->loaded().at(i).isNull() && picture::Same(banner->loaded().at(i).toImage(), shown))
                return banner->files().at(i).startsWith(QLatin1String(":/")) ? "logo"
                                                                             : banner->files().at(i).toStdString();
        // An empty end text means that the pass has no closing picture, so there is nothing to
        // compare with.
        if (!banner->passEndText().isEmpty() &&
            picture::Same(textToPixmap(banner->passEndText(), 100, true, dark).toImage(), shown))
            return banner->passEndText().toStdString();
        return "?";
    }

    std::vector<std::string> Sequence(int n)
    {
        // Each picture is named before the next one is fetched, because Name() compares with the
        // banner's end text of that moment, which may be another one a pass later.
        std::vector<std::string> names;
        for (int i = 0; i < n; ++i)
            names.push_back(Name(NextPicture()));
        return names;
    }

    SHostValues values;
    CMonitorClient* client = nullptr;
    CMonitorClientHandle clientHandle{client};
    CRaceState state;
    CAppFolders folders{QStringLiteral("."), QStringLiteral("lapwright/")};
    std::string folder;
    std::unique_ptr<CWidgetBanner> banner;
};

} // namespace

TEST_F(CWidgetBannerTest, FormIsABlackViewWithoutFrameOrScrollBarsThatStartsTicking300MsAfterConstruction)
{
    CWidgetBanner panel(&state, &folders, &clientHandle, nullptr);
    EXPECT_EQ("CWidgetBanner", panel.objectName().toStdString());
    EXPECT_EQ("CWidgetBanner", panel.windowTitle().toStdString());
    EXPECT_EQ(QSize(245, 128), panel.size());
    QGridLayout* grid = panel.findChild<QGridLayout*>("gridLayout");
    ASSERT_NE(nullptr, grid);
    EXPECT_EQ(0, grid->spacing());
    EXPECT_EQ(QMargins(0, 0, 0, 0), grid->contentsMargins());
    QGraphicsView* view = panel.view();
    EXPECT_EQ("graphicsView", view->objectName().toStdString());
    EXPECT_EQ("background-color: rgb(0, 0, 0);", view->styleSheet().toStdString());
    EXPECT_EQ(0, view->lineWidth());
    EXPECT_EQ(QFrame::NoFrame, view->frameShape());
    EXPECT_EQ(Qt::ScrollBarAlwaysOff, view->horizontalScrollBarPolicy());
    EXPECT_EQ(Qt::ScrollBarAlwaysOff, view->verticalScrollBarPolicy());
    EXPECT_EQ(QAbstractScrollArea::AdjustToContents, view->sizeAdjustPolicy());
    EXPECT_EQ(QGraphicsView::CacheBackground, view->cacheMode());
    EXPECT_EQ(QSize(10, 10), view->minimumSize());
    EXPECT_TRUE(panel.clockShown());
    EXPECT_TRUE(panel.addressShown());

    panel.setup(QString::fromStdString(folder));
    ASSERT_NE(nullptr, panel.drawing());
    EXPECT_EQ(panel.drawing(), view->scene());
    EXPECT_EQ(QGraphicsScene::NoIndex, panel.drawing()->itemIndexMethod());
    EXPECT_TRUE(view->optimizationFlags().testFlag(QGraphicsView::DontAdjustForAntialiasing));
    EXPECT_TRUE(view->optimizationFlags().testFlag(QGraphicsView::DontSavePainterState));

    // No events have run since the construction, so a start by timer cannot have happened yet. The
    // loop then runs them until the ticking begins.
    EXPECT_FALSE(panel.ticking());
    const long long until = MonotonicMs() + 10000;
    while (!panel.ticking() && MonotonicMs() < until)
        QTest::qWait(10);
    EXPECT_TRUE(panel.ticking());
}

TEST_F(CWidgetBannerTest, SetupReadsThePicturesByNameCropsTheirBlackBorderAndShrinksThemInto200By200)
{
    Save("b_wide.jpg", Filled(400, 100, Qt::red));
    // A 400 x 100 picture inside a black border of 20 pixels.
    QImage framed = Filled(440, 140, Qt::black);
    {
        QPainter painter(&framed);
        painter.fillRect(20, 20, 400, 100, Qt::green);
    }
    Save("a_framed.png", framed);
    // This one is smaller than 200 x 200 and shows that pictures are only shrunk, never enlarged.
    Save("c_small.bmp", Filled(50, 30, Qt::blue));
    // Qt writes no GIF.
    int status = -1;
    RunCommand("/usr/bin/convert -size 100x300 xc:yellow " + ShellQuote(folder + "d_tall.gif") + " 2>&1", &status);
    ASSERT_EQ(0, status);
    std::ofstream(folder + "e_broken.png") << "not a picture";
    std::ofstream(folder + "notes.txt") << "not listed";
    ASSERT_EQ(0, mkdir((folder + "f_folder.png").c_str(), 0700));

    CLogCapture capture;
    CWidgetBanner& panel = Banner();
    // The order is by name, though b_wide.jpg was saved first. The text file and the folder with a
    // picture's ending are left out, while e_broken.png is listed, since its content is only found
    // unreadable on loading. The logo comes last.
    const QStringList expected = {"a_framed.png", "b_wide.jpg",   "c_small.bmp",
                                  "d_tall.gif",   "e_broken.png", ":/pictures/Lapwright_white.png"};
    EXPECT_EQ(expected, panel.files());
    ASSERT_EQ(expected.size(), panel.loaded().size());
    // 400 x 100 is halved to 200 x 50. The framed picture first loses 20 pixels a side and then
    // gives the same; uncropped, 440 x 140 would end up about 63 high. 100 x 300 becomes 66.67 x
    // 200, cut to 66. The unreadable file has the size of a null pixmap.
    const QSize sizes[] = {{200, 50}, {200, 50}, {50, 30}, {66, 200}, {0, 0}};
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(expected.at(i).toStdString());
        EXPECT_EQ(sizes[i], panel.loaded().at(i).size());
        EXPECT_EQ(i == 4, panel.loaded().at(i).isNull());
    }
    // The border went before the shrink: no black left at the edges.
    for (const QPoint corner : {QPoint(0, 0), QPoint(199, 49)})
    {
        // The limits leave room for slight changes of colour through scaling. A remaining border
        // would have a green value near 0 in the corners.
        const QRgb pixel = panel.loaded().at(0).toImage().pixel(corner);
        EXPECT_GT(qGreen(pixel), 200);
        EXPECT_LT(qRed(pixel), 60);
    }
    EXPECT_LE(panel.loaded().at(5).width(), 200);
    EXPECT_LE(panel.loaded().at(5).height(), 200);
    EXPECT_TRUE(panel.textIsDark());
    for (const QString& name : expected)
    {
        // The logo's name is already a full resource path; the others are logged with the folder
        // in front. The unreadable file is logged too, so the line tells of the attempt and not of
        // success.
        const std::string path = name.startsWith(QLatin1String(":/")) ? name.toStdString() : folder + name.toStdString();
        EXPECT_EQ(1, CLogCapture::Count("Load image: " + path)) << path;
    }
}

TEST_F(CWidgetBannerTest, TheThemeChoosesTheLogoAndTheTextColour)
{
    // An unset theme behaves like 0. Values outside 0 to 2 give neither a logo nor dark text, so
    // with an empty sponsor folder nothing at all is loaded.
    const struct
    {
        const char* theme; // null: never set
        const char* logo;  // null: none
        bool dark;
    } cases[] = {{nullptr, ":/pictures/Lapwright_white.png", true},
                 {"0", ":/pictures/Lapwright_white.png", true},
                 {"1", ":/pictures/Lapwright.png", false},
                 {"2", ":/pictures/Lapwright_white.png", true},
                 {"3", nullptr, false},
                 {"-1", nullptr, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.theme ? c.theme : "unset");
        // Without this, the theme of the case before would still be stored. The banner is made
        // anew afterwards so that it reads the new value.
        settingsStore().clear();
        if (c.theme)
            setSetting(QStringLiteral("stylesheet"), QString::fromLatin1(c.theme));
        CWidgetBanner& panel = Banner();
        EXPECT_EQ(c.logo ? QStringList{QString::fromLatin1(c.logo)} : QStringList(), panel.files());
        EXPECT_EQ(c.dark, panel.textIsDark());
        if (c.logo)
        {
            ASSERT_EQ(1, panel.loaded().size());
            EXPECT_FALSE(panel.loaded().at(0).isNull());
        }
    }
}

TEST_F(CWidgetBannerTest, WithTheClockItComesBeforeEveryPictureAndTheEndOfPassText)
{
    Save("a.png", Filled(120, 60, Qt::red));
    Save("b.png", Filled(90, 60, Qt::blue));
    CLogCapture capture;
    Banner(true);
    // A pass has four entries, two files, the logo and the end text, each with the clock before
    // it: eight pictures. The ninth and tenth open the second pass, which is why a.png is logged
    // twice below and b.png once.
    const std::vector<std::string> expected = {"clock", "a.png", "clock", "b.png",  "clock", "logo",
                                               "clock", "IP:10.1.2.3", "clock", "a.png"};
    EXPECT_EQ(expected, Sequence(10));
    EXPECT_EQ(2, CLogCapture::Count("Display image: a.png"));
    EXPECT_EQ(1, CLogCapture::Count("Display image: b.png"));
    EXPECT_EQ(1, CLogCapture::Count("Display image: :/pictures/Lapwright_white.png"));
}

TEST_F(CWidgetBannerTest, WithoutTheClockThePicturesTheLogoAndTheEndTextFollowEachOther)
{
    const struct
    {
        const char* theme;
        bool withPicture;
        bool withBroken; // a file that does not read, after the picture
        std::vector<std::string> expected;
    } cases[] = {
        {"0", true, false, {"a.png", "logo", "IP:10.1.2.3", "a.png", "logo"}},
        // The unreadable file is passed over.
        {"0", true, true, {"a.png", "logo", "IP:10.1.2.3", "a.png", "logo"}},
        // An empty folder: the logo and the end text in turn.
        {"0", false, false, {"logo", "IP:10.1.2.3", "logo", "IP:10.1.2.3"}},
        // No logo and no picture: the clock is all there is.
        {"3", false, false, {"clock", "clock", "clock"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.theme) + (c.withPicture ? " with a picture" : " empty") +
                     (c.withBroken ? " and a broken file" : ""));
        // Folder and settings both outlast a case, so each one begins by emptying them; a picture
        // left behind would turn up in the next sequence.
        settingsStore().clear();
        setSetting(QStringLiteral("stylesheet"), QString::fromLatin1(c.theme));
        // The asterisk stands outside the quotes so that the shell expands it, while the folder's
        // path stays protected.
        RunCommand("rm -f '" + folder + "'*");
        if (c.withPicture)
            Save("a.png", Filled(120, 60, Qt::red));
        if (c.withBroken)
            std::ofstream(folder + "b_broken.png") << "not a picture";
        Banner(false);
        // The first match decides: picture, broken file and logo make 3, picture and logo 2, theme
        // 3 without files 0, and otherwise the logo alone 1. The broken file counts although it is
        // never shown.
        EXPECT_EQ(c.withBroken ? 3 : c.withPicture ? 2 : c.theme[0] == '3' ? 0 : 1, banner->files().size());
        EXPECT_EQ(c.expected, Sequence(static_cast<int>(c.expected.size())));
    }
}

TEST_F(CWidgetBannerTest, TheAddressEndsEachPassUntilTheClientIsSeenConnectedThenTheFixedTextForGood)
{
    setSetting(QStringLiteral("fixedText"), QStringLiteral("Welcome"));
    Banner(false);
    // No client running yet, then a client not connected.
    EXPECT_EQ((std::vector<std::string>{"logo", "IP:10.1.2.3"}), Sequence(2));
    EXPECT_TRUE(banner->addressShown());
    // The banner has been running since before this client existed. It finds the client through
    // the handle, which follows the fixture's variable.
    client = new CFakeClient(CUrl(CString("ws://127.0.0.1:8080/")), values.Host(), CString());
    EXPECT_EQ((std::vector<std::string>{"logo", "IP:10.1.2.3"}), Sequence(2));
    CFakeClient::Connected() = true;
    EXPECT_EQ((std::vector<std::string>{"logo", "Welcome"}), Sequence(2));
    EXPECT_FALSE(banner->addressShown());
    // Losing the connection does not bring the address back: once a connection has been seen, the
    // end text stays the fixed one for as long as this banner lives.
    CFakeClient::Connected() = false;
    EXPECT_EQ((std::vector<std::string>{"logo", "Welcome", "logo", "Welcome"}), Sequence(4));
}

TEST_F(CWidgetBannerTest, WithTheClientStatusOnTheAddressIsNeverShown)
{
    // Only the exact text "TRUE" switches the status on; "true" in small letters counts as off. No
    // client is ever made here, so with the status off the address would stay for good.
    const struct
    {
        const char* status;
        const char* end;
    } cases[] = {{"TRUE", "Welcome"}, {"true", "IP:10.1.2.3"}, {"FALSE", "IP:10.1.2.3"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.status);
        settingsStore().clear();
        setSetting(QStringLiteral("fixedText"), QStringLiteral("Welcome"));
        setSetting(QStringLiteral("displayClientStatus"), QString::fromLatin1(c.status));
        Banner(false);
        EXPECT_EQ((std::vector<std::string>{"logo", c.end, "logo", c.end}), Sequence(4));
    }
}

TEST_F(CWidgetBannerTest, AMissingClientHandleCountsAsNotConnected)
{
    setSetting(QStringLiteral("fixedText"), QStringLiteral("Welcome"));
    // The steps are those of Banner(), written out because a null handle given to Banner() is
    // replaced by the fixture's own.
    banner.reset(new CWidgetBanner(&state, &folders, nullptr, nullptr));
    banner->setShowClock(false);
    banner->setup(QString::fromStdString(folder));
    banner->resize(400, 100);
    banner->show();
    EXPECT_EQ((std::vector<std::string>{"logo", "IP:10.1.2.3", "logo", "IP:10.1.2.3"}), Sequence(4));
}

TEST_F(CWidgetBannerTest, AnEmptyFixedTextWhileConnectedGivesNoEndOfPassPicture)
{
    // The client is connected before the banner's first tick, so the address is not shown even
    // once. No fixed text is stored, which leaves the logo to follow itself directly.
    CFakeClient::Connected() = true;
    client = new CFakeClient(CUrl(CString("ws://127.0.0.1:8080/")), values.Host(), CString());
    Banner(false);
    EXPECT_EQ((std::vector<std::string>{"logo", "logo", "logo"}), Sequence(3));
    EXPECT_TRUE(banner->passEndText().isEmpty());
}

TEST_F(CWidgetBannerTest, APictureFillsTheHeightAndTravelsItsWidthAndThePanelsAtTwoUnitsATick)
{
    Save("a.png", Filled(150, 50, Qt::red));
    Banner(false);
    // One tick is needed before there is an item to look at; it also makes the first step, so the
    // picture is at width - 2 and not at the edge.
    banner->update();
    QGraphicsPixmapItem* item = Item();
    ASSERT_NE(nullptr, item);
    const QRectF rect = banner->drawing()->sceneRect();
    const QGraphicsView* view = banner->view();
    // The scene takes the picture's own height of 50, and its width follows the view's shape: for
    // a view of 400 x 100 that is 50 * 400 / 100 = 200. The view then scales the scene up to its
    // own height.
    EXPECT_EQ(50, rect.height());
    EXPECT_EQ(static_cast<int>(50.0f * view->width() / view->height()), rect.width());
    EXPECT_EQ(rect.width() - 2, item->pos().x());
    // The picture fills the view's height.
    EXPECT_NEAR(view->height(), view->transform().m22() * 50, 5.0);
    // 150 + the scene's width, 2 a tick, then the next one on the following tick.
    const int ticks = static_cast<int>((150 + rect.width()) / 2);
    // With a scene 200 wide the picture starts at 198 and makes (150 + 200) / 2 = 175 more steps,
    // which brings it to 198 - 350 = -152. Its right edge is then at -2, just out of sight, yet
    // the same item is still in the scene.
    for (int i = 1; i <= ticks; ++i)
        banner->update();
    EXPECT_EQ(item, Item());
    EXPECT_EQ(rect.width() - 2 - 2 * ticks, item->pos().x());
    EXPECT_LT(item->pos().x() + 150, 0);
    EXPECT_EQ("logo", Name(NextPicture()));
}

TEST_F(CWidgetBannerTest, AHiddenPanelAbandonsItsPictureAndStartsTheNextOneWhenShownAgain)
{
    Save("a.png", Filled(120, 60, Qt::red));
    Save("b.png", Filled(90, 60, Qt::blue));
    Banner(false);
    EXPECT_EQ("a.png", Name(NextPicture()));
    // After these ticks a.png has moved 20 units from its start position, so a picture that merely
    // carried on could not be mistaken for a new one below.
    for (int i = 0; i < 10; ++i)
        banner->update();
    banner->hide();
    // This tick runs while the panel is hidden, and the single one after show() must already bring
    // the next picture at its start. a.png is neither resumed nor shown again from the beginning.
    banner->update();
    banner->show();
    banner->update();
    QGraphicsPixmapItem* item = Item();
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(banner->drawing()->sceneRect().width() - 2, item->pos().x());
    EXPECT_EQ("b.png", Name(item->pixmap().toImage()));
}

TEST_F(CWidgetBannerTest, TesseractReadsTheClockAndTheAddressOffThePictures)
{
    LW_REQUIRE_OCR();
    const QString clock = QDateTime::fromMSecsSinceEpoch(kStill).toString(QStringLiteral("hh:mm"));
    // Theme 3 has no logo and the folder is empty, so the clock is shown although it is switched
    // off, and it is the very first picture.
    setSetting(QStringLiteral("stylesheet"), 3);
    Banner(false);
    EXPECT_EQ(clock.toStdString(), ocr::ReadLine(NextPicture()));
    // Without a stored theme the logo is back. It has to be taken out of the way first, as the
    // address only comes at the end of the pass.
    settingsStore().clear();
    Banner(false);
    EXPECT_EQ("logo", Name(NextPicture()));
    // The second argument limits the characters to those an address picture can contain, which
    // keeps the reading from taking a digit for a similar letter.
    EXPECT_EQ("IP:10.1.2.3", ocr::ReadLine(NextPicture(), "IP:0123456789."));
}
