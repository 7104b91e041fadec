#pragma once
// Events added to a run after the fact: flags, penalties, notes, lap corrections and manual
// passings for the chosen competitors, run control events, and competitors entered (prepared)
// into the run. In add mode every event becomes a row of the "log" table at once; in edit mode
// (one logged event, pre-filled) nothing is written and the opener takes addedEvents. Events
// made for competitors go to the other instances as one "add events" command per action.
// Owns its form, its record copy and addedEvents; every pointer is borrowed. GUI thread only.

#include "common/base/CList.h"
#include "common/base/CString.h"
#include "common/race/CEvent.h"
#include "common/race/CLapRecord.h"

#include <QDialog>
#include <QString>

#include <vector>

class CLogViewHost;
class CRaceState;
class CTableEditor;

namespace Ui
{
class CPostAddEvent;
}

class CPostAddEvent : public QDialog
{
    Q_OBJECT
public:
    // Add mode: the rows go into logEditor.
    CPostAddEvent(QWidget* parent, CLogViewHost* application, CRaceState* raceState, CTableEditor* logEditor,
                  CTableEditor* competitors, CTableEditor* transponders, CTableEditor* fixed);
    // Edit mode for one logged event; a run without lap records closes the dialog at once.
    CPostAddEvent(QWidget* parent, CLogViewHost* application, CRaceState* raceState, const CEvent& event,
                  CTableEditor* competitors, CTableEditor* transponders, CTableEditor* fixed);
    ~CPostAddEvent() override;

    CPostAddEvent(const CPostAddEvent&) = delete;
    CPostAddEvent& operator=(const CPostAddEvent&) = delete;

    // Rejected without showing once the dialog closed itself during construction.
    int exec() override;
    // False when the dialog closed itself during construction (edit mode without records).
    bool IsOpen() const { return !closedAtOnce; }

    // The typed time, local, in epoch milliseconds.
    unsigned long long eventTimeFromEditor() const;

    // When false the list's selection handler does nothing.
    bool selectionSync = true;
    // Every event a competitor action made (and, in add mode, stored), in order.
    CList<CEvent> addedEvents;

private slots:
    void on_eventStart_clicked();
    void on_eventStop_clicked();
    void on_checkeredFlag_clicked();
    void on_prepareCompetitor_clicked();
    void on_evenPassing_clicked();
    void on_eventWarning_clicked();
    void on_eventTechnical_clicked();
    void on_eventBlack_clicked();
    void on_eventNotification_clicked();
    void on_event3sec_clicked();
    void on_event5sec_clicked();
    void on_event10sec_clicked();
    void on_eventAddLap_clicked();
    void on_eventRemoveLap_clicked();
    void on_gridPenalty_clicked();
    void on_note_1_clicked();
    void on_note_2_clicked();
    void on_note_3_clicked();
    void on_note_4_clicked();
    void on_note_5_clicked();
    void on_note_6_clicked();
    void on_note_7_clicked();
    void on_note_8_clicked();
    void on_grid_1_clicked();
    void on_grid_2_clicked();
    void on_grid_3_clicked();
    void on_grid_4_clicked();
    void on_grid_5_clicked();
    void on_grid_6_clicked();
    void on_grid_7_clicked();
    void on_grid_8_clicked();
    void on_searchCompetitor_textChanged(const QString& text);
    void on_competitorList_itemSelectionChanged();
    void on_canel_clicked();

private:
    void setupForm();
    // The run's records by number, one list item each; false when the run has none.
    bool fillCompetitorList();
    void sortRecordsByNumber();
    void loadQuickSettings();
    void saveQuickSettings();
    // One event per selected competitor, copies of pattern; false when none was made.
    bool addEventsForSelection(const CEvent& pattern);
    // The pattern's value from "grids" (type 205) or "amount", its note the reason text.
    bool addEventWithReason(CEvent& pattern);
    void addQuickEvent(const QString& text, int value, CEvent::Type type);
    void reasonAction(CEvent::Type type);
    void runControl(CEvent::Type type);
    void quickNote(int row);
    void quickGrid(int row);
    // A new row of the log editor; false when there is none or the table refused it.
    bool storeEvent(const CEvent& event);

    CLogViewHost* application;  // not owned
    CRaceState* raceState;      // not owned
    CTableEditor* logEditor;    // not owned; null in edit mode
    CTableEditor* competitors;  // not owned
    CTableEditor* transponders; // not owned
    CTableEditor* fixed;        // not owned
    std::vector<CLapRecord> records;
    bool closedAtOnce = false;
    Ui::CPostAddEvent* ui;
};
