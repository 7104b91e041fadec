#include "common/tls/CSecureSocketMessages.h"
#include "tests/tls/TlsTestKit.h"

#include <map>
#include <sstream>
#include <vector>

typedef CSecureSocketMessages M;

namespace
{
// Sets the legacy switch for one test and turns it off again.
class CLegacy
{
public:
    explicit CLegacy(bool on) { M::SetLegacy(on); }
    ~CLegacy() { M::SetLegacy(false); }
};

std::vector<unsigned> Codes(const M::CCipherSuites& list)
{
    return std::vector<unsigned>(list.suites.data, list.suites.data + list.suites.count);
}

M::CCipherSuites ListOf(std::initializer_list<unsigned short> codes)
{
    M::CCipherSuites list;
    for (unsigned short c : codes)
        list.suites.Append(c, 1);
    return list;
}
} // namespace

TEST(TlsVersionTest, WritesAndReadsTheTwoByteForm)
{
    struct
    {
        int code;
        std::vector<unsigned char> wire;
    } cases[] = {{1, {3, 0}}, {2, {3, 1}}, {3, {3, 2}}, {4, {3, 3}}, {5, {3, 3}}};
    for (const auto& c : cases)
    {
        CStream out;
        ASSERT_TRUE(M::CProtocolVersion(c.code).Write(out)) << c.code;
        EXPECT_EQ(BytesOf(out.toByteArray()), c.wire) << c.code;
    }
    for (int code : {0, 6, -1})
    {
        CStream out;
        EXPECT_FALSE(M::CProtocolVersion(code).Write(out));
        EXPECT_EQ(out.toByteArray().count, 0u);
    }
    EXPECT_EQ(M::CProtocolVersion().Get(), 5);
}

TEST(TlsVersionTest, ReadRefusesBadBytesAndKeepsTheValue)
{
    const std::vector<std::vector<unsigned char>> bad = {{3, 4}, {2, 0}, {4, 3}, {3}, {}};
    for (const auto& bytes : bad)
    {
        M::CProtocolVersion v(2);
        CStream in(CByteArray(bytes.data(), unsigned(bytes.size())), 0);
        EXPECT_FALSE(v.Read(in));
        EXPECT_EQ(v.Get(), 2);
    }
    M::CProtocolVersion v;
    CStream in(ByteArray({3, 1}), 0);
    EXPECT_TRUE(v.Read(in));
    EXPECT_EQ(v.Get(), 2);
}

TEST(TlsVersionTest, OnlyTls12And13AreValidWithoutLegacy)
{
    for (bool legacy : {false, true})
    {
        CLegacy scope(legacy);
        for (int code = 0; code <= 6; ++code)
        {
            const bool expected = code >= 1 && code <= 5 && (legacy || code >= 4);
            EXPECT_EQ(M::CProtocolVersion(code).IsValid(), expected) << code << " legacy " << legacy;
        }
    }
}

TEST(TlsCipherSuitesTest, FillFollowsTheKeyTypeAndTheLegacySwitch)
{
    struct
    {
        bool legacy;
        int keyType;
        std::vector<unsigned> codes;
    } cases[] = {
        {false, 0, {0x1302, 0x1301, 0xC030, 0xC02F, 0xC02C, 0xC02B}},
        {false, 1, {0xC030, 0xC02F, 0x1302, 0x1301}},
        {false, 2, {0xC02C, 0xC02B, 0x1302, 0x1301}},
        {false, 3, {}},
        {true, 0, {0x1302, 0x1301, 0xC030, 0xC02F, 0xC028, 0xC027, 0x009D, 0x009C, 0x003D, 0x003C, 0x0035,
                   0x002F, 0x000A, 0x0005, 0x0004, 0xC02C, 0xC02B, 0xC024, 0xC023, 0xC00A, 0xC009}},
        {true,
         1,
         {0xC030, 0xC02F, 0xC028, 0xC027, 0x009D, 0x009C, 0x003D, 0x003C, 0x0035, 0x002F, 0x000A, 0x0005,
          0x0004, 0x1302, 0x1301}},
        {true, 2, {0xC02C, 0xC02B, 0xC024, 0xC023, 0xC00A, 0xC009, 0x1302, 0x1301}},
    };
    for (const auto& c : cases)
    {
        CLegacy scope(c.legacy);
        M::CCipherSuites list;
        list.Init(c.keyType);
        EXPECT_EQ(Codes(list), c.codes) << "legacy " << c.legacy << " key type " << c.keyType;
        EXPECT_EQ(list.keyType, c.keyType);
    }
}

