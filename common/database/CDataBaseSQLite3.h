#pragma once
// One connection to one SQLite database file, named by its path: the only
// driver of CDataBase. Runs plain SQL text (values as text) and single
// statements with bound values (values typed by SQLite's storage class), keeps
// the table cache in step with the file, and once in its life recovers from a
// damaged file. Owns its connection handle; every operation holds the lock of
// CDataBase, so any thread may call it.

#include "common/database/CDataBase.h"

#include <utility>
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
    // "<file>.recovered". A sound copy then takes the file's place (the damaged file is
    // kept beside it under a new name, see GetDamagedPath) and is opened; otherwise the
    // file itself is opened again. The bound Exec calls it, and Connect for a file it
    // finds damaged.
    bool Recover();

    // What "SELECT last_insert_rowid();" gives on this connection, without a
    // statement; false while not connected.
    bool LastInsertRowId(long long& id);

    // Path of the copy that Recover writes beside the file.
    static CString GetRecoveredPath(const CString& path);
    // The name the last Recover kept the damaged file under when its copy took its
    // place: "<file>.damaged-<local date>-<time>", with "-2", "-3" ... after it when
    // taken. Empty when it left the file in place.
    CString GetDamagedPath();

    // Row callback of the plain Exec: context is a CList<CRow>.
    static int ExecRowCallback(void* context, int columns, char** values, char** names);
    // SQL callback of the recovery run: logs "SQLite: <statement>" and runs the
    // statement on the copy that context names (a recovery target, or null).
    static int LogRecoveredSql(void* context, const char* sql);

private:
    // Opens path into the handle with the driver's connection settings.
    bool Open(const CString& path);
    // A file found damaged by Connect: its rows into "<file>.recovered", which takes the
    // file's place when sound. True when the copy is open in its place; otherwise no
    // connection is kept and the last error stays the failed open's.
    bool RecoverAtOpen();
    // After the copy took the file's place: the tables the file held when last listed
    // that the copy lacks (their schema was on a lost page) are created again, empty.
    void CreateLostTables();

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
    // The CREATE TABLE text of every table of the last complete listing.
    std::vector<std::pair<CString, CString>> m_tableSql;
    CString m_damagedPath;
    std::vector<SStatement> m_statements;
    bool m_statementsStale;
};
