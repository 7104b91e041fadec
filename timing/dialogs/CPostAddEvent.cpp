// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "timing/dialogs/CPostAddEvent.h"

#include "common/base/CLogger.h"
#include "common/database/CDatabases.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"
#include "common/feeds/CGuiCommand.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/race/CDriver.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/LayoutHelpers.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "timing/dialogs/CLogViewHost.h"
#include "timing/dialogs/CSelectCompetitorTable.h"
#include "timing/participants/CSelectCompetitor.h"

#include "ui_CPostAddEvent.h"

#include <QDateTime>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QSpinBox>

#include <algorithm>

namespace
{

// The reason text of the last dialog closed, offered again by the next one.
QString lastReasonText;
// The search sets the list's selection, which mirrors it back into the field: once is enough.
bool searchIdle = true;

// Rows count from 1, as in the widget names and the button slots, so the array index is row - 1.
// There is no range check: a row outside 1 to 8 would read past the array.
QLineEdit* QuickText(Ui::CPostAddEvent* ui, int row)
{
    QLineEdit* const texts[] = {ui->quick_1, ui->quick_2, ui->quick_3, ui->quick_4,
                                ui->quick_5, ui->quick_6, ui->quick_7, ui->quick_8};
    return texts[row - 1];
}

// The numeric half of a quick row. Its order must match QuickText, because quickNote and quickGrid
// pair text and value by the same row number.
QSpinBox* QuickValue(Ui::CPostAddEvent* ui, int row)
{
    QSpinBox* const values[] = {ui->spinBox_1, ui->spinBox_2, ui->spinBox_3, ui->spinBox_4,
                                ui->spinBox_5, ui->spinBox_6, ui->spinBox_7, ui->spinBox_8};
    return values[row - 1];
}

// The reason shown when an edited note reads "label;kind, reason": a ";" after the first
// character and the first "," after it.
QString ReasonOf(const QString& note)
{
    const int semicolon = note.indexOf(QLatin1Char(';'));
    const int comma = note.indexOf(QLatin1Char(','));
    // "A;b, late" has its semicolon at 1 and its comma at 3, so the text from 5 on, "late", is
    // returned. The 2 covers the comma and the space after it. A note without a semicolon comes
    // back whole.
    if (semicolon > 0 && comma > semicolon)
        return note.mid(comma + 2);
    return note;
}

} // namespace

CPostAddEvent::CPostAddEvent(QWidget* parent, CLogViewHost* application_, CRaceState* raceState_,
                             CTableEditor* logEditor_, CTableEditor* competitors_, CTableEditor* transponders_,
                             CTableEditor* fixed_)
    : QDialog(parent), application(application_), raceState(raceState_), logEditor(logEditor_),
      competitors(competitors_), transponders(transponders_), fixed(fixed_), ui(new Ui::CPostAddEvent)
{
    CLogger log("CPostAddEvent");
    setupForm();
    // The list has to be filled before the search text is set below, since the search selects
    // items of this list. An empty list is accepted here, as run control events need no
    // competitor.
    fillCompetitorList();

    unsigned long long t = raceState->stopTime != 0 ? raceState->stopTime : raceState->Now();
    QString numbers;
    if (logEditor)
    {
        CRows selected = logEditor->GetSelectedRows();
        for (unsigned i = 0; i < selected.count; ++i)
        {
            CRow& row = selected.data[i];
            // Each selected row overwrites the time, so the last one decides it, even when that
            // row yields no competitor number.
            t = row["datetime"].toUInt64();
            CEvent event;
            if (ReadEventFromRow(row, event) && event.competitor.number.IsNotEmpty())
            {
                if (!numbers.isEmpty())
                    numbers += QLatin1Char(',');
                numbers += toQString(event.competitor.number);
            }
        }
        // Setting the text runs on_searchCompetitor_textChanged, which selects the competitors of
        // the chosen log rows. With "7,12" both list items end up selected.
        if (selected.count != 0)
            ui->searchCompetitor->setText(numbers);
    }

    raceState->Enter("CPostAddEvent");
    // For a stopped run the proposed time moves one millisecond back, so that an event offered at
    // the stop time falls before the stop: start 1000 and stop 5000 give 4999. With stop equal to
    // start there is no room before it and the time stays. A stop time earlier than the start is
    // raised to the start in the shared race state itself, not just in this dialog.
    if (raceState->stopTime != 0)
    {
        if (raceState->stopTime < raceState->startTime)
            raceState->stopTime = raceState->startTime;
        else if (raceState->stopTime != raceState->startTime)
            t -= 1;
    }
    // Applies to running and stopped runs alike: with a start of 1000, a selected row at 400 is
    // offered as 1000.
    if (t < raceState->startTime)
        t = raceState->startTime;
    raceState->Leave();

    ui->eventTime->setDateTime(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(t)));
    ui->freeText->setText(lastReasonText);
    applyLayoutSettings(this, QStringList());
    adjustSize();
}

