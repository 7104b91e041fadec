/*
 * Builds and tears down the timing window and holds a set of the slots that Qt binds by name to
 * the form's widgets. Construction registers the compiled-in pictures, then lets the generated
 * setupUi create the widgets; from then on a widget's signal reaches the slot named on_, object
 * name, signal name. Such a slot passes its own name to CNotAvailable::Call and does nothing more.
 * The one exception is the argument-less slot for clearing the timer view, which goes through its
 * two-argument overload. Renaming a widget or changing a slot's parameters breaks this at run
 * time, not when compiling.
 */
#include "timing/CApplication.h"

#include "timing/CNotAvailable.h"
#include "ui_CApplication.h"

// A handler whose behaviour is not built yet: counted and logged once, nothing else.
#define NOT_AVAILABLE() CNotAvailable::Call(__func__)

// Q_INIT_RESOURCE declares the generated initialiser where it is used, so this helper has to stay
// outside every namespace; inside one the declared name would not match and the link would fail.
// The argument is the base name of the .qrc file.
static void InitResources()
{
    // The pictures are compiled into this static library; nothing else references them.
    Q_INIT_RESOURCE(lapwright);
}

CApplication::CApplication(QWidget* parent) : QMainWindow(parent), ui(new Ui::CApplication)
{
    InitResources();
    // Runs after InitResources so that icons named in the form find their pictures. The generated
    // code connects the slots by name as its last step, so values it sets before that do not reach
    // them.
    ui->setupUi(this);
}

CApplication::~CApplication()
{
    // Frees the struct of pointers, not the widgets: those are children of the window and are
    // deleted later by the QWidget base. Code that runs during their destruction must not use
    // form().
    delete ui;
}

void CApplication::on_clearTimerView_clicked(bool, bool)
{
    // __func__ carries no parameter list, so this member and the slot of the same name are
    // reported under one name.
    NOT_AVAILABLE();
}

// The index is -1 when no page is left, and the signal also comes when code changes the page.
void CApplication::on_tabWidget_currentChanged(int)
{
    NOT_AVAILABLE();
}

void CApplication::on_logPanel_currentChanged(int)
{
    NOT_AVAILABLE();
}

void CApplication::on_showLapLog_clicked()
{
    NOT_AVAILABLE();
}

// toggled comes on every change of the check state, setChecked from code included, whereas
// clicked, as in on_scheduleAutoRun_clicked, does not come from setChecked.
void CApplication::on_scrollLogToBottom_toggled(bool)
{
    NOT_AVAILABLE();
}

void CApplication::on_bestLapTimesClear_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_scheduleDetails_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_timerScheduleAdd_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_scheduleAutoRun_clicked(bool)
{
    NOT_AVAILABLE();
}

void CApplication::on_printSchedule_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_doNotPrintRunLabels_toggled(bool)
{
    NOT_AVAILABLE();
}

void CApplication::on_doNotPrintDuration_toggled(bool)
{
    NOT_AVAILABLE();
}

void CApplication::on_decDefault_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_incDefault_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_selectedType_currentTextChanged(const QString&)
{
    NOT_AVAILABLE();
}

void CApplication::on_selectedGroup_currentTextChanged(const QString&)
{
    NOT_AVAILABLE();
}

void CApplication::on_runningHeat_currentTextChanged(const QString&)
{
    NOT_AVAILABLE();
}

void CApplication::on_copyGroupToRun_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_quickStart_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_quickStop_clicked()
{
    NOT_AVAILABLE();
}

// The button's checked state arrives as the parameter the header calls skipQuery; a button that is
// not checkable sends false.
void CApplication::on_undoStart_clicked(bool)
{
    NOT_AVAILABLE();
}

void CApplication::on_autoStop_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_clearTimerView_clicked()
{
    // A click gives keepCompetitorData false and allowMessageBox true. The report is made in the
    // overload, so one click makes one report.
    on_clearTimerView_clicked(false, true);
}

