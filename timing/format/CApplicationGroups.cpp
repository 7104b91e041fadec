// The rules that split a group into qualifying groups, heats and finals, and the group set-up
// that applies them.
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

// Gives the names "1", "2" and so on for groups of at most settings.qualify competitors. An empty
// list means that the field is not split.
QStringList CApplication::generateQualifyGroups(unsigned count, const CStartingOrderSettings& settings)
{
    QStringList names;
    // Must come before the division: count is unsigned, and 0 - 1 would wrap to a huge number.
    if (count == 0)
        return names;
    if (settings.qualify == 0)
    {
        LogGlobalError(CString("generateQualifyGroups: qualifying group size is 0"));
        return names;
    }
    // Rounds up: 12 competitors in groups of 5 give 11 / 5 + 1 = 3 groups, while 10 give 9 / 5 + 1
    // = 2.
    const unsigned groups = (count - 1) / settings.qualify + 1;
    if (groups == 1)
        return names;
    for (unsigned k = 0; k < groups; ++k)
        names.append(QString::number(k + 1));
    return names;
}

QStringList CApplication::generateHeatGroups(unsigned count, const CStartingOrderSettings& settings)
{
    QStringList names;
    // Competitors beyond the qualified number take no part in the heats, so the smaller of the two
    // is the field.
    const unsigned field = count < settings.qualified ? count : settings.qualified;
    const unsigned half = settings.heat / 2;
    // A heat is made of two sections of half its size, and every section meets each other one
    // once. With a heat of 10 and a field of 20, half is 5 and 19 / 5 + 1 = 4 sections, A to D,
    // which give six heats from A-B to C-D. The test of half also keeps the division from dividing
    // by zero.
    if (half >= 1 && settings.heat < field)
    {
        unsigned sections = (field - 1) / half + 1;
        if (sections < 2)
            sections = 2;
        for (unsigned a = 0; a < sections; ++a)
            for (unsigned b = a + 1; b < sections; ++b)
                names.append(letter(a) + QLatin1Char('-') + letter(b));
        return names;
    }
    // Reached when one heat holds the whole field. The heats are then numbered, one more than
    // settings.heats has entries: two entries give "1", "2" and "3". Without prevHeatAsSO there
    // are no subgroups.
    if (settings.prevHeatAsSO)
        for (unsigned k = 0; k <= settings.heats.count; ++k)
            names.append(QString::number(k + 1));
    return names;
}

QStringList CApplication::generateFinalGroups(unsigned count, const CStartingOrderSettings& settings)
{
    QStringList names;
    // If the first final has room for everyone, there is nothing to split, unless finalsAllways
    // asks for it. With finals of 10 and 10, 8 competitors give no names and 12 give A and B. The
    // count test must stay first, as data[0] needs an entry.
    if (settings.finals.count == 0 || (settings.finals.data[0] >= count && !settings.finalsAllways))
        return names;
    // There is one letter for each configured final, even if the field does not reach the last.
    // collectRaceCompetitors turns the letter back into the same index.
    for (unsigned k = 0; k < settings.finals.count; ++k)
        names.append(letter(k));
    return names;
}

QStringList CApplication::generateSubGroups(const CRaceState& run, unsigned count,
                                            const CStartingOrderSettings& settings)
{
    switch (run.runType.type)
    {
    case 1:
        return generateQualifyGroups(count, settings);
    case 0:
        // Free practice runs unsplit; otherwise type 0 is divided like qualifying.
        return settings.freePractise ? QStringList() : generateQualifyGroups(count, settings);
    case 2:
        return generateHeatGroups(count, settings);
    case 3:
        return generateFinalGroups(count, settings);
    default:
        LogGlobalError(CString(QString::asprintf("Unsupported run type: %d", run.runType.type).toUtf8().constData()));
        return QStringList();
    }
}

void CApplication::updateSoFinalsSummary()
{
    ui->soSelectedFinal->clear();
    // The letters follow the settings being viewed, not those of the live run, and their order is
    // the index of the final.
    for (unsigned k = 0; k < viewSoSettings.finals.count; ++k)
        ui->soSelectedFinal->addItem(letter(k));
}