CPostAddEvent::CPostAddEvent(QWidget* parent, CLogViewHost* application_, CRaceState* raceState_,
                             const CEvent& event, CTableEditor* competitors_, CTableEditor* transponders_,
                             CTableEditor* fixed_)
    : QDialog(parent), application(application_), raceState(raceState_), logEditor(nullptr),
      competitors(competitors_), transponders(transponders_), fixed(fixed_), ui(new Ui::CPostAddEvent)
{
    CLogger log("CPostAddEvent");
    setupForm();
    applyLayoutSettings(this, QStringList());
    if (!fillCompetitorList())
    {
        // reject() alone would not keep a later exec() from showing the dialog, so the flag is
        // what exec() and IsOpen() test.
        closedAtOnce = true;
        reject();
        return;
    }
    // The logged time is taken over unchanged, without the shift and the lower limit that add mode
    // applies.
    ui->eventTime->setDateTime(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(event.time)));
    ui->freeText->setText(ReasonOf(toQString(event.note)));
    const CString number = event.competitorNumber.IsNotEmpty() ? event.competitorNumber : event.competitor.number;
    ui->searchCompetitor->setText(toQString(number));
    // Event values are stored unsigned, so a negative one sits there as its two's complement.
    // Going through the signed type brings it back: a stored 2^64 - 3 shows as -3.
    // addEventWithReason makes the reverse conversion.
    const int value = static_cast<int>(static_cast<long long>(event.value));
    if (event.type == CEvent::PositionPenalty)
        ui->grids->setValue(value);
    else
        ui->amount->setValue(value);
    // Run control events exist only as rows written by storeEvent, which returns false without a
    // log editor, so these buttons could do nothing in edit mode.
    ui->raceControlEvents->setEnabled(false);
}

CPostAddEvent::~CPostAddEvent()
{
    // Runs however the dialog was closed, so quick rows and reason text survive a cancel too. Both
    // are read from the form and must be taken before ui is deleted.
    saveQuickSettings();
    lastReasonText = ui->freeText->text();
    delete ui;
}

void CPostAddEvent::setupForm()
{
    // setupUi also connects the on_<object>_<signal> slots by name. A slot such as
    // on_canel_clicked must therefore keep the spelling of its form object, or the button silently
    // loses its handler.
    ui->setupUi(this);
    ui->eventTime->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss:zzz"));
    loadQuickSettings();
    // The empty search selects nothing and gives the field its default colours.
    on_searchCompetitor_textChanged(QString());
}

int CPostAddEvent::exec()
{
    if (closedAtOnce)
        return QDialog::Rejected;
    return QDialog::exec();
}

// Item r of the list belongs to records[r], and addEventsForSelection as well as the selection
// handler rely on that. Sorting comes before the items are added, and neither side may be
// reordered or filtered alone afterwards. The records are a snapshot: laps counted while the
// dialog is open do not appear in it.
bool CPostAddEvent::fillCompetitorList()
{
    CArray<CLapRecord> copy;
    raceState->GetLapRecords(copy);
    records.assign(copy.data, copy.data + copy.count);
    if (records.empty())
        return false;
    sortRecordsByNumber();
    for (const CLapRecord& record : records)
        ui->competitorList->addItem(toQString(record.GetDisplayName()));
    return true;
}

void CPostAddEvent::sortRecordsByNumber()
{
    // The sorting field is set on every copy before any comparison, so that all of them are
    // compared under the same setting. Records that compare equal keep the order GetLapRecords
    // gave them.
    for (CLapRecord& record : records)
        record.sorting = 5;
    std::stable_sort(records.begin(), records.end(),
                     [](const CLapRecord& a, const CLapRecord& b) { return a < b; });
}

