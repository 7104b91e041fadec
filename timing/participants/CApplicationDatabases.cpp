// The main window's databases of a meeting: opening, creating, copying, renaming and deleting the
// competitor, rental, event and championship files of their folders, and binding the editors to
// their tables. A name never leads out of its folder and a copy or rename never replaces a file.
#include "timing/window/CApplication.h"

#include "common/base/CFile.h"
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
#include "timing/dialogs/CLogView.h"
#include "timing/participants/CAddNewEvent.h"
#include "ui_CApplication.h"

#include <algorithm>

namespace
{
CDataBaseHelper* table(const char* name)
{
    return CDataBaseContainer::FindTable(CString(name));
}

// Ties a column of the editor to the key column of another table, which is looked up by its name
// at each call.
void crossReference(CTableEditor* editor, const char* column, const char* other, const char* key)
{
    editor->SetCrossReference(CString(column), table(other), CString(key), CString());
}

// The path of a database file in its kind's folder; empty, with a log line, for a name that
// would lead out of it. Backslashes count as folder separators.
CString databasePath(const char* folder, const QString& dbName)
{
    // Turned before the check, so the name that is checked is the one that is opened: "sub\x"
    // means the file x in the folder sub, and "..\x" is refused as "../x".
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
    // The whole text, number included, goes through the translation, so a translated entry must
    // keep its "|0", "|1" or "|2".
    for (const char* text :
         {QT_TRANSLATE_NOOP("CApplication", "Total|0"), QT_TRANSLATE_NOOP("CApplication", "Lowest out|1"),
          QT_TRANSLATE_NOOP("CApplication", "Two lowest out|2")})
        model.Append(toCString(CApplication::tr(text)), 1);
    items.Add(CString("model"), model);
    return items;
}
// As databasePath, for a name used exactly as it is (no backslash turned).
CString databasePathAsIs(const char* folder, const QString& dbName)
{
    // For names that already stand for a file. Where a backslash is an ordinary character of a
    // file name, turning it would point to another file. The check still treats it as a separator.
    const CString name = toCString(dbName);
    if (!CApplication::isDatabaseFileName(name))
    {
        LogGlobalError(CString("The database '%' is not a file of the folder '%'; left alone")
                           .Arg(name)
                           .Arg(CString(folder)));
        return CString();
    }
    return userFolderPath(CString(folder) + name);
}

CString journalOf(const CString& path)
{
    // SQLite names its rollback journal this way, after the full name of the database file, ending
    // included.
    return path + CString("-journal");
}

// The last "/" component of a connection string: the database's name in its folder.
QString fileNameOf(const CString& path)
{
    const QString text = toQString(path);
    // Without a slash lastIndexOf gives -1, and the whole text is returned. Of "events/sub/x" only
    // "x" is left.
    return text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
}

// A journal left beside a deleted file would roll back a later database of the same name.
bool removeDatabase(const CString& path)
{
    // The database goes first: if it can't be deleted, its journal still belongs to it and must
    // stay.
    if (!CApplication::removeDatabaseFile(path))
    {
        LogGlobalError(CString("The database file '%' could not be deleted").Arg(path));
        return false;
    }
    // A journal that stays is only logged; the result is about the database, which is gone by now.
    if (FileExists(journalOf(path)) && !CApplication::removeDatabaseFile(journalOf(path)))
        LogGlobalError(CString("The journal '%' could not be deleted").Arg(journalOf(path)));
    return true;
}

// Never over another database: RenameFile would replace it silently.
bool renameDatabase(const CString& oldPath, const CString& newPath)
{
    // Checked before the rename, so both files are as they were after a refusal.
    if (FileExists(newPath))
    {
        LogGlobalError(CString("The database '%' exists already; '%' is not renamed").Arg(newPath).Arg(oldPath));
        return false;
    }
    if (!RenameFile(oldPath, newPath))
    {
        LogGlobalError(CString("The database '%' could not be renamed to '%' (missing file or folder not writable)")
                           .Arg(oldPath)
                           .Arg(newPath));
        return false;
    }
    // The journal follows its database: under the old name SQLite would not find it and could not
    // roll back an unfinished transaction.
    if (FileExists(journalOf(oldPath)) && !RenameFile(journalOf(oldPath), journalOf(newPath)))
        LogGlobalError(CString("The journal '%' could not be renamed").Arg(journalOf(oldPath)));
    return true;
}

// Never over another database. The open database is copied under its connection's lock, which
// every statement through it holds, so the copy never catches half a transaction.
bool copyDatabase(const CString& source, const CString& target, std::initializer_list<CDataBase*> open)
{
    if (FileExists(target))
    {
        LogGlobalError(CString("The database '%' exists already; '%' is not copied over it").Arg(target).Arg(source));
        return false;
    }
    // Stays null when none of the given connections has the source open; the file is then copied
    // without a lock.
    CDataBase* holder = nullptr;
    for (CDataBase* db : open)
        if (db->GetConnectionString() == source)
            holder = db;
    // Nothing between Lock and Unlock may return early, or the connection would stay locked.
    if (holder)
        holder->Lock("copyDatabase");
    const bool copied = CopyFileContents(source, target);
    if (holder)
        holder->Unlock();
    if (!copied)
        LogGlobalError(CString("The database '%' could not be copied to '%' (missing file or folder not writable)")
                           .Arg(source)
                           .Arg(target));
    return copied;
}
} // namespace

