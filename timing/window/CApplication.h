#pragma once
// The timing program's main window. Its whole widget tree comes from its form, reached by object
// name through form(); the databases base holds the schema. The handlers bound by name to the
// form's widgets are its slots. Owns the live and the shown race state, the decoder
// configuration, the slave link and, through pointers, the servers and the publisher. GUI thread
// only.

#include "common/base/CMutex.h"
#include "common/base/CStringArray.h"
#include "common/database/CDatabases.h"
#include "common/database/CTransponderIndex.h"
#include "common/feeds/CSlaveClient.h"
#include "common/race/CRaceState.h"
#include "common/race/CRunType.h"
#include "common/race/CStartingOrderSettings.h"
#include "common/script/CParser.h"
#include "common/web/CWebSession.h"
#include "common/widgets/CAppFolders.h"
#include "common/widgets/CWidgetFactory.h"
#include "timing/dialogs/CLogViewHost.h"
#include "timing/race/CResultWidget.h"

#include <QMainWindow>
#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace Ui
{
class CApplication;
}

class CDecoderSettings;
class CEventBacklogProgress;
class CGuiCommand;
class CLapRecord;
class CLogger;
class CPleaseWait;
class CPrintJob;
class CRMonitorServer;
class CRaceServer;
class CRelayClient;
class CSlaveEvent;
class CTableEditor;
class QComboBox;
class QCloseEvent;
class QLabel;
class QTabWidget;

// The race web server while its switch is on; owned by the main window, which deletes it at the
// latest when it is destroyed. Null while off.
extern CRaceServer* g_raceServer;

// True while the event pump executes a remote command (except while it copies a group into the
// run), so that what the command triggers is not sent on to the slaves again. GUI thread only.
extern bool g_executingRemoteCommand;

class CApplication : public QMainWindow, public CDatabases, public CLogViewHost
{
    Q_OBJECT

public:
    // The whole start: the instance check, timers, databases, table editors and settings. A
    // second instance shows its warning and closes itself soon after the event loop starts.
    explicit CApplication(QWidget* parent = nullptr);
    // Only the form, as the form builds it: no instance check, timer, database or settings.
    struct SFormOnly
    {
    };
    static constexpr SFormOnly FormOnly{};
    explicit CApplication(SFormOnly, QWidget* parent = nullptr);
    ~CApplication() override;

    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    // The form's widgets and layouts by object name; owned by the window.
    Ui::CApplication& form() { return *ui; }

    // Clears the timer view; the button's slot asks for (false, true). A plain member: no signal
    // carries these arguments, so connecting by name must not see it.
    void on_clearTimerView_clicked(bool keepCompetitorData, bool allowMessageBox);

    // "lapwright-" + locale + ".qm", the translation file of a language.
    static QString getTranslatorFilename(const QString& locale);

    // The window's style sheet; a slave instance is painted red.
    void setupWidgetStyles(bool slave);
    // The selected result's editor signals to the window, each connection at most once.
    void connectSelectedResult();
    void disconnectSelectedResult();
    // The main splitter's sizes and the first three log pages' states from before the schedule
    // details view.
    void restoreSplitterAndTabs();
    // The schedule details' layout: the splitter's sizes and the first three log pages' states
    // kept (the first kept ones stay while saved), then the middle pane closed and those pages
    // locked.
    void saveSplitterAndTabs();
    // The widgets' values of the saved keys into the store.
    void storeSettingKeys(CLogger& log);

    // The splitter state saved while the schedule details view is on; process-wide.
    static bool splitterStateSaved;
    static QList<int> savedSplitterSizes;
    static QList<bool> savedLogPagesEnabled;

    // The passing log views' host: the competitor data of a passing, the short numbers.
    void fillEventInfo(CEvent& event) override;
    void updateTransponderShortNumbers() override;
    QObject* scrollReceiver() override { return this; }
    CApplication* application() override { return this; }

    // Settings, per-event settings, run types and tracks (CApplicationSettings.cpp)
    // The store's values into the widgets; with a progress window also the selected event
    // database and the tracks file. A nested call returns at once.
    void LoadSettings(CPleaseWait* progress);
    // The widgets back into the store, the event database and the three settings files; nothing
    // before the first LoadSettings has read the per-event settings.
    void SaveSettings();
    void LoadSettingsFromDatabase();
    void SaveSettingsToDatabase();
    // The process-wide run-type list in its Base64 text form.
    static void loadRunTypes(const CString& text);
    static void saveRunTypes(CString& text);
    // The first run type with exactly this name, else a default one.
    static CRunType findRunType(const CString& name);
    void showRunTypes();
    int findTrackIndex(const CString& name) const;
    void saveTrack();
    // The decoder configuration's text into the store, its passwords protected.
    void saveDecoderConfiguration();
    // The Setup pages' values go to the store, the event database and the settings file a
    // moment after each change, not only at a close: a killed program keeps them.
    void watchSetupSettings();
    void setupSettingChanged();
    void keepSetupSettings();

