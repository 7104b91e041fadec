/*
 * Turns the chosen count into a previewed lap time and, on OK, into the opener's integer.
 */
#include "timing/race/CSplitLapDialog.h"

#include "common/base/CDateTime.h"
#include "common/base/CString.h"
#include "common/widgets/QtConvert.h"

#include "ui_CSplitLapDialog.h"

CSplitLapDialog::CSplitLapDialog(QWidget* parent, unsigned long long lapTime_, int* result_)
    : QDialog(parent), lapTime(lapTime_), result(result_), ui(new Ui::CSplitLapDialog)
{
    ui->setupUi(this);
    // Shows the preview for the form's initial count, before any change signal.
    on_splitter_valueChanged(ui->splitter->value());
}

CSplitLapDialog::~CSplitLapDialog()
{
    delete ui;
}

QString CSplitLapDialog::previewText(unsigned long long lapTime, int n)
{
    // Keeps the division below from dividing by zero.
    if (n <= 0)
        return QString();
    CDateTime part;
    // Whole milliseconds: 61000 split into 3 gives 20333, the remainder dropped.
    part.SetMsTime(lapTime / static_cast<unsigned long long>(n));
    return toQString(part.toString(CString("(mm:)ss:zzz")));
}

void CSplitLapDialog::on_splitter_valueChanged(int n)
{
    ui->laptime->setText(previewText(lapTime, n));
}

void CSplitLapDialog::on_buttonBox_accepted()
{
    if (result)
        *result = ui->splitter->value();
    accept();
}

void CSplitLapDialog::on_buttonBox_rejected()
{
    close();
}
