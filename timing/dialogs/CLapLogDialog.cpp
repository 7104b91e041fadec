#include "timing/dialogs/CLapLogDialog.h"

#include "common/base/CLogger.h"
#include "common/database/CRows.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/CTableEditorModel.h"
#include "common/widgets/LayoutHelpers.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/WaitCursor.h"
#include "timing/dialogs/CProcessingEvents.h"
#include "timing/printing/PrintJobs.h"

#include "ui_CLapLogDialog.h"

#include <QCoreApplication>
#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTableWidgetItem>

#include <algorithm>
#include <vector>

namespace
{

struct SChartColour
{
    Qt::GlobalColor background;
    Qt::GlobalColor text;
};

// By record sequence number modulo 15: the light grounds take black text, the dark white.
const SChartColour kChartColours[15] = {
    {Qt::green, Qt::black},      {Qt::lightGray, Qt::black}, {Qt::cyan, Qt::black},
    {Qt::magenta, Qt::black},    {Qt::yellow, Qt::black},    {Qt::gray, Qt::black},
    {Qt::red, Qt::black},        {Qt::blue, Qt::white},      {Qt::darkGray, Qt::white},
    {Qt::black, Qt::white},      {Qt::darkRed, Qt::white},   {Qt::darkGreen, Qt::white},
    {Qt::darkBlue, Qt::white},   {Qt::darkCyan, Qt::white},  {Qt::darkMagenta, Qt::white},
};

struct SChartBrushes
{
    QBrush background;
    QBrush text;
};

// The solid brushes of the colours, made once: the cells of a colour share them.
const SChartBrushes& ChartBrushes(unsigned int index)
{
    static const std::vector<SChartBrushes> brushes = [] {
        std::vector<SChartBrushes> made;
        for (const SChartColour& colour : kChartColours)
            made.push_back({QBrush(colour.background, Qt::SolidPattern), QBrush(colour.text, Qt::SolidPattern)});
        return made;
    }();
    return brushes[index];
}

// About a second of entries listed in the table and the chart: more open a progress window.
const unsigned int kEntriesWithoutProgress = 15000;

unsigned int TimelinesPerLap(CRaceState& state)
{
    const unsigned int count = state.GetBestSectorCount();
    return count < 2 ? 1 : count;
}

// The timeline of the passing that made the entry: 0 the start/finish line, n intermediate n.
unsigned int EntryTimeline(const CLapRecord& entry)
{
    return entry.location;
}

} // namespace

// The chart's cells differ in little but their text: a long run's hundreds of thousands of
// cells hold a hundred numbers or so. Fitting the chart asks for each cell's size, which lays
// out its text every time; this delegate keeps each size it measured by what it depends on
// (text, font, alignment, the cell's size) for as long as nothing else can change it, one fit. Cells with more
// than a text (a picture, a check box, a size of their own) are measured every time.
class CChartDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Before each fit: the view's font or style may have changed since the last.
    void forget() { m_sizes.clear(); }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.data(Qt::DecorationRole).isValid() || index.data(Qt::CheckStateRole).isValid() ||
            index.data(Qt::SizeHintRole).isValid())
            return QStyledItemDelegate::sizeHint(option, index);
        const QVariant font = index.data(Qt::FontRole);
        // Wrapped text is measured in the cell's width: the option's size and features count.
        SKey key{index.data(Qt::DisplayRole).toString(), font.isValid() ? qvariant_cast<QFont>(font) : option.font,
                 index.data(Qt::TextAlignmentRole).toInt(), option.rect.size(), int(option.features)};
        auto known = m_sizes.constFind(key);
        if (known != m_sizes.constEnd())
            return known.value();
        const QSize size = QStyledItemDelegate::sizeHint(option, index);
        m_sizes.insert(key, size);
        return size;
    }

private:
    struct SKey
    {
        QString text;
        QFont font;
        int alignment;
        QSize cell;
        int features;
        bool operator==(const SKey& other) const
        {
            return alignment == other.alignment && cell == other.cell && features == other.features &&
                   text == other.text && font == other.font;
        }
        friend uint qHash(const SKey& key, uint seed)
        {
            return qHash(key.text, seed) ^ qHash(key.font, seed) ^
                   uint(key.alignment * 31 + key.features * 7 + key.cell.width() * 131 + key.cell.height());
        }
    };
    mutable QHash<SKey, QSize> m_sizes;
};

