/*
 * Polls the race state and paints each row as one pixmap of the label's size. A one-second single
 * shot starts the 500 ms timer; each tick compares a change key and, when it moved or redrawAll is
 * set, fetches the records and passes the rows to drawRow. numberWidth and maxNameWords carry the
 * fit from row to row, so that columns and name lengths agree; a new run or a resize resets both.
 * rowTexts remembers what a row said, to skip painting it again.
 */
#include "display/panels/CWidgetTop.h"

#include "common/base/CCriticalSection.h"
#include "common/base/CDateTime.h"
#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/base/QuickSort.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"
#include "common/race/CRunType.h"
#include "common/widgets/QtConvert.h"
#include "display/TextPicture.h"
#include "display/panels/RaceStateChangeKey.h"
#include "display/panels/UnknownKart.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QtDebug>

namespace
{
QString timeText(unsigned long long ms, const char* pattern)
{
    CDateTime time;
    time.SetMsTime(ms);
    return toQString(time.toString(CString(pattern)));
}

// Drops the last character, both halves of a surrogate pair together.
void dropLastCharacter(QString& text)
{
    if (text.size() >= 2 && text.at(text.size() - 1).isLowSurrogate() && text.at(text.size() - 2).isHighSurrogate())
        text.chop(2);
    else
        text.chop(1);
}

// Counts code points, not QChar units, so a letter stored as a surrogate pair counts once, in step
// with dropLastCharacter.
int characterCount(const QString& text)
{
    return text.toUcs4().size();
}

// A row is squeezed sideways no narrower than this before its name goes.
const double kNarrowestSqueeze = 0.6;
} // namespace

CWidgetTop::CWidgetTop(CAppFolders* folders, CRaceState* raceState, int rowCount, bool previousMode, bool hideNumber,
                       QWidget* parent)
    : CBaseWidget(folders, parent), lastRunNumber(99999), raceState(raceState), rowCount(rowCount), numberWidth(0),
      lastUpdateTime(0), redrawAll(true), previousMode(previousMode), hideNumber(hideNumber), updateTimer(),
      maxNameWords(0), rowTexts()
{
    CLogger log("CWidgetTop");
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CWidgetTop"));
    resize(592, 283);
    setWindowTitle(QCoreApplication::translate("CWidgetTop", "Form"));
    setStyleSheet(QString());
    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    verticalLayout_2 = new QVBoxLayout(widget);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 5; ++i)
    {
        QLabel* label = new QLabel(widget);
        label->setObjectName(QStringLiteral("row_%1").arg(i + 1));
        QSizePolicy policy = label->sizePolicy();
        // Ignored in both directions: a label's pixmap counts as its minimum size otherwise, and a
        // row once painted large could not shrink again.
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        policy.setVerticalPolicy(QSizePolicy::Ignored);
        label->setSizePolicy(policy);
        label->setLineWidth(0);
        label->setPixmap(QPixmap(QStringLiteral(":/pictures/BrushedSteel.jpg")));
        label->setScaledContents(true);
        verticalLayout_2->addWidget(label);
        rowLabels[i] = label;
    }
    verticalLayout->addWidget(widget);

    applyColorTheme(folders, this);
    // All five labels exist whatever rowCount is; just the fourth and fifth are hidden, so the
    // first three places keep their share of the height.
    rowLabels[3]->setVisible(rowCount >= 4);
    rowLabels[4]->setVisible(rowCount >= 5);
    QTimer::singleShot(1000, this, &CWidgetTop::StartUpdate);
}

CWidgetTop::~CWidgetTop()
{
    updateTimer.stop();
}

QLabel* CWidgetTop::row(int index) const
{
    return index >= 0 && index < 5 ? rowLabels[index] : nullptr;
}

