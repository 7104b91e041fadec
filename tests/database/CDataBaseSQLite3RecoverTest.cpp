// Recovery of a damaged file, found in use (a bound statement meets the damage) or at open:
// the log must show the recovery and every recovered statement, the copy made of the rows
// the damage spared must take the file's place, with the damaged file kept beside it, and
// the rows written after the recovery must go into the copy. The sqlite3 CLI and Python's
// sqlite3 are the other programs that read and write the files.

#include "common/database/CDataBaseHelper.h"
#include "common/database/CDataBaseQuery.h"
#include "common/database/CDataBaseSQLite3.h"
#include "tests/base/LogCapture.h"
#include "tests/database/SqliteTestKit.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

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

// A bound INSERT of one log row; the new key, or -1.
long long BoundInsert(CDataBaseSQLite3& db, long long datetime, std::string& error)
{
    CRows rows;
    CDataBaseQuery query(&db, &rows);
    query.Prepare("INSERT INTO log (datetime, event) VALUES (:insert_datetime, :insert_event)");
    query.Bind(":insert_datetime", CVariant(datetime));
    query.Bind(":insert_event", CVariant(CString("after")));
    long long id = -1;
    if (!query.Exec() || !db.LastInsertRowId(id))
        id = -1;
    error = Str(query.GetError());
    return id;
}

std::string Sha256(const std::string& file)
{
    return RunCommand("sha256sum < " + ShellQuote(file));
}

