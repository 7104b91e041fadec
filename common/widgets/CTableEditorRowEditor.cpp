// The table editor's row editor dialog and the Add, Edit and double-click workflows.
// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "common/widgets/CTableEditor.h"

#include "common/base/CLogger.h"
#include "common/database/CDataBaseHelper.h"
#include "common/race/CDriver.h"
#include "common/widgets/CFormEditor.h"
#include "common/widgets/CTableHeader.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QOverwrittenTableView.h"
#include "common/widgets/QtConvert.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

void CTableEditor::LoadCrossReferenceItems()
{
    CArray<CString> names;
    crossReferences.GetKeys(names);
    const CString bar("|");
    for (unsigned k = 0; k < names.count; ++k)
    {
        const SCrossReference* reference = crossReferences.Find(names.data[k]);
        CStringArray list;
        if (reference && reference->table)
        {
            CStringArray columns;
            columns.Append(reference->keyColumn, 1);
            if (reference->displayColumn.IsNotEmpty() && !(reference->displayColumn == reference->keyColumn))
                columns.Append(reference->displayColumn, 1);
            CRow noCondition;
            CRows found;
            if (reference->table->Select(columns, noCondition, found, CString("AND"), true))
            {
                for (unsigned r = 0; r < found.count; ++r)
                {
                    const CRow& record = found.data[r];
                    const CString key = record.GetColumn(0).GetDisplayText();
                    // A display column that is the key column itself was selected once.
                    const CString value = reference->displayIndex < 0 || record.GetCount() < 2
                                              ? key
                                              : record.GetValue(1).toString(CString());
                    if (key.IsEmpty() && value.IsEmpty())
                        continue;
                    const CString item = key + bar + value;
                    bool known = false;
                    for (unsigned i = 0; i < list.count && !known; ++i)
                        known = list.data[i] == item;
                    if (!known)
                        list.Append(item, 1);
                }
            }
        }
        comboItems[names.data[k]] = list;
    }
}

bool CTableEditor::ExecRowEditor(const CRow& row, CRow& result, bool allShown)
{
    QDialog dialog(this);
    dialog.setWindowTitle(QString());
    QVBoxLayout* box = new QVBoxLayout(&dialog);
    CFormEditor* form = new CFormEditor(CFormEditor::GetApplicationFolders(), &dialog);
    form->SetWidgetFactory(widgetFactory1);
    form->SetWidgetFactory2(widgetFactory2);

    QDialogButtonBox* buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    if (!allShown)
    {
        QPushButton* showAll = buttons->addButton(tr("Show all"), QDialogButtonBox::ResetRole);
        connect(showAll, &QPushButton::clicked, &dialog, &QDialog::accept);
    }
    connect(buttons, &QDialogButtonBox::clicked, this, &CTableEditor::RowEditorShowAll);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    LoadCrossReferenceItems();
    QWidget* first = nullptr;
    const int n = form->SetRow(row, comboItems, first);
    if (n >= 16)
    {
        QScrollArea* scroll = new QScrollArea(&dialog);
        scroll->setWidgetResizable(true);
        scroll->setWidget(form);
        box->addWidget(scroll);
    }
    else
    {
        box->addWidget(form);
    }
    box->addWidget(buttons);

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 2 * width(), 600);
    const int screenHeight = area.height();
    const int tallest = int(0.8 * screenHeight);
    dialog.setModal(true);
    dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowMaximizeButtonHint);
    for (;;)
    {
        const int dialogWidth = std::min(area.width() / 2, width());
        const int dialogHeight = n * 25 > tallest ? tallest : n * 25;
        dialog.resize(dialogWidth, dialogHeight);
        dialog.move(dialog.x(), screenHeight / 2 - dialogHeight / 2);
        if (first)
        {
            first->setFocusPolicy(Qt::StrongFocus);
            first->setFocus();
        }
        showAllRequested = false;
        if (execDialog(&dialog) != QDialog::Accepted)
            return false;
        result = form->GetRow();
        if (showAllRequested)
            return true;
        int empty = -1;
        for (unsigned c = 0; c < result.GetCount() && empty < 0; ++c)
        {
            const CColumn& column = result.GetColumn(int(c));
            if (column.GetValue().IsEmpty() && column.IsRequired() && column.IsEditable())
                empty = int(c);
        }
        if (empty >= 0)
        {
            showWarning(this, tr("Error"),
                        tr("Value '%1' can't be empty").arg(toQString(result.GetColumn(empty).GetCaption())));
            continue;
        }
        int badCode = -1;
        for (unsigned c = 0; c < result.GetCount() && badCode < 0; ++c)
        {
            const CColumn& column = result.GetColumn(int(c));
            if (column.IsEditable() && CDriver::IsTransponderColumn(column.GetName()) &&
                !CDriver::IsTransponderCode(column.GetValue().toString(CString())))
                badCode = int(c);
        }
        if (badCode < 0)
            return true;
        const CColumn& column = result.GetColumn(badCode);
        showWarning(this, tr("Error"),
                    tr("Value '%1' of '%2' is no transponder code: a code has digits only, and one "
                       "with other characters never matches a passing")
                        .arg(toQString(column.GetValue().toString(CString())), toQString(column.GetCaption())));
    }
}

