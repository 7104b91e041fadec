/*
 * Offers up to three table choices and reports the one taken in a public field. The constructor
 * shows the requested buttons and starts a timer; Validate then ends the dialog if there is
 * nothing to choose, and otherwise waits for a click. Button clicks and the automatic choice both
 * end in choose.
 */
#include "timing/dialogs/CSelectCompetitorTable.h"

#include "ui_CSelectCompetitorTable.h"

#include <QTimer>

CSelectCompetitorTable::CSelectCompetitorTable(bool showCompetitors, bool showTransponders, bool showFixed,
                                               QWidget* parent)
    : QDialog(parent), ui(new Ui::CSelectCompetitorTable)
{
    ui->setupUi(this);
    ui->Competitors->setVisible(showCompetitors);
    ui->Transponders->setVisible(showTransponders);
    ui->Fixed->setVisible(showFixed);
    // isVisible() is false until the dialog shows; the flags are what counts.
    ui->Competitors->setProperty("offered", showCompetitors);
    ui->Transponders->setProperty("offered", showTransponders);
    ui->Fixed->setProperty("offered", showFixed);
    // Delayed because accept() or reject() called inside the constructor would come before the
    // modal loop and could not end it.
    QTimer::singleShot(100, this, &CSelectCompetitorTable::Validate);
}

CSelectCompetitorTable::~CSelectCompetitorTable()
{
    delete ui;
}

void CSelectCompetitorTable::Validate()
{
    // The loop leaves the last offered table in only, which is used just when the count is 1. With
    // Transponders alone it chooses Transponders; with two or more the dialog stays open.
    int offered = 0;
    ParticipantTable only = None;
    const std::pair<QWidget*, ParticipantTable> buttons[] = {
        {ui->Competitors, Competitors}, {ui->Transponders, Transponders}, {ui->Fixed, Fixed}};
    for (const auto& button : buttons)
        if (button.first->property("offered").toBool())
        {
            ++offered;
            only = button.second;
        }
    if (offered == 0)
    {
        reject();
        close();
    }
    else if (offered == 1)
        choose(only);
}

void CSelectCompetitorTable::on_Competitors_clicked()
{
    choose(Competitors);
}

void CSelectCompetitorTable::on_Transponders_clicked()
{
    choose(Transponders);
}

void CSelectCompetitorTable::on_Fixed_clicked()
{
    choose(Fixed);
}

void CSelectCompetitorTable::choose(ParticipantTable chosen)
{
    // Stored before accept(), so the caller finds the choice when the modal call returns.
    table = chosen;
    accept();
    close();
}