    // A file name inside its kind's folder: not empty, not absolute, no ".." part.
    static bool isDatabaseFileName(const CString& name);
    // Deletes a database file (RemoveFile); tests put in one that fails.
    static bool (*removeDatabaseFile)(const CString& path);
    // "name|index" of the eight scoring models, translated.
    static CStringArray scoringModelItems();

private:
    // Selects the event list's row (clamped) and makes sure an event database is open.
    void openEventAt(int row);
    // The members, in the order they are built (and destroyed the other way round).
    CMutex instanceMutex{CString("lapwright_application")};
    QTimer clockTimer;
    QTimer pumpTimer;
    QTimer setupKeepTimer;
    // The values the program's start set (the working directory and "lapwright/").
    CAppFolders appFolders{CAppFolders::startFolder(), CAppFolders::userFolder()};
    // Cell prototypes: stored runs of the championship events, gaps of the timer table.
    CResultWidget resultPrototype{this, this, false};
    CResultWidget resultPrototype2{this, this, false};
    CDiffGapWidget gapToLeader{&raceState, true};
    CDiffGapWidget gapToAhead{&raceState, false};

public:
    CConfig decoderConfiguration;
    CConfig decoderTypes;
    CStartingOrderSettings viewSoSettings;
    CStartingOrderSettings raceSoSettings;
    // The run in progress, fed by the decoders' queue, and the stored run on show.
    CRaceState raceState{&g_decoderEvents};
    CRaceState shownRaceState;
    // The shown run's gaps, the cell prototypes of selectedResult.
    CDiffGapWidget shownGapToLeader{&shownRaceState, true};
    CDiffGapWidget shownGapToAhead{&shownRaceState, false};
    // "name|index" of the eight scoring models.
    CStringArray scoringModels;

private:
    CRMonitorServer* rmonitorServer = nullptr; // owned; null while off
    CRelayClient* publisher = nullptr;         // owned; null while off
    CSlaveClient slaveClient;

public:
    bool settingsLoaded = false;
    // Another instance holds the lock: this window only warned and closes itself; the program
    // then ends with a code of its own (kExitAlreadyRunning), so that scripts can tell.
    bool alreadyRunning = false;
    // Set from construction until finalizeDisplay has run; the track choice then shows the
    // stored values.
    bool startingUp = true;
    // False while the event pump drains the queue.
    bool pumpIdle = true;

private slots:
    // Frame and log panel
    void on_tabWidget_currentChanged(int index);
    void on_logPanel_currentChanged(int index);
    void on_showLapLog_clicked();
    void on_scrollLogToBottom_toggled(bool checked);
    void on_bestLapTimesClear_clicked();
    void on_scheduleDetails_clicked();
    void on_timerScheduleAdd_clicked();
    void on_scheduleAutoRun_clicked(bool checked);
    void on_printSchedule_clicked();
    void on_doNotPrintRunLabels_toggled(bool checked);
    void on_doNotPrintDuration_toggled(bool checked);

    // Right panel
    void on_decDefault_clicked();
    void on_incDefault_clicked();
    void on_selectedType_currentIndexChanged(int index);
    void on_selectedType_currentTextChanged(const QString& text);
    void on_selectedGroup_currentIndexChanged(const QString& text);
    void on_selectedGroup_currentTextChanged(const QString& text);
    void on_runningHeat_currentTextChanged(const QString& text);
    void on_copyGroupToRun_clicked();
    void on_quickStart_clicked();
    void on_quickStop_clicked();
    void on_undoStart_clicked(bool skipQuery);
    void on_autoStop_clicked();
    void on_clearTimerView_clicked();
    void on_sortingMethod_currentIndexChanged(int index);
    void on_stopCountingAfterFinnish_toggled(bool checked);
    void on_countRemainingUp_toggled(bool checked);
    void on_acceptPreparedOnly_toggled(bool checked);
    void on_simplePractise_clicked();
    void on_simpleQualify_clicked();
    void on_simpleRace_clicked();
    void on_simpleStop_clicked();
    void on_flagClear_clicked();
    void on_flagYellow_clicked();
    void on_flagRed_clicked();
    void on_flagGreen_clicked();
    void on_flagOil_clicked();
    void on_flagSlow_clicked();
    void on_flagChecker_clicked();
    void on_decodersRunning_clicked();
    void on_decodersStopped_clicked();
    void on_publisherRunning_clicked(bool checked);
    void on_publisherStopped_clicked(bool checked);

    // Events page
    void on_deleteEventDatabase_clicked();
    void on_addNewEventDatabase_clicked();
    void on_runName_textChanged(const QString& text);
    void on_trackName_currentIndexChanged(int index);
    void on_deleteSelectedTrack_clicked();
    void on_trackLength_editingFinished();
    void on_minLapTime_editingFinished();
    void on_movePitAfter_editingFinished();

    // Participants page
    void on_createGroups_clicked();
    void on_competitorsSearchFilter_textChanged(const QString& text);
    void on_filterClass_clicked();
    void on_filterGroup_clicked();
    void on_competitorClearRegInfo_clicked();
    void on_competitorUnbriefSelected_clicked();
    void on_findCompetitorFromServer_clicked();
    void on_randomizeCompetitorView_clicked();
    void on_openCardPrinter_clicked();
    void on_transponderClassFilter_clicked();
    void on_findCompetitorToTransponder_clicked();
    void on_transponderGroupFilter_clicked();
    void on_clearTransponderCompetitors_clicked();
    void on_fixedClassFilter_clicked();
    void on_findCompetitorToFixed_clicked();
    void on_fixedGroupFilter_clicked();
    void on_clearFixedCompetitors_clicked();

    // Grids page
    void on_soGroup_currentIndexChanged(int index);
    void on_soSettings_clicked();
    void on_tabWidgetSO_currentChanged(int index);
    void on_soQualifyGroup_currentIndexChanged(int index);
    void on_soUpdateQualifyGroups_clicked();
    void on_printQualifyGroup_clicked();
    void on_soQualifyResult_currentIndexChanged(int index);
    void on_soHeatGroup_currentIndexChanged(const QString& text);
    void on_soUpdateHeat_clicked();
    void on_printHeatGroup_clicked();
    void on_printHeatGrids_clicked();
    void on_publishQualifyingStartingOrder_clicked();
    void on_soAddHeat_clicked();
    void on_soRemoveHeat_clicked();
    void on_uploadHeatPoints_clicked();
    void on_noticeHeatGrouping_toggled(bool checked);
    void on_printHeatPoints_clicked();
    void on_printHeatPointsByClass_clicked();
    void on_soHeatPointsPrepareByClass_clicked();
    void on_soSelectedFinal_currentIndexChanged(int index);
    void on_soPreFinal_currentIndexChanged(int index);
    void on_printFinalSo_clicked();
    void on_printFinalGrids_clicked();
    void on_fixedSoRunType_currentIndexChanged(int index);
    void on_fixedSoHeat_currentTextChanged(const QString& text);
    void on_fixedSoHeat_editTextChanged(const QString& text);
    void on_fixedSoClear_clicked();
    void on_fixedSoRemoveRows_clicked();
    void on_fixedSoPrint_clicked();
    void on_printFixedGrids_clicked();

