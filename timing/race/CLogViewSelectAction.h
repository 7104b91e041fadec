#pragma once
// The actions that fit one event of a run, offered when its row is double-clicked: a
// participant row made from a passing (competitor, transponder, rental car, or a competitor
// looked up in the registry), the participant or the flag event edited, the time stamp handed
// back to the table, the transponder given to an existing participant. The participant tables
// change only through the main window's table editors; the opener reads the result flags and
// competitor after exec and does the follow-up. Owns its form; every pointer is borrowed, any
// table editor may be null. GUI thread only.

#include "common/database/CRow.h"
#include "common/race/CDriver.h"

#include <QDialog>

class CAppFolders;
class CApplication;
class CEvent;
class CRaceState;
class CTableEditor;

namespace Ui
{
class CLogViewSelectAction;
}

class CLogViewSelectAction : public QDialog
{
    Q_OBJECT
public:
    CLogViewSelectAction(QWidget* parent, CRaceState* raceState, CEvent* event, CApplication* mainWindow,
                         CAppFolders* folders, CTableEditor* logEditor, CTableEditor* competitors,
                         CTableEditor* transponders, CTableEditor* fixed, CTableEditor* fixedCounters,
                         bool timeStampEditable);
    ~CLogViewSelectAction() override;

    CLogViewSelectAction(const CLogViewSelectAction&) = delete;
    CLogViewSelectAction& operator=(const CLogViewSelectAction&) = delete;

    // The editor's stored row (row >= 0) or its empty column set; for the rental participants
    // only names, nationality (the default one), class and group editable, and with fromEvent
    // the car, codes, number and class of the event's competitor.
    CRow rowTemplate(int row, CTableEditor* editor, bool fromEvent);

    // Set by the actions that change a participant; read by the opener.
    CDriver competitor;
    bool allowCompetitor = false;
    bool allowTransponder = false;
    bool allowFixed = false;
    bool allowSearch = false;
    // Never cleared once set.
    bool timeStampEdit = false;
    bool participantsChanged = false;
    bool competitorAssigned = false;
    bool eventEdited = false;

private slots:
    void on_cancel_clicked();
    void on_editTimeStamp_clicked();
    void on_editEvent_clicked();
    void on_addNewCompetitor_clicked();
    void on_addNewTransponder_clicked();
    void on_addNewFixedCounter_clicked();
    void on_assignTo_clicked();
    void on_searchTransponderFromServer_clicked();

private:
    void showActions();
    // The row form of the editor for p; true when it was accepted and its row inserted.
    bool insertWithForm(CTableEditor* editor, const CRow& p);
    CString transponderText() const;
    // The tables of the data-source codes: the participant's own, a new competitor's, an
    // assignment's, and where the passing's current participant row is looked up.
    CTableEditor* editTable(unsigned datasource) const;
    CTableEditor* newCompetitorTable(unsigned datasource) const;
    CTableEditor* assignTable(unsigned datasource) const;
    CTableEditor* lookupTable(unsigned datasource) const;

    CRaceState* raceState;       // not owned
    CEvent* event;               // not owned: the opener's, changed in place by search and assign
    CApplication* mainWindow;    // not owned
    CAppFolders* folders;        // not owned
    CTableEditor* logEditor;     // not owned
    CTableEditor* competitors;   // not owned
    CTableEditor* transponders;  // not owned
    CTableEditor* fixed;         // not owned
    CTableEditor* fixedCounters; // not owned
    bool timeStampEditable;
    Ui::CLogViewSelectAction* ui;
};