// removeDatabase deletes through this pointer, so assigning another function redirects those
// deletions. The temporary file of dbChampionshipCopied is removed with RemoveFile directly.
bool (*CApplication::removeDatabaseFile)(const CString& path) = &RemoveFile;

bool CApplication::isDatabaseFileName(const CString& name)
{
    const QString text = toQString(name);
    // Refuses an empty name, a path from the root and a drive such as "C:x".
    if (text.isEmpty() || text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1Char('\\')) ||
        (text.size() > 1 && text[1] == QLatin1Char(':')))
        return false;
    // Splits at both separators and refuses only a piece that is exactly "..": "x/../y" is
    // refused, "a..b" and "sub/x" pass.
    for (const QString& part : text.split(QLatin1Char('/')))
        for (const QString& piece : part.split(QLatin1Char('\\')))
            if (piece == QLatin1String(".."))
                return false;
    return true;
}

CStringArray CApplication::scoringModelItems()
{
    // The position in this array becomes the number after the bar, from "Karting|0" to "User
    // defined|7". An entry put in between would shift the numbers of those after it. The number is
    // added after the translation, so translators see the name alone.
    const char* const names[] = {QT_TR_NOOP("Karting"),     QT_TR_NOOP("Minimoto"),
                                 QT_TR_NOOP("Boat racing"), QT_TR_NOOP("Formula 1"),
                                 QT_TR_NOOP("Rallycross"),  QT_TR_NOOP("Crosskart"),
                                 QT_TR_NOOP("IAME Series"), QT_TR_NOOP("User defined")};
    CStringArray items;
    int index = 0;
    for (const char* name : names)
        items.Append(toCString(QStringLiteral("%1|%2").arg(tr(name)).arg(index++)), 1);
    return items;
}

