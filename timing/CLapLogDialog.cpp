/*
 * Keeps the borrowed pointers and the columns; exec does not enter QDialog::exec, so the dialog
 * itself stays closed.
 */
#include "timing/CLapLogDialog.h"

#include "timing/CNotAvailable.h"

CLapLogDialog::CLapLogDialog(CRaceState* raceState, CAppFolders* folders, const CRow& columns,
                             QWidget* parent)
    : QDialog(parent), m_raceState(raceState), m_folders(folders), m_columns(columns)
{
}

int CLapLogDialog::exec()
{
    CNotAvailable::Call("CLapLogDialog");
    return Rejected;
}
