#include "timing/CHeaderFooterEditor.h"

#include "timing/CNotAvailable.h"

CHeaderFooterEditor::CHeaderFooterEditor(QWidget* parent)
    : QWidget(parent)
{
    // Takes no room of its own on the printer tab while it has no content.
    setMinimumSize(0, 0);
}

void CHeaderFooterEditor::Setup(int kind, CAppFolders* folders, CRaceState* raceState)
{
    (void)kind;
    (void)folders;
    (void)raceState;
    CNotAvailable::Call("CHeaderFooterEditor::Setup");
}
