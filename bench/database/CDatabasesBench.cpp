// Opening an event database through the databases object: a new file (its seven tables made)
// beside the same seven CREATE statements through sqlite3_exec, and an existing matching file
// beside sqlite3_open and the same statements, which then find every table there, and beside
// the table listing alone (the schema table and each table's columns) through sqlite3_exec.

#include "common/database/CDataBaseContainer.h"
#include "common/database/CDatabases.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

// A scratch directory for several database files. File only joins the name to the path and creates
// nothing; the files come into being when a database is opened there.
class CBenchFolder
{
public:
    CBenchFolder()
    {
        char pattern[] = "/tmp/lw_bench_open_XXXXXX";
        if (mkdtemp(pattern))
            m_dir = pattern;
    }
    ~CBenchFolder()
    {
        // The names are a fixed list. A benchmark that makes a file under another name has to add
        // it here, as rmdir leaves a directory that is not empty. Names that were not used just
        // fail to unlink.
        for (const char* name : {"a.db", "b.db", "new.db", "ddl.db", "new.db-journal", "ddl.db-journal"})
            unlink(File(name).c_str());
        rmdir(m_dir.c_str());
    }
    std::string File(const char* name) const { return m_dir + "/" + name; }

private:
    std::string m_dir;
};

// The seven statements the event tables' helpers run on a new file, read back from one.
std::string EventDdl(CBenchFolder& folder)
{
    CDatabases d;
    const std::string path = folder.File("ddl.db");
    // The path does not exist yet, so this open creates the file and its tables. The disconnect
    // then ends that connection before the file is read and removed.
    CDatabases::OpenDatabase("results", path.c_str(), d.eventDatabase);
    d.eventDatabase.Disconnect();
    std::string ddl;
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    // The name filter leaves out SQLite's internal tables, such as sqlite_sequence, whose names
    // are reserved and which no CREATE statement may make.
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY rowid",
                       -1, &statement, nullptr);
    const std::string stored = "CREATE TABLE ";
    while (sqlite3_step(statement) == SQLITE_ROW)
    {
        const std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        // SQLite keeps the statement with a uniform start, so the 13 characters of stored can be
        // cut off and replaced: "CREATE TABLE log (...)" becomes "CREATE TABLE IF NOT EXISTS log
        // (...);". That lets the same text run on a new file and on one that already has the
        // tables.
        ddl += "CREATE TABLE IF NOT EXISTS " + sql.substr(stored.size()) + ";";
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    unlink(path.c_str());
    return ddl;
}

void OpenNewEventDatabase(benchmark::State& state)
{
    // The container is reached through static calls, so what it holds would carry over between
    // benchmarks. It is cleared at the start and at the end.
    CDataBaseContainer::Clear();
    CBenchFolder folder;
    CDatabases d;
    const std::string path = folder.File("new.db");
    for (auto _ : state)
    {
        if (!CDatabases::OpenDatabase("results", path.c_str(), d.eventDatabase))
            state.SkipWithError("OpenDatabase failed");
        // Each run has to find no file, so the connection is closed and the file deleted, both
        // outside the measured time.
        state.PauseTiming();
        d.eventDatabase.Disconnect();
        unlink(path.c_str());
        state.ResumeTiming();
    }
    CDataBaseContainer::Clear();
}
BENCHMARK(OpenNewEventDatabase)->Unit(benchmark::kMicrosecond);