CLapLogDialog::CLapLogDialog(CRaceState* raceState, CAppFolders* folders, const CRow& columns,
                             QWidget* parent)
    : QDialog(parent), m_raceState(raceState), m_folders(folders), ui(new Ui::CLapLogDialog)
{
    ui->setupUi(this);
    setFusionStyleSheet(this, QString());
    if (parent)
        connect(ui->laplog, SIGNAL(Print(QString, QString)), parent, SLOT(QuickPrint(QString, QString)));
    setWindowState(windowState() | Qt::WindowMaximized);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);

    ui->tabWidget->setCurrentIndex(0);
    ui->laplog->SetTitle(tr("Lap log"));
    ui->laplog->SetColumns(columns);
    ui->laplog->SetEditable(false);
    ui->laplog->ShowEditItems(false);
    ui->laplog->LoadSettings(false);
    m_chartDelegate = new CChartDelegate(ui->tableWidget);
    ui->tableWidget->setItemDelegate(m_chartDelegate);

    update();
    connect(&m_timer, &QTimer::timeout, this, &CLapLogDialog::update);
    m_timer.start(1000);

    ui->tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    applyLayoutSettings(this, QStringList());
}

CLapLogDialog::~CLapLogDialog()
{
    m_timer.stop();
    ui->laplog->SaveSettings();
    delete ui;
}

CTableEditor* CLapLogDialog::table() const
{
    return ui->laplog;
}

QTableWidget* CLapLogDialog::chart() const
{
    return ui->tableWidget;
}

void CLapLogDialog::clearChart()
{
    ui->tableWidget->setRowCount(0);
    ui->tableWidget->setColumnCount(0);
    m_nextChartRow.count = 0; // growth fills the slots with 0 again
    m_chartTimelines = 0;
}

void CLapLogDialog::growChartColumns(int count, unsigned int timelinesPerLap)
{
    QTableWidget* chart = ui->tableWidget;
    if (count <= chart->columnCount())
        return;
    const int first = chart->columnCount();
    chart->setColumnCount(count);
    for (int c = first; c < count; ++c)
    {
        if (chart->horizontalHeaderItem(c))
            continue;
        const QString header = timelinesPerLap == 1
                                   ? QString("%1").arg(c)
                                   : QString("%1:%2").arg(c / int(timelinesPerLap)).arg(c % int(timelinesPerLap) + 1);
        chart->setHorizontalHeaderItem(c, new QTableWidgetItem(header));
    }
}

void CLapLogDialog::placeInChart(const CArray<CLapRecord>& entries, unsigned int first, unsigned int end,
                                 unsigned int timelinesPerLap, CWorkProgress* progress, unsigned int doneBefore,
                                 bool noteTouched)
{
    QTableWidget* chart = ui->tableWidget;
    // The columns and rows the entries reach are made first, all at once: growing the chart
    // entry by entry would tell its view of every new row and column on its own.
    int columns = chart->columnCount();
    int rows = chart->rowCount();
    {
        std::vector<int> next;
        for (unsigned i = first; i < end; ++i)
        {
            const CLapRecord& entry = entries.data[i];
            const unsigned column = entry.lap * timelinesPerLap + EntryTimeline(entry);
            if (next.size() <= column)
            {
                const size_t had = next.size();
                next.resize(column + 1);
                for (size_t c = had; c <= column; ++c)
                    next[c] = c < m_nextChartRow.count ? m_nextChartRow.data[c] : 0;
            }
            columns = std::max(columns, int(column) + 1);
            rows = std::max(rows, ++next[column]);
        }
    }
    growChartColumns(columns, timelinesPerLap);
    if (rows > chart->rowCount())
        chart->setRowCount(rows);

    for (unsigned i = first; i < end; ++i)
    {
        const CLapRecord& entry = entries.data[i];
        const int column = int(entry.lap * timelinesPerLap + EntryTimeline(entry));
        const int row = m_nextChartRow.ElementAt(unsigned(column))++;
        const CString& number = entry.competitor.number;
        const QString text = toQString(number.IsNotEmpty() ? number : entry.competitor.transponder_1);
        setChartCell(row, column, entry.ruid, text);
        if (noteTouched)
        {
            m_touchedRows.insert(row);
            m_touchedColumns.insert(column);
        }
        if (progress)
            progress->Done(doneBefore + (i - first) + 1);
    }
}

