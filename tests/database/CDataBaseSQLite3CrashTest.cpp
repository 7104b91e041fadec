// Crash safety of the event log: a child process inserts rows in a burst, one
// at a time and in transactions, and is killed with SIGKILL at a random moment.
// Every row whose insert (or commit) had returned must be in the file, and the
// file must pass SQLite's integrity check, read by the sqlite3 CLI.

#include "common/database/CDataBaseHelper.h"
#include "common/database/CDataBaseSQLite3.h"
#include "tests/database/SqliteTestKit.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>

namespace {

CRow LogColumns()
{
    CRow columns;
    columns.Append("uid", CVariant::number);
    columns.GetColumn(0).SetAutoIncrement(true);
    columns.Append("datetime", CVariant::datetime);
    columns.Append("event", CVariant::bytearray);
    return columns;
}

void Acknowledge(int fd, long long uid)
{
    const std::string line = std::to_string(uid) + "\n";
    if (write(fd, line.data(), line.size()) != ssize_t(line.size()))
        _exit(3);
}

// The child: inserts until it is killed, writing each stored key to fd.
[[noreturn]] void Writer(const std::string& path, int fd, int round)
{
    CDataBaseSQLite3 db;
    if (!db.Connect("results", path.c_str(), "", ""))
        _exit(1);
    CDataBaseHelper log(&db, "log", LogColumns());
    const CByteArray event(std::string(120, char('A' + round % 26)).data(), 120);
    for (long long k = 0;; ++k)
    {
        CRow row;
        row["datetime"] = CVariant(round * 1000000LL + k);
        row["event"] = CVariant(event);
        if (k % 4 == 0)
        {
            // One pump batch: the keys count only once the commit returned.
            CDataBaseTransaction transaction(&db);
            std::vector<long long> keys;
            for (int b = 0; b < 20; ++b)
            {
                if (!log.Insert(row))
                    _exit(2);
                keys.push_back(log.GetLastInsertId());
            }
            if (!transaction.Commit())
                _exit(2);
            for (long long key : keys)
                Acknowledge(fd, key);
        }
        else
        {
            if (!log.Insert(row))
                _exit(2);
            Acknowledge(fd, log.GetLastInsertId());
        }
    }
}

TEST(CDataBaseSQLite3Crash, AKilledWriterLosesNoStoredRow)
{
    CTempFolder temp;
    const std::string path = temp.File("event.db");
    std::mt19937 random(20261217);
    std::set<long long> stored;
    for (int round = 0; round < 50; ++round)
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            close(fds[0]);
            Writer(path, fds[1], round);
        }
        close(fds[1]);
        // A random number of acknowledged rows, then a random moment within the next insert.
        const int wanted = 1 + int(random() % 60);
        FILE* in = fdopen(fds[0], "r");
        ASSERT_NE(in, nullptr);
        long long key = 0;
        int seen = 0;
        while (seen < wanted && fscanf(in, "%lld", &key) == 1)
        {
            stored.insert(key);
            ++seen;
        }
        ASSERT_EQ(seen, wanted) << "the writer stopped in round " << round;
        usleep(useconds_t(random() % 3000));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself with " << status;
        // Keys written before the kill that were still in the pipe were stored too.
        while (fscanf(in, "%lld", &key) == 1)
            stored.insert(key);
        fclose(in);

        ASSERT_EQ(Cli(path, "PRAGMA integrity_check"), "ok") << "round " << round;
        std::set<long long> present;
        for (const std::string& line : CliLines(path, "SELECT uid FROM log"))
            present.insert(std::stoll(line));
        for (long long k : stored)
            ASSERT_TRUE(present.count(k)) << "row " << k << " lost in round " << round;
    }
    EXPECT_GE(stored.size(), 50u);
}

} // namespace
