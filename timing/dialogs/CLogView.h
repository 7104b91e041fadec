#pragma once
// The passing log of one run: the rows of the event database's "log" table between the run's
// start and end, with their lap times, a text filter, a start/finish switch and a competitor
// filter; the event pump appends to it, and the run's race state is rebuilt from it. Owns its
// form, its lists, its lap-time map and its event cell widget; the race state, the host, the
// folders and the participant editors are borrowed. GUI thread only.

#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CString.h"
#include "common/base/CStringArray.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"
#include "common/race/CDriver.h"
#include "timing/race/CEventWidget.h"

#include <QString>
#include <QWidget>

class CAppFolders;
class CDataBaseHelper;
class CEvent;
class CLogViewHost;
class CRaceState;
class CTableEditor;

namespace Ui
{
class CLogView;
}

class CLogView : public QWidget
{
    Q_OBJECT
public:
    // Competitor key to the time (epoch ms) of its last counted start/finish passing.
    typedef CAvlThreadSafeTree<CString, unsigned long long> CLapTimes;

    explicit CLogView(QWidget* parent = nullptr);
    ~CLogView() override;

    // Binds the view to the "log" table of the open event database and to the run, then
    // refreshes. The pointers are borrowed and must outlive the view's use of them.
    void bind(CRaceState* raceState, CLogViewHost* mainWindow, CAppFolders* folders,
              CTableEditor* competitors, CTableEditor* transponders, CTableEditor* fixed,
              CTableEditor* fixedCounters, bool applyPenalties, bool connectScroll);

    // The table editor's rows.
    bool IsEmpty();
    bool HasRows();
    unsigned GetRowCount();
    CRow GetRow(int row);
    bool Update(int row, CRow& values);
    void ScrollToBottom();
    CTableEditor* GetTableEditor();
    // The button panel and the editor's move buttons together.
    void showEditButtons(bool show);
    void LoadSettings(CAppFolders* folders);
    void SaveSettings();

    // Reloads the rows of the run's time window and applies the filters again.
    void Refresh(bool keepTextFilterCleared);
    // Only the rows from now on, at most 200000, unfiltered.
    void filterFromNow();
    // Stores a batch of new log rows in one transaction and shows them. A batch that cannot be
    // stored is kept and stored first, in time order, with the next one.
    void appendRows(CRows& rows, bool scroll);
    // Shows or hides rows first .. end - 1 and keeps their lap times.
    void applyFilter(unsigned first, unsigned end, const CStringArray& uids);
    // The lap time of one start/finish passing, stored when it changed.
    void updateLapTime(int row, CRow& values, const CEvent& event);
    // Only the passings of these competitors ("-" in the text field shows it).
    void filterCompetitors(const CStringArray& uids);

    // Rebuilds the bound race state from the rows of the view. Rows whose event does not read
    // (a failed check) are left out and counted.
    void updateRaceStateFromLog();
    // Rewrites the competitor data inside logged events from the participant tables.
    void UpdateCompetitorRecords(const CDriver& record, bool all, bool ask);

    // Rows the last replay left out because their event did not read.
    unsigned GetSkippedRowCount() const { return skippedRows; }
    // Rows of earlier batches waiting to be stored.
    unsigned GetPendingRowCount() const { return pendingRows.count; }

    // Whether an event counts as a start/finish passing here: a passing or an ignored passing
    // at timeline 0 of the track (location 7).
    static bool IsLogStartFinish(const CEvent& event);
    // Lower case as the text filter compares: A-Z and U+00C0..U+00DF only.
    static CString LowerFilterText(const CString& text);

signals:
    void raceStatePrepareUpdate();
    void raceStateChanged();
    void setScrollToBottom(bool set);

private slots:
    void handleCustomMenu(QString menu);
    void droppedRows(CString& table, int droppedTo, CRows& rows);
    void on_postAddEvent_clicked();
    void on_undoModifiedEvent_clicked();
    void on_removeSelectedEvent_clicked();
    void ignoreSelectedLapTime();
    void splitLapTime();
    void on_logFilter_textEdited(QString text);
    void on_sfPassingsFilter_toggled(bool checked);

public slots:
    void on_updateCompetitorRecords_clicked();
    void logMoveUp(int row);
    void logMoveDown(int row);
    void logDoubleClicked(int row, bool& allowEdit);
    void logRowUpdated(int index, CRow& row);

private:
    // The lap of an SF passing against the references in times; moves the reference when the
    // lap counts.
    static unsigned long long LapOf(const CEvent& event, CLapTimes& times, unsigned long long minLapMs);
    unsigned long long MinLapMs();
    // The bound race state's time, or the system's when none is bound.
    unsigned long long NowMs();
    // Reads a row's event; a row that does not read is a cleared event.
    static bool ReadRowEvent(const CRow& row, CEvent& event);
    // Stores the batch in one transaction; false, nothing stored, when a row or the commit fails.
    bool StoreBatch(CDataBaseHelper* table, CRows& batch, CString& error);
    void WarnStoreFailure(const CString& error);
    // Exchanges the event times of two rows and stores first, then second, in one
    // transaction; false, both rows as they were and the view reloaded, when a store fails.
    bool ExchangeTimes(int first, int second);
    // Reloads the run's rows and rebuilds the race state from them.
    void RefreshAndReplay();

    Ui::CLogView* ui;
    CStringArray competitorList;
    CRaceState* raceState;       // not owned
    CLogViewHost* mainWindow;    // not owned
    CAppFolders* folders;        // not owned
    CTableEditor* competitors;   // not owned: the main window's participant editors
    CTableEditor* transponders;  // not owned
    CTableEditor* fixed;         // not owned
    CTableEditor* fixedCounters; // not owned
    bool applyPenalties;
    CEventWidget eventWidget;
    CLapTimes lapTimes;
    // Rows handed to appendRows that are not stored yet, as they were given.
    CRows pendingRows;
    // A store failure has been shown; cleared by the next write that succeeds.
    bool storeWarningShown;
    unsigned skippedRows;
};
