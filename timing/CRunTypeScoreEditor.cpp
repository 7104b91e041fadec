/*
 * Holds the borrowed model without using it; exec skips QDialog::exec, so callers see a cancel.
 */
#include "timing/CRunTypeScoreEditor.h"

#include "timing/CNotAvailable.h"

CRunTypeScoreEditor::CRunTypeScoreEditor(QWidget* parent, CScoringModel* model)
    : QDialog(parent), m_model(model)
{
}

int CRunTypeScoreEditor::exec()
{
    CNotAvailable::Call("CRunTypeScoreEditor");
    return Rejected;
}
