#pragma once
// Asks for a registration number and writes it into the caller's number when accepted. Not
// built yet: run modally it reports that and returns rejected, the number untouched. Borrows
// the number, which outlives it. GUI thread only.

#include <QDialog>

class CSelectRegId : public QDialog
{
    Q_OBJECT

public:
    CSelectRegId(QWidget* parent, unsigned* result);

    int exec() override;

    unsigned* result() const { return m_result; }

private:
    unsigned* m_result; // not owned
};
