/*
 * Scrolls one pixmap at a time across a graphics scene, driven by a 30 ms timer. setup loads the
 * pictures and makes the scene; until it has run, update draws nothing. update moves the single
 * item left and, once position falls below zero, has startNextPicture choose the clock, the next
 * picture or the text that ends a pass. clockTurn and nextPicture keep the place in that sequence
 * between calls.
 */
#include "display/panels/CWidgetBanner.h"

#include "common/base/CCriticalSection.h"
#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/race/CRaceState.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "display/CMonitor.h"
#include "display/CMonitorClientHandle.h"
#include "display/RaceClock.h"
#include "display/TextPicture.h"
#include "ui_CWidgetBanner.h"

#include <QDir>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>

namespace
{
// One source shared by all banners, set to getMyIPAddress on first use.
CWidgetBanner::AddressSource& addressSource()
{
    static CWidgetBanner::AddressSource source = &getMyIPAddress;
    return source;
}

// Larger pictures are shrunk to this box; they scroll at the panel's height anyway.
const int kPictureBox = 200;
} // namespace

void CWidgetBanner::setAddressSource(AddressSource source)
{
    addressSource() = source ? source : &getMyIPAddress;
}

CWidgetBanner::CWidgetBanner(CRaceState* raceState, CAppFolders* folders, CMonitorClientHandle* client,
                             QWidget* parent)
    : CBaseWidget(folders, parent), clockTurn(false), darkText(false), position(0), pictureWidth(0),
      pictureHeight(0), step(0), raceState(raceState), client(client), scene(nullptr), fileNames(), pictures(),
      nextPicture(0), showClock(true), showAddress(true), endText(), updateTimer(), ui(new Ui_CWidgetBanner)
{
    ui->setupUi(this);
    applyColorTheme(folders, this);
    // With the setting on, the address is never shown here and each pass ends with the fixed text
    // from the start.
    showAddress = getSetting(QStringLiteral("displayClientStatus")).toString() != QLatin1String("TRUE");
    ui->graphicsView->setCacheMode(QGraphicsView::CacheBackground);
    ui->graphicsView->setFrameShape(QFrame::NoFrame);
    ui->graphicsView->setMinimumSize(10, 10);
    QTimer::singleShot(300, this, &CWidgetBanner::startUpdateTimer);
}

CWidgetBanner::~CWidgetBanner()
{
    updateTimer.stop();
    // The scene goes before the form so that it can detach from a view that still exists. Deleting
    // it here also takes it off this widget's children, so it is not deleted twice.
    delete scene;
    delete ui;
}

QGraphicsView* CWidgetBanner::view() const
{
    return ui->graphicsView;
}

void CWidgetBanner::startUpdateTimer()
{
    // UniqueConnection keeps a second call of this slot from doubling the steps per tick.
    connect(&updateTimer, &QTimer::timeout, this, &CWidgetBanner::update, Qt::UniqueConnection);
    updateTimer.start(30);
}

