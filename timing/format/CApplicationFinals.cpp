// Final starting orders.
#include "timing/window/CApplication.h"

#include "common/base/CAvlTree.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/database/CDataBaseQuery.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/race/CDriver.h"
#include "common/race/CEvents.h"
#include "common/widgets/CListEditor.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/WaitCursor.h"
#include "timing/format/FormatRows.h"

#include "ui_CApplication.h"

#include <QComboBox>
#include <QCheckBox>
#include <QDebug>
#include <QLabel>
#include <QListWidget>
#include <QCoreApplication>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <map>
#include <vector>
#include <utility>

using namespace formatrows;

// True while on_soSelectedFinal_currentIndexChanged() refills the pre-final box. Clearing, adding
// and selecting there send the same signal as a user's choice, and without the flag a refill would
// save settings and start another refill.
bool CApplication::soFinalUpdating = false;

namespace
{

const int kRunTypeFinal = 3;
const int kFinalOrder = 3;

// Entry i of a per-final list; 0 past its end (the list is left as it is).
int finalValue(const CByteArray& list, unsigned i)
{
    return i < list.count ? static_cast<int>(list.data[i]) : 0;
}

// An id of 0 stands for no chosen run, so a list that is too short reads the same as one without a
// choice.
unsigned finalId(const CArray<unsigned int>& list, unsigned i)
{
    return i < list.count ? list.data[i] : 0;
}

} // namespace

// Fills out with the grid of final k, where 0 is A: first the safe drivers, a slice of the
// ranking, then those promoted from the pre-final. An early return leaves out without a header,
// which the caller takes as nothing to show; a header without rows is an empty grid.
void CApplication::collectFinalCompetitors(const CString& group, CStartingOrderSettings& settings, int k, CRows& out)
{
    CLogger log("collectFinalCompetitors");
    out = CRows();
    if (k < 0)
        return;
    const unsigned final = static_cast<unsigned>(k);

    CRows ranking;
    // Heat points rank the drivers when there are any. Otherwise the qualifying run does, and the
    // row order then gives the qualify place, counted from 1.
    if (!loadHeatPoints(group, ranking) || ranking.count == 0)
    {
        CRaceState qualifying;
        if (!loadRaceState(static_cast<int>(settings.qualifyUid), qualifying))
            return;
        ranking = qualifying.toRows(0);
        if (ranking.count == 0)
            return;
        for (unsigned i = 0; i < ranking.count; ++i)
            ranking.data[i]["qualify"] = CVariant(i + 1);
    }
    log.Log(CString("Heat points loaded"));

    CRaceState preFinal;
    if (!loadRaceState(static_cast<int>(finalId(settings.preFinals, final)), preFinal))
    {
        // A pre-final that does not load is no failure: the run is cleared, so it promotes nobody,
        // and the safe drivers are still listed.
        preFinal.Clear();
        log.Log(CString("preFinal.Clear"));
    }
    log.Log(CString("Race state loaded"));

    CRow header;
    header.Append(CString("Pos"), CString("pos"), CVariant::number);
    header.Append(CString("Grid"), CString("grid"), CVariant::number);
    header.Append(CString("Source"), CString("datasource"), CVariant::number);
    header.Append(CString("UID"), CString("uid"), CVariant::number);
    header.Append(CString("Transponder"), CString("transponder_1"), CVariant::number);
    header.Append(CString("Number"), CString("number"), CVariant::string);
    header.Append(CString("First name"), CString("firstname"), CVariant::string);
    header.Append(CString("Surname"), CString("surname"), CVariant::string);
    header.Append(CString("Nationality"), CString("nationality"), CVariant::nationality);
    header.Append(CString("Qualify"), CString("qualify"), CVariant::number);
    header.Append(CString("Heat points"), CString("heat"), CVariant::number);
    // Hidden rather than left out: uid, datasource and transponder still travel with each row into
    // the table.
    for (const char* hidden : {"pos", "datasource", "uid", "transponder_1"})
        header.GetColumn(CString(hidden)).SetHidden(true);

    // The band of safe drivers: what the finals above leave of the ranking.
    const int n = static_cast<int>(ranking.count);
    // Each final takes its size less its second-change places from the ranking. With sizes 10, 10,
    // 12 and second-change counts 2, 2, 0, A gets entries 0 to 7, B 8 to 15 and C 16 to 27. With
    // 20 ranked drivers C's upper bound of 28 is clamped to 20, leaving four. Promoted drivers can
    // then fill the two open places in A and in B.
    int sum = 0;
    int lower = 0;
    for (unsigned j = 0; j < final; ++j)
    {
        sum += finalValue(settings.finals, j) - finalValue(settings.secondChange, j);
        if (sum != 0)
            lower = sum;
    }
    int upper = sum + finalValue(settings.finals, final) - finalValue(settings.secondChange, final);
    // Keeps ranking.data[i] below in range, also when more second-change places than competitors
    // make a bound negative.
    const auto clamp = [n](int value) { return value < 0 ? 0 : (value > n ? n : value); };
    lower = clamp(lower);
    upper = clamp(upper);
    log.Log(CString("Safe drivers [%...%]").Arg(lower).Arg(upper));

    CArray<CLapRecord> promoted;
    preFinal.GetLapRecords(promoted);
    const unsigned places = static_cast<unsigned>(finalValue(settings.secondChange, final));
    // Limited by both sides: 2 places but only 1 record promotes 1 driver. Records are taken from
    // the front of the list.
    const unsigned p = promoted.count < places ? promoted.count : places;
    if (places != 0 && p != 0)
        header.Append(CString("Pre-final"), CString("prefinal"), CVariant::number);
    // No ranked driver is listed in this case, and promoted rows leave these two columns empty.
    if (upper == 0)
        for (const char* hidden : {"qualify", "heat"})
            header.GetColumn(CString(hidden)).SetHidden(true);

    out.SetHeader(header);
    for (int i = lower; i < upper; ++i)
    {
        const CRow& ranked = ranking.data[i];
        CRow row = header;
        row.ClearValues();
        row["pos"] = CVariant(i - lower + 1);
        for (const char* column :
             {"uid", "datasource", "transponder_1", "number", "firstname", "surname", "nationality", "qualify"})
            row[column] = cell(ranked, column);
        row["heat"] = cell(ranked, "total");
        row["grid"] = CVariant(out.count + 1);
        out.AppendCopy(row);
    }
    log.Log(CString("Safe drivers set"));
    log.Log(CString("Lap records collected"));
    for (unsigned m = 0; m < p; ++m)
    {
        const CDriver& driver = promoted.data[m].competitor;
        CRow row = header;
        row.ClearValues();
        // Numbering runs on from the safe drivers: after 8 of them the first promoted driver gets
        // 9.
        row["pos"] = CVariant(out.count + 1);
        row["grid"] = CVariant(out.count + 1);
        row["uid"] = CVariant(driver.uid);
        row["datasource"] = CVariant(driver.datasource);
        row["transponder_1"] = CVariant(driver.transponder_1);
        row["number"] = CVariant(driver.number);
        row["firstname"] = CVariant(driver.firstname);
        row["surname"] = CVariant(driver.surname);
        row["nationality"] = CVariant(driver.nationality);
        row["prefinal"] = CVariant(m + 1);
        out.AppendCopy(row);
    }
}