// The setting keys equal the widget names and must stay the same as in saveQuickSettings,
// otherwise the texts and values of earlier sessions are not found.
void CPostAddEvent::loadQuickSettings()
{
    for (int row = 1; row <= 8; ++row)
    {
        QuickText(ui, row)->setText(getSetting(QStringLiteral("quick_%1").arg(row)).toString());
        QuickValue(ui, row)->setValue(getSetting(QStringLiteral("spinBox_%1").arg(row)).toInt());
    }
}

void CPostAddEvent::saveQuickSettings()
{
    for (int row = 1; row <= 8; ++row)
    {
        setSetting(QStringLiteral("quick_%1").arg(row), QuickText(ui, row)->text());
        setSetting(QStringLiteral("spinBox_%1").arg(row), QuickValue(ui, row)->value());
    }
}

unsigned long long CPostAddEvent::eventTimeFromEditor() const
{
    return static_cast<unsigned long long>(ui->eventTime->dateTime().toMSecsSinceEpoch());
}

bool CPostAddEvent::storeEvent(const CEvent& event)
{
    CRow row;
    if (!logEditor || !event.toRow(row))
        return false;
    return logEditor->Insert(row);
}

// On false the callers leave the dialog open, so the user can correct the selection or try again.
// With three competitors selected and the second row refused, two events reach addedEvents, one
// command carries both, and the result is true.
bool CPostAddEvent::addEventsForSelection(const CEvent& pattern)
{
    CLogger log("addEventsForSelection");
    const QList<QListWidgetItem*> selected = ui->competitorList->selectedItems();
    if (selected.isEmpty())
    {
        showWarning(this, tr("Information"), tr("Please select at least one competitor"));
        return false;
    }
    bool made = false;
    for (QListWidgetItem* item : selected)
    {
        const int r = ui->competitorList->row(item);
        if (r < 0 || static_cast<unsigned>(r) >= records.size())
            continue;
        const CDriver& competitor = records[static_cast<unsigned>(r)].competitor;
        // Each competitor gets a fresh copy, so the transponder and number set for one never carry
        // over to the next.
        CEvent event(pattern);
        event.competitor = competitor;
        event.competitorNumber = competitor.number;
        if (event.type == CEvent::Passing)
            event.passing.transponder = competitor.transponder_1.toUInt64();
        // Only what the log holds is announced: a refused row is no event of the run.
        if (logEditor && !storeEvent(event))
        {
            log.LogError(CString("Event % of % not stored").Arg(int(event.type)).Arg(competitor.number));
            continue;
        }
        addedEvents.AddTail(event);
        made = true;
    }
    if (!made)
        return false;
    if (application)
        application->sendSlaveEvent(CSlaveEvent(CGuiCommand::AddEvents, addedEvents));
    return true;
}

bool CPostAddEvent::addEventWithReason(CEvent& pattern)
{
    // Only a position penalty reads the grids box. Every other type takes amount, so slots with a
    // value of their own must put it there before calling reasonAction.
    const int value = pattern.type == CEvent::PositionPenalty ? ui->grids->value() : ui->amount->value();
    pattern.value = static_cast<unsigned long long>(static_cast<long long>(value));
    pattern.note = toCString(ui->freeText->text());
    return addEventsForSelection(pattern);
}

// Text and value come from the quick row, while the reason field, amount and grids are ignored.
// The time is still the one in the editor.
void CPostAddEvent::addQuickEvent(const QString& text, int value, CEvent::Type type)
{
    CEvent pattern(type, eventTimeFromEditor(), static_cast<unsigned long long>(static_cast<long long>(value)));
    pattern.note = toCString(text);
    if (addEventsForSelection(pattern))
        accept();
}

void CPostAddEvent::reasonAction(CEvent::Type type)
{
    CEvent pattern(type, eventTimeFromEditor(), 0);
    if (type == CEvent::Passing)
    {
        // Set for passings only. A passing entered here carries location 7, one from
        // on_prepareCompetitor_clicked carries 8.
        pattern.decoderInfo.location = 7;
        pattern.passing.hitCount = 50;
    }
    if (addEventWithReason(pattern))
        accept();
}

// The event names no competitor, needs no selection and is neither put into addedEvents nor sent
// as a slave command. If the row cannot be stored the dialog stays open.
void CPostAddEvent::runControl(CEvent::Type type)
{
    CEvent event(type, eventTimeFromEditor(), 0);
    if (!storeEvent(event))
        return;
    accept();
}

