#pragma once
// Asks for a registration number (up to ten digits) and writes it into the caller's number on
// Find; Cancel leaves the number as it was. Borrows the number, which outlives it. GUI thread
// only.

#include <QDialog>

class QLineEdit;

class CSelectRegId : public QDialog
{
    Q_OBJECT

public:
    CSelectRegId(QWidget* parent, unsigned* result);

    unsigned* result() const { return m_result; }

private slots:
    void on_findButton_clicked();
    void on_cancelButton_clicked();

private:
    unsigned* m_result; // not owned
    QLineEdit* m_edit;
};
