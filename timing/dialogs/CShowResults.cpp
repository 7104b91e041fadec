/*
 * Decodes a stored run, shows its lap records as table rows and, on acceptance, builds new records
 * from the rows and serialises the run over the caller's bytes. A list of links runs parallel to
 * the table, each entry holding the full record behind its row, and the slots for moves, removals
 * and insertions keep the two in step. If the bytes did not read, setup stops early and exec()
 * returns at once.
 */
#include "timing/dialogs/CShowResults.h"

#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/LayoutHelpers.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "timing/printing/PrintJobs.h"

#include "ui_CShowResults.h"

namespace
{

// Compares with the exact text TRUE, so "true" or "1" counts as false.
bool SettingIsTrue(const char* key)
{
    return getSetting(QString::fromLatin1(key)).toString() == QStringLiteral("TRUE");
}

} // namespace

CShowResults::CShowResults(QWidget* parent, QWidget* owner_, CByteArray* data_, const CRow& columns,
                           const CComboItems& comboItems)
    : QDialog(parent), owner(owner_), data(data_), ui(new Ui::CShowResults)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CShowResults"));
    ui->setupUi(this);

    // Having no bytes at all is not an error: the run stays as constructed and the view opens.
    // Only bytes that fail to read stop the setup, leaving the table unfilled and its signals
    // unconnected.
    if (data->count != 0)
    {
        CStream stream(*data, 0);
        if (!race.Read(stream))
        {
            // A run that does not read is never written over.
            readOk = false;
            CLogger log("CShowResults");
            log.LogError(CString("The stored run of % bytes does not read").Arg(data->count));
            showWarning(this, tr("Error"), tr("Invalid race data?"));
            return;
        }
    }
    CRows rows = race.toRows(0);
    CArray<CLapRecord> records;
    race.GetLapRecords(records);
    // Links pair with rows by index, which relies on toRows() and GetLapRecords() giving the
    // records in the same order.
    links.resize(records.count);
    for (unsigned i = 0; i < records.count; ++i)
    {
        links[i].hasRecord = true;
        links[i].record = records.data[i];
    }

    CTableEditor* results = ui->results;
    results->SetColumns(columns);
    results->SetComboItems(comboItems);
    // Filled before RowInserted is connected below: links already covers these rows, and a signal
    // for them would add empty links.
    results->InsertRows(rows);
    results->ShowAcceptPanel(true);
    results->ShowMoveItems(true);

    connect(results, SIGNAL(Print(QString, QString)), this, SLOT(QuickPrint(QString, QString)));
    connect(results, SIGNAL(editorAccepted()), this, SLOT(accept()));
    connect(results, SIGNAL(editorClosed()), this, SLOT(close()));
    connect(results, SIGNAL(MoveUp(int)), this, SLOT(MoveUp(int)));
    connect(results, SIGNAL(MoveDown(int)), this, SLOT(MoveDown(int)));
    // Rows the official deletes or adds take their links along.
    connect(results, &CTableEditor::RowRemoved, this, &CShowResults::rowRemoved);
    connect(results, &CTableEditor::RowInserted, this, &CShowResults::rowInserted);

    setWindowState(windowState() | Qt::WindowMaximized);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    results->SetTitle(toQString(race.GetRaceTitle(true, true, true)));
    // Links are found by row index, so a sort would put rows over other rows' records.
    results->EnableSorting(false);
    applyLayoutSettings(this, QStringList());
}

CShowResults::~CShowResults()
{
    delete ui;
}

int CShowResults::exec()
{
    if (!readOk)
        return QDialog::Rejected;
    return QDialog::exec();
}

CTableEditor* CShowResults::table() const
{
    return ui->results;
}

// Removal takes two steps: rowRemoved() marks a link, and this drops the marked ones once the
// counts agree. With 10 links, 2 of them marked, and 10 rows still in the table, 10 - 2 is not 10,
// so the marks stay and the indexes still fit; at 8 rows they are dropped. rowInserted() passes 1
// because the table already counts the new row: 10 - 2 + 1 is 9.
void CShowResults::settleLinks(unsigned extra)
{
    size_t removed = 0;
    for (const SLink& link : links)
        removed += link.removed ? 1 : 0;
    if (removed == 0 || links.size() - removed + extra != ui->results->GetRowCount())
        return;
    std::vector<SLink> kept;
    kept.reserve(links.size() - removed);
    for (SLink& link : links)
        if (!link.removed)
            kept.push_back(std::move(link));
    links.swap(kept);
}

