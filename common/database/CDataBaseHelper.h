#pragma once
// One table of one open database: its column definitions, and the SQL built
// from rows that creates, checks, rebuilds, selects, inserts, updates and
// deletes. Values always travel as bound parameters, and the SQL text holds
// only the defined column names, so a row's content never changes what a
// statement does. A helper without a table runs free SQL text on its database.
// Does not own the database. Any thread may call it: each statement holds the
// helper's lock, then the connection's lock.

#include "common/base/CCriticalSection.h"
#include "common/base/CList.h"
#include "common/base/CString.h"
#include "common/base/CStringArray.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"

class CDataBase;
class CDataBaseQuery;

class CDataBaseHelper
{
public:
    // Bound to a database only: no table, no definitions, no Init.
    explicit CDataBaseHelper(CDataBase* db);
    // Copies table name and definitions, then runs Init (its result is not kept).
    CDataBaseHelper(CDataBase* db, const CString& table, const CRow& columns);
    virtual ~CDataBaseHelper();

    CDataBaseHelper(const CDataBaseHelper&) = delete;
    CDataBaseHelper& operator=(const CDataBaseHelper&) = delete;

    // Creates a missing table, adds missing columns and rebuilds a table whose
    // stored layout differs from the definitions. True at once while the
    // database is not connected.
    bool Init();

    bool IsConnected();
    CString GetConnectionString();
    CString GetDatabaseName();
    // The database object the helper works on (not owned).
    CDataBase* GetDataBase() const { return m_db; }
    CString GetTableName() const { return m_table; }
    CRow GetColumns() const { return m_columns; }
    long long GetLastInsertId();
    CString GetLastError();

    // One statement without bound values; the second form copies its rows.
    bool execSql(const CString& sql);
    bool execSql(const CString& sql, CRows& result);

    // Ready SQL text into result.
    bool Select(const CString& sql, CRows& result);
    // SELECT of the named columns (all when none) whose conditions come from
    // the non-empty columns of filter, joined by joiner ("AND", "OR" or
    // "NOT"); filter takes its cleaned form.
    bool Select(const CStringArray& names, CRow& filter, CRows& result, const CString& joiner, bool distinct);
    bool Select(const CRow& filter, CRows& result, const CString& joiner);
    // SET from values (auto-increment columns never), WHERE from key; key, and
    // without keepEmpty also values, take their cleaned form.
    bool Update(CRow& key, CRow& values, bool keepEmpty);
    bool Delete(const CRow& key);
    // On success the last insert id holds the new key (-1 when it could not be read).
    bool Insert(CRow& row);

    // The name before the first "#" when that "#" follows the first character.
    static CString stripColumnSuffix(const CString& name);

protected:
    bool rebuildTable();
    CString getCreateString(const CString& table);
    CString getColumnType(int position);
    CString getColumnNames(bool skipAutoIncrement);
    CRow cleanEmptyColumns(const CRow& row);
    static CString getCompareOperator(const CRow& row);
    // The items of a statement: conditions, SET items or parameter list. ok
    // turns false (and the text empty) when a column is not defined or the
    // joiner is not one the helper writes.
    CString getPrepareString(const CRow& row, const CString& prefix, const CString& op, const CString& joiner,
                             bool useDefinitions, bool skipAutoIncrement, bool& ok);
    void bindQuery(CDataBaseQuery& query, const CRow& row, const CString& prefix, bool useDefinitions,
                   bool skipAutoIncrement);
    static CString getColumnValue(const CString& prefix, const CString& name, const CRow& row);
    bool isSameColumn(int position, const CString& name);

private:
    bool IsDefinedAutoIncrement(const CString& name) const;
    bool IsDefined(const CString& name) const;

    // The INSERT as the table cache of one generation shapes it: its text, the
    // names its scan gives, and per bound column its parameter and column name.
    struct SInsertShape
    {
        bool ready = false;
        unsigned long long generation = 0;
        CString sql;
        CStringArray names;
        CStringArray parameters;
        CStringArray columns;
    };
    bool PrepareInsertShape(unsigned long long generation);
    bool ReadInsertId();

    CRow m_columns;
    CCriticalSection m_lock;
    CString m_table;
    CDataBase* m_db; // not owned: the databases object or the registry owns it
    long long m_lastInsertId;
    CString m_lastError;
    SInsertShape m_insert;
};

// Groups statements on one database into one transaction (a savepoint, so it
// may nest): begun at construction, rolled back at destruction unless
// committed. Statements of other threads on the same connection in between
// become part of it. Used by one thread.
class CDataBaseTransaction
{
public:
    explicit CDataBaseTransaction(CDataBase* db);
    ~CDataBaseTransaction();

    CDataBaseTransaction(const CDataBaseTransaction&) = delete;
    CDataBaseTransaction& operator=(const CDataBaseTransaction&) = delete;

    // True between a successful begin and the commit or rollback.
    bool IsActive() const { return m_active; }
    bool Commit();
    // Undoes every statement since the begin and re-reads the table cache.
    bool Rollback();

private:
    bool Run(const char* sql);

    CDataBase* m_db; // not owned
    bool m_active;
};
