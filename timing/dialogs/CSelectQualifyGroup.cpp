/*
 * Shows the form and, when it is accepted, copies the combo box's current text to the caller's
 * string, if one was given.
 */
#include "timing/dialogs/CSelectQualifyGroup.h"

#include "ui_CSelectQualifyGroup.h"

CSelectQualifyGroup::CSelectQualifyGroup(QWidget* parent, QString* name_)
    : QDialog(parent), name(name_), ui(new Ui::CSelectQualifyGroup)
{
    ui->setupUi(this);
}

CSelectQualifyGroup::~CSelectQualifyGroup()
{
    delete ui;
}

void CSelectQualifyGroup::on_buttonBox_accepted()
{
    if (name)
        *name = ui->comboBox->currentText();
}