bool CTableEditor::ShowRowEditor(const CRow& row, CRow& result)
{
    CRow copy(row);
    const int editableCount = row.CountEditable();
    // With many columns only those the table shows are offered; "Show all" gives the rest.
    if (editableCount > 5)
    {
        const int count = int(copy.GetCount());
        for (int c = 0; c < count; ++c)
            copy.GetColumn(c).SetEditable(false);
        for (int section = 0; section < count; ++section)
        {
            const int column = GetDataColumn(section);
            if (column >= 0 && column < count && !View()->isColumnHidden(section) &&
                row.GetColumn(column).IsEditable())
                copy.GetColumn(column).SetEditable(true);
        }
    }
    if (copy.CountEditable() == editableCount)
        return ExecRowEditor(copy, result, true);
    if (!ExecRowEditor(copy, result, false))
        return false;
    if (!showAllRequested)
        return true;
    // Every column again, with what was typed so far.
    copy = row;
    const CRow definitions = model.GetColumns();
    for (unsigned c = 0; c < copy.GetCount(); ++c)
    {
        CColumn& column = copy.GetColumn(int(c));
        column.GetValue() = result.GetValue(int(c));
        column.SetEditable(definitions.GetColumn(int(c)).IsEditable());
    }
    return ExecRowEditor(copy, result, true);
}

bool CTableEditor::EditRow(unsigned row, CRow& values)
{
    if (row >= GetRowCount())
        return false;
    CRow result;
    if (!ShowRowEditor(values, result))
        return false;
    return model.Update(int(row), values, result, false);
}

bool CTableEditor::EditRow(unsigned row)
{
    if (row >= GetRowCount())
        return false;
    CRow values = model.GetRow(row);
    return EditRow(row, values);
}

bool CTableEditor::UpdateWithEditor(int row, CRow& values)
{
    const bool inRange = row >= 0 && unsigned(row) < GetRowCount();
    CRow stored = inRange ? model.GetRow(unsigned(row)) : CRow();
    values = model.GetRowsRef().ConformRow(values);
    for (unsigned c = 0; c < values.GetCount(); ++c)
    {
        CColumn& column = values.GetColumn(int(c));
        const int at = stored.IndexOf(column.GetName());
        if (column.GetValue().IsEmpty() && at >= 0 && stored.GetValue(at).HasValue())
            column.GetValue() = stored.GetValue(at);
    }
    // The form reads from a copy: "Show all" builds its second form from the row first shown.
    const CRow shown(values);
    if (!ShowRowEditor(shown, values) || values.GetCount() == 0)
        return false;
    bool allowUpdate = true;
    emit AfterRowEditor(row, stored, values, allowUpdate);
    if (!allowUpdate)
        return false;
    if (!model.Update(row, stored, values, true))
        return false;
    View()->setCurrentIndex(model.index(row, 0));
    View()->scrollTo(model.index(row, 0));
    emit AfterModify(row);
    return true;
}

bool CTableEditor::InsertWithEditor(CRow& values)
{
    const CRow shown = model.GetRowsRef().ConformRow(values);
    if (!ShowRowEditor(shown, values) || values.GetCount() == 0)
        return false;
    const int index = int(GetRowCount());
    CRow added(values);
    bool allowUpdate = true;
    emit AfterRowEditor(index, values, added, allowUpdate);
    if (!allowUpdate)
        return false;
    if (!model.Insert(added))
        return false;
    View()->setCurrentIndex(model.index(index, 0));
    View()->scrollTo(model.index(index, 0));
    emit AfterModify(index);
    return true;
}

void CTableEditor::on_Add_clicked()
{
    if (!editable)
        return;
    CRow columns = model.GetColumns();
    CRow row(columns);
    bool done = false;
    bool cancelled = false;
    emit AddRow(columns, row, done, cancelled);
    if (cancelled)
        return;
    if (!done && !ShowRowEditor(columns, row))
        return;
    bool allowUpdate = true;
    emit AfterRowEditor(-1, columns, row, allowUpdate);
    // A row left as the definitions give it is no new row.
    if (row.GetCount() == 0 || !(row != columns) || !allowUpdate)
        return;
    // The owner hears of the row only once it is stored.
    if (!model.Insert(row))
        return;
    const int last = int(GetRowCount()) - 1;
    View()->setCurrentIndex(model.index(last, 0));
    View()->scrollTo(model.index(last, 0));
    emit RowAdded();
}

void CTableEditor::on_Edit_clicked()
{
    if (!editable)
        return;
    const QModelIndexList selected = View()->selectionModel()->selectedRows(0);
    if (selected.count() != 1)
        return;
    const int index = selected.first().row();
    const CRows rows = model.GetRows(selected);
    if (rows.GetCount() != 1)
        return;
    const CRow old = rows.ConformRow(rows.data[0]);
    CRow shown(old);
    CRow changed;
    bool allowEdit = true;
    emit BeforeRowEditor(index, allowEdit);
    if (!allowEdit)
        return;
    emit BeforeRowEditor(index, shown, changed, allowEdit);
    if (!allowEdit)
        return;
    if (!ShowRowEditor(shown, changed))
        return;
    bool allowUpdate = true;
    emit AfterRowEditor(index, shown, changed, allowUpdate);
    if (!allowUpdate)
        return;
    if (model.Update(index, old, changed, true))
        emit AfterModify(index);
}

void CTableEditor::on_tableView_doubleClicked(QModelIndex index)
{
    bool allowEdit = true;
    emit DoubleClicked(index.row(), allowEdit);
    if (allowEdit)
        on_Edit_clicked();
}