void RawDdlNewEventDatabase(benchmark::State& state)
{
    CDataBaseContainer::Clear();
    CBenchFolder folder;
    // Taken from a file that CDatabases itself created, so the raw side follows the real table
    // definitions with no second copy to maintain.
    const std::string ddl = EventDdl(folder);
    const std::string path = folder.File("new.db");
    for (auto _ : state)
    {
        sqlite3* db = nullptr;
        // The statements run only if the open succeeded. sqlite3_open can hand back a handle even
        // when it fails, so the close below is reached in both cases.
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK || sqlite3_exec(db, ddl.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            state.SkipWithError("DDL failed");
        state.PauseTiming();
        sqlite3_close(db);
        unlink(path.c_str());
        state.ResumeTiming();
    }
    CDataBaseContainer::Clear();
}
BENCHMARK(RawDdlNewEventDatabase)->Unit(benchmark::kMicrosecond);

// Switches between two matching files, since the file already open is not opened again.
void OpenExistingEventDatabase(benchmark::State& state)
{
    CDataBaseContainer::Clear();
    CBenchFolder folder;
    CDatabases d;
    const std::string a = folder.File("a.db"), b = folder.File("b.db");
    CDatabases::OpenDatabase("results", a.c_str(), d.eventDatabase);
    // The second open leaves b.db as the current file, which is why the loop starts with a.db: a,
    // b, a, b, with each open a real switch.
    CDatabases::OpenDatabase("results", b.c_str(), d.eventDatabase);
    bool first = true;
    for (auto _ : state)
    {
        if (!CDatabases::OpenDatabase("results", (first ? a : b).c_str(), d.eventDatabase))
            state.SkipWithError("OpenDatabase failed");
        first = !first;
    }
    d.eventDatabase.Disconnect();
    CDataBaseContainer::Clear();
}
BENCHMARK(OpenExistingEventDatabase)->Unit(benchmark::kMicrosecond);

void RawDdlExistingEventDatabase(benchmark::State& state)
{
    CDataBaseContainer::Clear();
    CBenchFolder folder;
    const std::string ddl = EventDdl(folder);
    const std::string a = folder.File("a.db");
    {
        sqlite3* db = nullptr;
        sqlite3_open(a.c_str(), &db);
        // Creates the tables before timing starts, so the statements in the loop find them all and
        // change nothing. The close in the loop is measured, unlike in RawDdlNewEventDatabase.
        sqlite3_exec(db, ddl.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    for (auto _ : state)
    {
        sqlite3* db = nullptr;
        if (sqlite3_open(a.c_str(), &db) != SQLITE_OK || sqlite3_exec(db, ddl.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            state.SkipWithError("DDL failed");
        sqlite3_close(db);
    }
    CDataBaseContainer::Clear();
}
BENCHMARK(RawDdlExistingEventDatabase)->Unit(benchmark::kMicrosecond);

// A callback for sqlite3_exec that takes each row and drops it. It has to return 0, as any other
// value makes sqlite3_exec stop with an error.
int IgnoreRow(void*, int, char**, char**)
{
    return 0;
}

// What opening an existing file must read: the tables, then each one's columns.
void RawListingExistingEventDatabase(benchmark::State& state)
{
    CDataBaseContainer::Clear();
    CBenchFolder folder;
    const std::string ddl = EventDdl(folder);
    const std::string a = folder.File("a.db");
    {
        sqlite3* db = nullptr;
        sqlite3_open(a.c_str(), &db);
        sqlite3_exec(db, ddl.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // The event tables and sqlite_sequence, which SQLite adds by itself for AUTOINCREMENT keys.
    // Keep the list in step with the tables: table_info of an unknown name returns no rows and
    // still succeeds, so a wrong name would not show as an error.
    const char* const tables[] = {"log", "groups", "results", "bestlaptimes", "startingorders",
                                  "resultsettings", "schedule", "sqlite_sequence"};
    for (auto _ : state)
    {
        sqlite3* db = nullptr;
        bool ok = sqlite3_open(a.c_str(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, "select * from sqlite_master WHERE type='table'", &IgnoreRow, nullptr, nullptr) ==
                      SQLITE_OK;
        for (const char* table : tables)
            ok = ok && sqlite3_exec(db, (std::string("PRAGMA table_info(\"") + table + "\")").c_str(), &IgnoreRow,
                                    nullptr, nullptr) == SQLITE_OK;
        if (!ok)
            state.SkipWithError("listing failed");
        sqlite3_close(db);
    }
    CDataBaseContainer::Clear();
}
BENCHMARK(RawListingExistingEventDatabase)->Unit(benchmark::kMicrosecond);

// The first open of a program, with no file open before: no trial connection.
void OpenExistingIntoClosedDatabase(benchmark::State& state)
{
    CDataBaseContainer::Clear();
    CBenchFolder folder;
    CDatabases d;
    const std::string a = folder.File("a.db");
    // Creates the file with its tables, so that each timed open meets an existing one.
    CDatabases::OpenDatabase("results", a.c_str(), d.eventDatabase);
    for (auto _ : state)
    {
        state.PauseTiming();
        // Disconnecting outside the measured time makes each timed open start from a closed
        // database, where OpenExistingEventDatabase starts with the other file still open.
        d.eventDatabase.Disconnect();
        state.ResumeTiming();
        if (!CDatabases::OpenDatabase("results", a.c_str(), d.eventDatabase))
            state.SkipWithError("OpenDatabase failed");
    }
    d.eventDatabase.Disconnect();
    CDataBaseContainer::Clear();
}
BENCHMARK(OpenExistingIntoClosedDatabase)->Unit(benchmark::kMicrosecond);

} // namespace
