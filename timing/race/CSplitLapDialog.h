#pragma once
// Asks into how many laps (2 to 10) one recorded lap is split, previewing the resulting lap
// time. The count goes through the opener's pointer on OK only. Owns its form; GUI thread only.

#include <QDialog>

namespace Ui
{
class CSplitLapDialog;
}

class CSplitLapDialog : public QDialog
{
    Q_OBJECT
public:
    // lapTime in milliseconds; result: not owned, the opener's integer, written on OK.
    CSplitLapDialog(QWidget* parent, unsigned long long lapTime, int* result);
    ~CSplitLapDialog() override;

    // The preview of a lap of lapTime split into n: "(mm:)ss:zzz" of lapTime / n.
    static QString previewText(unsigned long long lapTime, int n);

private slots:
    void on_splitter_valueChanged(int n);
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();

private:
    unsigned long long lapTime;
    int* result; // not owned
    Ui::CSplitLapDialog* ui;
};