    // Timer, Results, Setup and About pages
    // - Timer
    void on_start_clicked();
    void on_lightsRed_clicked();
    void on_lightsWrongStart_clicked();
    void on_lightsBlack_clicked();
    void on_lightsAutostart_clicked();
    void on_printLiveResults_clicked();
    void on_endOfRun_clicked();
    void on_clearRaceInfo_clicked();
    void on_competitorNumber_textChanged(const QString& text);
    void on_eventTakeTime_clicked();
    void on_eventAddLap_clicked();
    void on_eventRemoveLap_clicked();
    void on_addCompetitor_clicked();
    void on_removeCompetitor_clicked();
    void on_eventClear_clicked();
    void on_eventTechnical_clicked();
    void on_eventBlack_clicked();
    void on_eventToPit_clicked();
    void on_eventBlueFlag_clicked();
    void on_eventWhiteFlag_clicked();
    void on_eventWarning_clicked();
    void on_eventWithNote_clicked();

    // - Results
    void on_tabWidgetResults_currentChanged(int index);
    void on_createNewResult_clicked();
    void on_importJsonRaces_clicked();
    void on_updateSelectedRun_clicked();
    void on_deleteSelectedResults_clicked();
    void on_combineSelectedResults_clicked();
    void on_uploadLapwright_clicked();
    void on_uploadScorit_clicked();
    void on_uploadMyLaps_clicked();
    void on_saveToFile_clicked();
    void on_transmitResultsToMaster_clicked();
    void on_printRaceEvents_clicked();
    void on_showSelectedLapLog_clicked();
    void on_resultSummaryFilter_textEdited(const QString& text);
    void on_addCompetitorIntoResults_clicked();
    void on_removeSelectedCompetitor_clicked();
    void on_printResults_clicked();
    void on_emailResults_clicked();
    void on_printResultsByClass_clicked();
    void on_printLapTimes_clicked();
    void on_tabWidgetChampionships_currentChanged(int index);
    void on_championshipPublish_clicked();
    void on_printChampionship_clicked();
    void on_constrRows_valueChanged(int value);
    void on_constrColumn_currentIndexChanged(int index);
    void on_constrQualify_toggled(bool checked);
    void on_constrScoringModel_currentIndexChanged(int index);

    // - Setup, basic settings
    void on_FullScreen_clicked();
    void on_resetSplitters_clicked();
    void on_tableFontSize_valueChanged(int value);
    void on_fontSize_valueChanged(int value);
    void on_marginSize_valueChanged(int value);
    void on_spacing_valueChanged(int value);
    void on_typeList_doubleClicked(const QModelIndex& index);
    void on_typeMoveDown_clicked();
    void on_typeMoveUp_clicked();
    void on_typeAddNew_clicked();
    void on_listDeleteRun_clicked();
    void on_ignorePlainTransponders_toggled(bool checked);
    void on_acceptSelectedGroupOnly_toggled(bool checked);
    void on_autouploadAfterStopGlobal_toggled(bool checked);
    void on_autoPrintAfterStopGlobal_toggled(bool checked);
    void on_setupUserDefinedScoringModel_clicked();
    void on_decoderList_doubleClicked(const QModelIndex& index);
    void on_addNewDecoder_clicked();
    void on_removeSelectedDecoder_clicked();

    // - Setup, advanced settings
    void on_slaveInstance_clicked(bool checked);
    void on_locale_currentIndexChanged(const QString& text);
    void on_defaultNationality_currentIndexChanged(const QString& text);
    void on_generateLogFile_toggled(bool checked);
    void on_logErrorsOnly_toggled(bool checked);
    void on_collectBestLapTimes_toggled(bool checked);
    void on_disableCompetitorDb_toggled(bool checked);
    void on_disableScheduleAndGrids_toggled(bool checked);
    void on_disableTransponderDb_toggled(bool checked);
    void on_hideFlags_toggled(bool checked);
    void on_disableFixedDb_toggled(bool checked);
    void on_enableSimpleMode_toggled(bool checked);
    void on_checkRMonitor_toggled(bool checked);
    void on_checkRMonTransmitLicense_toggled(bool checked);
    void on_checkRMonRaceInfo_toggled(bool checked);
    void on_checkPublishOnline_toggled(bool checked);
    void on_checkWebServer_toggled(bool checked);
    void on_changeDocumentRoot_clicked();
    void on_scriptDebugger_clicked();

    // - Setup, printer settings
    void on_printToPdf_toggled(bool checked);
    void on_selectPrinterFolder_clicked();

    // Databases of the meeting (CApplicationDatabases.cpp)
public slots:
    // Open a database of its kind from its folder and bind the window's editors to its tables.
    void dbCompetitorsSelected(const QString& dbName);
    void dbRentalSelected(int index, const QString& dbName);
    // Saves the settings into the event still open first, and loads the new event's.
    void dbResultsSelected(int index, const QString& dbName);
    void dbChampionshipSelected(int index, const QString& dbName);
    void dbRentalRemoved(int index, const QString& dbName);
    void dbRentalChanged(int index, const QString& oldName, const QString& newName);
    void dbRentalCopied(int index, const QString& oldName, const QString& newName);
    void dbEditExistingEvent(int row, bool& allowEdit);
    void dbChampionshipRemoved(int index, const QString& dbName);
    void dbChampionshipChanged(int index, const QString& oldName, const QString& newName);
    void dbChampionshipCopied(int index, const QString& oldName, const QString& newName);
    void dbResultsRemoved(int index, const QString& dbName);
    void dbResultsChanged(int index, const QString& oldName, const QString& newName);
    void dbResultsCopied(int index, const QString& oldName, const QString& newName);