// The files kept beside file as damaged ones, sorted.
std::vector<std::string> KeptFiles(const std::string& file)
{
    const size_t slash = file.rfind('/');
    const std::string folder = file.substr(0, slash), prefix = file.substr(slash + 1) + ".damaged-";
    std::vector<std::string> kept;
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (dirent* entry = readdir(dir))
        {
            const std::string name = entry->d_name;
            if (name.compare(0, prefix.size(), prefix) == 0 && name.find("-journal") == std::string::npos)
                kept.push_back(folder + "/" + name);
        }
        closedir(dir);
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

// The logged lines that begin with the text, each rejoined from its 160-character pieces.
std::vector<std::string> JoinedLines(const std::string& text)
{
    const std::vector<std::string> lines = CLogCapture::Lines();
    std::vector<std::string> joined;
    for (size_t k = 0; k < lines.size(); ++k)
    {
        const size_t at = lines[k].find(text);
        if (at == std::string::npos)
            continue;
        std::string piece = lines[k].substr(at);
        std::string line = piece;
        // A piece of 160 characters is followed by the next piece, on a line of the same prefix.
        while (piece.size() == 160 && k + 1 < lines.size() && lines[k + 1].size() > at)
        {
            piece = lines[++k].substr(at);
            line += piece;
        }
        joined.push_back(line);
    }
    return joined;
}

// After a recovery: the copy is in the file's place, whole, the damaged file kept beside it
// byte for byte under the name the driver gives and the one log line names; nothing is left
// under the copy's own name.
void ExpectCopyInPlace(CDataBaseSQLite3& db, const std::string& file, const std::string& damagedSha,
                       bool logged = true)
{
    EXPECT_EQ(Cli(file, "PRAGMA integrity_check"), "ok");
    const std::string kept = Str(db.GetDamagedPath());
    EXPECT_EQ(KeptFiles(file), std::vector<std::string>{kept});
    EXPECT_EQ(kept.compare(0, file.size() + 9, file + ".damaged-"), 0) << kept;
    EXPECT_EQ(Sha256(kept), damagedSha);
    EXPECT_NE(access((file + ".recovered").c_str(), F_OK), 0);
    EXPECT_NE(access((file + "-journal").c_str(), F_OK), 0);
    if (logged)
    {
        const std::string line = "ERROR: Damaged database " + file +
                                 " replaced by its recovered copy; the damaged file is kept as " + kept;
        EXPECT_EQ(JoinedLines("ERROR: Damaged database "), std::vector<std::string>{line});
    }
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

TEST(CDataBaseSQLite3Recover, ACopyOfWhatADamagedFileStillHoldsTakesItsPlace)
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
    const std::string damagedBytes = Sha256(file);

    CLogCapture log;
    CDataBaseSQLite3 db;
    ASSERT_TRUE(db.Connect("results", file.c_str(), "", ""));
    std::string error;
    EXPECT_TRUE(BoundSelect(db, error)) << error;

    // The sequence: damage, recovery with its statements, the copy in the file's place, one
    // repeat that now reads the copy.
    const std::vector<std::string> texts = CLogCapture::Texts();
    auto find = [&](const std::string& text, size_t from) {
        for (size_t k = from; k < texts.size(); ++k)
            if (texts[k].find(text) != std::string::npos)
                return k;
        return texts.size();
    };
    const size_t first = find("ERROR: Database corrupted, trying to recover", 0);
    const size_t sql = find("SQLite: ", first);
    const size_t saved = find("Recovered data saved to " + file + ".recovered", sql);
    const size_t replaced =
        find("ERROR: Damaged database " + file + " replaced by its recovered copy", saved);
    const size_t succeeded = find("Recvovery succeeded!", replaced);
    ASSERT_LT(succeeded, texts.size());
    EXPECT_FALSE(CLogCapture::Contains("Recovery failed"));
    ExpectCopyInPlace(db, file, damagedBytes);

    // The file holds every row but those of the overwritten page, each as it was stored.
    const std::vector<std::string> recovered =
        CliLines(file, "SELECT uid, datetime, hex(event) FROM log ORDER BY uid");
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
              Cli(file, "SELECT uid, datetime, hex(event) FROM log ORDER BY uid"));

    // Once per driver object: another damaged file on the same driver fails at once, and
    // stays where it is.
    const std::string other = temp.File("other.db");
    const auto otherPages = MakeLog(other);
    Damage(other, otherPages[1].first);
    const std::string otherBytes = Sha256(other);
    db.Disconnect();
    ASSERT_TRUE(db.Connect("results", other.c_str(), "", ""));
    CLogCapture::ClearTexts();
    EXPECT_FALSE(BoundSelect(db, error));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Database corrupted, trying to recover"));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Recovery failed"));
    EXPECT_FALSE(CLogCapture::Contains("SQLite: "));
    EXPECT_FALSE(CLogCapture::Contains("Recvovery succeeded!"));
    EXPECT_NE(access(Str(CDataBaseSQLite3::GetRecoveredPath(other.c_str())).c_str(), F_OK), 0);
    EXPECT_TRUE(KeptFiles(other).empty());
    EXPECT_EQ(Sha256(other), otherBytes);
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
    EXPECT_TRUE(BoundSelect(db, error)) << error;
    EXPECT_EQ(Cli(file, "SELECT count(*) FROM log"), std::to_string(kRows - pages[0].second));
    EXPECT_EQ(KeptFiles(file).size(), 1u);
    // The driver is connected to the copy in the file's place.
    EXPECT_TRUE(db.IsConnected());
    CRows rows;
    EXPECT_TRUE(db.Exec(CString("SELECT count(*) AS n FROM log"), rows));
    ASSERT_EQ(rows.count, 1u);
    EXPECT_EQ(Str(rows.data[0][CString("n")].toString()), std::to_string(kRows - pages[0].second));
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

// The rows written after the recovery go into the file, are read back by the driver and by
// the CLI, and the file stays whole. The log table is made first when the copy lacks it, as
// the programs' table registry does at every open.
void ExpectWritesGoOn(CDataBaseSQLite3& db, const std::string& file, long long firstKey)
{
    CRows rows;
    ASSERT_TRUE(db.Exec(CString("CREATE TABLE IF NOT EXISTS log (uid INTEGER PRIMARY KEY AUTOINCREMENT, "
                                "datetime BIGINT, event BLOB)"),
                        rows))
        << Str(db.GetLastError());
    std::string error;
    for (long long k = 0; k < 3; ++k)
        EXPECT_EQ(BoundInsert(db, -1000 - k, error), firstKey + k) << error;
    CDataBaseQuery query(&db, &rows);
    query.Prepare("SELECT uid FROM log WHERE datetime < :query_datetime");
    query.Bind(":query_datetime", CVariant(0));
    ASSERT_TRUE(query.Exec()) << Str(query.GetError());
    EXPECT_EQ(rows.count, 3u);
    EXPECT_EQ(
        Cli(file, "SELECT group_concat(uid) FROM (SELECT uid FROM log WHERE datetime < 0 ORDER BY uid)"),
        std::to_string(firstKey) + "," + std::to_string(firstKey + 1) + "," + std::to_string(firstKey + 2));
    EXPECT_EQ(Cli(file, "PRAGMA integrity_check"), "ok");
}

