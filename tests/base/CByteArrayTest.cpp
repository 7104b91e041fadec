#include "common/base/CByteArray.h"
#include "common/base/CString.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

std::vector<unsigned int> CodesOf(const CString& s)
{
    std::vector<unsigned int> v;
    for (int i = 0; i < s.Length(); i++)
        v.push_back(s.GetAt(i).Value());
    return v;
}

std::vector<unsigned char> BytesOf(const CByteArray& a)
{
    return std::vector<unsigned char>(a.data, a.data + a.count);
}

CByteArray ByteArray(std::initializer_list<unsigned char> bytes)
{
    return CByteArray(bytes.begin(), static_cast<unsigned int>(bytes.size()));
}

} // namespace

TEST(CByteArray, ConstructsFromBytesPointersAndText)
{
    EXPECT_EQ(CByteArray().count, 0u);
    EXPECT_EQ(CByteArray(0).count, 0u);
    EXPECT_EQ(CByteArray(7).count, 0u); // misuse: stays empty
    const CByteArray two = ByteArray({1, 2});
    EXPECT_EQ(BytesOf(CByteArray(&two)), (std::vector<unsigned char>{1, 2}));
    EXPECT_EQ(CByteArray(static_cast<const CByteArray*>(nullptr)).count, 0u);
    EXPECT_EQ(CByteArray("xy", 0).count, 0u);
    CByteArray a;
    a = "hi";
    EXPECT_EQ(BytesOf(a), (std::vector<unsigned char>{'h', 'i'}));
    a = static_cast<const char*>(nullptr);
    EXPECT_EQ(a.count, 0u);
    a = &two;
    EXPECT_TRUE(a == two);
    a = static_cast<const CByteArray*>(nullptr);
    EXPECT_EQ(a.count, 0u);
    EXPECT_TRUE(a != two);
    EXPECT_EQ(TextLength(nullptr), 0u);
    EXPECT_EQ(TextLength("abc"), 3u);
}

TEST(CByteArray, SetHexDropsCharactersBelowZeroAndPadsOddCounts)
{
    struct Case
    {
        const char* text;
        std::vector<unsigned char> bytes;
    };
    const Case cases[] = {
        {"0a:ff", {0x00, 0xA0, 0xFF}}, // ':' is kept and counts as 0
        {"0A FF", {0x0A, 0xFF}},
        {"abc", {0x0A, 0xBC}},
        {"de-ad.be/ef", {0xDE, 0xAD, 0xBE, 0xEF}},
        {"zz", {0x00}},
        {"", {}},
        {" ,-", {}},
    };
    for (const auto& c : cases)
    {
        CByteArray a = ByteArray({9, 9, 9, 9, 9});
        a.SetHex(c.text);
        EXPECT_EQ(BytesOf(a), c.bytes) << c.text;
    }
    EXPECT_EQ(HexDigitValue('f'), 15);
    EXPECT_EQ(HexDigitValue('F'), 15);
    EXPECT_EQ(HexDigitValue('g'), 0);
}

TEST(CByteArray, ToStringKeepsInvalidBytesAsLatin1)
{
    const CByteArray broken = ByteArray({0x41, 0xC3, 0x28, 0x42, 0x00, 0x43});
    EXPECT_EQ(CodesOf(broken.toString()), (std::vector<unsigned int>{'A', 0xC3, '(', 'B'}));
    CString out("old");
    EXPECT_EQ(broken.toString(out), 2);
    EXPECT_EQ(CodesOf(out), (std::vector<unsigned int>{'A', 'B'}));

    const CByteArray lines = ByteArray({'a', 0xE2, 0x82, 0xAC, '\r', '\n', 'b'});
    EXPECT_EQ(CodesOf(lines.toString(true)), (std::vector<unsigned int>{'a', 0x20AC}));
    EXPECT_EQ(CodesOf(lines.toString(false)), (std::vector<unsigned int>{'a', 0x20AC, '\r', '\n', 'b'}));
    EXPECT_EQ(CodesOf(ByteArray({0xE2, 0x82}).toString()), (std::vector<unsigned int>{0xE2, 0x82}));
    EXPECT_EQ(CodesOf(ByteArray({0xC0, 0x80, 'a'}).toString()), (std::vector<unsigned int>{}));
}
