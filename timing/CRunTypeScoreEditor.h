#pragma once
// The editor of a scoring model's points tables. Not built yet: run modally it reports that
// and returns rejected, the model untouched. Borrows the model, which outlives it. GUI thread
// only.

#include <QDialog>

class CScoringModel;

class CRunTypeScoreEditor : public QDialog
{
    Q_OBJECT

public:
    CRunTypeScoreEditor(QWidget* parent, CScoringModel* model);

    int exec() override;

    CScoringModel* model() const { return m_model; }

private:
    CScoringModel* m_model; // not owned
};
