#include "common/widgets/CGridPrinterForm.h"

#include "common/widgets/Settings.h"

#include "ui_CGridPrinter.h"

CGridPrinterForm::CGridPrinterForm(QWidget* parent) : QDialog(parent), form(new Ui::CGridPrinter)
{
    form->setupUi(this);
    loadSettings();
}

CGridPrinterForm::~CGridPrinterForm()
{
    delete form;
}

int CGridPrinterForm::perRow() const
{
    return form->perRow->value();
}

int CGridPrinterForm::gridRowsPerPage() const
{
    return form->gridRowsPerPage->value();
}

int CGridPrinterForm::firstSide() const
{
    return form->firstSide->currentIndex();
}

bool CGridPrinterForm::reverseOrder() const
{
    return form->reverseOrder->isChecked();
}

void CGridPrinterForm::loadSettings()
{
    // A value never stored keeps the form's default; a stored one out of range is clamped by
    // its spin box.
    const QVariant rows = getSetting(QStringLiteral("perRow"));
    if (rows.isValid())
        form->perRow->setValue(rows.toInt());
    const QVariant perPage = getSetting(QStringLiteral("gridRowsPerPage"));
    if (perPage.isValid())
        form->gridRowsPerPage->setValue(perPage.toInt());
    const QVariant side = getSetting(QStringLiteral("firstSide"));
    if (side.isValid() && side.toInt() >= 0 && side.toInt() < form->firstSide->count())
        form->firstSide->setCurrentIndex(side.toInt());
    const QVariant reverse = getSetting(QStringLiteral("reverseOrder"));
    if (reverse.isValid())
        form->reverseOrder->setChecked(reverse.toString() == QLatin1String("TRUE"));
}

void CGridPrinterForm::on_cancel_clicked()
{
    reject();
}

void CGridPrinterForm::on_print_clicked()
{
    setSetting(QStringLiteral("perRow"), perRow());
    setSetting(QStringLiteral("gridRowsPerPage"), gridRowsPerPage());
    setSetting(QStringLiteral("firstSide"), firstSide());
    setSetting(QStringLiteral("reverseOrder"),
               reverseOrder() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    accept();
}