void CWidgetTop::StartUpdate()
{
    qDebug("CWidgetTop::StartUpdate");
    redrawAll = true;
    lastUpdateTime = 0;
    rowTexts.clear();
    // The unique connection keeps a second call from making every tick run UpdateView twice.
    connect(&updateTimer, &QTimer::timeout, this, &CWidgetTop::UpdateView, Qt::UniqueConnection);
    updateTimer.start(500);
}

void CWidgetTop::resizeEvent(QResizeEvent*)
{
    CLogger log("resizeEvent");
    // Both fits were measured for the old row size. Before StartUpdate has run, nothing is drawn
    // here; the first tick does it.
    maxNameWords = 0;
    numberWidth = 0;
    redrawAll = true;
    if (updateTimer.isActive())
        UpdateView();
}

void CWidgetTop::UpdateView()
{
    // Returning before the key is stored means that a change made while the panel is hidden is
    // still found by the first tick after it is shown.
    if (!isVisible())
        return;
    unsigned long long updateTime = 0;
    unsigned runNumber = 0;
    int sorting = 0;
    {
        // Key, run number and sorting are read under one lock and so belong together. The records
        // are fetched later; if the state changes in between, the older key is the one stored, and
        // the next tick sees a difference and draws again.
        CEnterScope hold(*raceState, "CWidgetTop::UpdateView");
        // Not the time a received state was written: a state fed by an RMonitor stream has none.
        updateTime = RaceStateChangeKey(*raceState);
        runNumber = raceState->runNumber;
        sorting = raceState->runType.sorting;
    }
    if (updateTime == lastUpdateTime && !redrawAll)
        return;
    CLogger log("UpdateView");

    if (static_cast<int>(runNumber) != lastRunNumber)
    {
        lastRunNumber = static_cast<int>(runNumber);
        maxNameWords = 0;
        numberWidth = 0;
        for (QLabel* label : rowLabels)
            clearLabel(label);
        redrawAll = true;
    }

    CArray<CLapRecord> records;
    raceState->GetLapRecords(records);
    if (previousMode && records.count > 0)
    {
        // Changes the local array, not the race state: the records get the last-passing order here
        // while the run keeps its own sorting.
        for (unsigned i = 0; i < records.count; ++i)
            records[i].sorting = CRunType::LastPassing;
        QuickSort(records, 0, static_cast<int>(records.count) - 1);
    }

    for (int i = 0; i < rowCount && i < 5; ++i)
    {
        const unsigned index = static_cast<unsigned>(i);
        CLapRecord& record = records.ElementAt(index); // empty records fill up to the row
        // From here on pos is the place on this panel, counted from 0; drawRow uses it as the
        // index into rowTexts.
        record.pos = index;
        while (rowTexts.size() <= i)
            rowTexts.append(QString());
        // A record without a time stamp leaves a row that already has a text as it is, unless
        // everything is to be redrawn.
        if (record.timestamp == 0 && !redrawAll && !rowTexts.at(i).isEmpty())
            continue;
        QLabel* label = rowLabels[i];
        // Clearing the text of a row that is not visible makes sure that it differs from the new
        // one, and is painted, at the next update that finds the row visible.
        if (i < 3 || label->isVisible())
            drawRow(records, index, label, sorting);
        else
            rowTexts[i].clear();
    }

    redrawAll = false;
    lastUpdateTime = updateTime;
}