TEST(TlsCipherSuitesTest, AddCipherFiltersByKeyTypeAndAppendsDuplicates)
{
    CLegacy scope(true);
    M::CCipherSuites rsa;
    rsa.keyType = 1;
    EXPECT_FALSE(rsa.AddCipher(0xC02C));
    EXPECT_TRUE(rsa.AddCipher(0x00FF));
    EXPECT_TRUE(rsa.AddCipher(0x1301));
    EXPECT_TRUE(rsa.AddCipher(0x1301));
    EXPECT_FALSE(rsa.AddCipher(0x1303));
    EXPECT_EQ(Codes(rsa), (std::vector<unsigned>{0x00FF, 0x1301, 0x1301}));

    M::SetLegacy(false);
    M::CCipherSuites any;
    EXPECT_FALSE(any.AddCipher(0x002F)); // CBC with RSA key transport
    EXPECT_TRUE(any.AddCipher(0xC02F));
}

TEST(TlsCipherSuitesTest, AssignmentFiltersTheOffersAndKeepsTheTargetsKeyType)
{
    CLegacy scope(true);
    M::CCipherSuites offer = ListOf({0xC02C, 0x1301, 0xC030, 0x0039, 0xC030});
    M::CCipherSuites server;
    server.keyType = 1;
    server = offer;
    EXPECT_EQ(Codes(server), (std::vector<unsigned>{0x1301, 0xC030, 0xC030}));
    EXPECT_EQ(server.keyType, 1);
}

TEST(TlsCipherSuitesTest, SelectWalksTheOfferInItsOwnOrder)
{
    CLegacy scope(true);
    struct
    {
        std::vector<unsigned short> list;
        int version;
        unsigned expected;
    } cases[] = {
        {{0xC02F, 0x1301}, 5, 0x1301},
        {{0x1301, 0xC02F}, 4, 0xC02F},
        {{0x1301}, 4, 0},
        {{0x002F, 0xC030}, 4, 0x002F},
        // Suites of TLS 1.2 only are never chosen for older versions.
        {{0xC030, 0x009C, 0xC027, 0x002F}, 3, 0x002F},
        {{0xC02B, 0xC023, 0xC009}, 2, 0xC009},
        {{0xC02B, 0xC023}, 1, 0},
        {{0x00FF}, 4, 0},
    };
    for (const auto& c : cases)
    {
        M::CCipherSuites list;
        for (unsigned short code : c.list)
            list.suites.Append(code, 1);
        EXPECT_EQ(list.Select(c.version), c.expected) << "version " << c.version;
    }
}

TEST(TlsCipherSuitesTest, ReadsAndWritesTheWireList)
{
    M::CCipherSuites list = ListOf({0x1301, 0xC02F});
    CStream out;
    ASSERT_TRUE(list.Write(out));
    EXPECT_EQ(BytesOf(out.toByteArray()), (std::vector<unsigned char>{0, 4, 0x13, 0x01, 0xC0, 0x2F}));
    M::CCipherSuites back;
    CStream in(out.toByteArray(), 0);
    ASSERT_TRUE(back.Read(in));
    EXPECT_EQ(Codes(back), Codes(list));

    const std::vector<std::vector<unsigned char>> bad = {{0, 3, 0x13, 0x01, 0xC0}, {0, 4, 0x13}, {0}};
    for (const auto& bytes : bad)
    {
        M::CCipherSuites r;
        CStream badIn(CByteArray(bytes.data(), unsigned(bytes.size())), 0);
        EXPECT_FALSE(r.Read(badIn));
    }
}

