// The main window's table editors, lists and log views: what the window gives each of them at
// start (titles, panels, columns, cell widgets, context menus) and which of its slots their
// signals reach.
#include "timing/window/CApplication.h"

#include "common/widgets/CListEditor.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/QtConvert.h"
#include "timing/dialogs/CLogView.h"
#include "timing/dialogs/CShowResults.h"
#include "timing/race/CResultWidget.h"
#include "ui_CApplication.h"

#include <QComboBox>

namespace
{
// The entries the window adds to its tables' context menus. The entry is added and the chosen
// text compared in the same translation of the same source text, so that a translated menu
// still dispatches.
const char* const kCopyFromCompetitorDatabase =
    QT_TRANSLATE_NOOP("CApplication", "Copy from competitor database ...");
// QT_TRANSLATE_NOOP leaves the literal as it is and marks it for Qt's translation tools under the
// context CApplication, the one tr() searches inside this class. The constants therefore hold
// source text, and each use has to pass through tr() before the user sees it or it is compared.
const char* const kCopyToRunningEvent = QT_TRANSLATE_NOOP("CApplication", "Copy to running event ...");
const char* const kImportXlsx = QT_TRANSLATE_NOOP("CApplication", "Import .xlsx ...");
const char* const kImportFromRegistration =
    QT_TRANSLATE_NOOP("CApplication", "Import competitors from Racekernel...");
const char* const kCreateGroups = QT_TRANSLATE_NOOP("CApplication", "Create group(s) ...");
const char* const kPrintLapTimes = QT_TRANSLATE_NOOP("CApplication", "Print selected lap times ...");
const char* const kFindMissingData =
    QT_TRANSLATE_NOOP("CApplication", "Find missing competitor data from Lapwright Results ...");
const char* const kDuplicateEvents = QT_TRANSLATE_NOOP("CApplication", "Duplicate selected events ...");
const char* const kEditEvents = QT_TRANSLATE_NOOP("CApplication", "Edit selected events ...");
const char* const kPrintJudgementForm = QT_TRANSLATE_NOOP("CApplication", "Print judgement form ...");
const char* const kMoveToQualifyGroup =
    QT_TRANSLATE_NOOP("CApplication", "Move selected to qualify group ...");
const char* const kClearTransponders =
    QT_TRANSLATE_NOOP("CApplication", "Clear transponders from selected competitors ...");
const char* const kPrepareCompetitors =
    QT_TRANSLATE_NOOP("CApplication", "Prepare selected competitors to race...");
const char* const kPrepareHeat = QT_TRANSLATE_NOOP("CApplication", "Prepare selected ...");
// The wording of the "Prepare selected" entries has to stay distinct, in the source and in each
// translation, because the dispatch sees nothing but the text. If this one and kPrepareHeat were
// translated alike, a choice made in the heat points table would run the heat group's operation
// and copy rows from soHeatCompetitors.
const char* const kPrepareHeatPoints = QT_TRANSLATE_NOOP("CApplication", "Prepare selected competitors ...");
const char* const kPrepareResultRows = QT_TRANSLATE_NOOP("CApplication", "Prepare selected rows ...");
const char* const kCreateCompetitorRecords =
    QT_TRANSLATE_NOOP("CApplication", "Create competitor records ...");
const char* const kPrepareQualify =
    QT_TRANSLATE_NOOP("CApplication", "Prepare selected qualify rows to race ...");
const char* const kDuplicateResult = QT_TRANSLATE_NOOP("CApplication", "Duplicate ...");
const char* const kProcessResults = QT_TRANSLATE_NOOP("CApplication", "Process selected results ...");
const char* const kUploadResults = QT_TRANSLATE_NOOP("CApplication", "Upload to Lapwright Results ...");
const char* const kImportJsonRaces = QT_TRANSLATE_NOOP("CApplication", "Import race(s) from .json ...");

// Not editable, no row numbers, no header sorting, rows may be dragged out: the starting-order
// views.
void readOnlyView(CTableEditor* editor, const QString& title)
{
    editor->SetTitle(title);
    editor->SetEditable(false);
    editor->ShowVerticalHeader(false);
    editor->EnableSorting(false);
    // Dragging alone is switched on, where the editable tables call SetDragDropEnabled. Columns
    // and menus are left to the caller.
    editor->SetDragEnabled(true);
}
} // namespace

