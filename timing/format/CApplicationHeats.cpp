// Heat starting orders and heat points.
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
#include "timing/dialogs/CSelectHeatDialog.h"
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

namespace
{

const int kRunTypeHeat = 2;
// Passed to storeEditorStartingOrder with the heat orders stored below; qualifying orders are
// stored under a different value.
const int kHeatOrder = 2;

// The number of distinct half-group letters the heat names use ("A-B", "A-C", "B-C": 3).
unsigned sectionCount(const QStringList& names)
{
    // Collects letters by first appearance. Digits and dashes are ignored, so numbered names such
    // as "1" and "2" give 0, and callers test for that before dividing by the result.
    QString letters;
    for (const QString& name : names)
        for (const QChar c : name)
            if (c.isLetter() && !letters.contains(c))
                letters.append(c);
    return static_cast<unsigned>(letters.size());
}

bool isNumber(const QString& text)
{
    // The converted value is dropped and the flag alone counts: "3" passes, "A-B" and an empty
    // text do not.
    bool ok = false;
    text.toInt(&ok);
    return ok;
}

// Heat j's column caption: the run-type name and the heat name, or "Heat" and the heat name when
// the run-type name is empty or has a blank after its first character.
QString heatCaption(const CString& runTypeName, const CString& heatName)
{
    const QString type = toQString(runTypeName);
    const QString heat = toQString(heatName);
    // The search starts at index 1, so a leading blank does not count. "Final" with heat "2" gives
    // "Final 2", while "Semi Final" falls through to "Heat 2".
    if (!type.isEmpty() && type.indexOf(QLatin1Char(' '), 1) < 0)
        return heat.isEmpty() ? type : type + QLatin1Char(' ') + heat;
    return QCoreApplication::translate("CApplication", "Heat %1").arg(heat).trimmed();
}

} // namespace

CString CApplication::findCompetitorHeat(const CArray<CRow>& rows, const CDriver& competitor)
{
    for (unsigned i = 0; i < rows.count; ++i)
    {
        const CRow& row = rows.data[i];
        // Both fields have to match, so an equal uid from another data source is not mistaken for
        // this competitor.
        if (text(row, "datasource").toUInt() == competitor.datasource && text(row, "uid") == competitor.uid)
            return text(row, "heat");
    }
    return CString();
}

// Appends the leading records of a run to out as starting-order rows. An empty heat name takes the
// whole qualified field, a letter name such as "A-B" keeps its half-groups, and a numbered name
// above 1 may switch the source to the previous heat. If the run cannot be loaded, out stays
// untouched.
void CApplication::collectHeatCompetitors(CStartingOrderSettings& settings, const CString& heatName, CRows& out)
{
    CLogger log("collectHeatCompetitors");
    const int h = heatName.toInt();
    int id = static_cast<int>(settings.qualifyUid);
    if (settings.prevHeatAsSO && h > 1)
    {
        // Heat h starts from the result of heat h - 1, found at index h - 2: heat 3 reads
        // heats.data[1] and so needs two listed heats. With fewer, id becomes 0, which also keeps
        // the second message below from appearing.
        if (settings.heats.count < static_cast<unsigned>(h - 1))
        {
            showWarning(this, tr("Warning"), tr("No results to load?"));
            id = 0;
        }
        else
            id = static_cast<int>(settings.heats.data[h - 2]);
    }
    CRaceState run;
    if (!loadRaceState(id, run))
    {
        if (id != 0)
            showWarning(this, tr("Error"), tr("Failed to load race results?"));
        return;
    }
    log.Log(CString("Race state loaded"));
    CArray<CLapRecord> records;
    run.GetLapRecords(records);
    log.Log(CString("Get lap records"));
    // Records beyond the qualified limit get no place in a heat. The same reduced number goes to
    // generateHeatGroups, so the heat names fit the field that is really dealt out.
    const unsigned e = records.count < settings.qualified ? records.count : settings.qualified;
    const QStringList names = generateHeatGroups(e, settings);
    // Half-groups are the sections the heat names pair, not the heats.
    const unsigned sections = sectionCount(names);
    const QString name = toQString(heatName);
    for (unsigned i = 0; i < e; ++i)
    {
        CRow row = records.data[i].toRow();
        if (!name.isEmpty() && h == 0 && names.size() > 1 && sections > 0)
        {
            // Records are dealt to the sections in turn. With three sections, records 0 and 3 get
            // the first letter, 1 and 4 the second, 2 and 5 the third; a heat pairing the first
            // two letters keeps records 0, 1, 3 and 4.
            const QString half = letter(i % sections);
            if (!name.contains(half))
                continue;
            row["heat"] = CVariant(toCString(half));
        }
        // The place in the run has to be copied before pos is overwritten. In a heat that keeps
        // records 0, 1, 3 and 4, a record placed 4th gets grid 3 but still shows qualify 4.
        row["qualify"] = CVariant(row["pos"].toUInt());
        // Numbering continues from the rows already in out, so a caller that wants it to start at
        // 1 must pass an empty list.
        row["pos"] = CVariant(out.count + 1);
        row["grid"] = CVariant(out.count + 1);
        out.AppendCopy(row);
    }
    log.Log(CString("lapRecord loop done"));
}