TEST(TlsCipherSuitesTest, SuiteHashIds)
{
    std::map<unsigned, int> expected = {{0x009C, 102}, {0x1301, 102}, {0x1304, 102}, {0x1305, 102},
                                        {0xC02B, 102}, {0xC02F, 102}, {0x009D, 103}, {0x1302, 103},
                                        {0xC024, 103}, {0xC028, 103}, {0xC02C, 103}, {0xC030, 103}};
    for (unsigned code = 0; code <= 0xFFFF; ++code)
    {
        const auto it = expected.find(code);
        EXPECT_EQ(M::CCipherSuites::GetSuiteHashId(code), it == expected.end() ? 0 : it->second) << code;
    }
}

// The name table against the two references on the machine: tshark's value table and openssl's
// standard names. Codes neither knows are listed by hand below, after checking the registry.
TEST(TlsCipherSuitesTest, NamesMatchTsharkAndOpenssl)
{
    std::map<unsigned, std::string> tshark;
    {
        std::istringstream in(
            CommandOutput("tshark -G values 2>/dev/null | grep -P '^V\\ttls\\.handshake\\.ciphersuite\\t'"));
        std::string line;
        while (std::getline(in, line))
        {
            std::istringstream fields(line);
            std::string kind, field, code, name;
            if (std::getline(fields, kind, '\t') && kind == "V" && std::getline(fields, field, '\t') &&
                field == "tls.handshake.ciphersuite" && std::getline(fields, code, '\t') &&
                std::getline(fields, name))
                tshark[unsigned(std::stoul(code))] = name;
        }
    }
    ASSERT_GT(tshark.size(), 300u) << "tshark is missing (scripts/setup installs it)";
    std::map<unsigned, std::string> openssl;
    {
        std::istringstream in(CommandOutput("openssl ciphers -stdname -V 'ALL:COMPLEMENTOFALL:@SECLEVEL=0'"));
        std::string line;
        while (std::getline(in, line))
        {
            std::istringstream words(line);
            std::string code, dash, name;
            words >> code >> dash >> name;
            if (code.size() == 9 && code[0] == '0')
                openssl[unsigned(std::stoul(code.substr(2, 2), nullptr, 16) << 8 |
                                 std::stoul(code.substr(7, 2), nullptr, 16))] = name;
        }
    }
    ASSERT_GT(openssl.size(), 30u);
    const std::pair<unsigned, unsigned> ranges[] = {{0x0000, 0x001B}, {0x001E, 0x0046}, {0x0067, 0x006D},
                                                    {0x0084, 0x00C5}, {0x00FF, 0x00FF}, {0x1301, 0x1305},
                                                    {0xC001, 0xC0AF}, {0xCC13, 0xCC15}};
    unsigned named = 0;
    for (unsigned code = 0; code <= 0xFFFF; ++code)
    {
        bool inTable = false;
        for (const auto& r : ranges)
            inTable |= code >= r.first && code <= r.second;
        const std::string name = M::CCipherSuites::GetCipherSuiteName(code);
        if (!inTable)
        {
            EXPECT_EQ(name, "UNKNOWN?") << std::hex << code;
            continue;
        }
        ++named;
        ASSERT_TRUE(tshark.count(code)) << std::hex << code;
        EXPECT_EQ(name, tshark[code]) << std::hex << code;
        if (openssl.count(code))
        {
            EXPECT_EQ(name, openssl[code]) << std::hex << code;
        }
    }
    EXPECT_EQ(named, 326u);
    EXPECT_STREQ(M::CCipherSuites::GetCipherSuiteName(0x1303), "TLS_CHACHA20_POLY1305_SHA256");
    EXPECT_STREQ(M::CCipherSuites::GetCipherSuiteName(0x5600), "UNKNOWN?");
    EXPECT_STREQ(M::CCipherSuites::GetCipherSuiteName(0xCCA8), "UNKNOWN?");
}