void CApplication::on_sortingMethod_currentIndexChanged(int)
{
    NOT_AVAILABLE();
}

void CApplication::on_stopCountingAfterFinnish_toggled(bool)
{
    NOT_AVAILABLE();
}

void CApplication::on_countRemainingUp_toggled(bool)
{
    NOT_AVAILABLE();
}

void CApplication::on_acceptPreparedOnly_toggled(bool)
{
    NOT_AVAILABLE();
}

void CApplication::on_simplePractise_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_simpleQualify_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_simpleRace_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_simpleStop_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_flagClear_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_flagYellow_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_flagRed_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_flagGreen_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_flagOil_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_flagSlow_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_flagChecker_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_decodersRunning_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_decodersStopped_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_publisherRunning_clicked(bool)
{
    NOT_AVAILABLE();
}

void CApplication::on_publisherStopped_clicked(bool)
{
    NOT_AVAILABLE();
}

void CApplication::on_deleteEventDatabase_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_addNewEventDatabase_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_runName_textChanged(const QString&)
{
    NOT_AVAILABLE();
}

void CApplication::on_createGroups_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_competitorsSearchFilter_textChanged(const QString&)
{
    NOT_AVAILABLE();
}

void CApplication::on_filterClass_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_filterGroup_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_competitorClearRegInfo_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_competitorUnbriefSelected_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_findCompetitorFromServer_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_randomizeCompetitorView_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_openCardPrinter_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_transponderClassFilter_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_findCompetitorToTransponder_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_transponderGroupFilter_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_clearTransponderCompetitors_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_fixedClassFilter_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_findCompetitorToFixed_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_fixedGroupFilter_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_clearFixedCompetitors_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_soGroup_currentIndexChanged(int)
{
    NOT_AVAILABLE();
}

void CApplication::on_soSettings_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_tabWidgetSO_currentChanged(int)
{
    NOT_AVAILABLE();
}

void CApplication::on_soQualifyGroup_currentIndexChanged(int)
{
    NOT_AVAILABLE();
}

void CApplication::on_soUpdateQualifyGroups_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_printQualifyGroup_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_soQualifyResult_currentIndexChanged(int)
{
    NOT_AVAILABLE();
}

// The QString parameter selects the text overload of the combo box signal, which Qt 5 has and Qt 6
// dropped; on_soGroup_currentIndexChanged takes the int one, with -1 for no selection.
void CApplication::on_soHeatGroup_currentIndexChanged(const QString&)
{
    NOT_AVAILABLE();
}

void CApplication::on_soUpdateHeat_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_printHeatGroup_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_printHeatGrids_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_publishQualifyingStartingOrder_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_soAddHeat_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_soRemoveHeat_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_uploadHeatPoints_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_noticeHeatGrouping_toggled(bool)
{
    NOT_AVAILABLE();
}

void CApplication::on_printHeatPoints_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_printHeatPointsByClass_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_soHeatPointsPrepareByClass_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_soSelectedFinal_currentIndexChanged(int)
{
    NOT_AVAILABLE();
}

void CApplication::on_soPreFinal_currentIndexChanged(int)
{
    NOT_AVAILABLE();
}

void CApplication::on_printFinalSo_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_printFinalGrids_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_fixedSoRunType_currentIndexChanged(int)
{
    NOT_AVAILABLE();
}

void CApplication::on_fixedSoHeat_currentTextChanged(const QString&)
{
    NOT_AVAILABLE();
}

// In an editable combo box typing sends both editTextChanged and currentTextChanged, so one
// keystroke runs this slot and the one above.
void CApplication::on_fixedSoHeat_editTextChanged(const QString&)
{
    NOT_AVAILABLE();
}

void CApplication::on_fixedSoClear_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_fixedSoRemoveRows_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_fixedSoPrint_clicked()
{
    NOT_AVAILABLE();
}

void CApplication::on_printFixedGrids_clicked()
{
    NOT_AVAILABLE();
}