void CPostAddEvent::quickNote(int row)
{
    addQuickEvent(QuickText(ui, row)->text(), QuickValue(ui, row)->value(), CEvent::Notification);
}

void CPostAddEvent::quickGrid(int row)
{
    addQuickEvent(QuickText(ui, row)->text(), QuickValue(ui, row)->value(), CEvent::PositionPenalty);
}

// ---- Run control and prepare ----

void CPostAddEvent::on_eventStart_clicked()
{
    runControl(CEvent::RunStart);
}

void CPostAddEvent::on_eventStop_clicked()
{
    runControl(CEvent::RunStop);
}

void CPostAddEvent::on_checkeredFlag_clicked()
{
    runControl(CEvent::FlagCheckered);
}

// Works in two steps: the first dialog picks the source table, the second picks rows from it. Each
// chosen row becomes a passing written straight to the log, bypassing addedEvents and the slave
// command. Time, reason and selection in this form play no part.
void CPostAddEvent::on_prepareCompetitor_clicked()
{
    CLogger log("on_prepareCompetitor_clicked");
    if (!logEditor)
        return;
    CSelectCompetitorTable tables(true, true, true, this);
    tables.show();
    execDialog(&tables);
    CTableEditor* editor = nullptr;
    unsigned source = 0;
    switch (tables.table)
    {
    case CSelectCompetitorTable::Competitors:
        editor = competitors;
        source = 1;
        break;
    case CSelectCompetitorTable::Transponders:
        editor = transponders;
        source = 2;
        break;
    case CSelectCompetitorTable::Fixed:
        editor = fixed;
        source = 4;
        break;
    default:
        return;
    }
    if (!editor)
        return;
    CSelectCompetitor picker(this);
    // When SetData returns false the picker is not shown, and the loop below uses the selection it
    // already holds.
    if (picker.SetData(editor) && execDialog(&picker) != QDialog::Accepted)
        return;
    raceState->Enter("on_prepareCompetitor_clicked");
    // All prepared passings share one time, 100 ms after the start, whatever the time editor says:
    // a start at 10:00:00.000 gives 10:00:00.100.
    const unsigned long long at = raceState->startTime + 100;
    raceState->Leave();
    // One grid position for the whole action: the records grow only at the replay.
    const unsigned grid = raceState->GetLapRecordCount() + 1;
    for (unsigned i = 0; i < picker.selection.count; ++i)
    {
        CRow row = editor->GetRow(static_cast<int>(picker.selection[i]));
        CDriver competitor;
        if (!competitor.fromRow(row, false))
            continue;
        competitor.datasource = source;
        CEvent event(CEvent::Passing, at, 0);
        event.decoderInfo.location = 8;
        event.competitor = competitor;
        // The second transponder is used only when the first is empty.
        const CString& code = competitor.transponder_1.IsNotEmpty() ? competitor.transponder_1
                                                                     : competitor.transponder_2;
        event.passing.transponder = code.toUInt64();
        event.passing.preparedPosition = grid;
        // A refused row is logged and the loop goes on, so one failure does not hold back the
        // other competitors.
        if (!storeEvent(event))
            log.LogError(CString("Prepare passing of % not stored").Arg(competitor.number));
    }
    accept();
}

// ---- Competitor actions ----

void CPostAddEvent::on_evenPassing_clicked()
{
    reasonAction(CEvent::Passing);
}

void CPostAddEvent::on_eventWarning_clicked()
{
    reasonAction(CEvent::FlagWarning);
}

void CPostAddEvent::on_eventTechnical_clicked()
{
    reasonAction(CEvent::FlagTechnical);
}

void CPostAddEvent::on_eventBlack_clicked()
{
    reasonAction(CEvent::FlagBlack);
}

void CPostAddEvent::on_eventNotification_clicked()
{
    reasonAction(CEvent::Notification);
}

void CPostAddEvent::on_event3sec_clicked()
{
    // addEventWithReason takes the value from amount, so a number left there from typing or from
    // an edited event would otherwise end up in this penalty.
    ui->amount->setValue(0);
    reasonAction(CEvent::Penalty3Sec);
}

void CPostAddEvent::on_event5sec_clicked()
{
    ui->amount->setValue(0);
    reasonAction(CEvent::Penalty5Sec);
}

