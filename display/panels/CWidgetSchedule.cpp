/*
 * A worker thread polls the web server and replaces scheduleRows; the panel's timer compares that
 * set with its own copy and redraws on a difference. Both sides meet only at scheduleRows, under
 * scheduleLock, and the worker never touches a widget. Drawing turns each entry into one pixmap
 * per label and repeats until the lines share a width. The worker starts inside the panel's
 * constructor, so what it uses must be ready before it and outlive it.
 */
#include "display/panels/CWidgetSchedule.h"

#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/race/CRaceState.h"
#include "common/widgets/QtConvert.h"
#include "display/TextPicture.h"
#include "ui_CWidgetSchedule.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStringList>

#include <algorithm>
#include <atomic>

namespace
{

// Zero means not set. The step is read once, on the worker thread as its body starts, so it has to
// be set before a fetcher is constructed.
std::atomic<int> schedulePort{0};
std::atomic<int> stepMs{0};

// A missing key reads as an empty value.
QString RowText(const CRow& row, const char* key)
{
    const int index = row.IndexOf(CString(key));
    return index < 0 ? QString() : toQString(row.GetValue(index).toString(CString()));
}

int RowInt(const CRow& row, const char* key)
{
    const int index = row.IndexOf(CString(key));
    return index < 0 ? 0 : row.GetValue(index).toInt();
}

} // namespace

void CScheduleUpdate::setPort(int port)
{
    schedulePort = port;
}

void CScheduleUpdate::setStepMs(int ms)
{
    stepMs = ms;
}

CScheduleUpdate::CScheduleUpdate(const CUrl& serverUrl, CRows* rows, CCriticalSection* lock, CRaceState* raceState)
    : CThread(CString("CScheduleUpdate")), scheduleUrl(serverUrl), panelRows(rows), panelLock(lock), httpClient(),
      raceState(raceState)
{
    CLogger scope("CScheduleUpdate");
    scheduleUrl.scheme = CString("http");
    scheduleUrl.path = CString("/web/");
    scheduleUrl.file = CString("schedule.script");
    scheduleUrl.port = schedulePort != 0 ? schedulePort.load() : 8080;
    scheduleUrl.query.Clear();
    scheduleUrl.query[CString("mode")] = CString("remaining");
    Start(false);
}

CScheduleUpdate::~CScheduleUpdate()
{
    // The body uses the client and the URL: it ends before they go.
    Stop();
}

// Counts idle steps up to 61. Starting at 60, the first query comes after one step; a finished
// query, failed or not, sets 0 and the next follows 61 steps later. When the state is not Stopped
// the count goes back to 30, so the state is looked at again after 31 steps.
void CScheduleUpdate::run()
{
    CLogger scope("run");
    const int step = stepMs != 0 ? stepMs.load() : 1000;
    int counter = 60;
    while (KeepRunning())
    {
        if (WaitForStop(step))
            break;
        if (++counter < 61)
            continue;
        // Copied out so that the race state is not locked during the request.
        unsigned runState;
        {
            CEnterScope hold(*raceState, "CScheduleUpdate");
            runState = raceState->runState;
        }
        if (runState != CRaceState::Stopped)
        {
            scope.Log(CString("Not stopped; Do not query schedule"));
            counter = 30;
            continue;
        }
        // The server knows this client again by its session cookie.
        httpClient.sendCookies = httpClient.receivedCookies;
        CByteArray reply;
        if (!httpClient.Open(scheduleUrl, nullptr, 10, 0, false, 100, true, 5) || !httpClient.HttpGet(reply))
            scope.Log(CString("Failed to get schedule: ") + scheduleUrl.toString(true));
        else
        {
            CRows received;
            // Only this thread writes the panel's set, so it may be read unlocked here.
            if (received.fromJson(reply, true) && received != *panelRows)
            {
                CEnterScope hold(*panelLock, "run");
                scope.Log(CString("New schedule rows received: %").Arg(received.GetCount()));
                *panelRows = received;
            }
        }
        httpClient.Close();
        counter = 0;
    }
}

// The fetcher's thread runs before this body does. The row set and the lock are declared ahead of
// the fetcher, so they are built before it and destroyed after it; keep that order in the class.
CWidgetSchedule::CWidgetSchedule(CRaceState* raceState, CAppFolders* folders, const CUrl* serverUrl, int rowCount,
                                 QWidget* parent)
    : CBaseWidget(folders, parent), raceState(raceState), scheduleRows(), shownRows(), updateTimer(), rowWidth(0),
      scheduleLock(), fetcher(*serverUrl, &scheduleRows, &scheduleLock, raceState), ui(new Ui_CWidgetSchedule)
{
    ui->setupUi(this);
    applyColorTheme(folders, this);
    connect(&updateTimer, &QTimer::timeout, this, &CWidgetSchedule::update);
    updateTimer.start(5000);
    QLabel* const rows[] = {ui->row_1, ui->row_2, ui->row_3, ui->row_4, ui->row_5};
    if (rowCount >= 1 && rowCount <= 4)
        for (int i = rowCount; i < 5; ++i)
            rows[i]->hide();
}