void CWidgetBanner::setup(const QString& folder)
{
    CLogger scope("setup");
    // A repeated setup replaces the scene; on the first call the pointer is null and the delete
    // does nothing.
    delete scene;
    scene = new QGraphicsScene(this);
    ui->graphicsView->setScene(scene);
    scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    // A tick moves one item: no antialiasing margins, no painter state saved. (Qt 5.15 no longer
    // clips the painter, so its flag is gone.)
    ui->graphicsView->setOptimizationFlags(QGraphicsView::DontAdjustForAntialiasing |
                                           QGraphicsView::DontSavePainterState);

    const QDir dir(folder);
    fileNames = dir.entryList({QStringLiteral("*.jpg"), QStringLiteral("*.bmp"), QStringLiteral("*.gif"),
                               QStringLiteral("*.png")},
                              QDir::Files, QDir::Name);
    // The logo goes last in the list and so ends the pictures of a pass. Other values add no logo
    // and leave darkText as it was.
    switch (getSetting(QStringLiteral("stylesheet")).toInt())
    {
    case 1:
        fileNames.append(QStringLiteral(":/pictures/Lapwright.png"));
        darkText = false;
        break;
    case 0:
    case 2:
        fileNames.append(QStringLiteral(":/pictures/Lapwright_white.png"));
        darkText = true;
        break;
    default:
        break;
    }

    pictures.clear();
    for (const QString& name : fileNames)
    {
        // Names from the folder listing hold no slash, while the logo's resource path does and is
        // used as it stands.
        const QString path = name.contains(QLatin1Char('/')) ? name : dir.filePath(name);
        scope.Log(CString("Load image: %").Arg(toCString(path)));
        QImage image(path);
        if (!image.isNull())
        {
            // Cropping comes first, so the box applies to what is left: 400 by 100 becomes 200 by
            // 50.
            autoCrop(image);
            if (image.width() > kPictureBox || image.height() > kPictureBox)
                image = image.scaled(kPictureBox, kPictureBox, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        // An unreadable file keeps its place as an empty picture, so the two lists stay in step.
        pictures.append(QPixmap::fromImage(image));
    }
}

void CWidgetBanner::update()
{
    if (!isVisible())
    {
        // Back on show, the next picture starts from the right.
        position = -1;
        return;
    }
    if (!scene)
        return;
    // An empty scene also counts as finished, which starts the first picture and skips past a turn
    // that had nothing to show.
    if (position < 0 || scene->items().isEmpty())
        startNextPicture();
    const QList<QGraphicsItem*> items = scene->items();
    if (!items.isEmpty())
    {
        position -= step;
        // The scene holds at most one item, because startNextPicture clears it before adding.
        items.first()->moveBy(-step, 0);
    }
}

// clockTurn flips on each call and starts false, so the clock comes first. With pictures A and B
// the order is clock, A, clock, B, clock, end text, and then again from the start. With no
// pictures at all it is the clock every time.
void CWidgetBanner::startNextPicture()
{
    scene->clear();
    clockTurn = !clockTurn;
    QPixmap picture;
    if ((showClock && clockTurn) || pictures.isEmpty())
    {
        unsigned long long now = 0;
        {
            CEnterScope hold(*raceState, "CWidgetBanner");
            now = RaceClockMs(*raceState);
        }
        picture = textToPixmap(toQString(LocalClockText(now, "hh:mm")), 100, true, darkText);
    }
    else if (nextPicture < pictures.size())
    {
        if (IsGlobalLogOn())
            LogGlobalLine(CString("Display image: %").Arg(toCString(fileNames.at(nextPicture))));
        picture = pictures.at(nextPicture);
        ++nextPicture;
    }
    else
    {
        // Every picture has had its turn, so the index goes back to the first and this turn shows
        // the end text.
        nextPicture = 0;
        const bool connected = client && client->isConnected();
        if (!connected && showAddress)
            endText = QStringLiteral("IP:") + addressSource()();
        else
        {
            // Once seen connected, the fixed text for good.
            showAddress = false;
            endText = getSetting(QStringLiteral("fixedText")).toString();
        }
        if (!endText.isEmpty())
            picture = textToPixmap(endText, 100, true, darkText);
    }
    // An unreadable file or an empty end text leaves the scene empty, and the next tick moves on.
    if (picture.isNull())
        return;

    pictureHeight = picture.height();
    pictureWidth = picture.width();
    QGraphicsView* view = ui->graphicsView;
    const int h = static_cast<int>(pictureHeight);
    // Gives the scene the view's proportions at the picture's height, so the picture fills the
    // panel from top to bottom. A picture 100 high in a view of 800 by 200 gives 100 * 800 / 200 =
    // 400.
    const int w = view->height() > 0 ? static_cast<int>(pictureHeight * view->width() / view->height()) : 0;
    scene->setSceneRect(0, 0, w, h);
    QGraphicsPixmapItem* item = scene->addPixmap(picture);
    view->fitInView(scene->sceneRect(), Qt::KeepAspectRatio);
    step = 2;
    item->setPos(scene->sceneRect().width(), 0);
    // The way from just outside the right edge to fully past the left one. A picture 150 wide in a
    // scene of 400 has 550 to go, at 2 a tick about 275 ticks or 8 s.
    position = pictureWidth + scene->sceneRect().width();
}
