#pragma once
// Asks which participant table an action works on: one button per table offered. With one
// button offered it chooses that one by itself, with none it closes at once, each 100 ms after
// construction, once the modal run has begun. Owns its form. GUI thread only.

#include <QDialog>

namespace Ui
{
class CSelectCompetitorTable;
}

class CSelectCompetitorTable : public QDialog
{
    Q_OBJECT
public:
    enum ParticipantTable
    {
        None = 0,
        Competitors = 1,
        Transponders = 2,
        Fixed = 3
    };

    CSelectCompetitorTable(bool showCompetitors, bool showTransponders, bool showFixed, QWidget* parent);
    ~CSelectCompetitorTable() override;

    CSelectCompetitorTable(const CSelectCompetitorTable&) = delete;
    CSelectCompetitorTable& operator=(const CSelectCompetitorTable&) = delete;

    // The table chosen; None until a button was pressed.
    ParticipantTable table = None;

public slots:
    void Validate();

private slots:
    void on_Competitors_clicked();
    void on_Transponders_clicked();
    void on_Fixed_clicked();

private:
    void choose(ParticipantTable chosen);

    Ui::CSelectCompetitorTable* ui;
};