void CPostAddEvent::on_event10sec_clicked()
{
    ui->amount->setValue(0);
    reasonAction(CEvent::Penalty10Sec);
}

void CPostAddEvent::on_eventAddLap_clicked()
{
    // The lap count has its own box but travels through amount, the only box reasonAction reads
    // for this type. The copy must come first.
    ui->amount->setValue(ui->laps->value());
    reasonAction(CEvent::AddLaps);
}

void CPostAddEvent::on_eventRemoveLap_clicked()
{
    ui->amount->setValue(ui->laps->value());
    reasonAction(CEvent::RemoveLaps);
}

void CPostAddEvent::on_gridPenalty_clicked()
{
    reasonAction(CEvent::PositionPenalty);
}

void CPostAddEvent::on_note_1_clicked() { quickNote(1); }
void CPostAddEvent::on_note_2_clicked() { quickNote(2); }
void CPostAddEvent::on_note_3_clicked() { quickNote(3); }
void CPostAddEvent::on_note_4_clicked() { quickNote(4); }
void CPostAddEvent::on_note_5_clicked() { quickNote(5); }
void CPostAddEvent::on_note_6_clicked() { quickNote(6); }
void CPostAddEvent::on_note_7_clicked() { quickNote(7); }
void CPostAddEvent::on_note_8_clicked() { quickNote(8); }
void CPostAddEvent::on_grid_1_clicked() { quickGrid(1); }
void CPostAddEvent::on_grid_2_clicked() { quickGrid(2); }
void CPostAddEvent::on_grid_3_clicked() { quickGrid(3); }
void CPostAddEvent::on_grid_4_clicked() { quickGrid(4); }
void CPostAddEvent::on_grid_5_clicked() { quickGrid(5); }
void CPostAddEvent::on_grid_6_clicked() { quickGrid(6); }
void CPostAddEvent::on_grid_7_clicked() { quickGrid(7); }
void CPostAddEvent::on_grid_8_clicked() { quickGrid(8); }

// ---- Search and selection ----

void CPostAddEvent::on_searchCompetitor_textChanged(const QString& text)
{
    if (!searchIdle)
        return;
    searchIdle = false;
    const QStringList parts = text.split(QLatin1Char(','));
    QList<int> rows;
    bool examined = false;
    bool found = true;
    for (const QString& part : parts)
    {
        if (part.isEmpty())
            continue;
        examined = true;
        // Display names are expected to begin with "#number,". The comma in the pattern makes the
        // number match whole: "1" finds "#1, ..." but not "#12, ...". Only the first match counts.
        const QList<QListWidgetItem*> matches =
            ui->competitorList->findItems(QStringLiteral("#") + part + QStringLiteral(",*"), Qt::MatchWildcard);
        if (matches.isEmpty())
        {
            found = false;
            break;
        }
        rows.append(ui->competitorList->row(matches.first()));
    }
    // Each setSelected call may fire on_competitorList_itemSelectionChanged, which would replace
    // the text while the user is still typing it.
    selectionSync = false;
    // The selection changes only when every part gave a row. "12," splits into two parts but
    // yields one row, so the list stays as it was until the next number is complete, and clearing
    // the field does not deselect anything.
    if (rows.size() == parts.size())
        for (int r = 0; r < ui->competitorList->count(); ++r)
            ui->competitorList->item(r)->setSelected(rows.contains(r));
    selectionSync = true;
    QPalette palette = QPalette();
    if (examined)
    {
        palette.setColor(QPalette::Base, found ? Qt::green : Qt::red);
        palette.setColor(QPalette::Text, Qt::black);
    }
    ui->searchCompetitor->setPalette(palette);
    searchIdle = true;
}

void CPostAddEvent::on_competitorList_itemSelectionChanged()
{
    if (!selectionSync)
        return;
    // The numbers follow list order, not click order. Setting the text starts the search, which
    // colours the field and selects the same numbers with selectionSync off, so the exchange ends
    // there.
    QString text;
    for (int r = 0; r < ui->competitorList->count(); ++r)
    {
        if (!ui->competitorList->item(r)->isSelected() || static_cast<unsigned>(r) >= records.size())
            continue;
        if (!text.isEmpty())
            text += QLatin1Char(',');
        text += toQString(records[static_cast<unsigned>(r)].competitor.number);
    }
    ui->searchCompetitor->setText(text);
}

void CPostAddEvent::on_canel_clicked()
{
    reject();
}
