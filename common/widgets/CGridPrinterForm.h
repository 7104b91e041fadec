#pragma once
// The starting-grid print dialog's form and its stored values: competitors per row, grid rows
// per page, the side of pole position and the order, kept in the settings store under "perRow",
// "gridRowsPerPage", "firstSide" and "reverseOrder". The printing itself is the printer's; this
// dialog only asks for the values. Owns its form. GUI thread only.

#include <QDialog>

namespace Ui
{
class CGridPrinter;
}

class CGridPrinterForm : public QDialog
{
    Q_OBJECT

public:
    explicit CGridPrinterForm(QWidget* parent = nullptr);
    ~CGridPrinterForm() override;

    int perRow() const;
    int gridRowsPerPage() const;
    // 0 left side, 1 right side.
    int firstSide() const;
    bool reverseOrder() const;

protected slots:
    virtual void on_cancel_clicked();
    // Stores the values, then closes as accepted.
    virtual void on_print_clicked();

protected:
    // The four values into the settings store.
    void storeSettings();

private:
    // An absent key reads as 0 or an empty text, like a stored one: the first use shows the
    // spin boxes' minimums, the left side and no reverse order.
    void loadSettings();

    Ui::CGridPrinter* form;
};