void CApplication::on_soQualifyResult_currentIndexChanged(int index)
{
    // While code refills the combo, its signals are not a user's choice; acting on them would
    // store whichever item happens to be current as the qualifying run.
    if (soQualifyListUpdating)
        return;
    CLogger log("on_soQualifyResult_currentIndexChanged");
    // The rebuild below takes in any change to the heat list, so the mark tested by
    // on_tabWidgetSO_currentChanged is cleared.
    heatListChanged = false;
    CTableEditor* editor = ui->soHeatCompetitors;
    editor->SaveSettings();
    {
        // Emptying the combo is no choice of a heat.
        const QSignalBlocker blocker(ui->soHeatGroup);
        ui->soHeatGroup->clear();
    }
    editor->Clear();
    ui->soHeatGroup->hide();
    ui->soHeatGroupLabel->hide();
    const CString group = toCString(ui->soGroup->currentText());
    if (ui->soQualifyResult->count() > 0 && index >= 0)
    {
        const unsigned id = ui->soQualifyResult->itemData(index).toUInt();
        // Saving on a real change alone keeps a mere rebuild of the view from rewriting the group.
        // Item 0, the prompt, carries no data and reads as 0, so choosing it stores a qualifyUid
        // of 0.
        if (id != viewSoSettings.qualifyUid)
        {
            viewSoSettings.qualifyUid = id;
            saveSo(group, viewSoSettings);
        }
    }
    CRows rows;
    // The empty heat name collects the whole qualified field; its size then decides which heat
    // names are generated.
    collectHeatCompetitors(viewSoSettings, CString(), rows);
    const QStringList names = generateHeatGroups(rows.count, viewSoSettings);
    if (names.isEmpty())
    {
        for (unsigned i = 0; i < rows.count; ++i)
        {
            rows.data[i]["pos"] = CVariant(i + 1);
            rows.data[i]["qualify"] = CVariant(i + 1);
            editor->Insert(rows.data[i]);
        }
        qDebug() << "collection" << rows.count;
        // Without heat names no combo signal follows, so the single order is stored here, under an
        // empty heat name.
        storeEditorStartingOrder(editor, CString(), kHeatOrder, group, CString(), false);
    }
    else
    {
        // The first name becomes current: its change signal builds that heat's order.
        ui->soHeatGroup->addItems(names);
        ui->soHeatGroup->show();
        ui->soHeatGroupLabel->show();
    }
    log.Log(CString("Load SO..."));
    editor->LoadSettings(false);
}