    // The table editors' and timers' slots (CApplicationTables.cpp)
    void clockUpdate();
    void flushDecoderEvents();
    void recoverRaceState();
    void setScrollToBottom(bool set);
    void droppedToClasses(CString& title, int row, CRows& rows);
    void updateCompetitorClasses(int row, CRow& oldRow, CRow& newRow, bool& allow);
    void handleCustomMenu(QString text);
    void setFilters();
    void droppedToCompetitors(CString& title, int row, CRows& rows);
    void competitorAfterEditor(int row, CRow& oldRow, CRow& newRow, bool& allow);
    void competitorRemoved(int row, CRow& values);
    void competitorUpdated(int row, CRow& values);
    void competitorInserted(int row, CRow& values);
    void setCompetitorFilters();
    void setTransponderFilters();
    void droppedToTransponders(CString& title, int row, CRows& rows);
    void setFixedFilters();
    void droppedToFixed(CString& title, int row, CRows& rows);
    void fixedDoubleClicked(int row, bool& allowEdit);
    void fixedAddRow(CRow& columns, CRow& values, bool& done, bool& cancelled);
    void fixedBeforeRowEditor(int row, bool& allowEdit);
    void fixedAfterRowEditor(int row, CRow& oldRow, CRow& newRow, bool& allow);
    void updateFixedDefaults(int index);
    void droppedToFixedCounters(CString& title, int row, CRows& rows);
    void droppedToGroups(CString& title, int row, CRows& rows);
    void groupChanged(int row, CRow& oldRow, CRow& newRow, bool& allow);
    void scheduleClicked(int row);
    void scheduleEdit(int row, bool& allowEdit);
    void scheduleUpdate();
    void scheduleUpdate(bool sort);
    void scheduleAdd(CRow& columns, CRow& values, bool& done, bool& cancelled);
    void scheduleMoveUp(int row);
    void scheduleMoveDown(int row);
    void timerSchedule_currentRowChanged(int row);
    void timerSchedule_doubleClicked(int row, bool& allowEdit);
    void scheduleDroppedRows(CString& title, CRows& rows);
    // The editor's values into the rows at the indexes (ascending), column by column where it
    // has one; refused when one of them is an other event.
    void scheduleEdit(CArray<unsigned>& indexes, CRows& rows);
    // The starting order of the scheduled run selected, on the starting-order pages.
    void timerSchedule_showSelectedSO();
    // The championship pages (CApplicationChampionships.cpp).
    void championshipClicked(int row);
    // The standings of a championships row; -1 the one selected row.
    void updateChampionship();
    void updateChampionship(int index);
    void championshipRowRemoved(int row, CRow& values);
    void championshipEventAdd(CRow& columns, CRow& values, bool& done, bool& cancelled);
    void fixedSoTableMoveUp(int row);
    void fixedSoTableMoveDown(int row);
    // Opens the row actions dialog on the live run's lap record; the timer's own form never.
    void editTimerRow(int row, bool& allowEdit);
    void timerClicked(int row);
    // A double click on a row of the live log: a competitor data row shows the participants
    // page, a passing's competitor is put into a participant table; allowEdit false when done.
    void logDoubleClickedX(int row, bool& allowEdit);
    void resultSummaryClicked(int row);
    void resultHeaderModified(int row, CRow& oldRow, CRow& newRow, bool& allow);
    void resultSummaryBeforeRowEditor(int row, CRow& oldRow, CRow& newRow, bool& allow);
    void resultSummaryModified();
    void selectedResultHeaderChanged();
    void editResultRow(int row, bool& allowEdit);
    void editResultRow(int row, CRow& oldRow, CRow& newRow, bool& done);
    void resultMoveUp(int row);
    void resultMoveDown(int row);
    void selectedResultClicked(int row);
    void selectedRaceStatePrepareUpdate();
    void selectedRaceStateChanged();
    // A copy of the one selected results row, its row form opened on the copy.
    void duplicateSummaryRow();
    void sortBestLapTimes();
    void droppedRowsToBestLapTimes(CString& title, int row, CRows& rows);
    void bestLapTimesUpdated(int row, CRow& oldRow, CRow& newRow, bool& allow);
    void QuickPrint(QString title, QString html);

private:
    // The editors' titles, panels, columns, cell widgets, menus and connections, in their order.
    void setupTables();

    // Participant tables: short numbers, rental bindings, bulk actions, rows by data source
    // (CApplicationParticipants.cpp). The slots above that the participant editors reach live
    // there too.
public:
    // The short number of the first transponders row holding the code; empty when none.
    CString getShortNumber(const CVariant& transponder);
    // Frees the row's rental car: every other fixed row bound to it loses number, car and
    // transponders. Nothing for a row bound to no car.
    void unbindFixed(const CRow& row);
    // Asks, then empties the competitor columns the editor's table has in its selected rows.
    void clearCompetitorData(CTableEditor* editor, bool clearNumber);
    // The context-menu actions of the competitors table (the menu dispatcher calls them).
    void clearCompetitorTransponders();
    void moveToQualifyGroup();
    // The participant row a record names by its data source and uid (compared as text): a copy
    // with "datasource" set, and its index; an empty row and index ~0u when there is none.
    CRow findCompetitorRow(const CDriver& competitor, unsigned& index);
    // Writes values (or one column) into the row of the key's data source (1, 2 or 4) whose uid
    // is the key's uid as a number; a key without a uid changes nothing. Columns the values lack
    // keep what is stored.
    void updateCompetitorRow(const CRow& key, CRow& values, bool writeEmpty);
    void updateCompetitorColumn(const CRow& key, const CString& column, const CVariant& value);
    // Empties the column in the participant row of each row of the set.
    void clearCompetitorColumn(CRows& rows, const CString& column);
    CStringArray classNames();
    CStringArray groupNames();
    // The groups table's form for a new row; true, with its name, when one was stored.
    bool addGroupWithEditor(QString& name);
    // Asks, then writes the one selected class (group) into the editor's selected rows.
    void moveToSelectedClass(CTableEditor* editor);
    void moveToSelectedGroup(CTableEditor* editor);
    // Refreshes the starting-order page.
    void updateSOView();
    // Copies of the selected schedule rows under new keys, then the schedule recomputed
    // (CApplicationSchedule.cpp).
    void duplicateScheduleEvents();
    // The selected schedule rows edited together in the schedule editor.
    void editSelectedScheduleEvents();
    // Competitors from an .xlsx workbook: updated by registration id, else inserted
    // (CApplicationImports.cpp).
    void importCompetitorExcel();
    // Competitors with their photos from a registration web site, fetched on a worker thread
    // while a progress window runs (CApplicationImports.cpp).
    void importCompetitorsFromWebSiteClicked();

private:
    bool askBulkQuestion(CTableEditor* editor, const QString& text);
    void moveToSelected(CTableEditor* editor, CTableEditor* names, const char* column, const char* warning,
                        const QString& question);
    // The main page shown before the last page change; empty before the first.
    QString previousMainPage;
    // A competitor event for the slaves and, when syncing, the decoders.
    void sendCompetitorEvent(CRow& values, unsigned datasource);
    CTableEditor* participantEditor(unsigned datasource, bool forUpdate);

