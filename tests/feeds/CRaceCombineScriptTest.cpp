// The user script of a race combination: what it is given ($races, in_0, in_1, ..., out),
// what its out rows become, how its failures show, that a script that never ends is stopped,
// and the example script against runs of the race engine, checked with a model of the
// example's rule computed here from the runs' result rows.

#include "common/feeds/CRaceCombineScript.h"
#include "common/feeds/CRaceScript.h"
#include "common/race/CRaceCombiner.h"
#include "common/web/CWebSession.h"
#include "tests/race/CombineRuns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{

using combine::SRun;

class CRaceCombineScriptTest : public ::testing::Test
{
protected:
    // Loads the runs as stored rows and selects the user script method. The order of the list
    // decides the names a script sees: the first run is in_0, the next in_1.
    void Read(const std::vector<const SRun*>& runs)
    {
        // A fresh combiner, so that a test which reads several sets of runs in a loop does not
        // carry records from one to the next.
        combiner = CRaceCombiner();
        CRows rows;
        for (const SRun* run : runs)
            rows.AppendCopy(combine::Stored(*run));
        int failed = 0;
        // ASSERT_TRUE needs a function returning void. When it fails it leaves Read only, not the
        // test that called it.
        ASSERT_TRUE(combiner.ReadRuns(rows, failed));
        CRaceCombiner::SOptions options;
        options.method = CRaceCombiner::UserScript;
        options.group = "Juniors";
        combiner.ApplyOptions(options);
    }
    // The default limit of 20 seconds is there to end a script that hangs; the test of the limit
    // passes its own.
    CRaceCombineScript::SResult Run(const std::string& text, unsigned limitMs = 20000)
    {
        return CRaceCombineScript::Run(combiner, session, CString(text.c_str()), limitMs, &none, &none);
    }
    // Keeps the order of the combined records, so comparing the list checks the order as well as
    // the content.
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (unsigned k = 0; k < combiner.Records().count; ++k)
            names.push_back(combiner.Records().data[k].competitor.surname.c_str());
        return names;
    }
    // Joins the error lines, so a test can search them without knowing which line holds the text,
    // and can print them all when it fails.
    static std::string Errors(const CRaceCombineScript::SResult& result)
    {
        std::string text;
        for (unsigned k = 0; k < result.errors.count; ++k)
            text += std::string(result.errors.data[k].c_str()) + "\n";
        return text;
    }

    CRaceCombiner combiner;
    // Lives as long as the test, so its datasets can still be read after Run has returned.
    CWebSession session{CString()};
    const CString none;
};

TEST_F(CRaceCombineScriptTest, AnEmptyScriptGivesNoRecordsAndSaysWhy)
{
    Read({&combine::Heat1, &combine::Heat2});
    // A script of blanks and line ends alone counts as no script, and both texts must leave the
    // combiner without records.
    for (const char* text : {"", " \n\t"})
    {
        const CRaceCombineScript::SResult result = Run(text);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(std::string::npos, Errors(result).find("No user script is stored")) << Errors(result);
        EXPECT_EQ(0u, combiner.Records().count);
    }
}

TEST_F(CRaceCombineScriptTest, SeesTheRunCountTheRunsAndAnOutWithTheFirstRunsHeader)
{
    Read({&combine::Heat1, &combine::Heat2});
    // Expressions written one after another are joined into the output. At the start, out has no
    // rows but as many columns as in_0, so a script can append to it at once.
    const CRaceCombineScript::SResult result =
        Run("$races '|' rowcount('in_0') '|' rowcount('in_1') '|' rowcount('out') '|' "
            "column('in_1', 0, 'surname') '|' column('in_0', 2, 'surname') '|' "
            "columncount('out') == columncount('in_0')");
    ASSERT_TRUE(result.ok) << Errors(result);
    // Rows in each run's stored order.
    EXPECT_EQ("2|3|2|0|EK|Gren|true", std::string(result.output.c_str()));
}

TEST_F(CRaceCombineScriptTest, ARunWithoutRecordsIsOneEmptyRow)
{
    Read({&combine::Empty, &combine::Heat1});
    // An empty run is not an empty dataset: in_0 has one row with no columns. The header of out
    // comes from in_0 and so has no columns either, although in_1 holds three real records. A
    // script that loops over the rows has to expect such a row.
    const CRaceCombineScript::SResult result =
        Run("rowcount('in_0') '|' columncount('in_0') '|' columncount('out') '|' rowcount('in_1')");
    ASSERT_TRUE(result.ok) << Errors(result);
    EXPECT_EQ("1|0|0|3", std::string(result.output.c_str()));
}