TEST(TlsSignatureSchemeTest, TableColumns)
{
    struct
    {
        int code;
        bool valid;
        int hash, keyType, curve, kind, algorithm;
    } rows[] = {
        {0x0101, true, 101, 1, 0, 1, 501},    {0x0102, false, 101, 0, 0, 0, 0},
        {0x0201, true, 100, 1, 0, 1, 502},    {0x0202, false, 100, 0, 0, 0, 0},
        {0x0203, true, 100, 2, 0, 0, 507},    {0x0301, true, 105, 1, 0, 1, 503},
        {0x0302, false, 105, 0, 0, 0, 0},     {0x0401, true, 102, 1, 0, 1, 504},
        {0x0402, false, 102, 0, 0, 0, 0},     {0x0403, true, 102, 2, 1205, 0, 509},
        {0x0501, true, 103, 1, 0, 1, 505},    {0x0502, false, 103, 0, 0, 0, 0},
        {0x0503, true, 103, 2, 1206, 0, 510}, {0x0601, true, 104, 1, 0, 1, 506},
        {0x0602, false, 104, 0, 0, 0, 0},     {0x0603, true, 104, 2, 1207, 0, 511},
        {0x0804, true, 102, 1, 0, 1, 515},    {0x0805, true, 103, 1, 0, 1, 516},
        {0x0806, true, 104, 1, 0, 1, 517},    {0x0809, true, 102, 1, 0, 2, 515},
        {0x080A, true, 103, 1, 0, 2, 516},    {0x080B, true, 104, 1, 0, 2, 517},
        {0x9901, false, 106, 0, 0, 0, 500},   {0x0807, false, 0, 0, 0, 0, 0},
    };
    for (const auto& r : rows)
    {
        M::CSignatureScheme s(r.code);
        EXPECT_EQ(s.IsValid(), r.valid) << std::hex << r.code;
        EXPECT_EQ(s.GetHashId(), r.hash) << std::hex << r.code;
        EXPECT_EQ(s.GetKeyType(), r.keyType) << std::hex << r.code;
        EXPECT_EQ(s.GetCurve(), r.curve) << std::hex << r.code;
        EXPECT_EQ(s.GetRsaKeyKind(), r.kind) << std::hex << r.code;
        EXPECT_EQ(s.ToAlgorithmId(), r.algorithm) << std::hex << r.code;
    }
    const std::map<int, int> from = {{501, 0x0101}, {502, 0x0201}, {503, 0x0301}, {504, 0x0401},
                                     {505, 0x0501}, {506, 0x0601}, {509, 0x0403}, {510, 0x0503},
                                     {511, 0x0603}, {515, 0x0809}, {516, 0x080A}, {517, 0x080B}};
    for (int id = 400; id < 700; ++id)
        EXPECT_EQ(M::CSignatureScheme::FromAlgorithmId(id), from.count(id) ? from.at(id) : 0) << id;
}

TEST(TlsSignatureSchemeTest, CompatibilityByKeyTypeCurveAndKind)
{
    struct
    {
        int a, b;
        bool compatible;
    } cases[] = {{0x0403, 0x0403, true}, {0x0403, 0x0503, false}, {0x0203, 0x0403, false},
                 {0x0401, 0x0804, true}, {0x0201, 0x0806, true},  {0x0401, 0x0809, false},
                 {0x0809, 0x080B, true}, {0x0401, 0x0403, false}};
    for (const auto& c : cases)
        EXPECT_EQ(M::CSignatureScheme(c.a).IsCompatible(M::CSignatureScheme(c.b)), c.compatible)
            << std::hex << c.a << " " << c.b;
}

TEST(TlsSignatureSchemeTest, DefaultsFollowTheLegacySwitch)
{
    for (bool legacy : {false, true})
    {
        CLegacy scope(legacy);
        M::CSignatureSchemes list;
        list.schemes.Append(M::CSignatureScheme(0x0601), 1);
        list.AddDefaults();
        std::vector<int> codes;
        for (unsigned k = 0; k < list.schemes.count; ++k)
            codes.push_back(list.schemes.data[k].value);
        std::vector<int> expected = {0x0601, 0x0403, 0x0804, 0x0401, 0x0503, 0x0805, 0x0501, 0x0806, 0x0601};
        if (legacy)
        {
            expected.push_back(0x0201);
            expected.push_back(0x0203);
        }
        EXPECT_EQ(codes, expected) << legacy;
    }
}