void CApplication::on_soSelectedFinal_currentIndexChanged(int k)
{
    CLogger log("on_soSelectedFinal_currentIndexChanged");
    // These checks come before the flag is raised. A return added between raising and lowering it
    // would leave choices in the pre-final box ignored.
    if (ui->tabWidgetSO->currentIndex() != 3 || k < 0 || viewSoSettings.finals.count == 0)
        return;
    soFinalUpdating = true;
    CTableEditor* finals = ui->soFinals;
    finals->Clear();
    QComboBox* preFinals = ui->soPreFinal;
    preFinals->clear();
    preFinals->addItem(tr("Please select ..."));

    const CString group = toCString(ui->soGroup->currentText());
    // The pre-finals offered are finals of the next letter: for A (k = 0), those of B.
    const CString lowerFinal = toCString(letter(static_cast<unsigned>(k) + 1));
    const unsigned chosen = finalId(viewSoSettings.preFinals, static_cast<unsigned>(k));
    CTableEditor* results = ui->resultSummary;
    const CRow columns = results->GetColumns();
    const int groupIndex = columns.IndexOf(CString("racinggroup"));
    const int typeIndex = columns.IndexOf(CString("runtype"));
    int remembered = -1;
    for (unsigned r = 0; groupIndex >= 0 && typeIndex >= 0 && r < results->GetRowCount(); ++r)
    {
        log.Log(CString("Handling row % ...").Arg(static_cast<int>(r)));
        const CRow row = results->GetRow(static_cast<int>(r));
        if (row.GetValue(groupIndex).toString() != group || row.GetValue(typeIndex).toInt() != kRunTypeFinal)
            continue;
        CRaceState run;
        int id = 0;
        if (!loadRaceState(static_cast<int>(r), run, id))
            continue;
        if (run.runType.type != kRunTypeFinal || run.heat != lowerFinal)
            continue;
        preFinals->addItem(toQString(run.GetRaceTitle(true, true, true)), id);
        if (chosen != 0 && static_cast<unsigned>(id) == chosen)
            remembered = preFinals->count() - 1;
    }
    if (remembered >= 0)
        preFinals->setCurrentIndex(remembered);

    CRows rows;
    collectFinalCompetitors(group, viewSoSettings, k, rows);
    if (rows.Header().GetCount() > 0)
    {
        finals->SetColumns(rows.Header());
        for (unsigned i = 0; i < rows.count; ++i)
            finals->Insert(rows.data[i]);
        // The placeholder is itself an entry, so a count of 1 means there is no run to choose.
        preFinals->setEnabled(preFinals->count() > 1);
        // Reached on each refill that yields a header, so merely selecting a final also hands its
        // grid over here.
        storeEditorStartingOrder(finals, CString(), kFinalOrder, group, toCString(letter(static_cast<unsigned>(k))),
                                 false);
        for (const char* column : {"nationality", "qualify", "heat"})
            finals->HideConstantColumn(CString(column));
        finals->FitColumnsToContents(false);
    }
    soFinalUpdating = false;
}

void CApplication::on_soPreFinal_currentIndexChanged(int index)
{
    if (soFinalUpdating || index < 0)
        return;
    const int k = ui->soSelectedFinal->currentIndex();
    if (k < 0)
        return;
    CLogger log("on_soPreFinal_currentIndexChanged");
    CArray<unsigned int>& list = viewSoSettings.preFinals;
    // For C (k = 2) and an empty list, three zeros are added and the last is then overwritten; A
    // and B keep 0.
    while (list.count <= static_cast<unsigned>(k))
        list.Append(0u, 1);
    // The placeholder carries no data, so choosing it stores 0 and withdraws the pre-final.
    list.data[k] = ui->soPreFinal->itemData(index).toUInt();
    saveSo(toCString(ui->soGroup->currentText()), viewSoSettings);
    // Called after the new id is in the list, because the refill reads it there to reselect the
    // entry and to collect the promoted drivers.
    on_soSelectedFinal_currentIndexChanged(k);
}
