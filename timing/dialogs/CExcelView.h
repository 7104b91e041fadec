#pragma once
// The spreadsheet import view: opens an .xlsx workbook, shows its cells (view column i holds
// spreadsheet column i + 1, whatever its header chooses), lets the operator choose per header
// section the competitor column it fills and the rows to take, and on confirmation hands those
// rows, laid out in the column set, to the caller. A first row whose texts all name columns is
// taken as the sheet's heading and proposed as the choices. Borrows the caller's row set; owns its form. GUI thread only.

#include "common/database/CRow.h"

#include <QDialog>

#include <vector>

class CRows;
class CTableEditor;

namespace Ui
{
class CExcelView;
}

class CExcelView : public QDialog
{
    Q_OBJECT
public:
    // columns: the competitor columns; result: filled when the import is confirmed.
    CExcelView(QWidget* parent, const CRow& columns, CRows* result);
    ~CExcelView() override;

    CExcelView(const CExcelView&) = delete;
    CExcelView& operator=(const CExcelView&) = delete;

    CTableEditor* GetEditor() const;
    // The workbook row (from 1) of each row handed to the caller, in the same order.
    const std::vector<unsigned>& GetResultSheetRows() const { return resultSheetRows; }

public slots:
    // Asks for the workbook and shows its current sheet; closes soon when none is chosen.
    void LoadData();
    void on_importCompetitors_clicked();
    void on_closeDialog_clicked();

private:
    CRow columns;
    CRows* resultRows; // not owned: the caller's
    std::vector<unsigned> sheetRows; // the workbook row of each view row
    std::vector<unsigned> resultSheetRows;
    Ui::CExcelView* ui;
};
