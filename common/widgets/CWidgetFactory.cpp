/*
 * Passes the generic slots of a cell widget on to its virtual methods and formats the gap cells of
 * a result table. setValue() stores row and gap, and text() works from these two, so it describes
 * the cell set last. A nonzero gap is shown as a time; a zero gap makes text() compare lap counts
 * in the shared race state.
 */
#include "common/widgets/CWidgetFactory.h"

#include "common/base/CDateTime.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"
#include "common/widgets/QtConvert.h"

#include <QCoreApplication>

CWidgetFactory::CWidgetFactory(QWidget* parent)
    : QWidget(parent), owner(parent), heldValue(CVariant::unknown)
{
}

CWidgetFactory::~CWidgetFactory()
{
}

// Resets heldValue only; CDiffGapWidget keeps its cell in row and gap, which stay as they are.
void CWidgetFactory::Clear()
{
    heldValue = CVariant(CVariant::unknown);
}

void CWidgetFactory::DataChanged()
{
    refresh();
}

void CWidgetFactory::DisplayData()
{
    showDetails();
}

CDiffGapWidget::CDiffGapWidget(CRaceState* raceState, bool toLeader, QWidget* parent)
    : CWidgetFactory(parent), raceState(raceState), toLeader(toLeader), row(-1), gap(0)
{
}

// The new widget shares the race state and the mode but not the cell: it starts with row -1 and
// gap 0, so its text is "00:000" until setValue().
CWidgetFactory* CDiffGapWidget::createWidget(QWidget* parent)
{
    return new CDiffGapWidget(raceState, toLeader, parent);
}

CWidgetFactory* CDiffGapWidget::createEditor(QWidget* parent)
{
    return new CDiffGapWidget(raceState, toLeader, parent);
}

int CDiffGapWidget::setValue(int index, const CColumn& cell)
{
    row = index;
    gap = cell.GetValue().toUInt();
    return 0;
}

CVariant CDiffGapWidget::value()
{
    return CVariant(gap);
}

CString CDiffGapWidget::text()
{
    if (gap != 0)
    {
        CVariant time(gap);
        time.Convert(CVariant::time);
        return time.toTime().toString("+(mm:)ss:zzz");
    }
    if (!raceState || row <= 0)
        return CString("00:000");
    // Enter and Leave enclose just the read of runType; the count and the records are fetched
    // afterwards, and a record that cannot be had ends in "00:000".
    raceState->Enter("CDiffGapWidget::text");
    const bool byTotalTime = raceState->runType.sorting == CRunType::TotalTime;
    raceState->Leave();
    if (!byTotalTime || static_cast<unsigned int>(row) >= raceState->GetLapRecordCount())
        return CString("00:000");
    CLapRecord own;
    CLapRecord reference;
    if (raceState->GetLapRecord(static_cast<unsigned int>(row), own) &&
        raceState->GetLapRecord(toLeader ? 0u : static_cast<unsigned int>(row - 1), reference))
    {
        // The signed difference may be negative: reference lap 12 and own lap 10 give "+ 2 laps",
        // while an equal or higher own lap falls through to "00:000".
        const long long behind = static_cast<long long>(reference.lap) - static_cast<long long>(own.lap);
        if (behind > 0)
        {
            const char* word = behind == 1 ? "lap" : "laps";
            return CString("+ % %").Arg(behind).Arg(
                toCString(QCoreApplication::translate("CEventWidget", word)));
        }
    }
    return CString("00:000");
}

void CDiffGapWidget::refresh()
{
}

void CDiffGapWidget::showDetails()
{
}
