/*
 * Fills a form from the opener's variables and hands the answers back through the same pointers.
 * Ok checks the name and then writes every answer at once; the plain name is also written whenever
 * editing of its field finishes. Cancel empties both names, so an opener can tell from an empty
 * full name that nothing is to be done. The three competitor choices only switch the list of
 * existing databases on or off.
 */
#include "timing/participants/CAddNewEvent.h"

#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "ui_CAddNewEvent.h"

#include <QDate>
#include <QLayout>

CAddNewEvent::CAddNewEvent(QWidget* parent, bool editMode, bool preferExisting, const CStringArray& names,
                           QString* fullName, QString* plainName, bool* copyExisting, bool* useExisting,
                           CString* competitorDb, bool* copySchedule)
    : QDialog(parent), fullName(fullName), plainName(plainName), copyExisting(copyExisting),
      useExisting(useExisting), copySchedule(copySchedule), competitorDb(competitorDb),
      ui(new Ui::CAddNewEvent)
{
    ui->setupUi(this);
    for (unsigned i = 0; i < names.count; ++i)
        ui->existingCompetitorDatabase->addItem(toQString(names[i]));
    if (!competitorDb->IsEmpty())
    {
        // A current database that is not among the names leaves the list at its first entry.
        const int current = ui->existingCompetitorDatabase->findText(
            toQString(*competitorDb), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (current >= 0)
            ui->existingCompetitorDatabase->setCurrentIndex(current);
    }
    if (editMode)
    {
        setWindowTitle(tr("Event properties"));
        ui->copySchedule->hide();
        ui->createNewCompetitorDatabase->hide();
        ui->copyExistingCompetitorDatabase->hide();
        // setChecked does not fire the clicked slots below, so the list is enabled here by hand.
        ui->useExistingCompetitorDatabase->setChecked(true);
        ui->existingCompetitorDatabase->setEnabled(true);
    }
    else if (preferExisting)
    {
        ui->useExistingCompetitorDatabase->setChecked(true);
        ui->existingCompetitorDatabase->setEnabled(true);
    }
    // "yyyy-MM-dd, name": the date to the calendar, the name to the field.
    if (fullName->size() > 10 && fullName->at(10) == QLatin1Char(','))
    {
        // The comma at position 10 ends a ten-character date. If those characters are no valid
        // date the calendar keeps its own, yet they are still cut from the name.
        const QDate date = QDate::fromString(fullName->left(10), QStringLiteral("yyyy-MM-dd"));
        if (date.isValid())
            ui->calendarWidget->setSelectedDate(date);
        ui->dbName->setText(fullName->mid(fullName->indexOf(QLatin1Char(',')) + 1).trimmed());
    }
    else
        ui->dbName->setText(*fullName);

    // The form's size leaves no room for the calendar's last row and cuts long database names
    // in the combo box: the dialog is made at least as large as what it holds.
    ensurePolished();
    QSize wanted = size().expandedTo(sizeHint());
    // The height is asked for the final width, since wrapped text needs more lines in a narrower
    // dialog.
    if (layout() && layout()->hasHeightForWidth())
        wanted.setHeight(qMax(wanted.height(), layout()->totalHeightForWidth(wanted.width())));
    resize(wanted);
}

CAddNewEvent::~CAddNewEvent()
{
    delete ui;
}

void CAddNewEvent::on_createNewEvent_clicked()
{
    // A name of blanks only counts as empty; the refusal comes before any answer is written and
    // keeps the dialog open.
    const QString name = ui->dbName->text().trimmed();
    if (name.isEmpty())
    {
        showWarning(this, tr("Warning"), tr("Database name can't be empty"));
        return;
    }
    *fullName = ui->calendarWidget->selectedDate().toString(QStringLiteral("yyyy-MM-dd")) +
                QStringLiteral(", ") + name;
    *plainName = ui->dbName->text();
    *useExisting = ui->useExistingCompetitorDatabase->isChecked();
    *copyExisting = ui->copyExistingCompetitorDatabase->isChecked();
    *competitorDb = toCString(ui->existingCompetitorDatabase->currentText());
    *copySchedule = ui->copySchedule->isChecked();
    accept();
}

void CAddNewEvent::on_cancel_clicked()
{
    // dbEditExistingEvent does not look at the dialog's result but stops on an empty full name, so
    // clearing it here is what cancels an edit.
    fullName->clear();
    plainName->clear();
    reject();
}

void CAddNewEvent::on_dbName_editingFinished()
{
    *plainName = ui->dbName->text();
}

void CAddNewEvent::on_createNewCompetitorDatabase_clicked(bool checked)
{
    // A new database needs nothing from the list; the other two choices take their source from it
    // and turn it on again.
    if (checked)
        ui->existingCompetitorDatabase->setEnabled(false);
}

void CAddNewEvent::on_copyExistingCompetitorDatabase_clicked(bool checked)
{
    if (checked)
        ui->existingCompetitorDatabase->setEnabled(true);
}

void CAddNewEvent::on_useExistingCompetitorDatabase_clicked(bool checked)
{
    if (checked)
        ui->existingCompetitorDatabase->setEnabled(true);
}