// Gives the tables their fixed set-up and connects their signals. The widgets behind ui must exist
// by now, and the column rows read here, such as groupColumns, timerColumns and
// selectedResultColumns, must already be filled. It is meant for one call per window: a second one
// would connect the slots again, so that each signal ran them twice, and would append the combo
// box items a second time.
void CApplication::setupTables()
{
    typedef CApplication W;
    // Two sets of flag choices are in use: this one goes to the timer and selectedResult tables,
    // while resultFlags goes to CResultWidget. A flag added to one set does not show up in the
    // other through this function.
    const CComboItems flags = MakeFlagComboItems();
    const CComboItems resultFlags = MakeResultFlagComboItems();

    CTableEditor* classes = ui->classes;
    classes->SetTitle(tr("Classes"));
    classes->ShowEditItems(true);
    classes->SetDragDropEnabled(true);
    classes->AddCustomMenu(QStringLiteral(":/pictures/arrowDown.png"), tr(kCreateGroups));
    connect(classes, &CTableEditor::DroppedRows, this, &W::droppedToClasses);
    connect(classes, &CTableEditor::AfterRowEditor, this, &W::updateCompetitorClasses);
    connect(classes, &CTableEditor::customMenu, this, &W::handleCustomMenu);

    CTableEditor* competitors = ui->competitors;
    competitors->SetTitle(tr("Competitors"));
    competitors->ShowEditItems(true);
    competitors->SetDragDropEnabled(true);
    // The key in the text is only a label as far as this function goes; no shortcut is bound here,
    // so a change of key has to be made in the button texts too.
    competitors->SetButtonText(0, tr("Add new competitor (F5) ..."));
    competitors->AddCustomMenu(QStringLiteral(":/icons/face2.png"), tr(kPrepareCompetitors));
    competitors->AddCustomMenu(QStringLiteral(":/pictures/arrowUnchanged.png"), tr(kMoveToQualifyGroup));
    competitors->AddCustomMenu(QStringLiteral(":/pictures/rfid.png"), tr(kClearTransponders));
    competitors->AddCustomMenu(QStringLiteral(":/pictures/flag_checker.png"), tr(kCopyToRunningEvent));
    competitors->AddCustomMenu(QStringLiteral(":/pictures/excel_icon.gif"), tr(kImportXlsx));
    competitors->AddCustomMenu(QStringLiteral(":/pictures/wwwAdd.png"), tr(kImportFromRegistration));
    connect(competitors, &CTableEditor::DroppedRows, this, &W::droppedToCompetitors);
    connect(competitors, &CTableEditor::customMenu, this, &W::handleCustomMenu);
    connect(competitors, &CTableEditor::AfterRowEditor, this, &W::competitorAfterEditor);
    connect(competitors, &CTableEditor::RowRemoved, this, &W::competitorRemoved);
    connect(competitors, &CTableEditor::RowUpdated, this, &W::competitorUpdated);
    connect(competitors, &CTableEditor::RowInserted, this, &W::competitorInserted);
    // A sort is followed by the table's own filter slot, and transponders and fixed are wired the
    // same way to theirs. Clicks on a class or a group go to setFilters instead, connected at the
    // end of this function.
    connect(competitors, &CTableEditor::AfterSorting, this, &W::setCompetitorFilters);

    CTableEditor* transponders = ui->transponders;
    transponders->SetTitle(tr("Transponders"));
    transponders->ShowEditItems(true);
    transponders->SetButtonText(0, tr("Add new transponder (F5) ..."));
    transponders->SetDragDropEnabled(true);
    // The participants table offers the same text, but handleCustomMenu answers it with ui.fixed
    // as the target. This table therefore has its own connection; sent to handleCustomMenu, the
    // choice would work on the participants instead of the transponders. A second entry added to
    // this menu would arrive in the same slot as the first.
    transponders->AddCustomMenu(QStringLiteral(":/icons/face2.png"), tr(kCopyFromCompetitorDatabase));
    connect(transponders, &CTableEditor::AfterSorting, this, &W::setTransponderFilters);
    // Its one entry is the button's action.
    connect(transponders, &CTableEditor::customMenu, this, &W::on_findCompetitorToTransponder_clicked);
    connect(transponders, &CTableEditor::DroppedRows, this, &W::droppedToTransponders);

    CTableEditor* fixed = ui->fixed;
    fixed->SetTitle(tr("Participants"));
    fixed->ShowEditItems(true);
    fixed->SetDragDropEnabled(true);
    fixed->SetButtonText(0, tr("Add new (F5) ..."));
    fixed->AddCustomMenu(QStringLiteral(":/icons/face2.png"), tr(kCopyFromCompetitorDatabase));
    connect(fixed, &CTableEditor::AfterSorting, this, &W::setFixedFilters);
    connect(fixed, &CTableEditor::DroppedRows, this, &W::droppedToFixed);
    connect(fixed, &CTableEditor::DoubleClicked, this, &W::fixedDoubleClicked);
    connect(fixed, &CTableEditor::customMenu, this, &W::handleCustomMenu);
    connect(fixed, &CTableEditor::AddRow, this, &W::fixedAddRow);
    // BeforeRowEditor is overloaded, so qOverload has to name the signature. The slot receives a
    // bool by reference and can hand a value back to the editor through it. That works only with a
    // direct connection, which Qt picks when both objects live in the same thread; a queued call
    // could not carry the reference.
    connect(fixed, qOverload<int, bool&>(&CTableEditor::BeforeRowEditor), this, &W::fixedBeforeRowEditor);
    connect(fixed, &CTableEditor::AfterRowEditor, this, &W::fixedAfterRowEditor);

    CTableEditor* counters = ui->fixedCounters;
    counters->SetTitle(tr("Rental car counters"));
    counters->ShowEditItems(true);
    counters->SetDragDropEnabled(true);
    connect(counters, &CTableEditor::AfterModify, this, &W::updateFixedDefaults);
    connect(counters, &CTableEditor::DroppedRows, this, &W::droppedToFixedCounters);

    CTableEditor* groups = ui->groups;
    groups->SetTitle(tr("Groups"));
    groups->ShowEditItems(true);
    // Both combo boxes are tied to the column by its name, so renaming that column in the groups
    // table means changing this line and the next.
    groups->AddLinkedCombo(QStringLiteral("name"), ui->selectedGroup);
    groups->AddLinkedCombo(QStringLiteral("name"), ui->soGroup);
    groups->SetDragDropEnabled(true);
    // The order is set first and header sorting switched off after it, so the groups start in
    // descending order of their first column and a click on a header does not rearrange them.
    groups->SortByColumn(0, Qt::DescendingOrder);
    groups->EnableSorting(false);
    connect(groups, &CTableEditor::DroppedRows, this, &W::droppedToGroups);
    connect(groups, &CTableEditor::AfterRowEditor, this, &W::groupChanged);

    CTableEditor* schedule = ui->schedule;
    schedule->SetTitle(tr("Schedule"));
    schedule->ShowEditItems(true);
    schedule->ShowMoveItems(true);
    schedule->ShowVerticalHeader(false);
    schedule->EnableSorting(false);
    schedule->AddCustomMenu(QStringLiteral(":/pictures/add.png"), tr(kDuplicateEvents));
    schedule->AddCustomMenu(QStringLiteral(":/pictures/painbrush.png"), tr(kEditEvents));
    connect(schedule, &CTableEditor::customMenu, this, &W::handleCustomMenu);
    connect(schedule, &CTableEditor::Clicked, this, &W::scheduleClicked);
    // A double click and the start of the row editor both lead to the same scheduleEdit overload,
    // so a change there affects both ways of opening an event.
    connect(schedule, &CTableEditor::DoubleClicked, this, qOverload<int, bool&>(&W::scheduleEdit));
    connect(schedule, qOverload<int, bool&>(&CTableEditor::BeforeRowEditor), this,
            qOverload<int, bool&>(&W::scheduleEdit));
    // The empty qOverload picks the scheduleUpdate without parameters. Qt allows a slot to take
    // fewer arguments than the signal sends, so whatever RowsDeleted and RowAdded carry is dropped
    // and the slot has to work from the state of the table.
    connect(schedule, &CTableEditor::RowsDeleted, this, qOverload<>(&W::scheduleUpdate));
    connect(schedule, &CTableEditor::AddRow, this, &W::scheduleAdd);
    connect(schedule, &CTableEditor::RowAdded, this, qOverload<>(&W::scheduleUpdate));
    // timerSchedule below sends its moves to the same two slots, so they have to hold for a move
    // started in either view.
    connect(schedule, &CTableEditor::MoveUp, this, &W::scheduleMoveUp);
    connect(schedule, &CTableEditor::MoveDown, this, &W::scheduleMoveDown);

    CListEditor* timerSchedule = ui->timerSchedule;
    timerSchedule->SetEditButtonsVisible(false, true);
    timerSchedule->SetAcceptCancelVisible(false);
    timerSchedule->SetAcceptRowDrops(true);
    connect(timerSchedule, &CListEditor::Selected, this, &W::timerSchedule_currentRowChanged);
    connect(timerSchedule, &CListEditor::DoubleClicked, this, &W::timerSchedule_doubleClicked);
    connect(timerSchedule, &CListEditor::MoveUp, this, &W::scheduleMoveUp);
    connect(timerSchedule, &CListEditor::MoveDown, this, &W::scheduleMoveDown);
    connect(timerSchedule, &CListEditor::DroppedRows, this, &W::scheduleDroppedRows);

    CTableEditor* championships = ui->championships;
    championships->SetTitle(tr("Championships"));
    championships->ShowEditItems(true);
    connect(championships, &CTableEditor::SelectionChanged, this, &W::championshipClicked);
    // Changes to a championship and changes to its events, connected further down, both end in the
    // updateChampionship without parameters. A removed championship row also has a slot of its
    // own.
    connect(championships, &CTableEditor::AfterModify, this, qOverload<>(&W::updateChampionship));
    connect(championships, &CTableEditor::RowRemoved, this, &W::championshipRowRemoved);

    // These three calls are made on the class and not on an object, so columns, flag choices and
    // results dialog are common to the result widgets and cannot differ from one table to another.
    // They come before the championship events table receives its widget factories.
    CResultWidget::SetColumns(resultWidgetColumns);
    CResultWidget::SetComboItems(resultFlags);
    CResultWidget::SetResultsDialog(&ShowStoredRunResults);

    CTableEditor* events = ui->championshipEvents;
    events->SetTitle(tr("Events"));
    events->SetWidgetFactory(&resultPrototype);
    events->SetWidgetFactory2(&resultPrototype2);
    events->ShowEditItems(true);
    connect(events, &CTableEditor::AddRow, this, &W::championshipEventAdd);
    connect(events, &CTableEditor::AfterModify, this, qOverload<>(&W::updateChampionship));

    ui->championshipResults->SetTitle(tr("Championship standings"));

    CTableEditor* qualify = ui->soQualifyCompetitors;
    // The column is hidden in a local row, not in groupColumns, which is read again below for the
    // heat group; there pos is left alone and grid is hidden instead. The lookup goes by name, so
    // groupColumns must contain a column called pos.
    CRow qualifyColumns = groupColumns;
    qualifyColumns.GetColumn(CString("pos")).SetHidden(true);
    qualify->SetTitle(tr("Qualify group"));
    qualify->SetColumns(qualifyColumns);
    qualify->SetEditable(false);
    // Sorting stays on here, unlike in the views set up by readOnlyView. That is why the settings
    // are written out, and a change to that helper does not reach this table.
    qualify->EnableSorting(true);
    qualify->SetDragEnabled(true);
    qualify->AddCustomMenu(QStringLiteral(":/icons/face2.png"), tr(kPrepareQualify));
    connect(qualify, &CTableEditor::customMenu, this, &W::handleCustomMenu);

    CTableEditor* heat = ui->soHeatCompetitors;
    readOnlyView(heat, tr("Heat group"));
    // A heat order is stored with its grid positions.
    CRow heatColumns = groupColumns;
    // The column has to be appended before the next line can find it by name, and hidden before
    // SetColumns passes the row to the table. It travels with the rows without being displayed.
    heatColumns.Append(CString("Grid"), CString("grid"), CVariant::number, 3);
    heatColumns.GetColumn(CString("grid")).SetHidden(true);
    heat->SetColumns(heatColumns);
    heat->AddCustomMenu(QStringLiteral(":/icons/face2.png"), tr(kPrepareHeat));
    connect(heat, &CTableEditor::customMenu, this, &W::handleCustomMenu);

    CTableEditor* heatPoints = ui->soHeatPoints;
    readOnlyView(heatPoints, tr("Heat points"));
    heatPoints->AddCustomMenu(QStringLiteral(":/icons/face2.png"), tr(kPrepareHeatPoints));
    connect(heatPoints, &CTableEditor::customMenu, this, &W::handleCustomMenu);

    // The final gets no menu entry and no customMenu connection here, and handleCustomMenu has no
    // operation that reads soFinals.
    readOnlyView(ui->soFinals, tr("Final"));

    CTableEditor* startingOrder = ui->fixedSoTable;
    startingOrder->SetTitle(tr("Starting order"));
    startingOrder->SetColumns(fixedStartingOrderColumns);
    startingOrder->ShowMoveItems(true);
    // The cells are locked, yet the order can still be changed: the move items stay shown and
    // report to slots separate from those of the schedule.
    startingOrder->SetEditable(false);
    connect(startingOrder, &CTableEditor::MoveUp, this, &W::fixedSoTableMoveUp);
    connect(startingOrder, &CTableEditor::MoveDown, this, &W::fixedSoTableMoveDown);

    CTableEditor* timer = ui->timer;
    // No title: the editor's own placeholder text is not one.
    timer->SetTitle(QString());
    timer->SetColumns(timerColumns);
    timer->EnableSorting(false);
    timer->ShowVerticalHeader(false);
    timer->SetComboItems(flags);
    timer->SetWidgetFactory(&gapToLeader);
    timer->SetWidgetFactory2(&gapToAhead);
    timer->AddCustomMenu(QStringLiteral(":/icons/print.png"), tr(kPrintLapTimes));
    timer->AddCustomMenu(QStringLiteral(":/pictures/wwwAdd.png"), tr(kFindMissingData));
    connect(timer, qOverload<int, bool&>(&CTableEditor::BeforeRowEditor), this, &W::editTimerRow);
    connect(timer, &CTableEditor::Clicked, this, &W::timerClicked);
    connect(timer, &CTableEditor::customMenu, this, &W::handleCustomMenu);

    CTableEditor* summary = ui->resultSummary;
    summary->SetTitle(tr("Summary of results"));
    summary->AddCustomMenu(QStringLiteral(":/icons/arrow-down.png"), tr(kDuplicateResult));
    summary->AddCustomMenu(QStringLiteral(":/pictures/arrowRight.png"), tr(kProcessResults));
    summary->AddCustomMenu(QStringLiteral(":/pictures/flag_checker.png"), tr(kUploadResults));
    summary->AddCustomMenu(QStringLiteral(":/pictures/add.png"), tr(kImportJsonRaces));
    connect(summary, &CTableEditor::SelectionChanged, this, &W::resultSummaryClicked);
    connect(summary, &CTableEditor::customMenu, this, &W::handleCustomMenu);
    connect(summary, &CTableEditor::AfterRowEditor, this, &W::resultHeaderModified);
    // This table uses the longer overload, which also passes two rows by reference; fixed,
    // schedule and timer use the one with only the index and the bool. The slot's parameters have
    // to match the overload named here.
    connect(summary, qOverload<int, CRow&, CRow&, bool&>(&CTableEditor::BeforeRowEditor), this,
            &W::resultSummaryBeforeRowEditor);
    connect(summary, &CTableEditor::AfterModify, this, &W::resultSummaryClicked);
    // Sorting, inserting and removing can all change which result stands at which row index, and
    // one slot hears all three. An edit inside a row leaves the positions alone and is reported
    // through AfterRowEditor and AfterModify above.
    connect(summary, &CTableEditor::AfterSorting, this, &W::resultSummaryModified);
    connect(summary, &CTableEditor::RowInserted, this, &W::resultSummaryModified);
    connect(summary, &CTableEditor::RowRemoved, this, &W::resultSummaryModified);

    scoringModels = scoringModelItems();
    // Only the part before the first bar is shown: an item "A|B|C" appears as "A", and an item
    // without a bar appears whole. Items are added in array order, so in a combo box that starts
    // empty, index i belongs to scoringModels.data[i]; sorting or filtering the box would break
    // that match.
    for (unsigned i = 0; i < scoringModels.count; ++i)
        ui->constrScoringModel->addItem(toQString(scoringModels.data[i]).section(QLatin1Char('|'), 0, 0));
    // The number is stored as the item's user data, so a choice can be recognised by 0, 1 or 2 in
    // any language. Keep the numbers when reordering the items.
    ui->constrColumn->addItem(tr("Chassis"), 0);
    ui->constrColumn->addItem(tr("Engine"), 1);
    ui->constrColumn->addItem(tr("Team"), 2);

    CTableEditor* selected = ui->selectedResult;
    selected->SetTitle(tr("Results"));
    selected->SetColumns(selectedResultColumns);
    // With header sorting off, a click on a column title cannot overturn an order made with the
    // move items shown below.
    selected->EnableSorting(false);
    selected->ShowVerticalHeader(false);
    selected->SetComboItems(flags);
    selected->ShowMoveItems(true);
    selected->SetDragEnabled(true);
    selected->AddCustomMenu(QStringLiteral(":/pictures/flag_blackwhite.gif"), tr(kPrintJudgementForm));
    selected->AddCustomMenu(QStringLiteral(":/icons/face2.png"), tr(kPrepareResultRows));
    selected->AddCustomMenu(QStringLiteral(":/icons/add.png"), tr(kCreateCompetitorRecords));
    connect(selected, &CTableEditor::customMenu, this, &W::handleCustomMenu);
    connectSelectedResult();

    connect(ui->selectedLog, &CLogView::raceStatePrepareUpdate, this, &W::selectedRaceStatePrepareUpdate);
    connect(ui->selectedLog, &CLogView::raceStateChanged, this, &W::selectedRaceStateChanged);

    CTableEditor* best = ui->bestLapTimes;
    best->SetDropEnabled(true);
    best->SetDragEnabled(true);

    // Made last of all: the filters follow a click on a class or a group.
    connect(classes, &CTableEditor::Clicked, this, &W::setFilters);
    // Qt runs the slots of one signal in the order they were connected, so setFilters comes after
    // any slot that was already listening to the same click.
    connect(groups, &CTableEditor::Clicked, this, &W::setFilters);
    connect(best, &CTableEditor::AfterModify, this, &W::sortBestLapTimes);
    connect(best, &CTableEditor::DroppedRows, this, &W::droppedRowsToBestLapTimes);
    connect(best, &CTableEditor::AfterRowEditor, this, &W::bestLapTimesUpdated);
}


