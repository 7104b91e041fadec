#pragma once
// The one-line text dialog: shows the caller's text and, on OK, writes the edited text back into
// it; Cancel leaves it as it was. The caller's string must outlive the dialog. GUI thread only.

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QGridLayout;
class QLineEdit;

class CTextEdit : public QDialog
{
    Q_OBJECT

public:
    CTextEdit(QString& text, QWidget* parent = nullptr);
    ~CTextEdit() override;

private slots:
    void on_buttonBox_accepted();

private:
    QString& text; // not owned: the caller's string
    // Children of the dialog.
    QGridLayout* gridLayout;
    QLineEdit* lineEdit;
    QDialogButtonBox* buttonBox;
};
