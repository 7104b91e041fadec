#pragma once
// "User defined points": edits the user scoring model in place, the points tables as lists of
// numbers separated by blanks and the two grid penalties. The model changes on OK only.
// Borrows the model, which outlives the dialog; owns its form. GUI thread only.

#include <QDialog>

class CScoringModel;

namespace Ui
{
class CRunTypeScoreEditor;
}

class CRunTypeScoreEditor : public QDialog
{
    Q_OBJECT

public:
    CRunTypeScoreEditor(QWidget* parent, CScoringModel* model);
    ~CRunTypeScoreEditor() override;

    CScoringModel* model() const { return m_model; }

private slots:
    void on_OK_clicked();
    void on_CANCEL_clicked();

private:
    CScoringModel* m_model;        // not owned
    Ui::CRunTypeScoreEditor* m_ui; // owned
};
