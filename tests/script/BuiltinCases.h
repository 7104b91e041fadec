#pragma once
// Checks shared by the tables of the built-in tests: a script and the output
// it must give, or a script whose argument fails and the line it must leave;
// and the usage texts of the built-in table by name.

#include "tests/script/ScriptRun.h"

#include "common/database/CRow.h"
#include "common/database/CRows.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

struct SArgumentFailure
{
    const char* script;
    const char* error;
};

inline void ExpectOutput(const STextCase& test)
{
    const SScriptRun run = RunText(test.script);
    EXPECT_TRUE(run.ok) << test.script << ": " << (run.errors.empty() ? "" : run.errors[0]);
    EXPECT_EQ(run.out, test.expected) << test.script;
    EXPECT_TRUE(run.errors.empty()) << test.script;
}

// The failure ends the run: what came before stays written, what follows does not run.
inline void ExpectArgumentFailure(const SArgumentFailure& test)
{
    CScript script;
    const SScriptRun run = RunText(script, std::string("'before' ") + test.script + " 'after'");
    EXPECT_FALSE(run.ok) << test.script;
    EXPECT_EQ(run.out, "before") << test.script;
    EXPECT_TRUE(run.HasErrorContaining(std::string(test.error) + " (row="))
        << test.script << ": " << (run.errors.empty() ? "" : run.errors.back());
    EXPECT_EQ(RunText(script, "'fine'").out, "fine");
}

inline std::map<std::string, std::string> UsageTexts()
{
    CScript script;
    CRows rows;
    script.ListFunctions(rows);
    std::map<std::string, std::string> usage;
    for (unsigned k = 0; k < rows.count; ++k)
        usage[CString(rows.data[k]["function"]).c_str()] = CString(rows.data[k]["description"]).c_str();
    return usage;
}