    // Event pump, remote commands and event enrichment (CApplicationEvents.cpp,
    // CApplicationEnrichment.cpp)
public:
    // The flag, penalty and run-control buttons as the live race state stands.
    void showFlagState();
    void showRunState();
    // One remote command, as the pump executes it.
    void executeRemoteCommand(const CGuiCommand& command);
    // Appends to found every row of the table holding the transponder, with "datasource" set;
    // the first row of the group goes to the front and ends the search with true.
    bool collectCompetitors(unsigned long long transponder, const CString& group, CTableEditor* table,
                            int datasource, CRows& found);
    // Competitor data from the picker into the one selected row of the editor, after its form.
    void updateCompetitorInfo(CTableEditor* editor);
    // Picked competitors into new rows of the editor (one with its form, several without); with
    // bindSelected one competitor replaces the selected rental participant, keeping its car.
    void insertCompetitorInfo(CTableEditor* editor, bool bindSelected);
    // The selected competitors into the live run as pit-in passings.
    void copyCompetitorsToRace();
    // The event's competitor afresh from its table, by uid.
    void validateEvent(CEvent& event);
    // The competitor into the logged passings of its transponders from the time on.
    void updateLogRows(unsigned long long fromTime, const CDriver& competitor);
    // The record's last lap into its rental car's counters.
    void addFixedCounters(const CLapRecord& record);

    // Competitor records from events (CApplicationRecords.cpp)
    // Puts the competitor into the table (1 competitors, 2 transponders, 3 fixedCounters, 4
    // fixed) through its forms and pickers: its own row edited, another row given its codes, or
    // a new row; true, the record naming that row with the type as its code, when one was
    // stored. A rental car without participant (code 5) always goes to the given fixed table.
    bool editChangeOrInsert(CDriver& competitor, int type, CTableEditor* table);
    // The unknown competitors of the live run from the competitor registry into the competitors
    // table, after a question; the log's passings rewritten when one was added.
    void findMissingCompetitorData();

public slots:
    void saveResults();

public:
    // Results are saved once the run has stopped.
    bool saveAutoStop = false;
    // The transponder last read at the registration loop.
    unsigned long long registrationTransponder = 0;

private:
    // One event taken from the queue; its log rows go into the batch.
    void handleQueuedEvent(CEvent& event, CRows& batch, CEventBacklogProgress& progress, CLogger& log);
    void pushCommandEvent(int type, int flaggingPoint = 0);
    void appendShownRunEvents(const CByteArray& data);
    void selectRemoteGroup(const QString& text);
    void selectRemoteRunType(const CString& name);
    void storeRemoteRunType(const CByteArray& data);
    // The numbers of fixed, competitors, transponders and fixedCounters, renewed when the
    // editor's rows change (watched from the first look-up on).
    CTransponderIndex& transponderIndex(CTableEditor* table);
    CTransponderIndex transponderIndexes[4];
    bool transponderIndexWatched[4] = {};
    // The queue's refusals already reported.
    unsigned long long reportedRefusals = 0;
    // Whether a passing of this transponder is the first left out for its group in this run (the
    // run told by its number, first start and group).
    bool firstGroupIgnore(unsigned runNumber, unsigned long long firstStartTime, const CString& group,
                          unsigned long long transponder);
    struct SGroupIgnoreRun
    {
        unsigned runNumber = 0;
        unsigned long long firstStartTime = 0;
        CString group;
    } groupIgnoreRun;
    std::set<unsigned long long> groupIgnoredTransponders;

    // Window fitting, display adjustments and optional pages (CApplicationDisplay.cpp)
public slots:
    // Shows the window with the stored display values and fits it to the screen; once per start.
    void finalizeDisplay();

public:
    // The computer's IPv4 addresses but loopback, in the system's order, joined by ", ".
    QString getMyIPAddress() const;
    // From construction until finalizeDisplay has run.
    bool isStartingUp() const { return startingUp; }

private:
    void takeOutPage(int option, bool out);

    // The optional pages while taken out of their tab widget, by option row; empty while in.
    // A page taken out stays a child of its tab widget's stack; the destructor deletes those
    // still out.
    QPointer<QWidget> pagesOut[5];

    // Run control, flags, lights and penalties (CApplicationRunControl.cpp)
public:
    // The page's index among the tab widget's pages; 0 when it is none of them.
    static int getTabIndex(QTabWidget* tabs, QWidget* page);
    // A penalty event from the note, amount and competitor fields; sent on to the slaves.
    void takeEventInfo(CEvent& event);
    // The note and amount, unless they are to be kept.
    void clearEventInfoFromScreen();
    void leaveScheduleDetails();

private:
    void showTimerPage();
    void nameFlagButtons();
    void sendSlaveCommand(int code);
    void pushRunEvent(const CEvent& event);
    void pushPenalty(int type);
    void pushLapEdit(CEvent& event);
    // The typed competitor number, else the one selected timer row; false with neither.
    bool competitorFromScreen(CEvent& event);
    // A typed number that names no competitor of the run (the field shows red): a lap edit for
    // it would change nothing, so none is written; the operator is told.
    bool typedNumberRefused();
    void prepareRun();
    void startFirstRunOfType(int type, const QString& missing);
    void resetPassingPrediction();
    // Applies queued events through the pump's per-event step, their log rows as one batch,
    // until done holds after one. Waits up to waitMs for more (the GUI kept alive) while the
    // queue is empty; last, when given, is applied when the queue ran dry first.
    bool applyQueuedEvents(const std::function<bool(const CEvent&)>& done, int waitMs, const CEvent* last);

