#include "common/script/CScriptHtml.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"
#include "common/web/CWebSession.h"
#include "tests/script/ScriptRun.h"

#include <gtest/gtest.h>

namespace
{
struct SPageCase
{
    const char* name;
    const char* script;
    const char* expected;
};

const SPageCase kPages[] = {
    {"WorkedExample", "page [ LINK(href='web/a.css') { } ] (class=\"bg-light\") { div(id=7) { \"Hello\" } }",
     "<!DOCTYPE html>\n<html><head><LINK href=\"web/a.css\"></LINK></head><body class=\"bg-light\"><div "
     "id=\"7\">Hello</div></body></html>"},
    {"EmptyPage", "page(){}", "<!DOCTYPE html>\n<html><head></head><body></body></html>"},
    {"HeadTextUnchanged", "page['<meta charset=\"UTF-8\">'](){}",
     "<!DOCTYPE html>\n<html><head><meta charset=\"UTF-8\"></head><body></body></html>"},
    {"QuotesInAttributeBecomeSingle", "page(){ p(title='say \"hi\"'){} }",
     "<!DOCTYPE html>\n<html><head></head><body><p title=\"say 'hi'\"></p></body></html>"},
    {"BareEmptyAndValuedAttributes", "page(){ td(disabled, alt='', colspan=2){} }",
     "<!DOCTYPE html>\n<html><head></head><body><td disabled alt colspan=\"2\"></td></body></html>"},
    {"FunctionRunsWhereCalled", "menu(){ 'M' } page(){ menu() }",
     "<!DOCTYPE html>\n<html><head></head><body>M</body></html>"},
    {"ElementsWithoutPage", "menu(){ div(){ 'x' } } menu()", "<div>x</div>"},
    {"TopLevelElementIsADefinition", "div(){ 'x' }", ""},
    {"AsyncInsidePageIsAnElement", "page(){ async(){ 'a' } }",
     "<!DOCTYPE html>\n<html><head></head><body><async>a</async></body></html>"},
    {"SecondDocumentInsidePage", "page(){ page(){ 'b' } }",
     "<!DOCTYPE html>\n<html><head></head><body><!DOCTYPE html>\n<html><head></head><body>b</body></html></body></html>"},
    {"NamesKeepTheirCase", "page(){ DiV(){ 'c' } }",
     "<!DOCTYPE html>\n<html><head></head><body><DiV>c</DiV></body></html>"},
    {"NestedElementsAndMarkupUnescaped", "page(){ table(){ tr(){ td(){ '<b>&</b>' } } } }",
     "<!DOCTYPE html>\n<html><head></head><body><table><tr><td><b>&</b></td></tr></table></body></html>"},
};

class CScriptHtmlPageTest : public ::testing::TestWithParam<SPageCase>
{
};

TEST_P(CScriptHtmlPageTest, WritesTheDocumentByteForByte)
{
    CScriptHtml script;
    const SScriptRun run = RunText(script, GetParam().script);
    ASSERT_TRUE(run.loaded);
    EXPECT_TRUE(run.ok);
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_EQ(run.out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Pages, CScriptHtmlPageTest, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<SPageCase>& info) { return std::string(info.param.name); });

TEST(CScriptHtmlTest, TopLevelAsyncRegistersItsPartAndWritesNothing)
{
    CScriptHtml script;
    const SScriptRun run = RunText(script, "async(){ 'first' } async(){ 'second' } 'x'");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.out, "x");
    ASSERT_TRUE(script.IsAsync());
    ASSERT_NE(script.GetAsyncScript(), nullptr);
    // The second definition replaced the first.
    CScriptHtml part;
    part.SetTree(script.GetAsyncScript()->Clone(true));
    const SScriptRun async = RunLoaded(part);
    EXPECT_EQ(async.out, "second");
}

TEST(CScriptHtmlTest, PageWithoutAsyncIsNotAsync)
{
    CScriptHtml script;
    RunText(script, "page(){ 'p' }");
    EXPECT_FALSE(script.IsAsync());
    EXPECT_EQ(script.GetAsyncScript(), nullptr);
}