TEST_F(CRaceCombineScriptTest, OutRowsBecomeTheRecordsInTheirOrder)
{
    Read({&combine::Heat1, &combine::Heat2});
    // Row 1 of in_1 is Hed, row 2 of in_0 is Gren and row 0 is Ek. The records follow the order of
    // appending; they are not sorted by time or by run.
    const CRaceCombineScript::SResult result =
        Run("appendRow('out', 'in_1', 1); appendRow('out', 'in_0', 2); "
            "appendRow('out', 'in_0', 0); 'three rows'");
    ASSERT_TRUE(result.ok) << Errors(result);
    EXPECT_EQ("three rows", std::string(result.output.c_str()));
    EXPECT_EQ((std::vector<std::string>{"Hed", "Gren", "Ek"}), Names());
}

TEST_F(CRaceCombineScriptTest, EmptiesTheSessionBeforeEachPreparation)
{
    Read({&combine::Heat1});
    session.variables[CString("left")] = CVariant(CString("over"));
    // With one run only in_0 is created, so in_5 can disappear only by clearing the session, never
    // by being overwritten.
    session.datasets[CString("in_5")] = CRows();
    // Create prepares the session and the script without running it, and the caller owns the
    // script.
    std::unique_ptr<CRaceScript> script(CRaceCombineScript::Create(combiner, session, &none, &none));
    EXPECT_EQ(nullptr, session.variables.Find(CString("left")));
    EXPECT_EQ(nullptr, session.datasets.Find(CString("in_5")));
    EXPECT_NE(nullptr, session.datasets.Find(CString("in_0")));
    EXPECT_NE(nullptr, session.datasets.Find(CString("out")));
    // The addresses are compared: the script works on the combiner's own race state, not on a
    // copy, so the combiner has to outlive the script.
    EXPECT_EQ(&combiner.Combined(), script->GetRaceState());
    EXPECT_EQ(nullptr, script->GetConnection());
}

struct SFailure
{
    const char* what;
    const char* script;
    const char* error; // a part of one error line
};

class CRaceCombineScriptFailures : public CRaceCombineScriptTest,
                                   public ::testing::WithParamInterface<SFailure>
{
};

TEST_P(CRaceCombineScriptFailures, FailWithTheirErrorAndNoRecords)
{
    Read({&combine::Heat1, &combine::Heat2});
    const CRaceCombineScript::SResult result = Run(GetParam().script);
    EXPECT_FALSE(result.ok);
    // A script that fails by itself must not be reported as stopped, which is kept for the time
    // limit.
    EXPECT_FALSE(result.stopped);
    EXPECT_NE(std::string::npos, Errors(result).find(GetParam().error)) << Errors(result);
    // The scripts that get as far as running append a row before they fail, so this checks that a
    // half-filled out does not become records.
    EXPECT_EQ(0u, combiner.Records().count);
}

// The last argument makes the what text part of the test's name, so each has to be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    UserScripts, CRaceCombineScriptFailures,
    ::testing::Values(SFailure{"DoesNotParse", "appendRow('out', 'in_0', 0); }", "unexpectedToken"},
                      SFailure{"CallsAFunctionThatIsNotDefined",
                               "appendRow('out', 'in_0', 0); nosuch(1); 'x'",
                               "Function 'nosuch' not defined"},
                      SFailure{"FailsWhileRunning", "appendRow('out', 'in_0', 0); if (word = 1) { 'x' }",
                               "if(condition) evaluation failed"}),
    [](const ::testing::TestParamInfo<SFailure>& info) { return std::string(info.param.what); });

TEST_F(CRaceCombineScriptTest, AScriptThatNeverEndsIsStoppedAtItsLimit)
{
    Read({&combine::Heat1});
    const auto started = std::chrono::steady_clock::now();
    // The row is appended before the endless loop, so the check for no records below shows that
    // what a stopped script had already done is dropped. The limit is 300 ms.
    const CRaceCombineScript::SResult result = Run("appendRow('out', 'in_0', 0); while (1) { $i++; }", 300);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(0u, combiner.Records().count);
    // Much wider than the limit on purpose: it shows that the script was ended, not how exactly
    // the limit was met, so a slow machine does not fail it.
    EXPECT_LT(took, std::chrono::seconds(20));
}

