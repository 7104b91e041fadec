// The competitor registry's answers read into a competitor. The answers are written by
// Python's json module, so escapes, numbers and nulls come as an independent writer makes them.

#include "common/base/CByteArray.h"
#include "common/race/CDriver.h"
#include "tests/base/TestBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// json.dumps of a Python literal, without its line end.
std::string PythonJson(const std::string& literal)
{
    std::string out =
        CommandOutput("/usr/bin/python3 -c 'import json,sys; sys.stdout.write(json.dumps(" + literal + "))'");
    return out;
}

CByteArray Bytes(const std::string& text)
{
    return CByteArray(text.data(), static_cast<unsigned>(text.size()));
}

std::string Text(const CString& text)
{
    const CByteArray bytes = text.toByteArray(0);
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

CDriver Filled()
{
    CDriver driver;
    driver.uid = CString("77");
    driver.club = CString("Club");
    driver.firstname = CString("Old");
    driver.surname = CString("Name");
    driver.regid = CString("old-id");
    return driver;
}
} // namespace

TEST(CDriverJsonTest, ReadsEveryRegistryKeyIntoItsField)
{
    const std::string answer = PythonJson(
        "{\"user_id\": \"R-12\", \"email\": \"a&b@example.org\", \"first\": \"J\\u00fcrgen\","
        " \"last\": \"O\\u0027Neil \\\"Jr\\\"\", \"nationality\": \"DE\", \"class\": \"Rotax Max\","
        " \"number\": \"12\", \"transponder\": \"1234567\", \"extra\": [1, 2]}");
    ASSERT_FALSE(answer.empty()) << "python3 is needed";
    CDriver driver = Filled();
    ASSERT_TRUE(driver.FromJson(Bytes(answer)));
    EXPECT_EQ(Text(driver.regid), "R-12");
    EXPECT_EQ(Text(driver.email), "a&b@example.org");
    EXPECT_EQ(Text(driver.firstname), "J\xc3\xbcrgen");
    EXPECT_EQ(Text(driver.surname), "O'Neil \"Jr\"");
    EXPECT_EQ(Text(driver.nationality), "DE");
    EXPECT_EQ(Text(driver.classname), "Rotax Max");
    EXPECT_EQ(Text(driver.number), "12");
    EXPECT_EQ(Text(driver.transponder_1), "1234567");
    // Fields the registry does not carry stay as they were.
    EXPECT_EQ(Text(driver.uid), "77");
    EXPECT_EQ(Text(driver.club), "Club");
}

TEST(CDriverJsonTest, NumbersArriveAsTheirText)
{
    const std::string answer = PythonJson("{\"user_id\": 4711, \"number\": 7, \"transponder\": 9876543}");
    CDriver driver;
    ASSERT_TRUE(driver.FromJson(Bytes(answer)));
    EXPECT_EQ(Text(driver.regid), "4711");
    EXPECT_EQ(Text(driver.number), "7");
    EXPECT_EQ(Text(driver.transponder_1), "9876543");
}

TEST(CDriverJsonTest, NullAndAbsentKeysEmptyTheirFields)
{
    // None is written as the literal null; the registry may also send the word as a text.
    const std::string answer = PythonJson("{\"user_id\": \"5\", \"first\": None, \"last\": \"null\"}");
    CDriver driver = Filled();
    driver.email = CString("kept@nowhere");
    ASSERT_TRUE(driver.FromJson(Bytes(answer)));
    EXPECT_EQ(Text(driver.regid), "5");
    EXPECT_TRUE(driver.firstname.IsEmpty());
    EXPECT_TRUE(driver.surname.IsEmpty());
    EXPECT_TRUE(driver.email.IsEmpty());
}

TEST(CDriverJsonTest, AnAnswerWithoutIdFillsTheOthersAndIsNotFound)
{
    struct SCase
    {
        const char* literal;
    } cases[] = {
        {"{\"email\": \"x@y.z\", \"first\": \"Ann\"}"},
        {"{\"user_id\": \"\", \"email\": \"x@y.z\", \"first\": \"Ann\"}"},
        {"{\"user_id\": None, \"email\": \"x@y.z\", \"first\": \"Ann\"}"},
    };
    for (const SCase& c : cases)
    {
        CDriver driver = Filled();
        EXPECT_FALSE(driver.FromJson(Bytes(PythonJson(c.literal)))) << c.literal;
        EXPECT_TRUE(driver.regid.IsEmpty()) << c.literal;
        EXPECT_EQ(Text(driver.email), "x@y.z") << c.literal;
        EXPECT_EQ(Text(driver.firstname), "Ann") << c.literal;
    }
}

TEST(CDriverJsonTest, TextThatIsNotJsonLeavesTheCompetitorUnchanged)
{
    for (const char* reply : {"", "{\"user_id\": \"1\"", "<html>error</html>"})
    {
        CDriver driver = Filled();
        EXPECT_FALSE(driver.FromJson(Bytes(reply))) << reply;
        EXPECT_EQ(Text(driver.regid), "old-id") << reply;
        EXPECT_EQ(Text(driver.firstname), "Old") << reply;
        EXPECT_EQ(Text(driver.surname), "Name") << reply;
    }
}
