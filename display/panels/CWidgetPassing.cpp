/*
 * Polls the lap records five times a second and shows the last passing it accepts as name, number
 * and lap time, drawn as text pictures in a graphics scene. startUpdating begins the polling one
 * second after construction; updateView filters the records and hands a passing to showPassing,
 * which also keeps the three texts so that autoFit and resizeEvent can draw them again at a new
 * size. With autohide set, updateView also folds the panel away when no race is running under a
 * clear flag and brings it back through RestoreView once there is a passing to show.
 */
#include "display/panels/CWidgetPassing.h"

#include "common/base/BenchStamp.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CDateTime.h"
#include "common/base/CString.h"
#include "common/race/CEvent.h"
#include "common/race/CRaceState.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "display/TextPicture.h"
#include "display/panels/CMonitorDialog.h"

#include <QCoreApplication>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QVariant>
#include <QtDebug>

namespace
{
// A passing this close after the last one taken is dropped.
const unsigned long long kPassingGapMs = 3000;
} // namespace

CWidgetPassing::CWidgetPassing(CAppFolders* folders, CRaceState* raceState, QWidget* parent)
    : CBaseWidget(folders, parent), hidden(false), showing(false), lastShownTime(0), updateTimer(),
      raceState(raceState), records(), seenTimes(), scene(new QGraphicsScene(this)), savedWidth(0), savedHeight(0),
      autohide(false)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CWidgetPassing"));
    resize(326, 218);
    setWindowTitle(QCoreApplication::translate("CWidgetPassing", "Form"));
    verticalLayout_2 = new QVBoxLayout(this);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(0);
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    textWidget = new QWidget(this);
    textWidget->setObjectName(QStringLiteral("textWidget"));
    textWidget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    verticalLayout = new QVBoxLayout(textWidget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    name = new QLabel(QStringLiteral("N.N."), textWidget);
    name->setObjectName(QStringLiteral("name"));
    name->setAlignment(Qt::AlignCenter);
    verticalLayout->addWidget(name);
    laptime = new QLabel(QStringLiteral("00:00:000"), textWidget);
    laptime->setObjectName(QStringLiteral("laptime"));
    laptime->setAlignment(Qt::AlignCenter);
    verticalLayout->addWidget(laptime);
    verticalLayout_2->addWidget(textWidget);
    graphicsView = new QGraphicsView(this);
    graphicsView->setObjectName(QStringLiteral("graphicsView"));
    graphicsView->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    graphicsView->setAcceptDrops(false);
    graphicsView->setStyleSheet(QStringLiteral("background-color: rgb(0, 0, 0);"));
    graphicsView->setFrameShape(QFrame::NoFrame);
    graphicsView->setLineWidth(0);
    graphicsView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    graphicsView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    graphicsView->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    verticalLayout_2->addWidget(graphicsView);

    applyColorTheme(folders, this);
    // The labels are the form's old text lines; the pictures replaced them.
    textWidget->hide();
    graphicsView->show();
    scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    graphicsView->setScene(scene);
    graphicsView->setFrameShape(QFrame::NoFrame);
    graphicsView->setMinimumSize(10, 10);
    autohide = getSetting(QStringLiteral("autohidePanels")).toString() == QLatin1String("TRUE");
    QTimer::singleShot(1000, this, &CWidgetPassing::startUpdating);
}

CWidgetPassing::~CWidgetPassing()
{
    updateTimer.stop();
}

void CWidgetPassing::startUpdating()
{
    // A placeholder: showing stays false, so the stopped state does not blank it.
    showPassing(QStringLiteral("N.N"), QString(), QStringLiteral("00:00:000"));
    // Saved before RestoreView, which resizes to these values; they are still 0 from the
    // constructor.
    savedWidth = width();
    savedHeight = height();
    RestoreView();
    connect(&updateTimer, &QTimer::timeout, this, &CWidgetPassing::updateView, Qt::UniqueConnection);
    updateTimer.start(200);
}

void CWidgetPassing::RestoreView()
{
    graphicsView->show();
    resize(savedWidth, savedHeight);
    if (display)
    {
        display->ShowSplitterHandles();
        display->RestoreSplitters();
    }
}

void CWidgetPassing::autoFit()
{
    showPassing(shownName, shownNumber, shownLapTime);
}

void CWidgetPassing::resizeEvent(QResizeEvent*)
{
    showPassing(shownName, shownNumber, shownLapTime);
}

