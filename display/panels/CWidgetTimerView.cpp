/*
 * A one-second timer calls UpdateView, which follows the run under way or shows the last stopped
 * one, as showLive says. Both paths copy what they need from the race state under short locks and
 * fill the table editor after releasing them. The live path keeps one timestamp per table row in
 * rowStamps and rewrites only rows whose record changed; rows and stamps must be cleared and grown
 * together. The other path rebuilds the whole table once per run.
 */
#include "display/panels/CWidgetTimerView.h"

#include "common/base/BenchStamp.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/base/CVariant.h"
#include "common/database/CColumn.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "display/panels/RaceStateChangeKey.h"
#include "display/panels/UnknownKart.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QVariant>

namespace
{

struct SFlagItem
{
    const char* label;
    int code;
};

// Ordered as the operator reads them: "DNF" before "DNQ" whatever their codes.
const SFlagItem kFlagItems[] = {
    {"DQ", 113},     {"WARN", 114},   {"TECH", 115},  {"3-SEC", 116}, {"5-SEC", 117},
    {"10-SEC", 118}, {"30-SEC", 119}, {"OTHER", 120}, {"DNS", 121},   {"DNF", 123},
    {"DNQ", 122},    {"BLUE", 101},   {"WHITE", 102}, {"PIT", 103},
};

// Each entry is text and stored value around a bar, such as "DNF|123". The first shows a blank for
// code 0.
CComboItems FlagItems()
{
    CStringArray list;
    list.Append(CString(" |0"), 1);
    for (const SFlagItem& item : kFlagItems)
        list.Append(CString("%|%").Arg(CVariant(item.label), CVariant(item.code)), 1);
    CComboItems items;
    items.Add(CString("flag"), list);
    return items;
}

// Check boxes are stored as "TRUE" and "FALSE"; only the exact text counts.
bool SettingIsTrue(const char* key)
{
    return getSetting(QString::fromLatin1(key)).toString() == QLatin1String("TRUE");
}

// A record's row as the summary shows it: an unknown kart is named by its transponder, not by
// words that every unknown kart shares and that the narrow name column cuts to "(Tra...".
CRow summaryRow(const CLapRecord& record, unsigned long long bestLapTime, const CArray<unsigned long long>& bestSectors)
{
    CRow row = record.toRow(bestLapTime, bestSectors);
    if (IsUnknownKart(record.competitor))
    {
        row["name_fs"] = CVariant(record.competitor.transponder_1);
        row["name_sf"] = CVariant(record.competitor.transponder_1);
    }
    return row;
}

} // namespace

CWidgetTimerView::CWidgetTimerView(CRaceState* raceState, CAppFolders* folders, bool showLive, QWidget* parent)
    : CBaseWidget(folders, parent), CDatabases(), updateTimer(), raceState(raceState),
      // Until the state differs from one that has received nothing, the title keeps waiting.
      shownUpdateTime(RaceStateChangeKey(CRaceState())),
      rowStamps(), highlightRows(true), showLive(showLive), shownRunNumber(0), diffPrototype(raceState, true, this),
      gapPrototype(raceState, false, this), gridLayout(nullptr), editor(nullptr)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CWidgetTimerView"));
    resize(400, 300);
    setWindowTitle(QCoreApplication::translate("CWidgetTimerView", "Form"));
    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(0);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    editor = new CTableEditor(this);
    // The object name is also the settings key of the column layout all summaries share.
    editor->setObjectName(QStringLiteral("timer"));
    gridLayout->addWidget(editor, 0, 0, 1, 1);
    // The prototypes only draw cells; they are never shown themselves.
    diffPrototype.hide();
    gapPrototype.hide();

    // Pos is the row, whatever position the record holds.
    timerColumns.GetColumn(CString("pos")).value.Convert(CVariant::rownumber);

    editor->SetColumns(timerColumns);
    editor->SetEditable(false);
    editor->EnableSorting(false);
    editor->ShowVerticalHeader(false);
    editor->SetComboItems(FlagItems());
    editor->SetWidgetFactory(&diffPrototype);
    editor->SetWidgetFactory2(&gapPrototype);
    editor->SetTitle(QCoreApplication::translate("CWidgetTimerView", "Waiting data from server ..."));
    editor->ShowPrintButton(false);
    editor->SetSelectionDisabled(true);
    // Has to follow setObjectName, since that name is the key the layout is stored under.
    editor->LoadSettings(false);

    // A missing or non-numeric setting reads as 0 and leaves the editor's own row height.
    const int margin = getSetting(QStringLiteral("marginSize")).toInt();
    if (margin > 0)
        editor->SetRowHeightPercent(margin);
    if (SettingIsTrue("hideResultHeader"))
        editor->ShowHorizontalHeader(false);
    if (SettingIsTrue("hideResultTitle"))
        editor->ShowTitleBar(false);

    applyColorTheme(folders, this);
    // Text that is not a number reads as 0 and takes the first case. Values other than 0 to 2
    // leave the editor's own alpha, and only 2 turns the row highlight off.
    switch (getSetting(QStringLiteral("stylesheet")).toInt())
    {
    case 0:
        editor->SetAlternateRowAlpha(80);
        break;
    case 1:
        editor->SetAlternateRowAlpha(176);
        break;
    case 2:
        editor->SetAlternateRowAlpha(48);
        highlightRows = false;
        break;
    default:
        break;
    }

    connect(&updateTimer, &QTimer::timeout, this, &CWidgetTimerView::UpdateView);
    updateTimer.start(1000);
}

