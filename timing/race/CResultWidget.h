#pragma once
// The cell widget of the column that holds a stored run (the run's race state in its stream
// form): "X" in the table, a "Show..." button in the editor that opens the results dialog on
// the run. The column row and the flag lists are process-wide, set once by the main window.
// GUI thread only.

#include "common/base/CByteArray.h"
#include "common/database/CColumn.h"
#include "common/database/CRow.h"
#include "common/widgets/CWidgetFactory.h"

class QGridLayout;
class QPushButton;

class CResultWidget : public CWidgetFactory
{
    Q_OBJECT
public:
    // Opens the results dialog of one stored run and returns when it closes; what the dialog
    // writes into data becomes the widget's value. The program sets it at start; until then
    // showing a run only logs.
    typedef void (*ResultsDialog)(QWidget* parent, QWidget* owner, CByteArray& data,
                                  const CRow& columns, const CComboItems& comboItems);
    static void SetResultsDialog(ResultsDialog dialog);

    // owner: not owned, handed on to the results dialog; may be null.
    CResultWidget(QWidget* owner, QWidget* parent = nullptr, bool editable = false);
    ~CResultWidget() override;

    CWidgetFactory* createWidget(QWidget* parent) override;
    // An editable widget with a copy of the data bytes.
    CWidgetFactory* createEditor(QWidget* parent) override;
    // Enabled exactly when the cell holds bytes; 0 (no colour).
    int setValue(int index, const CColumn& cell) override;
    CVariant value() override;
    // "X" when a run is held, else empty.
    CString text() override;
    void refresh() override;
    // Opens the results dialog on the held bytes.
    void showDetails() override;

    const CByteArray& data() const { return bytes; }
    QPushButton* button() const { return showButton; }

    // The results column row, with the column "flag" always shown.
    static void SetColumns(const CRow& columns);
    static const CRow& GetColumns();
    // Replaces the process-wide value lists by a copy.
    static void SetComboItems(const CComboItems& items);
    static const CComboItems& GetComboItems();

private:
    QGridLayout* grid;       // null unless editable with a parent
    QPushButton* showButton; // likewise
    CByteArray bytes;
    QWidget* resultsOwner; // not owned
};

// The flag list of the "flag" columns of the live and selected results: " |0" and one
// "label|code" item per flag or penalty.
CComboItems MakeFlagComboItems();
// The same with "DQ(removable)|124" last: the lists of the results dialog.
CComboItems MakeResultFlagComboItems();