    // Master and slave instances (CApplicationMaster.cpp)
public:
    // On a master, into the live race state's master ring, which the slaves read; on a slave with
    // slaveToMaster checked, to the master over the slave link. Nothing while a remote command
    // executes.
    void sendSlaveEvent(const CSlaveEvent& event) override;
    // The slave state the window was last set up for (false: a master); process-wide, so that
    // a repeated switch only updates the widgets. The whole start sets it back to a master.
    static bool appliedSlaveState;
    // The link to the master; started while this is a slave.
    CSlaveClient& slaveLink() { return slaveClient; }

    // Server and option switches (CApplicationServers.cpp)
private:
    // The script debugger's web session, from its first opening to the end of the window, and
    // the two texts its race script reads, refreshed at each opening.
    std::unique_ptr<CWebSession> debuggerSession;
    CString debuggerEmailServer;
    CString debuggerAuthenticationServer;

    // The one-second clock, the keyboard and the registration reader (CApplicationClock.cpp)
public:
    // Prepares the run of a simple-mode button when the pointer enters it.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The clock's duties of the live timing view, the schedule's auto-run and the registration
    // desk.
    void updateLiveTiming();
    void scheduleAutoRunStep();
    void registrationDeskStep();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void showDatabaseWidgets(unsigned runState);
    void showClock(unsigned long long now);
    void midnightStop(unsigned long long now, unsigned runState, const CRunType& runType);
    void showRemaining(unsigned runState, const CRunType& runType);
    void sendTimeEnded(unsigned runState, const CRunType& runType);
    void showHeaderTexts(const CRunType& runType);
    void showPublisherStatus(unsigned runState);

public:
    // The run whose rows the live timing table still shows once it has stopped. Choosing the
    // next run while stopped (by hand or by auto-run) gives the live run its run type, group and
    // subgroup before that run starts: until then the table's title and its printout name the
    // run the rows belong to. Taken before a selector changes the live run.
    void holdTimerRun();
    // True while the table still shows the held run's rows (stopped, same run and start, rows
    // not cleared); then its run type name, subgroup and group are given.
    bool heldTimerRun(CString& runType, CString& heat, CString& group);

private:
    struct SHeldTimerRun
    {
        bool held = false;
        unsigned int runNumber = 0;
        unsigned long long startTime = 0;
        CString runType;
        CString heat;
        CString group;
    };
    SHeldTimerRun timerRun;
    void showWebSessions();
    void flagDriverChange(const CRunType& runType, int flag);
    void showSimpleButtons(unsigned runState);
    // One key of a keyboard-emulating tag reader: 24 hex digits and Return, each within 199 ms.
    void readRegistrationKey(int key);
    // Ends the run and lets the GUI work until it has stopped; false after a few seconds.
    bool endRunAndWait();
    // The first run type of the kind into selectedType and simpleRunLabel; false when none.
    bool selectFirstRunType(int type);

    // Set while a tick runs: a tick inside the end of a run it started returns at once.
    bool clockTicking = false;
    // The TIME ENDED of the current timed run is queued.
    bool timeEndedSent = false;
    // The driver-change pit flag of the current window is queued.
    bool driverChangeFlagged = false;
    // The day of the month of the last tick; 0 before the first.
    int clockDay = 0;
    int shownPublisherCode = -1;
    // The tag reader's characters so far and the time of its last key (0: none yet).
    CString readerBuffer;
    unsigned long long readerLastKey = 0;

    // The live timing view, best lap times and passing prediction (CApplicationLiveTiming.cpp)
public:
    // The record's best lap into bestLapTimes while collectBestLapTimes is checked.
    void updateBestLapTimes(const CLapRecord& record);
    // The next second redraws every row of the timer table.
    void resetLiveTimingRows();

    // The race time of the last copy into the timer table; 0 redraws every row.
    unsigned long long timerStamp = 0;
    // Per timer row: the record's change time last drawn and its lap-count time last seen.
    std::vector<unsigned long long> timerRowTimes;
    std::vector<unsigned long long> timerRowLapTimes;

private:
    void copyLiveTiming();
    void predictPassing(CLogger& log);

    // The decoder list, its start and stop, and the decoders' status (CApplicationDecoders.cpp)
public:
    // Rebuilds decoderList from the configuration, one row per section.
    void showDecoders();
    // What the settings dialog hands back when accepted: a new section after the rows (row -1) or
    // section row replaced; nothing for type 0. With updateLoop the running drivers hear of it.
    void storeDecoder(int row, const CDecoderSettings& settings, bool updateLoop);
    // Once a second: the connection pictures, or the sector columns while stopped.
    void updateDecoderStatus();
    // True while the decoders are stopped; the first time in the run it warns.
    bool decoderSyncWarning();

    // From a successful start until the next stop.
    bool decodersStarted = false;
    // A crashed run was reloaded; the next start resumes the decoders' passing streams.
    bool resumedRun = false;
    // Per running decoder, the connection state shown (1 connected); emptied at the stop.
    std::vector<unsigned char> decoderStates;
    // The sync warning was shown in this run (once per process; tests set it back).
    static bool syncWarningShown;

protected:
    // Refused while the decoders run.
    void closeEvent(QCloseEvent* event) override;

private:
    void showDecoderSetupPage();
    // The timeline count last applied to the tables and the code last shown in decodersIcon.
    int shownTimelines = -1;
    int shownDecoderCode = -1;

    // Run options, mirrored widgets and small slots (CApplicationOptions.cpp)
public slots:
    // A new run for the receivers of the stream form: time stamps cleared, run number up by
    // one, race time back to 0.
    void incrementRunNumber();
    // Shows the run chosen in resultSummary again in selectedResult.
    void showSelectedRace();

public:
    // "Minutes", "Laps", "Minutes plus one lap", "Minutes plus two laps" (translated), else
    // "ERROR".
    static QString getDurationTypeText(int durationType);
    static QString toForwardSlashes(const QString& path);
    // True while LoadSettings runs.
    static bool isLoadingSettings();