// Runs the operation that belongs to a chosen menu text. The signal brings neither table nor row,
// so each operation names its own source: "Prepare selected ..." matches kPrepareHeat and copies
// from soHeatCompetitors. A new entry needs its constant, an AddCustomMenu call, a line in the
// table below, and a customMenu connection to this slot on its table.
void CApplication::handleCustomMenu(QString menu)
{
    CLogger log("handleCustomMenu");
    // A plain function pointer, to which only lambdas without captures convert. Window and widgets
    // are therefore passed in as arguments, and the static table below holds nothing that belongs
    // to one particular window. Being written inside a member function, the lambdas may still use
    // private members such as raceState.
    typedef void (*Operation)(CApplication&, Ui::CApplication&);
    struct SEntry
    {
        // Holds the source text, not its translation, so building the static table once does not
        // tie it to a language.
        const char* text;
        Operation run;
    };
    // Compared in this order; the first equal text runs, whatever table it was chosen in.
    static const SEntry entries[] = {
        {kCopyFromCompetitorDatabase,
         [](CApplication& w, Ui::CApplication& ui) { w.insertCompetitorInfo(ui.fixed, true); }},
        {kCopyToRunningEvent, [](CApplication& w, Ui::CApplication&) { w.copyCompetitorsToRace(); }},
        {kImportXlsx, [](CApplication& w, Ui::CApplication&) { w.importCompetitorExcel(); }},
        {kImportFromRegistration,
         [](CApplication& w, Ui::CApplication&) { w.importCompetitorsFromWebSiteClicked(); }},
        {kCreateGroups, [](CApplication& w, Ui::CApplication&) { w.createGroups(); }},
        {kPrintLapTimes,
         [](CApplication& w, Ui::CApplication& ui) { w.printLapTimes(*ui.timer, w.raceState); }},
        {kFindMissingData, [](CApplication& w, Ui::CApplication&) { w.findMissingCompetitorData(); }},
        {kDuplicateEvents, [](CApplication& w, Ui::CApplication&) { w.duplicateScheduleEvents(); }},
        {kEditEvents, [](CApplication& w, Ui::CApplication&) { w.editSelectedScheduleEvents(); }},
        {kPrintJudgementForm, [](CApplication& w, Ui::CApplication&) { w.printJudgementForm(); }},
        {kMoveToQualifyGroup, [](CApplication& w, Ui::CApplication&) { w.moveToQualifyGroup(); }},
        {kClearTransponders, [](CApplication& w, Ui::CApplication&) { w.clearCompetitorTransponders(); }},
        {kPrepareCompetitors, [](CApplication& w, Ui::CApplication& ui) { w.copyRowsToRun(ui.competitors); }},
        {kPrepareHeat, [](CApplication& w, Ui::CApplication& ui) { w.copyRowsToRun(ui.soHeatCompetitors); }},
        {kPrepareHeatPoints, [](CApplication& w, Ui::CApplication& ui) { w.copyRowsToRun(ui.soHeatPoints); }},
        {kPrepareResultRows,
         [](CApplication& w, Ui::CApplication& ui) { w.copyRowsToRun(ui.selectedResult); }},
        {kCreateCompetitorRecords,
         [](CApplication& w, Ui::CApplication&) { w.createCompetitorsFromResults(); }},
        {kPrepareQualify,
         [](CApplication& w, Ui::CApplication& ui) { w.copyRowsToRun(ui.soQualifyCompetitors); }},
        {kDuplicateResult, [](CApplication& w, Ui::CApplication&) { w.duplicateSummaryRow(); }},
        {kProcessResults, [](CApplication& w, Ui::CApplication&) { w.on_combineSelectedResults_clicked(); }},
        {kUploadResults, [](CApplication& w, Ui::CApplication&) { w.on_uploadLapwright_clicked(); }},
        {kImportJsonRaces, [](CApplication& w, Ui::CApplication&) { w.importJsonRaces(); }},
    };
    // The translation is looked up again for each comparison, whereas the menus were filled when
    // setupTables ran. The same translators must be installed at both times, or the texts no
    // longer match.
    for (const SEntry& entry : entries)
        if (menu == tr(entry.text))
        {
            entry.run(*this, *ui);
            return;
        }
    // Reached only when no text was equal, since a match returns above. A menu entry added without
    // a line in the table ends here: nothing runs and the user sees no message from this method,
    // only the log names the text.
    log.Log(CString("No operation for the entry %").Arg(toCString(menu)));
}