TEST(CDataBaseSQLite3Recover, DamageFoundAtOpenIsRecoveredIntoTheFilesPlace)
{
    const SOpenDamage cases[] = {
        {"page 1 zeroed", "dd if=/dev/zero of=FILE bs=4096 count=1 conv=notrunc 2>/dev/null",
         "file is not a database", ERecovered::intoLostAndFound},
        // The recovery keeps the header's journal mode bytes, which then make no database.
        {"page 1 overwritten",
         "head -c 4096 /dev/zero | tr '\\000' '\\377' | dd of=FILE bs=4096 count=1 conv=notrunc 2>/dev/null",
         "file is not a database", ERecovered::nowhere},
        // Of a file that held no database nothing comes back, and it is not replaced.
        {"a text file", "yes 'lap times, written by hand' | head -c 20000 > FILE", "file is not a database",
         ERecovered::nowhere},
        {"magic zeroed", "dd if=/dev/zero of=FILE bs=16 count=1 conv=notrunc 2>/dev/null",
         "file is not a database", ERecovered::intoTable},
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
        const bool connected = db.Connect("results", file.c_str(), "", "");
        EXPECT_TRUE(CLogCapture::Contains("ERROR: Database corrupted, trying to recover"));
        if (c.recovered == ERecovered::nowhere)
        {
            // Only read: the damaged file is as it was, in its place, and nothing was written
            // into it.
            EXPECT_FALSE(connected);
            EXPECT_FALSE(db.IsConnected());
            EXPECT_EQ(Str(db.GetLastError()), c.error);
            EXPECT_TRUE(CLogCapture::Contains("ERROR: Recovery failed") ||
                        CLogCapture::Contains("is damaged or empty; " + file + " stays in place"));
            EXPECT_EQ(Sha256(file), damaged);
            EXPECT_NE(access((file + "-journal").c_str(), F_OK), 0);
            EXPECT_TRUE(KeptFiles(file).empty());
            continue;
        }
        ASSERT_TRUE(connected) << Str(db.GetLastError());
        EXPECT_TRUE(db.IsConnected());
        EXPECT_TRUE(CLogCapture::Contains("SQLite: "));
        EXPECT_TRUE(CLogCapture::Contains("Recvovery succeeded!"));
        ExpectCopyInPlace(db, file, damaged);

        // Every row that the damage spared comes back as it was stored: the rows of a lost
        // page are missing, no row is changed or made up.
        const std::vector<std::string> recovered =
            c.recovered == ERecovered::intoTable
                ? LogRows(file)
                : CliLines(file, "SELECT id, c1, hex(c2) FROM lost_and_found WHERE nfield = 3 ORDER BY id");
        const std::set<std::string> original(before.begin(), before.end());
        for (const std::string& row : recovered)
            EXPECT_TRUE(original.count(row)) << row;
        // At most the last page's rows are lost.
        EXPECT_GE(int(recovered.size()), kRows - pages.back().second);
        if (c.recovered == ERecovered::intoLostAndFound)
        {
            EXPECT_TRUE(CLogCapture::Contains(" rows left in lost_and_found"));
        }
        // The keys go on after the recovered ones and the recovered key sequence; without the
        // table they start afresh.
        long long next = 1;
        if (c.recovered == ERecovered::intoTable)
            next = std::stoll(
                Cli(file, "SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'log'), 0), "
                          "(SELECT max(uid) FROM log)) + 1"));
        EXPECT_GE(next, c.recovered == ERecovered::intoTable ? kRows - pages.back().second + 1 : 1);
        ExpectWritesGoOn(db, file, next);
        EXPECT_EQ(Sha256(Str(db.GetDamagedPath())), damaged);
    }
}