    // Stored runs, the shown run, lap-time tables and the class filter (CApplicationStoredRuns.cpp)
public:
    // The lap times of the run's chosen records (indexes into its lap records) side by side.
    QString generateLapTimesTable(const CArray<unsigned int>& indexes, CRaceState& run);
    // The same as text lines.
    CStringArray generateLapTimesArray(const CArray<unsigned int>& indexes, CRaceState& run);
    // HTML table rows of the records' penalties; no enclosing table.
    CString collectPenaltiesHtml(CRaceState& run, CArray<CLapRecord>& records);
    // Only the rows of the class (every row for an empty text); pos becomes a row number with a
    // class, a number without one.
    void SetClassFilter(CTableEditor* table, const CString& className);
    // The results row whose run is shown while it is the one selected row, else -1 (and a log
    // line from the caller): corrections of the shown run go into its own row only.
    int shownSummaryRow(const char* caller);

private:
    // The results row resultSummaryClicked last loaded into the shown run, and its uid; -1 when
    // none is shown.
    int shownResultRow = -1;
    unsigned long long shownResultUid = 0;
    // Set while the slot runs: a call its own work raises returns at once.
    bool loadingShownRun = false;
    bool showingShownRun = false;

    // Run types, group records, starting orders and group generation (CApplicationFormat.cpp)
public:
    // A run type through the editor, refused while its name is taken (exact text); parent owns
    // the dialogs.
    void addNewRunType(QWidget* parent);
    // A renamed run type renames the schedule rows of its old name, nothing else.
    void editRunTypes(QWidget* parent, int index);
    // The duration-type text of a run type; "ERROR" past the end (the list does not grow).
    QString getRunTypeDurationText(unsigned index);
    // The names of the sub-groups of a group of count competitors; pure functions of the
    // arguments.
    static QStringList generateQualifyGroups(unsigned count, const CStartingOrderSettings& settings);
    static QStringList generateHeatGroups(unsigned count, const CStartingOrderSettings& settings);
    static QStringList generateFinalGroups(unsigned count, const CStartingOrderSettings& settings);
    // By the run's run-type code; other codes give none and an error line.
    static QStringList generateSubGroups(const CRaceState& run, unsigned count,
                                         const CStartingOrderSettings& settings);
    void updateSoFinalsSummary();
    // The participants whose column holds the value: rental rows first (data source 4), then
    // competitor rows (1) whose transponders are not yet taken; rows without a name are left out.
    void collectCompetitors(const CString& column, const CVariant& value, CRows& out);
    // A group per selected class that has none, its competitors moved into it; the first failed
    // competitor update ends it.
    void createGroups();
    // A group's starting-order settings by its row or name; false, the defaults, when it has none.
    bool loadSo(int row, CStartingOrderSettings& settings);
    bool loadSo(const CString& name, CStartingOrderSettings& settings);
    bool saveSo(const CString& name, CStartingOrderSettings& settings);
    bool loadHeatPoints(const CString& name, CRows& out);
    bool saveHeatPoints(const CString& name, const CRows& rows);
    // A stored run by its results-view row (its id returned) or by its results id.
    bool loadRaceState(int row, CRaceState& run, int& id);
    bool loadRaceState(int id, CRaceState& run);
    // The rows as the order of the key, refreshed from the participant tables; a failed insert
    // keeps the old order.
    void StoreStartingOrder(const CRows& rows, const CString& typeName, int type, const CString& group,
                            const CString& heat, bool fixed, bool askConcatenate);
    void storeEditorStartingOrder(CTableEditor* editor, const CString& typeName, int type, const CString& group,
                                  const CString& heat, bool fixed);
    // Every order of the group but the fixed ones (type 8).
    void deleteGeneratedStartingOrders(const CString& group);

    // The starting-order view (CApplicationFormat.cpp)
    // Fills the combo with the group's readable qualifying runs after "Please select ...", item
    // data the results id; the index of the last item of the settings' qualifyUid, else -1.
    int generateQualifyList(QComboBox* combo);
    // soQualifyResult refilled and its choice applied.
    void updateSoQualifySummary();
    // The fixed order of the current selection on page 1; false (page 0) when there is none.
    bool updateFixedStartingOrderTable();
    // The fixed table's rows stored as the selection's fixed order; renumbered grids on request.
    void storeFixedSoTable(bool renumber);
    // Rebuilds and stores the group's heat-points table.
    void updateSoHeatSummary();
    // Appends the competitors of one heat (all for an empty name) in starting order, seeded by
    // the qualifying run or, for numbered heats, by the previous heat's result.
    void collectHeatCompetitors(CStartingOrderSettings& settings, const CString& heatName, CRows& out);
    // The heat text of the first row of the competitor's data source and uid; empty for none.
    static CString findCompetitorHeat(const CArray<CRow>& rows, const CDriver& competitor);
    // Set while soQualifyResult is refilled: its changes are not acted on.
    static bool soQualifyListUpdating;

    // Finals, fixed orders and the grid of the live run (CApplicationFormat.cpp)
    // Final k (0 is A) of the group: its band of the ranking, then the promoted finishers of its
    // pre-final; empty without a ranking.
    void collectFinalCompetitors(const CString& group, CStartingOrderSettings& settings, int k, CRows& out);
    // The generated order of the run's type and subgroup; none for other run types.
    void collectRaceCompetitors(CRaceState& run, CStartingOrderSettings& settings, CRows& out);
    // The live run type's subgroups of the live group into runningHeat.
    void loadSelectedSo();
    // The Grids page's qualifying groups and the Timer's subgroups built again from the
    // competitors now loaded, the shown choices kept where they still exist.
    void refreshGroupViews();
    // The live run's subgroups into runningHeat with its own subgroup chosen.
    void showRunningHeat(const CString& heat);
    // The editor's selected rows onto the live run's grid, numbered in selection order.
    void copyRowsToRun(CTableEditor* editor);
    // The selected result rows as new competitors, unless their registration id is known.
    void createCompetitorsFromResults();
    // The header of starting-order printouts: the live run's name, the track and the group.
    void initPrintRaceState(CRaceState& run);