TEST(CScriptHtmlTest, UnknownNameIsNotDefined)
{
    CScriptHtml script;
    const SScriptRun run = RunText(script, "page(){ nosuchthing(1) }");
    EXPECT_TRUE(run.HasErrorContaining("Function 'nosuchthing' not defined"));
}

TEST(CScriptHtmlTest, HelpFillsTheSessionDatasetInKeyOrder)
{
    CWebSession session(CString("helpsession"));
    CScriptHtml script;
    script.SetSession(&session);
    const SScriptRun run = RunText(script, "help()");
    ASSERT_TRUE(run.ok) << (run.errors.empty() ? "" : run.errors.front());
    CRows* rows = session.datasets.Find(CString("help"));
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(run.out, std::to_string(rows->GetCount()));

    CRows base;
    CScript plain;
    plain.ListFunctions(base);
    const char* const order[] = {"pop", "help", "push", "sort", "column", "httpGet", "httpPost", "rowcount",
                                 "appendRow", "deleteRow", "setColumn", "urlDecode", "urlEncode", "getSession",
                                 "setSession", "columncount", "closeSession", "getSessionId", "json2dataset",
                                 "datasetToHtml", "datasetToJson", "deleteDataset", "getColumnType", "jsonDeepParse",
                                 "jsonToDataset", "percentDecode", "percentEncode", "getSocketCount", "getThreadCount",
                                 "getSessionCount", "getHttpDataCount", "showAllVariables", "getWebSocketCount",
                                 "selectNationality", "getWsReceivedCount", "countSessionVariable",
                                 "getWsTransmittedCount"};
    const unsigned own = sizeof order / sizeof order[0];
    ASSERT_EQ(rows->GetCount(), base.GetCount() + 2 + own);
    CRow row;
    for (unsigned k = 0; k < base.GetCount(); ++k)
    {
        ASSERT_TRUE(rows->GetRow(int(k), row));
        EXPECT_EQ(std::string(row["module"].toString().c_str()), "CScript");
    }
    ASSERT_TRUE(rows->GetRow(int(base.GetCount()), row));
    EXPECT_EQ(std::string(row["function"].toString().c_str()), "page");
    EXPECT_EQ(std::string(row["module"].toString().c_str()), "CScriptHtml");
    ASSERT_TRUE(rows->GetRow(int(base.GetCount() + 1), row));
    EXPECT_EQ(std::string(row["function"].toString().c_str()), "async");
    for (unsigned k = 0; k < own; ++k)
    {
        ASSERT_TRUE(rows->GetRow(int(base.GetCount() + 2 + k), row));
        EXPECT_EQ(std::string(row["function"].toString().c_str()), order[k]);
        EXPECT_EQ(std::string(row["module"].toString().c_str()), "CScriptHtml");
        const std::string description = row["description"].toString().c_str();
        ASSERT_FALSE(description.empty());
        EXPECT_EQ(description.back(), '\n');
    }
    ASSERT_TRUE(rows->GetRow(int(base.GetCount() + 3), row));
    EXPECT_EQ(std::string(row["description"].toString().c_str()),
              "help(); Generate help into 'help' dataset. Columns are 'function' and 'description'.\n");
}

TEST(CScriptHtmlTest, HelpWithoutSessionIsAnError)
{
    CScriptHtml script;
    const SScriptRun run = RunText(script, "help()");
    EXPECT_TRUE(run.HasErrorContaining("help(); No web session"));
}

TEST(CScriptHtmlTest, ElementCounterNamesEachRenderedElement)
{
    CScriptHtml script;
    // Every element gets its own frame; the page's variables stay visible inside them.
    const SScriptRun run = RunText(script, "$v = 'q'; page(){ b(){ $v } i(){ $v } }");
    EXPECT_EQ(run.out, "<!DOCTYPE html>\n<html><head></head><body><b>q</b><i>q</i></body></html>");
}
} // namespace
