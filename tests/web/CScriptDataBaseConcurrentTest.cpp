// Eight interpreters with sessions of their own inserting and querying one table at once: every
// insert lands once, every count sees the thread's own rows, the file stays sound.

#include "common/database/CDatabases.h"
#include "common/database/CScriptDataBase.h"
#include "common/web/CWebSession.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/script/ScriptRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
TEST(CScriptDataBaseConcurrentTest, EightInterpretersInsertAndQueryAtOnce)
{
    CTempFolder temp;
    const std::string file = temp.File("competitors.db");
    CDatabases d;
    ASSERT_TRUE(CDatabases::OpenDatabase("competitors", file.c_str(), d.competitorDatabase));
    const int threads = 8, rounds = 10;
    std::atomic<int> wrong(0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
    {
        workers.emplace_back([t, &wrong] {
            CWebSession session(CString(("worker" + std::to_string(t)).c_str()));
            CScriptDataBase script;
            script.SetSession(&session);
            for (int i = 0; i < rounds; ++i)
            {
                const std::string name = "t" + std::to_string(t) + "x" + std::to_string(i);
                SetVariable(script.GetVariables(), "POST.name", name);
                const SScriptRun run =
                    RunText(script, "databaseInsert('classes') database('classes','c','name=t" + std::to_string(t) +
                                        "x%') '|' sqlQuery('classes','q','SELECT count(*) FROM classes') '|' "
                                        "rowcount('c')");
                const std::string expected = std::to_string(i + 1) + "|1|" + std::to_string(i + 1);
                if (!run.ok || run.out != expected)
                    ++wrong;
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(Cli(file, "PRAGMA integrity_check; SELECT count(*), count(DISTINCT name) FROM classes;"), "ok\n80|80");
}
} // namespace
