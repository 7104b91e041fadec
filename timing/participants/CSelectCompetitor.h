#pragma once
// Lets the operator pick rows of a participant table (or of a prepared row set); the opener
// reads the chosen row indexes from selection after an accepted exec. It can also look a
// competitor up in the competitor registry by registration ID and update or add it in the
// source table before picking it. Owns its form; the source editor is borrowed. GUI thread only.

#include "common/base/CArray.h"

#include <QDialog>
#include <QString>

class CRows;
class CTableEditor;

namespace Ui
{
class CSelectCompetitor;
}

class CSelectCompetitor : public QDialog
{
    Q_OBJECT
public:
    explicit CSelectCompetitor(QWidget* parent);
    ~CSelectCompetitor() override;

    CSelectCompetitor(const CSelectCompetitor&) = delete;
    CSelectCompetitor& operator=(const CSelectCompetitor&) = delete;

    // A copy of the source's columns, header state and rows; false (the dialog rejected and
    // closed) when it has no rows.
    bool SetData(CTableEditor* source);
    // A copy of the prepared rows; false (rejected and closed) when there are none.
    bool SetRows(const CRows& rows);

    // The picker's own table (rows in the source's order).
    CTableEditor* table() const;

    CTableEditor* source = nullptr; // not owned
    // Row indexes chosen, in the picker's (and so the source's) order.
    CArray<unsigned int> selection;

public slots:
    void DoubleClicked(int row, bool& allowEdit);

private slots:
    void on_pushButton_clicked();
    void on_cancel_clicked();
    void on_lineEdit_textChanged(const QString& text);
    void on_regId_textChanged(const QString& text);
    void on_findFromServer_clicked();

private:
    Ui::CSelectCompetitor* ui;
};
