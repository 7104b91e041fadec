#pragma once
// Picks the saved runs of one championship event: a qualifying run and a final from the results
// table. Writes the chosen runs' results ids through the caller's two integers on Select; Cancel
// writes nothing. Borrows the table and the integers, which outlive it; owns its form. GUI thread
// only.

#include "common/base/CString.h"

#include <QDialog>

class CRaceState;
class CTableEditor;

namespace Ui
{
class CSelectChampionshipEvents;
}

class CSelectChampionshipEvents : public QDialog
{
    Q_OBJECT
public:
    CSelectChampionshipEvents(QWidget* parent, CTableEditor* results, const CString& className, int* qualifyUid,
                              int* finalUid);
    ~CSelectChampionshipEvents() override;

    CSelectChampionshipEvents(const CSelectChampionshipEvents&) = delete;
    CSelectChampionshipEvents& operator=(const CSelectChampionshipEvents&) = delete;

    // The run of a results row and its uid; what the run's read returns.
    bool loadRun(int row, CRaceState& run, int& uid);

public slots:
    void on_selectRuns_clicked();
    void on_cancel_clicked();

private:
    CTableEditor* results; // not owned; may be null
    int* qualifyUid;       // not owned
    int* finalUid;         // not owned
    Ui::CSelectChampionshipEvents* ui;
};
