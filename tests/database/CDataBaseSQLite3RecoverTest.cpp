// Recovery of a damaged file: a leaf page of the event log overwritten with dd,
// then a bound SELECT. The log must show the recovery and every recovered
// statement, and "<file>.recovered" must hold the rows the damage spared.

#include "common/database/CDataBaseQuery.h"
#include "common/database/CDataBaseSQLite3.h"
#include "tests/base/LogCapture.h"
#include "tests/database/SqliteTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

namespace {

const int kRows = 300;

// A log table of kRows rows, written by the CLI; returns the leaf pages with their cell counts.
std::vector<std::pair<int, int>> MakeLog(const std::string& file)
{
    Cli(file, "CREATE TABLE log (uid INTEGER PRIMARY KEY AUTOINCREMENT, datetime BIGINT, event BLOB);"
              "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " +
                  std::to_string(kRows) +
                  ") INSERT INTO log (datetime, event) SELECT i * 1000, CAST(printf('%040d', i * 7919) AS BLOB) FROM c");
    std::vector<std::pair<int, int>> pages;
    for (const std::string& line :
         CliLines(file, "SELECT pageno, ncell FROM dbstat WHERE name='log' AND pagetype='leaf' ORDER BY pageno"))
    {
        const size_t bar = line.find('|');
        pages.emplace_back(std::stoi(line.substr(0, bar)), std::stoi(line.substr(bar + 1)));
    }
    return pages;
}

// Overwrites one page of the file with 0xFF bytes.
void Damage(const std::string& file, int pageno)
{
    const std::string command = "head -c 4096 /dev/zero | tr '\\000' '\\377' | dd of=" + ShellQuote(file) +
                                " bs=4096 seek=" + std::to_string(pageno - 1) + " count=1 conv=notrunc 2>/dev/null";
    ASSERT_EQ(system(command.c_str()), 0);
}

bool BoundSelect(CDataBaseSQLite3& db, std::string& error)
{
    CRows rows;
    CDataBaseQuery query(&db, &rows);
    query.Prepare("SELECT * FROM log WHERE uid > :query_uid");
    query.Bind(":query_uid", CVariant(CString("0")));
    const bool ok = query.Exec();
    error = Str(query.GetError());
    return ok;
}

// The recovered statements of the log, each rejoined from its 160-character pieces.
std::vector<std::string> RecoveredStatements()
{
    const std::vector<std::string> lines = CLogCapture::Lines();
    std::vector<std::string> statements;
    for (size_t k = 0; k < lines.size(); ++k)
    {
        const size_t at = lines[k].find("SQLite: ");
        if (at == std::string::npos)
            continue;
        std::string piece = lines[k].substr(at);
        std::string statement = piece.substr(8);
        // A piece of 160 characters is followed by the next piece, on a line of the same prefix.
        while (piece.size() == 160 && k + 1 < lines.size() && lines[k + 1].compare(at, 8, "SQLite: ") != 0)
        {
            piece = lines[++k].substr(at);
            statement += piece;
        }
        statements.push_back(statement);
    }
    return statements;
}

TEST(CDataBaseSQLite3Recover, LogsAndCopiesWhatADamagedFileStillHolds)
{
    CTempFolder temp;
    const std::string file = temp.File("event.db");
    const auto pages = MakeLog(file);
    ASSERT_GE(pages.size(), 3u);
    const std::string before = Cli(file, "SELECT uid, datetime, hex(event) FROM log ORDER BY uid");
    // A page in the middle of the table.
    const int pageno = pages[1].first;
    const int lost = pages[1].second;
    Damage(file, pageno);
    std::string damagedBytes = RunCommand("sha256sum " + ShellQuote(file));

    CLogCapture log;
    CDataBaseSQLite3 db;
    ASSERT_TRUE(db.Connect("results", file.c_str(), "", ""));
    std::string error;
    EXPECT_FALSE(BoundSelect(db, error));

    // The sequence: damage, recovery with its statements, one repeat that meets the damage again.
    const std::vector<std::string> texts = CLogCapture::Texts();
    auto find = [&](const std::string& text, size_t from) {
        for (size_t k = from; k < texts.size(); ++k)
            if (texts[k].find(text) != std::string::npos)
                return k;
        return texts.size();
    };
    const size_t first = find("ERROR: Database corrupted, trying to recover", 0);
    const size_t sql = find("SQLite: ", first);
    const size_t succeeded = find("Recvovery succeeded!", sql);
    const size_t again = find("ERROR: Database corrupted, trying to recover", succeeded);
    const size_t failed = find("ERROR: Recovery failed", again);
    ASSERT_LT(failed, texts.size());
    EXPECT_NE(error.find("(11:database disk image is malformed)"), std::string::npos) << error;
    EXPECT_TRUE(CLogCapture::Contains(file + ".recovered"));

    // The damaged file stays as it was.
    EXPECT_EQ(RunCommand("sha256sum " + ShellQuote(file)), damagedBytes);

    // The copy holds every row but those of the overwritten page, each as it was stored.
    const std::string copy = Str(CDataBaseSQLite3::GetRecoveredPath(file.c_str()));
    EXPECT_EQ(Cli(copy, "PRAGMA integrity_check"), "ok");
    const std::vector<std::string> recovered = CliLines(copy, "SELECT uid, datetime, hex(event) FROM log ORDER BY uid");
    EXPECT_EQ(int(recovered.size()), kRows - lost);
    std::set<std::string> original;
    size_t start = 0;
    while (start < before.size())
    {
        const size_t end = before.find('\n', start);
        original.insert(before.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    for (const std::string& line : recovered)
        EXPECT_TRUE(original.count(line)) << line;
    // The lost rows are one run of keys: the page's cells.
    std::vector<int> keys;
    for (const std::string& line : recovered)
        keys.push_back(std::stoi(line.substr(0, line.find('|'))));
    int gaps = 0;
    for (size_t k = 1; k < keys.size(); ++k)
        gaps += keys[k] != keys[k - 1] + 1;
    EXPECT_LE(gaps, 1);

    // The log alone rebuilds the same rows: its statements replayed by the CLI.
    const std::vector<std::string> statements = RecoveredStatements();
    int inserts = 0;
    std::ofstream script(temp.File("replay.sql"));
    for (const std::string& statement : statements)
    {
        script << statement << ";\n";
        inserts += statement.compare(0, 27, "INSERT OR IGNORE INTO 'log'") == 0;
    }
    script.close();
    EXPECT_EQ(inserts, kRows - lost);
    const std::string replayed = temp.File("replayed.db");
    RunCommand("sqlite3 " + ShellQuote(replayed) + " < " + ShellQuote(temp.File("replay.sql")) + " 2>&1");
    EXPECT_EQ(Cli(replayed, "SELECT uid, datetime, hex(event) FROM log ORDER BY uid"),
              Cli(copy, "SELECT uid, datetime, hex(event) FROM log ORDER BY uid"));

    // Once per driver object: another damaged file on the same driver fails at once.
    const std::string other = temp.File("other.db");
    const auto otherPages = MakeLog(other);
    Damage(other, otherPages[1].first);
    db.Disconnect();
    ASSERT_TRUE(db.Connect("results", other.c_str(), "", ""));
    CLogCapture::ClearTexts();
    EXPECT_FALSE(BoundSelect(db, error));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Database corrupted, trying to recover"));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Recovery failed"));
    EXPECT_FALSE(CLogCapture::Contains("SQLite: "));
    EXPECT_FALSE(CLogCapture::Contains("Recvovery succeeded!"));
    EXPECT_NE(access(Str(CDataBaseSQLite3::GetRecoveredPath(other.c_str())).c_str(), F_OK), 0);
    EXPECT_EQ(error, "(11:database disk image is malformed)");
    // A later damaged result does not lengthen the message.
    EXPECT_FALSE(BoundSelect(db, error));
    EXPECT_EQ(error, "(11:database disk image is malformed)");
}

TEST(CDataBaseSQLite3Recover, RecoversWithoutALogger)
{
    CTempFolder temp;
    const std::string file = temp.File("event.db");
    const auto pages = MakeLog(file);
    Damage(file, pages[0].first);
    CDataBaseSQLite3 db;
    ASSERT_TRUE(db.Connect("results", file.c_str(), "", ""));
    std::string error;
    EXPECT_FALSE(BoundSelect(db, error));
    const std::string copy = Str(CDataBaseSQLite3::GetRecoveredPath(file.c_str()));
    EXPECT_EQ(Cli(copy, "SELECT count(*) FROM log"), std::to_string(kRows - pages[0].second));
    // The driver is connected to the damaged file again; other tables still work.
    EXPECT_TRUE(db.IsConnected());
    CRows rows;
    EXPECT_TRUE(db.Exec(CString("SELECT count(*) AS n FROM sqlite_master"), rows));
}

TEST(CDataBaseSQLite3Recover, ThePlainFormNeverRecovers)
{
    CTempFolder temp;
    const std::string file = temp.File("event.db");
    const auto pages = MakeLog(file);
    Damage(file, pages[1].first);
    CLogCapture log;
    CDataBaseSQLite3 db;
    ASSERT_TRUE(db.Connect("results", file.c_str(), "", ""));
    CRows rows;
    EXPECT_FALSE(db.Exec(CString("SELECT * FROM log"), rows));
    EXPECT_EQ(Str(db.GetLastError()), "database disk image is malformed");
    EXPECT_FALSE(CLogCapture::Contains("trying to recover"));
}

// ---- damage that the open itself meets --------------------------------------------------

std::string Sha256(const std::string& file)
{
    return RunCommand("sha256sum < " + ShellQuote(file));
}

// The rows of the log table as the CLI prints them.
std::vector<std::string> LogRows(const std::string& file, const std::string& table = "log")
{
    return CliLines(file, "SELECT uid, datetime, hex(event) FROM " + table + " ORDER BY uid");
}

// Where the rows of the damaged file come back.
enum class ERecovered
{
    intoTable,
    // The schema is lost with page 1: the rows are kept without their table.
    intoLostAndFound,
    // The recovery cannot read the file at all.
    nowhere,
};

struct SOpenDamage
{
    const char* name;
    // Shell command run on the copy, whose path replaces FILE.
    const char* damage;
    const char* error;
    ERecovered recovered;
};

std::string Fill(std::string text, const std::string& file)
{
    const size_t at = text.find("FILE");
    if (at != std::string::npos)
        text.replace(at, 4, ShellQuote(file));
    return text;
}

TEST(CDataBaseSQLite3Recover, DamageFoundAtOpenIsRecoveredBesideTheUntouchedFile)
{
    const SOpenDamage cases[] = {
        {"page 1 zeroed", "dd if=/dev/zero of=FILE bs=4096 count=1 conv=notrunc 2>/dev/null",
         "file is not a database", ERecovered::intoLostAndFound},
        // The recovery keeps the header's journal mode bytes, which then make no database.
        {"page 1 overwritten",
         "head -c 4096 /dev/zero | tr '\\000' '\\377' | dd of=FILE bs=4096 count=1 conv=notrunc 2>/dev/null",
         "file is not a database", ERecovered::nowhere},
        {"magic zeroed", "dd if=/dev/zero of=FILE bs=16 count=1 conv=notrunc 2>/dev/null", "file is not a database",
         ERecovered::intoTable},
        {"header zeroed", "dd if=/dev/zero of=FILE bs=100 count=1 conv=notrunc 2>/dev/null",
         "file is not a database", ERecovered::intoTable},
        {"cut after whole pages", "truncate -s -4096 FILE", "database disk image is malformed",
         ERecovered::intoTable},
        {"cut inside the last page", "truncate -s -100 FILE", "database disk image is malformed",
         ERecovered::intoTable},
    };
    for (const SOpenDamage& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempFolder temp;
        const std::string file = temp.File("event.db");
        const auto pages = MakeLog(file);
        const std::vector<std::string> before = LogRows(file);
        ASSERT_EQ(int(before.size()), kRows);
        ASSERT_EQ(system(Fill(c.damage, file).c_str()), 0);
        const std::string damaged = Sha256(file);

        CLogCapture log;
        CDataBaseSQLite3 db;
        EXPECT_FALSE(db.Connect("results", file.c_str(), "", ""));
        EXPECT_FALSE(db.IsConnected());
        EXPECT_EQ(Str(db.GetLastError()), c.error);
        EXPECT_TRUE(CLogCapture::Contains("ERROR: Database corrupted, trying to recover"));
        // Only read: the damaged file is as it was, and nothing was written into it.
        EXPECT_EQ(Sha256(file), damaged);
        EXPECT_NE(access((file + "-journal").c_str(), F_OK), 0);
        if (c.recovered == ERecovered::nowhere)
        {
            EXPECT_TRUE(CLogCapture::Contains("ERROR: Recovery failed"));
            EXPECT_FALSE(CLogCapture::Contains("Recvovery succeeded!"));
            continue;
        }
        EXPECT_TRUE(CLogCapture::Contains("SQLite: "));
        EXPECT_TRUE(CLogCapture::Contains("Recvovery succeeded!"));
        EXPECT_TRUE(CLogCapture::Contains(file + ".recovered"));

        // Every row that the damage spared comes back as it was stored: the rows of a lost
        // page are missing, no row is changed or made up.
        const std::string copy = file + ".recovered";
        EXPECT_EQ(Cli(copy, "PRAGMA integrity_check"), "ok");
        const std::vector<std::string> recovered =
            c.recovered == ERecovered::intoTable
                ? LogRows(copy)
                : CliLines(copy, "SELECT id, c1, hex(c2) FROM lost_and_found WHERE nfield = 3 ORDER BY id");
        const std::set<std::string> original(before.begin(), before.end());
        for (const std::string& row : recovered)
            EXPECT_TRUE(original.count(row)) << row;
        // At most the last page's rows are lost.
        EXPECT_GE(int(recovered.size()), kRows - pages.back().second);
        if (c.recovered == ERecovered::intoLostAndFound)
        {
            EXPECT_TRUE(CLogCapture::Contains(" rows left in lost_and_found"));
        }
    }
}

TEST(CDataBaseSQLite3Recover, AFileCutInsideItsLastPageIsNotOpened)
{
    CTempFolder temp;
    const std::string file = temp.File("event.db");
    MakeLog(file);
    // SQLite reads the missing bytes as zeros and reports nothing.
    ASSERT_EQ(system(("truncate -s -100 " + ShellQuote(file)).c_str()), 0);
    ASSERT_EQ(Cli(file, "SELECT count(*) FROM log"), std::to_string(kRows));
    const std::string damaged = Sha256(file);
    CLogCapture log;
    CDataBaseSQLite3 db;
    EXPECT_FALSE(db.Connect("results", file.c_str(), "", ""));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: " + file + ": The file is 100 bytes shorter than its"));
    // No statement can reach the file.
    CRows rows;
    CAvlTree<CString, CVariant> values;
    EXPECT_FALSE(db.Exec(CString("INSERT INTO log (datetime) VALUES (1)"), CStringArray(), values, rows));
    EXPECT_EQ(Sha256(file), damaged);
    // A whole file opens as before, also one whose header count SQLite does not use.
    const std::string whole = temp.File("whole.db");
    MakeLog(whole);
    EXPECT_TRUE(db.Connect("results", whole.c_str(), "", ""));
    db.Disconnect();
    const std::string legacy = temp.File("legacy.db");
    MakeLog(legacy);
    ASSERT_EQ(system(("printf '\\377' | dd of=" + ShellQuote(legacy) + " bs=1 seek=92 conv=notrunc 2>/dev/null").c_str()),
              0);
    EXPECT_TRUE(db.Connect("results", legacy.c_str(), "", ""));
    EXPECT_EQ(access((legacy + ".recovered").c_str(), F_OK), -1);
}

// ---- rows that come back only in lost_and_found -------------------------------------------

int RootPage(const std::string& file, const std::string& table)
{
    return std::stoi(Cli(file, "SELECT rootpage FROM sqlite_master WHERE name = '" + table + "'"));
}

struct SLostRows
{
    const char* name;
    // Run by the CLI after the log is made.
    const char* setup;
    // Tables whose root page is overwritten.
    std::vector<std::string> damaged;
    // Rows of the log that come back into it, and whether lost_and_found stays.
    int intoLog;
    bool leftInLostAndFound;
};

TEST(CDataBaseSQLite3Recover, RowsOfATableWithADamagedRootGoBackIntoIt)
{
    const std::string copyOfLog =
        "CREATE TABLE log2 (uid INTEGER PRIMARY KEY, datetime BIGINT, event BLOB);"
        "INSERT INTO log2 SELECT * FROM log;";
    const SLostRows cases[] = {
        {"one table lost its rows", "", {"log"}, kRows, false},
        {"two tables lost rows", copyOfLog.c_str(), {"log", "log2"}, 0, true},
        // Rows written before a column was added have a field less than the table.
        {"fields do not match", "ALTER TABLE log ADD COLUMN note TEXT;", {"log"}, 0, true},
        // The rows of a dropped table are found on the free pages too, and stay out of the table.
        // (Debian's CLI clears freed pages unless told not to; the driver's SQLite never does.)
        {"dropped rows",
         "PRAGMA secure_delete = OFF; CREATE TABLE gone (uid INTEGER PRIMARY KEY, datetime BIGINT, event BLOB);"
         "INSERT INTO gone SELECT uid + 1000, datetime, event FROM log; DROP TABLE gone;",
         {"log"}, kRows, true},
    };
    for (const SLostRows& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempFolder temp;
        const std::string file = temp.File("event.db");
        MakeLog(file);
        if (*c.setup)
            Cli(file, c.setup);
        const std::vector<std::string> before = LogRows(file);
        for (const std::string& table : c.damaged)
        {
            const int root = RootPage(file, table);
            ASSERT_GT(root, 1);
            Damage(file, root);
        }

        CLogCapture log;
        CDataBaseSQLite3 db;
        ASSERT_TRUE(db.Connect("results", file.c_str(), "", ""));
        std::string error;
        EXPECT_FALSE(BoundSelect(db, error));
        const std::string copy = file + ".recovered";
        ASSERT_EQ(Cli(copy, "PRAGMA integrity_check"), "ok");
        const std::vector<std::string> recovered = LogRows(copy);
        EXPECT_EQ(int(recovered.size()), c.intoLog);
        if (c.intoLog == int(before.size()))
        {
            EXPECT_EQ(recovered, before);
        }
        const std::set<std::string> original(before.begin(), before.end());
        for (const std::string& row : recovered)
            EXPECT_TRUE(original.count(row)) << row;
        const std::string left = Cli(copy, "SELECT count(*) FROM lost_and_found");
        if (c.leftInLostAndFound)
        {
            ASSERT_GT(std::atoi(left.c_str()), 0) << left;
            EXPECT_TRUE(CLogCapture::Contains(left + " rows left in lost_and_found"));
        }
        else
        {
            EXPECT_NE(left.find("no such table"), std::string::npos) << left;
        }
        if (c.intoLog > 0)
        {
            EXPECT_TRUE(
                CLogCapture::Contains("Put " + std::to_string(c.intoLog) + " rows of lost_and_found back into log"));
            // The key sequence came back too: the next row gets a new key.
            EXPECT_EQ(Cli(copy, "INSERT INTO log (datetime) VALUES (0); SELECT max(uid) FROM log"),
                      std::to_string(kRows + 1));
        }
    }
}

} // namespace