void CWidgetPassing::showPassing(const QString& nameText, const QString& number, const QString& lapTime)
{
    // Deletes the old picture items, which the scene owns.
    scene->clear();
    const bool inverted = !lightTheme;
    // The panel counts as a strip when a third of its width, in whole numbers, exceeds its height:
    // 603 by 200 gives 201 and one line, 602 by 200 gives 200 and two. One line leaves the name
    // out.
    const bool oneLine = width() / 3 > height();
    graphicsView->resetTransform();
    if (oneLine)
    {
        const QImage picture = textToPixmap(number + QLatin1Char(' ') + lapTime, 100, false, inverted).toImage();
        QGraphicsPixmapItem* item = scene->addPixmap(QPixmap::fromImage(picture));
        item->setPos(0, 0);
        scene->setSceneRect(0, 0, picture.width(), picture.height());
    }
    else
    {
        const int lineHeight = graphicsView->height() / 2;
        QImage top = textToPixmap(nameText, lineHeight, true, inverted).toImage();
        const QImage bottom = textToPixmap(number + QLatin1Char(' ') + lapTime, lineHeight, true, inverted).toImage();
        // Measured before the name shrinks, so the scene keeps the full size. With a name of 200
        // by 50 and a time of 300 by 50 the scene is 300 by 100; the name becomes 160 by 40 at x
        // 70, and the time starts at x 0, y 50.
        const int sceneWidth = qMax(top.width(), bottom.width());
        const int sceneHeight = top.height() + bottom.height();
        // The name at 80 % of the time's size, so that the time reads first.
        top = top.scaled(int(top.width() * 0.8), int(top.height() * 0.8), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        QGraphicsPixmapItem* topItem = scene->addPixmap(QPixmap::fromImage(top));
        topItem->setPos(sceneWidth / 2 - top.width() / 2, 1.0);
        QGraphicsPixmapItem* bottomItem = scene->addPixmap(QPixmap::fromImage(bottom));
        bottomItem->setPos(sceneWidth / 2 - bottom.width() / 2, sceneHeight / 2);
        scene->setSceneRect(0, 0, sceneWidth, sceneHeight);
    }
    graphicsView->fitInView(scene->sceneRect(), Qt::KeepAspectRatio);
    // A strip of a panel reads better a little taller.
    if (oneLine && height() <= 19)
        graphicsView->scale(1.0, 1.3);
    // Compared before the fields are overwritten, so a redraw of the same texts after a resize is
    // not stamped.
    if (BenchStamping() && (nameText != shownName || number != shownNumber || lapTime != shownLapTime))
        BenchStamp("panel", (nameText + QLatin1Char('|') + number + QLatin1Char('|') + lapTime).toStdString());
    shownName = nameText;
    shownNumber = number;
    shownLapTime = lapTime;
}

void CWidgetPassing::updateView()
{
    unsigned runState = 0;
    int flag = 0;
    {
        CEnterScope hold(*raceState, "CWidgetPassing::updateView");
        runState = raceState->runState;
        flag = raceState->flag;
    }
    if (runState == CRaceState::Stopped)
    {
        // Blanks the panel once at the end of a run. seenTimes and lastShownTime are kept, so
        // unchanged records left in the list are not shown again.
        if (showing)
            showPassing(QString(), QString(), QString());
        showing = false;
    }
    else
    {
        const unsigned count = raceState->GetLapRecords(records);
        for (unsigned i = 0; i < count; ++i)
        {
            const CLapRecord& record = records[i];
            const unsigned long long t = record.time;
            unsigned long long& seen = seenTimes.ElementAt(i);
            if (seen == t)
                continue;
            // Marked before the filters, so a record they reject is not considered again until its
            // time changes.
            seen = t;
            if (record.location != 0)
                continue;
            // The limit itself is still inside the gap, and earlier times are dropped too: after
            // 10000, a time of 13000 is dropped and 13001 is taken. A lastShownTime of 0 means
            // none was taken yet and lets the first one through.
            if (lastShownTime != 0 && t <= lastShownTime + kPassingGapMs)
                continue;
            const QString lapText = toQString(CDateTime(record.laptime).toString(CString("(mm:)ss:zzz")));
            if (record.laptime == 0)
            {
                // A passing without a lap time is not shown but still opens the gap, so one that
                // follows within 3 s is dropped.
                lastShownTime = t;
                continue;
            }
            QString numberText = toQString(record.competitor.number);
            if (!numberText.isEmpty())
                numberText += QLatin1Char(' ');
            // "Max" and "Muster" give "M.Muster"; with one part missing the other stands alone,
            // and with neither the name is empty.
            const QString first = toQString(record.competitor.firstname);
            const QString surname = toQString(record.competitor.surname);
            QString nameText;
            if (first.isEmpty())
                nameText = surname;
            else if (surname.isEmpty())
                nameText = first;
            else
                nameText = first.left(1) + QLatin1Char('.') + surname;
            showing = true;
            showPassing(nameText, numberText, lapText);
            lastShownTime = t;
        }
    }
    if (!autohide)
        return;
    // A flag other than FlagClear counts as not racing, so the panel gives way while it is set.
    const bool racing = runState == CRaceState::Running && flag == CEvent::FlagClear;
    if (hidden)
    {
        // showing outlives a flag but not a stop: after a flag the panel returns at once, after a
        // stop it waits for the next passing.
        if (racing && showing)
        {
            qDebug("Autorestore");
            RestoreView();
            hidden = false;
        }
    }
    else if (!racing)
    {
        qDebug("Autohide");
        hidden = true;
        // Size and splitters are stored before the view is hidden and the panels collapse, since
        // RestoreView needs the open layout.
        savedWidth = width();
        savedHeight = height();
        if (display)
            display->StoreSplitters();
        graphicsView->hide();
        if (display)
            display->CollapseAutohidePanels();
    }
}