void CShowResults::rowRemoved(int index, CRow&)
{
    settleLinks(0);
    // The table tells of each row of one removal before it lets any go, by its index then.
    if (index >= 0 && size_t(index) < links.size())
        links[size_t(index)].removed = true;
}

void CShowResults::rowInserted(int index, CRow&)
{
    settleLinks(1);
    // A negative index, or one past the end, appends. The new link has no record, so accept()
    // builds that row's record from its cells alone.
    const size_t at = index < 0 ? links.size() : std::min(size_t(index), links.size());
    links.insert(links.begin() + std::ptrdiff_t(at), SLink());
}

void CShowResults::swapLinks(int a, int b)
{
    settleLinks(0);
    if (a < 0 || b < 0 || size_t(a) >= links.size() || size_t(b) >= links.size())
        return;
    std::swap(links[size_t(a)], links[size_t(b)]);
}

void CShowResults::MoveUp(int row)
{
    // The run's own record moves first; if the run refuses, table and links stay as they are.
    // Otherwise all three must make the same swap.
    if (row < 0 || !race.MoveLapRecordUp(unsigned(row)))
        return;
    ui->results->SwapRows(row, row - 1, CString("pos"));
    swapLinks(row, row - 1);
    ui->results->SelectRow(row - 1, false);
}

void CShowResults::MoveDown(int row)
{
    if (row < 0 || !race.MoveLapRecordDown(unsigned(row)))
        return;
    ui->results->SwapRows(row, row + 1, CString("pos"));
    swapLinks(row, row + 1);
    ui->results->SelectRow(row + 1, false);
}

void CShowResults::accept()
{
    CLogger log("CShowResults::accept");
    settleLinks(0);
    CRows rows = ui->results->GetRows();
    // If the counts differ, an index no longer surely names its record, so rows are rebuilt from
    // their cells rather than given another competitor's laps.
    const bool linked = links.size() == rows.GetCount();
    if (!linked)
        log.LogError(CString("% rows for % records: every row starts afresh").Arg(rows.GetCount()).Arg(unsigned(links.size())));
    CArray<CLapRecord> records;
    for (unsigned i = 0; i < rows.GetCount(); ++i)
    {
        CRow& shown = rows[i];
        CLapRecord record;
        CRow row;
        if (linked && links[i].hasRecord)
        {
            // The record's own row under the shown cells: columns the table does not show
            // keep what the record holds.
            record = links[i].record;
            row = record.toRow();
            for (unsigned c = 0; c < shown.GetCount(); ++c)
            {
                const CColumn& cell = shown.GetColumn(int(c));
                if (cell.GetName().IsNotEmpty())
                    row[cell.GetName()] = cell.GetValue();
            }
        }
        else
        {
            row = shown;
        }
        record.fromRow(row);
        // Appended in table order, which is how moves by hand reach the stored run.
        records.Append(record, 1);
    }
    race.SetLapRecords(records);
    const CByteArray written = race.toByteArray(0, false);
    if (written.count == 0)
    {
        // The stored run stays as it was, and so does the view.
        log.LogError(CString("The run does not write"));
        showWarning(this, tr("Error"), tr("The run could not be written; nothing was saved."));
        return;
    }
    *data = written;
    close();
}

void CShowResults::QuickPrint(QString title, QString html)
{
    CLogger log("QuickPrint");
    const int printerDefault = getSetting(QStringLiteral("printerDefault")).toInt();
    const int fontSize = getSetting(QStringLiteral("printerFontSize")).toInt();
    const bool pdf = SettingIsTrue("printToPdf");
    const bool preview = SettingIsTrue("printPreview");
    const bool showOptions = printerDefault == 0 ? SettingIsTrue("printShowOptions") : false;
    // The job gets the run as the dialog holds it, moves included; edited cells enter that run
    // only in accept().
    std::unique_ptr<CPrintJob> job = createPrintJob(this, owner, &race, QString(), title, QString(), QString());
    job->printDocument(false, printerDefault != 0 || showOptions, preview, pdf, fontSize, html);
}

void ShowStoredRunResults(QWidget* parent, QWidget* owner, CByteArray& data, const CRow& columns,
                          const CComboItems& comboItems)
{
    CShowResults dialog(parent, owner, &data, columns, comboItems);
    if (!dialog.runRead())
        return;
    dialog.setModal(true);
    dialog.show();
    execDialog(&dialog);
}
