/*
 * Pins the table of nationality codes and the process-wide default nationality, including reads of
 * the default while another thread replaces it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "common/base/CStringArray.h"
#include "common/database/Nationality.h"

namespace {

std::string Str(const CString& text)
{
    return std::string(text.c_str());
}

}  // namespace

TEST(NationalityTest, CodesOfTheCountryTable)
{
    const CStringArray codes = GetNationalityCodes();
    ASSERT_EQ(247u, codes.count);
    EXPECT_EQ("AF", Str(codes.data[0]));
    EXPECT_EQ("AX", Str(codes.data[1]));
    EXPECT_EQ("ZW", Str(codes.data[246]));
    // Starting at -1 makes a missing code fail the neighbour checks below: with none found, nl + 1
    // is 0 but an is -1.
    int nl = -1, an = -1, nc = -1;
    for (unsigned i = 0; i < codes.count; ++i)
    {
        EXPECT_EQ(2, codes.data[i].Length()) << i;
        if (codes.data[i] == CString("NL"))
            nl = int(i);
        if (codes.data[i] == CString("AN"))
            an = int(i);
        if (codes.data[i] == CString("NC"))
            nc = int(i);
        EXPECT_FALSE(codes.data[i] == CString("CW") || codes.data[i] == CString("SX") ||
                     codes.data[i] == CString("BQ"));
    }
    EXPECT_EQ(nl + 1, an);
    EXPECT_EQ(an + 1, nc);
}

TEST(NationalityTest, DefaultStartsEmptyAndIsReplaced)
{
    EXPECT_EQ("", Str(GetDefaultNationality()));
    SetDefaultNationality(CString("FI"));
    EXPECT_EQ("FI", Str(GetDefaultNationality()));
    // The default outlives the test, so it is put back to empty for the others.
    SetDefaultNationality(CString());
    EXPECT_EQ("", Str(GetDefaultNationality()));
}

TEST(NationalityTest, ConcurrentReadersSeeWholeCodes)
{
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread writer([&] {
        // The two codes differ in length and letters, so a mixed read would match neither.
        for (int i = 0; i < 2000; ++i)
            SetDefaultNationality(CString(i % 2 ? "FI" : "SWE"));
        stop = true;
    });
    std::thread reader([&] {
        while (!stop)
        {
            const std::string code = Str(GetDefaultNationality());
            // Empty is allowed because the reader may run before the first write.
            if (!(code == "FI" || code == "SWE" || code.empty()))
                ++torn;
        }
    });
    writer.join();
    reader.join();
    EXPECT_EQ(0, torn.load());
    SetDefaultNationality(CString());
}
