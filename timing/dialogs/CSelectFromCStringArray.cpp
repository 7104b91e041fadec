/*
 * Shows the texts as list rows in array order and, on OK, copies the current row's text into the
 * public result field.
 */
#include "timing/dialogs/CSelectFromCStringArray.h"

#include "common/widgets/QtConvert.h"

#include "ui_CSelectFromCStringArray.h"

CSelectFromCStringArray::CSelectFromCStringArray(QWidget* parent, const CStringArray& items)
    : QDialog(parent), ui(new Ui::CSelectFromCStringArray)
{
    ui->setupUi(this);
    for (unsigned i = 0; i < items.count; ++i)
        ui->listWidget->addItem(toQString(items.data[i]));
}

CSelectFromCStringArray::~CSelectFromCStringArray()
{
    delete ui;
}

void CSelectFromCStringArray::on_buttonBox_accepted()
{
    // Null when no row is current, for example with an empty list.
    const QListWidgetItem* current = ui->listWidget->currentItem();
    if (current)
        selected = toCString(current->text());
}
