// The main window's databases of a meeting: opening the competitor, rental, event and
// championship files of their folders and binding the editors to their tables.
#include "timing/CApplication.h"

#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/race/CScoringModel.h"
#include "common/widgets/CAppFolders.h"
#include "common/widgets/CListEditor.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "timing/CLogView.h"
#include "timing/CNotAvailable.h"
#include "ui_CApplication.h"

// A macro rather than a function, because __func__ has to expand inside the handler to give the
// handler's name; in a helper it would give the helper's.
#define NOT_AVAILABLE() CNotAvailable::Call(__func__)

namespace
{
// The lookup takes the table name alone, so table names have to differ between the databases that
// are open together. The result can be null: dbChampionshipSelected tests it before it queries the
// table directly.
CDataBaseHelper* table(const char* name)
{
    return CDataBaseContainer::FindTable(CString(name));
}

// Ties a column of the editor to a key column of another table: "class", "classes", "name" ties
// class to classes.name. The other table is looked up during the call.
void crossReference(CTableEditor* editor, const char* column, const char* other, const char* key)
{
    editor->SetCrossReference(CString(column), table(other), CString(key), CString());
}

// The path of a database file in its kind's folder; empty, with a log line, for a name that
// would lead out of it. Backslashes count as folder separators.
CString databasePath(const char* folder, const QString& dbName)
{
    // Replacing works on a copy, since QString::replace changes the string itself. The log line,
    // the check and the path all use the converted name: cups\spring.db becomes cups/spring.db,
    // and with the folder events/ the path ends in events/cups/spring.db.
    const CString name = toCString(QString(dbName).replace(QLatin1Char('\\'), QLatin1Char('/')));
    if (!CApplication::isDatabaseFileName(name))
    {
        LogGlobalError(CString("The database '%' is not a file of the folder '%'; not opened")
                           .Arg(name)
                           .Arg(CString(folder)));
        return CString();
    }
    return userFolderPath(CString(folder) + name);
}

CComboItems championshipComboItems(const CStringArray& scoringModels)
{
    CComboItems items;
    items.Add(CString("scoring"), scoringModels);
    CStringArray model;
    // The bar and number are part of the translated text here, so a translation of Total|0 has to
    // keep |0. The context given to QT_TRANSLATE_NOOP must match that of CApplication::tr, or the
    // lookup finds nothing and the English text stays.
    for (const char* text :
         {QT_TRANSLATE_NOOP("CApplication", "Total|0"), QT_TRANSLATE_NOOP("CApplication", "Lowest out|1"),
          QT_TRANSLATE_NOOP("CApplication", "Two lowest out|2")})
        model.Append(toCString(CApplication::tr(text)), 1);
    items.Add(CString("model"), model);
    return items;
}
} // namespace

// Accepts relative names, with subfolders: cups/spring.db passes, as does a..b.db, because a part
// is refused only when it is exactly two dots. /x.db, C:x.db and cups/../x.db are refused, and so
// is an empty name.
bool CApplication::isDatabaseFileName(const CString& name)
{
    const QString text = toQString(name);
    if (text.isEmpty() || text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1Char('\\')) ||
        (text.size() > 1 && text[1] == QLatin1Char(':')))
        return false;
    for (const QString& part : text.split(QLatin1Char('/')))
        for (const QString& piece : part.split(QLatin1Char('\\')))
            if (piece == QLatin1String(".."))
                return false;
    return true;
}

CStringArray CApplication::scoringModelItems()
{
    const char* const names[] = {QT_TR_NOOP("Karting"),     QT_TR_NOOP("Minimoto"),
                                 QT_TR_NOOP("Boat racing"), QT_TR_NOOP("Formula 1"),
                                 QT_TR_NOOP("Rallycross"),  QT_TR_NOOP("Crosskart"),
                                 QT_TR_NOOP("IAME Series"), QT_TR_NOOP("User defined")};
    CStringArray items;
    // The number is the position in the list, from Karting|0 to User defined|7, so inserting or
    // moving a name renumbers others. It is appended after translation, so translators see only
    // the name.
    int index = 0;
    for (const char* name : names)
        items.Append(toCString(QStringLiteral("%1|%2").arg(tr(name)).arg(index++)), 1);
    return items;
}

