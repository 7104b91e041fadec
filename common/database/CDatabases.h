#pragma once
// The system's whole database schema: the four SQLite connections (competitors, rental cars,
// event, championships), the fifteen tables, each registered as a table helper in the registry,
// the in-memory column sets and the track list. Base of the timing program's main window and of
// the display program's timer-view panel. Owns its connections and column sets; the registry
// owns the helpers, and destroying the object withdraws them. Built, opened and destroyed on the
// GUI thread; the connections lock themselves.

#include "common/database/CDataBaseSQLite3.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"

class CEvent;

// The windows' services the database layer reaches through hooks, set by the program at start.
// Translates a source text in a context; the identity until set.
typedef CString (*DatabaseTranslator)(const char* context, const char* text);
// Shows a warning with one OK button and no parent; until set, the text goes to the log.
typedef void (*DatabaseMessageBox)(const CString& title, const CString& text);

// Null puts the default back. Set once at start, before other threads run.
void SetDatabaseTranslator(DatabaseTranslator translator);
void SetDatabaseMessageBox(DatabaseMessageBox messageBox);
// The text translated in the context "CDatabases".
CString TranslateDatabaseText(const char* text);
// The text translated in the given context; unchanged without a translator.
CString TranslateDatabaseText(const char* context, const char* text);

class CDatabases
{
public:
    // Builds the schema and registers the fifteen tables; opens nothing.
    CDatabases();
    // Withdraws this object's tables from the registry, then closes the connections.
    virtual ~CDatabases();

    CDatabases(const CDatabases&) = delete;
    CDatabases& operator=(const CDatabases&) = delete;

    // Opens the file at path in db under the database name and creates or adapts its tables.
    // The file is tried on a connection of its own first, and a file whose tables fail is left
    // for the previous one, so a failure keeps the database that was open; it shows a message
    // box and returns false. The path already open is refused ("Do not reopen '%'").
    static bool OpenDatabase(const CString& name, const CString& path, CDataBaseSQLite3& db);
    // The competitor, event and championship databases are all open.
    bool AreDatabasesConnected();

    // Shows the first n sector columns of the live timing, the first n best sectors and the
    // theoretical best of the selected result (none of them for n of 1 or less).
    void ShowSectorColumns(int timelines);

    // The texts of the context that no code shows, translated.
    static CStringArray CatalogueTexts();

    CDataBaseSQLite3 competitorDatabase;
    CDataBaseSQLite3 rentalDatabase;
    CDataBaseSQLite3 eventDatabase;
    CDataBaseSQLite3 championshipDatabase;
    CRow groupColumns;
    CRow fixedStartingOrderColumns;
    CRow timerColumns;
    CRow resultWidgetColumns;
    CRow selectedResultColumns;
    CRow resultSettingsColumns;
    CRow championshipSettingsColumns;
    CRow trackColumns;
    CRows tracks;

private:
    static void Register(CDataBaseSQLite3& db, const char* table, const CRow& columns);
};

// The event log row of an event: "datetime" its time, "event" its stream form. False, the row
// unchanged, when the event cannot be written.
bool WriteEventToRow(const CEvent& event, CRow& row);
// The event of a log row's "event" column; false when its check fails.
bool ReadEventFromRow(const CRow& row, CEvent& event);