void CApplication::dbCompetitorsSelected(const QString& dbName)
{
    CLogger log("dbCompetitorsSelected", toCString(dbName));
    // Unlike the other selectors, this one tells the user about an empty name instead of returning
    // silently.
    if (dbName.isEmpty())
    {
        showWarning(this, tr("Error"), tr("Competitor database not defined?"));
        return;
    }
    const CString path = databasePath("competitors/", dbName);
    // Choosing the file that is already open does nothing, so callers may pass the current name
    // again without a rebind.
    if (path.IsEmpty() || path == competitorDatabase.GetConnectionString())
        return;
    // On failure the editors keep their present tables, since the binding below is not reached.
    if (!OpenDatabase(CString("competitors"), path, competitorDatabase))
        return;
    ui->competitors->Bind(table("competitors"), true);
    ui->classes->Bind(table("classes"), true);
    ui->fixed->Bind(table("fixed"), true);
    crossReference(ui->competitors, "class", "classes", "name");
    crossReference(ui->competitors, "racinggroup", "groups", "name");
    // Club, team, chassis and engine refer to the competitors table itself, to the same column.
    crossReference(ui->competitors, "club", "competitors", "club");
    crossReference(ui->competitors, "team", "competitors", "team");
    crossReference(ui->competitors, "chassis", "competitors", "chassis");
    crossReference(ui->competitors, "engine", "competitors", "engine");
    crossReference(ui->competitors, "shortnumber", "transponders", "shortnumber");
    // There is no position in the rental list to pass here, hence -1; dbRentalSelected passes its
    // own.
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
    // The fixed editor is bound to its table in dbCompetitorsSelected, but its references to
    // classes and groups are set here.
    crossReference(ui->fixed, "class", "classes", "name");
    crossReference(ui->fixed, "racinggroup", "groups", "name");
    updateFixedDefaults(index);
}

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
    // The result is not looked at and the editors are bound again either way. A caller that must
    // know whether the event opened compares the connection string afterwards, as
    // on_addNewEventDatabase_clicked does.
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
    // The two logs share the same four editors for their lookups but follow different race states:
    // this one raceState, the other shownRaceState.
    ui->log->bind(&raceState, this, &appFolders, ui->competitors, ui->transponders, ui->fixed,
                  ui->fixedCounters, false, true);
    ui->selectedLog->bind(&shownRaceState, this, &appFolders, ui->competitors, ui->transponders, ui->fixed,
                          ui->fixedCounters, true, false);
    crossReference(ui->selectedResult, "class", "classes", "name");
    crossReference(ui->selectedResult, "racinggroup", "groups", "name");
    // These columns have the same name in both tables, so one text serves as column and as key.
    for (const char* column : {"club", "team", "chassis", "engine"})
        crossReference(ui->selectedResult, column, "competitors", column);

    // The counterpart of SaveSettings at the top: it must come after the new event is opened, or
    // the old one's settings would be read again.
    LoadSettings(nullptr);

    ui->schedule->Bind(table("schedule"), true);
    crossReference(ui->schedule, "racinggroup", "groups", "name");
    scheduleUpdate(true);
    // The header is taken after the Bind above, so the columns are those of the schedule table
    // just bound, and it is set under the rows' own lock.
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
    // Oldest first: the editor's order 1 (Qt's descending) puts the smallest first. The standings
    // take their columns in this order.
    ui->championshipEvents->SortByColumns(2, 3, -1, Qt::DescendingOrder);

    CDataBaseHelper* settings = table("championshipsettings");
    // The editors are bound by now; without the settings table only the user scoring model is left
    // unread.
    if (!settings || !settings->IsConnected())
        return;
    CRows rows(championshipSettingsColumns);
    CRow filter;
    if (!settings->Select(filter, rows, CString("AND")))
    {
        log.LogError(CString("The championship settings do not read; %").Arg(settings->GetLastError()));
        return;
    }
    // If several rows hold a user scoring model the last one counts; if none does, the present
    // model stays.
    int last = -1;
    for (unsigned i = 0; i < rows.GetCount(); ++i)
        if (rows.data[i]["type"].toString() == CString("userscoringmodel"))
            last = int(i);
    if (last < 0)
        return;
    // Read aside: a damaged row must not leave the model half replaced.
    CScoringModel model;
    CStream in(rows.data[last]["value"].toByteArray(), 0);
    if (!model.Read(in))
    {
        log.LogError(CString("The user scoring model of '%' does not read whole; the model stays as it was").Arg(path));
        return;
    }
    // Replaces the program-wide model in one step, after the whole of it was read.
    g_userScoringModel = model;
}

