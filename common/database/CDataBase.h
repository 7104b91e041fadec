#pragma once
// The abstract connection to one SQL database: its name, connection string and
// driver, a cache of its tables with their column definitions, the last error
// and a recursive lock. Every driver operation and every cache query holds the
// lock for its whole run, so the GUI thread and the web threads may share one
// object. Owns its cache; a driver is deleted through a CDataBase pointer.

#include "common/base/CAvlTree.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CList.h"
#include "common/base/CString.h"
#include "common/base/CStringArray.h"
#include "common/base/CVariant.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"

class CDataBase
{
public:
    CDataBase();
    // Does not disconnect: the driver's destructor does that first.
    virtual ~CDataBase();

    CDataBase(const CDataBase&) = delete;
    CDataBase& operator=(const CDataBase&) = delete;

    // Rebuilds the table cache from the database.
    virtual bool getTables() = 0;
    virtual bool Connect(const CString& databaseName, const CString& connectionString,
                         const CString& userName, const CString& password) = 0;
    virtual bool Disconnect() = 0;
    virtual bool IsConnected() = 0;
    // Runs SQL text; the result rows go to rows.
    virtual bool Exec(const CString& sql, CRows& rows) = 0;
    // Runs one statement whose named parameters take the values stored under
    // their names (a name the map lacks is added with the number 0).
    virtual bool Exec(const CString& sql, const CStringArray& names, CAvlTree<CString, CVariant>& values,
                      CRows& rows) = 0;

    int GetDriverType() const { return m_driverType; }
    CString GetName();
    CString GetConnectionString();
    CString GetDriverName();
    CString GetLastError();

    // Every cached table name, in map order (letter case ignored).
    CStringArray GetTableNames();
    // Copies the cached row into columns; false (columns untouched) for a table
    // that is not cached or has no columns.
    bool FindTableColumns(const CString& table, CRow& columns);
    // A copy of the cached row; an empty row and log lines for a table that is
    // not cached.
    CRow GetTableColumns(const CString& table);
    CList<CString> GetColumnNames(const CString& table);
    // Changes whenever the table cache is emptied or read again, so that a
    // caller may keep what it derived from the cache until the next change.
    unsigned long long GetTablesGeneration();

    // Held by every driver operation; callers that must keep two statements
    // together (an INSERT and the read-back of its key) hold it around both.
    void Lock(const char* label) { m_lock.Enter(label); }
    void Unlock() { m_lock.Leave(); }

protected:
    // Follows the schema after a successful statement: a statement that
    // creates, drops or renames a table rebuilds the cache.
    bool CheckSchemaChange(const CString& sql);
    void ClearTables()
    {
        m_tables.Clear();
        TablesChanged();
    }
    void TablesChanged() { ++m_tablesGeneration; }

    int m_driverType;
    CString m_name;
    CString m_connectionString;
    CString m_driverName;
    CAvlTree<CString, CRow> m_tables;
    CCriticalSection m_lock;
    CString m_lastError;
    unsigned long long m_tablesGeneration = 0;
};

// Holds a database's lock for the life of the object.
class CDataBaseLock
{
public:
    CDataBaseLock(CDataBase* db, const char* label) : m_db(db) { m_db->Lock(label); }
    ~CDataBaseLock() { m_db->Unlock(); }
    CDataBaseLock(const CDataBaseLock&) = delete;
    CDataBaseLock& operator=(const CDataBaseLock&) = delete;

private:
    CDataBase* m_db; // not owned
};