CWidgetSchedule::~CWidgetSchedule()
{
    // Neither waits: a request under way ends with its connection, and the fetcher's destructor
    // joins the thread before its client goes.
    fetcher.RequestClientStop();
    fetcher.RequestStop();
    // The thread may still be running here, but it uses only the row set, the locks, the race
    // state and its own client, nothing of the form.
    delete ui;
    ui = nullptr;
}

QLabel* CWidgetSchedule::row(int index) const
{
    QLabel* const rows[] = {ui->row_1, ui->row_2, ui->row_3, ui->row_4, ui->row_5};
    return index >= 0 && index < 5 ? rows[index] : nullptr;
}

void CWidgetSchedule::update()
{
    CEnterScope hold(scheduleLock, "update");
    if (shownRows != scheduleRows)
    {
        CLogger scope("update");
        shownRows = scheduleRows;
        drawRows();
    }
}

void CWidgetSchedule::resizeEvent(QResizeEvent*)
{
    drawRows();
}

// Enters the lock a second time when called from update, which already holds it. rowWidth starts
// at 0 and only grows during the passes, so the loop ends once a pass finds no wider line.
void CWidgetSchedule::drawRows()
{
    CEnterScope hold(scheduleLock, "drawRows");
    rowWidth = 0;
    int previous = 0;
    for (;;)
    {
        ++passes;
        for (int i = 0; i < 5; ++i)
            clearLabel(row(i));
        for (unsigned i = 0; i < 5; ++i)
            drawRow(i, row(static_cast<int>(i)));
        // The first pass finds the widest line, the next draws all at that width, so that the
        // labels scale every line alike.
        if (rowWidth == previous)
            break;
        previous = rowWidth;
    }
}

void CWidgetSchedule::drawRow(unsigned index, QLabel* label)
{
    // Labels of a panel that is not on screen count as invisible too; rowWidth then stays 0 and
    // drawRows ends after one pass.
    if (!label->isVisible())
        return;
    // Past the end of the schedule the entry stays empty, and the label still gets a line in the
    // background colour.
    CRow entry;
    if (index < scheduleRows.GetCount())
        entry = scheduleRows[index];
    const QString pauseText = RowText(entry, "pause");
    const int duration = RowInt(entry, "duration");
    QString leftText;
    bool bold = true;
    if (duration >= 1)
    {
        leftText = RowText(entry, "start");
        bold = false;
    }
    QString rightText = !pauseText.isEmpty()
                            ? pauseText
                            : RowText(entry, "racinggroup") + QLatin1Char(' ') + RowText(entry, "heat");

    const int height = label->height();
    const int width = label->width();
    const QPixmap leftPicture = textToPixmap(leftText, height, bold, !lightTheme);
    QPixmap rightPicture = textToPixmap(rightText, height, bold, !lightTheme);

    // Too wide: leading words go one at a time, a short word that comes first with them.
    QStringList words = rightText.split(QLatin1Char(' '));
    // "Junior B Heat 3" becomes "Heat 3" in one go: with "Junior" gone, "B" is short and goes too
    // before anything is measured again. If that is still too wide, "3" is left. The last word
    // stays however wide it is.
    while (rightPicture.width() > width)
    {
        if (words.size() > 1)
        {
            words.removeFirst();
            if (words.size() > 1 && words.first().size() <= 2)
                continue;
        }
        rightText = words.join(QLatin1Char(' '));
        rightPicture = textToPixmap(rightText, height, bold, !lightTheme);
        if (words.size() <= 1)
            break;
    }

    // The gap is a tenth of the left picture. In a label 200 wide, a left picture of 40 and a
    // right one of 180 need 180 + 44 = 224, so the line is made 224 wide instead of 200.
    const int leftSpace = static_cast<int>(1.1 * leftPicture.width());
    const int needed = static_cast<int>(rightPicture.width() + 1.1 * leftPicture.width());
    const int lineWidth = needed <= width ? width : needed;
    rowWidth = std::max(rowWidth, lineWidth);

    QPixmap line(rowWidth, height);
    line.fill(lightTheme ? Qt::white : Qt::black);
    {
        QPainter painter(&line);
        painter.drawPixmap(0, (height - leftPicture.height()) / 2, leftPicture);
        painter.drawPixmap(leftSpace, (height - rightPicture.height()) / 2, rightPicture);
    }
    label->setPixmap(line);
}

bool CWidgetSchedule::hasRows()
{
    CEnterScope hold(scheduleLock, "hasRows");
    return scheduleRows.GetCount() > 0;
}