void CApplication::dbRentalRemoved(int index, const QString& dbName)
{
    if (index < 0 || dbName.isEmpty())
        return;
    CLogger log("dbRentalRemoved", toCString(dbName));
    const CString path = databasePath("rental/", dbName);
    if (path.IsEmpty())
        return;
    // Closed before the deletion, since Windows normally refuses to delete an open file, but after
    // the name check, so a refused name leaves the connection alone.
    rentalDatabase.Disconnect();
    removeDatabase(path);
}

void CApplication::dbResultsRemoved(int index, const QString& dbName)
{
    if (index < 0 || dbName.isEmpty())
        return;
    CLogger log("dbResultsRemoved", toCString(dbName));
    const CString path = databasePath("events/", dbName);
    if (path.IsEmpty())
        return;
    // Closes whichever event is open. Nothing is opened in its place here.
    eventDatabase.Disconnect();
    removeDatabase(path);
}

void CApplication::dbChampionshipRemoved(int, const QString& dbName)
{
    if (dbName.isEmpty())
        return;
    CLogger log("dbChampionshipRemoved", toCString(dbName));
    const CString path = databasePath("championships/", dbName);
    if (path.IsEmpty())
        return;
    // The same order as for the other kinds: check the name, close the connection, delete the file
    // with its journal.
    championshipDatabase.Disconnect();
    removeDatabase(path);
}

