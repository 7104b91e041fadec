// Event-log writes and the crash-recovery replay through the table helper,
// beside the same rows through one reused sqlite3_stmt of the same SQLite.

#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/database/CDataBaseHelper.h"
#include "common/database/CDataBaseSQLite3.h"
#include "common/race/CEvent.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace
{

// The column set the helper is given for the log table. The raw cases spell the same three columns
// out in their own SQL text, so a change here has to be repeated there, or the two sides no longer
// store the same rows.
CRow LogColumns()
{
    CRow columns;
    columns.Append("uid", CVariant::number);
    // Index 0 is uid because it was appended first. The inserts leave uid unset and let the
    // database number the rows.
    columns.GetColumn(0).SetAutoIncrement(true);
    columns.Append("datetime", CVariant::datetime);
    columns.Append("event", CVariant::bytearray);
    return columns;
}

// A passing's stream form, as the event pump stores it.
CByteArray EventBytes(unsigned long long time)
{
    // Only the time varies between calls; the kind and the last argument are fixed.
    CEvent event(CEvent::Passing, time, 4711);
    CByteArray bytes;
    CStream stream(&bytes, 0);
    event.Write(stream);
    return bytes;
}

// A database path in a directory of its own, removed with the object. Declare it before the
// connection that uses it: locals and members are destroyed in reverse order, so the connection
// goes first and the file after it.
class CTempFile
{
public:
    CTempFile()
    {
        // mkdtemp writes the generated name over the six X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/lw_bench_XXXXXX";
        if (mkdtemp(pattern))
            m_dir = pattern;
        m_path = m_dir + "/event.db";
    }
    ~CTempFile()
    {
        // rmdir removes only an empty directory, so the files go first. SQLite names its rollback
        // journal after the database with "-journal" added; when none is left, that unlink fails
        // and the result is ignored.
        unlink(m_path.c_str());
        unlink((m_path + "-journal").c_str());
        rmdir(m_dir.c_str());
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_dir, m_path;
};

// Rows per run: one commit a row costs a sync each, so that case writes fewer.
int RowsFor(int batch)
{
    // The row count has to be a multiple of the batch, since the insert loops advance by whole
    // batches: 10000 rows in batches of 200 make 50 transactions, 1000 rows in batches of 1 make
    // 1000 commits.
    return batch == 1 ? 1000 : 10000;
}

// Each run fills a new database, so no run inserts into a table grown by an earlier one.
// Connecting, creating the helper and disconnecting are kept out of the measured time.
void BM_HelperInsert(benchmark::State& state)
{
    const int batch = int(state.range(0));
    const int rows = RowsFor(batch);
    const CByteArray event = EventBytes(1234567);
    for (auto _ : state)
    {
        state.PauseTiming();
        CTempFile file;
        CDataBaseSQLite3 db;
        db.Connect("results", file.Path().c_str(), "", "");
        CDataBaseHelper log(&db, "log", LogColumns());
        state.ResumeTiming();
        for (int k = 0; k < rows; k += batch)
        {
            // Allocated only for real batches. With a batch of 1 there is no transaction object,
            // and each insert is committed by itself.
            CDataBaseTransaction* transaction = batch > 1 ? new CDataBaseTransaction(&db) : nullptr;
            for (int b = 0; b < batch; ++b)
            {
                CRow row;
                // k + b is the running row number: in batches of 200, k = 400 and b = 5 give row
                // 405 and the time 405000.
                row["datetime"] = CVariant(1000LL * (k + b));
                row["event"] = CVariant(event);
                log.Insert(row);
            }
            if (transaction)
                transaction->Commit();
            // Deleting a null pointer does nothing, so the batch of 1 needs no branch here.
            delete transaction;
        }
        state.PauseTiming();
        db.Disconnect();
        state.ResumeTiming();
    }
    // Counts rows, not batches, so the rates of both batch sizes compare directly: three runs of
    // 10000 rows report 30000 items.
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_HelperInsert)->Arg(1)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3);

// The reference for BM_HelperInsert: the same table, row counts and times, but one statement
// prepared per database and reused for each row.
void BM_RawStatementInsert(benchmark::State& state)
{
    const int batch = int(state.range(0));
    const int rows = RowsFor(batch);
    const CByteArray event = EventBytes(1234567);
    // Decode reads the event column as base64 text, so the raw side stores that form too. It is
    // encoded once, outside the loop, and the raw figures therefore hold no encoding cost.
    const CString text = CString(event.toBase64());
    for (auto _ : state)
    {
        state.PauseTiming();
        CTempFile file;
        sqlite3* db = nullptr;
        sqlite3_open(file.Path().c_str(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE log (uid INTEGER PRIMARY KEY AUTOINCREMENT, datetime BIGINT, event BLOB)",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO log (datetime,event) VALUES (?, ?)", -1, &insert, nullptr);
        state.ResumeTiming();
        for (int k = 0; k < rows; k += batch)
        {
            if (batch > 1)
                sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            for (int b = 0; b < batch; ++b)
            {
                // The time is bound as text, but a BIGINT column has integer affinity, so SQLite
                // stores the digits as an integer.
                const std::string time = std::to_string(1000LL * (k + b));
                // SQLITE_TRANSIENT makes SQLite take its own copy. A binding outlives
                // sqlite3_reset, while this string ends with the loop pass.
                sqlite3_bind_text(insert, 1, time.c_str(), int(time.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_step(insert);
                // A stepped statement has to be reset before new values can be bound to it;
                // without this the binds of the next row are refused.
                sqlite3_reset(insert);
                // uid is an INTEGER PRIMARY KEY and so an alias of the rowid, which makes this the
                // key just generated.
                benchmark::DoNotOptimize(sqlite3_last_insert_rowid(db));
            }
            if (batch > 1)
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        state.PauseTiming();
        // The statement goes before the connection: sqlite3_close refuses to close while a
        // prepared statement is left.
        sqlite3_finalize(insert);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_RawStatementInsert)->Arg(1)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3);

// One 200-row batch of log rows in one transaction per run, into a file kept
// for all runs: the batch the event pump writes, beside the same rows through
// one reused raw statement.
void BM_HelperBatch200(benchmark::State& state)
{
    const CByteArray event = EventBytes(1234567);
    CTempFile file;
    CDataBaseSQLite3 db;
    db.Connect("results", file.Path().c_str(), "", "");
    CDataBaseHelper log(&db, "log", LogColumns());
    // Counts on across the runs, as the table is kept: the first run writes the times 0 to 199000,
    // the second starts at 200000.
    long long k = 0;
    for (auto _ : state)
    {
        // A local of the loop body, so each run opens its own transaction and ends it before the
        // next begins.
        CDataBaseTransaction transaction(&db);
        for (int b = 0; b < 200; ++b, ++k)
        {
            CRow row;
            row["datetime"] = CVariant(1000LL * k);
            row["event"] = CVariant(event);
            if (!log.Insert(row))
                state.SkipWithError("insert failed");
        }
        if (!transaction.Commit())
            state.SkipWithError("commit failed");
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_HelperBatch200)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Differs from BM_RawStatementInsert in that the file, the table and the statement are set up
// once, so a run is just the 200 rows and their transaction.
void BM_RawStatementBatch200(benchmark::State& state)
{
    const CByteArray event = EventBytes(1234567);
    const CString text = CString(event.toBase64());
    CTempFile file;
    sqlite3* db = nullptr;
    sqlite3_open(file.Path().c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE log (uid INTEGER PRIMARY KEY AUTOINCREMENT, datetime BIGINT, event BLOB)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO log (datetime,event) VALUES (?, ?)", -1, &insert, nullptr);
    long long k = 0;
    for (auto _ : state)
    {
        // Outside a transaction a SAVEPOINT starts one, and the RELEASE of this outermost
        // savepoint commits it. The name has to be the same in both statements.
        sqlite3_exec(db, "SAVEPOINT lw_transaction", nullptr, nullptr, nullptr);
        for (int b = 0; b < 200; ++b, ++k)
        {
            const std::string time = std::to_string(1000LL * k);
            sqlite3_bind_text(insert, 1, time.c_str(), int(time.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(insert) != SQLITE_DONE)
                state.SkipWithError("insert failed");
            sqlite3_reset(insert);
            benchmark::DoNotOptimize(sqlite3_last_insert_rowid(db));
        }
        sqlite3_exec(db, "RELEASE lw_transaction", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_RawStatementBatch200)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// 100,000 log rows, as the helper writes them.
class CReplayFile
{
public:
    CReplayFile()
    {
        m_db.Connect("results", m_file.Path().c_str(), "", "");
        CDataBaseHelper log(&m_db, "log", LogColumns());
        // One transaction around all rows, so that filling the file does not cost a commit for
        // each. It has to be committed before BM_RawStatementReplay can see the rows through its
        // own connection.
        CDataBaseTransaction transaction(&m_db);
        for (int k = 0; k < 100000; ++k)
        {
            CRow row;
            row["datetime"] = CVariant(1000LL * k);
            // Each row gets an event with a time of its own, from 0 up to 99,999,000, so the
            // replay does not decode one repeated value.
            row["event"] = CVariant(EventBytes(1000ULL * k));
            log.Insert(row);
        }
        transaction.Commit();
    }
    CDataBaseSQLite3& Db() { return m_db; }
    const std::string& Path() const { return m_file.Path(); }

private:
    // The order of these members matters: m_file is built first, so the path exists when the
    // constructor connects, and it is destroyed last, after the connection.
    CTempFile m_file;
    CDataBaseSQLite3 m_db;
};

CReplayFile& Replay()
{
    // Built on the first call and kept until the program ends, so both replay cases read the same
    // file. They call this before their timed loops, which keeps the filling out of the figures.
    static CReplayFile file;
    return file;
}

// Turns a stored value back into an event: text, then base64 to bytes, then the event's own Read.
// Both replay cases go through it, so the decoding is the same work on either side. The result
// tells whether the event could be read.
bool Decode(const CVariant& value, CEvent& event)
{
    CByteArray bytes;
    bytes.SetBase64(value.toString());
    CStream stream(bytes, 0);
    return event.Read(stream);
}

void BM_HelperReplay(benchmark::State& state)
{
    CReplayFile& file = Replay();
    CDataBaseHelper log(&file.Db(), "log", LogColumns());
    for (auto _ : state)
    {
        CRows rows;
        // A row without columns sets no condition, so the select returns the whole table; the
        // check for 100000 events below relies on that.
        CRow all;
        log.Select(all, rows, "AND");
        int good = 0;
        // Made once per run, so the lookup by name does not build a new key for each row.
        const CString event("event");
        for (unsigned k = 0; k < rows.count; ++k)
        {
            CEvent decoded;
            // A successful decode adds 1, a failed one 0.
            good += Decode(rows.data[k][event], decoded);
        }
        benchmark::DoNotOptimize(good);
        if (good != 100000)
            state.SkipWithError("not every event decoded");
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_HelperReplay)->Unit(benchmark::kMillisecond);

void BM_RawStatementReplay(benchmark::State& state)
{
    CReplayFile& file = Replay();
    sqlite3* db = nullptr;
    sqlite3_open(file.Path().c_str(), &db);
    for (auto _ : state)
    {
        sqlite3_stmt* select = nullptr;
        // Unlike the insert cases, the statement is prepared in each run, so parsing the SQL is
        // part of the measured time. The result columns count from 0: uid, datetime, event.
        sqlite3_prepare_v2(db, "SELECT uid, datetime, event FROM log", -1, &select, nullptr);
        int good = 0;
        while (sqlite3_step(select) == SQLITE_ROW)
        {
            CEvent decoded;
            // The text pointer belongs to SQLite and holds only until the next step, so the value
            // is built and decoded within this pass.
            CVariant value(reinterpret_cast<const char*>(sqlite3_column_text(select, 2)));
            // Reads the time although nothing uses it, so that fetching this column is part of the
            // work.
            benchmark::DoNotOptimize(sqlite3_column_int64(select, 1));
            good += Decode(value, decoded);
        }
        sqlite3_finalize(select);
        benchmark::DoNotOptimize(good);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_RawStatementReplay)->Unit(benchmark::kMillisecond);

} // namespace