// ---- The example script ----

struct SModelRow
{
    std::string uid;
    std::string surname;
    // False only for the single blank row that stands for a run without records.
    bool named;
    long long best;
    long long second;
    long long time;
};

long long TimeValue(const SModelRow& row)
{
    // Ek's 45000 and 47000 give 92000. Rows the model adds itself have both laps at 0, so their
    // time counts instead; that is how a charge gets through this function.
    const long long sum = row.best + row.second;
    return sum > 0 ? sum : row.time;
}

long long Largest(const std::vector<SModelRow>& rows)
{
    // Starting from 0 makes the largest of no rows, or of the blank row alone, 0.
    long long largest = 0;
    for (const SModelRow& row : rows)
        largest = std::max(largest, std::llabs(TimeValue(row)));
    return largest;
}

int FindUid(const std::vector<SModelRow>& rows, const std::string& uid)
{
    for (size_t k = 0; k < rows.size(); ++k)
        if (rows[k].named && rows[k].uid == uid)
            return static_cast<int>(k);
    return -1;
}

// The example's rule on the runs' result rows.
std::vector<SModelRow> ExampleModel(CRaceCombiner& combiner)
{
    std::vector<std::vector<SModelRow>> runs;
    for (unsigned i = 0; i < combiner.RunCount(); ++i)
    {
        CRows rows = combiner.Run(i).toRows(0);
        std::vector<SModelRow> model;
        for (unsigned k = 0; k < rows.GetCount(); ++k)
        {
            CRow& row = rows.data[k];
            model.push_back({row["uid"].toString().c_str(), row["surname"].toString().c_str(), true,
                             static_cast<long long>(row["bestlaptime"].toUInt64()),
                             static_cast<long long>(row["secondbestlaptime"].toUInt64()),
                             std::stoll(row["time"].toString().c_str())});
        }
        // Mirrors what the script is given for an empty run: one row without values.
        if (model.empty())
            model.push_back({"", "", false, 0, 0, 0});
        runs.push_back(model);
    }
    std::vector<SModelRow> out;
    for (size_t i = 0; i < runs.size(); ++i)
    {
        // A reference, because the rows added for missing competitors must be seen by the second
        // loop.
        std::vector<SModelRow>& run = runs[i];
        if (i > 0)
        {
            // Taken before any row is added, so every missing competitor is charged the same. The
            // first run is left out, as nobody can be missing from it yet. For heat 2 this is
            // 94350 + 5000 = 99350; for an empty run it is 5000.
            const long long missing = Largest(run) + 5000;
            for (const SModelRow& row : out)
                if (FindUid(run, row.uid) < 0)
                    run.push_back({row.uid, row.surname, true, 0, 0, missing});
        }
        // Taken again after the missing were added, so their charge counts. With anyone missing
        // from heat 2 it is 99350 and no longer 94350, and that is what a newcomer pays on top of
        // his own value and 5000.
        const long long largest = Largest(run);
        for (const SModelRow& row : run)
        {
            if (!row.named)
                continue;
            const long long value = TimeValue(row);
            // Looks in out as it grows, so a newcomer added by this same loop is found if his uid
            // comes again in the run. In the first run there is no look-up and every row is added.
            const int at = i == 0 ? -1 : FindUid(out, row.uid);
            if (i == 0)
                out.push_back({row.uid, row.surname, true, 0, 0, value});
            else if (at < 0)
                out.push_back({row.uid, row.surname, true, 0, 0, value + 5000 + largest});
            else
                out[static_cast<size_t>(at)].time += value;
        }
    }
    // Stable, so equal times keep the order in which the competitors came into out.
    std::stable_sort(out.begin(), out.end(),
                     [](const SModelRow& a, const SModelRow& b) { return a.time < b.time; });
    return out;
}

