#include "common/crypto/CountryCodes.h"

#include "common/base/CString.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace
{
// "AF AFG" lines from Debian's iso-codes: the current ISO 3166-1 list, or with withdrawn set
// the withdrawn countries of ISO 3166-3 that still had both codes.
std::set<std::string> IsoPairs(bool withdrawn)
{
    const std::string script =
        withdrawn ? "import json\n"
                    "for c in json.load(open('/usr/share/iso-codes/json/iso_3166-3.json'))['3166-3']:\n"
                    "    if 'alpha_2' in c: print(c['alpha_2'], c['alpha_3'])\n"
                  : "import json\n"
                    "for c in json.load(open('/usr/share/iso-codes/json/iso_3166-1.json'))['3166-1']:\n"
                    "    print(c['alpha_2'], c['alpha_3'])\n";
    std::set<std::string> pairs;
    FILE* pipe = popen(("/usr/bin/python3 -c \"" + script + "\"").c_str(), "r");
    if (!pipe)
        return pairs;
    char line[64];
    while (std::fgets(line, sizeof line, pipe))
    {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        pairs.insert(text);
    }
    pclose(pipe);
    return pairs;
}

std::string Text(const CString& s)
{
    return s.c_str();
}
} // namespace

TEST(CountryCodesTest, TableIsTheIsoListWithNetherlandsAntillesAndWithoutTheirSuccessors)
{
    std::set<std::string> expected = IsoPairs(false);
    ASSERT_EQ(expected.size(), 249u) << "iso-codes JSON not readable";
    // The table predates the split of the Netherlands Antilles into BQ, CW and SX.
    EXPECT_EQ(expected.erase("BQ BES") + expected.erase("CW CUW") + expected.erase("SX SXM"), 3u);
    const std::set<std::string> withdrawn = IsoPairs(true);
    ASSERT_TRUE(withdrawn.count("AN ANT"));
    expected.insert("AN ANT");

    std::set<std::string> table;
    for (int i = 0; i < kCountryCount; ++i)
    {
        const std::string pair = Text(GetCountryAlpha2(i)) + " " + Text(GetCountryAlpha3(i));
        EXPECT_TRUE(table.insert(pair).second) << "duplicate " << pair;
        // Each code finds its own row: no code appears twice.
        EXPECT_EQ(GetCountryIndex(GetCountryAlpha2(i)), i) << pair;
        EXPECT_EQ(GetCountryIndex(GetCountryAlpha3(i)), i) << pair;
    }
    EXPECT_EQ(table, expected);
    EXPECT_EQ(Text(GetCountryAlpha2(kCountryCount)), "");
    EXPECT_EQ(Text(GetCountryAlpha3(kCountryCount)), "");
}

TEST(CountryCodesTest, ConvertsBetweenTwoAndThreeLetterCodes)
{
    struct
    {
        const char* in;
        const char* alpha2;
        const char* alpha3;
    } const cases[] = {
        {"FIN", "FI", "FIN"}, {"fin", "", "fin"}, {"XX", "XX", ""},   {"ABCD", "", ""},
        {"GB", "GB", "GBR"},  {"ABC", "", "ABC"}, {"", "", ""},       {"D", "", ""},
        {"ANT", "AN", "ANT"}, {"CW", "CW", ""},   {"CUW", "", "CUW"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Text(GetCountryAlpha2(CString(c.in))), c.alpha2) << c.in;
        EXPECT_EQ(Text(GetCountryAlpha3(CString(c.in))), c.alpha3) << c.in;
    }
}

TEST(CountryCodesTest, IndexIsTheTablePosition)
{
    struct
    {
        const char* code;
        int index;
    } const cases[] = {
        {"AF", 0}, {"AFG", 0}, {"ZWE", 246}, {"ZW", 246}, {"FI", 75},
        {"CW", -1}, {"", -1}, {"fi", -1}, {"FINX", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetCountryIndex(CString(c.code)), c.index) << c.code;
}

TEST(CountryCodesTest, NegativeIndexGivesFiInBothForms)
{
    EXPECT_EQ(Text(GetCountryAlpha2(-1)), "FI");
    EXPECT_EQ(Text(GetCountryAlpha3(-1)), "FI");
    EXPECT_EQ(Text(GetCountryAlpha2(-247)), "FI");
    EXPECT_EQ(Text(GetCountryAlpha3(-247)), "FI");
    EXPECT_EQ(Text(GetCountryAlpha2(0)), "AF");
    EXPECT_EQ(Text(GetCountryAlpha3(0)), "AFG");
}

TEST(CountryCodesTest, KeepsTheOrderStoredNationalityNumbersRelyOn)
{
    // Every two-letter code in row order; a stored nationality number is its row.
    const char* const order =
        "AFAXALDZASADAOAIAQAGARAMAWAUATAZBSBHBDBBBYBEBZBJBMBTBOBABWBVBRVGIOBNBGBFBIKHCMCA"
        "CVKYCFTDCLCNHKMOCXCCCOKMCGCDCKCRCIHRCUCYCZDKDJDMDOECEGSVGQEREEETFKFOFJFIFRGFPFTF"
        "GAGMGEDEGHGIGRGLGDGPGUGTGGGNGWGYHTHMVAHNHUISINIDIRIQIEIMILITJMJPJEJOKZKEKIKPKRKW"
        "KGLALVLBLSLRLYLILTLUMKMGMWMYMVMLMTMHMQMRMUYTMXFMMDMCMNMEMSMAMZMMNANRNPNLANNCNZNI"
        "NENGNUNFMPNOOMPKPWPSPAPGPYPEPHPNPLPTPRQARERORURWBLSHKNLCMFPMVCWSSMSTSASNRSSCSLSG"
        "SKSISBSOZAGSSSESLKSDSRSJSZSECHSYTWTJTZTHTLTGTKTOTTTNTRTMTCTVUGUAAEGBUSUMUYUZVUVE"
        "VNVIWFEHYEZMZW";
    std::string table;
    for (int i = 0; i < kCountryCount; ++i)
        table += Text(GetCountryAlpha2(i));
    EXPECT_EQ(table, order);
    struct
    {
        const char* code;
        int index;
    } const rows[] = {
        {"ANT", 156}, {"SSD", 206}, {"GBR", 233}, {"USA", 234}, {"SRB", 196}, {"MNE", 147},
    };
    for (const auto& r : rows)
        EXPECT_EQ(GetCountryIndex(CString(r.code)), r.index) << r.code;
}
