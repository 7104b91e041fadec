// database() of 1,000 competitors into a session dataset, and datasetToHtml of that dataset,
// beside the same SELECT prepared and stepped with the sqlite3 C API on the same file.

#include "common/base/CStream.h"
#include "common/database/CDatabases.h"
#include "common/database/CScriptDataBase.h"
#include "common/web/CWebSession.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace
{
// A competitors file of 1,000 rows, opened through the system's schema.
class CCompetitorFile
{
public:
    // Opens the file through CDatabases first, because the inserts need the competitors table to
    // exist, then fills it over a second, plain SQLite connection that is closed before any
    // benchmark runs.
    CCompetitorFile()
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/lw_bench_XXXXXX";
        if (mkdtemp(pattern))
            m_dir = pattern;
        m_path = m_dir + "/competitors.db";
        CDatabases::OpenDatabase("competitors", m_path.c_str(), m_databases.competitorDatabase);
        sqlite3* db = nullptr;
        sqlite3_open(m_path.c_str(), &db);
        // One transaction covers all the inserts; otherwise SQLite would commit each of the 1,000
        // rows on its own.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int k = 0; k < 1000; ++k)
        {
            // Every row has class KZ2, so the filter in the benchmarks selects the whole table.
            // The clubs repeat every 20 rows, 50 competitors to each.
            const std::string sql = "INSERT INTO competitors(firstname,surname,club,class,number,registered,briefing,"
                                    "marketing) VALUES ('First" + std::to_string(k) + "','Surname" + std::to_string(k) +
                                    "','Club" + std::to_string(k % 20) + "','KZ2','" + std::to_string(k) + "',1,0,0)";
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // Disconnects before deleting the files, and removes the directory last because rmdir only
    // takes an empty one. A journal that does not exist just makes its unlink fail, which is
    // ignored.
    ~CCompetitorFile()
    {
        m_databases.competitorDatabase.Disconnect();
        unlink(m_path.c_str());
        unlink((m_path + "-journal").c_str());
        rmdir(m_dir.c_str());
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_dir, m_path;
    CDatabases m_databases;
};

void BM_DatabaseIntoDataset(benchmark::State& state)
{
    // Declared first and so destroyed last, after the script and the session. The session likewise
    // outlives the script that is given its address.
    CCompetitorFile file;
    CWebSession session(CString("bench"));
    CScriptDataBase script;
    script.SetSession(&session);
    script.Load(CString("database('competitors','comp','class=KZ2')"));
    for (auto _ : state)
    {
        CStream out;
        script.Run(out);
        benchmark::DoNotOptimize(out);
    }
    CRows* rows = session.datasets.Find(CString("comp"));
    state.counters["rows"] = rows ? rows->GetCount() : 0;
}
BENCHMARK(BM_DatabaseIntoDataset)->Unit(benchmark::kMicrosecond);

void BM_DatasetToHtml(benchmark::State& state)
{
    CCompetitorFile file;
    CWebSession session(CString("bench"));
    CScriptDataBase script;
    script.SetSession(&session);
    CStream fill;
    script.Load(CString("database('competitors','comp','class=KZ2')"));
    // This untimed run puts the dataset "comp" into the session. It must come before the next
    // Load, whose script reads that dataset.
    script.Run(fill);
    script.Load(CString("datasetToHtml('comp')"));
    size_t bytes = 0;
    for (auto _ : state)
    {
        CStream out;
        script.Run(out);
        bytes = out.toByteArray().count;
        benchmark::DoNotOptimize(out);
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_DatasetToHtml)->Unit(benchmark::kMicrosecond);

// The reference: the SELECT that the helper builds, prepared once per call and stepped, every
// column read as the value SQLite holds.
void BM_Sqlite3SelectStepped(benchmark::State& state)
{
    CCompetitorFile file;
    sqlite3* db = nullptr;
    sqlite3_open(file.Path().c_str(), &db);
    long long cells = 0;
    for (auto _ : state)
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM competitors WHERE class = ?", -1, &statement, nullptr);
        // Parameters count from 1, and 3 is the length of "KZ2" in bytes.
        sqlite3_bind_text(statement, 1, "KZ2", 3, SQLITE_TRANSIENT);
        // Reset in each round, so the counter reports the cells of one SELECT and not the sum over
        // all rounds.
        cells = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
        {
            const int n = sqlite3_column_count(statement);
            for (int k = 0; k < n; ++k)
            {
                if (sqlite3_column_type(statement, k) == SQLITE_INTEGER)
                    benchmark::DoNotOptimize(sqlite3_column_int64(statement, k));
                else
                    benchmark::DoNotOptimize(sqlite3_column_text(statement, k));
                ++cells;
            }
        }
        // Finalized in every round, so preparing and releasing the statement are part of the
        // measured time.
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    state.counters["cells"] = double(cells);
}
BENCHMARK(BM_Sqlite3SelectStepped)->Unit(benchmark::kMicrosecond);
} // namespace