void CApplication::dbRentalChanged(int index, const QString& oldName, const QString& newName)
{
    if (index < 0 || newName.isEmpty())
        return;
    CLogger log("dbRentalChanged", toCString(oldName));
    // The old name must match the existing file exactly, while the new one is entered text whose
    // backslashes become folder separators.
    const CString oldPath = databasePathAsIs("rental/", oldName);
    const CString newPath = databasePath("rental/", newName);
    if (oldPath.IsEmpty() || newPath.IsEmpty())
        return;
    rentalDatabase.Disconnect();
    // Opened again only after a successful rename, with the backslashes turned as databasePath did
    // for the new path.
    if (renameDatabase(oldPath, newPath))
        dbRentalSelected(index, QString(newName).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

void CApplication::dbResultsChanged(int index, const QString& oldName, const QString& newName)
{
    if (index < 0 || newName.isEmpty())
        return;
    CLogger log("dbResultsChanged", toCString(oldName));
    const CString oldPath = databasePathAsIs("events/", oldName);
    const CString newPath = databasePath("events/", newName);
    if (oldPath.IsEmpty() || newPath.IsEmpty())
        return;
    // After a failed rename no event is open. dbEditExistingEvent makes up for that by calling
    // openEventAt, and another caller has to see to it as well.
    eventDatabase.Disconnect();
    if (renameDatabase(oldPath, newPath))
        dbResultsSelected(index, QString(newName).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

void CApplication::dbChampionshipChanged(int index, const QString& oldName, const QString& newName)
{
    if (index < 0 || newName.isEmpty())
        return;
    CLogger log("dbChampionshipChanged", toCString(oldName));
    const CString oldPath = databasePathAsIs("championships/", oldName);
    const CString newPath = databasePath("championships/", newName);
    if (oldPath.IsEmpty() || newPath.IsEmpty())
        return;
    // The connection must let go of the file before it can be renamed; dbChampionshipSelected then
    // connects to it under the new name.
    championshipDatabase.Disconnect();
    if (renameDatabase(oldPath, newPath))
        dbChampionshipSelected(index, QString(newName).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

void CApplication::dbRentalCopied(int index, const QString& oldName, const QString& newName)
{
    if (index < 0 || newName.isEmpty())
        return;
    CLogger log("dbRentalCopied", toCString(oldName));
    const CString source = databasePathAsIs("rental/", oldName);
    // Both names are used as they are, so a target with a backslash keeps it in the copy's file
    // name.
    const CString target = databasePathAsIs("rental/", newName);
    if (source.IsEmpty() || target.IsEmpty())
        return;
    // The connection need not be closed for a copy: copyDatabase locks it if it holds the source.
    // The copy then becomes the open database.
    if (copyDatabase(source, target, {&rentalDatabase}))
        dbRentalSelected(index, newName);
}

void CApplication::dbResultsCopied(int index, const QString& oldName, const QString& newName)
{
    if (index < 0 || newName.isEmpty())
        return;
    CLogger log("dbResultsCopied", toCString(oldName));
    const CString source = databasePathAsIs("events/", oldName);
    const CString target = databasePathAsIs("events/", newName);
    if (source.IsEmpty() || target.IsEmpty())
        return;
    // Only the event connection can have a file of this folder open, so it is the one given to be
    // locked.
    if (copyDatabase(source, target, {&eventDatabase}))
        dbResultsSelected(index, newName);
}

void CApplication::on_addNewEventDatabase_clicked()
{
    CLogger log("on_addNewEventDatabase_clicked");
    const CStringArray names = ListFolder(userFolderPath(CString("competitors/")), CString("*"), false, false);
    QString fullName, plainName;
    bool copyExisting = false, useExisting = false, copySchedule = false;
    // Preselects the competitor database that is open now; the dialog replaces this with the
    // list's choice on Ok.
    CString chosen = toCString(fileNameOf(competitorDatabase.GetConnectionString()));
    {
        // The block ends the dialog's life before the work below starts; its answers are in the
        // variables outside.
        CAddNewEvent dialog(this, false, !ui->disableFixedDb->isChecked(), names, &fullName, &plainName,
                            &copyExisting, &useExisting, &chosen, &copySchedule);
        if (execDialog(&dialog) != QDialog::Accepted)
            return;
    }
    const QString fileName = QString(fullName).replace(QLatin1Char('\\'), QLatin1Char('/'));
    const CString eventPath = databasePath("events/", fileName);
    if (eventPath.IsEmpty() || FileExists(eventPath))
    {
        // A refused name was already logged by databasePath, so only the existing file is reported
        // here.
        if (!eventPath.IsEmpty())
            log.Log(CString("The event '%' exists already; nothing created").Arg(eventPath));
        return;
    }

    CRows schedule, groups;
    // Copied now, because dbResultsSelected below binds both editors to the new event and the old
    // rows can't be had from them any more.
    if (copySchedule)
    {
        schedule = ui->schedule->GetRowsRef();
        groups = ui->groups->GetRowsRef();
    }

    // Unless an existing database is to be used, the competitor database takes the event's file
    // name.
    QString competitorName = fileName;
    const QString chosenName = toQString(chosen);
    // The copy is made before the event: if it fails, no event without its competitors is left
    // behind.
    if (copyExisting && !chosenName.isEmpty())
    {
        const CString source = databasePath("competitors/", chosenName);
        const CString target = databasePath("competitors/", fileName);
        if (source.IsEmpty())
            return;
        if (target.IsEmpty() || !copyDatabase(source, target, {&competitorDatabase}))
        {
            showWarning(this, tr("Error"), tr("Error while copying competitor database"));
            return;
        }
    }
    else if (useExisting && !chosenName.isEmpty())
    {
        // Checked early for the same reason: dbCompetitorsSelected would refuse the name only
        // after the event was created.
        if (databasePath("competitors/", chosenName).IsEmpty())
            return;
        competitorName = chosenName;
    }

    dbResultsSelected(0, fileName);
    // dbResultsSelected returns nothing, so success shows only in the connection now pointing to
    // the new file.
    if (eventDatabase.GetConnectionString() != eventPath)
    {
        // The file could not be made (the opening said why): the copied rows stay out of the
        // event that is still open.
        log.LogError(CString("The event '%' was not created; the open event is kept").Arg(eventPath));
        return;
    }
    // The new file has a row in the list only after the refresh, and its position has to be looked
    // up.
    ui->listResults->Refresh();
    const int row = ui->listResults->FindText(fileName);
    if (row >= 0)
        ui->listResults->SelectRow(row, true);
    dbCompetitorsSelected(competitorName);

    if (schedule.GetCount() > 0)
    {
        ui->schedule->InsertRows(schedule);
        scheduleUpdate(true);
    }
    // Copied groups are taken as they are. Otherwise the groups are made from the names that
    // competitors and schedule use.
    if (groups.GetCount() > 0)
        ui->groups->InsertRows(groups);
    else
    {
        CStringArray values;
        ui->competitors->ColumnToArray(CString("racinggroup"), values, true);
        CStringArray fromSchedule;
        ui->schedule->ColumnToArray(CString("racinggroup"), fromSchedule, true);
        // Adds the names that the competitors don't have: A and B there with B and C in the
        // schedule give A, B, C.
        for (unsigned i = 0; i < fromSchedule.count; ++i)
        {
            bool known = false;
            for (unsigned j = 0; j < values.count && !known; ++j)
                known = values[j] == fromSchedule[i];
            if (!known)
                values.Append(fromSchedule[i], 1);
        }
        CRows generated(ui->groups->GetColumns());
        for (unsigned i = 0; i < values.count; ++i)
        {
            // Entries without a group must not produce a group without a name.
            if (values[i].IsEmpty())
                continue;
            // Starts from the editor's columns, so the row has them all and only the name is
            // filled in.
            CRow row = ui->groups->GetColumns();
            row["name"] = CVariant(values[i]);
            generated.Append(row);
        }
        if (generated.GetCount() > 0)
            ui->groups->InsertRows(generated);
    }
    ui->runName->setText(plainName);
}

// After this an event database is open: without one the passing log has nowhere to go.
void CApplication::openEventAt(int row)
{
    ui->listResults->Refresh();
    const int count = ui->listResults->GetCount();
    if (count == 0)
        return;
    // Callers may pass a position that does not exist: the -1 of a failed FindText becomes 0, and
    // 5 in a list of three becomes 2.
    row = std::max(0, std::min(row, count - 1));
    ui->listResults->SelectRow(row, true);
    // An event that is still connected is kept; the selected one is opened only when there is
    // none.
    if (!eventDatabase.IsConnected())
        dbResultsSelected(row, ui->listResults->GetSelectedText());
}

void CApplication::on_deleteEventDatabase_clicked()
{
    CLogger log("on_deleteEventDatabase_clicked");
    // Both paths are taken before anything is disconnected, as the deletion and its questions need
    // them.
    const CString eventPath = eventDatabase.GetConnectionString();
    const CString competitorPath = competitorDatabase.GetConnectionString();
    // One event must remain, so that openEventAt has something to open afterwards.
    if (ui->listResults->GetCount() < 2)
    {
        showWarning(this, tr("Information"), tr("Can't delete last database"));
        return;
    }
    if (eventPath.IsEmpty())
        return;
    if (askQuestion(this, tr("Question"), tr("Delete result database '%1' ?").arg(fileNameOf(eventPath)),
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // Asked only when a competitor database is open, and before the first deletion, so both
    // answers are known while everything still exists.
    const bool withCompetitors =
        !competitorPath.IsEmpty() &&
        askQuestion(this, tr("Question"),
                    tr("Delete related competitor database as well '%1' ?").arg(fileNameOf(competitorPath)),
                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    const int row = ui->listResults->GetCurrentRow();
    eventDatabase.Disconnect();
    // If the event can't be deleted its competitor database is kept too, whatever the second
    // answer was, and an event is opened again.
    if (!removeDatabase(eventPath))
    {
        showWarning(this, tr("Error"), tr("Error while deleting result database!"));
        openEventAt(row);
        return;
    }
    if (withCompetitors)
    {
        competitorDatabase.Disconnect();
        if (!removeDatabase(competitorPath))
            showWarning(this, tr("Error"), tr("Error while deleting competitor database!"));
    }
    // Goes to the event above the deleted one: row 3 leads to row 2. After row 0 it is the new
    // first row.
    openEventAt(row > 0 ? row - 1 : 0);
}

void CApplication::dbEditExistingEvent(int, bool& allowEdit)
{
    // Set first, so that every early return reports false too: the change is made here through the
    // dialog.
    allowEdit = false;
    CLogger log("dbEditExistingEvent");
    const CStringArray names = ListFolder(userFolderPath(CString("competitors/")), CString("*"), false, false);
    CString competitor = toCString(fileNameOf(competitorDatabase.GetConnectionString()));
    const QString oldName = ui->listResults->GetSelectedText();
    QString fullName = oldName;
    QString plainName = ui->runName->text();
    bool copyExisting = false, useExisting = false, copySchedule = false;
    {
        CAddNewEvent dialog(this, true, !ui->disableFixedDb->isChecked(), names, &fullName, &plainName,
                            &copyExisting, &useExisting, &competitor, &copySchedule);
        // The result is not needed: on_cancel_clicked empties fullName, and the check below stops
        // on that.
        execDialog(&dialog);
    }
    if (fullName.isEmpty())
        return;
    // An unchanged choice costs nothing, as dbCompetitorsSelected returns at once for the file
    // that is open.
    if (!competitor.IsEmpty())
        dbCompetitorsSelected(toQString(competitor));
    if (fullName != oldName)
    {
        const int row = ui->listResults->GetCurrentRow();
        const CString oldPath = databasePathAsIs("events/", oldName);
        dbResultsChanged(row, oldName, fullName);
        // dbResultsChanged returns nothing, so the rename counts as done when the old file is
        // gone.
        const bool renamed = !oldPath.IsEmpty() && !FileExists(oldPath);
        ui->listResults->Refresh();
        const QString now = renamed ? QString(fullName).replace(QLatin1Char('\\'), QLatin1Char('/')) : oldName;
        // Needed in both outcomes: after a failure the event was disconnected and is opened again
        // under its old name.
        openEventAt(ui->listResults->FindText(now));
    }
    ui->runName->setText(plainName);
    // Comes after the rename, so the settings go to the event as it is open now.
    SaveSettings();
}

void CApplication::dbChampionshipCopied(int index, const QString& oldName, const QString& newName)
{
    if (index < 0 || newName.isEmpty())
        return;
    CLogger log("dbChampionshipCopied", toCString(oldName));
    const CString source = databasePathAsIs("championships/", oldName);
    // The name as the copy is then opened: backslashes are folder separators.
    const CString target = databasePath("championships/", newName);
    if (source.IsEmpty() || target.IsEmpty())
        return;
    if (FileExists(target))
    {
        log.LogError(CString("The championship database '%' exists already; '%' is not copied over it")
                         .Arg(target)
                         .Arg(source));
        return;
    }
    // Into a file of its own first: a copy that fails half way leaves no database behind.
    CString part;
    // The empty name makes the loop run at least once: it tries "x.copy0", then "x.copy1", until a
    // name is free, so no existing file is overwritten.
    for (unsigned n = 0; part.IsEmpty() || FileExists(part); ++n)
        part = CString("%.copy%").Arg(target).Arg(n);
    // Locked whichever file is copied; for the open database this keeps its statements out while
    // the file is read.
    championshipDatabase.Lock("dbChampionshipCopied");
    const bool copied = CopyFileContents(source, part);
    championshipDatabase.Unlock();
    // The target is looked for again because it may have appeared during the copy, and RenameFile
    // would replace it. The tests run in this order, so the rename is tried only after a complete
    // copy.
    if (!copied || FileExists(target) || !RenameFile(part, target))
    {
        log.LogError(CString("The championship database '%' could not be copied to '%'").Arg(source).Arg(target));
        // Whatever the failed attempt left goes, also a half-written file.
        if (FileExists(part))
            RemoveFile(part);
        return;
    }
    // The name may still have its backslashes: the selector turns them as databasePath did for the
    // target, and so opens the same file.
    dbChampionshipSelected(index, newName);
}