TEST_F(CRaceCombineScriptTest, TheExampleSumsTheTwoBestLapsAndChargesTheMissing)
{
    const CString example = CRaceCombineScript::ExampleScript();
    ASSERT_TRUE(example.Contains(CString("help.script")));
    ASSERT_TRUE(example.Contains(CString("in_0")));
    // One line of the standard alphabet.
    const std::string base64 = CRaceCombineScript::kExampleBase64;
    EXPECT_EQ(std::string::npos,
              base64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="));
    struct SExampleCase
    {
        std::vector<const SRun*> runs;
        std::vector<std::string> surnames; // written by hand, checked against the model too
    };
    // The cases cover an empty run in the middle, competitors who differ between runs, an empty
    // run first, so that everyone in the next is a newcomer, and a single run that is only sorted.
    // A competitor keeps the surname of the run that brought him in: Ek in the first case, though
    // heat 2 writes EK.
    const SExampleCase cases[] = {
        {{&combine::Heat1, &combine::Empty, &combine::Heat2}, {"Gren", "Hed", "Ek", "Falk"}},
        {{&combine::Heat1, &combine::Heat3}, {"Ilo", "Gren", "Falk", "Ek"}},
        {{&combine::Empty, &combine::Heat5}, {"ek", "Ilo"}},
        {{&combine::Heat2}, {"Hed", "EK"}},
    };
    for (const SExampleCase& c : cases)
    {
        Read(c.runs);
        const std::vector<SModelRow> model = ExampleModel(combiner);
        const CRaceCombineScript::SResult result = Run(example.c_str());
        ASSERT_TRUE(result.ok) << Errors(result);
        EXPECT_EQ("Records: " + std::to_string(model.size()), std::string(result.output.c_str()));
        // Points into the session, which the next Run empties, so it is looked up anew for each
        // case.
        CRows* out = session.datasets.Find(CString("out"));
        ASSERT_NE(nullptr, out);
        // Has to stop the test on a difference, because the loop below uses the same index for
        // both lists.
        ASSERT_EQ(model.size(), out->GetCount());
        std::vector<std::string> surnames;
        for (unsigned k = 0; k < out->GetCount(); ++k)
        {
            CRow& row = out->data[k];
            surnames.push_back(row["surname"].toString().c_str());
            EXPECT_EQ(model[k].surname, surnames.back());
            EXPECT_EQ(model[k].time, std::stoll(row["time"].toString().c_str())) << model[k].surname;
            // Positions in out count from 0.
            EXPECT_EQ(k, row["pos"].toUInt()) << model[k].surname;
        }
        // The model and the script could share a mistake in the rule; the surnames written by hand
        // do not depend on either.
        EXPECT_EQ(c.surnames, surnames);
        EXPECT_EQ(model.size(), combiner.Records().count);
    }
}

TEST_F(CRaceCombineScriptTest, TheExampleOfHeatOneEmptyHeatTwoAddsUpAsWorkedOut)
{
    // Heat 1: Ek 45000+47000, Falk 46000+46500, Gren 48000. The empty run charges everyone
    // 0 + 5000. Heat 2: EK (no uid, so Ek) 46850+47500; Falk and Gren missing are charged its
    // largest, 94350, + 5000; Hed is new: 49000 + 5000 + 99350.
    Read({&combine::Heat1, &combine::Empty, &combine::Heat2});
    const CRaceCombineScript::SResult result = Run(CRaceCombineScript::ExampleScript().c_str());
    ASSERT_TRUE(result.ok) << Errors(result);
    CRows* out = session.datasets.Find(CString("out"));
    ASSERT_NE(nullptr, out);
    std::vector<std::pair<std::string, long long>> got;
    for (unsigned k = 0; k < out->GetCount(); ++k)
        got.emplace_back(out->data[k]["surname"].toString().c_str(),
                         std::stoll(out->data[k]["time"].toString().c_str()));
    // In rising order of time: 152350, 153350, 191350 and 196850. Hed pays 99350 where Ek has
    // 94350 of his own, because the charge to Falk and Gren had already raised the largest value
    // of the run.
    const std::vector<std::pair<std::string, long long>> expected = {{"Gren", 48000 + 5000 + 99350},
                                                                     {"Hed", 49000 + 5000 + 99350},
                                                                     {"Ek", 92000 + 5000 + 94350},
                                                                     {"Falk", 92500 + 5000 + 99350}};
    EXPECT_EQ(expected, got);
}

} // namespace
