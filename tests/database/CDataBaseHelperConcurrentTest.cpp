// One connection shared by several threads, as the GUI thread and the web
// threads share it: every insert reads back its own key, and nothing is lost.

#include "common/database/CDataBaseHelper.h"
#include "common/database/CDataBaseSQLite3.h"
#include "tests/database/SqliteTestKit.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>

namespace {

// Runs four threads that insert and select through one SQLite connection, then compares the keys
// they were given with the rows in the file. Each thread works with its own helper and notes every
// key beside the sequence number it wrote. After the join, the notes are merged and checked
// against the output of the sqlite3 command line.
CRow Columns()
{
    CRow columns;
    columns.Append("uid", CVariant::number);
    columns.GetColumn(0).SetAutoIncrement(true);
    columns.Append("writer", CVariant::string);
    columns.Append("seq", CVariant::number);
    return columns;
}

TEST(CDataBaseHelperConcurrent, InsertsOfManyThreadsEachReadTheirOwnKey)
{
    CTempFolder temp;
    const std::string path = temp.File("shared.db");
    CDataBaseSQLite3 db;
    ASSERT_TRUE(db.Connect("results", path.c_str(), "", ""));
    const int kThreads = 4, kRows = 100;
    // One helper a thread: the last insert id is a helper's, read after its Insert.
    std::vector<std::unique_ptr<CDataBaseHelper>> helpers;
    // The helpers are built here, before any thread starts, so the table is already there when the
    // inserts begin.
    for (int t = 0; t < kThreads; ++t)
        helpers.emplace_back(new CDataBaseHelper(&db, "log", Columns()));
    // Sized in advance, so that each thread writes to its own element and the vectors need no
    // lock.
    std::vector<std::map<long long, int>> keys(kThreads);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&, t] {
            CDataBaseHelper& helper = *helpers[t];
            for (int k = 1; k <= kRows; ++k)
            {
                CRow row;
                row["writer"] = CVariant(CString(std::to_string(t).c_str()));
                row["seq"] = CVariant(k);
                if (!helper.Insert(row))
                {
                    ++failures[t];
                    continue;
                }
                keys[t][helper.GetLastInsertId()] = k;
                CRows found;
                CRow filter;
                filter["writer"] = CVariant(CString(std::to_string(t).c_str()));
                if (!helper.Select(filter, found, "AND"))
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::map<long long, std::string> all;
    for (int t = 0; t < kThreads; ++t)
    {
        EXPECT_EQ(failures[t], 0);
        EXPECT_EQ(int(keys[t].size()), kRows);
        for (const auto& key : keys[t])
            all[key.first] = std::to_string(t) + "|" + std::to_string(key.second);
    }
    // A key given to two threads would fall together in the map and leave fewer than 4 * 100 = 400
    // entries.
    ASSERT_EQ(int(all.size()), kThreads * kRows);
    // Each key names the row its own insert stored.
    for (const std::string& line : CliLines(path, "SELECT uid, writer, seq FROM log"))
    {
        // A line such as "17|2|35" is cut at its first bar: key 17, then "2|35", the same writer
        // and sequence text that was stored in the map.
        const size_t bar = line.find('|');
        const long long uid = std::stoll(line.substr(0, bar));
        ASSERT_TRUE(all.count(uid)) << line;
        EXPECT_EQ(all[uid], line.substr(bar + 1));
    }
    EXPECT_EQ(Cli(path, "SELECT count(*) FROM log"), std::to_string(kThreads * kRows));
}

} // namespace