void CApplication::dbCompetitorsSelected(const QString& dbName)
{
    CLogger log("dbCompetitorsSelected", toCString(dbName));
    if (dbName.isEmpty())
    {
        showWarning(this, tr("Error"), tr("Competitor database not defined?"));
        return;
    }
    const CString path = databasePath("competitors/", dbName);
    // A refused name and the file already open both end here, with the editors left as they are.
    if (path.IsEmpty() || path == competitorDatabase.GetConnectionString())
        return;
    if (!OpenDatabase(CString("competitors"), path, competitorDatabase))
        return;
    ui->competitors->Bind(table("competitors"), true);
    ui->classes->Bind(table("classes"), true);
    ui->fixed->Bind(table("fixed"), true);
    crossReference(ui->competitors, "class", "classes", "name");
    crossReference(ui->competitors, "racinggroup", "groups", "name");
    // This and the next three refer to the same column of the competitors table itself, so the
    // reference values are those already entered for competitors.
    crossReference(ui->competitors, "club", "competitors", "club");
    crossReference(ui->competitors, "team", "competitors", "team");
    crossReference(ui->competitors, "chassis", "competitors", "chassis");
    crossReference(ui->competitors, "engine", "competitors", "engine");
    crossReference(ui->competitors, "shortnumber", "transponders", "shortnumber");
    updateFixedDefaults(-1);
}

void CApplication::dbRentalSelected(int index, const QString& dbName)
{
    if (index < 0 || dbName.isEmpty())
        return;
    CLogger log("dbRentalSelected", toCString(dbName));
    const CString path = databasePath("rental/", dbName);
    if (path.IsEmpty())
        return;
    // A failure keeps the database that was open; the editors stay bound to it.
    OpenDatabase(CString("rental"), path, rentalDatabase);
    ui->transponders->Bind(table("transponders"), true);
    ui->fixedCounters->Bind(table("counters"), true);
    crossReference(ui->transponders, "class", "classes", "name");
    crossReference(ui->transponders, "racinggroup", "groups", "name");
    crossReference(ui->fixedCounters, "class", "classes", "name");
    crossReference(ui->fixed, "class", "classes", "name");
    crossReference(ui->fixed, "racinggroup", "groups", "name");
    updateFixedDefaults(index);
}

// The order matters: save the old event's settings, open the new file, bind the editors, then load
// settings. Opening before saving would write the old event's values into the new one. The save
// also comes before the test for an empty choice, so leaving an event without choosing another
// still saves it.
void CApplication::dbResultsSelected(int index, const QString& dbName)
{
    CLogger log("dbResultsSelected", toCString(dbName));
    // Into the event that is still open.
    SaveSettings();
    if (index < 0 || dbName.isEmpty())
        return;
    const CString path = databasePath("events/", dbName);
    if (path.IsEmpty())
        return;
    OpenDatabase(CString("results"), path, eventDatabase);
    ui->resultSummary->Bind(table("results"), true);
    ui->groups->Bind(table("groups"), true);
    ui->bestLapTimes->Bind(table("bestlaptimes"), true);

    CTableEditor* best = ui->bestLapTimes;
    best->SetTitle(tr("Best laps"));
    best->SetEditable(true);
    best->ShowVerticalHeader(false);
    best->EnableSorting(false);
    best->SortByColumn(1, Qt::DescendingOrder);
    best->ShowEditItems(true);

    crossReference(ui->resultSummary, "racinggroup", "groups", "name");
    // The two logs work on separate race states, raceState here and shownRaceState for
    // selectedLog, so filling one does not touch the other.
    ui->log->bind(&raceState, this, &appFolders, ui->competitors, ui->transponders, ui->fixed,
                  ui->fixedCounters, false, true);
    ui->selectedLog->bind(&shownRaceState, this, &appFolders, ui->competitors, ui->transponders, ui->fixed,
                          ui->fixedCounters, true, false);
    crossReference(ui->selectedResult, "class", "classes", "name");
    crossReference(ui->selectedResult, "racinggroup", "groups", "name");
    for (const char* column : {"club", "team", "chassis", "engine"})
        crossReference(ui->selectedResult, column, "competitors", column);

    LoadSettings(nullptr);

    ui->schedule->Bind(table("schedule"), true);
    crossReference(ui->schedule, "racinggroup", "groups", "name");
    scheduleUpdate(true);
    // The row set is returned by reference and shared, hence the lock around the change. Lock and
    // Unlock are separate calls, so no return may come between them.
    CRows& remaining = RemainingSchedule();
    remaining.Lock();
    remaining.SetHeader(ui->schedule->GetColumns());
    remaining.Unlock();
}

