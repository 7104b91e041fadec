#pragma once
// The results view of one stored run: its competitors as a table that the official may put
// into another order by hand and print; Ok writes the run back into the caller's bytes. The
// records behind the rows are kept, so the laps, penalties and sectors that a result row does
// not hold survive Ok. Borrows the caller's bytes and the owner, which outlive it; owns its
// form and the run. GUI thread only.

#include "common/base/CByteArray.h"
#include "common/database/CColumn.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"

#include <QDialog>
#include <QString>

#include <vector>

class CRow;
class CTableEditor;

namespace Ui
{
class CShowResults;
}

class CShowResults : public QDialog
{
    Q_OBJECT
public:
    // Bytes that do not read as a run are reported ("Invalid race data?") here; the view then
    // neither opens nor writes them. owner: handed on to the print helper; may be null.
    CShowResults(QWidget* parent, QWidget* owner, CByteArray* data, const CRow& columns,
                 const CComboItems& comboItems);
    ~CShowResults() override;

    CShowResults(const CShowResults&) = delete;
    CShowResults& operator=(const CShowResults&) = delete;

    int exec() override;
    bool runRead() const { return readOk; }
    CTableEditor* table() const;
    CRaceState& run() { return race; }

public slots:
    void accept() override;
    void QuickPrint(QString title, QString html);
    void MoveUp(int row);
    void MoveDown(int row);

private slots:
    void rowRemoved(int index, CRow& row);
    void rowInserted(int index, CRow& row);

private:
    // The record a row came from, while it stays in the table.
    struct SLink
    {
        bool hasRecord = false;
        bool removed = false; // its row is on the way out of the table
        CLapRecord record;
    };
    // Drops the links of removed rows once the table has let them go; extra: rows the table
    // holds that have no link yet.
    void settleLinks(unsigned extra);
    void swapLinks(int a, int b);

    CRaceState race;
    QWidget* owner;   // not owned
    CByteArray* data; // not owned
    bool readOk = true;
    std::vector<SLink> links;
    Ui::CShowResults* ui;
};

// Runs the view modally on a stored run's bytes: the results dialog of CResultWidget.
void ShowStoredRunResults(QWidget* parent, QWidget* owner, CByteArray& data, const CRow& columns,
                          const CComboItems& comboItems);
