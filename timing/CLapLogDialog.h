#pragma once
// The lap log of a run: every lap-log entry of a race state and its lap chart. Not built yet:
// run modally it reports that and returns rejected. Borrows the race state and the folders,
// which outlive it. GUI thread only.

#include "common/database/CRow.h"

#include <QDialog>

class CAppFolders;
class CRaceState;

class CLapLogDialog : public QDialog
{
    Q_OBJECT

public:
    CLapLogDialog(CRaceState* raceState, CAppFolders* folders, const CRow& columns, QWidget* parent);

    int exec() override;

    CRaceState* raceState() const { return m_raceState; }

private:
    CRaceState* m_raceState; // not owned
    CAppFolders* m_folders;  // not owned
    CRow m_columns;
};
