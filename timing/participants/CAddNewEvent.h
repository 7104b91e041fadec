#pragma once
// Asks for the name and date of a new event database and which competitor database goes with
// it; in edit mode renames an event and changes its competitor database. Only collects the
// answers: it writes them through the opener's pointers, which outlive the dialog, and creates,
// copies and opens nothing itself. Owns its form. GUI thread only.

#include "common/base/CString.h"
#include "common/base/CStringArray.h"

#include <QDialog>
#include <QString>

namespace Ui
{
class CAddNewEvent;
}

class CAddNewEvent : public QDialog
{
    Q_OBJECT
public:
    // fullName: in the event's database name ("yyyy-MM-dd, name" as a rule), out the new one.
    // competitorDb: in the open competitor database's file name, out the list's text.
    CAddNewEvent(QWidget* parent, bool editMode, bool preferExisting, const CStringArray& names,
                 QString* fullName, QString* plainName, bool* copyExisting, bool* useExisting,
                 CString* competitorDb, bool* copySchedule);
    ~CAddNewEvent() override;

    CAddNewEvent(const CAddNewEvent&) = delete;
    CAddNewEvent& operator=(const CAddNewEvent&) = delete;

    Ui::CAddNewEvent& form() { return *ui; }

public slots:
    void on_createNewEvent_clicked();
    void on_cancel_clicked();
    void on_dbName_editingFinished();
    void on_createNewCompetitorDatabase_clicked(bool checked);
    void on_copyExistingCompetitorDatabase_clicked(bool checked);
    void on_useExistingCompetitorDatabase_clicked(bool checked);

private:
    // Not owned.
    QString* fullName;
    QString* plainName;
    bool* copyExisting;
    bool* useExisting;
    bool* copySchedule;
    CString* competitorDb;
    Ui::CAddNewEvent* ui;
};