// Rebuilds and stores the order of the heat that has just become current, whether the user picked
// it or addItems filled the combo. An empty name would collect and store the whole field, which is
// why the combo is cleared with its signals blocked.
void CApplication::on_soHeatGroup_currentIndexChanged(const QString& heatName)
{
    CLogger log("on_soHeatGroup_currentIndexChanged");
    CTableEditor* editor = ui->soHeatCompetitors;
    editor->Clear();
    CRows rows;
    const CString heat = toCString(heatName);
    collectHeatCompetitors(viewSoSettings, heat, rows);
    for (unsigned i = 0; i < rows.count; ++i)
        editor->Insert(rows.data[i]);
    storeEditorStartingOrder(editor, CString(), kHeatOrder, toCString(ui->soGroup->currentText()), heat, false);
}

void CApplication::on_soUpdateHeat_clicked()
{
    CLogger log("on_soUpdateHeat_clicked");
    CRows competitors;
    // Old letters are wiped before anything is dealt, so competitors who are not in the run's
    // results end up without one. This precedes the check for names, so a group without heats is
    // left with the column cleared.
    collectCompetitors(CString("racinggroup"), CVariant(toCString(ui->soGroup->currentText())), competitors);
    clearCompetitorColumn(competitors, CString("heat"));
    QStringList names;
    for (int i = 0; i < ui->soHeatGroup->count(); ++i)
        names.append(ui->soHeatGroup->itemText(i));
    if (names.isEmpty())
        return;
    // Letter heats deal their sections; numbered heats the combo's items.
    const unsigned n = isNumber(names.front()) ? static_cast<unsigned>(names.size()) : sectionCount(names);
    CRaceState run;
    // Names with neither a leading number nor any letter give 0, which must stop here because i %
    // n below would divide by zero.
    if (n == 0 || !loadRaceState(ui->soQualifyResult->currentData().toInt(), run))
        return;
    CArray<CLapRecord> records;
    run.GetLapRecords(records);
    // The deal follows the record index as in collectHeatCompetitors, so a competitor gets the
    // same letter in both places while the section count is the same. It is not cut at the
    // qualified limit.
    for (unsigned i = 0; i < records.count; ++i)
        updateCompetitorColumn(records.data[i].competitor.toRow(), CString("heat"),
                               CVariant(toCString(letter(i % n))));
}

void CApplication::on_soAddHeat_clicked()
{
    CLogger log("on_soAddHeat_clicked");
    int uid = 0;
    CSelectHeatDialog dialog(this, toCString(ui->soGroup->currentText()), kRunTypeHeat, ui->resultSummary, &uid);
    if (execDialog(&dialog) != QDialog::Accepted)
        return;
    viewSoSettings.heats.Append(static_cast<unsigned>(uid), 1);
    // Saved before the summary is rebuilt, because updateSoHeatSummary may empty the list and save
    // the settings again.
    saveSo(toCString(ui->soGroup->currentText()), viewSoSettings);
    updateSoHeatSummary();
    // Heat orders can depend on this list through prevHeatAsSO, so the heat tab has to rebuild
    // them when it is next opened.
    heatListChanged = true;
}