// Collects the named rentals first and then the named competitors whose column has the value,
// marking each row with its source. What out held before is dropped.
void CApplication::collectCompetitors(const CString& column, const CVariant& value, CRows& out)
{
    out.RemoveAll();
    const auto named = [](const CRow& row) {
        const int first = row.IndexOf(CString("firstname"));
        const int last = row.IndexOf(CString("surname"));
        return (first >= 0 && !row.GetValue(first).toString().IsEmpty()) ||
               (last >= 0 && !row.GetValue(last).toString().IsEmpty());
    };
    CRows rentals = ui->fixed->FindRows(column, value);
    for (unsigned i = 0; i < rentals.count; ++i)
    {
        CRow& row = rentals.data[i];
        if (!named(row))
            continue;
        row["datasource"] = CVariant(kDataSourceRentals);
        out.AppendCopy(row);
    }
    // A transponder already collected from the competitors is not collected again.
    CAvlTree<unsigned long long, bool> taken;
    CRows competitors = ui->competitors->FindRows(column, value);
    for (unsigned i = 0; i < competitors.count; ++i)
    {
        CRow& row = competitors.data[i];
        const int i1 = row.IndexOf(CString("transponder_1"));
        const int i2 = row.IndexOf(CString("transponder_2"));
        // A missing column reads as 0, and 0 stands for no transponder. It is kept out of the
        // search and the set, otherwise competitors without a transponder would exclude each
        // other.
        const unsigned long long t1 = i1 < 0 ? 0 : row.GetValue(i1).toUInt64();
        const unsigned long long t2 = i2 < 0 ? 0 : row.GetValue(i2).toUInt64();
        // One shared transponder is enough to skip a row, and the earlier row wins: after 100 and
        // 200 are taken, a row with 200 as its first is left out.
        if ((t1 != 0 && taken.Find(t1)) || (t2 != 0 && taken.Find(t2)))
            continue;
        // Tested before the transponders are noted, so a row without a name does not block a named
        // one behind it.
        if (!named(row))
            continue;
        row["datasource"] = CVariant(kDataSourceCompetitors);
        out.AppendCopy(row);
        if (t1 != 0)
            taken.Add(t1, true);
        // The same number in both columns is added once.
        if (t2 != 0 && t2 != t1)
            taken.Add(t2, true);
    }
}

void CApplication::on_createGroups_clicked()
{
    if (ui->classes->GetSelectedRows().count == 0)
    {
        showWarning(this, tr("Information"), tr("Please select at least one class"));
        return;
    }
    if (askQuestion(this, tr("Question"), tr("Create groups for selected classes?"),
                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        createGroups();
}

// Makes a group named after each selected class and moves the competitors of that class into it,
// whatever group they were in before.
void CApplication::createGroups()
{
    CLogger log("createGroups");
    const CRows classes = ui->classes->GetSelectedRows();
    CTableEditor* groups = ui->groups;
    CTableEditor* competitors = ui->competitors;
    for (unsigned c = 0; c < classes.count; ++c)
    {
        const int nameIndex = classes.data[c].IndexOf(CString("name"));
        if (nameIndex < 0)
            continue;
        const CString name = classes.data[c].GetValue(nameIndex).toString();
        unsigned found = 0;
        // An existing group of that name is left alone, and so are the competitors of the class.
        // Running this again therefore does not undo later changes to their groups.
        if (groups->FindRow(CString("name"), CVariant(name), found))
            continue;
        // The table's columns serve as the pattern for the new row; their values are cleared
        // before the name is set.
        CRow group = groups->GetColumns();
        group.ClearValues();
        group["name"] = CVariant(name);
        groups->Insert(group);
        for (unsigned r = 0; r < competitors->GetRowCount(); ++r)
        {
            CRow row = competitors->GetRow(static_cast<int>(r));
            const int classIndex = row.IndexOf(CString("class"));
            if (classIndex < 0 || row.GetValue(classIndex).toString() != name)
                continue;
            row["racinggroup"] = CVariant(name);
            // A refused update ends the whole operation, including the classes still to come.
            // Groups and competitors already written stay.
            if (!competitors->Update(static_cast<int>(r), row, false))
                return;
        }
    }
}