void CLapLogDialog::setChartCell(int row, int column, unsigned int colourNumber, const QString& text)
{
    QTableWidget* chart = ui->tableWidget;
    if (QTableWidgetItem* item = chart->item(row, column))
    {
        item->setText(text);
        return;
    }
    QTableWidgetItem* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const SChartBrushes& brushes = ChartBrushes(colourNumber % 15);
    item->setBackground(brushes.background);
    item->setForeground(brushes.text);
    chart->setItem(row, column, item);
}

void CLapLogDialog::update()
{
    // Step 4 lets pending events run, the timer's among them: a tick in there would take the
    // same entries a second time.
    if (m_updating)
        return;
    m_updating = true;
    struct SDone
    {
        bool& flag;
        ~SDone() { flag = false; }
    } done{m_updating};

    CTableEditor* table = ui->laplog;
    const bool follow = table->IsLastRowSelected();
    if (m_raceState->runNumber != m_runNumberSeen || m_resetRequested)
    {
        m_resetRequested = false;
        table->ClearRows();
        clearChart();
        m_entriesRead = 0;
        m_runNumberSeen = m_raceState->runNumber;
    }

    CArray<CLapRecord> fresh;
    if (m_raceState->GetLapLog(m_entriesRead, fresh) == 0 || fresh.count == 0)
        return;

    setWaitCursor();
    CWaitCursor wait;
    QCoreApplication::processEvents();

    // The first tick of a long run lists hundreds of thousands of entries, each twice.
    CWorkProgress progress(tr("Loading lap log ..."), 2 * fresh.count, 2 * kEntriesWithoutProgress);
    const bool fullLapsOnly = ui->fullLapsOnly->isChecked();
    // The tick's rows go into the table at once: one insertion for the view rather than one a
    // row. Without a header of their own they are fitted to the table's columns once, as the
    // table takes them, and each made row is moved in, not copied.
    {
        CRows rows;
        rows.Grow(fresh.count);
        for (unsigned i = 0; i < fresh.count; ++i)
        {
            const CLapRecord& entry = fresh.data[i];
            progress.Done(i + 1);
            if (fullLapsOnly && EntryTimeline(entry) != 0)
                continue;
            CRow made = entry.toRow();
            rows.ElementAt(rows.count).Swap(made);
        }
        table->GetModel().AppendStoredRows(rows);
    }
    const unsigned int readBefore = m_entriesRead;
    // The first entries of a run size the columns; later ones only widen them.
    table->FitColumnsToContents(readBefore != 0);
    if (readBefore != 0 && follow)
        table->ScrollToBottom();
    m_entriesRead += fresh.count;

    // The timeline count grows with the first sector times of a run: columns laid out for
    // fewer timelines would sit in the wrong place and carry the wrong headers, so the chart
    // is laid out again from the first entry.
    const unsigned int timelines = TimelinesPerLap(*m_raceState);
    QTableWidget* chart = ui->tableWidget;
    if (m_chartTimelines != 0 && m_chartTimelines != timelines)
    {
        clearChart();
        CArray<CLapRecord> all;
        m_raceState->GetLapLog(0, all);
        placeInChart(all, 0, std::min(readBefore, all.count), timelines, nullptr, 0, false);
    }
    const bool laidOut = m_chartTimelines == timelines;
    m_chartTimelines = timelines;
    m_touchedColumns.clear();
    m_touchedRows.clear();
    // The first tick and a new layout fit the whole chart: the cells they touch need no note.
    const bool fitAll = !laidOut || readBefore == 0;
    {
        const bool updates = chart->updatesEnabled();
        chart->setUpdatesEnabled(false);
        placeInChart(fresh, 0, fresh.count, timelines, &progress, fresh.count, !fitAll);
        chart->setUpdatesEnabled(updates);
    }
    // Only the cells of this tick are new: fitting the columns and rows they sit in gives the
    // whole chart's fit without measuring every cell of a long run again.
    m_chartDelegate->forget();
    if (fitAll)
    {
        chart->resizeRowsToContents();
        chart->resizeColumnsToContents();
    }
    else
    {
        for (int row : m_touchedRows)
            chart->resizeRowToContents(row);
        for (int column : m_touchedColumns)
            chart->resizeColumnToContents(column);
    }
}

