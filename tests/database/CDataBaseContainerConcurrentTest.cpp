// Lookups from other threads while databases objects are built and destroyed, as web threads
// look tables up while the display program makes and drops its panels: the registry's list
// stays whole, and the helpers registered first keep being found.

#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/database/CDatabases.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

TEST(CDataBaseContainerConcurrent, LookupsFindTheFirstTablesWhileOthersComeAndGo)
{
    CDataBaseContainer::Clear();
    {
        CDatabases first;
        CDataBaseHelper* log = CDataBaseContainer::FindTable("log");
        CDataBaseHelper* settings = CDataBaseContainer::FindTable("championshipsettings");
        ASSERT_NE(log, nullptr);
        ASSERT_NE(settings, nullptr);
        const int kThreads = 4, kLookups = 2000, kObjects = 20;
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                for (int k = 0; k < kLookups; ++k)
                {
                    if (CDataBaseContainer::FindTable("log") != log ||
                        CDataBaseContainer::FindTable("championshipsettings") != settings ||
                        CDataBaseContainer::FindTable("nothing") != nullptr)
                        ++wrong;
                    if (CDataBaseContainer::FindTable("log")->GetTableName() == CString("x"))
                        ++wrong;
                }
            });
        for (int k = 0; k < kObjects; ++k)
        {
            std::unique_ptr<CDatabases> panel(new CDatabases);
            if (CDataBaseContainer::GetTableNames().count != 30)
                ++wrong;
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(wrong.load(), 0);
        EXPECT_EQ(CDataBaseContainer::GetTableNames().count, 15u);
    }
    EXPECT_EQ(CDataBaseContainer::GetTableNames().count, 0u);
    CDataBaseContainer::Clear();
}

} // namespace
