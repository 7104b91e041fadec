/*
 * Shows stored print values in the dialog's widgets and writes them back only when the print
 * button is clicked; cancelling leaves the store as it was. The getters read the widgets live, so
 * they also serve storeSettings(). setupUi() creates the widgets and connects the on_..._clicked
 * slots by object name, so it must run before loadSettings().
 */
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
    // A stored value out of range is clamped by its spin box.
    form->perRow->setValue(getSetting(QStringLiteral("perRow")).toInt());
    form->gridRowsPerPage->setValue(getSetting(QStringLiteral("gridRowsPerPage")).toInt());
    const int side = getSetting(QStringLiteral("firstSide")).toInt();
    // An index outside the box falls back to the first entry: with two entries, a stored 2 gives
    // 0.
    form->firstSide->setCurrentIndex(side >= 0 && side < form->firstSide->count() ? side : 0);
    // Only the exact text "TRUE" checks the box.
    form->reverseOrder->setChecked(getSetting(QStringLiteral("reverseOrder")).toString() == QLatin1String("TRUE"));
}

void CGridPrinterForm::on_cancel_clicked()
{
    reject();
}

void CGridPrinterForm::on_print_clicked()
{
    storeSettings();
    accept();
}

void CGridPrinterForm::storeSettings()
{
    setSetting(QStringLiteral("perRow"), perRow());
    setSetting(QStringLiteral("gridRowsPerPage"), gridRowsPerPage());
    setSetting(QStringLiteral("firstSide"), firstSide());
    setSetting(QStringLiteral("reverseOrder"),
               reverseOrder() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}