CWidgetTimerView::~CWidgetTimerView()
{
    updateTimer.stop();
    // Needs the editor alive, so it comes before the delete.
    editor->SaveSettings();
    // The editor goes before the prototypes it draws with.
    delete editor;
    editor = nullptr;
}

// Takes no lock itself: both callers hold the race state's lock, so the title matches the run
// number read beside it.
QString CWidgetTimerView::title()
{
    return toQString(raceState->GetRaceTitle(false, true, true));
}

void CWidgetTimerView::UpdateView()
{
    if (!raceState)
        return;
    if (showLive)
        updateLive();
    else
        updatePrevious();
}

void CWidgetTimerView::updateLive()
{
    int runNumber = 0;
    int runState = 0;
    unsigned long long updateTime = 0;
    QString text;
    {
        CEnterScope hold(*raceState, "CWidgetTimerView::UpdateView");
        // Not the race time alone: a whole state asked for when the window opened comes with
        // the race time its header had already brought, and would wait for the next passing.
        updateTime = RaceStateChangeKey(*raceState);
        if (updateTime == shownUpdateTime)
            return;
        text = title();
        runNumber = static_cast<int>(raceState->runNumber);
        runState = static_cast<int>(raceState->runState);
    }
    editor->SetTitle(text);
    if (runNumber != shownRunNumber)
    {
        if (GetGlobalLogger())
            LogGlobalLine(CString("Run number updated from % to %").Arg(CVariant(shownRunNumber), CVariant(runNumber)));
        shownRunNumber = runNumber;
        // Stamps of the old run must go with its rows, or the new rows would be compared with
        // them.
        rowStamps = CArray<unsigned long long>();
        editor->Clear();
    }
    CArray<CLapRecord> records;
    const unsigned n = raceState->GetLapRecords(records);
    // With 12 rows and 10 records during a run, all 12 rows go and 10 are built anew, as no single
    // row is known to be the one that left. In the Stopped state the longer table is kept.
    if (runState != CRaceState::Stopped && n < editor->GetRowCount())
    {
        rowStamps = CArray<unsigned long long>();
        editor->Clear();
    }
    while (editor->GetRowCount() < n)
    {
        editor->Insert(editor->GetColumns());
        // Stamp 0 marks a row not yet filled: a record with any other timestamp is written below
        // in this same call.
        rowStamps.Append(0ULL, 1);
    }
    unsigned long long bestLapTime = 0;
    CArray<unsigned long long> bestSectors;
    {
        CEnterScope hold(*raceState, "CWidgetTimerView::UpdateView");
        bestLapTime = raceState->GetBestLapTime();
        bestSectors = raceState->GetBestSectors();
    }
    unsigned refreshed = 0;
    for (unsigned i = 0; i < n; ++i)
    {
        const CLapRecord& record = records[i];
        unsigned long long& stamp = rowStamps.ElementAt(i);
        // Compares for difference, not for newer: when two records with different timestamps swap
        // indices 2 and 3, both rows are rewritten, though neither record changed.
        if (record.timestamp == stamp)
            continue;
        CRow row = summaryRow(record, bestLapTime, bestSectors);
        editor->Update(static_cast<int>(i), row, false);
        stamp = record.timestamp;
        ++refreshed;
        if (highlightRows && record.location == 0)
            editor->HilightRow(i, 6);
    }
    // The key read at the start, not a fresh one: a change that arrived while the table was being
    // filled still differs at the next tick and is picked up then.
    shownUpdateTime = updateTime;
    // Gives the number of records and how many rows were rewritten, such as "20 3".
    if (BenchStamping())
        BenchStamp("table", std::to_string(n) + " " + std::to_string(refreshed));
}

// With run 7 shown and run 8 under way, the table keeps run 7 until the state is Stopped, then
// changes to run 8. The run number is remembered, so later ticks return early until another run
// has stopped.
void CWidgetTimerView::updatePrevious()
{
    int runNumber = 0;
    QString text;
    {
        CEnterScope hold(*raceState, "CWidgetTimerView::UpdateView");
        if (raceState->runState != CRaceState::Stopped || static_cast<int>(raceState->runNumber) == shownRunNumber)
            return;
        runNumber = static_cast<int>(raceState->runNumber);
        text = title();
    }
    shownRunNumber = runNumber;
    editor->Clear();
    editor->SetTitle(text);
    CArray<CLapRecord> records;
    const unsigned n = raceState->GetLapRecords(records);
    unsigned long long bestLapTime = 0;
    CArray<unsigned long long> bestSectors;
    {
        CEnterScope hold(*raceState, "CWidgetTimerView::UpdateView");
        bestLapTime = raceState->GetBestLapTime();
        bestSectors = raceState->GetBestSectors();
    }
    // The table was just cleared, so i is also the index of the row being added.
    for (unsigned i = 0; editor->GetRowCount() < n; ++i)
    {
        editor->Insert(editor->GetColumns());
        CRow row = summaryRow(records[i], bestLapTime, bestSectors);
        editor->Update(static_cast<int>(i), row, false);
    }
}