TEST(TlsGroupTest, GroupsAndCurvesBothWaysFollowTheLegacySwitch)
{
    typedef M::CKeyShareParameters::NamedGroup G;
    const std::pair<int, int> table[] = {{16, 1203}, {19, 1204}, {23, 1205}, {24, 1206},
                                         {25, 1207}, {29, 1215}, {30, 1216}};
    for (bool legacy : {false, true})
    {
        CLegacy scope(legacy);
        for (const auto& row : table)
        {
            const bool on = legacy || row.first >= 23;
            EXPECT_EQ(G::GroupToCurve(row.first), on ? row.second : 0) << row.first;
            EXPECT_EQ(G::CurveToGroup(row.second), on ? row.first : 0) << row.second;
        }
        const CArray<int> offered = G::Offered();
        std::vector<int> groups(offered.data, offered.data + offered.count);
        const std::vector<int> all = {16, 19, 23, 24, 25, 29, 30}, safe = {23, 24, 25, 29, 30};
        EXPECT_EQ(groups, legacy ? all : safe);
    }
    EXPECT_EQ(G::GroupToCurve(26), 0);
    EXPECT_EQ(G::CurveToGroup(1211), 0);
}

TEST(TlsKeyShareTest, ReadsZeroAndShortLengths)
{
    struct
    {
        std::vector<unsigned char> bytes;
        bool ok;
        int group;
        unsigned keyLength;
    } cases[] = {
        {{0, 29, 0, 0}, true, 29, 0},
        {{0, 23, 0, 2, 0xAB, 0xCD}, true, 23, 2},
        {{0, 23, 0, 3, 0xAB, 0xCD}, false, 23, 2},
        {{0, 23, 0xFF, 0xFF}, false, 23, 0},
        {{0, 23, 0}, false, 23, 0},
    };
    for (const auto& c : cases)
    {
        M::CKeyShareParameters share;
        CStream in(CByteArray(c.bytes.data(), unsigned(c.bytes.size())), 0);
        EXPECT_EQ(share.Read(in), c.ok);
        EXPECT_EQ(share.group.value, c.group);
        if (c.ok)
        {
            EXPECT_EQ(share.keyExchange.count, c.keyLength);
        }
    }
    M::CKeyShareParameters share;
    share.group = 29;
    share.keyExchange = ByteArray({1, 2, 3});
    CStream out;
    ASSERT_TRUE(share.Write(out));
    EXPECT_EQ(BytesOf(out.toByteArray()), (std::vector<unsigned char>{0, 29, 0, 3, 1, 2, 3}));
}

TEST(TlsExtensionsTest, RemoveTakesOnlyTheFirstOfAType)
{
    M::CExtensions list(nullptr);
    for (int type : {43, 51, 43, 0})
    {
        M::CExtensions::Extension e;
        e.type = type;
        e.data = ByteArray({(unsigned char)type});
        list.entries.Append(e, 1);
    }
    list.Remove(43);
    list.Remove(13);
    std::vector<int> types;
    for (unsigned k = 0; k < list.entries.count; ++k)
        types.push_back(list.entries.data[k].type);
    EXPECT_EQ(types, (std::vector<int>{51, 43, 0}));
    EXPECT_EQ(list.entries.data[1].data.data[0], 43);
}

TEST(TlsExtensionsTest, NamesAndOneTextForUnknownTypes)
{
    EXPECT_STREQ(M::GetExtensionName(10), "supported_groups/elliptic_curves");
    EXPECT_STREQ(M::GetExtensionName(35), "SessionTicket TLS");
    EXPECT_STREQ(M::GetExtensionName(65281), "renegotiation_info");
    EXPECT_STREQ(M::GetExtensionName(24), M::GetExtensionName(0x9901));
    M::CExtensions::Extension e;
    EXPECT_EQ(e.type, 0xFFFF);
    CStream in(ByteArray({0, 43, 0, 3, 2, 3, 4}), 0);
    ASSERT_TRUE(e.Read(in));
    EXPECT_EQ(e.type, 43);
    EXPECT_EQ(BytesOf(e.data), (std::vector<unsigned char>{2, 3, 4}));
    CStream shortIn(ByteArray({0, 43, 0, 3, 2}), 0);
    M::CExtensions::Extension f;
    EXPECT_FALSE(f.Read(shortIn));
    EXPECT_EQ(f.type, 0xFFFF);
}
