/*
 * Shows a copy of a table's rows, narrows them by what is typed, and leaves the chosen row indexes
 * in selection. SetData or SetRows fills the table before the dialog is shown; only SetData sets
 * the source that the server lookup writes to. The filters hide rows without removing them and
 * sorting is off, so a row index in the picker stays the index in the source. Each way of choosing
 * fills selection first and accepts afterwards.
 */
#include "timing/participants/CSelectCompetitor.h"

#include "common/base/CLogger.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/race/CDriver.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/LayoutHelpers.h"
#include "common/widgets/QtConvert.h"
#include "ui_CSelectCompetitor.h"

namespace
{
CString Text(const CRow& row, const char* name)
{
    // A column the row set lacks gives an empty text, so the filters also work on prepared rows
    // without that column.
    const int at = row.IndexOf(CString(name));
    return at < 0 ? CString() : row.GetValue(at).toString();
}
} // namespace

CSelectCompetitor::CSelectCompetitor(QWidget* parent) : QDialog(parent), ui(new Ui::CSelectCompetitor)
{
    ui->setupUi(this);
    setFusionStyleSheet(this, QString());
    applyLayoutSettings(this, QStringList());
    ui->competitors->SetTitle(tr("Competitors"));
    // The indexes put into selection are used on the source's rows, so the picker must keep the
    // source's order.
    ui->competitors->EnableSorting(false);
    // Stays hidden until SetData provides a source, which the lookup needs for storing what it
    // finds.
    ui->findFromServer->hide();
    connect(ui->competitors, &CTableEditor::DoubleClicked, this, &CSelectCompetitor::DoubleClicked);
    ui->lineEdit->setFocus();
}

CSelectCompetitor::~CSelectCompetitor()
{
    delete ui;
}

CTableEditor* CSelectCompetitor::table() const
{
    return ui->competitors;
}

bool CSelectCompetitor::SetData(CTableEditor* source_)
{
    CLogger log("CSelectCompetitor::SetData");
    source = source_;
    ui->findFromServer->show();
    CTableEditor* competitors = ui->competitors;
    const CRow columns = source->GetColumns();
    competitors->SetColumns(columns);
    competitors->SetSettings(source->GetHeaderState(), false);
    // Cells of this column hold a number, for which the list built here supplies readable names.
    // Each item is "description|uid", so a counter "Box" with uid 7 becomes "Box|7"; the first
    // item, "|0", gives the value 0 an empty name.
    if (columns.IndexOf(CString("fixed_uid")) >= 0)
    {
        CDataBaseHelper* cars = CDataBaseContainer::FindTable(CString("counters"));
        CRows rows;
        CRow filter;
        if (cars && cars->Select(filter, rows, CString("AND")))
        {
            CStringArray items;
            items.Append(CString("|0"), 1);
            for (unsigned i = 0; i < rows.count; ++i)
            {
                const CString item = CString("%|%").Arg(CVariant(Text(rows.data[i], "description")),
                                                        CVariant(Text(rows.data[i], "uid").toUInt64()));
                log.Log(item);
                items.Append(item, 1);
            }
            CComboItems choices;
            choices.Add(CString("fixed_uid"), items);
            competitors->SetComboItems(choices);
        }
    }
    competitors->SetData(source->GetRowsRef());
    // With nothing to pick the dialog is already rejected here, so the caller must test the result
    // before running it.
    if (competitors->GetRowCount() == 0)
    {
        reject();
        close();
        return false;
    }
    return true;
}

bool CSelectCompetitor::SetRows(const CRows& rows)
{
    CTableEditor* competitors = ui->competitors;
    // The columns come from the row set itself. source is not touched, so without an earlier
    // SetData the lookup button stays hidden.
    competitors->SetColumns(rows.Header());
    competitors->SetData(rows);
    if (competitors->GetRowCount() == 0)
    {
        reject();
        close();
        return false;
    }
    return true;
}

void CSelectCompetitor::DoubleClicked(int row, bool& allowEdit)
{
    // The clicked row replaces any earlier choice. allowEdit is an answer to the table: false
    // keeps the double click from starting an edit.
    selection = CArray<unsigned int>();
    selection.Append(static_cast<unsigned int>(row), 1);
    allowEdit = false;
    accept();
}

void CSelectCompetitor::on_pushButton_clicked()
{
    selection = ui->competitors->GetSelectedRowIndexes();
    // Without a selected row the button does nothing and the dialog stays open.
    if (selection.count != 0)
        accept();
}

void CSelectCompetitor::on_cancel_clicked()
{
    reject();
    close();
}

void CSelectCompetitor::on_lineEdit_textChanged(const QString& text)
{
    // Both sides are folded before the comparison, and a match anywhere inside first name, surname
    // or number is enough: "12" shows the numbers 12 and 312. An empty text shows every row.
    const CString key = toCString(text).Folded();
    CTableEditor* competitors = ui->competitors;
    const CRows& rows = competitors->GetRowsRef();
    for (unsigned i = 0; i < rows.count; ++i)
    {
        bool visible = key.IsEmpty();
        for (const char* column : {"firstname", "surname", "number"})
            if (!visible && Text(rows.data[i], column).Folded().Find(key) >= 0)
                visible = true;
        competitors->SetRowVisible(static_cast<int>(i), visible);
    }
}

void CSelectCompetitor::on_regId_textChanged(const QString& text)
{
    const CString key = toCString(text.toLower());
    CTableEditor* competitors = ui->competitors;
    const CRows& rows = competitors->GetRowsRef();
    // Sets the visibility of every row from this field alone, as the name filter does from its
    // own, so the two do not combine: the field edited last decides.
    for (unsigned i = 0; i < rows.count; ++i)
        competitors->SetRowVisible(static_cast<int>(i),
                                   key.IsEmpty() || Text(rows.data[i], "regid").Find(key) >= 0);
}

void CSelectCompetitor::on_findFromServer_clicked()
{
    CLogger log("on_findFromServer_clicked");
    bool number = false;
    // Text that is no number fails the conversion and 0 is not accepted as an id, so both end in
    // the same message.
    const unsigned long long id = ui->regId->text().toULongLong(&number);
    if (!number || id == 0)
    {
        showWarning(this, tr("Information"), tr("Please fill registration ID first!"));
        return;
    }
    // The id is written back from the number, so "007" is looked up, and searched for in the
    // source, as "7".
    const CString idText = CString("%").Arg(static_cast<unsigned long long>(id));
    CDriver competitor;
    competitor.regid = idText;
    if (!competitor.LoadFromServer())
    {
        showWarning(this, tr("Information"), tr("Competitor data not found from the server?"));
        return;
    }
    if (!source)
        return;
    CRow values = competitor.toRow();
    unsigned row = 0;
    // A competitor already in the source is edited in place, which avoids a second row with the
    // same id. If the editor call returns false, the picker stays open with nothing chosen.
    if (source->FindRow(CString("regid"), CVariant(idText), row))
    {
        if (!source->UpdateWithEditor(static_cast<int>(row), values))
            return;
    }
    else
    {
        // The row count before the insert is the index of the new row, provided it is added at the
        // end; it has to be read before InsertWithEditor.
        row = source->GetRowCount();
        if (!source->InsertWithEditor(values))
            return;
    }
    selection.Append(row, 1);
    accept();
}