    // Printing (CApplicationPrinting.cpp)
    // The chosen printer; "Not selected" is the system's default queue, empty when there is none.
    QString printerName() const;
    // The table editor HTML cut into pages (header row and style repeated) and printed once.
    // visibleColumns is that of the printed table, 0 without one (always portrait).
    void printPagedTable(CPrintJob& job, unsigned visibleColumns, const QString& html);
    // The table's results of the run (only the class's rows with a class) with its penalties and,
    // when asked for in the settings, lap times: of the one lap record competitor, else of the
    // first ones. Printed, or with pdfBytes rendered into pdf and named in pdfName. Nothing without
    // lap records.
    void printResults(CTableEditor& table, CRaceState& race, const CString& className, bool pdfBytes,
                      CString& pdfName, CByteArray& pdf, int competitor);
    // The lap times of the table's selected competitors: a table when they fit, else a list in
    // columns, one printout per page of it.
    void printLapTimes(CTableEditor& table, CRaceState& race);
    // The heat-points standings, only the class's rows with a class (the filter stays set).
    void printHeatPoints(const CString& className);
    // One judgement form for each selected row of the shown results, from the template
    // ":/templates/penalty.script" with the print settings and the live run's header
    // (CApplicationJudgementForm.cpp). Nothing when the template does not read or load.
    void printJudgementForm();
    // The header of a starting order's printouts and grids: 0 the fixed order (its run type by
    // name), 1 the qualifying group, 2 the heat group, 3 the final (only the run type's kind).
    void initStartingOrderRaceState(int order, CRaceState& run);
    // The starting order's table under "Starting order", paged.
    void printStartingOrder(int order, CTableEditor* table);
    // The grid dialog over every row of the starting order's table.
    void printStartingGrid(int order, CTableEditor* table);
    // The saved run's events as printed lines, replayed through the run: which lap each
    // happened on, the lap time it gave. The run's lap records are rebuilt; none when the
    // events cannot be read, and the run is left as it was.
    CStringArray findRaceEvents(CRaceState& race);
    // Set while the final view is rebuilt: soPreFinal's changes are not acted on.
    static bool soFinalUpdating;
    // The wait between the wrong-start lights and the grid entries; tests and benches shorten it.
    static int prepareWaitMs;
    // How long auto-run's green flag shows after a start; tests shorten it.
    static int autoRunGreenFlagMs;
    // The heat list changed since the heat orders were last built.
    bool heatListChanged = false;

private:
    void moveRunType(int offset);
    // The event into the queue and to the slaves.
    void pushAndSend(const CEvent& event);
    // The wrong-start lights, then the wait, before grid entries are pushed.
    void beginGridEntries();
    // The timer page, with the live log when asked.
    void showPreparedRun(bool withLog);

    // Championship events and the constructors' points (CApplicationChampionships.cpp)
public:
    // The constructors' table over every championship's marked events; nothing before the
    // settings are loaded.
    void updateConstructors();
    // An event row's runs reduced to the class; false when a stored run does not read.
    bool loadChampionshipEventRuns(const CString& className, CRow& event, CRaceState& qualify, CRaceState& final,
                                   CRaceState& bestLapOrder);

private:
    // The group's heat-point rows past the final's records, as records marked DNQ.
    void appendNonQualified(CRaceState& final);

    // Publishing and uploads of results (CApplicationPublish.cpp)
public:
    // The upload-failed warning of every upload to the own results site: no parent, closes
    // itself after 5 s unless the operator closes it first.
    static void showUploadFailed();

private:
    // The table's rows laid out by its shown columns as a heat table of the run; nothing
    // without rows.
    void PublishTableToServer(CTableEditor* table, const CRaceState& run, const CString& typeName,
                              const CString& heat);
    // The own results site's upload address ("resultsUploadUrl" with "upload.php"), and the
    // outside service's, from "scoritHost"; their hosts for the questions.
    static CString ownUploadUrl();
    static CString scoritUploadUrl();
    static QString uploadHost(const CString& url);
    // The warning with the arrow cursor over a wait cursor.
    void uploadWarning(const QString& text);
    // The row's "published" set to now.
    void markPublished(int row, const CVariant& when);

    // Result files and mailing results (CApplicationResultFiles.cpp)
public:
    // Runs read from the chosen JSON files (one run each, or documents of "racestate" members)
    // appended to the results table as new rows.
    void importJsonRaces();

    // Saving results and crash recovery (CApplicationResults.cpp)
public:
    // The kind of results document an upload builds: 1 rental, 2 race, 0 as the records say.
    int uploadKind() const;
    // The pump's and the clock's timers, and the display's finish and a recovery still to come,
    // stopped, for driving the window by hand.
    void stopTimers();
    // Only the recovery 3 s after the start called off.
    void cancelRecovery() { recoveryTimer.stop(); }
    // Only the display's finish 0.5 s after the start called off: the window stays as built, and
    // no fit notice can open later in whatever modal loop runs then.
    void cancelFinalizeDisplay() { finalizeTimer.stop(); }

private:
    // The row of the results table holding the run of the summary's start and stop; false when
    // none.
    bool findStoredRun(CRow& summary, int& index);
    // The live run's summary row stored (or found stored) in one transaction; its row index.
    bool storeSummaryRow(int& index, CLogger& log);
    // The result's uid into the running group's qualifying, heat or final results.
    void storeGroupResult(const CString& group, CStartingOrderSettings& settings, int index);
    void uploadResults(int index, CLogger& log);
    // Runs recoverRaceState once, 3 s after the start.
    QTimer recoveryTimer;
    // Runs finalizeDisplay once, 0.5 s after the start.
    QTimer finalizeTimer;

    // The constructor's progress window while it runs, else null; not owned.
    CPleaseWait* progressWindow = nullptr;
    Ui::CApplication* ui;
};

// Appends the table's non-zero "transponder_1" and "transponder_2" values not yet in the list.
void collectTransponders(CTableEditor* table, CArray<unsigned long long>& transponders);
// The status picture of a code: 0 down, 1 neutral, 2 up, 3 warning; other codes change nothing.
void setStatusPixmap(QLabel* label, int code);

// True while the Control key is held, as the main window's last key press or release saw it.
// GUI thread only.
extern bool g_ctrlPressed;

// True while a lap-log dialog is open; a second one is not opened meanwhile. GUI thread only.
extern bool g_lapLogOpen;

// The race-clock seconds the schedule's auto-run step still skips, and whether the finished run
// is to be ended because the next scheduled row is due. GUI thread only.
extern int g_autoRunHold;
extern bool g_autoRunEndPending;

// Set while the schedule list is refilled: its row changes are not acted on. GUI thread only.
extern bool g_scheduleListFilling;