void CApplication::dbChampionshipSelected(int, const QString& dbName)
{
    if (dbName.isEmpty())
        return;
    CLogger log("dbChampionshipSelected", toCString(dbName));
    const CString path = databasePath("championships/", dbName);
    if (path.IsEmpty())
        return;
    // Refused for the file already open: the editors below are bound to it already.
    OpenDatabase(CString("championships"), path, championshipDatabase);

    const CComboItems items = championshipComboItems(scoringModelItems());
    ui->championships->Bind(table("championships"), true);
    crossReference(ui->championships, "class", "classes", "name");
    ui->championships->SetComboItems(items);

    ui->championshipEvents->Bind(table("championshipevents"), true);
    ui->championshipEvents->HideAllRows();
    ui->championshipEvents->SortByColumns(2, 3, -1, Qt::AscendingOrder);

    CDataBaseHelper* settings = table("championshipsettings");
    if (!settings || !settings->IsConnected())
        return;
    // The filter is empty, so the select brings settings of every type and the loop picks the user
    // scoring model rows by their type; the word AND would join conditions if there were any.
    CRows rows(championshipSettingsColumns);
    CRow filter;
    if (!settings->Select(filter, rows, CString("AND")))
    {
        log.LogError(CString("The championship settings do not read; %").Arg(settings->GetLastError()));
        return;
    }
    for (unsigned i = 0; i < rows.GetCount(); ++i)
    {
        if (rows.data[i]["type"].toString() != CString("userscoringmodel"))
            continue;
        const CByteArray bytes = rows.data[i]["value"].toByteArray();
        CStream in(bytes, 0);
        // Reads into the global model, so with several such rows the last one read counts, and
        // with none the model stays as it was.
        if (!g_userScoringModel.Read(in))
            log.LogError(CString("The user scoring model of '%' does not read whole").Arg(path));
    }
}

void CApplication::dbRentalRemoved(int, const QString&)
{
    NOT_AVAILABLE();
}

void CApplication::dbRentalChanged(int, const QString&, const QString&)
{
    NOT_AVAILABLE();
}

void CApplication::dbRentalCopied(int, const QString&, const QString&)
{
    NOT_AVAILABLE();
}

// The bool reference belongs to the caller and keeps the value it came with.
void CApplication::dbEditExistingEvent(int, bool&)
{
    NOT_AVAILABLE();
}

void CApplication::dbChampionshipRemoved(int, const QString&)
{
    NOT_AVAILABLE();
}

void CApplication::dbChampionshipChanged(int, const QString&, const QString&)
{
    NOT_AVAILABLE();
}

void CApplication::dbChampionshipCopied(int, const QString&, const QString&)
{
    NOT_AVAILABLE();
}
