/*
 * A one-second timer drives the panel: each tick copies the counter text under its lock, replaces
 * it with the clock if the race state is between runs, and rebuilds the scene when the result
 * differs from shownText. The two locks are taken one after the other, never nested, and both are
 * free before drawing starts. The label in the form stays hidden; autoFit works out its font size
 * separately from the picture.
 */
#include "display/panels/CWidgetRemaining.h"

#include "common/base/CCriticalSection.h"
#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CAutoFit.h"
#include "common/widgets/QtConvert.h"
#include "display/RaceClock.h"
#include "display/TextPicture.h"

#include <QCoreApplication>
#include <QFont>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>
#include <QImage>
#include <QLabel>

namespace
{
// Shared by all widgets of this class and looked up at each drawing, so a change applies from the
// next redraw.
CWidgetRemaining::PictureMaker g_pictureMaker = nullptr;
} // namespace

void CWidgetRemaining::setPictureMaker(PictureMaker maker)
{
    g_pictureMaker = maker;
}

CWidgetRemaining::CWidgetRemaining(CRaceState* raceState, CAppFolders* folders, CString* remainingText,
                                   CString* counterText, CCriticalSection* textLock, QWidget* parent)
    : CBaseWidget(folders, parent), updateTimer(), raceState(raceState), remainingText(remainingText),
      text(counterText), textLock(textLock), shownText(), scene(new QGraphicsScene(this))
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CWidgetRemaining"));
    resize(230, 157);
    setWindowTitle(QCoreApplication::translate("CWidgetRemaining", "Form"));
    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(0);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    graphicsView = new QGraphicsView(this);
    graphicsView->setObjectName(QStringLiteral("graphicsView"));
    // The picture is scaled to the view, never the view to the picture.
    graphicsView->setMinimumSize(1, 1);
    graphicsView->setStyleSheet(QStringLiteral("background-color: rgb(0, 0, 0);"));
    graphicsView->setFrameShape(QFrame::NoFrame);
    graphicsView->setLineWidth(0);
    graphicsView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    graphicsView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    graphicsView->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    gridLayout->addWidget(graphicsView, 1, 0);
    remaining = new QLabel(this);
    remaining->setObjectName(QStringLiteral("remaining"));
    QFont font;
    font.setBold(true);
    font.setWeight(75);
    remaining->setFont(font);
    remaining->setAlignment(Qt::AlignCenter);
    remaining->setText(QCoreApplication::translate("CWidgetRemaining", "00:00"));
    gridLayout->addWidget(remaining, 0, 0);
    scene->setItemIndexMethod(QGraphicsScene::NoIndex);

    applyColorTheme(folders, this);
    // A hidden widget takes no room in the grid, so the view gets the whole panel.
    remaining->hide();
    graphicsView->setScene(scene);
    graphicsView->setFrameShape(QFrame::NoFrame);
    connect(&updateTimer, &QTimer::timeout, this, &CWidgetRemaining::updateView);
    updateTimer.start(1000);
    // Differs from an empty counter, so that the first tick clears the scene and records its text
    // even then.
    shownText = QStringLiteral("-");
}

CWidgetRemaining::~CWidgetRemaining() {}

// Holds the lock only while copying; the conversion to QString runs after its release. With no
// counter text the result is empty.
QString CWidgetRemaining::counterCopy() const
{
    if (!text)
        return QString();
    if (!textLock)
        return toQString(*text);
    CString copy;
    {
        CEnterScope hold(*textLock, "CWidgetRemaining");
        copy = *text;
    }
    return toQString(copy);
}

void CWidgetRemaining::updateView()
{
    QString t = counterCopy();
    {
        unsigned long long now = 0;
        bool betweenRuns = false;
        {
            CEnterScope hold(*raceState, "CWidgetRemaining");
            // Takes in the states ordered before Stopped as well as Stopped itself. The clock is
            // read under the same hold, so it belongs to the state just tested.
            betweenRuns = raceState->runState <= CRaceState::Stopped;
            if (betweenRuns)
                now = RaceClockMs(*raceState);
        }
        if (betweenRuns)
            t = toQString(LocalClockText(now, "hh:mm"));
    }
    if (t == shownText)
        return;

    scene->clear();
    if (!t.isEmpty())
    {
        PictureMaker maker = g_pictureMaker ? g_pictureMaker : &textToPixmap;
        const QPixmap picture = maker(t, graphicsView->height(), true, true);
        const QImage image = picture.toImage();
        if (image.isNull())
        {
            // Drawn again at the next update.
            LogGlobalLine(CString("Remaining image was null; retry..."));
            return;
        }
        scene->setSceneRect(0, 0, image.width(), image.height());
        scene->addPixmap(picture)->setPos(0, 0);
        // A 120x100 picture in a 400x200 view is stretched over the full width when it holds
        // "12:34", but a lone "5" grows only about twofold, to some 240x200.
        graphicsView->fitInView(scene->sceneRect(),
                                t.length() <= 1 ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio);
    }
    // Set only once the picture is in the scene: the early return above relies on the old value
    // still differing, or the next tick would not try again.
    shownText = t;
}

// Fits the font to a row of eights as long as the text, "12:34" as "88888", so that the size
// depends on the number of characters and not on which digits they are. The real text goes back
// afterwards.
void CWidgetRemaining::autoFit()
{
    const QString current = counterCopy();
    remaining->setText(QString(current.length(), QLatin1Char('8')));
    CAutoFit fitter(0.98, 0.98);
    fitter.fitFont(remaining, false);
    remaining->setText(current);
}

void CWidgetRemaining::resizeEvent(QResizeEvent*)
{
    autoFit();
}