// Paints one row in stages: choose the texts, measure the number column, cut the name to the words
// that fit, squeeze the pictures if they are still too wide, then compose them. The order matters,
// as each stage works with the widths left by the one before.
void CWidgetTop::drawRow(CArray<CLapRecord>& records, unsigned index, QLabel* label, int sorting)
{
    CLapRecord& record = records.ElementAt(index);
    label->setMargin(0);
    const int W = label->geometry().width();
    const int H = label->geometry().height();
    // A label without a size would give a null pixmap, on which no painter can work.
    if (W <= 0 || H <= 0)
        return;
    QPixmap picture(W, H);
    picture.fill(lightTheme ? Qt::white : Qt::black);
    // An empty place is background, before the first run too: a sample row would read as a
    // competitor.
    if (!record.competitor.HasData())
    {
        if (index < 5)
            paintedNames[index].clear();
        label->setPixmap(picture);
        return;
    }

    QString time;
    // In a best-lap run the first row shows its best lap and the others their gap with a plus
    // sign. Any other sorting, and the previous mode, shows the lap time in every row.
    if (previousMode || sorting != CRunType::BestLap)
        time = timeText(record.laptime, "(m:)ss:zzz");
    else if (index == 0)
        time = timeText(record.bestlaptime, "(m:)ss:zzz");
    else
        time = timeText(static_cast<unsigned int>(record.diff), "+(m:)ss:zzz");

    const QString number =
        !hideNumber && record.competitor.number.IsNotEmpty() ? toQString(record.competitor.number) : QString();
    // The surname tells competitors apart: it is kept whole as long as it fits squeezed.
    int surnameWords = 1;
    QString name;
    if (IsUnknownKart(record.competitor))
        name = toQString(record.competitor.transponder_1);
    else if (W > 299)
    {
        // Only rows of 300 pixels or more get the full name. A surname of three words such as "van
        // der Berg" sets surnameWords to 3, and the cutting below then spares the first three
        // words of the name.
        name = toQString(record.competitor.GetName(false).toUpper());
        const QString surname = toQString(record.competitor.surname.Trim());
        if (!surname.isEmpty())
            surnameWords = surname.split(QLatin1Char(' ')).size();
    }
    else
        name = toQString(record.competitor.GetShortName().toUpper());

    const bool inverted = !lightTheme;
    if (!hideNumber)
    {
        // Measured over all the rows shown, not just this one, so that the names start at the same
        // x. Shorter numbers are skipped, while those of equal length are measured too, since
        // digits can differ in width: of "7", "12" and "88" the wider of the last two counts.
        numberWidth = 0;
        int longest = 0;
        const unsigned last = qMin(records.count, static_cast<unsigned>(rowCount));
        for (unsigned k = 0; k < last; ++k)
        {
            const QString other = toQString(records[k].competitor.number);
            if (other.size() < longest)
                continue;
            longest = other.size();
            const QPixmap measured = textToPixmap(other, H, false, inverted);
            if (measured.width() >= numberWidth)
                numberWidth = measured.width();
        }
        const unsigned x = static_cast<unsigned>(textToPixmap(QStringLiteral("X"), H, false, inverted).width());
        // Adds a gap taken from the width of an "X": at 40 pixels it is 20 * 0.75 = 15.
        numberWidth = numberWidth + static_cast<int>((x / 2) * 0.75);
    }

    QStringList words = name.split(QLatin1Char(' '));
    if (maxNameWords != 0)
    {
        // Applies the word count found earlier, but never cuts into the surname. The empty words
        // added next keep the count from sinking: with a count of 2, "SMITH" stays a list of two,
        // so fitted comes out as 2 and the next row may still show two words.
        while (words.size() > qMax(maxNameWords, surnameWords))
            words.removeLast();
        while (words.size() < maxNameWords)
            words.append(QString());
        name = words.join(QLatin1Char(' '));
    }

    // A full redraw skips the comparison, because the row must be painted again even if its text
    // is the same, as after a resize.
    if (!redrawAll)
    {
        const QString text = number + name + time;
        const int position = static_cast<int>(record.pos);
        while (rowTexts.size() <= position)
            rowTexts.append(QString());
        if (rowTexts.at(position) == text)
        {
            qDebug().noquote() << QStringLiteral("TOP: Do not update: ") + number + name + time;
            return;
        }
        rowTexts[position] = text;
    }

    QPixmap namePicture = textToPixmap(name, H, true, inverted);
    QPixmap timePicture = textToPixmap(time, H, true, inverted);
    QPixmap numberPicture = hideNumber ? QPixmap() : textToPixmap(number, H, true, inverted);

    // Words go from the end down to the surname; the surname is squeezed before it is cut: only
    // when it does not fit at the narrowest squeeze do its words, then its characters down to
    // three, go.
    int fitted = 0;
    double total = 0;
    for (;;)
    {
        if (words.isEmpty())
        {
            fitted = 0;
            break;
        }
        // Three characters are the floor: such a name is taken without measuring, and the squeeze
        // below deals with what is still too wide.
        if (words.size() == 1 && characterCount(words.first()) <= 3)
        {
            fitted = 1;
            break;
        }
        total = numberWidth + 1.1 * namePicture.width() + timePicture.width();
        // With W = 600, number 80, name 400 and time 200, the total is 80 + 440 + 200 = 720. While
        // there are words beyond the surname the room is 600, so one goes; for the surname alone
        // the room is 1000, so it stays whole and is later squeezed to 600 / 720 = 0.83.
        const double room = words.size() > surnameWords ? W : W / kNarrowestSqueeze;
        if (total <= room)
        {
            fitted = words.size();
            break;
        }
        if (words.size() == 1)
        {
            dropLastCharacter(words.first());
            name = words.first();
        }
        else
        {
            words.removeLast();
            name = words.join(QLatin1Char(' '));
        }
        namePicture = textToPixmap(name, H, true, inverted);
    }
    if (fitted != 0)
        maxNameWords = fitted;
    // Computed again because the loop can end at the three-character floor, before the last cut
    // was measured.
    total = numberWidth + 1.1 * namePicture.width() + timePicture.width();

    int column = numberWidth;
    bool centred = false;
    if (total > W)
    {
        const int T = timePicture.height();
        double scale = 0;
        // The name goes when the row area is narrower than one and a half times its height, or
        // when the squeeze would pass the limit. Number and time then share the width, and scale
        // may exceed 1: W = 200 with 60 and 100 gives 200 / 161.1 = 1.24. The 1.1 stands for the
        // one-pixel blank with its margin.
        if (widget->height() * 1.5 > widget->width() || W / total < kNarrowestSqueeze)
        {
            QPixmap blank(1, namePicture.height());
            blank.fill(lightTheme ? Qt::white : Qt::black);
            namePicture = blank;
            scale = W / (1.1 + numberWidth + timePicture.width());
            centred = true;
        }
        else
            scale = W / total;
        // Reached only once the name is gone, as the other branch scales by at least 0.6. Now the
        // time goes too and the number fills the row; without a number only the background is
        // left.
        if (scale < 0.5)
        {
            QPixmap blank(1, T);
            blank.fill(lightTheme ? Qt::white : Qt::black);
            timePicture = blank;
            if (numberWidth == 0)
            {
                if (index < 5)
                    paintedNames[index].clear();
                label->setPixmap(picture);
                return;
            }
            scale = static_cast<double>(W) / numberWidth;
        }
        // Only the widths follow the scale; all heights become that of the time picture. A hidden
        // number is a null pixmap and is passed over.
        for (QPixmap* p : {&numberPicture, &timePicture, &namePicture})
            if (p->width() > 0)
                *p = p->scaled(static_cast<int>(p->width() * scale), T, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        column = static_cast<int>(numberWidth * scale);
    }

    if (index < 5)
        paintedNames[index] = namePicture.width() > 1 ? name : QString();
    {
        // The block ends the painter before the picture is handed to the label.
        QPainter painter(&picture);
        if (!numberPicture.isNull())
        {
            const int x = centred ? column / 2 - numberPicture.width() / 2 : 0;
            painter.drawPixmap(x, (H - numberPicture.height()) / 2, numberPicture);
        }
        painter.drawPixmap(column, (H - namePicture.height()) / 2, namePicture);
        painter.drawPixmap(W - timePicture.width(), (H - timePicture.height()) / 2, timePicture);
    }
    label->setPixmap(picture);
}
