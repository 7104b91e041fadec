#pragma once
// One connection to one SQLite database file, named by its path: the only
// driver of CDataBase. Runs plain SQL text (values as text) and single
// statements with bound values (values typed by SQLite's storage class), keeps
// the table cache in step with the file, and once in its life recovers from a
// damaged file. Owns its connection handle; every operation holds the lock of
// CDataBase, so any thread may call it.

#include "common/database/CDataBase.h"

#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class CDataBaseSQLite3 : public CDataBase
{
public:
    CDataBaseSQLite3();
    ~CDataBaseSQLite3() override;

    bool getTables() override;
    bool Connect(const CString& databaseName, const CString& connectionString, const CString& userName,
                 const CString& password) override;
    bool Disconnect() override;
    bool IsConnected() override;
    bool Exec(const CString& sql, CRows& rows) override;
    bool Exec(const CString& sql, const CStringArray& names, CAvlTree<CString, CVariant>& values,
              CRows& rows) override;

    // Reads what can still be read of the damaged file into the log and into
    // "<file>.recovered", then reopens the file. The bound Exec calls it, and Connect
    // for a file it finds damaged.
    bool Recover();

    // What "SELECT last_insert_rowid();" gives on this connection, without a
    // statement; false while not connected.
    bool LastInsertRowId(long long& id);

    // Path of the copy that Recover writes beside the file.
    static CString GetRecoveredPath(const CString& path);

    // Row callback of the plain Exec: context is a CList<CRow>.
    static int ExecRowCallback(void* context, int columns, char** values, char** names);
    // SQL callback of the recovery run: logs "SQLite: <statement>" and runs the
    // statement on the copy that context names (a recovery target, or null).
    static int LogRecoveredSql(void* context, const char* sql);

private:
    // Opens path into the handle with the driver's connection settings.
    bool Open(const CString& path);
    // A file found damaged by Connect: its rows into "<file>.recovered"; the file itself
    // is only read, and the last error stays the failed open's.
    void RecoverAtOpen();

    // A statement with bound values kept compiled for the next run of the
    // same text with the same names: the text with its "?" marks, and the
    // statement, reset after every run.
    struct SStatement
    {
        CString sql;
        CStringArray names;
        CString text;
        sqlite3_stmt* statement;
    };
    sqlite3_stmt* FindStatement(const CString& sql, const CStringArray& names, const CString*& text);
    void KeepStatement(const CString& sql, const CStringArray& names, const CString& text,
                       sqlite3_stmt* statement);
    // Finalises every kept statement: before the handle closes, and before
    // the next statement once the table cache was read again.
    void FinalizeStatements();

    sqlite3* m_handle;
    bool m_recoveryTried;
    std::vector<SStatement> m_statements;
    bool m_statementsStale;
};
