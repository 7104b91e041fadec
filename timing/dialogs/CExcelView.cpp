#include "timing/dialogs/CExcelView.h"

#include "ui_CExcelView.h"

#include "common/base/CLogger.h"
#include "common/database/CRows.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/CTableHeader.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "timing/participants/CXlsxReader.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTimer>

namespace
{

// A heading's letters only, folded: "First name", "firstname" and "FIRSTNAME" read alike, and so
// do "Transponder", "transponder_1" and "Transponder#1".
QString HeadingKey(const CString& text)
{
    QString key;
    for (const QChar ch : toQString(text).toCaseFolded())
        if (ch.isLetter())
            key += ch;
    return key;
}

// The column a heading text names, by the column's name before its caption; -1 for none.
int NamedColumn(const CRow& columns, const CString& text)
{
    const QString wanted = HeadingKey(text);
    if (wanted.isEmpty())
        return -1;
    for (int pass = 0; pass < 2; ++pass)
        for (unsigned c = 0; c < columns.GetCount(); ++c)
        {
            const CColumn& column = columns.GetColumn(static_cast<int>(c));
            if (HeadingKey(pass == 0 ? column.GetName() : column.GetCaption()) == wanted)
                return static_cast<int>(c);
        }
    return -1;
}

} // namespace

CExcelView::CExcelView(QWidget* parent, const CRow& columns_, CRows* result_)
    : QDialog(parent), columns(columns_), resultRows(result_), ui(new Ui::CExcelView)
{
    // Every column can take a spreadsheet column, as text.
    for (unsigned i = 0; i < columns.GetCount(); ++i)
    {
        CColumn& column = columns.GetColumn(static_cast<int>(i));
        column.SetHidden(false);
        column.SetEditable(true);
        column.SetAutoIncrement(false);
        // A boolean keeps its kind on assignment: made text first, then emptied.
        column.value.Convert(CVariant::string);
        column.value = CVariant(CString());
    }
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    setWindowState(windowState() | Qt::WindowMaximized);
    CTableEditor* editor = ui->excelWidget;
    // Each section shows its own sheet column, whatever competitor column its box chooses:
    // what is shown under a heading is what the import stores there.
    editor->SetFixedColumns(false);
    editor->SetColumns(columns);
    editor->ShowEditItems(false);
    editor->SetEditable(false);
    editor->EnableSorting(false);
    QTimer::singleShot(500, this, &CExcelView::LoadData);
}

CExcelView::~CExcelView()
{
    delete ui;
}

CTableEditor* CExcelView::GetEditor() const
{
    return ui->excelWidget;
}

void CExcelView::LoadData()
{
    CLogger log("CExcelView::LoadData");
    const QString file = getOpenFileName(this, tr("Open .xlsx file"), QDir::currentPath(),
                                         tr("Excel files (*.xlsx);;All(*)"));
    if (file.isEmpty())
    {
        QTimer::singleShot(500, this, &QWidget::close);
        return;
    }
    // A file that is no readable workbook, or whose sheet breaks off, gives no table: an
    // empty or cut one would only be imported as it stands.
    CXlsxReader reader;
    const bool opened = reader.Open(toCString(file));
    if (!opened || !reader.GetWarning().IsEmpty())
    {
        showWarning(this, tr("Error"), toQString(opened ? reader.GetWarning() : reader.GetError()));
        reject();
        return;
    }
    CRows rows(columns);
    sheetRows.clear();
    // A first row whose every text names a column is the sheet's heading: it is no competitor,
    // and its names are proposed as the column choices.
    std::vector<int> heading;
    bool first = true;
    for (unsigned r = 1; r <= CXlsxReader::kMaxRows; ++r)
    {
        CRow row = columns;
        bool any = false;
        for (unsigned c = 1; c <= CXlsxReader::kMaxColumns; ++c)
        {
            const CString text = reader.Cell(r, c);
            if (text.IsEmpty())
                continue;
            // Wider than the column set: the row grows unnamed columns.
            while (row.GetCount() < c)
                row.Append(CColumn(CString()));
            row.GetValue(static_cast<int>(c - 1)) = CVariant(text);
            any = true;
        }
        if (any && first)
        {
            first = false;
            std::vector<int> named(row.GetCount(), -1);
            bool all = true;
            for (unsigned c = 0; c < row.GetCount() && all; ++c)
            {
                const CString text = row.GetValue(static_cast<int>(c)).toString();
                if (!text.IsEmpty())
                    all = (named[c] = NamedColumn(columns, text)) >= 0;
            }
            if (all)
            {
                heading = named;
                continue;
            }
        }
        if (any)
        {
            rows.AppendMoved(row);
            sheetRows.push_back(r);
        }
    }
    CTableEditor* editor = ui->excelWidget;
    editor->SetData(rows);
    editor->LoadSettings(true);
    for (size_t section = 0; section < heading.size(); ++section)
    {
        QComboBox* combo = editor->GetHeader()->GetCombo(static_cast<int>(section));
        if (heading[section] < 0 || !combo)
            continue;
        editor->GetHeader()->showSection(static_cast<int>(section));
        combo->setCurrentIndex(heading[section]);
    }
    editor->SetTitle(QFileInfo(file).fileName());
}

void CExcelView::on_importCompetitors_clicked()
{
    if (!resultRows)
        return;
    CTableEditor* editor = ui->excelWidget;
    resultRows->RemoveAll();
    resultSheetRows.clear();
    if (resultRows->Header().GetCount() == 0)
        resultRows->SetHeader(columns);
    editor->SaveSettings();
    const int count = static_cast<int>(columns.GetCount());
    for (const QModelIndex& index : editor->GetTableView()->selectionModel()->selectedRows())
    {
        const CRow source = editor->GetRow(index.row());
        CRow row = columns;
        for (unsigned i = 0; i < source.GetCount(); ++i)
        {
            const int section = static_cast<int>(i);
            const int chosen = editor->GetDataColumn(section);
            if (chosen < 0 || chosen >= count || editor->IsColumnHidden(section))
                continue;
            // Every section starts at its own column: an empty cell past the data must not wipe
            // what the operator's choice put there.
            const CVariant& value = source.GetValue(section);
            if (value.toString().IsEmpty())
                continue;
            // In section order: of two sections choosing one column, the right-hand one wins.
            row.GetValue(chosen) = value;
        }
        if (row.HasAnyValue())
        {
            resultRows->Append(resultRows->ConformRow(row));
            const size_t at = static_cast<size_t>(index.row());
            resultSheetRows.push_back(at < sheetRows.size() ? sheetRows[at] : 0);
        }
    }
    if (resultRows->GetCount() == 0)
        return;
    if (askQuestion(this, tr("Question"),
                    tr("Import or update %1 competitor rows?").arg(resultRows->GetCount()),
                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        accept();
}

void CExcelView::on_closeDialog_clicked()
{
    close();
}
