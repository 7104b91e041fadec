#pragma once
// The timing program's main window. Its whole widget tree comes from its form, reached by object
// name through form(); the databases base holds the schema. The handlers bound by name to the
// form's widgets are its slots; those whose behaviour is not built yet only report that (see
// CNotAvailable). GUI thread only.

#include "common/database/CDatabases.h"
#include "common/race/CRaceState.h"
#include "common/race/CRunType.h"
#include "common/script/CParser.h"

#include <QMainWindow>
#include <QModelIndex>
#include <QPointer>
#include <QString>

namespace Ui
{
class CApplication;
}

class CPleaseWait;

class CApplication : public QMainWindow, public CDatabases
{
    Q_OBJECT

public:
    explicit CApplication(QWidget* parent = nullptr);
    ~CApplication() override;

    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    // The form's widgets and layouts by object name; owned by the window.
    Ui::CApplication& form() { return *ui; }

    // Clears the timer view; the button's slot asks for (false, true). A plain member: no signal
    // carries these arguments, so connecting by name must not see it.
    void on_clearTimerView_clicked(bool keepCompetitorData, bool allowMessageBox);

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

    CConfig decoderTypes;
    CConfig decoderConfiguration;
    CRaceState raceState;
    // Set from construction until finalizeDisplay has run; the track choice then shows the
    // stored values.
    bool startingUp = true;
    bool settingsLoaded = false;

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
    // Not owned: a page taken out stays a child of its tab widget's stack.
    QPointer<QWidget> pagesOut[5];

private:
    Ui::CApplication* ui;
};
