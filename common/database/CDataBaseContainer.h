#pragma once
// The process-wide registry of table helpers, in registration order, found by exact table name,
// and the database it may set up itself from a configuration text. Owns the helpers and that
// database. Every member is static and holds the list's lock while it walks or changes the list,
// so web threads may look tables up while the GUI thread registers or initialises them; Clear
// and Withdraw are for moments when no other thread still uses a helper they delete.

#include "common/base/CString.h"
#include "common/base/CStringArray.h"

class CDataBase;
class CDataBaseHelper;
class CElementNode;
class CParser;
class CRow;

class CDataBaseContainer
{
public:
    CDataBaseContainer();
    // Empties the registry, as Clear.
    virtual ~CDataBaseContainer();

    // Appends the helper and takes ownership of it; a null helper is refused with a log line.
    static void AddTable(CDataBaseHelper* helper);
    // The first helper registered under exactly that name (letter case counts); null when none.
    static CDataBaseHelper* FindTable(const CString& table);
    // Runs Init of every helper whose database carries the database's name, in registration
    // order, up to the first that fails ("Failed to initialize %"). True also when none belongs.
    static bool Init(CDataBase& db);
    // Deletes every helper, then the registry's own database.
    static void Clear();
    // Deletes the helpers bound to that database object, so that none outlives it; returns how
    // many went.
    static int Withdraw(const CDataBase* db);
    // The table names of the registered helpers, in registration order.
    static CStringArray GetTableNames();
    // The registry's own database, made by LoadConfiguration; null before.
    static CDataBase* GetDatabase();

    // Connects the registry's own SQLite database from the configuration's "connectionString",
    // "databaseName", "username", "password" and "driver", then registers a helper for every
    // table of its "tables" block and for every table the file already holds.
    static bool LoadConfiguration(CParser& config);
    // Column definitions from a chain of entries name(caption, type, alignment, options); false
    // at the first entry without an item list, and for no entry at all.
    static bool ParseColumns(CElementNode* first, CRow& columns);
};