TEST(CDataBaseSQLite3Recover, AFileCutInsideItsLastPageIsOpenedAsItsRecoveredCopy)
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
    EXPECT_TRUE(db.Connect("results", file.c_str(), "", ""));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: " + file + ": The file is 100 bytes shorter than its"));
    // No statement reaches the damaged file: it is kept aside as it was.
    ExpectCopyInPlace(db, file, damaged);
    const std::string kept = Str(db.GetDamagedPath());
    CRows rows;
    CAvlTree<CString, CVariant> values;
    EXPECT_TRUE(db.Exec(CString("INSERT INTO log (datetime) VALUES (-1)"), CStringArray(), values, rows));
    EXPECT_EQ(Sha256(kept), damaged);
    EXPECT_EQ(Cli(file, "SELECT count(*) FROM log WHERE datetime = -1"), "1");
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
    EXPECT_TRUE(KeptFiles(legacy).empty());
}

TEST(CDataBaseSQLite3Recover, TheDamagedFilesJournalGoesWithIt)
{
    CTempFolder temp;
    const std::string file = temp.File("event.db");
    MakeLog(file);
    ASSERT_EQ(
        system(
            ("dd if=/dev/zero of=" + ShellQuote(file) + " bs=100 count=1 conv=notrunc 2>/dev/null").c_str()),
        0);
    // A journal that SQLite leaves where it is (its first byte is zero): it belongs to the
    // damaged file, and beside the copy it would be taken for the copy's.
    const std::string journal = file + "-journal";
    ASSERT_EQ(system(("head -c 512 /dev/urandom | dd of=" + ShellQuote(journal) +
                      " bs=512 count=1 2>/dev/null && "
                      "printf '\\000' | dd of=" +
                      ShellQuote(journal) + " bs=1 count=1 conv=notrunc 2>/dev/null")
                         .c_str()),
              0);
    const std::string damaged = Sha256(file), journalBytes = Sha256(journal);
    CLogCapture log;
    CDataBaseSQLite3 db;
    ASSERT_TRUE(db.Connect("results", file.c_str(), "", ""));
    ExpectCopyInPlace(db, file, damaged);
    EXPECT_EQ(Sha256(Str(db.GetDamagedPath()) + "-journal"), journalBytes);
    EXPECT_EQ(Cli(file, "SELECT count(*) FROM log"), std::to_string(kRows));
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
        EXPECT_TRUE(BoundSelect(db, error)) << error;
        EXPECT_EQ(KeptFiles(file).size(), 1u);
        const std::string copy = file;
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

// ---- damage met by a statement on an open connection ---------------------------------------

struct SUseDamage
{
    const char* name;
    // Shell command run on the open file, whose path replaces FILE.
    const char* damage;
    // Whether the rows stay in their table (or only in lost_and_found, the schema lost).
    bool intoTable;
    // Whether the last page, with the row written last, is spared.
    bool lastPageKept;
};

TEST(CDataBaseSQLite3Recover, DamageFoundInUseIsRecoveredIntoTheFilesPlace)
{
    const SUseDamage cases[] = {
        {"a page of the table",
         "head -c 4096 /dev/zero | tr '\\000' '\\377' | dd of=FILE bs=4096 seek=3 count=1 conv=notrunc "
         "2>/dev/null",
         true, true},
        {"page 1 zeroed", "dd if=/dev/zero of=FILE bs=4096 count=1 conv=notrunc 2>/dev/null", false, true},
        {"header zeroed", "dd if=/dev/zero of=FILE bs=100 count=1 conv=notrunc 2>/dev/null", true, true},
        {"cut after whole pages", "truncate -s -4096 FILE", true, false},
    };
    for (const SUseDamage& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempFolder temp;
        const std::string file = temp.File("event.db");
        MakeLog(file);
        const std::vector<std::string> before = LogRows(file);
        CLogCapture log;
        CDataBaseSQLite3 db;
        ASSERT_TRUE(db.Connect("results", file.c_str(), "", ""));
        std::string error;
        // Rows written before the damage are among the rows that come back.
        ASSERT_EQ(BoundInsert(db, 5, error), kRows + 1) << error;
        ASSERT_EQ(system(Fill(c.damage, file).c_str()), 0);
        const std::string damaged = Sha256(file);

        // The statement that meets the damage runs again on the copy.
        EXPECT_TRUE(BoundSelect(db, error)) << error;
        EXPECT_TRUE(CLogCapture::Contains("Recvovery succeeded!"));
        ExpectCopyInPlace(db, file, damaged);
        EXPECT_EQ(Str(db.GetConnectionString()), file);
        if (c.intoTable)
        {
            const std::vector<std::string> recovered = LogRows(file);
            EXPECT_GE(recovered.size(), size_t(kRows / 2));
            if (c.lastPageKept)
            {
                EXPECT_EQ(recovered.back().compare(0, 4, std::to_string(kRows + 1) + "|"), 0)
                    << recovered.back();
            }
            ExpectWritesGoOn(db, file, kRows + 2);
        }
        else
        {
            // The table lost its schema with page 1 and is made again, empty; its rows are kept
            // in lost_and_found.
            EXPECT_TRUE(CLogCapture::Contains("Table log created again, without rows"));
            EXPECT_EQ(Cli(file, "SELECT count(*) FROM log"), "0");
            EXPECT_GE(std::stoi(Cli(file, "SELECT count(*) FROM lost_and_found")), kRows / 2);
            ExpectWritesGoOn(db, file, 1);
        }
        EXPECT_EQ(Sha256(Str(db.GetDamagedPath())), damaged);
    }
}

TEST(CDataBaseSQLite3Recover, DamageMetInsideATransactionFailsItAndTheNextGoesIntoTheCopy)
{
    CTempFolder temp;
    const std::string file = temp.File("event.db");
    const auto pages = MakeLog(file);
    CLogCapture log;
    CDataBaseSQLite3 db;
    ASSERT_TRUE(db.Connect("results", file.c_str(), "", ""));
    Damage(file, pages[1].first);
    const std::string damaged = Sha256(file);
    std::string error;
    {
        // A batch of statements, as the table helpers run them: one of them meets the
        // damage. The batch fails as a whole; none of it is written anywhere.
        CDataBaseTransaction transaction(&db);
        ASSERT_TRUE(transaction.IsActive());
        EXPECT_EQ(BoundInsert(db, -5, error), kRows + 1) << error;
        EXPECT_FALSE(BoundSelect(db, error));
        EXPECT_NE(error.find("rolled back"), std::string::npos) << error;
        EXPECT_FALSE(transaction.Commit());
    }
    ExpectCopyInPlace(db, file, damaged);
    EXPECT_EQ(Cli(file, "SELECT count(*) FROM log WHERE datetime < 0"), "0");
    // The next batch goes into the copy.
    {
        CDataBaseTransaction transaction(&db);
        ASSERT_TRUE(transaction.IsActive());
        EXPECT_EQ(BoundInsert(db, -6, error), kRows + 1) << error;
        EXPECT_TRUE(BoundSelect(db, error)) << error;
        EXPECT_TRUE(transaction.Commit());
    }
    EXPECT_EQ(Cli(file, "SELECT uid FROM log WHERE datetime < 0"), std::to_string(kRows + 1));
    EXPECT_EQ(Cli(file, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(Sha256(Str(db.GetDamagedPath())), damaged);
}

TEST(CDataBaseSQLite3Recover, AnEarlierDamagedFileIsNeverOverwritten)
{
    CTempFolder temp;
    const std::string file = temp.File("event.db");
    std::vector<std::string> kept, shas;
    // Two recoveries of one path within a second or so: two stamps alike, two files kept.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_EQ(unlink(file.c_str()) == 0 || errno == ENOENT, true);
        const auto pages = MakeLog(file);
        Damage(file, pages[round].first);
        shas.push_back(Sha256(file));
        CLogCapture log;
        CDataBaseSQLite3 db;
        ASSERT_TRUE(db.Connect("results", file.c_str(), "", ""));
        std::string error;
        EXPECT_TRUE(BoundSelect(db, error)) << error;
        kept.push_back(Str(db.GetDamagedPath()));
        ASSERT_FALSE(kept.back().empty());
        EXPECT_EQ(KeptFiles(file).size(), size_t(round + 1));
    }
    EXPECT_NE(kept[0], kept[1]);
    EXPECT_EQ(Sha256(kept[0]), shas[0]);
    EXPECT_EQ(Sha256(kept[1]), shas[1]);
}

// ---- other programs on the same file ----------------------------------------------------

std::string g_probeFile;
std::string g_probeResult;

// At the moment the copy is written, after the recovery has read the damaged file and before
// the copy takes its place, the CLI tries to write into the file.
void ProbeWhileRecovering(const char* line)
{
    if (g_probeResult.empty() && std::string(line).find("Recovered data saved to") != std::string::npos)
        g_probeResult = Cli(g_probeFile, "INSERT INTO log (datetime) VALUES (-77); SELECT 'written'");
}

TEST(CDataBaseSQLite3Recover, NoOtherProgramWritesIntoTheDamagedFile)
{
    CTempFolder temp;
    const std::string file = temp.File("event.db");
    const auto pages = MakeLog(file);
    // Python's sqlite3 holds the file open from before the damage; it writes once told to, on
    // its old connection and then on a new one.
    const std::string script = temp.File("peer.py");
    std::ofstream(script)
        << "import sqlite3, sys\n"
           "old = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
           "print(old.execute('SELECT count(*) FROM log').fetchone()[0], flush=True)\n"
           "sys.stdin.readline()\n"
           "try:\n"
           "    old.execute('INSERT INTO log (datetime) VALUES (-88)')\n"
           "    print('old written', flush=True)\n"
           "except sqlite3.Error as e:\n"
           "    print('old refused', e, flush=True)\n"
           "new = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
           "new.execute('INSERT INTO log (datetime) VALUES (-99)')\n"
           "print('new', new.execute('SELECT max(uid) FROM log').fetchone()[0], flush=True)\n";
    const std::string out = temp.File("peer.out");
    FILE* peer = popen(
        ("/usr/bin/python3 " + ShellQuote(script) + " " + ShellQuote(file) + " > " + ShellQuote(out)).c_str(),
        "w");
    ASSERT_NE(peer, nullptr);
    auto peerOutput = [&]() { return RunCommand("cat " + ShellQuote(out)); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (peerOutput().find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(peerOutput(), std::to_string(kRows) + "\n");

    Damage(file, pages[1].first);
    const std::string damaged = Sha256(file);
    CLogCapture log;
    g_probeFile = file;
    g_probeResult.clear();
    SetLineCallback(&ProbeWhileRecovering);
    CDataBaseSQLite3 db;
    ASSERT_TRUE(db.Connect("results", file.c_str(), "", ""));
    std::string error;
    EXPECT_TRUE(BoundSelect(db, error)) << error;
    SetLineCallback(nullptr);
    EXPECT_NE(g_probeResult.find("database is locked"), std::string::npos) << g_probeResult;
    // (The probe took the place of the capture's own line callback.)
    ExpectCopyInPlace(db, file, damaged, false);

    fputs("go\n", peer);
    fflush(peer);
    pclose(peer);
    const std::string answers = peerOutput();
    // The old connection may not write into the moved damaged file; a new one writes into
    // the copy, after the rows the driver reads.
    EXPECT_NE(answers.find("old refused"), std::string::npos) << answers;
    EXPECT_EQ(Sha256(Str(db.GetDamagedPath())), damaged);
    const std::string last = std::to_string(kRows + 1);
    EXPECT_NE(answers.find("new " + last), std::string::npos) << answers;
    CRows rows;
    ASSERT_TRUE(db.Exec(CString("SELECT uid, datetime FROM log WHERE datetime < 0"), rows));
    ASSERT_EQ(rows.count, 1u);
    EXPECT_EQ(Str(rows.data[0][CString("datetime")].toString()), "-99");
    EXPECT_EQ(Cli(file, "PRAGMA integrity_check"), "ok");
}

} // namespace