void CApplication::on_soRemoveHeat_clicked()
{
    CLogger log("on_soRemoveHeat_clicked");
    const int r = ui->soHeatPointSummary->currentRow();
    // currentRow() is -1 when nothing is selected; the upper test keeps the index inside the list.
    if (r < 0 || static_cast<unsigned>(r) >= viewSoSettings.heats.count)
        return;
    if (askQuestion(this, tr("Question"), tr("Remove selected heat?"), QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    viewSoSettings.heats = viewSoSettings.heats.Remove(static_cast<unsigned>(r), 1);
    saveSo(toCString(ui->soGroup->currentText()), viewSoSettings);
    updateSoHeatSummary();
    heatListChanged = true;
}

void CApplication::on_noticeHeatGrouping_toggled(bool)
{
    // updateSoHeatSummary reads the checkbox itself, so the argument is not needed. Toggles during
    // start-up trigger no rebuild.
    if (!startingUp)
        updateSoHeatSummary();
}

// Rebuilds the points table from the qualifying run and the listed heats, then stores its rows. If
// there is nothing to show, an empty set is stored; if a listed heat cannot be read, the heat list
// is emptied and the method returns before storing points.
void CApplication::updateSoHeatSummary()
{
    CLogger log("updateSoHeatSummary");
    const CString group = toCString(ui->soGroup->currentText());
    CTableEditor* table = ui->soHeatPoints;

    // 1. Qualifying places by competitor id.
    CRaceState qualifying;
    CArray<CLapRecord> qualifyRecords;
    std::map<int, unsigned> qualifyPlace;
    if (loadRaceState(static_cast<int>(viewSoSettings.qualifyUid), qualifying))
        qualifying.GetLapRecords(qualifyRecords);
    // emplace keeps the first entry, so an id that occurs twice keeps its better place, and n
    // below counts distinct competitors.
    for (unsigned i = 0; i < qualifyRecords.count; ++i)
        qualifyPlace.emplace(qualifyRecords.data[i].competitor.GetId(), i + 1);
    log.Log(CString("Qualify loaded"));
    const bool lowBetter = qualifying.runType.IsLowScoreBetter();
    const unsigned n = static_cast<unsigned>(qualifyPlace.size());

    // 2.-3.
    ui->soHeatPointSummary->clear();
    table->Clear();
    // Missing heats alone do not end the method: with qualifying records present it goes on to
    // build the qualifying-only table.
    if ((viewSoSettings.heats.count == 0 || ui->resultSummary->GetRowCount() == 0) && qualifyRecords.count == 0)
    {
        saveHeatPoints(group, CRows());
        return;
    }
    table->SetTitle(tr("Qualifying heats"));

    // 4. The listed heats in results-view order.
    struct SHeat
    {
        CRunType runType;
        CString name;
        CArray<CLapRecord> sorted;
    };
    std::vector<SHeat> heats;
    // Maps competitor id to heat index to that competitor's record. Being ordered maps, they later
    // yield the rows in id order. The heat index is the position in heats, so both must be filled
    // in step.
    std::map<int, std::map<unsigned, CLapRecord>> filed;
    unsigned m = 0;
    CTableEditor* results = ui->resultSummary;
    for (unsigned r = 0; r < results->GetRowCount(); ++r)
    {
        log.Log(CString("Verifying row %").Arg(static_cast<int>(r)));
        const unsigned id = results->GetRow(static_cast<int>(r)).GetValue(0).toUInt();
        bool listed = false;
        for (unsigned k = 0; k < viewSoSettings.heats.count && !listed; ++k)
            listed = viewSoSettings.heats.data[k] == id;
        if (!listed)
            continue;
        log.Log(CString("Loading row %").Arg(static_cast<int>(r)));
        CRaceState run;
        int found = 0;
        // This overload takes a row of the results view, not an id. A run that cannot be loaded is
        // skipped here and noticed afterwards by the count.
        if (!loadRaceState(static_cast<int>(r), run, found))
            continue;
        SHeat heat;
        heat.runType = run.runType;
        heat.name = run.heat;
        ui->soHeatPointSummary->addItem(toQString(run.GetRaceTitle(true, true, true)));
        CArray<CLapRecord> records;
        run.GetLapRecords(records);
        // m ends up as the size of the largest heat. It later serves as the place of a competitor
        // who is not found in a heat.
        if (records.count > m)
            m = records.count;
        const unsigned j = static_cast<unsigned>(heats.size());
        // The records are filed before penalties are applied, while heat.sorted is taken after
        // penalties and sorting. The score below uses both: the filed record and the place in the
        // sorted list.
        for (unsigned i = 0; i < records.count; ++i)
            filed[records.data[i].competitor.GetId()][j] = records.data[i];
        run.ApplyPenalties(true);
        run.SortLapRecords();
        run.GetLapRecords(heat.sorted);
        heats.push_back(heat);
    }

    // 5. A listed heat gone or unreadable: the list starts again.
    if (heats.size() != viewSoSettings.heats.count)
    {
        LogGlobalError(CString("updateSoHeatSummary: % of % listed heats of % read; the heat list is emptied")
                           .Arg(static_cast<unsigned>(heats.size()))
                           .Arg(viewSoSettings.heats.count)
                           .Arg(group));
        ui->soHeatPointSummary->clear();
        viewSoSettings.heats = CArray<unsigned int>();
        saveSo(group, viewSoSettings);
        return;
    }

    // 6. Every competitor with its half-group.
    log.Log(CString("Results loaded"));
    CRows collected;
    collectHeatCompetitors(viewSoSettings, CString(), collected);
    const QStringList names = generateHeatGroups(collected.count, viewSoSettings);
    if (!names.isEmpty())
    {
        collected.RemoveAll();
        // The joined name, for example "A-B-A-C-B-C", contains every section letter, so nobody is
        // filtered out but the rows now carry their letter. The list is emptied first because rows
        // are appended.
        collectHeatCompetitors(viewSoSettings, toCString(names.join(QLatin1Char('-'))), collected);
    }

    // 7. The header.
    CRow header;
    header.Append(CString("Pos"), CString("pos"), CVariant::number);
    header.Append(CString("Source"), CString("datasource"), CVariant::number);
    header.Append(CString("UID"), CString("uid"), CVariant::number);
    header.Append(CString("Transponder"), CString("transponder_1"), CVariant::number);
    for (const char* hidden : {"datasource", "uid", "transponder_1"})
        header.GetColumn(CString(hidden)).SetHidden(true);
    header.Append(CString("Number"), CString("number"), CVariant::string);
    header.Append(CString("First name"), CString("firstname"), CVariant::string);
    header.Append(CString("Surname"), CString("surname"), CVariant::string);
    header.Append(CString("Nationality"), CString("nationality"), CVariant::nationality);
    header.Append(CString("Class"), CString("class"), CVariant::string);
    header.Append(CString("Heat group"), CString("heat"), CVariant::string);
    header.Append(CString("Qualify"), CString("qualify"), CVariant::number);
    // The column key uses the index in heats, and the point rows below address their cells by the
    // same "heat_0", "heat_1" and so on.
    for (unsigned j = 0; j < heats.size(); ++j)
        header.Append(toCString(heatCaption(heats[j].runType.name, heats[j].name)),
                      CString("heat_%").Arg(j), CVariant::string);
    // The qualifying-only table carries its score as the total too: the finals rank by it.
    header.Append(CString("Total"), CString("total"), CVariant::number);
    CRows out(header);

    if (filed.empty())
    {
        // 8. Qualifying only.
        const unsigned rows = collected.count;
        for (unsigned i = 0; i < rows; ++i)
        {
            CRow source = collected.data[i];
            CDriver competitor;
            if (!competitor.fromRow(source, false))
                continue;
            const unsigned pos = text(source, "pos").toUInt();
            unsigned s = pos;
            // Where high scores win, places are turned round: of 10 rows, place 1 scores 10 and
            // place 10 scores 1. The test against rows keeps the unsigned subtraction from
            // wrapping.
            if (!lowBetter)
                s = pos > rows ? 0 : rows - pos + 1;
            CRow row = header;
            row.ClearValues();
            row.CopyValuesFrom(source);
            row["heat"] = CVariant(findCompetitorHeat(collected, competitor));
            row["qualify"] = CVariant(s);
            row["total"] = CVariant(s);
            out.AppendCopy(row);
        }
    }
    else
    {
        // 9. Heat points, competitors in id order.
        const bool notice = ui->noticeHeatGrouping->isChecked() && !names.isEmpty() && !isNumber(names.front());
        const unsigned competitors = static_cast<unsigned>(filed.size());
        for (auto& entry : filed)
        {
            CRow row = header;
            row.ClearValues();
            bool filled = false;
            int total = 0;
            CString half;
            for (unsigned j = 0; j < heats.size(); ++j)
            {
                auto own = entry.second.find(j);
                CLapRecord record;
                if (own != entry.second.end())
                    record = own->second;
                // The competitor's details come from the first heat that has data for them, and
                // later heats leave them alone.
                if (!filled && own != entry.second.end() && record.competitor.HasData())
                {
                    filled = true;
                    row.CopyValuesFrom(record.competitor.toRow());
                    half = findCompetitorHeat(collected, record.competitor);
                    row["heat"] = CVariant(half);
                    auto place = qualifyPlace.find(entry.first);
                    // A competitor without a qualifying place is put one behind the number of
                    // competitors in the heats, for example 9th of 8.
                    const unsigned L = place == qualifyPlace.end() ? competitors + 1 : place->second;
                    // With 10 qualifiers and high scores winning, place 3 scores 8. A place beyond
                    // n gives 0 instead of a wrapped unsigned value.
                    row["qualify"] = CVariant(lowBetter ? L : (L > n ? 0u : n - L + 1));
                }
                const CString column = CString("heat_%").Arg(j);
                // With the option on, a heat the competitor missed, or one whose name lacks their
                // letter, stays blank and adds nothing to the total.
                if (notice && (own == entry.second.end() ||
                               (!half.IsEmpty() && !toQString(heats[j].name).contains(toQString(half)))))
                {
                    row[column] = CVariant(CString());
                    continue;
                }
                int points = 0;
                if (own == entry.second.end() && !heats[j].runType.IsLowScoreBetter())
                    points = 0; // Absent: no points where points are won.
                else
                {
                    // Places count from 0, so m lies one behind the last place of the largest
                    // heat. An absent competitor keeps it where low scores win, and is scored with
                    // an empty record.
                    int place = static_cast<int>(m);
                    for (unsigned k = 0; k < heats[j].sorted.count; ++k)
                        if (heats[j].sorted.data[k].competitor.GetId() == entry.first)
                        {
                            place = static_cast<int>(k);
                            break;
                        }
                    int gridPoints = 0, bestLapPoints = 0;
                    points = heats[j].runType.GetScoreForPosition(kRunTypeHeat, record, 0, place, static_cast<int>(m),
                                                                  false, false, false, gridPoints, bestLapPoints);
                }
                // Heat columns hold text, which lets a blank cell differ from a scored 0.
                row[column] = CVariant(CString::fromInt(points));
                total += points;
            }
            row["total"] = CVariant(total);
            out.AppendCopy(row);
        }
    }
    log.Log(CString("Heat points set"));

    // 10. Best first, ties by the qualifying score; then numbered.
    table->SetColumns(header);
    for (unsigned i = 0; i < out.count; ++i)
        table->Insert(out.data[i]);
    table->SortByColumns(header.IndexOf(CString("total")), header.IndexOf(CString("qualify")), -1,
                         lowBetter ? Qt::DescendingOrder : Qt::AscendingOrder);
    log.Log(CString("Sort done"));
    // Numbering has to follow the sort, since rows were inserted in id or qualifying order; it
    // replaces any pos copied from the source rows.
    for (unsigned i = 0; i < table->GetRowCount(); ++i)
        table->SetValue(static_cast<int>(i), CString("pos"), CVariant(i + 1));
    log.Log(CString("Heat points set"));

    // 11.
    for (const char* column : {"nationality", "class", "chassis", "engine", "heat", "qualify"})
        table->HideConstantColumn(CString(column));
    // The rows are read back from the table, not from out, so the stored points have the sorted
    // order and the final pos.
    saveHeatPoints(group, table->GetRows());
    table->FitColumnsToContents(false);
}