void CLapLogDialog::on_scrollToBottom_clicked()
{
    ui->laplog->ScrollToBottom();
}

void CLapLogDialog::on_pushButton_clicked()
{
    close();
}

void CLapLogDialog::on_fullLapsOnly_toggled(bool)
{
    // The next tick resets table and chart and reads every entry again with the new setting,
    // also before the first run, whose run number 0 would never differ from the one seen.
    ui->laplog->Clear();
    m_resetRequested = true;
}

QString CLapLogDialog::passingsHtml() const
{
    const QTableWidget* chart = ui->tableWidget;
    QString html = QStringLiteral("<center><table border=1>");
    html += QStringLiteral("<tr>");
    for (int c = 0; c < chart->columnCount(); ++c)
    {
        const QTableWidgetItem* header = chart->horizontalHeaderItem(c);
        html += QStringLiteral("<th><center>");
        if (header)
            html += header->text().toHtmlEscaped();
        html += QStringLiteral("</center></th>");
    }
    html += QStringLiteral("</tr>");
    for (int r = 0; r < chart->rowCount(); ++r)
    {
        html += QStringLiteral("<tr>");
        for (int c = 0; c < chart->columnCount(); ++c)
        {
            html += QStringLiteral("<td><center>");
            if (const QTableWidgetItem* item = chart->item(r, c))
                html += item->text().toHtmlEscaped();
            html += QStringLiteral("</center></td>");
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table></center>");
    return html;
}

void CLapLogDialog::on_printPassings_clicked()
{
    std::unique_ptr<CPrintJob> job =
        createPrintJob(this, parentWidget(), m_raceState, QString(), tr("Passings"), QString(), QString());
    job->printDocument(true, false, true, false, 7, passingsHtml());
}

void CLapLogDialog::on_filter_textEdited(QString text)
{
    CLogger log("on_filter_textEdited");
    const CString f = toCString(text).Folded();
    CTableEditor* table = ui->laplog;
    CRows& rows = table->GetRowsRef();
    const unsigned count = rows.GetCount();
    const CString keys[3] = {CString("firstname"), CString("surname"), CString("number")};
    for (unsigned i = 0; i < count; ++i)
    {
        CString key;
        CRow& row = rows[i];
        for (const CString& name : keys)
        {
            const int at = row.IndexOf(name);
            if (at >= 0)
                key += row.GetValue(at).toString(CString());
        }
        table->SetRowVisible(int(i), f.IsEmpty() || key.Folded().Contains(f));
    }
}

void CLapLogDialog::on_findNumber_textChanged(QString text)
{
    QTableWidget* chart = ui->tableWidget;
    for (int r = 0; r < chart->rowCount(); ++r)
        for (int c = 0; c < chart->columnCount(); ++c)
        {
            QTableWidgetItem* item = chart->item(r, c);
            if (!item)
                continue;
            const bool found = item->text() == text;
            QFont font = item->font();
            font.setWeight(found ? 75 : 50);
            font.setItalic(found);
            font.setUnderline(found);
            item->setFont(font);
            item->setSelected(found);
        }
    m_chartDelegate->forget();
    chart->resizeColumnsToContents();
}

void CLapLogDialog::on_tableWidget_cellClicked(int row, int column)
{
    if (QTableWidgetItem* item = ui->tableWidget->item(row, column))
        ui->findNumber->setText(item->text());
}
